#include "dos/dos_tree.h"

#include "dos/dos_watch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <list>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>

namespace
{

// The tables of at least this many directories are kept, and of more while
// they hold no more than KEPT_ENTRIES entries in all; the least recently
// used goes first.
constexpr size_t KEPT_TABLES = 16;
constexpr size_t KEPT_ENTRIES = 65536;
// Never more tables than this (each may hold a watch, which the kernel
// keeps in memory).
constexpr size_t MOST_TABLES = 4096;
// Directories kept open, so that a walk or a search need not open them
// again; the least recently used is closed first.
constexpr size_t KEPT_DESCRIPTORS = 64;

struct directory_record {
    int drive = -1;
    std::vector<std::string> host;
    std::vector<std::string> dos;
    dev_t device = 0;
    ino_t inode = 0;
    bool listed = false;
    bool trusted = false;
    timespec change_time{};
    timespec modify_time{};
    std::list<uint32_t>::iterator table_place; // in tree_state::tables
    std::vector<directory_entry> entries;
    std::shared_ptr<host_fd> descriptor; // while kept open
    uint64_t descriptor_use = 0;
    int watch = -1;        // while the table is kept on a watching system
    bool notified = false; // the table is current: its watch reported none
    uint32_t epoch = 1;    // moves on whenever entries may have changed
    int writers = 0;       // the DOS's own handles open for writing in it
};

struct tree_state {
    std::array<host_fd, DRIVE_COUNT> roots;
    std::vector<directory_record> records; // id = index + 1
    std::unordered_map<std::string, uint32_t> ids_by_path;
    std::list<uint32_t> tables; // ids of listed directories, oldest first
    size_t kept_entries = 0;
    std::vector<uint32_t> open_ids; // records that hold a descriptor
    std::vector<dev_t> devices_without_xattrs;
    std::unordered_map<int, std::vector<uint32_t>> ids_by_watch;
    uint64_t clock = 0;
    bool openat2_missing = false;
    bool getxattrat_missing = false;
};

// Never destroyed: streams still write through the DOS while the process
// runs its exit handlers.
tree_state &state()
{
    static tree_state *instance = new tree_state;
    return *instance;
}

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool later(const timespec &a, const timespec &b)
{
    return a.tv_sec > b.tv_sec ||
           (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// A file system that keeps times in whole seconds (or hundredths, as FAT
// does) can give a later change the same time; its times are trusted only
// once that long has passed.
timespec trusted_after(const timespec &time)
{
    long margin = 0;
    if (time.tv_nsec == 0) {
        margin = 2000000000L;
    } else if (time.tv_nsec % 10000000L == 0) {
        margin = 20000000L;
    }
    timespec after = time;
    after.tv_sec += margin / 1000000000L;
    after.tv_nsec += margin % 1000000000L;
    if (after.tv_nsec >= 1000000000L) {
        after.tv_sec += 1;
        after.tv_nsec -= 1000000000L;
    }
    return after;
}

bool is_file_or_directory(mode_t mode)
{
    return S_ISREG(mode) || S_ISDIR(mode);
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

timespec coarse_now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

void drop_table(directory_record *record)
{
    tree_state &tree = state();
    if (record->listed) {
        tree.kept_entries -= record->entries.size();
        tree.tables.erase(record->table_place);
        record->listed = false;
    }
    std::vector<directory_entry>().swap(record->entries);
}

void list_directory(int fd, bool root, const struct stat &status, uint32_t id)
{
    tree_state &tree = state();
    directory_record *record = &tree.records[id - 1];
    timespec listed_at = coarse_now();
    drop_table(record);
    // A description of its own, so that the listing's position is not
    // shared with fd.
    host_fd own(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (own.get() < 0) {
        return;
    }
    std::vector<std::string> hosts;
    std::vector<bool> directories;
    alignas(dirent64) char buffer[32768];
    for (;;) {
        ssize_t length = getdents64(own.get(), buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break; // the end, or a directory that cannot be read further
        }
        for (ssize_t at = 0; at < length;) {
            const auto *item = reinterpret_cast<const dirent64 *>(buffer + at);
            at += item->d_reclen;
            std::string name = item->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            // Links, FIFOs, sockets and devices show too, as entries that
            // cannot be opened: a name that now stands for one is there.
            bool directory = item->d_type == DT_DIR;
            if (item->d_type == DT_UNKNOWN) {
                struct stat entry = {};
                if (fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) !=
                    0) {
                    continue;
                }
                directory = S_ISDIR(entry.st_mode);
            }
            hosts.push_back(std::move(name));
            directories.push_back(directory);
        }
    }

    std::vector<size_t> order(hosts.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return hosts[a] < hosts[b]; });
    std::vector<std::string> sorted;
    sorted.reserve(hosts.size());
    for (size_t index : order) {
        sorted.push_back(hosts[index]);
    }
    std::vector<dos_name_choice> names = assign_dos_names(sorted);

    std::vector<directory_entry> &entries = record->entries;
    entries.reserve(names.size() + 2);
    if (!root) {
        entries.push_back({dos_dot_name(false), ".", true});
        entries.push_back({dos_dot_name(true), "..", true});
    }
    for (const dos_name_choice &choice : names) {
        // An ambiguous name is entered and opened as nothing.
        bool directory = !choice.ambiguous && directories[order[choice.host]];
        entries.push_back({choice.name,
                           sorted[choice.host],
                           directory,
                           {},
                           choice.ambiguous,
                           choice.wide});
    }
    std::sort(entries.begin(), entries.end(),
              [](const directory_entry &a, const directory_entry &b) {
                  return dos_name_less(a.name, b.name);
              });
    record->listed = true;
    record->table_place = tree.tables.insert(tree.tables.end(), id);
    tree.kept_entries += entries.size();
    record->change_time = status.st_ctim;
    record->modify_time = status.st_mtim;
    // A change within the clock tick of the listing could leave the times
    // as they were: such a table is used once and then listed anew.
    record->trusted = later(listed_at, trusted_after(status.st_ctim)) &&
                      later(listed_at, trusted_after(status.st_mtim));
}

void touch_table(directory_record *record)
{
    tree_state &tree = state();
    if (record->listed) {
        tree.tables.splice(tree.tables.end(), tree.tables, record->table_place);
    }
}

void forget_watch(uint32_t id);

void forget_old_tables()
{
    tree_state &tree = state();
    while ((tree.tables.size() > KEPT_TABLES &&
            tree.kept_entries > KEPT_ENTRIES) ||
           tree.tables.size() > MOST_TABLES) {
        uint32_t oldest = tree.tables.front();
        drop_table(&tree.records[oldest - 1]);
        forget_watch(oldest);
    }
}

void forget_descriptor(uint32_t id)
{
    tree_state &tree = state();
    directory_record &record = tree.records[id - 1];
    if (record.descriptor) {
        record.descriptor.reset();
        tree.open_ids.erase(
            std::find(tree.open_ids.begin(), tree.open_ids.end(), id));
    }
}

void on_watch_event(const watch_event &event)
{
    tree_state &tree = state();
    if (event.overflow) {
        for (directory_record &record : tree.records) {
            record.notified = false;
            ++record.epoch;
        }
        return;
    }
    auto found = tree.ids_by_watch.find(event.watch);
    if (found == tree.ids_by_watch.end()) {
        return;
    }
    for (uint32_t id : found->second) {
        directory_record &record = tree.records[id - 1];
        ++record.epoch;
        if (!event.entry_changed) {
            record.notified = false;
        }
        if (event.ended) {
            record.watch = -1;
        }
    }
    if (event.ended) {
        tree.ids_by_watch.erase(found);
    }
}

// Takes in what the watches reported since the last look.
void collect_changes()
{
    watch_collect(on_watch_event);
}

// Takes in, besides, what the quiet watch of the directory reported.
void collect_changes_of(const directory_record &record)
{
    collect_changes();
    if (watch_is_quiet(record.watch)) {
        watch_collect_quiet(on_watch_event);
    }
}

// Whether the directory's table is current: listed, and its watch has
// reported no change since.
bool table_current(const directory_record &record)
{
    collect_changes_of(record);
    return record.listed && record.notified;
}

void forget_watch(uint32_t id)
{
    tree_state &tree = state();
    directory_record &record = tree.records[id - 1];
    record.notified = false;
    if (record.watch < 0) {
        return;
    }
    auto found = tree.ids_by_watch.find(record.watch);
    if (found != tree.ids_by_watch.end()) {
        std::vector<uint32_t> &ids = found->second;
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        if (ids.empty()) {
            watch_remove(record.watch);
            tree.ids_by_watch.erase(found);
        }
    }
    record.watch = -1;
}

// Sets a watch before the directory is listed, so that no change made
// after the listing can go unreported.
void watch_before_listing(uint32_t id, int fd, dev_t device)
{
    tree_state &tree = state();
    directory_record &record = tree.records[id - 1];
    if (record.watch >= 0) {
        return;
    }
    // The DOS's own writes in the directory need not raise a signal each.
    int watch = watch_directory(fd, device, record.writers > 0);
    if (watch >= 0) {
        record.watch = watch;
        std::vector<uint32_t> &ids = tree.ids_by_watch[watch];
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
}

// Keeps the directory's descriptor open for later walks and searches.
void keep_descriptor(uint32_t id, const std::shared_ptr<host_fd> &descriptor)
{
    tree_state &tree = state();
    directory_record &record = tree.records[id - 1];
    if (!record.descriptor) {
        tree.open_ids.push_back(id);
    }
    record.descriptor = descriptor;
    record.descriptor_use = ++tree.clock;
    if (tree.open_ids.size() > KEPT_DESCRIPTORS) {
        uint32_t oldest = tree.open_ids.front();
        for (uint32_t open : tree.open_ids) {
            if (tree.records[open - 1].descriptor_use <
                tree.records[oldest - 1].descriptor_use) {
                oldest = open;
            }
        }
        forget_descriptor(oldest);
    }
}

// The record of the directory, made anew when another directory now stands
// at its path.
uint32_t record_for(const host_directory &directory, const struct stat &status)
{
    tree_state &tree = state();
    std::string key = path_key(directory.drive, directory.host);
    auto found = tree.ids_by_path.find(key);
    if (found != tree.ids_by_path.end()) {
        directory_record &record = tree.records[found->second - 1];
        if (record.device == status.st_dev && record.inode == status.st_ino) {
            return found->second;
        }
        drop_table(&record);
        forget_descriptor(found->second);
        forget_watch(found->second);
    }
    directory_record record;
    record.drive = directory.drive;
    record.host = directory.host;
    record.dos = directory.dos;
    record.device = status.st_dev;
    record.inode = status.st_ino;
    tree.records.push_back(std::move(record));
    uint32_t id = static_cast<uint32_t>(tree.records.size());
    tree.ids_by_path[key] = id;
    return id;
}

constexpr const char *DOS_ATTRIBUTE_XATTR = "user.DOSATTRIB";

int read_attribute_xattr(const char *path, int fd)
{
    char text[64];
    ssize_t length =
        fd >= 0 ? fgetxattr(fd, DOS_ATTRIBUTE_XATTR, text, sizeof text)
                : lgetxattr(path, DOS_ATTRIBUTE_XATTR, text, sizeof text);
    if (length <= 0) {
        return -1;
    }
    return parse_dos_attribute_text(text, static_cast<size_t>(length));
}

#if !defined(__NR_getxattrat) && (defined(__x86_64__) || defined(__aarch64__))
#define __NR_getxattrat 464
#endif

// The attribute text of a name in a directory, never following a link:
// getxattrat where the kernel has it, else through the directory's
// descriptor in /proc.
int read_entry_xattr(int directory_fd, const std::string &host, dev_t device)
{
    tree_state &tree = state();
    const std::vector<dev_t> &without = tree.devices_without_xattrs;
    if (std::find(without.begin(), without.end(), device) != without.end()) {
        return -1;
    }
#ifdef __NR_getxattrat
    if (!tree.getxattrat_missing) {
        struct {
            uint64_t value;
            uint32_t size;
            uint32_t flags;
        } arguments{};
        char text[64];
        arguments.value = reinterpret_cast<uintptr_t>(text);
        arguments.size = sizeof text;
        long length = syscall(__NR_getxattrat, directory_fd, host.c_str(),
                              AT_SYMLINK_NOFOLLOW, DOS_ATTRIBUTE_XATTR,
                              &arguments, sizeof arguments);
        if (length > 0) {
            return parse_dos_attribute_text(text, static_cast<size_t>(length));
        }
        if (length < 0 && errno == EOPNOTSUPP) {
            tree.devices_without_xattrs.push_back(device);
        }
        if (length == 0 || errno != ENOSYS) {
            return -1;
        }
        tree.getxattrat_missing = true;
    }
#endif
    char path[64 + 256];
    int written = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s",
                                directory_fd, host.c_str());
    if (written <= 0 || static_cast<size_t>(written) >= sizeof path) {
        return -1;
    }
    return read_attribute_xattr(path, -1);
}

// A system entry (hidden too where the name begins with "."): a search
// with the system bit finds it, one for files or directories does not.
uint8_t unopenable_attributes(const std::string &host)
{
    return !host.empty() && host[0] == '.' ? 0x06 : 0x04;
}

uint8_t attributes_from(const std::string &host, const struct stat &status,
                        int from_xattr)
{
    uint8_t attribute = 0;
    if (S_ISDIR(status.st_mode)) {
        attribute = 0x10;
    } else {
        attribute = 0x20;
        if ((status.st_mode & S_IWUSR) == 0) {
            attribute |= 0x01;
        }
    }
    if (!host.empty() && host[0] == '.' && host != "." && host != "..") {
        attribute |= 0x02;
    }
    if (from_xattr >= 0) {
        attribute =
            static_cast<uint8_t>((attribute & 0x10) | (from_xattr & 0x27));
    }
    return attribute;
}

} // namespace

host_fd &host_fd::operator=(host_fd &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

host_fd::~host_fd()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

int drive_root_fd(int drive)
{
    if (drive < 0 || drive >= DRIVE_COUNT) {
        return -1;
    }
    return state().roots[static_cast<size_t>(drive)].get();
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

int open_beneath(int parent, const std::string &name, int flags, mode_t mode)
{
    // One component only: the callers never hand "." or ".." or a slash.
    if (name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    tree_state &tree = state();
    if (!tree.openat2_missing) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve =
            RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = syscall(SYS_openat2, parent, name.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) {
            return static_cast<int>(fd);
        }
        tree.openat2_missing = true;
    }
    return openat(parent, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool enter_directory(host_directory *directory, const std::string &host,
                     const std::string &dos, int *host_error,
                     const struct stat *status)
{
    tree_state &tree = state();
    collect_changes();
    int parent = directory->fd();
    std::string key = path_key(directory->drive, directory->host);
    key += '/';
    key += host;
    auto found = tree.ids_by_path.find(key);
    if (found != tree.ids_by_path.end() &&
        tree.records[found->second - 1].descriptor) {
        // The kept descriptor serves while the name still stands for the
        // very directory it holds open.
        struct stat now = {};
        if (status == nullptr &&
            fstatat(parent, host.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
            status = &now;
        }
        directory_record &record = tree.records[found->second - 1];
        if (status != nullptr && S_ISDIR(status->st_mode) &&
            status->st_dev == record.device && status->st_ino == record.inode) {
            record.descriptor_use = ++tree.clock;
            directory->levels.push_back(record.descriptor);
            directory->host.push_back(host);
            directory->dos.push_back(dos);
            directory->known_id = found->second;
            return true;
        }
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
    if (fstat(fd, &opened) == 0) {
        directory->known_id = record_for(*directory, opened);
        keep_descriptor(directory->known_id, descriptor);
    }
    return true;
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

bool entry_status(const host_directory &directory, const directory_entry &entry,
                  struct stat *status)
{
    const char *name = entry.host.c_str();
    // The directory's own state, like its entries', is reported by its
    // watch; its parent's is not.
    bool self = entry.host == ".";
    if (entry.host == "..") {
        name = ".."; // only stat: a parent's attributes, never opened
        return fstatat(directory.fd(), name, status, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // While the directory's watch reports no change, the entry is as the
    // DOS saw it last.
    tree_state &tree = state();
    uint32_t id = directory.known_id;
    const directory_record *record =
        id != 0 && id <= tree.records.size() ? &tree.records[id - 1] : nullptr;
    if (record != nullptr) {
        collect_changes_of(*record);
    } else {
        collect_changes();
    }
    bool watched = record != nullptr && record->notified;
    entry_memo &memo = entry.memo;
    if (watched && memo.epoch == record->epoch) {
        *status = {};
        status->st_dev = memo.device;
        status->st_ino = memo.inode;
        status->st_mode = memo.mode;
        status->st_size = memo.size;
        status->st_mtim = memo.modify_time;
        status->st_ctim = memo.change_time;
        return true;
    }
    if ((self ? fstat(directory.fd(), status)
              : fstatat(directory.fd(), name, status, AT_SYMLINK_NOFOLLOW)) !=
        0) {
        return false;
    }
    if (watched) {
        if (memo.inode != status->st_ino ||
            !same_time(memo.change_time, status->st_ctim)) {
            memo.attribute = -2;
        }
        memo.epoch = record->epoch;
        memo.device = status->st_dev;
        memo.inode = status->st_ino;
        memo.mode = status->st_mode;
        memo.size = status->st_size;
        memo.modify_time = status->st_mtim;
        memo.change_time = status->st_ctim;
    }
    return true;
}

namespace
{

// The directory's table where it still holds; with list, one listed anew
// otherwise. Null when the directory cannot be read or has been removed.
const std::vector<directory_entry> *table_of(const host_directory &directory,
                                             bool list, uint32_t *id)
{
    tree_state &tree = state();
    collect_changes();
    uint32_t known = directory.known_id;
    if (known == 0 && directory.is_root()) {
        // A drive's root is always the directory its record was made of.
        auto found = tree.ids_by_path.find(path_key(directory.drive, {}));
        known = found != tree.ids_by_path.end() ? found->second : 0;
    }
    if (known != 0 && known <= tree.records.size() &&
        table_current(tree.records[known - 1])) {
        *id = known;
        directory.known_id = known;
        touch_table(&tree.records[known - 1]);
        return &tree.records[known - 1].entries;
    }
    struct stat status = {};
    if (directory.fd() < 0 || fstat(directory.fd(), &status) != 0 ||
        status.st_nlink == 0) {
        errno = ENOENT; // gone
        return nullptr;
    }
    if (known != 0 && known <= tree.records.size() &&
        tree.records[known - 1].device == status.st_dev &&
        tree.records[known - 1].inode == status.st_ino) {
        *id = known;
    } else {
        *id = record_for(directory, status);
    }
    directory.known_id = *id;
    directory_record &record = tree.records[*id - 1];
    if (table_current(record)) {
        touch_table(&record);
        return &record.entries;
    }
    if (record.listed && record.trusted && record.watch < 0 &&
        same_time(record.change_time, status.st_ctim) &&
        same_time(record.modify_time, status.st_mtim)) {
        touch_table(&record);
        return &record.entries;
    }
    if (!list) {
        return nullptr;
    }
    watch_before_listing(*id, directory.fd(), status.st_dev);
    list_directory(directory.fd(), directory.is_root(), status, *id);
    directory_record &listed = tree.records[*id - 1];
    if (!listed.listed) {
        forget_watch(*id);
        errno = EACCES; // the directory cannot be read
        return nullptr;
    }
    listed.notified = listed.watch >= 0;
    ++listed.epoch;
    forget_old_tables();
    return listed.listed ? &listed.entries : nullptr;
}

// A name that no entry shows may still be the wider alias of a host name
// shown under its own name: every host name answers to its wider alias,
// so a record made under it keeps finding its file. Entries of hosts whose
// wider alias is shown, or shared, never reach here: their names are in
// the table.
const directory_entry *
find_wide_alias(const std::vector<directory_entry> &entries,
                const fcb_name &name, directory_entry *ambiguous)
{
    const directory_entry *match = nullptr;
    for (const directory_entry &entry : entries) {
        if (entry.ambiguous || entry.wide != name) {
            continue;
        }
        if (match != nullptr) {
            *ambiguous = {name, match->host, false, {}, true, name};
            return ambiguous;
        }
        match = &entry;
    }
    return match;
}

bool find_in_table(const host_directory &directory,
                   const std::vector<directory_entry> &entries,
                   const fcb_name &name, directory_entry *found,
                   struct stat *status)
{
    auto at = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const directory_entry &entry, const fcb_name &wanted) {
            return dos_name_less(entry.name, wanted);
        });
    const directory_entry *entry = nullptr;
    directory_entry shared;
    if (at != entries.end() && at->name == name) {
        entry = &*at;
    } else if (dos_name_may_be_wide_alias(name)) {
        entry = find_wide_alias(entries, name, &shared);
    }
    if (entry == nullptr) {
        errno = ENOENT;
        return false;
    }
    if (!entry_status(directory, *entry, status)) {
        return false;
    }
    *found = *entry;
    found->name = name;
    found->directory = !entry->ambiguous && S_ISDIR(status->st_mode);
    return true;
}

} // namespace

const std::vector<directory_entry> *
directory_entries(const host_directory &directory, uint32_t *id)
{
    return table_of(directory, true, id);
}

const std::vector<directory_entry> *
current_directory_entries(const host_directory &directory, uint32_t *id)
{
    return table_of(directory, false, id);
}

bool find_entry(const host_directory &directory, const fcb_name &name,
                directory_entry *found, struct stat *status)
{
    if (name[0] == '.') {
        errno = ENOENT;
        return false;
    }
    // The table answers (listed once, then kept while it holds): a name is
    // only known to stand for one host name alone once the directory is
    // listed, so the host name is never tried directly.
    uint32_t id = 0;
    const std::vector<directory_entry> *entries =
        table_of(directory, true, &id);
    return entries != nullptr &&
           find_in_table(directory, *entries, name, found, status);
}

uint8_t entry_attributes(const host_directory &directory,
                         const directory_entry &entry,
                         const struct stat &status)
{
    if (entry.host == "." || entry.host == "..") {
        return 0x10;
    }
    if (!entry_can_be_opened(entry, status)) {
        return unopenable_attributes(entry.host);
    }
    entry_memo &memo = entry.memo;
    if (memo.attribute == -2 || memo.inode != status.st_ino ||
        !same_time(memo.change_time, status.st_ctim)) {
        int value = read_entry_xattr(directory.fd(), entry.host, status.st_dev);
        // Kept only once a later change would show in the change time.
        bool settled = later(coarse_now(), trusted_after(status.st_ctim));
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

bool entry_can_be_opened(const directory_entry &entry,
                         const struct stat &status)
{
    return !entry.ambiguous && is_file_or_directory(status.st_mode);
}

uint8_t open_file_attributes(int fd, const std::string &host,
                             const struct stat &status)
{
    return attributes_from(host, status, read_attribute_xattr(nullptr, fd));
}

int parse_dos_attribute_text(const char *text, size_t length)
{
    size_t at = 0;
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        at = 2;
    }
    unsigned value = 0;
    size_t digits = 0;
    for (; at < length && digits < 8; ++at, ++digits) {
        char c = text[at];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        value = value * 16 + digit;
    }
    if (digits == 0) {
        return -1;
    }
    return static_cast<int>(value & 0xFF);
}

bool reopen_directory(uint32_t id, host_directory *directory, bool walk)
{
    tree_state &tree = state();
    if (id == 0 || id > tree.records.size()) {
        return false;
    }
    const directory_record &record = tree.records[id - 1];
    host_directory opened;
    opened.drive = record.drive;
    if (drive_root_fd(record.drive) < 0) {
        return false;
    }
    if (!walk && record.host.empty()) {
        opened.known_id = id; // a drive's root stays open for good
        *directory = std::move(opened);
        return true;
    }
    if (!walk && record.descriptor) {
        opened.host = record.host;
        opened.dos = record.dos;
        opened.levels.push_back(record.descriptor);
        opened.known_id = id;
        *directory = std::move(opened);
        return true;
    }
    // Walking may add records: the names are copied first.
    const std::vector<std::string> hosts = record.host;
    const std::vector<std::string> doses = record.dos;
    for (size_t i = 0; i < hosts.size(); ++i) {
        int host_error = 0;
        struct stat now = {};
        if (fstatat(opened.fd(), hosts[i].c_str(), &now, AT_SYMLINK_NOFOLLOW) !=
                0 ||
            !S_ISDIR(now.st_mode) ||
            !enter_directory(&opened, hosts[i], doses[i], &host_error, &now)) {
            return false;
        }
    }
    const directory_record &again = tree.records[id - 1];
    struct stat status = {};
    if (fstat(opened.fd(), &status) != 0 || status.st_dev != again.device ||
        status.st_ino != again.inode) {
        return false;
    }
    opened.known_id = id;
    *directory = std::move(opened);
    return true;
}

void tree_table_stale(const host_directory &directory)
{
    tree_state &tree = state();
    uint32_t id = directory.known_id;
    if (id == 0 || id > tree.records.size()) {
        auto found =
            tree.ids_by_path.find(path_key(directory.drive, directory.host));
        if (found == tree.ids_by_path.end()) {
            return;
        }
        id = found->second;
    }
    directory_record &record = tree.records[id - 1];
    record.notified = false;
    record.trusted = false;
    ++record.epoch;
}

void tree_reset()
{
    tree_state &tree = state();
    for (host_fd &root : tree.roots) {
        root = host_fd();
    }
    tree.records.clear();
    tree.ids_by_path.clear();
    tree.tables.clear();
    tree.kept_entries = 0;
    tree.open_ids.clear();
    tree.devices_without_xattrs.clear();
    tree.ids_by_watch.clear();
    watch_reset();
    tree.clock = 0;
}

void tree_set_drive_root(int drive, int fd)
{
    state().roots[static_cast<size_t>(drive)] = host_fd(fd);
}

namespace
{

// Puts the record under a watch already set on the same directory: the
// events that the old one queued are taken in first, so none is lost.
void change_watch(uint32_t id, int replacement)
{
    tree_state &tree = state();
    directory_record &record = tree.records[id - 1];
    collect_changes_of(record);
    if (record.watch < 0) {
        // The directory went meanwhile; the replacement may serve others.
        if (tree.ids_by_watch.find(replacement) == tree.ids_by_watch.end()) {
            watch_remove(replacement);
        }
        return;
    }
    int old = record.watch;
    record.watch = -1;
    auto found = tree.ids_by_watch.find(old);
    if (found != tree.ids_by_watch.end()) {
        std::vector<uint32_t> &ids = found->second;
        ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
        if (ids.empty()) {
            watch_remove(old);
            tree.ids_by_watch.erase(found);
        }
    }
    record.watch = replacement;
    std::vector<uint32_t> &ids = tree.ids_by_watch[replacement];
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
    }
}

} // namespace

uint32_t tree_writer_opened(const host_directory &directory)
{
    tree_state &tree = state();
    uint32_t id = directory.known_id;
    if (id == 0 || id > tree.records.size()) {
        auto found =
            tree.ids_by_path.find(path_key(directory.drive, directory.host));
        if (found == tree.ids_by_path.end()) {
            return 0;
        }
        id = found->second;
    }
    directory_record &record = tree.records[id - 1];
    if (++record.writers == 1 && record.watch >= 0 &&
        !watch_is_quiet(record.watch)) {
        int quiet = watch_directory(directory.fd(), record.device, true);
        if (quiet >= 0) {
            change_watch(id, quiet);
        }
    }
    return id;
}

void tree_writer_closed(uint32_t id)
{
    tree_state &tree = state();
    if (id == 0 || id > tree.records.size() ||
        tree.records[id - 1].writers == 0) {
        return;
    }
    directory_record &record = tree.records[id - 1];
    if (--record.writers > 0 || !watch_is_quiet(record.watch)) {
        return;
    }
    // Back under a signalling watch where the directory is still open;
    // else its table is listed anew when next used.
    int fd = record.host.empty()            ? drive_root_fd(record.drive)
             : record.descriptor != nullptr ? record.descriptor->get()
                                            : -1;
    int loud = fd >= 0 ? watch_directory(fd, record.device) : -1;
    if (loud >= 0) {
        change_watch(id, loud);
    } else {
        collect_changes_of(record);
        forget_watch(id);
    }
}
