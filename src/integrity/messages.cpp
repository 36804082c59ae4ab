/*
 * Formats and shows messages through one shared buffer, so each call overwrites the last text and
 * no argument may point into message_buffer.
 */
#include "integrity/messages.h"

#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

char message_buffer[MESSAGE_BUFFER_SIZE];

void write_message(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message_buffer, sizeof message_buffer, format, arguments);
    va_end(arguments);
    screen_write(message_buffer);
}

void end_program(int status)
{
    std::exit(status);
}
