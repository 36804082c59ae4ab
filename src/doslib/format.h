// The formatter behind snprintf and fprintf: printf conversions written
// one character at a time into a sink.
#pragma once

#include <stdarg.h>
#include <stddef.h>

typedef void format_sink(void *context, char character);

// Conversions d i u x X o c s p and %%, with the flags - 0 + space #, a
// width and a precision (digits or *), and the lengths hh h l ll z j t.
// Returns the number of characters produced; a conversion it does not know
// is copied as it stands.
int format_output(format_sink *sink, void *context, const char *format,
                  va_list arguments);

// vsnprintf: at most size - 1 characters and a NUL into buffer (nothing
// when size is 0); returns the length the whole text would have.
int format_bounded(char *buffer, size_t size, const char *format,
                   va_list arguments);
