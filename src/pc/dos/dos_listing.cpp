/*
 * Reads a whole open directory through getdents64, keeps the regular files and directories, and
 * gives them DOS names. The host names are sorted by bytes first, because assign_dos_names needs
 * that order and settles collisions by it; the finished entries are then sorted again into DOS
 * order. Types come from the directory records themselves, so a stat is spent only where a record
 * carries none.
 */
#include "dos/dos_listing.h"

#include "dos/dos_beneath.h"
#include "dos/host_calls.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>

bool is_shown(mode_t mode)
{
    return S_ISREG(mode) || S_ISDIR(mode);
}

bool list_entries(int fd, bool root, std::vector<directory_entry> *entries)
{
    entries->clear();
    // A description of its own, so that the listing's position is not
    // shared with fd.
    host_fd own(
        host_calls().openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (own.get() < 0) {
        return false;
    }
    std::vector<std::string> hosts;
    std::vector<bool> directories;
    alignas(dirent64) char buffer[32768];
    for (;;) {
        long length = host_calls().getdents64(own.get(), buffer, sizeof buffer);
        // A signal cut the call short before it returned records, so it is repeated and nothing is
        // lost.
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break; // the end, or a directory that cannot be read further
        }
        for (long at = 0; at < length;) {
            const auto *item = reinterpret_cast<const dirent64 *>(buffer + at);
            // Advanced before any continue below; a skipped entry would otherwise be read again
            // for good.
            at += item->d_reclen;
            std::string name = item->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            bool directory = item->d_type == DT_DIR;
            // Some file systems give no type. The stat does not follow links, so a link is dropped
            // here just as one with a known type is below.
            if (item->d_type == DT_UNKNOWN) {
                struct stat entry = {};
                if (host_calls().fstatat(fd, name.c_str(), &entry,
                                         AT_SYMLINK_NOFOLLOW) != 0 ||
                    !is_shown(entry.st_mode)) {
                    continue;
                }
                directory = S_ISDIR(entry.st_mode);
            } else if (item->d_type != DT_REG && item->d_type != DT_DIR) {
                continue; // links, FIFOs, sockets, devices are not shown
            }
            hosts.push_back(std::move(name));
            directories.push_back(directory);
        }
    }

    // Indexes are sorted instead of names because the types lie in a parallel list: hosts b, a
    // give order 1, 0, and directories[order[0]] is then the type of a.
    std::vector<size_t> order(hosts.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return hosts[a] < hosts[b]; });
    std::vector<std::string> sorted;
    sorted.reserve(hosts.size());
    for (size_t index : order) {
        sorted.push_back(hosts[index]);
    }
    std::vector<fcb_name> names = assign_dos_names(sorted);

    entries->reserve(sorted.size() + 2);
    if (!root) {
        entries->push_back({dos_dot_name(false), ".", true});
        entries->push_back({dos_dot_name(true), "..", true});
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        entries->push_back(
            {names[i], std::move(sorted[i]), directories[order[i]]});
    }
    std::sort(entries->begin(), entries->end(),
              [](const directory_entry &a, const directory_entry &b) {
                  return dos_name_less(a.name, b.name);
              });
    return true;
}
