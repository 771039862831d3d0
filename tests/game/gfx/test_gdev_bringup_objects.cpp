// The graphics objects the bring-up makes: GPU textures and their storage, render targets and
// their classes, the graphics-resource base part, the device object with its blend states and
// reference vectors, and the ordered set the texture objects keep.
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/gfx_textures.h"
#include "game/gfx/rb_tree.h"
#include "runtime/nvn/tex_layout.h"
#include "tests/game/gfx/gfx_test_env.h"

GFX_TEST_ENV();

using namespace gfx_test;

// ---------------------------------------------------------------------------------------------
// The render targets' storage pool: resources that count their creations and destructions.

namespace {

int g_made, g_destroyed;
void resource_destroy(void*) { g_destroyed++; }
// Slot 6 is the entry that runs when such a resource is destroyed; it only counts and does not
// free the memory. The other slots are null, so no other operation of this class may be reached.
const void* const kResourceOps[8] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, (const void*)resource_destroy, nullptr};
struct Acquired {
    uint32_t width, height;
    std::string name;
};
// One record for each acquisition, in call order, holding the size that was finally used and not
// the raw arguments.
std::vector<Acquired> g_acquired;

}  // namespace

// This has external linkage, unlike the helpers around it, because gdev_target_storage_acquire has
// to reach it by name. It returns a fresh resource with one reference through out, and that
// reference belongs to the caller.
void rdr_pool_node_acquire(EngineResource** out, TextureSystem*, RenderTarget* const* target, uint32_t width,
                           uint32_t height, const char* name) {
    EngineTexture* r = (EngineTexture*)gmem_alloc(sizeof(EngineTexture));
    // The block from the heap is raw memory, so every field not set below has to be cleared here.
    memset(r, 0, sizeof *r);
    r->ops = kResourceOps;
    r->refs = 1;
    // With this flag set, dropping the last reference shows up in g_destroyed at once, which the
    // acquire-twice check depends on.
    r->destroy_now = 1;
    g_made++;
    // A zero width or height means the target's own. For a 320 x 200 target, arguments of 0 and 0
    // are recorded as 320 and 200. A null name is recorded as an empty string, since std::string
    // can't be built from null.
    g_acquired.push_back({width ? width : (*target)->width, height ? height : (*target)->height, name ? name : ""});
    *out = (EngineResource*)r;
}

namespace {

constexpr uint32_t kRGBA8 = 37, kR8 = 1;

// A range allocator of its own over 16 MiB of pool A in place of range allocator A while it lives,
// so that every allocation shows in its totals.
class FreshRangeA {
  public:
    // The chunk is taken from the real allocator first and the allocator's state is saved after
    // that. The saved copy therefore already counts the chunk, which is what lets the destructor
    // free it there. Saving first would restore a state that knows nothing of the chunk.
    FreshRangeA() {
        chunk_ = gdev_range_take(&gdev_memory->range_a, kSize, 1 << 20, "a test range");
        saved_ = gdev_memory->range_a;
        gdev_range_init(&gdev_memory->range_a, chunk_, kSize, "test range A");
    }
    // The order matters: the saved allocator goes back before the chunk is freed, because the
    // chunk belongs to that heap and not to the temporary one. Textures made while this object
    // lives must be released earlier, as the temporary heap's bookkeeping is overwritten here.
    ~FreshRangeA() {
        gdev_memory->range_a = saved_;
        gmem_range_free(&gdev_memory->range_a.heap, (void*)chunk_);
    }
    const RangeHeap& heap() const { return gdev_memory->range_a.heap; }

