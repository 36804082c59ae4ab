// DOS attribute bits of host entries: directory 10h; archive 20h on every
// file, read-only 01h when its owner may not write it; hidden 02h for names
// that begin with "."; or, where an entry carries user.DOSATTRIB (as DOS
// layers on Linux write it), its read-only, hidden, system and archive
// bits. A file system that takes no extended attributes is not asked again.
#pragma once

#include "pc/dos_numbers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

constexpr const char *DOS_ATTRIBUTE_XATTR = "user.DOSATTRIB";

// The bits that the user.DOSATTRIB of name in the directory gives, or -1;
// never follows a link. With remember, a device found without extended
// attributes is not asked again.
int read_entry_attribute(int directory_fd, const std::string &host,
                         dev_t device, bool remember = true);
// The text of the user.DOSATTRIB of host in the directory into text
// (getxattrat, or with through_proc through the directory's entry in
// /proc), through calls: its length, or -1 with errno.
struct host_call_table;
long read_attribute_text(const host_call_table &calls, int directory_fd,
                         const std::string &host, bool through_proc, char *text,
                         size_t size);
// The same for an open file.
int read_open_file_attribute(int fd);

// Whether entries of the device may carry extended attributes (none found
// unsupported so far), and whether they are read through /proc (the
// kernel lacks getxattrat). A failed read of the pool's tells them.
bool attributes_possible(dev_t device);
bool attributes_through_proc();
void attribute_read_failed(dev_t device, int error);

// The attribute bits from the host's state and what user.DOSATTRIB gave.
uint8_t attributes_from(const std::string &host, const struct stat &status,
                        int from_xattr);

// The attribute bits that a user.DOSATTRIB text gives, or -1.
int parse_dos_attribute_text(const char *text, size_t length);

void attributes_reset();
