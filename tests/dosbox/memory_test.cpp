// QUELOR.EXE's heap lives in DOS memory: with little of it free, /A of a
// drive with many directories either fits (the program's block grows as
// the directory table does) or stops with the out-of-memory error and
// status 2, the baseline file untouched; never a crash or a clean end.
// A small free block low in memory (below a small resident program) does
// not hold it back: DOS gives it the large block above.
#include "dosbox_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

TEST(DosMemory, the_directory_table_grows_in_dos_memory_or_stops_cleanly)
{
    std::string why = dosbox_unavailable();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const struct {
        int free_kilobytes;
        int hole_kilobytes; // a small free block low in memory first
        bool fits;
    } cases[] = {{200, 0, true}, {120, 0, false}, {0, 120, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.free_kilobytes);
        SCOPED_TRACE(c.hole_kilobytes);
        temp_dir tree;
        for (int i = 0; i < 600; ++i) {
            make_directory(tree / numbered("D%d", i));
        }
        write_file(tree / "D599/A.EXE", "last");
        write_file(tree / "QUELOR.CFG", "; kept\r\n");

        dos_run_request request;
        request.drive_c = tree.path();
        request.arguments = {"/A"};
        request.free_kilobytes = c.free_kilobytes;
        request.hole_kilobytes = c.hole_kilobytes;
        dos_run_result result = run_in_dosbox(request);
        ASSERT_TRUE(result.completed) << result.problem;
        std::vector<std::string> rows = trimmed_rows(result.rows);
        auto has = [&](const std::string &row) {
            return std::find(rows.begin(), rows.end(), row) != rows.end();
        };
        EXPECT_TRUE(has("Stand by while I examine myself . . . I'm OK!"));
        if (c.fits) {
            EXPECT_EQ(result.status, 0);
            EXPECT_TRUE(has("Scanned 601 Directories, Analyzed 1 Files."));
            EXPECT_EQ(read_file(tree / "QUELOR.CFG"),
                      "; kept\r\nTEST D599\\A.EXE " +
                          std::to_string(file_checksum("last")) + "\r\n");
        } else {
            EXPECT_EQ(result.status, 2);
            EXPECT_TRUE(has("Error, not enough memory to process drive."));
            EXPECT_EQ(read_file(tree / "QUELOR.CFG"), "; kept\r\n");
        }
    }
}

} // namespace
