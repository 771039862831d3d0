// Control codes and line breaks into the current text window, the text origin, and the text speed
// and colour commands.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"

using namespace bflag;

// Every window other than 1 gets the code through the message part, whereas bscr_text_newline
// ignores windows other than 0 and 1.
void bscr_text_control(BScriptContext* c, int32_t code) {
    if (bscr_window(c) == 1) engb_part_choice_add_space(code);
    else engb_part_msg_add_space(code);
    c->flags |= kPageOutput;
}

void bscr_text_control_wait(BScriptContext* c, int32_t code, int32_t argument) {
    // Skipping takes precedence over instant text. The cap keeps the byte cast from wrapping: a
    // wait of 300 becomes 255, not 44.
    const int32_t w = bscr_skip_active(c) ? 1 : (c->flags & kInstant) ? 0 : c->char_wait;
    engb_part_msg_add_icon(code, argument, (uint8_t)(w > 255 ? 255 : w));
}

void bscr_text_newline(BScriptContext* c) {
    const int32_t window = bscr_window(c);
    if (window == 1) bscr_menu_newline();
    else if (window == 0) engb_part_msg_newline();
    c->flags |= kPageOutput;
}

void bscr_menu_newline() {
    // The row stops at kMenuRows; further breaks only return the column to 0.
    if (bscr_choice_menu.cell_row < kMenuRows) bscr_choice_menu.cell_row++;
    bscr_choice_menu.cell_col = 0;
}

void bscr_text_set_origin_x(int32_t x) {
    engb_text_window.left_margin = (int16_t)x;
    engb_text_window.pen_x = (int16_t)(x + 16);
}

void bscr_text_set_origin_y(int32_t y) {
    // The origin is scaled by 10/16 and then moved down 16: y = 32 gives 20 + 16 = 36.
    const auto v = (int16_t)(10 * y / 16 + 16);
    engb_text_window.top_y = v;
    engb_text_window.pen_y = v;
}

void bscr_text_set_colour(const uint8_t* colour, int32_t frames) { bscr_msg_set_colour(colour, frames); }

int32_t bscr_cmd_char_wait(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 6);
    if (!p) return 1;
    c->pos += p[1];
    c->char_wait = (uint16_t)bscr_u16(p + 4);
    return 0;
}

int32_t bscr_cmd_text_colour(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 10);
    if (!p) return 1;
    // The position has not moved yet, so a held command is met again.
    if (bscr_page_hold(c)) return 0;
    c->pos += p[1];
    bscr_text_set_colour(p + 4, bscr_s16(p + 8));
    return 0;
}
