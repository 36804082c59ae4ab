// The steps that the window and the escape interpreter share. All of them
// work on the working position and keep screen_offset in step with it
// while offset_tracking is set.
#pragma once

#include <cstdint>

extern uint8_t pending_wrap;
extern uint8_t offset_tracking;
extern uint16_t screen_offset;

// The working position: the cursor while a write runs.
extern uint8_t working_row;
extern uint8_t working_column;

uint8_t window_top();
uint8_t window_left();
uint8_t window_bottom();
uint8_t window_right();
uint16_t working_position();

// The character writer.
void emit_char(uint8_t c);
// The glyphs of a direct-output string in one loop: writes the printable
// characters from text on, as emit_char would, up to the first that is not
// one or that would fill the window's last column (which wraps); returns
// where it stopped. Writes nothing outside a direct-output string or inside
// an escape sequence.
const char *put_glyph_run(const char *text);
// c as a glyph in screen_attribute at the working position, then
// cursor_advance.
void put_glyph(uint8_t c);

// Clamps the position into the window and makes it the working position
// and the cursor.
void cursor_place(uint16_t position);
void cursor_advance();
void carriage_return();
void line_down();
void line_up();
void cursor_back();

enum scroll_direction { SCROLL_UP, SCROLL_DOWN };
void scroll_window(scroll_direction direction, uint8_t lines);

// The clearing of screen_clear (also FF and ESC [ 2 J): the working
// position goes to the window's top-left corner and the window is blanked.
void clear_window();

// Brings the BIOS cursor to the working position before a BIOS service
// acts at the cursor during a direct-output string.
void bios_cursor_to_working();
