/*
 * Splits a command-line argument into its switch letter and the text that follows.
 */
#include "app/switches.h"

#include <cstdio>
#include <cstring>

char switch_letter(const char *argument)
{
    if (argument[0] != '/' && argument[0] != '-') {
        return '\0';
    }
    char letter = argument[1];
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    return letter;
}

int copy_switch_argument(const char *argument, char *destination, size_t size)
{
    // A lone prefix has no letter, and argument + 2 would lie past its NUL.
    if (argument[1] == '\0') {
        return 1;
    }
    int length = std::snprintf(destination, size, "%s", argument + 2);
    // snprintf returns the uncut length: 80 fits a size of 81, 81 doesn't.
    return length >= 0 && static_cast<size_t>(length) < size;
}
