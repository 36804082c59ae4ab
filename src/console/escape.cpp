// The escape interpreter: its state machine, cursor moves and erasing.
#include "console/escape.h"

#include "console/console.h"
#include "console/console_internal.h"
#include "console/video_calls.h"

uint8_t escape_state = ESCAPE_GROUND;
uint8_t escape_params[ESCAPE_PARAM_LIMIT] = {};
uint8_t escape_param_count = 0;
uint8_t escape_value = 0;
// One slot for both pairs: ESC 7 and ESC [ s write it, ESC 8 and ESC [ u read it, so the latest
// save counts. Only ESC 7 and ESC 8 deal with the attribute.
uint16_t saved_cursor = 0;
uint8_t saved_attribute = 0;

void escape_reset()
{
    escape_state = ESCAPE_GROUND;
    for (uint8_t i = 0; i < ESCAPE_PARAM_LIMIT; ++i) {
        escape_params[i] = 0;
    }
    escape_param_count = 0;
    escape_value = 0;
    saved_cursor = 0;
    saved_attribute = 0;
}

namespace
{

constexpr uint8_t ESC = 27;
const char SINGLE_FINALS[] = "DEM78";
const char BRACKET_FINALS[] = "HfABCDsuJKm";

// The index of c in a table of characters, or -1; the table's NUL is
// never a match.
int find_final(const char *table, uint8_t c)
{
    for (int i = 0; table[i] != '\0'; ++i) {
        if (static_cast<uint8_t>(table[i]) == c) {
            return i;
        }
    }
    return -1;
}

void store_parameter()
{
    // Parameters past the eighth are dropped. The value is cleared even then, so that the next one
    // starts from 0.
    if (escape_param_count < ESCAPE_PARAM_LIMIT) {
        escape_params[escape_param_count] = escape_value;
        ++escape_param_count;
    }
    escape_value = 0;
}

// Ends the sequence and shows ESC and the offending character; parameters read so far are not
// shown. put_glyph is called directly because emit_char could take the ESC as the start of a new
// sequence.
void escape_reject(uint8_t c)
{
    escape_state = ESCAPE_GROUND;
    put_glyph(ESC);
    put_glyph(c);
}

// D, E and M move as if scrolling were on, whatever the setting.
void forced_scroll_move(void (*move)())
{
    // line_down and line_up read the global setting, so it is forced on for the one move and then
    // put back.
    uint8_t setting = scroll_enabled;
    scroll_enabled = 1;
    move();
    scroll_enabled = setting;
}

void single_action(uint8_t c)
{
    switch (c) {
    case 'D':
        forced_scroll_move(line_down);
        break;
    case 'E':
        carriage_return();
        forced_scroll_move(line_down);
        break;
    case 'M':
        forced_scroll_move(line_up);
        break;
    case '7':
        saved_cursor = working_position();
        saved_attribute = screen_attribute;
        break;
    case '8':
        screen_attribute = saved_attribute;
        cursor_place(saved_cursor);
        break;
    default:
        break;
    }
}

// A missing count reads as 0 and, like an explicit 0, means one step.
uint8_t count_or_one(uint8_t parameter)
{
    return parameter != 0 ? parameter : 1;
}

void erase_to_line_end()
{
    // bios_write_cells starts at the BIOS cursor, which may be behind the working position.
    bios_cursor_to_working();
    // The cursor's own cell is included: column 70 with the right edge at 79 gives 10 cells.
    int count = window_right() - working_column + 1;
    if (count > 0) {
        bios_write_cells(' ', screen_attribute, static_cast<uint16_t>(count));
    }
}

void erase_display()
{
    uint8_t p0 = escape_params[0];
    if (p0 == 2) {
        clear_window();
        return;
    }
    if (p0 != 0) {
        escape_reject('J');
        return;
    }
    erase_to_line_end();
    // On the bottom row nothing lies below, and the rectangle would start under its own end.
    // Elsewhere a scroll by 0 lines blanks the whole rectangle.
    if (working_row < window_bottom()) {
        bios_scroll(
            true, 0,
            position_word(static_cast<uint8_t>(working_row + 1), window_left()),
            window_bottom_right, screen_attribute);
    }
}

void erase_line()
{
    if (escape_params[0] != 0) {
        escape_reject('K');
        return;
    }
    erase_to_line_end();
}

// Moves n cells and stops at the window's edge without scrolling. The sums are done in int so that
// they can go below 0: row 5 up by 10 with the top at 3 gives 3.
void relative_move(char final)
{
    int n = count_or_one(escape_params[0]);
    int row = working_row;
    int column = working_column;
    switch (final) {
    case 'A':
        row = row - n > window_top() ? row - n : window_top();
        break;
    case 'B':
        row = row + n < window_bottom() ? row + n : window_bottom();
        break;
    case 'C':
        column = column + n < window_right() ? column + n : window_right();
        break;
    default:
        column = column - n > window_left() ? column - n : window_left();
        break;
    }
    cursor_place(
        position_word(static_cast<uint8_t>(row), static_cast<uint8_t>(column)));
}

void bracket_action(char final)
{
    uint8_t p0 = escape_params[0];
    uint8_t p1 = escape_params[1];
    switch (final) {
    case 'H':
    case 'f':
        // Parameters count from 1, positions from 0: 5;10 is row 4, column 9. They refer to the
        // screen, not the window, and cursor_place then clamps them into the window.
        cursor_place(position_word(static_cast<uint8_t>(p0 != 0 ? p0 - 1 : 0),
                                   static_cast<uint8_t>(p1 != 0 ? p1 - 1 : 0)));
        break;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
        relative_move(final);
        break;
    case 's':
        saved_cursor = working_position();
        break;
    case 'u':
        cursor_place(saved_cursor);
        break;
    case 'J':
        erase_display();
        break;
    case 'K':
        erase_line();
        break;
    // Only m is left, because step_parameters passes on nothing outside BRACKET_FINALS.
    default:
        set_attributes();
        break;
    }
}

void step_escape(uint8_t c)
{
    if (c == '[') {
        escape_state = ESCAPE_PARAMETERS;
        return;
    }
    if (find_final(SINGLE_FINALS, c) >= 0) {
        escape_state = ESCAPE_GROUND;
        single_action(c);
        return;
    }
    escape_reject(c);
}

void step_parameters(uint8_t c)
{
    // Stores even an empty parameter, so in ESC [ ;5H the 5 is still the second one.
    if (c == ';') {
        store_parameter();
        return;
    }
    if (c < '0') {
        escape_reject(c);
        return;
    }
    if (c <= '9') {
        // Kept in eight bits: 300 is read as 44.
        escape_value = static_cast<uint8_t>(escape_value * 10 + (c - '0'));
        return;
    }
    escape_state = ESCAPE_GROUND;
    int found = find_final(BRACKET_FINALS, c);
    if (found < 0) {
        escape_reject(c);
        return;
    }
    // A last value of 0 isn't stored. ESC [ m and ESC [ 0 m therefore both reach set_attributes
    // with a count of 0, which it takes as a reset.
    if (escape_value != 0) {
        store_parameter();
    }
    bracket_action(BRACKET_FINALS[found]);
}

} // namespace

bool escape_in_progress()
{
    return escape_state == ESCAPE_ESCAPE || escape_state == ESCAPE_PARAMETERS;
}

void escape_start()
{
    // Cursor moves and erasing read the first two parameters without looking at the count, so
    // these must not keep old values. set_attributes reads only as many as were stored.
    escape_param_count = 0;
    escape_value = 0;
    escape_params[0] = 0;
    escape_params[1] = 0;
    escape_state = ESCAPE_ESCAPE;
}

void escape_step(uint8_t c)
{
    // emit_char calls this only while a sequence is in progress, so the other state here is
    // ESCAPE_PARAMETERS.
    if (escape_state == ESCAPE_ESCAPE) {
        step_escape(c);
    } else {
        step_parameters(c);
    }
}
