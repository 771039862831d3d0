// The sprite table: ids, images, the four tweens of each record, the pan offset, the latches, the
// table's reset and release, and its save and restore.
#include <cstdio>
#include <cstring>

#include "game/app/program_files.h"
#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/foundation/gfx_object.h"
#include "game/program0/screens/channel.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/sprites.h"
#include "game/program0/screens/refused.h"
#include "game/util/banks.h"
#include "game/util/file_calls.h"
#include "game/util/resource.h"
#include "platform_modules/plt.h"

// Plain data that is saved, cleared and restored as raw bytes. The texture references therefore
// live apart in mode_sprite_images, where entry i belongs to record i.
SpriteBlock mode_sprite_block;
SpriteImages mode_sprite_images;
// In state 0 the records are tweened and drawn. State 1 waits for the latches to settle, and state
// 2 means they have; both stop tweens and group drawing until a reset or mode_sprite_table_restore
// returns to 0.
uint8_t mode_sprite_table_state;

namespace {

// The records' textures go at the module's exit, not in the process's static teardown.
void release_images(void*) {
    for (int i = kSpriteRecords - 1; i >= 0; i--) handle_release(&mode_sprite_images.entries[i]);
}
[[maybe_unused]] const bool g_images_exit = (guest_atexit(release_images, nullptr, nullptr), true);

void* g_load_block;   // the file of the image being loaded

const SpriteFileOps kDefaultOps = {
    [](const char* name) {
        PkgLoader* l = current_loader[4];
        // Without a loader the size is 0, which mode_sprite_image_load treats as a missing file.
        return l ? (int32_t)gutil_file_size(l, name) : 0;
    },
    [](const char* name, int32_t size) -> void* {
        void* block = nullptr;
        if (PkgLoader* l = current_loader[4]) gutil_file_load(l, name, &block, size);
        return block;
    },
    [](RefHandle* out, const char* name, const void* data, uint64_t size) {
        handle_texture_from_memory(out, handle_table_instance(), 3, name, data, size, 1);
    },
};
const SpriteFileOps* g_ops = &kDefaultOps;

SpriteBlock& B() { return mode_sprite_block; }

// The index of one of the three id ranges (0..63, 132..195, 300..363); -1 for any other id.
int32_t checked_index(int32_t id, const char* what) {
    const int32_t i = mode_sprite_index(id);
    // Mapping the index back to an id catches the gaps between the ranges. Id 64 gives index 64,
    // whose id is 132, so it is refused; id 300 gives 128 and maps back to 300.
    if (i >= 0 && i < kSpriteRecords && mode_sprite_id_of_index(i) == id) return i;
    p0_refused("%s of sprite %d (the sprites are 0..63, 132..195 and 300..363)", what, (int)id);
    return -1;
}

// Null means the id was refused and already reported, so callers just return.
SpriteRecord* record(int32_t id, const char* what) {
    const int32_t i = checked_index(id, what);
    return i < 0 ? nullptr : &B().records[i];
}

const EngineResource* texture(int32_t index) { return ncls_ptr_get(&mode_sprite_images.entries[index]); }
// Converts texture pixels to virtual units: at a scale of 4, a texture 1920 wide measures 480. The
// scale must be set first by scr_virtual_screen_set, and each caller checks that the texture
// exists.
int16_t tex_w(int32_t index) { return (int16_t)(int32_t)((float)ncls_tex_width(texture(index)) / scr_scale_x); }
int16_t tex_h(int32_t index) { return (int16_t)(int32_t)((float)ncls_tex_height(texture(index)) / scr_scale_y); }

}  // namespace

// Null brings back the default operations, so g_ops is never null.
void mode_sprite_file_ops_set(const SpriteFileOps* ops) { g_ops = ops ? ops : &kDefaultOps; }

// Packs the three ranges together: 132 becomes 64 and 300 becomes 128. Ids in the gaps get an
// index as well, so outside ids should go through checked_index.
int32_t mode_sprite_index(int32_t id) {
    if (id < 132) return id;
    if (id < 300) return id - 68;
    return id - 172;
}

