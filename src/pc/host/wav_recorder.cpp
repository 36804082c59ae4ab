/*
 * Turns speaker changes into a square wave in a file, paced by the monotonic clock. No timer runs
 * here: samples are made only when a change is reported or the recording closes, and the stretch
 * since the last write is filled in the old state before the new one takes over. The count of
 * samples written ties the steps together, giving the file position, the header's sizes and the
 * tone's phase. A write error after opening stops further writing and is reported at closing.
 */
#include "host/wav_recorder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr uint32_t HEADER_SIZE = 44;
constexpr uint8_t SILENCE = 128;
constexpr uint8_t AMPLITUDE = 64;
// The data size field is 32 bits: stop well before it overflows.
constexpr uint64_t MAX_SAMPLES = 0xFFFFFFFFull - HEADER_SIZE;

int file = -1;
std::string file_path;
int write_error = 0;
uint64_t start_ns = 0;
uint64_t samples_written = 0;
bool sounding_now = false;
double frequency_now = 0;
uint64_t tone_first_sample = 0;

uint64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
           static_cast<uint64_t>(now.tv_nsec);
}

void put16(unsigned char *at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char *at, uint32_t value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

bool write_all(const unsigned char *bytes, size_t size, off_t at)
{
    while (size > 0) {
        ssize_t done = pwrite(file, bytes, size, at);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            // A write that takes no bytes sets no errno, so it is recorded as a full disk;
            // write_error must be non-zero to stop later writes.
            write_error = done < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += done;
        size -= static_cast<size_t>(done);
        at += done;
    }
    return true;
}

bool write_header()
{
    std::array<unsigned char, HEADER_SIZE> header{};
    auto data_size = static_cast<uint32_t>(samples_written);
    std::memcpy(header.data(), "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36.
    put32(header.data() + 4, 36 + data_size);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    put32(header.data() + 16, 16); // format chunk size
    put16(header.data() + 20, 1);  // PCM
    put16(header.data() + 22, 1);  // mono
    put32(header.data() + 24, WAV_SAMPLE_RATE);
    put32(header.data() + 28, WAV_SAMPLE_RATE); // bytes a second
    put16(header.data() + 32, 1);               // bytes a sample frame
    put16(header.data() + 34, 8);               // bits a sample
    std::memcpy(header.data() + 36, "data", 4);
    put32(header.data() + 40, data_size);
    return write_all(header.data(), header.size(), 0);
}

uint8_t sample_at(uint64_t index)
{
    // A tone above half the sample rate cannot be recorded: silence.
    if (!sounding_now || frequency_now * 2 > WAV_SAMPLE_RATE) {
        return SILENCE;
    }
    double cycles = static_cast<double>(index - tone_first_sample) *
                    frequency_now / WAV_SAMPLE_RATE;
    // The phase is the fraction of a cycle since the tone began: at 1000 Hz, sample 11 gives 0.499
    // and becomes 192, sample 12 gives 0.544 and becomes 64.
    double phase = cycles - std::floor(cycles);
    return phase < 0.5 ? SILENCE + AMPLITUDE : SILENCE - AMPLITUDE;
}

// Writes the samples from the last write up to now in the present state.
void catch_up()
{
    if (file < 0 || write_error != 0) {
        return;
    }
    uint64_t elapsed = monotonic_ns() - start_ns;
    // Counted from the start each time, so rounding does not add up: 0.1 s gives 2205 samples. The
    // product is taken in 128 bits because 64 would overflow in under ten days.
    uint64_t target =
        static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed) *
                              WAV_SAMPLE_RATE / 1000000000ull);
    if (target > MAX_SAMPLES) {
        target = MAX_SAMPLES;
    }
    if (target <= samples_written) {
        return;
    }
    std::array<unsigned char, 4096> chunk{};
    while (samples_written < target) {
        size_t count = static_cast<size_t>(
            std::min<uint64_t>(chunk.size(), target - samples_written));
        for (size_t i = 0; i < count; ++i) {
            chunk[i] = sample_at(samples_written + i);
        }
        if (!write_all(chunk.data(), count,
                       static_cast<off_t>(HEADER_SIZE + samples_written))) {
            return;
        }
        // Moves on only after the whole chunk is in the file, so the header does not count bytes
        // that a failed write left out.
        samples_written += count;
    }
    write_header();
}

} // namespace

bool wav_recorder_open(const std::string &path, std::string *error)
{
    file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        *error = "--sound: cannot create '" + path + "': " + strerror(errno);
        return false;
    }
    file_path = path;
    write_error = 0;
    samples_written = 0;
    sounding_now = false;
    start_ns = monotonic_ns();
    if (!write_header()) {
        *error =
            "--sound: cannot write '" + path + "': " + strerror(write_error);
        close(file);
        file = -1;
        return false;
    }
    return true;
}

void wav_recorder_change(bool sounding, double frequency)
{
    // Must come first: the time up to now belongs to the old state. The phase then restarts only
    // for a new tone or pitch, so a repeated call with the same frequency leaves the wave
    // unbroken.
    catch_up();
    if (sounding && (!sounding_now || frequency != frequency_now)) {
        tone_first_sample = samples_written;
    }
    sounding_now = sounding;
    frequency_now = frequency;
}

bool wav_recorder_close(std::string *error)
{
    if (file < 0) {
        return true;
    }
    catch_up();
    close(file);
    file = -1;
    if (write_error != 0) {
        *error = "--sound: writing '" + file_path +
                 "' failed: " + strerror(write_error);
        return false;
    }
    return true;
}
