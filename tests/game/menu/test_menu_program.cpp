// The start-up menu program through a recording table of its outside calls (its pad questions go to
// the game's own pad queries over pad record 0, set with the console's button bits): the state
// sequence of a first and a later run, the requested program after a choice, the fade rectangle's
// colours, the placement of the title and selection screens' images, cancel, wrapping, the direct
// resume, and what happens to the images at init and finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/flow.h"
#include "game/render/gfx_recording.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/game_data.h"
#include "game/menu/menu_program.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/util/gutil_data.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_env.h"

namespace {

// Game heaps for the application's frame step.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// A fake texture: the handle points at one of these.
struct FakeTexture {
    int32_t w, h;
    int refs;
};

struct Sprite {
    int image;
    uint32_t colour;
    float x, y, z, w, h;
};

struct Rect {
    int32_t x, y, z, w, h;
    uint32_t colour;
};

// Image sizes by number; 0 x 0: the file is missing.
constexpr int32_t kSizes[kMenuImages][2] = {
    {1920, 1080}, {900, 60}, {700, 70}, {1400, 420}, {1920, 1080}, {150, 60}, {60, 60}, {130, 60},
    {60, 60},     {840, 300}, {840, 300}, {840, 300}, {840, 300}, {840, 300}, {840, 300}, {420, 60}};

struct World {
    FakeTexture textures[kMenuImages];
    std::vector<std::string> calls;   // sounds, the sound set-up, keeper hand-overs
    std::vector<Sprite> sprites;      // this frame's
    std::vector<Rect> rects;
    std::vector<std::string> loaded;  // file names asked for
    bool missing[kMenuImages] = {};
    int bank_loads_until_ready = 1;
    int save_steps_until_done = 1;
    int32_t resume = -1;
    int freed = 0;
};
World* w;

// The console's button bits in a pad record: A, B, the D-pad's up and down, the left stick's.
constexpr uint64_t kA = 1ull << 0, kB = 1ull << 1, kPadUp = 1ull << 13, kPadDown = 1ull << 15,
                   kStickUp = 1ull << 17, kStickDown = 1ull << 19;

// Pad 0's words for the next frame: held, pressed this frame, and its repeat word (pressed or
// repeating).
void pad0(uint64_t held, uint64_t pressed = 0) {
    PadRecord& r = gsys_pad_records[0];
    r.held = held;
    r.pressed = r.repeat = pressed;
}

int image_of(const RefHandle* h) {
    for (int i = 0; i < kMenuImages; i++)
        if ((const void*)h->obj == &w->textures[i]) return i;
    return -1;
}
FakeTexture* tex(const RefHandle* h) { return (FakeTexture*)h->obj; }

const MenuOps kOps = {
    [] { w->calls.push_back("loader start"); },
    [] {
        w->calls.push_back("tables");
        return true;
    },
    [] { return (PkgLoader*)nullptr; },
    [](PkgLoader*, const char* name) -> uint32_t {
        w->loaded.push_back(name);
        const int i = atoi(name + 4);
        return w->missing[i] ? 0u : 100u + (uint32_t)i;
    },
    [](PkgLoader*, const char* name, uint32_t) -> void* { return &w->textures[atoi(name + 4)]; },
    [](RefHandle* out, const char*, const void* data, uint64_t size) {
        FakeTexture* t = (FakeTexture*)data;
        EXPECT_EQ(size, 100u + (uint64_t)(t - w->textures));
        t->refs++;
        out->obj = (EngineResource*)t;
    },
    [](const RefHandle* h) { w->calls.push_back("keep " + std::to_string(image_of(h))); },
    [](RefHandle* target, const RefHandle* source) {
        if (source && source->obj) tex(source)->refs++;
        if (target->obj) tex(target)->refs--;
        target->obj = source ? source->obj : nullptr;
    },
    [](RefHandle* h) {
        if (h->obj) tex(h)->refs--;
    },
    [](void*) { w->freed++; },
    [](const RefHandle* h, int32_t* tw, int32_t* th) {
        *tw = tex(h)->w;
        *th = tex(h)->h;
        return true;
    },
    gutil_pad_any_button,
    gutil_pad_pressed,
    [](int32_t b, int32_t pad) {
        EXPECT_EQ(pad, 0);
        return gutil_pad_button_state_rep(b, pad);
    },
    [](int32_t s) { w->calls.push_back("sound " + std::to_string(s)); },
    [] { w->calls.push_back("bank reset"); },
    [] {
        w->calls.push_back("bank load");
        return --w->bank_loads_until_ready <= 0;
    },
    [] { w->calls.push_back("bind"); },
    [](int32_t v) { w->calls.push_back("se " + std::to_string(v)); },
    [](int32_t v) { w->calls.push_back("bgm " + std::to_string(v)); },
    [](int32_t g) { w->calls.push_back("activate " + std::to_string(g)); },
    [](int32_t g, int16_t id, int16_t start) {
        w->calls.push_back("prepare " + std::to_string(g) + " " + std::to_string(id) + " " + std::to_string(start));
    },
    [](int32_t g, int16_t id, int16_t vol, int32_t, int32_t loop) {
        w->calls.push_back("play " + std::to_string(g) + " " + std::to_string(id) + " " + std::to_string(vol) + " " +
                           std::to_string(loop));
    },
    [] {
        w->calls.push_back("save step");
        return --w->save_steps_until_done <= 0;
    },
    [] { return w->resume; },
    [](const RefHandle* t, uint32_t colour, float x, float y, float z, float sw, float sh, float sx, float sy,
       float ssw, float ssh) {
        EXPECT_EQ(sx, 0.0f);
        EXPECT_EQ(sy, 0.0f);
        EXPECT_EQ(ssw, sw);
        EXPECT_EQ(ssh, sh);
        w->sprites.push_back({image_of(t), colour, x, y, z, sw, sh});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t rw, int32_t rh, uint32_t colour) {
        w->rects.push_back({x, y, z, rw, rh, colour});
    },
};

const GameData kGameData = {64ull << 20, 16ull << 20, 4096, {}, nullptr};

class menu_program : public ::testing::Test {
  protected:
    World world;
    void SetUp() override {
        w = &world;
        for (int i = 0; i < kMenuImages; i++) world.textures[i] = {kSizes[i][0], kSizes[i][1], 0};
        game_data_install(&kGameData);
        gutil_menu_ops_set(&kOps);
        menu_first_pass = 1;
        menu_resume_request = 0;
        menu_sound_step = 0;
        for (uint8_t& f : program_resume_flag) f = 0;
        app_game_selector = {3, 3};
        pad0(0);
    }
    void TearDown() override {
        gutil_menu_program_finish();
        gutil_menu_ops_set(nullptr);
        game_data_install(nullptr);
    }
    // One frame; its sprites and rectangles replace the last frame's.
    void frame() {
        world.sprites.clear();
        world.rects.clear();
        gutil_menu_program_frame();
    }
    // Frames until the state is s (at most limit); the number run.
    int until(uint8_t s, int limit = 200) {
        int n = 0;
        while (menu_record.state != s && n < limit) {
            frame();
            n++;
        }
        EXPECT_EQ(menu_record.state, s);
        return n;
    }
    uint8_t alpha() const { return world.rects.empty() ? 0 : (uint8_t)(world.rects.back().colour >> 24); }
};

TEST_F(menu_program, a_first_run_goes_from_black_through_the_title_to_the_game_chosen_with_down_and_a) {
    gutil_menu_program_init(0);
    EXPECT_EQ(world.loaded.size(), 16u);
    EXPECT_EQ(world.loaded[15], "menu15.tex") << "the game data's name pattern";
    EXPECT_EQ(world.freed, 16);
    EXPECT_EQ(menu_record.state, 0);
    EXPECT_EQ(menu_record.selection, 0);
    // The states of the first frames: sound set-up over three sub-steps, the save data, the title.
    std::vector<int> states;
    for (int i = 0; i < 7; i++) {
        frame();
        states.push_back(menu_record.state);
        if (i < 6) {
            EXPECT_EQ(alpha(), 255) << "black while loading, frame " << i;
        }
    }
    EXPECT_EQ(states, (std::vector<int>{1, 1, 1, 2, 3, 4, 5}));
    const std::vector<std::string> setup = {"loader start", "tables", "bank reset", "bank load", "bind", "se 10",
                                            "bgm 10", "activate 0", "prepare 0 22 0", "play 0 22 128 -1", "save step"};
    EXPECT_EQ(world.calls, setup);
    // The title comes under its black: images 0, 3, 2 (pulsing) and 1.
    EXPECT_EQ(alpha(), 255);
    ASSERT_EQ(world.sprites.size(), 4u);
    struct Want {
        int image;
        float x, y;
        uint32_t colour;
    };
    const Want title[] = {{0, 0, 0, 0xFFFFFFFF}, {3, 260, 36, 0xFFFFFFFF}, {2, 590, 704, 0xD9FFFFFF}, {1, 490, 948, 0xFFFFFFFF}};
    for (int k = 0; k < 4; k++) {
        const Sprite& s = world.sprites[k];
        EXPECT_EQ(s.image, title[k].image);
        EXPECT_EQ(s.x, title[k].x) << s.image;
        EXPECT_EQ(s.y, title[k].y) << s.image;
        EXPECT_EQ(s.z, 6500.0f);
        EXPECT_EQ(s.w, (float)kSizes[s.image][0]);
        EXPECT_EQ(s.colour, title[k].colour) << s.image;
    }
    EXPECT_EQ(world.rects.back().z, 100);
    EXPECT_EQ(world.rects.back().w, 1920);
    EXPECT_EQ(world.rects.back().h, 1080);
    // It fades in from black, alpha 255 - 17 n on its steps 0..15, and takes keys once it stands:
    // A held.
    pad0(kA);
    std::vector<int> in = {alpha()};
    for (int n = 0; menu_record.state != 6 && n < 40; n++) {
        frame();
        in.push_back(alpha());
    }
    EXPECT_EQ(in, (std::vector<int>{255, 238, 221, 204, 187, 170, 153, 136, 119, 102, 85, 68, 51, 34, 17, 0}));
    frame();
    EXPECT_EQ(menu_record.state, 7);
    EXPECT_EQ(world.calls.back(), "sound 2");
    pad0(0);
    // The fade to black: alpha 17 n on its steps 0..15, then held.
    std::vector<int> fade;
    for (int i = 0; i < 17; i++) {
        frame();
        fade.push_back(alpha());
    }
    EXPECT_EQ(fade, (std::vector<int>{0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255, 255}));
    EXPECT_EQ(menu_record.state, 10) << "the selection screen comes under the black, to fade in from it";
    EXPECT_EQ(menu_record.fade_total, 15);
    // Selection screen: the background, the items for selection 0, the guides.
    const Want select[] = {{4, 0, 0, 0xFFFFFFFF},     {10, 1080, 0, 0xFFFFFFFF}, {11, 1080, 314, 0xFFFFFFFF},
                           {13, 1080, 628, 0xFFFFFFFF}, {5, 1770, 984, 0xFFFFFFFF}, {8, 1710, 984, 0xFFFFFFFF},
                           {6, 1610, 984, 0xFFFFFFFF},  {7, 1480, 984, 0xFFFFFFFF}, {15, 20, 984, 0xFFFFFFFF}};
    ASSERT_EQ(world.sprites.size(), 9u);
    for (int k = 0; k < 9; k++) {
        EXPECT_EQ(world.sprites[k].image, select[k].image);
        EXPECT_EQ(world.sprites[k].x, select[k].x) << select[k].image;
        EXPECT_EQ(world.sprites[k].y, select[k].y) << select[k].image;
    }
    until(11);
    pad0(kPadDown, kPadDown);
    frame();
    pad0(0);
    EXPECT_EQ(menu_record.selection, 1);
    EXPECT_EQ(world.calls.back(), "sound 10");
    frame();
    EXPECT_EQ(world.sprites[1].image, 9);
    EXPECT_EQ(world.sprites[2].image, 12) << "the second item highlighted";
    pad0(kA, kA);
    frame();
    pad0(0);
    EXPECT_EQ(menu_record.state, 12);
    EXPECT_EQ(world.calls.back(), "sound 2");
    until(13);
    int frames = 0;
    while (app_game_selector.requested == 3 && frames < 40) {
        frame();
        frames++;
    }
    EXPECT_EQ(frames, 15);
    EXPECT_EQ(app_game_selector.requested, 1);
    EXPECT_TRUE(world.sprites.empty() && world.rects.empty()) << "the requesting frame draws nothing";
}

TEST_F(menu_program, a_later_run_skips_the_title_and_cancel_returns_to_it) {
    menu_first_pass = 0;
    gutil_menu_program_init(2);
    until(9);
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "save step"), 0) << "the save data loads once";
    frame();
    ASSERT_EQ(world.sprites.size(), 9u);
    EXPECT_EQ(world.sprites[1].image, 9);
    EXPECT_EQ(world.sprites[2].image, 11);
    EXPECT_EQ(world.sprites[3].image, 14) << "the game it came from highlighted";
    until(11);
    pad0(kB, kB);
    frame();
    pad0(0);
    EXPECT_EQ(world.calls.back(), "sound 4");
    until(13);
    until(4);
    EXPECT_EQ(app_game_selector.requested, 3);
    EXPECT_EQ(menu_record.selection, 2);
    frame();
    EXPECT_EQ(menu_record.state, 5);
    EXPECT_EQ(world.sprites.size(), 4u) << "the title screen again";
}

