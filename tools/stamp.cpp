// Stamps an executable with its checksum, where the program's
// self-examination finds it in bytes 28-31 of the DOS header.
//   quelor_stamp EXECUTABLE           the emulated PC's program: appends a
//       trailer of a tag and the file checksum of every byte before it,
//       least significant byte first; the PC's DOS shows the file with that
//       value in bytes 28-31.
//   quelor_stamp --header QUELOR.EXE  a DOS executable: stores the file
//       checksum of bytes 32 to the end in bytes 28-31 themselves. The MZ
//       header must leave them free (its relocation table starts at 32 or
//       later, and the header is at least 32 bytes).
#include "dos/drives/program_trailer.h"
#include "integrity/checksum.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

int fail(const char *file, const char *what)
{
    std::fprintf(stderr, "quelor_stamp: %s: %s\n", file, what);
    return 1;
}

bool read_all(int fd, std::vector<unsigned char> *bytes)
{
    unsigned char chunk[65535];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
}

uint32_t file_checksum(const std::vector<unsigned char> &bytes, size_t at = 0)
{
    uint32_t running = CHECKSUM_START;
    while (at < bytes.size()) {
        size_t count = bytes.size() - at;
        if (count > 65535) {
            count = 65535;
        }
        running = checksum_update(bytes.data() + at,
                                  static_cast<uint16_t>(count), running);
        at += count;
    }
    return running;
}

constexpr size_t STAMP_OFFSET = 28;
constexpr size_t COVERED_FROM = 32;

unsigned word_at(const std::vector<unsigned char> &bytes, size_t offset)
{
    return bytes[offset] | static_cast<unsigned>(bytes[offset + 1]) << 8;
}

// Why the file's header cannot carry the stamp, or nullptr.
const char *header_fault(const std::vector<unsigned char> &bytes)
{
    if (bytes.size() < COVERED_FROM || bytes[0] != 'M' || bytes[1] != 'Z') {
        return "not an MZ executable of at least 32 bytes";
    }
    if (word_at(bytes, 8) * 16u < COVERED_FROM) {
        return "its header is shorter than 32 bytes";
    }
    if (word_at(bytes, 6) != 0 && word_at(bytes, 24) < COVERED_FROM) {
        return "its relocation table lies in bytes 28-31";
    }
    return nullptr;
}

// Opens file for stamping and reads it whole: its descriptor, or -1 after
// saying why.
int open_whole(const char *file, std::vector<unsigned char> *bytes)
{
    int fd = open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        fail(file, std::strerror(errno));
        return -1;
    }
    if (!read_all(fd, bytes)) {
        int error = errno;
        close(fd);
        fail(file, std::strerror(error));
        return -1;
    }
    return fd;
}

// Writes the stamp at offset at and closes the file. A stamp that grew the
// file is cut off again when it could not be written whole, so that the
// file stays as it was.
int write_stamp_and_close(const char *file, int fd, const unsigned char *stamp,
                          size_t size, off_t at, bool grows)
{
    ssize_t put = pwrite(fd, stamp, size, at);
    if (put != static_cast<ssize_t>(size)) {
        int error = errno;
        if (grows) {
            (void)ftruncate(fd, at);
        }
        close(fd);
        return fail(file, put < 0 ? std::strerror(error) : "short write");
    }
    if (close(fd) != 0) {
        return fail(file, std::strerror(errno));
    }
    return 0;
}

void put_value(unsigned char *at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i) & 0xFF);
    }
}

int stamp_header(const char *file)
{
    std::vector<unsigned char> bytes;
    int fd = open_whole(file, &bytes);
    if (fd < 0) {
        return 1;
    }
    if (const char *fault = header_fault(bytes)) {
        close(fd);
        return fail(file, fault);
    }
    unsigned char stamp[4];
    put_value(stamp, file_checksum(bytes, COVERED_FROM));
    return write_stamp_and_close(file, fd, stamp, sizeof stamp, STAMP_OFFSET,
                                 false);
}

int stamp_trailer(const char *file)
{
    std::vector<unsigned char> bytes;
    int fd = open_whole(file, &bytes);
    if (fd < 0) {
        return 1;
    }
    if (bytes.size() >= PROGRAM_TRAILER_SIZE &&
        std::memcmp(bytes.data() + bytes.size() - PROGRAM_TRAILER_SIZE,
                    PROGRAM_TRAILER_TAG, sizeof PROGRAM_TRAILER_TAG) == 0) {
        close(fd);
        return fail(file, "already stamped (link it anew to stamp it)");
    }
    unsigned char trailer[PROGRAM_TRAILER_SIZE];
    std::memcpy(trailer, PROGRAM_TRAILER_TAG, sizeof PROGRAM_TRAILER_TAG);
    put_value(trailer + 4, file_checksum(bytes));
    return write_stamp_and_close(file, fd, trailer, sizeof trailer,
                                 static_cast<off_t>(bytes.size()), true);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--header") == 0) {
        return stamp_header(argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: quelor_stamp EXECUTABLE\n"
                             "       quelor_stamp --header DOS_EXECUTABLE\n");
        return 2;
    }
    return stamp_trailer(argv[1]);
}
