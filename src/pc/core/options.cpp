/*
 * Turns the words before the program's own arguments into a machine_options, and builds the help
 * text from the same table. parse_machine_options splits each word into name and value, finds the
 * name in option_table and hands the value to that row's setter, which either stores it or fills
 * *error and returns false. Options take effect as they are met: a later one replaces what an
 * earlier one put in the same field, except that faults add up, and a failure leaves the earlier
 * ones stored. A new option needs only a setter and a row.
 */
#include "core/options.h"

#include <cstring>
#include <sys/stat.h>

namespace
{

using option_setter = bool (*)(const std::string &value,
                               machine_options *options, std::string *error);

bool set_video(const std::string &value, machine_options *options,
               std::string *error)
{
    if (value == "vga") {
        options->video = video_adapter::vga;
    } else if (value == "cga") {
        options->video = video_adapter::cga;
    } else if (value == "mda") {
        options->video = video_adapter::mda;
    } else {
        *error = "--video takes vga, cga or mda, not '" + value + "'";
        return false;
    }
    return true;
}

bool set_display(const std::string &value, machine_options *options,
                 std::string *error)
{
    // display_kind::automatic has no word of its own: it is what remains when the option is not
    // given.
    if (value == "terminal") {
        options->display = display_kind::terminal;
    } else if (value == "text") {
        options->display = display_kind::text;
    } else {
        *error = "--display takes terminal or text, not '" + value + "'";
        return false;
    }
    return true;
}

bool set_sound(const std::string &value, machine_options *options,
               std::string *error)
{
    // rfind from position 0 matches only at the start of the value. "wav:" alone has size 4 and is
    // refused; "wav:a" has 5 and passes.
    if (value == "bell" || value == "off" ||
        (value.rfind("wav:", 0) == 0 && value.size() > 4)) {
        // Stored whole, prefix included, so a reader of the field has to split off "wav:" itself.
        options->sound = value;
        return true;
    }
    *error = "--sound takes bell, off or wav:FILE, not '" + value + "'";
    return false;
}

bool set_log(const std::string &value, machine_options *options,
             std::string *error)
{
    // An empty log field means no transcript, so "--log=" is refused rather than quietly taken as
    // that.
    if (value.empty()) {
        *error = "--log takes a file name: --log=FILE";
        return false;
    }
    options->log = value;
    return true;
}

bool set_drive(const std::string &value, machine_options *options,
               std::string *error)
{
    // The shortest value that passes is like "C=D". The size is tested first, so value[1] is there
    // to look at.
    if (value.size() < 3 || value[1] != '=') {
        *error = "--drive takes X=DIR, not '" + value + "'";
        return false;
    }
    char letter = value[0];
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    if (letter < 'A' || letter > 'Y') {
        *error = "--drive: the letter must be A to Y (Z: holds the program)";
        return false;
    }
    // Everything after "X=" belongs to the path, further equals signs included.
    std::string directory = value.substr(2);
    struct stat status {
    };
    // stat follows symbolic links, so a link to a directory is accepted. The check holds for this
    // moment only, and the path is kept as given, relative or not.
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        *error = "--drive " + std::string(1, letter) + ": '" + directory +
                 "' is not a directory";
        return false;
    }
    // The range check above keeps the index within 0 to 24: "d=/tmp" becomes letter D and fills
    // slot 3.
    options->drives[static_cast<size_t>(letter - 'A')] = directory;
    return true;
}

bool set_locate(const std::string &value, machine_options *options,
                std::string *)
{
    options->locate = value;
    // A flag apart from the text, so that "--locate=" with an empty path still counts as given.
    options->has_locate = true;
    return true;
}

bool add_fault(const std::string &value, machine_options *options,
               std::string *)
{
    // Taken unchecked, with order and duplicates kept, since the same hook given twice has to act
    // twice.
    options->faults.push_back(value);
    return true;
}

bool set_directory_source(const std::string &value, machine_options *options,
                          std::string *error)
{
    if (value == "cached") {
        options->directory_source = dos_directory_source::cached;
    } else if (value == "plain") {
        options->directory_source = dos_directory_source::plain;
    } else {
        *error = "--dos-directories takes cached or plain, not '" + value + "'";
        return false;
    }
    return true;
}

// The name is without its dashes; value_name appears both in the help and in the message for a
// missing value.
struct option_row {
    const char *name;
    const char *value_name;
    option_setter setter;
    const char *help;
};

