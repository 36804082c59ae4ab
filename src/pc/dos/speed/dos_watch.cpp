#include "dos/speed/dos_watch.h"

#include "dos/dos_testing.h"
#include "dos/host/host_calls.h"
#include "dos/speed/dos_scarcity.h"
#include "pc/dos_numbers.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

constexpr uint32_t WATCHED_CHANGES = IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// File systems whose every change passes through this machine's kernel,
// so that a watch misses none. Network and user-space file systems may be
// changed elsewhere: their tables are checked against the host instead.
bool reports_every_change(long type)
{
    switch (type) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x794C7630: // overlay
        return true;
    default:
        return false;
    }
}

std::atomic<bool> events_waiting{false};
// A limit of watches set by the tests (0: the kernel's own), and the
// watches set under it.
std::atomic<int> watch_limit{0};
std::atomic<int> watches_set{0};

// Whether one more watch may be set under the tests' limit; counts it.
bool watch_within_limit()
{
    int most = watch_limit.load(std::memory_order_relaxed);
    if (most == 0) {
        return true;
    }
    if (watches_set.fetch_add(1) >= most) {
        watches_set.fetch_sub(1);
        return false;
    }
    return true;
}

void watch_limit_released(int watch)
{
    if (watch >= 0 && watch_limit.load(std::memory_order_relaxed) != 0) {
        watches_set.fetch_sub(1);
    }
}
// The signalling descriptor once set up, for the metadata pool's threads.
std::atomic<int> signalling_fd{-1};

// SIGIO goes to one thread; the thread that uses the DOS takes it over.
uint64_t owner_generation = 0;
thread_local uint64_t owned_generation = ~uint64_t{0};

// SIGIO blocked in the thread that takes it (a mask inherited from the
// parent): the signal would never come, so every look reads the queue.
bool signal_blocked = false;

bool own_signals(int fd)
{
    if (host_calls().set_signal_owner(fd) != 0) {
        return false;
    }
    sigset_t mask;
    sigemptyset(&mask);
    signal_blocked =
        host_calls().signal_mask(&mask) != 0 || sigismember(&mask, SIGIO) != 0;
    owned_generation = ++owner_generation;
    return true;
}

void on_events(int)
{
    events_waiting.store(true, std::memory_order_relaxed);
}

// The watches of the quiet descriptor carry this bit, so that theirs and
// the signalling descriptor's never share a number.
constexpr int QUIET_WATCH = 1 << 30;

struct watch_state {
    int fd = -1;
    // The mount table (/proc/self/mountinfo), which reports every change
    // of it: a mount placed over a directory or a file, or removed,
    // changes what a name stands for without any event of a watch.
    int mounts_fd = -1;
    uint64_t mounts_looked_at = ~uint64_t{0}; // the DOS function served
    bool failed = false;
    int quiet_fd = -1; // raises no signal; opened on first use
    bool quiet_failed = false;
    bool allowed = true;
    std::vector<std::pair<dev_t, bool>> devices; // reports every change?
};

watch_state &state()
{
    static watch_state *instance = new watch_state;
    return *instance;
}

// The notification descriptor, which raises SIGIO in this thread when an
// event comes; -1 where that cannot be set up.
int notify_fd()
{
    watch_state &watch = state();
    if (watch.fd >= 0 || watch.failed) {
        return watch.fd;
    }
    watch.failed = true;
    struct sigaction previous {
    };
    if (host_calls().sigaction(SIGIO, nullptr, &previous) != 0 ||
        (previous.sa_handler != SIG_DFL && previous.sa_handler != on_events)) {
        return -1; // SIGIO belongs to someone else
    }
    int fd = speed_layer_scarce()
                 ? -1
                 : host_calls().inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && speed_layer_scarce()) {
        host_calls().close(fd); // given back on the way: none is kept
        fd = -1;
    }
    if (fd < 0) {
        return -1;
    }
    // The kernel's own open: a fault hook waits for the program's opens.
    watch.mounts_fd = kernel_calls().openat(AT_FDCWD, "/proc/self/mountinfo",
                                            O_RDONLY | O_CLOEXEC, 0);
    if (watch.mounts_fd < 0 || host_calls().exceptional(watch.mounts_fd) < 0 ||
        speed_layer_scarce()) {
        if (watch.mounts_fd >= 0) {
            host_calls().close(watch.mounts_fd);
            watch.mounts_fd = -1;
        }
        host_calls().close(fd);
        return -1; // mounts could come and go unseen
    }
    struct sigaction action {
    };
    action.sa_handler = on_events;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    int flags = host_calls().get_status_flags(fd);
    if (host_calls().sigaction(SIGIO, &action, nullptr) != 0 ||
        !own_signals(fd) || flags < 0 ||
        host_calls().set_status_flags(fd, flags | O_ASYNC) != 0) {
        host_calls().close(fd);
        host_calls().close(watch.mounts_fd);
        watch.mounts_fd = -1;
        return -1;
    }
    watch.fd = fd;
    watch.failed = false;
    signalling_fd.store(fd, std::memory_order_release);
    return fd;
}

