// Where the display's bytes go: standard output, unless a test points it
// elsewhere.
#pragma once

#include <cstddef>
#include <string>

// For tests: the file descriptor that the display writes to from now on.
void display_output_to(int fd);

// The file descriptor the display writes to (standard output by default).
int display_output_fd();

// Writes all of it (a frame is one call), retrying short writes.
void display_write(const std::string &bytes);

// The errno of the write that failed (not counting a closed pipe: a reader
// that has seen enough), or 0.
int display_output_error();

// Writes all of bytes to fd, as display_write does (SIGPIPE held back, short
// writes retried); 0, or the errno of the write that failed.
int write_all_bytes(int fd, const std::string &bytes);
