/*
 * Passes each directory question to the table of functions now in use, cached or plain, and tells
 * the speed layer what the DOS itself does. One shared choice holds both that table and the source
 * wanted from the next start; tree_reset turns the second into the first. Open directories travel
 * as host_directory values, which tree_record_for ties to registry ids and adopt_reopened checks
 * against the record they were reopened for.
 */
#include "dos/sources/dos_tree.h"

#include "dos/dos_testing.h"
#include "dos/drives/dos_drive_roots.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"
#include "dos/sources/dos_registry.h"

namespace
{

struct source_choice {
    directory_source chosen = directory_source::cached;
    const directory_source_calls *calls = &CACHED_SOURCE;
};

source_choice &choice()
{
    // Never deleted, so it is still there for code that runs while the process's static objects
    // are destroyed.
    static source_choice *instance = new source_choice;
    return *instance;
}

const directory_source_calls &source()
{
    return *choice().calls;
}

} // namespace

int host_directory::fd() const
{
    // levels decides here, not host: a directory reopened for a search has all its names but one
    // level, and that last level is the directory itself.
    return levels.empty() ? drive_root_fd(drive) : levels.back()->get();
}

std::string host_directory::dos_path() const
{
    // Drives count from 0, so drive 2 with the names DIR and SUB gives C:\DIR\SUB.
    std::string path(1, static_cast<char>('A' + drive));
    path += ':';
    for (const std::string &name : dos) {
        path += '\\';
        path += name;
    }
    return path;
}

void choose_directory_source(directory_source chosen)
{
    choice().chosen = chosen;
}

void dos_use_plain_directories(bool plain)
{
    // Both fields are set: the switch holds at once, and the next tree_reset, which derives calls
    // from chosen, keeps it.
    choice().chosen =
        plain ? directory_source::plain : directory_source::cached;
    choice().calls = plain ? &PLAIN_SOURCE : &CACHED_SOURCE;
}

bool enter_directory(host_directory *directory, const std::string &host,
                     const std::string &dos, int *host_error,
                     const struct stat *status)
{
    return source().enter(directory, host, dos, host_error, status);
}

void leave_directory(host_directory *directory)
{
    // The id named the directory being left; kept, it would make the cached source answer for the
    // parent from the child's table.
    directory->known_id = 0;
    if (!directory->host.empty()) {
        // The three lists shrink together, so the directory must hold a descriptor for each of its
        // names. At the root nothing is taken off.
        directory->levels.pop_back();
        directory->host.pop_back();
        directory->dos.pop_back();
    }
}

const std::vector<directory_entry> *
directory_entries(const host_directory &directory, uint32_t *id)
{
    return source().entries(directory, true, id);
}

const std::vector<directory_entry> *
current_directory_entries(const host_directory &directory, uint32_t *id)
{
    // With false, the cached source returns null where it would otherwise list the directory anew.
    return source().entries(directory, false, id);
}

bool find_entry(const host_directory &directory, const fcb_name &name,
                directory_entry *found, struct stat *status, bool walking)
{
    // Names that begin with a dot are turned down before either source is asked, although a
    // listing may hold "." and ".." as entries.
    if (name[0] == '.') {
        return false;
    }
    return source().find(directory, name, found, status, walking);
}

bool entry_status(const host_directory &directory, const directory_entry &entry,
                  struct stat *status)
{
    return source().status(directory, entry, status);
}

uint8_t entry_attributes(const host_directory &directory,
                         const directory_entry &entry,
                         const struct stat &status)
{
    return source().attributes(directory, entry, status);
}

int opened_ahead(const host_directory &directory, const directory_entry &entry,
                 struct stat *status, file_bytes *bytes)
{
    // Done before the source is asked, since the cached one can return -1 without touching bytes;
    // the caller then finds null, not what it held before.
    bytes->reset();
    return source().opened_ahead(directory, entry, status, bytes);
}

bool walk_stamp(const host_directory &directory, std::vector<uint32_t> *stamp)
{
    return source().walk_stamp(directory, stamp);
}

bool reopen_directory(uint32_t id, host_directory *directory, bool walk)
{
    return source().reopen(id, directory, walk);
}

uint32_t tree_writer_opened(const host_directory &directory)
{
    // The table in use is compared, not chosen, which may already name the source of the next
    // start.
    return choice().calls == &CACHED_SOURCE
               ? SPEED_LAYER.writer_opened(directory)
               : 0;
}

void tree_writer_closed(uint32_t id)
{
    if (choice().calls == &CACHED_SOURCE) {
        SPEED_LAYER.writer_closed(id);
    }
}

void tree_table_stale(const host_directory &directory)
{
    uint32_t id = directory.known_id;
    // An id the registry does not know, 0 included, gives way to a lookup by path, which may
    // itself find nothing and give 0.
    if (registry_record(id) == nullptr) {
        id = registry_id_at(directory.drive, directory.host);
    }
    SPEED_LAYER.stale(id);
}

void tree_reset()
{
    source_choice &now = choice();
    now.calls =
        now.chosen == directory_source::plain ? &PLAIN_SOURCE : &CACHED_SOURCE;
    SPEED_LAYER.reset(); // first: its threads use the drives' descriptors
    // Ids given out before this no longer name their records, so no known_id or search record may
    // be carried across a reset.
    registry_reset();
    attributes_reset();
}

void tree_settle()
{
    SPEED_LAYER.settle();
}

void tree_give_back()
{
    SPEED_LAYER.give_back();
}

void tree_file_read(const fcb_name &name)
{
    SPEED_LAYER.file_read(name);
}

void tree_file_done(int fd)
{
    SPEED_LAYER.file_done(fd);
}

uint32_t tree_record_for(const host_directory &directory,
                         const struct stat &status)
{
    uint32_t replaced = 0;
    uint32_t id = registry_record_for(directory.drive, directory.host,
                                      directory.dos, status, &replaced);
    if (replaced != 0) {
        SPEED_LAYER.forget(replaced);
    }
    return id;
}

bool adopt_reopened(uint32_t id, host_directory *opened,
                    host_directory *directory)
{
    const directory_record *record = registry_record(id);
    struct stat status = {};
    // The open descriptor is asked, not the path, so a rename after the walk cannot change what is
    // compared. Device and inode are both needed, as inode numbers repeat between file systems.
    if (record == nullptr || host_calls().fstat(opened->fd(), &status) != 0 ||
        status.st_dev != record->device || status.st_ino != record->inode) {
        return false;
    }
    opened->known_id = id;
    // A root has no levels, and end() - 1 would then be out of range. Of three levels the first
    // two go and the third stays, while host and dos keep all three names.
    if (opened->levels.size() > 1) {
        opened->levels.erase(opened->levels.begin(), opened->levels.end() - 1);
    }
    *directory = std::move(*opened);
    return true;
}
