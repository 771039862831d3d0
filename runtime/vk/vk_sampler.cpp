// Sampler slots: one host slot per sampler-pool index with its parameters, Vulkan samplers shared
// through a cache keyed by the parameters' bytes, and a point-filtered variant per slot.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/nvn/nvn.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_texture.h"

namespace {

// Both handles are borrowed from the shared cache: slots with equal parameters hold the same
// sampler, so a slot must not destroy its own. Null means not looked up yet, and the locked
// getters fill each handle on first use.
struct SampSlot {
    samp_par p;
    VkSampler s;    // the slot's sampler
    VkSampler sp;   // its point-filtered variant
    uint8_t used;
};

struct Features {
    VkDevice dev;   // the device they were read from
    int mirror_clamp, minmax, border;
};

SampSlot* sslots;
int nsslots;
// Goes up by one at every registration, so a caller that kept an earlier value can tell that some
// slot has been written since.
std::atomic<uint32_t> samp_gen{1};
nvn_hmap samplers = {nullptr, nullptr, sizeof(samp_par), 0, 0};
VkDevice samplers_dev;   // the device the cached samplers belong to
Features sf;

// Queries the device once and answers from sf until the context's device changes. sf has no lock
// of its own; fill_info runs under the texture lock.
const Features& features(VkCtx* c) {
    if (sf.dev == c->device) return sf;
    VkPhysicalDeviceVulkan12Features f12 = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceCustomBorderColorFeaturesEXT cb = {
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CUSTOM_BORDER_COLOR_FEATURES_EXT};
    // Chained only when the extension is present. Otherwise cb stays zeroed and border comes out
    // 0.
    if (c->has_custom_border_color) f12.pNext = &cb;
    VkPhysicalDeviceFeatures2 f = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    f.pNext = &f12;
    vkGetPhysicalDeviceFeatures2(c->phys, &f);
    sf = {c->device, (int)f12.samplerMirrorClampToEdge, (int)f12.samplerFilterMinmax,
          c->has_custom_border_color && cb.customBorderColors && cb.customBorderColorWithoutFormat};
    return sf;
}

// Sets *border for the border modes and leaves it alone otherwise, so one flag passed for all
// three axes ends up true if any axis needs a border colour.
VkSamplerAddressMode wrap(uint8_t w, int mirror_clamp, bool* border) {
    switch (w) {
    case 0:
    case 7: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case 2:
    case 3:
        return mirror_clamp ? VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case 4:
    case 5: *border = true; return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case 6: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    }
}

// ci->pNext may end up pointing at *bc and *red, so all three structs must stay alive and in place
// until the sampler has been created.
void fill_info(VkCtx* c, const samp_par* p, VkSamplerCreateInfo* ci, VkSamplerCustomBorderColorCreateInfoEXT* bc,
               VkSamplerReductionModeCreateInfo* red) {
    const Features& f = features(c);
    *ci = {VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    *bc = {VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT};
    *red = {VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO};
    ci->magFilter = p->magf == 1 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    ci->minFilter = p->minf == 1 || p->minf == 3 || p->minf == 5 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    ci->mipmapMode = p->minf == 4 || p->minf == 5 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    bool border = false;
    ci->addressModeU = wrap(p->ws, f.mirror_clamp, &border);
    ci->addressModeV = wrap(p->wt, f.mirror_clamp, &border);
    ci->addressModeW = wrap(p->wr, f.mirror_clamp, &border);
    const float bias = c->props.limits.maxSamplerLodBias;
    // Vulkan rejects a bias beyond the device limit, so it is clamped on both sides: with a limit
    // of 15, -20 becomes -15.
    ci->mipLodBias = p->lod_bias > bias ? bias : p->lod_bias < -bias ? -bias : p->lod_bias;
    if (p->aniso > 1.0f) {
        ci->anisotropyEnable = VK_TRUE;
        ci->maxAnisotropy = std::fmin(p->aniso, c->props.limits.maxSamplerAnisotropy);
    }
    if (p->cmp_mode) {
        ci->compareEnable = VK_TRUE;
        // Values 1 to 7 map to VkCompareOp 0 to 6, so 4 gives 3, LESS_OR_EQUAL. Everything else
        // compares as ALWAYS.
        ci->compareOp = p->cmp_func >= 1 && p->cmp_func <= 7 ? (VkCompareOp)(p->cmp_func - 1) : VK_COMPARE_OP_ALWAYS;
    }
    ci->minLod = p->lod_min;
    // Without mipmapping the range is kept to a quarter level: nearest mip selection then stays on
    // the level at lod_min, while a computed LOD above zero can still choose the minification
    // filter.
    ci->maxLod = p->minf <= 1 ? p->lod_min + 0.25f : std::fmin(p->lod_max, 1000.0f);
    // Vulkan requires maxLod to be at least minLod, which a lod_max below lod_min would break.
    if (ci->maxLod < ci->minLod) ci->maxLod = ci->minLod;
    const void** tail = &ci->pNext;
    if (border) {
        const float* b = p->border;
        // The three colours Vulkan has built in need no feature. Others need the custom colour
        // feature, and without it fall back to transparent black.
        if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) {
            ci->borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        } else if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1) {
            ci->borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
        } else if (b[0] == 1 && b[1] == 1 && b[2] == 1 && b[3] == 1) {
            ci->borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
        } else if (f.border) {
            ci->borderColor = VK_BORDER_COLOR_FLOAT_CUSTOM_EXT;
            memcpy(bc->customBorderColor.float32, b, sizeof bc->customBorderColor.float32);
            // An undefined format is allowed only with customBorderColorWithoutFormat, which is
            // why features() asks for both flags.
            bc->format = VK_FORMAT_UNDEFINED;
            *tail = bc;
            tail = &bc->pNext;
        } else {
            ci->borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        }
    }
    // Vulkan does not allow min or max reduction together with comparison, so comparison wins.
    // Without the device feature the sampler filters normally.
    if (!p->cmp_mode && p->reduction && f.minmax) {
        red->reductionMode = p->reduction == 1 ? VK_SAMPLER_REDUCTION_MODE_MIN : VK_SAMPLER_REDUCTION_MODE_MAX;
        *tail = red;
    }
}

