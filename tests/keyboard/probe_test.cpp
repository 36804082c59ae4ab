// The keyboard and speaker services in a program of their own on the PC:
// keys from a pipe, the end of input, the WAV recording, the processor
// time while waiting, and the signals that end the program.
#include "probe_process.h"
#include "wav_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

namespace
{

class probe : public testing::Test
{
  protected:
    std::string errors_path() const
    {
        return directory_.path() + "/errors.txt";
    }
    std::string wav_path() const
    {
        return directory_.path() + "/speaker.wav";
    }
    probe_result run(const std::vector<std::string> &arguments,
                     const std::string &keys,
                     probe_input input = probe_input::pipe)
    {
        probe_process process(with_probe(arguments), input, errors_path(),
                              keys);
        return process.finish();
    }
    std::vector<std::string> with_probe(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {KEYBOARD_PROBE, "--display=text"});
        return arguments;
    }
    temporary_directory directory_;
};

TEST_F(probe, keys_from_a_pipe_give_code_and_flag)
{
    probe_result result =
        run({"--sound=off", "keys"}, "d\x03\x1b[21~xE\x1bOP\r");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "key 0064 0\n" // d
                             "key 0003 1\n" // Ctrl-C: code 3, special
                             "key 0044 1\n" // F10: the code of D, special
                             "key 0078 0\n"
                             "key 0045 0\n"
                             "key 003B 1\n" // F1
                             "key 000D 0\n" // Enter
                             "ended\n");
}

TEST_F(probe, key_ready_never_takes_the_keystroke)
{
    probe_result result = run({"--sound=off", "ready-then-read"}, "i");
    EXPECT_EQ(result.errors, "ready 1 1\nkey 0069 0\n");
}

TEST_F(probe, ended_input_is_ready_and_reads_as_the_end)
{
    for (probe_input input :
         {probe_input::pipe, probe_input::null_device, probe_input::closed}) {
        probe_result result =
            run({"--sound=off", "ready-then-read"}, "", input);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.errors, "ready 1 1\nended\n");
    }
}

TEST_F(probe, beep_short_records_one_burst_near_500_hz)
{
    probe_result result = run({"--sound=wav:" + wav_path(), "beep"}, "");
    EXPECT_EQ(result.status, 0);
    wav_recording recording = read_wav(wav_path());
    ASSERT_TRUE(recording.valid) << recording.problem;
    EXPECT_GE(recording.sample_rate, 8000u);
    ASSERT_EQ(recording.bursts.size(), 1u);
    const wav_burst &burst = recording.bursts[0];
    std::printf("recorded beep: %.1f ms at %.1f Hz\n", burst.length * 1000,
                burst.frequency);
    // The recording follows the speaker in real time: the tone lasts as
    // long as the beep held the speaker on, at least one whole tick, and
    // no longer than the beep took (a busy host may wake it late).
    double took = 0;
    ASSERT_EQ(std::sscanf(result.errors.c_str(), "beep %lf", &took), 1)
        << result.errors;
    EXPECT_GE(burst.length, 0.055 - 0.005);
    EXPECT_LE(burst.length, took + 1.0 / recording.sample_rate);
    EXPECT_NEAR(burst.frequency, 500, 15);
}

TEST_F(probe, an_unwritable_wav_file_is_refused)
{
    probe_result result = run(
        {"--sound=wav:" + directory_.path() + "/missing/x.wav", "beep"}, "");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find("cannot create"), std::string::npos)
        << result.errors;
}

// The altered-file prompt's wait: beeps until a key comes. A key typed
// after three seconds ends it.
TEST_F(probe, waiting_and_beeping_uses_little_processor_time)
{
    probe_process process(
        with_probe({"--sound=wav:" + wav_path(), "prompt", "20"}),
        probe_input::pipe, errors_path());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    process.write_input("x");
    probe_result result = process.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.errors.find("key 0078 0"), std::string::npos)
        << result.errors;
    std::printf("processor time while waiting: %.1f ms of %.2f s (%.2f%%)\n",
                result.cpu * 1000, result.elapsed,
                100 * result.cpu / result.elapsed);
    EXPECT_LT(result.cpu, 0.05 * result.elapsed);
    // The beeps follow each other with no pause: one long tone.
    wav_recording recording = read_wav(wav_path());
    ASSERT_TRUE(recording.valid) << recording.problem;
    double sounding = 0;
    for (const wav_burst &burst : recording.bursts) {
        sounding += burst.length;
        EXPECT_NEAR(burst.frequency, 500, 15);
    }
    EXPECT_GT(sounding, 2.8);
}

