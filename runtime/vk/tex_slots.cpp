// Texture-pool slots: one host slot per texture-pool index, resolved to a cached image and the
// view the shader must see. A resolution is kept until an entry in its address bucket changes; a
// mirrored slot's storage is checked once per submission. Slot tokens and generations let the
// replay tell whether descriptors built earlier still hold.
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/vk_texture_internal.h"

namespace {

// The fields t, v and has_view hold what was registered. The rest caches the last resolution,
// which holds while cgen equals the generation of the address bucket. It is plain data, so an
// all-zero slot is an unused one.
struct TexSlot {
    Tex* ce;
    uint32_t cgen, cepoch;
    view_t cview;
    uint8_t chas_view, used, has_view;
    view_t v;
    tex_t t;
};

// Guarded by the texture lock. Growth reallocates the array, so a TexSlot pointer must not be kept
// across a registration.
TexSlot* tslots;
uint32_t ntslots;
// One word per possible slot, allocated in full by the first registration so that it never moves
// and can be read without the lock. The low 16 bits hold the address bucket, the bits above them
// the registration serial; 0 means unregistered.
std::atomic<uint64_t>* sinfo;
uint32_t reg_serial;
// Starts at 1 and skips 0 when it wraps, so a cepoch of 0 means that no check has been made.
std::atomic<uint32_t> submit_epoch{1};
uint64_t n_checks, log_at;
std::atomic<uint32_t> lim_unreg, lim_none;

constexpr uint8_t kDefaultSwz[4] = {2, 3, 4, 5};

// The first live entry at the address that passes the test.
template <class F>
Tex* live_at(uint64_t addr, F ok) {
    for (Tex* o = (Tex*)nvn_hm_get(&g_tc.by_addr, &addr); o; o = o->next_at)
        if (!o->released && ok(o)) return o;
    return nullptr;
}

// Candidates go from closest to loosest: the exact key, the same key with another swizzle, the
// same shape and format, then whatever is live at the address. A released exact match comes after
// these, and a new entry is made only when nothing was found and the descriptor has storage.
Tex* resolve(TexSlot* s) {
    TexKey k;
    tex_key_of(&s->t, &k);
    Tex* exact = tex_find(k);
    if (exact && !exact->released) return exact;
    const nvn_texdesc& d = s->t.d;
    Tex* e = live_at(k.addr, [&](Tex* o) { return tex_key_same_but_swizzle(o->key, k); });
    if (!e)
        e = live_at(k.addr, [&](Tex* o) {
            const nvn_texdesc& x = o->t.d;
            return x.target == d.target && x.format == d.format && x.samples == d.samples && x.width == d.width &&
                   x.height == d.height && x.depth == d.depth && x.levels == d.levels;
        });
    if (!e) e = live_at(k.addr, [](Tex*) { return true; });
    if (!e) e = exact;
    if (!e && s->t.mem) e = entry_of(&s->t);
    return e;
}

// The view the shader must see of the slot's texture through image e.
void effective_view(TexSlot* s, const Tex* e) {
    // Works on a copy, so the registered view stays intact for the next resolution.
    s->cview = s->v;
    s->chas_view = s->has_view;
    const nvn_texdesc& d = s->t.d;
    // A swizzle given by the view wins over the descriptor's.
    if (!(s->has_view && (s->v.bits & VIEW_SET_SWIZZLE))) {
        uint8_t sw[4] = {(uint8_t)d.swizzle_r, (uint8_t)d.swizzle_g, (uint8_t)d.swizzle_b, (uint8_t)d.swizzle_a};
        if (!(sw[0] | sw[1] | sw[2] | sw[3])) memcpy(sw, kDefaultSwz, 4);
        // Resolution may settle on an image made with another swizzle, and the difference is put
        // right here. A descriptor with {4, 3, 2, 5} on an image with {2, 3, 4, 5} gets a view
        // carrying its own order, while equal swizzles need no view.
        if (memcmp(sw, e->pub.swz, 4) != 0) {
            if (!s->chas_view) s->cview = {};
            s->cview.bits |= VIEW_SET_SWIZZLE;
            memcpy(s->cview.swz, sw, 4);
            s->chas_view = 1;
        }
    }
    if (d.dsmode == 1) {
        if (!s->chas_view) {
            s->cview = {};
            s->cview.bits = 0x60;
        } else if (!(s->cview.bits & VIEW_SET_DSMODE)) {
            // Keeps the low five bits and replaces the upper three: 0x81 becomes 0x61. A view that
            // sets its own mode is left alone.
            s->cview.bits = (uint8_t)((s->cview.bits & 0x1f) | 0x60);
        }
        s->chas_view = 1;
    }
}

void stats_lines() {
    if (!(rt_trace.load(std::memory_order_relaxed) & RT_TRACE_PERF) || !g_tc.tex_alias) return;
    const uint64_t window = __atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED) / 60;
    // Lines come once per 60 frames: frames 120 to 179 all give window 2, and only the first call
    // among them logs.
    if (window == log_at) return;
    log_at = window;
    const unsigned long long frame = window * 60;
    rt_log("perf: frame %llu: texture aliases: content copied %llu, filled from storage %llu, left uninitialised %llu",
           frame, (unsigned long long)g_tc.n_alias_copied, (unsigned long long)g_tc.n_alias_upload,
           (unsigned long long)g_tc.n_alias_uninit);
    rt_log("perf: frame %llu: texture re-uploads %llu (%.1f MiB, %.2f ms), after WriteTexels %llu (%.1f MiB, %.2f ms)",
           frame, (unsigned long long)g_tc.ru_n, g_tc.ru_bytes / 1048576.0, g_tc.ru_ns / 1e6,
           (unsigned long long)g_tc.ru_wt_n, g_tc.ru_wt_bytes / 1048576.0, g_tc.ru_wt_ns / 1e6);
    uint64_t checks = 0, calls = 0, untracked = 0;
    vk_mem_snap_stats(&checks, &calls, &untracked);
    rt_log("perf: frame %llu: binding storage checks %llu (texture %llu), write-watch snapshot queries %llu, untracked "
           "%llu", frame, (unsigned long long)checks, (unsigned long long)n_checks, (unsigned long long)calls,
           (unsigned long long)untracked);
    g_tc.n_alias_copied = g_tc.n_alias_upload = g_tc.n_alias_uninit = 0;
    g_tc.ru_n = g_tc.ru_bytes = g_tc.ru_ns = g_tc.ru_wt_n = g_tc.ru_wt_bytes = g_tc.ru_wt_ns = 0;
    n_checks = 0;
}

}  // namespace

