// The objects of a loaded effect file: one class per record kind and one for images, built from
// the checked image in place; their operations (the images' residency: block reads, the texture's
// keep-alive, and the definitions that pass two operations to their children); the constant-block
// pool the item sets fill; and the program sets' shared textures.
#include "game/effects/fx.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_effects.h"
#include "game/gfx/gfx_geometry.h"
#include "game/services/gsys_string.h"
#include "game/packages/pkg_fs.h"
#include "game/services/stream.h"

// Turns the records of a loaded effect file into objects called through a table of operations, and
// manages what they hold afterwards. fx_object_build picks the class from the record's kind word,
// fx_image_build handles image entries, and both create the object through object_new. Images
// count their uses: the first starts a block read when the file's data is not in memory, and the
// last drops the texture and the block. Item sets take constant blocks from one locked pool.
// Program sets fill these shared textures and the program table, which the particle draws index
// later.
KeyedStateObject* fx_shared_textures[kFxSharedTextures];
namespace {
const FxRefTable kSharedTextures = {(void**)fx_shared_textures, kFxSharedTextures};
[[maybe_unused]] const bool g_shared_textures_exit = fx_ref_table_register(&kSharedTextures);
}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Classes

void base_dtor(FxObject* o);
// The class destructor must run first, since it still reads the fields; the memory then goes back
// to the operator new that object_new used.
void base_destroy(FxObject* o) {
    o->ops->dtor(o);
    plt_operator_delete(o);
}
// Fill the slots of operations a class has no work for, so callers such as each_child need no null
// test on the slot.
void nothing(FxObject*) {}
void nothing_keep(FxObject*, bool) {}

const FxObjectOps kBaseOps = {base_dtor, base_destroy, nothing_keep, nothing, nothing, nothing, nothing};
void base_dtor(FxObject* o) { o->ops = &kBaseOps; }

// Adapts a typed destructor to the signature of the table. The cast relies on base being the first
// member of T.
template <class T, void (*Dtor)(T*)>
void dtor_of(FxObject* o) {
    Dtor((T*)o);
}

// The slots run in the order destructor, destroy, set_keep, evict, age, acquire, release. Of the
// tables here, this one alone has work in the last three.
const FxObjectOps kImageOps = {
    dtor_of<FxImage, fx_image_destroy>,
    base_destroy,
    [](FxObject* o, bool keep) { fx_image_set_keep((FxImage*)o, keep); },
    [](FxObject* o) { fx_image_evict((FxImage*)o); },
    [](FxObject* o) { fx_image_age((FxImage*)o); },
    [](FxObject* o) { fx_image_acquire((FxImage*)o); },
    [](FxObject* o) { fx_image_release((FxImage*)o); },
};
const FxObjectOps kRefListOps = {base_dtor, base_destroy, nothing_keep, nothing, nothing, nothing, nothing};
const FxObjectOps kEffectOps = {
    base_dtor,
    base_destroy,
    [](FxObject* o, bool keep) { fx_effect_def_set_keep((FxEffectDef*)o, keep); },
    [](FxObject* o) { fx_effect_def_evict((FxEffectDef*)o); },
    nothing,
    nothing,
    nothing,
};
const FxObjectOps kItemSetOps = {dtor_of<FxItemSet, fx_item_set_destroy>, base_destroy, nothing_keep, nothing, nothing,
                                 nothing, nothing};
const FxObjectOps kProgramSetOps = {base_dtor, base_destroy, nothing_keep, nothing, nothing, nothing, nothing};
const FxObjectOps kTextTableOps = {dtor_of<FxTextTable, fx_text_table_destroy>, base_destroy, nothing_keep, nothing,
                                   nothing, nothing, nothing};

