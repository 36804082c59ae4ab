// The command line's switches: "/" or "-", a letter, then the switch text.
#pragma once

#include <cstddef>

// The switch text of /A and /I: at most 80 characters and the NUL.
constexpr size_t SWITCH_TEXT_SIZE = 81;

// The switch letter of an argument, a to z made A to Z; NUL when the
// argument is not a switch or is only the prefix.
char switch_letter(const char *argument);

// Copies the characters after the letter into destination with a NUL;
// nothing when the argument's second character is the NUL. Returns 0 when
// the text did not fit (destination then holds as much as fits).
int copy_switch_argument(const char *argument, char *destination, size_t size);
