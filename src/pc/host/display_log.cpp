#include "host/display_log.h"

#include "host/display_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

int log_fd = -1;
std::string log_path;
int write_error = 0; // the errno of the first write that failed

std::string quoted(const std::string &path)
{
    return "'" + path + "'";
}

} // namespace

bool display_log_open(const std::string &path, std::string *error)
{
    if (log_fd >= 0) {
        ::close(log_fd); // a log of an earlier start not finished
    }
    log_fd = -1;
    write_error = 0;
    log_path = path;
    if (path.empty()) {
        return true;
    }
    // Opened without waiting, so that a FIFO nobody reads is refused at
    // once rather than holding the start; the writes then wait as usual.
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY |
                        O_NONBLOCK,
                    0666);
    int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error =
            "--log: cannot open " + quoted(path) + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    log_fd = fd;
    return true;
}

bool display_log_is_open()
{
    return log_fd >= 0;
}

void display_log_write(const std::string &bytes)
{
    if (log_fd < 0 || write_error != 0 || bytes.empty()) {
        return;
    }
    write_error = write_all_bytes(log_fd, bytes);
}

bool display_log_close(std::string *error)
{
    if (log_fd < 0) {
        return true;
    }
    int fd = log_fd;
    log_fd = -1;
    if (::close(fd) != 0 && write_error == 0 && errno != EINTR) {
        write_error = errno;
    }
    if (write_error != 0) {
        *error = "--log: cannot write " + quoted(log_path) + ": " +
                 std::strerror(write_error) + "; the log is incomplete";
        return false;
    }
    return true;
}
