// The system's texts as the text display writes them to standard output.
#pragma once

// Code page 437's 0xFE (a small filled square) and 0xFB (a check mark).
#define SQUARE "\xE2\x96\xA0"
#define CHECK_MARK "\xE2\x88\x9A"

#define STAND_BY_LINE "Stand by while I examine myself . . . "
#define PROMPT_LINE "(D)elete file, (E)xit QUELOR, or (I)gnore ? "
