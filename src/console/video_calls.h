// The video BIOS services the console uses, INT 10h, each given
// screen_page where the service takes a page.
#pragma once

#include <cstdint>

// Function 0Fh: the mode and the active page.
void bios_get_video_mode(uint8_t *mode, uint8_t *page);
// Function 12h with BL = 10h: true when an EGA or later answers.
bool bios_ega_present();
uint16_t bios_get_cursor();
void bios_set_cursor(uint16_t position);
// Functions 06h (up) and 07h (down); a count of 0 blanks the rectangle.
void bios_scroll(bool up, uint8_t count, uint16_t top_left,
                 uint16_t bottom_right, uint8_t attribute);
// Function 09h: count cells from the cursor on; the cursor stays.
void bios_write_cells(uint8_t character, uint8_t attribute, uint16_t count);
// Function 0Ah: the character only; the cells keep their attributes.
void bios_write_characters(uint8_t character, uint16_t count);
// Function 0Eh with character 7.
void bios_bell();
