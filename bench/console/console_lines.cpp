// A DOS program that writes lines of Analyzing text through the console:
// the screen of a long check, for timing the display from outside.
#include "console/console.h"
#include "pc/program.h"

#include <cstdio>
#include <cstdlib>

int dos_program_main(int argc, char **argv)
{
    long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    screen_init();
    screen_clear();
    screen_write("QUELOR banner\nsecond line\n\n");
    window_bottom_right = 0x184F;
    window_top_left = 0x0300;
    char message[103];
    char path[32];
    for (long i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "C:\\DIR%03ld\\PROG%04ld.EXE",
                      i / 1000 % 1000, i % 10000);
        std::snprintf(message, sizeof message, "\xfe Analyzing  %-50s\n", path);
        screen_write(message);
    }
    return 0;
}
