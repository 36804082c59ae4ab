// The file checksum against its byte-wise definition and against zlib's
// CRC-32, whose complement it is, for every fold this CPU runs.
#include "integrity/checksum.h"
#include "integrity/checksum_folds.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{

// Runs one set of parameterised tests over checksum_update and the folds available on this CPU,
// all called through run. Expected values come from checksum_fold_bytewise or from zlib, and the
// two are compared with each other so that an error in the byte-wise fold cannot hide.
// placed_bytes shifts the data through the 64 offsets from a boundary, because code that reads in
// wide blocks can go wrong at particular starts or tails. Plain tests then cover the table, empty
// input and the choice of fold.
constexpr size_t MAX_ALIGNMENT = 64;

std::vector<unsigned char> random_bytes(size_t count, unsigned seed)
{
    // The seed fixes the sequence, so a failing run can be repeated with the same bytes.
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(count);
    for (auto &byte : bytes) {
        byte = static_cast<unsigned char>(generator());
    }
    return bytes;
}

// The oracle: the standard CRC-32 continues from the complement of the
// running value and ends with a complement.
uint32_t zlib_checksum(const unsigned char *bytes, size_t count,
                       uint32_t running)
{
    // crc32_z complements the value it is given and the value it returns; the two complements here
    // cancel those. With no bytes it returns ~running, and the outer complement gives running
    // back.
    return ~static_cast<uint32_t>(
        crc32_z(~running & 0xFFFFFFFFul, bytes, static_cast<z_size_t>(count)));
}

// Bytes placed at a chosen distance from a 64-byte boundary.
class placed_bytes
{
  public:
    // The room to spare covers the worst case: 63 bytes to reach a boundary plus an alignment of
    // 63 is 126, below the 128 added.
    explicit placed_bytes(size_t count) : storage_(count + 2 * MAX_ALIGNMENT)
    {
    }
    // The alignment must be below 64 and from no longer than the count given to the constructor.
    // The result points into storage_, and the next call overwrites what it holds.
    unsigned char *at(size_t alignment, const std::vector<unsigned char> &from)
    {
        auto address = reinterpret_cast<uintptr_t>(storage_.data());
        // An address 16 past a boundary needs 64 - 16 = 48 more bytes. The outer remainder turns
        // 64 into 0 for an address already on a boundary.
        size_t to_boundary =
            (MAX_ALIGNMENT - address % MAX_ALIGNMENT) % MAX_ALIGNMENT;
        unsigned char *place = storage_.data() + to_boundary + alignment;
        std::memcpy(place, from.data(), from.size());
        return place;
    }

  private:
    std::vector<unsigned char> storage_;
};

// Every fold, and checksum_update itself, as one signature.
struct fold_under_test {
    std::string name;
    checksum_fold_function *fold; // nullptr: checksum_update
    // The greatest count run may be given for this entry; checksum_update takes its count as a
    // uint16_t, hence 65535.
    size_t largest;
};

// GoogleTest finds this by its name and prints the fold's name in place of the raw bytes of the
// struct.
void PrintTo(const fold_under_test &under_test, std::ostream *out)
{
    *out << under_test.name;
}

// For checksum_update the cast would silently drop the upper bits of a count above 65535, so the
// tests keep within largest.
uint32_t run(const fold_under_test &under_test, const unsigned char *bytes,
             size_t count, uint32_t running)
{
    if (under_test.fold == nullptr) {
        return checksum_update(bytes, static_cast<uint16_t>(count), running);
    }
    return under_test.fold(bytes, count, running);
}

std::vector<fold_under_test> folds_under_test()
{
    std::vector<fold_under_test> folds{{"update", nullptr, 65535}};
    for (int kind = 0; kind < CHECKSUM_FOLD_COUNT; ++kind) {
        if (checksum_fold_available(kind)) {
            folds.push_back(
                {checksum_fold_name(kind), checksum_fold_get(kind), SIZE_MAX});
        }
    }
    return folds;
}

class every_fold : public testing::TestWithParam<fold_under_test>
{
};

TEST_P(every_fold, gives_the_worked_examples)
{
    struct example {
        const char *bytes;
        uint32_t checksum;
    };
    // The empty string leaves the start value, FFFFFFFFh. The last one is 340BC6D9h, the
    // complement of CBF43926h, the well-known CRC-32 of those nine digits.
    const example examples[] = {
        {"", 4294967295u}, {"abc", 3403398717u}, {"123456789", 873187033u}};
    for (const example &each : examples) {
        auto bytes = reinterpret_cast<const unsigned char *>(each.bytes);
        EXPECT_EQ(
            run(GetParam(), bytes, std::strlen(each.bytes), CHECKSUM_START),
            each.checksum)
            << each.bytes;
    }
}