// The memory is zeroed before the fields are set, so builders assign just what the record
// supplies, and the destructors see null pointers and empty vectors for whatever was not filled.
// The header must have at least as many readable bytes as header_copy.
template <class T>
T* object_new(FxResource* owner, uint32_t index, const uint8_t* header, uint32_t offset, const FxObjectOps* ops,
              uint32_t tag) {
    T* t = (T*)plt_operator_new(sizeof(T));
    if (!t) plt_fatal("fx: no memory for an effect object");
    plt_memset(t, 0, sizeof(T));
    FxObject* o = &t->base;
    o->ops = &kBaseOps;
    o->owner = owner;
    // The pointer aims at the object's own copy, so later reads, such as the image size at byte 8,
    // do not depend on the source header.
    o->header = o->header_copy;
    plt_memcpy(o->header_copy, header, sizeof o->header_copy);
    o->index = index;
    o->offset = offset;
    o->tag = kFxTagObject;
    o->ops = ops;
    o->tag = tag;
    return t;
}

// Tells whether the file's stream has its data in memory. When it has, an image describes itself
// from that data and needs no read block of its own.
bool resident(const FxResource* r) { return r && r->stream.obj && r->stream.obj->data; }

// ---------------------------------------------------------------------------------------------
// The constant-block pool: blocks of 256 slots of 112 bytes, each block with its free list (a
// slot's first word is the next free slot) and the link to the next block.

constexpr int kPoolSlots = 256;
struct PoolBlock {
    uint8_t slots[kPoolSlots][sizeof(FxConstBlock)];
    void* free;
    PoolBlock* next;
};
// The slots take 256 * 112 = 28672 bytes, and the two pointers bring the block to 28688.
static_assert(sizeof(PoolBlock) == 28688);

// The lock guards the list and both counts. Blocks are appended and nothing here frees one, so
// head stays the same once set.
struct ConstPool {
    PoolBlock* head;
    int32_t blocks;
    int32_t in_use;
    uint32_t lock;
};
ConstPool g_pool;

// Takes a slot from the first block that has one free, and adds a block when none has. The slot is
// not cleared: its first word still holds the old link. Returns null when the heaps refuse a new
// block.
void* pool_take() {
    AppSpinGuard g(&g_pool.lock);
    PoolBlock* b = g_pool.head;
    PoolBlock* last = nullptr;
    // When the search fails, last is the tail, where the new block gets linked; it stays null for
    // an empty pool, and the new block becomes the head.
    for (; b && !b->free; b = b->next) last = b;
    if (!b) {
        b = (PoolBlock*)gmem_alloc(sizeof(PoolBlock));
        if (!b) {
            plt_log("fx: the game heaps have no room for another block of constant blocks");
            return nullptr;
        }
        // A slot links to the one before it and slot 0 ends the list, so slot 255 is handed out
        // first.
        void* prev = nullptr;
        for (auto& s : b->slots) {
            *(void**)s = prev;
            prev = s;
        }
        b->free = prev;
        b->next = nullptr;
        (last ? last->next : g_pool.head) = b;
        g_pool.blocks++;
    }
    void* s = b->free;
    b->free = *(void**)s;
    g_pool.in_use++;
    return s;
}

void const_dtor(FxConstBlock* b);
const FxConstBlockOps kConstOps = {
    const_dtor,
    fx_const_block_free,
    [](FxConstBlock* b, uint32_t count, uint32_t size, uint32_t alignment, uint32_t) {
        GfxMemoryManager* m = gdev_memory;
        // One dirty bit per area, rounded up to whole 64-bit words: 1 area needs one word, 65 need
        // two.
        b->dirty = (uint64_t*)plt_operator_new(8ull * ((count + 63) / 64));
        if (!b->dirty) return false;
        plt_memset(b->dirty, 0, 8ull * ((count + 63) / 64));
        for (uint32_t k = 0; k < count; k++) {
            void* a = m ? gmem_range_alloc(&m->range_a.heap, size, alignment) : gmem_alloc_aligned(alignment, size);
            // The areas gained before a refusal stay in ranges, so const_dtor still returns them,
            // and area_count tells how many there are.
            if (!a) {
                plt_log("fx: no graphics memory for a %u-byte constant area", size);
                break;
            }
            GpuRangeAddress r = {};
            rdr_gpu_address_of(&r, (uint64_t)(uintptr_t)a, size);
            fx_vector_push(&b->ranges, r);
        }
        b->area_count = (uint32_t)fx_vector_size(&b->ranges);
        b->area_size = size;
        return b->area_count == count;
    },
    nullptr,
    [](FxConstBlock* b) { return fx_const_block_current_range(b); },
    nullptr,
    [](FxConstBlock* b, void*) {
        // Clears the bit of the current area: with current at 70, that is bit 6 of word 1.
        if (b->dirty) b->dirty[b->current / 64] &= ~(1ull << (b->current % 64));
    },
};

