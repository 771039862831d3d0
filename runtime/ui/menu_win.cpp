// The menu window: backdrop, title and version line, the tab bar with its switch keys, the
// Screen, Game, Sound and Menu pages, the bottom line and the keys that close the menu.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "runtime/ui/menu.h"
#include "runtime/core/build_info.h"
#include "runtime/core/cfg.h"
#include "runtime/present/present.h"

// Each call of layout_menu draws the menu once and handles its input in the same pass. The pages
// built here are runs of opt_ rows between opt_begin and opt_end; a row reads its setting by key
// and writes a change back itself, so the pages keep no copy of the settings. A tab switch by key
// goes through g_tab_request, which is set before the tab bar is drawn, handed to ImGui as a
// selection flag and then cleared. g_tab follows the tab that ImGui reports as open.
int g_tab;
// The tab to select at the next drawing of the bar, -1 for none.
int g_tab_request = -1;
// The tab whose first row takes the cursor once its page is drawn, -1 for none. It outlives
// g_tab_request, since ImGui may open a requested tab a frame later.
int g_focus_page = -1;
// While set, the tab keys, the closing keys and the rows' page keys do nothing.
bool g_modal;

namespace {

const ImVec4 ACCENT(0.35f, 0.86f, 0.96f, 1.0f);

// Null for a mode not listed here; tab_screen then leaves out its note.
const char* present_name(const char* mode) {
    return !strcmp(mode, "mailbox") ? menu_text(UI_MENU_PRESENT_MAILBOX)
           : !strcmp(mode, "fifo")  ? menu_text(UI_MENU_PRESENT_VSYNC)
           : !strcmp(mode, "immediate") ? menu_text(UI_MENU_PRESENT_IMMEDIATE)
                                        : nullptr;
}

void row_window_size() {
    int mw = 0, mh = 0;
    // A size of 0 x 0 turns off the monitor filter in window_sizes, so every preset is offered.
    if (!gfx_window_monitor_size(&mw, &mh)) mw = mh = 0;
    char values[16][24], names[16][32];
    int n = window_sizes(mw, mh, cfg_value("QUIL_WINDOW_SIZE"), values);
    const char* vp[16];
    const char* np[16];
    for (int i = 0; i < n; i++) {
        int w = 0, h = 0;
        sscanf(values[i], "%dx%d", &w, &h);
        // The two escaped bytes are the UTF-8 multiplication sign. Only the shown name has it; the
        // stored value keeps the plain "x" that sscanf reads back.
        snprintf(names[i], sizeof names[i], "%d \xC3\x97 %d", w, h);
        vp[i] = values[i];
        np[i] = names[i];
    }
    opt_choice_list("QUIL_WINDOW_SIZE", UI_MENU_WINDOW_SIZE, vp, np, n, UI_MENU_WINDOW_SIZE_DESC, -1, nullptr);
}

void row_gpu() {
    static char values[9][8];
    const char* vp[9];
    const char* np[9];
    int n = 0;
    // Choosing an empty value makes opt_choice_list reset the key instead of storing a text. The
    // automatic entry takes place 0, so GPU 0 stands at place 1 with the value "0".
    vp[n] = "";
    np[n++] = menu_text(UI_MENU_GPU_AUTO);
    for (int i = 0; i < menu_gpu_count() && n < 9; i++, n++) {
        snprintf(values[n], sizeof values[n], "%d", i);
        vp[n] = values[n];
        np[n] = menu_gpu_name(i);
    }
    opt_choice_list("QUIL_GPU_INDEX", UI_MENU_GPU, vp, np, n, UI_MENU_GPU_DESC, -1, nullptr);
}

void tab_screen(float scale) {
    opt_begin("##screen", scale);
    opt_toggle("QUIL_FULLSCREEN", UI_MENU_FULLSCREEN, UI_MENU_FULLSCREEN_DESC, false);
    row_window_size();
    static char present_note[96];
    const char* in_use = gfx_window_present_mode();
    const char* name = in_use ? present_name(in_use) : nullptr;
    // The note appears only when the window runs in another mode than the one set: with "mailbox"
    // set and "fifo" in use, it names the vsync mode.
    const bool note = name && strcmp(in_use, cfg_value("QUIL_VK_PRESENT")) != 0;
    // The menu text is the format here, so every translation must keep exactly one %s.
    if (note) snprintf(present_note, sizeof present_note, menu_text(UI_MENU_PRESENT_IN_USE), name);
    // opt_choice pairs these names by position with the values in the key's metadata, so both must
    // stay in the same order. The same holds for the other opt_choice lists.
    static const UiTextId present[] = {UI_MENU_PRESENT_MAILBOX, UI_MENU_PRESENT_VSYNC, UI_MENU_PRESENT_IMMEDIATE};
    opt_choice("QUIL_VK_PRESENT", UI_MENU_PRESENT, present, 3, UI_MENU_PRESENT_DESC, note ? present_note : nullptr);
    row_gpu();
    static const UiTextId perf[] = {UI_MENU_PERF_OFF, UI_MENU_PERF_FPS, UI_MENU_PERF_FULL};
    opt_choice("QUIL_PERF_OVERLAY", UI_MENU_PERF_OVERLAY, perf, 3, UI_MENU_PERF_OVERLAY_DESC, nullptr);
    opt_group(UI_MENU_GRAPHICS);
    static const char* const res[] = {"1280x720", "1600x900", "1920x1080", "2560x1440", "3200x1800", "3840x2160"};
    static char res_names[6][32];
    const char* rn[6];
    for (int i = 0; i < 6; i++) {
        int w = 0, h = 0;
        sscanf(res[i], "%dx%d", &w, &h);
        snprintf(res_names[i], sizeof res_names[i], "%d \xC3\x97 %d", w, h);
        rn[i] = res_names[i];
    }
    opt_choice_list("QUIL_OUTPUT_RES", UI_MENU_OUTPUT_RES, res, rn, 6, UI_MENU_OUTPUT_RES_DESC, -1, nullptr);
    static const char* const rs[] = {"game", "50", "67", "75", "100"};
    // Not static, unlike the values: the first name is fetched on each draw and so follows a
    // change of the menu language.
    const char* rsn[] = {menu_text(UI_MENU_RENDER_SCALE_GAME), "50 %", "67 %", "75 %", "100 %"};
    opt_choice_list("QUIL_RENDER_SCALE", UI_MENU_RENDER_SCALE, rs, rsn, 5, UI_MENU_RENDER_SCALE_DESC, -1, nullptr);
    static const UiTextId up[] = {UI_MENU_UPSCALER_FSR, UI_MENU_UPSCALER_BILINEAR};
    opt_choice("QUIL_UPSCALER", UI_MENU_UPSCALER, up, 2, UI_MENU_UPSCALER_DESC, nullptr);
    static const UiTextId fit[] = {UI_MENU_PICTURE_FIT_KEEP, UI_MENU_PICTURE_FIT_STRETCH};
    opt_choice("QUIL_PICTURE_FIT", UI_MENU_PICTURE_FIT, fit, 2, UI_MENU_PICTURE_FIT_DESC, nullptr);
    opt_slider("QUIL_SHARPNESS", UI_MENU_SHARPNESS, 0, 100, UI_MENU_SHARPNESS_DESC, 5, "%.0f %%", nullptr, nullptr);
    opt_toggle("QUIL_FSR3", UI_MENU_FSR3, UI_MENU_FSR3_DESC, false);
    static const UiTextId fv[] = {UI_MENU_FSR_VERSION_AUTO, UI_MENU_FSR_VERSION_4, UI_MENU_FSR_VERSION_3};
    opt_choice("QUIL_FSR_VERSION", UI_MENU_FSR_VERSION, fv, 3, UI_MENU_FSR_VERSION_DESC, nullptr);
    opt_toggle("QUIL_FRAME_GEN", UI_MENU_FRAME_GEN, UI_MENU_FRAME_GEN_DESC, false);
    opt_end();
}

void tab_game(float scale) {
    opt_begin("##game", scale);
    static const char* const fps[] = {"30", "40", "45", "60", "90", "120", "144", "display"};
    static char hz_name[64];
    const double hz = gfx_window_refresh_hz();
    if (hz > 0)
        snprintf(hz_name, sizeof hz_name, menu_text(UI_MENU_FPS_DISPLAY_HZ), hz);
    else
        snprintf(hz_name, sizeof hz_name, "%s", menu_text(UI_MENU_FPS_DISPLAY));
    const char* fn[] = {menu_text(UI_MENU_FPS_30), menu_text(UI_MENU_FPS_40),  menu_text(UI_MENU_FPS_45),
                        menu_text(UI_MENU_FPS_60), menu_text(UI_MENU_FPS_90),  menu_text(UI_MENU_FPS_120),
                        menu_text(UI_MENU_FPS_144), hz_name};
    const char* limit = cfg_get("QUIL_FPS_LIMIT");
    const char* fps60 = cfg_get("QUIL_FPS60");
    // With no limit set, a QUIL_FPS60 of "0" shows as entry 0, "30". In other cases -1 leaves
    // opt_choice_list to find the entry from QUIL_FPS_LIMIT.
    const int cur = (!limit || !*limit) && fps60 && !strcmp(fps60, "0") ? 0 : -1;
    opt_choice_list("QUIL_FPS_LIMIT", UI_MENU_FPS_LIMIT, fps, fn, 8, UI_MENU_FPS_LIMIT_DESC, cur, nullptr);
    static const UiTextId cut[] = {UI_MENU_CUTSCENE_30, UI_MENU_CUTSCENE_MIXED, UI_MENU_CUTSCENE_LIMIT};
    opt_choice("QUIL_CUTSCENE_30", UI_MENU_CUTSCENE_FPS, cut, 3, UI_MENU_CUTSCENE_FPS_DESC, nullptr);
    // Parallel to lang_names: a language added to one needs its entry at the same place in the
    // other, and the counts of 12 below raised.
    static const char* const langs[] = {"", "en-US", "ja", "fr", "de", "it", "es", "nl", "ru", "zh-CN", "zh-TW", "ko"};
    static const UiTextId lang_names[] = {UI_MENU_GAME_LANG_AUTO,   UI_MENU_LANGNAME_EN,      UI_MENU_LANGNAME_JA,
                                          UI_MENU_LANGNAME_FR,      UI_MENU_LANGNAME_DE,      UI_MENU_LANGNAME_IT,
                                          UI_MENU_LANGNAME_ES,      UI_MENU_LANGNAME_NL,      UI_MENU_LANGNAME_RU,
                                          UI_MENU_LANGNAME_ZH_HANS, UI_MENU_LANGNAME_ZH_HANT, UI_MENU_LANGNAME_KO};
    const char* ln[12];
    for (int i = 0; i < 12; i++) ln[i] = menu_text(lang_names[i]);
    const char* lang = cfg_value("QUIL_LANG");
    int lcur = -1;
    if (!*lang) {
        lcur = 0;
    } else {
        // Both sides go through ui_text_lang, so a setting spelled differently from the list still
        // finds its entry; the first match wins. With no match lcur stays -1, and the row looks
        // for the exact text, then shows the raw value.
        for (int i = 1; i < 12 && lcur < 0; i++)
            if (!strcmp(ui_text_lang(langs[i]), ui_text_lang(lang))) lcur = i;
    }
    opt_choice_list("QUIL_LANG", UI_MENU_GAME_LANG, langs, ln, 12, UI_MENU_GAME_LANG_DESC, lcur, nullptr);
    static const UiTextId modes[] = {UI_MENU_MODE_DOCKED, UI_MENU_MODE_HANDHELD};
    opt_choice("QUIL_OPERATION_MODE", UI_MENU_OPERATION_MODE, modes, 2, UI_MENU_OPERATION_MODE_DESC, nullptr);
    opt_end();
}

void tab_sound(float scale) {
    opt_begin("##sound", scale);
    opt_slider("QUIL_VOLUME", UI_MENU_VOLUME, 0, 100, UI_MENU_VOLUME_DESC, 5, "%.0f %%", nullptr, nullptr);
    opt_end();
}

void tab_menu(float scale) {
    opt_begin("##menu", scale);
    static const char* const vals[] = {"", "en", "ru"};
    const char* names[] = {menu_text(UI_MENU_MENU_LANG_AUTO), menu_text(UI_MENU_LANGNAME_EN),
                           menu_text(UI_MENU_LANGNAME_RU)};
    opt_choice_list("QUIL_MENU_LANG", UI_MENU_MENU_LANG, vals, names, 3, UI_MENU_MENU_LANG_DESC, -1, nullptr);
    opt_end();
}

// Indexed by tab number, so the order must be that of the TAB_ constants that page() switches on.
const UiTextId tab_names[TAB_COUNT] = {UI_MENU_TAB_SCREEN, UI_MENU_TAB_GAME,     UI_MENU_TAB_SOUND, UI_MENU_TAB_CONTROLS,
                                       UI_MENU_TAB_MENU,   UI_MENU_TAB_ADVANCED, UI_MENU_TAB_MODS,  UI_MENU_TAB_CHEATS};

void page(int tab, float scale) {
    switch (tab) {
        case TAB_SCREEN: tab_screen(scale); break;
        case TAB_GAME: tab_game(scale); break;
        case TAB_SOUND: tab_sound(scale); break;
        case TAB_CONTROLS: tab_controls(scale); break;
        case TAB_MENU: tab_menu(scale); break;
        case TAB_ADVANCED: tab_advanced(scale); break;
        case TAB_MODS: tab_mods(scale); break;
        case TAB_CHEATS: tab_cheats(scale); break;
    }
}

}  // namespace

