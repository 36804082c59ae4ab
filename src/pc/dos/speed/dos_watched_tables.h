// The change watch over the kept tables: on file systems that report every
// change, a table is listed with a watch set just before, and then serves
// without any look at the host until the watch reports a change. An entry
// whose contents or attributes changed moves the table's epoch on (its
// state is looked at anew); anything else makes the table listed anew.
// While the DOS holds a file open for writing in a directory, its watch is
// a quiet one (no signal for the DOS's own writes), read at every use.
#pragma once

#include "dos/speed/dos_registry.h"

// Takes in what the watches reported since the last look.
void collect_changes();
// Takes in, besides, what the quiet watch of the record reported.
void collect_changes_of(const directory_record &record);

// Whether the record's table is current: listed, and its watch has
// reported no change since.
bool table_current(const directory_record &record);

// Sets a watch before the directory is listed, so that no change made
// after the listing can go unreported.
void watch_before_listing(uint32_t id, int fd, dev_t device);
void forget_watch(uint32_t id);

// A watch set ahead (dos_listing_ahead.h) becomes the record's; one that
// no record came to use is removed (unless a record uses the same watch:
// the kernel gives one directory one watch).
void adopt_watch(uint32_t id, int watch);
void release_unused_watch(int watch);

// Whether the drive's root lies on a file system that reports every
// change, so that listing a directory once serves every later lookup.
bool drive_is_watched(int drive);

// The DOS opened a file for writing in the directory, or closed the last
// (by the id that opening returned).
uint32_t watched_writer_opened(const host_directory &directory);
void watched_writer_closed(uint32_t id);

// Every table goes unwatched, and the watch's descriptors are closed (the
// process is out of descriptors): from now on tables are checked against
// the host.
void watched_tables_give_up();
void watched_tables_reset();
