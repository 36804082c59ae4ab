#include "keyboard/keyboard.h"

#include "core/interrupts.h"
#include "host/exit_signals.h"
#include "host/terminal_input.h"
#include "keyboard/bios_keyboard.h"
#include "keyboard/key_input.h"
#include "keyboard/speaker.h"
#include "keyboard/timer_tick.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr uint8_t DOS_INTERRUPT = 0x21;
constexpr uint8_t DOS_WRITE = 0x40;

// Every interrupt is a safe point to end the program at, except a write to
// a file: a stream writes its buffer in several of them, and the exit
// flushes that buffer again, so ending between them would write its first
// part twice.
void interrupt_safe_point(uint8_t number, const cpu_registers &registers)
{
    if (number == DOS_INTERRUPT && register_high(registers.ax) == DOS_WRITE) {
        return;
    }
    exit_signals_checkpoint();
}

} // namespace

bool keyboard_install(const machine_options &)
{
    // Keys come from the terminal when standard input is one, else each
    // byte of standard input is a keystroke; a closed one has ended.
    bool input_open = fcntl(STDIN_FILENO, F_GETFD) != -1;
    key_input_attach(input_open ? STDIN_FILENO : -1);
    exit_signals_install();
    if (input_open) {
        terminal_input_begin(STDIN_FILENO);
    }
    interrupt_install_checkpoint(interrupt_safe_point);
    bios_keyboard_install();
    timer_tick_install();
    speaker_install();
    return true;
}

void keyboard_finish()
{
    terminal_input_restore();
}
