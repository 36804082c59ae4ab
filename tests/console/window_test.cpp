// The console window on the emulated screen: control characters, wrapping,
// scrolling, the cursor and the window.
#include "screen_fixture.h"

#include <algorithm>

namespace
{

// Checks what text written to the console does to the emulated screen: which cells change, where
// the BIOS cursor ends and whether a wrap stays pending. Cases that need only a window, a start
// cell and one input sit in a table that runs on three adapters; scenarios with several steps are
// separate tests on VGA. Each test starts a fresh machine, sets window, switches and cursor,
// writes, then reads the outcome back from video memory and the BIOS data area. The last test
// writes the same text as one string and as single characters and compares the whole screens.
struct expected_glyph {
    int row, column;
    uint8_t glyph;
};

// One row of the table. The corners are position words, row in the high byte and column in the
// low, while the start and expected cursor are plain numbers counted from the screen's corner, not
// the window's. Only the cells listed in glyphs are checked, and only their characters, not their
// attributes.
struct window_case {
    const char *name;
    uint16_t top_left, bottom_right;
    int start_row, start_column;
    std::string input;
    int cursor_row, cursor_column;
    std::vector<expected_glyph> glyphs;
    void (*settings)();
};

// Exactly one full screen row, so writing it from column 0 fills column 79 and wraps. It must stay
// defined above window_cases, whose inputs are built from it: both are constructed at start-up in
// the order they stand here.
const std::string eighty(80, 'x');
constexpr uint16_t FULL_TOP_LEFT = 0x0000;
// Row 0x18 = 24 and column 0x4F = 79, the last cell of an 80 by 25 screen; the corner itself
// belongs to the window.
constexpr uint16_t FULL_BOTTOM_RIGHT = 0x184F;
constexpr uint16_t PROGRAM_TOP_LEFT = 0x0300;

// The table test calls settings without checking for null, so a case that keeps the defaults still
// needs a function here.
void no_settings()
{
}

// The eighty_ cases pin down the pending wrap. Eighty glyphs from (5,0) already move the cursor to
// (6,0), and line feeds that follow directly leave it there, be it one or two; an 'A' in between
// ends that state, so its line feed goes on to row 7. A start cell outside the window is first
// clamped into it: with columns 5 to 9, a start at (10,40) puts 'a' at (10,9), wraps, and puts 'b'
// at (11,5).
const window_case window_cases[] = {
    {"eighty_then_lf_returns_only",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     5,
     0,
     eighty + "\n",
     6,
     0,
     {{5, 79, 'x'}, {6, 0, ' '}},
     no_settings},
    {"eighty_then_cr_lf",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     5,
     0,
     eighty + "\r\n",
     6,
     0,
     {{6, 0, ' '}},
     no_settings},
    {"eighty_then_two_lf",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     5,
     0,
     eighty + "\n\n",
     6,
     0,
     {{6, 0, ' '}},
     no_settings},
    {"glyph_after_wrap_clears_it",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     5,
     0,
     eighty + "A\n",
     7,
     0,
     {{6, 0, 'A'}},
     no_settings},
    {"tab_from_0",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     0,
     0,
     "\t",
     0,
     8,
     {{0, 1, ' '}},
     no_settings},
    {"tab_from_8",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     0,
     8,
     "\t",
     0,
     16,
     {},
     no_settings},
    {"tab_from_75",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     0,
     75,
     "\t",
     0,
     79,
     {},
     no_settings},
    {"tab_from_79_stays",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     0,
     79,
     "\t",
     0,
     79,
     {},
     no_settings},
    {"tab_counts_from_left_edge",
     0x0003,
     FULL_BOTTOM_RIGHT,
     0,
     3,
     "\t",
     0,
     11,
     {},
     no_settings},
    {"tab_never_changes_row",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     4,
     79,
     "\t\t",
     4,
     79,
     {},
     no_settings},
    {"backspace_at_left_edge_goes_up",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     5,
     0,
     "\b",
     4,
     79,
     {{4, 79, ' '}},
     no_settings},
    {"backspace_then_glyph_direct",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     2,
     0,
     "abc\bd",
     2,
     3,
     {{2, 0, 'a'}, {2, 1, 'b'}, {2, 2, 'd'}, {2, 3, ' '}},
     no_settings},
    {"bell_neither_writes_nor_moves",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     2,
     2,
     "\a",
     2,
     2,
     {{2, 2, ' '}},
     no_settings},
    {"control_without_meaning_is_a_glyph",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     2,
     0,
     "\x01\x1f",
     2,
     2,
     {{2, 0, 0x01}, {2, 1, 0x1F}},
     no_settings},
    {"high_codes_are_glyphs",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     2,
     0,
     "\xfe\xfb\x7f",
     2,
     3,
     {{2, 0, 0xFE}, {2, 1, 0xFB}, {2, 2, 0x7F}},
     no_settings},
    {"cursor_above_window_starts_inside",
     PROGRAM_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     1,
     5,
     "x",
     3,
     6,
     {{3, 5, 'x'}, {1, 5, ' '}},
     no_settings},
    {"empty_string_only_clamps",
     PROGRAM_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     1,
     5,
     "",
     3,
     5,
     {},
     no_settings},
    {"cursor_right_of_window_starts_at_edge",
     0x0305,
     0x1809,
     10,
     40,
     "ab",
     11,
     6,
     {{10, 9, 'a'}, {11, 5, 'b'}},
     no_settings},
    {"controls_off_lf_is_a_glyph",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     2,
     0,
     "\n\r\t",
     2,
     3,
     {{2, 0, 10}, {2, 1, 13}, {2, 2, 9}},
     [] { controls_enabled = 0; }},
    {"scroll_off_lf_on_bottom_goes_to_top",
     PROGRAM_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     24,
     7,
     "\n",
     3,
     0,
     {},
     [] { scroll_enabled = 0; }},
    {"scroll_off_lf_keeps_column_without_cr",
     PROGRAM_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     24,
     7,
     "\n",
     3,
     7,
     {},
     [] {
         // With both switches off, a line feed on the bottom row 24 goes to the window's top row 3
         // and stays in column 7; the case before differs only in returning to column 0.
         scroll_enabled = 0;
         lf_implies_cr = 0;
     }},
    {"lf_without_cr_keeps_column",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     2,
     5,
     "\n",
     3,
     5,
     {},
     [] { lf_implies_cr = 0; }},
    {"escapes_off_esc_is_a_glyph",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     2,
     0,
     "\x1b[1m",
     2,
     4,
     {{2, 0, 27}, {2, 1, '['}, {2, 3, 'm'}},
     [] { escapes_enabled = 0; }},
    {"nondestructive_backspace_only_moves",
     FULL_TOP_LEFT,
     FULL_BOTTOM_RIGHT,
     2,
     0,
     "ab\b",
     2,
     1,
     {{2, 1, 'b'}},
     [] { destructive_backspace = 0; }},
    {"wrap_in_narrow_window",
     0x050A,
     0x0A0C,
     5,
     10,
     "abcd",
     6,
     11,
     {{5, 10, 'a'}, {5, 12, 'c'}, {6, 10, 'd'}, {5, 13, ' '}},
     no_settings},
};

class window_cases_test : public testing::TestWithParam<window_case>
{
};

TEST_P(window_cases_test, cells_and_cursor)
{
    const window_case &c = GetParam();
    // The expected cells and cursor are the same for every adapter, since cell_at reads through
    // screen_segment and not a fixed address.
    for (video_adapter adapter :
         {video_adapter::vga, video_adapter::cga, video_adapter::mda}) {
        // This has to come first: it resets the console state and clears the screen, so the
        // window, switches and cursor of the case are set on top of known defaults.
        start_screen(adapter);
        window_top_left = c.top_left;
        window_bottom_right = c.bottom_right;
        c.settings();
        set_bios_cursor(c.start_row, c.start_column);
        write_bytes(c.input);
        EXPECT_EQ(bios_cursor(),
                  position_word(static_cast<uint8_t>(c.cursor_row),
                                static_cast<uint8_t>(c.cursor_column)))
            << "adapter " << static_cast<int>(adapter);
        for (const expected_glyph &g : c.glyphs) {
            EXPECT_EQ(glyph_at(g.row, g.column), g.glyph)
                << "row " << g.row << " column " << g.column;
        }
        EXPECT_EQ(offset_tracking, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(window, window_cases_test,
                         testing::ValuesIn(window_cases),
                         [](const testing::TestParamInfo<window_case> &info) {
                             // The case name becomes part of the test's name, so googletest needs
                             // it to be unique in the table and made of letters, digits and
                             // underscores only.
                             return std::string(info.param.name);
                         });

// The VGA machine is started before every test, so each body begins with a cleared screen, the
// cursor at the top left and an empty list of video calls.
class window_test : public testing::Test
{
  protected:
    void SetUp() override
    {
        start_screen(video_adapter::vga);
    }
};

// The banner is written while the window is still the full screen, and its three line feeds bring
// the cursor to row 3. Only then does program_layout narrow the window, which leaves the banner
// outside it.
TEST_F(window_test, start_up_clear_and_banner_leave_cursor_at_row_3)
{
    program_layout();
    EXPECT_EQ(row_text(0), "QUELOR banner line one");
    EXPECT_EQ(row_text(1), "banner line two");
    EXPECT_EQ(bios_cursor(), position_word(3, 0));
}

TEST_F(window_test, clear_blanks_window_in_current_attribute)
{
    screen_write("text");
    screen_attribute = 0x1E;
    window_top_left = position_word(2, 3);
    window_bottom_right = position_word(4, 6);
    screen_clear();
    EXPECT_EQ(bios_cursor(), position_word(2, 3));
    // A cell holds the attribute in its high byte and the character in its low one: 0x1E20 is a
    // space in attribute 0x1E. Both corners are checked, and column 7 just outside must keep the
    // default 0x0720.
    EXPECT_EQ(cell_at(2, 3), 0x1E20);
    EXPECT_EQ(cell_at(4, 6), 0x1E20);
    EXPECT_EQ(cell_at(4, 7), 0x0720);
    EXPECT_EQ(glyph_at(0, 0), 't');
}

// The scroll comes with the eightieth glyph, not with the next one: the row of y moves from 24 to
// 23, row 24 is blanked in the current attribute 0x1F, and the wrap is still pending afterwards.
TEST_F(window_test, last_column_of_bottom_row_scrolls_at_once)
{
    program_layout();
    set_bios_cursor(3, 0);
    screen_write("first row");
    set_bios_cursor(24, 0);
    screen_attribute = 0x1F;
    screen_write(std::string(80, 'y').c_str());
    EXPECT_EQ(bios_cursor(), position_word(24, 0));
    EXPECT_EQ(row_text(23), std::string(80, 'y'));
    EXPECT_EQ(cell_at(24, 0), 0x1F20);
    EXPECT_EQ(cell_at(24, 79), 0x1F20);
    EXPECT_EQ(row_text(3), ""); // "first row" scrolled off the window
    EXPECT_EQ(row_text(0), "QUELOR banner line one");
    EXPECT_EQ(row_text(1), "banner line two");
    EXPECT_EQ(pending_wrap, 1);
}

TEST_F(window_test, many_lines_scroll_inside_window_only)
{
    program_layout();
    char line[32];
    for (int i = 1; i <= 40; ++i) {
        snprintf(line, sizeof line, "line %02d\n", i);
        screen_write(line);
    }
    EXPECT_EQ(row_text(0), "QUELOR banner line one");
    EXPECT_EQ(row_text(2), "");
    EXPECT_EQ(row_text(3), "line 20");
    EXPECT_EQ(row_text(23), "line 40");
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(bios_cursor(), position_word(24, 0));
}

// Backing up from the window's first cell has no row above to go to, so the contents move down one
// row and the cursor lands at the end of the new blank row 3.
TEST_F(window_test, backspace_at_top_left_scrolls_down)
{
    program_layout();
    screen_write("top\nnext");
    set_bios_cursor(3, 0);
    screen_write("\b");
    EXPECT_EQ(bios_cursor(), position_word(3, 79));
    EXPECT_EQ(row_text(3), "");
    EXPECT_EQ(row_text(4), "top");
    EXPECT_EQ(row_text(5), "next");
    EXPECT_EQ(row_text(2), "");
    EXPECT_EQ(row_text(1), "banner line two");
}

TEST_F(window_test, destructive_backspace_keeps_the_attribute)
{
    screen_attribute = 0x4E;
    screen_write("Q");
    screen_attribute = 0x07;
    screen_write("\b");
    // The erased cell keeps the 0x4E it was written in, although the current attribute is 0x07 by
    // now. The 'R' then replaces it in 0x07, so the second backspace leaves 0x0720.
    EXPECT_EQ(cell_at(0, 0), 0x4E20);
    EXPECT_EQ(bios_cursor(), position_word(0, 0));
    screen_put_char('R');
    screen_put_char('\b');
    EXPECT_EQ(cell_at(0, 0), 0x0720);
}

TEST_F(window_test, form_feed_blanks_window_not_banner)
{
    program_layout();
    screen_write("one\ntwo\nthree");
    screen_write("\f");
    EXPECT_EQ(bios_cursor(), position_word(3, 0));
    for (int row = 3; row < 25; ++row) {
        EXPECT_EQ(row_text(row), "") << row;
    }
    EXPECT_EQ(row_text(0), "QUELOR banner line one");
    screen_write("after");
    EXPECT_EQ(row_text(3), "after");
}

TEST_F(window_test, put_char_nul_is_a_glyph)
{
    set_bios_cursor(1, 1);
    // A NUL can only be tested through screen_put_char, because in a string it marks the end.
    screen_put_char('\0');
    EXPECT_EQ(cell_at(1, 1), 0x0700);
    EXPECT_EQ(bios_cursor(), position_word(1, 2));
}

TEST_F(window_test, bell_reaches_teletype_service)
{
    screen_write("\a");
    screen_put_char('\a');
    // One call of function 0Eh for each of the two ways of writing; start_screen emptied the list,
    // so nothing earlier is counted.
    EXPECT_EQ(std::count(video_calls().begin(), video_calls().end(), 0x0E), 2);
    EXPECT_EQ(row_text(0), "");
}

TEST_F(window_test, direct_string_moves_the_bios_cursor_once_at_its_end)
{
    set_bios_cursor(4, 2);
    screen_write("a string of some forty characters, or so");
    // One read at the start; one place (the clamp) and one at the end.
    EXPECT_EQ(std::count(video_calls().begin(), video_calls().end(), 0x03), 1);
    EXPECT_EQ(std::count(video_calls().begin(), video_calls().end(), 0x02), 2);
    EXPECT_EQ(video_calls().back(), 0x02);
    // Function 09h writes a character through the BIOS; a count of 0 shows that the glyphs went to
    // video memory directly.
    EXPECT_EQ(std::count(video_calls().begin(), video_calls().end(), 0x09), 0);
}

// The counterpart of the direct string: three glyphs give three calls of 09h. Starting at column
// 78, 'a' and 'b' fill the row and 'c' wraps to (8,0), so wrapping works the same on this path.
TEST_F(window_test, through_bios_writes_each_glyph_with_function_09h)
{
    write_through_bios = 1;
    screen_attribute = 0x2A;
    set_bios_cursor(7, 78);
    screen_write("abc");
    EXPECT_EQ(std::count(video_calls().begin(), video_calls().end(), 0x09), 3);
    EXPECT_EQ(cell_at(7, 78), 0x2A61);
    EXPECT_EQ(cell_at(7, 79), 0x2A62);
    EXPECT_EQ(cell_at(8, 0), 0x2A63);
    EXPECT_EQ(bios_cursor(), position_word(8, 1));
}

// The pending wrap is kept between calls, so both separate line feeds leave the cursor on row 6.
// Only after the 'k' does a line feed move down again.
TEST_F(window_test, pending_wrap_survives_between_writes)
{
    set_bios_cursor(5, 0);
    screen_write(std::string(80, 'z').c_str());
    screen_write("\n");
    screen_write("\n");
    EXPECT_EQ(bios_cursor(), position_word(6, 0));
    screen_write("k\n");
    EXPECT_EQ(bios_cursor(), position_word(7, 0));
}

TEST_F(window_test, one_row_window_scroll_blanks_that_row)
{
    window_top_left = position_word(10, 0);
    window_bottom_right = position_word(10, 79);
    set_bios_cursor(10, 0);
    screen_write("only row\n");
    EXPECT_EQ(row_text(10), "");
    EXPECT_EQ(bios_cursor(), position_word(10, 0));
}

TEST(window_pages, second_page_is_written_at_its_own_segment)
{
    start_screen(video_adapter::vga);
    memory_write8(0x40, 0x62, 1); // the active page
    // The page number was changed behind the console's back, so screen_init runs again to pick up
    // the page and its segment.
    screen_init();
    EXPECT_EQ(screen_page, 1);
    // A text page takes 4096 bytes, or 0x100 paragraphs, hence 0xB800 + 0x100. Cell (2,3) lies 326
    // bytes into its page, so seen from 0xB800 the 'p' is at 4096 + 326 = 4422.
    EXPECT_EQ(screen_segment, 0xB900);
    set_bios_cursor(2, 3);
    screen_write("page one");
    EXPECT_EQ(
        memory_read8(0xB800, static_cast<uint16_t>(4096 + (2 * 80 + 3) * 2)),
        'p');
    EXPECT_EQ(memory_read8(0xB800, static_cast<uint16_t>((2 * 80 + 3) * 2)),
              ' ');
    EXPECT_EQ(memory_read16(0x40, 0x52), position_word(2, 11));
    // Each page has its own cursor word from 0x50 on; page 0's must stay untouched while page 1's
    // moves.
    EXPECT_EQ(memory_read16(0x40, 0x50), 0);
}

} // namespace

namespace
{

// The pending flag is compared too, because a cursor at column 0 looks the same whether or not a
// wrap put it there, yet the next line feed acts differently.
struct screen_state {
    std::vector<uint16_t> cells;
    uint16_t cursor;
    uint8_t pending;
};

// Writes text on a fresh screen in the window given, from row, column:
// as one direct string, or a character at a time.
screen_state written(const std::string &text, uint16_t top_left,
                     uint16_t bottom_right, int row, int column, bool direct)
{
    start_screen(video_adapter::vga);
    window_top_left = top_left;
    window_bottom_right = bottom_right;
    set_bios_cursor(row, column);
    if (direct) {
        screen_write(text.c_str());
    } else {
        for (char c : text) {
            screen_put_char(c);
        }
    }
    screen_state state;
    for (int cell = 0; cell < 80 * 25; ++cell) {
        state.cells.push_back(cell_at(cell / 80, cell % 80));
    }
    state.cursor = bios_cursor();
    state.pending = pending_wrap;
    return state;
}

} // namespace

// A direct string takes a shorter way for its runs of glyphs; the cells,
// the cursor and a pending wrap must be those of the same characters
// written one at a time, wherever a run meets a window's edge, a control
// or an escape sequence.
TEST(window_direct_runs, write_what_single_characters_write)
{
    // The literals around "7saved" and "8restored" are split because a hex escape takes in every
    // hex digit that follows: "\x1b7" would be read as one number. No text holds a NUL, which
    // would end the direct string but not the loop over single characters.
    const std::string texts[] = {
        "Analyzing  C:\\GAMES\\MAZE.EXE" + std::string(48, ' ') + "\n",
        std::string(170, 'x'),
        std::string(79, 'y') + "\n" + std::string(80, 'z') + "\nafter",
        "ab\x1b[1;31mred\x1b[0m plain\ttab\bback\rreturn\nfeed\a",
        "\x1b[5;70Hnear the edge and past it\x1b[K\x1b[2Aup",
        "\x1b"
        "7saved\x1b"
        "8restored \x1b[s\x1b[10;1Hthere\x1b[u",
        "\xFE \xFB high glyphs \x7F and \x1b[ unfinished",
        "\x0c form feed, then\x1b[2J cleared",
    };
    // Two starts lie close to a bottom right corner, so that runs are cut by wrap and scroll. In
    // the window of rows 5 to 12 and columns 10 to 40, a start at (12,38) leaves room for just
    // three glyphs.
    const struct {
        uint16_t top_left, bottom_right;
        int row, column;
    } windows[] = {
        {0x0000, 0x184F, 0, 0},
        {0x0300, 0x184F, 24, 70},
        {0x050A, 0x0C28, 6, 12},
        {0x050A, 0x0C28, 12, 38},
    };
    for (const std::string &text : texts) {
        for (const auto &w : windows) {
            // PrintToString shows control characters as escapes, so a failure message does not
            // send raw escape sequences to the terminal.
            SCOPED_TRACE(testing::Message()
                         << testing::PrintToString(text) << " window "
                         << w.top_left << "-" << w.bottom_right << " from "
                         << w.row << "," << w.column);
            screen_state direct = written(text, w.top_left, w.bottom_right,
                                          w.row, w.column, true);
            screen_state single = written(text, w.top_left, w.bottom_right,
                                          w.row, w.column, false);
            EXPECT_EQ(direct.cells, single.cells);
            EXPECT_EQ(direct.cursor, single.cursor);
            EXPECT_EQ(direct.pending, single.pending);
        }
    }
}
