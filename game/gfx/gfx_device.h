// The game's one graphics device record and what hangs off it: the NVN queue and window, the
// pool of command-buffer objects, the frame syncs and counter reports, the output render targets
// and framebuffers, the default blend states and the keyed state table. Made at bring-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/foundation/app_thread.h"
#include "game/foundation/handles.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/nvn_table.h"
#include "platform_modules/plt.h"

struct GfxDevice;
struct Material;
struct RendererContext;
struct EngineResource;
struct VertexLayout;

// ---------------------------------------------------------------------------------------------
// Reference vectors

// The engine's vector of counted pointers: capacity, count, data, "data not owned".
struct RefVector {
    uint64_t capacity;
    int64_t count;
    void** data;
    uint8_t not_owned;
};

// Resizes to n elements: new ones null, dropped ones released (first to last), growth to
// max(n, 2 x capacity) copying with added references.
void rdr_ref_vector_resize(RefVector* v, int64_t n);

// ---------------------------------------------------------------------------------------------
// Command buffers

// One command-buffer object of the device's pool: never freed while the device lives.
struct GfxCommandBuffer {
    NvnCommandBuffer cmd;
    uint64_t command_memory;   // CPU address, from range allocator A
    void* control_memory;      // from the game heaps
    uint64_t command_offset;   // the command memory's offset in its pool
    GfxPoolObject* pool;       // the pool holding the command memory
    uint64_t handle;           // the command handle of the last ended recording
};

// A doubly linked list of command buffers: a head link and the count.
struct GfxCommandLink {
    GfxCommandLink* prev;
    GfxCommandLink* next;
    GfxCommandBuffer* buffer;
};
struct GfxCommandList {
    GfxCommandLink head;   // prev: the last link, next: the first; empty: both point at head
    uint64_t size;
};

void gdev_command_list_init(GfxCommandList* l);
// Appends a new link carrying b.
void gdev_command_list_push(GfxCommandList* l, GfxCommandBuffer* b);
// Takes the first link's buffer off the list; null when empty.
GfxCommandBuffer* gdev_command_list_take(GfxCommandList* l);

enum : int32_t { kGfxRecordNone = 0, kGfxRecordSingle = 1, kGfxRecordThreads = 3, kGfxRecordAfterThreads = 5 };

// A ready command buffer with its command and control memory attached (from the device's pool,
// else a new one).
GfxCommandBuffer* rdr_command_buffer_acquire(GfxDevice* device);
// Ends the recordings of the device's mode, queues their handles and begins those of mode.
void rdr_command_buffers_cycle(GfxDevice* device, int32_t mode);
// The calling thread's command buffer (the device's per-thread one in mode 3).
GfxCommandBuffer* rdr_current_command_buffer(GfxDevice* device);

// ---------------------------------------------------------------------------------------------
// Blend states

struct BlendState {
    const GfxCountedOps* ops;
    uint32_t refs;
    uint32_t packed;   // equation and factor codes
    uint8_t enabled;   // 1 unless the low 12 bits of packed are 0x00F
    uint8_t pad[7];
    NvnBlendState state;
};

extern const GfxCountedOps gdev_blend_state_ops;
// The six default blend states (index i: element i of the device's blend-state vector).
extern BlendState* gdev_blend_states[6];
// The device code's three shared targets; dropped, like the blend states, at the module's exit.
extern CountedRef gdev_targets[3];
extern const uint32_t kGfxDefaultBlends[6];

void rdr_blend_state_init(BlendState* s, uint32_t packed);
// Binds the state on cb unless it is the calling thread's last bound one (on any command buffer).
void rdr_blend_state_bind(const BlendState* s, NvnCommandBuffer* cb);

// ---------------------------------------------------------------------------------------------
// The keyed state table

struct KeyedStateObject;
struct KeyedStateObjectOps {
    void (*dtor)(KeyedStateObject* self);
    void (*destroy)(KeyedStateObject* self);
    void (*init)(KeyedStateObject* self, uint32_t key);
    void (*bind)(KeyedStateObject* self, GfxCommandBuffer* cmd, RendererContext* ctx);
};
// Also the device's slot objects, which the 2D drawing binds as its geometry.
struct KeyedStateObject {
    const KeyedStateObjectOps* ops;
    uint32_t refs;
    uint32_t key;    // the key word
    uint64_t a, b;   // set by the initialise operation
};

struct KeyedStateKey {
    uint32_t key;
    uint32_t position;   // in the object list
};

// Objects by 32-bit key, created on first use; both arrays grow and are never shrunk.
struct KeyedStateTable {
    uint32_t lock;
    uint32_t pad;
    uint64_t object_capacity, object_count;
    KeyedStateObject** objects;
    uint8_t objects_not_owned;
    uint8_t pad2[7];
    uint64_t key_capacity, key_count;
    KeyedStateKey* keys;   // sorted by key
    uint8_t keys_not_owned;
};

