// Runs the keyboard probe as a process of its own, with a chosen standard
// input, its standard error kept in a file.
#pragma once

#include <string>
#include <sys/resource.h>
#include <vector>

enum class probe_input { pipe, null_device, closed };

struct probe_result {
    int status = -1;    // exit status, or 128 + signal when killed
    std::string errors; // what it wrote on standard error
    double elapsed = 0; // seconds
    double cpu = 0;     // user and system seconds
};

class probe_process
{
  public:
    // keys, when given, stand in the pipe before the probe starts, so that
    // its first look at the keyboard already finds them.
    probe_process(const std::vector<std::string> &arguments, probe_input input,
                  const std::string &errors_path,
                  const std::string &keys = std::string());
    ~probe_process();
    void write_input(const std::string &bytes);
    void close_input();
    void send_signal(int number);
    // Waits until standard error holds text (or seconds pass).
    bool wait_for_errors(const std::string &text, double seconds);
    probe_result finish();

  private:
    int pid_ = -1;
    int input_ = -1;
    std::string errors_path_;
    double started_ = 0;
};

std::string read_file(const std::string &path);
double monotonic_seconds();

// A fresh temporary directory, removed with everything in it.
class temporary_directory
{
  public:
    temporary_directory();
    ~temporary_directory();
    const std::string &path() const
    {
        return path_;
    }

  private:
    std::string path_;
};
