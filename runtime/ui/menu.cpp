// The overlay menu's core: the hooks the presenter, the window and the input poll call, the event
// queue from the window thread to the presentation thread, the pad in the menu, the ImGui context
// with its style and fonts, the renderer's lifecycle and the screenshot test mode.
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/fs/cheats.h"
#include "runtime/input/input.h"
#include "runtime/present/present.h"
#include "runtime/present/win_msg.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Events from the window thread.

enum { EV_KEY, EV_POS, EV_BUTTON, EV_WHEEL, EV_FOCUS };
// Bounds the queue and the stack copy in drain_events. Once the queue is full, new events are
// dropped and the older ones kept.
enum { EV_MAX = 256 };

// The fields depend on the type: a key or button uses a for which one and b for down, a position
// or wheel event uses x and y, and focus uses a alone.
struct Ev {
    int type;
    int a, b;
    float x, y;
};

// Guards ev_q and ev_n. It is held only while events are added or copied, never during the replay
// into ImGui, so the window thread does not wait for a frame.
PlatMutex ev_lock;
Ev ev_q[EV_MAX];
int ev_n;

void push(const Ev& e) {
    if (!menu_is_open()) return;
    plat_mutex_lock(&ev_lock);
    // Only a move at the very end of the queue is overwritten. Move, move, click, move is stored
    // as three events, so the click keeps the position that came before it.
    if (e.type == EV_POS && ev_n > 0 && ev_q[ev_n - 1].type == EV_POS)
        ev_q[ev_n - 1] = e;
    else if (ev_n < EV_MAX)
        ev_q[ev_n++] = e;
    plat_mutex_unlock(&ev_lock);
}

// Replays events into ImGui up to the first one that would undo a change of this frame (a key or
// button that already went down or up, a move or a key after a button changed): ImGui reads the
// state once per frame, so a press and its release in one frame would never be seen. Returns the
// number replayed; the rest wait for the next frame.
int replay(const Ev* ev, int n) {
    ImGuiIO& io = ImGui::GetIO();
    bool key_changed[MK_COUNT] = {};
    int buttons_changed = 0;
    for (int i = 0; i < n; i++) {
        const Ev& e = ev[i];
        switch (e.type) {
            case EV_KEY:
                if (e.a > MK_NONE && e.a < MK_COUNT) {
                    // For a key pressed and released within one frame, the press is replayed and
                    // the index of the release is returned, so ImGui sees the key down for one
                    // whole frame.
                    if (key_changed[e.a] || buttons_changed) return i;
                    key_changed[e.a] = true;
                }
                mkeys_event(e.a, e.b);
                break;
            case EV_POS:
                // A move after a click has to wait, or ImGui would read the click at the later
                // position.
                if (buttons_changed) return i;
                io.MousePos = ImVec2(e.x, e.y);
                break;
            case EV_BUTTON:
                if (e.a >= 0 && e.a < 3) {
                    // The shift binds tighter than the &, so this tests the bit of this one
                    // button. Two different buttons may still change in the same frame.
                    if (buttons_changed & 1 << e.a) return i;
                    buttons_changed |= 1 << e.a;
                    io.MouseDown[e.a] = e.b != 0;
                }
                break;
            case EV_WHEEL:
                io.MouseWheelH += e.x;
                io.MouseWheel += e.y;
                break;
            case EV_FOCUS: io.AddFocusEvent(e.a != 0); break;
        }
    }
    return n;
}

// Takes the queued events; replays them into ImGui unless only emptying. Events left for the next
// frame go back to the front of the queue.
void drain_events(bool replay_them) {
    Ev copy[EV_MAX];
    plat_mutex_lock(&ev_lock);
    int n = ev_n;
    memcpy(copy, ev_q, sizeof(Ev) * n);
    // Emptied under the same lock as the copy, so events that arrive during the replay gather in a
    // fresh queue and none is taken twice.
    ev_n = 0;
    plat_mutex_unlock(&ev_lock);
    if (!replay_them) return;
    const int used = replay(copy, n);
    if (used == n) return;
    plat_mutex_lock(&ev_lock);
    // Leftovers are older and take priority over new arrivals. With 6 left over and 255 new ones,
    // later is 250 and the newest 5 are dropped.
    const int keep = n - used, later = std::min(ev_n, EV_MAX - keep);
    // The new events must move back before the leftovers are copied in, or they would be
    // overwritten. The ranges can overlap, hence memmove.
    memmove(ev_q + keep, ev_q, sizeof(Ev) * later);
    memcpy(ev_q, copy + used, sizeof(Ev) * keep);
    ev_n = keep + later;
    plat_mutex_unlock(&ev_lock);
}

