// The start-up menu program (program 3): a title screen that waits for any button, then a
// selection screen of the three games; the choice becomes the requested program selector. Its 16
// images come from the running program's file group 2 and are drawn at fixed places of a
// 1920 x 1080 screen under one full-screen fade rectangle.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

struct PkgLoader;

constexpr int kMenuImages = 16;
constexpr int kMenuScreenW = 1920;
constexpr int kMenuScreenH = 1080;
constexpr int kMenuZ = 6500;

struct MenuRecord {
    uint8_t state;       // 0..13
    uint8_t step;        // frames of the current state
    RefHandle images[kMenuImages];
    int32_t timer;       // 0..119, once per drawn frame
    int32_t selection;   // the highlighted game 0..2
    uint8_t back_to_title;
    uint8_t colour[4];   // current fade colour r, g, b, a
    uint8_t start_colour[4];
    uint8_t target_colour[4];
    int32_t fade_total;  // 0: no fade running
    int32_t fade_elapsed;
};

extern MenuRecord menu_record;
extern int32_t menu_sound_step;
extern uint8_t menu_first_pass;
extern uint8_t menu_resume_request;
extern uint8_t program_resume_flag[3];

// What the program calls outside itself; tests record it through their own table.
struct MenuOps {
    void (*loader_start)();
    bool (*recreate_tables)();
    PkgLoader* (*image_loader)();   // the running program's loader of file group 2
    uint32_t (*file_size)(PkgLoader* loader, const char* name);
    void* (*file_load)(PkgLoader* loader, const char* name, uint32_t size);   // a block from the game heaps
    void (*texture_from_memory)(RefHandle* out, const char* name, const void* data, uint64_t size);
    void (*keep)(const RefHandle* h);   // the handle table's keeper takes its own reference
    void (*assign)(RefHandle* target, const RefHandle* source);   // copy-assign; null source: empty
    void (*release)(RefHandle* h);
    void (*free_block)(void* block);
    bool (*texture_size)(const RefHandle* h, int32_t* w, int32_t* h_out);
    bool (*any_button)();
    bool (*pressed)(int32_t button);
    int32_t (*button_repeat)(int32_t button, int32_t pad);
    void (*ui_sound)(int32_t sound);   // 2, 4 or 10, group 0
    void (*snd_bank_reset)();
    bool (*snd_bank_load)();
    void (*snd_bind_program)();
    void (*snd_set_se)(int32_t level);
    void (*snd_set_bgm)(int32_t level);
    void (*snd_group_activate)(int32_t group);
    void (*snd_bgm_prepare)(int32_t group, int16_t id, int16_t start);
    void (*snd_bgm_play)(int32_t group, int16_t id, int16_t volume, int32_t unused, int32_t loop);
    bool (*save_load_step)();
    int32_t (*resume_code)();
    void (*sprite)(const RefHandle* texture, uint32_t colour, float x, float y, float z, float w, float h, float sx,
                   float sy, float sw, float sh);
    void (*rect)(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour);
};

const MenuOps* gutil_menu_default_ops();
void gutil_menu_ops_set(const MenuOps* ops);   // null: the default table

void gutil_menu_program_init(int32_t previous);
void gutil_menu_program_frame();
void gutil_menu_program_finish();

void gutil_menu_set_state(uint8_t n);
bool gutil_menu_wait(uint8_t n);
void gutil_menu_fade_to(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
void gutil_menu_fade_step();
void gutil_menu_colour_lerp(uint8_t out[4], const uint8_t from[4], const uint8_t to[4], int32_t step, int32_t total);
uint8_t gutil_lerp_byte(uint8_t from, uint8_t to, int32_t step, int32_t total);
bool gutil_menu_title_input();
bool gutil_menu_select_input();
void gutil_menu_title_draw();
void gutil_menu_select_draw();
void gutil_menu_draw_image(int i, int32_t dx, int32_t dy, int32_t z, uint32_t colour, int32_t ax, int32_t ay);
