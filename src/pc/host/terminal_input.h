// The terminal as a keyboard: raw input (each key at once, no echo) while
// the program runs; output processing is left as it was, for the display.
#pragma once

// Switches the terminal on fd to raw input, keeping what to restore. Ctrl-C
// still interrupts and Ctrl-Z still stops; Ctrl-\, Ctrl-S and Ctrl-Q
// become keys.
// False when fd is not a terminal.
bool terminal_input_begin(int fd);

// Gives the terminal its settings back. Safe in a signal handler; does
// nothing when nothing was changed.
void terminal_input_restore();

// For a stop: the terminal's own settings now, raw input again on resume
// (the shell may have changed them meanwhile). Both safe in a signal
// handler; they do nothing unless raw input began.
void terminal_input_suspend();
void terminal_input_resume();
