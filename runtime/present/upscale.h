// Pieces the upscalers and frame generation share: their work images, barriers recorded through
// the recorder, the device-idle wait before images are recreated, and vendor libraries opened from
// the executable's folder.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "runtime/vk/vkalloc.h"

// One work image: 2D, one level, layer and sample, optimal tiling, device memory preferred.
struct UpImage {
    VkImage image;
    VmaAllocation alloc;
    VkImageView view;   // a 2D colour view of the image's format, when asked for
};

// 1 with the image (and its view when `view` is set); on failure nothing is left behind.
int up_image_make(UpImage* out, VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, int view);
// Destroys what is there and zeroes the record; the device must no longer use it.
void up_image_free(UpImage* img);

// An image barrier (colour aspect) of the full scope: all commands, memory writes before memory
// reads and writes; on level 0, layer 0, or on the given level and layer.
void up_barrier_full(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to);
void up_barrier_full(VkCommandBuffer cb, VkImage image, uint32_t level, uint32_t layer, VkImageLayout from,
                     VkImageLayout to);
// A global memory barrier of the full scope.
void up_memory_barrier(VkCommandBuffer cb);

// The compute passes' objects: a push-descriptor set layout of n compute bindings with a pipeline
// layout of push_bytes of push constants (1 with both, nothing left behind on failure), a sampler
// clamped to the edge with the given filter, and a compute pipeline from SPIR-V (null on failure).
int up_push_layout(const VkDescriptorSetLayoutBinding* b, uint32_t n, uint32_t push_bytes, VkDescriptorSetLayout* dsl,
                   VkPipelineLayout* layout);
VkSampler up_clamp_sampler(VkFilter filter);
VkPipeline up_compute_pipeline(const uint32_t* code, size_t bytes, VkPipelineLayout layout);

// Waits until the device is idle, under the queue lock, through the interposer's function when
// DLSS frame generation routes it.
void up_device_idle();

// Opens name from the executable's folder, the path limited to cap - 1 bytes; the path tried is
// left in path (empty when it does not fit). Null when missing.
void* up_lib_beside(const char* name, char* path, size_t cap);

// Tests: the folder the vendor libraries are looked for in instead of the executable's (null: the
// executable's again).
void up_test_lib_dir(const char* dir);
