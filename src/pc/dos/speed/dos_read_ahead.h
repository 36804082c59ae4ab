// Reading ahead the files the program is likely to read next: the DOS
// learns the extensions of the files the program opens for reading, and
// while the program goes through a directory (its searches and lookups),
// the pool asks the kernel to read the next files of those kinds into the
// page cache. It only ever warms the cache: every answer is the one the
// program would have had without it.
#pragma once

#include "dos/names/dos_names.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

struct entry_batch;

// The program opened a file of this name for reading.
void read_ahead_learn(const fcb_name &name);
// Whether files of this name's kind are worth reading ahead.
bool read_ahead_wanted(const fcb_name &name);
// Whether any kind has been learned yet.
bool read_ahead_learned();

// Keeps a batch read ahead in directory id at the table's epoch, with the
// descriptors it keeps open: the last few batches are kept, the oldest
// goes first (closing what nobody took).
void read_ahead_keep(uint32_t id, uint32_t epoch,
                     std::shared_ptr<entry_batch> batch);
// The descriptor that a batch kept of host in directory id, read ahead at
// this very epoch; -1 where there is none.
int read_ahead_take(uint32_t id, uint32_t epoch, const std::string &host,
                    struct stat *status);

// Closes every descriptor the kept batches hold (they are not taken).
void read_ahead_forget_opened();
void read_ahead_reset();
