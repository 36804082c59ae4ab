#include "host/display_text.h"

#include "host/cp437.h"
#include "host/display_log.h"
#include "host/display_output.h"
#include "video/adapter.h"

#include <cstring>
#include <string>

namespace
{

constexpr size_t FLUSH_AT = 1 << 16;
// The most one row adds: three bytes of UTF-8 a cell, and its line end.
constexpr size_t ROW_BYTES = SCREEN_COLUMNS * 3 + 1;
constexpr int CLOSED = -1; // a row written whole, with its line end

// What the transcript holds of each screen row: its characters as they
// were written (blanks past what was written), and whether it was written.
// The rows move with the screen's scrolls.
unsigned char held[SCREEN_ROWS][SCREEN_COLUMNS];
bool written[SCREEN_ROWS];
// The row whose line has no line end yet (the cursor's row at a key
// wait), and how many of its columns are out.
int open_row = -1;
int open_columns = 0;
std::string pending;
// Where the text goes: standard output (text mode), the log, or both.
bool to_display = true;

// The active page's cells, looked up once per event.
const unsigned char *page = nullptr;

bool is_blank(uint8_t code)
{
    return code == ' ' || code == 0;
}

uint8_t character(int row, int column)
{
    return page[(row * SCREEN_COLUMNS + column) * 2];
}

// The last column of row from..to that holds text, or -1.
int last_text_column(int row, int from, int to)
{
    for (int column = to; column >= from; --column) {
        if (!is_blank(character(row, column))) {
            return column;
        }
    }
    return -1;
}

// True when a cell of columns from..to-1 holds text that the transcript
// does not: a cell that was only blanked has lost nothing worth a line.
bool gained_text(int row, int from, int to)
{
    for (int column = from; column < to; ++column) {
        uint8_t code = character(row, column);
        if (!is_blank(code) && code != held[row][column]) {
            return true;
        }
    }
    return false;
}

// A whole row's cells and what the transcript held of it when it last had
// gained no text: while both stay the same, it still has none. The rows
// above the window (the banner) are asked at every scroll.
unsigned char quiet_cells[SCREEN_ROWS][SCREEN_COLUMNS * 2];
unsigned char quiet_held[SCREEN_ROWS][SCREEN_COLUMNS];
bool quiet_known[SCREEN_ROWS];

bool row_gained_text(int row)
{
    const unsigned char *cells = page + row * SCREEN_COLUMNS * 2;
    if (quiet_known[row] &&
        std::memcmp(quiet_cells[row], cells, sizeof quiet_cells[row]) == 0 &&
        std::memcmp(quiet_held[row], held[row], sizeof held[row]) == 0) {
        return false;
    }
    if (gained_text(row, 0, SCREEN_COLUMNS)) {
        return true;
    }
    std::memcpy(quiet_cells[row], cells, sizeof quiet_cells[row]);
    std::memcpy(quiet_held[row], held[row], sizeof held[row]);
    quiet_known[row] = true;
    return false;
}

// Each code's glyph as the transcript writes it (a blank for 00h), made
// once: four bytes of room, and how many of them count.
struct glyph_bytes {
    char bytes[4];
    uint8_t length;
};
glyph_bytes glyphs[256];

void make_glyphs()
{
    for (int code = 0; code < 256; ++code) {
        auto value = static_cast<uint8_t>(code);
        const char *text = is_blank(value) ? " " : cp437_utf8(value);
        size_t length = std::strlen(text);
        std::memset(glyphs[code].bytes, 0, sizeof glyphs[code].bytes);
        std::memcpy(glyphs[code].bytes, text, length);
        glyphs[code].length = static_cast<uint8_t>(length);
    }
}

void write_pending();

// The text is held in room taken once at the start, so that a run short of
// memory never has the transcript grow its buffer: it is written out first.
void append_cells(int row, int from, int to)
{
    if (pending.size() + ROW_BYTES > pending.capacity()) {
        write_pending();
    }
    // The row's glyphs are gathered here (four bytes stored for each, the
    // length counted) and join the text in one piece.
    char text[SCREEN_COLUMNS * 4];
    size_t length = 0;
    for (int column = from; column < to; ++column) {
        uint8_t code = character(row, column);
        held[row][column] = code;
        const glyph_bytes &glyph = glyphs[code];
        std::memcpy(text + length, glyph.bytes, sizeof glyph.bytes);
        length += glyph.length;
    }
    pending.append(text, length);
}

void write_pending()
{
    if (!pending.empty()) {
        if (to_display) {
            display_write(pending);
        }
        display_log_write(pending);
        pending.clear();
    }
}

void end_line()
{
    if (pending.size() + 1 > pending.capacity()) {
        write_pending();
    }
    pending += '\n';
    if (pending.size() >= FLUSH_AT) {
        write_pending();
    }
}

void settle_row(int row, int open_to);

void close_open_row()
{
    if (open_row >= 0) {
        settle_row(open_row, CLOSED);
    }
}

// Brings the transcript up to date with a row: CLOSED writes what it lacks
// and ends the line; open_to >= 0 writes the row up to that column and
// leaves its line open.
void settle_row(int row, int open_to)
{
    if (row == open_row) {
        if (!gained_text(row, 0, open_columns)) {
            if (open_to == CLOSED) {
                int end = last_text_column(row, 0, SCREEN_COLUMNS - 1) + 1;
                if (end > open_columns) {
                    append_cells(row, open_columns, end);
                }
                open_row = -1;
                end_line();
            } else if (open_to > open_columns) {
                append_cells(row, open_columns, open_to);
                open_columns = open_to;
            }
            return;
        }
        // What was written of the line no longer stands: the row again.
        open_row = -1;
        end_line();
    } else if (written[row] && !row_gained_text(row)) {
        return;
    } else {
        close_open_row();
    }
    std::memset(held[row], ' ', sizeof held[row]);
    written[row] = open_to != 0;
    if (open_to == CLOSED) {
        append_cells(row, 0, last_text_column(row, 0, SCREEN_COLUMNS - 1) + 1);
        end_line();
    } else if (open_to > 0) {
        append_cells(row, 0, open_to);
        open_row = row;
        open_columns = open_to;
    }
}

void settle_rows_through(int last)
{
    for (int row = 0; row <= last; ++row) {
        settle_row(row, CLOSED);
    }
}

void forget_cells(int row, const screen_rectangle &area)
{
    std::memset(held[row] + area.left, ' ',
                static_cast<size_t>(area.right - area.left + 1));
    if (area.left == 0 && area.right == SCREEN_COLUMNS - 1) {
        written[row] = false;
    }
}

void move_row(int to, int from, const screen_rectangle &area)
{
    std::memcpy(held[to] + area.left, held[from] + area.left,
                static_cast<size_t>(area.right - area.left + 1));
    written[to] = written[from];
}

void clear(const screen_rectangle &area)
{
    // Only rows that hold text in the rectangle lose anything.
    int last = -1;
    for (int row = area.top; row <= area.bottom; ++row) {
        if (last_text_column(row, area.left, area.right) >= 0 ||
            row == open_row) {
            last = row;
        }
    }
    if (last >= 0) {
        settle_rows_through(last);
    }
    // What the transcript held of the blanked cells no longer stands there:
    // text written there again is new.
    for (int row = area.top; row <= area.bottom; ++row) {
        forget_cells(row, area);
    }
}

void scroll_up(const screen_rectangle &area, int lines)
{
    settle_rows_through(area.top + lines - 1);
    bool full_width = area.left == 0 && area.right == SCREEN_COLUMNS - 1;
    if (!full_width && open_row >= area.top && open_row <= area.bottom) {
        close_open_row();
    }
    if (full_width) {
        // The rows are one block: moved in one piece.
        size_t kept = static_cast<size_t>(area.bottom - area.top + 1 - lines);
        std::memmove(held[area.top], held[area.top + lines],
                     kept * sizeof held[0]);
        std::memmove(written + area.top, written + area.top + lines,
                     kept * sizeof written[0]);
    } else {
        for (int row = area.top; row + lines <= area.bottom; ++row) {
            move_row(row, row + lines, area);
        }
    }
    for (int row = area.bottom - lines + 1; row <= area.bottom; ++row) {
        forget_cells(row, area);
    }
    if (open_row >= area.top && open_row <= area.bottom) {
        open_row -= lines;
    }
}

// Rows pushed off the rectangle's foot are kept too, when they hold text
// the transcript lacks; the rows above them go first, in order.
void scroll_down(const screen_rectangle &area, int lines)
{
    bool full_width = area.left == 0 && area.right == SCREEN_COLUMNS - 1;
    int first_leaving = area.bottom - lines + 1;
    bool loses_text = false;
    for (int row = first_leaving; row <= area.bottom; ++row) {
        if (row == open_row || gained_text(row, area.left, area.right + 1)) {
            loses_text = true;
        }
    }
    if (loses_text) {
        settle_rows_through(area.bottom);
    }
    if (!full_width && open_row >= area.top && open_row <= area.bottom) {
        close_open_row();
    }
    for (int row = area.bottom; row - lines >= area.top; --row) {
        move_row(row, row - lines, area);
    }
    for (int row = area.top; row < area.top + lines; ++row) {
        forget_cells(row, area);
    }
    if (open_row >= area.top && open_row <= area.bottom) {
        open_row += lines;
    }
}

} // namespace

