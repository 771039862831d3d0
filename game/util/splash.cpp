/*
 * Shows a row of pictures one after another through a state machine that gutil_splash_step
 * advances. State 1 waits for the package loader and starts the texture loads, 2 polls them, 3, 4
 * and 5 open, hold and close the current picture, 6 gives everything up and 7 is the resting end.
 * Timings and names come from a replaceable data table, outside calls from a replaceable ops
 * table. The holders at the end count references on the load requests while they run.
 */
#include "game/util/splash.h"

#include "game/app/program_files.h"
#include "game/app/texture_registry.h"
#include "game/foundation/handle_table.h"
#include "game/packages/pkg_loader.h"
#include "game/pad/gutil_pad.h"
#include "game/util/frame_timer.h"
#include "game/util/fx_handles.h"
#include "platform_modules/plt.h"

// Our own pictures, in the fixture's group-2 packages (a missing one finishes its load empty and
// the sequence shows the effect without it).
const SplashData gutil_splash_embedded_data = {
    {"splash00.qwpl", "splash01.qwpl", "splash02.qwpl"},
    {1, 1, 0},
    {2.0f, 1.5f, 0.5f},
    "splash",
};

// Begins in state 1, so the first step already tries to start the loads.
SplashSequence gutil_splash_object = {1, {}, {}, 0.0f, 0};
SplashSequence* gutil_splash_sequence = &gutil_splash_object;

namespace {

constexpr uint32_t kTextureKind = 1;
constexpr uint32_t kOpaque = 0xFFFFFFFFu;

void keeper_put(const RefHandle* h) {
    RefHandle copy;
    handle_copy(&copy, h);
    handle_keeper_put(handle_table_instance(), &copy, 3);
    handle_release(&copy);
}

const SplashOps kDefaultOps = {pkg_texture_request_start, pkg_load_request_poll, gutil_pad_pressed, keeper_put};
const SplashOps* g_ops = &kDefaultOps;
const SplashData* g_data = &gutil_splash_embedded_data;

bool skipped(const SplashSequence* s) {
    return g_data->skip_allowed[s->index] != 0 && g_ops->pressed(kSplashSkipButton);
}

void show(int32_t sequence) {
    gutil_fx_slot_start(kSplashEffectSlot, gutil_fx_name8(g_data->effect_name), sequence);
}

// Assigning an empty holder releases the request and leaves ptr null, which is how poll_loads
// recognises a finished load. gutil_reqref_destroy alone would leave the old pointer behind.
void drop_request(RequestRef* h) {
    RequestRef none;
    gutil_reqref_init(&none);
    gutil_reqref_assign(h, &none);
    gutil_reqref_destroy(&none);
}

void start_loads(SplashSequence* s) {
    PkgLoader** holder = &current_loader[2];
    PkgLoader* l = *holder;
    // The state stays 1 here, so the next step tries again.
    if (!l || l->state != kLoaderReady) return;
    for (int i = 0; i < kSplashPictures; i++) {
        if (s->images[i].obj) continue;
        auto* r = (TextureLoadRequest*)plt_operator_new(sizeof(TextureLoadRequest));
        // The allocation is raw memory: this call must fill in the request, its count included,
        // before a holder adds a reference.
        g_ops->request_start(r, holder, kTextureKind, g_data->picture_names[i], &s->images[i]);
        RequestRef made;
        gutil_reqref_from_ptr(&made, r, 1);
        gutil_reqref_assign(&s->requests[i], &made);
        gutil_reqref_destroy(&made);
    }
    gutil_splash_set_state(s, 2);
}

void poll_loads(SplashSequence* s) {
    bool all = true;
    for (RequestRef& h : s->requests) {
        if (gutil_reqref_is_null(&h)) continue;
        if (g_ops->request_poll(&gutil_reqref_get(&h)->base))
            drop_request(&h);
        else
            all = false;
    }
    if (!all) return;
    gutil_splash_set_state(s, 3);
    show(10);
    gutil_fx_slot_position(kSplashEffectSlot, 0, 0, 100, 0);
    gutil_fx_slot_colour(kSplashEffectSlot, kOpaque, 0);
    gutil_fx_slot_refresh(kSplashEffectSlot);
}

void release_all(SplashSequence* s) {
    for (int i = 0; i < kSplashPictures; i++) {
        if (s->images[i].obj) {
            // The keeper must get the texture before the sequence's own handle is cleared.
            g_ops->keep(&s->images[i]);
            gutil_handle_assign_raw(&s->images[i], nullptr);
        }
        drop_request(&s->requests[i]);
    }
    gutil_splash_set_state(s, 7);
    gutil_fx_slot_stop(kSplashEffectSlot);
}

}  // namespace

const SplashData& gutil_splash_data() { return *g_data; }
// Keeps the pointer without copying, so the table must outlive its use; null brings back the
// embedded one.
void gutil_splash_data_install(const SplashData* d) { g_data = d ? d : &gutil_splash_embedded_data; }

