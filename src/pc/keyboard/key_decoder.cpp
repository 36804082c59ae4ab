#include "keyboard/key_decoder.h"

#include <array>

namespace
{

constexpr uint8_t ESC = 0x1B;
constexpr uint16_t ESC_KEY = 0x011B;
constexpr uint16_t SHIFT_TAB_KEY = 0x0F00;
constexpr uint16_t ENTER_KEY = 0x1C0D;
constexpr size_t MAX_PARAMETERS = 16;

// Scan codes of the printable characters 20h..7Eh on a US keyboard.
constexpr std::array<uint8_t, 95> printable_scan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, // space ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35, // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C, // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,       // x y z { | } ~
};

uint8_t scan_of_printable(uint8_t byte)
{
    return printable_scan[static_cast<size_t>(byte - 0x20)];
}

uint16_t keystroke(uint8_t scan, uint8_t character)
{
    return static_cast<uint16_t>(scan << 8 | character);
}

// A key without a character: its scan codes alone, with Shift, Ctrl, Alt.
struct extended_key {
    uint8_t normal, shift, ctrl, alt;
};

constexpr std::array<extended_key, 12> function_keys = {{
    {0x3B, 0x54, 0x5E, 0x68},
    {0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C},
    {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E},
    {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71},
    {0x85, 0x87, 0x89, 0x8B}, // F11
    {0x86, 0x88, 0x8A, 0x8C}, // F12
}};

constexpr extended_key up_key = {0x48, 0x48, 0x8D, 0x98};
constexpr extended_key down_key = {0x50, 0x50, 0x91, 0xA0};
constexpr extended_key right_key = {0x4D, 0x4D, 0x74, 0x9D};
constexpr extended_key left_key = {0x4B, 0x4B, 0x73, 0x9B};
constexpr extended_key home_key = {0x47, 0x47, 0x77, 0x97};
constexpr extended_key end_key = {0x4F, 0x4F, 0x75, 0x9F};
constexpr extended_key page_up_key = {0x49, 0x49, 0x84, 0x99};
constexpr extended_key page_down_key = {0x51, 0x51, 0x76, 0xA1};
constexpr extended_key insert_key = {0x52, 0x52, 0x92, 0xA2};
constexpr extended_key delete_key = {0x53, 0x53, 0x93, 0xA3};

// The terminal's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta
// 8. Alt wins over Ctrl and Ctrl over Shift, as in the BIOS.
uint16_t modified(const extended_key &key, int modifier)
{
    int bits = modifier > 1 ? modifier - 1 : 0;
    uint8_t scan = key.normal;
    if ((bits & (2 | 8)) != 0) {
        scan = key.alt;
    } else if ((bits & 4) != 0) {
        scan = key.ctrl;
    } else if ((bits & 1) != 0) {
        scan = key.shift;
    }
    return keystroke(scan, 0);
}

const extended_key *key_of_letter(uint8_t final_byte)
{
    switch (final_byte) {
    case 'A':
        return &up_key;
    case 'B':
        return &down_key;
    case 'C':
        return &right_key;
    case 'D':
        return &left_key;
    case 'H':
        return &home_key;
    case 'F':
        return &end_key;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return &function_keys[static_cast<size_t>(final_byte - 'P')];
    default:
        return nullptr;
    }
}

// ESC [ number ~ (xterm, the Linux console, rxvt).
const extended_key *key_of_number(int number)
{
    switch (number) {
    case 1:
    case 7:
        return &home_key;
    case 2:
        return &insert_key;
    case 3:
        return &delete_key;
    case 4:
    case 8:
        return &end_key;
    case 5:
        return &page_up_key;
    case 6:
        return &page_down_key;
    default:
        break;
    }
    if (number >= 11 && number <= 15) {
        return &function_keys[static_cast<size_t>(number - 11)];
    }
    if (number >= 17 && number <= 21) {
        return &function_keys[static_cast<size_t>(number - 12)];
    }
    if (number == 23 || number == 24) {
        return &function_keys[static_cast<size_t>(number - 13)];
    }
    return nullptr;
}

// Alt with a letter, a digit, - or =: character 0 and the BIOS scan code.
uint16_t alt_keystroke(uint8_t byte)
{
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
        return keystroke(scan_of_printable(byte), 0);
    }
    if (byte >= '1' && byte <= '9') {
        return keystroke(static_cast<uint8_t>(0x78 + (byte - '1')), 0);
    }
    switch (byte) {
    case '0':
        return keystroke(0x81, 0);
    case '-':
        return keystroke(0x82, 0);
    case '=':
        return keystroke(0x83, 0);
    default:
        return 0;
    }
}

// "1;5" into 1 and 5; false for anything but digits and semicolons.
bool parse_parameters(const std::string &text, int *first, int *second)
{
    int values[2] = {0, 0};
    int count = 0;
    for (char c : text) {
        if (c == ';') {
            if (++count > 1) {
                return false;
            }
        } else if (c >= '0' && c <= '9') {
            if (values[count] > 1000) {
                return false;
            }
            values[count] = values[count] * 10 + (c - '0');
        } else {
            return false;
        }
    }
    *first = values[0] == 0 ? 1 : values[0];
    *second = values[1] == 0 ? 1 : values[1];
    return true;
}

} // namespace

