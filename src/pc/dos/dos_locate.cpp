#include "dos/dos_locate.h"

#include "dos/dos_errors.h"
#include "dos/dos_testing.h"

int dos_locate(const char *dos_path, std::string *host_path)
{
    std::string directory;
    std::string name;
    int error = dos_resolve_host_path(dos_path, &directory, &name);
    if (error != 0) {
        return error;
    }
    if (name.empty()) {
        // The path ends in a directory separator (or is a drive's root):
        // it names the directory itself; else nothing answers to its name.
        std::string path = dos_path;
        char last = path.empty() ? '\0' : path.back();
        if (last != '\\' && last != ':') {
            return DOS_FILE_NOT_FOUND;
        }
        *host_path = directory;
        return 0;
    }
    *host_path = directory == "/" ? "/" + name : directory + "/" + name;
    return 0;
}
