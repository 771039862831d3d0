// The game's graphics bring-up: the driver's memory, the procedure table and device, pools A and
// B with their allocators, the scratch ring, the layout registry, the deferred-free queue, the
// shader-code heap, the device record with its queue, window, command buffers, syncs and counter
// reports, the descriptor pools and default samplers, the shared index buffer, the built-in
// full-screen objects and the default blend states.
#include <initializer_list>

#include "game/foundation/app_thread.h"
#include "game/foundation/copy_queue.h"
#include "game/foundation/heaps.h"
#include "game/foundation/vsync.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_textures.h"
#include "game/services/startup.h"
#include "platform_modules/plt.h"

VertexLayoutRegistry* gdev_layout_registry;

// The small record the bring-up keeps zeroed in a global.
uint8_t* gdev_spare_record;

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t kGraphicsHeap = 32 * MiB;
constexpr uint64_t kDriverMemory = 8 * MiB, kDriverAlignment = 64 * 1024;
constexpr uint32_t kLayoutCapacity = 256;
// The values run from 0 to 65534, so 0xffff, the usual 16-bit restart index, never occurs. At two
// bytes each they take 131070 bytes, just inside the 131072 of kIndexBytes.
constexpr uint32_t kIndexCount = 65535;
constexpr uint64_t kIndexBytes = 128 * 1024;
constexpr uint32_t kCounterBytes = kGfxReports * 16;

enum : int32_t {
    kPropA = 0,
    kPropB = 1,
    kPropCommandAlignment = 0x13,
    kPropControlAlignment = 0x14,
    kPropQueueCommand = 0x52,
    kPropQueueCompute = 0x55,
    kPropQueueControl = 0x5c,
};

// An alignment of 0 asks for the heap's ordinary block. Running out of memory is fatal here, which
// is why the callers use the result without a null check.
void* heap_block(uint64_t size, uint64_t alignment, const char* what) {
    void* p = alignment ? gmem_alloc_aligned(alignment, size) : gmem_alloc(size);
    if (!p) plt_fatal("gdev_device_init: the game heaps have no %llu bytes for %s", (unsigned long long)size, what);
    return p;
}

template <class T>
T* zeroed(const char* what) {
    // No constructor runs for T: the zero bytes are its whole initial state, so T must be a type
    // for which all zeros is a valid start. Only an alignment above 16 goes through the aligned
    // allocation.
    T* p = (T*)heap_block(sizeof(T), alignof(T) > 16 ? alignof(T) : 0, what);
    plt_memset(p, 0, sizeof(T));
    return p;
}

// A pool size in MiB plus 3 MiB, down to a multiple of 4 MiB, in bytes.
uint32_t pool_bytes(uint32_t mib, const char* which) {
    // 4092 is the last size that fits: 4092 + 3 is 4095 MiB, rounded down to 4092, whereas 4093 +
    // 3 is 4096 MiB, which is 2^32 bytes and would become 0 in 32 bits.
    if (mib > 4092) plt_fatal("gdev_device_init: pool %s of %u MiB does not fit the device's 32-bit sizes", which, mib);
    // For whole MiB this rounds up to the next multiple of 4: 5 becomes 8, 4 stays 4 and 0 stays
    // 0. The sum is formed in 64 bits before the cast.
    return (uint32_t)(((uint64_t)mib + 3) * MiB) & ~(uint32_t)(4 * MiB - 1);
}

// Returns 0 when the platform refuses the block; general_pool passes the result on as the pool's
// storage.
uint64_t memory_block(uint64_t size) {
    uint64_t a = 0;
    return plt_alloc_memory_block(&a, size) == 0 ? a : 0;
}

GfxPoolObject* general_pool(uint64_t size) {
    GfxPoolObject* p = gdev_pool_object_new();
    gdev_pool_object_init(p, memory_block(size), size, kGfxPoolGeneral);
    return p;
}

