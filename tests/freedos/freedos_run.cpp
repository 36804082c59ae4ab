#include "freedos_run.h"

#include "dosbox_run.h"
#include "harness.h"
#include "host/cp437.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_BYTES = SCREEN_ROWS * SCREEN_COLUMNS * 2;

std::string floppy_image()
{
    const char *from_environment = std::getenv("QUELOR_FREEDOS_FLOPPY");
    if (from_environment != nullptr && *from_environment != '\0') {
        return from_environment;
    }
    return QUELOR_FREEDOS_FLOPPY;
}

std::string cut_trailing_blanks(std::string row)
{
    while (!row.empty() && row.back() == ' ') {
        row.pop_back();
    }
    return row;
}

std::vector<std::string> screen_rows(const std::string &screen)
{
    std::vector<std::string> rows;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string text;
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            auto code = static_cast<uint8_t>(screen[static_cast<size_t>(
                (row * SCREEN_COLUMNS + column) * 2)]);
            text += cp437_utf8(code);
        }
        rows.push_back(cut_trailing_blanks(text));
    }
    return rows;
}

std::string batch_file(const freedos_request &request)
{
    std::string batch = "@echo off\r\nc:\r\n";
    for (const std::string &line : request.before) {
        batch += line + "\r\n";
    }
    if (request.hole_kilobytes > 0) {
        batch += "A:\\MAKEHOLE.COM " + std::to_string(request.hole_kilobytes) +
                 "\r\n";
    }
    if (request.free_kilobytes > 0) {
        batch += "A:\\HOLDMEM.COM " + std::to_string(request.free_kilobytes) +
                 "\r\n";
    }
    if (!request.keys.empty()) {
        batch += "A:\\PUTKEYS.COM " + request.keys + "\r\n";
    }
    batch += request.command;
    for (const std::string &argument : request.arguments) {
        batch += " " + argument;
    }
    batch += "\r\n";
    batch += batch_status_and_screen("A:");
    batch += "A:\\QEXIT.COM\r\n";
    return batch;
}

// Gives QEMU's monitor one command and a moment to act on it.
void tell_monitor(const std::string &socket_path, const std::string &command)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(),
                 sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) ==
        0) {
        std::string line = command + "\n";
        usleep(200000);
        // QEMU may have ended meanwhile (its guest done): no SIGPIPE.
        if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(line.size())) {
            usleep(300000);
        }
    }
    close(fd);
}

// Asks QEMU's monitor to save the text page into file: how a run that
// hangs looked when it was given up.
void save_screen(const std::string &socket_path, const std::string &file)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(),
                 sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) ==
        0) {
        std::string command = "pmemsave 0xb8000 " +
                              std::to_string(SCREEN_BYTES) + " \"" + file +
                              "\"\n";
        usleep(200000);
        if (send(fd, command.data(), command.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(command.size())) {
            usleep(500000);
        }
    }
    close(fd);
}

// Runs QEMU to its end, or gives up after the timeout: empty when it ended
// by itself, else what went wrong (with the screen it showed then).
std::string run_qemu(const std::vector<std::string> &words,
                     const std::string &log, const std::string &monitor,
                     const std::string &hung_screen, int timeout_seconds,
                     bool keep_pressing_space)
{
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        int null_input = open("/dev/null", O_RDONLY);
        if (null_input >= 0) {
            dup2(null_input, 0);
        }
        std::vector<std::string> copy = words;
        std::vector<char *> argv;
        for (std::string &word : copy) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) {
        return std::string("QEMU could not be started: ") +
               std::strerror(errno);
    }
    for (int waited_ms = 0;; waited_ms += 20) {
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return "";
        }
        if (keep_pressing_space && waited_ms > 0 && waited_ms % 2000 == 0) {
            tell_monitor(monitor, "sendkey spc");
            waited_ms += 500;
        }
        if (waited_ms >= timeout_seconds * 1000) {
            save_screen(monitor, hung_screen);
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            std::string problem = "FreeDOS did not end within " +
                                  std::to_string(timeout_seconds) + " s";
            if (file_present(hung_screen) &&
                read_file(hung_screen).size() == SCREEN_BYTES) {
                problem += "; the screen then:";
                for (const std::string &row :
                     screen_rows(read_file(hung_screen))) {
                    if (!row.empty()) {
                        problem += "\n  " + row;
                    }
                }
            }
            return problem;
        }
        usleep(20000);
    }
}

