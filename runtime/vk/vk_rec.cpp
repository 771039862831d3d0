// The recorder wrappers, recording directly into the command buffer.
#include "runtime/vk/vk_rec.h"

#include <atomic>

#include "runtime/vk/vk.h"

void rec_push(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipelineLayout layout, uint32_t set, uint32_t n,
              const VkWriteDescriptorSet* writes) {
    // The entry point of the current device, looked up again for a new one.
    static std::atomic<VkDevice> dev;
    static std::atomic<PFN_vkCmdPushDescriptorSetKHR> push;
    if (dev.load(std::memory_order_acquire) != g_vk.device) {
        push.store((PFN_vkCmdPushDescriptorSetKHR)vk_device_proc("vkCmdPushDescriptorSetKHR"));
        dev.store(g_vk.device, std::memory_order_release);
    }
    push.load()(cb, bind, layout, set, n, writes);
}

void rc_vkCmdBindPipeline(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipeline pipeline) {
    vkCmdBindPipeline(cb, bind, pipeline);
}

void rc_vkCmdPushConstants(VkCommandBuffer cb, VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset,
                           uint32_t size, const void* data) {
    vkCmdPushConstants(cb, layout, stages, offset, size, data);
}

void rc_vkCmdDispatch(VkCommandBuffer cb, uint32_t x, uint32_t y, uint32_t z) { vkCmdDispatch(cb, x, y, z); }

void rc_vkCmdCopyBuffer(VkCommandBuffer cb, VkBuffer src, VkBuffer dst, uint32_t n, const VkBufferCopy* regions) {
    vkCmdCopyBuffer(cb, src, dst, n, regions);
}

void rc_vkCmdCopyBufferToImage(VkCommandBuffer cb, VkBuffer src, VkImage dst, VkImageLayout layout, uint32_t n,
                               const VkBufferImageCopy* regions) {
    vkCmdCopyBufferToImage(cb, src, dst, layout, n, regions);
}

void rc_vkCmdPipelineBarrier2(VkCommandBuffer cb, const VkDependencyInfo* dep) { vkCmdPipelineBarrier2(cb, dep); }

void rc_memory_barrier(VkCommandBuffer cb, VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
                       VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access) {
    VkMemoryBarrier2 mb = {VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    mb.srcStageMask = src;
    mb.srcAccessMask = src_access;
    mb.dstStageMask = dst;
    mb.dstAccessMask = dst_access;
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &mb;
    rc_vkCmdPipelineBarrier2(cb, &dep);
}

void rc_vkCmdUpdateBuffer(VkCommandBuffer cb, VkBuffer dst, VkDeviceSize offset, VkDeviceSize size, const void* data) {
    vkCmdUpdateBuffer(cb, dst, offset, size, data);
}

void rc_vkCmdClearColorImage(VkCommandBuffer cb, VkImage image, VkImageLayout layout, const VkClearColorValue* color,
                             uint32_t n, const VkImageSubresourceRange* ranges) {
    vkCmdClearColorImage(cb, image, layout, color, n, ranges);
}

void rc_vkCmdBlitImage(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst, VkImageLayout dst_layout,
                       uint32_t n, const VkImageBlit* regions, VkFilter filter) {
    vkCmdBlitImage(cb, src, src_layout, dst, dst_layout, n, regions, filter);
}

void rc_vkCmdCopyImageToBuffer(VkCommandBuffer cb, VkImage src, VkImageLayout layout, VkBuffer dst, uint32_t n,
                               const VkBufferImageCopy* regions) {
    vkCmdCopyImageToBuffer(cb, src, layout, dst, n, regions);
}

void rc_vkCmdBeginRendering(VkCommandBuffer cb, const VkRenderingInfo* info) { vkCmdBeginRendering(cb, info); }

void rc_vkCmdEndRendering(VkCommandBuffer cb) { vkCmdEndRendering(cb); }

void rc_image_barrier(VkCommandBuffer cb, VkImage image, VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
                      VkImageLayout from, VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access, VkImageLayout to) {
    VkImageMemoryBarrier2 b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    b.srcStageMask = src;
    b.srcAccessMask = src_access;
    b.dstStageMask = dst;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &b;
    rc_vkCmdPipelineBarrier2(cb, &dep);
}

void rc_vkCmdSetCullMode(VkCommandBuffer cb, VkCullModeFlags v) { vkCmdSetCullMode(cb, v); }
void rc_vkCmdSetFrontFace(VkCommandBuffer cb, VkFrontFace v) { vkCmdSetFrontFace(cb, v); }
void rc_vkCmdSetPrimitiveTopology(VkCommandBuffer cb, VkPrimitiveTopology v) { vkCmdSetPrimitiveTopology(cb, v); }
void rc_vkCmdSetDepthTestEnable(VkCommandBuffer cb, VkBool32 v) { vkCmdSetDepthTestEnable(cb, v); }
void rc_vkCmdSetDepthWriteEnable(VkCommandBuffer cb, VkBool32 v) { vkCmdSetDepthWriteEnable(cb, v); }
void rc_vkCmdSetDepthCompareOp(VkCommandBuffer cb, VkCompareOp v) { vkCmdSetDepthCompareOp(cb, v); }
void rc_vkCmdSetStencilTestEnable(VkCommandBuffer cb, VkBool32 v) { vkCmdSetStencilTestEnable(cb, v); }
void rc_vkCmdSetStencilOp(VkCommandBuffer cb, VkStencilFaceFlags faces, VkStencilOp fail, VkStencilOp pass,
                          VkStencilOp depth_fail, VkCompareOp compare) {
    vkCmdSetStencilOp(cb, faces, fail, pass, depth_fail, compare);
}
void rc_vkCmdSetDepthBiasEnable(VkCommandBuffer cb, VkBool32 v) { vkCmdSetDepthBiasEnable(cb, v); }
void rc_vkCmdSetRasterizerDiscardEnable(VkCommandBuffer cb, VkBool32 v) { vkCmdSetRasterizerDiscardEnable(cb, v); }
void rc_vkCmdSetPrimitiveRestartEnable(VkCommandBuffer cb, VkBool32 v) { vkCmdSetPrimitiveRestartEnable(cb, v); }

void rec_vertex_input(PFN_vkCmdSetVertexInputEXT fn, VkCommandBuffer cb, uint32_t nb,
                      const VkVertexInputBindingDescription2EXT* b, uint32_t na,
                      const VkVertexInputAttributeDescription2EXT* a) {
    fn(cb, nb, b, na, a);
}
void rec_bool(void (*fn)(VkCommandBuffer, VkBool32), VkCommandBuffer cb, VkBool32 v) { fn(cb, v); }
void rec_polygon_mode(PFN_vkCmdSetPolygonModeEXT fn, VkCommandBuffer cb, VkPolygonMode m) { fn(cb, m); }
void rec_blend_enable(PFN_vkCmdSetColorBlendEnableEXT fn, VkCommandBuffer cb, uint32_t first, uint32_t n,
                      const VkBool32* v) {
    fn(cb, first, n, v);
}
void rec_blend_equation(PFN_vkCmdSetColorBlendEquationEXT fn, VkCommandBuffer cb, uint32_t first, uint32_t n,
                        const VkColorBlendEquationEXT* v) {
    fn(cb, first, n, v);
}
void rec_write_mask(PFN_vkCmdSetColorWriteMaskEXT fn, VkCommandBuffer cb, uint32_t first, uint32_t n,
                    const VkColorComponentFlags* v) {
    fn(cb, first, n, v);
}
