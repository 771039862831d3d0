// Textures and render targets of the device layer: the texture system with its descriptor pools,
// texture objects and free sampler ids; the 16 default samplers; the GPU texture that owns one NVN
// texture and its memory; render targets with their storage; render-target sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/gfx_object.h"
#include "game/foundation/handles.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/nvn_table.h"
#include "game/gfx/rb_tree.h"
#include "platform_modules/plt.h"

// ---------------------------------------------------------------------------------------------
// The texture system

// One retained object of a texture object's ordered set: a reference to an engine resource kept
// for a number of frames.
struct RetainedEntry {
    RbNode node;
    uint64_t key;               // the set's order; the texture code chooses it
    EngineResource* resource;   // one reference, or null
    int32_t countdown;          // frames left
};

// A texture object (an engine resource): the texture system holds texture_count + 1 of them in one
// array and hands them out from its free list.
struct EngineTexture {
    const void* const* ops;   // the texture class; slot 6 destroys what the object holds
    EngineTexture* prev;      // free-list or in-use-list links (a list's head is a
    EngineTexture* next;      // TextureListHead)
    uint16_t index;           // position in the array
    uint8_t pad0[6];
    RbTree retained;       // RetainedEntry nodes
    uint32_t texture_id;   // texture descriptor; the image descriptor is texture_id + 1
    uint32_t image_id;
    uint64_t gpu_handle;   // written by the texture's initialisation
    // The texture code's own fields (game/textures/gtex_texture.h).
    char name[64];      // not necessarily terminated
    void* storage;      // texel storage (graphics memory, or the heap for paletted textures)
    void* texels;       // palette indices of a paletted texture, else the storage
    uint32_t* palette;  // palette colours; null without a palette
    int32_t refs;       // the engine-resource count
    uint32_t nvn_format;
    int32_t format;          // engine format code
    int32_t palette_index;   // selected by the last palette selection
    uint32_t mode;           // layout mode 0, 1 or 2
    uint16_t row_pitch;
    uint16_t width, height;
    uint16_t mip_levels;
    uint16_t owns_storage;
    uint16_t owns_palette;
    struct GfxTexture* holder;   // a render target's storage kept alive (one reference)
    uint8_t storage_in_b;
    uint8_t destroy_now;   // finish at once at the last release (else deferred)
    uint8_t bits_per_pixel;
    uint8_t nvn_ready;
    uint32_t palette_entries;
    NvnTexture texture;
    NvnTextureView view;
    const struct RenderTarget* source_target;   // no reference
};
static_assert(offsetof(EngineTexture, retained) == 32 && offsetof(EngineTexture, texture_id) == 56);
static_assert(offsetof(EngineTexture, refs) == 160 && offsetof(EngineTexture, destroy_now) == 201);
static_assert(offsetof(EngineTexture, texture) == 208 && sizeof(EngineTexture) == 360);

// The head of a list of texture objects, shaped like the start of one (the lists are circular
// through it).
struct TextureListHead {
    const void* const* ops;
    EngineTexture* prev;   // the last object
    EngineTexture* next;   // the first object
    uint16_t index;
    uint8_t pad0[6];
    RbTree retained;   // unused
};
static_assert(sizeof(TextureListHead) == offsetof(EngineTexture, texture_id));

// A free sampler id.
struct SamplerIdNode {
    SamplerIdNode* next;
    SamplerIdNode* prev;
    uint32_t id;
};

struct SamplerIdList {
    SamplerIdNode head;   // next: the front; prev: the back; empty: both point at head
    uint64_t size;
};

// The texture and sampler descriptor pools (in pool A) and the texture objects. The first list
// holds every object after creation (the free list); the maintenance walks the second (in use).
struct TextureSystem {
    uint32_t texture_count;   // N; N + 1 objects exist
    uint32_t pad0;
    EngineTexture* textures;
    TextureListHead free_head;     // the first list
    TextureListHead in_use_head;   // the second list
    GfxPoolObject* pool;           // holds the descriptor memory
    NvnTexturePool texture_pool;
    NvnSamplerPool sampler_pool;
    SamplerIdList sampler_ids;   // new ids at the front, taken from the back
    PltMutex lock;               // recursive; guards the lists and the ids
};

extern TextureSystem* gdev_textures;
extern const void* const gdev_texture_ops[8];

// Creates the texture system (the first half of the descriptor set-up).
void gdev_descriptor_pools_create(uint32_t texture_count);
// Moves the head of the system's free list to the head of its in-use list; null when the system
// is null or its free list is empty.
EngineTexture* gtex_texture_take(TextureSystem* system);
// Takes the id at the back of the free sampler ids; an empty list stops the program.
uint32_t gdev_sampler_id_take();
// Puts an id at the front.
void gdev_sampler_id_give(uint32_t id);