void memory_manager(const GfxDeviceConfig& c) {
    GfxMemoryManager* m = zeroed<GfxMemoryManager>("the graphics memory manager");
    m->size_a = pool_bytes(c.pool_a_mib, "A");
    m->size_b = pool_bytes(c.pool_b_mib, "B");
    gdev_assign(&m->pool_a, general_pool(m->size_a));
    gdev_assign(&m->pool_b, general_pool(m->size_b));
    // Range A hands out addresses inside this CPU mapping, while range B hands out addresses
    // inside pool B's own storage. The mapping therefore has to exist before range A is set up.
    m->cpu_a = gdev_nvn(NvnSlot::MemoryPoolMap, &m->pool_a->pool);
    if (!m->cpu_a) plt_fatal("gdev_device_init: pool A has no CPU mapping");
    m->storage_b = m->pool_b->storage;
    const GfxGameData& g = gfx_data();
    gdev_range_init(&m->range_a, m->cpu_a, m->size_a, g.range_name_a);
    gdev_range_init(&m->range_b, m->storage_b, m->size_b, g.range_name_b);
    m->gpu_a = gdev_nvn(NvnSlot::MemoryPoolGetBufferAddress, &m->pool_a->pool);
    m->gpu_b = gdev_nvn(NvnSlot::MemoryPoolGetBufferAddress, &m->pool_b->pool);
    // Published once both ranges and both GPU base addresses are filled in. The scratch ring, the
    // counter buffer and the index buffer all take their memory through this global, so they come
    // later in the bring-up.
    gdev_memory = m;
    if (AppCopyQueue* q = gsys_copy_queue) q->free_fn = gdev_graphics_free;
}

void scratch_ring(const GfxDeviceConfig& c) {
    // 4096 MiB shifted left by 20 is 2^32, which no longer fits the 32-bit G and C below.
    if (c.gpu_scratch_mib >= 4096 || c.cpu_scratch_mib >= 4096)
        plt_fatal("gdev_device_init: scratch regions of %u and %u MiB do not fit 32 bits", c.gpu_scratch_mib,
                  c.cpu_scratch_mib);
    FrameScratchRing* r = zeroed<FrameScratchRing>("the frame scratch ring");
    const uint32_t G = c.gpu_scratch_mib << 20, C = c.cpu_scratch_mib << 20;
    r->gpu_size = G;
    r->cpu_size = C;
    // Three regions of G bytes, but never less than 1 MiB in total: G = 0 still takes 1 MiB, and G
    // = 2 MiB takes 6 MiB.
    const uint64_t gpu_bytes = gdev_round_up(3ull * G > MiB ? 3ull * G : MiB, MiB);
    const uint64_t gpu = gdev_range_take(&gdev_memory->range_b, gpu_bytes, (uint32_t)MiB, "the GPU scratch ring");
    // With C = 0 one byte is still requested, so heap_block gets a nonzero size and the three CPU
    // addresses are all the same real block.
    const uint64_t cpu = (uint64_t)(uintptr_t)heap_block(C ? 3ull * C : 1, MiB, "the CPU scratch ring");
    for (int i = 0; i < 3; i++) {
        // The product is widened first because twice G can pass 32 bits: with G = 3 GiB, region 2
        // starts 6 GiB in.
        r->gpu[i] = gpu + (uint64_t)i * G;
        r->cpu[i] = cpu + (uint64_t)i * C;
    }
    gdev_scratch = r;
}

void layout_registry() {
    VertexLayoutRegistry* reg = zeroed<VertexLayoutRegistry>("the vertex-layout registry");
    // Room for all 256 records is taken at once. Users such as the sprite table keep pointers into
    // this array, so moving it would leave them dangling.
    reg->begin = reg->end = (VertexLayout*)plt_operator_new(kLayoutCapacity * sizeof(VertexLayout));
    reg->cap = reg->begin + kLayoutCapacity;
    // Record 0 is the empty layout, so it has to go in before anything else is registered.
    plt_memcpy(reg->end++, gdev_empty_layout(), sizeof(VertexLayout));
    gdev_layout_registry = reg;
}

const ResourceOwnerOps kShaderHeapOps = {[](ResourceOwner* o) { gdev_owner_destroy(o); },
                                         [](ResourceOwner* o) { gdev_owner_delete(o); }, gdev_owner_noop};