// Fills values with the sizes to offer, in rising area, and returns their count. At most 14
// presets and one size of the user's own are written, so 16 places are enough. On a 1920x1080
// monitor with "1500x800" set, eight presets fit and the set size goes in as the fourth of nine,
// between 1366x768 and 1440x900.
int window_sizes(int mon_w, int mon_h, const char* current, char values[16][24]) {
    static const int presets[14][2] = {{1280, 720},  {1360, 768},  {1366, 768},  {1440, 900},  {1536, 864},
                                       {1600, 900},  {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440},
                                       {2560, 1600}, {2880, 1800}, {3200, 1800}, {3840, 2160}};
    int cw = 0, ch = 0;
    // A null or unreadable setting adds nothing; the list is then presets alone.
    const bool parsed = current && sscanf(current, "%dx%d", &cw, &ch) == 2;
    int sizes[16][2], n = 0;
    bool have_current = false;
    for (const auto& p : presets) {
        const bool is_current = parsed && p[0] == cw && p[1] == ch;
        // 1920x1080 is offered on any monitor, and the size now set stays listed even when it is
        // larger than the monitor, so the row can still show it.
        if (mon_w <= 0 || mon_h <= 0 || (p[0] <= mon_w && p[1] <= mon_h) || (p[0] == 1920 && p[1] == 1080) ||
            is_current) {
            sizes[n][0] = p[0], sizes[n][1] = p[1], n++;
            have_current |= is_current;
        }
    }
    if (parsed && !have_current) {
        // The place after the last size of no greater area. This relies on the presets being
        // sorted by area; the products are 64-bit so that large typed sizes don't overflow.
        int at = 0;
        for (int i = 0; i < n; i++)
            if ((long long)sizes[i][0] * sizes[i][1] <= (long long)cw * ch) at = i + 1;
        // Moves from the end backwards, so no entry is overwritten before it has been copied.
        for (int i = n; i > at; i--) sizes[i][0] = sizes[i - 1][0], sizes[i][1] = sizes[i - 1][1];
        sizes[at][0] = cw, sizes[at][1] = ch;
        n++;
    }
    // 24 bytes just hold two ints of 11 characters, the "x" and the terminator.
    for (int i = 0; i < n; i++) snprintf(values[i], 24, "%dx%d", sizes[i][0], sizes[i][1]);
    return n;
}

