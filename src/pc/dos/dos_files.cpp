// The file functions of INT 21h: create, open, close, read, write, delete
// and the file pointer.
#include "core/memory.h"
#include "dos/dos_errors.h"
#include "dos/dos_faults.h"
#include "dos/dos_functions.h"
#include "dos/dos_handles.h"
#include "dos/dos_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

constexpr int ACCESS_READ = 0;
constexpr int ACCESS_WRITE = 1;
constexpr int ACCESS_BOTH = 2;

bool is_program_file(const file_target &target)
{
    return dos_name_text(target.name) == PROGRAM_FILE_NAME;
}

uint16_t open_program_file(const file_target &target, int access,
                           cpu_registers &registers)
{
    if (!is_program_file(target)) {
        return DOS_FILE_NOT_FOUND;
    }
    if (access != ACCESS_READ) {
        return DOS_ACCESS_DENIED;
    }
    program_image image;
    if (!program_image_open(&image)) {
        return DOS_FILE_NOT_FOUND;
    }
    uint16_t handle = 0;
    open_file *file = handle_allocate(&handle);
    if (file == nullptr) {
        close(image.fd);
        return DOS_TOO_MANY_OPEN_FILES;
    }
    file->program = true;
    file->image = image;
    file->fd = image.fd;
    file->access = ACCESS_READ;
    file->drive = PROGRAM_DRIVE;
    file->dos_path = target.dos_path;
    registers.ax = handle;
    return 0;
}

// Opens an existing host file as the handle's file: a regular file only,
// opened without blocking so that nothing else can hang.
uint16_t open_host_file(const file_target &target, const std::string &host,
                        int flags, mode_t mode, int access,
                        cpu_registers &registers)
{
    uint16_t handle = 0;
    open_file *file = handle_allocate(&handle);
    if (file == nullptr) {
        return DOS_TOO_MANY_OPEN_FILES;
    }
    int fd = open_beneath(target.directory.fd(), host,
                          flags | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) {
        bool exists = (flags & O_EXCL) != 0 && errno == EEXIST;
        uint16_t error = exists ? DOS_FILE_EXISTS
                                : dos_error_from_host(errno, path_part::last);
        if (exists) {
            tree_table_stale(target.directory);
        }
        handle_release(file);
        return error;
    }
    file->fd = fd;
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        handle_release(file);
        return DOS_ACCESS_DENIED;
    }
    if (access != ACCESS_READ && (flags & O_CREAT) == 0 &&
        (open_file_attributes(fd, host, status) & 0x01) != 0) {
        handle_release(file);
        return DOS_ACCESS_DENIED;
    }
    file->access = access;
    file->drive = target.directory.drive;
    file->dos_path = target.dos_path;
    if (access != ACCESS_READ) {
        file->writer_directory = tree_writer_opened(target.directory);
    }
    registers.ax = handle;
    return 0;
}

// A handle whose file pointer was set to the end and not moved since writes
// through the host's append mode, so that every write is one piece at the
// true end of the file even while other processes append to it.
void set_at_end(open_file *file, bool at_end)
{
    if (file->program || file->at_end == at_end) {
        return;
    }
    int flags = fcntl(file->fd, F_GETFL);
    if (flags < 0 ||
        fcntl(file->fd, F_SETFL,
              at_end ? (flags | O_APPEND) : (flags & ~O_APPEND)) != 0) {
        return;
    }
    file->at_end = at_end;
}

// The file that DS:DX names, located on its drive.
uint16_t locate_named_file(cpu_registers &registers, file_target *target)
{
    char path[DOS_PATH_LIMIT + 1];
    if (!dos_read_path(registers, path, sizeof path)) {
        return DOS_PATH_NOT_FOUND;
    }
    return dos_locate_file(path, target);
}

uint16_t open_function(cpu_registers &registers, int access)
{
    file_target target;
    uint16_t error = locate_named_file(registers, &target);
    if (error != 0) {
        return error;
    }
    if (uint16_t fault = fault_take(fault_operation::open, target.dos_path)) {
        return fault;
    }
    if (target.directory.drive == PROGRAM_DRIVE) {
        return open_program_file(target, access, registers);
    }
    directory_entry entry;
    struct stat status = {};
    if (!find_entry(target.directory, target.name, &entry, &status)) {
        return errno == EACCES ? DOS_ACCESS_DENIED : DOS_FILE_NOT_FOUND;
    }
    // A link, a special file or an ambiguous name is never opened.
    if (entry.directory || !entry_can_be_opened(entry, status)) {
        return DOS_ACCESS_DENIED;
    }
    int flags = access == ACCESS_READ    ? O_RDONLY
                : access == ACCESS_WRITE ? O_WRONLY
                                         : O_RDWR;
    return open_host_file(target, entry.host, flags, 0, access, registers);
}

