/*
 * Keeps one table that gives each drive letter its kind, beside the table of root descriptors.
 * drives_set_root changes both together: a descriptor of 0 or more brings HOST_DRIVE_KIND, a
 * negative one null. It refuses the last letter, whose kind is set in drives_reset.
 */
#include "dos/drives/dos_drives.h"

#include "dos/host/dos_beneath.h"

#include <array>

namespace
{

// The program's own executable stands on the last drive.
constexpr int PROGRAM_DRIVE = DRIVE_COUNT - 1;

std::array<const drive_kind *, DRIVE_COUNT> &kinds()
{
    static auto *instance = new std::array<const drive_kind *, DRIVE_COUNT>{};
    return *instance;
}

} // namespace

const drive_kind *drive_kind_of(int drive)
{
    if (drive < 0 || drive >= DRIVE_COUNT) {
        return nullptr;
    }
    return kinds()[static_cast<size_t>(drive)];
}

void drives_set_root(int drive, int fd)
{
    if (drive < 0 || drive >= PROGRAM_DRIVE) {
        host_fd ignored(fd);
        return;
    }
    drive_root_set(drive, fd);
    kinds()[static_cast<size_t>(drive)] = fd >= 0 ? &HOST_DRIVE_KIND : nullptr;
}

void drives_reset()
{
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        drive_root_set(drive, -1);
    }
    kinds().fill(nullptr);
    kinds()[PROGRAM_DRIVE] = &PROGRAM_DRIVE_KIND;
}
