// The plain directory source: nothing kept. Every call walks, takes a
// snapshot of the directory (dos_snapshot.h), stats and reads the
// attribute anew, as a plain serial walk at the moment of the
// call would. It is the reference against which the cached source is
// proved (the directory ids of searches still come from the registry).
#include "dos/drives/dos_drive_roots.h"
#include "dos/functions/dos_errors.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"
#include "dos/sources/dos_listing.h"
#include "dos/sources/dos_registry.h"
#include "dos/sources/dos_snapshot.h"
#include "dos/sources/dos_tree.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace
{

bool plain_enter(host_directory *directory, const std::string &host,
                 const std::string &dos, int *host_error, const struct stat *)
{
    int fd = open_beneath(directory->fd(), host,
                          O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (fd < 0) {
        *host_error = errno;
        return false;
    }
    directory->levels.push_back(std::make_shared<host_fd>(fd));
    directory->host.push_back(host);
    directory->dos.push_back(dos);
    directory->known_id = 0;
    struct stat opened = {};
    if (host_calls().fstat(fd, &opened) == 0) {
        directory->known_id = tree_record_for(*directory, opened);
    }
    return true;
}

// The snapshot of the current call (one at a time is ever in use).
directory_snapshot &last_snapshot()
{
    static auto *snapshot = new directory_snapshot;
    return *snapshot;
}

const std::vector<directory_entry> *
plain_entries(const host_directory &directory, bool list, uint32_t *id)
{
    struct stat status = {};
    if (!list) {
        return nullptr;
    }
    if (directory.fd() < 0 ||
        host_calls().fstat(directory.fd(), &status) != 0 ||
        status.st_nlink == 0) {
        errno = ENOENT; // gone
        return nullptr;
    }
    *id = tree_record_for(directory, status);
    directory.known_id = *id;
    directory_snapshot &snapshot = last_snapshot();
    if (!snapshot_directory(host_calls(), directory.fd(), directory.is_root(),
                            SNAPSHOT_NAMES, &snapshot)) {
        errno = unlistable_directory_errno(errno);
        return nullptr;
    }
    return &snapshot.entries;
}

bool plain_status(const host_directory &directory, const directory_entry &entry,
                  struct stat *status)
{
    if (entry.host == ".") {
        return host_calls().fstat(directory.fd(), status) == 0;
    }
    return host_calls().fstatat(directory.fd(), entry.host.c_str(), status,
                                AT_SYMLINK_NOFOLLOW) == 0;
}

bool plain_find(const host_directory &directory, const fcb_name &name,
                directory_entry *found, struct stat *status, bool)
{
    directory_snapshot snapshot;
    if (directory.fd() < 0) {
        errno = ENOENT;
        return false;
    }
    if (!snapshot_directory(host_calls(), directory.fd(), directory.is_root(),
                            SNAPSHOT_NAMES, &snapshot)) {
        errno = unlistable_directory_errno(errno);
        return false;
    }
    directory_entry shared;
    const directory_entry *entry = find_listed(snapshot.entries, name, &shared);
    if (entry == nullptr || !plain_status(directory, *entry, status)) {
        return false;
    }
    *found = *entry;
    found->name = name;
    found->directory = !entry->ambiguous && S_ISDIR(status->st_mode);
    return true;
}

uint8_t plain_attributes(const host_directory &directory,
                         const directory_entry &entry,
                         const struct stat &status)
{
    uint8_t fixed = 0;
    if (attributes_without_reading(entry, status, &fixed)) {
        return fixed;
    }
    return attributes_from(
        entry.host, status,
        read_entry_attribute(directory.fd(), entry.host, status.st_dev, false));
}

bool plain_reopen(uint32_t id, host_directory *directory, bool)
{
    const directory_record *record = registry_record(id);
    if (record == nullptr || drive_root_fd(record->drive) < 0) {
        return false;
    }
    host_directory opened;
    opened.drive = record->drive;
    std::vector<std::string> hosts;
    std::vector<std::string> doses;
    registry_path(id, &hosts, &doses);
    *directory = host_directory(); // its descriptors go before the walk
    for (size_t i = 0; i < hosts.size(); ++i) {
        int host_error = 0;
        if (!plain_enter(&opened, hosts[i], doses[i], &host_error, nullptr)) {
            return false;
        }
    }
    return adopt_reopened(id, &opened, directory);
}

// Opens nothing ahead: every open is the name's own.
int plain_opened_ahead(const host_directory &, const directory_entry &,
                       struct stat *, file_bytes *)
{
    return -1;
}

// Nothing is kept: every walk is walked.
bool plain_walk_stamp(const host_directory &, std::vector<uint32_t> *)
{
    return false;
}

} // namespace

const directory_source_calls PLAIN_SOURCE = {
    plain_enter,      plain_entries, plain_find,         plain_status,
    plain_attributes, plain_reopen,  plain_opened_ahead, plain_walk_stamp,
};
