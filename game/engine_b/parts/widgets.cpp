// Engine B's six widget pictures: numbered image files made into textures a frame after they are
// asked for, tweened colour, position, size and source rectangle, the table's offset and
// visibility flag, and the save and restore of widgets 0..4; and the sprite record's set-up.
#include <cstdio>
#include <cstring>

#include "game/app/texture_registry.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

namespace {

// Takes six picture slots through loading, texture building and drawing. Choosing an image loads
// its file block and puts the slot in state 1; a later step builds the texture, frees the block,
// returns the slot to state 0 and draws the widget. Setters either write a value at once or record
// start, target and frame count for the step to work through. Everything shares engb_widget_table,
// and image 0 means no picture.
BWidgetTable& T() { return engb_widget_table; }

bool valid(int32_t i) { return i >= 0 && i < kEngbWidgets; }

void image_name(char (&name)[64], int32_t n) { snprintf(name, sizeof name, p1_data().widget_image_format, n); }

// Loads image n into the slot; false (the name printed) when the file is missing or empty.
bool load(BWidgetImageSlot& slot, int32_t n) {
    char name[64];
    image_name(name, n);
    const uint32_t size = engb_part_file_ops().size(name);
    // The signed cast also refuses sizes of 0x80000000 and up.
    if ((int32_t)size <= 0) {
        plt_log("%s", name);
        return false;
    }
    // The slot owns its block, so one that was loaded but not yet built is freed before being
    // replaced.
    if (slot.data) gmem_free(slot.data);
    slot.data = engb_part_file_ops().load(name, size);
    // The load may still give null; the size is then 0, and the step builds no texture from it.
    slot.size = slot.data ? size : 0;
    return true;
}

}  // namespace

void engb_part_widget_set_image(int32_t i, int32_t n) {
    if (!valid(i)) return;
    BWidgetImageSlot& slot = T().slots[i];
    BWidget& w = T().widgets[i];
    // An idle slot loads a different image at once. A slot still waiting for its texture only
    // notes the number, and the step swaps the file. Asking an idle slot for the image it already
    // has skips the load but still resets the widget below.
    if (slot.state == 0 && n != w.image) {
        // Leaves before the reset, so a missing file keeps the widget as it was.
        if (!load(slot, n)) return;
        w.image = w.pending_image = (uint16_t)n;
        slot.state = 1;
    } else if (slot.state == 1) {
        w.pending_image = (uint16_t)n;
    }
    // Each corner has four values. The fourth starts at 0, and the step draws nothing while all
    // four of those are 0, so a new picture stays unseen until a colour is set.
    for (int c = 0; c < 16; c++) w.colour[c] = c % 4 == 3 ? 0 : 255;
    memset(w.from_colour, 0, sizeof w.from_colour);
    w.x = w.y = 0;
    // With these cleared, drawing falls back to the whole texture at its own size.
    w.size_set = w.source_set = 0;
    w.move_step = w.move_total = w.colour_step = w.colour_total = 0;
    w.size_step = w.size_total = w.src_step = w.src_total = 0;
}

// An index outside 0..5 also counts as free.
int32_t engb_part_widget_is_free(int32_t i) { return !valid(i) || T().slots[i].state == 0; }

void engb_part_widget_set_colour(int32_t i, const int32_t* values, int32_t frames) {
    if (!valid(i)) return;
    BWidget& w = T().widgets[i];
    int32_t c[16];
    // Converts from the scripts' scale: 64 becomes 128 and 128 becomes 255.
    for (int k = 0; k < 16; k++) c[k] = engb_part_script_colour(values[k]);
    if (frames <= 0) {
        memcpy(w.colour, c, sizeof c);
        w.colour_step = w.colour_total = 0;
        return;
    }
    // Starts from the colour as it stands, so a tween begun during another continues from the
    // value reached.
    memcpy(w.from_colour, w.colour, sizeof c);
    memcpy(w.to_colour, c, sizeof c);
    w.colour_step = 0;
    // With 10 frames the step uses positions 0 to 10, so the tween takes eleven updates before
    // both counters return to 0.
    w.colour_total = (int16_t)frames;
}

void engb_part_widget_move(int32_t i, int32_t x, int32_t y, int32_t frames) {
    if (!valid(i)) return;
    BWidget& w = T().widgets[i];
    if (frames <= 0) {
        w.x = x, w.y = y;
        w.move_step = w.move_total = 0;
        return;
    }
    w.from_x = w.x, w.from_y = w.y, w.to_x = x, w.to_y = y;
    w.move_step = 0;
    w.move_total = (int16_t)frames;
}

void engb_part_widget_set_size(int32_t i, int32_t width, int32_t height, int32_t frames) {
    if (!valid(i)) return;
    BWidget& w = T().widgets[i];
    const RefHandle& t = T().slots[i].texture;
    // The first call takes the texture's size as the starting point, so a tween has something to
    // grow from.
    if (!w.size_set) {
        w.w = engb_part_tex_w(&t), w.h = engb_part_tex_h(&t);
        w.size_set = 1;
    }
    if (frames <= 0) {
        w.w = width, w.h = height;
        w.size_step = w.size_total = 0;
        return;
    }
    w.from_w = w.w, w.from_h = w.h, w.to_w = width, w.to_h = height;
    w.size_step = 0;
    w.size_total = (int16_t)frames;
}

