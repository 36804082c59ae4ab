/*
 * Runs the program in a child process, feeds it keys through a pipe and gathers what it prints,
 * its exit status and any signal that ended it. A test makes a temp_dir, puts files into it, fills
 * a run_request and calls run_quelor, which returns when both output pipes are closed or the time
 * is up. The raw output then goes through output_lines and window_lines to become the lines that
 * tests compare. Checksums and sound recordings are worked out here on their own, so that the
 * program's results have something to be held against.
 */
#include "harness.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

// QUELOR_TEST_EXECUTABLE runs the tests against another build (an older
// one, to see which cases it fails).
std::string built_executable()
{
    // A variable that is set but empty counts as not set.
    const char *other = std::getenv("QUELOR_TEST_EXECUTABLE");
    return other != nullptr && *other != '\0' ? other : QUELOR_EXECUTABLE;
}

// Gives -1 unless the tests run as root, because only root can switch to another user. 65534 is
// the customary number of "nobody", used when the system has no such entry.
int unprivileged_user()
{
    if (geteuid() != 0) {
        return -1;
    }
    const passwd *nobody = getpwnam("nobody");
    return nobody != nullptr ? static_cast<int>(nobody->pw_uid) : 65534;
}

namespace
{

// True when the user may start the file: every directory above it
// searchable, the file itself executable, as the kernel checks it.
bool user_can_execute(int user, const std::string &path)
{
    // Asked in a child, since a process that has given up root cannot take it back. The groups go
    // first: after setuid the right to change them is gone.
    pid_t child = fork();
    if (child == 0) {
        gid_t group = static_cast<gid_t>(user);
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
            setuid(static_cast<uid_t>(user)) != 0) {
            _exit(2);
        }
        // access() judges by the real user, which setuid called by root changes too. _exit skips
        // the exit handlers, which would otherwise delete the parent's copy of the executable.
        _exit(access(path.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork or a failed switch of user counts as "cannot execute", just like a refused
    // access.
    return child > 0 && waitpid(child, &status, 0) == child &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Returns the built executable if the user can start it, else a copy in a directory open to all.
// If that fails too, the result is empty and why holds the reason, so why must point to a string.
// A negative user means no switch and needs no trial.
std::string executable_for_user(int user, std::string *why)
{
    static temp_dir *copies = nullptr;
    std::string built = built_executable();
    if (user < 0 || user_can_execute(user, built)) {
        return built;
    }
    if (copies == nullptr) {
        copies = new temp_dir; // kept to the end of the tests' process
        // A local static's destructor runs when the process exits normally, and that removes the
        // copy's directory after the last test.
        static struct remover {
            ~remover()
            {
                delete copies;
            }
        } remove_at_exit;
    }
    std::string copy = *copies / "quelor";
    // Copied once in a test process; later calls find the file and use it again.
    if (!file_present(copy)) {
        // mkdtemp makes the directory with mode 0700, which no other user could enter.
        chmod(copies->path().c_str(), 0755);
        write_file(copy, read_file(built));
        chmod(copy.c_str(), 0755);
    }
    if (user_can_execute(user, copy)) {
        return copy;
    }
    *why = "user " + std::to_string(user) + " can reach neither " + built +
           " nor a copy of it in " + copies->path() +
           " (a directory above them that only its owner may enter?)";
    return "";
}

namespace
{

// Keeps a read or write from blocking the loop in run_quelor, which has to watch three pipes and
// the clock at once.
void set_nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The monotonic clock does not jump when the system's time is set, so deadlines reckoned from it
// hold.
double now_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

} // namespace

// The options in machine stand before the "--" and the program's arguments after it. A status of
// 124 to 127 can come from the child's preparation: 124 for limits, 125 for the user, 126 for the
// directory, 127 for the start itself.
run_result run_quelor(const run_request &request)
{
    std::vector<std::string> words;
    std::string executable = request.executable;
    if (executable.empty()) {
        std::string why;
        executable = request.user >= 0 ? executable_for_user(request.user, &why)
                                       : built_executable();
    }
    words.push_back(executable);
    words.insert(words.end(), request.machine.begin(), request.machine.end());
    words.push_back("--");
    words.insert(words.end(), request.arguments.begin(),
                 request.arguments.end());
    // These pointers lead into words, so words must not change from here until the child has
    // called execv.
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Blocked before the fork, so that the child has them blocked from its
    // first instruction on.
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    for (int number : request.blocked_signals) {
        sigaddset(&blocked, number);
    }
    sigprocmask(SIG_BLOCK, &blocked, &before);
    pid_t child = fork();
    // Only the parent gets its old mask back. The child keeps the signals blocked, and the mask
    // outlasts execv.
    if (child != 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    if (child == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // All six originals go, the duplicates stay. If the child kept the writing end of its own
        // input pipe, it would never see the end of input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1],
                       err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        for (const std::string &setting : request.environment) {
            // putenv keeps the pointer and makes no copy; the string belongs to request, which
            // outlives the execv.
            putenv(const_cast<char *>(setting.c_str()));
        }
        // Done before the switch of user, who may have no right to enter a test's directory.
        if (chdir(request.directory.c_str()) != 0) {
            _exit(126);
        }
        for (const auto &[resource, value] : request.limits) {
            // Soft and hard limit get the same value. This also precedes the switch of user, since
            // raising a hard limit takes root.
            rlimit limit{static_cast<rlim_t>(value),
                         static_cast<rlim_t>(value)};
            if (setrlimit(resource, &limit) != 0) {
                _exit(124);
            }
        }
        if (request.user >= 0) {
            gid_t group = static_cast<gid_t>(request.user);
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
                setuid(static_cast<uid_t>(request.user)) != 0) {
                _exit(125);
            }
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up the child's ends: while it held a writing end, its own reads would
    // never meet the end of output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Writing to a program that has already ended then returns an error; by default the signal
    // would end the tests. The setting stays in force for the test process.
    signal(SIGPIPE, SIG_IGN);
    set_nonblocking(in_pipe[1]);
    set_nonblocking(out_pipe[0]);
    set_nonblocking(err_pipe[0]);

    run_result result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    // Without input the pipe is closed at once, whatever the delay, and the program meets the end
    // of input on its first read.
    if (request.input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    double deadline = now_seconds() + request.timeout_seconds;
    double input_start = now_seconds() + request.input_delay_ms / 1000.0;
    // 0 means that no signal is to be sent, or that it has been sent already.
    double signal_due = request.signal != 0
                            ? now_seconds() + request.signal_delay_ms / 1000.0
                            : 0;
    // Goes on until both outputs are closed; input that is still unsent does not keep it going.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int count = 0;
        // Taken once for each round, so that the list of pipes and the waiting time below agree.
        // Input that is not yet due stays off the list: an empty pipe can be written to, and poll
        // would return at once, over and over.
        bool input_due = now_seconds() >= input_start;
        for (int fd : {input_due ? in_fd : -1, out_fd, err_fd}) {
            if (fd >= 0) {
                fds[count].fd = fd;
                fds[count].events = fd == in_fd ? POLLOUT : POLLIN;
                fds[count].revents = 0;
                ++count;
            }
        }
        int remaining = static_cast<int>((deadline - now_seconds()) * 1000);
        if (signal_due > 0 && now_seconds() >= signal_due) {
            kill(child, request.signal);
            signal_due = 0;
        }
        if (signal_due > 0) {
            // The cast cuts off fractions, so 1 is added: with 0.4 ms left the wait would be 0,
            // which below counts as the time limit reached.
            int until_signal =
                static_cast<int>((signal_due - now_seconds()) * 1000) + 1;
            remaining = std::min(remaining, until_signal);
        }
        if (in_fd >= 0 && !input_due) {
            int until_input =
                static_cast<int>((input_start - now_seconds()) * 1000) + 1;
            remaining = std::min(remaining, until_input);
        }
        // Out of time: after the kill the waitpid below reports SIGKILL in killed_by and -1 as the
        // status.
        if (remaining <= 0) {
            result.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        // An interrupted poll is no failure. The revents were set to 0 above, so the round does
        // nothing and the next begins.
        if (poll(fds, static_cast<nfds_t>(count), remaining) < 0 &&
            errno != EINTR) {
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            int fd = fds[i].fd;
            if (fd == in_fd) {
                ssize_t n = write(fd, request.input.data() + written,
                                  request.input.size() - written);
                if (n > 0) {
                    written += static_cast<size_t>(n);
                }
                // A pipe may take only part of the input, and written marks where to go on.
                // Closing after the last byte gives the program its end of input; an error, as
                // when the program has gone, also ends the sending.
                if (n < 0 || written == request.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                (fd == out_fd ? result.out : result.err)
                    .append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // End of output or a real error retires this pipe; -1 takes it off the list and
                // lets the loop end. EAGAIN and EINTR leave it open for the next round.
                close(fd);
                (fd == out_fd ? out_fd : err_fd) = -1;
            }
        }
    }
    // Closes what is still open after a time-out, or when the program ended without reading all
    // its input.
    for (int fd : {in_fd, out_fd, err_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    // An exit status and a signal exclude each other: -1 stands for "did not exit by itself", and
    // killed_by is 0 when it did.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.killed_by = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    return result;
}

temp_dir::temp_dir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
        "/quelor-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a buffer that may be changed and
    // that ends with a null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buffer.data();
}

// Errors are collected in a variable and dropped, since an exception from a destructor would end
// the tests. A directory gets its permissions before increment steps down into it.
temp_dir::~temp_dir()
{
    std::error_code error;
    // Read-only directories made by a test must not keep their contents.
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_directory(error)) {
            fs::permissions(it->path(), fs::perms::owner_all,
                            fs::perm_options::add, error);
        }
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

std::string temp_dir::operator/(const std::string &name) const
{
    return path_ + "/" + name;
}

// Replaces the content. Binary mode keeps CR, LF and the end-of-file mark as given. The directory
// must exist, or this throws.
void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A missing or unreadable file gives an empty string and no error; file_present tells it from an
// empty file.
std::string read_file(const std::string &path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// True for a directory as well, and false when the question itself fails.
bool file_present(const std::string &path)
{
    std::error_code error;
    return fs::exists(path, error);
}

void make_directory(const std::string &path)
{
    fs::create_directories(path);
}

// A CRC-32 without its final inversion: zlib inverts the result and the exclusive-or turns it
// back. No bytes give 0 from zlib and so 4294967295; "abc" gives 891568578 and so 3403398717.
uint32_t file_checksum(const std::string &bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(bytes.data()),
                static_cast<uInt>(bytes.size()));
    return static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
}

// A line ends at LF, and one CR before it is dropped. Empty lines are kept, and so is a last line
// without an end: "a", CR LF, CR LF, "b" gives "a", "" and "b".
std::vector<std::string> output_lines(const std::string &out)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : out) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Leaves out the first three lines of the output. With three or fewer there is nothing after them,
// and the result is empty.
std::vector<std::string> window_lines(const std::string &out)
{
    std::vector<std::string> lines = output_lines(out);
    if (lines.size() <= 3) {
        return {};
    }
    return std::vector<std::string>(lines.begin() + 3, lines.end());
}

bool has_line(const std::vector<std::string> &lines, const std::string &text)
{
    for (const std::string &line : lines) {
        if (line == text) {
            return true;
        }
    }
    return false;
}

int find_line(const std::vector<std::string> &lines, const std::string &prefix)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        // rfind with position 0 looks at the start of the line only, so this is a test for a
        // prefix.
        if (lines[i].rfind(prefix, 0) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string join_lines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        text += line + "\n";
    }
    return text;
}

// Puts together text that ran over the edge of an 80-column screen: 100 characters arrive as rows
// of 80 and 20 and leave as one line. A row of exactly 80 is taken to go on in the next, even if
// it ended there.
std::vector<std::string> unwrapped_lines(const std::vector<std::string> &lines)
{
    std::vector<std::string> joined;
    bool continues = false;
    for (const std::string &line : lines) {
        if (continues) {
            joined.back() += line;
        } else {
            joined.push_back(line);
        }
        continues = line.size() == 80;
    }
    return joined;
}

// Counts each byte after a 44-byte header as one sample, and those other than 128, the middle of
// unsigned 8-bit sound, as sounding: 11025 of them make half a second. Gives -1 if the file is too
// short or lacks the RIFF and WAVE marks.
double sounding_seconds(const std::string &wav_path)
{
    std::string wav = read_file(wav_path);
    constexpr size_t header_size = 44;
    if (wav.size() < header_size || wav.compare(0, 4, "RIFF") != 0 ||
        wav.compare(8, 4, "WAVE") != 0) {
        return -1;
    }
    size_t sounding = 0;
    for (size_t i = header_size; i < wav.size(); ++i) {
        if (static_cast<unsigned char>(wav[i]) != 128) {
            ++sounding;
        }
    }
    // 22050 samples a second; a square wave is never at the middle.
    return static_cast<double>(sounding) / 22050.0;
}
