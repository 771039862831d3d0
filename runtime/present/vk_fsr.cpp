// FSR 1 on the present: the game's picture is scaled into the swapchain image by an edge-adaptive
// upscale pass and, when sharpening is asked for, a contrast-adaptive sharpening pass, both
// compute passes with push descriptors into work images at the destination size, then copied into
// place. With QUIL_UPSCALER "dlss" and DLSS usable the same entry point runs DLSS on the picture
// with static depth and motion instead. Whenever neither runs the caller blits bilinearly.
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"
#include "runtime/present/upscale.h"
#include "runtime/present/vk_dlss.h"
#include "runtime/present/vk_fsr3.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_rec.h"

// Shader code as 32-bit words. Its size comes in a separate variable, in bytes, because the
// array's length is unknown in this file.
extern const uint32_t fsr_easu_spv[];
extern const size_t fsr_easu_spv_bytes;
extern const uint32_t fsr_rcas_spv[];
extern const size_t fsr_rcas_spv_bytes;

namespace {

// All state of the FSR 1 present. tried and ok record the one setup attempt and its result, w and
// h are the destination size that img was made for, and src_view holds one view of the source per
// slot.
struct State {
    int tried, ok;
    PFN_vkCmdPushDescriptorSetKHR push;
    VkDescriptorSetLayout dsl;
    VkPipelineLayout layout;
    VkPipeline easu, rcas;
    VkSampler sampler;
    UpImage img[2];   // [0] upscale output, [1] sharpened output
    uint32_t w, h;
    VkImageView src_view[8];
    int logged;
} F;

// Counters that only thin out the two diagnostic log lines in vk_fsr_record.
uint32_t g_early_outs, g_recordings;

// The zero size makes the next vk_fsr_record allocate again. The GPU must be done with the images.
void free_images() {
    up_image_free(&F.img[0]);
    up_image_free(&F.img[1]);
    F.w = F.h = 0;
}

// Runs once. Whatever was created before a failure stays in F until vk_fsr_release destroys it,
// and F.ok stays 0, so the caller keeps blitting.
void set_up(VkCtx* c) {
    F.tried = 1;
    // Null when the device was created without the extension. push_images depends on it, as no
    // descriptor sets are allocated here.
    F.push = (PFN_vkCmdPushDescriptorSetKHR)vkGetDeviceProcAddr(c->device, "vkCmdPushDescriptorSetKHR");
    if (!F.push) {
        rt_log("vk: FSR off: no VK_KHR_push_descriptor; the present scales bilinearly");
        return;
    }
    VkDescriptorSetLayoutBinding b[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    };
    // The order matters: the pipelines need the layout from the first step, and a failure skips
    // the rest. The 32 bytes are the eight floats of push constants that each pass takes.
    bool ok = up_push_layout(b, 2, 32, &F.dsl, &F.layout) && (F.sampler = up_clamp_sampler(VK_FILTER_LINEAR)) &&
              (F.easu = up_compute_pipeline(fsr_easu_spv, fsr_easu_spv_bytes, F.layout)) != VK_NULL_HANDLE &&
              (F.rcas = up_compute_pipeline(fsr_rcas_spv, fsr_rcas_spv_bytes, F.layout)) != VK_NULL_HANDLE;
    if (!ok) {
        rt_log("vk: FSR off: its pipelines could not be created; the present scales bilinearly");
        return;
    }
    rt_log("vk: FSR 1 (EASU + RCAS) ready for the present");
    F.ok = 1;
}

// Binding 0: the sampler and `in`; binding 1: `out`; both in the general layout.
void push_images(VkCommandBuffer cb, VkImageView in, VkImageView out) {
    VkDescriptorImageInfo ii[2] = {{F.sampler, in, VK_IMAGE_LAYOUT_GENERAL}, {VK_NULL_HANDLE, out, VK_IMAGE_LAYOUT_GENERAL}};
    // The descriptor set field stays null, since pushed descriptors go straight into the command
    // buffer.
    VkWriteDescriptorSet w[2] = {{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}, {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET}};
    for (int i = 0; i < 2; i++) {
        w[i].dstBinding = i;
        w[i].descriptorCount = 1;
        w[i].descriptorType = i ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        w[i].pImageInfo = &ii[i];
    }
    rec_push(cb, VK_PIPELINE_BIND_POINT_COMPUTE, F.layout, 0, 2, w);
}

void blit_to(VkCommandBuffer cb, VkImage from, VkImageLayout layout, VkImage dst, int32_t dx, int32_t dy, uint32_t dw,
             uint32_t dh) {
    // Source and destination regions have the same size, so nearest filtering copies pixel for
    // pixel. It is a blit and not a copy because it also converts the 16-bit float work image to
    // dst's format. dst must already be in the transfer destination layout.
    VkImageBlit blit = {};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.srcOffsets[1] = {(int32_t)dw, (int32_t)dh, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstOffsets[0] = {dx, dy, 0};
    blit.dstOffsets[1] = {dx + (int32_t)dw, dy + (int32_t)dh, 1};
    rc_vkCmdBlitImage(cb, from, layout, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
}

// The DLSS present path; 1 when the picture was written into dst.
int dlss_present(VkCtx* c, VkCommandBuffer cb, uint32_t slot, VkImage src, VkFormat fmt, uint32_t cw, uint32_t ch,
                 VkImage dst, int32_t dx, int32_t dy, uint32_t dw, uint32_t dh) {
    VkImage depth, motion, out;
    VkImageView depth_view, motion_view, out_view;
    // Supplies the depth and motion images that DLSS demands, along with an output image of the
    // destination size. On failure the caller falls back to its own blit.
    if (!vk_fsr3_synth(c, cb, cw, ch, dw, dh, &depth, &depth_view, &motion, &motion_view, &out, &out_view)) return 0;
    rc_image_barrier(cb, src, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const float jitter[2] = {0, 0}, scale[2] = {1, 1};
    // F.src_view[slot % 8] must already show src, which is why vk_fsr_record makes the view before
    // it branches here.
    int ok = vk_dlss_dispatch(cb, src, F.src_view[slot % 8], fmt, depth, depth_view, VK_FORMAT_R32_SFLOAT, motion,
                              motion_view, VK_FORMAT_R16G16B16A16_SFLOAT, cw, ch, dw, dh, jitter, scale, 1.0f, 2000.0f,
                              1.0472f, 0, out, out_view, VK_FORMAT_R16G16B16A16_SFLOAT);
    // Done before the result is checked, so that src is back in the general layout for the
    // caller's fallback blit too.
    rc_image_barrier(cb, src, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, 0, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0, VK_IMAGE_LAYOUT_GENERAL);
    if (!ok) {
        rt_log("vk: DLSS present dispatch failed; the present falls back to a bilinear blit");
        return 0;
    }
    rc_image_barrier(cb, out, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    blit_to(cb, out, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, dx, dy, dw, dh);
    // Returns the output to the general layout, in which the next frame's dispatch writes it.
    rc_image_barrier(cb, out, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL);
    return 1;
}

}  // namespace

// Records the scaling of the crop rectangle of src into dst at dx, dy. Returns 1 when dst was
// written and 0 when the caller has to blit itself. src is expected in the general layout and goes
// back to it; dst has to be in the transfer destination layout.
int vk_fsr_record(VkCommandBuffer cb, uint32_t slot, VkImage src, VkFormat fmt, uint32_t sw, uint32_t sh,
                  const int32_t crop[4], VkImage dst, int32_t dx, int32_t dy, int32_t dw_, int32_t dh_) {
    const uint32_t cw = (uint32_t)crop[2], ch = (uint32_t)crop[3], dw = (uint32_t)dw_, dh = (uint32_t)dh_;
    const char* upscaler = cfg_value("QUIL_UPSCALER");
    const int is_fsr = strcmp(upscaler, "fsr") == 0;
    const int is_dlss = strcmp(upscaler, "dlss") == 0 && vk_dlss_available();
    // FSR needs at least one axis to grow: 1280x720 to 1920x1080 goes on, while 1920x1080 to the
    // same size returns 0. DLSS passes at equal size too, because it may run there as pure
    // anti-aliasing.
    if (!(is_fsr || is_dlss) || fmt == VK_FORMAT_UNDEFINED || !(is_dlss || dw > cw || dh > ch)) {
        // Logs the 1st, 601st, 1201st such call and so on, since this path can be taken every
        // frame.
        if (++g_early_outs % 600 == 1)
            rt_log("vk: DLSS probe: record early-out (is_fsr=%d is_dlss=%d fmt=%u upscaler=%s mode=%s g=%s)", is_fsr,
                   is_dlss, (unsigned)fmt, upscaler, cfg_value("QUIL_DLSS_MODE"), cfg_value("QUIL_DLSS_G"));
        return 0;
    }
    VkCtx* c = vk_ctx();
    if (!c) return 0;
    if (!F.tried) set_up(c);
    if (!F.ok) return 0;

    if (!F.img[0].image || F.w != dw || F.h != dh) {
        // Earlier frames may still be using the old work images, so the GPU has to be idle before
        // they are freed.
        up_device_idle();
        free_images();
        const VkImageUsageFlags usage =
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
        if (!up_image_make(&F.img[0], VK_FORMAT_R16G16B16A16_SFLOAT, dw, dh, usage, 1) ||
            !up_image_make(&F.img[1], VK_FORMAT_R16G16B16A16_SFLOAT, dw, dh, usage, 1)) {
            free_images();
            return 0;
        }
        F.w = dw;
        F.h = dh;
    }

    // src can be a different image on each call, so the slot's view is made anew. Destroying the
    // old one is valid only once the GPU has finished the commands recorded with it, so a slot,
    // counted modulo 8, must not come round before that.
    VkImageView& sv = F.src_view[slot % 8];
    if (sv) vkDestroyImageView(c->device, sv, nullptr);
    sv = VK_NULL_HANDLE;
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = src;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = fmt;
    // Alpha always reads as 1, whatever the game left in that channel.
    vi.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                     VK_COMPONENT_SWIZZLE_ONE};
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(c->device, &vi, nullptr, &sv) != VK_SUCCESS) {
        // Nulled so that neither the next call for this slot nor vk_fsr_release destroys an
        // invalid handle.
        sv = VK_NULL_HANDLE;
        rt_log("vk: DLSS probe: src view creation failed");
        return 0;
    }

    if (++g_recordings % 60 == 1)
        rt_log("vk: DLSS gate census %u: upscaler=%s avail=%d dlaa=%d fmt=%u %ux%u->%ux%u", g_recordings, upscaler,
               vk_dlss_available(), vk_dlss_dlaa(), (unsigned)fmt, cw, ch, dw, dh);

    // DLSS runs when an axis grows or when vk_dlss_dlaa() asks for it at the same size. Otherwise
    // a "dlss" setting goes on to the compute passes below.
    if (is_dlss && (dw > cw || dh > ch || vk_dlss_dlaa()))
        return dlss_present(c, cb, slot, src, fmt, cw, ch, dst, dx, dy, dw, dh);

    int sharp = cfg_int("QUIL_SHARPNESS");
    // Limits the setting to 0 to 100: 150 becomes 100, and -5 becomes 0, which leaves the
    // sharpening pass out.
    sharp = sharp < 0 ? 0 : sharp > 100 ? 100 : sharp;
    if (!F.logged) {
        rt_log("vk: FSR upscales %ux%u to %ux%u (sharpness %d)", cw, ch, dw, dh, sharp);
        F.logged = 1;
    }
    const VkAccessFlags2 rw = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    // The layout stays general; the barrier is there to make the game's writes visible to the
    // upscale pass.
    rc_image_barrier(cb, src, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, VK_IMAGE_LAYOUT_GENERAL);
    // Both images are rewritten in full each frame, so their contents are dropped. The transfer
    // stage is waited for because the previous frame's blit may still be reading one of them.
    for (UpImage& im : F.img)
        rc_image_barrier(cb, im.image, VK_PIPELINE_STAGE_2_TRANSFER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, 0, VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, rw, VK_IMAGE_LAYOUT_GENERAL);
    // One group per 16 by 16 pixels, rounded up so that the edges are covered: a height of 1080
    // gives 1095 / 16 = 68 groups, which reach row 1088.
    const uint32_t gx = (dw + 15) / 16, gy = (dh + 15) / 16;
    rc_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, F.easu);
    push_images(cb, sv, F.img[0].view);
    // In order: the crop's size, the whole source's size, the destination's size and the crop's
    // origin. The shader needs both sizes of the source because the view covers all of it.
    const float easu[8] = {(float)cw, (float)ch, (float)sw, (float)sh, (float)dw, (float)dh, (float)crop[0], (float)crop[1]};
    rc_vkCmdPushConstants(cb, F.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof easu, easu);
    rc_vkCmdDispatch(cb, gx, gy, 1);
    VkImage final_image = F.img[0].image;
    if (sharp > 0) {
        // Sharpening reads what the upscale pass just wrote, so those writes must be finished and
        // visible first.
        rc_image_barrier(cb, F.img[0].image, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, VK_IMAGE_LAYOUT_GENERAL);
        rc_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, F.rcas);
        push_images(cb, F.img[0].view, F.img[1].view);
        // The scale is inverted: a setting of 100 passes 0, 50 passes 1 and 1 passes 1.98. The
        // unused floats fill the same 32 bytes that the shared layout declares.
        const float rcas[8] = {(float)dw, (float)dh, (100 - sharp) / 50.0f, 0, 0, 0, 0, 0};
        rc_vkCmdPushConstants(cb, F.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof rcas, rcas);
        rc_vkCmdDispatch(cb, gx, gy, 1);
        final_image = F.img[1].image;
    }
    // The copy reads the final image in the transfer layout (the next frame starts it from undefined).
    rc_image_barrier(cb, final_image, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // src was only read, so there is nothing to flush; later users just have to wait until the
    // compute reads are over.
    rc_image_barrier(cb, src, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, 0, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0, VK_IMAGE_LAYOUT_GENERAL);
    blit_to(cb, final_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, dx, dy, dw, dh);
    return 1;
}

// Destroys everything set_up and vk_fsr_record made, including what a failed setup left behind,
// hence the tests for null. The GPU must no longer be using any of it.
void vk_fsr_release() {
    VkCtx* c = vk_ctx();
    if (c && F.tried) {
        free_images();
        for (VkImageView& v : F.src_view)
            if (v) vkDestroyImageView(c->device, v, nullptr);
        if (F.easu) vkDestroyPipeline(c->device, F.easu, nullptr);
        if (F.rcas) vkDestroyPipeline(c->device, F.rcas, nullptr);
        if (F.sampler) vkDestroySampler(c->device, F.sampler, nullptr);
        if (F.layout) vkDestroyPipelineLayout(c->device, F.layout, nullptr);
        if (F.dsl) vkDestroyDescriptorSetLayout(c->device, F.dsl, nullptr);
    }
    // Clears tried as well, so the next vk_fsr_record sets everything up again, for example on a
    // new device.
    F = {};
}
