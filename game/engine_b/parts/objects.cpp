// Engine B's table of 192 image objects: pictures from numbered image files, placed, sized,
// cropped and coloured with a tween each, stepped once a frame and drawn in three passes from
// one of two banks (indexes 0..127 or 128..191), each pass followed by the sprite list.
#include <cstdio>
#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

namespace {

// The depth of a freshly loaded object, also taken as the start when a timed move finds z at -1.
constexpr int32_t kUnsetZ = 15000;

BObjectStore& S() { return engb_object_store; }

// Ids past 299 and below 132 fold onto the table; 260..299 land outside it and are ignored.
BObjectRecord* object_of(int32_t id, BObjectImage** entry = nullptr) {
    const int32_t i = engb_part_object_index(id);
    if (i < 0 || i >= kEngbObjects) return nullptr;
    if (entry) *entry = &S().images[i];
    return &S().objects[i];
}

// Null stands for an entry without a loaded picture, so callers need only one test before asking
// for its size.
const RefHandle* texture_of(const BObjectImage* e) { return e && e->texture.obj ? &e->texture : nullptr; }

}  // namespace

// Several ids can name one object: 64 and 132 both give 64, while 128, 196 and 300 all give 128.
// Nothing is checked here; a negative id comes back unchanged and 260 gives 192, so the caller
// must test the range.
int32_t engb_part_object_index(int32_t id) {
    if (id < 132) return id;
    if (id < 300) return id - 68;
    return id - 172;
}

// Puts the object at the origin in its picture's own size, showing the whole picture. The texture
// must already be loaded, as the sizes come from it. State 4 is the one the draw accepts, but the
// zeroed colours keep the object hidden until bscr_object_set_params gives it some.
void engb_part_object_init_from_image(BObjectImage* e, BObjectRecord* o, int32_t image, int32_t flag) {
    const int32_t tw = engb_part_tex_w(&e->texture), th = engb_part_tex_h(&e->texture);
    o->state = 4;
    o->image = (int16_t)image;
    o->x = o->y = 0;
    o->z = kUnsetZ;
    o->from_x = o->from_y = o->from_z = o->to_x = o->to_y = o->to_z = 0;
    o->w = tw, o->h = th;
    o->from_w = o->from_h = o->to_w = o->to_h = -1;
    o->move_total = o->move_step = o->size_total = o->size_step = 0;
    o->src[0] = o->src[1] = 0;
    o->src[2] = tw, o->src[3] = th;
    memset(o->from_src, 0, sizeof o->from_src);
    memset(o->to_src, 0, sizeof o->to_src);
    o->src_total = o->src_step = 0;
    o->pass = 0;
    o->scale_flag = (uint8_t)(flag & 1);
    memset(o->colour, 0, sizeof o->colour);
}

// Takes a table index, not a script id. The file's bytes are held only until the texture is made
// from them. If the file has no size, its name is logged and the old picture and record stay as
// they were.
void engb_part_object_load_image(int32_t i, int32_t image, int32_t reset, int32_t flag) {
    if (i < 0 || i >= kEngbObjects) return;
    BObjectImage& e = S().images[i];
    char name[64];
    snprintf(name, sizeof name, p1_data().object_image_format, image);
    const uint32_t size = engb_part_file_ops().size(name);
    // The signed cast also turns a size above 0x7FFFFFFF into a failure.
    if ((int32_t)size <= 0) {
        plt_log("%s", name);
        return;
    }
    if (e.data) gmem_free(e.data);
    e.data = engb_part_file_ops().load(name, size);
    // The old texture goes before the new one is made, so a failed load leaves the entry empty and
    // the draw skips it.
    engb_texture_let_go(&e.texture);
    if (e.data) engb_part_file_ops().texture(&e.texture, 1, name, e.data, size);
    if (e.data) gmem_free(e.data);
    e.data = nullptr;
    // Must follow the texture, whose size it reads. With any other reset value the picture is
    // exchanged while place, size, crop and running tweens stay.
    if (reset == 1) engb_part_object_init_from_image(&e, &S().objects[i], image, flag);
}

