/*
 * Runs a program as a child process and measures it. The constructor forks and execs, with
 * standard input chosen by the caller and standard error sent to a file; that file is how text
 * comes back, both while the child runs and after it ends. finish closes the input, waits, and
 * clears the process id, which tells send_signal and the destructor that no child is left.
 */
#include "probe_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

double monotonic_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) +
           static_cast<double>(now.tv_nsec) / 1e9;
}

// A file that does not exist yet reads as an empty string, so callers can poll for it.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

probe_process::probe_process(const std::vector<std::string> &arguments,
                             probe_input input, const std::string &errors_path,
                             const std::string &keys)
    : errors_path_(errors_path)
{
    int pipe_ends[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the probe, which would otherwise never see its
    // input end; the copy dup2 makes on standard input does not inherit the flag.
    if (input == probe_input::pipe && pipe2(pipe_ends, O_CLOEXEC) != 0) {
        // pid_ and input_ stay -1, so finish returns a default result with status -1.
        return;
    }
    if (input == probe_input::pipe && !keys.empty()) {
        ssize_t written = write(pipe_ends[1], keys.data(), keys.size());
        (void)written;
    }
    started_ = monotonic_seconds();
    pid_ = fork();
    if (pid_ == 0) {
        if (input == probe_input::pipe) {
            dup2(pipe_ends[0], STDIN_FILENO);
        } else if (input == probe_input::null_device) {
            int null_in = open("/dev/null", O_RDONLY);
            dup2(null_in, STDIN_FILENO);
        } else {
            close(STDIN_FILENO);
        }
        int null_out = open("/dev/null", O_WRONLY);
        dup2(null_out, STDOUT_FILENO);
        int errors =
            open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errors, STDERR_FILENO);
        // exec keeps ignored signals ignored, so a test run started with SIGHUP ignored would pass
        // that on to the probe.
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            signal(number, SIG_DFL);
        }
        std::vector<char *> argv;
        for (const std::string &argument : arguments) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    if (input == probe_input::pipe) {
        close(pipe_ends[0]);
        input_ = pipe_ends[1];
    }
}

probe_process::~probe_process()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close_input();
}

void probe_process::write_input(const std::string &bytes)
{
    if (input_ >= 0 && !bytes.empty()) {
        ssize_t written = write(input_, bytes.data(), bytes.size());
        (void)written;
    }
}

void probe_process::close_input()
{
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

void probe_process::send_signal(int number)
{
    if (pid_ > 0) {
        kill(pid_, number);
    }
}

bool probe_process::wait_for_errors(const std::string &text, double seconds)
{
    double deadline = monotonic_seconds() + seconds;
    while (monotonic_seconds() < deadline) {
        if (read_file(errors_path_).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

probe_result probe_process::finish()
{
    probe_result result;
    close_input();
    if (pid_ <= 0) {
        return result;
    }
    int status = 0;
    rusage usage{};
    // A probe that hangs is killed after a generous time.
    double deadline = monotonic_seconds() + 20;
    pid_t done = 0;
    // wait4 returns 0 while the child still runs, and on its end also gives that child's own
    // processor time.
    while ((done = wait4(pid_, &status, WNOHANG, &usage)) == 0 &&
           monotonic_seconds() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0) {
        kill(pid_, SIGKILL);
        wait4(pid_, &status, 0, &usage);
    }
    // Once reaped, the number may belong to another process, so the destructor must not signal it.
    pid_ = -1;
    result.elapsed = monotonic_seconds() - started_;
    // SIGINT is 2, so death by it gives 130, the same as a probe that exits with 130 itself.
    result.status =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.cpu =
        static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
            1e6;
    result.errors = read_file(errors_path_);
    return result;
}

temporary_directory::temporary_directory()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "keyboard-test-XXXXXX")
            .string();
    // mkdtemp fills in the X's in place; on failure path_ stays empty and the destructor removes
    // nothing.
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

temporary_directory::~temporary_directory()
{
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}
