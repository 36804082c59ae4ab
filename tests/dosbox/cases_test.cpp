// QUELOR.EXE under DOSBox against the Linux build: each case runs both on
// copies of the same tree, with the same arguments and keys, and compares
// the screens row by row, the exit statuses, the baseline files byte for
// byte and which files are left.
#include "dos_cases.h"
#include "dosbox_run.h"
#include "harness.h"

#include <gtest/gtest.h>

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
    c.prepare(dos_tree.path());

    dos_run_request dos;
    dos.drive_c = dos_tree.path();
    dos.arguments = c.arguments;
    dos.keys = c.keys;
    dos_run_result on_dos = run_in_dosbox(dos);
    ASSERT_TRUE(on_dos.completed) << on_dos.problem;

    expect_same_as_linux_build(c, dos_tree.path(), on_dos.status, on_dos.rows);
}

INSTANTIATE_TEST_SUITE_P(Table, DosCases, ::testing::ValuesIn(dos_cases()),
                         [](const auto &info) {
                             return std::string(info.param.name);
                         });

} // namespace
