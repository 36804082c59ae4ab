/*
 * Presents the running executable, or an override path, as a DOS program: a header built in
 * memory, then the host file's bytes less a tagged trailer. program_image_open takes a descriptor
 * from open_source, measures the file and builds the header; program_image_read then serves both
 * parts by position. The source is shared by the whole process: program_file_install fills its
 * descriptor, dos_set_program_file its override path, and a path that is not empty wins.
 */
#include "dos/drives/dos_program_file.h"

#include "dos/dos_testing.h"
#include "dos/drives/program_trailer.h"
#include "dos/host/host_calls.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct program_source {
    std::string override_path;
    int fd = -1; // the running executable, opened at the DOS's start
};

program_source &source()
{
    static program_source *instance = new program_source;
    return *instance;
}

void put16(unsigned char *at, uint32_t value)
{
    // Held at FFFFh rather than cut to the low 16 bits, which would turn a count of 65536 into 0.
    value = value > 0xFFFF ? 0xFFFF : value;
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>(value >> 8);
}

// The fixed part of a DOS header: no relocations, a 32-byte header, the
// relocation table (empty) at offset 32.
void make_header(uint64_t size, unsigned char *header)
{
    std::memset(header, 0, PROGRAM_HEADER_SIZE);
    header[0] = 'M';
    header[1] = 'Z';
    // The bytes used in the last 512-byte page, then the pages with a partial one counted: a size
    // of 1000 gives 488 and 2. An exact multiple gives 0 here, which means a full last page.
    put16(header + 2, static_cast<uint32_t>(size % 512));
    put16(header + 4, static_cast<uint32_t>((size + 511) / 512));
    put16(header + 8, PROGRAM_HEADER_SIZE / 16);
    put16(header + 12, 0xFFFF);
    put16(header + 16, 0xFFFE);
    put16(header + 24, PROGRAM_HEADER_SIZE);
}

bool read_exactly(int fd, uint64_t position, unsigned char *buffer,
                  size_t count)
{
    while (count > 0) {
        // A short read is no error, the loop goes on behind it; the end of the file before count
        // bytes is one, so true means a full buffer.
        ssize_t got =
            host_calls().pread(fd, buffer, count, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        buffer += got;
        count -= static_cast<size_t>(got);
        position += static_cast<uint64_t>(got);
    }
    return true;
}

int open_source()
{
    const program_source &from = source();
    if (!from.override_path.empty()) {
        // O_NOFOLLOW refuses a link as the last part of the path, and O_NONBLOCK keeps the open
        // from waiting on a FIFO, which program_image_open then turns away.
        return host_calls().openat(
            AT_FDCWD, from.override_path.c_str(),
            O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0);
    }
    if (from.fd < 0) {
        // Not opened at the start (no descriptor was free then): opened
        // now, and its error (too many open files, say) told as it is.
        return host_calls().openat(AT_FDCWD, "/proc/self/exe",
                                   O_RDONLY | O_CLOEXEC, 0);
    }
    // A duplicate, because each image's descriptor is closed after use while this one must last
    // for later opens. The two share a file pointer, which pread neither uses nor moves.
    return host_calls().dup(from.fd);
}

} // namespace

void program_file_install()
{
    program_source &from = source();
    if (from.fd < 0) {
        from.fd = host_calls().openat(AT_FDCWD, "/proc/self/exe",
                                      O_RDONLY | O_CLOEXEC, 0);
    }
}

std::string program_file_host_path()
{
    const program_source &from = source();
    if (!from.override_path.empty()) {
        return from.override_path;
    }
    char target[PATH_MAX];
    ssize_t length =
        host_calls().readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0) {
        return "";
    }
    // readlink writes no terminating zero, so the length bounds the string.
    return std::string(target, static_cast<size_t>(length));
}

void dos_set_program_file(const std::string &host_path)
{
    source().override_path = host_path;
}

bool program_image_open(program_image *image)
{
    int fd = open_source();
    if (fd < 0) {
        return false;
    }
    struct stat status = {};
    if (host_calls().fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        host_calls().close(fd);
        return false;
    }
    uint64_t size = static_cast<uint64_t>(status.st_size);
    image->fd = fd;
    image->body_size = size;
    image->modified = status.st_mtime;
    unsigned char trailer[PROGRAM_TRAILER_SIZE] = {};
    // The size is tested first: the subtraction is unsigned and would wrap for a file shorter than
    // the trailer.
    bool stamped = size >= PROGRAM_TRAILER_SIZE &&
                   read_exactly(fd, size - PROGRAM_TRAILER_SIZE, trailer,
                                sizeof trailer) &&
                   std::memcmp(trailer, PROGRAM_TRAILER_TAG, 4) == 0;
    if (stamped) {
        image->body_size = size - PROGRAM_TRAILER_SIZE;
    }
    make_header(image->size(), image->header);
    if (stamped) {
        // The four bytes behind the tag go to header bytes 28 to 31. This has to follow
        // make_header, which clears the whole header.
        std::memcpy(image->header + 28, trailer + 4, 4);
    }
    return true;
}

bool program_image_stat(program_image *image)
{
    if (!program_image_open(image)) {
        return false;
    }
    host_calls().close(image->fd);
    image->fd = -1;
    return true;
}

long program_image_read(const program_image &image, uint64_t position,
                        unsigned char *buffer, size_t count)
{
    size_t done = 0;
    while (done < count && position < image.size()) {
        // The first 32 positions come from the built header, later ones from the host file 32
        // bytes lower: position 100 is host offset 68. One call can cross from one to the other.
        if (position < PROGRAM_HEADER_SIZE) {
            buffer[done++] = image.header[position++];
            continue;
        }
        uint64_t left = image.size() - position;
        size_t want = count - done;
        // Stops at the end of the view, so that a trailer still present in the host file is not
        // handed out.
        if (want > left) {
            want = static_cast<size_t>(left);
        }
        ssize_t got = host_calls().pread(
            image.fd, buffer + done, want,
            static_cast<off_t>(position - PROGRAM_HEADER_SIZE));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break; // the file shrank under us
        }
        done += static_cast<size_t>(got);
        position += static_cast<uint64_t>(got);
    }
    return static_cast<long>(done);
}
