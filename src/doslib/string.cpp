// The string and memory functions, as plain loops: the compiler is told not
// to turn them back into calls of themselves.
#include <stdint.h>
#include <string.h>

extern "C" {

// Four bytes a move where the count allows (the program clears and copies
// register sets and records on every DOS call); a 386 takes them at any
// alignment.
typedef uint32_t __attribute__((may_alias, aligned(1))) any_word;

void *memcpy(void *destination, const void *source, size_t count)
{
    auto *to = static_cast<unsigned char *>(destination);
    const auto *from = static_cast<const unsigned char *>(source);
    for (size_t words = count / sizeof(any_word); words != 0; --words) {
        *reinterpret_cast<any_word *>(to) =
            *reinterpret_cast<const any_word *>(from);
        to += sizeof(any_word);
        from += sizeof(any_word);
    }
    for (size_t i = 0; i < count % sizeof(any_word); ++i) {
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
    auto byte = static_cast<unsigned char>(value);
    uint32_t word = byte * 0x01010101u;
    for (size_t words = count / sizeof(any_word); words != 0; --words) {
        *reinterpret_cast<any_word *>(to) = word;
        to += sizeof(any_word);
    }
    for (size_t i = 0; i < count % sizeof(any_word); ++i) {
        to[i] = byte;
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

// The set as 256 bits first: one look-up per character of the text (the
// program tests every path it records).
char *strpbrk(const char *text, const char *set)
{
    uint32_t members[256 / 32] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (; *set != '\0'; ++set) {
        auto c = static_cast<unsigned char>(*set);
        members[c >> 5] |= 1u << (c & 31);
    }
    for (; *text != '\0'; ++text) {
        auto c = static_cast<unsigned char>(*text);
        if ((members[c >> 5] & (1u << (c & 31))) != 0) {
            return const_cast<char *>(text);
        }
    }
    return nullptr;
}

} // extern "C"
