// speaker_tone and beep_short against the port and tick crossing points;
// the speaker device and the tick count beneath them.
#include "core/memory.h"
#include "core/ports.h"
#include "machine/keyboard.h"
#include "pc/bus.h"
#include "speaker/speaker.h"
#include "timer/timer_tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

double seconds_now()
{
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch())
        .count();
}

// Every port access of speaker_tone, in order, as "out 43 B6" or "in 61".
std::vector<std::string> accesses;
uint8_t system_control = 0;

void note(const char *kind, uint16_t port, int value)
{
    char line[32];
    if (value < 0) {
        std::snprintf(line, sizeof line, "%s %02X", kind, port);
    } else {
        std::snprintf(line, sizeof line, "%s %02X %02X", kind, port, value);
    }
    accesses.push_back(line);
}

void out_42(uint8_t value)
{
    note("out", 0x42, value);
}
void out_43(uint8_t value)
{
    note("out", 0x43, value);
}
uint8_t in_61()
{
    note("in", 0x61, -1);
    return system_control;
}
void out_61(uint8_t value)
{
    note("out", 0x61, value);
    system_control = value;
}

class speaker_ports : public testing::Test
{
  protected:
    void SetUp() override
    {
        accesses.clear();
        system_control = 0x30; // other bits of port 61h are kept
        timer_tick_install();
        port_install(0x42, nullptr, out_42);
        port_install(0x43, nullptr, out_43);
        port_install(0x61, in_61, out_61);
    }
};

TEST_F(speaker_ports, a_tone_programs_channel_2_then_opens_the_gate)
{
    speaker_tone(500, 0); // 1193180 / 500 = 2386 = 0952h
    const std::vector<std::string> expected = {
        "in 61",     "out 61 30", "out 43 B6", "out 42 52",
        "out 42 09", "in 61",     "out 61 33", // gate and speaker on
        "in 61",     "out 61 30", "out 43 B6", // off at once: 0 ticks
    };
    EXPECT_EQ(accesses, expected);
    EXPECT_EQ(system_control & 3, 0);
}

TEST_F(speaker_ports, zero_hertz_stays_silent_for_its_duration)
{
    double start = seconds_now();
    speaker_tone(0, 2);
    double length = seconds_now() - start;
    const std::vector<std::string> expected = {"in 61", "out 61 30",
                                               "out 43 B6"};
    EXPECT_EQ(accesses, expected); // never a divisor, never the gate
    EXPECT_GE(length, 0.050);      // between one and two ticks
    EXPECT_LE(length, 0.200);      // (and whatever a busy host adds)
}

TEST_F(speaker_ports, beep_short_lasts_one_to_two_ticks)
{
    double start = seconds_now();
    beep_short();
    double length = seconds_now() - start;
    EXPECT_GE(length, 0.050);
    EXPECT_LE(length, 0.200);
    ASSERT_GE(accesses.size(), 5u);
    EXPECT_EQ(accesses[3], "out 42 52");
    EXPECT_EQ(accesses[4], "out 42 09");
    EXPECT_EQ(system_control & 3, 0);
}

TEST(speaker_device, sounds_while_gate_and_speaker_bits_are_set)
{
    speaker_install();
    port_write(0x43, 0xB6);
    port_write(0x42, 0x52);
    port_write(0x42, 0x09);
    EXPECT_FALSE(speaker_sounding());
    port_write(0x61, 0x01); // gate alone: no sound
    EXPECT_FALSE(speaker_sounding());
    port_write(0x61, port_read(0x61) | 0x03);
    EXPECT_TRUE(speaker_sounding());
    EXPECT_NEAR(speaker_frequency(), 500.08, 0.01);
    port_write(0x61, port_read(0x61) & ~0x03);
    EXPECT_FALSE(speaker_sounding());
}

TEST(speaker_device, machine_tone_leaves_it_off)
{
    speaker_install();
    timer_tick_install();
    speaker_tone(1000, 1);
    EXPECT_FALSE(speaker_sounding());
    EXPECT_EQ(port_read(0x61) & 3, 0);
}

TEST(speaker_device, divisor_zero_counts_65536)
{
    speaker_install();
    port_write(0x43, 0xB6);
    port_write(0x42, 0);
    port_write(0x42, 0);
    port_write(0x61, 3);
    EXPECT_NEAR(speaker_frequency(), 1193180.0 / 65536, 0.001);
    port_write(0x61, 0);
}

TEST(timer_tick, counts_about_18_2_a_second_and_reads_whole)
{
    timer_tick_install();
    uint32_t first = timer_tick_count();
    EXPECT_LT(first, TICKS_PER_DAY);
    // A busy reader of an unchanged count sleeps until the next tick.
    // It wakes at that tick, not a later one: the first new count is the
    // next (a host would have to wake it a whole tick late to miss it).
    uint16_t count = memory_read16(0x0040, 0x006C);
    uint16_t seen = count;
    int reads = 0;
    while ((seen = memory_read16(0x0040, 0x006C)) == count) {
        ++reads;
    }
    EXPECT_EQ(seen, static_cast<uint16_t>(count + 1));
    EXPECT_LT(reads, 20); // slept instead of spinning
    uint32_t whole = static_cast<uint32_t>(memory_read16(0x0040, 0x006E))
                         << 16 |
                     memory_read16(0x0040, 0x006C);
    EXPECT_LE(whole - first, 3u);

    // The rate, whatever the host's pace: each count is taken between two
    // readings of the clock, and the ticks between them are the ticks of
    // 1193182/65536 a second between those moments, give or take one.
    constexpr double TICKS_PER_SECOND = 1193182.0 / 65536;
    double before_first = seconds_now();
    uint32_t from = timer_tick_count();
    double after_first = seconds_now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double before_second = seconds_now();
    uint32_t to = timer_tick_count();
    double after_second = seconds_now();
    double ticks = (to + TICKS_PER_DAY - from) % TICKS_PER_DAY;
    EXPECT_GE(ticks, (before_second - after_first) * TICKS_PER_SECOND - 1);
    EXPECT_LE(ticks, (after_second - before_first) * TICKS_PER_SECOND + 1);
}

} // namespace
