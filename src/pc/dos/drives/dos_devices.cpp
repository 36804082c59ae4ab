/*
 * Answers file calls on DOS character devices without touching a host file. Opening, creating and
 * removing are refused and searches find nothing, while reads, writes and seeks on an open_file
 * succeed with fixed results. Apart from that table of calls, two lookups give a device's
 * information word, by name or by standard handle number. Nothing here keeps state between calls.
 */
#include "dos/drives/dos_devices.h"

#include "dos/functions/dos_handles.h"
#include "pc/dos_numbers.h"

#include <cstring>

namespace
{

// The bits of DOS's device information words: the console's input and
// output, the null device, the clock, and the character devices.
constexpr uint16_t CONSOLE_INFORMATION = 0x80D3;
constexpr uint16_t NULL_INFORMATION = 0x8084;
constexpr uint16_t CLOCK_INFORMATION = 0x8088;
constexpr uint16_t SERIAL_INFORMATION = 0x80C0;
constexpr uint16_t PRINTER_INFORMATION = 0xA8C0;

struct device_row {
    // All 8 bytes are compared, so a shorter name must be padded in full to match.
    const char *name; // the 8 characters of the name, space-padded
    uint16_t information;
};

constexpr device_row DEVICES[] = {
    {"CON     ", CONSOLE_INFORMATION}, {"PRN     ", PRINTER_INFORMATION},
    {"AUX     ", SERIAL_INFORMATION},  {"NUL     ", NULL_INFORMATION},
    {"COM1    ", SERIAL_INFORMATION},  {"COM2    ", SERIAL_INFORMATION},
    {"COM3    ", SERIAL_INFORMATION},  {"COM4    ", SERIAL_INFORMATION},
    {"LPT1    ", PRINTER_INFORMATION}, {"LPT2    ", PRINTER_INFORMATION},
    {"LPT3    ", PRINTER_INFORMATION}, {"CLOCK$  ", CLOCK_INFORMATION},
};

uint16_t device_open(const file_target &, int, open_file *)
{
    return DOS_ACCESS_DENIED;
}

uint16_t device_create(const file_target &, uint8_t, bool, open_file *)
{
    return DOS_ACCESS_DENIED;
}

uint16_t device_remove(const file_target &)
{
    return DOS_ACCESS_DENIED;
}

// Succeeds where opening fails, so a device name still shows as existing.
uint16_t device_attributes(const file_target &, uint8_t *attribute)
{
    *attribute = DOS_ATTRIBUTE_DEVICE;
    return 0;
}

uint16_t device_find_first(search_state *, const host_directory &)
{
    return DOS_NO_MORE_FILES;
}

uint16_t device_find_next(search_state *, const unsigned char *)
{
    return DOS_NO_MORE_FILES;
}

uint16_t device_enter(host_directory *, const std::string &)
{
    return DOS_PATH_NOT_FOUND;
}

// Success with zero bytes is how DOS reports end of file.
uint16_t device_read(open_file *, unsigned char *, size_t, size_t *done)
{
    *done = 0;
    return 0;
}

// Reports the full count because DOS programs take a short one for a full disk.
uint16_t device_write(open_file *, const unsigned char *, size_t count,
                      size_t *done)
{
    *done = count;
    return 0;
}

// The position is 0 whatever origin and offset are asked for.
uint16_t device_seek(open_file *, int, int64_t, uint64_t *position)
{
    *position = 0;
    return 0;
}

void device_close(open_file *)
{
}

} // namespace

const drive_kind DEVICE_KIND = {
    device_open,       device_create,    device_remove, device_attributes,
    device_find_first, device_find_next, device_enter,  device_read,
    device_write,      device_seek,      device_close,
};

// Only the first 8 characters count, in upper case: NUL with an extension still gives 0x8084. No
// row's word is 0, so 0 means no device.
uint16_t dos_device_information(const fcb_name &name)
{
    for (const device_row &device : DEVICES) {
        if (std::memcmp(name.data(), device.name, 8) == 0) {
            return device.information;
        }
    }
    return 0;
}

uint16_t dos_standard_handle_information(uint16_t handle)
{
    if (handle <= 2) {
        return CONSOLE_INFORMATION;
    }
    // Handle 3 gives 0x80C0; 4 and anything above give 0xA8C0.
    return handle == 3 ? SERIAL_INFORMATION : PRINTER_INFORMATION;
}
