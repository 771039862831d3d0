// The movie player's draw on the null back end: the full-screen quad of the shown slot recorded
// with the player's program, its layout and the slot's luma and chroma textures; nothing before
// the first picture; the stop once both streams have ended; the context's own bindings and
// projection left as they were; the application's overlay shown while a movie plays.
#include <cstring>

#include "game/app/app.h"
#include "game/movie/movie_player.h"
#include "game/render/gfx_draw.h"
#include "tests/game/render/recording_env.h"

GFX_TEST_ENV();

using namespace recording_test;

namespace {

void texture_destroy(void*) {}
const void* const kTextureOps[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, (const void*)texture_destroy,
                                    nullptr};
EngineTexture* fake_texture() {
    EngineTexture* t = gdev_new<EngineTexture>();
    t->ops = kTextureOps;
    t->refs = 1;
    t->destroy_now = 1;
    return t;
}

// A program record that declares two textures in its fragment stage; one reference.
ShaderProgram* two_texture_program() {
    ShaderProgram* p = gdev_new<ShaderProgram>();
    p->base.refs = 1;
    p->base.kind = 1;
    for (ShaderStageReflection& r : p->base.stages) r.matrix_binding = -1;
    p->base.stages[2].texture_count = 2;
    return p;
}

struct Vertex {
    float x, y, u, v;
};

TEST(movie_player_draw, the_quad_of_the_shown_slot) {
    Context ctx;
    on_guest([&] {
        const MovieData data = {"movie quad", {nullptr, 0}, {nullptr, 0}, "luma", "chroma", "reader", "pump", 1 << 20};
        gsys_movie_data_install(&data);
        MoviePlayer* p = (MoviePlayer*)gmem_alloc(sizeof(MoviePlayer));
        gsys_movie_player_construct(p);
        ASSERT_NE(p->layout_entry & 0x80000000u, 0x80000000u) << "the quad's layout is registered";
        ShaderProgram* program = two_texture_program();
        p->program = program;
        p->renderer = ctx;
        p->playing = 1;

        rdr_context_instance = ctx;
        ctx->background_release = 0;
        gdev_frame_begin(ctx);
        const uint64_t before = ctx->list->items.count;
        float projection[16];
        for (int i = 0; i < 16; i++) projection[i] = (float)i;
        gdev_set_projection(ctx, projection);
        EngineTexture* own = fake_texture();
        ctx->textures[0] = own;

        // Before the first picture: nothing is drawn.
        p->ops->draw(p);
        EXPECT_EQ(ctx->list->items.count, before);
        EXPECT_TRUE(p->ops->is_playing(p));

        EngineTexture* luma = fake_texture();
        EngineTexture* chroma = fake_texture();
        p->shown_slot = 2;
        p->luma_textures[2] = (EngineResource*)luma;
        p->chroma_textures[2] = (EngineResource*)chroma;
        p->luma_textures[1] = (EngineResource*)fake_texture();   // another slot: not drawn
        p->ops->draw(p);
        ASSERT_EQ(ctx->list->items.count, before + 1);
        const DrawItem& d = ctx->list->items.items[before];
        EXPECT_EQ(d.kind, kItemQuad);
        EXPECT_EQ(d.params.quad.primitive, 3) << "a strip";
        EXPECT_EQ(d.params.quad.vertex_count, 4u);
        EXPECT_EQ(d.kind_word, p->layout_entry);
        ASSERT_NE(d.record, nullptr);
        EXPECT_EQ(d.record->program, program);
        EXPECT_EQ(d.record->textures[0], luma);
        EXPECT_EQ(d.record->textures[1], chroma);
        EXPECT_EQ(d.record->textures[2], nullptr);
        const Vertex want[4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        EXPECT_EQ(memcmp((const void*)(uintptr_t)d.params.quad.vertices, want, sizeof want), 0);
        // The context keeps its own program, textures and projection.
        EXPECT_EQ(ctx->program_2d, nullptr);
        EXPECT_EQ(ctx->textures[0], own);
        EXPECT_EQ(ctx->textures[1], nullptr);
        EXPECT_EQ(memcmp(ctx->projection, projection, sizeof projection), 0);
        EXPECT_EQ(program->base.refs, 2u) << "the player's reference and the record's";
        EXPECT_TRUE(p->ops->is_playing(p));

        // A program that declares one texture gets the luma texture only.
        program->base.stages[2].texture_count = 1;
        p->ops->draw(p);
        const DrawItem& one = ctx->list->items.items[ctx->list->items.count - 1];
        EXPECT_EQ(one.record->textures[0], luma);
        EXPECT_EQ(one.record->textures[1], nullptr);

        // Both streams ended: the draw records the last picture and stops the movie.
        p->audio_ended = p->video_ended = 1;
        const uint64_t n = ctx->list->items.count;
        p->luma_textures[2] = nullptr;   // the stop releases what the slots hold
        p->chroma_textures[2] = nullptr;
        p->luma_textures[1] = nullptr;
        p->ops->draw(p);
        EXPECT_EQ(ctx->list->items.count, n) << "no picture in the shown slot";
        EXPECT_FALSE(p->ops->is_playing(p));
        ctx->textures[0] = nullptr;
        rdr_context_instance = nullptr;
        gsys_movie_data_install(nullptr);
    });
}

// A player the game data gave no program records no quad (a draw without a program would stop
// the renderer) and still stops once both streams have ended.
TEST(movie_player_draw, without_a_program_nothing_is_drawn_and_the_end_still_stops_it) {
    Context ctx;
    on_guest([&] {
        const MovieData data = {"movie quad", {nullptr, 0}, {nullptr, 0}, "luma", "chroma", "reader", "pump", 1 << 20};
        gsys_movie_data_install(&data);
        MoviePlayer* p = (MoviePlayer*)gmem_alloc(sizeof(MoviePlayer));
        gsys_movie_player_construct(p);
        ASSERT_EQ(p->program, nullptr);
        p->renderer = ctx;
        p->playing = 1;
        rdr_context_instance = ctx;
        ctx->background_release = 0;
        gdev_frame_begin(ctx);
        const uint64_t before = ctx->list->items.count;
        EngineTexture* luma = fake_texture();
        EngineTexture* chroma = fake_texture();
        p->luma_textures[0] = (EngineResource*)luma;
        p->chroma_textures[0] = (EngineResource*)chroma;
        p->ops->draw(p);
        EXPECT_EQ(ctx->list->items.count, before);
        EXPECT_TRUE(p->ops->is_playing(p));
        p->luma_textures[0] = p->chroma_textures[0] = nullptr;
        p->audio_ended = p->video_ended = 1;
        p->ops->draw(p);
        EXPECT_FALSE(p->ops->is_playing(p));
        rdr_context_instance = nullptr;
        gsys_movie_data_install(nullptr);
    });
}

}  // namespace

// The application's overlay is the movie player: it is shown while a movie plays, so the screens'
// full-screen backdrops and fades stay off the picture.
TEST(movie_player_draw, the_application_overlay_is_shown_while_a_movie_plays) {
    Context ctx;
    on_guest([&] {
        GameMoviePlayer* saved = gsys_movie_player;
        gsys_movie_player = nullptr;
        EXPECT_FALSE(app_default_ops()->overlay_active()) << "no player";
        GameMoviePlayer* p = (GameMoviePlayer*)gmem_alloc(sizeof(GameMoviePlayer));
        gsys_movie_player_construct(p);
        gsys_movie_player = p;
        EXPECT_FALSE(app_default_ops()->overlay_active()) << "no movie";
        p->playing = 1;
        EXPECT_TRUE(app_default_ops()->overlay_active()) << "a movie plays";
        p->playing = 0;
        EXPECT_FALSE(app_default_ops()->overlay_active()) << "the movie stopped";
        gsys_movie_player = saved;
        gsys_movie_player_destroy(p);
        gmem_free(p);
    });
}
