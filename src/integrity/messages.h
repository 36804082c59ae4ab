// The one buffer into which every message is formatted before it goes to
// the console, and the program's ends.
#pragma once

#include <cstddef>

// Holds the longest message of the system (103 bytes with an 80-character
// path) and the longer refusals, which may name a path of up to 126
// characters; formatting into it is always bounded.
constexpr size_t MESSAGE_BUFFER_SIZE = 256;
extern char message_buffer[MESSAGE_BUFFER_SIZE];

// Formats into message_buffer (cut at its size) and writes it at the cursor.
void write_message(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// Exit statuses of the program.
constexpr int EXIT_STATUS_NORMAL = 0;
constexpr int EXIT_STATUS_ALTERED = 1;
constexpr int EXIT_STATUS_FAILED = 2;

// The normal exit of the C library: flushes and closes the open streams.
[[noreturn]] void end_program(int status);
