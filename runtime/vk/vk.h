// The Vulkan device and its memory layer: instance, device, queues, allocator and timeline
// (vk_device), capabilities and GPU breadcrumbs (vk_caps), submission slots and completion
// callbacks on the timeline (vk_sync), guest memory pools on the GPU with address resolution
// (vk_memory), page generations and shadow storage (vk_memtrack), upload batches, staging and
// deferred destruction (vk_upload) and the VRAM headroom thread (vk_headroom).
#pragma once

#include <atomic>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "platform/plat.h"
#include "runtime/vk/vk_rec.h"
#include "runtime/vk/vkalloc.h"

struct pool_t;
struct nvn_mapping_t;

// ---------------------------------------------------------------------------------------------
// Instance and device

struct VkCtx {
    VkInstance instance;
    VkPhysicalDevice phys;
    VkDevice device;
    VkPhysicalDeviceProperties props;
    VkPhysicalDeviceMemoryProperties mem_props;
    uint32_t gfx_family;        // graphics + compute + present; ~0u when none
    uint32_t gfx_queue_count;
    uint32_t comp_family;       // compute-only family; ~0u when none
    uint32_t comp_queue_count;
    uint32_t xfer_family;       // transfer-only family, else gfx_family
    VkQueue gfx_queue;
    VkQueue xfer_queue;
    int xfer_shared;            // xfer_queue is gfx_queue
    VmaAllocator vma;
    VkSemaphore timeline;
    VkDebugUtilsMessengerEXT messenger;
    std::atomic<int32_t> validation_errors;
    int validation;
    int has_custom_border_color, has_eds, has_eds2, has_eds3, has_vertex_input_dynamic_state, has_conditional_rendering,
        has_transform_feedback, has_provoking_vertex, has_device_fault, has_memory_budget, has_robustness2,
        has_buffer_device_address, has_fragment_shader_interlock, has_buffer_marker, has_astc_ldr;
    int feedback;   // 0 off, 1 pass restart with a full barrier, 2 feedback-loop layout
    uint32_t min_imported_host_alignment;
    int device_index;
    uint64_t vram_held;   // device-local bytes held back by QUIL_VRAM_LIMIT
};

extern VkCtx g_vk;

// Creates everything once; 1 when the device is ready. Thread-safe.
int vk_init();
// &g_vk while the device exists, else null.
VkCtx* vk_ctx();
void vk_shutdown();
// Error-severity validation messages of every device so far.
int vk_validation_errors_total();
// Every validation message (warnings too) the messenger has received in this process.
int vk_validation_messages_total();
// The synchronization hazards among the error messages, and the probes' text for them:
// "synchronization validation on, N hazards", or that it was skipped without the layer.
int vk_validation_hazards_total();
const char* vk_sync_validation_text(char* out, size_t cap);
// For every failed Vulkan call; reports VK_ERROR_DEVICE_LOST once per process.
void vk_device_fault_report(VkResult r);
// 0 when the device works; 1 to 5 name the failing step.
int vk_selftest();
// The device's entry point by name, fatal when missing.
PFN_vkVoidFunction vk_device_proc(const char* name);

// ---------------------------------------------------------------------------------------------
// Capabilities and breadcrumbs

struct VkCaps {
    int float64;
    uint32_t sbuf_align;
    uint32_t sg_size;
    VkShaderStageFlags sg_pin_stages;
    int gpl;
    int amd;
    int amd_sc;
    int indirect_index_offset;   // 0: the driver ignores the index buffer offset of indexed indirect draws
};

extern VkCaps vk_caps;

void vk_caps_features(VkPhysicalDeviceFeatures* features);
void vk_caps_driver(VkPhysicalDevice phys);
int vk_caps_gpl(const VkPhysicalDeviceGraphicsPipelineLibraryFeaturesEXT* features,
                const VkPhysicalDeviceGraphicsPipelineLibraryPropertiesEXT* properties);
void vk_caps_init(VkCtx* ctx);
// The driver version as text, by the vendor's packing.
void vk_caps_driver_version(uint32_t vendor, uint32_t version, char* out, size_t cap);

