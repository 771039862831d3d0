// The performance overlay in the top right corner of the picture: the mode follows its setting,
// and the fps mode's line is the rate of presented images measured over half a second.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "framework/runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/present/present.h"

namespace {

// Mode 0 is off, 1 the fps line, 2 the full table. The version starts at -1 so that the first
// perf_tick() sees a change and reads the setting.
int g_perf_mode, g_perf_ver = -1;
uint64_t g_perf_last_ns, g_perf_win_ns;
int g_perf_frames;
char g_perf_text[96];

int perf_mode_of(const char* v) { return !strcmp(v, "full") ? 2 : !strcmp(v, "fps") ? 1 : 0; }

void picture_table(const MenuTarget* t) {
    char text[6][64];
    snprintf(text[0], 64, menu_text(UI_MENU_OV_FMT_SIZE), t->width, t->height);
    snprintf(text[1], 64, menu_text(UI_MENU_OV_FMT_SIZE), (unsigned)t->image_w, (unsigned)t->image_h);
    uint32_t out[2] = {0, 0}, scene[2] = {0, 0};
    res_sizes(out, scene);
    // The percentage compares widths only: a 1280 wide scene in a 1920 wide output is about 66.7.
    // An output width of 0 gives 0 and avoids the division.
    snprintf(text[2], 64, menu_text(UI_MENU_OV_FMT_SCENE), scene[0], scene[1],
             out[0] ? 100.0 * scene[0] / out[0] : 0.0);
    if (t->scaler == 2) {
        int sharp = cfg_int("QUIL_SHARPNESS");
        snprintf(text[3], 64, menu_text(UI_MENU_OV_FMT_FSR), sharp < 0 ? 0 : sharp > 100 ? 100 : sharp);
    } else {
        snprintf(text[3], 64, "%s", menu_text(t->scaler == 0 ? UI_MENU_OV_SCALE_NONE : UI_MENU_OV_SCALE_BILINEAR));
    }
    const double hz = frame_step_limit_hz();
    if (hz > 0)
        snprintf(text[4], 64, menu_text(UI_MENU_OV_FPS), hz);
    else
        snprintf(text[4], 64, "%s", menu_text(UI_MENU_OV_NONE));
    const char* mode = gfx_window_present_mode();
    // strcmp() needs a string, so null becomes empty and ends up shown as "-".
    mode = !mode ? "" : mode;
    snprintf(text[5], 64, "%s",
             !strcmp(mode, "mailbox")     ? "Mailbox"
             : !strcmp(mode, "fifo")      ? "VSync"
             : !strcmp(mode, "immediate") ? "Immediate"
                                          : "-");
    static const UiTextId labels[6] = {UI_MENU_OV_WINDOW, UI_MENU_OV_OUTPUT, UI_MENU_OV_SCENE,
                                       UI_MENU_OV_SCALING, UI_MENU_OV_LIMIT, UI_MENU_OV_PRESENT};
    // The value column has a fixed width, so all six texts are formatted and the widest is
    // measured before the table begins.
    float vw = 0;
    for (const auto& s : text) vw = ImGui::CalcTextSize(s).x > vw ? ImGui::CalcTextSize(s).x : vw;
    // EndTable() may only follow a BeginTable() that returned true.
    if (!ImGui::BeginTable("##perfp", 2)) return;
    ImGui::TableSetupColumn("l", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthFixed, vw);
    for (int i = 0; i < 6; i++) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(ImVec4(0.62f, 0.70f, 0.95f, 1), "%s", menu_text(labels[i]));
        ImGui::TableNextColumn();
        // Skips the unused width to align the right edges: a 60 pixel text in a 100 pixel column
        // starts 40 further right.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + vw - ImGui::CalcTextSize(text[i]).x);
        ImGui::TextUnformatted(text[i]);
    }
    ImGui::EndTable();
}

}  // namespace

int perf_mode() { return g_perf_mode; }

void perf_tick(uint64_t now) {
    const int ver = cfg_version();
    if (ver != g_perf_ver) {
        g_perf_ver = ver;
        const int mode = perf_mode_of(cfg_value("QUIL_PERF_OVERLAY"));
        if (mode != g_perf_mode) {
            // Forgetting the last time makes the next fps tick open a new window, so time spent in
            // another mode is not counted; clearing the text hides the old rate.
            g_perf_last_ns = 0;
            g_perf_text[0] = 0;
        }
        g_perf_mode = mode;
    }
    if (g_perf_mode != 1) return;
    const uint64_t dt = now - g_perf_last_ns;
    // The first image, or one after a gap of more than 2 s, only opens a new window. After a gap
    // the previous text stays up until that window is full.
    if (!g_perf_last_ns || dt > 2000000000ull) {
        g_perf_win_ns = 0;
        g_perf_frames = 0;
    } else {
        g_perf_win_ns += dt;
        g_perf_frames++;
        // At 60 images a second dt is about 16,666,667 ns, so the 30th interval brings the window
        // to 500,000,010 ns and the rate to 60. Dividing by the measured window keeps the rate
        // right when it runs past half a second.
        if (g_perf_win_ns >= 500000000ull) {
            snprintf(g_perf_text, sizeof g_perf_text, menu_text(UI_PERF_LINE_FPS), g_perf_frames * 1e9 / g_perf_win_ns);
            g_perf_win_ns = 0;
            g_perf_frames = 0;
        }
    }
    g_perf_last_ns = now;
}

void perf_draw(const MenuTarget* t, float scale) {
    const float right = (float)t->width - 12 * scale, top = 12 * scale;
    if (g_perf_mode == 1 && g_perf_text[0]) {
        // With the menu open the line goes behind ImGui's windows, so it does not cover the menu.
        ImDrawList* dl = menu_is_open() ? ImGui::GetBackgroundDrawList() : ImGui::GetForegroundDrawList();
        const float pad = 6 * scale;
        const ImVec2 sz = ImGui::CalcTextSize(g_perf_text);
        const ImVec2 a(right - sz.x - 2 * pad, top);
        dl->AddRectFilled(a, ImVec2(right, top + sz.y + 2 * pad), 0x96000000, 4 * scale);
        dl->AddText(ImVec2(a.x + pad, a.y + pad), 0xEBFFFFFF, g_perf_text);
    } else if (g_perf_mode == 2) {
        // The pivot (1, 0) makes this position the window's top right corner, so auto-resizing
        // grows it to the left and down.
        ImGui::SetNextWindowPos(ImVec2(right, top), ImGuiCond_Always, ImVec2(1, 0));
        ImGui::SetNextWindowBgAlpha(0.6f);
        ImGui::Begin("##perf", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                         (menu_is_open() ? ImGuiWindowFlags_NoBringToFrontOnFocus : 0));
        ImGui::SetWindowFontScale(0.72f);
        picture_table(t);
        ImGui::End();
    }
}
