/*
 * Dispatches software interrupts through a table of handlers. The checkpoint runs first, so it can
 * end the program before the handler has acted; the watcher runs last and sees the handler's
 * effects.
 */
#include "core/interrupts.h"

#include <array>

namespace
{
std::array<interrupt_handler, 256> vectors{};
interrupt_watcher watcher = nullptr;
interrupt_checkpoint checkpoint = nullptr;
} // namespace

void interrupt_install(uint8_t number, interrupt_handler handler)
{
    vectors[number] = handler;
}

void cpu_interrupt(uint8_t number, cpu_registers *registers)
{
    if (checkpoint != nullptr && registers != nullptr) {
        checkpoint(number, *registers);
    }
    // A vector nothing installed points at an IRET: registers unchanged.
    if (registers != nullptr && vectors[number] != nullptr) {
        vectors[number](*registers);
    }
    // Runs even when no handler was installed or registers is null.
    if (watcher != nullptr) {
        watcher();
    }
}

void interrupt_watch(interrupt_watcher new_watcher)
{
    watcher = new_watcher;
}

void interrupt_install_checkpoint(interrupt_checkpoint new_checkpoint)
{
    checkpoint = new_checkpoint;
}
