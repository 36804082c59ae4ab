// Get free space (36h) and the device information of a handle (IOCTL
// 4400h): how a program asks whether a drive exists, and whether a handle
// stands for a file or a character device.
#include "dos/drives/dos_devices.h"
#include "dos/functions/dos_functions.h"
#include "dos/functions/dos_handles.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_paths.h"

#include <algorithm>

namespace
{

constexpr uint16_t BYTES_PER_SECTOR = 512;
constexpr uint16_t SECTORS_PER_CLUSTER = 64;
constexpr uint64_t CLUSTER_BYTES =
    uint64_t{BYTES_PER_SECTOR} * SECTORS_PER_CLUSTER;
// The counts are 16-bit: a larger drive shows as 2 GiB, as DOS shows it.
constexpr uint64_t MOST_CLUSTERS = 0xFFFF;

uint16_t clusters(uint64_t bytes)
{
    return static_cast<uint16_t>(
        std::min(bytes / CLUSTER_BYTES, MOST_CLUSTERS));
}

} // namespace

uint16_t dos_get_free_space(cpu_registers &registers)
{
    uint8_t number = register_low(registers.dx); // 0 the current, 1 A:
    int drive = number == 0 ? current_drive() : number - 1;
    if (drive < 0 || drive >= DRIVE_COUNT || drive_kind_of(drive) == nullptr) {
        registers.ax = DOS_NO_SUCH_DRIVE; // no carry: DOS's own answer
        return 0;
    }
    uint64_t total = 0;
    uint64_t free = 0;
    struct statfs system {
    };
    int root = drive_root_fd(drive);
    if (root >= 0 && host_calls().fstatfs(root, &system) == 0) {
        auto block = static_cast<uint64_t>(system.f_bsize);
        total = static_cast<uint64_t>(system.f_blocks) * block;
        free = static_cast<uint64_t>(system.f_bavail) * block;
    }
    registers.ax = SECTORS_PER_CLUSTER;
    registers.bx = clusters(free);
    registers.cx = BYTES_PER_SECTOR;
    registers.dx = clusters(total);
    return 0;
}

uint16_t dos_ioctl(cpu_registers &registers)
{
    if (register_low(registers.ax) != DOS_IOCTL_GET_DEVICE_INFORMATION) {
        return DOS_INVALID_FUNCTION;
    }
    uint16_t handle = registers.bx;
    if (handle < FIRST_FILE_HANDLE) {
        registers.dx = dos_standard_handle_information(handle);
        return 0;
    }
    const open_file *file = handle_find(handle);
    if (file == nullptr) {
        return DOS_INVALID_HANDLE;
    }
    // A file: its drive in bits 0 to 5, bit 7 clear.
    registers.dx = file->device_information != 0
                       ? file->device_information
                       : static_cast<uint16_t>(file->drive & 0x3F);
    return 0;
}
