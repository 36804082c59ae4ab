// The host entry: machine options, the PC, then the program.
#include "core/machine.h"
#include "core/options.h"
#include "pc/program.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef PC_PROGRAM_FILE
#define PC_PROGRAM_FILE "PROGRAM.EXE"
#endif
#ifndef PC_VERSION
#define PC_VERSION "0"
#endif

int main(int argc, char **argv)
{
    machine_options options;
    int program_first = argc;
    std::string error;
    switch (parse_machine_options(argc, argv, &options, &program_first,
                                  &error)) {
    case option_outcome::help:
        std::fputs(machine_options_help(argv[0]).c_str(), stdout);
        return 0;
    case option_outcome::version:
        std::printf("%s\n", PC_VERSION);
        return 0;
    case option_outcome::failed:
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 2;
    case option_outcome::run:
        break;
    }
    if (!pc_start(options)) {
        return 2;
    }
    // Argument 0 is the program's path on the PC: Z: holds its executable.
    static char program_path[] = "Z:\\" PC_PROGRAM_FILE;
    int program_argc = 1 + (argc - program_first);
    char **program_argv = new char *[static_cast<size_t>(program_argc) + 1];
    program_argv[0] = program_path;
    for (int i = program_first; i < argc; ++i) {
        program_argv[1 + i - program_first] = argv[i];
    }
    program_argv[program_argc] = nullptr;
    int status = dos_program_main(program_argc, program_argv);
    std::exit(status);
}