void layout_menu(uint32_t width, uint32_t height, float scale) {
    const float w = (float)width, h = (float)height;
    // Black at alpha 0x78, about 47 %, on the background list, so it dims the picture but stays
    // behind the ImGui windows.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(w, h), 0x78000000);
    ImGui::SetNextWindowPos(ImVec2(w * 0.5f, h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // At scale 1 a width of 1920 gives 1400, while 1280 gives 1126.4, the 88 % cap.
    const float ww = 1400 * scale < 0.88f * w ? 1400 * scale : 0.88f * w;
    const float wh = 820 * scale < 0.86f * h ? 820 * scale : 0.86f * h;
    ImGui::SetNextWindowSize(ImVec2(ww, wh), ImGuiCond_Always);
    ImGui::Begin("##menu", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    const ImGuiStyle& st = ImGui::GetStyle();
    ImGui::TextColored(ACCENT, "%s", menu_text(UI_MENU_TITLE));
    char game[32], version[96];
    // Without a name the version number is split into digits: 123 becomes "1.2.3".
    if (rt_game_name[0])
        snprintf(game, sizeof game, "%s", rt_game_name);
    else
        snprintf(game, sizeof game, "%d.%d.%d", rt_game_version / 100, rt_game_version / 10 % 10, rt_game_version % 10);
    snprintf(version, sizeof version, menu_text(UI_MENU_VERSION), rt_port_version, game);
    ImGui::SameLine(ImGui::GetWindowWidth() - st.WindowPadding.x - ImGui::CalcTextSize(version).x);
    ImGui::TextDisabled("%s", version);

    const bool quiet = g_modal || binds_modal();
    if (!quiet) {
        if (mkeys_pressed(MK_PAD_R1, false) || mkeys_pressed(MK_E, false)) g_tab_request = (g_tab + 1) % TAB_COUNT;
        // Adding TAB_COUNT keeps the left side from going negative: from tab 0 a bare -1 would
        // stay -1, which means no request.
        if (mkeys_pressed(MK_PAD_L1, false) || mkeys_pressed(MK_Q, false))
            g_tab_request = (g_tab + TAB_COUNT - 1) % TAB_COUNT;
    }
    if (g_tab_request >= 0) g_focus_page = g_tab_request;
    if (ImGui::BeginTabBar("##tabs", ImGuiTabBarFlags_NoTabListScrollingButtons)) {
        for (int i = 0; i < TAB_COUNT; i++) {
            char label[96];
            // ImGui takes the identity from "###" on, so a tab stays the same one when its
            // translated name changes.
            snprintf(label, sizeof label, "  %s  ###tab%d", menu_text(tab_names[i]), i);
            if (ImGui::BeginTabItem(label, nullptr, i == g_tab_request ? ImGuiTabItemFlags_SetSelected : 0)) {
                g_tab = i;
                // Must come before page(), whose opt_begin takes up the focus request.
                if (i == g_focus_page) {
                    opt_focus_first();
                    g_focus_page = -1;
                }
                ImGui::Spacing();
                // Also needed before page(): opt_begin subtracts this height from the pane to
                // leave room for the bottom line.
                opt_reserve_bottom(ImGui::GetFrameHeight() + 2 * st.ItemSpacing.y);
                page(i, scale);
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    // Left set, it would select the same tab again on every frame and undo a click on another.
    g_tab_request = -1;

    ImGui::Spacing();
    if (!cfg_last_save_ok()) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + st.FramePadding.y);
        ImGui::TextColored(ImVec4(0.95f, 0.45f, 0.35f, 1), "%s", menu_text(UI_MENU_SAVE_FAILED));
        ImGui::SameLine();
    }
    const char* cont = menu_text(UI_MENU_CONTINUE);
    const char* quit = menu_text(UI_MENU_QUIT);
    const float tw = ImGui::CalcTextSize(cont).x > ImGui::CalcTextSize(quit).x ? ImGui::CalcTextSize(cont).x
                                                                              : ImGui::CalcTextSize(quit).x;
    // Both buttons get the width of the wider label, so the right alignment below can count 2 * bw
    // and one spacing.
    const float bw = tw + 4 * st.FramePadding.x;
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - st.WindowPadding.x - 2 * bw - st.ItemSpacing.x);
    if (ImGui::Button(cont, ImVec2(bw, 0))) change_open(0);
    ImGui::SameLine();
    if (ImGui::Button(quit, ImVec2(bw, 0))) gfx_window_request_close();

    // Cleared before the closing keys are tested, so a modal state left behind on the Advanced
    // page can't keep the menu from closing.
    if (g_tab != TAB_ADVANCED) g_modal = false;
    // Asks binds_modal() again instead of using quiet, which was taken before the page was drawn
    // and may be out of date by now.
    if (!g_modal && !binds_modal() && (mkeys_pressed(MK_ESCAPE, false) || mkeys_pressed(MK_PAD_FACE_RIGHT, false)))
        change_open(0);
    ImGui::End();
}
