// The keyboard at a real terminal (tmux): keys typed there, raw input while
// the program runs, the terminal's settings given back after a normal end
// and after Ctrl-C, and Ctrl-C's exit status.
#include "probe_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

bool have_tmux()
{
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// Each test gets a tmux server with one shell in it. Keys go in through tmux, and results come
// back through files in directory_, so the test process needs no terminal itself.
class terminal : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Skipping here leaves socket_ empty, which tells TearDown, still called after a skip,
        // that there is no server to kill.
        if (!have_tmux()) {
            GTEST_SKIP() << "tmux is not installed";
        }
        // The process id keeps this server apart from the user's own and from other test runs.
        socket_ = "keyboard-test-" + std::to_string(getpid());
        // The cleared environment and the bash options keep the user's variables and bash startup
        // files out of the result.
        ASSERT_EQ(tmux("new-session -d -x 100 -y 30 "
                       "'env -i PATH=/usr/bin:/bin TERM=xterm-256color "
                       "bash --norc --noprofile'"),
                  0);
    }
    void TearDown() override
    {
        if (!socket_.empty()) {
            tmux("kill-server");
        }
    }
    int tmux(const std::string &arguments)
    {
        std::string command =
            "tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }
    // Runs the probe in the terminal's shell; the shell notes the exit
    // status and the terminal settings before and after.
    void start_probe(const std::string &mode,
                     const std::string &display = "--display=text")
    {
        std::string dir = directory_.path();
        // The order matters: $? must be read right after the probe, and "after" is written last,
        // so once it holds a line the errors and status files are complete.
        std::string line = "stty -g > " + dir + "/before; " +
                           std::string(KEYBOARD_PROBE) + " " + display +
                           " --sound=off " + mode + " 2> " + dir +
                           "/errors; echo status $? > " + dir +
                           "/status; stty -g > " + dir + "/after";
        // Single quotes keep the outer shell from expanding $?, so line must contain none itself.
        // With -l the text is typed literally, which is why Enter is a separate call.
        ASSERT_EQ(tmux("send-keys -t 0 -l '" + line + "'"), 0);
        ASSERT_EQ(tmux("send-keys -t 0 Enter"), 0);
    }
    bool wait_for_file(const std::string &name, const std::string &text)
    {
        double deadline = monotonic_seconds() + 10;
        while (monotonic_seconds() < deadline) {
            if (read_file(directory_.path() + "/" + name).find(text) !=
                std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string file(const std::string &name)
    {
        return read_file(directory_.path() + "/" + name);
    }
    // The settings of the pane's terminal, seen from outside.
    std::string pane_settings()
    {
        std::string out = directory_.path() + "/pane";
        std::string command = "stty -a -F \"$(tmux -L " + socket_ +
                              " display -p -t 0 '#{pane_tty}')\" > " + out +
                              " 2>&1";
        std::system(command.c_str());
        return read_file(out);
    }

    std::string socket_;
    temporary_directory directory_;
};

TEST_F(terminal, keys_typed_arrive_in_raw_mode_and_settings_come_back)
{
    start_probe("keys");
    ASSERT_TRUE(wait_for_file("before", "\n"));
    // The "before" file only shows that the shell got past the first stty; the pause gives the
    // probe time to switch modes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string during = pane_settings();
    EXPECT_NE(during.find("-icanon"), std::string::npos) << during;
    // The space keeps -echonl from matching.
    EXPECT_NE(during.find("-echo "), std::string::npos) << during;
    ASSERT_EQ(tmux("send-keys -t 0 d F10 Up Escape"), 0);
    // Waiting for the Escape to be reported keeps the next byte from arriving right behind ESC,
    // which also begins sequences and Alt keys.
    ASSERT_TRUE(wait_for_file("errors", "key 001B 0")) << file("errors");
    ASSERT_EQ(tmux("send-keys -t 0 C-d"), 0); // Ctrl-D is a key: code 4
    ASSERT_TRUE(wait_for_file("errors", "key 0004 0")) << file("errors");
    ASSERT_EQ(tmux("send-keys -t 0 C-c"), 0);
    ASSERT_TRUE(wait_for_file("after", "\n"));
    // Special keys report their scan code with flag 1: F10, 4400h, gives 0044. Ctrl-C leaves no
    // key line here; it ends the probe with 128 + 2 instead.
    EXPECT_EQ(file("errors"), "key 0064 0\n"
                              "key 0044 1\n"
                              "key 0048 1\n"
                              "key 001B 0\n"
                              "key 0004 0\n");
    EXPECT_EQ(file("status"), "status 130\n");
    // stty -g writes the settings as one line, so comparing the two strings compares them all.
    EXPECT_EQ(file("before"), file("after"));
}

TEST_F(terminal, a_normal_end_gives_the_settings_back)
{
    start_probe("wait");
    ASSERT_TRUE(wait_for_file("errors", "waiting"));
    ASSERT_EQ(tmux("send-keys -t 0 x"), 0);
    ASSERT_TRUE(wait_for_file("after", "\n"));
    EXPECT_EQ(file("errors"), "waiting\nkey 0078 0\n");
    EXPECT_EQ(file("status"), "status 0\n");
    EXPECT_EQ(file("before"), file("after"));
}

TEST_F(terminal, the_screen_in_the_terminal_and_ctrl_c_go_together)
{
    start_probe("wait", "--display=terminal");
    ASSERT_TRUE(wait_for_file("errors", "waiting"));
    ASSERT_EQ(tmux("send-keys -t 0 C-c"), 0);
    ASSERT_TRUE(wait_for_file("after", "\n"));
    EXPECT_EQ(file("status"), "status 130\n");
    EXPECT_EQ(file("before"), file("after"));
}

// In this mode the probe never asks for a key, so Ctrl-C must take effect while it computes, with
// INT 15h as its only contact with the PC.
TEST_F(terminal, ctrl_c_while_computing_ends_with_status_130)
{
    start_probe("busy");
    ASSERT_TRUE(wait_for_file("errors", "busy"));
    ASSERT_EQ(tmux("send-keys -t 0 C-c"), 0);
    ASSERT_TRUE(wait_for_file("after", "\n"));
    EXPECT_EQ(file("status"), "status 130\n");
    EXPECT_EQ(file("before"), file("after"));
}

} // namespace
