// --log=FILE: the text transcript beside the screen in a terminal (tmux), and
// beside the text on standard output: the same bytes either way.
#include "tmux_pane.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace
{

std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string shell_quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A folder of the test's own, removed with everything in it.
struct scratch {
    scratch()
    {
        char name[] = "/tmp/quelor-log-XXXXXX";
        if (mkdtemp(name) != nullptr) {
            path = name;
        }
    }
    ~scratch()
    {
        if (!path.empty()) {
            std::system(("rm -rf " + shell_quoted(path)).c_str());
        }
    }
    std::string path;
};

int shell(const std::string &command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the command in an 80x25 pane and waits for it to end; its status
// lands in folder/status, and *screen receives the pane's text at the end.
bool run_in_pane(const std::string &folder, const std::string &command,
                 std::string *screen = nullptr)
{
    tmux_pane pane(80, 25,
                   command + "; echo $? > " + shell_quoted(folder + "/status") +
                       "; exec sleep 60");
    if (!pane.started()) {
        return false;
    }
    for (int i = 0; i < 400; ++i) {
        if (!file_text(folder + "/status").empty()) {
            if (screen != nullptr) {
                pane_rows rows = parse_capture(pane.capture());
                for (size_t row = 0; row < rows.size(); ++row) {
                    *screen += pane_text(rows, row) + "\n";
                }
            }
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class log_tmux_test : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (system("command -v tmux >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "tmux is not installed";
        }
        ASSERT_FALSE(work.path.empty());
    }
    scratch work;
};

// The screen program: colours, glyphs, a hostile name and a scrolled
// window; the log in a terminal holds what text mode writes.
TEST_F(log_tmux_test, screen_program_logs_what_text_mode_writes)
{
    const std::string program = SCREEN_PROGRAM;
    ASSERT_EQ(shell(shell_quoted(program) + " --display=text --sound=off > " +
                    shell_quoted(work.path + "/text.out")),
              0);
    ASSERT_TRUE(
        run_in_pane(work.path, shell_quoted(program) +
                                   " --display=terminal --sound=off "
                                   "--log=" +
                                   shell_quoted(work.path + "/pane.log")));
    EXPECT_EQ(file_text(work.path + "/status"), "0\n");
    std::string text = file_text(work.path + "/text.out");
    ASSERT_NE(text.find("line 01\n"), std::string::npos) << text;
    EXPECT_EQ(file_text(work.path + "/pane.log"), text);
}

// The walkthrough's case: `yes i | quelor --drive=D=DIR /C` at a terminal,
// where the names of the altered files scroll off the 80x25 screen. The
// log keeps every one of them, and the same as text mode writes.
TEST_F(log_tmux_test, check_at_a_terminal_keeps_every_finding)
{
    const std::string quelor = QUELOR_EXECUTABLE;
    std::string drive = work.path + "/dos";
    ASSERT_EQ(shell("mkdir " + shell_quoted(drive)), 0);
    for (int i = 1; i <= 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/F%02d.EXE", i);
        std::ofstream(drive + name) << "program " << i;
    }
    std::string run = "cd " + shell_quoted(work.path) + " && ";
    std::string machine = " --sound=off --drive=D=" + shell_quoted(drive);
    ASSERT_EQ(shell(run + shell_quoted(quelor) + " --display=text" + machine +
                    " /AD >/dev/null"),
              0);
    for (int i : {3, 11, 27}) {
        char name[16];
        std::snprintf(name, sizeof name, "/F%02d.EXE", i);
        std::ofstream(drive + name, std::ios::app) << " altered";
    }
    // Text mode, with a log beside standard output.
    ASSERT_EQ(shell(run + "yes i | " + shell_quoted(quelor) +
                    " --display=text" + machine +
                    " --log=text.log /C > text.out"),
              1);
    std::string text = file_text(work.path + "/text.out");
    for (const char *found :
         {"D:\\F03.EXE has been altered!", "D:\\F11.EXE has been altered!",
          "D:\\F27.EXE has been altered!",
          "Found 3 Infected or Altered Files."}) {
        EXPECT_NE(text.find(found), std::string::npos) << found << "\n" << text;
    }
    EXPECT_EQ(file_text(work.path + "/text.log"), text);

    // At the terminal: the screen (the banner on top, the first finding
    // long scrolled off), and the same text as text mode in the log.
    std::string screen;
    ASSERT_TRUE(run_in_pane(work.path,
                            run + "yes i | " + shell_quoted(quelor) +
                                " --display=terminal" + machine +
                                " --log=pane.log /C",
                            &screen));
    EXPECT_EQ(file_text(work.path + "/status"), "1\n");
    EXPECT_NE(screen.find("QUELOR: ANTI-Virus System"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Found 3 Infected or Altered Files."),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("F03.EXE has been altered!"), std::string::npos)
        << screen;
    EXPECT_EQ(file_text(work.path + "/pane.log"), text);

    // A second run appends: the first run's findings stay.
    ASSERT_EQ(shell(run + "yes i | " + shell_quoted(quelor) +
                    " --display=text" + machine +
                    " --log=text.log /C > /dev/null"),
              1);
    EXPECT_EQ(file_text(work.path + "/text.log"), text + text);
}

// A log that cannot be written: the run at the terminal goes on to its own
// end and status, and says so once, on standard error, at the end.
TEST_F(log_tmux_test, log_that_cannot_be_written_is_reported_once)
{
    if (system("test -w /dev/full") != 0) {
        GTEST_SKIP() << "no /dev/full to write to";
    }
    const std::string program = SCREEN_PROGRAM;
    ASSERT_TRUE(run_in_pane(work.path, shell_quoted(program) +
                                           " --display=terminal --sound=off "
                                           "--log=/dev/full 2> " +
                                           shell_quoted(work.path + "/err")));
    EXPECT_EQ(file_text(work.path + "/status"), "0\n");
    std::string name = program.substr(program.rfind('/') + 1);
    EXPECT_EQ(file_text(work.path + "/err"),
              name + ": --log: cannot write '/dev/full': No space left on "
                     "device; the log is incomplete\n");
}

} // namespace
