/*
 * Brings up the globals that the rest of the engine layer reads, in one call. gsys_system_startup
 * installs the platform's allocator before it builds anything, then makes its long-lived objects
 * through local pointers and publishes each pointer at the end of its block. The rom is mounted
 * just for load_module, which unmounts it on both of its ways out. The allocation callbacks at the
 * end are plain wrappers over the game heaps.
 */
#include "game/services/startup.h"

#include "game/foundation/heaps.h"
#include "game/foundation/vsync.h"
#include "game/packages/zrcmp.h"
#include "game/services/frame.h"
#include "game/services/gsys_data.h"

uint8_t gsys_started_flag;
float gsys_layer_matrix[16];
AppCopyQueue* gsys_copy_queue;
AppWorkerPool* gsys_main_pool;
AppTaskList* gsys_pending_release;
DateTimeRecord* gsys_date_time;
PltModule gsys_module;
uint64_t gsys_module_entries[4];

namespace {

constexpr uint64_t kModuleBufferAlign = 4096;

// No constructor runs, so T must be a type for which all-zero bytes are a valid starting state.
template <class T>
T* new_zeroed() {
    T* p = (T*)plt_operator_new(sizeof(T));
    plt_memset(p, 0, sizeof(T));
    return p;
}

// The release store pairs with an acquire load of the same global: a thread that sees the pointer
// also sees what was written to the object before this call, but not what is written later.
template <class T>
void publish(T** global, T* value) {
    __atomic_store_n(global, value, __ATOMIC_RELEASE);
}

PltMutex* new_recursive_mutex() {
    PltMutex* m = (PltMutex*)plt_operator_new(sizeof(PltMutex));
    plt_mutex_init(m, true, 0);
    return m;
}

// The optional module: registration file, image, work buffer, load. Every failure leaves it out.
void load_module(const GsysData& d) {
    struct File {
        void* data = nullptr;
        uint64_t size = 0;
    } reg, image;
    // Static because the successful path returns with the module still registered, so the record
    // must outlive this call.
    static PltModuleRegistration registration;
    void* work = nullptr;
    // why follows the progress of the load; the log line at the end prints the reason that was
    // current when it stopped.
    const char* why = "its registration file is missing";
    reg.size = app_file_load_whole(&reg.data, d.module_registration);
    if (reg.size == 0) reg.data = nullptr;
    bool registered = reg.size != 0 && plt_module_register(&registration, reg.data) == 0;
    if (reg.size != 0 && !registered) why = "the platform loads no dynamic modules";
    if (registered) {
        image.size = app_file_load_whole(&image.data, d.module_image);
        if (image.size == 0) image.data = nullptr;
        uint64_t work_size = 0;
        why = "its image is missing";
        if (image.size != 0 && plt_module_buffer_size(&work_size, image.data) == 0) {
            if (work_size) work = gmem_alloc_aligned(kModuleBufferAlign, work_size);
            why = "the platform refused to load it";
            if (plt_module_load(&gsys_module, image.data, work, work ? work_size : 0, 1) == 0) {
                // On success the registration data, the image and the work buffer stay allocated,
                // since the loaded module goes on using them. The mount can go because both files
                // are already in memory.
                plt_fs_unmount(d.rom_mount);
                return;
            }
        }
        // The registration is undone before its data is freed below.
        plt_module_unregister(&registration);
    }
    plt_log("gsys: the optional module is not available (%s); the engine goes on without it", why);
    plt_fs_unmount(d.rom_mount);
    if (reg.data) gmem_free(reg.data);
    if (image.data) gmem_free(image.data);
    if (work) gmem_free(work);
}

}  // namespace

void gsys_startup_options_init(SystemStartupOptions* o) {
    o->flag = 0;
    o->worker_count = 0;
}

void gsys_system_startup(const SystemStartupOptions* options) {
    const GsysData& d = gsys_data();
    gsys_started_flag = 1;
    plt_notify_enable(true);
    plt_notify_action_a();
    plt_set_allocator(gsys_platform_alloc, gsys_platform_free);
    for (int i = 0; i < 16; i++) gsys_layer_matrix[i] = d.layer_matrix[i];
    plt_system_init_a();
    plt_system_init_b();

    AppCopyQueue* q = new_zeroed<AppCopyQueue>();
    app_copy_queue_init(q);
    app_copy_queue_start(q, d.copy_queue_thread);
    publish(&gsys_copy_queue, q);

    app_vsync_init();
    app_vsync_start(d.vsync_thread);
    __atomic_store_n(&app_vsync.flip_installed, (uint64_t)0, __ATOMIC_RELEASE);

    ObjectRegistry* r = new_zeroed<ObjectRegistry>();
    r->mutex = new_recursive_mutex();
    publish(&gsys_registry, r);

    uint32_t workers = options && options->worker_count ? options->worker_count : kGsysDefaultWorkers;

    AppPoolRegistry* pools = new_zeroed<AppPoolRegistry>();
    app_pool_registry_init(pools);
    plt_mutex_init(&pools->mutex, true, 0);
    publish(&app_pool_registry, pools);

    AppWorkerPool* pool = new_zeroed<AppWorkerPool>();
    AppCallable none;
    app_callable_clear(&none);
    app_worker_pool_create(pool, workers, d.main_pool, &none, &none);
    publish(&gsys_main_pool, pool);

    AppTaskList* pending = new_zeroed<AppTaskList>();
    // The list starts empty: begin and end coincide, and cap lies 128 pointers further on.
    pending->tasks.begin = (AppPolledTask**)gmem_alloc(kGsysPendingReserve * sizeof(AppPolledTask*));
    if (!pending->tasks.begin) plt_fatal("gsys_system_startup: the game heaps have no room for the pending-release list");
    pending->tasks.end = pending->tasks.begin;
    pending->tasks.cap = pending->tasks.begin + kGsysPendingReserve;
    publish(&gsys_pending_release, pending);

    DateTimeRecord* dt = (DateTimeRecord*)plt_operator_new(sizeof(DateTimeRecord));
    plt_system_init_c();
    publish(&gsys_date_time, dt);

    zrcmp_set_allocator(gmem_alloc_cb, gmem_free_cb);

    uint64_t cache_size = 0;
    plt_fs_query_mount_rom_cache_size(&cache_size);
    void* cache = gmem_alloc(cache_size);
    plt_fs_mount_rom(d.rom_mount, cache, cache_size);
    load_module(d);
    // The mount works out of this cache, so it is freed after load_module has unmounted the rom,
    // not before.
    gmem_free(cache);

    if (gsys_module.state == 1)
        for (int i = 0; i < 4; i++) plt_module_lookup(&gsys_module_entries[i], &gsys_module, d.module_symbols[i]);
    // If one entry is zero the other three are cleared as well, so testing a single entry tells
    // whether the module can be used.
    for (uint64_t e : gsys_module_entries)
        if (e == 0) {
            for (uint64_t& x : gsys_module_entries) x = 0;
            break;
        }
}

void* gsys_platform_alloc(uint64_t size) { return gmem_alloc(size); }
void gsys_platform_free(void* p, uint64_t) { gmem_free(p); }

// The product is formed in 64 bits, so it cannot wrap to a small size: 65536 items of 65536 bytes
// give 2^32, one above the limit, and yield null, while 65535 x 65537 gives 0xffffffff and goes to
// the heap.
void* gsys_inflate_alloc(void*, uint32_t items, uint32_t size) {
    uint64_t n = (uint64_t)items * size;
    return n > 0xffffffffull ? nullptr : gmem_alloc(n);
}

void gsys_inflate_free(void*, void* p) { gmem_free(p); }