// ---------------------------------------------------------------------------------------------
// The shared sequential index buffer

// The indices 0 to 65,534 as 16-bit values in pool A.
struct SequentialIndexBuffer {
    const GfxCountedOps* ops;
    uint32_t refs;
    uint32_t count;     // 65,535
    uint64_t address;   // CPU address in pool A (128 KiB)
    uint64_t reserved;
};

extern SequentialIndexBuffer* gdev_index_buffer;

// ---------------------------------------------------------------------------------------------
// The device record

constexpr uint32_t kGfxCommandBuffers = 21;   // ready after bring-up
constexpr uint32_t kGfxReports = 6;           // 16-byte counter reports: start of frame slot 0..2, end 0..2
constexpr uint32_t kGfxReportSlots = 256;     // 64-byte report slots of a frame (one sync each)
constexpr uint32_t kGfxReportSlotBytes = 64;

// Slots of the device's eight counted objects.
enum : int {
    kGfxFramebuffer0 = 0,    // three RenderTargetSets, by frame slot
    kGfxWindowTarget0 = 3,   // the three output render targets (the window's textures)
    kGfxDepthTarget = 6,
    kGfxColorTarget = 7,
};

// The device's class: slot 4 is what the resize callback calls, slot 13 the current command
// buffer.
struct GfxDeviceOps {
    void (*dtor)(GfxDevice* self);
    void (*destroy)(GfxDevice* self);
    void (*effect_hook)(GfxDevice* self, void* arg);
    void (*vsync)(GfxDevice* self);
    void (*resize)(GfxDevice* self);
    void (*frame)(GfxDevice* self);   // the per-frame hook
    void (*set_output_size)(GfxDevice* self, uint32_t width, uint32_t height);
    void (*further)(GfxDevice* self);
    void (*display_update)(GfxDevice* self);
    void (*current_framebuffer)(GfxDevice* self, void** out);
    GfxCommandBuffer* (*command_buffer_field)(GfxDevice* self);
    uint32_t (*zero)(GfxDevice* self);
    void (*bind_framebuffer)(GfxDevice* self, RendererContext* ctx);
    GfxCommandBuffer* (*current_command_buffer)(GfxDevice* self);
    uint32_t (*value_50)(GfxDevice* self);
    uint32_t (*value_1)(GfxDevice* self);
    void (*nothing)(GfxDevice* self);
};
static_assert(offsetof(GfxDeviceOps, resize) == 4 * 8 && offsetof(GfxDeviceOps, current_command_buffer) == 13 * 8);

struct GfxDevice {
    const GfxDeviceOps* ops;
    GfxCommandBuffer* current;      // the buffer single recording writes (null in mode 3)
    void* objects[8];               // counted: framebuffers, window targets, depth, colour
    EngineResource* resources[4];   // the off-screen target and three more
    int32_t frame_slot;             // 0..2: the report slot and fence of the frame being recorded
    int32_t previous_present;
    uint64_t gpu_tick_frequency;   // 1,000,000,000
    uint64_t gpu_start[3], gpu_end[3];
    uint64_t cpu_start_tick[3], cpu_end_tick[3];
    uint32_t output_width, output_height;
    uint8_t vsync;   // 1: a non-zero present interval
    uint8_t pad0[7];
    GfxCommandBuffer* thread_buffers[3];   // recording mode 3, one per recording thread
    GfxCommandBuffer* single_buffer;       // recording modes 1 and 5
    NvnQueue queue;
    uint64_t display, layer, native_window;
    NvnWindow window;
    GfxPoolObject* counter_pool;   // holds the counter buffer
    NvnBuffer counter_buffer;      // kGfxReports reports of 16 bytes in pool B
    uint64_t report_gpu[kGfxReports];
    uint64_t report_cpu[kGfxReports];
    uint64_t report_ticks[kGfxReports];
    PltEvent events[3];   // the last one is the resize event
    Material* material;   // the built-in full-screen drawing object
    AppCallable resize_callback;
    GfxCommandList free_list;   // ready command buffers
    GfxCommandList in_flight;
    GfxCommandList spare;
    GfxCommandList submitted;
    PltMutex list_lock;   // recursive; guards the free list
    NvnSync acquire_sync;
    NvnSync frame_syncs[3];
    NvnSync* sync_sets[3];   // three arrays of sync_count syncs
    uint32_t sync_index;
    uint32_t sync_count;
    uint32_t report_slot_counter;   // atomic: report slots the frame has taken; 0 at each frame's end
    uint64_t report_area[3];        // by frame slot: kGfxReportSlots report slots, each an initialised sync
    int32_t recording_mode;         // kGfxRecord*
    uint32_t command_alignment;     // property 0x13: the command memory granule
    uint32_t control_alignment;     // property 0x14
    int32_t command_size;           // the configured KiB in bytes, raised to the alignments
    int32_t control_size;
    uint32_t frame_rate;
    uint32_t display_width, display_height;   // from the display watcher
    uint8_t resize_pending;
    uint8_t cached_vsync;
    uint8_t pad1[2];
    int32_t cached_rate;
    KeyedStateTable keyed;
    RefVector blend_states;   // the six default blend states
    RefVector plain;          // elements hold no references
    uint32_t final_word;
    uint8_t base_flag;   // set to 1 by the base class's construction
};

