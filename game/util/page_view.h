// The paged entry viewer: a task of the task tree that lists ten page titles with a cursor and
// opens a page's entries one at a time (five text lines and an optional picture each). Pages 0 to
// 7 are built from the game data's text blocks when the program starts; pages 8 and 9 are
// constant tables of the game data. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/tasks/ncls_task.h"

constexpr int kPageViewLines = 5, kPageViewLineBytes = 50, kPageViewBlockBytes = 250;
constexpr int kPageViewPages = 10, kPageViewBuiltEntries = 46;

struct PageViewEntry {
    char lines[kPageViewLines][kPageViewLineBytes];   // game text, zero-terminated in the field
    const char* picture;                               // "" for none
    int16_t dst_x, dst_y, dst_w, dst_h;                // virtual screen units
    uint16_t src_x, src_y, src_w, src_h;
};
static_assert(sizeof(PageViewEntry) == 280 && offsetof(PageViewEntry, picture) == 256 &&
              offsetof(PageViewEntry, src_x) == 272);

struct PageViewPage {
    const PageViewEntry* entries;
    int32_t count;
    const char* title;
};

// The viewer's game data: the text blocks of pages 0..7 (five lines each, page and entry order),
// the picture names the builders use, the page titles, the prompt textures, the two labels, the
// colour words (packed, alpha in the high byte) and the constant pages 8 and 9.
struct PageViewData {
    const char (*text)[kPageViewBlockBytes];
    uint32_t text_blocks;
    const char* pictures[3];
    const char* titles[kPageViewPages];
    const char* prompt_textures[2];
    const char* label_a;
    const char* label_b;
    uint32_t screen_colour;
    uint32_t mark_colour;
    const PageViewEntry* page8;   // two entries
    const PageViewEntry* page9;   // two entries
};

// The page table: filled by the task's init.
extern PageViewPage gutil_pageview_pages[kPageViewPages];
// Pages 0..7 as the start-up builders made them, page after page.
extern PageViewEntry gutil_pageview_built[kPageViewBuiltEntries];
// Entry counts of pages 0..9.
constexpr int32_t gutil_pageview_counts[kPageViewPages] = {5, 4, 6, 5, 6, 14, 3, 3, 2, 2};

// The task table draws the view in the step and reads the pad in the active step (while the viewer
// holds the focus); starting the viewer sends 1201 and stopping it 1202 to its parent.
struct PageViewTaskOps {
    NclsTaskOps task;
    void (*init)(NclsTask* self);
    void (*update)(NclsTask* self);
    void (*draw)(NclsTask* self);
};

struct PageViewTask {
    NclsTask base;
    NclsRootInterface iface;
    int32_t page;     // 0..9
    int32_t detail;   // 0 the list, otherwise the entries of the page
    int32_t entry;    // within the page
};

extern const PageViewTaskOps gutil_pageview_ops;
extern const NclsRootInterfaceOps gutil_pageview_iface_ops;
void gutil_pageview_ctor(PageViewTask* t);
void gutil_pageview_dtor(PageViewTask* t);

void gutil_pageview_init(NclsTask* t);
void gutil_pageview_update(NclsTask* t);
void gutil_pageview_draw(NclsTask* t);
// The viewer's alpha, below 1 as it fades out leaving or as it turns between the list and a page.
float gutil_pageview_shown();
// The view drawn now (0 the list): while a turn fades the view left out, the one before the key.
int32_t gutil_pageview_drawn_detail(const PageViewTask* v);
void gutil_pageview_post_1202(NclsTask* t);

// Message 1202: no payload.
constexpr int32_t kPageViewMsgId = 1202;
struct PageViewMsg1202 : NclsMessage {};
void gutil_msg1202_ctor(PageViewMsg1202* m, NclsTask* sender);
void gutil_msg1202_copy_ctor(PageViewMsg1202* m, const PageViewMsg1202* source);
void gutil_msg1202_dtor(PageViewMsg1202* m);
void gutil_msg1202_send(NclsTask* t, const PageViewMsg1202* m);

int32_t gutil_return_zero_b();

// Where the viewer reads its buttons, plays its sounds and draws; tests set their own (null: pad 0,
// the active sound group, engine C's parts, engine B's scaled sprite).
struct PageViewIo {
    int32_t (*button)(int32_t button);   // 2 pressed this frame, 1 repeating, 0 not
    void (*sound)(int32_t effect);
    int32_t (*frame)(int32_t style, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* colour,
                     int32_t mode);
    void (*text_plain)(int32_t x, int32_t y, int32_t z, const char* text, int32_t a, int32_t b);
    void (*text_mode3)(int32_t x, int32_t y, int32_t z, const char* text, int32_t a, int32_t option, int32_t b,
                       const uint8_t* colour);
    void (*mark_a)(int32_t x, int32_t y, int32_t z, int32_t size_pct, const uint8_t* colour, int32_t mode);
    void (*mark_b)(int32_t x, int32_t y, int32_t z, int32_t size_pct, const uint8_t* colour, int32_t mode);
    void (*icon)(int32_t x, int32_t y, int32_t z, int32_t size_pct, const uint8_t* colour, int32_t mode);
    void (*sprite)(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* texture,
                   const uint8_t* colour, bool uniform, int32_t mode, float sx, float sy, float sw, float sh);
    // The plain text in a colour: a page's lines as the view fades (null: drawn plain, unfaded).
    void (*text_tinted)(int32_t x, int32_t y, int32_t z, const char* text, int32_t a, int32_t b, int32_t fixed,
                        const uint8_t* colour);
};
void gutil_pageview_io_set(const PageViewIo* io);