void vk_texture_register(int id, const tex_t* t, const view_t* view) {
    if (id < 0 || (uint32_t)id >= kSlotsMax) rt_fatal("vk: texture slot %d out of range", id);
    vk_texture_lock();
    if ((uint32_t)id >= ntslots) {
        // Doubles from 1024 until the id fits: id 3000 gives 4096.
        uint32_t n = ntslots ? ntslots : 1024;
        while (n <= (uint32_t)id) n *= 2;
        TexSlot* grown = (TexSlot*)realloc(tslots, (size_t)n * sizeof(TexSlot));
        if (!grown) rt_fatal("vk: out of memory for texture slots");
        memset(grown + ntslots, 0, (size_t)(n - ntslots) * sizeof(TexSlot));
        tslots = grown;
        ntslots = n;
    }
    if (!sinfo) {
        sinfo = (std::atomic<uint64_t>*)calloc(kSlotsMax, sizeof(uint64_t));
        if (!sinfo) rt_fatal("vk: out of memory for texture slot tokens");
    }
    TexSlot* s = &tslots[id];
    s->t = *t;
    s->used = 1;
    // Forces the next lookup to resolve again, even if the bucket generation has not moved.
    s->ce = nullptr;
    slots_gen.fetch_add(1);
    // Serial 0 is skipped so that the packed word is never 0, not even for bucket 0.
    if (!++reg_serial) reg_serial = 1;
    // Serial 5 and bucket 0x12 pack to 0x50012.
    sinfo[id].store(((uint64_t)reg_serial << 16) | tex_bucket((uint64_t)t->mem), std::memory_order_release);
    s->has_view = view != nullptr;
    s->v = view ? *view : view_t{};
    vk_texture_unlock();
}

uint32_t vk_texture_slots_gen() { return slots_gen.load(std::memory_order_acquire); }
uint32_t vk_texture_epoch() { return submit_epoch.load(std::memory_order_acquire); }

