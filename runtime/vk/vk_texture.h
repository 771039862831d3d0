// NVN textures and samplers on Vulkan: the texture cache (one Vulkan image per storage address and
// description, aliases at one address, images bound to pool memory, released images kept for
// reuse), uploads of CPU-written storage, texture-pool slots, texel reads and writes, GPU writes
// with their write-back to guest storage, and the sampler slots with their cache of Vulkan
// samplers. Everything runs under one recursive texture lock.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>

struct samp_par;
struct tex_t;
struct view_t;
struct NVNcopyRegion;

// A cached image as its users see it.
struct VkTexImage {
    VkImage image;
    VkFormat format;
    VkImageType type;
    VkImageViewType view_type;
    VkImageAspectFlags aspect;
    VkImageUsageFlags usage;
    uint32_t width, height, depth;
    uint32_t levels, layers, samples;
    uint64_t addr;          // guest storage address
    uint8_t alpha_one, chan[4];
    uint8_t mirrored;       // content comes from CPU-visible storage and follows its changes
    uint8_t gpu_owned;      // the GPU wrote it; no longer refreshed from storage
    uint8_t bound;          // bound to its memory pool's Vulkan memory
    uint8_t block_views;    // uncompressed views of its blocks can be made and rendered to
    uint8_t swz[4];         // the texture's swizzle, NVN numbering (0 zero, 1 one, 2 R .. 5 A)
    uint8_t fb_usage;       // created with attachment-feedback-loop usage
    uint8_t fb_learned;     // the draw replay has seen it in a feedback loop
};

// The recursive texture lock; functions ending in _locked expect the caller to hold it.
void vk_texture_lock();
void vk_texture_unlock();

// Adds one to counter; while it is at most 16, logs the message as "vk: %s".
void log_limited(std::atomic<uint32_t>* counter, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------------------------
// The cache

// The texture's image, brought up to date; null for a null texture, one without storage or one
// that cannot have an image (the log says why).
VkTexImage* vk_texture_get(const tex_t* t);
// The game finalised or re-initialised the texture: its image is kept for reuse.
void vk_texture_release(const tex_t* t);
// Uploads done (first uploads) and re-uploads; the number of cached images. Null outputs skipped.
void vk_texture_stats(uint64_t* images, uint64_t* uploads, uint64_t* reuploads);
// For a cached image: its uploads, the result of its last change check, and whether its storage
// changed since the last check (0 unless mirrored and uploaded).
void vk_texture_debug(const VkTexImage* img, uint32_t* uploads, int* last_change, int* pages_written);

// ---------------------------------------------------------------------------------------------
// Texture-pool slots (indices 0 to 1,048,575)

void vk_texture_register(int id, const tex_t* t, const view_t* view);
// Read without the lock: bumped by every entry created, released, taken back or destroyed and by
// every registration; the submission epoch; a slot's token (0 for a slot never registered).
uint32_t vk_texture_slots_gen();
uint32_t vk_texture_epoch();
uint64_t vk_texture_slot_token(int id);
// The slot's image and the view the shader must see (view and has-view outputs may be null).
VkTexImage* vk_texture_by_id_locked(int id, view_t* view, uint8_t* has_view);
VkTexImage* vk_texture_by_id(int id, view_t* view, uint8_t* has_view);
// The slot's texture swizzle fields as they are; 0 for a slot never registered.
int vk_texture_slot_swz(int id, uint8_t out[4]);
// Once per submission before it is recorded: the next epoch, and the periodic statistics.
void vk_texture_new_submit();

// ---------------------------------------------------------------------------------------------
// Texels, GPU writes and write-back

// The replay wrote the texture (a pass, a copy or a clear).
void vk_texture_gpu_written(const tex_t* t);
// The image is bound as a storage image in the submission being recorded.
void vk_texture_storage_bound_locked(VkTexImage* img);
// The latest timeline value of a submission that wrote the texture or bound it as storage.
uint64_t vk_texture_last_write(const tex_t* t);
// 1 when GPU-written data the CPU has not seen overlaps [address, address + size).
int vk_texture_cpu_stale(uint64_t address, uint64_t size);
// The fence to wait for before that data can be written back; 0 when none.
uint64_t vk_texture_dirty_fence(uint64_t address, uint64_t size);
// Writes GPU-written images overlapping the range back into guest storage, oldest write first.
void vk_texture_write_back(uint64_t address, uint64_t size);
// 1 when some small (at most 64 KiB) dirty texture may need writing back; writes back those
// whose GPU write has completed by fence.
int vk_texture_small_dirty();
void vk_texture_write_back_small(uint64_t fence);
// nvnTextureReadTexels and nvnTextureWriteTexels; pitches of 0 mean tightly packed.
void vk_read_texels(const tex_t* t, const view_t* view, const NVNcopyRegion* region, uint8_t* dst, uint64_t row,
                    uint64_t slice);
void vk_write_texels(const tex_t* t, const view_t* view, const NVNcopyRegion* region, const uint8_t* src,
                     uint64_t row, uint64_t slice);
// Reads the region from the image; 1 when the texels came from it, else 0 (zero-filled).
int vk_texture_read_image(const tex_t* t, const view_t* view, const NVNcopyRegion* region, uint8_t* dst,
                          uint64_t row, uint64_t slice);
// The bytes a region touches in the caller's buffer; 0 for an invalid region.
uint64_t vk_texture_texel_span(const tex_t* t, const view_t* view, const NVNcopyRegion* region, uint64_t row,
                               uint64_t slice);

// ---------------------------------------------------------------------------------------------
// Sampler slots (sampler-pool indices 0 to 4095)

void vk_sampler_register(int id, const samp_par* p);
VkSampler vk_sampler_by_id_locked(int id);
VkSampler vk_sampler_by_id(int id);
// The slot's sampler with nearest filtering and no anisotropy.
VkSampler vk_sampler_point_by_id_locked(int id);
// The shared sampler for a set of parameters.
VkSampler vk_sampler_for(const samp_par* p);
int vk_sampler_params(int id, samp_par* out);
// Bumped at every registration.
uint32_t vk_sampler_gen();
// The create info a set of parameters gives on the current device (pNext chain in the caller's
// records; border and reduction records are filled when used). For the tests and diagnostics.
void vk_sampler_info(const samp_par* p, VkSamplerCreateInfo* ci, VkSamplerCustomBorderColorCreateInfoEXT* border,
                     VkSamplerReductionModeCreateInfo* reduction);

// Destroys every cached image and sampler and frees the slot tables (the memory layer's shutdown).
void vk_texture_shutdown();
