// Lines of Analyzing text through the console, in-process: the text-mode
// transcript, terminal frames sent nowhere, and the slow BIOS path.
#include "console/console.h"
#include "core/machine.h"
#include "host/display_output.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>

namespace
{

constexpr int LINES = 100000;

void start(display_kind kind)
{
    // Static, so /dev/null is opened once and the descriptor serves all three benchmarks.
    static int discard = open("/dev/null", O_WRONLY);
    display_output_to(discard);
    machine_options options;
    options.display = kind;
    options.sound = "off";
    pc_start(options);
    window_top_left = 0;
    // Row 24 (0x18), column 79 (0x4F): with top-left 0 this is the full 80 by 25 screen.
    window_bottom_right = 0x184F;
    screen_init();
    screen_clear();
    screen_write("QUELOR banner\nsecond line\n\n");
    // Only now does the window start at row 3, so the banner above stays put while the measured
    // lines scroll.
    window_top_left = 0x0300;
}

void write_lines(int count)
{
    // A line takes 13 characters of prefix, 50 of padded path and the newline: 64 and the NUL,
    // well inside the array.
    char message[103];
    for (int i = 0; i < count; ++i) {
        snprintf(message, sizeof message, "\xfe Analyzing  %-50s\n",
                 "C:\\SOME\\DIR\\PROGRAM.EXE");
        screen_write(message);
    }
}

void lines_through_console(benchmark::State &state, display_kind kind,
                           uint8_t through_bios)
{
    // Machine start and banner come before the loop and stay out of the timing.
    start(kind);
    write_through_bios = through_bios;
    for (auto _ : state) {
        write_lines(LINES);
    }
    // The setting is a global that outlives this benchmark, so it goes back to direct output.
    write_through_bios = 0;
    state.SetItemsProcessed(state.iterations() * LINES);
}

void text_mode(benchmark::State &state)
{
    lines_through_console(state, display_kind::text, 0);
}
void terminal_mode_to_null(benchmark::State &state)
{
    lines_through_console(state, display_kind::terminal, 0);
}
void text_mode_through_bios(benchmark::State &state)
{
    lines_through_console(state, display_kind::text, 1);
}

} // namespace

BENCHMARK(text_mode)->Unit(benchmark::kMillisecond);
BENCHMARK(terminal_mode_to_null)->Unit(benchmark::kMillisecond);
BENCHMARK(text_mode_through_bios)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