// Combines the slot's serial with the current generation of its bucket, so it changes on a new
// registration and on a change at the address. The word 0x50012 with bucket generation 9 gives
// 0x500000009.
uint64_t vk_texture_slot_token(int id) {
    if (id < 0 || (uint32_t)id >= kSlotsMax || !sinfo) return 0;
    const uint64_t w = sinfo[id].load(std::memory_order_acquire);
    if (!w) return 0;
    return (w >> 16) << 32 | agen[w & 0xffff].load(std::memory_order_acquire);
}

VkTexImage* vk_texture_by_id_locked(int id, view_t* view, uint8_t* has_view) {
    if (id < 0 || (uint32_t)id >= ntslots || !tslots[id].used) {
        log_limited(&lim_unreg, "texture slot %d is not registered (%d slots)", id, (int)ntslots);
        return nullptr;
    }
    TexSlot* s = &tslots[id];
    const uint32_t bucket_gen = agen[tex_bucket((uint64_t)s->t.mem)].load(std::memory_order_acquire);
    if (!s->ce || s->cgen != bucket_gen) {
        Tex* e = resolve(s);
        // Creation bumps the bucket: read it again so that the resolution is not dropped next time.
        const uint32_t g = agen[tex_bucket((uint64_t)s->t.mem)].load(std::memory_order_acquire);
        if (!e) {
            // A failure is not cached, so each later lookup tries again.
            s->ce = nullptr;
            log_limited(&lim_none, "texture slot %d is registered but no entry sits at its address (fmt %#x %ux%u)", id,
                        s->t.d.format, s->t.d.width, s->t.d.height);
            return nullptr;
        }
        effective_view(s, e);
        s->ce = e;
        s->cgen = g;
        // No epoch is 0, so the block below runs for the newly chosen image.
        s->cepoch = 0;
    }
    Tex* e = s->ce;
    const uint32_t epoch = submit_epoch.load(std::memory_order_relaxed);
    if (s->cepoch != epoch) {
        // Slots that share an image share its check through e->checked. GPU-owned images are
        // skipped, because their storage may be older than the image.
        if ((!e->uploaded || e->checked != epoch) && e->pub.mirrored && !e->pub.gpu_owned) {
            n_checks++;
            uint32_t now = 0;
            const int ch = vk_mem_changed_snap(e->key.addr, e->t.L.size, e->uploaded ? e->wgen : 0, epoch, &now);
            // Recorded from before the upload, so a CPU write made while the upload reads storage
            // can still show up in a later check.
            e->wgen = now;
            e->last_ch = ch;
            if (!e->uploaded || ch > 0) upload(e);
        }
        e->checked = epoch;
        s->cepoch = epoch;
    }
    // Only a caller asking for both outputs gets the effective view; one asking for a single
    // output gets the value as registered.
    if (view && has_view) {
        *view = s->cview;
        *has_view = s->chas_view;
    } else if (view) {
        *view = s->v;
    } else if (has_view) {
        *has_view = s->has_view;
    }
    return &e->pub;
}

VkTexImage* vk_texture_by_id(int id, view_t* view, uint8_t* has_view) {
    vk_texture_lock();
    VkTexImage* r = vk_texture_by_id_locked(id, view, has_view);
    vk_texture_unlock();
    return r;
}

// Gives the descriptor's raw swizzle, without the default for all zeros. On 0, out is left
// untouched.
int vk_texture_slot_swz(int id, uint8_t out[4]) {
    vk_texture_lock();
    int r = 0;
    if (id >= 0 && (uint32_t)id < ntslots && tslots[id].used) {
        const nvn_texdesc& d = tslots[id].t.d;
        out[0] = (uint8_t)d.swizzle_r;
        out[1] = (uint8_t)d.swizzle_g;
        out[2] = (uint8_t)d.swizzle_b;
        out[3] = (uint8_t)d.swizzle_a;
        r = 1;
    }
    vk_texture_unlock();
    return r;
}

void vk_texture_new_submit() {
    vk_texture_lock();
    uint32_t e = submit_epoch.load(std::memory_order_relaxed) + 1;
    // After 0xffffffff comes 1, keeping 0 free as the unchecked mark.
    if (!e) e = 1;
    submit_epoch.store(e, std::memory_order_release);
    stats_lines();
    vk_texture_unlock();
}

void slots_shutdown_locked() {
    free(tslots);
    tslots = nullptr;
    ntslots = 0;
    // The words are cleared but not freed, since vk_texture_slot_token reads them without the
    // lock; it then returns 0.
    if (sinfo) memset((void*)sinfo, 0, kSlotsMax * sizeof(uint64_t));
}
