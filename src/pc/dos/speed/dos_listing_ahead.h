// Listing ahead: once a directory of a watched drive is listed, the
// metadata pool's threads open, watch and list its subdirectories (and
// theirs in turn, a bounded way ahead) and fetch the state of their
// entries, so that the program's thread, stepping into one, finds its
// table made. A subdirectory listed ahead serves only while its watch,
// set before it was listed, has reported nothing, and while the table of
// the directory above has not changed since the subdirectory was named
// from it: the name then still stands for that very directory.
#pragma once

#include "dos/host/dos_beneath.h"
#include "dos/sources/dos_tree.h"
#include "dos/speed/dos_metadata_pool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

struct ahead_group;

// One subdirectory listed ahead, as the program's thread takes it.
struct listed_ahead {
    std::shared_ptr<host_fd> descriptor; // open for reading
    int watch = -1;                      // set before the listing
    struct stat status {
    };                  // the directory's own, after the watch was set
    int attribute = -2; // its own user.DOSATTRIB: -2 unknown, -1 none
    std::vector<directory_entry> entries;
    std::vector<fetched_entry> states; // one for each entry; found false
                                       // where it was not looked at
    // Its own subdirectories being listed ahead in turn, or null.
    std::shared_ptr<ahead_group> below;
};

// The subdirectories of one directory being listed ahead, held by that
// directory's table; dropping it lets go of whatever was not taken.
class subdirectories_ahead
{
  public:
    subdirectories_ahead() = default;
    explicit subdirectories_ahead(std::shared_ptr<ahead_group> group);
    subdirectories_ahead(subdirectories_ahead &&) noexcept = default;
    subdirectories_ahead &operator=(subdirectories_ahead &&other) noexcept;
    subdirectories_ahead(const subdirectories_ahead &) = delete;
    subdirectories_ahead &operator=(const subdirectories_ahead &) = delete;
    ~subdirectories_ahead();

    ahead_group *get() const
    {
        return group_.get();
    }

  private:
    std::shared_ptr<ahead_group> group_;
};

// Whether listing ahead may serve at all now: the pool has threads and no
// fault hook replaces a host call.
bool listing_ahead_possible();

// Hands the subdirectories of the directory just listed (its table's
// entries, at the table's epoch) to the pool. directory keeps
// directory_fd open where given (as for fetch_ahead). above is the group
// of the directory above, where it was named in one, and name its host
// name there: the walk's order of the two. Null where nothing was handed
// on.
subdirectories_ahead
list_ahead(int directory_fd, const std::shared_ptr<host_fd> &directory,
           const std::vector<directory_entry> &entries, dev_t device,
           bool attributes, bool through_proc,
           const subdirectories_ahead &above, const std::string &name);

// The directory whose table holds group was made from what was listed
// ahead (or was listed itself) at this epoch: what its subdirectories
// were named from.
void listing_ahead_named_at(const subdirectories_ahead &group, uint32_t epoch);
void listing_ahead_adopt_below(subdirectories_ahead *into,
                               std::shared_ptr<ahead_group> below);

// For the program's thread: takes the subdirectory host of the group,
// listed ahead and unchanged since, while the table it was named from
// stands at epoch; false where there is none (it is then never handed
// out).
bool take_listed_ahead(const subdirectories_ahead &group,
                       const std::string &host, uint32_t epoch,
                       listed_ahead *taken);

// For the program's thread: the state of subdirectory host as it was
// listed ahead, while it is unchanged since and the table it was named
// from stands at epoch; false otherwise. Never waits.
bool listed_ahead_state(const subdirectories_ahead &group,
                        const std::string &host, uint32_t epoch,
                        struct stat *status, int *attribute);

// The watch reported something (or, with overflow, events were lost):
// nothing listed ahead under it serves.
void listing_ahead_watch_changed(int watch);
void listing_ahead_overflow();

// Takes back what no thread has begun and waits for what they are
// listing (before the descriptors they use are closed, and around a
// fork); then forgets everything.
void listing_ahead_reset();

// For the pool's threads: lists one subdirectory that is waiting; false
// when none is.
bool listing_ahead_work();
// For the pool around a fork: no thread lists while it is held.
void listing_ahead_hold();
void listing_ahead_release();
