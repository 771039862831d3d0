// The rows every menu page is made of: a scrolling pane of rows drawn by hand over invisible,
// navigable buttons, a description pane beside it, the binding page's three-cell rows, and the
// delayed save of the settings file after a change.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"

namespace {

struct RowView {
    const char* value;
    bool is_default;
    bool arrows;
    const char* note;
    bool action = false;   // a row that acts (opens, copies, resets): one line, its words centred by ink
};

struct Desc {
    char text[1600];
};

Desc g_first, g_focus, g_hover, g_shown;
bool g_focus_req, g_take_first;
char g_focus_key[64];
float g_bottom, g_scale = 1.0f;
bool g_disable_next;
const char* g_disable_note;
bool g_held;
bool g_sideways;   // a row had focus with the cursor visible in this frame
uint64_t g_save_at;
bool g_save_logged;

// The page's navigable rows and cells in the order drawn this frame, for the page keys (Home,
// End, Page Up, Page Down), which the page answers itself: ImGui's own would move the cursor onto
// the tab bar or the bottom line.
enum { MAX_ROWS = 160 };
struct RowAt {
    ImGuiID id;
    ImRect rect;
};
RowAt g_rows[MAX_ROWS];
int g_n_rows;
int g_page_key;   // the page key pressed this frame (MK_HOME ...), 0 for none
// The row a page key moved to is kept in view for a few frames: the pane's scroll limit follows
// its content a frame late, and its wrapped paragraphs measure a little differently out of view.
ImGuiID g_follow;
int g_follow_frames;
int (*g_save)() = cfg_save;

const ImU32 C_FILL_HI = 0x16FFFFFF, C_FILL = 0x28000000;
const ImU32 C_BORDER_HI = 0xFFF5DC5A, C_BORDER_HI_OFF = 0x78F5DC5A, C_BORDER = 0x26FFFFFF, C_BORDER_OFF = 0x12FFFFFF;
const ImU32 C_ARROW_HI = 0xFFF5DC5A, C_ARROW = 0xFFBEB2A0, C_ARROW_OFF = 0xFF7A7064;
const ImU32 C_LABEL = 0xFFFAF2E6, C_LABEL_OFF = 0xFF7A7064;
const ImU32 C_VALUE = 0xFFFFFFFF, C_VALUE_DEF = 0xFFDED4C3, C_VALUE_OFF = 0xFF7A7064;
const ImU32 C_NOTE = 0xFF64AADC, C_NOTE_DEF = 0xFFAA9E8C;
const ImU32 C_SUB = 0xFFAA9E8C, C_SUB_OFF = 0xFF5A96C8;
const ImU32 C_PANE_SEP = 0x6EF5DC5A;
const ImVec4 C_HEADING(0.35f, 0.86f, 0.96f, 1.0f), C_WARN(0.95f, 0.66f, 0.40f, 1.0f);

bool nav_visible() { return !GImGui->NavDisableHighlight; }

// An item of the pane takes the cursor, visible, and is scrolled into view (to the top with top).
void take_focus(ImGuiID id, const ImRect& rect, bool top) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* w = g.CurrentWindow;
    ImGui::SetFocusID(id, w);
    ImGui::SetNavID(id, ImGuiNavLayer_Main, 0, ImGui::WindowRectAbsToRel(w, rect));
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    if (top)
        ImGui::SetScrollY(0);
    else
        ImGui::ScrollToBringRectIntoView(w, rect);
}

// The last item takes focus when a request names it (or the page's first row is asked for); it
// is one of the page's rows for the page keys.
void focus_request(const char* key) {
    ImGuiContext& g = *GImGui;
    if (g_n_rows < MAX_ROWS) g_rows[g_n_rows++] = {g.LastItemData.ID, g.LastItemData.Rect};
    const bool named = g_focus_key[0] && key && !strcmp(g_focus_key, key);
    if (!named && !g_take_first) return;
    take_focus(g.LastItemData.ID, g.LastItemData.Rect, g_take_first);
    g_take_first = false;
    g_focus_key[0] = 0;
}