// Back from a game, and on the first run after the title's fade out, the selection fades in from
// black, alpha 255 - 17 n on its steps 0..15, and takes keys once it stands.
TEST_F(menu_program, the_selection_fades_in_from_black) {
    struct Case {
        const char* what;
        uint8_t first_pass;
        std::vector<int> fade;
    };
    std::vector<int> in;
    for (int n = 0; n <= 15; n++) in.push_back(255 - 17 * n);
    in.push_back(0);
    const Case cases[] = {{"back from a game", 0, in}, {"the first run, from its title", 1, in}};
    for (const Case& c : cases) {
        menu_first_pass = c.first_pass;
        gutil_menu_program_init(2);
        if (c.first_pass) {
            until(6);
            pad0(kA);
            frame();
            pad0(0);
        }
        until(9);
        std::vector<int> fade;
        for (int i = 0; i < 17; i++) {
            frame();
            fade.push_back(alpha());
            if (fade.back() > 0) {
                EXPECT_LT(menu_record.state, 11) << c.what << ": it waits for keys on fade step " << i;
            }
        }
        EXPECT_EQ(fade, c.fade) << c.what;
    }
}

TEST_F(menu_program, up_and_down_wrap) {
    struct Case {
        int from;
        uint64_t bit;
        int to;
    };
    const Case cases[] = {{0, kPadUp, 2},   {2, kPadUp, 1}, {2, kPadDown, 0},
                          {0, kPadDown, 1}, {1, kPadUp, 0}, {1, kPadDown, 2}};
    for (const Case& c : cases) {
        menu_record.selection = c.from;
        menu_record.timer = 50;
        pad0(c.bit, c.bit);
        EXPECT_FALSE(gutil_menu_select_input());
        EXPECT_EQ(menu_record.selection, c.to) << c.from << " " << c.bit;
        EXPECT_EQ(menu_record.timer, 0);
    }
    // The left stick moves the selection as the D-pad does, one step for a push of either or both.
    const Case by_stick[] = {{1, kStickUp, 0},           {1, kStickDown, 2},
                             {1, kStickUp | kPadUp, 0},  {1, kStickDown | kPadDown, 2}};
    for (const Case& c : by_stick) {
        menu_record.selection = c.from;
        pad0(c.bit, c.bit);
        EXPECT_FALSE(gutil_menu_select_input());
        EXPECT_EQ(menu_record.selection, c.to) << c.bit;
    }
    menu_record.selection = 1;
    pad0(kStickDown);
    EXPECT_FALSE(gutil_menu_select_input());
    EXPECT_EQ(menu_record.selection, 1) << "the stick held without a push";
    // A held direction without a press or a repeat pulse does not move.
    menu_record.selection = 1;
    pad0(kPadDown);
    EXPECT_FALSE(gutil_menu_select_input());
    EXPECT_EQ(menu_record.selection, 1);
}

