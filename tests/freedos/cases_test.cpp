// The DOSBox table of cases on FreeDOS: QUELOR.EXE on a real DOS kernel,
// its tree on a FAT16 disk, against the Linux build on a copy of the same
// tree: the screens row by row, the statuses, the baseline files byte for
// byte and the files left.
#include "dos_cases.h"
#include "dosbox_run.h"
#include "freedos_run.h"
#include "harness.h"

#include <gtest/gtest.h>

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
    c.prepare(dos_tree.path());

    freedos_request dos;
    dos.drive_c = dos_tree.path();
    dos.arguments = c.arguments;
    dos.keys = c.keys;
    freedos_result on_dos = run_in_freedos(dos);
    ASSERT_TRUE(on_dos.completed) << on_dos.problem;

    expect_same_as_linux_build(c, dos_tree.path(), on_dos.status, on_dos.rows);
}

INSTANTIATE_TEST_SUITE_P(Table, FreeDosCases, ::testing::ValuesIn(dos_cases()),
                         [](const auto &info) {
                             return std::string(info.param.name);
                         });

} // namespace