void shader_heap(const GfxDeviceConfig& c) {
    ShaderCodeHeap* h = gdev_new<ShaderCodeHeap>();
    h->owner.ops = &kShaderHeapOps;
    h->flag = 1;
    GfxPoolObject* pool = gdev_pool_object_new();
    // The storage argument is 0 here, and the range below is laid over pool->storage, so the pool
    // must be initialised before the range.
    gdev_pool_object_init(pool, 0, (uint64_t)c.shader_pool_mib * MiB, kGfxPoolShader);
    gdev_assign(&h->pool, pool);
    gdev_range_init(&h->range, pool->storage, pool->size, gfx_data().shader_range_name);
    h->range_flag = 1;
    gdev_shader_memory = h;
}

// ---------------------------------------------------------------------------------------------
// The device record's set-up

void queue(GfxDevice* d) {
    const int32_t compute = gdev_device_property(kPropQueueCompute);
    const int32_t control = gdev_device_property(kPropQueueControl);
    const int32_t command = gdev_device_property(kPropQueueCommand);
    PltFrame frame;
    NvnQueueBuilder* b = frame.make<NvnQueueBuilder>();
    gdev_nvn(NvnSlot::QueueBuilderSetDefaults, b);
    gdev_nvn(NvnSlot::QueueBuilderSetDevice, b, gdev_nvn_device);
    gdev_nvn(NvnSlot::QueueBuilderSetCommandMemorySize, b, command);
    gdev_nvn(NvnSlot::QueueBuilderSetCommandFlushThreshold, b, command);
    gdev_nvn(NvnSlot::QueueBuilderSetComputeMemorySize, b, compute);
    gdev_nvn(NvnSlot::QueueBuilderSetControlMemorySize, b, control);
    // The size depends on the command, compute and control sizes set above, so it is asked for
    // only after them. The memory then belongs to the queue and has to live as long as it does;
    // the builder is needed only until the initialise call.
    const uint64_t size = gdev_nvn(NvnSlot::QueueBuilderGetQueueMemorySize, b);
    void* memory = heap_block(size, 4096, "the queue memory");
    gdev_nvn(NvnSlot::QueueBuilderSetQueueMemory, b, memory, size);
    gdev_nvn(NvnSlot::QueueInitialize, &d->queue, b);
}

void display(GfxDevice* d) {
    plt_vi_initialize();
    plt_vi_open_default_display(&d->display);
    plt_vi_create_layer(&d->layer, d->display);
    plt_vi_get_native_window(&d->native_window, d->layer);
    plt_vi_get_display_vsync_event(&app_vsync.vsync_event, d->display);
    // Signalled after the vsync event has been obtained, so that a thread released by device_ready
    // finds the event in place.
    plt_event_signal(&app_vsync.device_ready);
    gdev_device_hook = rdr_device_hook;
}

void output_targets(GfxDevice* d) {
    for (int i = 0; i < 3; i++) {
        RenderTarget* t = gdev_target_new(nullptr);
        t->ops->init_color(t, 0, 1920, 1080, 9, nullptr);
        t->ops->set_name(t, gfx_data().target_names[i]);
        // The old entry's reference is dropped first, because the plain store that follows takes
        // over the new target's reference without counting another.
        gdev_clear(&d->objects[kGfxWindowTarget0 + i]);
        d->objects[kGfxWindowTarget0 + i] = t;   // the new target's one reference
    }
}

void window(GfxDevice* d, uint32_t interval) {
    PltFrame frame;
    NvnWindowBuilder* b = frame.make<NvnWindowBuilder>();
    NvnTexture** textures = (NvnTexture**)frame.alloc(3 * sizeof(NvnTexture*));
    // The window presents these three colour textures, so output_targets must have filled the
    // window target entries already.
    for (int i = 0; i < 3; i++) textures[i] = &((RenderTarget*)d->objects[kGfxWindowTarget0 + i])->color->texture;
    gdev_nvn(NvnSlot::WindowBuilderSetDefaults, b);
    gdev_nvn(NvnSlot::WindowBuilderSetDevice, b, gdev_nvn_device);
    gdev_nvn(NvnSlot::WindowBuilderSetNativeWindow, b, d->native_window);
    gdev_nvn(NvnSlot::WindowBuilderSetTextures, b, 3, textures);
    gdev_nvn(NvnSlot::WindowBuilderSetPresentInterval, b, interval);
    gdev_nvn(NvnSlot::WindowInitialize, &d->window, b);
}

void worker_main(void* device) { rdr_display_watch_thread((GfxDevice*)device); }