void engb_part_widget_set_src(int32_t i, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t frames) {
    if (!valid(i)) return;
    BWidget& w = T().widgets[i];
    const RefHandle& t = T().slots[i].texture;
    // Until a rectangle has been set, the tween starts from the whole texture, measured in layout
    // units.
    if (!w.source_set) {
        w.src[0] = w.src[1] = 0;
        w.src[2] = engb_part_tex_w(&t), w.src[3] = engb_part_tex_h(&t);
        w.source_set = 1;
    }
    const int32_t edges[4] = {left, top, right, bottom};
    if (frames <= 0) {
        memcpy(w.src, edges, sizeof edges);
        w.src_step = w.src_total = 0;
        return;
    }
    memcpy(w.from_src, w.src, sizeof edges);
    memcpy(w.to_src, edges, sizeof edges);
    w.src_step = 0;
    w.src_total = (int16_t)frames;
}

void engb_part_widgets_reset() {
    // Image 0 makes the step return before tweening and drawing; the slots, colours and positions
    // are left as they are.
    for (BWidget& w : T().widgets) w.image = 0;
    T().offset_x = T().offset_y = 0;
}

void engb_part_widgets_set_pair(int32_t x, int32_t y) {
    T().offset_x = x;
    T().offset_y = y;
}

// Keeps bit 0 only, so 2 switches the widgets off, and returns the stored value.
int32_t engb_part_set_flag_b(int32_t value) { return engb_widgets_enabled = (uint8_t)(value & 1); }
int32_t engb_part_get_flag_b() { return engb_widgets_enabled; }

void engb_part_widgets_save() {
    // A second save would copy the zeroed colours over the backup, so it is ignored until a
    // restore.
    if (T().backup_flag) return;
    T().backup_flag = 1;
    for (int i = 0; i < 5; i++) {
        memcpy(T().backup[i], T().widgets[i].colour, sizeof T().backup[i]);
        // Zero colours hide the widget, as the step then finds no corner to draw. Widget 5 is
        // neither saved nor hidden.
        memset(T().widgets[i].colour, 0, sizeof T().widgets[i].colour);
    }
}

void engb_part_widgets_restore() {
    if (!T().backup_flag) return;
    // Clearing the flag lets the next save run.
    T().backup_flag = 0;
    for (int i = 0; i < 5; i++) memcpy(T().widgets[i].colour, T().backup[i], sizeof T().backup[i]);
}

void engb_sprite_params_init(BSpriteRecord* r) { handle_init_null(&r->texture); }
void engb_sprite_params_release(BSpriteRecord* r) { handle_release(&r->texture); }

void engb_part_widget_step(BWidgetImageSlot* slot, BWidget* w, int32_t depth) {
    if (slot->state == 1) {
        // Another image was asked for while this one waited. Its file replaces the block now and
        // its texture is built on the next step; if the load fails, state 1 stays and the next
        // step tries again.
        if (w->image != w->pending_image) {
            if (load(*slot, w->pending_image)) w->image = w->pending_image;
            return;
        }
        slot->state = 0;
        char name[64];
        image_name(name, w->image);
        // The old texture is let go even when there is no new block to build from.
        engb_texture_let_go(&slot->texture);
        if (slot->data) engb_part_file_ops().texture(&slot->texture, 5, name, slot->data, slot->size);
        if (slot->data) gmem_free(slot->data);
        // Clearing the pointer keeps the next load from freeing the same block twice.
        slot->data = nullptr;
        slot->size = 0;
    }
    if (w->image == 0) return;
    if (w->colour_total != 0) {
        for (int k = 0; k < 16; k++)
            w->colour[k] = engb_int_lerp(w->from_colour[k], w->to_colour[k], w->colour_step, w->colour_total);
        engb_part_tween_advance(w->colour_step, w->colour_total);
    }
    if (w->move_total > 0) {
        w->x = engb_int_lerp(w->from_x, w->to_x, w->move_step, w->move_total);
        w->y = engb_int_lerp(w->from_y, w->to_y, w->move_step, w->move_total);
        engb_part_tween_advance(w->move_step, w->move_total);
    }
    if (w->size_total > 0) {
        w->w = engb_int_lerp(w->from_w, w->to_w, w->size_step, w->size_total);
        w->h = engb_int_lerp(w->from_h, w->to_h, w->size_step, w->size_total);
        engb_part_tween_advance(w->size_step, w->size_total);
    }
    if (w->src_total > 0) {
        for (int k = 0; k < 4; k++) w->src[k] = engb_int_lerp(w->from_src[k], w->to_src[k], w->src_step, w->src_total);
        engb_part_tween_advance(w->src_step, w->src_total);
    }
    // Comes after the tweens, so they keep running while the widget is invisible.
    if (!(w->colour[3] | w->colour[7] | w->colour[11] | w->colour[15])) return;
    BSpriteRecord r;
    engb_sprite_params_init(&r);
    gutil_handle_copy_assign(&r.texture, &slot->texture);
    r.colours = w->colour;
    // The table's offset goes into the record only; w->x stays without it, so tweens and later
    // moves are not shifted.
    r.x = w->x + T().offset_x;
    r.y = w->y + T().offset_y;
    r.z = depth;
    // Without a set size the widget follows its current texture.
    r.w = w->size_set ? w->w : engb_part_tex_w(&slot->texture);
    r.h = w->size_set ? w->h : engb_part_tex_h(&slot->texture);
    const bool s = w->source_set;
    r.src_left = s ? (float)w->src[0] : 0.0f;
    r.src_top = s ? (float)w->src[1] : 0.0f;
    r.src_right = (float)(s ? w->src[2] : engb_part_tex_w(&slot->texture));
    r.src_bottom = (float)(s ? w->src[3] : engb_part_tex_h(&slot->texture));
    engb_draw_scaled_sprite_part(&r, false);
    engb_sprite_params_release(&r);
}
