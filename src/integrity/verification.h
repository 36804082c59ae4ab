// The check: every record of the baseline file against its file.
#pragma once

#include <cstdint>

// Records whose file existed and was read (a file with two records counts
// twice), and those of them that differed or could not be read.
extern int32_t files_analyzed;
extern int32_t files_altered;

// Reads the baseline file to its end, checking each recorded file that
// exists and asking about each altered one. Ends the program itself when
// the baseline file is missing or cannot be opened, and when Exit is
// chosen at the prompt.
void check_files();

// The summary after the check; ends the program with the altered status
// when any file was altered, else the normal one.
[[noreturn]] void finish_check();
