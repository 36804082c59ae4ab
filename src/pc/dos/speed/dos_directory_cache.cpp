#include "dos/speed/dos_directory_cache.h"

#include "dos/drives/dos_drive_roots.h"
#include "dos/host/dos_times.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"
#include "dos/sources/dos_registry.h"
#include "dos/speed/dos_scarcity.h"
#include "dos/speed/dos_watch.h"
#include "dos/speed/dos_workers.h"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>

namespace
{

constexpr size_t KEPT_TABLES = 16;
constexpr size_t KEPT_ENTRIES = 65536;
// Never more tables than this (each may hold a watch, which the kernel
// keeps in memory).
constexpr size_t MOST_TABLES = 4096;
// Enough for every directory of a tree walked twice to be entered again
// without opening it anew, within a share of the descriptors the process
// may open.
constexpr size_t MOST_DESCRIPTORS = 4096;

struct directory_cache {
    std::deque<directory_slot> slots; // id = index + 1; never moved
    std::list<uint32_t> tables;       // ids of listed directories, by use
    size_t kept_entries = 0;
    std::list<uint32_t> descriptors; // ids with a kept descriptor, by use
    size_t most_descriptors = 0;
    std::unordered_map<int, std::vector<uint32_t>> ids_by_watch;
    std::array<int, DRIVE_COUNT> drive_watchable{}; // 0 unknown, 1, -1
    uint64_t watches_lost = 1;            // slots' watches that went, ever
    uint64_t collected_in = ~uint64_t{0}; // the DOS function last looked in
    uint64_t changes = 1;                 // see cache_changes
};

// Never destroyed: streams still write through the DOS while the process
// runs its exit handlers.
directory_cache &state()
{
    static directory_cache *instance = new directory_cache;
    return *instance;
}

void stop_watching(uint32_t id);

// The slot's watch is gone: no directory below it is known to be watched
// all the way up any more.
void lose_watch(directory_slot &slot)
{
    slot.watch = -1;
    ++state().watches_lost;
    ++state().changes;
}

// Removes a watch from the kernel, then tells the threads' snapshots: in
// that order, a thread that set the same watch (the kernel gives a
// directory one) before the removal is sure to be told, and one that sets
// it after gets a new one. The other way round, a snapshot begun between
// the telling and the removal kept a watch that reports nothing more.
void remove_watch(int watch)
{
    watch_remove(watch);
    ahead_watch_changed(watch);
}

void drop_table(uint32_t id)
{
    directory_cache &cache = state();
    directory_slot &slot = cache.slots[id - 1];
    ++cache.changes;
    if (slot.table) {
        cache.kept_entries -= slot.table->entries.size();
        cache.tables.erase(slot.table->place);
        slot.table.reset();
    }
}

void drop_descriptor(uint32_t id)
{
    directory_cache &cache = state();
    directory_slot &slot = cache.slots[id - 1];
    if (slot.descriptor) {
        cache.descriptors.erase(slot.descriptor_place);
        slot.descriptor.reset();
    }
}

void make_epoch_move(directory_slot &slot, bool listing)
{
    ++slot.epoch;
    ++state().changes;
    if (listing) {
        slot.current = false;
        if (slot.table) {
            slot.table->trusted = false;
        }
    }
}

void on_watch_event(const watch_event &event)
{
    directory_cache &cache = state();
    if (event.overflow) {
        // Events were lost (or too many came to read them all): nothing
        // kept holds.
        invalidate(0, invalid::all);
        return;
    }
    ahead_watch_changed(event.watch);
    auto found = cache.ids_by_watch.find(event.watch);
    if (found == cache.ids_by_watch.end()) {
        return;
    }
    for (uint32_t id : found->second) {
        if (event.entry_changed) {
            invalidate(id, invalid::states);
        } else if (event.subdirectory && event.name[0] != '\0') {
            // A subdirectory made, removed or moved under this name:
            // nothing kept of it or below it holds (a directory removed
            // while the DOS holds it open reports nothing itself).
            invalidate(id, invalid::listing);
            invalidate(registry_child(id, event.name), invalid::below);
        } else {
            invalidate(id, invalid::listing);
        }
        if (event.ended) {
            lose_watch(cache.slots[id - 1]);
        }
    }
    if (event.ended) {
        cache.ids_by_watch.erase(found);
    }
}

void add_to_watch(int watch, uint32_t id)
{
    ++state().changes;
    std::vector<uint32_t> &ids = state().ids_by_watch[watch];
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
    }
}

