// Reading ahead the files the program is likely to read next: the DOS
// learns the extensions of the files the program opens for reading, and
// while the program goes through a directory (its searches and lookups),
// the pool asks the kernel to read the next files of those kinds into the
// page cache. It only ever warms the cache: every answer is the one the
// program would have had without it.
#pragma once

#include "dos/dos_names.h"

// The program opened a file of this name for reading.
void read_ahead_learn(const fcb_name &name);
// Whether files of this name's kind are worth reading ahead.
bool read_ahead_wanted(const fcb_name &name);
// Whether any kind has been learned yet.
bool read_ahead_learned();
void read_ahead_reset();