// Every length up to 1024 at every alignment, from the start value and from
// another running value; the expected values grow byte by byte.
TEST_P(every_fold, agrees_on_every_short_length_and_alignment)
{
    constexpr size_t LONGEST = 1024;
    const auto bytes = random_bytes(LONGEST, 1);
    const uint32_t starts[] = {CHECKSUM_START, 0x12345678u};
    for (uint32_t start : starts) {
        std::vector<uint32_t> expected(LONGEST + 1);
        // expected[n] is the value after the first n bytes, so one byte-wise pass serves all 1025
        // lengths.
        expected[0] = start;
        for (size_t count = 1; count <= LONGEST; ++count) {
            expected[count] = checksum_fold_bytewise(&bytes[count - 1], 1,
                                                     expected[count - 1]);
        }
        // A few lengths are enough to tie the table to zlib, since each entry is built on the one
        // before.
        for (size_t count : {size_t{0}, size_t{9}, size_t{300}, LONGEST}) {
            ASSERT_EQ(expected[count],
                      zlib_checksum(bytes.data(), count, start));
        }
        placed_bytes placed(LONGEST);
        for (size_t alignment = 0; alignment < MAX_ALIGNMENT; ++alignment) {
            const unsigned char *place = placed.at(alignment, bytes);
            for (size_t count = 0; count <= LONGEST; ++count) {
                ASSERT_EQ(run(GetParam(), place, count, start), expected[count])
                    << "count " << count << " alignment " << alignment;
            }
        }
    }
}

TEST_P(every_fold, agrees_on_large_buffers_at_every_alignment)
{
    const size_t counts[] = {4096 + 13, 64000, 64001, 65535, 300007};
    unsigned seed = 2;
    for (size_t count : counts) {
        // Only 300007 is over 65535, so checksum_update skips that one count while the direct
        // folds take all five.
        if (count > GetParam().largest) {
            continue;
        }
        const auto bytes = random_bytes(count, seed++);
        const uint32_t expected =
            checksum_fold_bytewise(bytes.data(), count, CHECKSUM_START);
        ASSERT_EQ(expected, zlib_checksum(bytes.data(), count, CHECKSUM_START));
        placed_bytes placed(count);
        for (size_t alignment = 0; alignment < MAX_ALIGNMENT; ++alignment) {
            ASSERT_EQ(run(GetParam(), placed.at(alignment, bytes), count,
                          CHECKSUM_START),
                      expected)
                << "count " << count << " alignment " << alignment;
        }
    }
}

// However the bytes are cut, chunk after chunk gives the value of one piece.
TEST_P(every_fold, does_not_depend_on_the_cutting)
{
    constexpr size_t TOTAL = 400000;
    const auto bytes = random_bytes(TOTAL, 7);
    // One call of checksum_update could not take 400000 bytes, so the value of the whole comes
    // from zlib.
    const uint32_t whole = zlib_checksum(bytes.data(), TOTAL, CHECKSUM_START);
    std::mt19937 generator(8);
    for (int cutting = 0; cutting < 20; ++cutting) {
        // Some cuttings in small pieces, some in pieces up to the largest.
        size_t longest_piece = cutting % 2 == 0 ? 600 : 65535;
        // A piece may be empty, which must leave the running value alone; the loop still ends
        // because later draws move it on.
        std::uniform_int_distribution<size_t> piece(0, longest_piece);
        uint32_t running = CHECKSUM_START;
        size_t done = 0;
        while (done < TOTAL) {
            size_t count = std::min(piece(generator), TOTAL - done);
            running = run(GetParam(), bytes.data() + done, count, running);
            done += count;
        }
        ASSERT_EQ(running, whole) << "cutting " << cutting;
    }
}

// GoogleTest needs names that are unique and made of letters, digits and underscores, which binds
// what checksum_fold_name may return.
INSTANTIATE_TEST_SUITE_P(
    checksum, every_fold, testing::ValuesIn(folds_under_test()),
    [](const testing::TestParamInfo<fold_under_test> &info) {
        return info.param.name;
    });

TEST(checksum_table, follows_the_rule_and_matches_zlib)
{
    const z_crc_t *reference = get_crc_table();
    for (uint32_t n = 0; n < 256; ++n) {
        EXPECT_EQ(checksum_table[n], checksum_table_entry(n)) << n;
        EXPECT_EQ(checksum_table[n], reference[n]) << n;
    }
}

TEST(checksum_update, keeps_the_running_value_for_no_bytes)
{
    const unsigned char byte = 0x55;
    for (uint32_t running : {0u, 1u, 0x89ABCDEFu, CHECKSUM_START}) {
        EXPECT_EQ(checksum_update(&byte, 0, running), running);
        // With a count of 0 the pointer must not be read, so nullptr is accepted.
        EXPECT_EQ(checksum_update(nullptr, 0, running), running);
    }
}

TEST(checksum_folds, chooses_the_fastest_available_and_refuses_unknown_kinds)
{
    // The last available kind wins, so this holds only while the kinds are numbered from slowest
    // to fastest.
    int fastest = CHECKSUM_FOLD_BYTEWISE;
    for (int kind = 0; kind < CHECKSUM_FOLD_COUNT; ++kind) {
        if (checksum_fold_available(kind)) {
            fastest = kind;
        }
    }
    EXPECT_EQ(checksum_fold_chosen(), fastest);
    EXPECT_GE(checksum_fold_chosen(), CHECKSUM_FOLD_PORTABLE);
    // Just below the first kind, just past the last, and far beyond.
    for (int kind : {-1, static_cast<int>(CHECKSUM_FOLD_COUNT), 1000}) {
        EXPECT_FALSE(checksum_fold_available(kind));
        EXPECT_EQ(checksum_fold_get(kind), nullptr);
        EXPECT_STREQ(checksum_fold_name(kind), "none");
    }
}

} // namespace
