// Engine B's framed boxes: a fill picture stretched over the box and a frame picture of 32-unit
// cells laid around it. Boxes come from the scripts' four records, which stand from their show to
// their hide (their moves, sizes and colours tweened over frames), and from the frame's list of
// requests, which lasts one frame; both are drawn pass by pass after the objects.
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/textures/glyph_trace.h"

namespace {

BBoxSet& S() { return engb_box_set; }

struct Tile {
    int32_t x, y, w, h;
    int32_t src[4];
};

void step_record(BBoxRecord& r) {
    if (r.move_total > 0) {
        r.x = (int16_t)engb_int_lerp(r.from_x, r.to_x, r.move_step, r.move_total);
        r.y = (int16_t)engb_int_lerp(r.from_y, r.to_y, r.move_step, r.move_total);
        r.z = (int16_t)engb_int_lerp(r.from_z, r.to_z, r.move_step, r.move_total);
        engb_part_tween_advance(r.move_step, r.move_total);
    }
    if (r.size_total > 0) {
        r.w = (int16_t)engb_int_lerp(r.from_w, r.to_w, r.size_step, r.size_total);
        r.h = (int16_t)engb_int_lerp(r.from_h, r.to_h, r.size_step, r.size_total);
        engb_part_tween_advance(r.size_step, r.size_total);
    }
    if (r.colour_total > 0) {
        for (int k = 0; k < 4; k++)
            r.colour[k] = engb_int_lerp(r.from_colour[k], r.to_colour[k], r.colour_step, r.colour_total);
        engb_part_tween_advance(r.colour_step, r.colour_total);
    }
}

BBoxRecord* record(int32_t box) { return box >= 0 && box < kEngbBoxRecords ? &S().records[box] : nullptr; }

}  // namespace

void engb_part_box_tile_draw(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z,
                             int32_t w, int32_t h, const int32_t* src) {
    BSpriteRecord r;
    engb_sprite_params_init(&r);
    gutil_handle_copy_assign(&r.texture, texture);
    r.colours = colours;
    r.x = x, r.y = y, r.z = z, r.w = w, r.h = h;
    r.src_left = (float)src[0];
    r.src_top = (float)src[1];
    r.src_right = (float)src[2];
    r.src_bottom = (float)src[3];
    engb_draw_box_piece(&r);
    engb_sprite_params_release(&r);
}

void engb_part_box_draw_one(int32_t image, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                            const int32_t* colour) {
    // A box without its pair of pictures is skipped: the fill's source size comes from its texture.
    if (image < 0 || image > 2 || !S().fill[image].obj) return;
    int32_t block[16];
    for (int k = 0; k < 16; k++) block[k] = colour[k % 4];
    const int32_t e = w <= 31 ? w : 32, f = h <= 31 ? h : 32;
    const RefHandle& fill = S().fill[image];
    const int32_t fill_src[4] = {0, 0, engb_part_tex_w(&fill), engb_part_tex_h(&fill)};
    // The fill reaches under the frame's lines to their outer edges, which stand as far out as the
    // frame's cells are drawn wide and tall (a box under 32 units squeezes them): no further.
    const int32_t mx = kEngbBoxFillMargin * e / 32, my = kEngbBoxFillMargin / 2 * f / 32;
    engb_part_box_tile_draw(&fill, block, x - mx, y - my, z, w + 2 * mx, h + 2 * my, fill_src);
    const RefHandle& frame = S().frame[image];
    if (!frame.obj) return;
    // Each corner is a piece of its own, e by f (squeezed in a box under 32 units), so that its
    // strokes stand where the lines beside it stand.
    const Tile tiles[8] = {
        {x - e, y - f, e, f, {0, 0, 32, 32}},  {x + w, y - f, e, f, {64, 0, 96, 32}},
        {x - e, y + h, e, f, {0, 64, 32, 96}}, {x + w, y + h, e, f, {64, 64, 96, 96}},
        {x, y - f, w, f, {32, 0, 64, 32}},     {x, y + h, w, f, {32, 64, 64, 96}},
        {x - e, y, e, h, {0, 32, 32, 64}},     {x + w, y, e, h, {64, 32, 96, 64}},
    };
    for (const Tile& t : tiles) engb_part_box_tile_draw(&frame, block, t.x, t.y, z, t.w, t.h, t.src);
}

