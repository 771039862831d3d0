// The start-up menu's keys (tests/game/program0/keys_check.h): its title and its list, each set up
// afresh through a table of its outside calls whose sixteen images are the fixture's pictures by
// name and size (their words from fixture-cells.txt), and pressed with each logical button in turn.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/game_data.h"
#include "game/menu/menu_program.h"
#include "game/pad/gutil_pad.h"
#include "game/util/gutil_data.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/keys_check.h"

namespace {

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so the pointer is not freed here.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace kc = keys_check;

// One fixture picture. Its address serves as the texture resource, so a handle's obj points at an
// entry of g_world.images.
struct Image {
    int32_t w, h;
    std::string name;
};
struct Sprite {
    int image;
    uint32_t colour;
    float x, y, w, h;
};
// The sprites are cleared before each frame, but the sounds pile up until a set-up clears them,
// and fade keeps its last colour through a frame that draws no rectangle.
struct World {
    Image images[kMenuImages];
    std::vector<Sprite> sprites;   // this frame's
    uint32_t fade = 0;              // the frame's fade rectangle
    std::vector<std::string> sounds;
} g_world;

// Identifies a handle by address, not by name. An empty handle matches no entry and gives -1.
int image_of(const RefHandle* h) {
    for (int i = 0; i < kMenuImages; i++)
        if ((const void*)h->obj == &g_world.images[i]) return i;
    return -1;
}

// The pictures of the fixture's menu package by number (menu00.tex ...), at their sizes.
const MenuOps kOps = {
    [] {},
    [] { return true; },
    [] { return (PkgLoader*)nullptr; },
    [](PkgLoader*, const char*) -> uint32_t { return 16; },
    [](PkgLoader*, const char* name, uint32_t) -> void* {
        char n[32];
        for (int i = 0; i < kMenuImages; i++) {
            snprintf(n, sizeof n, gutil_data().menu_image_format, i);
            if (name == std::string(n)) return &g_world.images[i];
        }
        return nullptr;
    },
    [](RefHandle* out, const char*, const void* data, uint64_t) { out->obj = (EngineResource*)data; },
    [](const RefHandle*) {},
    [](RefHandle* target, const RefHandle* source) { target->obj = source ? source->obj : nullptr; },
    [](RefHandle* h) { h->obj = nullptr; },
    [](void*) {},
    [](const RefHandle* h, int32_t* w, int32_t* hh) {
        const int i = image_of(h);
        if (i < 0) return false;
        *w = g_world.images[i].w;
        *hh = g_world.images[i].h;
        return true;
    },
    gutil_pad_any_button,
    gutil_pad_pressed,
    gutil_pad_button_state_rep,
    [](int32_t s) { g_world.sounds.push_back("sound " + std::to_string(s)); },
    [] {},
    [] { return true; },
    [] {},
    [](int32_t) {},
    [](int32_t) {},
    [](int32_t) {},
    [](int32_t, int16_t, int16_t) {},
    [](int32_t, int16_t, int16_t, int32_t, int32_t) {},
    [] { return true; },
    [] { return -1; },
    [](const RefHandle* t, uint32_t colour, float x, float y, float, float w, float h, float, float, float, float) {
        // A sprite with an unknown texture is still recorded, as image -1; screen() leaves it out.
        g_world.sprites.push_back({image_of(t), colour, x, y, w, h});
    },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t colour) { g_world.fade = colour; },
};

const GameData kGameData = {64ull << 20, 16ull << 20, 4096, {}, nullptr};