void transcript_start(bool to_display_output)
{
    to_display = to_display_output;
    make_glyphs();
    std::memset(quiet_known, 0, sizeof quiet_known);
    std::memset(held, ' ', sizeof held);
    std::memset(written, 0, sizeof written);
    open_row = -1;
    open_columns = 0;
    pending.clear();
    pending.reserve(FLUSH_AT + ROW_BYTES);
}

void transcript_scroll(const screen_rectangle &area, uint8_t lines, bool up)
{
    page = adapter_page_cells(adapter_active_page());
    int height = area.bottom - area.top + 1;
    if (lines >= height) {
        clear(area);
    } else if (up) {
        scroll_up(area, lines);
    } else {
        scroll_down(area, lines);
    }
}

void transcript_flush()
{
    page = adapter_page_cells(adapter_active_page());
    uint16_t cursor = adapter_cursor(adapter_active_page());
    int row = cursor >> 8 < SCREEN_ROWS ? cursor >> 8 : SCREEN_ROWS - 1;
    int column =
        (cursor & 0xFF) < SCREEN_COLUMNS ? cursor & 0xFF : SCREEN_COLUMNS - 1;
    settle_rows_through(row - 1);
    settle_row(row, column);
    write_pending();
}

void transcript_finish()
{
    page = adapter_page_cells(adapter_active_page());
    int last_row = open_row;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        if (last_text_column(row, 0, SCREEN_COLUMNS - 1) >= 0) {
            last_row = row;
        }
    }
    settle_rows_through(last_row);
    write_pending();
}
