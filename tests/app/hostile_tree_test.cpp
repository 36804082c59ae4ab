// Trees and baselines that try to make the check pass where it could not
// look: names swapped for what the DOS will not open, directories that
// cannot be listed, drives that do not exist, a baseline that cannot be
// read, names whose aliases collide, case twins, paths the walk cannot
// express and a working directory the DOS cannot reach.
#include "dos/names/dos_names.h"
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

std::string record(const std::string &path, uint32_t value)
{
    return "TEST " + path + " " + std::to_string(value) + "\r\n";
}

// A user whom permissions stop and who can start the program (a copy of
// it where the clone lies in a folder only its owner may enter), or -1
// with the reason.
int user_who_can_start_the_program(std::string *why)
{
    int user = unprivileged_user();
    if (user < 0) {
        *why = "needs root, to run the program as another user";
        return -1;
    }
    return executable_for_user(user, why).empty() ? -1 : user;
}

class HostileTree : public ::testing::Test
{
  protected:
    run_result run(std::vector<std::string> arguments,
                   const std::string &keys = "", int user = -1,
                   std::vector<std::string> machine = {})
    {
        run_request request;
        request.directory = dir.path();
        request.arguments = std::move(arguments);
        request.input = keys;
        request.user = user;
        request.machine.insert(request.machine.end(), machine.begin(),
                               machine.end());
        run_result result = run_quelor(request);
        lines = window_lines(result.out);
        if (lines.size() >= 2) {
            lines.erase(lines.begin(), lines.begin() + 2);
        }
        return result;
    }

    std::vector<std::string> summary(int analyzed, int altered)
    {
        return {"", "Analyzed " + std::to_string(analyzed) + " Files.",
                "Found " + std::to_string(altered) +
                    " Infected or Altered Files."};
    }

    temp_dir dir;
    std::vector<std::string> lines; // after the self-examination
};

// A recorded program swapped for something the DOS will not open is no
// missing file: it cannot be read, counts as altered, and D deletes
// nothing.
TEST_F(HostileTree, RecordedNameSwappedForWhatDosWillNotOpenCannotBeRead)
{
    struct swap {
        const char *name;
        bool (*make)(const std::string &path, const std::string &outside);
    };
    const swap swaps[] = {
        {"link to a clean copy",
         [](const std::string &path, const std::string &outside) {
             write_file(outside, "alpha");
             return symlink(outside.c_str(), path.c_str()) == 0;
         }},
        {"FIFO",
         [](const std::string &path, const std::string &) {
             return mkfifo(path.c_str(), 0666) == 0;
         }},
        {"device",
         [](const std::string &path, const std::string &) {
             return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         }},
    };
    temp_dir outside;
    for (const swap &s : swaps) {
        std::filesystem::remove_all(dir / "A.EXE");
        write_file(dir / "A.EXE", "alpha");
        write_file(dir / "B.EXE", "bravo");
        write_file(dir / "QUELOR.CFG", "");
        ASSERT_EQ(run({"/IA.EXE"}).status, 0);
        ASSERT_EQ(run({"/IB.EXE"}).status, 0);
        std::filesystem::remove(dir / "A.EXE");
        if (!s.make(dir / "A.EXE", outside / "CLEAN.EXE")) {
            std::printf("skipped: cannot make a %s here\n", s.name);
            continue;
        }
        run_result result = run({"/C"}, "d");
        std::vector<std::string> expected = {
            SQUARE " Analyzing  A.EXE",
            CHECK_MARK " A.EXE cannot be read!",
            PROMPT_LINE "D",
            "Error, cannot delete A.EXE.",
            SQUARE " Analyzing  B.EXE",
        };
        for (const std::string &line : summary(2, 1)) {
            expected.push_back(line);
        }
        EXPECT_EQ(lines, expected) << s.name;
        EXPECT_EQ(result.status, 1) << s.name;
        struct stat status = {};
        EXPECT_EQ(lstat((dir / "A.EXE").c_str(), &status), 0) << s.name;
        EXPECT_FALSE(S_ISREG(status.st_mode)) << s.name;

        // /A records none of them, and says nothing of them.
        std::remove((dir / "QUELOR.CFG").c_str());
        ASSERT_EQ(run({"/A"}).status, 0);
        EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
                  record("B.EXE", file_checksum("bravo")))
            << s.name;
    }
}

