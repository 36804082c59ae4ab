// Preloaded into the executable by a test: realloc fails for every size
// above QUELOR_TEST_REALLOC_LIMIT bytes, as when memory runs out.
#include <cstdlib>
#include <dlfcn.h>

extern "C" void *realloc(void *block, size_t size)
{
    using realloc_function = void *(*)(void *, size_t);
    static realloc_function next =
        reinterpret_cast<realloc_function>(dlsym(RTLD_NEXT, "realloc"));
    static const char *limit_text = std::getenv("QUELOR_TEST_REALLOC_LIMIT");
    if (limit_text != nullptr && size > std::strtoul(limit_text, nullptr, 10)) {
        return nullptr;
    }
    return next(block, size);
}
