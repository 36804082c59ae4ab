// The crossing points on a real PC in unreal mode: software interrupts
// issued for real, ports with IN and OUT, memory at segment:offset through
// FS. A pointer of the program is a 32-bit offset from the base, whose
// linear address the start-up keeps.
#include "pc/bus.h"

#include <stdlib.h>

constexpr int REAL_PC_INTERRUPTED_STATUS = 130;

extern "C" {
void real_pc_interrupt(uint32_t number, cpu_registers *registers);
void real_pc_release();
extern uint32_t real_pc_base_linear;
}

void cpu_interrupt(uint8_t number, cpu_registers *registers)
{
    if (number == 0x21 && registers->ax >> 8 == 0x4C) {
        real_pc_release(); // the program ends: the vectors it took go back
    }
    real_pc_interrupt(number, registers);
}

uint8_t port_read(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void port_write(uint16_t port, uint8_t value)
{
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

uint8_t memory_read8(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    uint32_t at = offset;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(at)
                 : "memory");
    return value;
}

uint16_t memory_read16(uint16_t segment, uint16_t offset)
{
    uint16_t value;
    uint32_t at = offset;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(at)
                 : "memory");
    return value;
}

void memory_write8(uint16_t segment, uint16_t offset, uint8_t value)
{
    uint32_t at = offset;
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(at), "q"(value)
                 : "memory");
}

void memory_write16(uint16_t segment, uint16_t offset, uint16_t value)
{
    uint32_t at = offset;
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"(at), "r"(value)
                 : "memory");
}

far_address memory_block_address(const void *block, uint32_t, bool)
{
    uint32_t linear = real_pc_base_linear + reinterpret_cast<uint32_t>(block);
    return {static_cast<uint16_t>(linear >> 4),
            static_cast<uint16_t>(linear & 0xF)};
}

// Ctrl-Break: the program ends through the C library's exit, which flushes
// and closes its streams, with the status the emulated PC gives for Ctrl-C.
extern "C" [[noreturn]] void real_pc_exit_request()
{
    exit(REAL_PC_INTERRUPTED_STATUS);
}
