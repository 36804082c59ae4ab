// How the user sees the emulated screen: a terminal, or a plain text
// transcript on standard output.
#pragma once

#include "core/options.h"

bool display_install(const machine_options &options);
// True when the screen is drawn in a terminal (the sound's default).
bool display_is_terminal();
// Draws a frame now: before the program waits for a key.
void display_flush();
// The last frame, colours reset, the cursor left at the BIOS cursor.
void display_finish();
