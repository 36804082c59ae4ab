// Failures of the disk: files that cannot be read or deleted, a baseline
// file that cannot be opened or written. The DOS's fault hook makes them,
// since the tests run as root, for whom permissions do not fail.
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{

std::string record(const std::string &path, uint32_t value)
{
    return "TEST " + path + " " + std::to_string(value) + "\r\n";
}

// Each test names the disk operations that are to fail, and run() hands them to the program as
// --fault options. The program's own arguments stay as a user would type them.
class Faults : public ::testing::Test
{
  protected:
    run_result run(std::vector<std::string> arguments,
                   std::vector<std::string> faults = {},
                   const std::string &keys = "")
    {
        run_request request;
        request.directory = dir.path();
        request.arguments = std::move(arguments);
        for (const std::string &fault : faults) {
            // Goes into machine, which the harness puts before the "--"; after it, the option
            // would be one of the program's arguments.
            request.machine.push_back("--fault=" + fault);
        }
        request.input = keys;
        run_result result = run_quelor(request);
        lines = window_lines(result.out);
        // Cuts the self-examination's line and its blank row, so that tests can compare lines as a
        // whole. A shorter output stays as it is, since erasing two lines from it would run past
        // the end.
        if (lines.size() >= 2) {
            lines.erase(lines.begin(), lines.begin() + 2);
        }
        return result;
    }

    temp_dir dir;
    std::vector<std::string> lines; // after the self-examination
};

// Both files match their records, so the fault alone makes A.EXE count as altered. It gets its own
// message but the same question, counts in both totals, and B.EXE is still analysed.
TEST_F(Faults, UnreadableRecordedFileCountsAsAlteredAndIsAskedAbout)
{
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "B.EXE", "bravo");
    write_file(dir / "QUELOR.CFG", record("A.EXE", file_checksum("alpha")) +
                                       record("B.EXE", file_checksum("bravo")));
    run_result result = run({"/C"}, {"read:C:\\A.EXE=5"}, "i");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         SQUARE " Analyzing  A.EXE",
                         CHECK_MARK " A.EXE cannot be read!",
                         PROMPT_LINE "I",
                         SQUARE " Analyzing  B.EXE",
                         "",
                         "Analyzed 2 Files.",
                         "Found 1 Infected or Altered Files.",
                     }));
    EXPECT_EQ(result.status, 1);
}

// The fault covers opening only, so D can still delete the file that could not be opened.
TEST_F(Faults, UnopenableRecordedFileCountsAsAltered)
{
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "QUELOR.CFG", record("A.EXE", file_checksum("alpha")));
    run_result result = run({"/C"}, {"open:C:\\A.EXE=5"}, "d");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         SQUARE " Analyzing  A.EXE",
                         CHECK_MARK " A.EXE cannot be read!",
                         PROMPT_LINE "D",
                         "",
                         "Analyzed 1 Files.",
                         "Found 1 Infected or Altered Files.",
                     }));
    EXPECT_FALSE(file_present(dir / "A.EXE"));
    EXPECT_EQ(result.status, 1);
}

TEST_F(Faults, DeleteOfAReadOnlyFileSaysSoAndThePassGoesOn)
{
    write_file(dir / "B.EXE", "bravo, changed");
    write_file(dir / "C.EXE", "charlie");
    // On the host, deleting depends on the directory's permissions and not on the file's mode. The
    // refusal therefore comes from the DOS side, which takes a file without write permission as
    // read-only.
    chmod((dir / "B.EXE").c_str(), 0444);
    write_file(dir / "QUELOR.CFG",
               record("B.EXE", file_checksum("bravo")) +
                   record("C.EXE", file_checksum("charlie")));
    run_result result = run({"/C"}, {}, "d");
    // The failed deletion adds one line and changes no count: B.EXE is still the one altered file,
    // and C.EXE is analysed after it.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         SQUARE " Analyzing  B.EXE",
                         CHECK_MARK " B.EXE has been altered!",
                         PROMPT_LINE "D",
                         "Error, cannot delete B.EXE.",
                         SQUARE " Analyzing  C.EXE",
                         "",
                         "Analyzed 2 Files.",
                         "Found 1 Infected or Altered Files.",
                     }));
    EXPECT_TRUE(file_present(dir / "B.EXE"));
    EXPECT_EQ(result.status, 1);
}

// It is there: a baseline that cannot be opened is unreadable, not missing.
TEST_F(Faults, BaselineThatCannotBeOpenedForReadingCannotBeRead)
{
    // The file has to exist, or the run would end with the message for a missing baseline. Both
    // cases give status 2, so only the text tells them apart.
    write_file(dir / "QUELOR.CFG", "");
    run_result result = run({"/C"}, {"open:C:\\QUELOR.CFG=5"});
    EXPECT_EQ(lines,
              std::vector<std::string>{"Error, cannot read QUELOR.CFG."});
    EXPECT_EQ(result.status, 2);
}

