// The effect file: the check on arbitrary bytes, and for an image it accepts the loader's build of
// every object in place, a walk over what the objects point at and every reference between them
// (all inside the image), what each image's description makes of its data (decoded when it is
// compressed), and their destruction.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "game/effects/fx.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_memory.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

// Bounds of the image under test. The entry point sets both before the build, because inside()
// judges each pointer of walk() and evaluate() against them.
const uint8_t* g_lo;
const uint8_t* g_hi;
// Volatile, so the reads that feed it can't be optimised away and the sanitizer sees each one.
volatile uint8_t g_sink;

// The length is compared with the room left after p, never added to p, so a huge n can't wrap
// round and pass. A pointer equal to g_hi passes with n 0, which lets an empty table sit at the
// very end.
void inside(const uint8_t* p, uint64_t n) {
    FUZZ_CHECK(p >= g_lo && p <= g_hi && n <= (uint64_t)(g_hi - p));
    for (uint64_t i = 0; i < n; i++) g_sink = g_sink + p[i];
}

// Tests the upper bound only: a negative index passes.
void referenced(const FxResource* r, int32_t idx) { FUZZ_CHECK(idx < r->object_count); }

// What an image's description makes of the avail bytes after it, decoded where it is compressed.
void image(const uint8_t* desc, uint64_t avail) {
    FxImagePlan p;
    const char* why = nullptr;
    if (!fx_image_plan(desc, avail, &p, &why)) {
        // A refusal has to come with a non-empty reason, here and for a failed decode below.
        FUZZ_CHECK(why && why[0]);
        return;
    }
    const uint8_t* data = desc + kFxImageDescBytes;
    // These stored bytes are only read through; no decode is tried on them.
    if (p.file) {
        inside(data, p.stored);
        return;
    }
    FUZZ_CHECK(p.palette_bytes + p.pixel_bytes == p.decoded);
    bool owned = false;
    const uint8_t* d = fx_image_decode(data, &p, &owned, &why);
    if (!d) {
        FUZZ_CHECK(why && why[0]);
        return;
    }
    // Without ownership the decoder's result must be a range of the image itself, and there is
    // nothing to free.
    if (!owned) {
        inside(d, p.decoded);
        return;
    }
    // An owned result is a block outside the image, so inside() would reject it. It is read
    // directly and then returned to the game heap.
    for (uint64_t i = 0; i < p.decoded; i++) g_sink = g_sink + d[i];
    gmem_free((void*)d);
}

// Leaves both integers as they were, so the hook itself never redirects the timeline.
void no_jump(void*, int32_t*, int32_t*) {}

// Every clip is found by its id, its keys lie inside the image, and its timeline plays forwards
// and backwards to an end.
void clips(const FxEffectDef* d) {
    const FxClipTable t = fx_effect_def_clips(d);
    // The table's header lies directly before its first clip, so the range starts that much
    // earlier and covers header and clips in one check.
    inside((const uint8_t*)t.clips - kFxClipTableHeaderBytes, kFxClipTableHeaderBytes + sizeof(FxClip) * t.count);
    for (uint32_t c = 0; c < t.count; c++) {
        const FxClip* clip = &t.clips[c];
        // Asks only that some clip is found, so two clips sharing an id pass.
        FUZZ_CHECK(fx_effect_def_clip(d, clip->id) != nullptr);
        inside((const uint8_t*)fx_clip_keys(d, clip), sizeof(FxCurveKey) * clip->key_count);
        for (float step : {40.0f, -40.0f}) {
            FxTimeline tl = {};
            tl.step = step;
            tl.last_jump_frame = -1;
            fx_timeline_advance(&tl, d, clip, {no_jump, nullptr});
        }
    }
}

// A font with a glyph for every code: its metrics and atlas place depend on the code.
FxGlyphMetrics g_metrics;
const FxFontOps kFontOps = {
    [](const FxFont*, uint32_t code) -> int32_t { return (int32_t)(code & 0x7fff); },
    [](const FxFont*, int32_t g) -> const FxGlyphMetrics* {
        // One shared record, overwritten by each call, so a returned pointer holds its values only
        // until the next one. Glyph 100 gives -1, 8 and 0.
        g_metrics = {(int16_t)(g % 7 - 3), (uint16_t)(g % 23), (int16_t)(g % 5)};
        return &g_metrics;
    },
    [](const FxFont*, int32_t g, uint32_t* u, uint32_t* v, uint32_t* page) {
        *u = (uint32_t)g % 64;
        *v = (uint32_t)g / 64;
        *page = 0;
    },
    nullptr,   // no page textures
};

