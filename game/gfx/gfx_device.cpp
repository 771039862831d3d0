/*
 * Holds the graphics device's life cycle, its reference counting, its command buffers and its
 * blend states. Objects are shared through counted references, and the drop that takes a count
 * from 1 to 0 destroys the object. A recording cycle ends the buffers of the old mode, queues them
 * as submitted, then acquires buffers for the new mode, reusing free ones before building more.
 * Draw code finds its buffer through the device's recording mode and, in parallel recording,
 * through the calling thread's own draw state. That thread state also remembers the last blend
 * state, so repeated binds are skipped.
 */
#include "game/gfx/gfx_device.h"

#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/foundation/module_globals.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

GfxDevice* gdev_device;
SequentialIndexBuffer* gdev_index_buffer;
BlendState* gdev_blend_states[6];
CountedRef gdev_targets[3];
int32_t gdev_frame_rate = -1;
void (*gdev_device_hook)();

namespace {

const ModuleRefs kTargets = {gdev_targets, 3};
[[maybe_unused]] const bool g_targets_exit = module_refs_register(&kTargets);
// The comma expression registers the exit handler during static initialisation and yields true for
// the flag. The handler drops the global references from last to first; cleared slots are harmless
// if the device was torn down earlier.
[[maybe_unused]] const bool g_blend_states_exit = (guest_atexit(
                                                       [](void*) {
                                                           for (int k = 6; k-- > 0;) gdev_clear(&gdev_blend_states[k]);
                                                       },
                                                       nullptr, nullptr),
                                                   true);

}  // namespace

const uint32_t kGfxDefaultBlends[6] = {0x1100F, 0x554411F, 0x111411F, 0x114413F, 0x4611F, 0x1100001};

// ---------------------------------------------------------------------------------------------
// Counted objects

void gdev_ref(void* object) {
    if (object) __atomic_add_fetch(&((GfxCounted*)object)->refs, 1, __ATOMIC_SEQ_CST);
}

