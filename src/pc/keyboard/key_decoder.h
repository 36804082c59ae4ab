// Turns the bytes a terminal (or a pipe) sends into BIOS keystrokes for a
// US keyboard: scan code in the high byte, character code in the low byte.
#pragma once

#include <cstdint>
#include <string>

// Keystrokes that functions 00h and 01h of INT 16h never hand out (F11,
// F12 and the other keys only an enhanced keyboard has): the decoder still
// produces them, the BIOS drops them.
bool keystroke_is_enhanced_only(uint16_t keystroke);

// The keystroke of one byte sent on its own (not part of an escape
// sequence), or 0 for none.
uint16_t keystroke_of_byte(uint8_t byte);

class key_decoder
{
  public:
    // At most this many keystrokes come out of one byte or one flush.
    static constexpr int MAX_OUTPUT = 2;

    // Feeds one byte; writes the keystrokes it completes into out and
    // returns how many.
    int feed(uint8_t byte, uint16_t out[MAX_OUTPUT]);
    // True while an ESC or an escape sequence waits for more bytes.
    bool pending() const
    {
        return state_ != state::idle;
    }
    // No more bytes came in time (or the input ended): what the bytes held
    // back mean on their own (a lone ESC is the Esc key).
    int flush(uint16_t out[MAX_OUTPUT]);

  private:
    enum class state { idle, escape, csi, ss3, linux_function, discard };
    int finish_csi(uint8_t final_byte, uint16_t out[MAX_OUTPUT]);
    int finish_ss3(uint8_t final_byte, uint16_t out[MAX_OUTPUT]);
    int emit(uint16_t keystroke, uint16_t out[MAX_OUTPUT]);

    state state_ = state::idle;
    std::string parameters_;
};
