// The cached directory source: what the DOS has seen of the host it keeps,
// and it never uses it past a change. A table serves while its watch
// reports nothing (or, unwatched, while the directory's times hold); an
// entry's state while its table's epoch stands; an attribute while the
// entry's inode and change time stand; a kept descriptor while the name in
// its parent still stands for that very directory.
#include "dos/drives/dos_drives.h"
#include "dos/functions/dos_errors.h"
#include "dos/host/dos_times.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_attributes.h"
#include "dos/sources/dos_listing.h"
#include "dos/sources/dos_tree.h"
#include "dos/speed/dos_descriptor_cache.h"
#include "dos/speed/dos_listing_cache.h"
#include "dos/speed/dos_metadata_pool.h"
#include "dos/speed/dos_read_ahead.h"
#include "dos/speed/dos_registry.h"
#include "dos/speed/dos_watch.h"
#include "dos/speed/dos_watched_tables.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <functional>

namespace
{

bool enter_listed_ahead(host_directory *directory, uint32_t above,
                        const std::string &host, const std::string &dos,
                        const struct stat *status);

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
    directory_record *record = registry_record(kept);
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
            descriptor_used(kept);
            directory->levels.push_back(held);
            directory->host.push_back(host);
            directory->dos.push_back(dos);
            directory->known_id = kept;
            return true;
        }
    }
    if (enter_listed_ahead(directory, above, host, dos, status)) {
        return true;
    }
    int fd = open_beneath(parent, host, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (fd < 0) {
        *host_error = errno;
        return false;
    }
    auto descriptor = std::make_shared<host_fd>(fd);
    directory->levels.push_back(descriptor);
    directory->host.push_back(host);
    directory->dos.push_back(dos);
    directory->known_id = 0;
    struct stat opened = {};
    if (host_calls().fstat(fd, &opened) == 0) {
        directory->known_id = tree_record_for(*directory, opened);
        keep_descriptor(directory->known_id, descriptor);
    }
    return true;
}

// What the pool fetched for an entry, as its memo for the epoch the table
// was listed at.
void memo_from_fetched(entry_memo &memo, const fetched_entry &got,
                       uint32_t epoch)
{
    memo = got.state;
    memo.epoch = epoch;
    memo.attribute = -2;
    if (got.attribute_error != 0) {
        attribute_read_failed(got.state.device, got.attribute_error);
    } else if (got.attribute_settled) {
        memo.attribute = got.attribute;
    }
}

void take_in_fetched(directory_record *record);

// The tables whose batches the pool may still be at, oldest first. A
// batch holds its directory open, so those that are done are taken in as
// new ones come (a table may not be used again for long: /C looks one
// name up in each directory), and no more than MOST_BATCHES_HELD are
// held (nor a sixteenth of the descriptors the process may open): the
// tables of a whole tree once held a descriptor each.
constexpr size_t MOST_BATCHES_HELD = 32;
std::deque<uint32_t> &tables_with_batches()
{
    static auto *ids = new std::deque<uint32_t>;
    return *ids;
}

void take_in_finished_batches()
{
    std::deque<uint32_t> &ids = tables_with_batches();
    while (!ids.empty()) {
        directory_record *record = registry_record(ids.front());
        kept_table *table = record != nullptr ? record->table.get() : nullptr;
        if (table != nullptr && table->ahead) {
            take_in_fetched(record);
            if (table->ahead &&
                ids.size() < descriptor_share(16, MOST_BATCHES_HELD)) {
                return; // still being fetched
            }
            table->ahead.reset();
        }
        ids.pop_front();
    }
}

