#include "dos/functions/dos_locate.h"

#include "dos/dos_testing.h"
#include "dos/drives/dos_program_file.h"
#include "dos/functions/dos_errors.h"
#include "dos/functions/dos_functions.h"
#include "dos/names/dos_paths.h"

namespace
{

bool names_a_directory(const std::string &path)
{
    char last = path.empty() ? '\0' : path.back();
    return last == '\\' || last == ':';
}

// Z: holds the one program file, whose host file is the executable.
int locate_on_program_drive(const std::string &path, const std::string &last,
                            std::string *host_path)
{
    fcb_name name;
    if (last.empty()) {
        return names_a_directory(path) ? LOCATE_NO_HOST_DIRECTORY
                                       : DOS_FILE_NOT_FOUND;
    }
    if (!parse_dos_name(last, &name) ||
        dos_name_text(name) != PROGRAM_FILE_NAME) {
        return DOS_FILE_NOT_FOUND;
    }
    *host_path = program_file_host_path();
    return host_path->empty() ? DOS_FILE_NOT_FOUND : 0;
}

} // namespace

int dos_locate(const char *dos_path, std::string *host_path)
{
    std::string path = dos_path;
    host_directory parent;
    std::string last;
    uint16_t walked = resolve_parent(dos_path, &parent, &last);
    if (walked == 0 && drive_kind_of(parent.drive) == &PROGRAM_DRIVE_KIND) {
        return locate_on_program_drive(path, last, host_path);
    }
    std::string directory;
    std::string name;
    int error = dos_resolve_host_path(dos_path, &directory, &name);
    if (error != 0) {
        return error;
    }
    if (name.empty()) {
        // The path ends in a directory separator (or is a drive's root):
        // it names the directory itself; else nothing answers to its name.
        if (!names_a_directory(path)) {
            return DOS_FILE_NOT_FOUND;
        }
        *host_path = directory;
        return 0;
    }
    *host_path = directory == "/" ? "/" + name : directory + "/" + name;
    return 0;
}
