// The game's controller services, called as the guest calls them: the records the game reads
// (pad states, style sets, touch, mouse and keyboard states, vibration handles and values,
// six-axis handles and states) in guest memory, and the fatal stops on invalid arguments.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/input/motion_fusion.h"
#include "runtime/input/ov_input.h"
#include "runtime/services/ov_system.h"
#include "tests/common/test_util.h"
#include "tests/input/input_test_util.h"

namespace {

// Initialised before main, so the guest environment is registered by the time gtest runs a test.
// Nothing reads the pointer; the call is made for its effect.
[[maybe_unused]] const auto* g_env = add_guest_env();

// These mangled names are the keys hid() looks overrides up by. Parameter types are part of a
// mangled name, so a wrong letter finds no function and the lookup fails.
const char kInitNpad[] = "_ZN2nn3hid14InitializeNpadEv";
const char kSupportedIds[] = "_ZN2nn3hid22SetSupportedNpadIdTypeEPKjm";
const char kSupportedStyles[] = "_ZN2nn3hid24SetSupportedNpadStyleSetENS_4util10BitFlagSetILi32ENS0_12NpadStyleTagEEE";
// The trailing RKj is a const reference to unsigned int: the callee receives an address, so tests
// pass a controller id as gput(id), not as the number itself.
const char kStyleSet[] = "_ZN2nn3hid15GetNpadStyleSetERKj";
// The five GetNpadStates overloads differ by the state type in the name alone. Their arguments
// have the same shape, which lets one loop call them all.
const char kStatesFullKey[] = "_ZN2nn3hid13GetNpadStatesEPNS0_16NpadFullKeyStateEiRKj";
const char kStatesDual[] = "_ZN2nn3hid13GetNpadStatesEPNS0_16NpadJoyDualStateEiRKj";
const char kStatesLeft[] = "_ZN2nn3hid13GetNpadStatesEPNS0_16NpadJoyLeftStateEiRKj";
const char kStatesRight[] = "_ZN2nn3hid13GetNpadStatesEPNS0_17NpadJoyRightStateEiRKj";
const char kStatesHandheld[] = "_ZN2nn3hid13GetNpadStatesEPNS0_17NpadHandheldStateEiRKj";
const char kStateFullKey[] = "_ZN2nn3hid12GetNpadStateEPNS0_16NpadFullKeyStateERKj";
const char kStateHandheld[] = "_ZN2nn3hid12GetNpadStateEPNS0_17NpadHandheldStateERKj";
const char kTouchStates[] = "_ZN2nn3hid20GetTouchScreenStatesILm16EEEiPNS0_16TouchScreenStateIXT_EEEi";
const char kTouchState1[] = "_ZN2nn3hid19GetTouchScreenStateILm1EEEvPNS0_16TouchScreenStateIXT_EEE";
const char kHoldType[] = "_ZN2nn3hid18SetNpadJoyHoldTypeENS0_15NpadJoyHoldTypeE";
const char kDisconnect[] = "_ZN2nn3hid14DisconnectNpadERKj";
const char kSupport[] = "_ZN2nn3hid21ShowControllerSupportEPNS0_27ControllerSupportResultInfoERKNS0_20ControllerSupportArgE";
const char kInitMouse[] = "_ZN2nn3hid15InitializeMouseEv";
const char kInitKeyboard[] = "_ZN2nn3hid18InitializeKeyboardEv";
const char kMouseStates[] = "_ZN2nn3hid14GetMouseStatesEPNS0_10MouseStateEi";
const char kKeyboardState[] = "_ZN2nn3hid16GetKeyboardStateEPNS0_13KeyboardStateE";
const char kVibHandles[] =
    "_ZN2nn3hid25GetVibrationDeviceHandlesEPNS0_21VibrationDeviceHandleEiRKjNS_4util10BitFlagSetILi32ENS0_"
    "12NpadStyleTagEEE";
const char kSixHandles[] =
    "_ZN2nn3hid23GetSixAxisSensorHandlesEPNS0_19SixAxisSensorHandleEiRKjNS_4util10BitFlagSetILi32ENS0_12NpadStyleTagEEE";
const char kVibSend[] = "_ZN2nn3hid6detail18SendVibrationValueERKNS0_21VibrationDeviceHandleERKNS0_14VibrationValueE";
const char kVibSendMany[] =
    "_ZN2nn3hid6detail19SendVibrationValuesEPKNS0_21VibrationDeviceHandleEPKNS0_14VibrationValueEi";
const char kVibActual[] =
    "_ZN2nn3hid6detail23GetActualVibrationValueEPNS0_14VibrationValueERKNS0_21VibrationDeviceHandleE";
const char kVibInfo[] =
    "_ZN2nn3hid6detail22GetVibrationDeviceInfoEPNS0_19VibrationDeviceInfoERKNS0_21VibrationDeviceHandleE";
const char kVibMounted[] = "_ZN2nn3hid6detail24IsVibrationDeviceMountedEPbRKNS0_21VibrationDeviceHandleE";
const char kVibPermitted[] = "_ZN2nn3hid6detail20IsVibrationPermittedEPb";
const char kVibPermit[] = "_ZN2nn3hid6detail15PermitVibrationEb";
const char kSixStart[] = "_ZN2nn3hid6detail18StartSixAxisSensorERKNS0_19SixAxisSensorHandleE";
const char kSixStop[] = "_ZN2nn3hid6detail17StopSixAxisSensorERKNS0_19SixAxisSensorHandleE";
const char kSixStates[] =
    "_ZN2nn3hid6detail22GetSixAxisSensorStatesEPiPNS0_18SixAxisSensorStateEiRKNS0_19SixAxisSensorHandleE";
const char kSixState[] =
    "_ZN2nn3hid6detail21GetSixAxisSensorStateEPNS0_18SixAxisSensorStateERKNS0_19SixAxisSensorHandleE";

// Calls an override as the guest would, with up to four integer registers: pointers and references
// go in as addresses, flags and counts as plain numbers. An unknown symbol fails the test and
// yields all ones instead of calling null, so a check against an expected small result fails too.
// For functions returning void the result means nothing.
uint64_t hid(const char* sym, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0) {
    GuestFn f = hostfn_override(sym);
    EXPECT_NE(f, nullptr) << sym;
    return f ? host_calls::call(f, a0, a1, a2, a3) : ~0ull;
}

// Guest memory filled with a byte, so that what a call leaves alone shows.
uint64_t galloc(size_t n, uint8_t fill = 0xAB) {
    // The returned address is valid both as a guest argument and as a host pointer, which is why
    // the helpers here cast it directly. The tests do not release these blocks.
    uint64_t a = mem_kernel_alloc(n, 16);
    memset((void*)a, fill, n);
    return a;
}

// Puts a copy of v into guest memory and returns its address. T decides how many bytes are
// written: an id must be a 32-bit value (0u, c.id), and an array binds by reference without
// decaying, so gput(ids) with two ids copies all 8 bytes.
template <class T>
uint64_t gput(const T& v) {
    uint64_t a = galloc(sizeof v);
    memcpy((void*)a, &v, sizeof v);
    return a;
}

// Copies a record out of guest memory. It goes through memcpy, so the address needs no particular
// alignment, but T has to be a plain record that can be copied byte by byte.
template <class T>
T gget(uint64_t a) {
    T v;
    memcpy(&v, (const void*)a, sizeof v);
    return v;
}

// True while n bytes still hold galloc's default fill. It works only on blocks allocated with that
// default, and a call that happened to write 0xAB itself would go unnoticed.
bool untouched(uint64_t a, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (((const uint8_t*)a)[i] != 0xAB) return false;
    return true;
}

// Runs each test on fresh settings in docked mode. The member is built before SetUp and destroyed
// after TearDown, so the mode is set after InputFresh has cleared the environment, and the
// services are reset while its clocks and key state are still installed.
class input_hid : public ::testing::Test {
  protected:
    InputFresh fresh;
    // Switches between docked and handheld. The variable is set first, then both service layers
    // are reset so that they start again under the new mode. The reset also drops what the game
    // had set up: a test that changes mode calls InitializeNpad again before it expects a
    // connected pad.
    void mode(const char* m) {
        plat_setenv("QUIL_OPERATION_MODE", m);
        ov_system_test_reset();
        ov_input_test_reset();
    }
    void SetUp() override { mode("docked"); }
    void TearDown() override {
        plat_setenv("QUIL_OPERATION_MODE", nullptr);
        ov_system_test_reset();
        ov_input_test_reset();
    }
};

// Compares the override table with the full list of expected functions, so adding or removing an
// nn::hid override means changing this list. It needs no fixture, and gtest does not allow TEST
// and TEST_F in one suite, hence the separate suite name.
TEST(input_hid_table, the_overrides_are_the_38_sdk_functions) {
    const std::set<std::string> want = {
        "nn::hid::InitializeNpad()",
        "nn::hid::SetSupportedNpadIdType(unsigned int const*, unsigned long)",
        "nn::hid::SetSupportedNpadStyleSet(nn::util::BitFlagSet<32, nn::hid::NpadStyleTag>)",
        "nn::hid::GetNpadStyleSet(unsigned int const&)",
        "nn::hid::GetNpadStates(nn::hid::NpadFullKeyState*, int, unsigned int const&)",
        "nn::hid::GetNpadStates(nn::hid::NpadJoyDualState*, int, unsigned int const&)",
        "nn::hid::GetNpadStates(nn::hid::NpadJoyLeftState*, int, unsigned int const&)",
        "nn::hid::GetNpadStates(nn::hid::NpadJoyRightState*, int, unsigned int const&)",
        "nn::hid::GetNpadStates(nn::hid::NpadHandheldState*, int, unsigned int const&)",
        "nn::hid::GetNpadState(nn::hid::NpadFullKeyState*, unsigned int const&)",
        "nn::hid::GetNpadState(nn::hid::NpadHandheldState*, unsigned int const&)",
        "nn::hid::GetNpadState(nn::hid::NpadJoyDualState*, unsigned int const&)",
        "nn::hid::InitializeTouchScreen()",
        "int nn::hid::GetTouchScreenStates<16ul>(nn::hid::TouchScreenState<16ul>*, int)",
        "void nn::hid::GetTouchScreenState<1ul>(nn::hid::TouchScreenState<1ul>*)",
        "void nn::hid::GetTouchScreenState<8ul>(nn::hid::TouchScreenState<8ul>*)",
        "void nn::hid::GetTouchScreenState<16ul>(nn::hid::TouchScreenState<16ul>*)",
        "nn::hid::SetNpadJoyHoldType(nn::hid::NpadJoyHoldType)",
        "nn::hid::DisconnectNpad(unsigned int const&)",
        "nn::hid::ShowControllerSupport(nn::hid::ControllerSupportResultInfo*, nn::hid::ControllerSupportArg const&)",
        "nn::hid::InitializeMouse()",
        "nn::hid::InitializeKeyboard()",
        "nn::hid::GetMouseStates(nn::hid::MouseState*, int)",
        "nn::hid::GetKeyboardState(nn::hid::KeyboardState*)",
        "nn::hid::GetVibrationDeviceHandles(nn::hid::VibrationDeviceHandle*, int, unsigned int const&, "
        "nn::util::BitFlagSet<32, nn::hid::NpadStyleTag>)",
        "nn::hid::GetSixAxisSensorHandles(nn::hid::SixAxisSensorHandle*, int, unsigned int const&, "
        "nn::util::BitFlagSet<32, nn::hid::NpadStyleTag>)",
        "nn::hid::detail::InitializeVibrationDevice(nn::hid::VibrationDeviceHandle const&)",
        "nn::hid::detail::SendVibrationValue(nn::hid::VibrationDeviceHandle const&, nn::hid::VibrationValue const&)",
        "nn::hid::detail::SendVibrationValues(nn::hid::VibrationDeviceHandle const*, nn::hid::VibrationValue const*, "
        "int)",
        "nn::hid::detail::GetActualVibrationValue(nn::hid::VibrationValue*, nn::hid::VibrationDeviceHandle const&)",
        "nn::hid::detail::GetVibrationDeviceInfo(nn::hid::VibrationDeviceInfo*, nn::hid::VibrationDeviceHandle "
        "const&)",
        "nn::hid::detail::IsVibrationDeviceMounted(bool*, nn::hid::VibrationDeviceHandle const&)",
        "nn::hid::detail::IsVibrationPermitted(bool*)",
        "nn::hid::detail::PermitVibration(bool)",
        "nn::hid::detail::StartSixAxisSensor(nn::hid::SixAxisSensorHandle const&)",
        "nn::hid::detail::StopSixAxisSensor(nn::hid::SixAxisSensorHandle const&)",
        "nn::hid::detail::GetSixAxisSensorStates(int*, nn::hid::SixAxisSensorState*, int, "
        "nn::hid::SixAxisSensorHandle const&)",
        "nn::hid::detail::GetSixAxisSensorState(nn::hid::SixAxisSensorState*, nn::hid::SixAxisSensorHandle const&)",
    };
    // A name entered twice in the list above would collapse in the set; the size check catches
    // that before the comparison.
    ASSERT_EQ(want.size(), 38u);
    // A multiset keeps duplicates. If the table held one function twice, the set comparison would
    // still pass with 39 entries, and the size check at the end would fail.
    std::multiset<std::string> have;
    for (int i = 0; i < hostfn_table_size(0); i++) {
        int status = 0;
        // The demangled text is allocated with malloc and freed in each pass. For a name that does
        // not demangle the result is null: the status test keeps strstr away from it, and free
        // accepts null.
        char* d = abi::__cxa_demangle(hostfn_table_name(0, i), nullptr, nullptr, &status);
        if (status == 0 && strstr(d, "nn::hid::")) have.insert(d);
        free(d);
    }
    EXPECT_EQ(std::set<std::string>(have.begin(), have.end()), want);
    EXPECT_EQ(have.size(), 38u) << "each once";
}

// Follows one controller through initialisation, the supported-id list and disconnection. The mode
// decides which id is connected and with which style: id 0 with style 1 when docked, id 0x20 with
// style 2 when handheld; the other id reads 0 throughout.
TEST_F(input_hid, one_connected_controller_with_the_live_style) {
    struct Case {
        const char* mode;
        uint32_t id, other, style;
    } cases[] = {{"docked", 0, 0x20, 1}, {"handheld", 0x20, 0, 2}};
    for (const Case& c : cases) {
        mode(c.mode);
        uint64_t id = gput(c.id), other = gput(c.other);
        EXPECT_EQ(hid(kStyleSet, id), 0u) << "before InitializeNpad";
        hid(kInitNpad);
        const uint32_t ids[2] = {0x20, 0};
        hid(kSupportedIds, gput(ids), 2);
        // 3 allows both style bits, 1 and 2, so the style read back is chosen by the mode and not
        // by this mask.
        hid(kSupportedStyles, 3);
        EXPECT_EQ(hid(kStyleSet, id), c.style) << c.mode;
        EXPECT_EQ(hid(kStyleSet, other), 0u) << c.mode;
        // Each call replaces the list instead of adding to it: with just the other id listed, the
        // connected one reads 0, and listing it again brings its style back without a new
        // initialisation.
        hid(kSupportedIds, gput(c.other), 1);
        EXPECT_EQ(hid(kStyleSet, id), 0u) << "the connected id is not supported";
        hid(kSupportedIds, gput(c.id), 1);
        EXPECT_EQ(hid(kStyleSet, id), c.style);
        hid(kDisconnect, other);
        EXPECT_EQ(hid(kStyleSet, id), c.style) << "another id's disconnect";
        hid(kDisconnect, id);
        EXPECT_EQ(hid(kStyleSet, id), 0u) << "disconnected";
    }
}

// Reads the same pad through all five state types. The one matching the live style carries the
// connected flag and the input; the others still return a record with a valid sampling number, but
// with flags, buttons and stick at zero.
TEST_F(input_hid, exactly_the_live_state_type_reads_connected) {
    struct Case {
        const char* mode;
        uint32_t id;
        const char* live;
    } cases[] = {{"docked", 0, kStatesFullKey}, {"handheld", 0x20, kStatesHandheld}};
    // The keys stay held across both mode changes, since they live in the test's own array. With
    // the default bindings Space gives B_A, and D pushes the left stick fully right, which also
    // sets the stick's direction bit B_SL_RIGHT.
    TestKeys::hold({KEY_SPACE, KEY_D});
    for (const Case& c : cases) {
        mode(c.mode);
        hid(kInitNpad);
        // No id list is set in this test and the pad still reads connected, so an id counts as
        // supported until a list leaves it out.
        hid(kSupportedStyles, 3);
        uint64_t id = gput(c.id);
        for (const char* sym : {kStatesFullKey, kStatesDual, kStatesLeft, kStatesRight, kStatesHandheld}) {
            // Room for two records while one is asked for, so a write past the first one shows in
            // the fill.
            uint64_t out = galloc(2 * sizeof(NpadState));
            EXPECT_EQ(hid(sym, out, 1, id), 1u);
            NpadState s = gget<NpadState>(out);
            EXPECT_GT(s.sampling, 0);
            // Comparing pointers is enough, because both sides name the same constant arrays.
            bool live = sym == c.live;
            EXPECT_EQ(s.attributes, live ? ATTR_CONNECTED : 0u) << c.mode << " " << sym;
            EXPECT_EQ(s.buttons, live ? bit(B_A) | bit(B_SL_RIGHT) : 0u) << c.mode << " " << sym;
            EXPECT_EQ(s.lx, live ? 32767 : 0);
            EXPECT_TRUE(untouched(out + sizeof(NpadState), sizeof(NpadState))) << "one record whatever the count";
        }
        // A count of 0 is valid: it returns 0 and leaves the buffer alone, even for the live type.
        uint64_t out = galloc(sizeof(NpadState));
        EXPECT_EQ(hid(c.live, out, 0, id), 0u);
        EXPECT_TRUE(untouched(out, sizeof(NpadState)));
        hid(c.live == kStatesFullKey ? kStateFullKey : kStateHandheld, out, id);
        EXPECT_EQ(gget<NpadState>(out).attributes, ATTR_CONNECTED);
    }
}

// The reads must stay in this order with no other read between them, because each one takes the
// next number: if the pad reads 5, the mouse reads 6 and the keyboard 7.
TEST_F(input_hid, pad_mouse_and_keyboard_share_one_sampling_counter) {
    hid(kInitNpad);
    hid(kInitMouse);
    hid(kInitKeyboard);
    uint64_t id = gput(0u), pad = galloc(sizeof(NpadState)), mouse = galloc(sizeof(MouseState)),
             keys = galloc(sizeof(KeyboardState));
    hid(kStatesFullKey, pad, 1, id);
    EXPECT_EQ(hid(kMouseStates, mouse, 1), 1u);
    hid(kKeyboardState, keys);
    int64_t a = gget<NpadState>(pad).sampling;
    MouseState m = gget<MouseState>(mouse);
    KeyboardState k = gget<KeyboardState>(keys);
    EXPECT_EQ(m.sampling, a + 1);
    EXPECT_EQ(k.sampling, a + 2);
    // OR-ing the fields gives 0 only if every one of them is 0, so one check covers the whole
    // record.
    EXPECT_EQ(m.dx | m.dy | m.x | m.y | (int32_t)m.buttons | (int32_t)m.attributes, 0) << "no mouse input";
    EXPECT_EQ(k.keys[0] | k.keys[1] | k.keys[2] | k.keys[3] | k.modifiers | k.attributes, 0u);
    EXPECT_EQ(hid(kMouseStates, mouse, 0), 0u);
}

// Touch input has no source here, so each read yields one empty record: a sampling number in the
// first 8 bytes and zeros after it. Four states are asked for and one is returned.
TEST_F(input_hid, touch_states_are_empty_with_their_own_counters) {
    uint64_t out = galloc(TOUCH_STATE_16 + 16);
    EXPECT_EQ(hid(kTouchStates, out, 4), 1u);
    int64_t first = gget<int64_t>(out);
    EXPECT_GT(first, 0);
    // ASSERT stops at the first byte that is not zero instead of reporting every one after it.
    for (size_t i = 8; i < TOUCH_STATE_16; i++) ASSERT_EQ(((uint8_t*)out)[i], 0) << i;
    EXPECT_TRUE(untouched(out + TOUCH_STATE_16, 16));
    // A read of 0 states does not use up a sampling number, which is why the next read gives first
    // + 1 and not first + 2.
    EXPECT_EQ(hid(kTouchStates, out, 0), 0u);
    hid(kTouchStates, out, 1);
    EXPECT_EQ(gget<int64_t>(out), first + 1);
    uint64_t one = galloc(TOUCH_STATE_1 + 8);
    hid(kTouchState1, one);
    EXPECT_GT(gget<int64_t>(one), 0);
    EXPECT_TRUE(untouched(one + TOUCH_STATE_1, 8));
}

// The call returns success at once with one player and the id of the connected controller, 0x20 in
// handheld mode. The argument block is plain 0xAB fill, and a null result pointer is accepted as
// well.
TEST_F(input_hid, the_controller_applet_is_answered_without_showing_it) {
    mode("handheld");
    uint64_t out = galloc(sizeof(ControllerSupportResult));
    EXPECT_EQ(hid(kSupport, out, galloc(16)), 0u);
    ControllerSupportResult r = gget<ControllerSupportResult>(out);
    EXPECT_EQ(r.players, 1);
    EXPECT_EQ(r.selected, 0x20u);
    EXPECT_EQ(hid(kSupport, 0, 0), 0u);
}

// A handle packs the position in bits 16 and up, the controller id in bits 8 to 15 and a style
// number in the low byte; in these rows that number is the style's bit plus 3. Id 3 with bit 4
// gives 7, 3 << 8 and position 1: 0x10307. An unknown style, an empty style set or a count of 0
// gives no handles.
TEST_F(input_hid, vibration_handles_follow_the_style_table) {
    struct Case {
        const char* mode;
        uint32_t id, styles;
        int count;
        std::vector<uint32_t> handles;
    } cases[] = {
        {"docked", 0, 1, 2, {0x3, 0x10003}},
        {"handheld", 0x20, 2, 2, {0x2004, 0x12004}},
        {"docked", 0, 4, 2, {0x5, 0x10005}},
        {"docked", 3, 1u << 4, 2, {0x10307}},
        {"docked", 1, 1u << 29, 1, {0x120}},
        {"docked", 0, 1u << 20, 2, {}},
        {"docked", 0, 1, 0, {}},
        {"docked", 0, 0, 2, {}},
    };
    for (const Case& c : cases) {
        mode(c.mode);
        uint64_t out = galloc(16);
        // The return value is the number of handles written, which can be below the count asked
        // for: id 3 asks for 2 and gets 1, leaving the other 12 of the 16 bytes untouched.
        EXPECT_EQ(hid(kVibHandles, out, c.count, gput(c.id), c.styles), c.handles.size()) << c.styles;
        for (size_t k = 0; k < c.handles.size(); k++) EXPECT_EQ(gget<uint32_t>(out + 4 * k), c.handles[k]) << k;
        EXPECT_TRUE(untouched(out + 4 * c.handles.size(), 16 - 4 * c.handles.size()));
    }
    // With rumble switched off the game gets no handles at all, even for the style that gave two
    // above.
    cfg_set("QUIL_RUMBLE", "0");
    uint64_t out = galloc(8);
    EXPECT_EQ(hid(kVibHandles, out, 2, gput(0u), 1), 0u);
    EXPECT_TRUE(untouched(out, 8));
}

// The packing is that of the vibration handles, but several styles share a number: bits 0, 5 and 6
// all give 3. Some combinations give nothing although one of their bits alone gives a sensor: bit
// 8 gives 0x20104, bits 7 and 8 together give none.
TEST_F(input_hid, six_axis_handles_follow_the_style_rules) {
    struct Case {
        uint32_t styles;
        std::vector<uint32_t> handles;   // id 1
    } cases[] = {
        {1, {0x20103}},         {2, {0x20104}},         {4, {0x105, 0x10105}}, {8, {0x106}},
        {16, {0x10107}},        {32, {0x20103}},        {1u << 7 | 1u << 8, {}}, {1u << 8, {0x20104}},
        {1u << 6, {0x20103}},   {1u << 6 | 1u << 30, {}}, {1u << 20, {}},
    };
    for (const Case& c : cases) {
        uint64_t out = galloc(16);
        EXPECT_EQ(hid(kSixHandles, out, 2, gput(1u), c.styles), c.handles.size()) << c.styles;
        for (size_t k = 0; k < c.handles.size(); k++) EXPECT_EQ(gget<uint32_t>(out + 4 * k), c.handles[k]) << c.styles;
    }
    // The live style's sensor, with motion off too.
    cfg_set("QUIL_MOTION", "0");
    // Unlike rumble, switching motion off does not take the handle away. For handheld the value is
    // 2 << 16 | 0x20 << 8 | 4 = 0x22004.
    uint64_t out = galloc(8);
    EXPECT_EQ(hid(kSixHandles, out, 2, gput(0u), 1), 1u);
    EXPECT_EQ(gget<uint32_t>(out), 0x20003u);
    mode("handheld");
    EXPECT_EQ(hid(kSixHandles, out, 2, gput(0x20u), 2), 1u);
    EXPECT_EQ(gget<uint32_t>(out), 0x22004u);
}

// A value sent to a device can be read back bit for bit, each device on its own. Handles 0x3 and
// 0x10003 are the two devices of the live docked style; 0x5 belongs to a style that is not live,
// so it reads neutral, has type 0 and is not mounted.
TEST_F(input_hid, vibration_values_are_kept_per_device) {
    VirtualPad pad;
    poll();
    uint64_t left = gput(0x3u), right = gput(0x10003u), dual = gput(0x5u);
    VibrationValue v = {0.25f, 150, 0.5f, 330};
    EXPECT_EQ(hid(kVibSend, left, gput(v)), 0u);
    uint64_t out = galloc(sizeof(VibrationValue));
    hid(kVibActual, out, left);
    VibrationValue got = gget<VibrationValue>(out);
    EXPECT_EQ(memcmp(&got, &v, sizeof v), 0);
    const uint32_t handles[2] = {0x3, 0x10003};
    const VibrationValue values[2] = {{0.1f, 160, 0, 320}, {0.7f, 200, 0.2f, 300}};
    // Handles and values are paired by index, so the right device, second in the batch, must
    // return values[1].
    EXPECT_EQ(hid(kVibSendMany, gput(handles), gput(values), 2), 0u);
    hid(kVibActual, out, right);
    got = gget<VibrationValue>(out);
    EXPECT_EQ(memcmp(&got, &values[1], sizeof got), 0);
    hid(kVibActual, out, dual);
    got = gget<VibrationValue>(out);
    EXPECT_EQ(memcmp(&got, &vib_neutral, sizeof got), 0) << "another controller's device reads neutral";

    uint64_t info = galloc(sizeof(VibrationDeviceInfo));
    hid(kVibInfo, info, right);
    EXPECT_EQ(gget<VibrationDeviceInfo>(info).type, 1u);
    EXPECT_EQ(gget<VibrationDeviceInfo>(info).position, 2u);
    hid(kVibInfo, info, dual);
    EXPECT_EQ(gget<VibrationDeviceInfo>(info).type, 0u);
    uint64_t flag = galloc(1);
    hid(kVibMounted, flag, left);
    EXPECT_EQ(gget<uint8_t>(flag), 1);
    hid(kVibMounted, flag, dual);
    EXPECT_EQ(gget<uint8_t>(flag), 0);
}

// Withdrawing the permission itself sends the pad a zero request, without waiting for the game's
// next value. Later values are then dropped until permission is given again.
TEST_F(input_hid, withdrawing_the_permission_silences_the_motors_at_once) {
    VirtualPad pad;
    poll();
    uint64_t flag = galloc(1);
    hid(kVibPermit, 1);
    hid(kVibPermitted, flag);
    EXPECT_EQ(gget<uint8_t>(flag), 1);
    VibrationValue v = {0.5f, 160, 0, 320};
    hid(kVibSend, gput(0x3u), gput(v));
    // ASSERT rather than EXPECT: back() on an empty vector would be undefined.
    ASSERT_FALSE(VirtualPad::rumbles.empty());
    EXPECT_EQ(VirtualPad::rumbles.back().low, 56208);
    hid(kVibPermit, 0);
    EXPECT_EQ(VirtualPad::rumbles.back().low, 0);
    EXPECT_EQ(VirtualPad::rumbles.back().high, 0);
    hid(kVibPermitted, flag);
    EXPECT_EQ(gget<uint8_t>(flag), 0);
    size_t n = VirtualPad::rumbles.size();
    // The test clock moves on before the next send, so the silence is shown to outlast the moment
    // of withdrawal.
    TestClock::advance_ms(100);
    hid(kVibSend, gput(0x3u), gput(v));
    EXPECT_EQ(VirtualPad::rumbles.size(), n) << "still silent";
}

// Without sensor data a read still fills all the records asked for, each byte for byte equal to
// the resting state. The same holds for a sensor of another controller: 0x20103 carries id 1.
TEST_F(input_hid, six_axis_states_read_at_rest_without_samples) {
    uint64_t h = gput(0x20003u), foreign = gput(0x20103u);
    hid(kSixStart, h);
    hid(kSixStop, h);
    uint64_t count = galloc(4);
    uint64_t out = galloc(17 * sizeof(MotionState));
    // The return value here is a result code, 0 for success; the number of states comes back
    // through the count pointer, unlike the mouse and touch reads, which return it.
    EXPECT_EQ(hid(kSixStates, count, out, 16, h), 0u);
    EXPECT_EQ(gget<int32_t>(count), 16);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(memcmp((const void*)(out + i * sizeof(MotionState)), &motion_rest(), sizeof(MotionState)), 0) << i;
    EXPECT_TRUE(untouched(out + 16 * sizeof(MotionState), sizeof(MotionState)));
    uint64_t one = galloc(sizeof(MotionState));
    hid(kSixState, one, foreign);
    EXPECT_EQ(memcmp((const void*)one, &motion_rest(), sizeof(MotionState)), 0);
    hid(kSixStates, count, out, 0, h);
    EXPECT_EQ(gget<int32_t>(count), 0);
}

// A pad lying flat that turns about its vertical axis at 1 rad/s.
int fake_has(void*, int) { return 1; }
int fake_enable(void*, int) { return 1; }
float fake_rate(void*, int) { return 250; }
// Stands in for a sensor read in SDL's units and axes: gravity in m/s² on y for the accelerometer,
// 1 rad/s about y for every other sensor asked for.
int fake_read(void*, int sensor, float* v) {
    v[0] = v[2] = 0;
    v[1] = sensor == INPUT_SENSOR_ACCEL ? 9.80665f : 1.0f;
    return 1;
}
// The members are filled by position. The first two functions have the same signature, so the
// compiler would not notice them swapped.
const InputSensors fake_sensors = {fake_has, fake_enable, fake_rate, fake_read};

// Reads until a record is marked live, for about 5 seconds at most (500 tries, 10 ms apart). It
// sleeps in real time because the samples come from another thread, which moving the test clock
// would not hurry. out needs room for 4 states and keeps the last read for the caller.
bool read_live(uint64_t count, uint64_t out, uint64_t h) {
    for (int i = 0; i < 500; i++) {
        hid(kSixStates, count, out, 4, h);
        if (gget<MotionState>(out).attributes == 1) return true;
        plat_sleep_ms(10);
    }
    return false;
}

TEST(input_hid_motion, the_motion_thread_feeds_the_six_axis_states) {
    // In this style the child of a death test runs the binary again up to this statement instead
    // of going on from a bare fork, which matters for code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    in_child([] {
        InputFresh fresh;
        // Installed before the pad exists and before the poll that finds it, so the input core
        // meets the fake sensors from the start.
        input_test_sensors(&fake_sensors);
        VirtualPad pad;
        poll();
        uint64_t h = gput(0x20003u), count = galloc(4), out = galloc(4 * sizeof(MotionState));
        // The capture spans both the start and the first live read, since each of the two is
        // expected to log its own line. The 250 Hz in the first comes from fake_rate.
        std::string log = capture_stderr([&] {
            hid(kSixStart, h);
            EXPECT_TRUE(read_live(count, out, h));
        });
        EXPECT_NE(log.find("input: motion sensors on (gyro 250 Hz, accelerometer 250 Hz)"), std::string::npos) << log;
        EXPECT_NE(log.find("hid: first six-axis read with live motion"), std::string::npos) << log;
        MotionState s = gget<MotionState>(out);
        EXPECT_EQ(gget<int32_t>(count), 4);
        // 9.80665 m/s² on SDL's y axis is 1 g, and it arrives as -1 on the controller's z axis.
        EXPECT_FLOAT_EQ(s.acc[2], -1) << "flat";
        // The game reads turns per second: 1 rad/s is 1 / (2π), about 0.159.
        EXPECT_NEAR(s.gyro[2], 1 / (2 * M_PI), 1e-6) << "SDL's y axis is the controller's z";
        cfg_set("QUIL_MOTION", "0");
        hid(kSixStates, count, out, 4, h);
        EXPECT_EQ(memcmp((const void*)out, &motion_rest(), sizeof(MotionState)), 0) << "motion off: at rest at once";
        cfg_set("QUIL_MOTION", "1");
        // Switching off shows in the very next read, while switching on may take until the thread
        // delivers a new sample, hence the retry loop.
        EXPECT_TRUE(read_live(count, out, h)) << "back on without a restart";
        // The motion thread reads the settings to the child's end: the child ends here, before
        // InputFresh would load the store afresh under it.
        exit(::testing::Test::HasFailure() ? 1 : 0);
    });
}

