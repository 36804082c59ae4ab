// What the DOS C library's start-up, exit and streams share.
#pragma once

#include <stdint.h>

// The heap begins behind the program's data, in the block of the program
// whose segment prefix is at psp_segment.
void dos_heap_start(uint16_t psp_segment);

// Flushes and closes every stream still open (the exit does this).
void dos_streams_close_all();

// The start of the C library, called by the PC's start-up once the
// machine is ready: the arguments from the program segment prefix, the
// program's own path from its environment, the heap; then the program, and
// the exit with its status.
extern "C" [[noreturn]] void dos_c_start(uint16_t psp_segment);
