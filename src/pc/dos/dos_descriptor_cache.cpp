#include "dos/dos_descriptor_cache.h"

#include <algorithm>

namespace
{

constexpr size_t KEPT_DESCRIPTORS = 64;

struct descriptor_cache {
    std::vector<uint32_t> open_ids; // records that hold a descriptor
    uint64_t clock = 0;
};

descriptor_cache &state()
{
    static descriptor_cache *instance = new descriptor_cache;
    return *instance;
}

} // namespace

void forget_descriptor(uint32_t id)
{
    descriptor_cache &cache = state();
    directory_record *record = registry_record(id);
    if (record != nullptr && record->descriptor) {
        record->descriptor.reset();
        cache.open_ids.erase(
            std::find(cache.open_ids.begin(), cache.open_ids.end(), id));
    }
}

void descriptor_used(directory_record *record)
{
    record->descriptor_use = ++state().clock;
}

void keep_descriptor(uint32_t id, const std::shared_ptr<host_fd> &descriptor)
{
    descriptor_cache &cache = state();
    directory_record *record = registry_record(id);
    if (!record->descriptor) {
        cache.open_ids.push_back(id);
    }
    record->descriptor = descriptor;
    descriptor_used(record);
    if (cache.open_ids.size() > KEPT_DESCRIPTORS) {
        uint32_t oldest = cache.open_ids.front();
        for (uint32_t open : cache.open_ids) {
            if (registry_record(open)->descriptor_use <
                registry_record(oldest)->descriptor_use) {
                oldest = open;
            }
        }
        forget_descriptor(oldest);
    }
}

void descriptor_cache_reset()
{
    descriptor_cache &cache = state();
    cache.open_ids.clear();
    cache.clock = 0;
}
