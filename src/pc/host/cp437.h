// The glyphs of the PC's character set (code page 437).
#pragma once

#include <cstdint>

// The glyph of a character code as a NUL-terminated UTF-8 string.
const char *cp437_utf8(uint8_t code);
