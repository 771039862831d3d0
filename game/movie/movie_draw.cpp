// The movie player's frame: the decoded sound to the audio output as far as its buffers have room,
// at most one decoded picture into the next frame slot (wrapped in new luma and chroma textures),
// and the full-screen quad of the shown slot drawn with the player's program.
#include <cstring>

#include "game/app/app.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_memory.h"
#include "game/movie/movie_player.h"
#include "game/render/gfx_draw.h"
#include "game/textures/gtex_texture.h"

namespace {

struct QuadVertex {
    float x, y, u, v;
};
constexpr QuadVertex kQuad[4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};

void pop_front(MovieOutputQueue* q) {
    memmove(q->begin, q->begin + 1, (size_t)(q->end - q->begin - 1) * sizeof(MovieOutputRecord));
    q->end--;
}

// Replaces *slot by a new texture over plane.
void wrap(EngineResource** slot, void* plane, uint32_t w, uint32_t h, uint32_t format, const char* label) {
    TextureDesc d = {};
    d.pixels = plane;
    d.name = label;
    d.width = w & 0xffff;
    d.height = h & 0xffff;
    d.format = (int32_t)format;
    RefHandle t = {nullptr};
    gtex_texture_create(&t, gdev_textures, &d, 0, true);
    EngineResource* old = *slot;
    *slot = t.obj;
    if (old) rdr_resource_release(old);
}

uint8_t get_byte(const uint8_t* b) { return __atomic_load_n(b, __ATOMIC_ACQUIRE); }

// The first queued sound record's samples into the staging buffer; false when none is queued.
bool stage_sound(MoviePlayer* p, MovieOutputRecord* r, int32_t* size) {
    PltMovieBuffer b;
    plt_movie_buffer_construct(&b);
    bool have = false;
    plt_mutex_lock(p->audio_output_mutex);
    if (p->audio_output.end != p->audio_output.begin) {
        *r = p->audio_output.begin[0];
        have = true;
        plt_movie_buffer_set_data(&b, p->audio_staging, p->audio_staging_capacity);
        plt_movie_buffer_set_range(&b, 0, (int32_t)p->audio_staging_capacity);
        if (p->audio_decoder) plt_movie_decoder_get_output(p->audio_decoder, r->index, &b);
        *size = plt_movie_buffer_size(&b);
    }
    plt_mutex_unlock(p->audio_output_mutex);
    plt_movie_buffer_destroy(&b);
    return have;
}

void release_first_sound(MoviePlayer* p, const MovieOutputRecord& r) {
    if (p->audio_decoder) plt_movie_decoder_release_output(p->audio_decoder, r.index);
    plt_mutex_lock(p->audio_output_mutex);
    pop_front(&p->audio_output);
    plt_mutex_unlock(p->audio_output_mutex);
}

// Every queued sound record that an output buffer has room for goes to the output, several to a
// buffer: the output plays at its own pace and hands the buffers back as it goes, so that however
// slow the game's frames are, no decoded sound waits for more than the buffers the output holds.
// A record without room waits in its queue for the next frame; an empty one is released unplayed.
void update_sound(MoviePlayer* p) {
    PltAudioOutBuffer* out = nullptr;
    uint64_t used = 0;
    MovieOutputRecord r = {};
    int32_t size = 0;
    while (p->audio_staging && stage_sound(p, &r, &size)) {
        const uint64_t n = size > 0 ? ((uint64_t)size < p->out_buffer_capacity ? (uint64_t)size : p->out_buffer_capacity)
                                    : 0;
        if (n) {
            if (out && used + n > p->out_buffer_capacity) {
                plt_audio_out_buffer_set(out, plt_audio_out_buffer_data(out), p->out_buffer_capacity, used);
                plt_audio_out_append(p->audio_out, out);
                out = nullptr;
            }
            if (!out) {
                out = plt_audio_out_get_released(p->audio_out);
                used = 0;
                if (!out) break;
            }
            memcpy((uint8_t*)plt_audio_out_buffer_data(out) + used, p->audio_staging, n);
            used += n;
        }
        release_first_sound(p, r);
    }
    if (out) {
        plt_audio_out_buffer_set(out, plt_audio_out_buffer_data(out), p->out_buffer_capacity, used);
        plt_audio_out_append(p->audio_out, out);
    }
}

}   // namespace

