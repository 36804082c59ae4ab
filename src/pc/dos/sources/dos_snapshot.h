// A directory as one look at the host shows it: its own state, its entries
// in DOS order, and, where asked for, each entry's state and user.DOSATTRIB.
// Made by one function for both sources: the plain one makes one anew for
// every call and keeps nothing; the speed layer's threads make them ahead of
// the program and hand them over whole. A snapshot is never changed once
// made.
#pragma once

#include "dos/sources/dos_tree.h"

#include <sys/stat.h>
#include <vector>

struct host_call_table;

// What the DOS last saw of an entry: its state while the table's epoch
// stands, and what its user.DOSATTRIB gave while its inode and change time
// stay as they were (setting an extended attribute changes the change
// time). Kept small, for a table keeps one for each of its entries (tens
// of thousands in a tree): the times as seconds and nanoseconds apart, the
// mode's 16 bits (its type and permissions), the attribute's byte.
struct entry_memo {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modify_seconds = 0;
    int64_t change_seconds = 0;
    uint32_t modify_nanoseconds = 0;
    uint32_t change_nanoseconds = 0;
    uint32_t epoch = 0; // the table's epoch when the state was taken; 0 none
    uint16_t mode = 0;
    int16_t attribute = -2; // -2 not read, -1 none, else the bits

    timespec modify_time() const
    {
        return timespec{modify_seconds, modify_nanoseconds};
    }
    timespec change_time() const
    {
        return timespec{change_seconds, change_nanoseconds};
    }
    void set_change_time(const timespec &time)
    {
        change_seconds = time.tv_sec;
        change_nanoseconds = static_cast<uint32_t>(time.tv_nsec);
    }
};
static_assert(S_IFMT <= 0xFFFF && S_IFMT + 07777 <= 0xFFFF);

entry_memo memo_of(const struct stat &status, uint32_t epoch);

// The state of one entry as a snapshot took it (its attribute in
// state.attribute; its epoch unused).
struct entry_state {
    bool found = false; // the stat succeeded
    // The attribute was read after the clock tick of the entry's change
    // time, so a later change would show in that time.
    bool attribute_settled = false;
    int attribute_error = 0; // errno of the attribute read where it failed
    entry_memo state;
};

struct directory_snapshot {
    struct stat status {
    };                  // the directory's own, taken before it was listed
    int attribute = -2; // its own user.DOSATTRIB where read and settled
    std::vector<directory_entry> entries;
    std::vector<entry_state> states; // one for each entry where asked for
};

enum snapshot_parts : unsigned {
    SNAPSHOT_NAMES = 0,
    SNAPSHOT_STATES = 1,       // each entry's stat
    SNAPSHOT_ATTRIBUTES = 2,   // and its user.DOSATTRIB (with STATES)
    SNAPSHOT_THROUGH_PROC = 4, // attributes through /proc (no getxattrat)
};

// Takes the snapshot of the open directory fd (a drive's root shows no "."
// and ".."), through calls. False, with errno, where it cannot be listed.
bool snapshot_directory(const host_call_table &calls, int fd, bool root,
                        unsigned parts, directory_snapshot *into);

// The user.DOSATTRIB of the open file or directory fd whose state is
// status, through calls: the bits, or -1 for none; -2 where it could not
// be read, or was read within the clock tick of the change time (a change
// made after the read might then not show in that time).
int settled_attribute(const host_call_table &calls, int fd,
                      const struct stat &status);

// The state (and with attributes, user.DOSATTRIB) of one entry of the open
// directory, through calls.
void snapshot_entry(const host_call_table &calls, int directory_fd,
                    const std::string &name, unsigned parts, entry_state *into);
