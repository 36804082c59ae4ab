// The three ways a DOS program reaches the PC: a software interrupt with a
// register set, an I/O port, and memory at segment:offset. Nothing else of
// the machine is visible to the program.
#pragma once

#include <cstdint>

// The flags word as the CPU keeps it; only these bits are used.
constexpr uint16_t CPU_FLAG_CARRY = 0x0001;
constexpr uint16_t CPU_FLAG_ZERO = 0x0040;

struct cpu_registers {
    uint16_t ax, bx, cx, dx;
    uint16_t si, di;
    uint16_t ds, es;
    uint16_t flags;
};

// Issues INT number with the registers as given; the handler leaves its
// results in the same registers. An interrupt or function that nothing
// handles returns the registers unchanged, as an unsupported call does on a
// BIOS; DOS answers a function it lacks with carry set and AX = 1.
void cpu_interrupt(uint8_t number, cpu_registers *registers);

uint8_t port_read(uint16_t port);
void port_write(uint16_t port, uint8_t value);

// Real memory: the BIOS data area at 0040h, text video memory at B000h and
// B800h. An address handed out by memory_block_address reaches that block
// instead, from its offset on to its size. Reads outside any memory give
// FFh, as an empty bus does; writes there are dropped.
uint8_t memory_read8(uint16_t segment, uint16_t offset);
uint16_t memory_read16(uint16_t segment, uint16_t offset);
void memory_write8(uint16_t segment, uint16_t offset, uint8_t value);
void memory_write16(uint16_t segment, uint16_t offset, uint16_t value);

// A whole segment:offset, as a register pair such as DS:DX carries it.
struct far_address {
    uint16_t segment;
    uint16_t offset;
};

// The segment:offset of the first byte of one block of the program's
// memory, for a service that takes a buffer (DS:DX and the like). A real PC
// gives the block's own address, its offset 0 to 15; a PC may instead hand
// out a segment that stands for the block alone, as a DOS extender's
// descriptor does, every access through it checked against the block's size
// and writes reaching only a writable block. Such a value is meant for the
// calls that follow (the table of them is small and reuses its oldest
// entry); size counts from the address's offset and stays below 64 KiB
// minus 16 bytes, so a real segment reaches the whole block.
far_address memory_block_address(const void *block, uint32_t size,
                                 bool writable);
