/*
 * Packs each request into a register image, hands it to the video interrupt and picks the answer
 * out of the same image afterwards. The work runs through call, which puts the function number in
 * AH. Services that take a page get screen_page in BH, so that variable must hold the wanted page
 * before they are used.
 */
#include "console/video_calls.h"

#include "console/console.h"
#include "pc/bus.h"

namespace
{

constexpr uint8_t VIDEO_INTERRUPT = 0x10;
constexpr uint8_t EGA_INFORMATION = 0x10;

uint16_t word_of(uint8_t high, uint8_t low)
{
    return static_cast<uint16_t>(high << 8 | low);
}

uint8_t high_of(uint16_t value)
{
    return static_cast<uint8_t>(value >> 8);
}

uint8_t low_of(uint16_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

// cpu_interrupt gets the image by address, so the copy returned here carries the service's answers
// in the argument registers.
cpu_registers call(uint8_t function, uint8_t al, uint16_t bx, uint16_t cx,
                   uint16_t dx)
{
    // Every field given: no clearing call.
    cpu_registers registers = {
        word_of(function, al), bx, cx, dx, 0, 0, 0, 0, 0};
    cpu_interrupt(VIDEO_INTERRUPT, &registers);
    return registers;
}

} // namespace

void bios_get_video_mode(uint8_t *mode, uint8_t *page)
{
    cpu_registers result = call(0x0F, 0, 0, 0, 0);
    *mode = low_of(result.ax);
    *page = high_of(result.bx);
}

bool bios_ega_present()
{
    // An adapter without this service leaves BL at 10h, so a changed BL means an answer.
    cpu_registers result = call(0x12, 0, EGA_INFORMATION, 0, 0);
    return low_of(result.bx) != EGA_INFORMATION;
}

uint16_t bios_get_cursor()
{
    return call(0x03, 0, word_of(screen_page, 0), 0, 0).dx;
}

void bios_set_cursor(uint16_t position)
{
    call(0x02, 0, word_of(screen_page, 0), 0, position);
}

void bios_scroll(bool up, uint8_t count, uint16_t top_left,
                 uint16_t bottom_right, uint8_t attribute)
{
    // BH holds the fill attribute here, not a page.
    call(up ? 0x06 : 0x07, count, word_of(attribute, 0), top_left,
         bottom_right);
}

void bios_write_cells(uint8_t character, uint8_t attribute, uint16_t count)
{
    call(0x09, character, word_of(screen_page, attribute), count, 0);
}

void bios_write_characters(uint8_t character, uint16_t count)
{
    call(0x0A, character, word_of(screen_page, 0), count, 0);
}

void bios_bell()
{
    call(0x0E, 7, word_of(screen_page, 0), 0, 0);
}
