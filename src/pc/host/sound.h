// What the host hears of the speaker: the terminal bell, nothing, or a WAV
// recording.
#pragma once

#include "core/options.h"

bool sound_install(const machine_options &options);
// The BIOS bell (INT 10h teletype output of character 7).
void sound_bell();
// The speaker (timer channel 2 through the gate of port 61h) starts
// sounding at frequency Hz, changes pitch, or falls silent, now.
void sound_speaker(bool sounding, double frequency);
void sound_finish();
