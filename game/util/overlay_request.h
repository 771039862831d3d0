// Overlay requests: Engine C opens the application's overlay object with one entry of the game
// data's table and closes it again; closing an open overlay starts a task that covers the screen
// for two frames.
#pragma once

#include <cstdint>

struct RendererContext;
struct TaskSlot;

// One entry of the game data's overlay table: the open operation's argument and its flag.
struct OverlayEntry {
    const void* address;
    uint8_t flag;   // bit 0 is handed along
    uint8_t pad[7];
};
static_assert(sizeof(OverlayEntry) == 16);

// The application's overlay object (game/app/app_overlay.cpp: the movie player): shown over the
// game while active, drawn by the frame step with the renderer it was handed.
struct OverlayObject;
struct OverlayObjectOps {
    bool (*active)(OverlayObject* self);   // true while the overlay is shown
    void (*open)(OverlayObject* self, const void* entry, uint32_t flag);
    void (*close)(OverlayObject* self);
    void (*draw)(OverlayObject* self);   // null: nothing to draw
};
struct OverlayObject {
    const OverlayObjectOps* ops;
    uint8_t result_flag;   // bit 0 after an open: refused
    float level;           // the clip screen sets it to 1 before it opens a content
    RendererContext* renderer;
};

struct OverlayRequest {
    TaskSlot* task;     // the cover task while it runs
    int32_t selected;   // -1: none
    int32_t value;
    uint8_t open;       // bit 0: opened here
};

extern OverlayRequest gutil_overlay_request;

// The overlay object every program uses: the application's (app_overlay_object), or one a test
// sets; the cover's full-screen draw in logical units with a packed colour.
OverlayObject* gutil_overlay_object();
void gutil_overlay_object_set(OverlayObject* o);   // null: the application's
void gutil_overlay_cover_draw_set(void (*draw)(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                                               const uint32_t* colour));   // null: the default

void gutil_overlay_select(int32_t ignored, int32_t index);
void gutil_overlay_set_value(int32_t v);
bool gutil_overlay_open();
void gutil_overlay_close(int32_t ignored);
void gutil_reset_global_record();
void gutil_overlay_reset();
int32_t gutil_overlay_selected();
int32_t gutil_answer_zero(int32_t ignored);
bool gutil_get_flag40(const OverlayObject* o);
void gutil_overlay_cover_task(TaskSlot* slot);
