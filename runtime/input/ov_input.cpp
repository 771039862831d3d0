// The SDK's controller functions for the game: one connected controller (full-key with id 0
// docked, handheld with id 0x20 in handheld mode) whose state is the merged, gated input; touch
// screen, mouse and keyboard that report nothing; vibration into the gamepad's rumble motors and
// the six-axis sensor from the motion fusion. Invalid arguments end the program with a message
// that names the SDK function; handles of other devices are ignored, read neutral or at rest.
#include "runtime/input/ov_input.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/rt.h"
#include "runtime/input/input.h"
#include "runtime/input/motion_fusion.h"
#include "runtime/services/ov_system.h"

// Each function here answers one SDK call: it takes its arguments from the guest registers x[0]
// upward, reaches guest memory through ov_get, ov_put or ov_out, and leaves a result, where it has
// one, in x[0]. Pad reads are live only once the initialize, id and style calls have set the state
// under lock; otherwise they give a neutral record. Vibration values go from send_one to play,
// which stores them per side under vib_lock and has rumble_update mix both sides into two motor
// levels. Six-axis reads copy from the motion fusion while the sensor is started. The two locks
// are taken one after the other here, not nested.
const VibrationValue vib_neutral = {0, 160, 0, 320};

namespace {

// Pad service state, under `lock`.
PlatMutex lock;
// Set by InitializeNpad; until then pad reads are neutral.
int enabled;
// Starts at 1, so a game that names no supported ids still gets its controller. Disconnecting
// clears it, and a later id list that contains the connected id sets it again.
int allowed = 1;
uint32_t styles = STYLE_FULL_KEY;
// Shared by pad, mouse and keyboard reads, so the numbers one device sees rise but may skip.
int64_t sample;
int mouse_ready, keyboard_ready;
std::atomic<int> trace{-1};   // QUIL_HID_TRACE, read at the first state read
uint64_t traced_buttons;
int traced_live;
std::atomic<int64_t> touch_states_count, touch_state_count;
std::atomic<int32_t> six_running;

// Vibration state, under `vib_lock`.
PlatMutex vib_lock;
// Index 0 is the left side, 1 the right, as in the device index of a handle.
VibrationValue vib_last[2] = {vib_neutral, vib_neutral};
// Arrival time of each side's value; 0 means none has come yet.
uint64_t vib_at[2];
int vib_allowed = 1;
// What the gamepad was last given and when; rumble_update compares against these to decide whether
// to send again.
uint16_t sent_low, sent_high;
uint64_t sent_at;
float rumble_strength = 1.3f;
float rumble_curve = 0.6f;
unsigned rumble_cfg_seen = ~0u;
int rumble_cfg_logged;

// One-time log flags.
std::atomic<int> once_vib_init, once_vib_foreign, once_vib_handles, once_six_handles, once_six_start,
    once_six_foreign, once_six_live, once_six_rest, once_first_value, once_first_nonzero;

// The exchange gives true to one caller only, even when several threads arrive together.
bool once(std::atomic<int>& flag) { return !flag.exchange(1); }

// These three are worked out at each call, so when ov_handheld changes, the accepted id, style and
// handles change together, and handles given out before no longer match.
uint32_t connected_id() { return ov_handheld() ? NPAD_HANDHELD : 0; }
uint32_t live_style() { return ov_handheld() ? STYLE_HANDHELD : STYLE_FULL_KEY; }
uint32_t own_type() { return ov_handheld() ? STYLE_INDEX_HANDHELD : STYLE_INDEX_FULL_KEY; }

bool valid_id(uint32_t id) { return id <= 7 || id == 16 || id == 32; }

// The id behind a guest pointer; a null or unreadable one ends the program.
uint32_t read_id(uint64_t addr, const char* name) {
    uint32_t id;
    char who[64];
    snprintf(who, sizeof who, "nn::hid::%s", name);
    if (!addr) rt_fatal("nn::hid::%s: null controller id", name);
    if (!ov_get(who, addr, &id, sizeof id)) rt_fatal("nn::hid::%s: the controller id is not guest memory", name);
    return id;
}

uint32_t checked_id(uint64_t addr, const char* name) {
    // An unknown but readable id is fine for callers of read_id, which just treat it as not
    // connected; checked_id ends the program for it.
    uint32_t id = read_id(addr, name);
    if (!valid_id(id)) rt_fatal("nn::hid::%s: invalid controller id %#x", name, id);
    return id;
}

uint32_t read_handle(uint64_t addr, const char* name) {
    uint32_t h;
    char who[80];
    snprintf(who, sizeof who, "nn::hid::detail::%s", name);
    if (!addr || !ov_get(who, addr, &h, sizeof h)) rt_fatal("nn::hid::detail::%s: null handle", name);
    return h;
}

// The device index of a vibration handle of the connected controller, else -1.
int vibration_side(uint32_t h) {
    // A handle holds the type in byte 0, the id in byte 1 and the device index in byte 2: 0x10003
    // is type 3, id 0, index 1.
    uint32_t index = (h >> 16) & 0xff;
    if ((h & 0xff) != own_type() || ((h >> 8) & 0xff) != connected_id() || index > 1) return -1;
    return (int)index;
}

// Same byte layout as a vibration handle, but only one device index is accepted.
bool six_axis_ours(uint32_t h) {
    return (h & 0xff) == own_type() && ((h >> 8) & 0xff) == connected_id() && ((h >> 16) & 0xff) == SIX_AXIS_DEVICE;
}

void vib_foreign(uint32_t h) {
    if (once(once_vib_foreign))
        rt_log("hid: vibration call for handle %#x, not a device of the connected controller: ignored", h);
}

void six_foreign(uint32_t h) {
    if (once(once_six_foreign))
        rt_log("hid: six-axis call for handle %#x, not the connected controller's sensor: reads at rest", h);
}

// ---------------------------------------------------------------------------------------------
// Rumble

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The part of a band's energy that goes to the light motor: 0 at 160 Hz and below, 1 at 320 Hz
// and above, logarithmic in between.
float light_share(float f) {
    if (f <= 160) return 0;
    if (f >= 320) return 1;
    // One octave spans the whole range, so 240 Hz gives log2(1.5), about 0.58 for the light motor
    // and 0.42 for the heavy one.
    return std::log2(f / 160);
}

bool finite_value(const VibrationValue& v) {
    return std::isfinite(v.amp_low) && std::isfinite(v.freq_low) && std::isfinite(v.amp_high) &&
           std::isfinite(v.freq_high);
}

// ---------------------------------------------------------------------------------------------
// Pads

void hid_trace_state(bool live, const NpadState& s, uint32_t want, uint32_t id) {
    // -1 means not read yet. Two threads may both read the setting here, which does no harm as
    // they store the same answer; later changes of the setting are not seen.
    int on = trace.load();
    if (on < 0) {
        on = cfg_bool("QUIL_HID_TRACE");
        trace.store(on);
    }
    if (!on) return;
    plat_mutex_lock(&lock);
    if (live && !traced_live) {
        traced_live = 1;
        rt_log("hid: first live GetNpadStates (style %u id %#x)", want, id);
    }
    // Logs a new non-zero button pattern, not releases. Since traced_buttons also takes the zero
    // of a release, pressing the same button again is logged again. Reads that are not live are
    // logged at every 600th number, to keep polling from flooding the log.
    if (s.buttons && s.buttons != traced_buttons)
        rt_log("hid: GetNpadStates buttons %#llx (sample %lld style %u)", (unsigned long long)s.buttons,
               (long long)s.sampling, want);
    else if (!live && s.sampling % 600 == 0)
        rt_log("hid: GetNpadStates not live (sample %lld want %u id %#x styles %#x enabled %d allowed %d)",
               (long long)s.sampling, want, id, styles, enabled, allowed);
    traced_buttons = s.buttons;
    plat_mutex_unlock(&lock);
}

// The states read: one record whatever the count; the result is 0 for a count below 1, else 1.
uint64_t npad_states(uint64_t out, int count, uint64_t id_addr, uint32_t want) {
    // Read before the count is looked at, so a null id ends the program even when no states are
    // asked for.
    uint32_t id = read_id(id_addr, "GetNpadStates");
    if (count < 1) return 0;
    if (!out) rt_fatal("nn::hid::GetNpadStates: null output");
    NpadState s = {};
    plat_mutex_lock(&lock);
    // Neutral reads advance the number too.
    s.sampling = ++sample;
    // A want of 0, as the Joy-Con reads pass, is never live. Otherwise the style asked for must be
    // the one of the current mode and also among those the game declared.
    bool live = want && enabled && allowed && id == connected_id() && want == live_style() && (want & styles);
    plat_mutex_unlock(&lock);
    if (live) {
        s.attributes = ATTR_CONNECTED;
        // Polled after the lock is released, so the input code does not run under it.
        input_poll(&s.buttons, &s.lx, &s.ly, &s.rx, &s.ry);
    }
    hid_trace_state(live, s, want, id);
    ov_put("nn::hid::GetNpadStates", out, &s, sizeof s);
    return 1;
}

void ov_initialize_npad(Cpu*) {
    plat_mutex_lock(&lock);
    enabled = 1;
    plat_mutex_unlock(&lock);
    rt_log("hid: controllers initialized (one connected %s controller)", ov_handheld() ? "handheld" : "full-key");
}

void ov_supported_ids(Cpu* c) {
    uint64_t list = c->x[0], n = c->x[1];
    uint32_t ids[10];
    // The limit is tested first: it keeps n * 4 within ids and stops a huge n from overflowing the
    // product.
    if (n > 10 || (!list && n > 0) || (n && !ov_get("nn::hid::SetSupportedNpadIdType", list, ids, n * 4)))
        rt_fatal("nn::hid::SetSupportedNpadIdType: invalid id list (%llu ids)", (unsigned long long)n);
    // An empty list finds nothing and so turns the controller off.
    int found = 0;
    for (uint64_t i = 0; i < n; i++) found |= ids[i] == connected_id();
    plat_mutex_lock(&lock);
    allowed = found;
    plat_mutex_unlock(&lock);
}

void ov_supported_styles(Cpu* c) {
    plat_mutex_lock(&lock);
    // Only stored here; each read tests it anew, so the order relative to the other setup calls
    // does not matter.
    styles = (uint32_t)c->x[0];
    plat_mutex_unlock(&lock);
}

void ov_style_set(Cpu* c) {
    uint32_t id = read_id(c->x[0], "GetNpadStyleSet");
    plat_mutex_lock_shared(&lock);
    // At most one style is reported, the one of the current mode, and only if the game supports
    // it.
    uint32_t r = enabled && allowed && id == connected_id() ? styles & live_style() : 0;
    plat_mutex_unlock_shared(&lock);
    c->x[0] = r;
}

void ov_states_full_key(Cpu* c) { c->x[0] = npad_states(c->x[0], (int32_t)c->x[1], c->x[2], STYLE_FULL_KEY); }
void ov_states_handheld(Cpu* c) { c->x[0] = npad_states(c->x[0], (int32_t)c->x[1], c->x[2], STYLE_HANDHELD); }
// Joy-Con reads pass style 0: the game gets a neutral, numbered record and a count of 1.
void ov_states_joycon(Cpu* c) { c->x[0] = npad_states(c->x[0], (int32_t)c->x[1], c->x[2], 0); }
// The single-state forms have no count, so the id comes in x[1] instead of x[2].
void ov_state_full_key(Cpu* c) { c->x[0] = npad_states(c->x[0], 1, c->x[1], STYLE_FULL_KEY); }
void ov_state_handheld(Cpu* c) { c->x[0] = npad_states(c->x[0], 1, c->x[1], STYLE_HANDHELD); }
void ov_state_joycon(Cpu* c) { c->x[0] = npad_states(c->x[0], 1, c->x[1], 0); }

void ov_hold_type(Cpu* c) {
    // The type is checked but not kept; it has no effect on the states read.
    int32_t t = (int32_t)c->x[0];
    if (t != 0 && t != 1) rt_fatal("nn::hid::SetNpadJoyHoldType: invalid hold type %lld", (long long)t);
}

void ov_disconnect(Cpu* c) {
    uint32_t id = read_id(c->x[0], "DisconnectNpad");
    // Other ids were not connected to begin with, so there is nothing to do for them.
    if (id != connected_id()) return;
    plat_mutex_lock(&lock);
    allowed = 0;
    plat_mutex_unlock(&lock);
}

void ov_controller_support(Cpu* c) {
    // Answers at once, without showing anything: one controller, with the connected id. A null
    // result pointer is accepted.
    if (c->x[0]) {
        ControllerSupportResult r = {1, {0, 0, 0}, connected_id()};
        ov_put("nn::hid::ShowControllerSupport", c->x[0], &r, sizeof r);
    }
    c->x[0] = 0;
}

// ---------------------------------------------------------------------------------------------
// Touch screen, mouse, keyboard

void nothing(Cpu*) {}

// A zeroed state of n bytes whose sampling number is the counter's next value.
void put_sampled(const char* who, uint64_t out, size_t n, int64_t sampling) {
    // The buffer has the size of the largest touch state, so n must not exceed TOUCH_STATE_16. All
    // bytes after the number stay zero, which reads as no touches.
    uint8_t buf[TOUCH_STATE_16] = {};
    memcpy(buf, &sampling, sizeof sampling);
    ov_put(who, out, buf, n);
}

void ov_touch_states(Cpu* c) {
    uint64_t out = c->x[0];
    int32_t count = (int32_t)c->x[1];
    // A null output yields 0 states here, where the pad and mouse reads end the program.
    if (!out || count < 1) {
        c->x[0] = 0;
        return;
    }
    // The plural and singular touch reads count separately, on atomics, so neither needs the lock.
    put_sampled("nn::hid::GetTouchScreenStates", out, TOUCH_STATE_16, ++touch_states_count);
    c->x[0] = 1;
}

void touch_state(Cpu* c, size_t n) {
    if (c->x[0]) put_sampled("nn::hid::GetTouchScreenState", c->x[0], n, ++touch_state_count);
}
void ov_touch_state_1(Cpu* c) { touch_state(c, TOUCH_STATE_1); }
void ov_touch_state_8(Cpu* c) { touch_state(c, TOUCH_STATE_8); }
void ov_touch_state_16(Cpu* c) { touch_state(c, TOUCH_STATE_16); }

void ov_initialize_mouse(Cpu*) {
    plat_mutex_lock(&lock);
    mouse_ready = 1;
    plat_mutex_unlock(&lock);
}

void ov_initialize_keyboard(Cpu*) {
    plat_mutex_lock(&lock);
    keyboard_ready = 1;
    plat_mutex_unlock(&lock);
}

// The next sampling number when the device was initialised; 0 when it was not.
int64_t next_sample(const int* ready) {
    // The flag comes in as a pointer so that it is read under the lock, together with the counter.
    // Since the counter is raised before use, a real number is at least 1 and 0 can stand for not
    // initialised.
    plat_mutex_lock(&lock);
    int64_t s = *ready ? ++sample : 0;
    plat_mutex_unlock(&lock);
    return s;
}

void ov_mouse_states(Cpu* c) {
    uint64_t out = c->x[0];
    // Tested before the output pointer: a null output with a count of 0 just returns 0.
    if ((int32_t)c->x[1] < 1) {
        c->x[0] = 0;
        return;
    }
    if (!out) rt_fatal("nn::hid::GetMouseStates: null output");
    MouseState s = {};
    if (!(s.sampling = next_sample(&mouse_ready))) rt_fatal("nn::hid::GetMouseStates before InitializeMouse");
    ov_put("nn::hid::GetMouseStates", out, &s, sizeof s);
    c->x[0] = 1;
}

void ov_keyboard_state(Cpu* c) {
    uint64_t out = c->x[0];
    if (!out) rt_fatal("nn::hid::GetKeyboardState: null output");
    KeyboardState s = {};
    // Sampling is assigned inside the test, so the one call both checks for initialisation and
    // numbers the state.
    if (!(s.sampling = next_sample(&keyboard_ready))) rt_fatal("nn::hid::GetKeyboardState before InitializeKeyboard");
    ov_put("nn::hid::GetKeyboardState", out, &s, sizeof s);
}

// ---------------------------------------------------------------------------------------------
// Vibration

struct VibRow {
    // A bit of the style set, how many vibration devices that style has, and the handle of its
    // first device without the id.
    int bit, devices;
    uint32_t base;
};
// The order is the priority: the first row whose bit is set wins. A set with bits 0 and 1 gives
// base 0x3, and one with bits 29 and 30 gives 0x21.
const VibRow vib_rows[] = {{0, 2, 0x3},  {1, 2, 0x4}, {2, 2, 0x5},  {3, 1, 0x6},  {4, 1, 0x10007},
                           {5, 1, 0x8},  {10, 1, 0xd}, {8, 2, 0x4}, {30, 2, 0x21}, {29, 2, 0x20}};

// Writes n handles (base | id << 8) + k * 0x10000; 0 when the output is refused.
void put_handles(const char* who, uint64_t out, uint32_t base, uint32_t id, int n) {
    // Room for two handles, so n must be at most 2, the largest device count in use.
    uint32_t h[2];
    // Base 0x20 with id 0x20 gives 0x2020, then 0x12020 for the second device.
    for (int k = 0; k < n; k++) h[k] = (base | id << 8) + (uint32_t)k * 0x10000;
    if (n) ov_put(who, out, h, (size_t)n * sizeof h[0]);
}

void ov_vibration_handles(Cpu* c) {
    uint64_t out = c->x[0];
    int32_t count = (int32_t)c->x[1];
    uint32_t id = checked_id(c->x[2], "GetVibrationDeviceHandles");
    uint32_t set = (uint32_t)c->x[3];
    // Set once all arguments are read, as x[0] is also the output address; the early returns below
    // then report no devices.
    c->x[0] = 0;
    if (count < 1 || !set) return;
    if (!out) rt_fatal("nn::hid::GetVibrationDeviceHandles: no handle array for %d handles (styles %#x)", count, set);
    // Reads the settings, and logs them the first time, before a value is sent. The lock is needed
    // because rumble_cfg writes fields that rumble_update reads.
    plat_mutex_lock(&vib_lock);
    rumble_cfg();
    plat_mutex_unlock(&vib_lock);
    const char* r = cfg_get("QUIL_RUMBLE");
    // Only the exact text 0 turns vibration off; with the setting absent the devices are reported.
    if (r && strcmp(r, "0") == 0) {
        if (once(once_vib_handles)) rt_log("hid: no vibration devices (QUIL_RUMBLE=%u)", 0u);
        return;
    }
    int n = 0;
    uint32_t base = 0;
    for (const VibRow& row : vib_rows)
        if (set >> row.bit & 1) {
            // A smaller array gets only the first handles.
            n = row.devices < count ? row.devices : count;
            base = row.base;
            break;
        }
    put_handles("nn::hid::GetVibrationDeviceHandles", out, base, id, n);
    if (once(once_vib_handles))
        rt_log("hid: the game asked for its vibration devices (first handle %#x)", n ? base | id << 8 : 0u);
    c->x[0] = (uint32_t)n;
}

void ov_vib_init(Cpu* c) {
    uint32_t h = read_handle(c->x[0], "InitializeVibrationDevice");
    // A foreign handle is logged once and still gets the success result 0.
    if (vibration_side(h) < 0)
        vib_foreign(h);
    else if (once(once_vib_init))
        rt_log("hid: the game initialized its vibration devices (handle %#x)", h);
    c->x[0] = 0;
}

void send_one(uint64_t handle_addr, uint64_t value_addr, const char* name) {
    uint32_t h = read_handle(handle_addr, name);
    // The value is read before the handle's side is looked at, so an unreadable value ends the
    // program even for a foreign handle.
    VibrationValue v;
    if (!value_addr || !ov_get("nn::hid::detail::SendVibrationValue", value_addr, &v, sizeof v))
        rt_fatal("nn::hid::detail::SendVibrationValue: null value");
    int side = vibration_side(h);
    if (side < 0) vib_foreign(h);
    // For a foreign handle side is -1, which play ignores.
    play(side, &v);
}

void ov_vib_send(Cpu* c) {
    send_one(c->x[0], c->x[1], "SendVibrationValue");
    c->x[0] = 0;
}

void ov_vib_send_many(Cpu* c) {
    uint64_t handles = c->x[0], values = c->x[1];
    int32_t n = (int32_t)c->x[2];
    if (n < 0 || (n > 0 && (!handles || !values)))
        rt_fatal("nn::hid::detail::SendVibrationValues: invalid batch (%d values)", n);
    // Handles are 4 bytes and values 16 (four floats) apart: item 3 is at handles + 12 and values
    // + 48. Each item goes through play separately, so the mix is recomputed per item and the send
    // intervals in rumble_update limit the traffic.
    for (int32_t i = 0; i < n; i++) send_one(handles + 4ull * i, values + 16ull * i, "SendVibrationValues");
    c->x[0] = 0;
}

void ov_vib_actual(Cpu* c) {
    uint64_t out = c->x[0];
    if (!out) rt_fatal("nn::hid::detail::GetActualVibrationValue: null output");
    uint32_t h = read_handle(c->x[1], "GetActualVibrationValue");
    int side = vibration_side(h);
    // Stays neutral for a foreign handle. For an own one it is the value last stored by play,
    // whether or not vibration is permitted or the motors were updated for it.
    VibrationValue v = vib_neutral;
    if (side >= 0) {
        plat_mutex_lock_shared(&vib_lock);
        v = vib_last[side];
        plat_mutex_unlock_shared(&vib_lock);
    } else {
        vib_foreign(h);
    }
    ov_put("nn::hid::detail::GetActualVibrationValue", out, &v, sizeof v);
    c->x[0] = 0;
}

void ov_vib_info(Cpu* c) {
    uint64_t out = c->x[0];
    if (!out) rt_fatal("nn::hid::detail::GetVibrationDeviceInfo: null output");
    uint32_t h = read_handle(c->x[1], "GetVibrationDeviceInfo");
    int side = vibration_side(h);
    // A foreign handle reads as zeros; an own one gives 1 for the left and 2 for the right side in
    // the second field.
    VibrationDeviceInfo info = {0, 0};
    if (side >= 0)
        info = {1, (uint32_t)side + 1};
    else
        vib_foreign(h);
    ov_put("nn::hid::detail::GetVibrationDeviceInfo", out, &info, sizeof info);
    c->x[0] = 0;
}

void ov_vib_mounted(Cpu* c) {
    uint64_t out = c->x[0];
    if (!out) rt_fatal("nn::hid::detail::IsVibrationDeviceMounted: null output");
    uint32_t h = read_handle(c->x[1], "IsVibrationDeviceMounted");
    // Own devices count as mounted whether or not a physical gamepad is present.
    uint8_t mounted = vibration_side(h) >= 0;
    if (!mounted) vib_foreign(h);
    ov_put("nn::hid::detail::IsVibrationDeviceMounted", out, &mounted, 1);
    c->x[0] = 0;
}

void ov_vib_permitted(Cpu* c) {
    uint64_t out = c->x[0];
    if (!out) rt_fatal("nn::hid::detail::IsVibrationPermitted: null output");
    plat_mutex_lock_shared(&vib_lock);
    uint8_t permitted = vib_allowed != 0;
    plat_mutex_unlock_shared(&vib_lock);
    ov_put("nn::hid::detail::IsVibrationPermitted", out, &permitted, 1);
    c->x[0] = 0;
}

void ov_vib_permit(Cpu* c) {
    // Only the low byte counts: the AArch64 calling convention leaves the upper bits of a bool
    // argument unspecified.
    bool permit = (c->x[0] & 0xff) != 0;
    plat_mutex_lock(&vib_lock);
    vib_allowed = permit;
    // Applied at once: withdrawing permission makes both levels 0, which stops running motors
    // without waiting for the next value. Granting it lets values that are still recent take
    // effect again.
    rumble_update(input_clocks()->kern_ns());
    plat_mutex_unlock(&vib_lock);
    c->x[0] = 0;
}

// ---------------------------------------------------------------------------------------------
// Six-axis sensor

void ov_six_axis_handles(Cpu* c) {
    uint64_t out = c->x[0];
    int32_t count = (int32_t)c->x[1];
    uint32_t id = checked_id(c->x[2], "GetSixAxisSensorHandles");
    uint32_t s = (uint32_t)c->x[3];
    // Stricter than the vibration handles, where an empty request just returns 0.
    if (!out || count < 1) rt_fatal("nn::hid::GetSixAxisSensorHandles: invalid arguments (count %d)", count);
    int n = 0;
    uint32_t base = 0;
    // Styles without a sensor. They are tested before bits 8 and 6, so a set that mixes them with
    // one of those gets no handle.
    const uint32_t none = 1u << 7 | 1u << 9 | 1u << 10 | 1u << 11;
    // The first matching test wins: bits 0 and 1 together give 0x20003, bit 1 alone 0x20004. Bit 2
    // gives two handles, 0x5 and 0x10005 before the id is added. Bit 6 counts only while bits 29
    // and 30 are clear.
    if (s & 3)
        n = 1, base = s & 1 ? 0x20003 : 0x20004;
    else if (s & 4)
        n = 2, base = 0x5;
    else if (s & 8)
        n = 1, base = 0x6;
    else if (s & 16)
        n = 1, base = 0x10007;
    else if (s & 32)
        n = 1, base = 0x20003;
    else if (s & none)
        n = 0;
    else if (s & 1u << 8)
        n = 1, base = 0x20004;
    else if ((s & (1u << 6 | 1u << 29 | 1u << 30)) == 1u << 6)
        n = 1, base = 0x20003;
    if (n > count) n = count;
    put_handles("nn::hid::GetSixAxisSensorHandles", out, base, id, n);
    if (once(once_six_handles))
        rt_log("hid: the game asked for its six-axis sensor (first handle %#x)", n ? base | id << 8 : 0u);
    c->x[0] = (uint32_t)n;
}

void ov_six_start(Cpu* c) {
    uint32_t h = read_handle(c->x[0], "StartSixAxisSensor");
    if (!six_axis_ours(h)) {
        six_foreign(h);
    } else {
        if (once(once_six_start)) rt_log("hid: the game started the six-axis sensor (handle %#x)", h);
        // Makes the next sample take its orientation from gravity and zero the angles, also when
        // the sensor was already running. The running flag is set last, so reads stay at rest
        // until both calls are done.
        motion_restart(motion_global());
        input_motion_start();
        six_running.store(1);
    }
    c->x[0] = 0;
}

void ov_six_stop(Cpu* c) {
    uint32_t h = read_handle(c->x[0], "StopSixAxisSensor");
    // Only reads are affected: they return the rest state from now on, while the fusion keeps what
    // it holds.
    if (six_axis_ours(h))
        six_running.store(0);
    else
        six_foreign(h);
    c->x[0] = 0;
}

// Fills max states newest first, from the fusion or at rest; the result is max (0 below 1).
int six_fill(uint64_t out, int32_t max, uint64_t handle_addr, const char* name) {
    if (max < 1) return 0;
    if (!out) rt_fatal("nn::hid::detail::%s: null output", name);
    uint32_t h = read_handle(handle_addr, name);
    char who[80];
    snprintf(who, sizeof who, "nn::hid::detail::%s", name);
    // The size is computed in 64 bits, so a large max cannot wrap it. When the range is refused
    // nothing is written, but max is still returned.
    if (!ov_out(who, out, (size_t)max * sizeof(MotionState))) return max;
    // After the check the guest address is used directly as a pointer.
    MotionState* states = (MotionState*)out;
    bool running = six_running.load() != 0;
    int n = 0;
    // A copy of the ring, so the fusion's lock is not held while guest memory is written.
    MotionState live[MOTION_RING];
    if (!six_axis_ours(h)) {
        six_foreign(h);
    } else if (running && input_motion_enabled()) {
        // The current time lets motion_read drop samples that are 200 ms old; n is then 0 and the
        // rest state is used below.
        n = motion_read(motion_global(), live, max < MOTION_RING ? max : MOTION_RING, input_clocks()->kern_ns());
    }
    // With max 16 and 4 samples, states 4 to 15 repeat live[3], so the game gets as many as it
    // asked for.
    if (n > 0) {
        // The oldest state returned stands in for the ones the ring does not hold.
        for (int i = 0; i < max; i++) states[i] = live[i < n ? i : n - 1];
        if (once(once_six_live)) rt_log("hid: first six-axis read with live motion (%u samples)", (unsigned)n);
        return max;
    }
    for (int i = 0; i < max; i++) states[i] = motion_rest();
    // Logged only for a started sensor; rest is the expected answer before the start.
    if (running && six_axis_ours(h) && once(once_six_rest))
        rt_log("hid: six-axis read with no motion samples: at rest (%u states)", (unsigned)max);
    return max;
}

void ov_six_states(Cpu* c) {
    uint64_t count = c->x[0];
    if (!count) rt_fatal("nn::hid::detail::GetSixAxisSensorStates: null count");
    // A max below 1 writes a count of 0 and leaves the states alone.
    int32_t n = six_fill(c->x[1], (int32_t)c->x[2], c->x[3], "GetSixAxisSensorStates");
    ov_put("nn::hid::detail::GetSixAxisSensorStates", count, &n, sizeof n);
    c->x[0] = 0;
}

void ov_six_state(Cpu* c) {
    six_fill(c->x[0], 1, c->x[1], "GetSixAxisSensorState");
    c->x[0] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rumble

void play(int side, const VibrationValue* v) {
    if (!v) rt_fatal("nn::hid::detail::SendVibrationValue: null value");
    if (side < 0) return;
    // One field that is NaN or infinite replaces the whole value, so it cannot reach the mix or be
    // read back by the game.
    VibrationValue x = finite_value(*v) ? *v : vib_neutral;
    const char* which = side ? "right" : "left";
    if (once(once_first_value))
        rt_log("hid: first vibration value from the game: %s %.2f@%.0f Hz %.2f@%.0f Hz", which, x.amp_low, x.freq_low,
               x.amp_high, x.freq_high);
    // Amplitudes up to 0.01 are taken as silence for this message only; they are still played.
    if ((x.amp_low > 0.01f || x.amp_high > 0.01f) && once(once_first_nonzero))
        rt_log("hid: first non-zero vibration from the game: %s %.2f@%.0f Hz %.2f@%.0f Hz", which, x.amp_low,
               x.freq_low, x.amp_high, x.freq_high);
    uint64_t now = input_clocks()->kern_ns();
    plat_mutex_lock(&vib_lock);
    // Time and value change under the same lock as the update, so the mix does not see a new time
    // with an old value.
    vib_at[side] = now;
    vib_last[side] = x;
    rumble_update(now);
    plat_mutex_unlock(&vib_lock);
}

void rumble_update(uint64_t now) {
    // The caller must hold vib_lock: this reads both sides and changes the settings and the sent
    // levels.
    rumble_cfg();
    float heavy = 0, light = 0;
    // Without permission the loop does not run and both levels stay 0.
    for (int i = 0; vib_allowed && i < 2; i++) {
        // Skips a side that has sent nothing or whose value has expired, so an old left value does
        // not linger in the mix while only the right side is sending. A time later than now,
        // possible because play reads the clock before locking, counts as fresh.
        if (!vib_at[i] || (now > vib_at[i] && now - vib_at[i] > (uint64_t)RUMBLE_MS * 1000000)) continue;
        const VibrationValue& v = vib_last[i];
        float al = clamp01(v.amp_low), ah = clamp01(v.amp_high);
        float sl = light_share(v.freq_low), sh = light_share(v.freq_high);
        // Each band is split between the motors by light_share and the parts add as energy:
        // amplitudes 0.6 and 0.8, both at 160 Hz, give heavy 1.0 and light 0.
        float h = std::sqrt(((1 - sl) * al) * ((1 - sl) * al) + ((1 - sh) * ah) * ((1 - sh) * ah));
        float l = std::sqrt((sl * al) * (sl * al) + (sh * ah) * (sh * ah));
        // Both sides share one pair of motors, so the stronger side decides instead of the sum.
        heavy = heavy > h ? heavy : h;
        light = light > l ? light : l;
    }
    // Two full bands in one motor reach 1.41, hence the clamp.
    uint16_t low = rumble_motor(clamp01(heavy), rumble_curve, rumble_strength);
    uint16_t high = rumble_motor(clamp01(light), rumble_curve, rumble_strength);
    bool on = low || high;
    bool changed = low != sent_low || high != sent_high;
    uint64_t since = now - sent_at;
    // Changes between non-zero levels go out at most every 10 ms. The sent levels are left alone,
    // so a later update still sees the difference; a stop is not held back.
    if (changed && on && since < 10000000) return;
    // Unchanged levels are renewed after 50 ms, since each send carries a limited duration;
    // silence is not repeated.
    if (!changed && (!on || since < 50000000)) return;
    input_rumble(low, high, on ? RUMBLE_MS : 0);
    sent_low = low;
    sent_high = high;
    sent_at = now;
}

void rumble_cfg() {
    unsigned v = (unsigned)cfg_version();
    // The caller holds vib_lock. Settings are parsed again only when their version has moved.
    if (v == rumble_cfg_seen) return;
    rumble_cfg_seen = v;
    double s = cfg_double("QUIL_RUMBLE_STRENGTH");
    // Written as a negation so that NaN also becomes 0. The setting is a percentage: 130 gives a
    // strength of 1.3, and 300 is the most.
    s = !(s > 0) ? 0 : s > 300 ? 300 : s;
    rumble_strength = (float)(s / 100);
    double c = cfg_double("QUIL_RUMBLE_CURVE");
    // NaN and values below 0.2 both become 0.2.
    c = !(c >= 0.2) ? 0.2 : c > 1.5 ? 1.5 : c;
    rumble_curve = (float)c;
    int triggers = input_rumble_triggers_enabled();
    if (!rumble_cfg_logged) {
        rumble_cfg_logged = 1;
        rt_log("hid: rumble strength %.0f%%, curve %.2f, triggers %s", rumble_strength * 100.0, rumble_curve,
               triggers ? "on" : "off");
    }
}

uint16_t rumble_motor(float a, float curve, float strength) {
    // NaN and negative amplitudes end here, before pow.
    if (!(a > 0) || !(strength > 0)) return 0;
    // The added 0.5 rounds to nearest: amplitude 0.25 with curve 0.5 and strength 1 gives 32767.5
    // + 0.5 = 32768. A curve below 1 lifts weak vibrations.
    float v = std::fma(65535.0f * strength, std::pow(a < 1 ? a : 1.0f, curve), 0.5f);
    // A strength above 1 can pass the range, and converting such a float to uint16_t would be
    // undefined.
    return v < 65535.0f ? (uint16_t)v : 65535;
}

void rumble_test_sent(uint16_t* low, uint16_t* high, uint64_t* at) {
    // One lock covers all three, so the levels and the time belong to the same send.
    plat_mutex_lock_shared(&vib_lock);
    *low = sent_low;
    *high = sent_high;
    *at = sent_at;
    plat_mutex_unlock_shared(&vib_lock);
}

void ov_input_test_reset() {
    // Puts back the starting state, but not the sampling counters or the one-time log flags. The
    // sent levels are zeroed without telling the gamepad, so motors that are running are not
    // stopped by this.
    plat_mutex_lock(&lock);
    enabled = 0;
    allowed = 1;
    styles = STYLE_FULL_KEY;
    mouse_ready = keyboard_ready = 0;
    plat_mutex_unlock(&lock);
    six_running.store(0);
    plat_mutex_lock(&vib_lock);
    vib_last[0] = vib_last[1] = vib_neutral;
    vib_at[0] = vib_at[1] = 0;
    vib_allowed = 1;
    sent_low = sent_high = 0;
    sent_at = 0;
    // Makes the next rumble_cfg read the settings again even if their version has not changed.
    rumble_cfg_seen = ~0u;
    plat_mutex_unlock(&vib_lock);
}

// The mangled names encode the argument types, so each overload of an SDK function needs its own
// entry, and a name must match exactly.
QUIL_OVERRIDE("_ZN2nn3hid14InitializeNpadEv", ov_initialize_npad);
QUIL_OVERRIDE("_ZN2nn3hid22SetSupportedNpadIdTypeEPKjm", ov_supported_ids);
QUIL_OVERRIDE("_ZN2nn3hid24SetSupportedNpadStyleSetENS_4util10BitFlagSetILi32ENS0_12NpadStyleTagEEE",
              ov_supported_styles);
QUIL_OVERRIDE("_ZN2nn3hid15GetNpadStyleSetERKj", ov_style_set);
QUIL_OVERRIDE("_ZN2nn3hid13GetNpadStatesEPNS0_16NpadFullKeyStateEiRKj", ov_states_full_key);
// The dual, left and right Joy-Con states share one function, as all of them read neutral.
QUIL_OVERRIDE("_ZN2nn3hid13GetNpadStatesEPNS0_16NpadJoyDualStateEiRKj", ov_states_joycon);
QUIL_OVERRIDE("_ZN2nn3hid13GetNpadStatesEPNS0_16NpadJoyLeftStateEiRKj", ov_states_joycon);
QUIL_OVERRIDE("_ZN2nn3hid13GetNpadStatesEPNS0_17NpadJoyRightStateEiRKj", ov_states_joycon);
QUIL_OVERRIDE("_ZN2nn3hid13GetNpadStatesEPNS0_17NpadHandheldStateEiRKj", ov_states_handheld);
QUIL_OVERRIDE("_ZN2nn3hid12GetNpadStateEPNS0_16NpadFullKeyStateERKj", ov_state_full_key);
QUIL_OVERRIDE("_ZN2nn3hid12GetNpadStateEPNS0_17NpadHandheldStateERKj", ov_state_handheld);
QUIL_OVERRIDE("_ZN2nn3hid12GetNpadStateEPNS0_16NpadJoyDualStateERKj", ov_state_joycon);
// Touch reads have no ready flag, unlike mouse and keyboard, so there is nothing to set up.
QUIL_OVERRIDE("_ZN2nn3hid21InitializeTouchScreenEv", nothing);
QUIL_OVERRIDE("_ZN2nn3hid20GetTouchScreenStatesILm16EEEiPNS0_16TouchScreenStateIXT_EEEi", ov_touch_states);
QUIL_OVERRIDE("_ZN2nn3hid19GetTouchScreenStateILm1EEEvPNS0_16TouchScreenStateIXT_EEE", ov_touch_state_1);
QUIL_OVERRIDE("_ZN2nn3hid19GetTouchScreenStateILm8EEEvPNS0_16TouchScreenStateIXT_EEE", ov_touch_state_8);
QUIL_OVERRIDE("_ZN2nn3hid19GetTouchScreenStateILm16EEEvPNS0_16TouchScreenStateIXT_EEE", ov_touch_state_16);
QUIL_OVERRIDE("_ZN2nn3hid18SetNpadJoyHoldTypeENS0_15NpadJoyHoldTypeE", ov_hold_type);
QUIL_OVERRIDE("_ZN2nn3hid14DisconnectNpadERKj", ov_disconnect);
QUIL_OVERRIDE("_ZN2nn3hid21ShowControllerSupportEPNS0_27ControllerSupportResultInfoERKNS0_20ControllerSupportArgE",
              ov_controller_support);
QUIL_OVERRIDE("_ZN2nn3hid15InitializeMouseEv", ov_initialize_mouse);
QUIL_OVERRIDE("_ZN2nn3hid18InitializeKeyboardEv", ov_initialize_keyboard);
QUIL_OVERRIDE("_ZN2nn3hid14GetMouseStatesEPNS0_10MouseStateEi", ov_mouse_states);
QUIL_OVERRIDE("_ZN2nn3hid16GetKeyboardStateEPNS0_13KeyboardStateE", ov_keyboard_state);
QUIL_OVERRIDE("_ZN2nn3hid25GetVibrationDeviceHandlesEPNS0_21VibrationDeviceHandleEiRKjNS_4util10BitFlagSetILi32ENS0_"
              "12NpadStyleTagEEE",
              ov_vibration_handles);
QUIL_OVERRIDE("_ZN2nn3hid23GetSixAxisSensorHandlesEPNS0_19SixAxisSensorHandleEiRKjNS_4util10BitFlagSetILi32ENS0_"
              "12NpadStyleTagEEE",
              ov_six_axis_handles);
QUIL_OVERRIDE("_ZN2nn3hid6detail25InitializeVibrationDeviceERKNS0_21VibrationDeviceHandleE", ov_vib_init);
QUIL_OVERRIDE("_ZN2nn3hid6detail18SendVibrationValueERKNS0_21VibrationDeviceHandleERKNS0_14VibrationValueE",
              ov_vib_send);
QUIL_OVERRIDE("_ZN2nn3hid6detail19SendVibrationValuesEPKNS0_21VibrationDeviceHandleEPKNS0_14VibrationValueEi",
              ov_vib_send_many);
QUIL_OVERRIDE("_ZN2nn3hid6detail23GetActualVibrationValueEPNS0_14VibrationValueERKNS0_21VibrationDeviceHandleE",
              ov_vib_actual);
QUIL_OVERRIDE("_ZN2nn3hid6detail22GetVibrationDeviceInfoEPNS0_19VibrationDeviceInfoERKNS0_21VibrationDeviceHandleE",
              ov_vib_info);
QUIL_OVERRIDE("_ZN2nn3hid6detail24IsVibrationDeviceMountedEPbRKNS0_21VibrationDeviceHandleE", ov_vib_mounted);
QUIL_OVERRIDE("_ZN2nn3hid6detail20IsVibrationPermittedEPb", ov_vib_permitted);
QUIL_OVERRIDE("_ZN2nn3hid6detail15PermitVibrationEb", ov_vib_permit);
QUIL_OVERRIDE("_ZN2nn3hid6detail18StartSixAxisSensorERKNS0_19SixAxisSensorHandleE", ov_six_start);
QUIL_OVERRIDE("_ZN2nn3hid6detail17StopSixAxisSensorERKNS0_19SixAxisSensorHandleE", ov_six_stop);
QUIL_OVERRIDE("_ZN2nn3hid6detail22GetSixAxisSensorStatesEPiPNS0_18SixAxisSensorStateEiRKNS0_19SixAxisSensorHandleE",
              ov_six_states);
QUIL_OVERRIDE("_ZN2nn3hid6detail21GetSixAxisSensorStateEPNS0_18SixAxisSensorStateERKNS0_19SixAxisSensorHandleE",
              ov_six_state);