// A directory that cannot be listed or looked into, for a user whom
// permissions stop.
TEST_F(HostileTree, RecordedFileInADirectoryThatCannotBeListedCannotBeRead)
{
    std::string why;
    int user = user_who_can_start_the_program(&why);
    if (user < 0) {
        GTEST_SKIP() << why;
    }
    chmod(dir.path().c_str(), 0755);
    make_directory(dir / "SUB");
    write_file(dir / "SUB/A.EXE", "alpha");
    write_file(dir / "B.EXE", "bravo");
    write_file(dir / "QUELOR.CFG",
               record("SUB\\A.EXE", file_checksum("alpha")) +
                   record("B.EXE", file_checksum("bravo")));
    chmod((dir / "QUELOR.CFG").c_str(), 0644);
    chmod((dir / "B.EXE").c_str(), 0644);
    // No permission at all, only search (x), only listing (r).
    for (mode_t mode : {0000, 0111, 0444}) {
        chmod((dir / "SUB").c_str(), mode);
        run_result result = run({"/C"}, "d", user);
        std::vector<std::string> expected = {
            SQUARE " Analyzing  SUB\\A.EXE",
            CHECK_MARK " SUB\\A.EXE cannot be read!",
            PROMPT_LINE "D",
            "Error, cannot delete SUB\\A.EXE.",
            SQUARE " Analyzing  B.EXE",
        };
        for (const std::string &line : summary(2, 1)) {
            expected.push_back(line);
        }
        EXPECT_EQ(lines, expected) << std::oct << mode << "\n" << result.err;
        EXPECT_EQ(result.status, 1) << std::oct << mode;
    }
    chmod((dir / "SUB").c_str(), 0755);
    EXPECT_EQ(read_file(dir / "SUB/A.EXE"), "alpha");
}

// /A says so for every directory that it cannot search.
TEST_F(HostileTree, DriveAnalysisNamesEveryDirectoryItCannotSearch)
{
    std::string why;
    int user = user_who_can_start_the_program(&why);
    if (user < 0) {
        GTEST_SKIP() << why;
    }
    chmod(dir.path().c_str(), 0777);
    make_directory(dir / "OPEN");
    make_directory(dir / "SHUT");
    write_file(dir / "OPEN/A.EXE", "alpha");
    write_file(dir / "SHUT/B.EXE", "bravo");
    chmod((dir / "OPEN").c_str(), 0755);
    chmod((dir / "OPEN/A.EXE").c_str(), 0644);
    chmod((dir / "SHUT").c_str(), 0);
    run_result result = run({"/A"}, "", user);
    chmod((dir / "SHUT").c_str(), 0755);
    EXPECT_EQ(result.status, 2) << result.err; // SHUT's files are missing

    EXPECT_TRUE(has_line(lines, "Error, cannot search SHUT\\."))
        << join_lines(lines);
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"),
              record("OPEN\\A.EXE", file_checksum("alpha")));
}

