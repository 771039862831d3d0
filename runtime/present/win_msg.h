// The game window's messages as the window, the input layer and the overlay menu see them: one
// small record per event, the same whatever windowing system made it. Keys are USB HID usage
// numbers (SDL's scancodes), pointer positions client-area pixels.
#pragma once

#include <cstdint>

enum WinMsgKind : int {
    WMSG_CREATE = 1,        // the window exists
    WMSG_MOVE,              // moved: a, b the new position
    WMSG_SIZE,              // resized, minimised or restored: a, b the client size; minimized
    WMSG_SET_FOCUS,         // the window has the keyboard focus
    WMSG_KILL_FOCUS,        // it lost the keyboard focus
    WMSG_CLOSE,             // asked to close (or destroyed by someone else)
    WMSG_ACTIVATE_APP,      // a = 1 the application became active, 0 inactive
    WMSG_SET_CURSOR,        // the pointer entered: a = hit area (WHIT_)
    WMSG_MOUSE_ACTIVATE,    // a click activates the window: a = hit area (WHIT_)
    WMSG_MOUSE_MOTION,      // a, b relative motion; x, y position
    WMSG_KEY_DOWN,          // a = key; b = 1 for an auto-repeat
    WMSG_KEY_UP,            // a = key
    WMSG_BUTTON_DOWN,       // a = button (WBTN_), b = clicks; x, y position
    WMSG_BUTTON_UP,         // a = button; x, y position
    WMSG_WHEEL,             // a, b horizontal and vertical steps
    WMSG_TEXT,              // text: typed text, UTF-8
    WMSG_ENTER_SIZEMOVE,    // the user starts moving or sizing the window
    WMSG_EXIT_SIZEMOVE,     // and ends it
    WMSG_DISPLAY_CHANGE,    // a display was added, removed or changed its mode
    WMSG_APPLY_SETTINGS,    // private: apply the window settings again
    WMSG_ENTER_FULLSCREEN,  // private: enter the fullscreen that start-up deferred
    WMSG_CURSOR_UPDATE,     // private: the input layer decides cursor capture again
};

// Hit areas of a pointer position.
enum : int { WHIT_CLIENT = 1, WHIT_CAPTION = 2 };

// Keys the window and its handlers name.
enum : int { WKEY_ESCAPE = 41, WKEY_F1 = 58, WKEY_F8 = 65, WKEY_F10 = 67, WKEY_F11 = 68 };

// Mouse buttons.
enum : int { WBTN_LEFT = 1, WBTN_MIDDLE = 2, WBTN_RIGHT = 3, WBTN_X1 = 4, WBTN_X2 = 5 };

struct WinMsg {
    int kind;        // WinMsgKind
    int32_t a, b;    // by kind, see above
    int32_t x, y;    // pointer position of button and motion messages
    uint32_t mods;   // key modifiers of key messages (SDL_Keymod)
    int minimized;   // WMSG_SIZE: the window is minimised
    const char* text;
};

// The handlers the window offers every message to, in this order; non-zero when one consumed the
// message, with the window's answer in *result. `window` is the game window (SDL_Window*).
int input_window_msg(void* window, const WinMsg* m, intptr_t* result);
int menu_window_msg(void* window, const WinMsg* m, intptr_t* result);
