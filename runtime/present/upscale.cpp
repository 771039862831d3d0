// Work images, barriers, the device-idle wait and library loading of the upscalers.
#include "runtime/present/upscale.h"

#include <cstdio>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/present/present.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"

// The record is zeroed before anything can fail, so a caller may pass it to up_image_free after
// either result. What out held before is overwritten without being destroyed, so an old image has
// to be freed first.
int up_image_make(UpImage* out, VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, int view) {
    *out = {};
    VkCtx* c = vk_ctx();
    // A missing context or an empty size is an ordinary failure; Vulkan does not allow an image
    // with a zero extent.
    if (!c || !w || !h) return 0;
    VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = format;
    ii.extent = {w, h, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usage;
    VmaAllocationCreateInfo ai = {};
    ai.usage = VMA_MEMORY_USAGE_AUTO_PREFER_DEVICE;
    if (vmaCreateImage(c->vma, &ii, &ai, &out->image, &out->alloc, nullptr) != VK_SUCCESS) {
        *out = {};
        return 0;
    }
    // Without a view the image is finished here, and out->view stays null.
    if (!view) return 1;
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = out->image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    // The aspect is colour, so a depth format cannot be given a view by this function.
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(c->device, &vi, nullptr, &out->view) != VK_SUCCESS) {
        // After a failed call the handle's content is not to be relied on. With null in it,
        // up_image_free skips the view and destroys just the image.
        out->view = VK_NULL_HANDLE;
        up_image_free(out);
        return 0;
    }
    return 1;
}

// The view goes before the image it refers to. Null handles are skipped and the record ends
// zeroed, so a second call does nothing. Without a context the handles are dropped and nothing is
// destroyed.
void up_image_free(UpImage* img) {
    VkCtx* c = vk_ctx();
    if (c) {
        if (img->view) vkDestroyImageView(c->device, img->view, nullptr);
        if (img->image) vmaDestroyImage(c->vma, img->image, img->alloc);
    }
    *img = {};
}

namespace {
// Used for the destination side. The source side names writes alone, because earlier reads need
// only the execution order that the stage masks already give.
constexpr VkAccessFlags2 kAllAccess = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
}

// Passing VK_IMAGE_LAYOUT_UNDEFINED as from lets Vulkan discard the contents; to keep them, from
// must be the image's actual layout.
void up_barrier_full(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
    rc_image_barrier(cb, image, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, from,
                     VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, kAllAccess, to);
}

// Builds the barrier itself because the range has to name one level and one layer. Other levels
// and layers keep their layout, so an image with several needs one call for each.
void up_barrier_full(VkCommandBuffer cb, VkImage image, uint32_t level, uint32_t layer, VkImageLayout from,
                     VkImageLayout to) {
    VkImageMemoryBarrier2 b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = b.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    b.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
    b.dstAccessMask = kAllAccess;
    b.oldLayout = from;
    b.newLayout = to;
    // IGNORED on both sides means that no queue family ownership is transferred.
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, 1, layer, 1};
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    rc_vkCmdPipelineBarrier2(cb, &dep);
}

void up_memory_barrier(VkCommandBuffer cb) {
    rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                      VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, kAllAccess);
}

// Vulkan requires that no other thread uses the device's queues during vkDeviceWaitIdle, hence the
// lock around it. The caller must not already hold that lock unless it can be taken twice.
void up_device_idle() {
    VkCtx* c = vk_ctx();
    if (!c) return;
    vk_queue_lock();
    // Null unless frame generation routes the call, and then the plain Vulkan function is used.
    auto idle = (PFN_vkDeviceWaitIdle)vk_dlss_proc("vkDeviceWaitIdle");
    (idle ? idle : vkDeviceWaitIdle)(c->device);
    vk_queue_unlock();
}

namespace {
// Either empty, meaning the executable's folder, or a folder with its closing slash.
char g_test_dir[512];
}

