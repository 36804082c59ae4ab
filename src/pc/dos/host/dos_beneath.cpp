#include "dos/host/dos_beneath.h"

#include "dos/host/host_calls.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>

namespace
{

std::atomic<bool> openat2_missing{false};

bool same_inode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the inode that the O_PATH descriptor held stands for, through its
// entry in /proc (which names that inode, whatever its name has become).
// Where /proc is missing, the name is opened once more and must still stand
// for the same inode (the one case in which a swap could still be opened).
int reopen_held(const host_call_table &calls, int held,
                const struct stat &held_status, int parent,
                const std::string &name, int flags)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", held);
    int open_flags = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = calls.openat(AT_FDCWD, path, open_flags, 0);
    if (fd >= 0) {
        return fd; // that very inode, whatever its name has become
    }
    struct stat proc_status = {};
    if (errno != ENOENT ||
        calls.fstatat(AT_FDCWD, "/proc/self/fd", &proc_status, 0) == 0) {
        return -1;
    }
    fd = open_beneath(parent, name, flags | O_NONBLOCK | O_NOCTTY, 0, calls);
    if (fd < 0) {
        return -1;
    }
    struct stat opened = {};
    if (calls.fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !same_inode(opened, held_status)) {
        calls.close(fd);
        errno = ENXIO;
        return -1;
    }
    return fd;
}

} // namespace

host_fd &host_fd::operator=(host_fd &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            host_calls().close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

host_fd::~host_fd()
{
    if (fd_ >= 0) {
        host_calls().close(fd_);
    }
}

int open_beneath(int parent, const std::string &name, int flags, mode_t mode,
                 const host_call_table &calls)
{
    // One component only: the callers never hand "." or ".." or a slash.
    if (name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    if (!openat2_missing.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve =
            RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = calls.openat2(parent, name.c_str(), &how);
        if (fd >= 0 || errno != ENOSYS) {
            return static_cast<int>(fd);
        }
        openat2_missing.store(true, std::memory_order_relaxed);
    }
    return calls.openat(parent, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC,
                        mode);
}

int open_regular_beneath(int parent, const std::string &name, int flags,
                         mode_t mode, struct stat *status,
                         const host_call_table &calls)
{
    // A name that comes and goes between the steps is looked at again, a
    // few times at most.
    bool only_new = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    for (int attempt = 0; attempt < 4; ++attempt) {
        host_fd held(only_new ? -1
                              : open_beneath(parent, name, O_PATH, 0, calls));
        if (only_new) {
            errno = ENOENT;
        }
        if (held.get() < 0) {
            if (errno != ENOENT || (flags & O_CREAT) == 0) {
                return -1;
            }
            // Only a new file: whatever stands there meanwhile is not
            // opened (O_EXCL never opens an existing name).
            int created = open_beneath(parent, name,
                                       (flags & ~O_TRUNC) | O_EXCL | O_NOCTTY |
                                           O_NONBLOCK,
                                       mode, calls);
            if (created >= 0) {
                if (calls.fstat(created, status) != 0) {
                    calls.close(created);
                    return -1;
                }
                return created;
            }
            if (errno != EEXIST || only_new) {
                return -1;
            }
            continue;
        }
        struct stat held_status = {};
        if (calls.fstat(held.get(), &held_status) != 0) {
            return -1;
        }
        if (!S_ISREG(held_status.st_mode)) {
            errno = ENXIO; // a directory, link, FIFO, socket or device
            return -1;
        }
        int fd = reopen_held(calls, held.get(), held_status, parent, name,
                             flags & ~(O_CREAT | O_EXCL));
        if (fd >= 0) {
            *status = held_status; // the same inode
        }
        return fd;
    }
    errno = ENOENT;
    return -1;
}
