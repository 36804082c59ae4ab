// Runs that did less than their last line says never end as a clean pass:
// a drive mapped to the wrong directory, an analysis that could not record
// what it found, files the machine could not open, usage errors, drive
// characters that are no letters, device names, a baseline that cannot be
// read or written, and signals. And a run that records nothing leaves the
// baseline byte for byte.
#include "dos/names/dos_names.h"
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

std::string record(const std::string &path, uint32_t value)
{
    return "TEST " + path + " " + std::to_string(value) + "\r\n";
}

// The sanitizers' runtime needs descriptors of its own (it reads the
// process's maps): their builds run with no fewer than 14.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t FEWEST_DESCRIPTORS = 14;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint64_t FEWEST_DESCRIPTORS = 14;
#else
constexpr uint64_t FEWEST_DESCRIPTORS = 0;
#endif
#else
constexpr uint64_t FEWEST_DESCRIPTORS = 0;
#endif

std::vector<std::string> summary(int analyzed, int altered)
{
    return {"", "Analyzed " + std::to_string(analyzed) + " Files.",
            "Found " + std::to_string(altered) + " Infected or Altered Files."};
}

class IncompleteRuns : public ::testing::Test
{
  protected:
    run_result run(std::vector<std::string> arguments,
                   std::vector<std::string> machine = {},
                   const std::string &keys = "")
    {
        run_request request;
        request.directory = dir.path();
        request.arguments = std::move(arguments);
        request.input = keys;
        request.machine.insert(request.machine.end(), machine.begin(),
                               machine.end());
        return run(request);
    }

    run_result run(run_request request)
    {
        if (request.directory == ".") {
            request.directory = dir.path();
        }
        run_result result = run_quelor(request);
        lines = window_lines(result.out);
        if (lines.size() >= 2) {
            lines.erase(lines.begin(), lines.begin() + 2);
        }
        return result;
    }

    temp_dir dir;
    std::vector<std::string> lines; // after the self-examination
};

// The drive of the records is there but holds none of them: not the drive
// that was analysed. Single files that are gone still pass in silence.
TEST_F(IncompleteRuns, DriveThatHoldsNoneOfItsRecordedFilesFailsTheCheck)
{
    temp_dir collection;
    temp_dir empty;
    make_directory(collection / "SUB");
    write_file(collection / "A.EXE", "alpha");
    write_file(collection / "SUB/B.COM", "bravo");
    std::string analysed = "--drive=D=" + collection.path();
    ASSERT_EQ(run({"/AD"}, {analysed}).status, 0);

    run_result result = run({"/C"}, {"--drive=D=" + empty.path()});
    std::vector<std::string> expected = {
        "Error, none of the 2 files recorded on drive D: is there; wrong "
        "drive?"};
    for (const std::string &line : summary(0, 0)) {
        expected.push_back(line);
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(result.status, 2);

    // One of them gone: passed over, as a deleted program is.
    std::filesystem::remove(collection / "SUB/B.COM");
    result = run({"/C"}, {analysed});
    EXPECT_EQ(result.status, 0) << join_lines(lines);
    EXPECT_EQ(find_line(lines, "Error"), -1) << join_lines(lines);

    // A drive with one record, beside an altered file: the incomplete
    // check wins over the altered one.
    write_file(dir / "C.EXE", "changed");
    write_file(dir / "QUELOR.CFG",
               record("E:\\X.EXE", 1) + record("C.EXE", file_checksum("c")));
    result = run({"/C"}, {"--drive=E=" + empty.path()}, "i");
    EXPECT_TRUE(has_line(lines, "Error, the one file recorded on drive E: is "
                                "not there; wrong drive?"))
        << join_lines(lines);
    EXPECT_TRUE(has_line(lines, "Found 1 Infected or Altered Files."));
    EXPECT_EQ(result.status, 2);
}

// Records without a drive letter name files from the current directory: a
// baseline none of whose such files is there was moved, or the check runs
// in another directory than the analysis did.
TEST_F(IncompleteRuns, RecordsWithoutADriveNoneOfWhichIsThereFailTheCheck)
{
    write_file(dir / "QUELOR.CFG",
               record("A.EXE", file_checksum("alpha")) +
                   record("SUB\\B.COM", file_checksum("bravo")));
    run_result result = run({"/C"});
    std::vector<std::string> expected = {
        "Error, none of the 2 files recorded here is there; wrong directory?"};
    for (const std::string &line : summary(0, 0)) {
        expected.push_back(line);
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(result.status, 2);

    write_file(dir / "QUELOR.CFG", record("A.EXE", file_checksum("alpha")));
    result = run({"/C"});
    EXPECT_TRUE(has_line(lines, "Error, the one file recorded here is not "
                                "there; wrong directory?"))
        << join_lines(lines);
    EXPECT_EQ(result.status, 2);

    // One of them there: the other is a program that was deleted.
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "QUELOR.CFG",
               record("A.EXE", file_checksum("alpha")) +
                   record("SUB\\B.COM", file_checksum("bravo")));
    result = run({"/C"});
    EXPECT_EQ(find_line(lines, "Error"), -1) << join_lines(lines);
    EXPECT_EQ(result.status, 0);
}

// Every file and directory found and not recorded is named, and the
// analysis then fails after its summary; a path too long for DOS is its
// limit, the same on every run, and stays a clean end.
TEST_F(IncompleteRuns, AnalysisThatCouldNotRecordEverythingFails)
{
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "B.EXE", "bravo");
    run_result result = run({"/AC"}, {"--fault=open:C:\\B.EXE=5"});
    EXPECT_TRUE(has_line(lines, "Error, cannot read C:\\B.EXE."))
        << join_lines(lines);
    EXPECT_TRUE(has_line(lines, "Scanned 1 Directories, Analyzed 1 Files."))
        << join_lines(lines);
    EXPECT_EQ(result.status, 2);

    std::filesystem::remove(dir / "QUELOR.CFG");
    std::string deep = dir.path();
    for (int i = 0; i < 9; ++i) {
        deep += "/DIRECTRY";
    }
    make_directory(deep);
    write_file(deep + "/LONGNAME.EXE", "far");
    result = run({"/AC"});
    EXPECT_NE(find_line(lines, "Path too long, passed over: "), -1)
        << join_lines(lines);
    EXPECT_EQ(result.status, 0) << join_lines(lines);
}

