// The directories the DOS has met, one record each, named by an id that
// search records carry (1 and up; 0 names none). A record stands for one
// directory (device and inode) at one path; where another directory comes
// to stand at that path, it gets a new record and the old one keeps nothing.
// The registry holds identity only: what the DOS keeps of a directory is
// the directory cache's (dos_directory_cache.h), by the same id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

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
};

// The record of id, or null for an id the registry never gave. A record
// stays where it is while the registry grows.
directory_record *registry_record(uint32_t id);
size_t registry_size();

// The id of the record at a path, or 0.
uint32_t registry_id_at(int drive, const std::vector<std::string> &host);

// The record of the directory at a path (its host and DOS names from the
// drive's root) whose state is status, made anew when another directory
// now stands at that path: *replaced (where given) is then the old
// record's id, of which the caller lets go what is kept; else 0.
uint32_t registry_record_for(int drive, const std::vector<std::string> &host,
                             const std::vector<std::string> &dos,
                             const struct stat &status, uint32_t *replaced);

// The host and DOS names from the drive's root down to the record's
// directory.
void registry_path(uint32_t id, std::vector<std::string> *host,
                   std::vector<std::string> *dos);

// The id of the record of name in the directory of record parent, or 0.
uint32_t registry_child(uint32_t parent, const std::string &name);

// Calls visit with the record id and every record below it.
void registry_visit_below(uint32_t id, void (*visit)(uint32_t below));

// Forgets every record (a new start of the DOS).
void registry_reset();
