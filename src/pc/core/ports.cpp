/*
 * Maps port numbers to handler pairs, which port_read and port_write look up at each access.
 */
#include "core/ports.h"

#include "pc/bus.h"

#include <map>

namespace
{
struct port_handlers {
    port_reader reader;
    port_writer writer;
};
std::map<uint16_t, port_handlers> &ports()
{
    // Built on first use, so installing works even during static initialisation.
    static std::map<uint16_t, port_handlers> table;
    return table;
}
} // namespace

void port_install(uint16_t port, port_reader reader, port_writer writer)
{
    // Installing again replaces both handlers; either may be null.
    ports()[port] = {reader, writer};
}

uint8_t port_read(uint16_t port)
{
    auto found = ports().find(port);
    if (found == ports().end() || found->second.reader == nullptr) {
        return 0xFF;
    }
    return found->second.reader();
}

void port_write(uint16_t port, uint8_t value)
{
    auto found = ports().find(port);
    if (found != ports().end() && found->second.writer != nullptr) {
        found->second.writer(value);
    }
}
