// What the DOS keeps of the directories it has met, by their registry id:
// the table (a directory's entries in DOS order, with what was last seen of
// each entry), the change watch that keeps it current, the descriptor kept
// open, the DOS's own writers in it. This file alone decides what is still
// valid: the watch's reports, the DOS's own writes, a mount placed or
// removed and what the host shows all come through invalidate().
//
// A table serves while its watch (set before it was listed) has reported
// nothing and every directory above is watched too; unwatched (a drive
// whose file system does not report every change), while the directory's
// times hold, checked at every use. An entry's state serves while the
// table's epoch stands; its attribute while its inode and change time
// stand. The tables of at least KEPT_TABLES directories are kept, and of
// more while they hold no more than KEPT_ENTRIES entries in all; the least
// recently used goes first, and its watch with it.
#pragma once

#include "dos/host/dos_beneath.h"
#include "dos/sources/dos_snapshot.h"
#include "dos/sources/dos_tree.h"

#include <cstdint>
#include <list>
#include <memory>
#include <sys/stat.h>
#include <vector>

struct task_group;

struct directory_table {
    std::vector<directory_entry> entries;
    std::vector<entry_memo> memos; // one for each entry
    bool trusted = false; // the times held when it was listed (unwatched)
    timespec change_time{};
    timespec modify_time{};
    std::list<uint32_t>::iterator place; // in the order of use
    // Entries before this one have been looked at for reading ahead.
    size_t read_ahead_from = 0;
    // A search went through it: its subdirectories are being snapshot
    // ahead (the walk goes on below it).
    bool walked = false;
    std::shared_ptr<task_group> subdirectories;
};

struct directory_slot {
    std::unique_ptr<directory_table> table;
    uint32_t epoch = 1;   // moves on whenever entries may have changed
    bool current = false; // watched, and its watch has reported nothing
    int watch = -1;
    int writers = 0; // the DOS's own handles open for writing in it
    std::shared_ptr<host_fd> descriptor;
    std::list<uint32_t>::iterator descriptor_place;
    // The count of watches lost when every directory above was last found
    // watched: while no watch has gone since, they all still are.
    uint64_t above_watched = 0;
};

// The slot of a record id, or null for 0 or an id the registry never gave.
directory_slot *cache_slot(uint32_t id);

enum class invalid {
    states,  // the entries' contents or attributes changed
    listing, // entries came, went or moved: list it anew
    below,   // a subdirectory's name changed: it and all below it
    all,     // every directory (id unused): events were lost, or mounts
};
void invalidate(uint32_t id, invalid what);

// Takes in what the watches reported since the last look (and the quiet
// watch of id, where the DOS writes in it).
void collect_changes(uint32_t id = 0);

// Whether the table of id is current: listed, its watch has reported no
// change since, and every directory above is watched.
bool table_current(uint32_t id);
// Moves on whenever a table's epoch moves, a table or a watch comes or
// goes, or a table stops being current: while it stands, whatever was
// found current at an epoch still is.
uint64_t cache_changes();
// Whether an unwatched table still holds: its times are as they were.
bool table_unchanged(uint32_t id, int fd, const struct stat &status);

// Lists the open directory fd into the table of id (status its state just
// before), under a watch set first where the drive reports every change.
// Null, with errno, where it cannot be listed.
directory_table *list_table(uint32_t id, int fd, bool root,
                            const struct stat &status);
// Makes a snapshot taken ahead under watch the table of id; where the DOS
// keeps a current table of it, or writes in it, that one serves instead.
directory_table *adopt_table(uint32_t id, directory_snapshot snapshot,
                             int watch);
// The table was used: it goes last in the order of dropping.
void table_used(uint32_t id);

// A watch that a snapshot taken ahead held goes, unless a table uses it
// (the kernel gives a directory one watch).
void release_watch(int watch);

// The memo of entry in the table of id, or null (a stand-in, or an entry
// of a table no longer kept).
entry_memo *entry_memo_of(uint32_t id, const directory_entry &entry);
// What was seen of an entry: its state, at the table's epoch (the
// attribute kept while the inode and change time stay as they were), and
// its settled attribute (the state kept goes where status is another).
void remember_state(entry_memo &memo, const struct stat &status,
                    uint32_t epoch);
void remember_attribute(entry_memo &memo, const struct stat &status,
                        int attribute);
void status_from_memo(const entry_memo &memo, struct stat *status);

// Directory descriptors kept open (the last used, within a share of the
// descriptors the process may open).
void keep_descriptor(uint32_t id, const std::shared_ptr<host_fd> &descriptor);
std::shared_ptr<host_fd> kept_descriptor(uint32_t id);

// Whether the drive's root lies on a file system that reports every change.
bool drive_is_watched(int drive);

// The DOS opened a file for writing in the directory, or closed it: while
// it writes there, the directory's watch is a quiet one (no signal for
// each of its own writes), read at every use.
uint32_t writer_opened(const host_directory &directory);
void writer_closed(uint32_t id);

// What is kept of id goes (another directory now stands at its path).
void forget_directory(uint32_t id);
// Every descriptor and watch goes, and every table is checked against the
// host from now on (the process is out of descriptors).
void directory_cache_give_up();
void directory_cache_reset();
