// The engine's controller records on a recording controller stand-in: start-up, the slot reads,
// rescaling and dead zone, direction bits, remapping, edges and both auto-repeat modes, removal,
// stick merging, handheld mirroring and the handheld id switch, vibration and touch tracking.
#include <gtest/gtest.h>

#include <cstring>

#include "game/app/app.h"
#include "game/pad/gsys_input.h"
#include "runtime/input/ov_input.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tests/game/pad/pad_double.h"

ENGINE_TEST_ENV();

namespace {

using pad_test::Controllers;

constexpr float kStep = 1.0f / 60.0f;

// Platform axis values whose scaled value (v / 32767 x 127, truncated) is the number named.
constexpr int32_t kAxis40 = 10321, kAxis42 = 10837, kAxis60 = 15481, kAxis61 = 15739;

class game_pad : public ::testing::Test {
  protected:
    Controllers c;
    pad_test::Installed installed{c};

    // The old state is destroyed before the assignment wipes it, since afterwards its pointers
    // would be lost. Static init then has to precede gsys_input_init. A failed ASSERT here returns
    // from start alone; the calling test goes on running.
    void start(const InputInitParams* params) {
        gsys_input_state_destroy(&gsys_input);
        gsys_input = {};
        gsys_input_static_init();
        ASSERT_EQ(gsys_input_init(params), 0);
    }
    // Full controller 0 connected, handheld handling off.
    void start_full() {
        c.styles[0] = 1;
        // With these parameters there is no touch tracker, handheld_slot is 0 and mirroring is
        // off, so pad 0 sees controller 0 and nothing else as long as id 32 has no style.
        const InputInitParams p = {-1, 0, 0};
        start(&p);
    }
    PadRecord& pad(int i) { return gsys_pad_records[i]; }
};

TEST_F(game_pad, start_up_with_null_parameters) {
    c.handle_counts[0] = 2;
    start(nullptr);
    EXPECT_EQ(c.supported_ids, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 32}));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(gsys_input.slots[i].pad_index, i);
        // Slots 0 to 6 carry the controller ids of the same number, and the last slot carries the
        // handheld id 32. Tests that look for handheld input therefore read pad 7.
        EXPECT_EQ(gsys_input.slots[i].controller_id, i < 7 ? (uint32_t)i : 32u);
        EXPECT_EQ(pad(i).index, i);
        EXPECT_EQ(pad(i).stick_threshold, 60);
        EXPECT_NE(pad(i).map_lock, nullptr);
        for (uint64_t w : pad(i).button_map) EXPECT_EQ(w, 0u);
    }
    EXPECT_EQ(gsys_input.slots[0].vibration_count, 2);
    EXPECT_EQ(gsys_input.slots[0].vibration[1].freq_high, 320.0f);
    EXPECT_EQ(gsys_input.slots[1].vibration_count, 0);
    EXPECT_EQ(gsys_input.table[0].vibration_count, 2);
    ASSERT_NE(gsys_input.touch, nullptr);
    EXPECT_EQ(gsys_input.touch->enabled, 1);
    EXPECT_EQ(gsys_input.touch->capacity_end - gsys_input.touch->begin, 16);
    EXPECT_EQ(gsys_input.handheld_slot, 7);
    EXPECT_EQ(gsys_input.config->handheld_mirroring, 1);
    EXPECT_EQ(gsys_input.config->first_delay_frames, 22);
    const std::vector<std::string> want = {"initialize_npad", "styles 31", "initialize_vibration 1",
                                           "initialize_vibration 2", "initialize_touch"};
    EXPECT_EQ(c.calls, want);
}

TEST_F(game_pad, start_up_with_touch_and_handheld_off) {
    start_full();
    EXPECT_EQ(gsys_input.touch, nullptr);
    EXPECT_EQ(gsys_input.handheld_slot, 0);
    EXPECT_EQ(gsys_input.config->handheld_mirroring, 0);
    c.set_state(0, 0x5);
    gsys_input_update(kStep);   // no touch tracker: nothing asked
    EXPECT_EQ(pad(0).held, 0x5u);
}

