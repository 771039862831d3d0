// The recorder wrappers through which every Vulkan command of the replay and the texture code is
// recorded. While a part is live (rec_begin on the command buffer being replayed), a wrapper for
// that command buffer copies the call and everything it points to into a packet ring that the
// "vk recorder" thread executes in order; any other call goes straight to Vulkan.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

// A part: called after vkBeginCommandBuffer of every submission part; the recorder takes the
// command buffer's commands over when it is on.
void rec_begin(VkCommandBuffer cb);
// Ends a part's command buffer: 1 when the recorder ended it, 0 when the caller must call
// vkEndCommandBuffer itself (a non-zero crumb has then been written already).
int rec_end_cb(VkCommandBuffer cb, int crumb_kind, uint64_t n);
// Drains and ends the live part without ending its command buffer.
void rec_end();
// Waits until the recorder has executed every packet published; before any direct call on the
// live command buffer from outside the wrappers.
void rec_drain();
// Logs (perf trace category) and zeroes the statistics.
void rec_stats_log();

// Statistics, in order: packets, ring words written, drains, drains for a call that could not be
// packed, nanoseconds draining, times the ring was full, parts begun, parts recorded by the recorder.
enum { RS_PACKETS, RS_WORDS, RS_DRAINS, RS_DRAINS_UNPACKED, RS_DRAIN_NS, RS_FULL, RS_PARTS, RS_RECORDED, RS_N };
void rec_stats(uint64_t out[RS_N]);
// 1 when a recorder thread executes the live parts.
int rec_on();

// Core commands.
void rc_vkCmdBeginQuery(VkCommandBuffer cb, VkQueryPool pool, uint32_t query, VkQueryControlFlags flags);
void rc_vkCmdBeginRendering(VkCommandBuffer cb, const VkRenderingInfo* info);
void rc_vkCmdBindDescriptorSets(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipelineLayout layout, uint32_t first,
                                uint32_t n, const VkDescriptorSet* sets, uint32_t ndyn, const uint32_t* dyn);
void rc_vkCmdBindIndexBuffer(VkCommandBuffer cb, VkBuffer buffer, VkDeviceSize offset, VkIndexType type);
void rc_vkCmdBindPipeline(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipeline pipeline);
void rc_vkCmdBindVertexBuffers2(VkCommandBuffer cb, uint32_t first, uint32_t n, const VkBuffer* buffers,
                                const VkDeviceSize* offsets, const VkDeviceSize* sizes, const VkDeviceSize* strides);
void rc_vkCmdBlitImage(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst, VkImageLayout dst_layout,
                       uint32_t n, const VkImageBlit* regions, VkFilter filter);
void rc_vkCmdClearAttachments(VkCommandBuffer cb, uint32_t na, const VkClearAttachment* atts, uint32_t nr,
                              const VkClearRect* rects);
void rc_vkCmdClearColorImage(VkCommandBuffer cb, VkImage image, VkImageLayout layout, const VkClearColorValue* color,
                             uint32_t n, const VkImageSubresourceRange* ranges);
void rc_vkCmdClearDepthStencilImage(VkCommandBuffer cb, VkImage image, VkImageLayout layout,
                                    const VkClearDepthStencilValue* value, uint32_t n,
                                    const VkImageSubresourceRange* ranges);
void rc_vkCmdCopyBuffer(VkCommandBuffer cb, VkBuffer src, VkBuffer dst, uint32_t n, const VkBufferCopy* regions);
void rc_vkCmdCopyBufferToImage(VkCommandBuffer cb, VkBuffer src, VkImage dst, VkImageLayout layout, uint32_t n,
                               const VkBufferImageCopy* regions);
void rc_vkCmdCopyImage(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst, VkImageLayout dst_layout,
                       uint32_t n, const VkImageCopy* regions);
void rc_vkCmdCopyImageToBuffer(VkCommandBuffer cb, VkImage src, VkImageLayout layout, VkBuffer dst, uint32_t n,
                               const VkBufferImageCopy* regions);
void rc_vkCmdDispatch(VkCommandBuffer cb, uint32_t x, uint32_t y, uint32_t z);
void rc_vkCmdDispatchIndirect(VkCommandBuffer cb, VkBuffer buffer, VkDeviceSize offset);
void rc_vkCmdDraw(VkCommandBuffer cb, uint32_t vertices, uint32_t instances, uint32_t first, uint32_t first_instance);
void rc_vkCmdDrawIndexed(VkCommandBuffer cb, uint32_t indices, uint32_t instances, uint32_t first, int32_t vertex_offset,
                         uint32_t first_instance);
void rc_vkCmdDrawIndexedIndirect(VkCommandBuffer cb, VkBuffer buffer, VkDeviceSize offset, uint32_t n, uint32_t stride);
void rc_vkCmdEndQuery(VkCommandBuffer cb, VkQueryPool pool, uint32_t query);
void rc_vkCmdEndRendering(VkCommandBuffer cb);
void rc_vkCmdFillBuffer(VkCommandBuffer cb, VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, uint32_t value);
void rc_vkCmdPipelineBarrier2(VkCommandBuffer cb, const VkDependencyInfo* dep);
void rc_vkCmdPushConstants(VkCommandBuffer cb, VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset,
                           uint32_t size, const void* data);
void rc_vkCmdResetQueryPool(VkCommandBuffer cb, VkQueryPool pool, uint32_t first, uint32_t count);
void rc_vkCmdResolveImage(VkCommandBuffer cb, VkImage src, VkImageLayout src_layout, VkImage dst,
                          VkImageLayout dst_layout, uint32_t n, const VkImageResolve* regions);
