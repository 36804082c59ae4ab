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

// Asks the DOS to put the file's buffers and directory entry on disk. A
// DOS before 3.3 (and the emulated PC, whose writes reach the host at
// once) has no such function: its answer does not matter.
void commit(uint16_t handle)
{
    cpu_registers registers = {};
    registers.ax = DOS_COMMIT_FILE << 8;
    registers.bx = handle;
    dos_call(&registers);
}

// The file's length as the DOS knows it (the handle moves to the end).
bool true_end(uint16_t handle, uint32_t *length)
{
    return seek(handle, DOS_SEEK_FROM_END, 0, length);
}

// Makes the file end where a block that did not land whole began: a write
// of no bytes there cuts it. Where the cut does not take (a DOS that
// writes nothing for a write of no bytes), the block's bytes that the file
// holds are turned into a comment line of blanks, which the reader passes
// over, so that no part of a record stays.
void take_back(uint16_t handle, uint32_t block_start, size_t length)
{
    uint32_t position = 0;
    uint16_t error = 0;
    unsigned char none = 0;
    if (seek(handle, DOS_SEEK_FROM_START, static_cast<int32_t>(block_start),
             &position)) {
        transfer(DOS_WRITE_FILE, handle, &none, 0, &error); // cuts here
    }
    commit(handle);
    uint32_t now = 0;
    if (!true_end(handle, &now) || now <= block_start) {
        return;
    }
    unsigned char blanks[2 * TEXT_STREAM_BLOCK];
    uint32_t left = now - block_start < length ? now - block_start
                                               : static_cast<uint32_t>(length);
    if (left > sizeof blanks ||
        !seek(handle, DOS_SEEK_FROM_START, static_cast<int32_t>(block_start),
              &position)) {
        return;
    }
    memset(blanks, ' ', left);
    blanks[0] = ';';
    if (left >= 3) {
        blanks[left - 2] = '\r';
        blanks[left - 1] = '\n';
    }
    transfer(DOS_WRITE_FILE, handle, blanks, static_cast<uint16_t>(left),
             &error);
    commit(handle);
}

// Whether the disk has the clusters that length more bytes behind the
// file's end (at size) need. A DOS's own FAT code may report a write that
// found no free cluster as done (and put the bytes nowhere, or over other
// data), so the room is asked for first with function 36h. True where the
// DOS does not tell (a drive of a network or of a host's files). Once the
// cluster's size is known, a block that stays in the file's last cluster
// is written without asking (a DOS may count its free clusters anew for
// each call).
bool room_for(text_stream *stream, uint32_t size, size_t length)
{
    auto clusters = [&](uint32_t bytes) {
        return (bytes + stream->cluster_bytes - 1) / stream->cluster_bytes;
    };
    uint32_t end = size + static_cast<uint32_t>(length);
    if (stream->cluster_bytes != 0 && clusters(end) == clusters(size)) {
        return true;
    }
    cpu_registers registers = {};
    registers.ax = DOS_GET_FREE_SPACE << 8;
    registers.dx = stream->drive;
    if (!dos_call(&registers) || registers.ax == 0xFFFF || registers.ax == 0 ||
        registers.cx == 0) {
        return true;
    }
    stream->cluster_bytes = static_cast<uint32_t>(registers.ax) * registers.cx;
    return clusters(end) - clusters(size) <= registers.bx;
}

// Writes bytes in one write at the file's true end, which the DOS gives
// (not a count kept here), then checks with the DOS that the block stands
// whole in the file: a DOS may report a write as done that did not land.
// (Where another program appends to the same file at the same time, the
// DOS may put the block behind its records: the block lies just before
// where the write left the handle.) A block that did not land whole is
// taken back. False on failure, with *error the DOS error code or 0 for a
// full disk.
bool write_whole(text_stream *stream, const unsigned char *bytes, size_t length,
                 uint16_t *error)
{
    uint16_t handle = stream->handle;
    *error = 0;
    uint32_t start = 0;
    if (!true_end(handle, &start)) {
        *error = DOS_GENERAL_FAILURE;
        return false;
    }
    if (!room_for(stream, start, length)) {
        return false; // a full disk
    }
    long written = transfer(DOS_WRITE_FILE, handle, bytes,
                            static_cast<uint16_t>(length), error);
    uint32_t here = start;
    bool moved = written > 0 && seek(handle, DOS_SEEK_FROM_HERE, 0, &here) &&
                 here >= start + static_cast<uint32_t>(written);
    uint32_t block_start =
        moved ? here - static_cast<uint32_t>(written) : start;
    uint32_t end = 0;
    if (moved && static_cast<size_t>(written) == length &&
        true_end(handle, &end) && end >= here) {
        return true;
    }
    take_back(handle, block_start, length);
    return false;
}