void gsys_movie_update(MoviePlayer* p) {
    if (!p->ops->is_playing(p)) return;
    update_sound(p);

    plt_mutex_lock(p->video_output_mutex);
    if (p->video_output.end == p->video_output.begin) {
        plt_mutex_unlock(p->video_output_mutex);
        return;
    }
    const MovieOutputRecord r = p->video_output.begin[0];
    PltMovieBuffer b;
    plt_movie_buffer_construct(&b);
    plt_movie_buffer_set_data(&b, p->video_staging, p->staging_size);
    plt_movie_buffer_set_range(&b, 0, (int32_t)p->staging_size);
    plt_movie_decoder_get_output(p->video_decoder, r.index, &b);
    plt_movie_decoder_release_output(p->video_decoder, r.index);
    pop_front(&p->video_output);
    plt_mutex_unlock(p->video_output_mutex);

    const int32_t w = p->write_slot;
    const size_t luma = (size_t)p->luma_size;
    memcpy(p->luma_planes[w], p->video_staging, luma);
    memcpy(p->chroma_planes[w], p->video_staging + luma, luma / 2);
    const int32_t s = (p->shown_slot + 1) % kMovieSlots;
    p->shown_slot = s;
    const MovieData& d = gsys_movie_data();
    wrap(&p->luma_textures[s], p->luma_planes[w], (uint32_t)p->width, (uint32_t)p->height, kMovieLumaFormat,
         d.luma_label);
    wrap(&p->chroma_textures[s], p->chroma_planes[w], (uint32_t)p->width / 2, (uint32_t)p->height / 2,
         kMovieChromaFormat, d.chroma_label);
    p->write_slot = (w + 1) % kMovieSlots;
    plt_movie_buffer_destroy(&b);
}

void gsys_movie_draw(MoviePlayer* p) {
    if (!p->ops->is_playing(p)) return;
    const int32_t s = p->shown_slot;
    RendererContext* ctx = p->renderer;
    EngineTexture* luma = (EngineTexture*)p->luma_textures[s];
    EngineTexture* chroma = (EngineTexture*)p->chroma_textures[s];
    // Without its program (the game data gave no stages) the player shows nothing but still ends.
    if (ctx && luma && chroma && p->program) {
        QuadVertex* v = (QuadVertex*)(uintptr_t)gdev_scratch_gpu(sizeof kQuad, 32);
        if (v) {
            memcpy(v, kQuad, sizeof kQuad);
            // The draw binds the program, its layout and as many of the two textures as the
            // program declares.
            ShaderProgram* saved_program = ctx->program_2d;
            ctx->program_2d = nullptr;
            const int32_t saved_layout = ctx->layout_index;
            EngineTexture* saved[2] = {ctx->textures[0], ctx->textures[1]};
            gdev_assign(&ctx->program_2d, p->program);
            ctx->layout_index = p->layout_entry & 0x80000000u ? -1 : (int32_t)p->layout_entry;
            ctx->textures[0] = luma;
            ctx->textures[1] = chroma;
            // The picture samples as a new binding's slots do (sampler group 1, variant 0: linear,
            // clamped to the edge): a small picture stretched over the screen shows no texel blocks.
            const uint32_t saved_group = ctx->sampler_group, saved_variant = ctx->sampler_variant;
            ctx->sampler_group = 1;
            ctx->sampler_variant = 0;

            float view_projection[16];
            memcpy(view_projection, ctx->projection, sizeof view_projection);
            float m[16];
            const GfxDevice* dev = gdev_device;
            const float sw = dev && dev->output_width ? (float)dev->output_width : 1280.0f;
            const float sh = dev && dev->output_height ? (float)dev->output_height : 720.0f;
            app_ortho_matrix(m, 0.0f, sw, 0.0f, sh, -1000.0f, 50000.0f);
            gdev_set_projection(ctx, m);
            gtex_draw_quad(ctx, v, 0, 4, 4, 3, 0.0f, 0.0f);
            gdev_set_projection(ctx, view_projection);

            ctx->sampler_group = saved_group;
            ctx->sampler_variant = saved_variant;
            ctx->textures[0] = saved[0];
            ctx->textures[1] = saved[1];
            ctx->layout_index = saved_layout;
            if (ShaderProgram* mine = ctx->program_2d) gdev_release(mine);
            ctx->program_2d = saved_program;
        } else {
            gdev_draw_dropped();
        }
    }
    if (!get_byte(&p->audio_ended) || !get_byte(&p->video_ended)) return;
    // Pictures decoded before the end are shown before the movie stops.
    bool waiting = false;
    if (PltMutex* m = p->video_output_mutex) {
        plt_mutex_lock(m);
        waiting = p->video_output.end != p->video_output.begin;
        plt_mutex_unlock(m);
    }
    if (!waiting) p->ops->stop(p);
}
