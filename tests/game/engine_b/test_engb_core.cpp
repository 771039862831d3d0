// Engine B's core on recording doubles of its load steps' services and of the sprite routines:
// the start from the program switch through the thirteen polled loads with the pulsing loading
// sprite to the parts' set-up; the screen machine; the flag, variable, name and pair banks with
// their completion figures; the play-time clock; and broken pair tables refused. Expected values
// are worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/load_tasks.h"
#include "game/engine_b/banks.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/load_steps.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/heaps.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"
#include "tests/game/engine_b/engb_pair_groups.h"
#include "tests/game/util/boot_sound_recorder.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// ---------------------------------------------------------------------------------------------
// The load steps' world

struct World {
    std::vector<std::string> calls;
    int frame = 0;
    bool effect_file = true;
    int bank_loads_failing = 1;
    int setup_steps = 2;
    struct Sprite {
        uint32_t colour;
        float x, y, z, w, h, left, top, width, height;
    };
    std::vector<Sprite> sprites;
} *w;

PkgLoader* const kLoader = (PkgLoader*)&w;   // a token; never dereferenced

void note(const std::string& s) { w->calls.push_back(std::to_string(w->frame) + " " + s); }

const EngbLoadOps kOps = {
    [](const char* name, int32_t param) {
        note("loader " + std::string(name) + " " + std::to_string(param));
        return kLoader;
    },
    [](PkgLoader*) { note("loader destroy"); },
    [](const PkgLoader* l) { return l == kLoader; },
    [](const PkgLoader*) { return false; },
    [](const char* name) -> uint32_t {
        note(std::string("size ") + name);
        return w->effect_file ? 100u : 0u;
    },
    [](const char* name) {
        note(std::string("read ") + name);
        return StreamHandle{nullptr};
    },
    [] { return (EffectManager*)nullptr; },
    [](EffectManager*, int32_t, const StreamHandle*, int32_t) { note("fx load"); },
    [](EffectManager*, int32_t id) {
        note("fx id " + std::to_string(id));
        return true;
    },
    [] { note("fx slots"); },
    [] {
        note("recreate");
        return true;
    },
    [](GameApp*, const StreamHandle*, int32_t index) { note("font " + std::to_string(index)); },
};
const BootStepOps kBootOps = boot_sound::recorder();

const EngbDrawOps kDraw = {
    [](const RefHandle*, uint32_t colour, int32_t mode, int32_t slot, float x, float y, float z, float wd, float h,
       float l, float t, float sw, float sh) {
        EXPECT_EQ(mode, 1);
        EXPECT_EQ(slot, 1);
        w->sprites.push_back({colour, x, y, z, wd, h, l, t, sw, sh});
    },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, int32_t, int32_t, int32_t, int32_t, uint32_t,
       int32_t, int32_t, int32_t, float) {},
    [](uint32_t, int32_t, float, float, float, float, float) {},
};


