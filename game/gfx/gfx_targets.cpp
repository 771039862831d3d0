// Render targets: the colour and depth set-ups, resize and naming (each making a GPU texture and
// keeping the largest as the backing texture, offered as donor to later ones), the three classes
// of the pooled render target, render-target sets, and the texture objects over a target's storage.
#include "game/foundation/handles.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_textures.h"
#include "platform_modules/plt.h"

namespace {

// Builds the GPU textures behind render targets and keeps each target's backing texture as a
// storage donor, so that a later resize can reuse its memory. Set-up and resize go through
// make_texture, then update the target's fields and call the class's changed entry last. The three
// class tables share their operations except for destruction and the storage pair, and teardown
// steps down from pooled to middle to base. Target sets hold references to their attachments and
// derive viewport and scissor from the first one present.
uint32_t round32(uint32_t v) { return (uint32_t)gdev_round_up(v, 32); }

// Returns the address of the table entry, not its value, because texture creation takes the format
// by pointer. A code at or past the table's count stops the program.
const uint32_t* format_entry(bool depth, uint32_t code) {
    const GfxGameData& g = gfx_data();
    const uint32_t* table = depth ? g.depth_formats : g.color_formats;
    uint32_t n = depth ? g.depth_format_count : g.color_format_count;
    if (code >= n)
        plt_fatal("gdev: render-target format code %u is not in the %s format table (%u entries)", code,
                  depth ? "depth" : "colour", n);
    return &table[code];
}

// The texture kind and row length of a target's texture at a width.
uint32_t color_kind(uint32_t flags) { return (flags & 8) ? 0 : (flags & 1) ? 6 : 7; }
// With flag 1 the row is exactly the width; otherwise it is rounded up to 32 texels, so a width of
// 1250 gives 1280.
uint32_t color_row(uint32_t flags, uint32_t width) { return (flags & 1) ? width : round32(width); }
uint32_t depth_kind(uint32_t flags) { return (flags & 1) ? 9 : 8; }

void texture_ref(GfxTexture* t) {
    if (t) __atomic_add_fetch(&t->refs, 1, __ATOMIC_SEQ_CST);
}

void texture_assign(GfxTexture** slot, GfxTexture* t) { gdev_assign(slot, t); }

// A new texture for the target into *field, offered donor as its storage donor.
void make_texture(GfxTexture** field, GfxTexture* donor, uint32_t kind, uint32_t width, uint32_t height, uint32_t row,
                  const uint32_t* format) {
    // The donor may be the very texture that *field holds, as in a resize, so this extra reference
    // keeps it alive while the field is cleared.
    GfxTexture* local = donor;
    texture_ref(local);
    GfxTexture* t = gdev_new<GfxTexture>();
    gdev_texture_init(t, &local, kind, width, height, row, format);
    // gdev_texture_init leaves the count at 0; this reference is the one that *field owns.
    texture_ref(t);
    gdev_clear(field);
    *field = t;
    // If the new texture took the donor's storage, it holds its own reference to the donor, so
    // this one can go.
    gdev_release(local);
}

void target_nothing(RenderTarget*) {}
void target_handle_nothing(RenderTarget*, void* const*) {}
EngineResource** target_texture(RenderTarget* t) { return &t->storage; }
uint64_t target_value(RenderTarget* t) { return t->value; }

void base_dtor(RenderTarget* t) { gdev_target_base_destroy(t); }
void base_delete(RenderTarget* t) {
    gdev_target_base_destroy(t);
    plt_operator_delete(t);
}
// Each level puts its own table in place before its teardown, so calls made through ops during
// destruction reach that level's entries and not those of a level already torn down.
void middle_dtor(RenderTarget* t) {
    t->ops = &gdev_target_middle_class;
    gdev_target_base_destroy(t);
}
void middle_delete(RenderTarget* t) {
    middle_dtor(t);
    plt_operator_delete(t);
}
void pooled_dtor(RenderTarget* t) {
    t->ops = &gdev_target_pooled_class;
    // The storage is released at this level because the middle and base teardown do not touch it.
    if (t->storage) gdev_target_storage_release(t);
    middle_dtor(t);
}
void pooled_delete(RenderTarget* t) {
    pooled_dtor(t);
    plt_operator_delete(t);
}

void init_depth_op(RenderTarget* t, uint32_t format, uint32_t width, uint32_t height, uint32_t flags,
                   RenderTarget* const* source) {
    gdev_target_init_depth(t, format, width, height, flags, source);
}

// Builds one class table. The arguments are the entries that vary: the two destructors and the
// storage acquire and release, which do nothing outside the pooled class.
#define TARGET_CLASS(dtor, destroy, storage_acquire, storage_release)                                                 \
    {                                                                                                                 \
        dtor, destroy, gdev_target_resize, gdev_target_init_color, init_depth_op, target_handle_nothing,              \
            gdev_target_unbind, target_nothing, target_nothing, gdev_target_set_name, target_texture, target_nothing, \
            target_value, storage_acquire, storage_release                                                            \
    }

void set_dtor(void* p) {
    RenderTargetSet* s = (RenderTargetSet*)p;
    for (RenderTarget*& c : s->color) gdev_clear(&c);
    gdev_clear(&s->depth);
}

void set_delete(void* p) {
    set_dtor(p);
    plt_operator_delete(p);
}

}  // namespace

