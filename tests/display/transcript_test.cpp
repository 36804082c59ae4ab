// Text mode: the screen as plain text, read back against small golden
// transcripts.
#include "display_fixture.h"

#include "pc/bus.h"

#include <fstream>
#include <string>
#include <vector>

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

// Before every wait for a key the transcript holds everything down to the
// cursor: rows not yet written, and the cursor's row up to the cursor, its
// line left open so that what comes later on that row continues it.
TEST_F(transcript_test, key_wait_shows_everything_up_to_the_cursor)
{
    start(display_kind::text);
    layout();
    analyzing_lines(23); // 22 fill the window; the last two scroll it twice
    screen_write("Delete, Exit or Ignore ? ");
    display_flush();
    std::string shown = output();
    EXPECT_EQ(shown.rfind("QUELOR banner\nsecond banner line\n\n"
                          "\xe2\x96\xa0 Analyzing  C:\\DOS\\FILE01.COM\n",
                          0),
              0u);
    EXPECT_NE(shown.find("FILE23.COM\nDelete, Exit or Ignore ? "),
              std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - 25), "Delete, Exit or Ignore ? ");
    display_flush(); // nothing new: nothing more
    EXPECT_EQ(output(), "");
    screen_put_char('X');
    screen_write("\n");
    display_flush();
    EXPECT_EQ(output(), "X\n");
    screen_write("next");
    display_finish();
    EXPECT_EQ(output(), "next\n");
    display_finish(); // a second finish adds nothing
    EXPECT_EQ(output(), "");
}

// What the screen shows at the end is the same transcript, whether or not
// the program waited for keys on the way: the open line is continued.
TEST_F(transcript_test, waits_on_the_way_change_nothing_of_a_plain_run)
{
    std::string plain;
    for (bool waits : {false, true}) {
        start(display_kind::text);
        layout();
        for (int i = 0; i < 30; ++i) {
            screen_write("\xfb C:\\FILE.EXE has been altered!\n");
            screen_write("\r(D)elete file, (E)xit QUELOR, or (I)gnore ? ");
            if (waits) {
                display_flush();
            }
            screen_put_char(i % 2 == 0 ? 'X' : 'I');
            screen_write("\n");
            if (waits) {
                display_flush();
            }
        }
        display_finish();
        if (!waits) {
            plain = output();
        } else {
            EXPECT_EQ(output(), plain);
        }
        TearDown();
        fd = -1;
        read_so_far = 0;
    }
    EXPECT_NE(plain.find("or (I)gnore ? X\n"), std::string::npos);
}

// A row changed after it was written is written again, in full, on a line
// of its own; nothing that was on the screen when a row was written, a
// clear came or a key was awaited is lost.
struct rewrite_case {
    const char *name;
    std::vector<std::string> steps; // "" stands for a wait for a key
    const char *transcript;         // below the banner
};

TEST_F(transcript_test, rows_changed_after_they_were_written)
{
    const rewrite_case cases[] = {
        {"erase to the end of the window",
         {"one\ntwo\nthree\n", "\x1b[5;3H\x1b[J", "X\nfour\n"},
         "one\ntwo\nthree\ntwX\nfour\n"},
        {"the same with a wait before the erase",
         {"one\ntwo\nthree\n", "", "\x1b[5;3H\x1b[J", "X\nfour\n"},
         "one\ntwo\nthree\ntwX\nfour\n"},
        {"erase to the end of the line",
         {"alpha beta\n", "\x1b[4;7H\x1b[K", "gamma\n"},
         "alpha beta\nalpha gamma\n"},
        {"an erase that takes text away only",
         {"alpha beta\n", "", "\x1b[4;6H\x1b[K"},
         "alpha beta\n"},
        {"carriage return over an open line",
         {"progress 10%", "", "\rprogress 99%\n"},
         "progress 10%\nprogress 99%\n"},
        {"an open line continued",
         {"question ? ", "", "D", "", "\n"},
         "question ? D\n"},
        {"a row above the open line gains text",
         {"first\nquestion ? ", "", "\x1b[4;6Hly\x1b[5;12H", "", "E\n"},
         "first\nquestion ? \nfirstly\nquestion ? E\n"},
        {"the same text again after a blanked row was cleared",
         {"progress 50%", "", "\r            \r", "\f", "progress 50%\n"},
         "progress 50%\nprogress 50%\n"},
        {"form feed after a wait",
         {"one\ntwo", "", "\f", "three\n"},
         "one\ntwo\nthree\n"},
        {"rows pushed off the foot by a scroll down",
         {"\x1b[25;1Hbottom row", "\x1b[4;1H\x1bM", "top\n"},
         "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nbottom row\ntop\n"},
    };
    for (const rewrite_case &test : cases) {
        SCOPED_TRACE(test.name);
        start(display_kind::text);
        layout();
        for (const std::string &step : test.steps) {
            if (step.empty()) {
                display_flush();
            } else {
                screen_write(step.c_str());
            }
        }
        display_finish();
        EXPECT_EQ(output(),
                  std::string("QUELOR banner\nsecond banner line\n\n") +
                      test.transcript);
        TearDown();
        fd = -1;
        read_so_far = 0;
    }
}

// The rows above the window are looked at again at every scroll: one
// written over (straight into video memory, as a program may) is written
// again, on a line of its own, at the next scroll, and so is one put back
// as it was; one left alone never again.
TEST_F(transcript_test, banner_rows_changed_between_scrolls)
{
    auto line = [](int number) {
        char text[64];
        snprintf(text, sizeof text,
                 "\xe2\x96\xa0 Analyzing  C:\\DOS\\FILE%02d.COM\n", number);
        return std::string(text);
    };
    start(display_kind::text);
    layout();
    analyzing_lines(23); // two scrolls: the banner and FILE01 are out
    memory_write16(0xB800, 0, 0x0700 | 'X');            // "XUELOR banner"
    memory_write16(0xB800, 160 + 2 * 20, 0x0700 | '!'); // behind row 1's text
    analyzing_lines(1);
    memory_write16(0xB800, 0, 0x0700 | 'Q'); // as it was
    analyzing_lines(2);
    display_finish();
    std::string expected = "QUELOR banner\nsecond banner line\n\n" + line(1) +
                           line(2) + "XUELOR banner\nsecond banner line  !\n" +
                           line(3) + "QUELOR banner\n";
    for (int number = 4; number <= 23; ++number) {
        expected += line(number);
    }
    expected += line(1) + line(1) + line(2);
    EXPECT_EQ(output(), expected);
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
