#include "video/retrace.h"

#include "core/ports.h"

namespace
{

constexpr uint16_t CGA_STATUS_PORT = 0x3DA;
constexpr uint8_t STATUS_RETRACE = 0x01;
// The port's unused upper bits read as set on the card.
constexpr uint8_t STATUS_IDLE_BITS = 0xF0;

bool in_retrace = false;

// Each read sees the beam one step on: a retrace begins or ends.
uint8_t read_status()
{
    in_retrace = !in_retrace;
    return static_cast<uint8_t>(STATUS_IDLE_BITS |
                                (in_retrace ? STATUS_RETRACE : 0));
}

} // namespace

void retrace_install(video_adapter kind)
{
    in_retrace = false;
    if (kind == video_adapter::cga) {
        port_install(CGA_STATUS_PORT, read_status, nullptr);
    } else {
        port_install(CGA_STATUS_PORT, nullptr, nullptr);
    }
}
