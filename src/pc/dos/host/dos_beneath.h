// Opening host names below a drive's root without ever leaving it, and
// without ever opening anything but a regular file or a directory: a FIFO
// or a device renamed into place between a look and an open is never
// opened, since opening one can have effects of its own.
#pragma once

#include "dos/host/host_calls.h"

#include <string>
#include <sys/stat.h>

// A host descriptor that closes itself.
class host_fd
{
  public:
    host_fd() = default;
    explicit host_fd(int fd) : fd_(fd)
    {
    }
    host_fd(host_fd &&other) noexcept : fd_(other.release())
    {
    }
    host_fd &operator=(host_fd &&other) noexcept;
    host_fd(const host_fd &) = delete;
    host_fd &operator=(const host_fd &) = delete;
    ~host_fd();
    int get() const
    {
        return fd_;
    }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

// Opens one host name below parent, never following a symbolic link and
// never leaving parent. flags as for open; -1 with errno on failure. For
// directories (O_DIRECTORY) and O_PATH only: anything else goes through
// open_regular_beneath. calls: the table of host calls (the speed layer's
// threads use the kernel's own).
int open_beneath(int parent, const std::string &name, int flags,
                 mode_t mode = 0, const host_call_table &calls = host_calls());

// Opens the regular file name below parent: the name is first held without
// opening what it stands for (O_PATH), its type checked, and then that very
// inode opened with flags (O_CREAT creates a missing file, never opening
// what stands there meanwhile; with O_EXCL as well, only a new file, else
// EEXIST). *status is the opened file's state. -1 with
// errno (ENXIO for what is not a regular file).
int open_regular_beneath(int parent, const std::string &name, int flags,
                         mode_t mode, struct stat *status,
                         const host_call_table &calls = host_calls());
