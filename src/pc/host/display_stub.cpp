// Placeholder until the display lands.
#include "host/display.h"
bool display_install(const machine_options &) { return true; }
bool display_is_terminal() { return false; }
void display_flush() {}
void display_finish() {}
