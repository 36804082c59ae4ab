// The machine options: everything on the host command line before the
// program's own arguments. One table holds them all (options.cpp).
#pragma once

#include <array>
#include <string>
#include <vector>

enum class video_adapter { vga, cga, mda };
enum class display_kind { automatic, terminal, text };
// How the DOS learns what its host directories hold: keeping what it saw
// while it provably holds, or asking the host anew for every call.
enum class dos_directory_source { cached, plain };

struct machine_options {
    video_adapter video = video_adapter::vga;
    display_kind display = display_kind::automatic;
    std::string sound; // empty: the display's default
    std::string log;   // a file the text transcript is appended to, or empty
    std::array<std::string, 26> drives{}; // host directory per letter
    std::vector<std::string> faults;      // fault hooks of the DOS, for tests
    dos_directory_source directory_source = dos_directory_source::cached;
    std::string locate; // a DOS path whose host path to print, then end
    bool has_locate = false;
};

enum class option_outcome { run, help, version, failed };

// Parses argv[1..] up to the first argument that does not begin with "--"
// (or past a lone "--"); *program_first is the index of the first program
// argument. On failure, *error holds one line for standard error.
option_outcome parse_machine_options(int argc, char **argv,
                                     machine_options *options,
                                     int *program_first, std::string *error);

// The machine options, then the program's own usage when it has one.
std::string machine_options_help(const char *executable,
                                 const char *program_usage);
