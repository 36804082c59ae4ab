#include "dos/speed/dos_workers.h"

#include "dos/dos_testing.h"

#include "dos/host/dos_times.h"
#include "dos/host/host_calls.h"
#include "dos/speed/dos_scarcity.h"
#include "dos/speed/dos_watch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unordered_set>

namespace
{

constexpr size_t MOST_THREADS = 8;
// Snapshots made and not yet taken, at most, and their entries: each holds
// a descriptor and a watch, and a wide tree must not pile up what nobody
// asks for yet (and no more than an eighth of the descriptors the process
// may open). The threads snapshot no further until the program takes some.
constexpr size_t MOST_LIVE_SNAPSHOTS = 384;
constexpr size_t MOST_LIVE_ENTRIES = 6144;
// Tasks posted and not begun, at most; groups in the queue (each holds its
// directory open; no more than a sixteenth of the descriptors).
constexpr size_t MOST_WAITING_TASKS = 4096;
constexpr size_t MOST_GROUPS = 256;
// Files opened ahead and not taken, at most (no more than a sixteenth of
// the descriptors): the program's own opens must never run short.
constexpr size_t MOST_FILES_OPEN = 32;
// Groups of files opened ahead that are kept for the program to take from.
constexpr size_t KEPT_FILE_GROUPS = 8;
// The first bytes of a file opened ahead (up to BYTES_AHEAD_SIZE) go to a
// buffer made once: a read of them is then a copy on the program's thread,
// not a read of the host's (whose copy out of the page cache costs several
// times more). A file takes as many of its pieces as its bytes need: with
// a whole 64 KiB for each file, a fifth of the files opened ahead of /A
// found none free.
constexpr size_t BYTES_AHEAD_SIZE = 65536;
constexpr size_t BYTES_AHEAD_PIECE = 16384;
constexpr unsigned BYTES_AHEAD_PIECES = 64; // 1 MiB
static_assert(BYTES_AHEAD_PIECES == 64 &&
                  BYTES_AHEAD_SIZE / BYTES_AHEAD_PIECE < 8,
              "a bit of one word for each piece; a file's count in 3 bits");
// Descriptors waiting to be closed by a thread, at most; at this many a
// sleeping thread is woken for them.
constexpr size_t MOST_CLOSING = 256;
constexpr size_t CLOSING_WAKE = 32;
// Descriptors the DOS holds at most, all its caches together, with room
// for its handles: the table grows to this while the process has one
// thread.
constexpr size_t MOST_DESCRIPTORS_HELD = 8192;
// Where the program's thread does a snapshot itself (no thread had begun
// it), the threads go on this many further on: beginning right after it,
// each would still be at its directory when the program came to it.
constexpr size_t LEAP_AHEAD = 4;
// Changed watches remembered, at most; beyond, everything made so far
// counts as changed.
constexpr size_t MOST_CHANGED_WATCHES = 4096;
// The threads spin up to a millisecond for the next task before they
// sleep: while the program goes through files, tasks and descriptors to
// close come every few hundred microseconds, and a sleeping thread, woken,
// starts tens of microseconds later (and waking it costs the program's
// thread several).
constexpr int64_t SPIN_NANOSECONDS = 1000000;
// The one wait of the program's thread: for a task a thread is at, no
// longer than this (its thread may be kept from running); then it does the
// work itself.
constexpr int64_t MOST_WAIT_NANOSECONDS = 2000000;

// For tests: each snapshot taken ahead begins this late.
std::atomic<long> snapshot_delay_microseconds{0};

enum : uint8_t {
    TASK_WAITING = 0, // no thread has begun it
    TASK_CLAIMED = 1, // a thread is at it
    TASK_DONE = 2,
    TASK_TAKEN_BACK = 3, // the program's thread does it itself
};

enum class task_kind : uint8_t { snapshot, open_file };

int64_t monotonic_nanoseconds()
{
    timespec now{};
    kernel_calls().clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

void pause_briefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

struct ahead_task {
    std::string name;
    std::atomic<uint8_t> state{TASK_WAITING};
    // Written by the thread that claimed it, before TASK_DONE; made only
    // then (thousands of tasks may wait).
    bool made = false;
    uint64_t generation = 0; // of the changes, read before the watch
    std::unique_ptr<directory_ahead> directory;
    int file = -1;
    std::unique_ptr<struct stat> file_status;
    int file_attribute = -2; // settled, where read
    int bytes_buffer = -1;   // its first bytes, where read
    size_t bytes_length = 0;
    size_t dos_length = 0; // of a subdirectory's path (dos_reach)
    // The program's thread's own.
    bool taken = false;
    bool abandoned = false; // the program gave up on it: never handed out
};

struct task_group : std::enable_shared_from_this<task_group> {
    task_kind kind = task_kind::snapshot;
    int directory_fd = -1;
    std::shared_ptr<host_fd> directory; // keeps directory_fd open
    dev_t device = 0;
    unsigned parts = 0;
    bool attributes = false;   // files: their attributes are read too
    size_t longest = SIZE_MAX; // snapshots: the drive's dos_reach
    uint64_t start = 0;        // the start of the DOS it belongs to
    std::vector<std::unique_ptr<ahead_task>> tasks; // snapshots: by name
    size_t next = 0;                                // under the queue's lock
    std::atomic<int> users{0};
    std::atomic<bool> cancelled{false};
    // Where its directories stand in a walk level by level: the index of
    // each directory from the group made first down to this one's.
    // Shallower first; files to open before any snapshot.
    std::vector<uint32_t> walk_order;
    // The program's thread's own: the table it was named from.
    uint32_t id = 0;
    uint32_t epoch = 0;

    task_group() = default;
    task_group(const task_group &) = delete;
    task_group &operator=(const task_group &) = delete;
    ~task_group();
};

namespace
{

struct room {
    std::atomic<size_t> snapshots{0};
    std::atomic<size_t> entries{0};
    std::atomic<size_t> waiting{0};
    std::atomic<size_t> files{0};
    // Shares of the descriptor limit, read anew at every settling.
    std::atomic<size_t> most_snapshots{MOST_LIVE_SNAPSHOTS};
    std::atomic<size_t> most_groups{MOST_GROUPS};
    std::atomic<size_t> most_files{MOST_FILES_OPEN};
    std::atomic<bool> full{false}; // a thread found no room for a snapshot
};

room &rooms()
{
    static room *instance = new room;
    return *instance;
}

// Takes the room for count more; false where there is none.
bool reserve(std::atomic<size_t> &live, size_t count, size_t most)
{
    size_t now = live.load(std::memory_order_relaxed);
    do {
        if (now + count > most) {
            return false;
        }
    } while (!live.compare_exchange_weak(now, now + count,
                                         std::memory_order_acq_rel));
    return true;
}

void give_back(std::atomic<size_t> &live, size_t count)
{
    live.fetch_sub(count, std::memory_order_acq_rel);
}

struct bytes_buffers {
    std::unique_ptr<unsigned char[]> memory;  // the pages touched only in use
    std::atomic<uint64_t> free{~uint64_t{0}}; // a bit for each piece
};

bytes_buffers &buffers()
{
    static bytes_buffers *instance = new bytes_buffers;
    return *instance;
}

// A lent run of pieces, as one number: its first piece and its count.
constexpr int LENT_COUNT_BITS = 3;

unsigned char *buffer_memory(int lent)
{
    return buffers().memory.get() +
           static_cast<size_t>(lent >> LENT_COUNT_BITS) * BYTES_AHEAD_PIECE;
}

uint64_t lent_pieces(int lent)
{
    unsigned count =
        static_cast<unsigned>(lent) & ((1u << LENT_COUNT_BITS) - 1);
    return ((uint64_t{1} << count) - 1) << (lent >> LENT_COUNT_BITS);
}

// Free pieces for bytes bytes (one at least), one after another, or -1.
int lend_buffer(size_t bytes)
{
    unsigned count = static_cast<unsigned>(std::max<size_t>(
        1, (bytes + BYTES_AHEAD_PIECE - 1) / BYTES_AHEAD_PIECE));
    bytes_buffers &all = buffers();
    uint64_t free = all.free.load(std::memory_order_acquire);
    for (;;) {
        // Where count free pieces begin: the shifts bring in no free piece
        // past the last.
        uint64_t starts = free;
        for (unsigned i = 1; i < count; ++i) {
            starts &= free >> i;
        }
        if (starts == 0) {
            return -1;
        }
        int first = __builtin_ctzll(starts);
        int lent = first << LENT_COUNT_BITS | static_cast<int>(count);
        if (all.free.compare_exchange_weak(free, free & ~lent_pieces(lent),
                                           std::memory_order_acq_rel)) {
            return lent;
        }
    }
}

void return_buffer(int lent)
{
    if (lent >= 0) {
        buffers().free.fetch_or(lent_pieces(lent), std::memory_order_acq_rel);
    }
}

// The cores this process may run on (taskset, a container's CPU set):
// threads beyond them would only take turns.
size_t usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<size_t>(CPU_COUNT(&set));
    }
    return std::thread::hardware_concurrency();
}

bool walks_before(const task_group &a, const task_group &b)
{
    if ((a.kind == task_kind::open_file) != (b.kind == task_kind::open_file)) {
        return a.kind == task_kind::open_file;
    }
    if (a.walk_order.size() != b.walk_order.size()) {
        return a.walk_order.size() < b.walk_order.size();
    }
    return a.walk_order < b.walk_order;
}

void do_task(task_group &group, ahead_task &task, size_t index);

class worker_pool;
worker_pool &pool();

class worker_pool
{
  public:
    worker_pool()
    {
        size_t cores = usable_cores();
        size_t workers = cores > 1 ? cores - 1 : 0;
        workers = std::min(workers, MOST_THREADS - 1);
#ifdef __GLIBC__
        // Each thread its own arena of the C library's allocator, and none
        // the program's: sharing it made the program's thread wait on the
        // arena's lock at every other allocation.
        if (workers > 0) {
            mallopt(M_ARENA_MAX, static_cast<int>(workers + 1));
        }
#endif
        if (workers > 0) {
            reserve_descriptor_table(MOST_DESCRIPTORS_HELD);
            buffers().memory.reset(
                new (std::nothrow) unsigned char[BYTES_AHEAD_PIECES *
                                                 BYTES_AHEAD_PIECE]);
        }
        if (!buffers().memory) {
            buffers().free.store(0);
        }
        // The threads take no signal: every signal stays the program's.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        // A thread that cannot be had (a limit of processes or of memory)
        // leaves the pool smaller, down to none.
        size_t begun = 0;
        for (; begun < workers; ++begun) {
            try {
                std::thread(&worker_pool::serve, this).detach();
            } catch (...) {
                break;
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // A thread still starting may hold the C library's locks, which a
        // fork would leave locked in the child: ready only once every
        // thread waits for work.
        while (started.load(std::memory_order_acquire) != begun) {
            std::this_thread::yield();
        }
        worker_count = begun;
        pthread_atfork([] { pool().before_fork(); },
                       [] { pool().after_fork(false); },
                       [] { pool().after_fork(true); });
    }

    bool has_threads() const
    {
        return worker_count != 0;
    }

    // In the program's order: the groups it will come to first, first.
    bool post(const std::shared_ptr<task_group> &group)
    {
        {
            std::lock_guard<std::mutex> lock(queue_lock);
            if (holding.load() || groups.size() >= rooms().most_groups.load()) {
                return false;
            }
            auto at =
                std::upper_bound(groups.begin(), groups.end(), group,
                                 [](const std::shared_ptr<task_group> &a,
                                    const std::shared_ptr<task_group> &b) {
                                     return walks_before(*a, *b);
                                 });
            groups.insert(at, group);
        }
        // Many tasks wake every sleeping thread: each is a directory to
        // list, or a file to read, that the program will soon want.
        wake(group->tasks.size() > 1);
        return true;
    }

    // New work: a spinning thread sees it; a sleeping one is woken (one
    // for a little work). Work in no hurry (descriptors to close) waits for
    // a thread that is awake anyway.
    void wake(bool many, bool hurried = true)
    {
        posted.fetch_add(1);
        if (!many &&
            (spinning.load() != 0 ||
             (!hurried &&
              sleeping.load() < static_cast<int>(worker_count.load())))) {
            return;
        }
        if (sleeping.load() != 0) {
            std::lock_guard<std::mutex> lock(sleep_mutex);
            if (many) {
                awake.notify_all();
            } else {
                awake.notify_one();
            }
        }
    }

    // The program's thread does the snapshot at index itself: the threads
    // begin none before LEAP_AHEAD more. Files to open are left as they
    // are: the next of them is what the program opens next.
    void leap_past(task_group &group, size_t index)
    {
        if (group.kind != task_kind::snapshot) {
            return;
        }
        std::lock_guard<std::mutex> lock(queue_lock);
        group.next = std::max(
            group.next, std::min(index + 1 + LEAP_AHEAD, group.tasks.size()));
    }

    // On the program's thread: lets go of the groups the threads are done
    // with (the program's thread alone ever frees one).
    void prune()
    {
        std::deque<std::shared_ptr<task_group>> done;
        {
            std::lock_guard<std::mutex> lock(queue_lock);
            for (auto at = groups.begin(); at != groups.end();) {
                task_group &group = **at;
                if ((group.next >= group.tasks.size() ||
                     group.cancelled.load(std::memory_order_acquire)) &&
                    group.users.load(std::memory_order_acquire) == 0) {
                    done.push_back(std::move(*at));
                    at = groups.erase(at);
                } else {
                    ++at;
                }
            }
        }
        // Nothing is opened in them any more: the directory's descriptor
        // goes (where nothing else holds it) even while a table keeps the
        // group.
        for (const std::shared_ptr<task_group> &group : done) {
            group->directory.reset();
        }
    }

    // Takes back what no thread has begun and waits for what they are at;
    // afterwards no thread uses anything of the queue's.
    void settle()
    {
        close_waiting();
        holding.store(true);
        while (working.load() != 0) {
            pause_briefly();
        }
        std::deque<std::shared_ptr<task_group>> left;
        {
            std::lock_guard<std::mutex> lock(queue_lock);
            left.swap(groups);
        }
        for (const std::shared_ptr<task_group> &group : left) {
            group->cancelled.store(true, std::memory_order_release);
            group->directory.reset();
        }
        holding.store(false);
    }

    void close_later(int fd)
    {
        size_t waiting = 0;
        {
            std::lock_guard<std::mutex> lock(closing_lock);
            if (closing.size() < closing_most) {
                closing.push_back(fd);
                fd = -1;
            }
            waiting = closing.size();
        }
        if (fd >= 0) {
            kernel_calls().close(fd); // too many wait: at once
        } else if (waiting == std::min(CLOSING_WAKE, closing_most)) {
            wake(false, false);
        }
    }

    bool close_waiting()
    {
        std::vector<int> now;
        {
            std::lock_guard<std::mutex> lock(closing_lock);
            if (closing.empty()) {
                return false;
            }
            now.swap(closing);
        }
        for (int fd : now) {
            kernel_calls().close(fd);
        }
        return true;
    }

    void set_closing_most(size_t most)
    {
        std::lock_guard<std::mutex> lock(closing_lock);
        closing_most = most;
    }

    // Around a fork: the child has none of the threads, so the program's
    // thread does every task itself; nothing is left half done in it.
    // Nothing is allocated or freed here.
    void before_fork()
    {
        holding.store(true);
        while (working.load() != 0) {
            pause_briefly();
        }
        queue_lock.lock();
        closing_lock.lock();
    }
    void after_fork(bool child)
    {
        if (child) {
            worker_count = 0;
        }
        closing_lock.unlock();
        queue_lock.unlock();
        holding.store(false);
    }

  private:
    // The first task waiting in the queue's order, claimed for the caller
    // with its group in use; null where there is none (or no room).
    ahead_task *claim(task_group **claimed, size_t *index)
    {
        std::lock_guard<std::mutex> lock(queue_lock);
        room &live = rooms();
        for (const std::shared_ptr<task_group> &candidate : groups) {
            task_group &group = *candidate;
            if (group.cancelled.load(std::memory_order_acquire) ||
                group.next >= group.tasks.size()) {
                continue;
            }
            if (group.kind == task_kind::snapshot &&
                (live.snapshots.load() >= live.most_snapshots.load() ||
                 live.entries.load() >= MOST_LIVE_ENTRIES)) {
                // No room until the program takes what was made.
                live.full.store(true, std::memory_order_release);
                continue;
            }
            *index = group.next++;
            ahead_task *task = group.tasks[*index].get();
            uint8_t waiting = TASK_WAITING;
            if (!task->state.compare_exchange_strong(
                    waiting, TASK_CLAIMED, std::memory_order_acq_rel)) {
                continue; // the program's thread took it back
            }
            give_back(live.waiting, 1);
            group.users.fetch_add(1, std::memory_order_acq_rel);
            *claimed = &group;
            return task;
        }
        return nullptr;
    }

    bool work_once()
    {
        working.fetch_add(1);
        task_group *group = nullptr;
        size_t index = 0;
        ahead_task *task = holding.load() ? nullptr : claim(&group, &index);
        if (task != nullptr) {
            do_task(*group, *task, index);
            task->state.store(TASK_DONE, std::memory_order_release);
            group->users.fetch_sub(1, std::memory_order_acq_rel);
        }
        working.fetch_sub(1);
        return task != nullptr;
    }

    void serve()
    {
        host_calls_on_helper_thread();
        started.fetch_add(1, std::memory_order_acq_rel);
        for (;;) {
            // Read before looking for work: whatever is posted after it
            // is seen below.
            uint64_t seen = posted.load();
            if (work_once() || close_waiting()) {
                continue;
            }
            spin_for_work(seen);
            if (posted.load() != seen) {
                continue;
            }
            std::unique_lock<std::mutex> lock(sleep_mutex);
            sleeping.fetch_add(1);
            awake.wait(lock, [&] { return posted.load() != seen; });
            sleeping.fetch_sub(1);
        }
    }

    void spin_for_work(uint64_t seen)
    {
        int64_t until = monotonic_nanoseconds() + SPIN_NANOSECONDS;
        spinning.fetch_add(1);
        for (int spins = 0; posted.load() == seen; ++spins) {
            pause_briefly();
            if (spins % 64 == 63 && monotonic_nanoseconds() > until) {
                break;
            }
        }
        spinning.fetch_sub(1);
    }

    std::mutex queue_lock;
    std::deque<std::shared_ptr<task_group>> groups;
    std::atomic<bool> holding{false};
    std::atomic<int> working{0};
    std::mutex sleep_mutex;
    std::condition_variable awake;
    std::atomic<uint64_t> posted{0};
    std::atomic<int> sleeping{0};
    std::atomic<int> spinning{0};
    std::atomic<size_t> started{0};
    std::atomic<size_t> worker_count{0};
    std::mutex closing_lock;
    std::vector<int> closing;
    size_t closing_most = MOST_CLOSING;
};

// Made on first use and never destroyed: its threads wait for good.
worker_pool &pool()
{
    static worker_pool *instance = new worker_pool;
    return *instance;
}

// The program's thread's own.
struct ahead_state {
    // Moves on when changes were lost: what was made before does not serve.
    std::atomic<uint64_t> generation{1};
    std::atomic<uint64_t> start{1};
    std::unordered_set<int> changed; // watches that reported something
    std::vector<int> unused_watches; // of snapshots let go untaken
    std::deque<std::shared_ptr<task_group>> file_groups; // newest last
    // Snapshots the program gave up waiting for, by group and index: what
    // they make goes once their threads are done.
    std::vector<std::pair<std::shared_ptr<task_group>, size_t>> abandoned;
};

ahead_state &state()
{
    static ahead_state *instance = new ahead_state;
    return *instance;
}

bool is_subdirectory(const directory_entry &entry)
{
    return entry.directory && !entry.ambiguous && entry.host != "." &&
           entry.host != "..";
}

std::shared_ptr<task_group>
post_snapshots(int directory_fd, const std::shared_ptr<host_fd> &directory,
               const std::vector<directory_entry> &entries, dev_t device,
               unsigned parts, std::vector<uint32_t> order, uint32_t epoch,
               dos_reach reach);

// Snapshots one subdirectory of the group's directory on a thread: opened
// below it as a directory, watched, then its snapshot taken (everything
// after the watch was set, so a change made after the look is reported),
// and its own subdirectories posted in turn.
void snapshot_task(task_group &group, ahead_task &task, size_t index)
{
    const host_call_table &kernel = kernel_calls();
    int fd = open_beneath(group.directory_fd, task.name,
                          O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0, kernel);
    if (fd < 0) {
        return;
    }
    auto descriptor = std::make_shared<host_fd>(fd);
    struct stat first = {};
    if (kernel.fstat(fd, &first) != 0 || first.st_dev != group.device) {
        return; // another file system: its own watch decides
    }
    task.directory = std::make_unique<directory_ahead>();
    directory_ahead &made = *task.directory;
    made.descriptor = std::move(descriptor);
    task.generation = state().generation.load(std::memory_order_acquire);
    made.watch = watch_directory_ahead(fd);
    if (made.watch < 0) {
        return;
    }
    if (!snapshot_directory(kernel, fd, false, group.parts, &made.snapshot)) {
        return;
    }
    room &live = rooms();
    live.entries.fetch_add(made.snapshot.entries.size(),
                           std::memory_order_acq_rel);
    task.made = true;
    if (group.cancelled.load(std::memory_order_acquire)) {
        return;
    }
    std::vector<uint32_t> order = group.walk_order;
    order.push_back(static_cast<uint32_t>(index));
    made.below = post_snapshots(fd, made.descriptor, made.snapshot.entries,
                                group.device, group.parts, std::move(order), 0,
                                dos_reach{task.dos_length, group.longest});
}

// Reads the first bytes of the open file fd (whose state is status, taken
// after the moment before) into a free buffer. Kept only where before lies
// past the clock tick of the file's times, so that any write after the
// read shows in them.
void read_first_bytes(int fd, const struct stat &status, timespec before,
                      ahead_task &task)
{
    if (!later(before, trusted_after(status.st_mtim)) ||
        !later(before, trusted_after(status.st_ctim))) {
        return;
    }
    size_t wanted =
        std::min(static_cast<size_t>(status.st_size), BYTES_AHEAD_SIZE);
    int buffer = lend_buffer(wanted);
    if (buffer < 0) {
        return;
    }
    ssize_t got = kernel_calls().pread(fd, buffer_memory(buffer), wanted, 0);
    if (got < 0 || static_cast<size_t>(got) != wanted) {
        return_buffer(buffer);
        return;
    }
    task.bytes_buffer = buffer;
    task.bytes_length = wanted;
}

// Opens one file ahead: a regular file only; its first bytes read, and the
// kernel asked to read the rest into the page cache.
void open_file_task(task_group &group, ahead_task &task)
{
    const host_call_table &kernel = kernel_calls();
    room &live = rooms();
    task.file_status = std::make_unique<struct stat>(); // nothing after throws
    if (!reserve(live.files, 1, live.most_files.load())) {
        return;
    }
    timespec before = {};
    kernel.clock_gettime(CLOCK_REALTIME_COARSE, &before);
    int fd = open_regular_beneath(group.directory_fd, task.name, O_RDONLY, 0,
                                  task.file_status.get(), kernel);
    if (fd < 0) {
        give_back(live.files, 1);
        return;
    }
    read_first_bytes(fd, *task.file_status, before, task);
    if (static_cast<size_t>(task.file_status->st_size) > task.bytes_length) {
        (void)kernel.fadvise(fd, 0, task.file_status->st_size,
                             POSIX_FADV_WILLNEED);
    }
    if (group.attributes) {
        task.file_attribute = settled_attribute(kernel, fd, *task.file_status);
    }
    task.file = fd;
    task.made = true;
}

void do_task(task_group &group, ahead_task &task, size_t index)
{
    // Memory that cannot be had ends this task, never the process: the
    // program's thread does it itself.
    try {
        if (group.kind == task_kind::open_file) {
            open_file_task(group, task);
            return;
        }
        rooms().snapshots.fetch_add(1, std::memory_order_acq_rel);
        if (long delay = snapshot_delay_microseconds.load(); delay > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        }
        snapshot_task(group, task, index);
        if (!task.made) {
            give_back(rooms().snapshots, 1);
        }
    } catch (...) {
        if (task.made && group.kind == task_kind::snapshot) {
            give_back(rooms().entries, task.directory->snapshot.entries.size());
        }
        if (group.kind == task_kind::snapshot) {
            give_back(rooms().snapshots, 1);
        }
        task.made = false; // half made: nothing of it serves
    }
}

// Lets go of the room a made snapshot takes (the program took it, or it
// goes untaken).
void snapshot_gone(ahead_task &task)
{
    room &live = rooms();
    give_back(live.entries, task.directory->snapshot.entries.size());
    give_back(live.snapshots, 1);
    // Room again for the threads, which stopped for want of it.
    if (live.full.load(std::memory_order_acquire) &&
        live.snapshots.load() < live.most_snapshots.load() / 2 &&
        live.full.exchange(false)) {
        pool().wake(true);
    }
}

// Lets go of what a done snapshot task made that the program will not take:
// its room, its watch (unless another start of the DOS closed the
// descriptor it was set on), and the snapshots its thread went on to take
// below it, which nothing else reaches (held, they kept the room taken for
// the rest of the walk, and the threads idle).
void drop_snapshot(ahead_task &task, uint64_t start)
{
    ahead_state &ahead = state();
    if (task.directory && task.directory->watch >= 0 &&
        start == ahead.start.load(std::memory_order_acquire)) {
        ahead.unused_watches.push_back(task.directory->watch);
    }
    if (task.made) {
        snapshot_gone(task);
    }
    task.directory.reset();
    task.taken = true;
}

// The program's thread gives up on the task at index: one a thread is at
// goes once that thread is done; one no thread has begun is never begun.
void abandon(task_group &group, size_t index)
{
    ahead_task &task = *group.tasks[index];
    uint8_t now = TASK_WAITING;
    if (task.state.compare_exchange_strong(now, TASK_TAKEN_BACK,
                                           std::memory_order_acq_rel)) {
        give_back(rooms().waiting, 1);
    } else if (now == TASK_DONE) {
        drop_snapshot(task, group.start);
    } else if (now == TASK_CLAIMED) {
        state().abandoned.emplace_back(group.shared_from_this(), index);
    }
    task.abandoned = true;
}

// The snapshots given up on whose threads are done now go.
void drop_abandoned()
{
    auto &abandoned = state().abandoned;
    for (size_t i = 0; i < abandoned.size();) {
        task_group &group = *abandoned[i].first;
        ahead_task &task = *group.tasks[abandoned[i].second];
        if (task.state.load(std::memory_order_acquire) != TASK_DONE) {
            ++i;
            continue;
        }
        if (!task.taken) {
            drop_snapshot(task, group.start);
        }
        abandoned[i] = std::move(abandoned.back());
        abandoned.pop_back();
    }
}

std::shared_ptr<task_group> new_group(task_kind kind, int directory_fd,
                                      const std::shared_ptr<host_fd> &directory,
                                      size_t count)
{
    if (count == 0 || !reserve(rooms().waiting, count, MOST_WAITING_TASKS)) {
        return nullptr;
    }
    auto group = std::make_shared<task_group>();
    group->kind = kind;
    group->directory_fd = directory_fd;
    group->directory = directory;
    group->start = state().start.load(std::memory_order_acquire);
    group->tasks.reserve(count);
    return group;
}

size_t task_index(const task_group &group, const std::string &host)
{
    auto at = std::lower_bound(
        group.tasks.begin(), group.tasks.end(), host,
        [](const std::unique_ptr<ahead_task> &task, const std::string &name) {
            return task->name < name;
        });
    return at != group.tasks.end() && (*at)->name == host
               ? static_cast<size_t>(at - group.tasks.begin())
               : group.tasks.size();
}

// For the program's thread: the task at index of group, done and made, or
// null; with take_back, one no thread has begun is taken back, and one a
// thread is at waited for a bounded while.
ahead_task *done_task(task_group &group, size_t index, bool take_back)
{
    if (index >= group.tasks.size() || group.tasks[index]->taken ||
        group.tasks[index]->abandoned) {
        return nullptr;
    }
    ahead_task &task = *group.tasks[index];
    uint8_t now = task.state.load(std::memory_order_acquire);
    if (now == TASK_WAITING && take_back &&
        task.state.compare_exchange_strong(now, TASK_TAKEN_BACK,
                                           std::memory_order_acq_rel)) {
        give_back(rooms().waiting, 1);
        pool().leap_past(group, index);
        return nullptr;
    }
    if (now == TASK_CLAIMED && take_back) {
        pool().leap_past(group, index);
        int64_t until = 0;
        for (int spins = 0; now == TASK_CLAIMED; ++spins) {
            pause_briefly();
            now = task.state.load(std::memory_order_acquire);
            if (spins % 64 == 63) {
                int64_t clock = monotonic_nanoseconds();
                if (until == 0) {
                    until = clock + MOST_WAIT_NANOSECONDS;
                } else if (clock > until) {
                    if (group.kind == task_kind::snapshot) {
                        abandon(group, index);
                    }
                    return nullptr;
                }
            }
        }
    }
    return now == TASK_DONE && task.made ? &task : nullptr;
}

// The file host of directory id opened ahead at this very epoch (what it
// opened may stand for nothing at another), done and not taken, or null;
// take_back as for done_task.
ahead_task *file_opened_ahead(uint32_t id, uint32_t epoch,
                              const std::string &host, bool take_back)
{
    for (const std::shared_ptr<task_group> &group : state().file_groups) {
        if (group->id != id || group->epoch != epoch) {
            continue;
        }
        for (size_t index = 0; index < group->tasks.size(); ++index) {
            if (group->tasks[index]->name == host) {
                return done_task(*group, index, take_back);
            }
        }
    }
    return nullptr;
}

// A snapshot of subdirectory host that still stands for it.
ahead_task *current_snapshot(task_group &group, const std::string &host,
                             uint32_t epoch, bool take_back)
{
    if (group.kind != task_kind::snapshot || group.epoch != epoch ||
        group.epoch == 0) {
        return nullptr;
    }
    ahead_task *task = done_task(group, task_index(group, host), take_back);
    const ahead_state &ahead = state();
    if (task == nullptr) {
        return nullptr;
    }
    if (task->generation != ahead.generation.load() ||
        ahead.changed.count(task->directory->watch) != 0) {
        if (take_back) {
            drop_snapshot(*task, group.start); // stale: it never serves
        }
        return nullptr;
    }
    return task;
}

} // namespace

task_group::~task_group()
{
    // The program's thread's: what no one took goes, its watch with it
    // (unless another start of the DOS closed the descriptor it was set
    // on).
    room &live = rooms();
    size_t waiting = 0;
    for (const std::unique_ptr<ahead_task> &task : tasks) {
        uint8_t now = task->state.load(std::memory_order_acquire);
        if (now == TASK_WAITING) {
            ++waiting;
        }
        if (now != TASK_DONE || task->taken) {
            continue;
        }
        if (kind == task_kind::open_file) {
            if (task->made) {
                kernel_calls().close(task->file);
                give_back(live.files, 1);
                return_buffer(task->bytes_buffer);
            }
            continue;
        }
        // A watch set for a snapshot that was not made goes too.
        drop_snapshot(*task, start);
    }
    give_back(live.waiting, waiting);
}

bool workers_available()
{
    return pool().has_threads() && !host_calls_replaced() &&
           !speed_layer_scarce();
}

namespace
{

// The DOS path length of subdirectory entry of a directory at reach, by
// the shorter of the names it answers to.
size_t subdirectory_length(const directory_entry &entry, const dos_reach &reach)
{
    size_t name = dos_name_text(entry.name).size();
    if (entry.wide[0] != '\0') {
        name = std::min(name, dos_name_text(entry.wide).size());
    }
    return reach.length + (reach.length != 0 ? 1 : 0) + name;
}

// The group of tasks that snapshot the subdirectories among entries that a
// DOS path can step into, in the walk's order order; posted, or null.
std::shared_ptr<task_group>
post_snapshots(int directory_fd, const std::shared_ptr<host_fd> &directory,
               const std::vector<directory_entry> &entries, dev_t device,
               unsigned parts, std::vector<uint32_t> order, uint32_t epoch,
               dos_reach reach)
{
    // Each wanted subdirectory with its path's length, found once.
    std::vector<std::pair<const directory_entry *, size_t>> wanted;
    for (const directory_entry &entry : entries) {
        if (!is_subdirectory(entry)) {
            continue;
        }
        size_t length = subdirectory_length(entry, reach);
        if (length <= reach.longest) {
            wanted.emplace_back(&entry, length);
        }
    }
    std::shared_ptr<task_group> group =
        new_group(task_kind::snapshot, directory_fd, directory, wanted.size());
    if (!group) {
        return nullptr;
    }
    group->device = device;
    group->parts = parts;
    group->longest = reach.longest;
    for (const auto &[entry, length] : wanted) {
        auto task = std::make_unique<ahead_task>();
        task->name = entry->host;
        task->dos_length = length;
        group->tasks.push_back(std::move(task));
    }
    std::sort(
        group->tasks.begin(), group->tasks.end(),
        [](const std::unique_ptr<ahead_task> &a,
           const std::unique_ptr<ahead_task> &b) { return a->name < b->name; });
    group->walk_order = std::move(order);
    group->epoch = epoch;
    if (!pool().post(group)) {
        return nullptr;
    }
    return group;
}

} // namespace

std::shared_ptr<task_group>
snapshot_ahead(int directory_fd, const std::shared_ptr<host_fd> &directory,
               const std::vector<directory_entry> &entries, dev_t device,
               unsigned parts, const task_group *above, const std::string &name,
               uint32_t epoch, dos_reach reach)
{
    drop_abandoned(); // on the program's thread only
    pool().prune();
    if (directory_fd < 0 || !workers_available()) {
        return nullptr;
    }
    std::vector<uint32_t> order;
    if (above != nullptr) {
        size_t at = task_index(*above, name);
        if (at < above->tasks.size()) {
            order = above->walk_order;
            order.push_back(static_cast<uint32_t>(at));
        }
    }
    return post_snapshots(directory_fd, directory, entries, device, parts,
                          std::move(order), epoch, reach);
}

void group_named_at(task_group &group, uint32_t epoch)
{
    group.epoch = epoch;
}

bool take_directory_ahead(task_group &group, const std::string &host,
                          uint32_t epoch, directory_ahead *taken)
{
    static unsigned takes = 0;
    if (++takes % 64 == 0) {
        drop_abandoned();
        pool().prune();
    }
    if (group.kind == task_kind::snapshot && group.epoch != 0 &&
        group.epoch != epoch) {
        // Named from the table at an epoch it has left (epochs only move
        // on): nothing of the group serves again.
        group.cancelled.store(true, std::memory_order_release);
        for (size_t index = 0; index < group.tasks.size(); ++index) {
            if (!group.tasks[index]->taken && !group.tasks[index]->abandoned) {
                abandon(group, index);
            }
        }
        return false;
    }
    ahead_task *task = current_snapshot(group, host, epoch, true);
    if (task == nullptr) {
        return false;
    }
    snapshot_gone(*task);
    task->taken = true;
    *taken = std::move(*task->directory);
    task->directory.reset();
    return true;
}

bool directory_ahead_state(task_group &group, const std::string &host,
                           uint32_t epoch, struct stat *status, int *attribute)
{
    const ahead_task *task = current_snapshot(group, host, epoch, false);
    if (task == nullptr) {
        return false;
    }
    *status = task->directory->snapshot.status;
    *attribute = task->directory->snapshot.attribute;
    return true;
}

void open_ahead(int directory_fd, const std::shared_ptr<host_fd> &directory,
                std::vector<std::string> names, uint32_t id, uint32_t epoch,
                bool attributes)
{
    pool().prune(); // on the program's thread only
    if (directory_fd < 0 || !workers_available()) {
        return;
    }
    std::shared_ptr<task_group> group =
        new_group(task_kind::open_file, directory_fd, directory, names.size());
    if (!group) {
        return;
    }
    for (std::string &name : names) {
        auto task = std::make_unique<ahead_task>();
        task->name = std::move(name);
        group->tasks.push_back(std::move(task));
    }
    group->id = id;
    group->epoch = epoch;
    group->attributes = attributes;
    if (!pool().post(group)) {
        return;
    }
    std::deque<std::shared_ptr<task_group>> &kept = state().file_groups;
    if (kept.size() == KEPT_FILE_GROUPS) {
        kept.pop_front();
    }
    kept.push_back(std::move(group));
}

bool opened_ahead_state(uint32_t id, uint32_t epoch, const std::string &host,
                        struct stat *status, int *attribute)
{
    const ahead_task *task = file_opened_ahead(id, epoch, host, false);
    if (task == nullptr) {
        return false;
    }
    *status = *task->file_status;
    *attribute = task->file_attribute;
    return true;
}

int take_opened_ahead(uint32_t id, uint32_t epoch, const std::string &host,
                      struct stat *status, file_bytes *bytes)
{
    ahead_task *task = file_opened_ahead(id, epoch, host, true);
    if (task == nullptr) {
        return -1;
    }
    if (task->bytes_buffer >= 0) {
        // Made first: should it throw, the task and its buffer stay
        // untaken, and go with their group.
        file_bytes lent(new file_bytes_ahead);
        lent->status = *task->file_status;
        lent->data = buffer_memory(task->bytes_buffer);
        lent->length = task->bytes_length;
        lent->buffer = task->bytes_buffer;
        task->bytes_buffer = -1;
        *bytes = std::move(lent);
    }
    task->taken = true;
    give_back(rooms().files, 1);
    *status = *task->file_status;
    return task->file;
}

directory_ahead::~directory_ahead()
{
    if (below) {
        below->cancelled.store(true, std::memory_order_release);
    }
}

void file_bytes_ahead_release::operator()(file_bytes_ahead *bytes) const
{
    return_buffer(bytes->buffer);
    delete bytes;
}

void ahead_watch_changed(int watch)
{
    ahead_state &ahead = state();
    // Only a snapshot being made, or made and not taken, holds a watch
    // that matters here.
    if (rooms().snapshots.load(std::memory_order_acquire) == 0) {
        ahead.changed.clear();
        return;
    }
    if (ahead.changed.size() >= MOST_CHANGED_WATCHES) {
        ahead_overflow();
    }
    ahead.changed.insert(watch);
}

void ahead_overflow()
{
    ahead_state &ahead = state();
    ahead.generation.fetch_add(1, std::memory_order_acq_rel);
    ahead.changed.clear();
}

std::vector<int> ahead_unused_watches()
{
    std::vector<int> unused;
    unused.swap(state().unused_watches);
    return unused;
}

void close_later(int fd)
{
    if (fd < 0) {
        return;
    }
    if (!pool().has_threads() || speed_layer_scarce() ||
        host_calls_replaced()) {
        kernel_calls().close(fd);
        return;
    }
    pool().close_later(fd);
}

void workers_settle()
{
    worker_pool &threads = pool();
    ahead_state &ahead = state();
    threads.settle();
    drop_abandoned(); // every task is done or never begun now
    ahead.abandoned.clear();
    ahead.file_groups.clear();
    // The groups that tables still hold let go of their watches no more:
    // the descriptors they were set on close with this start.
    ahead.start.fetch_add(1, std::memory_order_acq_rel);
    ahead.generation.fetch_add(1, std::memory_order_acq_rel);
    ahead.changed.clear();
    ahead.unused_watches.clear();
    room &live = rooms();
    live.most_snapshots.store(descriptor_share(8, MOST_LIVE_SNAPSHOTS));
    live.most_groups.store(descriptor_share(16, MOST_GROUPS));
    live.most_files.store(descriptor_share(16, MOST_FILES_OPEN));
    threads.set_closing_most(descriptor_share(16, MOST_CLOSING));
}

void dos_set_snapshot_delay(long microseconds)
{
    snapshot_delay_microseconds.store(microseconds);
}

size_t dos_snapshots_waiting()
{
    workers_settle();
    return rooms().snapshots.load();
}
