// Text mode: the screen as plain text, as if it were infinitely tall. Rows
// are written as they scroll off the top of a rectangle (after the rows
// above it, once) or as a clear blanks them, and at the end the rest of the
// screen down to its last non-blank row.
#pragma once

#include "video/video_events.h"

void transcript_start();
void transcript_scroll(const screen_rectangle &area, uint8_t lines, bool up);
// Writes out what has been kept so far.
void transcript_flush();
void transcript_finish();
