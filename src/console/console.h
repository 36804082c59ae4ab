// A text window on the 80-column PC text screen: cursor, attribute, control
// characters, wrapping and scrolling, direct video-memory output and escape
// sequences.
#pragma once

#include <cstdint>

constexpr uint16_t position_word(uint8_t row, uint8_t column)
{
    return static_cast<uint16_t>(row << 8 | column);
}
constexpr uint8_t position_row(uint16_t position)
{
    return static_cast<uint8_t>(position >> 8);
}
constexpr uint8_t position_column(uint16_t position)
{
    return static_cast<uint8_t>(position & 0xFF);
}

// The window, both corners included; assigned directly by the program.
extern uint16_t window_top_left;
extern uint16_t window_bottom_right;

extern uint8_t screen_attribute;
extern uint8_t screen_mode;
extern uint8_t screen_page;
extern uint16_t screen_segment;
extern uint8_t retrace_wait;

// Settings; the system never changes them.
extern uint8_t scroll_enabled;
extern uint8_t controls_enabled;
extern uint8_t lf_implies_cr;
extern uint8_t escapes_enabled;
extern uint8_t destructive_backspace;
extern uint8_t write_through_bios;

// Puts the console back in the state a program finds it in at start, for
// a program (or a test) that runs many screens in one process.
void screen_reset();

// Detects the display; returns the video mode. Must come first.
uint8_t screen_init();
// Blanks the window and puts the cursor at its top-left corner.
void screen_clear();
void screen_write(const char *text);
void screen_put_char(char c);