void worker(GfxDevice* d) {
    // The thread record is on the heap because the thread goes on after this call returns. It
    // starts at once and is given the device pointer itself.
    AppThread* t = (AppThread*)heap_block(sizeof(AppThread), alignof(AppThread), "the device's worker thread");
    plt_memset(t, 0, sizeof *t);
    app_thread_start_fn(t, worker_main, d, 0x200, kAppThreadStartNow, gfx_data().worker_name);
}

void counter_buffer(GfxDevice* d) {
    const uint64_t a = gdev_range_take(&gdev_memory->range_b, kCounterBytes, 32, "the counter buffer");
    uint64_t offset;
    // The buffer builder needs a pool and an offset rather than an address, so the address is
    // turned back into both. The device's reference keeps that pool alive under the buffer.
    gdev_assign(&d->counter_pool, gdev_pool_of(a, &offset));
    PltFrame frame;
    NvnBufferBuilder* b = frame.make<NvnBufferBuilder>();
    gdev_nvn(NvnSlot::BufferBuilderSetDefaults, b);
    gdev_nvn(NvnSlot::BufferBuilderSetDevice, b, gdev_nvn_device);
    gdev_nvn(NvnSlot::BufferBuilderSetStorage, b, d->counter_pool ? &d->counter_pool->pool : nullptr, offset,
             kCounterBytes);
    gdev_nvn(NvnSlot::BufferInitialize, &d->counter_buffer, b);
    const uint64_t gpu = gdev_nvn(NvnSlot::BufferGetAddress, &d->counter_buffer);
    for (uint32_t i = 0; i < kGfxReports; i++) {
        // Both tables point at the same 16-byte report, once as the GPU sees it and once as the
        // CPU does: report 2 is 32 bytes past either base.
        d->report_gpu[i] = gpu + 16 * i;
        d->report_cpu[i] = a + 16 * i;
    }
    d->frame_slot = 0;
}

// The report items' areas, one per frame slot: a frame's reports fence and wait on the syncs of
// its slot's area in turn.
void report_areas(GfxDevice* d) {
    // The area is walked as an array of NvnSync, so the slot stride must equal the size of one
    // sync or slot i would lie elsewhere.
    static_assert(sizeof(NvnSync) == kGfxReportSlotBytes);
    constexpr uint64_t bytes = (uint64_t)kGfxReportSlots * kGfxReportSlotBytes;
    for (uint64_t& area : d->report_area) {
        NvnSync* slots = (NvnSync*)heap_block(bytes, kGfxReportSlotBytes, "the report areas");
        plt_memset(slots, 0, bytes);
        for (uint32_t i = 0; i < kGfxReportSlots; i++) gdev_nvn(NvnSlot::SyncInitialize, &slots[i], gdev_nvn_device);
        area = (uint64_t)(uintptr_t)slots;
    }
    d->report_slot_counter = 0;
}