enum {
    VK_CRUMB_SUBMIT = 1,
    VK_CRUMB_SUBMIT_END = 2,
    VK_CRUMB_UPLOAD = 3,
    VK_CRUMB_UPLOAD_END = 4,
    VK_CRUMB_ASTC = 5,
    VK_CRUMB_PRESENT = 6,
    VK_CRUMB_PRESENT_END = 7,
};

void vk_crumbs_init(VkCtx* ctx);
void vk_crumbs_release();
void vk_crumb(VkCommandBuffer cb, int kind, uint32_t n);
void vk_crumbs_report();
// How the report names one breadcrumb word.
void vk_crumb_describe(uint32_t code, char* out, size_t cap);

// ---------------------------------------------------------------------------------------------
// Submission and the timeline

void vk_sync_start();
uint64_t vk_sync_reserve();
uint64_t vk_sync_submit(const uint64_t* handles, int n);
VkCommandBuffer vk_sync_split();
void vk_completion_add(uint64_t fence, void (*fn)(void*), void* arg);
int vk_sync_fence_wait(uint64_t value, uint64_t timeout_ns);
uint64_t vk_sync_fence_done();
uint64_t vk_sync_issued();
uint64_t vk_sync_reserved();
void vk_sync_finish();
void vk_sync_shutdown();

// The back end's replay mode and queue: 1 when command records are replayed on the "vk replay"
// thread (QUIL_REPLAY_ASYNC, else exactly when guest memory reaches the GPU through submit-time
// copies); the run's calls and waits per drain reason; and the shut-down that drains the queue
// and closes the timeline, the memory layer and the device.
enum {
    VK_DR_POOL_FINI = 0,
    VK_DR_MAP_VIRTUAL = 1,
    VK_DR_TEX_RELEASE = 2,
    VK_DR_PROG_RELEASE = 3,
    VK_DR_FINISH = 4,
    VK_DR_READ_TEXELS = 5,
    VK_DR_WRITE_TEXELS = 6,
    VK_DR_GUEST_READ = 7,
    VK_DR_FRAME = 8,
    VK_DR_FULL = 9,
    VK_DR_CHECK = 10,
    VK_DR_N = 11,
};
int vk_replay_async();
// Waits until the "vk present" thread has submitted every job handed to it.
void vk_present_drain();
// 1 while a job handed to the "vk present" thread is not submitted yet (what vk_present_drain
// waits for).
int vk_present_pending();
void vk_replay_stats(uint64_t calls[VK_DR_N], uint64_t waits[VK_DR_N]);
// The QUIL_REPLAY_CHECK counts: reads checked, differing, differing with the writer fence unchanged,
// differing with the queue idle at the first read.
void vk_replay_check_stats(uint64_t out[4]);
void vk_backend_shutdown();

// A wait that a frame may spend seconds in (a starved CPU, a slow GPU), made of waits on a
// condition: once it has lasted 5 s, and again at each doubling, a line says what it waits for and
// for how long.
struct VkLongWait {
    const char* what;
    uint64_t arg;   // printed after what when not 0
    uint64_t t0, note;
    explicit VkLongWait(const char* w, uint64_t a = 0);
    // One wait on c (m held), of a second at most, then the line when one is due.
    void wait(PlatCond* c, PlatMutex* m);
};
// Test seam: the clock the lines are judged by and the longest single wait (null and 0 restore
// plat_now_ns and a second).
void vk_long_wait_test(uint64_t (*now_ns)(), uint64_t slice_ns);
// Test seam: while held, the "vk replay" thread (VK_HOLD_REPLAY) stops after it took an item from
// its queue and before it replays it, and the "vk present" thread (VK_HOLD_PRESENT) after it took
// a frame and before it shows it; neither holds a lock of the back end meanwhile. 0 lets both go.
enum { VK_HOLD_REPLAY = 1, VK_HOLD_PRESENT = 2 };
void vk_test_hold(int threads);
// The replay of one submission's command records into cb; non-zero when it recorded anything.
int vk_exec_record(VkCommandBuffer cb, const uint64_t* handles, int n, uint64_t fence);

