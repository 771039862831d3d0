// What the draw side of the replay shares between its files: the draws and bindings (vk_draw),
// the draw preparation (vk_draw_prep) and the descriptors with their sets (vk_desc).
#pragma once

#include <cstdint>

#include "runtime/vk/vk_exec.h"

// Uses of guest memory for the traffic counts.
enum {
    VK_MUSE_VB = 0,
    VK_MUSE_IB = 1,
    VK_MUSE_UBO = 2,
    VK_MUSE_SSBO = 3,
    VK_MUSE_IND = 4,
    VK_MUSE_COPY_SRC = 5,
    VK_MUSE_GPU_WRITE = 6,
    VK_MUSE_CPU_READ = 7,
};

// Keys of the once-only warnings.
enum {
    W_PROGRAM,
    W_SHADER,
    W_PIPELINE,
    W_NO_VS,
    W_INDEX,
    W_INDEX_COPY,
    W_UB,
    W_BIND,
    W_SSBO_ALIGN,
    W_SSBO_SLOT,
    W_RESTART,
    W_INDIRECT,
    W_XFB,
    W_COUNT_,
};

namespace vk_draw_impl {

// Graphics draws whose descriptor build was skipped.
extern uint64_t bind_skips;
// Binding statistics (QUIL_BIND_STATS); never reset. Index 0 vertex, 1 fragment.
struct BindStats {
    int on = -1;   // -1 not read
    uint64_t draws, bind[2], desc[2], push, push_skip, set_new, set_reuse, ac_miss, same_prog, same_all, bind_skip;
};
extern BindStats BS;
bool bind_stats_on();
// Compares the draw's inputs with the draw before it (same_prog, same_all).
void repeat_stats(VkExec* ex, const VkPipeInfo* info);
// Draws that took their shaders (0) and their pipeline (1) from the last draw's memo; memo_reset
// forgets both (at replay shut-down, before pipelines go).
extern uint64_t memo_hits[2];
void memo_reset();
// Bumped by every program, buffer, texture and image bind.
extern uint64_t bind_gen;
// Base instance of the current draw; work-group counts of the current dispatch.
extern uint32_t c0_binst;
extern uint32_t c0_dim[3];

// The once-only warning flags, by key.
extern std::atomic<int> warned[W_COUNT_];
#define WARN(key, ...) vk_warn_once(&vk_draw_impl::warned[key], __VA_ARGS__)

// While a frame dump is taken: the notes on an indexed draw about to be recorded (its instanced
// streams, and with guest indices the CPU can read, its positions, mesh files and colours).
void dump_draw_idx_notes(const VkExec* ex, const p_draw_idx* p, bool indices_readable);

// Draw preparation: 1 when the draw is to be recorded (pipeline, state, resources and vertex
// buffers bound), 0 when it is skipped.
int prepare_draw(VkExec* ex, int prim, int32_t count, int restart);
// A draw the replay cannot record: counted in the run's skipped draws; returns 0.
int drop_draw();
// The translated shader of NVN stage st (0 vertex, 1 fragment, 5 compute) of the bound program.
const GfxShader* shader_for(VkExec* ex, int st, int* present, int* pending, int await);
int find_stage(const prog_t* prog, int st, const uint8_t** ctl, const uint8_t** code, uint32_t* len);

// Texture types per NVN stage and slot, kept from one shader lookup to the next: the last texture
// and image handle seen, the slot token and texture generation of their last check, their types.
struct TypeMemo {
    uint64_t tex[32], img[32];
    uint64_t ttok[32], itok[32];
    uint32_t tgen[32], igen[32];
    uint8_t tt[32], it[32];
};
extern TypeMemo AC[6];
// Texture types derived under the texture lock (memo misses, and every slot in check mode).
extern uint64_t type_lookups;

// Render-target feedback: the barrier between a pass's target writes and its samples of them, and
// the targets a draw with state s writes (marked dirty). QUIL_FEEDBACK_SNAP (-1 until read) and
// the copies made of targets a draw samples; feedback_shutdown destroys them.
void feedback_barrier(VkExec* ex);
// QUIL_TEX_MEMO: 0 off, 1 on, 2 check; the per-handle memos of sampled subresources and texture
// descriptors.
int tex_memo_mode();
extern uint64_t tex_desc_hits;   // texture descriptors taken from the memo
void feedback_written(VkExec* ex, const VkPipeState* s);
extern int fb_snap;
int feedback_copies();
void feedback_shutdown();

void bind_vertex_buffers(VkExec* ex);
void record_fixed(VkExec* ex);
void bind_pipeline(VkExec* ex, VkPipelineBindPoint bp, VkPipeline p);

// Descriptors and their sets.
void bind_resources(VkExec* ex, const VkPipeInfo* info);
int bind_range(VkExec* ex, uint64_t addr, uint64_t size, uint64_t align, uint64_t max, int use, int written,
               VkDescriptorBufferInfo* out);
uint64_t ubo_ptr(const VkExec* ex, int st, const GfxShaderRes* r);
// The newest uniform updates of the command buffer being recorded.
void upd_note(const VkExec* ex, uint64_t lo, uint64_t hi, const uint8_t* data);
// Forgets the descriptor-side memos (tests, shutdown).
void desc_reset();
// Frees the pipelines' resource lists of the build skip (replay shut-down).
void rs_lists_free();
// Build-skip check mode: what a build whose inputs equal the previous one's got that the previous
// build did not, or null.
const char* skip_check_verdict(int cmds, bool other_writes, bool other_counts);

}  // namespace vk_draw_impl