// Keys of the window (USB usage numbers) that reach the menu.
struct KeyRow {
    int usage;
    int key;
};
// Left and right Shift share one menu key, as do left and right Ctrl. A usage that is not listed
// here is ignored by forward_key.
const KeyRow key_table[] = {
    {42, MK_BACKSPACE}, {43, MK_TAB},     {40, MK_ENTER},     {225, MK_LSHIFT},  {229, MK_LSHIFT},
    {224, MK_LCTRL},    {228, MK_LCTRL},  {41, MK_ESCAPE},    {44, MK_SPACE},    {75, MK_PAGE_UP},
    {78, MK_PAGE_DOWN}, {77, MK_END},     {74, MK_HOME},      {80, MK_LEFT},     {82, MK_UP},
    {79, MK_RIGHT},     {81, MK_DOWN},    {76, MK_DELETE},    {8, MK_E},         {20, MK_Q},
};

void forward_key(int usage, int down) {
    if (!menu_is_open()) return;
    for (const KeyRow& k : key_table)
        if (k.usage == usage) return menu_event_key(k.key, down);
}

// ---------------------------------------------------------------------------------------------
// The pad.

uint64_t pad_prev;
// Either -1 or the bit number of the direction pad button the stick stands for, 12 to 15. It is
// kept between frames because stick_to_dpad needs the previous direction.
int stick_dir = -1;

struct PadKey {
    int bit;
    int key;
};
const PadKey pad_keys[] = {
    {0, MK_PAD_FACE_DOWN}, {1, MK_PAD_FACE_RIGHT}, {2, MK_PAD_FACE_UP},     {3, MK_PAD_FACE_LEFT},
    {6, MK_PAD_L1},        {7, MK_PAD_R1},         {8, MK_PAD_L2},          {9, MK_PAD_R2},
    {12, MK_PAD_DPAD_LEFT}, {13, MK_PAD_DPAD_UP},  {14, MK_PAD_DPAD_RIGHT}, {15, MK_PAD_DPAD_DOWN},
};

// Turns the pad's current state into key events by comparing it with the last frame. On the first
// frame it only records the state, so a button already held when the menu opens does not count as
// a press in it.
void pad_events(bool first) {
    uint64_t b = 0;
    int32_t lx = 0, ly = 0;
    int have = input_pad_read(&b, &lx, &ly);
    ImGuiIO& io = ImGui::GetIO();
    if (have)
        io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    else
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
    stick_dir = stick_to_dpad(stick_dir, lx / 32767.0f, ly / 32767.0f);
    // The stick is merged in as a direction pad bit, so both go through the same comparison.
    // Pushing it up sets bit 13, which sends one press and then nothing until it is let go.
    if (stick_dir >= 0) b |= 1ull << stick_dir;
    if (!first)
        for (const PadKey& p : pad_keys)
            if (((b ^ pad_prev) >> p.bit) & 1) mkeys_event(p.key, (int)((b >> p.bit) & 1));
    pad_prev = b;
}

// ---------------------------------------------------------------------------------------------
// Context, style and fonts.

bool g_ctx_ok;
// The scales the fonts and the style were last built for. Zero never equals a real scale, so
// setting g_font_scale to zero forces a rebuild.
float g_font_scale, g_style_scale;
// Kept unscaled. ScaleAllSizes multiplies and rounds the sizes in place, so every change of scale
// has to start again from this copy.
ImGuiStyle g_base_style;
// Start of the last frame drawn, or zero when there is none to measure from.
uint64_t g_last_ns;
int g_save_pending;
uint64_t g_cost_ns;
int g_cost_frames;

ImVec4 rgba(float r, float g, float b, float a) { return ImVec4(r, g, b, a); }