void device_setup(GfxDevice* d, const GfxDeviceConfig& c) {
    d->gpu_tick_frequency = 1000000000ull;
    gdev_device_property(kPropA);
    gdev_device_property(kPropB);
    gdev_nvn(NvnSlot::DeviceSetDepthMode, gdev_nvn_device, 1);
    queue(d);
    d->command_alignment = (uint32_t)gdev_device_property(kPropCommandAlignment);
    d->control_alignment = (uint32_t)gdev_device_property(kPropControlAlignment);
    // A zero alignment would leave the rounding below without a meaningful multiple.
    if (!d->command_alignment || !d->control_alignment)
        plt_fatal("gdev_device_init: the device gives no command or control memory alignment");
    const uint64_t bytes = (uint64_t)c.command_memory_kib * 1024;
    const uint64_t command = gdev_round_up(bytes, d->command_alignment),
                   control = gdev_round_up(bytes, d->control_alignment);
    // The sizes are kept in signed 32-bit fields, so a rounded value above 0x7fffffff would turn
    // negative.
    if (command > 0x7fffffff || control > 0x7fffffff)
        plt_fatal("gdev_device_init: %u KiB of command memory do not fit the device's sizes", c.command_memory_kib);
    d->command_size = (int32_t)command;
    d->control_size = (int32_t)control;
    gdev_nvn(NvnSlot::DeviceSetWindowOriginMode, gdev_nvn_device, 1);
    // The buffers gather on a local list first, so list_lock is held only while they move to the
    // free list and not while they are being acquired.
    GfxCommandList local;
    gdev_command_list_init(&local);
    for (uint32_t i = 0; i < kGfxCommandBuffers; i++) gdev_command_list_push(&local, rdr_command_buffer_acquire(d));
    plt_mutex_lock(&d->list_lock);
    while (GfxCommandBuffer* b = gdev_command_list_take(&local)) gdev_command_list_push(&d->free_list, b);
    plt_mutex_unlock(&d->list_lock);
    gdev_nvn(NvnSlot::QueueFlush, &d->queue);
    gdev_nvn(NvnSlot::QueueFinish, &d->queue);
    display(d);
    output_targets(d);
    // The present interval is worked out from the frame rate, so the rate is set before the window
    // is built.
    d->frame_rate = gdev_frame_rate_of(gfx_data().frame_rate);
    window(d, gdev_present_interval(d->vsync, d->frame_rate));
    gdev_nvn(NvnSlot::SyncInitialize, &d->acquire_sync, gdev_nvn_device);
    for (NvnSync& s : d->frame_syncs) gdev_nvn(NvnSlot::SyncInitialize, &s, gdev_nvn_device);
    gdev_device_hook = rdr_device_hook;
    gdev_clear(&d->objects[kGfxDepthTarget]);
    gdev_clear(&d->objects[kGfxColorTarget]);
    d->ops->set_output_size(d, c.output_width, c.output_height);
    worker(d);
    counter_buffer(d);
    report_areas(d);
    d->sync_count = c.sync_count;
    for (NvnSync*& set : d->sync_sets) {
        set = (NvnSync*)heap_block((uint64_t)c.sync_count * sizeof(NvnSync), 0, "the frame sync arrays");
        plt_memset(set, 0, (uint64_t)c.sync_count * sizeof(NvnSync));
        for (uint32_t i = 0; i < c.sync_count; i++) gdev_nvn(NvnSlot::SyncInitialize, &set[i], gdev_nvn_device);
    }
    d->sync_index = 0;
    d->report_ticks[d->frame_slot] = plt_get_system_tick();
    // The report below is recorded into d->current, so recording has to be under way before it.
    // Its slot is the one whose CPU tick was just stored.
    rdr_command_buffers_cycle(d, kGfxRecordSingle);
    gdev_nvn(NvnSlot::CommandBufferReportCounter, &d->current->cmd, 0, d->report_gpu[d->frame_slot]);
}

// ---------------------------------------------------------------------------------------------
// After the device record

const GfxCountedOps kIndexBufferOps = {[](void*) {},
                                       [](void* p) {
                                           SequentialIndexBuffer* b = (SequentialIndexBuffer*)p;
                                           // The GPU may still be reading the indices, so their
                                           // memory goes through the deferred free, while the
                                           // small CPU-side record can be deleted at once.
                                           gdev_deferred_free(b->address, kGfxFreeRangeA);
                                           plt_operator_delete(b);
                                       }};

void index_buffer() {
    SequentialIndexBuffer* b = gdev_new<SequentialIndexBuffer>();
    b->ops = &kIndexBufferOps;
    b->count = kIndexCount;
    b->address = gdev_range_take(&gdev_memory->range_a, kIndexBytes, 32, "the sequential index buffer");
    uint16_t* idx = (uint16_t*)(uintptr_t)b->address;
    for (uint32_t i = 0; i < kIndexCount; i++) idx[i] = (uint16_t)i;
    // The indices were written through the CPU mapping, and the flush makes them visible to the
    // GPU. The offset counts from the start of the pool's mapping, and the length covers the 65535
    // two-byte indices.
    gdev_nvn(NvnSlot::MemoryPoolFlushMappedRange, &gdev_memory->pool_a->pool, b->address - gdev_memory->cpu_a,
             kIndexCount * 2);
    gdev_assign(&gdev_index_buffer, b);
}

