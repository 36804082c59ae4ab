// The one read loop through which every file is read for its checksum.
#pragma once

#include <cstdint>

constexpr uint16_t READ_BUFFER_SIZE = 64000;

extern unsigned char read_buffer[READ_BUFFER_SIZE];
extern uint16_t read_size;
// The running value of the two analysis jobs.
extern uint32_t running_checksum;
// Why the last read loop that failed did: the DOS error of the open or the
// read, or 0 when the name stands for a character device (never read) or a
// read gave more than was asked.
extern int read_failure;

// What an error says of a file when it was the machine's own (too many
// open files, not enough memory): the reason, to be said instead of a
// verdict on the file; nullptr for every other error.
const char *machine_failure_reason(int error);

// Called once after the first read (whether or not the open or that read
// succeeded) and before any byte is folded in: where a caller writes its
// progress line.
typedef void (*read_progress)(void *context);

// Opens path read only and folds every byte into *running, chunk by chunk
// through read_buffer; closes the file. Returns 1 when the file opened and
// was read to its end, 0 otherwise (nothing is read from a handle that did
// not open or is a character device, and a failed read ends the loop).
int checksum_file(const char *path, uint32_t *running, read_progress progress,
                  void *context);

// The same loop on a handle that is already open and positioned: folds
// from the current position to the end, then closes the handle.
int checksum_handle(uint16_t handle, uint32_t *running, read_progress progress,
                    void *context);
