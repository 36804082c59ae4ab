// The host directories behind the drives: opening below a drive's root
// without leaving it, the per-directory tables of DOS names, lookups and
// attributes.
#pragma once

#include "dos/dos_names.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

// A host descriptor that closes itself.
class host_fd
{
  public:
    host_fd() = default;
    explicit host_fd(int fd) : fd_(fd)
    {
    }
    host_fd(host_fd &&other) noexcept : fd_(other.release())
    {
    }
    host_fd &operator=(host_fd &&other) noexcept;
    host_fd(const host_fd &) = delete;
    host_fd &operator=(const host_fd &) = delete;
    ~host_fd();
    int get() const
    {
        return fd_;
    }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

constexpr int DRIVE_COUNT = 26;
constexpr int PROGRAM_DRIVE = 25; // Z:

// The descriptor of a drive's root directory, or -1 when the letter names
// no host directory (Z: never does).
int drive_root_fd(int drive);

// An open directory on a drive: the host names from the drive's root down
// to it, their DOS names, and a descriptor for each level (shared with the
// cache of open directories). A directory reopened for a search holds the
// descriptor of its last level only.
struct host_directory {
    int drive = -1;
    std::vector<std::string> host;
    std::vector<std::string> dos;
    std::vector<std::shared_ptr<host_fd>> levels;
    mutable uint32_t known_id = 0; // the directory's id where known, else 0

    int fd() const
    {
        return levels.empty() ? drive_root_fd(drive) : levels.back()->get();
    }
    bool is_root() const
    {
        return host.empty();
    }
    // "C:\DIR\SUB"; the root is "C:".
    std::string dos_path() const;
};

// What the DOS last saw of an entry, kept with the directory's table: its
// state while the directory's watch reports no change to it, and what its
// user.DOSATTRIB gave while its inode and change time stay as they were
// (setting an extended attribute changes the change time).
struct entry_memo {
    uint32_t epoch = 0; // the table's epoch when the state was taken; 0 none
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    timespec modify_time{};
    timespec change_time{};
    int attribute = -2; // -2 not read, -1 none, else the bits
};

struct directory_entry {
    fcb_name name;
    std::string host; // "." and ".." for the directory's own entries
    bool directory;
    mutable entry_memo memo{};
    // More than one host name answers to the name: it stands for none.
    bool ambiguous = false;
    fcb_name wide{}; // the host name's wider alias (none for "." and "..")
};

// Whether the DOS may open (or delete) what an entry stands for now: a
// file or a directory, never a link, a FIFO, a socket, a device or an
// ambiguous name. The others show as system entries that cannot be
// opened, so that a name that now stands for one is not taken for absent.
bool entry_can_be_opened(const directory_entry &entry,
                         const struct stat &status);

// Opens one host name below parent, never following a symbolic link and
// never leaving parent. flags as for open; -1 with errno on failure.
int open_beneath(int parent, const std::string &name, int flags,
                 mode_t mode = 0);

// Steps into the subdirectory host/dos of directory. status, where given,
// is what the name stands for now (a directory, not followed); an open
// descriptor of that same directory is then reused instead of opening it
// anew.
bool enter_directory(host_directory *directory, const std::string &host,
                     const std::string &dos, int *host_error,
                     const struct stat *status = nullptr);
void leave_directory(host_directory *directory);

// The entries of a directory in DOS order, from its table (listed anew when
// the directory changed); *id names the directory for later searches.
// Null when the directory cannot be read (errno EACCES) or is gone (ENOENT).
const std::vector<directory_entry> *
directory_entries(const host_directory &directory, uint32_t *id);

// The entry that shows under name (or that a host name answers to under
// its wider alias), or false with errno: ENOENT when there is none, EACCES
// when the directory or the entry cannot be looked at. *status is its
// current state.
bool find_entry(const host_directory &directory, const fcb_name &name,
                directory_entry *found, struct stat *status);

// The current state of a listed entry: false, with errno, when it cannot
// be looked at (it has gone, or the directory denies it).
bool entry_status(const host_directory &directory, const directory_entry &entry,
                  struct stat *status);

// DOS attribute bits of an entry (user.DOSATTRIB where it carries one).
uint8_t entry_attributes(const host_directory &directory,
                         const directory_entry &entry,
                         const struct stat &status);
uint8_t open_file_attributes(int fd, const std::string &host,
                             const struct stat &status);

// The attribute bits that a user.DOSATTRIB text gives, or -1.
int parse_dos_attribute_text(const char *text, size_t length);

// Opens a directory that an earlier search named by id; false when it has
// gone or another directory stands at its place. Without walk, the
// directory's open descriptor serves where the cache still holds one
// (its table then shows whether it was removed or changed); with walk, the
// path is walked anew from the drive's root.
bool reopen_directory(uint32_t id, host_directory *directory, bool walk);

// The directory's table while it still holds, without listing it anew;
// null otherwise. *id as for directory_entries.
const std::vector<directory_entry> *
current_directory_entries(const host_directory &directory, uint32_t *id);

// The DOS opened a file for writing in directory, or closed it (by the id
// that opening returned; 0 where the directory has none): its own writes
// there then raise no signal, and what they and others changed is read
// when the directory's table is next used.
uint32_t tree_writer_opened(const host_directory &directory);
void tree_writer_closed(uint32_t id);

// The host shows an entry that the directory's table lacks (another
// process made it, and its change has not been taken in yet): the table
// is listed anew when next used.
void tree_table_stale(const host_directory &directory);

// Forgets every table and directory id (a new start of the DOS).
void tree_reset();
// Installs the root descriptor of a drive (takes ownership).
void tree_set_drive_root(int drive, int fd);
