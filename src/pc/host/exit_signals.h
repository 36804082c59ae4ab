// Ending the program when the host asks: Ctrl-C (SIGINT), SIGTERM, SIGHUP
// and every other signal whose default would end the process (SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGSTKFLT, the
// real-time signals) end it through the normal exit path, with status 128
// plus the signal, at the next safe point (every software interrupt but a
// DOS file write, every read of the timer tick, every wait for a key). A
// second signal, or a program that reaches no safe point within two
// seconds, ends it at once with the terminal restored. Faults (SIGSEGV and
// the like), SIGQUIT and SIGPIPE give the terminal back and then end it as
// their default does. SIGXFSZ is ignored: a write beyond the file size
// limit fails, and the program reports it.
#pragma once

// The first thing the host does: a signal that comes while the machine is
// set up waits for it. Installs once.
void exit_signals_install();

// The signal that asked for the end and has not ended the program yet, or
// 0.
int exit_signals_pending();

// A safe point: ends the program here when a signal asked for it.
void exit_signals_checkpoint();

// Bytes written to standard output when the program ends at once (a
// second signal, the grace over, a crash), after the terminal's input
// settings are restored: what the display needs to leave the terminal
// usable (e.g. leave the alternate screen, show the cursor). The text is
// copied; at most 256 bytes.
void exit_signals_set_emergency_output(const char *text);
