// The gamepad through SDL's game-controller API: input start-up (with the virtual test pad of
// QUIL_TEST_PAD), one open pad followed across unplugging, its buttons by position (SDL's labels
// off), its sticks through the dead zones, the menu's questions about it, the binding capture,
// its rumble motors and the "motion" thread that reads its sensors.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/input/input_internal.h"
#include "runtime/input/motion_fusion.h"

namespace {

// The open pad and what it reported when it was opened (under the input lock; the labels and
// the layout shown are also read without it).
SDL_GameController* pad;
int pad_rumble;
int pad_east_a;
std::atomic<int32_t> pad_labels[4];
int pad_layout = -1;
std::atomic<int32_t> pad_layout_shown{-1};
unsigned pad_layout_seen;
float stick_dead[2] = {-1, -1};
unsigned stick_dead_seen;
uint64_t next_scan;

// Pad buttons (bit n for pad button n) pressed at one of SDL's joystick updates since each
// reader's previous read, and what each reader shows of them.
std::atomic<uint32_t> pad_taps[PAD_READERS];
TapHold<PAD_COUNT> pad_holds[PAD_READERS];
SDL_EventFilter next_filter;
void* next_filter_data;

// Binding capture: what was held at the previous call.
uint8_t prev_k[KEY_COUNT];
uint8_t prev_p[PAD_COUNT];
int prev_esc;

// The motion thread: 0 not started, 1 running, 2 cannot run (no gamepad subsystem).
int motion_thread;
int sensor_pad;   // SDL instance id + 1 of the pad whose sensors were set up; 0 none
int sensor_ok;

std::atomic<int> motion_on{-1};
std::atomic<unsigned> motion_seen;
std::atomic<int> triggers_on{-1};
std::atomic<unsigned> triggers_seen;

SDL_SensorType sdl_sensor(int sensor) { return sensor == INPUT_SENSOR_GYRO ? SDL_SENSOR_GYRO : SDL_SENSOR_ACCEL; }
int sdl_has(void* p, int s) { return SDL_GameControllerHasSensor((SDL_GameController*)p, sdl_sensor(s)) == SDL_TRUE; }
int sdl_enable(void* p, int s) {
    return SDL_GameControllerSetSensorEnabled((SDL_GameController*)p, sdl_sensor(s), SDL_TRUE) == 0;
}
float sdl_rate(void* p, int s) { return SDL_GameControllerGetSensorDataRate((SDL_GameController*)p, sdl_sensor(s)); }
int sdl_read(void* p, int s, float* v) {
    return SDL_GameControllerGetSensorData((SDL_GameController*)p, sdl_sensor(s), v, 3) == 0;
}
const InputSensors sdl_sensors = {sdl_has, sdl_enable, sdl_rate, sdl_read};
std::atomic<const InputSensors*> sensors{&sdl_sensors};

// The setting read through its cache: re-read when the settings version moved.
int cached_bool(std::atomic<int>& value, std::atomic<unsigned>& seen, const char* name) {
    unsigned v = (unsigned)cfg_version();
    int b = value.load();
    if (b >= 0 && seen.load() == v) return b;
    b = cfg_bool(name);
    seen.store(v);
    value.store(b);
    return b;
}

int clamp16(long v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : (int)v; }

void test_pad_attach() {
    const char* v = cfg_get("QUIL_TEST_PAD");
    if (!v || !*v) return;
    long a[4];
    if (sscanf(v, "%ld,%ld,%ld,%ld", &a[0], &a[1], &a[2], &a[3]) != 4) {
        rt_log("input: QUIL_TEST_PAD=%s is not <lx>,<ly>,<rx>,<ry>; no test gamepad", v);
        return;
    }
    SDL_VirtualJoystickDesc d;
    memset(&d, 0, sizeof d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 26;
    d.name = "TR9 test gamepad";
    int index = SDL_JoystickAttachVirtualEx(&d);
    // Kept open for the life of the process.
    SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!j) {
        rt_log("input: test gamepad not attached (%s)", SDL_GetError());
        return;
    }
    int s[4];
    for (int i = 0; i < 4; i++) SDL_JoystickSetVirtualAxis(j, i, (Sint16)(s[i] = clamp16(a[i])));
    rt_log("input: test gamepad attached, sticks at %d,%d %d,%d", s[0], s[1], s[2], s[3]);
}

// Labels of the south, east, west and north buttons by the kind of pad.
void labels_of(SDL_GameController* p, int32_t* out) {
    static const int32_t xbox[4] = {1, 2, 3, 4}, nintendo[4] = {2, 1, 4, 3}, sony[4] = {5, 6, 7, 8};
    const int32_t* l = xbox;
    switch (SDL_GameControllerGetType(p)) {
        case SDL_CONTROLLER_TYPE_PS3:
        case SDL_CONTROLLER_TYPE_PS4:
        case SDL_CONTROLLER_TYPE_PS5:
            l = sony;
            break;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
            l = nintendo;
            break;
        default:
            break;
    }
    memcpy(out, l, sizeof xbox);
}

bool connected() { return pad && SDL_GameControllerGetAttached(pad); }

void scan_pads() {
    if (connected()) return;
    if (pad) {
        SDL_GameControllerClose(pad);
        pad = nullptr;
        motion_pad_gone();
        pad_layout_shown.store(-1);
        for (auto& l : pad_labels) l.store(0);
        rt_log("input: gamepad disconnected");
    }
    for (int i = 0, n = SDL_NumJoysticks(); i < n && !pad; i++)
        if (SDL_IsGameController(i)) pad = SDL_GameControllerOpen(i);
    if (!pad) return;
    pad_rumble = SDL_GameControllerHasRumble(pad) == SDL_TRUE;
    int32_t l[4];
    labels_of(pad, l);
    for (int i = 0; i < 4; i++) pad_labels[i].store(l[i] >= 1 && l[i] <= 8 ? l[i] : 0);
    pad_east_a = l[1] == 1;
    pad_layout = -1;
    const InputSensors* s = sensors.load();
    bool motion = s->has(pad, INPUT_SENSOR_GYRO) && s->has(pad, INPUT_SENSOR_ACCEL);
    const char* name = SDL_GameControllerName(pad);
    rt_log("input: gamepad \"%s\" (%s, %s, east button %s)", name ? name : "", pad_rumble ? "rumble" : "no rumble",
           motion ? "gyro and accelerometer" : "no motion sensors", pad_east_a ? "labelled A" : "not labelled A");
}

// The open pad's buttons as SDL holds them now, by position into pd[1..20].
void pad_buttons(uint8_t* pd) {
    static const SDL_GameControllerButton map[PAD_COUNT] = {
        SDL_CONTROLLER_BUTTON_INVALID,       SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,
        SDL_CONTROLLER_BUTTON_X,             SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_START,         SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_UP,       SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        // SDL counts the paddles facing the back of the pad: PADDLE1 and PADDLE3 are the right-hand ones.
        SDL_CONTROLLER_BUTTON_INVALID,       SDL_CONTROLLER_BUTTON_INVALID,    SDL_CONTROLLER_BUTTON_PADDLE2,
        SDL_CONTROLLER_BUTTON_PADDLE1,       SDL_CONTROLLER_BUTTON_PADDLE4,    SDL_CONTROLLER_BUTTON_PADDLE3,
    };
    for (int p = 1; p < PAD_COUNT; p++)
        if (map[p] != SDL_CONTROLLER_BUTTON_INVALID) pd[p] = SDL_GameControllerGetButton(pad, map[p]) != 0;
    pd[PAD_ZL] = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 16384;
    pd[PAD_ZR] = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 16384;
}

// SDL's joystick events, which come only from the joystick updates made under the input lock (the
// polls and the motion thread; the window's event loop does not update joysticks): SDL has
// already stored the change an event reports, so the buttons read here are the pad's state at that
// moment, a press included that the next event lets go again before a poll. The events are
// dropped: nothing else reads them.
int pad_event_filter(void* data, SDL_Event* e) {
    SDL_JoystickID which;
    switch (e->type) {
        case SDL_JOYAXISMOTION: which = e->jaxis.which; break;
        case SDL_JOYHATMOTION: which = e->jhat.which; break;
        case SDL_JOYBUTTONDOWN: which = e->jbutton.which; break;
        default: return next_filter ? next_filter(data, e) : 1;
    }
    if (pad && which == SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))) {
        uint8_t pd[PAD_COUNT] = {};
        pad_buttons(pd);
        uint32_t bits = 0;
        for (int p = 1; p < PAD_COUNT; p++) bits |= (uint32_t)pd[p] << p;
        for (auto& t : pad_taps) t.fetch_or(bits);
    }
    return 0;
}

