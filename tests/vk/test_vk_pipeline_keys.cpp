// Pipeline state and keys: the key hash against vectors computed apart, the defaults, which state
// reaches the key, vertex formats and the vertex-input description, the NVN enumerations on
// Vulkan, write masks, dual-source blending, alpha to coverage and the shader answers.
#include <cstdlib>
#include <cstring>

#include "tests/vk/vk_pipeline_fixture.h"

using namespace pipeline_test;

namespace {

// NVN formats the cases use.
enum : int32_t {
    F_R8 = 1, F_R8UI = 3, F_R16F = 5, F_R16 = 6, F_R32F = 10, F_R32UI = 11, F_R32I = 12, F_RGB8 = 25, F_RGB16 = 30,
    F_RGB32F = 34, F_RGBA8 = 37, F_RGBA8UI = 39, F_RGBA8I = 40, F_RGBA16F = 41, F_RGBA32F = 46, F_RGBA32UI = 47,
    F_DEPTH24_STENCIL8 = 53, F_DEPTH32F = 52, F_STENCIL8 = 49,
};

// A shader object with only the interface the key code reads.
struct FakeShader {
    // Starts from zero, so fields that are not set below read as 0. A VkPipeState keeps a pointer
    // to this object, which therefore has to outlive the state.
    GfxShader s{};
    FakeShader(int stage, uint32_t in_mask, uint32_t out_mask, uint8_t type = GFX_TYPE_FLOAT) {
        s.stage = stage;
        s.in_mask = in_mask;
        s.out_mask = out_mask;
        // Gives all 32 slots the same type. The masks decide which slots count, with bit i
        // standing for location i, and a test may change single slots afterwards.
        for (int i = 0; i < 32; i++) s.in[i] = s.out[i] = {type, 4, 0};
    }
};

// Packs an attribute word: format in bits 0 to 7, offset in 8 to 26, stream in 27 to 31. va(46,
// 16, 2) gives 0x1000102E. Nothing is masked, so an oversized value would spill into the next
// field.
uint32_t va(uint32_t fmt, uint32_t offset, uint32_t stream) { return fmt | offset << 8 | stream << 27; }

// NVN blend word for one target.
uint64_t blend_word(int target, int src_rgb, int dst_rgb, int src_a, int dst_a, int eq_rgb, int eq_a) {
    // Widened to 64 bits before shifting, because the equations sit at bits 31 and 34. The target
    // takes 3 bits and each factor 7. blend_word(3, 2, 1, 2, 1, 1, 1) gives 0x481040413, the
    // default word of target 3.
    return (uint64_t)target | (uint64_t)src_rgb << 3 | (uint64_t)dst_rgb << 10 | (uint64_t)src_a << 17 |
           (uint64_t)dst_a << 24 | (uint64_t)eq_rgb << 31 | (uint64_t)eq_a << 34;
}

GKey key_of(const VkPipeState& s) {
    // Left uninitialised on purpose or not, k is compared and hashed as raw bytes, so gkey_fill
    // has to write the whole struct, padding included.
    GKey k;
    vkp::gkey_fill(&s, &k);
    return k;
}

bool same(const GKey& a, const GKey& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Every flag of the module record that the key reads back to zero (static state).
void static_flags() {
    // The module record is global to the process, and a device init or an earlier test may have
    // set these flags. Tests that look at keys call this first, or the result would depend on the
    // device and the test order.
    vkp::Module& m = vkp::P;
    m.dyn_vi = m.dyn_clamp = m.dyn_poly = m.dyn_blend_en = m.dyn_blend_eq = m.dyn_wmask = m.dyn_a2c = 0;
    m.f_logic_op = m.f_depth_clamp = m.f_fill_non_solid = m.f_dual_src = 0;
    m.indep = 0;
}

// Several messages checked here are logged once, so the capture has to be running before the first
// call that can trigger them.
struct CaptureLog {
    CaptureLog() { testing::internal::CaptureStderr(); }
    std::string take() { return testing::internal::GetCapturedStderr(); }
};

}  // namespace

TEST(vk_pipeline_keys, HashMatchesVectorsComputedApart) {
    // Computed with an independent implementation of the key hash (Python integers).
    struct Case {
        std::vector<uint8_t> bytes;
        uint64_t want;
    };
    // The lengths cover an empty input, whole 8-byte words and a 5-byte tail. For the empty vector
    // data() may be null, so the hash must not read through it when the size is 0.
    std::vector<uint8_t> seq(16), abcde = {'a', 'b', 'c', 'd', 'e'}, zeros(432, 0);
    for (int i = 0; i < 16; i++) seq[i] = (uint8_t)i;
    std::vector<uint8_t> ptr_then_one(16, 0);
    const uint64_t p = 0x00007f1234567890ull, one = 1;
    memcpy(ptr_then_one.data(), &p, 8);
    memcpy(ptr_then_one.data() + 8, &one, 8);
    const Case cases[] = {
        {{}, 0x877e2011d918dd23ull},
        {seq, 0x4df443536b63d6c7ull},
        {abcde, 0x431bfc280ee9e517ull},
        {zeros, 0x07f3989c10d5234aull},
        {ptr_then_one, 0x51b8760ed41a9d98ull},
    };
    for (const Case& c : cases) EXPECT_EQ(vkp::key_hash(c.bytes.data(), c.bytes.size()), c.want) << c.bytes.size();
}

TEST(vk_pipeline_keys, DefaultsAreTheDocumentedWords) {
    VkPipeState s;
    // Fills the state with a nonzero pattern first, so a field or pad byte that the defaults leave
    // unset shows up below.
    memset(&s, 0xAB, sizeof s);
    vk_pipe_state_defaults(&s);
    EXPECT_EQ(s.vs, nullptr);
    EXPECT_EQ(s.samples, 1);
    EXPECT_EQ(s.prim, 4);
    // The words differ in their low three bits alone, which hold the target's own index.
    for (int i = 0; i < 8; i++) EXPECT_EQ(s.blend[i].v, 0x481040410ull + (uint64_t)i);
    EXPECT_EQ(s.blend[3].v, blend_word(3, 2, 1, 2, 1, 1, 1));   // ONE, ZERO, ONE, ZERO, ADD, ADD
    // Bits 0 to 7 enable blending per target and are clear. Bits 8 to 11 hold the logic op, 3 for
    // COPY, and the 8 above them is the ALWAYS compare.
    EXPECT_EQ(s.color.v, 0x8300u);                              // no blending, COPY, ALWAYS
    EXPECT_EQ(s.chmask.mask, 0xFFFFFFFFu);
    EXPECT_EQ(s.ms.enable, 1);
    // 0x14 is binary 10100: cull bits 0 and 1 clear, the front-face bit 2 set, and polygon mode 2
    // (fill) in bits 3 and 4.
    EXPECT_EQ(s.poly.v, 0x14u);
    EXPECT_EQ(s.ds.v, 0x88888C40Aull);
    // The OR of the pad bytes is 0 only if each of them is, which matters because states are
    // stored and compared as bytes.
    EXPECT_EQ(s.pad0[0] | s.pad0[1] | s.pad0[2] | s.pad0[3] | s.pad1[0] | s.pad1[1], 0);
    // The depth/stencil word decodes to: test off, write on, LESS, stencil off, ALWAYS, KEEP.
    const uint64_t ds = s.ds.v;
    // bits(word, low, count) extracts a field. For 0x88888C40A, bits 2 to 5 hold 2, which is LESS,
    // and bits 7 to 10 hold 8, which is ALWAYS.
    EXPECT_EQ(vkp::bits(ds, 0, 1), 0u);
    EXPECT_EQ(vkp::bits(ds, 1, 1), 1u);
    EXPECT_EQ(vkp::compare_op(vkp::bits(ds, 2, 4)), VK_COMPARE_OP_LESS);
    EXPECT_EQ(vkp::bits(ds, 6, 1), 0u);
    EXPECT_EQ(vkp::compare_op(vkp::bits(ds, 7, 4)), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(vkp::compare_op(vkp::bits(ds, 11, 4)), VK_COMPARE_OP_ALWAYS);
    for (int lo : {15, 19, 23, 27, 31, 35}) EXPECT_EQ(vkp::stencil_op(vkp::bits(ds, lo, 4)), VK_STENCIL_OP_KEEP) << lo;
}

TEST(vk_pipeline_keys, TargetCountCountsGapsBelowTheLastTarget) {
    static_flags();
    VkPipeState s;
    vk_pipe_state_defaults(&s);
    EXPECT_EQ(vkp::target_count(&s), 0);
    // Target 1 is left out, yet the count is 3: it is the last used index plus one, so that shader
    // outputs keep their positions. The gap gets format 0, Vulkan's undefined format.
    s.color_fmt[0] = s.color_fmt[2] = F_RGBA8;
    const GKey k = key_of(s);
    EXPECT_EQ(k.n_color, 3);
    EXPECT_EQ(k.color[0], (uint32_t)VK_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(k.color[1], 0u);
    EXPECT_EQ(k.color[2], (uint32_t)VK_FORMAT_R8G8B8A8_UNORM);
    s.color_fmt[7] = F_RGBA8;
    EXPECT_EQ(vkp::target_count(&s), 8);
}

TEST(vk_pipeline_keys, DepthAndStencilAspectsOfTheTarget) {
    static_flags();
    VkPipeState s;
    vk_pipe_state_defaults(&s);
    // Each aspect has its own key field, and 0 means that the target lacks it. The combined format
    // appears in both fields; a colour format given as depth yields neither.
    struct Case {
        int32_t fmt;
        uint32_t depth, stencil;
    } cases[] = {
        {0, 0, 0},
        {F_DEPTH32F, VK_FORMAT_D32_SFLOAT, 0},
        {F_STENCIL8, 0, VK_FORMAT_S8_UINT},
        {F_DEPTH24_STENCIL8, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT},
        {F_RGBA8, 0, 0},
    };
    for (const Case& c : cases) {
        s.depth_fmt = c.fmt;
        const GKey k = key_of(s);
        EXPECT_EQ(k.depth, c.depth) << c.fmt;
        EXPECT_EQ(k.stencil, c.stencil) << c.fmt;
    }
}

// GoogleTest wants a single fixture class per suite, so the tests that need a device get a suite
// name of their own beside the plain TEST cases.
class vk_pipeline_keys_device : public VkValidated {};

TEST_F(vk_pipeline_keys_device, DynamicStateStaysOutOfTheKey) {
    static_flags();
    FakeShader vs(GFX_STAGE_VS, 0x1, 0x1), fs(GFX_STAGE_FS, 0x1, 0x1);
    VkPipeState base;
    vk_pipe_state_defaults(&base);
    base.vs = &vs.s;
    base.fs = &fs.s;
    base.color_fmt[0] = F_RGBA8;
    // Blending is on in the base state so that its factors reach the key; with blending off the
    // factor check below would prove nothing.
    base.color.v |= 1;   // target 0 blends
    base.vattr[0] = va(F_RGBA32F, 0, 0);
    base.vstream[0].stride = 16;
    const GKey k0 = key_of(base);

    struct Change {
        const char* what;
        void (*apply)(VkPipeState*);
    };
    // State that is always dynamic, or never reaches a pipeline.
    const Change never[] = {
        {"cull mode", [](VkPipeState* s) { s->poly.v = (s->poly.v & ~3u) | 2; }},
        {"front face", [](VkPipeState* s) { s->poly.v ^= 4; }},
        {"depth test", [](VkPipeState* s) { s->ds.v |= 1; }},
        {"stencil ops", [](VkPipeState* s) { s->ds.v ^= 0x7ull << 15; }},
        {"primitive restart", [](VkPipeState* s) { s->prim_restart = 1; }},
        {"raster discard", [](VkPipeState* s) { s->raster_discard = 1; }},
        {"y flip", [](VkPipeState* s) { s->y_flip = 1; }},
        {"stride", [](VkPipeState* s) { s->vstream[0].stride = 64; }},
        {"a topology of the same class", [](VkPipeState* s) { s->prim = 5; }},
    };
    for (const Change& c : never) {
        VkPipeState s = base;
        c.apply(&s);
        EXPECT_TRUE(same(key_of(s), k0)) << c.what;
    }
    // A blend factor of a blending target: in the key unless blend equations are dynamic.
    VkPipeState s = base;
    s.blend[0].v = blend_word(0, 5, 6, 2, 1, 1, 1);
    EXPECT_FALSE(same(key_of(s), k0));
    vkp::P.dyn_blend_eq = 1;
    // Compares with a fresh key of base and not with k0, because turning on the dynamic flag
    // changes the key of base as well.
    EXPECT_TRUE(same(key_of(s), key_of(base)));
    vkp::P.dyn_blend_eq = 0;
    // A target that does not blend keeps its factors out of the key.
    VkPipeState off = base, off2;
    off.color.v &= ~1u;
    off2 = off;
    off2.blend[0].v = blend_word(0, 5, 6, 2, 1, 1, 1);
    // Factors without effect must not split the key, or two states that draw the same would each
    // get a pipeline.
    EXPECT_TRUE(same(key_of(off), key_of(off2)));
    // Vertex formats and offsets: in the key without dynamic vertex input only.
    VkPipeState v = base;
    // Changes both format and offset, 46 to 41 and 0 to 4, while the shader still reads location
    // 0. An attribute the shader does not read would be no test of this.
    v.vattr[0] = va(F_RGBA16F, 4, 0);
    EXPECT_FALSE(same(key_of(v), k0));
    vkp::P.dyn_vi = 1;
    EXPECT_TRUE(same(key_of(v), key_of(base)));
    vkp::P.dyn_vi = 0;
    // Primitive class, sample count and -w..w depth always count.
    for (auto apply : {+[](VkPipeState* x) { x->prim = 1; }, +[](VkPipeState* x) { x->samples = 4; },
                       +[](VkPipeState* x) { x->depth_minus_w = 1; }}) {
        VkPipeState t = base;
        apply(&t);
        EXPECT_FALSE(same(key_of(t), k0));
    }
}

TEST_F(vk_pipeline_keys_device, VertexFormatsFollowTheTableAndTheDevice) {
    // Formats the device reads as they are: the row's format; three-component ones it cannot read
    // widen to four components of the same kind.
    struct Row {
        int nvn;
        VkFormat want;
        int type;
    } rows[] = {
        {F_R8, VK_FORMAT_R8_UNORM, 0},
        {F_R8UI, VK_FORMAT_R8_UINT, 2},
        {4, VK_FORMAT_R8_SINT, 1},
        {F_R16F, VK_FORMAT_R16_SFLOAT, 0},
        {F_R16, VK_FORMAT_R16_UNORM, 0},
        {7, VK_FORMAT_R16_SNORM, 0},
        {F_R32F, VK_FORMAT_R32_SFLOAT, 0},
        {F_R32UI, VK_FORMAT_R32_UINT, 2},
        {F_R32I, VK_FORMAT_R32_SINT, 1},
        {14, VK_FORMAT_R8G8_SNORM, 0},
        {24, VK_FORMAT_R32G32_SINT, 1},
        {F_RGB32F, VK_FORMAT_R32G32B32_SFLOAT, 0},
        {F_RGBA8, VK_FORMAT_R8G8B8A8_UNORM, 0},
        {F_RGBA16F, VK_FORMAT_R16G16B16A16_SFLOAT, 0},
        {45, VK_FORMAT_R16G16B16A16_SINT, 1},
        {F_RGBA32UI, VK_FORMAT_R32G32B32A32_UINT, 2},
        {61, VK_FORMAT_A2B10G10R10_UNORM_PACK32, 0},
        {62, VK_FORMAT_A2B10G10R10_UINT_PACK32, 2},
        {63, VK_FORMAT_B10G11R11_UFLOAT_PACK32, 0},
        {81, VK_FORMAT_R8_USCALED, 0},
        {84, VK_FORMAT_R16_SSCALED, 0},
        {85, VK_FORMAT_R32_UINT, 2},
        {86, VK_FORMAT_R32_SINT, 1},
        {101, VK_FORMAT_R16G16B16A16_USCALED, 0},
        {103, VK_FORMAT_R32G32B32A32_UINT, 2},
        {104, VK_FORMAT_R32G32B32A32_SINT, 1},
        {105, VK_FORMAT_A2B10G10R10_SNORM_PACK32, 0},
        {106, VK_FORMAT_A2B10G10R10_SINT_PACK32, 1},
        {107, VK_FORMAT_A2B10G10R10_USCALED_PACK32, 0},
        {108, VK_FORMAT_A2B10G10R10_SSCALED_PACK32, 0},
        {154, VK_FORMAT_B8G8R8A8_UNORM, 0},
    };
    for (const Row& r : rows) {
        VkFormatProperties fp;
        vkGetPhysicalDeviceFormatProperties(vk->phys, r.want, &fp);
        // A format that this device cannot fetch as a vertex attribute is skipped and not failed,
        // so how many rows are really tested depends on the device.
        if (!(fp.bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT)) continue;
        int type = -1;
        EXPECT_EQ(vk_vertex_format(r.nvn, &type), r.want) << r.nvn;
        EXPECT_EQ(type, r.type) << r.nvn;
    }
    struct Three {
        int nvn;
        VkFormat three, four;
    } threes[] = {
        {F_RGB8, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM},
        {28, VK_FORMAT_R8G8B8_SINT, VK_FORMAT_R8G8B8A8_SINT},
        {F_RGB16, VK_FORMAT_R16G16B16_UNORM, VK_FORMAT_R16G16B16A16_UNORM},
        {29, VK_FORMAT_R16G16B16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT},
        {93, VK_FORMAT_R8G8B8_USCALED, VK_FORMAT_R8G8B8A8_USCALED},
    };
    for (const Three& t : threes) {
        VkFormatProperties fp;
        vkGetPhysicalDeviceFormatProperties(vk->phys, t.three, &fp);
        // Asks the device with the same feature bit and expects the three-component format if it
        // is set, the four-component one if not, so the test holds on either kind of device.
        const bool reads = fp.bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT;
        EXPECT_EQ(vk_vertex_format(t.nvn, nullptr), reads ? t.three : t.four) << t.nvn;
    }
    // Rows without a vertex format: 0, with type 0.
    for (int nvn : {0, -1, 155, 1000, 49, 52, 55, 57, 60, 64, 65, 109, 121, 149, 153}) {
        int type = -1;
        EXPECT_EQ(vk_vertex_format(nvn, &type), VK_FORMAT_UNDEFINED) << nvn;
        EXPECT_EQ(type, 0) << nvn;
    }
}

TEST(vk_pipeline_keys, VertexFormatsWithoutADeviceAreTheRowsUnchecked) {
    // With a device present the answers would depend on what it supports, and the three-component
    // rows below might come back widened.
    if (vk_ctx()) GTEST_SKIP() << "a device exists in this process; the test needs a process of its own";
    EXPECT_EQ(vk_vertex_format(F_RGB8, nullptr), VK_FORMAT_R8G8B8_UNORM);
    EXPECT_EQ(vk_vertex_format(95, nullptr), VK_FORMAT_R16G16B16_USCALED);
    CaptureLog log;
    // 97 is 0x61, the number the message gives. 98 belongs to the same group and stays silent,
    // because the message names just the first such format.
    vk_vertex_format(97, nullptr);
    vk_vertex_format(98, nullptr);
    vk_vertex_format(83, nullptr);   // 16-bit: read as scaled floats, nothing to say
    const std::string text = log.take();
    EXPECT_EQ(count_of(text, "32-bit *_UI2F/*_I2F vertex formats are read as integers (first: 0x61)"), 1u) << text;
    // The message contains UI2F once, so a count of 1 over the whole log also rules out a second
    // line with other wording.
    EXPECT_EQ(count_of(text, "UI2F"), 1u) << text;
}

TEST(vk_pipeline_keys, VertexInputFromTheShaderInputsAndTheAttributes) {
    static_flags();
    // Inputs 0, 1 and 3 (3 an unsigned integer); attributes for 0 and 1 only.
    FakeShader vs(GFX_STAGE_VS, 0x0B, 0);
    vs.s.in[3].type = GFX_TYPE_UINT;
    VkPipeState s;
    vk_pipe_state_defaults(&s);
    s.vs = &vs.s;
    s.vattr[0] = va(F_RGBA32F, 0, 2);
    s.vattr[1] = va(F_R32F, 16, 2);
    // Stream 16 still fits the five stream bits, so the word is well formed and it is the range
    // check on the stream that has to reject it.
    s.vattr[3] = va(F_RGBA32F, 0, 16);   // stream 16 does not exist: no attribute
    s.vstream[2] = {20, 4};              // per instance, divisor 4
    vkp::VtxInput vi;
    CaptureLog log;
    vkp::vertex_input(&s, &vi);
    // The second call must fill the description anew and not append to it, and must not repeat the
    // divisor message.
    vkp::vertex_input(&s, &vi);
    const std::string text = log.take();
    ASSERT_EQ(vi.n_attr, 3u);
    struct A {
        uint32_t loc, binding;
        VkFormat fmt;
        // Location 3 has no usable attribute, so it reads from the extra binding 16 with a format
        // chosen by the shader's input type, R32_UINT, not by the rejected attribute's RGBA32F.
        uint32_t off;
    } want[3] = {{0, 2, VK_FORMAT_R32G32B32A32_SFLOAT, 0}, {1, 2, VK_FORMAT_R32_SFLOAT, 16}, {3, 16, VK_FORMAT_R32_UINT, 0}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(vi.a[i].location, want[i].loc) << i;
        EXPECT_EQ(vi.a[i].binding, want[i].binding) << i;
        EXPECT_EQ(vi.a[i].format, want[i].fmt) << i;
        EXPECT_EQ(vi.a[i].offset, want[i].off) << i;
    }
    // Locations 0 and 1 share stream 2 and give one binding between them; the extra binding 16 is
    // the second.
    ASSERT_EQ(vi.n_bind, 2u);
    EXPECT_EQ(vi.b[0].binding, 2u);
    EXPECT_EQ(vi.b[0].stride, 20u);
    EXPECT_EQ(vi.b[0].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    // The stream asks for 4, but without divisor support the description falls back to 1, a step
    // per instance, and says so once.
    EXPECT_EQ(vi.b[0].divisor, 1u);
    EXPECT_EQ(vi.b[1].binding, 16u);
    // A stride of 0 makes every vertex read the same element, so the extra binding needs just one
    // value behind it.
    EXPECT_EQ(vi.b[1].stride, 0u);
    EXPECT_EQ(vi.b[1].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
    EXPECT_EQ(count_of(text, "vk_pipeline: instance divisor 4 treated as 1 (no VK_EXT_vertex_attribute_divisor)"), 1u)
        << text;
    // The key holds the same description per location and per binding.
    const GKey k = key_of(s);
    // The description packs its entries, while the key indexes by location and by binding:
    // attribute 3 is vi.a[2] but attr_fmt[3]. A rate of 0 marks an unused binding, 1 per vertex, 2
    // per instance.
    EXPECT_EQ(k.attr_fmt[3], (uint32_t)VK_FORMAT_R32_UINT);
    EXPECT_EQ(k.attr_bind[3], 16);
    EXPECT_EQ(k.attr_off[1], 16u);
    EXPECT_EQ(k.rate[2], 2);
    EXPECT_EQ(k.rate[16], 1);
    EXPECT_EQ(k.rate[0], 0);
}

TEST(vk_pipeline_keys, EnumerationsOnVulkan) {
    const struct {
        unsigned nvn;
        VkBlendFactor vk;
    } factors[] = {{1, VK_BLEND_FACTOR_ZERO},
                   {2, VK_BLEND_FACTOR_ONE},
                   {3, VK_BLEND_FACTOR_SRC_COLOR},
                   {4, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR},
                   {5, VK_BLEND_FACTOR_SRC_ALPHA},
                   {6, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
                   {7, VK_BLEND_FACTOR_DST_ALPHA},
                   {8, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
                   {9, VK_BLEND_FACTOR_DST_COLOR},
                   {10, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR},
                   {11, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE},
                   {16, VK_BLEND_FACTOR_SRC1_COLOR},
                   {17, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR},
                   {18, VK_BLEND_FACTOR_SRC1_ALPHA},
                   {19, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA},
                   {97, VK_BLEND_FACTOR_CONSTANT_COLOR},
                   {98, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR},
                   {99, VK_BLEND_FACTOR_CONSTANT_ALPHA},
                   {100, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA}};
    for (const auto& f : factors) EXPECT_EQ(vkp::blend_factor(f.nvn), f.vk) << f.nvn;
    CaptureLog log;
    // Unknown factors become ONE. The value 0x55 is asked for twice but may be logged once, or a
    // draw loop would flood the log.
    EXPECT_EQ(vkp::blend_factor(0x55), VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(vkp::blend_factor(0x55), VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(vkp::blend_factor(12), VK_BLEND_FACTOR_ONE);
    EXPECT_EQ(count_of(log.take(), "vk_pipeline: unknown NVN blend factor 0x55, using ONE"), 1u);

    // Indexed by the NVN equation 1 to 5; the entries at 0 and 6 are out of range and fall back to
    // ADD.
    const VkBlendOp ops[] = {VK_BLEND_OP_ADD, VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT,
                             VK_BLEND_OP_MIN, VK_BLEND_OP_MAX, VK_BLEND_OP_ADD};
    for (unsigned e = 0; e < 7; e++) EXPECT_EQ(vkp::blend_op(e), ops[e]) << e;
    // NVN compare and stencil values lie one above Vulkan's, so 4 is LESS_OR_EQUAL, which is 3 in
    // Vulkan. That makes 0 invalid, just like 9, and both get the fallback: ALWAYS for compares,
    // KEEP for stencil operations.
    EXPECT_EQ(vkp::compare_op(1), VK_COMPARE_OP_NEVER);
    EXPECT_EQ(vkp::compare_op(4), VK_COMPARE_OP_LESS_OR_EQUAL);
    EXPECT_EQ(vkp::compare_op(8), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(vkp::compare_op(0), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(vkp::compare_op(9), VK_COMPARE_OP_ALWAYS);
    EXPECT_EQ(vkp::stencil_op(2), VK_STENCIL_OP_ZERO);
    EXPECT_EQ(vkp::stencil_op(8), VK_STENCIL_OP_DECREMENT_AND_WRAP);
    EXPECT_EQ(vkp::stencil_op(0), VK_STENCIL_OP_KEEP);
    EXPECT_EQ(vkp::stencil_op(9), VK_STENCIL_OP_KEEP);
    EXPECT_EQ(vkp::polygon_mode(0), VK_POLYGON_MODE_POINT);
    EXPECT_EQ(vkp::polygon_mode(1), VK_POLYGON_MODE_LINE);
    EXPECT_EQ(vkp::polygon_mode(2), VK_POLYGON_MODE_FILL);
    EXPECT_EQ(vkp::polygon_mode(3), VK_POLYGON_MODE_FILL);

    // NVN primitives 0..14, then one out of range.
    const VkPrimitiveTopology topo[16] = {
        VK_PRIMITIVE_TOPOLOGY_POINT_LIST,     VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
        VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,     VK_PRIMITIVE_TOPOLOGY_LINE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,  VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,   VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN,
        VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY,
        VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP_WITH_ADJACENCY,
        VK_PRIMITIVE_TOPOLOGY_PATCH_LIST,     VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
    };
    // Classes are 0 points, 1 lines, 2 triangles and 3 patches. This class is what the key holds
    // for the topology, so primitives with the same number here can share a pipeline.
    const int cls[16] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 3, 2};
    for (int p = 0; p < 16; p++) {
        // The last slot does not test 15 but 20, which must fall back to a triangle list.
        const int prim = p < 15 ? p : 20;
        EXPECT_EQ(vk_pipeline_topology(prim), topo[p]) << prim;
        EXPECT_EQ(vkp::topo_class(prim), cls[p]) << prim;
    }
    const int tex[12] = {GFX_TEX_1D,       GFX_TEX_2D,       GFX_TEX_3D,         GFX_TEX_1D_ARRAY,
                         GFX_TEX_2D_ARRAY, GFX_TEX_2D_MS,    GFX_TEX_2D_MS_ARRAY, GFX_TEX_2D,
                         GFX_TEX_CUBE,     GFX_TEX_CUBE_ARRAY, GFX_TEX_BUFFER,   GFX_TEX_2D};
    for (int t = 0; t < 12; t++) EXPECT_EQ(vk_pipeline_tex_type(t), tex[t]) << t;
    // Pins two of the constants as numbers, since their order differs from the NVN one: NVN type 9
    // maps to 10 and NVN type 10 maps to 3.
    EXPECT_EQ(GFX_TEX_BUFFER, 3);
    EXPECT_EQ(GFX_TEX_CUBE_ARRAY, 10);
}

TEST_F(vk_pipeline_keys_device, WriteMasksAndDualSourceBlending) {
    static_flags();
    FakeShader fs(GFX_STAGE_FS, 0, 0x3);   // writes colour outputs 0 and 1
    FakeShader vs(GFX_STAGE_VS, 0, 0);
    VkPipeState s;
    vk_pipe_state_defaults(&s);
    s.vs = &vs.s;
    s.fs = &fs.s;
    s.color_fmt[0] = s.color_fmt[1] = s.color_fmt[2] = F_RGBA8;
    // Four bits per target, lowest target first: 0xF5A gives A to target 0, 5 to target 1 and F to
    // target 2.
    s.chmask.mask = 0x0000F5A;   // target 0: A, 1: 5, 2: F
    EXPECT_EQ(vk_pipeline_target_wmask(&s, 0), 0xAu);
    EXPECT_EQ(vk_pipeline_target_wmask(&s, 1), 0x5u);
    EXPECT_EQ(vk_pipeline_target_wmask(&s, 2), 0u) << "output 2 is not written";
    s.fs = nullptr;
    EXPECT_EQ(vk_pipeline_target_wmask(&s, 2), 0xFu) << "without a fragment shader the mask stands";
    s.fs = &fs.s;
    // SRC1 factors on blending target 0 with dual-source support: output 1 feeds target 0.
    s.color.v |= 1;
    s.blend[0].v = blend_word(0, 2, 17, 2, 1, 1, 1);
    // Looks at the state alone and is true before the device feature is switched on; the key and
    // the masks also need f_dual_src.
    EXPECT_EQ(vkp::uses_src1(&s), 1);
    vkp::P.f_dual_src = 1;
    // Output 1 now serves as the second blend source of target 0, so nothing may be written to
    // target 1, although its own mask says 5.
    EXPECT_EQ(vk_pipeline_target_wmask(&s, 1), 0u);
    GKey k = key_of(s);
    EXPECT_EQ(k.dsb, 1);
    EXPECT_EQ(k.wmask >> 4 & 0xF, 0u);
    EXPECT_EQ(k.wmask & 0xF, 0xAu);
    // Index 1 of a target's blend entry is the colour destination factor, where NVN 17 was put.
    EXPECT_EQ(k.blend[0][1], (uint8_t)VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR);
    vkp::P.f_dual_src = 0;
    k = key_of(s);
    EXPECT_EQ(k.dsb, 0);
    // Without the feature output 1 is an ordinary output again, and target 1 gets its mask of 5
    // back.
    EXPECT_EQ(k.wmask >> 4 & 0xF, 0x5u);
    // Not blending: SRC1 factors do not count.
    s.color.v &= ~1u;
    EXPECT_EQ(vkp::uses_src1(&s), 0);
}

TEST_F(vk_pipeline_keys_device, AlphaToCoverageInTheKeyOrDitheredInTheShader) {
    static_flags();
    FakeShader fs(GFX_STAGE_FS, 0, 0x1), vs(GFX_STAGE_VS, 0, 0);
    VkPipeState s;
    vk_pipe_state_defaults(&s);
    s.vs = &vs.s;
    s.fs = &fs.s;
    s.color_fmt[0] = F_RGBA8;
    s.ms.a2c = 1;
    s.ms.a2c_dither = 1;
    GfxShaderAnswers a{};
    CaptureLog log;
    // Dithering moves into the shader when dither is on and there is a single sample. With 4
    // samples, or with dither off, alpha to coverage stays in the pipeline key. Exactly one of the
    // two does the work in the static cases here.
    s.samples = 1;
    EXPECT_EQ(key_of(s).a2c, 0);
    // A null pointer for the vertex answers is allowed: the caller asks for the fragment side
    // alone.
    vk_pipeline_answers(&s, nullptr, &a);
    EXPECT_EQ(a.a2c_dither, 1);
    vk_pipeline_answers(&s, nullptr, &a);
    s.samples = 4;
    EXPECT_EQ(key_of(s).a2c, 1);
    vk_pipeline_answers(&s, nullptr, &a);
    EXPECT_EQ(a.a2c_dither, 0);
    s.ms.a2c_dither = 0;
    s.samples = 1;
    EXPECT_EQ(key_of(s).a2c, 1);
    EXPECT_EQ(count_of(log.take(), "vk_pipeline: alpha to coverage dithered in the fragment shader"), 1u);
    vkp::P.dyn_a2c = 1;
    EXPECT_EQ(key_of(s).a2c, 0) << "dynamic: left out of the key";
}

TEST_F(vk_pipeline_keys_device, AnswersNameAttributeAndOutputTypes) {
    static_flags();
    VkPipeState s;
    vk_pipe_state_defaults(&s);
    s.vattr[0] = va(F_RGBA32F, 0, 0);
    s.vattr[1] = va(F_RGBA32UI, 0, 0);
    s.vattr[2] = va(F_R32I, 0, 0);
    s.vattr[5] = va(86, 0, 0);   // R32_I2F: read as a signed integer
    s.color_fmt[0] = F_RGBA8;
    s.color_fmt[1] = F_RGBA8UI;
    s.color_fmt[3] = F_RGBA8I;
    GfxShaderAnswers v, f;
    // The pattern shows which entries the call writes. Locations 0 to 15 must be overwritten, with
    // 0 where no attribute is set, and entry 16 must keep its 0x77.
    memset(&v, 0x77, sizeof v);
    memset(&f, 0x77, sizeof f);
    vk_pipeline_answers(&s, &v, &f);
    const uint8_t attrs[16] = {0, 2, 1, 0, 0, 1};
    for (int i = 0; i < 16; i++) EXPECT_EQ(v.attr_type[i], attrs[i]) << i;
    EXPECT_EQ(v.attr_type[16], 0x77) << "locations from 16 up are the caller's";
    // Targets without a format, such as 2, get type 0 like float targets, so a gap does not shift
    // the types behind it.
    const uint8_t outs[8] = {0, 2, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(f.frag_out_type[i], outs[i]) << i;
}

TEST_F(vk_pipeline_keys_device, LogicOpsAndPolygonModesWithTheFeatures) {
    static_flags();
    FakeShader vs(GFX_STAGE_VS, 0, 0);
    VkPipeState s;
    vk_pipe_state_defaults(&s);
    s.vs = &vs.s;
    // Clears the 4-bit logic op before setting it; a plain OR would mix 6 with the default 3 and
    // give 7.
    s.color.v = (s.color.v & ~0xF00u) | 6u << 8;   // XOR
    s.poly.v = (s.poly.v & ~0x18u) | 1u << 3;      // line
    s.depth_clamp = 1;
    GKey k = key_of(s);
    EXPECT_EQ(k.logic_op, 0) << "without the feature";
    EXPECT_EQ(k.poly_mode, (uint8_t)VK_POLYGON_MODE_FILL);
    EXPECT_EQ(k.clamp, 0);
    vkp::P.f_logic_op = vkp::P.f_fill_non_solid = vkp::P.f_depth_clamp = 1;
    k = key_of(s);
    // Stored as the operation plus one, 6 + 1 for XOR, so that 0 is free to mean no logic op.
    EXPECT_EQ(k.logic_op, 7);
    EXPECT_EQ(k.poly_mode, (uint8_t)VK_POLYGON_MODE_LINE);
    EXPECT_EQ(k.clamp, 1);
    s.color.v = (s.color.v & ~0xF00u) | 3u << 8;   // COPY: no logic op
    EXPECT_EQ(key_of(s).logic_op, 0);
    // Dynamic state wins over the features: both fields go to 0 although line mode and clamping
    // are still requested. Vulkan's FILL is also 0, so the polygon field alone does not tell the
    // two apart.
    vkp::P.dyn_poly = vkp::P.dyn_clamp = 1;
    k = key_of(s);
    EXPECT_EQ(k.poly_mode, 0);
    EXPECT_EQ(k.clamp, 0);
    // Puts the global flags back, so that a later test in this process does not start with these
    // features and dynamic states on.
    static_flags();
}