// The state and attributes of every entry of a table just listed are
// fetched ahead by the pool of host threads (a drive's root is looked at
// entry by entry: its descriptor is the drive's own). What a thread
// fetched is used only while the table's epoch stands, so whatever
// changes after the watch was set makes it looked at anew.
void fetch_states(const host_directory &directory, directory_record *record,
                  dev_t device)
{
    bool attributes = attributes_possible(device);
    std::shared_ptr<host_fd> held;
    if (!directory.levels.empty()) {
        held = directory.levels.back();
    } else if (!directory.is_root()) {
        return;
    }
    take_in_finished_batches();
    record->table->ahead =
        fetch_ahead(directory.fd(), held, record->table->entries, attributes,
                    attributes_through_proc());
    record->table->ahead_epoch = record->epoch;
    if (record->table->ahead) {
        tables_with_batches().push_back(directory.known_id);
    }
}

// Takes what the pool fetched into the memos once it is all done, and lets
// the batch go; a batch of a past epoch goes unused.
void take_in_fetched(directory_record *record)
{
    kept_table *table = record->table.get();
    if (table == nullptr || !table->ahead) {
        return;
    }
    if (table->ahead_epoch != record->epoch) {
        table->ahead.reset();
        return;
    }
    if (!batch_finished(*table->ahead)) {
        return;
    }
    for (size_t i = 0; i < table->entries.size(); ++i) {
        entry_memo &memo = table->entries[i].memo;
        const fetched_entry *got = batch_result(*table->ahead, i);
        if (got != nullptr && memo.epoch != record->epoch) {
            memo_from_fetched(memo, *got, record->epoch);
        }
    }
    table->ahead.reset();
}

// The entry's memo from what the pool fetched, where a batch of the
// current epoch holds it.
void take_fetched_entry(directory_record &record, const directory_entry &entry)
{
    const kept_table *table = record.table.get();
    if (table == nullptr || !table->ahead ||
        table->ahead_epoch != record.epoch ||
        entry.memo.epoch == record.epoch) {
        return;
    }
    const directory_entry *first = table->entries.data();
    std::less<const directory_entry *> before;
    if (before(&entry, first) ||
        !before(&entry, first + table->entries.size())) {
        return; // not an entry of the table (an ambiguous name's stand-in)
    }
    fetched_entry got;
    if (take_fetched(*table->ahead, static_cast<size_t>(&entry - first),
                     &got)) {
        memo_from_fetched(entry.memo, got, record.epoch);
    }
    take_in_fetched(&record); // the batch goes once it is all done
}

void status_from_memo(const entry_memo &memo, struct stat *status)
{
    *status = {};
    status->st_dev = memo.device;
    status->st_ino = memo.inode;
    status->st_mode = memo.mode;
    status->st_size = memo.size;
    status->st_mtim = memo.modify_time;
    status->st_ctim = memo.change_time;
}

void memo_from_status(entry_memo &memo, const struct stat &status,
                      uint32_t epoch)
{
    int attribute = memo.inode == status.st_ino &&
                            same_time(memo.change_time, status.st_ctim)
                        ? memo.attribute
                        : -2;
    memo = memo_of(status, epoch);
    memo.attribute = attribute;
}

// Hands the subdirectories of a table just made to the pool to be listed
// ahead, named from the table at its epoch.
void list_subdirectories_ahead(const host_directory &directory,
                               directory_record *record)
{
    kept_table *table = record->table.get();
    std::shared_ptr<host_fd> held;
    if (!directory.levels.empty()) {
        held = directory.levels.back();
    } else if (!directory.is_root()) {
        return;
    }
    // Where the directory was named in the group of the one above, its
    // subdirectories take their place in the walk after it.
    static const subdirectories_ahead none;
    const directory_record *parent = registry_record(record->parent);
    const subdirectories_ahead &above = parent != nullptr && parent->listed()
                                            ? parent->table->subdirectories
                                            : none;
    table->subdirectories =
        list_ahead(directory.fd(), held, table->entries, record->device,
                   attributes_possible(record->device),
                   attributes_through_proc(), above, record->host_name);
    listing_ahead_named_at(table->subdirectories, record->epoch);
}

