#include "host/exit_signals.h"

#include "host/terminal_input.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace
{

constexpr unsigned SAFE_POINT_GRACE_SECONDS = 2;

volatile sig_atomic_t pending_signal = 0;
bool installed = false;
bool exit_under_way = false;
bool exit_marker_registered = false;

// Plain data, so that a signal handler may read it.
char emergency_output[256];
volatile sig_atomic_t emergency_output_length = 0;

void restore_terminal()
{
    terminal_input_restore();
    size_t length = static_cast<size_t>(emergency_output_length);
    if (length > 0) {
        ssize_t written = write(STDOUT_FILENO, emergency_output, length);
        (void)written; // nothing more can be done on the way out
    }
}

[[noreturn]] void end_at_once(int status)
{
    restore_terminal();
    _exit(status);
}

void on_exit_signal(int number)
{
    if (pending_signal != 0) {
        end_at_once(128 + pending_signal);
    }
    pending_signal = number;
    alarm(SAFE_POINT_GRACE_SECONDS);
}

// SIGALRM is the grace timer once a signal is pending; before that it
// came from outside and asks for the end like any other.
void on_alarm(int number)
{
    if (pending_signal == 0) {
        on_exit_signal(number);
        return;
    }
    end_at_once(128 + pending_signal);
}

// A signal that ends the process anyway: give the terminal back first.
void on_fatal_signal(int number)
{
    restore_terminal();
    signal(number, SIG_DFL);
    raise(number);
}

void mark_exit_under_way()
{
    exit_under_way = true;
}

sigset_t handled_signals;

void install(int number, void (*handler)(int), bool unless_ignored)
{
    struct sigaction previous;
    std::memset(&previous, 0, sizeof previous);
    sigaction(number, nullptr, &previous);
    if (unless_ignored && previous.sa_handler == SIG_IGN) {
        return; // nohup, or a job in the background
    }
    if (handler == on_fatal_signal && previous.sa_handler != SIG_DFL) {
        return; // someone else (a sanitizer) handles it
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(number, &action, nullptr) == 0) {
        sigaddset(&handled_signals, number);
    }
}

} // namespace

void exit_signals_install()
{
    if (installed) {
        return;
    }
    installed = true;
    sigemptyset(&handled_signals);
    // A file grown to the size limit is a failed write, reported as such,
    // not the end of the process with half a record behind.
    signal(SIGXFSZ, SIG_IGN);
    install(SIGTERM, on_exit_signal, false);
    install(SIGALRM, on_alarm, false);
    // Every other signal whose default would end the process ends it the
    // same way; one ignored from the start (nohup, a background job) stays
    // ignored. SIGIO is the DOS's own (its directory watches).
    for (int number : {SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                       SIGXCPU, SIGPWR, SIGSTKFLT}) {
        install(number, on_exit_signal, true);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        install(number, on_exit_signal, true);
    }
    // Faults and the signals that ask for a core: the terminal is given
    // back, and the signal then ends the process as it would have.
    for (int number : {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                       SIGTRAP, SIGSYS, SIGPIPE}) {
        install(number, on_fatal_signal, true);
    }
    // A mask inherited from the parent would keep them waiting for ever:
    // once handled, they are let through (one that came meanwhile now).
    sigprocmask(SIG_UNBLOCK, &handled_signals, nullptr);
}

int exit_signals_pending()
{
    return pending_signal;
}

void exit_signals_checkpoint()
{
    if (!exit_marker_registered) {
        // Registered after the PC's own shutdown, so it runs before it: from
        // then on an exit is already under way, and a signal only starts
        // the grace time.
        exit_marker_registered = true;
        std::atexit(mark_exit_under_way);
    }
    int number = pending_signal;
    if (number == 0 || exit_under_way) {
        return;
    }
    exit_under_way = true;
    std::exit(128 + number);
}

void exit_signals_set_emergency_output(const char *text)
{
    emergency_output_length = 0;
    size_t length = std::strlen(text);
    if (length > sizeof emergency_output) {
        length = sizeof emergency_output;
    }
    std::memcpy(emergency_output, text, length);
    emergency_output_length = static_cast<sig_atomic_t>(length);
}
