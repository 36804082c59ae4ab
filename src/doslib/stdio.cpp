// The DOS C library's FILE: a text stream with a write buffer, from a small
// fixed table, and the formatting functions.
#include "doslib.h"
#include "format.h"
#include "text_stream.h"

#include "pc/dos_stdio.h"

#include <stdio.h>
#include <string.h>

// Output is collected in a 512-byte buffer per stream and handed to text_stream_write when a
// character finds it full, on fflush or on fclose; input skips that buffer and comes from
// text_stream_read. dos_fopen claims a free table entry and fclose gives it back, so a FILE
// pointer is good only between the two. A failure sets the entry's failed flag until it is opened
// again, so a write error may surface only in a later call.
struct dos_file {
    text_stream stream;
    bool open;
    bool failed;
    size_t buffered;
    char buffer[TEXT_STREAM_RAW_SIZE];
};

namespace
{

dos_file files[FOPEN_MAX];

bool valid(FILE *file)
{
    return file != nullptr && file >= files && file < files + FOPEN_MAX &&
           file->open;
}

// Writes out the buffer; a part that cannot be written is dropped, so that
// no later flush adds the rest of a record behind a failure.
int flush_buffer(FILE *file)
{
    size_t done = 0;
    // A short count leads to another try: with 300 buffered and 200 written, the next call starts
    // at 200, and its -1 sets failed.
    while (done < file->buffered) {
        uint16_t error = 0;
        long written = text_stream_write(&file->stream, file->buffer + done,
                                         file->buffered - done, &error);
        if (written <= 0) {
            file->failed = true;
            break;
        }
        done += static_cast<size_t>(written);
    }
    file->buffered = 0;
    // The flag outlives the call that set it: after an earlier failure this gives EOF even with
    // nothing buffered.
    return file->failed ? EOF : 0;
}

void put_character(FILE *file, char character)
{
    // The flush empties the buffer even when it fails, so the index below stays in range.
    if (file->buffered == sizeof file->buffer) {
        flush_buffer(file);
    }
    file->buffer[file->buffered++] = character;
}

void sink_to_file(void *context, char character)
{
    put_character(static_cast<FILE *>(context), character);
}

// The same as put_character for each of them, a block at a time.
void put_characters(FILE *file, const char *characters, size_t count)
{
    while (count > 0) {
        if (file->buffered == sizeof file->buffer) {
            flush_buffer(file);
        }
        // With 500 bytes buffered and 30 to add, 12 fill the buffer; the next round flushes it and
        // stores the other 18.
        size_t part = sizeof file->buffer - file->buffered;
        if (part > count) {
            part = count;
        }
        memcpy(file->buffer + file->buffered, characters, part);
        file->buffered += part;
        characters += part;
        count -= part;
    }
}

// A text that fits it is formatted here first and added in one block: no
// call per character (every record is written so).
constexpr size_t FORMAT_BLOCK = 256;

} // namespace

FILE *dos_fopen(const char *path, const char *mode)
{
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    for (dos_file &file : files) {
        if (!file.open) {
            if (text_stream_open(&file.stream, path, mode) != 0) {
                return nullptr;
            }
            file.open = true;
            file.failed = false;
            file.buffered = 0;
            return &file;
        }
    }
    return nullptr; // every stream is in use
}

void dos_streams_close_all()
{
    for (dos_file &file : files) {
        if (file.open) {
            fclose(&file);
        }
    }
}

extern "C" {

int vsnprintf(char *buffer, size_t size, const char *format, va_list arguments)
{
    return format_bounded(buffer, size, format, arguments);
}

int snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int count = vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return count;
}

int vfprintf(FILE *file, const char *format, va_list arguments)
{
    if (!valid(file) || file->stream.appending == false) {
        return EOF;
    }
    char block[FORMAT_BLOCK];
    va_list copy;
    // The second pass below needs the arguments from their start, so the first works on a copy.
    va_copy(copy, arguments);
    int count = format_bounded(block, sizeof block, format, copy);
    va_end(copy);
    // A count of 255 is taken from the block, which also holds the NUL; 256 or more is formatted
    // again straight into the stream, to which the first pass added nothing.
    if (count >= 0 && static_cast<size_t>(count) < sizeof block) {
        put_characters(file, block, static_cast<size_t>(count));
    } else {
        count = format_output(sink_to_file, file, format, arguments);
    }
    return file->failed ? EOF : count;
}

int fprintf(FILE *file, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int count = vfprintf(file, format, arguments);
    va_end(arguments);
    return count;
}

int fputs(const char *text, FILE *file)
{
    if (!valid(file) || file->stream.appending == false) {
        return EOF;
    }
    for (; *text != '\0'; ++text) {
        put_character(file, *text);
    }
    return file->failed ? EOF : 0;
}

char *fgets(char *buffer, int size, FILE *file)
{
    if (!valid(file) || size <= 0 || file->stream.appending) {
        return nullptr;
    }
    int length = 0;
    // One place is kept for the NUL: size 4 takes at most three characters, and size 1 takes none
    // and gives null.
    while (length < size - 1) {
        char character = 0;
        uint16_t error = 0;
        long got = text_stream_read(&file->stream, &character, 1, &error);
        // Characters read before the failure are still returned; ferror tells a failure from the
        // end of the file.
        if (got < 0) {
            file->failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        buffer[length++] = character;
        if (character == '\n') {
            break;
        }
    }
    if (length == 0) {
        return nullptr;
    }
    buffer[length] = '\0';
    return buffer;
}

int fflush(FILE *file)
{
    if (file == nullptr) {
        int result = 0;
        for (dos_file &each : files) {
            if (each.open && flush_buffer(&each) != 0) {
                result = EOF;
            }
        }
        return result;
    }
    if (!valid(file)) {
        return EOF;
    }
    return flush_buffer(file);
}

int ferror(FILE *file)
{
    return valid(file) && file->failed ? 1 : 0;
}

int fclose(FILE *file)
{
    if (!valid(file)) {
        return EOF;
    }
    // The flush needs the handle still open. The entry is freed even when it fails, and the result
    // reports that.
    int result = flush_buffer(file);
    text_stream_close(&file->stream);
    file->open = false;
    return result;
}

} // extern "C"
