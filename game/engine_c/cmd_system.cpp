// Engine C's system, caption and scene-object commands: the system command's switches, scene
// word, text top, black shade and caption option; the captions set at once; the four script
// sprites; the six picture planes, which file themselves in the replay record while a scene is
// rebuilt; and the wait for a plane's picture. A sprite or plane operand outside its range skips
// its command with a log line.
#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"

namespace {

using cscr_bits::flag;
using cscr_bits::rebuilding;
using cscr_bits::set_flag;
using cscr_bits::shared;

// The undo entry of a switch (kind 99 restores the bit on a rewind), unless logging is off.
void log_setting(const CScriptContext* c, int32_t sub, bool previous) {
    if (cscr_bits::logs_undo(c)) cscr_event_push(99, sub, previous, 0);
}

void set_shared(int bit, bool v) {
    if (v) shared() |= 1u << bit;
    else shared() &= ~(1u << bit);
}

int32_t sprite(const CScriptContext* c, const uint8_t* p, int at) {
    return cscr_index_operand(c, p, at, kEngcScriptSprites, "sprite");
}

// The plane commands: slot k of the plane's replay entry while rebuilding, else the body.
int32_t plane_command(CScriptContext* c, int at, int k, int32_t (*body)(CScriptContext*, const uint8_t*)) {
    const uint8_t* p = cscr_take_guarded(c, at + 1);
    if (!p) return 0;
    const int32_t plane = cscr_index_operand(c, p, at, kEngcPlanes, "plane");
    if (plane < 0) return 0;
    if (!rebuilding(c)) return body(c, p);
    const uint8_t** entry = cscr_replay.planes[plane];
    entry[k] = p;
    if (k == 0) {
        const int32_t clear[16] = {};
        engc_part_plane_set_colour(plane, clear, 0);
        for (int i = 1; i < 6; i++) entry[i] = nullptr;
    }
    return 0;
}

}  // namespace

int32_t cscr_cmd_system(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 20);
    if (!p) return 0;
    const uint32_t sub = cscr_u32(p + 8);
    const int32_t a = (int32_t)cscr_u32(p + 12), b = (int32_t)cscr_u32(p + 16);
    switch (sub) {
        case 0:
            log_setting(c, 0, flag(c, 32));
            set_flag(c, 32, a & 1);
            break;
        case 1: engc_set_word_c(a); break;
        case 2:
        case 3: {
            const int bit = sub == 2 ? 9 : 6;
            log_setting(c, (int32_t)sub, (shared() >> bit) & 1);
            set_shared(bit, a & 1);
            break;
        }
        case 5: cscr_text_set_top(a == 1 ? 0 : 142); break;
        case 11: cscr_screen_fade_a(0, 0, 0, a, b); break;   // the black shade at depth 10001
        case 12: cscr_caption_set_option_d(a, b); break;
        default: break;
    }
    return 0;
}

void cscr_caption_set_option_d(int32_t slot, int32_t value) {
    if ((uint32_t)slot < kCscrCaptions) cscr_captions[slot].option_d = (uint8_t)value;
}

// ---------------------------------------------------------------------------------------------
// Captions set at once (the label seek applies these codes again when a context starts at a label)

int32_t cscr_cmd_caption_text_now(CScriptContext* c) {
    const uint8_t* p = cscr_take(c, 13);
    if (!p) return 0;
    char text[32];
    cscr_string(p + 12, p[1] - 12, text, sizeof text);
    cscr_caption_set_text(cscr_operand(c, p[8]), text, p[9], c->sub_state == 3 ? p[10] : 5, p[11]);
    return 0;
}

int32_t cscr_cmd_caption_colour_now(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 15)) cscr_caption_set_colour(cscr_operand(c, p[14]), cscr_u32(p + 8), 0);
    return 0;
}

int32_t cscr_cmd_caption_position_now(CScriptContext* c) {
    if (const uint8_t* p = cscr_take(c, 17))
        cscr_caption_set_position(cscr_operand(c, p[16]), cscr_i16(p + 8), cscr_i16(p + 10), cscr_u16(p + 12), 0);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Script sprites

int32_t cscr_cmd_sprite_show(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 11);
    if (!p) return 0;
    if (const int32_t s = sprite(c, p, 8); s >= 0) engc_part_sprite_show(s, p[9], p[10]);
    return 0;
}

int32_t cscr_cmd_sprite_hide(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 9);
    if (!p) return 0;
    if (const int32_t s = sprite(c, p, 8); s >= 0) engc_part_sprite_hide(s);
    return 0;
}

int32_t cscr_cmd_sprite_move(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 15);
    if (!p) return 0;
    if (const int32_t s = sprite(c, p, 14); s >= 0)
        engc_part_sprite_move(s, cscr_i16(p + 8), cscr_i16(p + 10), cscr_bits::script_frames(c, cscr_u16(p + 12)));
    return 0;
}

int32_t cscr_cmd_sprite_vec3(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 17);
    if (!p) return 0;
    if (const int32_t s = sprite(c, p, 16); s >= 0)
        engc_part_sprite_set_vec3(s, cscr_i16(p + 8), cscr_i16(p + 10), cscr_u16(p + 12),
                                  cscr_bits::script_frames(c, cscr_u16(p + 14)));
    return 0;
}

int32_t cscr_cmd_sprite_colour(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 15);
    if (!p) return 0;
    if (const int32_t s = sprite(c, p, 14); s >= 0)
        engc_part_sprite_set_colour(s, p[8], p[9], p[10], p[11], cscr_bits::script_frames(c, cscr_u16(p + 12)));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Picture planes

int32_t cscr_cmd_plane_load(CScriptContext* c) { return plane_command(c, 10, 0, cscr_do_plane_load); }
int32_t cscr_cmd_plane_colour(CScriptContext* c) { return plane_command(c, 14, 1, cscr_do_plane_colour); }
int32_t cscr_cmd_plane_colour4(CScriptContext* c) { return plane_command(c, 26, 2, cscr_do_plane_colour4); }
int32_t cscr_cmd_plane_move(CScriptContext* c) { return plane_command(c, 14, 3, cscr_do_plane_move); }
int32_t cscr_cmd_plane_vec2(CScriptContext* c) { return plane_command(c, 14, 4, cscr_do_plane_vec2); }
int32_t cscr_cmd_plane_vec4(CScriptContext* c) { return plane_command(c, 18, 5, cscr_do_plane_vec4); }

int32_t cscr_cmd_wait_picture(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 9);
    if (!p || rebuilding(c)) return 0;
    c->wait_target = (uint16_t)cscr_operand(c, p[8]);
    c->mode = 10;
    return 0;
}
