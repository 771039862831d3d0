// Audio memory: the shared pool carved by the range allocator, dedicated pools for what does not
// fit, buffers over either, and the retirement and reaping of dedicated pools the renderer has let
// go.
#include <cstring>

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/sound/sound.h"


namespace {

constexpr uint64_t kPage = 4096;

uint64_t page_align(uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }

// The mask needs a power of two; 0 counts as 1 and leaves the pointer as it is. With alignment 64,
// 0x1001 becomes 0x1040.
uint8_t* align_ptr(uint8_t* p, uint64_t alignment) {
    const uint64_t a = alignment ? alignment : 1;
    return (uint8_t*)(((uintptr_t)p + a - 1) & ~(uintptr_t)(a - 1));
}

// The count of 1 is the creator's reference, so whoever stores the new pool takes it over without
// a further add_ref.
void pool_base_init(AudioMemoryPool* p, const AudioMemoryPoolOps* ops) {
    p->ops = ops;
    p->refs = 1;
    plt_mutex_init(&p->mutex, true, 0);
}

// Shared pool.

SharedAudioPool* shared_of(AudioMemoryPool* p) { return (SharedAudioPool*)p; }

void shared_create(AudioMemoryPool* p, uint64_t size) {
    SharedAudioPool* s = shared_of(p);
    p->requested = size;
    p->size = page_align(size);
    p->data = (uint8_t*)gmem_alloc_aligned(kPage, p->size);
    if (!p->data) plt_fatal("gsys_audio_shared_pool: the game heaps have no %llu bytes of audio memory",
                            (unsigned long long)p->size);
    memset(p->data, 0, p->size);
    memset(&s->range, 0, sizeof s->range);
    // The range allocator starts with a single released block that spans the whole pool, and later
    // ranges are carved from it.
    s->range.head.base = (uint64_t)(uintptr_t)p->data;
    s->range.head.size = p->size;
    s->range.head.tag = kRangeReleased;
}

void* shared_allocate(AudioMemoryPool* p, uint64_t size, uint64_t alignment) {
    return gmem_range_alloc(&shared_of(p)->range, size, (uint32_t)alignment);
}

void shared_free(AudioMemoryPool* p, void* address) { gmem_range_free(&shared_of(p)->range, address); }

void shared_dtor(AudioMemoryPool* p) { plt_mutex_finalize(&p->mutex); }

void shared_destroy(AudioMemoryPool* p) {
    shared_dtor(p);
    plt_operator_delete(p);
}

const AudioMemoryPoolOps kSharedOps = {shared_dtor, shared_destroy, shared_allocate, shared_free, shared_create};

// Dedicated pool.

DedicatedAudioPool* dedicated_of(AudioMemoryPool* p) { return (DedicatedAudioPool*)p; }

void dedicated_create(AudioMemoryPool* p, uint64_t size) {
    DedicatedAudioPool* d = dedicated_of(p);
    p->requested = size;
    p->size = page_align(size);
    p->data = (uint8_t*)gmem_alloc_aligned(kPage, p->size);
    if (!p->data) plt_fatal("gsys_audio_buffer: the game heaps have no %llu bytes of audio memory",
                            (unsigned long long)p->size);
    d->start = d->cursor = p->data;
    d->end = p->data + p->size;
}

// Carves forward from cursor; a request that does not fit returns null and leaves cursor
// unchanged. r is compared with end first, because alignment may push it past end and the
// difference would then turn into a huge unsigned value.
void* dedicated_allocate(AudioMemoryPool* p, uint64_t size, uint64_t alignment) {
    DedicatedAudioPool* d = dedicated_of(p);
    uint8_t* r = align_ptr(d->cursor, alignment);
    if (r > d->end || size > (uint64_t)(d->end - r)) return nullptr;
    d->cursor = r + size;
    return r;
}

// Single blocks are not given back; the memory returns in one piece when the pool is destroyed.
void dedicated_free(AudioMemoryPool*, void*) {}

void dedicated_dtor(AudioMemoryPool* p) {
    if (p->data) gmem_free(p->data);
    p->data = nullptr;
    plt_mutex_finalize(&p->mutex);
}

void dedicated_destroy(AudioMemoryPool* p) {
    dedicated_dtor(p);
    plt_operator_delete(p);
}

const AudioMemoryPoolOps kDedicatedOps = {dedicated_dtor, dedicated_destroy, dedicated_allocate, dedicated_free,
                                          dedicated_create};

// Buffers.

void buffer_dtor(AudioBuffer* b) {
    // A shared range goes back to the allocator at once. A dedicated pool may still be in use by
    // the renderer, so it is handed over for retirement before the release below drops the
    // buffer's reference. With no sound system there is nobody to hand it to, and that release
    // alone decides its fate.
    if (b->shared)
        b->pool->ops->free(b->pool, b->shared);
    else if (SoundSystem* s = __atomic_load_n(&gsys_sound_system, __ATOMIC_ACQUIRE))
        s->ops->pool_retire(s, b->pool);
    gsys_audio_pool_release(b->pool);
    b->pool = nullptr;
}

void buffer_destroy(AudioBuffer* b) {
    buffer_dtor(b);
    plt_operator_delete(b);
}

const AudioBufferOps kBufferOps = {buffer_dtor, buffer_destroy};

}  // namespace

