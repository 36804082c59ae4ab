// DOS's error codes, and the one place where host errors become them.
#pragma once

#include <cstdint>

constexpr uint16_t DOS_INVALID_FUNCTION = 0x01;
constexpr uint16_t DOS_FILE_NOT_FOUND = 0x02;
constexpr uint16_t DOS_PATH_NOT_FOUND = 0x03;
constexpr uint16_t DOS_TOO_MANY_OPEN_FILES = 0x04;
constexpr uint16_t DOS_ACCESS_DENIED = 0x05;
constexpr uint16_t DOS_INVALID_HANDLE = 0x06;
constexpr uint16_t DOS_INVALID_ACCESS = 0x0C;
constexpr uint16_t DOS_INVALID_DRIVE = 0x0F;
constexpr uint16_t DOS_NO_MORE_FILES = 0x12;
constexpr uint16_t DOS_FILE_EXISTS = 0x50;

// Which part of a path a failed host call was about: a directory on the way
// (a missing one is "path not found") or the last part ("file not found").
enum class path_part { directory, last };

uint16_t dos_error_from_host(int host_error, path_part part);
