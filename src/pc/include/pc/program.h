// The DOS program that the PC runs: its start-up calls this once the
// machine is up, with argument 0 the program's own path.
#pragma once

int dos_program_main(int argc, char **argv);
