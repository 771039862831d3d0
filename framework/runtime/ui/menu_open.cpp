// The overlay menu's open state: asked and changed from several threads, changed only through
// one operation under one lock, so that toggles arriving together serialise and each logs once.
#include <atomic>
#include <cstring>

#include "framework/runtime/platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"

void input_menu(int open);

namespace {

std::atomic<int> g_open;
PlatMutex open_lock;

}  // namespace

// 1 opens, 0 closes, -1 toggles.
void change_open(int want) {
    plat_mutex_lock(&open_lock);
    int now = g_open.load(), next = want < 0 ? !now : want != 0;
    if (next != now) {
        g_open.store(next);
        input_menu(next);
        rt_log("menu: %s", next ? "open" : "closed");
    }
    plat_mutex_unlock(&open_lock);
}

int menu_is_open() { return g_open.load(); }

void menu_toggle() { change_open(-1); }

// The performance overlay's mode cycles off, fps, full. Saving the settings file after it belongs
// to the menu's frame hook, which is not built yet.
void menu_perf_cycle() {
    const char* v = cfg_value("QUIL_PERF_OVERLAY");
    cfg_set("QUIL_PERF_OVERLAY", strcmp(v, "full") == 0 ? "off" : strcmp(v, "fps") == 0 ? "full" : "fps");
}
