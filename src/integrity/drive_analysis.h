// The job of /A: every directory of a drive, breadth first, and a record
// for every program file in them.
#pragma once

#include <cstddef>
#include <cstdint>

// Slot 0 holds the root path, slots 1 to directory_count the directories
// found, in the order found; each path ends in a backslash (the root of a
// walk without a drive letter is empty). The table grows as needed.
extern char **directory_table;
extern int32_t directory_count;

// The full path of the file being analysed.
constexpr size_t PATH_BUFFER_SIZE = 256;
extern char path_buffer[PATH_BUFFER_SIZE];

// Analyses the drive named by its letter (upper case), or with NUL the
// current directory of the current drive and everything below it. A drive
// that DOS does not have (or a character that is no letter) ends the
// program with the failure status, the baseline file unchanged.
void analyze_drive(char drive);

// The files and directories the last analysis found and could not record
// or search, each named on the screen; paths too long for DOS are not
// among them.
extern int32_t entries_not_recorded;

// The index in text at which pattern first occurs, letters a to z equal
// to A to Z; -1 when it does not occur.
int32_t find_text_nocase(const char *pattern, const char *text);

// Reports that the directory table cannot grow and ends the program with
// the failure status.
[[noreturn]] void stop_out_of_memory();