void remove_from_watch(int watch, uint32_t id)
{
    directory_cache &cache = state();
    ++cache.changes;
    auto found = cache.ids_by_watch.find(watch);
    if (found != cache.ids_by_watch.end()) {
        std::vector<uint32_t> &ids = found->second;
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        if (ids.empty()) {
            remove_watch(watch);
            cache.ids_by_watch.erase(found);
        }
    }
}

// The watches that snapshots taken ahead held and nobody took.
void release_unused_watches()
{
    for (int watch : ahead_unused_watches()) {
        release_watch(watch);
    }
}

void stop_watching(uint32_t id)
{
    directory_slot &slot = state().slots[id - 1];
    invalidate(id, invalid::listing);
    if (slot.watch >= 0) {
        int watch = slot.watch;
        lose_watch(slot);
        remove_from_watch(watch, id);
    }
}

void start_watching(uint32_t id, int watch)
{
    directory_slot &slot = state().slots[id - 1];
    if (slot.watch == watch) {
        return;
    }
    stop_watching(id);
    slot.watch = watch;
    add_to_watch(watch, id);
}

// Puts the record under another watch of the same directory: the events
// the old one queued are taken in first, so none is lost.
void change_watch(uint32_t id, int replacement)
{
    directory_slot &slot = state().slots[id - 1];
    collect_changes(id);
    if (slot.watch < 0) {
        // The directory went meanwhile; the replacement may serve others.
        if (state().ids_by_watch.count(replacement) == 0) {
            remove_watch(replacement);
        }
        return;
    }
    bool current = slot.current;
    int old = slot.watch;
    slot.watch = -1;
    remove_from_watch(old, id);
    slot.watch = replacement;
    add_to_watch(replacement, id);
    slot.current = current; // the same directory, watched all along
}

// Drops the oldest tables beyond what is kept (and their watches), never
// the one of keep.
void forget_old_tables(uint32_t keep)
{
    directory_cache &cache = state();
    while ((cache.tables.size() > KEPT_TABLES &&
            cache.kept_entries > KEPT_ENTRIES) ||
           cache.tables.size() > MOST_TABLES) {
        uint32_t oldest = cache.tables.front();
        if (oldest == keep) {
            break;
        }
        drop_table(oldest);
        stop_watching(oldest);
    }
}

directory_table *new_table(uint32_t id, std::vector<directory_entry> entries,
                           const struct stat &status)
{
    directory_cache &cache = state();
    directory_slot &slot = cache.slots[id - 1];
    drop_table(id);
    auto table = std::make_unique<directory_table>();
    table->entries = std::move(entries);
    table->memos.resize(table->entries.size());
    table->place = cache.tables.insert(cache.tables.end(), id);
    cache.kept_entries += table->entries.size();
    table->change_time = status.st_ctim;
    table->modify_time = status.st_mtim;
    slot.table = std::move(table);
    ++slot.epoch;
    ++cache.changes;
    return slot.table.get();
}

} // namespace

void release_watch(int watch)
{
    if (watch >= 0 && state().ids_by_watch.count(watch) == 0) {
        remove_watch(watch);
    }
}

directory_slot *cache_slot(uint32_t id)
{
    directory_cache &cache = state();
    if (id - 1 < cache.slots.size()) { // id 0 wraps round
        return &cache.slots[id - 1];
    }
    if (id == 0 || id > registry_size()) {
        return nullptr;
    }
    while (cache.slots.size() < id) {
        cache.slots.emplace_back();
    }
    return &cache.slots[id - 1];
}

