// Failures on purpose, for tests of the failure paths (which permissions
// cannot produce when the tests run as root). From each --fault=HOOK:
//   open:PATH=ERROR   the next open or create (3Dh, 3Ch, 5Bh) of PATH fails
//   read:PATH=ERROR   the next read from a handle of PATH fails with ERROR
//   write:PATH=ERROR  the next write to a handle of PATH fails with ERROR
//   full:X=BYTES      drive X: is full once BYTES more bytes are written
// PATH is absolute with its drive, as DOS shows it (C:\DIR\FILE.EXE, any
// case); ERROR a DOS error code 1-255, decimal or hex with an h (0Ch). The
// same hook given twice fails the next two. A hook fails the host call
// that serves the DOS function (the open of the file, a read, a write), so
// every failure takes the road a real one would.
#pragma once

#include <string>
#include <vector>

// Puts the hooks into the DOS's table of host calls (the kernel's calls
// alone when there are none). False with *error (one line) for a hook that
// is not as above.
bool faults_install(const std::vector<std::string> &hooks, std::string *error);
