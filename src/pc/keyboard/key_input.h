// Where keystrokes come from: the terminal or standard input, read without
// blocking, decoded, and kept in a 16-keystroke buffer as a BIOS keeps
// them. Bytes that do not fit wait unread; nothing typed is lost.
#pragma once

#include <cstdint>

constexpr int KEY_BUFFER_SIZE = 16;

// The input is file descriptor fd (not owned); -1 has ended already.
void key_input_attach(int fd);

enum class key_state { waiting, none, ended };

// Takes in whatever has arrived, then says whether a keystroke waits (in
// *keystroke, left in the buffer), none does, or the input has ended and
// none ever will.
key_state key_input_peek(uint16_t *keystroke);
// Removes the keystroke that key_input_peek reported.
void key_input_take();

// Waits up to timeout_ms (-1: without limit) for more input, for the
// lone-ESC time to run out, or for a signal; returns early on any of them.
void key_input_wait(int timeout_ms);
