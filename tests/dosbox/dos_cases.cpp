/*
 * Supplies the trees, arguments, keys and expected statuses for running one program as two builds,
 * and compares what the two runs leave. The table's prepare functions fill a directory through the
 * helpers here; each runs once per side, so it must write the same bytes both times. A caller
 * takes a case from the table, runs it on a DOS, and hands the status, the screen and the used
 * tree to the comparison at the end. That prepares a second tree, runs the Linux build on it and
 * checks both sides against each other and against the table.
 */
#include "dos_cases.h"

#include "dosbox_run.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// The checksum is taken from the bytes given, not from a file on disk, so a caller can record
// contents that the file does not have: passing hello + "x" makes HELLO.COM look altered.
std::string record(const std::string &path, const std::string &bytes)
{
    return "TEST " + path + " " + std::to_string(file_checksum(bytes)) + "\r\n";
}

// Has the signature of a case's prepare function, so the table names it directly. fs::copy fails
// on a file that already exists, so this must come before anything that replaces or adds files in
// the tree.
void copy_sample(const std::string &to)
{
    fs::copy(QUELOR_SAMPLE_DIR, to, fs::copy_options::recursive);
}

// The sample tree with a baseline of its files as they are, and HELLO.COM
// changed after it was recorded when altered is set.
void sample_with_baseline(const std::string &to, bool altered)
{
    copy_sample(to);
    std::string baseline;
    for (const char *name :
         {"HELLO.COM", "GAMES\\MAZE.EXE", "UTILS\\BEEP.COM"}) {
        // Records carry DOS paths while the host needs slashes: GAMES\MAZE.EXE is read from
        // GAMES/MAZE.EXE and recorded as C:\GAMES\MAZE.EXE.
        std::string host = name;
        for (char &c : host) {
            c = c == '\\' ? '/' : c;
        }
        baseline +=
            record(std::string("C:\\") + name, read_file(to + "/" + host));
    }
    write_file(to + "/QUELOR.CFG", baseline);
    // Must follow the writing of the baseline: the record then holds the checksum of the old bytes
    // and the file has five more.
    if (altered) {
        write_file(to + "/HELLO.COM", read_file(to + "/HELLO.COM") + "virus");
    }
}

