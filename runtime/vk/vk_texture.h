// NVN textures and samplers on Vulkan: the texture lock that the texture Parts share, and the
// sampler slots with their cache of Vulkan samplers.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>

struct samp_par;

// The recursive texture lock; functions ending in _locked expect the caller to hold it.
void vk_texture_lock();
void vk_texture_unlock();
// Destroys the cached Vulkan samplers (while the device exists) and frees the slot tables.
void vk_texture_shutdown();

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
