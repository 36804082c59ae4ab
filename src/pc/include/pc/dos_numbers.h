// The numbers of DOS's INT 21h, shared by both sides of the crossing: the
// program's DOS services and the PC's DOS. Function numbers go in AH; a
// failed function sets carry and leaves its error code in AX.
#pragma once

#include <stdint.h>

constexpr uint8_t DOS_INTERRUPT = 0x21;

// Functions.
constexpr uint8_t DOS_SET_TRANSFER_AREA = 0x1A;
constexpr uint8_t DOS_GET_FREE_SPACE = 0x36;
constexpr uint8_t DOS_CREATE_FILE = 0x3C;
constexpr uint8_t DOS_OPEN_FILE = 0x3D;
constexpr uint8_t DOS_CLOSE_FILE = 0x3E;
constexpr uint8_t DOS_READ_FILE = 0x3F;
constexpr uint8_t DOS_WRITE_FILE = 0x40;
constexpr uint8_t DOS_DELETE_FILE = 0x41;
constexpr uint8_t DOS_MOVE_FILE_POINTER = 0x42;
constexpr uint8_t DOS_IOCTL = 0x44;
constexpr uint8_t DOS_FIND_FIRST = 0x4E;
constexpr uint8_t DOS_RESIZE_BLOCK = 0x4A;
constexpr uint8_t DOS_EXIT = 0x4C;
constexpr uint8_t DOS_FIND_NEXT = 0x4F;
constexpr uint8_t DOS_CREATE_NEW_FILE = 0x5B;
constexpr uint8_t DOS_COMMIT_FILE = 0x68; // DOS 3.3: buffers and entry to disk

// Access modes of 3Dh (AL, the low three bits) and methods of 42h (AL).
constexpr uint8_t DOS_ACCESS_READ = 0;
constexpr uint8_t DOS_ACCESS_WRITE = 1;
constexpr uint8_t DOS_ACCESS_BOTH = 2;
constexpr uint8_t DOS_SEEK_FROM_START = 0;
constexpr uint8_t DOS_SEEK_FROM_HERE = 1;
constexpr uint8_t DOS_SEEK_FROM_END = 2;
// IOCTL 44h, AL = 0: the device information word of handle BX in DX.
constexpr uint8_t DOS_IOCTL_GET_DEVICE_INFORMATION = 0x00;
constexpr uint16_t DOS_DEVICE_INFORMATION_IS_DEVICE = 0x0080;
// 36h's answer in AX for a drive that does not exist (carry is not set).
constexpr uint16_t DOS_NO_SUCH_DRIVE = 0xFFFF;

// Error codes.
constexpr uint16_t DOS_INVALID_FUNCTION = 0x01;
constexpr uint16_t DOS_FILE_NOT_FOUND = 0x02;
constexpr uint16_t DOS_PATH_NOT_FOUND = 0x03;
constexpr uint16_t DOS_TOO_MANY_OPEN_FILES = 0x04;
constexpr uint16_t DOS_ACCESS_DENIED = 0x05;
constexpr uint16_t DOS_INVALID_HANDLE = 0x06;
constexpr uint16_t DOS_NOT_ENOUGH_MEMORY = 0x08;
constexpr uint16_t DOS_INVALID_ACCESS = 0x0C;
constexpr uint16_t DOS_INVALID_DRIVE = 0x0F;
constexpr uint16_t DOS_NO_MORE_FILES = 0x12;
constexpr uint16_t DOS_GENERAL_FAILURE = 0x1F;
constexpr uint16_t DOS_FILE_EXISTS = 0x50;
// A critical error (a drive with no disk in it) answered Fail.
constexpr uint16_t DOS_CRITICAL_ERROR_FAILED = 0x53;

// Attribute bits of directory entries and search masks.
constexpr uint8_t DOS_ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint8_t DOS_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint8_t DOS_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint8_t DOS_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint8_t DOS_ATTRIBUTE_ARCHIVE = 0x20;
// Set in a search record for a character device that a name stands for.
constexpr uint8_t DOS_ATTRIBUTE_DEVICE = 0x40;
// A search mask that finds every file, whatever its attributes, and no
// directory.
constexpr uint8_t DOS_MASK_EVERY_FILE =
    DOS_ATTRIBUTE_READ_ONLY | DOS_ATTRIBUTE_HIDDEN | DOS_ATTRIBUTE_SYSTEM |
    DOS_ATTRIBUTE_ARCHIVE;

// The 43-byte search record in the transfer area.
constexpr uint32_t DOS_SEARCH_RECORD_SIZE = 43;
constexpr uint32_t DOS_SEARCH_KEPT_SIZE = 21; // DOS's own, between searches
constexpr uint32_t DOS_SEARCH_ATTRIBUTE_AT = 21;
constexpr uint32_t DOS_SEARCH_TIME_AT = 22;
constexpr uint32_t DOS_SEARCH_DATE_AT = 24;
constexpr uint32_t DOS_SEARCH_SIZE_AT = 26;
constexpr uint32_t DOS_SEARCH_NAME_AT = 30;
constexpr uint32_t DOS_SEARCH_NAME_SIZE = 13;