// Takes one from the count but never below zero: a count of 0 stays 0 and returns false. A failed
// exchange reloads n, so the loop retries with the current value. Only the caller that moves it
// from 1 to 0 gets true, so destruction runs once however many threads release together.
bool gdev_count_drop(uint32_t* count) {
    uint32_t n = __atomic_load_n(count, __ATOMIC_RELAXED);
    do {
        if (n == 0) return false;
    } while (!__atomic_compare_exchange_n(count, &n, n - 1, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
    return n == 1;
}

void gdev_release(void* object) {
    GfxCounted* o = (GfxCounted*)object;
    if (o && gdev_count_drop(&o->refs)) o->ops->destroy(o);
}

// The new object is referenced before the old one is released. Assigning a slot its own object
// with count 1 goes 1, 2, 1; the other order would destroy it. The slot is also updated before the
// release, so a destroy that looks at it finds the new value.
void gdev_assign(void** slot, void* object) {
    gdev_ref(object);
    void* old = *slot;
    *slot = object;
    gdev_release(old);
}

void gdev_set_ref(ResourceSet* s) {
    if (s) __atomic_add_fetch(&s->refs, 1, __ATOMIC_SEQ_CST);
}

void gdev_set_release(ResourceSet* s) {
    if (s && gdev_count_drop(&s->refs)) s->ops->destroy(s);
}

void gdev_set_assign(ResourceSet** slot, ResourceSet* s) {
    gdev_set_ref(s);
    ResourceSet* old = *slot;
    *slot = s;
    gdev_set_release(old);
}

void rdr_ref_vector_resize(RefVector* v, int64_t n) {
    if (n < 0) plt_fatal("rdr_ref_vector_resize: %lld elements", (long long)n);
    if (n == v->count) return;
    if ((uint64_t)n > v->capacity) {
        // Grows to double the capacity or to n, whichever is larger: capacity 4 becomes 8 for n =
        // 5 and 20 for n = 20.
        uint64_t cap = 2 * v->capacity > (uint64_t)n ? 2 * v->capacity : (uint64_t)n;
        void** data = (void**)gmem_alloc(cap * 8);
        if (!data)
            plt_fatal("rdr_ref_vector_resize: the game heaps have no room for %llu references",
                      (unsigned long long)cap);
        // The new array takes its references before the old array drops its own, so no element
        // reaches zero during the move.
        for (int64_t i = 0; i < v->count; i++) {
            data[i] = v->data[i];
            gdev_ref(data[i]);
        }
        for (int64_t i = 0; i < v->count; i++) gdev_release(v->data[i]);
        if (!v->not_owned) gmem_free(v->data);
        v->data = data;
        v->capacity = cap;
        v->not_owned = 0;
    }
    // Shrinking releases the tail but keeps the storage. The stale pointers beyond count are not
    // read again, since growing writes null over them first.
    if (n < v->count)
        for (int64_t i = n; i < v->count; i++) gdev_release(v->data[i]);
    else
        for (int64_t i = v->count; i < n; i++) v->data[i] = nullptr;
    v->count = n;
}

// ---------------------------------------------------------------------------------------------
// Command-buffer lists

void gdev_command_list_init(GfxCommandList* l) {
    l->head.prev = l->head.next = &l->head;
    l->head.buffer = nullptr;
    l->size = 0;
}

// Links go in before the head, that is at the back, and gdev_command_list_take removes from the
// front, so buffers come out in the order they were pushed. The list allocates and frees only its
// links.
void gdev_command_list_push(GfxCommandList* l, GfxCommandBuffer* b) {
    GfxCommandLink* k = (GfxCommandLink*)plt_operator_new(sizeof(GfxCommandLink));
    k->buffer = b;
    k->next = &l->head;
    k->prev = l->head.prev;
    l->head.prev->next = k;
    l->head.prev = k;
    l->size++;
}

GfxCommandBuffer* gdev_command_list_take(GfxCommandList* l) {
    GfxCommandLink* k = l->head.next;
    if (k == &l->head) return nullptr;
    k->prev->next = k->next;
    k->next->prev = k->prev;
    l->size--;
    GfxCommandBuffer* b = k->buffer;
    plt_operator_delete(k);
    return b;
}

namespace {

void list_free_links(GfxCommandList* l) {
    while (l->size) gdev_command_list_take(l);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Command buffers

GfxCommandBuffer* rdr_command_buffer_acquire(GfxDevice* d) {
    plt_mutex_lock(&d->list_lock);
    GfxCommandBuffer* b = gdev_command_list_take(&d->free_list);
    plt_mutex_unlock(&d->list_lock);
    if (!b) {
        b = gdev_new<GfxCommandBuffer>();
        gdev_nvn(NvnSlot::CommandBufferInitialize, &b->cmd, gdev_nvn_device);
        const uint64_t granule = d->command_alignment;
        const uint64_t want = (uint64_t)(d->command_size > 0 ? d->command_size : 0);
        // Rounds the wanted size up to whole granules, with at least one. A granule of 4096 and a
        // want of 10000 give 3 granules, 12288 bytes; a want of 0 gives 1. A granule of 0 gives a
        // count of 0, which is fatal.
        const uint64_t count = granule ? ((want > granule ? want : granule) + granule - 1) / granule : 0;
        if (!count) plt_fatal("rdr_command_buffer_acquire: no command memory granule");
        b->command_memory =
            gdev_range_take(&gdev_memory->range_a, granule * count, (uint32_t)granule, "command memory");
        b->pool = gdev_pool_of(b->command_memory, &b->command_offset);
        gdev_ref(b->pool);
        const uint64_t align = d->control_alignment > 32 ? d->control_alignment : 32;
        b->control_memory =
            gmem_mspace_memalign(gmem_space_for((uint64_t)d->control_size), align, (uint64_t)d->control_size);
        if (!b->control_memory)
            plt_fatal("rdr_command_buffer_acquire: the game heaps have no %d bytes of control memory", d->control_size);
    }
    // Runs for new and reused buffers alike: a reused buffer keeps its memory blocks, and they are
    // handed to it again before the next recording.
    gdev_nvn(NvnSlot::CommandBufferAddCommandMemory, &b->cmd, b->pool ? &b->pool->pool : nullptr, b->command_offset,
             d->command_size);
    gdev_nvn(NvnSlot::CommandBufferAddControlMemory, &b->cmd, b->control_memory, d->control_size);
    return b;
}

namespace {

void end_recording(GfxDevice* d, GfxCommandBuffer* b) {
    // The handle from ending the recording is kept on the buffer, and the buffer joins the
    // submitted list in the order recordings end.
    b->handle = gdev_nvn(NvnSlot::CommandBufferEndRecording, &b->cmd);
    gdev_command_list_push(&d->submitted, b);
}

void begin_recording(GfxCommandBuffer* b, NvnMultisampleState* state) {
    gdev_nvn(NvnSlot::CommandBufferBeginRecording, &b->cmd);
    // Pools are set at the start of each recording, so draws can use descriptor ids at once.
    // Before the texture system exists there are none to set.
    if (TextureSystem* t = gdev_textures) {
        gdev_nvn(NvnSlot::CommandBufferSetTexturePool, &b->cmd, &t->texture_pool);
        gdev_nvn(NvnSlot::CommandBufferSetSamplerPool, &b->cmd, &t->sampler_pool);
    }
    gdev_nvn(NvnSlot::CommandBufferBindMultisampleState, &b->cmd, state);
}

}  // namespace

void rdr_command_buffers_cycle(GfxDevice* d, int32_t mode) {
    // First closes what the previous mode had open, judged by the device's stored mode and not by
    // the argument. The stored mode therefore has to change last, after the new buffers exist.
    switch (d->recording_mode) {
    case kGfxRecordSingle:
    case kGfxRecordAfterThreads: end_recording(d, d->single_buffer); break;
    case kGfxRecordThreads:
        for (GfxCommandBuffer* b : d->thread_buffers) end_recording(d, b);
        break;
    default: break;
    }
    PltFrame frame;
    NvnMultisampleState* state = frame.make<NvnMultisampleState>();
    gdev_nvn(NvnSlot::MultisampleStateSetDefaults, state);
    gdev_nvn(NvnSlot::MultisampleStateSetMultisampleEnable, state, 0);
    switch (mode) {
    case kGfxRecordSingle:
    case kGfxRecordAfterThreads: {
        GfxCommandBuffer* b = rdr_command_buffer_acquire(d);
        d->single_buffer = d->current = b;
        begin_recording(b, state);
        break;
    }
    case kGfxRecordThreads:
        // Parallel recording has no single current buffer; rdr_current_command_buffer picks one by
        // the thread's recorder number, 0 to 2.
        d->current = nullptr;
        for (GfxCommandBuffer*& b : d->thread_buffers) {
            b = rdr_command_buffer_acquire(d);
            begin_recording(b, state);
        }
        break;
    case kGfxRecordNone: break;
    default: plt_fatal("rdr_command_buffers_cycle: recording mode %d", mode);
    }
    d->recording_mode = mode;
}

GfxCommandBuffer* rdr_current_command_buffer(GfxDevice* d) {
    if (d->recording_mode != kGfxRecordThreads) return d->current;
    int32_t i = gdev_thread_draw_state()->recorder;
    if (i < 0 || i > 2) plt_fatal("rdr_current_command_buffer: recorder %d records in parallel", i);
    return d->thread_buffers[i];
}

// ---------------------------------------------------------------------------------------------
// Blend states

namespace {

void blend_nothing(void*) {}
void blend_delete(void* s) { plt_operator_delete(s); }

const uint32_t kEquations[6] = {1, 1, 2, 3, 4, 5};
// Indexed by the 4-bit codes of the packed word; the values go to NVN. The two numberings differ,
// for example factor code 6 maps to 9 and code 8 to 7.
const uint32_t kFactors[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};

uint32_t code(const uint32_t* table, uint32_t n, uint32_t packed, int shift, const char* what) {
    uint32_t c = (packed >> shift) & 0xF;
    if (c >= n)
        plt_fatal("rdr_blend_state_init: %s code %u (bits %d-%d of %#x) has no table entry", what, c, shift, shift + 3,
                  packed);
    return table[c];
}

}  // namespace

const GfxCountedOps gdev_blend_state_ops = {blend_nothing, blend_delete};

void rdr_blend_state_init(BlendState* s, uint32_t packed) {
    s->packed = packed;
    gdev_nvn(NvnSlot::BlendStateSetDefaults, &s->state);
    gdev_nvn(NvnSlot::BlendStateSetBlendEquation, &s->state, code(kEquations, 6, packed, 4, "equation"),
             code(kEquations, 6, packed, 8, "equation"));
    // The factors are passed from bits 12, 20, 16 and 24, not in bit order. For 0x111411F the
    // codes are 4, 1, 1, 1, which become 5, 2, 2, 2.
    gdev_nvn(NvnSlot::BlendStateSetBlendFunc, &s->state, code(kFactors, 11, packed, 12, "factor"),
             code(kFactors, 11, packed, 20, "factor"), code(kFactors, 11, packed, 16, "factor"),
             code(kFactors, 11, packed, 24, "factor"));
    // Blending counts as off only when both equation codes are 0 and the low four bits are all
    // set. 0x1100F gives 0x00F, so off; 0x1100001 gives 0x001, so on.
    s->enabled = (packed & 0xFFF) != 0x00F;
}

void rdr_blend_state_bind(const BlendState* s, NvnCommandBuffer* cb) {
    ThreadDrawState* t = gdev_thread_draw_state();
    // Compares pointers only and does not look at cb, so last_blend has to describe what this
    // thread's current command buffer has bound.
    if (t->last_blend == s) return;
    gdev_nvn(NvnSlot::CommandBufferBindBlendState, cb, &s->state);
    t->last_blend = s;
}

void rdr_device_create_blend_states(GfxDevice* d) {
    rdr_ref_vector_resize(&d->blend_states, 6);
    for (int i = 0; i < 6; i++) {
        BlendState* s = gdev_new<BlendState>();
        s->ops = &gdev_blend_state_ops;
        gdev_assign(&d->blend_states.data[i], s);
        rdr_blend_state_init(s, kGfxDefaultBlends[i]);
    }
    // The globals take a second reference beside the device's, so both sets must be dropped before
    // a state can be destroyed.
    for (int i = 0; i < 6; i++) gdev_assign((void**)&gdev_blend_states[i], d->blend_states.data[i]);
}

// ---------------------------------------------------------------------------------------------
// The device record

namespace {

void dev_nothing(GfxDevice*) {}
void dev_arg_nothing(GfxDevice*, void*) {}
uint32_t dev_50(GfxDevice*) { return 50; }
uint32_t dev_1(GfxDevice*) { return 1; }
uint32_t dev_0(GfxDevice*) { return 0; }
GfxCommandBuffer* dev_command_buffer_field(GfxDevice* d) { return d->current; }

void dev_current_framebuffer(GfxDevice* d, void** out) {
    // Returns the framebuffer of the current frame slot with an added reference that the caller
    // must release. What *out held before is overwritten without a release.
    void* fb = d->objects[kGfxFramebuffer0 + d->frame_slot];
    gdev_ref(fb);
    *out = fb;
}

void dev_set_output_size(GfxDevice* d, uint32_t width, uint32_t height) { rdr_set_render_size(d, width, height); }

}  // namespace

// The renderer's own operations of the device, whose default bodies stand until it is built.
__attribute__((weak)) void rdr_device_vsync(GfxDevice*) {}
__attribute__((weak)) void rdr_device_frame(GfxDevice*) {}
__attribute__((weak)) void rdr_device_resize(GfxDevice*) {}
// game/render defines it over the renderer context.
__attribute__((weak)) void rdr_device_bind_framebuffer(GfxDevice*, RendererContext*) {
    plt_fatal("rdr_device_bind_framebuffer: the renderer context is not built in");
}

// The entries are positional, so their order has to follow the fields of GfxDeviceOps.
const GfxDeviceOps gdev_device_ops = {
    rdr_device_final_destroy,
    rdr_device_delete,
    dev_arg_nothing,
    rdr_device_vsync,
    rdr_device_resize,
    rdr_device_frame,
    dev_set_output_size,
    dev_nothing,
    rdr_display_update,
    dev_current_framebuffer,
    dev_command_buffer_field,
    dev_0,
    rdr_device_bind_framebuffer,
    rdr_current_command_buffer,
    dev_50,
    dev_1,
    dev_nothing,
};

void rdr_device_construct(GfxDevice* d) {
    // Zeroing comes first because gdev_assign below releases whatever a slot held, and a null slot
    // releases nothing.
    plt_memset(d, 0, sizeof *d);
    const char* name = gfx_data().object_name;
    for (int i = 0; i < 3; i++) {
        RenderTargetSet* fb = gdev_target_set_new(name);
        gdev_assign(&d->objects[kGfxFramebuffer0 + i], fb);
    }
    for (int i = kGfxWindowTarget0; i <= kGfxColorTarget; i++) {
        RenderTarget* t = gdev_target_new(name);
        d->objects[i] = t;   // the new target's one reference
    }
    d->base_flag = 1;
    d->vsync = 1;
    for (PltEvent& e : d->events) plt_event_init(&e, false, 0);
    gdev_command_list_init(&d->free_list);
    gdev_command_list_init(&d->in_flight);
    gdev_command_list_init(&d->spare);
    gdev_command_list_init(&d->submitted);
    plt_mutex_init(&d->list_lock, true, 0);
    d->ops = &gdev_device_ops;
}

void rdr_device_first_framebuffer(GfxDevice* d, void** out) {
    void* fb = d->objects[kGfxFramebuffer0];
    gdev_ref(fb);
    *out = fb;
}

void rdr_device_final_destroy(GfxDevice* d) {
    d->ops = &gdev_device_ops;
    for (BlendState*& s : gdev_blend_states) gdev_clear(&s);
    // These elements are not counted, so the array is just emptied and freed. The blend states
    // below are resized to 0 first, which releases each one before the storage goes.
    d->plain.count = 0;
    if (d->plain.capacity) {
        if (!d->plain.not_owned) gmem_free(d->plain.data);
        d->plain.data = nullptr;
        d->plain.capacity = 0;
    }
    rdr_ref_vector_resize(&d->blend_states, 0);
    if (!d->blend_states.not_owned) gmem_free(d->blend_states.data);
    d->blend_states.data = nullptr;
    d->blend_states.capacity = 0;
    d->blend_states.not_owned = 0;
    rdr_device_destroy(d);
}

void rdr_device_destroy(GfxDevice* d) {
    // The list lock goes first and the lists are emptied without it, so no other thread may still
    // be using the device.
    plt_mutex_finalize(&d->list_lock);
    list_free_links(&d->submitted);
    list_free_links(&d->spare);
    list_free_links(&d->in_flight);
    list_free_links(&d->free_list);
    app_callable_destroy(&d->resize_callback);
    gdev_clear(&d->material);
    for (int i = 2; i >= 0; i--) plt_event_finalize(&d->events[i]);
    gdev_clear(&d->counter_pool);
    for (int i = 3; i >= 0; i--) {
        EngineResource* r = d->resources[i];
        // The slot is emptied before the release, so nothing reached from the release finds the
        // old pointer in it.
        d->resources[i] = nullptr;
        if (r) rdr_resource_release(r);
    }
    for (int i = 7; i >= 0; i--) gdev_clear(&d->objects[i]);
}

void rdr_device_delete(GfxDevice* d) {
    rdr_device_final_destroy(d);
    plt_operator_delete(d);
}

void rdr_device_hook() {
    if (GfxDevice* d = gdev_device) d->ops->vsync(d);
}

// A word of -1 means 60 and 0 defers to the global setting, where -1 again means 60 and other
// negative values mean 0. Any other word is the rate itself.
uint32_t gdev_frame_rate_of(int32_t word) {
    if (word == -1) return 60;
    if (word != 0) return (uint32_t)word;
    int32_t g = __atomic_load_n(&gdev_frame_rate, __ATOMIC_RELAXED);
    return g == -1 ? 60 : g < 0 ? 0 : (uint32_t)g;
}

// Display refreshes per frame, counted from 60: a rate of 60 gives 1, 30 gives 2, and 40 gives 1
// because the division truncates. With vsync off or a rate of 0 the result is 0, which also avoids
// dividing by zero.
uint32_t gdev_present_interval(uint8_t vsync, uint32_t rate) { return vsync && rate ? 60 / rate : 0; }

// ---------------------------------------------------------------------------------------------
// The calling thread's recording fields

namespace {
// One per thread, so the recorder number and the last bound blend state need no lock.
thread_local ThreadDrawState t_draw;
}  // namespace

ThreadDrawState* gdev_thread_draw_state() { return &t_draw; }
