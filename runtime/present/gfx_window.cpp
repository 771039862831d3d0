// The game window: an SDL window on the "window" thread, which also owns SDL's video and runs
// its event loop. Every event of the game window becomes a WinMsg that goes to the input layer,
// then to the overlay menu, then to the window's own handling (resizing, closing, focus, the F11
// fullscreen toggle, display changes and the private apply-settings and enter-fullscreen
// messages). Other threads reach the window by posting, by calls that run on the window thread
// (the surface, resizing, the probe's messages) and through sizes kept in atomics. Without a
// display the thread ends at once, the device is created headless and no window opens.
// At exit the thread leaves its loop before the libraries' own teardown, and later calls are refused.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_vulkan.h>
#include <X11/Xatom.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"
#include "runtime/present/win_msg.h"

namespace {

constexpr char kTitle[] = "Quillmere 1-2-3";

PlatMutex g_lock;        // the thread's start
int g_video;             // 0 not tried, 1 the thread runs SDL's video, -1 there is none
char g_video_error[256];
PlatEvent g_video_ready;
std::atomic<uint32_t> g_thread_tid;
std::atomic<int> g_stop;  // set at exit: the thread leaves its loop
PlatMutex g_call_lock;    // calls posted against the thread's stop
int g_stopping;           // under g_call_lock: the thread takes no more calls
PlatEvent g_loop_done;
uint32_t g_evt;          // our event type: code 0 a call, else a WinMsgKind for the window

std::atomic<SDL_Window*> g_win;
uint32_t g_win_id;
unsigned long g_xwin;    // the X window, to see it destroyed from outside
SDL_Window* g_helper;    // hidden, for the device's presentability question
const char* g_ext[8];
unsigned g_next;

// Window-thread state.
int g_background;
int g_fs_pending;
char g_applied_size[32];
int g_applied_fs;
int g_rate_display = -1;

std::atomic<int> g_cw, g_ch, g_min;

struct Call {
    void (*fn)(void*);
    void* arg;
    PlatEvent done;
    int ran;
};

void window_main(void*);

// X errors: one about the game window saying it no longer exists comes when someone destroyed it
// (its close follows as a message); every other goes to the handler before ours.
typedef int (*XErrorFn)(Display*, XErrorEvent*);
XErrorFn g_x_prev;

int x_error(Display* d, XErrorEvent* e) {
    if (g_xwin && e->resourceid == g_xwin && e->error_code == BadWindow) return 0;
    return g_x_prev ? g_x_prev(d, e) : 0;
}

void hook_x_errors() {
    auto set = (XErrorFn(*)(XErrorFn))plat_lib_sym(plat_lib_open("libX11.so.6"), "XSetErrorHandler");
    if (set) g_x_prev = set(x_error);
}

// At exit the thread stops before the libraries' own teardown (X's among them) runs under it.
// The wait is bounded: a thread held up in a call must not keep the process from ending.
void stop_at_exit() {
    g_stop.store(1);
    plat_event_wait_ns(&g_loop_done, 2000000000ull);
}

// Starts the thread once and waits until SDL's video is up or known missing; 1 when it is up.
int ensure_video() {
    plat_mutex_lock(&g_lock);
    if (!g_video) {
        plat_event_init(&g_video_ready, 1, 0);
        plat_event_init(&g_loop_done, 1, 0);
        if (!plat_thread_spawn(window_main, nullptr, "window", 0)) rt_fatal("gfx: cannot start the window thread");
        plat_event_wait(&g_video_ready);
        if (g_video > 0) atexit(stop_at_exit);
    }
    int up = g_video > 0;
    plat_mutex_unlock(&g_lock);
    return up;
}

// Runs fn(arg) on the window thread and returns once it ran; 0 when there is no window thread
// or it has stopped.
int on_window(void (*fn)(void*), void* arg) {
    if (!ensure_video()) return 0;
    if (plat_thread_id() == g_thread_tid.load()) {
        fn(arg);
        return 1;
    }
    Call call = {fn, arg, {}, 0};
    plat_event_init(&call.done, 1, 0);
    SDL_Event e = {};
    e.type = g_evt;
    e.user.code = 0;
    e.user.data1 = &call;
    plat_mutex_lock(&g_call_lock);
    int posted = !g_stopping && SDL_PushEvent(&e) == 1;
    plat_mutex_unlock(&g_call_lock);
    if (!posted) return 0;
    plat_event_wait(&call.done);
    return call.ran;
}

// Posts a private message to the window when it exists.
void post(int kind) {
    if (!g_win.load()) return;
    SDL_Event e = {};
    e.type = g_evt;
    e.user.code = kind;
    // Posting can wake the thread through the display connection, which is not touched once it stopped.
    plat_mutex_lock(&g_call_lock);
    if (!g_stopping) SDL_PushEvent(&e);
    plat_mutex_unlock(&g_call_lock);
}

void note_size() {
    SDL_Window* w = g_win.load();
    int cw = 0, ch = 0;
    if (w) SDL_GetWindowSizeInPixels(w, &cw, &ch);
    g_cw.store(cw);
    g_ch.store(ch);
}

bool is_fullscreen() { return (SDL_GetWindowFlags(g_win.load()) & SDL_WINDOW_FULLSCREEN) != 0; }

void toggle_fullscreen() {
    SDL_Window* w = g_win.load();
    SDL_SetWindowFullscreen(w, is_fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    note_size();
}

void toggle_suspended() {
    input_cursor_suspend(1);
    toggle_fullscreen();
    input_cursor_suspend(0);
}

// Whether the window manager has the window in fullscreen: its _NET_WM_STATE holds
// _NET_WM_STATE_FULLSCREEN. A window as large as the screen is not in fullscreen by that alone.
bool wm_fullscreen(void* x11, Display* d, Window w) {
    auto intern = (Atom (*)(Display*, const char*, int))plat_lib_sym(x11, "XInternAtom");
    auto prop = (int (*)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*, unsigned long*, unsigned long*,
                         unsigned char**))plat_lib_sym(x11, "XGetWindowProperty");
    auto xfree = (int (*)(void*))plat_lib_sym(x11, "XFree");
    if (!intern || !prop || !xfree) return false;
    const Atom state = intern(d, "_NET_WM_STATE", 0), full = intern(d, "_NET_WM_STATE_FULLSCREEN", 0);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* atoms = nullptr;
    bool on = false;
    if (prop(d, w, state, 0, 64, 0, XA_ATOM, &type, &format, &n, &after, &atoms) == Success && atoms) {
        if (type == XA_ATOM && format == 32)
            for (unsigned long i = 0; i < n && !on; i++) on = ((const Atom*)atoms)[i] == full;
        xfree(atoms);
    }
    return on;
}

// Whether the window is in fullscreen now, as the X server has it, once a fullscreen change was
// asked for: SDL takes the request as done, and without a window manager nothing carries it out.
// It is when the window manager marks it so and the window covers its display. A window manager
// is given 300 ms to do it; *xw and *xh receive the window's size on the server (0 off X, where
// SDL's own state is the answer).
bool covers_display(bool want, int* xw, int* xh) {
    *xw = *xh = 0;
    SDL_Window* w = g_win.load();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    void* x11 = g_xwin ? plat_lib_open("libX11.so.6") : nullptr;
    auto get = (int (*)(Display*, Window, XWindowAttributes*))plat_lib_sym(x11, "XGetWindowAttributes");
    auto sync = (int (*)(Display*, int))plat_lib_sym(x11, "XSync");
    SDL_Rect b;
    const int d = SDL_GetWindowDisplayIndex(w);
    if (!get || !sync || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11 ||
        SDL_GetDisplayBounds(d < 0 ? 0 : d, &b) != 0)
        return is_fullscreen();
    bool covers = false;
    for (int i = 0; i < 30; i++) {
        XWindowAttributes a = {};
        sync(info.info.x11.display, 0);
        if (get(info.info.x11.display, info.info.x11.window, &a)) *xw = a.width, *xh = a.height;
        covers = *xw >= b.w && *xh >= b.h && wm_fullscreen(x11, info.info.x11.display, info.info.x11.window);
        if (covers == want) break;
        plat_sleep_ms(10);
    }
    return covers;
}

// F11: the other state, and the setting written as what the screen shows. A change nobody carried
// out is taken back, and SDL is told the window's real size, so that its state is the screen's.
void toggle_by_key() {
    toggle_suspended();
    int xw, xh;
    const bool want = is_fullscreen(), got = covers_display(want, &xw, &xh);
    if (got != want) {
        toggle_suspended();
        if (xw > 0 && xh > 0) SDL_SetWindowSize(g_win.load(), xw, xh);
        note_size();
        rt_log("gfx: F11: the window did not %s (no window manager carried it out); fullscreen = %d is kept",
               want ? "fill the screen" : "leave fullscreen", got ? 1 : 0);
    }
    cfg_set("QUIL_FULLSCREEN", got ? "1" : "0");
    cfg_save();
}

void note_applied() {
    snprintf(g_applied_size, sizeof g_applied_size, "%s", cfg_value("QUIL_WINDOW_SIZE"));
    g_applied_fs = gfx_cfg_fullscreen();
}

void apply_settings() {
    SDL_Window* win = g_win.load();
    char size[32];
    snprintf(size, sizeof size, "%s", cfg_value("QUIL_WINDOW_SIZE"));
    bool size_changed = strcmp(size, g_applied_size) != 0;
    int want = gfx_cfg_fullscreen(), before = g_applied_fs;
    memcpy(g_applied_size, size, sizeof size);
    g_applied_fs = want;
    if (size_changed) {
        int w, h;
        gfx_cfg_window_size(&w, &h);
        if (is_fullscreen()) {
            // Only the windowed size changes; leaving fullscreen restores it at the old corner.
            SDL_SetWindowSize(win, w, h);
        } else {
            int cw, ch;
            SDL_GetWindowSize(win, &cw, &ch);
            if (cw != w || ch != h) {
                if (SDL_GetWindowFlags(win) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(win);
                SDL_SetWindowSize(win, w, h);
                note_size();
            }
        }
    }
    if (want != before && want != (int)is_fullscreen()) toggle_suspended();
}

void refresh_rate_update(int force) {
    int d = SDL_GetWindowDisplayIndex(g_win.load());
    if (d < 0) d = 0;
    if (!force && d == g_rate_display) return;
    g_rate_display = d;
    SDL_DisplayMode mode;
    double rate = SDL_GetCurrentDisplayMode(d, &mode) == 0 && mode.refresh_rate > 1 ? mode.refresh_rate : 0;
    gfx_window_set_refresh(rate);
}

// The window procedure: the input layer, then the menu, then the window itself.
intptr_t wnd_proc(const WinMsg& m) {
    intptr_t result = 0;
    void* h = g_win.load();
    if (input_window_msg(h, &m, &result) || menu_window_msg(h, &m, &result)) return result;
    switch (m.kind) {
        case WMSG_SIZE:
            if (!m.minimized) gfx_window_mark_dirty();
            refresh_rate_update(0);
            break;
        case WMSG_MOVE:   // a move ends without a message of its own on this system
        case WMSG_EXIT_SIZEMOVE:
            refresh_rate_update(0);
            break;
        case WMSG_CLOSE:
            gfx_window_closed();
        case WMSG_ACTIVATE_APP:
            gfx_window_focus_changed(m.a != 0);
            if (m.a && g_fs_pending) {
                g_fs_pending = 0;
                post(WMSG_ENTER_FULLSCREEN);
            }
            break;
        case WMSG_DISPLAY_CHANGE:
            refresh_rate_update(1);
            break;
        case WMSG_KEY_DOWN:
            if (m.a == WKEY_F11 && !m.b) {
                toggle_by_key();
                note_applied();
            }
            break;
        case WMSG_APPLY_SETTINGS:
            apply_settings();
            break;
        case WMSG_ENTER_FULLSCREEN:
            if (gfx_cfg_fullscreen() && !is_fullscreen()) toggle_suspended();
            break;
        default:
            break;
    }
    return result;
}

intptr_t send(int kind, int32_t a = 0, int32_t b = 0) {
    WinMsg m = {};
    m.kind = kind;
    m.a = a;
    m.b = b;
    return wnd_proc(m);
}

void window_event(const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_MOVED:
            send(WMSG_MOVE, e.data1, e.data2);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            note_size();
            send(WMSG_SIZE, g_cw.load(), g_ch.load());
            break;
        case SDL_WINDOWEVENT_MINIMIZED: {
            g_min.store(1);
            WinMsg m = {};
            m.kind = WMSG_SIZE;
            m.minimized = 1;
            wnd_proc(m);
            break;
        }
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            g_min.store(0);
            note_size();
            send(WMSG_SIZE, g_cw.load(), g_ch.load());
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            send(WMSG_SET_FOCUS);
            send(WMSG_ACTIVATE_APP, 1);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            send(WMSG_KILL_FOCUS);
            send(WMSG_ACTIVATE_APP, 0);
            break;
        case SDL_WINDOWEVENT_ENTER:
            send(WMSG_SET_CURSOR, WHIT_CLIENT);
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            refresh_rate_update(0);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            send(WMSG_CLOSE);
            break;
        default:
            break;
    }
}

// One event of the loop. Events of other windows (the text-entry window's) are left to their
// own event watches.
void dispatch(const SDL_Event& e) {
    if (e.type == g_evt) {
        if (e.user.code == 0) {
            Call* call = (Call*)e.user.data1;
            call->fn(call->arg);
            call->ran = 1;
            plat_event_set(&call->done);
        } else {
            send(e.user.code);
        }
        return;
    }
    if (!g_win.load()) return;
    WinMsg m = {};
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.windowID == g_win_id) window_event(e.window);
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (e.key.windowID != g_win_id) return;
            m.kind = e.type == SDL_KEYDOWN ? WMSG_KEY_DOWN : WMSG_KEY_UP;
            m.a = e.key.keysym.scancode;
            m.b = e.key.repeat != 0;
            m.mods = e.key.keysym.mod;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.windowID != g_win_id) return;
            m.kind = e.type == SDL_MOUSEBUTTONDOWN ? WMSG_BUTTON_DOWN : WMSG_BUTTON_UP;
            m.a = e.button.button;
            m.b = e.button.clicks;
            m.x = e.button.x;
            m.y = e.button.y;
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.windowID != g_win_id) return;
            m.kind = WMSG_MOUSE_MOTION;
            m.a = e.motion.xrel;
            m.b = e.motion.yrel;
            m.x = e.motion.x;
            m.y = e.motion.y;
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.windowID != g_win_id) return;
            m.kind = WMSG_WHEEL;
            m.a = e.wheel.x;
            m.b = e.wheel.y;
            break;
        case SDL_TEXTINPUT:
            if (e.text.windowID != g_win_id) return;
            m.kind = WMSG_TEXT;
            m.text = e.text.text;
            break;
        case SDL_DISPLAYEVENT:
            m.kind = WMSG_DISPLAY_CHANGE;
            break;
        case SDL_SYSWMEVENT: {
            // A window destroyed from outside (no window manager to ask it to close) closes too.
            const SDL_SysWMmsg* w = e.syswm.msg;
            if (!w || w->subsystem != SDL_SYSWM_X11 || !g_xwin) return;
            const XEvent& x = w->msg.x11.event;
            if (x.type != DestroyNotify || x.xdestroywindow.window != g_xwin) return;
            m.kind = WMSG_CLOSE;
            break;
        }
        default:
            return;
    }
    wnd_proc(m);
}

