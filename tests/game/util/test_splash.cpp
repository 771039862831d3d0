// The splash sequence through the pending-load list's polls: the state sequence with the effect's
// sequences in slot 10 and the cover colour of slot 8 at each poll, the texture requests and their
// references, skipping with and without the skip byte, a hold of 0, a start with every picture
// present, and the hand-over of the pictures at the end. Expected traces are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/app/load_tasks.h"
#include "game/app/program_files.h"
#include "game/gfx/gfx_textures.h"
#include "game/packages/pkg_loader.h"
#include "game/util/frame_timer.h"
#include "game/util/fx_handles.h"
#include "game/util/splash.h"
#include "platform_modules/plt.h"
#include "tests/game/effects/fx_manager_env.h"
#include "tests/game/foundation/test_engine_env.h"

ENGINE_TEST_ENV();

namespace {

PkgLoader g_loader;
EngineTexture g_textures[kSplashPictures];

struct World {
    std::vector<std::string> started;   // request names, in order
    int polls_left[kSplashPictures] = {};   // polls of request i before it finishes
    bool missing[kSplashPictures] = {};
    int destroyed = 0;
    bool pressed = false;
    int asked = 0;   // pad queries
    std::vector<int> kept;
} *w;

int picture_of(const char* name) {
    for (int i = 0; i < kSplashPictures; i++)
        if (strcmp(name, gutil_splash_data().picture_names[i]) == 0) return i;
    return -1;
}

const LoadRequestOps kRequestOps = {
    [](LoadRequest*) {},
    [](LoadRequest* r) {
        w->destroyed++;
        plt_operator_delete(r);
    },
    [](LoadRequest*) {},
};

const SplashOps kOps = {
    [](TextureLoadRequest* r, PkgLoader** holder, uint32_t kind, const char* path, RefHandle* dest) {
        EXPECT_EQ(holder, &current_loader[2]);
        EXPECT_EQ(kind, 1u);
        w->started.push_back(path);
        pkg_load_request_init(&r->base);
        r->base.ops = &kRequestOps;
        snprintf(r->base.name, sizeof r->base.name, "%s", path);
        r->dest = dest;
        r->ref_count = 0;
        return true;
    },
    [](LoadRequest* base) {
        auto* r = (TextureLoadRequest*)base;
        const int i = picture_of(base->name);
        EXPECT_GE(i, 0);
        if (w->polls_left[i]-- > 1) return false;
        if (!w->missing[i]) {
            g_textures[i].refs += 1;
            r->dest->obj = (EngineResource*)&g_textures[i];
        }
        return true;
    },
    [](int32_t button) {
        EXPECT_EQ(button, 16);
        w->asked++;
        return w->pressed;
    },
    [](const RefHandle* h) { w->kept.push_back((int)((EngineTexture*)h->obj - g_textures)); },
};

int g_task_calls;
bool never_done(LoadTask*) {
    g_task_calls++;
    return false;
}

uint32_t slot_colour(int slot) {
    const uint8_t* c = gutil_fx_bank.slots[slot].colour;
    return (uint32_t)c[0] << 24 | (uint32_t)c[1] << 16 | (uint32_t)c[2] << 8 | c[3];
}
int32_t shown() { return gutil_fx_bank.slots[kSplashEffectSlot].selection; }

class menu_program_splash : public ::testing::Test {
  protected:
    void SetUp() override {
        w = &world_;
        fx_test::manager();
        gutil_fx_slots_init();
        gutil_fx_slot_stop(kSplashEffectSlot);
        gutil_fx_slot_colour(kSplashCoverSlot, 0x12345678u, 0);
        gutil_splash_ops_set(&kOps);
        memset(&g_loader, 0, sizeof g_loader);
        g_loader.state = kLoaderReady;
        saved_loader_ = current_loader[2];
        current_loader[2] = &g_loader;
        for (EngineTexture& t : g_textures) t.refs = 1;   // the test's own reference
        memset(&seq_, 0, sizeof seq_);
        gutil_splash_sequence = &seq_;
        gutil_frame_timer_instance()->delta = 0.5f;
        app_load_task_add(never_done, "load");
        g_task_calls = 0;
    }
    void TearDown() override {
        app_load_tasks_clear();
        gutil_splash_sequence = &gutil_splash_object;
        gutil_splash_ops_set(nullptr);
        gutil_splash_data_install(nullptr);
        current_loader[2] = saved_loader_;
        gutil_frame_timer_instance()->delta = 0.0f;
    }
    // One poll of the list; whether it ran the task.
    bool poll() {
        const int before = g_task_calls;
        EXPECT_FALSE(app_load_tasks_poll());
        return g_task_calls > before;
    }
    World world_;
    SplashSequence seq_;
    PkgLoader* saved_loader_;
};

TEST_F(menu_program_splash, three_pictures_fade_in_hold_and_fade_out_while_the_list_is_polled) {
    // The embedded record: holds 2.0, 1.5 and 0.5 s; here the third picture is missing.
    w->polls_left[0] = 1;
    w->polls_left[1] = 2;
    w->polls_left[2] = 3;
    w->missing[2] = true;
    seq_.state = 1;
    g_loader.state = kLoaderOpening;
    struct Poll {
        int32_t state;      // after the poll
        int32_t sequence;   // slot 10's, -1: none
        uint32_t cover;     // slot 8's colour
        int32_t index;
    };
    const uint32_t W = 0xFFFFFFFFu;
    // dt 0.5 s at every poll.
    const Poll want[] = {
        {1, -1, W, 0},                                                  // the loader is not ready
        {2, -1, W, 0},                                                  // three requests
        {2, -1, W, 0}, {2, -1, W, 0},                                   // 0, then 1 finishes
        {3, 10, W, 0},                                                  // 2 finishes: fade-in of 0
        {3, 10, 0, 0}, {4, 10, 0, 0},                                   // 1 s
        {4, 10, 0, 0}, {4, 10, 0, 0}, {4, 10, 0, 0}, {5, 18, 0, 0},     // hold of 2 s
        {5, 18, 0, 0}, {3, 20, 0, 1},                                   // fade-out, fade-in of 1
        {3, 20, 0, 1}, {4, 20, 0, 1},
        {4, 20, 0, 1}, {4, 20, 0, 1}, {5, 28, 0, 1},                    // hold of 1.5 s
        {5, 28, 0, 1}, {3, 30, 0, 2},
        {3, 30, 0, 2}, {4, 30, 0, 2},
        {5, 38, 0, 2},                                                  // hold of 0.5 s
        {5, 38, 0, 2}, {6, 38, 0, 3},
        {7, -1, W, 3},                                                  // handed over, slot 10 stopped
        {7, -1, W, 3},
    };
    for (size_t k = 0; k < std::size(want); k++) {
        if (k == 1) g_loader.state = kLoaderReady;
        const bool ran = poll();
        const Poll& p = want[k];
        EXPECT_EQ(seq_.state, p.state) << "poll " << k;
        EXPECT_EQ(shown(), p.sequence) << "poll " << k;
        EXPECT_EQ(slot_colour(kSplashCoverSlot), p.cover) << "poll " << k;
        EXPECT_EQ(seq_.index, p.index) << "poll " << k;
        EXPECT_EQ(ran, p.state != 3 && p.state != 5) << "poll " << k << ": no task while busy";
        if (k == 4) {
            // The first fade-in places the effect and makes it opaque.
            const FxBankSlot& s = gutil_fx_bank.slots[kSplashEffectSlot];
            EXPECT_EQ(s.name.value, gutil_fx_name8("splash"));
            EXPECT_EQ(s.pos[2], 100.0f);
            EXPECT_EQ(slot_colour(kSplashEffectSlot), W);
            EXPECT_EQ(w->destroyed, 3) << "each request dies when its holder lets go";
            EXPECT_EQ(seq_.images[0].obj, (EngineResource*)&g_textures[0]);
            EXPECT_EQ(seq_.images[2].obj, nullptr) << "a missing picture stays empty";
        }
    }
    EXPECT_EQ(w->started, (std::vector<std::string>{"splash00.qwpl", "splash01.qwpl", "splash02.qwpl"}));
    EXPECT_EQ(w->kept, (std::vector<int>{0, 1}));
    for (int i = 0; i < kSplashPictures; i++) {
        EXPECT_EQ(seq_.images[i].obj, nullptr);
        EXPECT_TRUE(gutil_reqref_is_null(&seq_.requests[i]));
        EXPECT_EQ(g_textures[i].refs, 1) << "the sequence's reference is dropped";
    }
    // The pad is asked at every poll of states 3, 4 and 5 of pictures 0 and 1 (8 and 7 polls), never
    // for picture 2, whose skip byte is 0.
    EXPECT_EQ(w->asked, 15);
}

TEST_F(menu_program_splash, skipping_needs_the_skip_byte) {
    // Skip bytes 1, 0, 1; holds 5, 5, 0.
    const SplashData data = {{"a", "b", "c"}, {1, 0, 1}, {5.0f, 5.0f, 0.0f}, "fxtest"};
    gutil_splash_data_install(&data);
    struct Case {
        int32_t state, index;
        bool pressed;
        float dt;
        int32_t want_state, want_index, want_sequence;   // -1: none shown
        float want_timer;
        int want_asked;
    };
    const Case cases[] = {
        {3, 0, true, 0.25f, 5, 0, 18, 0.0f, 1},    // fade-in cut short, no time added
        {3, 1, true, 0.25f, 3, 1, -1, 0.25f, 0},   // no skip byte: the press is not looked at
        {3, 0, false, 0.25f, 3, 0, -1, 0.25f, 1},
        {4, 0, true, 0.25f, 5, 0, 18, 0.0f, 1},    // hold cut short
        {4, 1, true, 0.25f, 4, 1, -1, 0.25f, 0},
        {4, 2, false, 0.0f, 5, 2, 38, 0.0f, 1},    // a hold of 0 ends at its first poll
        {5, 0, true, 0.25f, 3, 1, 20, 0.0f, 1},    // fade-out cut short: the next fade-in
        {5, 1, true, 0.25f, 5, 1, -1, 0.25f, 0},
        {5, 2, true, 0.25f, 6, 3, -1, 0.25f, 1},   // the last one: on to the release (6 keeps the timer)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " index " << c.index << " pressed " << c.pressed);
        gutil_fx_slot_stop(kSplashEffectSlot);
        w->asked = 0;
        w->pressed = c.pressed;
        gutil_frame_timer_instance()->delta = c.dt;
        seq_.state = c.state;
        seq_.index = c.index;
        seq_.timer = 0.0f;
        gutil_splash_step(&seq_);
        EXPECT_EQ(seq_.state, c.want_state);
        EXPECT_EQ(seq_.index, c.want_index);
        EXPECT_EQ(shown(), c.want_sequence);
        if (c.want_sequence >= 0) {
            EXPECT_EQ(gutil_fx_bank.slots[kSplashEffectSlot].name.value, gutil_fx_name8("fxtest"));
        }
        EXPECT_EQ(seq_.timer, c.want_timer);
        EXPECT_EQ(w->asked, c.want_asked);
    }
}

TEST_F(menu_program_splash, pictures_already_present_make_no_request) {
    for (int i = 0; i < kSplashPictures; i++) {
        g_textures[i].refs += 1;
        seq_.images[i].obj = (EngineResource*)&g_textures[i];
    }
    seq_.state = 1;
    seq_.index = 2;
    seq_.timer = 3.0f;
    EXPECT_TRUE(poll());
    EXPECT_EQ(seq_.state, 2);
    EXPECT_EQ(seq_.index, 0) << "entering 2 starts at the first picture";
    EXPECT_EQ(seq_.timer, 0.0f);
    EXPECT_TRUE(w->started.empty());
    EXPECT_FALSE(poll()) << "all finished: the fade-in begins and holds the list back";
    EXPECT_EQ(seq_.state, 3);
    EXPECT_EQ(shown(), 10);
}

TEST_F(menu_program_splash, idle_and_finished_sequences_only_set_the_cover) {
    for (int32_t state : {0, 7, 9}) {
        seq_.state = state;
        gutil_fx_slot_colour(kSplashCoverSlot, 0, 0);
        EXPECT_TRUE(poll()) << state;
        EXPECT_EQ(seq_.state, state);
        EXPECT_EQ(slot_colour(kSplashCoverSlot), 0xFFFFFFFFu) << state;
        EXPECT_EQ(shown(), -1);
    }
    gutil_splash_sequence = nullptr;
    gutil_fx_slot_colour(kSplashCoverSlot, 0, 0);
    EXPECT_TRUE(poll());
    EXPECT_EQ(slot_colour(kSplashCoverSlot), 0u) << "no sequence: no step";
    // Entry actions: 2 resets the timer and the index, 3..5 the timer, others nothing.
    for (int32_t s : {2, 3, 4, 5, 6, 8}) {
        seq_.timer = 1.5f;
        seq_.index = 2;
        gutil_splash_set_state(&seq_, s);
        EXPECT_EQ(seq_.state, s);
        EXPECT_EQ(seq_.timer, s >= 2 && s <= 5 ? 0.0f : 1.5f) << s;
        EXPECT_EQ(seq_.index, s == 2 ? 0 : 2) << s;
    }
}

TEST_F(menu_program_splash, request_holders_count_their_references) {
    auto* r = (TextureLoadRequest*)plt_operator_new(sizeof(TextureLoadRequest));
    pkg_load_request_init(&r->base);
    r->base.ops = &kRequestOps;
    r->ref_count = 0;
    RequestRef a, b, none;
    gutil_reqref_init(&none);
    gutil_reqref_from_ptr(&a, r, 2);
    EXPECT_EQ(r->ref_count, 0u) << "bit 0 of add_ref clear";
    gutil_reqref_from_ptr(&a, r, 1);
    EXPECT_EQ(r->ref_count, 1u);
    gutil_reqref_copy(&b, &a);
    EXPECT_EQ(r->ref_count, 2u);
    EXPECT_TRUE(gutil_reqref_equal(&a, &b));
    gutil_reqref_assign(&a, &a);
    EXPECT_EQ(r->ref_count, 2u) << "assigning a holder to itself keeps the count";
    gutil_reqref_assign(&b, &none);
    EXPECT_TRUE(gutil_reqref_is_null(&b));
    EXPECT_EQ(r->ref_count, 1u);
    EXPECT_EQ(w->destroyed, 0);
    EXPECT_EQ(gutil_reqref_get(&a), r);
    gutil_reqref_destroy(&a);
    EXPECT_EQ(w->destroyed, 1) << "the last reference destroys the request";
    gutil_reqref_destroy(&none);
}

TEST(menu_program_splash_name, the_first_eight_bytes_little_endian) {
    EXPECT_EQ(gutil_fx_name8("splash"), 0x00006873616C7073ull);
    EXPECT_EQ(gutil_fx_name8("abcdefghij"), 0x6867666564636261ull);
    EXPECT_EQ(gutil_fx_name8(""), 0ull);
}

}  // namespace