// The default samplers: 4 rows (filters) by 4 columns (wrap modes), row-major. The row is
// 2 x (the texture has mip levels) + (linear filtering); the column the wrap mode.
constexpr int kGfxDefaultSamplers = 16;
extern uint32_t gdev_sampler_ids[kGfxDefaultSamplers];
enum : uint32_t {
    kNvnFilterNearest = 0,
    kNvnFilterLinear = 1,
    kNvnFilterNearestMipLinear = 4,
    kNvnFilterLinearMipLinear = 5,
    kNvnWrapClampToEdge = 7,
    kNvnWrapRepeat = 1,
    kNvnWrapClampToBorder = 5,
    kNvnWrapMirrorClamp = 2,
};
// Creates and registers the 16 default samplers (the second half of the descriptor set-up).
void gdev_default_samplers_create();
// The id of default sampler index 0..15; any other index stops the program.
uint32_t gdev_default_sampler(uint32_t index);
// The default sampler of a resource set stage's texture slot: its sampler setting (a stage has 16
// for its 32 texture slots) gives the filter group (0, 1) and the wrap variant (0..3), the texture's
// level count the mip row. A slot or setting outside those stops the program.
struct ResourceSetStage;
uint32_t gdev_sampler_for(const ResourceSetStage* stage, uint32_t slot, uint32_t levels);

// ---------------------------------------------------------------------------------------------
// GPU textures

struct GfxTexture;
struct GfxTextureOps {
    void (*dtor)(GfxTexture* self);
    void (*destroy)(GfxTexture* self);
};

// One NVN texture and the memory behind it: a donor's storage, a pool of its own, or a range of
// pool A.
struct GfxTexture {
    const GfxTextureOps* ops;
    uint32_t refs;
    uint32_t pad;
    GfxTexture* donor;   // the texture whose storage this one shares
    NvnTextureBuilder builder;
    NvnTexture texture;
    NvnTextureView view;
    GfxPoolObject* pool;   // holds the storage
    uint64_t storage;      // the range taken from range allocator A, 0 for none
    uint32_t bits_per_pixel;
    uint32_t pad2;
    uint64_t storage_size;   // as the builder reports it
};

extern const GfxTextureOps gdev_texture_class;

// texture: allocated by the caller, count 0; donor: a handle that may hold null.
void gdev_texture_init(GfxTexture* texture, GfxTexture* const* donor, uint32_t kind, uint32_t width, uint32_t height,
                       uint32_t row_length, const uint32_t* format);
void gdev_texture_destroy(GfxTexture* texture);
void gdev_texture_delete(GfxTexture* texture);
// Texture flags of a kind (0 to 10, else 0), and the depth-stencil mode it sets (-1 for none).
uint32_t gdev_texture_kind_flags(uint32_t kind, int32_t* depth_stencil_mode);
// Bits per pixel of an NVN format (8 for formats outside 10..63).
uint32_t gdev_format_bits(uint32_t format);

// ---------------------------------------------------------------------------------------------
// Render targets

struct RenderTarget;

// The render-target classes' operations by slot (the first eight are the graphics-object base's).
struct RenderTargetOps {
    void (*dtor)(RenderTarget* self);
    void (*destroy)(RenderTarget* self);   // the deleting destructor
    void (*resize)(RenderTarget* self, uint32_t width, uint32_t height);
    void (*init_color)(RenderTarget* self, uint32_t format, uint32_t width, uint32_t height, uint32_t flags,
                       RenderTarget* source);   // the create-storage operation
    void (*init_depth)(RenderTarget* self, uint32_t format, uint32_t width, uint32_t height, uint32_t flags,
                       RenderTarget* const* source);
    void (*handle_op)(RenderTarget* self, void* const* handle);
    void (*unbind)(RenderTarget* self);
    void (*naming_hook)(RenderTarget* self);
    void (*value_slot)(RenderTarget* self);
    void (*set_name)(RenderTarget* self, const char* text);
    EngineResource** (*texture)(RenderTarget* self);   // the storage resource's handle
    void (*changed)(RenderTarget* self);               // after every set-up, resize and unbind
    uint64_t (*value)(RenderTarget* self);
    void (*storage_acquire)(RenderTarget* self);
    void (*storage_release)(RenderTarget* self);
};

constexpr uint32_t kRenderTargetTag = 0x3C4DF489;
enum : int32_t { kTargetNone = -1, kTargetColor = 0, kTargetDepth = 1 };

