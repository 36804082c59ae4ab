// INT 21h: one small function per DOS function; every other one answers
// "invalid function".
#include "core/host_messages.h"
#include "dos/dos.h"

#include "core/memory.h"
#include "dos/dos_testing.h"
#include "dos/drives/dos_program_file.h"
#include "dos/functions/dos_errors.h"
#include "dos/functions/dos_functions.h"
#include "dos/functions/dos_handles.h"
#include "dos/host/dos_faults.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_paths.h"
#include "dos/sources/dos_tree.h"

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace
{

// Without a 1Ah call the transfer area lies in the program's prefix, as
// on DOS (a segment of real memory that nothing else uses).
constexpr uint16_t DEFAULT_TRANSFER_SEGMENT = 0x1000;
constexpr uint16_t DEFAULT_TRANSFER_OFFSET = 0x0080;

struct transfer_area {
    uint16_t segment = DEFAULT_TRANSFER_SEGMENT;
    uint16_t offset = DEFAULT_TRANSFER_OFFSET;
};

transfer_area &area()
{
    static transfer_area *instance = new transfer_area;
    return *instance;
}

uint16_t invalid_function(cpu_registers &)
{
    return DOS_INVALID_FUNCTION;
}

using dos_function = uint16_t (*)(cpu_registers &registers);

struct function_row {
    uint8_t number;
    dos_function function;
};

constexpr function_row FUNCTIONS[] = {
    {DOS_SET_TRANSFER_AREA, dos_set_transfer_area},
    {DOS_CREATE_FILE, dos_create_file},
    {DOS_OPEN_FILE, dos_open_file},
    {DOS_CLOSE_FILE, dos_close_file},
    {DOS_READ_FILE, dos_read_file},
    {DOS_WRITE_FILE, dos_write_file},
    {DOS_DELETE_FILE, dos_delete_file},
    {DOS_MOVE_FILE_POINTER, dos_move_file_pointer},
    {DOS_FIND_FIRST, dos_find_first},
    {DOS_FIND_NEXT, dos_find_next},
    {DOS_CREATE_NEW_FILE, dos_create_new_file},
    {DOS_GET_FREE_SPACE, dos_get_free_space},
    {DOS_IOCTL, dos_ioctl},
};

std::array<dos_function, 256> make_dispatch_table()
{
    std::array<dos_function, 256> table{};
    table.fill(invalid_function);
    for (const function_row &row : FUNCTIONS) {
        table[row.number] = row.function;
    }
    return table;
}

} // namespace

// Every function answers here: carry clear, or carry set and AX the error.
void dos_interrupt(cpu_registers &registers)
{
    static const std::array<dos_function, 256> table = make_dispatch_table();
    uint8_t function = register_high(registers.ax);
    host_calls_serve_function(function);
    uint16_t error = 0;
    // Memory that the host cannot give is an answer, never an end of the
    // process: what the speed layer holds goes, a function that changes
    // nothing on the drive is tried once more (now in the way that needs
    // nothing extra), and otherwise the function fails with "not enough
    // memory".
    const cpu_registers given = registers;
    try {
        error = table[function](registers);
    } catch (...) {
        tree_give_back();
        error = DOS_NOT_ENOUGH_MEMORY;
        if (function == DOS_FIND_FIRST || function == DOS_FIND_NEXT ||
            function == DOS_OPEN_FILE) {
            registers = given;
            try {
                error = table[function](registers);
            } catch (...) {
                error = DOS_NOT_ENOUGH_MEMORY;
            }
        }
    }
    host_calls_serve_function(0);
    if (error != 0) {
        registers.ax = error;
    }
    set_carry(registers, error != 0);
}

bool dos_read_path(const cpu_registers &registers, char *path, size_t size)
{
    return memory_read_string(registers.ds, registers.dx, path, size);
}

uint16_t dos_set_transfer_area(cpu_registers &registers)
{
    area().segment = registers.ds;
    area().offset = registers.dx;
    return 0;
}

void dos_transfer_area(uint16_t *segment, uint16_t *offset)
{
    *segment = area().segment;
    *offset = area().offset;
}

void dos_reset_transfer_area()
{
    area() = transfer_area();
}

bool dos_install(const machine_options &options)
{
    // The pool's threads use the table of host calls: nothing of the last
    // start is in their hands while the fault hooks rewrite it.
    tree_settle();
    std::string error;
    if (!faults_install(options.faults, &error)) {
        host_message(error);
        return false;
    }
    handles_reset();
    host_calls_serve_function(0);
    choose_directory_source(options.directory_source ==
                                    dos_directory_source::plain
                                ? directory_source::plain
                                : directory_source::cached);
    tree_reset();
    drives_reset();
    search_reset();
    dos_reset_transfer_area();
    if (!drives_install(options, &error)) {
        host_message(error);
        return false;
    }
    program_file_install();
    interrupt_install(DOS_INTERRUPT, dos_interrupt);
    return true;
}

int dos_resolve_host_path(const char *path, std::string *host_directory_path,
                          std::string *host_name)
{
    host_directory directory;
    std::string last;
    uint16_t error = resolve_parent(path, &directory, &last);
    if (error != 0) {
        return error;
    }
    if (drive_root_fd(directory.drive) < 0) {
        return DOS_INVALID_DRIVE; // no host directory behind the drive
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", directory.fd());
    char target[PATH_MAX];
    ssize_t length = host_calls().readlink(link, target, sizeof target - 1);
    if (length < 0) {
        return DOS_PATH_NOT_FOUND;
    }
    target[length] = '\0';
    *host_directory_path = target;
    host_name->clear();
    fcb_name name;
    directory_entry entry;
    struct stat status = {};
    // Only what the DOS would open: links, special files and ambiguous
    // names stand as entries but lead to no host file.
    if (parse_dos_name(last, &name) &&
        find_entry(directory, name, &entry, &status) &&
        entry_can_be_opened(entry, status)) {
        *host_name = entry.host;
    }
    return 0;
}
