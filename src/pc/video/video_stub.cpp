// Placeholder until the adapter lands.
#include "video/video.h"
bool video_install(const machine_options &) { return true; }
