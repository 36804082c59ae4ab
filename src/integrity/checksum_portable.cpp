// Slicing by sixteen: table k holds the effect of a byte followed by k zero
// bytes, so sixteen independent look-ups fold sixteen bytes at once. Runs on
// any CPU; the carry-less folds also use it for their last bytes.
#include "integrity/checksum_folds.h"

namespace
{

constexpr int SLICES = 16;

struct slicing_tables {
    uint32_t entries[SLICES][256];
};

constexpr slicing_tables make_slicing_tables()
{
    slicing_tables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        tables.entries[0][n] = checksum_table_entry(n);
    }
    for (int slice = 1; slice < SLICES; ++slice) {
        for (int n = 0; n < 256; ++n) {
            uint32_t previous = tables.entries[slice - 1][n];
            tables.entries[slice][n] =
                (previous >> 8) ^ tables.entries[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr slicing_tables slices = make_slicing_tables();

static_assert(slices.entries[0][1] == 0x77073096u);
static_assert(slices.entries[0][255] == 0x2D02EF8Du);

// Little-endian whatever the host's byte order.
inline uint32_t load_32(const unsigned char *bytes)
{
    return static_cast<uint32_t>(bytes[0]) |
           (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) |
           (static_cast<uint32_t>(bytes[3]) << 24);
}

// Folds the four bytes of word; its first byte is followed by `after` more
// bytes of the block of sixteen.
inline uint32_t fold_word(uint32_t word, int after)
{
    return slices.entries[after][word & 0xFFu] ^
           slices.entries[after - 1][(word >> 8) & 0xFFu] ^
           slices.entries[after - 2][(word >> 16) & 0xFFu] ^
           slices.entries[after - 3][word >> 24];
}

} // namespace

uint32_t checksum_fold_portable(const unsigned char *buffer, size_t count,
                                uint32_t running)
{
    while (count >= SLICES) {
        running = fold_word(load_32(buffer) ^ running, 15) ^
                  fold_word(load_32(buffer + 4), 11) ^
                  fold_word(load_32(buffer + 8), 7) ^
                  fold_word(load_32(buffer + 12), 3);
        buffer += SLICES;
        count -= SLICES;
    }
    return checksum_fold_bytewise(buffer, count, running);
}
