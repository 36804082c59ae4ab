// QUELOR.EXE under DOSBox against the Linux build: each case runs both on
// copies of the same tree, with the same arguments and keys, and compares
// the screens row by row, the exit statuses, the baseline files byte for
// byte and which files are left.
#include "dos_cases.h"
#include "dosbox_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{

class DosCases : public ::testing::TestWithParam<dos_case>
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

TEST_P(DosCases, same_screen_status_and_files_as_the_linux_build)
{
    const dos_case &c = GetParam();
    temp_dir dos_tree;
    temp_dir linux_tree;
    c.prepare(dos_tree.path());
    c.prepare(linux_tree.path());

    dos_run_request dos;
    dos.drive_c = dos_tree.path();
    dos.arguments = c.arguments;
    dos.keys = c.keys;
    dos_run_result on_dos = run_in_dosbox(dos);
    ASSERT_TRUE(on_dos.completed) << on_dos.problem;

    run_request host;
    host.directory = linux_tree.path();
    host.arguments = c.arguments;
    host.input = c.keys;
    run_result on_linux = run_quelor(host);

    EXPECT_EQ(on_dos.status, c.status);
    EXPECT_EQ(on_linux.status, c.status);
    std::vector<std::string> dos_rows = trimmed_rows(on_dos.rows);
    std::vector<std::string> linux_rows = transcript_rows(on_linux.out);
    ASSERT_GE(dos_rows.size(), 4u);
    if (std::getenv("QUELOR_SHOW_SCREENS") != nullptr) {
        for (const std::string &row : dos_rows) {
            std::printf("|%s\n", row.c_str());
        }
    }
    expect_same_screen(dos_rows, linux_rows);
    EXPECT_EQ(host_files(dos_tree.path()), host_files(linux_tree.path()));
    bool has_baseline = file_present(dos_tree / "QUELOR.CFG");
    EXPECT_EQ(has_baseline, file_present(linux_tree / "QUELOR.CFG"));
    if (has_baseline) {
        EXPECT_EQ(read_file(dos_tree / "QUELOR.CFG"),
                  read_file(linux_tree / "QUELOR.CFG"));
    }
    if (c.baseline_after != nullptr) {
        EXPECT_EQ(read_file(linux_tree / "QUELOR.CFG"), c.baseline_after);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DosCases, ::testing::ValuesIn(dos_cases()),
                         [](const auto &info) {
                             return std::string(info.param.name);
                         });

} // namespace
