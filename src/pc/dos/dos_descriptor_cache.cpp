/*
 * Keeps up to 64 host descriptors by id and, when full, drops the one used longest ago. Looking
 * one up does not count as a use: descriptor_used or keep_descriptor has to mark it. Ownership is
 * shared, so dropping an entry gives up only the cache's share.
 */
#include "dos/dos_descriptor_cache.h"

#include <algorithm>

namespace
{

constexpr size_t KEPT_DESCRIPTORS = 64;

struct kept {
    uint32_t id;
    std::shared_ptr<host_fd> descriptor;
    uint64_t use;
};

struct descriptor_cache {
    std::vector<kept> open; // at most KEPT_DESCRIPTORS
    uint64_t clock = 0;
};

descriptor_cache &state()
{
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static descriptor_cache *instance = new descriptor_cache;
    return *instance;
}

// The result points into the vector, so it holds only until an entry is added or erased.
kept *find_kept(uint32_t id)
{
    for (kept &entry : state().open) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

std::shared_ptr<host_fd> kept_descriptor(uint32_t id)
{
    kept *entry = id != 0 ? find_kept(id) : nullptr;
    return entry != nullptr ? entry->descriptor : nullptr;
}

void forget_descriptor(uint32_t id)
{
    std::vector<kept> &open = state().open;
    open.erase(
        std::remove_if(open.begin(), open.end(),
                       [&](const kept &entry) { return entry.id == id; }),
        open.end());
}

void descriptor_used(uint32_t id)
{
    if (kept *entry = find_kept(id)) {
        entry->use = ++state().clock;
    }
}

void keep_descriptor(uint32_t id, const std::shared_ptr<host_fd> &descriptor)
{
    descriptor_cache &cache = state();
    if (kept *entry = find_kept(id)) {
        entry->descriptor = descriptor;
        entry->use = ++cache.clock;
        return;
    }
    if (cache.open.size() >= KEPT_DESCRIPTORS) {
        // Each use gets a fresh clock value, so the smallest is the oldest.
        auto oldest = std::min_element(
            cache.open.begin(), cache.open.end(),
            [](const kept &a, const kept &b) { return a.use < b.use; });
        cache.open.erase(oldest);
    }
    cache.open.push_back({id, descriptor, ++cache.clock});
}

void descriptor_cache_reset()
{
    descriptor_cache &cache = state();
    cache.open.clear();
    cache.clock = 0;
}
