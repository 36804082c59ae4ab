/*
 * Keeps the terminal and the screen in step with the process across stops, continues and resizes.
 * A stop puts the terminal's settings back, leaves the screen and then really stops; waking up
 * takes the same path as SIGCONT, raw keys first and the redraw after. One flag, set before the
 * handlers are installed, decides whether a stop or a continue touches the screen.
 */
#include "host/terminal_signals.h"

#include "host/display_output.h"
#include "host/display_terminal.h"
#include "host/terminal_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{

volatile sig_atomic_t screen_shown = 0;

void write_all(const char *text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = write(display_output_fd(), text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void handle(int number, void (*handler)(int))
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

void on_continue(int)
{
    int saved_errno = errno;
    terminal_input_resume();
    if (screen_shown != 0) {
        terminal_redraw_whole();
    }
    errno = saved_errno;
}

void on_stop(int number)
{
    int saved_errno = errno;
    terminal_input_suspend();
    if (screen_shown != 0) {
        write_all(terminal_leave_text());
    }
    // Stop as the default action does, then carry on here when continued.
    signal(number, SIG_DFL);
    sigset_t stop_signal;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, number);
    raise(number);
    // The signal is blocked while its own handler runs, so raise only leaves it pending.
    // Unblocking delivers it: the process stops here, and the lines below run once it is
    // continued.
    sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
    handle(number, on_stop);
    on_continue(SIGCONT);
    errno = saved_errno;
}

void on_resize(int)
{
    terminal_redraw_whole();
}

bool ignored(int number)
{
    struct sigaction previous;
    std::memset(&previous, 0, sizeof previous);
    // A null new action only reads the present one, so asking changes nothing.
    sigaction(number, nullptr, &previous);
    return previous.sa_handler == SIG_IGN;
}

} // namespace

void terminal_signals_install(bool screen_in_terminal)
{
    screen_shown = screen_in_terminal ? 1 : 0;
    // A job started where stops are ignored (an orphaned process group)
    // keeps them ignored.
    if (!ignored(SIGTSTP)) {
        handle(SIGTSTP, on_stop);
    }
    handle(SIGCONT, on_continue);
    if (screen_in_terminal) {
        handle(SIGWINCH, on_resize);
    }
}
