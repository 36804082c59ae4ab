/*
 * Runs a DOS program in DOSBox without a window and brings back its exit status and its screen as
 * text. A scratch directory mounted as drive D holds the program, the helpers and a generated
 * batch file; DOSBox runs as a child process with a time limit. The batch file passes its results
 * back as files on D, DONE.TXT last, and these are read once the child has ended. The functions at
 * the end bring a screen and the Linux build's output into the same form and compare them,
 * allowing for a screen that has scrolled.
 */
#include "dosbox_run.h"

#include "harness.h"
#include "host/cp437.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;
// Each cell takes two bytes, of which only the first, the character, is used: 25 * 80 * 2 = 4000
// bytes.
constexpr int SCREEN_BYTES = SCREEN_ROWS * SCREEN_COLUMNS * 2;

// The statuses told apart by the batch file's ladder; others are -2.
const int KNOWN_STATUSES[] = {0, 1, 2, 3, 130};

std::string cut_trailing_blanks(std::string row)
{
    while (!row.empty() && row.back() == ' ') {
        row.pop_back();
    }
    return row;
}

// The helpers run before the program, each only when the request asks for it. The status ladder
// must follow the command at once, since any program run in between would replace its ERRORLEVEL.
std::string batch_file(const dos_run_request &request)
{
    std::string batch = "@echo off\r\nc:\r\n";
    if (request.hole_kilobytes > 0) {
        batch += "d:\\MAKEHOLE.COM " + std::to_string(request.hole_kilobytes) +
                 "\r\n";
    }
    if (request.free_kilobytes > 0) {
        batch += "d:\\HOLDMEM.COM " + std::to_string(request.free_kilobytes) +
                 "\r\n";
    }
    if (!request.keys.empty()) {
        batch += "d:\\PUTKEYS.COM " + request.keys + "\r\n";
    }
    // A command without a backslash is looked up on drive D through the path; one with a backslash
    // runs as written.
    if (request.command.find('\\') == std::string::npos) {
        batch += "path d:\\\r\n";
    }
    batch += request.command;
    for (const std::string &argument : request.arguments) {
        batch += " " + argument;
    }
    batch += "\r\n";
    batch += batch_status_and_screen("d:");
    batch += "exit\r\n";
    return batch;
}

std::string configuration(const dos_run_request &request,
                          const std::string &drive_d)
{
    const std::string &machine = request.machine;
    const std::string &core = request.core;
    // An image, when given, takes the place of the directory as drive C. Its size is sector bytes,
    // sectors, heads and cylinders, so one cylinder is 512 * 63 * 16 = 516,096 bytes.
    std::string mount_c = request.drive_c_image.empty()
                              ? "mount c \"" + request.drive_c + "\"\n"
                              : "imgmount c \"" + request.drive_c_image +
                                    "\" -t hdd -size 512,63,16," +
                                    std::to_string(request.image_cylinders) +
                                    "\n";
    if (!request.drive_e.empty()) {
        mount_c += "mount e \"" + request.drive_e + "\"\n";
    }
    return "[sdl]\noutput=surface\n"
           "[dosbox]\nmachine=" +
           machine +
           "\n"
           "[cpu]\ncore=" +
           core +
           "\ncycles=max\n"
           "[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\n"
           "[dos]\nkeyboardlayout=none\n"
           "[autoexec]\n" +
           mount_c + "mount d \"" + drive_d + "\"\nd:\\RUN.BAT\nexit\n";
}

