// The C library's text streams on the emulated PC: glibc's FILE over the
// DOS C library's text files (src/doslib/text_stream.cpp, which both PCs
// build), so that the bytes on disk are the same on both.
#include "pc/dos_stdio.h"

#include "doslib/text_stream.h"
#include "pc/dos_numbers.h"

#include <cerrno>

namespace
{

// The open streams, linked: a stream that the program leaves open is
// still flushed by the exit, and is no leak until then.
struct open_stream {
    text_stream stream;
    open_stream *next_open = nullptr;
};

open_stream *open_streams = nullptr;

void remember(open_stream *stream)
{
    stream->next_open = open_streams;
    open_streams = stream;
}

void forget(open_stream *stream)
{
    for (open_stream **link = &open_streams; *link != nullptr;
         link = &(*link)->next_open) {
        if (*link == stream) {
            *link = stream->next_open;
            return;
        }
    }
}

int errno_from_dos(uint16_t error)
{
    switch (error) {
    case 0x00:
        return ENOSPC; // a write that the disk took none of
    case DOS_FILE_NOT_FOUND:
    case DOS_PATH_NOT_FOUND:
        return ENOENT;
    case DOS_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case DOS_ACCESS_DENIED:
        return EACCES;
    case DOS_INVALID_HANDLE:
        return EBADF;
    case DOS_INVALID_DRIVE:
        return ENODEV;
    case TEXT_STREAM_BAD_MODE:
        return EINVAL;
    default:
        return EIO;
    }
}

ssize_t stream_read(void *cookie, char *out, size_t size)
{
    uint16_t error = 0;
    long got = text_stream_read(&static_cast<open_stream *>(cookie)->stream,
                                out, size, &error);
    if (got < 0) {
        errno = errno_from_dos(error);
    }
    return got;
}

ssize_t stream_write(void *cookie, const char *data, size_t size)
{
    uint16_t error = 0;
    long written = text_stream_write(
        &static_cast<open_stream *>(cookie)->stream, data, size, &error);
    if (written < 0) {
        errno = errno_from_dos(error);
    }
    return written;
}

int stream_close(void *cookie)
{
    auto *stream = static_cast<open_stream *>(cookie);
    text_stream_close(&stream->stream);
    forget(stream);
    delete stream;
    return 0;
}

} // namespace

FILE *dos_fopen(const char *path, const char *mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    auto *stream = new open_stream;
    uint16_t error = text_stream_open(&stream->stream, path, mode);
    if (error != 0) {
        delete stream;
        errno = errno_from_dos(error);
        return nullptr;
    }
    cookie_io_functions_t functions{};
    functions.read = stream_read;
    functions.write = stream_write;
    functions.close = stream_close;
    // The stream itself finds the end before every write.
    FILE *file =
        fopencookie(stream, stream->stream.appending ? "w" : "r", functions);
    if (file == nullptr) {
        text_stream_close(&stream->stream);
        delete stream;
        return nullptr;
    }
    remember(stream);
    return file;
}
