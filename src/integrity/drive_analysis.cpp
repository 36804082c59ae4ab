#include "integrity/drive_analysis.h"

#include "console/console.h"
#include "integrity/baseline.h"
#include "integrity/checksum.h"
#include "integrity/messages.h"
#include "integrity/read_loop.h"
#include "machine/dos_services.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char **directory_table = nullptr;
int32_t directory_count = 0;
char path_buffer[PATH_BUFFER_SIZE];
int32_t entries_not_recorded = 0;

namespace
{

constexpr size_t ROOT_BLOCK_SIZE = 14;
constexpr size_t FIRST_TABLE_SLOTS = 64;
// A directory path, a search pattern: 80 characters and the NUL; the
// pattern adds "*.*" to a directory path.
constexpr size_t DIRECTORY_PATH_SIZE = RECORD_PATH_SIZE;
constexpr size_t PATTERN_SIZE = DIRECTORY_PATH_SIZE + 3;
constexpr uint16_t SEARCH_DIRECTORIES = ATTRIBUTE_DIRECTORY;
constexpr uint16_t SEARCH_FILES = ATTRIBUTE_ARCHIVE;

size_t table_slots = 0;
// Per slot: 1 once the directory was named as one that cannot be searched,
// so that it is named once, whichever phase met the failure.
unsigned char *slot_named = nullptr;
char current_path[DIRECTORY_PATH_SIZE];
char search_pattern[PATTERN_SIZE];
// A directory just found: room for a name behind the longest path, so that
// a path too long is seen whole.
char found_path[DIRECTORY_PATH_SIZE + sizeof search_record::name + 1];
search_record search;
FILE *baseline = nullptr;
int32_t files_recorded = 0;
char walk_drive = '\0';

const char *const program_extensions[] = {".COM", ".EXE", ".OVL", ".OVR"};

char fold_upper(char c)
{
    if (c >= 'a' && c <= 'z') {
        return static_cast<char>(c - 'a' + 'A');
    }
    return c;
}

// Makes room for slot index; slot 0's room comes first.
void reserve_slot(size_t index)
{
    if (index < table_slots) {
        return;
    }
    size_t slots = table_slots == 0 ? FIRST_TABLE_SLOTS : table_slots * 2;
    void *grown = std::realloc(directory_table, slots * sizeof(char *));
    if (grown == nullptr) {
        stop_out_of_memory();
    }
    directory_table = static_cast<char **>(grown);
    void *named = std::realloc(slot_named, slots);
    if (named == nullptr) {
        stop_out_of_memory();
    }
    slot_named = static_cast<unsigned char *>(named);
    std::memset(slot_named + table_slots, 0, slots - table_slots);
    table_slots = slots;
}

char *copy_into_block(const char *text, size_t size)
{
    char *block = static_cast<char *>(std::malloc(size));
    if (block == nullptr) {
        stop_out_of_memory();
    }
    size_t length = strnlen(text, size - 1);
    std::memcpy(block, text, length);
    block[length] = '\0';
    return block;
}

void free_table()
{
    if (directory_table != nullptr) {
        for (int32_t slot = 0; slot <= directory_count; ++slot) {
            std::free(directory_table[slot]);
        }
    }
    std::free(directory_table);
    directory_table = nullptr;
    std::free(slot_named);
    slot_named = nullptr;
    table_slots = 0;
}

int is_program_name(const char *name)
{
    for (const char *extension : program_extensions) {
        if (find_text_nocase(extension, name) >= 0) {
            return 1;
        }
    }
    return 0;
}

void write_too_long(const char *directory, const char *name, const char *ending)
{
    write_message("\rPath too long, passed over: %s%s%s\n", directory, name,
                  ending);
}

void write_drive_line()
{
    write_message("Analyzing Drive %c:", walk_drive);
}

// The name as DOS left it in the record, never read past its field.
void terminate_name()
{
    search.name[sizeof search.name - 1] = '\0';
}

[[noreturn]] void stop_drive_missing()
{
    FILE *unchanged = baseline;
    baseline = nullptr;
    free_table();
    std::fclose(unchanged);
    write_message("\rError, drive %c: does not exist.\n", walk_drive);
    end_program(EXIT_STATUS_FAILED);
}

// A search that ended in a failure other than "no more entries": the
// directory holds entries that the walk cannot see, which is said.
// Returns 1 when it wrote the line.
int write_unsearchable(const char *directory, int result)
{
    if (result == 0 || result == DOS_ERROR_NO_MORE_FILES ||
        result == DOS_ERROR_FILE_NOT_FOUND) {
        return 0;
    }
    write_message("\rError, cannot search %s.\n", directory);
    ++entries_not_recorded;
    return 1;
}

// Names the directory of slot as one that cannot be searched, once.
// Returns 1 when it wrote the line.
int write_slot_unsearchable(int32_t slot, const char *directory, int result)
{
    if (slot_named[slot] != 0 || !write_unsearchable(directory, result)) {
        return 0;
    }
    slot_named[slot] = 1;
    return 1;
}

// Adds the subdirectories of the current directory (that of slot) to the
// table. A failure is named here: the search of its files may well
// succeed later (a failure of the machine's, such as too many open
// files), and its subdirectories would be lost in silence.
void discover_subdirectories(int32_t slot)
{
    std::snprintf(search_pattern, sizeof search_pattern, "%s*.*", current_path);
    int result = search_first(search_pattern, SEARCH_DIRECTORIES, &search);
    if (result == DOS_ERROR_INVALID_DRIVE && walk_drive != '\0' &&
        directory_count == 0) {
        stop_drive_missing();
    }
    if (result != 0) {
        if (write_slot_unsearchable(slot, current_path, result)) {
            write_drive_line();
        }
        return;
    }
    do {
        terminate_name();
        if ((search.attribute & ATTRIBUTE_DIRECTORY) == 0 ||
            search.name[0] == '.') {
            continue;
        }
        int length = std::snprintf(found_path, sizeof found_path, "%s%s\\",
                                   current_path, search.name);
        // A directory is searched with "*.*" behind its path: one whose
        // pattern does not fit a DOS path cannot be searched at all.
        if (length < 0 ||
            static_cast<size_t>(length) + 3 > RECORD_PATH_LENGTH) {
            // The progress line was overwritten: it comes back below.
            write_too_long(current_path, search.name, "\\");
            write_drive_line();
            continue;
        }
        reserve_slot(static_cast<size_t>(directory_count) + 1);
        char *block =
            copy_into_block(found_path, static_cast<size_t>(length) + 1);
        ++directory_count;
        directory_table[directory_count] = block;
    } while ((result = search_next(&search)) == 0);
    if (write_slot_unsearchable(slot, current_path, result)) {
        write_drive_line();
    }
}

void write_analyzing_line(void *)
{
    write_message("Analyzing  %-60s\n", path_buffer);
}

void analyze_file(const char *directory, const char *name)
{
    if (std::strlen(directory) + std::strlen(name) > RECORD_PATH_LENGTH) {
        write_too_long(directory, name, "");
        return;
    }
    std::snprintf(path_buffer, sizeof path_buffer, "%s%s", directory, name);
    if (!record_path_allowed(path_buffer)) {
        write_message("Error, cannot record %s.\n", path_buffer);
        ++entries_not_recorded;
        return;
    }
    running_checksum = CHECKSUM_START;
    if (!checksum_file(path_buffer, &running_checksum, write_analyzing_line,
                       nullptr)) {
        write_message("Error, cannot read %s.\n", path_buffer);
        ++entries_not_recorded;
        return;
    }
    if (!baseline_write_record(baseline, path_buffer, running_checksum)) {
        FILE *unwritable = baseline;
        baseline = nullptr;
        stop_baseline_unwritable(unwritable);
    }
    ++files_recorded;
}

void analyze_directory(int32_t slot)
{
    const char *directory = directory_table[slot];
    std::snprintf(search_pattern, sizeof search_pattern, "%s*.*", directory);
    int result = search_first(search_pattern, SEARCH_FILES, &search);
    if (result != 0) {
        write_slot_unsearchable(slot, directory, result);
        return;
    }
    do {
        terminate_name();
        if ((search.attribute & ATTRIBUTE_DIRECTORY) != 0 ||
            !is_program_name(search.name)) {
            continue;
        }
        analyze_file(directory, search.name);
    } while ((result = search_next(&search)) == 0);
    write_slot_unsearchable(slot, directory, result);
}

} // namespace

