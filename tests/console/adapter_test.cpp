// The adapters as the console finds them: start-up detection, where video
// memory lies, and the retrace wait on a cga.
#include "core/ports.h"
#include "screen_fixture.h"

#include <cstring>

namespace
{

// Starts an emulated adapter with start_screen and checks what the console and the video BIOS make
// of it. The first tests read the state screen_init leaves; the next call interrupt 10h through
// video_call and look at registers, cells and the BIOS data area. The last ones replace the cga
// status port with watched_status, which compares video memory between reads and keeps its tally
// in the global watch. start_watching therefore has to follow start_screen, so that the first
// snapshot shows the finished screen.
struct adapter_case {
    video_adapter adapter;
    uint8_t mode;
    uint16_t segment;
    uint8_t retrace;
};

// Only the cga waits for retrace, and only the mda uses mode 7 with its cells at B000h.
const adapter_case adapter_cases[] = {
    {video_adapter::vga, 3, 0xB800, 0},
    {video_adapter::cga, 3, 0xB800, 1},
    {video_adapter::mda, 7, 0xB000, 0},
};

TEST(adapter, start_up_detection)
{
    for (const adapter_case &c : adapter_cases) {
        start_screen(c.adapter);
        EXPECT_EQ(screen_init(), c.mode);
        EXPECT_EQ(screen_mode, c.mode);
        EXPECT_EQ(screen_page, 0);
        EXPECT_EQ(screen_segment, c.segment);
        EXPECT_EQ(retrace_wait, c.retrace);
        // The BIOS data area holds the current mode at 40:49 and the active page at 40:62.
        EXPECT_EQ(memory_read8(0x40, 0x49), c.mode);
        EXPECT_EQ(memory_read8(0x40, 0x62), 0);
        // Start-up leaves window, attribute and settings alone.
        EXPECT_EQ(window_bottom_right, 0x184F);
        EXPECT_EQ(screen_attribute, 0x07);
    }
}

TEST(adapter, mda_cells_lie_at_b000)
{
    start_screen(video_adapter::mda);
    screen_write("mono");
    // A cell is the attribute in the high byte and the character in the low one: 07h and 'm'
    // (6Dh). Offset 6 is the fourth cell, the final 'o'.
    EXPECT_EQ(memory_read16(0xB000, 0), 0x076D);
    EXPECT_EQ(memory_read16(0xB000, 6), 0x076F);
    EXPECT_EQ(memory_read8(0xB800, 0), 0);
}

cpu_registers video_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                         uint16_t dx = 0)
{
    cpu_registers registers = {};
    registers.ax = ax;
    registers.bx = bx;
    registers.cx = cx;
    registers.dx = dx;
    registers.si = 0x1234;
    registers.di = 0x5678;
    cpu_interrupt(0x10, &registers);
    return registers;
}

TEST(video_bios, mode_and_ega_answer)
{
    start_screen(video_adapter::vga);
    cpu_registers mode = video_call(0x0F00);
    // Function 0Fh answers with the columns in AH and the mode in AL: 50h is 80 columns, 03h is
    // mode 3.
    EXPECT_EQ(mode.ax, 0x5003);
    EXPECT_EQ(mode.bx >> 8, 0);
    // A BL that is no longer 10h is how a program recognises an EGA or later; on the cga below it
    // comes back unchanged.
    EXPECT_NE(video_call(0x1200, 0x0010).bx & 0xFF, 0x10);
    // Another subfunction, and the cga, leave the registers as they were.
    EXPECT_EQ(video_call(0x1200, 0x0020).bx, 0x0020);
    start_screen(video_adapter::cga);
    EXPECT_EQ(video_call(0x1200, 0x0010).bx, 0x0010);
    start_screen(video_adapter::mda);
    EXPECT_EQ(video_call(0x0F00).ax, 0x5007);
}

TEST(video_bios, unhandled_functions_change_nothing)
{
    start_screen(video_adapter::vga);
    for (uint16_t function :
         {0x00, 0x01, 0x04, 0x05, 0x08, 0x0B, 0x10, 0x13, 0x1A, 0x4F, 0xFF}) {
        cpu_registers before = {};
        before.ax = static_cast<uint16_t>(function << 8 | 0x41);
        before.bx = 0x0102;
        before.cx = 0x0304;
        before.dx = 0x0506;
        // Carry is set on entry so that a handler which clears it is noticed by the comparison.
        before.flags = CPU_FLAG_CARRY;
        cpu_registers after = before;
        cpu_interrupt(0x10, &after);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << function;
    }
    EXPECT_EQ(row_text(0), "");
}

TEST(video_bios, cursor_is_kept_per_page_in_the_data_area)
{
    start_screen(video_adapter::vga);
    video_call(0x0200, 0x0300, 0, 0x0A14);
    // The cursor words start at 40:50 with two bytes to a page, so page 3 lies at 50h + 3 * 2 =
    // 56h. Row 10, column 20 is 0A14h.
    EXPECT_EQ(memory_read16(0x40, 0x56), 0x0A14);
    EXPECT_EQ(video_call(0x0300, 0x0300).dx, 0x0A14);
    EXPECT_EQ(video_call(0x0300, 0x0000).dx, 0x0000);
}

