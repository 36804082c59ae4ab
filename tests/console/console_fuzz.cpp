// Arbitrary bytes through screen_write and screen_put_char, with arbitrary
// settings and a window anywhere on the screen: the console must come back
// every time, keep the cursor in the window, and change no memory outside
// the window's cells.
#include "console/console.h"
#include "console/console_internal.h"
#include "console/escape.h"
#include "console_reset.h"
#include "core/memory.h"
#include "host/display.h"
#include "host/display_output.h"
#include "video/video.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace
{

constexpr uint32_t VIDEO_FIRST = 0xB0000;
constexpr uint32_t VIDEO_BYTES = 0x10000;

void check(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

void start(uint8_t choice)
{
    static int discard = open("/dev/null", O_WRONLY);
    display_output_to(discard);
    machine_options options;
    options.video = choice % 3 == 0   ? video_adapter::vga
                    : choice % 3 == 1 ? video_adapter::cga
                                      : video_adapter::mda;
    options.display = display_kind::text;
    options.sound = "off";
    // The console needs only the video BIOS and the display of the PC.
    check(video_install(options));
    check(display_install(options));
    reset_console_state();
    screen_init();
    screen_clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6) {
        return 0;
    }
    start(data[0]);
    uint8_t settings = data[1];
    scroll_enabled = settings & 1;
    controls_enabled = settings >> 1 & 1;
    lf_implies_cr = settings >> 2 & 1;
    escapes_enabled = settings >> 3 & 1;
    destructive_backspace = settings >> 4 & 1;
    write_through_bios = settings >> 5 & 1;
    uint8_t top = static_cast<uint8_t>(data[2] % 25);
    uint8_t bottom = static_cast<uint8_t>(top + data[3] % (25 - top));
    uint8_t left = static_cast<uint8_t>(data[4] % 80);
    uint8_t right = static_cast<uint8_t>(left + data[5] % (80 - left));
    window_top_left = position_word(top, left);
    window_bottom_right = position_word(bottom, right);

    std::vector<unsigned char> before(
        real_memory() + VIDEO_FIRST, real_memory() + VIDEO_FIRST + VIDEO_BYTES);
    // NULs split the rest into strings; a string starting with 01h goes
    // through screen_put_char byte by byte.
    std::vector<char> text(data + 6, data + size);
    text.push_back('\0');
    for (size_t at = 0; at < text.size();) {
        const char *piece = text.data() + at;
        size_t length = std::strlen(piece);
        if (length > 0 && piece[0] == '\x01') {
            for (size_t i = 1; i < length; ++i) {
                screen_put_char(piece[i]);
            }
        } else {
            screen_write(piece);
        }
        at += length + 1;
    }
    screen_write(""); // brings the cursor into the window in every case

    uint8_t page = real_memory()[0x462];
    uint16_t cursor = static_cast<uint16_t>(
        real_memory()[0x450 + page * 2] | real_memory()[0x451 + page * 2] << 8);
    check(position_row(cursor) >= top && position_row(cursor) <= bottom);
    check(position_column(cursor) >= left && position_column(cursor) <= right);
    // Unchanged: all of video memory but the window's cells of the page.
    const unsigned char *now = real_memory() + VIDEO_FIRST;
    uint32_t base = (static_cast<uint32_t>(screen_segment) << 4) - VIDEO_FIRST;
    check(base + 4000 <= VIDEO_BYTES);
    auto same = [&](uint32_t from, uint32_t to) {
        check(std::memcmp(now + from, before.data() + from, to - from) == 0);
    };
    uint32_t at = 0;
    for (uint32_t row = top; row <= bottom; ++row) {
        uint32_t first = base + (row * 80 + left) * 2;
        same(at, first);
        at = base + (row * 80 + right + 1) * 2;
    }
    same(at, VIDEO_BYTES);
    return 0;
}