void engb_part_box_init() {
    memset(S().records, 0, sizeof S().records);
    engb_picture_textures_release();
}

void engb_part_clear_b() {
    engb_part_box_records_clear();
    engb_part_box_list_clear();
}

void engb_part_box_records_clear() { memset(S().records, 0, sizeof S().records); }
void engb_part_box_list_clear() { S().count = 0; }

void engb_part_box_draw(int32_t pass) {
    BBoxSet& s = S();
    for (BBoxRecord& r : s.records)
        if (r.pass == pass) step_record(r);

    bool drawn[kEngbBoxRecords] = {};
    for (;;) {
        int32_t pick = -1;
        for (int32_t i = 0; i < kEngbBoxRecords; i++) {
            const BBoxRecord& r = s.records[i];
            if (drawn[i] || r.pass != pass || r.state != 1) continue;
            if (pick < 0 || r.z < s.records[pick].z) pick = i;
        }
        if (pick < 0) break;
        drawn[pick] = true;
        const BBoxRecord& r = s.records[pick];
        if (r.colour[3] > 0) engb_part_box_draw_one(r.image, r.x, r.y, r.z, r.w, r.h, r.colour);
    }

    EngbSortPair pairs[kEngbBoxList];
    int32_t n = 0;
    for (int32_t i = 0; i < s.count && i < kEngbBoxList; i++)
        if (s.list[i].pass == pass) pairs[n++] = {s.list[i].z, &s.list[i]};
    if (n > 1) engb_sort_by_key(pairs, 0, n - 1);
    for (int32_t k = 0; k < n; k++) {
        const BBoxListEntry& e = *(const BBoxListEntry*)pairs[k].item;
        const GlyphTraceUse scope(glyph_trace_kept(s.list, (int32_t)(&e - s.list)));
        if (e.colour[3] > 0) engb_part_box_draw_one(e.image, e.x, e.y, e.z, e.w, e.h, e.colour);
    }
}

// The scripts' box records: set at once (frames <= 0) or tweened from the current value.
void bscr_box_show(int32_t box, int32_t image, int32_t pass) {
    if (BBoxRecord* r = record(box)) r->state = 1, r->image = (int16_t)image, r->pass = (int16_t)pass;
}

void bscr_box_hide(int32_t box) {
    if (BBoxRecord* r = record(box)) r->state = 0;
}

void bscr_box_set_size(int32_t box, int32_t w, int32_t h, int32_t frames) {
    BBoxRecord* r = record(box);
    if (!r) return;
    if (frames <= 0) {
        r->w = (int16_t)w, r->h = (int16_t)h;
        r->size_step = r->size_total = 0;
        return;
    }
    r->from_w = r->w, r->from_h = r->h, r->to_w = (int16_t)w, r->to_h = (int16_t)h;
    r->size_step = 0;
    r->size_total = (int16_t)frames;
}

void bscr_box_move(int32_t box, int32_t x, int32_t y, int32_t z, int32_t frames) {
    BBoxRecord* r = record(box);
    if (!r) return;
    if (frames <= 0) {
        r->x = (int16_t)x, r->y = (int16_t)y, r->z = (int16_t)z;
        r->move_step = r->move_total = 0;
        return;
    }
    r->from_x = r->x, r->from_y = r->y, r->from_z = r->z;
    r->to_x = (int16_t)x, r->to_y = (int16_t)y, r->to_z = (int16_t)z;
    r->move_step = 0;
    r->move_total = (int16_t)frames;
}

void bscr_box_set_colour(int32_t box, const int32_t* colour, int32_t frames) {
    BBoxRecord* r = record(box);
    if (!r) return;
    if (frames <= 0) {
        memcpy(r->colour, colour, sizeof r->colour);
        r->colour_step = r->colour_total = 0;
        return;
    }
    memcpy(r->from_colour, r->colour, sizeof r->colour);
    memcpy(r->to_colour, colour, sizeof r->colour);
    r->colour_step = 0;
    r->colour_total = (int16_t)frames;
}