SharedAudioPool* gsys_audio_shared_pool_new(const char* name) {
    SharedAudioPool* s = (SharedAudioPool*)plt_operator_new(sizeof(SharedAudioPool));
    memset(s, 0, sizeof *s);
    pool_base_init(&s->base, &kSharedOps);
    // The memset left the last byte zero and the copy stops short of it, so a longer name is cut
    // but still terminated.
    strncpy(s->name, name ? name : "", sizeof s->name - 1);
    return s;
}

void gsys_audio_pool_add_ref(AudioMemoryPool* p) {
    if (p) __atomic_add_fetch(&p->refs, 1, __ATOMIC_ACQ_REL);
}

void gsys_audio_pool_release(AudioMemoryPool* p) {
    if (p && __atomic_sub_fetch(&p->refs, 1, __ATOMIC_ACQ_REL) == 0) p->ops->destroy(p);
}

// Tries the shared pool and falls back to a pool of its own. b->shared records which it was:
// non-null for a range of the shared pool, null for a dedicated pool, and the other buffer
// functions branch on it. Either way the buffer holds one pool reference. A size of 0 still takes
// one page.
AudioBuffer* gsys_audio_buffer_new(SoundSystem* s, uint64_t size) {
    AudioBuffer* b = (AudioBuffer*)plt_operator_new(sizeof(AudioBuffer));
    memset(b, 0, sizeof *b);
    b->ops = &kBufferOps;
    b->refs = 1;
    AudioMemoryPool* shared = &s->shared_pool->base;
    gsys_audio_pool_add_ref(shared);
    b->pool = shared;
    const uint64_t a = page_align(size ? size : 1);
    plt_mutex_lock(&shared->mutex);
    b->shared = (uint8_t*)shared->ops->allocate(shared, a, 64);
    plt_mutex_unlock(&shared->mutex);
    if (b->shared) {
        b->base = b->cursor = b->shared;
        b->end = b->shared + a;
        return b;
    }
    DedicatedAudioPool* d = (DedicatedAudioPool*)plt_operator_new(sizeof(DedicatedAudioPool));
    memset(d, 0, sizeof *d);
    pool_base_init(&d->base, &kDedicatedOps);
    b->pool = &d->base;
    // The buffer now owns the dedicated pool's initial reference, so the one it took on the shared
    // pool goes back.
    gsys_audio_pool_release(shared);
    d->base.ops->create(&d->base, a);
    plt_mutex_lock(&s->mutex);
    plt_audio_pool_add(&s->config, &d->base.record, d->base.data, d->base.size);
    // Attachment is merely requested here; gsys_audio_pool_wait_attached polls for its completion.
    plt_audio_pool_request_attach(&d->base.record);
    plt_mutex_unlock(&s->mutex);
    return b;
}

void* gsys_audio_buffer_alloc(AudioBuffer* b, uint64_t size, uint64_t alignment) {
    if (!b->shared) return b->pool->ops->allocate(b->pool, size, alignment);
    uint8_t* r = align_ptr(b->cursor, alignment);
    if (r > b->end || size > (uint64_t)(b->end - r)) return nullptr;
    b->cursor = r + size;
    return r;
}

