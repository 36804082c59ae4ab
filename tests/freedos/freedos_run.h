// Runs QUELOR.EXE on FreeDOS, a real DOS kernel, booted from a copy of a
// boot floppy on an emulated PC with a real BIOS (QEMU), headless: the
// floppy's AUTOEXEC.BAT replaced by a batch file of ours, QUELOR.EXE and
// our helper programs on the floppy (A:), a test's tree on a FAT16 hard
// disk (C:), and the emulator ended by the batch file through QEMU's exit
// port. Gives back the 80x25 screen, the ERRORLEVEL and C:'s files.
//
// The boot floppy is not part of the project: its path comes from the
// build (QUELOR_FREEDOS_FLOPPY) or the environment variable of that name.
#pragma once

#include "fat_disk.h"

#include <string>
#include <vector>

struct freedos_request {
    // The host tree put on C:, and where C:'s files are put back after
    // the run (the tree is emptied first).
    std::string drive_c;
    fat_disk_options disk;
    std::vector<std::string> arguments; // QUELOR.EXE's command line
    std::string keys;                   // typed ahead, at most 15
    // MAKEHOLE.COM: a free block of this many kilobytes low in memory,
    // below a small resident block; 0: none.
    int hole_kilobytes = 0;
    // HOLDMEM.COM: all conventional memory held but this many kilobytes;
    // 0: none.
    int free_kilobytes = 0;
    bool second_floppy = false; // a drive B: with no disk in it
    // The space bar pressed every two seconds while the PC runs, for what
    // waits for a key that cannot be typed ahead (DOS's own prompts empty
    // the keyboard's buffer first).
    bool keep_pressing_space = false;
    // Lines the batch file runs on C: before QUELOR.EXE.
    std::vector<std::string> before;
    std::string executable; // empty: the built QUELOR.EXE
    std::string command = "A:\\QUELOR.EXE";
    int timeout_seconds = 60;
};

struct freedos_result {
    bool completed = false;        // the batch file ran to its end
    int status = -1;               // the ERRORLEVEL, -2 for one not told
    std::vector<std::string> rows; // 25 rows in UTF-8, trailing blanks cut
    std::string problem;           // why the run did not complete
    long free_bytes = -1;          // C:'s free bytes after the run
};

// Empty when QEMU, mtools, the boot floppy and QUELOR.EXE are at hand,
// else why not.
std::string freedos_unavailable();

freedos_result run_in_freedos(const freedos_request &request);
