#include "host/display_terminal.h"

#include "host/cp437.h"
#include "host/display_output.h"
#include "video/adapter.h"

#include "host/exit_signals.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

// PC colour numbers 0-7 as ANSI colour numbers.
constexpr int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::array<uint16_t, SCREEN_CELLS> shown{};
bool drawn_once = false;
int shown_cursor_row = -1;
int shown_cursor_column = -1;
int visible_rows = SCREEN_ROWS;
int visible_columns = SCREEN_COLUMNS;
// The screen row shown on the terminal's first row.
int viewport_top = 0;
volatile sig_atomic_t redraw_requested = 0;
// How to leave the terminal, written anew after every frame into the
// buffer not in use: plain data, so that a signal handler may read it.
char leave_texts[2][32] = {"", ""};
volatile sig_atomic_t leave_current = 0;
std::string frame;

void append_number(std::string &out, int value)
{
    out += std::to_string(value);
}

void append_move(std::string &out, int row, int column)
{
    out += "\x1b[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, column + 1);
    out += 'H';
}

// On the monochrome card only a few looks exist: normal, bright,
// underlined (foreground 1), reverse (black on 7) and invisible.
void append_monochrome(std::string &out, uint8_t attribute)
{
    int foreground = attribute & 7;
    int background = attribute >> 4 & 7;
    if (foreground == 0 && background == 7) {
        out += "30;47";
    } else if (foreground == 0 && background == 0) {
        out += "30;40";
    } else {
        out += (attribute & 8) != 0 ? "97;40" : "37;40";
        if (foreground == 1) {
            out += ";4";
        }
    }
}

void append_colour(std::string &out, uint8_t attribute)
{
    int foreground = ANSI_COLOUR[attribute & 7];
    int background = ANSI_COLOUR[attribute >> 4 & 7];
    append_number(out, ((attribute & 8) != 0 ? 90 : 30) + foreground);
    out += ';';
    append_number(out, 40 + background);
}

void append_attribute(std::string &out, uint8_t attribute)
{
    out += "\x1b[0;";
    if (adapter_is_monochrome()) {
        append_monochrome(out, attribute);
    } else {
        append_colour(out, attribute);
    }
    if ((attribute & 0x80) != 0) {
        out += ";5";
    }
    out += 'm';
}

void measure_terminal()
{
    visible_rows = SCREEN_ROWS;
    visible_columns = SCREEN_COLUMNS;
    winsize size{};
    if (ioctl(display_output_fd(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
        size.ws_col > 0) {
        visible_rows = size.ws_row < SCREEN_ROWS ? size.ws_row : SCREEN_ROWS;
        visible_columns =
            size.ws_col < SCREEN_COLUMNS ? size.ws_col : SCREEN_COLUMNS;
    }
}

bool line_holds_text(const unsigned char *cells, int row)
{
    for (int column = 0; column < visible_columns; ++column) {
        uint8_t code = cells[(row * SCREEN_COLUMNS + column) * 2];
        if (code != ' ' && code != 0) {
            return true;
        }
    }
    return false;
}

// Colours reset, and the cursor at the start of the first line below the
// text shown and not before the cursor's line (past the cursor when it is
// not at a line's start); at the terminal's foot a line end makes room.
void prepare_leave_text(const unsigned char *cells, int top, int cursor_line,
                        int cursor_column)
{
    int line = cursor_column == 0 ? cursor_line : cursor_line + 1;
    for (int below = visible_rows - 1; below >= line; --below) {
        if (line_holds_text(cells, top + below)) {
            line = below + 1;
            break;
        }
    }
    int next = 1 - leave_current;
    if (line < visible_rows) {
        std::snprintf(leave_texts[next], sizeof leave_texts[next],
                      "\x1b[0m\x1b[%d;1H", line + 1);
    } else {
        std::snprintf(leave_texts[next], sizeof leave_texts[next],
                      "\x1b[0m\x1b[%d;1H\r\n", visible_rows);
    }
    leave_current = next;
    exit_signals_set_emergency_output(leave_texts[next]);
}

// The top row of the viewport: 0 while the cursor's row fits, else just
// low enough that the cursor's row is the last one shown.
int viewport_for(int cursor_row)
{
    return cursor_row < visible_rows ? 0 : cursor_row - visible_rows + 1;
}

} // namespace

void terminal_start()
{
    drawn_once = false;
    redraw_requested = 0;
    shown_cursor_row = -1;
    shown_cursor_column = -1;
    viewport_top = 0;
    leave_texts[0][0] = leave_texts[1][0] = '\0';
    measure_terminal();
}

void terminal_redraw_whole()
{
    redraw_requested = 1;
}

void terminal_frame()
{
    frame.clear();
    bool whole = !drawn_once;
    if (redraw_requested != 0) {
        redraw_requested = 0;
        whole = true;
    }
    // Measured at every frame (one ioctl), so that a resize is never
    // missed, not even one that came while the process was stopped.
    int rows = visible_rows;
    int columns = visible_columns;
    measure_terminal();
    if (rows != visible_rows || columns != visible_columns) {
        whole = true;
    }
    uint16_t cursor = adapter_cursor(adapter_active_page());
    int cursor_row = cursor >> 8 < SCREEN_ROWS ? cursor >> 8 : SCREEN_ROWS - 1;
    int top = viewport_for(cursor_row);
    if (top != viewport_top) {
        viewport_top = top;
        whole = true;
    }
    if (whole) {
        frame += "\x1b[0m\x1b[H\x1b[2J";
        shown_cursor_row = -1;
    }
    const unsigned char *cells = adapter_page_cells(adapter_active_page());
    int at_row = -1;
    int at_column = -1;
    int attribute = -1;
    for (int line = 0; line < visible_rows; ++line) {
        int row = top + line;
        for (int column = 0; column < visible_columns; ++column) {
            int index = row * SCREEN_COLUMNS + column;
            uint16_t value = static_cast<uint16_t>(cells[index * 2] |
                                                   cells[index * 2 + 1] << 8);
            if (!whole && shown[static_cast<size_t>(index)] == value) {
                continue;
            }
            shown[static_cast<size_t>(index)] = value;
            if (line != at_row || column != at_column) {
                append_move(frame, line, column);
            }
            uint8_t cell_attribute = static_cast<uint8_t>(value >> 8);
            if (cell_attribute != attribute) {
                append_attribute(frame, cell_attribute);
                attribute = cell_attribute;
            }
            frame += cp437_utf8(static_cast<uint8_t>(value & 0xFF));
            at_row = line;
            at_column = column + 1;
        }
    }
    int cursor_line = cursor_row - top;
    int cursor_column =
        (cursor & 0xFF) < visible_columns ? cursor & 0xFF : visible_columns - 1;
    bool cursor_moved =
        cursor_line != shown_cursor_row || cursor_column != shown_cursor_column;
    if (!frame.empty() || cursor_moved) {
        append_move(frame, cursor_line, cursor_column);
        shown_cursor_row = cursor_line;
        shown_cursor_column = cursor_column;
    }
    drawn_once = true;
    if (!frame.empty()) {
        display_write(frame);
        prepare_leave_text(cells, top, cursor_line, cursor_column);
    }
}

void terminal_finish()
{
    terminal_frame();
    display_write(terminal_leave_text());
}

const char *terminal_leave_text()
{
    return leave_texts[leave_current];
}