// ---------------------------------------------------------------------------------------------
// Guest memory pools

enum { POOL_IMPORT = 1, POOL_PHYS = 2, POOL_VIRT = 3 };

enum {
    VK_MCLS_NONE = 0,
    VK_MCLS_HOST_NOACC = 1,
    VK_MCLS_HOST_UNC = 2,
    VK_MCLS_HOST_CACHED = 3,
    VK_MCLS_DEVICE = 4,
    VK_MCLS_SCRATCH = 5,
};

enum { VK_MEM_IMPORT = 0, VK_MEM_MIRROR = 1, VK_MEM_VERIFY = 2 };

struct PoolRec;

struct VPage {
    PoolRec* phys;
    uint64_t off;
};

struct PoolRec {
    const pool_t* key;
    int kind;
    uint32_t flags;
    uint64_t lo;
    uint64_t size;
    uint64_t import_lo, import_hi;
    VkBuffer buf;
    VkDeviceMemory mem;
    VmaAllocation alloc;
    VPage* pt;
    uint64_t npages;
    std::atomic<int32_t> used;
    uint32_t bound_sub;
    uint32_t synced_gen;
    uint8_t bufbound;
    uint8_t untracked;
    uint8_t mstate;
    uint8_t mhost;
    VkBuffer mbuf;
    VmaAllocation malloc_;
    uint32_t wb_sub;
    uint32_t mgen;
    uint64_t fl_lo, fl_hi;
    VmaAllocation salloc;
    uint8_t* smap;
    uint32_t sgen;
    std::atomic<uint8_t> stouched;
};

struct VkMemSpan {
    VkBuffer buffer;
    uint64_t offset;
    uint64_t avail;
    VmaAllocation alloc;
    uint64_t alloc_offset;
    int cls;
    PoolRec* pool;
};

void vk_mem_class_log(const VkPhysicalDeviceProperties* props, const VkPhysicalDeviceMemoryProperties* mem);
// The memory mode chosen at device creation (VK_MEM_IMPORT, VK_MEM_MIRROR, VK_MEM_VERIFY), and
// whether shadow storage is on.
int vk_mem_mode();
int vk_mem_shadow();
int vk_pool_init(pool_t* pool);
void vk_pool_fini(pool_t* pool);
int vk_pool_map_virtual(pool_t* pool, int n, const nvn_mapping_t* requests);
int vk_mem_resolve(uint64_t address, uint64_t size, VkMemSpan* out);
int vk_mem_class_of(uint64_t address);
uint64_t vk_mem_gen();
int vk_fix_zero();
// The usage every pool buffer is created with.
VkBufferUsageFlags vk_pool_usage();
int64_t vk_mem_import_failures();
// How the census names a set of pool flags ("none" for none), joined with "|".
void vk_pool_flag_names(uint32_t flags, char* out, size_t cap);

// ---------------------------------------------------------------------------------------------
// Write tracking and shadow storage

