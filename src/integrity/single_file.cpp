/*
 * Checks a name, checksums its file and only then opens the baseline, so a refused name or an
 * unreadable file leaves the baseline untouched. Each path ends the program.
 */
#include "integrity/single_file.h"

#include "integrity/baseline.h"
#include "integrity/checksum.h"
#include "integrity/messages.h"
#include "integrity/read_loop.h"

#include <cstdio>
#include <cstring>

void stop_name_too_long()
{
    write_message("Error, a file name may hold at most %d characters.\n",
                  static_cast<int>(RECORD_PATH_LENGTH));
    end_program(EXIT_STATUS_FAILED);
}

void add_single_file(const char *name)
{
    // A name of exactly RECORD_PATH_LENGTH characters still passes.
    if (std::strlen(name) > RECORD_PATH_LENGTH) {
        stop_name_too_long();
    }
    // An empty name is not refused here: it names no file that can be read.
    if (name[0] != '\0' && !record_path_allowed(name)) {
        write_message("Error, a file name to record may hold no space, "
                      "\";\", CR or LF.\n");
        end_program(EXIT_STATUS_FAILED);
    }
    // The line comes before the file is opened.
    write_message("\xFE Analyzing  %-50s\n", name);
    // checksum_file continues from the value passed in, so the start value must be set first.
    running_checksum = CHECKSUM_START;
    if (!checksum_file(name, &running_checksum, nullptr, nullptr)) {
        write_message("Error, cannot read \"%s\".\n", name);
        end_program(EXIT_STATUS_FAILED);
    }
    FILE *baseline = baseline_open_append();
    if (baseline == nullptr) {
        stop_baseline_unopenable();
    }
    if (!baseline_write_record(baseline, name, running_checksum)) {
        stop_baseline_unwritable(baseline);
    }
    // fclose flushes buffered output, so the record counts as written only once it succeeds; a
    // failed fclose still ends the stream, hence nullptr.
    if (std::fclose(baseline) != 0) {
        stop_baseline_unwritable(nullptr);
    }
    end_program(EXIT_STATUS_NORMAL);
}
