// The Advanced tab: the tuning switches for testing and troubleshooting, the log-folder and
// system-information actions, and the reset of every setting with its confirmation.
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "runtime/ui/menu.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/services/sysinfo.h"

namespace {

// Draws the tab afresh on each call as a run of rows between opt_begin and opt_end, then the reset
// confirmation as a modal popup over it. Rows are handed a setting's key, while the two action
// buttons do their work right where they are drawn and leave a timed note that later frames show
// as their value. The reset button only raises a flag, which opens the popup after opt_end; the
// popup's Yes button reaches reset_all. The notes, the record path and the validation answer live
// in statics because they must outlast one frame.
struct ActionNote {
    // The last moment the note shows, on the clock of plat_now_ns.
    uint64_t until;
    // 0, the value both notes start with, means that no action has run yet.
    int result;   // 1 done, -1 failed
};

ActionNote g_log_note, g_info_note;
// Built on the first draw of the tab; an empty first byte means not built yet. A folder of 511
// characters plus the 17 of the file name still fits.
char g_record_path[600];
char g_info[16384];
// -1 before the loader was asked, then 0 for absent or 1 for present.
int g_validation = -1;

// Gives the value text of an action's row: empty once the time is over or when nothing ran, else
// the success or failure words. It is asked again on each draw, so the note vanishes without a
// timer.
const char* note_value(const ActionNote& n) {
    if (plat_now_ns() > n.until || !n.result) return "";
    return menu_text(n.result > 0 ? UI_MENU_COPY_INFO_DONE : UI_MENU_ACTION_FAILED);
}

// Starts the note's 3 seconds (3000000000 ns) anew, so a second press within that time extends it.
void note_set(ActionNote* n, int result) {
    n->result = result;
    n->until = plat_now_ns() + 3000000000ull;
}

// Asks the Vulkan loader on the first call only and answers from g_validation afterwards, since
// the tab asks while it is being drawn.
bool validation_layer_present() {
    if (g_validation < 0) {
        uint32_t n = 0;
        // Set before the query so that a failed or empty listing counts as absent and is not tried
        // again.
        g_validation = 0;
        if (vkEnumerateInstanceLayerProperties(&n, nullptr) == VK_SUCCESS && n) {
            std::vector<VkLayerProperties> l(n);
            if (vkEnumerateInstanceLayerProperties(&n, l.data()) == VK_SUCCESS)
                for (uint32_t i = 0; i < n; i++)
                    if (!strcmp(l[i].layerName, "VK_LAYER_KHRONOS_validation")) g_validation = 1;
        }
    }
    return g_validation == 1;
}

// A choice of worker counts in which the empty value stands for automatic and each number is its
// own label. The 12 in names, in the loop and in the call must follow the length of vals.
void row_threads(const char* key, UiTextId label, UiTextId desc) {
    static const char* const vals[] = {"", "1", "2", "4", "6", "8", "12", "16", "24", "32", "48", "64"};
    const char* names[12];
    names[0] = menu_text(UI_MENU_AUTO);
    for (int i = 1; i < 12; i++) names[i] = vals[i];
    opt_choice_list(key, label, vals, names, 12, desc, -1, nullptr);
}

// An on/off row for a setting whose on state is a text, not 1. Any non-empty value shows as on,
// even one that differs from the given text, which is why the current index is worked out here.
// cfg_value's result is read without a null test, so it has to be a string for an unset key too.
void row_set_or_not(const char* key, UiTextId label, UiTextId desc, const char* on) {
    const char* vals[] = {"", on};
    const char* names[] = {menu_text(UI_MENU_OFF), menu_text(UI_MENU_ON)};
    opt_choice_list(key, label, vals, names, 2, desc, *cfg_value(key) ? 1 : 0, nullptr);
}

void reset_all() {
    const char* keys[128];
    int n = 0;
    // The bound is tested before the lookup, so the array takes at most 128 keys; a null entry
    // ends the list earlier.
    for (const CfgMeta* m; n < 128 && (m = cfg_meta_at(n));) keys[n++] = m->key;
    const int removed = cfg_reset(keys, n);
    // Asks for the delayed save, so the reset also reaches the settings file.
    opt_save_soon();
    rt_log("menu: reset %d settings to their defaults", removed);
}

}  // namespace