void window_main(void*) {
    g_thread_tid.store(plat_thread_id());
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    const char* fail = nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        fail = "no display";
    else if (SDL_Vulkan_LoadLibrary(nullptr) != 0)
        fail = "no Vulkan for SDL's windows";
    else if (g_next = 8, !SDL_Vulkan_GetInstanceExtensions(nullptr, &g_next, g_ext))
        fail = "no surface extensions";
    else if ((g_evt = SDL_RegisterEvents(1)) == (uint32_t)-1)
        fail = "no event type";
    if (fail) {
        snprintf(g_video_error, sizeof g_video_error, "%s: %s", fail, SDL_GetError());
        g_video = -1;
        plat_event_set(&g_video_ready);
        return;
    }
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    g_video = 1;
    plat_event_set(&g_video_ready);
    // The wait is bounded: the wake-up SDL sends for an event posted from another thread goes
    // through the display connection, which the Vulkan driver's threads read too, and it can be
    // lost there; on_window's caller would then wait for good.
    SDL_Event e;
    while (!g_stop.load()) {
        if (SDL_WaitEventTimeout(&e, 10)) dispatch(e);
    }
    // The process is ending: nothing more is posted, and calls already posted are answered
    // without being run.
    plat_mutex_lock(&g_call_lock);
    g_stopping = 1;
    plat_mutex_unlock(&g_call_lock);
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, g_evt, g_evt) == 1) {
        if (e.user.code == 0) plat_event_set(&((Call*)e.user.data1)->done);
    }
    plat_thread_ending();
    plat_event_set(&g_loop_done);
}

