#include "dos/speed/dos_listing_cache.h"

#include "dos/host/dos_times.h"
#include "dos/sources/dos_listing.h"
#include "dos/speed/dos_watched_tables.h"

namespace
{

constexpr size_t KEPT_TABLES = 16;
constexpr size_t KEPT_ENTRIES = 65536;
// Never more tables than this (each may hold a watch, which the kernel
// keeps in memory).
constexpr size_t MOST_TABLES = 4096;

struct listing_cache {
    std::list<uint32_t> tables; // ids of listed directories, oldest first
    size_t kept_entries = 0;
};

listing_cache &state()
{
    static listing_cache *instance = new listing_cache;
    return *instance;
}

} // namespace

void drop_table(directory_record *record)
{
    listing_cache &cache = state();
    if (record->table) {
        cache.kept_entries -= record->table->entries.size();
        cache.tables.erase(record->table->place);
        record->table.reset();
    }
}

void list_into_table(int fd, bool root, const struct stat &status, uint32_t id)
{
    listing_cache &cache = state();
    directory_record *record = registry_record(id);
    timespec listed_at = coarse_now();
    drop_table(record);
    auto table = std::make_unique<kept_table>();
    if (!list_entries(fd, root, &table->entries)) {
        return;
    }
    table->place = cache.tables.insert(cache.tables.end(), id);
    cache.kept_entries += table->entries.size();
    table->change_time = status.st_ctim;
    table->modify_time = status.st_mtim;
    // A change within the clock tick of the listing could leave the times
    // as they were: such a table is used once and then listed anew.
    table->trusted = later(listed_at, trusted_after(status.st_ctim)) &&
                     later(listed_at, trusted_after(status.st_mtim));
    record->table = std::move(table);
}

void adopt_into_table(uint32_t id, std::vector<directory_entry> entries,
                      const struct stat &status)
{
    listing_cache &cache = state();
    directory_record *record = registry_record(id);
    drop_table(record);
    auto table = std::make_unique<kept_table>();
    table->entries = std::move(entries);
    table->place = cache.tables.insert(cache.tables.end(), id);
    cache.kept_entries += table->entries.size();
    table->change_time = status.st_ctim;
    table->modify_time = status.st_mtim;
    table->trusted = false; // it serves while its watch reports nothing
    record->table = std::move(table);
}

void touch_table(directory_record *record)
{
    listing_cache &cache = state();
    if (record->table) {
        cache.tables.splice(cache.tables.end(), cache.tables,
                            record->table->place);
    }
}

void forget_old_tables()
{
    listing_cache &cache = state();
    while ((cache.tables.size() > KEPT_TABLES &&
            cache.kept_entries > KEPT_ENTRIES) ||
           cache.tables.size() > MOST_TABLES) {
        uint32_t oldest = cache.tables.front();
        drop_table(registry_record(oldest));
        forget_watch(oldest);
    }
}

void listing_cache_reset()
{
    listing_cache &cache = state();
    cache.tables.clear();
    cache.kept_entries = 0;
}
