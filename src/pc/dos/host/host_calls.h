// The host calls of the DOS: the one table through which every part of the
// DOS reaches the kernel. Each entry has the kernel's own meaning (-1 and
// errno on failure). The fault hook replaces entries to fail calls on
// purpose; nothing else in the DOS calls the kernel itself.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

struct open_how;

struct host_call_table {
    // Opening. openat2 answers ENOSYS where the kernel lacks it.
    long (*openat2)(int directory, const char *name, open_how *how);
    int (*openat)(int directory, const char *name, int flags, mode_t mode);
    int (*dup)(int fd); // a new descriptor of the same description
    int (*close)(int fd);

    // State of files and directories.
    int (*fstat)(int fd, struct stat *status);
    int (*fstatat)(int directory, const char *name, struct stat *status,
                   int flags);
    int (*fstatfs)(int fd, struct statfs *system);
    long (*getdents64)(int fd, void *buffer, size_t size);
    ssize_t (*readlink)(const char *path, char *buffer, size_t size);
    char *(*realpath)(const char *path, char *resolved);
    char *(*getcwd)(char *buffer, size_t size);

    // Contents.
    ssize_t (*read)(int fd, void *buffer, size_t count);
    ssize_t (*pread)(int fd, void *buffer, size_t count, off_t offset);
    ssize_t (*write)(int fd, const void *buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*unlinkat)(int directory, const char *name, int flags);
    // A hint of the bytes to be read soon (posix_fadvise).
    int (*fadvise)(int fd, off_t offset, off_t length, int advice);

    // Extended attributes. getxattrat answers ENOSYS where the kernel lacks
    // it.
    long (*getxattrat)(int directory, const char *name, const char *attribute,
                       void *value, size_t size);
    ssize_t (*fgetxattr)(int fd, const char *attribute, void *value,
                         size_t size);
    ssize_t (*lgetxattr)(const char *path, const char *attribute, void *value,
                         size_t size);
    int (*fsetxattr)(int fd, const char *attribute, const void *value,
                     size_t size, int flags);

    // Change notification and its signal.
    int (*inotify_init1)(int flags);
    int (*inotify_add_watch)(int fd, const char *path, uint32_t mask);
    int (*inotify_rm_watch)(int fd, int watch);
    int (*set_signal_owner)(int fd); // SIGIO of fd to the calling thread
    int (*get_status_flags)(int fd);
    int (*set_status_flags)(int fd, int flags);
    int (*sigaction)(int signal, const struct sigaction *action,
                     struct sigaction *previous);
    // The calling thread's signal mask, into *mask.
    int (*signal_mask)(sigset_t *mask);
    // Whether fd reports an exceptional condition now (poll with no
    // wait: the mount table's file reports every change of the table);
    // 1 yes, 0 no, -1 with errno.
    int (*exceptional)(int fd);

    // Time.
    int (*clock_gettime)(clockid_t clock, timespec *time);
};

// A share of the descriptors this process may open (one part in parts of
// its RLIMIT_NOFILE), at least one and at most most: how many of them a
// cache of the DOS may keep open.
size_t descriptor_share(size_t parts, size_t most);

// Grows the process's table of descriptors to hold count of them (no more
// than it may open) while the process has a single thread: grown later,
// with threads, each doubling waits for a grace period of the kernel's
// (some milliseconds each, seven of them on the way to 8,192).
void reserve_descriptor_table(size_t count);

// Where a call of the kernel's table that makes a descriptor (openat2,
// openat, dup, inotify_init1) finds the process or the system out of
// them, give_back is called and the call tried once more: the speed
// layer then lets go of every descriptor it keeps, so that nothing it
// holds makes an open of the program's fail. Never on a helper thread.
void host_calls_when_out_of_descriptors(void (*give_back)());
// The calling thread is one of the speed layer's own.
void host_calls_on_helper_thread();

// Whether the fault hook has replaced entries of the table (set where it
// installs them, cleared by host_calls_reset): while it has, the speed
// layer takes nothing ahead, keeps no walk and closes nothing later, so
// that every call a hook waits for is made where the DOS would make it.
bool host_calls_replaced();
void host_calls_mark_replaced();

// The table in use; host_calls_reset() puts the kernel's calls back.
host_call_table &host_calls();
void host_calls_reset();
const host_call_table &kernel_calls();

// What the host calls made now serve, for the fault hook: the DOS function
// (set by the dispatcher at the start of every function, which forgets the
// file) and the DOS file (its DOS path, "C:\DIR\NAME.EXT", and drive).
void host_calls_serve_function(uint8_t function);
void host_calls_serve(const char *dos_path, int drive);
uint8_t host_calls_served_function();
// Moves on with every DOS function served: what need be looked at once
// per function is looked at again when it has moved.
uint64_t host_calls_function_serial();
const char *host_calls_served_path();
int host_calls_served_drive();

// A host call that failed on purpose reports this plus the DOS error code
// that it stands for as its errno.
constexpr int HOST_FAULT_ERRNO = 0x10000;
