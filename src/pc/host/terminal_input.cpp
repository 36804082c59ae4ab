#include "host/terminal_input.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace
{
// Plain data, so that a signal handler may read it.
struct termios saved_settings;
struct termios raw_settings;
int terminal_fd = -1;
volatile sig_atomic_t settings_changed = 0;
} // namespace

bool terminal_input_begin(int fd)
{
    struct termios settings;
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
        return false;
    }
    saved_settings = settings;
    terminal_fd = fd;
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                               IGNCR | ICRNL | IXON | IXOFF);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    settings.c_lflag |= ISIG;
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    // Ctrl-C interrupts and Ctrl-Z stops, as a user expects of any program
    // at a terminal; Ctrl-\ reaches the program as a key.
    settings.c_cc[VQUIT] = _POSIX_VDISABLE;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        return false;
    }
    raw_settings = settings;
    settings_changed = 1;
    return true;
}

void terminal_input_restore()
{
    if (settings_changed != 0) {
        settings_changed = 0;
        tcsetattr(terminal_fd, TCSANOW, &saved_settings);
    }
}

void terminal_input_suspend()
{
    if (settings_changed != 0) {
        tcsetattr(terminal_fd, TCSANOW, &saved_settings);
    }
}

void terminal_input_resume()
{
    if (settings_changed != 0) {
        tcsetattr(terminal_fd, TCSANOW, &raw_settings);
    }
}
