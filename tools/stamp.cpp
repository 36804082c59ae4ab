// Appends the executable's checksum to it: a trailer of a tag and the file
// checksum of every byte before the trailer, least significant byte first.
// The DOS shows the executable with that value in bytes 28-31 of its
// header, where the program's self-examination looks for it.
#include "dos/program_trailer.h"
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

uint32_t file_checksum(const std::vector<unsigned char> &bytes)
{
    uint32_t running = CHECKSUM_START;
    size_t at = 0;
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quelor_stamp EXECUTABLE\n");
        return 2;
    }
    const char *file = argv[1];
    int fd = open(file, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return fail(file, std::strerror(errno));
    }
    std::vector<unsigned char> bytes;
    if (!read_all(fd, &bytes)) {
        close(fd);
        return fail(file, std::strerror(errno));
    }
    if (bytes.size() >= PROGRAM_TRAILER_SIZE &&
        std::memcmp(bytes.data() + bytes.size() - PROGRAM_TRAILER_SIZE,
                    PROGRAM_TRAILER_TAG, sizeof PROGRAM_TRAILER_TAG) == 0) {
        close(fd);
        return fail(file, "already stamped (link it anew to stamp it)");
    }
    uint32_t value = file_checksum(bytes);
    unsigned char trailer[PROGRAM_TRAILER_SIZE];
    std::memcpy(trailer, PROGRAM_TRAILER_TAG, sizeof PROGRAM_TRAILER_TAG);
    for (size_t i = 0; i < 4; ++i) {
        trailer[4 + i] = static_cast<unsigned char>(value >> (8 * i) & 0xFF);
    }
    off_t end = static_cast<off_t>(bytes.size());
    ssize_t put = pwrite(fd, trailer, sizeof trailer, end);
    if (put != static_cast<ssize_t>(sizeof trailer)) {
        int error = errno;
        (void)ftruncate(fd, end); // leave the file as it was
        close(fd);
        return fail(file, put < 0 ? std::strerror(error) : "short write");
    }
    if (close(fd) != 0) {
        return fail(file, std::strerror(errno));
    }
    return 0;
}
