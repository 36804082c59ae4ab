#include "dos/drives/dos_drive_roots.h"

#include "dos/host/dos_beneath.h"

#include <array>

namespace
{

// Never destroyed: streams still write through the DOS while the process
// runs its exit handlers.
std::array<host_fd, DRIVE_COUNT> &roots()
{
    static auto *instance = new std::array<host_fd, DRIVE_COUNT>;
    return *instance;
}

} // namespace

int drive_root_fd(int drive)
{
    if (drive < 0 || drive >= DRIVE_COUNT) {
        return -1;
    }
    return roots()[static_cast<size_t>(drive)].get();
}

void drive_root_set(int drive, int fd)
{
    if (drive < 0 || drive >= DRIVE_COUNT) {
        host_fd ignored(fd);
        return;
    }
    roots()[static_cast<size_t>(drive)] = host_fd(fd);
}
