// Keys through the BIOS keyboard service (INT 16h); beeps through timer
// channel 2 and the speaker gate, timed by the BIOS tick count.
#pragma once

#include <cstdint>

// key_read's answer when the keyboard has no more keys to give (its input
// has ended); *code is then 0. Otherwise key_read answers 0 or 1.
constexpr uint16_t KEY_INPUT_ENDED = 2;

// 1 when a keystroke waits (or the input has ended), else 0; never waits
// and leaves the keystroke in the buffer.
uint16_t key_ready();

// Waits for a keystroke and takes it. *code is the character code when not
// 0, else the scan code, else 3 (Ctrl-Break). Returns 1 for a key without a
// character code, for Ctrl-C and for Ctrl-Break, else 0; or KEY_INPUT_ENDED.
uint16_t key_read(uint16_t *code);

// frequency 0 or 19 and up, in Hz; ticks of the BIOS clock (about 55 ms).
void speaker_tone(uint16_t frequency, uint16_t ticks);
// 500 Hz for 2 ticks.
void beep_short();
