// Drives that do not exist and device names, on a real DOS kernel: /A of
// a missing drive and /C of records on one say so and end with status 2;
// a device name is no file: /I refuses it, and /C counts a record of one
// as a file that cannot be read (reading CON would wait for the keyboard,
// reading AUX for a serial line).
#include "dosbox_run.h"
#include "freedos_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

struct drive_case {
    const char *name;
    std::vector<std::string> arguments;
    const char *baseline; // nullptr: none
    std::string keys;
    int status;
    std::vector<std::string> rows; // row beginnings, shown in this order
};

void PrintTo(const drive_case &c, std::ostream *out)
{
    *out << c.name;
}

class FreeDosDrivesAndDevices : public ::testing::TestWithParam<drive_case>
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

TEST_P(FreeDosDrivesAndDevices, reported_by_the_rules)
{
    const drive_case &c = GetParam();
    temp_dir tree;
    write_file(tree / "HELLO.COM", "hello");
    if (c.baseline != nullptr) {
        write_file(tree / "QUELOR.CFG", c.baseline);
    }
    freedos_request request;
    request.drive_c = tree.path();
    request.arguments = c.arguments;
    request.keys = c.keys;
    request.timeout_seconds = 30; // a device read would wait for ever
    freedos_result result = run_in_freedos(request);
    ASSERT_TRUE(result.completed) << result.problem;
    std::vector<std::string> rows = trimmed_rows(result.rows);
    auto at = rows.begin();
    for (const std::string &expected : c.rows) {
        at = std::find_if(at, rows.end(), [&](const std::string &row) {
            return row.rfind(expected, 0) == 0;
        });
        EXPECT_NE(at, rows.end()) << expected << "\n" << join_lines(rows);
    }
    EXPECT_EQ(result.status, c.status) << join_lines(rows);
    if (c.baseline != nullptr) {
        EXPECT_EQ(read_file(tree / "QUELOR.CFG"), c.baseline);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeDosDrivesAndDevices,
    ::testing::Values(
        drive_case{"analyse_missing_drive",
                   {"/AQ"},
                   nullptr,
                   "",
                   2,
                   {"Error, drive Q: does not exist."}},
        drive_case{"check_records_on_a_missing_drive",
                   {"/C"},
                   "TEST Q:\\GAME.EXE 1\r\nTEST Q:\\TOOL.COM 2\r\n",
                   "",
                   2,
                   {"Error, drive Q: does not exist; its files are not "
                    "checked.",
                    "Analyzed 0 Files."}},
        drive_case{"single_file_nul",
                   {"/INUL"},
                   nullptr,
                   "",
                   2,
                   {"Error, cannot read"}},
        drive_case{"single_file_con",
                   {"/ICON"},
                   nullptr,
                   "",
                   2,
                   {"Error, cannot read"}},
        drive_case{"single_file_aux",
                   {"/IAUX"},
                   nullptr,
                   "",
                   2,
                   {"Error, cannot read"}},
        drive_case{"check_record_of_a_device",
                   {"/C"},
                   "TEST NUL 1\r\n",
                   "I",
                   1,
                   {"\u221A NUL cannot be read!", "Analyzed 1 Files.",
                    "Found 1 Infected or Altered Files."}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