// A render target: the graphics-object base (its first 120 bytes, GfxObject), then its textures.
struct RenderTarget {
    const RenderTargetOps* ops;
    uint32_t refs;
    uint32_t format;   // index into the colour or depth format table
    uint32_t tag;      // kRenderTargetTag; the base's destructor zeroes it
    int32_t kind;      // kTarget*
    uint32_t width, height;
    uint32_t row_length;   // pixels (colour targets; 0 for depth)
    uint8_t exact_rows;    // flags bit 0
    uint8_t pad0[7];
    uint32_t flags;   // bit 0: exact rows (colour) or the second depth kind; bit 3: colour kind 0
    OwnedString name;
    CountedRef handles_a[3];
    CountedRef handles_b[3];
    GfxTexture* backing;   // the largest texture made for the target
    GfxTexture* color;
    GfxTexture* depth;
    uint64_t value;
    EngineResource* storage;   // pooled targets: the storage resource
};
static_assert(offsetof(RenderTarget, format) == offsetof(GfxObject, param12) &&
              offsetof(RenderTarget, tag) == offsetof(GfxObject, field16) &&
              offsetof(RenderTarget, kind) == offsetof(GfxObject, state) &&
              offsetof(RenderTarget, flags) == offsetof(GfxObject, param44) &&
              offsetof(RenderTarget, name) == offsetof(GfxObject, name) &&
              offsetof(RenderTarget, handles_a) == offsetof(GfxObject, first) &&
              offsetof(RenderTarget, backing) == sizeof(GfxObject));

inline GfxObject* gdev_target_object(RenderTarget* t) { return (GfxObject*)t; }

extern const RenderTargetOps gdev_target_base_class;
extern const RenderTargetOps gdev_target_middle_class;
extern const RenderTargetOps gdev_target_pooled_class;

// A pooled render target with count 1, the tag, no storage and the given name (a shared empty
// text when null; the name is then not owned).
RenderTarget* gdev_target_new(const char* name);

void gdev_target_init_color(RenderTarget* target, uint32_t format, uint32_t width, uint32_t height, uint32_t flags,
                            RenderTarget* source);
void gdev_target_setup_color(RenderTarget* target, uint32_t format, uint32_t width, uint32_t height, uint32_t flags,
                             RenderTarget* const* source);
void gdev_target_init_depth(RenderTarget* target, uint32_t format, uint32_t width, uint32_t height, uint32_t flags,
                            RenderTarget* const* source);
void gdev_target_resize(RenderTarget* target, uint32_t width, uint32_t height);
void gdev_target_set_name(RenderTarget* target, const char* text);
void gdev_target_unbind(RenderTarget* target);
void gdev_target_base_destroy(RenderTarget* target);
void gdev_target_storage_acquire(RenderTarget* target);
void gdev_target_storage_release(RenderTarget* target);
void gdev_call_with_handle(RenderTarget* target, void* const* handle);

// The texture class's initialisation over a render target's storage (slot 5 of a texture
// object's class): source, width, height, reserved, name, as image.
typedef void (*TextureTargetInitFn)(EngineTexture* self, RenderTarget* const* source, uint32_t width, uint32_t height,
                                    uint32_t reserved, const char* name, bool as_image);
constexpr int kTextureTargetInitSlot = 5;

// The render targets' storage pool: a free list and an in-use list of engine resources under a
// mutex (the texture system serves as the owner).
void rdr_pool_node_acquire(EngineResource** out, TextureSystem* owner, RenderTarget* const* target, uint32_t width,
                           uint32_t height, const char* name);

// ---------------------------------------------------------------------------------------------
// Render-target sets

// A packed rectangle: left, top, right, bottom as u16 in bits 0, 16, 32, 48.
struct Rectangle {
    uint16_t left, top, right, bottom;
};
static_assert(sizeof(Rectangle) == 8);

// The colour and depth targets a pass draws into, with its rectangles (the device's framebuffers
// are sets too).
struct RenderTargetSet {
    const GfxCountedOps* ops;
    uint32_t refs;
    int32_t viewport_tag;   // 2: the set's viewport is not applied
    int32_t scissor_tag;
    uint32_t pad0;
    Rectangle viewport;
    Rectangle scissor;
    uint8_t dirty;
    uint8_t pad1[7];
    RenderTarget* color[6];
    RenderTarget* depth;
    const char* name;
    uint64_t reserved[2];
};

extern const GfxCountedOps gdev_target_set_class;

// A set with count 0, tags 2, dirty 1, no attachments and the given name.
RenderTargetSet* gdev_target_set_new(const char* name);
// Fits both rectangles to the first attachment (colour 0 to 5, then depth); returns the dirty flag.
uint8_t gdev_first_attachment_size(RenderTargetSet* set, int32_t tag);
