// Find first and find next (4Eh, 4Fh): the search record and its check;
// each drive's kind finds the entries.
#include "dos/functions/dos_search.h"

#include "core/memory.h"
#include "dos/drives/dos_devices.h"
#include "dos/drives/dos_drives.h"
#include "dos/functions/dos_errors.h"
#include "dos/functions/dos_functions.h"
#include "dos/names/dos_local_time.h"
#include "dos/names/dos_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{

uint32_t &start_count()
{
    static uint32_t count = 0;
    return count;
}

uint16_t record_check(const unsigned char *kept)
{
    // The start count goes into the seed, so the same bytes give another check after search_reset;
    // the 32-bit FNV-1a hash is then folded to the 16 bits that the record has room for.
    uint32_t hash = 2166136261u ^ start_count();
    for (size_t i = 0; i < DOS_SEARCH_KEPT_SIZE - 2; ++i) {
        hash = (hash ^ kept[i]) * 16777619u;
    }
    return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

// Only the low 24 bits survive: a directory id or index above FFFFFFh would come back from get24
// as another number.
void put24(unsigned char *at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8 & 0xFF);
    at[2] = static_cast<unsigned char>(value >> 16 & 0xFF);
}

uint32_t get24(const unsigned char *at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16;
}

void put16(unsigned char *at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8 & 0xFF);
}

// The drive is stored one up, so C: (index 2) becomes 3 and a zeroed record never decodes. The
// check goes in last because it hashes the bytes written before it. SEARCH_ENDED has to survive
// the 24 bits of put24, or find_next would not recognise a finished search.
void encode_state(const search_state &search, unsigned char *record)
{
    record[0] = static_cast<unsigned char>(search.drive + 1);
    std::memcpy(record + 1, search.pattern.data(), search.pattern.size());
    record[12] = search.mask;
    put24(record + 13, search.directory_id);
    put24(record + 16, search.next);
    put16(record + 19, record_check(record));
}

bool decode_state(const unsigned char *record, search_state *search)
{
    uint16_t check = static_cast<uint16_t>(record[19] | record[20] << 8);
    if (record[0] < 1 || record[0] > DRIVE_COUNT ||
        check != record_check(record)) {
        return false;
    }
    search->drive = record[0] - 1;
    std::memcpy(search->pattern.data(), record + 1, search->pattern.size());
    search->mask = record[12];
    search->directory_id = get24(record + 13);
    search->next = get24(record + 16);
    return true;
}

// DOS's time and date words, in local time, from 1980 to 2107.
void dos_time_and_date(time_t when, uint16_t *time_word, uint16_t *date_word)
{
    // A time that cannot be converted or lies before 1980 becomes midnight on 1 January 1980, date
    // word 33, because the year field cannot go below zero.
    tm local{};
    if (!dos_local_time(when, &local) || local.tm_year < 80) {
        *time_word = 0;
        *date_word = static_cast<uint16_t>(1 << 5 | 1);
        return;
    }
    // The year has seven bits, so later years stay at 127 (2107). 5 March 2024, 13:30:45 gives the
    // date 44, 3, 5 (5865h) and the time 13, 30, 22 (6BD6h); seconds are halved, so 45 reads back
    // as 44.
    int year = std::min(local.tm_year - 80, 127);
    *time_word = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 |
                                       local.tm_sec / 2);
    *date_word = static_cast<uint16_t>(year << 9 | (local.tm_mon + 1) << 5 |
                                       local.tm_mday);
}

uint16_t find_first(cpu_registers &registers)
{
    char path[DOS_PATH_LIMIT + 1];
    if (!dos_read_path(registers, path, sizeof path)) {
        return DOS_PATH_NOT_FOUND;
    }
    host_directory directory;
    std::string last;
    uint16_t error = resolve_parent(path, &directory, &last);
    if (error != 0) {
        return error;
    }
    search_state search;
    search.drive = directory.drive;
    search.mask = static_cast<uint8_t>(registers.cx & 0xFF);
    // The directory is resolved before the pattern is parsed, so a bad directory reports its own
    // error and a bad pattern "file not found".
    if (!parse_dos_pattern(last, &search.pattern)) {
        return DOS_FILE_NOT_FOUND;
    }
    // A device's name, with no wildcard, finds the device whatever the
    // mask, as on DOS: one entry, under the device's name alone.
    if (!dos_pattern_has_wildcards(search.pattern) &&
        dos_device_information(search.pattern) != 0) {
        found_entry device;
        device.name = search.pattern;
        // Blanks the three extension characters behind the eight of the name, so an extension in
        // the pattern does not show in the answer.
        std::memset(device.name.data() + 8, ' ', 3);
        device.attribute = DOS_ATTRIBUTE_DEVICE;
        // Set before the answer is written, so the record itself tells the next 4Fh that nothing
        // follows.
        search.next = SEARCH_ENDED;
        return search_answer(search, device);
    }
    return drive_kind_of(directory.drive)->find_first(&search, directory);
}

// The search resumes from the record in the current transfer area, so a program can run several
// searches by switching areas with 1Ah. A damaged, stale or finished record answers "no more
// files".
uint16_t find_next(cpu_registers &)
{
    uint16_t segment = 0;
    uint16_t offset = 0;
    dos_transfer_area(&segment, &offset);
    const unsigned char *record =
        memory_span(segment, offset, DOS_SEARCH_RECORD_SIZE, false);
    search_state search;
    if (record == nullptr || !decode_state(record, &search) ||
        search.next == SEARCH_ENDED) {
        return DOS_NO_MORE_FILES;
    }
    const drive_kind *kind = drive_kind_of(search.drive);
    return kind != nullptr ? kind->find_next(&search, record)
                           : DOS_NO_MORE_FILES;
}

} // namespace

