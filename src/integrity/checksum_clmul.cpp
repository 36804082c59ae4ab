// The carry-less folds. Bytes are taken as bit-reversed polynomials, as the
// checksum takes them: in a 128-bit block loaded from memory, bit k stands
// for x^(127-k). A block that stands `distance` bits before later data is
// moved forward onto that data by multiplying its two 64-bit halves with
// x^(distance+64) and x^distance modulo the polynomial; the product is
// congruent, so the checksum of the whole does not change. Several
// independent lanes keep the multipliers busy; the lanes are merged at the
// end, and the last block and the bytes after it go through the table fold.
#include "integrity/checksum_folds.h"

#if defined(__x86_64__) || defined(__i386__)
#define CHECKSUM_CARRY_LESS 1
#include <immintrin.h>
#endif

#if CHECKSUM_CARRY_LESS
namespace
{

// x^n modulo the polynomial, bit-reversed: bit i stands for x^(31-i).
constexpr uint32_t power_of_x(unsigned n)
{
    uint32_t value = 0x80000000u;
    for (unsigned step = 0; step < n; ++step) {
        if ((value & 1u) != 0) {
            value = (value >> 1) ^ CHECKSUM_POLYNOMIAL;
        } else {
            value = value >> 1;
        }
    }
    return value;
}

// The multiplier, as a 64-bit operand, that moves a 64-bit half forward by
// distance bits. Read as a bit-reversed 128-bit value, the carry-less
// product of two bit-reversed 64-bit values stands for their product times
// x, hence the power one lower.
constexpr long long fold_multiplier(unsigned distance)
{
    return static_cast<long long>(uint64_t{power_of_x(distance - 1)} << 32);
}

// The two multipliers for a 128-bit block: its low half (the higher powers)
// moves 64 bits further than its high half.
struct multiplier_pair {
    long long low_half;
    long long high_half;
};

constexpr multiplier_pair multipliers_for(unsigned distance)
{
    return {fold_multiplier(distance + 64), fold_multiplier(distance)};
}

constexpr size_t NARROW_LANES = 8;
constexpr size_t NARROW_STEP = NARROW_LANES * 16;
constexpr size_t WIDE_LANES = 8;
constexpr size_t WIDE_STEP = WIDE_LANES * 32;
constexpr size_t WIDEST_LANES = 8;
constexpr size_t WIDEST_STEP = WIDEST_LANES * 64;

// Computed here, at compile time: the loop of power_of_x must not run at
// every call.
constexpr multiplier_pair BY_16_BYTES = multipliers_for(16 * 8);
constexpr multiplier_pair BY_32_BYTES = multipliers_for(32 * 8);
constexpr multiplier_pair BY_NARROW_STEP = multipliers_for(NARROW_STEP * 8);
constexpr multiplier_pair BY_WIDE_STEP = multipliers_for(WIDE_STEP * 8);
constexpr multiplier_pair BY_64_BYTES = multipliers_for(64 * 8);
constexpr multiplier_pair BY_WIDEST_STEP = multipliers_for(WIDEST_STEP * 8);

#define NARROW_TARGET __attribute__((target("pclmul,sse4.1")))
#define WIDE_TARGET __attribute__((target("avx2,vpclmulqdq,pclmul")))
#define WIDEST_TARGET __attribute__((target("avx512f,avx2,vpclmulqdq,pclmul")))

NARROW_TARGET inline __m128i multipliers_128(multiplier_pair pair)
{
    return _mm_set_epi64x(pair.high_half, pair.low_half);
}

NARROW_TARGET inline __m128i load_128(const unsigned char *bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

NARROW_TARGET inline __m128i fold_128(__m128i block, __m128i multipliers,
                                      __m128i later)
{
    __m128i low = _mm_clmulepi64_si128(block, multipliers, 0x00);
    __m128i high = _mm_clmulepi64_si128(block, multipliers, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), later);
}

// Folds 16-byte blocks onto block while they last, then reduces it to the
// running value with the table fold (from a running value of 0, as the
// start value was folded into the first block) and folds the rest.
NARROW_TARGET uint32_t finish_128(__m128i block, const unsigned char *buffer,
                                  size_t count)
{
    const __m128i by_one_block = multipliers_128(BY_16_BYTES);
    while (count >= 16) {
        block = fold_128(block, by_one_block, load_128(buffer));
        buffer += 16;
        count -= 16;
    }
    unsigned char bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), block);
    uint32_t running = checksum_fold_portable(bytes, sizeof bytes, 0);
    return checksum_fold_portable(buffer, count, running);
}

