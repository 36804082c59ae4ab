#include "keyboard/key_input.h"

#include "keyboard/key_decoder.h"
#include "timer/monotonic_clock.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace
{

// An ESC with nothing after it for this long is the Esc key itself.
constexpr uint64_t LONE_ESC_NS = 250000000;
constexpr size_t READ_CHUNK = 256;

int input_fd = -1;
bool input_ended = true;

std::array<uint8_t, READ_CHUNK> bytes{};
size_t bytes_first = 0;
size_t bytes_count = 0;

key_decoder decoder;
uint64_t escape_deadline_ns = 0; // 0 while no ESC waits for more bytes

std::array<uint16_t, KEY_BUFFER_SIZE> buffer{};
size_t buffer_first = 0;
size_t buffer_count = 0;

size_t buffer_free()
{
    return KEY_BUFFER_SIZE - buffer_count;
}

void put_keystrokes(const uint16_t *keystrokes, int count)
{
    for (int i = 0; i < count; ++i) {
        buffer[(buffer_first + buffer_count) % KEY_BUFFER_SIZE] = keystrokes[i];
        ++buffer_count;
    }
}

// Decodes the bytes read so far while the buffer has room for the most
// one byte can give.
void decode_bytes()
{
    uint16_t out[key_decoder::MAX_OUTPUT];
    while (bytes_count > 0 && buffer_free() >= key_decoder::MAX_OUTPUT) {
        uint8_t byte = bytes[bytes_first];
        bytes_first = (bytes_first + 1) % bytes.size();
        --bytes_count;
        put_keystrokes(out, decoder.feed(byte, out));
        escape_deadline_ns = 0;
    }
}

// Reads what has arrived, without waiting, into the free part of bytes.
void read_arrived()
{
    if (input_ended || bytes_count > 0) {
        return;
    }
    pollfd ready{input_fd, POLLIN, 0};
    int polled = poll(&ready, 1, 0);
    if (polled <= 0) {
        return;
    }
    if ((ready.revents & POLLNVAL) != 0) {
        input_ended = true;
        return;
    }
    bytes_first = 0;
    ssize_t count = read(input_fd, bytes.data(), bytes.size());
    if (count > 0) {
        bytes_count = static_cast<size_t>(count);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_ended = true; // end of the pipe, or the terminal hung up
    }
}

// The decoder holds an ESC or part of a sequence and no byte follows.
void flush_decoder_when_due()
{
    if (!decoder.pending() || bytes_count > 0 ||
        buffer_free() < key_decoder::MAX_OUTPUT) {
        return;
    }
    uint64_t now = monotonic_now_ns();
    if (!input_ended) {
        if (escape_deadline_ns == 0) {
            escape_deadline_ns = now + LONE_ESC_NS;
            return;
        }
        if (now < escape_deadline_ns) {
            return;
        }
    }
    uint16_t out[key_decoder::MAX_OUTPUT];
    put_keystrokes(out, decoder.flush(out));
    escape_deadline_ns = 0;
}

void take_in()
{
    decode_bytes();
    read_arrived();
    decode_bytes();
    flush_decoder_when_due();
}

} // namespace

void key_input_attach(int fd)
{
    input_fd = fd;
    input_ended = fd < 0;
    bytes_first = bytes_count = 0;
    buffer_first = buffer_count = 0;
    decoder = key_decoder{};
    escape_deadline_ns = 0;
}

key_state key_input_peek(uint16_t *keystroke)
{
    take_in();
    if (buffer_count > 0) {
        *keystroke = buffer[buffer_first];
        return key_state::waiting;
    }
    if (input_ended && bytes_count == 0 && !decoder.pending()) {
        return key_state::ended;
    }
    return key_state::none;
}

void key_input_take()
{
    if (buffer_count > 0) {
        buffer_first = (buffer_first + 1) % KEY_BUFFER_SIZE;
        --buffer_count;
    }
}

void key_input_wait(int timeout_ms)
{
    if (buffer_count > 0 || bytes_count > 0 || input_ended) {
        return;
    }
    int timeout = timeout_ms;
    if (escape_deadline_ns != 0) {
        uint64_t now = monotonic_now_ns();
        int until_deadline =
            now >= escape_deadline_ns
                ? 0
                : static_cast<int>((escape_deadline_ns - now + 999999) /
                                   1000000);
        if (timeout < 0 || until_deadline < timeout) {
            timeout = until_deadline;
        }
    }
    pollfd ready{input_fd, POLLIN, 0};
    poll(&ready, 1, timeout);
}
