// The line normalizer: each transformation, their fixed order, and option
// values outside 0 to 255.
#include "text/normalize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

// The destination is exactly as long as the source with its NUL, after one
// guard byte that holds a space: a pass that stepped back before the start
// would take the guard for part of the string.
std::string normalized(const std::string &source, int16_t options)
{
    const size_t size = source.size() + 1;
    auto storage = std::make_unique<char[]>(size + 1);
    storage[0] = ' ';
    char *destination = storage.get() + 1;
    std::memset(destination, 'Q', size);
    normalize_line(destination, source.c_str(), options);
    EXPECT_EQ(storage[0], ' ') << "wrote before the destination";
    EXPECT_NE(std::memchr(destination, '\0', size), nullptr);
    return std::string(destination);
}

struct normalize_case {
    const char *source;
    int16_t options;
    const char *expected;
};

const char MIXED[] = " Ab 1\t\x82 z  ";

const normalize_case cases[] = {
    // The baseline's options on a record line.
    {"  test   c:\\x.com   12  ", RECORD_LINE_OPTIONS, "TEST C:\\X.COM 12"},
    {"test c:\\x.com 12", RECORD_LINE_OPTIONS, "TEST C:\\X.COM 12"},
    {"   ", RECORD_LINE_OPTIONS, ""},
    // One transformation at a time.
    {MIXED, 0, MIXED},
    {MIXED, NORMALIZE_REMOVE_SPACES, "Ab1\t\x82z"},
    {MIXED, NORMALIZE_KEEP_LETTERS, " Ab  z  "},
    {MIXED, NORMALIZE_KEEP_DIGITS, "  1   "},
    {MIXED, NORMALIZE_TRIM_LEADING, "Ab 1\t\x82 z  "},
    {MIXED, NORMALIZE_TRIM_TRAILING, " Ab 1\t\x82 z"},
    {MIXED, NORMALIZE_COLLAPSE_SPACES, " Ab 1\t\x82 z "},
    {MIXED, NORMALIZE_UPPER_CASE, " AB 1\t\x82 Z  "},
    {MIXED, NORMALIZE_LOWER_CASE, " ab 1\t\x82 z  "},
    // A tab is no space; bytes from 0x80 up are no letters.
    {"\t a \t", NORMALIZE_TRIM_LEADING, "\t a \t"},
    {"\t a \t", NORMALIZE_TRIM_TRAILING, "\t a \t"},
    {"\t\t  \t", NORMALIZE_COLLAPSE_SPACES, "\t\t \t"},
    {"\x82\xE1\x9A", NORMALIZE_UPPER_CASE + NORMALIZE_LOWER_CASE,
     "\x82\xE1\x9A"},
    // Spaces only, or nothing at all.
    {"    ", NORMALIZE_TRIM_LEADING, ""},
    {"    ", NORMALIZE_TRIM_TRAILING, ""},
    {"    ", NORMALIZE_COLLAPSE_SPACES, " "},
    {" ", NORMALIZE_COLLAPSE_SPACES, " "},
    {"", 0, ""},
    {"", 255, ""},
    {"", NORMALIZE_TRIM_TRAILING, ""},
    {"", RECORD_LINE_OPTIONS, ""},
    // Combinations, applied in the order of the bits.
    {MIXED, NORMALIZE_KEEP_LETTERS + NORMALIZE_KEEP_DIGITS, "     "},
    {"Hello WORLD 9", NORMALIZE_UPPER_CASE + NORMALIZE_LOWER_CASE,
     "hello world 9"},
    {"  a  b c ", NORMALIZE_REMOVE_SPACES + NORMALIZE_COLLAPSE_SPACES, "abc"},
    {"  a1  ", NORMALIZE_KEEP_DIGITS + NORMALIZE_TRIM_LEADING, "1  "},
    {"x  . y ",
     NORMALIZE_KEEP_LETTERS + NORMALIZE_COLLAPSE_SPACES +
         NORMALIZE_TRIM_TRAILING,
     "x y"},
    {MIXED, 255, ""},
};

TEST(normalize_line, applies_the_selected_transformations)
{
    for (const normalize_case &each : cases) {
        EXPECT_EQ(normalized(each.source, each.options), each.expected)
            << "source \"" << each.source << "\" options " << each.options;
    }
}

// Options are decoded from the highest weight down, not masked: from 256 up
// every transformation, below 0 none.
TEST(normalize_line, decodes_out_of_range_options)
{
    const char *sources[] = {MIXED, "  test   c:\\x.com   12  ", "A1", "   "};
    const int16_t above[] = {256, 257, 300, 511, 4096, 32767};
    const int16_t below[] = {-1, -2, -120, -255, -256, -32768};
    for (const char *source : sources) {
        for (int16_t options : above) {
            EXPECT_EQ(normalized(source, options), "")
                << source << " options " << options;
        }
        for (int16_t options : below) {
            EXPECT_EQ(normalized(source, options), source)
                << source << " options " << options;
        }
    }
}

} // namespace
