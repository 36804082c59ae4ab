// The decoding table: bytes and escape sequences to BIOS keystrokes.
#include "keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{

// Runs one case through a decoder of its own, so no half-read sequence carries over to the next
// row. feed and flush both return how many entries of out they filled, and just those are
// appended.
std::vector<uint16_t> decode(const std::string &bytes)
{
    key_decoder decoder;
    std::vector<uint16_t> keys;
    uint16_t out[key_decoder::MAX_OUTPUT];
    // The loop covers the string's full length, so the zero byte of the Ctrl-2 row is fed like the
    // others.
    for (char byte : bytes) {
        int count = decoder.feed(static_cast<uint8_t>(byte), out);
        keys.insert(keys.end(), out, out + count);
    }
    // Settles what is still held back: ESC alone becomes 011Bh, ESC and O become Alt-O (1800h),
    // and the unfinished ESC [ 2 yields nothing.
    int count = decoder.flush(out); // the input ends or the time runs out
    keys.insert(keys.end(), out, out + count);
    return keys;
}

struct table_row {
    const char *name;
    std::string bytes;
    std::vector<uint16_t> keys;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// table_row; a parameter then prints as its name.
void PrintTo(const table_row &row, std::ostream *out)
{
    *out << row.name;
}

class key_table : public testing::TestWithParam<table_row>
{
};

TEST_P(key_table, decodes_to_bios_keystrokes)
{
    const table_row &row = GetParam();
    // Whole vectors are compared, so a missing, extra or reordered keystroke fails. The rows named
    // as dropped end in x: getting 2D78h alone shows that nothing leaked out and that decoding
    // resumed.
    EXPECT_EQ(decode(row.bytes), row.keys) << row.name;
}

// Names must stay distinct after row_name has changed them, as GoogleTest refuses duplicates. In
// the Alt rows "\x1b" and the key are separate literals because a hex escape takes in every hex
// digit after it: "\x1bd" would be read as one number, too large for a char.
const table_row rows[] = {
    // Letters, digits, punctuation: scan code and character.
    {"a", "a", {0x1E61}},
    {"A", "A", {0x1E41}},
    {"d", "d", {0x2064}},
    {"z", "z", {0x2C7A}},
    {"1", "1", {0x0231}},
    {"0", "0", {0x0B30}},
    {"exclamation", "!", {0x0221}},
    {"space", " ", {0x3920}},
    {"slash", "/", {0x352F}},
    {"tilde", "~", {0x297E}},
    {"backslash", "\\", {0x2B5C}},
    // Keys with a character of their own.
    {"Enter", "\r", {0x1C0D}},
    {"Backspace as DEL", "\x7f", {0x0E08}},
    {"Backspace as BS", "\x08", {0x0E08}},
    {"Tab", "\t", {0x0F09}},
    {"lone Esc", "\x1b", {0x011B}},
    // Ctrl with a letter: code 1-26, the letter's scan code.
    {"Ctrl-A", "\x01", {0x1E01}},
    {"Ctrl-C", "\x03", {0x2E03}},
    {"Ctrl-J (line feed)", "\n", {0x240A}},
    {"Ctrl-Z", "\x1a", {0x2C1A}},
    {"Ctrl-2", std::string(1, '\0'), {0x0300}},
    // Function keys: character 0.
    {"F1 (SS3)", "\x1bOP", {0x3B00}},
    {"F4 (SS3)", "\x1bOS", {0x3E00}},
    {"F1 (rxvt)", "\x1b[11~", {0x3B00}},
    {"F1 (Linux console)", "\x1b[[A", {0x3B00}},
    {"F5", "\x1b[15~", {0x3F00}},
    {"F10", "\x1b[21~", {0x4400}},
    {"Shift-F1", "\x1b[1;2P", {0x5400}},
    {"Shift-F10", "\x1b[21;2~", {0x5D00}},
    {"Ctrl-F5", "\x1b[15;5~", {0x6200}},
    {"Alt-F10", "\x1b[21;3~", {0x7100}},
    {"Ctrl-F2 (rxvt)", "\x1b[12^", {0x5F00}},
    {"F11", "\x1b[23~", {0x8500}},
    {"F12", "\x1b[24~", {0x8600}},
    // Cursor keys.
    {"Up", "\x1b[A", {0x4800}},
    {"Down", "\x1b[B", {0x5000}},
    {"Right", "\x1b[C", {0x4D00}},
    {"Left", "\x1b[D", {0x4B00}},
    {"Up (application mode)", "\x1bOA", {0x4800}},
    {"Ctrl-Left", "\x1b[1;5D", {0x7300}},
    {"Shift-Up is Up", "\x1b[1;2A", {0x4800}},
    {"Home", "\x1b[H", {0x4700}},
    {"Home (VT)", "\x1b[1~", {0x4700}},
    {"End", "\x1b[F", {0x4F00}},
    {"End (VT)", "\x1b[4~", {0x4F00}},
    {"PgUp", "\x1b[5~", {0x4900}},
    {"PgDn", "\x1b[6~", {0x5100}},
    {"Ins", "\x1b[2~", {0x5200}},
    {"Del", "\x1b[3~", {0x5300}},
    {"Ctrl-PgUp", "\x1b[5;5~", {0x8400}},
    {"Shift-Tab", "\x1b[Z", {0x0F00}},
    // Alt with a key, as terminals send it: ESC first.
    {"Alt-D",
     "\x1b"
     "d",
     {0x2000}},
    {"Alt-1",
     "\x1b"
     "1",
     {0x7800}},
    {"Alt-O once no sequence follows", "\x1bO", {0x1800}},
    // ESC followed by something else.
    {"Esc twice", "\x1b\x1b", {0x011B, 0x011B}},
    {"Esc then Enter", "\x1b\r", {0x011B, 0x1C0D}},
    {"Esc then a sequence", "\x1b\x1b[A", {0x011B, 0x4800}},
    {"unknown report dropped", "\x1b[?1;2cx", {0x2D78}},
    {"unknown final dropped", "\x1b[5qx", {0x2D78}},
    {"sequence broken off by Ctrl-C", "\x1b[1\x03", {0x2E03}},
    {"over-long sequence dropped",
     "\x1b[" + std::string(40, '1') + "~x",
     {0x2D78}},
    {"sequence cut short", "\x1b[2", {}},
    {"byte above 7Fh", "\x82", {0x0082}},
    {"several keys", "d\x1b[21~D", {0x2064, 0x4400, 0x2044}},
};

// Turns a row's name into one GoogleTest accepts, made of letters, digits and underscores: "Ctrl-J
// (line feed)" becomes Ctrl_J_line_feed.
std::string row_name(const testing::TestParamInfo<table_row> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c != '\0'; ++c) {
        bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                     (*c >= '0' && *c <= '9');
        if (plain) {
            name += *c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    // A closing bracket leaves an underscore at the end: "F1 (SS3)" is F1_SS3_ until this removes
    // it.
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(rows, key_table, testing::ValuesIn(rows), row_name);

TEST(key_decoder, only_enhanced_keys_are_dropped_by_the_bios)
{
    EXPECT_TRUE(keystroke_is_enhanced_only(0x8500));  // F11
    EXPECT_TRUE(keystroke_is_enhanced_only(0x8C00));  // Alt-F12
    EXPECT_TRUE(keystroke_is_enhanced_only(0x8D00));  // Ctrl-Up
    EXPECT_FALSE(keystroke_is_enhanced_only(0x4400)); // F10
    EXPECT_FALSE(keystroke_is_enhanced_only(0x8400)); // Ctrl-PgUp
    // The high byte is 85h as for F11, but the low byte is not zero, so the scan code alone must
    // not decide.
    EXPECT_FALSE(keystroke_is_enhanced_only(0x8582)); // a character
}

// Feeds F10 one byte at a time with no flush, to check the timing that decode hides by returning
// the keys in one list.
TEST(key_decoder, waits_for_the_rest_of_a_sequence)
{
    key_decoder decoder;
    uint16_t out[key_decoder::MAX_OUTPUT];
    EXPECT_EQ(decoder.feed(0x1B, out), 0);
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.feed('[', out), 0);
    EXPECT_EQ(decoder.feed('2', out), 0);
    EXPECT_EQ(decoder.feed('1', out), 0);
    ASSERT_EQ(decoder.feed('~', out), 1);
    EXPECT_EQ(out[0], 0x4400);
    EXPECT_FALSE(decoder.pending());
}

} // namespace
