// The plt_ layer's controller calls: each goes to the runtime's nn::hid override on the calling
// thread's Cpu record, with its records copied to and from the guest stack; a test's stand-in
// answers them instead while one is installed.
#include <cstring>
#include <initializer_list>

#include "platform_modules/plt.h"
#include "platform_modules/plt_internal.h"

using plt_internal::Call;
using plt_internal::override_fn;

namespace {

const PltHidDouble* stand_in = nullptr;

// Arguments: plain values, or records copied onto the guest stack; out records come back.
struct Arg {
    // Used when both sizes below are 0; with a size set, the register gets the address of the
    // stack copy instead.
    uint64_t value;
    const void* in = nullptr;
    size_t in_n = 0;
    void* out = nullptr;
    size_t out_n = 0;
};

// Makes two passes over the same list: the first fills registers and stack copies, the second
// copies results out after the call. The position in the list is the register number, so the order
// must match the guest function's parameters.
uint64_t call(const char* sym, const char* name, std::initializer_list<Arg> args) {
    const GuestFn fn = override_fn(sym, name);
    Call k(name);
    // Room for four arguments, which is the longest list passed here (the vibration handles call).
    // A longer list needs a larger array.
    uint64_t at[4] = {};
    int i = 0;
    for (const Arg& a : args) {
        // One block serves both directions, so it takes the larger size. The block starts zeroed,
        // so an out record the override leaves alone comes back as zeros.
        const size_t n = a.in_n > a.out_n ? a.in_n : a.out_n;
        if (n) {
            at[i] = k.reserve(n);
            if (a.in) memcpy((void*)at[i], a.in, a.in_n);
            k.x(i) = at[i];
        } else {
            k.x(i) = a.value;
        }
        i++;
    }
    k.host(fn, false);
    i = 0;
    // The copies must be taken while k is alive: its destructor puts the stack pointer and
    // registers back, after the return value has been read from x0.
    for (const Arg& a : args) {
        if (a.out) memcpy(a.out, (const void*)at[i], a.out_n);
        i++;
    }
    return k.x(0);
}

// For guest parameters taken by reference: the four bytes go onto the guest stack and the register
// gets their address.
Arg id_ref(const uint32_t* id) { return {0, id, 4}; }
Arg value(uint64_t v) { return {v}; }

void state(const char* sym, const char* name, uint32_t style, PltNpadState* out, const uint32_t* id) {
    if (stand_in) return stand_in->state(style, out, *id);
    call(sym, name, {{0, nullptr, 0, out, sizeof *out}, value(1), id_ref(id)});
}

}  // namespace

// Keeps the pointer, not a copy, so the table must live until another install. Null sends the
// calls to the runtime again.
void plt_hid_test_install(const PltHidDouble* d) { stand_in = d; }

void plt_hid_initialize_npad() {
    if (stand_in) return stand_in->initialize_npad();
    call("_ZN2nn3hid14InitializeNpadEv", "plt_hid_initialize_npad", {});
}

void plt_hid_set_supported_npad_style_set(uint32_t styles) {
    if (stand_in) return stand_in->set_supported_styles(styles);
    call("_ZN2nn3hid24SetSupportedNpadStyleSetENS_4util10BitFlagSetILi32ENS0_12NpadStyleTagEEE",
         "plt_hid_set_supported_npad_style_set", {value(styles)});
}

// The list is copied for counts 1 to 64, four bytes an id, so 64 ids take 256 bytes of guest
// stack. For 0 or more than 64 the address passed is null, while the count still goes through as
// given.
void plt_hid_set_supported_npad_id_type(const uint32_t* ids, uint64_t count) {
    if (stand_in) return stand_in->set_supported_ids(ids, count);
    // More than the service takes goes on unchanged: the service stops the program on it.
    call("_ZN2nn3hid22SetSupportedNpadIdTypeEPKjm", "plt_hid_set_supported_npad_id_type",
         {count && count <= 64 ? Arg{0, ids, count * 4} : value(0), value(count)});
}

// The answer is a 32-bit set of style bits, taken from the low half of x0.
uint32_t plt_hid_get_npad_style_set(const uint32_t* id) {
    if (stand_in) return stand_in->style_set(*id);
    return (uint32_t)call("_ZN2nn3hid15GetNpadStyleSetERKj", "plt_hid_get_npad_style_set", {id_ref(id)});
}