void vk_guest_written(uint64_t address, uint64_t size);
int vk_mem_changed(uint64_t address, uint64_t size, uint32_t since, uint32_t* now);
int vk_mem_changed_snap(uint64_t address, uint64_t size, uint32_t since, uint32_t epoch, uint32_t* now);
void vk_mem_snap_stats(uint64_t* checks, uint64_t* calls, uint64_t* untracked);
// The current page generation.
uint32_t vk_mem_gen_now();
int snap_regions(uint32_t first, uint32_t last, uint32_t epoch);
int query_stamp(uint64_t lo, uint64_t hi, uint32_t gen);
// One freeze pass over the candidates (the mirror capture runs it once per capture); the number
// of regions frozen.
int vk_mem_freeze_pass();
// The write-watch epoch: the mirror capture advances it.
void vk_mem_epoch_advance();
void shadow_touch(PoolRec* r);
void vk_mem_shadow_sync();
void vk_mem_gpu_pending(uint64_t address, uint64_t size);
int vk_mem_gpu_pending_count();
void vk_gpu_written(uint64_t address, uint64_t size);
// Shadow bookkeeping of pool records (vk_memory calls them).
void vk_shadow_add(PoolRec* r);
void vk_shadow_remove(PoolRec* r);
void vk_memtrack_shutdown();
// Reads QUIL_FREEZE_IDLE (at device creation).
void vk_memtrack_settings();
// Copies what the GPU wrote into a shadowed record back to guest memory (vk_gpu_written).
void vk_shadow_write_back(PoolRec* r, uint64_t address, uint64_t size);
// Write-watch query counters since the last call: calls, bytes queried, calls that found pages,
// pages found, nanoseconds, nanoseconds of the calls that found pages.
void vk_mem_query_stats(uint64_t out[6]);
// Freezes refused since the last call.
uint64_t vk_mem_freeze_refused();
// Shadow figures: pools, bytes, and since the last call syncs, queries, untracked pools, bytes
// copied in, bytes written back, nanoseconds.
void vk_mem_shadow_stats(uint64_t out[8]);
// A stamping section: gen_lock taken exclusively, with a new generation for query_stamp;
// vk_mem_newer_bytes counts the bytes of pages in [lo, hi) newer than since inside it.
uint32_t vk_mem_stamp_begin();
void vk_mem_stamp_end();
uint64_t vk_mem_newer_bytes(uint64_t lo, uint64_t hi, uint32_t since);
// Page generation of one guest page (0: never stamped).
uint32_t vk_mem_page_gen(uint64_t address);

// ---------------------------------------------------------------------------------------------
// Uploads, deferred destruction and accounting

struct VkMemStats {
    uint64_t imported_pools, physical_pools, virtual_pools, import_failures, upload_batches;
};

VkCommandBuffer vk_upload_begin();
void vk_upload_end();
void* vk_staging(uint64_t size, VkBuffer* buf, VmaAllocation* alloc);
uint64_t vk_upload_flush(int wait);
void vk_mem_collect();
void vk_defer_image(VkImage image, VmaAllocation alloc);
void vk_defer_view(VkImageView view);
void vk_defer_buffer(VkBuffer buffer, VmaAllocation alloc);
void vk_mem_note_submit(uint64_t value);
int vk_mem_vram(uint64_t* used, uint64_t* budget, int* exact);
void vk_mem_count(int cls, int use, uint64_t bytes);
void vk_mem_stats(VkMemStats* out);
void vk_mem_bound_note(PoolRec* r);
void vk_mem_dirty_submit();

// The dirty census of imported pools (perf trace category, import mode), per class group:
// 0 cached, 1 uncached, 2 other (CPU_NO_ACCESS).
struct DirtyAcc {
    uint64_t eager[3], lazy[3], first[3];
    uint64_t submits, queries, scan_ns, sub_max, frames;
    uint64_t untracked;
    uint64_t sub_kib[60];   // per submission, the first 60 of the window
    int nsub;
};
// Takes and clears the window; live and ever give the pools bound as buffers in the last
// submission and ever, with their bytes, per class group.
void vk_mem_dirty_take(DirtyAcc* out, uint64_t live[3], uint64_t live_bytes[3], uint64_t ever[3], uint64_t ever_bytes[3]);
// The census of pools per kind and flag set, for the census lines.
void vk_mem_pool_census(void (*line)(const char* text, void* ctx), void* ctx);
void vk_mem_census(uint64_t frame);
void vk_mem_shutdown();
// Deferred destructions still waiting.
int vk_mem_pending_releases();
// The sequence of the last upload batch known finished.
uint64_t vk_upload_done_seq();
// The pool small staging buffers come from (null before the first or when unavailable).
VmaPool vk_staging_pool();

// Pool records and their index, for the upload layer's shutdown and statistics (vk_memory).
void vk_pools_destroy_all();
void vk_pools_count(uint64_t* imported, uint64_t* physical, uint64_t* virtual_);

// ---------------------------------------------------------------------------------------------
// VRAM headroom thread

