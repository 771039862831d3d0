// Engine B's extras menu (screens 800/801): preparing the completion figures, opening on the
// menu's picture and music, the carousel of listed entries with its slide and two notices, and
// leaving to the chosen screen or back to the caller.
#include "game/app/texture_registry.h"
#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/part_reset.h"
#include "game/engine_b/save.h"
#include "game/engine_b/scenes.h"
#include "game/util/file_calls.h"

namespace {

// Runs the menu as a state machine on two levels: state picks the step function and sub_state the
// stage within it. Entering sets state 3, which works out the percentages, then 0 opens the
// screen, 1 browses and 2 fades out and hands over to another screen through engb_screen. Every
// update first rebuilds the list and clamps the stored selection, so a list position holds for
// that update alone. Keys are read only while browsing, and the choice made there is kept in
// next_mode until the fade has ended.
BExtrasMenu& M() { return engb_extras_menu; }
const EngbExtrasIo& io() { return engb_extras_io(); }
bool active(int32_t button) { return io().button(button) != 0; }

const BExtrasEntry* entry(const int32_t* list, int32_t s) { return M().entries[list[s]]; }

// A counted copy of the entry's image, or null.
void panel_from(RefHandle* panel, const BExtrasEntry* e) {
    if (e->image >= 0 && e->image < kExtrasImages) gutil_handle_copy_assign(panel, &M().images[e->image]);
    else gutil_handle_assign_raw(panel, nullptr);
}

// Panel 0 carries the old entry out and panel 1 the new one in. Going forward, the old one moves
// from 112 to -264 while the new one comes from 504 to 112; going back, the two sides swap.
// Sub-state 1 then hands the frames to slide_step.
void start_slide(const int32_t* list, int32_t old, int32_t s, bool forward) {
    BExtrasMenu& m = M();
    panel_from(&m.panel[0], entry(list, old));
    panel_from(&m.panel[1], entry(list, s));
    m.from_x[0] = 112, m.from_y[0] = 88, m.to_x[0] = forward ? -264 : 504, m.to_y[0] = 88;
    m.from_x[1] = forward ? 504 : -264, m.from_y[1] = 88, m.to_x[1] = 112, m.to_y[1] = 88;
    m.pos_x[0] = m.pos_x[1] = 112, m.pos_y[0] = m.pos_y[1] = 88;
    m.slide[0] = m.slide[1] = 0;
    m.step = 0;
    m.sub_state = 1;
}

// The chosen entry's start, after the fade: Engine B's parts reset, then the gallery or the
// entry's program in the game scene.
void launch(const BExtrasEntry* e) {
    engb_part_reset_all();
    if (e->group == kExtrasGalleryGroup) {
        engb_extras_launched_group() = kExtrasGalleryGroup;
        return;
    }
    engb_part_game_reset();
    engb_part_game_set_end_mode(800);
    bscr_select_program(0);
    // This byte is shared with the game scene, so the group is written after the game reset and
    // before the scene starts.
    engb_extras_launched_group() = e->group;
    engb_part_game_start_scene((int32_t)e->program);
    bscr_stub_one(0, engb_extras_launched_group());
}

// The first of the menu's keys that is down chooses where the menu goes.
bool choose(const int32_t* list, int32_t n, int32_t s) {
    BExtrasMenu& m = M();
    // The order of the tests is the priority when several keys are down. A locked entry makes the
    // test for button 5 fail, so buttons 7 and 2 are still looked at in the same frame.
    if (active(4)) {
        engb_part_menu_set_return(800);
        m.next_mode = 1120;
    } else if (active(5) && n > 0 && !engb_part_extras_entry_locked(list[s])) {
        // The entry starts once the menu has faded out (launch), so that the menu fades whole.
        io().effect(2);
        m.next_mode = entry(list, s)->group == kExtrasGalleryGroup ? 1200 : 200;
    } else if (active(7)) {
        engb_part_music_set_return_mode(800);
        m.next_mode = 650;
    } else if (active(2)) {
        engb_part_collection_set_return(800);
        m.next_mode = 500;
    } else {
        return false;
    }
    m.state = 2;
    m.sub_state = 0;
    return true;
}

// The carousel's keys, as browse_input and choose read them.
void draw_keys(const int32_t* list, int32_t n, int32_t s) {
    const EngbKeyRow& row = engb_key_rows().extras;
    uint32_t shown = ~0u;
    if (n < 2) shown &= ~(engb_key_row_bit(row, 15) | engb_key_row_bit(row, 13));
    // The test on n comes first, so list[s] is not read from an empty list.
    if (n < 1 || engb_part_extras_entry_locked(list[s])) shown &= ~engb_key_row_bit(row, 5);
    engb_part_draw_key_row(row, shown, 472, 250, 28300, true);
}

void browse_input(const int32_t* list, int32_t n, int32_t s) {
    const int32_t old = s;
    const bool left = active(15), right = active(13);
    if (left) s -= 1;
    if (right) s += 1;
    if (s < 0) s = n - 1;
    if (s >= n) s = 0;
    // With an empty list the wrap above gives n - 1 = -1. This brings it back to 0, which equals
    // the old position, so no slide starts.
    if (s < 0) s = 0;
    engb_extras_selection() = (int8_t)s;
    // Also reached when left and right are down together, since they cancel out, and when a single
    // entry wraps onto itself.
    if (s == old) {
        choose(list, n, s);
        return;
    }
    io().effect(30);
    bool forward;
    // Comparing positions fails at the ends, so the key decides there. With two entries, left from
    // 0 lands on 1 and must still slide back, and right from 1 lands on 0 and must slide forward.
    if (old == 0 && left) forward = false;
    else if (s == 0 && right) forward = true;
    else forward = old < s;
    start_slide(list, old, s, forward);
}

// The old panel starts alone and the new one follows when slide[0] reaches 8. Both move for three
// frames, then the new one finishes alone: 8 + 3 + 8 = 19 frames. Positions are taken before the
// counters rise, so the last frame is drawn with slide[1] at 10 of 10, its resting place.
void slide_step() {
    BExtrasMenu& m = M();
    for (int k = 0; k < 2; k++) {
        m.pos_x[k] = (int16_t)engb_int_lerp(m.from_x[k], m.to_x[k], m.slide[k], 10);
        m.pos_y[k] = (int16_t)engb_int_lerp(m.from_y[k], m.to_y[k], m.slide[k], 10);
    }
    switch (m.step) {
    case 0:
        if (++m.slide[0] >= 8) m.step = 1;
        break;
    case 1:
        m.slide[1]++;
        if (++m.slide[0] >= 11) m.step = 2;
        break;
    case 2:
        if (++m.slide[1] >= 11) m.step = 0, m.sub_state = 0;
        break;
    default:
        break;
    }
    engb_part_extras_draw_slide();
}

// A notice waits 121 frames before confirm or cancel closes it; its keys stand in it from then on.
void notice_step(int32_t kind) {
    BExtrasMenu& m = M();
    engb_part_extras_draw_notice(kind);
    // slide[0] serves as the frame counter here, as no slide runs during a notice. It goes back to
    // 0 on closing so that a second notice waits its full time too.
    if (m.slide[0] < 121) {
        m.slide[0]++;
        return;
    }
    // Both heights put the keys 18 above the lower edge of their box: 160 - 18 for the music
    // notice and 180 - 18 for the replay one.
    engb_part_draw_key_row(engb_key_rows().extras_notice, ~0u, 392, kind == 0 ? 142 : 162, 28300, true);
    if (!active(5) && !active(6)) return;
    io().effect(1);
    m.slide[0] = 0;
    if (kind == 0) {
        // Cleared before the next sub-state is chosen, so that the replay notice does not lead
        // back to this one. It also ends the fill that the update draws under the notice.
        m.notice_music = 0;
        m.sub_state = m.notice_replay ? 3 : 0;
    } else {
        m.notice_replay = 0;
        m.sub_state = (m.notice_music & 1) ? 2 : 0;
    }
}

}  // namespace