TEST_F(menu_program, direct_resume) {
    menu_resume_request = 1;
    gutil_menu_program_init(0);
    until(4);
    for (const std::string& c : world.calls) EXPECT_TRUE(c.rfind("play", 0) && c.rfind("bind", 0)) << "no title music";
    EXPECT_EQ(menu_resume_request, 1) << "kept until state 4";
    // A negative code clears the request and the menu goes on.
    frame();
    EXPECT_EQ(menu_resume_request, 0);
    EXPECT_EQ(menu_record.state, 5);
    EXPECT_EQ(world.sprites.size(), 4u);
    // A code past the three programs (from a bad save file) requests nothing either.
    const int32_t requested = app_game_selector.requested;
    menu_resume_request = 1;
    world.resume = 3 * 99;
    frame();
    EXPECT_EQ(menu_resume_request, 0);
    EXPECT_EQ(app_game_selector.requested, requested);
    EXPECT_EQ(program_resume_flag[0] + program_resume_flag[1] + program_resume_flag[2], 0);
    menu_resume_request = 1;
    world.resume = 150;
    frame();
    EXPECT_EQ(app_game_selector.requested, 1);
    EXPECT_EQ(program_resume_flag[1], 1);
    EXPECT_EQ(program_resume_flag[0] + program_resume_flag[2], 0);
    EXPECT_TRUE(world.sprites.empty() && world.rects.empty());
}

