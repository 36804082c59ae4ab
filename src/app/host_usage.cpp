// The switches as the host's --help lists them, after the machine options.
#include "pc/program.h"

// A const array at namespace scope is local to its file by default; extern makes it visible to the
// linker. The literals join into one string, so lines end only at a \n.
extern const char dos_program_usage[] =
    "Switches of the program (after the machine options; / or -, the letter "
    "in either case;\nonly the first one counts):\n"
    "  /ADRIVE   record every program file of drive DRIVE in QUELOR.CFG\n"
    "            e.g.  quelor --drive=D=$HOME/dos /AD\n"
    "  /IFNAME   record the one file FNAME in QUELOR.CFG\n"
    "            e.g.  quelor /IC:ANSI.SYS\n"
    "  /C        check every recorded file against QUELOR.CFG\n"
    "            e.g.  quelor --drive=D=$HOME/dos /C\n"
    "More: man quelor (in the source tree, before installing: man -l "
    "docs/quelor.1)\n";
