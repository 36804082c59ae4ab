// The state of a directory's entries (stat and user.DOSATTRIB) fetched
// ahead by a small pool of host threads once the directory is listed,
// while the program's thread goes on. The program's thread never waits for
// an entry that no thread has begun: it takes such an entry back and looks
// at it itself; it waits only for one a thread is looking at right now.
// The pool's threads only look (stat and one extended attribute), never
// open, take no signal and never touch the DOS's tables: each batch holds
// its own copy of the names and a reference to the directory's descriptor.
#pragma once

#include "dos/host/dos_beneath.h"
#include "dos/sources/dos_tree.h"

#include <cstddef>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

struct fetched_entry {
    bool found = false;      // the stat succeeded
    entry_memo state;        // its epoch and attribute unused
    int attribute = -2;      // -2 not read, -1 none, else the bits
    int attribute_error = 0; // errno of the attribute read where it failed
    // The attribute was read after the clock tick of the entry's change
    // time, so a later change would show in that time.
    bool attribute_settled = false;
};

struct entry_batch;

// Hands the entries of the open directory directory_fd to the pool; null
// where the pool has no threads or has too much in hand (the program's
// thread then looks at each entry itself when it needs it). directory,
// where given, keeps the descriptor open while the batch lives; without
// it, the descriptor must stay open until settle_fetching. With
// attributes, user.DOSATTRIB is read as well (through getxattrat, or with
// through_proc via the directory's entry in /proc).
std::shared_ptr<entry_batch>
fetch_ahead(int directory_fd, const std::shared_ptr<host_fd> &directory,
            const std::vector<directory_entry> &entries, bool attributes,
            bool through_proc);

// Has the pool ask the kernel to read the regular files names of the
// directory into the page cache (nothing is read on the program's behalf,
// and nothing but a regular file is opened); as for fetch_ahead, directory
// keeps directory_fd open where given. A few of the files' descriptors
// (opened for reading) are kept for take_opened; null where the pool took
// nothing.
std::shared_ptr<entry_batch>
read_ahead_files(int directory_fd, const std::shared_ptr<host_fd> &directory,
                 std::vector<std::string> names);

// For the program's thread: the descriptor (open for reading) that the
// read-ahead kept of the file name, with its state as it was opened;
// -1 where it kept none (the name is then never opened by the batch).
// The caller must check that the name still stands for that inode.
int take_opened(entry_batch &batch, const std::string &name,
                struct stat *status);

// For the program's thread: the fetched state of entry index, into *got.
// False where the program's thread must look itself: no thread had begun
// it (it is then the program's for good) or the look failed. Waits only
// for an entry that a thread is looking at.
bool take_fetched(entry_batch &batch, size_t index, fetched_entry *got);

// Whether every entry of the batch is fetched or taken back.
bool batch_finished(const entry_batch &batch);
// After batch_finished: the state a thread fetched for entry index, or
// null where the program's thread took it back or the look failed.
const fetched_entry *batch_result(const entry_batch &batch, size_t index);

// Takes back what the pool has not begun and waits for what it is
// fetching: afterwards no thread uses a descriptor of any batch (before
// the drives' descriptors are closed).
void settle_fetching();

// The state of one entry (stat, and user.DOSATTRIB with attributes) into
// *into, through calls; as a thread of the pool fetches it.
struct host_call_table;
void fetch_entry_state(const host_call_table &calls, int directory_fd,
                       const std::string &name, bool attributes,
                       bool through_proc, fetched_entry *into);

// Whether the pool has threads (none where the process has one core, or
// in a child after a fork).
bool pool_has_threads();

// A spinning thread's pause between looks at what it waits for.
void pause_briefly();
// Other work for the pool's threads was posted (dos_listing_ahead.h):
// wakes one sleeping thread, or with many every one.
void pool_work_posted(bool many);

// A descriptor the program's thread is done with (a file it read), closed
// by one of the pool's threads soon after: closing a file costs the
// program's thread more than handing it on. Closed at once where the pool
// has no threads.
void close_later(int fd);
