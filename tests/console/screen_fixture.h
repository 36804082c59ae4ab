// A machine with the console on it, for tests that look at the emulated
// screen: cells, cursor, window.
#pragma once

#include "console/console.h"
#include "console/console_internal.h"
#include "console/escape.h"
#include "console_reset.h"
#include "core/interrupts.h"
#include "core/machine.h"
#include "core/memory.h"
#include "host/display.h"
#include "host/display_output.h"
#include "video/video_bios.h"

#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

// Every INT 10h function number the console asked for, in order.
inline std::vector<uint8_t> &video_calls()
{
    static std::vector<uint8_t> calls;
    return calls;
}

inline void watching_video_bios(cpu_registers &registers)
{
    video_calls().push_back(static_cast<uint8_t>(registers.ax >> 8));
    video_bios_interrupt(registers);
}

// Starts the machine with the given adapter (text display, sound off, the
// transcript thrown away), then screen_init and screen_clear.
inline void start_screen(video_adapter adapter)
{
    static int discard = open("/dev/null", O_WRONLY);
    display_output_to(discard);
    machine_options options;
    options.video = adapter;
    options.display = display_kind::text;
    options.sound = "off";
    ASSERT_TRUE(pc_start(options));
    interrupt_install(0x10, watching_video_bios);
    reset_console_state();
    screen_init();
    screen_clear();
    video_calls().clear();
}

inline uint16_t cell_at(int row, int column)
{
    return memory_read16(screen_segment,
                         static_cast<uint16_t>((row * 80 + column) * 2));
}
inline uint8_t glyph_at(int row, int column)
{
    return static_cast<uint8_t>(cell_at(row, column) & 0xFF);
}
inline uint8_t attribute_at(int row, int column)
{
    return static_cast<uint8_t>(cell_at(row, column) >> 8);
}

// The BIOS cursor of the active page as a position word.
inline uint16_t bios_cursor()
{
    uint8_t page = memory_read8(0x40, 0x62);
    return memory_read16(0x40, static_cast<uint16_t>(0x50 + page * 2));
}

inline void set_bios_cursor(int row, int column)
{
    uint8_t page = memory_read8(0x40, 0x62);
    memory_write16(
        0x40, static_cast<uint16_t>(0x50 + page * 2),
        position_word(static_cast<uint8_t>(row), static_cast<uint8_t>(column)));
}

// The text of a row from column 0 to the last non-blank cell.
inline std::string row_text(int row)
{
    std::string text;
    for (int column = 0; column < 80; ++column) {
        text += static_cast<char>(glyph_at(row, column));
    }
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// The program's layout: banner rows 0-2, window rows 3-24.
inline void program_layout()
{
    screen_write("QUELOR banner line one\nbanner line two\n\n");
    window_bottom_right = position_word(24, 79);
    window_top_left = position_word(3, 0);
}

inline void write_bytes(const std::string &bytes)
{
    screen_write(bytes.c_str());
}
