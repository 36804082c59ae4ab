// The I/O port space: a handler pair per port. A port nothing answers reads
// as FFh and ignores writes, as on an empty bus.
#pragma once

#include <cstdint>

using port_reader = uint8_t (*)();
using port_writer = void (*)(uint8_t value);

void port_install(uint16_t port, port_reader reader, port_writer writer);