int quiet_notify_fd()
{
    watch_state &watch = state();
    if (watch.quiet_fd < 0 && !watch.quiet_failed && !speed_layer_scarce()) {
        int fd = host_calls().inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 && speed_layer_scarce()) {
            host_calls().close(fd);
            fd = -1;
        }
        watch.quiet_fd = fd;
        watch.quiet_failed = fd < 0;
    }
    return watch.quiet_fd;
}

// Reads of one look at a queue: beyond them, whatever is left counts as
// "everything changed", so a flood of events from other processes never
// holds the DOS up (its tables are listed anew instead, one at a time as
// they are used).
constexpr int READS_PER_LOOK = 4;

// Hands on the events queued on fd, READS_PER_LOOK buffers at most; true
// when the queue may hold more (an overflow was handed on for them).
bool read_events(int fd, int watch_bit,
                 void (*on_event)(const watch_event &event))
{
    alignas(inotify_event) char buffer[8192];
    for (int reads = 0;;) {
        ssize_t length = host_calls().read(fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            return false;
        }
        for (ssize_t at = 0; at < length;) {
            const auto *raw =
                reinterpret_cast<const inotify_event *>(buffer + at);
            watch_event event;
            event.watch = raw->wd | watch_bit;
            event.overflow = (raw->mask & IN_Q_OVERFLOW) != 0;
            event.ended = (raw->mask & IN_IGNORED) != 0;
            event.name = raw->len > 0 ? raw->name : "";
            event.subdirectory = (raw->mask & IN_ISDIR) != 0;
            event.entry_changed =
                raw->len > 0 && (raw->mask & (IN_MODIFY | IN_ATTRIB)) != 0 &&
                (raw->mask & ~(IN_MODIFY | IN_ATTRIB | IN_ISDIR)) == 0;
            on_event(event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + raw->len);
        }
        if (static_cast<size_t>(length) + sizeof(inotify_event) + NAME_MAX +
                1 <=
            sizeof buffer) {
            return false; // all that was queued
        }
        if (++reads == READS_PER_LOOK) {
            watch_event overflow;
            overflow.overflow = true;
            on_event(overflow);
            return true;
        }
    }
}

bool device_reports_every_change(int directory_fd, dev_t device)
{
    watch_state &watch = state();
    if (!watch.allowed) {
        return false;
    }
    return file_system_reports_every_change(directory_fd, device);
}

// Whether a DOS function names a path: not those that go on with what
// an earlier one found (find-next, and the reads, writes, moves and
// closes of an open file).
bool names_a_path(uint8_t function)
{
    switch (function) {
    case DOS_FIND_NEXT:
    case DOS_READ_FILE:
    case DOS_WRITE_FILE:
    case DOS_MOVE_FILE_POINTER:
    case DOS_CLOSE_FILE:
        return false;
    default:
        return true;
    }
}

} // namespace

bool file_system_reports_every_change(int directory_fd, dev_t device)
{
    watch_state &watch = state();
    for (const auto &known : watch.devices) {
        if (known.first == device) {
            return known.second;
        }
    }
    struct statfs system {
    };
    bool reports = host_calls().fstatfs(directory_fd, &system) == 0 &&
                   reports_every_change(static_cast<long>(system.f_type));
    watch.devices.emplace_back(device, reports);
    return reports;
}

