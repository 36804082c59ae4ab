// The host file behind a DOS name, for the user (--locate).
#pragma once

#include <string>

// 0 with the host path of the file or directory that the DOS path names
// (as an open would find it, aliases included), or the DOS error when
// nothing answers to it. The DOS must have been installed.
int dos_locate(const char *dos_path, std::string *host_path);
