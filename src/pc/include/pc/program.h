// The DOS program that the PC runs: its start-up calls this once the
// machine is up, with argument 0 the program's own path.
#pragma once

int dos_program_main(int argc, char **argv);

// The program's own switches, for the host's --help after the machine
// options: a program that has none leaves it undefined (null).
extern const char dos_program_usage[] __attribute__((weak));