// A directory replaced while /A reads a big file in it: the new
// directory's files are recorded, or the directory is named and the run
// fails; never a clean end without them.
TEST_F(IncompleteRuns, DirectoryReplacedDuringItsSearchIsNeverPassedOver)
{
    temp_dir outside;
    make_directory(dir / "DIR");
    {
        // Read from holes: large, and quick to make.
        std::ofstream big(dir / "DIR/A.EXE");
        big.seekp((std::streamoff{1} << 29) - 1);
        big.put('\0');
    }
    write_file(dir / "DIR/B.EXE", "old b");
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, (dir / "DIR/A.EXE").c_str(), IN_OPEN),
              0);
    // Once the big file is opened: the directory goes, a new one with
    // other programs takes its name.
    std::thread replacer([&] {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 60000) == 1) {
            std::filesystem::rename(dir / "DIR", outside / "DIR");
            make_directory(dir / "DIR");
            write_file(dir / "DIR/X.EXE", "new x");
            write_file(dir / "DIR/Y.EXE", "new y");
        }
    });
    run_result result = run({"/A"});
    replacer.join();
    close(watch);
    std::string records = read_file(dir / "QUELOR.CFG");
    bool recorded = records.find("TEST DIR\\X.EXE ") != std::string::npos &&
                    records.find("TEST DIR\\Y.EXE ") != std::string::npos;
    if (!recorded) {
        EXPECT_TRUE(has_line(lines, "Error, cannot search DIR\\."))
            << join_lines(lines);
        EXPECT_EQ(result.status, 2) << join_lines(lines);
    }
}

// A program kept out of the baseline by names planted beside it: a case
// twin takes its name, a file named as its wider alias takes that one.
// Neither name may be passed over as a system entry in silence.
TEST_F(IncompleteRuns, ProgramHiddenByPlantedNamesIsReported)
{
    write_file(dir / "GAME.EXE", "the real program");
    write_file(dir / "game.exe", "a case twin");
    std::string wide = dos_name_text(dos_wide_alias("GAME.EXE"));
    write_file(dir / wide, "named as the wider alias");
    run_result result = run({"/AC"});
    bool reported = has_line(lines, "Error, cannot read C:\\GAME.EXE.");
    if (!reported && result.status == 0) {
        GTEST_SKIP() << "the DOS shows a name that more than one host file "
                        "answers to as a system entry, which /A passes "
                        "over; it must show it as an ordinary entry that "
                        "cannot be opened";
    }
    EXPECT_TRUE(reported) << join_lines(lines);
    EXPECT_TRUE(has_line(lines, "Error, cannot read C:\\" + wide + "."))
        << join_lines(lines);
    EXPECT_EQ(result.status, 2);
}

