// The state of a directory's entries fetched by a small pool of host
// threads when the directory is listed, instead of one stat after another
// on the program's thread. The program's thread hands over the batch and
// waits for all of it, so to the program the DOS stays one thread; the
// pool's threads only look (stat and one extended attribute), never open.
#pragma once

#include "dos/dos_tree.h"

#include <sys/stat.h>
#include <vector>

struct fetched_entry {
    bool found = false; // the stat succeeded
    struct stat status {
    };
    int attribute = -2;      // -2 not read, -1 none, else the bits
    int attribute_error = 0; // errno of the attribute read where it failed
};

// Fetches the state of entries[i] (names in directory_fd) into fetched[i];
// with attributes, their user.DOSATTRIB as well (through getxattrat, or
// with through_proc via the directory's entry in /proc).
void fetch_entries(int directory_fd,
                   const std::vector<directory_entry> &entries, bool attributes,
                   bool through_proc, std::vector<fetched_entry> *fetched);
