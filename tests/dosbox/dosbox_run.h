// Runs QUELOR.EXE in DOSBox without a window: a host directory mapped as
// C:, the executable and our helper programs on D:, keystrokes stored in
// the BIOS keyboard buffer first, then the program from a batch file; and
// gives back the 80x25 screen after the run and the ERRORLEVEL.
#pragma once

#include <string>
#include <vector>

struct dos_run_request {
    std::string drive_c; // the host directory mapped as C:
    // Or a raw hard disk image (tests/freedos/fat_disk.h) mounted as C:
    // with DOSBox's own FAT code.
    std::string drive_c_image;
    int image_cylinders = 40;
    std::string drive_e; // a host directory mapped as E:; empty: none
    std::vector<std::string> arguments; // QUELOR.EXE's command line
    std::string keys;                   // typed ahead, at most 15
    // Kilobytes of conventional memory left free for QUELOR.EXE by
    // HOLDMEM.COM, which holds the rest; 0: all of it.
    int free_kilobytes = 0;
    // MAKEHOLE.COM: a free block of this many kilobytes low in memory,
    // below a small resident block, the rest free above it; 0: none.
    int hole_kilobytes = 0;
    std::string machine = "svga_s3"; // DOSBox's: also cga, hercules
    std::string core = "auto";       // DOSBox's CPU core: normal, simple...
    std::string executable;          // empty: the built QUELOR.EXE
    // How the batch file starts it: a path, or a bare name found through
    // PATH, which then holds D:\.
    std::string command = "d:\\QUELOR.EXE";
    int timeout_seconds = 120;
};

struct dos_run_result {
    bool completed = false;        // the batch file ran to its end
    int status = -1;               // the ERRORLEVEL (0-255), -1 when none came
    std::vector<std::string> rows; // 25 rows in UTF-8, trailing blanks cut
    std::string problem;           // why the run did not complete
};

// A name with a number in it, formatted in one piece (printf's format with
// one %d).
std::string numbered(const char *format, int number);

// The end of a batch file that has run the program: ERRORLEVEL told as
// STATUS.TXT ("other" for a status outside the known ones), the screen
// dumped to SCREEN.BIN and DONE.TXT written, all on drive (such as "A:").
std::string batch_status_and_screen(const std::string &drive);

// Empty when DOSBox and the built QUELOR.EXE are at hand, else why not.
std::string dosbox_unavailable();
std::string built_dos_executable();

dos_run_result run_in_dosbox(const dos_run_request &request);

// The rows of a text-mode transcript of the Linux build as a screen: the
// lines with trailing blanks cut, blank rows at the end dropped.
std::vector<std::string> transcript_rows(const std::string &out);
// The same cut for rows read from a screen.
std::vector<std::string> trimmed_rows(std::vector<std::string> rows);

// Compares the rows of a screen with a transcript's: row by row when the
// window never scrolled; else the banner, and the window's rows with the
// transcript's last ones (rows that scrolled off are only in the
// transcript).
void expect_same_screen(const std::vector<std::string> &screen,
                        const std::vector<std::string> &transcript);