void engb_part_object_set_attr(int32_t id, int32_t image, int32_t flag) {
    engb_part_object_load_image(engb_part_object_index(id), image, 1, flag & 1);
}

// A coordinate of -1 means "keep this axis": for an object at x 100, a move to (-1, 50, -1) over
// 30 frames changes y alone. The result is 1 even for an id outside the table.
int32_t engb_part_object_move(int32_t id, int32_t x, int32_t y, int32_t z, int32_t frames) {
    BObjectRecord* o = object_of(id);
    if (!o) return 1;
    if (frames <= 0) {
        if (x != -1) o->x = x;
        if (y != -1) o->y = y;
        if (z != -1) o->z = z;
        // Zeroed counters also end a move that was still running.
        o->move_step = o->move_total = 0;
        return 1;
    }
    // A stored -1 counts as unset and can't be a tween's start, so it is replaced by 0, or by the
    // default depth.
    if (o->x == -1) o->x = 0;
    if (o->y == -1) o->y = 0;
    if (o->z == -1) o->z = kUnsetZ;
    // Starting from the present place lets a new move take over from a running one without a jump.
    o->from_x = o->x, o->from_y = o->y, o->from_z = o->z;
    o->to_x = x == -1 ? o->x : x;
    o->to_y = y == -1 ? o->y : y;
    o->to_z = z == -1 ? o->z : z;
    o->move_step = 0;
    o->move_total = (uint16_t)frames;
    return 1;
}

// Here -1 asks for the picture's own width or height, not for the present one. A loaded texture is
// required even when both sizes are given; without one nothing changes and the result is 0.
int32_t engb_part_object_set_size(int32_t id, int32_t w, int32_t h, int32_t frames) {
    BObjectImage* e = nullptr;
    BObjectRecord* o = object_of(id, &e);
    const RefHandle* t = texture_of(e);
    if (!o || !t) return 0;
    if (w == -1) w = engb_part_tex_w(t);
    if (h == -1) h = engb_part_tex_h(t);
    if (frames < 1) {
        o->w = w, o->h = h;
        o->size_step = o->size_total = 0;
        return 1;
    }
    if (o->w == -1) o->w = engb_part_tex_w(t);
    if (o->h == -1) o->h = engb_part_tex_h(t);
    o->from_w = o->w, o->from_h = o->h, o->to_w = w, o->to_h = h;
    o->size_step = 0;
    o->size_total = (uint16_t)frames;
    return 1;
}

int32_t engb_part_object_set_rect(int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  int32_t frames) {
    BObjectImage* e = nullptr;
    BObjectRecord* o = object_of(id, &e);
    if (!o) return 0;
    // An edge of -1 keeps its present value: a crop of 0, 0, 256, 128 called with left 64 and the
    // rest -1 becomes 64, 0, 256, 128.
    const int32_t want[4] = {left == -1 ? o->src[0] : left, top == -1 ? o->src[1] : top,
                             right == -1 ? o->src[2] : right, bottom == -1 ? o->src[3] : bottom};
    if (frames < 1) {
        memcpy(o->src, want, sizeof want);
        o->src_step = o->src_total = 0;
        return 1;
    }
    // Only the timed change needs a texture, since an unset right or bottom edge starts from its
    // size.
    const RefHandle* t = texture_of(e);
    if (!t) return 0;
    if (o->src[0] == -1) o->src[0] = 0;
    if (o->src[1] == -1) o->src[1] = 0;
    if (o->src[2] == -1) o->src[2] = engb_part_tex_w(t);
    if (o->src[3] == -1) o->src[3] = engb_part_tex_h(t);
    memcpy(o->from_src, o->src, sizeof o->src);
    memcpy(o->to_src, want, sizeof want);
    o->src_step = 0;
    o->src_total = (uint16_t)frames;
    return 1;
}

bool engb_part_object_texture_size(int32_t id, int32_t* w, int32_t* h) {
    BObjectImage* e = nullptr;
    // The condition is evaluated first, so e is filled in before texture_of reads it. Both outputs
    // are written even on failure, as 0.
    const RefHandle* t = object_of(id, &e) ? texture_of(e) : nullptr;
    *w = t ? engb_part_tex_w(t) : 0;
    *h = t ? engb_part_tex_h(t) : 0;
    return t != nullptr;
}

