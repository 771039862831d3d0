// The performance overlay in the top right corner of the picture: the mode follows its setting;
// the fps mode's line is the rate of presented images measured over half a second, the full mode
// a window of the statistics monitor's figures, the frame times and the picture chain.
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/present/perfmon.h"
#include "runtime/present/present.h"
#include "runtime/present/vk_fg.h"

namespace {

// The mode is 0 for off, 1 for the fps line and 2 for the full window. The version starts at -1,
// so the first perf_tick() reads the setting unless cfg_version() itself returns -1.
int g_perf_mode, g_perf_ver = -1;
// Negative means there is no second rate to show; both modes then use their one-rate text.
float g_perf_shown = -1;
// Zero in g_perf_last_ns means there is no previous tick to measure from. g_perf_win_ns is the
// time gathered in the current window.
uint64_t g_perf_last_ns, g_perf_win_ns;
int g_perf_frames;
char g_perf_text[96];
// The GPU identity goes to the statistics monitor once, at the first full-mode frame.
bool g_gpu_done;

// The match is exact and case-sensitive, so any other text turns the overlay off. strcmp() needs a
// non-null v.
int perf_mode_of(const char* v) { return !strcmp(v, "full") ? 2 : !strcmp(v, "fps") ? 1 : 0; }

// The target's device name, LUID, PCI bus and device-local memory for the statistics monitor.
void perf_gpu_once(const MenuTarget* t) {
    // Without a physical device the flag stays clear, so a later full-mode frame tries again.
    if (g_gpu_done || !t->phys) return;
    g_gpu_done = true;
    uint32_t n = 0;
    // The first call fetches only the count, which sizes the vector; the second fills it.
    vkEnumerateDeviceExtensionProperties(t->phys, nullptr, &n, nullptr);
    std::vector<VkExtensionProperties> ext(n);
    vkEnumerateDeviceExtensionProperties(t->phys, nullptr, &n, ext.data());
    bool pci = false;
    for (const VkExtensionProperties& e : ext) pci = pci || !strcmp(e.extensionName, VK_EXT_PCI_BUS_INFO_EXTENSION_NAME);
    VkPhysicalDevicePCIBusInfoPropertiesEXT bus{};
    bus.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT;
    VkPhysicalDeviceIDProperties id{};
    id.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
    // The bus structure may be chained only if the device has the extension. Otherwise pciBus
    // keeps its initial 0, which could be a real bus number, so -1 is passed on instead.
    id.pNext = pci ? &bus : nullptr;
    VkPhysicalDeviceProperties2 props{};
    props.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    props.pNext = &id;
    vkGetPhysicalDeviceProperties2(t->phys, &props);
    VkPhysicalDeviceMemoryProperties mem;
    vkGetPhysicalDeviceMemoryProperties(t->phys, &mem);
    uint64_t local = 0;
    // A device can have several device-local heaps, so their sizes are added up.
    for (uint32_t i = 0; i < mem.memoryHeapCount; i++)
        if (mem.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) local += mem.memoryHeaps[i].size;
    uint64_t luid = 0;
    memcpy(&luid, id.deviceLUID, sizeof luid);
    // The shift turns bytes into MiB: 8589934592 becomes 8192. The LUID pointer is null when the
    // driver marks the value invalid, and otherwise points at a local that lives only until this
    // function returns.
    perfmon_set_gpu(props.properties.deviceName, id.deviceLUIDValid ? &luid : nullptr, pci ? (int)bus.pciBus : -1,
                    (float)(local >> 20));
}

// A format and a typical wide value for it. Widths are measured from these samples and not from
// live figures, so the columns keep still while the numbers change. The format must take exactly
// one floating-point value.
struct PerfCol {
    UiTextId fmt;
    float sample;
};

// A fixed-width column as wide as the widest of "-", min_w, the samples and the labels.
void perf_column(const char* id, const PerfCol* cols, int n, const char* const* labels, int nl, float min_w) {
    float w = ImGui::CalcTextSize(menu_text(UI_MENU_OV_NONE)).x;
    w = min_w > w ? min_w : w;
    char buf[64];
    for (int i = 0; i < n; i++) {
        snprintf(buf, sizeof buf, menu_text(cols[i].fmt), cols[i].sample);
        const float x = ImGui::CalcTextSize(buf).x;
        w = x > w ? x : w;
    }
    for (int i = 0; i < nl; i++) {
        const float x = ImGui::CalcTextSize(labels[i]).x;
        w = x > w ? x : w;
    }
    // ImGui takes column setups in column order, after BeginTable() and before the first row, so
    // the calls must keep that order.
    ImGui::TableSetupColumn(id, ImGuiTableColumnFlags_WidthFixed, w);
}

// One right-aligned cell; a negative value is unknown.
void perf_cell(UiTextId fmt, float v) {
    ImGui::TableNextColumn();
    char buf[64];
    const bool none = v < 0;
    if (none)
        snprintf(buf, sizeof buf, "%s", menu_text(UI_MENU_OV_NONE));
    else
        snprintf(buf, sizeof buf, menu_text(fmt), v);
    // The cursor moves by the free width less the text width: with 60 free and a text of 42 it
    // moves 18 right. A text wider than the cell gives a negative shift and starts further left.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(buf).x);
    if (none)
        ImGui::TextDisabled("%s", buf);
    else
        ImGui::TextUnformatted(buf);
}

// MiB to GiB, so 8192 gives 8. A negative input comes back unchanged and perf_cell() still shows
// it as unknown.
float gb(float mb) { return mb < 0 ? mb : mb / 1024; }

void figures_table(const PerfStats& s) {
    const bool fg = g_perf_shown >= 0;
    // EndTable() may be called only when BeginTable() returned true, hence the early return.
    if (!ImGui::BeginTable("##perft", 4, ImGuiTableFlags_SizingFixedFit)) return;
    static const char* const labels[] = {"GPU", "VRAM", "CPU", "RAM"};
    const PerfCol c0[] = {{UI_MENU_OV_FPS, 888}};
    char fg_text[64] = "";
    // This text takes two rates, which a PerfCol with its single sample cannot express. It is
    // measured here and handed to perf_column() as the minimum width.
    if (fg) snprintf(fg_text, sizeof fg_text, menu_text(UI_MENU_OV_FPS_FG), 888.0, 888.0);
    perf_column("c0", c0, 1, labels, 4, fg ? ImGui::CalcTextSize(fg_text).x : 0);
    // The samples cover each format that the rows below put in this column; a new format in a row
    // needs its sample here too.
    const PerfCol c1[] = {{UI_MENU_OV_FMT_PCT, 100}, {UI_MENU_OV_FMT_GB, 888.8f}, {UI_MENU_OV_FRAME_MS, 888.8f}};
    perf_column("c1", c1, 3, nullptr, 0, 0);
    const PerfCol c2[] = {{UI_MENU_OV_FMT_TEMP, 188}, {UI_MENU_OV_FMT_GB_OF, 888.8f}, {UI_MENU_OV_MAX_MS, 8888.8f}};
    perf_column("c2", c2, 3, nullptr, 0, 0);
    const PerfCol c3[] = {{UI_MENU_OV_FMT_POWER, 888}, {UI_MENU_OV_FMT_MHZ, 8888}, {UI_MENU_OV_GAME_PCT, 100},
                          {UI_MENU_OV_GAME_GB, 888.8f}};
    perf_column("c3", c3, 4, nullptr, 0, 0);
    const ImVec4 green(0.55f, 0.83f, 0.31f, 1), blue(0.18f, 0.59f, 0.80f, 1), pink(0.80f, 0.45f, 0.70f, 1);
    // Each format pairs with the value of the same number, f1 with v1 and so on, and fills the
    // cells after the label from left to right.
    const struct {
        const char* label;
        ImVec4 colour;
        UiTextId f1, f2, f3;
        float v1, v2, v3;
    } rows[] = {
        {"GPU", green, UI_MENU_OV_FMT_PCT, UI_MENU_OV_FMT_TEMP, UI_MENU_OV_FMT_POWER, s.gpu_pct, s.gpu_temp_c,
         s.gpu_power_w},
        {"VRAM", green, UI_MENU_OV_FMT_GB, UI_MENU_OV_FMT_GB_OF, UI_MENU_OV_FMT_MHZ, gb(s.vram_used_mb),
         gb(s.vram_total_mb), s.gpu_clock_mhz},
        {"CPU", blue, UI_MENU_OV_FMT_PCT, UI_MENU_OV_FMT_TEMP, UI_MENU_OV_GAME_PCT, s.cpu_total_pct, s.cpu_temp_c,
         s.cpu_game_pct},
        {"RAM", pink, UI_MENU_OV_FMT_GB, UI_MENU_OV_FMT_GB_OF, UI_MENU_OV_GAME_GB, gb(s.ram_used_mb),
         gb(s.ram_total_mb), gb(s.ram_game_mb)},
    };
    for (const auto& r : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(r.colour, "%s", r.label);
        perf_cell(r.f1, r.v1);
        perf_cell(r.f2, r.v2);
        perf_cell(r.f3, r.v3);
    }
    // The last row has the rate where the others have their label, then the average and maximum
    // frame time; its fourth cell stays empty.
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    char rate[64];
    if (fg)
        snprintf(rate, sizeof rate, menu_text(UI_MENU_OV_FPS_FG), s.fps, g_perf_shown);
    else
        snprintf(rate, sizeof rate, menu_text(UI_MENU_OV_FPS), s.fps);
    ImGui::TextColored(ImVec4(0.95f, 0.95f, 0.95f, 1), "%s", rate);
    perf_cell(UI_MENU_OV_FRAME_MS, s.frame_ms_avg);
    perf_cell(UI_MENU_OV_MAX_MS, s.frame_ms_max);
    ImGui::EndTable();
}

void waits_table(const PerfStats& s) {
    char a[64], b[64];
    snprintf(a, sizeof a, menu_text(UI_MENU_OV_FMT_MS), 888.88);
    snprintf(b, sizeof b, menu_text(UI_MENU_OV_PER_FRAME), 888.8);
    // Both formats used in the value column are measured, and the wider one sets its width.
    const float vw = ImGui::CalcTextSize(a).x > ImGui::CalcTextSize(b).x ? ImGui::CalcTextSize(a).x : ImGui::CalcTextSize(b).x;
    if (!ImGui::BeginTable("##perfw", 2)) return;
    // The label column takes all the spare width, which pushes the values to the right edge.
    ImGui::TableSetupColumn("l", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthFixed, vw);
    const struct {
        UiTextId label, fmt;
        float v;
    } rows[] = {
        {UI_MENU_OV_REPLAY, UI_MENU_OV_FMT_MS, s.replay_ms},       {UI_MENU_OV_GPU_TIME, UI_MENU_OV_FMT_MS, s.gpu_ms},
        {UI_MENU_OV_PIPE_WAIT, UI_MENU_OV_FMT_MS, s.pipe_wait_ms}, {UI_MENU_OV_SHADER_WAIT, UI_MENU_OV_FMT_MS, s.xlate_ms},
        {UI_MENU_OV_TEX_UPLOADS, UI_MENU_OV_PER_FRAME, s.tex_uploads},
    };
    for (const auto& r : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(ImVec4(0.93f, 0.76f, 0.33f, 1), "%s", menu_text(r.label));
        perf_cell(r.fmt, r.v);
    }
    ImGui::EndTable();
}

void picture_table(const MenuTarget* t) {
    char text[6][64];
    snprintf(text[0], 64, menu_text(UI_MENU_OV_FMT_SIZE), t->width, t->height);
    snprintf(text[1], 64, menu_text(UI_MENU_OV_FMT_SIZE), (unsigned)t->image_w, (unsigned)t->image_h);
    uint32_t out[2] = {0, 0}, scene[2] = {0, 0};
    res_sizes(out, scene);
    // The percentage compares widths only: a scene 1280 wide for an output 1920 wide gives about
    // 66.7. A zero output width prints 0 and avoids the division.
    snprintf(text[2], 64, menu_text(UI_MENU_OV_FMT_SCENE), scene[0], scene[1],
             out[0] ? 100.0 * scene[0] / out[0] : 0.0);
    if (t->scaler == 2) {
        int sharp = cfg_int("QUIL_SHARPNESS");
        // The sharpness is clamped to 0..100 for display, so -5 shows as 0 and 150 as 100.
        snprintf(text[3], 64, menu_text(UI_MENU_OV_FMT_FSR), sharp < 0 ? 0 : sharp > 100 ? 100 : sharp);
    } else {
        snprintf(text[3], 64, "%s",
                 menu_text(t->scaler == 0   ? UI_MENU_OV_SCALE_NONE
                           : t->scaler == 3 ? UI_MENU_OV_SCALE_DOWN
                                            : UI_MENU_OV_SCALE_BILINEAR));
    }
    const double hz = frame_step_limit_hz();
    if (hz > 0)
        snprintf(text[4], 64, menu_text(UI_MENU_OV_FPS), hz);
    else
        snprintf(text[4], 64, "%s", menu_text(UI_MENU_OV_NONE));
    const char* mode = gfx_window_present_mode();
    // strcmp() must not get a null pointer; the empty string matches no mode and ends up as "-".
    mode = !mode ? "" : mode;
    snprintf(text[5], 64, "%s",
             !strcmp(mode, "mailbox")     ? "Mailbox"
             : !strcmp(mode, "fifo")      ? "VSync"
             : !strcmp(mode, "immediate") ? "Immediate"
                                          : "-");
    // The order must match the indices of text, since the loop below pairs them by position.
    static const UiTextId labels[6] = {UI_MENU_OV_WINDOW, UI_MENU_OV_OUTPUT, UI_MENU_OV_SCENE,
                                       UI_MENU_OV_SCALING, UI_MENU_OV_LIMIT, UI_MENU_OV_PRESENT};
    float vw = 0;
    for (const auto& s : text) vw = ImGui::CalcTextSize(s).x > vw ? ImGui::CalcTextSize(s).x : vw;
    if (!ImGui::BeginTable("##perfp", 2)) return;
    ImGui::TableSetupColumn("l", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthFixed, vw);
    for (int i = 0; i < 6; i++) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(ImVec4(0.62f, 0.70f, 0.95f, 1), "%s", menu_text(labels[i]));
        ImGui::TableNextColumn();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + vw - ImGui::CalcTextSize(text[i]).x);
        ImGui::TextUnformatted(text[i]);
    }
    ImGui::EndTable();
}

}  // namespace