// The slash is added because up_lib_beside appends the file name directly.
void up_test_lib_dir(const char* dir) {
    if (dir && *dir)
        snprintf(g_test_dir, sizeof g_test_dir, "%s/", dir);
    else
        g_test_dir[0] = 0;
}

void* up_lib_beside(const char* name, char* path, size_t cap) {
    // snprintf returns the length it needed, not the length it wrote, so a result of cap or more
    // reveals a cut-off folder; the next line turns that into a failure.
    size_t n = g_test_dir[0] ? (size_t)snprintf(path, cap, "%s", g_test_dir) : cfg_exe_folder(path, cap);
    if (n >= cap) n = 0;
    // The sum must stay below cap to leave a byte for the terminator: with cap 16 and a
    // 10-character name, a folder of 5 characters fits (15) and one of 6 does not (16). The strcpy
    // below depends on this test.
    if (!n || n + strlen(name) >= cap) {
        if (cap) path[0] = 0;
        return nullptr;
    }
    strcpy(path + n, name);
    return plat_lib_open(path);
}

int up_push_layout(const VkDescriptorSetLayoutBinding* b, uint32_t n, uint32_t push_bytes, VkDescriptorSetLayout* dsl,
                   VkPipelineLayout* layout) {
    // Unlike up_image_make, this and the two functions below use the context without a test, so it
    // has to exist.
    VkDevice d = vk_ctx()->device;
    VkDescriptorSetLayoutCreateInfo di = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // Push descriptors are recorded straight into the command buffer, so passes with this layout
    // need no descriptor pool or allocated sets.
    di.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    di.bindingCount = n;
    di.pBindings = b;
    if (vkCreateDescriptorSetLayout(d, &di, nullptr, dsl) != VK_SUCCESS) {
        *dsl = VK_NULL_HANDLE;
        return 0;
    }
    // One range is declared in every case, and Vulkan wants its size to be a multiple of four
    // above zero, so push_bytes cannot be 0.
    VkPushConstantRange range = {VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
    VkPipelineLayoutCreateInfo li = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    li.setLayoutCount = 1;
    li.pSetLayouts = dsl;
    li.pushConstantRangeCount = 1;
    li.pPushConstantRanges = &range;
    // The set layout already exists at this point and would leak if it were not destroyed here.
    if (vkCreatePipelineLayout(d, &li, nullptr, layout) != VK_SUCCESS) {
        vkDestroyDescriptorSetLayout(d, *dsl, nullptr);
        *dsl = VK_NULL_HANDLE;
        *layout = VK_NULL_HANDLE;
        return 0;
    }
    return 1;
}

VkSampler up_clamp_sampler(VkFilter filter) {
    VkSamplerCreateInfo si = {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = si.minFilter = filter;
    // The work images have a single level, so there is nothing to blend between levels.
    si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    VkSampler s = VK_NULL_HANDLE;
    if (vkCreateSampler(vk_ctx()->device, &si, nullptr, &s) != VK_SUCCESS) s = VK_NULL_HANDLE;
    return s;
}

// bytes is the size in bytes, not in words, and SPIR-V makes it a multiple of four. The shader's
// entry point has to be called "main".
VkPipeline up_compute_pipeline(const uint32_t* code, size_t bytes, VkPipelineLayout layout) {
    VkDevice d = vk_ctx()->device;
    VkShaderModuleCreateInfo mi = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    mi.codeSize = bytes;
    mi.pCode = code;
    VkShaderModule m;
    if (vkCreateShaderModule(d, &mi, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    VkComputePipelineCreateInfo pi = {VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    pi.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    pi.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pi.stage.module = m;
    pi.stage.pName = "main";
    pi.layout = layout;
    VkPipeline p = VK_NULL_HANDLE;
    if (vkCreateComputePipelines(d, VK_NULL_HANDLE, 1, &pi, nullptr, &p) != VK_SUCCESS) p = VK_NULL_HANDLE;
    // A shader module is needed only while the pipeline is being created, so it is destroyed after
    // success and failure alike.
    vkDestroyShaderModule(d, m, nullptr);
    return p;
}