const VmaDeviceMemoryCallbacks* vk_headroom_callbacks();
void vk_headroom_start();
void vk_headroom_stop();
// Blocks made on the headroom thread, blocks of 32 MiB or more made elsewhere.
void vk_headroom_counts(int64_t* made, int64_t* other);
// One look of the thread at the types in watch (under its lock); the thread runs it every wake.
void vk_headroom_step(uint64_t watch);
// Tests: a heap budget in place of the allocator's (0: the allocator's).
extern uint64_t vk_headroom_test_budget;

// ---------------------------------------------------------------------------------------------
// What the device uses of the window, presentation, upscalers, capture and performance monitor
// (weak defaults in vk_stubs.cpp and vk_surface.cpp until those subsystems exist)

int gfx_window_vk_extensions(const char** out, int max);
int gfx_window_vk_presentable(VkInstance instance, VkPhysicalDevice phys, uint32_t family);
void gfx_window_release_vk();
void vk_queue_lock();
void vk_queue_unlock();
void vk_dlss_early();
int vk_dlss_instance_ext(const char** out, int cap);
int vk_dlss_device_ext(const char** out, int cap);
// 1 when DLSS-SR, DLSS-G or Reflex is usable.
int vk_dlss_bind(VkDevice device, VkInstance instance, VkPhysicalDevice phys, uint32_t gfx_family, uint32_t comp_family);
PFN_vkVoidFunction vk_dlss_proc(const char* name);
void rdoc_init();

struct PerfGpu {
    int have_gpu, have_vram, vram_exact;
    uint64_t gpu_ns, gpu_parts, gpu_missed, vram_used, vram_budget;
};
int perf_gpu_timing();
void perf_gpu_busy(uint64_t ns);
extern void (*perf_gpu_stats)(PerfGpu* out);
void perf_replay(uint64_t t0);
void perf_gpu_wait(uint64_t t0);

// What the texture cache uses of the replay: the fence of the submission being recorded on this
// thread (0 outside a replay); the replay's own command buffer for an upload in the middle of a
// walk (null outside one; reopen is handed back to vk_exec_inline_end) and a transient buffer
// that lives until that submission completes; the frame's list of written textures; and the
// views the replay keeps of an image that is about to be destroyed.
struct tex_t;
uint64_t vk_exec_recording_fence();
VkCommandBuffer vk_exec_inline_begin(int* reopen);
void vk_exec_inline_end(int reopen);
VkBuffer vk_exec_inline_buffer(uint64_t size);
void vk_exec_frame_written(const tex_t* t);
void vk_exec_image_gone(VkImage image);

