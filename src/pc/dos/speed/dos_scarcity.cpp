/*
 * One atomic flag: a thread that reads it as set also sees what the marking thread wrote before.
 */
#include "dos/speed/dos_scarcity.h"

#include <atomic>

namespace
{

std::atomic<bool> scarce{false};

} // namespace

bool speed_layer_scarce()
{
    return scarce.load(std::memory_order_acquire);
}

void speed_layer_mark_scarce()
{
    scarce.store(true, std::memory_order_release);
}

void speed_layer_scarce_reset()
{
    scarce.store(false, std::memory_order_release);
}
