#include "dos/sources/dos_listing.h"

#include "dos/host/dos_beneath.h"
#include "dos/host/host_calls.h"
#include "pc/dos_numbers.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>

bool is_file_or_directory(mode_t mode)
{
    return S_ISREG(mode) || S_ISDIR(mode);
}

bool entry_can_be_opened(const directory_entry &entry,
                         const struct stat &status)
{
    return !entry.ambiguous && is_file_or_directory(status.st_mode);
}

bool attributes_without_reading(const directory_entry &entry,
                                const struct stat &status, uint8_t *bits)
{
    if (entry.host == "." || entry.host == "..") {
        *bits = DOS_ATTRIBUTE_DIRECTORY;
        return true;
    }
    uint8_t hidden = entry.host[0] == '.' ? DOS_ATTRIBUTE_HIDDEN : 0;
    if (entry.ambiguous) {
        // An ordinary file to a search, so that a walk of the drive tries
        // it (and reports that it cannot be read); it stands for no host
        // file, so it is never opened or deleted.
        *bits = DOS_ATTRIBUTE_ARCHIVE | hidden;
        return true;
    }
    if (entry_can_be_opened(entry, status)) {
        return false;
    }
    *bits = DOS_ATTRIBUTE_SYSTEM | hidden;
    return true;
}

namespace
{

// A name that no entry shows may still be the wider alias of a host name
// shown under its own name: every host name answers to its wider alias,
// so a record made under it keeps finding its file. Entries of hosts whose
// wider alias is shown, or shared, never reach here: their names are in
// the table.
const directory_entry *
find_wide_alias(const std::vector<directory_entry> &entries,
                const fcb_name &name, directory_entry *ambiguous)
{
    const directory_entry *match = nullptr;
    for (const directory_entry &entry : entries) {
        if (entry.ambiguous || entry.wide != name) {
            continue;
        }
        if (match != nullptr) {
            *ambiguous = {.host = match->host,
                          .name = name,
                          .wide = name,
                          .directory = false,
                          .ambiguous = true};
            return ambiguous;
        }
        match = &entry;
    }
    return match;
}

} // namespace

const directory_entry *find_listed(const std::vector<directory_entry> &entries,
                                   const fcb_name &name,
                                   directory_entry *shared)
{
    auto at = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const directory_entry &entry, const fcb_name &wanted) {
            return dos_name_less(entry.name, wanted);
        });
    const directory_entry *entry = nullptr;
    if (at != entries.end() && at->name == name) {
        entry = &*at;
    } else if (dos_name_may_be_wide_alias(name)) {
        entry = find_wide_alias(entries, name, shared);
    }
    if (entry == nullptr) {
        errno = ENOENT;
    }
    return entry;
}

bool list_entries(int fd, bool root, std::vector<directory_entry> *entries,
                  const host_call_table *calls)
{
    const host_call_table &host = calls != nullptr ? *calls : host_calls();
    entries->clear();
    // A description of its own, so that the listing's position is not
    // shared with fd.
    int own = host.openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (own < 0) {
        return false;
    }
    std::vector<std::string> hosts;
    std::vector<bool> directories;
    alignas(dirent64) char buffer[32768];
    for (;;) {
        long length = host.getdents64(own, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break; // the end, or a directory that cannot be read further
        }
        for (long at = 0; at < length;) {
            const auto *item = reinterpret_cast<const dirent64 *>(buffer + at);
            at += item->d_reclen;
            std::string name = item->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            // Links, FIFOs, sockets and devices show too, as entries that
            // cannot be opened: a name that now stands for one is there.
            bool directory = item->d_type == DT_DIR;
            if (item->d_type == DT_UNKNOWN) {
                struct stat entry = {};
                if (host.fstatat(fd, name.c_str(), &entry,
                                 AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                directory = S_ISDIR(entry.st_mode);
            }
            hosts.push_back(std::move(name));
            directories.push_back(directory);
        }
    }

    host.close(own);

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
    std::vector<dos_name_choice> names = assign_dos_names(sorted);

    entries->reserve(names.size() + 2);
    if (!root) {
        entries->push_back(
            {.host = ".", .name = dos_dot_name(false), .directory = true});
        entries->push_back(
            {.host = "..", .name = dos_dot_name(true), .directory = true});
    }
    for (const dos_name_choice &choice : names) {
        // An ambiguous name is entered and opened as nothing.
        bool directory = !choice.ambiguous && directories[order[choice.host]];
        entries->push_back({.host = sorted[choice.host],
                            .name = choice.name,
                            .wide = choice.wide,
                            .directory = directory,
                            .ambiguous = choice.ambiguous});
    }
    std::sort(entries->begin(), entries->end(),
              [](const directory_entry &a, const directory_entry &b) {
                  return dos_name_less(a.name, b.name);
              });
    for (size_t i = 0; i < entries->size(); ++i) {
        (*entries)[i].place = static_cast<uint32_t>(i);
    }
    return true;
}
