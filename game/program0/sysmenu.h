// The system menu (modes 1120 and 1121): up to ten entries over a backdrop, each offered by its
// test, leading to the save data screen, the settings, mode 500, the map, a rename through the
// name entry screen, confirmations before modes 800 and 100, or back. Main thread only.
#pragma once

#include <cstdint>

struct SysMenuState {
    uint8_t state, step, unused[2];
    int32_t timer;
    int32_t return_mode;
    int32_t next_mode;     // below 1: back to return_mode
    int32_t reset_screen;
    int32_t saved_word;    // mode_menu_word's value before the menu opened
    char name_a[64], name_b[64];
};
static_assert(sizeof(SysMenuState) == 152);

// An entry of the game data's table: its label, its action and its test (1: offered).
struct SysMenuEntry {
    char text[16];
    void (*action)();
    int32_t (*test)();
};
static_assert(sizeof(SysMenuEntry) == 32);
constexpr int kSysMenuEntries = 10;

extern SysMenuState mode_sysmenu;

void mode_sysmenu_load();
void mode_sysmenu_go_settings();
void mode_sysmenu_save();
void mode_sysmenu_delete();
void mode_sysmenu_go_mode500();
void mode_sysmenu_rename();
void mode_sysmenu_go_map();
void mode_sysmenu_ask_mode800();
void mode_sysmenu_ask_title();
void mode_sysmenu_close();
int32_t mode_sysmenu_test_always();
int32_t mode_sysmenu_test_not_skipping();
int32_t mode_sysmenu_test_rename();
int32_t mode_sysmenu_test_map();
int32_t mode_sysmenu_test_mode800();

// The entries offered now, in table order (an entry whose test answers exactly 1).
int32_t mode_sysmenu_offer(const SysMenuEntry* list[kSysMenuEntries]);

// The cursor: the signed byte at 3,221 of the game bank (0 without a bank).
int8_t& mode_sysmenu_cursor();