void tab_advanced(float scale) {
    // Cleared on each draw and set again only while the popup is really up, so the flag cannot
    // stay behind after the popup closes.
    g_modal = false;
    // Has to come before the input record row, which offers this path as its on value. Without a
    // log folder the file goes to the working directory.
    if (!g_record_path[0]) {
        char dir[512];
        snprintf(g_record_path, sizeof g_record_path, "%s/input-record.txt",
                 sysinfo_log_folder(dir, sizeof dir) ? dir : ".");
    }
    opt_begin("##advanced", scale);
    opt_text(UI_MENU_ADV_WARNING, true);
    opt_group(UI_MENU_GROUP_SCHED);
    static const UiTextId preempt[] = {UI_MENU_PREEMPT_OFF, UI_MENU_PREEMPT_ON, UI_MENU_PREEMPT_INHERIT};
    opt_choice("QUIL_ASYNC_PREEMPT", UI_MENU_ASYNC_PREEMPT, preempt, 3, UI_MENU_ASYNC_PREEMPT_DESC, nullptr);
    opt_toggle("QUIL_REPLAY_ASYNC", UI_MENU_REPLAY_ASYNC, UI_MENU_REPLAY_ASYNC_DESC, false);
    // The one toggle on this page passed as inverted.
    opt_toggle("QUIL_FREE_CORES", UI_MENU_FREE_CORES, UI_MENU_FREE_CORES_DESC, true);
    opt_toggle("QUIL_CORE_FLOAT", UI_MENU_CORE_FLOAT, UI_MENU_CORE_FLOAT_DESC, false);
    opt_toggle("QUIL_TIMER_1MS", UI_MENU_TIMER_1MS, UI_MENU_TIMER_1MS_DESC, false);
    opt_group(UI_MENU_GROUP_SHADERS);
    static const UiTextId wait[] = {UI_MENU_PIPE_WAIT_DEFAULT, UI_MENU_PIPE_WAIT_DRAW};
    opt_choice("QUIL_PIPE_WAIT", UI_MENU_PIPE_WAIT, wait, 2, UI_MENU_PIPE_WAIT_DESC, nullptr);
    static const UiTextId skip[] = {UI_MENU_PIPE_SKIP_STRICT, UI_MENU_PIPE_SKIP_ANY, UI_MENU_PIPE_SKIP_FULLSCREEN};
    opt_choice("QUIL_PIPE_SKIP", UI_MENU_PIPE_SKIP, skip, 3, UI_MENU_PIPE_SKIP_DESC, nullptr);
    opt_toggle("QUIL_LIB_PREBUILD", UI_MENU_LIB_PREBUILD, UI_MENU_LIB_PREBUILD_DESC, false);
    row_threads("QUIL_LIB_PREBUILD_THREADS", UI_MENU_LIB_PREBUILD_THREADS, UI_MENU_LIB_PREBUILD_THREADS_DESC);
    opt_toggle("QUIL_PIPE_PREBUILD", UI_MENU_PIPE_PREBUILD, UI_MENU_PIPE_PREBUILD_DESC, false);
    row_threads("QUIL_PREWARM_XLATE", UI_MENU_PREWARM_XLATE, UI_MENU_PREWARM_XLATE_DESC);
    opt_toggle("QUIL_GPL", UI_MENU_GPL, UI_MENU_GPL_DESC, false);
    opt_group(UI_MENU_GROUP_TEXMEM);
    static const UiTextId astc[] = {UI_MENU_ASTC_AUTO, UI_MENU_ASTC_GPU, UI_MENU_ASTC_NATIVE, UI_MENU_ASTC_CPU};
    opt_choice("QUIL_ASTC", UI_MENU_ASTC, astc, 4, UI_MENU_ASTC_DESC, nullptr);
    static const UiTextId mem[] = {UI_MENU_MEMORY_AUTO, UI_MENU_MEMORY_IMPORT, UI_MENU_MEMORY_MIRROR,
                                   UI_MENU_MEMORY_VERIFY};
    opt_choice("QUIL_MEMORY", UI_MENU_MEMORY, mem, 4, UI_MENU_MEMORY_DESC, nullptr);
    opt_toggle("QUIL_TEX_ALIAS", UI_MENU_TEX_ALIAS, UI_MENU_TEX_ALIAS_DESC, false);
    opt_group(UI_MENU_GROUP_FIXES);
    // Keeps a switch's key and its two texts together; the rows appear in the order of the table.
    struct Fix {
        const char* key;
        UiTextId label, desc;
    };
    static const Fix fixes[] = {
        {"QUIL_LOD_GUARD", UI_MENU_LOD_GUARD, UI_MENU_LOD_GUARD_DESC},
        {"QUIL_FIX_C0", UI_MENU_FIX_C0, UI_MENU_FIX_C0_DESC},
        {"QUIL_FIX_ZERO", UI_MENU_FIX_ZERO, UI_MENU_FIX_ZERO_DESC},
        {"QUIL_BIND_SKIP", UI_MENU_BIND_SKIP, UI_MENU_BIND_SKIP_DESC},
        {"QUIL_SHADER_MEMO", UI_MENU_SHADER_MEMO, UI_MENU_SHADER_MEMO_DESC},
        {"QUIL_PIPE_MEMO", UI_MENU_PIPE_MEMO, UI_MENU_PIPE_MEMO_DESC},
        {"QUIL_TEX_MEMO", UI_MENU_TEX_MEMO, UI_MENU_TEX_MEMO_DESC},
        {"QUIL_DESC_TEMPLATE", UI_MENU_DESC_TEMPLATE, UI_MENU_DESC_TEMPLATE_DESC},
        {"QUIL_PUSH_SKIP", UI_MENU_PUSH_SKIP, UI_MENU_PUSH_SKIP_DESC},
    };
    for (const Fix& f : fixes) opt_toggle(f.key, f.label, f.desc, false);
    opt_slider("QUIL_SPLIT_DRAWS", UI_MENU_SPLIT_DRAWS, 0, 1000, UI_MENU_SPLIT_DRAWS_DESC, 8, "%.0f", nullptr, nullptr);
    opt_group(UI_MENU_GROUP_VULKAN);
    // This applies to the row that follows, so it must stay directly before the toggle. With the
    // layer missing the row is still left usable while the setting is on, so that it can be turned
    // off.
    if (!validation_layer_present() && !cfg_bool("QUIL_VK_VALIDATION")) opt_disable_next(UI_MENU_VK_VALIDATION_MISSING);
    opt_toggle("QUIL_VK_VALIDATION", UI_MENU_VK_VALIDATION, UI_MENU_VK_VALIDATION_DESC, false);
    static const char* const auto_off_on[] = {"", "0", "1"};
    // Labels for the unset, 0 and 1 values in that order. They are looked up on each draw, while
    // the values stay fixed.
    const char* aoo[] = {menu_text(UI_MENU_AUTO), menu_text(UI_MENU_OFF), menu_text(UI_MENU_ON)};
    opt_choice_list("QUIL_VK_DYN_VERTEX", UI_MENU_VK_DYN_VERTEX, auto_off_on, aoo, 3, UI_MENU_VK_DYN_VERTEX_DESC, -1,
                    nullptr);
    opt_choice_list("QUIL_VK_DYN_A2C", UI_MENU_VK_DYN_A2C, auto_off_on, aoo, 3, UI_MENU_VK_DYN_A2C_DESC, -1, nullptr);
    opt_toggle("QUIL_VK_SUBGROUP_PIN", UI_MENU_VK_SUBGROUP_PIN, UI_MENU_VK_SUBGROUP_PIN_DESC, false);
    opt_group(UI_MENU_GROUP_DIAG);
    row_set_or_not("QUIL_TRACE", UI_MENU_TRACE, UI_MENU_TRACE_DESC, "perf");
    opt_toggle("QUIL_FLIGHT", UI_MENU_FLIGHT, UI_MENU_FLIGHT_DESC, false);
    opt_slider("QUIL_FLIGHT_SPIKE_MS", UI_MENU_FLIGHT_SPIKE_MS, 20, 1000, UI_MENU_FLIGHT_SPIKE_MS_DESC, 10, "%.0f",
               nullptr, nullptr);
    row_set_or_not("QUIL_INPUT_RECORD", UI_MENU_INPUT_RECORD, UI_MENU_INPUT_RECORD_DESC, g_record_path);
    if (opt_button("##open_log", UI_MENU_OPEN_LOG, UI_MENU_OPEN_LOG_DESC, note_value(g_log_note))) {
        char dir[512];
        // The folder is opened only if its name was found. Only a failure leaves a note, as
        // success shows itself in the opened folder.
        if (!sysinfo_log_folder(dir, sizeof dir) || !plat_open_folder(dir)) note_set(&g_log_note, -1);
    }
    if (opt_button("##copy_info", UI_MENU_COPY_INFO, UI_MENU_COPY_INFO_DESC, note_value(g_info_note))) {
        // An empty text counts as a failure and leaves the clipboard alone.
        const bool ok = sysinfo_text(g_info, sizeof g_info) > 0 && plat_clipboard_set(g_info);
        note_set(&g_info_note, ok ? 1 : -1);
    }
    const bool ask_reset = opt_button("##reset", UI_MENU_RESET, UI_MENU_RESET_DESC, "");
    opt_end();

    // ImGui derives a popup's id from the current window and id stack, so opening it must happen
    // at the same level as BeginPopupModal below, after the rows have ended.
    if (ask_reset) ImGui::OpenPopup("##reset_confirm");
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    // The pivot of 0.5 puts the popup's middle on the display's middle, at 960, 540 for 1920 x
    // 1080. Setting it on every frame keeps it centred when the display size or the text changes.
    ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("##reset_confirm", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        g_modal = true;
        ImGui::TextUnformatted(menu_text(UI_MENU_RESET_CONFIRM));
        ImGui::Spacing();
        const char* no = menu_text(UI_MENU_RESET_NO);
        const char* yes = menu_text(UI_MENU_RESET_YES);
        const float tw = ImGui::CalcTextSize(no).x > ImGui::CalcTextSize(yes).x ? ImGui::CalcTextSize(no).x
                                                                                : ImGui::CalcTextSize(yes).x;
        // Both buttons take the wider label's width plus twice the usual padding: labels of 40 and
        // 60 with a padding of 4 give 60 + 16 = 76.
        const float bw = tw + 4 * ImGui::GetStyle().FramePadding.x;
        bool close = ImGui::Button(no, ImVec2(bw, 0));
        // Acts on the item drawn last, so it must follow the No button directly. The popup thus
        // opens with No focused, and a hasty confirm resets nothing.
        if (ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (ImGui::Button(yes, ImVec2(bw, 0))) {
            reset_all();
            close = true;
        }
        // Escape and the right face button answer No. Key repeat is off, so a held key does not
        // count again.
        close |= mkeys_pressed(MK_ESCAPE, false) || mkeys_pressed(MK_PAD_FACE_RIGHT, false);
        if (close) {
            ImGui::CloseCurrentPopup();
            // Returns the focus to the row the popup was opened from.
            opt_focus_key("##reset");   // g_modal stays for this frame: the Escape closes only the popup
        }
        ImGui::EndPopup();
    }
}
