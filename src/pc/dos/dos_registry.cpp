/*
 * Numbers the host directories met so far, so that an id can stand for a path. A record is found
 * by its parent's id and its host name, starting from the drive's root, so a path is resolved one
 * name at a time. registry_record_for adds records, missing parents included, and compares device
 * and inode to notice that another directory now stands at a known path. The path then leads to a
 * new record while the old one stays in place, so an id remains usable until registry_reset.
 */
#include "dos/dos_registry.h"

#include "dos/dos_descriptor_cache.h"
#include "dos/dos_listing_cache.h"
#include "dos/dos_watched_tables.h"
#include "dos/host_calls.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace
{

struct registry {
    std::deque<directory_record> records; // id = index + 1; never moved
    // Holds just the latest record of each path; a replaced one is reached by its id alone.
    std::unordered_map<std::string, uint32_t> ids_by_path;
};

// Never destroyed: streams still write through the DOS while the process
// runs its exit handlers.
registry &state()
{
    static registry *instance = new registry;
    return *instance;
}

// A root's key is its drive letter and a colon; any other's the parent's id
// and its host name.
std::string root_key(int drive)
{
    return std::string(1, static_cast<char>('A' + drive)) + ":";
}

std::string child_key(uint32_t parent, const std::string &name)
{
    // A host name holds no slash and an id is all digits, so "12/src" can only mean src below
    // record 12 and never equals a root key such as "C:".
    return std::to_string(parent) + "/" + name;
}

} // namespace

directory_record *registry_record(uint32_t id)
{
    registry &known = state();
    if (id == 0 || id > known.records.size()) {
        return nullptr;
    }
    return &known.records[id - 1];
}

// Replaced records count too, so this is also the highest id given out.
size_t registry_size()
{
    return state().records.size();
}

uint32_t registry_id_at(int drive, const std::vector<std::string> &host)
{
    registry &known = state();
    auto found = known.ids_by_path.find(root_key(drive));
    if (found == known.ids_by_path.end()) {
        return 0;
    }
    uint32_t id = found->second;
    for (const std::string &name : host) {
        id = registry_child(id, name);
        if (id == 0) {
            return 0;
        }
    }
    return id;
}

uint32_t registry_child(uint32_t parent, const std::string &name)
{
    registry &known = state();
    auto found = known.ids_by_path.find(child_key(parent, name));
    return found != known.ids_by_path.end() ? found->second : 0;
}

void registry_path(uint32_t id, std::vector<std::string> *host,
                   std::vector<std::string> *dos)
{
    host->clear();
    dos->clear();
    // Climbs from the directory to its root, hence the inserts at the front. The root adds no
    // name, so a root and an unknown id both give empty lists.
    for (const directory_record *record = registry_record(id);
         record != nullptr && !record->is_root();
         record = registry_record(record->parent)) {
        host->insert(host->begin(), record->host_name);
        dos->insert(dos->begin(), record->dos_name);
    }
}

uint32_t registry_record_for(const host_directory &directory,
                             const struct stat &status)
{
    registry &known = state();
    uint32_t parent = 0;
    std::string key = root_key(directory.drive);
    if (!directory.host.empty()) {
        std::vector<std::string> above = directory.host;
        above.pop_back();
        parent = registry_id_at(directory.drive, above);
        if (parent == 0) {
            // The directory above has no record yet: one is made that
            // takes the directory's identity when it is first looked at.
            host_directory upper;
            upper.drive = directory.drive;
            upper.host = above;
            upper.dos = directory.dos;
            // The DOS names must run parallel to the host names, one for each level, or this would
            // cut the wrong one.
            upper.dos.pop_back();
            struct stat none = {};
            // The recursion drops one name each time and ends at the root, whose host list is
            // empty. The zero status marks the new record as not yet looked at.
            parent = registry_record_for(upper, none);
        }
        key = child_key(parent, directory.host.back());
    }
    auto found = known.ids_by_path.find(key);
    if (found != known.ids_by_path.end()) {
        uint32_t id = found->second;
        directory_record &record = known.records[id - 1];
        if (record.device == status.st_dev && record.inode == status.st_ino) {
            return id;
        }
        if (record.device == 0 && record.inode == 0) {
            // Made for a directory below before this one was looked at.
            record.device = status.st_dev;
            record.inode = status.st_ino;
            return id;
        }
        // Another directory has taken this path. What was kept for the old one is dropped, and a
        // new id is given below; records of its subdirectories are keyed by the old id, so they
        // are not found under the new one.
        drop_table(&record);
        forget_descriptor(id);
        forget_watch(id);
    }
    directory_record record;
    record.drive = directory.drive;
    record.parent = parent;
    if (!directory.host.empty()) {
        record.host_name = directory.host.back();
        record.dos_name = directory.dos.back();
    }
    record.device = status.st_dev;
    record.inode = status.st_ino;
    known.records.push_back(std::move(record));
    // Taken after the push, so the first record gets id 1 and 0 stays free to mean none.
    uint32_t id = static_cast<uint32_t>(known.records.size());
    known.ids_by_path[key] = id;
    return id;
}

void registry_visit_below(uint32_t id, void (*visit)(directory_record *record))
{
    if (id == 0) {
        return;
    }
    registry &known = state();
    // Climbs from each record towards its root and visits those that meet id on the way, the
    // record of id itself among them. Replaced records are visited too, since they keep their
    // parent.
    for (size_t index = 0; index < known.records.size(); ++index) {
        uint32_t at = static_cast<uint32_t>(index + 1);
        while (at != 0 && at != id) {
            at = known.records[at - 1].parent;
        }
        if (at == id) {
            visit(&known.records[index]);
        }
    }
}

// Numbering starts again at 1, so an id kept from before would name another directory or none.
void registry_reset()
{
    registry &known = state();
    known.records.clear();
    known.ids_by_path.clear();
}

// Takes over an opened directory under a known id, but only when fstat shows the device and inode
// of the record; the path may have come to lead elsewhere. On false nothing has been moved, and
// opened stays with the caller.
bool registry_adopt(uint32_t id, host_directory *opened,
                    host_directory *directory)
{
    const directory_record *record = registry_record(id);
    struct stat status = {};
    if (record == nullptr || host_calls().fstat(opened->fd(), &status) != 0 ||
        status.st_dev != record->device || status.st_ino != record->inode) {
        return false;
    }
    opened->known_id = id;
    *directory = std::move(*opened);
    return true;
}