// Makes what was listed ahead of the directory just entered its table,
// under the watch set before it was listed; what is kept of it serves
// instead where it is current (and where the DOS writes in it, its own
// quiet watch decides).
void adopt_listed(uint32_t id, listed_ahead taken)
{
    directory_record *record = registry_record(id);
    if (record->writers > 0 || table_current(*record)) {
        if (record->watch != taken.watch) {
            release_unused_watch(taken.watch);
        }
        return;
    }
    adopt_watch(id, taken.watch);
    // A copy of its own: what a thread of the pool allocated goes back to
    // it (it would otherwise stay in that thread's arena as long as the
    // table lives).
    adopt_into_table(id,
                     std::vector<directory_entry>(taken.entries.begin(),
                                                  taken.entries.end()),
                     taken.status);
    record->notified = true;
    ++record->epoch;
    kept_table *table = record->table.get();
    for (size_t i = 0; i < table->entries.size() && i < taken.states.size();
         ++i) {
        if (taken.states[i].found) {
            memo_from_fetched(table->entries[i].memo, taken.states[i],
                              record->epoch);
        }
    }
    if (!table->entries.empty() && table->entries.front().host == ".") {
        memo_from_status(table->entries.front().memo, taken.status,
                         record->epoch);
    }
    if (taken.below) {
        // The walk goes on below it.
        listing_ahead_adopt_below(&table->subdirectories,
                                  std::move(taken.below));
        listing_ahead_named_at(table->subdirectories, record->epoch);
        table->walked = true;
    }
    forget_old_tables();
}

bool enter_listed_ahead(host_directory *directory, uint32_t above,
                        const std::string &host, const std::string &dos,
                        const struct stat *status)
{
    directory_record *parent = registry_record(above);
    if (parent == nullptr || !parent->notified || !table_current(*parent) ||
        parent->table->subdirectories.get() == nullptr) {
        return false;
    }
    listed_ahead taken;
    if (!take_listed_ahead(parent->table->subdirectories, host, parent->epoch,
                           &taken)) {
        return false;
    }
    if (status != nullptr && (status->st_dev != taken.status.st_dev ||
                              status->st_ino != taken.status.st_ino)) {
        release_unused_watch(taken.watch);
        return false;
    }
    directory->levels.push_back(taken.descriptor);
    directory->host.push_back(host);
    directory->dos.push_back(dos);
    uint32_t id = tree_record_for(*directory, taken.status);
    directory->known_id = id;
    keep_descriptor(id, taken.descriptor);
    adopt_listed(id, std::move(taken));
    return true;
}

// The current state of the subdirectory entry of a watched table: from
// the subdirectory's own table (its ".") where that is current and the
// entry's name still stands for it, or from what was listed ahead of it.
// False where neither serves.
bool subdirectory_state_kept(const host_directory &directory,
                             directory_record &record,
                             const directory_entry &entry, struct stat *status)
{
    if (!table_current(record)) {
        return false;
    }
    entry_memo &named = entry.memo;
    const directory_record *child =
        registry_record(registry_child(directory.known_id, entry.host));
    if (child != nullptr && child->notified && table_current(*child) &&
        !child->table->entries.empty()) {
        const directory_entry &own = child->table->entries.front();
        if (own.host == "." && own.memo.epoch == child->epoch &&
            named.epoch == record.epoch && named.device == child->device &&
            named.inode == child->inode) {
            status_from_memo(own.memo, status);
            return true;
        }
    }
    int attribute = -2;
    if (!listed_ahead_state(record.table->subdirectories, entry.host,
                            record.epoch, status, &attribute)) {
        return false;
    }
    memo_from_status(named, *status, record.epoch);
    if (attribute != -2) {
        named.attribute = attribute;
    }
    return true;
}