// Prepares the floppy and C: afresh and boots them once: empty when QEMU
// ended by itself, else what went wrong.
std::string boot_once(const freedos_request &request, const temp_dir &work,
                      const std::string &floppy, const std::string &disk)
{
    write_file(floppy, read_file(floppy_image())); // never the original
    const char *helpers[] = {"SCRDUMP.COM", "PUTKEYS.COM", "HOLDMEM.COM",
                             "MAKEHOLE.COM", "QEXIT.COM"};
    std::vector<std::string> copy = {"mcopy", "-o", "-i", floppy};
    write_file(work / "QUELOR.EXE",
               read_file(request.executable.empty() ? QUELOR_DOS_EXECUTABLE
                                                    : request.executable));
    copy.push_back(work / "QUELOR.EXE");
    for (const char *helper : helpers) {
        copy.push_back(std::string(DOS_HELPER_DIR) + "/" + helper);
    }
    write_file(work / "AUTOEXEC.BAT", batch_file(request));
    copy.push_back(work / "AUTOEXEC.BAT");
    copy.push_back("::/");
    std::string output;
    if (run_tool(copy, &output) != 0) {
        return "the floppy could not be prepared: " + output;
    }
    std::string problem = make_fat_disk(disk, request.drive_c, request.disk);
    if (!problem.empty()) {
        return problem;
    }

    // C: is a virtio disk, which DOS reaches through the BIOS's INT 13h
    // as it would an IDE disk. Not IDE: the kernel resets its hard disks
    // at the start, and QEMU ends an IDE reset in its main thread some
    // time after the guest has gone on and selected the master again; on
    // a busy machine the reset comes after the selection, leaves the
    // absent slave selected, and the BIOS waits for ever for it to be
    // ready (" - InitDisk" on the screen, or a hang in the middle of a
    // run when DOS resets the disk after an error).
    std::vector<std::string> words = {
        QEMU_PROGRAM, "-display",
        "none",       "-no-reboot",
        "-m",         "8",
        "-net",       "none",
        "-serial",    "none",
        "-parallel",  "none",
        "-monitor",   "unix:" + (work / "monitor") + ",server=on,wait=off",
        "-device",    "isa-debug-exit,iobase=0xf4,iosize=0x04",
        "-drive",     "file=" + floppy + ",format=raw,if=floppy,index=0",
        "-drive",     "file=" + disk + ",format=raw,if=virtio",
        "-boot",      "a"};
    if (request.second_floppy) {
        words.push_back("-drive");
        words.push_back("if=floppy,index=1"); // a drive with no disk in it
    }
    std::remove((work / "hung.bin").c_str());
    return run_qemu(words, work / "qemu.log", work / "monitor",
                    work / "hung.bin", request.timeout_seconds,
                    request.keep_pressing_space);
}

// Whether a run that did not end stopped before the program ever showed
// its banner: the boot, not the test, stalled.
bool boot_stalled(const std::string &hung_screen)
{
    if (!file_present(hung_screen) ||
        read_file(hung_screen).size() != SCREEN_BYTES) {
        return false;
    }
    for (const std::string &row : screen_rows(read_file(hung_screen))) {
        if (row.find("QUELOR") != std::string::npos ||
            row.find("A:\\>") != std::string::npos) {
            return false;
        }
    }
    return true;
}

// Whether the FreeDOS kernel stopped in its own move into the high memory
// area: it checks the table of calls it is about to move, finds it changed,
// says "illegal relocation entry" and stops. Seen now and then (in 2 of
// 47 runs of the test command) on a machine busy with other QEMUs, before
// CONFIG.SYS's drivers and the shell were loaded: nothing of the
// project's had run.
bool kernel_move_failed(const std::string &hung_screen)
{
    if (!boot_stalled(hung_screen)) {
        return false;
    }
    for (const std::string &row : screen_rows(read_file(hung_screen))) {
        if (row.find("illegal relocation entry") != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string freedos_unavailable()
{
    if (std::string(QEMU_PROGRAM).empty()) {
        return "qemu-system-i386 is not installed (tools/install_deps.sh "
               "installs qemu-system-x86)";
    }
    std::string why = fat_tools_unavailable();
    if (!why.empty()) {
        return why;
    }
    if (floppy_image().empty() || !file_present(floppy_image())) {
        return "no FreeDOS boot floppy: set QUELOR_FREEDOS_FLOPPY (to cmake "
               "or in the environment) to a copy of one";
    }
    if (std::string(QUELOR_DOS_EXECUTABLE).empty() ||
        !file_present(QUELOR_DOS_EXECUTABLE)) {
        return "QUELOR.EXE was not built (it needs nasm; "
               "tools/install_deps.sh installs it)";
    }
    return "";
}

freedos_result run_in_freedos(const freedos_request &request)
{
    freedos_result result;
    temp_dir work;
    std::string floppy = work / "floppy.img";
    std::string disk = work / "c.img";
    result.problem = boot_once(request, work, floppy, disk);
    if (!result.problem.empty() && kernel_move_failed(work / "hung.bin")) {
        // That boot says nothing of the program: once more, afresh. Any
        // other stall stands as it is.
        result.problem = boot_once(request, work, floppy, disk);
    }
    if (!result.problem.empty()) {
        if (boot_stalled(work / "hung.bin")) {
            result.problem += "\n(the PC stopped before the program started)";
        }
        return result;
    }
    result.free_bytes = fat_disk_free_bytes(disk);
    if (!request.drive_c.empty()) {
        result.problem = read_fat_disk(disk, request.drive_c);
        if (!result.problem.empty()) {
            return result;
        }
    }
    auto from_floppy = [&](const char *name, std::string *bytes) {
        std::string target = work / name;
        std::string ignored;
        if (run_tool({"mcopy", "-n", "-i", floppy, std::string("::/") + name,
                      target},
                     &ignored) != 0) {
            return false;
        }
        *bytes = read_file(target);
        return true;
    };
    std::string done;
    if (!from_floppy("DONE.TXT", &done)) {
        result.problem = "the batch file did not reach its end; QEMU said: " +
                         read_file(work / "qemu.log");
        return result;
    }
    std::string status;
    std::string screen;
    from_floppy("STATUS.TXT", &status);
    from_floppy("SCREEN.BIN", &screen);
    result.status =
        status.rfind("other", 0) == 0 ? -2 : std::atoi(status.c_str());
    if (screen.size() != SCREEN_BYTES) {
        result.problem =
            "the screen dump holds " + std::to_string(screen.size()) + " bytes";
        return result;
    }
    result.rows = screen_rows(screen);
    result.completed = true;
    return result;
}
