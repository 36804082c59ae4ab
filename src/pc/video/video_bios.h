// The video BIOS, INT 10h: the text-mode services, one function each.
#pragma once

#include "pc/bus.h"

// The handler installed on INT 10h (tests wrap it to watch the calls).
void video_bios_interrupt(cpu_registers &registers);
