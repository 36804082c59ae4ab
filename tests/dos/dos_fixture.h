// A DOS whose C: is a fresh temporary directory, and small helpers for
// reaching it as the program does.
#pragma once

#include "core/options.h"
#include "machine/dos_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class dos_drive : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the DOS anew with C: at root (and the given fault hooks).
    void start(const std::vector<std::string> &faults = {});
    machine_options options() const;

    std::string host(const std::string &relative) const;
    void write_host(const std::string &relative, const std::string &bytes);
    std::string read_host(const std::string &relative) const;
    void make_directory(const std::string &relative);
    bool host_exists(const std::string &relative) const;

    // The names that a find-first/next pass yields, in order.
    std::vector<std::string> list(const std::string &pattern,
                                  uint16_t mask = 0x37);
    // The attribute of the one entry a search finds, or -1.
    int attribute_of(const std::string &path, uint16_t mask = 0x37);
    // The bytes of a DOS file read through INT 21h, or "<error N>".
    std::string read_dos(const std::string &path);

    std::string root;    // C:\ on the host
    std::string outside; // a directory beside it, out of any drive's reach
};

// Points in's DS:DX at a block of the test's memory, as the program does.
void point_at_block(register_block *in, const void *block, uint32_t size,
                    bool writable);

// A raw INT 21h call through the register block; the result as
// interrupt_call gives it.
int dos_call(uint8_t function, uint8_t al, const char *path, uint16_t cx = 0,
             uint16_t *ax = nullptr);
