// /A: the drive walk and its records.
#include "harness.h"
#include "screen_text.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <sys/xattr.h>

namespace
{

// A name with a number in it ("D" 7 "\\F" -> "D7\\F"), formatted in
// one piece: building it as "D" + std::to_string(n) sets off a false
// -Wrestrict in g++ 12 at -O3.
std::string numbered(const char *prefix, long number, const char *suffix = "")
{
    // snprintf cuts the result at 255 characters, far above the short directory names built here.
    char text[256];
    std::snprintf(text, sizeof text, "%s%ld%s", prefix, number, suffix);
    return text;
}

// One "TEST path value" line of the baseline, split into its path and its checksum.
struct baseline_record {
    std::string path;
    uint32_t value;
};

// Splits at the last space, so a path could itself hold spaces. "TEST A.COM 1" has its last space
// at index 10: substr(5, 5) gives "A.COM" and the rest gives 1. The file may hold nothing but
// records: a comment line fails the prefix check, and std::stoul throws when the last word is no
// number. Tests that put comments in the baseline compare its raw bytes instead.
std::vector<baseline_record> read_records(const std::string &file)
{
    std::vector<baseline_record> records;
    for (const std::string &line : output_lines(read_file(file))) {
        size_t last = line.rfind(' ');
        // Searching backwards from position 0 can match only at the start, so this is a "starts
        // with" test.
        EXPECT_EQ(line.rfind("TEST ", 0), 0u) << line;
        records.push_back(
            {line.substr(5, last - 5),
             static_cast<uint32_t>(std::stoul(line.substr(last + 1)))});
    }
    return records;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own directory and
// no screen lines. Files are laid out first, run() then works in that directory, and the checks
// read the screen from lines and the records from QUELOR.CFG.
class Analysis : public ::testing::Test
{
  protected:
    // Extra machine settings are added after those a run_request starts with. Each call overwrites
    // lines, so a test with several runs must check the screen before the next one.
    run_result run(std::vector<std::string> arguments,
                   std::vector<std::string> machine = {})
    {
        run_request request;
        request.directory = dir.path();
        request.arguments = std::move(arguments);
        request.machine.insert(request.machine.end(), machine.begin(),
                               machine.end());
        run_result result = run_quelor(request);
        lines = window_lines(result.out);
        return result;
    }

    // Takes a path with forward slashes relative to the test's directory. The parent is made
    // first, which relies on make_directory creating missing levels and accepting a directory that
    // exists: one test puts eight new levels at once, others put several files side by side.
    void put(const std::string &relative, const std::string &bytes)
    {
        std::string path = dir / relative;
        make_directory(path.substr(0, path.rfind('/')));
        write_file(path, bytes);
    }

    // The paths keep the order of the file, which is the order in which records were appended;
    // tests of the walk's order depend on that.
    std::vector<std::string> record_paths()
    {
        std::vector<std::string> paths;
        for (const baseline_record &r : read_records(dir / "QUELOR.CFG")) {
            paths.push_back(r.path);
        }
        return paths;
    }

    temp_dir dir;
    std::vector<std::string> lines;
};

TEST_F(Analysis, RecordsEveryProgramFileWithItsChecksum)
{
    put("ROOT.COM", "abc");
    put("EMPTY.EXE", "");
    put("NOTES.TXT", "not a program");
    put("GAMES/GAME.OVL", "overlay");
    put("GAMES/GAME.OVR", "123456789");
    run_result result = run({"/AC"});
    EXPECT_EQ(result.status, 0) << join_lines(lines);
    std::map<std::string, uint32_t> values;
    for (const baseline_record &r : read_records(dir / "QUELOR.CFG")) {
        // A map drops the order and would hide a path recorded twice; the "Analyzed 4 Files" line
        // below covers the count.
        values[r.path] = r.value;
    }
    // With the letter C the paths start at "C:\". The empty file's value is FFFFFFFFh, the largest
    // that 32 bits hold, so values must stay unsigned all the way through. NOTES.TXT has no entry,
    // as its extension is not a program's.
    std::map<std::string, uint32_t> expected = {
        {"C:\\ROOT.COM", 3403398717u},
        {"C:\\EMPTY.EXE", 4294967295u},
        {"C:\\GAMES\\GAME.OVL", file_checksum("overlay")},
        {"C:\\GAMES\\GAME.OVR", 873187033u},
    };
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(has_line(lines, "Scanned 2 Directories, Analyzed 4 Files."))
        << join_lines(lines);
    for (const auto &entry : expected) {
        EXPECT_TRUE(has_line(lines, "Analyzing  " + entry.first))
            << entry.first << "\n"
            << join_lines(lines);
    }
}

// Seven directories, counting the root, hold one program each, so each record also shows when its
// directory was visited.
TEST_F(Analysis, BreadthFirstOrder)
{
    put("R.COM", "");
    put("A/A.COM", "");
    put("A/X/AX.COM", "");
    put("A/X/Y/AXY.COM", "");
    put("B/B.COM", "");
    put("B/Z/BZ.COM", "");
    put("C/C.COM", "");
    run_result result = run({"/A"});
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> paths = record_paths();
    // An assertion, not an expectation: the fixed indexes 0 and 6 below need all seven paths.
    ASSERT_EQ(paths.size(), 7u) << join_lines(lines);
    // Level by level: the root's files, then the first level's, and so on.
    std::vector<size_t> depths;
    for (const std::string &path : paths) {
        // The number of backslashes is the depth: "R.COM" has 0, "A\X\AX.COM" has 2. A
        // breadth-first walk gives 0, 1, 1, 1, 2, 2, 3.
        depths.push_back(
            static_cast<size_t>(std::count(path.begin(), path.end(), '\\')));
    }
    EXPECT_TRUE(std::is_sorted(depths.begin(), depths.end()))
        << join_lines(paths);
    // Only the first and last places are fixed, because the root and the third level hold one file
    // each.
    EXPECT_EQ(paths[0], "R.COM");
    EXPECT_EQ(paths[6], "A\\X\\Y\\AXY.COM");
    // Within a level, the order of the directories of the level above.
    size_t ax =
        std::find(paths.begin(), paths.end(), "A\\X\\AX.COM") - paths.begin();
    size_t bz =
        std::find(paths.begin(), paths.end(), "B\\Z\\BZ.COM") - paths.begin();
    size_t a =
        std::find(paths.begin(), paths.end(), "A\\A.COM") - paths.begin();
    size_t b =
        std::find(paths.begin(), paths.end(), "B\\B.COM") - paths.begin();
    // Either order of A and B is accepted, as it comes from the directory listing, but their
    // children X and Z must follow the same order.
    EXPECT_EQ(a < b, ax < bz) << join_lines(paths);
    EXPECT_TRUE(has_line(lines, "Scanned 7 Directories, Analyzed 7 Files."))
        << join_lines(lines);
}

// Also covers the other spelling of the option, a dash and a small letter. TOP.COM comes first
// although it was created second, since the root's files precede those of SUB.
TEST_F(Analysis, NoLetterWalksTheCurrentDirectoryWithRelativePaths)
{
    put("SUB/NAME.EXE", "x");
    put("TOP.COM", "y");
    run_result result = run({"-a"});
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> paths = record_paths();
    EXPECT_EQ(paths, (std::vector<std::string>{"TOP.COM", "SUB\\NAME.EXE"}));
}

TEST_F(Analysis, TheRootAloneCountsAsOneDirectory)
{
    put("ONLY.COM", "");
    run_result result = run({"/A"});
    EXPECT_TRUE(has_line(lines, "Scanned 1 Directories, Analyzed 1 Files."))
        << join_lines(lines);
    EXPECT_EQ(result.status, 0);
}

// An extension on a directory does not count: README.TXT inside TOOLS.EXE is left out, while
// RUN.COM beside it is recorded. "EXE" and "COMMAND.TXT" show that the dot and the final position
// both matter. Small letters match too and are recorded as capitals.
TEST_F(Analysis, OnlyTheNameOfAFileIsTested)
{
    put("TOOLS.EXE/README.TXT", "text");
    put("TOOLS.EXE/RUN.COM", "code");
    put("COM.TXT", "text");
    put("EXE", "no dot");
    put("COMMAND.TXT", "the letters without the dot");
    put("lower.exe", "lower-case host name");
    put("Mixed.Ovl", "mixed");
    run_result result = run({"/A"});
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> paths = record_paths();
    // Sorted because the order of a directory listing is not fixed.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"LOWER.EXE", "MIXED.OVL",
                                               "TOOLS.EXE\\RUN.COM"}))
        << join_lines(lines);
}

