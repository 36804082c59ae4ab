// The console's state as a program finds it at start, for tests that run
// many screens in one process.
#pragma once

#include "console/console.h"
#include "console/console_internal.h"
#include "console/escape.h"

inline void reset_console_state()
{
    window_top_left = 0x0000;
    window_bottom_right = 0x184F;
    screen_attribute = 0x07;
    scroll_enabled = 1;
    controls_enabled = 1;
    lf_implies_cr = 1;
    escapes_enabled = 1;
    destructive_backspace = 1;
    write_through_bios = 0;
    pending_wrap = 0;
    offset_tracking = 0;
    screen_offset = 0;
    escape_state = ESCAPE_GROUND;
    escape_param_count = 0;
    escape_value = 0;
    saved_cursor = 0;
    saved_attribute = 0;
}
