#include "dos/speed/dos_listing_ahead.h"

#include "dos/host/dos_times.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"
#include "dos/sources/dos_listing.h"
#include "dos/speed/dos_give_back.h"
#include "dos/speed/dos_metadata_pool.h"
#include "dos/speed/dos_registry.h"
#include "dos/speed/dos_watch.h"
#include "dos/speed/dos_watched_tables.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <malloc.h>
#include <mutex>
#include <unordered_set>

namespace
{

enum : uint8_t {
    ITEM_WAITING = 0, // no thread has begun it
    ITEM_LISTING = 1,
    ITEM_DONE = 2,
    ITEM_TAKEN_BACK = 3, // the program's thread lists it itself if need be
};

// Subdirectories listed ahead and not yet taken, at most, and their
// entries: each holds a descriptor and a watch, and a wide tree must not
// pile up what nobody asks for yet. The threads list no further until the
// program takes some.
constexpr size_t MOST_LIVE_ITEMS = 384;
constexpr size_t MOST_LIVE_ENTRIES = 6144;
// Subdirectories named to be listed ahead and not yet begun, at most, and
// groups of them (each holds its directory open) in the queue.
constexpr size_t MOST_WAITING_ITEMS = 4096;
constexpr size_t MOST_GROUPS = 256;
// Directories the DOS knows, at most, for listing ahead: beyond, what it
// keeps of a tree that wide takes the memory (its records and tables),
// and the program's thread lists each directory itself.
constexpr size_t MOST_DIRECTORIES_AHEAD = 8192;
// Where the program's thread lists a subdirectory itself (no thread had
// begun it, or one is still at it), the threads go on this many further
// on: beginning right after it, each would still be at its directory when
// the program came to it, and the program would list that one itself too.
constexpr size_t LEAP_AHEAD = 4;
// Changed watches remembered, at most; beyond, everything listed so far
// counts as changed.
constexpr size_t MOST_CHANGED_WATCHES = 4096;

} // namespace

struct ahead_item {
    std::string host;
    std::atomic<uint8_t> state{ITEM_WAITING};
    // Written by the thread that lists it, before ITEM_DONE.
    bool listed = false;
    bool live = false;       // it holds a descriptor, a watch or entries
    uint64_t generation = 0; // of the changes, read before the watch
    std::unique_ptr<listed_ahead> result;
    // The program's thread's own.
    bool taken = false;
};

struct ahead_group {
    int directory_fd = -1;
    std::shared_ptr<host_fd> directory; // keeps directory_fd open, or null
    dev_t device = 0;
    bool attributes = false;
    bool through_proc = false;
    uint64_t start = 0; // the start of the DOS it belongs to
    std::vector<std::unique_ptr<ahead_item>> items; // by host name
    size_t next = 0;                                // under the queue's lock
    std::atomic<int> users{0};
    std::atomic<bool> cancelled{false};
    // Where its subdirectories stand in a walk level by level: the index
    // of each directory from the group listed first down to this one's
    // directory. Groups are begun in this order, shallower first.
    std::vector<uint32_t> walk_order;
    // The program's thread's own: the epoch of the table that named them.
    bool named = false;
    uint32_t named_epoch = 0;

    ahead_group() = default;
    ahead_group(const ahead_group &) = delete;
    ahead_group &operator=(const ahead_group &) = delete;
    ~ahead_group();
};

