// The host file behind a DOS name, for the user (--locate).
#pragma once

#include <string>

// The answer for Z:\ itself: a drive with no host directory behind it.
constexpr int LOCATE_NO_HOST_DIRECTORY = -1;

// 0 with the host path of the file or directory that the DOS path names
// (as an open would find it, aliases included; Z:'s program file is the
// running executable), or the DOS error when nothing answers to it. The
// DOS must have been installed.
int dos_locate(const char *dos_path, std::string *host_path);
