// The BIOS keyboard (INT 16h), the timer tick and the speaker ports.
#pragma once

#include "core/options.h"

bool keyboard_install(const machine_options &options);
// Gives the terminal back (raw input off).
void keyboard_finish();
