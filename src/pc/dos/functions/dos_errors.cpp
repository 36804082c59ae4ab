#include "dos/functions/dos_errors.h"

#include "dos/host/host_calls.h"

#include <cerrno>

uint16_t dos_error_from_host(int host_error, path_part part)
{
    uint16_t missing =
        part == path_part::directory ? DOS_PATH_NOT_FOUND : DOS_FILE_NOT_FOUND;
    if (host_error > HOST_FAULT_ERRNO &&
        host_error <= HOST_FAULT_ERRNO + 0xFF) {
        return static_cast<uint16_t>(host_error - HOST_FAULT_ERRNO); // a hook
    }
    switch (host_error) {
    case ENOENT:
    case ELOOP: // a symbolic link that took a file's place: never followed
    case ENXIO: // a special file that took a file's place: never opened
    case ENODEV:
        return missing;
    case ENOTDIR:
    case ENAMETOOLONG:
        return DOS_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return DOS_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return DOS_NOT_ENOUGH_MEMORY;
    case EBADF:
        return DOS_INVALID_HANDLE;
    case EINVAL:
        return DOS_INVALID_FUNCTION;
    default: // EACCES, EPERM, EISDIR, EROFS, EEXIST, ENOSPC, EIO, ...
        return DOS_ACCESS_DENIED;
    }
}

uint16_t dos_error_of_lookup(int host_error, uint16_t none)
{
    switch (host_error) {
    case EACCES:
        return DOS_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return DOS_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return DOS_NOT_ENOUGH_MEMORY;
    default:
        return none;
    }
}

int unlistable_directory_errno(int host_error)
{
    return host_error == EMFILE || host_error == ENFILE || host_error == ENOMEM
               ? host_error
               : EACCES;
}
