#include "dos/speed/dos_read_ahead.h"

#include "dos/speed/dos_metadata_pool.h"

#include <array>
#include <cstring>
#include <deque>

namespace
{

constexpr size_t MOST_KINDS = 8;
constexpr size_t EXTENSION = 8; // where the extension begins in a name

constexpr size_t KEPT_BATCHES = 8;

struct kept_batch {
    uint32_t id;
    uint32_t epoch;
    std::shared_ptr<entry_batch> batch;
};

std::deque<kept_batch> &kept()
{
    static auto *batches = new std::deque<kept_batch>;
    return *batches;
}

struct learned_kinds {
    std::array<std::array<char, 3>, MOST_KINDS> extensions{};
    size_t count = 0;
};

learned_kinds &kinds()
{
    static learned_kinds state;
    return state;
}

bool same_extension(const std::array<char, 3> &kind, const fcb_name &name)
{
    return std::memcmp(kind.data(), name.data() + EXTENSION, kind.size()) == 0;
}

} // namespace

void read_ahead_learn(const fcb_name &name)
{
    learned_kinds &state = kinds();
    if (read_ahead_wanted(name) || state.count == MOST_KINDS) {
        return;
    }
    std::memcpy(state.extensions[state.count].data(), name.data() + EXTENSION,
                3);
    ++state.count;
}

bool read_ahead_wanted(const fcb_name &name)
{
    const learned_kinds &state = kinds();
    for (size_t i = 0; i < state.count; ++i) {
        if (same_extension(state.extensions[i], name)) {
            return true;
        }
    }
    return false;
}

bool read_ahead_learned()
{
    return kinds().count != 0;
}

void read_ahead_keep(uint32_t id, uint32_t epoch,
                     std::shared_ptr<entry_batch> batch)
{
    std::deque<kept_batch> &batches = kept();
    if (batches.size() == KEPT_BATCHES) {
        batches.pop_front();
    }
    batches.push_back({id, epoch, std::move(batch)});
}

int read_ahead_take(uint32_t id, uint32_t epoch, const std::string &host,
                    struct stat *status)
{
    for (const kept_batch &batch : kept()) {
        if (batch.id != id || batch.epoch != epoch) {
            continue; // what it kept may stand for nothing now
        }
        int fd = take_opened(*batch.batch, host, status);
        if (fd >= 0) {
            return fd;
        }
    }
    return -1;
}

void read_ahead_forget_opened()
{
    kept().clear();
}

void read_ahead_reset()
{
    kinds() = learned_kinds();
    kept().clear();
}
