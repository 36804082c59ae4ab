// Terminal mode: the 80x25 screen in the top-left corner of a terminal,
// each cell as its glyph in its colours, only changed cells sent, one write
// per frame. A terminal smaller than the screen shows it through a
// viewport: the left columns, and the top rows as long as the cursor's row
// fits, else the rows that end with the cursor's row.
#pragma once

void terminal_start();
// Draws what changed since the last frame, and the cursor.
void terminal_frame();
// The next frame draws everything, at the terminal's size then (a
// resize, a return from a stop). Safe in a signal handler.
void terminal_redraw_whole();
// The last frame, colours reset, the cursor on a new line below the last
// text shown: where the shell's prompt goes.
void terminal_finish();
// The bytes that leave the terminal as terminal_finish does, without a
// frame, for a stop or an end at once: plain data, safe to read in a
// signal handler. Empty before terminal mode starts.
const char *terminal_leave_text();
