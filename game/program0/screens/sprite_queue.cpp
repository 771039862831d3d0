// The sprite drawing: the per-frame request queue and the draw passes that draw the table's records
// and then the queued requests of one group, each in depth order.
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/foundation/module_exit.h"
#include "game/program0/program0.h"
#include "game/program0/screens/refused.h"
#include "game/program0/screens/sprites.h"
#include "game/util/scaled_draw.h"

SpriteQueue mode_sprite_queue;

namespace {

SpriteQueue& Q() { return mode_sprite_queue; }

// The slots' references go at the module's exit, not in the process's static teardown.
void release_slots(void*) {
    for (int i = kSpriteQueueMax - 1; i >= 0; i--) handle_release(&Q().requests[i].texture);
}
// The flag exists only so that its initialiser registers the exit call when the module starts.
[[maybe_unused]] const bool g_queue_exit = (guest_atexit(release_slots, nullptr, nullptr), true);

void draw_scaled(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w,
                 int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t flag) {
    DrawRecord r;
    // The record holds its own reference for the length of the draw, released below; the colours
    // are only pointed to and must outlive the call.
    handle_copy(&r.texture, texture);
    r.colours = colours;
    r.x = x, r.y = y, r.z = z, r.w = w, r.h = h;
    r.src_left = (float)left, r.src_top = (float)top, r.src_right = (float)right, r.src_bottom = (float)bottom;
    gutil_draw_scaled_sprite(&r, flag);
    handle_release(&r.texture);
}

// The index travels in the record's spare bytes, so it stays with its key when the sort swaps
// whole records.
void set_index(ScrSortRecord& s, int32_t key, int32_t index) {
    s.key = key;
    memcpy(s.rest, &index, sizeof index);
}
int32_t index_of(const ScrSortRecord& s) {
    int32_t i;
    memcpy(&i, s.rest, sizeof i);
    return i;
}

}  // namespace

// Nothing is drawn here: the request waits for mode_sprite_queue_draw_group with the same group,
// and its second tag is 0.
void mode_sprite_draw(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w,
                      int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t tag,
                      uint8_t group, uint8_t flag) {
    RefHandle copy;
    handle_copy(&copy, texture);
    mode_sprite_queue_push(&copy, colours, x, y, z, w, h, left, top, right, bottom, tag, 0, group, flag);
    handle_release(&copy);
}

void mode_sprite_queue_push(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z,
                            int32_t w, int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom,
                            uint8_t tag, uint8_t tag2, uint8_t group, uint8_t flag) {
    if (group > 2) {
        p0_refused("a sprite request in group %u (the groups are 0..2)", (unsigned)group);
        return;
    }
    // A full queue drops the request without a message.
    if (Q().count > kSpriteQueueMax - 1) return;
    SpriteDrawRequest& q = Q().requests[Q().count];
    gutil_handle_copy_assign(&q.texture, texture);
    q.x = x, q.y = y, q.z = z, q.w = w, q.h = h;
    q.left = left, q.top = top, q.right = right, q.bottom = bottom;
    // The colours are copied, so the caller's array may change before the request is drawn.
    memcpy(q.colour, colours, sizeof q.colour);
    q.tag = tag, q.tag2 = tag2, q.group = group, q.flag = flag & 1;
    // The request is drawn in the trace's scopes open now (the box of the item it marks).
    if (glyph_trace_on()) glyph_trace_keep(&Q(), Q().count);
    // Counted last, since the slot and the trace entry above both use the old count as their
    // index.
    Q().count++;
}

// Only the count goes back to 0; the slots keep their texture references until they are reused or
// release_slots runs.
void mode_sprite_queue_clear() { Q().count = 0; }

