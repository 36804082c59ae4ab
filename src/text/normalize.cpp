#include "text/normalize.h"

#include <cstring>

void normalize_line(char *destination, const char *source, int16_t)
{
    std::strcpy(destination, source);
}
