// The menu's Vulkan renderer: one pipeline for dynamic rendering into the presented image, the
// font atlas as the one texture, and vertex and index buffers in host memory, one pair per image
// in flight.
#include <imgui.h>
#include <vulkan/vulkan.h>

#include <cstring>

#include "runtime/ui/menu.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"

// Turns ImGui's draw data into Vulkan commands in a command buffer that the caller is recording.
// mvk_up builds the device objects for a target, mvk_fonts then uploads the atlas, and mvk_render
// runs per frame, drawing nothing until both have succeeded; mvk_down releases everything. All of
// them share the one renderer R, whose stored target supplies the device and queue to the helpers.
// After mvk_up returns 2 the atlas has to be uploaded again, because a new renderer starts without
// one. Uses of the queue are wrapped in vk_queue_lock.
extern const uint32_t menu_vert_spv[];
// A size in bytes, as Vulkan's codeSize wants it, not a count of words.
extern const size_t menu_vert_spv_bytes;
extern const uint32_t menu_frag_spv[];
extern const size_t menu_frag_spv_bytes;

namespace {

// The length of the buffer ring. mvk_render waits on no fence, so a pair may be rewritten four
// draws later only because the GPU is done with it by then; the images in flight must not exceed
// this number.
enum { FRAMES = 4 };

// Owns its handles but has no destructor: buf_free must be called, and a plain copy would name the
// same Vulkan objects twice.
struct Buf {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    // The size asked for, not the allocation's. 0 means no buffer, which makes mvk_render create
    // one on first use.
    VkDeviceSize size = 0;
    // Stays mapped for as long as the memory lives.
    void* map = nullptr;
};

// The only instance starts zeroed, and a null handle means not created. The teardown relies on
// this to release a renderer that was built only in part.
struct Renderer {
    int up;
    // A copy of the target the objects were made for. They must be destroyed on this device, even
    // when a new target names another.
    MenuTarget t;
    VkDescriptorSetLayout dsl;
    VkPipelineLayout layout;
    VkPipeline pipe;
    VkSampler sampler;
    VkDescriptorPool pool;
    // Belongs to the pool and goes with it, so mvk_down does not free it separately.
    VkDescriptorSet set;
    VkImage font;
    VkDeviceMemory font_mem;
    VkImageView font_view;
    Buf vtx[FRAMES], idx[FRAMES];
    // The ring slot written last.
    int frame;
} R;

// Finds the first memory type that the resource allows and that has all wanted properties, or -1.
// With bits 0b110, type 0 is passed over, and type 2 is returned if type 1 lacks a property.
// Callers must test for -1 before they allocate.
int mem_type(uint32_t bits, VkMemoryPropertyFlags want) {
    VkPhysicalDeviceMemoryProperties mp;
    vkGetPhysicalDeviceMemoryProperties(R.t.phys, &mp);
    for (uint32_t i = 0; i < mp.memoryTypeCount; i++)
        if ((bits & (1u << i)) && (mp.memoryTypes[i].propertyFlags & want) == want) return (int)i;
    return -1;
}

// Copes with an empty or half-built buffer, since each handle is tested, and leaves it empty. The
// GPU must be done with it.
void buf_free(Buf* b) {
    if (b->buf) vkDestroyBuffer(R.t.device, b->buf, nullptr);
    // Freeing the memory also ends its mapping.
    if (b->mem) vkFreeMemory(R.t.device, b->mem, nullptr);
    *b = Buf();
}

// A host-visible, coherent buffer of at least size bytes, mapped.
int buf_make(Buf* b, VkDeviceSize size, VkBufferUsageFlags usage) {
    // The old buffer goes first and its contents are not carried over. If the new one fails, the
    // buffer stays empty with size 0, so a later frame tries again.
    buf_free(b);
    VkBufferCreateInfo bi = {VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = size;
    bi.usage = usage;
    if (vkCreateBuffer(R.t.device, &bi, nullptr, &b->buf) != VK_SUCCESS) return 0;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(R.t.device, b->buf, &req);
    // Coherent memory lets the writes through the mapping reach the GPU without a flush.
    int type = mem_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo ai = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    // The type is tested first, so the cast of -1 above never reaches the allocation.
    if (type < 0 || vkAllocateMemory(R.t.device, &ai, nullptr, &b->mem) != VK_SUCCESS ||
        vkBindBufferMemory(R.t.device, b->buf, b->mem, 0) != VK_SUCCESS ||
        vkMapMemory(R.t.device, b->mem, 0, VK_WHOLE_SIZE, 0, &b->map) != VK_SUCCESS) {
        buf_free(b);
        return 0;
    }
    b->size = size;
    return 1;
}

// Reports failure through a null handle, which make_pipeline checks for.
VkShaderModule shader(const uint32_t* words, size_t bytes) {
    VkShaderModuleCreateInfo ci = {VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = bytes;
    ci.pCode = words;
    VkShaderModule m = VK_NULL_HANDLE;
    vkCreateShaderModule(R.t.device, &ci, nullptr, &m);
    return m;
}

// Builds the one pipeline into R.pipe. It needs R.layout and the target's format, so mvk_up calls
// it after the layout exists.
int make_pipeline() {
    VkShaderModule vs = shader(menu_vert_spv, menu_vert_spv_bytes), fs = shader(menu_frag_spv, menu_frag_spv_bytes);
    int ok = 0;
    if (vs && fs) {
        VkPipelineShaderStageCreateInfo st[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
        st[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        st[0].module = vs;
        st[0].pName = "main";
        st[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        st[1].module = fs;
        st[1].pName = "main";
        // Stride and offsets are taken from ImDrawVert itself, so they follow a changed vertex
        // struct. The locations 0 to 2 must match the vertex shader's inputs.
        VkVertexInputBindingDescription bind = {0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
        VkVertexInputAttributeDescription attr[3] = {
            {0, 0, VK_FORMAT_R32G32_SFLOAT, (uint32_t)offsetof(ImDrawVert, pos)},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, (uint32_t)offsetof(ImDrawVert, uv)},
            {2, 0, VK_FORMAT_R8G8B8A8_UNORM, (uint32_t)offsetof(ImDrawVert, col)},
        };
        VkPipelineVertexInputStateCreateInfo vi = {VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        vi.vertexBindingDescriptionCount = 1;
        vi.pVertexBindingDescriptions = &bind;
        vi.vertexAttributeDescriptionCount = 3;
        vi.pVertexAttributeDescriptions = attr;
        VkPipelineInputAssemblyStateCreateInfo ia = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        VkPipelineViewportStateCreateInfo vp = {VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        // Only the counts are given here; the rectangles are dynamic state and come from
        // mvk_render.
        vp.viewportCount = 1;
        vp.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo rs = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        rs.polygonMode = VK_POLYGON_MODE_FILL;
        // Triangles are drawn whichever way they wind.
        rs.cullMode = VK_CULL_MODE_NONE;
        rs.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo ms = {VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState ba = {};
        ba.blendEnable = VK_TRUE;
        // Blends colours that are not premultiplied: a source of 1.0 at alpha 0.5 over 0.2 gives
        // 0.5 + 0.1 = 0.6.
        ba.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        ba.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        ba.colorBlendOp = VK_BLEND_OP_ADD;
        // The alpha channel accumulates coverage instead: 0.5 over 0.5 gives 0.5 + 0.25 = 0.75.
        ba.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        ba.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        ba.alphaBlendOp = VK_BLEND_OP_ADD;
        ba.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                            VK_COLOR_COMPONENT_A_BIT;
        VkPipelineColorBlendStateCreateInfo cb = {VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        cb.attachmentCount = 1;
        cb.pAttachments = &ba;
        // Left zeroed, so depth and stencil tests are off and the draw order alone decides what
        // lies on top.
        VkPipelineDepthStencilStateCreateInfo ds = {VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
        VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dy = {VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
        dy.dynamicStateCount = 2;
        dy.pDynamicStates = dyn;
        // With dynamic rendering this takes the place of a render pass. The format becomes part of
        // the pipeline, which is why mvk_up rebuilds when it changes.
        VkPipelineRenderingCreateInfo rci = {VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
        rci.colorAttachmentCount = 1;
        rci.pColorAttachmentFormats = &R.t.format;
        VkGraphicsPipelineCreateInfo gi = {VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        gi.pNext = &rci;
        gi.stageCount = 2;
        gi.pStages = st;
        gi.pVertexInputState = &vi;
        gi.pInputAssemblyState = &ia;
        gi.pViewportState = &vp;
        gi.pRasterizationState = &rs;
        gi.pMultisampleState = &ms;
        gi.pDepthStencilState = &ds;
        gi.pColorBlendState = &cb;
        gi.pDynamicState = &dy;
        gi.layout = R.layout;
        ok = vkCreateGraphicsPipelines(R.t.device, VK_NULL_HANDLE, 1, &gi, nullptr, &R.pipe) == VK_SUCCESS;
    }
    // The finished pipeline no longer needs the modules. They are released on failure too,
    // including when only one of them was created.
    if (vs) vkDestroyShaderModule(R.t.device, vs, nullptr);
    if (fs) vkDestroyShaderModule(R.t.device, fs, nullptr);
    return ok;
}

// Releases the atlas and nulls its handles, so repeated calls do no harm and mvk_render skips
// drawing until a new view exists. The caller has to make sure that no frame still reads it.
void font_free() {
    if (R.font_view) vkDestroyImageView(R.t.device, R.font_view, nullptr);
    if (R.font) vkDestroyImage(R.t.device, R.font, nullptr);
    if (R.font_mem) vkFreeMemory(R.t.device, R.font_mem, nullptr);
    R.font_view = VK_NULL_HANDLE;
    R.font = VK_NULL_HANDLE;
    R.font_mem = VK_NULL_HANDLE;
}

// Copies staging into the font image on the target's queue and waits for it.
int font_copy(VkBuffer staging, int w, int h) {
    // A pool for this one upload; destroying it at the end frees the command buffer as well.
    VkCommandPoolCreateInfo pi = {VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.queueFamilyIndex = R.t.queue_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    if (vkCreateCommandPool(R.t.device, &pi, nullptr, &pool) != VK_SUCCESS) return 0;
    VkCommandBufferAllocateInfo ai = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkFenceCreateInfo fi = {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    int ok = vkAllocateCommandBuffers(R.t.device, &ai, &cb) == VK_SUCCESS &&
             vkCreateFence(R.t.device, &fi, nullptr, &fence) == VK_SUCCESS;
    if (ok) {
        VkCommandBufferBeginInfo bi = {VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &bi);
        VkImageMemoryBarrier b = {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = R.font;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        // An undefined old layout discards the image's contents, which is fine because the copy
        // overwrites all of it.
        b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &b);
        // The zeroed row length and image height tell Vulkan that the rows are packed tightly, as
        // the atlas pixels are.
        VkBufferImageCopy copy = {};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {(uint32_t)w, (uint32_t)h, 1};
        vkCmdCopyBufferToImage(cb, staging, R.font, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        // The same barrier struct is used again: it makes the copy visible to the fragment shader
        // and leaves the layout that mvk_fonts names in the descriptor.
        b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        b.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                             nullptr, 1, &b);
        vkEndCommandBuffer(cb);
        VkSubmitInfo si = {VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &cb;
        // Vulkan wants a queue used by one thread at a time. The lock covers the submission only,
        // so others can use the queue during the wait.
        vk_queue_lock();
        ok = vkQueueSubmit(R.t.queue, 1, &si, fence) == VK_SUCCESS;
        vk_queue_unlock();
        // The wait is needed because the fence and pool below, and the caller's staging buffer,
        // are destroyed right afterwards.
        ok = ok && vkWaitForFences(R.t.device, 1, &fence, VK_TRUE, 5000000000ull) == VK_SUCCESS;
    }
    if (fence) vkDestroyFence(R.t.device, fence, nullptr);
    vkDestroyCommandPool(R.t.device, pool, nullptr);
    return ok;
}

}  // namespace

int mvk_ready() { return R.up; }

int mvk_up(const MenuTarget* t) {
    // The handles belong to the device and the pipeline to the format, so a change in either calls
    // for a rebuild.
    if (R.up && R.t.device == t->device && R.t.format == t->format) return 1;
    if (R.up) {
        // mvk_down does not wait by itself, so the queue has to be idle before the old objects go.
        vk_queue_lock();
        vkQueueWaitIdle(R.t.queue);
        vk_queue_unlock();
        mvk_down();
    }
    // Stored only after the teardown, which needs the old device, and before make_pipeline, which
    // reads the new one from here.
    R.t = *t;
    VkDescriptorSetLayoutBinding b = {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                      nullptr};
    VkDescriptorSetLayoutCreateInfo dli = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    dli.bindingCount = 1;
    dli.pBindings = &b;
    // 16 bytes for the four floats that mvk_render pushes: a scale and an offset for x and y.
    VkPushConstantRange pc = {VK_SHADER_STAGE_VERTEX_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pli = {VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pli.setLayoutCount = 1;
    // Only the address is taken here. The handle is filled by the first call of the chain below,
    // before the layout's creation reads it.
    pli.pSetLayouts = &R.dsl;
    pli.pushConstantRangeCount = 1;
    pli.pPushConstantRanges = &pc;
    VkSamplerCreateInfo si = {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    si.magFilter = si.minFilter = VK_FILTER_LINEAR;
    si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    si.maxLod = 1.0f;
    VkDescriptorPoolSize ps = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 16};
    VkDescriptorPoolCreateInfo dpi = {VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dpi.maxSets = 16;
    dpi.poolSizeCount = 1;
    dpi.pPoolSizes = &ps;
    // The order matters: the pipeline layout needs the set layout, and the pipeline needs the
    // pipeline layout. The first failure stops the chain and leaves the later handles null.
    int ok = vkCreateDescriptorSetLayout(t->device, &dli, nullptr, &R.dsl) == VK_SUCCESS &&
             vkCreatePipelineLayout(t->device, &pli, nullptr, &R.layout) == VK_SUCCESS &&
             vkCreateSampler(t->device, &si, nullptr, &R.sampler) == VK_SUCCESS &&
             vkCreateDescriptorPool(t->device, &dpi, nullptr, &R.pool) == VK_SUCCESS && make_pipeline();
    if (ok) {
        VkDescriptorSetAllocateInfo ai = {VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        ai.descriptorPool = R.pool;
        ai.descriptorSetCount = 1;
        ai.pSetLayouts = &R.dsl;
        ok = vkAllocateDescriptorSets(t->device, &ai, &R.set) == VK_SUCCESS;
    }
    // Set even after a failure, because mvk_down returns at once when up is 0 and would leave the
    // partly built objects behind.
    R.up = 1;
    if (!ok) mvk_down();
    return ok ? 2 : 0;
}

// Releases whatever exists, after a full or a partial setup. It uses no wait, so the GPU must
// already be done with these objects.
void mvk_down() {
    if (!R.up) return;
    VkDevice d = R.t.device;
    for (int i = 0; i < FRAMES; i++) buf_free(&R.vtx[i]), buf_free(&R.idx[i]);
    font_free();
    if (R.pipe) vkDestroyPipeline(d, R.pipe, nullptr);
    if (R.pool) vkDestroyDescriptorPool(d, R.pool, nullptr);
    if (R.sampler) vkDestroySampler(d, R.sampler, nullptr);
    if (R.layout) vkDestroyPipelineLayout(d, R.layout, nullptr);
    if (R.dsl) vkDestroyDescriptorSetLayout(d, R.dsl, nullptr);
    // Nulls every handle and clears up, which makes a second call do nothing.
    R = Renderer();
}

// Replaces the atlas texture, working on the stored target and not on the argument. On failure
// after the old atlas is freed, no view remains and the menu is not drawn until a later upload
// succeeds.
int mvk_fonts(const MenuTarget*) {
    if (!R.up) return 0;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Builds the atlas first if ImGui has not done so yet. The pixels stay ImGui's and are not
    // freed here.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    if (!px || w <= 0 || h <= 0) return 0;
    if (R.font) {
        // The old atlas may still be read by a frame in flight.
        vk_queue_lock();
        vkQueueWaitIdle(R.t.queue);
        vk_queue_unlock();
    }
    font_free();
    VkImageCreateInfo ii = {VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8G8B8A8_UNORM;
    ii.extent = {(uint32_t)w, (uint32_t)h, 1};
    ii.mipLevels = ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (vkCreateImage(R.t.device, &ii, nullptr, &R.font) != VK_SUCCESS) return 0;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(R.t.device, R.font, &req);
    int type = mem_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo ai = {VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = (uint32_t)type;
    if (type < 0 || vkAllocateMemory(R.t.device, &ai, nullptr, &R.font_mem) != VK_SUCCESS ||
        vkBindImageMemory(R.t.device, R.font, R.font_mem, 0) != VK_SUCCESS)
        return font_free(), 0;
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = R.font;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(R.t.device, &vi, nullptr, &R.font_view) != VK_SUCCESS) return font_free(), 0;
    Buf staging;
    // Four bytes per pixel, widened before multiplying: 1024 x 512 gives 2097152 bytes.
    size_t bytes = (size_t)w * h * 4;
    int ok = buf_make(&staging, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    if (ok) {
        memcpy(staging.map, px, bytes);
        ok = font_copy(staging.buf, w, h);
    }
    // font_copy has waited for the GPU, so the staging buffer can go whether or not the copy
    // worked.
    buf_free(&staging);
    if (!ok) return font_free(), 0;
    // The same set is pointed at the new view. Vulkan does not allow this while pending commands
    // use the set, which the idle wait above also covers.
    VkDescriptorImageInfo di = {R.sampler, R.font_view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet wr = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    wr.dstSet = R.set;
    wr.descriptorCount = 1;
    wr.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    wr.pImageInfo = &di;
    vkUpdateDescriptorSets(R.t.device, 1, &wr, 0, nullptr);
    ImGui::GetIO().Fonts->SetTexID((ImTextureID)(uintptr_t)R.font_view);
    return 1;
}

// Records the draws into a command buffer in which rendering to an image of the target's format
// has already begun. Without a renderer, an atlas or any vertices it records nothing.
void mvk_render(ImDrawData* d, VkCommandBuffer cb) {
    if (!R.up || !R.font_view || !d || d->TotalVtxCount <= 0) return;
    // Moves to the next ring slot, 1, 2, 3, 0 and so on, whose buffers were last written four
    // draws ago.
    int f = R.frame = (R.frame + 1) % FRAMES;
    // Half as much again is allocated when a buffer must grow: with vertices of 20 bytes, 1000
    // need 20000 and get 30000, so up to 1500 fit before the next growth.
    VkDeviceSize vb = (VkDeviceSize)d->TotalVtxCount * sizeof(ImDrawVert);
    VkDeviceSize ib = (VkDeviceSize)d->TotalIdxCount * sizeof(ImDrawIdx);
    // Grown buffers replace those of FRAMES images ago, whose frame has finished.
    if (R.vtx[f].size < vb && !buf_make(&R.vtx[f], vb + vb / 2, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) return;
    if (R.idx[f].size < ib && !buf_make(&R.idx[f], ib + ib / 2 + 4, VK_BUFFER_USAGE_INDEX_BUFFER_BIT)) return;
    ImDrawVert* vp = (ImDrawVert*)R.vtx[f].map;
    ImDrawIdx* ip = (ImDrawIdx*)R.idx[f].map;
    for (int n = 0; n < d->CmdListsCount; n++) {
        const ImDrawList* l = d->CmdLists[n];
        // The lists are packed one behind another into the shared buffers; the bases further down
        // find each list again.
        memcpy(vp, l->VtxBuffer.Data, l->VtxBuffer.Size * sizeof(ImDrawVert));
        memcpy(ip, l->IdxBuffer.Data, l->IdxBuffer.Size * sizeof(ImDrawIdx));
        vp += l->VtxBuffer.Size;
        ip += l->IdxBuffer.Size;
    }
    const float w = d->DisplaySize.x, h = d->DisplaySize.y;
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, R.pipe);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, R.layout, 0, 1, &R.set, 0, nullptr);
    VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &R.vtx[f].buf, &zero);
    // The index type follows the size of ImDrawIdx, which an ImGui build can set to 16 or 32 bits.
    vkCmdBindIndexBuffer(cb, R.idx[f].buf, 0, sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    VkViewport view = {0, 0, w, h, 0, 1};
    vkCmdSetViewport(cb, 0, 1, &view);
    // Scale and offset that take display coordinates to Vulkan's -1 to 1: with a width of 1920 and
    // a position of 0, x = 0 gives -1, 960 gives 0 and 1920 gives 1. Subtracting the display
    // position puts the display's own corner at -1. As y grows downwards on both sides, it needs
    // no flip.
    float push[4] = {2.0f / w, 2.0f / h, -1.0f - d->DisplayPos.x * 2.0f / w, -1.0f - d->DisplayPos.y * 2.0f / h};
    vkCmdPushConstants(cb, R.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof push, push);
    int vtx_base = 0, idx_base = 0;
    for (int n = 0; n < d->CmdListsCount; n++) {
        const ImDrawList* l = d->CmdLists[n];
        for (int i = 0; i < l->CmdBuffer.Size; i++) {
            const ImDrawCmd& c = l->CmdBuffer[i];
            // User callbacks are passed over and not run.
            if (c.UserCallback) continue;
            // ClipRect holds left, top, right and bottom in display coordinates, not a width and
            // height.
            float x0 = c.ClipRect.x - d->DisplayPos.x, y0 = c.ClipRect.y - d->DisplayPos.y;
            float x1 = c.ClipRect.z - d->DisplayPos.x, y1 = c.ClipRect.w - d->DisplayPos.y;
            // Vulkan refuses negative scissor offsets, so the rectangle is cut to the display: one
            // from -10 to 200 becomes 0 to 200.
            x0 = x0 < 0 ? 0 : x0, y0 = y0 < 0 ? 0 : y0;
            x1 = x1 > w ? w : x1, y1 = y1 > h ? h : y1;
            // Nothing is left to see, and a negative width must not reach the unsigned cast below.
            if (x1 <= x0 || y1 <= y0) continue;
            VkRect2D sc = {{(int32_t)x0, (int32_t)y0}, {(uint32_t)(x1 - x0), (uint32_t)(y1 - y0)}};
            vkCmdSetScissor(cb, 0, 1, &sc);
            // Indices count from the start of their own list, so the vertex base is added to each.
            // If the first list holds 400 vertices and 600 indices, a command of the second with
            // IdxOffset 30 reads from index 630 and adds 400. Each draw samples the atlas through
            // the one bound set, whatever texture the command names.
            vkCmdDrawIndexed(cb, c.ElemCount, 1, idx_base + c.IdxOffset, vtx_base + (int32_t)c.VtxOffset, 0);
        }
        // Advanced by whole lists and not by command, so skipped commands do not shift the ones
        // after them.
        vtx_base += l->VtxBuffer.Size;
        idx_base += l->IdxBuffer.Size;
    }
}
