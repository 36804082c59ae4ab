// Runs the built, stamped executable as a user does: machine options,
// program arguments, bytes on standard input, in a working directory of
// its own; and gives back what it wrote and how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct run_result {
    std::string out;
    std::string err;
    int status = -1;   // the exit status, or -1 when killed by a signal
    int killed_by = 0; // the signal that killed it, or 0
    bool timed_out = false;
};

struct run_request {
    std::vector<std::string> machine = {"--display=text"};
    std::vector<std::string> arguments; // the program's own
    std::string input;                  // then standard input ends
    int input_delay_ms = 0;             // before the input is written
    std::string directory = ".";        // the working directory
    std::string executable;             // empty: the built one
    int timeout_seconds = 60;
    std::vector<std::string> environment; // NAME=VALUE, added
    // Run as this user and group (after entering the directory), so that
    // permissions deny what they deny; -1: as the tests run.
    int user = -1;
    // Resource limits set in the child before the program starts (as
    // ulimit sets them): a resource of setrlimit and its soft and hard
    // limit.
    std::vector<std::pair<int, uint64_t>> limits;
    // A signal sent to the program this long after its start (0: none).
    int signal = 0;
    int signal_delay_ms = 0;
    // Signals blocked in the mask the program inherits.
    std::vector<int> blocked_signals;
};

// A user that permissions stop (nobody), or -1 when there is none or the
// tests cannot take another user's rights.
int unprivileged_user();

// The built executable where that user can reach it: the built one when
// the user may enter every directory above it, else a copy (byte for byte,
// its stamp included) in a folder of the tests' own under the temporary
// directory, which run_quelor then starts for that user. Empty, with *why
// saying so, when the user cannot reach even that copy.
std::string executable_for_user(int user, std::string *why);

// With request.user set and no executable given, starts the copy that
// executable_for_user gives (the run ends with status 127 when there is
// none).
run_result run_quelor(const run_request &request);

// A fresh directory under the system's temporary directory, removed with
// all it holds (read-only parts included) when the object goes.
class temp_dir
{
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const std::string &path() const
    {
        return path_;
    }
    std::string operator/(const std::string &name) const;

  private:
    std::string path_;
};

std::string built_executable();

// Seconds of sound in a recording made with --sound=wav:FILE (samples that
// are not silence); -1 when the file is no such recording.
double sounding_seconds(const std::string &wav_path);

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_present(const std::string &path);
void make_directory(const std::string &path); // with its parents

// The file checksum of the bytes: the complement of the standard CRC-32.
uint32_t file_checksum(const std::string &bytes);

// The output in lines (LF-separated; a CR before the LF is kept out).
std::vector<std::string> output_lines(const std::string &out);
// The lines after the banner (rows 0 to 2) that every run writes first.
std::vector<std::string> window_lines(const std::string &out);
// True when some line equals text.
bool has_line(const std::vector<std::string> &lines, const std::string &text);
// Index of the first line that begins with prefix, or -1.
int find_line(const std::vector<std::string> &lines, const std::string &prefix);
// Rows of 80 characters joined with the row after them: a long message
// as it was written before the screen wrapped it.
std::vector<std::string> unwrapped_lines(const std::vector<std::string> &lines);
std::string join_lines(const std::vector<std::string> &lines);
