// The recording of a frame: the renderer context, its per-thread recorders, the command list of
// draw items with their ranges and matrix records, the binding and view-state stacks, the jobs
// that retire or record items, and the list of objects retained for one frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/foundation/app_job.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_textures.h"

struct RendererContext;

// ---------------------------------------------------------------------------------------------
// Render state

// A 16-byte state entry, copied as a whole.
struct StateEntry {
    uint64_t words[2];
};

struct RenderState;
struct RenderStateOps {
    void (*dtor)(RenderState* self);
    void (*destroy)(RenderState* self);
};

// Packed fixed-function state: words A and B (the first state word), C and D and two more bytes
// (the second), and up to 16 entries. All ones in A and C forces a reload.
struct RenderState {
    const RenderStateOps* ops;
    uint32_t a, b;
    uint32_t c;
    uint16_t d;
    uint8_t d_extra[2];
    uint64_t entry_count;   // 0 to 16
    StateEntry entries[16];
};
static_assert(offsetof(RenderState, a) == 8 && offsetof(RenderState, entry_count) == 24 && sizeof(RenderState) == 288);

// The default words: A 0x00010001 (byte 1 kept), B 0x2400 in bits 0-15 with bits 27-31 zero (bits
// 16-26 kept), C 0xFFFF0007, D 4.
void gdev_render_state_defaults(RenderState* state);

// The base class (its destructor only resets the class) and the state's own class.
extern const RenderStateOps gdev_render_state_base_class;
extern const RenderStateOps gdev_render_state_class;
// Back to the base class with no entries; the deleting form also frees the object.
void gdev_render_state_destroy(RenderState* state);
void gdev_render_state_delete(RenderState* state);
// Both state words, the entry count and that many entries; the class stays.
void gdev_render_state_copy(RenderState* to, const RenderState* from);

// ---------------------------------------------------------------------------------------------
// Items

enum : uint32_t {
    kItemQuad = 0,   // immediate vertex draw
    kItemDraw = 1,
    kItemEffect = 9,
    kItemViewport = 10,
    kItemViewportInPass = 11,
    kItemBindTargets = 12,
    kItemPassBegin = 14,
    kItemPassEnd = 15,
    kItemKinds = 18,   // the submission handles kinds 0 to 17; from 3 up they are state items
};

struct MatrixRecord {
    uint32_t position;   // the last list position recorded under these matrices (0 for transient)
    uint32_t pad[3];
    float view[16];
    float projection[16];
    float view_projection[16];
    float extra[16];   // the world matrix
};
static_assert(sizeof(MatrixRecord) == 16 + 4 * 64);

// Parameters of the item kinds (the area is five 64-bit words).
union ItemParams {
    uint64_t words[5];
    struct {
        float sort_key;    // primary (kinds 0 and 1)
        float sort_key2;   // secondary
    } draw;
    struct {
        float sort_key;
        float sort_key2;
        uint8_t primitive;   // the engine's primitive kind 0 to 4
        uint8_t pad[7];
        uint64_t vertices;   // CPU address of the vertex data
        uint64_t extra;      // stored unchanged
        uint32_t vertex_count;
        uint32_t element_count;
    } quad;   // kind 0
    uint32_t dispatch[3];   // a compute dispatch's group counts
    Rectangle viewport;      // kinds 10 and 11
    uint8_t bindings_flag;   // kind 12
    struct {
        uint32_t clear_color;
        float clear_depth;
        uint32_t clear_stencil;   // low byte used
        uint8_t clear_color_flag;
        uint8_t clear_depth_flag;
        uint8_t in_pass_a;   // a viewport was recorded inside the pass
        uint8_t in_pass_b;
        Rectangle viewport;
        Rectangle scissor;
    } pass;   // kind 14
};
static_assert(sizeof(ItemParams) == 40);

