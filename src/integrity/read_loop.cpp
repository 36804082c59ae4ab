#include "integrity/read_loop.h"

#include "integrity/checksum.h"
#include "machine/dos_services.h"

unsigned char read_buffer[READ_BUFFER_SIZE];
uint16_t read_size = READ_BUFFER_SIZE;
uint32_t running_checksum = CHECKSUM_START;
int read_failure = 0;

const char *machine_failure_reason(int error)
{
    if (error == DOS_ERROR_TOO_MANY_OPEN_FILES) {
        return "too many open files";
    }
    if (error == DOS_ERROR_NOT_ENOUGH_MEMORY) {
        return "not enough memory";
    }
    return nullptr;
}

// Every chunk asks for read_size bytes, never more than the buffer holds.
static uint16_t chunk_size(void)
{
    return read_size < READ_BUFFER_SIZE ? read_size : READ_BUFFER_SIZE;
}

int checksum_handle(uint16_t handle, uint32_t *running, read_progress progress,
                    void *context)
{
    uint16_t count = 0;
    uint16_t asked = chunk_size();
    read_failure = 0;
    int result = file_read(handle, asked, read_buffer, &count);
    if (progress != 0) {
        progress(context);
    }
    int complete = 0;
    // A failed read ends the loop; a count beyond what was asked is none.
    while (result == 0 && count <= asked) {
        if (count == 0) {
            complete = 1;
            break;
        }
        *running = checksum_update(read_buffer, count, *running);
        result = file_read(handle, asked, read_buffer, &count);
    }
    if (!complete) {
        read_failure = result;
    }
    file_close(handle);
    return complete;
}

int checksum_file(const char *path, uint32_t *running, read_progress progress,
                  void *context)
{
    uint16_t handle = 0;
    int result = file_open(path, 0, &handle);
    // Nothing is read from a handle that did not open, nor from a
    // character device: NUL would read for ever, CON wait for typed lines.
    if (result == 0 && handle_is_device(handle)) {
        file_close(handle);
        result = -1;
    }
    if (result != 0) {
        if (progress != 0) {
            progress(context);
        }
        read_failure = result > 0 ? result : 0;
        return 0;
    }
    return checksum_handle(handle, running, progress, context);
}