TEST_F(HostileTree, BaselineThatCannotBeReadEndsTheCheckWithoutASummary)
{
    write_file(dir / "A.EXE", "changed");
    write_file(dir / "QUELOR.CFG", record("A.EXE", file_checksum("alpha")));
    for (const char *fault :
         {"read:C:\\QUELOR.CFG=5", "read:C:\\QUELOR.CFG=1Fh"}) {
        run_result result =
            run({"/C"}, "i", -1, {std::string("--fault=") + fault});
        EXPECT_EQ(lines,
                  (std::vector<std::string>{"Error, cannot read QUELOR.CFG."}))
            << fault;
        EXPECT_EQ(result.status, 2) << fault;
    }
    // A failure after some records: those are checked, then the stop.
    std::string many;
    for (int i = 0; i < 40; ++i) {
        many += "; a comment line to fill the first read of the stream\r\n";
    }
    write_file(dir / "QUELOR.CFG",
               many + record("A.EXE", file_checksum("alpha")));
    run_result result =
        run({"/C"}, "i", -1,
            {"--fault=read:C:\\QUELOR.CFG=5", "--fault=read:C:\\QUELOR.CFG=5"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(find_line(lines, "Found"), -1) << join_lines(lines);
}

TEST_F(HostileTree, RecordsOnADriveThatDoesNotExistFailTheCheck)
{
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "QUELOR.CFG", record("Q:\\A.EXE", 1) +
                                       record("A.EXE", file_checksum("alpha")) +
                                       record("q:\\B.EXE", 2) +
                                       record("R:\\C.EXE", 3));
    run_result result = run({"/C"});
    std::vector<std::string> expected = {
        "Error, drive Q: does not exist; its files are not checked.",
        SQUARE " Analyzing  A.EXE",
        "Error, drive R: does not exist; its files are not checked.",
    };
    for (const std::string &line : summary(1, 0)) {
        expected.push_back(line);
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(result.status, 2);
    // Mapped, the same baseline checks as usual.
    temp_dir q;
    write_file(q / "A.EXE", "x");
    write_file(dir / "QUELOR.CFG", record("Q:\\A.EXE", file_checksum("x")));
    result = run({"/C"}, "", -1, {"--drive=Q=" + q.path()});
    EXPECT_EQ(result.status, 0);
}

// Directories whose own path fits but whose search pattern does not, and
// entries too long to name: each is reported, none lost in silence.
TEST_F(HostileTree, PathsTheWalkCannotExpressAreAlwaysReported)
{
    // C:\ + 7 levels of 8 characters and a backslash = 66 characters; then
    // a directory of 8.3 names brings the path to 78.
    std::string host;
    std::string dos = "C:\\";
    for (int level = 0; level < 7; ++level) {
        host += "DDDDDDD" + std::to_string(level) + "/";
        dos += "DDDDDDD" + std::to_string(level) + "\\";
    }
    make_directory(dir / (host + "LASTDIR.EXT"));
    write_file(dir / (host + "LASTDIR.EXT/X.EXE"), "hidden away");
    write_file(dir / (host + "NEARLY.EXE"), "near");
    write_file(dir / (host + "SHORT78.EXE"), "fits");
    run_result result = run({"/AC"});
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> all = unwrapped_lines(lines);
    EXPECT_TRUE(
        has_line(all, "Path too long, passed over: " + dos + "LASTDIR.EXT\\"))
        << join_lines(all);
    std::string records = read_file(dir / "QUELOR.CFG");
    EXPECT_NE(records.find(dos + "NEARLY.EXE"), std::string::npos);
    EXPECT_NE(records.find(dos + "SHORT78.EXE"), std::string::npos);
}

// The DOS cannot reach the working directory from its drive's root: the
// start is refused, never a walk of somewhere else.
TEST_F(HostileTree, WorkingDirectoryTheDosCannotReachIsRefused)
{
    std::string why;
    int user = user_who_can_start_the_program(&why);
    if (user < 0) {
        GTEST_SKIP() << why;
    }
    chmod(dir.path().c_str(), 0755);
    make_directory(dir / "LOCKED/WORK");
    write_file(dir / "A.EXE", "alpha");
    chmod((dir / "LOCKED/WORK").c_str(), 0777);
    chmod((dir / "LOCKED").c_str(), 0700);
    run_request request;
    request.directory = dir / "LOCKED/WORK";
    request.machine.push_back("--drive=C=" + dir.path());
    request.arguments = {"/A"};
    request.user = user;
    run_result result = run_quelor(request);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot be reached"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.rfind("quelor: ", 0), 0u) << result.err;
    EXPECT_FALSE(file_present(dir / "QUELOR.CFG"));
    EXPECT_FALSE(file_present(dir / "LOCKED/WORK/QUELOR.CFG"));
    chmod((dir / "LOCKED").c_str(), 0755);
}

// Two long names whose aliases collide.
std::pair<std::string, std::string> colliding_pair(const std::string &stem)
{
    std::map<std::string, std::string> by_alias;
    for (int i = 0;; ++i) {
        std::string name = stem + std::to_string(i) + ".exe";
        auto [at, fresh] =
            by_alias.emplace(dos_name_text(dos_alias(name)), name);
        if (!fresh) {
            return {std::min(at->second, name), std::max(at->second, name)};
        }
    }
}

// A colliding name goes: the untouched file that stays is still itself,
// and nothing is reported altered or deleted.
TEST_F(HostileTree, UntouchedFileIsNeverReportedOrDeletedWhenAnotherNameGoes)
{
    auto [first, second] = colliding_pair("Program ");
    write_file(dir / first, "first program");
    write_file(dir / second, "second program");
    // The name both answer to is tried and cannot be read, which the
    // analysis says (and so does not end clean).
    ASSERT_EQ(run({"/A"}).status, 2);
    std::string shared = dos_name_text(dos_own_name(first));
    EXPECT_NE(join_lines(lines).find("Error, cannot read " + shared),
              std::string::npos)
        << join_lines(lines);
    // Both are guarded, under wider aliases of their own.
    std::map<std::string, std::string> guarded = {
        {dos_name_text(dos_wide_alias(first)), "first program"},
        {dos_name_text(dos_wide_alias(second)), "second program"}};
    std::string expected;
    for (const auto &[name, content] : guarded) {
        expected += record(name, file_checksum(content));
    }
    EXPECT_EQ(read_file(dir / "QUELOR.CFG"), expected);
    std::filesystem::remove(dir / second);
    run_result result = run({"/C"}, "d");
    EXPECT_TRUE(has_line(lines, "Found 0 Infected or Altered Files."))
        << join_lines(lines);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(dir / first), "first program");
}

// Case twins: the name both answer to stands for neither, so the check
// never looks at a clean twin in place of an infected one.
TEST_F(HostileTree, InfectedCaseTwinIsFound)
{
    write_file(dir / "foo.exe", "clean");
    ASSERT_EQ(run({"/A"}).status, 0);
    ASSERT_EQ(read_file(dir / "QUELOR.CFG"),
              record("FOO.EXE", file_checksum("clean")));
    write_file(dir / "FOO.EXE", "clean");    // a clean copy beside it
    write_file(dir / "foo.exe", "infected"); // and the original infected
    run_result result = run({"/C"}, "d");
    EXPECT_EQ(lines[1], CHECK_MARK " FOO.EXE cannot be read!")
        << join_lines(lines);
    EXPECT_TRUE(has_line(lines, "Found 1 Infected or Altered Files."));
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(file_present(dir / "foo.exe"));
    EXPECT_TRUE(file_present(dir / "FOO.EXE"));

    // /A guards both twins, each under its wider alias; a check then finds
    // the infected one altered once it changes again.
    std::remove((dir / "QUELOR.CFG").c_str());
    // The shared name itself is tried, and reported unreadable.
    ASSERT_EQ(run({"/A"}).status, 2);
    EXPECT_NE(join_lines(lines).find("Error, cannot read FOO.EXE."),
              std::string::npos)
        << join_lines(lines);
    std::string records = read_file(dir / "QUELOR.CFG");
    EXPECT_NE(records.find(dos_name_text(dos_wide_alias("foo.exe"))),
              std::string::npos)
        << records;
    EXPECT_NE(records.find(dos_name_text(dos_wide_alias("FOO.EXE"))),
              std::string::npos)
        << records;
    write_file(dir / "foo.exe", "infected again");
    result = run({"/C"}, "i");
    EXPECT_TRUE(has_line(lines, CHECK_MARK " " +
                                    dos_name_text(dos_wide_alias("foo.exe")) +
                                    " has been altered!"))
        << join_lines(lines);
    EXPECT_EQ(result.status, 1);
}

} // namespace
