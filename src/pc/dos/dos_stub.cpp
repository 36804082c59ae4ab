// Placeholder until the DOS lands.
#include "dos/dos.h"
#include "pc/dos_stdio.h"
bool dos_install(const machine_options &) { return true; }
FILE *dos_fopen(const char *, const char *) { return nullptr; }