void rc_vkCmdSetBlendConstants(VkCommandBuffer cb, const float constants[4]);
void rc_vkCmdSetCullMode(VkCommandBuffer cb, VkCullModeFlags v);
void rc_vkCmdSetDepthBias(VkCommandBuffer cb, float constant, float clamp, float slope);
void rc_vkCmdSetDepthBiasEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetDepthCompareOp(VkCommandBuffer cb, VkCompareOp v);
void rc_vkCmdSetDepthTestEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetDepthWriteEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetFrontFace(VkCommandBuffer cb, VkFrontFace v);
void rc_vkCmdSetPrimitiveRestartEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetPrimitiveTopology(VkCommandBuffer cb, VkPrimitiveTopology v);
void rc_vkCmdSetRasterizerDiscardEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetScissorWithCount(VkCommandBuffer cb, uint32_t n, const VkRect2D* rects);
void rc_vkCmdSetStencilCompareMask(VkCommandBuffer cb, VkStencilFaceFlags faces, uint32_t v);
void rc_vkCmdSetStencilOp(VkCommandBuffer cb, VkStencilFaceFlags faces, VkStencilOp fail, VkStencilOp pass,
                          VkStencilOp depth_fail, VkCompareOp compare);
void rc_vkCmdSetStencilReference(VkCommandBuffer cb, VkStencilFaceFlags faces, uint32_t v);
void rc_vkCmdSetStencilTestEnable(VkCommandBuffer cb, VkBool32 v);
void rc_vkCmdSetStencilWriteMask(VkCommandBuffer cb, VkStencilFaceFlags faces, uint32_t v);
void rc_vkCmdSetViewportWithCount(VkCommandBuffer cb, uint32_t n, const VkViewport* viewports);
void rc_vkCmdWriteTimestamp(VkCommandBuffer cb, VkPipelineStageFlagBits stage, VkQueryPool pool, uint32_t query);
void rc_vkCmdWriteTimestamp2(VkCommandBuffer cb, VkPipelineStageFlags2 stage, VkQueryPool pool, uint32_t query);
// Not a packet: drains the live part first.
void rc_vkCmdUpdateBuffer(VkCommandBuffer cb, VkBuffer dst, VkDeviceSize offset, VkDeviceSize size, const void* data);

// Extension commands, reached through their function pointers.
void rec_push_tpl(PFN_vkCmdPushDescriptorSetWithTemplateKHR fn, VkCommandBuffer cb, VkDescriptorUpdateTemplate tpl,
                  VkPipelineLayout layout, uint32_t set, const void* data, uint32_t bytes);
void rec_push(PFN_vkCmdPushDescriptorSetKHR fn, VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipelineLayout layout,
              uint32_t set, uint32_t n, const VkWriteDescriptorSet* writes);
// The same with the current device's vkCmdPushDescriptorSetKHR.
void rec_push(VkCommandBuffer cb, VkPipelineBindPoint bind, VkPipelineLayout layout, uint32_t set, uint32_t n,
              const VkWriteDescriptorSet* writes);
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
void rec_xfb_bind(PFN_vkCmdBindTransformFeedbackBuffersEXT fn, VkCommandBuffer cb, VkBuffer b, VkDeviceSize offset,
                  VkDeviceSize size);
// fn is vkCmdBeginTransformFeedbackEXT or vkCmdEndTransformFeedbackEXT.
void rec_xfb_mark(PFN_vkCmdBeginTransformFeedbackEXT fn, VkCommandBuffer cb);

// The stages a buffer fill or an image clear may run in: implementations and the validation layer
// place vkCmdFillBuffer in the clear stage or in the copy stage.
constexpr VkPipelineStageFlags2 VK_FILL_STAGES = VK_PIPELINE_STAGE_2_CLEAR_BIT | VK_PIPELINE_STAGE_2_COPY_BIT;

// One global memory barrier, recorded through rc_vkCmdPipelineBarrier2.
void rc_memory_barrier(VkCommandBuffer cb, VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
                       VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access);
// Transfers on images that live in VK_IMAGE_LAYOUT_GENERAL: the levels and layers the regions
// touch (every aspect the image has) move into TRANSFER_SRC_OPTIMAL or TRANSFER_DST_OPTIMAL after
// every earlier command's accesses, the transfer runs there, and they move back to GENERAL before
// every later command's accesses. An image that is both the source and the destination stays in
// GENERAL. Buffers are the caller's to order, as before any transfer.
struct XferImage {
    VkImage image;
    VkImageAspectFlags aspects;   // every aspect of the image's format
};
void rc_copy_image_general(VkCommandBuffer cb, XferImage src, XferImage dst, uint32_t n, const VkImageCopy* regions);
void rc_blit_image_general(VkCommandBuffer cb, XferImage src, XferImage dst, uint32_t n, const VkImageBlit* regions,
                           VkFilter filter);
void rc_resolve_image_general(VkCommandBuffer cb, XferImage src, XferImage dst, uint32_t n,
                              const VkImageResolve* regions);
void rc_copy_buffer_to_image_general(VkCommandBuffer cb, VkBuffer src, XferImage dst, uint32_t n,
                                     const VkBufferImageCopy* regions);
void rc_copy_image_to_buffer_general(VkCommandBuffer cb, XferImage src, VkBuffer dst, uint32_t n,
                                     const VkBufferImageCopy* regions);

// One barrier on the colour aspect of an image's first level and layer, recorded through
// rc_vkCmdPipelineBarrier2.
void rc_image_barrier(VkCommandBuffer cb, VkImage image, VkPipelineStageFlags2 src, VkAccessFlags2 src_access,
                      VkImageLayout from, VkPipelineStageFlags2 dst, VkAccessFlags2 dst_access, VkImageLayout to);
