// The box textures, the nine-piece box drawing, the queued rectangles and the frame records.
#include "game/program0/screens/frames.h"

#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/program0/screens/channel.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/program0/program0.h"
#include "game/program0/screens/refused.h"
#include "game/program0/screens/sprites.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"

// Boxes reach the screen by two routes that meet in mode_frame_layer_draw: frame records, which
// persist and change through timed channels, and queued rectangles, which stay listed until
// mode_frame_list_clear. Both end in mode_box_draw, which takes its textures from the skin and
// fill tables by box kind. Opening, moving, resizing and colouring a record only change its state;
// the layer draw advances the channels. Kinds, layers and record numbers are checked on entry, and
// a bad one is reported and the call dropped.
FrameRecord mode_frame_records[kFrameRecords];
QueuedRects mode_queued_rects;
BoxTextures mode_box_skins, mode_box_fills;

namespace {

// Both sets go at the module's exit, the fills first.
void release_kinds(void* p) {
    BoxTextures* t = (BoxTextures*)p;
    for (int i = kBoxKinds - 1; i >= 0; i--) handle_release(&t->kinds[i]);
}
// The comma expression registers both releases during static initialisation. Exit handlers run
// last registered first, so the order of these two calls decides which set goes first.
[[maybe_unused]] const bool g_boxes_exit = (guest_atexit(release_kinds, &mode_box_skins, nullptr),
                                            guest_atexit(release_kinds, &mode_box_fills, nullptr), true);

bool kind_ok(int32_t kind, const char* what) {
    if (kind >= 0 && kind < kBoxKinds) return true;
    p0_refused("%s of box kind %d (the kinds are 0..2)", what, (int)kind);
    return false;
}

bool layer_ok(int32_t layer, const char* what) {
    if (layer >= 0 && layer <= 2) return true;
    p0_refused("%s in layer %d (the layers are 0..2)", what, (int)layer);
    return false;
}

FrameRecord* frame(int32_t i, const char* what) {
    if (i >= 0 && i < kFrameRecords) return &mode_frame_records[i];
    p0_refused("%s of frame record %d (the records are 0..3)", what, (int)i);
    return nullptr;
}

// Gives the caller a handle of its own, so the table's handle stays in place whatever the caller
// does with the copy.
RefHandle new_ref(const RefHandle* h) {
    RefHandle out;
    handle_copy(&out, h);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Box textures and drawing

void mode_box_fill_load(int32_t kind, const char* name, void* data, uint32_t size) {
    // The data block is handed over by the call: a refused kind frees it here, so the caller must
    // not free it again.
    if (!kind_ok(kind, "a fill")) return gmem_free(data);
    mode_texture_load(&mode_box_fills.kinds[kind], name, data, size);
}

void mode_box_skin_load(int32_t kind, const char* name, void* data, uint32_t size) {
    if (!kind_ok(kind, "a skin")) return gmem_free(data);
    mode_texture_load(&mode_box_skins.kinds[kind], name, data, size);
}

// Unlike mode_box_textures_release, this also zeroes the frame records, so no window stays open
// across the reset.
void mode_box_boot_reset() {
    for (RefHandle& h : mode_box_fills.kinds) mode_texture_give_up(&h);
    for (RefHandle& h : mode_box_skins.kinds) mode_texture_give_up(&h);
    memset(mode_frame_records, 0, sizeof mode_frame_records);
}

void mode_box_textures_release() {
    for (RefHandle& h : mode_box_skins.kinds) mode_texture_give_up(&h);
    for (RefHandle& h : mode_box_fills.kinds) mode_texture_give_up(&h);
}

RefHandle mode_box_skin_get(int32_t kind) {
    RefHandle none = {nullptr};
    return kind_ok(kind, "the skin") ? new_ref(&mode_box_skins.kinds[kind]) : none;
}

RefHandle mode_box_fill_get(int32_t kind) {
    RefHandle none = {nullptr};
    return kind_ok(kind, "the fill") ? new_ref(&mode_box_fills.kinds[kind]) : none;
}

// The skin is a 96 by 96 sheet of 32-unit cells whose middle cell is not used; the fill texture
// takes its place. x, y, w and h give the inner area, and the frame lies 32 units outside it: a
// box of 100 by 50 at (40, 60) has its skin from (8, 28) to (172, 142). The fill reaches one unit
// under the frame on each side, here from (39, 59) to (141, 111).
void mode_box_draw(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour) {
    if (!kind_ok(kind, "a box")) return;
    int32_t corners[16];
    // Repeats the one r, g, b, a colour for the four corners of the sprite.
    for (int k = 0; k < 16; k++) corners[k] = colour[k % 4];
    SpriteDirectDraw d;
    handle_init_null(&d.texture);
    d.colours = corners;
    d.z = z;
    const RefHandle* skin = &mode_box_skins.kinds[kind];
    const RefHandle* fill = &mode_box_fills.kinds[kind];
    struct Piece {
        const RefHandle* texture;
        int32_t x, y, w, h, left, top, right, bottom;
    };
    const Piece pieces[9] = {
        {skin, x - 32, y - 32, 32, 32, 0, 0, 32, 32},  {skin, x + w, y - 32, 32, 32, 64, 0, 96, 32},
        {skin, x, y - 32, w, 32, 32, 0, 64, 32},       {skin, x - 32, y, 32, h, 0, 32, 32, 64},
        {skin, x + w, y, 32, h, 64, 32, 96, 64},       {fill, x - 1, y - 1, w + 2, h + 2, 0, 0, w, h},
        {skin, x - 32, y + h, 32, 32, 0, 64, 32, 96},  {skin, x + w, y + h, 32, 32, 64, 64, 96, 96},
        {skin, x, y + h, w, 32, 32, 64, 64, 96},
    };
    const RefHandle* bound = nullptr;
    for (const Piece& p : pieces) {
        // The texture is assigned only where it changes, which the order of the pieces keeps to
        // three times: skin, fill, skin.
        if (p.texture != bound) gutil_handle_copy_assign(&d.texture, p.texture), bound = p.texture;
        d.x = p.x, d.y = p.y, d.w = p.w, d.h = p.h;
        d.left = p.left, d.top = p.top, d.right = p.right, d.bottom = p.bottom;
        mode_sprite_draw_direct(&d);
    }
    gutil_handle_holder_release(&d.texture);
}

// ---------------------------------------------------------------------------------------------
// Queued rectangles and frame records

int32_t mode_rect_queue(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour,
                        int32_t layer) {
    if (!kind_ok(kind, "a rectangle") || !layer_ok(layer, "a rectangle")) return -1;
    QueuedRects& q = mode_queued_rects;
    // A full queue drops the rectangle without a report; only the -1 tells the caller.
    if (q.count >= kQueuedRectsMax) return -1;
    // The box is drawn in the trace's scopes open now (the popup, notice or panel it is).
    if (glyph_trace_on()) glyph_trace_keep(&q, q.count);
    QueuedRect& r = q.rects[q.count++];
    r = {(int16_t)kind, (int16_t)layer, (int16_t)w, (int16_t)h, (int16_t)x, (int16_t)y, (int16_t)z, {}};
    memcpy(r.colour, colour, sizeof r.colour);
    return 0;
}

int32_t mode_frame_list_clear() {
    mode_queued_rects.count = 0;
    return 0;
}

void mode_frame_records_clear() { memset(mode_frame_records, 0, sizeof mode_frame_records); }

// Position, size and colour stay as they were. A record fresh from zeroing has alpha 0, so it
// shows nothing until a colour is set.
void mode_frame_open(int32_t i, int32_t kind, int32_t layer) {
    FrameRecord* r = frame(i, "an opening");
    if (!r || !kind_ok(kind, "a frame record") || !layer_ok(layer, "a frame record")) return;
    r->open = 1;
    r->kind = (int16_t)kind;
    r->layer = (int16_t)layer;
}

void mode_frame_close(int32_t i) {
    if (FrameRecord* r = frame(i, "a closing")) r->open = 0;
}

void mode_frame_resize(int32_t i, int32_t w, int32_t h, int32_t frames) {
    FrameRecord* r = frame(i, "a size");
    if (!r) return;
    // Narrowed to 16 bits first, because the record's size channel holds int16_t elements.
    const int16_t v[2] = {(int16_t)w, (int16_t)h};
    scr_channel_set(r->size, r->size_start, r->size_target, v, 2, &r->size_step, &r->size_length, frames);
}

void mode_frame_move(int32_t i, int32_t x, int32_t y, int32_t z, int32_t frames) {
    FrameRecord* r = frame(i, "a move");
    if (!r) return;
    const int16_t v[3] = {(int16_t)x, (int16_t)y, (int16_t)z};
    scr_channel_set(r->pos, r->pos_start, r->pos_target, v, 3, &r->pos_step, &r->pos_length, frames);
}

void mode_frame_set_colour(int32_t i, const int32_t* colour, int32_t frames) {
    FrameRecord* r = frame(i, "a colour");
    if (!r) return;
    scr_channel_set(r->colour, r->colour_start, r->colour_target, colour, 4, &r->colour_step, &r->colour_length, frames);
}

// Call once per layer and frame: each call steps the channels of that layer's records, so a second
// call would run their fades at double speed. The queue is left as it is, because the other layers
// draw from the same list.
void mode_frame_layer_draw(int32_t layer) {
    bool candidate[kFrameRecords] = {};
    for (int i = 0; i < kFrameRecords; i++) {
        FrameRecord& r = mode_frame_records[i];
        if (r.layer != layer) continue;
        // Closed records are stepped too, so a move or fade started before a close still runs to
        // its end.
        scr_channel_step(r.pos, r.pos_start, r.pos_target, 3, &r.pos_step, &r.pos_length);
        scr_channel_step(r.size, r.size_start, r.size_target, 2, &r.size_step, &r.size_length);
        scr_channel_step(r.colour, r.colour_start, r.colour_target, 4, &r.colour_step, &r.colour_length);
        candidate[i] = r.open == 1;
    }
    // Picks the open record with the lowest z each time round. The strict comparison gives equal
    // depths to the lower index: z values of 300, 100, 100 draw records 1, 2, 0.
    for (;;) {
        int best = -1;
        for (int i = 0; i < kFrameRecords; i++)
            if (candidate[i] && (best < 0 || mode_frame_records[i].pos[2] < mode_frame_records[best].pos[2])) best = i;
        if (best < 0) break;
        candidate[best] = false;
        const FrameRecord& r = mode_frame_records[best];
        // A frame record is a window the scripts open (the message window is record 0).
        const ScaledTraceBox box("window", r.pos[0], r.pos[1], r.size[0], r.size[1], r.colour[3] > 0);
        if (r.colour[3] > 0) mode_box_draw(r.kind, r.pos[0], r.pos[1], r.pos[2], r.size[0], r.size[1], r.colour);
    }
    // Room for the whole queue is enough, as mode_rect_queue stops at kQueuedRectsMax. These
    // rectangles are drawn after all the layer's frame records, whatever their z.
    ScrSortRecord list[kQueuedRectsMax];
    int32_t n = 0;
    const QueuedRects& q = mode_queued_rects;
    for (int32_t i = 0; i < q.count; i++) {
        if (q.rects[i].layer != layer) continue;
        list[n].key = q.rects[i].z;
        // The queue index travels with the sort key, because both the rectangle and its kept trace
        // are found by it after sorting.
        memcpy(list[n].rest, &i, sizeof i);
        n++;
    }
    if (n >= 2) scr_sort_by_key(list, 0, n - 1);
    for (int32_t k = 0; k < n; k++) {
        int32_t i;
        memcpy(&i, list[k].rest, sizeof i);
        const QueuedRect& r = q.rects[i];
        const GlyphTraceUse scope(glyph_trace_kept(&q, i));
        if (r.colour[3] > 0) mode_box_draw(r.kind, r.x, r.y, r.z, r.w, r.h, r.colour);
    }
}

void mode_frame_save(uint8_t* dest) { memcpy(dest, mode_frame_records, sizeof mode_frame_records); }
void mode_frame_restore(const uint8_t* src) {
    memcpy(mode_frame_records, src, sizeof mode_frame_records);
    // A save's record of a kind or layer outside 0..2 is closed.
    for (int i = 0; i < kFrameRecords; i++) {
        FrameRecord& r = mode_frame_records[i];
        if (r.open && (r.kind < 0 || r.kind >= kBoxKinds || r.layer < 0 || r.layer > 2)) {
            // Closing the record here reports it once; left open, a bad kind would be refused
            // again by mode_box_draw at every visible draw.
            p0_refused("a restored frame record %d of box kind %d in layer %d; closed", i, (int)r.kind, (int)r.layer);
            r.open = 0;
        }
    }
}
