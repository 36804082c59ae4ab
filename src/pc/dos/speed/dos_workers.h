// The speed layer's threads and their one queue of tasks, in the order the
// program will want them: tasks of two kinds, each claimed by one thread
// or taken back by the program's thread, never both.
//
// - Snapshot a directory: a subdirectory of a directory a search went
//   through is opened (below its parent, never through a link), watched,
//   and its snapshot taken (entries, their state and attributes), so that
//   the program's thread, stepping into it, finds its table made; its own
//   subdirectories are posted in turn, a bounded way ahead.
// - Open a file ahead: the next files of the kinds the program reads, in
//   the directory it goes through, are opened (a regular file only, as the
//   DOS's own opens do) and the kernel asked to read them into the page
//   cache; the program's open takes the descriptor while the directory is
//   unchanged.
//
// The program's thread never waits for a task that no thread has begun (it
// takes it back and does the work itself), and for one being done no
// longer than a bounded while. The threads take no signal, use the
// kernel's own host calls, and never touch the DOS's tables: a task holds
// its own copy of the names and a reference to its directory's descriptor.
// Only the program's thread frees what the tasks made.
#pragma once

#include "dos/host/dos_beneath.h"
#include "dos/sources/dos_snapshot.h"
#include "dos/sources/dos_tree.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

struct task_group;

// A subdirectory snapshot ahead, as the program's thread takes it.
struct directory_ahead {
    std::shared_ptr<host_fd> descriptor; // open for reading
    int watch = -1;                      // set before the snapshot
    directory_snapshot snapshot;         // with each entry's state
    // Its own subdirectories being snapshot in turn, or null.
    std::shared_ptr<task_group> below;

    directory_ahead() = default;
    directory_ahead(directory_ahead &&) = default;
    directory_ahead &operator=(directory_ahead &&) = default;
    // What is being snapshot below it, which nothing else reaches, is
    // cancelled: the threads take no more of it.
    ~directory_ahead();
};

// How far a directory lies below its drive's root in DOS characters ("A\B"
// is 3), and the longest such path a DOS path can step into on that drive:
// subdirectories beyond it are never snapshot ahead (no program could take
// them, and held, they would take the room of those it will).
struct dos_reach {
    size_t length = 0;
    size_t longest = SIZE_MAX;
};

// Whether the threads may take anything ahead now: they exist, no fault
// hook replaces a host call, and the process has descriptors to spare.
bool workers_available();

// Posts the subdirectories among entries (of the open directory
// directory_fd, kept open by directory, at reach) to be snapshot ahead,
// named from the table at epoch. above is the group the directory itself
// was named in, and name its host name there: the walk's order of the two.
// Null where nothing was posted.
std::shared_ptr<task_group>
snapshot_ahead(int directory_fd, const std::shared_ptr<host_fd> &directory,
               const std::vector<directory_entry> &entries, dev_t device,
               unsigned parts, const task_group *above, const std::string &name,
               uint32_t epoch, dos_reach reach);
// The group now stands for the table at epoch (it was adopted with it).
void group_named_at(task_group &group, uint32_t epoch);

// Takes the snapshot of subdirectory host made ahead and unchanged since,
// while the table it was named from stands at epoch; false where there is
// none (it is then never handed out).
bool take_directory_ahead(task_group &group, const std::string &host,
                          uint32_t epoch, directory_ahead *taken);
// The state and attribute of subdirectory host as its snapshot found it,
// on the same terms; never waits.
bool directory_ahead_state(task_group &group, const std::string &host,
                           uint32_t epoch, struct stat *status, int *attribute);

// Posts names (regular files of the directory id, open as directory_fd)
// to be opened ahead, at the table's epoch; with attributes, each file's
// user.DOSATTRIB is read too. The first bytes of each are read as well
// while one of a few buffers is free.
void open_ahead(int directory_fd, const std::shared_ptr<host_fd> &directory,
                std::vector<std::string> names, uint32_t id, uint32_t epoch,
                bool attributes);
// The state (and the settled attribute, or -2) of host as the descriptor
// opened ahead of it in directory id at this very epoch found it; false
// where there is none yet. Never waits, takes nothing.
bool opened_ahead_state(uint32_t id, uint32_t epoch, const std::string &host,
                        struct stat *status, int *attribute);
// The descriptor opened ahead of host in directory id at this very epoch,
// open for reading, with its state (and its first bytes where they were
// read too, else null); -1 where there is none.
int take_opened_ahead(uint32_t id, uint32_t epoch, const std::string &host,
                      struct stat *status, file_bytes *bytes);

// The watch reported something (or, with overflow, events were lost):
// nothing snapshot under it serves.
void ahead_watch_changed(int watch);
void ahead_overflow();
// The watches of snapshots that were let go untaken, since the last call.
std::vector<int> ahead_unused_watches();

// A descriptor the program's thread is done with (a file it read), closed
// by a thread soon after: closing a file costs the program's thread more
// than handing it on. At once where there are no threads.
void close_later(int fd);

// Takes back every task not begun, waits for those being done, and lets go
// of everything the tasks made and the queue holds (before the descriptors
// they use are closed, and when the process runs out of them).
void workers_settle();
