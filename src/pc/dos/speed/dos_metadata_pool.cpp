#include "dos/speed/dos_metadata_pool.h"

#include "dos/host/dos_times.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"
#include "dos/speed/dos_give_back.h"
#include "dos/speed/dos_listing_ahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <malloc.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>

namespace
{

constexpr size_t MOST_THREADS = 8;
// Batches in hand at most: beyond, the program's thread looks itself
// rather than letting descriptors and memory pile up (a cold disk).
constexpr size_t MOST_QUEUED = 64;
// A batch of at least this many entries wakes every sleeping thread.
constexpr size_t MANY_ENTRIES = 128;
// Descriptors waiting to be closed by a thread, at most (and no more than
// a sixteenth of those the process may open); at this many a sleeping
// thread is woken for them.
constexpr size_t MOST_CLOSING = 256;
constexpr size_t CLOSING_WAKE = 32;
// Descriptors the DOS holds at most, all its caches together (the kept
// directories, what is listed and read ahead, what waits to be closed)
// with room for its handles.
constexpr size_t MOST_DESCRIPTORS_HELD = 8192;

// Each entry's state in its batch.
enum : uint8_t {
    ENTRY_WAITING = 0, // no thread has begun it
    ENTRY_FETCHING = 1,
    ENTRY_FETCHED = 2,
    ENTRY_TAKEN_BACK = 3, // the program's thread looks at it itself
};

} // namespace

struct entry_batch {
    int directory_fd = -1;
    std::shared_ptr<host_fd> directory; // keeps directory_fd open, or null
    std::vector<std::string> names;
    bool attributes = false;
    bool through_proc = false;
    bool read_ahead = false; // the files' contents, not the entries' state
    std::vector<fetched_entry> results;
    std::unique_ptr<std::atomic<uint8_t>[]> states;
    // The pool's threads take entries from the last one down (the
    // program's thread goes from the first one up).
    std::atomic<long> next_down{0};
    std::atomic<size_t> open_entries{0};
    // The pool's threads working on the batch: it leaves the queue only
    // when none is, so that a batch is only ever freed on the program's
    // thread (a thread that frees could hold the allocator's lock when the
    // program forks).
    std::atomic<int> users{0};
    // Reading ahead: the files' descriptors kept open for the program's
    // thread to take (-1 none), with their state.
    std::vector<int> opened;
    std::vector<struct stat> opened_status;

    entry_batch() = default;
    entry_batch(const entry_batch &) = delete;
    entry_batch &operator=(const entry_batch &) = delete;
    ~entry_batch();
};

