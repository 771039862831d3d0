// Engine C's system, scene-object, scene-handler, request, context-start, tint, shake and wait
// commands through assembled scripts in context 0: switches with their undo entries, captions,
// sprites and planes (filed in the replay record while a scene is rebuilt), hand-overs to other
// scene handlers, the pending request's slots, a started context's registers, and the screen
// tint and shake. Expected fields are worked out by hand.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/foundation/heaps.h"
#include "game/util/gutil_data.h"
#include "game/util/overlay_request.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_c/cscr_script_env.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

constexpr uint64_t kBit(int n) { return 1ull << n; }
// Under kGuard a command that respects the page wait enters mode 12 and keeps its position, so it
// runs again later.
constexpr uint64_t kRebuild = kBit(36), kGuard = kBit(12) | kBit(14);

using cscr_script_test::Entry;

// Returns what f writes to stderr. The test library allows one stderr capture at a time, so f must
// not start its own.
std::string logged(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

class cscr_cmds_system : public ::testing::Test {
  protected:
    void SetUp() override {
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        cscr_system_start();
        cscr_replay_clear();
        cscr_event_ring_clear();
        engc_handlers_init();
        // Empty handlers stand in for the scenes, so a hand-over can be seen in pending_id without
        // a real scene behind it. The -1 below means that nothing is pending.
        for (int id : {1, 7, 10, 12}) engc_register_handler(id, [](int32_t) {});
        engc_handlers.pending_id = -1;
        memset(engc_script_sprites, 0, sizeof engc_script_sprites);
        // This clears the plane records but not the offsets a shake adds to them, which are
        // separate members of engc_planes.
        memset(&engc_planes.planes, 0, sizeof engc_planes.planes);
        // A strength of 0 stops a shake, so a quake task left by an earlier test does not carry
        // over.
        cscr_quake_start(0, 0, 0, 0);
    }
    void TearDown() override {
        // The shake is a task outside the script program and the replay record, so neither of the
        // two calls below would end it.
        cscr_quake_start(0, 0, 0, 0);
        cscr_replay_clear();
        cscr_program_free();
    }
    // Context 0 at the script's first command with the flag bits, the ring empty.
    static CScriptContext& at_first(const std::string& lines, uint64_t flags = 0) {
        CScriptContext& c = cscr_script_test::start(lines, flags);
        cscr_event_ring_clear();
        return c;
    }
    static std::vector<Entry> ring() { return cscr_script_test::ring(); }
    static uint32_t& shared() { return engc_state_bank->shared_flags; }
    static const uint8_t* command(int n) { return cscr_script_test::command(n); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// System command

TEST_F(cscr_cmds_system, the_system_command_switches_bits_logging_the_old_ones) {
    // An undo entry here is kind 99, the number of the switch, then the old bit. Switch 0 drives
    // the context's bit 32, 2 drives shared bit 9 and 3 drives shared bit 6. Numbers 7 and 20
    // change and log nothing but are still stepped past. Bit 32 turns logging off by its old
    // value: setting it is logged, clearing it is not. Bit 19 and a rebuild suppress the entry
    // too.
    const struct {
        const char* line;
        uint64_t flags;
        uint32_t shared_before;
        bool bit32;
        uint32_t shared_after;
        std::vector<Entry> ring;
    } cases[] = {
        {"system 0 1 0", 0, 0, true, 0, {{99, 0, 0}}},
        {"system 0 2 0", kBit(32), 0, false, 0, {}},   // only bit 0 counts; logging was off
        {"system 2 1 0", 0, 0, false, 1u << 9, {{99, 2, 0}}},
        {"system 3 0 0", 0, 1u << 6, false, 0, {{99, 3, 1}}},
        {"system 3 1 0", kBit(19), 0, false, 1u << 6, {}},
        {"system 2 1 0", kRebuild, 0, false, 1u << 9, {}},
        {"system 7 1 1", 0, 0, false, 0, {}},
        {"system 20 1 1", 0, 0, false, 0, {}},
    };
    for (const auto& k : cases) {
        shared() = k.shared_before;
        CScriptContext& c = at_first(k.line, k.flags);
        EXPECT_EQ(cscr_cmd_system(&c), 0) << k.line;
        // command(1) is the place right after the line's single command, so the difference is that
        // command's length in bytes.
        EXPECT_EQ(c.position, command(1) - command(0)) << k.line;
        EXPECT_EQ((bool)((c.flags >> 32) & 1), k.bit32) << k.line;
        EXPECT_EQ(shared(), k.shared_after) << k.line;
        EXPECT_EQ(ring(), k.ring) << k.line;
    }
}

TEST_F(cscr_cmds_system, the_system_command_sets_the_scene_word_text_top_shade_and_caption_option) {
    // With 0 frames switch 11 writes the shade's current value; with 30 frames, as in the second
    // script, the value goes into the target and the length into total.
    cscr_script_test::run("system 1 77 0\nsystem 5 0 0\nsystem 12 3 9\nsystem 11 128 0");
    EXPECT_EQ(engc_word_c, 77);
    EXPECT_EQ(engc_text_layout.line_y, 99) << "argument 0: the window at the bottom";
    EXPECT_EQ(cscr_captions[3].option_d, 9);
    EXPECT_EQ(engc_screen_overlays.fade_a.now[3], 128) << "the black shade at once";
    cscr_script_test::run("system 5 1 0\nsystem 11 64 30");
    EXPECT_EQ(engc_text_layout.line_y, 11);
    EXPECT_EQ(engc_screen_overlays.fade_a.to[3], 64);
    EXPECT_EQ(engc_screen_overlays.fade_a.total, 30);
    // Switch 0 would set bit 32, but under the guard the command is held before it does anything.
    CScriptContext& c = at_first("system 0 1 0", kGuard);
    cscr_cmd_system(&c);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(c.position, 0) << "the page wait holds the command";
}

// ---------------------------------------------------------------------------------------------
// Captions, sprites and planes

TEST_F(cscr_cmds_system, captions_are_set_at_once_and_keep_their_second_option_only_when_reapplied) {
    cscr_script_test::run("caption_text_now 4 1 9 2 \"HELLO\"\ncaption_colour_now 0x80402010 0 4\n"
                          "caption_position_now 10 -20 30 0 4",
                          kGuard);   // no page wait
    // A reference to the live record, so the second caption command below shows up in r as well.
    const CCaptionRecord& r = cscr_captions[4];
    EXPECT_STREQ(r.text, "HELLO");
    EXPECT_EQ(r.options[0], 5) << "not re-applied: 5 whatever byte 10 holds";
    EXPECT_EQ(r.options[1], 2);
    // The packed colour is split from its lowest byte up: 0x80402010 gives 0x10, 0x20, 0x40, 0x80.
    EXPECT_EQ(std::vector<int>(r.colour, r.colour + 4), (std::vector<int>{0x10, 0x20, 0x40, 0x80}));
    EXPECT_EQ(r.colour_total, 0);
    EXPECT_EQ(std::vector<int>(r.pos, r.pos + 3), (std::vector<int>{10, -20, 30}));
    CScriptContext& c = at_first("caption_text_now 4 1 9 2 \"HI\"");
    // Sub-state 3 marks a command applied again at a label. In that case the operand 9 is kept,
    // where the first run replaced it with 5.
    c.sub_state = 3;
    cscr_cmd_caption_text_now(&c);
    EXPECT_EQ(r.options[0], 9) << "re-applied at a label: byte 10";
}

TEST_F(cscr_cmds_system, sprite_durations_follow_the_skip_and_a_bad_sprite_is_skipped) {
    // The move asks for 20 frames. A skip shortens it to 1, unless bit 17 makes the script
    // unskippable, and a rebuild makes it 0.
    const struct {
        const char* what;
        uint64_t flags;
        bool skipping;
        int total;
    } cases[] = {
        {"plain", 0, false, 20},
        {"skipping", 0, true, 1},
        {"skipping, unskippable", kBit(17), true, 20},
        {"rebuilding: at once", kRebuild, false, 0},
    };
    for (const auto& k : cases) {
        shared() = k.skipping ? kCscrSharedSkip : 0;
        // The sprites are cleared for each case, otherwise the position left by one case could
        // satisfy the next.
        memset(engc_script_sprites, 0, sizeof engc_script_sprites);
        cscr_script_test::run("sprite_show 2 5 1\nsprite_move 30 40 20 2", k.flags);
        const CScriptSprite& s = engc_script_sprites[2];
        EXPECT_EQ(s.shown, 1) << k.what;
        EXPECT_EQ(s.image, 5) << k.what;
        EXPECT_EQ(s.group, 1) << k.what;
        EXPECT_EQ(s.pos_total, k.total) << k.what;
        // A move of 0 frames has already arrived, so its place is in pos; a longer one has just
        // recorded its goal in pos_to.
        EXPECT_EQ(k.total ? s.pos_to[0] : s.pos[0], 30) << k.what;
        EXPECT_EQ(k.total ? s.pos_to[1] : s.pos[1], 40) << k.what;
    }
    shared() = 0;
    cscr_script_test::run("sprite_colour 1 2 3 4 0 1\nsprite_vec3 7 8 9 0 1\nsprite_hide 2");
    // Sprite colours are stored as given, while plane and tint colours are doubled.
    EXPECT_EQ(std::vector<int>(engc_script_sprites[1].colour, engc_script_sprites[1].colour + 4),
              (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(engc_script_sprites[1].params[2], 9);
    std::string log;
    // Sprite 4 is out of range. The script must step over the whole bad command to read
    // sprite_hide 0 and reach its end in mode 0.
    log = logged([] { cscr_script_test::run("sprite_show 4 1 0\nsprite_hide 0"); });
    EXPECT_NE(log.find("names sprite 4; it is skipped"), std::string::npos) << log;
    EXPECT_EQ(cscr_system.contexts[0].mode, 0) << "the script runs on";
}

TEST_F(cscr_cmds_system, plane_commands_file_themselves_while_rebuilding_and_run_otherwise) {
    cscr_script_test::run("plane_move 10 20 0 3\nplane_colour 1 2 3 4 0 3");
    EXPECT_EQ(engc_planes.planes[3].pos_x, 10);
    // The operand 3 is doubled to 6.
    EXPECT_EQ(engc_planes.planes[3].colour[2], 6) << "run at once, on the 0..128 scale";

    // Each kind of plane command has its own slot in the plane's row: the colour goes to slot 1
    // and the move to slot 3, whatever their order in the script.
    cscr_script_test::run("plane_colour 9 9 9 9 0 3\nplane_move 50 60 0 3", kRebuild);
    const uint8_t** e = cscr_replay.planes[3];
    EXPECT_EQ(e[1], command(0));
    EXPECT_EQ(e[3], command(1));
    EXPECT_EQ(engc_planes.planes[3].colour[2], 6) << "filed, not run";
    EXPECT_EQ(engc_planes.planes[3].pos_x, 10);

    CScriptContext& c = at_first("plane_colour 9 9 9 9 0 3\nplane_vec2 5 5 0 3\nplane_load 7 3", kRebuild);
    // One dispatch runs one command, so the three calls end right after plane_load. The load files
    // itself in slot 0 and drops what was filed for the plane before it, since a new picture
    // starts from fresh settings.
    for (int k = 0; k < 3; k++) c_script_dispatch(&c);
    EXPECT_EQ(e[0], command(2));
    for (int k = 1; k < 6; k++) EXPECT_EQ(e[k], nullptr) << "the load forgets slot " << k;
    // Unlike the other plane commands, the load acts on the plane during the rebuild as well: the
    // fourth colour value, stored as 8 from the operand 4, is back to 0.
    EXPECT_EQ(engc_planes.planes[3].colour[3], 0) << "the load clears the plane's colour";

    const std::string log = logged([] { cscr_script_test::run("plane_move 1 1 0 6", kRebuild); });
    EXPECT_NE(log.find("names plane 6; it is skipped"), std::string::npos) << log;
}

TEST_F(cscr_cmds_system, the_picture_wait_waits_unless_rebuilding) {
    CScriptContext& c = at_first("wait_picture 4");
    cscr_cmd_wait_picture(&c);
    EXPECT_EQ(c.mode, 10);
    EXPECT_EQ(c.wait_target, 4);
    // A rebuild does not stop for the picture: the context stays in mode 1 and moves on to the
    // next command.
    CScriptContext& d = at_first("wait_picture 4", kRebuild);
    cscr_cmd_wait_picture(&d);
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.position, command(1) - command(0)) << "stepped past";
}

// ---------------------------------------------------------------------------------------------
// Scene handlers, the pending request and another context

TEST_F(cscr_cmds_system, the_name_entry_opens_with_its_title_name_and_options) {
    // Name 3 is the one to be edited and name 5 supplies the preset. Giving name 3 a value of its
    // own makes the reset to the default name visible.
    engc_set_name(3, "ANNA");
    engc_set_name(5, "GUIDE");
    // The rebuild-end bit does not hold the scene back; opening it clears the bit. Under bit 36,
    // tested below, the command returns 0 and opens nothing.
    CScriptContext& c = at_first("name_entry 3 1 20 2 1 0 1 5 \"WHO ARE YOU?\"", kCscrFlagRebuildEnd);
    EXPECT_EQ(cscr_cmd_name_entry(&c), 1);
    EXPECT_EQ(c.mode, 25);
    EXPECT_EQ(c.flags & kCscrFlagRebuildEnd, 0u);
    EXPECT_EQ(engc_handlers.pending_id, 10);
    // One zeroed byte beyond the longest name keeps the string terminated even when the name fills
    // its field.
    char name[kEngcNameBytes + 1] = {};
    engc_get_name(3, name);
    EXPECT_STREQ(name, p2_data().default_name) << "reset first";
    const NameEntryParams& b = cscene_name_entry;
    EXPECT_STREQ(b.title, "WHO ARE YOU?");
    EXPECT_STREQ(b.preset_name, "GUIDE");
    // A length limit out of range is replaced by 15 rather than refused.
    EXPECT_EQ(b.max_length, 15) << "20 is out of range";
    EXPECT_EQ(b.tab_normal[3], 0) << "option a: 2 is not 1";
    EXPECT_EQ(b.tab_normal[2], 1);
    EXPECT_EQ(b.allow_cancel, 0);
    EXPECT_EQ(b.allow_preset, 1);
    EXPECT_EQ(b.return_scene, 3);
    // The cursor counts characters, and a full-width character takes two bytes, so a default name
    // of 8 bytes would put it at 4.
    EXPECT_EQ(b.cursor, (int)strlen(p2_data().default_name) / 2) << "after the reset name's full-width characters";

    // Cleared by hand, because the first opening left 10 here and would hide whether the second
    // command opens anything.
    engc_handlers.pending_id = -1;
    CScriptContext& d = at_first("name_entry 3 0 8 1 1 1 0 0 \"T\"", kRebuild);
    EXPECT_EQ(cscr_cmd_name_entry(&d), 0);
    EXPECT_EQ(engc_handlers.pending_id, -1) << "nothing opens while rebuilding";
}

TEST_F(cscr_cmds_system, hand_overs_to_other_scene_handlers) {
    // The scene word already equals the operand 4, so the command has nothing to undo. The return
    // scene and the fade are set to the opposite of what opening the chart must write, so the
    // checks cannot pass on leftovers.
    cscene_set_scene_word(4);
    cscene_chart_set_return_scene(0);
    cscene_chart_set_fade(1);
    CScriptContext& c = at_first("to_scene_12 4");
    EXPECT_EQ(cscr_cmd_to_handler_12(&c), 1);
    EXPECT_EQ(ring(), std::vector<Entry>{}) << "the same word: no undo entry";
    EXPECT_EQ(engc_handlers.pending_id, 12);
    // The command opens the chart: back to the play scene (3), no fade, the operand's exit variant.
    EXPECT_EQ(cscene_chart.v.return_scene, 3);
    EXPECT_EQ(cscene_chart.v.fade_enabled, 0);
    EXPECT_EQ(cscene_chart.v.exit_variant, 4);
    engc_handlers.pending_id = -1;
    // The first hand-over wrote 3 and 0 here; putting 0 and 1 back lets the checks below show that
    // a rebuild leaves the chart alone.
    cscene_chart_set_return_scene(0);
    cscene_chart_set_fade(1);
    CScriptContext& d = at_first("to_scene_12 9", kRebuild);
    EXPECT_EQ(cscr_cmd_to_handler_12(&d), 1);
    EXPECT_EQ(cscene_get_scene_word(), 9);
    EXPECT_EQ(engc_handlers.pending_id, -1) << "rebuilding: the words only";
    EXPECT_EQ(cscene_chart.v.return_scene, 0) << "rebuilding: the chart is not opened";
    EXPECT_EQ(cscene_chart.v.fade_enabled, 1);
    // The rebuild above really stored 9, and this run logs it as the old word when it changes to
    // 2.
    CScriptContext& e = at_first("to_scene_12 2");
    cscr_cmd_to_handler_12(&e);
    EXPECT_EQ(ring(), (std::vector<Entry>{{1005, 9, 0}}));

    // The operand chooses the value of cscene_word_b, 7 for 0 and 6 for 1; the rest of the
    // hand-over is the same for both.
    for (int choice : {0, 1}) {
        CScriptContext& f = at_first("to_scene_7 " + std::to_string(choice), kCscrFlagRebuildEnd);
        EXPECT_EQ(cscr_cmd_to_handler_7(&f), 1);
        EXPECT_EQ(cscene_word_b, choice ? 6 : 7);
        EXPECT_EQ(cscene_word_a, 3);
        EXPECT_EQ(engc_state_bank->start_word, 3);
        EXPECT_EQ(f.mode, 32);
        EXPECT_EQ(engc_fade.colour[3], 255.0f) << "black at once";
        EXPECT_EQ(engc_handlers.pending_id, 7);
    }
    // Unlike to_scene_12, this command asks for its handler during a rebuild too.
    CScriptContext& g = at_first("reset_to_scene_1", kRebuild);
    EXPECT_EQ(cscr_cmd_reset_to_handler_1(&g), 1);
    EXPECT_EQ(engc_handlers.pending_id, 1) << "the same while rebuilding";
}

TEST_F(cscr_cmds_system, request_commands_file_their_slots_while_rebuilding) {
    CScriptContext& c =
        at_first("request_prepare 12\nrequest_final\nrequest_start 0 0 0 5\nrequest_final\nrequest_cancel", kRebuild);
    // The marker differs from null and from the address of any command, so a slot left alone can
    // be told from one emptied or filed. It is static because the global record keeps the pointer.
    static const uint8_t stale[8] = {};
    for (int k = 0; k < 8; k++) cscr_replay.request[k] = stale;
    // The prepare starts a new request: it files itself in slot 0 and empties the others except
    // slot 6.
    c_script_dispatch(&c);
    EXPECT_EQ(cscr_replay.request[0], command(0));
    for (int k : {1, 2, 3, 4, 5, 7}) EXPECT_EQ(cscr_replay.request[k], nullptr) << k;
    EXPECT_EQ(cscr_replay.request[6], stale) << "slot 6 keeps its value";
    c_script_dispatch(&c);
    EXPECT_EQ(cscr_replay.request[7], command(1));
    // A start takes slot 1 and drops the final filed before it, but keeps the prepare it depends
    // on.
    c_script_dispatch(&c);
    EXPECT_EQ(cscr_replay.request[1], command(2));
    EXPECT_EQ(cscr_replay.request[7], nullptr);
    EXPECT_EQ(cscr_replay.request[0], command(0));
    // The final is filed once more, so the cancel has slots 0, 1 and 7 to empty besides the marker
    // in slot 6.
    c_script_dispatch(&c);
    EXPECT_EQ(c_script_dispatch(&c), 1) << "the cancel ends the frame";
    for (int k = 0; k < 8; k++) EXPECT_EQ(cscr_replay.request[k], nullptr) << k;

    CScriptContext& d = at_first("request_start 0 0 0 5");
    EXPECT_EQ(cscr_cmd_request_start(&d), 1);
    EXPECT_EQ(d.mode, 50) << "the context waits for the request";
}

// The request commands drive the overlay request: the prepare selects the game data's entry, the
// start opens the overlay with it and the cancel closes it, which starts the two-frame cover.
TEST_F(cscr_cmds_system, request_commands_open_and_close_the_overlay) {
    struct Shown : OverlayObject {
        bool shown = false;
        std::vector<const void*> opened;
        int closed = 0;
    } overlay;
    static const OverlayObjectOps ops = {
        [](OverlayObject* o) { return ((Shown*)o)->shown; },
        [](OverlayObject* o, const void* entry, uint32_t flag) {
            ((Shown*)o)->opened.push_back(entry);
            ((Shown*)o)->shown = flag == 1;
        },
        [](OverlayObject* o) {
            ((Shown*)o)->closed++;
            ((Shown*)o)->shown = false;
        },
        nullptr,
    };
    overlay.ops = &ops;
    overlay.result_flag = 0;
    gutil_overlay_object_set(&overlay);
    gutil_task_free_group(-1);
    gutil_overlay_reset();
    // The script prepares entry 1, so the game data must have at least two entries.
    ASSERT_GE(gutil_data().overlay_entry_count, 2u);
    CScriptContext& c = at_first("request_prepare 1\nrequest_start 0 0 0 5\nrequest_cancel");
    // The commands are dispatched singly so that the selection can be checked before the start
    // uses it.
    c_script_dispatch(&c);
    EXPECT_EQ(gutil_overlay_selected(), 1);
    EXPECT_EQ(c_script_dispatch(&c), 1);
    ASSERT_EQ(overlay.opened.size(), 1u);
    EXPECT_EQ(overlay.opened[0], gutil_data().overlay_entries[1].address);
    EXPECT_TRUE(overlay.shown);
    EXPECT_EQ(c.mode, 50) << "the context waits for the request";
    // The start left the context waiting in mode 50; it is set running by hand so that the cancel
    // can be dispatched next.
    c.mode = 1;
    EXPECT_EQ(c_script_dispatch(&c), 1);
    EXPECT_EQ(overlay.closed, 1);
    EXPECT_EQ(gutil_overlay_selected(), -1);
    EXPECT_NE(gutil_overlay_request.task, nullptr) << "the cover runs";
    gutil_overlay_reset();
    // The overlay is a local object, so it must be unregistered before the test returns, or the
    // global pointer would outlive it.
    gutil_overlay_object_set(nullptr);
}

TEST_F(cscr_cmds_system, a_started_context_takes_the_registers_and_the_rebuild) {
    // The operand 2 picks the script at entry 2, and 1 to 4 fill the new context's first four
    // registers. Only context 0 is stepped, so context 1 is seen as it was started, before it runs
    // a command.
    CScriptContext& c = at_first("context_start 2 1 2 3 4\nyield\nend\nentry 2\nyield", kRebuild);
    c_script_step(&c);
    CScriptContext& n = cscr_system.contexts[1];
    EXPECT_EQ(n.script_id, 2);
    EXPECT_EQ(n.mode, 1);
    EXPECT_TRUE(n.flags & kRebuild) << "rebuilding too";
    // Operand numbers from 201 on read register words, so 201 is word 0 and must hold 1.
    for (int k = 0; k < 4; k++) EXPECT_EQ(cscr_operand(&n, 201 + k), k + 1);
    CScriptContext& d = at_first("context_start 2 1 2 3 4\nyield\nend\nentry 2\nyield");
    c_script_step(&d);
    EXPECT_FALSE(cscr_system.contexts[1].flags & kRebuild);

    for (CScriptContext& k : cscr_system.contexts) k.mode = 2;
    CScriptContext before[kCscrContexts];
    memcpy(before, cscr_system.contexts, sizeof before);
    // Context 0 goes back to its context_start command, and the handler is called directly because
    // the context's mode is now busy like the rest.
    cscr_system.contexts[0].position = 0;
    cscr_cmd_context_start(&cscr_system.contexts[0]);
    // The comparison starts at context 1, since context 0 runs the command and may change.
    EXPECT_EQ(memcmp(&before[1], &cscr_system.contexts[1], sizeof before - sizeof before[0]), 0)
        << "all busy: nothing starts";
}

// ---------------------------------------------------------------------------------------------
// Tint, shake and waits

TEST_F(cscr_cmds_system, the_tint_fades_over_its_frames_by_the_skip_and_the_rebuild) {
    // A skip cuts the fade to 1 frame unless bit 17 is set. A rebuild also gives 1, even for 0
    // frames, where a sprite's move gets 0; outside a rebuild 0 frames stay 0.
    const struct {
        int frames;
        uint64_t flags;
        bool skipping;
        int total;
    } cases[] = {{40, 0, false, 40}, {40, 0, true, 1}, {40, kBit(17), true, 40}, {0, kRebuild, false, 1},
                 {40, kRebuild, false, 1}, {0, 0, false, 0}};
    for (const auto& k : cases) {
        shared() = k.skipping ? kCscrSharedSkip : 0;
        cscr_screen_tint = {};
        cscr_script_test::run("tint 10 20 30 64 " + std::to_string(k.frames), k.flags);
        EXPECT_EQ(cscr_screen_tint.total, k.total) << k.frames << " " << k.flags << " " << k.skipping;
        // With a total of 0 the colour is already in now; otherwise it is still the goal in to.
        // The operands are doubled, so 64 becomes 128.
        const uint8_t* got = k.total ? cscr_screen_tint.to : cscr_screen_tint.now;
        EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{20, 40, 60, 128})) << "on the 0..128 scale";
    }
}

TEST_F(cscr_cmds_system, the_shake_starts_one_task_and_a_strength_of_0_stops_it) {
    cscr_script_test::run("shake 30 1 5 3");
    TaskSlot* t = engc_screen_overlays.quake_task;
    ASSERT_NE(t, nullptr);
    // Copied by value, because the task is run and then stopped below.
    const CQuakeData q = *(const CQuakeData*)t->data;
    EXPECT_EQ(q.frames, 30);
    EXPECT_EQ(q.amplitude, 8) << "strength + 3";
    EXPECT_EQ(q.direction, 1);
    EXPECT_EQ(q.mask, 3);
    // The task is called by hand for a single frame. Direction 1 leaves x alone, so offset_x must
    // stay 0.
    engc_part_quake_task(t);   // one frame moves the planes along y
    EXPECT_EQ(engc_planes.offset_x, 0);
    cscr_script_test::run("shake 30 0 0 3");
    EXPECT_EQ(engc_screen_overlays.quake_task, nullptr);
    EXPECT_EQ(engc_planes.offset_y, 0) << "the offsets go back to 0";

    // The sum is kept in 8 bits, so 253 + 3 = 256 becomes 0. The task still starts, because it is
    // the operand itself, not the resulting amplitude, that stops a shake when it is 0.
    cscr_script_test::run("shake 30 0 253 1");
    ASSERT_NE(engc_screen_overlays.quake_task, nullptr);
    EXPECT_EQ(((const CQuakeData*)engc_screen_overlays.quake_task->data)->amplitude, 0) << "253 + 3 wraps";
    shared() = kCscrSharedSkip;
    // A shake follows the skip as a tint does: 120 frames become 1, and bit 17 in the next run
    // keeps the full length.
    cscr_script_test::run("shake 120 0 5 1");
    EXPECT_EQ(((const CQuakeData*)engc_screen_overlays.quake_task->data)->frames, 1) << "skipping";
    cscr_script_test::run("shake 120 0 5 1", kBit(17));
    EXPECT_EQ(((const CQuakeData*)engc_screen_overlays.quake_task->data)->frames, 120);
    shared() = 0;
    TaskSlot* running = engc_screen_overlays.quake_task;
    // Outside a rebuild the strength of 0 would stop the running shake, so finding the same task
    // afterwards shows that the command was passed over.
    cscr_script_test::run("shake 30 0 0 1\nshake_inert 30 0 0 1", kRebuild);
    EXPECT_EQ(engc_screen_overlays.quake_task, running) << "nothing while rebuilding";
}

TEST_F(cscr_cmds_system, wait_commands_enter_their_modes_after_the_page_wait) {
    // A target of -1 means that the command must leave wait_target alone. The 77 stored before
    // each dispatch shows the difference from request_wait, which writes 0.
    const struct {
        const char* line;
        int mode, target;
    } cases[] = {{"fx_ready_wait 2", 15, 2}, {"wait_subcontexts", 21, -1}, {"request_wait", 46, 0}};
    for (const auto& k : cases) {
        CScriptContext& c = at_first(k.line);
        c.wait_target = 77;
        c_script_dispatch(&c);
        EXPECT_EQ(c.mode, k.mode) << k.line;
        EXPECT_EQ(c.wait_target, k.target < 0 ? 77 : k.target) << k.line;
        EXPECT_EQ(c.position, command(1) - command(0)) << k.line;
    }
    // Position 0 shows that each command is still waiting to run, not merely that the mode
    // changed.
    for (const char* line : {"tint 1 1 1 1 0", "shake 1 0 1 1", "shake_inert 1 0 1 1", "request_wait"}) {
        CScriptContext& c = at_first(line, kGuard);
        c_script_dispatch(&c);
        EXPECT_EQ(c.mode, 12) << line;
        EXPECT_EQ(c.position, 0) << line;
    }
}