void style_init() {
    ImGui::StyleColorsDark(&g_base_style);
    ImGuiStyle& s = g_base_style;
    s.WindowPadding = ImVec2(28, 22);
    s.WindowRounding = 14;
    s.WindowBorderSize = 0;
    s.ChildRounding = 10;
    s.FramePadding = ImVec2(14, 8);
    s.FrameRounding = 8;
    s.ItemSpacing = ImVec2(14, 12);
    s.ScrollbarSize = 18;
    s.GrabRounding = 8;
    s.TabRounding = 8;
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = rgba(0.92f, 0.96f, 1.00f, 1.00f);
    c[ImGuiCol_TextDisabled] = rgba(0.55f, 0.62f, 0.68f, 1.00f);
    c[ImGuiCol_WindowBg] = rgba(0.03f, 0.06f, 0.10f, 0.94f);
    c[ImGuiCol_ChildBg] = rgba(0, 0, 0, 0);
    c[ImGuiCol_Button] = rgba(0.07f, 0.15f, 0.22f, 1.00f);
    c[ImGuiCol_ButtonHovered] = rgba(0.11f, 0.33f, 0.45f, 1.00f);
    c[ImGuiCol_ButtonActive] = rgba(0.10f, 0.50f, 0.64f, 1.00f);
    c[ImGuiCol_Separator] = rgba(0.20f, 0.32f, 0.40f, 1.00f);
    c[ImGuiCol_TabHovered] = rgba(0.11f, 0.33f, 0.45f, 1.00f);
    c[ImGuiCol_Tab] = rgba(0.06f, 0.12f, 0.18f, 1.00f);
    // This ImGui's selected tab has no overline of its own: the accent goes to the navigation
    // highlight, which it shares.
    c[ImGuiCol_TabActive] = rgba(0.10f, 0.29f, 0.41f, 1.00f);
    c[ImGuiCol_NavHighlight] = rgba(0.35f, 0.86f, 0.96f, 1.00f);
    ImGui::GetStyle() = g_base_style;
}

// Runs once, on the first frame that has something to draw. The context must exist before the
// style and key set-up, which both work on it.
void make_context() {
    if (g_ctx_ok) return;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A null name keeps ImGui from reading or writing its own settings file in the working
    // directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.BackendPlatformName = "tr9_menu";
    io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    mkeys_setup();
    style_init();
    g_ctx_ok = true;
}

int fonts_up(const MenuTarget* t, float scale) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    // Pairs of first and last character, ended by a zero: Latin, Cyrillic and general punctuation.
    // It is static because the atlas keeps the pointer until it is built.
    static const ImWchar main_ranges[] = {0x0020, 0x00FF, 0x0400, 0x052F, 0x2010, 0x2027, 0};
    // 26 px is the size at a height of 1080. At 1440 the scale is 1.333 and the font about 34.7
    // px.
    const float px = 26.0f * scale;
    char path[2048];
    size_t n = 0;
    void* main = plat_font_path("ui", path, sizeof path) ? plat_file_read(path, &n) : nullptr;
    ImFontConfig cfg;
    // The file buffers are freed at the end of this function, so the atlas must not free them as
    // well.
    cfg.FontDataOwnedByAtlas = false;
    if (main)
        atlas->AddFontFromMemoryTTF(main, (int)n, px, &cfg, main_ranges);
    else
        rt_log("menu: no system font for the menu; ImGui's own font stands in");
    // Also covers a font file that was read but not accepted. The atlas needs one font here,
    // because the language fonts below are merged into it.
    if (!main || atlas->Fonts.empty()) {
        ImFontConfig def;
        def.SizePixels = px;
        atlas->AddFontDefault(&def);
    }
    struct Extra {
        const char* lang;
        UiTextId name;
    };
    static const Extra extras[] = {{"ja", UI_MENU_LANGNAME_JA},
                                   {"ko", UI_MENU_LANGNAME_KO},
                                   {"zh-Hans", UI_MENU_LANGNAME_ZH_HANS},
                                   {"zh-Hant", UI_MENU_LANGNAME_ZH_HANT}};
    void* bufs[4] = {};
    // The atlas keeps pointers to these ranges and to bufs, so both have to live until Build has
    // run.
    ImVector<ImWchar> ranges[4];
    int merged = 0;
    for (int i = 0; i < 4; i++) {
        size_t len = 0;
        if (!plat_font_path(extras[i].lang, path, sizeof path) || !(bufs[i] = plat_file_read(path, &len))) continue;
        // Loads only the characters of that language's own name, which keeps the atlas small
        // although the font files hold thousands of glyphs.
        ImFontGlyphRangesBuilder b;
        b.AddText(ui_text_in("en", extras[i].name));
        b.BuildRanges(&ranges[i]);
        ImFontConfig mc;
        mc.MergeMode = true;
        mc.FontDataOwnedByAtlas = false;
        if (atlas->AddFontFromMemoryTTF(bufs[i], (int)len, px, &mc, ranges[i].Data)) merged++;
    }
    // Build makes the pixels and mvk_fonts hands them to the renderer, so the copies in memory can
    // be dropped only afterwards. The atlas lets go of the font data before the buffers are freed.
    int ok = atlas->Build() && mvk_fonts(t);
    atlas->ClearInputData();
    atlas->ClearTexData();
    for (void* b : bufs) free(b);
    free(main);
    rt_log("menu: font atlas at %.1f px, language names from %d of %d system fonts", px, merged, 4);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Screenshot test mode.