NARROW_TARGET uint32_t narrow_fold(const unsigned char *buffer, size_t count,
                                   uint32_t running)
{
    if (count < NARROW_STEP) {
        return checksum_fold_portable(buffer, count, running);
    }
    // The running value enters as an XOR onto the first four bytes; the
    // lanes then continue from 0.
    __m128i lane0 = _mm_xor_si128(load_128(buffer),
                                  _mm_cvtsi32_si128(static_cast<int>(running)));
    __m128i lane1 = load_128(buffer + 16);
    __m128i lane2 = load_128(buffer + 32);
    __m128i lane3 = load_128(buffer + 48);
    __m128i lane4 = load_128(buffer + 64);
    __m128i lane5 = load_128(buffer + 80);
    __m128i lane6 = load_128(buffer + 96);
    __m128i lane7 = load_128(buffer + 112);
    buffer += NARROW_STEP;
    count -= NARROW_STEP;

    const __m128i by_step = multipliers_128(BY_NARROW_STEP);
    while (count >= NARROW_STEP) {
        lane0 = fold_128(lane0, by_step, load_128(buffer));
        lane1 = fold_128(lane1, by_step, load_128(buffer + 16));
        lane2 = fold_128(lane2, by_step, load_128(buffer + 32));
        lane3 = fold_128(lane3, by_step, load_128(buffer + 48));
        lane4 = fold_128(lane4, by_step, load_128(buffer + 64));
        lane5 = fold_128(lane5, by_step, load_128(buffer + 80));
        lane6 = fold_128(lane6, by_step, load_128(buffer + 96));
        lane7 = fold_128(lane7, by_step, load_128(buffer + 112));
        buffer += NARROW_STEP;
        count -= NARROW_STEP;
    }

    const __m128i by_one_block = multipliers_128(BY_16_BYTES);
    __m128i block = fold_128(lane0, by_one_block, lane1);
    block = fold_128(block, by_one_block, lane2);
    block = fold_128(block, by_one_block, lane3);
    block = fold_128(block, by_one_block, lane4);
    block = fold_128(block, by_one_block, lane5);
    block = fold_128(block, by_one_block, lane6);
    block = fold_128(block, by_one_block, lane7);
    return finish_128(block, buffer, count);
}

// The same for 256-bit registers: each holds two consecutive 16-byte
// blocks, both moved by the same distance.
WIDE_TARGET inline __m256i multipliers_256(multiplier_pair pair)
{
    return _mm256_set_epi64x(pair.high_half, pair.low_half, pair.high_half,
                             pair.low_half);
}

WIDE_TARGET inline __m256i load_256(const unsigned char *bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}

WIDE_TARGET inline __m256i fold_256(__m256i block, __m256i multipliers,
                                    __m256i later)
{
    __m256i low = _mm256_clmulepi64_epi128(block, multipliers, 0x00);
    __m256i high = _mm256_clmulepi64_epi128(block, multipliers, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), later);
}

// Folds 32-byte blocks onto lanes while they last, then goes on from its
// two 16-byte halves as the narrow fold does.
WIDE_TARGET uint32_t finish_256(__m256i lanes, const unsigned char *buffer,
                                size_t count)
{
    const __m256i by_one_lane = multipliers_256(BY_32_BYTES);
    while (count >= 32) {
        lanes = fold_256(lanes, by_one_lane, load_256(buffer));
        buffer += 32;
        count -= 32;
    }
    __m128i block =
        fold_128(_mm256_castsi256_si128(lanes), multipliers_128(BY_16_BYTES),
                 _mm256_extracti128_si256(lanes, 1));
    return finish_128(block, buffer, count);
}

WIDE_TARGET uint32_t wide_fold(const unsigned char *buffer, size_t count,
                               uint32_t running)
{
    if (count < WIDE_STEP) {
        return narrow_fold(buffer, count, running);
    }
    __m256i lane0 = _mm256_xor_si256(
        load_256(buffer),
        _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(running)));
    __m256i lane1 = load_256(buffer + 32);
    __m256i lane2 = load_256(buffer + 64);
    __m256i lane3 = load_256(buffer + 96);
    __m256i lane4 = load_256(buffer + 128);
    __m256i lane5 = load_256(buffer + 160);
    __m256i lane6 = load_256(buffer + 192);
    __m256i lane7 = load_256(buffer + 224);
    buffer += WIDE_STEP;
    count -= WIDE_STEP;

    const __m256i by_step = multipliers_256(BY_WIDE_STEP);
    while (count >= WIDE_STEP) {
        lane0 = fold_256(lane0, by_step, load_256(buffer));
        lane1 = fold_256(lane1, by_step, load_256(buffer + 32));
        lane2 = fold_256(lane2, by_step, load_256(buffer + 64));
        lane3 = fold_256(lane3, by_step, load_256(buffer + 96));
        lane4 = fold_256(lane4, by_step, load_256(buffer + 128));
        lane5 = fold_256(lane5, by_step, load_256(buffer + 160));
        lane6 = fold_256(lane6, by_step, load_256(buffer + 192));
        lane7 = fold_256(lane7, by_step, load_256(buffer + 224));
        buffer += WIDE_STEP;
        count -= WIDE_STEP;
    }

    const __m256i by_one_lane = multipliers_256(BY_32_BYTES);
    __m256i lanes = fold_256(lane0, by_one_lane, lane1);
    lanes = fold_256(lanes, by_one_lane, lane2);
    lanes = fold_256(lanes, by_one_lane, lane3);
    lanes = fold_256(lanes, by_one_lane, lane4);
    lanes = fold_256(lanes, by_one_lane, lane5);
    lanes = fold_256(lanes, by_one_lane, lane6);
    lanes = fold_256(lanes, by_one_lane, lane7);

    return finish_256(lanes, buffer, count);
}

