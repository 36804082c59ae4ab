// The file checksum: a table-driven 32-bit CRC over every byte of a file,
// started at CHECKSUM_START and never inverted at the end (so it is the
// complement of the standard CRC-32 of the same bytes).
#pragma once

#include <cstdint>

constexpr uint32_t CHECKSUM_START = 0xFFFFFFFFu;

extern const uint32_t checksum_table[256];

// Folds count bytes of buffer into running and returns the new value, the
// same as the byte-wise loop over checksum_table would give (bulk data goes
// through the fastest fold that this CPU runs). Keeps no state; a count of
// 0 returns running unchanged.
uint32_t checksum_update(const unsigned char *buffer, uint16_t count,
                         uint32_t running);
