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

void check_record()
{
    if (record_path[0] == '\0' || !file_exists(record_path)) {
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
    std::fclose(baseline);
    baseline = nullptr;
}

void finish_check()
{
    write_message("\nAnalyzed %" PRId32 " Files.\n", files_analyzed);
    write_message("Found %" PRId32 " Infected or Altered Files.\n",
                  files_altered);
    end_program(files_altered != 0 ? EXIT_STATUS_ALTERED : EXIT_STATUS_NORMAL);
}
