// The searches' shared parts (4Eh, 4Fh): the state a search record keeps,
// the entries a search yields, and the step through a directory's table
// that every drive kind takes. The 21 bytes that DOS keeps in the search
// record hold the whole search, so a search needs no closing:
//   0      drive + 1
//   1-11   the pattern, as DOS keeps names
//   12     the attribute mask
//   13-15  the directory's id in the table of directories
//   16-18  the index of the next entry in the directory's order
//   19-20  a check over bytes 0-18 and the start of the DOS
#pragma once

#include "dos/sources/dos_tree.h"

#include <cstdint>
#include <ctime>
#include <vector>

constexpr uint32_t SEARCH_ENDED = 0xFFFFFF;

struct search_state {
    int drive = 0;
    fcb_name pattern{};
    uint8_t mask = 0;
    uint32_t directory_id = 0;
    uint32_t next = 0;
};

struct found_entry {
    fcb_name name{};
    uint8_t attribute = 0;
    time_t modified = 0;
    uint64_t size = 0;
};

// What a search shows of an entry with its host state.
found_entry found_from(const host_directory &directory,
                       const directory_entry &entry, const struct stat &status);

// Hidden, system and directory entries only when their bit is in the mask;
// the read-only and archive bits of the mask change nothing.
bool mask_admits(uint8_t mask, uint8_t attribute);

// Writes the entry and the search's state into the transfer area; the
// search's answer (0, or 12h where the area cannot be written).
uint16_t search_answer(const search_state &search, const found_entry &entry);

// The next entry of the table from search->next on that matches; answers
// it and moves search->next past it. 12h when none is left.
uint16_t search_table(search_state *search, const host_directory &directory,
                      const std::vector<directory_entry> &entries);

// Where a changed directory moved the entries, the search goes on after
// the name it returned last (as the record holds it), in DOS order.
uint32_t search_resume_index(const std::vector<directory_entry> &entries,
                             const unsigned char *record, uint32_t next);
