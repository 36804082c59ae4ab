// The kind of drive Z:: one read-only file, the program's own executable
// in its DOS view (dos_program_file.h), and no directories.
#include "dos/drives/dos_drives.h"
#include "dos/functions/dos_functions.h"
#include "dos/functions/dos_handles.h"
#include "dos/functions/dos_search.h"
#include "dos/host/host_calls.h"

#include <cerrno>

namespace
{

// The id program_find_first leaves in a search and program_find_next demands before it goes on.
constexpr uint32_t PROGRAM_DIRECTORY_ID = 0;

bool is_program_file(const file_target &target)
{
    // The name alone is compared, not the directory: program_enter lets no path into a
    // subdirectory of this drive.
    return dos_name_text(target.name) == PROGRAM_FILE_NAME;
}

uint16_t program_open(const file_target &target, int access, open_file *file)
{
    if (!is_program_file(target)) {
        return DOS_FILE_NOT_FOUND;
    }
    if (access != DOS_ACCESS_READ) {
        return DOS_ACCESS_DENIED;
    }
    if (!program_image_open(&file->image)) {
        // A process out of descriptors or memory has its own answers: the
        // file is there all the same.
        if (errno == EMFILE || errno == ENFILE) {
            return DOS_TOO_MANY_OPEN_FILES;
        }
        return errno == ENOMEM ? DOS_NOT_ENOUGH_MEMORY : DOS_FILE_NOT_FOUND;
    }
    // A copy of the image's descriptor number, not a second descriptor: reads go through image.fd,
    // and program_close closes it once, through fd.
    file->fd = file->image.fd;
    file->access = DOS_ACCESS_READ;
    return 0;
}

uint16_t program_create(const file_target &, uint8_t, bool, open_file *)
{
    return DOS_ACCESS_DENIED;
}

uint16_t program_remove(const file_target &)
{
    return DOS_ACCESS_DENIED;
}

// Z:\ holds one file.
bool program_entry(found_entry *found)
{
    program_image image;
    // The stat has already closed its descriptor, so nothing is left to close here.
    if (!program_image_stat(&image)) {
        return false;
    }
    parse_dos_name(PROGRAM_FILE_NAME, &found->name);
    found->attribute = DOS_ATTRIBUTE_READ_ONLY | DOS_ATTRIBUTE_ARCHIVE;
    found->modified = image.modified;
    // The same size that bounds program_image_read, so a listing agrees with what a program can
    // read.
    found->size = image.size();
    return true;
}

uint16_t program_attributes(const file_target &target, uint8_t *attribute)
{
    found_entry found;
    if (!is_program_file(target) || !program_entry(&found)) {
        return DOS_FILE_NOT_FOUND;
    }
    *attribute = found.attribute;
    return 0;
}

uint16_t program_search(search_state *search)
{
    found_entry found;
    // next is 0 until the one file has been given and 1 from then on, so the following call ends
    // the search. A pattern or mask that does not fit leaves it at 0 and gives the same answer.
    if (search->next == 0 && program_entry(&found) &&
        dos_pattern_matches(search->pattern, found.name) &&
        mask_admits(search->mask, found.attribute)) {
        search->next = 1;
        return search_answer(*search, found);
    }
    return DOS_NO_MORE_FILES;
}

uint16_t program_find_first(search_state *search, const host_directory &)
{
    search->directory_id = PROGRAM_DIRECTORY_ID;
    return program_search(search);
}

uint16_t program_find_next(search_state *search, const unsigned char *)
{
    return search->directory_id == PROGRAM_DIRECTORY_ID ? program_search(search)
                                                        : DOS_NO_MORE_FILES;
}

uint16_t program_enter(host_directory *, const std::string &)
{
    return DOS_PATH_NOT_FOUND;
}

uint16_t program_read(open_file *file, unsigned char *buffer, size_t count,
                      size_t *done)
{
    // The handle keeps the position and passes it in; the host descriptor's own pointer plays no
    // part. At or past the end got is 0, a success with nothing read.
    long got = program_image_read(file->image, file->position, buffer, count);
    if (got < 0) {
        return DOS_ACCESS_DENIED;
    }
    file->position += static_cast<uint64_t>(got);
    *done = static_cast<size_t>(got);
    return 0;
}

uint16_t program_write(open_file *, const unsigned char *, size_t, size_t *)
{
    return DOS_ACCESS_DENIED;
}

uint16_t program_seek(open_file *file, int method, int64_t offset,
                      uint64_t *position)
{
    // The end is that of the DOS view, not of the host file. With a size of 1000 and the pointer
    // at 100, -10 from the end gives 990, while -200 from here gives -100, which is refused and
    // leaves the pointer at 100. A move past the end is taken.
    int64_t base = method == DOS_SEEK_FROM_START ? 0
                   : method == DOS_SEEK_FROM_HERE
                       ? static_cast<int64_t>(file->position)
                       : static_cast<int64_t>(file->image.size());
    int64_t moved = base + offset;
    if (moved < 0) {
        return DOS_INVALID_FUNCTION;
    }
    file->position = static_cast<uint64_t>(moved);
    *position = file->position;
    return 0;
}

void program_close(open_file *file)
{
    if (file->fd >= 0) {
        host_calls().close(file->fd);
        // Makes a second close of the same handle do nothing.
        file->fd = -1;
    }
}

} // namespace

// The functions are matched to the members of drive_kind by position, so their order must follow
// that struct.
const drive_kind PROGRAM_DRIVE_KIND = {
    program_open,       program_create,    program_remove, program_attributes,
    program_find_first, program_find_next, program_enter,  program_read,
    program_write,      program_seek,      program_close,
};
