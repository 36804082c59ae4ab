// The directories the DOS has met, one record each, named by an id that
// search records carry (1 and up; 0 names none). A record stands for one
// directory (device and inode) at one path; where another directory comes
// to stand at that path, it gets a new record and the old one keeps nothing.
// What the caches keep of a directory sits in its record (its descriptor
// in the descriptor cache); each cache's own file says what its fields
// mean.
#pragma once

#include "dos/host/dos_beneath.h"
#include "dos/sources/dos_tree.h"
#include "dos/speed/dos_listing_ahead.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

struct entry_batch;

// A directory's table as the listing cache keeps it.
struct kept_table {
    bool trusted = false; // the times held when it was listed
    timespec change_time{};
    timespec modify_time{};
    std::list<uint32_t>::iterator place; // in the cache's order of use
    std::vector<directory_entry> entries;
    // The entries' state being fetched by the metadata pool since the
    // listing (dos_cached_source.cpp), for the epoch it was listed at.
    std::shared_ptr<entry_batch> ahead;
    uint32_t ahead_epoch = 0;
    // Entries before this one have been looked at for reading ahead
    // (dos_read_ahead.h).
    size_t read_ahead_from = 0;
    // Its subdirectories being listed ahead (dos_listing_ahead.h), once a
    // search went through it.
    subdirectories_ahead subdirectories;
    bool walked = false;
};

// A record names its directory by its parent's record and its own name,
// not by the whole path: 200,000 directories then cost what their names
// take, not their paths.
struct directory_record {
    uint32_t parent = 0; // the record of the directory above, 0 for a root
    int drive = -1;
    std::string host_name;  // its name in the parent; empty for a root
    char dos_name[13] = {}; // "NAME.EXT" as the parent's listing shows it
    dev_t device = 0;
    ino_t inode = 0;

    bool is_root() const
    {
        return host_name.empty();
    }
    bool listed() const
    {
        return table != nullptr;
    }

    // The listing cache (dos_listing_cache.cpp): the table, while kept.
    std::unique_ptr<kept_table> table;
    uint32_t epoch = 1; // moves on whenever entries may have changed

    // The change watch (dos_watched_tables.cpp).
    int watch = -1;        // while the table is kept on a watching system
    bool notified = false; // the table is current: its watch reported none
    int writers = 0;       // the DOS's own handles open for writing in it
};

// The record of id, or null for an id the registry never gave. A record
// stays where it is while the registry grows.
directory_record *registry_record(uint32_t id);
size_t registry_size();

// The id of the record at a path, or 0.
uint32_t registry_id_at(int drive, const std::vector<std::string> &host);

// The record of the open directory, made anew when another directory now
// stands at its path: *replaced (where given) is then the old record's
// id, whose table, descriptor and watch the caller lets go; else 0. The
// registry holds identity only.
uint32_t registry_record_for(const host_directory &directory,
                             const struct stat &status, uint32_t *replaced);

// The host and DOS names from the drive's root down to the record's
// directory.
void registry_path(uint32_t id, std::vector<std::string> *host,
                   std::vector<std::string> *dos);

// Makes opened the directory of record id when it holds that record's
// directory (the same device and inode); false, and nothing changed, when
// another directory now stands at its path.
bool registry_adopt(uint32_t id, host_directory *opened,
                    host_directory *directory);

// The id of the record of name in the directory of record parent, or 0.
uint32_t registry_child(uint32_t parent, const std::string &name);

// Calls visit with the record id and every record below it.
void registry_visit_below(uint32_t id, void (*visit)(directory_record *record));

// Forgets every record (a new start of the DOS).
void registry_reset();