// The page key of this frame moves the cursor among the page's rows: Home to the first, End to
// the last, Page Down and Page Up by the pane's height (at least one row). From outside the rows
// (the tab bar, the bottom line) a page moves from the first row down or from the last up.
void page_key() {
    const int key = g_page_key;
    g_page_key = 0;
    ImGuiContext& g = *GImGui;
    if (g_follow_frames > 0) {
        g_follow_frames--;
        for (int i = 0; i < g_n_rows; i++)
            if (g_rows[i].id == g_follow && g.NavId == g_follow) ImGui::ScrollToBringRectIntoView(g.CurrentWindow, g_rows[i].rect);
    }
    if (!key || g_n_rows == 0) return;
    int at = -1;
    for (int i = 0; i < g_n_rows; i++)
        if (g_rows[i].id == g.NavId) at = i;
    int to = 0;
    if (key == MK_END) {
        to = g_n_rows - 1;
    } else if (key == MK_PAGE_DOWN || key == MK_PAGE_UP) {
        const bool down = key == MK_PAGE_DOWN;
        const float page = ImGui::GetWindowHeight();
        if (at < 0) at = down ? 0 : g_n_rows - 1;
        const float from = g_rows[at].rect.Min.y;
        to = at;
        for (int i = 0; i < g_n_rows; i++) {
            const float y = g_rows[i].rect.Min.y;
            if (down && y > from && y <= from + page) to = i;
            if (!down && y < from && y >= from - page && (to == at || i < to)) to = i;
        }
        // Less than a page of rows that way: the next row.
        for (int i = 0; to == at && i < g_n_rows; i++) {
            const int k = down ? i : g_n_rows - 1 - i;
            if (down ? g_rows[k].rect.Min.y > from + 1 : g_rows[k].rect.Min.y < from - 1) to = k;
        }
        // On a row of cells (the binding grid) the cursor keeps its column: the cell of the row
        // nearest the one it left.
        const float row = g_rows[to].rect.Min.y, x = g_rows[at].rect.GetCenter().x;
        for (int i = 0; i < g_n_rows; i++)
            if (fabsf(g_rows[i].rect.Min.y - row) <= 1 &&
                fabsf(g_rows[i].rect.GetCenter().x - x) < fabsf(g_rows[to].rect.GetCenter().x - x))
                to = i;
    }
    take_focus(g_rows[to].id, g_rows[to].rect, to == 0);
    g_follow = g_rows[to].id;
    g_follow_frames = to == 0 ? 0 : 3;
}

// The variable that sets a key (with or without its prefix) in the environment, under the prefix
// it is set with (QUIL_, TR9_ or QVZ_); null when none does.
const char* env_name(const char* key, char* out, size_t cap) {
    char k[128];
    snprintf(k, sizeof k, "%s", key ? key : "");
    const char* bare = norm_key(k);
    const char* prefix = cfg_env_prefix(bare);
    if (!prefix) return nullptr;
    snprintf(out, cap, "%s%s", prefix, bare);
    return out;
}

void desc_set(Desc* d, const char* desc, const char* key, const CfgMeta* meta, const char* note) {
    int n = snprintf(d->text, sizeof d->text, "%s", desc ? desc : "");
    if (n >= (int)sizeof d->text - 1) return;
    char* at = d->text + n;
    size_t room = sizeof d->text - n;
    char var[160];
    if (note)
        snprintf(at, room, "\n\n%s", note);
    else if (key && env_name(key, var, sizeof var))
        snprintf(at, room, "\n\n%s %s", menu_text(UI_MENU_SET_BY_ENV), var);
    else if (meta && !meta->live)
        snprintf(at, room, "\n\n%s", menu_text(UI_MENU_AFTER_RESTART));
}

