// The program's one road to DOS (INT 21h) for files and directories. Every
// operation returns 0 for success or a DOS error code; none prints or stops.
#pragma once

#include "pc/dos_numbers.h"

#include <cstdint>

// The register record of DOS and BIOS calls; each 8-bit register sits in the
// low byte of its own word.
struct register_block {
    uint16_t ds, es, si, di;
    uint16_t ah, al, bh, bl, ch, cl, dh, dl;
};

constexpr uint8_t ATTRIBUTE_READ_ONLY = DOS_ATTRIBUTE_READ_ONLY;
constexpr uint8_t ATTRIBUTE_HIDDEN = DOS_ATTRIBUTE_HIDDEN;
constexpr uint8_t ATTRIBUTE_SYSTEM = DOS_ATTRIBUTE_SYSTEM;
constexpr uint8_t ATTRIBUTE_DIRECTORY = DOS_ATTRIBUTE_DIRECTORY;
constexpr uint8_t ATTRIBUTE_ARCHIVE = DOS_ATTRIBUTE_ARCHIVE;

#pragma pack(push, 1)
// DOS's directory-search record, 43 bytes.
struct search_record {
    unsigned char reserved[21]; // kept by DOS between searches
    uint8_t attribute;
    uint16_t write_time;
    uint16_t write_date;
    uint32_t size;
    char name[13]; // the 8.3 name in upper case, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(search_record) == DOS_SEARCH_RECORD_SIZE);

// Loads the registers from in (ds and es only when non-zero), clears carry,
// issues the interrupt (number 0 issues none), then fills out. Returns 0
// when carry is clear, else ax, or 63h when ax is 0.
int interrupt_call(uint8_t number, const register_block *in,
                   register_block *out);

// mode 0 read, 1 write, 2 both; outside 0..3 yields -1 without a call.
int file_open(const char *path, int mode, uint16_t *handle);
int file_read(uint16_t handle, uint16_t count, void *buffer,
              uint16_t *count_read);
// method 0 from the start, 1 from the current position, 2 from the end;
// outside 0..3 yields -1 without a call.
int file_seek(uint16_t handle, int method, int32_t offset, uint32_t *position);
int file_close(uint16_t handle);
// DOS error codes that callers tell apart.
constexpr int DOS_ERROR_FILE_NOT_FOUND = DOS_FILE_NOT_FOUND;
constexpr int DOS_ERROR_PATH_NOT_FOUND = DOS_PATH_NOT_FOUND;
constexpr int DOS_ERROR_TOO_MANY_OPEN_FILES = DOS_TOO_MANY_OPEN_FILES;
constexpr int DOS_ERROR_ACCESS_DENIED = DOS_ACCESS_DENIED;
constexpr int DOS_ERROR_NOT_ENOUGH_MEMORY = DOS_NOT_ENOUGH_MEMORY;
constexpr int DOS_ERROR_INVALID_DRIVE = DOS_INVALID_DRIVE;
constexpr int DOS_ERROR_NO_MORE_FILES = DOS_NO_MORE_FILES;

// Find first of path with mask 27h in a record of its own: 0 when a file
// (ordinary, read-only, hidden, system or archived; not a directory)
// stands there, else the DOS error (0Fh: no such drive; 5: its directory
// cannot be listed).
int file_lookup(const char *path);
// 1 when path names a file, or a name in a directory that DOS may not list
// (it may stand there: only a name that is truly absent counts as none),
// else 0.
int file_exists(const char *path);
int search_first(const char *pattern, uint16_t mask, search_record *record);
int search_next(search_record *record);
// 0, or -1 on failure.
int file_delete(const char *path);

// 1 when DOS has a drive of that letter (A to Z, upper case), else 0, also
// for a character that is no letter. Asked with 36h (get free space),
// which every DOS answers with AX = FFFFh for a drive it does not have,
// where searches differ in their errors. On a PC with one floppy drive, B:
// is A: under another name, and DOS may ask for its disk first.
int drive_exists(char letter);
// 1 when handle stands for a character device (IOCTL 4400h: bit 7 of the
// device information), else 0; a DOS that cannot tell answers for a file.
int handle_is_device(uint16_t handle);
