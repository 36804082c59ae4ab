// Find first and find next (4Eh, 4Fh). The 21 bytes that DOS keeps in the
// search record hold the whole search, so a search needs no closing:
//   0      drive + 1
//   1-11   the pattern, as DOS keeps names
//   12     the attribute mask
//   13-15  the directory's id in the table of directories
//   16-18  the index of the next entry in the directory's order
//   19-20  a check over bytes 0-18 and the start of the DOS
#include "core/memory.h"
#include "dos/dos_errors.h"
#include "dos/dos_functions.h"
#include "dos/dos_paths.h"
#include "dos/dos_program_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace
{

constexpr size_t RECORD_SIZE = 43;
constexpr size_t KEPT_SIZE = 21;
constexpr size_t ATTRIBUTE_AT = 21;
constexpr size_t TIME_AT = 22;
constexpr size_t DATE_AT = 24;
constexpr size_t SIZE_AT = 26;
constexpr size_t NAME_AT = 30;
constexpr uint32_t SEARCH_ENDED = 0xFFFFFF;
constexpr uint32_t PROGRAM_DIRECTORY_ID = 0;

uint32_t &start_count()
{
    static uint32_t count = 0;
    return count;
}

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

uint16_t record_check(const unsigned char *kept)
{
    uint32_t hash = 2166136261u ^ start_count();
    for (size_t i = 0; i < KEPT_SIZE - 2; ++i) {
        hash = (hash ^ kept[i]) * 16777619u;
    }
    return static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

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
    tm local{};
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
        *time_word = 0;
        *date_word = static_cast<uint16_t>(1 << 5 | 1);
        return;
    }
    int year = std::min(local.tm_year - 80, 127);
    *time_word = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 |
                                       local.tm_sec / 2);
    *date_word = static_cast<uint16_t>(year << 9 | (local.tm_mon + 1) << 5 |
                                       local.tm_mday);
}

bool write_record(const search_state &search, const found_entry &entry)
{
    uint16_t segment = 0;
    uint16_t offset = 0;
    dos_transfer_area(&segment, &offset);
    unsigned char *record = memory_span(segment, offset, RECORD_SIZE, true);
    if (record == nullptr) {
        return false;
    }
    std::memset(record, 0, RECORD_SIZE);
    encode_state(search, record);
    record[ATTRIBUTE_AT] = entry.attribute;
    uint16_t time_word = 0;
    uint16_t date_word = 0;
    dos_time_and_date(entry.modified, &time_word, &date_word);
    put16(record + TIME_AT, time_word);
    put16(record + DATE_AT, date_word);
    uint32_t size = entry.size > 0xFFFFFFFFu
                        ? 0xFFFFFFFFu
                        : static_cast<uint32_t>(entry.size);
    put16(record + SIZE_AT, size & 0xFFFF);
    put16(record + SIZE_AT + 2, size >> 16);
    std::string name = dos_name_text(entry.name);
    std::memcpy(record + NAME_AT, name.c_str(), name.size());
    return true;
}

// Hidden, system and directory entries only when their bit is in the mask;
// the read-only and archive bits of the mask change nothing.
bool mask_admits(uint8_t mask, uint8_t attribute)
{
    uint8_t guarded = attribute & 0x16;
    return (guarded & ~mask) == 0;
}

bool found_from(const host_directory &directory, const directory_entry &entry,
                const struct stat &status, found_entry *found)
{
    found->name = entry.name;
    found->attribute = entry_attributes(directory, entry, status);
    found->modified = status.st_mtime;
    found->size =
        S_ISDIR(status.st_mode) ? 0 : static_cast<uint64_t>(status.st_size);
    return true;
}

// Z:\ holds one file.
bool program_entry(found_entry *found)
{
    program_image image;
    if (!program_image_stat(&image)) {
        return false;
    }
    parse_dos_name(PROGRAM_FILE_NAME, &found->name);
    found->attribute = 0x21;
    found->modified = image.modified;
    found->size = image.size();
    return true;
}

// The next entry from search.next on that matches; writes it and moves
// search.next past it. DOS error 12h when none is left.
uint16_t continue_search(search_state *search, const host_directory *directory,
                         const std::vector<directory_entry> *entries)
{
    if (search->drive == PROGRAM_DRIVE) {
        found_entry found;
        if (search->next == 0 && program_entry(&found) &&
            dos_pattern_matches(search->pattern, found.name) &&
            mask_admits(search->mask, found.attribute)) {
            search->next = 1;
            return write_record(*search, found) ? 0 : DOS_NO_MORE_FILES;
        }
        return DOS_NO_MORE_FILES;
    }
    for (size_t i = search->next; i < entries->size(); ++i) {
        const directory_entry &entry = (*entries)[i];
        struct stat status = {};
        if (!dos_pattern_matches(search->pattern, entry.name)) {
            continue;
        }
        if (!entry_status(*directory, entry, &status)) {
            // A directory that may be listed but not looked into holds
            // entries that cannot be seen: never taken for none.
            if (errno == EACCES) {
                return DOS_ACCESS_DENIED;
            }
            continue;
        }
        found_entry found;
        found_from(*directory, entry, status, &found);
        if (!mask_admits(search->mask, found.attribute)) {
            continue;
        }
        search->next = static_cast<uint32_t>(i + 1);
        return write_record(*search, found) ? 0 : DOS_NO_MORE_FILES;
    }
    search->next = SEARCH_ENDED;
    return DOS_NO_MORE_FILES;
}