TEST(video_bios, write_services_stop_at_the_page_end)
{
    start_screen(video_adapter::vga);
    // Row 24, column 78 leaves two cells on the page, so 498 of the 500 repeats below must go
    // nowhere.
    video_call(0x0200, 0, 0, 0x184E);
    video_call(0x0941, 0x001E, 500); // 'A' in 1Eh, 500 times
    EXPECT_EQ(cell_at(24, 78), 0x1E41);
    EXPECT_EQ(cell_at(24, 79), 0x1E41);
    // 80 * 25 * 2 = 4000 is the first offset after the 25 rows; 0720h is a blank in attribute 07h.
    EXPECT_EQ(memory_read16(0xB800, 4000), 0x0720); // page 1 untouched
    EXPECT_EQ(bios_cursor(), 0x184E);
    // Function 0Ah changes the character alone: BL is 0, yet the cell keeps 1Eh.
    video_call(0x0A42, 0, 1);
    EXPECT_EQ(cell_at(24, 78), 0x1E42);
}

TEST(video_bios, scroll_corners_stop_at_screen_edge)
{
    start_screen(video_adapter::vga);
    video_call(0x0200, 0, 0, 0x0500);
    video_call(0x0958, 0x0007, 80);
    // The corner FFFFh is cut back to row 24, column 79. The X's move from row 5 to row 4, and the
    // row opened at the bottom is blank in 1Fh, taken from BH.
    video_call(0x0601, 0x1F00, 0x0000, 0xFFFF); // up one, whole screen
    EXPECT_EQ(row_text(4), std::string(80, 'X'));
    EXPECT_EQ(cell_at(24, 0), 0x1F20);
    video_call(0x0702, 0x0700, 0x0000, 0x184F); // down two
    EXPECT_EQ(row_text(6), std::string(80, 'X'));
    // A line count of 0 blanks the whole area, so a handler that swapped the crossed corners would
    // wipe row 6, which lies between them.
    video_call(0x0600, 0x0700, 0x0A0A, 0x0505); // crossed: nothing
    EXPECT_EQ(row_text(6), std::string(80, 'X'));
}

TEST(video_bios, teletype_writes_and_moves)
{
    start_screen(video_adapter::vga);
    // The backspace steps back onto the 'o' without erasing it, and 'u' then replaces it, which
    // gives "yu" with the cursor at column 2.
    for (char c : std::string("hi\r\nyo\bu")) {
        video_call(static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c)));
    }
    EXPECT_EQ(row_text(0), "hi");
    EXPECT_EQ(row_text(1), "yu");
    EXPECT_EQ(bios_cursor(), position_word(1, 2));
    video_call(0x0E07); // the bell writes nothing
    EXPECT_EQ(bios_cursor(), position_word(1, 2));
}

TEST(cga_status_port, toggles_bit_0_on_cga_only)
{
    start_screen(video_adapter::cga);
    uint8_t first = port_read(0x3DA) & 1;
    uint8_t second = port_read(0x3DA) & 1;
    uint8_t third = port_read(0x3DA) & 1;
    EXPECT_NE(first, second);
    EXPECT_EQ(first, third);
    start_screen(video_adapter::vga);
    EXPECT_EQ(port_read(0x3DA), 0xFF);
}

// A status port that checks the console's stores: between two retrace
// beginnings at most one cell of video memory may change.
struct retrace_watch {
    std::vector<unsigned char> at_last_retrace;
    bool in_retrace = false;
    int reads = 0;
    int retraces = 0;
    int violations = 0;
};
// Global because the port handler is a plain function without arguments.
retrace_watch watch;

int cells_changed()
{
    const unsigned char *now = real_memory() + 0xB8000;
    int changed = 0;
    for (size_t i = 0; i < 4000; i += 2) {
        if (std::memcmp(now + i, watch.at_last_retrace.data() + i, 2) != 0) {
            ++changed;
        }
    }
    return changed;
}

// Each read flips the retrace bit, so a wait loop ends after a few reads. The comparison must come
// before the new snapshot, which would otherwise wipe out the evidence of a second store.
uint8_t watched_status()
{
    ++watch.reads;
    if (cells_changed() > 1) {
        ++watch.violations;
    }
    watch.in_retrace = !watch.in_retrace;
    if (watch.in_retrace) {
        ++watch.retraces;
        watch.at_last_retrace.assign(real_memory() + 0xB8000,
                                     real_memory() + 0xB8000 + 4000);
    }
    return watch.in_retrace ? 0xF1 : 0xF0;
}

void start_watching()
{
    watch = {};
    watch.at_last_retrace.assign(real_memory() + 0xB8000,
                                 real_memory() + 0xB8000 + 4000);
    port_install(0x3DA, watched_status, nullptr);
}

TEST(retrace_wait, every_direct_store_on_cga_waits)
{
    start_screen(video_adapter::cga);
    start_watching();
    // 15 letters here and the 'Q' below make 16 cells, hence at least 16 retraces; the sequence
    // and the line feed store no character.
    screen_write("ABCDEFGHIJ\x1b[1mKLMNO\n");
    screen_put_char('Q');
    EXPECT_EQ(watch.violations, 0);
    // The last store comes after the last read of the port, so the handler has not seen it and one
    // changed cell is allowed.
    EXPECT_LE(cells_changed(), 1);
    EXPECT_GE(watch.retraces, 16);
    EXPECT_EQ(row_text(0), "ABCDEFGHIJKLMNO");
}

TEST(retrace_wait, vga_and_mda_never_read_the_port)
{
    for (video_adapter adapter : {video_adapter::vga, video_adapter::mda}) {
        start_screen(adapter);
        start_watching();
        screen_write("no waiting here\n");
        EXPECT_EQ(watch.reads, 0);
    }
}

TEST(retrace_wait, through_bios_never_waits)
{
    start_screen(video_adapter::cga);
    write_through_bios = 1;
    start_watching();
    screen_write("bios");
    EXPECT_EQ(watch.reads, 0);
    EXPECT_EQ(row_text(0), "bios");
}

} // namespace