// While the program goes through a watched directory, the next files of
// the kinds it reads go to the pool to be read into the page cache, each
// once per listing, as far as READ_AHEAD_ENTRIES entries beyond the one
// it is at.
constexpr size_t READ_AHEAD_ENTRIES = 32;
constexpr size_t READ_AHEAD_FILES = 16;
void read_ahead_near(const host_directory &directory, directory_record *record,
                     const directory_entry &entry)
{
    kept_table *table = record->table.get();
    if (table == nullptr || !read_ahead_learned()) {
        return;
    }
    const directory_entry *first = table->entries.data();
    size_t count = table->entries.size();
    std::less<const directory_entry *> before;
    if (before(&entry, first) || !before(&entry, first + count)) {
        return;
    }
    size_t at = static_cast<size_t>(&entry - first);
    size_t from = std::max(at + 1, table->read_ahead_from);
    size_t until = std::min(count, at + 1 + READ_AHEAD_ENTRIES);
    // A new batch once what was asked for ahead has shrunk to half: one
    // batch (and one thread woken) for many files, not one for each.
    if (from >= until || from > at + 1 + READ_AHEAD_ENTRIES / 2) {
        return;
    }
    std::vector<std::string> names;
    size_t next = from;
    for (; next < until && names.size() < READ_AHEAD_FILES; ++next) {
        const directory_entry &candidate = table->entries[next];
        const entry_memo &memo = candidate.memo;
        if (candidate.directory || candidate.ambiguous ||
            !read_ahead_wanted(candidate.name) ||
            (memo.epoch == record->epoch && !S_ISREG(memo.mode))) {
            continue;
        }
        names.push_back(candidate.host);
    }
    table->read_ahead_from = next;
    if (names.empty()) {
        return;
    }
    std::shared_ptr<host_fd> held;
    if (!directory.levels.empty()) {
        held = directory.levels.back();
    } else if (!directory.is_root()) {
        return;
    }
    std::shared_ptr<entry_batch> batch =
        read_ahead_files(directory.fd(), held, std::move(names));
    if (batch) {
        read_ahead_keep(directory.known_id, record->epoch, std::move(batch));
    }
}

// The state of the directory above, as its own table keeps it for its
// ".": while this directory's watch reports nothing it has not moved, so
// ".." is still that directory, and while that one's reports nothing its
// state is as the DOS saw it last. False where nothing kept holds.
bool parent_state_kept(const directory_record *record, struct stat *status)
{
    if (record == nullptr || !record->notified || !table_current(*record)) {
        return false;
    }
    const directory_record *parent = registry_record(record->parent);
    if (parent == nullptr || !parent->notified || !table_current(*parent) ||
        parent->table->entries.empty()) {
        return false;
    }
    const directory_entry &own = parent->table->entries.front();
    if (own.host != "." || own.memo.epoch != parent->epoch) {
        return false;
    }
    status_from_memo(own.memo, status);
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
    directory_record *record = registry_record(directory.known_id);
    if (entry.host == "..") {
        // only stat: a parent's attributes, never opened
        if (parent_state_kept(record, status)) {
            return true;
        }
        return host_calls().fstatat(directory.fd(), "..", status,
                                    AT_SYMLINK_NOFOLLOW) == 0;
    }
    // While the directory's watch reports no change, the entry is as the
    // DOS saw it last.
    if (record != nullptr) {
        collect_changes_of(*record);
    } else {
        collect_changes();
    }
    // A subdirectory's own times change with what is made in it, which the
    // parent's watch does not report: its state is always looked at.
    bool watched = record != nullptr && record->notified;
    if (watched && !walking && !self && entry.directory &&
        subdirectory_state_kept(directory, *record, entry, status)) {
        return true;
    }
    if (watched) {
        take_fetched_entry(*record, entry);
        if (!walking) {
            read_ahead_near(directory, record, entry);
        }
    }
    entry_memo &memo = entry.memo;
    if (watched && memo.epoch == record->epoch &&
        (walking || self || !S_ISDIR(memo.mode))) {
        status_from_memo(memo, status);
        return true;
    }
    if ((self ? host_calls().fstat(directory.fd(), status)
              : host_calls().fstatat(directory.fd(), name, status,
                                     AT_SYMLINK_NOFOLLOW)) != 0) {
        return false;
    }
    if (watched) {
        memo_from_status(memo, *status, record->epoch);
    }
    return true;
}