// The pad's buttons by position into pd[1..20]; 1 when a connected pad was read.
int pad_physical(uint8_t* pd) {
    if (!connected()) {
        uint64_t now_ms = input_clocks()->now_ns() / 1000000;
        if (now_ms >= next_scan) {
            next_scan = now_ms + 1000;
            scan_pads();
        }
    }
    SDL_GameControllerUpdate();
    if (!connected()) return 0;
    pad_buttons(pd);
    return 1;
}

int pad_layout_get() {
    unsigned v = (unsigned)cfg_version();
    if (pad_layout >= 0 && v == pad_layout_seen) return pad_layout;
    pad_layout_seen = v;
    const char* setting = cfg_value("QUIL_PAD_LAYOUT");
    int l = input_pad_layout_pick(setting, pad_east_a);
    if (l != pad_layout) rt_log("input: gamepad layout %s (pad_layout = %s)", l ? "xbox" : "nintendo", setting);
    pad_layout = l;
    pad_layout_shown.store(l);
    return l;
}

void stick(SDL_GameControllerAxis x, SDL_GameControllerAxis y, float dead, int32_t* out) {
    input_pad_stick(SDL_GameControllerGetAxis(pad, x), -(int32_t)SDL_GameControllerGetAxis(pad, y), dead, out);
}

