#include "dos/speed/dos_descriptor_cache.h"

#include "dos/host/host_calls.h"
#include "dos/speed/dos_give_back.h"

#include <algorithm>
#include <list>
#include <unordered_map>

namespace
{

// Enough for every directory of a tree walked twice (a search of each,
// then another) to be entered again without opening it anew, within a
// share of the descriptors the process may open.
constexpr size_t MOST_KEPT = 4096;

struct kept {
    uint32_t id;
    std::shared_ptr<host_fd> descriptor;
};

struct descriptor_cache {
    std::list<kept> order; // least recently used first
    std::unordered_map<uint32_t, std::list<kept>::iterator> by_id;
    size_t most = 0;
};

descriptor_cache &state()
{
    static descriptor_cache *instance = new descriptor_cache;
    return *instance;
}

std::list<kept>::iterator *find_kept(uint32_t id)
{
    descriptor_cache &cache = state();
    auto found = cache.by_id.find(id);
    return found != cache.by_id.end() ? &found->second : nullptr;
}

} // namespace

std::shared_ptr<host_fd> kept_descriptor(uint32_t id)
{
    std::list<kept>::iterator *entry = id != 0 ? find_kept(id) : nullptr;
    return entry != nullptr ? (*entry)->descriptor : nullptr;
}

void forget_descriptor(uint32_t id)
{
    descriptor_cache &cache = state();
    auto found = cache.by_id.find(id);
    if (found != cache.by_id.end()) {
        cache.order.erase(found->second);
        cache.by_id.erase(found);
    }
}

void descriptor_used(uint32_t id)
{
    descriptor_cache &cache = state();
    if (std::list<kept>::iterator *entry = find_kept(id)) {
        cache.order.splice(cache.order.end(), cache.order, *entry);
    }
}

void keep_descriptor(uint32_t id, const std::shared_ptr<host_fd> &descriptor)
{
    descriptor_cache &cache = state();
    if (speed_layer_scarce()) {
        return; // the process has no descriptor to spare
    }
    if (std::list<kept>::iterator *entry = find_kept(id)) {
        (*entry)->descriptor = descriptor;
        cache.order.splice(cache.order.end(), cache.order, *entry);
        return;
    }
    if (cache.most == 0) {
        cache.most = descriptor_share(4, MOST_KEPT);
    }
    if (cache.order.size() >= cache.most) {
        cache.by_id.erase(cache.order.front().id);
        cache.order.pop_front();
    }
    cache.by_id[id] = cache.order.insert(cache.order.end(), {id, descriptor});
}

void descriptor_cache_reset()
{
    descriptor_cache &cache = state();
    cache.order.clear();
    cache.by_id.clear();
    cache.most = 0;
}
