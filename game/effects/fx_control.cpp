// Clips and timelines: the clip table of a definition, the playhead's advance over its markers, and
// instance control (select, seek, playing state).
#include <cmath>
#include <initializer_list>

#include "game/effects/fx.h"

namespace {

// Stands for the position before a clip's first key.
const FxCurveKey kEmptyKey = {};

// First of n keys whose frame is not below f.
uint32_t key_lower_bound(const FxCurveKey* k, uint32_t n, int32_t f) {
    uint32_t lo = 0, len = n;
    while (len > 0) {
        const uint32_t half = len / 2;
        if (k[lo + half].frame < f) {
            lo += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    return lo;
}

void say_stuck(const FxClip* clip, const FxTimeline* t) {
    if (!fx_clip_first_stuck(clip)) return;
    plt_log("fx_timeline_advance: clip %u makes no progress from frame %g (step %g); its playhead stops there",
            clip ? clip->id : 0u, (double)t->frame, (double)t->step);
}

void stop_walk(FxTimeline* t, const FxClip* clip) {
    say_stuck(clip, t);
    t->step = 0;
}

// The key of a seek or select at frame: stop and pause keys hold the playhead; nothing is cleared.
void apply_key(FxInstance* i, float frame, bool toward_zero) {
    if (!i->clip || !i->clip->key_count) return;
    const float whole = toward_zero ? std::trunc(frame) : std::floor(frame);
    const FxCurveKey* k = fx_clip_key_at(i->definition, i->clip, fx_f32_to_s32(whole));
    if (!k) return;
    if (k->kind == kFxKeyStop) i->timeline.stopped = 1;
    if (k->kind == kFxKeyPause) i->timeline.paused = i->timeline.stopped = 1;
}

void empty_emitters(FxEmitterMap* m) {
    fx_map_clear(m, [](FxEmitterSlot& e) { fx_emitter_release(e.emitter); });
}

}  // namespace

bool fx_clip_first_stuck(const FxClip* clip) {
    // Clips whose walk went round without getting anywhere; each is said once.
    static uint32_t lock;
    static const FxClip* said[64];
    static int count;
    AppSpinGuard g(&lock);
    for (int k = 0; k < count; k++)
        if (said[k] == clip) return false;
    if (count == 64) return false;
    said[count++] = clip;
    return true;
}

const FxCurveKey* fx_clip_key_at(const FxEffectDef* def, const FxClip* clip, int32_t f) {
    if (!clip || !clip->key_count) return nullptr;
    const FxCurveKey* keys = fx_clip_keys(def, clip);
    const uint32_t count = clip->key_count;
    const uint32_t at = key_lower_bound(keys, count, f);
    return at == count ? &keys[count - 1] : keys[at].frame == f ? &keys[at] : nullptr;
}

int32_t fx_f32_to_s32(float f) {
    if (f != f) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f < -2147483648.0f) return INT32_MIN;
    return (int32_t)f;
}

FxClipTable fx_effect_def_clips(const FxEffectDef* def) {
    if (!def) return {nullptr, 0, nullptr};
    const uint8_t* table = def->tables[0];
    return {(const FxClip*)(table + kFxClipTableHeaderBytes), fx_rd16(table), (const FxCurveKey*)def->tables[2]};
}

const FxClip* fx_effect_def_clip(const FxEffectDef* def, uint16_t id) {
    const FxClipTable t = fx_effect_def_clips(def);
    uint32_t lo = 0, len = t.count;
    while (len > 0) {
        const uint32_t half = len / 2;
        if (t.clips[lo + half].id < id) {
            lo += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    return lo < t.count && t.clips[lo].id == id ? &t.clips[lo] : nullptr;
}

void fx_timeline_advance(FxTimeline* t, const FxEffectDef* def, const FxClip* clip, FxTimelineCallback cb) {
    t->start_frame = t->frame;
    // The shortest remaining step after a loop-back of this walk, and the loop-backs in a row that
    // did not shorten it by half a frame or more: a loop-back over no time passes after at most 255
    // arrivals (its counter is 8 bits wide), so one that goes on past that never ends; nor does a
    // last key behind the playhead that keeps giving back the frames played past it.
    float after_jump = INFINITY;
    int idle_jumps = 0;
    // A step that a loop-back to a far marker made huge moves by nothing at that size: no walk
    // takes more rounds than this.
    constexpr uint32_t kMaxRounds = 1u << 16;
    for (uint32_t rounds = 0;; rounds++) {
        if (rounds == kMaxRounds) return stop_walk(t, clip);
        float s = 0;
        if (!t->paused && !t->stopped) {
            s = t->step < 0.9999f ? t->step : 0.9999f;
            if (s < -0.9999f) s = -0.9999f;
        }
        if (!clip || !clip->key_count) {
            t->key_kind = 0;
            return;
        }
        if (!std::isfinite(t->step)) return stop_walk(t, clip);
        const FxCurveKey* keys = fx_clip_keys(def, clip);
        const uint32_t count = clip->key_count;
        const float f = t->frame + s;
        const int32_t fl = fx_f32_to_s32(std::floor(f));
        const uint32_t at = key_lower_bound(keys, count, fl);
        const FxCurveKey* k;
        uint32_t kind;
        if (at == count) {
            k = &keys[count - 1];
            kind = k->kind;
        } else if (keys[at].frame == fl) {
            k = &keys[at];
            kind = k->kind;
        } else if (at == 0) {
            k = &kEmptyKey;
            kind = 0;
        } else {
            k = &keys[at - 1];
            kind = 0;
        }
        float base = t->frame;
        if ((kind & (kFxKeyStop | kFxKeyPause)) && !t->handled_key) {
            t->frame = (float)k->frame;
            base = t->frame;
        }
        t->key_kind = (int32_t)kind;
        if (t->step == 0.0f) return;
        uint8_t& counter = t->loop_counters[k->label & (kFxKeyLabels - 1)];
        const bool last = k->repeat != 0 && counter + 1 == k->repeat;
        if (k == t->handled_key) {
            t->frame = base + s;
            t->step -= s;
            t->paused = t->stopped = 0;
            if (k->frame < fx_f32_to_s32(std::floor(base + s))) t->handled_key = nullptr;
            if (last) counter = 0;
            continue;
        }
        t->handled_key = nullptr;
        bool advance = true, reset = false;
        if (kind == kFxKeyLoopBackSkippable && t->skip_once) {
            t->skip_once = 0;
            reset = true;
        } else if (kind == kFxKeyStop) {
            if (t->skip_once) {
                t->skip_once = 0;
                t->handled_key = k;
                return;
            }
            t->stopped = 1;
            t->step = 0;
            t->frame = (float)k->frame;
            return;
        } else if (kind == kFxKeyPause) {
            t->paused = t->stopped = 1;
            t->step = 0;
            t->frame = (float)k->frame;
            return;
        } else if (last) {
            reset = true;
        } else if (kind == kFxKeyLoopBack || kind == kFxKeyLoopBackSkippable) {
            advance = false;
        }
        if (advance) {
            t->frame = base + s;
            t->step -= s;
            t->paused = t->stopped = 0;
            t->handled_key = k;
            if (reset) counter = 0;
            continue;
        }
        // Loop back to the label's marker before k, else to the clip's first key; what lies past k
        // carries over.
        t->step = t->step - s + (f - (float)k->frame);
        if (const float left = std::fabs(t->step); left <= after_jump - 0.5f) {
            idle_jumps = 0;
            after_jump = left;
        } else if (++idle_jumps > 256) {
            return stop_walk(t, clip);
        }
        const FxCurveKey* target = k;
        while (target != keys && !(target->label == k->label && target->kind == kFxKeyLabel)) target--;
        t->frame = (float)target->frame;
        if (!cb.fn) plt_fatal("fx_timeline_no_callback: a loop-back was taken without a timeline callback");
        int32_t to = target->frame, from = k->frame;
        cb.fn(cb.ctx, &to, &from);
        if (k->repeat != 0) counter = (uint8_t)(counter + 1);
        t->jump_count++;
        t->last_jump_frame = k->frame;
        t->paused = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Instance control

bool fx_instance_select(FxInstance* i, uint16_t id, bool keep_phase, bool reset_overrides) {
    i->clip = fx_effect_def_clip(i->definition, id);
    fx_map_clear(&i->nested_clips);
    // The current emitters finish among the retired ones.
    fx_map_each(&i->emitters, [i](FxMapNode<uint64_t, FxEmitterSlot>* n) {
        FxEmitter* e = n->value.emitter;
        fx_emitter_add_ref(e);
        __atomic_store_n(&e->state, 2u, __ATOMIC_RELEASE);
        e->hidden = e->frozen = 0;
        e->group_mask = i->group_mask;
        fx_map_insert_multi(&i->retired_emitters, n->key, n->value);
    });
    empty_emitters(&i->emitters);
    fx_map_clear(&i->key_records);
    if (reset_overrides)
        fx_map_clear(&i->node_overrides, [](FxNodeOverride& o) { fx_override_record_release(&o); });
    FxTimeline& t = i->timeline;
    const float old = t.frame;
    t.key_kind = 0;
    t.frame = t.start_frame = t.timeline_aux = 0;
    t.handled_key = nullptr;
    t.skip_once = t.paused = t.stopped = 0;
    plt_memset(t.loop_counters, 0, sizeof t.loop_counters);
    t.jump_count = 0;
    t.last_jump_frame = -1;
    if (i->clip) {
        i->clip_id = id;
        if (keep_phase && i->clip->key_count) {
            const int32_t last = fx_clip_keys(i->definition, i->clip)[i->clip->key_count - 1].frame;
            if (last > 0) {
                t.frame = std::fmod(old, (float)last);
                apply_key(i, t.frame, false);
            }
        }
    } else {
        i->clip_id = 0;
    }
    i->dirty = 1;
    return true;
}

void fx_instance_set_playing(FxInstance* i, uint8_t playing) {
    i->enabled = playing;
    for (FxEmitterMap* m : {&i->emitters, &i->retired_emitters})
        fx_map_each(m, [i](FxMapNode<uint64_t, FxEmitterSlot>* n) { n->value.emitter->enabled = i->enabled; });
}

void fx_instance_set_frame(FxInstance* i, uint32_t frame) {
    i->timeline.frame = (float)frame;
    apply_key(i, i->timeline.frame, true);
}

void fx_instance_set_time(FxInstance* i, float frame) {
    i->timeline.frame = frame;
    apply_key(i, frame, false);
}
