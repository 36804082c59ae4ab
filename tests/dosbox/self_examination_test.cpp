// QUELOR.EXE examines itself at every start: the stamp in bytes 28-31
// covers bytes 32 to the end; an altered copy gives the alarm, runs no job
// and ends with status 2, as the Linux build does.
#include "dosbox_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

namespace fs = std::filesystem;

// Gives altered and unaltered copies of the built DOS executable to DOSBox and judges each run by
// its status, its screen rows and whether QUELOR.CFG appeared. SetUp reads the built bytes into
// original and fills tree with the sample directory; a test changes its own copy of the bytes and
// passes it to run_copy, which writes it to bin and starts /AC on tree as C:. As /AC records a
// baseline, a QUELOR.CFG in tree is the sign that the job ran. The fixture is new for each test,
// but runs in a loop inside one test share its tree.
class DosSelfExamination : public ::testing::Test
{
  protected:
    // The skip returns from SetUp, and gtest then leaves the test body out, so the tests can rely
    // on original and tree being filled.
    void SetUp() override
    {
        std::string why = dosbox_unavailable();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        original = read_file(built_dos_executable());
        fs::copy(QUELOR_SAMPLE_DIR, tree.path(), fs::copy_options::recursive);
    }

    // Each call overwrites the copy of the call before, so a test can run several altered copies
    // in turn; tree keeps what earlier runs left there.
    dos_run_result run_copy(const std::string &bytes)
    {
        write_file(bin / "QUELOR.EXE", bytes);
        dos_run_request request;
        request.drive_c = tree.path();
        request.arguments = {"/AC"};
        request.executable = bin / "QUELOR.EXE";
        return run_in_dosbox(request);
    }

    std::string original;
    temp_dir tree;
    temp_dir bin;
};

TEST_F(DosSelfExamination, the_built_executable_is_a_stamped_mz_file)
{
    // Fatal, because the header reads and the substr(32) below need at least that many bytes.
    ASSERT_GT(original.size(), 64u);
    EXPECT_EQ(original.substr(0, 2), "MZ");
    // Reads a little-endian word: bytes 00 02 give 0x0200. The casts to unsigned char keep a byte
    // of 0x80 or more from being sign-extended over the upper bits.
    auto word = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(original[at])) |
               static_cast<unsigned>(
                   static_cast<unsigned char>(original[at + 1]))
                   << 8;
    };
    EXPECT_EQ(word(6), 0u);   // no relocations
    EXPECT_GE(word(24), 32u); // the table would start behind the stamp
    // The header size is in 16-byte paragraphs; two or more keep the stamp inside the header, out
    // of the image that DOS loads.
    EXPECT_GE(word(8) * 16, 32u);
    size_t pages = word(4);
    size_t last = word(2);
    // The file size in 512-byte pages, where the last page holds "last" bytes and 0 means a full
    // one: 1300 bytes are 3 pages with last 276, (3 - 1) * 512 + 276; 1024 bytes are 2 pages with
    // last 0.
    EXPECT_EQ((pages - (last != 0 ? 1 : 0)) * 512 + last, original.size());
    uint32_t stamp = 0;
    // From the highest byte down, so that byte 28 ends up lowest: 78 56 34 12 reads as 0x12345678.
    for (int i = 3; i >= 0; --i) {
        stamp = stamp << 8 | static_cast<unsigned char>(
                                 original[28 + static_cast<size_t>(i)]);
    }
    EXPECT_EQ(stamp, file_checksum(original.substr(32)));
}

