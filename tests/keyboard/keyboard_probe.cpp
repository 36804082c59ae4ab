// A small DOS program for the keyboard tests: it runs on the PC like the
// real one and reports what it saw on standard error.
//   keys           reads keys until the input ends: "key CODE FLAG" each
//   ready-then-read  key_ready twice, then key_read: "ready R R" "key ..."
//   wait           reads one key
//   prompt SECONDS beeps while no key waits, at most SECONDS, then reads
//   beep           one beep_short, then how long it took in seconds
//   busy           computes without end, reaching the PC only by INT 15h
//   stuck          computes without end, never reaching the PC
//   writer PATH    appends numbered lines to a DOS file without end
#include "machine/keyboard.h"
#include "pc/bus.h"
#include "pc/dos_stdio.h"
#include "pc/program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

double seconds_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) +
           static_cast<double>(now.tv_nsec) / 1e9;
}

void report_key()
{
    uint16_t code = 0;
    uint16_t flag = key_read(&code);
    if (flag == KEY_INPUT_ENDED) {
        std::fprintf(stderr, "ended\n");
    } else {
        std::fprintf(stderr, "key %04X %u\n", code, flag);
    }
}

} // namespace

int dos_program_main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "keys") == 0) {
        for (;;) {
            uint16_t code = 0;
            uint16_t flag = key_read(&code);
            if (flag == KEY_INPUT_ENDED) {
                std::fprintf(stderr, "ended\n");
                return 0;
            }
            std::fprintf(stderr, "key %04X %u\n", code, flag);
        }
    }
    if (std::strcmp(mode, "ready-then-read") == 0) {
        uint16_t first = key_ready();
        uint16_t second = key_ready();
        std::fprintf(stderr, "ready %u %u\n", first, second);
        report_key();
        return 0;
    }
    if (std::strcmp(mode, "wait") == 0) {
        std::fprintf(stderr, "waiting\n");
        report_key();
        return 0;
    }
    if (std::strcmp(mode, "prompt") == 0) {
        double limit = argc > 2 ? std::atof(argv[2]) : 3;
        double start = seconds_now();
        unsigned beeps = 0;
        while (key_ready() == 0 && seconds_now() - start < limit) {
            beep_short();
            ++beeps;
        }
        std::fprintf(stderr, "beeps %u\n", beeps);
        if (key_ready() != 0) {
            report_key();
        }
        return 0;
    }
    if (std::strcmp(mode, "beep") == 0) {
        double start = seconds_now();
        beep_short();
        std::fprintf(stderr, "beep %.6f\n", seconds_now() - start);
        return 0;
    }
    if (std::strcmp(mode, "busy") == 0) {
        std::fprintf(stderr, "busy\n");
        volatile uint32_t value = 0;
        for (;;) {
            for (uint32_t i = 0; i < 100000; ++i) {
                value = value * 31 + i;
            }
            cpu_registers registers{};
            cpu_interrupt(0x15, &registers);
        }
    }
    if (std::strcmp(mode, "writer") == 0 && argc > 2) {
        FILE *file = dos_fopen(argv[2], "a");
        if (file == nullptr) {
            return 3;
        }
        std::fprintf(stderr, "writing\n");
        for (unsigned line = 0;; ++line) {
            std::fprintf(file, "%08u\n", line);
        }
    }
    if (std::strcmp(mode, "stuck") == 0) {
        std::fprintf(stderr, "stuck\n");
        volatile uint32_t value = 0;
        for (;;) {
            value = value * 31 + 7;
        }
    }
    std::fprintf(stderr, "unknown mode '%s'\n", mode);
    return 2;
}
