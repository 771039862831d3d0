// Window builders and windows, the acquisition of the next window texture (pacing the game to the
// presentation rate and, when enabled, to the GPU) and the queue's present.
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"

namespace {

// Hands window textures to the game in turn and holds it to the presentation rate. A present works
// out when its frame is due, passes that time to the backend and notes when the texture may be
// used again; it does not sleep itself. The wait happens in the next acquire of that texture,
// which can also wait for the GPU to reach the fence recorded by the latest present. That fence is
// shared by all windows, while the pacing times live in each window.
uint64_t frame_fence;
// -1 until the setting is first read, then 0 for off, 1 for on and 2 for auto.
int guard_mode = -1;
// While nonzero, presents use a period of 0 and so are never delayed.
int unpaced;

win_builder_t* wb_of(Cpu* c) { return (win_builder_t*)c->x[0]; }
win_t* win_of(uint64_t a) { return (win_t*)a; }

// Reads the setting on first use and keeps it. Threads may race here: the compare-exchange lets
// one of them store and log, and all of them return the stored value.
int frame_guard() {
    int m = __atomic_load_n(&guard_mode, __ATOMIC_ACQUIRE);
    if (m >= 0) return m;
    const char* v = cfg_value("QUIL_FRAME_GUARD");
    // Anything other than "auto" or "0" turns the guard on.
    m = strcmp(v, "auto") == 0 ? 2 : strcmp(v, "0") == 0 ? 0 : 1;
    int expect = -1;
    if (__atomic_compare_exchange_n(&guard_mode, &expect, m, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        rt_log("nvn: frame guard %s",
               m == 2 ? "auto (off while every buffer read is a submit-time copy)" : m == 0 ? "off" : "on");
    return __atomic_load_n(&guard_mode, __ATOMIC_ACQUIRE);
}

// Sleeps for most of the wait and yields through the rest, so a coarse sleep does not overshoot.
// With 5.3 ms left it sleeps 4 ms, then yields for what remains.
void wait_until(uint64_t t) {
    for (;;) {
        uint64_t now = kern_now_ns();
        if (now >= t) return;
        uint64_t left = t - now;
        // Above 2 ms the expression below is at least 1, so the subtraction cannot reach zero or
        // wrap.
        if (left > 2000000)
            plat_sleep_ms((uint32_t)(left / 1000000 - 1));
        else
            plat_yield();
    }
}

// An active count of 0 means it was never set, and then all textures take part.
int32_t active_of(int32_t active, int32_t ntex) { return active ? active : ntex; }

}  // namespace

void nvn_window_unpaced(int on) { __atomic_store_n(&unpaced, on, __ATOMIC_RELAXED); }

// ---------------------------------------------------------------------------------------------
// Window builder

void nvnp_nvnWindowBuilderSetDefaults(Cpu* c) {
    NVN_CALLED();
    win_builder_t* b = wb_of(c);
    uint64_t dev = b->dev;
    *b = {};
    // The reset clears the device too, so it is put back from the saved value.
    b->dev = dev;
    b->interval = 1;
}

void nvnp_nvnWindowBuilderSetDevice(Cpu* c) {
    NVN_CALLED();
    wb_of(c)->dev = c->x[1];
}

void nvnp_nvnWindowBuilderGetDevice(Cpu* c) {
    NVN_CALLED();
    c->x[0] = wb_of(c)->dev;
}

void nvnp_nvnWindowBuilderSetNativeWindow(Cpu* c) {
    NVN_CALLED();
    wb_of(c)->native = c->x[1];
}

void nvnp_nvnWindowBuilderGetNativeWindow(Cpu* c) {
    NVN_CALLED();
    c->x[0] = wb_of(c)->native;
}

void nvnp_nvnWindowBuilderSetTextures(Cpu* c) {
    NVN_CALLED();
    int32_t n = (int32_t)c->x[1];
    const uint64_t* t = (const uint64_t*)c->x[2];
    // The unsigned comparison also catches negative counts. A null array is accepted only with a
    // count of 0.
    if ((uint32_t)n > 4 || (!t && n))
        rt_fatal("nvn: WindowBuilderSetTextures with %d textures at %p", n, (const void*)t);
    win_builder_t* b = wb_of(c);
    b->ntex = n;
    if (n) memcpy(b->tex, t, 8 * (size_t)n);
}

void nvnp_nvnWindowBuilderGetNumTextures(Cpu* c) {
    NVN_CALLED();
    c->x[0] = (uint64_t)(int64_t)wb_of(c)->ntex;
}

void nvnp_nvnWindowBuilderGetTexture(Cpu* c) {
    NVN_CALLED();
    const win_builder_t* b = wb_of(c);
    int32_t i = (int32_t)c->x[1];
    // An index outside the textures set gives 0 instead of reading old handles or running past the
    // array.
    c->x[0] = i >= 0 && i <= 3 && i < b->ntex ? b->tex[i] : 0;
}

void nvnp_nvnWindowBuilderSetNumActiveTextures(Cpu* c) {
    NVN_CALLED();
    int32_t n = (int32_t)c->x[1];
    // Not compared with the number of textures, which may be set later; nvnWindowInitialize checks
    // the two together.
    if (n < 2 || n > 4) rt_fatal("nvn: unsupported active texture count %d", n);
    wb_of(c)->active = n;
}

void nvnp_nvnWindowBuilderGetNumActiveTextures(Cpu* c) {
    NVN_CALLED();
    c->x[0] = (uint64_t)(int64_t)active_of(wb_of(c)->active, wb_of(c)->ntex);
}

void nvnp_nvnWindowBuilderSetPresentInterval(Cpu* c) {
    NVN_CALLED();
    wb_of(c)->interval = (int32_t)c->x[1];
}

void nvnp_nvnWindowBuilderGetPresentInterval(Cpu* c) {
    NVN_CALLED();
    c->x[0] = (uint64_t)(int64_t)wb_of(c)->interval;
}

// ---------------------------------------------------------------------------------------------
// Window

void nvnp_nvnWindowInitialize(Cpu* c) {
    NVN_CALLED();
    win_t* w = win_of(c->x[0]);
    const win_builder_t* b = (const win_builder_t*)c->x[1];
    *w = {};
    w->magic = MAGIC_WIND;
    w->native = b->native;
    w->ntex = b->ntex;
    w->interval = b->interval;
    w->active = active_of(b->active, b->ntex);
    // Reports failure through x0 rather than stopping. The texture handles are still zero at this
    // point, so presenting from such a window is fatal.
    if (w->ntex < 2 || w->ntex > 4 || w->active < 2 || w->active > w->ntex) {
        rt_log("nvn: WindowInitialize with %d textures, %d active", w->ntex, w->active);
        c->x[0] = 0;
        return;
    }
    memcpy(w->tex, b->tex, sizeof w->tex);
    if (rt_trace & RT_TRACE_GFX) {
        const tex_t* t0 = (const tex_t*)w->tex[0];
        rt_log("nvn: WindowInitialize %d textures, interval %d, first %ux%u format %#x", w->ntex, w->interval,
               t0 ? t0->d.width : 0, t0 ? t0->d.height : 0, t0 ? (unsigned)t0->d.format : 0);
    }
    c->x[0] = 1;
}

void nvnp_nvnWindowFinalize(Cpu*) { NVN_CALLED(); }

void nvnp_nvnWindowGetNativeWindow(Cpu* c) {
    NVN_CALLED();
    c->x[0] = win_of(c->x[0])->native;
}

void nvnp_nvnWindowGetPresentInterval(Cpu* c) {
    NVN_CALLED();
    c->x[0] = (uint64_t)(int64_t)win_of(c->x[0])->interval;
}

void nvnp_nvnWindowGetNumTextures(Cpu* c) {
    NVN_CALLED();
    c->x[0] = (uint64_t)(int64_t)win_of(c->x[0])->ntex;
}

void nvnp_nvnWindowSetPresentInterval(Cpu* c) {
    NVN_CALLED();
    win_t* w = win_of(c->x[0]);
    int32_t i = (int32_t)c->x[1];
    if (i != w->interval && (rt_trace & RT_TRACE_GFX)) rt_log("nvn: present interval %d -> %d", w->interval, i);
    w->interval = i;
}

void nvnp_nvnWindowSetNumActiveTextures(Cpu* c) {
    NVN_CALLED();
    win_t* w = win_of(c->x[0]);
    int32_t n = (int32_t)c->x[1];
    // Unlike in the builder, the number of textures is fixed here and serves as the upper limit.
    if (n < 2 || n > w->ntex) rt_fatal("nvn: invalid active window texture count %d", n);
    w->active = n;
}

void nvnp_nvnWindowGetNumActiveTextures(Cpu* c) {
    NVN_CALLED();
    const win_t* w = win_of(c->x[0]);
    c->x[0] = (uint64_t)(int64_t)active_of(w->active, w->ntex);
}

void nvnp_nvnWindowSetCrop(Cpu* c) {
    NVN_CALLED();
    win_t* w = win_of(c->x[0]);
    int32_t r[4] = {(int32_t)c->x[1], (int32_t)c->x[2], (int32_t)c->x[3], (int32_t)c->x[4]};
    // The crop may be set again every frame, so only a change is logged.
    if (memcmp(r, w->crop, sizeof r) != 0 && (rt_trace & RT_TRACE_GFX))
        rt_log("nvn: WindowCrop %d,%d %dx%d", r[0], r[1], r[2], r[3]);
    memcpy(w->crop, r, sizeof r);
}

void nvnp_nvnWindowGetCrop(Cpu* c) {
    NVN_CALLED();
    const win_t* w = win_of(c->x[0]);
    int32_t* out = (int32_t*)c->x[1];
    const tex_t* t0 = (const tex_t*)w->tex[0];
    // A crop without width and height means none was set, so the full first texture is reported:
    // 0,0 1280x720 for a 1280x720 texture.
    if (w->crop[2] || w->crop[3])
        memcpy(out, w->crop, sizeof w->crop);
    else if (w->ntex > 0 && t0)
        out[0] = 0, out[1] = 0, out[2] = (int32_t)t0->d.width, out[3] = (int32_t)t0->d.height;
    else
        out[0] = w->crop[0], out[1] = w->crop[1], out[2] = 0, out[3] = 0;
}

void nvnp_nvnWindowAcquireTexture(Cpu* c) {
    NVN_CALLED();
    win_t* w = win_of(c->x[0]);
    sync_t* sync = (sync_t*)c->x[1];
    int32_t* out = (int32_t*)c->x[2];
    int away = kern_core_away();
    int32_t index = 0;
    // Round robin: three active textures give 0, 1, 2, 0. The unsigned cast keeps the index from
    // going negative once the counter passes the int range.
    if (w->active) index = (int32_t)((uint32_t)w->next++ % (uint32_t)w->active);
    *out = index;
    // Zero means this texture has not been presented yet, so there is nothing to wait for.
    if (index <= 3 && w->avail[index]) {
        uint64_t t0 = perf_begin();
        wait_until(w->avail[index]);
        perf_end(PERF_PACE, t0);
    }
    int mode = frame_guard();
    // In auto mode the guard applies only while buffer reads are not snapshots, when the GPU could
    // still read memory the game is about to rewrite.
    bool on = mode == 1 || (mode == 2 && !nvn_reads_snapshot());
    uint64_t f = __atomic_load_n(&frame_fence, __ATOMIC_ACQUIRE);
    const GfxBackend* be = gfx_backend();
    // A fence of 0 means no present has recorded one yet. The wait has a limit and its result is
    // not examined, so the acquire carries on either way.
    if (on && f && be->fence_done() < f) {
        uint64_t t0 = perf_begin();
        be->fence_wait(f, 200000000ull);
        perf_end(PERF_FENCE, t0);
    }
    if (sync) {
        // The waiting has been done on the CPU, so the sync object needs no fence. The release
        // store of the state comes second, so a thread that acquires it also sees the cleared
        // fence.
        __atomic_store_n(&sync->fence, 0ull, __ATOMIC_RELAXED);
        __atomic_store_n(&sync->fenced, 3u, __ATOMIC_RELEASE);
    }
    kern_core_back(&away);
    c->x[0] = 0;
}

void nvnp_nvnQueuePresentTexture(Cpu* c) {
    NVN_CALLED();
    movie_tick(c);
    win_t* w = win_of(c->x[1]);
    int32_t index = (int32_t)c->x[2];
    int away = kern_core_away();
    if (w->magic != MAGIC_WIND || index < 0 || index > 3 || index >= w->ntex || !w->tex[index])
        rt_fatal("nvn: QueuePresentTexture of image %d on window %p", index, (void*)w);
    w->presents++;
    // Recorded before pacing, with a release that pairs with the acquire load in
    // nvnWindowAcquireTexture.
    __atomic_store_n(&frame_fence, nvn_fence_last(), __ATOMIC_RELEASE);

    uint64_t now = kern_now_ns(), period, delay = 0;
    // Running unpaced wins over everything, then the frame step's own cap, then the game's
    // interval. An interval of 2 gives 33333333 ns; 0 or less is treated as a single 60 Hz frame.
    if (__atomic_load_n(&unpaced, __ATOMIC_RELAXED))
        period = 0;
    else if (frame_step_realtime() || frame_rate_paced())
        period = frame_step_cap_ns();
    else
        period = w->interval > 0 ? (uint64_t)w->interval * 1000000000ull / 60 : 16666666ull;
    if (period && w->pace) {
        uint64_t target = w->pace + period;
        if (now > target) {
            // A frame late by less than a period keeps the old schedule, so the next one can catch
            // up; beyond that the schedule restarts. With a period of 16.7 ms and the last frame
            // at 100, a present at 120 sets pace to 116.7, and one at 140 sets it to 140.
            w->pace = now - target < period ? target : now;
        } else {
            // An early frame stays on schedule and is shown later: in the same example, a present
            // at 110 is delayed by 6.7 ms.
            w->pace = target;
            delay = target - now;
        }
    } else {
        // The first present, or any unpaced one, starts the schedule at the current time.
        w->pace = now;
    }
    uint64_t at = now + delay;
    const tex_t* t = (const tex_t*)w->tex[index];
    gfx_backend()->present(t, w->crop, at);
    w->ticket[index] = w->presents;
    // The texture stays on screen until the next frame is due, so its next acquire waits until
    // then. With a period of 0 this is the present time itself, and the acquire does not wait.
    w->avail[index] = at + period;
    frame_step_present(at, w->interval);
    rt_frame_presented(t, w->presents);
    kern_core_back(&away);
}
