// Engine C's selection-screen commands: a fill-in text written into the selection block's grid
// with its blanks, or a list of points, handed to the selection screen (mode 23) by its end
// command. None waits for the page. A fifth blank is dropped with a log line, and a blank's word
// count is held to the words its command carries.
#include "game/engine_c/engine_c.h"
#include "platform_modules/plt.h"

namespace {

using cscr_bits::set_flag;

constexpr int kBlanks = 4, kPoints = 64;
constexpr int32_t kListAt = 10;

// Text output target: 1 the selection block's grid, 0 the text window.
void set_target(CScriptContext* c, uint64_t target) { c->flags = (c->flags & ~(3ull << 5)) | target << 5; }

}  // namespace

void cscr_selection_add_blank(int32_t count, const uint8_t* list) {
    CSelectionBlock& s = cscr_selection;
    const int32_t n = s.blank_count;
    if (n < 0 || n >= kBlanks) return;
    cscr_selection_put((uint16_t)(n << 8 | 1));
    s.blanks[n] = {list, count};
    s.blank_count = (int16_t)(n + 1);
}

void cscr_selection_add_point(int32_t x, int32_t y, int32_t value) {
    CSelectionBlock& s = cscr_selection;
    if (s.point_count < 0 || s.point_count >= kPoints) return;
    s.points[s.point_count++] = {(int16_t)x, (int16_t)y, (int16_t)value};
}

int32_t cscr_cmd_select_begin(CScriptContext* c) {
    if (!cscr_take(c, 8)) return 0;
    set_target(c, 1);
    set_flag(c, 14, true);
    cscr_selection_clear();
    return 0;
}

int32_t cscr_cmd_select_blank(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, kListAt);
    if (!p) return 0;
    if (cscr_selection.blank_count >= kBlanks) {
        plt_log("engc: context %d: script %d adds a fifth blank to the selection screen; it is skipped",
                (int)(c - cscr_system.contexts), (int)c->script_id);
        return 0;
    }
    int32_t count = cscr_u16(p + 8);
    const int32_t room = (p[1] - kListAt) / 2;
    if (count > room) {
        plt_log("engc: context %d: a blank of script %d counts %d words but holds %d; it keeps %d",
                (int)(c - cscr_system.contexts), (int)c->script_id, (int)count, (int)room, (int)room);
        count = room;
    }
    cscr_selection_add_blank(count, p + kListAt);
    return 0;
}

int32_t cscr_cmd_select_end(CScriptContext* c) {
    if (!cscr_take(c, 8)) return 0;
    set_target(c, 0);
    set_flag(c, 14, false);
    c->mode = 23;
    cscr_selection.state = 1;
    return 0;
}

int32_t cscr_cmd_select_clear(CScriptContext* c) {
    if (cscr_take(c, 8)) cscr_selection_clear();
    return 0;
}

int32_t cscr_cmd_select_point(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 14)) cscr_selection_add_point(cscr_i16(p + 8), cscr_i16(p + 10), cscr_i16(p + 12));
    return 0;
}

int32_t cscr_cmd_select_points_end(CScriptContext* c) {
    if (!cscr_take(c, 8)) return 0;
    cscr_selection.state = 3;
    c->mode = 23;
    return 0;
}

int32_t cscr_cmd_select_nop(CScriptContext* c) {
    cscr_take(c, 8);
    return 0;
}