struct DrawItem {
    uint32_t kind;
    uint32_t position;   // 1-based list position the item belongs to
    ItemParams params;
    uint64_t per_draw;                                  // cleared by a draw
    uint32_t per_draw32;                                // cleared by a draw
    uint32_t draw_word;                                 // the context's draw word
    void (*done)(RendererContext* ctx, uint64_t arg);   // run right after the item; null for none
    uint64_t done_arg;
    RenderState state;        // the draw's snapshot of the context's state
    ShaderProgram* program;   // counted references, in order
    ResourceSet* params_object;
    uint32_t kind_word;   // the vertex layout index of an immediate draw
    uint32_t slot_key;    // an immediate draw's slot object key (with a bound set)
    RenderTargetSet* targets;
    GfxCounted* further;
    DrawItem* pre;            // chain of pending items recorded in front of this one
    DrawItem* post;           // chain of items appended behind it
    MatrixRecord* matrices;   // transient items' own record; null for list items
    struct ImmediateDrawRecord* record;   // an immediate draw's bindings without a bound set
};

struct DrawItemArray {
    uint64_t capacity;
    uint64_t count;
    DrawItem* items;
    uint8_t not_owned;
};

// A run of draws between two state items, ordered at submission by its tag.
struct ItemRange {
    uint32_t tag;
    uint32_t first;
    uint32_t end;   // exclusive
};

struct ItemRanges {
    ItemRange* begin;
    ItemRange* end;
    ItemRange* cap;
};

struct CommandList {
    uint32_t in_pass;    // 1 between a pass begin and the next pass end
    int32_t pass_item;   // index of the open pass-begin item, -1 when none
    DrawItemArray items;
    Rectangle viewport;
    Rectangle scissor;
    ItemRanges ranges;
    uint32_t range_start;   // the first item no closed range covers
};

// ---------------------------------------------------------------------------------------------
// Recorders, bindings and view state

// What one submitting thread's command buffer has bound. A thread uses the recorder of its
// recorder index, recorder 3 when the index is negative.
struct Recorder {
    RenderState state;
    RenderTargetSet* targets;   // counted: the targets of the thread's current pass
    uint16_t word;              // the first parameter byte of the item that bound them
    uint16_t pad[3];
    Rectangle viewport;
    Rectangle scissor;
};

struct BindingStackEntry {
    RenderTarget* depth;
    RenderTarget* color[6];
    RenderTargetSet* set;
    uint8_t flag;
};

// A last-in-first-out stack of entries in blocks of 56.
struct BindingStack {
    BindingStackEntry** blocks;   // the block map
    uint64_t block_count;
    uint64_t start;
    uint64_t count;
};

struct ViewStateEntry {
    float view[16];
    float projection[16];
    float extra[16];
};

struct ViewStack {
    ViewStateEntry* begin;
    ViewStateEntry* end;
    ViewStateEntry* cap;
};

struct ItemPointers {
    DrawItem** begin;
    DrawItem** end;
    DrawItem** cap;
};

struct MatrixRecords {
    uint64_t capacity;
    uint64_t count;
    MatrixRecord* records;
    uint8_t not_owned;
};

// The renderer context's class: slots 0 and 1 apply a viewport and a scissor rectangle to the
// calling thread's command buffer; begin and end recording, destroy and delete follow.
struct RendererContextOps {
    void (*apply_viewport)(RendererContext* self, const Rectangle* rect, uint8_t force);
    void (*apply_scissor)(RendererContext* self, const Rectangle* rect, uint8_t force);
    // Draws an immediate draw's vertices with the bound program (program, primitive, vertices,
    // vertex count, extra data, element count).
    void (*draw)(RendererContext* self, ShaderProgram* const* program, uint8_t primitive, uint64_t vertices,
                 uint32_t vertex_count, uint64_t extra, uint32_t element_count);
    // Draws vertex stream bindings with the bound program (gdev_draw_stream_bindings).
    void (*draw_streams)(RendererContext* self, ShaderProgram* const* program, uint8_t primitive,
                         const GpuRangeAddress* bindings, uint32_t binding_count, uint32_t ignored, uint32_t base_vertex,
                         uint32_t index_size, uint64_t index_data, uint32_t count, uint32_t first_index);
    void (*slot4)(RendererContext* self);
    void (*begin_recording)(RendererContext* self);
    void (*end_recording)(RendererContext* self);
    void (*destroy)(RendererContext* self);
    void (*destroy_and_free)(RendererContext* self);
};

// ---------------------------------------------------------------------------------------------
// The renderer context

