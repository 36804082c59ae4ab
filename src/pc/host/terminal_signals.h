// Job control and resizing at a terminal: Ctrl-Z (SIGTSTP) gives the
// terminal back in its own modes, below the screen, before the process
// stops; on SIGCONT the keys are raw again and the screen is drawn whole;
// SIGWINCH draws it whole at the new size.
#pragma once

// screen_in_terminal: terminal mode draws the screen (resizes matter and
// the screen is left below on a stop).
void terminal_signals_install(bool screen_in_terminal);
