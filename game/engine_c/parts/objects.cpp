// Engine C's 256 image objects: positions, sizes and a parameter block that decides visibility,
// each with its tween; their images, loaded by number into one slot per object; and the draw
// passes, which show one half of the table, larger y first.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/lerp.h"
#include "game/foundation/heaps.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

// Callers name an object by id, which engc_part_object_index turns into an index shared by the
// record table and the image slots. Loading fills the slot and brings the record to state 4; the
// setters then write a value at once or start a tween, which engc_part_objects_step advances once
// per call. Drawing only reads this state, so the step has to run before the draw passes for new
// values to show. The image slots need engc_part_object_images_construct before any other use.
CObjectTable engc_objects;
CObjectImageSlot engc_object_images[kEngcObjects];

namespace {

CObjectRecord* record(int32_t index) {
    return index >= 0 && index < kEngcObjects ? &engc_objects.records[index] : nullptr;
}

void set_params(int32_t value) {
    for (CObjectRecord& r : engc_objects.records)
        for (int32_t& p : r.params) p = value;
}

// Advances one tween. The step runs from 0 to total inclusive, so a total of 4 takes five calls,
// with steps 0 to 4; then both counters return to 0 and v keeps its last value. A total of 0 means
// no tween and leaves v alone.
template <int N>
void float_tween(float* v, const float (&from)[N], const float (&to)[N], uint16_t& step, uint16_t& total) {
    if (!total) return;
    for (int k = 0; k < N; k++) v[k] = cscene_float_lerp(from[k], to[k], step, total);
    step = (uint16_t)(step + 1);
    if (step > total) step = total = 0;
}

void step_record(CObjectRecord& r) {
    float pos[3] = {r.x, r.y, r.z};
    float_tween(pos, r.pos_start, r.pos_target, r.pos_step, r.pos_total);
    r.x = pos[0], r.y = pos[1], r.z = pos[2];
    float size[2] = {r.w, r.h};
    float_tween(size, r.size_start, r.size_target, r.size_step, r.size_total);
    r.w = size[0], r.h = size[1];
    if (r.param_total) {
        for (int k = 0; k < 16; k++) r.params[k] = cscene_int_lerp(r.param_start[k], r.param_target[k], r.param_step, r.param_total);
        r.param_step = (uint16_t)(r.param_step + 1);
        if (r.param_step > r.param_total) r.param_step = r.param_total = 0;
    }
}

bool visible(const CObjectRecord& r) { return r.params[3] || r.params[7] || r.params[11] || r.params[15]; }

}  // namespace

// Ids 132 to 299 map to 64 to 231 and ids from 300 map to 128 upwards, so two ids can share a
// record: 64 and 132 both give 64. The range is not checked here; 428 gives 256, which record()
// answers with null.
int32_t engc_part_object_index(int32_t id) {
    if (id < 132) return id;
    if (id < 300) return id - 68;
    return id - 172;
}

void engc_part_object_images_construct() {
    for (CObjectImageSlot& s : engc_object_images) handle_init_null(&s.texture);
}

void engc_part_object_images_destroy() {
    for (int k = kEngcObjects - 1; k >= 0; k--) handle_release(&engc_object_images[k].texture);
}

void engc_part_object_image_release(int32_t index) {
    if (index < 0 || index >= kEngcObjects) return;
    CObjectImageSlot& s = engc_object_images[index];
    engc_slot_drop(&s.texture);
    if (s.file_data) gmem_free(s.file_data);
    // Cleared so that a second release or a later load does not free the block again.
    s.file_data = nullptr;
}

void engc_part_objects_init() {
    for (int32_t k = 0; k < 128; k++) engc_part_object_image_release(k);
    memset(&engc_objects, 0, sizeof engc_objects);
    // Has to follow the memset, which would zero the values. The objects still stay hidden,
    // because their state is 0.
    set_params(255);
}

void engc_part_slots_reset_64() {
    for (int32_t k = 0; k < 64; k++) engc_part_object_clear(k);
    for (int32_t k = 0; k < 64; k++) engc_part_object_image_release(k);
    for (int32_t k = 64; k < 128; k++) {
        engc_part_object_clear(k);
        engc_part_object_image_release(k);
    }
    // Reaches all 256 records, while the loops above clear only 0 to 127; the others keep their
    // image and position but get zero visibility values.
    set_params(0);
    engc_objects.offset_x = engc_objects.offset_y = 0;
}

