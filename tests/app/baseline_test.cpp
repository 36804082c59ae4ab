// The baseline file as the program writes and reads it: on disk, through
// /I and /C.
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class Baseline : public ::testing::Test
{
  protected:
    run_result run(std::vector<std::string> arguments,
                   const std::string &keys = "")
    {
        run_request request;
        request.directory = dir.path();
        request.arguments = std::move(arguments);
        request.input = keys;
        run_result result = run_quelor(request);
        lines = window_lines(result.out);
        return result;
    }

    temp_dir dir;
    std::vector<std::string> lines;
};

TEST_F(Baseline, TwoSingleFileRunsOnANewFileLeaveTwoCrLfLines)
{
    write_file(dir / "EMPTY.SYS", "");
    ASSERT_EQ(run({"/IEMPTY.SYS"}).status, 0);
    ASSERT_EQ(run({"/IEMPTY.SYS"}).status, 0);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              "TEST EMPTY.SYS 4294967295\r\nTEST EMPTY.SYS 4294967295\r\n");
    run_result result = run({"/C"});
    EXPECT_TRUE(has_line(lines, "Analyzed 2 Files.")) << join_lines(lines);
    EXPECT_EQ(result.status, 0);
}

// Each line names a file that exists; the count of files analysed and of
// files altered tells which lines were taken as records and how their
// values read.
TEST_F(Baseline, LinesAsTheCheckReadsThem)
{
    write_file(dir / "A.EXE", "abc"); // checksum 3403398717
    write_file(dir / "Z.COM", "");    // checksum 4294967295
    write_file(dir / "NG", "");
    struct line_case {
        const char *line;
        int analyzed;
        int altered;
        // A record of a file that is not there, the only one of the
        // baseline: not the directory that was analysed.
        bool only_record_gone = false;
    };
    const line_case cases[] = {
        {"TEST A.EXE 3403398717", 1, 0},
        {"   test   a.exe    3403398717   ; by hand", 1, 0},
        {"TeSt\tA.EXE 3403398717", 1, 0},
        {"; TEST A.EXE 3403398717", 0, 0},
        {"", 0, 0},
        {"        ", 0, 0},
        {"TEST Z.COM 4294967295", 1, 0},
        {"TEST Z.COM -1", 1, 0},
        {"TEST Z.COM 0", 1, 1},
        {"TEST Z.COM 2147483648", 1, 1},
        {"TEST A.EXE 4294967296", 1, 1},
        {"TEST A.EXE many", 1, 1},
        {"TESTING 4294967295", 1, 0},     // the path is NG
        {"TESTX Z.COM 4294967295", 0, 0}, // an empty path
        {"TEST", 0, 0},
        {"TEST A.EXE", 0, 0},
        {"TEST A.EXE ;3403398717", 0, 0},
        {"TESTA.EXE 3403398717", 0, 0, true}, // the path is .EXE
        {"TEST A.EXE\t3403398717", 0, 0},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.line);
        write_file(dir / "QUELOR.CFG", std::string(c.line) + "\r\n");
        run_result result = run({"/C"}, "iiii");
        EXPECT_TRUE(has_line(lines, "Analyzed " + std::to_string(c.analyzed) +
                                        " Files."))
            << join_lines(lines);
        EXPECT_TRUE(has_line(lines, "Found " + std::to_string(c.altered) +
                                        " Infected or Altered Files."))
            << join_lines(lines);
        EXPECT_EQ(result.status,
                  c.only_record_gone ? 2 : (c.altered != 0 ? 1 : 0));
    }
}

TEST_F(Baseline, LongLineIsReadInPiecesOf199)
{
    write_file(dir / "A.EXE", "abc");
    // The second piece of this line begins with TEST.
    std::string line = std::string(199, 'x') + "TEST A.EXE 3403398717";
    write_file(dir / "QUELOR.CFG", line + "\r\n");
    run({"/C"});
    EXPECT_TRUE(has_line(lines, "Analyzed 1 Files.")) << join_lines(lines);
    EXPECT_TRUE(has_line(lines, "Found 0 Infected or Altered Files."));
    // One character fewer, and the record is inside the first piece's
    // text: nothing is a record.
    line = std::string(198, 'x') + "TEST A.EXE 3403398717";
    write_file(dir / "QUELOR.CFG", line + "\r\n");
    run({"/C"});
    EXPECT_TRUE(has_line(lines, "Analyzed 0 Files.")) << join_lines(lines);
}

TEST_F(Baseline, LineEndsOnDisk)
{
    write_file(dir / "A.EXE", "abc");
    write_file(dir / "B.EXE", "");
    // LF alone ends a line too; a lone CR ends the record's text.
    write_file(dir / "QUELOR.CFG",
               "TEST A.EXE 3403398717\nTEST B.EXE 4294967295\rjunk\r\n");
    run({"/C"});
    EXPECT_TRUE(has_line(lines, "Analyzed 2 Files.")) << join_lines(lines);
    EXPECT_TRUE(has_line(lines, "Found 0 Infected or Altered Files."));
}

TEST_F(Baseline, EndOfFileMarkIsRemovedBeforeAppending)
{
    write_file(dir / "A.EXE", "abc");
    write_file(dir / "B.EXE", "");
    write_file(dir / "QUELOR.CFG", "TEST A.EXE 3403398717\r\n\x1a");
    ASSERT_EQ(run({"/IB.EXE"}).status, 0);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              "TEST A.EXE 3403398717\r\nTEST B.EXE 4294967295\r\n");
    run({"/C"});
    EXPECT_TRUE(has_line(lines, "Analyzed 2 Files.")) << join_lines(lines);
}

TEST_F(Baseline, ReaderStopsAtAnEndOfFileMark)
{
    write_file(dir / "A.EXE", "abc");
    write_file(dir / "QUELOR.CFG",
               "TEST A.EXE 3403398717\r\n\x1aTEST A.EXE 3403398717\r\n");
    run({"/C"});
    EXPECT_TRUE(has_line(lines, "Analyzed 1 Files.")) << join_lines(lines);
}

} // namespace
