// What the host hears of the speaker: the terminal bell, nothing, or a WAV
// recording.
#pragma once

#include "core/options.h"

bool sound_install(const machine_options &options);
// The BIOS bell (INT 10h teletype output of character 7).
void sound_bell();
void sound_finish();
