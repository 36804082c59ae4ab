#include "text_stream.h"

#include "pc/bus.h"
#include "pc/dos_numbers.h"

#include <string.h>

namespace
{

constexpr unsigned char END_OF_FILE_MARK = 0x1A;
constexpr int AT_END = -1;
constexpr int FAILED = -2;
constexpr int CREATE_TRIES = 8;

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
    registers.ax = static_cast<uint16_t>(DOS_MOVE_FILE_POINTER << 8 | method);
    registers.bx = handle;
    registers.cx = static_cast<uint16_t>(raw >> 16);
    registers.dx = static_cast<uint16_t>(raw & 0xFFFF);
    if (!dos_call(&registers)) {
        return false;
    }
    *position = static_cast<uint32_t>(registers.dx) << 16 | registers.ax;
    return true;
}

// DOS_READ_FILE or DOS_WRITE_FILE: the count done, or -1 with the DOS error
// code.
long transfer(uint8_t function, uint16_t handle, const void *buffer,
              uint16_t count, uint16_t *error)
{
    cpu_registers registers = {};
    registers.ax = static_cast<uint16_t>(function << 8);
    registers.bx = handle;
    registers.cx = count;
    far_address address = memory_block_address(buffer, count == 0 ? 1 : count,
                                               function == DOS_READ_FILE);
    registers.ds = address.segment;
    registers.dx = address.offset;
    if (!dos_call(&registers)) {
        *error = registers.ax;
        return -1;
    }
    return registers.ax;
}

void close_handle(uint16_t handle)
{
    cpu_registers registers = {};
    registers.ax = DOS_CLOSE_FILE << 8;
    registers.bx = handle;
    dos_call(&registers);
}

bool to_end(uint16_t handle)
{
    uint32_t position = 0;
    return seek(handle, DOS_SEEK_FROM_END, 0, &position);
}

