// DLSS super resolution, DLSS frame generation and Reflex through the vendor's run-time library
// (vk_dlss). The device bring-up calls vk_dlss_early, the extension lists and vk_dlss_bind
// (declared in runtime/vk/vk.h); the present path and the FSR 3 chain call the rest.
#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

// DLSS-SR is usable, QUIL_DLSS_MODE is not "off" and QUIL_UPSCALER is "dlss".
int vk_dlss_available();
// vk_dlss_available and QUIL_DLSS_MODE "dlaa".
int vk_dlss_dlaa();
// DLSS-G is usable and QUIL_DLSS_G is exactly "on".
int vk_dlss_fg_on();
// Records one DLSS-SR evaluation into cmd: colour (SHADER_READ_ONLY), depth and motion at rw x rh,
// out (GENERAL, storage) at ow x oh; formats are VkFormat values. 1 on success.
int vk_dlss_dispatch(VkCommandBuffer cmd, VkImage color, VkImageView color_view, VkFormat color_fmt, VkImage depth,
                     VkImageView depth_view, VkFormat depth_fmt, VkImage motion, VkImageView motion_view,
                     VkFormat motion_fmt, uint32_t rw, uint32_t rh, uint32_t ow, uint32_t oh, const float jitter[2],
                     const float mv_scale[2], float near_z, float far_z, float fov, int reset, VkImage out,
                     VkImageView out_view, VkFormat out_fmt);
// vk_dlss_fg_tick, vk_dlss_proc, vk_dlss_proc_inst and vk_dlss_release: runtime/present/present.h.

// The library's file names next to the executable.
#define VK_DLSS_INTERPOSER "libsl.interposer.so"
#define VK_DLSS_FEATURE_LIB "libsl.dlss.so"
#define VK_DLSS_NR_LIB "libsl.dlss_nr.so"

// Tests: back to "not loaded" (the library handle is forgotten, not unloaded).
void vk_dlss_test_reset();
// The DLSS mode number a QUIL_DLSS_MODE text gives.
int vk_dlss_mode_of(const char* text);
// The projection the constants carry for a vertical field of view fov, aspect a, near n and far f
// (row-major, row vectors), and its inverse.
void vk_dlss_projection(float fov, float a, float n, float f, float out[4][4], float inv[4][4]);
