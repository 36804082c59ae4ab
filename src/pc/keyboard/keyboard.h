// The BIOS keyboard (INT 16h), its keys from the terminal or a pipe.
#pragma once

#include "core/options.h"

bool keyboard_install(const machine_options &options);
// Gives the terminal back (raw input off).
void keyboard_finish();
