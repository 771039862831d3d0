// Program 0's screen effects: particle effects of the effect system laid over the screens, one
// record per effect kind (kind 5 has three), started by a request for a kind the record does not
// show yet and stopped at the end of a frame nobody asked for it again (some kinds stay), and a
// ring of ten instances for the two fire-and-forget kinds. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/util/fx_handles.h"

// What a screen or script command asks for; the request is written to as well.
struct ScreenEffectRequest {
    int32_t kind;                    // 0..15
    float x, y;                      // on the 480 x 272 virtual screen
    float z, scale_x, scale_y, scale_z;   // not read here
    float rate;                      // percent: the instance's rate is rate / 100
    uint16_t sub;                    // kind 5: which of its three records, 0..2
    uint16_t flag;                   // not read here
    int32_t arg_b, arg_c;            // not read here
    int32_t frames;                  // the colour fade's length (0 or less: at once)
    int32_t colour[4];               // 0..128 each
};
static_assert(sizeof(ScreenEffectRequest) == 64 && offsetof(ScreenEffectRequest, frames) == 44);

// A channel whose frames are above 0 is in a transition.
struct ScreenEffect {
    int16_t kind, on, requested;
    FxHandle instance;
    float pos[3], pos_from[3], pos_to[3];   // screen pixels
    int32_t pos_frames, pos_step;
    int32_t colour[4], colour_from[4], colour_to[4];   // 0..255
    int32_t colour_frames, colour_step;
    float scale[3], scale_from[3], scale_to[3];
    int32_t scale_frames, scale_step;
    float rot, rot_from, rot_to;
    int32_t rot_frames, rot_step;
};

constexpr int kScreenEffects = 16, kScreenEffectRing = 10;

struct ScreenEffectTable {
    ScreenEffect records[kScreenEffects];
    FxHandle ring[kScreenEffectRing];
    int32_t ring_next;
    int32_t offset_x, offset_y;   // added to every record's position when pushed
};

extern ScreenEffectTable scr_effect_table;
extern uint8_t scr_effects_active_byte;

void scr_effect_create(ScreenEffect* record);
void scr_effect_clear(ScreenEffect* record);
void scr_effects_set_flag_b(bool value);
void scr_fx_stop(const FxHandle* h);
void scr_fx_start(const FxHandle* h, bool restart);
int32_t scr_effect_depth_index(int32_t kind);
EffectName scr_effect_name_key(const char* name);
int32_t scr_lerp_int(int32_t from, int32_t to, int32_t k, int32_t n);
void scr_effect_frame(ScreenEffect* record, int32_t index);