namespace
{

// Entries in batches not yet let go, at most: beyond, the program's
// thread looks itself (a wide tree must not pile up what nobody asks for).
constexpr size_t MOST_LIVE_ENTRIES = 16384;
std::atomic<size_t> live_entries{0};

// Descriptors the read-ahead keeps open at most, in all: the program's
// own opens must never run short of descriptors.
constexpr size_t MOST_KEPT_OPEN = 32;
std::atomic<int> kept_open{0};
// Read anew at every start of the DOS: within a share of the descriptors
// the process may open.
std::atomic<int> kept_open_most{static_cast<int>(MOST_KEPT_OPEN)};

void fetch_one(entry_batch &work, size_t index)
{
    const std::string &name = work.names[index];
    if (name == "." || name == "..") {
        return;
    }
    fetch_entry_state(host_calls(), work.directory_fd, name, work.attributes,
                      work.through_proc, &work.results[index]);
}

// Asks the kernel to read the regular file name in the directory into the
// page cache. The name is held with O_PATH and its type checked before the
// inode is opened through /proc, as the DOS's own opens do, so nothing but
// a regular file is ever opened; the kernel's own calls serve, never the
// table's, so that a fault meant for the program's call is not spent here.
void read_ahead_one(entry_batch &work, size_t index)
{
    const host_call_table &kernel = kernel_calls();
    open_how how{};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long held =
        kernel.openat2(work.directory_fd, work.names[index].c_str(), &how);
    if (held < 0) {
        return;
    }
    int held_fd = static_cast<int>(held);
    struct stat status = {};
    char path[64];
    if (kernel.fstat(held_fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size > 0 &&
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", held_fd) > 0) {
        int fd = kernel.openat(AT_FDCWD, path,
                               O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
        if (fd >= 0) {
            (void)kernel.fadvise(fd, 0, status.st_size, POSIX_FADV_WILLNEED);
            if (kept_open.fetch_add(1, std::memory_order_acq_rel) <
                kept_open_most.load(std::memory_order_relaxed)) {
                work.opened[index] = fd;
                work.opened_status[index] = status;
            } else {
                kept_open.fetch_sub(1, std::memory_order_acq_rel);
                kernel.close(fd);
            }
        }
    }
    kernel.close(held_fd);
}

class queue_lock
{
  public:
    explicit queue_lock(std::atomic_flag &flag) : held(flag)
    {
        for (int spins = 0; held.test_and_set(std::memory_order_acquire);
             ++spins) {
            if (spins < 100) {
                pause_briefly();
            } else {
                std::this_thread::yield(); // its holder may have lost its core
            }
        }
    }
    ~queue_lock()
    {
        held.clear(std::memory_order_release);
    }
    queue_lock(const queue_lock &) = delete;
    queue_lock &operator=(const queue_lock &) = delete;

  private:
    std::atomic_flag &held;
};

// The threads spin a little while for the next batch before they sleep:
// while a tree is walked batches come one after another, and waking a
// sleeping thread costs more than a small directory.
constexpr int SPINS_BEFORE_SLEEP = 4000;
// One thread at a time, the keeper, spins for up to a millisecond: while
// the program goes through files, read-ahead batches and descriptors to
// close come every few hundred microseconds, and waking a sleeping
// thread for each (a futex call and an interrupt to another core) cost
// the program's thread a twentieth of /C.
constexpr int64_t KEEPER_SPIN_NANOSECONDS = 1000000;
// The program's thread waits this long at most for an entry a thread is
// at (a file being opened ahead, an entry's state being fetched), and
// then does it itself: most take under 16 microseconds, but about one in
// a thousand took over a millisecond (its thread kept from running).
constexpr int64_t FETCHING_WAIT_NANOSECONDS = 50000;

int64_t monotonic_nanoseconds()
{
    timespec now{};
    kernel_calls().clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The cores this process may run on (taskset, a container's CPU set),
// not all the machine has: threads beyond them would only take turns.
size_t usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<size_t>(CPU_COUNT(&set));
    }
    return std::thread::hardware_concurrency();
}

class metadata_pool;
metadata_pool &pool();

class metadata_pool
{
  public:
    metadata_pool()
    {
        size_t cores = usable_cores();
        size_t workers = cores > 1 ? cores - 1 : 0;
        workers = workers < MOST_THREADS - 1 ? workers : MOST_THREADS - 1;
#ifdef __GLIBC__
        // Each thread its own arena of the C library's allocator, and none
        // the program's: threads sharing the program's arena made its
        // thread wait on the arena's lock at every other allocation (a
        // sixth of /A's time on the 50,000-file tree).
        if (workers > 0) {
            mallopt(M_ARENA_MAX, static_cast<int>(workers + 1));
        }
#endif
        if (workers > 0) {
            reserve_descriptor_table(MOST_DESCRIPTORS_HELD);
        }
        // The threads take no signal: every signal stays the program's.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        // A thread that cannot be had (a limit of processes or of
        // memory) leaves the pool smaller, down to none: the program's
        // thread then looks at every entry itself.
        size_t begun = 0;
        for (; begun < workers; ++begun) {
            try {
                std::thread(&metadata_pool::serve, this).detach();
            } catch (...) {
                break;
            }
        }
        workers = begun;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // A thread still starting may hold the C library's or the
        // allocator's locks, which a fork would leave locked in the child:
        // the pool is ready only once every thread waits for work.
        while (started.load(std::memory_order_acquire) != workers) {
            std::this_thread::yield();
        }
        worker_count = workers;
        pthread_atfork([] { pool().before_fork(); },
                       [] { pool().after_fork_in_parent(); },
                       [] { pool().after_fork_in_child(); });
    }

    bool has_threads() const
    {
        return worker_count != 0;
    }

    bool post(const std::shared_ptr<entry_batch> &work)
    {
        {
            queue_lock lock(queue_busy);
            prune();
            if (queue.size() >= MOST_QUEUED) {
                return false;
            }
            queue.push_back(work);
        }
        wake_for(work->names.size() >= MANY_ENTRIES, !work->read_ahead);
        return true;
    }

    // New work: a spinning thread sees it; a sleeping one is woken (one
    // for a little work: waking them all costs the waker more than they
    // would save it). Work in no hurry (files read ahead of the program,
    // descriptors to close) waits for a thread that is awake anyway.
    void wake_for(bool many, bool hurried = true)
    {
        posted.fetch_add(1);
        // A spinning thread sees posted move once it has stopped counting
        // itself as spinning, and a working one looks for more when it is
        // done, so little work needs no sleeper.
        if (!many &&
            (spinning.load() != 0 ||
             (!hurried && sleeping.load() < static_cast<int>(worker_count)))) {
            return;
        }
        if (sleeping.load() != 0) {
            std::lock_guard<std::mutex> lock(sleep_mutex);
            if (many) {
                wake.notify_all();
            } else {
                wake.notify_one();
            }
        }
    }

    // Descriptors the program's thread is done with, closed by a thread.
    void close_later(int fd)
    {
        size_t waiting = 0;
        {
            std::lock_guard<std::mutex> lock(closing_mutex);
            if (closing.size() < closing_most) {
                closing.push_back(fd);
                fd = -1;
            }
            waiting = closing.size();
        }
        if (fd >= 0) {
            kernel_calls().close(fd); // too many wait: at once
        } else if (waiting == std::min(CLOSING_WAKE, closing_most)) {
            wake_for(false, false);
        }
    }

    // Closes what waits to be closed; true where there was any.
    bool close_waiting()
    {
        std::vector<int> now;
        {
            std::lock_guard<std::mutex> lock(closing_mutex);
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

    // Takes back every entry not begun and waits for those being fetched.
    void settle_all()
    {
        close_waiting();
        closing_most = descriptor_share(16, MOST_CLOSING);
        kept_open_most.store(
            static_cast<int>(descriptor_share(16, MOST_KEPT_OPEN)),
            std::memory_order_relaxed);
        std::deque<std::shared_ptr<entry_batch>> left;
        {
            queue_lock lock(queue_busy);
            left.swap(queue);
        }
        for (const std::shared_ptr<entry_batch> &work : left) {
            settle(*work);
        }
    }

    // Around a fork: the child has none of the pool's threads, so it
    // looks at every entry itself; nothing is left half fetched in it.
    // Nothing is allocated or freed here: a fork may come at any moment.
    void before_fork()
    {
        listing_ahead_hold();
        close_waiting();
        while (queue_busy.test_and_set(std::memory_order_acquire)) {
            pause_briefly();
        }
        for (const std::shared_ptr<entry_batch> &work : queue) {
            settle(*work);
        }
    }
    void after_fork_in_parent()
    {
        queue_busy.clear(std::memory_order_release);
        listing_ahead_release();
    }
    void after_fork_in_child()
    {
        worker_count = 0;
        queue_busy.clear(std::memory_order_release);
        listing_ahead_release();
    }

  private:
    // Takes back every entry of the batch not begun and waits for those
    // being fetched and for every thread to let the batch go.
    static void settle(entry_batch &work)
    {
        for (size_t i = 0; i < work.names.size(); ++i) {
            fetched_entry ignored;
            (void)take_fetched(work, i, &ignored);
        }
        while (work.users.load(std::memory_order_acquire) != 0) {
            pause_briefly(); // a thread about to find nothing left
        }
    }

    // The first batch with entries left to take, in use by the caller
    // until it is let go; null when there is none.
    entry_batch *take_batch()
    {
        queue_lock lock(queue_busy);
        for (const std::shared_ptr<entry_batch> &work : queue) {
            if (work->next_down.load(std::memory_order_relaxed) >= 0) {
                work->users.fetch_add(1, std::memory_order_acq_rel);
                return work.get();
            }
        }
        return nullptr;
    }

    // On the program's thread: lets go of the batches the pool is done
    // with.
    void prune()
    {
        while (!queue.empty() &&
               queue.front()->next_down.load(std::memory_order_relaxed) < 0 &&
               queue.front()->users.load(std::memory_order_acquire) == 0) {
            queue.pop_front();
        }
    }

    void work_on(entry_batch &work)
    {
        for (;;) {
            long index = work.next_down.fetch_sub(1, std::memory_order_relaxed);
            if (index < 0) {
                return;
            }
            size_t at = static_cast<size_t>(index);
            uint8_t waiting = ENTRY_WAITING;
            if (!work.states[at].compare_exchange_strong(
                    waiting, ENTRY_FETCHING, std::memory_order_acq_rel)) {
                continue; // the program's thread took it back
            }
            if (work.read_ahead) {
                read_ahead_one(work, at);
            } else {
                fetch_one(work, at);
            }
            work.states[at].store(ENTRY_FETCHED, std::memory_order_release);
            work.open_entries.fetch_sub(1, std::memory_order_acq_rel);
        }
    }

    void serve()
    {
        host_calls_on_helper_thread();
        started.fetch_add(1, std::memory_order_acq_rel);
        for (;;) {
            // Read before looking for work: whatever is posted after it
            // is seen below.
            uint64_t seen = posted.load();
            if (entry_batch *work = take_batch()) {
                work_on(*work);
                work->users.fetch_sub(1, std::memory_order_acq_rel);
                continue;
            }
            if (listing_ahead_work() || close_waiting()) {
                continue;
            }
            spin_for_work(seen);
            if (posted.load() != seen) {
                continue;
            }
            std::unique_lock<std::mutex> lock(sleep_mutex);
            sleeping.fetch_add(1);
            wake.wait(lock, [&] { return posted.load() != seen; });
            sleeping.fetch_sub(1);
        }
    }

    // Spins until posted moves on from seen, or for a while: the keeper
    // longer, every other thread a little.
    void spin_for_work(uint64_t seen)
    {
        bool keeper = !keeping.load(std::memory_order_relaxed) &&
                      !keeping.exchange(true, std::memory_order_acq_rel);
        int64_t until =
            keeper ? monotonic_nanoseconds() + KEEPER_SPIN_NANOSECONDS : 0;
        spinning.fetch_add(1);
        for (int spins = 0; posted.load() == seen; ++spins) {
            pause_briefly();
            if (keeper ? spins % 64 == 63 && monotonic_nanoseconds() > until
                       : spins == SPINS_BEFORE_SLEEP) {
                break;
            }
        }
        spinning.fetch_sub(1);
        if (keeper) {
            keeping.store(false, std::memory_order_release);
        }
    }

    // The queue is held for a few instructions at a time: a spin lock, so
    // that neither side enters the kernel for it.
    std::atomic_flag queue_busy = ATOMIC_FLAG_INIT;
    std::mutex sleep_mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<entry_batch>> queue;
    std::atomic<uint64_t> posted{0};
    std::atomic<int> sleeping{0};
    std::atomic<int> spinning{0};
    std::atomic<bool> keeping{false}; // a thread is the keeper
    std::atomic<size_t> started{0};
    size_t worker_count = 0;
    std::mutex closing_mutex;
    std::vector<int> closing;
    size_t closing_most = descriptor_share(16, MOST_CLOSING);
};

// Made on first use and never destroyed: its threads wait for good.
metadata_pool &pool()
{
    static metadata_pool *instance = new metadata_pool;
    return *instance;
}

} // namespace

std::shared_ptr<entry_batch>
fetch_ahead(int directory_fd, const std::shared_ptr<host_fd> &directory,
            const std::vector<directory_entry> &entries, bool attributes,
            bool through_proc)
{
    if (speed_layer_scarce()) {
        return nullptr; // a batch holds its directory open
    }
    metadata_pool &threads = pool();
    // "." and ".." are looked at by the program's thread: a directory
    // with nothing else is not worth a batch.
    size_t own = 0;
    while (own < entries.size() &&
           (entries[own].host == "." || entries[own].host == "..")) {
        ++own;
    }
    if (!threads.has_threads() || directory_fd < 0 || own == entries.size() ||
        live_entries.load(std::memory_order_acquire) + entries.size() >
            MOST_LIVE_ENTRIES) {
        return nullptr;
    }
    auto work = std::make_shared<entry_batch>();
    work->directory_fd = directory_fd;
    work->directory = directory;
    work->names.reserve(entries.size());
    for (const directory_entry &entry : entries) {
        work->names.push_back(entry.host);
    }
    live_entries.fetch_add(work->names.size(), std::memory_order_acq_rel);
    work->attributes = attributes;
    work->through_proc = through_proc;
    work->results.resize(entries.size());
    work->states = std::make_unique<std::atomic<uint8_t>[]>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        work->states[i].store(ENTRY_WAITING, std::memory_order_relaxed);
    }
    work->open_entries.store(entries.size(), std::memory_order_relaxed);
    work->next_down.store(static_cast<long>(entries.size()) - 1,
                          std::memory_order_relaxed);
    if (!threads.post(work)) {
        return nullptr;
    }
    return work;
}

entry_batch::~entry_batch()
{
    live_entries.fetch_sub(names.size(), std::memory_order_acq_rel);
    for (int fd : opened) {
        if (fd >= 0) {
            kernel_calls().close(fd);
            kept_open.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
}

namespace
{

// Waits while a thread is at an entry (*now is its state); false where
// that took too long.
bool wait_while_fetching(const std::atomic<uint8_t> &state, uint8_t *now)
{
    int64_t until = 0;
    for (int spins = 0; *now == ENTRY_FETCHING; ++spins) {
        pause_briefly();
        *now = state.load(std::memory_order_acquire);
        if (spins % 64 == 63) {
            int64_t clock = monotonic_nanoseconds();
            if (until == 0) {
                until = clock + FETCHING_WAIT_NANOSECONDS;
            } else if (clock > until) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

int take_opened(entry_batch &batch, const std::string &name,
                struct stat *status)
{
    if (!batch.read_ahead) {
        return -1;
    }
    for (size_t index = 0; index < batch.names.size(); ++index) {
        if (batch.names[index] != name) {
            continue;
        }
        std::atomic<uint8_t> &state = batch.states[index];
        uint8_t now = state.load(std::memory_order_acquire);
        if (now == ENTRY_WAITING &&
            state.compare_exchange_strong(now, ENTRY_TAKEN_BACK,
                                          std::memory_order_acq_rel)) {
            return -1;
        }
        // Its descriptor, where it is not waited for, is closed with the
        // batch.
        if (!wait_while_fetching(state, &now)) {
            return -1;
        }
        int fd = now == ENTRY_FETCHED ? batch.opened[index] : -1;
        if (fd >= 0) {
            batch.opened[index] = -1;
            kept_open.fetch_sub(1, std::memory_order_acq_rel);
            *status = batch.opened_status[index];
        }
        return fd;
    }
    return -1;
}

std::shared_ptr<entry_batch>
read_ahead_files(int directory_fd, const std::shared_ptr<host_fd> &directory,
                 std::vector<std::string> names)
{
    metadata_pool &threads = pool();
    if (!threads.has_threads() || directory_fd < 0 || names.empty() ||
        speed_layer_scarce()) {
        return nullptr;
    }
    auto work = std::make_shared<entry_batch>();
    work->directory_fd = directory_fd;
    work->directory = directory;
    work->read_ahead = true;
    // The threads take the last first: the first named goes last.
    std::reverse(names.begin(), names.end());
    work->names = std::move(names);
    size_t count = work->names.size();
    live_entries.fetch_add(count, std::memory_order_acq_rel);
    work->opened.assign(count, -1);
    work->opened_status.resize(count);
    work->states = std::make_unique<std::atomic<uint8_t>[]>(count);
    for (size_t i = 0; i < count; ++i) {
        work->states[i].store(ENTRY_WAITING, std::memory_order_relaxed);
    }
    work->open_entries.store(count, std::memory_order_relaxed);
    work->next_down.store(static_cast<long>(count) - 1,
                          std::memory_order_relaxed);
    if (!threads.post(work)) {
        return nullptr;
    }
    return work;
}

bool take_fetched(entry_batch &batch, size_t index, fetched_entry *got)
{
    if (index >= batch.names.size()) {
        return false;
    }
    std::atomic<uint8_t> &state = batch.states[index];
    uint8_t now = state.load(std::memory_order_acquire);
    if (now == ENTRY_WAITING &&
        state.compare_exchange_strong(now, ENTRY_TAKEN_BACK,
                                      std::memory_order_acq_rel)) {
        batch.open_entries.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    // What it fetches, where it is not waited for, goes to no memo the
    // program's thread has made meanwhile.
    if (!wait_while_fetching(state, &now)) {
        return false;
    }
    // A batch that reads ahead has no results.
    if (now != ENTRY_FETCHED || index >= batch.results.size() ||
        !batch.results[index].found) {
        return false;
    }
    *got = batch.results[index];
    return true;
}

void settle_fetching()
{
    pool().settle_all();
}

bool batch_finished(const entry_batch &batch)
{
    return batch.open_entries.load(std::memory_order_acquire) == 0;
}

const fetched_entry *batch_result(const entry_batch &batch, size_t index)
{
    if (index >= batch.results.size() ||
        batch.states[index].load(std::memory_order_acquire) != ENTRY_FETCHED ||
        !batch.results[index].found) {
        return nullptr;
    }
    return &batch.results[index];
}

void fetch_entry_state(const host_call_table &calls, int directory_fd,
                       const std::string &name, bool attributes,
                       bool through_proc, fetched_entry *into)
{
    struct stat status = {};
    into->found = calls.fstatat(directory_fd, name.c_str(), &status,
                                AT_SYMLINK_NOFOLLOW) == 0;
    if (!into->found) {
        return;
    }
    into->state = memo_of(status, 0);
    if (!attributes) {
        return;
    }
    // The time before the read: a change after it shows in the change time
    // only once its clock tick is over.
    timespec before = coarse_now();
    char text[64];
    long length = -1;
    if (through_proc) {
        char path[64 + 256];
        int written = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s",
                                    directory_fd, name.c_str());
        if (written <= 0 || static_cast<size_t>(written) >= sizeof path) {
            return; // left to the program's thread
        }
        length = calls.lgetxattr(path, DOS_ATTRIBUTE_XATTR, text, sizeof text);
    } else {
        length = calls.getxattrat(directory_fd, name.c_str(),
                                  DOS_ATTRIBUTE_XATTR, text, sizeof text);
    }
    if (length > 0) {
        into->attribute =
            parse_dos_attribute_text(text, static_cast<size_t>(length));
    } else if (length == 0 || errno == ENODATA) {
        into->attribute = -1;
    } else {
        into->attribute_error = errno;
        return;
    }
    into->attribute_settled =
        later(before, trusted_after(into->state.change_time));
}

void pause_briefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

bool pool_has_threads()
{
    return pool().has_threads();
}

void pool_work_posted(bool many)
{
    pool().wake_for(many);
}

void close_later(int fd)
{
    metadata_pool &threads = pool();
    if (fd < 0) {
        return;
    }
    if (!threads.has_threads() || speed_layer_scarce()) {
        kernel_calls().close(fd);
        return;
    }
    threads.close_later(fd);
}
