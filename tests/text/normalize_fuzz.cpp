// The normalizer on arbitrary lines and options: the result stays inside
// the destination, is never longer than the source, and has the properties
// that each selected transformation promises.
#include "text/normalize.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

// Aborts rather than using assert, so the checks still work in builds that define NDEBUG; the
// fuzzer reports the abort as a crash.
void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool has_double_space(const char *text)
{
    return std::strstr(text, "  ") != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    int16_t options;
    // Copied because data need not be aligned for an int16_t. Any value can turn up, including
    // negative ones and those above 255.
    std::memcpy(&options, data, sizeof options);
    // The line: the rest of the input, up to its first NUL.
    const size_t length =
        strnlen(reinterpret_cast<const char *>(data + 2), size - 2);
    auto source = std::make_unique<char[]>(length + 1);
    std::memcpy(source.get(), data + 2, length);
    source[length] = '\0';
    // Just large enough for an unshortened line and its NUL, so a memory checker such as
    // AddressSanitizer can catch a write of even one byte too many.
    auto destination = std::make_unique<char[]>(length + 1);

    normalize_line(destination.get(), source.get(), options);
    const char *result = destination.get();
    const size_t result_length = std::strlen(result);
    require(result_length <= length);

    if (options < 0) {
        require(std::strcmp(result, source.get()) == 0);
        return 0;
    }
    // Every transformation applies here: keeping only letters and only digits leaves nothing but
    // spaces, and those are removed too.
    if (options > 255) {
        require(result_length == 0);
        return 0;
    }
    for (size_t i = 0; i < result_length; ++i) {
        char c = result[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool digit = c >= '0' && c <= '9';
        // Each check fails only if its option is set and the character breaks that option's
        // promise. Spaces pass both keep checks.
        require(!((options & NORMALIZE_REMOVE_SPACES) && c == ' '));
        require(!((options & NORMALIZE_KEEP_LETTERS) && !letter && c != ' '));
        require(!((options & NORMALIZE_KEEP_DIGITS) && !digit && c != ' '));
        require(!((options & NORMALIZE_LOWER_CASE) && c >= 'A' && c <= 'Z'));
        // With both case options set the result is lower case, so this check applies only when
        // upper case is chosen alone.
        require(!((options & NORMALIZE_UPPER_CASE) &&
                  !(options & NORMALIZE_LOWER_CASE) && c >= 'a' && c <= 'z'));
    }
    // An empty result has no last character: result_length - 1 would wrap around.
    if (result_length > 0) {
        require(!((options & NORMALIZE_TRIM_LEADING) && result[0] == ' '));
        require(!((options & NORMALIZE_TRIM_TRAILING) &&
                  result[result_length - 1] == ' '));
    }
    require(
        !((options & NORMALIZE_COLLAPSE_SPACES) && has_double_space(result)));
    return 0;
}
