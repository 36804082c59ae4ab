// The host entry: machine options, the PC, then the program.
#include "core/host_messages.h"
#include "core/machine.h"
#include "core/options.h"
#include "dos/dos.h"
#include "dos/functions/dos_errors.h"
#include "dos/functions/dos_locate.h"
#include "host/exit_signals.h"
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

namespace
{

// --locate: the host path that a DOS path stands for, on the drives of
// the options; the DOS's own lookup finds it, as an open would.
int locate(const machine_options &options)
{
    if (!dos_install(options)) {
        return 2;
    }
    std::string host_path;
    int error = dos_locate(options.locate.c_str(), &host_path);
    if (error == LOCATE_NO_HOST_DIRECTORY) {
        host_message("--locate: '" + options.locate +
                     "' is the program's own drive, with no host directory "
                     "behind it");
        return 2;
    }
    if (error != 0) {
        // A name that stands for no single file DOS opens (case twins, a
        // link, a FIFO) answers as no file at all, as an open finds it.
        const char *what = error == DOS_PATH_NOT_FOUND ? "no such directory"
                           : error == DOS_INVALID_DRIVE
                               ? "no such drive"
                               : "no file that DOS opens answers to it";
        host_message("--locate: '" + options.locate + "': " + what +
                     " (DOS error " + std::to_string(error) + ")");
        return 2;
    }
    std::string line = escape_controls(host_path) + "\n";
    std::fputs(line.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything is set up, so that no signal finds the process
    // unprepared.
    exit_signals_install();
    host_messages_set_program(argc > 0 ? argv[0] : nullptr);
    machine_options options;
    int program_first = argc;
    std::string error;
    switch (
        parse_machine_options(argc, argv, &options, &program_first, &error)) {
    case option_outcome::help: {
        std::string text = machine_options_help(
            escape_controls(host_program_name()).c_str(), dos_program_usage);
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    case option_outcome::version:
        std::printf("%s\n", PC_VERSION);
        return 0;
    case option_outcome::failed:
        host_message(error);
        return 2;
    case option_outcome::run:
        break;
    }
    if (options.has_locate) {
        return locate(options);
    }
    // A signal that came during the options ends the run before the PC
    // takes the screen.
    if (int number = exit_signals_pending()) {
        return 128 + number;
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