// The mode as of the last perf_tick(), not a fresh read of the setting.
int perf_mode() { return g_perf_mode; }

// Takes the time in nanoseconds and counts one frame per call. The setting is parsed again only
// when the configuration version changes.
void perf_tick(uint64_t now) {
    const int ver = cfg_version();
    if (ver != g_perf_ver) {
        g_perf_ver = ver;
        const int mode = perf_mode_of(cfg_value("QUIL_PERF_OVERLAY"));
        if (mode != g_perf_mode) {
            // Clearing the time stamp makes this same tick start a new window, and clearing the
            // text keeps a stale rate from being drawn.
            g_perf_last_ns = 0;
            g_perf_text[0] = 0;
        }
        if (mode != g_perf_mode) perfmon_mode(mode);
        g_perf_mode = mode;
    }
    // Refreshed before the return below, because figures_table() needs it in full mode as well.
    if (g_perf_mode) g_perf_shown = vk_fg_shown_fps(now);
    if (g_perf_mode != 1) return;
    const uint64_t dt = now - g_perf_last_ns;
    // The first tick, or one after a gap of over two seconds, only starts a new window, so a pause
    // does not drag the rate down. A now earlier than the last stamp wraps to a huge dt and lands
    // here too. The old text stays until the next window is full.
    if (!g_perf_last_ns || dt > 2000000000ull) {
        g_perf_win_ns = 0;
        g_perf_frames = 0;
    } else {
        g_perf_win_ns += dt;
        g_perf_frames++;
        if (g_perf_win_ns >= 500000000ull) {
            // Divides by the time really gathered, not by a flat half second: at 30 ms a frame the
            // window closes after 17 intervals and 510 ms, giving 33.3.
            const double fps = g_perf_frames * 1e9 / g_perf_win_ns;
            if (g_perf_shown >= 0)
                snprintf(g_perf_text, sizeof g_perf_text, menu_text(UI_PERF_LINE_FPS_FG), fps, (double)g_perf_shown);
            else
                snprintf(g_perf_text, sizeof g_perf_text, menu_text(UI_PERF_LINE_FPS), fps);
            g_perf_win_ns = 0;
            g_perf_frames = 0;
        }
    }
    g_perf_last_ns = now;
}

