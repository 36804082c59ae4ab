// The character writer: controls, glyphs and the start of sequences.
#include "console/console.h"
#include "console/console_internal.h"
#include "console/escape.h"
#include "console/video_calls.h"
#include "pc/bus.h"

namespace
{

constexpr uint8_t BEL = 7;
constexpr uint8_t BS = 8;
constexpr uint8_t TAB = 9;
constexpr uint8_t LF = 10;
constexpr uint8_t FF = 12;
constexpr uint8_t CR = 13;
constexpr uint8_t ESC = 27;
constexpr uint8_t TAB_WIDTH = 8;
constexpr uint16_t CGA_STATUS_PORT = 0x3DA;
constexpr uint8_t STATUS_RETRACE = 0x01;

// Waits for a retrace to begin: out of any retrace under way, then into
// the next one.
void wait_for_retrace()
{
    // A retrace already under way may be nearly over, so its rest isn't used.
    while ((port_read(CGA_STATUS_PORT) & STATUS_RETRACE) != 0) {
    }
    while ((port_read(CGA_STATUS_PORT) & STATUS_RETRACE) == 0) {
    }
}

void line_feed()
{
    // Filling the last column has already moved to the next row. A second move would leave an
    // empty row after a line of exactly the window's width.
    if (pending_wrap != 0) {
        carriage_return();
    } else if (lf_implies_cr != 0) {
        carriage_return();
        line_down();
    } else {
        line_down();
    }
}

void backspace()
{
    cursor_back();
    if (destructive_backspace != 0) {
        // The BIOS writes at its own cursor, which lags behind during a direct-output string, so
        // it is brought up before the blank is written.
        bios_cursor_to_working();
        bios_write_characters(' ', 1);
    }
}

void tab()
{
    int left = window_left();
    // Tab stops count from the window's left edge. With left 0, column 10 goes to 16; with left 4,
    // it goes to 12.
    int column = left + TAB_WIDTH * ((working_column - left) / TAB_WIDTH + 1);
    // The column must fit a byte: 256 would turn into 0 and land at the left edge, while 255 is
    // clamped to the right one by cursor_place.
    if (column > 0xFF) {
        column = 0xFF;
    }
    cursor_place(position_word(working_row, static_cast<uint8_t>(column)));
}

void control(uint8_t c)
{
    switch (c) {
    case CR:
        carriage_return();
        break;
    case LF:
        line_feed();
        break;
    case BS:
        backspace();
        break;
    case BEL:
        bios_bell();
        break;
    case TAB:
        tab();
        break;
    case FF:
        clear_window();
        break;
    default:
        put_glyph(c);
        break;
    }
}

} // namespace

void emit_char(uint8_t c)
{
    // CR and LF skip this block. They leave pending_wrap for line_feed to see, and they act even
    // in the middle of an escape sequence without ending it.
    if (c != CR && c != LF) {
        pending_wrap = 0;
        if (escape_in_progress()) {
            escape_step(c);
            return;
        }
        if (c >= 32) {
            put_glyph(c);
            return;
        }
        if (c == ESC && escapes_enabled != 0) {
            escape_start();
            return;
        }
    }
    // With controls off, CR and LF are drawn as glyphs as well.
    if (controls_enabled == 0) {
        put_glyph(c);
        return;
    }
    control(c);
}

const char *put_glyph_run(const char *text)
{
    // The last column is left to put_glyph, whose cursor_advance does the wrap.
    if (offset_tracking == 0 || escape_in_progress() ||
        working_column >= window_right()) {
        return text;
    }
    const char *at = text;
    // From column 10 with the right edge at 79, at most 69 glyphs go out, and the working column
    // ends at 79.
    const char *last = text + (window_right() - working_column);
    uint16_t segment = screen_segment;
    uint16_t offset = screen_offset;
    auto attribute = static_cast<uint16_t>(screen_attribute << 8);
    bool wait = retrace_wait != 0;
    for (; at != last; ++at) {
        auto c = static_cast<uint8_t>(*at);
        // Also ends the loop at the string's NUL.
        if (c < 32) {
            break;
        }
        if (wait) {
            wait_for_retrace();
        }
        // The attribute is the high byte of a cell and the character the low one: 'A' in attribute
        // 7 is 0x0741.
        memory_write16(segment, offset, static_cast<uint16_t>(attribute | c));
        offset = static_cast<uint16_t>(offset + 2);
    }
    // When nothing was written pending_wrap must stay, because the next character may be the line
    // feed that depends on it.
    if (at != text) {
        pending_wrap = 0;
        working_column = static_cast<uint8_t>(working_column + (at - text));
        screen_offset = offset;
    }
    return at;
}

void put_glyph(uint8_t c)
{
    if (write_through_bios != 0) {
        bios_write_cells(c, screen_attribute, 1);
    } else {
        // Without a tracked offset the cell is found from the position: row 3, column 5 is (3 * 80
        // + 5) * 2 = 490.
        uint16_t offset = offset_tracking != 0
                              ? screen_offset
                              : static_cast<uint16_t>(
                                    (working_row * 80 + working_column) * 2);
        uint16_t cell = static_cast<uint16_t>(screen_attribute << 8 | c);
        if (retrace_wait != 0) {
            wait_for_retrace();
        }
        memory_write16(screen_segment, offset, cell);
    }
    // Comes after the write, since it moves the position the glyph was written at and may scroll.
    cursor_advance();
}