void invalidate(uint32_t id, invalid what)
{
    directory_cache &cache = state();
    if (what == invalid::all) {
        ahead_overflow();
        for (directory_slot &slot : cache.slots) {
            make_epoch_move(slot, true);
        }
        return;
    }
    directory_slot *slot = cache_slot(id);
    if (slot == nullptr) {
        return;
    }
    if (what != invalid::below) {
        make_epoch_move(*slot, what == invalid::listing);
        return;
    }
    registry_visit_below(
        id, [](uint32_t below) { make_epoch_move(*cache_slot(below), true); });
}

void collect_changes(uint32_t id)
{
    // Once for each DOS function, and again only where news came since:
    // what was queued before the function began is taken in at its first
    // look, and the signal of anything queued later (the DOS's own changes
    // among it) shows at the next. A quiet watch is read at every use.
    directory_cache &cache = state();
    const directory_slot *own = cache_slot(id);
    bool quiet = own != nullptr && watch_is_quiet(own->watch);
    uint64_t serving = host_calls_function_serial();
    if (serving == cache.collected_in && !quiet && !watch_news_waiting()) {
        return;
    }
    cache.collected_in = serving;
    release_unused_watches();
    watch_collect(on_watch_event);
    if (quiet) {
        watch_collect_quiet(on_watch_event);
    }
}

uint64_t cache_changes()
{
    return state().changes;
}

bool table_current(uint32_t id)
{
    collect_changes(id);
    directory_slot *slot = cache_slot(id);
    if (slot == nullptr || !slot->table || !slot->current) {
        return false;
    }
    // Every directory above must be watched too, or its names could change
    // unseen (a directory above moved or removed). A record's parents
    // never change, so the walk up is needed only once a watch has gone.
    uint64_t lost = state().watches_lost;
    if (slot->above_watched == lost) {
        return true;
    }
    for (uint32_t above = registry_record(id)->parent; above != 0;
         above = registry_record(above)->parent) {
        const directory_slot *upper = cache_slot(above);
        if (upper == nullptr || upper->watch < 0) {
            return false;
        }
    }
    slot->above_watched = lost;
    return true;
}

bool table_unchanged(uint32_t id, int fd, const struct stat &status)
{
    const directory_slot *slot = cache_slot(id);
    // Elsewhere (a FUSE drive, a network file system) the times may be
    // cached: the table is listed anew for every use.
    return slot != nullptr && slot->table && slot->table->trusted &&
           slot->watch < 0 &&
           file_system_reports_every_change(fd, status.st_dev) &&
           same_time(slot->table->change_time, status.st_ctim) &&
           same_time(slot->table->modify_time, status.st_mtim);
}

directory_table *list_table(uint32_t id, int fd, bool root,
                            const struct stat &status)
{
    directory_slot &slot = *cache_slot(id);
    if (slot.watch < 0) {
        // Set before the listing, so that no change made after it can go
        // unreported; the DOS's own writes need not raise a signal each.
        int watch = watch_directory(fd, status.st_dev, slot.writers > 0);
        if (watch >= 0) {
            start_watching(id, watch);
        }
    }
    timespec listed_at = coarse_now();
    directory_snapshot snapshot;
    if (!snapshot_directory(host_calls(), fd, root, SNAPSHOT_NAMES,
                            &snapshot)) {
        int listing_error = errno;
        drop_table(id);
        stop_watching(id);
        errno = listing_error;
        return nullptr;
    }
    directory_table *table = new_table(id, std::move(snapshot.entries), status);
    // A change within the clock tick of the listing could leave the times
    // as they were: such a table is used once and then listed anew.
    table->trusted = later(listed_at, trusted_after(status.st_ctim)) &&
                     later(listed_at, trusted_after(status.st_mtim));
    slot.current = slot.watch >= 0;
    forget_old_tables(id);
    return slot.table.get();
}