// 3Ch makes the file anew (an existing one is emptied); 5Bh only creates
// one that does not exist, and fails with 50h otherwise, even when another
// process creates it at the same moment.
uint16_t create_function(cpu_registers &registers, bool only_new)
{
    file_target target;
    uint16_t error = locate_named_file(registers, &target);
    if (error != 0) {
        return error;
    }
    if (target.directory.drive == PROGRAM_DRIVE) {
        return DOS_ACCESS_DENIED;
    }
    if (uint16_t fault = fault_take(fault_operation::open, target.dos_path)) {
        return fault;
    }
    directory_entry entry;
    struct stat status = {};
    std::string host;
    if (find_entry(target.directory, target.name, &entry, &status)) {
        if (only_new) {
            return DOS_FILE_EXISTS;
        }
        if (entry.directory || !entry_can_be_opened(entry, status) ||
            (entry_attributes(target.directory, entry, status) & 0x01) != 0) {
            return DOS_ACCESS_DENIED;
        }
        host = entry.host;
    } else if (errno == EACCES) {
        return DOS_ACCESS_DENIED;
    } else {
        // A new file takes its DOS name, upper case, as its host name; an
        // entry DOS does not show (a link, a special file) stays untouched.
        host = dos_name_text(target.name);
        if (fstatat(target.directory.fd(), host.c_str(), &status,
                    AT_SYMLINK_NOFOLLOW) == 0) {
            // Made by another process since the directory was listed: the
            // next lookup lists it anew. It is never created over.
            tree_table_stale(target.directory);
            return only_new ? DOS_FILE_EXISTS : DOS_ACCESS_DENIED;
        }
    }
    int flags =
        only_new ? O_RDWR | O_CREAT | O_EXCL : O_RDWR | O_CREAT | O_TRUNC;
    error = open_host_file(target, host, flags, 0666, ACCESS_BOTH, registers);
    uint8_t attribute = static_cast<uint8_t>(registers.cx & 0x27);
    if (error == 0 && (attribute & 0x07) != 0) {
        char text[8];
        int length = std::snprintf(text, sizeof text, "0x%x", attribute);
        // Best effort, as a file system without extended attributes would
        // lose them too.
        (void)fsetxattr(handle_find(registers.ax)->fd, "user.DOSATTRIB", text,
                        static_cast<size_t>(length), 0);
    }
    return error;
}

// The open file of handle BX, when it may be used for the operation.
uint16_t file_for(const cpu_registers &registers, fault_operation operation,
                  open_file **file)
{
    *file = handle_find(registers.bx);
    if (*file == nullptr) {
        return DOS_INVALID_HANDLE;
    }
    int refused =
        operation == fault_operation::read ? ACCESS_WRITE : ACCESS_READ;
    if ((*file)->access == refused) {
        return DOS_ACCESS_DENIED;
    }
    return fault_take(operation, (*file)->dos_path);
}