// A failed read fails the stream for good: it is never taken for the end.
int peek_byte(text_stream *stream, uint16_t *error)
{
    if (stream->failed) {
        *error = DOS_GENERAL_FAILURE;
        return FAILED;
    }
    if (stream->raw_at == stream->raw_length) {
        long got = transfer(DOS_READ_FILE, stream->handle, stream->raw,
                            TEXT_STREAM_RAW_SIZE, error);
        if (got < 0) {
            stream->failed = true;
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

// Ends the file where a block that could not be written whole began, so
// that the file holds no part of it.
void take_back(uint16_t handle, long written)
{
    uint32_t here = 0;
    uint32_t position = 0;
    uint16_t error = 0;
    if (written <= 0 || !seek(handle, DOS_SEEK_FROM_HERE, 0, &here) ||
        here < static_cast<uint32_t>(written) ||
        !seek(handle, DOS_SEEK_FROM_START,
              static_cast<int32_t>(here - static_cast<uint32_t>(written)),
              &position)) {
        return;
    }
    unsigned char none = 0;
    transfer(DOS_WRITE_FILE, handle, &none, 0, &error); // truncates here
}

// Writes bytes in one write at the end of the file: the handle's pointer
// was set to the end, so the DOS appends them at the true end. A block
// written in part is taken back. False on failure, with *error the DOS
// error code or 0 for a full disk.
bool write_whole(uint16_t handle, const unsigned char *bytes, size_t length,
                 uint16_t *error)
{
    *error = 0;
    long written = transfer(DOS_WRITE_FILE, handle, bytes,
                            static_cast<uint16_t>(length), error);
    if (written >= 0 && static_cast<size_t>(written) == length) {
        return true;
    }
    take_back(handle, written);
    return false;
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
        transfer(DOS_READ_FILE, handle, &last, 1, &error) == 1 &&
        last == END_OF_FILE_MARK &&
        seek(handle, DOS_SEEK_FROM_START, static_cast<int32_t>(size - 1),
             &position)) {
        transfer(DOS_WRITE_FILE, handle, &last, 0, &error); // truncates here
    }
}

// A file whose last line has no line end (edited by hand, or written by
// another program) gets one first. 0, or the DOS error code.
uint16_t end_unfinished_line(uint16_t handle)
{
    uint32_t size = 0;
    uint32_t position = 0;
    unsigned char last = 0;
    uint16_t error = 0;
    if (!seek(handle, DOS_SEEK_FROM_END, 0, &size) || size == 0) {
        return 0;
    }
    if (!seek(handle, DOS_SEEK_FROM_START, static_cast<int32_t>(size - 1),
              &position) ||
        transfer(DOS_READ_FILE, handle, &last, 1, &error) != 1) {
        return DOS_GENERAL_FAILURE;
    }
    if (last == '\n') {
        return 0;
    }
    static const unsigned char line_end[] = {'\r', '\n'};
    if (!to_end(handle)) {
        return DOS_GENERAL_FAILURE;
    }
    // After a lone CR only its LF is missing.
    bool written = last == '\r' ? write_whole(handle, line_end + 1, 1, &error)
                                : write_whole(handle, line_end, 2, &error);
    if (written) {
        return 0;
    }
    return error != 0 ? error : DOS_GENERAL_FAILURE;
}

// Opens an existing file for appending, or creates it only where it is
// missing (never emptying one that another process created meanwhile).
bool open_for_append(const char *path, uint16_t *handle, uint16_t *error)
{
    bool opened =
        open_path(path, DOS_OPEN_FILE, DOS_ACCESS_BOTH, handle, error);
    for (int tries = 0;
         !opened && *error == DOS_FILE_NOT_FOUND && tries < CREATE_TRIES;
         ++tries) {
        opened = open_path(path, DOS_CREATE_NEW_FILE, 0, handle, error);
        if (!opened && *error == DOS_FILE_EXISTS) {
            opened =
                open_path(path, DOS_OPEN_FILE, DOS_ACCESS_BOTH, handle, error);
        }
    }
    return opened;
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
    bool opened = appending ? open_for_append(path, &handle, &error)
                            : open_path(path, DOS_OPEN_FILE, DOS_ACCESS_READ,
                                        &handle, &error);
    if (!opened) {
        return error != 0 ? error : DOS_GENERAL_FAILURE;
    }
    stream->handle = handle;
    stream->appending = appending;
    return 0;
}

long text_stream_read(text_stream *stream, char *out, size_t size,
                      uint16_t *error)
{
    if (stream->failed) {
        *error = DOS_GENERAL_FAILURE;
        return -1;
    }
    size_t done = 0;
    while (done < size && !stream->ended) {
        int c = peek_byte(stream, error);
        if (c == FAILED) {
            // What came before the failure is given; the next read fails.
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
    *error = 0;
    if (stream->failed || !stream->appending) {
        *error = DOS_GENERAL_FAILURE;
        return -1;
    }
    // The mends come with the first write, so that a stream that appends
    // nothing leaves the file byte for byte. Each holds where the program
    // is ended between them: the exit's flush makes what is left of them.
    if (!stream->mended) {
        drop_trailing_end_mark(stream->handle);
        uint16_t mend_error = end_unfinished_line(stream->handle);
        if (mend_error != 0) {
            stream->failed = true;
            *error = mend_error;
            return -1;
        }
        stream->mended = true;
        stream->at_end = false;
    }
    // One move to the end, then only writes: between those the program is
    // never ended, so the exit's flush cannot write a block twice. The
    // handle stays at the end while it is only written through, so the
    // move is made once for the stream.
    if (!stream->at_end && !to_end(stream->handle)) {
        stream->failed = true;
        *error = DOS_GENERAL_FAILURE;
        return -1;
    }
    stream->at_end = true;
    size_t consumed = 0;
    while (consumed < size) {
        unsigned char disk[2 * TEXT_STREAM_BLOCK];
        size_t input = 0;
        size_t length = 0;
        for (; input < TEXT_STREAM_BLOCK && consumed + input < size; ++input) {
            char c = data[consumed + input];
            if (c == '\n') {
                disk[length++] = '\r';
            }
            disk[length++] = static_cast<unsigned char>(c);
        }
        // Failed while the block is written: should the program end while
        // a part is taken back, its exit writes nothing more.
        stream->failed = true;
        if (!write_whole(stream->handle, disk, length, error)) {
            return consumed == 0 ? -1 : static_cast<long>(consumed);
        }
        stream->failed = false;
        consumed += input;
    }
    return static_cast<long>(consumed);
}

void text_stream_close(text_stream *stream)
{
    close_handle(stream->handle);
}
