// Textures and text on the brought-up device over the null back end: the texture class's
// initialisation (graphics-memory storage, layout modes, NVN textures and their labels, storage
// taken in place), paletted textures and their full-colour variants, render-target textures, the
// release of everything a texture holds, and glyph pages drawn as recorded draws.
#include <array>
#include <cstring>
#include <vector>

#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_data.h"
#include "game/render/gfx_draw.h"
#include "game/textures/gtex_font.h"
#include "game/textures/gtex_image.h"
#include "game/textures/gtex_texture.h"
#include "runtime/nvn/nvn.h"
#include "tests/game/gfx/gfx_objects_env.h"
#include "tests/game/render/recording_env.h"
#include "tests/game/textures/font_fixture.h"

// Drives texture creation and glyph-page drawing on a device without a real GPU, then reads the
// resulting objects, allocator counts and recorded draw items directly. The texture tests fill a
// descriptor, pass it through create, and compare the texture list and graphics-memory counts
// before and after the release. The glyph tests queue quads by hand or load a small font, draw
// inside an open pass, and read the vertices and bindings the last draw item recorded. Items have
// to be read before the next gdev_frame_begin, which retires them, and pages have to outlive the
// items that use them.
GFX_TEST_ENV();

using namespace recording_test;
using gfx_test::host;

namespace {

uint64_t A64(const void* p) { return (uint64_t)(uintptr_t)p; }

// Walks the texture system's list of live textures. The list is circular around in_use_head, so
// the walk ends on reaching the head's own address again, and an empty list counts 0.
size_t in_use() {
    size_t n = 0;
    const TextureSystem* s = gdev_textures;
    for (const EngineTexture* e = s->in_use_head.next; e != (const EngineTexture*)&s->in_use_head; e = e->next) n++;
    return n;
}

// A buffer of the game heaps holding bytes (the texture takes it over).
void* heap_copy(const void* bytes, size_t n) {
    void* p = gmem_alloc(n);
    memcpy(p, bytes, n);
    return p;
}

// Bit 0 of kind hands the descriptor's buffers over to the texture, so with the default of 3 they
// must come from the game heaps. Setting destroy_now makes a later release take effect at once,
// which the count checks straight after rdr_resource_release depend on. Returns null when no
// texture was made.
EngineTexture* create(TextureDesc& d, uint32_t kind = 3, bool in_gpu = false) {
    RefHandle h = {nullptr};
    gtex_texture_create(&h, gdev_textures, &d, kind, in_gpu);
    EngineTexture* t = (EngineTexture*)h.obj;
    if (t) t->destroy_now = 1;
    return t;
}

// data_size is given apart from w and h, so a test can ask for more storage than the picture
// needs, or pass 0 and let the size follow from the mip levels.
TextureDesc rgba(uint32_t w, uint32_t h, void* pixels, uint32_t data_size, const char* name = "test texture") {
    TextureDesc d = {};
    d.pixels = pixels;
    d.name = name;
    d.width = w;
    d.height = h;
    d.data_size = data_size;
    d.mip_levels = d.layers = 1;
    d.format = (int32_t)GTEX_FORMAT_RGBA8;
    return d;
}

const RangeHeap& range_a() { return gdev_memory->range_a.heap; }

// The range allocator's node holds the reservation, its header word and up to one alignment unit
// of slack.
void expect_reserved(const EngineTexture* t, uint64_t bytes) {
    // For a reservation of 512 bytes this accepts nodes of 520 to 1031 bytes: the 8-byte header
    // word is required, and the slack has to stay below one 512-byte unit.
    const uint64_t n = gfx_test::allocation_size(A64(t->storage));
    EXPECT_GE(n, bytes + 8);
    EXPECT_LT(n, bytes + 512 + 8);
}

}  // namespace