directory_table *adopt_table(uint32_t id, directory_snapshot snapshot,
                             int watch)
{
    directory_slot &slot = *cache_slot(id);
    if (slot.writers > 0) {
        if (slot.watch != watch) {
            release_watch(watch);
        }
        return table_current(id) ? slot.table.get() : nullptr;
    }
    // Under the watch first, before anything takes in the watches' news:
    // from now on the watch's reports, and its removal, reach this table
    // (taken in before, a removal of a watch the same directory's other
    // snapshot held left the table under a watch that reports nothing).
    start_watching(id, watch);
    uint32_t before = slot.epoch;
    if (table_current(id)) {
        return slot.table.get();
    }
    if (slot.epoch != before) {
        return nullptr; // news of the directory came in since: list it
    }
    // A copy of its own: what a thread allocated goes back to that
    // thread's arena now, not when the table goes.
    directory_table *table =
        new_table(id,
                  std::vector<directory_entry>(snapshot.entries.begin(),
                                               snapshot.entries.end()),
                  snapshot.status);
    slot.current = true;
    for (size_t i = 0; i < table->entries.size() && i < snapshot.states.size();
         ++i) {
        const entry_state &got = snapshot.states[i];
        if (!got.found) {
            continue;
        }
        entry_memo &memo = table->memos[i];
        memo = got.state;
        memo.epoch = slot.epoch;
        memo.attribute = -2;
        if (got.attribute_error != 0) {
            attribute_read_failed(got.state.device, got.attribute_error);
        } else if (got.attribute_settled) {
            memo.attribute = got.state.attribute;
        }
    }
    if (!table->entries.empty() && table->entries.front().host == ".") {
        table->memos.front() = memo_of(snapshot.status, slot.epoch);
        table->memos.front().attribute =
            static_cast<int16_t>(snapshot.attribute);
    }
    forget_old_tables(id);
    return slot.table.get();
}

void table_used(uint32_t id)
{
    directory_cache &cache = state();
    directory_slot *slot = cache_slot(id);
    if (slot != nullptr && slot->table) {
        cache.tables.splice(cache.tables.end(), cache.tables,
                            slot->table->place);
    }
}

entry_memo *entry_memo_of(uint32_t id, const directory_entry &entry)
{
    directory_slot *slot = cache_slot(id);
    if (slot == nullptr || !slot->table ||
        entry.place >= slot->table->entries.size() ||
        slot->table->entries[entry.place].host != entry.host) {
        return nullptr;
    }
    return &slot->table->memos[entry.place];
}

void remember_state(entry_memo &memo, const struct stat &status, uint32_t epoch)
{
    int attribute = memo.inode == status.st_ino &&
                            same_time(memo.change_time(), status.st_ctim)
                        ? memo.attribute
                        : -2;
    memo = memo_of(status, epoch);
    memo.attribute = static_cast<int16_t>(attribute);
}

void remember_attribute(entry_memo &memo, const struct stat &status,
                        int attribute)
{
    if (memo.inode != status.st_ino ||
        !same_time(memo.change_time(), status.st_ctim)) {
        memo.epoch = 0; // the state kept with it is not this one
    }
    memo.inode = status.st_ino;
    memo.set_change_time(status.st_ctim);
    memo.attribute = static_cast<int16_t>(attribute);
}

void status_from_memo(const entry_memo &memo, struct stat *status)
{
    *status = {};
    status->st_dev = memo.device;
    status->st_ino = memo.inode;
    status->st_mode = memo.mode;
    status->st_size = memo.size;
    status->st_mtim = memo.modify_time();
    status->st_ctim = memo.change_time();
}

