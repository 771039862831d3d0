// Keyboard, mouse and cursor capture of the game window. Keys and mouse buttons are sampled from
// SDL's keyboard and mouse state at each poll; mouse motion comes from the window's motion
// messages and is collected only while the cursor is captured. Captured means SDL's relative
// mouse mode (the cursor hidden and held in the window), or where that is missing the cursor
// confined to the client area and hidden there. Escape or a click on the window frame releases it,
// a click in the window captures it again, and deactivating the application clears a release so
// that coming back captures again.
// Capture changes run on the window thread; other threads post their request to it.
#include <SDL2/SDL.h>

#include <atomic>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/input/input.h"
#include "runtime/present/present.h"
#include "runtime/present/win_msg.h"

namespace {

enum { CUR_REL = 1, CUR_ESC = 2 };

std::atomic<int32_t> mouse_dx, mouse_dy;
std::atomic<int> cur_captured, cur_active, cur_rel, cur_suspend;
std::atomic<int> focused;             // the game window has the keyboard focus
std::atomic<int> test_held;           // a test holds the capture state (ikb_test_capture)
std::atomic<uint32_t> window_thread;  // the thread its messages arrive on
PlatMutex cur_lock;
int relative;                         // capture uses SDL's relative mode (else confinement alone)
int relative_failed;

std::atomic<int> force{-1};
std::atomic<unsigned> force_seen;

std::atomic<const uint8_t*> test_keys;
std::atomic<const uint32_t*> test_buttons;

// Presses that came as messages since the last take, which the held state at a poll misses when
// the key or button is let go before it: keys by scancode, mouse buttons as an SDL button mask.
std::atomic<uint64_t> key_taps[SDL_NUM_SCANCODES / 64];
std::atomic<uint32_t> button_taps;
// The first key or mouse button with a key number pressed (a message) since the last take, for
// the binding capture; -1 for Escape.
std::atomic<int> first_press;

// SDL scancodes (USB usage numbers) of the key numbers; 0 for the mouse buttons.
const uint16_t scancodes[KEY_COUNT] = {
    0,
    SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F, SDL_SCANCODE_G,
    SDL_SCANCODE_H, SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L, SDL_SCANCODE_M, SDL_SCANCODE_N,
    SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_Q, SDL_SCANCODE_R, SDL_SCANCODE_S, SDL_SCANCODE_T, SDL_SCANCODE_U,
    SDL_SCANCODE_V, SDL_SCANCODE_W, SDL_SCANCODE_X, SDL_SCANCODE_Y, SDL_SCANCODE_Z,
    SDL_SCANCODE_0, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5, SDL_SCANCODE_6,
    SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9,
    SDL_SCANCODE_SPACE, SDL_SCANCODE_TAB, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_UP,
    SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    0, 0, 0, 0, 0,
    SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT,
    SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_INSERT, SDL_SCANCODE_DELETE, SDL_SCANCODE_HOME, SDL_SCANCODE_END,
    SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN,
    SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5, SDL_SCANCODE_F6, SDL_SCANCODE_F7,
    SDL_SCANCODE_F9, SDL_SCANCODE_F12,
    SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_4,
    SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9,
    SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_KP_MULTIPLY, SDL_SCANCODE_KP_DIVIDE,
    SDL_SCANCODE_KP_PERIOD,
    SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET,
    SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD, SDL_SCANCODE_SLASH,
    SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_GRAVE,
};

// SDL's mouse buttons of the keys mouse_l, mouse_r, mouse_m, mouse_x1 and mouse_x2.
const uint8_t mouse_buttons[5] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1, SDL_BUTTON_X2};

void note_first_press(int key) {
    int none = 0;
    if (key) first_press.compare_exchange_strong(none, key);
}

int key_of_scancode(int sc) {
    for (int k = 1; sc && k < KEY_COUNT; k++)
        if (scancodes[k] == sc) return k;
    return 0;
}

int key_of_button(int button) {
    for (int i = 0; i < 5; i++)
        if (mouse_buttons[i] == button) return KEY_MOUSE_L + i;
    return 0;
}

bool scancode_held(int sc) {
    if (sc <= 0 || sc >= SDL_NUM_SCANCODES) return false;
    const uint8_t* k = test_keys.load();
    return (k ? k : SDL_GetKeyboardState(nullptr))[sc] != 0;
}

uint32_t buttons_held() {
    const uint32_t* b = test_buttons.load();
    return b ? *b : SDL_GetMouseState(nullptr, nullptr);
}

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

// Runs on the window thread.
void cursor_update(SDL_Window* w) {
    if (test_held.load()) return;
    plat_mutex_lock(&cur_lock);
    SDL_Rect r;
    bool want = w && cur_active.load() && !(cur_rel.load() & CUR_REL) && !cur_suspend.load() && input_cursor_allowed() &&
                focused.load() && !(SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) && client_rect(w, &r);
    if (want) {
        if (!cur_captured.load()) {
            mouse_dx.store(0);
            mouse_dy.store(0);
            relative = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
            if (!relative && !relative_failed++)
                rt_log("input: no relative mouse mode (%s): the cursor is confined and hidden instead", SDL_GetError());
        }
        // Relative mode holds the cursor in the window itself; without it the cursor is confined to
        // the client area, again at every update so that moves and resizes follow.
        if (!relative) SDL_SetWindowMouseRect(w, &r);
        cur_captured.store(1);
    } else if (cur_captured.load()) {
        if (relative)
            SDL_SetRelativeMouseMode(SDL_FALSE);
        else if (w)
            SDL_SetWindowMouseRect(w, nullptr);
        relative = 0;
        SDL_ShowCursor(SDL_ENABLE);
        cur_captured.store(0);
    }
    plat_mutex_unlock(&cur_lock);
}