TEST(gtex_texture_init, StorageNvnTextureAndLabel) {
    gfx_test::brought_up();
    on_guest([] {
        uint8_t pixels[32];
        // The values run from 1 to 218 without a repeat, so a shifted, swapped or uncopied byte
        // shows up in the memcmp of the storage below.
        for (int i = 0; i < 32; i++) pixels[i] = (uint8_t)(i * 7 + 1);
        const size_t used = in_use();
        const uint32_t ranges_before = range_a().count;
        TextureDesc d = rgba(4, 2, heap_copy(pixels, 32), 32, "tex a");
        EngineTexture* t = create(d);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(in_use(), used + 1);
        EXPECT_EQ(t->refs, 1);
        EXPECT_EQ(t->width, 4);
        EXPECT_EQ(t->height, 2);
        EXPECT_EQ(t->row_pitch, 16);
        EXPECT_EQ(t->bits_per_pixel, 32);
        EXPECT_EQ(t->mode, 0u);
        EXPECT_EQ(t->nvn_format, 37u);
        EXPECT_STREQ(t->name, "tex a");
        ASSERT_EQ(t->nvn_ready, 1);
        EXPECT_EQ(t->owns_storage, 1);
        EXPECT_EQ(t->storage_in_b, 0);
        EXPECT_TRUE(gdev_range_holds(&gdev_memory->range_a, A64(t->storage)));
        // The 4 x 2 picture fills only 32 bytes, but graphics memory is reserved in units of 512.
        expect_reserved(t, 512);
        EXPECT_EQ(memcmp(t->storage, pixels, 32), 0);
        const tex_t* nt = host<tex_t>(&t->texture);
        EXPECT_EQ(nt->d.width, 4u);
        EXPECT_EQ(nt->d.height, 2u);
        EXPECT_EQ(nt->d.format, 37);
        EXPECT_EQ(nt->d.flags, 16);   // linear
        EXPECT_EQ(nt->d.stride, 16u);
        EXPECT_EQ((const void*)nt->mem, t->storage);
        bool labelled = false;
        // The log also holds events of other objects, so the label is matched by the NVN texture's
        // address as well as by its text.
        for (const gfx_test::Logged& e : gfx_test::events())
            labelled |= e.kind == gfx_test::Ev::Label && e.object == A64(&t->texture) && e.name == "tex a";
        EXPECT_TRUE(labelled);

        // The checks below read t after its release. That works because the texture system keeps a
        // released object's memory to hand out again, with its storage and NVN texture already let
        // go.
        rdr_resource_release((EngineResource*)t);
        EXPECT_EQ(in_use(), used);
        EXPECT_EQ(range_a().count, ranges_before);
        EXPECT_EQ(t->nvn_ready, 0);
        EXPECT_EQ(t->storage, nullptr);
    });
}

TEST(gtex_texture_init, ReservationsAndModes) {
    gfx_test::brought_up();
    on_guest([] {
        static uint8_t pixels[1024];
        struct Size {
            uint32_t w, h, levels, data_size;
            uint64_t reserved;
        } sizes[] = {
            {4, 4, 1, 100, 512},
            {4, 4, 1, 513, 1024},
            // Levels count at 16 pixels or more: 10 levels of 16 x 4 bytes.
            {1, 1, 10, 0, 1024},
            // 2 x 2, 3 levels: 3 x 64 bytes.
            {2, 2, 3, 0, 512},
        };
        // A data_size above 0 is rounded up to a multiple of 512, so 513 reserves 1024 although
        // the 4 x 4 picture needs 64. With 0 the levels decide: 10 levels of 64 bytes make 640,
        // hence 1024, and 3 levels make 192, hence 512. The source buffer has 1024 bytes, enough
        // for the largest of these.
        for (const Size& s : sizes) {
            TextureDesc d = rgba(s.w, s.h, heap_copy(pixels, sizeof pixels), s.data_size);
            d.mip_levels = s.levels;
            EngineTexture* t = create(d);
            ASSERT_NE(t, nullptr);
            SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", " << s.levels << " levels, " << s.data_size);
            expect_reserved(t, s.reserved);
            EXPECT_EQ(t->mip_levels, s.levels);
            rdr_resource_release((EngineResource*)t);
        }

        struct Mode {
            uint32_t format;
            uint8_t header, image;
            uint32_t mode;
            int32_t flags;
        } modes[] = {
            {GTEX_FORMAT_BC1, 0, 0, 2, 0},   {GTEX_FORMAT_BC1, 0, 1, 2, 4},    {GTEX_FORMAT_BC1, 1, 0, 1, 32},
            {GTEX_FORMAT_BC3, 0, 0, 2, 0},   {GTEX_FORMAT_RGBA8, 0, 0, 0, 16}, {GTEX_FORMAT_RGBA8, 1, 1, 1, 36},
            {GTEX_FORMAT_RGBA8, 2, 0, 2, 0},
        };
        // As the table shows, the header flag picks the mode, and 0 leaves it to the format:
        // block-compressed formats take mode 2, RGBA8 the linear mode 0. The image flag leaves the
        // mode alone and adds 4 to the NVN flags, so header 1 with image 1 gives 32 + 4 = 36.
        for (const Mode& m : modes) {
            SCOPED_TRACE(testing::Message() << std::hex << m.format << " header " << (int)m.header);
            TextureDesc d = rgba(8, 8, heap_copy(pixels, sizeof pixels), 256);
            d.format = (int32_t)m.format;
            d.header_flag = m.header;
            d.image_flag = m.image;
            EngineTexture* t = create(d);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->mode, m.mode);
            EXPECT_EQ(host<tex_t>(&t->texture)->d.flags, m.flags);
            rdr_resource_release((EngineResource*)t);
        }

        // 8-bit texels read as grey in every channel but alpha.
        TextureDesc d = rgba(4, 4, heap_copy(pixels, 16), 16);
        // One byte a texel, so the 16 bytes above cover the 4 x 4 picture. This has to replace the
        // RGBA8 format that rgba filled in before the texture is created.
        d.format = 0x800004;
        EngineTexture* t = create(d);
        ASSERT_NE(t, nullptr);
        const tex_t* nt = host<tex_t>(&t->texture);
        EXPECT_EQ(nt->d.format, 1);
        EXPECT_EQ((std::array<uint32_t, 4>{nt->d.swizzle_r, nt->d.swizzle_g, nt->d.swizzle_b, nt->d.swizzle_a}),
                  (std::array<uint32_t, 4>{1, 1, 1, 2}));
        rdr_resource_release((EngineResource*)t);
    });
}