const SplashOps* gutil_splash_default_ops() { return &kDefaultOps; }
void gutil_splash_ops_set(const SplashOps* ops) { g_ops = ops ? ops : &kDefaultOps; }

// Entering 2 rewinds to the first picture; 3 to 5 restart only the timer, so index survives a
// picture's phases.
void gutil_splash_set_state(SplashSequence* s, int32_t state) {
    if (state == 2) {
        s->timer = 0.0f;
        s->index = 0;
    } else if (state >= 3 && state <= 5) {
        s->timer = 0.0f;
    }
    s->state = state;
}

void gutil_splash_step(SplashSequence* s) {
    // Taken before the switch, so the cover follows a state change one step later: the step that
    // moves 2 to 3 still draws it opaque.
    const bool fading = s->state >= 3 && s->state <= 5;
    gutil_fx_slot_colour(kSplashCoverSlot, fading ? 0u : kOpaque, 0);
    switch (s->state) {
    case 1:
        start_loads(s);
        break;
    case 2:
        poll_loads(s);
        break;
    case 3:
        if (skipped(s)) {
            gutil_splash_set_state(s, 5);
            // Closing sequences are 18, 28 and 38 for index 0 to 2; opening ones are 10, 20 and
            // 30.
            show(s->index * 10 + 18);
            break;
        }
        s->timer += gutil_frame_timer_delta();
        if (s->timer >= 1.0f) gutil_splash_set_state(s, 4);
        break;
    case 4: {
        const bool skip = skipped(s);
        s->timer += gutil_frame_timer_delta();
        if (s->timer >= g_data->hold_seconds[s->index] || skip) {
            gutil_splash_set_state(s, 5);
            show(s->index * 10 + 18);
        }
        break;
    }
    case 5: {
        // Read before index moves on, so the closing picture's own skip permission decides.
        const bool skip = skipped(s);
        s->timer += gutil_frame_timer_delta();
        if (s->timer >= 1.0f || skip) {
            s->index += 1;
            if (s->index > 2) {
                gutil_splash_set_state(s, 6);
            } else {
                gutil_splash_set_state(s, 3);
                show(s->index * 10 + 10);
            }
        }
        break;
    }
    case 6:
        release_all(s);
        break;
    default:
        break;
    }
}

void gutil_splash_idle(SplashSequence*) {}

bool gutil_splash_busy(const SplashSequence* s) { return s->state == 3 || s->state == 5; }

uint64_t gutil_fx_name8(const char* name) { return gutil_fx_name(name).value; }

// ---------------------------------------------------------------------------------------------
// Request holders

void gutil_reqref_init(RequestRef* h) { h->ptr = nullptr; }

void gutil_reqref_from_ptr(RequestRef* h, TextureLoadRequest* r, uint32_t add_ref) {
    h->ptr = r;
    // Only bit 0 counts: 1 adds a reference, 2 would take over the pointer without one.
    if (r && (add_ref & 1)) gutil_request_add_ref(r);
}

void gutil_reqref_copy(RequestRef* h, const RequestRef* other) {
    h->ptr = other->ptr;
    if (h->ptr) gutil_request_add_ref(h->ptr);
}

// The new reference is taken before the old one is dropped, so assigning a holder to itself cannot
// destroy its request.
void gutil_reqref_assign(RequestRef* h, const RequestRef* other) {
    RequestRef tmp;
    gutil_reqref_copy(&tmp, other);
    gutil_reqref_swap(&tmp, h);
    gutil_reqref_destroy(&tmp);
}

void gutil_reqref_swap(RequestRef* a, RequestRef* b) {
    TextureLoadRequest* t = a->ptr;
    a->ptr = b->ptr;
    b->ptr = t;
}

// Leaves ptr unchanged; the holder must be initialised again before reuse.
void gutil_reqref_destroy(RequestRef* h) {
    if (h->ptr) gutil_request_release(h->ptr);
}

void gutil_request_release(TextureLoadRequest* r) {
    const int32_t left = (int32_t)__atomic_sub_fetch(&r->ref_count, 1u, __ATOMIC_ACQ_REL);
    // Whoever takes the count from 1 to 0 destroys the request through its own ops.
    if (left <= 0) r->base.ops->destroy(&r->base);
}

void gutil_request_add_ref(TextureLoadRequest* r) { __atomic_add_fetch(&r->ref_count, 1u, __ATOMIC_ACQ_REL); }

TextureLoadRequest* gutil_reqref_get(const RequestRef* h) { return h->ptr; }
bool gutil_reqref_is_null(const RequestRef* h) { return h->ptr == nullptr; }
bool gutil_reqref_equal(const RequestRef* h, const RequestRef* other) { return h->ptr == other->ptr; }