void engc_part_object_clear(int32_t index) {
    if (CObjectRecord* r = record(index)) *r = {};
}

int32_t engc_part_object_move(int32_t id, float x, float y, float z, int32_t frames) {
    CObjectRecord* r = record(engc_part_object_index(id));
    if (!r) return 1;
    if (frames <= 0) {
        r->x = x, r->y = y, r->z = z;
        r->pos_step = r->pos_total = 0;
        return 1;
    }
    const float cur[3] = {r->x, r->y, r->z}, arg[3] = {x, y, z};
    for (int k = 0; k < 3; k++) {
        r->pos_start[k] = cur[k];
        // -1 keeps the current coordinate: from (10, 20, 5), a move to (-1, 50, -1) aims at (10,
        // 50, 5). The immediate branch above has no such rule and stores -1 as given.
        r->pos_target[k] = arg[k] == -1.0f ? cur[k] : arg[k];
    }
    r->pos_step = 0;
    r->pos_total = (uint16_t)frames;
    return 1;
}

int32_t engc_part_object_set_size(int32_t id, float w, float h, int32_t frames) {
    const int32_t index = engc_part_object_index(id);
    CObjectRecord* r = record(index);
    // The picture must be loaded first, because -1 below stands for its own width or height, both
    // as an argument and as the record's current size.
    if (!r || !ncls_ptr_get(&engc_object_images[index].texture)) return 0;
    const RefHandle* t = &engc_object_images[index].texture;
    const float tw = (float)engc_part_tex_units_w(t), th = (float)engc_part_tex_units_h(t);
    if (w == -1.0f) w = tw;
    if (h == -1.0f) h = th;
    if (frames <= 0) {
        r->w = w, r->h = h;
        r->size_step = r->size_total = 0;
        return 1;
    }
    if (r->w == -1.0f) r->w = tw;
    if (r->h == -1.0f) r->h = th;
    r->size_start[0] = r->w, r->size_start[1] = r->h;
    r->size_target[0] = w, r->size_target[1] = h;
    r->size_step = 0;
    r->size_total = (uint16_t)frames;
    return 1;
}

// values must hold 16 entries, which are copied in both branches. A new tween starts from the
// values the record has now, even in the middle of another.
int32_t engc_part_object_set_params(int32_t id, const int32_t* values, int32_t frames) {
    CObjectRecord* r = record(engc_part_object_index(id));
    if (!r) return 0;
    if (frames <= 0) {
        memcpy(r->params, values, sizeof r->params);
        r->param_step = r->param_total = 0;
        return 1;
    }
    memcpy(r->param_start, r->params, sizeof r->params);
    memcpy(r->param_target, values, sizeof r->params);
    r->param_step = 0;
    r->param_total = (uint16_t)frames;
    return 1;
}

void engc_part_object_set_follow(int32_t id, uint8_t flag) {
    if (CObjectRecord* r = record(engc_part_object_index(id))) r->follow = flag;
}

void engc_part_objects_set_bank(int16_t value) { engc_objects.bank = value; }

int32_t engc_part_objects_scene_data(int32_t scene, const void*) { return scene; }

void engc_part_objects_step() {
    CObjectTable& t = engc_objects;
    if (t.shake_total > 0) {
        t.shake_x = (int16_t)cscene_int_lerp(t.shake_from_x, t.shake_to_x, t.shake_step, t.shake_total);
        t.shake_y = (int16_t)cscene_int_lerp(t.shake_from_y, t.shake_to_y, t.shake_step, t.shake_total);
        t.shake_step = (int16_t)(t.shake_step + 1);
        if (t.shake_total < t.shake_step) t.shake_step = t.shake_total = 0;
    }
    // Every record is stepped, whatever its state or bank, so tweens of objects that are not drawn
    // go on too.
    for (CObjectRecord& r : t.records) step_record(r);
}

// ---------------------------------------------------------------------------------------------
// Images

void engc_part_object_load(int32_t id, int32_t number, bool uniform) {
    engc_part_object_load_image(engc_part_object_index(id), number, 1, uniform);
}

