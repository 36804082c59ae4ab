#include "dos/speed/dos_watched_tables.h"

#include "dos/drives/dos_drives.h"
#include "dos/host/host_calls.h"
#include "dos/speed/dos_descriptor_cache.h"
#include "dos/speed/dos_listing_ahead.h"
#include "dos/speed/dos_watch.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace
{

struct watched_tables {
    std::unordered_map<int, std::vector<uint32_t>> ids_by_watch;
    std::array<int, DRIVE_COUNT> drive_watchable{}; // 0 unknown, 1, -1
};

watched_tables &state()
{
    static watched_tables *instance = new watched_tables;
    return *instance;
}

void on_watch_event(const watch_event &event)
{
    watched_tables &tables = state();
    if (event.overflow) {
        listing_ahead_overflow();
    } else {
        listing_ahead_watch_changed(event.watch);
    }
    if (event.overflow) {
        // Events were lost (or too many came to read them all): nothing
        // kept holds.
        for (size_t id = 1; id <= registry_size(); ++id) {
            directory_record *record =
                registry_record(static_cast<uint32_t>(id));
            record->notified = false;
            ++record->epoch;
        }
        return;
    }
    auto found = tables.ids_by_watch.find(event.watch);
    if (found == tables.ids_by_watch.end()) {
        return;
    }
    for (uint32_t id : found->second) {
        directory_record *record = registry_record(id);
        ++record->epoch;
        if (!event.entry_changed) {
            record->notified = false;
            if (event.subdirectory && event.name[0] != '\0') {
                // A subdirectory made, removed or moved under this name:
                // nothing kept of it or below it holds (a directory removed
                // while the DOS holds it open reports nothing itself).
                registry_visit_below(registry_child(id, event.name),
                                     [](directory_record *below) {
                                         below->notified = false;
                                         ++below->epoch;
                                     });
            }
        }
        if (event.ended) {
            record->watch = -1;
        }
    }
    if (event.ended) {
        tables.ids_by_watch.erase(found);
    }
}

void add_to_watch(int watch, uint32_t id)
{
    std::vector<uint32_t> &ids = state().ids_by_watch[watch];
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
    }
}

void remove_from_watch(int watch, uint32_t id)
{
    watched_tables &tables = state();
    auto found = tables.ids_by_watch.find(watch);
    if (found != tables.ids_by_watch.end()) {
        std::vector<uint32_t> &ids = found->second;
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        if (ids.empty()) {
            listing_ahead_watch_changed(watch); // what else it served ends
            watch_remove(watch);
            tables.ids_by_watch.erase(found);
        }
    }
}

// Puts the record under a watch already set on the same directory: the
// events that the old one queued are taken in first, so none is lost.
void change_watch(uint32_t id, int replacement)
{
    watched_tables &tables = state();
    directory_record *record = registry_record(id);
    collect_changes_of(*record);
    if (record->watch < 0) {
        // The directory went meanwhile; the replacement may serve others.
        if (tables.ids_by_watch.find(replacement) ==
            tables.ids_by_watch.end()) {
            watch_remove(replacement);
        }
        return;
    }
    int old = record->watch;
    record->watch = -1;
    remove_from_watch(old, id);
    record->watch = replacement;
    add_to_watch(replacement, id);
}

} // namespace

void collect_changes()
{
    watch_collect(on_watch_event);
}

void collect_changes_of(const directory_record &record)
{
    collect_changes();
    if (watch_is_quiet(record.watch)) {
        watch_collect_quiet(on_watch_event);
    }
}

bool table_current(const directory_record &record)
{
    collect_changes_of(record);
    if (!record.listed() || !record.notified) {
        return false;
    }
    // Every directory above must be watched too, or its names could change
    // unseen (a directory above moved or removed).
    for (const directory_record *above = registry_record(record.parent);
         above != nullptr; above = registry_record(above->parent)) {
        if (above->watch < 0) {
            return false;
        }
    }
    return true;
}

void forget_watch(uint32_t id)
{
    directory_record *record = registry_record(id);
    record->notified = false;
    if (record->watch < 0) {
        return;
    }
    remove_from_watch(record->watch, id);
    record->watch = -1;
}

void watch_before_listing(uint32_t id, int fd, dev_t device)
{
    directory_record *record = registry_record(id);
    if (record->watch >= 0) {
        return;
    }
    // The DOS's own writes in the directory need not raise a signal each.
    int watch = watch_directory(fd, device, record->writers > 0);
    if (watch >= 0) {
        record->watch = watch;
        add_to_watch(watch, id);
    }
}

void adopt_watch(uint32_t id, int watch)
{
    directory_record *record = registry_record(id);
    if (record->watch == watch) {
        return;
    }
    forget_watch(id);
    record->watch = watch;
    add_to_watch(watch, id);
}

void release_unused_watch(int watch)
{
    watched_tables &tables = state();
    if (watch < 0 ||
        tables.ids_by_watch.find(watch) != tables.ids_by_watch.end()) {
        return;
    }
    listing_ahead_watch_changed(watch);
    watch_remove(watch);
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

uint32_t watched_writer_opened(const host_directory &directory)
{
    uint32_t id = directory.known_id;
    if (registry_record(id) == nullptr) {
        id = registry_id_at(directory.drive, directory.host);
        if (id == 0) {
            return 0;
        }
    }
    directory_record *record = registry_record(id);
    if (++record->writers == 1 && record->watch >= 0 &&
        !watch_is_quiet(record->watch)) {
        int quiet = watch_directory(directory.fd(), record->device, true);
        if (quiet >= 0) {
            change_watch(id, quiet);
        }
    }
    return id;
}

void watched_writer_closed(uint32_t id)
{
    directory_record *record = registry_record(id);
    if (record == nullptr || record->writers == 0) {
        return;
    }
    if (--record->writers > 0 || !watch_is_quiet(record->watch)) {
        return;
    }
    // Back under a signalling watch where the directory is still open;
    // else its table is listed anew when next used.
    int fd = record->is_root()                ? drive_root_fd(record->drive)
             : kept_descriptor(id) != nullptr ? kept_descriptor(id)->get()
                                              : -1;
    int loud = fd >= 0 ? watch_directory(fd, record->device) : -1;
    if (loud >= 0) {
        change_watch(id, loud);
    } else {
        collect_changes_of(*record);
        forget_watch(id);
    }
}

void watched_tables_give_up()
{
    for (size_t id = 1; id <= registry_size(); ++id) {
        directory_record *record = registry_record(static_cast<uint32_t>(id));
        record->notified = false;
        record->watch = -1;
        ++record->epoch;
    }
    watched_tables_reset();
}

void watched_tables_reset()
{
    watched_tables &tables = state();
    tables.ids_by_watch.clear();
    tables.drive_watchable = {};
    watch_reset();
}
