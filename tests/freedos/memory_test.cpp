// QUELOR.EXE has the memory DOS has: where DOS placed it in a small free
// block low in memory (below a small resident program), /A of a drive with
// many directories still fits, the heap grown in the large block above;
// with too little memory anywhere it stops with the out-of-memory error,
// the baseline file untouched.
#include "dosbox_run.h"
#include "freedos_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

struct memory_case {
    const char *name;
    int hole_kilobytes;
    int free_kilobytes;
    bool fits;
};

void PrintTo(const memory_case &c, std::ostream *out)
{
    *out << c.name;
}

class FreeDosMemory : public ::testing::TestWithParam<memory_case>
{
};

TEST_P(FreeDosMemory, the_heap_has_the_memory_dos_has)
{
    std::string why = freedos_unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    {
        const memory_case &c = GetParam();
        // Below C:\TOP: a FAT16 root holds only 512 entries.
        temp_dir tree;
        std::string top = tree / "TOP";
        for (int i = 0; i < 600; ++i) {
            make_directory(top + numbered("/D%d", i));
        }
        write_file(top + "/D599/A.EXE", "last");
        write_file(top + "/QUELOR.CFG", "; kept\r\n");

        freedos_request request;
        request.drive_c = tree.path();
        request.before = {"cd \\TOP"};
        request.arguments = {"/A"};
        request.hole_kilobytes = c.hole_kilobytes;
        request.free_kilobytes = c.free_kilobytes;
        // The walk of 601 directories through the DOS's FAT code takes
        // some 20 s of an idle core under QEMU, and more than twice that
        // on a busy machine: the limit is for a run that hangs.
        request.timeout_seconds = 150;
        freedos_result result = run_in_freedos(request);
        ASSERT_TRUE(result.completed) << result.problem;
        std::vector<std::string> rows = trimmed_rows(result.rows);
        auto has = [&](const std::string &row) {
            return std::find(rows.begin(), rows.end(), row) != rows.end();
        };
        EXPECT_TRUE(has("Stand by while I examine myself . . . I'm OK!"))
            << join_lines(rows);
        if (c.fits) {
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(has("Scanned 601 Directories, Analyzed 1 Files."))
                << join_lines(rows);
            EXPECT_EQ(read_file(top + "/QUELOR.CFG"),
                      "; kept\r\nTEST D599\\A.EXE " +
                          std::to_string(file_checksum("last")) + "\r\n");
        } else {
            EXPECT_EQ(result.status, 2);
            EXPECT_TRUE(has("Error, not enough memory to process drive."))
                << join_lines(rows);
            EXPECT_EQ(read_file(top + "/QUELOR.CFG"), "; kept\r\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeDosMemory,
    ::testing::Values(
        // A hole low in memory that holds the program but not the
        // directory table: DOS gives the large block above instead.
        memory_case{"hole_below_a_resident_program", 120, 0, true},
        // Little memory free anywhere.
        memory_case{"little_memory_anywhere", 0, 120, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
