// /I: one named file, one record.
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class SingleFile : public ::testing::Test
{
  protected:
    // Each call replaces lines, so job_lines() speaks of the latest run only and has to be read
    // before the next one.
    run_result run(std::vector<std::string> arguments)
    {
        run_request request;
        request.directory = dir.path();
        request.arguments = std::move(arguments);
        run_result result = run_quelor(request);
        lines = window_lines(result.out);
        return result;
    }

    // Leaves out the first two window lines, which come before the job's own output. With fewer
    // than two, begin() + 2 would pass the end, so the result is empty.
    std::vector<std::string> job_lines() const
    {
        return lines.size() < 2
                   ? std::vector<std::string>{}
                   : std::vector<std::string>(lines.begin() + 2, lines.end());
    }

    // GoogleTest builds a new fixture for each test, so every test starts without a QUELOR.CFG;
    // the runs inside one test share the directory.
    temp_dir dir;
    std::vector<std::string> lines;
};

TEST_F(SingleFile, RelativeNameInASubdirectory)
{
    make_directory(dir / "DRIVERS");
    write_file(dir / "DRIVERS/MOUSE.SYS", "123456789");
    run_result result = run({"/IDRIVERS\\MOUSE.SYS"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(job_lines(), std::vector<std::string>{
                               SQUARE " Analyzing  DRIVERS\\MOUSE.SYS"});
    // The record keeps the name as typed, backslash included, then the checksum in decimal and CR
    // LF.
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              "TEST DRIVERS\\MOUSE.SYS 873187033\r\n");
}

TEST_F(SingleFile, LongNameIsWrittenWhole)
{
    std::string host = dir.path();
    std::string name;
    // host and name grow together, one with "/" for the host system and one with "\\" for the
    // program. Each directory is made as soon as its parent exists. Five parts of 8 letters and a
    // backslash give 45 characters, and FILE.SYS makes 53, above the 50 asserted below.
    for (const char *part :
         {"ALPHABET", "BRAVOCAT", "CHARLIES", "DELTADOG", "ECHOECHO"}) {
        host += "/";
        host += part;
        name += part;
        name += "\\";
        make_directory(host);
    }
    write_file(host + "/FILE.SYS", "abc");
    name += "FILE.SYS";
    ASSERT_GT(name.size(), 50u);
    run_result result = run({"/I" + name});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(job_lines(),
              std::vector<std::string>{SQUARE " Analyzing  " + name});
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              "TEST " + name + " 3403398717\r\n");
}

TEST_F(SingleFile, UnreadableNamesAreReportedAndNotRecorded)
{
    make_directory(dir / "SUB");
    // The four cases are a missing file, no name at all, a directory, and a drive that the request
    // does not map.
    for (const char *name : {"NOPE.SYS", "", "SUB", "Q:\\X.SYS"}) {
        SCOPED_TRACE(name);
        run_result result = run({std::string("/I") + name});
        std::vector<std::string> job = job_lines();
        ASSERT_EQ(job.size(), 2u) << join_lines(lines);
        std::string expected = std::string(SQUARE " Analyzing  ") + name;
        // The text display drops the blanks at the end of a row.
        while (expected.back() == ' ') {
            // Only the empty name gets here: its line ends in the two blanks after "Analyzing",
            // and both go. The loop stops at the "g", so expected never runs empty.
            expected.pop_back();
        }
        EXPECT_EQ(job[0], expected);
        EXPECT_EQ(job[1], std::string("Error, cannot read \"") + name + "\".");
        EXPECT_EQ(result.status, 2);
        // The cases share one directory, so a record written by any of them would fail here.
        EXPECT_FALSE(file_present(dir / "QUELOR.CFG"));
    }
}

TEST_F(SingleFile, NamesThatCannotBeRecordedAreRefused)
{
    // The file exists, so the refusal of "A;B" can only come from its name and not from a failed
    // read.
    write_file(dir / "A;B", "");
    // One character over the limit; EightyCharactersAreAccepted covers the other side of it.
    std::string eighty_one(81, 'N');
    struct refusal {
        std::string argument;
        const char *message;
    };
    const refusal cases[] = {
        {"/I" + eighty_one,
         "Error, a file name may hold at most 80 characters."},
        {"/IA;B", "Error, a file name to record may hold no space, \";\", CR "
                  "or LF."},
        {"/IA B", "Error, a file name to record may hold no space, \";\", CR "
                  "or LF."},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.argument);
        run_result result = run({c.argument});
        // The message is the only job line. No "Analyzing" line comes first, unlike for a name
        // that cannot be read.
        EXPECT_EQ(job_lines(), std::vector<std::string>{c.message});
        EXPECT_EQ(result.status, 2);
        EXPECT_FALSE(file_present(dir / "QUELOR.CFG"));
    }
}

TEST_F(SingleFile, EightyCharactersAreAccepted)
{
    // C:\ and eight directories of eight letters, then a 5-letter name.
    std::string host = dir.path();
    std::string name = "C:\\";
    // The length is 3 for "C:\\", 8 times 9 for the directories with their backslashes and 5 for
    // "F.SYS": 3 + 72 + 5 = 80.
    for (int i = 0; i < 8; ++i) {
        std::string part = "DIRNAME" + std::to_string(i);
        host += "/" + part;
        name += part + "\\";
        make_directory(host);
    }
    name += "F.SYS";
    ASSERT_EQ(name.size(), 80u);
    // An empty file is still recorded; its checksum is 4294967295, the largest 32-bit value.
    write_file(host + "/F.SYS", "");
    run_result result = run({"/I" + name});
    EXPECT_EQ(result.status, 0) << join_lines(lines);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              "TEST " + name + " 4294967295\r\n");
}

} // namespace