void keep_descriptor(uint32_t id, const std::shared_ptr<host_fd> &descriptor)
{
    directory_cache &cache = state();
    directory_slot *slot = cache_slot(id);
    if (slot == nullptr || speed_layer_scarce()) {
        return; // the process has no descriptor to spare
    }
    if (slot->descriptor) {
        slot->descriptor = descriptor;
        cache.descriptors.splice(cache.descriptors.end(), cache.descriptors,
                                 slot->descriptor_place);
        return;
    }
    if (cache.most_descriptors == 0) {
        cache.most_descriptors = descriptor_share(4, MOST_DESCRIPTORS);
    }
    if (cache.descriptors.size() >= cache.most_descriptors) {
        drop_descriptor(cache.descriptors.front());
    }
    slot->descriptor = descriptor;
    slot->descriptor_place =
        cache.descriptors.insert(cache.descriptors.end(), id);
}

std::shared_ptr<host_fd> kept_descriptor(uint32_t id)
{
    directory_cache &cache = state();
    directory_slot *slot = cache_slot(id);
    if (slot == nullptr || !slot->descriptor) {
        return nullptr;
    }
    cache.descriptors.splice(cache.descriptors.end(), cache.descriptors,
                             slot->descriptor_place);
    return slot->descriptor;
}

bool drive_is_watched(int drive)
{
    int &known = state().drive_watchable[static_cast<size_t>(drive)];
    if (known == 0) {
        struct stat status = {};
        int fd = drive_root_fd(drive);
        bool watch = fd >= 0 && host_calls().fstat(fd, &status) == 0 &&
                     watch_possible(fd, status.st_dev);
        known = watch ? 1 : -1;
    }
    return known > 0;
}

uint32_t writer_opened(const host_directory &directory)
{
    uint32_t id = directory.known_id;
    if (registry_record(id) == nullptr) {
        id = registry_id_at(directory.drive, directory.host);
    }
    directory_slot *slot = cache_slot(id);
    if (slot == nullptr) {
        return 0;
    }
    if (++slot->writers == 1 && slot->watch >= 0 &&
        !watch_is_quiet(slot->watch)) {
        int quiet =
            watch_directory(directory.fd(), registry_record(id)->device, true);
        if (quiet >= 0) {
            change_watch(id, quiet);
        }
    }
    return id;
}

void writer_closed(uint32_t id)
{
    directory_slot *slot = cache_slot(id);
    if (slot == nullptr || slot->writers == 0) {
        return;
    }
    if (--slot->writers > 0 || !watch_is_quiet(slot->watch)) {
        return;
    }
    // Back under a signalling watch where the directory is still open;
    // else its table is listed anew when next used.
    const directory_record *record = registry_record(id);
    int fd = record->is_root()  ? drive_root_fd(record->drive)
             : slot->descriptor ? slot->descriptor->get()
                                : -1;
    int loud = fd >= 0 ? watch_directory(fd, record->device) : -1;
    if (loud >= 0) {
        change_watch(id, loud);
    } else {
        collect_changes(id);
        stop_watching(id);
    }
}

void forget_directory(uint32_t id)
{
    if (cache_slot(id) == nullptr) {
        return;
    }
    drop_table(id);
    drop_descriptor(id);
    stop_watching(id);
}

void directory_cache_give_up()
{
    directory_cache &cache = state();
    for (directory_slot &slot : cache.slots) {
        lose_watch(slot);
        slot.descriptor.reset();
        if (slot.table) {
            slot.table->subdirectories.reset();
        }
    }
    invalidate(0, invalid::all);
    cache.collected_in = ~uint64_t{0};
    cache.descriptors.clear();
    cache.ids_by_watch.clear();
    cache.drive_watchable = {};
    watch_reset();
}

void directory_cache_reset()
{
    directory_cache &cache = state();
    cache.slots.clear();
    ++cache.watches_lost;
    ++cache.changes;
    cache.collected_in = ~uint64_t{0};
    cache.tables.clear();
    cache.kept_entries = 0;
    cache.descriptors.clear();
    cache.most_descriptors = 0;
    cache.ids_by_watch.clear();
    cache.drive_watchable = {};
    watch_reset();
}