// Returns every area to the allocator that holds it.
void const_dtor(FxConstBlock* b) {
    // The pool references are dropped in a pass of their own, before the memory behind the ranges
    // is freed.
    for (GpuRangeAddress* r = b->ranges.end; r != b->ranges.begin;) {
        --r;
        GfxPoolObject* pool = r->pool;
        r->pool = nullptr;
        gdev_release(pool);
    }
    for (GpuRangeAddress* r = b->ranges.begin; r != b->ranges.end; r++) gdev_graphics_free((void*)(uintptr_t)r->cpu);
    fx_vector_free(&b->ranges);
    if (b->dirty) plt_operator_delete(b->dirty);
    b->dirty = nullptr;
}

// Drops one reference and destroys the block at zero. Null is accepted because an item that got no
// slot leaves a null entry in its set.
void const_release(FxConstBlock* b) {
    if (b && __atomic_sub_fetch(&b->refs, 1, __ATOMIC_ACQ_REL) == 0) b->ops->destroy(b);
}

// The block of one item: its area holds the 640 parameter bytes and four words.
FxConstBlock* const_block_for(const uint8_t* item) {
    void* slot = pool_take();
    if (!slot) return nullptr;
    FxConstBlock* b = (FxConstBlock*)slot;
    // Wipes the free-list link too, and starts refs, current and area_count at zero.
    plt_memset(b, 0, sizeof *b);
    b->ops = &kConstOps;
    b->word_b = 1;
    __atomic_add_fetch(&b->refs, 1, __ATOMIC_ACQ_REL);
    // A block without its area is still returned. Its area_count stays 0, which the draw code
    // tests before it binds the block.
    if (!b->ops->areas(b, 1, kFxConstAreaBytes, 256, 0)) return b;
    uint8_t* area = (uint8_t*)(uintptr_t)fx_const_block_current_range(b)->cpu;
    plt_memcpy(area, item + 256, 640);
    // Bytes 19 to 21 of the item become floats at offsets 640, 644 and 648; four raw bytes follow
    // at 652, so the filled part ends at 656.
    const float words[3] = {(float)item[19], (float)item[20], (float)item[21]};
    plt_memcpy(area + 640, words, sizeof words);
    plt_memcpy(area + 652, item + 24, 4);
    // An area taken from the game heaps, for want of a memory manager, is not reported as a
    // written range.
    if (gdev_memory && gdev_range_holds(&gdev_memory->range_a, (uint64_t)(uintptr_t)area))
        gdev_written_range_add((uint64_t)(uintptr_t)area, kFxConstAreaBytes);
    b->dirty[b->current / 64] |= 1ull << (b->current % 64);
    return b;
}

// ---------------------------------------------------------------------------------------------
// Program sets

// The texture system keeps one quality level, 0.
constexpr uint8_t kTextureLevel = 0;
const uint32_t kSharedKeys[kFxSharedTextures] = {0x554411f, 0x111411f, 0x114413f, 0x8611f, 0x78611f};

// A program of the set's description for variant bit i in an empty slot of the particle program table.
void program_slot(const uint8_t* record, uint32_t row, uint32_t column, uint32_t i) {
    ShaderProgram*& slot = fx_program_table[row * kFxProgramColumns + column];
    if (slot) return;
    ShaderProgram* p = nullptr;
    gdev_program_create_from_desc(&p, gdev_device, record + 48, i);
    if (!p) return;
    slot = p;
    gdev_program_ops(p)->complete(p);
    OwnedString label = {(char*)gdev_empty_text, 0, kTextShared};
    gsys_string_printf(&label, "fx particle program %u/%u", row, column);
    gdev_program_ops(p)->set_name(p, label.text);
    owned_string_free(&label);
}

