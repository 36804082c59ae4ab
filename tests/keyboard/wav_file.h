// Reads back a WAV recording of the speaker, for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wav_burst {
    double start = 0;     // seconds from the start of the recording
    double length = 0;    // seconds
    double frequency = 0; // from the zero crossings
};

struct wav_recording {
    bool valid = false;
    std::string problem;
    uint32_t sample_rate = 0;
    std::vector<uint8_t> samples;
    std::vector<wav_burst> bursts;
};

// The file must be 8-bit mono PCM whose header sizes match its length.
wav_recording read_wav(const std::string &path);
