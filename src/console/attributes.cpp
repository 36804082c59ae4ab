// The attribute from ANSI rendition and colour codes (ESC [ ... m), with
// the monochrome adapter's own rules.
#include "console/console.h"
#include "console/escape.h"

namespace
{

constexpr uint8_t MONOCHROME_MODE = 7;

// ANSI colour number to the PC's colour number.
const uint8_t colour_map[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The attribute byte taken apart: set_attributes unpacks the current one, apply changes it code by
// code, and the result is packed again.
struct rendition {
    uint8_t foreground, background;
    bool bright, blink, underline, reverse, invisible;
};

void reset(rendition *r)
{
    r->bright = false;
    r->blink = false;
    r->underline = false;
    r->reverse = false;
    r->invisible = false;
    r->foreground = 7;
    r->background = 0;
}

void apply(rendition *r, uint8_t code)
{
    if (code == 0) {
        reset(r);
    } else if (code == 1) {
        r->bright = true;
    } else if (code == 4) {
        r->underline = true;
    } else if (code == 5) {
        r->blink = true;
    } else if (code == 7) {
        // Only noted here. The swap comes after the last code, so 7;31 and 31;7 give the same
        // result.
        r->reverse = true;
    } else if (code == 8) {
        r->invisible = true;
        r->foreground = 0;
        r->background = 0;
    } else if (code >= 30 && code <= 37) {
        // Code 31, ANSI red, has index 1 and becomes PC colour 4.
        r->foreground = colour_map[code - 30];
    } else if (code >= 40 && code <= 47) {
        r->background = colour_map[code - 40];
    }
}

// Reduces the colours to the monochrome forms: foreground 1 is underlined, 7 on 0 normal, 0 on 7
// reversed. Underline and bright win over reverse.
void monochrome_colours(rendition *r)
{
    if (r->bright || r->underline) {
        r->foreground = r->underline ? 1 : 7;
        r->background = 0;
    } else if (r->reverse || r->background == 7) {
        r->foreground = 0;
        r->background = 7;
    } else {
        r->foreground = 7;
        r->background = 0;
    }
}

} // namespace

void set_attributes()
{
    bool monochrome = screen_mode == MONOCHROME_MODE;
    rendition r = {};
    r.foreground = screen_attribute & 0x07;
    r.bright = (screen_attribute & 0x08) != 0;
    r.background = static_cast<uint8_t>(screen_attribute >> 4 & 0x07);
    r.blink = (screen_attribute & 0x80) != 0;
    // On this adapter foreground 1 means underline. Turning it back into the flag lets underline
    // survive a sequence that doesn't mention it.
    if (monochrome && r.foreground == 1) {
        r.foreground = 7;
        r.underline = true;
    }
    if (escape_param_count == 0) {
        reset(&r);
    }
    // Codes act in order: 0;1 clears everything first and then sets bright.
    for (uint8_t i = 0; i < escape_param_count; ++i) {
        apply(&r, escape_params[i]);
    }
    // Invisible holds only while both colours are still 0; a colour code after the 8 can make text
    // visible again. Blink and bright are dropped too.
    if (r.invisible && r.foreground == 0 && r.background == 0) {
        screen_attribute = 0;
        return;
    }
    if (monochrome) {
        monochrome_colours(&r);
    } else if (r.reverse) {
        uint8_t foreground = r.foreground;
        r.foreground = r.background;
        r.background = foreground;
    }
    // Background in bits 4 to 6, blink in bit 7, bright in bit 3. Codes 0;1;33;44 give 1 * 16 + 6
    // + 8 = 30, yellow on blue.
    screen_attribute =
        static_cast<uint8_t>(r.background * 16 + r.foreground +
                             (r.blink ? 128 : 0) + (r.bright ? 8 : 0));
}