uint8_t* gsys_audio_buffer_address(const AudioBuffer* b) { return b->shared ? b->shared : b->pool->data; }

void gsys_audio_buffer_add_ref(AudioBuffer* b) {
    if (b) __atomic_add_fetch(&b->refs, 1, __ATOMIC_ACQ_REL);
}

void gsys_audio_buffer_release(AudioBuffer* b) {
    if (b && __atomic_sub_fetch(&b->refs, 1, __ATOMIC_ACQ_REL) == 0) b->ops->destroy(b);
}

// Takes over the caller's reference to b instead of adding one. The slot is rewritten before the
// old buffer is released, so it does not point at a destroyed one. Passing the buffer already in
// the slot drops one of its references, which balances the one handed in.
void gsys_audio_buffer_assign(AudioBuffer** slot, AudioBuffer* b) {
    AudioBuffer* old = *slot;
    *slot = b;
    gsys_audio_buffer_release(old);
}

void gsys_audio_pool_wait_attached(AudioMemoryPool* p) {
    SoundSystem* s = gsys_sound_system;
    for (;;) {
        if (s) plt_mutex_lock(&s->mutex);
        plt_mutex_lock(&p->mutex);
        const uint32_t state = plt_audio_pool_get_state(&p->record);
        plt_mutex_unlock(&p->mutex);
        if (s) plt_mutex_unlock(&s->mutex);
        // The shared pool of a renderer that is not set up has no record and never attaches.
        if (state == kPltPoolAttached || !p->record.state) return;
        // Both locks are free at this point, so other threads can take them between polls.
        plt_yield_thread();
        plt_sleep_thread(500000);
    }
}

// Requests the detach and queues the pool for gsys_audio_pool_reap, with the node's own reference
// keeping the memory. The system mutex comes first here and in the reaper; this order matters
// because the two take the pool mutex and pool_lock in opposite orders.
void gsys_audio_pool_retire(SoundSystem* s, AudioMemoryPool* p) {
    plt_mutex_lock(&s->mutex);
    plt_mutex_lock(&p->mutex);
    plt_audio_pool_request_detach(&p->record);
    app_spin_lock(&s->pool_lock);
    RetiredPool* n = (RetiredPool*)plt_operator_new(sizeof(RetiredPool));
    gsys_audio_pool_add_ref(p);
    n->pool = p;
    RetiredPool* head = &s->retired_pools;
    // Inserting before the head puts the node at the tail of the circular list. On an empty list
    // head->prev is head itself, so the node becomes both first and last.
    n->prev = head->prev;
    n->next = head;
    head->prev->next = n;
    head->prev = n;
    s->retired_count++;
    app_spin_unlock(&s->pool_lock);
    plt_mutex_unlock(&p->mutex);
    plt_mutex_unlock(&s->mutex);
}

void gsys_audio_pool_reap(SoundSystem* s) {
    plt_mutex_lock(&s->mutex);
    app_spin_lock(&s->pool_lock);
    RetiredPool* head = &s->retired_pools;
    for (RetiredPool* n = head->next; n != head;) {
        RetiredPool* next = n->next;
        AudioMemoryPool* p = n->pool;
        // The node's reference is dropped while p->mutex is held, and destroying the pool there
        // would finalise a locked mutex. With this extra reference, a pool held by its node alone
        // goes from 1 to 2, back to 1, and reaches 0 after the unlock.
        gsys_audio_pool_add_ref(p);
        plt_mutex_lock(&p->mutex);
        // A pool that is still attached stays in the list for a later call, since the renderer may
        // still read its memory.
        if (!plt_audio_pool_is_attached(&p->record)) {
            plt_audio_pool_remove(&s->config, &p->record);
            n->prev->next = n->next;
            n->next->prev = n->prev;
            s->retired_count--;
            gsys_audio_pool_release(p);
            plt_operator_delete(n);
        }
        plt_mutex_unlock(&p->mutex);
        gsys_audio_pool_release(p);
        n = next;
    }
    app_spin_unlock(&s->pool_lock);
    plt_mutex_unlock(&s->mutex);
}
