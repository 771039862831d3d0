// The node-chart screen's node states (from the persistent marks, the flags, the script event
// ring and the script loaded in context 0), the stick steps that move its cursor, the maths of
// its links, its text routine with name placeholders, and the script services of its jump back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/pad/gutil_pad.h"

namespace {

CChartScreen& S = cchart_screen;

int32_t step_of(int32_t v) {
    if (v < -25) return (v + 25) / 20;
    if (v > 25) return (v - 25) / 20;
    return 0;
}

}  // namespace

void cchart_node_states_update() {
    for (int32_t i = 0; i < cchart_node_count(); i++) {
        CChartNode* n = S.nodes[i];
        if (n->id == 0) continue;
        n->state = 0;
        int16_t level = 0;
        const uint32_t* marks = n->marks;
        for (uint32_t k = 0; k < n->mark_count_a; k++) {
            const uint32_t id = marks[k];
            if (!engc_keyed_flag_test(id, 0)) continue;
            level = std::max<int16_t>(level, 1);
            if (cscr_event_ring_find(0, id) && level <= 1) level = 2;
            if (id == cscr_context_loaded(0) && level <= 2) level = 3;
        }
        for (uint32_t k = n->mark_count_a; k < (uint32_t)n->mark_count_a + n->mark_count_b; k++)
            if (engc_keyed_flag_test(marks[k], 0)) level = std::max<int16_t>(level, 1);
        if (engc_test_flag(n->seen_flag)) {
            level = std::max<int16_t>(level, 1);
            if (n->state2_flag != 0 && engc_test_flag(n->state2_flag)) level = 2;
            if (n->state3_flag != 0 && engc_test_flag(n->state3_flag)) level = 3;
        }
        if (S.return_handler_id == 2 && level > 0) level = 2;
        n->state = level;
    }
}

// The bank's indexes come from save files: they are taken modulo the ring's size.
bool cscr_event_ring_find(int32_t, uint32_t id) {
    if (!engc_state_bank) return false;
    const EngcStateBank& b = *engc_state_bank;
    const int32_t write = b.ring_write % kCscrRingSize, read = b.ring_read % kCscrRingSize;
    const int32_t fill = write - read + (read > write ? kCscrRingSize : 0);
    for (int32_t k = 0; k < kCscrRingSize; k++) {
        int32_t e = write - k;
        if (e < 0) e += kCscrRingSize;
        if (b.ring_kind[e] == 3 && (uint32_t)b.ring_a[e] == id && b.ring_b[e] == 0) return fill >= k;
        if (e == read) return false;
    }
    return false;
}

uint32_t cscr_context_loaded(int32_t i) {
    if (i < 0 || i >= kCscrContexts) return 0;
    return (uint32_t)cscr_system.contexts[i].script_id;
}

int32_t cchart_stick_step_x() { return step_of(gutil_pad_stick_x()); }
int32_t cchart_stick_step_y() { return step_of(gutil_pad_stick_y()); }
int32_t cchart_stick1_step_x() { return step_of(gutil_pad_stick1_x()); }
int32_t cchart_stick1_step_y() { return step_of(gutil_pad_stick1_y()); }

float cchart_sqrtf(float x) { return sqrtf(x); }
float cchart_link_angle(float slope) { return atanf(slope); }

// Glyphs are drawn one pair at a time; (0x87, 0x69) is the icon with its glyph, (0x87, 0x6D) and
// (0x87, 0x6C) the names in slots 1 and 0.
void cchart_text_draw_names(int32_t x, int32_t y, int32_t depth, const char* text, int32_t option, int32_t size_step) {
    const CSceneOps& ops = cscene_ops();
    int32_t adv = 0;
    for (const uint8_t* p = (const uint8_t*)text; p[0] != 0; p += 2) {
        const uint8_t b0 = p[0], b1 = p[1];
        if (b0 == 0x87 && b1 == 0x69) {
            engc_part_draw_tile35(x + adv - 5, y + 6, depth, 60);
            const uint16_t glyph = 0x87 | 0x6E << 8;
            ops.code(x + adv, y, depth, glyph, 0, size_step);
            adv += engc_part_char_width(glyph, size_step, 0);
        } else if (b0 == 0x87 && (b1 == 0x6D || b1 == 0x6C)) {
            char name[kEngcNameBytes + 2] = {};   // room for the ending a full slot lacks
            engc_get_name(b1 == 0x6D ? 1 : 0, name);
            ops.text(x + adv, y, depth, name, option, size_step, nullptr, 0);
            adv += engc_part_text_width(name, size_step, 0, 0);
        } else {
            const uint16_t code = (uint16_t)(b0 | b1 << 8);
            ops.code(x + adv, y, depth, code, 0, size_step);
            adv += engc_part_char_width(code, size_step, 0);
        }
    }
}

// The jump back: context i enters the history view when the ring holds pages (ready to be closed
// again), its scan is moved to the event's checkpoint, and the play scene rewinds to it.
int32_t cscr_context_jump_begin(int32_t i) {
    if (!cscr_event_pump_quiet(i)) return 0;
    cscr_system.contexts[i].sub_state = 1;
    return 1;
}

int32_t cscr_context_jump_to_event(int32_t i, uint32_t id, int32_t) {
    return cscr_history_seek_checkpoint(i, (int32_t)id) ? 1 : 0;
}

void cscene_jump_commit() { cscene_play_jump_back(); }
