// Reading ahead the files the program is likely to read next: the DOS
// learns the extensions of the files the program opens for reading, and
// while the program goes through a directory (its searches and lookups),
// the next files of those kinds are opened ahead (dos_workers.h).
#pragma once

#include "dos/names/dos_names.h"

// The program opened a file of this name for reading.
void read_ahead_learn(const fcb_name &name);
// Whether files of this name's kind are worth reading ahead.
bool read_ahead_wanted(const fcb_name &name);
// Whether any kind has been learned yet.
bool read_ahead_learned();

void read_ahead_reset();