struct RendererContext {
    const RendererContextOps* ops;
    Recorder recorders[4];
    uint32_t depth_zero_to_one;   // 1: depth range 0 to 1 (the device's depth mode follows it)
    uint8_t background_release;   // 1: items retire on a worker; submissions may record in parallel
    uint8_t pad0[3];
    uint32_t worker_count;   // 3 with the system layer's multi-worker flag, else 1
    uint8_t in_pass;         // submission: set by a pass begin, cleared by a pass end
    uint8_t color_target_used[6];
    uint8_t pad1;
    GfxCounted* mid_refs[2];   // the middle class's two references
    RenderState state;         // the current state, snapshotted into each draw
    float view[16];
    float projection[16];
    float extra[16];   // the world matrix
    uint32_t sampler_group;
    uint32_t sampler_variant;
    GfxCounted* final_ref;          // count in the object's second count field
    MatrixRecords matrix_records;   // capacity 128 at creation
    uint8_t matrices_changed;
    uint8_t pad2[3];
    uint32_t clear_color;
    float clear_depth;
    uint32_t clear_stencil;
    BindingStackEntry bindings;   // the pending attachments and the current set
    BindingStack binding_stack;
    ResourceSet* bound_set;   // the effect and immediate-draw bindings
    ShaderProgram* program_2d;
    int32_t layout_index;
    uint32_t pad3;
    GfxCounted* bound_slot;   // one of the device's slot objects (its key word follows its count)
    EngineTexture* textures[32];
    AppCallable callable;   // the draw callable
    uint32_t draw_word;
    uint8_t bindings_changed;
    uint8_t clear_color_flag;
    uint8_t clear_depth_flag;
    uint8_t pad4;
    CommandList* list;   // the embedded list below, normally
    CommandList embedded;
    uint32_t reserved;
    ItemPointers pending;       // items recorded in the pending state
    uint32_t recording_state;   // 0 list, 1 pending, 2 append
    uint32_t pass_tag;          // copied into every closed range
    ItemPointers queued;        // queued draws
    uint64_t draw_counter;      // per frame, atomic
    ViewStack views;
};

extern RendererContext* rdr_context_instance;

// The recorder the calling thread records with: its recorder index, 3 when negative.
Recorder* gdev_thread_recorder(RendererContext* ctx);

// Constructs a context in storage (from the game heaps) on the calling thread and takes a use of
// the shared worker pool.
void rdr_context_create(RendererContext* ctx);
// Binds *target as the context's current set (the pending attachments are released).
void rdr_context_set_render_target(RendererContext* ctx, RenderTargetSet* const* target);

// Teardown, level by level: the final level (lists, matrices, bindings, effect bindings, the last
// user of the shared worker pool destroys it), the middle level (two references), the base level
// (the four recorders). The delete forms also free the context.
void gdev_context_destroy(RendererContext* ctx);
void gdev_context_delete(RendererContext* ctx);
void gdev_context_mid_destroy(RendererContext* ctx);
void gdev_context_mid_delete(RendererContext* ctx);
void gdev_context_base_destroy(RendererContext* ctx);
// Releases the set first and the depth attachment last.
void gdev_binding_entry_destroy(BindingStackEntry* e);

// ---------------------------------------------------------------------------------------------
// Item storage and the frame

// A new item (all zero, the state's class set), a copy that adds a reference to each counted
// reference, and destruction (references released from the last to the first).
void gdev_item_construct(DrawItem* item);
void gdev_item_copy(DrawItem* to, const DrawItem* from);
void gdev_item_destroy(DrawItem* item);
// Room for at least n items (16 when n is 0).
void gdev_item_array_reserve(DrawItemArray* a, uint64_t n);
void gdev_item_array_clear(DrawItemArray* a);
// Capacity = count; an empty array loses its storage (unless not owned).
void gdev_item_array_shrink(DrawItemArray* a);

// Records the matrices when they changed, else moves the last record's position to the list's
// item count.
void gdev_matrix_record_push(RendererContext* ctx);
// row i of out = sum over k of view[i][k] x projection row k, by fused multiply-adds.
void gdev_view_projection(float* out, const float* view, const float* projection);

