#include "integrity/self_examination.h"

#include "console/console.h"
#include "integrity/checksum.h"
#include "integrity/messages.h"
#include "integrity/read_loop.h"
#include "machine/dos_services.h"
#include "machine/keyboard.h"

unsigned char expected_self_checksum[4];
uint32_t self_checksum = CHECKSUM_START;

namespace
{

constexpr int32_t EXPECTED_CHECKSUM_OFFSET = 28;

// The DOS error of the open, seek or read that failed, if one did.
int self_failure = 0;

void write_stand_by(void *)
{
    screen_write("Stand by while I examine myself . . . ");
}

uint32_t expected_value()
{
    return static_cast<uint32_t>(expected_self_checksum[0]) |
           static_cast<uint32_t>(expected_self_checksum[1]) << 8 |
           static_cast<uint32_t>(expected_self_checksum[2]) << 16 |
           static_cast<uint32_t>(expected_self_checksum[3]) << 24;
}

// Reads the stored value and folds the rest of the file; 1 when the whole
// file could be read. The "Stand by" line is written in every case.
int checksum_executable(const char *path)
{
    uint16_t handle = 0;
    self_failure = file_open(path, 0, &handle);
    if (self_failure != 0) {
        write_stand_by(nullptr);
        return 0;
    }
    uint32_t position = 0;
    uint16_t count_read = 0;
    self_failure = file_seek(handle, 0, EXPECTED_CHECKSUM_OFFSET, &position);
    if (self_failure == 0) {
        self_failure = file_read(handle, sizeof expected_self_checksum,
                                 expected_self_checksum, &count_read);
    }
    if (self_failure != 0 || count_read != sizeof expected_self_checksum) {
        file_close(handle);
        write_stand_by(nullptr);
        return 0;
    }
    int readable =
        checksum_handle(handle, &self_checksum, write_stand_by, nullptr);
    self_failure = readable ? 0 : read_failure;
    return readable;
}

} // namespace

void examine_self(const char *path)
{
    int readable = checksum_executable(path);
    if (readable && self_checksum == expected_value()) {
        screen_write("I'm OK!\n\n");
        return;
    }
    // The machine could not give the file (too many open files, not enough
    // memory): that is no sign of an alteration, and no job runs unchecked.
    const char *reason =
        readable ? nullptr : machine_failure_reason(self_failure);
    if (reason != nullptr) {
        write_message("\nError, %s could not be checked: %s.\n", path, reason);
        end_program(EXIT_STATUS_FAILED);
    }
    beep_short();
    beep_short();
    beep_short();
    screen_write("\n\nMY GOD, I've been ALTERED!\n");
    end_program(EXIT_STATUS_FAILED);
}
