// Program 0's sprites: the table of 192 persistent sprite records with their textures, tweens,
// latches and offsets, and the per-frame queue of one-off sprite requests. The late hook updates
// the table and draws both group by group (0, 1, 2) in depth order. The table's block is stored
// whole in the save image, so its layout is fixed. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

constexpr int kSpriteRecords = 192, kSpriteLatches = 3, kSpriteQueueMax = 512;

// A requested value that counts once it stays unchanged for two frames.
struct SpriteLatch {
    uint8_t state;   // 0 idle, 1 confirming, 3 settled
    uint8_t count;
    uint8_t reserved[2];
    int32_t current, requested;
};
static_assert(sizeof(SpriteLatch) == 12);

// A tween runs while its length is not 0; positions and sizes are virtual-screen units.
struct SpriteRecord {
    uint8_t state;   // 0 empty, 3 loaded, 4 ready
    uint8_t reserved0[3];
    uint16_t image;
    uint8_t group;    // the draw pass: 0, 1 or 2
    uint8_t follow;   // non-zero: the pan offset applies
    int16_t pos[3], pos_start[3], pos_target[3];   // x, y, z
    uint16_t pos_length, pos_step;
    int16_t size[2], size_start[2], size_target[2];
    uint16_t size_length, size_step;
    int16_t src[4], src_start[4], src_target[4];   // left, top, right, bottom
    uint16_t src_length, src_step;
    uint8_t reserved1[2];
    int32_t colour[16], colour_start[16], colour_target[16];   // four corners of r, g, b, a
    uint16_t colour_length, colour_step;
    uint8_t draw_flag;   // bit 0: the draw keeps the proportions
    uint8_t reserved2[3];
};
static_assert(sizeof(SpriteRecord) == 276 && offsetof(SpriteRecord, pos) == 8 && offsetof(SpriteRecord, size) == 30);
static_assert(offsetof(SpriteRecord, src) == 46 && offsetof(SpriteRecord, colour) == 76);
static_assert(offsetof(SpriteRecord, colour_length) == 268 && offsetof(SpriteRecord, draw_flag) == 272);

struct SpriteOffsets {
    uint8_t reserved0[2];
    int16_t global[2];   // added to every record
    int16_t pan_x, pan_x_start, pan_x_target;
    int16_t pan_y, pan_y_start, pan_y_target;
    int16_t pan_step, pan_length;
    uint8_t reserved1[2];
};
static_assert(sizeof(SpriteOffsets) == 24 && offsetof(SpriteOffsets, pan_length) == 20);

struct SpriteBlock {
    SpriteLatch latches[kSpriteLatches];
    SpriteRecord records[kSpriteRecords];
    SpriteOffsets offsets;
};
static_assert(sizeof(SpriteBlock) == 53052 && offsetof(SpriteBlock, records) == 36);
static_assert(offsetof(SpriteBlock, offsets) == 53028);

struct SpriteDrawRequest {
    RefHandle texture;   // the slot's own reference
    int32_t x, y, z, w, h;
    int32_t left, top, right, bottom;
    int32_t colour[16];   // only the first corner is drawn
    uint8_t tag, tag2, group, flag;
};

struct SpriteQueue {
    SpriteDrawRequest requests[kSpriteQueueMax];
    int32_t count;
};

// What mode_sprite_draw_direct takes.
struct SpriteDirectDraw {
    RefHandle texture;
    const int32_t* colours;
    int32_t x, y, z, w, h;
    int32_t left, top, right, bottom;
};

struct SpriteImages {
    RefHandle entries[kSpriteRecords];   // the records' textures, one reference each
};

extern SpriteBlock mode_sprite_block;
extern SpriteImages mode_sprite_images;
extern SpriteQueue mode_sprite_queue;
extern uint8_t mode_sprite_table_state;   // 0 running, 1 waiting for the latches, 2 settled

// The sprite table's file and texture calls; tests set their own (null: the default table on file
// group 4's loader and the texture system).
struct SpriteFileOps {
    int32_t (*file_size)(const char* name);             // 0 or less: missing
    void* (*file_load)(const char* name, int32_t size); // a block of the game heaps, or null
    void (*texture_from_memory)(RefHandle* out, const char* name, const void* data, uint64_t size);
};
void mode_sprite_file_ops_set(const SpriteFileOps* ops);

void mode_sprite_image_load(int32_t index, int32_t image, int32_t setup, int32_t draw_flag);
void mode_sprite_record_init(int32_t index, int32_t image, int32_t draw_flag);
void mode_sprite_tween_step(int32_t index);
void mode_sprite_latch_step(int32_t latch);
bool mode_sprite_latch_pending(int32_t latch);
void mode_sprite_latch_clear(int32_t latch);
void mode_sprite_record_clear(int32_t index);
void mode_sprite_image_clear(int32_t index);
void mode_sprite_draw_one(int32_t index);
void mode_sprite_queue_draw_group(int32_t group);
void mode_sprite_draw_direct(const SpriteDirectDraw* request);
