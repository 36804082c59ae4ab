/*
 * Open files live in a fixed table where a slot's index plus FIRST_FILE_HANDLE is its DOS handle;
 * handle_allocate takes the lowest free slot, handle_find maps a handle back to it, and
 * handle_release wipes it for reuse.
 */
#include "dos/functions/dos_handles.h"

#include <array>

namespace
{

std::array<open_file, MAX_OPEN_FILES> &table()
{
    static auto *files = new std::array<open_file, MAX_OPEN_FILES>;
    return *files;
}

} // namespace

open_file *handle_find(uint16_t handle)
{
    if (handle < FIRST_FILE_HANDLE ||
        handle >= FIRST_FILE_HANDLE + MAX_OPEN_FILES) {
        return nullptr;
    }
    open_file &file = table()[handle - FIRST_FILE_HANDLE];
    return file.in_use ? &file : nullptr;
}

open_file *handle_allocate(uint16_t *handle)
{
    for (size_t i = 0; i < table().size(); ++i) {
        open_file &file = table()[i];
        if (!file.in_use) {
            file = open_file();
            file.in_use = true;
            *handle = static_cast<uint16_t>(FIRST_FILE_HANDLE + i);
            return &file;
        }
    }
    return nullptr;
}

void handle_release(open_file *file)
{
    // The kind is null when the open failed, so there is nothing for the drive to close.
    if (file->kind != nullptr) {
        file->kind->close(file);
    }
    *file = open_file();
}

void handles_reset()
{
    for (open_file &file : table()) {
        if (file.in_use) {
            handle_release(&file);
        }
    }
}
