// The DOS C library's formatter against the host C library's snprintf:
// every conversion the system uses, and the flags, widths, precisions and
// lengths around them.
#include "format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Some cases are there because the compiler would warn of them.
#pragma GCC diagnostic ignored "-Wformat"

namespace
{

// Runs each format through the DOS formatter and the host's, and expects the same text and the
// same count. format_both collects three results: format_output hands its characters one by one to
// append, whose context is the string to grow; format_bounded fills a buffer; and vsnprintf gives
// the answer to match. EXPECT_LIKE_HOST compares them. Cases where the host is no guide have their
// expected text written out, and the tests at the end call bounded to see where cut output stops.
void append(void *context, char character)
{
    static_cast<std::string *>(context)->push_back(character);
}

// Ours through a sink and into a buffer (snprintf's way), and the host's.
struct formatted {
    std::string ours;
    std::string ours_bounded;
    std::string host;
    int our_count;
    int our_bounded_count;
    int host_count;
};

// Declared apart from the definition because GCC takes an attribute in this place only on a
// declaration.
formatted format_both(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// The argument list is started anew for each formatter, since a va_list is used up once a function
// has read from it.
formatted format_both(const char *format, ...)
{
    formatted result;
    va_list arguments;
    va_start(arguments, format);
    result.our_count = format_output(append, &result.ours, format, arguments);
    va_end(arguments);
    char bounded[512];
    va_start(arguments, format);
    result.our_bounded_count =
        format_bounded(bounded, sizeof bounded, format, arguments);
    va_end(arguments);
    // Taken by count and not up to the first NUL, so that a NUL written by %c stays in the result.
    // The count is the full length even when the text was cut, so formats passed here must give
    // fewer than 512 characters.
    result.ours_bounded.assign(bounded,
                               static_cast<size_t>(result.our_bounded_count));
    char host[512];
    va_start(arguments, format);
    result.host_count = std::vsnprintf(host, sizeof host, format, arguments);
    va_end(arguments);
    result.host.assign(host, static_cast<size_t>(result.host_count));
    return result;
}

// Variadic because a format comes with its arguments; a failure prints them as they stand in the
// source. The do/while makes the macro a single statement.
#define EXPECT_LIKE_HOST(...)                                                  \
    do {                                                                       \
        formatted f = format_both(__VA_ARGS__);                                \
        EXPECT_EQ(f.ours, f.host) << #__VA_ARGS__;                             \
        EXPECT_EQ(f.our_count, f.host_count) << #__VA_ARGS__;                  \
        EXPECT_EQ(f.ours_bounded, f.host) << #__VA_ARGS__;                     \
        EXPECT_EQ(f.our_bounded_count, f.host_count) << #__VA_ARGS__;          \
    } while (0)

TEST(Format, the_systems_own_formats)
{
    EXPECT_LIKE_HOST("TEST %s %lu\n", "C:\\GAMES\\MAZE.EXE", 4294967295ul);
    EXPECT_LIKE_HOST("Analyzing  %-60s\n", "C:\\HELLO.COM");
    EXPECT_LIKE_HOST("\xFE Analyzing  %-50s\n", "C:\\A\\B\\C.EXE");
    EXPECT_LIKE_HOST("Analyzing Drive %c:", 'C');
    EXPECT_LIKE_HOST("%s%s\\", "C:\\", "GAMES");
    EXPECT_LIKE_HOST("\rScanned %d Directories, Analyzed %d Files.\n", 3, 5);
    EXPECT_LIKE_HOST("Error, a file name may hold at most %d characters.\n",
                     80);
    EXPECT_LIKE_HOST("%-60s|", std::string(70, 'x').c_str()); // no cut
}

TEST(Format, integers)
{
    // INT_MIN is the edge case: its magnitude does not fit in an int, so plain negation would
    // overflow. LLONG_MIN below is the same for long long.
    EXPECT_LIKE_HOST("%d %d %d", 0, -1, INT_MIN);
    EXPECT_LIKE_HOST("%i %+d % d %+d", INT_MAX, 5, 5, -5);
    EXPECT_LIKE_HOST("%u %lu %llu", 0u, 0ul, 18446744073709551615ull);
    EXPECT_LIKE_HOST("%lld %lld", LLONG_MIN, LLONG_MAX);
    // The # flag puts 0x before 255 but nothing before 0.
    EXPECT_LIKE_HOST("%x %X %#x %#X %#x", 0xbeefu, 0xbeefu, 255u, 255u, 0u);
    // In octal # only makes sure of a leading zero: 8 gives 010, 0 stays 0, and with precision 3
    // the padded 010 gets no further zero.
    EXPECT_LIKE_HOST("%o %#o %#o %#.3o", 8u, 8u, 0u, 8u);
    // The arguments arrive as int and the formatter must narrow them: 70000 becomes 4464 as a
    // short, 300 becomes 44 as a char.
    EXPECT_LIKE_HOST("%hd %hu %hhd %hhu", 70000, 70000, 300, 300);
    EXPECT_LIKE_HOST("%zu %zd", static_cast<size_t>(12345),
                     static_cast<ptrdiff_t>(-12));
    EXPECT_LIKE_HOST("%jd %ju", static_cast<intmax_t>(-7),
                     static_cast<uintmax_t>(7));
}

TEST(Format, widths_precisions_and_flags)
{
    // The - flag overrides 0, so the last one is padded with blanks on the right.
    EXPECT_LIKE_HOST("[%5d][%-5d][%05d][%-05d]", 42, 42, 42, 42);
    EXPECT_LIKE_HOST("[%05d][%+05d][% 05d]", -42, 42, 42);
    // A precision turns the 0 flag off: %08.3d of 7 is five blanks and 007.
    EXPECT_LIKE_HOST("[%.3d][%8.3d][%-8.3d][%08.3d]", 7, 7, 7, 7);
    // Zero with precision 0 has no digits at all, only the padding of its width.
    EXPECT_LIKE_HOST("[%.0d][%5.0d][%.0u]", 0, 0, 0u);
    EXPECT_LIKE_HOST("[%#08x][%#-8x][%#.4x]", 0x1fu, 0x1fu, 0x1fu);
    // A negative width from * means the - flag and its absolute value, so the last is 1 and five
    // blanks.
    EXPECT_LIKE_HOST("[%*d][%-*d][%*d]", 6, 1, 6, 1, -6, 1);
    // A negative precision from * counts as none given: 0003, then 3.
    EXPECT_LIKE_HOST("[%.*d][%.*d]", 4, 3, -1, 3);
    EXPECT_LIKE_HOST("[%.3s][%-6.2s][%6s][%.0s]", "abcdef", "abc", "ab", "x");
    EXPECT_LIKE_HOST("[%*.*s]", 7, 2, "abcdef");
    EXPECT_LIKE_HOST("[%3c][%-3c][%c]", 'a', 'b', 0xFB);
    EXPECT_LIKE_HOST("100%% [%5%]");
}

TEST(Format, a_nul_character_counts_as_written)
{
    formatted f = format_both("a%cb", 0);
    EXPECT_EQ(f.ours, std::string("a\0b", 3));
    EXPECT_EQ(f.our_count, 3);
}

TEST(Format, an_unknown_conversion_is_copied)
{
    std::string out;
    auto run = [&](const char *format, ...) {
        va_list arguments;
        va_start(arguments, format);
        int count = format_output(append, &out, format, arguments);
        va_end(arguments);
        return count;
    };
    // C leaves such formats undefined, so the expected text is written out here: the unknown %q
    // and the lone % at the end come out as they stand, five characters in all.
    EXPECT_EQ(run("a%qb%"), 5);
    EXPECT_EQ(out, "a%qb%");
}

int bounded(char *buffer, size_t size, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int count = format_bounded(buffer, size, format, arguments);
    va_end(arguments);
    return count;
}

TEST(Format, bounded_writes_cut_and_always_end_with_a_nul)
{
    const struct {
        size_t size;
        const char *expected;
    } cases[] = {
        {1, ""}, {2, "C"}, {6, "C:\\AB"}, {7, "C:\\ABC"}, {8, "C:\\ABC"}};
    // The size includes the closing NUL: 6 leaves room for five characters, and 7 is the first to
    // hold all six. The count returned is 6 in each case, as if nothing had been cut.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(bounded(buffer, c.size, "%s%s", "C:\\", "ABC"), 6);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.size], '#') << "written past the bound";
    }
    // With size 0 not even the NUL may be written, yet the count is still the full length.
    char untouched = '#';
    EXPECT_EQ(bounded(&untouched, 0, "%d", 12345), 5);
    EXPECT_EQ(untouched, '#');
}

// Literal text, strings, padding and numbers go into the buffer in runs:
// cut at every place, each run ends at the bound, and the host agrees.
TEST(Format, bounded_writes_cut_every_kind_of_run_like_the_host)
{
    const char *format = "Analyzing  %-12s|%5s|%-3c|%08lu|%s tail";
    const char *path = "C:\\A\\B.EXE";
    char host[128];
    int length =
        std::snprintf(host, sizeof host, format, path, "ab", 'x', 123456ul, "");
    // Guards the loop below, which takes its last size from this length.
    ASSERT_GT(length, 40);
    // The whole text has 48 characters, so sizes 0 to 50 run from no room at all to one byte to
    // spare. Size 27, for example, keeps 26 characters and cuts inside the blanks that pad %5s.
    for (size_t size = 0; size <= static_cast<size_t>(length) + 2; ++size) {
        SCOPED_TRACE(size);
        char ours[128];
        char theirs[128];
        std::memset(ours, '#', sizeof ours);
        std::memset(theirs, '#', sizeof theirs);
        EXPECT_EQ(bounded(ours, size, format, path, "ab", 'x', 123456ul, ""),
                  length);
        std::snprintf(theirs, size, format, path, "ab", 'x', 123456ul, "");
        // Compares the full arrays, so a byte changed behind the NUL or past the bound shows too.
        EXPECT_EQ(std::memcmp(ours, theirs, sizeof ours), 0)
            << "ours: " << std::string(ours, size)
            << "\nhost: " << std::string(theirs, size);
    }
}

} // namespace
