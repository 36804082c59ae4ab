// The check (/C) and the question asked for each altered file.
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// One baseline line as the check reads it, with the value in unsigned decimal: record("GONE.EXE",
// 5) gives "TEST GONE.EXE 5" and CR LF. Tests join several of these to make a file.
std::string record(const std::string &path, uint32_t value)
{
    return "TEST " + path + " " + std::to_string(value) + "\r\n";
}

std::string analyzing(const std::string &path)
{
    return SQUARE " Analyzing  " + path;
}

std::string altered(const std::string &path)
{
    return CHECK_MARK " " + path + " has been altered!";
}

// The baseline is built up in memory and reaches the disk only in check(), so a test calls guard()
// or sets baseline first. Each test gets a new fixture, with an empty directory and no records.
class Check : public ::testing::Test
{
  protected:
    // A file with its record as it was, and its content now.
    void guard(const std::string &name, const std::string &was,
               const std::string &now)
    {
        // The disk gets the present content while the record gets the checksum of the former one;
        // equal arguments make an unchanged file. The order of the calls is the order of the
        // records, and so of the expected lines.
        write_file(dir / name, now);
        baseline += record(name, file_checksum(was));
    }

    // Runs /C on the records gathered so far, with keys as the whole of standard input. The
    // window's lines are kept for job_lines() and has_line().
    run_result check(const std::string &keys)
    {
        write_file(dir / "QUELOR.CFG", baseline);
        run_request request;
        request.directory = dir.path();
        request.arguments = {"/C"};
        request.input = keys;
        run_result result = run_quelor(request);
        lines = window_lines(result.out);
        return result;
    }

    // The tail of a pass that ran to its end: a blank row and two counts. A test that expects no
    // tail, such as the one for the E key, leaves it out.
    std::vector<std::string> summary(int analyzed, int found)
    {
        return {"", "Analyzed " + std::to_string(analyzed) + " Files.",
                "Found " + std::to_string(found) +
                    " Infected or Altered Files."};
    }

    // The lines after the self-examination's line and its blank row.
    std::vector<std::string> job_lines() const
    {
        // With fewer than two lines, begin() + 2 would lie past the end. The empty result makes
        // the comparison fail and show what is missing.
        if (lines.size() < 2) {
            return {};
        }
        return std::vector<std::string>(lines.begin() + 2, lines.end());
    }

    temp_dir dir;
    std::string baseline;
    std::vector<std::string> lines;
};

// Runs the program directly, since check() would write the very file that has to be missing.
TEST_F(Check, MissingBaselineFile)
{
    run_request request;
    request.directory = dir.path();
    request.arguments = {"/C"};
    run_result result = run_quelor(request);
    EXPECT_EQ(window_lines(result.out),
              (std::vector<std::string>{
                  STAND_BY_LINE "I'm OK!", "",
                  "Error, you must build QUELOR.CFG before I can monitor "
                  "files."}));
    EXPECT_EQ(result.status, 2);
}

TEST_F(Check, BaselineNamedDirectoryCountsAsMissing)
{
    make_directory(dir / "QUELOR.CFG");
    run_request request;
    request.directory = dir.path();
    request.arguments = {"/C"};
    run_result result = run_quelor(request);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("Error, you must build QUELOR.CFG"),
              std::string::npos);
}

// A comment, an empty line and a line of blanks are no records. A baseline without records is
// still a good one: status 0, not the 2 of a missing file.
TEST_F(Check, NoRecordsGivesEmptySummary)
{
    baseline = "; nothing guarded yet\r\n\r\n   \r\n";
    run_result result = check("");
    EXPECT_EQ(job_lines(), summary(0, 0));
    EXPECT_EQ(result.status, 0);
}

TEST_F(Check, UnchangedFilesEachGetOneLineAndNoQuestion)
{
    guard("A.EXE", "alpha", "alpha");
    guard("EMPTY.COM", "", "");
    // 200000 bytes is more than a 16-bit length can hold (65535), so the checksum has to run on
    // beyond that.
    guard("B.OVL", std::string(200000, 'b'), std::string(200000, 'b'));
    run_result result = check("");
    std::vector<std::string> expected = {
        analyzing("A.EXE"), analyzing("EMPTY.COM"), analyzing("B.OVL")};
    for (const std::string &line : summary(3, 0)) {
        expected.push_back(line);
    }
    EXPECT_EQ(job_lines(), expected);
    EXPECT_EQ(result.status, 0);
}

