// The DOS C library's memory and string functions, built for the host
// under names of their own, against the host C library's: every count and
// alignment around the four-byte steps, overlapping moves, and sets with
// high bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
// Calls each DOS function and its host counterpart on equal data and expects equal results. The
// memory tests work on two copies of one pattern and compare the whole areas, so a byte written
// outside the range shows as well as a wrong one inside it. The strpbrk test compares the returned
// pointers, both into the same text.
void *doslib_memcpy(void *destination, const void *source, size_t count);
void *doslib_memmove(void *destination, const void *source, size_t count);
void *doslib_memset(void *destination, int value, size_t count);
char *doslib_strpbrk(const char *text, const char *set);
}

namespace
{

// The tests reach at most byte 50 (offset 11, count 40), which leaves the rest as a margin where
// stray writes show.
constexpr size_t AREA = 96;

// As 131 is odd, no value repeats within 256 bytes, so a byte copied from the wrong place is
// noticed. Another seed shifts each value: seeds 1 and 2 differ by 7 at every index.
std::vector<unsigned char> pattern(size_t size, unsigned seed)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>((i * 131 + seed * 7 + 1) & 0xFF);
    }
    return bytes;
}

TEST(DosString, memcpy_and_memset_touch_exactly_their_bytes)
{
    for (size_t at = 0; at < 8; ++at) {
        for (size_t count = 0; count <= 40; ++count) {
            SCOPED_TRACE(testing::Message()
                         << "at " << at << " count " << count);
            std::vector<unsigned char> source = pattern(AREA, 1);
            std::vector<unsigned char> ours = pattern(AREA, 2);
            std::vector<unsigned char> expected = ours;
            // The source stays at offset 3 while the destination moves, so the two are mostly
            // aligned differently.
            std::memcpy(&expected[at], &source[3], count);
            EXPECT_EQ(doslib_memcpy(&ours[at], &source[3], count), &ours[at]);
            EXPECT_EQ(ours, expected);

            std::memset(&expected[at], 0xA5, count);
            // Only the low byte of the value counts: 0x1A5 must fill with 0xA5, also where one
            // step stores four bytes.
            EXPECT_EQ(doslib_memset(&ours[at], 0x1A5, count), &ours[at]);
            EXPECT_EQ(ours, expected);
        }
    }
}

TEST(DosString, memmove_copies_overlapping_areas_both_ways)
{
    // With from below to, a forward copy would overwrite source bytes not yet read; with from
    // above to, a backward one would. The offsets cover both, and equal places too.
    for (size_t from = 0; from < 12; ++from) {
        for (size_t to = 0; to < 12; ++to) {
            for (size_t count : {0u, 1u, 3u, 4u, 5u, 17u, 40u}) {
                SCOPED_TRACE(testing::Message()
                             << from << " to " << to << " count " << count);
                std::vector<unsigned char> ours = pattern(AREA, 3);
                std::vector<unsigned char> expected = ours;
                std::memmove(&expected[to], &expected[from], count);
                doslib_memmove(&ours[to], &ours[from], count);
                EXPECT_EQ(ours, expected);
            }
        }
    }
}

TEST(DosString, strpbrk_finds_the_first_member_of_the_set)
{
    const struct {
        const char *text;
        const char *set;
    } cases[] = {
        {"C:\\GAMES\\MAZE.EXE", " ;\r\n"},
        {"C:\\MY GAMES\\MAZE.EXE", " ;\r\n"},
        {"C:\\A;B", " ;\r\n"},
        {"line\r\n", "\n\r"},
        {"", " "},
        {"abc", ""},
        {"abc\xFB\xFE", "\xFE"},
        {"\x80\x7F", "\x7F\x80"},
        {"xyz", "zyx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " in set " << c.set);
        // Place in the text decides, not order in the set: "line\r\n" with "\n\r" gives the \r at
        // index 4. Without a member in the text both return null.
        EXPECT_EQ(doslib_strpbrk(c.text, c.set), std::strpbrk(c.text, c.set));
    }
}

} // namespace
