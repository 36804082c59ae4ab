#include "keyboard/bios_keyboard.h"

#include "core/interrupts.h"
#include "host/display.h"
#include "host/exit_signals.h"
#include "keyboard/key_decoder.h"
#include "keyboard/key_input.h"
#include "timer/monotonic_clock.h"

namespace
{

constexpr uint8_t KEYBOARD_INTERRUPT = 0x16;
// A program that asks again and again with nothing typed is waiting: after
// a few such polls close together, each one sleeps a little (or until a
// byte comes).
constexpr int POLLS_BEFORE_SLEEP = 3;
constexpr uint64_t BUSY_POLL_GAP_NS = 20000000;
constexpr int POLL_SLEEP_MS = 10;

int empty_polls = 0;
uint64_t last_empty_poll_ns = 0;

// The next keystroke that functions 00h and 01h hand out; enhanced-only
// keys at the front are dropped, as those functions drop them.
key_state next_keystroke(uint16_t *keystroke)
{
    for (;;) {
        key_state state = key_input_peek(keystroke);
        if (state != key_state::waiting ||
            !keystroke_is_enhanced_only(*keystroke)) {
            return state;
        }
        key_input_take();
    }
}

void read_keystroke(cpu_registers &registers)
{
    for (;;) {
        exit_signals_checkpoint();
        uint16_t keystroke = 0;
        switch (next_keystroke(&keystroke)) {
        case key_state::waiting:
            key_input_take();
            registers.ax = keystroke;
            set_carry(registers, false);
            return;
        case key_state::ended:
            registers.ax = 0;
            set_carry(registers, true);
            return;
        case key_state::none:
            display_flush(); // the screen as it stands while the user looks
            key_input_wait(-1);
            break;
        }
    }
}

void check_keystroke(cpu_registers &registers)
{
    uint16_t keystroke = 0;
    switch (next_keystroke(&keystroke)) {
    case key_state::waiting:
        empty_polls = 0;
        registers.ax = keystroke;
        set_zero(registers, false);
        return;
    case key_state::ended:
        empty_polls = 0;
        registers.ax = 0;
        set_zero(registers, false);
        return;
    case key_state::none:
        break;
    }
    set_zero(registers, true);
    display_flush();
    uint64_t now = monotonic_now_ns();
    empty_polls =
        now - last_empty_poll_ns < BUSY_POLL_GAP_NS ? empty_polls + 1 : 1;
    last_empty_poll_ns = now;
    if (empty_polls >= POLLS_BEFORE_SLEEP) {
        key_input_wait(POLL_SLEEP_MS);
        last_empty_poll_ns = monotonic_now_ns();
    }
}

void keyboard_service(cpu_registers &registers)
{
    switch (register_high(registers.ax)) {
    case 0x00:
        read_keystroke(registers);
        break;
    case 0x01:
        check_keystroke(registers);
        break;
    default:
        break; // not a function of this BIOS: registers unchanged
    }
}

} // namespace

void bios_keyboard_install()
{
    empty_polls = 0;
    last_empty_poll_ns = 0;
    interrupt_install(KEYBOARD_INTERRUPT, keyboard_service);
}