TEST(game_pad_rescale, the_documented_values) {
    // The table fits (v - 32) * 127 / 94, truncated and limited to 127: 40 gives 8 * 127 / 94 =
    // 10.8, so 10, and 126 gives exactly 127. Anything up to 32 on either side of the centre
    // becomes 0, and 200 shows the upper limit.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {32, 0},    {-32, 0},   {33, 1},      {-33, -1}, {40, 10},
                                                 {42, 13}, {126, 127}, {127, 127}, {-127, -127}, {80, 64},  {200, 127}};
    for (auto [in, out] : cases) EXPECT_EQ(gsys_stick_rescale(in), out) << in;
}

// The dead zone works on the length of the stick vector, not on each axis: 10 alone is cleared,
// but (10, -10) is kept whole. raw_x and raw_y hold the rescaled values from before the dead zone,
// so they stay at 10 where x reads 0.
TEST_F(game_pad, sticks_scale_rescale_and_dead_zone) {
    start_full();
    struct Case {
        int32_t lx, ly;
        int16_t x, y, raw_x, raw_y;
    } cases[] = {
        {kAxis40, 0, 0, 0, 10, 0},              // (10, 0) inside the dead zone
        {kAxis42, 0, 13, 0, 13, 0},             // (13, 0) outside it
        {-32768, 0, -127, 0, -127, 0},          // the platform's minimum
        {0, 32767, 0, -127, 0, -127},           // y up on the platform is negative here
        {kAxis40, kAxis40, 10, -10, 10, -10},   // magnitude 14.1
    };
    for (auto& k : cases) {
        c.set_state(0, 0, k.lx, k.ly);
        gsys_input_update(kStep);
        const PadStick& s = pad(0).sticks[0];
        EXPECT_EQ(s.x, k.x) << k.lx << "," << k.ly;
        EXPECT_EQ(s.y, k.y) << k.lx << "," << k.ly;
        EXPECT_EQ(s.raw_x, k.raw_x);
        EXPECT_EQ(s.raw_y, k.raw_y);
    }
}

// The comparison is strict: 60 sets nothing at a threshold of 60, and 61 sets the bit. It must use
// the axis value before rescaling, because 61 rescales to just 39. Bits 16 to 19 are left, up,
// right and down of the left stick, and 20 to 23 the same for the right.
TEST_F(game_pad, direction_bits_follow_the_threshold) {
    start_full();
    struct Case {
        int32_t lx, ly, rx, ry;
        uint64_t bits;
    } cases[] = {
        {kAxis60, 0, 0, 0, 0},
        {kAxis61, 0, 0, 0, 1u << 18},
        {-kAxis61, 0, 0, 0, 1u << 16},
        {0, kAxis61, 0, 0, 1u << 17},   // platform up: y negative
        {0, -kAxis61, 0, 0, 1u << 19},
        {0, 0, -kAxis61, kAxis61, 1u << 20 | 1u << 21},
        {0, 0, kAxis61, -kAxis61, 1u << 22 | 1u << 23},
    };
    for (auto& k : cases) {
        c.set_state(0, 1u << 16 | 1, k.lx, k.ly, k.rx, k.ry);   // a raw bit 16 never survives
        gsys_input_update(kStep);
        EXPECT_EQ(pad(0).held, k.bits | 1) << k.lx << " " << k.ly << " " << k.rx << " " << k.ry;
    }
}

TEST_F(game_pad, the_button_map_replaces_mapped_words) {
    start_full();
    pad(0).button_map[0] = 0x100;
    pad(0).button_map[3] = 0x1000;
    // Once a held button has a map entry, the result is built from the mapped words alone, and
    // held buttons without an entry drop out: 0xB is bits 0, 1 and 3, giving 0x100 | 0x1000 with
    // bit 1 lost. With no mapped button held, as for 0x2, the raw word passes through.
    const std::pair<uint64_t, uint64_t> cases[] = {{0x2, 0x2}, {0x3, 0x100}, {0xB, 0x1100}, {0, 0}};
    for (auto [raw, word] : cases) {
        c.set_state(0, raw);
        gsys_input_update(kStep);
        EXPECT_EQ(pad(0).held, word) << raw;
    }
}