// One path never existed and the other is a directory. Neither is analysed, counted or reported as
// altered, and the status stays 0.
TEST_F(Check, MissingRecordedFileLeavesNoTrace)
{
    guard("A.EXE", "alpha", "alpha");
    baseline += record("GONE.EXE", 5);
    baseline += record("SUBDIR", 5);
    make_directory(dir / "SUBDIR");
    run_result result = check("");
    // One line for A.EXE, the blank row and the two counts make four; a line about either missing
    // file would make five.
    EXPECT_EQ(job_lines().size(), 4u) << join_lines(lines);
    EXPECT_TRUE(has_line(lines, "Analyzed 1 Files."));
    EXPECT_EQ(result.status, 0);
}

// An ignored file still counts as found and gives status 1, and the pass goes on to C.EXE.
TEST_F(Check, IgnoreLeavesTheFileAndTheStatusTellsOfIt)
{
    guard("A.EXE", "alpha", "alpha");
    guard("B.EXE", "bravo", "bravo, changed");
    guard("C.EXE", "charlie", "charlie");
    run_result result = check("i");
    std::vector<std::string> expected = {analyzing("A.EXE"), analyzing("B.EXE"),
                                         altered("B.EXE"), PROMPT_LINE "I",
                                         analyzing("C.EXE")};
    for (const std::string &line : summary(3, 1)) {
        expected.push_back(line);
    }
    EXPECT_EQ(job_lines(), expected);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file(dir / "B.EXE"), "bravo, changed");
}

TEST_F(Check, DeleteRemovesTheFile)
{
    guard("B.EXE", "bravo", "bravo, changed");
    run_result result = check("d");
    EXPECT_TRUE(has_line(lines, PROMPT_LINE "D")) << join_lines(lines);
    EXPECT_FALSE(file_present(dir / "B.EXE"));
    EXPECT_TRUE(has_line(lines, "Found 1 Infected or Altered Files."));
    EXPECT_EQ(result.status, 1);
    // The record stays: the baseline file is never rewritten.
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"), baseline);
}

// A key that is no answer is echoed in upper case and the question stays open. The first echo
// stands on the prompt's row, the later ones on rows of their own.
TEST_F(Check, OtherKeysAreEchoedAndTheQuestionWaits)
{
    guard("B.EXE", "bravo", "bravo, changed");
    run_result result = check("x7i");
    std::vector<std::string> expected = {analyzing("B.EXE"), altered("B.EXE"),
                                         PROMPT_LINE "X", "7", "I"};
    for (const std::string &line : summary(1, 1)) {
        expected.push_back(line);
    }
    EXPECT_EQ(job_lines(), expected);
    EXPECT_EQ(result.status, 1);
}

TEST_F(Check, FunctionKeyIsNoAnswerAndIsNotShown)
{
    guard("B.EXE", "bravo", "bravo, changed");
    // F10, whose scan code is the code of D; then the cursor keys.
    run_result result = check("\x1b[21~\x1b[A\x1b[Bi");
    EXPECT_TRUE(has_line(lines, PROMPT_LINE "I")) << join_lines(lines);
    EXPECT_TRUE(file_present(dir / "B.EXE"));
    EXPECT_EQ(result.status, 1);
}

// The missing tail is the point: after E there is neither a line for C.EXE nor a summary, yet the
// status still tells of B.EXE.
TEST_F(Check, ExitEndsAtOnceWithTheAlteredStatus)
{
    guard("B.EXE", "bravo", "bravo, changed");
    guard("C.EXE", "charlie", "charlie");
    run_result result = check("e");
    std::vector<std::string> expected = {analyzing("B.EXE"), altered("B.EXE"),
                                         PROMPT_LINE "E"};
    EXPECT_EQ(job_lines(), expected);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(file_present(dir / "B.EXE"));
}