void triangle(ImDrawList* dl, ImVec2 c, float a, int dir, ImU32 col) {
    const float h = 0.75f * a;
    if (dir == 0) dl->AddTriangleFilled(ImVec2(c.x + a * 0.5f, c.y - h), ImVec2(c.x + a * 0.5f, c.y + h), ImVec2(c.x - a * 0.5f, c.y), col);
    if (dir == 1) dl->AddTriangleFilled(ImVec2(c.x - a * 0.5f, c.y - h), ImVec2(c.x - a * 0.5f, c.y + h), ImVec2(c.x + a * 0.5f, c.y), col);
    if (dir == 2) dl->AddTriangleFilled(ImVec2(c.x - h, c.y + a * 0.5f), ImVec2(c.x + h, c.y + a * 0.5f), ImVec2(c.x, c.y - a * 0.5f), col);
    if (dir == 3) dl->AddTriangleFilled(ImVec2(c.x - h, c.y - a * 0.5f), ImVec2(c.x + h, c.y - a * 0.5f), ImVec2(c.x, c.y + a * 0.5f), col);
}

void small_text(ImDrawList* dl, float fs, ImVec2 p, ImU32 col, const char* s, bool right) {
    ImFont* f = ImGui::GetFont();
    if (right) p.x -= f->CalcTextSizeA(fs * 0.72f, 1e9f, 0, s).x;
    dl->AddText(f, fs * 0.72f, p, col, s);
}