TEST(gtex_texture_init, StorageInPlace) {
    gfx_test::brought_up();
    on_guest([] {
        // Texels already in graphics memory are the storage; the texture frees them when kind bit
        // 0 hands them over, and never when they were decoded inside a file (which owns them).
        struct Case {
            uint32_t kind;
            uint8_t in_file;
            bool owned;
        } cases[] = {{3, 0, true}, {2, 0, false}, {3, 1, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " in file " << (int)c.in_file);
            // The block has room for both layouts: texels at its start, or 512 bytes in, as if a
            // file header came before them. The 256 bytes of texels fit either way.
            const uint64_t block = gdev_range_take(&gdev_memory->range_a, 1024, 512, "in-place texels");
            const uint64_t pixels = c.in_file ? block + 512 : block;
            // Counted after the block was taken, so an unchanged count after create proves that
            // the texture made no reservation of its own.
            const uint32_t ranges = range_a().count;
            TextureDesc d = rgba(8, 8, (void*)(uintptr_t)pixels, 256);
            d.pixels_in_file = c.in_file;
            EngineTexture* t = create(d, c.kind, true);
            ASSERT_NE(t, nullptr);
            // storage is set only for texels the texture must free, while texels gives their
            // address in either case. Code that needs the address of borrowed texels has to read
            // texels.
            EXPECT_EQ(A64(t->storage), c.owned ? pixels : 0u);
            EXPECT_EQ(A64(t->texels), pixels);
            EXPECT_EQ(t->owns_storage, c.owned);
            EXPECT_EQ(t->storage_in_b, 0);
            EXPECT_EQ(range_a().count, ranges) << "nothing reserved";
            EXPECT_EQ(A64(host<tex_t>(&t->texture)->mem), pixels);
            rdr_resource_release((EngineResource*)t);
            EXPECT_EQ(range_a().count, c.owned ? ranges - 1 : ranges);
            // Where the texture did not own the texels, the block is still reserved and the test
            // gives it back. It is freed by its start, since the in-file texels' address lies 512
            // bytes inside it.
            if (!c.owned) gmem_range_free(&gdev_memory->range_a.heap, (void*)(uintptr_t)block);
        }
    });
}

namespace {

// The three colour bytes are 3i, 2i and i, so a swap of channels changes every colour but that of
// entry 0. Up to entry 31 no byte carries into the next (3 x 31 = 93). Alpha stays 0xFF, which
// sets entry 0 apart from the transparent 0 of an index past the palette.
uint32_t palette_colour(uint32_t i) { return 0xFF000000u | i * 0x010203u; }

// The colours of a palette variant, read from its graphics memory.
std::vector<uint32_t> variant_colours(const EngineTexture* t) {
    // A missing variant or one without storage gives an empty vector, so the caller's comparison
    // fails instead of reading through null. The texels are read as one run with no row padding,
    // which suits the one-row textures used here.
    const EngineTexture* v = gtex_texture_variant(t);
    if (!v || !v->storage) return {};
    const uint32_t* c = (const uint32_t*)v->storage;
    return std::vector<uint32_t>(c, c + (size_t)v->width * v->height);
}

}  // namespace