// A pattern without wildcards names one entry: looked up, not listed.
uint16_t find_exact(search_state *search, const host_directory &directory)
{
    directory_entry entry;
    struct stat status = {};
    if (!find_entry(directory, search->pattern, &entry, &status)) {
        return errno == EACCES ? DOS_ACCESS_DENIED : DOS_NO_MORE_FILES;
    }
    found_entry found;
    found_from(directory, entry, status, &found);
    if (!mask_admits(search->mask, found.attribute)) {
        return DOS_NO_MORE_FILES;
    }
    search->next = SEARCH_ENDED;
    return write_record(*search, found) ? 0 : DOS_NO_MORE_FILES;
}

uint16_t find_first(const cpu_registers &registers)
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
    if (!parse_dos_pattern(last, &search.pattern)) {
        return DOS_FILE_NOT_FOUND;
    }
    if (directory.drive == PROGRAM_DRIVE) {
        search.directory_id = PROGRAM_DIRECTORY_ID;
        return continue_search(&search, nullptr, nullptr);
    }
    if (!dos_pattern_has_wildcards(search.pattern) &&
        search.pattern[0] != '.') {
        return find_exact(&search, directory);
    }
    const std::vector<directory_entry> *entries =
        directory_entries(directory, &search.directory_id);
    if (entries == nullptr) {
        // A directory that cannot be listed is no empty one.
        return errno == EACCES ? DOS_ACCESS_DENIED : DOS_NO_MORE_FILES;
    }
    return continue_search(&search, &directory, entries);
}

// Where a changed directory moved the entries, the search goes on after
// the name it returned last, in DOS order.
uint32_t resume_index(const std::vector<directory_entry> &entries,
                      const unsigned char *record, uint32_t next)
{
    char text[13] = {};
    std::memcpy(text, record + NAME_AT, sizeof text - 1);
    fcb_name last{};
    bool named = false;
    if (std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) {
        last = dos_dot_name(text[1] == '.');
        named = true;
    } else {
        named = parse_dos_name(text, &last);
    }
    if (!named || (next > 0 && next <= entries.size() &&
                   entries[next - 1].name == last)) {
        return next;
    }
    auto after = std::upper_bound(
        entries.begin(), entries.end(), last,
        [](const fcb_name &wanted, const directory_entry &entry) {
            return dos_name_less(wanted, entry.name);
        });
    return static_cast<uint32_t>(after - entries.begin());
}

uint16_t find_next()
{
    uint16_t segment = 0;
    uint16_t offset = 0;
    dos_transfer_area(&segment, &offset);
    const unsigned char *record =
        memory_span(segment, offset, RECORD_SIZE, false);
    search_state search;
    if (record == nullptr || !decode_state(record, &search) ||
        search.next == SEARCH_ENDED) {
        return DOS_NO_MORE_FILES;
    }
    if (search.drive == PROGRAM_DRIVE) {
        return search.directory_id == PROGRAM_DIRECTORY_ID
                   ? continue_search(&search, nullptr, nullptr)
                   : DOS_NO_MORE_FILES;
    }
    // The directory's kept descriptor and table serve while it is
    // unchanged; else its path is walked anew before it is listed, so that
    // a directory moved away or replaced ends the search.
    host_directory directory;
    if (!reopen_directory(search.directory_id, &directory, false) ||
        directory.drive != search.drive) {
        return DOS_NO_MORE_FILES;
    }
    uint32_t id = 0;
    const std::vector<directory_entry> *entries =
        current_directory_entries(directory, &id);
    if (entries == nullptr) {
        if (!reopen_directory(search.directory_id, &directory, true)) {
            return DOS_NO_MORE_FILES;
        }
        entries = directory_entries(directory, &id);
    }
    if (entries == nullptr || id != search.directory_id) {
        return DOS_NO_MORE_FILES;
    }
    search.next = resume_index(*entries, record, search.next);
    return continue_search(&search, &directory, entries);
}

void answer(cpu_registers &registers, uint16_t error)
{
    if (error == 0) {
        dos_succeed(registers);
    } else {
        dos_fail(registers, error);
    }
}

} // namespace

void search_reset()
{
    ++start_count();
}

void dos_find_first(cpu_registers &registers)
{
    answer(registers, find_first(registers));
}

void dos_find_next(cpu_registers &registers)
{
    answer(registers, find_next());
}
