// The DOS C library's buffered text streams: a FILE* whose bytes go to disk
// through INT 21h. Text mode: "\n" is written as CR LF; on reading, CR LF
// becomes LF, a lone CR stays, and the first 1Ah ends the file.
#pragma once

#include <cstdio>

// Modes "r" and "a" (text). "a" creates a missing file (never emptying
// one) and writes each flushed block whole at its true end, or nothing of
// it; a 1Ah that ends the file is removed first, and an unfinished last
// line is ended. A failed read or write fails the stream for good. Null on
// failure.
FILE *dos_fopen(const char *path, const char *mode);