void full_screen_objects(GfxDevice* d) {
    const GfxGameData& g = gfx_data();
    ShaderProgram* program = nullptr;
    gdev_program_create(&program, gdev_shader_memory, &g.program_stages[0], &g.program_stages[1]);
    // The sprite programs may be missing one by one, but the bring-up does not go on without this
    // program.
    if (!program) plt_fatal("gdev_device_init: the built-in full-screen program does not load");
    gdev_program_ops(program)->complete(program);
    const VertexLayout* layout = gdev_vertex_layout_find(gdev_layout_registry, g.layout_name);
    if (!layout) plt_fatal("gdev_device_init: the vertex layout \"%s\" is not registered", g.layout_name);
    Mesh* mesh = nullptr;
    gdev_mesh_create(&mesh, layout, 3, 2, kVertexPoolA);
    Material* m = gtex_material_take();
    // This one reference passes to d->material below, where the pointer is stored without a
    // further count; the old material is cleared just before that.
    m->refs = 1;
    gdev_assign(&m->program, program);
    gdev_mesh_assign(&m->mesh, mesh);
    gdev_assign(&m->keyed, gdev_default_keyed_state);
    plt_memcpy(m->state, g.material_state, sizeof m->state);
    gdev_material_set_program(m, &program);
    gdev_clear(&d->material);
    d->material = m;
    float* v = (float*)(uintptr_t)gdev_mesh_vertices(mesh);
    if (!v) plt_fatal("gdev_device_init: the full-screen mesh has no vertex memory");
    // Corners (-1, -1), (-1, 3) and (3, -1): the long edge x + y = 2 runs through (1, 1), so one
    // triangle covers the whole clip square and no diagonal seam crosses the screen.
    const float triangle[6] = {-1, -1, -1, 3, 3, -1};
    plt_memcpy(v, triangle, sizeof triangle);
    // The material holds its own references to the mesh and the program, so the creation
    // references can go, once the vertices are written.
    gdev_mesh_release(mesh);
    gdev_release(program);
}

}  // namespace

void gdev_device_init(const GfxDeviceConfig* config) {
    GfxDeviceConfig defaults;
    gdev_config_defaults(&defaults);
    const GfxDeviceConfig& c = config ? *config : defaults;
    // The configuration is copied to the heap because c refers either to the caller's record or to
    // the local defaults, and the latter end with this call.
    gdev_config = (GfxDeviceConfig*)heap_block(sizeof(GfxDeviceConfig), 0, "the graphics configuration");
    *gdev_config = c;

    void* heap = heap_block(kGraphicsHeap, 0, "the graphics driver's heap");
    gdev_graphics_mspace = gmem_create_mspace(heap, kGraphicsHeap);
    if (!gdev_graphics_mspace) plt_fatal("gdev_device_init: no allocator space over the graphics driver's heap");
    // The driver's allocator callbacks work on the space made just above, so they are installed
    // before the driver is initialised and can start allocating.
    plt_nv_set_graphics_allocator(rdr_gfx_alloc_cb, rdr_gfx_free_cb, rdr_gfx_realloc_cb, gdev_graphics_mspace);
    plt_nv_initialize_graphics(heap_block(kDriverMemory, kDriverAlignment, "the graphics driver's work memory"),
                               kDriverMemory);
    // Every gdev_nvn call goes through this table, so it is filled before memory_manager makes the
    // first one.
    gdev_nvn_table_fill();
    memory_manager(c);
    scratch_ring(c);
    layout_registry();
    gdev_free_queue = zeroed<DeferredFreeQueue>("the deferred-free queue");
    shader_heap(c);
    if (c.second_flag)
        plt_fatal("gdev_device_init: the configuration's second flag asks for a platform call this platform lacks");
    gdev_spare_record = (uint8_t*)heap_block(16, 0, "the spare graphics record");
    plt_memset(gdev_spare_record, 0, 16);
    const DataFormat position = {2, 2};
    // full_screen_objects looks this layout up by the same name and stops the game if it is
    // absent, so it is registered well ahead of that call.
    gdev_find_or_create_named(gdev_layout_registry, &position, 1, gfx_data().layout_name, 0);
    GfxDevice* d = zeroed<GfxDevice>("the graphics device");
    rdr_device_construct(d);
    gdev_device = d;
    gdev_descriptor_pools_create(c.texture_slots);
    device_setup(d, c);
    index_buffer();
    gdev_default_samplers_create();
    full_screen_objects(d);
    rdr_device_resize_callback_init(d);
    rdr_device_create_blend_states(d);
}