// An index out of range gives 0, which is also the valid id of index 0, so the result alone does
// not show an error.
int32_t mode_sprite_id_of_index(int32_t index) {
    if (index >= 0 && index < 64) return index;
    if (index >= 64 && index < 128) return index + 68;
    if (index >= 128 && index < 192) return index + 172;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Images

void mode_sprite_set_attr(int32_t id, int32_t image, int32_t flag) {
    const int32_t i = checked_index(id, "an image");
    // Setup 1 resets the whole record, so position, size, group and colour have to be set after
    // the image.
    if (i >= 0) mode_sprite_image_load(i, image, 1, flag & 1);
}

// Takes a table index, not an id, and does not check it. The image number picks the file name, the
// file becomes a texture, and the record is then set up on request.
void mode_sprite_image_load(int32_t index, int32_t image, int32_t setup, int32_t draw_flag) {
    const int32_t n = image == 9997 ? 1 : image;
    int32_t m = n;
    // The chosen scenario's key, byte 3,218 of the game bank.
    const uint8_t chapter = app_banks.game ? ((const uint8_t*)app_banks.game)[3218] : 0;
    // The replacements change only the file name: in chapter 5, image 2501 loads file number 2602,
    // while the record keeps 2501. A restore thus applies the rule again for the chapter of that
    // moment.
    if (chapter == 4 && n == 2409) m = 2600;
    if (chapter == 5 && n >= 2500 && n <= 2502) m = n + 101;
    char name[64];
    snprintf(name, sizeof name, p0_data().sprite_image_format, (int)m);
    const int32_t size = g_ops->file_size(name);
    // A missing file leaves the old texture and record untouched, since nothing has been changed
    // yet.
    if (size <= 0) {
        plt_log("%s", name);
        return;
    }
    if (g_load_block) gmem_free(g_load_block);
    g_load_block = g_ops->file_load(name, size);
    RefHandle& entry = mode_sprite_images.entries[index];
    mode_texture_give_up(&entry);
    RefHandle made;
    handle_init_null(&made);
    // If the load gives no block, the entry ends up with the null handle, and the setup below
    // gives the record a size of 0 by 0.
    if (g_load_block) g_ops->texture_from_memory(&made, name, g_load_block, (uint64_t)size);
    gutil_handle_copy_assign(&entry, &made);
    handle_release(&made);
    gmem_free(g_load_block);
    g_load_block = nullptr;
    // State 3 is loaded but not set up; mode_sprite_draw_one needs state 4, which only
    // mode_sprite_record_init sets here.
    B().records[index].state = 3;
    if (setup == 1) mode_sprite_record_init(index, n, draw_flag);
}

// Must run after the texture is in its entry, because size and source rectangle are measured from
// it.
void mode_sprite_record_init(int32_t index, int32_t image, int32_t draw_flag) {
    SpriteRecord& r = B().records[index];
    r.state = 4;
    r.image = (uint16_t)image;
    const int16_t pos[3] = {0, 0, 15000};
    memcpy(r.pos, pos, sizeof pos);
    memset(r.pos_start, 0, sizeof r.pos_start);
    memset(r.pos_target, 0, sizeof r.pos_target);
    r.pos_length = r.pos_step = 0;
    const bool has = texture(index) != nullptr;
    r.size[0] = has ? tex_w(index) : 0;
    r.size[1] = has ? tex_h(index) : 0;
    for (int k = 0; k < 2; k++) r.size_start[k] = r.size_target[k] = -1;
    r.size_length = r.size_step = 0;
    // The source rectangle starts as the whole texture, in virtual units like the size.
    const int16_t src[4] = {0, 0, r.size[0], r.size[1]};
    memcpy(r.src, src, sizeof src);
    memset(r.src_start, 0, sizeof r.src_start);
    memset(r.src_target, 0, sizeof r.src_target);
    r.src_length = r.src_step = 0;
    r.group = 0;
    r.draw_flag = (uint8_t)(draw_flag & 1);
    // Normally a new sprite starts at 0 in every component and stays undrawn until a colour is
    // set. While skipping it starts at 128 and is visible at once.
    const int32_t c = mode_is_skipping() ? 128 : 0;
    for (int32_t& v : r.colour) v = c;
}

// The caller owns the returned reference and must release it; a refused id gives a null handle.
RefHandle mode_sprite_get_image(int32_t id) {
    RefHandle h;
    handle_init_null(&h);
    const int32_t i = checked_index(id, "the image");
    if (i >= 0) handle_copy(&h, &mode_sprite_images.entries[i]);
    return h;
}

void mode_sprite_image_clear(int32_t index) { mode_texture_give_up(&mode_sprite_images.entries[index]); }

// State 0 keeps the record from being drawn; its texture is not released here.
void mode_sprite_record_clear(int32_t index) { memset(&B().records[index], 0, sizeof(SpriteRecord)); }

// ---------------------------------------------------------------------------------------------
// Position, size, source and colour

int32_t mode_sprite_move(int32_t id, int32_t x, int32_t y, int32_t z, int32_t frames) {
    SpriteRecord* r = record(id, "a move");
    if (!r) return 1;
    // For each coordinate -1 means keep the current one, so x 100, y -1, z -1 moves only sideways.
    // A sprite therefore cannot be sent to exactly -1.
    int16_t v[3] = {(int16_t)x, (int16_t)y, (int16_t)z};
    for (int k = 0; k < 3; k++)
        if (v[k] == -1) v[k] = r->pos[k];
    // A tween from an unset coordinate starts from its default.
    const int16_t unset[3] = {0, 0, 15000};
    for (int k = 0; k < 3 && frames > 0; k++)
        if (r->pos[k] == -1) r->pos[k] = unset[k];
    scr_channel_set(r->pos, r->pos_start, r->pos_target, v, 3, &r->pos_step, &r->pos_length, frames);
    return 1;
}

// Uses the record's present size, so set the size first: on the 480-wide screen a sprite 100 wide
// gets x 240 - 50 = 190. Unlike in a move, a z of -1 is taken literally.
void mode_sprite_center(int32_t id, int32_t z, int32_t frames) {
    SpriteRecord* r = record(id, "a centring");
    if (!r) return;
    const int16_t v[3] = {(int16_t)(scr_virtual_width / 2 - r->size[0] / 2),
                          (int16_t)(scr_virtual_height / 2 - r->size[1] / 2), (int16_t)z};
    for (int16_t& c : r->pos)   // here an unset z starts from 0 as well
        if (frames > 0 && c == -1) c = 0;
    scr_channel_set(r->pos, r->pos_start, r->pos_target, v, 3, &r->pos_step, &r->pos_length, frames);
}

bool mode_sprite_set_size(int32_t id, int32_t w, int32_t h, int32_t frames) {
    const int32_t i = checked_index(id, "a size");
    if (i < 0 || !texture(i)) return false;
    SpriteRecord& r = B().records[i];
    // Here -1 asks for the texture's own size, not the current one as in a move, which is why a
    // record without a texture is refused.
    const int16_t v[2] = {w == -1 ? tex_w(i) : (int16_t)w, h == -1 ? tex_h(i) : (int16_t)h};
    if (frames > 0) {   // a tween from an unset size starts from the texture's
        if (r.size[0] == -1) r.size[0] = tex_w(i);
        if (r.size[1] == -1) r.size[1] = tex_h(i);
    }
    scr_channel_set(r.size, r.size_start, r.size_target, v, 2, &r.size_step, &r.size_length, frames);
    return true;
}

bool mode_sprite_set_rect(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t frames) {
    const int32_t i = checked_index(id, "a source rectangle");
    if (i < 0) return false;
    SpriteRecord& r = B().records[i];
    int16_t v[4] = {(int16_t)left, (int16_t)top, (int16_t)right, (int16_t)bottom};
    // An edge of -1 keeps its present value.
    for (int k = 0; k < 4; k++)
        if (v[k] == -1) v[k] = r.src[k];
    // An immediate change needs no texture, so it succeeds even on an empty record.
    if (frames > 0) {   // a tween needs the texture; an unset edge starts from the texture's
        if (!texture(i)) return false;
        for (int k = 0; k < 2; k++)
            if (r.src[k] == -1) r.src[k] = 0;
        if (r.src[2] == -1) r.src[2] = tex_w(i);
        if (r.src[3] == -1) r.src[3] = tex_h(i);
    }
    scr_channel_set(r.src, r.src_start, r.src_target, v, 4, &r.src_step, &r.src_length, frames);
    return true;
}

int32_t mode_sprite_set_params(int32_t id, const int32_t* values, int32_t frames) {
    SpriteRecord* r = record(id, "a colour");
    if (!r) return 1;
    int32_t to[16];
    // While skipping, the first three components of each corner stay as they are, and all four
    // corners take the first corner's fourth value. Different fourth values for the other corners
    // are ignored.
    if (mode_is_skipping()) {
        memcpy(to, r->colour, sizeof to);
        for (int k = 3; k < 16; k += 4) to[k] = values[3];
    } else {
        memcpy(to, values, sizeof to);
    }
    scr_channel_set(r->colour, r->colour_start, r->colour_target, to, 16, &r->colour_step, &r->colour_length, frames);
    return 1;
}

// A refused id fills the sixteen values with zeros, so the caller's array is always written.
void mode_sprite_get_params(int32_t id, int32_t* values) {
    if (const SpriteRecord* r = record(id, "the colour")) memcpy(values, r->colour, sizeof r->colour);
    else memset(values, 0, 16 * sizeof(int32_t));
}

// Stored as one byte without a range check; mode_sprite_draw_group picks the record only when
// called with the same number.
void mode_sprite_set_byte6(int32_t id, int32_t group) {
    if (SpriteRecord* r = record(id, "a group")) r->group = (uint8_t)group;
}

// Nonzero adds the pan offset to the record's position when it is drawn.
void mode_sprite_set_byte7(int32_t id, int32_t follow) {
    if (SpriteRecord* r = record(id, "the pan follow")) r->follow = (uint8_t)follow;
}

// Takes effect at the next draw without a tween, and shifts every record, whether it follows the
// pan or not.
void mode_set_pair_a(int32_t x, int32_t y) {
    B().offsets.global[0] = (int16_t)x;
    B().offsets.global[1] = (int16_t)y;
}

void mode_sprite_pan(int32_t x, int32_t y, int32_t frames) {
    SpriteOffsets& o = B().offsets;
    if (frames <= 0) {
        o.pan_x = (int16_t)x;
        o.pan_y = (int16_t)y;
        // A length of 0 also stops a pan that is still running.
        o.pan_length = 0;
    } else {
        // Starts from the current offset, so a new pan given in mid-course goes on without a jump.
        o.pan_x_start = o.pan_x, o.pan_x_target = (int16_t)x;
        o.pan_y_start = o.pan_y, o.pan_y_target = (int16_t)y;
        o.pan_length = (int16_t)frames;
    }
    o.pan_step = 0;
}

// ---------------------------------------------------------------------------------------------
// Latches

void mode_sprite_latch_set(int32_t latch, int32_t value) {
    if (latch < 0 || latch >= kSpriteLatches) {
        p0_refused("sprite latch %d (the latches are 0..2)", (int)latch);
        return;
    }
    // Only notes the request; mode_sprite_latch_step takes it up, and ignores negative values.
    B().latches[latch].requested = value;
}

// A request must hold steady to settle. From state 0, a request of 5 becomes current on the first
// step, sets the count on the second and reaches state 3 on the third. A different request on the
// way, or after settling, returns the latch to 0, and the following step takes up the new value.
void mode_sprite_latch_step(int32_t latch) {
    SpriteLatch& l = B().latches[latch];
    switch (l.state) {
    case 0:
        if (l.requested != l.current && l.requested >= 0) {
            l.current = l.requested;
            l.state = 1;
        }
        break;
    case 1:
        if (l.count == 0) {
            if (l.current == l.requested) l.count = 1;
            else l.state = 0;
        } else {
            l.state = l.current == l.requested ? 3 : 0;
            l.count = 0;
        }
        break;
    case 3:
        if (l.current != l.requested) l.state = 0;
        break;
    default:
        break;
    }
}

bool mode_sprite_latch_pending(int32_t latch) {
    const SpriteLatch& l = B().latches[latch];
    // A latch with both values negative is unused and never holds up a restore.
    if (l.current < 0 && l.requested < 0) return false;
    return !(l.state == 3 && l.current == l.requested);
}

void mode_sprite_latch_clear(int32_t latch) { memset(&B().latches[latch], 0, sizeof(SpriteLatch)); }

// ---------------------------------------------------------------------------------------------
// Per frame, reset, release, save and restore

void mode_sprite_tween_step(int32_t index) {
    SpriteRecord& r = B().records[index];
    scr_channel_step(r.pos, r.pos_start, r.pos_target, 3, &r.pos_step, &r.pos_length);
    scr_channel_step(r.size, r.size_start, r.size_target, 2, &r.size_step, &r.size_length);
    scr_channel_step(r.src, r.src_start, r.src_target, 4, &r.src_step, &r.src_length);
    scr_channel_step(r.colour, r.colour_start, r.colour_target, 16, &r.colour_step, &r.colour_length);
}

// Pan and latches advance in every table state; the records' tweens advance only in state 0.
void mode_sprite_frame_update() {
    SpriteOffsets& o = B().offsets;
    if (o.pan_length > 0) {
        o.pan_x = (int16_t)gutil_lerp_int(o.pan_x_start, o.pan_x_target, o.pan_step, o.pan_length);
        o.pan_y = (int16_t)gutil_lerp_int(o.pan_y_start, o.pan_y_target, o.pan_step, o.pan_length);
        o.pan_step = (int16_t)(o.pan_step + 1);
        // Tested after the increment, so the update with step equal to length still runs: a length
        // of 10 takes 11 updates, steps 0 to 10.
        if (o.pan_step > o.pan_length) o.pan_step = o.pan_length = 0;
    }
    for (int l = 0; l < kSpriteLatches; l++) mode_sprite_latch_step(l);
    if (mode_sprite_table_state == 0) {
        for (int i = 0; i < kSpriteRecords; i++) mode_sprite_tween_step(i);
    } else if (mode_sprite_table_state == 1) {
        // The latches were stepped just above, so the table reaches state 2 in the same frame in
        // which the last one settles.
        bool pending = false;
        for (int l = 0; l < kSpriteLatches; l++) pending |= mode_sprite_latch_pending(l);
        if (!pending) mode_sprite_table_state = 2;
    }
}

// Clears latches and offsets along with the records, and leaves colours at 128 where
// mode_sprite_table_reset leaves 0. The table state is not changed.
void mode_sprite_images_release() {
    for (int i = 0; i < kSpriteRecords; i++) mode_sprite_image_clear(i);
    memset(&B(), 0, sizeof B());
    for (SpriteRecord& r : B().records)
        for (int32_t& v : r.colour) v = 128;
}

void mode_sprite_table_reset() {
    mode_sprite_table_state = 0;
    mode_sprite_latch_clear(1);
    mode_sprite_latch_clear(2);
    // Records from 128 up keep their other fields and lose only texture and colour; without a
    // texture, mode_sprite_draw_one skips them.
    for (int i = 0; i < 128; i++) mode_sprite_record_clear(i);
    for (int i = 0; i < kSpriteRecords; i++) mode_sprite_image_clear(i);
    for (SpriteRecord& r : B().records) memset(r.colour, 0, sizeof r.colour);
    // The clear above left 0, which counts as a real value; -1 marks the latches as unused. Latch
    // 0 is left as it is.
    for (int l = 1; l < kSpriteLatches; l++) B().latches[l].current = B().latches[l].requested = -1;
    mode_set_pair_a(0, 0);
}

// The destination must hold a whole SpriteBlock. Textures are not in it; each record's image
// number is what lets a restore load them again.
void mode_sprite_table_save(uint8_t* dest) { memcpy(dest, &B(), sizeof B()); }

// The source is the saved latch array itself, whereas mode_sprite_table_restore takes the whole
// block.
void mode_sprite_latches_restore(const uint8_t* src) {
    SpriteLatch saved[kSpriteLatches];
    memcpy(saved, src, sizeof saved);
    for (int l = 0; l < kSpriteLatches; l++)
        if (saved[l].current >= 0) mode_sprite_latch_set(l, saved[l].current);
    mode_sprite_table_state = 1;
}

void mode_sprite_table_restore(const uint8_t* src) {
    const uint8_t* saved = src + offsetof(SpriteBlock, records);
    for (int i = 0; i < kSpriteRecords; i++) {
        uint16_t image;
        memcpy(&image, saved + i * sizeof(SpriteRecord) + offsetof(SpriteRecord, image), sizeof image);
        // Image 0 means the record had none. The draw flag of 0 is provisional, as the saved
        // record replaces it below.
        if (image) mode_sprite_set_attr(mode_sprite_id_of_index(i), image, 0);
    }
    // Must come after the loads, because each one resets its record to defaults. Only the records
    // are copied; latches and offsets keep their present values.
    memcpy(B().records, src + offsetof(SpriteBlock, records), sizeof B().records);
    mode_sprite_table_state = 0;
}
