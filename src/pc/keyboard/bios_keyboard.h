// INT 16h, the BIOS keyboard service: function 00h waits for a keystroke
// and takes it (AX = scan code and character), function 01h tells whether
// one waits (zero flag clear, AX = the keystroke, left in the buffer) or
// not (zero flag set). When the input has ended and no keystroke is left,
// 00h returns with carry set and AX = 0, and 01h with zero clear and AX =
// 0: a caller that asks whether a key is ready goes on to read the end.
#pragma once

void bios_keyboard_install();