TEST_F(DosSelfExamination, any_change_behind_byte_27_gives_the_alarm)
{
    // The stamp itself, and the last byte of the data (never executed).
    for (size_t offset : {size_t{28}, size_t{31}, original.size() - 1}) {
        SCOPED_TRACE(offset);
        std::string bytes = original;
        // An exclusive or with a nonzero value always changes the byte, whatever the build put
        // there.
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
        dos_run_result result = run_copy(bytes);
        ASSERT_TRUE(result.completed) << result.problem;
        EXPECT_EQ(result.status, 2);
        std::vector<std::string> rows = trimmed_rows(result.rows);
        // Fatal, since the rows are indexed next; the exact count also shows that nothing follows
        // the alarm.
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[3], "Stand by while I examine myself . . .");
        EXPECT_EQ(rows[4], "");
        EXPECT_EQ(rows[5], "MY GOD, I've been ALTERED!");
        EXPECT_FALSE(file_present(tree / "QUELOR.CFG")) << "a job ran";
    }
}

TEST_F(DosSelfExamination, the_alarm_screen_is_the_linux_builds)
{
    std::string bytes = original;
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x80);
    dos_run_result on_dos = run_copy(bytes);
    ASSERT_TRUE(on_dos.completed) << on_dos.problem;

    std::string linux_bytes = read_file(built_executable());
    linux_bytes[linux_bytes.size() - 1] =
        static_cast<char>(linux_bytes[linux_bytes.size() - 1] ^ 0x80);
    write_file(bin / "quelor", linux_bytes);
    // The copy is started as a program, so it needs the execute permission.
    fs::permissions(bin / "quelor", fs::perms::owner_all);
    run_request host;
    host.executable = bin / "quelor";
    host.directory = tree.path();
    host.arguments = {"/AC"};
    run_result on_linux = run_quelor(host);
    EXPECT_EQ(on_linux.status, 2);
    EXPECT_EQ(trimmed_rows(on_dos.rows), transcript_rows(on_linux.out));
}

TEST_F(DosSelfExamination, the_first_28_bytes_are_not_covered)
{
    std::string bytes = original;
    bytes[18] = static_cast<char>(bytes[18] ^ 0x55); // the unused checksum word
    dos_run_result result = run_copy(bytes);
    ASSERT_TRUE(result.completed) << result.problem;
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(file_present(tree / "QUELOR.CFG"));
}

TEST_F(DosSelfExamination, started_through_path_it_still_finds_itself)
{
    dos_run_request request;
    request.drive_c = tree.path();
    request.arguments = {"/AC"};
    request.command = "quelor";
    dos_run_result result = run_in_dosbox(request);
    ASSERT_TRUE(result.completed) << result.problem;
    EXPECT_EQ(result.status, 0);
    // With at() a screen of fewer rows throws and fails the test instead of reading past the end.
    EXPECT_EQ(trimmed_rows(result.rows).at(3),
              "Stand by while I examine myself . . . I'm OK!");
}

// Where the start-up cannot make its mode switch it says why in one line
// and ends with status 2 before anything else: no banner, no job.
TEST_F(DosSelfExamination, refuses_an_old_cpu_and_virtual_8086_mode)
{
    const struct {
        const char *build;
        const char *line;
    } cases[] = {
        {"QOLD_CPU.EXE", "QUELOR needs a 386 or later processor."},
        {"QV86.EXE", "QUELOR cannot run in virtual-8086 mode: start DOS "
                     "without a memory manager."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.build);
        // These are executables of their own, but run_copy starts them under the name QUELOR.EXE
        // like the others.
        dos_run_result result = run_copy(
            read_file(std::string(QUELOR_DOS_REFUSAL_DIR "/") + c.build));
        ASSERT_TRUE(result.completed) << result.problem;
        EXPECT_EQ(result.status, 2);
        // Whole rows are compared, which works because both messages fit in 80 columns (the longer
        // has 75 characters); the count of 1 also rules out a message printed twice.
        int lines = 0;
        for (const std::string &row : result.rows) {
            lines += row == c.line ? 1 : 0;
            EXPECT_EQ(row.find("QUELOR: ANTI-Virus"), std::string::npos);
        }
        EXPECT_EQ(lines, 1);
        EXPECT_FALSE(file_present(tree / "QUELOR.CFG"));
    }
}

} // namespace
