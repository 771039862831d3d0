// The input core: the input lock and state, the gates, the mouse sensitivity, and the merged poll
// of gamepad, keyboard, mouse and script through the bindings with its chords and gates.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/input/input_internal.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/present.h"

// A poll fills one button mask and four stick values in a fixed order under input_lock: gamepad,
// then keyboard and mouse, then the script step, then the two chord gates. Where sources share a
// stick, the longer vector wins, while buttons are ORed. The first poll also starts input.
// input_poll then applies the block and menu gates, which are atomics and so need no lock;
// input_poll_ui leaves them out. Values taken from settings are cached and read again when
// cfg_version() changes.
PlatMutex input_lock;
std::atomic<int> input_state_now;

namespace {

// Gates: 0 open, 1 closed, 2 releasing (closed until a gated poll sees neutral input).
std::atomic<int32_t> g_block, g_menu;

// Negative means not read yet: mouse_sens_get accepts a cached value only from 0 up.
std::atomic<float> g_mouse_sens{-1};
std::atomic<unsigned> g_mouse_sens_seen;

// The merged poll's own state, under the input lock.
int combo_held, overlay_held;
uint8_t down[KEY_COUNT];
TapHold<KEY_COUNT> key_taps;
// Marks a mouse button that was already down when capture began, so the click that captured the
// cursor does not also act in the game. The mark goes once the button is up.
uint8_t mouse_ignore[KEY_COUNT];
int was_captured;
// 0 means no walk key, which is why the key loops start at 1.
int walk_key;
float walk_scale = 0.51f;
unsigned walk_seen = ~0u;

// While frame is -1 there is no sample since capture began, and t0 must not be used.
struct MouseCamera {
    int32_t held[2];
    float boost = 1;
    int64_t frame = -1;
    uint64_t t0;
} mc;
// Copy of mc.boost that input_camera_boost can read without input_lock.
std::atomic<float> mouse_boost{1};

uint64_t frames_presented() { return __atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED); }

const InputClocks default_clocks = {plat_now_ns, kern_now_ns, frames_presented, frame_step_ticks,
                                    frame_step_world_us};
std::atomic<const InputClocks*> clocks{&default_clocks};

bool input_none() {
    const char* v = cfg_get("QUIL_INPUT");
    return v && strcmp(v, "none") == 0;
}

// A number parsed completely from text.
bool parse_number(const char* s, double* out) {
    if (!s || !*s) return false;
    char* end = nullptr;
    double v = strtod(s, &end);
    if (end == s || *end) return false;
    *out = v;
    return true;
}

void walk_get() {
    unsigned v = (unsigned)cfg_version();
    if (v == walk_seen) return;
    walk_seen = v;
    int key = 0;
    const char* name = cfg_get("QUIL_WALK_KEY");
    if (name && *name && strcasecmp(name, "none") != 0) {
        for (int k = 1; k < KEY_COUNT && !key; k++)
            if (strcasecmp(input_key_name(k), name) == 0) key = k;
        if (!key) rt_log("input: walk_key: unknown key '%s', the keyboard sticks keep their full tilt", name);
    }
    double scale;
    // Written as a negated range test so that NaN, which strtod accepts, also falls back to the
    // default scale.
    if (!parse_number(cfg_get("QUIL_WALK_SCALE"), &scale) || !(scale >= 0.2 && scale <= 0.9))
        scale = atof(cfg_meta("WALK_SCALE")->def);
    if (key == walk_key && (float)scale == walk_scale) return;
    walk_key = key;
    walk_scale = (float)scale;
    rt_log("input: walk key %s, keyboard sticks at %.0f%% of their tilt (mouse and gamepad unchanged)",
           key ? input_key_name(key) : "off", walk_scale * 100.0);
}

// 64-bit because two axes at -32768 sum to 2147483648, one more than int32_t holds.
int64_t length2(const int32_t* s) { return (int64_t)s[0] * s[0] + (int64_t)s[1] * s[1]; }

// The longer of the two sticks stays in `into` (the one already there on a tie).
void pick(int32_t* into, const int32_t* s) {
    if (length2(s) > length2(into)) {
        into[0] = s[0];
        into[1] = s[1];
    }
}

void keyboard_stick(int stick, int32_t* into) {
    int32_t s[2];
    input_map_stick(down, stick, s);
    // At the initial scale a full tilt of 32767 becomes 16711, still past the 16384 that sets a
    // direction bit. At 0.4 it becomes 13106 and sets none.
    if (walk_key && down[walk_key]) {
        s[0] = (int32_t)((float)s[0] * walk_scale);
        s[1] = (int32_t)((float)s[1] * walk_scale);
    }
    pick(into, s);
}

