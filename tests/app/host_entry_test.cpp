// The host entry as a Linux user meets it: --help and --version, messages
// on standard error with control characters escaped, and --locate.
#include "harness.h"

#include <gtest/gtest.h>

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

} // namespace
