// The frame dump (vk_dump) and its image read-back (vk_dump_img). QUIL_DUMP names a frame (or a
// world time); while that frame (and the frames logged before it) is replayed, the replay hands
// the dump its render targets and sampled textures; they are copied into host buffers in the
// replay's own command buffer and, once the GPU is done, decoded on the completion thread into
// PNG files listed in images.txt, beside passes.txt with the passes in order and bufs.txt with the
// changes of one watched guest buffer after every pass.
//
// The replay reaches the hooks with view records of its state (below), filled from its own records.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "runtime/nvn/gfx_cmd.h"
#include "runtime/vk/vkalloc.h"

struct GfxShader;
struct samp_par;

// A texture's Vulkan image as the texture cache holds it.
struct VkDumpImage {
    VkImage image;
    VkFormat format;
    int type;                  // 1 2D, 2 3D
    VkImageAspectFlags aspect;
    uint32_t width, height, depth, levels, layers, samples;
    uint64_t addr;             // guest address of its storage
    uint32_t uploads;          // the texture's upload count
    VkImageViewType view_type;
    int mirrored, gpu_owned, bound;
    int last_change, pages_written;   // its last change check, guest pages written since
    uint8_t swz[4];
};

// One render target of a pass.
struct VkDumpTarget {
    const VkDumpImage* img;    // null: the texture has no Vulkan image
    uint32_t nvn_format, nvn_target;
    uint32_t width, height;    // the target's size at its level
    uint32_t level, base_layer, layer_count;
    int blocks;                // a block-compressed texture drawn through a view of its blocks
    uint32_t nvn_w, nvn_h;     // then: the texture's own size at that level
};

// The replay's state for one hook: its command buffer, the submission's timeline value and the
// pass being recorded.
struct VkDumpExec {
    VkCommandBuffer cb;
    uint64_t fence;
    uint32_t recorded;         // out: commands the dump recorded into cb
    uint32_t pass_w, pass_h, pass_layers;
    const VkDumpTarget* color[8];   // null: no target in that slot
    const VkDumpTarget* depth;
};

// One element of a texture or image binding: the bound handle and what it resolves to.
struct VkDumpElement {
    uint64_t handle;           // 0: none bound (the dummy)
    const VkDumpImage* img;    // null: the texture cache does not hold the id
    const samp_par* samp;      // the sampler (handle >> 20) as registered, or null
    const view_t* view;        // the bound view, or null
    uint8_t slot_swz[4];       // the slot's swizzle
};

// One binding of a pipeline that has a shader resource.
struct VkDumpBinding {
    int stage;                 // GFX_STAGE_VS, GFX_STAGE_FS, else compute
    int kind;                  // GFX_RES_UBO, _SSBO, _TEX, _IMG
    int texel_buffer;          // a uniform or storage texel buffer
    int slot, cbuf_slot;
    uint32_t handle;           // the resource's handle word offset
    uint32_t type;             // low byte 0 ?, 1 1D, 2 buffer, 3 2D, 4 3D, 5 cube; 0x100 array, 0x200 MS, 0x400 shadow
    int written;               // an SSBO the shader writes, an image it stores to
    int separate;              // the texture's sampler comes from a separate handle
    int count;                 // array elements, at least 1
    const p_bind_buf* ssbo;    // SSBO: the stage's 16 bound slots
    p_bind_buf ubo;            // UBO: the bound range
    const VkDumpElement* elems;   // TEX and IMG: count elements
};

// A draw as the replay prepared it.
struct VkDumpDraw {
    VkPipeline pipeline;
    const GfxShader *vs, *fs;
    uint64_t prog_serial;
    int prim;
    float depth_range[2];
    int has_vp;
    float vp0[4];              // x, y, width, height
    int minus_w, clamp, depth_test, depth_write, depth_func;
    uint32_t offset_enable;
    float offset_factor, offset_units, offset_clamp;
    struct {
        int enable;
        uint32_t src, dst, op, asrc, adst, aop;
    } blend[4];
    int stencil_test;
    uint32_t stencil_func[2], stencil_zpass[2];   // front, back
    struct {
        uint32_t format;       // 0: unused
        uint32_t stream, offset;
    } attr[16];
    uint32_t stride[16];
    const VkDumpBinding* bindings;
    int nbindings;
};

// Set-up at the replay's first recording; the present hand-over's call for every presented frame;
// 1 while the frame being replayed is dumped or logged.
void vk_dump_init();
void vk_dump_present(uint64_t frame);
int vk_dump_active();
extern int vk_dump_armed;
// Every draw of an active frame, after its pipeline is chosen: grouped by pipeline and bindings,
// the first of each group described.
void vk_dump_draw(VkDumpExec* ex, const VkDumpDraw* draw);
// A compute dispatch: its line, its bindings and the images it writes.
void vk_dump_dispatch(VkDumpExec* ex, const GfxShader* shader, const VkDumpBinding* bindings, int nbindings,
                      uint64_t prog_serial, const p_dispatch* dispatch);