TEST_F(Analysis, DotDirectoriesAreNotEntered)
{
    put(".hidden/SECRET.EXE", "");
    put(".git/HOOK.COM", "");
    put("SHOWN/SHOWN.EXE", "");
    run_result result = run({"/A"});
    EXPECT_EQ(record_paths(), std::vector<std::string>{"SHOWN\\SHOWN.EXE"});
    EXPECT_EQ(result.status, 0);
}

// A drive that does not exist is a failure, never an empty drive: the
// baseline file is opened and closed as it was, and nothing else is said.
TEST_F(Analysis, LetterThatNamesNoDriveFails)
{
    write_file(dir / "QUELOR.CFG", "TEST A.COM 1\r\n");
    for (const char *argument : {"/AQ", "/aq"}) {
        run_result result = run({argument});
        EXPECT_EQ(result.status, 2) << argument;
        EXPECT_EQ(read_file(dir / "QUELOR.CFG"), "TEST A.COM 1\r\n");
        EXPECT_TRUE(has_line(lines, "Error, drive Q: does not exist."))
            << join_lines(lines);
        EXPECT_EQ(find_line(lines, "Scanned"), -1) << join_lines(lines);
    }
    // The same failure without an earlier baseline: no record may appear in it either.
    std::remove((dir / "QUELOR.CFG").c_str());
    EXPECT_EQ(run({"/AQ"}).status, 2);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"), "");
}

