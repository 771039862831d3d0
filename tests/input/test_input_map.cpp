/*
 * Checks the binding table that turns held keys, mouse motion and pad buttons into action masks
 * and stick values, and the text lines that store a binding. The tests drive either the live table
 * `input_map`, through bind lines and settings, or a local copy, through the editing calls, and
 * read both back with the small helpers at the top. An action's number is its bit in a mask, so
 * the expected masks are sums of powers of two. A local Fresh at the start of a test puts the
 * shared table, settings store and environment in a known state. Tests that edit a table also
 * write it out as lines and read those in again, because a saved binding has to survive that trip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/input/input_map.h"
#include "platform/plat.h"
#include "tests/common/temp_dir.h"

namespace {

// The live table at its defaults, an empty settings store and none of the binding or dead-zone
// variables in the environment, for the life of the object.
struct Fresh {
    // The environment is cleared first, then the store is emptied, then the table is reset, so
    // nothing an earlier test left behind is there when the table goes back to its defaults. The
    // names are built from input_action_name, so a new action is covered without a change here.
    Fresh() {
        for (int a = 0; a < ACTION_COUNT; a++) plat_setenv(("QUIL_BIND_" + std::string(input_action_name(a))).c_str(), nullptr);
        for (const char* v : {"QUIL_STICK_DEADZONE", "QUIL_LSTICK_DEADZONE", "QUIL_RSTICK_DEADZONE"}) plat_setenv(v, nullptr);
        plat_setenv("QUIL_DEVICE_PROFILE", "desktop");
        cfg_test_reset_profile();
        cfg_load(nullptr);
        input_map_reset();
    }
    // Puts back the store and the table but not the environment. A variable that a test leaves set
    // stays until the next Fresh clears it, so a test that depends on these variables needs a
    // Fresh of its own.
    ~Fresh() {
        cfg_load(nullptr);
        input_map_reset();
    }
};

// Builds the held state as one byte per key number, 1 for down. The numbers index the vector
// unchecked and must lie below KEY_COUNT. Callers pass `.data()` of the temporary straight into a
// call, which is valid because the vector lives until the end of that full expression; keeping the
// pointer longer would leave it dangling.
std::vector<uint8_t> held_keys(const std::vector<int>& keys) {
    std::vector<uint8_t> down(KEY_COUNT);
    for (int k : keys) down[k] = 1;
    return down;
}

// The same for pad buttons, indexed by PAD_ number. It holds physical positions, so the layout is
// still to be chosen by the call that reads it.
std::vector<uint8_t> held_pads(const std::vector<int>& pads) {
    std::vector<uint8_t> down(PAD_COUNT);
    for (int p : pads) down[p] = 1;
    return down;
}

// Returns an action's keys in slot order, which the tests compare as well as the contents. The
// braces pick the vector's iterator-range constructor, since pointers do not convert to int, and
// that widens the bytes to int.
std::vector<int> keys_of(const InputMap& m, int action) {
    uint8_t out[INPUT_BINDING_MAX];
    int n = input_map_keys_of(&m, action, out, INPUT_BINDING_MAX);
    return {out, out + n};
}

// The pad counterpart of keys_of. It takes a layout because one action can hold different buttons
// in the two layouts.
std::vector<int> pads_of(const InputMap& m, int action, int layout) {
    uint8_t out[INPUT_PAD_BINDING_MAX];
    int n = input_map_pads_of(&m, action, layout, out, INPUT_PAD_BINDING_MAX);
    return {out, out + n};
}

// Returns the binding as the text a setting would hold. Two results look alike but differ: an
// empty string means the action is at its default, while "none" means that nothing is bound to it.
std::string line_of(const InputMap& m, int action) {
    char out[INPUT_LINE_MAX];
    input_map_line(&m, action, out, sizeof out);
    return out;
}

// These names are also the vocabulary of the bind lines and of the QUIL_BIND_ variables, so
// renaming one breaks stored settings. The null results mark the ends of the ranges: the count
// itself, and KEY_NONE, have no name.
TEST(input_map, NamesFollowTheNumbering) {
    Fresh fresh;
    EXPECT_STREQ(input_action_name(B_A), "A");
    EXPECT_STREQ(input_action_name(B_SR_DOWN), "RSTICK_DOWN");
    EXPECT_EQ(input_action_name(ACTION_COUNT), nullptr);
    EXPECT_STREQ(input_key_name(KEY_A), "a");
    EXPECT_STREQ(input_key_name(KEY_0), "0");
    EXPECT_STREQ(input_key_name(KEY_MOUSE_L), "mouse_l");
    EXPECT_STREQ(input_key_name(KEY_F12), "f12");
    EXPECT_STREQ(input_key_name(KEY_NUM9), "num9");
    EXPECT_STREQ(input_key_name(KEY_GRAVE), "grave");
    EXPECT_EQ(input_key_name(KEY_NONE), nullptr);
    EXPECT_EQ(input_key_name(KEY_COUNT), nullptr);
    EXPECT_STREQ(input_pad_name(PAD_SOUTH), "south");
    EXPECT_STREQ(input_pad_name(PAD_RPADDLE2), "rpaddle2");
    EXPECT_EQ(input_pad_name(PAD_COUNT), nullptr);
}

TEST(input_map, DefaultKeysPressButtonsAndSticks) {
    Fresh fresh;
    // With A at bit 0, ZL at bit 8 and ZR at bit 9, the mask 257 is 256 + 1, A and ZL. 18960 is
    // 16384 + 2048 + 512 + 16, four bits for five held keys; the 512 is ZR from X.
    struct {
        std::vector<int> held;
        uint64_t mask;
    } buttons[] = {
        {{}, 0},
        {{KEY_MOUSE_L}, 1},
        {{KEY_MOUSE_L, KEY_MOUSE_R, KEY_Z}, 257},
        {{KEY_X, KEY_TAB, KEY_M, KEY_LCTRL, KEY_3}, 18960},
        {{KEY_W, KEY_I}, 0},   // stick keys and unbound keys press no button
        {{KEY_V}, 4},          // X
        {{KEY_Y}, 8},          // Y
        {{KEY_P}, 1024},       // Plus
    };
    for (const auto& c : buttons) EXPECT_EQ(input_map_buttons(held_keys(c.held).data()), c.mask);

    // Up is positive. Two directions at right angles are scaled back to full length: 32767 /
    // sqrt(2) is 23169.8, rounded to 23170. Opposite keys cancel before that scaling, so A, D and
    // W together give a full 32767 upwards and not a shortened diagonal.
    struct {
        std::vector<int> held;
        int stick;
        int32_t x, y;
    } sticks[] = {
        {{KEY_W}, 0, 0, 32767},
        {{KEY_W, KEY_A}, 0, -23170, 23170},
        {{KEY_S, KEY_D}, 0, 23170, -23170},
        {{KEY_W, KEY_A, KEY_S, KEY_D}, 0, 0, 0},
        {{KEY_A, KEY_D, KEY_W}, 0, 0, 32767},
        {{KEY_LEFT}, 0, 0, 0},
        {{KEY_LEFT}, 1, 0, 0},
        {{KEY_W}, 1, 0, 0},
    };
    for (const auto& c : sticks) {
        int32_t out[2];
        input_map_stick(held_keys(c.held).data(), c.stick, out);
        EXPECT_EQ(out[0], c.x);
        EXPECT_EQ(out[1], c.y);
    }
}

// A keyboard alone reaches every button: each of the 16 has a default key, and no key of the
// default table presses two actions.
TEST(input_map, EveryButtonHasADefaultKeyOfItsOwn) {
    Fresh fresh;
    const InputMap* d = input_map_defaults();
    // Records which action claimed a key, with -1 for none so far. A second claim fails the test
    // even when it comes from the same action, so a key listed twice in one binding is caught too.
    int owner[KEY_COUNT];
    for (int& o : owner) o = -1;
    for (int a = 0; a < ACTION_COUNT; a++) {
        uint8_t keys[INPUT_BINDING_MAX];
        const int n = input_map_keys_of(d, a, keys, INPUT_BINDING_MAX);
        // Only buttons must have a key. Stick directions pass without one, though the keys they do
        // have still take part in the check for double owners.
        if (a < ACTION_BUTTONS) {
            EXPECT_GT(n, 0) << input_action_name(a) << " has no default key";
        }
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(owner[keys[i]], -1) << input_key_name(keys[i]) << " presses " << input_action_name(a) << " and "
                                          << (owner[keys[i]] >= 0 ? input_action_name(owner[keys[i]]) : "");
            owner[keys[i]] = a;
        }
    }
}

TEST(input_map, MouseMotionDrivesTheRightStick) {
    Fresh fresh;
    // The stick follows speed, not distance: 30 counts in 1/60 s are 1800 a second, which gives
    // 0.6 of full, 19660; the same 30 in 1/30 s give half of that. Sensitivity multiplies the
    // speed, and y is flipped so that moving up is positive. A frame time of zero or less yields a
    // centred stick instead of a division.
    struct {
        int32_t dx, dy;
        double dt;
        float sens;
        int32_t x, y;
    } cases[] = {
        {30, 0, 1.0 / 60, 1, 19660, 0},
        {30, 0, 1.0 / 30, 1, 9830, 0},
        {15, 0, 1.0 / 60, 2, 19660, 0},
        {0, -10, 1.0 / 60, 1, 0, 6553},
        {30, 0, 1.0 / 60, 0, 0, 0},
        {30, 0, 0, 1, 0, 0},
        {30, 0, -1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // Starts away from zero, so that the rows expecting a centred stick prove that zeros were
        // written.
        int32_t out[2] = {1, 1};
        input_mouse_stick(c.dx, c.dy, c.dt, c.sens, out);
        EXPECT_EQ(out[0], c.x) << c.dx << " " << c.dt << " " << c.sens;
        EXPECT_EQ(out[1], c.y);
    }
    int32_t out[2];
    // The return value is the deflection asked for before it is limited, in units of full
    // deflection. Here 1000 * sqrt(2) counts in 1/60 s are about 84853 a second; full is 3000, so
    // the result is about 28.3. The stick itself stays inside a circle of radius 32768, whose
    // square is 1 << 30, and keeps its direction.
    double asked = input_mouse_stick(1000, 1000, 1.0 / 60, 1, out);
    EXPECT_GT(asked, 28);
    EXPECT_LT(asked, 29);
    EXPECT_LE((int64_t)out[0] * out[0] + (int64_t)out[1] * out[1], 1ll << 30);
    EXPECT_EQ(out[0], -out[1]);
    // The unlimited value is linear in the sensitivity, 2 against 4 here, although the stick is at
    // full deflection in both calls. Only the return values are compared, so it does not matter
    // which call writes `out` last.
    EXPECT_EQ(2 * input_mouse_stick(100, 0, 1.0 / 60, 1, out), input_mouse_stick(100, 0, 1.0 / 60, 2, out));
    EXPECT_EQ(input_mouse_stick(100, 0, 1.0 / 60, 0, out), 0);
}

TEST(input_map, PadStickDeadZoneIsRadialAndRescaled) {
    Fresh fresh;
    // The length of the pair is compared with the zone, not each axis. (3000, -2000) is 3606 long,
    // under 0.15 * 32767 = 4915, so both axes read 0. Beyond the zone the rest is stretched to the
    // full range: 16384 with a zone of 0.2 gives (0.5 - 0.2) / 0.8 = 0.375, about 12288. A corner
    // is cut back to the circle. The low and high bounds leave room for rounding.
    struct {
        int32_t x, y;
        float dead;
        int32_t lo_x, hi_x, lo_y, hi_y;
    } cases[] = {
        {3000, -2000, 0.15f, 0, 0, 0, 0},
        {4000, -3000, 0, 4000, 4000, -3000, -3000},
        {32767, 0, 0.15f, 32767, 32767, 0, 0},
        {0, 16384, 0.2f, 0, 0, 12284, 12290},
        {0, 6553, 0.2f, 0, 0, 0, 0},          // just inside the zone's edge reads centred
        {-32768, -32768, 0.15f, -23170, -23169, -23170, -23169},
        {20000, 0, 1.0f, 0, 0, 0, 0},         // a full dead zone never divides by zero
    };
    for (const auto& c : cases) {
        int32_t out[2];
        input_pad_stick(c.x, c.y, c.dead, out);
        EXPECT_GE(out[0], c.lo_x) << c.x << "," << c.y << " dead " << c.dead;
        EXPECT_LE(out[0], c.hi_x) << c.x << "," << c.y << " dead " << c.dead;
        EXPECT_GE(out[1], c.lo_y) << c.x << "," << c.y << " dead " << c.dead;
        EXPECT_LE(out[1], c.hi_y) << c.x << "," << c.y << " dead " << c.dead;
    }
}

TEST(input_map, DeadZoneSettingsPerStick) {
    Fresh fresh;
    // Settings are in percent and the result is a fraction. A stick's own setting beats the shared
    // one, and the result is held between 0 and 0.5, so 80 reads as 0.5 and -5 as 0.
    EXPECT_NEAR(input_pad_deadzone(0), 0.08, 1e-6);
    plat_setenv("QUIL_STICK_DEADZONE", "12");
    EXPECT_NEAR(input_pad_deadzone(0), 0.12, 1e-6);
    EXPECT_NEAR(input_pad_deadzone(1), 0.12, 1e-6);
    plat_setenv("QUIL_RSTICK_DEADZONE", "20");
    EXPECT_NEAR(input_pad_deadzone(0), 0.12, 1e-6);
    EXPECT_NEAR(input_pad_deadzone(1), 0.20, 1e-6);
    plat_setenv("QUIL_LSTICK_DEADZONE", "80");
    EXPECT_NEAR(input_pad_deadzone(0), 0.5, 1e-6);
    plat_setenv("QUIL_LSTICK_DEADZONE", "-5");
    EXPECT_NEAR(input_pad_deadzone(0), 0, 1e-6);
    // The shared and right-hand variables have to go before the store is tried. The left one is
    // still set to -5 and would decide stick 0, which is why the last check reads stick 1.
    plat_setenv("QUIL_STICK_DEADZONE", nullptr);
    plat_setenv("QUIL_RSTICK_DEADZONE", nullptr);
    cfg_set("QUIL_STICK_DEADZONE", "30");   // the store, not only the environment
    EXPECT_NEAR(input_pad_deadzone(1), 0.30, 1e-6);
}

TEST(input_map, StickPercent) {
    Fresh fresh;
    // The percentage is the length of the pair over 32767: (3000, -4000) is 5000 long, which gives
    // 15.26. No dead zone takes part.
    EXPECT_NEAR(input_stick_percent(32767, 0), 100, 0.01);
    EXPECT_EQ(input_stick_percent(0, 0), 0);
    EXPECT_NEAR(input_stick_percent(3000, -4000), 15.259254737998596, 1e-9);
}

TEST(input_map, LayoutPickAndPadButtons) {
    Fresh fresh;
    // Layout 0 is nintendo and 1 is xbox. The second argument decides when the setting does not: 1
    // gives nintendo and 0 gives xbox, for "auto", for null and for an unknown word such as "ps5".
    // A known name wins over it, whatever its case.
    EXPECT_EQ(input_pad_layout_pick("auto", 1), 0);
    EXPECT_EQ(input_pad_layout_pick(nullptr, 0), 1);
    EXPECT_EQ(input_pad_layout_pick("Xbox", 1), 1);
    EXPECT_EQ(input_pad_layout_pick("nintendo", 0), 0);
    EXPECT_EQ(input_pad_layout_pick("ps5", 1), 0);

    // The same two positions swap meaning between the layouts. South and north are B and X in
    // layout 0, 2 + 4 = 6, but A and Y in layout 1, 1 + 8 = 9. Paddles have no default action, and
    // a layout number past the last one gives an empty mask.
    struct {
        std::vector<int> held;
        int layout;
        uint64_t mask;
    } cases[] = {
        {{PAD_SOUTH, PAD_NORTH}, 0, 6},
        {{PAD_SOUTH, PAD_NORTH}, 1, 9},
        {{PAD_EAST, PAD_WEST}, 0, 9},
        {{PAD_EAST, PAD_WEST}, 1, 6},
        {{PAD_ZL, PAD_ZR}, 1, 768},
        {{PAD_ZR, PAD_START}, 1, 1536},
        {{PAD_LPADDLE1, PAD_RPADDLE1, PAD_LPADDLE2, PAD_RPADDLE2}, 0, 0},
        {{PAD_SOUTH}, 2, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(input_map_pad_buttons(held_pads(c.held).data(), c.layout), c.mask);
}

TEST(input_map, BindLinesReplaceAnActionsBindings) {
    Fresh fresh;
    struct Probe {
        std::vector<int> pads;
        int layout;
        uint64_t mask;
    };
    // A bind line replaces what the action had but takes nothing from other actions. With A on
    // west, that position also keeps its default action, so layout 1 gives A and X, 5, and layout
    // 0 gives A and Y, 9. The return value is 1 when at least one entry was usable, or for "none",
    // and 0 when the line was refused and the old binding stands. Names ignore case and
    // surrounding blanks.
    struct {
        const char* action;
        const char* value;
        int ret;
        std::vector<Probe> probes;
    } cases[] = {
        {"A", "pad:west", 1, {{{PAD_WEST}, 1, 5}, {{PAD_SOUTH}, 1, 0}, {{PAD_EAST}, 0, 0}, {{PAD_WEST}, 0, 9}}},
        {"ZL", "pad:default, pad:rpaddle1", 1, {{{PAD_RPADDLE1}, 0, 256}, {{PAD_ZL}, 0, 256}, {{PAD_RPADDLE1}, 1, 256}}},
        {"A", "key:default, pad:north", 1, {{{PAD_NORTH}, 1, 9}, {{PAD_NORTH}, 0, 5}, {{PAD_SOUTH}, 1, 0}}},
        {"B", "key:j, pad:default", 1, {{{PAD_EAST}, 1, 2}, {{PAD_SOUTH}, 0, 2}}},
        {"a", " PAD: West \t", 1, {{{PAD_WEST}, 1, 5}}},
        {"A", "none", 1, {{{PAD_EAST}, 0, 0}, {{PAD_SOUTH}, 1, 0}}},
        {"A", "bogus, pad:nothing", 0, {{{PAD_EAST}, 0, 1}}},
        {"A", " , ,", 0, {{{PAD_EAST}, 0, 1}}},
        {"LSTICK_UP", "pad:default", 0, {}},
        {"NOT_AN_ACTION", "key:a", 0, {}},
    };
    for (const auto& c : cases) {
        // The table is put back for each row, since a refused line leaves the previous binding in
        // force and would otherwise show the row before it.
        input_map_reset();
        EXPECT_EQ(input_map_bind(c.action, c.value), c.ret) << c.action << " = " << c.value;
        for (const auto& p : c.probes)
            EXPECT_EQ(input_map_pad_buttons(held_pads(p.pads).data(), p.layout), p.mask) << c.action << " = " << c.value;
    }
}

TEST(input_map, BindLineKeysAndStickDirections) {
    Fresh fresh;
    EXPECT_EQ(input_map_bind("A", "key:f"), 1);
    EXPECT_EQ(input_map_buttons(held_keys({KEY_F}).data()), 513u);   // ZR keeps F
    EXPECT_EQ(input_map_buttons(held_keys({KEY_SPACE}).data()), 0u);
    EXPECT_EQ(keys_of(input_map, B_A), std::vector<int>{KEY_F});

    // "key:default" expands to the default keys in their order, not to the keys the action has at
    // the moment, so the F bound above is gone and K comes last.
    EXPECT_EQ(input_map_bind("A", "key:default, key:k"), 1);
    EXPECT_EQ(keys_of(input_map, B_A), (std::vector<int>{KEY_SPACE, KEY_ENTER, KEY_E, KEY_MOUSE_L, KEY_K}));

    // One bad entry does not sink a line. The stick direction takes key:i, reports pad:south on
    // stderr and still returns 1. The new key replaces W, which the last two reads check through
    // the stick itself.
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_map_bind("LSTICK_UP", "key:i, pad:south"), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("input: bind LSTICK_UP: ignoring 'pad:south' (expected a key name, key:<name> or "
                       "pad:<name>; stick directions take keys only)"),
              std::string::npos)
        << err;
    int32_t s[2];
    input_map_stick(held_keys({KEY_I}).data(), 0, s);
    EXPECT_EQ(s[1], 32767);
    input_map_stick(held_keys({KEY_W}).data(), 0, s);
    EXPECT_EQ(s[1], 0);

    // A line naming only pad buttons leaves the action without keys.
    EXPECT_EQ(input_map_bind("B", "pad:south"), 1);
    EXPECT_TRUE(keys_of(input_map, B_B).empty());

    // With no usable entry the call returns 0, and the message says that the binding stays, unlike
    // the message above, which names just the entry passed over.
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_map_bind("X", "key:nokey"), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("input: bind X: 'key:nokey' names no key or pad button (ignoring 'key:nokey'): the binding "
                       "stays as it was"),
              std::string::npos)
        << err;
}

// QUIL_BIND_A as the README writes it (bare key names), with prefixes, mixed, and with nothing
// usable, over a quil.ini whose line 2 binds A to G and the pad's west button: the binding that
// results and the one line each value gets.
TEST(input_map, BindSettingsTakeBareNamesAndKeepTheFilesBindingWhenNothingIsUsable) {
    Fresh fresh;
    const TempDir t;
    struct Case {
        const char* env;         // QUIL_BIND_A (or the variable named before '=')
        const char* file;        // quil.ini text
        std::vector<int> keys;   // A's keys afterwards
        std::vector<int> pads;   // A's pad buttons afterwards, in both layouts
        std::vector<std::string> lines;   // the lines logged about A: one for each value
    };
    const char* const file = "[input]\nbind_a = key:g, pad:west\n";
    // A usable variable replaces the file's binding as a whole: "space,e,mouse_l" leaves no pad
    // button, although the file names west. An unusable one falls back to the file, and to the
    // defaults when the file has nothing usable either, in which case both values get a line. The
    // accepted text is logged as written, hence the two blanks before "Space".
    const Case cases[] = {
        {"space,e,mouse_l", file, {KEY_SPACE, KEY_E, KEY_MOUSE_L}, {},
         {"input: QUIL_BIND_A = space,e,mouse_l; it overrides quil.ini line 2"}},
        {"key:space,key:e,key:mouse_l", file, {KEY_SPACE, KEY_E, KEY_MOUSE_L}, {},
         {"input: QUIL_BIND_A = key:space,key:e,key:mouse_l; it overrides quil.ini line 2"}},
        {" Space , key:E, pad:north", file, {KEY_SPACE, KEY_E}, {PAD_NORTH},
         {"input: QUIL_BIND_A =  Space , key:E, pad:north; it overrides quil.ini line 2"}},
        {"space, pad:default", file, {KEY_SPACE}, {PAD_EAST, PAD_SOUTH},
         {"input: QUIL_BIND_A = space, pad:default; it overrides quil.ini line 2"}},
        {"space,bogus", file, {KEY_SPACE}, {},
         {"input: QUIL_BIND_A = 'space,bogus': ignoring 'bogus' (expected a key name, key:<name> or pad:<name>; "
         "stick directions take keys only); it overrides quil.ini line 2"}},
        {"bogus,pad:nothing", file, {KEY_G}, {PAD_WEST},
         {"input: QUIL_BIND_A = 'bogus,pad:nothing' names no key or pad button (ignoring 'bogus', 'pad:nothing'): "
         "the binding of quil.ini line 2 is used"}},
        {",,,", file, {KEY_G}, {PAD_WEST},
         {"input: QUIL_BIND_A = ',,,' names no key or pad button: the binding of quil.ini line 2 is used"}},
        {"TR9_BIND_A=nothing", file, {KEY_G}, {PAD_WEST},
         {"input: TR9_BIND_A = 'nothing' names no key or pad button (ignoring 'nothing'): the binding of quil.ini "
         "line 2 is used"}},
        {"bogus", "", {KEY_SPACE, KEY_ENTER, KEY_E, KEY_MOUSE_L}, {PAD_EAST, PAD_SOUTH},
         {"input: QUIL_BIND_A = 'bogus' names no key or pad button (ignoring 'bogus'): the default binding is used"}},
        {"bogus", "bind_a = ;\n", {KEY_SPACE, KEY_ENTER, KEY_E, KEY_MOUSE_L}, {PAD_EAST, PAD_SOUTH},
         {"input: QUIL_BIND_A = 'bogus' names no key or pad button (ignoring 'bogus'): the default binding is used",
          "input: quil.ini line 1: bind_a = ';' names no key or pad button (ignoring ';'): the default binding is "
          "used"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        std::string name = "QUIL_BIND_A", value = c.env;
        // "TR9_BIND_A=nothing" splits into the name TR9_BIND_A and the value "nothing"; the + 1
        // steps over the equals sign. The other rows hold no equals sign and keep the default
        // name.
        if (value.find('=') != std::string::npos) {
            name = value.substr(0, value.find('='));
            value = value.substr(name.size() + 1);
        }
        // The file is loaded and the variable set before the capture begins, so `err` holds what
        // input_map_configure writes and not what loading the file may print.
        cfg_load(t.write("quil.ini", std::string(c.file)).c_str());
        plat_setenv(name.c_str(), value.c_str());
        testing::internal::CaptureStderr();
        input_map_configure();
        const std::string err = testing::internal::GetCapturedStderr();
        // Removed by name within the loop, because Fresh clears the QUIL_ names only; TR9_BIND_A
        // would otherwise carry over into the next row and into later tests.
        plat_setenv(name.c_str(), nullptr);
        EXPECT_EQ(keys_of(input_map, B_A), c.keys);
        const std::vector<int> nintendo = pads_of(input_map, B_A, PAD_LAYOUT_NINTENDO);
        const std::vector<int> xbox = pads_of(input_map, B_A, PAD_LAYOUT_XBOX);
        // Joins the layouts for the comparison: a list that is the same in both appears once, as
        // {west}, and differing lists follow one another, nintendo first, as {east, south} for the
        // default.
        std::vector<int> both = nintendo;
        if (nintendo != xbox) both.insert(both.end(), xbox.begin(), xbox.end());
        EXPECT_EQ(both, c.pads);
        std::vector<std::string> lines;
        // Walks the captured text one newline at a time and drops the "[host] " prefix, which is 7
        // characters long. Lines about other things are skipped; the three spellings are the
        // variable, the key in the file and the wording of the bind messages.
        for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1) {
            std::string l = err.substr(at, nl - at);
            if (l.rfind("[host] ", 0) == 0) l = l.substr(7);
            if (l.find("BIND_A") != std::string::npos || l.find("bind_a") != std::string::npos ||
                l.find("bind A") != std::string::npos)
                lines.push_back(l);
        }
        EXPECT_EQ(lines, c.lines) << err;
    }
}

TEST(input_map, SetKeyMovesTheKeyFromItsLastOtherOwner) {
    Fresh fresh;
    // A copy, so the edits below leave the live table at its defaults.
    InputMap m = input_map;
    // Putting F into A's first slot replaces Space there and takes F from ZR. The return value is
    // the action that lost the key, or -1 when none did. ZL was not touched, so its line is empty.
    EXPECT_EQ(input_map_set_key(&m, B_A, 0, KEY_F), B_ZR);
    EXPECT_EQ(line_of(m, B_A), "key:f, key:enter, key:e, key:mouse_l, pad:default");
    EXPECT_EQ(line_of(m, B_ZR), "key:x, pad:default");
    EXPECT_EQ(line_of(m, B_ZL), "");

    EXPECT_EQ(input_map_set_key(&m, B_ZL, 1, KEY_NONE), -1);
    EXPECT_EQ(keys_of(m, B_ZL), std::vector<int>{KEY_MOUSE_R});

    // A slot past the end appends; a key the action already has moves to the slot.
    EXPECT_EQ(input_map_set_key(&m, B_ZL, 7, KEY_K), -1);
    EXPECT_EQ(keys_of(m, B_ZL), (std::vector<int>{KEY_MOUSE_R, KEY_K}));
    // K moves from slot 1 to slot 0 and overwrites the mouse button there. One key is left,
    // because the slot K came from closes up.
    EXPECT_EQ(input_map_set_key(&m, B_ZL, 0, KEY_K), -1);
    EXPECT_EQ(keys_of(m, B_ZL), std::vector<int>{KEY_K});

    // A key the settings gave two actions moves from the later one only.
    input_map_bind("Y", "key:x");
    InputMap two = input_map;
    EXPECT_EQ(input_map_set_key(&two, B_A, 4, KEY_X), B_Y);
    EXPECT_EQ(keys_of(two, B_ZR), (std::vector<int>{KEY_F, KEY_X}));
    EXPECT_TRUE(keys_of(two, B_Y).empty());

    InputMap m2 = *input_map_defaults();
    // Removing the sole key must be written as "none". An empty line would stand for the default
    // and bring the key back when read.
    input_map_set_key(&m2, B_SL_UP, 0, KEY_NONE);
    EXPECT_EQ(line_of(m2, B_SL_UP), "none");
}

// The default keys in another order are not the defaults: the order is the page's cells. A line
// of any length is read and written whole.
TEST(input_map, LinesKeepTheOrderAndEveryEntry) {
    Fresh fresh;
    const char* reordered = "key:enter, key:space, key:e, key:mouse_l, pad:default";
    EXPECT_EQ(input_map_bind("A", reordered), 1);
    EXPECT_EQ(keys_of(input_map, B_A), (std::vector<int>{KEY_ENTER, KEY_SPACE, KEY_E, KEY_MOUSE_L}));
    EXPECT_EQ(line_of(input_map, B_A), reordered);

    // Builds a line from a run of consecutive key numbers. The ASSERT makes sure it is longer than
    // 255 characters, since a shorter one would pass even if lines were cut at that length. The
    // blanks added around it when it is bound do not come back in the written line.
    std::string all;
    std::vector<int> want;
    for (int k = KEY_NUM0; k <= KEY_GRAVE; k++) {
        all += std::string(all.empty() ? "" : ", ") + "key:" + input_key_name(k);
        want.push_back(k);
    }
    all += ", pad:default";
    ASSERT_GT(all.size(), 255u);
    EXPECT_EQ(input_map_bind("Y", ("  " + all + " ").c_str()), 1);
    EXPECT_EQ(keys_of(input_map, B_Y), want);
    EXPECT_EQ(line_of(input_map, B_Y), all);
    // An entry of 74 characters is dropped by itself: the line still counts as usable, and Q is
    // bound.
    EXPECT_EQ(input_map_bind("X", ("key:q, key:" + std::string(70, 'w')).c_str()), 1) << "one entry too long";
    EXPECT_EQ(keys_of(input_map, B_X), std::vector<int>{KEY_Q});
}

// "pad:default" gives each layout its own face button; the line written back says so, and reading
// it again gives both layouts' buttons in order.
TEST(input_map, DefaultPadLinesKeepBothLayouts) {
    Fresh fresh;
    // "pad:default" moves to the front wherever it was written, so "pad:north, pad:default" on X
    // gives west then north on xbox. On nintendo the default is north as well, and the duplicate
    // is kept, so that both lists have the same length and the line can be rebuilt from them.
    struct {
        const char* action;
        const char* value;
        std::vector<int> nintendo, xbox;
        const char* line;
    } cases[] = {
        {"A", "pad:default, pad:west", {PAD_EAST, PAD_WEST}, {PAD_SOUTH, PAD_WEST}, "pad:default, pad:west"},
        {"X", "key:default, pad:north, pad:default", {PAD_NORTH, PAD_NORTH}, {PAD_WEST, PAD_NORTH},
         "key:default, pad:default, pad:north"},
        {"B", "key:j, pad:default, pad:rpaddle1, pad:south", {PAD_SOUTH, PAD_RPADDLE1, PAD_SOUTH},
         {PAD_EAST, PAD_RPADDLE1, PAD_SOUTH}, "key:j, pad:default, pad:rpaddle1, pad:south"},
        // Both layouts alike: the buttons by name.
        {"ZL", "pad:default, pad:rpaddle1", {PAD_ZL, PAD_RPADDLE1}, {PAD_ZL, PAD_RPADDLE1}, "pad:zl, pad:rpaddle1"},
    };
    for (const auto& c : cases) {
        // Finds the number behind the name for the reading helpers, which index by number. The
        // comparison is exact, so the names in the table are in capitals. An unknown name would
        // leave -1, but the bind below returns 0 for it and the ASSERT ends the test before -1 is
        // used.
        int a = -1;
        for (int i = 0; i < ACTION_COUNT; i++)
            if (std::string(input_action_name(i)) == c.action) a = i;
        input_map_reset();
        ASSERT_EQ(input_map_bind(c.action, c.value), 1) << c.value;
        const std::vector<int> keys = keys_of(input_map, a);
        EXPECT_EQ(pads_of(input_map, a, PAD_LAYOUT_NINTENDO), c.nintendo) << c.value;
        EXPECT_EQ(pads_of(input_map, a, PAD_LAYOUT_XBOX), c.xbox) << c.value;
        const std::string line = line_of(input_map, a);
        EXPECT_EQ(line, c.line) << c.value;
        // The table is cleared before the written line is read, so that the comparison cannot
        // succeed on bindings still there from the first pass. The line must then come out the
        // same a second time.
        input_map_reset();
        ASSERT_EQ(input_map_bind(c.action, line.c_str()), 1) << line;
        EXPECT_EQ(keys_of(input_map, a), keys) << line;
        EXPECT_EQ(pads_of(input_map, a, PAD_LAYOUT_NINTENDO), c.nintendo) << line;
        EXPECT_EQ(pads_of(input_map, a, PAD_LAYOUT_XBOX), c.xbox) << line;
        EXPECT_EQ(line_of(input_map, a), line);
    }
}

TEST(input_map, SetPadSwapsPinsFaceButtonsAndRestoresDefaults) {
    Fresh fresh;
    InputMap m = *input_map_defaults();
    // Giving X the south button swaps with its owner: A gets west, which X gave up. The edit names
    // the xbox layout, but the nintendo lists of the four face buttons are then set to match it,
    // which is why B reads east in layout 0 too.
    EXPECT_EQ(input_map_set_pad(&m, B_X, PAD_LAYOUT_XBOX, PAD_SOUTH), B_A);
    EXPECT_EQ(pads_of(m, B_A, 1), std::vector<int>{PAD_WEST});
    EXPECT_EQ(pads_of(m, B_A, 0), std::vector<int>{PAD_WEST});
    EXPECT_EQ(pads_of(m, B_B, 0), std::vector<int>{PAD_EAST});
    for (int a : {B_A, B_B, B_X, B_Y}) EXPECT_EQ(pads_of(m, a, 0), pads_of(m, a, 1)) << a;
    EXPECT_EQ(line_of(m, B_X), "key:default, pad:south");

    // Swapping back restores more than the xbox lists: the nintendo layout gets its own default
    // face buttons again. memcmp compares the whole table, so unused slots must match the defaults
    // as well.
    EXPECT_EQ(input_map_set_pad(&m, B_X, PAD_LAYOUT_XBOX, PAD_WEST), B_A);
    EXPECT_EQ(0, memcmp(&m, input_map_defaults(), sizeof m));
    EXPECT_EQ(line_of(m, B_A), "");

    // A non-face button touched by an edit follows into the other layout as well.
    EXPECT_EQ(input_map_set_pad(&m, B_L, PAD_LAYOUT_NINTENDO, PAD_RPADDLE1), -1);
    EXPECT_EQ(pads_of(m, B_L, 1), std::vector<int>{PAD_RPADDLE1});
    EXPECT_EQ(input_map_set_pad(&m, B_L, PAD_LAYOUT_NINTENDO, PAD_NONE), -1);
    EXPECT_TRUE(pads_of(m, B_L, 0).empty());
    EXPECT_TRUE(pads_of(m, B_L, 1).empty());
    EXPECT_EQ(line_of(m, B_L), "key:default");

    // Stick directions take no pad buttons.
    InputMap before = m;
    EXPECT_EQ(input_map_set_pad(&m, B_SL_UP, 0, PAD_SOUTH), -1);
    EXPECT_EQ(0, memcmp(&m, &before, sizeof m));
}

// Every edited action written as its QUIL_BIND_ value and read back through the settings gives
// the edited bindings; removing the values brings the defaults back.
TEST(input_map, EditedLinesRoundTripThroughTheSettings) {
    Fresh fresh;
    InputMap m = *input_map_defaults();
    // The edits cover the different kinds of line: a replaced key, an appended one, an emptied
    // direction, and pad buttons changed through either layout. The first one also alters ZR and
    // the swap on X also alters A, so more actions differ from the defaults than are named here.
    input_map_set_key(&m, B_A, 0, KEY_F);
    input_map_set_key(&m, B_B, 9, KEY_K);
    input_map_set_key(&m, B_SL_UP, 0, KEY_NONE);
    input_map_set_key(&m, B_SR_LEFT, 0, KEY_J);
    input_map_set_pad(&m, B_X, PAD_LAYOUT_XBOX, PAD_SOUTH);
    input_map_set_pad(&m, B_ZR, PAD_LAYOUT_NINTENDO, PAD_LPADDLE2);

    testing::internal::CaptureStderr();
    for (int a = 0; a < ACTION_COUNT; a++) {
        std::string line = line_of(m, a);
        // An empty line means the default and is not stored; the absence of a setting stands for
        // it.
        if (!line.empty()) cfg_set(("QUIL_BIND_" + std::string(input_action_name(a))).c_str(), line.c_str());
    }
    binds_refresh();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("input: bind_a = key:f, key:enter, key:e, key:mouse_l, pad:west (set in the menu)"),
              std::string::npos)
        << err;
    for (int a = 0; a < ACTION_COUNT; a++) {
        EXPECT_EQ(keys_of(input_map, a), keys_of(m, a)) << input_action_name(a);
        for (int l = 0; l < PAD_LAYOUT_COUNT; l++) {
            // Pad buttons are compared sorted, so their order is left open. The keys above are
            // compared in order, since the order there is part of the binding.
            std::vector<int> want = pads_of(m, a, l), got = pads_of(input_map, a, l);
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << input_action_name(a) << " layout " << l;
        }
    }

    std::vector<std::string> names;
    for (int a = 0; a < ACTION_COUNT; a++) names.push_back("BIND_" + std::string(input_action_name(a)));
    // The pointers are taken after the last name has been added. A push_back into `names` can move
    // its strings, and pointers collected along the way would then dangle. Note that cfg_reset
    // gets the names without the QUIL_ prefix that cfg_set was given.
    std::vector<const char*> keys;
    for (auto& n : names) keys.push_back(n.c_str());
    cfg_reset(keys.data(), (int)keys.size());
    binds_refresh();
    EXPECT_EQ(0, memcmp(&input_map, input_map_defaults(), sizeof input_map));
}

TEST(input_map, MenuChordTogglesOncePerHold) {
    Fresh fresh;
    const uint64_t plus = 1u << B_PLUS, minus = 1u << B_MINUS, a = 1u << B_A;
    struct {
        uint64_t in;
        int menu_open;
        uint64_t out;
        int ret;
    } steps[] = {
        {minus, 0, minus, 0},              // alone it passes
        {minus | plus | a, 0, a, 1},       // the chord fires once and is consumed
        {minus | plus | a, 1, 0, 0},       // held: no second toggle; an open menu hides everything
        {minus, 0, 0, 0},                  // partner released: still hidden
        {0, 0, 0, 0},
        {minus, 0, minus, 0},              // released: passes again
        {plus | minus, 0, 0, 1},           // a new hold toggles again
    };
    // The steps form one sequence: `held` carries the state of the chord from call to call, so
    // reordering the rows changes what they mean. After the chord fires, both its buttons stay
    // hidden until a step with neither down clears the state.
    int held = 0;
    for (const auto& s : steps) {
        uint64_t b = s.in;
        // The values are not zero, so that the check can tell sticks cleared under an open menu
        // from sticks passed through.
        int32_t sticks[4] = {1, 2, 3, 4};
        EXPECT_EQ(input_menu_gate(&held, s.menu_open, &b, sticks), s.ret) << s.in;
        EXPECT_EQ(b, s.out) << s.in;
        if (s.menu_open) EXPECT_EQ(sticks[0] | sticks[1] | sticks[2] | sticks[3], 0);
        else EXPECT_EQ(sticks[3], 4);
    }
}

TEST(input_map, OverlayChordOnBothStickClicks) {
    Fresh fresh;
    const uint64_t l = 1u << B_LCLICK, r = 1u << B_RCLICK, b = 1u << B_B;
    struct {
        uint64_t in, out;
        int ret;
    } steps[] = {{l, l, 0}, {l | r | b, b, 1}, {l | r, 0, 0}, {r, 0, 0}, {0, 0, 0}, {r, r, 0}, {l | r, 0, 1}};
    int held = 0;
    for (const auto& s : steps) {
        uint64_t m = s.in;
        EXPECT_EQ(input_overlay_gate(&held, &m), s.ret) << s.in;
        EXPECT_EQ(m, s.out) << s.in;
    }
}

}  // namespace
