// The host directories behind the drives as the DOS's functions see them:
// an open directory, its entries in DOS order, lookups, entry state and
// attributes. Two sources answer these: the cached one (dos_cached_source
// .cpp), which keeps what it has seen while it provably holds, and the
// plain one (dos_plain_source.cpp), which lists, stats and reads every
// attribute anew for every call. Both must give the same answers; the
// plain one is the reference for tests and is chosen by a machine option.
#pragma once

#include "dos/host/dos_beneath.h"
#include "dos/names/dos_names.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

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

    int fd() const;
    bool is_root() const
    {
        return host.empty();
    }
    // "C:\DIR\SUB"; the root is "C:".
    std::string dos_path() const;
};

struct directory_entry {
    std::string host; // "." and ".." for the directory's own entries
    fcb_name name;
    fcb_name wide{}; // the host name's wider alias (none for "." and "..")
    bool directory;
    // More than one host name answers to the name: it stands for none.
    bool ambiguous = false;
    // Its place in the listing it came from (NO_PLACE for a stand-in).
    uint32_t place = NO_PLACE;
    static constexpr uint32_t NO_PLACE = 0xFFFFFFFFu;
};

// Whether the DOS may open (or delete) what an entry stands for now: a
// file or a directory, never a link, a FIFO, a socket, a device or an
// ambiguous name. The others show as system entries that cannot be
// opened, so that a name that now stands for one is not taken for absent.
bool entry_can_be_opened(const directory_entry &entry,
                         const struct stat &status);

// The host shows an entry that the directory's table lacks (another
// process made it, and its change has not been taken in yet): the table
// is listed anew when next used.
void tree_table_stale(const host_directory &directory);

enum class directory_source { cached, plain };
// Takes effect at the next start of the DOS.
void choose_directory_source(directory_source source);

// Steps into the subdirectory host/dos of directory. status, where given,
// is what the name stands for now (a directory, not followed); an open
// descriptor of that same directory may then be reused.
bool enter_directory(host_directory *directory, const std::string &host,
                     const std::string &dos, int *host_error,
                     const struct stat *status = nullptr);
void leave_directory(host_directory *directory);

// The entries of a directory in DOS order; *id names the directory for
// later searches. Null when the directory cannot be read (errno EACCES) or
// is gone (ENOENT).
const std::vector<directory_entry> *
directory_entries(const host_directory &directory, uint32_t *id);

// The directory's entries while what was listed still holds, without
// listing it anew; null otherwise. *id as for directory_entries.
const std::vector<directory_entry> *
current_directory_entries(const host_directory &directory, uint32_t *id);

// The entry that shows under name (or that a host name answers to under
// its wider alias), or false with errno: ENOENT when there is none, EACCES
// when the directory or the entry cannot be looked at. *status is its
// current state;
// with walking, only its type and identity need be current (a path's step
// into a subdirectory, whose own times and size nobody is shown).
bool find_entry(const host_directory &directory, const fcb_name &name,
                directory_entry *found, struct stat *status,
                bool walking = false);

// The current state of a listed entry: false, with errno, when it cannot
// be looked at (it has gone, or the directory denies it).
bool entry_status(const host_directory &directory, const directory_entry &entry,
                  struct stat *status);

// DOS attribute bits of an entry (user.DOSATTRIB where it carries one).
uint8_t entry_attributes(const host_directory &directory,
                         const directory_entry &entry,
                         const struct stat &status);

// The first bytes of a file as a thread read them ahead of the program,
// and the file's state from before they were read (after the clock tick of
// its times): they stand for the file while its state is still that one,
// since any write after the read shows in its modification time.
struct file_bytes_ahead {
    struct stat status {
    };
    const unsigned char *data = nullptr;
    size_t length = 0; // from the start of the file
    int buffer = -1;   // the speed layer's, lent to the one holder
};
// Lends the buffer back as the holder lets go.
struct file_bytes_ahead_release {
    void operator()(file_bytes_ahead *bytes) const;
};
using file_bytes = std::unique_ptr<file_bytes_ahead, file_bytes_ahead_release>;