TEST_F(menu_program, missing_images_stay_empty_and_are_not_drawn) {
    world.missing[3] = world.missing[2] = true;
    gutil_menu_program_init(0);
    EXPECT_EQ(menu_record.images[3].obj, nullptr);
    EXPECT_EQ(world.freed, 14);
    until(5);
    std::vector<int> drawn;
    for (const Sprite& s : world.sprites) drawn.push_back(s.image);
    EXPECT_EQ(drawn, (std::vector<int>{0, 1}));
}

TEST_F(menu_program, init_and_finish_hand_the_images_to_the_keeper) {
    gutil_menu_program_init(0);
    for (int i = 0; i < kMenuImages; i++) EXPECT_EQ(world.textures[i].refs, 1) << i;
    world.calls.clear();
    gutil_menu_program_finish();
    EXPECT_EQ(world.calls.size(), 16u);
    EXPECT_EQ(world.calls[0], "keep 0");
    for (int i = 0; i < kMenuImages; i++) {
        EXPECT_EQ(menu_record.images[i].obj, nullptr);
        EXPECT_EQ(world.textures[i].refs, 0) << "the menu holds no reference of image " << i;
    }
    // A second init first lets go of what the first one loaded.
    gutil_menu_program_init(1);
    world.calls.clear();
    gutil_menu_program_init(1);
    EXPECT_EQ(std::count_if(world.calls.begin(), world.calls.end(), [](const std::string& c) { return c.rfind("keep", 0) == 0; }), 16);
    for (int i = 0; i < kMenuImages; i++) EXPECT_EQ(world.textures[i].refs, 1) << i;
    EXPECT_EQ(menu_record.selection, 1);
}

