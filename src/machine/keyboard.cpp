/*
 * Takes keystrokes from the BIOS and sounds the speaker through the timer's ports. key_ready calls
 * cpu_interrupt directly because its answer is the zero flag, which a register_block does not
 * carry; key_read goes through interrupt_call and takes a set carry as the end of input.
 */
#include "machine/keyboard.h"

#include "machine/dos_services.h"
#include "pc/bus.h"

namespace
{

constexpr uint8_t KEYBOARD_INTERRUPT = 0x16;
constexpr uint16_t READ_KEY = 0x00;
// A whole AX value with the function in its high byte, unlike READ_KEY, which goes into ah alone.
constexpr uint16_t CHECK_KEY = 0x0100;

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint16_t TICK_COUNT_OFFSET = 0x006C;

constexpr uint16_t CHANNEL_2_PORT = 0x42;
constexpr uint16_t TIMER_CONTROL_PORT = 0x43;
constexpr uint16_t SPEAKER_PORT = 0x61;
// Channel 2, low byte then high byte, square wave, binary.
constexpr uint8_t CHANNEL_2_SQUARE_WAVE = 0xB6;
constexpr uint8_t GATE_AND_SPEAKER = 0x03;
constexpr uint32_t TIMER_INPUT_HZ = 1193180;
constexpr uint32_t LARGEST_DIVISOR = 0xFFFF;

constexpr uint16_t CTRL_BREAK_CODE = 3;
constexpr uint16_t CTRL_C_CHARACTER = 3;

void speaker_gate_off()
{
    // Clears bits 0 and 1 and writes the port's other bits back as read.
    port_write(SPEAKER_PORT, static_cast<uint8_t>(port_read(SPEAKER_PORT) &
                                                  ~GATE_AND_SPEAKER));
}

uint16_t tick_count()
{
    return memory_read16(BIOS_DATA_SEGMENT, TICK_COUNT_OFFSET);
}

} // namespace

uint16_t key_ready()
{
    cpu_registers registers{};
    registers.ax = CHECK_KEY;
    cpu_interrupt(KEYBOARD_INTERRUPT, &registers);
    return (registers.flags & CPU_FLAG_ZERO) != 0 ? 0 : 1;
}

uint16_t key_read(uint16_t *code)
{
    register_block in{};
    register_block out{};
    in.ah = READ_KEY;
    if (interrupt_call(KEYBOARD_INTERRUPT, &in, &out) != 0) {
        *code = 0;
        return KEY_INPUT_ENDED;
    }
    uint16_t character = out.al & 0xFF;
    uint16_t scan = out.ah & 0xFF;
    if (character != 0) {
        *code = character;
    } else if (scan != 0) {
        *code = scan;
    } else {
        *code = CTRL_BREAK_CODE;
    }
    // The result tells overlapping codes apart: 48h with 0 is the letter H, 48h with 1 is the Up
    // key's scan code.
    return character == 0 || character == CTRL_C_CHARACTER ? 1 : 0;
}

void speaker_tone(uint16_t frequency, uint16_t ticks)
{
    if (frequency != 0) {
        // For 500 Hz this is 2386, or 0952h, sent below as 52h and then 09h, the order the control
        // byte announces.
        uint32_t divisor = TIMER_INPUT_HZ / frequency;
        if (divisor > LARGEST_DIVISOR) {
            divisor = LARGEST_DIVISOR; // below 19 Hz: the lowest tone
        }
        speaker_gate_off();
        port_write(TIMER_CONTROL_PORT, CHANNEL_2_SQUARE_WAVE);
        port_write(CHANNEL_2_PORT, static_cast<uint8_t>(divisor & 0xFF));
        port_write(CHANNEL_2_PORT, static_cast<uint8_t>(divisor >> 8));
        port_write(SPEAKER_PORT, static_cast<uint8_t>(port_read(SPEAKER_PORT) |
                                                      GATE_AND_SPEAKER));
    }
    if (ticks != 0) {
        // The first tick may be partly over, so 2 ticks last between one and two full periods.
        // count wraps at 16 bits just as tick_count does. With frequency 0 this is a timed
        // silence.
        uint16_t count = tick_count();
        for (uint16_t i = 0; i < ticks; ++i) {
            while (tick_count() == count) {
            }
            ++count;
        }
    }
    speaker_gate_off();
    port_write(TIMER_CONTROL_PORT, CHANNEL_2_SQUARE_WAVE);
}

void beep_short()
{
    speaker_tone(500, 2);
}