// Runs DOSBox to its end, or kills it after the timeout: empty when it
// ended by itself, else what went wrong.
std::string run_dosbox(const std::string &conf, const std::string &home,
                       const std::string &log, int timeout_seconds)
{
    pid_t child = fork();
    if (child == 0) {
        // A process group of its own, so that the kill after the timeout also reaches processes
        // that DOSBox started.
        setpgid(0, 0);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("HOME", home.c_str(), 1); // its own settings stay in here
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        int null_input = open("/dev/null", O_RDONLY);
        if (null_input >= 0) {
            dup2(null_input, 0);
        }
        execl(DOSBOX_PROGRAM, DOSBOX_PROGRAM, "-conf", conf.c_str(),
              static_cast<char *>(nullptr));
        // Reached only when execl failed. _exit keeps the child from writing out buffers copied
        // from the parent.
        _exit(127);
    }
    if (child < 0) {
        return std::string("DOSBox could not be started: ") +
               std::strerror(errno);
    }
    // WNOHANG makes waitpid return at once, so the loop looks every 20 ms. Only the sleeps are
    // counted: a limit of 1 s is 50 of them.
    for (int waited_ms = 0;; waited_ms += 20) {
        int status = 0;
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            // The status is not looked at. A crash or a failed execl also returns "", and the
            // caller notices it by the missing DONE.TXT.
            return "";
        }
        if (waited_ms >= timeout_seconds * 1000) {
            // The negative number addresses the whole group. The waitpid after it collects the
            // child, which would otherwise stay as a zombie.
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            return "DOSBox did not end within " +
                   std::to_string(timeout_seconds) + " s";
        }
        usleep(20000);
    }
}

} // namespace

// The format must hold exactly one conversion for an int: "/D%d" with 7 gives "/D7". Results are
// cut at 63 characters.
std::string numbered(const char *format, int number)
{
    char name[64];
    std::snprintf(name, sizeof name, format, number);
    return name;
}

std::string built_dos_executable()
{
    return QUELOR_DOS_EXECUTABLE;
}

std::string batch_status_and_screen(const std::string &drive)
{
    std::string batch;
    // ERRORLEVEL n holds for every status of n or more: from the top down.
    batch += "if errorlevel 131 goto other\r\n";
    // Needs KNOWN_STATUSES in ascending order. Wherever two neighbours leave a gap, a second test
    // catches the values between them: 130 is followed by a test for 4 that goes to other. A
    // status of 57 thus passes 131 and 130 and stops at 4, while 3 passes that too and reaches s3.
    for (int i = static_cast<int>(std::size(KNOWN_STATUSES)) - 1; i >= 0; --i) {
        int status = KNOWN_STATUSES[i];
        batch += "if errorlevel " + std::to_string(status) + " goto s" +
                 std::to_string(status) + "\r\n";
        if (i > 0 && KNOWN_STATUSES[i - 1] + 1 < status) {
            batch += "if errorlevel " +
                     std::to_string(KNOWN_STATUSES[i - 1] + 1) +
                     " goto other\r\n";
        }
    }
    // Each label jumps to dump, or the next label's echo would overwrite STATUS.TXT. Only :other,
    // the last, runs on into it.
    for (int status : KNOWN_STATUSES) {
        batch += ":s" + std::to_string(status) + "\r\necho " +
                 std::to_string(status) + " > " + drive +
                 "\\STATUS.TXT\r\ngoto dump\r\n";
    }
    batch += ":other\r\necho other > " + drive + "\\STATUS.TXT\r\n";
    batch +=
        ":dump\r\n" + drive + "\\SCRDUMP.COM " + drive + "\\SCREEN.BIN\r\n";
    // Written last, so its presence shows that the status and the screen dump were dealt with
    // before it.
    batch += "echo done > " + drive + "\\DONE.TXT\r\n";
    return batch;
}

// An empty string means that the tests can run; otherwise the text is the reason given for
// skipping them.
std::string dosbox_unavailable()
{
    if (std::string(DOSBOX_PROGRAM).empty()) {
        return "dosbox is not installed (tools/install_deps.sh installs it)";
    }
    if (built_dos_executable().empty() ||
        !file_present(built_dos_executable())) {
        return "QUELOR.EXE was not built (it needs nasm; "
               "tools/install_deps.sh installs it)";
    }
    return "";
}

