// The interrupt vector table: one handler per interrupt number. Each
// handler dispatches on AH through a table of its own.
#pragma once

#include "pc/bus.h"

using interrupt_handler = void (*)(cpu_registers &registers);

void interrupt_install(uint8_t number, interrupt_handler handler);

inline uint8_t register_high(uint16_t value)
{
    return static_cast<uint8_t>(value >> 8);
}
inline uint8_t register_low(uint16_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}
inline void set_register_high(uint16_t &value, uint8_t byte)
{
    value = static_cast<uint16_t>((value & 0x00FF) | byte << 8);
}
inline void set_register_low(uint16_t &value, uint8_t byte)
{
    value = static_cast<uint16_t>((value & 0xFF00) | byte);
}
inline void set_carry(cpu_registers &registers, bool on)
{
    registers.flags = static_cast<uint16_t>(
        on ? registers.flags | CPU_FLAG_CARRY
           : registers.flags & ~CPU_FLAG_CARRY);
}
inline void set_zero(cpu_registers &registers, bool on)
{
    registers.flags = static_cast<uint16_t>(
        on ? registers.flags | CPU_FLAG_ZERO : registers.flags & ~CPU_FLAG_ZERO);
}
