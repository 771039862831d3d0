// Engine C's node-chart screen: a chart of story nodes on a grid of 32-unit cells joined by links,
// with a free cursor, node-to-node travel along the links, zoom, a horizontal scale toggle and a
// jump of the story back to a reached node's event. One static record holds the screen; the chart
// file image is read in place and its node records take the laid-out positions every frame.
// Laid out in the 480 x 272 screen units. Main game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

struct CScriptContext;

// The tweens: step and total are cleared together; a tween is idle while total is 0.
struct ScalarTween {
    float value, from, to;
    int16_t step, total;
};
struct Vec2Tween {
    float x, from_x, to_x;
    float y, from_y, to_y;
    int16_t step, total;
};
// The cursor; its end points are kept relative to the view, so that it follows a moving view.
struct Point16Tween {
    int16_t x, y;
    int16_t from_x, from_y, to_x, to_y;
    int16_t step, total;
};

// The chart file (little-endian, read in place): an i32 node count at byte 4 and the nodes' i32
// byte offsets from byte 20.
constexpr uint32_t kChartHeaderSize = 20, kChartNodeSize = 376, kChartSprites = 7;
struct CChartLink {
    uint16_t target;   // the id of the node it leads to; 0 none
    uint16_t flag;     // the flag that lets it be highlighted; 0 none
    int16_t style;     // which strip column of the sheet
    int16_t unused;
};
struct CChartNode {
    int16_t id;   // 0 an empty slot; otherwise the node's index
    uint16_t sprite;
    int16_t cell_x, cell_y;
    uint8_t unused8[2];
    uint16_t width, height;
    uint16_t seen_flag, state3_flag, state2_flag;
    float screen_x, screen_y, width_px, height_px;   // written by the layout
    uint32_t event_id;
    int16_t state;   // 0 hidden, 1 and 2 shown, 3 current
    uint8_t unused42[2];
    char title[32];
    char lines[3][64];
    char footer[64];
    uint16_t mark_count_a, mark_count_b;
    CChartLink links[4];
    uint8_t unused368[8];
    uint32_t marks[1];   // mark_count_a + mark_count_b of them
};
static_assert(offsetof(CChartNode, screen_x) == 20 && offsetof(CChartNode, event_id) == 36 &&
              offsetof(CChartNode, title) == 44 && offsetof(CChartNode, footer) == 268 &&
              offsetof(CChartNode, mark_count_a) == 332 && offsetof(CChartNode, links) == 336 &&
              offsetof(CChartNode, marks) == kChartNodeSize);

enum : uint8_t {
    kChartStart = 0,
    kChartFree = 1,
    kChartNavigate = 2,
    kChartMoving = 3,
    kChartScaling = 4,
    kChartConfirm = 5,
    kChartLeaving = 6,
};

struct CChartScreen {
    int32_t return_handler_id;   // 2 is the viewing-only opening
    uint8_t mode;
    uint8_t fade_count;
    uint8_t mode_aux_a, mode_aux_b;
    int32_t resume_mode;
    uint8_t* file_data;
    const uint8_t* file_header;
    CChartNode** nodes;
    ScalarTween hscale;   // percent, 100 or 50
    int16_t file_id;
    int32_t extent_y, extent_x;
    int32_t zoom;   // percent, 49..100
    Point16Tween cursor;
    int32_t target_node;
    uint8_t reserved_records[1024][380];
    RefHandle texture;
    Vec2Tween view;
};
struct ChartPulse {
    int32_t value;       // 0..30
    int32_t direction;   // 0 rising, 1 falling
};
extern CChartScreen cchart_screen;
extern ChartPulse cchart_pulse;

// The screen's game data: colours, the node boxes' source rectangles, texts and file names.
struct CChartData {
    uint8_t background[4], highlight[4], pulse[4], legend[4], scrollbar[4], marker[4];
    uint8_t pointer[4];   // the cursor's arrow: apart from the nodes' and links' colours
    uint16_t sources[kChartSprites][4];   // u, v, w, h in the sheet
    const char* title_navigate;
    const char* title_free;
    const char* label_select;
    const char* label_scale[2];   // at scale 100, at scale 50
    const char* label_third;
    const char* label_fourth;
    const char* label_fifth;
    const char* popup[2];
    const char* file_format;   // the chart files by number
    const char* texture_file;  // the sprite sheet
    const char* label_keys[4];   // the arrows; the question's choosing, taking, answering no
    const char* label_back[2];   // B's word: back to the free cursor (from node to node), leaving
};
const CChartData& cchart_data();
void cchart_data_set(const CChartData* data);   // null: the built-in record

// Handler id of the screen in Engine C's scene-handler table: the scene the menu's and the play
// scene's Replay open, on which the player picks the point of the story to go back to.
constexpr int32_t kChartHandler = 11;

// Construction, reset and loading.
void cchart_screen_ctor();
void cchart_screen_dtor();
void cchart_screen_reset();
void cchart_open_reset();
// Takes the image of size bytes (frees it); a null image leaves the texture empty.
void cchart_texture_load(const char* name, void* image, uint64_t size);
// Takes the image for a file_id of 0 or more (freeing the one attached before).
void cchart_file_attach(int32_t file_id, void* image);
void cchart_nodes_build();
void cchart_set_return_handler(int32_t handler_id);
// What is wrong with a chart file image of size bytes, or null when the screen may read it.
const char* cchart_file_problem(const uint8_t* image, uint64_t size);
// Loads chart file n, checks it and attaches it (a broken or missing one is logged and freed, and
// the screen then returns at once), sets the return handler and requests the screen.
void cchart_open(int32_t n, int32_t return_handler_id);
// The script command that opens the screen from a story: [file number u8][return handler u8].
int32_t cchart_cmd_open(CScriptContext* ctx);

// Tweens and the opening layout.
void cchart_hscale_move(int32_t value, int32_t frames);
void cchart_view_move(int32_t x, int32_t y, int32_t frames);
void cchart_cursor_move(int32_t x, int32_t y, int32_t frames);
void cchart_open_layout();
// Float to int32: toward zero, saturating, NaN to 0.
int32_t cchart_trunc(float v);
int32_t cchart_trunc_d(double v);
// The per-frame view update: zoom clamp, tween advances, edge push and view clamp.
void cchart_view_update();
void cchart_edge_push();
// A node's laid-out position at the current zoom, scale and view, and its layout written.
float cchart_layout_x(const CChartNode* n);
float cchart_layout_y(const CChartNode* n);
void cchart_layout_node(CChartNode* n);
// The attached chart's node count (0 without one).
int32_t cchart_node_count();

// Node states and the frame routines.
void cchart_node_states_update();
bool cscr_event_ring_find(int32_t context, uint32_t id);
uint32_t cscr_context_loaded(int32_t i);
int32_t cchart_stick_step_x();
int32_t cchart_stick_step_y();
int32_t cchart_stick1_step_x();
int32_t cchart_stick1_step_y();
float cchart_sqrtf(float x);
float cchart_link_angle(float slope);
void cchart_text_draw_names(int32_t x, int32_t y, int32_t depth, const char* text, int32_t option, int32_t size_step);

// The scene handler.
void cchart_screen_run(int32_t later_frame);

// The script context services the jump uses.
int32_t cscr_context_jump_begin(int32_t i);
int32_t cscr_context_jump_to_event(int32_t i, uint32_t id, int32_t a2);
void cscene_jump_commit();
