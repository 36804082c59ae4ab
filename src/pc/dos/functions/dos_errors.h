// The one place where host errors become DOS errors.
#pragma once

#include "pc/dos_numbers.h"

#include <cstdint>

// Which part of a path a failed host call was about: a directory on the way
// (a missing one is "path not found") or the last part ("file not found").
enum class path_part { directory, last };

uint16_t dos_error_from_host(int host_error, path_part part);

// A lookup that found nothing: 5 when its directory may not be looked at,
// 4 or 8 when the machine ran short (descriptors, memory), which says
// nothing of the entry; otherwise none, the given error.
uint16_t dos_error_of_lookup(int host_error, uint16_t none);

// The errno of a directory that could not be listed: EACCES (it cannot be
// read), unless the machine ran short (EMFILE, ENFILE, ENOMEM), which says
// nothing of the directory and stays as it is.
int unlistable_directory_errno(int host_error);
