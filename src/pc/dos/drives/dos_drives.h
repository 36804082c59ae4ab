// The drives, behind one small interface. A letter names nothing, a host
// directory (A: to Y:, as the machine options map them) or, for Z:, the
// program's own executable, read only. Each kind answers the DOS functions
// for a file or search on its drive; nothing outside a kind asks which
// letter a drive has.
#pragma once

#include "core/interrupts.h"
#include "dos/drives/dos_drive_roots.h"
#include "dos/names/dos_names.h"
#include "dos/sources/dos_tree.h"

#include <cstdint>
#include <string>

struct open_file;
struct search_state;

// The file a path names: its directory and its DOS name.
struct file_target {
    host_directory directory;
    fcb_name name{};
    std::string dos_path; // "C:\DIR\NAME.EXT"
};

// Every function returns 0 or a DOS error code.
struct drive_kind {
    // Opens the file into *file (access 0 read, 1 write, 2 both).
    uint16_t (*open)(const file_target &target, int access, open_file *file);
    // Creates or empties the file, with the attribute bits given; with
    // only_new, creates it only where it is missing (else 50h).
    uint16_t (*create)(const file_target &target, uint8_t attribute,
                       bool only_new, open_file *file);
    uint16_t (*remove)(const file_target &target);
    // The attribute bits of the file, for the checks of the functions.
    uint16_t (*attributes)(const file_target &target, uint8_t *attribute);
    // The first entry from search->next on in directory that matches, and
    // the next one of a search under way (record: its search record).
    uint16_t (*find_first)(search_state *search,
                           const host_directory &directory);
    uint16_t (*find_next)(search_state *search, const unsigned char *record);
    // Steps into the subdirectory named part of *directory.
    uint16_t (*enter)(host_directory *directory, const std::string &part);
    // An open file: a read into buffer, a write (count 0 ends the file at
    // the file pointer), a move of the file pointer (method 0-2).
    uint16_t (*read)(open_file *file, unsigned char *buffer, size_t count,
                     size_t *done);
    uint16_t (*write)(open_file *file, const unsigned char *data, size_t count,
                      size_t *done);
    uint16_t (*seek)(open_file *file, int method, int64_t offset,
                     uint64_t *position);
    void (*close)(open_file *file);
};

extern const drive_kind HOST_DRIVE_KIND;
extern const drive_kind PROGRAM_DRIVE_KIND;

// The kind of a drive, or null when the letter names none.
const drive_kind *drive_kind_of(int drive);

// Makes drive a host drive whose root is fd (takes ownership), or, with -1,
// a letter that names nothing.
void drives_set_root(int drive, int fd);
// Z: is the program's drive; every other letter names nothing until set.
void drives_reset();