void engb_part_extras_set_return(int32_t mode) { M().return_mode = mode; }
void engb_part_extras_request_launch() { M().launch_request = 1; }

void engb_part_extras_enter() {
    BExtrasMenu& m = M();
    m.state = 3, m.sub_state = 0, m.step = 0;
    engb_screen = 801;
    uint32_t& word = engb_game_option_word();
    word = (word | 0xCu) & ~0x13u;
    engb_set_word_a(1);
    m.notice_music = (uint8_t)(engb_part_music_unlock() & 1);
    // The scan must run before engb_part_gallery_changed, which only reports what the latest scan
    // found.
    m.extra_offered = (uint8_t)engb_part_gallery_scan();
    m.notice_replay = (uint8_t)engb_part_gallery_changed();
}

void engb_part_extras_update() {
    BExtrasMenu& m = M();
    engb_set_word_b(0);
    int32_t list[kExtrasListRoom], n = 0;
    engb_part_extras_build_list(list, &n);
    int32_t s = engb_extras_selection();
    if (s < 0) s = 0;
    else if (s != 0 && s >= n) s = n > 0 ? n - 1 : 0;
    engb_extras_selection() = (int8_t)s;
    if (m.notice_music & 1) engb_fill_rect(0, 0, 25200, 480, 272, engb_extras_data().notice_under);
    // Kept from before the step, because the step may change m.state. The icons therefore first
    // appear in the update after preparation ends, when the percentages they read are filled in.
    const uint8_t state = m.state;
    switch (state) {
    case 0: engb_part_extras_open_step(list, n, n > 0 ? s : -1); break;
    case 1: engb_part_extras_browse_step(list, n, s); break;
    case 2: engb_part_extras_leave_step(list, n, n > 0 ? s : -1); break;
    case 3: engb_part_extras_prepare_step(); break;
    default: break;
    }
    if (state != 3) engb_part_extras_draw_icons(list, n, s);
}