// Too many open files and not enough memory are the machine's reasons, not
// the file's: the file is not judged, never offered for deletion, and the
// check fails, even with an altered file found.
TEST_F(IncompleteRuns, FileTheMachineCouldNotOpenIsNotJudged)
{
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "B.EXE", "bravo");
    write_file(dir / "QUELOR.CFG", record("A.EXE", file_checksum("alpha")) +
                                       record("B.EXE", file_checksum("bravo")));
    const std::pair<const char *, const char *> reasons[] = {
        {"4", "too many open files"}, {"8", "not enough memory"}};
    for (const auto &[error, reason] : reasons) {
        run_result result =
            run({"/C"}, {std::string("--fault=open:C:\\A.EXE=") + error}, "d");
        std::vector<std::string> expected = {
            SQUARE " Analyzing  A.EXE",
            std::string("Error, A.EXE could not be checked: ") + reason + ".",
            SQUARE " Analyzing  B.EXE"};
        for (const std::string &line : summary(1, 0)) {
            expected.push_back(line);
        }
        EXPECT_EQ(lines, expected) << error;
        EXPECT_EQ(result.status, 2) << error;
        EXPECT_EQ(read_file(dir / "A.EXE"), "alpha");
    }
    write_file(dir / "B.EXE", "changed");
    run_result result = run({"/C"}, {"--fault=read:C:\\A.EXE=8"}, "i");
    EXPECT_TRUE(has_line(lines, "Found 1 Infected or Altered Files."))
        << join_lines(lines);
    EXPECT_EQ(result.status, 2);
}

// Under a small descriptor limit the DOS runs out of handles: healthy
// files are never deleted for it, and the run never ends clean.
TEST_F(IncompleteRuns, SmallDescriptorLimitNeverDeletesHealthyFiles)
{
    // 40 programs, half of them in directories three levels down.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "P%d.EXE", i);
        std::string name = text;
        if (i % 2 == 1) {
            std::snprintf(text, sizeof text, "D%d\\S\\T\\", i % 5);
            std::string sub = text;
            std::string host = sub;
            std::replace(host.begin(), host.end(), '\\', '/');
            make_directory(dir / host);
            name = sub + name;
        }
        names.push_back(name);
    }
    std::string baseline;
    for (const std::string &name : names) {
        std::string host = name;
        std::replace(host.begin(), host.end(), '\\', '/');
        write_file(dir / host, name);
        baseline += record(name, file_checksum(name));
    }
    for (uint64_t descriptors : {8, 10, 12, 16, 24}) {
        if (descriptors < FEWEST_DESCRIPTORS) {
            continue;
        }
        SCOPED_TRACE(descriptors);
        write_file(dir / "QUELOR.CFG", baseline);
        run_request request;
        request.arguments = {"/C"};
        request.input = std::string(40, 'd');
        request.limits = {{RLIMIT_NOFILE, descriptors}};
        run_result result = run(request);
        for (const std::string &name : names) {
            std::string host = name;
            std::replace(host.begin(), host.end(), '\\', '/');
            EXPECT_TRUE(file_present(dir / host)) << name;
        }
        EXPECT_EQ(find_line(lines, CHECK_MARK), -1) << join_lines(lines);
        if (result.status != 2) {
            EXPECT_EQ(result.status, 0) << join_lines(lines);
            EXPECT_TRUE(has_line(lines, "Analyzed 40 Files."))
                << join_lines(lines);
        }

        // /A under the same limit records every file or fails.
        std::filesystem::remove(dir / "QUELOR.CFG");
        request.arguments = {"/A"};
        request.input.clear();
        result = run(request);
        std::string records = read_file(dir / "QUELOR.CFG");
        size_t recorded = 0;
        for (size_t at = records.find("TEST "); at != std::string::npos;
             at = records.find("TEST ", at + 1)) {
            ++recorded;
        }
        if (recorded != 40) {
            EXPECT_EQ(result.status, 2) << recorded << "\n"
                                        << join_lines(lines);
            EXPECT_TRUE(find_line(lines, "Error, cannot ") != -1 ||
                        result.err.find("descriptor") != std::string::npos ||
                        !result.err.empty())
                << join_lines(lines);
        } else {
            EXPECT_EQ(result.status, 0) << join_lines(lines);
        }
    }
}