// Retires the previous frame's items (on the system layer's queue with background release) and
// opens an empty list with the calling thread's recorder rectangles.
void gdev_frame_begin(RendererContext* ctx);
// Orders the ranges, records every item on this thread or in chunks on the shared worker pool.
void gdev_frame_submit(RendererContext* ctx);

// The chunk table of a parallel submission: n equal shares with the remainder on the last, each
// border but the last moved back over state items.
struct RecordingChunk {
    uint32_t first;
    uint32_t count;
};
void gdev_recording_chunks(DrawItem* const* items, uint32_t n_items, uint32_t workers, RecordingChunk* out);

// When a submission splits: a frame of fewer than `floor` items records on the calling thread; a
// longer one takes one chunk for every `per_chunk` items, at most one per worker, and records on
// the calling thread when that comes to one chunk.
struct RecordingSplit {
    uint32_t floor;
    uint32_t per_chunk;
};
extern RecordingSplit gdev_recording_split;
// The chunks a frame of n_items takes on a pool of that many workers; 0: the calling thread.
uint32_t gdev_recording_split_chunks(uint64_t n_items, uint32_t workers);

// Copies both state words, the entries, the counted reference, the word and both rectangles.
void gdev_recorder_copy(Recorder* to, const Recorder* from);

// ---------------------------------------------------------------------------------------------
// Recording

