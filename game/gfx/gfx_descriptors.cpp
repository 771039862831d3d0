/*
 * Builds the texture system: an array of texture objects threaded on a free list, and one stretch
 * of pool memory that holds the sampler and texture descriptors. Texture objects move to the
 * in-use list under the system's lock, and free sampler ids wait in a queue under the same lock.
 * gdev_descriptor_pools_create has to run first, because it publishes gdev_textures, which the
 * sampler functions read. gdev_default_samplers_create comes next and takes an id for each
 * default; gdev_sampler_for then turns a stage's setting into one of those ids.
 */
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

TextureSystem* gdev_textures;
uint32_t gdev_sampler_ids[kGfxDefaultSamplers];

namespace {

enum : int32_t {
    kPropTextureDescriptorSize = 0x0f,
    kPropSamplerDescriptorSize = 0x10,
    kPropReservedTextures = 0x11,
    kPropReservedSamplers = 0x12,
    kPropSamplerPoolSize = 0x25,
};

// The head is linked as if it were a texture, so an empty list is a head that points at itself,
// and linking or unlinking needs no null tests.
void head_init(TextureListHead* h) {
    h->ops = gdev_texture_ops;
    h->prev = h->next = (EngineTexture*)h;
}

}  // namespace

[[noreturn]] static void texture_not_built(void*) {
    plt_fatal("gdev: the texture objects' own operations are not built yet");
}

// The texture class until the texture code replaces it.
__attribute__((weak)) extern const void* const gdev_texture_ops[8] = {
    (const void*)texture_not_built, (const void*)texture_not_built, (const void*)texture_not_built,
    (const void*)texture_not_built, (const void*)texture_not_built, (const void*)texture_not_built,
    (const void*)texture_not_built, (const void*)texture_not_built,
};

// Unlinks the first free object and puts it at the front of the in-use list in one hold of the
// lock, so other takers see it on exactly one list. Null means no system or no free object, and
// the caller has to handle it.
EngineTexture* gtex_texture_take(TextureSystem* s) {
    if (!s) return nullptr;
    plt_mutex_lock(&s->lock);
    EngineTexture* head = (EngineTexture*)&s->free_head;
    EngineTexture* t = s->free_head.next;
    if (t == head) {
        plt_mutex_unlock(&s->lock);
        return nullptr;
    }
    s->free_head.next = t->next;
    t->next->prev = head;
    EngineTexture* in_use = (EngineTexture*)&s->in_use_head;
    t->prev = in_use;
    t->next = s->in_use_head.next;
    s->in_use_head.next->prev = t;
    s->in_use_head.next = t;
    plt_mutex_unlock(&s->lock);
    return t;
}

