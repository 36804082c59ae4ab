// Any bytes at all, through screen_write and screen_put_char: nothing is
// written outside the window or outside video memory, the cursor stays in
// the window, and every write comes back.
#include "screen_fixture.h"

#include <cstring>

namespace
{

// Feeds hostile text to the console in a window of rows 5 to 12 and columns 10 to 60, once for
// each adapter. SetUp copies the whole of real memory after the window is set; the tests then
// write, check the cursor after each step, and at the end compare memory with the copy. Parser
// state and cursor carry over from one write to the next within a test, so later input also meets
// whatever earlier input left open.
constexpr uint32_t VIDEO_FIRST = 0xB0000;
constexpr uint32_t VIDEO_END = 0xC0000;
constexpr uint32_t BIOS_DATA_FIRST = 0x400;
constexpr uint32_t BIOS_DATA_END = 0x500;

// Zero-based, and the bottom row and right column belong to the window.
struct window_box {
    int top, left, bottom, right;
};

class bad_input_test : public testing::TestWithParam<video_adapter>
{
  protected:
    void SetUp() override
    {
        start_screen(GetParam());
        window_top_left = position_word(static_cast<uint8_t>(box.top),
                                        static_cast<uint8_t>(box.left));
        window_bottom_right = position_word(static_cast<uint8_t>(box.bottom),
                                            static_cast<uint8_t>(box.right));
        // Taken last, so that what start_screen itself writes does not count as a change.
        before.assign(real_memory(), real_memory() + REAL_MEMORY_SIZE);
        // A segment counts in units of 16 bytes: B800h becomes B8000h.
        page_base = static_cast<uint32_t>(screen_segment) << 4;
    }

    // Every byte that differs lies in a cell of the window (or in the
    // BIOS data area, which holds the cursor).
    void expect_only_window_changed()
    {
        const unsigned char *now = real_memory();
        int outside = 0;
        for (uint32_t at = 0; at < REAL_MEMORY_SIZE; ++at) {
            if (now[at] == before[at] ||
                (at >= BIOS_DATA_FIRST && at < BIOS_DATA_END)) {
                continue;
            }
            bool in_window = false;
            // Two bytes make a cell, so character and attribute fall on the same one. Bytes 820
            // and 821 give cell 410, which is row 5, column 10, the window's first cell.
            if (at >= page_base && at < page_base + 4000) {
                int cell = static_cast<int>(at - page_base) / 2;
                int row = cell / 80;
                int column = cell % 80;
                in_window = row >= box.top && row <= box.bottom &&
                            column >= box.left && column <= box.right;
            }
            // The first five stray bytes are reported by address; the rest are only counted, to
            // keep a badly failing run readable.
            if (!in_window && outside++ < 5) {
                ADD_FAILURE()
                    << "byte changed outside the window at " << std::hex << at;
            }
        }
        EXPECT_EQ(outside, 0);
        EXPECT_TRUE(at_or_inside_video(page_base));
    }

    static bool at_or_inside_video(uint32_t base)
    {
        return base >= VIDEO_FIRST && base + 4000 <= VIDEO_END;
    }

    // Besides the position this requires offset_tracking to be 0 again once a call has returned.
    void expect_cursor_inside()
    {
        uint16_t cursor = bios_cursor();
        EXPECT_GE(position_row(cursor), box.top);
        EXPECT_LE(position_row(cursor), box.bottom);
        EXPECT_GE(position_column(cursor), box.left);
        EXPECT_LE(position_column(cursor), box.right);
        EXPECT_EQ(offset_tracking, 0);
    }

    window_box box = {5, 10, 12, 60};
    std::vector<unsigned char> before;
    uint32_t page_base = 0;
};

TEST_P(bad_input_test, every_byte_value_through_put_char)
{
    // Three passes offer 768 bytes to a window of 8 * 51 = 408 cells, so output runs past its last
    // cell. An escape sequence left open by one pass also meets the start of the next.
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (int c = 0; c < 256; ++c) {
            screen_put_char(static_cast<char>(c));
            expect_cursor_inside();
        }
    }
    expect_only_window_changed();
}

