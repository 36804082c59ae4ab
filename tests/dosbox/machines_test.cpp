// QUELOR.EXE on the other display adapters DOSBox emulates: a CGA (the
// console waits for the retrace through port 3DAh) and a Hercules card
// (monochrome, text at B000h), the screen the Linux build's on the same
// adapter; and on each of DOSBox's CPU cores.
#include "dosbox_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

namespace fs = std::filesystem;

struct adapter_case {
    const char *dosbox_machine;
    const char *video_option;
};

void PrintTo(const adapter_case &c, std::ostream *out)
{
    *out << c.dosbox_machine;
}

class DosAdapters : public ::testing::TestWithParam<adapter_case>
{
  protected:
    void SetUp() override
    {
        std::string why = dosbox_unavailable();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

TEST_P(DosAdapters, the_prompt_screen_is_the_linux_builds)
{
    const adapter_case &c = GetParam();
    auto prepare = [](const std::string &to) {
        fs::copy(QUELOR_SAMPLE_DIR, to, fs::copy_options::recursive);
        std::string clock = read_file(to + "/UTILS/CLOCK.EXE");
        write_file(to + "/QUELOR.CFG",
                   "TEST C:\\UTILS\\CLOCK.EXE " +
                       std::to_string(file_checksum(clock + "!")) + "\r\n");
    };
    temp_dir dos_tree;
    temp_dir linux_tree;
    prepare(dos_tree.path());
    prepare(linux_tree.path());

    dos_run_request dos;
    dos.drive_c = dos_tree.path();
    dos.arguments = {"/C"};
    dos.keys = "xI";
    dos.machine = c.dosbox_machine;
    dos_run_result on_dos = run_in_dosbox(dos);
    ASSERT_TRUE(on_dos.completed) << on_dos.problem;

    run_request host;
    host.machine = {"--display=text", c.video_option};
    host.directory = linux_tree.path();
    host.arguments = {"/C"};
    host.input = "xI";
    run_result on_linux = run_quelor(host);

    EXPECT_EQ(on_dos.status, 1);
    EXPECT_EQ(on_linux.status, 1);
    expect_same_screen(trimmed_rows(on_dos.rows),
                       transcript_rows(on_linux.out));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, DosAdapters,
    ::testing::Values(adapter_case{"cga", "--video=cga"},
                      adapter_case{"hercules", "--video=mda"}),
    [](const auto &info) { return std::string(info.param.dosbox_machine); });

// Every CPU core of DOSBox runs it alike: the baseline of /AC is the Linux
// build's, byte for byte, and /C of it is clean.
TEST(DosCores, every_core_records_what_the_linux_build_records)
{
    std::string why = dosbox_unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    temp_dir linux_tree;
    fs::copy(QUELOR_SAMPLE_DIR, linux_tree.path(), fs::copy_options::recursive);
    run_request host;
    host.directory = linux_tree.path();
    host.arguments = {"/AC"};
    ASSERT_EQ(run_quelor(host).status, 0);
    std::string expected = read_file(linux_tree / "QUELOR.CFG");
    for (const char *core : {"normal", "simple", "dynamic"}) {
        SCOPED_TRACE(core);
        temp_dir tree;
        fs::copy(QUELOR_SAMPLE_DIR, tree.path(), fs::copy_options::recursive);
        dos_run_request request;
        request.drive_c = tree.path();
        request.core = core;
        request.arguments = {"/AC"};
        dos_run_result recorded = run_in_dosbox(request);
        ASSERT_TRUE(recorded.completed) << recorded.problem;
        EXPECT_EQ(recorded.status, 0);
        EXPECT_EQ(read_file(tree / "QUELOR.CFG"), expected);
        request.arguments = {"/C"};
        dos_run_result checked = run_in_dosbox(request);
        ASSERT_TRUE(checked.completed) << checked.problem;
        EXPECT_EQ(checked.status, 0);
    }
}

} // namespace
