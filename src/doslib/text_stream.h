// The DOS C library's text files, one road for every PC: the bytes go to
// disk through INT 21h, in text mode. "\n" is written as CR LF; on reading,
// CR LF becomes LF, a lone CR stays, and the first 1Ah ends the file. A
// file opened for appending loses a trailing 1Ah first, so that what is
// appended is not hidden behind it. Every write goes to the file's end.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t TEXT_STREAM_RAW_SIZE = 512;
// text_stream_open's answer to a mode other than r, rt, a and at.
constexpr uint16_t TEXT_STREAM_BAD_MODE = 0xFFFF;

struct text_stream {
    uint16_t handle;
    bool appending;
    bool ended; // the end, or the first 1Ah, was reached
    size_t raw_at;
    size_t raw_length;
    unsigned char raw[TEXT_STREAM_RAW_SIZE];
};

// Opens path for reading ("r") or appending ("a", which creates a missing
// file). 0, or a DOS error code (or TEXT_STREAM_BAD_MODE).
uint16_t text_stream_open(text_stream *stream, const char *path,
                          const char *mode);
// Up to size bytes of text into out: the count, 0 at the end, or -1 with
// the DOS error code in *error when nothing could be read.
long text_stream_read(text_stream *stream, char *out, size_t size,
                      uint16_t *error);
// Writes size bytes of text at the file's end: the count of bytes whose
// whole disk form was written, or -1 with *error (0 for a full disk) when
// not even one was.
long text_stream_write(text_stream *stream, const char *data, size_t size,
                       uint16_t *error);
void text_stream_close(text_stream *stream);
