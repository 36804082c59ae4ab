// The DOS's file handles: 0-4 belong to the standard devices, files get 5
// and up, at most 20 open at once.
#pragma once

#include "dos/drives/dos_drives.h"
#include "dos/drives/dos_program_file.h"

#include <cstdint>
#include <memory>
#include <string>

constexpr uint16_t FIRST_FILE_HANDLE = 5;
constexpr int MAX_OPEN_FILES = 20;

struct open_file {
    bool in_use = false;
    const drive_kind *kind = nullptr; // of the drive the file is on
    int fd = -1;                      // the host file
    program_image image;              // Z:'s executable, in its DOS view
    // Z:'s own file pointer; a host file's while bytes_ahead serves it
    // (the host file's own then stays at its start).
    uint64_t position = 0;
    // A host file's first bytes as read ahead, while they serve its reads.
    file_bytes bytes_ahead;
    int access = 0; // 0 read, 1 write, 2 both
    int drive = -1;
    std::string dos_path;          // "C:\DIR\NAME.EXT"
    uint32_t writer_directory = 0; // the directory's id, when open to write
    // Set to the end of the file and not moved since: each write lands at
    // the file's true end, whatever else appends to it meanwhile.
    bool at_end = false;
    // A character device's information word (bit 7 set), else 0.
    uint16_t device_information = 0;
};

// Null for a handle that is not open.
open_file *handle_find(uint16_t handle);
// A free entry and its handle, or null when 20 are open.
open_file *handle_allocate(uint16_t *handle);
// Closes the file (through its drive's kind) and frees the entry.
void handle_release(open_file *file);
// Closes every handle (a new start of the DOS).
void handles_reset();
