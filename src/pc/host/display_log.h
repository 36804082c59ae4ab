// --log=FILE: the text transcript appended to a file, whichever the display.
// Appended, never emptied: a second run (a cron job's next check) keeps
// the findings of the first, and each run's text begins with the banner.
#pragma once

#include <string>

// Opens FILE for appending (created when missing); false with *error when
// it cannot be opened. An empty path: no log.
bool display_log_open(const std::string &path, std::string *error);
bool display_log_is_open();
// Appends the bytes; after the first failure nothing more is written.
void display_log_write(const std::string &bytes);
// Closes the log; false with *error when a write or the close failed.
bool display_log_close(std::string *error);