// Runs on the window thread: creates and shows the window.
void create_window(void* ok) {
    int w, h;
    gfx_cfg_window_size(&w, &h);
    const char* bg = cfg_get("QUIL_BACKGROUND_WINDOW");
    g_background = bg && atoi(bg) != 0;
    SDL_Window* win = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                       SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!win) {
        rt_log("gfx: SDL_CreateWindow failed (%s)", SDL_GetError());
        *(int*)ok = 0;
        return;
    }
    g_win_id = SDL_GetWindowID(win);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(win, &info) && info.subsystem == SDL_SYSWM_X11) {
        g_xwin = info.info.x11.window;
        hook_x_errors();
    }
    g_win.store(win);
    note_size();
    send(WMSG_CREATE);
    SDL_ShowWindow(win);
    if (!g_background) {
        SDL_FlashWindow(win, SDL_FLASH_UNTIL_FOCUSED);
        g_fs_pending = gfx_cfg_fullscreen();
    }
    note_applied();
    refresh_rate_update(1);
    *(int*)ok = 1;
}

struct SurfaceCall {
    VkInstance instance;
    VkSurfaceKHR surface;
};

void create_surface(void* arg) {
    SurfaceCall* s = (SurfaceCall*)arg;
    if (!SDL_Vulkan_CreateSurface(g_win.load(), s->instance, &s->surface)) {
        rt_log("gfx: SDL_Vulkan_CreateSurface failed (%s)", SDL_GetError());
        s->surface = VK_NULL_HANDLE;
    }
}

