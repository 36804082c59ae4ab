#include "keyboard/keyboard.h"

#include "host/terminal_input.h"
#include "keyboard/bios_keyboard.h"
#include "keyboard/key_input.h"

#include <fcntl.h>
#include <unistd.h>

bool keyboard_install(const machine_options &)
{
    // Keys come from the terminal when standard input is one, else each
    // byte of standard input is a keystroke; a closed one has ended.
    bool input_open = fcntl(STDIN_FILENO, F_GETFD) != -1;
    key_input_attach(input_open ? STDIN_FILENO : -1);
    if (input_open) {
        terminal_input_begin(STDIN_FILENO);
    }
    bios_keyboard_install();
    return true;
}

void keyboard_finish()
{
    terminal_input_restore();
}
