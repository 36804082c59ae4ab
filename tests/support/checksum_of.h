// The file checksum of a whole byte string, folded in chunks the way the
// read loop folds a file, for tests that compare with a stored value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "integrity/checksum.h"

inline uint32_t checksum_of(const std::string &bytes)
{
    uint32_t running = CHECKSUM_START;
    for (size_t at = 0; at < bytes.size(); at += 60000) {
        size_t count = std::min<size_t>(60000, bytes.size() - at);
        running = checksum_update(
            reinterpret_cast<const unsigned char *>(bytes.data() + at),
            static_cast<uint16_t>(count), running);
    }
    return running;
}
