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

void transcript_start();
void transcript_scroll(const screen_rectangle &area, uint8_t lines, bool up);
// The program waits for a key: everything up to the cursor goes out now.
void transcript_flush();
void transcript_finish();