void mode_sprite_draw_group(int32_t group) {
    // While the table is being restored, the group's queued requests are held back too, because
    // this returns before the queue pass.
    if (mode_sprite_table_state != 0) return;
    ScrSortRecord list[kSpriteRecords];
    int32_t n = 0;
    for (int32_t i = 0; i < kSpriteRecords; i++)
        if (mode_sprite_block.records[i].group == group) set_index(list[n++], mode_sprite_block.records[i].pos[2], i);
    if (n >= 2) scr_sort_by_key(list, 0, n - 1);
    for (int32_t k = 0; k < n; k++) {
        const int32_t i = index_of(list[k]);
        bool draw;
        // With flag 62 of window 0 set and no map page fading, only the records from 128 up (ids
        // 300..363) are drawn. Otherwise flag 63 hides the whole table, and without it the first
        // 128 records are drawn.
        if (mode_window_flag62(0) && !mode_map_page_fading) draw = i >= 128;
        else if (mode_window_flag63(0)) draw = false;
        else draw = i < 128;
        if (draw) mode_sprite_draw_one(i);
    }
    // The window flags above do not affect queued requests, and these follow all table records
    // whatever their depth.
    mode_sprite_queue_draw_group(group);
}

void mode_sprite_draw_one(int32_t index) {
    const SpriteRecord& r = mode_sprite_block.records[index];
    const RefHandle& texture = mode_sprite_images.entries[index];
    if (r.state != 4 || !ncls_ptr_get(&texture)) return;
    // Skips the draw only when the fourth component of all four corners is 0; one visible corner
    // is enough to draw.
    if (!r.colour[3] && !r.colour[7] && !r.colour[11] && !r.colour[15]) return;
    const SpriteOffsets& o = mode_sprite_block.offsets;
    SpriteQuad q;
    handle_copy(&q.texture, &texture);
    q.corner_colours = r.colour;
    // With position 100, global offset 10 and pan -30, a following record lands at 80 and any
    // other at 110.
    q.x = r.pos[0] + o.global[0] + (r.follow ? o.pan_x : 0);
    q.y = r.pos[1] + o.global[1] + (r.follow ? o.pan_y : 0);
    q.z = r.pos[2];
    q.width = r.size[0];
    q.height = r.size[1];
    q.src_left = r.src[0], q.src_top = r.src[1], q.src_right = r.src[2], q.src_bottom = r.src[3];
    // Two full-screen records are drawn wider or lower.
    if (q.width == 480 && q.height == 272) {
        if (index == 64) {
            q.width = 4096;
        } else if (index == 65 || index == 95) {
            // Keeps the lower 122 of 272 rows (150 + 122 = 272). The source top moves by the same
            // 150, and only the local quad changes, not the record.
            q.y += 150;
            q.height = 122;
            q.src_top += 150.0f;
        }
    }
    gutil_draw_sprite_quad(&q, r.draw_flag & 1);
    handle_release(&q.texture);
}

// Drawing does not empty the queue; the requests stay until mode_sprite_queue_clear.
void mode_sprite_queue_draw_group(int32_t group) {
    ScrSortRecord list[kSpriteQueueMax];
    int32_t n = 0;
    for (int32_t i = 0; i < Q().count && i < kSpriteQueueMax; i++)
        if (Q().requests[i].group == group) set_index(list[n++], Q().requests[i].z, i);
    if (n >= 1) scr_sort_by_key(list, 0, n - 1);
    for (int32_t k = 0; k < n; k++) {
        const SpriteDrawRequest& q = Q().requests[index_of(list[k])];
        // Reopens, for this one draw, the trace scopes kept when the request was pushed.
        const GlyphTraceUse scope(glyph_trace_kept(&Q(), index_of(list[k])));
        draw_scaled(&q.texture, q.colour, q.x, q.y, q.z, q.w, q.h, q.left, q.top, q.right, q.bottom, q.flag);
    }
}

// Bypasses the queue, so neither group nor depth order applies, and the flag is fixed at 1.
void mode_sprite_draw_direct(const SpriteDirectDraw* d) {
    draw_scaled(&d->texture, d->colours, d->x, d->y, d->z, d->w, d->h, d->left, d->top, d->right, d->bottom, 1);
}
