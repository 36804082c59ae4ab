// The text-mode adapter: which card it is, its video memory and the part of
// the BIOS data area that describes the screen (mode, active page, the
// cursor of each page).
#pragma once

#include "core/options.h"

#include <cstdint>

constexpr uint8_t SCREEN_COLUMNS = 80;
constexpr uint8_t SCREEN_ROWS = 25;
constexpr uint16_t SCREEN_CELLS = SCREEN_COLUMNS * SCREEN_ROWS;
constexpr uint32_t PAGE_BYTES = 4096;

// Sets the adapter up as a mode set does: mode 3 (vga, cga) or 7 (mda),
// page 0, every page blank in attribute 7, every cursor at 0,0.
void adapter_reset(video_adapter kind);

video_adapter adapter_kind();
bool adapter_is_monochrome();
uint8_t adapter_mode();
uint8_t adapter_page_count();

// The active page as the BIOS data area holds it (always a valid page).
uint8_t adapter_active_page();

// The cells of a page: SCREEN_CELLS little-endian words, character low,
// attribute high. Null for a page the adapter does not have.
unsigned char *adapter_page_cells(uint8_t page);

// A page's cursor as a position word (row high, column low).
uint16_t adapter_cursor(uint8_t page);
void adapter_set_cursor(uint8_t page, uint16_t position);
uint16_t adapter_cursor_shape();
