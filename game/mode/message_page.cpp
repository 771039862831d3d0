// The message page's record and its reset.
#include "game/mode/message_page.h"

#include <cstring>

#include "game/mode/program0.h"

ModeMessagePage mscr_page;

void mscr_page_clear() {
    memset(&mscr_page, 0, sizeof mscr_page);
    // Must follow the memset, which zeroes the cursor too.
    mscr_page.cursor_x = 16;
}

void mscr_page_reset() {
    mscr_page_clear();
    // Set after the clear, which would wipe it; 0x80 in each byte is 128.
    mscr_page.colour = 0x80808080u;
}

void mscr_page_set_style(uint8_t style) { mscr_page.cur_style = style; }
void mscr_page_set_size(int8_t size) { mscr_page.cur_size = size; }
