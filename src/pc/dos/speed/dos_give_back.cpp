#include "dos/speed/dos_give_back.h"

#include "dos/dos_testing.h"
#include "dos/speed/dos_descriptor_cache.h"
#include "dos/speed/dos_listing_ahead.h"
#include "dos/speed/dos_metadata_pool.h"
#include "dos/speed/dos_read_ahead.h"
#include "dos/speed/dos_registry.h"
#include "dos/speed/dos_watched_tables.h"

#include <atomic>

namespace
{

std::atomic<bool> scarce{false};

} // namespace

void speed_layer_give_back()
{
    scarce.store(true, std::memory_order_release);
    // First the threads: afterwards none of them uses a descriptor of a
    // batch or a group, so letting go of those closes them.
    settle_fetching();
    listing_ahead_reset();
    for (size_t id = 1; id <= registry_size(); ++id) {
        directory_record *record = registry_record(static_cast<uint32_t>(id));
        if (record != nullptr && record->table) {
            record->table->ahead.reset();
            record->table->subdirectories = subdirectories_ahead();
        }
    }
    read_ahead_forget_opened();
    descriptor_cache_reset();
    watched_tables_give_up();
}

void dos_give_back_descriptors()
{
    speed_layer_give_back();
}

bool speed_layer_scarce()
{
    return scarce.load(std::memory_order_acquire);
}

void speed_layer_scarce_reset()
{
    scarce.store(false, std::memory_order_release);
}
