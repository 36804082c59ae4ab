// The host entry as a Linux user meets it: --help and --version, messages
// on standard error with control characters escaped, and --locate.
#include "harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

run_result host(std::vector<std::string> machine,
                const std::string &directory = ".")
{
    run_request request;
    request.machine = std::move(machine);
    request.directory = directory;
    return run_quelor(request);
}

TEST(HostEntry, HelpListsMachineOptionsThenSwitches)
{
    run_result result = host({"--help"});
    EXPECT_EQ(result.status, 0);
    size_t options = result.out.find("--drive=X=DIR");
    size_t locate = result.out.find("--locate=DOSPATH");
    size_t analyse = result.out.find("/ADRIVE");
    size_t single = result.out.find("/IFNAME");
    size_t check = result.out.find("/C ");
    ASSERT_NE(options, std::string::npos);
    ASSERT_NE(locate, std::string::npos);
    ASSERT_NE(analyse, std::string::npos);
    EXPECT_LT(options, analyse);
    EXPECT_LT(analyse, single);
    EXPECT_LT(single, check);
    EXPECT_NE(result.out.find("e.g.  quelor --drive=D=$HOME/dos /AD"),
              std::string::npos);
    EXPECT_NE(result.out.find("e.g.  quelor /IC:ANSI.SYS"), std::string::npos);
    EXPECT_NE(result.out.find("e.g.  quelor --drive=D=$HOME/dos /C"),
              std::string::npos);
    EXPECT_NE(result.out.find("man quelor"), std::string::npos);
}

TEST(HostEntry, VersionFirstLine)
{
    run_result result = host({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "quelor 1.10");
}

// Bytes from the command line reach standard error escaped, never as the
// controls they are; the messages go nowhere else.
TEST(HostEntry, ControlCharactersInMessagesAreEscaped)
{
    struct control_case {
        std::string argument;
        std::string shown;
    };
    const control_case cases[] = {
        {"--drive=D=\x1b[2J", "\\x1b[2J"},
        {"--video=\x07\x7f", "\\x07\\x7f"},
        {"--display=\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},
        {"--sound=\x9b"
         "2J",
         "\\x9b2J"},
        {"--bogus\r\n", "--bogus\\x0d\\x0a"},
        {"--video=caf\xc3\xa9", "caf\xc3\xa9"}, // printable UTF-8 stays
    };
    for (const control_case &c : cases) {
        SCOPED_TRACE(c.shown);
        run_result result = host({c.argument});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.shown), std::string::npos) << result.err;
        for (char byte : result.err) {
            unsigned char code = static_cast<unsigned char>(byte);
            EXPECT_TRUE(code == '\n' || (code >= 0x20 && code != 0x7f))
                << static_cast<int>(code);
        }
        EXPECT_EQ(result.err.find("\xc2\x9b"), std::string::npos);
    }
}

TEST(HostEntry, ProgramNameIsEscaped)
{
    temp_dir bin;
    std::string copy = bin / "q\x1b]0;pwned\x07";
    write_file(copy, read_file(built_executable()));
    chmod(copy.c_str(), 0755);
    run_request request;
    request.executable = copy;
    request.machine = {"--video=none"};
    run_result result = run_quelor(request);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("q\\x1b]0;pwned\\x07: --video"),
              std::string::npos)
        << result.err;
    request.machine = {"--help"};
    result = run_quelor(request);
    EXPECT_NE(result.out.find("q\\x1b]0;pwned\\x07 [MACHINE OPTION]"),
              std::string::npos);
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