// One row; returns its step (0 nothing, -1 previous, 1 next, 2 activate, 3 up, 4 down).
int row_text(const char* key, const char* label, const char* desc, const RowView& v, bool movable) {
    const char* note = g_disable_next ? g_disable_note : nullptr;
    const bool env = key && key[0] != '#' && cfg_from_env(key);
    const bool disabled = (g_disable_next && note) || env;
    g_disable_next = false;
    const CfgMeta* meta = key && key[0] != '#' ? cfg_meta(key) : nullptr;

    const float fs = ImGui::GetFontSize(), s = g_scale;
    const float h = floorf(2.2f * fs), width = ImGui::GetContentRegionAvail().x;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushID(key);
    const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, h));
    focus_request(key);
    const bool focused = ImGui::IsItemFocused() && nav_visible();
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();

    int step = 0;
    if (clicked) step = 2;
    if (focused) {
        g_sideways = true;
        if (!disabled) {
            if (mkeys_pressed(MK_PAD_DPAD_LEFT, true) || mkeys_pressed(MK_LEFT, true)) step = -1;
            if (mkeys_pressed(MK_PAD_DPAD_RIGHT, true) || mkeys_pressed(MK_RIGHT, true)) step = 1;
            const int keys[] = {MK_PAD_DPAD_LEFT, MK_LEFT, MK_PAD_DPAD_RIGHT, MK_RIGHT};
            g_held = false;
            for (int k : keys) g_held |= mkeys_held_for(k) > 1.0f;
            if (movable) {
                const bool ctrl = mkeys_down(MK_LCTRL);
                if (mkeys_pressed(MK_PAD_FACE_UP, false) || (ctrl && mkeys_pressed(MK_UP, false))) step = 3;
                if (mkeys_pressed(MK_PAD_FACE_LEFT, false) || (ctrl && mkeys_pressed(MK_DOWN, false))) step = 4;
            }
        }
    } else {
        g_held = false;
    }
    const bool hi = focused || hovered;
    if (focused) desc_set(&g_focus, desc, env ? key : nullptr, meta, note);
    if (hovered) desc_set(&g_hover, desc, env ? key : nullptr, meta, note);
    if (!g_first.text[0]) desc_set(&g_first, desc, env ? key : nullptr, meta, note);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x = pos.x, y = pos.y, pad = 16 * s;
    dl->AddRectFilled(pos, ImVec2(x + width, y + h), hi ? C_FILL_HI : C_FILL, 9 * s);
    const ImU32 border = hi ? (disabled ? C_BORDER_HI_OFF : C_BORDER_HI) : disabled ? C_BORDER_OFF : C_BORDER;
    dl->AddRect(pos, ImVec2(x + width, y + h), border, 9 * s, 0, hi ? 2.0f : 1.0f);
    float vend = x + width - pad;
    const char* value = v.value ? v.value : "";
    const float vw = ImGui::CalcTextSize(value).x;
    // A settings row's label and value stand over its second line (the default mark, a note); an
    // action row's words stand alone, the middle of their capitals on the box's middle.
    float ty = y + 0.25f * fs;
    if (v.action && !v.note && !note) {
        ImFont* f = ImGui::GetFont();
        const ImFontGlyph* cap = f->FindGlyph('H');
        const float k = fs / f->FontSize;
        ty = cap ? floorf(y + 0.5f * h - 0.5f * (cap->Y0 + cap->Y1) * k + 0.5f) : y + 0.5f * (h - fs);
    }
    const float mid = ty + 0.52f * fs, a = 0.42f * fs, gap = 0.55f * fs;
    const ImU32 arrow = disabled ? C_ARROW_OFF : hi ? C_ARROW_HI : C_ARROW;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    float value_left = vend - vw;
    if (v.arrows && *value) {
        const float right_tip = vend, right_c = vend - a * 0.5f;
        triangle(dl, ImVec2(right_c, mid), a, 1, arrow);
        vend = right_tip - a - gap;
        const float left_c = vend - vw - gap - a * 0.5f;
        triangle(dl, ImVec2(left_c, mid), a, 0, arrow);
        value_left = left_c - a * 0.5f;  // the label stops short of the left arrow, not of the value
        if (clicked && !disabled) {
            if (fabsf(mouse.x - left_c) <= gap) step = -1;
            else if (mouse.x >= vend && mouse.x <= right_tip + gap) step = 1;
        }
    }
    if (movable) {
        const float col_w = vw > 2.8f * fs ? vw : 2.8f * fs;
        const float mx = vend - col_w - gap - a * 0.5f;
        triangle(dl, ImVec2(mx, mid - a * 0.7f), a, 2, arrow);
        triangle(dl, ImVec2(mx, mid + a * 0.7f), a, 3, arrow);
        if (clicked && !disabled && fabsf(mouse.x - mx) <= gap * 0.5f + a) step = mouse.y < mid ? 3 : 4;
        value_left = mx - a - gap < value_left ? mx - a - gap : value_left;
    }
    dl->AddText(ImVec2(vend - vw, ty), disabled ? C_VALUE_OFF : v.is_default ? C_VALUE_DEF : C_VALUE, value);
    if (v.note)
        small_text(dl, fs, ImVec2(vend, y + 1.3f * fs), C_NOTE, v.note, true);
    else if (v.is_default)
        small_text(dl, fs, ImVec2(vend, y + 1.3f * fs), C_NOTE_DEF, menu_text(UI_MENU_DEFAULT_MARK), true);
    const float clip = value_left - 0.6f * fs;
    dl->PushClipRect(ImVec2(x, y), ImVec2(clip > x ? clip : x, y + h), true);
    dl->AddText(ImVec2(x + pad, ty), disabled ? C_LABEL_OFF : C_LABEL, label ? label : "");
    const char* sub = note ? note : env ? menu_text(UI_MENU_SET_BY_ENV)
                                        : meta && !meta->live ? menu_text(UI_MENU_AFTER_RESTART) : nullptr;
    if (sub) small_text(dl, fs, ImVec2(x + pad, y + 1.3f * fs), disabled ? C_SUB_OFF : C_SUB, sub, false);
    dl->PopClipRect();
    return disabled ? 0 : step;
}