void sensors_ready(int id) {
    sensor_pad = id;
    sensor_ok = 0;
    const InputSensors* s = sensors.load();
    if (s->has(pad, INPUT_SENSOR_GYRO) && s->has(pad, INPUT_SENSOR_ACCEL) && s->enable(pad, INPUT_SENSOR_GYRO))
        sensor_ok = s->enable(pad, INPUT_SENSOR_ACCEL);
    if (sensor_ok) {
        rt_log("input: motion sensors on (gyro %.0f Hz, accelerometer %.0f Hz)", s->rate(pad, INPUT_SENSOR_GYRO),
               s->rate(pad, INPUT_SENSOR_ACCEL));
    } else {
        const char* name = SDL_GameControllerName(pad);
        rt_log("input: \"%s\" has no gyro and accelerometer: the six-axis sensor reads a controller at rest",
               name ? name : "");
    }
}

// One sensor sample of the open pad into the global fusion about every 4 ms. The input lock is
// held only while SDL is asked.
void motion_main(void*) {
    for (;;) {
        plat_wait_ns(4000000);
        plat_mutex_lock(&input_lock);
        float a[3], g[3];
        int fed = 0;
        if (connected()) {
            SDL_GameControllerUpdate();
            int id = (int)SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) + 1;
            if (id != sensor_pad) sensors_ready(id);
            const InputSensors* s = sensors.load();
            if (sensor_ok && s->read(pad, INPUT_SENSOR_ACCEL, a)) fed = s->read(pad, INPUT_SENSOR_GYRO, g) ? 1 : -1;
        }
        plat_mutex_unlock(&input_lock);
        if (fed <= 0 || !input_motion_enabled()) continue;
        double acc[3], gyro[3];
        input_motion_axes(a, g, acc, gyro);
        motion_feed(motion_global(), acc, gyro, input_clocks()->kern_ns());
    }
}

}  // namespace

void input_start() {
    binds_refresh();
    const char* in = cfg_get("QUIL_INPUT");
    if (in && strcmp(in, "none") == 0) {
        input_state_now.store(INPUT_OFF);
        rt_log("input: disabled (QUIL_INPUT=none)");
        return;
    }
    // Buttons by position; the pads are read here (not by the window's event loop), also while
    // the window is in the background.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_SENSORS, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        input_state_now.store(INPUT_KEYBOARD_ONLY);
        rt_log("input: SDL gamepad init failed (%s), keyboard only", SDL_GetError());
        return;
    }
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    // The joystick events that report presses go to the filter alone (with the auto-update hint
    // off they do not make SDL's event loop update the joysticks).
    SDL_GetEventFilter(&next_filter, &next_filter_data);
    SDL_SetEventFilter(pad_event_filter, next_filter_data);
    for (uint32_t type : {SDL_JOYAXISMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN}) SDL_EventState(type, SDL_ENABLE);
    input_state_now.store(INPUT_PAD);
    test_pad_attach();
    scan_pads();
    if (!pad) rt_log("input: no gamepad (keyboard only until one is connected)");
}

int pad_read(int reader, uint64_t* b, int32_t* sl, int32_t* sr) {
    uint8_t pd[PAD_COUNT] = {};
    int read = pad_physical(pd);
    uint8_t pressed[PAD_COUNT] = {};
    const uint32_t bits = pad_taps[reader].exchange(0);
    for (int p = 1; p < PAD_COUNT; p++) pressed[p] = read && (bits >> p & 1);
    pad_holds[reader].apply(pressed, pd);
    if (!read) return 0;
    *b |= input_map_pad_buttons(pd, pad_layout_get());
    unsigned v = (unsigned)cfg_version();
    if (stick_dead[0] < 0 || v != stick_dead_seen) {
        stick_dead_seen = v;
        stick_dead[0] = input_pad_deadzone(0);
        stick_dead[1] = input_pad_deadzone(1);
    }
    stick(SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, stick_dead[0], sl);
    stick(SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, stick_dead[1], sr);
    return 1;
}

void motion_pad_gone() {
    sensor_pad = 0;
    sensor_ok = 0;
}

void pad_test_reset() {
    for (int r = 0; r < PAD_READERS; r++) {
        pad_taps[r].store(0);
        pad_holds[r].clear();
    }
    memset(prev_k, 0, sizeof prev_k);
    memset(prev_p, 0, sizeof prev_p);
    prev_esc = 0;
    next_scan = 0;
}

