// Shared pieces of the recording suites: a renderer context on the brought-up device, the system
// layer's job queue for the release jobs, and draws that log what their recorder had bound when
// the submission reached them.
#pragma once

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_effects.h"
#include "game/render/gfx_recording.h"
#include "game/services/startup.h"
#include "tests/game/gfx/gfx_test_env.h"

namespace recording_test {

using gfx_test::on_guest;

// The system layer's general job queue, made once (one worker).
inline void general_queue() {
    static std::once_flag once;
    std::call_once(once, [] {
        on_guest([] {
            AppWorkerPool* p = gdev_new<AppWorkerPool>();
            AppCallable none;
            app_callable_clear(&none);
            app_worker_pool_create(p, 1, "test general", &none, &none);
            gsys_main_pool = p;
        });
    });
}

// Moves the command buffers the device ended back to its free list (the present would).
inline void recycle_command_buffers() {
    GfxDevice* d = gdev_device;
    while (GfxCommandBuffer* b = gdev_command_list_take(&d->submitted)) gdev_command_list_push(&d->free_list, b);
}

// A context of the application's kind; the shared pool gets three workers when it is made by the
// first context with three set.
struct Context {
    RendererContext* ctx = nullptr;
    explicit Context(bool three_workers = true) {
        gfx_test::brought_up();
        general_queue();
        gsys_started_flag = three_workers;
        on_guest([&] {
            ctx = (RendererContext*)gmem_alloc(sizeof(RendererContext));
            rdr_context_create(ctx);
        });
    }
    ~Context() {
        on_guest([&] {
            app_pool_wait_idle(gsys_main_pool);
            gdev_context_destroy(ctx);
            gmem_free(ctx);
        });
    }
    RendererContext* operator->() const { return ctx; }
    operator RendererContext*() const { return ctx; }
};

// What a draw saw at its submission.
struct Seen {
    int32_t recorder = -2;   // the thread's recorder index; -2: not submitted
    int runs = 0;
    const RenderTargetSet* targets = nullptr;
    Rectangle viewport = {}, scissor = {};
    uint32_t state_a = 0;
};

// Indexed by the slot a logged draw was given; sized by the test before the submission.
inline std::vector<Seen> g_seen;

inline void seen_done(RendererContext* ctx, uint64_t slot) {
    Seen& s = g_seen.at(slot);
    const Recorder* r = gdev_thread_recorder(ctx);
    s.recorder = gdev_thread_draw_state()->recorder;
    s.runs++;
    s.targets = r->targets;
    s.viewport = r->viewport;
    s.scissor = r->scissor;
    s.state_a = r->state.a;
}

// A draw (flags bit 0: no retain node) whose submission logs into g_seen[slot]; its state carries
// one entry holding 1000 + slot.
inline DrawItem* logged_draw(RendererContext* ctx, uint32_t slot, float key = 0) {
    ctx->state.entry_count = 1;
    ctx->state.entries[0].words[0] = 1000 + slot;
    ShaderProgram* none = nullptr;
    ResourceSet* params = nullptr;
    gdev_record_draw(ctx, &none, &params, 1, 0.0f, key);
    ctx->state.entry_count = 0;
    DrawItem* d = &ctx->list->items.items[ctx->list->items.count - 1];
    d->done = seen_done;
    d->done_arg = slot;
    return d;
}

// The 2D set-up once, with the device's slot objects made first.
inline void two_d() {
    static std::once_flag once;
    std::call_once(once, [] {
        on_guest([] {
            gtex_keyed_object_get(gdev_device, 7);
            gtex_2d_setup();
        });
    });
}

inline bool same(const Rectangle& a, const Rectangle& b) { return memcmp(&a, &b, sizeof a) == 0; }

// The submission's split for the length of a test: the chunks are shown on frames far shorter
// than the measured floor.
struct SplitAt {
    RecordingSplit saved = gdev_recording_split;
    explicit SplitAt(RecordingSplit s) { gdev_recording_split = s; }
    ~SplitAt() { gdev_recording_split = saved; }
};

}  // namespace recording_test
