// Every fold against the byte-wise definition on arbitrary bytes, from an
// arbitrary running value, and checksum_update in arbitrary pieces.
#include "integrity/checksum.h"
#include "integrity/checksum_folds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Takes a running value from the first four bytes and a piece size from the fifth, folds the rest
// with checksum_fold_bytewise, and aborts when a fold or checksum_update over successive pieces
// gives a different value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5) {
        return 0;
    }
    uint32_t start;
    std::memcpy(&start, data, sizeof start);
    // Lies between 1 and 255 * 7 + 1 = 1786, so the cutting loop advances and its length fits
    // uint16_t.
    const size_t piece = size_t{data[4]} * 7 + 1;
    const unsigned char *bytes = data + 5;
    const size_t count = size - 5;

    const uint32_t expected = checksum_fold_bytewise(bytes, count, start);
    for (int kind = 0; kind < CHECKSUM_FOLD_COUNT; ++kind) {
        checksum_fold_function *fold = checksum_fold_get(kind);
        if (fold != nullptr && fold(bytes, count, start) != expected) {
            std::abort();
        }
    }
    uint32_t running = start;
    for (size_t done = 0; done < count; done += piece) {
        size_t length = count - done < piece ? count - done : piece;
        running = checksum_update(bytes + done, static_cast<uint16_t>(length),
                                  running);
    }
    if (running != expected) {
        std::abort();
    }
    return 0;
}