// A search goes through a directory's table: the program walks the tree,
// and the directory's subdirectories are listed ahead of it (once for each
// table). A lookup of one name starts no such walk.
const std::vector<directory_entry> *
searched_table(const host_directory &directory, directory_record *record)
{
    kept_table *table = record->table.get();
    if (record->notified && !table->walked) {
        table->walked = true;
        if (table->subdirectories.get() == nullptr) {
            list_subdirectories_ahead(directory, record);
        }
    }
    return &table->entries;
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
    directory_record *record = registry_record(known);
    if (record != nullptr && table_current(*record)) {
        *id = known;
        directory.known_id = known;
        take_in_fetched(record);
        touch_table(record);
        return searched ? searched_table(directory, record)
                        : &record->table->entries;
    }
    struct stat status = {};
    if (directory.fd() < 0 ||
        host_calls().fstat(directory.fd(), &status) != 0 ||
        status.st_nlink == 0) {
        errno = ENOENT; // gone
        return nullptr;
    }
    if (record != nullptr && record->device == status.st_dev &&
        record->inode == status.st_ino) {
        *id = known;
    } else {
        *id = tree_record_for(directory, status);
    }
    directory.known_id = *id;
    record = registry_record(*id);
    if (table_current(*record)) {
        take_in_fetched(record);
        touch_table(record);
        return searched ? searched_table(directory, record)
                        : &record->table->entries;
    }
    // Elsewhere (a FUSE drive, a network file system) the times may be
    // cached: the table is listed anew for every use.
    if (record->listed() && record->table->trusted && record->watch < 0 &&
        file_system_reports_every_change(directory.fd(), status.st_dev) &&
        same_time(record->table->change_time, status.st_ctim) &&
        same_time(record->table->modify_time, status.st_mtim)) {
        touch_table(record);
        return searched ? searched_table(directory, record)
                        : &record->table->entries;
    }
    if (!list) {
        return nullptr;
    }
    watch_before_listing(*id, directory.fd(), status.st_dev);
    list_into_table(directory.fd(), directory.is_root(), status, *id);
    if (!record->listed()) {
        int listing_error = errno;
        forget_watch(*id);
        errno = unlistable_directory_errno(listing_error);
        return nullptr;
    }
    record->notified = record->watch >= 0;
    ++record->epoch;
    // A search shows every entry's state, so the pool fetches them all
    // ahead; a lookup needs the one entry it names (a check of a baseline
    // looks up a file or two in each directory).
    if (record->notified && searched) {
        fetch_states(directory, record, status.st_dev);
    }
    forget_old_tables();
    if (!record->listed()) {
        return nullptr;
    }
    return searched ? searched_table(directory, record)
                    : &record->table->entries;
}

const std::vector<directory_entry> *
cached_entries(const host_directory &directory, bool list, uint32_t *id)
{
    return table_of(directory, list, id, true);
}

bool find_in_table(const host_directory &directory,
                   const std::vector<directory_entry> &entries,
                   const fcb_name &name, directory_entry *found,
                   struct stat *status, bool walking)
{
    directory_entry shared;
    const directory_entry *entry = find_listed(entries, name, &shared);
    if (entry == nullptr ||
        !cached_status(directory, *entry, status, walking)) {
        return false;
    }
    *found = *entry;
    found->name = name;
    found->directory = !entry->ambiguous && S_ISDIR(status->st_mode);
    return true;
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
    return entries != nullptr &&
           find_in_table(directory, *entries, name, found, status, walking);
}