// The right stick from the mouse: recomputed once per presented frame from the motion since the
// previous sample, held between frames, back to the centre when no frame came for 0.1 s.
void mouse_camera(int32_t* right) {
    const InputClocks* c = clocks.load();
    if (!ikb_captured()) {
        int32_t dx, dy;
        // Takes the motion and drops it, so movement made while uncaptured does not swing the
        // camera when capture starts.
        ikb_mouse_take(&dx, &dy);
        mc.held[0] = mc.held[1] = 0;
        mc.boost = 1;
        mc.frame = -1;
        mouse_boost.store(1);
    } else {
        uint64_t now = c->now_ns();
        uint64_t fr = c->frames();
        double age = mc.frame == -1 ? 0 : (double)(int64_t)(now - mc.t0) / 1e9;
        if ((int64_t)fr == mc.frame) {
            // On a repeated frame the motion is not taken; it adds up for the next frame's sample.
            if (age > 0.1) {
                mc.held[0] = mc.held[1] = 0;
                mc.boost = 1;
            }
        } else {
            // Keeps the step within 4 to 100 ms. The first sample after capture has age 0 and
            // counts as 4 ms; a 500 ms stall counts as 100 ms.
            double dt = age < 0.004 ? 0.004 : age > 0.1 ? 0.1 : age;
            int32_t dx, dy;
            ikb_mouse_take(&dx, &dy);
            double m = input_mouse_stick(dx, dy, dt, mouse_sens_get(), mc.held);
            // A result of 2.5 gives boost 2.5, 12 gives 8, and 1 or less gives 1.
            mc.boost = m > 1 ? (float)(m < 8 ? m : 8) : 1.0f;
            mc.frame = (int64_t)fr;
            mc.t0 = now;
        }
        mouse_boost.store(mc.boost);
    }
    pick(right, mc.held);
}

void keyboard_and_mouse(uint64_t* b, int32_t* s) {
    uint8_t pressed[KEY_COUNT] = {};
    ikb_taps_take(pressed);
    for (int k = 1; k < KEY_COUNT; k++) down[k] = (uint8_t)ikb_down(k);
    // Must come before the loop below, so that short mouse presses pass the same capture filter as
    // held buttons.
    key_taps.apply(pressed, down);
    int cap = ikb_captured();
    for (int k = KEY_MOUSE_L; k <= KEY_MOUSE_X2; k++) {
        if (cap && !was_captured) mouse_ignore[k] = down[k];
        if (!down[k]) mouse_ignore[k] = 0;
        if (!cap || mouse_ignore[k]) down[k] = 0;
    }
    was_captured = cap;
    *b |= input_map_buttons(down);
    // Runs before the sticks so that both use the current walk key and scale.
    walk_get();
    keyboard_stick(0, s);
    keyboard_stick(1, s + 2);
    mouse_camera(s + 2);
}

void poll_merged(uint64_t* buttons, int32_t* lx, int32_t* ly, int32_t* rx, int32_t* ry) {
    uint64_t b = 0;
    int32_t s[4] = {0, 0, 0, 0};
    plat_mutex_lock(&input_lock);
    if (input_state_now.load() == INPUT_NOT_STARTED) input_start();
    int state = input_state_now.load();
    if (state > 0) {
        binds_refresh();
        if (state == INPUT_PAD) pad_read(PAD_READER_POLL, &b, s, s + 2);
        if (ikb_foreground()) {
            keyboard_and_mouse(&b, s);
        } else {
            // Presses made before the window went to the background are not kept for later.
            uint8_t pressed[KEY_COUNT];
            ikb_taps_take(pressed);
            key_taps.clear();
        }
    }
    // Called in every input state, even when devices are disabled or the window is in the
    // background.
    script_step(&b, s);
    int menu_chord = input_menu_gate(&combo_held, menu_is_open(), &b, s);
    int overlay_chord = input_overlay_gate(&overlay_held, &b);
    plat_mutex_unlock(&input_lock);
    // The chord actions wait until the lock is released, so menu code can call functions that take
    // it.
    if (menu_chord) menu_toggle();
    if (overlay_chord) menu_perf_cycle();
    *buttons = b | input_stick_bits(s[0], s[1], s[2], s[3]);
    *lx = s[0];
    *ly = s[1];
    *rx = s[2];
    *ry = s[3];
}