// The byte at position, or -1.
int byte_at(uint16_t handle, uint32_t position)
{
    uint32_t moved = 0;
    unsigned char byte = 0;
    uint16_t error = 0;
    if (!seek(handle, DOS_SEEK_FROM_START, static_cast<int32_t>(position),
              &moved) ||
        transfer(DOS_READ_FILE, handle, &byte, 1, &error) != 1) {
        return -1;
    }
    return byte;
}

// Before the first block is appended: a file that ends with the end mark
// of a DOS editor loses that byte (where the DOS cannot cut it, it becomes
// a blank), and a last line without a line end (edited by hand, or
// written by another program) gets one, so that what is appended starts a
// line of its own and is not hidden behind the mark. 0, or the DOS error
// code, with *full set when the line end did not fit on the disk.
uint16_t mend_end(text_stream *stream, bool *full)
{
    uint16_t handle = stream->handle;
    uint32_t size = 0;
    if (!true_end(handle, &size)) {
        return DOS_GENERAL_FAILURE;
    }
    if (size == 0) {
        return 0;
    }
    int last = byte_at(handle, size - 1);
    if (last < 0) {
        return DOS_GENERAL_FAILURE;
    }
    if (last == END_OF_FILE_MARK) {
        uint32_t position = 0;
        uint16_t error = 0;
        unsigned char byte = ' ';
        if (seek(handle, DOS_SEEK_FROM_START, static_cast<int32_t>(size - 1),
                 &position)) {
            transfer(DOS_WRITE_FILE, handle, &byte, 0, &error); // cuts here
        }
        uint32_t now = 0;
        if (true_end(handle, &now) && now == size - 1) {
            commit(handle);
            if (--size == 0) {
                return 0;
            }
            last = byte_at(handle, size - 1);
        } else if (seek(handle, DOS_SEEK_FROM_START,
                        static_cast<int32_t>(size - 1), &position) &&
                   transfer(DOS_WRITE_FILE, handle, &byte, 1, &error) == 1) {
            last = byte;
        } else {
            return DOS_GENERAL_FAILURE;
        }
        if (last < 0) {
            return DOS_GENERAL_FAILURE;
        }
    }
    if (last == '\n') {
        return 0;
    }
    static const unsigned char line_end[] = {'\r', '\n'};
    uint16_t error = 0;
    // After a lone CR only its LF is missing.
    bool written = last == '\r' ? write_whole(stream, line_end + 1, 1, &error)
                                : write_whole(stream, line_end, 2, &error);
    if (written) {
        return 0;
    }
    *full = error == 0;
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

// Writes count characters (at most TEXT_STREAM_BLOCK) as one block, in
// text mode.
bool write_block(text_stream *stream, const char *data, size_t count,
                 uint16_t *error)
{
    unsigned char disk[2 * TEXT_STREAM_BLOCK];
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        if (data[i] == '\n') {
            disk[length++] = '\r';
        }
        disk[length++] = static_cast<unsigned char>(data[i]);
    }
    // Failed while the block is written: should the program end while a
    // part is taken back, its exit writes nothing more.
    stream->failed = true;
    if (!write_whole(stream, disk, length, error)) {
        return false;
    }
    stream->failed = false;
    return true;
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
    // The drive the file is on, for function 36h: 0, the current one, or
    // 1 for A: and so on.
    if (path[0] != '\0' && path[1] == ':') {
        char letter = static_cast<char>(path[0] & ~0x20);
        if (letter >= 'A' && letter <= 'Z') {
            stream->drive = static_cast<uint8_t>(letter - 'A' + 1);
        }
    }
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
    if (!stream->mended) {
        // The mend is made only now, so that a run that appends nothing
        // leaves the file as it was, byte for byte.
        bool full = false;
        uint16_t mend_error = mend_end(stream, &full);
        if (mend_error != 0) {
            stream->failed = true;
            *error = full ? 0 : mend_error;
            return -1;
        }
        stream->mended = true;
    }
    size_t consumed = 0;
    while (consumed < size) {
        size_t input = size - consumed < TEXT_STREAM_BLOCK ? size - consumed
                                                           : TEXT_STREAM_BLOCK;
        if (write_block(stream, data + consumed, input, error)) {
            consumed += input;
            continue;
        }
        // A full disk may still take the block's lines one at a time: every
        // whole line that fits is kept, as if each had been a block.
        size_t end = consumed + input;
        size_t line = consumed;
        for (size_t at = consumed; *error == 0 && at < end; ++at) {
            if (data[at] != '\n' || (line == consumed && at + 1 == end)) {
                continue; // a block of one line failed already
            }
            if (!write_block(stream, data + line, at + 1 - line, error)) {
                break;
            }
            line = at + 1;
        }
        if (line != end) {
            stream->failed = true;
            return line == 0 ? -1 : static_cast<long>(line);
        }
        consumed = end;
    }
    return static_cast<long>(consumed);
}

void text_stream_close(text_stream *stream)
{
    close_handle(stream->handle);
}
