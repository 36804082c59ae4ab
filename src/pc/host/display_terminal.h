// Terminal mode: the 80x25 screen in the top-left corner of a terminal,
// each cell as its glyph in its colours, only changed cells sent, one write
// per frame.
#pragma once

void terminal_start();
// Draws what changed since the last frame, and the cursor.
void terminal_frame();
// The last frame; colours reset and the cursor left at the BIOS cursor.
void terminal_finish();
