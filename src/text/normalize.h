// A general line filter: copies a string and reworks the copy in place with
// the transformations that the option bits select.
#pragma once

#include <cstdint>

constexpr int16_t NORMALIZE_REMOVE_SPACES = 1;
constexpr int16_t NORMALIZE_KEEP_LETTERS = 2;
constexpr int16_t NORMALIZE_KEEP_DIGITS = 4;
constexpr int16_t NORMALIZE_TRIM_LEADING = 8;
constexpr int16_t NORMALIZE_TRIM_TRAILING = 16;
constexpr int16_t NORMALIZE_COLLAPSE_SPACES = 32;
constexpr int16_t NORMALIZE_UPPER_CASE = 64;
constexpr int16_t NORMALIZE_LOWER_CASE = 128;

// What baseline lines are put through before they are parsed.
constexpr int16_t RECORD_LINE_OPTIONS =
    NORMALIZE_TRIM_LEADING + NORMALIZE_TRIM_TRAILING +
    NORMALIZE_COLLAPSE_SPACES + NORMALIZE_UPPER_CASE;

// destination must hold at least as many bytes as source with its NUL.
// Options from 256 up select all eight transformations, negative ones none.
void normalize_line(char *destination, const char *source, int16_t options);
