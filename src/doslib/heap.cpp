// malloc, realloc and free over the program's own DOS memory block: the
// heap starts behind the program's data and the block grows (INT 21h
// function 4Ah) when the heap needs more. The header asks DOS for all it
// has (the most memory FFFFh paragraphs), so that DOS gives the program
// the largest free block rather than the first one that holds it; the
// start gives back all but the program's own part, and the heap grows
// from there.
#include "doslib.h"

#include "pc/bus.h"
#include "pc/dos_numbers.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// The first byte past the program's data, from the link.
extern "C" char __heap_start[];

namespace
{

constexpr uint32_t ALIGNMENT = 16;
constexpr uint32_t GROWTH = 16 * 1024; // the block grows at least this much
constexpr uint32_t PARAGRAPH = 16;

// Each block begins with its header; size counts the header too.
struct block_header {
    uint32_t size;
    uint32_t in_use;
    uint32_t padding[2];
};
static_assert(sizeof(block_header) == ALIGNMENT);

uint16_t program_segment = 0;
char *heap_top = nullptr;   // past the last block
char *heap_limit = nullptr; // past the DOS memory block

uint32_t linear_of(const void *pointer)
{
    far_address address = memory_block_address(pointer, 1, true);
    return static_cast<uint32_t>(address.segment) * PARAGRAPH + address.offset;
}

// Asks DOS to make the program's block end at linear address end.
bool resize_block(uint32_t end)
{
    uint32_t paragraphs =
        (end - static_cast<uint32_t>(program_segment) * PARAGRAPH + PARAGRAPH -
         1) /
        PARAGRAPH;
    if (paragraphs > 0xFFFF) {
        return false;
    }
    cpu_registers registers = {};
    registers.ax = DOS_RESIZE_BLOCK << 8;
    registers.bx = static_cast<uint16_t>(paragraphs);
    registers.es = program_segment;
    cpu_interrupt(DOS_INTERRUPT, &registers);
    return (registers.flags & CPU_FLAG_CARRY) == 0;
}

// Makes room for needed more bytes above heap_top.
bool grow_heap(uint32_t needed)
{
    uint32_t room = static_cast<uint32_t>(heap_limit - heap_top);
    if (room >= needed) {
        return true;
    }
    uint32_t limit = linear_of(heap_limit);
    uint32_t wish = needed - room < GROWTH ? GROWTH : needed - room;
    if (!resize_block(limit + wish)) {
        wish = needed - room;
        if (!resize_block(limit + wish)) {
            return false;
        }
    }
    heap_limit += wish;
    return true;
}

block_header *header_of(void *block)
{
    return reinterpret_cast<block_header *>(static_cast<char *>(block) -
                                            sizeof(block_header));
}

block_header *next_of(block_header *header)
{
    return reinterpret_cast<block_header *>(reinterpret_cast<char *>(header) +
                                            header->size);
}

bool is_last(block_header *header)
{
    return reinterpret_cast<char *>(next_of(header)) == heap_top;
}

// Joins the free blocks that follow header into it.
void absorb_free_followers(block_header *header)
{
    while (!is_last(header) && next_of(header)->in_use == 0) {
        header->size += next_of(header)->size;
    }
}

// Cuts the block down to size, the rest a free block of its own.
void split(block_header *header, uint32_t size)
{
    if (header->size - size >= 2 * sizeof(block_header)) {
        auto *rest = reinterpret_cast<block_header *>(
            reinterpret_cast<char *>(header) + size);
        rest->size = header->size - size;
        rest->in_use = 0;
        header->size = size;
    }
}

// The block size for a request, header included; 0 when too large.
uint32_t block_size_for(size_t request)
{
    if (request > 0x9FFFF) {
        return 0; // more than conventional memory holds
    }
    return (static_cast<uint32_t>(request) + sizeof(block_header) + ALIGNMENT -
            1) &
           ~(ALIGNMENT - 1);
}

} // namespace

void dos_heap_start(uint16_t psp_segment)
{
    program_segment = psp_segment;
    heap_top = __heap_start;
    uint32_t block_end =
        static_cast<uint32_t>(memory_read16(psp_segment, 2)) * PARAGRAPH;
    uint32_t start = linear_of(__heap_start);
    if (block_end > start && resize_block(start)) {
        block_end = start; // the rest is DOS's again
    }
    heap_limit = __heap_start + (block_end > start ? block_end - start : 0);
}

extern "C" {

void *malloc(size_t request)
{
    uint32_t size = block_size_for(request);
    if (size == 0 || heap_top == nullptr) {
        return nullptr;
    }
    for (auto *header = reinterpret_cast<block_header *>(__heap_start);
         reinterpret_cast<char *>(header) < heap_top;
         header = next_of(header)) {
        if (header->in_use == 0) {
            absorb_free_followers(header);
            if (header->size >= size) {
                split(header, size);
                header->in_use = 1;
                return header + 1;
            }
            if (is_last(header)) {
                heap_top = reinterpret_cast<char *>(header); // grow it
                break;
            }
        }
    }
    if (!grow_heap(size)) {
        return nullptr;
    }
    auto *header = reinterpret_cast<block_header *>(heap_top);
    header->size = size;
    header->in_use = 1;
    heap_top += size;
    return header + 1;
}

void free(void *block)
{
    if (block == nullptr) {
        return;
    }
    block_header *header = header_of(block);
    header->in_use = 0;
    absorb_free_followers(header);
    if (is_last(header)) {
        heap_top = reinterpret_cast<char *>(header);
    }
}

void *realloc(void *block, size_t request)
{
    if (block == nullptr) {
        return malloc(request);
    }
    if (request == 0) {
        free(block);
        return nullptr;
    }
    uint32_t size = block_size_for(request);
    if (size == 0) {
        return nullptr;
    }
    block_header *header = header_of(block);
    absorb_free_followers(header);
    if (header->size >= size) {
        split(header, size);
        return block;
    }
    if (is_last(header) && grow_heap(size - header->size)) {
        heap_top += size - header->size;
        header->size = size;
        return block;
    }
    void *moved = malloc(request);
    if (moved == nullptr) {
        return nullptr; // the old block stays as it was
    }
    memcpy(moved, block, header->size - sizeof(block_header));
    free(block);
    return moved;
}

} // extern "C"