void gdev_descriptor_pools_create(uint32_t n) {
    // The objects below are numbered 0 to n inclusive, so n itself must fit in the 16-bit index;
    // 65535 is the largest count accepted.
    if (n >= 65536) plt_fatal("gdev: %u texture slots: a slot's index has 16 bits", n);
    TextureSystem* t = (TextureSystem*)gmem_alloc(sizeof(TextureSystem));
    if (!t) plt_fatal("gdev: the game heaps have no %zu bytes for the texture system", sizeof(TextureSystem));
    plt_memset(t, 0, sizeof *t);
    t->texture_count = n;
    head_init(&t->free_head);
    head_init(&t->in_use_head);
    t->sampler_ids.head.next = t->sampler_ids.head.prev = &t->sampler_ids.head;
    plt_mutex_init(&t->lock, true, 0);

    const uint64_t bytes = (uint64_t)(n + 1) * sizeof(EngineTexture);
    t->textures = (EngineTexture*)gmem_alloc(bytes);
    if (!t->textures)
        plt_fatal("gdev: the game heaps have no %llu bytes for %u texture objects", (unsigned long long)bytes, n + 1);
    plt_memset(t->textures, 0, bytes);
    EngineTexture* head = (EngineTexture*)&t->free_head;
    EngineTexture* prev = head;
    for (uint32_t i = 0; i <= n; i++) {
        EngineTexture* e = &t->textures[i];
        e->ops = gdev_texture_ops;
        e->index = (uint16_t)i;
        e->prev = prev;
        prev->next = e;
        prev = e;
    }
    prev->next = head;
    t->free_head.prev = prev;

    const uint32_t tex_size = (uint32_t)gdev_device_property(kPropTextureDescriptorSize);
    const uint32_t reserved_tex = (uint32_t)gdev_device_property(kPropReservedTextures);
    const uint32_t smp_size = (uint32_t)gdev_device_property(kPropSamplerDescriptorSize);
    const uint32_t reserved_smp = (uint32_t)gdev_device_property(kPropReservedSamplers);
    const uint32_t pool_size = (uint32_t)gdev_device_property(kPropSamplerPoolSize);
    // Each texture owns two neighbouring descriptors, one for sampling and one for image access,
    // after the reserved ones. With 256 reserved, texture 3 gets texture_id 262 and image_id 263.
    const uint64_t textures = 2ull * n + reserved_tex;
    const uint64_t texture_bytes = gdev_round_up(textures * tex_size, 32),
                   sampler_bytes = gdev_round_up((uint64_t)pool_size * smp_size, 32);
    // Both pools share one range: samplers at its start, textures from sampler_bytes on. The sizes
    // are rounded to 32 so that the second pool starts as aligned as the first.
    uint64_t total = texture_bytes + sampler_bytes;
    if (total < 32) total = 32;

    const uint64_t memory = gdev_range_take(&gdev_memory->range_a, total, 32, "the descriptor pools");
    uint64_t offset;
    GfxPoolObject* pool = gdev_pool_of(memory, &offset);
    gdev_assign(&t->pool, pool);
    gdev_nvn(NvnSlot::SamplerPoolInitialize, &t->sampler_pool, pool ? &pool->pool : nullptr, offset, pool_size);
    gdev_nvn(NvnSlot::TexturePoolInitialize, &t->texture_pool, pool ? &pool->pool : nullptr, offset + sampler_bytes,
             textures);
    for (uint32_t i = 0; i < n; i++) {
        t->textures[i].texture_id = reserved_tex + 2 * i;
        t->textures[i].image_id = reserved_tex + 2 * i + 1;
    }
    // Published before the loop below, since gdev_sampler_id_give finds the list and its lock
    // through gdev_textures. Reserved sampler ids are left out of the queue, so they are never
    // handed out from here.
    gdev_textures = t;
    for (uint32_t id = reserved_smp; id < pool_size; id++) gdev_sampler_id_give(id);
}

void gdev_sampler_id_give(uint32_t id) {
    TextureSystem* t = gdev_textures;
    SamplerIdNode* node = (SamplerIdNode*)gmem_alloc(sizeof(SamplerIdNode));
    if (!node) plt_fatal("gdev: the game heaps have no room for a free sampler id");
    node->id = id;
    plt_mutex_lock(&t->lock);
    // At the front; ids are taken from the back, so they come out in the order they went in.
    SamplerIdNode* head = &t->sampler_ids.head;
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
    t->sampler_ids.size++;
    plt_mutex_unlock(&t->lock);
}

uint32_t gdev_sampler_id_take() {
    TextureSystem* t = gdev_textures;
    plt_mutex_lock(&t->lock);
    SamplerIdNode* head = &t->sampler_ids.head;
    SamplerIdNode* node = head->prev;
    if (node == head) {
        // The lock is dropped before the fatal report. On the normal path the node is freed after
        // unlocking, which is fine because it is already off the list.
        plt_mutex_unlock(&t->lock);
        plt_fatal("gdev: the sampler pool has no free sampler id");
    }
    node->prev->next = head;
    head->prev = node->prev;
    t->sampler_ids.size--;
    plt_mutex_unlock(&t->lock);
    uint32_t id = node->id;
    gmem_free(node);
    return id;
}

