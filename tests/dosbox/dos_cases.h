// The table of cases that QUELOR.EXE runs on a DOS (DOSBox, FreeDOS) and
// the Linux build runs beside it, on copies of the same tree: each case
// prepares a tree, gives the arguments and keys, and names the status.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct dos_case {
    const char *name;
    std::function<void(const std::string &)> prepare;
    std::vector<std::string> arguments;
    std::string keys;
    int status;
    // The baseline file's bytes after the run, where the case knows them
    // (nullptr: only compared with the Linux build's).
    const char *baseline_after = nullptr;
};

inline void PrintTo(const dos_case &c, std::ostream *out)
{
    *out << c.name;
}

const std::vector<dos_case> &dos_cases();

// A record line as both builds write it.
std::string record(const std::string &path, const std::string &bytes);
void copy_sample(const std::string &to);
// The sample tree with a baseline of its files as they are, and HELLO.COM
// changed after it was recorded when altered is set.
void sample_with_baseline(const std::string &to, bool altered);
// Bytes that are the same on every run and differ from chunk to chunk.
std::string pattern_bytes(size_t size, unsigned seed);
// Every path below root, relative to it, sorted.
std::vector<std::string> host_files(const std::string &root);

// Runs case c on the Linux build, on a tree of its own, and compares it
// with a DOS's run of it on dos_tree (its status and screen rows): the
// statuses, the screens row by row, which files are left and the baseline
// byte for byte.
void expect_same_as_linux_build(const dos_case &c, const std::string &dos_tree,
                                int dos_status,
                                const std::vector<std::string> &dos_screen);
