// What the host entry says on standard error, with every control character
// of it shown escaped: names and values from the command line never reach
// the terminal as controls or escape sequences.
#pragma once

#include <string>

// The text with bytes below 20h, 7Fh, the C1 controls (80h-9Fh, as UTF-8
// or as lone bytes) and bytes of no valid UTF-8 sequence shown as \xHH.
std::string escape_controls(const std::string &text);

// Writes the line (escaped) and a line end to standard error.
void host_message(const std::string &line);
