// Engine C's core: the scene-handler registry; the start through the thirteen polled load steps and
// the post-load set-up to the request for scene 7, on recording doubles of the load steps'
// services, with the loading banner's pulse; the flag, variable, keyed-flag and text banks; the
// play clock; the eleven script contexts over programs A and B with label seeks; command dispatch,
// operand reading and the page-wait guard; and broken tables and programs refused with a log line.
// Expected values are worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/load_tasks.h"
#include "game/foundation/app_flags.h"
#include "game/render/gfx_recording.h"
#include "game/engine_b/draw.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/p2_data.h"
#include "game/foundation/heaps.h"
#include "game/util/boot_steps.h"
#include "game/util/scaled_draw.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"
#include "tests/game/util/boot_sound_recorder.h"

namespace {

// The initialiser runs before main, so the environment is registered before the first test starts.
// GoogleTest owns and deletes the object. heap_copy takes its blocks from gmem_alloc, so the tests
// rely on the heaps this sets up.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using Bytes = std::vector<uint8_t>;

// Writes the low n bytes of v, lowest byte first, and grows the buffer with zeros when the write
// ends past it. put(t, 0, 2, 4) stores 02 00 00 00.
void put(Bytes& b, size_t at, uint64_t v, int n) {
    if (b.size() < at + n) b.resize(at + n);
    for (int k = 0; k < n; k++) b[at + k] = (uint8_t)(v >> (8 * k));
}

// Installers are handed blocks from the game heap, not vector storage. The test frees such a block
// itself in one place only: where program B is declined for its negative number.
void* heap_copy(const Bytes& b) {
    void* p = gmem_alloc(b.size());
    memcpy(p, b.data(), b.size());
    return p;
}

// A command: marker, length, code, four unread bytes, then the operands.
Bytes cmd(uint16_t code, Bytes operands = {}) {
    // The length byte counts the whole command, header included, so operands may take at most 247
    // bytes. cmd(2) is 8 bytes long, and message(5) is 13 because its label sits in the fifth
    // operand byte.
    Bytes c(8 + operands.size(), 0);
    c[0] = 0xFF, c[1] = (uint8_t)c.size(), c[2] = (uint8_t)code, c[3] = (uint8_t)(code >> 8);
    std::copy(operands.begin(), operands.end(), c.begin() + 8);
    return c;
}
// Message begin with its number at byte 12.
Bytes message(uint8_t label) { return cmd(3, {0, 0, 0, 0, label}); }
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A program: {unread word, count, entries {id, start}}, then each script's byte code.
Bytes program(const std::vector<std::pair<int32_t, Bytes>>& scripts) {
    // Starts are offsets from the front of the block, not from the end of the entry list. With one
    // script the header takes 8 + 8 bytes, so its start is 16; with two scripts of 8 bytes each
    // they are 24 and 32.
    Bytes p(8 + 8 * scripts.size(), 0);
    put(p, 4, scripts.size(), 4);
    for (size_t k = 0; k < scripts.size(); k++) {
        put(p, 8 + 8 * k, (uint32_t)scripts[k].first, 4);
        // The start has to be taken before the script is appended, while p.size() is still the
        // place where its first byte will go.
        put(p, 12 + 8 * k, p.size(), 4);
        p.insert(p.end(), scripts[k].second.begin(), scripts[k].second.end());
    }
    return p;
}

// A key table: {count; {u32 key, 2 unused, kind, sub}}.
struct Key {
    uint32_t key;
    uint8_t kind, sub;
};
Bytes key_table(const std::vector<Key>& keys) {
    // Entries are written in the order given, without sorting. The engine's check wants them
    // ascending by key and then by sub, so the tests can also build a table that must be refused.
    // Four entries make 4 + 4 * 8 = 36 bytes.
    Bytes t(4 + 8 * keys.size(), 0);
    put(t, 0, keys.size(), 4);
    for (size_t k = 0; k < keys.size(); k++) {
        put(t, 4 + 8 * k, keys[k].key, 4);
        t[4 + 8 * k + 6] = keys[k].kind;
        t[4 + 8 * k + 7] = keys[k].sub;
    }
    return t;
}

std::string logged(const std::function<void()>& f) {
    // GoogleTest allows one stderr capture at a time, so f must not call logged itself.
    // Expectations inside f still count, but their text may end up in the captured string.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// The banks are globals that outlive a test, so both records are zeroed and the key and text
// tables released. Without this a flag or table from one test would be seen by the next.
void clear_banks() {
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    memset(engc_system_record, 0, sizeof *engc_system_record);
    engc_keyed_tables_free();
    engc_text_table_free();
}

// ---------------------------------------------------------------------------------------------
// Scene-handler registry

std::vector<std::string> g_runs;
// The argument goes into the log so that a test can tell a handler's first frame (0) from later
// ones (1). Two frames of this handler in a row read "a0", "a1".
void scene_a(int32_t s) { g_runs.push_back("a" + std::to_string(s)); }
void scene_b(int32_t s) { g_runs.push_back("b" + std::to_string(s)); }
// Requests itself on its first first frame.
void scene_c(int32_t s) {
    g_runs.push_back("c" + std::to_string(s));
    // The size is 3 only straight after "a0", "a1", "c0", so the request is made once. The log
    // grows with each run, and later calls find a larger size.
    if (g_runs.size() == 3) engc_request_handler(3);
}

TEST(engc_core, registry_switches_at_the_end_of_the_frame_and_the_last_request_wins) {
    // scene_c decides by the length of this log, so entries from an earlier run would move or
    // suppress its request for itself.
    g_runs.clear();
    engc_handlers_init();
    ASSERT_EQ(engc_register_handler(1, scene_a), 0);
    ASSERT_EQ(engc_register_handler(2, scene_b), 0);
    ASSERT_EQ(engc_register_handler(3, scene_c), 0);
    ASSERT_EQ(engc_set_initial_handler(1), 0);
    EXPECT_EQ(engc_set_initial_handler(2), -1) << "a handler is already current";
    engc_handlers_frame();
    // A request only fills the pending pair; the switch waits until the current handler has run.
    // Handler 2 is overwritten by 3 before that point, so it leaves no trace in the log.
    EXPECT_EQ(engc_request_handler(2), 0);
    EXPECT_EQ(engc_request_handler(3), 0);
    EXPECT_EQ(engc_request_handler(9), -1) << "unregistered";
    EXPECT_EQ(engc_handlers.pending_id, 3) << "a refused request leaves the pending pair";
    engc_handlers_frame();   // a runs, then 3 takes over; 2 never runs
    engc_handlers_frame();   // c's first frame requests itself
    engc_handlers_frame();   // c again from its first frame
    engc_handlers_frame();
    EXPECT_EQ(g_runs, (std::vector<std::string>{"a0", "a1", "c0", "c0", "c1"}));
    EXPECT_EQ(engc_handlers.current_id, 3);
    EXPECT_EQ(engc_handlers.pending, nullptr);
    EXPECT_EQ(engc_handlers.pending_id, 3) << "the pending id keeps its value after the switch";
}

TEST(engc_core, registry_holds_64_handlers) {
    engc_handlers_init();
    // Ids 100 to 163 fill the table. The refused id 5 must then be unknown to a request, while
    // 163, the last one that fitted, must still be found.
    for (int32_t k = 0; k < 64; k++) ASSERT_EQ(engc_register_handler(100 + k, scene_a), 0) << k;
    EXPECT_EQ(engc_register_handler(5, scene_b), -1);
    EXPECT_EQ(engc_request_handler(5), -1);
    EXPECT_EQ(engc_request_handler(163), 0);
}

// ---------------------------------------------------------------------------------------------
// Start, load steps and post-load set-up

struct World {
    // Each entry starts with the frame number, so comparing the list checks timing as well as
    // order.
    std::vector<std::string> calls;
    int frame = 0;
    int opens_failing = 2;   // loader A is not open at its second poll and is made again
    int bank_loads_failing = 1;
    int setup_steps = 1;
    // The bytes served as engc/script.bin and engc/keys1.tbl. SetUp fills them before the engine
    // can ask for either file.
    Bytes script, keys;
    std::vector<std::string> files_read, sizes_asked;
} *w;

// It only has to be non-null, so that the engine takes the loader as made.
PkgLoader* const kLoader = (PkgLoader*)&w;   // a token; never dereferenced

// The counter rises after app_step returns, so the first application frame is number 0 and "2
// loader destroy" happened in the third.
void note(const std::string& s) { w->calls.push_back(std::to_string(w->frame) + " " + s); }

const EngcLoadOps kOps = {
    [] { note("loader system"); },
    [](const char* path, int32_t param) {
        note("loader " + std::string(path) + " " + std::to_string(param));
        return kLoader;
    },
    [](PkgLoader*) { note("loader destroy"); },
    [](const PkgLoader*) { return w->opens_failing-- <= 0; },
    [](const PkgLoader*) { return true; },
    [](const char* name) -> int32_t {
        const std::string n = name;
        // Every size query is recorded, also for files that do not exist. A size of 0 means a
        // missing file, which the set-up then does not read.
        w->sizes_asked.push_back(n);
        if (n == "engc/script.bin") return (int32_t)w->script.size();
        if (n == "engc/keys1.tbl") return (int32_t)w->keys.size();
        if (n == "effect/boot.fxr") return 100;
        return n == "engc/title_view.tex" ? 4 : 0;
    },
    [](const char* name, uint32_t size) -> void* {
        // Only whole-file reads land here. effect/boot.fxr has a size too, but it is fetched
        // through the stream read below, so it shows up in calls and not in files_read.
        w->files_read.push_back(name);
        const std::string n = name;
        if (n == "engc/script.bin") return heap_copy(w->script);
        if (n == "engc/keys1.tbl") return heap_copy(w->keys);
        return heap_copy(Bytes(size, 0));
    },
    [](const char* name) {
        note(std::string("read ") + name);
        return StreamHandle{nullptr};
    },
    [](const StreamHandle*) { note("fx load"); },
    [](int32_t id) {
        note("fx id " + std::to_string(id));
        return true;
    },
    [] {
        note("recreate");
        return true;
    },
    [](const StreamHandle*, int32_t index) { note("font " + std::to_string(index)); },
    [](int32_t v) { note("third level " + std::to_string(v)); },
};

// The boot steps' sound bank, system set-up and sound levels, which Engine C's steps share.
const BootStepOps kBootOps = boot_sound::recorder();

// x, y, w and h are the target on the 1920 by 1080 screen; sx, sy, sw and sh are the source
// rectangle within the picture.
struct Sprite {
    uint32_t colour;
    float x, y, z, w, h, sx, sy, sw, sh;
};
std::vector<Sprite> g_sprites;
std::vector<std::vector<int32_t>> g_rects;

const GutilSpriteOps kSprites = {
    [](const RefHandle*, uint32_t colour, uint32_t, uint32_t, float x, float y, float z, float wd, float h, float sx,
       float sy, float sw, float sh) { g_sprites.push_back({colour, x, y, z, wd, h, sx, sy, sw, sh}); },
    [](int32_t x, int32_t y, int32_t z, int32_t wd, int32_t h, uint32_t colour, uint32_t) {
        // The colour is stored as a signed value so that a whole rectangle compares as one vector.
        // Expected colours need the same cast, and the colour is element 5.
        g_rects.push_back({x, y, z, wd, h, (int32_t)colour});
    },
    nullptr,
    nullptr,
};

// Engine B's scaled draws (the screen overlays' bands) land nowhere: there is no device.
const EngbDrawOps kEngbNowhere = {
    [](const RefHandle*, uint32_t, int32_t, int32_t, float, float, float, float, float, float, float, float,
       float) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t) {},
    nullptr,
    nullptr,
};

struct engc_core_run : ::testing::Test {
    World world;
    void SetUp() override {
        // This comes first because the recording callbacks capture nothing: they reach the
        // counters and lists only through w.
        w = &world;
        clear_banks();
        engc_load_ops_set(&kOps);
        boot_sound::note = note;
        boot_sound::bank_loads_failing = &world.bank_loads_failing;
        boot_sound::setup_steps = &world.setup_steps;
        gutil_boot_ops_set(&kBootOps);
        gutil_sprite_ops_set(&kSprites);
        engb_draw_ops_set(&kEngbNowhere);
        g_sprites.clear();
        g_rects.clear();
        // The smallest useful program: one script with a first label and an end command. The key
        // table beside it holds two keys of group 1, so the second one gets flag 8000 + 1.
        world.script = program({{1, join({message(1), cmd(2)})}});
        world.keys = key_table({{10001, 1, 0}, {10002, 1, 0}});
        engc_loader_a = engc_loader_b = engc_loader_c = nullptr;
        engc_load_state = 0;
    }
    void TearDown() override {
        // Engine C is closed while the recording services are still installed, so whatever its
        // leaving calls lands in the doubles. Only then are the service pointers cleared.
        c_fini_hook();
        engc_load_ops_set(nullptr);
        gutil_boot_ops_set(nullptr);
        gutil_sprite_ops_set(nullptr);
        engb_draw_ops_set(nullptr);
        engc_play_clock_enable(0);
        // With both halves equal no change of game is pending for the next test.
        app_game_selector = {3, 3};
        engc_loader_a = engc_loader_b = engc_loader_c = nullptr;
    }
    // One application frame on services that do nothing: Engine C's frame hook, both task batches,
    // its late hook.
    void frame() {
        app_step(app_instance());
        w->frame++;
    }
};

TEST_F(engc_core_run, start_loads_in_thirteen_steps_then_redirects_to_scene_7) {
    // The start-up menu asks for the third game; its first frame starts Engine C.
    static RendererContext* ctx = (RendererContext*)calloc(1, sizeof(RendererContext));
    // The context is static and never freed, so the pointer that stays in the application is still
    // valid after this test. Its zero bytes stand for a renderer without a device.
    app_instance()->renderer = ctx;
    app_ops_set(&app_test::kNoServices);
    app_game_selector = {3, 2};
    // The clock is enabled before loading starts. The zero frame count checked in the loop
    // therefore shows that loading holds it back, not the switch.
    engc_play_clock_enable(1);
    frame();
    EXPECT_EQ(app_game_selector.running, 2);
    EXPECT_FLOAT_EQ(screen_scale_x, 4.0f);
    EXPECT_EQ(screen_scale_y, 1080.0f / 272.0f);
    EXPECT_EQ(engc_handlers.current_id, 0);
    // Frame 0 has already run, so the count starts at 1. The limit of 100 ends the loop if the
    // redirect scene is never reached, and the assertion after it then fails.
    int frames = 1;
    while (engc_handlers.current_id != 15 && frames < 100) {
        // Sampled before the frame runs, so the check after it catches the one frame in which bit
        // 0 changes from clear to set.
        const bool loaded = engc_loaded_byte & 1;
        EXPECT_EQ(engc_system_record->frames, 0) << "the play clock runs only after the set-up";
        frame();
        frames++;
        if (!loaded && (engc_loaded_byte & 1)) {
            EXPECT_EQ(engc_system_record->frames, 1) << "that frame's late hook ticks";
        }
    }
    ASSERT_EQ(engc_handlers.current_id, 15) << "the redirect scene";
    EXPECT_EQ(engc_handlers.started, 0) << "the redirect has its first frame next";
    // Both words are cleared so that the 1 and the 3 found below can only come from the redirect
    // scene's own frame.
    engc_set_word_a(0);
    engc_set_word_b(0);
    // Runs the scene handler alone, without the task batches or the late hook. That one frame is
    // enough for the redirect to make its request and for scene 7 to take over.
    engc_handlers_frame();
    ASSERT_EQ(engc_handlers.current_id, 7);
    EXPECT_EQ(cscene_word_a, 1) << "back to scene 1 afterwards";
    EXPECT_EQ(cscene_word_b, 3) << "the system-file check";
    EXPECT_EQ(engc_handlers.started, 0) << "scene 7 has its first frame next";
    // One callback per frame, the list queued in frame 0, the set-up in the frame after the last step.
    const std::vector<std::string> want = {
        "0 loader system",
        "1 loader engine_c/picture -1", "2 loader destroy", "2 loader engine_c/picture -1",
        "3 loader engine_c/scene 0", "4 loader engine_c/data -1",
        "6 read effect/boot.fxr", "6 fx load", "7 fx id 0",
        "9 recreate",
        "14 read font/engc.fnt", "14 font 0", "14 read font/engc.fnt", "14 font 1",
        "22 bank reset", "23 bank load", "24 bank load", "25 bind",
        "26 setup step",
        "31 activate 0", "31 bgm volume 0 128", "31 chan b 0 0 128", "31 chan b 0 1 128", "31 bgm setting 7",
        "31 se setting 7", "31 se stored 7", "31 third level 0",
    };
    // The list fixes retries as well. Loader A is destroyed and made again within frame 2, and the
    // bank load that fails once in frame 23 is repeated in frame 24.
    EXPECT_EQ(world.calls, want);
    EXPECT_EQ(frames, 37) << "the last step ends in frame 36, and the set-up runs in that frame";
    // The set-up asks for its 34 files (the node chart's sheet after the fifth), the scenarios' entry
    // files and the music room's in order, and reads those that exist.
    std::vector<std::string> asked = {"effect/boot.fxr", p2_data().loading_picture};
    for (const char* f : p2_data().post_load_files) {
        asked.push_back(f);
        // The list starts with two names, so it reaches 7 after the fifth post-load file. Adding
        // the sheet makes it 8 at once, so the condition holds a single time.
        if (asked.size() == 7) asked.push_back(cchart_data().texture_file);
    }
    for (int i = 2; i <= 11; i++) {   // then the scenarios' entry files
        char name[64];
        snprintf(name, sizeof name, p2_data().pack_pattern, i);
        asked.push_back(name);
    }
    for (const char* f : p2_data().music_files) asked.push_back(f);   // then the music room's
    EXPECT_EQ(world.sizes_asked, asked);
    // Of all the names asked for, only these have a size above 0 and are read whole, in the order
    // of the queries.
    EXPECT_EQ(world.files_read, (std::vector<std::string>{"engc/title_view.tex", "engc/script.bin", "engc/keys1.tbl"}));
    EXPECT_NE(cscr_system.program_a, nullptr);
    EXPECT_EQ(engc_keyed_flag_search(10002, 0), 8001) << "group 1's key table is installed";
    EXPECT_EQ(cscene_word_a, 1);
    EXPECT_EQ(cscene_word_b, 3);
    const uint8_t options[15] = {0, 0, 10, 10, 10, 10, 0, 1, 8, 3, 4, 9, 6, 7, 1};
    EXPECT_EQ(memcmp(engc_system_record->options, options, 15), 0);
    int32_t rows = 0;   // 15 characters to a row
    // Rounds each category up to full rows of 15: 15 characters give (15 + 14) / 15 = 1 row, 16
    // give 2, and an empty category gives none.
    for (int k = 0; k < kNameEntryCategories; k++) rows += (*cscene_name_entry_data().categories[k].count + 14) / 15;
    EXPECT_EQ(cscene_name_entry.list_rows_total, rows);
    EXPECT_EQ(cscene_name_entry.max_length, 15);
    EXPECT_EQ(engc_banner_task, nullptr) << "the banner ends with the last step";
    // Leaving drops what the set-up installed; entering again starts from nothing.
    app_game_selector.requested = 1;   // a program that is not built: it asks for the menu again
    frame();
    EXPECT_EQ(app_game_selector.running, 1);
    EXPECT_EQ(cscr_system.program_a, nullptr);
    EXPECT_EQ(engc_keyed_flag_search(10002, 0), -1);
    EXPECT_EQ(engc_fade_task, nullptr) << "every task is freed";
    // Entering again directly, without the selector, shows that leaving left nothing behind:
    // handler 0 is current, the loaded byte is 0 and a fade task exists. TearDown closes this
    // second run.
    c_init_hook();
    EXPECT_EQ(engc_handlers.current_id, 0);
    EXPECT_NE(engc_fade_task, nullptr) << "a new fade task";
    EXPECT_EQ(engc_loaded_byte, 0);
    // TearDown does not reset the application's services, so the test that installed them has to.
    app_ops_set(nullptr);
}

TEST_F(engc_core_run, loading_banner_pulses_over_60_frames) {
    screen_scale_x = 4.0f;
    screen_scale_y = 1080.0f / 272.0f;
    TaskSlot* t = gutil_task_create(1, 1, 4, c_loading_banner_task);
    ASSERT_NE(t, nullptr);
    *(int32_t*)t->data = 0;
    engc_loading_picture.obj = (EngineResource*)&world;   // drawn, never dereferenced
    // The task is called by hand, not through the task runner, so each call gives one sprite and
    // the sprite's index is the banner's frame number.
    for (int k = 0; k < 61; k++) c_loading_banner_task(t);
    // The handle points into this test's world, which ends with the test, so it must not keep that
    // address.
    engc_loading_picture.obj = nullptr;
    gutil_task_free(t);
    ASSERT_EQ(g_sprites.size(), 61u);
    // The alpha falls by 6 a frame, from 255 to 255 - 30 * 6 = 75 at frame 30, and climbs back at
    // the same rate: 75 + 29 * 6 = 249 at frame 59, then 255 again at frame 60.
    const uint32_t tops[] = {255, 249, 243};
    // The shift binds tighter than the or, so the alpha goes into the top byte above a constant
    // white.
    for (int k = 0; k < 3; k++) EXPECT_EQ(g_sprites[k].colour, tops[k] << 24 | 0xFFFFFFu) << k;
    EXPECT_EQ(g_sprites[30].colour >> 24, 75u);
    EXPECT_EQ(g_sprites[59].colour >> 24, 249u);
    EXPECT_EQ(g_sprites[60].colour >> 24, 255u) << "the pulse repeats";
    const Sprite& s = g_sprites[0];
    EXPECT_EQ(std::vector<float>({s.x, s.y, s.z, s.w, s.h, s.sx, s.sy, s.sw, s.sh}),
              std::vector<float>({1120, 921, 0, 769, 128, 0, 381, 768, 127}));
}

TEST_F(engc_core_run, fade_steps_to_its_target_and_draws_by_alpha) {
    EngcFadeRecord r = {};
    EXPECT_FALSE(engc_fade_step(&r)) << "the start's record does not move";
    // The fields are colour, target, step and frames left. Two steps add the step twice, 10 + 2 *
    // 1 = 12 up to 40 + 2 * 4 = 48. A third addition would give 13, but the last frame sets the
    // target itself, so an inexact step still ends on 100.
    r = {{10, 20, 30, 40}, {100, 100, 100, 100}, {1, 2, 3, 4}, 3};
    EXPECT_TRUE(engc_fade_step(&r));
    EXPECT_TRUE(engc_fade_step(&r));
    EXPECT_EQ(std::vector<float>(r.colour, r.colour + 4), std::vector<float>({12, 24, 36, 48}));
    EXPECT_TRUE(engc_fade_step(&r));
    EXPECT_EQ(std::vector<float>(r.colour, r.colour + 4), std::vector<float>({100, 100, 100, 100}));
    EXPECT_EQ(r.frames_left, 0);
    EXPECT_FALSE(engc_fade_step(&r));

    screen_scale_x = 4.0f;
    screen_scale_y = 1080.0f / 272.0f;
    // The fade is Engine B's solid rectangle.
    EngbDrawOps draw = engb_draw_ops();
    // Only the rectangle call is replaced in the copy; the other entries remain the ones that draw
    // nowhere.
    draw.rect = [](int32_t x, int32_t y, int32_t z, int32_t wd, int32_t h, uint32_t colour, int32_t) {
        g_rects.push_back({x, y, z, wd, h, (int32_t)colour});
    };
    engb_draw_ops_set(&draw);
    // NaN is in the list because every ordered comparison with it is false. A test for "alpha
    // above 0" rejects it, whereas an early return on "alpha at or below 0" would let it through
    // and draw.
    const float alphas[] = {0.0f, -3.0f, NAN, 255.0f};
    for (float a : alphas) {
        // Components are cut to whole numbers, so 1.9 becomes 1. The first component goes into the
        // lowest byte and the alpha into the highest, which gives 0xFF030201.
        engc_fade = {{1.9f, 2.0f, 3.0f, a}, {}, {}, 0};
        engc_fade_draw_task(nullptr);
    }
    // The fade record is global, so it is zeroed again to keep its full alpha out of later tests.
    engc_fade = {};
    engb_draw_ops_set(nullptr);
    ASSERT_EQ(g_rects.size(), 1u) << "only a positive alpha draws";
    EXPECT_EQ(g_rects[0], (std::vector<int32_t>{0, 0, 0, 1920, 1080, (int32_t)0xFF030201u}));
}

// A scene that resets Engine C's modules (the scenario select starting a scenario, the play scene
// leaving for the select) goes on fading: a fade set after the reset darkens the screen.
TEST_F(engc_core_run, a_module_reset_keeps_the_fade_the_scenes_go_on_using) {
    c_init_hook();
    EngbDrawOps draw = engb_draw_ops();
    draw.rect = [](int32_t x, int32_t y, int32_t z, int32_t wd, int32_t h, uint32_t colour, int32_t) {
        g_rects.push_back({x, y, z, wd, h, (int32_t)colour});
    };
    engb_draw_ops_set(&draw);
    engc_reset_modules();
    cscr_set_draw_colour(0, 0, 0, 255, 0);
    g_rects.clear();
    // The rectangle has to come from the fade task in the batch, because nothing here calls the
    // draw function directly. If the reset had freed that task, the list would stay empty.
    gutil_task_run(0, 128);
    engc_fade = {};
    engb_draw_ops_set(nullptr);
    ASSERT_EQ(g_rects.size(), 1u) << "the black of the fade";
    EXPECT_EQ(g_rects[0][5], (int32_t)0xFF000000u);
}

// ---------------------------------------------------------------------------------------------
// Banks

struct engc_core_banks : ::testing::Test {
    // Cleared on both sides: before, because other tests use the same global records, and after,
    // so that the tables installed here are released.
    void SetUp() override { clear_banks(); }
    void TearDown() override { clear_banks(); }
};

TEST_F(engc_core_banks, flag_ids_map_onto_the_state_and_system_bits) {
    struct Case {
        int32_t id;
        bool system;   // which array holds it
        // Ids below 6000 are state bits, 6000 to 11999 are system bits from 0, and 12000 to 16383
        // go on in the state array at id - 6000, so 12000 is bit 6000. A negative id falls on bit
        // 0, and from 16384 on there is no flag.
        int32_t bit;   // -1: no flag
    } cases[] = {{0, false, 0}, {-5, false, 0}, {5999, false, 5999}, {6000, true, 0}, {11999, true, 5999},
                 {12000, false, 6000}, {16383, false, 10383}, {16384, false, -1}};
    for (const Case& c : cases) {
        clear_banks();
        engc_raise_flag(c.id);
        EXPECT_EQ(engc_test_flag(c.id), c.bit >= 0) << c.id;
        const uint8_t* bits = c.system ? engc_system_record->system_flags : engc_state_bank->flags;
        if (c.bit >= 0) {
            // Bits are numbered from the low end of each byte: bit 5999 is bit 7 of byte 749.
            EXPECT_EQ((bits[c.bit / 8] >> (c.bit % 8)) & 1, 1) << c.id;
        }
        // Counting the set bits in both arrays catches a write that also touches the other array,
        // or a refused id that still sets something.
        int set = 0;
        for (uint8_t b : engc_state_bank->flags) set += __builtin_popcount(b);
        for (uint8_t b : engc_system_record->system_flags) set += __builtin_popcount(b);
        EXPECT_EQ(set, c.bit >= 0 ? 1 : 0) << c.id << ": exactly one bit";
    }
    clear_banks();
    engc_raise_flag(0);
    EXPECT_FALSE(engc_test_flag(6000)) << "flags 0 and 6000 are different bits";
    engc_raise_flag(6000);
    engc_raise_flag(12000);
    // Flag 12000 goes with flag 0 because it lives in the state array, although its id lies above
    // the system range.
    engc_clear_state_flags();
    EXPECT_FALSE(engc_test_flag(0));
    EXPECT_FALSE(engc_test_flag(12000));
    EXPECT_TRUE(engc_test_flag(6000)) << "system flags stay";
    // Flag 6000 is still set in the real system record, so the false answer comes from the missing
    // system bank.
    EXPECT_FALSE(engc_flag_test_banks(nullptr, engc_state_bank, 6000));
}

TEST_F(engc_core_banks, variables_split_between_the_records) {
    // Ids 0 to 15 belong to the state record and 16 to 31 to the system record, so 16 is system
    // variable 0. Clearing resets the state half only, and id 32 reads as 0 even after a write.
    engc_set_var(15, 7);
    engc_set_var(16, 8);
    engc_set_var(32, 9);
    engc_set_var(-1, 9);
    EXPECT_EQ(engc_state_bank->vars[15], 7);
    EXPECT_EQ(engc_system_record->system_vars[0], 8);
    engc_clear_vars();
    EXPECT_EQ(engc_get_var(15), 0);
    EXPECT_EQ(engc_get_var(16), 8);
    EXPECT_EQ(engc_get_var(32), 0);
}

TEST_F(engc_core_banks, names_are_copied_with_bounds) {
    engc_set_name(3, "Mira");
    char out[32];
    engc_get_name(3, out);
    EXPECT_EQ(std::string(out), "Mira");
    EXPECT_EQ(engc_compare_name(3, "Mira"), 0);
    EXPECT_NE(engc_compare_name(3, "Mir"), 0);
    const std::string full(40, 'x');
    engc_set_name(4, full.c_str());
    // A name that fills its slot has no terminator, so it is read back with an explicit length.
    // Treating it as a C string would run on into slot 5.
    EXPECT_EQ(std::string(engc_state_bank->names[4], 32), full.substr(0, 32)) << "32 bytes at most";
    EXPECT_EQ(engc_state_bank->names[5][0], 0) << "nothing past the slot";
    engc_set_save_caption_b("ab");
    // The length of 3 takes in the terminating zero after "ab".
    EXPECT_EQ(std::string(engc_state_bank->caption_b, 3), std::string("ab\0", 3));
}

TEST_F(engc_core_banks, keyed_flags_search_sorted_tables_by_key_and_sub_key) {
    // A key's flag index is 8000 times its group plus its place in the table, and the group is the
    // key divided by 10000. So 10001 with sub 0 is 8000 and 10007, the fourth entry, is 8003.
    // Entries of every kind take a place.
    engc_keyed_table_set(1, heap_copy(key_table({{10001, 1, 0}, {10001, 1, 1}, {10005, 0, 0}, {10007, 1, 0}})), 36);
    struct Case {
        uint32_t id;
        uint8_t sub;
        int32_t index;
    } cases[] = {{10001, 0, 8000}, {10001, 1, 8001}, {10005, 0, 8002}, {10007, 0, 8003}, {10001, 2, -1},
                 {10002, 0, -1},   {20001, 0, -1},   {160000, 0, -1},  {0xFFFFFFFFu, 0, -1}};
    // The misses cover a wrong sub-key, a gap between two keys, a group without a table, and ids
    // past the last group.
    for (const Case& c : cases) EXPECT_EQ(engc_keyed_flag_index(c.id, c.sub), c.index) << c.id << "/" << (int)c.sub;
    engc_keyed_flag_write(10002, 0, 1);   // no such key: ignored
    engc_keyed_flag_write(10001, 1, 0);
    EXPECT_FALSE(engc_keyed_flag_test(10001, 1));
    engc_keyed_flag_write(10001, 1, 1);
    EXPECT_TRUE(engc_keyed_flag_test(10001, 1));
    // Flag 8001 is bit 1 of byte 1000. Comparing the whole byte with 2 also shows that its
    // neighbour 8000 is still clear.
    EXPECT_EQ(engc_system_record->keyed_flags[8001 / 8], 1 << (8001 % 8));
    // Kind-1 entries in 10000..10010: three, one set.
    EXPECT_FLOAT_EQ(engc_keyed_flag_percent(10000, 10010), 100.0f / 3.0f);
    EXPECT_EQ(engc_keyed_flag_percent(10005, 10005), 0.0f) << "no kind-1 entries";
    EXPECT_EQ(engc_keyed_flag_percent(0, 0), 0.0f);
    engc_keyed_flag_write(10001, 0, 1);
    engc_keyed_flag_write(10007, 0, 1);
    EXPECT_EQ(engc_keyed_flag_percent(10000, 10010), 100.0f);
    // All three kind-1 flags are set in the system record by now, so a result of one third proves
    // that the passed bits are counted instead. The ranges need not be in ascending order.
    const EngcKeyRange ranges[] = {{10007, 10007}, {10000, 10001}};
    uint8_t bits[16000] = {};
    bits[8000 / 8] = 1;   // 10001/0 only
    EXPECT_FLOAT_EQ(engc_keyed_flag_percent_ranges(bits, ranges, 2), 100.0f / 3.0f);
}

TEST_F(engc_core_banks, text_table_finds_16_bit_ids_and_copies_within_the_buffer) {
    // Two entries: id 0 and id 7; texts after the entries.
    Bytes t(4 + 56, 0);
    put(t, 0, 2, 4);
    // Each entry is 28 bytes: a 16-bit id at 0, text offsets at 4, 16 and 20, and a byte value at
    // 24. The first entry's id stays at the zero it was created with.
    put(t, 4 + 28, 7, 2);
    const char* texts[] = {"zero", "", "", "seven", "b7", "c7"};
    const size_t at[3] = {4, 16, 20};
    for (int e = 0; e < 2; e++)
        for (int k = 0; k < 3; k++) {
            // The offset counts from the front of the block and is stored before the text is
            // appended, while t.size() is still the text's first byte.
            put(t, 4 + 28 * (size_t)e + at[k], t.size(), 4);
            for (const char* p = texts[3 * e + k]; *p; p++) t.push_back((uint8_t)*p);
            t.push_back(0);
        }
    t[4 + 28 + 24] = 11;
    ASSERT_TRUE(engc_text_table_set_block(0, heap_copy(t), t.size()));
    engc_text_table_bind();
    char out[8] = "keep";
    // Cut to 16 bits, 65536 would become 0 and match the first entry. The lookup has to compare
    // the full id and leave the buffer alone on a miss.
    engc_copy_text_by_id(65536, out, sizeof out);
    EXPECT_EQ(std::string(out), "keep") << "65536 is not id 0";
    engc_copy_text_by_id(0, out, sizeof out);
    EXPECT_EQ(std::string(out), "zero");
    char small[4];
    engc_copy_text_by_id(7, small, sizeof small);
    // Four bytes hold three characters and the terminator, so "seven" is cut to "sev" and still
    // ends properly.
    EXPECT_EQ(std::string(small), "sev");
    engc_copy_text_c_by_id(7, out, sizeof out);
    EXPECT_EQ(std::string(out), "c7");
    EXPECT_EQ(engc_text_value_a(7), 11);
    EXPECT_EQ(engc_text_value_a(8), 0);
}

TEST_F(engc_core_banks, play_clock_stops_at_9999_hours) {
    EngcSystemRecord& r = *engc_system_record;
    // One frame short of the limit: the next tick carries through frames, seconds and minutes, 60
    // each, into hour 9999. From there further ticks change nothing.
    r.hours = 9998, r.minutes = 59, r.seconds = 59, r.frames = 59;
    engc_play_clock_enable(0);
    engc_play_clock_tick();
    EXPECT_EQ(r.frames, 59) << "not running";
    engc_play_clock_enable(1);
    engc_play_clock_tick();
    EXPECT_EQ(std::vector<int>({r.hours, r.minutes, r.seconds, r.frames}), std::vector<int>({9999, 0, 0, 0}));
    engc_play_clock_tick();
    EXPECT_EQ(r.frames, 0) << "stopped";
    // The clock is still enabled, so moving the time below the limit is enough to make it count
    // again.
    r.hours = 0, r.minutes = 0, r.seconds = 59, r.frames = 59;
    engc_play_clock_tick();
    EXPECT_EQ(std::vector<int>({r.minutes, r.seconds, r.frames}), std::vector<int>({1, 0, 0}));
    engc_play_clock_enable(0);
}

TEST_F(engc_core_banks, broken_tables_are_refused_and_logged) {
    const Bytes good = key_table({{10001, 1, 0}, {10002, 1, 0}});
    struct Case {
        const char* what;
        Bytes table;
    } cases[] = {
        {"short", {1, 0}},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"entries past the end", Bytes(good.begin(), good.end() - 1)},
        {"key beyond the groups", key_table({{160000, 1, 0}})},
        {"out of order", key_table({{10002, 1, 0}, {10001, 1, 0}})},
        {"sub-keys out of order", key_table({{10001, 1, 1}, {10001, 1, 0}})},
    };
    for (const Case& c : cases) {
        // The check returns null for a good table and a reason otherwise. It is called on the
        // plain bytes first, so a failure shows whether the check or the installer is at fault.
        EXPECT_NE(engc_key_table_problem(c.table.data(), c.table.size()), nullptr) << c.what;
        const std::string log = logged([&] { engc_keyed_table_set(1, heap_copy(c.table), c.table.size()); });
        EXPECT_NE(log.find("engc: the key table of group 1"), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(engc_keyed_flag_search(10001, 0), -1) << c.what;
    }
    // Groups run from 0 to 15, so even a sound table is refused for group 16.
    EXPECT_NE(logged([&] { engc_keyed_table_set(16, heap_copy(good), good.size()); }).find("refused"), std::string::npos);
    engc_keyed_table_set(1, heap_copy(good), good.size());
    EXPECT_EQ(engc_keyed_flag_search(10002, 0), 8001);

    // A text whose offset leaves the block.
    Bytes text(4 + 28, 0);
    put(text, 0, 1, 4);
    // Byte 8 is the first text offset of the only entry. The block is 4 + 28 = 32 bytes long, so
    // an offset of 1000 lies far outside it.
    put(text, 8, 1000, 4);
    const std::string log = logged([&] { EXPECT_FALSE(engc_text_table_set_block(0, heap_copy(text), text.size())); });
    EXPECT_NE(log.find("engc: the text table"), std::string::npos) << log;

    // Programs whose entries or scripts leave the block.
    const Bytes prog = program({{1, cmd(2)}});
    Bytes outside = prog;
    // Byte 12 is the entry's start. The program is 24 bytes long, so a start of 24 is the first
    // position past the end and leaves no room for a command.
    put(outside, 12, prog.size(), 4);
    // Cut to 12 bytes, the program still claims one entry but holds only the id half of it.
    for (const Bytes& p : {Bytes(prog.begin(), prog.begin() + 12), outside}) {
        EXPECT_NE(cscr_program_problem(p.data(), p.size()), nullptr);
        const std::string why = logged([&] { cscr_program_set(heap_copy(p), p.size()); });
        EXPECT_NE(why.find("engc: script program A"), std::string::npos) << why;
        EXPECT_EQ(cscr_system.program_a, nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Script system and dispatch

struct engc_core_script : ::testing::Test {
    void SetUp() override {
        clear_banks();
        cscr_system_start();
    }
    void TearDown() override { cscr_program_free(); }
    // Program B gets number 4, and an empty second argument leaves an installed B untouched. The
    // start test relies on this when it replaces program A alone.
    void install(const Bytes& a, const Bytes& b = {}) {
        cscr_program_set(heap_copy(a), a.size());
        if (!b.empty()) cscr_install_program_b(heap_copy(b), b.size(), 4);
    }
    CScriptContext& ctx(int i) { return cscr_system.contexts[i]; }
};

TEST_F(engc_core_script, eleven_contexts_start_in_program_a_then_b) {
    // Script 3 begins at 8 + 2 * 8 + 8 = 32 in program B, and position 8 within it steps over the
    // command 9 to the end command.
    install(program({{1, cmd(2)}, {2, cmd(2)}}), program({{2, cmd(2)}, {3, join({cmd(9), cmd(2)})}}));
    uint32_t a2, b3;
    int32_t sel;
    cscr_program_lookup(2, &a2, &sel);
    EXPECT_EQ(sel, 0) << "an id in both programs is program A's";
    cscr_program_lookup(3, &b3, &sel);
    EXPECT_EQ(sel, 1);
    for (int i = 0; i < kCscrContexts; i++) cscr_context_start_fresh(i, 3, 8);
    for (int i = 0; i < kCscrContexts; i++) {
        EXPECT_EQ(ctx(i).mode, 1) << i;
        EXPECT_EQ(ctx(i).position, 8);
        EXPECT_EQ(ctx(i).start, b3);
        EXPECT_EQ(ctx(i).program, 1);
    }
    EXPECT_EQ(cscr_cmd_ptr(&ctx(10)), cscr_system.program_b + b3 + 8);
    EXPECT_EQ(cscr_cmd_ptr(&ctx(10))[2], 2) << "on program B's end command";
    cscr_context_start_at(2, 99, 5);
    EXPECT_EQ(std::vector<int64_t>({ctx(2).script_id, ctx(2).program, ctx(2).start, ctx(2).position, ctx(2).mode}),
              std::vector<int64_t>({99, 1, 0, 0, 0}))
        << "not found: idle with its id kept";
    // Auto and skip are set together with an unrelated low bit. The reset must clear the first two
    // and leave the value 1.
    engc_state_bank->shared_flags = kCscrSharedAuto | kCscrSharedSkip | 1;
    cscr_system_init();
    for (int i = 0; i < kCscrContexts; i++) {
        EXPECT_EQ(ctx(i).mode, 0);
        EXPECT_EQ(ctx(i).char_wait, 2);
    }
    EXPECT_EQ(cscr_system.program_b_number, -1);
    EXPECT_EQ(engc_state_bank->shared_flags, 1u);
    EXPECT_NE(cscr_system.program_a, nullptr);
    EXPECT_NE(cscr_system.program_b, nullptr) << "the programs stay installed";
    // The reset above left char_wait at 2 and program B's number at -1. Installing a new program A
    // puts both at 0 while B's block stays in place.
    install(program({{1, cmd(2)}}));
    EXPECT_EQ(ctx(0).char_wait, 0) << "a new program A stops the contexts without their resets";
    EXPECT_EQ(cscr_system.program_b_number, 0);
    EXPECT_NE(cscr_system.program_b, nullptr);
}

TEST_F(engc_core_script, program_b_takes_its_number_into_the_bank_and_a_negative_one_changes_nothing) {
    install(program({{1, cmd(2)}}), program({{2, cmd(2)}}));
    EXPECT_EQ(engc_state_bank->program_number, 4);
    EXPECT_EQ(cscr_system.program_b_number, 4);
    const uint8_t* b = cscr_system.program_b;
    const Bytes other = program({{3, cmd(2)}});
    void* block = heap_copy(other);
    // A negative number returns before the block is taken over, so the block remains the test's
    // and is freed below.
    cscr_install_program_b(block, other.size(), -1);
    EXPECT_EQ(cscr_system.program_b, b);
    EXPECT_EQ(engc_state_bank->program_number, 4);
    gmem_free(block);
}

TEST_F(engc_core_script, label_seek_stops_on_the_label_or_falls_back) {
    const Bytes colour = cmd(216, {1, 2, 3, 4});
    const Bytes script = join({colour, message(5), cmd(40), message(7), cmd(2)});
    const Bytes bare = join({cmd(40), cmd(2)});
    // Script 3 has no end command and must come last: its label search then runs into the end of
    // the block and not into another script.
    install(program({{1, script}, {2, bare}, {3, join({cmd(40), message(4)})}}));
    cscr_context_start_label(0, 1, 7);
    // The colour command is 12 bytes, message 5 is 13 and command 40 is 8, which puts label 7 at
    // 33. Label 5, the first one, is at 12.
    EXPECT_EQ(ctx(0).position, 12 + 13 + 8) << "on label 7's message-begin command";
    EXPECT_EQ(ctx(0).mode, 1);
    cscr_context_start_label(1, 1, 9);
    EXPECT_EQ(ctx(1).position, 12) << "a missing label falls back to the first one";
    cscr_context_start_label_restore(2, 2, 1);
    EXPECT_EQ(ctx(2).position, 0) << "no label: from the start";
    EXPECT_EQ(ctx(2).sub_state, 3);
    cscr_context_start_label(3, 3, 9);
    EXPECT_EQ(ctx(3).position, 8) << "without an end command the program's end ends the walk: label 4";
    cscr_context_start_label(4, 42, 1);
    EXPECT_EQ(ctx(4).mode, 0) << "no such script";
}

int32_t g_seen[4];
int32_t handler_go_on(CScriptContext* c) {
    // The guard must come before the advance. While it holds the command, the position stays on
    // the marker and the same command is met again later.
    if (cscr_page_wait_guard(c)) return 0;
    // Taken before the advance, which moves the context on to the next command. The operands below
    // are read through this pointer.
    const uint8_t* p = cscr_cmd_ptr(c);
    cscr_advance(c, p[1]);
    g_seen[0] = cscr_operand(c, p[8]);
    g_seen[1] = cscr_i16(p + 9);
    g_seen[2] = cscr_i32(p + 11);
    char s[8];
    cscr_string(p + 15, p[1] - 15, s, sizeof s);
    // Packs the length and the first character into one number: "hi" gives 2 * 100 + 104 = 304.
    g_seen[3] = (int32_t)strlen(s) * 100 + s[0];
    return 0;
}
int32_t handler_two(CScriptContext* c) {
    cscr_skip_command(c);
    return 2;
}
int32_t handler_minus(CScriptContext* c) {
    cscr_skip_command(c);
    return -1;
}
// A list ends at its first null handler. The group is the code divided by 100, so 700 to 799 are
// looked up in group 7.
const CScriptCommand kGroup7[] = {{700, handler_go_on}, {702, handler_two}, {0, nullptr}};
const CScriptCommand kGroup7b[] = {{701, handler_two}, {0, nullptr}};
const CScriptCommand kGroup0[] = {{0, nullptr}, {5, handler_two}};   // empty: the null handler comes first
const CScriptCommand kGroup655[] = {{65535, handler_minus}, {0, nullptr}};

TEST_F(engc_core_script, dispatch_finds_handlers_reads_operands_and_steps_over_unknown_commands) {
    CScriptCommandGroup rows[kCscrCommandGroups] = {};
    // The filler rows carry groups from 1000 up, which no 16-bit code can reach: 65535 / 100 is
    // 655.
    for (int r = 0; r < kCscrCommandGroups; r++) rows[r] = {1000u + r, nullptr};
    rows[2] = {7, kGroup7};
    rows[3] = {7, kGroup7b};
    rows[4] = {0, kGroup0};
    rows[5] = {655, kGroup655};
    P2Data data = p2_embedded_data;
    data.command_groups = rows;
    GameData game = app_test::kData;
    game.p2 = &data;
    game_data_install(&game);

    // Operands: a register operand, an i16, an i32, an inverted string "hi".
    const Bytes go = cmd(700, {203, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, (uint8_t)~'h', (uint8_t)~'i', 0});
    const Bytes script = join({go, cmd(701), cmd(5), cmd(65535), cmd(702), cmd(4321), cmd(2)});
    install(program({{1, script}}));
    CScriptContext& c = ctx(0);
    cscr_context_start_fresh(0, 1, 0);
    // Operand values 201 to 204 stand for registers 0 to 3, so the 203 in the first command reads
    // this 77.
    c.regs[2] = 77;
    struct Step {
        int32_t answer;
        int32_t position;
    } steps[] = {
        {0, 18},        // 700: handled
        {0, 26},        // 701: only a second row of group 7 lists it
        {0, 34},        // 5: group 0's list is empty
        {1, 42},        // 65535: group 655, a result of -1 ends the frame
        {1, 50},        // 702: 2 ends the frame
        {0, 58},        // 4321: no row serves group 43
    };
    for (const Step& s : steps) {
        // An answer of 0 goes on with the next command and 1 ends the frame. Code 701 answers 0,
        // although its handler would return 2, because the search stops at the first row of group
        // 7. It is then stepped over by its length like an unknown command.
        EXPECT_EQ(c_script_dispatch(&c), s.answer) << s.position;
        EXPECT_EQ(c.position, s.position);
    }
    EXPECT_EQ(std::vector<int32_t>(g_seen, g_seen + 4), std::vector<int32_t>({77, -2, 0x12345678, 200 + 'h'}));

    // The page-wait guard holds the command until the page is shown.
    c.position = 0;
    // Both text flags together make the guard hold: the handler returns 0 without advancing and
    // the context is put in mode 12. The mode has to be set back to 1 by hand for the second try.
    c.flags = kCscrFlagText | kCscrFlagTextOn;
    EXPECT_EQ(c_script_dispatch(&c), 0);
    EXPECT_EQ(c.mode, 12);
    EXPECT_EQ(c.position, 0) << "still on the command's marker";
    c.flags = kCscrFlagText;
    c.mode = 1;
    EXPECT_EQ(c_script_dispatch(&c), 0);
    EXPECT_EQ(c.position, 18) << "bit 12 alone does not hold it";
    // The installed data points to the local rows, so the shared test data goes back in before
    // they end.
    game_data_install(&app_test::kData);
}

TEST_F(engc_core_script, operands_scans_and_commands_outside_the_program) {
    CScriptContext c = {};
    c.regs[0] = 10, c.regs[3] = 13;
    struct Case {
        int32_t in, out;
    } cases[] = {{200, 200}, {201, 10}, {204, 13}, {205, 205}, {-1, -1}, {0, 0}};
    for (const Case& k : cases) EXPECT_EQ(cscr_operand(&c, k.in), k.out) << k.in;

    // Two stray bytes, then a whole command at 2, then at 10 a marker whose length byte claims 30.
    // The script is 14 bytes long, so that last command cannot fit.
    const Bytes script = join({Bytes{1, 2}, cmd(40), Bytes{0xFF, 30, 40, 0}});
    install(program({{1, script}}));
    CScriptContext& x = ctx(0);
    cscr_context_start_fresh(0, 1, 0);
    ASSERT_NE(cscr_next_command(&x), nullptr);
    EXPECT_EQ(x.position, 2);
    EXPECT_EQ(cscr_next_command(&x), cscr_cmd_ptr(&x)) << "on a marker it stays";
    EXPECT_EQ(x.position, 2);
    cscr_skip_command(&x);
    ASSERT_NE(cscr_next_command(&x), nullptr);
    EXPECT_EQ(x.position, 10) << "a command that claims 30 bytes where 4 are left";
    const std::string log = logged([&] { EXPECT_EQ(c_script_dispatch(&x), 1); });
    EXPECT_EQ(x.mode, 0) << "the context stops";
    EXPECT_NE(log.find("lies outside its program"), std::string::npos) << log;
    // Past the last marker the remaining bytes are 30, 40 and 0. None is 0xFF, so the scan runs
    // out at 14.
    x.position = 11;
    EXPECT_EQ(cscr_next_command(&x), nullptr) << "no marker left";
    EXPECT_EQ(x.position, 14) << "at the program's end";
    // Two bytes starting at the last byte cross the end; starting one byte earlier they fit
    // exactly.
    EXPECT_FALSE(cscr_program_contains(0, cscr_system.program_a + cscr_program_a_size - 1, 2));
    EXPECT_TRUE(cscr_program_contains(0, cscr_system.program_a + cscr_program_a_size - 2, 2));
}

// ---------------------------------------------------------------------------------------------
// Glyph index

TEST(engc_core, glyph_index_of_one_and_two_byte_characters) {
    // One-byte characters count from 32, so 126 is glyph 94. Two-byte ones follow from 95, with
    // 192 per lead byte: 0x9F 0xFC is 30 * 192 + 188 + 95. Leads from 0xE0 continue at row 31,
    // giving 31 * 192 + 95 = 6047. A trail of 0x3F wraps to 255 instead of going negative.
    struct Case {
        uint8_t lead, trail;
        int32_t index;
    } cases[] = {{32, 0, 0},         {126, 0, 94},        {0x81, 0x40, 95},          {0x9F, 0xFC, 30 * 192 + 188 + 95},
                 {0xE0, 0x40, 6047}, {0x81, 0x3F, 95 + 255}, {0xFF, 0x40, 62 * 192 + 95}};
    for (const Case& c : cases) EXPECT_EQ(engc_part_glyph_index(c.lead, c.trail), c.index) << (int)c.lead;
    // The lead byte is the low half of the 16-bit value, so 0x4081 is lead 0x81 with trail 0x40.
    EXPECT_EQ(engc_part_glyph_index_u16(0x4081), 95);
}

}  // namespace
