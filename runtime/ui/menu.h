// The overlay menu's parts as they call each other: the open state, the key layer over Dear
// ImGui, the Vulkan renderer, the option rows, the window with its tabs and the performance
// overlay. Everything but the open state runs on the presentation thread.
#pragma once

#include <cstdint>

#include "runtime/ui/ui_text.h"

struct MenuTarget;
struct ImDrawData;
typedef struct VkCommandBuffer_T* VkCommandBuffer;

// ---------------------------------------------------------------------------------------------
// Open state (menu_open.cpp).

int menu_is_open();
void menu_toggle();
void menu_perf_cycle();
// 1 opens, 0 closes, -1 toggles.
void change_open(int want);
int menu_take_reset();       // the open state changed since the last call
int menu_take_perf_save();   // menu_perf_cycle ran since the last call
void menu_fail();            // the renderer cannot be set up: closed for good
int menu_failed();
// The graphics cards of the instance, listed once; -1 before.
void list_gpus(void* instance);
int menu_gpu_count();
const char* menu_gpu_name(int i);

// Events the window thread queues for the next menu frame (nothing while the menu is closed).
void menu_event_key(int key, int down);   // key: MenuKey
void menu_event_mouse_pos(float x, float y);
void menu_event_mouse_button(int button, int down);
void menu_event_wheel(float dx, float dy);
void menu_event_focus(int focused);

// ---------------------------------------------------------------------------------------------
// Keys as the menu hands them to Dear ImGui (menu_keys.cpp): this build's ImGui takes key state
// by index and the pad through its navigation inputs, so the menu names its keys itself.

enum MenuKey : int {
    MK_NONE = 0,
    MK_TAB, MK_LEFT, MK_RIGHT, MK_UP, MK_DOWN, MK_PAGE_UP, MK_PAGE_DOWN, MK_HOME, MK_END, MK_DELETE,
    MK_BACKSPACE, MK_SPACE, MK_ENTER, MK_ESCAPE, MK_LSHIFT, MK_LCTRL, MK_E, MK_Q,
    MK_PAD_FACE_DOWN, MK_PAD_FACE_RIGHT, MK_PAD_FACE_UP, MK_PAD_FACE_LEFT, MK_PAD_L1, MK_PAD_R1, MK_PAD_L2,
    MK_PAD_R2, MK_PAD_DPAD_LEFT, MK_PAD_DPAD_UP, MK_PAD_DPAD_RIGHT, MK_PAD_DPAD_DOWN,
    MK_COUNT,
};

void mkeys_setup();                   // once, after the context exists
void mkeys_event(int key, int down);  // one key change
void mkeys_before_frame();            // hands the held pad keys to ImGui's navigation
void mkeys_clear();                   // every key up
int mkeys_pressed(int key, bool repeat);
int mkeys_down(int key);
float mkeys_held_for(int key);        // seconds a held key has been down, -1 when up
// Keeps left and right from moving the navigation sideways in the next frame.
void mkeys_own_sideways(bool on);

// ---------------------------------------------------------------------------------------------
// The Vulkan renderer (menu_vk.cpp).

// 1 when up for the target's device and format already, 2 when set up now, 0 on failure.
int mvk_up(const MenuTarget* t);
void mvk_down();
int mvk_ready();
int mvk_fonts(const MenuTarget* t);   // uploads the font atlas; 1 on success
void mvk_render(ImDrawData* d, VkCommandBuffer cb);

// ---------------------------------------------------------------------------------------------
// Option rows (option_rows.cpp).

struct CfgMeta;

void opt_begin(const char* id, float scale);
void opt_end();
void opt_reserve_bottom(float h);
void opt_focus_first();
void opt_focus_key(const char* id);
void opt_disable_next(UiTextId note);
void opt_disable_next_text(const char* note);
bool opt_toggle(const char* key, UiTextId label, UiTextId desc, bool inverted);
bool opt_choice(const char* key, UiTextId label, const UiTextId* names, int n, UiTextId desc, const char* note);
bool opt_choice_list(const char* key, UiTextId label, const char* const* values, const char* const* names, int n,
                     UiTextId desc, int cur, const char* note);
