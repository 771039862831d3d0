// NVN textures and samplers on Vulkan: the texture lock that the texture Parts share, the
// cache of Vulkan images behind NVN textures with their texel access, and the sampler slots with
// their cache of Vulkan samplers.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>

struct samp_par;
struct tex_t;
struct view_t;
struct NVNcopyRegion;

// The Vulkan image of an NVN texture.
struct VkTexImage {
    VkImage image;
    VkFormat format;
    VkImageType type;
    VkImageViewType view_type;
    VkImageAspectFlags aspect;
    VkImageUsageFlags usage;
    uint32_t width, height, depth;
    uint32_t levels, layers, samples;
    uint64_t addr;            // guest storage address
    uint8_t alpha_one, chan[4];
    uint8_t mirrored;         // content comes from CPU-visible guest storage
    uint8_t gpu_owned;        // the GPU has written the image
    uint8_t bound;            // bound to its memory pool's Vulkan memory
    uint8_t block_views;      // uncompressed views of its blocks can be made and rendered to
    uint8_t swz[4];           // component swizzle in NVN numbering (0 zero, 1 one, 2 R .. 5 A)
    uint8_t fb_usage;         // created with attachment-feedback-loop usage
    uint8_t fb_learned;       // seen in a feedback loop by the draw replay
};

// The recursive texture lock; functions ending in _locked expect the caller to hold it.
void vk_texture_lock();
void vk_texture_unlock();
// Destroys every cached image and the cached Vulkan samplers (while the device exists) and frees
// the slot tables.
void vk_texture_shutdown();

// The image of a texture, made when needed; null for no texture, no storage or no Vulkan format.
VkTexImage* vk_texture_get(const tex_t* t);
// The game finalised the texture; its image is kept for a texture like it.
void vk_texture_release(const tex_t* t);
// Texture-pool registration of a texture or image under descriptor id.
void vk_texture_register(int id, const tex_t* t, const view_t* v);
// A new submission begins (texture slots are checked again).
void vk_texture_new_submit();
// The GPU wrote the texture in the submission being recorded.
void vk_texture_gpu_written(const tex_t* t);
// The latest timeline value of a submission that wrote the texture; 0 without an image.
uint64_t vk_texture_last_write(const tex_t* t);
// Guest ranges holding GPU-written texels the CPU has not seen, and their write-back.
int vk_texture_cpu_stale(uint64_t addr, uint64_t size);
uint64_t vk_texture_dirty_fence(uint64_t addr, uint64_t size);
void vk_texture_write_back(uint64_t addr, uint64_t size);
int vk_texture_small_dirty();
void vk_texture_write_back_small(uint64_t fence);
// nvnTextureReadTexels and nvnTextureWriteTexels.
void vk_read_texels(const tex_t* t, const view_t* v, const NVNcopyRegion* r, uint8_t* dst, uint64_t row,
                    uint64_t slice);
void vk_write_texels(const tex_t* t, const view_t* v, const NVNcopyRegion* r, const uint8_t* src, uint64_t row,
                     uint64_t slice);
// The bytes a region touches in the caller's buffer; 0 for an invalid region.
uint64_t vk_texture_texel_span(const tex_t* t, const view_t* v, const NVNcopyRegion* r, uint64_t row, uint64_t slice);

// Adds one to counter; while it is at most 16, logs the message as "vk: %s".
void log_limited(std::atomic<uint32_t>* counter, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Sampler slots (sampler-pool indices 0 to 4095).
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
