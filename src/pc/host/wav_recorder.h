// The speaker recorded in real time as a WAV file: 8-bit mono PCM at
// 22050 samples a second, a square wave while the speaker sounds and
// silence while it does not. The header's sizes are rewritten after every
// write, so the file is complete whenever the process ends.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t WAV_SAMPLE_RATE = 22050;

// False, with *error set, when the file cannot be created.
bool wav_recorder_open(const std::string &path, std::string *error);
// The speaker changed now: sound at frequency Hz, or fall silent.
void wav_recorder_change(bool sounding, double frequency);
// Writes up to now and closes; *error is set when a write failed on the way.
bool wav_recorder_close(std::string *error);
