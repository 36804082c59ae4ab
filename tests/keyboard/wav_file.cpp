/*
 * Checks a recording's bytes against one fixed 44-byte header layout, takes the rest as samples
 * and splits those into bursts of sound between silent samples. A failed check returns early with
 * the reason in problem and valid still false. The burst search comes last because it needs both
 * the samples and their rate.
 */
#include "wav_file.h"

#include "probe_process.h"

#include <cstring>

namespace
{

uint32_t get32(const std::string &bytes, size_t at)
{
    // Each byte goes through uint8_t first: where char is signed, a byte from 0x80 up would
    // otherwise spread its sign over the higher bits.
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

uint32_t get16(const std::string &bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

constexpr uint8_t SILENCE = 128;

void find_bursts(wav_recording &recording)
{
    const std::vector<uint8_t> &samples = recording.samples;
    size_t i = 0;
    while (i < samples.size()) {
        if (samples[i] == SILENCE) {
            ++i;
            continue;
        }
        // A burst runs until a sample is exactly SILENCE or the recording ends, so even one such
        // sample splits a tone in two.
        size_t first = i;
        int crossings = 0;
        while (i < samples.size() && samples[i] != SILENCE) {
            if (i > first &&
                (samples[i] > SILENCE) != (samples[i - 1] > SILENCE)) {
                ++crossings;
            }
            ++i;
        }
        wav_burst burst;
        burst.start = static_cast<double>(first) / recording.sample_rate;
        burst.length = static_cast<double>(i - first) / recording.sample_rate;
        // A full wave crosses the middle twice: 8 crossings in 0.01 s give 8 / 2 / 0.01 = 400 Hz.
        burst.frequency = burst.length > 0 ? crossings / 2.0 / burst.length : 0;
        recording.bursts.push_back(burst);
    }
}

} // namespace

wav_recording read_wav(const std::string &path)
{
    wav_recording recording;
    std::string bytes = read_file(path);
    // The size test must come first, since get16 and get32 don't check bounds.
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 ||
        bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0) {
        recording.problem = "not a WAV file of 44-byte header";
        return recording;
    }
    // For a file of 1044 bytes the two fields must hold 1036 and 1000.
    if (get32(bytes, 4) != bytes.size() - 8 ||
        get32(bytes, 40) != bytes.size() - 44) {
        recording.problem = "header sizes do not match the file's length";
        return recording;
    }
    if (get16(bytes, 20) != 1 || get16(bytes, 22) != 1 ||
        get16(bytes, 34) != 8) {
        recording.problem = "not 8-bit mono PCM";
        return recording;
    }
    recording.sample_rate = get32(bytes, 24);
    recording.samples.assign(bytes.begin() + 44, bytes.end());
    recording.valid = true;
    find_bursts(recording);
    return recording;
}
