#include "video/video_bios.h"

#include "core/interrupts.h"
#include "host/sound.h"
#include "video/adapter.h"
#include "video/video_events.h"

#include <array>
#include <cstring>

namespace
{

constexpr uint8_t BELL = 7;
constexpr uint8_t BACKSPACE = 8;
constexpr uint8_t LINE_FEED = 10;
constexpr uint8_t CARRIAGE_RETURN = 13;
constexpr uint8_t EGA_INFORMATION = 0x10;

void store_cell(unsigned char *cell, uint8_t character, uint8_t attribute)
{
    cell[0] = character;
    cell[1] = attribute;
}

// Scrolls a rectangle of the active page; lines 0 or beyond its height
// blanks all of it. Corners beyond the screen stop at its edge; crossed
// corners do nothing.
void scroll_rectangle(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
                      uint8_t lines, uint8_t attribute, bool up)
{
    if (bottom >= SCREEN_ROWS) {
        bottom = SCREEN_ROWS - 1;
    }
    if (right >= SCREEN_COLUMNS) {
        right = SCREEN_COLUMNS - 1;
    }
    if (top > bottom || left > right) {
        return;
    }
    uint8_t height = static_cast<uint8_t>(bottom - top + 1);
    if (lines == 0 || lines > height) {
        lines = height;
    }
    video_announce_scroll({top, left, bottom, right}, lines, up);

    unsigned char *cells = adapter_page_cells(adapter_active_page());
    size_t row_bytes = static_cast<size_t>(right - left + 1) * 2;
    auto row_at = [&](int row) {
        return cells + (row * SCREEN_COLUMNS + left) * 2;
    };
    int kept = height - lines;
    if (left == 0 && right == SCREEN_COLUMNS - 1) {
        // Whole rows are one block: moved in one piece.
        if (kept > 0) {
            std::memmove(row_at(up ? top : top + lines),
                         row_at(up ? top + lines : top),
                         static_cast<size_t>(kept) * row_bytes);
        }
    } else {
        for (int i = 0; i < kept; ++i) {
            int to = up ? top + i : bottom - i;
            int from = up ? to + lines : to - lines;
            std::memmove(row_at(to), row_at(from), row_bytes);
        }
    }
    for (int i = kept; i < height; ++i) {
        unsigned char *row = row_at(up ? top + i : bottom - i);
        for (size_t at = 0; at < row_bytes; at += 2) {
            store_cell(row + at, ' ', attribute);
        }
    }
}

// A fill of more than one cell blanks what stood there (the erase
// sequences of a console): it is announced as a clear of the cells it
// covers, row by row, so that a transcript keeps what they held.
void announce_fill(int first, int last)
{
    for (int at = first; at < last;) {
        int row = at / SCREEN_COLUMNS;
        int end = (row + 1) * SCREEN_COLUMNS < last ? (row + 1) * SCREEN_COLUMNS
                                                    : last;
        auto position = [](int value) { return static_cast<uint8_t>(value); };
        video_announce_scroll({position(row), position(at % SCREEN_COLUMNS),
                               position(row),
                               position((end - 1) % SCREEN_COLUMNS)},
                              1, true);
        at = end;
    }
}

// Writes count cells from a page's cursor on, row after row, up to the
// end of the page; the cursor stays.
void repeat_at_cursor(uint8_t page, uint8_t character, uint8_t attribute,
                      uint16_t count, bool keep_attribute)
{
    unsigned char *cells = adapter_page_cells(page);
    if (cells == nullptr) {
        return;
    }
    uint16_t cursor = adapter_cursor(page);
    int row = cursor >> 8;
    int column = cursor & 0xFF;
    if (row >= SCREEN_ROWS || column >= SCREEN_COLUMNS) {
        return;
    }
    int first = row * SCREEN_COLUMNS + column;
    int last = first + count;
    if (last > SCREEN_CELLS) {
        last = SCREEN_CELLS;
    }
    if (count > 1 && page == adapter_active_page()) {
        announce_fill(first, last);
    }
    for (int at = first; at < last; ++at) {
        unsigned char *cell = cells + at * 2;
        store_cell(cell, character, keep_attribute ? cell[1] : attribute);
    }
}

void set_cursor_position(cpu_registers &registers)
{
    adapter_set_cursor(register_high(registers.bx), registers.dx);
}

void get_cursor_position(cpu_registers &registers)
{
    registers.dx = adapter_cursor(register_high(registers.bx));
    registers.cx = adapter_cursor_shape();
}

void scroll_up(cpu_registers &registers)
{
    scroll_rectangle(register_high(registers.cx), register_low(registers.cx),
                     register_high(registers.dx), register_low(registers.dx),
                     register_low(registers.ax), register_high(registers.bx),
                     true);
}

void scroll_down(cpu_registers &registers)
{
    scroll_rectangle(register_high(registers.cx), register_low(registers.cx),
                     register_high(registers.dx), register_low(registers.dx),
                     register_low(registers.ax), register_high(registers.bx),
                     false);
}

void write_character_and_attribute(cpu_registers &registers)
{
    repeat_at_cursor(register_high(registers.bx), register_low(registers.ax),
                     register_low(registers.bx), registers.cx, false);
}

void write_character(cpu_registers &registers)
{
    repeat_at_cursor(register_high(registers.bx), register_low(registers.ax), 0,
                     registers.cx, true);
}

// Teletype output on the active page: the controls move, anything else is
// written keeping the cell's attribute; the screen scrolls at its foot.
void teletype_output(cpu_registers &registers)
{
    uint8_t character = register_low(registers.ax);
    if (character == BELL) {
        sound_bell();
        return;
    }
    uint8_t page = adapter_active_page();
    unsigned char *cells = adapter_page_cells(page);
    uint16_t cursor = adapter_cursor(page);
    int row = cursor >> 8;
    int column = cursor & 0xFF;
    if (row >= SCREEN_ROWS) {
        row = SCREEN_ROWS - 1;
    }
    if (column >= SCREEN_COLUMNS) {
        column = SCREEN_COLUMNS - 1;
    }
    bool new_line = false;
    if (character == BACKSPACE) {
        column = column > 0 ? column - 1 : 0;
    } else if (character == CARRIAGE_RETURN) {
        column = 0;
    } else if (character == LINE_FEED) {
        new_line = true;
    } else {
        cells[(row * SCREEN_COLUMNS + column) * 2] = character;
        if (++column == SCREEN_COLUMNS) {
            column = 0;
            new_line = true;
        }
    }
    if (new_line) {
        if (row < SCREEN_ROWS - 1) {
            ++row;
        } else {
            uint8_t attribute = cells[(row * SCREEN_COLUMNS + column) * 2 + 1];
            scroll_rectangle(0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1, 1,
                             attribute, true);
        }
    }
    adapter_set_cursor(page, static_cast<uint16_t>(row << 8 | column));
}

void get_video_mode(cpu_registers &registers)
{
    registers.ax = static_cast<uint16_t>(SCREEN_COLUMNS << 8 | adapter_mode());
    set_register_high(registers.bx, adapter_active_page());
}

// Only an EGA or later answers; a CGA or MDA BIOS leaves BL as it was.
void alternate_select(cpu_registers &registers)
{
    if (register_low(registers.bx) != EGA_INFORMATION ||
        adapter_kind() != video_adapter::vga) {
        return;
    }
    registers.bx = 0x0003; // colour, 256 KB
    registers.cx = 0x0009; // no feature bits, switches 1001b
}

using video_service = void (*)(cpu_registers &registers);

constexpr std::array<video_service, 256> make_services()
{
    std::array<video_service, 256> table{};
    table[0x02] = set_cursor_position;
    table[0x03] = get_cursor_position;
    table[0x06] = scroll_up;
    table[0x07] = scroll_down;
    table[0x09] = write_character_and_attribute;
    table[0x0A] = write_character;
    table[0x0E] = teletype_output;
    table[0x0F] = get_video_mode;
    table[0x12] = alternate_select;
    return table;
}

constexpr std::array<video_service, 256> services = make_services();

} // namespace

void video_bios_interrupt(cpu_registers &registers)
{
    video_service service = services[register_high(registers.ax)];
    if (service != nullptr) {
        service(registers);
    }
}
