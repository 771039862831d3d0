// Engine C's scene commands on the chart scene: the context's scene bit (with its undo entry), the
// page shown, a snapshot of the view, the label choices set from and read into variables (the read
// with its undo entry), and the view's scroll and zoom. Only the scroll and the zoom wait for a
// shown page; they take effect at once while a scene is rebuilt. A variable operand outside 0..31
// skips its command with a log line.
#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/chart.h"

namespace {

using cscr_bits::flag;
using cscr_bits::logs_undo;
using cscr_bits::script_frames;
using cscr_bits::set_flag;

// The label key and the variable at 8 and 9 (register operands); false (logged) for a bad variable.
bool key_and_variable(const CScriptContext* c, const uint8_t* p, int32_t* key, int32_t* var) {
    *key = cscr_operand(c, p[8]);
    *var = cscr_index_operand(c, p, 9, 32, "variable");
    return *var >= 0;
}

}  // namespace

int32_t cscr_cmd_scene_bit(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 9);
    if (!p) return 0;
    if (logs_undo(c)) cscr_event_push(2004, flag(c, 15), 0, 0);
    cscene_chart_prune_choices();
    set_flag(c, 15, p[8] & 1);
    if (!(p[8] & 1)) cscene_chart_hide_objects();
    return 0;
}

int32_t cscr_cmd_scene_entry(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) cscene_chart_load_page(cscr_u16(p + 8));
    return 0;
}

int32_t cscr_cmd_scene_store_view(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 10)) cscene_chart_snapshot_save(cscr_u16(p + 8));
    return 0;
}

int32_t cscr_cmd_scene_items_clear(CScriptContext* c) {
    if (cscr_take(c, 8)) cscene_chart_clear_choices();
    return 0;
}

int32_t cscr_cmd_scene_item_set(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    int32_t key, var;
    if (p && key_and_variable(c, p, &key, &var)) cscene_chart_set_choice_by_key(key, engc_get_var(var));
    return 0;
}

// While rebuilding the variable keeps its value.
int32_t cscr_cmd_scene_item_get(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 10);
    int32_t key, var;
    if (!p || !key_and_variable(c, p, &key, &var)) return 0;
    if (logs_undo(c)) cscr_event_push(802, var, engc_get_var(var), 0);
    if (!flag(c, 36)) engc_set_var(var, cscene_chart_get_choice_by_key(key));
    return 0;
}

int32_t cscr_cmd_scene_view(CScriptContext* c) {
    if (const uint8_t* p = cscr_take_guarded_text(c, 14))
        cscene_chart_scroll_to_point(cscr_i16(p + 8), cscr_i16(p + 10), script_frames(c, cscr_u16(p + 12)));
    return 0;
}

int32_t cscr_cmd_scene_zoom(CScriptContext* c) {
    if (const uint8_t* p = cscr_take_guarded_text(c, 11)) cscene_chart_zoom_to(p[10], script_frames(c, cscr_u16(p + 8)));
    return 0;
}
