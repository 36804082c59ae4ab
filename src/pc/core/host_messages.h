// What the host entry says on standard error, in one style: the
// executable's name, a colon, the message; every control character of it
// shown escaped, so that names and values from the command line never
// reach the terminal as controls, escape sequences or reordering marks.
#pragma once

#include <string>

// The text with bytes below 20h, 7Fh, the C1 controls (80h-9Fh, as UTF-8
// or as lone bytes), the invisible format characters (U+00AD, U+200B to
// U+200F, U+202A to U+202E, U+2066 to U+2069, U+FEFF and the rest of their
// kind, and the line and paragraph separators) and bytes of no valid UTF-8
// sequence shown as \xHH, byte by byte (as a shell's $'...' writes them).
std::string escape_controls(const std::string &text);

// The name every message begins with: the last part of argv[0] ("quelor"
// until it is set).
void host_messages_set_program(const char *argv0);
const std::string &host_program_name();

// Writes "NAME: " and the line (escaped) and a line end to standard error.
void host_message(const std::string &line);