TEST(gtex_texture_init, PaletteVariants) {
    gfx_test::brought_up();
    on_guest([] {
        uint32_t palette[32];
        // 32 entries make two blocks of 16, which palette indices 0 and 1 select.
        for (uint32_t i = 0; i < 32; i++) palette[i] = palette_colour(i);
        const size_t before = in_use();
        auto c = palette_colour;

        // 4-bit indices, 8 x 1: each byte gives its low half's colour, then its high half's.
        const uint8_t four[4] = {0xAB, 0x01, 0x23, 0x45};
        TextureDesc d = {};
        // Kind 3 hands both buffers to the texture, so they are heap copies and not the local
        // arrays. Eight 4-bit texels take 4 bytes.
        d.pixels = heap_copy(four, 4);
        d.palette = heap_copy(palette, sizeof palette);
        d.palette_entries = 32;
        d.name = "paletted";
        d.width = 8;
        d.height = 1;
        d.mip_levels = d.layers = 1;
        d.format = (int32_t)GTEX_FORMAT_I4;
        EngineTexture* t = create(d);
        ASSERT_NE(t, nullptr);
        // The indexed texture gets no NVN texture of its own; drawing needs the full-colour
        // variant. Creation already makes the one for palette 0, so one entry is retained before
        // anything is selected.
        EXPECT_EQ(t->nvn_ready, 0);
        EXPECT_EQ(t->texels, d.pixels) << "kind 3 uses its buffers in place";
        EXPECT_EQ(t->owns_storage, 1);
        EXPECT_EQ(t->owns_palette, 1);
        EXPECT_EQ(t->palette_index, 0);
        EXPECT_EQ(t->retained.size, 1u);
        EXPECT_EQ(variant_colours(t), (std::vector<uint32_t>{c(0xB), c(0xA), c(1), c(0), c(3), c(2), c(5), c(4)}));
        const EngineTexture* v0 = gtex_texture_variant(t);
        EXPECT_EQ(v0->format, (int32_t)GTEX_FORMAT_RGBA8);
        EXPECT_EQ(v0->nvn_ready, 1);
        EXPECT_STREQ(v0->name, "paletted palette 0");

        // Palette 1 starts at entry 16, so the first texel's index 0xB now reads entry 27. The
        // variant of palette 0 stays retained beside the new one.
        gtex_texture_select_palette(t, 1);
        EXPECT_EQ(t->palette_index, 1);
        EXPECT_EQ(t->retained.size, 2u);
        EXPECT_EQ(variant_colours(t),
                  (std::vector<uint32_t>{c(16 + 0xB), c(16 + 0xA), c(17), c(16), c(19), c(18), c(21), c(20)}));
        // A second selection only renews the variant's frames.
        EngineTexture* v1 = gtex_texture_variant(t);
        // The retained variants form a tree keyed by palette index, and each node sits at the
        // start of its RetainedEntry, which makes the cast valid.
        RetainedEntry* e = nullptr;
        for (RbNode* n = t->retained.first; n; n = rb_next(n))
            if (((RetainedEntry*)n)->key == 1) e = (RetainedEntry*)n;
        ASSERT_NE(e, nullptr);
        // Lowered by hand so that the renewal can be seen: the countdown may otherwise still stand
        // at its full value, and the check would pass without the second selection doing anything.
        e->countdown = 5;
        gtex_texture_select_palette(t, 1);
        EXPECT_EQ(e->countdown, kPaletteVariantFrames);
        EXPECT_EQ(t->retained.size, 2u);
        EXPECT_EQ(gtex_texture_variant(t), v1);
        // The texture itself and its two variants.
        EXPECT_EQ(in_use(), before + 3);

        // Releasing the texture releases its variants.
        for (RbNode* n = t->retained.first; n; n = rb_next(n))
            ((EngineTexture*)((RetainedEntry*)n)->resource)->destroy_now = 1;
        // The variants were made by the texture code and not by create, so the loop above sets
        // their destroy_now first. It has to run before the release, which empties the tree.
        rdr_resource_release((EngineResource*)t);
        EXPECT_EQ(in_use(), before);
        EXPECT_EQ(t->retained.size, 0u);
        EXPECT_EQ(t->palette, nullptr);

        // 8-bit indices counted from the block start; past the palette's 32 entries transparent black.
        // Kind 0 copies the texels and the palette.
        const uint8_t eight[2] = {3, 20};
        // The copy keeps the name, the height of 1 and the 32 palette entries. Its pixels and
        // palette pointers went with the texture just released, so both are replaced before use.
        // Local arrays will do here, because kind 0 copies them.
        TextureDesc d8 = d;
        d8.pixels = (void*)eight;
        d8.palette = palette;
        d8.width = 2;
        d8.format = (int32_t)GTEX_FORMAT_I8;
        t = create(d8, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->texels, d8.pixels);
        EXPECT_NE((void*)t->palette, (void*)palette);
        EXPECT_EQ(variant_colours(t), (std::vector<uint32_t>{c(3), c(20)}));
        // Block 1 adds 16 to 8-bit indices too: 3 reads entry 19, while 20 would read entry 36,
        // past the 32 entries, and gives 0.
        gtex_texture_select_palette(t, 1);
        EXPECT_EQ(variant_colours(t), (std::vector<uint32_t>{c(19), 0u}));
        for (RbNode* n = t->retained.first; n; n = rb_next(n))
            ((EngineTexture*)((RetainedEntry*)n)->resource)->destroy_now = 1;
        rdr_resource_release((EngineResource*)t);
        EXPECT_EQ(in_use(), before);

        // Indices decoded inside a file stay the file's; the palette is still handed over.
        TextureDesc in_file = d8;
        in_file.pixels = (void*)eight;
        in_file.palette = heap_copy(palette, sizeof palette);
        // This overrides the handover for the indices alone. They are a local array that must
        // never be freed, whereas the palette, which kind 3 still hands over, has to be a heap
        // copy.
        in_file.pixels_in_file = 1;
        t = create(in_file);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->texels, in_file.pixels);
        EXPECT_EQ(t->owns_storage, 0);
        EXPECT_EQ(t->owns_palette, 1);
        EXPECT_EQ(variant_colours(t), (std::vector<uint32_t>{c(3), c(20)}));
        for (RbNode* n = t->retained.first; n; n = rb_next(n))
            ((EngineTexture*)((RetainedEntry*)n)->resource)->destroy_now = 1;
        rdr_resource_release((EngineResource*)t);
        EXPECT_EQ(in_use(), before);
    });
}

