// The crossing points on a real PC in unreal mode: software interrupts
// issued for real, ports with IN and OUT, memory at segment:offset through
// FS. A pointer of the program is a 32-bit offset from the base, whose
// linear address the start-up keeps.
#include "pc/bus.h"
#include "pc/dos_numbers.h"

#include <stdlib.h>

constexpr int REAL_PC_INTERRUPTED_STATUS = 130;

extern "C" {
void real_pc_interrupt(uint32_t number, cpu_registers *registers);
void real_pc_release();
[[noreturn]] void real_pc_exit_request();
extern uint32_t real_pc_base_linear;
extern uint8_t real_pc_critical_error; // set by the INT 24h handler
}

namespace
{

constexpr uint8_t KEYBOARD_INTERRUPT = 0x16;
constexpr uint8_t READ_KEY = 0x00;
constexpr uint16_t CTRL_C_CHARACTER = 0x03;
constexpr uint16_t CTRL_BREAK_KEY = 0x0000;

bool is_break_key(uint16_t key)
{
    return key == CTRL_BREAK_KEY || (key & 0xFF) == CTRL_C_CHARACTER;
}

} // namespace

void cpu_interrupt(uint8_t number, cpu_registers *registers)
{
    uint8_t function = static_cast<uint8_t>(registers->ax >> 8);
    if (number == DOS_INTERRUPT && function == DOS_EXIT) {
        real_pc_release(); // the program ends: the vectors it took go back
    }
    real_pc_critical_error = 0;
    real_pc_interrupt(number, registers);
    // A call that failed after a critical error answered Fail says so,
    // whatever code the DOS gave (some give "path not found"). Get free
    // space fails with AX = FFFFh, the answer for a drive that does not
    // exist: a drive with no disk in it does exist, so it too fails with
    // the critical error's code.
    bool failed = (registers->flags & CPU_FLAG_CARRY) != 0 ||
                  (number == DOS_INTERRUPT && function == DOS_GET_FREE_SPACE &&
                   registers->ax == DOS_NO_SUCH_DRIVE);
    if (real_pc_critical_error != 0 && failed) {
        registers->ax = DOS_CRITICAL_ERROR_FAILED;
        registers->flags |= CPU_FLAG_CARRY;
    }
    // Ctrl-C and Ctrl-Break taken from the keyboard end the program, as
    // they do on the emulated PC's terminal.
    if (number == KEYBOARD_INTERRUPT && function == READ_KEY &&
        is_break_key(registers->ax)) {
        real_pc_exit_request();
    }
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

// Ctrl-C or Ctrl-Break (from the keyboard, or DOS's INT 23h): the program
// ends through the C library's exit, which flushes and closes its streams,
// with the status the emulated PC gives for Ctrl-C.
extern "C" [[noreturn]] void real_pc_exit_request()
{
    exit(REAL_PC_INTERRUPTED_STATUS);
}