void analyze_drive(char drive)
{
    directory_count = 0;
    files_recorded = 0;
    entries_not_recorded = 0;
    baseline = baseline_open_append();
    if (baseline == nullptr) {
        stop_baseline_unopenable();
    }
    std::memset(current_path, 0, sizeof current_path);
    std::snprintf(current_path, sizeof current_path, "%c:\\", drive);
    reserve_slot(0);
    directory_table[0] = copy_into_block(current_path, ROOT_BLOCK_SIZE);
    walk_drive = drive;
    write_drive_line();
    // Asked of DOS before any search: DOSes differ in what a search on a
    // missing drive answers, and a character that is no letter names none.
    if (drive != '\0' && !drive_exists(drive)) {
        stop_drive_missing();
    }

    // Discovery, level by level: the table is its own queue.
    for (int32_t slot = 0; slot <= directory_count; ++slot) {
        std::snprintf(current_path, sizeof current_path, "%s",
                      directory_table[slot]);
        discover_subdirectories(slot);
    }
    screen_write("\r                           \r");

    for (int32_t slot = 0; slot <= directory_count; ++slot) {
        analyze_directory(slot);
    }

    int32_t directories = directory_count + 1;
    free_table();
    if (std::fclose(baseline) != 0) {
        baseline = nullptr;
        stop_baseline_unwritable(nullptr);
    }
    baseline = nullptr;
    write_message("\rScanned %" PRId32 " Directories, Analyzed %" PRId32
                  " Files.         \n",
                  directories, files_recorded);
}

int32_t find_text_nocase(const char *pattern, const char *text)
{
    int32_t t = 0;
    int32_t p = 0;
    int32_t s = 0;
    while (text[t] != '\0') {
        if (fold_upper(text[t]) == fold_upper(pattern[p])) {
            if (p == 0) {
                s = t;
            }
            ++p;
            if (pattern[p] == '\0') {
                return s;
            }
            ++t;
        } else {
            if (p != 0) {
                t = s;
            }
            p = 0;
            ++t;
        }
    }
    return -1;
}

void stop_out_of_memory()
{
    write_message("\n\nError, not enough memory to process drive.\n\n");
    end_program(EXIT_STATUS_FAILED);
}
