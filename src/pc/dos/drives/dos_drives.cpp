#include "dos/drives/dos_drives.h"

#include "dos/host/dos_beneath.h"

#include <array>

namespace
{

// The program's own executable stands on the last drive.
constexpr int PROGRAM_DRIVE = DRIVE_COUNT - 1;

struct drive_table {
    std::array<host_fd, DRIVE_COUNT> roots;
    std::array<const drive_kind *, DRIVE_COUNT> kinds{};
};

drive_table &state()
{
    static drive_table *instance = new drive_table;
    return *instance;
}

} // namespace

const drive_kind *drive_kind_of(int drive)
{
    if (drive < 0 || drive >= DRIVE_COUNT) {
        return nullptr;
    }
    return state().kinds[static_cast<size_t>(drive)];
}

int drive_root_fd(int drive)
{
    if (drive < 0 || drive >= DRIVE_COUNT) {
        return -1;
    }
    return state().roots[static_cast<size_t>(drive)].get();
}

void drives_set_root(int drive, int fd)
{
    if (drive < 0 || drive >= PROGRAM_DRIVE) {
        host_fd ignored(fd);
        return;
    }
    drive_table &table = state();
    table.roots[static_cast<size_t>(drive)] = host_fd(fd);
    table.kinds[static_cast<size_t>(drive)] =
        fd >= 0 ? &HOST_DRIVE_KIND : nullptr;
}

void drives_reset()
{
    drive_table &table = state();
    for (host_fd &root : table.roots) {
        root = host_fd();
    }
    table.kinds.fill(nullptr);
    table.kinds[PROGRAM_DRIVE] = &PROGRAM_DRIVE_KIND;
}