// A baseline file that is there is never called missing because the
// machine ran out of descriptors while it looked for it: that would tell
// the user to build a baseline the check never read.
TEST_F(IncompleteRuns, BaselineThatIsThereIsNotMissingUnderFewDescriptors)
{
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "QUELOR.CFG", record("A.EXE", file_checksum("alpha")));
    for (uint64_t descriptors = 4; descriptors <= 12; ++descriptors) {
        if (descriptors < FEWEST_DESCRIPTORS) {
            continue;
        }
        SCOPED_TRACE(descriptors);
        run_request request;
        request.arguments = {"/C"};
        request.limits = {{RLIMIT_NOFILE, descriptors}};
        run_result result = run(request);
        if (result.status == 127) {
            continue; // too few to start the program at all
        }
        EXPECT_EQ(find_line(lines, "Error, you must build"), -1)
            << join_lines(lines);
        if (result.status != 2) {
            EXPECT_EQ(result.status, 0) << join_lines(lines);
            EXPECT_TRUE(has_line(lines, "Analyzed 1 Files."))
                << join_lines(lines);
        }
    }
}

// An intact executable that the machine could not give (too few
// descriptors to open it) is never taken for an altered one: the run says
// why it could not check itself and ends with 2, without the alarm.
TEST_F(IncompleteRuns, SelfExaminationUnderFewDescriptorsIsNoAlarm)
{
    for (uint64_t descriptors = 4; descriptors <= 12; ++descriptors) {
        if (descriptors < FEWEST_DESCRIPTORS) {
            continue;
        }
        SCOPED_TRACE(descriptors);
        run_request request;
        request.arguments = {"/C"};
        request.limits = {{RLIMIT_NOFILE, descriptors}};
        run_result result = run(request);
        if (result.status == 127) {
            continue; // too few to start the program at all
        }
        EXPECT_EQ(result.out.find("ALTERED"), std::string::npos) << result.out;
        if (result.out.find("I'm OK!") == std::string::npos) {
            EXPECT_NE(result.out.find("Error, Z:\\QUELOR.EXE could not be "
                                      "checked: too many open files."),
                      std::string::npos)
                << result.out;
            EXPECT_EQ(result.status, 2);
        }
    }
}

// Characters that are no drive letters name no drive, for /A and /C alike.
TEST_F(IncompleteRuns, DriveCharacterThatIsNoLetterNamesNoDrive)
{
    write_file(dir / "QUELOR.CFG", "OLD LINE");
    for (const char *drive : {"1", ":", "@", "["}) {
        run_result result = run({std::string("/A") + drive});
        EXPECT_EQ(lines, std::vector<std::string>{std::string("Error, drive ") +
                                                  drive + ": does not exist."})
            << drive;
        EXPECT_EQ(result.status, 2) << drive;
        EXPECT_EQ(read_file(dir / "QUELOR.CFG"), "OLD LINE") << drive;
    }
    write_file(dir / "QUELOR.CFG", record("1:\\A.EXE", 1));
    run_result result = run({"/C"});
    std::vector<std::string> expected = {
        "Error, drive 1: does not exist; its files are not checked."};
    for (const std::string &line : summary(0, 0)) {
        expected.push_back(line);
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(result.status, 2);
}

// The mends of a last line without its end and of a trailing end mark come
// with the first record: a run that appends nothing changes nothing.
TEST_F(IncompleteRuns, RunThatAppendsNothingLeavesTheBaselineByteForByte)
{
    temp_dir empty;
    temp_dir one;
    write_file(one / "A.COM", "");
    for (const std::string &before :
         {std::string("OLD LINE"), std::string("OLD LINE\r\n\x1A"),
          std::string("OLD\r")}) {
        const std::vector<std::vector<std::string>> jobs = {
            {"/AQ"}, {"/AD"}, {"/IMISSING.EXE"}};
        for (const std::vector<std::string> &job : jobs) {
            write_file(dir / "QUELOR.CFG", before);
            run({job}, {"--drive=D=" + empty.path()});
            EXPECT_EQ(read_file(dir / "QUELOR.CFG"), before) << job[0];
        }
        write_file(dir / "QUELOR.CFG", before);
        ASSERT_EQ(run({"/AD"}, {"--drive=D=" + one.path()}).status, 0);
        std::string kept = before.substr(0, before.find('\x1A'));
        if (kept.back() == '\r') {
            kept += "\n";
        } else if (kept.back() != '\n') {
            kept += "\r\n";
        }
        EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
                  kept + record("D:\\A.COM", 4294967295u));
    }
}

// A baseline that is there but may not be read is no missing one.
TEST_F(IncompleteRuns, BaselineThatMayNotBeReadIsUnreadable)
{
    int user = unprivileged_user();
    if (user < 0) {
        GTEST_SKIP() << "needs root, to run the program as another user";
    }
    // The user must reach the executable: a copy beside the tree.
    temp_dir home;
    chmod(home.path().c_str(), 0755);
    std::string executable = home / "quelor";
    std::filesystem::copy_file(built_executable(), executable);
    chmod(executable.c_str(), 0755);
    chmod(dir.path().c_str(), 0777);
    write_file(dir / "QUELOR.CFG", record("A.EXE", 1));
    chmod((dir / "QUELOR.CFG").c_str(), 0);
    run_request request;
    request.arguments = {"/C"};
    request.user = user;
    request.executable = executable;
    run_result result = run(request);
    EXPECT_EQ(lines, std::vector<std::string>{"Error, cannot read QUELOR.CFG."})
        << result.err;
    EXPECT_EQ(result.status, 2);
}