// --locate finds the host file behind a DOS name (an alias included)
// through the DOS's own lookup, on the drives given.
TEST(HostEntry, LocateNamesTheHostFile)
{
    temp_dir tree;
    make_directory(tree / "NSIS");
    write_file(tree / "NSIS/Modern UI.exe", "x");
    write_file(tree / "NSIS/readme.txt", "x");
    write_file(tree / "twin.exe", "x");
    write_file(tree / "TWIN.EXE", "x");
    ASSERT_EQ(symlink("/etc/passwd", (tree / "LINK.EXE").c_str()), 0);
    std::string drive = "--drive=D=" + tree.path();
    run_request analyse;
    analyse.machine = {"--display=text", drive};
    analyse.arguments = {"/AD"};
    analyse.directory = tree.path();
    run_result listing = run_quelor(analyse);
    // The alias of "Modern UI.exe", as /A reports it.
    size_t at = listing.out.find("D:\\NSIS\\MO");
    ASSERT_NE(at, std::string::npos) << listing.out;
    std::string alias = listing.out.substr(at, listing.out.find('\n', at) - at);
    while (!alias.empty() && alias.back() == ' ') {
        alias.pop_back();
    }
    ASSERT_NE(alias.find('~'), std::string::npos) << alias;

    struct locate_case {
        std::string dos_path;
        int status;
        std::string host_path; // the output, or a part of the message
    };
    const locate_case cases[] = {
        {alias, 0, tree / "NSIS/Modern UI.exe"},
        {"d:\\nsis\\readme.txt", 0, tree / "NSIS/readme.txt"},
        {"D:\\NSIS", 0, tree / "NSIS"},
        {"D:\\", 0, tree.path()},
        {"D:\\NSIS\\NONE.EXE", 2, "no file that DOS opens"},
        {"D:\\TWIN.EXE", 2, "no file that DOS opens"}, // twin.exe, TWIN.EXE
        {"D:\\LINK.EXE", 2, "no file that DOS opens"},
        {"D:\\NONE\\X.EXE", 2, "no such directory"},
        {"Q:\\X.EXE", 2, "no such drive"},
        {"D:\\..\\..\\..\\etc\\passwd", 2, "no such"},
        // Z: holds the program: its file is the running executable.
        {"Z:\\QUELOR.EXE", 0, std::filesystem::canonical(built_executable())},
        {"z:quelor.exe", 0, std::filesystem::canonical(built_executable())},
        {"Z:\\", 2, "the program's own drive"},
        {"Z:\\OTHER.EXE", 2, "no file that DOS opens"},
        {"Z:\\SUB\\QUELOR.EXE", 2, "no such directory"},
    };
    for (const locate_case &c : cases) {
        SCOPED_TRACE(c.dos_path);
        run_result result = host({drive, "--locate=" + c.dos_path});
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.status == 0) {
            EXPECT_EQ(result.out, c.host_path + "\n");
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find(c.host_path), std::string::npos)
                << result.err;
        }
    }
}

// Every message begins with the name the program was started by, without
// its directories, as other tools' messages do.
TEST(HostEntry, EveryMessageBeginsWithTheProgramsName)
{
    temp_dir bin;
    std::string renamed = bin / "guard";
    write_file(renamed, read_file(built_executable()));
    chmod(renamed.c_str(), 0755);
    temp_dir work;
    const std::vector<std::string> failures[] = {
        {"--bogus"},
        {"--video=none"},
        {"--drive=D=" + (work / "missing")},
        {"--sound=wav:" + (work / "missing/beeps.wav")},
        {"--fault=bogus"},
        {"--log=" + (work / "missing/run.log")},
        {"--log="},
        {"--locate=Q:\\X.EXE"},
        {"--locate=Z:\\"},
    };
    for (const std::string &executable : {built_executable(), renamed}) {
        std::string name = executable.substr(executable.rfind('/') + 1);
        for (const std::vector<std::string> &machine : failures) {
            SCOPED_TRACE(machine[0]);
            run_request request;
            request.executable = executable;
            request.machine = machine;
            request.directory = work.path();
            request.arguments = {"/AC"};
            run_result result = run_quelor(request);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "");
            ASSERT_FALSE(result.err.empty());
            EXPECT_EQ(result.err.back(), '\n');
            // One line, the name first, no directory in it.
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1)
                << result.err;
            EXPECT_EQ(result.err.rfind(name + ": ", 0), 0u) << result.err;
            EXPECT_EQ(result.err.find(bin.path()), std::string::npos);
            EXPECT_FALSE(file_present(work / "QUELOR.CFG"));
        }
        run_request help;
        help.executable = executable;
        help.machine = {"--help"};
        EXPECT_EQ(run_quelor(help).out.rfind("Usage: " + name + " [", 0), 0u);
    }
}

