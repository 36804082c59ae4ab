// The INT 21h functions of the DOS, one each, and what they share.
#pragma once

#include "core/interrupts.h"
#include "dos/dos_tree.h"

#include <cstdint>
#include <string>

void dos_set_transfer_area(cpu_registers &registers); // 1Ah
void dos_create_file(cpu_registers &registers);       // 3Ch
void dos_create_new_file(cpu_registers &registers);   // 5Bh
void dos_open_file(cpu_registers &registers);         // 3Dh
void dos_close_file(cpu_registers &registers);        // 3Eh
void dos_read_file(cpu_registers &registers);         // 3Fh
void dos_write_file(cpu_registers &registers);        // 40h
void dos_delete_file(cpu_registers &registers);       // 41h
void dos_move_file_pointer(cpu_registers &registers); // 42h
void dos_find_first(cpu_registers &registers);        // 4Eh
void dos_find_next(cpu_registers &registers);         // 4Fh

void dos_succeed(cpu_registers &registers);
void dos_fail(cpu_registers &registers, uint16_t error);

// The path at DS:DX; false when it runs out of its block or is longer
// than DOS takes.
bool dos_read_path(const cpu_registers &registers, char *path, size_t size);

// The transfer area that 1Ah set, and its reset at the DOS's start.
void dos_transfer_area(uint16_t *segment, uint16_t *offset);
void dos_reset_transfer_area();

// Searches: a new start makes the records of an earlier one stale.
void search_reset();

// The file a path names: its directory and its DOS name; 0 or the error.
struct file_target {
    host_directory directory;
    fcb_name name{};
    std::string dos_path; // "C:\DIR\NAME.EXT"
};
uint16_t dos_locate_file(const char *path, file_target *target);

// The name of Z:'s executable.
constexpr const char *PROGRAM_FILE_NAME = PC_PROGRAM_FILE;
