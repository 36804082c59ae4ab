#include "core/host_messages.h"

#include <cstdint>
#include <cstdio>

namespace
{

std::string program_name = "quelor";

void append_escaped(std::string *out, unsigned char byte)
{
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02x", byte);
    *out += code;
}

// Characters that a terminal does not show but that change what it shows
// around them: the format characters (general category Cf: soft hyphen,
// zero-width marks, bidirectional embeddings, overrides and isolates, the
// byte order mark, ...), and the line and paragraph separators.
struct code_range {
    uint32_t first, last;
};
constexpr code_range invisible_ranges[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
    {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool is_invisible(uint32_t code)
{
    for (const code_range &range : invisible_ranges) {
        if (code >= range.first && code <= range.last) {
            return true;
        }
    }
    return false;
}

// The length of the valid UTF-8 sequence at text[at] that is neither a C1
// control nor an invisible format character, or 0.
size_t printable_sequence(const std::string &text, size_t at)
{
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                    : lead >= 0xE0 && lead <= 0xEF ? 3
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
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    return is_invisible(code) ? 0 : length;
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
            // A byte not shown as it is; the rest of its sequence, if any,
            // follows as lone continuation bytes, each escaped too.
            append_escaped(&out, byte);
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

void host_messages_set_program(const char *argv0)
{
    std::string path = argv0 != nullptr ? argv0 : "";
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    size_t slash = path.rfind('/');
    std::string name =
        slash == std::string::npos ? path : path.substr(slash + 1);
    program_name = name.empty() ? "quelor" : name;
}

const std::string &host_program_name()
{
    return program_name;
}

void host_message(const std::string &line)
{
    std::string text = escape_controls(program_name + ": " + line) + "\n";
    std::fputs(text.c_str(), stderr);
}
