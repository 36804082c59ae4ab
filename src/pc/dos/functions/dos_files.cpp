// The file functions of INT 21h: create, open, close, read, write, delete
// and the file pointer. Each locates its file or handle and leaves the rest
// to the kind of the file's drive.
#include "core/memory.h"
#include "dos/drives/dos_devices.h"
#include "dos/functions/dos_errors.h"
#include "dos/functions/dos_functions.h"
#include "dos/functions/dos_handles.h"
#include "dos/host/host_calls.h"
#include "dos/names/dos_paths.h"

namespace
{

// The file that DS:DX names, located on its drive; the host calls that
// follow serve it.
uint16_t locate_named_file(const cpu_registers &registers, file_target *target)
{
    char path[DOS_PATH_LIMIT + 1];
    if (!dos_read_path(registers, path, sizeof path)) {
        return DOS_PATH_NOT_FOUND;
    }
    uint16_t error = dos_locate_file(path, target);
    if (error == 0) {
        host_calls_serve(target->dos_path.c_str(), target->directory.drive);
    }
    return error;
}

// The open file of handle BX, when it may be used for reading (or else
// writing); the host calls that follow serve it.
uint16_t file_for(const cpu_registers &registers, bool reading,
                  open_file **file)
{
    *file = handle_find(registers.bx);
    if (*file == nullptr) {
        return DOS_INVALID_HANDLE;
    }
    int refused = reading ? DOS_ACCESS_WRITE : DOS_ACCESS_READ;
    if ((*file)->access == refused) {
        return DOS_ACCESS_DENIED;
    }
    host_calls_serve((*file)->dos_path.c_str(), (*file)->drive);
    return 0;
}

// A handle for the located file, opened by its drive's kind.
template <typename opener>
uint16_t open_into_handle(const file_target &target, cpu_registers &registers,
                          opener open)
{
    uint16_t handle = 0;
    open_file *file = handle_allocate(&handle);
    if (file == nullptr) {
        return DOS_TOO_MANY_OPEN_FILES;
    }
    file->drive = target.directory.drive;
    file->dos_path = target.dos_path;
    uint16_t error = open(file);
    if (error != 0) {
        file->kind = nullptr; // nothing of it stays open
        handle_release(file);
        return error;
    }
    file->kind = drive_kind_of(target.directory.drive);
    registers.ax = handle;
    return 0;
}

// A handle for the character device that the located name stands for.
uint16_t open_device(const file_target &target, uint16_t information,
                     cpu_registers &registers)
{
    uint16_t handle = 0;
    open_file *file = handle_allocate(&handle);
    if (file == nullptr) {
        return DOS_TOO_MANY_OPEN_FILES;
    }
    file->drive = target.directory.drive;
    file->dos_path = target.dos_path;
    file->access = DOS_ACCESS_BOTH;
    file->device_information = information;
    file->kind = &DEVICE_KIND;
    registers.ax = handle;
    return 0;
}

} // namespace

uint16_t dos_locate_file(const char *path, file_target *target)
{
    std::string last;
    uint16_t error = resolve_parent(path, &target->directory, &last);
    if (error != 0) {
        return error;
    }
    if (last == "." || last == "..") {
        return DOS_ACCESS_DENIED; // a directory
    }
    if (!parse_dos_name(last, &target->name)) {
        return DOS_FILE_NOT_FOUND;
    }
    target->dos_path =
        target->directory.dos_path() + "\\" + dos_name_text(target->name);
    return 0;
}

namespace
{

uint16_t create_function(cpu_registers &registers, bool only_new)
{
    file_target target;
    if (uint16_t error = locate_named_file(registers, &target)) {
        return error;
    }
    // As on DOS, creating a device's name opens the device.
    if (uint16_t device = dos_device_information(target.name)) {
        return open_device(target, device, registers);
    }
    const drive_kind *kind = drive_kind_of(target.directory.drive);
    uint8_t attribute = static_cast<uint8_t>(registers.cx & 0xFF);
    return open_into_handle(target, registers, [&](open_file *file) {
        return kind->create(target, attribute, only_new, file);
    });
}

} // namespace