void engb_part_object_set_layer(int32_t id, int32_t pass) {
    if (BObjectRecord* o = object_of(id)) o->pass = (uint8_t)pass;
}

void engb_part_object_set_link(int32_t id, int32_t value) {
    // Any nonzero value makes the draw add the shared link offset to this object.
    if (BObjectRecord* o = object_of(id)) o->link = (uint8_t)value;
}

// Centres the object on the point 240, 136 by its present size: 100 by 72 goes to x 190, y 100. A
// size tween that runs on afterwards does not move it again. Unlike in engb_part_object_move, z is
// taken as given, so -1 does not mean "keep".
void engb_part_object_center(int32_t id, int32_t z, int32_t frames) {
    BObjectRecord* o = object_of(id);
    if (!o) return;
    const int32_t x = 240 - o->w / 2, y = 136 - o->h / 2;
    if (frames <= 0) {
        o->x = x, o->y = y, o->z = z;
        o->move_step = o->move_total = 0;
        return;
    }
    if (o->x == -1) o->x = 0;
    if (o->y == -1) o->y = 0;
    if (o->z == -1) o->z = 0;
    o->from_x = o->x, o->from_y = o->y, o->from_z = o->z;
    o->to_x = x, o->to_y = y, o->to_z = z;
    o->move_step = 0;
    o->move_total = (uint16_t)frames;
}

void engb_part_object_clear(int32_t i) {
    // A zeroed record has state 0 and is not drawn, but its texture stays loaded until
    // engb_part_object_release.
    if (i >= 0 && i < kEngbObjects) memset(&S().objects[i], 0, sizeof S().objects[i]);
}

// Drops the picture only; the record keeps its fields, and the draw skips it because the texture
// is gone.
void engb_part_object_release(int32_t i) {
    if (i < 0 || i >= kEngbObjects) return;
    BObjectImage& e = S().images[i];
    if (e.data) gmem_free(e.data);
    e.data = nullptr;
    engb_texture_let_go(&e.texture);
}

void engb_part_objects_reset() {
    for (int32_t i = 0; i < 64; i++) engb_part_object_clear(i);
    for (int32_t i = 0; i < 64; i++) engb_part_object_release(i);
    for (int32_t i = 64; i < 128; i++) {
        engb_part_object_clear(i);
        engb_part_object_release(i);
    }
    // Objects 0 to 127 are already empty here. Objects 128 to 191 keep their pictures and places
    // and only lose their present colours.
    for (BObjectRecord& o : S().objects) memset(o.colour, 0, sizeof o.colour);
    S().offset_x = S().offset_y = 0;
}

// Only zero or nonzero matters to the draw: 0 picks objects 0 to 127, any other value 128 to 191.
void engb_part_objects_set_bank(int32_t value) { S().bank = (int16_t)value; }

// The offset is added while drawing and not stored in the objects, so setting it back to 0
// restores their places.
void engb_part_objects_set_offset(int32_t x, int32_t y) {
    S().offset_x = (int16_t)x;
    S().offset_y = (int16_t)y;
}

void engb_part_object_step(BObjectImage*, BObjectRecord* o) { engb_part_step_picture_tweens(*o); }

void engb_part_objects_update() {
    BObjectStore& s = S();
    // The interpolation reads the step before it is advanced, so the first frame works with step
    // 0. The link offset is one tween shared by all linked objects.
    if (s.link_total > 0) {
        s.link_x = (int16_t)engb_int_lerp(s.link_from_x, s.link_to_x, s.link_step, s.link_total);
        s.link_y = (int16_t)engb_int_lerp(s.link_from_y, s.link_to_y, s.link_step, s.link_total);
        engb_part_tween_advance(s.link_step, s.link_total);
    }
    // Both banks are stepped, so tweens in the bank that isn't shown keep running.
    for (int32_t i = 0; i < kEngbObjects; i++) engb_part_object_step(&s.images[i], &s.objects[i]);
}

