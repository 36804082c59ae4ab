// Z:'s one file: the running executable laid out as a DOS executable.
// Bytes 0-27 a fixed DOS header, 28-31 the checksum from the executable's
// trailer (zeros without one), from 32 the executable without its trailer.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

constexpr uint32_t PROGRAM_HEADER_SIZE = 32;

// Opens the executable that Z: shows: the running one, or the host file
// that dos_set_program_file named. Called by the DOS's start.
void program_file_install();

// The host path of the executable that Z: shows (for --locate), or empty.
std::string program_file_host_path();

struct program_image {
    int fd = -1;            // owned by the caller
    uint64_t body_size = 0; // the executable without its trailer
    unsigned char header[PROGRAM_HEADER_SIZE] = {};
    time_t modified = 0;

    uint64_t size() const
    {
        return PROGRAM_HEADER_SIZE + body_size;
    }
};

// False when the executable cannot be read.
bool program_image_open(program_image *image);
bool program_image_stat(program_image *image); // the same, fd closed again
// Reads count bytes at position of the DOS view; the count read or -1.
long program_image_read(const program_image &image, uint64_t position,
                        unsigned char *buffer, size_t count);
