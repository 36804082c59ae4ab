// The baseline file: one text record per guarded file, appended to by the
// two analysis jobs and read back by the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr char BASELINE_FILE_NAME[] = "QUELOR.CFG";
// Every writer formats a record with this, the path and the checksum as an
// unsigned long.
constexpr char RECORD_FORMAT[] = "TEST %s %lu\n";

// The longest path a record holds, and its buffer with the NUL.
constexpr size_t RECORD_PATH_LENGTH = 80;
constexpr size_t RECORD_PATH_SIZE = RECORD_PATH_LENGTH + 1;
// The characters of records the writers push to the disk at once, at most:
// one block of the C library's text streams.
constexpr size_t RECORD_BLOCK_SIZE = 512;
// One read of the line reader: at most 199 characters and the NUL.
constexpr size_t LINE_BUFFER_SIZE = 200;

// Turns one line as read into a record path (upper case) and a recorded
// value. Returns 1 when the line is a record, 0 otherwise (blank, comment,
// other text, TEST with nothing or no value after it, a path of more than
// 80 characters). The line is cut at its first ";", CR or LF in place.
int parse_record(char *line, char record_path[RECORD_PATH_SIZE],
                 uint32_t *value);

// 1 when a writer may record path: 1 to 80 characters, none of them a
// space, ";", CR or LF (so that it reads back as written).
int record_path_allowed(const char *path);

// Opens the baseline file for appending (created when missing); null when
// it cannot be opened.
FILE *baseline_open_append();

// Writes one record. Records reach the disk a block at a time: at most
// RECORD_BLOCK_SIZE characters of whole records, in one write of the C
// library's (a write for each record took a seventh of /A's time on a
// warm tree), so that a run ended at any moment leaves whole lines. The
// last block goes when the stream is closed, which reports what did not
// fit. Returns 0 where the record, or the block before it, failed.
int baseline_write_record(FILE *baseline, const char *path, uint32_t value);

// The refusals of the writers: each writes one line and ends the program
// with the failure status. A stream still open is closed first (what it
// could not write is lost either way).
[[noreturn]] void stop_baseline_unwritable(FILE *baseline);
[[noreturn]] void stop_baseline_unopenable();
