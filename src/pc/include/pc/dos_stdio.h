// The DOS C library's buffered text streams: a FILE* whose bytes go to disk
// through INT 21h. Text mode: "\n" is written as CR LF; on reading, CR LF
// becomes LF, a lone CR stays, and the first 1Ah ends the file.
#pragma once

#include <cstdio>

// Modes "r" and "a" (text). "a" creates a missing file and writes at its
// end; a 1Ah that ends the file is removed first. Null on failure.
FILE *dos_fopen(const char *path, const char *mode);
