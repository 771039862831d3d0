// The application's overlay object: one object over the game's movie player, which program 0's
// clip screen, Engine B's movie scene and Engine C's overlay requests open and close, and which the
// frame step asks whether it is shown and lets draw with the frame's renderer. The player here is
// a recording stand-in of the movie player's operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/movie_scene.h"
#include "game/movie/movie_player.h"
#include "game/program0/overlay.h"
#include "game/program0/program0.h"
#include "game/util/gutil_data.h"
#include "game/util/overlay_request.h"
#include "game/util/task_slots.h"
#include "tests/game/app/app_env.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace {

// What the game asked of the player.
struct PlayerLog {
    std::vector<std::string> calls;
    std::vector<RendererContext*> drawn_into;
    bool refuse;   // an open finds no stream
};
PlayerLog g_log;

MoviePlayerOps recording_ops() {
    MoviePlayerOps ops = {};
    ops.open = [](MoviePlayer* p, const char* path, uint32_t flags) {
        g_log.calls.push_back("open " + std::string(path) + " " + std::to_string(flags));
        p->playing = !g_log.refuse;
    };
    ops.is_playing = [](MoviePlayer* p) { return p->playing != 0; };
    ops.draw = [](MoviePlayer* p) {
        g_log.calls.push_back("draw");
        g_log.drawn_into.push_back(p->renderer);
    };
    ops.stop = [](MoviePlayer* p) {
        g_log.calls.push_back("stop");
        p->playing = 0;
    };
    return ops;
}

class app_overlay : public ::testing::Test {
  protected:
    void SetUp() override {
        static const MoviePlayerOps kOps = recording_ops();
        saved_ = gsys_movie_player;
        player_ = {};
        player_.ops = &kOps;
        gsys_movie_player = &player_;
        g_log = {};
        gutil_overlay_object_set(nullptr);
        gutil_overlay_reset();
    }
    void TearDown() override {
        gutil_overlay_reset();
        gutil_task_free_group(-1);
        gsys_movie_player = saved_;
    }
    GameMoviePlayer player_;
    GameMoviePlayer* saved_ = nullptr;
};

}  // namespace

// Program 0's clip screen plays its content through the player until the player stops.
TEST_F(app_overlay, program_0_s_clip_screen_plays_through_the_movie_player) {
    EXPECT_EQ(gutil_overlay_object(), app_overlay_object()) << "the programs' object is the application's";
    mode_overlay_reset();
    mode_overlay_set_content(10);
    mode_overlay_set_closable(0);
    mode_overlay_set_return_mode(101);
    mode_overlay_enter();
    mode_overlay_update();
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"open stream/movie/m05_harbour.webm 0"}));
    EXPECT_EQ(mode_overlay_state, 1) << "the clip plays";
    for (int f = 0; f < 5; f++) mode_overlay_update();
    EXPECT_EQ(mode_word, 1151);
    player_.playing = 0;   // the clip's end
    mode_overlay_update();
    mode_overlay_update();
    EXPECT_EQ(mode_word, 101);
}

// Engine B's movie scene opens the same object: an object the game is given is what the scene opens.
TEST_F(app_overlay, engine_b_s_movie_scene_opens_the_game_s_overlay_object) {
    engb_part_movie_scene_clear();
    engb_part_movie_scene_set_return(201);
    engb_part_movie_scene_set_movie(0);
    engb_part_movie_scene_set_skip(0);
    engb_part_movie_scene_enter();
    engb_part_movie_scene_step();
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"open stream/movie/m04_opening.webm 0"}));
    EXPECT_EQ(engb_movie_scene.state, 1);
    player_.playing = 0;
    engb_part_movie_scene_step();
    engb_part_movie_scene_step();
    EXPECT_EQ(engb_screen, 201);

    struct Own : OverlayObject {
        int opened = 0;
    } own;
    static const OverlayObjectOps kOwn = {
        [](OverlayObject*) { return false; },
        [](OverlayObject* o, const void*, uint32_t) { ((Own*)o)->opened++; },
        [](OverlayObject*) {},
        nullptr,
    };
    own.ops = &kOwn;
    own.result_flag = 0;
    gutil_overlay_object_set(&own);
    engb_part_movie_scene_enter();
    engb_part_movie_scene_step();
    EXPECT_EQ(own.opened, 1) << "one overlay object for every program";
    gutil_overlay_object_set(nullptr);
}

// Engine C's requests open the player with the game data's entry (its flag handed along) and
// close it again, which starts the cover; an entry the player cannot play is refused.
TEST_F(app_overlay, engine_c_s_requests_open_and_close_the_movie_player) {
    const GutilData& d = gutil_data();
    ASSERT_GE(d.overlay_entry_count, 2u);
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        g_log = {};
        gutil_overlay_reset();
        gutil_overlay_select(0, (int32_t)i);
        EXPECT_TRUE(gutil_overlay_open());
        ASSERT_EQ(g_log.calls.size(), 1u);
        EXPECT_EQ(g_log.calls[0], "open " + std::string((const char*)d.overlay_entries[i].address) + " " +
                                      std::to_string(d.overlay_entries[i].flag & 1));
        EXPECT_TRUE(player_.playing);
        gutil_overlay_close(0);
        EXPECT_EQ(g_log.calls.back(), "stop");
        EXPECT_NE(gutil_overlay_request.task, nullptr) << "the cover runs";
    }
    g_log = {};
    g_log.refuse = true;
    gutil_overlay_reset();
    gutil_overlay_select(0, 0);
    EXPECT_FALSE(gutil_overlay_open()) << "no stream: refused";
    EXPECT_FALSE(player_.playing);
}

// The frame step's questions: shown while the player plays, and drawn with the renderer the step
// handed it.
TEST_F(app_overlay, the_frame_step_draws_the_playing_movie_with_its_renderer) {
    const AppOps* o = app_default_ops();
    auto* ctx = (RendererContext*)&player_;   // only compared
    EXPECT_FALSE(o->overlay_active());
    player_.playing = 1;
    EXPECT_TRUE(o->overlay_active());
    o->overlay_set_renderer(ctx);
    o->overlay_draw();
    EXPECT_EQ(g_log.calls, (std::vector<std::string>{"draw"}));
    ASSERT_EQ(g_log.drawn_into.size(), 1u);
    EXPECT_EQ(g_log.drawn_into[0], ctx);
}
