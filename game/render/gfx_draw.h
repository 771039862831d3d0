// Drawing a frame: the submission operations of the item kinds, the draws themselves (immediate
// vertex draws, program draws, compute dispatches), the per-thread render-state cache, program and
// resource-set binding, the immediate 2D drawing calls that record the draws, and the frame's end
// with its present and pacing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/gfx/gfx_geometry.h"
#include "game/render/gfx_recording.h"


// ---------------------------------------------------------------------------------------------
// Item kinds

// The submission operations; the game data's kind table maps each item kind 0 to 17 to one.
enum : uint8_t {
    kOpQuad = 0,   // immediate vertex draw
    kOpDraw,       // program draw
    kOpCompute,
    kOpSetScissor,   // into the recorder
    kOpSetViewport,
    kOpApplyScissor,   // onto the command buffer
    kOpApplyViewport,
    kOpBindTarget,
    kOpBeginPass,
    kOpEndPass,
    kOpReportOrder,
    kOpReportInvalidate,
    kOpReportObject,
    kOpValueCommand,
    kOpPlainCommand,
    kOpNothing,
    kOpCount,
};

// The fourth retained object of an item of the report-with-object kind.
struct GfxReportObject {
    const GfxCountedOps* ops;
    uint32_t refs;
    uint32_t mode;   // 1 sets bit 7 of the report's flags
    uint8_t value;   // the flags' bits 2 and up
};

// ---------------------------------------------------------------------------------------------
// Immediate draws

// What an immediate draw binds when no resource set is bound: built in the frame's CPU scratch
// and destroyed in place by the submission.
struct ImmediateDrawRecord {
    EngineTexture* textures[32];   // one reference each
    ShaderProgram* program;        // one reference
    GfxCounted* geometry;          // the slot object (a KeyedStateObject), one reference
    uint32_t sampler_group;
    uint32_t sampler_variant;
    AppCallable callable;
};
static_assert(sizeof(ImmediateDrawRecord) == 336);

// Records the draw of vertices just written into the frame's scratch; first becomes the
// secondary key, second the primary (the depth).
void gtex_draw_quad(RendererContext* ctx, const void* vertices, uint64_t extra, uint32_t vertex_count,
                    uint32_t element_count, uint8_t primitive, float first, float second);

// The context's draw operation: the thread's current layout describes arrays (one CPU address per
// attribute, or one interleaved array); index data (CPU address, 0 for none) of 16-bit (index_size
// 0) or 32-bit indices.
void gdev_draw_vertex_arrays(RendererContext* ctx, ShaderProgram* const* program, uint8_t primitive,
                             const uint64_t* arrays, uint32_t vertices, uint32_t index_size, uint64_t index_data,
                             uint32_t count);
// The context's draw of ready vertex stream bindings: index data (CPU address, 0 for none) read from
// its first_index-th index, vertices counted from base_vertex; without index data, count vertices
// from the first.
void gdev_draw_stream_bindings(RendererContext* ctx, ShaderProgram* const* program, uint8_t primitive,
                               const GpuRangeAddress* bindings, uint32_t binding_count, uint32_t ignored,
                               uint32_t base_vertex, uint32_t index_size, uint64_t index_data, uint32_t count,
                               uint32_t first_index);
// The operation in the context's class slot 2.
void gdev_context_draw(RendererContext* ctx, ShaderProgram* const* program, uint8_t primitive, uint64_t vertices,
                       uint32_t vertex_count, uint64_t extra, uint32_t element_count);

// The NVN primitive of an engine primitive kind 0 to 4; another kind stops the program.
uint32_t gdev_nvn_primitive(uint32_t kind);

// ---------------------------------------------------------------------------------------------
// Binding

// The calling thread's current NVN command buffer; none stops the program naming the caller.
NvnCommandBuffer* gdev_current_cb(const char* caller);
// Sets the shader scratch memory at address (a CPU address of graphics memory; 0: none) unless the
// thread set it on this command buffer already.
void gdev_bind_scratch(NvnCommandBuffer* cb, uint64_t address, uint32_t size);

// Brings the calling thread's command buffer in line with the state's words A to D, skipping
// each group whose words its recorder already holds.
void rdr_apply_render_state(RendererContext* ctx, const RenderState* state);

// Selects the vertex layout (registry index) and binding mode (flags bit 0: 2, else 1) for the
// calling thread, binds the set's program and the set; out receives the set's program with a
// reference.
void rdr_draw_bind_program(ShaderProgram** out, RendererContext* ctx, ResourceSet* const* set, uint32_t layout,
                           uint32_t flags, uint32_t packed);

// The program draw's recording of a draw with the thread's inline vertex fields.
void gdev_draw_program(RendererContext* ctx, ShaderProgram* const* program, uint32_t packed);

// The compute scratch area: a CPU address of graphics memory (0: none) and its size.
extern uint64_t gdev_compute_scratch;
extern uint32_t gdev_compute_scratch_size;

// ---------------------------------------------------------------------------------------------
// 2D drawing

struct ColourVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(ColourVertex) == 16);

struct TexturedVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(TexturedVertex) == 24);

// Index -1: the default slot; i: entry i of the device's slot objects.
KeyedStateObject** gtex_slot_ptr(int32_t index);
void gtex_draw_line(uint32_t colour, KeyedStateObject* const* slot, float x0, float y0, float z, float x1, float y1);
void gtex_draw_sprite(uint32_t colour, KeyedStateObject* const* slot, float x, float y, float z, float w, float h);
void gtex_draw_rect_gradient(const uint32_t* colours, KeyedStateObject* const* slot, float x, float y, float z,
                             float w, float h);
void gtex_draw_sprite_textured(EngineTexture* const* texture, const uint32_t* colours, KeyedStateObject* const* slot,
                               float x, float y, float z, float w, float h, float u_left, float v_top, float u_right,
                               float v_bottom, float angle, float pivot_x, float pivot_y);

// ---------------------------------------------------------------------------------------------
// The frame's end

extern int32_t gdev_present_index;     // the window's acquired texture; -1 before the first acquire
extern uint32_t gdev_tick_frequency;   // system ticks a second

// How the pacing and the frame-sync wait see time: a clock in nanoseconds and the pause of one
// pacing pass (a yield and a 10 us sleep). Tests put their own in.
struct FramePacingClock {
    uint64_t (*now_ns)();
    void (*pause)();
};
extern FramePacingClock gdev_pacing_clock;
// The longest a frame waits for vertical syncs.
constexpr uint64_t kPacingLimitNs = 1000000000ull;
// A frame waits for its frame sync without limit, in slices; a line once it has waited
// kFrameSyncNoteNs, and again each time the wait has doubled.
constexpr uint64_t kFrameSyncSliceNs = 1000000000ull;
constexpr uint64_t kFrameSyncNoteNs = 5000000000ull;

// The vertical syncs the pacing waits for at a target frame rate (the global's coding).
uint32_t rdr_pacing_syncs(int32_t rate);
void rdr_vsync_counter_reset();
// Submission and present, then the next frame's recording in mode 1.
void rdr_frame_present(GfxDevice* device);
void rdr_frame_end(GfxDevice* device);
// The previous frame's GPU and CPU time in percent of a frame at the target rate.
float rdr_gpu_frame_percent(const GfxDevice* device);
float rdr_cpu_frame_percent(const GfxDevice* device);