// Characters that a terminal does not show but that reorder or hide what
// it shows around them (format characters) are escaped as the controls
// are, byte by byte, in the names that messages and --locate quote.
TEST(HostEntry, InvisibleFormatCharactersInNamesAreEscaped)
{
    struct format_case {
        std::string character;
        std::string shown;
    };
    const format_case cases[] = {
        {"\u202e", "\\xe2\\x80\\xae"},          // right-to-left override
        {"\u200b", "\\xe2\\x80\\x8b"},          // zero width space
        {"\u200f", "\\xe2\\x80\\x8f"},          // right-to-left mark
        {"\u2066", "\\xe2\\x81\\xa6"},          // left-to-right isolate
        {"\u2069", "\\xe2\\x81\\xa9"},          // pop directional isolate
        {"\ufeff", "\\xef\\xbb\\xbf"},          // byte order mark
        {"\u061c", "\\xd8\\x9c"},               // Arabic letter mark
        {"\u00ad", "\\xc2\\xad"},               // soft hyphen
        {"\U000e0041", "\\xf3\\xa0\\x81\\x81"}, // a tag character
        {"\u00e9", "\u00e9"},                   // a letter stays as it is
    };
    for (const format_case &c : cases) {
        SCOPED_TRACE(c.shown);
        temp_dir tree;
        std::string host_name = "ab" + c.character + "cd.exe";
        write_file(tree / host_name, "x");
        std::string drive = "--drive=D=" + tree.path();
        // --locate of the file's alias shows its host name escaped.
        run_request analyse;
        analyse.machine = {"--display=text", drive};
        analyse.arguments = {"/AD"};
        analyse.directory = tree.path();
        ASSERT_EQ(run_quelor(analyse).status, 0);
        std::string records = read_file(tree / "QUELOR.CFG");
        std::string alias = records.substr(5, records.find(' ', 5) - 5);
        run_result found = host({drive, "--locate=" + alias});
        EXPECT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(found.out, tree / ("ab" + c.shown + "cd.exe") + "\n");
        // A message that quotes the name escapes it the same way.
        run_result refused = host({"--drive=D=" + (tree / host_name)});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("ab" + c.shown + "cd.exe"),
                  std::string::npos)
            << refused.err;
    }
}

// --log=FILE in text mode: the same text as standard output, appended run
// after run; a log that cannot be opened stops the start, one that cannot
// be written is reported once at the end.
TEST(HostEntry, LogHoldsWhatTextModeWrites)
{
    temp_dir work;
    write_file(work / "A.EXE", "alpha");
    run_request request;
    request.directory = work.path();
    request.machine = {"--display=text", "--log=run.log"};
    request.arguments = {"/A"};
    run_result first = run_quelor(request);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("Analyzing  A.EXE"), std::string::npos);
    EXPECT_EQ(read_file(work / "run.log"), first.out);
    write_file(work / "A.EXE", "altered");
    request.arguments = {"/C"};
    request.input = "i";
    run_result second = run_quelor(request);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(read_file(work / "run.log"), first.out + second.out);

    // Not to be opened: status 2 before anything runs.
    chmod((work / "run.log").c_str(), 0444);
    if (geteuid() != 0) {
        run_result refused = run_quelor(request);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("--log: cannot open 'run.log'"),
                  std::string::npos)
            << refused.err;
    }
    request.machine = {"--display=text", "--log=" + (work / "no/such.log")};
    run_result missing = run_quelor(request);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos);

    // A FIFO that nobody reads is refused at once, never waited on.
    std::string fifo = work / "nobody-reads";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    request.machine = {"--display=text", "--log=" + fifo};
    run_result unread = run_quelor(request);
    EXPECT_EQ(unread.status, 2);
    EXPECT_EQ(unread.out, "");
    EXPECT_NE(unread.err.find("cannot open"), std::string::npos) << unread.err;

    // Not to be written: the run goes on to its own end, and says so once.
    if (file_present("/dev/full")) {
        request.machine = {"--display=text", "--log=/dev/full"};
        run_result full = run_quelor(request);
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.out.find("Found 1 Infected"), std::string::npos);
        EXPECT_EQ(full.err, "quelor: --log: cannot write '/dev/full': No "
                            "space left on device; the log is incomplete\n");
    }
}

// A text-mode transcript on standard output that cannot be written (a full
// disk) is said once at the end, as the log's is; a reader that has seen
// enough (a closed pipe) is no failure. The job keeps its own status.
TEST(HostEntry, StandardOutputThatCannotBeWrittenIsSaid)
{
    if (!file_present("/dev/full") || !file_present("/bin/sh")) {
        GTEST_SKIP() << "needs /dev/full and /bin/sh";
    }
    temp_dir work;
    write_file(work / "A.EXE", "alpha");
    write_file(work / "QUELOR.CFG",
               "TEST A.EXE " + std::to_string(file_checksum("alpha")) + "\r\n");
    run_request request;
    request.directory = work.path();
    request.executable = "/bin/sh";
    request.machine = {"-c", "exec \"$0\" --display=text \"$@\" >/dev/full",
                       built_executable()};
    request.arguments = {"/C"};
    run_result full = run_quelor(request);
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.err, "quelor: cannot write standard output: No space left "
                        "on device; the text is incomplete\n");

    // The reader is gone before the first byte is written.
    request.machine = {"-c",
                       "(sleep 0.3; exec \"$0\" --display=text \"$@\") | :",
                       built_executable()};
    run_result closed = run_quelor(request);
    EXPECT_EQ(closed.err, "");
}

} // namespace
