#include "console/console.h"
#include "pc/program.h"

int dos_program_main(int, char **)
{
    return 0;
}
