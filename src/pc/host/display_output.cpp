#include "host/display_output.h"

#include <cerrno>
#include <unistd.h>

namespace
{
int output_fd = STDOUT_FILENO;
}

void display_output_to(int fd)
{
    output_fd = fd;
}

void display_write(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written =
            ::write(output_fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return; // the reader has gone: the screen is simply not seen
        }
        done += static_cast<size_t>(written);
    }
}
