// The CGA status port 3DAh: bit 0 is set while the beam retraces.
#pragma once

#include "core/options.h"

// Answers the port on a cga; on the other cards nothing answers it.
void retrace_install(video_adapter kind);