TEST_P(bad_input_test, every_byte_value_through_write)
{
    std::string all;
    // Starts at 1 because a zero byte would end the string.
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    for (int repeat = 0; repeat < 3; ++repeat) {
        screen_write(all.c_str());
        expect_cursor_inside();
    }
    expect_only_window_changed();
}

TEST_P(bad_input_test, long_runs_of_escapes_and_parameters)
{
    // Aimed at the limits: parameters far too large for a byte, far more parameters than are kept,
    // and long runs of moves against the window's edges.
    const std::string runs[] = {
        std::string(5000, '\x1b'),
        "\x1b[" + std::string(5000, '9') + "A",
        "\x1b[" + std::string(5000, ';') + "m",
        "\x1b[" + std::string(3000, '7') + ";" + std::string(3000, '9') + "H",
        std::string(2000, '\b') + std::string(2000, '\t'),
        std::string(3000, '\n') + std::string(3000, '\f'),
    };
    for (const std::string &run : runs) {
        screen_write(run.c_str());
        expect_cursor_inside();
        // Cutting at 600 leaves the digit runs without their final letter, so the next string
        // begins inside an open sequence.
        for (char c : run.substr(0, 600)) {
            screen_put_char(c);
        }
        expect_cursor_inside();
    }
    // Some literals are split because \x takes in all hex digits that follow: 'D' or 'E' straight
    // after 1b would become part of the number.
    const char *sequences[] = {"\x1b[99B",
                               "\x1b[99C",
                               "\x1b[255;255H",
                               "\x1b[J",
                               "\x1b[K",
                               "\x1bM\x1bM\x1b"
                               "D",
                               "\x1b"
                               "E",
                               "\x1b[2J",
                               "\x1b[0;0f"};
    for (int repeat = 0; repeat < 50; ++repeat) {
        for (const char *sequence : sequences) {
            screen_write(sequence);
            screen_write("text");
        }
    }
    expect_cursor_inside();
    expect_only_window_changed();
}

TEST_P(bad_input_test, random_bytes_in_every_setting)
{
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so each run sees the same bytes. The
    // multiplication wraps modulo 2^32, and bits 16 to 23 are used because the low bits of such a
    // generator repeat quickly.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    char chunk[64];
    for (int round = 0; round < 400; ++round) {
        // The six low bits each drive one setting, so settings change while a sequence may still
        // be open.
        uint8_t settings = next();
        scroll_enabled = settings & 1;
        controls_enabled = settings >> 1 & 1;
        lf_implies_cr = settings >> 2 & 1;
        escapes_enabled = settings >> 3 & 1;
        destructive_backspace = settings >> 4 & 1;
        write_through_bios = settings >> 5 & 1;
        for (size_t i = 0; i + 1 < sizeof chunk; ++i) {
            uint8_t byte = next();
            // Lean towards the bytes with meaning.
            static const char meaningful[] = "\x1b[;0123456789HfABCDsuJKm"
                                             "DEM78\r\n\b\a\t\f";
            // The - 1 keeps the literal's closing zero out of the choice, and | 1 makes the other
            // bytes nonzero, so the string fills all 63 places.
            chunk[i] = (byte & 1) != 0
                           ? meaningful[byte % (sizeof meaningful - 1)]
                           : static_cast<char>(next() | 1);
        }
        chunk[sizeof chunk - 1] = '\0';
        screen_write(chunk);
        screen_put_char(static_cast<char>(next()));
        expect_cursor_inside();
    }
    expect_only_window_changed();
}

std::string adapter_name(const testing::TestParamInfo<video_adapter> &info)
{
    // Indexed by the enum's value, so the names must stand in the order of video_adapter, and a
    // new adapter needs one here.
    static const char *names[] = {"vga", "cga", "mda"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(console, bad_input_test,
                         testing::Values(video_adapter::vga, video_adapter::cga,
                                         video_adapter::mda),
                         adapter_name);

} // namespace
