// The descriptor cache: the directories used last (up to 4,096, within a
// quarter of the descriptors the process may open) keep their host
// descriptor, so that a walk or a search does not open them again; the
// least recently used is closed first. A kept descriptor serves only while
// the name in its parent still stands for that very directory (the callers
// check).
#pragma once

#include "dos/speed/dos_registry.h"

void keep_descriptor(uint32_t id, const std::shared_ptr<host_fd> &descriptor);
// The descriptor kept for the record id, or null.
std::shared_ptr<host_fd> kept_descriptor(uint32_t id);
void forget_descriptor(uint32_t id);
// The kept descriptor was used again.
void descriptor_used(uint32_t id);
void descriptor_cache_reset();
