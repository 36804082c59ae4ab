#include "core/machine.h"

#include "core/interrupts.h"
#include "dos/dos.h"
#include "host/display.h"
#include "host/exit_signals.h"
#include "host/sound.h"
#include "host/terminal_signals.h"
#include "keyboard/keyboard.h"
#include "pc/dos_numbers.h"
#include "speaker/speaker.h"
#include "timer/timer_tick.h"
#include "video/video.h"

#include <cstdio>
#include <cstdlib>

namespace
{
bool started = false;
bool shut_down = false;

// Every interrupt is a safe point to end the program at, except a write to
// a file: a stream writes its buffer in several of them, and the exit
// flushes that buffer again, so ending between them would write its first
// part twice.
void interrupt_safe_point(uint8_t number, const cpu_registers &registers)
{
    if (number == DOS_INTERRUPT &&
        register_high(registers.ax) == DOS_WRITE_FILE) {
        return;
    }
    exit_signals_checkpoint();
}
} // namespace

bool pc_start(const machine_options &options)
{
    // Everything that can refuse an option comes before the screen starts.
    if (!dos_install(options) || !video_install(options) ||
        !display_install(options) || !sound_install(options)) {
        return false;
    }
    exit_signals_install();
    interrupt_install_checkpoint(interrupt_safe_point);
    if (!keyboard_install(options)) {
        return false;
    }
    timer_tick_install();
    speaker_install();
    terminal_signals_install(display_is_terminal());
    if (!started) {
        started = true;
        std::atexit(pc_shutdown);
    }
    return true;
}

void pc_shutdown()
{
    if (shut_down) {
        return;
    }
    shut_down = true;
    // The program's streams go through INT 21h: flush them while DOS and
    // the screen are still there.
    std::fflush(nullptr);
    display_finish();
    keyboard_finish();
    sound_finish();
}
