// Start-up, the banner, the self-examination line and the switch loop.
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

namespace
{

// The blank entries count as lines, as expect_usage compares the output's tail with this table
// entry by entry.
const char *const usage_text[] = {
    "Valid command line switches:",
    "",
    "/ADRIVE       Analyze Files On \"DRIVE\".",
    "              DRIVE = {A, B, C, D, E, etc}",
    "              E.g., /AD",
    "",
    "/IFname       Analyze FNAME.",
    "              E.g. /IC:ANSI.SYS",
    "",
    "/C            Check Files.",
};

// Checks the whole output: five lines of banner and self-examination, then the ten lines of
// usage_text. The size must be asserted first, since begin() + 5 needs that many lines. A failed
// ASSERT leaves only this helper, not the calling test.
void expect_usage(const run_result &result, int status = 0)
{
    std::vector<std::string> lines = output_lines(result.out);
    ASSERT_GE(lines.size(), 15u) << result.out;
    EXPECT_EQ(lines[0], "QUELOR: ANTI-Virus System ver. 1.10");
    // The wording of the second line is left open; it only has to hold something and fit a row of
    // 80 columns.
    EXPECT_FALSE(lines[1].empty());
    EXPECT_LE(lines[1].size(), 80u);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], STAND_BY_LINE "I'm OK!");
    EXPECT_EQ(lines[4], "");
    std::vector<std::string> expected(std::begin(usage_text),
                                      std::end(usage_text));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
              expected);
    EXPECT_EQ(result.status, status);
}

TEST(Startup, NoArgumentsShowsBannerSelfExaminationAndUsage)
{
    temp_dir dir;
    run_request request;
    request.directory = dir.path();
    // Status 0 is the default here: asking for nothing is no failure, unlike the unknown arguments
    // in the next test.
    expect_usage(run_quelor(request));
}

// Arguments of which none is a switch the program knows (a typo in a cron
// line) show the list and fail: the job asked for did not run.
TEST(Startup, ArgumentsWithoutRecognisedSwitchGiveUsageAndFail)
{
    temp_dir dir;
    // 0xE1 and 0xC1 are "a" and "A" with the top bit set, so a comparison that dropped this bit
    // would take "/\xE1" for /A and create the baseline file. "//C" and "C" show that the letter
    // must directly follow a single switch character.
    const std::vector<std::vector<std::string>> cases = {
        {"/"},     {"-"},   {"foo"}, {"/X", "-Q", "bar"}, {"\xE1Z"}, {"/\xE1"},
        {"/\xC1"}, {"//C"}, {"C"},
    };
    for (const std::vector<std::string> &arguments : cases) {
        SCOPED_TRACE(arguments[0]);
        run_request request;
        request.directory = dir.path();
        request.arguments = arguments;
        expect_usage(run_quelor(request), 2);
        EXPECT_FALSE(file_present(dir / "QUELOR.CFG"));
    }
}

// /C without a baseline file answers with its error and status 2: the
// mark that the check ran.
TEST(Startup, CheckSwitchInEveryForm)
{
    temp_dir dir;
    // Either lead character and either case will do, text after the C is ignored, and arguments
    // that are no switch are passed over until the first known one.
    const std::vector<std::vector<std::string>> cases = {
        {"/C"},        {"/c"},
        {"-c"},        {"-C"},
        {"/Cxyz"},     {"foo", "/X", "/C"},
        {"/C", "/Ab"}, {"/", "-C", "/I"},
    };
    for (const std::vector<std::string> &arguments : cases) {
        SCOPED_TRACE(arguments.back());
        run_request request;
        request.directory = dir.path();
        request.arguments = arguments;
        run_result result = run_quelor(request);
        std::vector<std::string> lines = window_lines(result.out);
        // Two opening lines and the error: a third argument's output or the usage list would make
        // it longer.
        ASSERT_EQ(lines.size(), 3u) << result.out;
        EXPECT_EQ(lines[2], "Error, you must build QUELOR.CFG before I can "
                            "monitor files.");
        EXPECT_EQ(result.status, 2);
        // Nothing behind the first switch ran: /Ab would have made it.
        EXPECT_FALSE(file_present(dir / "QUELOR.CFG"));
    }
}

TEST(Startup, LowerCaseAnalyseSwitchNamesDriveB)
{
    temp_dir dir;
    temp_dir drive_b;
    write_file(drive_b / "RUN.COM", "abc");
    run_request request;
    request.directory = dir.path();
    // The analysed drive and the current directory are separate, which shows that QUELOR.CFG goes
    // to the current directory and not to the drive scanned.
    request.machine.push_back("--drive=B=" + drive_b.path());
    request.arguments = {"/ab", "/C"};
    run_result result = run_quelor(request);
    EXPECT_EQ(result.status, 0) << result.out;
    // The drive letter is recorded in upper case although it was typed as "b".
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"), "TEST B:\\RUN.COM 3403398717\r\n");
    EXPECT_TRUE(has_line(window_lines(result.out),
                         "Scanned 1 Directories, Analyzed 1 Files."))
        << result.out;
}

TEST(Startup, SingleFileNameIsHandedOverUnchanged)
{
    temp_dir dir;
    write_file(dir / "ANSI.SYS", "123456789");
    run_request request;
    request.directory = dir.path();
    // The typed name is in lower case and the file's is not, so the run must find ANSI.SYS
    // regardless of case.
    request.arguments = {"/Ic:ansi.sys", "/C"};
    run_result result = run_quelor(request);
    EXPECT_EQ(result.status, 0) << result.out;
    // The record holds the name as typed, neither put in upper case nor completed with a path.
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"), "TEST c:ansi.sys 873187033\r\n");
    std::vector<std::string> lines = window_lines(result.out);
    // Just one job line follows the two opening ones, so the /C behind the first switch did not
    // run.
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[2], SQUARE " Analyzing  c:ansi.sys");
}

} // namespace