void engc_part_object_load_image(int32_t index, int32_t number, int32_t mode, bool uniform) {
    CObjectRecord* r = record(index);
    if (!r) return;
    CObjectImageSlot& s = engc_object_images[index];
    // State 3 keeps the object from being drawn. It stays that way when the file is missing or
    // mode is not 1, until engc_part_object_setup sets 4.
    r->state = 3;
    char name[256];
    snprintf(name, sizeof name, p2_data().parts.object_pattern, (int)number);
    const int32_t size = c_file_size(name);
    if (size <= 0) {
        plt_log("engc: the object picture %s is missing", name);
        return;
    }
    if (s.file_data) gmem_free(s.file_data);
    s.file_data = c_file_read(name, size);
    engc_slot_drop(&s.texture);
    RefHandle made;
    engc_parts_make_texture(&made, 1, name, s.file_data, s.file_data ? (uint64_t)size : 0);
    handle_assign(&s.texture, &made);
    handle_release(&made);
    if (s.file_data) gmem_free(s.file_data);
    s.file_data = nullptr;
    if (mode == 1) engc_part_object_setup(&s, r, number, uniform);
}

// Puts the object at the origin in its picture's own size, with the whole picture as its source.
// The params become 0, so a newly loaded object is hidden until its visibility values are set.
void engc_part_object_setup(CObjectImageSlot* slot, CObjectRecord* r, int32_t number, bool uniform) {
    const float w = (float)engc_part_tex_units_w(&slot->texture), h = (float)engc_part_tex_units_h(&slot->texture);
    r->state = 4;
    r->image = (int16_t)number;
    r->x = r->y = 0, r->z = 15000.0f;
    memset(r->pos_start, 0, sizeof r->pos_start);
    memset(r->pos_target, 0, sizeof r->pos_target);
    r->pos_total = r->pos_step = 0;
    r->w = w, r->h = h;
    r->size_start[0] = r->size_start[1] = r->size_target[0] = r->size_target[1] = -1.0f;
    r->size_total = r->size_step = 0;
    r->src[0] = r->src[1] = 0, r->src[2] = w, r->src[3] = h;
    r->layer = 0;
    r->uniform = uniform & 1;
    memset(r->params, 0, sizeof r->params);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void engc_part_objects_draw_layer(int32_t layer) {
    EngcSortEntry e[kEngcObjects];
    int32_t n = 0;
    for (int32_t k = 0; k < kEngcObjects; k++) {
        const CObjectRecord& r = engc_objects.records[k];
        // Negating y puts the larger y first. The fraction is dropped, so 100.2 and 100.9 both get
        // key -100, and the order between equal keys is not fixed.
        if (r.layer == layer) e[n++] = {gutil_trunc_int(-r.y), &engc_objects.records[k]};
    }
    if (n > 1) engc_sort_by_key(e, 0, n - 1);
    for (int32_t k = 0; k < n; k++) {
        // The subtraction turns the record pointer back into an index, which finds the matching
        // image slot and tells the bank: 0 draws 0 to 127, any other value 128 to 255.
        const int32_t index = (int32_t)((const CObjectRecord*)e[k].item - engc_objects.records);
        if (engc_objects.bank ? index < 128 : index > 127) continue;
        engc_part_object_render(&engc_object_images[index], &engc_objects.records[index]);
    }
}

void engc_part_object_render(const CObjectImageSlot* slot, const CObjectRecord* r) {
    if (r->state != 4 || !ncls_ptr_get(&slot->texture) || !visible(*r)) return;
    const CObjectTable& t = engc_objects;
    float dx = r->x + (float)t.offset_x, dy = r->y + (float)t.offset_y;
    if (r->follow) dx += (float)t.shake_x, dy += (float)t.shake_y;
    // A negative size still covers the area below and to the right of the position: dy 100 with h
    // -50 gives a bottom of 150.
    const float bottom = r->h < 0 ? dy - r->h : dy + r->h;
    const float right = r->w < 0 ? dx - r->w : dx + r->w;
    // An object is skipped only when both edges lie beyond the same side, 32 units outside the 480
    // x 272 screen. At dy -100, h 60 gives a bottom of -40 and is skipped, while h 80 gives -20
    // and passes this test.
    if (bottom < -32.0f && dy < -32.0f) return;
    if (bottom > 304.0f && dy > 304.0f) return;
    if (right < -32.0f && dx < -32.0f) return;
    if (right > 512.0f && dx > 512.0f) return;
    // A larger z gives a smaller depth: 15000 stays 15000 and 20000 becomes 10000. The exception
    // is 12000, which is passed unchanged instead of becoming 18000.
    const float depth = r->z == 12000.0f ? 12000.0f : 30000.0f - r->z;
    engc_part_sprite_f(&slot->texture, p2_data().parts.colour_default, r->uniform & 1, dx, dy, depth, r->w, r->h,
                       r->src[0], r->src[1], r->src[2], r->src[3]);
}
