// Text mode: the screen as plain text, read back against small golden
// transcripts.
#include "display_fixture.h"

#include "pc/bus.h"

#include <fstream>

namespace
{

std::string golden(const char *name)
{
    std::ifstream in(std::string(GOLDEN_DIR) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class transcript_test : public display_fixture
{
};

void analyzing_lines(int count)
{
    char message[103];
    for (int i = 1; i <= count; ++i) {
        char path[32];
        snprintf(path, sizeof path, "C:\\DOS\\FILE%02d.COM", i);
        snprintf(message, sizeof message, "\xfe Analyzing  %-50s\n", path);
        screen_write(message);
    }
}

TEST_F(transcript_test, rows_leave_once_banner_first)
{
    start(display_kind::text);
    layout();
    analyzing_lines(30);
    screen_write("done");
    display_finish();
    EXPECT_EQ(output(), golden("scrolling.txt"));
}

TEST_F(transcript_test, clears_write_out_what_they_blank)
{
    start(display_kind::text);
    layout();
    screen_write("one\ntwo\nthree\n");
    screen_write("\f");
    screen_write("four\nfive\n");
    screen_write("\x1b[2J");
    screen_write("six");
    display_finish();
    EXPECT_EQ(output(), golden("clears.txt"));
}

TEST_F(transcript_test, glyphs_in_utf8_trailing_blanks_removed)
{
    start(display_kind::text);
    screen_write("\xfe\xfb \xb0\xb1\xb2\xdb \xc9\xcd\xbb \x7f\n");
    controls_enabled = 0;
    for (int c = 1; c < 32; ++c) {
        screen_put_char(static_cast<char>(c));
    }
    controls_enabled = 1;
    screen_write("\na");
    screen_put_char('\0');
    screen_write("b   \nprogress 10%\rprogress 99%\n\ntab\there");
    display_finish();
    EXPECT_EQ(output(), golden("glyphs.txt"));
}

TEST_F(transcript_test, empty_screen_writes_nothing)
{
    start(display_kind::text);
    display_finish();
    EXPECT_EQ(output(), "");
}

TEST_F(transcript_test, flush_writes_only_rows_that_left)
{
    start(display_kind::text);
    layout();
    analyzing_lines(23); // 22 fill the window; the last two scroll it twice
    display_flush();
    std::string kept = output();
    EXPECT_EQ(kept, "QUELOR banner\nsecond banner line\n\n"
                    "\xe2\x96\xa0 Analyzing  C:\\DOS\\FILE01.COM\n"
                    "\xe2\x96\xa0 Analyzing  C:\\DOS\\FILE02.COM\n");
    display_finish();
    std::string rest = output();
    EXPECT_EQ(rest.rfind("\xe2\x96\xa0 Analyzing  C:\\DOS\\FILE03.COM\n", 0),
              0u);
    EXPECT_NE(rest.find("FILE23"), std::string::npos);
    display_finish(); // a second finish adds nothing
    EXPECT_EQ(output(), "");
}

// A reader that goes away (a pipe into head) neither ends the program nor
// stops the screen's work.
TEST_F(transcript_test, closed_pipe_does_not_end_the_program)
{
    start(display_kind::text);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    display_output_to(ends[1]);
    layout();
    analyzing_lines(200);
    display_flush();
    analyzing_lines(10);
    display_finish();
    close(ends[1]);
    // Still alive, and the screen still follows the program.
    EXPECT_EQ(memory_read8(screen_segment, 23 * 160), 0xFE);
    EXPECT_EQ(memory_read8(screen_segment, 23 * 160 + 2 * 24), '1');
}

// Every byte value on the screen, scrolled through: only glyphs and line
// ends reach standard output.
TEST_F(transcript_test, no_control_bytes_ever)
{
    start(display_kind::text);
    controls_enabled = 0;
    escapes_enabled = 0;
    for (int round = 0; round < 40; ++round) {
        for (int c = 0; c < 256; ++c) {
            screen_put_char(static_cast<char>(c));
        }
    }
    display_finish();
    std::string text = output();
    ASSERT_FALSE(text.empty());
    size_t at = 0;
    while (at < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << at;
        size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        ASSERT_GE(c < 0x80 ? 0xC2 : c, 0xC2) << "not a UTF-8 start at " << at;
        for (size_t i = 1; i < length; ++i) {
            ASSERT_LT(at + i, text.size());
            ASSERT_EQ(static_cast<unsigned char>(text[at + i]) & 0xC0, 0x80);
        }
        at += length;
    }
}

} // namespace
