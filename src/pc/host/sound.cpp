#include "host/sound.h"
#include "core/host_messages.h"

#include "host/display.h"
#include "host/display_output.h"
#include "host/wav_recorder.h"
#include "timer/monotonic_clock.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{

enum class sound_output { off, bell, wav };

sound_output output = sound_output::off;
bool speaker_sounding = false;

// A terminal is not a speaker: a bell at most once a second, so that the
// prompt's endless beeping is a bell a second and three beeps in a row
// ring once.
constexpr uint64_t BELL_GAP_NS = 1000000000;
bool bell_rung = false;
uint64_t last_bell_ns = 0;

// Where a bell rings: the terminal the screen is drawn in, else (text
// mode) the terminal the keys come from; never into a text transcript.
int bell_fd = -1;

// BEL is the one control byte that reaches the terminal besides the
// display's own output: the frame goes first, so that BEL never lands
// inside one of its escape sequences.
void ring_bell()
{
    if (bell_fd < 0) {
        return;
    }
    uint64_t now = monotonic_now_ns();
    if (bell_rung && now - last_bell_ns < BELL_GAP_NS) {
        return;
    }
    bell_rung = true;
    last_bell_ns = now;
    display_flush();
    ssize_t written;
    do {
        written = write(bell_fd, "\a", 1);
    } while (written < 0 && errno == EINTR);
}

} // namespace

bool sound_install(const machine_options &options)
{
    const std::string &choice = options.sound;
    speaker_sounding = false;
    bell_rung = false;
    bell_fd = display_is_terminal()       ? display_output_fd()
              : isatty(STDIN_FILENO) != 0 ? STDIN_FILENO
                                          : -1;
    if (choice.empty()) {
        output = bell_fd >= 0 ? sound_output::bell : sound_output::off;
    } else if (choice == "bell") {
        output = sound_output::bell;
    } else if (choice == "off") {
        output = sound_output::off;
    } else {
        std::string error;
        if (!wav_recorder_open(choice.substr(4), &error)) {
            host_message(error);
            return false;
        }
        output = sound_output::wav;
    }
    return true;
}

void sound_bell()
{
    if (output == sound_output::bell) {
        ring_bell();
    }
}

void sound_speaker(bool sounding, double frequency)
{
    bool starts = sounding && !speaker_sounding;
    speaker_sounding = sounding;
    if (output == sound_output::bell && starts) {
        ring_bell();
    } else if (output == sound_output::wav) {
        wav_recorder_change(sounding, frequency);
    }
}

void sound_finish()
{
    if (output == sound_output::wav) {
        std::string error;
        if (!wav_recorder_close(&error)) {
            host_message(error);
        }
    }
    output = sound_output::off;
}
