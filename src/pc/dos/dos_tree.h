// The host directories behind the drives: opening below a drive's root
// without leaving it, the per-directory tables of DOS names, lookups and
// attributes.
#pragma once

#include "dos/dos_names.h"

#include <cstdint>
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
// to it, their DOS names, and a descriptor for each level.
struct host_directory {
    int drive = -1;
    std::vector<std::string> host;
    std::vector<std::string> dos;
    std::vector<host_fd> levels;

    int fd() const
    {
        return levels.empty() ? drive_root_fd(drive) : levels.back().get();
    }
    bool is_root() const
    {
        return host.empty();
    }
    // "C:\DIR\SUB"; the root is "C:".
    std::string dos_path() const;
};

struct directory_entry {
    fcb_name name;
    std::string host; // "." and ".." for the directory's own entries
    bool directory;
};

// Opens one host name below parent, never following a symbolic link and
// never leaving parent. flags as for open; -1 with errno on failure.
int open_beneath(int parent, const std::string &name, int flags,
                 mode_t mode = 0);

// Steps into the subdirectory host/dos of directory.
bool enter_directory(host_directory *directory, const std::string &host,
                     const std::string &dos, int *host_error);
void leave_directory(host_directory *directory);

// The entries of a directory in DOS order, from its table (listed anew when
// the directory changed); *id names the directory for later searches.
// Null when the directory cannot be read.
const std::vector<directory_entry> *
directory_entries(const host_directory &directory, uint32_t *id);

// The entry that shows under name, or false. *status is its current state.
bool find_entry(const host_directory &directory, const fcb_name &name,
                directory_entry *found, struct stat *status);

// The current state of a listed entry: false when it has gone or is no
// longer a file or a directory.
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
// gone or another directory stands at its place.
bool reopen_directory(uint32_t id, host_directory *directory);

// Forgets every table and directory id (a new start of the DOS).
void tree_reset();
// Installs the root descriptor of a drive (takes ownership).
void tree_set_drive_root(int drive, int fd);
