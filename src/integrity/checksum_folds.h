// The ways the checksum folds bulk data. All give the value of the byte-wise
// loop; checksum_update uses the fastest that this CPU runs, chosen once.
// Tests and benchmarks reach each one here.
#pragma once

#include <cstddef>
#include <cstdint>

// The checksum's polynomial in its bit-reversed form.
constexpr uint32_t CHECKSUM_POLYNOMIAL = 0xEDB88320u;

// Entry n of checksum_table, by the rule: eight shifts of n, each followed
// by an XOR with the polynomial where the bit shifted out was 1.
constexpr uint32_t checksum_table_entry(uint32_t n)
{
    uint32_t c = n;
    for (int round = 0; round < 8; ++round) {
        if ((c & 1u) != 0) {
            c = (c >> 1) ^ CHECKSUM_POLYNOMIAL;
        } else {
            c = c >> 1;
        }
    }
    return c;
}

typedef uint32_t checksum_fold_function(const unsigned char *buffer,
                                        size_t count, uint32_t running);

// The folds, slowest first. Each takes any count, from 0 up.
enum checksum_fold_kind {
    CHECKSUM_FOLD_BYTEWISE, // the definition: one table look-up per byte
    CHECKSUM_FOLD_WORD,     // four bytes per step through four tables
    CHECKSUM_FOLD_PORTABLE, // sixteen bytes per step through sixteen tables
    CHECKSUM_FOLD_NARROW,   // carry-less multiplication, 128-bit registers
    CHECKSUM_FOLD_WIDE,     // carry-less multiplication, 256-bit registers
    CHECKSUM_FOLD_WIDEST,   // carry-less multiplication, 512-bit registers
    CHECKSUM_FOLD_COUNT
};

uint32_t checksum_fold_bytewise(const unsigned char *buffer, size_t count,
                                uint32_t running);
uint32_t checksum_fold_word(const unsigned char *buffer, size_t count,
                            uint32_t running);
uint32_t checksum_fold_portable(const unsigned char *buffer, size_t count,
                                uint32_t running);
// These three may only run where checksum_fold_available says so.
uint32_t checksum_fold_narrow(const unsigned char *buffer, size_t count,
                              uint32_t running);
uint32_t checksum_fold_wide(const unsigned char *buffer, size_t count,
                            uint32_t running);
uint32_t checksum_fold_widest(const unsigned char *buffer, size_t count,
                              uint32_t running);

// 1 when this CPU runs the fold, else 0 (also for kinds out of range).
int checksum_fold_available(int kind);
// The fold's function, or nullptr where the CPU cannot run it.
checksum_fold_function *checksum_fold_get(int kind);
// A short name for reports: "bytewise", "word", "portable", "narrow",
// "wide", "widest".
const char *checksum_fold_name(int kind);
// The kind that checksum_update uses on this CPU.
int checksum_fold_chosen(void);
