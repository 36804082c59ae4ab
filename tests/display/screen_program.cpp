// A small DOS program for the display tests: it writes a known screen
// through the console, in the program's layout, with colours, glyphs, a
// hostile file name and enough lines to scroll the window.
#include "console/console.h"
#include "pc/program.h"

#include <cstdio>

int dos_program_main(int, char **)
{
    screen_init();
    screen_clear();
    screen_write("\x1b[1;33;44mQUELOR display test\x1b[0m\n");
    controls_enabled = 0;
    for (int c = 1; c < 32; ++c) {
        screen_put_char(static_cast<char>(c));
    }
    screen_put_char('\x7f');
    controls_enabled = 1;
    screen_write(" \xfe\xfb\xb0\xb1\xb2\xdb\xc9\xcd\xbb\n\n");
    window_bottom_right = 0x184F;
    window_top_left = 0x0300;
    char line[80];
    for (int i = 1; i <= 40; ++i) {
        std::snprintf(line, sizeof line, "line %02d\n", i);
        screen_write(line);
    }
    screen_write("\x1b[5;31mblink\x1b[0m \x1b[4munder\x1b[0m "
                 "\x1b[7mreverse\x1b[0m ");
    // A file name that tries to retitle the terminal and hide its cursor.
    screen_write("name\x1b]0;pwned\x07\x1b[?25l end");
    return 0;
}
