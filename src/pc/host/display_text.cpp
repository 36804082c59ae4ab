#include "host/display_text.h"

#include "host/cp437.h"
#include "host/display_output.h"
#include "video/adapter.h"

#include <string>

namespace
{

constexpr size_t FLUSH_AT = 1 << 16;

// Screen rows above this one are already in the transcript.
int next_row = 0;
std::string pending;

bool is_blank(uint8_t code)
{
    return code == ' ' || code == 0;
}

// The active page's cells, looked up once per scroll or finish.
const unsigned char *page = nullptr;

const unsigned char *cell(int row, int column)
{
    return page + (row * SCREEN_COLUMNS + column) * 2;
}

// The last column of row from..to that holds text, or -1.
int last_text_column(int row, int from, int to)
{
    for (int column = to; column >= from; --column) {
        if (!is_blank(cell(row, column)[0])) {
            return column;
        }
    }
    return -1;
}

// Writes the row's cells in columns left..right (blanks before left), with
// its trailing blanks removed.
void write_row(int row, int left, int right)
{
    int last = last_text_column(row, left, right);
    for (int column = 0; column <= last; ++column) {
        pending += column < left ? " " : cp437_utf8(cell(row, column)[0]);
    }
    pending += '\n';
    if (pending.size() >= FLUSH_AT) {
        transcript_flush();
    }
}

void write_rows_above(int top)
{
    for (; next_row < top; ++next_row) {
        write_row(next_row, 0, SCREEN_COLUMNS - 1);
    }
}

} // namespace

void transcript_start()
{
    next_row = 0;
    pending.clear();
}

void transcript_scroll(const screen_rectangle &area, uint8_t lines, bool up)
{
    // A scroll down pushes rows off the rectangle's foot: they were never
    // above the cursor's flow of text, so nothing is kept of them.
    if (!up) {
        return;
    }
    page = adapter_page_cells(adapter_active_page());
    int top = area.top;
    int bottom = area.bottom;
    int height = bottom - top + 1;
    int leaving_last = top + lines - 1;
    if (lines >= height) {
        // A clear keeps the rows that hold text, up to the last of them.
        leaving_last = -1;
        for (int row = top; row <= bottom; ++row) {
            if (last_text_column(row, area.left, area.right) >= 0) {
                leaving_last = row;
            }
        }
        if (leaving_last < 0) {
            return;
        }
    }
    bool above_written = next_row > top;
    write_rows_above(top);
    int first = above_written && next_row <= bottom + 1 ? next_row : top;
    for (int row = first; row <= leaving_last; ++row) {
        write_row(row, area.left, area.right);
    }
    if (!above_written) {
        next_row = top;
    } else if (next_row <= bottom + 1) {
        // Rows already written move up with the rest of the rectangle.
        next_row = next_row - lines > top ? next_row - lines : top;
    }
}

void transcript_flush()
{
    if (!pending.empty()) {
        display_write(pending);
        pending.clear();
    }
}

void transcript_finish()
{
    page = adapter_page_cells(adapter_active_page());
    int last_row = -1;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        if (last_text_column(row, 0, SCREEN_COLUMNS - 1) >= 0) {
            last_row = row;
        }
    }
    write_rows_above(last_row + 1);
    transcript_flush();
}