struct PresentableCall {
    VkInstance instance;
    VkPhysicalDevice phys;
    uint32_t family;
    int ok;
};

void ask_presentable(void* arg) {
    PresentableCall* p = (PresentableCall*)arg;
    p->ok = 1;
    if (!g_helper) g_helper = SDL_CreateWindow("quil", 0, 0, 64, 64, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
    VkSurfaceKHR s = VK_NULL_HANDLE;
    if (!g_helper || !SDL_Vulkan_CreateSurface(g_helper, p->instance, &s)) {
        static int told;
        if (!told++) rt_log("gfx: no hidden window surface (%s); every queue family counts as presentable", SDL_GetError());
        return;
    }
    VkBool32 sup = VK_FALSE;
    p->ok = vkGetPhysicalDeviceSurfaceSupportKHR(p->phys, p->family, s, &sup) == VK_SUCCESS && sup;
    vkDestroySurfaceKHR(p->instance, s, nullptr);
}

struct SizeCall {
    int w, h, ok;
};

void resize(void* arg) {
    SizeCall* s = (SizeCall*)arg;
    SDL_SetWindowSize(g_win.load(), s->w, s->h);
    note_size();
}

void monitor_size(void* arg) {
    SizeCall* s = (SizeCall*)arg;
    int d = SDL_GetWindowDisplayIndex(g_win.load());
    SDL_Rect r;
    s->ok = SDL_GetDisplayBounds(d < 0 ? 0 : d, &r) == 0;
    s->w = r.w;
    s->h = r.h;
}

struct MsgCall {
    WinMsg m;
    intptr_t result;
};

void send_msg(void* arg) {
    MsgCall* c = (MsgCall*)arg;
    c->result = wnd_proc(c->m);
}

intptr_t probe_send(int kind, int32_t a) {
    MsgCall c = {};
    c.m.kind = kind;
    c.m.a = a;
    if (!g_win.load()) return 0;
    on_window(send_msg, &c);
    return c.result;
}

}  // namespace