found_entry found_from(const host_directory &directory,
                       const directory_entry &entry, const struct stat &status)
{
    found_entry found;
    found.name = entry.name;
    found.attribute = entry_attributes(directory, entry, status);
    found.modified = status.st_mtime;
    found.size =
        S_ISDIR(status.st_mode) ? 0 : static_cast<uint64_t>(status.st_size);
    return found;
}

bool mask_admits(uint8_t mask, uint8_t attribute)
{
    // Only hidden, system and directory bits can keep an entry out; read-only or archive never
    // does. A hidden directory (12h) under mask 10h leaves 02h and is refused, while mask 12h
    // admits it.
    uint8_t guarded = attribute & (DOS_ATTRIBUTE_HIDDEN | DOS_ATTRIBUTE_SYSTEM |
                                   DOS_ATTRIBUTE_DIRECTORY);
    return (guarded & ~mask) == 0;
}

// The state is stored as it stands, so callers must have moved search.next past this entry first.
uint16_t search_answer(const search_state &search, const found_entry &entry)
{
    uint16_t segment = 0;
    uint16_t offset = 0;
    dos_transfer_area(&segment, &offset);
    unsigned char *record =
        memory_span(segment, offset, DOS_SEARCH_RECORD_SIZE, true);
    if (record == nullptr) {
        return DOS_NO_MORE_FILES;
    }
    // The zeros also end the name, which is copied below without its terminator.
    std::memset(record, 0, DOS_SEARCH_RECORD_SIZE);
    encode_state(search, record);
    record[DOS_SEARCH_ATTRIBUTE_AT] = entry.attribute;
    uint16_t time_word = 0;
    uint16_t date_word = 0;
    dos_time_and_date(entry.modified, &time_word, &date_word);
    put16(record + DOS_SEARCH_TIME_AT, time_word);
    put16(record + DOS_SEARCH_DATE_AT, date_word);
    // A size beyond 32 bits shows as the largest one; cut off instead, a 5 GiB file would look
    // like 1 GiB.
    uint32_t size = entry.size > 0xFFFFFFFFu
                        ? 0xFFFFFFFFu
                        : static_cast<uint32_t>(entry.size);
    put16(record + DOS_SEARCH_SIZE_AT, size & 0xFFFF);
    put16(record + DOS_SEARCH_SIZE_AT + 2, size >> 16);
    std::string name = dos_name_text(entry.name);
    std::memcpy(record + DOS_SEARCH_NAME_AT, name.c_str(), name.size());
    return 0;
}

uint16_t search_table(search_state *search, const host_directory &directory,
                      const std::vector<directory_entry> &entries)
{
    for (size_t i = search->next; i < entries.size(); ++i) {
        const directory_entry &entry = entries[i];
        struct stat status = {};
        // Names are compared before the status is asked for, so an unreadable entry that does not
        // match cannot fail the search.
        if (!dos_pattern_matches(search->pattern, entry.name)) {
            continue;
        }
        if (!entry_status(directory, entry, &status)) {
            // A directory that may be listed but not looked into holds
            // entries that cannot be seen: never taken for none.
            if (errno == EACCES) {
                return DOS_ACCESS_DENIED;
            }
            continue;
        }
        found_entry found = found_from(directory, entry, status);
        if (!mask_admits(search->mask, found.attribute)) {
            continue;
        }
        // The index after the match is kept: a match at 4 stores 5, and the next call starts
        // there.
        search->next = static_cast<uint32_t>(i + 1);
        return search_answer(*search, found);
    }
    // This changes the caller's state only; the record in the program's memory is not rewritten
    // here.
    search->next = SEARCH_ENDED;
    return DOS_NO_MORE_FILES;
}

// Finds where to go on when the list may have changed since the last answer. Say B.TXT was found
// at index 1 of A, B, C, so next is 2. With A deleted, index 1 holds C; the name search then
// returns 1, where keeping 2 would skip C. The entries must be sorted by dos_name_less.
uint32_t search_resume_index(const std::vector<directory_entry> &entries,
                             const unsigned char *record, uint32_t next)
{
    char text[DOS_SEARCH_NAME_SIZE] = {};
    std::memcpy(text, record + DOS_SEARCH_NAME_AT, sizeof text - 1);
    // The entry the last answer came from still stands where it stood: the
    // search goes on after it (the record holds the name as that answer
    // wrote it).
    if (next > 0 && next <= entries.size() &&
        dos_name_text(entries[next - 1].name) == text) {
        return next;
    }
    fcb_name last{};
    bool named = false;
    // The dot entries get their names from dos_dot_name, not the parser; the second character
    // tells ".." from ".", whose second is the terminator.
    if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) {
        last = dos_dot_name(text[1] == '.');
        named = true;
    } else {
        named = parse_dos_name(text, &last);
    }
    // A name that cannot be parsed gives nothing to search by, so the stored index stands.
    if (!named || (next > 0 && next <= entries.size() &&
                   entries[next - 1].name == last)) {
        return next;
    }
    // The first entry that sorts after the last name is right even if that name itself is gone
    // from the list.
    auto after = std::upper_bound(
        entries.begin(), entries.end(), last,
        [](const fcb_name &wanted, const directory_entry &entry) {
            return dos_name_less(wanted, entry.name);
        });
    return static_cast<uint32_t>(after - entries.begin());
}

void search_reset()
{
    // A new count changes the seed of record_check, which is how records left in program memory by
    // an earlier start are turned down.
    ++start_count();
    dos_local_time_forget();
}

uint16_t dos_find_first(cpu_registers &registers)
{
    return find_first(registers);
}

uint16_t dos_find_next(cpu_registers &registers)
{
    return find_next(registers);
}
