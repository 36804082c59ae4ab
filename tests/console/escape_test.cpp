// Escape sequences on the emulated screen: attributes (colour and
// monochrome), cursor moves, saving, erasing and rejected sequences.
#include "screen_fixture.h"

namespace
{

// Writes escape sequences to the emulated screen and checks the attribute, the cursor and the
// cells they leave. Attributes, cursor moves and rejected sequences are tables run by one test
// each; erasing, scrolling and saving have tests of their own. Tests that need the program's
// window call start_screen first, then program_layout, and only then place the cursor, since the
// moves are judged against rows 3 to 24. Parser state survives between calls, which some tests use
// to feed one sequence in parts.
struct attribute_case {
    video_adapter adapter;
    uint8_t from;
    const char *sequence;
    uint8_t expected;
};

// The low three bits are the foreground, bit 3 is bright, bits 4 to 6 are the background and bit 7
// blinks. Reverse swaps the two colours and leaves bit 3: 1Eh has 6 on 1 and becomes 69h, 1 on 6.
// Sequence colours number red 1 and blue 4, attributes the other way round, so 31;44 gives 14h. A
// 0 after 31 does not undo the colour. On the mda, 4 underlines (01h) and 31 changes nothing.
const attribute_case attribute_cases[] = {
    {video_adapter::vga, 0x07, "\x1b[m", 0x07},
    {video_adapter::vga, 0x07, "\x1b[1m", 0x0F},
    {video_adapter::vga, 0x07, "\x1b[5m", 0x87},
    {video_adapter::vga, 0x07, "\x1b[7m", 0x70},
    {video_adapter::vga, 0x07, "\x1b[7m\x1b[7m", 0x07},
    {video_adapter::vga, 0x07, "\x1b[1;31m", 0x0C},
    {video_adapter::vga, 0x07, "\x1b[31;44m", 0x14},
    {video_adapter::vga, 0x07, "\x1b[8m", 0x00},
    {video_adapter::vga, 0x07, "\x1b[8;31m", 0x04},
    {video_adapter::vga, 0x07, "\x1b[4m", 0x07},
    {video_adapter::vga, 0x07, "\x1b[30;40m", 0x00},
    {video_adapter::vga, 0x07, "\x1b[1;30;40m", 0x08},
    {video_adapter::vga, 0x07, "\x1b[31;0m", 0x04},
    {video_adapter::vga, 0x07, "\x1b[0;31m", 0x04},
    {video_adapter::vga, 0x1E, "\x1b[7m", 0x69},
    {video_adapter::vga, 0x1E, "\x1b[5m", 0x9E},
    {video_adapter::vga, 0x1E, "\x1b[0m", 0x07},
    {video_adapter::vga, 0x07, "\x1b[1;1;1;1;1;1;1;1;31m", 0x0F},
    {video_adapter::vga, 0x07, "\x1b[33;45m", 0x56},
    {video_adapter::vga, 0x07, "\x1b[36;42m", 0x23},
    {video_adapter::vga, 0x07, "\x1b[2;3;6;9;29;38;39;48;255m", 0x07},
    {video_adapter::vga, 0x07, "\x1b[286m", 0x00}, // 286 reads as 30
    {video_adapter::vga, 0x07, "\x1b[;32m", 0x02},
    {video_adapter::cga, 0x07, "\x1b[1;31m", 0x0C},
    {video_adapter::mda, 0x07, "\x1b[4m", 0x01},
    {video_adapter::mda, 0x07, "\x1b[1;4m", 0x09},
    {video_adapter::mda, 0x07, "\x1b[7m", 0x70},
    {video_adapter::mda, 0x07, "\x1b[47m", 0x70},
    {video_adapter::mda, 0x07, "\x1b[31m", 0x07},
    {video_adapter::mda, 0x07, "\x1b[8m", 0x00},
    {video_adapter::mda, 0x70, "\x1b[1m", 0x0F},
    {video_adapter::mda, 0x70, "\x1b[5m", 0xF0},
    {video_adapter::mda, 0x01, "\x1b[5m", 0x81},
    {video_adapter::mda, 0x01, "\x1b[0m", 0x07},
    {video_adapter::mda, 0x07, "\x1b[1;7m", 0x0F},
};

class attribute_cases_test : public testing::TestWithParam<attribute_case>
{
};

TEST_P(attribute_cases_test, gives_attribute_and_writes_in_it)
{
    const attribute_case &c = GetParam();
    start_screen(c.adapter);
    screen_attribute = c.from;
    set_bios_cursor(5, 5);
    screen_write(c.sequence);
    EXPECT_EQ(screen_attribute, c.expected);
    // A sequence that was rejected would show its characters and move the cursor, even if the
    // attribute happened to be right.
    EXPECT_EQ(bios_cursor(), position_word(5, 5)); // nothing written
    screen_write("A");
    EXPECT_EQ(cell_at(5, 5), c.expected << 8 | 'A');
}

// Gives names such as vga_07_0; the index keeps cases with the same adapter and attribute apart,
// as GoogleTest requires.
std::string case_name(const testing::TestParamInfo<attribute_case> &info)
{
    static const char *names[] = {"vga", "cga", "mda"};
    std::string name = names[static_cast<int>(info.param.adapter)];
    char from[8];
    snprintf(from, sizeof from, "_%02X_", info.param.from);
    name += from;
    name += std::to_string(info.index);
    return name;
}

INSTANTIATE_TEST_SUITE_P(escape, attribute_cases_test,
                         testing::ValuesIn(attribute_cases), case_name);

// Cursor sequences with the program's window (rows 3 to 24).
struct cursor_case {
    const char *name;
    // Rows and columns here count from 0, while those inside a sequence count from 1.
    int start_row, start_column;
    const char *sequence;
    int row, column;
};

// ESC[5;10H thus lands on row 4, column 9, and targets outside the window are pulled to its edge.
// Parameters are kept modulo 256: 300 moves 300 - 256 = 44 columns, while 200 stays 200 and stops
// at column 79. In the case with CR and LF inside, the line feed goes to row 11, column 0 at once,
// and the sequence then still moves two columns right.
const cursor_case cursor_cases[] = {
    {"position", 10, 10, "\x1b[5;10H", 4, 9},
    {"position_f", 10, 10, "\x1b[7;2f", 6, 1},
    {"position_home_clamped", 10, 10, "\x1b[H", 3, 0},
    {"position_beyond_screen_clamped", 10, 10, "\x1b[99;99H", 24, 79},
    {"up_on_top_row_stays", 3, 4, "\x1b[A", 3, 4},
    {"up_30_stops_at_top", 5, 4, "\x1b[30A", 3, 4},
    {"up_default_one", 9, 4, "\x1b[A", 8, 4},
    {"down_stops_at_bottom", 20, 4, "\x1b[9B", 24, 4},
    {"right_200_stops_at_edge", 10, 70, "\x1b[200C", 10, 79},
    {"right_300_moves_44", 10, 0, "\x1b[300C", 10, 44},
    {"left_stops_at_edge", 10, 5, "\x1b[9D", 10, 0},
    {"left_two", 10, 5, "\x1b[2D", 10, 3},
    {"restore_before_save_goes_to_corner", 10, 5, "\x1b[u", 3, 0},
    {"save_then_restore", 10, 5, "\x1b[s\x1b[20;20H\x1b[u", 10, 5},
    {"esc_d_down", 10, 5,
     "\x1b"
     "D",
     11, 5},
    {"esc_e_next_line", 10, 5,
     "\x1b"
     "E",
     11, 0},
    {"esc_m_up", 10, 5, "\x1bM", 9, 5},
    {"cr_lf_inside_sequence_act", 10, 5, "\x1b\n[\r2C", 11, 2},
    {"rejected_moves_two_columns", 10, 5, "\x1b[1J", 10, 7},
    {"lone_esc_waits", 10, 5, "\x1b", 10, 5},
};

class cursor_cases_test : public testing::TestWithParam<cursor_case>
{
};

TEST_P(cursor_cases_test, moves_the_cursor)
{
    const cursor_case &c = GetParam();
    start_screen(video_adapter::vga);
    program_layout();
    set_bios_cursor(c.start_row, c.start_column);
    screen_write(c.sequence);
    EXPECT_EQ(bios_cursor(), position_word(static_cast<uint8_t>(c.row),
                                           static_cast<uint8_t>(c.column)));
}

INSTANTIATE_TEST_SUITE_P(escape, cursor_cases_test,
                         testing::ValuesIn(cursor_cases),
                         [](const testing::TestParamInfo<cursor_case> &info) {
                             return std::string(info.param.name);
                         });

// Sequences that are shown: ESC's glyph and the character that ended them.
struct rejected_case {
    const char *sequence;
    const char *shown;
};

// Parameters are swallowed: ESC[12X shows only the ESC glyph and 'X'. The second ESC of a pair is
// shown as well and does not open a new sequence.
const rejected_case rejected_cases[] = {
    {"\x1b[1J", "\x1bJ"},       {"\x1b[2K", "\x1bK"},
    {"\x1bX", "\x1bX"},         {"\x1b\x1b", "\x1b\x1b"},
    {"\x1b[12X", "\x1bX"},      {"\x1b[3:", "\x1b:"},
    {"\x1b[5\x01", "\x1b\x01"}, {"\x1b[ ", "\x1b"} /* and a blank */,
    {"\x1b\x7f", "\x1b\x7f"},
};

TEST(escape_rejected, shows_esc_and_the_final_character)
{
    for (const rejected_case &c : rejected_cases) {
        start_screen(video_adapter::vga);
        set_bios_cursor(2, 0);
        screen_write(c.sequence);
        // The + 1 leaves the ESC out of the message, where it could upset the terminal.
        EXPECT_EQ(row_text(2), c.shown) << c.sequence + 1;
        EXPECT_EQ(escape_state, ESCAPE_GROUND);
        screen_write("Z");
        // Each rejected sequence fills exactly two cells, so the next character belongs in column
        // 2.
        EXPECT_EQ(glyph_at(2, 2), 'Z'); // nothing left pending
    }
}

class escape_screen_test : public testing::Test
{
  protected:
    void SetUp() override
    {
        start_screen(video_adapter::vga);
        program_layout();
        // Row 3 holds a's, row 4 b's, and so on down to row 24.
        for (int row = 3; row < 25; ++row) {
            for (int column = 0; column < 80; ++column) {
                // Stored straight into video memory, so neither the cursor nor the escape parser
                // is touched. Row 24 gets 'a' + 21 = 'v'.
                memory_write16(screen_segment,
                               static_cast<uint16_t>((row * 80 + column) * 2),
                               static_cast<uint16_t>(0x0700 | ('a' + row - 3)));
            }
        }
    }
};

TEST_F(escape_screen_test, erase_display_clears_window_keeps_banner)
{
    set_bios_cursor(10, 10);
    screen_write("\x1b[2J");
    EXPECT_EQ(bios_cursor(), position_word(3, 0));
    for (int row = 3; row < 25; ++row) {
        EXPECT_EQ(row_text(row), "");
    }
    // Rows 0 to 2 lie above the window and must survive an erase of the display.
    EXPECT_EQ(row_text(0), "QUELOR banner line one");
}

TEST_F(escape_screen_test, erase_below_from_cursor)
{
    // Differs from the 07h the rows were filled with, to show that blanks take the current
    // attribute.
    screen_attribute = 0x1F;
    set_bios_cursor(10, 10);
    screen_write("\x1b[J");
    EXPECT_EQ(bios_cursor(), position_word(10, 10));
    EXPECT_EQ(row_text(10), std::string(10, 'h'));
    EXPECT_EQ(cell_at(10, 10), 0x1F20);
    EXPECT_EQ(row_text(9), std::string(80, 'g'));
    for (int row = 11; row < 25; ++row) {
        EXPECT_EQ(row_text(row), "");
        EXPECT_EQ(attribute_at(row, 40), 0x1F);
    }
}

// With no row below the cursor, the part that clears full rows must do nothing, not wrap or reach
// row 23.
TEST_F(escape_screen_test, erase_below_on_bottom_row_only_that_row)
{
    set_bios_cursor(24, 70);
    screen_write("\x1b[J");
    EXPECT_EQ(row_text(24), std::string(70, 'v'));
    EXPECT_EQ(row_text(23), std::string(80, 'u'));
}

TEST_F(escape_screen_test, erase_line_in_last_column_blanks_one_cell)
{
    set_bios_cursor(12, 79);
    screen_write("\x1b[K");
    EXPECT_EQ(row_text(12), std::string(79, 'j'));
    EXPECT_EQ(bios_cursor(), position_word(12, 79));
    set_bios_cursor(13, 5);
    // An explicit 0 means the same as no parameter.
    screen_write("\x1b[0K");
    EXPECT_EQ(row_text(13), std::string(5, 'k'));
}

// The erase must start where the string has got to, column 5. Starting from column 0, where the
// cursor stood before the call, would wipe the digits; starting later would leave some of the l's
// that filled row 14.
TEST_F(escape_screen_test, erase_during_direct_string_acts_at_working_position)
{
    set_bios_cursor(14, 0);
    screen_write("12345\x1b[K");
    EXPECT_EQ(row_text(14), "12345");
    EXPECT_EQ(bios_cursor(), position_word(14, 5));
}

// ESC M scrolls the window down whatever scroll_enabled says, and the setting must read 0 again
// afterwards. Row 3 opens blank, its a's move to row 4, and row 2 above the window stays as it
// was.
TEST_F(escape_screen_test, esc_m_on_top_row_scrolls_even_with_scrolling_off)
{
    scroll_enabled = 0;
    set_bios_cursor(3, 7);
    screen_write("\x1bM");
    EXPECT_EQ(scroll_enabled, 0);
    EXPECT_EQ(bios_cursor(), position_word(3, 7));
    EXPECT_EQ(row_text(3), "");
    EXPECT_EQ(row_text(4), std::string(80, 'a'));
    EXPECT_EQ(row_text(2), "");
}

// The counterpart at the bottom: row 3 takes over the b's of row 4, and row 24 opens blank.
TEST_F(escape_screen_test, esc_d_on_bottom_row_scrolls_up)
{
    scroll_enabled = 0;
    set_bios_cursor(24, 7);
    screen_write("\x1b"
                 "D");
    EXPECT_EQ(scroll_enabled, 0);
    EXPECT_EQ(bios_cursor(), position_word(24, 7));
    EXPECT_EQ(row_text(3), std::string(80, 'b'));
    EXPECT_EQ(row_text(24), "");
}

// Unlike ESC M, the bracketed move stops at the edge and leaves the text alone.
TEST_F(escape_screen_test, up_on_top_row_does_not_scroll)
{
    set_bios_cursor(3, 0);
    screen_write("\x1b[A");
    EXPECT_EQ(row_text(3), std::string(80, 'a'));
}

// Both entry points share one parser state, so ESC, '[', '2' and 'J' may arrive through either.
// The line feed between them acts at once, moving to row 11, column 0, and does not break off the
// sequence.
TEST_F(escape_screen_test, sequence_spread_over_writes_with_line_feed)
{
    set_bios_cursor(10, 4);
    screen_put_char('\x1b');
    screen_put_char('\n');
    EXPECT_EQ(bios_cursor(), position_word(11, 0));
    screen_put_char('[');
    screen_write("2");
    screen_put_char('J');
    EXPECT_EQ(bios_cursor(), position_word(3, 0));
    EXPECT_EQ(row_text(11), "");
    EXPECT_EQ(row_text(0), "QUELOR banner line one");
}

// With nothing saved, ESC 8 still restores: the attribute becomes 0 and the cursor goes to the
// window's top left corner.
TEST(escape_save, restore_before_any_save_sets_attribute_zero)
{
    start_screen(video_adapter::vga);
    program_layout();
    screen_attribute = 0x1E;
    set_bios_cursor(10, 10);
    screen_write("\x1b"
                 "8");
    EXPECT_EQ(screen_attribute, 0x00);
    EXPECT_EQ(bios_cursor(), position_word(3, 0));
}

// ESC[u restores the position alone, so the attribute stays 1Eh even though the cursor moves.
TEST(escape_save, restore_keeps_attribute_for_bracket_u)
{
    start_screen(video_adapter::vga);
    program_layout();
    screen_attribute = 0x1E;
    set_bios_cursor(10, 10);
    screen_write("\x1b[u");
    EXPECT_EQ(screen_attribute, 0x1E);
    EXPECT_EQ(bios_cursor(), position_word(3, 0));
}

// ESC 7 and ESC[s share one saved position, and the later save wins: row 12, column 34 replaces
// row 5, column 5. ESC[s leaves the saved attribute alone, so ESC 8 brings back 2Ch. The move and
// the colour change in between make sure that there is something to restore.
TEST(escape_save, bracket_s_position_with_esc_7_attribute)
{
    start_screen(video_adapter::vga);
    program_layout();
    screen_attribute = 0x2C;
    set_bios_cursor(5, 5);
    screen_write("\x1b"
                 "7");
    screen_attribute = 0x07;
    set_bios_cursor(12, 34);
    screen_write("\x1b[s\x1b[1;1H\x1b[31m\x1b"
                 "8");
    EXPECT_EQ(bios_cursor(), position_word(12, 34));
    EXPECT_EQ(screen_attribute, 0x2C);
}

TEST(escape_parameters, ninth_and_later_parameters_are_dropped)
{
    start_screen(video_adapter::vga);
    // The final letter is held back so that the parameters can be read while the sequence is still
    // open. Eleven are given and eight kept, the last of them 8.
    screen_write("\x1b[1;2;3;4;5;6;7;8;9;10;11");
    EXPECT_EQ(escape_param_count, 8);
    EXPECT_EQ(escape_params[7], 8);
    screen_write("m");
    EXPECT_EQ(escape_state, ESCAPE_GROUND);
}

} // namespace