// A releasing gate opens on neutral input; 1 while the gate is not open.
bool gate_closed(std::atomic<int32_t>& g, bool neutral) {
    if (neutral) {
        int32_t releasing = 2;
        // Only 2 turns into 0. A plain store would also open a gate that another thread had just
        // closed with 1.
        g.compare_exchange_strong(releasing, 0);
    }
    return g.load() != 0;
}

}  // namespace

uint64_t input_stick_bits(int32_t lx, int32_t ly, int32_t rx, int32_t ry) {
    uint64_t b = 0;
    // The limits are exclusive: 16384 sets no bit, 16385 does. A diagonal sets two bits per stick.
    if (lx < -16384) b |= 1ull << B_SL_LEFT;
    if (ly > 16384) b |= 1ull << B_SL_UP;
    if (lx > 16384) b |= 1ull << B_SL_RIGHT;
    if (ly < -16384) b |= 1ull << B_SL_DOWN;
    if (rx < -16384) b |= 1ull << B_SR_LEFT;
    if (ry > 16384) b |= 1ull << B_SR_UP;
    if (rx > 16384) b |= 1ull << B_SR_RIGHT;
    if (ry < -16384) b |= 1ull << B_SR_DOWN;
    return b;
}

void input_poll(uint64_t* buttons, int32_t* lx, int32_t* ly, int32_t* rx, int32_t* ry) {
    poll_merged(buttons, lx, ly, rx, ry);
    bool neutral = !*buttons && !*lx && !*ly && !*rx && !*ry;
    bool blocked = gate_closed(g_block, neutral);
    // Both gates are checked even if the first is closed, so one neutral poll can release both.
    if (gate_closed(g_menu, neutral)) blocked = true;
    if (!blocked) return;
    *buttons = 0;
    *lx = *ly = *rx = *ry = 0;
}

void input_poll_ui(uint64_t* buttons, int32_t* lx, int32_t* ly, int32_t* rx, int32_t* ry) {
    // Does not open a releasing gate; that takes a neutral input_poll.
    poll_merged(buttons, lx, ly, rx, ry);
}

float input_camera_boost() { return mouse_boost.load(); }

int input_state() { return input_state_now.load(); }

void input_block(int on) {
    // Letting go stores 2 even if the gate was open, so a button still held stays hidden from
    // input_poll until everything is neutral.
    g_block.store(on ? 1 : 2);
    ikb_cursor_update();
}

void input_menu(int open) {
    g_menu.store(open ? 1 : 2);
    if (!open) ikb_menu_closed();
    ikb_cursor_update();
}

int input_cursor_allowed() {
    // Only 1 refuses capture; a releasing gate (2) already allows it.
    if (g_block.load() == 1 || g_menu.load() == 1) return 0;
    return mouse_sens_get() > 0 && !input_none();
}

float mouse_sens_get() {
    unsigned v = (unsigned)cfg_version();
    float s = g_mouse_sens.load();
    if (s >= 0 && g_mouse_sens_seen.load() == v) return s;
    double d = cfg_double("QUIL_MOUSE_SENS");
    // Negative values and NaN become 0, which also disallows cursor capture; 25 becomes 10.
    s = !(d > 0) ? 0.0f : d > 10 ? 10.0f : (float)d;
    g_mouse_sens_seen.store(v);
    g_mouse_sens.store(s);
    return s;
}

void input_test_clocks(const InputClocks* c) { clocks.store(c ? c : &default_clocks); }

const InputClocks* input_clocks() { return clocks.load(); }

// The script reset comes before the lock because it must be called without it.
void input_test_reset() {
    script_test_reset();
    plat_mutex_lock(&input_lock);
    g_block.store(0);
    g_menu.store(0);
    combo_held = overlay_held = 0;
    memset(down, 0, sizeof down);
    uint8_t pressed[KEY_COUNT];
    // Empties the pending presses so that none from before the reset reaches the next poll.
    ikb_taps_take(pressed);
    ikb_first_press_take();
    key_taps.clear();
    memset(mouse_ignore, 0, sizeof mouse_ignore);
    was_captured = 0;
    walk_key = 0;
    walk_scale = 0.51f;
    walk_seen = ~0u;
    mc = MouseCamera();
    mouse_boost.store(1);
    g_mouse_sens.store(-1);
    pad_test_reset();
    plat_mutex_unlock(&input_lock);
}