// Each call has one invalid part and must end the program with a message matching the pattern. The
// patterns are regular expressions, so literal parentheses are escaped.
TEST_F(input_hid, invalid_arguments_stop_the_program) {
    uint64_t id = gput(0u), h = gput(0x3u), out = galloc(64);
    const uint32_t eleven[11] = {};
    expect_fatal([] { hid(kStyleSet, 0); }, "nn::hid::GetNpadStyleSet: null controller id");
    expect_fatal([&] { hid(kSupportedIds, gput(eleven), 11); }, "SetSupportedNpadIdType: invalid id list \\(11 ids\\)");
    expect_fatal([] { hid(kSupportedIds, 0, 1); }, "SetSupportedNpadIdType: invalid id list \\(1 ids\\)");
    expect_fatal([] { hid(kHoldType, 2); }, "nn::hid::SetNpadJoyHoldType: invalid hold type 2");
    expect_fatal([&] { hid(kStatesFullKey, 0, 1, id); }, "nn::hid::GetNpadStates: null output");
    // The output pointer is valid; the stop comes from the missing InitializeMouse, so this test
    // must not initialise the mouse earlier.
    expect_fatal([&] { hid(kMouseStates, out, 1); }, "nn::hid::GetMouseStates before InitializeMouse");
    // The keyboard has not been initialised either, yet the message names the null output.
    expect_fatal([] { hid(kKeyboardState, 0); }, "nn::hid::GetKeyboardState: null output");
    expect_fatal([&] { hid(kVibHandles, out, 2, gput(8u), 1); }, "GetVibrationDeviceHandles: invalid controller id 0x8");
    expect_fatal([&] { hid(kVibHandles, 0, 2, id, 1); }, "no handle array for 2 handles \\(styles 0x1\\)");
    // A count of 0 is fatal here, while GetVibrationDeviceHandles answers it with no handles.
    expect_fatal([&] { hid(kSixHandles, out, 0, id, 1); }, "GetSixAxisSensorHandles: invalid arguments \\(count 0\\)");
    // h holds a single handle although the batch claims two, so the null value array has to be
    // noticed before the handles are read.
    expect_fatal([&] { hid(kVibSendMany, h, 0, 2); }, "SendVibrationValues: invalid batch \\(2 values\\)");
    expect_fatal([&] { hid(kVibSend, h, 0); }, "nn::hid::detail::SendVibrationValue: null value");
    expect_fatal([] { hid(kSixStart, 0); }, "nn::hid::detail::StartSixAxisSensor: null handle");
    expect_fatal([&] { hid(kSixStates, 0, out, 1, h); }, "GetSixAxisSensorStates: null count");
    expect_fatal([&] { hid(kSixState, 0, h); }, "nn::hid::detail::GetSixAxisSensorState: null output");
    expect_fatal([&] { hid(kVibActual, 0, h); }, "GetActualVibrationValue: null output");
}

}  // namespace
