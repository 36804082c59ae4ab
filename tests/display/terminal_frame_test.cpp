// Terminal mode as bytes: what a frame sends, in-process.
#include "display_fixture.h"

#include <regex>

namespace
{

class terminal_frame_test : public display_fixture
{
};

// Removes the display's own sequences (and the line end that leaves the
// screen at the end); fails on any other control byte.
std::string glyphs_only(const std::string &frame)
{
    // Only four sequence forms are taken out: a cursor position, an SGR starting with 0, the bare
    // home and the full clear. An SGR without the leading 0 stays in, and its escape byte fails
    // the check below.
    static const std::regex own(
        "(\x1b\\[(([0-9]+;[0-9]+H)|(0(;[0-9]+)*m)|H|2J))|(\r\n$)");
    std::string rest = std::regex_replace(frame, own, "");
    for (char c : rest) {
        // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and fail
        // the test against 0x20.
        unsigned char byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F)
            << "control byte " << static_cast<int>(byte);
    }
    return rest;
}

TEST_F(terminal_frame_test, first_frame_clears_and_draws_every_cell)
{
    start(display_kind::terminal);
    EXPECT_TRUE(display_is_terminal());
    display_flush();
    std::string frame = output();
    EXPECT_EQ(frame.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
    // 80 columns by 25 rows make 2000 glyphs: blank cells are sent too, not left to the clear.
    EXPECT_EQ(glyphs_only(frame), std::string(2000, ' '));
    EXPECT_NE(frame.find("\x1b[0;37;40m"), std::string::npos);
    // The cursor is left at the BIOS cursor.
    EXPECT_EQ(frame.substr(frame.size() - 6), "\x1b[1;1H");
}

TEST_F(terminal_frame_test, later_frames_send_only_changed_cells)
{
    start(display_kind::terminal);
    display_flush();
    output();
    // The high byte is the row and the low byte the column, both from 0: 0x050A is row 5, column
    // 10, which the terminal, counting from 1, gets as 6;11.
    window_top_left = 0x050A;
    screen_write("\x1b[1;33;44mHi");
    display_flush();
    EXPECT_EQ(output(), "\x1b[6;11H\x1b[0;93;44mHi\x1b[6;13H");
    display_flush();
    EXPECT_EQ(output(), "");
    // The cursor goes back from column 13 to 12 and the i there is blanked; drawing that blank
    // moves the terminal's cursor on, so the frame ends by putting it back.
    screen_write("\b"); // the cell keeps its attribute, the glyph goes
    display_flush();
    EXPECT_EQ(output(), "\x1b[6;12H\x1b[0;93;44m \x1b[6;12H");
}

struct colour_case {
    video_adapter adapter;
    uint8_t attribute;
    const char *sgr;
};

// DOS numbers blue 1 and red 4, ANSI the other way round. 0x1E is background 1, so 44, and
// foreground 14, bright yellow, so 93; in 0xF1 the top bit becomes blink and leaves background 7.
// On mda, 0x01 is underlined and 0x70 reversed.
const colour_case colour_cases[] = {
    {video_adapter::vga, 0x07, "\x1b[0;37;40m"},
    {video_adapter::vga, 0x1E, "\x1b[0;93;44m"},
    {video_adapter::vga, 0x4A, "\x1b[0;92;41m"},
    {video_adapter::vga, 0x36, "\x1b[0;33;46m"},
    {video_adapter::vga, 0xF1, "\x1b[0;34;47;5m"},
    {video_adapter::cga, 0x25, "\x1b[0;35;42m"},
    {video_adapter::mda, 0x07, "\x1b[0;37;40m"},
    {video_adapter::mda, 0x01, "\x1b[0;37;40;4m"},
    {video_adapter::mda, 0x09, "\x1b[0;97;40;4m"},
    {video_adapter::mda, 0x0F, "\x1b[0;97;40m"},
    {video_adapter::mda, 0x70, "\x1b[0;30;47m"},
    {video_adapter::mda, 0x00, "\x1b[0;30;40m"},
    {video_adapter::mda, 0x87, "\x1b[0;37;40;5m"},
};

TEST_F(terminal_frame_test, attributes_become_ansi_colours)
{
    for (const colour_case &c : colour_cases) {
        start(display_kind::terminal, c.adapter);
        display_flush();
        output();
        screen_attribute = c.attribute;
        screen_write("x");
        display_flush();
        EXPECT_EQ(output(), std::string("\x1b[1;1H") + c.sgr + "x\x1b[1;2H")
            << std::hex << static_cast<int>(c.attribute);
        display_finish();
        EXPECT_EQ(output(), "\x1b[0m\x1b[2;1H");
        close(fd);
        fd = -1;
        read_so_far = 0;
    }
}

TEST_F(terminal_frame_test, every_byte_value_reaches_the_terminal_as_a_glyph)
{
    start(display_kind::terminal);
    display_flush();
    output();
    controls_enabled = 0;
    escapes_enabled = 0;
    // 256 glyphs fill three rows of 80 and 16 cells of the fourth, so the text written after them
    // still ends on row 4 and the shell's line is row 5.
    for (int c = 0; c < 256; ++c) {
        screen_put_char(static_cast<char>(c));
    }
    escapes_enabled = 1;
    // The literal is split before the c, which would otherwise be read as another digit of the hex
    // escape.
    screen_write("\x1b]0;title\x07\x1b[?1049h\x1b"
                 "c");
    display_finish();
    std::string frame = output();
    std::string glyphs = glyphs_only(frame);
    EXPECT_NE(glyphs.find("\xe2\x86\x90]0;title"), std::string::npos);
    EXPECT_EQ(frame.substr(frame.size() - 10), "\x1b[0m\x1b[5;1H");
}

// The last frame leaves the cursor at the BIOS cursor, then the colours
// are reset and the shell's line begins below the text shown and the
// cursor; at the terminal's foot a line end makes room for it.
struct leave_case {
    const char *screen;
    const char *ending;
};

TEST_F(terminal_frame_test, finish_leaves_a_new_line_below_the_screen)
{
    // An empty row with the cursor in its first column is used as it is; otherwise the line goes
    // below the lower of text and cursor: text on row 10 with the cursor on row 2 gives row 11.
    const leave_case cases[] = {
        {"prompt> ", "\x1b[1;9H\x1b[0m\x1b[2;1H"},
        {"one\ntwo\n", "\x1b[3;1H\x1b[0m\x1b[3;1H"},
        {"one\n\n\n", "\x1b[4;1H\x1b[0m\x1b[4;1H"},
        {"\x1b[10;1Hlow\x1b[2;5H", "\x1b[2;5H\x1b[0m\x1b[11;1H"},
        {"\x1b[25;1Hfoot", "\x1b[25;5H\x1b[0m\x1b[25;1H\r\n"},
    };
    for (const leave_case &c : cases) {
        SCOPED_TRACE(c.screen);
        start(display_kind::terminal);
        screen_write(c.screen);
        display_finish();
        std::string frame = output();
        std::string ending = c.ending;
        ASSERT_GE(frame.size(), ending.size());
        EXPECT_EQ(frame.substr(frame.size() - ending.size()), ending);
        close(fd);
        fd = -1;
        read_so_far = 0;
    }
    start(display_kind::terminal);
    screen_write("prompt> ");
    display_finish();
    std::string frame = output();
    // There is no switch to the alternate screen, which would take the last picture away on
    // leaving.
    EXPECT_EQ(frame.find("\x1b[?1049"), std::string::npos);
}

} // namespace
