// The input layer's hook in the game window, as far as cursor capture goes: the cursor is
// confined to the client area and hidden there while captured. Escape or a click on the window
// frame releases it, a click in the window captures it again, and deactivating the application
// clears a release so that coming back captures again.
#include <SDL2/SDL.h>

#include <atomic>

#include "framework/runtime/platform/plat.h"
#include "runtime/present/present.h"
#include "runtime/present/win_msg.h"

#define WEAK __attribute__((weak))

int input_cursor_allowed();

namespace {

enum { CUR_REL = 1, CUR_ESC = 2 };

std::atomic<int> cur_captured, cur_active, cur_rel, cur_suspend;
PlatMutex cur_lock;

// Changes cur_rel to `to` when the current value passes `when`.
template <class When>
void cur_rel_update(When when, int to) {
    int v = cur_rel.load();
    while (when(v) && !cur_rel.compare_exchange_weak(v, to)) {
    }
}

// The part of the client area on its display, in client coordinates; 0 when there is none. The
// cursor cannot be confined to a rectangle that leaves the screen.
int client_rect(SDL_Window* w, SDL_Rect* out) {
    SDL_Rect client = {0, 0, 0, 0}, display;
    SDL_GetWindowPosition(w, &client.x, &client.y);
    SDL_GetWindowSize(w, &client.w, &client.h);
    int d = SDL_GetWindowDisplayIndex(w);
    if (SDL_GetDisplayBounds(d < 0 ? 0 : d, &display) != 0 || !SDL_IntersectRect(&client, &display, out)) return 0;
    out->x -= client.x;
    out->y -= client.y;
    return 1;
}

void cursor_update(SDL_Window* w) {
    plat_mutex_lock(&cur_lock);
    SDL_Rect r;
    bool want = w && cur_active.load() && !(cur_rel.load() & CUR_REL) && !cur_suspend.load() && input_cursor_allowed() &&
                SDL_GetKeyboardFocus() == w && !(SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) && client_rect(w, &r);
    if (want) {
        SDL_SetWindowMouseRect(w, &r);
        cur_captured.store(1);
    } else if (cur_captured.load()) {
        if (w) SDL_SetWindowMouseRect(w, nullptr);
        SDL_ShowCursor(SDL_ENABLE);
        cur_captured.store(0);
    }
    plat_mutex_unlock(&cur_lock);
}

}  // namespace

// The input core's gates (menu, text entry, mouse sensitivity) come later: capture is allowed.
WEAK int input_cursor_allowed() { return 1; }

int input_window_msg(void* window, const WinMsg* m, intptr_t* result) {
    SDL_Window* w = (SDL_Window*)window;
    switch (m->kind) {
        case WMSG_MOVE:
        case WMSG_SIZE:
        case WMSG_SET_FOCUS:
        case WMSG_KILL_FOCUS:
            cursor_update(w);
            break;
        case WMSG_CLOSE:
            cur_active.store(0);
            cursor_update(w);
            break;
        case WMSG_ACTIVATE_APP:
            if (!m->a) cur_rel.store(0);
            cur_active.store(m->a != 0);
            cursor_update(w);
            break;
        case WMSG_SET_CURSOR:
            if (m->a == WHIT_CLIENT && cur_captured.load()) {
                SDL_ShowCursor(SDL_DISABLE);
                *result = 1;
                return 1;
            }
            break;
        case WMSG_MOUSE_ACTIVATE:
            if (m->a != WHIT_CLIENT) cur_rel.store(CUR_REL);
            break;
        case WMSG_KEY_DOWN:
            if (m->a == WKEY_ESCAPE) {
                cur_rel_update([](int v) { return !(v & CUR_REL); }, CUR_REL | CUR_ESC);
                cursor_update(w);
            }
            break;
        case WMSG_BUTTON_DOWN:
            if (m->a == WBTN_LEFT || m->a == WBTN_RIGHT || m->a == WBTN_MIDDLE) {
                cur_rel_update([](int v) { return (v & CUR_REL) != 0; }, 0);
                cursor_update(w);
            }
            break;
        case WMSG_ENTER_SIZEMOVE:
        case WMSG_EXIT_SIZEMOVE:
            cur_suspend.store(m->kind == WMSG_ENTER_SIZEMOVE);
            cursor_update((SDL_Window*)gfx_window_handle());
            break;
        default:
            break;
    }
    return 0;
}

void input_cursor_suspend(int on) {
    cur_suspend.store(on != 0);
    cursor_update((SDL_Window*)gfx_window_handle());
}

int input_cursor_released() { return cur_rel.load() & CUR_REL; }