// The same for 512-bit registers: each holds four consecutive 16-byte
// blocks. What is left after the lanes are merged goes on as in the wide
// fold, from one 256-bit value.
WIDEST_TARGET inline __m512i multipliers_512(multiplier_pair pair)
{
    return _mm512_set_epi64(pair.high_half, pair.low_half, pair.high_half,
                            pair.low_half, pair.high_half, pair.low_half,
                            pair.high_half, pair.low_half);
}

WIDEST_TARGET inline __m512i load_512(const unsigned char *bytes)
{
    return _mm512_loadu_si512(bytes);
}

WIDEST_TARGET inline __m512i fold_512(__m512i block, __m512i multipliers,
                                      __m512i later)
{
    __m512i low = _mm512_clmulepi64_epi128(block, multipliers, 0x00);
    __m512i high = _mm512_clmulepi64_epi128(block, multipliers, 0x11);
    return _mm512_ternarylogic_epi64(low, high, later, 0x96); // three-way XOR
}

WIDEST_TARGET uint32_t widest_fold(const unsigned char *buffer, size_t count,
                                   uint32_t running)
{
    if (count < WIDEST_STEP) {
        return wide_fold(buffer, count, running);
    }
    __m512i lane0 = _mm512_xor_si512(
        load_512(buffer),
        _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(running))));
    __m512i lane1 = load_512(buffer + 64);
    __m512i lane2 = load_512(buffer + 128);
    __m512i lane3 = load_512(buffer + 192);
    __m512i lane4 = load_512(buffer + 256);
    __m512i lane5 = load_512(buffer + 320);
    __m512i lane6 = load_512(buffer + 384);
    __m512i lane7 = load_512(buffer + 448);
    buffer += WIDEST_STEP;
    count -= WIDEST_STEP;

    const __m512i by_step = multipliers_512(BY_WIDEST_STEP);
    while (count >= WIDEST_STEP) {
        lane0 = fold_512(lane0, by_step, load_512(buffer));
        lane1 = fold_512(lane1, by_step, load_512(buffer + 64));
        lane2 = fold_512(lane2, by_step, load_512(buffer + 128));
        lane3 = fold_512(lane3, by_step, load_512(buffer + 192));
        lane4 = fold_512(lane4, by_step, load_512(buffer + 256));
        lane5 = fold_512(lane5, by_step, load_512(buffer + 320));
        lane6 = fold_512(lane6, by_step, load_512(buffer + 384));
        lane7 = fold_512(lane7, by_step, load_512(buffer + 448));
        buffer += WIDEST_STEP;
        count -= WIDEST_STEP;
    }

    const __m512i by_one_lane = multipliers_512(BY_64_BYTES);
    __m512i lanes = fold_512(lane0, by_one_lane, lane1);
    lanes = fold_512(lanes, by_one_lane, lane2);
    lanes = fold_512(lanes, by_one_lane, lane3);
    lanes = fold_512(lanes, by_one_lane, lane4);
    lanes = fold_512(lanes, by_one_lane, lane5);
    lanes = fold_512(lanes, by_one_lane, lane6);
    lanes = fold_512(lanes, by_one_lane, lane7);
    while (count >= 64) {
        lanes = fold_512(lanes, by_one_lane, load_512(buffer));
        buffer += 64;
        count -= 64;
    }

    // The first 32 bytes stand 32 bytes before the last 32. (The halves
    // are taken with a merge into zeros: the plain extractions leave g++'s
    // optimiser seeing an undefined value.)
    const __m256i zeros = _mm256_setzero_si256();
    __m256i half =
        fold_256(_mm512_mask_extracti64x4_epi64(zeros, 0xF, lanes, 0),
                 multipliers_256(BY_32_BYTES),
                 _mm512_mask_extracti64x4_epi64(zeros, 0xF, lanes, 1));
    return finish_256(half, buffer, count);
}

} // namespace

uint32_t checksum_fold_narrow(const unsigned char *buffer, size_t count,
                              uint32_t running)
{
    return narrow_fold(buffer, count, running);
}

uint32_t checksum_fold_wide(const unsigned char *buffer, size_t count,
                            uint32_t running)
{
    return wide_fold(buffer, count, running);
}

uint32_t checksum_fold_widest(const unsigned char *buffer, size_t count,
                              uint32_t running)
{
    return widest_fold(buffer, count, running);
}

#else

// Without carry-less multiplication these are never chosen; they stay
// correct all the same.
uint32_t checksum_fold_narrow(const unsigned char *buffer, size_t count,
                              uint32_t running)
{
    return checksum_fold_portable(buffer, count, running);
}

uint32_t checksum_fold_wide(const unsigned char *buffer, size_t count,
                            uint32_t running)
{
    return checksum_fold_portable(buffer, count, running);
}

uint32_t checksum_fold_widest(const unsigned char *buffer, size_t count,
                              uint32_t running)
{
    return checksum_fold_portable(buffer, count, running);
}

#endif