// Finds or creates the sampler for these parameters. Call it with the texture lock held, as it
// changes the cache and may clear every slot.
VkSampler sampler_for(VkCtx* c, const samp_par* p) {
    if (samplers_dev != c->device) {   // samplers of an earlier device went with it
        free(samplers.keys);
        free(samplers.vals);
        samplers = {nullptr, nullptr, sizeof(samp_par), 0, 0};
        // Slots keep handles too, and a getter takes a non-null one as valid once samplers_dev
        // matches, so they must be cleared together with the cache.
        for (int i = 0; i < nsslots; i++) sslots[i].s = sslots[i].sp = nullptr;
        samplers_dev = c->device;
    }
    if (VkSampler s = (VkSampler)nvn_hm_get(&samplers, p)) return s;
    VkSamplerCreateInfo ci;
    VkSamplerCustomBorderColorCreateInfoEXT bc;
    VkSamplerReductionModeCreateInfo red;
    fill_info(c, p, &ci, &bc, &red);
    VkSampler s;
    VkResult r = vkCreateSampler(c->device, &ci, nullptr, &s);
    if (r != VK_SUCCESS) rt_fatal("vk: vkCreateSampler failed (%d)", r);
    nvn_hm_put(&samplers, p, s);
    return s;
}

// The pointer goes stale when registration grows the array, so use it only while holding the
// texture lock.
SampSlot* slot_of(int id) { return id >= 0 && id < nsslots && sslots[id].used ? &sslots[id] : nullptr; }

}  // namespace