// Spreads the work over several updates. The first computes the overall figure, each later one
// fills a single entry's percentage, and a last one moves on to opening. The built-in entry is
// included, so a table of 10 entries takes 1 + 11 + 1 = 13 updates.
void engb_part_extras_prepare_step() {
    BExtrasMenu& m = M();
    if (m.sub_state == 0) {
        gutil_nop_a();
        // A launch request skips the menu and starts entry 0 at once. While the table is empty the
        // request stays set and the menu opens as usual.
        if (m.launch_request == 1 && m.count > 0) {
            m.launch_request = 0;
            engb_part_game_reset();
            bscr_select_program(0);
            engb_extras_launched_group() = m.entries[0]->group;
            engb_part_game_start_scene((int32_t)m.entries[0]->program);
            engb_screen = 200;
            engb_part_game_set_end_mode(800);
            return;
        }
        engb_set_flag(2429, 1);
        m.overall_percent = engb_part_pack_flags(engb_system_bank->pair_bits);
        m.sub_state = 1;
        m.step = 0;
        return;
    }
    if (m.step < m.count + 1) {
        m.percents[m.step] = (float)engb_part_extras_entry_percent(m.step);
        m.step++;
    } else {
        m.step = 0, m.sub_state = 0, m.state = 0;
    }
}

void engb_part_extras_open_step(const int32_t* list, int32_t n, int32_t s) {
    BExtrasMenu& m = M();
    const EngbExtrasData& d = engb_extras_data();
    // The screen fades in whole, its keys with it (they act once it stands).
    if (s >= 0) {
        engb_part_extras_draw_selected(list, n, s);
        draw_keys(list, n, s);
    }
    switch (m.sub_state) {
    case 0:
        bscr_set_draw_colour(0, 0, 0, 255, 0);
        engb_part_widget_set_image(5, d.picture_image);
        m.sub_state = 1;
        break;
    case 1:
        // Waits behind the full black set in the previous stage; the widget's size and colour are
        // set only once it reports itself free.
        if (!engb_part_widget_is_free(5)) break;
        engb_part_widget_set_size(5, 480, 272, 0);
        engb_part_widget_set_colour(5, d.widget_open, 0);
        io().bgm_play(0, d.menu_music, 128, -1);
        bscr_set_draw_colour(0, 0, 0, 0, 60);
        m.timer = 0;
        m.sub_state = 2;
        break;
    case 2:
        if (m.timer < 60) {
            m.timer++;
            break;
        }
        m.state = 1;
        m.sub_state = (m.notice_music & 1) ? 2 : m.notice_replay ? 3 : 0;
        break;
    default:
        break;
    }
}

void engb_part_extras_browse_step(const int32_t* list, int32_t n, int32_t s) {
    BExtrasMenu& m = M();
    // During a slide the two moving panels stand in for the selected one, so its arrows, badge and
    // percentage are left out too.
    if (m.sub_state != 1 && n > 0) engb_part_extras_draw_selected(list, n, s);
    switch (m.sub_state) {
    case 0:
        draw_keys(list, n, s);
        browse_input(list, n, s);
        break;
    case 1: slide_step(); break;
    case 2: notice_step(0); break;
    case 3: notice_step(1); break;
    default: break;
    }
}

void engb_part_extras_leave_step(const int32_t* list, int32_t n, int32_t s) {
    BExtrasMenu& m = M();
    // The screen as it stood fades out whole, its keys with it (they no longer act).
    if (s >= 0) engb_part_extras_draw_selected(list, n, s);
    if (m.sub_state < 2 && n > 0) draw_keys(list, n, s);
    switch (m.sub_state) {
    case 0:
        bscr_set_draw_colour(0, 0, 0, 255, 30);
        m.timer = 0;
        m.sub_state = 1;
        break;
    case 1:
        // The fade is given 30 frames and the wait is 60, so the resets in launch happen well
        // after the screen has gone dark.
        if (m.timer < 60) {
            m.timer++;
            break;
        }
        // The game menu opens over the extras' picture.
        if (m.next_mode != 1120) engb_part_widget_set_colour(5, engb_extras_data().widget_close, 0);
        if ((m.next_mode == 200 || m.next_mode == 1200) && s >= 0) launch(entry(list, s));
        if (m.next_mode <= 0) engb_screen = m.return_mode;
        else m.sub_state = 2;
        break;
    case 2:
        if (bscr_stub_zero(0) == 0) engb_screen = m.next_mode;
        break;
    default:
        break;
    }
}