void gdev_default_samplers_create() {
    static const uint32_t kWraps[4] = {kNvnWrapClampToEdge, kNvnWrapRepeat, kNvnWrapClampToBorder, kNvnWrapMirrorClamp};
    static const float kBorder[4] = {0, 0, 0, 0};
    for (int linear = 0; linear < 2; linear++) {
        const uint32_t mag = linear ? kNvnFilterLinear : kNvnFilterNearest;
        // Without mips the minifying filter equals the magnifying one; with mips it also blends
        // linearly between levels.
        const uint32_t mins[2] = {mag, linear ? kNvnFilterLinearMipLinear : kNvnFilterNearestMipLinear};
        for (int w = 0; w < 4; w++)
            for (int mip = 0; mip < 2; mip++) {
                PltFrame frame;
                NvnSamplerBuilder* b = frame.make<NvnSamplerBuilder>();
                NvnSampler* s = frame.make<NvnSampler>();
                float* border = (float*)frame.alloc(sizeof kBorder);
                plt_memcpy(border, kBorder, sizeof kBorder);
                gdev_nvn(NvnSlot::SamplerBuilderSetDefaults, b);
                gdev_nvn(NvnSlot::SamplerBuilderSetDevice, b, gdev_nvn_device);
                gdev_nvn(NvnSlot::SamplerBuilderSetWrapMode, b, kWraps[w], kWraps[w], kWraps[w]);
                gdev_nvn(NvnSlot::SamplerBuilderSetMinMagFilter, b, mins[mip], mag);
                gdev_nvn(NvnSlot::SamplerBuilderSetBorderColor, b, border);
                gdev_nvn(NvnSlot::SamplerInitialize, s, b);
                uint32_t id = gdev_sampler_id_take();
                gdev_nvn(NvnSlot::SamplerPoolRegisterSampler, &gdev_textures->sampler_pool, id, s);
                // The index is 8 for mips, plus 4 for linear, plus the wrap mode. Linear with mips
                // and clamp-to-border (w = 2) lands at 4 * (2 + 1) + 2 = 14. gdev_sampler_for
                // computes the same layout, so the two must change together.
                gdev_sampler_ids[4 * (2 * mip + linear) + w] = id;
            }
    }
}

uint32_t gdev_default_sampler(uint32_t index) {
    if (index >= kGfxDefaultSamplers)
        plt_fatal("gdev: default sampler %u asked for; the device has %d", index, kGfxDefaultSamplers);
    return gdev_sampler_ids[index];
}

uint32_t gdev_sampler_for(const ResourceSetStage* stage, uint32_t slot, uint32_t levels) {
    constexpr uint32_t kSettings = sizeof stage->samplers / sizeof stage->samplers[0];
    if (slot >= kSettings || slot >= stage->sampler_count)
        plt_fatal("gdev: texture slot %u has no sampler setting (the stage has %llu of %u)", slot,
                  (unsigned long long)stage->sampler_count, kSettings);
    const SamplerSetting& s = stage->samplers[slot];
    // Group picks nearest or linear and variant picks the wrap mode. Out-of-range values stop
    // here, because group 2 with one level would otherwise compute index 8 and quietly select a
    // mipped sampler.
    if (s.group < 0 || s.group > 1 || s.variant < 0 || s.variant > 3)
        plt_fatal(
            "gdev: texture slot %u has sampler group %d and variant %d; the defaults have groups 0-1 and "
            "variants 0-3",
            slot, s.group, s.variant);
    // A texture with a single level gets a sampler without mip filtering. Group 1, variant 2 and 5
    // levels give 8 + 4 + 2 = 14.
    return gdev_default_sampler(8 * (levels >= 2) + 4 * (uint32_t)s.group + (uint32_t)s.variant);
}