void vk_sampler_register(int id, const samp_par* p) {
    if (id < 0 || id > 4095) rt_fatal("vk: sampler slot %d out of range", id);
    vk_texture_lock();
    if (id >= nsslots) {
        // Doubles from 256 until the id fits: id 600 gives 1024 slots, and the highest id, 4095,
        // gives 4096.
        int n = nsslots ? nsslots : 256;
        while (n <= id) n *= 2;
        SampSlot* grown = (SampSlot*)realloc(sslots, sizeof(SampSlot) * (size_t)n);
        if (!grown) rt_fatal("vk: out of memory for sampler slots");
        // realloc leaves the new tail uninitialised; zeroing it makes those slots read as unused.
        memset(grown + nsslots, 0, sizeof(SampSlot) * (size_t)(n - nsslots));
        sslots = grown;
        nsslots = n;
    }
    sslots[id].p = *p;
    // Registering an id again only forgets the handles. The samplers stay in the cache, where
    // other slots may share them.
    sslots[id].s = sslots[id].sp = nullptr;
    sslots[id].used = 1;
    samp_gen.fetch_add(1);
    vk_texture_unlock();
}

VkSampler vk_sampler_by_id_locked(int id) {
    VkCtx* c = vk_ctx();
    SampSlot* s = slot_of(id);
    if (!c || !s) return nullptr;
    // After a device change the slot's handle is stale even when non-null; sampler_for then clears
    // all slots before this one is filled again.
    if (!s->s || samplers_dev != c->device) s->s = sampler_for(c, &s->p);
    return s->s;
}

VkSampler vk_sampler_by_id(int id) {
    vk_texture_lock();
    VkSampler s = vk_sampler_by_id_locked(id);
    vk_texture_unlock();
    return s;
}

VkSampler vk_sampler_point_by_id_locked(int id) {
    VkCtx* c = vk_ctx();
    SampSlot* s = slot_of(id);
    if (!c || !s) return nullptr;
    if (!s->sp || samplers_dev != c->device) {
        samp_par p = s->p;
        p.magf = 0;
        // Keeps mipmapped and plain filters apart, because fill_info limits the LOD range for minf
        // 0 and 1: 5 becomes 2, and 1 becomes 0.
        if (p.minf >= 2) p.minf = 2;   // any mipmapped filter: nearest-mipmap-nearest
        else p.minf = 0;
        // fill_info enables anisotropy only above 1. Comparison, wrap and border settings carry
        // over unchanged.
        p.aniso = 1.0f;
        s->sp = sampler_for(c, &p);
    }
    return s->sp;
}

VkSampler vk_sampler_for(const samp_par* p) {
    VkCtx* c = vk_ctx();
    if (!c || !p) return nullptr;
    vk_texture_lock();
    VkSampler s = sampler_for(c, p);
    vk_texture_unlock();
    return s;
}

// Returns 1 and copies the parameters, or returns 0 and leaves *out untouched when the id is out
// of range or unused.
int vk_sampler_params(int id, samp_par* out) {
    vk_texture_lock();
    SampSlot* s = slot_of(id);
    if (s) *out = s->p;
    vk_texture_unlock();
    return s != nullptr;
}

uint32_t vk_sampler_gen() { return samp_gen.load(); }

// Only describes the sampler; nothing is created or cached. The caller keeps the three structs
// together, since they may be chained by pointer.
void vk_sampler_info(const samp_par* p, VkSamplerCreateInfo* ci, VkSamplerCustomBorderColorCreateInfoEXT* border,
                     VkSamplerReductionModeCreateInfo* reduction) {
    vk_texture_lock();
    fill_info(vk_ctx(), p, ci, border, reduction);
    vk_texture_unlock();
}

// The caller holds the texture lock, and no pending GPU work may still use these samplers.
// Destroying through the cache releases each one once, however many slots share it.
void vk_sampler_shutdown_locked() {
    VkCtx* c = vk_ctx();
    // Handles from another device cannot be destroyed on this one, so in that case only the tables
    // are freed.
    if (c && samplers_dev == c->device)
        for (uint32_t i = 0; i < samplers.cap; i++)
            if (samplers.vals[i]) vkDestroySampler(c->device, (VkSampler)samplers.vals[i], nullptr);
    free(samplers.keys);
    free(samplers.vals);
    samplers = {nullptr, nullptr, sizeof(samp_par), 0, 0};
    samplers_dev = nullptr;
    free(sslots);
    sslots = nullptr;
    nsslots = 0;
}
