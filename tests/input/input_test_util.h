// What the input suites share: settings that start empty, clocks the test moves, the keyboard and
// mouse state the test holds, and SDL virtual gamepads.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/input/input.h"
#include "runtime/present/win_msg.h"

// ---------------------------------------------------------------------------------------------
// Clocks

struct TestClock {
    static inline std::atomic<uint64_t> now{1000000000}, kern{1000000000}, frames{0}, ticks{0};
    static inline std::atomic<int64_t> world{-1};
    static const InputClocks* ops() {
        static const InputClocks c = {[] { return now.load(); }, [] { return kern.load(); },
                                      [] { return frames.load(); }, [] { return ticks.load(); },
                                      [] { return world.load(); }};
        return &c;
    }
    static void reset() {
        now = 1000000000;
        kern = 1000000000;
        frames = 0;
        ticks = 0;
        world = -1;
    }
    // Both host clocks move on.
    static void advance_ms(double ms) {
        now += (uint64_t)(ms * 1e6);
        kern += (uint64_t)(ms * 1e6);
    }
};

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse

struct TestKeys {
    static inline uint8_t keys[SDL_NUM_SCANCODES];
    static inline uint32_t buttons;
    static void clear() {
        memset(keys, 0, sizeof keys);
        buttons = 0;
    }
    // Holds exactly these key numbers (mouse buttons included).
    static void hold(std::initializer_list<int> held) {
        clear();
        for (int k : held) {
            if (k >= KEY_MOUSE_L && k <= KEY_MOUSE_X2) {
                static const int sdl[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1,
                                          SDL_BUTTON_X2};
                buttons |= SDL_BUTTON(sdl[k - KEY_MOUSE_L]);
            } else {
                keys[key_scancode(k)] = 1;
            }
        }
    }
};

// A message of the window as the window hands it to the input layer (a key's, a mouse button's).
inline void window_message(int kind, int a, int b = 0) {
    WinMsg m = {};
    m.kind = kind;
    m.a = a;
    m.b = b;
    intptr_t r = 0;
    input_window_msg(nullptr, &m, &r);
}

// Mouse motion as the window hands it to the input layer.
inline void mouse_motion(int dx, int dy) { window_message(WMSG_MOUSE_MOTION, dx, dy); }

// ---------------------------------------------------------------------------------------------
// Settings

// Empties the settings store and the input variables of the environment, puts the clocks, the
// key state and the input core's per-run state back to their start and reads keys and mouse as
// if the window were in front; undone at the end of the scope.
struct InputFresh {
    InputFresh() {
        static const char* const vars[] = {
            "QUIL_INPUT", "QUIL_INPUT_FORCE", "QUIL_TEST_PAD", "QUIL_PAD_LAYOUT", "QUIL_STICK_DEADZONE",
            "QUIL_LSTICK_DEADZONE", "QUIL_RSTICK_DEADZONE", "QUIL_MOUSE_SENS", "QUIL_WALK_KEY", "QUIL_WALK_SCALE",
            "QUIL_MOTION", "QUIL_RUMBLE", "QUIL_RUMBLE_STRENGTH", "QUIL_RUMBLE_CURVE", "QUIL_RUMBLE_TRIGGERS",
            "QUIL_HID_TRACE", "QUIL_INPUT_SCRIPT", "QUIL_INPUT_RECORD", "QUIL_PROMPTS", "QUIL_PERF_OVERLAY",
            "QUIL_OPERATION_MODE", "QUIL_DEVICE_PROFILE"};
        for (const char* v : vars) plat_setenv(v, nullptr);
        for (int a = 0; a < ACTION_COUNT; a++)
            plat_setenv(("QUIL_BIND_" + std::string(input_action_name(a))).c_str(), nullptr);
        plat_setenv("QUIL_DEVICE_PROFILE", "desktop");
        cfg_test_reset_profile();
        cfg_load(nullptr);
        cfg_set("QUIL_INPUT_FORCE", "1");
        TestClock::reset();
        input_test_clocks(TestClock::ops());
        TestKeys::clear();
        ikb_test_state(TestKeys::keys, &TestKeys::buttons);
        ikb_test_capture(0);
        input_test_reset();
    }
    ~InputFresh() {
        ikb_test_capture(0);
        ikb_test_capture(-1);
        input_test_reset();
        ikb_test_state(nullptr, nullptr);
        input_test_clocks(nullptr);
        cfg_load(nullptr);
        cfg_set("QUIL_INPUT_FORCE", "0");
    }
    InputFresh(const InputFresh&) = delete;
    InputFresh& operator=(const InputFresh&) = delete;
};

// ---------------------------------------------------------------------------------------------
// Polls

struct Poll {
    uint64_t buttons = ~0ull;
    int32_t lx = -1, ly = -1, rx = -1, ry = -1;
};

inline Poll poll() {
    Poll p;
    input_poll(&p.buttons, &p.lx, &p.ly, &p.rx, &p.ry);
    return p;
}

inline Poll poll_ui() {
    Poll p;
    input_poll_ui(&p.buttons, &p.lx, &p.ly, &p.rx, &p.ry);
    return p;
}

inline uint64_t bit(int action) { return 1ull << action; }

// ---------------------------------------------------------------------------------------------
// Virtual gamepads

// An SDL virtual gamepad (6 axes, 26 buttons in SDL's game-controller order) with the vendor and
// product ids that decide its kind; its rumble requests are recorded. Detached at the end of its
// scope. Input is started first, so that SDL reads buttons by position; the input core finds the
// pad at its next poll.
struct VirtualPad {
    struct Rumble {
        uint16_t low, high;
    };
    static inline std::vector<Rumble> rumbles, trigger_rumbles;
    int index = -1;
    SDL_Joystick* joy = nullptr;

    explicit VirtualPad(uint16_t vendor = 0x045e, uint16_t product = 0x028e, bool rumble = true) {
        InputMap m;
        input_map_snapshot(&m);
        SDL_VirtualJoystickDesc d;
        memset(&d, 0, sizeof d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = 6;
        d.nbuttons = 26;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = "input test pad";
        if (rumble) {
            d.Rumble = [](void*, Uint16 l, Uint16 h) {
                rumbles.push_back({l, h});
                return 0;
            };
            d.RumbleTriggers = [](void*, Uint16 l, Uint16 h) {
                trigger_rumbles.push_back({l, h});
                return 0;
            };
        }
        index = SDL_JoystickAttachVirtualEx(&d);
        joy = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        EXPECT_NE(joy, nullptr) << SDL_GetError();
        rumbles.clear();
        trigger_rumbles.clear();
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void detach() {
        if (!joy) return;
        SDL_JoystickID id = SDL_JoystickInstanceID(joy);
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        SDL_JoystickClose(joy);
        joy = nullptr;
    }
    // Raw SDL axes: 0 left x, 1 left y (down positive), 2 right x, 3 right y, 4 and 5 the triggers
    // (-32768 released, 32767 fully pressed).
    void axis(int a, int16_t v) { SDL_JoystickSetVirtualAxis(joy, a, v); }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joy, b, down); }
    void release_all() {
        for (int b = 0; b < 26; b++) SDL_JoystickSetVirtualButton(joy, b, 0);
        for (int a = 0; a < 4; a++) SDL_JoystickSetVirtualAxis(joy, a, 0);
        SDL_JoystickSetVirtualAxis(joy, 4, -32768);
        SDL_JoystickSetVirtualAxis(joy, 5, -32768);
    }
};
