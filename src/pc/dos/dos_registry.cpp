#include "dos/dos_registry.h"

#include "dos/dos_descriptor_cache.h"
#include "dos/dos_listing_cache.h"
#include "dos/dos_watched_tables.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace
{

struct registry {
    std::deque<directory_record> records; // id = index + 1; never moved
    std::unordered_map<std::string, uint32_t> ids_by_path;
};

// Never destroyed: streams still write through the DOS while the process
// runs its exit handlers.
registry &state()
{
    static registry *instance = new registry;
    return *instance;
}

std::string path_key(int drive, const std::vector<std::string> &host)
{
    std::string key(1, static_cast<char>('A' + drive));
    for (const std::string &name : host) {
        key += '/';
        key += name;
    }
    return key;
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
    auto found = known.ids_by_path.find(path_key(drive, host));
    return found != known.ids_by_path.end() ? found->second : 0;
}

uint32_t registry_record_for(const host_directory &directory,
                             const struct stat &status)
{
    registry &known = state();
    std::string key = path_key(directory.drive, directory.host);
    auto found = known.ids_by_path.find(key);
    if (found != known.ids_by_path.end()) {
        uint32_t id = found->second;
        directory_record &record = known.records[id - 1];
        if (record.device == status.st_dev && record.inode == status.st_ino) {
            return id;
        }
        drop_table(&record);
        forget_descriptor(id);
        forget_watch(id);
    }
    directory_record record;
    record.drive = directory.drive;
    record.host = directory.host;
    record.dos = directory.dos;
    record.device = status.st_dev;
    record.inode = status.st_ino;
    if (!directory.host.empty()) {
        std::vector<std::string> above = directory.host;
        above.pop_back();
        record.parent = registry_id_at(directory.drive, above);
    }
    known.records.push_back(std::move(record));
    uint32_t id = static_cast<uint32_t>(known.records.size());
    known.ids_by_path[key] = id;
    return id;
}

void registry_visit_below(int drive, const std::vector<std::string> &path,
                          void (*visit)(directory_record *record))
{
    for (directory_record &record : state().records) {
        if (record.drive == drive && record.host.size() >= path.size() &&
            std::equal(path.begin(), path.end(), record.host.begin())) {
            visit(&record);
        }
    }
}

void registry_reset()
{
    registry &known = state();
    known.records.clear();
    known.ids_by_path.clear();
}
