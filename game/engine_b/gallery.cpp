// Engine B's scene replay gallery (screens 1200/1201): which of its 16 scenes are unlocked and
// seen, loading its two sheets, fading in and out, the cursor over five visible entries, and
// replaying the chosen scene in the game scene, which comes back here when the scene ends.
#include <cstring>

#include "game/app/texture_registry.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/part_reset.h"
#include "game/engine_b/parts/part_files.h"
#include "game/foundation/heaps.h"
#include "game/util/sound_table.h"

// Runs the gallery through four states: load the sheets, fade in, take input, and leave. The scan
// fills entry_bits, which input uses to allow a replay and drawing uses to choose what a row
// shows. Each update runs one step and then draws, and drawing records the cursor position that
// the next input step compares with. Leaving goes back to screen 800 or starts the scene, with
// 1200 set as the mode to end in.
BReplayGallery engb_replay_gallery;

namespace {

BReplayGallery& G() { return engb_replay_gallery; }
const EngbExtrasIo& io() { return engb_extras_io(); }

void load_sheet(RefHandle* sheet, const char* name) {
    const EngbPartFileOps& f = engb_part_file_ops();
    const uint32_t size = f.size(name);
    // The size is tested as signed, so zero and values such as 0xFFFFFFFF count as a failed
    // lookup. Null data then leaves the sheet empty, and the gallery draws nothing.
    engb_extras_take_texture(sheet, name, (int32_t)size > 0 ? f.load(name, size) : nullptr, size, 1);
}

void load_step() {
    BReplayGallery& g = G();
    if (g.sub_state == 0) {
        engb_part_gallery_release_sheets();
        const char* const* names = engb_extras_data().gallery_sheets;
        load_sheet(&g.sheet_a, names[gutil_return_zero() ? 0 : 1]);
        load_sheet(&g.sheet_b, names[2]);
        g.sub_state = 1;
    } else {
        g.state = 1, g.sub_state = 0;
    }
}

void fade_in_step() {
    BReplayGallery& g = G();
    if (g.sub_state == 0) {
        bscr_set_draw_colour(0, 0, 0, 0, 30);
        g.timer = 0;
        g.sub_state = 1;
    } else if (g.timer >= 30) {
        g.state = 2, g.sub_state = 0;
    } else {
        g.timer++;
    }
}

void input_step() {
    BReplayGallery& g = G();
    // Cancel is tested before confirm, and either one ends the step, so the cursor does not move
    // in the same frame.
    if (io().button(6)) {
        g.state = 3;
        g.exit_by_cancel = 1;
        io().effect(4);
        return;
    }
    if (io().button(5)) {
        // Bit 0 marks an unlocked scene. A locked one gives a different sound and the gallery
        // stays open.
        if (g.entry_bits[g.first_visible + g.cursor_slot] & 1) {
            io().effect(2);
            g.state = 3;
            g.exit_by_cancel = 0;
        } else {
            io().effect(5);
        }
        return;
    }
    int32_t slot = g.cursor_slot, first = g.first_visible;
    if (io().button(12)) slot -= 1;
    else if (io().button(14)) slot += 1;
    else if (io().button(15)) {
        if (first != 0) first -= 5;
    } else if (io().button(13)) {
        if (first <= 10) first += 5;
    } else {
        return;
    }
    // A cursor that leaves the five rows scrolls the view by one instead. The next two lines then
    // stop at the ends: paging back from first 3 gives -2, which becomes the top row at entry 0.
    if (slot < 0) slot = 0, first -= 1;
    if (slot >= kGallerySlots) slot = kGallerySlots - 1, first += 1;
    if (first < 0) slot = 0, first = 0;
    if (first > kGalleryLastFirst) slot = kGallerySlots - 1, first = kGalleryLastFirst;
    g.cursor_slot = (int8_t)slot, g.first_visible = (int8_t)first;
    // Pressing up on the first entry is clamped back to the same place, so it makes no sound.
    if (slot != g.prev_slot || first != g.prev_first) {
        io().effect(10);
        // Maps the first visible row to 0 to 80 for the scroll bar: row 5 gives 400 / 11 = 36 and
        // row 11 gives 80.
        g.scroll_pos = (int8_t)(first * 80 / 11);
    }
}

void leave_step() {
    BReplayGallery& g = G();
    switch (g.sub_state) {
    case 0:
        bscr_set_draw_colour(0, 0, 0, 128, 30);
        g.timer = 0;
        g.sub_state = 1;
        break;
    case 1:
        if (g.timer >= 30) {
            // Released once the fade has had its 30 frames. From here the draw call finds no
            // sheets and returns early.
            engb_part_gallery_release_sheets();
            g.sub_state = 2;
        } else {
            g.timer++;
        }
        break;
    case 2:
        if (g.exit_by_cancel) {
            engb_screen = 800;
            engb_part_layout_flag = 0;
            break;
        }
        engb_part_reset_all();
        bscr_select_program(1);
        engb_part_game_reset();
        engb_part_game_set_end_mode(1200);
        // The cursor still names the confirmed scene, since this state reads no keys.
        engb_part_game_start_scene(engb_extras_data().gallery[g.first_visible + g.cursor_slot].scene_id);
        engb_screen = 200;
        engb_part_layout_flag = 1;
        break;
    default:
        break;
    }
}

}  // namespace

int32_t engb_part_gallery_scan() {
    BReplayGallery& g = G();
    // The old bits are kept to tell new unlocks from known ones: an entry going from 0 to 1 or 3
    // sets changed. The next scan clears that mark, so it has to be read before scanning again.
    uint8_t before[kGalleryEntries];
    memcpy(before, g.entry_bits, sizeof before);
    memset(g.entry_bits, 0, sizeof g.entry_bits);
    g.unlocked_count = 0;
    g.changed = 0;
    for (int32_t i = 0; i < kGalleryEntries; i++) {
        const GalleryEntry& e = engb_extras_data().gallery[i];
        if (!engb_test_flag(e.unlock_flag)) continue;
        // Bit 0 is unlocked and bit 1 is seen, so the value is 1 for a new scene and 3 for one
        // already watched.
        g.entry_bits[i] = (uint8_t)(1 | (engb_test_pair_flag(e.scene_id, 0) ? 2 : 0));
        g.unlocked_count++;
        if ((before[i] & 1) != 1) g.changed = 1;
    }
    return g.unlocked_count > 0 ? 1 : 0;
}

int32_t engb_part_gallery_changed() { return G().changed; }

void engb_part_gallery_release_sheets() {
    engb_texture_let_go(&G().sheet_a);
    engb_texture_let_go(&G().sheet_b);
}

void engb_part_gallery_end_replay() {
    engb_part_gallery_release_sheets();
    engb_part_layout_flag = 0;
}

// The part reset's textures are the gallery's sheets.
void engb_part_release_textures_c() { engb_part_gallery_release_sheets(); }

void engb_part_gallery_enter() {
    BReplayGallery& g = G();
    g.state = g.sub_state = 0;
    // No real position is -1, so these match nothing until the first draw. The cursor itself is
    // left where it was.
    g.prev_slot = g.prev_first = -1;
    g.exit_by_cancel = 0;
    engb_part_gallery_scan();
    engb_screen = 1201;
    engb_part_layout_flag = 1;
}

void engb_part_gallery_update() {
    switch (G().state) {
    case 0: load_step(); break;
    case 1: fade_in_step(); break;
    case 2: input_step(); break;
    case 3: leave_step(); break;
    default: break;
    }
    engb_part_gallery_draw();
}