TEST(gtex_texture_init, RenderTargetTextures) {
    gfx_test::brought_up();
    on_guest([] {
        RenderTarget* target = gdev_target_new(nullptr);
        target->ops->init_color(target, 0, 16, 12, 9, nullptr);
        ASSERT_NE(target->color, nullptr);
        struct Case {
            uint32_t w, h, want_w, want_h;
        } cases[] = {{0, 0, 16, 12}, {640, 0, 640, 12}};
        // A size of 0 takes the target's own, separately for width and height: 640 x 0 on the 16 x
        // 12 target gives 640 x 12.
        for (const Case& k : cases) {
            EngineResource* got = nullptr;
            const uint32_t holder_refs = target->color->refs;
            rdr_pool_node_acquire(&got, gdev_textures, &target, k.w, k.h, "target texture");
            EngineTexture* t = (EngineTexture*)got;
            ASSERT_NE(t, nullptr);
            // This texture did not come through create, so the flag is set here; the reference
            // count is checked right after the release.
            t->destroy_now = 1;
            EXPECT_EQ(t->refs, 1);
            EXPECT_EQ(t->width, k.want_w);
            EXPECT_EQ(t->height, k.want_h);
            EXPECT_EQ(t->holder, target->color);
            // The texture borrows the colour buffer's storage, so it holds a reference that keeps
            // the buffer alive and gives it back on release.
            EXPECT_EQ(target->color->refs, holder_refs + 1);
            EXPECT_EQ(A64(t->storage), target->color->storage);
            EXPECT_EQ(t->owns_storage, 0);
            EXPECT_EQ(t->source_target, target);
            EXPECT_EQ(t->format, (int32_t)GTEX_FORMAT_RGBA8);   // the colour format table's RGBA8
            EXPECT_EQ(t->nvn_ready, 1);
            EXPECT_STREQ(t->name, "target texture");
            rdr_resource_release(got);
            EXPECT_EQ(target->color->refs, holder_refs);
            EXPECT_EQ(t->holder, nullptr);
        }
        gdev_release(target);
    });
}

// ---------------------------------------------------------------------------------------------
// Glyph pages

namespace {

// Begins a frame, which retires earlier items, then binds the first framebuffer with a 16 x 16
// viewport and commits the bindings. Without these steps gtex_text_draw adds no item, as
// TextThroughALoadedFont checks.
void open_pass(RendererContext* ctx) {
    ctx->background_release = 0;
    gdev_frame_begin(ctx);
    gdev_set_viewport(ctx, 0, 0, 16, 16);
    RenderTargetSet* fb = (RenderTargetSet*)gdev_device->objects[kGfxFramebuffer0];
    rdr_context_set_render_target(ctx, &fb);
    gdev_commit_bindings(ctx);
}

EngineTexture* page_texture(uint32_t w, uint32_t h) {
    // Sized for the largest page used, 256 x 256; a bigger one would make heap_copy read past the
    // end. The texels stay zero, as the page tests look at coordinates and bindings only.
    static uint8_t pixels[256 * 256 * 4];
    TextureDesc d = rgba(w, h, heap_copy(pixels, (size_t)w * h * 4), w * h * 4, "page");
    return create(d);
}

// A font of two page textures, 256 x 256 and 128 x 64.
struct PagedFont {
    // Filled in by hand in place of loading a file. The pages differ in size, so texture
    // coordinates scaled by the wrong page come out wrong: texel 32 is 0.125 across page 0 but
    // 0.25 across page 1.
    GameFont f;
    PagedFont() {
        gtex_font_construct(&f);
        f.pages.items = (EngineTexture**)plt_operator_new(2 * sizeof(EngineTexture*));
        f.pages.items[0] = page_texture(256, 256);
        f.pages.items[1] = page_texture(128, 64);
        f.pages.count = f.pages.capacity = 2;
        f.page_count = 2;
        f.cell_width_px = f.cell_height_px = 16;
        f.loaded = 1;
    }
    ~PagedFont() { gtex_font_destruct(&f); }
};

// Takes corners in the order x, y, while GlyphQuad stores the x pair before the y pair, so the
// values are reordered here. Texture coordinates are in texels and are divided by the page size
// only when drawn.
GlyphQuad quad(int32_t page, float x0, float y0, float x1, float y1, float tx0, float ty0, float tx1, float ty1) {
    return {page, x0, x1, y0, y1, tx0, tx1, ty0, ty1};
}

const DrawItem& last_item(RendererContext* ctx) { return ctx->list->items.items[ctx->list->items.count - 1]; }

// body(context, font, renderer): a renderer of a two-page font drawing into a context with an
// open pass; the frame's items are retired afterwards.
template <class F>
void paged(F body) {
    Context ctx;
    two_d();
    on_guest([&] {
        open_pass(ctx);
        PagedFont font;
        static GlyphRenderer r;
        gtex_glyph_renderer_init(&r, &font.f);
        r.context = ctx;
        body(ctx.ctx, font, r);
        // Retires the items while the font still lives. Its destructor runs at the end of this
        // block and lets go of the page textures those items refer to.
        gdev_frame_begin(ctx);
    });
}

}  // namespace

