// The menu's keys over this build's Dear ImGui: key state lives in ImGui's key array under the
// menu's own key numbers, and the held pad keys are handed to ImGui's navigation inputs before
// each frame (ImGui clears those after every frame).
#include <imgui.h>

#include "runtime/ui/menu.h"

namespace {

bool g_down[MK_COUNT];
bool g_sideways_owned;

// Pad keys and the navigation input each one drives. The left face button and the shoulder
// buttons drive none: ImGui would take them for window switching, which the menu does itself.
struct PadNav {
    int key;
    int nav;
};
const PadNav pad_nav[] = {
    {MK_PAD_FACE_DOWN, ImGuiNavInput_Activate},  {MK_PAD_FACE_RIGHT, ImGuiNavInput_Cancel},
    {MK_PAD_FACE_UP, ImGuiNavInput_Input},
    {MK_PAD_DPAD_LEFT, ImGuiNavInput_DpadLeft},  {MK_PAD_DPAD_RIGHT, ImGuiNavInput_DpadRight},
    {MK_PAD_DPAD_UP, ImGuiNavInput_DpadUp},      {MK_PAD_DPAD_DOWN, ImGuiNavInput_DpadDown},
};

void map_keys() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Tab] = MK_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = g_sideways_owned ? -1 : MK_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = g_sideways_owned ? -1 : MK_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = MK_UP;
    io.KeyMap[ImGuiKey_DownArrow] = MK_DOWN;
    // The pages answer Page Up, Page Down, Home and End themselves (option_rows.cpp).
    io.KeyMap[ImGuiKey_PageUp] = -1;
    io.KeyMap[ImGuiKey_PageDown] = -1;
    io.KeyMap[ImGuiKey_Home] = -1;
    io.KeyMap[ImGuiKey_End] = -1;
    io.KeyMap[ImGuiKey_Delete] = MK_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = MK_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = MK_SPACE;
    io.KeyMap[ImGuiKey_Enter] = MK_ENTER;
    io.KeyMap[ImGuiKey_Escape] = MK_ESCAPE;
}

}  // namespace

void mkeys_setup() { map_keys(); }

void mkeys_event(int key, int down) {
    if (key <= MK_NONE || key >= MK_COUNT) return;
    ImGuiIO& io = ImGui::GetIO();
    g_down[key] = down != 0;
    io.KeysDown[key] = down != 0;
    if (key == MK_LSHIFT) io.KeyShift = down != 0;
    if (key == MK_LCTRL) io.KeyCtrl = down != 0;
}

void mkeys_before_frame() {
    ImGuiIO& io = ImGui::GetIO();
    map_keys();
    for (const PadNav& p : pad_nav) {
        bool sideways = p.key == MK_PAD_DPAD_LEFT || p.key == MK_PAD_DPAD_RIGHT;
        if (g_down[p.key] && !(sideways && g_sideways_owned)) io.NavInputs[p.nav] = 1.0f;
    }
    // Enter activates, as Space does (this ImGui gives Enter to text input only).
    if (g_down[MK_ENTER]) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

void mkeys_clear() {
    for (int k = 1; k < MK_COUNT; k++) mkeys_event(k, 0);
}

int mkeys_pressed(int key, bool repeat) { return key > MK_NONE && key < MK_COUNT && ImGui::IsKeyPressed(key, repeat); }

int mkeys_down(int key) { return key > MK_NONE && key < MK_COUNT && g_down[key]; }

float mkeys_held_for(int key) {
    if (!mkeys_down(key)) return -1.0f;
    return ImGui::GetIO().KeysDownDuration[key];
}

void mkeys_own_sideways(bool on) { g_sideways_owned = on; }
