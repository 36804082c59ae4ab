#include "text/normalize.h"

namespace
{

// Only ASCII is classified: bytes from 0x80 up are none of these.
bool is_space(char c)
{
    return c == ' ';
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool keep_non_space(char c)
{
    return !is_space(c);
}

bool keep_letter_or_space(char c)
{
    return is_letter(c) || is_space(c);
}

bool keep_digit_or_space(char c)
{
    return is_digit(c) || is_space(c);
}

// One forward pass: the write position never overtakes the read position.
void keep_only(char *text, bool (*keep)(char))
{
    char *write = text;
    for (const char *read = text; *read != '\0'; ++read) {
        if (keep(*read)) {
            *write++ = *read;
        }
    }
    *write = '\0';
}

void trim_leading(char *text)
{
    const char *read = text;
    while (is_space(*read)) {
        ++read;
    }
    if (read == text) {
        return;
    }
    char *write = text;
    while ((*write++ = *read++) != '\0') {
    }
}

// Steps back over spaces, never before the start of the string.
void trim_trailing(char *text)
{
    char *end = text;
    while (*end != '\0') {
        ++end;
    }
    while (end > text && is_space(end[-1])) {
        --end;
    }
    *end = '\0';
}

void collapse_spaces(char *text)
{
    char *write = text;
    const char *read = text;
    while (*read != '\0') {
        char c = *read++;
        *write++ = c;
        if (is_space(c)) {
            while (is_space(*read)) {
                ++read;
            }
        }
    }
    *write = '\0';
}

void to_upper_case(char *text)
{
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') {
            *text = static_cast<char>(*text - 32);
        }
    }
}

void to_lower_case(char *text)
{
    for (; *text != '\0'; ++text) {
        if (*text >= 'A' && *text <= 'Z') {
            *text = static_cast<char>(*text + 32);
        }
    }
}

} // namespace

void normalize_line(char *destination, const char *source, int16_t options)
{
    // Decoded from the highest weight down, without masking: values from
    // 256 up select every transformation, negative values none.
    bool selected[8] = {};
    int remaining = options;
    for (int bit = 7; bit >= 0; --bit) {
        int weight = 1 << bit;
        if (remaining >= weight) {
            selected[bit] = true;
            remaining -= weight;
        }
    }

    char *write = destination;
    while ((*write++ = *source++) != '\0') {
    }

    // Always in the order of the bits, whatever the order of the value.
    if (selected[0]) {
        keep_only(destination, keep_non_space);
    }
    if (selected[1]) {
        keep_only(destination, keep_letter_or_space);
    }
    if (selected[2]) {
        keep_only(destination, keep_digit_or_space);
    }
    if (selected[3]) {
        trim_leading(destination);
    }
    if (selected[4]) {
        trim_trailing(destination);
    }
    if (selected[5]) {
        collapse_spaces(destination);
    }
    if (selected[6]) {
        to_upper_case(destination);
    }
    if (selected[7]) {
        to_lower_case(destination);
    }
}