// Of the later parts: ASTC decoding, textures and mirrors.
void vk_astc_release();
int vk_astc_mode();
void vk_astc_settle();
void vk_texture_shutdown();
// Destroys the cached images whose storage lies in [address, address + size) or that are bound to
// alloc (when not null).
void vk_texture_range_gone(uint64_t address, uint64_t size, VmaAllocation alloc);
// The texture census: cached images live and released, those with memory of their own, and the
// bytes of that memory.
struct VkTexCensus {
    uint64_t live, released, own_live, own_released, bytes_live, bytes_released;
};
void vk_texture_census(VkTexCensus* out);
// Whether the next prologue has copies to record (first uploads or a current capture), and the
// prologue itself, in a command buffer of its own submitted with the given timeline value ahead of
// the submission's.
int vk_mem_mirror_pending();
void vk_mem_mirror_prologue(VkCommandBuffer cb, uint64_t fence);
void vk_mem_mirror_drop(PoolRec* r);   // a mirrored record leaves the mirror list (under pool_lock)
// Device-local mirrors as the replay sees them: the submit-time capture of guest memory, the
// replay's bracket around one submission (the end returns the commands it recorded), the mirror
// a span is switched to, GPU writes into a mirror, and whether guest memory reaches the GPU
// through submit-time copies.
struct MCap;
MCap* vk_mem_capture();
void vk_mem_capture_drop(MCap* cap);
// Writes into guest memory that stand for the GPU's (counter reports, events; made on the
// completion thread) go through here, so that a capture copies each of them whole: before or
// after it, never in the middle.
void vk_mem_host_write(uint64_t address, const void* src, uint64_t size);
void vk_mem_host_write_lock();
void vk_mem_host_write_unlock();
void vk_mem_mirror_begin(MCap* cap);
int vk_mem_mirror_end(VkCommandBuffer cb, uint64_t fence);
void vk_mem_pick(VkMemSpan* span);
void vk_mem_gpu_wrote(const VkMemSpan* span, uint64_t size);
int vk_mem_snapshots();
// Set while guest pools are mirrored in device-local memory (mirror and verify modes). vk_mem_use
// decides a pool's mirror on its first use and switches the span to it (1), or leaves the span on
// the imported buffer (2).
extern int vk_mirror_on;
int vk_mem_use(VkMemSpan* span);
// Self-tests: decides the mirror of the pool holding address; whether it is mirrored.
int vk_mem_mirror_probe(uint64_t address);
// The game flushed guest [lo, hi) of a record: the next capture takes it.
void vk_mem_mirror_flushed(PoolRec* r, uint64_t lo, uint64_t hi);
// At device creation: the memory mode turns mirrors on or off. At memory shut-down: the mirror
// list, pending copies and staging arenas go.
void vk_mem_mirror_mode(int mode);
void vk_mem_mirror_shutdown();
// A pool just registered: when it may get a mirror and is at least vk_mirror_ahead_min bytes (up
// to 256 MiB), its mirror buffer is made ahead on a background thread. A record going away frees
// what was made for it.
extern uint64_t vk_mirror_ahead_min;
void vk_mem_mirror_ahead(PoolRec* r);
void vk_mem_mirror_forget(PoolRec* r);
// Mirror figures since the device came up.
enum {
    VK_MIRROR_DEVICE,          // mirrors in device-local memory
    VK_MIRROR_HOST,            // mirrors in host memory
    VK_MIRROR_BYTES,           // bytes of all mirrors
    VK_MIRROR_REFUSED_BUDGET,  // pools refused a mirror, by reason (budget, untracked, overlap, allocation)
    VK_MIRROR_REFUSED_UNTRACKED,
    VK_MIRROR_REFUSED_OVERLAP,
    VK_MIRROR_REFUSED_ALLOC,
    VK_MIRROR_FIRST_UPLOADS,   // first uploads of whole mirrors
    VK_MIRROR_UPLOAD_BYTES,    // bytes copied into mirrors
    VK_MIRROR_WB_BYTES,        // bytes written back to guest memory
    VK_MIRROR_LEFT_OUT,        // captured bytes left out under an in-flight write-back
    VK_MIRROR_CAPTURES,
    VK_MIRROR_PROLOGUES,
    VK_MIRROR_AHEAD_MADE,      // mirror buffers made ahead, taken by a decision, freed untaken
    VK_MIRROR_AHEAD_TAKEN,
    VK_MIRROR_AHEAD_FREED,
    VK_MIRROR_STAT_N
};
void vk_mem_mirror_stats(uint64_t out[VK_MIRROR_STAT_N]);
// Verify mode: the pages of mirror samples compared with guest memory, skipped (written since)
// and found to differ, since the device came up.
void vk_mem_verify_stats(int64_t out[3]);
// The census's "mem: mirror frame" line over the frames since the last one (its figures restart).
void vk_mem_mirror_line(uint64_t frame, double frames);
// Whether a record's index entry overlaps no neighbour (takes pool_lock).
int vk_mem_rec_alone(PoolRec* r);
// Inside a stamping section, after snap_regions over the range: hands out the runs of pages in
// guest [lo, hi) newer than since, and whole the parts of regions that query found untracked (a
// range reaching past the write-watched space is handed out whole).
void vk_mem_snap_newer_runs(uint64_t lo, uint64_t hi, uint32_t since, void (*add)(uint64_t lo, uint64_t hi, void* ctx),
                            void* ctx);
// The capture's write-watch query: the 2 MiB regions of every imported pool with a buffer that was
// not refused a mirror, joined into runs across gaps of at most gap regions, each run queried once
// (snap_regions, no epoch). The runs and the bytes queried.
void vk_mem_capture_query(uint32_t gap, uint64_t* runs, uint64_t* bytes);
