// The console's state, start-up detection and the operations for the rest
// of the system.
#include "console/console.h"
#include "console/console_internal.h"
#include "console/escape.h"
#include "console/video_calls.h"

// The state as a program finds it at start (screen_reset puts it back).
constexpr uint16_t START_TOP_LEFT = 0x0000;
// Row in the high byte, column in the low: 18h is 24 and 4Fh is 79, the last cell of an 80 by 25
// screen.
constexpr uint16_t START_BOTTOM_RIGHT = 0x184F;
constexpr uint8_t START_ATTRIBUTE = 0x07;

uint16_t window_top_left = START_TOP_LEFT;
uint16_t window_bottom_right = START_BOTTOM_RIGHT;
uint8_t screen_attribute = START_ATTRIBUTE;
uint8_t screen_mode = 0;
uint8_t screen_page = 0;
uint16_t screen_segment = 0;
uint8_t retrace_wait = 0;
uint8_t pending_wrap = 0;
uint8_t offset_tracking = 0;
uint16_t screen_offset = 0;

uint8_t scroll_enabled = 1;
uint8_t controls_enabled = 1;
uint8_t lf_implies_cr = 1;
uint8_t escapes_enabled = 1;
uint8_t destructive_backspace = 1;
uint8_t write_through_bios = 0;

// Repeats every initialiser above, so a variable added there needs its line here too, or its old
// value outlives the reset.
void screen_reset()
{
    window_top_left = START_TOP_LEFT;
    window_bottom_right = START_BOTTOM_RIGHT;
    screen_attribute = START_ATTRIBUTE;
    screen_mode = 0;
    screen_page = 0;
    screen_segment = 0;
    retrace_wait = 0;
    pending_wrap = 0;
    offset_tracking = 0;
    screen_offset = 0;
    scroll_enabled = 1;
    controls_enabled = 1;
    lf_implies_cr = 1;
    escapes_enabled = 1;
    destructive_backspace = 1;
    write_through_bios = 0;
    working_row = 0;
    working_column = 0;
    escape_reset();
}

namespace
{

constexpr uint8_t MONOCHROME_MODE = 7;
constexpr uint16_t MONOCHROME_SEGMENT = 0xB000;
constexpr uint16_t COLOUR_SEGMENT = 0xB800;
// 4096 bytes per page of the 80-column colour text modes.
constexpr uint16_t PAGE_PARAGRAPHS = 0x100;

} // namespace

uint8_t screen_init()
{
    // Must come first: the page it stores goes into the segment below.
    bios_get_video_mode(&screen_mode, &screen_page);
    if (screen_mode == MONOCHROME_MODE) {
        screen_segment = MONOCHROME_SEGMENT;
        retrace_wait = 0;
        return screen_mode;
    }
    // Page 2 gives B800h + 2 * 100h = BA00h, so offsets count from the start of the active page.
    screen_segment =
        static_cast<uint16_t>(COLOUR_SEGMENT + screen_page * PAGE_PARAGRAPHS);
    // Reading or writing a CGA's memory while it draws text causes snow, so the wait is on only
    // where no EGA answers.
    retrace_wait = bios_ega_present() ? 0 : 1;
    return screen_mode;
}

void screen_clear()
{
    clear_window();
}

void screen_write(const char *text)
{
    cursor_place(bios_get_cursor());
    if (write_through_bios == 0) {
        offset_tracking = 1;
        // A cell takes two bytes, character and attribute: row 2, column 5 gives (2 * 80 + 5) * 2
        // = 330.
        screen_offset =
            static_cast<uint16_t>((working_row * 80 + working_column) * 2);
    }
    const char *at = text;
    // put_glyph_run returns where it stopped; the character there goes to emit_char, and stepping
    // past it keeps the loop moving even after an empty run.
    while (*at != '\0') {
        at = put_glyph_run(at);
        if (*at != '\0') {
            emit_char(static_cast<uint8_t>(*at));
            ++at;
        }
    }
    // The flag is cleared again before returning, and the BIOS cursor is brought to the working
    // position, where the next write picks it up.
    if (offset_tracking != 0) {
        offset_tracking = 0;
        bios_set_cursor(working_position());
    }
}

void screen_put_char(char c)
{
    cursor_place(bios_get_cursor());
    emit_char(static_cast<uint8_t>(c));
}