// The end of a render pass: its line, its targets saved (unless capped or repeating the previous
// pass's targets), its groups of draws and the sampled textures it offered.
void vk_dump_pass_end(VkDumpExec* ex);
// A copy or clear record between passes (OP_COPY_B2B, _B2T, _T2B, _T2T, OP_CLEAR_TEX), with its payload.
void vk_dump_copy(VkDumpExec* ex, uint32_t op, const void* payload);
// "note after pass %d: " and the text, in passes.txt.
void vk_dump_note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------------------------
// Image read-back (vk_dump_img)

// One row of the format table.
struct VkDumpFmt {
    int vk;
    const char* name;
    uint8_t bytes, nc, bits, kind, bgr;
};
enum {
    K_UNORM, K_SNORM, K_UINT, K_SINT, K_FLOAT, K_RGB10A2, K_BGR10A2, K_RG11B10, K_E5, K_R5G6B5, K_D16, K_D24, K_D32F,
};
const VkDumpFmt* vk_dump_fmt(int vk_format);
// The format's name: the table's, else "vk%d".
const char* vk_dump_fmt_name(int vk_format, char* buf, size_t cap);

// A mapped, host-readable transfer destination of `bytes` on the device; 0 when it cannot be made.
int vk_dump_host_buffer(uint64_t bytes, VkBuffer* buf, VmaAllocation* alloc, const uint8_t** map);
// Queues a read-back of one region; null, or why it is not read back. Callers hold the dump's lock.
const char* vk_dump_copy_region(VkDumpExec* ex, VkImage image, VkFormat format, VkImageAspectFlags aspect,
                                uint32_t level, uint32_t layer, uint32_t z, VkExtent3D extent, uint32_t w, uint32_t h,
                                uint32_t d, const char* name);
// Saves one render target and writes its line to passes.txt; skip: why the pass is not saved, or null.
void vk_dump_target_line(VkDumpExec* ex, const VkDumpTarget* t, const char* tag, int pass, const char* skip);
// Offers a sampled texture to the pending list (3D in the dump frame, listed ones, 8-bit 2D ones of
// texture bindings in the dump frame).
void vk_dump_offer_texture(const VkDumpImage* img, int id, int is_image_binding);
// Forgets the saved entries of a 3D image a dispatch wrote.
void vk_dump_forget_texture(VkImage image);
// Saves (or, with skip, drops) the pending sampled textures and writes their lines.
void vk_dump_flush_luts(VkDumpExec* ex, int pass, int skip);

// The decoding of a finished read-back, for the completion thread and the tests: every texel to
// four floats with the statistics, and the two display mappings (8-bit RGBA, second image only for
// floating-point kinds; returns the number of images).
struct VkDumpStats {
    float min[4], max[4];
    uint64_t nan;
};
void vk_dump_decode(const VkDumpFmt* f, const uint8_t* texels, uint64_t n, float* out, VkDumpStats* st);
int vk_dump_display(const VkDumpFmt* f, const float* v, uint64_t n, const VkDumpStats* st, uint8_t* rgba,
                    uint8_t* rgba_tm);
// Different raw texel values over the first rows of every slice.
uint64_t vk_dump_distinct(const uint8_t* texels, uint32_t bytes, uint32_t w, uint32_t h, uint32_t d, uint32_t rows);
// Turns finished texels into the image's files and its images.txt line (the completion side of a
// read-back, also used by the tests on texels of their own).
void vk_dump_finish(const VkDumpFmt* f, const uint8_t* texels, uint32_t w, uint32_t h, uint32_t d, const char* name);

// State shared by the two files (vk_dump.cpp).
struct VkDumpShared {
    int dump_frame_now;        // the frame being replayed is the dump frame
    int logged_frame_now;      // it is a logged frame
    uint32_t only_w, only_h;
    const char* dir;
};
const VkDumpShared* vk_dump_shared();
// Writes one line to images.txt (under the image lock, while the file is open).
void vk_dump_images_line(const char* line);
// Writes to passes.txt.
void vk_dump_passes_write(const char* text);
// 1 when a QUIL_DUMP_TEX entry names this texture (by id, or by its width and height).
int vk_dump_wanted_texture(int id, uint32_t w, uint32_t h);
// The completion of a watched-buffer snapshot after a pass: the changed range against the last
// snapshot, the snapshot file and the dword tables in bufs.txt (also used by the tests).
void vk_dump_buf_compare(const uint8_t* snap, int pass);
// Estimated bytes of all PNGs queued so far.
uint64_t vk_dump_png_bytes();

// Tests: back to unarmed (the saved-texture list emptied), waiting for queued read-backs.
void vk_dump_test_reset();
