// Placeholder until the keyboard lands.
#include "keyboard/keyboard.h"
bool keyboard_install(const machine_options &) { return true; }
void keyboard_finish() {}
