// The PC's memory as the program sees it: one megabyte of real memory (the
// BIOS data area, video memory) and a small descriptor table of segment
// values that stand for blocks of the program's own memory.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t REAL_MEMORY_SIZE = 0x100000;

inline uint32_t linear_address(uint16_t segment, uint16_t offset)
{
    return (static_cast<uint32_t>(segment) << 4) + offset;
}

// Direct access for the PC's own devices (the video adapter, the BIOS).
unsigned char *real_memory();

// A device that computes a byte of real memory when it is read (the BIOS
// tick count): called for reads of linear addresses first..last.
using memory_read_hook = uint8_t (*)(uint32_t linear);
void memory_install_read_hook(uint32_t first, uint32_t last,
                              memory_read_hook hook);

// The host bytes behind segment:offset for length bytes, or null when any
// of them falls outside the block (or outside real memory), or when write
// is asked of a read-only block. A length of 0 is checked as 1.
unsigned char *memory_span(uint16_t segment, uint16_t offset, uint32_t length,
                           bool write);

// Copies a NUL-terminated string from segment:offset into out (capacity
// bytes with the NUL). False when it runs outside its block or does not fit.
bool memory_read_string(uint16_t segment, uint16_t offset, char *out,
                        size_t capacity);

// Forgets every descriptor (for tests that start a machine anew).
void memory_reset_descriptors();
