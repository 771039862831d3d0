// What Engine B's extras menu draws: the selected entry's panel (or the two sliding panels), its
// pointers, badge and percentage, the row of entry icons with the overall completion, and the two
// notice boxes.
#include "game/app/texture_registry.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/util/scaled_draw.h"

namespace {

// Turns the menu's state into sprites, numbers, rectangles and text, and changes none of that
// state. Callers pass a list of entry indexes, its length n and a position s in it, so an entry is
// reached as entries[list[s]] and s must lie inside the list. The backdrop function is the
// exception: it builds the list itself and checks the selection before handing both on to the icon
// and selected-entry functions.
BExtrasMenu& M() { return engb_extras_menu; }
const EngbExtrasData& D() { return engb_extras_data(); }

void piece(const RefHandle* texture, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t left, int32_t top,
           int32_t right, int32_t bottom) {
    engb_sprite_draw_ex(texture, D().sprite_colours, x, y, z, w, h, left, top, right, bottom, 1, 0, true);
}

// An empty handle draws nothing, so an entry without an image slides as a gap. The 256 x 76 source
// is shrunk to 248 x 64.
void panel_at(const RefHandle* texture, int32_t x, int32_t y) {
    if (texture->obj) piece(texture, x, y, 25000, 248, 64, 0, 0, 256, 76);
}

void text(int32_t x, int32_t y, const char* t) {
    const uint32_t word = engb_colour_word(D().colour_g);
    engb_text_command_queue(x, y, 28000, t, 0, 0, 0, &word);
}

}  // namespace

void engb_part_extras_draw_panel(const BExtrasEntry* entry) {
    if (entry->image < 0 || entry->image >= kExtrasImages) return;
    RefHandle copy;
    handle_copy(&copy, &M().images[entry->image]);
    panel_at(&copy, 112, 88);
    handle_release(&copy);
}

// Here i is an entry index, not a position in the list. The percentages come through
// engb_percent_int, which raises 0.3 to 1, so an entry barely begun already counts as open.
bool engb_part_extras_entry_locked(int32_t i) {
    const BExtrasMenu& m = M();
    return !(m.percents[i] > 0.0f) && m.entries[i]->group != kExtrasGalleryGroup;
}

// Returns the top of a 30-pixel row in the sheet. An uncleared entry gets 190 whatever its
// completion; a cleared one with the value 90 passes the test for 86, stops at the one for 96 and
// gets 100.
int32_t engb_part_extras_badge_row(const BExtrasEntry* e) {
    if (engb_test_flag(e->cleared_flag) <= 0) return 190;
    const int32_t v = engb_get_var(e->completion_var);
    if (v <= 0) return 160;
    if (v < 86) return 130;
    if (v < 96) return 100;
    if (v < 100) return 70;
    return 40;
}

void engb_part_extras_draw_selected(const int32_t* list, int32_t n, int32_t s) {
    const BExtrasMenu& m = M();
    const BExtrasEntry* e = m.entries[list[s]];
    engb_part_extras_draw_panel(e);
    if (n >= 2) {
        engb_draw_handle_sprite_b(96, 112, 25000, 100, D().colour_f);
        bscr_draw_handle_sprite_a(376, 112, 25000, 100, D().colour_f);
    }
    const int32_t r = engb_part_extras_badge_row(e);
    piece(&m.sheet, 242, 176, 25000, 96, 32, 0, r, 80, r + 30);
    engb_number_draw_scaled(288, 218, 25000, 0, D().colour_f, 100, gutil_trunc_int(m.percents[list[s]]));
    engb_draw_frame_c(289, 218, 25000, 0, D().colour_f, 100);
}

void engb_part_extras_draw_slide() {
    const BExtrasMenu& m = M();
    for (int k = 0; k < 2; k++) panel_at(&m.panel[k], m.pos_x[k], m.pos_y[k]);
}

void engb_part_extras_draw_notice(int32_t kind) {
    if (kind == 0) {
        const ScaledTraceBox box("music_notice", 90, 120, 310, 40);
        engb_part_draw_rect(0, 90, 120, 28000, 310, 40, D().colour_f, 1);
        text(100, 130, D().notice_music);
    } else {
        const ScaledTraceBox box("replay_notice", 90, 100, 310, 80);
        engb_part_draw_rect(0, 90, 100, 28000, 310, 80, D().colour_f, 1);
        text(100, 115, D().notice_replay[0]);
        text(100, 145, D().notice_replay[1]);
    }
}

void engb_part_extras_draw_icons(const int32_t* list, int32_t n, int32_t s) {
    const BExtrasMenu& m = M();
    RefHandle sheet;
    handle_copy(&sheet, &m.sheet);
    for (int32_t i = 0; i < n; i++) {
        // Icons are 40 wide but 32 apart, so neighbours overlap by 8: the third ends at 120 and
        // the fourth starts at 112.
        const int32_t x = 16 + 32 * i;
        if (i == s) piece(&sheet, x, 8, 25000, 40, 40, 40, 0, 80, 40);
        else piece(&sheet, x, 8, 25000, 40, 40, 0, 0, 40, 40);
        if (engb_part_extras_entry_locked(list[i])) piece(&sheet, x, 8, 25100, 40, 40, 80, 0, 120, 40);
    }
    engb_number_draw_scaled(440, 28, 25000, 0, D().colour_f, 100, m.overall_percent);
    engb_draw_frame_c(442, 28, 25000, 0, D().colour_f, 100);
    handle_release(&sheet);
}

void engb_part_extras_draw_backdrop() {
    int32_t list[kExtrasListRoom], n = 0;
    engb_part_extras_build_list(list, &n);
    if (n <= 0 || !M().entries) return;
    int32_t s = engb_extras_selection();
    // Corrects the local copy only; the stored selection stays as it was.
    if (s < 0 || s >= n) s = 0;
    engb_part_extras_draw_icons(list, n, s);
    engb_part_extras_draw_selected(list, n, s);
}
