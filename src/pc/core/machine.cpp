#include "core/machine.h"

#include "dos/dos.h"
#include "host/display.h"
#include "host/sound.h"
#include "host/terminal_signals.h"
#include "keyboard/keyboard.h"
#include "video/video.h"

#include <cstdio>
#include <cstdlib>

namespace
{
bool started = false;
bool shut_down = false;
} // namespace

bool pc_start(const machine_options &options)
{
    // Everything that can refuse an option comes before the screen starts.
    if (!dos_install(options) || !video_install(options) ||
        !display_install(options) || !sound_install(options) ||
        !keyboard_install(options)) {
        return false;
    }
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
