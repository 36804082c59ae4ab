// Failures on purpose, for tests of the failure paths (which permissions
// cannot produce when the tests run as root). From each --fault=HOOK:
//   open:PATH=ERROR   the next open or create of PATH fails with ERROR
//   read:PATH=ERROR   the next read from a handle of PATH fails with ERROR
//   write:PATH=ERROR  the next write to a handle of PATH fails with ERROR
//   full:X=BYTES      drive X: is full once BYTES more bytes are written
// PATH is absolute with its drive, as DOS shows it (C:\DIR\FILE.EXE, any
// case); ERROR a DOS error code 1-255, decimal or hex with an h (0Ch). The
// same hook given twice fails the next two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class fault_operation { open, read, write };

// False with *error (one line) for a hook that is not as above.
bool faults_install(const std::vector<std::string> &hooks, std::string *error);

// The DOS error that the next operation on path (as host_directory's
// dos_path() and a name form it) must fail with, or 0. Uses the hook up.
uint16_t fault_take(fault_operation operation, const std::string &dos_path);

// How many more bytes a drive takes (SIZE_MAX without a hook), and the
// bytes just written to it.
uint64_t fault_room_left(int drive);
void fault_bytes_written(int drive, uint64_t count);