TEST(gtext_pages, OneDrawPerPageInQueueOrder) {
    paged([](RendererContext* ctx, PagedFont& font, GlyphRenderer& r) {
        r.colour = 0xFF336699u;
        r.depth = 0.5f;
        r.draw_layer = 3;
        const GlyphQuad queued[5] = {
            quad(0, 10, 20, 26, 36, 32, 0, 48, 16),      quad(1, 0, 0, 8, 8, 64, 32, 128, 64),
            quad(0, 30, 20, 46, 36, 0, 16, 16, 32),      quad(1, 8, 0, 16, 8, 0, 0, 32, 16),
            quad(0, 50, 20, 66, 36, 240, 240, 256, 256),
        };
        // Written straight into the queue, without any text layout. The pages alternate, so each
        // draw has to pick its own quads and keep their order.
        memcpy(r.queue, queued, sizeof queued);
        r.queue_count = 5;
        const SpriteProgramTable* table = gtex_sprite_programs;
        const uint64_t before = ctx->list->items.count;

        struct Page {
            int32_t page;
            std::vector<int> quads;
            float w, h;
        } pages[] = {{0, {0, 2, 4}, 256, 256}, {1, {1, 3}, 128, 64}};
        for (const Page& p : pages) {
            SCOPED_TRACE(p.page);
            // Drawing a page leaves the queue as it is, so the second call still finds quads 1 and
            // 3. Page 0 gives 3 x 6 = 18 vertices and page 1 gives 12.
            gtex_text_draw_page(&r, p.page);
            ASSERT_EQ(ctx->list->items.count, before + 1 + (uint64_t)p.page);
            const DrawItem& d = last_item(ctx);
            EXPECT_EQ(d.kind, kItemQuad);
            EXPECT_EQ(d.params.quad.primitive, 2);
            EXPECT_EQ(d.params.quad.vertex_count, 6 * p.quads.size());
            EXPECT_EQ(d.params.quad.element_count, 6 * p.quads.size());
            EXPECT_EQ(d.params.quad.sort_key, 0.5f);
            EXPECT_EQ(d.params.quad.sort_key2, 0.0f);
            EXPECT_EQ(d.params.quad.vertices % 32, 0u);
            EXPECT_EQ(d.kind_word, (uint32_t)table->layouts[10]->index);
            ASSERT_NE(d.record, nullptr);
            EXPECT_EQ(d.record->program, table->programs[10]);
            EXPECT_EQ(d.record->geometry, (GfxCounted*)gtex_default_slot);
            EXPECT_EQ(d.record->sampler_group, 3u);
            EXPECT_EQ(d.record->sampler_variant, 0u);
            const TexturedVertex* v = (const TexturedVertex*)(uintptr_t)d.params.quad.vertices;
            for (size_t i = 0; i < p.quads.size(); i++) {
                const GlyphQuad& q = queued[p.quads[i]];
                // Two triangles a glyph, sharing the diagonal from (x1, y0) to (x0, y1). Vertex 3
                // is therefore the corner opposite vertex 0.
                const float xs[6] = {q.x0, q.x1, q.x0, q.x1, q.x1, q.x0}, ys[6] = {q.y0, q.y0, q.y1, q.y1, q.y0, q.y1};
                const float us[6] = {q.tex_x0, q.tex_x1, q.tex_x0, q.tex_x1, q.tex_x1, q.tex_x0};
                const float vs[6] = {q.tex_y0, q.tex_y0, q.tex_y1, q.tex_y1, q.tex_y0, q.tex_y1};
                for (int k = 0; k < 6; k++) {
                    const TexturedVertex& x = v[6 * i + k];
                    EXPECT_EQ(x.x, xs[k]);
                    EXPECT_EQ(x.y, ys[k]);
                    EXPECT_EQ(x.z, 0.5f);
                    EXPECT_EQ(x.colour, 0xFF336699u);
                    // Exact comparison holds because the page sizes are powers of two: texel 48 of
                    // 256 is exactly 0.1875.
                    EXPECT_EQ(x.u, us[k] / p.w);
                    EXPECT_EQ(x.v, vs[k] / p.h);
                }
            }
            EXPECT_EQ(ctx->textures[0], font.f.pages.items[p.page]);
        }
        // The worked corners of the first glyph: (10, 20) at texel (32, 0) and (26, 36) at (48, 16).
        const TexturedVertex* first =
            (const TexturedVertex*)(uintptr_t)ctx->list->items.items[before].params.quad.vertices;
        EXPECT_EQ((std::array<float, 4>{first[0].x, first[0].y, first[0].u, first[0].v}),
                  (std::array<float, 4>{10, 20, 0.125f, 0}));
        EXPECT_EQ((std::array<float, 4>{first[3].x, first[3].y, first[3].u, first[3].v}),
                  (std::array<float, 4>{26, 36, 0.1875f, 0.0625f}));

        // What stays on the context: the program, the slot and the texture; no set, layout 0.
        EXPECT_EQ(ctx->program_2d, table->programs[10]);
        EXPECT_EQ(ctx->bound_slot, (GfxCounted*)gtex_default_slot);
        EXPECT_EQ(ctx->bound_set, nullptr);
        EXPECT_EQ(ctx->layout_index, 0);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};   // the embedded text matrix
        static_assert(sizeof identity == sizeof ctx->extra);
        EXPECT_EQ(memcmp(ctx->extra, identity, sizeof ctx->extra), 0);

        // Nothing for a page without glyphs, a page the font does not hold or an empty page.
        r.queue[4].page = 7;
        const uint64_t drawn = ctx->list->items.count;
        for (int32_t page : {2, 7, -1}) gtex_text_draw_page(&r, page);
        EngineTexture* held = font.f.pages.items[1];
        font.f.pages.items[1] = nullptr;
        gtex_text_draw_page(&r, 1);
        // Put back so that the font's destructor finds the page again and can release it.
        font.f.pages.items[1] = held;
        EXPECT_EQ(ctx->list->items.count, drawn);
    });
}

