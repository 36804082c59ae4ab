// Any line the line reader can yield: the parser stays inside its buffers
// and a record it accepts reads as a writer would have written it.
#include "integrity/baseline.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char line[LINE_BUFFER_SIZE];
    size_t length = size < sizeof line - 1 ? size : sizeof line - 1;
    std::memcpy(line, data, length);
    line[length] = '\0';
    char path[RECORD_PATH_SIZE];
    uint32_t value = 0;
    if (parse_record(line, path, &value) == 0) {
        return 0;
    }
    size_t path_length = std::strlen(path);
    if (path_length > RECORD_PATH_LENGTH ||
        std::strpbrk(path, " ;\r\n") != nullptr) {
        std::abort();
    }
    for (size_t i = 0; i < path_length; ++i) {
        if (path[i] >= 'a' && path[i] <= 'z') {
            std::abort();
        }
    }
    return 0;
}
