// The recorder wrappers through which Vulkan commands of the replay and the texture code are
// recorded. They record on the calling thread; the recorder thread takes them over later.
#pragma once

#include <vulkan/vulkan.h>

// Pushes descriptors of set `set` for the bound pipeline layout (vkCmdPushDescriptorSetKHR).
void rec_push(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipelineLayout layout, uint32_t set, uint32_t n,
              const VkWriteDescriptorSet* writes);

void rc_vkCmdBindPipeline(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipeline pipeline);
void rc_vkCmdPushConstants(VkCommandBuffer cb, VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset,
                           uint32_t size, const void* data);
void rc_vkCmdDispatch(VkCommandBuffer cb, uint32_t x, uint32_t y, uint32_t z);
void rc_vkCmdCopyBuffer(VkCommandBuffer cb, VkBuffer src, VkBuffer dst, uint32_t n, const VkBufferCopy* regions);
void rc_vkCmdCopyBufferToImage(VkCommandBuffer cb, VkBuffer src, VkImage dst, VkImageLayout layout, uint32_t n,
                               const VkBufferImageCopy* regions);
void rc_vkCmdPipelineBarrier2(VkCommandBuffer cb, const VkDependencyInfo* dep);
// One global memory barrier, recorded through rc_vkCmdPipelineBarrier2.
void rc_memory_barrier(VkCommandBuffer cb, VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
                       VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access);
void rc_vkCmdUpdateBuffer(VkCommandBuffer cb, VkBuffer dst, VkDeviceSize offset, VkDeviceSize size, const void* data);
void rc_vkCmdClearColorImage(VkCommandBuffer cb, VkImage image, VkImageLayout layout, const VkClearColorValue* color,
                             uint32_t n, const VkImageSubresourceRange* ranges);
void rc_vkCmdBlitImage(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst, VkImageLayout dst_layout,
                       uint32_t n, const VkImageBlit* regions, VkFilter filter);
void rc_vkCmdCopyImageToBuffer(VkCommandBuffer cb, VkImage src, VkImageLayout layout, VkBuffer dst, uint32_t n,
                               const VkBufferImageCopy* regions);
void rc_vkCmdBeginRendering(VkCommandBuffer cb, const VkRenderingInfo* info);
void rc_vkCmdEndRendering(VkCommandBuffer cb);
// One barrier on the colour aspect of an image's first level and layer, recorded through
// rc_vkCmdPipelineBarrier2.
void rc_image_barrier(VkCommandBuffer cb, VkImage image, VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
                      VkImageLayout from, VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access, VkImageLayout to);

// Dynamic state of a draw.
void rc_vkCmdSetCullMode(VkCommandBuffer cb, VkCullModeFlags v);
void rc_vkCmdSetFrontFace(VkCommandBuffer cb, VkFrontFace v);
void rc_vkCmdSetPrimitiveTopology(VkCommandBuffer cb, VkPrimitiveTopology v);
void rc_vkCmdSetDepthTestEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetDepthWriteEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetDepthCompareOp(VkCommandBuffer cb, VkCompareOp v);
void rc_vkCmdSetStencilTestEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetStencilOp(VkCommandBuffer cb, VkStencilFaceFlags faces, VkStencilOp fail, VkStencilOp pass,
                          VkStencilOp depth_fail, VkCompareOp compare);
void rc_vkCmdSetDepthBiasEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetRasterizerDiscardEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetPrimitiveRestartEnable(VkCommandBuffer cb, VkBool32 v);

// Extension commands, reached through their function pointers.
void rec_vertex_input(PFN_vkCmdSetVertexInputEXT fn, VkCommandBuffer cb, uint32_t nb,
                      const VkVertexInputBindingDescription2EXT* b, uint32_t na,
                      const VkVertexInputAttributeDescription2EXT* a);
void rec_bool(void (*fn)(VkCommandBuffer, VkBool32), VkCommandBuffer cb, VkBool32 v);
void rec_polygon_mode(PFN_vkCmdSetPolygonModeEXT fn, VkCommandBuffer cb, VkPolygonMode m);
void rec_blend_enable(PFN_vkCmdSetColorBlendEnableEXT fn, VkCommandBuffer cb, uint32_t first, uint32_t n,
                      const VkBool32* v);
void rec_blend_equation(PFN_vkCmdSetColorBlendEquationEXT fn, VkCommandBuffer cb, uint32_t first, uint32_t n,
                        const VkColorBlendEquationEXT* v);
void rec_write_mask(PFN_vkCmdSetColorWriteMaskEXT fn, VkCommandBuffer cb, uint32_t first, uint32_t n,
                    const VkColorComponentFlags* v);
