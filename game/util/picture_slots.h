// The main game's six picture slots: a screen puts a picture number into a slot, the slot loads
// the picture file of file group 4 and makes its texture at the next layer frame, and from then on
// draws it every frame with its position, size, source rectangle and colours, each of which can
// glide to a new value over a number of frames. Slots 0..4 and the layer's offset are part of the
// save image. Positions are logical units of the 480 x 272 screen, colours 0..128 per channel.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

struct PkgLoader;

constexpr int kPictureSlots = 6;
constexpr int kPictureSavedSlots = 5;

// The 16-bit size and source fields hold unsigned values and are read as signed ones.
struct PictureSlot {
    uint16_t id;   // picture number; 0: empty
    int16_t x, y;
    int16_t x_from, y_from, x_to, y_to;
    int16_t move_step, move_total;
    uint8_t pad0[2];
    int32_t colour[4][4];   // four sets of r, g, b, a; set 0 tints, the four alphas decide the draw
    int32_t colour_from[4][4];
    int32_t colour_to[4][4];
    int16_t colour_step, colour_total;
    uint8_t has_size;     // 1: drawn at width x height, 0: at the texture's size
    uint8_t has_source;   // 1: the source rectangle below, 0: the whole texture
    uint16_t width, height;
    uint16_t width_from, height_from, width_to, height_to;
    int16_t size_step, size_total;
    uint16_t src_left, src_top, src_right, src_bottom;
    uint16_t src_from[4];   // left, top, right, bottom
    uint16_t src_to[4];
    int16_t src_step, src_total;
    uint8_t pad1[2];
};
static_assert(sizeof(PictureSlot) == 264);
static_assert(offsetof(PictureSlot, move_total) == 16 && offsetof(PictureSlot, colour) == 20);
static_assert(offsetof(PictureSlot, colour_from) == 84 && offsetof(PictureSlot, colour_to) == 148);
static_assert(offsetof(PictureSlot, colour_step) == 212 && offsetof(PictureSlot, colour_total) == 214);
static_assert(offsetof(PictureSlot, has_size) == 216 && offsetof(PictureSlot, has_source) == 217);
static_assert(offsetof(PictureSlot, width) == 218 && offsetof(PictureSlot, height_to) == 228);
static_assert(offsetof(PictureSlot, size_step) == 230 && offsetof(PictureSlot, size_total) == 232);
static_assert(offsetof(PictureSlot, src_left) == 234 && offsetof(PictureSlot, src_bottom) == 240);
static_assert(offsetof(PictureSlot, src_from) == 242 && offsetof(PictureSlot, src_to) == 250);
static_assert(offsetof(PictureSlot, src_step) == 258 && offsetof(PictureSlot, src_total) == 260);

struct PictureEntry {
    int16_t pending;    // 1: the file is loaded, the next update makes the texture
    int32_t load_id;    // the load's answer; -1 once the texture was made or a load failed
    void* data;         // the picture file, or null
    RefHandle texture;  // empty until made
    uint32_t size;      // bytes at data
    uint16_t shown;     // the picture the texture was made from; 0 without a texture
};

struct PictureLayer {
    uint8_t hold;       // 1: slots are neither advanced nor drawn; cleared once none is pending
    uint8_t restored;   // set by gutil_picture_restore
    int32_t background[4][4];   // only the first is drawn
    int32_t reset_word;
    int32_t depth[kPictureSlots];
    PictureEntry entries[kPictureSlots];
    int32_t offset_x, offset_y;   // added to every slot's position; the saved block starts here
    PictureSlot slots[kPictureSlots];
};
constexpr size_t kPictureSaveSize = 8 + kPictureSavedSlots * sizeof(PictureSlot);
static_assert(kPictureSaveSize == 1328);
static_assert(offsetof(PictureLayer, slots) == offsetof(PictureLayer, offset_x) + 8);

extern PictureLayer gutil_picture_layer;

// The outside calls of the slots; tests set their own (null: the default table on file group 4's
// loader, the texture system and the handle table's keeper).
struct PictureOps {
    PkgLoader* (*loader)();
    uint32_t (*file_size)(PkgLoader* loader, const char* name);   // 0 (or negative as signed): missing
    int32_t (*file_load)(PkgLoader* loader, const char* name, void** out, int32_t size);   // the load id
    void (*texture_from_memory)(RefHandle* out, const char* name, const void* data, uint64_t size);
    void (*keep)(const RefHandle* h);                          // the keeper takes its own reference
    void (*assign)(RefHandle* target, const RefHandle* source);   // copy-assign; null source: empty
    void (*release)(RefHandle* h);
    void (*free_block)(void* block);
    bool (*texture_size)(const RefHandle* h, uint32_t* w, uint32_t* h_out);   // false: no texture
};
void gutil_picture_ops_set(const PictureOps* ops);

// Slots outside 0..5 change nothing.
void gutil_slots_init();
void gutil_picture_slots_reset();
void gutil_slot_setup(int32_t slot, int32_t picture);
bool gutil_slot_is_ready(int32_t slot);
void gutil_slot_set_colour(int32_t slot, const int32_t* colours, int32_t frames);   // 16 values, set by set
void gutil_slot_get_colour(int32_t slot, int32_t* colours);
void gutil_slot_move(int32_t slot, int32_t x, int32_t y, int32_t frames);
void gutil_slot_resize(int32_t slot, int32_t w, int32_t h, int32_t frames);
void gutil_slot_set_source(int32_t slot, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t frames);
void gutil_picture_set_offset(int32_t x, int32_t y);
void gutil_picture_slot_image(RefHandle* out, int32_t slot);   // a new reference; empty outside 0..5

// Advances and draws the layer; the main game's late hook calls it once per frame.
void gutil_picture_layer_frame();
void gutil_picture_slot_update(PictureEntry* entry, PictureSlot* slot, int32_t depth);

uint32_t gutil_picture_save_size();
void gutil_picture_save(void* destination);
void gutil_picture_load(const void* source);
// Sets up the saved slots' pictures again (their looks reset); gutil_picture_load then copies the
// saved looks over them.
void gutil_picture_restore(const void* saved);