uint16_t dos_create_file(cpu_registers &registers)
{
    return create_function(registers, false);
}

uint16_t dos_create_new_file(cpu_registers &registers)
{
    return create_function(registers, true);
}

uint16_t dos_open_file(cpu_registers &registers)
{
    int access = register_low(registers.ax) & 0x07; // sharing bits ignored
    if (access > DOS_ACCESS_BOTH) {
        return DOS_INVALID_ACCESS;
    }
    file_target target;
    if (uint16_t error = locate_named_file(registers, &target)) {
        return error;
    }
    if (uint16_t device = dos_device_information(target.name)) {
        return open_device(target, device, registers);
    }
    const drive_kind *kind = drive_kind_of(target.directory.drive);
    return open_into_handle(target, registers, [&](open_file *file) {
        return kind->open(target, access, file);
    });
}

uint16_t dos_close_file(cpu_registers &registers)
{
    open_file *file = handle_find(registers.bx);
    if (file == nullptr) {
        return DOS_INVALID_HANDLE;
    }
    handle_release(file);
    return 0;
}

uint16_t dos_read_file(cpu_registers &registers)
{
    open_file *file = nullptr;
    if (uint16_t error = file_for(registers, true, &file)) {
        return error;
    }
    size_t count = registers.cx;
    if (count == 0) {
        registers.ax = 0;
        return 0;
    }
    unsigned char *buffer =
        memory_span(registers.ds, registers.dx, registers.cx, true);
    if (buffer == nullptr) {
        return DOS_ACCESS_DENIED;
    }
    size_t done = 0;
    if (uint16_t error = file->kind->read(file, buffer, count, &done)) {
        return error;
    }
    registers.ax = static_cast<uint16_t>(done);
    return 0;
}

uint16_t dos_write_file(cpu_registers &registers)
{
    open_file *file = nullptr;
    if (uint16_t error = file_for(registers, false, &file)) {
        return error;
    }
    const unsigned char *data = nullptr;
    if (registers.cx != 0) {
        data = memory_span(registers.ds, registers.dx, registers.cx, false);
        if (data == nullptr) {
            return DOS_ACCESS_DENIED;
        }
    }
    size_t done = 0;
    if (uint16_t error = file->kind->write(file, data, registers.cx, &done)) {
        return error;
    }
    registers.ax = static_cast<uint16_t>(done);
    return 0;
}

uint16_t dos_move_file_pointer(cpu_registers &registers)
{
    open_file *file = handle_find(registers.bx);
    if (file == nullptr) {
        return DOS_INVALID_HANDLE;
    }
    uint8_t method = register_low(registers.ax);
    if (method > DOS_SEEK_FROM_END) {
        return DOS_INVALID_FUNCTION;
    }
    uint32_t raw = static_cast<uint32_t>(registers.cx) << 16 | registers.dx;
    // From the start the offset is unsigned; otherwise it may go back.
    int64_t offset = method == DOS_SEEK_FROM_START
                         ? static_cast<int64_t>(raw)
                         : static_cast<int64_t>(static_cast<int32_t>(raw));
    uint64_t position = 0;
    if (uint16_t error = file->kind->seek(file, method, offset, &position)) {
        return error;
    }
    uint32_t reported = static_cast<uint32_t>(position);
    registers.ax = static_cast<uint16_t>(reported & 0xFFFF);
    registers.dx = static_cast<uint16_t>(reported >> 16);
    return 0;
}

uint16_t dos_delete_file(cpu_registers &registers)
{
    file_target target;
    if (uint16_t error = locate_named_file(registers, &target)) {
        return error;
    }
    if (dos_device_information(target.name) != 0) {
        return DOS_ACCESS_DENIED; // a device is no file to delete
    }
    return drive_kind_of(target.directory.drive)->remove(target);
}
