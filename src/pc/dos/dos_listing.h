// Listing a host directory as DOS sees it: its regular files and
// directories (links, FIFOs, sockets and devices are not shown), each under
// its DOS name, in DOS order, with "." and ".." first where it is no root.
#pragma once

#include "dos/dos_tree.h"

#include <sys/stat.h>
#include <vector>

bool is_shown(mode_t mode);

// The entries of the open directory fd; false when it cannot be read.
bool list_entries(int fd, bool root, std::vector<directory_entry> *entries);
