// The video adapter (vga, cga or mda) and the video BIOS, INT 10h.
#pragma once

#include "core/options.h"

bool video_install(const machine_options &options);
