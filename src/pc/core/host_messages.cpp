#include "core/host_messages.h"

#include <cstdio>

namespace
{

void append_escaped(std::string *out, unsigned char byte)
{
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02x", byte);
    *out += code;
}

// The length of the valid UTF-8 sequence at text[at] that is no C1
// control, or 0.
size_t printable_sequence(const std::string &text, size_t at)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                    : lead >= 0xE0                 ? 3
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                                                   : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    unsigned char second = static_cast<unsigned char>(text[at + 1]);
    if (lead == 0xC2 && second < 0xA0) {
        return 0; // U+0080 to U+009F: the C1 controls
    }
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90) || (lead == 0xED && second >= 0xA0)) {
        return 0; // overlong, beyond U+10FFFF, or a surrogate
    }
    return length;
}

} // namespace

std::string escape_controls(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        size_t length = byte >= 0x80 ? printable_sequence(text, at) : 0;
        if (length == 0) {
            append_escaped(&out, byte);
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

void host_message(const std::string &line)
{
    std::string text = escape_controls(line) + "\n";
    std::fputs(text.c_str(), stderr);
}
