// What the display learns from the video BIOS: a scroll, a clear or a fill of
// the active page is announced before it moves or blanks any cell, so that a
// transcript can keep the rows that leave.
#pragma once

#include <cstdint>

struct screen_rectangle {
    uint8_t top, left, bottom, right; // both corners included, on screen
};

// lines: how many rows leave; equal to the rectangle's height for a clear.
using scroll_listener = void (*)(const screen_rectangle &area, uint8_t lines,
                                 bool up);

// One listener (the display); null removes it.
void video_listen_scrolls(scroll_listener listener);
void video_announce_scroll(const screen_rectangle &area, uint8_t lines,
                           bool up);