// The page's texels are coverage, which only a blended draw shows: with a second slot object on
// the device (the 2D drawing's blended state slot 1), the pages take it in place of the default one.
TEST(gtext_pages, PagesTakeStateSlotOneWhereTheDeviceHasIt) {
    paged([](RendererContext* ctx, PagedFont&, GlyphRenderer& r) {
        // The default object has to be alone on the device, so that the one asked for next lands
        // at index 1, where the page drawing looks for it.
        ASSERT_EQ(gdev_device->keyed.object_count, 1u);
        KeyedStateObject* blended = gtex_keyed_object_get(gdev_device, 8);
        ASSERT_EQ(gdev_device->keyed.objects[1], blended);
        ASSERT_NE(blended, gtex_default_slot);
        r.queue[0] = quad(0, 10, 20, 26, 36, 32, 0, 48, 16);
        r.queue_count = 1;
        gtex_text_draw_page(&r, 0);
        const DrawItem& d = last_item(ctx);
        ASSERT_NE(d.record, nullptr);
        EXPECT_EQ(d.record->geometry, (GfxCounted*)blended);
        EXPECT_EQ(ctx->bound_slot, (GfxCounted*)blended);
    });
}

TEST(gtext_pages, OutlinedTextAndTheProgramChoice) {
    paged([](RendererContext* ctx, PagedFont& font, GlyphRenderer& r) {
        r.queue[0] = quad(0, 0, 0, 16, 16, 0, 0, 16, 16);
        const SpriteProgramTable* table = gtex_sprite_programs;
        struct Case {
            uint8_t outline, choice;
            int program;
        } cases[] = {{1, 0, 11}, {0, 1, 1}, {1, 1, 1}};
        // The choice byte in the page header outranks the outline: with it set, program 1 is used
        // either way. Without it, outlined text takes program 11 and plain text 10.
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "outline " << (int)c.outline << " choice " << (int)c.choice);
            r.outline = c.outline;
            r.outline_colour = 0xFF8000;
            r.outline_width = 1.5f;
            font.f.page_header[8] = c.choice;
            r.queue_count = 1;
            gtex_text_draw_page(&r, 0);
            const DrawItem& d = last_item(ctx);
            EXPECT_EQ(d.kind_word, (uint32_t)table->layouts[c.program]->index);
            EXPECT_EQ(ctx->program_2d, table->programs[c.program]);
            // A set is made only when the text is outlined and the table holds a program there.
            // Otherwise the draw goes through a shared record, as plain text does.
            if (c.outline && table->programs[c.program]) {
                // Outlined text binds a set of its own for the draw; the context keeps none.
                EXPECT_EQ(d.record, nullptr);
                ASSERT_NE(d.params_object, nullptr);
                EXPECT_EQ(d.params_object->program, table->programs[c.program]);
            } else {
                ASSERT_NE(d.record, nullptr);
                EXPECT_EQ(d.record->program, table->programs[c.program]);
            }
            EXPECT_EQ(ctx->bound_set, nullptr);
            EXPECT_EQ(ctx->layout_index, 0);
        }
    });
}

