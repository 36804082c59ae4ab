/*
 * Turns hook texts into failures of the host calls that serve a DOS function. faults_install
 * parses the hooks into a fresh fault_state, makes it the current one, and then puts the faulty_
 * functions over entries of the host call table. Those that open, read or write first ask
 * fault_due whether a path hook applies, and otherwise hand the call to kernel_calls(); the write
 * and the cut also keep the room of a full drive. What is being served comes from the record in
 * host_calls, so function, path and drive must be set before the host call is made.
 */
#include "dos/host/dos_faults.h"

#include "dos/host/host_calls.h"
#include "dos/names/dos_names.h"
#include "dos/names/dos_paths.h"
#include "pc/dos_numbers.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>

namespace
{

enum class fault_operation { open, read, write };

// One open, read or write hook. path has the form canonical_path builds, since fault_due compares
// it as text. A used hook stays in the list but matches no more.
struct path_fault {
    fault_operation operation;
    std::string path;
    uint16_t error;
    bool used;
};

// paths keeps the order of the hooks, and the first unused match strikes. room and limited are
// indexed by drive, A being 0; room counts only where limited is true, which tells a drive with no
// bytes left from one without a hook.
struct fault_state {
    std::vector<path_fault> paths;
    std::array<uint64_t, DRIVE_COUNT> room{};
    std::array<bool, DRIVE_COUNT> limited{};
};

// Allocated once and not freed, so host calls made while the process exits still find it.
fault_state &state()
{
    static fault_state *instance = new fault_state;
    return *instance;
}

// Leaves *code alone on failure. 0Ch loses its h and is read in base 16 as 12, 0x0C gives 12 too,
// and a plain 12 is decimal.
bool parse_error_code(const std::string &text, uint16_t *code)
{
    if (text.empty() || text.size() > 4) {
        return false;
    }
    int base = 10;
    std::string digits = text;
    if (digits.back() == 'h' || digits.back() == 'H') {
        base = 16;
        digits.pop_back();
    } else if (digits.size() > 2 && digits[0] == '0' &&
               (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    if (digits.empty()) {
        return false;
    }
    char *end = nullptr;
    long value = std::strtol(digits.c_str(), &end, base);
    // strtol accepts a sign and stops quietly at the first character it cannot use, so both are
    // checked here: for 1Z, end stays at the Z and the text is refused.
    if (*end != '\0' || digits[0] == '-' || digits[0] == '+' || value < 1 ||
        value > 255) {
        return false;
    }
    *code = static_cast<uint16_t>(value);
    return true;
}

// "C:\DIR\FILE.EXE" in the form the DOS compares with, or false.
bool canonical_path(const std::string &text, std::string *path)
{
    if (text.size() < 4 || text.size() > DOS_PATH_LIMIT || text[1] != ':' ||
        (text[2] != '\\' && text[2] != '/')) {
        return false;
    }
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    if (letter < 'A' || letter > 'Z') {
        return false;
    }
    std::string result(1, letter);
    result += ':';
    size_t start = 3;
    // For c:/dir/x.exe the first pass takes 3 to 6 and the second 7 to 12, the text's end; start
    // is then 13 and the loop stops. After a closing separator start equals the size, and an empty
    // name goes to parse_dos_name.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\\/", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        fcb_name name;
        if (!parse_dos_name(text.substr(start, end - start), &name)) {
            return false;
        }
        result += '\\';
        result += dos_name_text(name);
        start = end + 1;
    }
    *path = result;
    return true;
}

// Changes *faults only once the whole hook has parsed, and sets *why only on failure.
bool parse_one(const std::string &hook, fault_state *faults, std::string *why)
{
    // The first colon ends the operation, so the drive's own colon stays in the target; the last
    // equals sign begins the value. open:C:\A.EXE=5 splits into open, C:\A.EXE and 5.
    size_t colon = hook.find(':');
    size_t equals = hook.rfind('=');
    if (colon == std::string::npos || equals == std::string::npos ||
        equals < colon) {
        *why = "expected OPERATION:TARGET=VALUE";
        return false;
    }
    std::string operation = hook.substr(0, colon);
    std::string target = hook.substr(colon + 1, equals - colon - 1);
    std::string value = hook.substr(equals + 1);
    if (operation == "full") {
        char letter = target.size() == 1 ? target[0] : '\0';
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
        char *end = nullptr;
        unsigned long long bytes = std::strtoull(value.c_str(), &end, 10);
        if (letter < 'A' || letter > 'Y') {
            *why = "full: takes a drive letter A to Y";
            return false;
        }
        if (value.empty() || *end != '\0' || value[0] == '-') {
            *why = "full: takes a count of bytes";
            return false;
        }
        size_t drive = static_cast<size_t>(letter - 'A');
        // A later full hook for the same drive replaces the room, where path hooks add up. A room
        // of 0 makes the first write of any bytes fail.
        faults->limited[drive] = true;
        faults->room[drive] = bytes;
        return true;
    }
    fault_operation kind = fault_operation::open;
    if (operation == "open") {
        kind = fault_operation::open;
    } else if (operation == "read") {
        kind = fault_operation::read;
    } else if (operation == "write") {
        kind = fault_operation::write;
    } else {
        *why = "the operation is open, read, write or full";
        return false;
    }
    path_fault fault{kind, std::string(), 0, false};
    if (!canonical_path(target, &fault.path)) {
        *why = "the path must be a DOS path with its drive, such as C:\\X.EXE";
        return false;
    }
    if (!parse_error_code(value, &fault.error)) {
        *why = "the error must be a DOS error code 1-255 (decimal, or hex "
               "with h)";
        return false;
    }
    faults->paths.push_back(fault);
    return true;
}

} // namespace

namespace
{

// Takes the hook that fails the host call now made for operation, if any:
// errno then names the DOS error.
bool fault_due(fault_operation operation)
{
    // The function must fit as well as the path: a read made while a file is being opened does not
    // spend a read hook meant for the program's own read.
    uint8_t function = host_calls_served_function();
    bool serves =
        operation == fault_operation::open
            ? function == DOS_CREATE_FILE || function == DOS_CREATE_NEW_FILE ||
                  function == DOS_OPEN_FILE
        : operation == fault_operation::read ? function == DOS_READ_FILE
                                             : function == DOS_WRITE_FILE;
    if (!serves) {
        return false;
    }
    for (path_fault &fault : state().paths) {
        if (!fault.used && fault.operation == operation &&
            fault.path == host_calls_served_path()) {
            fault.used = true;
            // Error 5 becomes 0x10005, which keeps it apart from the kernel's own errno values.
            errno = HOST_FAULT_ERRNO + fault.error;
            return true;
        }
    }
    return false;
}

// Opens of directories (walks, listings) serve no file.
long faulty_openat2(int directory, const char *name, open_how *how)
{
    if ((how->flags & O_DIRECTORY) == 0 && fault_due(fault_operation::open)) {
        return -1;
    }
    return kernel_calls().openat2(directory, name, how);
}

// open_beneath comes here when openat2 answers ENOSYS. A hook that struck in faulty_openat2 leaves
// another errno, so it ends the open there and no second hook is spent on it.
int faulty_openat(int directory, const char *name, int flags, mode_t mode)
{
    if ((flags & O_DIRECTORY) == 0 && fault_due(fault_operation::open)) {
        return -1;
    }
    return kernel_calls().openat(directory, name, flags, mode);
}

// While an open or create is served, a dup spends an open hook just as opening by name does.
int faulty_dup(int fd)
{
    if (fault_due(fault_operation::open)) {
        return -1;
    }
    return kernel_calls().dup(fd);
}

ssize_t faulty_read(int fd, void *buffer, size_t count)
{
    if (fault_due(fault_operation::read)) {
        return -1;
    }
    return kernel_calls().read(fd, buffer, count);
}

ssize_t faulty_pread(int fd, void *buffer, size_t count, off_t offset)
{
    if (fault_due(fault_operation::read)) {
        return -1;
    }
    return kernel_calls().pread(fd, buffer, count, offset);
}

// The room left on the drive of the function served, where a hook made it
// full; else null.
uint64_t *room_of_full_drive()
{
    fault_state &faults = state();
    int drive = host_calls_served_drive();
    size_t index = static_cast<size_t>(drive);
    bool limited = drive >= 0 && drive < DRIVE_COUNT && faults.limited[index];
    return limited ? &faults.room[index] : nullptr;
}

// A full drive takes what fits, then answers as a full disk does.
ssize_t faulty_write(int fd, const void *buffer, size_t count)
{
    if (fault_due(fault_operation::write)) {
        return -1;
    }
    uint64_t *room = room_of_full_drive();
    // With 10 bytes of room, a write of 25 is cut to 10 and answers 10; the next finds no room and
    // fails with ENOSPC. A write of 0 bytes passes even on a full drive.
    if (room != nullptr && count > *room) {
        count = static_cast<size_t>(*room);
        if (count == 0) {
            errno = ENOSPC;
            return -1;
        }
    }
    ssize_t put = kernel_calls().write(fd, buffer, count);
    // Charges what the kernel really wrote, which may be less than count; a failed write costs
    // nothing.
    if (room != nullptr && put > 0) {
        *room -= static_cast<uint64_t>(put);
    }
    return put;
}

// A cut gives the bytes it removes back to a full drive's room, as a file
// system frees them.
int faulty_ftruncate(int fd, off_t length)
{
    uint64_t *room = room_of_full_drive();
    struct stat before = {};
    // The old size must be read before the cut, which loses it. The kernel's fstat is used
    // directly.
    bool sized = room != nullptr && kernel_calls().fstat(fd, &before) == 0;
    int result = kernel_calls().ftruncate(fd, length);
    // Cutting 1000 bytes to 300 gives 700 back; a failed cut, or one that does not shorten the
    // file, changes nothing.
    if (result == 0 && sized && before.st_size > length) {
        *room += static_cast<uint64_t>(before.st_size - length);
    }
    return result;
}

} // namespace

bool faults_install(const std::vector<std::string> &hooks, std::string *error)
{
    // Filled apart from the current state, so a bad hook leaves both the earlier hooks and the
    // table as they were.
    fault_state faults;
    for (const std::string &hook : hooks) {
        std::string why;
        if (!parse_one(hook, &faults, &why)) {
            *error = "--fault=" + hook + ": " + why;
            return false;
        }
    }
    state() = faults;
    // Must come before the entries are replaced, since it would undo them and clear the mark. With
    // no hooks, this alone leaves the kernel's calls in place.
    host_calls_reset();
    if (!hooks.empty()) {
        host_call_table &table = host_calls();
        table.openat2 = faulty_openat2;
        table.openat = faulty_openat;
        table.dup = faulty_dup;
        table.read = faulty_read;
        table.pread = faulty_pread;
        table.write = faulty_write;
        table.ftruncate = faulty_ftruncate;
        host_calls_mark_replaced();
    }
    return true;
}