uint16_t read_function(cpu_registers &registers)
{
    open_file *file = nullptr;
    if (uint16_t error = file_for(registers, fault_operation::read, &file)) {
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
    if (file->program) {
        long got =
            program_image_read(file->image, file->position, buffer, count);
        if (got < 0) {
            return DOS_ACCESS_DENIED;
        }
        file->position += static_cast<uint64_t>(got);
        registers.ax = static_cast<uint16_t>(got);
        return 0;
    }
    // One host read: a regular file gives less than asked only at its end.
    ssize_t got = 0;
    do {
        got = read(file->fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return dos_error_from_host(errno, path_part::last);
    }
    if (got > 0) {
        set_at_end(file, false); // what others appended: no longer the end
    }
    registers.ax = static_cast<uint16_t>(got);
    return 0;
}

uint16_t write_function(cpu_registers &registers)
{
    open_file *file = nullptr;
    if (uint16_t error = file_for(registers, fault_operation::write, &file)) {
        return error;
    }
    if (registers.cx == 0) {
        // As on DOS: a write of nothing ends the file at the file pointer.
        off_t here = lseek(file->fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(file->fd, here) != 0) {
            return dos_error_from_host(errno, path_part::last);
        }
        registers.ax = 0;
        return 0;
    }
    const unsigned char *data =
        memory_span(registers.ds, registers.dx, registers.cx, false);
    if (data == nullptr) {
        return DOS_ACCESS_DENIED;
    }
    // A full disk takes what fits and reports the shorter count.
    uint64_t room = fault_room_left(file->drive);
    size_t count = registers.cx;
    if (count > room) {
        count = static_cast<size_t>(room);
    }
    size_t done = 0;
    while (done < count) {
        ssize_t put = write(file->fd, data + done, count - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            if (done > 0 || errno == ENOSPC || errno == EDQUOT) {
                break;
            }
            return dos_error_from_host(errno, path_part::last);
        }
        done += static_cast<size_t>(put);
    }
    fault_bytes_written(file->drive, done);
    registers.ax = static_cast<uint16_t>(done);
    return 0;
}

uint16_t seek_function(cpu_registers &registers)
{
    open_file *file = handle_find(registers.bx);
    if (file == nullptr) {
        return DOS_INVALID_HANDLE;
    }
    uint8_t method = register_low(registers.ax);
    if (method > 2) {
        return DOS_INVALID_FUNCTION;
    }
    uint32_t raw = static_cast<uint32_t>(registers.cx) << 16 | registers.dx;
    // From the start the offset is unsigned; otherwise it may go back.
    int64_t offset = method == 0
                         ? static_cast<int64_t>(raw)
                         : static_cast<int64_t>(static_cast<int32_t>(raw));
    int64_t position = 0;
    if (file->program) {
        int64_t base = method == 0   ? 0
                       : method == 1 ? static_cast<int64_t>(file->position)
                                     : static_cast<int64_t>(file->image.size());
        position = base + offset;
        if (position < 0) {
            return DOS_INVALID_FUNCTION;
        }
        file->position = static_cast<uint64_t>(position);
    } else {
        int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END;
        // To the end: appending; a look at the pointer keeps it so; any
        // other move ends it.
        if (offset != 0 || method != 1) {
            set_at_end(file, method == 2 && offset == 0);
        }
        off_t moved = lseek(file->fd, static_cast<off_t>(offset), whence);
        if (moved < 0) {
            return dos_error_from_host(errno, path_part::last);
        }
        position = moved;
    }
    uint32_t reported = static_cast<uint32_t>(position);
    registers.ax = static_cast<uint16_t>(reported & 0xFFFF);
    registers.dx = static_cast<uint16_t>(reported >> 16);
    return 0;
}

uint16_t delete_function(cpu_registers &registers)
{
    file_target target;
    uint16_t error = locate_named_file(registers, &target);
    if (error != 0) {
        return error;
    }
    if (target.directory.drive == PROGRAM_DRIVE) {
        return DOS_ACCESS_DENIED;
    }
    directory_entry entry;
    struct stat status = {};
    if (!find_entry(target.directory, target.name, &entry, &status)) {
        return errno == EACCES ? DOS_ACCESS_DENIED : DOS_FILE_NOT_FOUND;
    }
    // What the DOS cannot open it does not delete either.
    if (entry.directory || !entry_can_be_opened(entry, status) ||
        (entry_attributes(target.directory, entry, status) & 0x01) != 0) {
        return DOS_ACCESS_DENIED;
    }
    if (unlinkat(target.directory.fd(), entry.host.c_str(), 0) != 0) {
        return dos_error_from_host(errno, path_part::last);
    }
    return 0;
}

void answer(cpu_registers &registers, uint16_t error)
{
    if (error == 0) {
        dos_succeed(registers);
    } else {
        dos_fail(registers, error);
    }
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

void dos_create_file(cpu_registers &registers)
{
    answer(registers, create_function(registers, false));
}

void dos_create_new_file(cpu_registers &registers)
{
    answer(registers, create_function(registers, true));
}

void dos_open_file(cpu_registers &registers)
{
    int access = register_low(registers.ax) & 0x07; // sharing bits ignored
    if (access > ACCESS_BOTH) {
        dos_fail(registers, DOS_INVALID_ACCESS);
        return;
    }
    answer(registers, open_function(registers, access));
}

void dos_close_file(cpu_registers &registers)
{
    open_file *file = handle_find(registers.bx);
    if (file == nullptr) {
        dos_fail(registers, DOS_INVALID_HANDLE);
        return;
    }
    handle_release(file);
    dos_succeed(registers);
}

void dos_read_file(cpu_registers &registers)
{
    answer(registers, read_function(registers));
}

void dos_write_file(cpu_registers &registers)
{
    answer(registers, write_function(registers));
}

void dos_delete_file(cpu_registers &registers)
{
    answer(registers, delete_function(registers));
}

void dos_move_file_pointer(cpu_registers &registers)
{
    answer(registers, seek_function(registers));
}
