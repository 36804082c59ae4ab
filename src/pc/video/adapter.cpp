/*
 * Apart from the card kind, the screen state lives in the emulated machine's own memory, so the
 * getters see whatever a program has written there. A reset picks the card, clears the video
 * memory and fills in the BIOS data area. The kind it stores then decides the page count and the
 * base address that later page lookups use.
 */
#include "video/adapter.h"

#include "core/memory.h"

#include <cstring>

namespace
{

// The BIOS data area, as linear addresses.
constexpr uint32_t BDA_EQUIPMENT = 0x410;
constexpr uint32_t BDA_MODE = 0x449;
constexpr uint32_t BDA_COLUMNS = 0x44A;
constexpr uint32_t BDA_PAGE_SIZE = 0x44C;
constexpr uint32_t BDA_PAGE_START = 0x44E;
constexpr uint32_t BDA_CURSORS = 0x450;
constexpr uint32_t BDA_CURSOR_SHAPE = 0x460;
constexpr uint32_t BDA_ACTIVE_PAGE = 0x462;
constexpr uint32_t BDA_CRTC_PORT = 0x463;
constexpr uint32_t BDA_ROWS_LESS_ONE = 0x484;

constexpr uint32_t MONO_MEMORY = 0xB0000;
constexpr uint32_t COLOUR_MEMORY = 0xB8000;
constexpr uint8_t COLOUR_PAGES = 8;

video_adapter current_kind = video_adapter::vga;

unsigned char *bda(uint32_t linear)
{
    return real_memory() + linear;
}

void write_word(uint32_t linear, uint16_t value)
{
    bda(linear)[0] = static_cast<unsigned char>(value & 0xFF);
    bda(linear)[1] = static_cast<unsigned char>(value >> 8);
}

uint16_t read_word(uint32_t linear)
{
    return static_cast<uint16_t>(bda(linear)[0] | bda(linear)[1] << 8);
}

// Writes whole cells, a space and attribute 07h; the bound i + 1 < bytes keeps the second byte of
// a pair inside the range.
void blank(uint32_t linear, uint32_t bytes)
{
    unsigned char *cells = real_memory() + linear;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
}

} // namespace

void adapter_reset(video_adapter kind)
{
    current_kind = kind;
    bool mono = kind == video_adapter::mda;
    // Neither card's memory holds anything of a previous machine.
    std::memset(real_memory() + MONO_MEMORY, 0, 0x10000);
    // Must follow the clearing, which covers both cards' memory and would wipe these blanks. Eight
    // colour pages of 4096 bytes fill B8000h to BFFFFh exactly.
    blank(mono ? MONO_MEMORY : COLOUR_MEMORY,
          mono ? PAGE_BYTES : PAGE_BYTES * COLOUR_PAGES);

    // Equipment word bits 4-5: 10b an 80-column colour card, 11b mono.
    uint16_t equipment = read_word(BDA_EQUIPMENT);
    // The other equipment bits are kept: for a colour card 0071h becomes 0061h.
    equipment =
        static_cast<uint16_t>((equipment & ~0x0030) | (mono ? 0x0030 : 0x0020));
    write_word(BDA_EQUIPMENT, equipment);
    *bda(BDA_MODE) = mono ? 7 : 3;
    write_word(BDA_COLUMNS, SCREEN_COLUMNS);
    write_word(BDA_PAGE_SIZE, static_cast<uint16_t>(PAGE_BYTES));
    write_word(BDA_PAGE_START, 0);
    std::memset(bda(BDA_CURSORS), 0, 16);
    write_word(BDA_CURSOR_SHAPE, mono ? 0x0B0C : 0x0607);
    *bda(BDA_ACTIVE_PAGE) = 0;
    write_word(BDA_CRTC_PORT, mono ? 0x3B4 : 0x3D4);
    *bda(BDA_ROWS_LESS_ONE) = kind == video_adapter::vga ? SCREEN_ROWS - 1 : 0;
}

video_adapter adapter_kind()
{
    return current_kind;
}

bool adapter_is_monochrome()
{
    return current_kind == video_adapter::mda;
}

uint8_t adapter_mode()
{
    return *bda(BDA_MODE);
}

uint8_t adapter_page_count()
{
    return adapter_is_monochrome() ? 1 : COLOUR_PAGES;
}

uint8_t adapter_active_page()
{
    uint8_t page = *bda(BDA_ACTIVE_PAGE);
    // The byte lies in emulated memory and may hold any value, so one out of range counts as page
    // 0.
    return page < adapter_page_count() ? page : 0;
}

unsigned char *adapter_page_cells(uint8_t page)
{
    if (page >= adapter_page_count()) {
        return nullptr;
    }
    uint32_t base = adapter_is_monochrome() ? MONO_MEMORY : COLOUR_MEMORY;
    // Points into the live video memory, not at a copy: colour page 3 starts at BB000h.
    return real_memory() + base + page * PAGE_BYTES;
}

uint16_t adapter_cursor(uint8_t page)
{
    // The limit is the eight cursor words of the data area, not the card's page count, so a
    // monochrome card's unused slots can be read too.
    return page < 8 ? read_word(BDA_CURSORS + page * 2u) : 0;
}

void adapter_set_cursor(uint8_t page, uint16_t position)
{
    if (page < 8) {
        // For page 2, position 050Ah (row 5, column 10) puts 0Ah at 454h and 05h at 455h.
        write_word(BDA_CURSORS + page * 2u, position);
    }
}

uint16_t adapter_cursor_shape()
{
    return read_word(BDA_CURSOR_SHAPE);
}