struct {
    int parsed;
    MenuTest cfg;
    uint64_t opened;
    // The tab now being captured, or -1 when no run is going on. While it is 0 or more, the
    // player's input is discarded.
    int page = -1;
    int next_set;
} g_test;

// next_set only moves forward and stops at the first change that is not due. Changes listed for
// frames 100 and then 50 are therefore both applied at frame 100.
void test_apply_sets(uint64_t frame) {
    while (g_test.next_set < g_test.cfg.n_sets && g_test.cfg.sets[g_test.next_set].frame <= frame) {
        const MenuTestSet& s = g_test.cfg.sets[g_test.next_set++];
        rt_log("menu: test hook: frame %llu: %s=%s", (unsigned long long)frame, s.key, s.value);
        if (!strcmp(s.key, "QUIL_SAVE"))
            rt_log("menu: test hook: cfg_save %s", cfg_save() ? "wrote" : "failed");
        else
            cfg_set(s.key, s.value);
    }
}

const char* test_pages(uint64_t frame) {
    static char shot[512];
    // Opened at frame 600 with 30 frames per page, page 0 is captured at frame 630 and page 1 at
    // 660, which leaves each tab time to settle.
    if (g_test.page < 0 || frame < (uint64_t)(g_test.page + 1) * g_test.cfg.per_page + g_test.opened) return nullptr;
    const char* dir = cfg_get("QUIL_MENU_TEST_DIR");
    snprintf(shot, sizeof shot, "%s/menu-test-%llu-%d.png", dir && *dir ? dir : ".", (unsigned long long)frame,
             g_test.page);
    // The request made here acts on the next frame, so the shot still shows the page just laid
    // out. After the last tab the menu closes.
    if (++g_test.page >= TAB_COUNT) {
        g_test.page = -1;
        change_open(0);
    } else {
        g_tab_request = g_test.page;
    }
    return shot;
}