// The walk goes on past a file it cannot read, names it, and fails after
// its summary: the baseline lacks that file.
TEST_F(Faults, AnalysisNamesAnUnreadableFileAndFails)
{
    // Only B.EXE gets a record and only it is counted, unlike in /C, where an unreadable file
    // counts as analysed. The expectations hold whichever file the walk meets first.
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "B.EXE", "bravo");
    run_result result = run({"/AC"}, {"read:C:\\A.EXE=5"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              record("C:\\B.EXE", file_checksum("bravo")));
    EXPECT_TRUE(has_line(lines, "Error, cannot read C:\\A.EXE."))
        << join_lines(lines);
    EXPECT_TRUE(has_line(lines, "Scanned 1 Directories, Analyzed 1 Files."))
        << join_lines(lines);
}

TEST_F(Faults, SingleFileThatCannotBeRead)
{
    write_file(dir / "A.SYS", "alpha");
    run_result result = run({"/IA.SYS"}, {"read:C:\\A.SYS=5"});
    EXPECT_EQ(lines,
              (std::vector<std::string>{SQUARE " Analyzing  A.SYS",
                                        "Error, cannot read \"A.SYS\"."}));
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(file_present(dir / "QUELOR.CFG"));
}

// A read-only working directory: the baseline file cannot be created.
TEST_F(Faults, BaselineThatCannotBeOpenedForAppending)
{
    write_file(dir / "A.EXE", "alpha");
    const std::vector<std::string> jobs[] = {{"/AC"}, {"/A"}, {"/IA.EXE"}};
    // No job leaves a baseline file, so each starts from the same directory as the one before.
    // Only the last line is compared, as a job may print others before it.
    for (const std::vector<std::string> &job : jobs) {
        SCOPED_TRACE(job[0]);
        run_result result = run(job, {"open:C:\\QUELOR.CFG=5"});
        // back() on an empty vector is undefined, so the test has to stop here if nothing was
        // printed.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Error, cannot open QUELOR.CFG for writing.");
        EXPECT_EQ(result.status, 2);
        EXPECT_FALSE(file_present(dir / "QUELOR.CFG"));
    }
    // /A finds out before it walks: no file was analysed.
    run({"/AC"}, {"open:C:\\QUELOR.CFG=5"});
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Error, cannot open QUELOR.CFG for writing."});
}

// With room for 0 bytes not even one record fits. read_file gives an empty string for an empty
// file and for a missing one, so the last check says only that no bytes were kept.
TEST_F(Faults, FullDisk)
{
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "B.EXE", "bravo");
    for (const char *job : {"/AC", "/IA.EXE"}) {
        SCOPED_TRACE(job);
        run_result result = run({job}, {"full:C=0"});
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Error, cannot write to QUELOR.CFG.");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_file(dir / "QUELOR.CFG"), "");
    }
}

TEST_F(Faults, FullDiskAfterTheFirstRecordKeepsIt)
{
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "B.EXE", "bravo");
    std::string first_record;
    {
        // Which file comes first is the DOS's order: find it out.
        run({"/AC"});
        // output_lines strips the CR LF, so it is put back: the size is used below as the exact
        // room on the drive.
        first_record = output_lines(read_file(dir / "QUELOR.CFG"))[0] + "\r\n";
        // The trial run's records must go, or the next run would append to them and the file would
        // hold more than the one record.
        write_file(dir / "QUELOR.CFG", "");
    }
    // The room is the first record to the byte, so that record fits and the second finds none
    // left.
    run_result result =
        run({"/AC"}, {"full:C=" + std::to_string(first_record.size())});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"), first_record);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error, cannot write to QUELOR.CFG.");
}

// The records reach the disk a block at a time; a full drive still keeps
// every record that fits, however many of them share a block with the one
// that did not, and never a part of one.
TEST_F(Faults, FullDiskKeepsEveryRecordThatFits)
{
    // Contents of 0 to 59 bytes give the files different checksums, so a record that is lost or
    // out of place shows in the comparison.
    for (int i = 0; i < 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.COM", i);
        write_file(dir / name, std::string(static_cast<size_t>(i), 'x'));
    }
    run({"/AC"});
    const std::string everything = read_file(dir / "QUELOR.CFG");
    const std::vector<std::string> records = output_lines(everything);
    ASSERT_EQ(records.size(), 60u);
    ASSERT_GT(everything.size(), 1024u); // more than two blocks
    // A record here takes 28 bytes when its checksum has ten digits, so 27 is one byte short of
    // such a record. 511 and 512 lie on either side of a block's end, 1100 is past the second
    // block, and the last value leaves out just the final record.
    for (size_t room :
         {size_t{0}, size_t{1}, size_t{27}, size_t{100}, size_t{511},
          size_t{512}, size_t{700}, size_t{1100}, everything.size() - 1}) {
        SCOPED_TRACE(room);
        // Works out the expected file from the full one: whole lines, each with 2 bytes for CR LF,
        // until one does not fit. With 28-byte lines and room for 100, three fit (84) and a fourth
        // would need 112.
        std::string fitting;
        for (const std::string &line : records) {
            if (fitting.size() + line.size() + 2 > room) {
                break;
            }
            fitting += line + "\r\n";
        }
        // Emptied before each run, as /AC appends: what an earlier round kept would otherwise
        // stand before the new records.
        write_file(dir / "QUELOR.CFG", "");
        run_result result = run({"/AC"}, {"full:C=" + std::to_string(room)});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(read_file(dir / "QUELOR.CFG"), fitting);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Error, cannot write to QUELOR.CFG.");
    }
}

} // namespace
