// The DOS of this PC, INT 21h: its drives are host directories.
#pragma once

#include "core/options.h"

bool dos_install(const machine_options &options);