// Every text of the table in every variant and both encodings: counted, measured and placed.
void texts(const FxTextTable* table) {
    // Works on a copy, so that the font, line height and variant set here don't change the
    // resource's own table.
    FxTextTable t = *table;
    FxFont font = {&kFontOps, 256, 256, 8, 16, 0};
    t.font = &font;
    t.line_height = 16;
    for (uint8_t sjis : {0, 1}) {
        font.shift_jis = sjis;
        for (int32_t variant = 0; variant < 5; variant++) {
            t.variant = variant;
            for (const FxTextRecord* rec = t.records.begin; rec != t.records.end; rec++) {
                const int32_t id = (int32_t)rec->value;
                const uint32_t n = fx_text_char_count(&t, id);
                FUZZ_CHECK(n <= kFxTextMaxBytes);
                uint32_t w, h;
                // Measuring may not report more than the character count found above.
                FUZZ_CHECK(fx_text_measure(&t, id, 1, &w, &h) <= n);
                FxGlyphQuad q;
                // Asks for the middle character; for an empty text that is index 0, which has no
                // character behind it.
                fx_text_glyph(&t, id, n / 2, 8, 16, 1, &q);
            }
        }
    }
}

// The manager, the frame's scratch streams and one instance that every clip of the file is played
// on: its node tree evaluated at a few frames, with every item and record inside the windows.
constexpr int32_t kBank = 1;
constexpr uint32_t kStream = 1u << 20;
EffectManager* g_manager;
FrameScratchRing g_ring;
uint8_t* g_cpu;
uint8_t* g_gpu;

// Accepts a range that lies wholly in one of the two streams; one that starts in the first and
// runs past its end fails. As in inside(), the length is compared with the room left.
void in_window(const void* p, uint64_t n) {
    const uint8_t* b = (const uint8_t*)p;
    const bool cpu = b >= g_cpu && b <= g_cpu + kStream && n <= (uint64_t)(g_cpu + kStream - b);
    const bool gpu = b >= g_gpu && b <= g_gpu + kStream && n <= (uint64_t)(g_gpu + kStream - b);
    FUZZ_CHECK(cpu || gpu);
}

// The manager and streams are made on the first accepted file and reused for later ones, so
// whatever this input adds to the manager has to be taken out again before returning.
void evaluate(FxResource* r) {
    if (!g_manager) {
        g_manager = fx_manager_new(8);
        g_manager->default_slot_count = 16;
        g_cpu = (uint8_t*)fuzz_game::alloc(kStream, 128);
        g_gpu = (uint8_t*)fuzz_game::alloc(kStream, 128);
        // All three frames share the same two blocks, so in_window() needs no knowledge of which
        // frame is current.
        for (int f = 0; f < 3; f++) g_ring.cpu[f] = (uint64_t)(uintptr_t)g_cpu, g_ring.gpu[f] = (uint64_t)(uintptr_t)g_gpu;
        g_ring.cpu_size = g_ring.gpu_size = kStream;
        gdev_scratch = &g_ring;
    }
    fx_manager = g_manager;
    // Registered under the same number that the instance gets as its resource_id below.
    fx_map_find_or_insert(&g_manager->resources, kBank, r);
    FxHandle h = fx_instance_create(g_manager, 0, 0);
    FxInstance* i = h.obj;
    for (int32_t k = 0; k < r->object_count; k++) {
        const FxObject* o = r->objects[k];
        if (fx_object_kind(o) != kFxKindEffect) continue;
        const FxClipTable t = fx_effect_def_clips((const FxEffectDef*)o);
        for (uint32_t c = 0; c < t.count; c++) {
            i->definition = (FxEffectDef*)o;
            i->resource_id = kBank;
            fx_instance_select(i, t.clips[c].id, false, true);
            for (float frame : {0.0f, 17.5f, 250.0f, -3.0f}) {
                // Each evaluation starts with empty streams, so their use doesn't add up over
                // clips and frames.
                g_ring.cpu_fill = g_ring.gpu_fill = 0;
                memset(gdev_thread_draw_state()->fx_scratch, 0, sizeof gdev_thread_draw_state()->fx_scratch);
                i->timeline.frame = frame;
                i->timeline.step = 1.0f;
                fx_instance_prepare_frame(i, 1.0f / 60.0f);
                FUZZ_CHECK(i->items.count <= i->items.capacity && i->transform_count <= i->transform_capacity);
                for (int32_t n = 0; n < i->items.count; n++) {
                    const FxEvalItem* d = i->items.items[n];
                    in_window(d, sizeof *d);
                    if (d->vertices) in_window(d->vertices, 36ull * d->vertex_count);
                    // Vertices and items come from the streams, but node, key, mesh and secondary
                    // data must still point into the image.
                    inside((const uint8_t*)d->node, sizeof(FxNodeRecord));
                    inside((const uint8_t*)d->key, sizeof(FxNodeKey));
                    if (d->mesh) inside(d->mesh, kFxMeshBytes);
                    if (d->secondary) inside(d->secondary, kFxSecondaryBytes);
                }
            }
        }
    }
    fx_instance_release(i);
    // Every emitter back to the pool for the next input.
    for (FxEmitter* e; (e = g_manager->emitter_active_anchor.prev);) {
        fx_emitter_bind(e, 0, nullptr);
        fx_list_unlink(e);
        fx_list_append(&g_manager->emitter_free_anchor, e);
        g_manager->emitter_count--;
    }
    // The caller destroys the resource next while the manager lives on, so its map must not keep
    // the pointer.
    fx_map_clear(&g_manager->resources);
}

