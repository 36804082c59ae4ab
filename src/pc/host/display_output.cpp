#include "host/display_output.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace
{

int output_fd = STDOUT_FILENO;
// Set once the reader has gone: the program goes on, unseen, as a PC goes
// on with its monitor switched off.
bool output_gone = false;
// The errno of the write that failed for a reason other than a reader
// that went away (a full disk): said at the end, as the log's is.
int output_error = 0;

// Waits until a non-blocking output takes bytes again.
void wait_writable(int fd)
{
    pollfd entry = {fd, POLLOUT, 0};
    while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

} // namespace

void display_output_to(int fd)
{
    output_fd = fd;
    output_gone = false;
    output_error = 0;
}

int display_output_fd()
{
    return output_fd;
}

void display_write(const std::string &bytes)
{
    if (output_gone) {
        return;
    }
    int failure = write_all_bytes(output_fd, bytes);
    if (failure != 0) {
        output_gone = true;
        if (failure != EPIPE) {
            output_error = failure;
        }
    }
}

int display_output_error()
{
    return output_error;
}

int write_all_bytes(int fd, const std::string &bytes)
{
    // A closed pipe must not end the program half-way through its work
    // (records still in its buffers): SIGPIPE is held back around the write
    // and taken away again if the write raised it. A stop (Ctrl-Z) and a
    // resize wait for the end of the write, so that what they send never
    // lands inside one of its escape sequences.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t held_back = pipe_signal;
    sigaddset(&held_back, SIGTSTP);
    sigaddset(&held_back, SIGWINCH);
    sigaddset(&held_back, SIGCONT);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &held_back, &previous);
    int failure = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_writable(fd);
        } else {
            failure = written < 0 ? errno : ENOSPC;
            if (failure == EPIPE) {
                timespec no_wait = {0, 0};
                sigtimedwait(&pipe_signal, nullptr, &no_wait);
            }
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return failure;
}