bool keystroke_is_enhanced_only(uint16_t keystroke)
{
    return (keystroke & 0xFF) == 0 && (keystroke >> 8) >= 0x85;
}

uint16_t keystroke_of_byte(uint8_t byte)
{
    switch (byte) {
    case 0x00:
        return keystroke(0x03, 0); // Ctrl-2
    case 0x08:
    case 0x7F:
        return keystroke(0x0E, 0x08); // Backspace
    case 0x09:
        return keystroke(0x0F, 0x09); // Tab
    case 0x0D:
        return ENTER_KEY;
    case ESC:
        return ESC_KEY;
    case 0x1C:
        return keystroke(0x2B, byte); // Ctrl-backslash
    case 0x1D:
        return keystroke(0x1B, byte); // Ctrl-]
    case 0x1E:
        return keystroke(0x07, byte); // Ctrl-6
    case 0x1F:
        return keystroke(0x0C, byte); // Ctrl-minus
    default:
        break;
    }
    if (byte >= 0x01 && byte <= 0x1A) { // Ctrl with a letter
        return keystroke(
            scan_of_printable(static_cast<uint8_t>('a' + byte - 1)), byte);
    }
    if (byte >= 0x20 && byte <= 0x7E) {
        return keystroke(scan_of_printable(byte), byte);
    }
    return keystroke(0, byte); // a character typed without its key
}

int key_decoder::emit(uint16_t keystroke, uint16_t out[MAX_OUTPUT])
{
    if (keystroke == 0) {
        return 0;
    }
    out[0] = keystroke;
    return 1;
}

int key_decoder::feed(uint8_t byte, uint16_t out[MAX_OUTPUT])
{
    switch (state_) {
    case state::idle:
        if (byte == ESC) {
            state_ = state::escape;
            return 0;
        }
        return emit(keystroke_of_byte(byte), out);
    case state::escape:
        if (byte == '[' || byte == 'O') {
            state_ = byte == '[' ? state::csi : state::ss3;
            parameters_.clear();
            return 0;
        }
        if (byte == ESC) { // Esc pressed twice: the second one waits
            out[0] = ESC_KEY;
            return 1;
        }
        state_ = state::idle;
        if (uint16_t alt = alt_keystroke(byte); alt != 0) {
            return emit(alt, out);
        }
        out[0] = ESC_KEY;
        return 1 + emit(keystroke_of_byte(byte), out + 1);
    case state::csi:
    case state::ss3:
    case state::discard:
        if (state_ == state::csi && parameters_.empty() && byte == '[') {
            state_ = state::linux_function;
            return 0;
        }
        if (byte >= 0x20 && byte <= 0x3F) {
            if (state_ != state::discard) {
                if (parameters_.size() >= MAX_PARAMETERS) {
                    state_ = state::discard;
                } else {
                    parameters_ += static_cast<char>(byte);
                }
            }
            return 0;
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            state previous = state_;
            state_ = state::idle;
            if (previous == state::csi) {
                return finish_csi(byte, out);
            }
            return previous == state::ss3 ? finish_ss3(byte, out) : 0;
        }
        // A control byte breaks the sequence off; the byte counts anew.
        state_ = state::idle;
        return feed(byte, out);
    case state::linux_function:
        state_ = state::idle;
        if (byte >= 'A' && byte <= 'E') {
            return emit(
                modified(function_keys[static_cast<size_t>(byte - 'A')], 1),
                out);
        }
        return 0;
    }
    return 0;
}

int key_decoder::finish_csi(uint8_t final_byte, uint16_t out[MAX_OUTPUT])
{
    int first = 1;
    int second = 1;
    if (!parse_parameters(parameters_, &first, &second)) {
        return 0; // a report or a key this keyboard does not have
    }
    if (final_byte == 'Z') {
        return emit(SHIFT_TAB_KEY, out);
    }
    if (const extended_key *key = key_of_letter(final_byte)) {
        return emit(modified(*key, second), out);
    }
    const extended_key *key = key_of_number(first);
    if (key == nullptr) {
        return 0;
    }
    switch (final_byte) {
    case '~':
        return emit(modified(*key, second), out);
    case '$': // rxvt: Shift
        return emit(modified(*key, 2), out);
    case '^': // rxvt: Ctrl
    case '@': // rxvt: Ctrl and Shift
        return emit(modified(*key, 5), out);
    default:
        return 0;
    }
}

int key_decoder::finish_ss3(uint8_t final_byte, uint16_t out[MAX_OUTPUT])
{
    int modifier = 1;
    int unused = 1;
    if (!parse_parameters(parameters_, &modifier, &unused)) {
        return 0;
    }
    if (final_byte == 'M') {
        return emit(ENTER_KEY, out); // Enter on the keypad
    }
    if (const extended_key *key = key_of_letter(final_byte)) {
        return emit(modified(*key, modifier), out);
    }
    return 0;
}

int key_decoder::flush(uint16_t out[MAX_OUTPUT])
{
    state previous = state_;
    state_ = state::idle;
    if (previous == state::escape) {
        out[0] = ESC_KEY;
        return 1;
    }
    if (previous == state::ss3 && parameters_.empty()) {
        return emit(alt_keystroke('O'), out);
    }
    return 0; // an escape sequence cut short means no key
}
