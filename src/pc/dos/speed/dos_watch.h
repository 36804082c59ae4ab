// Change notification for the directories whose tables the DOS keeps: while
// a directory's watch reports nothing, its table, the state of its entries
// and the subdirectories it leads to are as they were, and using them needs
// no look at the host at all.
#pragma once

#include <sys/types.h>

struct watch_event {
    int watch = -1;
    bool overflow = false;      // events were lost: nothing kept holds
    bool entry_changed = false; // an entry's contents or attributes only
    const char *name = "";      // the entry's name, "" for the directory
    bool subdirectory = false;  // the entry is a directory
    bool ended = false;         // the watch is gone (directory removed)
};

// A watch on the open directory, or -1 where the directory's file system
// does not report every change made to it or no watch can be set. A quiet
// watch raises no signal: its events wait until watch_collect_quiet asks
// for them (for directories the DOS itself writes in, whose every write
// would otherwise raise one).
int watch_directory(int directory_fd, dev_t device, bool quiet = false);
// For the speed layer's threads: a signalling watch on the open
// directory, whose file system the caller knows to report every change,
// once the signalling descriptor is set up (watch_possible); else -1. A
// watch that comes to nothing must be handed back on the program's thread.
int watch_directory_ahead(int directory_fd);
void watch_remove(int watch);
bool watch_is_quiet(int watch);
// Whether the file system of the open directory (on device) is one whose
// every change passes through this machine's kernel: its watches miss
// nothing, and its times show every change at once. Network and
// user-space file systems may be changed elsewhere and cache what they
// report of it (a FUSE drive shows a directory's old times for a while).
bool file_system_reports_every_change(int directory_fd, dev_t device);
// Whether watch_directory can watch directories of this file system.
bool watch_possible(int directory_fd, dev_t device);

// Hands every event that came since the last call to on_event; costs no
// system call when none came.
void watch_collect(void (*on_event)(const watch_event &event));
// Whether watch_collect could hand on anything now: a signal came (or
// none can come), or another thread had the signal. False means that
// nothing was queued since the last call, apart from the mount table,
// which watch_collect looks at once for each DOS function.
bool watch_news_waiting();
// Hands every event of the quiet watches to on_event; one system call.
void watch_collect_quiet(void (*on_event)(const watch_event &event));

// Drops every watch (a new start of the DOS).
void watch_reset();
