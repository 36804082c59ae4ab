// printf conversions for the exact-width integers of this target, where
// int32_t is an int (checked where the formatter is built).
#pragma once

#include <stdint.h>

#define PRId32 "d"
#define PRIi32 "i"
#define PRIu32 "u"
#define PRIx32 "x"
#define PRIX32 "X"
#define PRId16 "d"
#define PRIu16 "u"
