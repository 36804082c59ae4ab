// The cached directory source: what the DOS has seen of the host it keeps
// (dos_directory_cache.h), and it never uses it past a change. A table
// serves while it is current; an entry's state while its table's epoch
// stands; an attribute while the entry's inode and change time stand; a
// kept descriptor while the name in its parent still stands for that very
// directory. The threads (dos_workers.h) snapshot the subdirectories of a
// directory a search went through and open the next files ahead.
#include "dos/dos_testing.h"
#include "dos/drives/dos_drive_roots.h"
#include "dos/functions/dos_errors.h"
#include "dos/host/dos_times.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"
#include "dos/names/dos_paths.h"
#include "dos/sources/dos_listing.h"
#include "dos/sources/dos_registry.h"
#include "dos/sources/dos_tree.h"
#include "dos/speed/dos_directory_cache.h"
#include "dos/speed/dos_read_ahead.h"
#include "dos/speed/dos_scarcity.h"
#include "dos/speed/dos_watch.h"
#include "dos/speed/dos_workers.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace
{

// Directories the DOS knows, at most, for snapshots ahead: beyond, what it
// keeps of a tree that wide takes the memory (its records and tables), and
// the program's thread lists each directory itself.
constexpr size_t MOST_DIRECTORIES_AHEAD = 8192;
// While the program goes through a watched directory, the next files of
// the kinds it reads are opened ahead, each once per listing, as far as
// READ_AHEAD_ENTRIES entries beyond the one it is at.
constexpr size_t READ_AHEAD_ENTRIES = 32;
constexpr size_t READ_AHEAD_FILES = 16;

// The descriptor that keeps the open directory's fd open, or null for a
// drive's root (which stays open for good).
std::shared_ptr<host_fd> held_descriptor(const host_directory &directory)
{
    return directory.levels.empty() ? nullptr : directory.levels.back();
}

void step_into(host_directory *directory, std::shared_ptr<host_fd> descriptor,
               const std::string &host, const std::string &dos, uint32_t id)
{
    directory->levels.push_back(std::move(descriptor));
    directory->host.push_back(host);
    directory->dos.push_back(dos);
    directory->known_id = id;
}

// The group the table of id names its subdirectories in, or null.
task_group *subdirectories_of(uint32_t id)
{
    directory_slot *slot = cache_slot(id);
    return slot != nullptr && slot->table ? slot->table->subdirectories.get()
                                          : nullptr;
}

// Makes what was snapshot ahead of the directory just entered its table,
// under the watch set before; the walk goes on below it.
void adopt_snapshot(uint32_t id, directory_ahead taken)
{
    directory_table *table =
        adopt_table(id, std::move(taken.snapshot), taken.watch);
    if (table != nullptr && taken.below && !table->subdirectories) {
        table->subdirectories = std::move(taken.below);
        group_named_at(*table->subdirectories, cache_slot(id)->epoch);
        table->walked = true;
    }
}

bool enter_snapshot(host_directory *directory, uint32_t above,
                    const std::string &host, const std::string &dos,
                    const struct stat *status)
{
    task_group *group = subdirectories_of(above);
    if (group == nullptr || !table_current(above)) {
        return false;
    }
    directory_ahead taken;
    if (!take_directory_ahead(*group, host, cache_slot(above)->epoch, &taken)) {
        return false;
    }
    const struct stat &made = taken.snapshot.status;
    if (status != nullptr &&
        (status->st_dev != made.st_dev || status->st_ino != made.st_ino)) {
        release_watch(taken.watch);
        return false;
    }
    step_into(directory, taken.descriptor, host, dos, 0);
    uint32_t id = tree_record_for(*directory, made);
    directory->known_id = id;
    keep_descriptor(id, taken.descriptor);
    adopt_snapshot(id, std::move(taken));
    return true;
}

bool cached_enter(host_directory *directory, const std::string &host,
                  const std::string &dos, int *host_error,
                  const struct stat *status)
{
    collect_changes();
    int parent = directory->fd();
    uint32_t above = directory->known_id != 0
                         ? directory->known_id
                         : registry_id_at(directory->drive, directory->host);
    uint32_t kept = above != 0 ? registry_child(above, host) : 0;
    const directory_record *record = registry_record(kept);
    std::shared_ptr<host_fd> held = kept_descriptor(kept);
    if (record != nullptr && held) {
        // The kept descriptor serves while the name still stands for the
        // very directory it holds open.
        struct stat now = {};
        if (status == nullptr &&
            host_calls().fstatat(parent, host.c_str(), &now,
                                 AT_SYMLINK_NOFOLLOW) == 0) {
            status = &now;
        }
        if (status != nullptr && S_ISDIR(status->st_mode) &&
            status->st_dev == record->device &&
            status->st_ino == record->inode) {
            step_into(directory, held, host, dos, kept);
            return true;
        }
    }
    if (enter_snapshot(directory, above, host, dos, status)) {
        return true;
    }
    int fd = open_beneath(parent, host, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (fd < 0) {
        *host_error = errno;
        return false;
    }
    auto descriptor = std::make_shared<host_fd>(fd);
    step_into(directory, descriptor, host, dos, 0);
    struct stat opened = {};
    if (host_calls().fstat(fd, &opened) == 0) {
        directory->known_id = tree_record_for(*directory, opened);
        keep_descriptor(directory->known_id, descriptor);
    }
    return true;
}

// The current state of the subdirectory entry of a watched table: from
// the subdirectory's own table (its ".") where that is current and the
// entry's name still stands for it, or from its snapshot made ahead.
bool subdirectory_state_kept(uint32_t id, const directory_entry &entry,
                             entry_memo &named, struct stat *status)
{
    uint32_t epoch = cache_slot(id)->epoch;
    uint32_t child = registry_child(id, entry.host);
    const directory_record *record = registry_record(child);
    if (record != nullptr && table_current(child) &&
        !cache_slot(child)->table->entries.empty()) {
        const directory_table &table = *cache_slot(child)->table;
        const entry_memo &own = table.memos.front();
        if (table.entries.front().host == "." &&
            own.epoch == cache_slot(child)->epoch && named.epoch == epoch &&
            named.device == record->device && named.inode == record->inode) {
            status_from_memo(own, status);
            return true;
        }
    }
    task_group *group = subdirectories_of(id);
    int attribute = -2;
    if (group == nullptr ||
        !directory_ahead_state(*group, entry.host, epoch, status, &attribute)) {
        return false;
    }
    remember_state(named, *status, epoch);
    if (attribute != -2) {
        remember_attribute(named, *status, attribute);
    }
    return true;
}

// Opens ahead the next files of the kinds the program reads, near entry.
void read_ahead_near(const host_directory &directory, uint32_t id,
                     const directory_entry &entry)
{
    directory_slot &slot = *cache_slot(id);
    directory_table &table = *slot.table;
    size_t at = entry.place;
    if (!read_ahead_learned() || at >= table.entries.size() ||
        !workers_available()) {
        return;
    }
    size_t from = std::max(at + 1, table.read_ahead_from);
    size_t until = std::min(table.entries.size(), at + 1 + READ_AHEAD_ENTRIES);
    // A new group once what was asked for ahead has shrunk to half: one
    // group (and one thread woken) for many files, not one for each.
    if (from >= until || from > at + 1 + READ_AHEAD_ENTRIES / 2) {
        return;
    }
    std::vector<std::string> names;
    size_t next = from;
    for (; next < until && names.size() < READ_AHEAD_FILES; ++next) {
        const directory_entry &candidate = table.entries[next];
        const entry_memo &memo = table.memos[next];
        if (candidate.directory || candidate.ambiguous ||
            !read_ahead_wanted(candidate.name) ||
            (memo.epoch == slot.epoch && !S_ISREG(memo.mode))) {
            continue;
        }
        names.push_back(candidate.host);
    }
    table.read_ahead_from = next;
    if (!names.empty() && (directory.is_root() || !directory.levels.empty())) {
        open_ahead(directory.fd(), held_descriptor(directory), std::move(names),
                   id, slot.epoch,
                   attributes_possible(registry_record(id)->device));
    }
}

// The state of the directory above, as its own table keeps it for its
// ".": while this directory's table is current it has not moved, so ".."
// is still that directory, and while that one's is current its state is
// as the DOS saw it last.
bool parent_state_kept(uint32_t id, struct stat *status)
{
    const directory_record *record = registry_record(id);
    if (record == nullptr || !table_current(id) ||
        !table_current(record->parent)) {
        return false;
    }
    const directory_slot &parent = *cache_slot(record->parent);
    const directory_table &table = *parent.table;
    if (table.entries.empty() || table.entries.front().host != "." ||
        table.memos.front().epoch != parent.epoch) {
        return false;
    }
    status_from_memo(table.memos.front(), status);
    return true;
}

bool cached_status(const host_directory &directory,
                   const directory_entry &entry, struct stat *status,
                   bool walking)
{
    const char *name = entry.host.c_str();
    // The directory's own state, like its entries', is reported by its
    // watch; its parent's by the parent's.
    bool self = entry.host == ".";
    uint32_t id = directory.known_id;
    if (entry.host == "..") {
        // only stat: a parent's attributes, never opened
        if (parent_state_kept(id, status)) {
            return true;
        }
        return host_calls().fstatat(directory.fd(), "..", status,
                                    AT_SYMLINK_NOFOLLOW) == 0;
    }
    // While the directory's table is current, the entry is as the DOS saw
    // it last.
    entry_memo *memo = table_current(id) ? entry_memo_of(id, entry) : nullptr;
    uint32_t epoch = memo != nullptr ? cache_slot(id)->epoch : 0;
    // A subdirectory's own times change with what is made in it, which the
    // parent's watch does not report: they come from what watches it.
    if (memo != nullptr && !walking && !self && entry.directory &&
        subdirectory_state_kept(id, entry, *memo, status)) {
        return true;
    }
    if (memo != nullptr && !walking) {
        read_ahead_near(directory, id, entry);
    }
    if (memo != nullptr && memo->epoch == epoch &&
        (walking || self || !S_ISDIR(memo->mode))) {
        status_from_memo(*memo, status);
        return true;
    }
    // A file opened ahead at this epoch was opened after the watch was set:
    // what its descriptor showed stands while the epoch does.
    int attribute = -2;
    if (memo != nullptr && !self && !entry.directory &&
        opened_ahead_state(id, epoch, entry.host, status, &attribute)) {
        remember_state(*memo, *status, epoch);
        if (attribute != -2) {
            remember_attribute(*memo, *status, attribute);
        }
        return true;
    }
    if ((self ? host_calls().fstat(directory.fd(), status)
              : host_calls().fstatat(directory.fd(), name, status,
                                     AT_SYMLINK_NOFOLLOW)) != 0) {
        return false;
    }
    if (memo != nullptr) {
        remember_state(*memo, *status, epoch);
    }
    return true;
}

// A search goes through a directory's table: the program walks the tree,
// and the directory's subdirectories are snapshot ahead of it (once for
// each table). A lookup of one name starts no such walk.
const std::vector<directory_entry> *
searched_table(const host_directory &directory, uint32_t id)
{
    directory_slot &slot = *cache_slot(id);
    directory_table &table = *slot.table;
    if (slot.current && !table.walked) {
        table.walked = true;
        const directory_record *record = registry_record(id);
        bool held = directory.is_root() || !directory.levels.empty();
        if (!table.subdirectories && held &&
            registry_size() <= MOST_DIRECTORIES_AHEAD) {
            unsigned parts = SNAPSHOT_STATES;
            if (attributes_possible(record->device)) {
                parts |= SNAPSHOT_ATTRIBUTES;
                if (attributes_through_proc()) {
                    parts |= SNAPSHOT_THROUGH_PROC;
                }
            }
            dos_reach reach;
            for (const std::string &level : directory.dos) {
                reach.length += (reach.length != 0 ? 1 : 0) + level.size();
            }
            reach.longest = longest_enterable_path(directory.drive);
            // Where the directory was named in the group of the one above,
            // its subdirectories take their place in the walk after it.
            table.subdirectories = snapshot_ahead(
                directory.fd(), held_descriptor(directory), table.entries,
                record->device, parts, subdirectories_of(record->parent),
                record->host_name, slot.epoch, reach);
        }
    }
    return &table.entries;
}

// The directory's table where it still holds; with list, one listed anew
// otherwise. Null when the directory cannot be read or has been removed.
// With searched, for a search through it.
const std::vector<directory_entry> *table_of(const host_directory &directory,
                                             bool list, uint32_t *id,
                                             bool searched)
{
    collect_changes();
    uint32_t known = directory.known_id;
    if (known == 0 && directory.is_root()) {
        // A drive's root is always the directory its record was made of.
        known = registry_id_at(directory.drive, {});
    }
    auto served = [&](uint32_t served_id) {
        *id = served_id;
        directory.known_id = served_id;
        table_used(served_id);
        return searched ? searched_table(directory, served_id)
                        : &cache_slot(served_id)->table->entries;
    };
    if (table_current(known)) {
        return served(known);
    }
    struct stat status = {};
    if (directory.fd() < 0 ||
        host_calls().fstat(directory.fd(), &status) != 0 ||
        status.st_nlink == 0) {
        errno = ENOENT; // gone
        return nullptr;
    }
    const directory_record *record = registry_record(known);
    uint32_t now = record != nullptr && record->device == status.st_dev &&
                           record->inode == status.st_ino
                       ? known
                       : tree_record_for(directory, status);
    if (table_current(now) || table_unchanged(now, directory.fd(), status)) {
        return served(now);
    }
    *id = now;
    directory.known_id = now;
    if (!list) {
        return nullptr;
    }
    if (list_table(now, directory.fd(), directory.is_root(), status) ==
        nullptr) {
        errno = unlistable_directory_errno(errno);
        return nullptr;
    }
    return served(now);
}

const std::vector<directory_entry> *
cached_entries(const host_directory &directory, bool list, uint32_t *id)
{
    return table_of(directory, list, id, true);
}

// The table answers (listed once, then kept while it holds): a name is
// only known to stand for one host name alone once the directory is
// listed, so the host name is never tried directly.
bool cached_find(const host_directory &directory, const fcb_name &name,
                 directory_entry *found, struct stat *status, bool walking)
{
    uint32_t id = 0;
    const std::vector<directory_entry> *entries =
        table_of(directory, true, &id, false);
    if (entries == nullptr) {
        return false;
    }
    directory_entry shared;
    const directory_entry *entry = find_listed(*entries, name, &shared);
    if (entry == nullptr ||
        !cached_status(directory, *entry, status, walking)) {
        return false;
    }
    *found = *entry;
    found->name = name;
    found->directory = !entry->ambiguous && S_ISDIR(status->st_mode);
    return true;
}

uint8_t cached_attributes(const host_directory &directory,
                          const directory_entry &entry,
                          const struct stat &status)
{
    uint8_t fixed = 0;
    if (attributes_without_reading(entry, status, &fixed)) {
        return fixed;
    }
    entry_memo *memo = entry_memo_of(directory.known_id, entry);
    if (memo != nullptr && memo->attribute != -2 &&
        memo->inode == status.st_ino &&
        same_time(memo->change_time(), status.st_ctim)) {
        return attributes_from(entry.host, status, memo->attribute);
    }
    int value = read_entry_attribute(directory.fd(), entry.host, status.st_dev);
    // Kept only once a later change would show in the change time, and
    // only where the host shows every change in it at once.
    if (memo != nullptr) {
        bool settled =
            later(coarse_now(), trusted_after(status.st_ctim)) &&
            file_system_reports_every_change(directory.fd(), status.st_dev);
        remember_attribute(*memo, status, settled ? value : -2);
    }
    return attributes_from(entry.host, status, value);
}

bool cached_reopen(uint32_t id, host_directory *directory, bool walk)
{
    const directory_record *record = registry_record(id);
    if (record == nullptr || drive_root_fd(record->drive) < 0) {
        return false;
    }
    host_directory opened;
    opened.drive = record->drive;
    // Where no watch reports a directory above it moving (an unwatched
    // drive, or a directory on the way that got no watch), only a walk
    // shows that its path still leads to it.
    if (!drive_is_watched(record->drive) ||
        (!record->is_root() && !table_current(id))) {
        walk = true;
    }
    if (!walk && record->is_root()) {
        opened.known_id = id; // a drive's root stays open for good
        *directory = std::move(opened);
        return true;
    }
    std::shared_ptr<host_fd> held = kept_descriptor(id);
    if (!walk && held && directory->known_id == id &&
        directory->drive == record->drive && directory->levels.size() == 1 &&
        directory->levels.back() == held) {
        return true; // it holds this very directory already
    }
    if (!walk && held) {
        registry_path(id, &opened.host, &opened.dos);
        opened.levels.push_back(held);
        opened.known_id = id;
        *directory = std::move(opened);
        return true;
    }
    // Walking may add records: the names are copied first. What directory
    // held goes first: a walk of a deep path under a low descriptor limit
    // needs every descriptor there is.
    std::vector<std::string> hosts;
    std::vector<std::string> doses;
    registry_path(id, &hosts, &doses);
    *directory = host_directory();
    for (size_t i = 0; i < hosts.size(); ++i) {
        int host_error = 0;
        struct stat now = {};
        if (host_calls().fstatat(opened.fd(), hosts[i].c_str(), &now,
                                 AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(now.st_mode) ||
            !cached_enter(&opened, hosts[i], doses[i], &host_error, &now)) {
            return false;
        }
    }
    return adopt_reopened(id, &opened, directory);
}

// A descriptor opened ahead serves the program's open while the
// directory's table has stayed current since it was asked for (the watch
// was set before the listing, so a rename, a replacement or a write in
// between moves the epoch on) and it holds the inode the entry's memo
// names. Never while a fault hook may be waiting for this very open.
int cached_opened_ahead(const host_directory &directory,
                        const directory_entry &entry, struct stat *status,
                        file_bytes *bytes)
{
    uint32_t id = directory.known_id;
    if (host_calls_replaced() || !table_current(id)) {
        return -1;
    }
    const entry_memo *memo = entry_memo_of(id, entry);
    uint32_t epoch = cache_slot(id)->epoch;
    struct stat opened = {};
    int fd = take_opened_ahead(id, epoch, entry.host, &opened, bytes);
    if (fd < 0) {
        return -1;
    }
    if (memo != nullptr && memo->epoch == epoch &&
        memo->device == opened.st_dev && memo->inode == opened.st_ino &&
        S_ISREG(opened.st_mode)) {
        *status = opened;
        return fd;
    }
    bytes->reset();
    host_calls().close(fd);
    return -1;
}

// The last stamp made, while nothing the directory cache keeps has changed
// since: a walk through one directory after another asks for the stamps of
// the same directories again and again. Never where a directory on the way
// has a quiet watch, which only a look at its table reads.
struct kept_stamp {
    uint64_t changes = 0;
    std::vector<uint32_t> stamp;
};

// The place of directory id in a stamp (ids stand at even places, each
// before its epoch), or the stamp's end.
size_t place_in_stamp(const std::vector<uint32_t> &stamp, uint32_t id)
{
    for (size_t at = 0; at < stamp.size(); at += 2) {
        if (stamp[at] == id) {
            return at;
        }
    }
    return stamp.size();
}

bool cached_walk_stamp(const host_directory &directory,
                       std::vector<uint32_t> *stamp)
{
    static kept_stamp *last = new kept_stamp;
    stamp->clear();
    const directory_record *record = registry_record(directory.known_id);
    if (record == nullptr) {
        return false;
    }
    collect_changes();
    uint64_t changes = cache_changes();
    bool kept = last->changes == changes;
    bool quiet = false;
    for (uint32_t above = record->parent; above != 0;
         above = registry_record(above)->parent) {
        size_t at = kept ? place_in_stamp(last->stamp, above) : 0;
        if (kept && at < last->stamp.size()) {
            stamp->insert(stamp->end(), last->stamp.begin() + at,
                          last->stamp.end());
            return true; // the rest as it was
        }
        if (!table_current(above)) {
            return false;
        }
        quiet = quiet || watch_is_quiet(cache_slot(above)->watch);
        stamp->push_back(above);
        stamp->push_back(cache_slot(above)->epoch);
    }
    if (cache_changes() != changes) {
        return false; // news came in on the way: not all of one moment
    }
    last->changes = quiet ? 0 : changes;
    last->stamp = *stamp;
    return true;
}

bool cached_entry_status(const host_directory &directory,
                         const directory_entry &entry, struct stat *status)
{
    return cached_status(directory, entry, status, false);
}

// What the layer holds of the process's descriptors goes the moment the
// process runs out of them (on the thread that uses the DOS, between the
// layer's own steps: from an open that found none): the threads' first,
// then the kept directories and watches.
void give_back()
{
    speed_layer_mark_scarce();
    workers_settle();
    directory_cache_give_up();
    forget_last_walk();
}

void reset()
{
    speed_layer_scarce_reset();
    host_calls_when_out_of_descriptors(give_back);
    workers_settle(); // before the descriptors its threads use are closed
    directory_cache_reset();
    read_ahead_reset();
}

} // namespace

void dos_give_back_descriptors()
{
    give_back();
}

const speed_layer_calls SPEED_LAYER = {
    reset,
    workers_settle,
    give_back,
    forget_directory,
    [](uint32_t id) { invalidate(id, invalid::listing); },
    writer_opened,
    writer_closed,
    read_ahead_learn,
    close_later,
};

const directory_source_calls CACHED_SOURCE = {
    cached_enter,      cached_entries, cached_find,         cached_entry_status,
    cached_attributes, cached_reopen,  cached_opened_ahead, cached_walk_stamp,
};