TEST_F(game_pad, edges_and_frame_counted_repeat) {
    start_full();
    // Mode 1 counts updates instead of adding up time; the timed test below runs with the mode
    // that init leaves.
    gsys_input.config->repeat_mode = 1;
    c.set_state(0, 0x10001);   // bit 16 is dropped as raw; bit 0 held
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).pressed, 1u);
    EXPECT_EQ(pad(0).repeat, 1u);
    c.set_state(0, 0x11);   // bit 4 is held too but never repeats
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).pressed, 0x10u);
    std::vector<int> pulses;
    // n counts the updates after the one that added bit 4. The first pulse comes at 22, matching
    // first_delay_frames, and the later ones 6 updates apart. The press itself already gave a
    // pulse before the loop.
    for (int n = 1; n <= 40; n++) {
        gsys_input_update(kStep);
        EXPECT_EQ(pad(0).pressed, 0u);
        if (pad(0).repeat) {
            EXPECT_EQ(pad(0).repeat, 1u) << "bit 4 is outside the repeat mask";
            pulses.push_back(n);
        }
    }
    EXPECT_EQ(pulses, (std::vector<int>{22, 28, 34, 40}));
    c.set_state(0, 0);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).released, 0x11u);
}

TEST_F(game_pad, timed_repeat_and_long_steps) {
    start_full();
    c.set_state(0, 0x1);
    // This update is the press, so the hold time starts building in the loop: 7 steps make 0.35 s,
    // still short of the first delay, and the 8th makes 0.4 s.
    gsys_input_update(0.05f);
    std::vector<int> pulses;
    for (int n = 1; n <= 12; n++) {
        gsys_input_update(0.05f);
        if (pad(0).repeat) pulses.push_back(n);
    }
    // First after more than 0.3667 s (0.4 at 8), then each time 0.1 s is passed (0.0333 + 0.1).
    EXPECT_EQ(pulses, (std::vector<int>{8, 10, 12}));
    // A single 2.5 s step gives no pulse and leaves the timer as it was, yet the hold is still
    // marked as repeating. Without this, one long stall would count as a long hold.
    const float time = pad(0).repeat_time;
    gsys_input_update(2.5f);
    EXPECT_EQ(pad(0).repeat, 0u);
    EXPECT_EQ(pad(0).repeat_time, time);
    EXPECT_EQ(pad(0).repeating, 1);
    EXPECT_EQ(pad(0).last_step, 2.5f);
}

TEST_F(game_pad, a_removed_controller_reports_its_buttons_released_once) {
    start_full();
    c.set_state(0, 0x6, kAxis61);
    gsys_input_update(kStep);
    // Erasing the style set is what removes the controller; its scripted state stays in c with the
    // buttons still down. The release therefore comes from the previous held word, including
    // direction bit 18 made from the stick.
    c.styles.erase(0);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).released, 0x6u | 1u << 18);
    EXPECT_EQ(pad(0).held, 0u);
    EXPECT_EQ(pad(0).connected, 0);
    EXPECT_EQ(pad(0).slot_missing, 1);
    EXPECT_EQ(pad(0).sticks[0].raw_x, 0);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).released, 0u);
}

TEST_F(game_pad, merged_sticks_report_the_right_stick_through_entry_0) {
    start_full();
    // With merging on, a right stick out of the dead zone is moved to entry 0 and entry 1 reads as
    // centred. If both sticks are out, the left one is kept.
    pad(0).merge_sticks = 1;
    c.set_state(0, 0, 0, 0, kAxis42, 0);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).sticks[0].x, 13);
    EXPECT_EQ(pad(0).sticks[0].active, 1);
    EXPECT_EQ(pad(0).sticks[1].x, 0);
    c.set_state(0, 0, kAxis42, 0, -kAxis42, 0);   // the left stick wins
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).sticks[0].x, 13);
    c.set_state(0, 0);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).sticks[0].x, 0);
    EXPECT_EQ(pad(0).sticks[0].active, 0);
}

