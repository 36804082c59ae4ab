#include "host/display.h"

#include "core/host_messages.h"
#include "core/interrupts.h"
#include "host/display_log.h"
#include "host/display_output.h"
#include "host/display_terminal.h"
#include "host/display_text.h"
#include "video/adapter.h"
#include "video/video_events.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace
{

// About 60 frames a second while output streams.
constexpr long FRAME_INTERVAL_NS = 1000000000L / 60;

bool terminal_mode = false;
bool finished = true;
timespec last_frame{};

// A terminal that can draw the screen: standard output is a terminal, and
// TERM names one that understands cursor moves and colours.
bool stdout_is_capable_terminal()
{
    const char *name = std::getenv("TERM");
    return isatty(STDOUT_FILENO) != 0 && name != nullptr && name[0] != '\0' &&
           std::strcmp(name, "dumb") != 0;
}

long nanoseconds_between(const timespec &from, const timespec &to)
{
    return (to.tv_sec - from.tv_sec) * 1000000000L +
           (to.tv_nsec - from.tv_nsec);
}

void draw_frame()
{
    clock_gettime(CLOCK_MONOTONIC, &last_frame);
    terminal_frame();
}

// After each interrupt the program issues: a frame when one is due.
void frame_clock()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (nanoseconds_between(last_frame, now) >= FRAME_INTERVAL_NS) {
        last_frame = now;
        terminal_frame();
    }
}

} // namespace

bool display_install(const machine_options &options)
{
    // A log that cannot be opened refuses the start, before the terminal
    // is touched.
    std::string error;
    if (!display_log_open(options.log, &error)) {
        host_message(error);
        return false;
    }
    terminal_mode = options.display == display_kind::terminal ||
                    (options.display == display_kind::automatic &&
                     stdout_is_capable_terminal());
    finished = false;
    last_frame = {};
    // The transcript runs in text mode, and beside the terminal for a log.
    bool transcript = !terminal_mode || display_log_is_open();
    if (transcript) {
        transcript_start(!terminal_mode);
    }
    video_listen_scrolls(transcript ? transcript_scroll : nullptr);
    if (terminal_mode) {
        terminal_start();
        interrupt_watch(frame_clock);
    } else {
        interrupt_watch(nullptr);
    }
    return true;
}

bool display_is_terminal()
{
    return terminal_mode;
}

void display_flush()
{
    if (finished) {
        return;
    }
    if (terminal_mode) {
        draw_frame();
    }
    if (!terminal_mode || display_log_is_open()) {
        transcript_flush();
    }
}

void display_finish()
{
    if (finished) {
        return;
    }
    finished = true;
    interrupt_watch(nullptr);
    video_listen_scrolls(nullptr);
    if (terminal_mode) {
        terminal_finish();
    }
    if (!terminal_mode || display_log_is_open()) {
        transcript_finish();
    }
    // Said once, at the end, when the terminal is the user's again.
    std::string error;
    if (!display_log_close(&error)) {
        host_message(error);
    }
    if (!terminal_mode && display_output_error() != 0) {
        host_message(std::string("cannot write standard output: ") +
                     std::strerror(display_output_error()) +
                     "; the text is incomplete");
    }
}