dos_run_result run_in_dosbox(const dos_run_request &request)
{
    dos_run_result result;
    temp_dir tools;
    // Copied under this name whatever the source is called, so the command need not change with
    // the executable.
    write_file(tools / "QUELOR.EXE",
               read_file(request.executable.empty() ? built_dos_executable()
                                                    : request.executable));
    write_file(tools / "SCRDUMP.COM", read_file(DOS_HELPER_DIR "/SCRDUMP.COM"));
    write_file(tools / "PUTKEYS.COM", read_file(DOS_HELPER_DIR "/PUTKEYS.COM"));
    write_file(tools / "HOLDMEM.COM", read_file(DOS_HELPER_DIR "/HOLDMEM.COM"));
    write_file(tools / "MAKEHOLE.COM",
               read_file(DOS_HELPER_DIR "/MAKEHOLE.COM"));
    write_file(tools / "RUN.BAT", batch_file(request));
    temp_dir settings;
    std::string conf = settings / "run.conf";
    write_file(conf, configuration(request, tools.path()));
    result.problem = run_dosbox(conf, settings.path(), settings / "dosbox.log",
                                request.timeout_seconds);
    if (!result.problem.empty()) {
        return result;
    }
    if (!file_present(tools / "DONE.TXT")) {
        result.problem = "the batch file did not reach its end; DOSBox said: " +
                         read_file(settings / "dosbox.log");
        return result;
    }
    result.completed = true;
    std::string status = read_file(tools / "STATUS.TXT");
    // atoi stops at the blank that echo leaves behind the number: "130 " gives 130.
    result.status =
        status.rfind("other", 0) == 0 ? -2 : std::atoi(status.c_str());
    std::string screen = read_file(tools / "SCREEN.BIN");
    // Checked before the rows are cut, as the loop below indexes all 4000 bytes. The run no longer
    // counts as completed.
    if (screen.size() != SCREEN_BYTES) {
        result.completed = false;
        result.problem =
            "the screen dump holds " + std::to_string(screen.size()) + " bytes";
        return result;
    }
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string text;
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            // Row 1, column 2 is byte (80 + 2) * 2 = 164. Without the cast, codes above 127 would
            // be negative where char is signed.
            auto code = static_cast<uint8_t>(screen[static_cast<size_t>(
                (row * SCREEN_COLUMNS + column) * 2)]);
            text += cp437_utf8(code);
        }
        result.rows.push_back(cut_trailing_blanks(text));
    }
    return result;
}

// The blanks go first, as a row of spaces only counts as empty after that. Empty rows between
// others stay, so row numbers still agree.
std::vector<std::string> trimmed_rows(std::vector<std::string> rows)
{
    for (std::string &row : rows) {
        row = cut_trailing_blanks(row);
    }
    while (!rows.empty() && rows.back().empty()) {
        rows.pop_back();
    }
    return rows;
}

std::vector<std::string> transcript_rows(const std::string &out)
{
    return trimmed_rows(output_lines(out));
}

void expect_same_screen(const std::vector<std::string> &screen,
                        const std::vector<std::string> &transcript)
{
    constexpr size_t BANNER_ROWS = 3;
    auto row_of = [](const std::vector<std::string> &rows, size_t at) {
        return at < rows.size() ? rows[at] : std::string();
    };
    // Up to 25 rows need no scrolling, so row stands against row, and one that is missing on
    // either side counts as blank.
    if (transcript.size() <= static_cast<size_t>(SCREEN_ROWS)) {
        for (size_t row = 0; row < std::max(screen.size(), transcript.size());
             ++row) {
            EXPECT_EQ(row_of(screen, row), row_of(transcript, row))
                << "row " << row;
        }
        return;
    }
    for (size_t row = 0; row < BANNER_ROWS; ++row) {
        EXPECT_EQ(row_of(screen, row), row_of(transcript, row))
            << "row " << row;
    }
    // A window that scrolled is full, but for a last row that a final line
    // end left blank.
    size_t window =
        screen.size() > BANNER_ROWS ? screen.size() - BANNER_ROWS : 0;
    ASSERT_GE(window, static_cast<size_t>(SCREEN_ROWS) - BANNER_ROWS - 1)
        << "the transcript scrolled, the screen did not";
    // The rows below the banner must be the transcript's last ones. With 40 transcript rows and 24
    // on the screen, the window is 21 and from is 19, so screen rows 3 to 23 meet transcript rows
    // 19 to 39.
    size_t from = transcript.size() - window;
    for (size_t row = 0; row < window; ++row) {
        EXPECT_EQ(screen[BANNER_ROWS + row], transcript[from + row])
            << "row " << BANNER_ROWS + row;
    }
}