TEST_F(game_pad, handheld_input_is_mirrored_into_pad_0) {
    c.styles[32] = 2;
    // Null parameters turn mirroring on, and the handheld is read through slot 7. Pad 0 then shows
    // the same buttons, edges and stick although its own slot has no controller.
    start(nullptr);
    c.set_state(32, 0x4, kAxis42);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).slot_missing, 1);
    EXPECT_EQ(pad(7).held, 0x4u);
    EXPECT_EQ(pad(0).held, 0x4u);
    EXPECT_EQ(pad(0).pressed, 0x4u);
    EXPECT_EQ(pad(0).sticks[0].x, 13);
    EXPECT_EQ(gsys_input.mirroring, 1);
    EXPECT_EQ(gsys_input.config->reported_pad, 0);
    EXPECT_NE(std::find(c.calls.begin(), c.calls.end(), "state 2 32"), c.calls.end());
    // Controller 0 comes in while the handheld is still in use: the handheld keeps pad 0.
    c.styles[0] = 1;
    c.set_state(0, 0x1);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).held, 0x4u);
    // The handheld lets go: its release is still mirrored, the next update finds it idle and
    // clears the flag, and from the one after pad 0 is its own again.
    c.set_state(32, 0);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).released, 0x4u);
    EXPECT_EQ(gsys_input.mirroring, 1);
    gsys_input_update(kStep);
    EXPECT_EQ(gsys_input.mirroring, 0);
    EXPECT_EQ(pad(0).held, 0u);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).held, 0x1u);
}

// With mirroring off, slot 0 itself changes its controller id to 32 while the handheld is present,
// and goes back to 0 when it is gone. Pad 0 then holds the handheld's input directly, so the
// mirroring flag stays 0.
TEST_F(game_pad, the_handheld_id_switch_without_mirroring) {
    c.styles[32] = 2;
    const InputInitParams p = {-1, 0, 0};
    start(&p);
    gsys_input_update(kStep);
    EXPECT_EQ(gsys_input.slots[0].controller_id, 32u);
    EXPECT_EQ(gsys_input.config->handheld_mirroring, 0);
    c.set_state(32, 0x8);
    gsys_input_update(kStep);
    EXPECT_EQ(pad(0).held, 0x8u);
    EXPECT_EQ(gsys_input.mirroring, 0);
    c.styles.clear();
    gsys_input_update(kStep);
    EXPECT_EQ(gsys_input.slots[0].controller_id, 0u);
}

TEST_F(game_pad, vibration_values_are_sent_and_reset) {
    // Set before start_full because init fetches the handles; set later, slot 0 would have none
    // and nothing would be sent.
    c.handle_counts[0] = 2;
    start_full();
    gsys_input.slots[0].vibration[1] = {0.5f, 100, 0.25f, 200};
    gsys_input_update(kStep);
    ASSERT_EQ(c.sent.size(), 2u);
    EXPECT_EQ(c.sent[0].first, 1u);
    EXPECT_EQ(c.sent[0].second.freq_low, 160.0f);
    EXPECT_EQ(c.sent[1].first, 2u);
    EXPECT_EQ(c.sent[1].second.amp_low, 0.5f);
    // Sending puts the slot back to zero amplitude and the default frequencies, so a vibration
    // that should last has to be set again before each update. The idle first handle is sent its
    // defaults too.
    EXPECT_EQ(gsys_input.slots[0].vibration[1].amp_low, 0.0f);
    EXPECT_EQ(gsys_input.slots[0].vibration[1].freq_high, 320.0f);
}

TEST_F(game_pad, consume_keeps_the_high_words) {
    start_full();
    PadRecord& p = pad(0);
    // The mask clears the low 32 bits of four words and leaves the high half alone. latched is
    // outside the operation and keeps its value.
    p.held = p.pressed = p.released = p.repeat = p.latched = 0xABCD00000000FFFFull;
    EXPECT_EQ(gsys_pad_consume(&p, 0xFFFFFFFFull), &p);
    for (uint64_t w : {p.held, p.pressed, p.released, p.repeat}) EXPECT_EQ(w, 0xABCD000000000000ull);
    EXPECT_EQ(p.latched, 0xABCD00000000FFFFull);
    // A program switch does the same to pad 0 (and to no other pad).
    p.held = p.pressed = p.released = p.repeat = pad(1).held = 0xABCD00000000FFFFull;
    app_default_ops()->pad_clear_buttons();
    for (uint64_t w : {p.held, p.pressed, p.released, p.repeat}) EXPECT_EQ(w, 0xABCD000000000000ull);
    EXPECT_EQ(pad(1).held, 0xABCD00000000FFFFull);
}