namespace
{

// A watch of notify on the open directory (the descriptor's own
// directory, whatever its path has become), within the tests' limit;
// -1 where none can be set.
int add_watch(const host_call_table &calls, int notify, int directory_fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", directory_fd);
    if (!watch_within_limit()) {
        return -1;
    }
    int watch = calls.inotify_add_watch(notify, path, WATCHED_CHANGES);
    if (watch < 0) {
        watch_limit_released(0);
        return -1;
    }
    if (watch >= QUIET_WATCH) {
        calls.inotify_rm_watch(notify, watch); // would not be told apart
        return -1;
    }
    return watch;
}

} // namespace

int watch_directory(int directory_fd, dev_t device, bool quiet)
{
    if (!device_reports_every_change(directory_fd, device)) {
        return -1;
    }
    int fd = quiet ? quiet_notify_fd() : notify_fd();
    int watch = fd >= 0 ? add_watch(host_calls(), fd, directory_fd) : -1;
    return watch >= 0 && quiet ? watch | QUIET_WATCH : watch;
}

int watch_directory_ahead(int directory_fd)
{
    int fd = signalling_fd.load(std::memory_order_acquire);
    return fd >= 0 ? add_watch(kernel_calls(), fd, directory_fd) : -1;
}

bool watch_is_quiet(int watch)
{
    return watch >= 0 && (watch & QUIET_WATCH) != 0;
}

bool watch_possible(int directory_fd, dev_t device)
{
    return device_reports_every_change(directory_fd, device) &&
           notify_fd() >= 0;
}

void watch_remove(int watch)
{
    watch_limit_released(watch);
    if (watch_is_quiet(watch)) {
        if (state().quiet_fd >= 0) {
            host_calls().inotify_rm_watch(state().quiet_fd,
                                          watch & ~QUIET_WATCH);
        }
        return;
    }
    if (state().fd >= 0 && watch >= 0) {
        host_calls().inotify_rm_watch(state().fd, watch);
    }
}

void watch_collect(void (*on_event)(const watch_event &event))
{
    int fd = state().fd;
    if (fd < 0) {
        return;
    }
    if (owned_generation != owner_generation) {
        // Another thread had the signal: this one takes it, then reads
        // whatever came meanwhile.
        own_signals(fd);
        events_waiting.store(true);
    }
    watch_state &watch = state();
    // The mount table once for each DOS function that names a path (one
    // poll): a find-next goes on from what its find-first saw, as the
    // reads and writes of an open file do.
    uint64_t serving = host_calls_function_serial();
    if (watch.mounts_fd >= 0 && watch.mounts_looked_at != serving &&
        names_a_path(host_calls_served_function())) {
        watch.mounts_looked_at = serving;
        if (host_calls().exceptional(watch.mounts_fd) != 0) {
            watch_event overflow;
            overflow.overflow = true;
            on_event(overflow); // a mount came or went: nothing kept holds
        }
    }
    if (!events_waiting.exchange(false, std::memory_order_acquire) &&
        !signal_blocked) {
        return;
    }
    if (read_events(fd, 0, on_event)) {
        // The rest waits for the next look, which begins with it.
        events_waiting.store(true, std::memory_order_relaxed);
    }
}

bool watch_news_waiting()
{
    return state().fd >= 0 &&
           (events_waiting.load(std::memory_order_acquire) || signal_blocked ||
            owned_generation != owner_generation);
}

void watch_collect_quiet(void (*on_event)(const watch_event &event))
{
    if (state().quiet_fd >= 0) {
        (void)read_events(state().quiet_fd, QUIET_WATCH, on_event);
    }
}

void dos_set_watch_limit(int most)
{
    watch_limit.store(most);
    watches_set.store(0);
}

void dos_set_change_watching(bool enabled)
{
    state().allowed = enabled;
}

void watch_reset()
{
    watch_state &watch = state();
    if (watch.fd >= 0) {
        signalling_fd.store(-1, std::memory_order_release);
        host_calls().close(watch.fd);
        watch.fd = -1;
    }
    if (watch.quiet_fd >= 0) {
        host_calls().close(watch.quiet_fd);
        watch.quiet_fd = -1;
    }
    if (watch.mounts_fd >= 0) {
        host_calls().close(watch.mounts_fd);
        watch.mounts_fd = -1;
    }
    watch.mounts_looked_at = ~uint64_t{0};
    watches_set.store(0);
    signal_blocked = false;
    watch.failed = false;
    watch.quiet_failed = false;
    watch.devices.clear();
    events_waiting.store(false);
}
