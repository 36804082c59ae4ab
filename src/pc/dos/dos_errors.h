// The one place where host errors become DOS errors.
#pragma once

#include "pc/dos_numbers.h"

#include <cstdint>

// Which part of a path a failed host call was about: a directory on the way
// (a missing one is "path not found") or the last part ("file not found").
// Not enough memory: the host could not give what a call needed.
constexpr uint16_t DOS_NOT_ENOUGH_MEMORY = 0x08;

enum class path_part { directory, last };

uint16_t dos_error_from_host(int host_error, path_part part);
