#include "dos/dos_tree.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>

namespace
{

// Tables of this many directories are kept; the least recently used goes.
constexpr size_t KEPT_TABLES = 16;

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
    uint64_t last_use = 0;
    std::vector<directory_entry> entries;
};

struct tree_state {
    std::array<host_fd, DRIVE_COUNT> roots;
    std::vector<directory_record> records; // id = index + 1
    std::unordered_map<std::string, uint32_t> ids_by_path;
    uint64_t clock = 0;
    bool openat2_missing = false;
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

bool is_shown(mode_t mode)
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

void list_directory(int fd, bool root, const struct stat &status,
                    directory_record *record)
{
    timespec listed_at{};
    clock_gettime(CLOCK_REALTIME_COARSE, &listed_at);
    record->entries.clear();
    record->listed = false;
    // A description of its own, so that the listing's position is not
    // shared with fd.
    int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        return;
    }
    DIR *stream = fdopendir(own);
    if (stream == nullptr) {
        close(own);
        return;
    }
    std::vector<std::string> hosts;
    std::vector<bool> directories;
    while (dirent *item = readdir(stream)) {
        std::string name = item->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool directory = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
            struct stat entry = {};
            if (fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
                !is_shown(entry.st_mode)) {
                continue;
            }
            directory = S_ISDIR(entry.st_mode);
        } else if (item->d_type != DT_REG && item->d_type != DT_DIR) {
            continue; // links, FIFOs, sockets, devices are not shown
        }
        hosts.push_back(std::move(name));
        directories.push_back(directory);
    }
    closedir(stream);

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
    std::vector<fcb_name> names = assign_dos_names(sorted);

    std::vector<directory_entry> &entries = record->entries;
    entries.reserve(sorted.size() + 2);
    if (!root) {
        entries.push_back({dos_dot_name(false), ".", true});
        entries.push_back({dos_dot_name(true), "..", true});
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        entries.push_back(
            {names[i], std::move(sorted[i]), directories[order[i]]});
    }
    std::sort(entries.begin(), entries.end(),
              [](const directory_entry &a, const directory_entry &b) {
                  return dos_name_less(a.name, b.name);
              });
    record->listed = true;
    record->change_time = status.st_ctim;
    record->modify_time = status.st_mtim;
    // A change within the clock tick of the listing could leave the times
    // as they were: such a table is used once and then listed anew.
    record->trusted = later(listed_at, trusted_after(status.st_ctim)) &&
                      later(listed_at, trusted_after(status.st_mtim));
}

void forget_old_tables()
{
    tree_state &tree = state();
    size_t listed = 0;
    directory_record *oldest = nullptr;
    for (directory_record &record : tree.records) {
        if (record.listed) {
            ++listed;
            if (oldest == nullptr || record.last_use < oldest->last_use) {
                oldest = &record;
            }
        }
    }
    if (listed > KEPT_TABLES && oldest != nullptr) {
        oldest->listed = false;
        std::vector<directory_entry>().swap(oldest->entries);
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
        record.listed = false;
        std::vector<directory_entry>().swap(record.entries);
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

int read_attribute_xattr(const char *path, int fd)
{
    char text[64];
    ssize_t length = fd >= 0
                         ? fgetxattr(fd, "user.DOSATTRIB", text, sizeof text)
                         : lgetxattr(path, "user.DOSATTRIB", text, sizeof text);
    if (length <= 0) {
        return -1;
    }
    return parse_dos_attribute_text(text, static_cast<size_t>(length));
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
                     const std::string &dos, int *host_error)
{
    int fd = open_beneath(directory->fd(), host,
                          O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (fd < 0) {
        *host_error = errno;
        return false;
    }
    directory->levels.emplace_back(fd);
    directory->host.push_back(host);
    directory->dos.push_back(dos);
    return true;
}

void leave_directory(host_directory *directory)
{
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
    if (entry.host == ".") {
        return fstat(directory.fd(), status) == 0;
    }
    if (entry.host == "..") {
        name = ".."; // only stat: a parent's attributes, never opened
    }
    return fstatat(directory.fd(), name, status, AT_SYMLINK_NOFOLLOW) == 0 &&
           is_shown(status->st_mode);
}

namespace
{

// The directory's table where it still holds; with list, one listed anew
// otherwise. Null when the directory cannot be read.
const std::vector<directory_entry> *table_of(const host_directory &directory,
                                             bool list, uint32_t *id)
{
    struct stat status = {};
    if (directory.fd() < 0 || fstat(directory.fd(), &status) != 0) {
        return nullptr;
    }
    tree_state &tree = state();
    *id = record_for(directory, status);
    directory_record &record = tree.records[*id - 1];
    record.last_use = ++tree.clock;
    if (record.listed && record.trusted &&
        same_time(record.change_time, status.st_ctim) &&
        same_time(record.modify_time, status.st_mtim)) {
        return &record.entries;
    }
    if (!list) {
        return nullptr;
    }
    list_directory(directory.fd(), directory.is_root(), status, &record);
    forget_old_tables();
    return record.listed ? &record.entries : nullptr;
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
    if (at == entries.end() || at->name != name ||
        !entry_status(directory, *at, status)) {
        return false;
    }
    *found = *at;
    found->directory = S_ISDIR(status->st_mode);
    return true;
}

} // namespace

const std::vector<directory_entry> *
directory_entries(const host_directory &directory, uint32_t *id)
{
    return table_of(directory, true, id);
}

bool find_entry(const host_directory &directory, const fcb_name &name,
                directory_entry *found, struct stat *status)
{
    if (name[0] == '.') {
        return false;
    }
    // A table that still holds answers at once; else the host name that
    // is the DOS name itself (an upper-case host name always shows as
    // itself); else the directory is listed.
    uint32_t id = 0;
    if (const std::vector<directory_entry> *entries =
            table_of(directory, false, &id)) {
        return find_in_table(directory, *entries, name, found, status);
    }
    std::string exact = dos_name_text(name);
    if (fstatat(directory.fd(), exact.c_str(), status, AT_SYMLINK_NOFOLLOW) ==
            0 &&
        is_shown(status->st_mode)) {
        *found = {name, exact, S_ISDIR(status->st_mode)};
        return true;
    }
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
    char path[64 + 256];
    int written = std::snprintf(path, sizeof path, "/proc/self/fd/%d/%s",
                                directory.fd(), entry.host.c_str());
    int from_xattr = -1;
    if (written > 0 && static_cast<size_t>(written) < sizeof path) {
        from_xattr = read_attribute_xattr(path, -1);
    }
    return attributes_from(entry.host, status, from_xattr);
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

bool reopen_directory(uint32_t id, host_directory *directory)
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
    for (size_t i = 0; i < record.host.size(); ++i) {
        int host_error = 0;
        if (!enter_directory(&opened, record.host[i], record.dos[i],
                             &host_error)) {
            return false;
        }
    }
    struct stat status = {};
    if (fstat(opened.fd(), &status) != 0 || status.st_dev != record.device ||
        status.st_ino != record.inode) {
        return false;
    }
    *directory = std::move(opened);
    return true;
}

void tree_reset()
{
    tree_state &tree = state();
    for (host_fd &root : tree.roots) {
        root = host_fd();
    }
    tree.records.clear();
    tree.ids_by_path.clear();
    tree.clock = 0;
}

void tree_set_drive_root(int drive, int fd)
{
    state().roots[static_cast<size_t>(drive)] = host_fd(fd);
}
