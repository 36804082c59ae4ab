/*
 * Keeps a small table of distinct three-byte extensions, filled in the order they are learned and
 * searched from the start; nothing is evicted, so a full table stays as it is until the reset
 * empties it.
 */
#include "dos/speed/dos_read_ahead.h"

#include <array>
#include <cstring>

namespace
{

constexpr size_t MOST_KINDS = 8;
constexpr size_t EXTENSION = 8; // where the extension begins in a name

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
    // Asking first keeps a kind from taking a second slot; the count check keeps the copy below
    // inside the array.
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
    // Slots from count on hold zero bytes, not kinds, and are not compared.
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

void read_ahead_reset()
{
    kinds() = learned_kinds();
}
