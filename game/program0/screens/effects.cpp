// The screen effects: requests by kind, the colour, scale and rotation channels, one-shots on the
// ring, and the frame update that stops what nobody asked for again.
#include "game/program0/screens/effects.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "game/foundation/module_exit.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/refused.h"
#include "game/util/banks.h"
#include "game/util/file_calls.h"
#include "platform_modules/plt.h"

// Keeps one effect per record and a ring for one-shots, all in a single global table. A request
// finds its record, marks it requested and either refreshes the effect already shown or binds and
// starts a new one; the two one-shot kinds take the next ring slot instead. The frame update then
// stops started records that went without a request, steps the running transitions and pushes the
// values to the instances. Instances have to be created before a request can start anything;
// without them the records still hold values.
ScreenEffectTable scr_effect_table;
uint8_t scr_effects_active_byte;

namespace {

ScreenEffectTable& T() { return scr_effect_table; }

// The instances go at the module's exit, not in the process's static teardown.
void release_instances(void*) {
    for (int i = kScreenEffectRing - 1; i >= 0; i--) gutil_fx_handle_release(&T().ring[i]);
    for (int i = kScreenEffects - 1; i >= 0; i--) gutil_fx_handle_release(&T().records[i].instance);
}
[[maybe_unused]] const bool g_instances_exit = (guest_atexit(release_instances, nullptr, nullptr), true);

// What each kind shows: its record (kind 5: 13 + sub; one-shots: the ring), the number its
// effect's name is made from, the variant chosen in it, whether the position comes from the
// request, and whether a frame without a request stops it.
enum class End { Stop, Keep, Var1, Var6, OneShot };
// The request's kind is the index into kKinds. scr_effects_frame applies the stop rules by record
// number, so a change of end here needs the same change there.
struct Kind {
    int32_t name;
    uint16_t variant;
    bool placed;
    End end;
};
// Two kinds can share a name and differ by variant: kinds 3 and 4 both use name 3, with variants 2
// and 1.
constexpr Kind kKinds[kScreenEffects] = {
    {0, 1, false, End::Stop},  {4, 1, false, End::Keep},   {5, 1, false, End::Keep},    {3, 2, true, End::Stop},
    {3, 1, true, End::Stop},   {1, 1, true, End::Stop},    {6, 1, true, End::OneShot},  {7, 1, false, End::Var1},
    {8, 1, false, End::Var1},  {2, 1, false, End::OneShot}, {10, 1, false, End::Var6},  {11, 1, false, End::Var6},
    {12, 1, false, End::Keep}, {13, 1, false, End::Stop},  {14, 1, false, End::Stop},   {15, 1, false, End::Stop},
};

// The effect system's side: instances come from its manager once it exists.
bool effects_ready() { return gutil_fx_manager() != nullptr; }
FxHandle new_instance(EffectName key) { return fx_instance_create(gutil_fx_manager(), 0, key.value); }
void bind(const FxHandle& h, EffectName key, uint16_t variant) {
    fx_instance_bind(h.obj, 0, key.value);
    fx_instance_select(h.obj, variant, false, true);
}

// Doubles 0..128 to a byte: 64 gives 128, 127 gives 254, and 128 or more gives 255 rather than
// wrapping to 0. Negative values do wrap: -1 gives 254.
int32_t channel_byte(int32_t v) { return v >= 128 ? 255 : (int32_t)(uint8_t)(2u * (uint32_t)v); }

// Channel 0 lands in the lowest byte: 1, 2, 3, 4 pack to 0x04030201.
uint32_t packed(const int32_t c[4]) {
    return (uint32_t)(uint8_t)c[0] | (uint32_t)(uint8_t)c[1] << 8 | (uint32_t)(uint8_t)c[2] << 16 |
           (uint32_t)(uint8_t)c[3] << 24;
}

EffectName kind_name(int32_t number) {
    char buffer[10] = {};
    snprintf(buffer, sizeof buffer, p0_data().effect_name_format, (int)number);
    return scr_effect_name_key(buffer);
}

// Works through a temporary handle that is released before returning, so the caller's handle keeps
// its instance for the next use.
void stop_copy(const FxHandle* h) {
    FxHandle copy;
    gutil_fx_handle_copy(&copy, h);
    scr_fx_stop(&copy);
    gutil_fx_handle_release(&copy);
}

void start_copy(const FxHandle* h, bool restart) {
    FxHandle copy;
    gutil_fx_handle_copy(&copy, h);
    scr_fx_start(&copy, restart);
    gutil_fx_handle_release(&copy);
}

// Request positions on the virtual screen to screen pixels, truncated to whole numbers.
float scaled_x(float x) { return (float)(int32_t)(x * scr_scale_x); }
float scaled_y(float y) { return (float)(int32_t)(y * scr_scale_y); }

ScreenEffect* record_at(int32_t index, const char* what) {
    if (index >= 0 && index < kScreenEffects) return &T().records[index];
    p0_refused("%s of screen effect %d (the records are 0..15)", what, (int)index);
    return nullptr;
}

// Rotation held where it is, scale back to 1: both over the request's frames (0 or less: at once).
void hold_rotation(ScreenEffect* r, int32_t frames) {
    r->rot_from = r->rot_to = r->rot;
    r->rot_frames = frames > 0 ? frames : 0;
    r->rot_step = 0;
    if (frames > 0) return;
    r->rot = r->rot_to;
    if (auto* e = gutil_fx_handle_get(&r->instance)) gutil_fx_set_rot(e, r->rot);
}

void reset_scale(ScreenEffect* r, int32_t frames) {
    memcpy(r->scale_from, r->scale, sizeof r->scale);
    r->scale_to[0] = r->scale_to[1] = 1.0f;
    r->scale_frames = frames > 0 ? frames : 0;
    r->scale_step = 0;
    if (frames > 0) return;
    memcpy(r->scale, r->scale_to, sizeof r->scale);
    if (auto* e = gutil_fx_handle_get(&r->instance)) gutil_fx_set_scale2(e, r->scale[0], r->scale[1]);
}

void one_shot(ScreenEffectRequest* q) {
    if (q->kind != 6) q->x = q->y = 0.0f;
    const int32_t depth = scr_effect_depth_index(q->kind);
    const EffectName key = kind_name(q->kind == 6 ? 6 : 2);
    // Slots are reused in turn, so an eleventh one-shot takes the slot of the first and cuts it
    // off if it still runs.
    FxHandle& h = T().ring[T().ring_next];
    T().ring_next = (T().ring_next + 1) % kScreenEffectRing;
    auto* e = gutil_fx_handle_get(&h);
    if (!e) return;   // no instances yet
    stop_copy(&h);
    bind(h, key, 1);
    gutil_fx_set_word(e, 0);
    gutil_fx_place(e, scaled_x(q->x), scaled_y(q->y), (float)p0_data().effect_depths[depth] / 10.0f);
    gutil_fx_set_colour(e, 0xFFFFFFFFu);
    gutil_fx_set_scale2(e, 1.0f, 1.0f);
    start_copy(&h, false);
}

// One step of a float channel of n values.
void step_floats(float* cur, const float* from, const float* to, int n, int32_t* frames, int32_t* step) {
    // Runs from step 0 up to and including frames, so the last call is the one that uses the full
    // step: 4 frames take five calls. Frames falling to 0 marks the channel as idle.
    for (int k = 0; k < n; k++) cur[k] = gutil_lerp_float(to[k], from[k], *step, *frames);
    *step += 1;
    if (*step > *frames) *frames = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle

void scr_effects_reset() {
    for (ScreenEffect& r : T().records) gutil_fx_handle_reset(&r.instance, nullptr);
    for (FxHandle& h : T().ring) gutil_fx_handle_reset(&h, nullptr);
    // The handles are emptied first, because the memset would overwrite them together with
    // whatever they held. It also leaves the scales at 0 until scr_effect_clear sets them to 1.
    memset((void*)&T(), 0, sizeof T());
    scr_effects_active_byte = 0;
}

// Without an effect manager the handle stays as it is and only the values are cleared. The base
// name is just what the instance is made with; a request binds the effect to show later.
void scr_effect_create(ScreenEffect* r) {
    if (effects_ready()) {
        gutil_fx_handle_take_parked(&r->instance, new_instance(scr_effect_name_key(p0_data().effect_base_name)));
    }
    scr_effect_clear(r);
}

void scr_effects_create() {
    if (!effects_ready()) plt_log("p0: the effect system has no instances yet; the screen effects stay empty");
    for (ScreenEffect& r : T().records) scr_effect_create(&r);
    if (!effects_ready()) return;
    for (FxHandle& h : T().ring)
        gutil_fx_handle_take_parked(&h, new_instance(scr_effect_name_key(p0_data().effect_base_name)));
}

void scr_effects_stop_all() {
    scr_effects_set_flag_b(false);
    for (ScreenEffect& r : T().records) scr_effect_clear(&r);
    for (FxHandle& h : T().ring)
        if (gutil_fx_handle_get(&h)) stop_copy(&h);
    scr_effects_active_byte = 0;
}

void scr_effects_set_flag_b(bool value) {
    for (ScreenEffect& r : T().records)
        if (auto* e = gutil_fx_handle_get(&r.instance)) gutil_fx_set_flag_b(e, value);
}

// Stops the effect but keeps the instance in the handle, so the record can be started again
// without a new one. Scales go to 1, the other values to 0.
void scr_effect_clear(ScreenEffect* r) {
    stop_copy(&r->instance);
    r->kind = r->on = r->requested = 0;
    for (float* p : {r->pos, r->pos_from, r->pos_to}) p[0] = p[1] = p[2] = 0.0f;
    r->pos_frames = r->pos_step = 0;
    memset(r->colour, 0, sizeof r->colour);
    memset(r->colour_from, 0, sizeof r->colour_from);
    memset(r->colour_to, 0, sizeof r->colour_to);
    r->colour_frames = r->colour_step = 0;
    for (float* p : {r->scale, r->scale_from, r->scale_to}) p[0] = p[1] = p[2] = 1.0f;
    r->scale_frames = r->scale_step = 0;
    r->rot = r->rot_from = r->rot_to = 0.0f;
    r->rot_frames = r->rot_step = 0;
}

void scr_fx_stop(const FxHandle* h) { gutil_fx_stop(h); }

void scr_fx_start(const FxHandle* h, bool restart) {
    if (gutil_fx_handle_get(h)) gutil_fx_start(h, restart);
}

// The remainder keeps the index in 0..10, the range effect_depths is read with. Kinds outside
// 1..12 are logged and share index 10.
int32_t scr_effect_depth_index(int32_t kind) {
    if (kind >= 1 && kind <= 12) return p0_data().effect_depth_index[kind - 1] % 11;
    plt_log("p0: screen effect kind %d has no depth of its own", (int)kind);
    return 10;
}

EffectName scr_effect_name_key(const char* name) { return gutil_fx_name(name); }

// Truncates: from 0 to 255, step 1 of 4 gives 63, and k equal to n gives the target. The products
// are unsigned so that an overflow wraps instead of being undefined.
int32_t scr_lerp_int(int32_t from, int32_t to, int32_t k, int32_t n) {
    if (n == 0) return to;
    return (int32_t)((uint32_t)k * (uint32_t)to + (uint32_t)(n - k) * (uint32_t)from) / n;
}

// ---------------------------------------------------------------------------------------------
// Requests

void scr_effect_update(ScreenEffectRequest* q) {
    if (q->kind < 0 || q->kind >= kScreenEffects || (q->kind == 5 && q->sub > 2)) {
        p0_refused("a screen effect request of kind %d, sub %u", (int)q->kind, (unsigned)q->sub);
        return;
    }
    const Kind& k = kKinds[q->kind];
    if (k.end == End::OneShot) return one_shot(q);
    if (!k.placed) q->x = q->y = 0.0f;
    // Kind 5 with sub 0..2 uses records 13..15, which kinds 13..15 use too; when the kind differs,
    // the newcomer replaces what the record shows.
    const int32_t index = q->kind == 5 ? 13 + q->sub : q->kind;
    ScreenEffect* r = &T().records[index];
    r->requested = 1;
    auto* e = gutil_fx_handle_get(&r->instance);
    // Already shown: position and colour are refreshed without a restart. Setting the colour with
    // 0 frames also ends a fade still running.
    if (r->kind == q->kind) {
        r->pos[0] = scaled_x(q->x);
        r->pos[1] = scaled_y(q->y);
        if (e) gutil_fx_set_pos2(e, r->pos[0], r->pos[1]);
        for (int32_t& c : q->colour) c = 128;
        scr_effect_set_colour(index, q->colour, 0);
        return;
    }
    if (!e) return;   // no instances yet
    // Kinds 1 and 2 exclude each other, so starting one clears the other's record.
    if (q->kind == 1) scr_effect_stop(2);
    if (q->kind == 2) scr_effect_stop(1);
    stop_copy(&r->instance);
    const int32_t depth = scr_effect_depth_index(q->kind);
    gutil_fx_set_word(e, 0);
    bind(r->instance, kind_name(k.name), k.variant);
    r->pos[0] = scaled_x(q->x);
    r->pos[1] = scaled_y(q->y);
    gutil_fx_place(e, r->pos[0], r->pos[1], (float)p0_data().effect_depths[depth] / 10.0f);
    for (int32_t& c : q->colour) c = 128;
    // scr_effect_apply_colour picks the record by kind, which would be record 5 here; kind 5 needs
    // the computed index, and gets its colour at once.
    if (q->kind == 5) scr_effect_set_colour(index, q->colour, 0);
    else scr_effect_apply_colour(q);
    hold_rotation(r, q->frames);
    reset_scale(r, q->frames);
    start_copy(&r->instance, true);
    gutil_obj_set_float_a(e, q->rate / 100.0f);
    r->kind = (int16_t)q->kind;
    r->on = 1;
}

// Input channels run 0..128 and are stored as 0..255. A fade starts from the colour now held, so a
// new fade asked for in the middle of another does not jump.
void scr_effect_set_colour(int32_t index, const int32_t colour[4], int32_t frames) {
    ScreenEffect* r = record_at(index, "a colour");
    if (!r) return;
    int32_t c[4];
    for (int k = 0; k < 4; k++) c[k] = channel_byte(colour[k]);
    memcpy(r->colour_from, r->colour, sizeof c);
    memcpy(r->colour_to, c, sizeof c);
    r->colour_frames = frames > 0 ? frames : 0;
    r->colour_step = 0;
    if (frames > 0) return;
    memcpy(r->colour, c, sizeof c);
    if (auto* e = gutil_fx_handle_get(&r->instance)) gutil_fx_set_colour(e, packed(c));
}

void scr_effect_apply_colour(const ScreenEffectRequest* q) { scr_effect_set_colour(q->kind, q->colour, q->frames); }

void scr_effect_hold_rotation(const ScreenEffectRequest* q) {
    if (ScreenEffect* r = record_at(q->kind, "a rotation hold")) hold_rotation(r, q->frames);
}

void scr_effect_reset_scale(const ScreenEffectRequest* q) {
    if (ScreenEffect* r = record_at(q->kind, "a scale reset")) reset_scale(r, q->frames);
}

void scr_effect_move_stub(const ScreenEffectRequest*) {}

void scr_effect_stop(int32_t index) {
    if (index >= 0 && index < kScreenEffects) scr_effect_clear(&T().records[index]);
}

void scr_effects_set_offset(int32_t x, int32_t y) {
    T().offset_x = x;
    T().offset_y = y;
}

void scr_effects_activate() { scr_effects_active_byte = 1; }
void scr_effects_deactivate() { scr_effects_active_byte = 0; }
bool scr_effects_active() { return scr_effects_active_byte & 1; }

// ---------------------------------------------------------------------------------------------
// Per frame

void scr_effects_frame() {
    for (int i = 0; i < kScreenEffects; i++) {
        // Records 1, 2 and 12 are not stopped for want of a request.
        if (i == 1 || i == 2 || i == 12) continue;
        ScreenEffect& r = T().records[i];
        // The mark lasts one pass: a record requested before this pass is kept and unmarked, and
        // the next pass may stop it unless it was requested again.
        if (!r.on || r.requested) {
            r.requested = 0;
            continue;
        }
        // While the variable is 0 the record stays; any other value lets the missing request stop
        // it.
        if ((i == 7 || i == 8) && app_get_var(1) == 0) continue;
        if ((i == 10 || i == 11) && app_get_var(6) == 0) continue;
        scr_effect_stop(i);
    }
    for (int i = 0; i < kScreenEffects; i++) scr_effect_frame(&T().records[i], i);
    for (FxHandle& h : T().ring) {
        auto* e = gutil_fx_handle_get(&h);
        if (e && gutil_fx_get_flag_a(e)) stop_copy(&h);
    }
}

// Position, colour and scale are pushed even when no channel is moving, so a changed offset
// reaches the instance on the next frame. Transitions advance without an instance too.
void scr_effect_frame(ScreenEffect* r, int32_t) {
    auto* e = gutil_fx_handle_get(&r->instance);
    if (e && (r->kind == 1 || r->kind == 2)) {
        int32_t params[16];
        mode_sprite_get_params(141, params);
        // Kinds 1 and 2 follow sprite 141: its first four parameters are the colour, and a fourth
        // of 0 stops the effect. Their kind equals their record number, so it serves as the index.
        if (params[3] == 0) {
            scr_effect_stop(r->kind);
            return;
        }
        scr_effect_set_colour(r->kind, params, 0);
    }
    if (r->pos_frames > 0) step_floats(r->pos, r->pos_from, r->pos_to, 3, &r->pos_frames, &r->pos_step);
    // The offset is added on the way out only, so it does not build up in pos from frame to frame.
    if (e) gutil_fx_set_pos2(e, r->pos[0] + (float)T().offset_x, r->pos[1] + (float)T().offset_y);
    if (r->colour_frames > 0) {
        for (int k = 0; k < 4; k++)
            r->colour[k] = scr_lerp_int(r->colour_from[k], r->colour_to[k], r->colour_step, r->colour_frames);
        if (e) gutil_fx_set_colour(e, packed(r->colour));
        r->colour_step += 1;
        if (r->colour_step > r->colour_frames) r->colour_frames = 0;
    } else if (e) {
        gutil_fx_set_colour(e, packed(r->colour));
    }
    if (r->scale_frames > 0) {
        step_floats(r->scale, r->scale_from, r->scale_to, 3, &r->scale_frames, &r->scale_step);
        if (e) gutil_fx_set_scale2(e, r->scale[0], r->scale[1]);
    }
    if (r->rot_frames > 0) {
        r->rot = gutil_lerp_float_b(r->rot_to, r->rot_from, r->rot_step, r->rot_frames);
        if (e) gutil_fx_set_rot(e, r->rot);
        r->rot_step += 1;
        if (r->rot_step > r->rot_frames) r->rot_frames = 0;
    }
    if (e) gutil_fx_set_scale2(e, r->scale[0], r->scale[1]);
}