// The start-up menu hands over to Engine B; each frame runs the frame hook, the task slots and
// the late hook as the application's step does. The banks start empty.
struct engb_core : ::testing::Test {
    World world;
    void SetUp() override {
        w = &world;
        engb_resume_pending = 0;
        memset(engb_settings, 0, sizeof *engb_settings);
        memset(engb_game_bank, 0, sizeof *engb_game_bank);
        engb_system_bank_reset();
        engb_load_ops_set(&kOps);
        boot_sound::note = note;
        boot_sound::bank_loads_failing = &world.bank_loads_failing;
        boot_sound::setup_steps = &world.setup_steps;
        gutil_boot_ops_set(&kBootOps);
        engb_draw_ops_set(&kDraw);
        gutil_task_clear_all();
        app_load_tasks_clear();
        engb_load_state = 0;
        pkg_fs_loader_1 = pkg_fs_loader_2 = pkg_fs_loader_3 = nullptr;
        memset(bscr_system.ctx, 0, sizeof bscr_system.ctx);
        app_game_selector = {1, 1};
    }
    void TearDown() override {
        b_fini();
        engb_playtime_running = 0;
        engb_load_ops_set(nullptr);
        gutil_boot_ops_set(nullptr);
        engb_draw_ops_set(nullptr);
        app_game_selector = {3, 3};
        w = nullptr;
    }
    void frame() {
        w->frame++;
        b_frame();
        gutil_task_run(0, 128);
        b_late();
    }
    // A table of n entries {group, counted, item} in a block of the game heaps.
    static void install(const std::vector<std::array<uint32_t, 3>>& entries) {
        const uint32_t size = 4 + 8 * (uint32_t)entries.size();
        auto* b = (uint8_t*)gmem_alloc_aligned(16, size);
        const auto n = (int32_t)entries.size();
        memcpy(b, &n, 4);
        for (size_t i = 0; i < entries.size(); i++) {
            BPairEntry e = {entries[i][0], {0, 0}, (uint8_t)entries[i][1], (uint8_t)entries[i][2]};
            memcpy(b + 4 + 8 * i, &e, 8);
        }
        engb_pair_table_install(b, size);
    }
};

TEST_F(engb_core, the_thirteen_loads_run_under_the_pulsing_sprite_then_the_parts_are_set_up) {
    b_init();
    EXPECT_EQ(engb_screen, 9000);
    EXPECT_EQ(engb_ready, 0);
    EXPECT_EQ(engb_screen_scale_x, 4.0f);
    EXPECT_EQ(engb_screen_scale_y, 1080.0f / 272.0f);

    // Polls: mount 3, effects 3, prepare 5, fonts 1, waits 3 + 3, pass 1, sound bank 4 (one load
    // still busy), set-up 3 (two steps), wait 3, sound 1, wait 3, finish 2: 35, after the frame
    // that queues them.
    int frames = 0;
    while (!engb_ready && frames < 100) frame(), frames++;
    EXPECT_EQ(frames, 36);
    EXPECT_EQ(engb_screen, 10);
    // No save job here: the boot read finds no file, a fresh one is written and the screen hands
    // over to the title after its fade in and out.
    int save_frames = 0;
    while ((engb_screen == 10 || engb_screen == 11) && save_frames < 200) frame(), save_frames++;
    EXPECT_EQ(engb_screen, 100);
    EXPECT_GE(save_frames, 60);
    frame();
    EXPECT_EQ(engb_screen, 101);

    const std::vector<std::string> want = {
        "2 loader engine_b/picture -1", "3 loader engine_b/scene 0",   "4 loader engine_b/data -1",
        "5 size effect/boot.fxr",       "5 read effect/boot.fxr",       "5 fx load",
        "6 fx id 0",                    "7 fx slots",                   "8 recreate",
        "11 size loading.dds",          "13 read font/fixture.fnt",     "13 font 0",
        "13 read font/fixture.fnt",     "13 font 1",                    "21 bank reset",
        "22 bank load",                 "23 bank load",                 "24 bind",
        "25 setup step",                "26 setup step",                "31 activate 0",
        "31 bgm volume 0 128",          "31 chan b 0 0 128",            "31 chan b 0 1 128",
        "31 bgm setting 7",             "31 se setting 7",
    };
    EXPECT_EQ(w->calls, want);

    // The sprite from the prepare step's fourth poll (frame 11) to the finish step's first (frame
    // 35): its alpha falls by 6 a frame from 255, at 1120, 921, 769 x 128 from texel row 381.
    ASSERT_EQ(w->sprites.size(), 24u);
    for (size_t i = 0; i < w->sprites.size(); i++) {
        const World::Sprite& s = w->sprites[i];
        EXPECT_EQ(s.colour, (uint32_t)(255 - 6 * i) << 24 | 0xFFFFFFu) << i;
        EXPECT_EQ(std::vector<float>({s.x, s.y, s.z, s.w, s.h, s.left, s.top, s.width, s.height}),
                  std::vector<float>({1120, 921, 0, 769, 128, 0, 381, 768, 127}))
            << i;
    }
    EXPECT_EQ(engb_loading_task, nullptr);
    EXPECT_EQ(gutil_snd_defaults_flag, 1);
}

