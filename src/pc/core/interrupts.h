// The interrupt vector table: one handler per interrupt number. Each
// handler dispatches on AH through a table of its own.
#pragma once

#include "pc/bus.h"

using interrupt_handler = void (*)(cpu_registers &registers);

void interrupt_install(uint8_t number, interrupt_handler handler);

// Called after every software interrupt the program issues: the display's
// clock for drawing frames while output streams. One watcher; null removes.
using interrupt_watcher = void (*)();
void interrupt_watch(interrupt_watcher watcher);

// Called before every software interrupt is dispatched: where the PC ends
// the program at a safe point when the host asked it to stop (Ctrl-C,
// SIGTERM). One checkpoint; null removes.
using interrupt_checkpoint = void (*)(uint8_t number,
                                      const cpu_registers &registers);
void interrupt_install_checkpoint(interrupt_checkpoint checkpoint);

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
    registers.flags =
        static_cast<uint16_t>(on ? registers.flags | CPU_FLAG_CARRY
                                 : registers.flags & ~CPU_FLAG_CARRY);
}
inline void set_zero(cpu_registers &registers, bool on)
{
    registers.flags =
        static_cast<uint16_t>(on ? registers.flags | CPU_FLAG_ZERO
                                 : registers.flags & ~CPU_FLAG_ZERO);
}
