// Every start checks the program's own executable against the checksum
// stored in bytes 28 to 31 of its header.
#pragma once

#include <cstdint>

// Bytes 28 to 31 of the executable, least significant first.
extern unsigned char expected_self_checksum[4];
// The running value over bytes 32 to the end.
extern uint32_t self_checksum;

// Returns only when the executable is unaltered; otherwise (an executable
// that cannot be opened or read included) sounds the alarm and ends the
// program with the failure status.
void examine_self(const char *path);