struct signal_case {
    int number;
    const char *mode;
    const char *started; // what the probe writes once it runs
    const char *name;
};

void PrintTo(const signal_case &test_case, std::ostream *out)
{
    *out << test_case.name;
}

class probe_signal : public probe,
                     public testing::WithParamInterface<signal_case>
{
};

TEST_P(probe_signal, ends_the_program_through_its_exit_with_128_plus_signal)
{
    const signal_case &test_case = GetParam();
    probe_process process(
        with_probe({"--sound=wav:" + wav_path(), test_case.mode, "20"}),
        probe_input::pipe, errors_path());
    // Give the program time to start waiting (or computing, or beeping).
    ASSERT_TRUE(process.wait_for_errors(test_case.started, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    double sent = monotonic_seconds();
    process.send_signal(test_case.number);
    probe_result result = process.finish();
    EXPECT_EQ(result.status, 128 + test_case.number);
    EXPECT_LT(monotonic_seconds() - sent, 1.0); // promptly, not by the grace
    // The recording is complete: the exit path closed it.
    wav_recording recording = read_wav(wav_path());
    EXPECT_TRUE(recording.valid) << recording.problem;
}

INSTANTIATE_TEST_SUITE_P(
    signals, probe_signal,
    testing::Values(
        signal_case{SIGINT, "wait", "waiting", "interrupt_waiting_for_a_key"},
        signal_case{SIGINT, "busy", "busy", "interrupt_computing"},
        signal_case{SIGINT, "prompt", "", "interrupt_beeping"},
        signal_case{SIGTERM, "prompt", "", "terminate_beeping"},
        signal_case{SIGHUP, "wait", "waiting", "hangup_waiting_for_a_key"}),
    [](const testing::TestParamInfo<signal_case> &info) {
        return std::string(info.param.name);
    });

// Ctrl-C while the program writes a file: the exit flushes what the stream
// holds, and no part of it reaches the file twice.
TEST_F(probe, ctrl_c_while_writing_a_file_writes_nothing_twice)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string log = directory_.path() + "/LOG.TXT";
        std::remove(log.c_str());
        probe_process process(
            with_probe({"--sound=off", "--drive=C=" + directory_.path(),
                        "writer", "C:\\LOG.TXT"}),
            probe_input::pipe, errors_path());
        ASSERT_TRUE(process.wait_for_errors("writing", 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        process.send_signal(SIGINT);
        probe_result result = process.finish();
        EXPECT_EQ(result.status, 130);
        std::string text = read_file(log);
        ASSERT_GT(text.size(), 0u);
        unsigned expected = 0;
        size_t at = 0;
        for (size_t end; (end = text.find("\r\n", at)) != std::string::npos;
             at = end + 2, ++expected) {
            char line[16];
            std::snprintf(line, sizeof line, "%08u", expected);
            ASSERT_EQ(text.substr(at, end - at), line)
                << "after " << expected << " lines";
        }
        EXPECT_LT(text.size() - at, 10u); // at most one line cut short
    }
}

// A program that never reaches a safe point is ended after a grace time,
// or at once by a second Ctrl-C.
TEST_F(probe, a_program_that_never_stops_is_ended_after_a_grace_time)
{
    probe_process process(with_probe({"--sound=off", "stuck"}),
                          probe_input::pipe, errors_path());
    ASSERT_TRUE(process.wait_for_errors("stuck", 5));
    double sent = monotonic_seconds();
    process.send_signal(SIGINT);
    probe_result result = process.finish();
    double waited = monotonic_seconds() - sent;
    EXPECT_EQ(result.status, 130);
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 4.0);
}

TEST_F(probe, a_second_ctrl_c_ends_it_at_once)
{
    probe_process process(with_probe({"--sound=off", "stuck"}),
                          probe_input::pipe, errors_path());
    ASSERT_TRUE(process.wait_for_errors("stuck", 5));
    double sent = monotonic_seconds();
    process.send_signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    process.send_signal(SIGINT);
    probe_result result = process.finish();
    EXPECT_EQ(result.status, 130);
    EXPECT_LT(monotonic_seconds() - sent, 1.0);
}

} // namespace