// The allowed values of a settings row, split at "|".
int split_values(const char* values, char out[32][64]) {
    int n = 0;
    for (const char* p = values ? values : ""; *p && n < 32;) {
        size_t len = strcspn(p, "|");
        snprintf(out[n++], 64, "%.*s", (int)len, p);
        p += len;
        if (*p == '|') p++;
    }
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arithmetic.

int opt_find_value(const char* const* values, int n, const char* v) {
    int found = -1;
    for (int i = 0; i < n; i++)
        if (!strcmp(values[i] ? values[i] : "", v ? v : "")) found = i;
    return found;
}

int opt_choice_step(int cur, int n, int step) {
    if (n <= 0) return cur;
    if (cur < 0) return 0;
    if (step == 2) return (cur + 1) % n;
    int next = cur + step;
    return next < 0 ? 0 : next >= n ? n - 1 : next;
}

double opt_slider_step(double v, double lo, double hi, double step, int k, bool held) {
    const double base = step * round(v / step);
    const double by = held && (hi - lo) / step > 40 ? 10 * step : step;
    double r = k == 2 ? base + step : base + k * by;
    if (k == 2 && r > hi + 0.01 * step) r = lo;
    r = r < lo ? lo : r > hi ? hi : r;
    return fabs(r - v) < 0.01 * step ? v : r;
}

void opt_slider_text(double v, double step, char* out, int cap) {
    if (step >= 1)
        snprintf(out, cap, "%d", (int)lround(v));
    else
        snprintf(out, cap, "%g", step * round(v / step));
}

// ---------------------------------------------------------------------------------------------
// Page.

void opt_begin(const char* id, float scale) {
    // Another page: the pane shows nothing of the page before.
    static char page[32];
    if (strcmp(page, id) != 0) {
        snprintf(page, sizeof page, "%s", id);
        g_shown.text[0] = 0;
    }
    g_scale = scale;
    g_take_first = g_focus_req;
    g_focus_req = false;
    if (g_take_first) ImGui::NavMoveRequestCancel();
    g_first.text[0] = g_focus.text[0] = g_hover.text[0] = 0;
    g_sideways = false;
    g_n_rows = 0;
    g_page_key = 0;
    if (!g_modal && !binds_modal())
        for (int k : {MK_HOME, MK_END, MK_PAGE_UP, MK_PAGE_DOWN})
            if (mkeys_pressed(k, true)) g_page_key = k;
    ImGui::PushID(id);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::BeginChild("##rows", ImVec2(avail.x * 0.58f, avail.y - g_bottom), false, ImGuiWindowFlags_NavFlattened);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5 * scale));
}

void opt_end() {
    ImGui::PopStyleVar();
    page_key();
    const float pane_h = ImGui::GetWindowHeight();
    ImGui::EndChild();
    const Desc* d = g_hover.text[0] ? &g_hover : g_focus.text[0] ? &g_focus : g_shown.text[0] ? &g_shown : &g_first;
    if (d != &g_shown) memcpy(g_shown.text, d->text, sizeof g_shown.text);
    const float gap = 24 * g_scale;
    ImGui::SameLine(0, gap);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x - gap * 0.5f, p.y), ImVec2(p.x - gap * 0.5f, p.y + pane_h), C_PANE_SEP);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14 * g_scale, 6 * g_scale));
    ImGui::BeginChild("##desc", ImVec2(0, pane_h), false, ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus |
                                                              ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::TextWrapped("%s", g_shown.text);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopID();
    mkeys_own_sideways(g_sideways);
}

const char* opt_shown_desc() { return g_shown.text; }

void opt_reserve_bottom(float h) { g_bottom = h; }

void opt_focus_first() { g_focus_req = true; }

void opt_focus_key(const char* id) { snprintf(g_focus_key, sizeof g_focus_key, "%s", id ? id : ""); }

void opt_disable_next(UiTextId note) { opt_disable_next_text(menu_text(note)); }

void opt_disable_next_text(const char* note) {
    g_disable_next = true;
    g_disable_note = note;
}

// ---------------------------------------------------------------------------------------------
// Rows.

bool opt_toggle(const char* key, UiTextId label, UiTextId desc, bool inverted) {
    const CfgMeta* m = cfg_meta(key);
    const bool def = !(m && m->def && !strcmp(m->def, "0"));
    const bool on = cfg_bool(key) != 0;
    RowView v = {menu_text(on != inverted ? UI_MENU_ON : UI_MENU_OFF), on == def, false, nullptr};
    int step = row_text(key, menu_text(label), menu_text(desc), v, false);
    if (step < -1 || step == 0 || step > 2) return false;
    cfg_set(key, on ? "0" : "1");
    opt_save_soon();
    return true;
}

