// The terminal bell stands in for the speaker: at most one bell a second,
// so the prompt's endless beeping rings about once a second and the three
// beeps of the self-examination's alarm ring once; a recording keeps every
// beep.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace
{

size_t bells(const std::string &out)
{
    return static_cast<size_t>(std::count(out.begin(), out.end(), '\a'));
}

TEST(TerminalBell, PromptRingsAtMostOnceASecond)
{
    temp_dir dir;
    write_file(dir / "B.EXE", "bravo");
    run_request record;
    record.directory = dir.path();
    record.arguments = {"/IB.EXE"};
    ASSERT_EQ(run_quelor(record).status, 0);
    write_file(dir / "B.EXE", "bravo, changed");

    run_request request;
    request.directory = dir.path();
    request.arguments = {"/C"};
    request.machine = {"--display=terminal", "--sound=bell"};
    request.input = std::string("i");
    request.input_delay_ms = 2500;
    run_result result = run_quelor(request);
    EXPECT_EQ(result.status, 1);
    // The speaker beeps about nine times a second meanwhile.
    EXPECT_GE(bells(result.out), 1u);
    EXPECT_LE(bells(result.out), 4u);

    std::string wav = dir / "speaker.wav";
    request.machine = {"--display=text", "--sound=wav:" + wav};
    result = run_quelor(request);
    EXPECT_EQ(result.status, 1);
    EXPECT_GE(sounding_seconds(wav), 1.0); // every beep, end to end
}

TEST(TerminalBell, AlarmRingsOnce)
{
    temp_dir dir;
    std::string bytes = read_file(built_executable());
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1);
    std::string copy = dir / "quelor";
    write_file(copy, bytes);
    chmod(copy.c_str(), 0755);
    run_request request;
    request.executable = copy;
    request.directory = dir.path();
    request.machine = {"--display=terminal", "--sound=bell"};
    run_result result = run_quelor(request);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(bells(result.out), 1u);
}

} // namespace
