// Text mode: the screen as plain text, as if it were infinitely tall. Each
// row is written once, in order: when it scrolls off the top of a
// rectangle, when a clear or a fill is about to blank it, when the program
// waits for a key (every row down to the cursor, the cursor's row up to
// the cursor, its line left open) and at the end (the rest of the screen
// down to its last non-blank row). A row written before is written again,
// in full on a line of its own, only when it has gained text since; the
// open line is continued when its written part still stands.
#pragma once

#include "video/video_events.h"

// The text goes to the display's output (text mode) when to_display_output
// is set, and to the log (display_log.h) when one is open.
void transcript_start(bool to_display_output);
void transcript_scroll(const screen_rectangle &area, uint8_t lines, bool up);
// The program waits for a key: everything up to the cursor goes out now.
void transcript_flush();
void transcript_finish();