// Expects a current ImGui frame, and relies on perf_tick() for the mode and the text.
void perf_draw(const MenuTarget* t, float scale) {
    const float right = (float)t->width - 12 * scale, top = 12 * scale;
    if (g_perf_mode == 1 && g_perf_text[0]) {
        // With the menu open the line goes behind the ImGui windows, so it cannot cover the menu;
        // otherwise it goes on top.
        ImDrawList* dl = menu_is_open() ? ImGui::GetBackgroundDrawList() : ImGui::GetForegroundDrawList();
        const float pad = 6 * scale;
        const ImVec2 sz = ImGui::CalcTextSize(g_perf_text);
        // The box grows leftwards from a fixed right edge: at width 1920 and scale 1 that edge is
        // 1908, and a text 100 wide starts the box at 1796.
        const ImVec2 a(right - sz.x - 2 * pad, top);
        dl->AddRectFilled(a, ImVec2(right, top + sz.y + 2 * pad), 0x96000000, 4 * scale);
        dl->AddText(ImVec2(a.x + pad, a.y + pad), 0xEBFFFFFF, g_perf_text);
    } else if (g_perf_mode == 2) {
        perf_gpu_once(t);
        PerfStats s;
        perfmon_snapshot(&s);
        // The pivot (1, 0) pins the window's top right corner, so automatic resizing extends it
        // left and down.
        ImGui::SetNextWindowPos(ImVec2(right, top), ImGuiCond_Always, ImVec2(1, 0));
        ImGui::SetNextWindowBgAlpha(0.6f);
        // ImGui requires End() whatever Begin() returns, so the result is not tested. The window
        // takes no input, and while the menu is open it is not raised on focus.
        ImGui::Begin("##perf", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                         (menu_is_open() ? ImGuiWindowFlags_NoBringToFrontOnFocus : 0));
        // Must come before the tables, because CalcTextSize() measures with the window's current
        // font scale and the column widths depend on it.
        ImGui::SetWindowFontScale(0.72f);
        figures_table(s);
        // The plot's top is at least 50 ms, so small variations stay small: a maximum of 16 keeps
        // 50, a maximum of 80 raises it to 80.
        const float top_ms = s.frame_ms_max > 50 ? s.frame_ms_max : 50;
        // Reads 120 values in array order, so frame_ms must hold at least that many.
        ImGui::PlotLines("##ft", s.frame_ms, 120, 0, nullptr, 0, top_ms, ImVec2(ImGui::GetContentRegionAvail().x, 48 * scale));
        waits_table(s);
        picture_table(t);
        if (s.gpu_name[0]) ImGui::TextDisabled("%s", s.gpu_name);
        if (s.cpu_name[0]) ImGui::TextDisabled("%s", s.cpu_name);
        ImGui::End();
    }
}
