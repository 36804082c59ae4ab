// A critical error for real: QEMU's second floppy drive B: has no disk in
// it, so DOS raises INT 24h when QUELOR.EXE reaches for it. QUELOR's
// handler answers Fail, the DOS call fails, and the program reports by its
// own rules: DOS's "Abort, Retry, Fail?" never appears and the run ends.
// On a PC with one floppy drive B: is A: under another name, and DOS asks
// for the diskette itself before anything fails.
#include "dosbox_run.h"
#include "freedos_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{

struct critical_case {
    const char *name;
    std::vector<std::string> arguments;
    const char *baseline; // nullptr: none
    int status;
    std::vector<std::string> rows; // shown, in this order
    // A PC with one floppy drive: DOS itself asks for B:'s diskette in
    // drive A: and waits for a key.
    bool one_drive = false;
};

void PrintTo(const critical_case &c, std::ostream *out)
{
    *out << c.name;
}

class FreeDosCriticalError : public ::testing::TestWithParam<critical_case>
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

TEST_P(FreeDosCriticalError, answered_fail_and_reported)
{
    const critical_case &c = GetParam();
    temp_dir tree;
    write_file(tree / "HELLO.COM", "hello");
    if (c.baseline != nullptr) {
        write_file(tree / "QUELOR.CFG", c.baseline);
    }
    freedos_request request;
    request.drive_c = tree.path();
    request.arguments = c.arguments;
    request.second_floppy = !c.one_drive;
    request.keys = c.one_drive ? "" : "I";
    request.keep_pressing_space = c.one_drive;
    request.timeout_seconds = 90;
    freedos_result result = run_in_freedos(request);
    ASSERT_TRUE(result.completed) << result.problem;
    std::vector<std::string> rows = trimmed_rows(result.rows);
    if (std::getenv("QUELOR_SHOW_SCREENS") != nullptr) {
        for (const std::string &row : rows) {
            std::printf("|%s\n", row.c_str());
        }
    }
    for (const std::string &row : rows) {
        EXPECT_EQ(row.find("Abort"), std::string::npos) << row;
    }
    auto at = rows.begin();
    for (const std::string &expected : c.rows) {
        at = std::find(at, rows.end(), expected);
        EXPECT_NE(at, rows.end()) << expected << "\n" << join_lines(rows);
    }
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    EmptyDrive, FreeDosCriticalError,
    ::testing::Values(
        critical_case{"single_file",
                      {"/IB:\\GAME.EXE"},
                      nullptr,
                      2,
                      {"Error, cannot read \"B:\\GAME.EXE\"."}},
        // The walk says what it could not search, as for any directory,
        // and the analysis ends as one that did not record all it found.
        critical_case{"analyse_drive",
                      {"/AB"},
                      nullptr,
                      2,
                      {"Error, cannot search B:\\.",
                       "Scanned 1 Directories, Analyzed 0 Files."}},
        // A record on the drive is not passed over as gone: it cannot be
        // read, and is asked about.
        critical_case{"check",
                      {"/C"},
                      "TEST B:\\GAME.EXE 1\r\n",
                      1,
                      {"\u221A B:\\GAME.EXE cannot be read!",
                       "(D)elete file, (E)xit QUELOR, or (I)gnore ? I",
                       "Analyzed 1 Files.",
                       "Found 1 Infected or Altered Files."}},
        critical_case{"one_floppy_drive",
                      {"/IB:\\GAME.EXE"},
                      nullptr,
                      2,
                      {"Insert diskette in drive B:",
                       "Error, cannot read \"B:\\GAME.EXE\"."},
                      true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