void engb_part_object_draw(BObjectImage* e, BObjectRecord* o) {
    if (o->state != 4 || !e->texture.obj) return;
    // The sixteen colour values are four groups of four. The object is skipped only when the
    // fourth value of every group is 0, so one nonzero group is enough to draw it.
    if (!(o->colour[3] | o->colour[7] | o->colour[11] | o->colour[15])) return;
    int32_t x = o->x + S().offset_x, y = o->y + S().offset_y;
    if (o->link) x += S().link_x, y += S().link_y;
    // Skips the object when both of its edges lie beyond the same side, with a margin of 32 around
    // 480 by 272. At y -100 and height 50 the edges are -100 and -50, both below -32, so it is
    // dropped; at y -40 and height 272 it is drawn. Testing both edges keeps this right for
    // negative sizes too.
    if ((y + o->h < -32 && y < -32) || (y > 304 && y + o->h > 304) || (x + o->w < -32 && x < -32) ||
        (x > 512 && x + o->w > 512))
        return;
    // The early returns come before this point, so the record set up here is released on every
    // path.
    BSpriteRecord r;
    engb_sprite_params_init(&r);
    gutil_handle_copy_assign(&r.texture, &e->texture);
    r.colours = o->colour;
    r.x = x, r.y = y, r.z = o->z, r.w = o->w, r.h = o->h;
    r.src_left = (float)o->src[0];
    r.src_top = (float)o->src[1];
    r.src_right = (float)o->src[2];
    r.src_bottom = (float)o->src[3];
    engb_draw_scaled_sprite_part(&r, o->scale_flag & 1);
    engb_sprite_params_release(&r);
}

void engb_part_objects_draw(int32_t pass) {
    BObjectStore& s = S();
    EngbSortPair pairs[kEngbObjects];
    int32_t n = 0;
    const int32_t first = s.bank == 0 ? 0 : 128, end = s.bank == 0 ? 128 : kEngbObjects;
    // The pair's pointer field carries the table index, not an address; it is cast back after the
    // sort.
    for (int32_t i = first; i < end; i++)
        if (s.objects[i].pass == pass) pairs[n++] = {s.objects[i].z, (void*)(intptr_t)i};
    // The bounds are inclusive, hence n - 1, and fewer than two entries need no sort.
    if (n > 1) engb_sort_by_key(pairs, 0, n - 1);
    for (int32_t k = 0; k < n; k++) {
        const int32_t i = (int32_t)(intptr_t)pairs[k].item;
        engb_part_object_draw(&s.images[i], &s.objects[i]);
    }
    // Drawn after the objects of the pass, and also when the pass has no objects.
    engb_sprite_list_draw(pass);
}

int32_t bscr_object_set_params(int32_t id, const int32_t* values, int32_t frames) {
    BObjectRecord* o = object_of(id);
    if (!o) return 1;
    int32_t c[16];
    // values must hold sixteen entries. They are converted before the choice below, so the timed
    // and the immediate change work with the same colours.
    for (int k = 0; k < 16; k++) c[k] = engb_part_script_colour(values[k]);
    if (frames > 0) {
        memcpy(o->from_colour, o->colour, sizeof o->colour);
        memcpy(o->to_colour, c, sizeof c);
        o->colour_step = 0;
        o->colour_total = (uint16_t)frames;
    } else {
        memcpy(o->colour, c, sizeof c);
        o->colour_step = o->colour_total = 0;
    }
    return 1;
}

void bscr_objects_link_offset_move(int32_t x, int32_t y, int32_t frames) {
    BObjectStore& s = S();
    if (frames <= 0) {
        s.link_x = (int16_t)x, s.link_y = (int16_t)y;
        s.link_step = s.link_total = 0;
        return;
    }
    // As with the objects' moves, a new target starts from the present offset, so a running tween
    // can be redirected without a jump.
    s.link_from_x = s.link_x, s.link_from_y = s.link_y;
    s.link_to_x = (int16_t)x, s.link_to_y = (int16_t)y;
    s.link_step = 0;
    s.link_total = (int16_t)frames;
}