  private:
    static constexpr uint64_t kSize = 16 * MiB;
    uint64_t chunk_;
    GfxRangeAllocator saved_;
};

// Makes a texture whose row length equals its width and hands it back with one reference. The init
// call leaves the count at the zero set by memset, so gdev_ref brings it to 1 and a single
// gdev_release ends the texture. With a donor, the new texture may share the donor's storage and
// then holds a reference on it.
GfxTexture* texture(uint32_t kind, uint32_t w, uint32_t h, uint32_t format, GfxTexture* donor = nullptr) {
    GfxTexture* t = (GfxTexture*)plt_operator_new(sizeof(GfxTexture));
    memset(t, 0, sizeof *t);
    // The init call takes the address of a donor pointer, so it gets this local and the caller's
    // own pointer can't be changed through it.
    GfxTexture* d = donor;
    gdev_texture_init(t, &d, kind, w, h, w, &format);
    gdev_ref(t);
    return t;
}

const tex_builder_t* builder_of(const GfxTexture* t) { return host<tex_builder_t>(&t->builder); }

// Rounds up to a multiple of unit: 132 with a unit of 32 gives (132 + 31) / 32 = 5, times 32,
// which is 160. A value already on a multiple, zero included, stays as it is.
uint64_t round_to(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

// A class of the pooled render target whose hooks count their calls.
int g_naming, g_changed, g_handles;
// The handle value last passed to the handle hook, so a test can check that the pointer arrived
// unchanged.
void* g_handle_seen;
// Starts from a copy of the pooled class and replaces three hooks, so storage, texture and
// destruction behaviour stay those of the real class. The lambdas have to be free of captures to
// convert to plain function pointers, which is why they write to globals.
RenderTargetOps counting_class() {
    RenderTargetOps ops = gdev_target_pooled_class;
    ops.naming_hook = [](RenderTarget*) { g_naming++; };
    ops.changed = [](RenderTarget*) { g_changed++; };
    ops.handle_op = [](RenderTarget*, void* const* h) {
        g_handles++;
        g_handle_seen = *h;
    };
    return ops;
}
// Targets keep a pointer to this table, so it has to outlive them and can't be a local of
// counting_target().
const RenderTargetOps kCounting = counting_class();

// The class is swapped after construction and the counters are cleared last, so a test counts only
// the hook calls that follow. The target comes with one reference, which the test must release.
RenderTarget* counting_target() {
    RenderTarget* t = gdev_target_new(nullptr);
    t->ops = &kCounting;
    g_naming = g_changed = g_handles = 0;
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GPU textures

TEST(gdev_bringup_textures, PoolARangesRoundToPages) {
    brought_up();
    on_guest([] {
        FreshRangeA fresh;
        // 16 x 16 and 40 x 40 RGBA8 textures need at most one page and more than one.
        const struct { uint32_t w, h; } sizes[] = {{16, 16}, {40, 40}};
        // A 16 x 16 RGBA8 texture has 1024 bytes of pixels and still takes a whole page, so the
        // total grows by 4096 + 8. A 40 x 40 one has 6400 bytes of pixels; any need from 4097 to
        // 8192 grows it by 8192 + 8. The 8 is what the heap counts on top of each range.
        for (const auto& s : sizes) {
            SCOPED_TRACE(s.w);
            const uint64_t before = fresh.heap().total;
            GfxTexture* t = texture(1, s.w, s.h, kRGBA8);
            const uint64_t need = t->storage_size;
            ASSERT_GT(need, 0u);
            EXPECT_EQ(fresh.heap().total - before, round_to(std::max<uint64_t>(need, 4096), 4096) + 8);
            EXPECT_EQ(t->storage % 4096, 0u);
            EXPECT_EQ(t->pool, gdev_memory->pool_a);
            EXPECT_EQ(builder_of(t)->pool, A(&gdev_memory->pool_a->pool));
            // The texture records an address while the builder wants an offset into the pool,
            // hence the subtraction of the pool's CPU base.
            EXPECT_EQ((uint64_t)builder_of(t)->off, t->storage - gdev_memory->cpu_a);
            EXPECT_EQ(host<tex_t>(&t->texture)->magic, MAGIC_TEX);
            gdev_release(t);
            // Compared for exact equality, so a leftover of even the 8 extra bytes would fail.
            EXPECT_EQ(fresh.heap().total, before);
        }
        // This pair checks the premise of the loop above: one size stays within a page and the
        // other goes past it. Without it, both sizes could end up testing the same rounding case.
        GfxTexture* small = texture(1, 16, 16, kRGBA8);
        GfxTexture* big = texture(1, 40, 40, kRGBA8);
        EXPECT_LE(small->storage_size, 4096u);
        EXPECT_GT(big->storage_size, 4096u);
        gdev_release(small);
        gdev_release(big);
    });
}

TEST(gdev_bringup_textures, DonorSharedWhenLargeEnough) {
    brought_up();
    on_guest([] {
        FreshRangeA fresh;
        GfxTexture* donor = texture(1, 64, 64, kRGBA8);
        // Taken after the donor was made, so this count includes the donor's own range. That is
        // why the last check of the test expects ranges - 1.
        const uint32_t ranges = fresh.heap().count;
        GfxTexture* same = texture(1, 64, 64, kRGBA8, donor);
        EXPECT_EQ(same->donor, donor);
        EXPECT_EQ(same->storage, donor->storage);
        EXPECT_EQ(same->pool, donor->pool);
        // One reference is the test's and the other is held by the sharer, which keeps the storage
        // alive for as long as anyone uses it.
        EXPECT_EQ(donor->refs, 2u);
        EXPECT_EQ(fresh.heap().count, ranges);
        // Eight more pixels per row make 288 bytes against the donor's 256, so the donor's storage
        // is too small. The texture then takes a range of its own and leaves the donor's count
        // alone.
        GfxTexture* wider = texture(1, 72, 64, kRGBA8, donor);
        ASSERT_GT(wider->storage_size, donor->storage_size);
        EXPECT_EQ(wider->donor, nullptr);
        EXPECT_NE(wider->storage, donor->storage);
        EXPECT_EQ(fresh.heap().count, ranges + 1);
        // The sharer's end leaves the donor's range allocated.
        gdev_release(same);
        EXPECT_EQ(donor->refs, 1u);
        EXPECT_EQ(fresh.heap().count, ranges + 1);
        gdev_release(wider);
        gdev_release(donor);
        EXPECT_EQ(fresh.heap().count, ranges - 1);
    });
}

TEST(gdev_bringup_textures, RenderTargetKindsGetAPoolOfTheirOwn) {
    brought_up();
    on_guest([] {
        FreshRangeA fresh;
        GfxTexture* small = texture(1, 8, 8, kRGBA8);
        const uint32_t ranges = fresh.heap().count;
        // The log keeps earlier events too, so its length is noted here and the check below asks
        // for exactly one more.
        const size_t pools = events().size();
        // A 3 MiB need offered a small donor, and a kind whose flags have bit 3.
        GfxTexture* big = texture(0, 1024, 768, kRGBA8, small);
        // 1024 * 768 * 4 is 3 MiB. These two bounds establish the premise for the 4 MiB pool
        // expected below.
        ASSERT_GT(big->storage_size, 2 * MiB);
        ASSERT_LE(big->storage_size, 4 * MiB);
        EXPECT_EQ(big->donor, nullptr);
        // Zero because the texture starts at the beginning of its own pool instead of at an
        // address in pool A; the builder's offset is 0 for the same reason.
        EXPECT_EQ(big->storage, 0u);
        ASSERT_NE(big->pool, nullptr);
        EXPECT_NE(big->pool, gdev_memory->pool_a);
        EXPECT_EQ(big->pool->size, 4 * MiB);
        EXPECT_EQ(big->pool->owned_size, 4 * MiB);
        EXPECT_EQ(builder_of(big)->pool, A(&big->pool->pool));
        EXPECT_EQ(builder_of(big)->off, 0);
        // An unchanged count shows that nothing was taken from range allocator A as well.
        EXPECT_EQ(fresh.heap().count, ranges);
        const std::vector<Logged> log = events();
        ASSERT_EQ(log.size(), pools + 1);
        EXPECT_EQ(log.back().kind, Ev::Pool);
        EXPECT_EQ(log.back().pool.flags, 0xA1u);
        EXPECT_EQ(log.back().pool.size, 4 * MiB);
        // Read before the release, since the texture and its pool are gone afterwards.
        const uint64_t block = big->pool->owned_block;
        gdev_release(big);
        // The pool's block went back to the memory heap, which hands it out again.
        uint64_t again = 0;
        ASSERT_EQ(plt_alloc_memory_block(&again, 4 * MiB), 0u);
        EXPECT_EQ(again, block);
        // The block taken for the check is given back, so the memory heap ends as the release left
        // it.
        plt_pool_storage_release(4 * MiB, again);
        gdev_release(small);
    });
}

TEST(gdev_bringup_textures, FlagsByKind) {
    brought_up();
    // Kind 0 has flags 9, bits 0 and 3, and kind 6 has 40, bits 3 and 5, so both get their own
    // pool. Kind 1 with flags 2 stays in pool A. Kinds 11 and 200 show that a kind without an
    // entry yields flags of 0 and no depth-stencil mode.
    const struct {
        uint32_t kind, flags;
        int ds;   // the builder's depth-stencil mode, -1 when not set
    } kinds[] = {{0, 9, -1},  {1, 2, -1}, {2, 32, -1}, {3, 16, -1}, {4, 36, -1}, {5, 20, -1}, {6, 40, -1},
                 {7, 72, -1}, {8, 8, 0},  {9, 40, 0},  {10, 8, 1},  {11, 0, -1}, {200, 0, -1}};
    on_guest([&] {
        for (const auto& k : kinds) {
            SCOPED_TRACE(k.kind);
            int32_t ds;
            EXPECT_EQ(gdev_texture_kind_flags(k.kind, &ds), k.flags);
            EXPECT_EQ(ds, k.ds);
            // Kinds that carry a depth-stencil mode are built with format 53 and the others with
            // the colour format.
            const uint32_t format = k.ds >= 0 ? 53 : kRGBA8;
            GfxTexture* t = texture(k.kind, 16, 16, format);
            const tex_builder_t* b = builder_of(t);
            EXPECT_EQ((uint32_t)b->d.flags, k.flags);
            // The builder has no value for "not set": its field reads 0 both for kinds without a
            // mode and for mode 0. Only the call to gdev_texture_kind_flags above tells those two
            // apart.
            EXPECT_EQ((int)b->d.dsmode, k.ds < 0 ? 0 : k.ds);
            EXPECT_EQ(b->d.target, NVN_TEXTURE_TARGET_2D);
            EXPECT_EQ(b->d.width, 16u);
            const view_t* v = host<view_t>(&t->view);
            EXPECT_EQ(v->base_level, 0);
            EXPECT_EQ(v->nlevels, 1);
            EXPECT_EQ(v->nlayers, 0);
            EXPECT_EQ(v->target, NVN_TEXTURE_TARGET_2D);
            EXPECT_EQ(v->format, format);
            // Picks the two-bit field at bits 6 and 7 of the view. Kind 10 is the one kind here
            // with mode 1, and so the one where the field isn't zero.
            EXPECT_EQ((v->bits >> 6) & 3, k.kind == 10 ? 1 : 0);
            // Kinds whose flags have bit 0 or bit 3 got a pool of their own.
            EXPECT_EQ(t->pool != gdev_memory->pool_a, (k.flags & 9) != 0);
            gdev_release(t);
        }
    });
}

TEST(gdev_bringup_textures, StrideFromTheFormatsBits) {
    brought_up();
    for (uint32_t f = 0; f < 200; f++) {
        int bw = 1, bh = 1;
        const uint32_t bpb = nvn_fmt_bpb((int32_t)f, &bw, &bh);
        // The layout library reports bytes per block, so a 4-byte format gives 32 bits. Formats
        // outside 10 to 63 are expected to count as 8 bits, including numbers the library doesn't
        // know.
        const uint32_t want = f >= 10 && f <= 63 ? bpb * 8 : 8;
        EXPECT_EQ(gdev_format_bits(f), want) << f;
    }
    on_guest([] {
        // The stride is the row in bytes rounded up to 32. For RGBA8, 33 pixels are 132 bytes and
        // become 160; for R8, 33 bytes become 64 while 32 stay 32. Format 200 counts as 8 bits, so
        // 100 pixels are 100 bytes and become 128.
        const struct {
            uint32_t format, row, stride;
        } cases[] = {{kR8, 33, 64}, {kR8, 32, 32}, {kRGBA8, 33, 160}, {kRGBA8, 8, 32}, {200, 100, 128}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.format);
            GfxTexture* t = (GfxTexture*)plt_operator_new(sizeof(GfxTexture));
            memset(t, 0, sizeof *t);
            GfxTexture* none = nullptr;
            uint32_t format = c.format;
            gdev_texture_init(t, &none, 1, c.row, 4, c.row, &format);
            gdev_ref(t);
            EXPECT_EQ(builder_of(t)->d.stride, c.stride);
            EXPECT_EQ(t->bits_per_pixel, gdev_format_bits(c.format));
            gdev_release(t);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Render targets

TEST(gdev_bringup_targets, ShrinkAndGrowReuseTheBacking) {
    brought_up();
    on_guest([] {
        RenderTarget* t = counting_target();
        gdev_target_init_color(t, 0, 1920, 1080, 9, nullptr);
        EXPECT_EQ(g_changed, 1);
        GfxTexture* first = t->backing;
        EXPECT_EQ(t->color, first);
        // The smaller size fits the first texture, so resizing makes a new texture over the same
        // storage and keeps the first as the backing. Width and height change while the memory
        // does not.
        gdev_target_resize(t, 1280, 720);
        EXPECT_EQ(t->backing, first);
        EXPECT_NE(t->color, first);
        EXPECT_EQ(t->color->donor, first);
        EXPECT_EQ(t->color->pool, first->pool);
        EXPECT_EQ(t->width, 1280u);
        gdev_target_resize(t, 1920, 1080);
        EXPECT_EQ(t->backing, first);
        // Going back to the full size still gives a sharer with the backing as its donor; the
        // backing isn't put back as the colour texture itself.
        EXPECT_EQ(t->color->donor, first);
        // Beyond the backing: storage of its own, which becomes the backing.
        gdev_ref(first);
        gdev_target_resize(t, 2560, 1440);
        EXPECT_EQ(t->color->donor, nullptr);
        EXPECT_EQ(t->backing, t->color);
        EXPECT_EQ(first->refs, 1u);   // only ours: nothing shares it any more
        gdev_release(first);
        // One call for the initial set-up and one for each of the three resizes.
        EXPECT_EQ(g_changed, 4);
        gdev_release(t);
    });
}

TEST(gdev_bringup_targets, RowLengthsByFlags) {
    brought_up();
    // Bit 0 asks for exact rows: 1000 stays 1000, where otherwise both 1000 and 1001 become 1024.
    // Bit 3 selects texture flags 9 whatever bit 0 says; without it, exact rows give 40 and
    // rounded rows 72.
    const struct {
        uint32_t flags, row, resized_row, kind_flags;
    } cases[] = {{1, 1000, 1001, 40}, {0, 1024, 1024, 72}, {9, 1000, 1001, 9}, {8, 1024, 1024, 9}};
    on_guest([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.flags);
            RenderTarget* t = counting_target();
            gdev_target_init_color(t, 0, 1000, 64, c.flags, nullptr);
            EXPECT_EQ(t->row_length, c.row);
            EXPECT_EQ(t->exact_rows, c.flags & 1);
            // Rows are at four bytes per pixel: 1000 pixels are 4000 bytes, already a multiple of
            // 32, while 1001 pixels are 4004 bytes and become 4032.
            EXPECT_EQ(builder_of(t->color)->d.stride, round_to(4 * c.row, 32));
            EXPECT_EQ((uint32_t)builder_of(t->color)->d.flags, c.kind_flags);
            gdev_target_resize(t, 1001, 64);
            EXPECT_EQ(t->row_length, c.resized_row);
            EXPECT_EQ(builder_of(t->color)->d.stride, round_to(4 * c.resized_row, 32));
            gdev_release(t);
        }
    });
}

TEST(gdev_bringup_targets, DepthTargets) {
    brought_up();
    on_guest([] {
        for (uint32_t flags : {0u, 1u}) {
            RenderTarget* t = counting_target();
            RenderTarget* none = nullptr;
            gdev_target_init_depth(t, 1, 1000, 64, flags, &none);
            EXPECT_EQ(t->kind, kTargetDepth);
            // A depth target leaves its row length at 0 both here and after a resize, so code
            // reading this field can't use it to work out the depth stride.
            EXPECT_EQ(t->row_length, 0u);
            ASSERT_NE(t->depth, nullptr);
            EXPECT_EQ(t->backing, t->depth);
            EXPECT_EQ(t->color, nullptr);
            const tex_builder_t* b = builder_of(t->depth);
            EXPECT_EQ(b->d.format, (int32_t)gfx_embedded_data.depth_formats[1]);
            // Bit 0 of the target's flags moves the depth texture from flags 8 to 40, which adds
            // bit 5.
            EXPECT_EQ((uint32_t)b->d.flags, flags ? 40u : 8u);
            // The 1000-pixel row is laid out as 1024 for both flag values, so bit 0 doesn't ask
            // for exact rows here as it does for colour targets.
            EXPECT_EQ(b->d.stride, round_to(1024 * gdev_format_bits(b->d.format) / 8, 32));
            gdev_target_resize(t, 500, 32);
            // Depth follows the same sharing rule as colour: a smaller size borrows the backing's
            // storage.
            EXPECT_EQ(t->depth->donor, t->backing);
            EXPECT_EQ(t->row_length, 0u);
            gdev_release(t);
        }
    });
}

TEST(gdev_bringup_targets, NamingCopiesAndLabels) {
    brought_up();
    on_guest([] {
        RenderTarget* t = counting_target();
        // Used as the start index for reading the log later, which keeps events of the bring-up
        // out of the label list.
        const size_t logged = events().size();
        gdev_target_set_name(t, "no storage yet");
        EXPECT_STREQ(t->name.text, "no storage yet");
        EXPECT_EQ(t->name.owned, 1);
        // Without storage there is no texture to label, so the name is only copied: no hook call
        // and no event.
        EXPECT_EQ(g_naming, 0);
        EXPECT_EQ(events().size(), logged);
        gdev_target_init_color(t, 0, 64, 64, 9, nullptr);
        gdev_target_set_name(t, "colour one");
        // Both names are ten characters long, so their copies take the same space. Equal use after
        // the second naming therefore means the first copy was freed; names of different lengths
        // would make this check meaningless.
        const uint64_t after_one = gmem_heaps.small->in_use;
        gdev_target_set_name(t, "colour two");
        EXPECT_EQ(gmem_heaps.small->in_use, after_one);   // the first copy was freed
        EXPECT_EQ(g_naming, 2);
        std::vector<Logged> labels;
        const std::vector<Logged> log = events();
        // Making the storage may log events of other kinds in between, so only labels are
        // collected.
        for (size_t i = logged; i < log.size(); i++)
            if (log[i].kind == Ev::Label) labels.push_back(log[i]);
        ASSERT_EQ(labels.size(), 2u);
        for (const Logged& l : labels) EXPECT_EQ(l.object, A(&t->color->texture));
        EXPECT_EQ(labels[0].name, "colour one");
        EXPECT_EQ(labels[1].name, "colour two");
        gdev_release(t);
    });
}

TEST(gdev_bringup_targets, UnbindAndDestroy) {
    brought_up();
    on_guest([] {
        RenderTarget* t = counting_target();
        gdev_target_unbind(t);
        EXPECT_EQ(g_changed, 0);   // no storage: nothing happens
        gdev_target_init_color(t, 0, 64, 64, 9, nullptr);
        GfxTexture* c = t->color;
        // Keeps the texture alive through the unbind, so the count of 1 below shows that the
        // target dropped both its colour and its backing reference.
        gdev_ref(c);
        gdev_target_unbind(t);
        EXPECT_EQ(t->kind, kTargetNone);
        EXPECT_EQ(t->color, nullptr);
        EXPECT_EQ(t->backing, nullptr);
        // One call from the set-up and one from this unbind; the earlier unbind without storage
        // added none.
        EXPECT_EQ(g_changed, 2);
        EXPECT_EQ(c->refs, 1u);
        gdev_release(c);

        // Storage from the pool: acquiring again replaces it; the kind -1 gives it back.
        g_made = g_destroyed = 0;
        g_acquired.clear();
        gdev_target_init_color(t, 0, 320, 200, 9, nullptr);
        gdev_target_set_name(t, "pooled");
        gdev_target_storage_acquire(t);
        // The second acquisition gives up the storage of the first, hence two made and one
        // destroyed, with the target holding only the newer one.
        gdev_target_storage_acquire(t);
        EXPECT_EQ(g_made, 2);
        EXPECT_EQ(g_destroyed, 1);
        ASSERT_EQ(g_acquired.size(), 2u);
        EXPECT_EQ(g_acquired[0].width, 320u);
        EXPECT_EQ(g_acquired[0].height, 200u);
        EXPECT_EQ(g_acquired[0].name, "pooled");
        EXPECT_EQ(*t->ops->texture(t), t->storage);
        // The reference count is read at byte 160 of the storage. A value of 1 means the target
        // took over the reference the pool handed out and added none of its own.
        int32_t* refs = (int32_t*)((uint8_t*)t->storage + 160);
        EXPECT_EQ(*refs, 1);
        // Destroying the pooled target gives its storage back, then its textures.
        gdev_release(t);
        EXPECT_EQ(g_destroyed, 2);

        // This resets the hook counters but not g_made, so the value 2 checked below is still the
        // one from the first target.
        RenderTarget* u = counting_target();
        gdev_target_storage_acquire(u);   // no storage kind: nothing to take
        EXPECT_EQ(g_made, 2);
        RenderTarget* other = gdev_target_new(nullptr);
        void* handle = other;
        gdev_call_with_handle(u, &handle);
        EXPECT_EQ(g_handles, 1);
        EXPECT_EQ(g_handle_seen, other);
        // The hook receives the handle by address, and the object's count is 1 once the call is
        // over, so the call leaves no reference behind.
        EXPECT_EQ(other->refs, 1u);
        gdev_release(other);
        gdev_release(u);
    });
}

// The colour format table has ten entries, codes 0 to 9, so 10 is the first code past its end. The
// parentheses in the expected text are escaped because it is matched as a regular expression.
TEST(gdev_bringup_targets, FormatCodeOutsideTheTableStops) {
    EXPECT_FATAL(
        {
            brought_up();
            on_guest([] { gdev_target_init_color(gdev_target_new(nullptr), 10, 64, 64, 9, nullptr); });
        },
        "render-target format code 10 is not in the colour format table \\(10 entries\\)");
}

TEST(gdev_bringup_targets, SetsFitTheirFirstAttachment) {
    brought_up();
    on_guest([] {
        RenderTargetSet* s = gdev_target_set_new(nullptr);
        gdev_ref(s);
        s->dirty = 0;
        // A new set's tags are already 2, so a call with tag 2 and no attachment changes nothing
        // and returns 0.
        EXPECT_EQ(gdev_first_attachment_size(s, 2), 0);   // no attachment: {0, 0, 0, 0}, tags unchanged
        RenderTarget* t = gdev_target_new(nullptr);
        t->width = 1920;
        t->height = 1080;
        // Attached in slot 2 with slots 0 and 1 empty, so the first attachment means the first
        // slot that is filled and not slot 0.
        gdev_assign(&s->color[2], t);
        EXPECT_EQ(gdev_first_attachment_size(s, 0), 1);
        EXPECT_EQ(s->viewport.right, 1920);
        EXPECT_EQ(s->scissor.bottom, 1080);
        // Cleared again so that the next call shows that repeating the same size and tag reports
        // no change.
        s->dirty = 0;
        EXPECT_EQ(gdev_first_attachment_size(s, 0), 0);
        EXPECT_EQ(gdev_first_attachment_size(s, 2), 1);   // another tag marks it dirty
        gdev_release(t);
        gdev_release(s);
    });
}

// ---------------------------------------------------------------------------------------------
// The graphics-resource base part

namespace {

// Fills one slot according to who owns the text. Owned text is copied to the graphics heap,
// because the table's teardown frees it there. For the other modes the entry points straight at
// the caller's text, which has to outlive the table. The stored length leaves out the terminator,
// while the copy includes it.
void entry(BindingTable* t, int64_t i, const char* text, uint8_t owned, uint64_t value) {
    BindingTableEntry& e = t->entries[i];
    const uint64_t n = strlen(text);
    if (owned == kTextOwned) {
        char* c = (char*)gmem_alloc(n + 1);
        memcpy(c, text, n + 1);
        e.name = {c, n, kTextOwned};
    } else {
        e.name = {(char*)text, n, owned};
    }
    e.value = value;
}

}  // namespace

TEST(gdev_bringup_resource_base, FreshBaseReleasesNothing) {
    GraphicsResourceBase* b = (GraphicsResourceBase*)gmem_alloc(sizeof(GraphicsResourceBase));
    memset(b, 0, sizeof *b);
    // Taken after the base's own block was allocated, so any difference later can come only from
    // the base's texts.
    const uint64_t small = gmem_heaps.small->in_use, large = gmem_heaps.large->in_use;
    gdev_resource_base_init(b);
    // Fresh texts all point at one common empty string and are marked shared. The teardown must
    // leave that string alone, which the unchanged heap figures below confirm.
    for (const OwnedString& s : b->texts) {
        EXPECT_EQ(s.text, gdev_empty_text);
        EXPECT_EQ(s.owned, kTextShared);
    }
    gdev_release_tree(b);
    EXPECT_EQ(gmem_heaps.small->in_use, small);
    EXPECT_EQ(gmem_heaps.large->in_use, large);
    // Releasing the tree ends the base's contents but not its memory, so the block is freed
    // separately.
    gmem_free(b);
}

TEST(gdev_bringup_resource_base, CompactCopiesAllButBorrowedNames) {
    static const char borrowed[] = "borrowed", shared[] = "shared";
    // Capacity 8 with a count of 4 gives the compaction something to trim. The last field is 0
    // because the table owns its array.
    BindingTable t = {8, 4, (BindingTableEntry*)gmem_alloc(8 * sizeof(BindingTableEntry)), 0};
    entry(&t, 0, "one", kTextOwned, 1);
    entry(&t, 1, borrowed, kTextBorrowed, 2);
    entry(&t, 2, "three", kTextOwned, 3);
    entry(&t, 3, shared, kTextShared, 4);
    const BindingTableEntry* old = t.entries;
    // Saved before compaction and only compared afterwards, never read through, because compaction
    // replaces the owned names with new copies.
    const char* old_one = old[0].name.text;
    gdev_named_list_compact(&t);
    EXPECT_EQ(t.capacity, 4);
    EXPECT_NE(t.entries, old);
    const char* names[4] = {"one", "borrowed", "three", "shared"};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(t.entries[i].name.text, names[i]);
        EXPECT_EQ(t.entries[i].value, (uint64_t)i + 1);
    }
    EXPECT_EQ(t.entries[1].name.text, borrowed);
    EXPECT_EQ(t.entries[1].name.owned, kTextBorrowed);
    EXPECT_NE(t.entries[0].name.text, old_one);
    EXPECT_EQ(t.entries[0].name.owned, kTextOwned);
    EXPECT_NE(t.entries[3].name.text, shared);   // a shared name came out as an owned copy
    EXPECT_EQ(t.entries[3].name.owned, kTextOwned);
    // At its count already: nothing changes.
    const BindingTableEntry* now = t.entries;
    gdev_named_list_compact(&t);
    EXPECT_EQ(t.entries, now);

    // Everything goes with the reflection block.
    ShaderStageReflection* r = (ShaderStageReflection*)gmem_alloc(sizeof(ShaderStageReflection));
    memset(r, 0, sizeof *r);
    // Measured while the uniform table and its names are already allocated, but before the member
    // table. The teardown frees both tables, so the final figure has to fall below this one;
    // merely returning to it would mean the uniforms were kept.
    const uint64_t used = gmem_heaps.small->in_use;
    // A plain struct copy that hands the array and its names over to the reflection block. The
    // local table must not be used or freed from here on.
    r->uniforms = t;
    r->members = {2, 1, (BindingTableEntry*)gmem_alloc(2 * sizeof(BindingTableEntry)), 0};
    entry(&r->members, 0, "ViewMtx", kTextOwned, 0);
    gdev_program_reflection_destroy(r);
    EXPECT_EQ(r->uniforms.entries, nullptr);
    EXPECT_EQ(r->members.capacity, 0);
    EXPECT_LT(gmem_heaps.small->in_use, used);
    gmem_free(r);
}

TEST(gdev_bringup_resource_base, ExternalListKeepsItsArray) {
    BindingTableEntry storage[2];
    // The last field marks the array as belonging to someone else, here the stack. Compaction may
    // lower the capacity to the count of 0 but must neither free nor replace the array.
    BindingTable t = {2, 0, storage, 1};
    gdev_named_list_compact(&t);
    EXPECT_EQ(t.entries, storage);
    EXPECT_EQ(t.capacity, 0);
}

TEST(gdev_bringup_resource_base, NamingTwiceFreesTheFirstName) {
    GraphicsResourceBase* b = (GraphicsResourceBase*)gmem_alloc(sizeof(GraphicsResourceBase));
    memset(b, 0, sizeof *b);
    gdev_resource_base_init(b);
    const uint64_t used = gmem_heaps.small->in_use;
    const char* first = gdev_resource_set_name(b, "first name");
    const uint64_t one = gmem_heaps.small->in_use;
    EXPECT_GT(one, used);
    // The same text is used again so that both copies take equal space and a freed first copy
    // shows as unchanged use. The pointer in first is stale after this call.
    const char* second = gdev_resource_set_name(b, "first name");
    EXPECT_STREQ(second, "first name");
    EXPECT_EQ(gmem_heaps.small->in_use, one);
    // The debug name sits in the last text slot, and the returned pointer is the stored copy
    // itself.
    EXPECT_EQ(b->texts[kResourceTexts - 1].text, second);
    (void)first;
    gdev_release_tree(b);
    EXPECT_EQ(gmem_heaps.small->in_use, used);
    gmem_free(b);
}

TEST(gdev_bringup_resource_base, BaseOperations) {
    // The base can live on the stack here because its texts are still the shared empty string and
    // nothing in this test needs freeing.
    GraphicsResourceBase b;
    memset(&b, 0, sizeof b);
    gdev_resource_base_init(&b);
    EXPECT_EQ(gdev_resource_zero(&b), 0u);
    EXPECT_FATAL(gdev_resource_trap(&b), "an operation that must never run was called");
}

// ---------------------------------------------------------------------------------------------
// The device object

TEST(gdev_bringup_device_object, DefaultBlendStates) {
    brought_up();
    // After the low digit, the packed value holds two equation codes, then the factor codes in the
    // order source colour, source alpha, destination colour, destination alpha. In 0x4611F, source
    // colour is 6 and source alpha 4, which give 9 and 5, and both destinations are 0, which gives
    // 1. The checks list the factors in another order, so that state reads {9, 1, 5, 1}. Code 6
    // giving 9 shows that this is a table lookup and not a fixed offset.
    const struct {
        uint32_t packed;
        uint32_t eq[2], func[4];
        uint8_t enabled;
    } want[6] = {
        {0x1100F, {1, 1}, {2, 1, 2, 1}, 0},   {0x554411F, {1, 1}, {5, 6, 5, 6}, 1},
        {0x111411F, {1, 1}, {5, 2, 2, 2}, 1}, {0x114413F, {3, 1}, {5, 2, 5, 2}, 1},
        {0x4611F, {1, 1}, {9, 1, 5, 1}, 1},   {0x1100001, {1, 1}, {1, 2, 1, 2}, 1},
    };
    const GfxDevice* d = gdev_device;
    ASSERT_EQ(d->blend_states.count, 6);
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const BlendState* s = gdev_blend_states[i];
        ASSERT_EQ(s, d->blend_states.data[i]);
        // The global array and the device's vector hold the same six objects, and each is counted
        // twice.
        EXPECT_EQ(s->refs, 2u);
        EXPECT_EQ(s->packed, want[i].packed);
        EXPECT_EQ(s->enabled, want[i].enabled);
        uint32_t eq[2], func[4];
        nvn(nvnp_nvnBlendStateGetBlendEquation, {A(&s->state), A(&eq[0]), A(&eq[1])});
        nvn(nvnp_nvnBlendStateGetBlendFunc, {A(&s->state), A(&func[0]), A(&func[1]), A(&func[2]), A(&func[3])});
        for (int k = 0; k < 2; k++) EXPECT_EQ(eq[k], want[i].eq[k]) << k;
        for (int k = 0; k < 4; k++) EXPECT_EQ(func[k], want[i].func[k]) << k;
    }
}

TEST(gdev_bringup_device_object, BlendCodesOutsideTheTablesStop) {
    EXPECT_FATAL(
        {
            brought_up();
            on_guest([] {
                BlendState* s = (BlendState*)plt_operator_new(sizeof(BlendState));
                memset(s, 0, sizeof *s);
                // Bits 12 to 15 of 0xB00F are 0xB, which is 11, and the factor table has no entry
                // for it. Set-up has to stop instead of reading past the table.
                rdr_blend_state_init(s, 0xB00F);
            });
        },
        "factor code 11 \\(bits 12-15 of 0xb00f\\) has no table entry");
}

namespace {

int g_counted_deleted;
// The second function runs when the last reference goes. It frees with gmem_free because counted()
// allocates with gmem_alloc.
const GfxCountedOps kCountedOps = {[](void*) {},
                                   [](void* p) {
                                       g_counted_deleted++;
                                       gmem_free(p);
                                   }};

GfxCounted* counted() {
    GfxCounted* o = (GfxCounted*)gmem_alloc(sizeof(GfxCounted));
    o->ops = &kCountedOps;
    o->refs = 1;
    return o;
}

}  // namespace

TEST(gdev_bringup_device_object, ReferenceVectorResize) {
    RefVector v = {4, 0, (void**)gmem_alloc(4 * 8), 0};
    // Six entries don't fit in four, so the capacity doubles to 8. The array came from the heap
    // uninitialised, so the new slots have to be cleared: assigning to a slot releases what it
    // held before.
    rdr_ref_vector_resize(&v, 6);
    EXPECT_EQ(v.capacity, 8u);
    EXPECT_EQ(v.count, 6);
    for (int i = 0; i < 6; i++) EXPECT_EQ(v.data[i], nullptr);
    GfxCounted* objs[6];
    for (int i = 0; i < 6; i++) {
        objs[i] = counted();
        gdev_assign(&v.data[i], (void*)objs[i]);
        EXPECT_EQ(objs[i]->refs, 2u);
    }
    // Nine entries exceed 8, so the capacity doubles to 16 and the entries move to a new array.
    rdr_ref_vector_resize(&v, 9);
    EXPECT_EQ(v.capacity, 16u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(objs[i]->refs, 2u) << i;   // copied with a reference, old ones dropped
    g_counted_deleted = 0;
    // Shrinking releases entries 2 to 5 but keeps the capacity of 16, so only the objects' counts
    // change.
    rdr_ref_vector_resize(&v, 2);
    EXPECT_EQ(v.capacity, 16u);
    for (int i = 2; i < 6; i++) EXPECT_EQ(objs[i]->refs, 1u) << i;
    // The test gives up its own references. Objects 2 to 5 have no other and are deleted, which
    // makes four; objects 0 and 1 live on in the vector until it is resized to 0.
    for (int i = 0; i < 6; i++) gdev_release(objs[i]);
    EXPECT_EQ(g_counted_deleted, 4);
    rdr_ref_vector_resize(&v, 0);
    EXPECT_EQ(g_counted_deleted, 6);
    // Resizing to 0 drops the entries but keeps the array, which the owner still has to free.
    gmem_free(v.data);
}

TEST(gdev_bringup_device_object, ConstructAndTearDown) {
    brought_up();
    on_guest([] {
        // Taken before the device itself is allocated, so equal figures at the end mean that
        // rdr_device_delete freed the device block along with everything it made.
        const uint64_t small = gmem_heaps.small->in_use, large = gmem_heaps.large->in_use;
        GfxDevice* d = (GfxDevice*)gmem_alloc(sizeof(GfxDevice));
        rdr_device_construct(d);
        EXPECT_EQ(d->ops, &gdev_device_ops);
        EXPECT_EQ(d->vsync, 1);
        EXPECT_EQ(d->base_flag, 1);
        // The first three slots hold render target sets and the next five hold render targets. The
        // slots are untyped, so each cast here depends on that split.
        for (int i = 0; i < 3; i++) {
            const RenderTargetSet* s = (const RenderTargetSet*)d->objects[i];
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->refs, 1u);
            EXPECT_EQ(s->viewport_tag, 2);
            EXPECT_EQ(s->scissor_tag, 2);
            EXPECT_EQ(s->dirty, 1);
            EXPECT_STREQ(s->name, gfx_embedded_data.object_name);
        }
        for (int i = 3; i < 8; i++) {
            const RenderTarget* t = (const RenderTarget*)d->objects[i];
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->refs, 1u);
            EXPECT_EQ(t->tag, kRenderTargetTag);
            EXPECT_EQ(t->kind, kTargetNone);
            EXPECT_STREQ(t->name.text, gfx_embedded_data.object_name);
        }
        EXPECT_EQ(d->free_list.size, 0u);
        // An empty list is a ring: its head points back at itself and not at null.
        EXPECT_EQ(d->free_list.head.next, &d->free_list.head);
        EXPECT_EQ(d->list_lock.recursive, 1u);
        void* fb = nullptr;
        rdr_device_first_framebuffer(d, &fb);
        EXPECT_EQ(fb, d->objects[0]);
        // The call hands out a reference of its own, which the caller has to release.
        EXPECT_EQ(((const RenderTargetSet*)fb)->refs, 2u);
        gdev_release(fb);
        void* slot0 = d->objects[0];
        // The slot is emptied by hand to show that a missing set gives null and not the old value
        // left in fb. It must be put back afterwards, or deleting the device would miss this set
        // and the heap figures would not match.
        d->objects[0] = nullptr;
        rdr_device_first_framebuffer(d, &fb);
        EXPECT_EQ(fb, nullptr);
        d->objects[0] = slot0;
        rdr_device_delete(d);
        EXPECT_EQ(gmem_heaps.small->in_use, small);
        EXPECT_EQ(gmem_heaps.large->in_use, large);
    });
}

// ---------------------------------------------------------------------------------------------
// The ordered set

namespace {

// The node has to stay the first member, because a node pointer is cast straight to an Item. The
// serial tells items with equal keys apart.
struct Item {
    RbNode node;
    int key;
    int serial;
};

// Equal keys compare as not less in both directions, so their order is decided by how the tree
// inserts them.
bool item_less(const RbNode* a, const RbNode* b) { return ((const Item*)a)->key < ((const Item*)b)->key; }

}  // namespace

// The tree against std::multimap on a random sequence of inserts and erases.
TEST(gdev_bringup_rbtree, KeepsOrderAndBalance) {
    // The fixed seed gives the same sequence in each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(12345);
    RbTree t = {};
    std::multimap<int, int> model;   // key -> serial, equal keys in insertion order
    std::vector<Item*> live;
    int serial = 0;
    for (int step = 0; step < 4000; step++) {
        // Inserts about two times in three, so the tree keeps growing while erases still hit it
        // often. An empty tree forces an insert, since there is nothing to pick for an erase.
        const bool insert = live.empty() || rng() % 3 != 0;
        if (insert) {
            // With only 200 possible keys and thousands of inserts, equal keys are common, which
            // tests their order as well.
            Item* it = new Item{{}, (int)(rng() % 200), serial++};
            rb_insert(&t, &it->node, item_less);
            model.emplace(it->key, it->serial);
            live.push_back(it);
        } else {
            size_t i = rng() % live.size();
            Item* it = live[i];
            rb_erase(&t, &it->node);
            // The model must lose the very item the tree lost. Erasing by key would remove all its
            // equals, so the serial picks the right one.
            auto range = model.equal_range(it->key);
            for (auto m = range.first; m != range.second; ++m)
                if (m->second == it->serial) {
                    model.erase(m);
                    break;
                }
            live.erase(live.begin() + (long)i);
            delete it;
        }
        // The structure is checked after each step, so a broken link or colour is caught at the
        // operation that caused it.
        ASSERT_TRUE(rb_valid(&t)) << step;
        ASSERT_EQ(t.size, model.size());
        // The full comparison walks the whole tree, so it runs at intervals of 97 steps and once
        // more after the last step.
        if (step % 97 == 0 || step == 3999) {
            auto m = model.begin();
            for (RbNode* n = t.first; n; n = rb_next(n), ++m) {
                // Checked before m is read, in case the tree yields more nodes than the model
                // holds. The check after the loop covers the opposite case.
                ASSERT_NE(m, model.end());
                ASSERT_EQ(((Item*)n)->key, m->first);
                ASSERT_EQ(((Item*)n)->serial, m->second);
            }
            ASSERT_EQ(m, model.end());
        }
    }
    // The tree only links nodes and doesn't own them, so the items still in it are deleted here.
    for (Item* it : live) delete it;
}