const RenderTargetOps gdev_target_base_class = TARGET_CLASS(base_dtor, base_delete, target_nothing, target_nothing);
const RenderTargetOps gdev_target_middle_class =
    TARGET_CLASS(middle_dtor, middle_delete, target_nothing, target_nothing);
const RenderTargetOps gdev_target_pooled_class =
    TARGET_CLASS(pooled_dtor, pooled_delete, gdev_target_storage_acquire, gdev_target_storage_release);
const GfxCountedOps gdev_target_set_class = {set_dtor, set_delete};

// The new target has one reference, the caller's, and kind none until a colour or depth set-up. A
// given name is borrowed, not copied, so its text must stay valid while the target uses it.
RenderTarget* gdev_target_new(const char* name) {
    RenderTarget* t = gdev_new<RenderTarget>();
    t->ops = &gdev_target_pooled_class;
    t->refs = 1;
    t->tag = kRenderTargetTag;
    t->kind = kTargetNone;
    if (name) {
        t->name = {(char*)name, plt_strlen(name), kTextBorrowed};
    } else {
        t->name = {(char*)gdev_empty_text, 0, kTextShared};
    }
    return t;
}

void gdev_target_init_color(RenderTarget* target, uint32_t format, uint32_t width, uint32_t height, uint32_t flags,
                            RenderTarget* source) {
    RenderTarget* held = source;
    gdev_ref(held);
    gdev_target_setup_color(target, format, width, height, flags, &held);
    gdev_release(held);
}

// The source pointer itself must be valid, but the target it points to may be null, which means no
// donor.
void gdev_target_setup_color(RenderTarget* t, uint32_t format, uint32_t width, uint32_t height, uint32_t flags,
                             RenderTarget* const* source) {
    t->exact_rows = flags & 1;
    t->flags = flags;
    t->format = format;
    t->kind = kTargetColor;
    t->width = width;
    t->height = height;
    t->row_length = color_row(flags, width);
    GfxTexture* donor = *source ? (*source)->color : nullptr;
    make_texture(&t->color, donor, color_kind(flags), width, height, t->row_length, format_entry(false, format));
    // A set-up replaces the backing texture even when the old one was larger; a resize keeps the
    // larger.
    texture_assign(&t->backing, t->color);
    // Called after the fields are set, since a handler may read the kind and size, as
    // gdev_target_storage_acquire does.
    t->ops->changed(t);
}

void gdev_target_init_depth(RenderTarget* t, uint32_t format, uint32_t width, uint32_t height, uint32_t flags,
                            RenderTarget* const* source) {
    t->flags = flags;
    t->format = format;
    t->exact_rows = flags & 1;
    t->height = height;
    // A depth target records 0 here, although its texture gets the width rounded up to 32 as row
    // length.
    t->row_length = 0;
    t->kind = kTargetDepth;
    t->width = width;
    GfxTexture* donor = *source ? (*source)->color : nullptr;
    make_texture(&t->depth, donor, depth_kind(flags), width, height, round32(width), format_entry(true, format));
    texture_assign(&t->backing, t->depth);
    t->ops->changed(t);
}

// Makes a new texture of the same kind and format, with the backing texture as donor. The target
// must have been set up, or the program stops.
void gdev_target_resize(RenderTarget* t, uint32_t width, uint32_t height) {
    if (!t->backing) plt_fatal("gdev_target_resize: the render target has no storage to resize");
    const bool depth = t->kind == kTargetDepth;
    GfxTexture** field = depth ? &t->depth : &t->color;
    const uint32_t row = depth ? round32(width) : color_row(t->flags, width);
    make_texture(field, t->backing, depth ? depth_kind(t->flags) : color_kind(t->flags), width, height, row,
                 format_entry(depth, t->format));
    // Shrinking from 1920x1080 to 1280x720 fits the backing's storage, so the backing stays and
    // growing back to 1920x1080 needs no new memory. Growing to 2560x1440 does not fit, so the new
    // texture gets its own storage and becomes the backing.
    if (t->backing->storage_size < (*field)->storage_size) texture_assign(&t->backing, *field);
    t->height = height;
    t->row_length = depth ? 0 : row;
    t->width = width;
    t->ops->changed(t);
}

void gdev_target_set_name(RenderTarget* t, const char* text) {
    owned_string_assign(&t->name, text);
    // The unsigned compare lets through just the kinds 0 and 1, so a negative kind leaves here as
    // well. The name is already stored by then, whatever the kind.
    if ((uint32_t)t->kind > 1) return;
    t->ops->naming_hook(t);
    if (t->kind == kTargetColor)
        gdev_nvn(NvnSlot::TextureSetDebugLabel, &t->color->texture, t->name.text);
    else if (t->kind == kTargetDepth)
        gdev_nvn(NvnSlot::TextureSetDebugLabel, &t->depth->texture, t->name.text);
}