// Existing records are neither replaced nor merged: a second run over the same file adds an
// identical line, and the comment at the top survives.
TEST_F(Analysis, RecordsAreAppended)
{
    put("A.COM", "");
    write_file(dir / "QUELOR.CFG", "; kept\r\n");
    ASSERT_EQ(run({"/A"}).status, 0);
    ASSERT_EQ(run({"/A"}).status, 0);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              "; kept\r\nTEST A.COM 4294967295\r\nTEST A.COM 4294967295\r\n");
}

TEST_F(Analysis, MoreThan5000Directories)
{
    for (int i = 0; i < 5100; ++i) {
        make_directory(dir / numbered("D", i));
    }
    put("D5099/LAST.EXE", "");
    put("D0/FIRST.EXE", "");
    run_result result = run({"/A"});
    EXPECT_EQ(result.status, 0);
    // 5100 directories and the root make 5101; the two files lie in the lowest and highest
    // numbered ones.
    EXPECT_TRUE(has_line(lines, "Scanned 5101 Directories, Analyzed 2 Files."))
        << join_lines(lines);
    std::vector<std::string> paths = record_paths();
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<std::string>{"D0\\FIRST.EXE", "D5099\\LAST.EXE"}));
}

// The limit applies to the whole DOS path with its drive, and a directory's closing backslash
// counts. One path sits exactly on the limit, one a single character above it.
TEST_F(Analysis, PathsLongerThan80CharactersArePassedOver)
{
    // C:\ and eight levels of eight letters reach 75 characters; a ninth
    // level would need 84.
    std::string relative;
    std::string dos = "C:\\";
    for (int level = 0; level < 9; ++level) {
        std::string part = numbered("LEVELNO", level);
        relative += part + "/";
        // dos stops at the eighth level: 3 characters for "C:\" and 8 times 9 make 75. relative
        // goes on to the ninth.
        if (level < 8) {
            dos += part + "\\";
        }
    }
    // Drops the nine characters of "LEVELNO8/", leaving eight levels and their closing slash.
    std::string eighth = relative.substr(0, relative.size() - 9);
    put(eighth + "OK.EXE", "");     // 81 characters: too long
    put(eighth + "A.EXE", "");      // 80 characters: recorded
    put(relative + "DEEP.EXE", ""); // below the ninth level
    run_result result = run({"/AC"});
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(dos.size(), 75u);
    EXPECT_EQ(record_paths(), std::vector<std::string>{dos + "A.EXE"})
        << join_lines(lines);
    // The message's 28 characters and a path of 81 or 84 do not fit an 80-column row, so the
    // wrapped rows are joined before the search.
    std::vector<std::string> rows = unwrapped_lines(lines);
    EXPECT_TRUE(
        has_line(rows, "Path too long, passed over: " + dos + "LEVELNO8\\"))
        << join_lines(lines);
    EXPECT_TRUE(has_line(rows, "Path too long, passed over: " + dos + "OK.EXE"))
        << join_lines(lines);
    // The root and eight levels make 9: the ninth level is reported but not counted, and DEEP.EXE
    // below it gets no message of its own.
    EXPECT_TRUE(has_line(lines, "Scanned 9 Directories, Analyzed 1 Files."))
        << join_lines(lines);
}

