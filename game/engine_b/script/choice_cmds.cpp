// Choice menu and choice list commands: the menu is built over several commands (begin turns the
// text output into window 1, whose characters fill the grid, items and extras are added, a show
// command starts the menu wait); the list points the context at ids inside the program and starts
// the list wait. The menu keeps addresses into the loaded program.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/script/script.h"
#include "platform_modules/plt.h"

namespace {

void menu_clear() { memset(&bscr_choice_menu, 0, sizeof bscr_choice_menu); }

void set_window(BScriptContext* c, uint64_t window, bool text_on) {
    bscr_set_bits(c, bflag::kWindowShift, 3, window);
    c->flags = text_on ? c->flags | bflag::kTextOn : c->flags & ~bflag::kTextOn;
}

}  // namespace

bool bscr_menu_add_item(int32_t id, const uint8_t* text) {
    BChoiceMenu& m = bscr_choice_menu;
    if (m.item_count < 0 || m.item_count >= kMenuItems || m.cell_row < 0 || m.cell_row >= kMenuRows ||
        m.cell_col < 0 || m.cell_col >= kMenuColumns) {
        plt_log("engb: the choice menu has no room for item %d (items %d, cell %d, %d); it is refused", id,
                m.item_count, m.cell_row, m.cell_col);
        return false;
    }
    m.cells[m.cell_row][m.cell_col] = (int16_t)(m.item_count * 256 + 1);
    m.cell_col++;
    m.items[m.item_count] = {text, id};
    m.item_count++;
    return true;
}

void bscr_menu_add_extra(int32_t a, int32_t b, int32_t c) {
    BChoiceMenu& m = bscr_choice_menu;
    if (m.extra_count < 0 || m.extra_count >= kMenuExtras) return;
    uint16_t* e = m.extras[m.extra_count++];
    e[0] = (uint16_t)a, e[1] = (uint16_t)b, e[2] = (uint16_t)c;
}

int32_t bscr_cmd_menu_begin(BScriptContext* c) {
    if (!bscr_command_take(c, 4)) return 1;
    set_window(c, 1, true);
    menu_clear();
    return 0;
}

int32_t bscr_cmd_menu_item(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 7);
    if (!p) return 1;
    bscr_menu_add_item(bscr_u16(p + 4), p + 6);
    return 0;
}

int32_t bscr_cmd_menu_extra(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 10);
    if (!p) return 1;
    bscr_menu_add_extra(bscr_u16(p + 4), bscr_u16(p + 6), bscr_u16(p + 8));
    return 0;
}

int32_t bscr_cmd_menu_show(BScriptContext* c) {
    if (!bscr_command_take(c, 4)) return 1;
    set_window(c, 0, false);
    c->mode = 23;
    bscr_choice_menu.state = 1;
    return 0;
}

int32_t bscr_cmd_menu_show_b(BScriptContext* c) {
    if (!bscr_command_take(c, 4)) return 1;
    bscr_choice_menu.state = 3;
    c->mode = 23;
    return 0;
}

int32_t bscr_cmd_menu_clear(BScriptContext* c) {
    if (!bscr_command_take(c, 4)) return 1;
    menu_clear();
    return 0;
}

int32_t bscr_cmd_menu_nop(BScriptContext* c) { return bscr_command_take(c, 4) ? 0 : 1; }

int32_t bscr_cmd_choice_list(BScriptContext* c) {
    int32_t r;
    uint8_t* p = bscr_scene_command(c, 6, true, &r);
    if (!p) return r;
    if (6 + 2 * p[5] > p[1]) {
        bscr_context_fail(c, "the choice list's ids run past its command");
        return 1;
    }
    c->choice_list = p + 6;
    c->choice_count = p[5];
    c->choice_var = p[4];
    c->choice_cursor = 0;
    c->choice_scroll = 0;
    c->mode = 28;
    return 0;
}
