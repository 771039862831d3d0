// The frame dump (vk_dump) and its image read-back (vk_dump_img). QUIL_DUMP names a frame (or a
// world time); while that frame (and the frames logged before it) is replayed, the replay hands
// the dump its render targets and sampled textures; they are copied into host buffers in the
// replay's own command buffer and, once the GPU is done, decoded on the completion thread into
// PNG files listed in images.txt, beside passes.txt with the passes in order and bufs.txt with the
// changes of one watched guest buffer after every pass.
//
// The replay reaches the hooks with view records of its state, filled from its own records
// (runtime/vk/vk_hooks.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "runtime/nvn/gfx_cmd.h"
#include "runtime/vk/vk_hooks.h"
#include "runtime/vk/vkalloc.h"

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
