// The string and memory functions, as plain loops: the compiler is told not
// to turn them back into calls of themselves.
#include <stdint.h>
#include <string.h>

extern "C" {

void *memcpy(void *destination, const void *source, size_t count)
{
    auto *to = static_cast<unsigned char *>(destination);
    const auto *from = static_cast<const unsigned char *>(source);
    for (size_t i = 0; i < count; ++i) {
        to[i] = from[i];
    }
    return destination;
}

void *memmove(void *destination, const void *source, size_t count)
{
    auto *to = static_cast<unsigned char *>(destination);
    const auto *from = static_cast<const unsigned char *>(source);
    if (to <= from || to >= from + count) {
        return memcpy(destination, source, count);
    }
    while (count > 0) {
        --count;
        to[count] = from[count];
    }
    return destination;
}

void *memset(void *destination, int value, size_t count)
{
    auto *to = static_cast<unsigned char *>(destination);
    for (size_t i = 0; i < count; ++i) {
        to[i] = static_cast<unsigned char>(value);
    }
    return destination;
}

int memcmp(const void *left, const void *right, size_t count)
{
    const auto *a = static_cast<const unsigned char *>(left);
    const auto *b = static_cast<const unsigned char *>(right);
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

size_t strlen(const char *text)
{
    size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

size_t strnlen(const char *text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length] != '\0') {
        ++length;
    }
    return length;
}

int strcmp(const char *left, const char *right)
{
    return strncmp(left, right, SIZE_MAX);
}

int strncmp(const char *left, const char *right, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        auto a = static_cast<unsigned char>(left[i]);
        auto b = static_cast<unsigned char>(right[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
        if (a == '\0') {
            break;
        }
    }
    return 0;
}

char *strchr(const char *text, int character)
{
    auto wanted = static_cast<char>(character);
    for (;; ++text) {
        if (*text == wanted) {
            return const_cast<char *>(text);
        }
        if (*text == '\0') {
            return nullptr;
        }
    }
}

char *strpbrk(const char *text, const char *set)
{
    for (; *text != '\0'; ++text) {
        for (const char *s = set; *s != '\0'; ++s) {
            if (*s == *text) {
                return const_cast<char *>(text);
            }
        }
    }
    return nullptr;
}

} // extern "C"
