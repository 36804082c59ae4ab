// Listing a host directory as DOS sees it: every entry (links, FIFOs,
// sockets and devices too, as entries that cannot be opened), each under
// its DOS name, in DOS order, with "." and ".." first where it is no root;
// and finding a name in such a listing.
#pragma once

#include "dos/sources/dos_tree.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

bool is_file_or_directory(mode_t mode);

struct host_call_table;

// The entries of the open directory fd; false when it cannot be read.
// calls, where given, serve instead of the table in use (the pool's threads
// use the kernel's own).
bool list_entries(int fd, bool root, std::vector<directory_entry> *entries,
                  const host_call_table *calls = nullptr);

// The entry of a listing that name stands for: the one shown under it, or
// the host name that answers to it as its wider alias (an ambiguous entry,
// in *shared, where several do). Null with errno ENOENT when none.
const directory_entry *find_listed(const std::vector<directory_entry> &entries,
                                   const fcb_name &name,
                                   directory_entry *shared);

// The attribute bits of an entry that no user.DOSATTRIB decides, into
// *bits: "." and ".." are directories; an entry that cannot be opened is a
// system entry (hidden too where the name begins with "."), so that a
// search with the system bit finds it and one for files or directories
// does not. False for every other entry.
bool attributes_without_reading(const directory_entry &entry,
                                const struct stat &status, uint8_t *bits);
