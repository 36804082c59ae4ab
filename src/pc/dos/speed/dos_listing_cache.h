// The listing cache: the tables (entries in DOS order) of the directories
// listed last, kept in their records so that a lookup or a search need not
// list a directory again while it is unchanged. The tables of at least
// KEPT_TABLES directories are kept, and of more while they hold no more than
// KEPT_ENTRIES entries in all; the least recently used goes first.
#pragma once

#include "dos/speed/dos_registry.h"

// Lists the open directory fd into the record id's table (its state as
// status gave it just before). The record is not listed where the
// directory cannot be read.
void list_into_table(int fd, bool root, const struct stat &status, uint32_t id);

// Makes entries, listed ahead under a watch set before, the record id's
// table (the directory's state as status gave it).
void adopt_into_table(uint32_t id, std::vector<directory_entry> entries,
                      const struct stat &status);

void drop_table(directory_record *record);
// The table was used: it goes last in the order of dropping.
void touch_table(directory_record *record);
// Drops the oldest tables beyond what is kept (and their watches).
void forget_old_tables();
void listing_cache_reset();
