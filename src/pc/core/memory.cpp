#include "core/memory.h"

#include "pc/bus.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{

// Zero at the start, as the PC's memory is; pages that nothing touches
// take no room.
unsigned char real_bytes[REAL_MEMORY_SIZE];

struct read_hook {
    uint32_t first, last;
    memory_read_hook hook;
};
std::vector<read_hook> read_hooks;

// Descriptor values: low three bits set, as a DOS extender's local table
// gives them, in a range that no real-mode segment of this PC uses.
constexpr uint16_t DESCRIPTOR_BASE = 0x8007;
constexpr size_t DESCRIPTOR_COUNT = 256;

struct descriptor {
    const unsigned char *base = nullptr;
    uint32_t size = 0;
    bool writable = false;
    uint64_t last_use = 0;
};
std::array<descriptor, DESCRIPTOR_COUNT> descriptors;
uint64_t use_clock = 0;

bool is_descriptor_value(uint16_t segment)
{
    return segment >= DESCRIPTOR_BASE &&
           segment < DESCRIPTOR_BASE + DESCRIPTOR_COUNT * 8 &&
           (segment - DESCRIPTOR_BASE) % 8 == 0;
}

// Null for a real-mode segment and for a descriptor value not in use.
const descriptor *find_descriptor(uint16_t segment)
{
    if (!is_descriptor_value(segment)) {
        return nullptr;
    }
    const descriptor &entry =
        descriptors[static_cast<size_t>(segment - DESCRIPTOR_BASE) / 8];
    return entry.base != nullptr ? &entry : nullptr;
}

uint8_t read_real(uint32_t linear)
{
    for (const read_hook &hook : read_hooks) {
        if (linear >= hook.first && linear <= hook.last) {
            return hook.hook(linear);
        }
    }
    return real_bytes[linear];
}

} // namespace

unsigned char *real_memory()
{
    return real_bytes;
}

void memory_install_read_hook(uint32_t first, uint32_t last,
                              memory_read_hook hook)
{
    // A machine started anew installs its devices again: replace, not pile up.
    for (read_hook &existing : read_hooks) {
        if (existing.first == first && existing.last == last) {
            existing.hook = hook;
            return;
        }
    }
    read_hooks.push_back({first, last, hook});
}

unsigned char *memory_span(uint16_t segment, uint16_t offset, uint32_t length,
                           bool write)
{
    uint64_t end = static_cast<uint64_t>(offset) + (length == 0 ? 1 : length);
    if (const descriptor *block = find_descriptor(segment)) {
        if (end > block->size || (write && !block->writable)) {
            return nullptr;
        }
        return const_cast<unsigned char *>(block->base) + offset;
    }
    if (is_descriptor_value(segment)) {
        return nullptr; // a descriptor value not in use
    }
    uint32_t linear = linear_address(segment, offset);
    if (linear + (end - offset) > REAL_MEMORY_SIZE) {
        return nullptr;
    }
    return real_bytes + linear;
}

// The bytes from segment:offset on that memory_span reaches one by one:
// up to the end of the block (or of real memory) and of the segment.
bool memory_read_string(uint16_t segment, uint16_t offset, char *out,
                        size_t capacity)
{
    const unsigned char *start = memory_span(segment, offset, 1, false);
    if (start == nullptr) {
        return false;
    }
    size_t reachable = 0x10000u - offset;
    if (const descriptor *block = find_descriptor(segment)) {
        reachable = std::min<size_t>(reachable, block->size - offset);
    } else {
        reachable = std::min<size_t>(
            reachable, REAL_MEMORY_SIZE - linear_address(segment, offset));
    }
    size_t length = std::min(capacity, reachable);
    const void *end = std::memchr(start, 0, length);
    if (end != nullptr) {
        length = static_cast<size_t>(static_cast<const unsigned char *>(end) -
                                     start) +
                 1;
    }
    std::memcpy(out, start, length);
    return end != nullptr;
}

void memory_reset_descriptors()
{
    descriptors.fill(descriptor{});
    use_clock = 0;
}

// The emulated PC's blocks are descriptors: the offset is always 0.
far_address memory_block_address(const void *block, uint32_t size,
                                 bool writable)
{
    const auto *base = static_cast<const unsigned char *>(block);
    // The oldest use so far is kept at hand: each step then waits for no
    // load of the step before.
    size_t oldest = 0;
    uint64_t oldest_use = descriptors[0].last_use;
    for (size_t i = 0; i < DESCRIPTOR_COUNT; ++i) {
        descriptor &entry = descriptors[i];
        if (entry.base == base && entry.size == size &&
            entry.writable == writable) {
            entry.last_use = ++use_clock;
            return {static_cast<uint16_t>(DESCRIPTOR_BASE + i * 8), 0};
        }
        if (entry.last_use < oldest_use) {
            oldest = i;
            oldest_use = entry.last_use;
        }
    }
    descriptors[oldest] = {base, size, writable, ++use_clock};
    return {static_cast<uint16_t>(DESCRIPTOR_BASE + oldest * 8), 0};
}

uint8_t memory_read8(uint16_t segment, uint16_t offset)
{
    if (!is_descriptor_value(segment)) {
        uint32_t linear = linear_address(segment, offset);
        return linear < REAL_MEMORY_SIZE ? read_real(linear) : 0xFF;
    }
    const unsigned char *byte = memory_span(segment, offset, 1, false);
    return byte != nullptr ? *byte : 0xFF;
}

uint16_t memory_read16(uint16_t segment, uint16_t offset)
{
    uint8_t low = memory_read8(segment, offset);
    uint8_t high = memory_read8(segment, static_cast<uint16_t>(offset + 1));
    return static_cast<uint16_t>(high << 8 | low);
}

void memory_write8(uint16_t segment, uint16_t offset, uint8_t value)
{
    unsigned char *byte = memory_span(segment, offset, 1, true);
    if (byte != nullptr) {
        *byte = value;
    }
}

void memory_write16(uint16_t segment, uint16_t offset, uint16_t value)
{
    // Both bytes in real memory, within the segment: the console's every
    // glyph.
    if (!is_descriptor_value(segment) && offset != 0xFFFF) {
        uint32_t linear = linear_address(segment, offset);
        if (linear + 1 < REAL_MEMORY_SIZE) {
            real_bytes[linear] = static_cast<unsigned char>(value & 0xFF);
            real_bytes[linear + 1] = static_cast<unsigned char>(value >> 8);
            return;
        }
    }
    memory_write8(segment, offset, static_cast<uint8_t>(value & 0xFF));
    memory_write8(segment, static_cast<uint16_t>(offset + 1),
                  static_cast<uint8_t>(value >> 8));
}
