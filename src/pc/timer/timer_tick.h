// The BIOS tick count at 0040:006Ch: 1193182/65536 ticks a second since
// midnight, wrapping at 1800B0h, computed from the monotonic clock when it
// is read. A program that polls it again and again without seeing it
// change is put to sleep until the next tick is due, so its busy wait
// costs next to no time of the host's processor.
#pragma once

#include <cstdint>

constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

void timer_tick_install();

// The count as the BIOS would hold it now.
uint32_t timer_tick_count();
