/*
 * Port writes update the divisor and gate state, from which one shared check works out whether a
 * tone sounds and at what pitch. The host's sound call is made only when that result differs from
 * the last one reported. A tone needs a divisor loaded since the last channel 2 mode word and both
 * low bits of port 61h set, in either order.
 */
#include "speaker/speaker.h"

#include "core/ports.h"
#include "host/sound.h"

namespace
{

constexpr uint16_t CHANNEL_2_PORT = 0x42;
constexpr uint16_t TIMER_CONTROL_PORT = 0x43;
constexpr uint16_t SYSTEM_CONTROL_PORT = 0x61;
constexpr uint8_t GATE_AND_SPEAKER = 0x03;

// Kept in the order of bits 4-5 of the control byte, which write_control casts straight to this
// type.
enum class access { latch, low_only, high_only, low_then_high };

uint8_t system_control = 0;
access channel_access = access::low_then_high;
bool high_byte_next = false;
uint8_t low_byte = 0;
uint32_t divisor = 0x10000;
bool counting = false; // a divisor was loaded since the last control word

bool reported_sounding = false;
double reported_frequency = 0;

double frequency_now()
{
    return static_cast<double>(TIMER_INPUT_HZ) / divisor;
}

void report_change()
{
    bool sounding =
        counting && (system_control & GATE_AND_SPEAKER) == GATE_AND_SPEAKER;
    double frequency = sounding ? frequency_now() : 0;
    // Exact comparison works because equal divisors give equal quotients; silence counts as 0 Hz,
    // so a divisor loaded with the gate closed reports nothing.
    if (sounding != reported_sounding || frequency != reported_frequency) {
        reported_sounding = sounding;
        reported_frequency = frequency;
        sound_speaker(sounding, frequency);
    }
}

void load_divisor(uint32_t value)
{
    divisor = value == 0 ? 0x10000 : value; // 0 counts 65536
    counting = true;
    report_change();
}

void write_control(uint8_t value)
{
    if ((value >> 6) != 2) {
        return; // channels 0 and 1 are not the speaker's
    }
    auto mode = static_cast<access>((value >> 4) & 3);
    // A latch command changes no state, so a half-written divisor keeps its place.
    if (mode == access::latch) {
        return;
    }
    channel_access = mode;
    high_byte_next = false;
    counting = false; // a new mode: the output waits for its count
    report_change();
}

void write_channel_2(uint8_t value)
{
    switch (channel_access) {
    case access::latch:
        break;
    case access::low_only:
        load_divisor(value);
        break;
    case access::high_only:
        load_divisor(static_cast<uint32_t>(value) << 8);
        break;
    case access::low_then_high:
        if (!high_byte_next) {
            // The old divisor stays in force until the high byte comes: A9h then 04h loads 04A9h =
            // 1193, about 1000 Hz.
            low_byte = value;
            high_byte_next = true;
        } else {
            high_byte_next = false;
            load_divisor(static_cast<uint32_t>(value) << 8 | low_byte);
        }
        break;
    }
}

uint8_t read_system_control()
{
    return system_control;
}

void write_system_control(uint8_t value)
{
    system_control = value;
    report_change();
}

} // namespace

void speaker_install()
{
    system_control = 0;
    channel_access = access::low_then_high;
    high_byte_next = false;
    divisor = 0x10000;
    counting = false;
    reported_sounding = false;
    reported_frequency = 0;
    port_install(TIMER_CONTROL_PORT, nullptr, write_control);
    port_install(CHANNEL_2_PORT, nullptr, write_channel_2);
    port_install(SYSTEM_CONTROL_PORT, read_system_control,
                 write_system_control);
}

bool speaker_sounding()
{
    return reported_sounding;
}

double speaker_frequency()
{
    return reported_frequency;
}
