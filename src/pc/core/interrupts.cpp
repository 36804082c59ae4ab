#include "core/interrupts.h"

#include <array>

namespace {
std::array<interrupt_handler, 256> vectors{};
}

void interrupt_install(uint8_t number, interrupt_handler handler)
{
    vectors[number] = handler;
}

void cpu_interrupt(uint8_t number, cpu_registers *registers)
{
    // A vector nothing installed points at an IRET: registers unchanged.
    if (registers != nullptr && vectors[number] != nullptr) {
        vectors[number](*registers);
    }
}
