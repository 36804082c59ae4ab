#include "dos/speed/dos_give_back.h"

#include "dos/dos_testing.h"
#include "dos/speed/dos_directory_cache.h"
#include "dos/speed/dos_workers.h"

#include <atomic>

namespace
{

std::atomic<bool> scarce{false};

} // namespace

void speed_layer_give_back()
{
    scarce.store(true, std::memory_order_release);
    // First the threads: afterwards none of them uses a descriptor of a
    // task, so letting go of those closes them.
    workers_settle();
    directory_cache_give_up();
}

void dos_give_back_descriptors()
{
    speed_layer_give_back();
}

bool speed_layer_scarce()
{
    return scarce.load(std::memory_order_acquire);
}

void speed_layer_scarce_reset()
{
    scarce.store(false, std::memory_order_release);
}
