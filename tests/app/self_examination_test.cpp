// The executable checks itself at every start: a copy of the built one is
// changed and run.
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

class SelfExamination : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        original = read_file(built_executable());
        ASSERT_GT(original.size(), 1000u);
    }

    // Runs a copy of the executable with the bytes given.
    run_result run_copy(const std::string &bytes,
                        std::vector<std::string> arguments)
    {
        std::string copy = bin / "quelor";
        write_file(copy, bytes);
        chmod(copy.c_str(), 0755);
        run_request request;
        request.executable = copy;
        request.directory = work.path();
        request.arguments = std::move(arguments);
        return run_quelor(request);
    }

    void expect_alarm(const run_result &result)
    {
        std::vector<std::string> lines = output_lines(result.out);
        ASSERT_EQ(lines.size(), 6u) << result.out;
        EXPECT_EQ(lines[3], "Stand by while I examine myself . . .");
        EXPECT_EQ(lines[4], "");
        EXPECT_EQ(lines[5], "MY GOD, I've been ALTERED!");
        EXPECT_EQ(result.status, 2);
        // No job ran: /A would have made the baseline file.
        EXPECT_FALSE(file_present(work / "QUELOR.CFG"));
    }

    std::string original;
    temp_dir bin;
    temp_dir work;
};

TEST_F(SelfExamination, UnchangedCopyIsOk)
{
    run_result result = run_copy(original, {"/A"});
    std::vector<std::string> lines = output_lines(result.out);
    ASSERT_GE(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[3], STAND_BY_LINE "I'm OK!");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(result.status, 0);
}

// The build appends a trailer of 8 bytes: a tag and the checksum of every
// byte before it, which the PC shows in bytes 28 to 31 of Z:\QUELOR.EXE.
constexpr size_t TRAILER_SIZE = 8;

TEST_F(SelfExamination, OneByteChangedInTheProgram)
{
    // Bytes that the host never executes, so the copy still runs: the
    // compiler's note in the program, and the program's last byte.
    size_t note = original.find("GCC: (");
    if (note == std::string::npos) {
        note = original.find("clang version");
    }
    ASSERT_NE(note, std::string::npos);
    for (size_t offset : {note + 2, original.size() - TRAILER_SIZE - 1}) {
        SCOPED_TRACE(offset);
        std::string bytes = original;
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
        expect_alarm(run_copy(bytes, {"/A"}));
    }
}

TEST_F(SelfExamination, StampChanged)
{
    for (size_t back = 1; back <= TRAILER_SIZE; ++back) {
        SCOPED_TRACE(back);
        std::string bytes = original;
        size_t offset = bytes.size() - back;
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x80);
        expect_alarm(run_copy(bytes, {"/A", "/C"}));
    }
}

TEST_F(SelfExamination, NoStamp)
{
    ASSERT_EQ(original.compare(original.size() - TRAILER_SIZE, 4, "QSUM"), 0)
        << "the built executable carries no stamp";
    expect_alarm(
        run_copy(original.substr(0, original.size() - TRAILER_SIZE), {"/A"}));
}

// Three beeps of two clock ticks (each 1 to 2 ticks of about 55 ms) sound
// before the alarm; an unaltered start is silent.
TEST_F(SelfExamination, AlarmBeepsThreeTimes)
{
    std::string copy = bin / "quelor";
    std::string bytes = original;
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1);
    for (bool altered : {true, false}) {
        SCOPED_TRACE(altered);
        write_file(copy, altered ? bytes : original);
        chmod(copy.c_str(), 0755);
        run_request request;
        request.executable = copy;
        request.directory = work.path();
        std::string wav = work / "speaker.wav";
        request.machine.push_back("--sound=wav:" + wav);
        run_result result = run_quelor(request);
        EXPECT_EQ(result.status, altered ? 2 : 0);
        double seconds = sounding_seconds(wav);
        if (altered) {
            EXPECT_GE(seconds, 0.15);
            EXPECT_LE(seconds, 1.0);
        } else {
            EXPECT_EQ(seconds, 0.0);
        }
    }
}

TEST_F(SelfExamination, AppendedByteIsAnAlteration)
{
    expect_alarm(run_copy(original + "V", {"/A"}));
}

} // namespace
