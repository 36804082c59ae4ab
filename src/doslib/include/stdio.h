// Formatting and the buffered text streams of the DOS C library. Streams
// are opened by dos_fopen (pc/dos_stdio.h); they hold DOS text files.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#define EOF (-1)
#define FOPEN_MAX 4

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dos_file FILE;

int snprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int vsnprintf(char *buffer, size_t size, const char *format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
int fprintf(FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int vfprintf(FILE *stream, const char *format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
int fputs(const char *text, FILE *stream);
char *fgets(char *buffer, int size, FILE *stream);
int fflush(FILE *stream);
int ferror(FILE *stream);
int fclose(FILE *stream);

#ifdef __cplusplus
}
#endif
