// Hooks of the DOS for the PC's own tests.
#pragma once

#include "pc/bus.h"

#include <cstddef>
#include <string>

// Z:\ shows this host file as its executable instead of the running one;
// an empty path restores the running executable. Takes effect at once.
void dos_set_program_file(const std::string &host_path);

// Walks a DOS path as an open does, without opening its last part: 0 with
// the host directory that holds it (as the kernel names the open
// directory) and the host name of the last part when it exists (empty
// when not), or the DOS error.
int dos_resolve_host_path(const char *path, std::string *host_directory,
                          std::string *host_name);

// Whether the DOS may watch directories for changes (as it does on local
// file systems) or must check them against the host as it does elsewhere;
// takes effect at the next start of the DOS.
void dos_set_change_watching(bool enabled);

// At most this many watches at once, as a low inotify limit of the host
// allows (the next fails as the kernel's does); 0 for the kernel's own
// limit. Takes effect at once.
void dos_set_watch_limit(int most);

// What the speed layer does when an open of the DOS's finds the process
// out of descriptors (it gives back every one it holds), for a test's
// own opens beside the DOS's under a low limit.
void dos_give_back_descriptors();

// Switches the DOS's directory source at once, keeping what the cached one
// holds (for tests that put every answer to both sources in turn).
void dos_use_plain_directories(bool plain);

// Each snapshot the speed layer's threads take ahead begins this many
// microseconds late (0: at once), so that the program finds them slow and
// gives up waiting. Takes effect at once.
void dos_set_snapshot_delay(long microseconds);
// The snapshots made ahead that still take their room, once the threads
// are done (it settles them) and what nobody can take any more has gone.
size_t dos_snapshots_waiting();

// The DOS's INT 21h handler itself, for tests that watch the calls.
void dos_interrupt(cpu_registers &registers);