void plt_hid_get_npad_state_fullkey(PltNpadState* out, const uint32_t* id) {
    state("_ZN2nn3hid13GetNpadStatesEPNS0_16NpadFullKeyStateEiRKj", "plt_hid_get_npad_state_fullkey", 1, out, id);
}
void plt_hid_get_npad_state_handheld(PltNpadState* out, const uint32_t* id) {
    state("_ZN2nn3hid13GetNpadStatesEPNS0_17NpadHandheldStateEiRKj", "plt_hid_get_npad_state_handheld", 2, out, id);
}
void plt_hid_get_npad_state_joydual(PltNpadState* out, const uint32_t* id) {
    state("_ZN2nn3hid13GetNpadStatesEPNS0_16NpadJoyDualStateEiRKj", "plt_hid_get_npad_state_joydual", 4, out, id);
}
void plt_hid_get_npad_state_joyleft(PltNpadState* out, const uint32_t* id) {
    state("_ZN2nn3hid13GetNpadStatesEPNS0_16NpadJoyLeftStateEiRKj", "plt_hid_get_npad_state_joyleft", 8, out, id);
}
void plt_hid_get_npad_state_joyright(PltNpadState* out, const uint32_t* id) {
    state("_ZN2nn3hid13GetNpadStatesEPNS0_17NpadJoyRightStateEiRKj", "plt_hid_get_npad_state_joyright", 16, out, id);
}

// Returns how many handles were written to out, from 0 to 2 and never more than max. With max 5
// and an answer of 2, room is 2 and both are copied; with max 1 and the same answer, one is.
int32_t plt_hid_get_vibration_device_handles(uint32_t* out, int32_t max, const uint32_t* id, uint32_t styles) {
    if (stand_in) return stand_in->vibration_handles(out, max, *id, styles);
    if (max < 0) max = 0;
    // The runtime writes here rather than into out, so the caller's array is touched just for the
    // handles kept.
    uint32_t got[2] = {};
    const int32_t room = max < 2 ? max : 2;
    const int32_t n = (int32_t)call(
        "_ZN2nn3hid25GetVibrationDeviceHandlesEPNS0_21VibrationDeviceHandleEiRKjNS_4util10BitFlagSetILi32ENS0_"
        "12NpadStyleTagEEE",
        "plt_hid_get_vibration_device_handles",
        {{0, nullptr, 0, got, sizeof got}, value((uint64_t)room), id_ref(id), value(styles)});
    // A negative answer counts as none, and one above room is cut, which keeps the copy below
    // inside both arrays.
    const int32_t kept = n < 0 ? 0 : n > room ? room : n;
    memcpy(out, got, (size_t)kept * 4);
    return kept;
}

void plt_hid_initialize_vibration_device(const uint32_t* handle) {
    if (stand_in) return stand_in->initialize_vibration(*handle);
    call("_ZN2nn3hid6detail25InitializeVibrationDeviceERKNS0_21VibrationDeviceHandleE",
         "plt_hid_initialize_vibration_device", {id_ref(handle)});
}

// Both records go in as stack copies, so the guest function sees the values as they are at the
// time of the call.
void plt_hid_send_vibration_value(const uint32_t* handle, const PltVibrationValue* v) {
    if (stand_in) return stand_in->send_vibration(*handle, v);
    call("_ZN2nn3hid6detail18SendVibrationValueERKNS0_21VibrationDeviceHandleERKNS0_14VibrationValueE",
         "plt_hid_send_vibration_value", {id_ref(handle), {0, v, sizeof *v}});
}

void plt_hid_initialize_touch_screen() {
    if (stand_in) return stand_in->initialize_touch();
    call("_ZN2nn3hid21InitializeTouchScreenEv", "plt_hid_initialize_touch_screen", {});
}

// out needs room for kPltTouchStateBytes, all of which are overwritten.
void plt_hid_get_touch_screen_state(void* out) {
    if (stand_in) return stand_in->touch_state(out);
    call("_ZN2nn3hid19GetTouchScreenStateILm16EEEvPNS0_16TouchScreenStateIXT_EEE", "plt_hid_get_touch_screen_state",
         {{0, nullptr, 0, out, kPltTouchStateBytes}});
}

void plt_hid_set_pad_mode(int32_t mode) {
    if (stand_in) return stand_in->set_pad_mode(mode);
    call("_ZN2nn3hid18SetNpadJoyHoldTypeENS0_15NpadJoyHoldTypeE", "plt_hid_set_pad_mode", {value((uint64_t)mode)});
}

// Defaults: players 0 to 4, every other byte 0.
void plt_hid_connect_arg_init(void* record) {
    // Clearing comes first, since the player maximum is then set in byte 1. The record must hold
    // kPltConnectArgBytes.
    memset(record, 0, kPltConnectArgBytes);
    ((uint8_t*)record)[1] = 4;
}

uint32_t plt_hid_show_connect_screen(const void* record) {
    if (stand_in) return stand_in->show_connect_screen(record);
    // The guest function needs somewhere to write its result record. Those eight bytes are dropped
    // here and the caller gets the return code alone.
    uint8_t result[8];
    return (uint32_t)call(
        "_ZN2nn3hid21ShowControllerSupportEPNS0_27ControllerSupportResultInfoERKNS0_20ControllerSupportArgE",
        "plt_hid_show_connect_screen", {{0, nullptr, 0, result, sizeof result}, {0, record, kPltConnectArgBytes}});
}