// A capture update for the game window, run on its thread.
void cursor_request(SDL_Window* w) {
    if (!w) return;
    if (plat_thread_id() == window_thread.load())
        cursor_update(w);
    else
        gfx_window_post(WMSG_CURSOR_UPDATE);
}

}  // namespace

int input_window_msg(void* window, const WinMsg* m, intptr_t* result) {
    SDL_Window* w = (SDL_Window*)window;
    window_thread.store(plat_thread_id());
    switch (m->kind) {
        case WMSG_SET_FOCUS:
        case WMSG_KILL_FOCUS:
            focused.store(m->kind == WMSG_SET_FOCUS);
            cursor_update(w);
            break;
        case WMSG_MOVE:
        case WMSG_SIZE:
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
        case WMSG_MOUSE_MOTION:
            if (cur_captured.load()) {
                mouse_dx.fetch_add(m->a);
                mouse_dy.fetch_add(m->b);
            }
            break;
        case WMSG_KEY_DOWN:
            if (!m->b && m->a > 0 && m->a < SDL_NUM_SCANCODES) key_taps[m->a / 64].fetch_or(1ull << (m->a % 64));
            if (!m->b) note_first_press(m->a == WKEY_ESCAPE ? -1 : key_of_scancode(m->a));
            if (m->a == WKEY_ESCAPE) {
                cur_rel_update([](int v) { return !(v & CUR_REL); }, CUR_REL | CUR_ESC);
                cursor_update(w);
            }
            break;
        case WMSG_BUTTON_DOWN:
            // Mouse buttons count only while the cursor is captured: the click that captures it
            // presses nothing.
            if (cur_captured.load() && m->a >= WBTN_LEFT && m->a <= WBTN_X2) button_taps.fetch_or(SDL_BUTTON(m->a));
            note_first_press(key_of_button(m->a));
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
        case WMSG_CURSOR_UPDATE:
            cursor_update(w);
            *result = 0;
            return 1;
        default:
            break;
    }
    return 0;
}

void input_cursor_suspend(int on) {
    cur_suspend.store(on != 0);
    cursor_request((SDL_Window*)gfx_window_handle());
}

int input_cursor_released() { return cur_rel.load() & CUR_REL; }

int input_flight_key() {
    return gfx_window_handle() && focused.load() && scancode_held(SDL_SCANCODE_F8);
}

int key_scancode(int key) { return key > 0 && key < KEY_COUNT ? scancodes[key] : 0; }

uint32_t input_key_char(int key) {
    if (key < KEY_MINUS || key > KEY_GRAVE) return 0;
    const unsigned char* s = (const unsigned char*)SDL_GetKeyName(SDL_GetKeyFromScancode((SDL_Scancode)scancodes[key]));
    if (!s || !*s) return 0;
    // The name is the key's character when it is one UTF-8 sequence.
    int len = s[0] < 0x80 ? 1 : (s[0] & 0xE0) == 0xC0 ? 2 : (s[0] & 0xF0) == 0xE0 ? 3 : (s[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (!len) return 0;
    uint32_t c = len == 1 ? s[0] : s[0] & (0x7F >> len);
    for (int i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (s[i] & 0x3F);
    }
    return s[len] ? 0 : c;
}

int ikb_foreground() {
    unsigned v = (unsigned)cfg_version();
    int f = force.load();
    if (f < 0 || force_seen.load() != v) {
        f = cfg_bool("QUIL_INPUT_FORCE");
        force_seen.store(v);
        force.store(f);
    }
    return f || (gfx_window_handle() && focused.load());
}

int ikb_down(int key) {
    if (key >= KEY_MOUSE_L && key <= KEY_MOUSE_X2) return (buttons_held() & SDL_BUTTON(mouse_buttons[key - KEY_MOUSE_L])) != 0;
    return scancode_held(key_scancode(key));
}

void ikb_taps_take(uint8_t* pressed) {
    uint64_t keys[SDL_NUM_SCANCODES / 64];
    for (int i = 0; i < SDL_NUM_SCANCODES / 64; i++) keys[i] = key_taps[i].exchange(0);
    const uint32_t buttons = button_taps.exchange(0);
    for (int k = 1; k < KEY_COUNT; k++) {
        if (k >= KEY_MOUSE_L && k <= KEY_MOUSE_X2) {
            pressed[k] = (buttons & SDL_BUTTON(mouse_buttons[k - KEY_MOUSE_L])) != 0;
        } else {
            const int sc = scancodes[k];
            pressed[k] = sc && (keys[sc / 64] >> (sc % 64) & 1);
        }
    }
}

int ikb_first_press_take() { return first_press.exchange(0); }

int ikb_escape() { return scancode_held(SDL_SCANCODE_ESCAPE); }

int ikb_captured() { return cur_captured.load() != 0; }

void ikb_mouse_take(int32_t* dx, int32_t* dy) {
    *dx = mouse_dx.exchange(0);
    *dy = mouse_dy.exchange(0);
}

void ikb_cursor_update() { cursor_request((SDL_Window*)gfx_window_handle()); }

void ikb_menu_closed() {
    cur_rel_update([](int v) { return (v & CUR_ESC) != 0; }, 0);
}

void ikb_test_state(const uint8_t* keys, const uint32_t* buttons) {
    test_keys.store(keys);
    test_buttons.store(buttons);
}

void ikb_test_capture(int on) {
    test_held.store(on >= 0);
    if (on < 0) return;
    if (on && !cur_captured.load()) {
        mouse_dx.store(0);
        mouse_dy.store(0);
    }
    cur_captured.store(on != 0);
}
