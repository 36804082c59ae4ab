// Other processes that keep changing a directory the DOS watches never hold
// a check up: the DOS reads a bounded part of the flood of change events at
// each look and lists the directory anew for the rest.
#include "harness.h"
#include "screen_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// A process that writes to a file of its own in directory, a byte at a
// time, and now and then makes and removes another, until it is ended.
pid_t start_writer(const std::string &directory, int number)
{
    pid_t child = fork();
    if (child != 0) {
        return child;
    }
    std::string name = directory + "/flood" + std::to_string(number) + ".tmp";
    std::string other = name + ".new";
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (unsigned long i = 0;; ++i) {
        (void)!write(fd, "x", 1);
        if (i % 1024 == 0) {
            close(open(other.c_str(), O_WRONLY | O_CREAT, 0644));
            unlink(other.c_str());
            (void)!ftruncate(fd, 0);
        }
    }
}

TEST(WatchFlood, ACheckEndsWhileOtherProcessesFloodTheWatchedDirectory)
{
    temp_dir dir;
    write_file(dir / "A.EXE", "alpha");
    write_file(dir / "B.COM", "bravo");
    write_file(dir / "QUELOR.CFG",
               "TEST A.EXE " + std::to_string(file_checksum("alpha")) +
                   "\r\nTEST B.COM " + std::to_string(file_checksum("bravo")) +
                   "\r\n");
    std::vector<pid_t> writers;
    for (int i = 0; i < 8; ++i) {
        writers.push_back(start_writer(dir.path(), i));
    }
    // The flood is under way before the check starts.
    usleep(300 * 1000);
    run_request request;
    request.directory = dir.path();
    request.arguments = {"/C"};
    // Far beyond the moment or two the check takes: only a stall reaches it.
    request.timeout_seconds = 60;
    run_result result = run_quelor(request);
    for (pid_t writer : writers) {
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    ASSERT_FALSE(result.timed_out);
    std::vector<std::string> lines = window_lines(result.out);
    EXPECT_TRUE(has_line(lines, "Analyzed 2 Files.")) << result.out;
    EXPECT_TRUE(has_line(lines, "Found 0 Infected or Altered Files."))
        << result.out;
    EXPECT_EQ(result.status, 0);
}

} // namespace
