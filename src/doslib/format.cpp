/*
 * Expands a printf format into characters, either through a sink called for each one or straight
 * into a bounded buffer. format_into walks the format, copies literal stretches with put_run and
 * has read_conversion parse what follows each percent sign. The argument is then fetched at the
 * width its length asks for and laid out by write_text or write_number. Everything ends in put or
 * put_run, which keep the running count. That count includes characters that did not fit, so the
 * result does not depend on the size of the buffer.
 */
#include "format.h"

#include <stdint.h>
#include <string.h>

namespace
{

constexpr unsigned FLAG_LEFT = 1;
constexpr unsigned FLAG_ZERO = 2;
constexpr unsigned FLAG_PLUS = 4;
constexpr unsigned FLAG_SPACE = 8;
constexpr unsigned FLAG_ALTERNATE = 16;

// What to fetch from the argument list. j shares LENGTH_LONG_LONG, and z and t share LENGTH_SIZE.
enum length_kind {
    LENGTH_CHAR,
    LENGTH_SHORT,
    LENGTH_INT,
    LENGTH_LONG,
    LENGTH_LONG_LONG,
    LENGTH_SIZE
};

// length counts the characters offered, not those kept, so it may pass size; code that indexes
// buffer with it has to compare first.
struct bounded_text {
    char *buffer;
    size_t size;
    size_t length;
};

void store(bounded_text *text, char character)
{
    // Adding on the left avoids size - 1, which would wrap for size 0. With size 4, indexes 0 to 2
    // are filled and 3 stays for the NUL.
    if (text->length + 1 < text->size) {
        text->buffer[text->length] = character;
    }
    ++text->length;
}

// Characters go to the sink, or straight into text where that is set (the
// snprintf of every message: no call per character).
struct output {
    // Called only while text is null; format_bounded leaves it null.
    format_sink *sink;
    void *context;
    bounded_text *text;
    int count;
};

[[gnu::always_inline]] inline void put(output *out, char character)
{
    if (out->text != nullptr) {
        store(out->text, character);
    } else {
        out->sink(out->context, character);
    }
    ++out->count;
}

// The room left in text for characters, the NUL's place kept.
size_t room(const bounded_text *text)
{
    // Size 10 with length 4 leaves 5. The comparison comes first because the subtraction would
    // wrap once the text is full or size is 0.
    return text->length + 1 < text->size ? text->size - 1 - text->length : 0;
}

// length characters of characters, or times the one character where
// characters is null, in one loop where they go straight into text.
void put_run(output *out, const char *characters, char character, int length)
{
    if (length <= 0) {
        return;
    }
    // The full length is counted even when part of it is cut off below.
    out->count += length;
    bounded_text *text = out->text;
    if (text == nullptr) {
        for (int i = 0; i < length; ++i) {
            out->sink(out->context,
                      characters != nullptr ? characters[i] : character);
        }
        return;
    }
    size_t stored = room(text);
    if (stored > static_cast<size_t>(length)) {
        stored = static_cast<size_t>(length);
    }
    char *to = text->buffer + text->length;
    if (characters != nullptr) {
        memcpy(to, characters, stored);
    } else {
        memset(to, character, stored);
    }
    // Advances by the whole run, not by stored, so after a cut room stays 0 and no later, shorter
    // piece slips in behind the gap.
    text->length += static_cast<size_t>(length);
}

void put_repeated(output *out, char character, int times)
{
    put_run(out, nullptr, character, times);
}

// After read_conversion a negative width has become FLAG_LEFT with a positive width, and a
// negative precision has become -1.
struct conversion {
    unsigned flags;
    int width;
    int precision; // -1: none given
    length_kind length;
};

void write_text(output *out, const conversion *form, const char *text)
{
    if (text == nullptr) {
        text = "(null)";
    }
    // With a precision, strnlen looks no further than that many characters, so such a text needs
    // no NUL within them.
    size_t measured = form->precision < 0
                          ? strlen(text)
                          : strnlen(text, static_cast<size_t>(form->precision));
    int length = measured < INT32_MAX ? static_cast<int>(measured) : INT32_MAX;
    int padding = form->width > length ? form->width - length : 0;
    if ((form->flags & FLAG_LEFT) == 0) {
        put_repeated(out, ' ', padding);
    }
    put_run(out, text, 0, length);
    if ((form->flags & FLAG_LEFT) != 0) {
        put_repeated(out, ' ', padding);
    }
}

// Divides *value by base (2 to 16) and returns the remainder, in 32-bit
// steps: the DOS build has no 64-bit division helpers.
unsigned divide_step(uint64_t *value, unsigned base)
{
    // Long division with one 32-bit digit and two 16-bit ones. Each rest is below base, so rest <<
    // 16 fits in 32 bits and the two lower quotients stay below 65536 and can be joined by OR. For
    // 4294967296 by 10: high 1 leaves rest 1, middle 65536 gives 6553 rest 6, bottom 393216 gives
    // 39321 rest 6; the quotient is 429496729 and the digit 6.
    auto high = static_cast<uint32_t>(*value >> 32);
    auto low = static_cast<uint32_t>(*value);
    uint32_t high_quotient = high / base;
    uint32_t rest = high % base;
    uint32_t middle = rest << 16 | low >> 16;
    uint32_t middle_quotient = middle / base;
    rest = middle % base;
    uint32_t bottom = rest << 16 | (low & 0xFFFF);
    uint32_t bottom_quotient = bottom / base;
    rest = bottom % base;
    *value = static_cast<uint64_t>(high_quotient) << 32 |
             middle_quotient << 16 | bottom_quotient;
    return rest;
}

// sign is '-', '+', ' ' or 0; prefix "0x", "0X", "0" or empty.
void write_number(output *out, const conversion *form, uint64_t magnitude,
                  unsigned base, bool upper, char sign, const char *prefix)
{
    // Filled from the lowest digit up. The longest case, 64 bits in octal, takes 22 digits.
    char digits[24];
    int digit_count = 0;
    const char *alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Only values above 32 bits need the slow step. A magnitude of 0 passes both loops without a
    // digit; the precision supplies its zero.
    while (magnitude > UINT32_MAX) {
        digits[digit_count++] = alphabet[divide_step(&magnitude, base)];
    }
    // The rest (every number the program writes) in one 32-bit division a
    // digit.
    for (auto rest = static_cast<uint32_t>(magnitude); rest != 0;
         rest /= base) {
        digits[digit_count++] = alphabet[rest % base];
    }
    // A missing precision counts as 1, so 0 prints as "0", while an explicit precision of 0 prints
    // no digits for it. Precision 5 with 42 gives three zeros: 00042.
    int precision = form->precision < 0 ? 1 : form->precision;
    int zeros = precision > digit_count ? precision - digit_count : 0;
    int prefix_length = 0;
    while (prefix[prefix_length] != '\0') {
        ++prefix_length;
    }
    // A prefix of length 1 can only be the octal "0". For %#.3o, 8 has digits 10 and one precision
    // zero, which already gives 010, so the prefix is dropped. For %#.0o, 0 has neither digits nor
    // zeros, and one zero is put back.
    if (prefix_length == 1 && (zeros > 0 || digit_count == 0)) {
        // The octal alternate form's zero is already there, or is the one
        // digit of 0.
        prefix_length = 0;
        if (digit_count == 0 && zeros == 0) {
            zeros = 1;
        }
    }
    int body = (sign != 0 ? 1 : 0) + prefix_length + zeros + digit_count;
    int padding = form->width > body ? form->width - body : 0;
    // As in standard printf, left alignment or a precision switches zero padding off.
    bool zero_pad = (form->flags & FLAG_ZERO) != 0 &&
                    (form->flags & FLAG_LEFT) == 0 && form->precision < 0;
    if ((form->flags & FLAG_LEFT) == 0 && !zero_pad) {
        put_repeated(out, ' ', padding);
    }
    // Sign and prefix go ahead of the zero padding but behind space padding: -42 with %05d gives
    // -0042, with %5d two spaces and -42.
    if (sign != 0) {
        put(out, sign);
    }
    for (int i = 0; i < prefix_length; ++i) {
        put(out, prefix[i]);
    }
    if (zero_pad) {
        put_repeated(out, '0', padding);
    }
    put_repeated(out, '0', zeros);
    while (digit_count > 0) {
        put(out, digits[--digit_count]);
    }
    if ((form->flags & FLAG_LEFT) != 0) {
        put_repeated(out, ' ', padding);
    }
}

// Takes the list by pointer so that the caller's position moves on with each fetch.
int64_t signed_argument(va_list *arguments, length_kind length)
{
    switch (length) {
    // char and short arrive promoted to int, so they are fetched as int and then cut: 300 with
    // %hhd gives 44.
    case LENGTH_CHAR:
        return static_cast<signed char>(va_arg(*arguments, int));
    case LENGTH_SHORT:
        return static_cast<short>(va_arg(*arguments, int));
    case LENGTH_LONG:
        return va_arg(*arguments, long);
    case LENGTH_LONG_LONG:
        return va_arg(*arguments, long long);
    case LENGTH_SIZE:
        return static_cast<int64_t>(va_arg(*arguments, ptrdiff_t));
    case LENGTH_INT:
        break;
    }
    return va_arg(*arguments, int);
}

uint64_t unsigned_argument(va_list *arguments, length_kind length)
{
    switch (length) {
    // The cut also drops the sign extension: -1 passed to %hhu gives 255.
    case LENGTH_CHAR:
        return static_cast<unsigned char>(va_arg(*arguments, unsigned));
    case LENGTH_SHORT:
        return static_cast<unsigned short>(va_arg(*arguments, unsigned));
    case LENGTH_LONG:
        return va_arg(*arguments, unsigned long);
    case LENGTH_LONG_LONG:
        return va_arg(*arguments, unsigned long long);
    case LENGTH_SIZE:
        return va_arg(*arguments, size_t);
    case LENGTH_INT:
        break;
    }
    return va_arg(*arguments, unsigned);
}

int read_count(const char **format, va_list *arguments, bool *given)
{
    *given = false;
    // A star takes its number from the arguments, and that one may be negative; digits in the
    // format never give a negative value.
    if (**format == '*') {
        ++*format;
        *given = true;
        return va_arg(*arguments, int);
    }
    int value = 0;
    while (**format >= '0' && **format <= '9') {
        *given = true;
        // Stops the value from overflowing: it can reach 999999 at most, and further digits are
        // skipped but still consumed.
        if (value < 100000) {
            value = value * 10 + (**format - '0');
        }
        ++*format;
    }
    return value;
}

// Parses flags, width, precision and length in that order and returns a pointer to the conversion
// letter. Arguments for stars are consumed here, ahead of the value itself.
const char *read_conversion(const char *format, va_list *arguments,
                            conversion *form)
{
    form->flags = 0;
    // Flags come before the width so that a leading 0 is taken as a flag: %08d gives FLAG_ZERO and
    // width 8. Repeated flags do no harm, as the bits are ORed.
    for (;; ++format) {
        unsigned flag = *format == '-'   ? FLAG_LEFT
                        : *format == '0' ? FLAG_ZERO
                        : *format == '+' ? FLAG_PLUS
                        : *format == ' ' ? FLAG_SPACE
                        : *format == '#' ? FLAG_ALTERNATE
                                         : 0;
        if (flag == 0) {
            break;
        }
        form->flags |= flag;
    }
    bool given = false;
    form->width = read_count(&format, arguments, &given);
    if (form->width < 0) {
        form->flags |= FLAG_LEFT;
        form->width = -form->width;
    }
    form->precision = -1;
    if (*format == '.') {
        ++format;
        // A point without digits gives precision 0, which differs from no precision at all.
        form->precision = read_count(&format, arguments, &given);
        if (form->precision < 0) {
            form->precision = -1;
        }
    }
    form->length = LENGTH_INT;
    // The doubled letters are tested before the single ones; otherwise hh would match as h and
    // leave an h as the conversion letter.
    if (format[0] == 'h' && format[1] == 'h') {
        form->length = LENGTH_CHAR;
        format += 2;
    } else if (format[0] == 'h') {
        form->length = LENGTH_SHORT;
        ++format;
    } else if (format[0] == 'l' && format[1] == 'l') {
        form->length = LENGTH_LONG_LONG;
        format += 2;
    } else if (format[0] == 'l') {
        form->length = LENGTH_LONG;
        ++format;
    } else if (format[0] == 'z' || format[0] == 't') {
        form->length = LENGTH_SIZE;
        ++format;
    } else if (format[0] == 'j') {
        form->length = LENGTH_LONG_LONG;
        ++format;
    }
    return format;
}

int format_into(output &out, const char *format, va_list arguments)
{
    // va_list may be an array type, which decays to a pointer as a parameter; the local copy makes
    // &list a proper va_list pointer for the helpers.
    va_list list;
    va_copy(list, arguments);
    while (*format != '\0') {
        if (*format != '%') {
            const char *literal = format;
            while (*format != '\0' && *format != '%') {
                ++format;
            }
            put_run(&out, literal, 0, static_cast<int>(format - literal));
            continue;
        }
        // Remembers the percent sign so that an unknown conversion can be copied out whole.
        const char *start = format++;
        conversion form;
        format = read_conversion(format, &list, &form);
        char kind = *format;
        // When the format ends inside a conversion, the pointer stays on the NUL, so the loop ends
        // after the default case has copied the fragment.
        if (kind != '\0') {
            ++format;
        }
        switch (kind) {
        case '%':
            put(&out, '%');
            break;
        case 'c': {
            char text[2] = {static_cast<char>(va_arg(list, int)), '\0'};
            conversion whole = form;
            // Any precision given is overridden; %.0c would otherwise print nothing.
            whole.precision = 1;
            // write_text measures with strlen or strnlen and would find length 0 here, so the
            // padding and the character are written directly.
            if (text[0] == '\0') {
                // A NUL character still counts as one written.
                int padding = form.width > 1 ? form.width - 1 : 0;
                if ((form.flags & FLAG_LEFT) == 0) {
                    put_repeated(&out, ' ', padding);
                }
                put(&out, '\0');
                if ((form.flags & FLAG_LEFT) != 0) {
                    put_repeated(&out, ' ', padding);
                }
            } else {
                write_text(&out, &whole, text);
            }
            break;
        }
        case 's':
            write_text(&out, &form, va_arg(list, const char *));
            break;
        case 'd':
        case 'i': {
            int64_t value = signed_argument(&list, form.length);
            // Minus comes first, and plus wins over space when both flags are given.
            char sign = value < 0                        ? '-'
                        : (form.flags & FLAG_PLUS) != 0  ? '+'
                        : (form.flags & FLAG_SPACE) != 0 ? ' '
                                                         : 0;
            // Negated as unsigned because the lowest int64_t has no positive counterpart: it
            // becomes 2 to the power of 63 without signed overflow.
            uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                           : static_cast<uint64_t>(value);
            write_number(&out, &form, magnitude, 10, false, sign, "");
            break;
        }
        case 'u':
            write_number(&out, &form, unsigned_argument(&list, form.length), 10,
                         false, 0, "");
            break;
        case 'o': {
            // The prefix is passed even for 0; write_number drops it where a zero already leads.
            bool alternate = (form.flags & FLAG_ALTERNATE) != 0;
            write_number(&out, &form, unsigned_argument(&list, form.length), 8,
                         false, 0, alternate ? "0" : "");
            break;
        }
        case 'x':
        case 'X': {
            uint64_t value = unsigned_argument(&list, form.length);
            const char *prefix = "";
            // Zero gets no prefix: %#x prints it as plain 0.
            if ((form.flags & FLAG_ALTERNATE) != 0 && value != 0) {
                prefix = kind == 'x' ? "0x" : "0X";
            }
            write_number(&out, &form, value, 16, kind == 'X', 0, prefix);
            break;
        }
        case 'p': {
            auto value = reinterpret_cast<uintptr_t>(va_arg(list, void *));
            // The prefix is unconditional here, so a null pointer prints as 0x0.
            write_number(&out, &form, value, 16, false, 0, "0x");
            break;
        }
        default:
            // Not a conversion of this library: copied as written.
            for (const char *c = start; c < format; ++c) {
                put(&out, *c);
            }
            break;
        }
    }
    va_end(list);
    return out.count;
}

} // namespace

int format_output(format_sink *sink, void *context, const char *format,
                  va_list arguments)
{
    output out = {sink, context, nullptr, 0};
    return format_into(out, format, arguments);
}

int format_bounded(char *buffer, size_t size, const char *format,
                   va_list arguments)
{
    // size is the whole buffer, NUL included.
    bounded_text text = {buffer, size, 0};
    output out = {nullptr, nullptr, &text, 0};
    int count = format_into(out, format, arguments);
    if (size > 0) {
        // A 9-character text with size 8 leaves length at 9, so the NUL goes to index 7; a
        // 3-character text gets it at index 3.
        buffer[text.length < size ? text.length : size - 1] = '\0';
    }
    // A result of size or more tells the caller that the text was cut.
    return count;
}
