// Placeholder until the sound output lands.
#include "host/sound.h"
bool sound_install(const machine_options &) { return true; }
void sound_bell() {}
void sound_finish() {}