int wsys_open() {
    if (!ensure_video()) {
        rt_log("gfx: cannot open the game window (%s)", g_video_error);
        return 0;
    }
    int ok = 0;
    on_window(create_window, &ok);
    return ok;
}

VkSurfaceKHR wsys_surface(VkInstance instance) {
    SurfaceCall s = {instance, VK_NULL_HANDLE};
    if (g_win.load()) on_window(create_surface, &s);
    return s.surface;
}

void wsys_client_size(int* w, int* h) {
    *w = g_cw.load();
    *h = g_ch.load();
}

int wsys_minimized() { return g_min.load(); }

void wsys_resize(int cw, int ch) {
    SizeCall s = {cw, ch, 0};
    if (g_win.load()) on_window(resize, &s);
}

void* gfx_window_handle() { return g_win.load(); }

int gfx_window_vk_extensions(const char** out, int max) {
    if (max < 2) return 0;
    if (!ensure_video()) {
        static std::atomic<int> told;
        if (!told.exchange(1))
            rt_log("vk: no display for a window surface (%s): the device is created headless, every graphics+compute "
                   "queue family counts as presentable",
                   g_video_error);
        return 0;
    }
    int n = 0;
    for (unsigned i = 0; i < g_next && n < max; i++) out[n++] = g_ext[i];
    return n;
}

int gfx_window_vk_presentable(VkInstance instance, VkPhysicalDevice phys, uint32_t family) {
    PresentableCall p = {instance, phys, family, 1};
    if (ensure_video()) on_window(ask_presentable, &p);
    return p.ok;
}

void gfx_window_apply_settings() { post(WMSG_APPLY_SETTINGS); }

void gfx_window_post(int kind) { post(kind); }

void gfx_window_request_close() { post(WMSG_CLOSE); }

int gfx_window_monitor_size(int* w, int* h) {
    SizeCall s = {0, 0, 0};
    if (!g_win.load() || !on_window(monitor_size, &s) || !s.ok) return 0;
    *w = s.w;
    *h = s.h;
    return 1;
}

intptr_t wsys_probe_focus(int in) { return probe_send(WMSG_ACTIVATE_APP, in); }

intptr_t wsys_probe_escape() { return probe_send(WMSG_KEY_DOWN, WKEY_ESCAPE); }

int wsys_probe_click(int where) {
    if (where == 0)
        probe_send(WMSG_BUTTON_DOWN, WBTN_LEFT);
    else
        probe_send(WMSG_MOUSE_ACTIVATE, where == 1 ? WHIT_CLIENT : WHIT_CAPTION);
    return 1;
}