bool opt_choice_list(const char* key, UiTextId label, const char* const* values, const char* const* names, int n,
                     UiTextId desc, int cur, const char* note) {
    const CfgMeta* m = cfg_meta(key);
    if (cur < 0) cur = opt_find_value(values, n, cfg_value(key));
    const int def = opt_find_value(values, n, m && m->def ? m->def : "");
    RowView v = {cur >= 0 ? names[cur] : cfg_value(key), cur == def, true, note};
    int step = row_text(key, menu_text(label), menu_text(desc), v, false);
    if (step < -1 || step == 0 || step > 2 || n <= 0) return false;
    int next = opt_choice_step(cur, n, step);
    if (next == cur) return false;
    if (!values[next] || !*values[next])
        cfg_reset(&key, 1);
    else
        cfg_set(key, values[next]);
    opt_save_soon();
    return true;
}

bool opt_choice(const char* key, UiTextId label, const UiTextId* names, int n, UiTextId desc, const char* note) {
    const CfgMeta* m = cfg_meta(key);
    char vals[33][64];
    int nv = 0;
    if (m && m->def && !*m->def) vals[nv++][0] = 0;
    nv += split_values(m ? m->values : nullptr, vals + nv);
    if (n > nv) n = nv;
    const char* values[33];
    const char* shown[33];
    for (int i = 0; i < n; i++) values[i] = vals[i], shown[i] = menu_text(names[i]);
    return opt_choice_list(key, label, values, shown, n, desc, -1, note);
}

bool opt_slider(const char* key, UiTextId label, float lo, float hi, UiTextId desc, float step, const char* fmt,
                const char* note, const char* fallback) {
    const char* raw = cfg_get(key);
    const char* read = fallback && (!raw || !*raw) ? fallback : key;
    const double v = cfg_double(read);
    const CfgMeta* m = cfg_meta(read);
    const double def = m && m->def && *m->def ? atof(m->def) : lo;
    char text[48];
    snprintf(text, sizeof text, fmt, v);
    RowView rv = {text, fabs(v - def) < 0.01 * step, true, note};
    int k = row_text(key, menu_text(label), menu_text(desc), rv, false);
    if (k < -1 || k == 0 || k > 2) return false;
    const double next = opt_slider_step(v, lo, hi, step, k, g_held);
    if (next == v) return false;
    char out[48];
    opt_slider_text(next, step, out, sizeof out);
    cfg_set(key, out);
    opt_save_soon();
    return true;
}

bool opt_button(const char* id, UiTextId label, UiTextId desc, const char* value) {
    RowView v = {value ? value : "", false, false, nullptr, true};
    return row_text(id, menu_text(label), menu_text(desc), v, false) == 2;
}

bool opt_action_row(const char* id, const char* label, const char* note, const char* desc) {
    RowView v = {"", false, false, note, true};
    return row_text(id, label, desc, v, false) == 2;
}

int opt_text_row(const char* id, const char* label, const char* value, const char* note, const char* desc,
                 bool movable) {
    RowView v = {value ? value : "", false, false, note};
    return row_text(id, label, desc, v, movable);
}

bool opt_toggle_text(const char* id, const char* label, const char* desc, bool on, const char* value) {
    RowView v = {value ? value : menu_text(on ? UI_MENU_ON : UI_MENU_OFF), !on, false, on ? nullptr : ""};
    int step = row_text(id, label, desc, v, false);
    return step >= -1 && step != 0 && step <= 2;
}

void opt_group(UiTextId title) { opt_group_text(menu_text(title)); }

void opt_group_text(const char* title) {
    ImGui::Dummy(ImVec2(0, 6 * g_scale));
    ImGui::PushStyleColor(ImGuiCol_Text, C_HEADING);
    ImGui::TextWrapped("%s", title);
    ImGui::PopStyleColor();
}

void opt_text(UiTextId text, bool warn) { opt_text_str(menu_text(text), warn); }

