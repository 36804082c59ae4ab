#include "integrity/verification.h"

#include "integrity/baseline.h"
#include "integrity/checksum.h"
#include "integrity/messages.h"
#include "integrity/prompt.h"
#include "integrity/read_loop.h"
#include "machine/dos_services.h"
#include "pc/dos_stdio.h"

#include <cinttypes>
#include <cstdio>

int32_t files_analyzed = 0;
int32_t files_altered = 0;

namespace
{

// Open for the whole pass, the prompt's Exit included.
FILE *baseline = nullptr;
char line_buffer[LINE_BUFFER_SIZE];
char record_path[RECORD_PATH_SIZE];
uint32_t recorded_value = 0;
// Per drive letter: whether DOS has it (0 not asked yet), and the records
// that named it and those whose file was there. A drive that DOS does not
// have, or that holds none of its recorded files (not the one analysed: a
// disk not mounted, a mistyped directory), leaves the check incomplete.
constexpr unsigned char DRIVE_NOT_ASKED = 0;
constexpr unsigned char DRIVE_PRESENT = 1;
constexpr unsigned char DRIVE_MISSING = 2;
unsigned char drive_state[256];
unsigned char missing_said[256];
constexpr int DRIVE_LETTERS = 26;
// Records and the files found of them: one slot for each drive from A:,
// for drives DOS has, and one last slot for records without a drive
// letter, which name files from the current directory.
constexpr int WITHOUT_DRIVE = DRIVE_LETTERS;
int32_t records_on_drive[DRIVE_LETTERS + 1];
int32_t found_on_drive[DRIVE_LETTERS + 1];
int drives_missing = 0;
int drives_without_files = 0;
// Files that the machine could not open or read for a reason of its own
// (too many open files, not enough memory): not judged at all.
int32_t files_unchecked = 0;

[[noreturn]] void stop_baseline_missing()
{
    write_message("Error, you must build %s before I can monitor files.\n",
                  BASELINE_FILE_NAME);
    end_program(EXIT_STATUS_FAILED);
}

void write_analyzing_line(void *)
{
    write_message("\xFE Analyzing  %-50s\n", record_path);
}

[[noreturn]] void stop_baseline_unreadable()
{
    write_message("Error, cannot read %s.\n", BASELINE_FILE_NAME);
    end_program(EXIT_STATUS_FAILED);
}

// Whether the drive of letter is there, asked of DOS once; a missing one
// is said once.
int drive_present(char letter)
{
    unsigned char index = static_cast<unsigned char>(letter);
    if (drive_state[index] == DRIVE_NOT_ASKED) {
        drive_state[index] =
            drive_exists(letter) ? DRIVE_PRESENT : DRIVE_MISSING;
    }
    return drive_state[index] == DRIVE_PRESENT;
}

void note_missing_drive(char letter)
{
    unsigned char index = static_cast<unsigned char>(letter);
    ++drives_missing;
    drive_state[index] = DRIVE_MISSING;
    if (missing_said[index] != 0) {
        return;
    }
    missing_said[index] = 1;
    write_message("Error, drive %c: does not exist; its files are not "
                  "checked.\n",
                  letter);
}

void check_record()
{
    if (record_path[0] == '\0') {
        return;
    }
    char letter = record_path[1] == ':' ? record_path[0] : '\0';
    if (letter != '\0' && !drive_present(letter)) {
        note_missing_drive(letter);
        return;
    }
    int lookup = file_lookup(record_path);
    if (lookup == DOS_ERROR_INVALID_DRIVE && letter != '\0') {
        note_missing_drive(letter);
        return;
    }
    // Only letters A to Z come this far with a colon.
    int drive = letter != '\0' ? letter - 'A' : WITHOUT_DRIVE;
    ++records_on_drive[drive];
    // Only a name that is truly absent is passed over: one in a directory
    // that DOS may not list, or on a drive with no disk in it (its critical
    // error answered Fail), is checked and cannot be read; one the machine
    // could not look up says nothing of the file.
    if (lookup == DOS_ERROR_FILE_NOT_FOUND ||
        lookup == DOS_ERROR_PATH_NOT_FOUND ||
        lookup == DOS_ERROR_NO_MORE_FILES) {
        return;
    }
    const char *reason = machine_failure_reason(lookup);
    ++found_on_drive[drive];
    uint32_t running = CHECKSUM_START;
    int readable = 0;
    if (reason == nullptr) {
        readable =
            checksum_file(record_path, &running, write_analyzing_line, nullptr);
        reason = readable ? nullptr : machine_failure_reason(read_failure);
    }
    if (reason != nullptr) {
        // No judgement: the file may well be sound, so it is never offered
        // for deletion.
        ++files_unchecked;
        write_message("Error, %s could not be checked: %s.\n", record_path,
                      reason);
        return;
    }
    ++files_analyzed;
    if (readable && running == recorded_value) {
        return;
    }
    ++files_altered;
    if (readable) {
        write_message("\r\xFB %s has been altered!\n", record_path);
    } else {
        write_message("\r\xFB %s cannot be read!\n", record_path);
    }
    prompt_altered_file(record_path);
}

// One line for every drive that holds none of the files recorded on it,
// and for records without a drive letter none of which is there (the
// baseline was moved, or the run is in another directory).
void report_drives_without_files()
{
    for (int drive = 0; drive <= WITHOUT_DRIVE; ++drive) {
        int32_t records = records_on_drive[drive];
        if (records == 0 || found_on_drive[drive] != 0) {
            continue;
        }
        ++drives_without_files;
        if (drive == WITHOUT_DRIVE) {
            if (records == 1) {
                write_message("Error, the one file recorded here is not "
                              "there; wrong directory?\n");
            } else {
                write_message("Error, none of the %" PRId32
                              " files recorded here is there; wrong "
                              "directory?\n",
                              records);
            }
            continue;
        }
        char letter = static_cast<char>('A' + drive);
        if (records == 1) {
            write_message("Error, the one file recorded on drive %c: is not "
                          "there; wrong drive?\n",
                          letter);
        } else {
            write_message("Error, none of the %" PRId32
                          " files recorded on drive %c: is there; wrong "
                          "drive?\n",
                          records, letter);
        }
    }
}

} // namespace

