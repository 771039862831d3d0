// The texture lock, limited log lines and the shutdown of what the texture Parts keep.
#include "runtime/vk/vk_texture.h"

#include <cstdarg>
#include <cstdio>

#include "framework/runtime/platform/plat.h"
#include "runtime/core/rt.h"

namespace {
PlatRMutex tex_lock;
}  // namespace

void vk_texture_lock() { plat_rmutex_lock(&tex_lock); }
void vk_texture_unlock() { plat_rmutex_unlock(&tex_lock); }

void log_limited(std::atomic<uint32_t>* counter, const char* fmt, ...) {
    if (counter->fetch_add(1) >= 16) return;
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    rt_log("vk: %s", msg);
}

void vk_sampler_shutdown_locked();
void tex_cache_shutdown_locked();

void vk_texture_shutdown() {
    vk_texture_lock();
    tex_cache_shutdown_locked();
    vk_sampler_shutdown_locked();
    vk_texture_unlock();
}
