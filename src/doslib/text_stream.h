// The DOS C library's text files, one road for every PC: the bytes go to
// disk through INT 21h, in text mode. "\n" is written as CR LF; on reading,
// CR LF becomes LF, a lone CR stays, and the first 1Ah ends the file. A
// file opened for appending is created only where it is missing and never
// emptied; before the first block is appended it loses a trailing 1Ah and
// gets a line end after an unfinished last line, so that what is appended
// starts a line of its own and is not hidden behind the mark (a stream that
// appends nothing leaves the file as it was). Every write goes to the
// file's true end as the DOS gives it, each block in one piece or not at
// all, checked with the DOS after the write; after a failed read or write
// the stream does no more.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t TEXT_STREAM_RAW_SIZE = 512;
// Input characters written in one piece (a flushed block of records); at
// most twice as many bytes on disk.
constexpr size_t TEXT_STREAM_BLOCK = 512;
// text_stream_open's answer to a mode other than r, rt, a and at.
constexpr uint16_t TEXT_STREAM_BAD_MODE = 0xFFFF;

struct text_stream {
    uint16_t handle;
    uint8_t drive;          // for the DOS's free space: 0 current, 1 A:...
    uint32_t cluster_bytes; // the drive's cluster, once the DOS told it
    bool appending;
    bool ended;  // the end, or the first 1Ah, was reached
    bool failed; // a read or write failed: the stream does no more
    bool mended; // the end mended before the first block was appended
    size_t raw_at;
    size_t raw_length;
    unsigned char raw[TEXT_STREAM_RAW_SIZE];
};

// Opens path for reading ("r") or appending ("a"). 0, or a DOS error code
// (or TEXT_STREAM_BAD_MODE); nothing stays open after a failure.
uint16_t text_stream_open(text_stream *stream, const char *path,
                          const char *mode);
// Up to size bytes of text into out: the count, 0 at the end, or -1 with
// the DOS error code in *error when nothing could be read (what came
// before a failure is given first; the next read fails).
long text_stream_read(text_stream *stream, char *out, size_t size,
                      uint16_t *error);
// Writes size bytes of text at the file's end, in blocks of up to
// TEXT_STREAM_BLOCK characters each written whole: the count of
// characters written, or -1 with *error (0 for a full disk) when none
// was. A block that a full disk does not take is written again a line at
// a time, so that every whole line that fits is kept; what did not fit
// leaves nothing.
long text_stream_write(text_stream *stream, const char *data, size_t size,
                       uint16_t *error);
void text_stream_close(text_stream *stream);
