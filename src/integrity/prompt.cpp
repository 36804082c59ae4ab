#include "integrity/prompt.h"

#include "console/console.h"
#include "integrity/messages.h"
#include "machine/dos_services.h"
#include "machine/keyboard.h"

namespace
{

// Beeps until a key waits, then takes it. A key without a character (its
// code is a scan code, F10 giving that of D) is no answer and is not shown;
// the end of the input answers I.
char wait_for_answer()
{
    for (;;) {
        while (!key_ready()) {
            beep_short();
        }
        uint16_t code = 0;
        uint16_t flag = key_read(&code);
        if (flag == KEY_INPUT_ENDED) {
            return 'I';
        }
        if (flag != 0) {
            continue;
        }
        char answer = static_cast<char>(code & 0xFF);
        if (answer >= 'a' && answer <= 'z') {
            answer = static_cast<char>(answer - 'a' + 'A');
        }
        if (answer == 'D' || answer == 'E' || answer == 'I') {
            return answer;
        }
        screen_put_char(answer);
        screen_write("\n");
    }
}

} // namespace

void prompt_altered_file(const char *path)
{
    screen_write("\r(D)elete file, (E)xit QUELOR, or (I)gnore ? ");
    char answer = wait_for_answer();
    screen_put_char(answer);
    screen_write("\n");
    if (answer == 'E') {
        // An altered file was found and stays unresolved.
        end_program(EXIT_STATUS_ALTERED);
    }
    if (answer == 'D' && file_delete(path) != 0) {
        write_message("Error, cannot delete %s.\n", path);
    }
}