// A descriptor of the listed file entry open for reading, kept by the
// read-ahead while the name provably still stands for that very file;
// -1 otherwise (the caller then opens it itself). *status is its state;
// *bytes its first bytes where they were read ahead too, else null.
int opened_ahead(const host_directory &directory, const directory_entry &entry,
                 struct stat *status, file_bytes *bytes);

// What a walk to the open directory answered from: for every directory
// above it, the nearest first, its id and its table's epoch, each table
// current (watched) when it was taken. A walk that the same tables, still
// current and at the same epochs, would answer again leads to the same
// directory. False where nothing kept can stand for a walk (the plain
// source, an unwatched drive).
bool walk_stamp(const host_directory &directory, std::vector<uint32_t> *stamp);

// Opens a directory that an earlier search named by id; false when it has
// gone or another directory stands at its place. Without walk, what is kept
// of the directory may serve; with walk, the path is walked anew from the
// drive's root.
bool reopen_directory(uint32_t id, host_directory *directory, bool walk);

// The DOS opened a file for writing in directory, or closed it (by the id
// that opening returned; 0 where the directory has none): its own writes
// there then raise no signal, and what they and others changed is read
// when the directory's table is next used.
uint32_t tree_writer_opened(const host_directory &directory);
void tree_writer_closed(uint32_t id);

// The record of the open directory (registry_record_for); where another
// directory now stands at its path, what was kept of the one before (its
// table, descriptor and watch) goes.
uint32_t tree_record_for(const host_directory &directory,
                         const struct stat &status);

// Forgets every table and directory id (a new start of the DOS; the drives
// are reset after it).
void tree_reset();

// Before the fault hooks rewrite the host calls: nothing of the speed
// layer's is in its threads' hands.
void tree_settle();
// The process or the machine ran short: what the speed layer holds goes,
// and it keeps nothing until the DOS starts anew.
void tree_give_back();

// The DOS opened a file of this name for reading: files of its kind are
// worth opening ahead.
void tree_file_read(const fcb_name &name);
// A file the DOS read and closes: the descriptor may be closed later.
void tree_file_done(int fd);

// Makes opened (walked anew to the directory of record id) the directory
// where it still holds that record's directory; false, and nothing
// changed, where another directory now stands at its path. Only the last
// level stays open: the directories above would stay open for nothing
// while a search record is kept.
bool adopt_reopened(uint32_t id, host_directory *opened,
                    host_directory *directory);

// The operations of one source.
struct directory_source_calls {
    bool (*enter)(host_directory *directory, const std::string &host,
                  const std::string &dos, int *host_error,
                  const struct stat *status);
    const std::vector<directory_entry> *(*entries)(
        const host_directory &directory, bool list, uint32_t *id);
    bool (*find)(const host_directory &directory, const fcb_name &name,
                 directory_entry *found, struct stat *status, bool walking);
    bool (*status)(const host_directory &directory,
                   const directory_entry &entry, struct stat *status);
    uint8_t (*attributes)(const host_directory &directory,
                          const directory_entry &entry,
                          const struct stat &status);
    bool (*reopen)(uint32_t id, host_directory *directory, bool walk);
    int (*opened_ahead)(const host_directory &directory,
                        const directory_entry &entry, struct stat *status,
                        file_bytes *bytes);
    bool (*walk_stamp)(const host_directory &directory,
                       std::vector<uint32_t> *stamp);
};
extern const directory_source_calls CACHED_SOURCE;
extern const directory_source_calls PLAIN_SOURCE;

// What the speed layer keeps is told of the DOS's doings whatever source
// answers (dos_cached_source.cpp), so that switching sources keeps it
// true.
struct speed_layer_calls {
    void (*reset)();
    void (*settle)();
    void (*give_back)();
    void (*forget)(uint32_t id); // another directory stands at its path
    void (*stale)(uint32_t id);
    uint32_t (*writer_opened)(const host_directory &directory);
    void (*writer_closed)(uint32_t id);
    void (*file_read)(const fcb_name &name);
    void (*file_done)(int fd);
};
extern const speed_layer_calls SPEED_LAYER;
