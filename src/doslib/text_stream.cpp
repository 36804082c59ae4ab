#include "text_stream.h"

#include "dos_numbers.h"

#include "pc/bus.h"

#include <string.h>

namespace
{

constexpr size_t WRITE_CHUNK = 512; // input bytes; at most twice on disk
constexpr unsigned char END_OF_FILE_MARK = 0x1A;
constexpr int AT_END = -1;
constexpr int FAILED = -2;

bool dos_call(cpu_registers *registers)
{
    registers->flags =
        static_cast<uint16_t>(registers->flags & ~CPU_FLAG_CARRY);
    cpu_interrupt(DOS_INTERRUPT, registers);
    return (registers->flags & CPU_FLAG_CARRY) == 0;
}

bool open_path(const char *path, uint8_t function, uint8_t access,
               uint16_t *handle, uint16_t *error)
{
    cpu_registers registers = {};
    registers.ax = static_cast<uint16_t>(function << 8 | access);
    registers.cx = 0; // ordinary attributes for a new file
    far_address address = memory_block_address(
        path, static_cast<uint32_t>(strlen(path) + 1), false);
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
    cpu_registers registers = {};
    auto raw = static_cast<uint32_t>(offset);
    registers.ax = static_cast<uint16_t>(DOS_SEEK << 8 | method);
    registers.bx = handle;
    registers.cx = static_cast<uint16_t>(raw >> 16);
    registers.dx = static_cast<uint16_t>(raw & 0xFFFF);
    if (!dos_call(&registers)) {
        return false;
    }
    *position = static_cast<uint32_t>(registers.dx) << 16 | registers.ax;
    return true;
}

// DOS_READ or DOS_WRITE: the count done, or -1 with the DOS error code.
long transfer(uint8_t function, uint16_t handle, const void *buffer,
              uint16_t count, uint16_t *error)
{
    cpu_registers registers = {};
    registers.ax = static_cast<uint16_t>(function << 8);
    registers.bx = handle;
    registers.cx = count;
    far_address address = memory_block_address(buffer, count == 0 ? 1 : count,
                                               function == DOS_READ);
    registers.ds = address.segment;
    registers.dx = address.offset;
    if (!dos_call(&registers)) {
        *error = registers.ax;
        return -1;
    }
    return registers.ax;
}

int peek_byte(text_stream *stream, uint16_t *error)
{
    if (stream->raw_at == stream->raw_length) {
        long got = transfer(DOS_READ, stream->handle, stream->raw,
                            TEXT_STREAM_RAW_SIZE, error);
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

// A file that ends with the end mark of a DOS editor loses that byte.
void drop_trailing_end_mark(uint16_t handle)
{
    uint32_t size = 0;
    unsigned char last = 0;
    uint16_t error = 0;
    if (!seek(handle, DOS_SEEK_FROM_END, 0, &size) || size == 0) {
        return;
    }
    uint32_t position = 0;
    if (seek(handle, DOS_SEEK_FROM_START, static_cast<int32_t>(size - 1),
             &position) &&
        transfer(DOS_READ, handle, &last, 1, &error) == 1 &&
        last == END_OF_FILE_MARK &&
        seek(handle, DOS_SEEK_FROM_START, static_cast<int32_t>(size - 1),
             &position)) {
        transfer(DOS_WRITE, handle, &last, 0, &error); // truncates here
    }
}

} // namespace

uint16_t text_stream_open(text_stream *stream, const char *path,
                          const char *mode)
{
    memset(stream, 0, sizeof *stream);
    bool appending = false;
    if (strcmp(mode, "a") == 0 || strcmp(mode, "at") == 0) {
        appending = true;
    } else if (strcmp(mode, "r") != 0 && strcmp(mode, "rt") != 0) {
        return TEXT_STREAM_BAD_MODE;
    }
    uint16_t handle = 0;
    uint16_t error = 0;
    bool opened = false;
    if (appending) {
        opened =
            open_path(path, DOS_OPEN, DOS_OPEN_READ_WRITE, &handle, &error);
        if (!opened && error == DOS_ERROR_FILE_NOT_FOUND) {
            opened = open_path(path, DOS_CREATE, 0, &handle, &error);
        }
        if (opened) {
            drop_trailing_end_mark(handle);
        }
    } else {
        opened = open_path(path, DOS_OPEN, DOS_OPEN_READ, &handle, &error);
    }
    if (!opened) {
        return error != 0 ? error : DOS_ERROR_GENERAL_FAILURE;
    }
    stream->handle = handle;
    stream->appending = appending;
    return 0;
}

long text_stream_read(text_stream *stream, char *out, size_t size,
                      uint16_t *error)
{
    size_t done = 0;
    while (done < size && !stream->ended) {
        int c = peek_byte(stream, error);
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
        uint16_t ignored = 0;
        if (c == '\r' && peek_byte(stream, &ignored) == '\n') {
            ++stream->raw_at; // CR LF is one LF; a lone CR stays
            c = '\n';
        }
        out[done++] = static_cast<char>(c);
    }
    return static_cast<long>(done);
}

long text_stream_write(text_stream *stream, const char *data, size_t size,
                       uint16_t *error)
{
    uint32_t position = 0;
    *error = 0;
    if (stream->appending &&
        !seek(stream->handle, DOS_SEEK_FROM_END, 0, &position)) {
        *error = DOS_ERROR_GENERAL_FAILURE;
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
        long written = transfer(DOS_WRITE, stream->handle, disk,
                                static_cast<uint16_t>(length), error);
        if (written < 0 || static_cast<size_t>(written) < length) {
            size_t whole = 0;
            while (written > 0 && whole < input &&
                   ends[whole] <= static_cast<size_t>(written)) {
                ++whole;
            }
            consumed += whole;
            if (consumed == 0) {
                return -1;
            }
            return static_cast<long>(consumed);
        }
        consumed += input;
    }
    return static_cast<long>(consumed);
}

void text_stream_close(text_stream *stream)
{
    cpu_registers registers = {};
    registers.ax = DOS_CLOSE << 8;
    registers.bx = stream->handle;
    dos_call(&registers);
}