// Bytes that are the same on every run and differ from chunk to chunk.
std::string pattern_bytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char &byte : bytes) {
        // The arithmetic wraps at 32 bits, which keeps the sequence the same on every host. The
        // byte comes from bits 16 to 23 because the low bits of such a generator repeat after a
        // short period. Seed 1 gives the state 1103527590 and the first byte C6h.
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Programs larger than one read of 64,000 bytes, and one of exactly that.
static void large_programs(const std::string &to)
{
    copy_sample(to);
    // 200,000 bytes are three full reads of 64,000 and a rest of 8,000; the next file fills one
    // read with no rest, and the last has no bytes at all.
    write_file(to + "/BIG.EXE", pattern_bytes(200000, 1));
    write_file(to + "/EXACT.COM", pattern_bytes(64000, 2));
    write_file(to + "/EMPTY.COM", "");
}

// Directories enough for the directory table to grow many times, some deep
// enough that their paths no longer fit 80 characters.
static void many_directories(const std::string &to)
{
    // Makes 80 directories, D0 to D39 with a SUB in each, and one program of 100 to 139 bytes per
    // SUB. The seed is the same for all, so the programs differ by their length.
    for (int i = 0; i < 40; ++i) {
        std::string dir = to + numbered("/D%d", i);
        make_directory(dir + "/SUB");
        write_file(dir + numbered("/SUB/P%d.COM", i),
                   pattern_bytes(100 + static_cast<size_t>(i), 3));
    }
    // Each level adds 11 characters to the path. Six levels give C:\...\X.EXE 74 characters, seven
    // give 85, so the programs from LEVEL6.DIR down are past 80 while those above still fit.
    std::string deep = to;
    for (int level = 0; level < 9; ++level) {
        deep += numbered("/LEVEL%d.DIR", level);
        make_directory(deep);
        write_file(deep + "/X.EXE", pattern_bytes(10, 4));
    }
}

// The iterator yields directories as well as files, so an empty directory left on one side only
// shows too. Its order is unspecified; without the sort two equal trees could compare as
// different.
std::vector<std::string> host_files(const std::string &root)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        names.push_back(fs::relative(entry.path(), root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<dos_case> &dos_cases()
{
    // Built on the first call and kept, so the reference returned stays valid. The fields stand in
    // the order of dos_case; a case that leaves out the last has no fixed baseline. The name
    // becomes part of a test name in cases_test.cpp, so it must be unique and hold only letters,
    // digits and underscores.
    static const std::vector<dos_case> cases = {
        {"usage", copy_sample, {}, "", 0},
        {"unknown_switches_give_usage", copy_sample, {"/X", "FILE"}, "", 2},
        {"analyse_drive", copy_sample, {"/AC"}, "", 0},
        {"analyse_drive_lower_case", copy_sample, {"-ac"}, "", 0},
        {"analyse_current_directory", copy_sample, {"/A"}, "", 0},
        {"analyse_drive_twice_appends",
         [](const std::string &to) {
             copy_sample(to);
             write_file(to + "/QUELOR.CFG",
                        "; kept\r\nTEST C:\\OLD.COM 1\r\n\x1A");
         },
         {"/AC"},
         "",
         0},
        {"analyse_unfinished_last_line",
         [](const std::string &to) {
             copy_sample(to);
             // The line has no CR LF, so a record put straight behind it would run into it.
             write_file(to + "/QUELOR.CFG", "TEST C:\\OLD.COM 1");
         },
         {"/AC"},
         "",
         0},
        // The mends of the file's end are made only when a record follows.
        {"analysis_that_appends_nothing_leaves_the_baseline",
         [](const std::string &to) {
             // The sample is not copied, so the tree holds no program to record. The unfinished
             // line and its 1Ah must both survive.
             write_file(to + "/README.TXT", "no programs");
             write_file(to + "/QUELOR.CFG", "TEST C:\\OLD.COM 1\x1A");
         },
         {"/AC"},
         "",
         0,
         "TEST C:\\OLD.COM 1\x1A"},
        {"analyse_large_programs", large_programs, {"/AC"}, "", 0},
        // A drive that DOS does not have, or a character that is no letter:
        // refused, the baseline byte for byte.
        {"analyse_missing_drive",
         [](const std::string &to) {
             copy_sample(to);
             // An unfinished line and a mark again, but now the run is refused with status 2 and
             // must not have touched either.
             write_file(to + "/QUELOR.CFG", "OLD LINE\x1A");
         },
         {"/AQ"},
         "",
         2,
         "OLD LINE\x1A"},
        {"analyse_drive_that_is_no_letter", copy_sample, {"/A1"}, "", 2},
        {"check_records_on_missing_drives",
         [](const std::string &to) {
             copy_sample(to);
             // The record of HELLO.COM matches its file, so the status 2 comes from the two
             // records on the missing drives.
             write_file(
                 to + "/QUELOR.CFG",
                 "TEST Q:\\GAME.EXE 1\r\nTEST R:\\X.COM 1\r\n" +
                     record("C:\\HELLO.COM", read_file(to + "/HELLO.COM")));
         },
         {"/C"},
         "",
         2},
        {"check_drive_with_none_of_its_files",
         [](const std::string &to) {
             // No record finds its file, which gives 2. Where one file is missing and another
             // matches, as in record_of_a_missing_file_passed_over, the status is 0.
             copy_sample(to);
             write_file(to + "/QUELOR.CFG",
                        "TEST C:\\GONE\\A.COM 1\r\nTEST C:\\GONE.EXE 2\r\n");
         },
         {"/C"},
         "",
         2},
        // Device names are never read as files.
        {"single_file_nul", copy_sample, {"/INUL"}, "", 2},
        {"single_file_con", copy_sample, {"/ICON"}, "", 2},
        {"single_file_aux", copy_sample, {"/IAUX"}, "", 2},
        {"single_file_device_with_extension",
         copy_sample,
         {"/INUL.EXE"},
         "",
         2},
        {"single_file_device_in_a_directory",
         copy_sample,
         {"/IC:\\UTILS\\NUL"},
         "",
         2},
        {"single_file_device_in_no_directory",
         copy_sample,
         {"/IC:\\NOSUCH\\CON"},
         "",
         2},
        {"check_device_records",
         [](const std::string &to) {
             copy_sample(to);
             write_file(to + "/QUELOR.CFG",
                        "TEST NUL 1\r\nTEST CON 1\r\nTEST C:\\UTILS\\PRN.COM "
                        "1\r\n");
         },
         {"/C"},
         "III",
         1},
        {"analyse_many_directories", many_directories, {"/AC"}, "", 0},
        {"check_large_programs_altered",
         [](const std::string &to) {
             large_programs(to);
             std::string big = pattern_bytes(200000, 1);
             write_file(to + "/QUELOR.CFG",
                        record("C:\\BIG.EXE", big) +
                            record("C:\\EXACT.COM", pattern_bytes(64000, 2)) +
                            record("C:\\EMPTY.COM", ""));
             // Offset 150,000 lies between 128,000 and 191,999. Flipping one bit keeps the length,
             // so the file differs from its record in the checksum only if every chunk is summed.
             big[150000] = static_cast<char>(big[150000] ^ 1); // third chunk
             write_file(to + "/BIG.EXE", big);
         },
         {"/C"},
         "I",
         1},
        {"single_file", copy_sample, {"/IC:\\UTILS\\BEEP.COM"}, "", 0},
        {"single_file_missing", copy_sample, {"/IC:\\NONE.COM"}, "", 2},
        {"single_file_large", large_programs, {"/IBIG.EXE"}, "", 0},
        {"single_file_name_too_long",
         copy_sample,
         {"/I" + std::string(81, 'A')},
         "",
         2},
        {"single_file_name_that_cannot_be_recorded",
         copy_sample,
         {"/IHELLO.COM;X"},
         "",
         2},
        {"check_clean",
         [](const std::string &to) { sample_with_baseline(to, false); },
         {"/C"},
         "",
         0},
        {"check_without_baseline", copy_sample, {"/C"}, "", 2},
        {"altered_ignored",
         [](const std::string &to) { sample_with_baseline(to, true); },
         {"/C"},
         "I",
         1},
        {"altered_deleted",
         [](const std::string &to) { sample_with_baseline(to, true); },
         {"/C"},
         "d",
         1},
        {"altered_exit",
         [](const std::string &to) { sample_with_baseline(to, true); },
         {"/C"},
         "E",
         1},
        {"altered_other_keys_first",
         [](const std::string &to) { sample_with_baseline(to, true); },
         {"/C"},
         "xq7I",
         1},
        {"baseline_line_ends_and_end_mark",
         [](const std::string &to) {
             copy_sample(to);
             std::string hello = read_file(to + "/HELLO.COM");
             std::string beep = read_file(to + "/UTILS/BEEP.COM");
             std::string maze = read_file(to + "/GAMES/MAZE.EXE");
             // CR LF, a bare LF, a lone CR inside a line, a last line without
             // an end before the 1Ah; behind the mark a record never read.
             write_file(to + "/QUELOR.CFG",
                        record("C:\\HELLO.COM", hello + "x") +
                            "TEST C:\\UTILS\\BEEP.COM " +
                            std::to_string(file_checksum(beep)) + "\n" +
                            "; a\rcomment\r\n" + "TEST C:\\GAMES\\MAZE.EXE " +
                            std::to_string(file_checksum(maze)) + "\x1A" +
                            record("C:\\UTILS\\CLOCK.EXE", "not read"));
         },
         {"/C"},
         "I",
         1},
        {"record_of_a_missing_file_passed_over",
         [](const std::string &to) {
             copy_sample(to);
             write_file(
                 to + "/QUELOR.CFG",
                 record("C:\\GONE.COM", "x") +
                     record("C:\\HELLO.COM", read_file(to + "/HELLO.COM")) +
                     "; comment\r\n\r\nrubbish\r\n");
         },
         {"/C"},
         "",
         0},
        {"record_naming_a_directory_passed_over",
         [](const std::string &to) {
             copy_sample(to);
             write_file(
                 to + "/QUELOR.CFG",
                 "TEST C:\\UTILS 1\r\n" +
                     record("C:\\HELLO.COM", read_file(to + "/HELLO.COM")));
         },
         {"/C"},
         "I",
         0},
    };
    return cases;
}

void expect_same_as_linux_build(const dos_case &c, const std::string &dos_tree,
                                int dos_status,
                                const std::vector<std::string> &dos_screen)
{
    // A run may delete programs and append to the baseline, so the tree the DOS run has used
    // cannot serve again.
    temp_dir linux_tree;
    c.prepare(linux_tree.path());
    run_request host;
    host.directory = linux_tree.path();
    host.arguments = c.arguments;
    host.input = c.keys;
    run_result on_linux = run_quelor(host);

    // Both statuses are held against the table and not against each other, so a mistake common to
    // both builds still shows.
    EXPECT_EQ(dos_status, c.status);
    EXPECT_EQ(on_linux.status, c.status);
    std::vector<std::string> dos_rows = trimmed_rows(dos_screen);
    std::vector<std::string> linux_rows = transcript_rows(on_linux.out);
    // Three banner rows and at least one more. With fewer the function returns here, and neither
    // screens nor files are compared.
    ASSERT_GE(dos_rows.size(), 4u);
    // Any value, even an empty one, prints the DOS rows. The bar in front makes leading blanks
    // visible.
    if (std::getenv("QUELOR_SHOW_SCREENS") != nullptr) {
        for (const std::string &row : dos_rows) {
            std::printf("|%s\n", row.c_str());
        }
    }
    expect_same_screen(dos_rows, linux_rows);
    // Compares names only; of the contents, the baseline's alone are compared, below.
    EXPECT_EQ(host_files(dos_tree), host_files(linux_tree.path()));
    std::string dos_baseline = dos_tree + "/QUELOR.CFG";
    bool has_baseline = file_present(dos_baseline);
    EXPECT_EQ(has_baseline, file_present(linux_tree / "QUELOR.CFG"));
    if (has_baseline) {
        EXPECT_EQ(read_file(dos_baseline),
                  read_file(linux_tree / "QUELOR.CFG"));
    }
    // Looking at the Linux file is enough, as the DOS one was compared with it above. The expected
    // text is a C string and ends at its first zero byte.
    if (c.baseline_after != nullptr) {
        EXPECT_EQ(read_file(linux_tree / "QUELOR.CFG"), c.baseline_after);
    }
}