// Creates an item of kind in the recording state: a list item (closing the open range when kind
// is 3 or more), a pending item or one appended behind the last list item.
DrawItem* gdev_record_marker(RendererContext* ctx, uint32_t kind);
void gdev_set_viewport(RendererContext* ctx, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
void gdev_end_pass(RendererContext* ctx);
void gdev_set_clear_flags(RendererContext* ctx, bool color, bool depth);

// A bind-targets item when the bindings changed (building a set from the pending attachments
// when none is installed), then a pass-begin item.
void gdev_commit_bindings(RendererContext* ctx);
void gdev_push_bindings(RendererContext* ctx);
// An empty stack stops the program.
void gdev_pop_bindings(RendererContext* ctx);

void gdev_set_projection(RendererContext* ctx, const float* m);
void gdev_push_view_state(RendererContext* ctx);
// An empty stack stops the program.
void gdev_pop_view_state(RendererContext* ctx);

// A kind-1 item with the program, the parameter object, both keys and the state snapshot; unless
// flags bit 0 is set, the program is retained until the per-frame system step.
void gdev_record_draw(RendererContext* ctx, ShaderProgram* const* program, ResourceSet* const* params, uint32_t flags,
                      float key2, float key1);

// ---------------------------------------------------------------------------------------------
// Range orders

// Orders of the range-order table.
enum : uint8_t {
    kRangeKeep = 0,
    kRangeKeysDesc = 1,   // primary descending, secondary ascending, position ascending
    kRangeKey = 2,        // primary ascending, position ascending
    kRangeKeyDesc = 3,    // primary descending, position ascending
    kRangeKeys = 4,       // primary ascending, secondary ascending, position ascending
    kRangeReverse = 5,
};

// In-place sorts of [first, last). Keys compare as floats (-0 equals +0); a NaN key is higher than
// every number and equal to another NaN, so it sorts last in ascending and first in descending
// order.
void rdr_sort_items_by_key(DrawItem** first, DrawItem** last);
void rdr_sort_items_by_key_desc(DrawItem** first, DrawItem** last);
void rdr_sort_items_by_keys(DrawItem** first, DrawItem** last);
void rdr_sort_items_by_keys_desc(DrawItem** first, DrawItem** last);
// The order the range-order table gives tag (keep for 0 and above 7) applied to the range.
void gdev_range_apply(uint32_t tag, DrawItem** first, DrawItem** last);

// The range orders of one submission, shared by the threads that record it: each takes ranges in
// array order until none is left, and none records before every range is ordered.
struct RangeOrders {
    const ItemRange* ranges;
    uint32_t count;
    uint32_t workers;   // the size of the chunk table the recording jobs make
    DrawItem** items;
    uint32_t next;      // the next range to take (atomic)
    uint32_t done;      // ranges ordered (atomic)
    PltEvent all_done;  // signalled by the thread that orders the last range
};
void gdev_range_orders_init(RangeOrders* o, const ItemRange* ranges, uint32_t count, DrawItem** items);
// No thread may still wait in gdev_range_orders_wait.
void gdev_range_orders_finish(RangeOrders* o);
void gdev_range_orders_take(RangeOrders* o);
// Returns once every range is ordered: a short look first (it leaves the core to the thread that
// holds the last range), then a wait on the event.
void gdev_range_orders_wait(RangeOrders* o);

// ---------------------------------------------------------------------------------------------
// Recorder operations

// The begin-recording operation: the thread's recording scratch values zeroed and both state
// words of its recorder all ones, so every state is written again.
void gdev_thread_recording_reset(RendererContext* ctx);
// The end-recording operation: nothing.
void gdev_context_nothing(RendererContext* ctx);
// The depth range, then the viewport / the scissor of rect on the current command buffer.
void gdev_apply_viewport(RendererContext* ctx, const Rectangle* rect, uint8_t force);
void gdev_apply_scissor(RendererContext* ctx, const Rectangle* rect, uint8_t force);

// The draw submission: one item into the calling thread's recorder and command buffer.
void rdr_draw_submit(RendererContext* ctx, DrawItem* item);
// Between these, the calling thread's draws are counted in *draws and added to the context's
// draw counter at the end (a recording job of the parallel submission).
void rdr_draw_count_begin(uint64_t* draws);
void rdr_draw_count_end(RendererContext* ctx);

// ---------------------------------------------------------------------------------------------
// Jobs

// A frame's retired items, released on a worker of the system layer's queue.
struct ReleaseJob {
    AppJob job;
    DrawItemArray items;
};

extern const AppJobOps gdev_release_job_ops;
void gdev_release_job_destroy(AppJob* job);
void gdev_release_job_delete(AppJob* job);
uint32_t gdev_release_job_run(AppJob* job);

// One chunk of a parallel submission, recorded on a worker into its own recorder.
struct RecordingJob {
    const AppCallableOps* ops;
    RendererContext* ctx;
    const ItemPointers* items;
    RendererContext* ctx2;
    uint32_t worker;
    uint32_t first;
    uint32_t count;
    uint32_t pad;
    // Null, or the submission's range orders: the job takes its part of them, then records the
    // chunk of its worker index in the table it makes from the ordered items (first and count
    // are not read).
    RangeOrders* orders;
};

void gdev_recording_job_run(RecordingJob* job);

// ---------------------------------------------------------------------------------------------
// Objects retained for one frame

struct RetainNode;
struct RetainNodeOps {
    void (*dtor)(RetainNode* self);
    void (*destroy)(RetainNode* self);
    int (*release)(RetainNode* self);   // 1 while the node lives on, 0 once destroyed
};

// Holds one reference to a program (class B) or a resource set (class A) until the per-frame
// system step disposes of it.
struct RetainNode {
    const RetainNodeOps* ops;
    int32_t count;   // not atomic; 1 at creation
    int32_t pad;
    GfxCounted* object;
};

// Blocks of 256 nodes from the game heaps, never freed.
struct RetainNodeBlock {
    RetainNode nodes[256];
    RetainNode* free;
    RetainNodeBlock* next;
};

struct RetainNodePool {
    RetainNodeBlock* first;
    uint32_t lock;
    uint32_t in_use;
    uint32_t blocks;
};

struct RetainList {
    uint32_t lock;
    uint32_t pad;
    RetainNode** begin;
    RetainNode** end;
    RetainNode** cap;
};

extern RetainList gdev_retain_list;
// Pool A holds the class-A (parameter object) nodes, pool B the class-B (program) nodes.
extern RetainNodePool gdev_retain_pool_a;
extern RetainNodePool gdev_retain_pool_b;
extern const RetainNodeOps gdev_retain_quad_node_class;
extern const RetainNodeOps gdev_retain_program_node_class;

// A raw node from pool A, to be constructed as a class-A node by the caller.
RetainNode* gdev_retain_quad_node_alloc();
// Appends value; the caller holds the list's lock.
void gdev_retain_list_push(RetainList* list, RetainNode* const* value);
void gdev_retain_quad_node_delete(RetainNode* node);
void gdev_retain_program_node_delete(RetainNode* node);
int gdev_retain_node_release(RetainNode* node);