// With no keys the harness closes standard input at once, so both questions meet the end of input.
// Each is answered and shown as I, and the run ends by itself and not at the time limit.
TEST_F(Check, EndOfInputAnswersIgnore)
{
    guard("B.EXE", "bravo", "bravo, changed");
    guard("C.EXE", "charlie", "charlie, changed");
    run_result result = check("");
    std::vector<std::string> expected = {analyzing("B.EXE"), altered("B.EXE"),
                                         PROMPT_LINE "I",    analyzing("C.EXE"),
                                         altered("C.EXE"),   PROMPT_LINE "I"};
    for (const std::string &line : summary(2, 2)) {
        expected.push_back(line);
    }
    EXPECT_EQ(job_lines(), expected);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(result.timed_out);
}

// The speaker beeps while the question waits, and falls silent with the
// answer.
TEST_F(Check, PromptBeepsUntilAKeyComes)
{
    // Set up by hand, because check() has no way to pass a sound option or an input delay.
    guard("B.EXE", "bravo", "bravo, changed");
    write_file(dir / "QUELOR.CFG", baseline);
    std::string wav = dir / "speaker.wav";
    run_request request;
    request.directory = dir.path();
    request.arguments = {"/C"};
    request.machine.push_back("--sound=wav:" + wav);
    request.input = "i";
    // Long enough that a slow start still leaves half a second of waiting.
    request.input_delay_ms = 2000;
    run_result result = run_quelor(request);
    EXPECT_EQ(result.status, 1);
    double seconds = sounding_seconds(wav);
    // sounding_seconds gives -1 when the file is missing or is no WAV, so that fails here too.
    EXPECT_GE(seconds, 0.5);
    // At most one beep of two ticks begins after the key is there.
    EXPECT_LE(seconds, 2.0 + 0.5);
}

// Records are not merged by path. The first holds the old checksum and raises the question, the
// second matches: two analysed, one altered.
TEST_F(Check, TwoRecordsOfOneFileAreBothChecked)
{
    write_file(dir / "A.EXE", "new");
    baseline = record("A.EXE", file_checksum("old")) +
               record("A.EXE", file_checksum("new"));
    run_result result = check("i");
    std::vector<std::string> expected = {analyzing("A.EXE"), altered("A.EXE"),
                                         PROMPT_LINE "I", analyzing("A.EXE")};
    for (const std::string &line : summary(2, 1)) {
        expected.push_back(line);
    }
    EXPECT_EQ(job_lines(), expected);
    EXPECT_EQ(result.status, 1);
}

// After D the file is gone when its second record comes up, so that record is passed over like one
// of a missing file, and the count of analysed files stays at 1.
TEST_F(Check, DeletedFilesLaterRecordIsSkipped)
{
    write_file(dir / "A.EXE", "new");
    baseline = record("A.EXE", file_checksum("old")) +
               record("A.EXE", file_checksum("new"));
    run_result result = check("d");
    std::vector<std::string> expected = {analyzing("A.EXE"), altered("A.EXE"),
                                         PROMPT_LINE "D"};
    for (const std::string &line : summary(1, 1)) {
        expected.push_back(line);
    }
    EXPECT_EQ(job_lines(), expected);
    EXPECT_EQ(result.status, 1);
}

TEST_F(Check, RecordPathIsShownInUpperCase)
{
    write_file(dir / "LOW.EXE", "x");
    // The value 1 is not the checksum of "x", so the altered line appears and shows how the path
    // is printed. The lower-case path still finds LOW.EXE.
    baseline = "test c:low.exe 1\r\n";
    run_result result = check("i");
    EXPECT_TRUE(has_line(lines, altered("C:LOW.EXE"))) << join_lines(lines);
    EXPECT_EQ(result.status, 1);
}

// 40000 is above 32767; a signed 16-bit counter would show -25536. The records all name one empty
// file, whose checksum is 4294967295, so no question interrupts the pass.
TEST_F(Check, CountersDoNotWrap)
{
    write_file(dir / "A.COM", "");
    std::string line = record("A.COM", 4294967295u);
    baseline.reserve(line.size() * 40000);
    for (int i = 0; i < 40000; ++i) {
        baseline += line;
    }
    run_result result = check("");
    EXPECT_TRUE(has_line(lines, "Analyzed 40000 Files.")) << result.err;
    EXPECT_TRUE(has_line(lines, "Found 0 Infected or Altered Files."));
    EXPECT_EQ(result.status, 0);
}

} // namespace
