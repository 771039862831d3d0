// The board's commands (shown behind the scripts or hidden, select a map, move slot choices between
// the board and the variables, clear them, scroll and zoom) and the hand-over to screen 1150,
// which hands the screen back to 201.
#include "game/engine_b/board.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/engine_b/script/script.h"

namespace {

uint8_t* take(BScriptContext* c, int32_t n, int32_t* r) {
    uint8_t* p = bscr_command_take(c, n);
    *r = p ? 0 : 1;
    return p;
}
uint8_t* held(BScriptContext* c, int32_t n, int32_t* r) { return bscr_scene_command(c, n, true, r); }

// The board comes behind the scripts or goes through a fade, the command holding its context: the
// screen darkens over kStageFade frames and the board is shown or hidden under the black, where
// the script goes on as the screen lights again over as many. The context that holds, or -1.
constexpr int32_t kStageFade = 30;
int32_t g_stage_context = -1;

// Holds the context for `frames` frames, after which the command runs again.
int32_t hold(BScriptContext* c, int32_t frames) {
    c->wait_count = 0;
    c->wait_limit = (uint16_t)frames;
    c->mode = 2;
    return 1;
}

// The context waiting on the board it opened through the black, and whether the board is open.
int32_t g_board_context = -1;
bool g_board_open = false;

}  // namespace

void bscr_stage_let_go(const BScriptContext* c) {
    if (g_stage_context >= 0 && c == &bscr_system.ctx[g_stage_context]) g_stage_context = -1;
    if (g_board_context >= 0 && c == &bscr_system.ctx[g_board_context]) g_board_context = -1;
}

// The board opens from black and closes to it as the stage comes and goes: the screen darkens
// over kStageFade frames, the board fades in from the black and out to it, and back from it the
// script goes on as the screen lights over as many. Forwarding or skipping, it opens at once.
int32_t bscr_cmd_screen_700(BScriptContext* c) {
    // A skip to the next choice ends before the board: the board opens on the next frame, once the
    // skip has brought the scene back, and not unseen under the skip's fade to black.
    if (c->flags & bflag::kFastForward) {
        c->flags &= ~bflag::kFastForward;
        return 1;
    }
    uint8_t* p = bscr_command_n(c, 5);
    if (!p) return 1;
    const int32_t self = (int32_t)(c - bscr_system.ctx);
    const auto open = [&](int32_t fade) {
        engb_part_screen700_set_value(201);
        engb_part_screen700_set_word_b(fade);
        engb_part_screen700_set_word_a(p[4]);
        engb_screen = 700;
    };
    if (g_board_context != self) {
        if (bscr_forwarding(c) || bscr_skip_active(c)) {
            open(0);
            c->pos += p[1];
            return 1;
        }
        bscr_set_draw_colour(0, 0, 0, 255, kStageFade);
        g_board_context = self, g_board_open = false;
        return hold(c, kStageFade + 1);   // to the fade's last step
    }
    if (!g_board_open) {
        g_board_open = true;
        open(1);
        return 1;
    }
    // Back from the board, under the black it closed to.
    bscr_set_draw_colour(0, 0, 0, 0, kStageFade);
    g_board_context = -1;
    c->pos += p[1];
    return 0;
}

int32_t bscr_cmd_stage_show(BScriptContext* c) {
    uint8_t* p = bscr_command_n(c, 5);
    if (!p) return 1;
    const bool on = p[4] & 1;
    const int32_t self = (int32_t)(c - bscr_system.ctx);
    const bool fades = on != ((engb_board_behind_script & 1) != 0) && !bscr_forwarding(c) && !bscr_skip_active(c);
    if (fades && g_stage_context != self) {
        bscr_set_draw_colour(0, 0, 0, 255, kStageFade);
        g_stage_context = self;
        return hold(c, kStageFade + 1);   // to the fade's last step
    }
    c->flags = on ? c->flags | bflag::kStage : c->flags & ~bflag::kStage;
    engb_board_show_behind(p[4]);
    if (g_stage_context == self) {
        bscr_set_draw_colour(0, 0, 0, 0, kStageFade);
        g_stage_context = -1;
    }
    c->pos += p[1];
    return 0;
}

int32_t bscr_cmd_stage_load(BScriptContext* c) {
    int32_t r;
    uint8_t* p = take(c, 6, &r);
    if (p) engb_board_open_map(bscr_u16(p + 4));
    return r;
}

int32_t bscr_cmd_stage_value_put(BScriptContext* c) {
    int32_t r;
    uint8_t* p = take(c, 6, &r);
    if (p) engb_board_set_choice_by_key(bscr_operand_value(c, p[4]), engb_get_var(bscr_operand_value(c, p[5])));
    return r;
}

int32_t bscr_cmd_stage_value_get(BScriptContext* c) {
    int32_t r;
    uint8_t* p = take(c, 6, &r);
    if (p) engb_set_var(bscr_operand_value(c, p[5]), engb_board_get_choice_by_key(bscr_operand_value(c, p[4])));
    return r;
}

int32_t bscr_cmd_stage_values_clear(BScriptContext* c) {
    int32_t r;
    if (take(c, 4, &r)) engb_board_clear_choices();
    return r;
}

int32_t bscr_cmd_stage_scroll(BScriptContext* c) {
    int32_t r;
    uint8_t* p = held(c, 10, &r);
    if (p) engb_board_scroll_to(bscr_s16(p + 4) + 80, bscr_s16(p + 6) + 88, bscr_scene_frames(c, bscr_u16(p + 8)));
    return r;
}

int32_t bscr_cmd_stage_level(BScriptContext* c) {
    int32_t r;
    uint8_t* p = held(c, 7, &r);
    if (p) engb_board_zoom_to(p[6], bscr_scene_frames(c, bscr_u16(p + 4)));
    return r;
}

int32_t bscr_cmd_screen_1150(BScriptContext* c) {
    int32_t r;
    uint8_t* p = held(c, 6, &r);
    if (!p) return r;
    c->mode = 26;
    engb_part_return_screen_set(201);
    engb_part_param_a_set(p[4]);
    engb_part_param_b_set(p[5]);
    engb_screen = 1150;
    return 1;
}
