// The speaker: timer channel 2 (ports 42h and 43h) and the gate at port
// 61h. Channel 2 counts down from the divisor written low byte then high
// byte; the speaker sounds at 1193180/divisor Hz while bits 0 (gate) and 1
// (speaker data) of port 61h are both set.
#pragma once

#include <cstdint>

constexpr uint32_t TIMER_INPUT_HZ = 1193180;

void speaker_install();

// What the speaker does now, for the PC's tests.
bool speaker_sounding();
double speaker_frequency();
