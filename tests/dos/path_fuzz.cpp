// Path resolution under libFuzzer: whatever the path, a path that resolves
// names a directory inside its drive and a plain entry of it, and opening,
// reading and searching it never crash or hang.
#include "core/options.h"
#include "dos/dos.h"
#include "dos/dos_testing.h"
#include "machine/dos_services.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Set by build_tree and read again by remove_tree at exit.
std::string base_directory;
// The drive's root with its symlinks resolved; check_inside compares plain text against it, so it
// must be in canonical form.
std::string real_root;

// Runs as an exit handler, where an exception would terminate the process, so errors go to an
// error code. remove_all deletes symlinks without following them, which spares the targets of OUT
// and SLASH.
void remove_tree()
{
    std::error_code ignored;
    std::filesystem::remove_all(base_directory, ignored);
}

void build_tree()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/quelor_path_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    base_directory = pattern;
    std::atexit(remove_tree);
    namespace fs = std::filesystem;
    std::string root = base_directory + "/drive";
    std::string outside = base_directory + "/outside";
    fs::create_directories(root + "/SUB/deeper");
    fs::create_directories(root + "/Long Directory Name/x");
    fs::create_directories(outside + "/SUB");
    for (const char *name : {"/FILE.TXT", "/readme", "/SUB/A.EXE",
                             "/SUB/deeper/b.com", "/Long Directory Name/c d"}) {
        std::ofstream(root + name) << name;
    }
    std::ofstream(outside + "/SECRET.TXT") << "secret";
    // Ways out of the drive: OUT leads to a sibling directory, SLASH to the host's root. SUB/UP
    // stays within the first drive but climbs above the root of the second, which is SUB itself.
    fs::create_directory_symlink(outside, root + "/OUT");
    fs::create_directory_symlink("/", root + "/SLASH");
    fs::create_directory_symlink("..", root + "/SUB/UP");
    fs::create_symlink(outside + "/SECRET.TXT", root + "/LINK.TXT");
    // Neither a regular file nor a directory, so check_inside aborts if a path ever resolves to
    // it.
    mkfifo((root + "/PIPE").c_str(), 0666);
    char resolved[PATH_MAX];
    if (realpath(root.c_str(), resolved) == nullptr) {
        std::abort();
    }
    real_root = resolved;
    machine_options options;
    options.drives[2] = root;
    options.drives[3] = root + "/SUB";
    if (!dos_install(options)) {
        std::abort();
    }
}

void check_inside(const char *path)
{
    std::string directory, name;
    if (dos_resolve_host_path(path, &directory, &name) != 0) {
        return;
    }
    // The slash matters: without it a sibling such as "drive2" would pass as lying inside "drive".
    // The 0 given to rfind makes it a test of the beginning only.
    if (directory != real_root && directory.rfind(real_root + "/", 0) != 0) {
        std::fprintf(stderr, "escaped: '%s' -> %s\n", path, directory.c_str());
        std::abort();
    }
    if (name.empty()) {
        return;
    }
    struct stat status = {};
    std::string full = directory + "/" + name;
    // lstat does not follow links, so a name that is itself a symlink, such as LINK.TXT, counts as
    // a bad entry even if its target is a regular file.
    if (name.find('/') != std::string::npos || name == "." || name == ".." ||
        lstat(full.c_str(), &status) != 0 ||
        !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
        std::fprintf(stderr, "bad entry: '%s' -> %s\n", path, full.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // libFuzzer calls this function many times in one process; the tree and the installed DOS are
    // made once and shared by all inputs.
    static bool ready = false;
    if (!ready) {
        build_tree();
        ready = true;
    }
    char path[128];
    // Keeps one byte for the terminator: an input of 200 bytes is cut to 127. A zero byte within
    // the input ends the path earlier.
    size_t length = size < sizeof path - 1 ? size : sizeof path - 1;
    std::memcpy(path, data, length);
    path[length] = '\0';

    check_inside(path);
    uint16_t handle = 0;
    if (file_open(path, 0, &handle) == 0) {
        unsigned char byte = 0;
        uint16_t count = 0;
        file_read(handle, 1, &byte, &count);
        file_close(handle);
    }
    file_exists(path);
    search_record record;
    std::memset(&record, 0, sizeof record);
    int steps = 0;
    // The bound keeps each input short, however many entries its pattern matches.
    for (int result = search_first(path, 0x37, &record);
         result == 0 && steps < 64; result = search_next(&record)) {
        ++steps;
    }
    return 0;
}