void walk(const FxResource* r) {
    for (int32_t k = 0; k < r->object_count; k++) {
        const FxObject* o = r->objects[k];
        FUZZ_CHECK(o);
        switch (fx_object_kind(o)) {
        case kFxKindRefList: {
            const FxRefList* l = (const FxRefList*)o;
            inside(l->entries, 16ull * l->count);
            // Entries are 16 bytes with the index at offset 8, so entry 2's is read at byte 40.
            // The range check above has to come first.
            for (uint32_t j = 0; j < l->count; j++) referenced(r, (int32_t)fx_rd32(l->entries + 16ull * j + 8));
            break;
        }
        case kFxKindEffect: {
            const FxEffectDef* d = (const FxEffectDef*)o;
            inside(d->body, 68);
            // Length 0 checks only where each table starts; the child table's length is known and
            // is checked in full next.
            for (const uint8_t* t : d->tables) inside(t, 0);
            inside(d->tables[7], 4ull * fx_effect_def_child_count(d));
            for (uint32_t j = 0; j < fx_effect_def_child_count(d); j++)
                referenced(r, (int32_t)fx_rd32(d->tables[7] + 4 * j));
            clips(d);
            break;
        }
        case kFxKindItemSet: {
            const FxItemSet* s = (const FxItemSet*)o;
            inside(s->body, 28);
            inside(s->items, (uint64_t)kFxItemBytes * fx_item_set_count(s));
            for (uint32_t i = 0; i < fx_item_set_count(s); i++) {
                const uint64_t v = fx_rd64(s->items + (uint64_t)kFxItemBytes * i + 8);
                // Zero means no reference; otherwise the low 32 bits are the index.
                if (v) referenced(r, (int32_t)(uint32_t)v);
                // Read as a signed byte, so a negative value passes.
                FUZZ_CHECK((int8_t)s->items[(uint64_t)kFxItemBytes * i + 74] < kFxSharedTextures);
            }
            break;
        }
        case kFxKindTextTable: {
            const FxTextTable* t = (const FxTextTable*)o;
            FUZZ_CHECK(t->loaded);
            for (const FxTextRecord* rec = t->records.begin; rec != t->records.end; rec++)
                for (const FxString& str : rec->strings)
                    for (uint32_t i = 0; i < str.length; i++) g_sink = g_sink + (uint8_t)str.text[i];
            texts(t);
            break;
        }
        case kFxKindImage: {
            const uint8_t* block = g_lo + o->offset;
            const uint32_t size = fx_rd32(o->header_copy + 8);
            inside(block, size);
            inside(block + kFxImageSkipBytes + kFxImageDescBytes, fx_rd32(block + kFxImageSkipBytes));
            // Passes on what is left of the block after the skipped bytes and the description.
            image(block + kFxImageSkipBytes, size - kFxImageSkipBytes - kFxImageDescBytes);
            break;
        }
        default:
            // Program sets have an array of their own, checked below, so one among the objects
            // fails here.
            FUZZ_CHECK(false);
        }
    }
    for (int32_t k = 0; k < r->program_set_count; k++) {
        const FxProgramSet* p = (const FxProgramSet*)r->program_sets[k];
        FUZZ_CHECK(p && fx_object_kind(&p->base) == kFxKindProgramSet);
        inside(p->body, 16);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup() && fuzz_game::game_heaps(32ull << 20);
    (void)ready;
    if (size > (4u << 20)) return 0;
    uint8_t* in = fuzz_copy(data, size);
    char why[192];
    // The build works in place on these bytes, so it runs only after the check accepts them.
    if (fx_file_check(in, size, why, sizeof why)) {
        FxResource* r = (FxResource*)plt_operator_new(sizeof(FxResource));
        memset(r, 0, sizeof *r);
        r->data = in;
        r->data_size = (uint32_t)size;
        g_lo = in;
        g_hi = in + size;
        fx_resource_build(r);
        const FxFileCounts c = fx_file_counts(in);
        FUZZ_CHECK(r->object_count == (int32_t)c.objects && r->program_set_count == (int32_t)c.program_sets);
        walk(r);
        plt_mutex_init(&r->instances_lock, true, 0);
        evaluate(r);
        // The weak references are given up by hand while the map's nodes still exist.
        fx_map_each(&r->instances, [](FxMapNode<FxObject*, FxWeakRef>* n) {
            if (n->value.control) plt_shared_release_weak(n->value.control);
        });
        fx_map_destroy(&r->instances);
        plt_mutex_finalize(&r->instances_lock);
        // The objects point into the image, so they go before it is freed.
        fx_resource_objects_destroy(r);
        fx_map_destroy(&r->text_tables);
        fx_map_destroy(&r->images);
        fx_map_destroy(&r->item_sets);
        fx_map_destroy(&r->defs);
        plt_operator_delete(r);
    } else {
        FUZZ_CHECK(why[0] != 0);
    }
    free(in);
    return 0;
}