// Does nothing for a record of another quality level or without a device. The textures are
// assigned before the row is checked, so a record with a bad row still supplies them.
void program_set_setup(const uint8_t* record) {
    if (record[32] != kTextureLevel || !gdev_device) return;
    for (int k = 0; k < kFxSharedTextures; k++)
        gdev_assign(&fx_shared_textures[k], gtex_keyed_object_get(gdev_device, kSharedKeys[k]));
    // The column's low bits come from the variant, the rest from three bytes of the record. With
    // bytes 1, 0, 1 the base is 32 + 4 = 36, and variant 1 gets column 37.
    const uint32_t base = (uint32_t)record[33] << 5 | (uint32_t)record[34] << 4 | (uint32_t)record[35] << 2;
    const uint32_t row = fx_rd16(record + 36), mask = record[39];
    // A row or a key outside the table names no slot (the file is not trusted that far).
    if (row >= (uint32_t)kFxProgramRows) return;
    // The loop ends when no higher mask bit is left: mask 5 builds variants 0 and 2, passes over 1
    // and stops before 3.
    for (uint32_t i = 0; i < 4 && (mask >> i); i++) {
        const uint32_t key = i | base;
        if (!(mask >> i & 1) || key >= (uint32_t)kFxProgramColumns) continue;
        program_slot(record, row, key, i);
        // The second copy has bit 6 set, which the draw code adds for soft fade: column 37 also
        // fills 101.
        program_slot(record, row, key | 64, i);
    }
}