uint8_t cached_attributes(const host_directory &directory,
                          const directory_entry &entry,
                          const struct stat &status)
{
    uint8_t fixed = 0;
    if (attributes_without_reading(entry, status, &fixed)) {
        return fixed;
    }
    entry_memo &memo = entry.memo;
    if (memo.attribute == -2 || memo.inode != status.st_ino ||
        !same_time(memo.change_time, status.st_ctim)) {
        int value =
            read_entry_attribute(directory.fd(), entry.host, status.st_dev);
        // Kept only once a later change would show in the change time, and
        // only where the host shows every change in it at once.
        bool settled =
            later(coarse_now(), trusted_after(status.st_ctim)) &&
            file_system_reports_every_change(directory.fd(), status.st_dev);
        if (memo.inode != status.st_ino ||
            !same_time(memo.change_time, status.st_ctim)) {
            memo.epoch = 0; // the state kept with it is not this one
        }
        memo.inode = status.st_ino;
        memo.change_time = status.st_ctim;
        memo.attribute = settled ? value : -2;
        return attributes_from(entry.host, status, value);
    }
    return attributes_from(entry.host, status, memo.attribute);
}

bool cached_reopen(uint32_t id, host_directory *directory, bool walk)
{
    const directory_record *record = registry_record(id);
    if (record == nullptr) {
        return false;
    }
    host_directory opened;
    opened.drive = record->drive;
    if (drive_root_fd(record->drive) < 0) {
        return false;
    }
    // Where no watch reports a directory above it moving (an unwatched
    // drive, or a directory on the way that got no watch), only a walk
    // shows that its path still leads to it.
    if (!drive_is_watched(record->drive) ||
        (!record->is_root() && !table_current(*record))) {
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
    // Walking may add records: the names are copied first.
    std::vector<std::string> hosts;
    std::vector<std::string> doses;
    registry_path(id, &hosts, &doses);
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
    return registry_adopt(id, &opened, directory);
}

// A descriptor that the read-ahead opened serves the program's open while
// the directory's watch has reported no change since the read-ahead was
// asked for (the watch was set before the listing, so a rename, a
// replacement or a write in between moves the epoch on) and it holds the
// inode the entry's memo names. Never while a fault hook may be waiting
// for this very open.
int cached_opened_ahead(const host_directory &directory,
                        const directory_entry &entry, struct stat *status)
{
    if (host_calls_replaced()) {
        return -1;
    }
    directory_record *record = registry_record(directory.known_id);
    if (record == nullptr || record->table == nullptr) {
        return -1;
    }
    collect_changes_of(*record);
    if (!record->notified || !table_current(*record)) {
        return -1;
    }
    struct stat opened = {};
    int fd =
        read_ahead_take(directory.known_id, record->epoch, entry.host, &opened);
    if (fd < 0) {
        return -1;
    }
    const entry_memo &memo = entry.memo;
    if (memo.epoch == record->epoch && memo.device == opened.st_dev &&
        memo.inode == opened.st_ino && S_ISREG(opened.st_mode)) {
        *status = opened;
        return fd;
    }
    host_calls().close(fd);
    return -1;
}

bool cached_walk_stamp(const host_directory &directory,
                       std::vector<uint32_t> *stamp)
{
    stamp->clear();
    const directory_record *record = registry_record(directory.known_id);
    if (record == nullptr) {
        return false;
    }
    for (directory_record *above = registry_record(record->parent);
         above != nullptr; above = registry_record(above->parent)) {
        if (!above->notified || !table_current(*above)) {
            return false;
        }
        stamp->push_back(above->epoch);
    }
    return true;
}

bool cached_entry_status(const host_directory &directory,
                         const directory_entry &entry, struct stat *status)
{
    return cached_status(directory, entry, status, false);
}

} // namespace

const directory_source_calls CACHED_SOURCE = {
    cached_enter,      cached_entries, cached_find,         cached_entry_status,
    cached_attributes, cached_reopen,  cached_opened_ahead, cached_walk_stamp,
};