TEST_F(engb_core, a_missing_effect_file_ends_its_step_at_once_and_a_busy_context_holds_the_load) {
    w->effect_file = false;
    b_init();
    bscr_system.ctx[0].mode = 1;
    for (int i = 0; i < 5; i++) frame();
    EXPECT_TRUE(w->calls.empty()) << "no load while context 0 runs";
    bscr_system.ctx[0].mode = 0;
    for (int i = 0; i < 6; i++) frame();
    ASSERT_GE(w->calls.size(), 5u);
    EXPECT_EQ(w->calls[3], "10 size effect/boot.fxr");
    EXPECT_EQ(w->calls[4], "11 recreate") << "the effects step ends in its first poll";
}

// ---------------------------------------------------------------------------------------------
// The screen machine

TEST_F(engb_core, each_screen_word_runs_its_entry_and_update_and_any_other_goes_to_the_title) {
    engb_playtime_running = 1;
    // The title's intro takes one frame before it hands over, so its sub-step shows whether the
    // update ran after the entry.
    struct Case {
        int32_t screen, next;
        int32_t title_sub_step;
        uint8_t resume;
    } cases[] = {
        {100, 101, 1, 0}, {100, 10, 0, 1}, {101, 101, 1, 0}, {200, 201, 0, 0},
        {300, 100, 0, 0}, {1130, 100, 0, 0}, {-5, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        engb_title = {};
        engb_resume_pending = c.resume;
        engb_screen = c.screen;
        const uint8_t frames = engb_settings->play_frames;
        b_parts_update();
        EXPECT_EQ(engb_screen, c.next);
        EXPECT_EQ(engb_title.sub_step, c.title_sub_step);
        EXPECT_EQ(engb_settings->play_frames, frames + 1) << "play time counts on every screen";
    }
    engb_resume_pending = 0;
}

// ---------------------------------------------------------------------------------------------
// Banks

TEST_F(engb_core, flags_route_ids_2000_to_3999_to_the_shared_record_and_the_rest_to_the_slot) {
    struct Case {
        int32_t id;
        bool shared;
        int32_t byte, bit;
    } cases[] = {
        {0, false, 2, 0},      {1999, false, 2 + 249, 7}, {2000, true, 4096, 0},      {2001, true, 4096, 1},
        {3999, true, 4096 + 249, 7}, {4000, false, 2 + 500, 0}, {16383, false, 2 + 2047, 7}, {-3, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        engb_set_flag(c.id, 7);
        EXPECT_EQ(engb_test_flag(c.id), 1);
        const uint8_t* base = c.shared ? (const uint8_t*)engb_system_bank : (const uint8_t*)engb_game_bank;
        EXPECT_EQ(base[c.byte], 1u << c.bit);
        engb_clear_flag(c.id);
        EXPECT_EQ(engb_test_flag(c.id), 0);
        EXPECT_EQ(base[c.byte], 0u);
    }
    EXPECT_EQ(engb_test_flag_in(nullptr, engb_game_bank, 2000), 0);
    engb_set_flag_in(engb_system_bank, nullptr, 5, 1);
    EXPECT_EQ(engb_test_flag(5), 0) << "a null record changes nothing";
    engb_set_flag(16384, 1);
    EXPECT_EQ(engb_test_flag(16384), 0) << "past the flag area";
}

TEST_F(engb_core, variables_11_to_26_read_back_as_the_shared_signed_byte) {
    struct Case {
        int32_t id, value, read;
    } cases[] = {{15, 300, 44}, {15, 200, -56}, {11, -1, -1}, {26, 127, 127}, {10, 300, 300}, {39, -7, -7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        engb_set_var(c.id, c.value);
        EXPECT_EQ(engb_get_var(c.id), c.read);
        EXPECT_EQ(engb_game_bank->vars[c.id], c.value) << "the slot keeps the whole value";
    }
    // Another slot's record loaded: the shared counters stay.
    memset(engb_game_bank, 0, sizeof *engb_game_bank);
    EXPECT_EQ(engb_get_var(15), -56);
    EXPECT_EQ(engb_get_var(10), 0);
    engb_set_var(40, 5);
    EXPECT_EQ(engb_get_var(40), 0);

    char name[32] = "Mira";
    engb_set_name(3, name);
    char back[32] = {};
    engb_get_name(3, back);
    EXPECT_STREQ(back, "Mira");
    EXPECT_EQ(engb_name_op(3, "Mira"), 0);
    EXPECT_LT(engb_name_op(3, "Mirb"), 0);
}

// A name is copied up to its terminator, at most the slot's 32 bytes, and the rest of the slot is
// cleared; nothing past the terminator is read. Each name is handed over in a block of exactly its
// bytes; in one, another text follows. A slot holding a full 32-byte name is written each time.
TEST_F(engb_core, a_name_is_copied_to_its_terminator_and_the_rest_of_its_slot_cleared) {
    const std::string x31(31, 'x'), y32(32, 'y');
    const struct {
        const char* what;
        std::string block;
        std::string slot;   // its 32 bytes
    } cases[] = {
        {"a short name", std::string("Aoi", 4), std::string("Aoi") + std::string(29, '\0')},
        {"an empty name", std::string(1, '\0'), std::string(32, '\0')},
        {"another text behind", std::string("Rin\0XYZ", 8), std::string("Rin") + std::string(29, '\0')},
        {"31 bytes and the terminator", x31 + '\0', x31 + '\0'},
        {"32 bytes without one", y32, y32},
    };
    for (const auto& c : cases) {
        memset(engb_game_bank->names[3], 'Q', kEngbNameBytes);
        const std::unique_ptr<char[]> name(new char[c.block.size()]);
        memcpy(name.get(), c.block.data(), c.block.size());
        engb_set_name(3, name.get());
        EXPECT_EQ(std::string(engb_game_bank->names[3], kEngbNameBytes), c.slot) << c.what;
    }
}

TEST_F(engb_core, pairs_map_to_table_entries_or_to_the_counted_groups_after_them) {
    const engb_test::FourItemGroups groups;
    install({{5, 1, 1}, {5, 0, 9}, {7, 1, 2}, {300, 1, 0}});
    struct Case {
        int32_t group;
        uint8_t item;
        int32_t bit;
    } cases[] = {
        {5, 1, 0}, {5, 9, 1}, {7, 2, 2}, {300, 0, 3}, {5, 2, -1}, {6, 0, -1}, {301, 0, -1},
        // N = 4, then the counted groups' items (4 each).
        {100, 0, 4}, {101, 0, 4}, {101, 3, 7}, {102, 0, 8}, {150, 3, 4 + 16 * 4 + 3}, {199, 0, 4 + 16 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + " " + std::to_string(c.item));
        EXPECT_EQ(engb_pair_index(c.group, c.item), c.bit);
        engb_set_pair_flag(c.group, c.item, 1);
        EXPECT_EQ(engb_test_pair_flag(c.group, c.item), c.bit >= 0);
        engb_set_pair_flag(c.group, c.item, 0);
    }
    engb_pair_table_release();
    EXPECT_EQ(engb_pair_index(5, 1), -1) << "no table";
    EXPECT_EQ(engb_pair_index(101, 0), 0);
}

TEST_F(engb_core, completion_counts_the_counted_entries_or_the_counted_groups) {
    const engb_test::FourItemGroups groups;
    install({{5, 1, 1}, {5, 0, 2}, {6, 1, 0}, {6, 1, 1}, {9, 1, 0}});
    engb_set_pair_flag(5, 1, 1);
    engb_set_pair_flag(5, 2, 1);   // not counted
    EXPECT_EQ(engb_pair_flag_percent(5, 6), 33.0f) << "one of three counted entries";
    EXPECT_EQ(engb_pair_flag_percent(10, 20), 0.0f);
    // Groups 101..116: 64 items after the five entries; 16 set make 25 %.
    for (int g = 101; g <= 116; g++) engb_set_pair_flag(g, 0, 1);
    EXPECT_EQ(engb_pair_flag_percent(101, 199), 25.0f);
    // Ranges: entries of groups 5..6 and 9 (4 counted, 1 set) and the 64 group items (16 set).
    const int32_t ranges[] = {5, 6, 9, 9};
    EXPECT_EQ(engb_pair_flag_percent_ranges(engb_system_bank->pair_bits, ranges, 2), (float)(17 * 100 / 68));
}

TEST_F(engb_core, the_clock_stops_at_9999_hours_and_runs_only_while_switched_on) {
    BSettings& s = *engb_settings;
    memset(&s, 0, sizeof s);
    s.play_hours = 9998, s.play_minutes = 59, s.play_seconds = 59, s.play_frames = 59;
    engb_playtime_tick();
    EXPECT_EQ(s.play_hours, 9998) << "switched off";
    engb_set_word_a(1);
    engb_playtime_tick();
    EXPECT_EQ(std::vector<int>({s.play_hours, s.play_minutes, s.play_seconds, s.play_frames}),
              std::vector<int>({9999, 0, 0, 0}));
    for (int i = 0; i < 200; i++) engb_playtime_tick();
    EXPECT_EQ(std::vector<int>({s.play_hours, s.play_minutes, s.play_seconds, s.play_frames}),
              std::vector<int>({9999, 0, 0, 0}));
    engb_set_word_a(0);

    memset(engb_slot_directory, 0, sizeof *engb_slot_directory);
    for (int slot : {0, 5, 98}) engb_slot_directory->used[slot] = 1;
    engb_slot_directory->used[7] = 2;   // bit 0 clear
    EXPECT_EQ(engb_count_marked(), 3);
}

TEST_F(engb_core, broken_pair_tables_are_refused_and_the_installed_one_stays) {
    install({{5, 1, 1}});
    auto block = [](std::vector<uint8_t> bytes) {
        void* b = gmem_alloc_aligned(16, bytes.size() + 1);
        memcpy(b, bytes.data(), bytes.size());
        return b;
    };
    auto entry = [](uint32_t group, uint8_t item) {
        std::vector<uint8_t> e(8, 0);
        memcpy(e.data(), &group, 4);
        e[7] = item;
        return e;
    };
    auto table = [&](int32_t n, std::vector<std::vector<uint8_t>> entries) {
        std::vector<uint8_t> t(4);
        memcpy(t.data(), &n, 4);
        for (auto& e : entries) t.insert(t.end(), e.begin(), e.end());
        return t;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* log;
    } cases[] = {
        {"short", {1, 0}, "shorter than its count"},
        {"negative count", table(-1, {}), "count outside"},
        {"too many bits", table(40000, {}), "count outside"},
        {"count past the block", table(3, {entry(1, 1), entry(2, 1)}), "fewer entries than its count"},
        {"unsorted groups", table(2, {entry(9, 1), entry(2, 1)}), "not sorted"},
        {"unsorted items", table(2, {entry(2, 5), entry(2, 1)}), "not sorted"},
        {"a pair twice", table(2, {entry(2, 1), entry(2, 1)}), "not sorted"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        engb_pair_table_install(block(c.bytes), (uint32_t)c.bytes.size());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("engb: the pair table"), std::string::npos) << log;
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(engb_pair_index(5, 1), 0) << "the installed table stays";
    }
}

}  // namespace
