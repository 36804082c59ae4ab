// The drives and DOS paths: which host directory a letter names, the
// current drive and directory, and the walk from a path to its directory.
#pragma once

#include "core/options.h"
#include "dos/drives/dos_drives.h"

#include <cstdint>
#include <string>

// Longest path DOS takes as given, without its NUL.
constexpr size_t DOS_PATH_LIMIT = 80;
// Longest full path a real DOS kernel resolves, its drive and colon
// counted: a path given relative to a deep current directory may be short
// and still reach past it.
constexpr size_t DOS_FULL_PATH_LIMIT = 128;

// Opens the mapped drives (C: is the working directory unless mapped) and
// finds the current drive and directory. False with *error on failure.
bool drives_install(const machine_options &options, std::string *error);

int current_drive();

// The directories the last walk holds open go (the process is out of
// descriptors): the next walk walks every part again.
void forget_last_walk();

// The longest path of a directory below the root of drive ("A\B", without
// the drive and the root's backslash) that a path DOS takes can step into:
// such a path names one more part at least ("A\B\F", "D:A\B\F"), and one
// relative to a current directory below the root may reach as far as the
// full form allows.
size_t longest_enterable_path(int drive);

// Walks every part of path but the last; *directory is then open and *last
// holds the last part as typed. 0, or the DOS error: 0Fh for a letter that
// names no drive, 3 for a path that is too long, holds characters DOS
// refuses, or names a directory that is not there, and 2 for one whose
// full form reaches past DOS_FULL_PATH_LIMIT only with its last part.
uint16_t resolve_parent(const char *path, host_directory *directory,
                        std::string *last);
