// The DOS numbers the C library uses: INT 21h, its functions and the
// error codes it looks at.
#pragma once

#include <stdint.h>

constexpr uint8_t DOS_INTERRUPT = 0x21;

constexpr uint8_t DOS_CREATE = 0x3C;
constexpr uint8_t DOS_OPEN = 0x3D;
constexpr uint8_t DOS_CLOSE = 0x3E;
constexpr uint8_t DOS_READ = 0x3F;
constexpr uint8_t DOS_WRITE = 0x40;
constexpr uint8_t DOS_SEEK = 0x42;
constexpr uint8_t DOS_CREATE_NEW = 0x5B;
constexpr uint8_t DOS_RESIZE_BLOCK = 0x4A;
constexpr uint8_t DOS_EXIT = 0x4C;

constexpr uint8_t DOS_OPEN_READ = 0;
constexpr uint8_t DOS_OPEN_READ_WRITE = 2;
constexpr uint8_t DOS_SEEK_FROM_START = 0;
constexpr uint8_t DOS_SEEK_FROM_HERE = 1;
constexpr uint8_t DOS_SEEK_FROM_END = 2;

constexpr uint16_t DOS_ERROR_FILE_NOT_FOUND = 0x02;
constexpr uint16_t DOS_ERROR_GENERAL_FAILURE = 0x1F;
constexpr uint16_t DOS_ERROR_FILE_EXISTS = 0x50;
