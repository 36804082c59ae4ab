/*
 * Reads the state of a directory, or of one entry in it, into plain structures, with the stat and
 * attribute calls going through the table handed in. snapshot_directory takes the directory's own
 * state, then its names, then, where asked, runs snapshot_entry over the names. Both attribute
 * paths read the coarse clock before the attribute and compare it with the change time from a stat
 * made earlier still; that order is what lets an attribute count as settled.
 */
#include "dos/sources/dos_snapshot.h"

#include "dos/host/dos_times.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"
#include "dos/sources/dos_listing.h"

#include <cerrno>
#include <fcntl.h>

namespace
{

// What a user.DOSATTRIB read gave: the bits, -1 for none, -2 for a failure.
int attribute_read(long length, const char *text)
{
    if (length > 0) {
        return parse_dos_attribute_text(text, static_cast<size_t>(length));
    }
    // An empty value counts as no attribute, just as ENODATA does. errno is looked at only for a
    // negative length, so no other call may come between the read and this one.
    return length == 0 || errno == ENODATA ? -1 : -2;
}

} // namespace

void snapshot_entry(const host_call_table &calls, int directory_fd,
                    const std::string &name, unsigned parts, entry_state *into)
{
    struct stat status = {};
    into->found = calls.fstatat(directory_fd, name.c_str(), &status,
                                AT_SYMLINK_NOFOLLOW) == 0;
    // A name that has gone since the listing leaves the other fields as the caller passed them.
    if (!into->found) {
        return;
    }
    into->state = memo_of(status, 0);
    if ((parts & SNAPSHOT_ATTRIBUTES) == 0) {
        return;
    }
    // The time before the read: a change after it shows in the change time
    // only once its clock tick is over.
    timespec before = coarse_now();
    char text[64];
    long length = read_attribute_text(calls, directory_fd, name,
                                      (parts & SNAPSHOT_THROUGH_PROC) != 0,
                                      text, sizeof text);
    into->state.attribute = static_cast<int16_t>(attribute_read(length, text));
    if (into->state.attribute == -2) {
        // The entry stays found with its stat state; only its attribute is unknown.
        into->attribute_error = errno;
        return;
    }
    into->attribute_settled = later(before, trusted_after(status.st_ctim));
}

entry_memo memo_of(const struct stat &status, uint32_t epoch)
{
    entry_memo memo;
    memo.epoch = epoch;
    memo.device = status.st_dev;
    memo.inode = status.st_ino;
    // The cast loses nothing: a regular file with permissions 0644 has mode 0100644, which is
    // 0x81A4 and fits 16 bits.
    memo.mode = static_cast<uint16_t>(status.st_mode);
    memo.size = status.st_size;
    memo.modify_seconds = status.st_mtim.tv_sec;
    memo.modify_nanoseconds = static_cast<uint32_t>(status.st_mtim.tv_nsec);
    memo.set_change_time(status.st_ctim);
    return memo;
}

int settled_attribute(const host_call_table &calls, int fd,
                      const struct stat &status)
{
    timespec before = coarse_now();
    char text[64];
    int value = attribute_read(
        calls.fgetxattr(fd, DOS_ATTRIBUTE_XATTR, text, sizeof text), text);
    return value != -2 && later(before, trusted_after(status.st_ctim)) ? value
                                                                       : -2;
}

bool snapshot_directory(const host_call_table &calls, int fd, bool root,
                        unsigned parts, directory_snapshot *into)
{
    // Emptied before anything can fail, so no states of an earlier use are left beside other
    // entries.
    into->states.clear();
    if (calls.fstat(fd, &into->status) != 0) {
        return false;
    }
    if ((parts & SNAPSHOT_ATTRIBUTES) != 0 && !root) {
        into->attribute = settled_attribute(calls, fd, into->status);
    }
    if (!list_entries(fd, root, &into->entries, &calls)) {
        return false;
    }
    if ((parts & SNAPSHOT_STATES) == 0) {
        return true;
    }
    // states[i] belongs to entries[i], so "." and ".." keep their places with found false: a
    // listing of ".", ".." and "A" gives three states, of which only the third is filled.
    into->states.resize(into->entries.size());
    for (size_t i = 0; i < into->entries.size(); ++i) {
        const directory_entry &entry = into->entries[i];
        if (entry.host != "." && entry.host != "..") {
            snapshot_entry(calls, fd, entry.host, parts, &into->states[i]);
        }
    }
    return true;
}
