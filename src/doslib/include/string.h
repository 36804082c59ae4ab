// The string and memory functions of the DOS C library.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Byte loops over memory and NUL-ended text; copies run upward, so overlapping blocks with the
// destination above the source need memmove, and the comparisons order bytes as unsigned char.
void *memcpy(void *destination, const void *source, size_t count);
void *memmove(void *destination, const void *source, size_t count);
void *memset(void *destination, int value, size_t count);
int memcmp(const void *left, const void *right, size_t count);
size_t strlen(const char *text);
size_t strnlen(const char *text, size_t limit);
int strcmp(const char *left, const char *right);
int strncmp(const char *left, const char *right, size_t count);
char *strchr(const char *text, int character);
char *strpbrk(const char *text, const char *set);

#ifdef __cplusplus
}
#endif
