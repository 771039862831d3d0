// The script play scene: the scene in which the scripts run and the player reads, advances and
// chooses, driven by one state block and its state number.
#pragma once

#include <cstdint>

enum PlayStep : uint8_t {
    kPlay = 0,
    kPlayQuickMenu = 2,
    kPlayLog = 3,
    kPlayLeave = 4,
    kPlayResume = 5,
    kPlayPause = 6,
    kPlayLoad = 9,
    kPlayRestore = 10,
    kPlayFastForward = 11,
    kPlayLogOnReturn = 12,
};

struct CPlayState {
    uint8_t state;
    uint8_t sub;
    uint8_t return_state;
    int32_t scenario;
    int32_t script;
    int32_t start_mode;
    int32_t started_script;
    int32_t started_entry;
    int32_t end_scene;
    int32_t frames;
    int32_t next_scene;
    int32_t saved_level;
    uint8_t log_on_return;
    // The stick menu's and the quick menu's fades: 0 gone to kPlayMenuFadeFrames whole. Their keys
    // are taken once they stand whole.
    uint8_t stick_level, quick_level;
};
constexpr int32_t kPlayMenuFadeFrames = 8;
extern CPlayState cscene_play;
extern void* cscene_play_last_block;

// The scene's game data: texts, colours, the scenario files' name formats.
struct CPlayData {
    uint8_t tint_a[4], tint_b[4];
    uint8_t window_colour[4], cover_colour[4];
    const uint8_t* colours;              // the colour table handed to every window and text
    const char* quick[5];                // T0..T4
    const char* log_help[4];             // L1..L3, and the close key's
    const char* pause;                   // P
    const char* prompt;                  // the stick menu's prompt
    const char* action_names[11];
    int16_t stick_x[4], stick_y[4];
    const char* file_formats[5];         // script, texts, animation, fourth block, chart
    const char* fixed_anim_file;         // for scenarios 0 and 1
    const char* choice_help[3];          // beside a choice's keys: moving its cursor, taking it, the stick's menu
    const char* log_page;                // the log's page mark, one-byte text: the page shown, of how many
    const char* stick_hint[2];           // the stick menu's hub while the stick points at no action: some open, none
};
const CPlayData& cscene_play_data();
void cscene_play_data_set(const CPlayData* data);   // null: the built-in record

// What the scene draws and plays through; the default table is the real one, tests record.
struct CPlayOps {
    void (*window)(int32_t kind, int32_t x, int32_t y, int32_t depth, int32_t step, const uint8_t* colours,
                   int32_t last);
    void (*text)(int32_t x, int32_t y, int32_t depth, const char* text, int32_t row, int32_t step,
                 const uint8_t* colours, int32_t fixed);
    void (*sprite)(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t* colour);
    void (*cover)(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t* colour);
    void (*loading)(int32_t x, int32_t y, int32_t depth, int32_t p);
    void (*sound)(int32_t number);   // 1, 5, 10
};
const CPlayOps* cscene_play_default_ops();
void cscene_play_ops_set(const CPlayOps* ops);   // null: the default table

void cscene_play_step(int32_t step);
void cscene_reset_common();
void cscene_play_set_scenario(int32_t n);
void cscene_play_set_script(int32_t n);
void cscene_play_set_start_mode(int32_t n);
void cscene_play_set_end_scene(int32_t n);
void cscene_play_request_reload();
void cscene_play_set_log_on_return(int32_t b);
void cscene_play_jump_back();

bool cscene_play_pressed(int32_t b);
bool cscene_play_pressed_or_repeat(int32_t b);
bool cscene_play_held(int32_t b);
bool cscene_play_do_action(int32_t a);

void* cscene_play_load_file(const char* name);
int32_t cscene_play_load_scenario(int32_t n);
void cscene_play_start_script(int32_t s);

// The data of the scene the story's past is picked on (the node chart, scene 11): the scenario's
// chart file, which the scene hands over and indexes, and the scene the chart goes back to.
void cscene_anim_clear();
void cscene_anim_set_data(int32_t n, void* block, uint64_t size);
void cscene_anim_index_data();
void cscene_anim_set_mode(int32_t mode);
void cscene_collection_set_return_scene(int32_t id);
void cscene_menu_set_return_scene(int32_t id);
