// Terminal mode for real: the test program runs in a tmux pane of 80x25
// and in a larger one; the pane is read back with its colours and cursor.
#include "tmux_pane.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// ANSI colour numbers as the pane reports them (bright ones are 8-15).
constexpr int BLACK = 0, RED = 1, BLUE = 4, WHITE = 7, BRIGHT_YELLOW = 11;

const char *const GLYPH_ROW = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂ ■√░▒▓█╔═╗";
const char *const LAST_ROW = "blink under reverse name←]0;pwned←?25l end";

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the screen program in a pane; the pane stays after it has ended.
struct screen_run {
    screen_run(int width, int height, const std::string &video)
        : pane(width, height,
               std::string(SCREEN_PROGRAM) +
                   " --display=terminal --sound=off --video=" + video +
                   "; echo $? > status; exec sleep 60")
    {
    }
    // Waits for the program to end and the pane to show its last row on
    // pane row last_row.
    bool finished(size_t last_row = 24)
    {
        for (int i = 0; i < 200; ++i) {
            if (!file_text(pane.folder() + "/status").empty()) {
                rows = parse_capture(pane.capture());
                if (pane_text(rows, last_row) == LAST_ROW) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    tmux_pane pane;
    pane_rows rows;
};

// A cell of the pane; tmux leaves trailing blanks out of a capture.
pane_cell cell(const pane_rows &rows, size_t row, size_t column)
{
    if (row < rows.size() && column < rows[row].size()) {
        return rows[row][column];
    }
    return pane_cell{};
}

// The screen's rows from screen row `first` on, shown from the pane's top.
void check_rows(const pane_rows &rows, int first = 0)
{
    auto at = [&](int row) { return static_cast<size_t>(row - first); };
    if (first == 0) {
        EXPECT_EQ(pane_text(rows, 0), "QUELOR display test");
    }
    EXPECT_EQ(pane_text(rows, at(1)), GLYPH_ROW);
    EXPECT_EQ(pane_text(rows, at(2)), "");
    for (int row = 3; row <= 23; ++row) {
        char line[32];
        snprintf(line, sizeof line, "line %02d", row + 17);
        EXPECT_EQ(pane_text(rows, at(row)), line) << row;
    }
    EXPECT_EQ(pane_text(rows, at(24)), LAST_ROW);
}

class terminal_tmux_test : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (system("command -v tmux >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }
};

TEST_F(terminal_tmux_test, vga_in_80x25_pane)
{
    // At the end the shell's line goes below the screen: in a pane of the
    // screen's height the screen moves up one row to make room for it.
    screen_run run(80, 25, "vga");
    ASSERT_TRUE(run.pane.started());
    ASSERT_TRUE(run.finished(23)) << pane_text(run.rows, 23);
    EXPECT_EQ(file_text(run.pane.folder() + "/status"), "0\n");
    check_rows(run.rows, 1);
    EXPECT_EQ(pane_text(run.rows, 24), "");
    EXPECT_EQ(run.pane.query("#{cursor_x},#{cursor_y}"), "0,24\n");

    const pane_cell after_blink = cell(run.rows, 23, 5);
    EXPECT_EQ(after_blink.foreground, WHITE);
    EXPECT_EQ(after_blink.background, BLACK);
    const pane_cell blink = cell(run.rows, 23, 0);
    EXPECT_TRUE(blink.blink);
    EXPECT_EQ(blink.foreground, RED);
    const pane_cell reverse = cell(run.rows, 23, 12);
    EXPECT_EQ(reverse.foreground, BLACK);
    EXPECT_EQ(reverse.background, WHITE);
    EXPECT_FALSE(cell(run.rows, 23, 6).underline); // underline is mono only
    EXPECT_EQ(run.pane.query("#{alternate_on}"), "0\n");
    EXPECT_NE(run.pane.query("#{pane_title}"), "pwned\n");
    EXPECT_EQ(run.pane.query("#{cursor_flag}"), "1\n");
}

// In a taller pane nothing moves at the end: the title keeps its colours.
TEST_F(terminal_tmux_test, vga_in_taller_pane_keeps_every_row)
{
    screen_run run(80, 27, "vga");
    ASSERT_TRUE(run.pane.started());
    ASSERT_TRUE(run.finished()) << pane_text(run.rows, 24);
    check_rows(run.rows);
    const pane_cell title = cell(run.rows, 0, 0);
    EXPECT_EQ(title.foreground, BRIGHT_YELLOW);
    EXPECT_EQ(title.background, BLUE);
    EXPECT_EQ(run.pane.query("#{cursor_x},#{cursor_y}"), "0,25\n");
}

TEST_F(terminal_tmux_test, mda_in_larger_pane_keeps_to_the_top_left)
{
    screen_run run(100, 30, "mda");
    ASSERT_TRUE(run.pane.started());
    ASSERT_TRUE(run.finished()) << pane_text(run.rows, 24);
    check_rows(run.rows);
    for (size_t row = 25; row < 30; ++row) {
        EXPECT_EQ(pane_text(run.rows, row), "") << row;
    }
    // The monochrome looks: underline, reverse, and no colours.
    EXPECT_TRUE(cell(run.rows, 24, 6).underline);
    EXPECT_EQ(cell(run.rows, 24, 12).background, WHITE);
    EXPECT_EQ(cell(run.rows, 24, 12).foreground, BLACK);
    EXPECT_EQ(cell(run.rows, 0, 0).foreground, 15); // bright, not yellow
    EXPECT_EQ(cell(run.rows, 0, 0).background, BLACK);
    EXPECT_TRUE(cell(run.rows, 24, 0).blink);
    // The shell's line starts below the screen.
    EXPECT_EQ(run.pane.query("#{cursor_x},#{cursor_y}"), "0,25\n");
}

} // namespace