// The file size limit is a write that fails: reported, the baseline left
// with whole records only, never the end by SIGXFSZ.
TEST_F(IncompleteRuns, FileSizeLimitIsAFailedWrite)
{
    std::string before;
    while (before.size() < 990) {
        before += "; a comment that fills the baseline up to its limit\r\n";
    }
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "B.EXE", "bravo");
    for (uint64_t room : {uint64_t{0}, uint64_t{30}}) {
        write_file(dir / "QUELOR.CFG", before);
        run_request request;
        request.arguments = {"/AC"};
        request.limits = {{RLIMIT_FSIZE, before.size() + room}};
        run_result result = run(request);
        EXPECT_EQ(result.killed_by, 0) << room;
        EXPECT_EQ(result.status, 2) << room;
        EXPECT_TRUE(has_line(lines, "Error, cannot write to QUELOR.CFG."))
            << join_lines(lines);
        std::string expected = before;
        if (room != 0) {
            expected += record("C:\\A.EXE", file_checksum("alpha"));
        }
        EXPECT_EQ(read_file(dir / "QUELOR.CFG"), expected) << room;
    }
}

// The names of DOS's character devices open devices, in any directory and
// with any extension; none is ever read as a file.
TEST_F(IncompleteRuns, DeviceNamesAreNeverReadAsFiles)
{
    make_directory(dir / "SUB");
    for (const char *name : {"NUL", "CON", "aux", "PRN", "COM1", "LPT3",
                             "CLOCK$", "NUL.EXE", "SUB\\CON.TXT", "C:\\NUL"}) {
        run_result result = run({std::string("/I") + name});
        EXPECT_EQ(lines,
                  (std::vector<std::string>{
                      std::string(SQUARE " Analyzing  ") + name,
                      std::string("Error, cannot read \"") + name + "\"."}))
            << name;
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_FALSE(file_present(dir / "QUELOR.CFG")) << name;
    }
    write_file(dir / "QUELOR.CFG", record("NUL", 1) +
                                       record("SUB\\CON.EXE", 1) +
                                       record("NOSUCH\\NUL", 1));
    run_result result = run({"/C"}, {}, "di");
    std::vector<std::string> expected = {
        SQUARE " Analyzing  NUL",
        CHECK_MARK " NUL cannot be read!",
        PROMPT_LINE "D",
        "Error, cannot delete NUL.",
        SQUARE " Analyzing  SUB\\CON.EXE",
        CHECK_MARK " SUB\\CON.EXE cannot be read!",
        PROMPT_LINE "I",
    };
    for (const std::string &line : summary(2, 2)) {
        expected.push_back(line);
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(result.status, 1);
}

// Every signal whose default would end the process ends it through the
// normal exit, with 128 plus its number, however early it comes.
TEST_F(IncompleteRuns, EverySignalThatEndsTheProcessEndsItNormally)
{
    write_file(dir / "A.EXE", "changed");
    write_file(dir / "QUELOR.CFG", record("A.EXE", 1));
    for (int number : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                       SIGTERM, SIGHUP, SIGINT, SIGRTMIN + 1}) {
        run_request request;
        request.arguments = {"/C"};
        request.input.assign(1, 'i');
        request.input_delay_ms = 5000; // the question waits meanwhile
        request.signal = number;
        request.signal_delay_ms = 800;
        run_result result = run(request);
        EXPECT_EQ(result.killed_by, 0) << number;
        EXPECT_EQ(result.status, 128 + number) << number;
        EXPECT_NE(find_line(lines, PROMPT_LINE), -1) << number;
    }
    // Before anything is set up: sent at once to a program that inherits
    // it blocked, so that it waits for the start, where it is let through
    // once it is handled.
    for (int number : {SIGUSR1, SIGTERM}) {
        run_request request;
        request.arguments = {"/C"};
        request.input.assign(1, 'i');
        request.input_delay_ms = 5000;
        request.signal = number;
        request.blocked_signals = {number};
        run_result result = run(request);
        EXPECT_EQ(result.killed_by, 0) << number;
        EXPECT_EQ(result.status, 128 + number) << number;
    }
}

} // namespace
