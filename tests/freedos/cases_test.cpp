// The DOSBox table of cases on FreeDOS: QUELOR.EXE on a real DOS kernel,
// its tree on a FAT16 disk, against the Linux build on a copy of the same
// tree: the screens row by row, the statuses, the baseline files byte for
// byte and the files left.
#include "dos_cases.h"
#include "dosbox_run.h"
#include "freedos_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{

class FreeDosCases : public ::testing::TestWithParam<dos_case>
{
  protected:
    void SetUp() override
    {
        std::string why = freedos_unavailable();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

TEST_P(FreeDosCases, same_screen_status_and_files_as_the_linux_build)
{
    const dos_case &c = GetParam();
    temp_dir dos_tree;
    temp_dir linux_tree;
    c.prepare(dos_tree.path());
    c.prepare(linux_tree.path());

    freedos_request dos;
    dos.drive_c = dos_tree.path();
    dos.arguments = c.arguments;
    dos.keys = c.keys;
    freedos_result on_dos = run_in_freedos(dos);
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

INSTANTIATE_TEST_SUITE_P(Table, FreeDosCases, ::testing::ValuesIn(dos_cases()),
                         [](const auto &info) {
                             return std::string(info.param.name);
                         });

} // namespace