// Walks the records in sequence, because a record's size is known only once its strings are read:
// lengths 5, 0, 0, 0, 0 make 16 + 5 * 4 + 5 = 41 bytes. Counts and lengths are used as they stand,
// so the image must have been checked before.
void text_records(FxTextTable* t, const uint8_t* record) {
    const uint32_t n = fx_rd16(record + 38);
    const uint8_t* at = t->first_record;
    for (uint32_t j = 0; j < n; j++) {
        FxTextRecord rec = {};
        rec.value = fx_rd64(at);
        at += 16;
        for (FxString& s : rec.strings) {
            const uint32_t len = fx_rd32(at);
            at += 4;
            // An empty string takes no memory and stays null. Otherwise a terminator is added that
            // length does not count: 5 characters take 6 bytes.
            if (len) {
                s.text = (char*)gmem_alloc(len + 1);
                if (!s.text) plt_fatal("fx: the game heaps have no room for a %u-byte effect text", len);
                plt_memcpy(s.text, at, len);
                s.text[len] = 0;
                s.length = len;
            }
            // No padding follows the characters, so the next length can start at an odd address.
            at += len;
        }
        fx_vector_push(&t->records, rec);
    }
    t->font = fx_text_font();
    // Without a font, line_height keeps the zero from object_new.
    if (t->font) t->line_height = t->font->cell_height;
    t->loaded = 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building from the checked image

FxObject* fx_object_build(FxResource* owner, uint32_t index, const uint8_t* record, uint32_t offset) {
    switch (fx_rd32(record + 12)) {
    case kFxKindRefList: {
        FxRefList* l = object_new<FxRefList>(owner, index, record, offset, &kRefListOps, kFxTagRefList);
        l->count = fx_rd32(record + 32);
        l->entries = record + 40;
        return &l->base;
    }
    case kFxKindEffect: {
        FxEffectDef* d = object_new<FxEffectDef>(owner, index, record, offset, &kEffectOps, kFxTagEffect);
        d->body = record + 32;
        // Where the eight table offsets stand in the record. The order is not ascending: table 1
        // comes from byte 64 and table 2 from byte 60. The offsets count from the record's start,
        // and table 7 is the child list that each_child walks.
        const uint32_t at[8] = {56, 64, 60, 68, 80, 76, 92, 96};
        for (int k = 0; k < 8; k++) d->tables[k] = record + fx_rd32(record + at[k]);
        d->owner = owner;
        return &d->base;
    }
    case kFxKindItemSet: {
        FxItemSet* s = object_new<FxItemSet>(owner, index, record, offset, &kItemSetOps, kFxTagItemSet);
        s->body = record + 32;
        // This offset counts from the body, 32 bytes into the record: a stored 256 leads to record
        // + 288.
        s->items = (uint8_t*)s->body + fx_rd32(record + 48);
        s->owner = owner;
        if (const uint32_t n = fx_rd16(record + 40)) {
            // The count goes in a word ahead of the array, where destruction finds it without the
            // record. For 3 items that is 8 + 24 = 32 bytes, with blocks pointing 8 bytes in.
            uint64_t* a = (uint64_t*)plt_operator_new(8 + 8ull * n);
            if (!a) plt_fatal("fx: no memory for %u constant-block references", n);
            a[0] = n;
            plt_memset(a + 1, 0, 8ull * n);
            s->blocks = (FxConstBlock**)(a + 1);
            // Block i belongs to item i, and the draw code uses the layer number as this index, so
            // a failed block leaves a null entry rather than moving the others up.
            for (uint32_t i = 0; i < n; i++) s->blocks[i] = const_block_for(s->items + (uint64_t)kFxItemBytes * i);
        }
        return &s->base;
    }
    case kFxKindProgramSet: {
        FxProgramSet* p = object_new<FxProgramSet>(owner, index, record, offset, &kProgramSetOps, kFxTagProgramSet);
        p->body = record + 32;
        program_set_setup(record);
        return &p->base;
    }
    case kFxKindTextTable: {
        FxTextTable* t = object_new<FxTextTable>(owner, index, record, offset, &kTextTableOps, kFxTagTextTable);
        t->body = record + 32;
        t->first_record = t->body + fx_rd32(record + 48);
        for (int k = 0; k < 3; k++) t->values[k] = fx_rd16(record + 32 + 2 * k);
        t->owner = owner;
        text_records(t, record);
        return &t->base;
    }
    default:
        return nullptr;
    }
}

FxImage* fx_image_build(FxResource* owner, uint32_t index, const uint8_t* entry) {
    const uint32_t at = fx_rd32(entry + 16);
    FxImage* i = object_new<FxImage>(owner, index, entry, at, &kImageOps, kFxTagImage);
    if (StreamObject* s = owner ? owner->stream.obj : nullptr) {
        // The extra reference holds the stream while its data pointer is tested and copied from.
        // Without data, desc stays zero and desc_address null.
        pkg_stream_add_ref(s);
        if (s->data) {
            i->desc_address = (const uint8_t*)s->data + at + kFxImageSkipBytes;
            plt_memcpy(i->desc, i->desc_address, sizeof i->desc);
        }
        gsys_stream_release(s);
    }
    i->word1 = fx_rd32(entry + 24);
    i->word2 = fx_rd32(entry + 28);
    return i;
}

// Counts two programs for each mask bit that is set, whether or not their slots were filled: mask
// 5 gives 4.
uint32_t fx_program_set_programs(const FxProgramSet* p) {
    const uint8_t* record = p->body - 32;
    if (record[32] != kTextureLevel) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < 4 && (record[39] >> i); i++) n += 2 * ((record[39] >> i) & 1);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Destruction

void fx_image_destroy(FxImage* i) {
    FxResource* r = i->base.owner;
    // A read still running writes into the image and its block: let it finish first.
    if (__atomic_load_n(&i->reads, __ATOMIC_ACQUIRE) && r && r->stream.obj) gsys_stream_wait(r->stream.obj);
    // The same condition under which fx_image_acquire allocates the block: the file's data is not
    // in memory.
    if (!resident(r) && i->read_block) gmem_free(i->read_block);
    i->read_block = nullptr;
    if (EngineResource* t = i->texture) {
        i->texture = nullptr;
        rdr_resource_release(t);
    }
    i->base.ops = &kBaseOps;
}

void fx_item_set_destroy(FxItemSet* s) {
    s->base.ops = &kItemSetOps;
    if (s->blocks) {
        // Steps back to the count word, which is also the address operator new returned and so the
        // one to delete.
        uint64_t* a = (uint64_t*)s->blocks - 1;
        for (uint64_t k = a[0]; k > 0; k--) const_release(s->blocks[k - 1]);
        plt_operator_delete(a);
        s->blocks = nullptr;
    }
    fx_shared_reset(&s->instance);
    s->base.ops = &kBaseOps;
}

void fx_text_record_destroy(FxTextRecord* r) {
    for (int k = 4; k >= 0; k--) {
        gmem_free(r->strings[k].text);
        r->strings[k] = {nullptr, 0};
    }
}

void fx_text_table_destroy(FxTextTable* t) {
    if (CountedObject* o = t->owned) {
        t->owned = nullptr;
        o->ops->destroy(o);
    }
    fx_shared_reset(&t->shared);
    // The strings go before the vector, whose storage holds the pointers to them.
    for (FxTextRecord* r = t->records.end; r != t->records.begin;) fx_text_record_destroy(--r);
    fx_vector_free(&t->records);
    t->base.ops = &kBaseOps;
}

// The destructor runs before the lock is taken, so freeing graphics memory does not hold up the
// pool. The slot joins the first block's list whichever block it came from, which works because
// blocks are not freed.
void fx_const_block_free(FxConstBlock* b) {
    b->ops->dtor(b);
    AppSpinGuard g(&g_pool.lock);
    *(void**)b = g_pool.head->free;
    g_pool.head->free = b;
    g_pool.in_use--;
}

// Does not compare current with area_count, so the caller must know that an area exists.
const GpuRangeAddress* fx_const_block_current_range(const FxConstBlock* b) { return b->ranges.begin + b->current; }

void fx_const_pool_counts(int32_t* blocks, int32_t* in_use) {
    AppSpinGuard g(&g_pool.lock);
    *blocks = g_pool.blocks;
    *in_use = g_pool.in_use;
}

// ---------------------------------------------------------------------------------------------
// Residency of images

void fx_image_set_keep(FxImage* i, bool keep) { i->keep = keep & 1; }

// Drops the texture at once and clears both reasons to keep it. The read block and the use count
// are left alone.
void fx_image_evict(FxImage* i) {
    if (i->no_evict) return;
    EngineResource* t;
    {
        AppSpinGuard g(&i->lock);
        t = i->texture;
        i->texture = nullptr;
        i->keep_alive = 0;
        i->keep = 0;
        if (t) rdr_resource_release(t);
    }
}

// Gives the texture keep_alive more calls: from 2, two calls bring the count to 1 and 0, and the
// third drops the texture.
void fx_image_age(FxImage* i) {
    if (!i->texture || i->no_evict || i->keep) return;
    if (i->keep_alive-- > 0) return;
    AppSpinGuard g(&i->lock);
    // Read again under the lock, since another thread may have taken the texture after the first
    // test.
    EngineResource* t = i->texture;
    i->texture = nullptr;
    if (t) rdr_resource_release(t);
}

void fx_ready_word_set(void* word) { __atomic_store_n((uint32_t*)word, 1u, __ATOMIC_RELEASE); }

// The read's use goes first: the count comes down last, since a destruction that finds no read
// running goes on to free the image's owner, which the release reads.
void fx_image_read_done(FxImage* i) {
    i->base.ops->release(&i->base);
    if (__atomic_sub_fetch(&i->reads, 1u, __ATOMIC_ACQ_REL) == 0) __atomic_store_n(&i->pending_read, 0ull, __ATOMIC_RELEASE);
}

// The caller holds the image lock and the owner's lock is taken inside it, so code that needs both
// must keep that order.
void fx_image_read(FxImage* i) {
    FxResource* r = i->base.owner;
    StreamObject* s = r ? r->stream.obj : nullptr;
    if (!s || !i->read_block) return;
    // Cleared before the read is submitted, because the read's callback sets it to 1.
    i->ready = 0;
    app_spin_lock(&r->lock);
    pkg_stream_add_ref(s);
    AppCallable ready;
    app_callable_clear(&ready);
    app_callable_fn_ptr(&ready, fx_ready_word_set);
    pkg_read(s, i->read_block, (int32_t)(i->base.offset + kFxImageSkipBytes),
             fx_rd32(i->base.header_copy + 8) - kFxImageSkipBytes, kSubmitAppend, &ready, (uint64_t)(uintptr_t)&i->ready,
             0);
    app_callable_destroy(&ready);
    // Zero stands for no read, so a use_count of 0 is recorded as 1.
    __atomic_store_n(&i->pending_read, s->use_count ? s->use_count : 1, __ATOMIC_RELEASE);
    __atomic_add_fetch(&i->base.reserved, 1u, __ATOMIC_ACQ_REL);   // the running read's use
    __atomic_add_fetch(&i->reads, 1u, __ATOMIC_ACQ_REL);
    if (__atomic_load_n(&s->state, __ATOMIC_ACQUIRE) == kStreamReady) {
        // Complete already: the read's bookkeeping here, under the image lock the caller holds.
        if (__atomic_sub_fetch(&i->reads, 1u, __ATOMIC_ACQ_REL) == 0)
            __atomic_store_n(&i->pending_read, 0ull, __ATOMIC_RELEASE);
        // Lowered directly, because the image's release operation would take the lock that is
        // already held.
        __atomic_sub_fetch(&i->base.reserved, 1u, __ATOMIC_ACQ_REL);
    } else {
        AppCallable done;
        app_callable_clear(&done);
        app_callable_fn_arg(&done, [](void* image) { fx_image_read_done((FxImage*)image); }, i);
        gsys_stream_after(s, &done);
        app_callable_destroy(&done);
    }
    gsys_stream_release(s);
    app_spin_unlock(&r->lock);
}

void fx_image_acquire(FxImage* i) {
    AppSpinGuard g(&i->lock);
    // Only the step from 0 to 1 goes on to read. A running read holds a use itself, so an acquire
    // meanwhile finds at least 1 and starts no second read.
    if (__atomic_fetch_add(&i->base.reserved, 1u, __ATOMIC_ACQ_REL) != 0) return;
    FxResource* r = i->base.owner;
    StreamObject* s = r ? r->stream.obj : nullptr;
    if (!s || s->data) return;
    const uint32_t size = fx_rd32(i->base.header_copy + 8) - kFxImageSkipBytes;
    i->read_block = (uint8_t*)gmem_alloc_aligned(128, size);
    if (!i->read_block) {
        // The use stays counted although no block was gained, so the matching release still
        // balances.
        plt_log("fx: the game heaps have no room for the %u bytes of an effect image; it stays without data", size);
        return;
    }
    plt_memset(i->read_block, 0, kFxImageDescBytes);
    plt_memset(i->read_block + 28, 0xFF, 4);   // no valid description before the read
    fx_image_read(i);
}

void fx_image_release(FxImage* i) {
    AppSpinGuard g(&i->lock);
    const uint32_t uses = __atomic_load_n(&i->base.reserved, __ATOMIC_ACQUIRE);
    // A release without a use is ignored, which keeps the count from wrapping below zero.
    if (uses == 0) return;
    // One caller and a running read make 2 uses. The caller's release then frees nothing, and the
    // release at the end of the read finds 1 and frees the block it wrote into.
    if (uses == 1) {
        if (EngineResource* t = i->texture) {
            i->texture = nullptr;
            rdr_resource_release(t);
        }
        if (!resident(i->base.owner)) {
            gmem_free(i->read_block);
            i->read_block = nullptr;
            i->desc_address = nullptr;
            i->ready = 0;
        }
    }
    __atomic_sub_fetch(&i->base.reserved, 1u, __ATOMIC_ACQ_REL);
}

namespace {

// Slot 3 (with the flag) or slot 4 on every child but null ones and the definition itself; the
// count is read again after every call.
void each_child(FxEffectDef* d, bool set_keep, bool keep) {
    for (uint32_t j = 0; j < fx_effect_def_child_count(d); j++) {
        const int32_t idx = (int32_t)fx_rd32(d->tables[7] + 4 * j);
        // An index outside the owner's objects gives no child: 0xFFFFFFFF reads as -1 and is
        // skipped.
        FxObject* child = idx >= 0 && d->owner && idx < d->owner->object_count ? d->owner->objects[idx] : nullptr;
        // Passing over the definition itself keeps an entry that names it from recursing without
        // end.
        if (!child || child == &d->base) continue;
        if (set_keep) child->ops->set_keep(child, keep);
        else child->ops->evict(child);
    }
}

}  // namespace

void fx_effect_def_set_keep(FxEffectDef* d, bool keep) { each_child(d, true, keep); }
void fx_effect_def_evict(FxEffectDef* d) { each_child(d, false, false); }
