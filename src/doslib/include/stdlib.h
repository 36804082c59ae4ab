// The heap and the program's end, for the DOS C library.
#pragma once

#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

#ifdef __cplusplus
extern "C" {
#endif

// The heap lies in the program's own DOS memory block, which grows (INT 21h
// function 4Ah) as the heap needs it. Null when DOS has no more to give.
void *malloc(size_t size);
void *realloc(void *block, size_t size);
void free(void *block);
// Flushes and closes every open stream, then ends the program with the
// status (INT 21h function 4Ch; the low eight bits reach DOS).
[[noreturn]] void exit(int status);

#ifdef __cplusplus
}
#endif
