// The console's state as a program finds it at start, for tests that run
// many screens in one process.
#pragma once

#include "console/console.h"

inline void reset_console_state()
{
    screen_reset();
}