TEST_F(game_pad, touches_are_tracked_by_finger) {
    start(nullptr);
    auto fingers = [] {
        std::vector<int32_t> f;
        for (TouchRecord* r = gsys_input.touch->begin; r != gsys_input.touch->end; r++) {
            int32_t id;
            // The finger id sits at byte 12 of a 40-byte platform touch entry, the same offset
            // that set_touches writes to.
            memcpy(&id, r->entry + 12, 4);
            f.push_back(id);
        }
        return f;
    };
    c.set_touches({5, 7});
    gsys_input_update(kStep);
    EXPECT_EQ(fingers(), (std::vector<int32_t>{5, 7}));
    const uint64_t seven_first = gsys_input.touch->begin[1].first_seen;
    c.set_touches({7, 9});
    gsys_input_update(kStep);
    EXPECT_EQ(fingers(), (std::vector<int32_t>{7, 9}));
    // Finger 7 moved from index 1 to index 0 but kept its first_seen, so records are matched by
    // finger id and not by position.
    EXPECT_EQ(gsys_input.touch->begin[0].first_seen, seven_first);
    EXPECT_GE(gsys_input.touch->begin[0].last_seen, seven_first);
    EXPECT_EQ(gsys_input.touch->count, 2);
    c.set_touches({});
    gsys_input_update(kStep);
    // count is what tells how many fingers are down. The range from begin to end can still hold
    // old records, so its size must not be used for that.
    EXPECT_EQ(gsys_input.touch->count, 0);
    EXPECT_EQ(fingers().size(), 2u) << "left over until they next fail to match";
}

}  // namespace

namespace {

// Without a stand-in every call reaches the runtime's controller service, which presents one
// connected controller: id 0 in the full-controller style, or the handheld id 32.
TEST(game_pad_platform, the_calls_reach_the_controller_service) {
    ov_input_test_reset();
    gsys_input_state_destroy(&gsys_input);
    gsys_input = {};
    gsys_input_static_init();
    ASSERT_EQ(gsys_input_init(nullptr), 0);
    const uint32_t full = 0, handheld = 32;
    const uint32_t full_styles = plt_hid_get_npad_style_set(&full);
    const uint32_t handheld_styles = plt_hid_get_npad_style_set(&handheld);
    // Which of the two forms the runtime presents is not fixed here, so the test accepts either,
    // but exactly one. The rest follows from that choice: the reader function, the id, and pad 0
    // or pad 7 at the end.
    ASSERT_TRUE((full_styles == 1 && handheld_styles == 0) || (full_styles == 0 && handheld_styles == 2))
        << full_styles << " " << handheld_styles;
    const uint32_t id = full_styles ? full : handheld;
    PltNpadState st = {};
    if (full_styles)
        plt_hid_get_npad_state_fullkey(&st, &id);
    else
        plt_hid_get_npad_state_handheld(&st, &id);
    EXPECT_EQ(st.attributes & 1, 1u);
    EXPECT_GT(st.sampling, 0);
    uint32_t handles[2] = {};
    const int32_t n = plt_hid_get_vibration_device_handles(handles, 2, &id, full_styles | handheld_styles);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 2);
    // The handle count may be 0, in which case no vibration call is made. The value sent has zero
    // amplitude, so a real controller stays still.
    for (int32_t k = 0; k < n; k++) {
        plt_hid_initialize_vibration_device(&handles[k]);
        const PltVibrationValue v = {0, 160, 0, 320};
        plt_hid_send_vibration_value(&handles[k], &v);
    }
    uint8_t touch[kPltTouchStateBytes] = {};
    plt_hid_get_touch_screen_state(touch);
    int64_t sampling;
    memcpy(&sampling, touch, 8);
    EXPECT_GT(sampling, 0);
    uint8_t arg[kPltConnectArgBytes];
    plt_hid_connect_arg_init(arg);
    EXPECT_EQ(plt_hid_show_connect_screen(arg), 0u);
    plt_hid_set_pad_mode(1);
    gsys_input_update(1.0f / 60.0f);
    const int pad = full_styles ? 0 : 7;
    EXPECT_EQ(gsys_pad_records[pad].connected, 1);
    EXPECT_EQ(gsys_pad_records[pad].slot_missing, 0);
    EXPECT_EQ(gsys_pad_records[1].slot_missing, 1);
}

}  // namespace
