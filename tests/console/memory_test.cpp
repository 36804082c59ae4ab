// The PC's memory at its edges: the quick ways of reading a string and of
// storing a cell against the plain byte-by-byte ones, which every access
// must agree with.
#include "core/memory.h"
#include "pc/bus.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

// A string read one byte at a time, each byte through memory_span.
bool plain_read_string(uint16_t segment, uint16_t offset, char *out,
                       size_t capacity)
{
    for (size_t i = 0; i < capacity; ++i) {
        uint32_t at = static_cast<uint32_t>(offset) + i;
        if (at > 0xFFFF) {
            return false;
        }
        const unsigned char *byte =
            memory_span(segment, static_cast<uint16_t>(at), 1, false);
        if (byte == nullptr) {
            return false;
        }
        out[i] = static_cast<char>(*byte);
        if (*byte == 0) {
            return true;
        }
    }
    return false;
}

struct string_case {
    const char *name;
    uint16_t segment; // 0: the block's own segment
    uint16_t offset;
    size_t capacity;
};

TEST(memory, strings_read_as_byte_by_byte)
{
    memory_reset_descriptors();
    static char block[40] = "PATH\\TO\\FILE.EXE"; // NUL-padded
    static char unterminated[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    far_address address = memory_block_address(block, sizeof block, false);
    far_address open_end =
        memory_block_address(unterminated, sizeof unterminated, false);
    ASSERT_NE(address.segment, open_end.segment);
    // Real memory: text at the end of a segment, and at the end of memory.
    unsigned char *real = real_memory();
    std::memcpy(real + 0x2FFFC, "WXYZ", 4); // 2000:FFFC, no NUL in reach
    std::memcpy(real + REAL_MEMORY_SIZE - 3, "END", 3);

    const string_case cases[] = {
        {"in a block", 0, 0, 81},
        {"in a block, from its middle", 0, 5, 81},
        {"in a block, capacity just enough", 0, 0, 17},
        {"in a block, capacity one short", 0, 0, 16},
        {"capacity 0", 0, 0, 0},
        {"past the block's last byte", 0, 40, 81},
        {"the block's last byte", 0, 39, 81},
        {"a block without a NUL", open_end.segment, 0, 81},
        {"a block without a NUL, capacity its size", open_end.segment, 0, 8},
        {"a descriptor value not in use", 0x8007 + 8 * 200, 0, 81},
        {"the end of a segment", 0x2000, 0xFFFC, 81},
        {"the last byte of a segment", 0x2000, 0xFFFF, 81},
        {"real memory's end, no NUL in reach", 0xFFFF, 0x000D, 81},
        {"beyond real memory", 0xFFFF, 0x0010, 81},
        {"low real memory (zeros)", 0x0050, 0, 81},
    };
    for (const string_case &test : cases) {
        SCOPED_TRACE(test.name);
        uint16_t segment = test.segment == 0 ? address.segment : test.segment;
        char quick[128];
        char plain[128];
        std::memset(quick, '?', sizeof quick);
        std::memset(plain, '?', sizeof plain);
        bool quick_result =
            memory_read_string(segment, test.offset, quick, test.capacity);
        bool plain_result =
            plain_read_string(segment, test.offset, plain, test.capacity);
        EXPECT_EQ(quick_result, plain_result);
        EXPECT_EQ(std::string(quick, sizeof quick),
                  std::string(plain, sizeof plain));
    }
    memory_reset_descriptors();
}

// A cell stored as one word lands where two byte stores land, and nowhere
// a byte store would not: the end of a segment wraps to its start, past
// real memory nothing is stored, a block is reached through its value.
TEST(memory, words_store_as_two_bytes)
{
    memory_reset_descriptors();
    static unsigned char block[16];
    far_address address = memory_block_address(block, sizeof block, true);
    struct word_case {
        const char *name;
        uint16_t segment;
        uint16_t offset;
    };
    const word_case cases[] = {
        {"video memory", 0xB800, 0x0100},
        {"the end of a segment", 0x3000, 0xFFFF},
        {"real memory's last two bytes", 0xFFFF, 0x000E},
        {"straddling real memory's end", 0xFFFF, 0x000F},
        {"beyond real memory", 0xFFFF, 0x0010},
        {"a block", address.segment, 2},
        {"a block's last byte", address.segment, 15},
        {"past a block", address.segment, 16},
    };
    for (const word_case &test : cases) {
        SCOPED_TRACE(test.name);
        const uint16_t offsets[] = {test.offset,
                                    static_cast<uint16_t>(test.offset + 1)};
        for (uint16_t at : offsets) {
            memory_write8(test.segment, at, 0);
        }
        memory_write16(test.segment, test.offset, 0xA55A);
        uint8_t quick_low = memory_read8(test.segment, offsets[0]);
        uint8_t quick_high = memory_read8(test.segment, offsets[1]);
        for (uint16_t at : offsets) {
            memory_write8(test.segment, at, 0);
        }
        memory_write8(test.segment, offsets[0], 0x5A);
        memory_write8(test.segment, offsets[1], 0xA5);
        EXPECT_EQ(quick_low, memory_read8(test.segment, offsets[0]));
        EXPECT_EQ(quick_high, memory_read8(test.segment, offsets[1]));
    }
    memory_reset_descriptors();
}

} // namespace