// Drops the textures and turns the target back to kind none; on a target already in that state it
// does nothing.
void gdev_target_unbind(RenderTarget* t) {
    if (t->kind == kTargetNone) return;
    gdev_clear(&t->depth);
    gdev_clear(&t->color);
    gdev_clear(&t->backing);
    app_handle_triples_clear(gdev_target_object(t));
    // The kind changes before the call so that a handler sees an empty target;
    // gdev_target_storage_acquire then releases the storage instead of acquiring new.
    t->kind = kTargetNone;
    t->ops->changed(t);
}

void gdev_target_base_destroy(RenderTarget* t) {
    t->ops = &gdev_target_base_class;
    gdev_target_unbind(t);
    // Cleared again because gdev_target_unbind returns early for kind none and leaves these fields
    // alone.
    gdev_clear(&t->depth);
    gdev_clear(&t->color);
    gdev_clear(&t->backing);
    app_handle_triples_destroy(gdev_target_object(t));
}

// Replaces the target's pooled storage with one for its present size. If the acquire yields null,
// the target ends up without storage.
void gdev_target_storage_acquire(RenderTarget* t) {
    if (t->kind == kTargetNone) return gdev_target_storage_release(t);
    RenderTarget* held = t;
    gdev_ref(held);
    EngineResource* got = nullptr;
    rdr_pool_node_acquire(&got, gdev_textures, &held, t->width, t->height, t->name.text);
    EngineResource* old = t->storage;
    t->storage = got;
    // The old storage stays held during the acquire and is released once the field points to the
    // new one.
    if (old) rdr_resource_release(old);
    gdev_release(held);
}

void gdev_target_storage_release(RenderTarget* t) {
    EngineResource* old = t->storage;
    // The field is emptied before the release, so nothing reached from there finds the old pointer
    // in the target.
    t->storage = nullptr;
    if (old) rdr_resource_release(old);
}

void gdev_call_with_handle(RenderTarget* t, void* const* handle) {
    // The operation gets the address of this local copy, with a reference held, so a change to the
    // caller's handle during the call does not affect it.
    void* held = *handle;
    gdev_ref(held);
    t->ops->handle_op(t, &held);
    gdev_release(held);
}

// ---------------------------------------------------------------------------------------------
// Render-target sets

RenderTargetSet* gdev_target_set_new(const char* name) {
    RenderTargetSet* s = gdev_new<RenderTargetSet>();
    s->ops = &gdev_target_set_class;
    s->viewport_tag = 2;
    s->scissor_tag = 2;
    s->dirty = 1;
    // The pointer is kept, not the text, so a given name must outlive the set.
    s->name = name ? name : gdev_empty_text;
    return s;
}

// Sets viewport and scissor to the full size of the first non-null colour target, else the depth
// target, else 0 by 0. Both get the given tag.
uint8_t gdev_first_attachment_size(RenderTargetSet* s, int32_t tag) {
    RenderTarget* a = nullptr;
    for (RenderTarget* c : s->color)
        if (c) {
            a = c;
            break;
        }
    if (!a) a = s->depth;
    uint32_t w = 0, h = 0;
    if (a) {
        gdev_ref(a);
        w = a->width;
        h = a->height;
        gdev_release(a);
    }
    const Rectangle r = {0, 0, (uint16_t)w, (uint16_t)h};
    auto differs = [](const Rectangle& x, const Rectangle& y) {
        return x.left != y.left || x.top != y.top || x.right != y.right || x.bottom != y.bottom;
    };
    uint8_t changed = s->viewport_tag != tag || differs(s->viewport, r);
    s->viewport_tag = tag;
    s->viewport = r;
    changed |= s->scissor_tag != tag || differs(s->scissor, r);
    s->scissor_tag = tag;
    s->scissor = r;
    // Dirty accumulates: a call that changes nothing still returns 1 if an earlier change has not
    // been cleared. A repeat with the same tag and size therefore does not hide it.
    s->dirty |= changed;
    return s->dirty;
}

// Weak: the render-target suites put a counting double in its place.
__attribute__((weak)) void rdr_pool_node_acquire(EngineResource** out, TextureSystem* s, RenderTarget* const* target,
                                                 uint32_t width, uint32_t height, const char* name) {
    EngineTexture* t = gtex_texture_take(s);
    if (!t) {
        *out = nullptr;
        return;
    }
    if (!width) width = (*target)->width;
    if (!height) height = (*target)->height;
    EngineResource* r = (EngineResource*)t;
    // This reference protects the texture during its init. The one below is the caller's, and the
    // last release drops this one, so the caller is left with a net gain of one.
    gtex_resource_add_ref(r);
    ((TextureTargetInitFn)t->ops[kTextureTargetInitSlot])(t, target, width, height, 0, name, false);
    *out = r;
    gtex_resource_add_ref(r);
    rdr_resource_release(r);
}