void fail() {
    rt_log("menu: Dear ImGui Vulkan back end set-up failed; the menu stays closed");
    menu_fail();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arithmetic shared with the tests.

int stick_to_dpad(int prev, float x, float y) {
    // A held direction stays until its own axis falls to 0.35, while a new one needs 0.5, so a
    // stick near the limit does not flicker. With 14 held, x 0.4 and y 0.9 still give 14.
    if (prev >= 12 && prev <= 15) {
        float along = prev == 14 ? x : prev == 13 ? y : prev == 12 ? -x : -y;
        if (along > 0.35f) return prev;
    }
    float ax = fabsf(x), ay = fabsf(y);
    if (std::max(ax, ay) < 0.5f) return -1;
    if (ax > ay) return x >= 0 ? 14 : 12;
    return y > 0 ? 13 : 15;
}

// Heights below 720 count as 720, so the scale never falls under 0.667 and the text stays
// readable.
float menu_scale(uint32_t height) { return (float)std::max(height, 720u) / 1080.0f; }

void menu_test_parse(const char* open, const char* sets, MenuTest* out) {
    memset(out, 0, sizeof *out);
    // Only a positive number replaces this default, so per_page is never zero. "600:45" opens at
    // frame 600 with 45 frames per page.
    out->per_page = 30;
    if (open && *open) {
        char* end;
        long long at = strtoll(open, &end, 10);
        out->at = at > 0 ? (uint64_t)at : 0;
        if (*end == ':') {
            long long pp = strtoll(end + 1, nullptr, 10);
            if (pp > 0) out->per_page = (uint64_t)pp;
        }
    }
    // "120:A=1,B=2;300:QUIL_SAVE=1" gives TR9_A and TR9_B at frame 120 and a save at 300. A group
    // without a frame number and colon ends the parsing, but the changes read before it remain.
    for (const char* p = sets ? sets : ""; *p;) {
        char* end;
        unsigned long long frame = strtoull(p, &end, 10);
        if (end == p || *end != ':') break;
        p = end + 1;
        while (*p && *p != ';') {
            const char* pair_end = p + strcspn(p, ",;");
            const char* eq = (const char*)memchr(p, '=', pair_end - p);
            const int kn = eq ? (int)(eq - p) : 0;
            const bool prefixed = kn >= 4 && !strncmp(p, "TR9_", 4);
            // Exempt from the prefix, because test_apply_sets looks for this exact key to write
            // the settings instead of changing one.
            const bool save = kn == 9 && !strncmp(p, "QUIL_SAVE", 9);
            // A pair needs "=" and a key (an empty one would write a nameless setting).
            if (eq && kn > (prefixed ? 4 : 0) && out->n_sets < 16) {
                MenuTestSet& s = out->sets[out->n_sets++];
                s.frame = frame;
                snprintf(s.key, sizeof s.key, "%s%.*s", prefixed || save ? "" : "TR9_", kn, p);
                snprintf(s.value, sizeof s.value, "%.*s", (int)(pair_end - eq - 1), eq + 1);
            }
            p = *pair_end == ',' ? pair_end + 1 : pair_end;
        }
        if (*p == ';') p++;
    }
}

// ---------------------------------------------------------------------------------------------
// Hooks.

void menu_event_key(int key, int down) { push({EV_KEY, key, down, 0, 0}); }
void menu_event_mouse_pos(float x, float y) { push({EV_POS, 0, 0, x, y}); }
void menu_event_mouse_button(int button, int down) { push({EV_BUTTON, button, down, 0, 0}); }
void menu_event_wheel(float dx, float dy) { push({EV_WHEEL, 0, 0, dx, dy}); }
void menu_event_focus(int focused) { push({EV_FOCUS, focused, 0, 0, 0}); }

// Returns 1 with *result set when the message is used up here, and 0 to let it go on. Mouse, focus
// and forwarded key messages return 0 even while the menu is open.
int menu_window_msg(void*, const WinMsg* m, intptr_t* result) {
    switch (m->kind) {
        case WMSG_MOUSE_MOTION: menu_event_mouse_pos((float)m->x, (float)m->y); return 0;
        case WMSG_BUTTON_DOWN:
        case WMSG_BUTTON_UP: {
            int b = m->a == WBTN_LEFT ? 0 : m->a == WBTN_RIGHT ? 1 : m->a == WBTN_MIDDLE ? 2 : -1;
            if (b < 0) return 0;
            // Sends the position first, so the click lands where the message says even if no move
            // came before it.
            menu_event_mouse_pos((float)m->x, (float)m->y);
            menu_event_mouse_button(b, m->kind == WMSG_BUTTON_DOWN);
            return 0;
        }
        case WMSG_WHEEL: menu_event_wheel(0, (float)m->b); return 0;
        case WMSG_SET_FOCUS:
        case WMSG_KILL_FOCUS: menu_event_focus(m->kind == WMSG_SET_FOCUS); return 0;
        case WMSG_KEY_DOWN:
            if (m->a == WKEY_F10) {
                if (!m->b) menu_perf_cycle();
            } else if (!m->b && (m->a == WKEY_F1 || (m->a == WKEY_ESCAPE && !menu_is_open()))) {
                // Escape gets here only while the menu is closed. In an open menu it is forwarded
                // as an ordinary key, and the menu decides what it does.
                menu_toggle();
            } else {
                forward_key(m->a, 1);
                return 0;
            }
            *result = 0;
            return 1;
        case WMSG_KEY_UP: forward_key(m->a, 0); return 0;
        default: return 0;
    }
}

// Builds one overlay frame and returns nonzero only when there is something to draw. *shot is set
// when this frame should be saved as a picture.
int menu_overlay_frame(uint64_t frame, const MenuTarget* t, const char** shot) {
    *shot = nullptr;
    // Stands before every early return, so cheats keep running while the menu is closed or has
    // failed.
    cheats_frame(frame);
    if (!g_test.parsed) {
        g_test.parsed = 1;
        menu_test_parse(cfg_get("QUIL_MENU_TEST"), cfg_get("QUIL_MENU_TEST_SET"), &g_test.cfg);
        if (g_test.cfg.at || g_test.cfg.n_sets)
            rt_log("menu: test hook: open at frame %llu, %llu frames per page, %d settings changes",
                   (unsigned long long)g_test.cfg.at, (unsigned long long)g_test.cfg.per_page, g_test.cfg.n_sets);
    }
    test_apply_sets(frame);
    if (menu_take_perf_save()) cfg_save();
    perf_tick(plat_now_ns());
    bool menu_frame = menu_is_open();
    if (!menu_frame) {
        // A save still pending when the menu closes is carried on here, until opt_save_tick
        // reports nothing left.
        if (g_save_pending) g_save_pending = opt_save_tick(1);
        if (g_test.cfg.at && frame >= g_test.cfg.at && !g_test.opened && !menu_failed()) {
            g_test.opened = frame;
            g_test.page = 0;
            g_tab_request = 0;
            change_open(1);
            menu_frame = true;
        } else if (perf_mode() == 0) {
            // The cheap way out for most frames: with no menu and no performance display, no
            // context or renderer is created.
            return 0;
        }
    }
    if (menu_failed()) {
        if (menu_is_open()) change_open(0);
        return 0;
    }
    const uint64_t t0 = plat_now_ns();
    make_context();
    const float scale = menu_scale(t->height);
    const int up = mvk_up(t);
    if (!up) return fail(), 0;
    if (up == 2) g_font_scale = 0;   // a new renderer has no font texture yet
    if (g_font_scale != scale) {
        g_font_scale = fonts_up(t, scale) ? scale : 0;
        if (g_font_scale == 0) return fail(), 0;
    }
    if (g_style_scale != scale) {
        ImGui::GetStyle() = g_base_style;
        ImGui::GetStyle().ScaleAllSizes(scale);
        g_style_scale = scale;
    }
    list_gpus(t->instance);
    const bool reset = menu_take_reset();
    // Clears keys and buttons left from before, so one whose release was never seen does not stay
    // held. The zero time makes this frame count as 1/60 s.
    if (reset) {
        mkeys_clear();
        ImGuiIO& io = ImGui::GetIO();
        for (bool& d : io.MouseDown) d = false;
        g_last_ns = 0;
        g_focus_page = g_tab_request >= 0 ? g_tab_request : g_tab;
        ImGui::ClosePopupsOverWindow(nullptr, false);
        g_modal = false;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2((float)t->width, (float)t->height);
    double dt = g_last_ns ? (double)(t0 - g_last_ns) / 1e9 : 1.0 / 60;
    // ImGui needs a time step above zero. The upper limit turns a stall of three seconds into 0.1
    // s, so animations and key repeat do not jump.
    io.DeltaTime = (float)std::clamp(dt, 0.0001, 0.1);
    g_last_ns = t0;
    if (menu_frame) {
        if (g_test.page >= 0) {
            // The queue is still emptied, so input made during a test run neither changes the
            // pictures nor piles up.
            drain_events(false);
        } else {
            drain_events(true);
            pad_events(reset);
        }
    }
    mkeys_before_frame();
    ImGui::NewFrame();
    if (menu_frame) layout_menu(t->width, t->height, scale);
    // Drawn whether or not the menu is open, since the performance display alone can be the reason
    // for this frame.
    perf_draw(t, scale);
    ImGui::Render();
    if (menu_frame) g_save_pending = opt_save_tick(0);
    g_cost_ns += plat_now_ns() - t0;
    if (const char* s = test_pages(frame)) *shot = s;
    ImDrawData* d = ImGui::GetDrawData();
    return d && d->TotalVtxCount > 0;
}

void menu_overlay_draw(VkCommandBuffer cb) {
    if (!g_ctx_ok) return;
    const uint64_t t0 = plat_now_ns();
    mvk_render(ImGui::GetDrawData(), cb);
    g_cost_ns += plat_now_ns() - t0;
    // g_cost_ns also holds the layout time added by menu_overlay_frame. A sum of 300000000 ns over
    // 600 draws is logged as 0.500 ms.
    if (++g_cost_frames == 600) {
        rt_log("menu: %.3f ms CPU per open frame (layout and recording, mean of 600)", g_cost_ns / 600.0 / 1e6);
        g_cost_ns = 0;
        g_cost_frames = 0;
    }
}

// Takes down only the renderer; the ImGui context and its style stay. The next frame brings the
// renderer up again, and the zero scale makes it rebuild the fonts.
void menu_vk_release() {
    if (!g_ctx_ok || !mvk_ready()) return;
    mvk_down();
    g_font_scale = 0;
}
