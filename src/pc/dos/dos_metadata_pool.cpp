/*
 * Stats the entries of a directory, and on request reads their DOS attribute, on several threads
 * at once. fetch_entries describes the job in a batch on its own stack and hands it to the pool;
 * workers and calling thread then claim chunks of indexes from one shared counter until none is
 * left. An index is claimed once, so the results need no lock. The pool holds one batch at a time
 * and run returns only when every worker is done with it, so calls must not overlap.
 */
#include "dos/dos_metadata_pool.h"

#include "dos/dos_attributes.h"
#include "dos/host_calls.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace
{

// Batches smaller than this are fetched on the program's thread alone.
constexpr size_t POOL_THRESHOLD = 256;
constexpr size_t MOST_THREADS = 8;
constexpr size_t CHUNK = 16;

// While a batch runs, next is its only member that changes. The pointers refer to the caller's
// objects, which stay alive because run waits for the workers.
struct batch {
    int directory_fd = -1;
    const std::vector<directory_entry> *entries = nullptr;
    bool attributes = false;
    bool through_proc = false;
    std::vector<fetched_entry> *fetched = nullptr;
    std::atomic<size_t> next{0};
};

void fetch_one(const batch &work, size_t index)
{
    const directory_entry &entry = (*work.entries)[index];
    fetched_entry &into = (*work.fetched)[index];
    // These two are not fetched: found stays false for them although they exist.
    if (entry.host == "." || entry.host == "..") {
        return;
    }
    into.found = host_calls().fstatat(work.directory_fd, entry.host.c_str(),
                                      &into.status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!into.found || !work.attributes) {
        return;
    }
    char text[64];
    long length = -1;
    if (work.through_proc) {
        char path[64 + 256];
        int written = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s",
                                    work.directory_fd, entry.host.c_str());
        if (written <= 0 || static_cast<size_t>(written) >= sizeof path) {
            return; // left to the program's thread
        }
        length = host_calls().lgetxattr(path, DOS_ATTRIBUTE_XATTR, text,
                                        sizeof text);
    } else {
        length =
            host_calls().getxattrat(work.directory_fd, entry.host.c_str(),
                                    DOS_ATTRIBUTE_XATTR, text, sizeof text);
    }
    if (length > 0) {
        into.attribute =
            parse_dos_attribute_text(text, static_cast<size_t>(length));
    } else if (length == 0 || errno == ENODATA) {
        // An empty value counts as no attribute.
        into.attribute = -1;
    } else {
        // attribute stays -2 here, and the error tells a failed read from one not tried. A value
        // longer than text also ends here, with ERANGE.
        into.attribute_error = errno;
    }
}

void fetch_chunks(batch &work)
{
    size_t count = work.entries->size();
    for (;;) {
        // With 40 entries the claims start at 0, 16 and 32, the last cut to end at 40; a claim of
        // 48 finds nothing and stops. Relaxed order is enough because generation and busy order
        // the data itself.
        size_t start = work.next.fetch_add(CHUNK, std::memory_order_relaxed);
        if (start >= count) {
            return;
        }
        size_t end = start + CHUNK < count ? start + CHUNK : count;
        for (size_t i = start; i < end; ++i) {
            fetch_one(work, i);
        }
    }
}

// The workers spin a little while for the next batch before they sleep,
// and the program's thread spins for the last of a batch: batches come one
// after another while a tree is walked, and waking a sleeping thread costs
// more than a small batch.
constexpr int SPINS_BEFORE_SLEEP = 2000;
constexpr int SPINS_BEFORE_YIELD = 4000;

void pause_briefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class metadata_pool
{
  public:
    metadata_pool()
    {
        // The count is 0 where the host cannot tell; then there are no workers and run does all
        // the work itself. 4 cores give 3 workers, 16 give 7, the calling thread being the eighth.
        size_t cores = std::thread::hardware_concurrency();
        size_t workers = cores > 1 ? cores - 1 : 0;
        workers = workers < MOST_THREADS - 1 ? workers : MOST_THREADS - 1;
        // The workers take no signal: every signal stays the program's.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        // A new thread inherits the mask of its creator, so signals are blocked before the threads
        // start and restored after.
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        for (size_t i = 0; i < workers; ++i) {
            std::thread(&metadata_pool::serve, this).detach();
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        worker_count = workers;
    }

    void run(batch &work)
    {
        if (worker_count == 0 || work.entries->size() < POOL_THRESHOLD) {
            fetch_chunks(work);
            return;
        }
        // Set before the generation changes: a worker may finish at once, and its subtraction from
        // 0 would wrap around.
        busy.store(worker_count, std::memory_order_relaxed);
        {
            // Without the lock, the change could fall between a worker's last check and its sleep,
            // and the wake-up would be lost.
            std::lock_guard<std::mutex> lock(mutex);
            current.store(&work, std::memory_order_relaxed);
            generation.fetch_add(1, std::memory_order_release);
        }
        wake.notify_all();
        fetch_chunks(work);
        // Waits for every worker, even one that found no chunk left, since each still reads the
        // batch on the caller's stack. The acquire makes their results visible here.
        for (int spins = 0; busy.load(std::memory_order_acquire) != 0;
             ++spins) {
            if (spins < SPINS_BEFORE_YIELD) {
                pause_briefly();
            } else {
                std::this_thread::yield();
            }
        }
    }

  private:
    void serve()
    {
        uint64_t seen = 0;
        for (;;) {
            int spins = 0;
            while (generation.load(std::memory_order_acquire) == seen &&
                   spins < SPINS_BEFORE_SLEEP) {
                pause_briefly();
                ++spins;
            }
            if (generation.load(std::memory_order_acquire) == seen) {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] {
                    return generation.load(std::memory_order_acquire) != seen;
                });
            }
            // No generation is missed: the next batch cannot start before this worker has lowered
            // busy.
            seen = generation.load(std::memory_order_acquire);
            fetch_chunks(*current.load(std::memory_order_acquire));
            // Must stay the last step, as the batch may be gone right after it.
            busy.fetch_sub(1, std::memory_order_acq_rel);
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<batch *> current{nullptr};
    std::atomic<uint64_t> generation{0};
    std::atomic<size_t> busy{0};
    size_t worker_count = 0;
};

// Made on first use and never destroyed: its threads wait for good.
metadata_pool &pool()
{
    static metadata_pool *instance = new metadata_pool;
    return *instance;
}

} // namespace

void fetch_entries(int directory_fd,
                   const std::vector<directory_entry> &entries, bool attributes,
                   bool through_proc, std::vector<fetched_entry> *fetched)
{
    fetched->assign(entries.size(), fetched_entry());
    batch work;
    work.directory_fd = directory_fd;
    work.entries = &entries;
    work.attributes = attributes;
    work.through_proc = through_proc;
    work.fetched = fetched;
    pool().run(work);
}
