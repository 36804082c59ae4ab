/*
 * Holds the constant table of kernel calls, the changeable copy that the DOS calls through, and
 * the record of what is being served. Thin wrappers bring calls that differ to the table's form,
 * -1 with errno on failure, and those that make a descriptor go through with_descriptors for a
 * second try. The dispatcher's host_calls_serve_function opens a new record and host_calls_serve
 * then adds the file, which the fault hook reads back when a call reaches it.
 */
#include "dos/host/host_calls.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#if !defined(__NR_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
// For headers that do not know the call yet; a kernel without it answers ENOSYS at run time.
#define __NR_getxattrat 464
#endif

namespace
{

// Null until a handler is set, and then a lack of descriptors is simply reported.
void (*descriptors_exhausted)() = nullptr;
// The speed layer's threads never ask it to give back: only the thread
// that uses the DOS does, between the layer's own steps.
thread_local bool on_helper_thread = false;

// A call that makes a descriptor, tried once more after the speed layer
// has given back every descriptor it holds where the first try found the
// process (or the system) out of them: what the layer keeps never makes
// an open of the program's fail.
template <typename Call> auto with_descriptors(Call call)
{
    auto result = call();
    // errno means something only after a failure, so result is tested first. There is one retry at
    // most, and if it fails too, its errno is what the caller sees.
    if (result < 0 && (errno == EMFILE || errno == ENFILE) &&
        descriptors_exhausted != nullptr && !on_helper_thread) {
        descriptors_exhausted();
        result = call();
    }
    return result;
}

long call_openat2(int directory, const char *name, open_how *how)
{
#ifdef SYS_openat2
    return with_descriptors([&] {
        return syscall(SYS_openat2, directory, name, how, sizeof(open_how));
    });
#else
    (void)directory;
    (void)name;
    (void)how;
    // The same answer as from a kernel without the call, so open_beneath falls back to openat
    // either way.
    errno = ENOSYS;
    return -1;
#endif
}

int call_openat(int directory, const char *name, int flags, mode_t mode)
{
    return with_descriptors(
        [&] { return openat(directory, name, flags, mode); });
}

int call_dup(int fd)
{
    // Unlike plain dup, this sets close-on-exec in the same step, so no program started meanwhile
    // inherits the descriptor.
    return with_descriptors([&] { return fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

int call_inotify_init1(int flags)
{
    return with_descriptors([&] { return inotify_init1(flags); });
}

long call_getdents64(int fd, void *buffer, size_t size)
{
    return getdents64(fd, buffer, size);
}

long call_getxattrat(int directory, const char *name, const char *attribute,
                     void *value, size_t size)
{
#ifdef __NR_getxattrat
    // The argument block in the kernel's layout, its size passed along with it. The buffer's
    // address travels as a 64-bit integer, so the layout is the same whatever the pointer size.
    struct {
        uint64_t value;
        uint32_t size;
        uint32_t flags;
    } arguments{};
    arguments.value = reinterpret_cast<uintptr_t>(value);
    arguments.size = static_cast<uint32_t>(size);
    return syscall(__NR_getxattrat, directory, name, AT_SYMLINK_NOFOLLOW,
                   attribute, &arguments, sizeof arguments);
#else
    (void)directory;
    (void)name;
    (void)attribute;
    (void)value;
    (void)size;
    errno = ENOSYS;
    return -1;
#endif
}

int call_set_signal_owner(int fd)
{
    f_owner_ex owner{};
    // Owning by thread id sends the signal to this very thread; a process owner would let any
    // thread take it. So the call must be made on the thread that is to be signalled.
    owner.type = F_OWNER_TID;
    owner.pid = static_cast<pid_t>(syscall(SYS_gettid));
    return fcntl(fd, F_SETOWN_EX, &owner);
}

int call_get_status_flags(int fd)
{
    return fcntl(fd, F_GETFL);
}

int call_fadvise(int fd, off_t offset, off_t length, int advice)
{
    // posix_fadvise returns the error number instead of setting errno.
    int error = posix_fadvise(fd, offset, length, advice);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

int call_set_status_flags(int fd, int flags)
{
    return fcntl(fd, F_SETFL, flags);
}

int call_inotify_add_watch(int fd, const char *path, uint32_t mask)
{
    return inotify_add_watch(fd, path, mask);
}

int call_signal_mask(sigset_t *mask)
{
    // With a null set nothing is blocked and the mask is only read. The error comes back as the
    // result here too.
    int error = pthread_sigmask(SIG_BLOCK, nullptr, mask);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

int call_exceptional(int fd)
{
    pollfd watched{};
    watched.fd = fd;
    watched.events = POLLPRI;
    int ready = poll(&watched, 1, 0);
    if (ready < 0) {
        return -1;
    }
    // poll reports POLLERR without being asked, and it counts as a change here; other events alone
    // give 0.
    return ready > 0 && (watched.revents & (POLLPRI | POLLERR)) != 0 ? 1 : 0;
}

// Filled by position, so the order must be that of host_call_table. Several entries share a
// signature (dup, close, get_status_flags), and swapping those would still compile.
const host_call_table KERNEL = {
    call_openat2,
    call_openat,
    call_dup,
    ::close,
    ::fstat,
    ::fstatat,
    ::fstatfs,
    call_getdents64,
    ::readlink,
    ::realpath,
    ::getcwd,
    ::read,
    ::pread,
    ::write,
    ::lseek,
    ::ftruncate,
    ::unlinkat,
    call_fadvise,
    call_getxattrat,
    ::fgetxattr,
    ::lgetxattr,
    ::fsetxattr,
    call_inotify_init1,
    call_inotify_add_watch,
    ::inotify_rm_watch,
    call_set_signal_owner,
    call_get_status_flags,
    call_set_status_flags,
    ::sigaction,
    call_signal_mask,
    call_exceptional,
    ::clock_gettime,
};

uint64_t function_serial = 0;
bool replaced = false; // by the fault hook

// A drive of -1 and an empty path mean that no file has been named yet.
struct served_file {
    uint8_t function = 0;
    std::string path;
    int drive = -1;
};

served_file &served()
{
    static served_file *instance = new served_file;
    return *instance;
}

} // namespace

size_t descriptor_share(size_t parts, size_t most)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
        limit.rlim_cur == RLIM_INFINITY) {
        return most;
    }
    // With a limit of 1024, 8 parts give 128, or 100 where most is 100; a limit of 4 gives 0,
    // raised to 1. parts must not be 0.
    size_t share = static_cast<size_t>(limit.rlim_cur) / parts;
    return share < 1 ? 1 : share > most ? most : share;
}

void reserve_descriptor_table(size_t count)
{
    size_t room = descriptor_share(1, count);
    if (room < 2) {
        return;
    }
    // The table grows to hold the highest descriptor asked for and keeps
    // its size after it is closed.
    int probe = open("/", O_PATH | O_CLOEXEC);
    if (probe < 0) {
        return;
    }
    // Descriptors count from 0, so room of them end at room - 1: asked for 8192 under a limit of
    // 1024, this asks for 1023 or above. Failure is ignored, as the table then just grows later.
    int highest = fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(room - 1));
    if (highest >= 0) {
        close(highest);
    }
    close(probe);
}

// Keeps one handler: a later call replaces it, and null turns the second try off.
void host_calls_when_out_of_descriptors(void (*give_back)())
{
    descriptors_exhausted = give_back;
}

// Marks only the thread that calls it, so each helper must call it for itself.
void host_calls_on_helper_thread()
{
    on_helper_thread = true;
}

host_call_table &host_calls()
{
    static host_call_table table = KERNEL;
    return table;
}

// Writes into the same table object, so references from host_calls() stay good and see the
// kernel's entries again.
void host_calls_reset()
{
    host_calls() = KERNEL;
    replaced = false;
}

bool host_calls_replaced()
{
    return replaced;
}

void host_calls_mark_replaced()
{
    replaced = true;
}

const host_call_table &kernel_calls()
{
    return KERNEL;
}

// Call it after host_calls_serve_function, which would wipe the file again. The path is copied and
// must not be null.
void host_calls_serve(const char *dos_path, int drive)
{
    served().path = dos_path;
    served().drive = drive;
}

uint64_t host_calls_function_serial()
{
    return function_serial;
}

void host_calls_serve_function(uint8_t function)
{
    ++function_serial;
    served().function = function;
    // Until a file is named, no path hook can match and no drive counts as full, so a call is not
    // charged to the previous function's file.
    served().path.clear();
    served().drive = -1;
}

uint8_t host_calls_served_function()
{
    return served().function;
}

// The pointer holds only until the next serve call changes the path.
const char *host_calls_served_path()
{
    return served().path.c_str();
}

int host_calls_served_drive()
{
    return served().drive;
}
