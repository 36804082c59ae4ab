#include "dos/sources/dos_registry.h"

#include "dos/drives/dos_drive_roots.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string_view>

namespace
{

// Records are found by their parent and host name through an open table of
// their ids (a fraction of a node-based map's memory on a wide tree): a
// slot holds 0 or an id, and is found from the hash of what the record
// says of itself.
struct registry {
    std::deque<directory_record> records; // id = index + 1; never moved
    uint32_t roots[DRIVE_COUNT] = {};     // each drive's root record, or 0
    std::vector<uint32_t> slots;          // a power of two of them, or none
    size_t used = 0;
};

// Never destroyed: streams still write through the DOS while the process
// runs its exit handlers.
registry &state()
{
    static registry *instance = new registry;
    return *instance;
}

size_t child_hash(uint32_t parent, std::string_view name)
{
    size_t hash = std::hash<std::string_view>()(name);
    return hash ^ (parent * size_t{0x9E3779B97F4A7C15} + (hash << 6));
}

// The slot of the child name of parent: the one holding its id, or the
// empty one where it would go.
uint32_t *child_slot(registry &known, uint32_t parent, std::string_view name)
{
    size_t mask = known.slots.size() - 1;
    for (size_t at = child_hash(parent, name) & mask;; at = (at + 1) & mask) {
        uint32_t id = known.slots[at];
        if (id == 0) {
            return &known.slots[at];
        }
        const directory_record &record = known.records[id - 1];
        if (record.parent == parent && record.host_name == name) {
            return &known.slots[at];
        }
    }
}

// Room for one more child at most half the table full.
void make_room(registry &known)
{
    if ((known.used + 1) * 2 <= known.slots.size()) {
        return;
    }
    std::vector<uint32_t> old = std::move(known.slots);
    known.slots.assign(old.empty() ? 64 : old.size() * 2, 0);
    for (uint32_t id : old) {
        if (id != 0) {
            const directory_record &record = known.records[id - 1];
            *child_slot(known, record.parent, record.host_name) = id;
        }
    }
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

size_t registry_size()
{
    return state().records.size();
}

uint32_t registry_id_at(int drive, const std::vector<std::string> &host)
{
    registry &known = state();
    if (drive < 0 || drive >= DRIVE_COUNT) {
        return 0;
    }
    uint32_t id = known.roots[drive];
    for (size_t at = 0; id != 0 && at < host.size(); ++at) {
        id = registry_child(id, host[at]);
    }
    return id;
}

uint32_t registry_child(uint32_t parent, const std::string &name)
{
    registry &known = state();
    return known.slots.empty() ? 0 : *child_slot(known, parent, name);
}

void registry_path(uint32_t id, std::vector<std::string> *host,
                   std::vector<std::string> *dos)
{
    host->clear();
    dos->clear();
    for (const directory_record *record = registry_record(id);
         record != nullptr && !record->is_root();
         record = registry_record(record->parent)) {
        host->insert(host->begin(), record->host_name);
        dos->insert(dos->begin(), std::string(record->dos_name));
    }
}

uint32_t registry_record_for(int drive, const std::vector<std::string> &host,
                             const std::vector<std::string> &dos,
                             const struct stat &status, uint32_t *replaced)
{
    if (replaced != nullptr) {
        *replaced = 0;
    }
    registry &known = state();
    if (drive < 0 || drive >= DRIVE_COUNT) {
        return 0;
    }
    uint32_t parent = 0;
    uint32_t *slot = &known.roots[drive];
    if (!host.empty()) {
        std::vector<std::string> above = host;
        above.pop_back();
        parent = registry_id_at(drive, above);
        if (parent == 0) {
            // The directory above has no record yet: one is made that
            // takes the directory's identity when it is first looked at.
            std::vector<std::string> upper_dos = dos;
            upper_dos.pop_back();
            struct stat none = {};
            parent =
                registry_record_for(drive, above, upper_dos, none, nullptr);
        }
        make_room(known);
        slot = child_slot(known, parent, host.back());
    }
    if (*slot != 0) {
        uint32_t id = *slot;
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
        if (replaced != nullptr) {
            *replaced = id; // what is kept of it goes (the caller's part)
        }
    } else if (parent != 0) {
        ++known.used;
    }
    directory_record record;
    record.drive = drive;
    record.parent = parent;
    if (!host.empty()) {
        record.host_name = host.back();
        const std::string &name = dos.back();
        std::memcpy(record.dos_name, name.data(),
                    std::min(name.size(), sizeof record.dos_name - 1));
    }
    record.device = status.st_dev;
    record.inode = status.st_ino;
    known.records.push_back(std::move(record));
    uint32_t id = static_cast<uint32_t>(known.records.size());
    // Found again (the table grows only in make_room, before this).
    if (!host.empty()) {
        slot = child_slot(known, parent, host.back());
    }
    *slot = id;
    return id;
}

void registry_visit_below(uint32_t id, void (*visit)(uint32_t below))
{
    if (id == 0) {
        return;
    }
    registry &known = state();
    for (size_t index = 0; index < known.records.size(); ++index) {
        uint32_t at = static_cast<uint32_t>(index + 1);
        while (at != 0 && at != id) {
            at = known.records[at - 1].parent;
        }
        if (at == id) {
            visit(static_cast<uint32_t>(index + 1));
        }
    }
}

void registry_reset()
{
    registry &known = state();
    known.records.clear();
    std::fill(std::begin(known.roots), std::end(known.roots), 0);
    known.slots.clear();
    known.used = 0;
}
