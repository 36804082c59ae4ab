// The kind of drive that is a host directory: files and searches over the
// host's entries, through the directory source (dos_tree.h).
#include "dos/drives/dos_drives.h"
#include "dos/functions/dos_errors.h"
#include "dos/functions/dos_handles.h"
#include "dos/functions/dos_search.h"
#include "dos/host/dos_times.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace
{

// 4 where the process or the system ran out of descriptors, 8 where of
// memory, else other.
uint16_t shortage_or(int host_error, uint16_t other)
{
    return host_error == EACCES ? other
                                : dos_error_of_lookup(host_error, other);
}

// Opens the regular file host of the target's directory into the handle's
// file: nothing else is ever opened, not even when it is renamed into place
// between the lookup and the open.
uint16_t open_host_file(const file_target &target, const std::string &host,
                        int flags, int access, open_file *file)
{
    struct stat status = {};
    int fd =
        open_regular_beneath(target.directory.fd(), host, flags, 0666, &status);
    if (fd < 0) {
        if ((flags & O_EXCL) != 0 && errno == EEXIST) {
            // Made by another process since the directory was listed.
            tree_table_stale(target.directory);
            return DOS_FILE_EXISTS;
        }
        return errno == ENXIO ? DOS_ACCESS_DENIED
                              : dos_error_from_host(errno, path_part::last);
    }
    file->fd = fd;
    if (access != DOS_ACCESS_READ && (flags & O_CREAT) == 0 &&
        (attributes_from(host, status, read_open_file_attribute(fd)) &
         DOS_ATTRIBUTE_READ_ONLY) != 0) {
        host_calls().close(fd);
        file->fd = -1;
        return DOS_ACCESS_DENIED;
    }
    file->access = access;
    if (access != DOS_ACCESS_READ) {
        file->writer_directory = tree_writer_opened(target.directory);
    }
    return 0;
}

// The entry the target names; 0, or 2 (none) or 5 (its directory cannot be
// looked at).
uint16_t find_target(const file_target &target, directory_entry *entry,
                     struct stat *status)
{
    if (!find_entry(target.directory, target.name, entry, status)) {
        return dos_error_of_lookup(errno, DOS_FILE_NOT_FOUND);
    }
    return 0;
}

uint16_t host_open(const file_target &target, int access, open_file *file)
{
    directory_entry entry;
    struct stat status = {};
    if (uint16_t error = find_target(target, &entry, &status)) {
        return error;
    }
    // A link, a special file or an ambiguous name is never opened.
    if (entry.directory || !entry_can_be_opened(entry, status)) {
        return DOS_ACCESS_DENIED;
    }
    int flags = access == DOS_ACCESS_READ    ? O_RDONLY
                : access == DOS_ACCESS_WRITE ? O_WRONLY
                                             : O_RDWR;
    if (access == DOS_ACCESS_READ) {
        tree_file_read(entry.name);
        struct stat opened = {};
        int fd =
            opened_ahead(target.directory, entry, &opened, &file->bytes_ahead);
        if (fd >= 0) {
            file->fd = fd;
            file->access = access;
            file->position = 0;
            return 0;
        }
    }
    return open_host_file(target, entry.host, flags, access, file);
}

// 3Ch makes the file anew (an existing one is emptied); 5Bh only creates
// one that does not exist, and fails with 50h otherwise, even when another
// process creates it at the same moment.
uint16_t host_create(const file_target &target, uint8_t attribute,
                     bool only_new, open_file *file)
{
    directory_entry entry;
    struct stat status = {};
    std::string host;
    uint16_t found = find_target(target, &entry, &status);
    if (found == 0) {
        if (only_new) {
            return DOS_FILE_EXISTS;
        }
        if (entry.directory || !entry_can_be_opened(entry, status) ||
            (entry_attributes(target.directory, entry, status) &
             DOS_ATTRIBUTE_READ_ONLY) != 0) {
            return DOS_ACCESS_DENIED;
        }
        host = entry.host;
    } else if (found == DOS_ACCESS_DENIED) {
        return DOS_ACCESS_DENIED;
    } else {
        // A new file takes its DOS name, upper case, as its host name.
        host = dos_name_text(target.name);
        if (host_calls().fstatat(target.directory.fd(), host.c_str(), &status,
                                 AT_SYMLINK_NOFOLLOW) == 0) {
            // Made by another process since the directory was listed: the
            // next lookup lists it anew. It is never created over.
            tree_table_stale(target.directory);
            return only_new ? DOS_FILE_EXISTS : DOS_ACCESS_DENIED;
        }
    }
    int flags =
        only_new ? O_RDWR | O_CREAT | O_EXCL : O_RDWR | O_CREAT | O_TRUNC;
    uint16_t error = open_host_file(target, host, flags, DOS_ACCESS_BOTH, file);
    attribute &= DOS_ATTRIBUTE_READ_ONLY | DOS_ATTRIBUTE_HIDDEN |
                 DOS_ATTRIBUTE_SYSTEM | DOS_ATTRIBUTE_ARCHIVE;
    if (error == 0 &&
        (attribute & (DOS_ATTRIBUTE_READ_ONLY | DOS_ATTRIBUTE_HIDDEN |
                      DOS_ATTRIBUTE_SYSTEM)) != 0) {
        char text[8];
        int length = std::snprintf(text, sizeof text, "0x%x", attribute);
        // Best effort, as a file system without extended attributes would
        // lose them too.
        (void)host_calls().fsetxattr(file->fd, DOS_ATTRIBUTE_XATTR, text,
                                     static_cast<size_t>(length), 0);
    }
    return error;
}

uint16_t host_remove(const file_target &target)
{
    directory_entry entry;
    struct stat status = {};
    if (uint16_t error = find_target(target, &entry, &status)) {
        return error;
    }
    // What the DOS cannot open it does not delete either.
    if (entry.directory || !entry_can_be_opened(entry, status) ||
        (entry_attributes(target.directory, entry, status) &
         DOS_ATTRIBUTE_READ_ONLY) != 0) {
        return DOS_ACCESS_DENIED;
    }
    if (host_calls().unlinkat(target.directory.fd(), entry.host.c_str(), 0) !=
        0) {
        return dos_error_from_host(errno, path_part::last);
    }
    return 0;
}

uint16_t host_attributes(const file_target &target, uint8_t *attribute)
{
    directory_entry entry;
    struct stat status = {};
    if (uint16_t error = find_target(target, &entry, &status)) {
        return error;
    }
    *attribute = entry_attributes(target.directory, entry, status);
    return 0;
}

// A pattern without wildcards names one entry: looked up, not listed.
uint16_t find_exact(search_state *search, const host_directory &directory)
{
    directory_entry entry;
    struct stat status = {};
    if (!find_entry(directory, search->pattern, &entry, &status)) {
        return dos_error_of_lookup(errno, DOS_NO_MORE_FILES);
    }
    found_entry found = found_from(directory, entry, status);
    if (!mask_admits(search->mask, found.attribute)) {
        return DOS_NO_MORE_FILES;
    }
    search->next = SEARCH_ENDED;
    return search_answer(*search, found);
}

uint16_t host_find_first(search_state *search, const host_directory &directory)
{
    if (!dos_pattern_has_wildcards(search->pattern) &&
        search->pattern[0] != '.') {
        return find_exact(search, directory);
    }
    const std::vector<directory_entry> *entries =
        directory_entries(directory, &search->directory_id);
    if (entries == nullptr) {
        // A directory that cannot be listed is no empty one.
        return dos_error_of_lookup(errno, DOS_NO_MORE_FILES);
    }
    return search_table(search, directory, *entries);
}

uint16_t host_find_next(search_state *search, const unsigned char *record)
{
    // What is kept of the directory serves while it is unchanged; else its
    // path is walked anew before it is listed, so that a directory moved
    // away or replaced ends the search, with 3: the entries it did not
    // give are lost to it, which a program must be able to tell from the
    // end. The directory of the last find-next is kept: the next one, in
    // the same directory, need not make it anew.
    // A walk that ran short of descriptors or memory says nothing of the
    // directory: 4 or 8, never 3.
    static host_directory last;
    host_directory &directory = last;
    errno = 0;
    if (!reopen_directory(search->directory_id, &directory, false)) {
        return shortage_or(errno, DOS_PATH_NOT_FOUND);
    }
    if (directory.drive != search->drive) {
        return DOS_PATH_NOT_FOUND;
    }
    uint32_t id = 0;
    const std::vector<directory_entry> *entries =
        current_directory_entries(directory, &id);
    if (entries == nullptr) {
        errno = 0;
        if (!reopen_directory(search->directory_id, &directory, true)) {
            return shortage_or(errno, DOS_PATH_NOT_FOUND);
        }
        entries = directory_entries(directory, &id);
    }
    if (entries == nullptr || id != search->directory_id) {
        return DOS_PATH_NOT_FOUND;
    }
    search->next = search_resume_index(*entries, record, search->next);
    return search_table(search, directory, *entries);
}

uint16_t host_enter(host_directory *directory, const std::string &part)
{
    fcb_name name;
    directory_entry entry;
    struct stat status = {};
    if (!parse_dos_name(part, &name)) {
        return DOS_PATH_NOT_FOUND;
    }
    if (!find_entry(*directory, name, &entry, &status, true)) {
        return dos_error_of_lookup(errno, DOS_PATH_NOT_FOUND);
    }
    if (!entry.directory) {
        // A name that stands for a link, a special file or more than one
        // host name: whatever lies behind it cannot be reached, which is
        // not the same as absent.
        return entry_can_be_opened(entry, status) ? DOS_PATH_NOT_FOUND
                                                  : DOS_ACCESS_DENIED;
    }
    int host_error = 0;
    if (!enter_directory(directory, entry.host, dos_name_text(name),
                         &host_error, &status)) {
        return dos_error_from_host(host_error, path_part::directory);
    }
    return 0;
}

// A handle whose file pointer was set to the end and not moved since writes
// through the host's append mode, so that every write is one piece at the
// true end of the file even while other processes append to it.
void set_at_end(open_file *file, bool at_end)
{
    if (file->at_end == at_end) {
        return;
    }
    int flags = host_calls().get_status_flags(file->fd);
    if (flags < 0 ||
        host_calls().set_status_flags(
            file->fd, at_end ? (flags | O_APPEND) : (flags & ~O_APPEND)) != 0) {
        return;
    }
    file->at_end = at_end;
}

// The file's bytes read ahead serve no more: the host file's pointer goes
// where the DOS's is, and its own reads and moves take over.
uint16_t leave_bytes_ahead(open_file *file)
{
    if (!file->bytes_ahead) {
        return 0;
    }
    file->bytes_ahead.reset();
    off_t at = static_cast<off_t>(file->position);
    file->position = 0;
    if (host_calls().lseek(file->fd, at, SEEK_SET) != at) {
        return dos_error_from_host(errno, path_part::last);
    }
    return 0;
}

bool same_state(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
           a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) &&
           same_time(a.st_ctim, b.st_ctim);
}