// An outlined-text program whose first stage's matrix block holds the three text parameters and
// whose last stage samples one texture: the parameters land in the draw's own set.
TEST(gtext_pages, OutlineParameters) {
    paged([](RendererContext* ctx, PagedFont& font, GlyphRenderer& r) {
        using gfx_objects::Refl;
        const GfxGameData& g = gfx_data();
        Refl first;
        // The three parameters lie at byte offsets 0, 16 and 32 with 2, 3 and 1 components. They
        // use the game data's own names, because the text drawing finds them by name.
        first.block(1, 340, g.matrix_block_name, 64, 2,
                    {{g.text_param_names[0], 0, 2, 4},
                     {g.text_param_names[1], 16, 3, 4},
                     {g.text_param_names[2], 32, 1, 4}});
        Refl last;
        last.word(30 + 0, last.name("page"));
        const gfx_objects::Stage a = gfx_objects::stage(first), b = gfx_objects::stage(last);
        const GfxStageBlob ab = a.blob(), bb = b.blob();
        ShaderProgram* p = nullptr;
        gdev_program_create(&p, gdev_shader_memory, &ab, &bb);
        ASSERT_NE(p, nullptr);
        gdev_program_ops(p)->complete(p);
        // The program table is shared with the other tests, so the entry is saved before the test
        // program takes its place.
        ShaderProgram* saved = gtex_sprite_programs->programs[11];
        gtex_sprite_programs->programs[11] = p;

        r.outline = 1;
        r.outline_colour = 0xFF8000;   // red in the lowest byte: (0, 128, 255)
        r.outline_width = 1.5f;
        r.queue[0] = quad(1, 0, 0, 16, 16, 0, 0, 16, 16);   // on the 128 x 64 page
        r.queue_count = 1;
        gtex_text_draw_page(&r, 1);
        // Restored right after the draw and ahead of the assertions, since a failed ASSERT leaves
        // the body early and would leave the test program in the table.
        gtex_sprite_programs->programs[11] = saved;

        const DrawItem& d = last_item(ctx);
        ResourceSet* s = d.params_object;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->program, p);
        // Read as floats, the byte offsets 0, 16 and 32 become m[0], m[4] and m[8]. The first
        // parameter is one over the page size, and the 128 x 64 page keeps its two halves apart.
        const float* m = (const float*)s->stages[0].matrix_data;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ((std::array<float, 2>{m[0], m[1]}), (std::array<float, 2>{1.0f / 128, 1.0f / 64}));
        EXPECT_EQ((std::array<float, 3>{m[4], m[5], m[6]}), (std::array<float, 3>{0, 128 / 255.0f, 1}));
        EXPECT_EQ(m[8], 1.5f);
        // The last stage's textures are found at index 2, although the program was built from two
        // stages.
        ASSERT_EQ(s->stages[2].texture_count, 1u);
        EXPECT_EQ(s->stages[2].textures[0].texture, font.f.pages.items[1]);
        EXPECT_EQ(s->stages[2].textures[0].word, font.f.pages.items[1]->texture_id);
        EXPECT_EQ(ctx->bound_set, nullptr);
        gdev_release(p);
    });
}

TEST(gtext_pages, TextThroughALoadedFont) {
    Context ctx;
    two_d();
    on_guest([&] {
        using namespace font_fixture;
        // The page image: a colour-mapped 2 x 2 TGA (four 24-bit entries, indices 0 to 3 bottom up).
        std::string tga(18, '\0');
        tga[1] = 1;
        tga[2] = 1;
        put16(tga, 5, 4);
        tga[7] = 24;
        put16(tga, 12, 2);
        put16(tga, 14, 2);
        tga[16] = 8;
        // Four palette entries of 3 bytes, then the indices. The explicit length of 4 is needed
        // because the literal begins with a zero byte, which would otherwise end it at once.
        tga += std::string(12, '\x7f') + std::string("\x00\x01\x02\x03", 4);
        // A 32 x 32 page of 16 x 16 cells holds 4 cells, so cells 1 and 2 of A and B lie on page
        // 0, and C's cell 7 on page 7 / 4 = 1.
        const std::string file = font_file(32, 32, 16, 16, {{1, 0, 3}, {'A', 1, 9}, {'B', 2, 5}, {'C', 7, 5}}, -1, 0, tga);
        GameFont f;
        gtex_font_construct(&f);
        gtex_font_load_memory(&f, file.data(), file.size());
        ASSERT_EQ(f.loaded, 1);
        ASSERT_EQ(f.pages.count, 1u);
        // The page image's grey texels as 8-bit texels, whatever the image's own format.
        EngineTexture* page = f.pages.items[0];
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->format, 0x800004);
        // The size comes from the image, not from the 32 x 32 page size in the font header.
        EXPECT_EQ(page->width, 2);
        // The page's texels are the image's indices, top row first; its palette is not used.
        EXPECT_EQ(memcmp(page->storage, "\x02\x03\x00\x01", 4), 0);
        EXPECT_EQ(page->palette, nullptr);
        page->destroy_now = 1;

        static GlyphRenderer r;
        gtex_glyph_renderer_init(&r, &f);
        r.context = ctx;
        gdev_frame_begin(ctx);
        const uint64_t closed = ctx->list->items.count;
        // A frame has begun but no pass is open. The text is dropped and the queue still ends up
        // empty, so nothing carries over into the next draw.
        gtex_text_draw(&r, 0xFFFFFFFFu, "AB", 0, 0, 0.25f);
        EXPECT_EQ(ctx->list->items.count, closed) << "no pass is open";
        EXPECT_EQ(r.queue_count, 0);

        open_pass(ctx);
        const uint64_t before = ctx->list->items.count;
        // C's cell 7 lies on page 1 (2 x 2 cells a page), which the font does not hold: skipped.
        gtex_text_draw(&r, 0xFFFFFFFFu, "ABC", 0, 0, 0.25f);
        ASSERT_EQ(ctx->list->items.count, before + 1);
        // Six vertices each for A and B.
        EXPECT_EQ(last_item(ctx).params.quad.vertex_count, 12u);
        EXPECT_EQ(r.queue_count, 0);
        // Retires the draw before the font, and with it the page texture the draw refers to, is
        // taken down.
        gdev_frame_begin(ctx);
        gtex_font_destruct(&f);
    });
}
