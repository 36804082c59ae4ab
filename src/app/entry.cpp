// The program's entry: the screen and its banner, the self-examination,
// then the first recognised switch runs its job.
#include "app/switches.h"
#include "console/console.h"
#include "integrity/drive_analysis.h"
#include "integrity/messages.h"
#include "integrity/self_examination.h"
#include "integrity/single_file.h"
#include "integrity/verification.h"
#include "pc/program.h"

namespace
{

const char *const usage_lines[] = {
    "Valid command line switches:\n\n",
    "/ADRIVE       Analyze Files On \"DRIVE\".\n",
    "              DRIVE = {A, B, C, D, E, etc}\n",
    "              E.g., /AD\n\n",
    "/IFname       Analyze FNAME.\n",
    "              E.g. /IC:ANSI.SYS\n\n",
    "/C            Check Files.\n",
};

// The banner stays on rows 0 to 2; everything after scrolls in rows 3 to
// 24.
void start_screen()
{
    screen_init();
    screen_clear();
    screen_write("QUELOR: ANTI-Virus System ver. 1.10\n");
    screen_write("Copyright (c) 1991 the QUELOR developers. "
                 "All rights reserved.\n\n");
    window_bottom_right = position_word(24, 79);
    window_top_left = position_word(3, 0);
}

char drive_letter(const char *switch_text)
{
    char drive = switch_text[0];
    if (drive >= 'a' && drive <= 'z') {
        drive = static_cast<char>(drive - 'a' + 'A');
    }
    return drive;
}

} // namespace

int dos_program_main(int argc, char **argv)
{
    start_screen();
    examine_self(argc > 0 ? argv[0] : "");

    static char switch_text[SWITCH_TEXT_SIZE];
    for (int index = 1; index < argc; ++index) {
        const char *argument = argv[index];
        switch (switch_letter(argument)) {
        case 'A':
            // Only the first character counts: a longer text is cut.
            switch_text[0] = '\0';
            copy_switch_argument(argument, switch_text, sizeof switch_text);
            analyze_drive(drive_letter(switch_text));
            // After the summary: an analysis that left anything it found
            // unrecorded is no clean end.
            end_program(entries_not_recorded != 0 ? EXIT_STATUS_FAILED
                                                  : EXIT_STATUS_NORMAL);
        case 'C':
            check_files();
            finish_check();
        case 'I':
            switch_text[0] = '\0';
            if (!copy_switch_argument(argument, switch_text,
                                      sizeof switch_text)) {
                stop_name_too_long();
            }
            add_single_file(switch_text);
        default:
            break;
        }
    }
    for (const char *line : usage_lines) {
        screen_write(line);
    }
    // Asked for, the list is the answer; given in place of a job (a typo,
    // a word that is no switch), it is a failure.
    return argc > 1 ? EXIT_STATUS_FAILED : EXIT_STATUS_NORMAL;
}
