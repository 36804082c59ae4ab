/*
 * Returns the fixed video mode number 3 to its caller.
 */
#include "console/console.h"

uint8_t screen_init()
{
    return 3;
}