const option_row option_table[] = {
    {"video", "vga|cga|mda", set_video, "the display adapter (default vga)"},
    {"display", "terminal|text", set_display,
     "terminal: the screen in this terminal; text: the screen as plain "
     "text on standard output (default: terminal when standard output is "
     "a terminal and TERM names one, not dumb)"},
    {"sound", "bell|off|wav:FILE", set_sound,
     "the speaker: the terminal bell, nothing, or a WAV recording "
     "(default: the bell on the screen's terminal, or in text mode on the "
     "keys' terminal; off when there is none)"},
    {"log", "FILE", set_log,
     "append what the screen shows to FILE as plain text (as --display=text "
     "writes it), whichever the display; FILE is created when missing"},
    {"drive", "X=DIR", set_drive,
     "drive X: is the host directory DIR (repeatable; C: is the working "
     "directory unless mapped)"},
    {"locate", "DOSPATH", set_locate,
     "print the host path of the file or directory that DOSPATH names on "
     "the drives mapped (quoted: 'D:\\NSIS\\MO~AIZM2.EXE'), then end: "
     "status 0, or 2 when nothing answers to it"},
    {"fault", "HOOK", add_fault,
     "make the DOS fail on purpose, for tests (the hooks: docs/dos.md of "
     "the source, \"The fault hook\")"},
    {"dos-directories", "cached|plain", set_directory_source,
     "cached: the DOS keeps what it saw of directories while it holds; "
     "plain: it lists and looks at them anew for every call, for tests "
     "(default cached)"},
};

} // namespace

// *program_first is written only when the outcome is run. Help and version return at once, so the
// words after them are not looked at.
option_outcome parse_machine_options(int argc, char **argv,
                                     machine_options *options,
                                     int *program_first, std::string *error)
{
    int index = 1;
    for (; index < argc; ++index) {
        const char *argument = argv[index];
        if (std::strncmp(argument, "--", 2) != 0) {
            break;
        }
        if (argument[2] == '\0') {
            // Steps past the lone "--", so that it does not become the program's first argument.
            ++index;
            break;
        }
        std::string text(argument + 2);
        // The whole word must match: "--help=x" goes on to the table and ends as an unknown
        // option.
        if (text == "help") {
            return option_outcome::help;
        }
        if (text == "version") {
            return option_outcome::version;
        }
        std::string name = text;
        std::string value;
        bool has_value = false;
        // Only the first equals sign splits: "drive=C=/tmp" gives the name "drive" and the value
        // "C=/tmp".
        size_t equals = text.find('=');
        if (equals != std::string::npos) {
            name = text.substr(0, equals);
            value = text.substr(equals + 1);
            has_value = true;
        }
        const option_row *row = nullptr;
        for (const option_row &candidate : option_table) {
            if (name == candidate.name) {
                row = &candidate;
            }
        }
        if (row == nullptr) {
            *error = "unknown option --" + name + " (try --help)";
            return option_outcome::failed;
        }
        // has_value, not an empty value, decides: "--log=" passes an empty text to the setter
        // instead of taking the next word.
        if (!has_value) {
            // "--drive C=DIR" as two words is accepted too.
            if (index + 1 >= argc) {
                *error = "--" + name + " needs a value: --" + name + "=" +
                         row->value_name;
                return option_outcome::failed;
            }
            // The next word is taken whatever it looks like, even "--"; the loop's own step then
            // moves past it.
            value = argv[++index];
        }
        if (!row->setter(value, options, error)) {
            return option_outcome::failed;
        }
    }
    *program_first = index;
    // With no program arguments the index equals argc.
    return option_outcome::run;
}

std::string machine_options_help(const char *executable,
                                 const char *program_usage)
{
    std::string text = "Usage: " + std::string(executable) +
                       " [MACHINE OPTION]... [--] [PROGRAM ARGUMENT]...\n"
                       "Runs the program on an emulated PC. Machine options:\n";
    // The rows appear in table order; help and version are added by hand below because the parser
    // handles them outside the table.
    for (const option_row &row : option_table) {
        text += "  --" + std::string(row.name) + "=" + row.value_name +
                "\n      " + row.help + "\n";
    }
    text += "  --help     this text\n  --version  the version\n";
    if (program_usage != nullptr) {
        text += program_usage;
    }
    return text;
}
