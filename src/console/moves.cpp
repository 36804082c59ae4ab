// The working position and its moves inside the window.
#include "console/console.h"
#include "console/console_internal.h"
#include "console/video_calls.h"

// Change these through move_to, cursor_place or clear_window, which keep the screen offset or the
// BIOS cursor in step.
uint8_t working_row = 0;
uint8_t working_column = 0;

namespace
{

constexpr int ROW_BYTES = 160;
constexpr int CELL_BYTES = 2;

// Moves the working position; the BIOS cursor follows unless a direct
// string is running, when only the offset is carried along.
void move_to(uint8_t row, uint8_t column)
{
    if (offset_tracking != 0) {
        // Needs the old position, so it comes before the assignments below. From column 79 to
        // column 0 of the next row the change is 160 - 158 = 2 bytes.
        int delta = (row - working_row) * ROW_BYTES +
                    (column - working_column) * CELL_BYTES;
        screen_offset = static_cast<uint16_t>(screen_offset + delta);
    }
    working_row = row;
    working_column = column;
    if (offset_tracking == 0) {
        bios_set_cursor(working_position());
    }
}

} // namespace

uint8_t window_top()
{
    return position_row(window_top_left);
}

uint8_t window_left()
{
    return position_column(window_top_left);
}

uint8_t window_bottom()
{
    return position_row(window_bottom_right);
}

uint8_t window_right()
{
    return position_column(window_bottom_right);
}

uint16_t working_position()
{
    return position_word(working_row, working_column);
}

void cursor_place(uint16_t position)
{
    uint8_t row = position_row(position);
    uint8_t column = position_column(position);
    // In a window from row 3 to row 24, row 0 becomes 3 and row 30 becomes 24. The upper limits
    // are tested last, so they win if the corners are reversed.
    if (row < window_top()) {
        row = window_top();
    }
    if (row > window_bottom()) {
        row = window_bottom();
    }
    if (column < window_left()) {
        column = window_left();
    }
    if (column > window_right()) {
        column = window_right();
    }
    working_row = row;
    working_column = column;
    if (offset_tracking != 0) {
        // Computed afresh from the position, not by a difference as in move_to.
        screen_offset = static_cast<uint16_t>((row * 80 + column) * CELL_BYTES);
    } else {
        bios_set_cursor(working_position());
    }
}

// One cell to the right, or from the last column to the start of the next row, which may scroll
// the window.
void cursor_advance()
{
    if (working_column < window_right()) {
        move_to(working_row, static_cast<uint8_t>(working_column + 1));
        return;
    }
    // Tells line_feed that this row change has been made, so a line feed right after the wrap
    // doesn't move down again.
    pending_wrap = 1;
    carriage_return();
    line_down();
}

void carriage_return()
{
    move_to(working_row, window_left());
}

// Keeps the column. On the bottom row the window scrolls up under a cursor that stays, or, with
// scrolling off, the cursor goes round to the top row.
void line_down()
{
    if (working_row < window_bottom()) {
        move_to(static_cast<uint8_t>(working_row + 1), working_column);
    } else if (scroll_enabled != 0) {
        scroll_window(SCROLL_UP, 1);
        // The position is unchanged, so a tracked offset stays as it is; otherwise this sets the
        // BIOS cursor again after the scroll.
        move_to(working_row, working_column);
    } else {
        move_to(window_top(), working_column);
    }
}

void line_up()
{
    if (working_row > window_top()) {
        move_to(static_cast<uint8_t>(working_row - 1), working_column);
    } else if (scroll_enabled != 0) {
        scroll_window(SCROLL_DOWN, 1);
        move_to(working_row, working_column);
    } else {
        move_to(window_bottom(), working_column);
    }
}

// At the left edge it goes to the right edge of the row above; on the top row line_up then scrolls
// down or goes round to the bottom.
void cursor_back()
{
    if (working_column > window_left()) {
        move_to(working_row, static_cast<uint8_t>(working_column - 1));
        return;
    }
    move_to(working_row, window_right());
    line_up();
}

void scroll_window(scroll_direction direction, uint8_t lines)
{
    uint8_t top = window_top();
    uint8_t bottom = window_bottom();
    // A window with reversed corners has no cells to scroll.
    if (window_left() > window_right() || top > bottom) {
        return;
    }
    // A count of 0 makes the BIOS blank the whole window. Rows 3 to 24 are 22 rows: 21 lines still
    // scroll, 22 or more become 0.
    uint8_t count = lines > bottom - top ? 0 : lines;
    bios_scroll(direction == SCROLL_UP, count, window_top_left,
                window_bottom_right, screen_attribute);
}

void clear_window()
{
    uint8_t row = window_top();
    uint8_t column = window_left();
    if (offset_tracking != 0) {
        screen_offset = static_cast<uint16_t>((row * 80 + column) * CELL_BYTES);
    }
    working_row = row;
    working_column = column;
    if (offset_tracking == 0) {
        bios_set_cursor(working_position());
    }
    // The blanks take the current screen_attribute, so a background colour set before clearing
    // fills the window.
    bios_scroll(true, 0, window_top_left, window_bottom_right,
                screen_attribute);
}

void bios_cursor_to_working()
{
    // Outside a direct-output string each move has already set the BIOS cursor, so nothing is left
    // to do.
    if (offset_tracking != 0) {
        bios_set_cursor(working_position());
    }
}