bool opt_slider(const char* key, UiTextId label, float lo, float hi, UiTextId desc, float step, const char* fmt,
                const char* note, const char* fallback);
bool opt_button(const char* id, UiTextId label, UiTextId desc, const char* value);
// A row that acts on its label alone (its words centred in the box while no note stands under
// them): true when chosen.
bool opt_action_row(const char* id, const char* label, const char* note, const char* desc);
int opt_text_row(const char* id, const char* label, const char* value, const char* note, const char* desc,
                 bool movable);
bool opt_toggle_text(const char* id, const char* label, const char* desc, bool on, const char* value);
void opt_group(UiTextId title);
void opt_group_text(const char* title);
void opt_text(UiTextId text, bool warn);
void opt_text_str(const char* text, bool warn);
// The texts of the binding page's columns (0 the labels, 1 to 3 the cells), each measured before
// the header so that the columns are laid out for them.
void opt_bind_measure(int column, const char* text);
void opt_bind_header(UiTextId c0, UiTextId c1, UiTextId c2);
int opt_bind_row(const char* key, const char* label, UiTextId desc, const char* const cells[3],
                 const bool enabled[3], const char* note);
void opt_save_soon();
int opt_save_tick(int force);
// Test seam: the delayed save calls this in place of the settings store's save (null restores it).
void opt_test_save(int (*save)());

// The arithmetic of the rows, apart from drawing (for tests as well).
// Index of the last value equal to v, -1 for none.
int opt_find_value(const char* const* values, int n, const char* v);
// The next index of a choice after a step (-1, 1, 2 activate); cur -1 means none.
int opt_choice_step(int cur, int n, int step);
// The next value of a slider after a step k (-1, 1, 2 activate), held: repeats by ten steps.
double opt_slider_step(double v, double lo, double hi, double step, int k, bool held);
// The text a slider stores for a value.
void opt_slider_text(double v, double step, char* out, int cap);
const char* opt_shown_desc();   // the description pane's text

// ---------------------------------------------------------------------------------------------
// The window and its tabs (menu_win.cpp, binds_page.cpp, menu_advanced.cpp, cheats_tab.cpp).

enum { TAB_SCREEN, TAB_GAME, TAB_SOUND, TAB_CONTROLS, TAB_MENU, TAB_ADVANCED, TAB_MODS, TAB_CHEATS, TAB_COUNT };

extern int g_tab;
extern int g_tab_request;
extern int g_focus_page;
extern bool g_modal;   // the reset confirmation of the Advanced tab is open

void layout_menu(uint32_t width, uint32_t height, float scale);
// The window sizes the Screen tab offers: "%dx%d" values for a monitor (0 x 0 unknown) and the
// current setting; returns the count (at most 16).
int window_sizes(int mon_w, int mon_h, const char* current, char values[16][24]);
void tab_controls(float scale);
bool binds_modal();
// The text of a key number for a binding cell (buf of 48 bytes at least).
const char* key_label(int key, char* buf);
// The three cells of an action's row on the binding page: its first two keys and its controller
// button in the layout.
struct InputMap;
void binds_cells(const InputMap* m, int action, int layout, char cells[3][48]);
// Applies a key (cell 0 or 1) or a controller button (cell 2) to an action, 0 clearing the cell,
// and writes the changed binding settings.
void change(int action, int cell, int id);
void tab_advanced(float scale);
void tab_mods(float scale);
void tab_cheats(float scale);

// ---------------------------------------------------------------------------------------------
// Performance overlay (perf_overlay.cpp).

void perf_tick(uint64_t now);
void perf_draw(const MenuTarget* t, float scale);
int perf_mode();

// ---------------------------------------------------------------------------------------------
// The core (menu.cpp), for tests.

// A left-stick position as a direction-pad bit (12 left, 13 up, 14 right, 15 down) or -1, from the
// previous one.
int stick_to_dpad(int prev, float x, float y);
// The test mode's settings.
struct MenuTestSet {
    uint64_t frame;
    char key[64];
    char value[64];
};
struct MenuTest {
    uint64_t at, per_page;
    int n_sets;
    MenuTestSet sets[16];
};
void menu_test_parse(const char* open, const char* sets, MenuTest* out);
float menu_scale(uint32_t height);
