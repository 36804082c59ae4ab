// The trailer that the build appends to the executable: a tag and the file
// checksum of every byte before the trailer, least significant byte first.
#pragma once

#include <cstddef>

constexpr char PROGRAM_TRAILER_TAG[4] = {'Q', 'S', 'U', 'M'};
constexpr size_t PROGRAM_TRAILER_SIZE = 8;