TEST(menu_program_fade, byte_interpolation) {
    struct Case {
        uint8_t from, to;
        int32_t step, total;
        uint8_t want;
    };
    const Case cases[] = {{0, 255, 5, 10, 127}, {0, 255, 0, 256, 0}, {9, 200, 3, 0, 200},
                          {255, 0, 1, 15, 238}, {0, 255, 15, 15, 255}, {10, 20, 0, 15, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(gutil_lerp_byte(c.from, c.to, c.step, c.total), c.want) << (int)c.from << " " << (int)c.to << " "
                                                                         << c.step << "/" << c.total;
}

TEST_F(menu_program, fade_start_clamps_and_a_zero_length_fade_sets_the_colour) {
    gutil_menu_fade_to(-5, 300, 128, 255, 0);
    EXPECT_EQ(menu_record.colour[0], 0);
    EXPECT_EQ(menu_record.colour[1], 255);
    EXPECT_EQ(menu_record.colour[2], 128);
    EXPECT_EQ(menu_record.fade_total, 0);
    gutil_menu_fade_to(0, 0, 0, 0, 2);
    const uint8_t want[3][2] = {{255, 128}, {127, 64}, {0, 0}};   // green and blue on steps 0, 1, 2
    for (const auto& wv : want) {
        gutil_menu_fade_step();
        EXPECT_EQ(menu_record.colour[1], wv[0]);
        EXPECT_EQ(menu_record.colour[2], wv[1]);
    }
    EXPECT_EQ(menu_record.fade_total, 0) << "a fade of 2 frames ends after its third step";
}

TEST_F(menu_program, the_pulse_runs_over_120_frames) {
    gutil_menu_program_init(0);
    std::vector<uint32_t> alphas;
    for (int i = 0; i < 121; i++) {
        world.sprites.clear();
        menu_record.timer = i % 120;
        gutil_menu_title_draw();
        alphas.push_back(world.sprites[2].colour >> 24);
        EXPECT_EQ(menu_record.timer, (i + 1) % 120);
    }
    EXPECT_EQ(alphas[0], 217u);
    EXPECT_EQ(alphas[1], 214u);
    EXPECT_EQ(alphas[60], 37u);
    EXPECT_EQ(alphas[119], 214u);
    EXPECT_EQ(alphas[120], 217u);
}

using app_test::kNoServices;

// Choosing the first game starts the main game: its mode machine's boot mode runs. (The loading
// itself needs guest threads, which this suite has not.)
TEST_F(menu_program, choosing_the_first_game_starts_the_main_games_mode_machine) {
    static RendererContext* ctx = (RendererContext*)calloc(1, sizeof(RendererContext));
    GameApp* app = app_instance();
    app->renderer = ctx;
    app_ops_set(&kNoServices);
    menu_first_pass = 0;
    gutil_menu_program_init(0);
    int frames = 0;
    for (frames = 0; menu_record.state != 11 && frames < 100; frames++) {
        world.sprites.clear();
        world.rects.clear();
        app_step(app);
    }
    ASSERT_EQ(menu_record.state, 11);
    pad0(kA, kA);
    app_step(app);
    pad0(0);
    const std::string log = capture_stderr([&] {
        for (frames = 0; app_game_selector.requested == 3 && frames < 40; frames++) app_step(app);
        EXPECT_EQ(app_game_selector.requested, 0);
        app_step(app);   // into program 0, whose boot mode begins its file loading
        EXPECT_EQ(app_game_selector.running, 0);
        EXPECT_NE(app_game_selector.requested, 3) << "it does not ask for the menu again";
        EXPECT_EQ(mode_word, kModeBoot);
        EXPECT_EQ(flow_boot_load_state, 1) << "the boot load's groups are queued";
    });
    EXPECT_EQ(count_of(log, "is not built in"), 0) << log;
    app_ops_set(nullptr);
}

}  // namespace
