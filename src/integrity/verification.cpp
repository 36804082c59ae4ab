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
// Drives that records named but DOS does not have, each reported once: the
// check is then incomplete and cannot end as a clean pass.
unsigned char missing_drives[256];
int drives_missing = 0;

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

void note_missing_drive(char letter)
{
    unsigned char index = static_cast<unsigned char>(letter);
    ++drives_missing;
    if (missing_drives[index] != 0) {
        return;
    }
    missing_drives[index] = 1;
    write_message("Error, drive %c: does not exist; its files are not "
                  "checked.\n",
                  letter);
}

void check_record()
{
    if (record_path[0] == '\0') {
        return;
    }
    // Only a name that is truly absent is passed over: one in a directory
    // that DOS may not list is checked, and cannot be read.
    int lookup = file_lookup(record_path);
    if (lookup == DOS_ERROR_INVALID_DRIVE && record_path[1] == ':') {
        note_missing_drive(record_path[0]);
        return;
    }
    // Any other failure (a drive with no disk in it, whose critical error
    // was answered Fail) is no proof that the file is gone.
    if (lookup == DOS_ERROR_FILE_NOT_FOUND ||
        lookup == DOS_ERROR_PATH_NOT_FOUND ||
        lookup == DOS_ERROR_NO_MORE_FILES) {
        return;
    }
    ++files_analyzed;
    uint32_t running = CHECKSUM_START;
    int readable =
        checksum_file(record_path, &running, write_analyzing_line, nullptr);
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

} // namespace

void check_files()
{
    if (!file_exists(BASELINE_FILE_NAME)) {
        stop_baseline_missing();
    }
    baseline = dos_fopen(BASELINE_FILE_NAME, "r");
    if (baseline == nullptr) {
        stop_baseline_missing();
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
}

void finish_check()
{
    write_message("\nAnalyzed %" PRId32 " Files.\n", files_analyzed);
    write_message("Found %" PRId32 " Infected or Altered Files.\n",
                  files_altered);
    if (drives_missing != 0) {
        end_program(EXIT_STATUS_FAILED);
    }
    end_program(files_altered != 0 ? EXIT_STATUS_ALTERED : EXIT_STATUS_NORMAL);
}
