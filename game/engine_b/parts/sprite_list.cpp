// Engine B's sprite list: up to 1024 textured sprites queued during a frame, drawn pass by pass in
// ascending depth after the objects of the pass, and emptied at the next frame.
#include <cstring>

#include "game/app/texture_registry.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/records.h"
#include "game/textures/glyph_trace.h"

namespace {

// Scale flag bits: scaled to the output at one factor both ways; placed by its edges, each on its
// own axis's factor (a grid's tile, which meets its neighbours however the factors differ).
constexpr uint8_t kScaled = 1, kByEdges = 2;

// Appends one command and returns 0, or returns -1 and changes nothing once 1024 are queued. The
// sixteen colours are copied, so the caller may reuse its array at once.
int32_t list_add(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w,
                 int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t tag, uint8_t variant,
                 uint8_t pass, uint8_t scale) {
    BSpriteList& l = engb_sprite_list;
    // The unsigned comparison also refuses a negative count, since -1 turns into 0xFFFFFFFF.
    if ((uint32_t)l.count >= (uint32_t)kEngbSpriteCommands) return -1;
    BSpriteCommand& c = l.entries[l.count];
    // Assigns over whatever handle this entry still holds from an earlier frame, as clearing the
    // list leaves the entries alone.
    gutil_handle_copy_assign(&c.texture, texture);
    c.x = x, c.y = y, c.z = z, c.w = w, c.h = h;
    c.src[0] = left, c.src[1] = top, c.src[2] = right, c.src[3] = bottom;
    c.tag = tag, c.variant = variant, c.pass = pass, c.scale_flag = scale;
    memcpy(c.colour, colours, sizeof c.colour);
    // Runs before the count moves on, so l.count is still the index of the new entry; the drawing
    // loop asks for the trace by that same index.
    if (glyph_trace_on()) glyph_trace_keep(l.entries, l.count);
    l.count++;
    return 0;
}

// Queues through a handle of its own, released again once the list has taken the texture. The
// variant is fixed at 0, and on a full list the sprite is not queued.
void draw_own(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
              int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t tag, uint8_t pass, uint8_t scale) {
    RefHandle own;
    handle_copy(&own, texture);
    list_add(&own, colours, x, y, z, w, h, left, top, right, bottom, tag, 0, pass, scale);
    handle_release(&own);
}

}  // namespace

int32_t engb_sprite_list_add(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z,
                             int32_t w, int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             uint8_t tag, uint8_t variant, uint8_t pass, bool scale) {
    return list_add(texture, colours, x, y, z, w, h, left, top, right, bottom, tag, variant, pass,
                    scale ? kScaled : 0);
}

void engb_sprite_draw_ex(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w,
                         int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t tag, uint8_t pass,
                         bool scale) {
    draw_own(texture, colours, x, y, z, w, h, left, top, right, bottom, tag, pass, scale ? kScaled : 0);
}

void engb_sprite_draw_tile(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z,
                           int32_t w, int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Tiles go to pass 0 with both scale bits set, which sends them to engb_draw_box_piece when
    // drawn.
    draw_own(texture, colours, x, y, z, w, h, left, top, right, bottom, 0, 0, kScaled | kByEdges);
}

// Resets only the count; texture handles stay in their entries until a later add assigns over
// them.
void engb_sprite_list_clear() { engb_sprite_list.count = 0; }

void engb_sprite_list_draw(int32_t pass) {
    BSpriteList& l = engb_sprite_list;
    // Static to keep 1024 pairs off the stack, so calls share the array and must not overlap.
    static EngbSortPair pairs[kEngbSpriteCommands];
    int32_t n = 0;
    for (int32_t i = 0; i < l.count && i < kEngbSpriteCommands; i++) {
        BSpriteCommand& c = l.entries[i];
        // Sprites without width or height are skipped; the depth z is the sort key.
        if (c.pass == pass && c.w != 0 && c.h != 0) pairs[n++] = {c.z, &c};
    }
    // Both bounds are inclusive, hence n - 1; fewer than two pairs need no sorting.
    if (n > 1) engb_sort_by_key(pairs, 0, n - 1);
    for (int32_t i = 0; i < n; i++) {
        const BSpriteCommand& c = *(const BSpriteCommand*)pairs[i].item;
        // Sorting has shuffled the order, so the entry's index is recovered from its address. The
        // scope lasts until the end of this turn and so covers the draw.
        const GlyphTraceUse scope(glyph_trace_kept(l.entries, (int32_t)(&c - l.entries)));
        BSpriteRecord r;
        engb_sprite_params_init(&r);
        gutil_handle_copy_assign(&r.texture, &c.texture);
        // Points into the list entry without copying, so the entry must stay unchanged until the
        // draw call returns.
        r.colours = c.colour;
        r.x = c.x, r.y = c.y, r.z = c.z, r.w = c.w, r.h = c.h;
        r.src_left = (float)c.src[0];
        r.src_top = (float)c.src[1];
        r.src_right = (float)c.src[2];
        r.src_bottom = (float)c.src[3];
        // A non-zero variant wins over the scale bits and gets them all passed on. Otherwise flags
        // 3 draw a box piece, 1 a scaled part and 0 an unscaled one.
        if (c.variant) engb_draw_sprite_record(&r, c.scale_flag);
        else if (c.scale_flag & kByEdges) engb_draw_box_piece(&r);
        else engb_draw_scaled_sprite_part(&r, c.scale_flag & kScaled);
        engb_sprite_params_release(&r);
    }
}
