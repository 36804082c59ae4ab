/*
 * Keeps one listener, called synchronously within each announcement; a later registration replaces
 * it, and null silences announcements.
 */
#include "video/video_events.h"

namespace
{
scroll_listener current_listener = nullptr;
}

void video_listen_scrolls(scroll_listener listener)
{
    current_listener = listener;
}

void video_announce_scroll(const screen_rectangle &area, uint8_t lines, bool up)
{
    if (current_listener != nullptr) {
        current_listener(area, lines, up);
    }
}
