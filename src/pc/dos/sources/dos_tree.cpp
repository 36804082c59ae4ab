#include "dos/sources/dos_tree.h"

#include "dos/dos_testing.h"
#include "dos/drives/dos_drives.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"
#include "dos/sources/dos_listing.h"
#include "dos/speed/dos_directory_cache.h"
#include "dos/speed/dos_give_back.h"
#include "dos/speed/dos_read_ahead.h"
#include "dos/speed/dos_registry.h"
#include "dos/speed/dos_workers.h"

namespace
{

struct source_choice {
    directory_source chosen = directory_source::cached;
    const directory_source_calls *calls = &CACHED_SOURCE;
};

source_choice &choice()
{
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
    return levels.empty() ? drive_root_fd(drive) : levels.back()->get();
}

std::string host_directory::dos_path() const
{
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
    directory->known_id = 0;
    if (!directory->host.empty()) {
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
    return source().entries(directory, false, id);
}

bool find_entry(const host_directory &directory, const fcb_name &name,
                directory_entry *found, struct stat *status, bool walking)
{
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
                 struct stat *status)
{
    return source().opened_ahead(directory, entry, status);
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
    return choice().calls == &CACHED_SOURCE ? writer_opened(directory) : 0;
}

void tree_writer_closed(uint32_t id)
{
    if (choice().calls == &CACHED_SOURCE) {
        writer_closed(id);
    }
}

bool entry_can_be_opened(const directory_entry &entry,
                         const struct stat &status)
{
    return !entry.ambiguous && is_file_or_directory(status.st_mode);
}

void tree_table_stale(const host_directory &directory)
{
    uint32_t id = directory.known_id;
    if (registry_record(id) == nullptr) {
        id = registry_id_at(directory.drive, directory.host);
    }
    invalidate(id, invalid::listing);
}

void tree_reset()
{
    source_choice &now = choice();
    now.calls =
        now.chosen == directory_source::plain ? &PLAIN_SOURCE : &CACHED_SOURCE;
    speed_layer_scarce_reset();
    host_calls_when_out_of_descriptors(speed_layer_give_back);
    workers_settle(); // before the descriptors its threads use are closed
    drives_reset();
    registry_reset();
    directory_cache_reset();
    attributes_reset();
    read_ahead_reset();
}

uint32_t tree_record_for(const host_directory &directory,
                         const struct stat &status)
{
    uint32_t replaced = 0;
    uint32_t id = registry_record_for(directory, status, &replaced);
    forget_directory(replaced);
    return id;
}