void opt_text_str(const char* text, bool warn) {
    if (warn) ImGui::PushStyleColor(ImGuiCol_Text, C_WARN);
    ImGui::TextWrapped("%s", text);
    if (warn) ImGui::PopStyleColor();
}

// ---------------------------------------------------------------------------------------------
// Binding rows.

namespace {

// The widest text of each column (the labels, then the three cells) at the font's size, measured
// before the page's rows are drawn: a column has the room its widest text needs when the row has
// it, and its texts share one size when it has not.
float g_widest[4], g_widest_next[4];

struct BindCols {
    float label, gap, cell[3];
    float x(int k) const {   // the left of cell k from the row's left
        float at = label + gap;
        for (int j = 0; j < k; j++) at += cell[j] + gap;
        return at;
    }
};

BindCols bind_columns() {
    const float avail = ImGui::GetContentRegionAvail().x;
    BindCols c;
    c.label = floorf(0.34f * avail);
    c.gap = floorf(8 * g_scale);
    const float cells = avail - c.label - 3 * c.gap;
    // Each cell's text has 6 x scale free either side, the two key columns alike where the row has
    // room for that; what is left over is shared out evenly, what is short is taken from each
    // column by its share.
    const float pad = 12 * g_scale, keys = fmaxf(g_widest[1], g_widest[2]);
    float need[3] = {keys + pad, keys + pad, g_widest[3] + pad};
    if (need[0] + need[1] + need[2] > cells) need[0] = g_widest[1] + pad, need[1] = g_widest[2] + pad;
    const float sum = need[0] + need[1] + need[2];
    const bool measured = g_widest[1] > 0 && g_widest[2] > 0 && g_widest[3] > 0;
    for (int k = 0; k < 3; k++)
        c.cell[k] = !measured      ? floorf(cells / 3)
                    : sum <= cells ? floorf(need[k] + (cells - sum) / 3)
                                   : floorf(cells * need[k] / sum);
    return c;
}

// A text fitted into the box from x0 to x1: at the size its column's widest text fits at (not
// under 0.65 of the font's), smaller only when it is wider still; column 0 to 3.
void fit_text(ImDrawList* dl, int column, float x0, float x1, float y, float h, ImU32 col, const char* s, bool centred) {
    ImFont* f = ImGui::GetFont();
    const float full = ImGui::GetFontSize(), room = x1 - x0;
    const float widest = fmaxf(g_widest[column], f->CalcTextSizeA(full, 1e9f, 0, s).x);
    float fs = widest > room && widest > 0 ? fmaxf(room * full / widest, 0.65f * full) : full;
    const float tw = f->CalcTextSizeA(fs, 1e9f, 0, s).x;
    if (tw > room && tw > 0) fs = fmaxf(room * fs / tw, 0.65f * full);
    const ImVec2 sz = f->CalcTextSizeA(fs, 1e9f, 0, s);
    const float x = centred && sz.x <= room ? x0 + (room - sz.x) * 0.5f : x0;
    dl->PushClipRect(ImVec2(x0, y), ImVec2(x1, y + h), true);
    dl->AddText(f, fs, ImVec2(x, y + (h - sz.y) * 0.5f), col, s);
    dl->PopClipRect();
}

}  // namespace

void opt_bind_measure(int column, const char* text) {
    if (column < 0 || column > 3) return;
    const float tw = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), 1e9f, 0, text && *text ? text : "-").x;
    g_widest_next[column] = fmaxf(g_widest_next[column], tw);
}

void opt_bind_header(UiTextId c0, UiTextId c1, UiTextId c2) {
    for (int k = 0; k < 4; k++) g_widest[k] = g_widest_next[k], g_widest_next[k] = 0;
    const BindCols c = bind_columns();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const UiTextId ids[3] = {c0, c1, c2};
    ImFont* f = ImGui::GetFont();
    const float fs = ImGui::GetFontSize() * 0.8f;
    for (int k = 0; k < 3; k++) {
        const char* s = menu_text(ids[k]);
        const float x = p.x + c.x(k);
        const float w = f->CalcTextSizeA(fs, 1e9f, 0, s).x;
        ImGui::GetWindowDrawList()->AddText(f, fs, ImVec2(x + (c.cell[k] - w) * 0.5f, p.y), 0xFFAA9E8C, s);
    }
    ImGui::Dummy(ImVec2(0, 0.96f * ImGui::GetFontSize()));
}