namespace {

// Runs with the input lock held and input started.
struct Locked {
    Locked() {
        plat_mutex_lock(&input_lock);
        if (input_state_now.load() == INPUT_NOT_STARTED) input_start();
    }
    ~Locked() { plat_mutex_unlock(&input_lock); }
};

}  // namespace

void input_map_snapshot(InputMap* m) {
    Locked l;
    if (input_state_now.load() > 0) binds_refresh();
    *m = input_map;
}

int input_pad_read(uint64_t* buttons, int32_t* lx, int32_t* ly) {
    Locked l;
    uint64_t b = 0;
    int32_t sl[2] = {0, 0}, sr[2];
    int state = input_state_now.load();
    if (state > 0) binds_refresh();
    int read = state == INPUT_PAD && pad_read(PAD_READER_MENU, &b, sl, sr);
    *buttons = read ? b : 0;
    *lx = read ? sl[0] : 0;
    *ly = read ? sl[1] : 0;
    return read;
}

int input_pad_identity(int* south, int* layout) {
    {
        Locked l;
        if (input_state_now.load() != INPUT_PAD || !connected()) return 0;
        *layout = pad_layout_get();
    }
    *south = pad_labels[0].load();
    return 1;
}

int input_pad_label(int n) { return n >= 1 && n <= 4 ? pad_labels[n - 1].load() : 0; }

int input_pad_layout() { return pad_layout_shown.load(); }

int input_pad_stick_percent(double* pct) {
    Locked l;
    pct[0] = pct[1] = 0;
    if (input_state_now.load() != INPUT_PAD || !connected()) return 0;
    pct[0] = input_stick_percent(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX),
                                 SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    pct[1] = input_stick_percent(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX),
                                 SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
    return 1;
}

int input_capture(int reset, int* id) {
    uint8_t k[KEY_COUNT] = {}, p[PAD_COUNT] = {};
    int esc = 0;
    // A tap that goes down and up between two calls is in no held state: its message is.
    const int first = ikb_first_press_take();
    if (ikb_foreground()) {
        for (int key = 1; key < KEY_COUNT; key++) k[key] = (uint8_t)ikb_down(key);
        esc = ikb_escape();
    }
    Locked l;
    if (input_state_now.load() == INPUT_PAD) pad_physical(p);
    int r = INPUT_CAPTURE_NONE;
    if (reset) {
    } else if (first < 0 || (esc && !prev_esc)) {
        r = INPUT_CAPTURE_CANCEL;
    } else if (first > 0) {
        r = INPUT_CAPTURE_KEY, *id = first;
    } else {
        for (int key = 1; key < KEY_COUNT && !r; key++)
            if (k[key] && !prev_k[key]) r = INPUT_CAPTURE_KEY, *id = key;
        for (int b = 1; b < PAD_COUNT && !r; b++)
            if (p[b] && !prev_p[b]) r = INPUT_CAPTURE_PAD, *id = b;
    }
    memcpy(prev_k, k, sizeof k);
    memcpy(prev_p, p, sizeof p);
    prev_esc = esc;
    return r;
}

int input_rumble_triggers_enabled() { return cached_bool(triggers_on, triggers_seen, "QUIL_RUMBLE_TRIGGERS"); }

int input_rumble(uint16_t low, uint16_t high, uint32_t ms) {
    int triggers = input_rumble_triggers_enabled();
    plat_mutex_lock(&input_lock);
    int r = 0;
    if (input_state_now.load() == INPUT_PAD && connected() && pad_rumble) {
        r = SDL_GameControllerRumble(pad, low, high, ms) == 0;
        if (triggers) SDL_GameControllerRumbleTriggers(pad, high, high, ms);
    }
    plat_mutex_unlock(&input_lock);
    return r;
}

int input_motion_enabled() { return cached_bool(motion_on, motion_seen, "QUIL_MOTION"); }

void input_motion_start() {
    Locked l;
    if (motion_thread) return;
    if (!input_motion_enabled()) rt_log("input: motion off (QUIL_MOTION=0); it can be turned on while the game runs");
    if (input_state_now.load() != INPUT_PAD) {
        motion_thread = 2;
        return;
    }
    if (!plat_thread_spawn(motion_main, nullptr, "motion", 0)) rt_fatal("input: cannot start the motion thread");
    motion_thread = 1;
}

void input_motion_axes(const float* a, const float* g, double* acc, double* gyro) {
    acc[0] = a[0] / -9.80665f;
    acc[1] = a[2] / 9.80665f;
    acc[2] = a[1] / -9.80665f;
    gyro[0] = g[0];
    gyro[1] = -g[2];
    gyro[2] = g[1];
}

void input_test_sensors(const InputSensors* s) { sensors.store(s ? s : &sdl_sensors); }