class menu_keys : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    // The finish comes first because it hands the images over through the ops table, which must
    // still be installed. The pad records are global, so they are zeroed for the next test.
    void TearDown() override {
        gutil_menu_program_finish();
        gutil_menu_ops_set(nullptr);
        game_data_install(nullptr);
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
    }
    // Runs again for each case without a finish between: init first lets go of the images it
    // loaded before, and their addresses in g_world stay the same. The table must be in place
    // before init, which loads through it.
    static void fresh() {
        game_data_install(&kGameData);
        for (int i = 0; i < kMenuImages; i++) {
            char n[32];
            snprintf(n, sizeof n, gutil_data().menu_image_format, i);
            const kc::Picture* p = kc::fixture_cells().find(n);
            // A picture the fixture lacks gets size 0 x 0 but keeps its name.
            g_world.images[i] = {p ? p->w : 0, p ? p->h : 0, n};
        }
        g_world.sprites.clear();
        g_world.sounds.clear();
        gutil_menu_ops_set(&kOps);
        // With 0 here the menu would skip the title, and until(6) would not find its state.
        menu_first_pass = 1;
        menu_resume_request = 0;
        menu_sound_step = 0;
        for (uint8_t& f : program_resume_flag) f = 0;
        app_game_selector = {3, 3};
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
        gutil_menu_program_init(0);
    }
    // Presses one logical button for a single frame: its mask goes into all three words of pad 0
    // and is cleared afterwards, so the next frame sees it released. With -1 nothing is pressed.
    static void frame(int button = -1) {
        PadRecord& r = gsys_pad_records[0];
        r.pressed = r.repeat = r.held = button >= 0 ? gutil_pad_data().logical_masks[button] : 0;
        g_world.sprites.clear();
        gutil_menu_program_frame();
        r.pressed = r.repeat = r.held = 0;
    }
    // Runs no frame if the state is already reached. The assertion leaves only this function, so a
    // caller goes on after a failure.
    static void until(uint8_t state) {
        for (int n = 0; n < 400 && menu_record.state != state; n++) frame();
        ASSERT_EQ(menu_record.state, state);
    }
    // Pictures keep their draw order and the fade goes last, over them all. Alpha is the colour's
    // top byte: 0xD9FFFFFF gives 217.
    static kc::Screen screen() {
        kc::Screen s;
        for (const Sprite& d : g_world.sprites)
            if (d.image >= 0)
                s.picture(g_world.images[d.image].name, (int)(d.colour >> 24), d.x, d.y, d.w, d.h, 0, 0,
                          g_world.images[d.image].w, g_world.images[d.image].h);
        s.fill((int)(g_world.fade >> 24), 0, 0, 1920, 1080);
        return s;
    }
    // The expected results in the test are written in this wording, so both must change together.
    static std::string state() {
        return "state " + std::to_string(menu_record.state) + " selection " + std::to_string(menu_record.selection) +
               " back " + std::to_string(menu_record.back_to_title) + " program " +
               std::to_string(app_game_selector.requested);
    }
    static kc::Case menu_case(const std::string& name, std::function<void()> up,
                              std::map<int, std::vector<std::string>> does) {
        kc::Case c;
        c.name = name;
        // Copies up, since the case outlives this call. The extra frame draws the prepared state,
        // and clearing the sounds afterwards keeps those of the set-up out of the trace.
        c.set_up = [up] {
            fresh();
            up();
            frame();
            g_world.sounds.clear();
        };
        c.press_frame = [](int b) { frame(b); };
        c.settle = [] { frame(); };
        c.screen = [] { return screen(); };
        c.state = state;
        c.trace = [] {
            std::string out;
            for (const std::string& s : g_world.sounds) out += s + "; ";
            return out;
        };
        c.does = std::move(does);
        return c;
    }
};

TEST_F(menu_keys, the_title_and_the_list_name_the_keys_they_take_and_take_the_keys_they_name) {
    // Indices into logical_masks, not bit numbers of the pad record.
    const int A = 5, B = 6, up = 12, down = 14;
    std::vector<kc::Case> cases;
    // The title waits for any button (state 6), its fade-in over.
    std::map<int, std::vector<std::string>> any;
    for (int b = 0; b < kc::kButtons; b++) any[b] = {"state 8"};   // 7 starts the fade and moves on
    cases.push_back(menu_case("the start-up menu's title", [] { until(6); }, any));
    // The list of the three games (state 11), the second highlighted.
    cases.push_back(menu_case(
        "the start-up menu's list",
        [] {
            until(6);
            frame(A);
            until(11);
            // From the middle item, up gives 0 and down gives 2, so neither key wraps. A and B
            // both lead to state 13; only the back flag tells a choice from a cancel.
            menu_record.selection = 1;
        },
        {{A, {"state 13", "back 0"}}, {B, {"state 13", "back 1"}}, {up, {"selection 0"}}, {down, {"selection 2"}}}));
    for (const kc::Case& c : cases) {
        std::string report;
        const std::vector<std::string> faults = kc::check(c, &report);
        printf("%s", report.c_str());
        // Faults are not fatal, so the list is still checked when the title fails.
        for (const std::string& f : faults) ADD_FAILURE() << f;
    }
}

}  // namespace