int opt_bind_row(const char* key, const char* label, UiTextId desc, const char* const cells[3], const bool enabled[3],
                 const char* note) {
    const BindCols c = bind_columns();
    const float fs = ImGui::GetFontSize(), h = floorf(1.9f * fs), s = g_scale;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The label's box from a whole pixel, where its first letter's pen stands.
    fit_text(dl, 0, floorf(p.x + 16 * s), p.x + c.label + c.gap - 0.3f * fs, p.y, h, 0xFFFAF2E6, label, false);
    int result = -1;
    bool any_focus = false, any_hover = false;
    ImGui::PushID(key);
    for (int k = 0; k < 3; k++) {
        const char* text = cells[k] && *cells[k] ? cells[k] : "-";
        const float x = p.x + c.x(k), w = c.cell[k];
        const ImVec2 a(x, p.y), b(x + w, p.y + h);
        if (!enabled[k]) {
            dl->AddRect(a, b, 0x0EFFFFFF, 8 * s);
            fit_text(dl, 1 + k, x + 6 * s, x + w - 6 * s, p.y, h, 0xFF7A7064, text, true);
            continue;
        }
        ImGui::SetCursorScreenPos(a);
        ImGui::PushID(k);
        const bool clicked = ImGui::InvisibleButton("##cell", ImVec2(w, h));
        char fk[80];
        snprintf(fk, sizeof fk, "%s#%d", key, k);
        focus_request(fk);
        const bool focused = ImGui::IsItemFocused() && nav_visible(), hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (clicked) result = k;
        if (focused && (mkeys_pressed(MK_DELETE, false) || mkeys_pressed(MK_BACKSPACE, false) ||
                        mkeys_pressed(MK_PAD_FACE_UP, false)))
            result = 10 + k;
        any_focus |= focused;
        any_hover |= hovered;
        const bool hi = focused || hovered;
        dl->AddRectFilled(a, b, hi ? 0x16FFFFFF : 0x28000000, 8 * s);
        dl->AddRect(a, b, hi ? 0xFFF5DC5A : 0x26FFFFFF, 8 * s, 0, hi ? 2.0f : 1.0f);
        fit_text(dl, 1 + k, x + 6 * s, x + w - 6 * s, p.y, h, 0xFFFFFFFF, text, true);
    }
    ImGui::PopID();
    char var[160];
    Desc d;
    int n = snprintf(d.text, sizeof d.text, "%s", menu_text(desc));
    if (env_name(key, var, sizeof var) && n < (int)sizeof d.text - 1)
        snprintf(d.text + n, sizeof d.text - n, "\n\n%s %s", menu_text(UI_MENU_SET_BY_ENV), var);
    if (any_focus) g_focus = d;
    if (any_hover) g_hover = d;
    if (!g_first.text[0]) g_first = d;
    if (note && (any_focus || any_hover)) {
        Desc* t = any_hover ? &g_hover : &g_focus;
        size_t len = strlen(t->text);
        snprintf(t->text + len, sizeof t->text - len, "\n\n%s", note);
    }
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, h));
    return result;
}

// ---------------------------------------------------------------------------------------------
// Delayed save.

void opt_save_soon() { g_save_at = plat_now_ns() + 400000000ull; }

int opt_save_tick(int force) {
    if (!g_save_at) return 0;
    if (!force && plat_now_ns() < g_save_at) return 1;
    g_save_at = 0;
    if (!g_save() && !g_save_logged) {
        g_save_logged = true;
        rt_log("menu: could not write quil.ini; the changed settings hold for this session");
    }
    return 0;
}

void opt_test_save(int (*save)()) { g_save = save ? save : cfg_save; }
