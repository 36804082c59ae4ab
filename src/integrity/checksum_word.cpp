// Slicing by four: one 32-bit load and four table look-ups fold four bytes.
// The fold of QUELOR.EXE, where it takes well under half the byte-wise
// loop's instructions and memory is short: checksum_table and three tables
// of its own, 3 KiB (the sixteen tables of the portable fold would take
// 16 KiB).
#include "integrity/checksum.h"
#include "integrity/checksum_folds.h"

namespace
{

constexpr int WORD_BYTES = 4;

// followed[k - 1][n]: the effect of byte n followed by k zero bytes;
// checksum_table is the table for k = 0.
struct word_tables {
    uint32_t followed[WORD_BYTES - 1][256];
};

constexpr word_tables make_word_tables()
{
    word_tables tables{};
    for (int k = 0; k < WORD_BYTES - 1; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t previous =
                k == 0 ? checksum_table_entry(n) : tables.followed[k - 1][n];
            tables.followed[k][n] =
                (previous >> 8) ^ checksum_table_entry(previous & 0xFFu);
        }
    }
    return tables;
}

constexpr word_tables word_slices = make_word_tables();

// Four bytes, the first in the low byte. On a little-endian CPU that is one
// load (x86 takes it at any alignment).
inline uint32_t load_word(const unsigned char *bytes)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t word;
    __builtin_memcpy(&word, bytes, sizeof word);
    return word;
#else
    return static_cast<uint32_t>(bytes[0]) |
           (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) |
           (static_cast<uint32_t>(bytes[3]) << 24);
#endif
}

// Folds the four bytes at bytes into running.
[[gnu::always_inline]] inline uint32_t fold_word(const unsigned char *bytes,
                                                 uint32_t running)
{
    uint32_t word = load_word(bytes) ^ running;
    return word_slices.followed[2][word & 0xFFu] ^
           word_slices.followed[1][(word >> 8) & 0xFFu] ^
           word_slices.followed[0][(word >> 16) & 0xFFu] ^
           checksum_table[word >> 24];
}

} // namespace

uint32_t checksum_fold_word(const unsigned char *buffer, size_t count,
                            uint32_t running)
{
    // Byte by byte up to a 4-byte boundary, where a real 386 or 486 loads
    // a word in one bus cycle (read_buffer starts on one).
    while (count > 0 && (reinterpret_cast<uintptr_t>(buffer) & 3u) != 0) {
        running = checksum_fold_bytewise(buffer, 1, running);
        ++buffer;
        --count;
    }
    // Two words a step, tested at the bottom: the loop's own compare and
    // jump come once in eight bytes.
    const unsigned char *end = buffer + (count & ~static_cast<size_t>(7));
    if (buffer != end) {
        do {
            running = fold_word(buffer, running);
            running = fold_word(buffer + WORD_BYTES, running);
            buffer += 2 * WORD_BYTES;
        } while (buffer != end);
    }
    if ((count & 4u) != 0) {
        running = fold_word(buffer, running);
        buffer += WORD_BYTES;
    }
    return checksum_fold_bytewise(buffer, count & 3u, running);
}
