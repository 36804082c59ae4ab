// The C library's text streams of this DOS: a FILE* whose bytes go to disk
// through INT 21h, in text mode.
#include "pc/dos_stdio.h"

#include "core/interrupts.h"
#include "pc/bus.h"

#include <cerrno>
#include <cstring>

namespace
{

constexpr size_t RAW_SIZE = 512;
constexpr size_t WRITE_CHUNK = 512; // input bytes; at most twice on disk
constexpr unsigned char END_OF_FILE_MARK = 0x1A;
constexpr int AT_END = -1;
constexpr int FAILED = -2;

struct text_stream {
    uint16_t handle = 0;
    bool appending = false;
    bool ended = false; // the end, or the first 1Ah, was reached
    unsigned char raw[RAW_SIZE];
    size_t raw_at = 0;
    size_t raw_length = 0;
    text_stream *next_open = nullptr;
};

// The open streams, linked: a stream that the program leaves open is
// still flushed by the exit, and is no leak until then.
text_stream *open_streams = nullptr;

void remember(text_stream *stream)
{
    stream->next_open = open_streams;
    open_streams = stream;
}

void forget(text_stream *stream)
{
    for (text_stream **link = &open_streams; *link != nullptr;
         link = &(*link)->next_open) {
        if (*link == stream) {
            *link = stream->next_open;
            return;
        }
    }
}

bool dos_call(cpu_registers *registers)
{
    set_carry(*registers, false);
    cpu_interrupt(0x21, registers);
    return (registers->flags & CPU_FLAG_CARRY) == 0;
}

int errno_from_dos(uint16_t error)
{
    switch (error) {
    case 0x02:
    case 0x03:
        return ENOENT;
    case 0x04:
        return EMFILE;
    case 0x05:
        return EACCES;
    case 0x06:
        return EBADF;
    case 0x0F:
        return ENODEV;
    default:
        return EIO;
    }
}

bool open_path(const char *path, uint8_t function, uint8_t access,
               uint16_t *handle, uint16_t *error)
{
    cpu_registers registers{};
    registers.ax = static_cast<uint16_t>(function << 8 | access);
    registers.cx = 0; // ordinary attributes for a new file
    far_address address = memory_block_address(
        path, static_cast<uint32_t>(std::strlen(path) + 1), false);
    registers.ds = address.segment;
    registers.dx = address.offset;
    if (!dos_call(&registers)) {
        *error = registers.ax;
        return false;
    }
    *handle = registers.ax;
    return true;
}

bool seek(uint16_t handle, uint8_t method, int32_t offset, uint32_t *position)
{
    cpu_registers registers{};
    uint32_t raw = static_cast<uint32_t>(offset);
    registers.ax = static_cast<uint16_t>(0x42 << 8 | method);
    registers.bx = handle;
    registers.cx = static_cast<uint16_t>(raw >> 16);
    registers.dx = static_cast<uint16_t>(raw & 0xFFFF);
    if (!dos_call(&registers)) {
        return false;
    }
    *position = static_cast<uint32_t>(registers.dx) << 16 | registers.ax;
    return true;
}

// 3Fh or 40h: the count done, or -1.
long transfer(uint8_t function, uint16_t handle, const void *buffer,
              uint16_t count)
{
    cpu_registers registers{};
    registers.ax = static_cast<uint16_t>(function << 8);
    registers.bx = handle;
    registers.cx = count;
    far_address address =
        memory_block_address(buffer, count == 0 ? 1 : count, function == 0x3F);
    registers.ds = address.segment;
    registers.dx = address.offset;
    if (!dos_call(&registers)) {
        errno = errno_from_dos(registers.ax);
        return -1;
    }
    return registers.ax;
}

void close_handle(uint16_t handle)
{
    cpu_registers registers{};
    registers.ax = 0x3E00;
    registers.bx = handle;
    dos_call(&registers);
}

int peek_byte(text_stream *stream)
{
    if (stream->raw_at == stream->raw_length) {
        long got = transfer(0x3F, stream->handle, stream->raw, RAW_SIZE);
        if (got < 0) {
            return FAILED;
        }
        stream->raw_at = 0;
        stream->raw_length = static_cast<size_t>(got);
        if (got == 0) {
            return AT_END;
        }
    }
    return stream->raw[stream->raw_at];
}

ssize_t stream_read(void *cookie, char *out, size_t size)
{
    auto *stream = static_cast<text_stream *>(cookie);
    size_t done = 0;
    while (done < size && !stream->ended) {
        int c = peek_byte(stream);
        if (c == FAILED) {
            if (done == 0) {
                return -1;
            }
            break;
        }
        if (c == AT_END || c == END_OF_FILE_MARK) {
            stream->ended = true;
            break;
        }
        ++stream->raw_at;
        if (c == '\r' && peek_byte(stream) == '\n') {
            ++stream->raw_at; // CR LF is one LF; a lone CR stays
            c = '\n';
        }
        out[done++] = static_cast<char>(c);
    }
    return static_cast<ssize_t>(done);
}

ssize_t stream_write(void *cookie, const char *data, size_t size)
{
    auto *stream = static_cast<text_stream *>(cookie);
    uint32_t position = 0;
    if (stream->appending && !seek(stream->handle, 2, 0, &position)) {
        errno = EIO;
        return -1;
    }
    size_t consumed = 0;
    while (consumed < size) {
        unsigned char disk[2 * WRITE_CHUNK];
        size_t ends[WRITE_CHUNK]; // disk bytes up to each input byte
        size_t input = 0;
        size_t length = 0;
        for (; input < WRITE_CHUNK && consumed + input < size; ++input) {
            char c = data[consumed + input];
            if (c == '\n') {
                disk[length++] = '\r';
            }
            disk[length++] = static_cast<unsigned char>(c);
            ends[input] = length;
        }
        long written =
            transfer(0x40, stream->handle, disk, static_cast<uint16_t>(length));
        if (written < 0 || static_cast<size_t>(written) < length) {
            size_t whole = 0;
            while (written > 0 && whole < input &&
                   ends[whole] <= static_cast<size_t>(written)) {
                ++whole;
            }
            consumed += whole;
            if (consumed == 0) {
                errno = written < 0 ? errno : ENOSPC;
                return -1;
            }
            return static_cast<ssize_t>(consumed);
        }
        consumed += input;
    }
    return static_cast<ssize_t>(consumed);
}

int stream_close(void *cookie)
{
    auto *stream = static_cast<text_stream *>(cookie);
    close_handle(stream->handle);
    forget(stream);
    delete stream;
    return 0;
}

// A file that ends with the end mark of a DOS editor loses that byte, so
// that what is appended is not hidden behind it.
void drop_trailing_end_mark(uint16_t handle)
{
    uint32_t size = 0;
    unsigned char last = 0;
    if (!seek(handle, 2, 0, &size) || size == 0) {
        return;
    }
    uint32_t position = 0;
    if (seek(handle, 0, static_cast<int32_t>(size - 1), &position) &&
        transfer(0x3F, handle, &last, 1) == 1 && last == END_OF_FILE_MARK &&
        seek(handle, 0, static_cast<int32_t>(size - 1), &position)) {
        transfer(0x40, handle, &last, 0);
    }
}

} // namespace

FILE *dos_fopen(const char *path, const char *mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    bool appending = false;
    if (std::strcmp(mode, "a") == 0 || std::strcmp(mode, "at") == 0) {
        appending = true;
    } else if (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rt") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    uint16_t handle = 0;
    uint16_t error = 0;
    bool opened = false;
    if (appending) {
        opened = open_path(path, 0x3D, 2, &handle, &error);
        if (!opened && error == 0x02) {
            opened = open_path(path, 0x3C, 0, &handle, &error);
        }
        if (opened) {
            drop_trailing_end_mark(handle);
        }
    } else {
        opened = open_path(path, 0x3D, 0, &handle, &error);
    }
    if (!opened) {
        errno = errno_from_dos(error);
        return nullptr;
    }
    auto *stream = new text_stream;
    stream->handle = handle;
    stream->appending = appending;
    cookie_io_functions_t functions{};
    functions.read = stream_read;
    functions.write = stream_write;
    functions.close = stream_close;
    // The stream itself finds the end before every write.
    FILE *file = fopencookie(stream, appending ? "w" : "r", functions);
    if (file == nullptr) {
        close_handle(handle);
        delete stream;
        return nullptr;
    }
    remember(stream);
    return file;
}
