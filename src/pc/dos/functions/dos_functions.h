// The INT 21h functions of the DOS, one each, and what they share. Each
// returns 0 or the DOS error code; the dispatcher sets carry and AX from
// it, once for every function. A function that succeeds leaves its results
// in the registers.
#pragma once

#include "core/interrupts.h"
#include "dos/drives/dos_drives.h"
#include "pc/dos_numbers.h"

#include <cstdint>
#include <string>

uint16_t dos_set_transfer_area(cpu_registers &registers); // 1Ah
uint16_t dos_create_file(cpu_registers &registers);       // 3Ch
uint16_t dos_create_new_file(cpu_registers &registers);   // 5Bh
uint16_t dos_open_file(cpu_registers &registers);         // 3Dh
uint16_t dos_close_file(cpu_registers &registers);        // 3Eh
uint16_t dos_read_file(cpu_registers &registers);         // 3Fh
uint16_t dos_write_file(cpu_registers &registers);        // 40h
uint16_t dos_delete_file(cpu_registers &registers);       // 41h
uint16_t dos_move_file_pointer(cpu_registers &registers); // 42h
uint16_t dos_find_first(cpu_registers &registers);        // 4Eh
uint16_t dos_find_next(cpu_registers &registers);         // 4Fh
uint16_t dos_get_free_space(cpu_registers &registers);    // 36h
uint16_t dos_ioctl(cpu_registers &registers);             // 44h

// The path at DS:DX; false when it runs out of its block or is longer
// than DOS takes.
bool dos_read_path(const cpu_registers &registers, char *path, size_t size);

// The transfer area that 1Ah set, and its reset at the DOS's start.
void dos_transfer_area(uint16_t *segment, uint16_t *offset);
void dos_reset_transfer_area();

// Searches: a new start makes the records of an earlier one stale.
void search_reset();

// The file a path names, located on its drive; 0 or the error.
uint16_t dos_locate_file(const char *path, file_target *target);

// The name of Z:'s executable.
constexpr const char *PROGRAM_FILE_NAME = PC_PROGRAM_FILE;
