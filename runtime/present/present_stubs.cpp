// Weak least forms of what presentation and the performance statistics use of parts built
// later: the overlay menu (draws nothing, takes no message) and the back end's exit log and
// shader counts. Their strong definitions replace these.
#include "runtime/present/flight.h"
#include "runtime/present/perf.h"
#include "runtime/present/present.h"
#include "runtime/present/win_msg.h"

#define WEAK __attribute__((weak))

// Overlay menu.
WEAK int menu_window_msg(void*, const WinMsg*, intptr_t*) { return 0; }
WEAK int menu_overlay_frame(uint64_t, const MenuTarget*, const char** shot) {
    *shot = nullptr;
    return 0;
}
WEAK void menu_overlay_draw(VkCommandBuffer) {}
WEAK void menu_vk_release() {}

// The back end's end-of-run lines and the shader layer's counts.
WEAK void gfx_exit_log() {}
WEAK void gfx_shader_counts(uint64_t* keys, uint64_t* translated) {
    *keys = 0;
    *translated = 0;
}
