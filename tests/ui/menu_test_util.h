// What the menu suites share: frames of the open menu's hook on the validated lavapipe device,
// without a window, and where the tab bar put its tabs.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "runtime/ui/menu.h"
#include "tests/common/vk_test_util.h"
#include "tests/input/input_test_util.h"

class MenuFrames : public VkValidated {
  protected:
    MenuTarget t = {};
    uint64_t n = 1;
    void SetUp() override {
        VkValidated::SetUp();
        if (HasFatalFailure()) return;
        VkCtx* c = vk_ctx();
        t = {c->instance, c->phys, c->device, c->gfx_family, c->gfx_queue, VK_FORMAT_B8G8R8A8_UNORM,
             1280, 720, 1280, 720, 0};
    }
    void TearDown() override {
        if (menu_is_open()) change_open(0);
        frame();
        menu_vk_release();
        VkValidated::TearDown();
    }
    // One presented frame with the menu's hook (the input clocks of InputFresh count it).
    int frame() {
        const char* shot = nullptr;
        TestClock::frames++;
        int r = menu_overlay_frame(n++, &t, &shot);
        EXPECT_EQ(shot, nullptr);
        return r;
    }
};

// The centre of tab i of the menu's tab bar in pixels, from the last frame's layout.
inline ImVec2 menu_tab_centre(int i) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    EXPECT_GT(g.TabBars.GetSize(), 0);
    ImGuiTabBar* bar = g.TabBars.GetByIndex(0);
    const ImGuiTabItem& tab = bar->Tabs[i];
    return ImVec2(bar->BarRect.Min.x + tab.Offset - bar->ScrollingAnim + tab.Width / 2,
                  (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
}

// A click of the left button at a point: the move, then the press and the release in one frame.
inline void menu_click(ImVec2 at) {
    menu_event_mouse_pos(at.x, at.y);
    menu_event_mouse_button(0, 1);
    menu_event_mouse_button(0, 0);
}