extern GfxDevice* gdev_device;
extern const GfxDeviceOps gdev_device_ops;

// Builds the device in zeroed storage: framebuffer slots 0 to 2, render-target slots 3 to 7,
// three events, four empty lists and the list lock.
void rdr_device_construct(GfxDevice* device);
// The six default blend states into the device's vector and the six global slots.
void rdr_device_create_blend_states(GfxDevice* device);
// The final class's destructor (the blend states), then the device's own (rdr_device_destroy:
// lists, callback, material, events, counter pool, resources and objects, last first).
void rdr_device_final_destroy(GfxDevice* device);
void rdr_device_destroy(GfxDevice* device);
void rdr_device_delete(GfxDevice* device);
// out = framebuffer slot 0 with a reference (null when empty).
void rdr_device_first_framebuffer(GfxDevice* device, void** out);

// The device-ready event and the display's vsync event live in the vsync thread's state
// (app_vsync); the device hook callback calls the device's vsync notification.
void rdr_device_hook();
extern void (*gdev_device_hook)();

// Frame rate of the game's frame-rate word (and the global setting for 0) and the present interval
// it gives with the device's vsync flag (60 / rate; 0 without vsync or for an unlimited rate).
extern int32_t gdev_frame_rate;   // the global setting: 0 unlimited, -1 the default of 60
uint32_t gdev_frame_rate_of(int32_t word);
uint32_t gdev_present_interval(uint8_t vsync, uint32_t rate);

// The renderer's operations of the device and the display watcher (default bodies stand until
// the renderer is built): set output size builds the colour and depth targets and the framebuffer.
void rdr_set_render_size(GfxDevice* device, uint32_t width, uint32_t height);
void rdr_device_vsync(GfxDevice* device);
void rdr_device_frame(GfxDevice* device);
void rdr_device_resize(GfxDevice* device);
// The display update: the window's present interval when the vertical-sync flag or the frame
// rate changed, the resize callback for a pending display resolution (its argument: width and
// height, two u32), and the off-screen target made when there is none and bound in the device
// material.
void rdr_display_update(GfxDevice* device);
void rdr_device_bind_framebuffer(GfxDevice* device, RendererContext* ctx);
// The body of the device's worker thread (the display watcher): forever, the display's default
// resolution into the device with resize pending set, a wait for the display update to take it,
// and a wait for the platform's next change.
void rdr_display_watch_thread(GfxDevice* device);
// The device's resize callback (it calls the device's resize operation).
void rdr_device_resize_callback_init(GfxDevice* device);

// Once per frame, before the frame begins: the device's per-frame hook, the deferred frees of the
// bank that comes round again, the retained objects' countdowns, the scratch ring, the shader-code
// heap's per-frame hook.
void gdev_frame_maintenance();

// The bring-up: everything of the device layer, once, on the game's main thread. A null
// configuration selects the built-in defaults.
void gdev_device_init(const GfxDeviceConfig* config);

// ---------------------------------------------------------------------------------------------
// The calling thread's recording fields

struct ThreadDrawState {
    int32_t recorder = -1;   // -1 outside recording jobs; negative selects recorder 3
    int32_t worker = -1;
    uint64_t inline_vertices;
    uint32_t inline_count;
    uint32_t instance_count;
    const void* vertex_source;       // holds the vertex stride as a u32
    const uint8_t* state_override;   // its byte 0 == 0 switches blending off for the thread
    const VertexLayout* layout;
    uint32_t binding_mode;         // 1 or 2
    uint32_t stream_arrangement;   // 1: one stream per attribute
    uint64_t extra_stream;         // CPU address, 0 for none
    uint32_t extra_count;
    uint32_t attribute_mode;
    const VertexLayout* extra_layout;
    GfxCommandBuffer* last_command_buffer;
    uint64_t last_scratch;
    const BlendState* last_blend;
    uint64_t fx_scratch[2][2];   // the effect system's two scratch windows of the frame: start, end
};

ThreadDrawState* gdev_thread_draw_state();