TEST_F(Analysis, HiddenAndSystemEntriesAreNotAnalysed)
{
    write_file(dir / "SHOWN.EXE", "");
    write_file(dir / "HIDDEN.EXE", "");
    write_file(dir / "SYSTEM.COM", "");
    make_directory(dir / "HIDDIR");
    write_file(dir / "HIDDIR/INSIDE.EXE", "");
    write_file(dir / ".dotfile.exe", "");
    // Stores DOS attributes as hexadecimal text in the extended attribute that Samba also uses.
    // The length leaves out the closing NUL.
    auto set_attribute = [&](const std::string &name, const char *value) {
        return setxattr((dir / name).c_str(), "user.DOSATTRIB", value,
                        std::char_traits<char>::length(value), 0) == 0;
    };
    // In DOS attribute bits, 0x02 is hidden, 0x04 system, 0x10 directory and 0x20 archive: 0x22 is
    // a hidden file, 0x24 a system file and 0x12 a hidden directory.
    if (!set_attribute("HIDDEN.EXE", "0x22") ||
        !set_attribute("SYSTEM.COM", "0x24") ||
        !set_attribute("HIDDIR", "0x12")) {
        GTEST_SKIP() << "no user extended attributes on this file system";
    }
    run_result result = run({"/A"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"), "TEST SHOWN.EXE 4294967295\r\n");
    // A count of 1 shows that HIDDIR was not entered, rather than entered and its file skipped.
    EXPECT_TRUE(has_line(lines, "Scanned 1 Directories, Analyzed 1 Files."))
        << join_lines(lines);
}

// The table of directories cannot grow: the job stops with its message
// before any record is written; the baseline file stays as it was.
TEST_F(Analysis, OutOfMemoryWhileTheTableGrows)
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces the sanitizer with a macro, Clang through __has_feature. That call has its own
    // nested #if because a preprocessor without it could not parse the expression.
    GTEST_SKIP() << "the sanitizers' allocator cannot be replaced";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' allocator cannot be replaced";
#endif
#endif
    // Enough directories to make the table grow until the preloaded library refuses a
    // reallocation.
    for (int i = 0; i < 600; ++i) {
        make_directory(dir / numbered("D", i));
    }
    // A program that a completed walk would record, so an unchanged baseline proves that the job
    // stopped earlier.
    put("D1/A.EXE", "");
    write_file(dir / "QUELOR.CFG", "; kept\r\n");
    // run() offers no way to set the environment, so the request is built here and lines is filled
    // by hand.
    run_request request;
    request.directory = dir.path();
    request.arguments = {"/A"};
    request.environment = {"LD_PRELOAD=" FAIL_REALLOC_LIBRARY,
                           "QUELOR_TEST_REALLOC_LIMIT=2048"};
    run_result result = run_quelor(request);
    lines = window_lines(result.out);
    // The progress line stays: without a letter it ends at the NUL.
    EXPECT_TRUE(has_line(lines, "Analyzing Drive")) << result.out;
    EXPECT_TRUE(has_line(lines, "Error, not enough memory to process drive."))
        << result.out << result.err;
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"), "; kept\r\n");
}

} // namespace
