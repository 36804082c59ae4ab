// Starting and stopping the PC. Each device installs its interrupts, ports
// and memory hooks; the shutdown runs once on every way out of the program.
#pragma once

#include "core/options.h"

// False, with one line on standard error, when an option cannot be honoured
// (a wav file that cannot be created, a bad fault hook).
bool pc_start(const machine_options &options);

// Flushes the program's streams, draws the last frame and gives the
// terminal back. Idempotent; registered with atexit by pc_start.
void pc_shutdown();