namespace
{

struct ahead_state {
    std::mutex queue_lock;
    std::deque<std::shared_ptr<ahead_group>> queue;
    std::atomic<int> working{0};
    std::atomic<bool> holding{false};
    std::atomic<size_t> live_items{0};
    std::atomic<size_t> live_entries{0};
    std::atomic<size_t> waiting_items{0};
    std::atomic<bool> out_of_room{false}; // a thread found no room
    // Moves on when changes were lost: what was listed before does not
    // serve.
    std::atomic<uint64_t> generation{1};
    std::atomic<uint64_t> start{1};
    std::atomic<bool> stopped{false};  // the tree is too wide: no more
    std::atomic<size_t> most_items{0}; // 0 until first asked
    std::atomic<size_t> most_groups{0};
    // The program's thread's own: watches that reported something.
    std::unordered_set<int> changed;
};

ahead_state &state()
{
    static ahead_state *instance = new ahead_state;
    return *instance;
}

// A share of the descriptor limit, read once for each start of the DOS
// (*known is 0 until then).
size_t share_once(std::atomic<size_t> *known, size_t parts, size_t most)
{
    size_t share = known->load(std::memory_order_relaxed);
    if (share == 0) {
        share = descriptor_share(parts, most);
        known->store(share, std::memory_order_relaxed);
    }
    return share;
}

size_t most_live_items()
{
    return share_once(&state().most_items, 8, MOST_LIVE_ITEMS);
}

size_t most_groups()
{
    return share_once(&state().most_groups, 16, MOST_GROUPS);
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

bool is_subdirectory(const directory_entry &entry)
{
    return entry.directory && !entry.ambiguous && entry.host != "." &&
           entry.host != "..";
}

// A group for the subdirectories among entries, sorted by host name; null
// where there are none or too many wait already.
std::shared_ptr<ahead_group>
make_group(int directory_fd, const std::shared_ptr<host_fd> &directory,
           const std::vector<directory_entry> &entries, dev_t device,
           bool attributes, bool through_proc, std::vector<uint32_t> walk_order)
{
    ahead_state &ahead = state();
    size_t count = static_cast<size_t>(
        std::count_if(entries.begin(), entries.end(), is_subdirectory));
    if (count == 0 || ahead.stopped.load(std::memory_order_acquire) ||
        !reserve(ahead.waiting_items, count, MOST_WAITING_ITEMS)) {
        return nullptr;
    }
    auto group = std::make_shared<ahead_group>();
    group->directory_fd = directory_fd;
    group->directory = directory;
    group->device = device;
    group->attributes = attributes;
    group->through_proc = through_proc;
    group->start = ahead.start.load(std::memory_order_acquire);
    group->walk_order = std::move(walk_order);
    group->items.reserve(count);
    for (const directory_entry &entry : entries) {
        if (is_subdirectory(entry)) {
            auto item = std::make_unique<ahead_item>();
            item->host = entry.host;
            group->items.push_back(std::move(item));
        }
    }
    std::sort(
        group->items.begin(), group->items.end(),
        [](const std::unique_ptr<ahead_item> &a,
           const std::unique_ptr<ahead_item> &b) { return a->host < b->host; });
    return group;
}

// Whether the subdirectories of a come before those of b in a walk level
// by level.
bool walks_before(const ahead_group &a, const ahead_group &b)
{
    if (a.walk_order.size() != b.walk_order.size()) {
        return a.walk_order.size() < b.walk_order.size();
    }
    return a.walk_order < b.walk_order;
}

bool post(const std::shared_ptr<ahead_group> &group)
{
    ahead_state &ahead = state();
    {
        std::lock_guard<std::mutex> lock(ahead.queue_lock);
        // Each group in the queue holds its directory open.
        if (ahead.holding.load() || ahead.queue.size() >= most_groups()) {
            return false;
        }
        // In the program's order, not the order the threads finished
        // their directories in: it steps into the first of them next.
        auto at =
            std::upper_bound(ahead.queue.begin(), ahead.queue.end(), group,
                             [](const std::shared_ptr<ahead_group> &a,
                                const std::shared_ptr<ahead_group> &b) {
                                 return walks_before(*a, *b);
                             });
        ahead.queue.insert(at, group);
    }
    pool_work_posted(group->items.size() > 1);
    return true;
}

// On the program's thread: lets go of the groups the threads are done
// with (the program's thread alone ever frees one).
void prune()
{
    ahead_state &ahead = state();
    std::deque<std::shared_ptr<ahead_group>> done;
    {
        std::lock_guard<std::mutex> lock(ahead.queue_lock);
        auto &queue = ahead.queue;
        auto finished = [](const std::shared_ptr<ahead_group> &group) {
            return (group->next >= group->items.size() ||
                    group->cancelled.load(std::memory_order_acquire)) &&
                   group->users.load(std::memory_order_acquire) == 0;
        };
        for (auto at = queue.begin(); at != queue.end();) {
            if (finished(*at)) {
                done.push_back(std::move(*at));
                at = queue.erase(at);
            } else {
                ++at;
            }
        }
    }
    // No thread opens anything in them any more: the directory's descriptor
    // goes (where nothing else holds it) even while a table keeps the group.
    for (const std::shared_ptr<ahead_group> &group : done) {
        group->directory.reset();
    }
    // done's groups are freed here, outside the lock.
}

// Lists item, a subdirectory of group's directory, on a pool thread: held
// open as a directory (never through a link, never outside the drive),
// watched, looked at, listed, its entries' state fetched, and its own
// subdirectories handed on in turn. Only the kernel's own calls serve.
// True where it holds something (a descriptor, a watch or entries).
bool list_item(const ahead_group &group, size_t index)
{
    ahead_item &item = *group.items[index];
    ahead_state &ahead = state();
    const host_call_table &kernel = kernel_calls();
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long opened = kernel.openat2(group.directory_fd, item.host.c_str(), &how);
    if (opened < 0) {
        return false;
    }
    int fd = static_cast<int>(opened);
    struct stat first = {};
    if (kernel.fstat(fd, &first) != 0 || first.st_dev != group.device) {
        kernel.close(fd); // another file system: its own watch decides
        return false;
    }
    item.generation = ahead.generation.load(std::memory_order_acquire);
    int watch = watch_directory_ahead(fd);
    if (watch < 0) {
        kernel.close(fd);
        return false;
    }
    auto result = std::make_unique<listed_ahead>();
    result->descriptor = std::make_shared<host_fd>(fd);
    result->watch = watch;
    item.result = std::move(result);
    listed_ahead &listed = *item.result;
    // Everything below is looked at after the watch was set: a change made
    // after the look is reported.
    if (kernel.fstat(fd, &listed.status) != 0) {
        return true;
    }
    if (group.attributes) {
        timespec before = coarse_now();
        char text[64];
        ssize_t length =
            kernel.fgetxattr(fd, DOS_ATTRIBUTE_XATTR, text, sizeof text);
        int value =
            length > 0
                ? parse_dos_attribute_text(text, static_cast<size_t>(length))
            : length == 0 || errno == ENODATA ? -1
                                              : -2;
        if (value != -2 &&
            later(before, trusted_after(listed.status.st_ctim))) {
            listed.attribute = value;
        }
    }
    if (!list_entries(fd, false, &listed.entries, &kernel)) {
        return true;
    }
    ahead.live_entries.fetch_add(listed.entries.size(),
                                 std::memory_order_acq_rel);
    listed.states.resize(listed.entries.size());
    for (size_t i = 0; i < listed.entries.size(); ++i) {
        const directory_entry &entry = listed.entries[i];
        if (entry.host != "." && entry.host != "..") {
            fetch_entry_state(kernel, fd, entry.host, group.attributes,
                              group.through_proc, &listed.states[i]);
        }
    }
    item.listed = true;
    if (!group.cancelled.load(std::memory_order_acquire)) {
        std::vector<uint32_t> order = group.walk_order;
        order.push_back(static_cast<uint32_t>(index));
        listed.below =
            make_group(fd, listed.descriptor, listed.entries, group.device,
                       group.attributes, group.through_proc, std::move(order));
        if (listed.below && !post(listed.below)) {
            listed.below.reset();
        }
    }
    return true;
}

// The index of the item of host in group; the count of its items where
// it has none.
size_t item_index(const ahead_group &group, const std::string &host)
{
    auto at = std::lower_bound(
        group.items.begin(), group.items.end(), host,
        [](const std::unique_ptr<ahead_item> &item, const std::string &name) {
            return item->host < name;
        });
    return at != group.items.end() && (*at)->host == host
               ? static_cast<size_t>(at - group.items.begin())
               : group.items.size();
}

// Lets go of the room a listed item takes.
void item_gone(ahead_item &item)
{
    ahead_state &ahead = state();
    if (!item.live) {
        return;
    }
    item.live = false;
    if (item.result) {
        give_back(ahead.live_entries, item.result->entries.size());
    }
    give_back(ahead.live_items, 1);
    // Room again for the threads, which stopped for want of it.
    if (ahead.out_of_room.load(std::memory_order_acquire) &&
        ahead.live_items.load(std::memory_order_acquire) <
            most_live_items() / 2 &&
        ahead.out_of_room.exchange(false)) {
        pool_work_posted(true);
    }
}

// The program's thread lists the item at index itself: the threads begin
// no item before LEAP_AHEAD more (those the program takes back in turn).
void leap_past(ahead_group &group, size_t index)
{
    std::lock_guard<std::mutex> lock(state().queue_lock);
    size_t next = std::min(index + 1 + LEAP_AHEAD, group.items.size());
    if (group.next < next) {
        group.next = next;
    }
}

// The item of host, listed and unchanged since, while the table that named
// it stands at epoch; null otherwise (with take_back, one that no thread
// has begun is then taken back).
// How long the program's thread waits at most for a subdirectory that a
// thread is listing.
constexpr std::chrono::milliseconds MOST_LISTING_WAIT{5};

ahead_item *current_item(const subdirectories_ahead &holder,
                         const std::string &host, uint32_t epoch,
                         bool take_back)
{
    ahead_group *group = holder.get();
    if (group == nullptr || !group->named || group->named_epoch != epoch) {
        return nullptr;
    }
    size_t index = item_index(*group, host);
    if (index == group->items.size() || group->items[index]->taken) {
        return nullptr;
    }
    ahead_item *item = group->items[index].get();
    ahead_state &ahead = state();
    uint8_t now = item->state.load(std::memory_order_acquire);
    if (take_back && now == ITEM_WAITING &&
        item->state.compare_exchange_strong(now, ITEM_TAKEN_BACK,
                                            std::memory_order_acq_rel)) {
        give_back(ahead.waiting_items, 1);
        leap_past(*group, index);
        return nullptr;
    }
    if (take_back && now == ITEM_LISTING) {
        // A thread is at it: its listing is waited for, as listing it
        // again would take about as long, and what the thread made of it
        // would hold room to no use; but no longer than a few
        // milliseconds (a thread kept from running): then the program's
        // thread lists the directory itself.
        leap_past(*group, index);
        auto until = std::chrono::steady_clock::now() + MOST_LISTING_WAIT;
        while (now == ITEM_LISTING &&
               std::chrono::steady_clock::now() < until) {
            pause_briefly();
            now = item->state.load(std::memory_order_acquire);
        }
    }
    if (now != ITEM_DONE || !item->listed ||
        item->generation != ahead.generation.load() ||
        ahead.changed.count(item->result->watch) != 0) {
        return nullptr;
    }
    return item;
}

} // namespace

ahead_group::~ahead_group()
{
    ahead_state &ahead = state();
    size_t waiting = 0;
    for (const std::unique_ptr<ahead_item> &item : items) {
        uint8_t now = item->state.load(std::memory_order_acquire);
        if (now == ITEM_WAITING) {
            ++waiting;
            continue;
        }
        if (now != ITEM_DONE || item->taken) {
            continue;
        }
        // The watch goes with the item, unless another start of the DOS
        // has closed the descriptor it was set on.
        if (item->result && item->result->watch >= 0 &&
            start == ahead.start.load(std::memory_order_acquire)) {
            release_unused_watch(item->result->watch);
        }
        item_gone(*item);
    }
    give_back(ahead.waiting_items, waiting);
}

subdirectories_ahead::subdirectories_ahead(std::shared_ptr<ahead_group> group)
    : group_(std::move(group))
{
}

subdirectories_ahead &
subdirectories_ahead::operator=(subdirectories_ahead &&other) noexcept
{
    if (this != &other) {
        if (group_) {
            group_->cancelled.store(true, std::memory_order_release);
        }
        group_ = std::move(other.group_);
    }
    return *this;
}

subdirectories_ahead::~subdirectories_ahead()
{
    if (group_) {
        // What no thread has begun is not listed now.
        group_->cancelled.store(true, std::memory_order_release);
    }
}

bool listing_ahead_possible()
{
    if (!pool_has_threads()) {
        return false;
    }
    // Every call of the listing is the kernel's own, never a fault hook's.
    return !host_calls_replaced();
}

subdirectories_ahead
list_ahead(int directory_fd, const std::shared_ptr<host_fd> &directory,
           const std::vector<directory_entry> &entries, dev_t device,
           bool attributes, bool through_proc,
           const subdirectories_ahead &above, const std::string &name)
{
    prune();
    if (directory_fd < 0 || !listing_ahead_possible() || speed_layer_scarce()) {
        return {};
    }
    ahead_state &ahead = state();
    if (registry_size() > MOST_DIRECTORIES_AHEAD &&
        !ahead.stopped.exchange(true)) {
#ifdef __GLIBC__
        // What the threads' arenas kept of their listings goes back.
        malloc_trim(0);
#endif
    }
    std::vector<uint32_t> order;
    if (const ahead_group *upper = above.get()) {
        size_t at = item_index(*upper, name);
        if (at < upper->items.size()) {
            order = upper->walk_order;
            order.push_back(static_cast<uint32_t>(at));
        }
    }
    std::shared_ptr<ahead_group> group =
        make_group(directory_fd, directory, entries, device, attributes,
                   through_proc, std::move(order));
    if (!group || !post(group)) {
        return {};
    }
    return subdirectories_ahead(std::move(group));
}

void listing_ahead_named_at(const subdirectories_ahead &group, uint32_t epoch)
{
    if (ahead_group *named = group.get()) {
        named->named = true;
        named->named_epoch = epoch;
    }
}

void listing_ahead_adopt_below(subdirectories_ahead *into,
                               std::shared_ptr<ahead_group> below)
{
    *into = subdirectories_ahead(std::move(below));
}

bool take_listed_ahead(const subdirectories_ahead &group,
                       const std::string &host, uint32_t epoch,
                       listed_ahead *taken)
{
    // The threads go through the queue from its start: what they are done
    // with leaves it now and then.
    static unsigned takes = 0;
    if (++takes % 64 == 0) {
        prune();
    }
    ahead_item *item = current_item(group, host, epoch, true);
    if (item == nullptr) {
        return false;
    }
    item_gone(*item);
    item->taken = true;
    *taken = std::move(*item->result);
    item->result.reset();
    return true;
}

bool listed_ahead_state(const subdirectories_ahead &group,
                        const std::string &host, uint32_t epoch,
                        struct stat *status, int *attribute)
{
    const ahead_item *item = current_item(group, host, epoch, false);
    if (item == nullptr) {
        return false;
    }
    *status = item->result->status;
    *attribute = item->result->attribute;
    return true;
}

void listing_ahead_watch_changed(int watch)
{
    ahead_state &ahead = state();
    // Only a subdirectory being listed or listed and not taken yet can
    // hold a watch that matters here.
    if (ahead.live_items.load(std::memory_order_acquire) == 0 &&
        ahead.working.load() == 0) {
        ahead.changed.clear();
        return;
    }
    if (ahead.changed.size() >= MOST_CHANGED_WATCHES) {
        listing_ahead_overflow();
    }
    ahead.changed.insert(watch);
}

void listing_ahead_overflow()
{
    ahead_state &ahead = state();
    ahead.generation.fetch_add(1, std::memory_order_acq_rel);
    ahead.changed.clear();
}

void listing_ahead_reset()
{
    ahead_state &ahead = state();
    listing_ahead_hold();
    std::deque<std::shared_ptr<ahead_group>> left;
    {
        std::lock_guard<std::mutex> lock(ahead.queue_lock);
        left.swap(ahead.queue);
    }
    for (const std::shared_ptr<ahead_group> &group : left) {
        group->cancelled.store(true, std::memory_order_release);
    }
    // The groups that tables still hold let go of their watches no more:
    // the descriptor they were set on is closed with this start.
    ahead.start.fetch_add(1, std::memory_order_acq_rel);
    ahead.stopped.store(false);
    // The descriptors the process may open, anew.
    ahead.most_items.store(0);
    ahead.most_groups.store(0);
    ahead.changed.clear();
    ahead.generation.fetch_add(1, std::memory_order_acq_rel);
    listing_ahead_release();
}

bool listing_ahead_work()
{
    ahead_state &ahead = state();
    ahead.working.fetch_add(1);
    if (ahead.holding.load()) {
        ahead.working.fetch_sub(1);
        return false;
    }
    ahead_group *group = nullptr;
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(ahead.queue_lock);
        for (const std::shared_ptr<ahead_group> &candidate : ahead.queue) {
            if (!candidate->cancelled.load(std::memory_order_acquire) &&
                candidate->next < candidate->items.size()) {
                group = candidate.get();
                break;
            }
        }
        if (ahead.stopped.load(std::memory_order_acquire)) {
            group = nullptr;
        }
        if (group != nullptr &&
            (ahead.live_items.load() >= most_live_items() ||
             ahead.live_entries.load() >= MOST_LIVE_ENTRIES)) {
            // No room until the program takes what was listed.
            ahead.out_of_room.store(true, std::memory_order_release);
            group = nullptr;
        }
        if (group != nullptr) {
            index = group->next++;
            group->users.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    if (group == nullptr) {
        ahead.working.fetch_sub(1);
        return false;
    }
    ahead_item &item = *group->items[index];
    uint8_t waiting = ITEM_WAITING;
    if (item.state.compare_exchange_strong(waiting, ITEM_LISTING,
                                           std::memory_order_acq_rel)) {
        give_back(ahead.waiting_items, 1);
        ahead.live_items.fetch_add(1, std::memory_order_acq_rel);
        item.live = true;
        // Memory that cannot be had ends this listing ahead, never the
        // process: the program's thread lists the directory itself.
        try {
            if (!list_item(*group, index)) {
                item_gone(item); // it holds nothing
            }
        } catch (...) {
            item_gone(item);
            item.listed = false; // half made: nothing of it serves
            item.result.reset();
        }
        item.state.store(ITEM_DONE, std::memory_order_release);
    }
    group->users.fetch_sub(1, std::memory_order_acq_rel);
    ahead.working.fetch_sub(1);
    return true;
}

void listing_ahead_hold()
{
    ahead_state &ahead = state();
    ahead.holding.store(true);
    while (ahead.working.load() != 0) {
        pause_briefly();
    }
}

void listing_ahead_release()
{
    state().holding.store(false);
}