// A read from the bytes read ahead, where they cover it (to the end of the
// file, where they are all of it) and the file's state is still the one
// they were read under; false otherwise.
bool read_from_bytes_ahead(open_file *file, unsigned char *buffer, size_t count,
                           size_t *done)
{
    const file_bytes_ahead &ahead = *file->bytes_ahead;
    uint64_t at = file->position;
    bool whole = ahead.length == static_cast<uint64_t>(ahead.status.st_size);
    struct stat now = {};
    if ((!whole && at + count > ahead.length) ||
        host_calls().fstat(file->fd, &now) != 0 ||
        !same_state(now, ahead.status)) {
        return false;
    }
    size_t given =
        at >= ahead.length
            ? 0
            : std::min(count, static_cast<size_t>(ahead.length - at));
    std::memcpy(buffer, ahead.data + at, given);
    file->position += given;
    *done = given;
    return true;
}

uint16_t host_read(open_file *file, unsigned char *buffer, size_t count,
                   size_t *done)
{
    if (file->bytes_ahead) {
        if (read_from_bytes_ahead(file, buffer, count, done)) {
            return 0;
        }
        if (uint16_t error = leave_bytes_ahead(file)) {
            return error;
        }
    }
    // One host read: a regular file gives less than asked only at its end.
    ssize_t got = 0;
    do {
        got = host_calls().read(file->fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return dos_error_from_host(errno, path_part::last);
    }
    if (got > 0) {
        set_at_end(file, false); // what others appended: no longer the end
    }
    *done = static_cast<size_t>(got);
    return 0;
}

uint16_t host_write(open_file *file, const unsigned char *data, size_t count,
                    size_t *done)
{
    *done = 0;
    if (uint16_t error = leave_bytes_ahead(file)) {
        return error;
    }
    if (count == 0) {
        // As on DOS: a write of nothing ends the file at the file pointer.
        off_t here = host_calls().lseek(file->fd, 0, SEEK_CUR);
        if (here < 0 || host_calls().ftruncate(file->fd, here) != 0) {
            return dos_error_from_host(errno, path_part::last);
        }
        return 0;
    }
    // A full disk takes what fits and reports the shorter count.
    while (*done < count) {
        ssize_t put = host_calls().write(file->fd, data + *done, count - *done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            if (*done > 0 || errno == ENOSPC || errno == EDQUOT) {
                break;
            }
            return dos_error_from_host(errno, path_part::last);
        }
        *done += static_cast<size_t>(put);
    }
    return 0;
}

uint16_t host_seek(open_file *file, int method, int64_t offset,
                   uint64_t *position)
{
    if (uint16_t error = leave_bytes_ahead(file)) {
        return error;
    }
    int whence = method == DOS_SEEK_FROM_START  ? SEEK_SET
                 : method == DOS_SEEK_FROM_HERE ? SEEK_CUR
                                                : SEEK_END;
    // To the end: appending; a look at the pointer keeps it so; any other
    // move ends it.
    if (offset != 0 || method != DOS_SEEK_FROM_HERE) {
        set_at_end(file, method == DOS_SEEK_FROM_END && offset == 0);
    }
    off_t moved =
        host_calls().lseek(file->fd, static_cast<off_t>(offset), whence);
    if (moved < 0) {
        return dos_error_from_host(errno, path_part::last);
    }
    *position = static_cast<uint64_t>(moved);
    return 0;
}

void host_close(open_file *file)
{
    file->bytes_ahead.reset();
    if (file->fd >= 0) {
        // A file only read: nothing of its close can be seen, so a thread
        // of the pool closes it (not while fault hooks replace host calls).
        if (file->access == DOS_ACCESS_READ && !host_calls_replaced()) {
            tree_file_done(file->fd);
        } else {
            host_calls().close(file->fd);
        }
        file->fd = -1;
    }
    tree_writer_closed(file->writer_directory);
    file->writer_directory = 0;
}

} // namespace

const drive_kind HOST_DRIVE_KIND = {
    host_open,       host_create,    host_remove, host_attributes,
    host_find_first, host_find_next, host_enter,  host_read,
    host_write,      host_seek,      host_close,
};
