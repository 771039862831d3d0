// The per-frame evaluation of an instance: its frame preparation, the walk of its clip's node tree
// into draw records and draw items, the per-node state that outlives a frame (emitters, key
// records, nested clips) and the timeline callback that re-arms the keys a loop-back jumps over.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "game/effects/fx.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_fx_step.h"
#include "game/gfx/gfx_memory.h"

// Lanes 0 and 1 multiply an instance's position and lanes 2 and 3 its scale when
// fx_instance_prepare_frame fills the root record, so every record below the root is affected
// through its parent.
float fx_scale_factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};

namespace {

// The largest single request fx_window_take accepts; text_item checks a text against it before
// asking for vertices.
constexpr uint64_t kWindowBytes = 64 * 1024;
constexpr uint64_t kVertexBytes = 36;
constexpr uint32_t kSeekSteps = 1u << 16;   // keys a nested seek walks at most
const float kBaseRows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Said once per kind of shortfall, so that a starved frame does not flood the log.
uint8_t said_window, said_list, said_records, said_nesting, said_switch, said_text, said_nodes;

// The atomic exchange lets exactly one caller see the flag at 0, so threads that run short at the
// same moment still log one line between them.
void say_once(uint8_t* flag, const char* what) {
    if (!__atomic_exchange_n(flag, (uint8_t)1, __ATOMIC_ACQ_REL)) plt_log("fx_node_evaluate: %s", what);
}

// Converting a NaN, a negative or a too large float to uint32_t is undefined in C++, so those
// cases are settled first. 12.7 gives 12, -0.5 floors to -1 and gives 0, and 2^32 or more gives
// UINT32_MAX.
uint32_t frame_u32(float f) {
    const float fl = std::floor(f);
    if (fl != fl || fl < 0) return 0;
    if (fl >= 4294967296.0f) return UINT32_MAX;
    return (uint32_t)fl;
}

uint32_t trunc_u32(float f) {
    if (f != f || f < 1.0f) return 0;
    if (f >= 4294967296.0f) return UINT32_MAX;
    return (uint32_t)f;
}

// The id is part of the key because nested_step replaces instance_id while it walks a nested clip:
// one node reached through two placements then keeps separate emitters, key records and nested
// clips.
uint64_t node_key(const FxInstance* i, const FxNodeRecord* node) {
    return i->instance_id << 32 | (uint64_t)(uintptr_t)node;
}

const FxNodeKey* def_keys(const FxEffectDef* d) { return (const FxNodeKey*)d->tables[3]; }

// The corner colours of a grid: points 0, m, (m + 1) n and (m + 1) n + m (all point 0 without cells).
void grid_corners(const uint8_t* mesh, float out[4][4]) {
    // With m = 2 and n = 3 the grid has 12 corner points, and the four picked are 0, 2, 9 and 11.
    const int32_t m = (int32_t)fx_rd32(mesh + kFxMeshColumns), n = (int32_t)fx_rd32(mesh + kFxMeshRows);
    int64_t at[4] = {0, 0, 0, 0};
    if ((int64_t)m * n != 0) at[1] = m, at[2] = (int64_t)(m + 1) * n, at[3] = (int64_t)(m + 1) * n + m;
    for (int c = 0; c < 4; c++) {
        // An index outside the mesh's points falls back to point 0, which keeps the read inside
        // the record. The colour is the four floats at byte 16 of a point.
        const int64_t p = at[c] >= 0 && at[c] < kFxMeshPoints ? at[c] : 0;
        plt_memcpy(out[c], mesh + p * kFxMeshPointBytes + 16, 16);
    }
}

// A list whose array could not be allocated has capacity 0, so this test also keeps a null items
// pointer from being written.
void list_append(FxEvalList* l, FxEvalItem* d) {
    if (l->count >= l->capacity) return say_once(&said_list, "a clip draws more items than it has room for; the rest are left out");
    l->items[l->count++] = d;
}

// The draw list's length when the group began; group_end orders the items from this index on and
// leaves earlier ones alone.
struct Group {
    int32_t n0;
};

// Pairs with group_end on the same key and the same draw list. Only the outermost group takes a
// new id; groups inside it just raise the depth and share that id.
Group group_begin(FxInstance* i, const FxNodeKey* k) {
    Group g = {i->draw_list->count};
    if (k->kind == kFxNodeGroup) {
        if (i->group_depth == 0) i->group_id = ++i->group_serial;
        i->group_depth++;
    }
    return g;
}

// Inner groups only lower the depth; the outermost one orders everything appended since its begin.
// The stable sort followed by the reversal puts the highest layer first and, within a layer, the
// latest item first: A, B, C on layers 1, 3, 1 become B, C, A with group_order 0, 1, 2.
void group_end(FxInstance* i, const FxNodeKey* k, Group g) {
    if (k->kind != kFxNodeGroup) return;
    if (--i->group_depth != 0) return;
    i->group_id = 0;
    FxEvalList* l = i->draw_list;
    if (l->count == g.n0) return;
    FxEvalItem** b = l->items + g.n0;
    FxEvalItem** e = l->items + l->count;
    std::stable_sort(b, e, [](const FxEvalItem* x, const FxEvalItem* y) { return x->layer < y->layer; });
    std::reverse(b, e);
    for (FxEvalItem** p = b; p != e; p++) {
        (*p)->group_order = (uint8_t)(p - b);
        (*p)->layer = 0;
    }
}

// Compares the whole tag and accepts null, so callers can pass the result of a failed lookup
// directly.
bool is_kind(const FxObject* o, uint32_t tag) { return o && o->tag == tag; }

// Follows variant switches to the asset they select (none for selection 0 or a missing link).
const FxObject* resolve_asset(FxInstance* i, const FxNodeKey* k) {
    if (k->asset < 0) return nullptr;
    const FxObject* a = fx_asset_lookup(fx_manager, i->resource_id, k->asset);
    for (int hops = 0; is_kind(a, kFxTagRefList); hops++) {
        // Sixteen switches in a row are followed; a seventeenth is taken for a ring and ends the
        // walk.
        if (hops == 16) {
            say_once(&said_switch, "variant switches lead to one another in a ring; the node shows no asset");
            return nullptr;
        }
        const FxRefList* s = (const FxRefList*)a;
        const uint64_t switch_key = fx_rd64(a->header_copy);
        // A switch met for the first time gets an entry with selection 0, which shows no asset
        // until another value is stored there.
        const uint64_t sel = fx_map_find_or_insert(&i->variant_selections, switch_key, (uint64_t)0)->value;
        if (sel == 0) return nullptr;
        // Lower bound over 16-byte entries, a 64-bit id followed by an asset index at byte 8. It
        // needs the ids in ascending order: with 10, 20, 30 and selection 20 it ends at lo = 1.
        uint32_t lo = 0, len = s->count;
        while (len > 0) {
            const uint32_t half = len / 2;
            if (fx_rd64(s->entries + 16 * (lo + half)) < sel) {
                lo += half + 1;
                len -= half + 1;
            } else {
                len = half;
            }
        }
        // The bound is tested first because lo equals the count when every id is smaller than the
        // selection, and there is no entry to read then.
        if (lo == s->count || fx_rd64(s->entries + 16 * lo) != sel) return nullptr;
        const int32_t index = (int32_t)fx_rd32(s->entries + 16 * lo + 8);
        if (index < 0) return nullptr;
        a = fx_asset_lookup(fx_manager, i->resource_id, index);
    }
    return a;
}

// ---------------------------------------------------------------------------------------------
// Emitters and key records of a node

void retire_copy(FxInstance* i, const FxEmitterSlot& e) {
    // The retired copy holds a reference of its own. The caller still has to release the one its
    // slot held, and the emitter outlives that release.
    fx_emitter_add_ref(e.emitter);
    fx_map_insert_multi(&i->retired_emitters, e.key, e);
}

// Hands the caller one reference, which it must release once the slot has taken its own. Returns
// null when creation fails.
FxEmitter* new_emitter(FxInstance* i, const FxNodeKey* k, const FxObject* r) {
    FxEmitter* e = nullptr;
    fx_emitter_create(&e, fx_manager, i->resource_id, fx_rd64(r->header_copy));
    if (!e) return nullptr;
    fx_emitter_bind(e, i->resource_id, (r->tag & kFxTagItemSet) == kFxTagItemSet ? (FxItemSet*)r : nullptr);
    // fx_emitter_evaluate reads this at the end of the duration: in mode 2 the clock returns to 0
    // and spawning goes on, in mode 1 the emitter enters state 2 and spawns no more.
    e->play_mode = k->selector == 0.0f ? 1 : 2;
    // A state of 0 would make fx_emitter_evaluate return at once, so the emitter starts in 1.
    e->state = 1;
    e->hidden = e->frozen = 1;
    return e;
}

// spawn_one copies both switches into each new particle, so a change reaches particles born
// afterwards and leaves living ones as they are.
void set_switches(const FxInstance* i, FxEmitter* e, const FxNodeKey* k) {
    e->switch_a = i->force_switches || k->param_a != 0.0f;
    e->switch_b = i->force_switches || k->param_b != 0.0f;
}

// Keeps at most one current emitter per node key and moves a replaced one to retired_emitters. The
// item d joins the draw list only if the node's asset is an item set and, on first sight, its
// emitter could be created.
void emitter_step(FxInstance* i, const FxNodeRecord* node, const FxNodeKey* k, FxEvalItem* d, float child_depth,
                  const FxObject* r, float frame) {
    const uint64_t key = node_key(i, node);
    auto* found = fx_map_find(&i->emitters, key);
    if (!is_kind(r, kFxTagItemSet)) {
        if (found) {
            retire_copy(i, found->value);
            // The pointer is saved before the erase because the map node holding it goes away. The
            // release comes last and drops the slot's reference; the retired copy keeps the
            // emitter alive.
            FxEmitter* old = found->value.emitter;
            fx_map_erase(&i->emitters, found);
            fx_emitter_release(old);
        }
        return;
    }
    if (!found) {
        FxEmitter* e = new_emitter(i, k, r);
        if (!e) return;
        set_switches(i, e, k);
        // Brings a new emitter up to date in one call: the frames since the key began plus
        // param_c, at 60 frames per second. Frame 90 on a key starting at 30 with param_c 0 gives
        // 1 second. Switches and play mode must be set before, as this already spawns; force
        // passes the enabled test.
        fx_emitter_evaluate(e, true, (frame - (float)k->start_frame + k->param_c) / 60.0f);
        // One reference for the slot; the release after the insertion gives back the one
        // new_emitter handed over.
        fx_emitter_add_ref(e);
        fx_map_insert_multi(&i->emitters, key, FxEmitterSlot{key, k->start_frame, i->instance_id, node, e, r, 1, 1});
        fx_emitter_release(e);
    } else {
        FxEmitterSlot& s = found->value;
        // The node now shows another item set. The old emitter goes to the retired ones and a new
        // one, starting from clock 0, takes its slot.
        if (s.asset != r) {
            retire_copy(i, s);
            s.asset = r;
            if (FxEmitter* e = new_emitter(i, k, r)) {
                FxEmitter* old = s.emitter;
                fx_emitter_add_ref(e);
                s.emitter = e;
                fx_emitter_release(old);
                fx_emitter_release(e);
            }
        }
        FxEmitter* e = s.emitter;
        e->play_mode = k->selector == 0.0f ? 1 : 2;
        set_switches(i, e, k);
        // Percentages become factors: lane 0 multiplies the emitter's time and lane 1 its spawn
        // rate, so 200 in lane 1 halves the interval between particles.
        e->scale[0] = k->emitter_scale[0] / 100.0f;
        e->scale[1] = k->emitter_scale[1] / 100.0f;
        s.alive = s.fresh = 1;
    }
    d->image = nullptr;
    d->group_order = 0;
    d->depth = i->depth_bias + child_depth;
    d->group_id = (uint8_t)i->group_id;
    list_append(i->draw_list, d);
}

// Remembers which key a node last stood on, so a record is written when the key changes and not on
// each frame. fx_trigger_prune removes records after a jump back, and the next visit then writes a
// fresh active one.
void key_record_step(FxInstance* i, const FxNodeRecord* node, const FxNodeKey* k, const FxEffectDef* def, float frame) {
    const uint64_t key = node_key(i, node);
    if (auto* q = fx_map_find(&i->key_records, key)) {
        if (q->value.key == k) return;
        // A key with a negative trigger has no record, so moving onto one drops what the previous
        // key left.
        if (k->trigger < 0) return fx_map_erase(&i->key_records, q);
        q->value.resource = def;
        q->value.key = k;
        q->value.frame = frame;
        q->value.active = 1;
    } else if (k->trigger >= 0) {
        fx_map_find_or_insert(&i->key_records, key, FxKeyRecord{k->start_frame, i->instance_id, node, def, k, 1, frame});
    }
}

// ---------------------------------------------------------------------------------------------
// Nested effects

// Seeks a fresh nested playhead by elapsed frames from the clip's start, taking its loop-backs and
// stopping at a pause; a walk that loops without using time is cut off (said once per clip).
void nested_seek(FxTimeline* t, const FxEffectDef* r, const FxClip* clip, float elapsed) {
    if (!clip->key_count) {
        t->frame = elapsed;
        return;
    }
    t->frame = 0;
    plt_memset(t->loop_counters, 0, sizeof t->loop_counters);
    // Written with a negation so that NaN is caught too; zero, negative and NaN offsets leave the
    // playhead at frame 0.
    if (!(elapsed > 0)) return;
    if (clip->key_count == 1) {
        t->frame = elapsed;
        return;
    }
    const FxCurveKey* keys = fx_clip_keys(r, clip);
    const uint32_t last = clip->key_count - 1u;
    float remaining = elapsed;
    int idle = 0;
    uint32_t walked = 0;
    // Example: a label at frame 0, a loop-back to it at 10 with repeat 3, a last key at 20, and 25
    // elapsed frames. The first span uses 10, the jump returns to 0, the second uses 10, the jump
    // returns again, and the last 5 end the walk at frame 5 with the counter at 2.
    for (uint32_t at = 0;;) {
        const FxCurveKey& k = keys[at];
        if (at == last) {
            // No span follows the last key, so the rest of the time simply runs on past it.
            t->frame = (float)k.frame + remaining;
            return;
        }
        // A start offset of many loops' length is cut short.
        if (++walked > kSeekSteps) {
            if (fx_clip_first_stuck(clip))
                plt_log("fx_node_evaluate: nested clip %u is sought past %u keys; its seek stops at frame %g", clip->id,
                        kSeekSteps, (double)t->frame);
            return;
        }
        if (k.kind == kFxKeyLoopBack || k.kind == kFxKeyLoopBackSkippable) {
            uint8_t& counter = t->loop_counters[k.label & (kFxKeyLabels - 1)];
            // A repeat of 0 loops without end. Otherwise repeat is the number of times the stretch
            // plays: with 3, the first two arrivals jump back and the third resets the counter and
            // moves on.
            bool loops = k.repeat == 0;
            if (!loops) {
                counter = (uint8_t)(counter + 1);
                loops = counter < k.repeat;
                if (!loops) counter = 0;
            }
            if (loops) {
                // Counts jumps taken since time was last used. A label and its loop-back on the
                // same frame would otherwise circle forever, as no span ever lowers remaining.
                if (++idle > 256) {
                    if (fx_clip_first_stuck(clip))
                        plt_log("fx_node_evaluate: nested clip %u loops at frame %d without using time; its seek stops there",
                                clip->id, k.frame);
                    t->frame = (float)k.frame;
                    return;
                }
                // Searches backwards for the nearest label key with the same label; without one
                // the walk restarts at key 0.
                uint32_t target = at;
                while (target > 0 && !(keys[target].label == k.label && keys[target].kind == kFxKeyLabel)) target--;
                t->frame = (float)keys[target].frame;
                at = target;
                continue;
            }
        }
        // The remaining time is dropped at a pause. marker_at runs after the seek and sets the
        // flags that hold the playhead there.
        if (k.kind == kFxKeyPause) {
            t->frame = (float)k.frame;
            return;
        }
        // Uses up the time to the next key at most; two keys on one frame give a span of 0 and the
        // walk steps over without cost.
        const float span = (float)keys[at + 1].frame - (float)k.frame;
        const float use = remaining < span ? remaining : span;
        if (use > 0) idle = 0;
        remaining -= use;
        t->frame = (float)k.frame + use;
        // Time that ends exactly on a key leaves the playhead on it without acting on that key: in
        // the example above, 10 elapsed frames stop at frame 10 and the loop-back is not yet
        // counted.
        if (!(remaining > 0)) return;
        at++;
    }
}

// Applies the stop or pause the playhead was placed on by a seek. It only sets flags and clears
// none; a pause counts as a stop as well.
void marker_at(FxTimeline* t, const FxEffectDef* r, const FxClip* clip) {
    if (!clip->key_count) return;
    const FxCurveKey* k = fx_clip_key_at(r, clip, fx_f32_to_s32(std::floor(t->frame)));
    if (!k) return;
    if (k->kind == kFxKeyStop) t->stopped = 1;
    if (k->kind == kFxKeyPause) t->paused = t->stopped = 1;
}

// Counts the nested walks open on this thread's call stack; per thread, so evaluations running in
// parallel do not use up each other's levels.
thread_local int nest_depth;

// Keeps one playhead per node key across frames: drops it when clip or asset changed, creates and
// seeks it when there is none, walks the nested tree at its frame and then advances it. The
// advance comes last, so the frame drawn is the one the playhead stood on when the call began or
// was set to.
void nested_step(FxInstance* i, const FxNodeRecord* node, const FxEffectDef* def, const FxNodeKey* k,
                 const FxDrawRecord* c, const FxInherited* child, bool child_hidden, int32_t child_layer,
                 float child_depth, FxNodeOverride* o, const FxObject* r, float frame) {
    int32_t clip_id = fx_f32_to_s32(k->selector);
    // A negative selector names a variable by its low 16 bits, whose value is the clip id; if no
    // such variable exists the negative number stays.
    if (clip_id < 0)
        if (auto* v = fx_map_find(&i->variables, (int16_t)clip_id)) clip_id = v->value;
    const uint64_t key = node_key(i, node);
    auto* s = fx_map_find(&i->nested_clips, key);
    // A changed clip id starts over. For clip 0 a new key is enough, even if it names clip 0
    // again; other clips play on across keys that keep the same id.
    if (s && (!s->value.clip || s->value.clip->id != (uint32_t)clip_id ||
              (clip_id == 0 && s->value.start_frame != k->start_frame))) {
        fx_map_erase(&i->nested_clips, s);
        s = nullptr;
    }
    if (!is_kind(r, kFxTagEffect)) {
        if (s) fx_map_erase(&i->nested_clips, s);
        return;
    }
    const FxEffectDef* nested = (const FxEffectDef*)r;
    if (s && s->value.asset_index != (uint32_t)k->asset) {
        fx_map_erase(&i->nested_clips, s);
        s = nullptr;
    }
    if (s) {
        // On the frame where the key begins, an existing playhead is set back to the key's offset,
        // so an outer clip that returns to this key restarts the nested one. A nonzero param_b
        // lets it run on.
        if (k->param_b == 0.0f && trunc_u32(frame) == k->start_frame) {
            s->value.timeline.frame = k->param_a;
            s->value.timeline.key_kind = 0;
        }
    } else {
        FxNestedClip fresh = {};
        fresh.start_frame = k->start_frame;
        fresh.instance_id = i->instance_id;
        fresh.node = node;
        s = fx_map_find_or_insert(&i->nested_clips, key, fresh);
        // An effect that shows the instance's own clip would recurse into itself. The entry stays
        // without a clip, so the next visit erases it, makes it anew and returns here again.
        if (nested == def && i->clip_id == (uint32_t)clip_id) return;
        // The key's offset plus the frames since it began: param_a 5, a start frame of 40 and
        // frame 42 seek to 7.
        const float elapsed = (k->param_a + frame) - (float)k->start_frame;
        s->value.asset_index = (uint32_t)k->asset;
        s->value.clip = fx_effect_def_clip(nested, (uint16_t)clip_id);
        if (!s->value.clip) return fx_map_erase(&i->nested_clips, s);
        nested_seek(&s->value.timeline, nested, s->value.clip, elapsed);
        marker_at(&s->value.timeline, nested, s->value.clip);
    }
    // This reference and the address of s->key are used across the walk below, which can insert
    // more nested clips, so map entries must keep their address.
    FxNestedClip& st = s->value;
    // A request is used up by one seek. Unnamed nodes come with a zeroed override and so have
    // none.
    if (o->seek_request) {
        st.timeline.frame = o->seek_frame;
        marker_at(&st.timeline, nested, st.clip);
        o->seek_request = 0;
    }
    o->nested_frame = st.timeline.frame;

    if (nest_depth >= kFxMaxNestDepth) {
        say_once(&said_nesting, "nested effects go deeper than 8 levels; the deeper ones are not drawn");
    } else if (const FxNodeRecord* nodes = fx_def_nodes(nested)) {
        const uint64_t saved_id = i->instance_id;
        // The entry's address serves as the id during the walk, which separates the state of this
        // placement from others of the same clip. It must be put back afterwards.
        i->instance_id = (uint64_t)(uintptr_t)&s->key;
        FxInherited in = *child;
        in.frame = st.timeline.frame;
        in.parent = c;
        EffectManager* m = fx_manager;
        const int32_t cap = st.clip->slot_count ? st.clip->slot_count + 1 : (int32_t)(m ? m->default_slot_count : 0);
        // The nested items are gathered in a list of their own so they can be sorted among
        // themselves. If the window has no room, the capacity stays 0 and the walk still runs,
        // which keeps the state below it up to date.
        FxEvalList temp = {0, 0, (FxEvalItem**)fx_window_take(true, sizeof(FxEvalItem*) * (uint64_t)cap)};
        if (temp.items) temp.capacity = cap;
        FxEvalList* outer = i->draw_list;
        i->draw_list = &temp;
        nest_depth++;
        fx_node_evaluate(i, nodes + st.clip->root_node, nested, &in, child_hidden, child_layer, child_depth);
        nest_depth--;
        i->draw_list = outer;
        // With param_c 0 the nested effect acts as one layer: items on inner layers 5 and 1 are
        // put in the order 1, 5 and then both take the key's layer. Otherwise they keep their own
        // layers and mix with the outer ones.
        if (k->param_c == 0.0f) {
            std::stable_sort(temp.items, temp.items + temp.count,
                             [](const FxEvalItem* x, const FxEvalItem* y) { return x->layer < y->layer; });
            for (int32_t n = 0; n < temp.count; n++) {
                temp.items[n]->layer = k->layer;
                list_append(outer, temp.items[n]);
            }
        } else {
            for (int32_t n = 0; n < temp.count; n++) list_append(outer, temp.items[n]);
        }
        i->instance_id = saved_id;
    }
    // At this point the instance's step is already scaled by the frame time, so nested clips
    // advance by the same number of frames as the outer one.
    st.timeline.step = i->timeline.step;
    if (o->stop_skip > 0) {
        st.timeline.skip_once = 1;
        fx_timeline_advance(&st.timeline, nested, st.clip, fx_trigger_callback(i));
        // A flag cleared by the advance means a skip was used, and only then does the count go
        // down; a count of 2 lasts for two such skips, however many frames lie between.
        if (!st.timeline.skip_once) o->stop_skip--;
    } else {
        fx_timeline_advance(&st.timeline, nested, st.clip, fx_trigger_callback(i));
    }
}

// ---------------------------------------------------------------------------------------------
// Draw items

void* take_vertices(const FxInstance* i, uint64_t count) {
    return fx_window_take(i->arena_choice != 0, count * kVertexBytes);
}

// An image's description: the adopted copy, else the one in the file (checked at load).
const uint8_t* image_desc(const FxImage* image) {
    if (!image) return nullptr;
    if (image->desc_address) return image->desc;
    const FxResource* r = image->base.owner;
    return r && r->data ? r->data + image->base.offset + kFxImageSkipBytes : nullptr;
}

// A grid of 2 by 3 cells gets 6 centres and 12 corners, so 18 vertices, and 72 indices from list
// 11. A mesh without cells has one vertex and no indices.
void quad_item(FxInstance* i, FxEvalItem* d, float child_depth) {
    if (d->mesh) {
        const int32_t m = (int32_t)fx_rd32(d->mesh + kFxMeshColumns), n = (int32_t)fx_rd32(d->mesh + kFxMeshRows);
        const int64_t cells = (int64_t)m * n;
        d->vertex_count = cells ? (uint32_t)(cells + (int64_t)(m + 1) * (n + 1)) : 1;
        d->index_count = (uint32_t)(cells * 12);
        d->indices = fx_index_list(m * 4 + n);
    } else {
        d->vertex_count = 4;
        d->index_count = 6;
        d->indices = fx_index_list(4);
    }
    // The item is listed only after its vertices are allocated, so each listed quad or mesh item
    // has vertex memory.
    d->vertices = take_vertices(i, d->vertex_count);
    if (!d->vertices) return say_once(&said_window, "the frame's scratch memory ran out; items are left out");
    d->depth = child_depth + i->depth_bias;
    if (const uint8_t* desc = image_desc((const FxImage*)d->image)) {
        d->tex_width = fx_rd16(desc + 8);
        d->tex_height = fx_rd16(desc + 10);
    } else {
        d->tex_width = d->tex_height = 256;
    }
    list_append(i->draw_list, d);
}

void text_item(FxInstance* i, FxEvalItem* d, const FxNodeKey* k, const FxObject* r, float child_depth) {
    const FxTextTable* table = (const FxTextTable*)r;
    d->text = table;
    int32_t id = fx_f32_to_s32(k->selector);
    if (id < 0)
        if (auto* v = fx_map_find(&i->variables, (int16_t)id)) id = v->value;
    d->text_id = id;
    d->text_a = fx_f32_to_s32(k->param_a);
    d->text_b = fx_f32_to_s32(k->param_b);
    const uint32_t n = fx_text_char_count(table, id);
    // At 6 vertices of 36 bytes a character takes 216 bytes, so 303 characters (65448 bytes) pass
    // and 304 (65664) do not. Equality is refused as well because fx_window_take needs the end to
    // lie strictly below the window's limit.
    if ((uint64_t)n * 6 * kVertexBytes >= kWindowBytes)
        return say_once(&said_text, "a text has more characters than one frame window holds; it is left out");
    d->vertex_count = 6 * n;
    d->index_count = 6;
    d->vertices = take_vertices(i, 6ull * n);
    if (!d->vertices) return say_once(&said_window, "the frame's scratch memory ran out; items are left out");
    d->depth = child_depth + i->depth_bias;
    d->tex_width = table->font ? table->font->page_width : 0;
    d->tex_height = table->font ? table->font->page_height : 0;
    list_append(i->draw_list, d);
}

// The order of the tests decides: a text table wins over everything, then a named node draws a
// quad even without an image, then a key marked quad does. An unnamed, unmarked node draws only if
// its asset is an image, so an item set adds no quad there.
void draw_decision(FxInstance* i, const FxNodeRecord* node, const FxNodeKey* k, FxEvalItem* d, const FxObject* r,
                   float child_depth) {
    const bool named = node->name != 0;
    if (!named && !r && !k->quad) return;
    d->image = nullptr;
    if (is_kind(r, kFxTagTextTable)) return text_item(i, d, k, r, child_depth);
    if (named) {
        d->name = node->name;
        d->image = is_kind(r, kFxTagImage) ? r : nullptr;
        return quad_item(i, d, child_depth);
    }
    if (k->quad) {
        d->image = is_kind(r, kFxTagImage) ? r : nullptr;
        return quad_item(i, d, child_depth);
    }
    if (is_kind(r, kFxTagImage)) {
        d->image = r;
        quad_item(i, d, child_depth);
    }
}

// A record that finds no room is still a valid parent for the records below it and is still
// pointed to by its item; it is only missing from the array.
void record_append(FxInstance* i, FxDrawRecord* c) {
    if (i->transform_count >= i->transform_capacity)
        return say_once(&said_records, "a clip makes more draw records than it has room for; the rest are not kept");
    i->transforms[i->transform_count++] = c;
}

// Index lists of the grids: four triangles around each cell's centre, the centres after the
// (m + 1) x (n + 1) corners; slot 4 is the quad.
struct IndexLists {
    // A slot is columns x 4 + rows, so 64 slots hold up to 15 columns and 3 rows.
    static constexpr int kSlots = 64;
    uint16_t* lists[kSlots] = {};
    IndexLists() {
        for (int slot = 0; slot < kSlots; slot++) {
            const int m = slot / 4, n = slot % 4;
            // Slot 4 would stand for one column and no rows, a grid without cells, so it is free
            // to hold the plain quad.
            if (slot == 4) {
                static uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
                lists[slot] = quad;
                continue;
            }
            // Grids without cells or with more points than a mesh can hold get no list, and
            // fx_index_list returns null for them.
            if (m * n == 0 || (m + 1) * (n + 1) + m * n > kFxMeshPoints) continue;
            uint16_t* l = new uint16_t[(size_t)m * n * 12];
            int w = 0;
            for (int row = 0; row < n; row++)
                for (int col = 0; col < m; col++) {
                    // In a 2 by 1 grid the second cell has corners 1, 2, 4 and 5, and its centre
                    // is 7, after the 6 corners and the first centre.
                    const uint16_t tl = (uint16_t)(row * (m + 1) + col), tr = (uint16_t)(tl + 1),
                                   bl = (uint16_t)(tl + m + 1), br = (uint16_t)(bl + 1),
                                   ctr = (uint16_t)((m + 1) * (n + 1) + row * m + col);
                    const uint16_t tri[12] = {tl, tr, ctr, tr, br, ctr, br, bl, ctr, bl, tl, ctr};
                    for (uint16_t v : tri) l[w++] = v;
                }
            lists[slot] = l;
        }
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

FxObject* fx_asset_lookup(EffectManager* m, uint32_t bank_id, int32_t index) {
    // The lock covers the lookup and not the use of the returned object, so the bank must stay
    // loaded for as long as the caller works with it.
    if (!m || index < 0) return nullptr;
    AppSpinGuard g(&m->resource_lock);
    auto* n = fx_map_find(&m->resources, (int32_t)bank_id);
    if (!n || !n->value || !n->value->objects || index >= n->value->object_count) return nullptr;
    return n->value->objects[index];
}

bool fx_bank_lists_image(EffectManager* m, uint32_t bank_id, const FxObject* image) {
    if (!m || !fx_object_is(image, kFxTagImage)) return false;
    const uint64_t id = fx_rd64(image->header_copy);
    AppSpinGuard g(&m->resource_lock);
    auto* n = fx_map_find(&m->resources, (int32_t)bank_id);
    if (!n || !n->value) return false;
    // The binary search relies on image_ids being in ascending order.
    const FxVector<uint64_t>& ids = n->value->image_ids;
    const uint64_t* at = std::lower_bound(ids.begin, ids.end, id);
    return at != ids.end && *at == id;
}

// Hands out memory by moving w[0], the next free address of the calling thread's window, towards
// its end w[1]. Blocks start on 128-byte boundaries: a position of 130 yields 256. The memory is
// not cleared, and nothing is given back one by one.
void* fx_window_take(bool cpu, uint64_t n) {
    if (n > kWindowBytes || !gdev_scratch) return nullptr;
    uint64_t* w = gdev_thread_draw_state()->fx_scratch[cpu ? 1 : 0];
    // The first try may meet no window or one that is too full; a new one is then fetched and
    // tried once. The rest of the old window is given up.
    for (int tries = 0; tries < 2; tries++) {
        const uint64_t start = (w[0] + 127) & ~(uint64_t)127;
        if (w[0] && start + n < w[1]) {
            w[0] = start + n;
            return (void*)(uintptr_t)start;
        }
        if (cpu) fx_alloc_frame_scratch_cpu();
        else fx_alloc_frame_scratch();
        if (!w[0]) return nullptr;
    }
    return nullptr;
}

const uint16_t* fx_index_list(int32_t slot) {
    // Built on the first call; C++ makes other threads wait until the construction is done, and
    // the lists are only read from then on.
    static const IndexLists lists;
    return slot >= 0 && slot < IndexLists::kSlots ? lists.lists[slot] : nullptr;
}

// All zero means that nothing is overridden: no hiding, no seek, no skip, and base depth and layer
// 0.
FxNodeOverride fx_node_override_new() {
    FxNodeOverride o;
    plt_memset(&o, 0, sizeof o);
    return o;
}

void fx_resource_pair_release(RefHandle* first, RefHandle* second) {
    if (second->obj) rdr_resource_release(second->obj);
    if (first->obj) rdr_resource_release(first->obj);
    // Clearing both handles makes a second call on the same pair do nothing.
    first->obj = second->obj = nullptr;
}

void fx_override_record_release(FxNodeOverride* o) { fx_resource_pair_release(&o->first, &o->second); }

// Erases this instance id's records whose key starts in the stretch jumped over, the target
// included and the origin not. A jump from 100 to 40 removes those of keys starting at 40 to 99,
// so key_record_step arms them again when they are reached.
void fx_trigger_prune(FxInstance* i, const int32_t* to, const int32_t* from) {
    const uint32_t lo = (uint32_t)*to, hi = (uint32_t)*from;
    for (FxMapLink* l = i->key_records.head.next; l;) {
        auto* n = (FxMapNode<uint64_t, FxKeyRecord>*)l;
        // The link is followed before the erase, because the erased node can no longer be read.
        l = l->next;
        const uint32_t f = n->value.key->start_frame;
        if (n->value.instance_id == i->instance_id && lo <= f && f < hi) fx_map_erase(&i->key_records, n);
    }
}

FxTimelineCallback fx_trigger_callback(FxInstance* i) {
    // The lambda captures nothing, so it converts to a plain function pointer; the instance
    // travels as the context and must outlive the callback's use.
    return {[](void* ctx, int32_t* to, int32_t* from) { fx_trigger_prune((FxInstance*)ctx, to, from); }, i};
}

void fx_node_evaluate(FxInstance* i, const FxNodeRecord* node, const FxEffectDef* def, const FxInherited* in,
                      bool hidden, int32_t layer_base, float depth_base) {
    const FxNodeRecord* nodes = fx_def_nodes(def);
    const FxNodeRecord* sibling = node->next_sibling >= 0 ? nodes + node->next_sibling : nullptr;
    const FxNodeRecord* child = node->first_child >= 0 ? nodes + node->first_child : nullptr;

    // A node without a name gets a zeroed stand-alone override, so the code below can use o
    // without asking; what is written to it is lost on return.
    FxNodeOverride unnamed = fx_node_override_new();
    FxNodeOverride* o = &unnamed;
    float child_depth = depth_base;
    int32_t child_layer = layer_base;
    bool child_hidden = hidden;
    if (node->name) {
        o = &fx_map_find_or_insert(&i->node_overrides, node->name, fx_node_override_new())->value;
        // For a named node the override's depth and layer replace the bases handed down instead of
        // adding to them, while hiding adds up: a hidden parent keeps its subtree hidden.
        child_depth = o->depth_base;
        child_layer = o->layer_base;
        child_hidden = o->hide || hidden;
    }

    // The current key: the last one whose start frame the frame has reached.
    const FxNodeKey* keys = def_keys(def) + node->first_key;
    const int32_t count = node->key_count > 0 ? node->key_count : 0;
    const FxNodeKey* k = nullptr;
    int32_t next = 0;
    if (count) {
        const uint32_t f = frame_u32(in->frame);
        // Finds the first key beyond the frame, which needs start frames in ascending order. With
        // starts 0, 10, 30 and frame 12.6, f is 12, lo ends at 2, the current key is index 1 and
        // the next is 2.
        uint32_t lo = 0, len = (uint32_t)count;
        while (len > 0) {
            const uint32_t half = len / 2;
            if (keys[lo + half].start_frame <= f) {
                lo += half + 1;
                len -= half + 1;
            } else {
                len = half;
            }
        }
        if (lo > 0) k = &keys[lo - 1], next = (int32_t)lo;
    }
    FxEvalItem* d = k ? (FxEvalItem*)fx_window_take(true, sizeof(FxEvalItem)) : nullptr;
    FxDrawRecord* c = d ? (FxDrawRecord*)fx_window_take(true, sizeof(FxDrawRecord)) : nullptr;
    if (k && !c) say_once(&said_window, "the frame's scratch memory ran out; items are left out");
    // Without a key or memory the node itself draws nothing, but siblings and children are still
    // walked with the values it inherited. The frame test catches negative frames, which frame_u32
    // turned into 0.
    if (!c || in->frame < (float)k->start_frame) {
        if (sibling) fx_node_evaluate(i, sibling, def, in, hidden, layer_base, depth_base);
        if (child) {
            Group g = {};
            if (k) g = group_begin(i, k);
            fx_node_evaluate(i, child, def, in, child_hidden, child_layer, child_depth);
            if (k) group_end(i, k, g);
        }
        return;
    }

    const FxNodeKey* nk = next < count ? &keys[next] : nullptr;
    const uint8_t* meshes = def->tables[4];
    plt_memset(d, 0, sizeof *d);
    d->group_id = (uint8_t)i->group_id;
    d->instance_id = i->instance_id;
    d->node = node;
    d->hidden = child_hidden;
    d->key = k;
    d->next_key = nk;
    d->mesh = k->mesh >= 0 ? meshes + (uint64_t)k->mesh * kFxMeshBytes : nullptr;
    d->next_mesh = nk && nk->mesh >= 0 ? meshes + (uint64_t)nk->mesh * kFxMeshBytes : nullptr;
    if (k->secondary >= 0) {
        d->secondary = def->tables[5] + (uint64_t)k->secondary * kFxSecondaryBytes;
        const int32_t a = (int32_t)fx_rd32(d->secondary);
        if (a >= 0) {
            const FxObject* s = fx_asset_lookup(fx_manager, i->resource_id, a);
            d->secondary_image = is_kind(s, kFxTagImage) ? s : nullptr;
        }
    }
    // Here 0 means inherit. The mode is stored one higher for that reason, so a key's 3 sets mode
    // 2, and for blend the value 5 means inherit.
    const uint8_t ease = k->ease ? k->ease : in->ease;
    const uint8_t mode = k->mode ? (uint8_t)(k->mode - 1) : in->mode;
    uint8_t blend = k->blend == 5 ? in->blend : k->blend;
    d->tint = k->colour_cut ? 0 : in->tint;

    plt_memset(c, 0, sizeof *c);
    if (d->mesh) grid_corners(d->mesh, c->colours);
    else plt_memcpy(c->colours, k->colours, sizeof c->colours);
    // If the next key has no mesh but this one has, the colours stay at this mesh's corners
    // through the whole span.
    if (d->next_mesh) grid_corners(d->next_mesh, c->next_colours);
    else if (d->mesh) grid_corners(d->mesh, c->next_colours);
    else plt_memcpy(c->next_colours, nk ? nk->colours : k->colours, sizeof c->next_colours);
    c->tint_on = in->tint ? (uint8_t)((k->flags >> 4) & 1) : 0;
    // 255 tells that no colour override applies; a named node with one puts its mode here.
    d->colour_override_mode = 255;
    c->colour_cut = k->colour_cut;

    float sx = 1.0f, sy = 1.0f;
    if (node->name) {
        if (o->colour_on) {
            // Mode 0 multiplies the key's colours and mode 1 replaces them, on both ends of the
            // span so that blending between keys keeps the override. Other modes leave the corners
            // alone and only pass the colour on with the item.
            if (o->colour_mode == 0 || o->colour_mode == 1) {
                for (float(*set)[4] : {c->colours, c->next_colours})
                    for (int corner = 0; corner < 4; corner++)
                        for (int lane = 0; lane < 4; lane++)
                            set[corner][lane] = o->colour_mode == 0 ? set[corner][lane] * o->colour[lane] : o->colour[lane];
                if (o->colour_mode == 1) c->colour_cut = 1;
            }
            d->colour_override_mode = (uint8_t)o->colour_mode;
            plt_memcpy(d->override_colour, o->colour, sizeof o->colour);
        }
        if (o->scale_on) sx = o->scale_x, sy = o->scale_y;
        if (o->blend_on) blend = o->blend_value;
    }
    c->parent = in->parent;
    c->start = (float)k->start_frame;
    c->quad[0] = k->x, c->quad[1] = k->y, c->quad[2] = k->w * sx, c->quad[3] = k->h * sy;
    c->rotation = k->rotation;
    if (nk) {
        c->next_start = (float)nk->start_frame;
        c->next_quad[0] = nk->x, c->next_quad[1] = nk->y, c->next_quad[2] = nk->w * sx, c->next_quad[3] = nk->h * sy;
        c->next_rotation = nk->rotation;
    } else {
        // With no next key both ends of the span are equal, so the last key's values hold whatever
        // the frame is.
        c->next_start = c->start;
        plt_memcpy(c->next_quad, c->quad, sizeof c->quad);
        c->next_rotation = c->rotation;
        plt_memcpy(c->next_colours, c->colours, sizeof c->colours);
    }
    // On the last key next_start equals start, so a key at 10 gives 10 even on frame 25.
    c->clamped = in->frame > c->next_start ? c->next_start : in->frame;
    c->ease = ease;
    c->ease_strength = k->ease_strength;
    // Appended before siblings, children and nested clips are walked, so a parent precedes its
    // descendants in the array and a single forward pass can build on finished parents.
    record_append(i, c);
    d->record = c;
    d->mode = mode;
    d->ease = ease;
    d->blend = blend;
    // Added as unsigned, where overflow wraps; a signed overflow would be undefined.
    d->layer = (int32_t)((uint32_t)k->layer + (uint32_t)child_layer);

    // Only children and nested clips get these values. Siblings receive the untouched set, as they
    // hang on the same parent.
    FxInherited kids = *in;
    kids.parent = c;
    kids.ease = ease;
    kids.mode = mode;
    kids.blend = blend;
    kids.tint = d->tint;

    // Siblings go first, then children, then the node itself, so later siblings come before
    // earlier ones in the draw list and children before their parent.
    if (sibling) fx_node_evaluate(i, sibling, def, in, hidden, layer_base, depth_base);
    if (child) {
        const Group g = group_begin(i, k);
        fx_node_evaluate(i, child, def, &kids, child_hidden, child_layer, child_depth);
        group_end(i, k, g);
    }
    const FxObject* r = resolve_asset(i, k);
    // Both steps run even when no asset was found, because they are what removes a nested clip or
    // retires an emitter that the node no longer shows.
    if (k->asset >= 0) {
        const Group g = group_begin(i, k);
        nested_step(i, node, def, k, c, &kids, child_hidden, child_layer, child_depth, o, r, in->frame);
        group_end(i, k, g);
        emitter_step(i, node, k, d, child_depth, r, in->frame);
    }
    key_record_step(i, node, k, def, in->frame);
    draw_decision(i, node, k, d, r, child_depth);
}

// ---------------------------------------------------------------------------------------------
// Frame preparation

void fx_instance_prepare_frame(FxInstance* i, float frame_time) {
    i->output_flag = 0;
    // A restart request lets a disabled instance through for one frame. When nothing can be
    // evaluated the item count is cleared, so items of an earlier frame are not used again.
    if ((!i->enabled && !i->restart_request) || !i->clip || !i->definition) {
        i->items.count = 0;
        return;
    }
    i->frame_prepared = 1;
    i->items.count = 0;
    i->item_extra = 0;
    i->restarted = i->restart_request;
    i->restart_request = 0;
    fx_map_each(&i->keyed_slots, [](FxMapNode<uint64_t, FxKeyedSlot>* n) { n->value.outputs = {}; });
    if (i->mode_request) i->timeline.skip_once = i->mode_request;
    FxTimeline& t = i->timeline;
    // A playhead on a stop or pause key that was not yet handled is set back to the key's whole
    // frame, for example from 12.4 to 12.
    if (i->clip->key_count && !t.handled_key) {
        const FxCurveKey* k = fx_clip_key_at(i->definition, i->clip, fx_f32_to_s32(std::floor(t.frame)));
        if (k && (k->kind & (kFxKeyStop | kFxKeyPause))) t.frame = (float)k->frame;
    }
    i->output_word = 0;

    EffectManager* m = fx_manager;
    int32_t slots = i->clip->slot_count ? i->clip->slot_count + 1 : (int32_t)(m ? m->default_slot_count : 0);
    if (slots < 1) slots = 1;   // room for the root record
    const uint64_t array = sizeof(void*) * (uint64_t)(slots > 0 ? slots : 0);
    i->items = {0, 0, (FxEvalItem**)fx_window_take(true, array)};
    i->draw_list = &i->items;
    i->transforms = (FxDrawRecord**)fx_window_take(true, array);
    // The capacity stays 0 until both arrays and the root record are there, so a shortage leaves
    // empty lists and no half usable frame.
    i->transform_count = i->transform_capacity = 0;
    FxDrawRecord* root = (FxDrawRecord*)fx_window_take(true, sizeof(FxDrawRecord));
    const bool room = i->items.items && i->transforms && root;
    if (room) i->items.capacity = slots;
    else {
        i->items.items = nullptr;
        i->transforms = nullptr;
        say_once(&said_window, "the frame's scratch memory ran out; items are left out");
    }

    bool callback_items = false;
    // A callback that returns 1 has supplied the items itself, and the walk of the node tree is
    // skipped for this frame.
    if (room && i->callback_b.active) {
        FxInstance* self = i;
        if ((int32_t)app_callable_invoke(&i->callback_b, &self) == 1 && slots >= 1) {
            callback_items = true;
            for (int32_t n = 0; n < slots; n++)
                if (FxEvalItem* item = i->items.items[n]) item->valid = 1, item->word = 0;
        }
    }

    if (room) {
        plt_memset(root, 0, sizeof *root);
        plt_memcpy(root->world, kBaseRows, sizeof kBaseRows);
        const float place[4] = {i->position[0] * fx_scale_factors[0], i->position[1] * fx_scale_factors[1],
                                i->scale[0] * fx_scale_factors[2],
                                (i->mirrored ? -i->scale[1] : i->scale[1]) * fx_scale_factors[3]};
        for (int corner = 0; corner < 4; corner++) {
            plt_memcpy(root->colours[corner], i->colour, sizeof i->colour);
            plt_memcpy(root->next_colours[corner], i->colour, sizeof i->colour);
        }
        // Both ends of the root's span hold the same values, so placement and colour do not change
        // with the frame.
        plt_memcpy(root->quad, place, sizeof place);
        plt_memcpy(root->next_quad, place, sizeof place);
        root->rotation = root->next_rotation = i->rotation;
        i->transform_capacity = (uint32_t)slots;
        i->transforms[0] = root;
        i->transform_count = 1;
    }

    const float q = i->frame_delta_mode ? t.frame - t.step : t.step;
    // Turns seconds into frames at 60 per second: 1/30 s at step 2 gives 4 frames. t.step holds
    // this amount while nested clips read it and gets the speed back after the advance.
    const float s = frame_time * 60.0f * q;
    const float speed = t.step;
    t.step = s;
    t.timeline_aux = s / 60.0f;

    // A suspended instance, or one short of memory, skips the drawing, yet its timeline still
    // advances below.
    if (room && !callback_items && !i->suspended) {
        FxInherited in = {};
        in.step = s;
        in.frame = t.frame;
        in.parent = root;
        for (auto& corner : in.colours) plt_memcpy(corner, i->colour, sizeof i->colour);
        in.mode = i->draw_mode;
        in.blend = i->blend;
        in.tint = i->tint != 0;
        i->group_id = 0;
        if (const FxNodeRecord* nodes = fx_def_nodes(i->definition))
            fx_node_evaluate(i, nodes + i->clip->root_node, i->definition, &in, false, 0, 0.0f);
        fx_build_vertices(i);
    }
    // Advanced after the walk, so this frame shows the old position. Loop-backs taken here call
    // fx_trigger_prune, whose effect is seen on the next frame's walk.
    fx_timeline_advance(&t, i->definition, i->clip, fx_trigger_callback(i));
    t.step = speed;
    if (i->hold_nodes) fx_instance_rebuild_nodes(i);
}

void fx_instance_rebuild_nodes(FxInstance* i) {
    // Does its work once per prepared frame; a second call returns here unless the instance was
    // marked dirty in between.
    if (!i->frame_prepared && !i->dirty) return;
    i->frame_prepared = i->dirty = 0;
    i->layer_mask = 0;
    // Gives all nodes back to the shared list before taking new ones, so an instance can reuse its
    // own. The lock is needed for the shared list only.
    while (FxNode* n = i->node_anchor.prev) {
        fx_list_unlink(n);
        AppSpinGuard g(fx_node_lock);
        fx_list_append(&fx_node_anchor, n);
    }
    FxEvalItem** items = i->items.items;
    const int32_t count = items ? i->items.count : 0;
    // The stable sort keeps items with equal order_key in the order they had in the list.
    if (count > 0)
        std::stable_sort(items, items + count, [](const FxEvalItem* a, const FxEvalItem* b) { return a->order_key < b->order_key; });
    for (int32_t k = 0; k < count; k++) {
        const FxEvalItem* d = items[k];
        if (!d->definition) continue;
        // Outputs are copied before the node tests, so a keyed slot gets its values even if the
        // item receives no node.
        if (d->slot_key)
            if (auto* slot = fx_map_find(&i->keyed_slots, d->slot_key)) slot->value.outputs = d->outputs;
        if (i->no_nodes || !d->definition->node_flag) continue;
        FxNode* n;
        {
            // The lock is held just for the removal; once unlinked, the node belongs to this
            // instance and is filled without it.
            AppSpinGuard g(fx_node_lock);
            n = fx_node_anchor.prev;
            if (n) fx_list_unlink(n);
        }
        if (!n) {
            if (!__atomic_exchange_n(&said_nodes, (uint8_t)1, __ATOMIC_ACQ_REL))
                plt_log("fx_instance_rebuild_nodes: all %d effect nodes are in use; items asked for now get none", kFxNodes);
            continue;
        }
        plt_memset(n, 0, sizeof *n);
        n->kind = d->definition->node_flag;
        plt_memcpy(n->params, d->node_params, sizeof n->params);
        n->layer = d->definition->layer;
        n->x = i->position[0];
        n->y = i->position[1];
        n->key = d->slot_key;
        fx_list_append(&i->node_anchor, n);
        i->layer_mask = (uint16_t)(i->layer_mask | 1u << (n->layer % 32));
    }
    // Without an active callback the notices stay pending and are delivered by a later rebuild.
    if (!i->callback_a.active) return;
    for (FxMapLink* l = i->notice_list.head.next; l; l = l->next) {
        FxNotice& notice = ((FxMapNode<uint64_t, FxNotice>*)l)->value;
        if (!notice.pending) continue;
        // The record lives on the stack for one call, so the callback must copy what it wants to
        // keep. The offset is widened with its sign, so a negative one lowers the value.
        struct {
            uint64_t value;
            FxInstance* instance;
        } record = {*notice.block + (uint64_t)(int64_t)*notice.offset, i};
        void* arg = &record;
        app_callable_invoke(&i->callback_a, &arg);
        notice.pending = 0;
    }
}