void check_files()
{
    // Only a name that is truly absent (or a directory) is no baseline: a
    // lookup that the machine could not make (too many open files) says
    // nothing of the file, which then cannot be read.
    int lookup = file_lookup(BASELINE_FILE_NAME);
    if (lookup == DOS_ERROR_FILE_NOT_FOUND ||
        lookup == DOS_ERROR_PATH_NOT_FOUND ||
        lookup == DOS_ERROR_NO_MORE_FILES) {
        stop_baseline_missing();
    }
    // It is there: one that cannot be opened is unreadable, not missing.
    baseline = dos_fopen(BASELINE_FILE_NAME, "r");
    if (baseline == nullptr) {
        stop_baseline_unreadable();
    }
    while (std::fgets(line_buffer, sizeof line_buffer, baseline) != nullptr) {
        if (parse_record(line_buffer, record_path, &recorded_value)) {
            check_record();
        }
    }
    // A read that failed is no end of the file: nothing after it was
    // checked.
    if (std::ferror(baseline)) {
        stop_baseline_unreadable();
    }
    std::fclose(baseline);
    baseline = nullptr;
    report_drives_without_files();
}

void finish_check()
{
    write_message("\nAnalyzed %" PRId32 " Files.\n", files_analyzed);
    write_message("Found %" PRId32 " Infected or Altered Files.\n",
                  files_altered);
    // A check that could not look at everything never ends as a clean or
    // a merely altered pass.
    if (drives_missing != 0 || drives_without_files != 0 ||
        files_unchecked != 0) {
        end_program(EXIT_STATUS_FAILED);
    }
    end_program(files_altered != 0 ? EXIT_STATUS_ALTERED : EXIT_STATUS_NORMAL);
}
