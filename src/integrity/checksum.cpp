#include "integrity/checksum.h"
#include "integrity/checksum_folds.h"

// The table is written out by the rule at compile time, sixteen entries a
// group.
#define CHECKSUM_ENTRIES_4(n)                                                  \
    checksum_table_entry(n), checksum_table_entry((n) + 1),                    \
        checksum_table_entry((n) + 2), checksum_table_entry((n) + 3)
#define CHECKSUM_ENTRIES_16(n)                                                 \
    CHECKSUM_ENTRIES_4(n), CHECKSUM_ENTRIES_4((n) + 4),                        \
        CHECKSUM_ENTRIES_4((n) + 8), CHECKSUM_ENTRIES_4((n) + 12)
#define CHECKSUM_ENTRIES_64(n)                                                 \
    CHECKSUM_ENTRIES_16(n), CHECKSUM_ENTRIES_16((n) + 16),                     \
        CHECKSUM_ENTRIES_16((n) + 32), CHECKSUM_ENTRIES_16((n) + 48)

constexpr uint32_t checksum_table[256] = {
    CHECKSUM_ENTRIES_64(0u), CHECKSUM_ENTRIES_64(64u),
    CHECKSUM_ENTRIES_64(128u), CHECKSUM_ENTRIES_64(192u)};

#undef CHECKSUM_ENTRIES_64
#undef CHECKSUM_ENTRIES_16
#undef CHECKSUM_ENTRIES_4

static_assert(checksum_table[0] == 0u);
static_assert(checksum_table[1] == 0x77073096u);
static_assert(checksum_table[128] == 0xEDB88320u);
static_assert(checksum_table[255] == 0x2D02EF8Du);

// The definition of the checksum; every faster fold must agree with it.
uint32_t checksum_fold_bytewise(const unsigned char *buffer, size_t count,
                                uint32_t running)
{
    for (size_t position = 0; position < count; ++position) {
        uint32_t index = (buffer[position] ^ running) & 0xFFu;
        running = checksum_table[index] ^ (running >> 8);
    }
    return running;
}

// A build for a CPU of its own (the real DOS's, a 386 or later) folds a
// word at a time and chooses nothing; every other build takes the fastest
// fold this CPU runs.
uint32_t checksum_update(const unsigned char *buffer, uint16_t count,
                         uint32_t running)
{
    if (count == 0) {
        return running;
    }
#ifdef QUELOR_WORD_CHECKSUM
    return checksum_fold_word(buffer, count, running);
#else
    static checksum_fold_function *const fold =
        checksum_fold_get(checksum_fold_chosen());
    return fold(buffer, count, running);
#endif
}
