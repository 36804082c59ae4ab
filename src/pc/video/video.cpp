/*
 * Resets the adapter, then sets up its status port and the INT 10h handler; it reports success.
 */
#include "video/video.h"

#include "core/interrupts.h"
#include "video/adapter.h"
#include "video/retrace.h"
#include "video/video_bios.h"

bool video_install(const machine_options &options)
{
    adapter_reset(options.video);
    retrace_install(options.video);
    interrupt_install(0x10, video_bios_interrupt);
    return true;
}
