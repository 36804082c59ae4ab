// The C library's start and end: the arguments from the program segment
// prefix, the program's path from its environment, and the exit.
#include "doslib.h"

#include "pc/bus.h"
#include "pc/dos_numbers.h"
#include "pc/program.h"

#include <stdlib.h>

namespace
{

constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL = 0x81;
constexpr uint16_t TAIL_CAPACITY = 127;
constexpr uint16_t ENVIRONMENT_LIMIT = 32768;
constexpr int MAX_ARGUMENTS = TAIL_CAPACITY / 2 + 2;
constexpr uint16_t PROGRAM_PATH_SIZE = 128;

char tail[TAIL_CAPACITY + 1];
char program_path[PROGRAM_PATH_SIZE];
char *argument_list[MAX_ARGUMENTS + 1];

bool is_blank(char character)
{
    return character == ' ' || character == '\t';
}

// The path behind the environment's strings (DOS 3 and later): after the
// empty string that ends them, a count word of 1, then the path. Empty when
// the environment holds none or it does not fit.
void read_program_path(uint16_t psp_segment)
{
    program_path[0] = '\0';
    uint16_t environment = memory_read16(psp_segment, PSP_ENVIRONMENT);
    if (environment == 0) {
        return;
    }
    uint16_t at = 0;
    while (at < ENVIRONMENT_LIMIT && memory_read8(environment, at) != 0) {
        while (at < ENVIRONMENT_LIMIT && memory_read8(environment, at) != 0) {
            ++at;
        }
        ++at; // past the string's NUL
    }
    ++at; // past the empty string
    if (at >= ENVIRONMENT_LIMIT || memory_read16(environment, at) != 1) {
        return;
    }
    at = static_cast<uint16_t>(at + 2);
    uint16_t length = 0;
    for (;; ++length) {
        if (length == PROGRAM_PATH_SIZE) {
            program_path[0] = '\0';
            return;
        }
        char character = static_cast<char>(
            memory_read8(environment, static_cast<uint16_t>(at + length)));
        program_path[length] = character;
        if (character == '\0') {
            return;
        }
    }
}

// Cuts the command tail at blanks into argument_list from entry 1 on;
// returns the count with argument 0.
int split_tail(uint16_t psp_segment)
{
    uint16_t length = memory_read8(psp_segment, PSP_TAIL_LENGTH);
    if (length > TAIL_CAPACITY) {
        length = TAIL_CAPACITY;
    }
    for (uint16_t i = 0; i < length; ++i) {
        tail[i] = static_cast<char>(
            memory_read8(psp_segment, static_cast<uint16_t>(PSP_TAIL + i)));
        if (tail[i] == '\r') {
            length = i;
            break;
        }
    }
    tail[length] = '\0';
    int count = 1;
    char *cursor = tail;
    while (*cursor != '\0' && count < MAX_ARGUMENTS) {
        while (is_blank(*cursor)) {
            *cursor++ = '\0';
        }
        if (*cursor == '\0') {
            break;
        }
        argument_list[count++] = cursor;
        while (*cursor != '\0' && !is_blank(*cursor)) {
            ++cursor;
        }
    }
    argument_list[count] = nullptr;
    return count;
}

} // namespace

extern "C" [[noreturn]] void dos_c_start(uint16_t psp_segment)
{
    dos_heap_start(psp_segment);
    read_program_path(psp_segment);
    argument_list[0] = program_path;
    int count = split_tail(psp_segment);
    exit(dos_program_main(count, argument_list));
}

extern "C" [[noreturn]] void exit(int status)
{
    dos_streams_close_all();
    for (;;) {
        cpu_registers registers = {};
        registers.ax = static_cast<uint16_t>(DOS_EXIT << 8 | (status & 0xFF));
        cpu_interrupt(DOS_INTERRUPT, &registers);
    }
}
