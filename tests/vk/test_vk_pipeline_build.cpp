// Pipelines on the validated device: the set-up's choices, descriptor layouts and their sharing,
// the pipeline table (dedupe, failures remembered, compute), background builds with and without
// pipeline libraries, fast links, waiting draws and the vertex output unions.
#include "tests/vk/vk_pipeline_fixture.h"

using namespace pipeline_test;

namespace {

// Bindings 1 and 2 leave 0 free, where the layout tests expect a uniform buffer that neither
// shader declares. kFsTex also uses binding 1, so putting both shaders in one set forces the
// fragment binding to a new number.
const char* const kVsUbos = R"(#version 450
layout(location = 0) in vec4 a_pos;
layout(location = 0) out vec4 v0;
layout(set = 0, binding = 1) uniform U1 { vec4 x; };
layout(set = 0, binding = 2) uniform U2 { vec4 y; };
void main() { v0 = x + y; gl_Position = a_pos; }
)";
const char* const kFsTex = R"(#version 450
layout(location = 0) in vec4 v0;
layout(location = 0) out vec4 c;
layout(set = 0, binding = 1) uniform sampler2D t;
void main() { c = v0 * texture(t, v0.xy); }
)";
// Reads location 2 too, which the census vertex shaders do not write.
const char* const kFsReads2 = R"(#version 450
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec4 v_uv;
layout(location = 2) in vec4 v_extra;
layout(location = 0) out vec4 c;
void main() { c = v_color + v_uv + v_extra; }
)";
// Its only resource is at binding 9. The failure test pairs it with a reflection made without any
// resources, so the binding is known to the shader code alone.
const char* const kFsBinding9 = R"(#version 450
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 c;
layout(set = 0, binding = 9) uniform K { vec4 k; };
void main() { c = v_color * k; }
)";

// Reflection entries for kVsUbos; the binding numbers have to match the ones in the GLSL, since
// the layout is made from the reflection.
const std::string kUbos = R"({"binding": 1, "slot": 0}, {"binding": 2, "slot": 1})";
// Reflection entry for the sampler of kFsTex, again with the binding number the GLSL declares.
const std::string kTex = R"({"binding": 1, "type": 3, "flags": 0, "cbuf_slot": -1, "handle": 8, "array": 1, "separate": false})";

// A shader object whose resources the test lays out.
struct ResShader {
    GfxShader s{};
    std::vector<GfxShaderRes> tex;
    // s.res points into the storage of tex, so the object has to outlive each use of s. The layout
    // tests therefore keep theirs as locals until the layouts are made.
    ResShader(int stage, std::vector<GfxShaderRes> t) : tex(std::move(t)) {
        s.stage = stage;
        s.res[GFX_RES_TEX] = tex.data();
        s.nres[GFX_RES_TEX] = (int)tex.size();
    }
};
// One reflected entry covering count descriptors. The push limit tests rely on count: a single
// entry can fill the whole limit by itself.
GfxShaderRes tex_res(uint16_t binding, uint16_t count) {
    GfxShaderRes r{};
    r.binding = binding;
    r.type = 4;
    r.count = count;
    r.slot = -1;
    r.cbuf_slot = -1;
    return r;
}

// Captures stderr from construction until take(). GoogleTest allows one capture of a stream at a
// time, so take() has to run before the next CaptureLog is made, as the loop over the failure
// cases does.
struct CaptureLog {
    CaptureLog() { testing::internal::CaptureStderr(); }
    std::string take() { return testing::internal::GetCapturedStderr(); }
};

class vk_pipeline_build : public PipelineTest {
  protected:
    // The module anew with a setting changed (the device stays).
    void restart_module(const char* name, const char* value) {
        // The order matters: the old module goes first, then its state is reset, and the variable
        // is set before ensure_init() so that the new module starts with it.
        vk_pipeline_shutdown();
        vkp::test_reset();
        plat_setenv(name, value);
        ASSERT_TRUE(vkp::ensure_init());
    }
    // The environment belongs to the process, so a value left behind would change the tests that
    // run later. A null value stands for unset here, as in the tables below.
    void TearDown() override {
        for (const char* k : {"QUIL_PUSH_STAGE", "QUIL_DESC_TEMPLATE", "QUIL_PIPE_SYNC", "QUIL_PIPE_WAIT"})
            plat_setenv(k, nullptr);
        PipelineTest::TearDown();
    }
};

}  // namespace

TEST(vk_pipeline_setup, ChoicesFromSettingsAndTheDevice) {
    // dyn_vertex_choice() returns the choice and writes the reason for a refusal to why. The rows
    // show an empty value acting like an unset one, "1" overriding the driver rule, and the rule
    // ending between versions 215 and 216 for vendor 0x8086 while not touching 0x10de.
    const char* why = nullptr;
    const uint32_t api215 = VK_MAKE_API_VERSION(0, 1, 3, 215), api216 = VK_MAKE_API_VERSION(0, 1, 3, 216);
    struct Vi {
        const char* value;
        uint32_t vendor, api;
        int want;
        const char* why;
    } vis[] = {
        {nullptr, 0x8086, api215, 0, "Intel's older Windows driver draws nothing with it"},
        {"", 0x8086, api215, 0, "Intel's older Windows driver draws nothing with it"},
        {"1", 0x8086, api215, 1, nullptr},
        {nullptr, 0x8086, api216, 1, nullptr},
        {nullptr, 0x10de, api215, 1, nullptr},
        {"0", 0x10de, api216, 0, "QUIL_VK_DYN_VERTEX=0"},
    };
    // why is shared by all the rows, so the function has to clear it when it says yes: the "1" row
    // expects null straight after a row that left a reason.
    for (const Vi& v : vis) {
        EXPECT_EQ(vkp::dyn_vertex_choice(v.value, 1, 1, v.vendor, v.api, &why), v.want) << (v.value ? v.value : "unset");
        EXPECT_STREQ(why, v.why);
    }
    // The setting can overrule the driver rule but not the device: "1" still gives 0 when the
    // third argument is 0.
    EXPECT_EQ(vkp::dyn_vertex_choice("1", 1, 0, 0x10de, api216, &why), 0) << "not usable on the device";
    // With the extension the value "0" is itself a reason, as the last row shows; without it the
    // result is 0 and why stays null.
    EXPECT_EQ(vkp::dyn_vertex_choice("0", 0, 0, 0x10de, api216, &why), 0);
    EXPECT_EQ(why, nullptr) << "nothing to say without the extension";

    // The third argument marks the driver the rule is about. Unset gives 0 on it, "1" overrides
    // that, and "0" turns the feature off even where the rule does not apply. An empty value again
    // counts as unset, so it gives 1 there.
    EXPECT_EQ(vkp::dyn_a2c_choice(nullptr, 1, 1, &why), 0);
    EXPECT_STREQ(why, "AMD's driver for RDNA 2 and older");
    EXPECT_EQ(vkp::dyn_a2c_choice("1", 1, 1, &why), 1);
    EXPECT_EQ(vkp::dyn_a2c_choice("0", 1, 0, &why), 0);
    EXPECT_STREQ(why, "QUIL_VK_DYN_A2C=0");
    EXPECT_EQ(vkp::dyn_a2c_choice("", 1, 0, &why), 1);

    // The match is exact and in lower case; other text and null both give 0, meaning no stage was
    // chosen.
    EXPECT_EQ(vkp::push_stage_of("fs"), 4);
    EXPECT_EQ(vkp::push_stage_of("FS"), 0);
    EXPECT_EQ(vkp::push_stage_of(nullptr), 0);

    VkDynamicState d[32];
    // The list has 18 fixed entries, one for vertex input, then one for each flag that is set, in
    // flag order. That gives 18 + 1 + 0 = 19 for none, 18 + 1 + 6 = 25 for all and 18 + 1 + 2 = 21
    // for some.
    const int32_t none[6] = {}, all[6] = {1, 1, 1, 1, 1, 1}, some[6] = {0, 1, 0, 0, 1, 0};
    ASSERT_EQ(vkp::dynamic_list(0, none, d), 19u);
    EXPECT_EQ(d[0], VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT);
    EXPECT_EQ(d[17], VK_DYNAMIC_STATE_PRIMITIVE_RESTART_ENABLE);
    EXPECT_EQ(d[18], VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE);
    ASSERT_EQ(vkp::dynamic_list(1, all, d), 25u);
    // Entry 18 depends on the first argument: dynamic vertex input already carries the strides, so
    // it takes the place of the separate stride state and the two never appear together.
    EXPECT_EQ(d[18], VK_DYNAMIC_STATE_VERTEX_INPUT_EXT);
    EXPECT_EQ(d[19], VK_DYNAMIC_STATE_DEPTH_CLAMP_ENABLE_EXT);
    EXPECT_EQ(d[24], VK_DYNAMIC_STATE_ALPHA_TO_COVERAGE_ENABLE_EXT);
    ASSERT_EQ(vkp::dynamic_list(0, some, d), 21u);
    // Flags 1 and 4 are set in some, and their states close up behind entry 18 without gaps, at 19
    // and 20.
    EXPECT_EQ(d[19], VK_DYNAMIC_STATE_POLYGON_MODE_EXT);
    EXPECT_EQ(d[20], VK_DYNAMIC_STATE_COLOR_WRITE_MASK_EXT);

    // The samples fit a quarter of the argument held between 2 and 4: 7 gives 2, 15 gives 3, and
    // 64 stops at 4.
    const int workers[][2] = {{1, 2}, {6, 2}, {7, 2}, {8, 2}, {12, 3}, {15, 3}, {16, 4}, {64, 4}};
    for (const auto& w : workers) EXPECT_EQ(vkp::worker_count(w[0]), w[1]) << w[0];
}

TEST(vk_pipeline_setup, BindingsSortAndRefuseDuplicates) {
    vkp::Bindings b{};
    b.n = 3;
    const uint32_t order[3] = {5, 1, 3};
    for (int i = 0; i < 3; i++) {
        // The count is i + 1, so it tells after sorting where an entry came from: binding 1 was
        // put in second and has to arrive with count 2. pb is a parallel array and must be moved
        // in step with b.
        b.b[i] = {order[i], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, (uint32_t)i + 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr};
        b.pb[i].binding = (uint16_t)order[i];
    }
    uint64_t h = 0xCBF29CE484222325ull;
    // The result is the number of descriptors, not of entries: 1 + 2 + 3 = 6. The hash goes on
    // from the value passed in, so the caller supplies the seed.
    EXPECT_EQ(vkp::bindings_sort(&b, &h), 6);
    EXPECT_EQ(b.b[0].binding, 1u);
    EXPECT_EQ(b.pb[0].binding, 1);
    EXPECT_EQ(b.b[0].descriptorCount, 2u);
    EXPECT_EQ(b.b[2].binding, 5u);
    // FNV-1a over binding, type, count and stages of each entry, worked out apart.
    uint64_t want = 0xCBF29CE484222325ull;
    // Each entry feeds four 32-bit values, lowest byte first, which is 16 rounds an entry and 48
    // in all. The entries are read after sorting, so the hash does not depend on the order in
    // which they were added.
    for (int i = 0; i < 3; i++)
        for (uint32_t v : {b.b[i].binding, (uint32_t)b.b[i].descriptorType, b.b[i].descriptorCount, b.b[i].stageFlags})
            for (int k = 0; k < 4; k++) want = (want ^ (v >> (8 * k) & 0xFF)) * 0x100000001B3ull;
    EXPECT_EQ(h, want);
    // The sorted bindings are 1, 3, 5; changing the middle one to 1 makes two entries claim the
    // same number, which is refused with -1.
    b.b[1].binding = 1;
    h = 7;
    EXPECT_EQ(vkp::bindings_sort(&b, &h), -1);
    vkp::Bindings empty{};
    h = 7;
    // No entries is a valid case: zero descriptors, and the seed comes back as it was.
    EXPECT_EQ(vkp::bindings_sort(&empty, &h), 0);
    EXPECT_EQ(h, 7u);
}

TEST_F(vk_pipeline_build, FragmentBindingsFollowTheVertexOnesInOneSet) {
    OwnedShader vs(glsl("vert", kVsUbos), refl("vs", kUbos)), fs(glsl("frag", kFsTex), refl("ps", "", kTex));
    ASSERT_TRUE(vkp::ensure_init());
    // Selects the shared set explicitly, so the expected layout is the same whether or not the
    // device has pipeline libraries.
    vk_pipeline_set_indep(0);
    const VkPipeState s = draw_state(vs, fs);
    const VkPipeInfo* info = nullptr;
    EXPECT_NE(vk_pipeline_graphics(&s, &info), VK_NULL_HANDLE);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->n_sets, 1u);
    // Four bindings: one at 0 that both stages share, two from the vertex shader and one from the
    // fragment shader. The fragment shader's binding 1 is taken by U1, so it lands at 3, after the
    // vertex shader's last one, 2.
    ASSERT_EQ(info->n_bindings, 4u);
    struct B {
        uint16_t binding;
        VkShaderStageFlags stages;
        uint8_t kind;
        VkDescriptorType type;
    } want[4] = {{0, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
                 {1, VK_SHADER_STAGE_VERTEX_BIT, GFX_RES_UBO, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
                 {2, VK_SHADER_STAGE_VERTEX_BIT, GFX_RES_UBO, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
                 {3, VK_SHADER_STAGE_FRAGMENT_BIT, GFX_RES_TEX, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(info->bindings[i].binding, want[i].binding) << i;
        EXPECT_EQ(info->bindings[i].stages, want[i].stages) << i;
        EXPECT_EQ(info->bindings[i].kind, want[i].kind) << i;
        EXPECT_EQ(info->bindings[i].type, want[i].type) << i;
        EXPECT_EQ(info->bindings[i].set, 0) << i;
    }
    // Binding 0 comes from no reflected resource, so code that walks the bindings has to expect a
    // null res there.
    EXPECT_EQ(info->bindings[0].res, nullptr);
    EXPECT_EQ(info->bindings[3].res->binding, 1) << "the reflected resource, not moved";
    EXPECT_TRUE(info->push) << "4 descriptors fit the device's push limit";
}

TEST_F(vk_pipeline_build, StageIndependentLayoutsPutTheFragmentShaderInSetOne) {
    OwnedShader vs(glsl("vert", kVsUbos), refl("vs", kUbos)), fs(glsl("frag", kFsTex), refl("ps", "", kTex));
    ASSERT_TRUE(vkp::ensure_init());
    if (!vk_caps.gpl) GTEST_SKIP() << "the device has no pipeline libraries";
    // The counterpart of the test above with the same two shaders: each stage now has a set to
    // itself, so the numbers cannot clash and nothing is moved.
    vk_pipeline_set_indep(1);
    const VkPipeState s = draw_state(vs, fs);
    const VkPipeInfo* info = nullptr;
    EXPECT_NE(vk_pipeline_graphics(&s, &info), VK_NULL_HANDLE);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->n_sets, 2u);
    // Five instead of four, because binding 0 is no longer shared: each set has its own. The
    // vertex set holds 0, 1, 2 and the fragment set 0, 1.
    ASSERT_EQ(info->n_bindings, 5u);
    const uint16_t binding[5] = {0, 1, 2, 0, 1};
    const uint8_t set[5] = {0, 0, 0, 1, 1};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(info->bindings[i].binding, binding[i]) << i;
        EXPECT_EQ(info->bindings[i].set, set[i]) << i;
    }
    EXPECT_TRUE(info->push);
    // Vulkan allows at most one push descriptor set in a pipeline layout, so pushing the vertex
    // set rules out pushing the fragment one.
    EXPECT_FALSE(info->push1) << "only the vertex set is pushed by default";
    EXPECT_NE(info->set_layout1, VK_NULL_HANDLE);
}

TEST_F(vk_pipeline_build, PushStageFsPushesTheFragmentSetWhenItFits) {
    restart_module("QUIL_PUSH_STAGE", "fs");
    if (!vk_caps.gpl) GTEST_SKIP() << "the device has no pipeline libraries";
    const uint32_t max = vkp::P.max_push;
    ASSERT_GE(max, 2u);
    // Each set also gets a descriptor at binding 0. The small fragment set therefore has 1 + 1 = 2
    // descriptors, within the limit asserted above, and the big one has max + 1, just past it.
    ResShader vs(GFX_STAGE_VS, {tex_res(1, 1)}), small(GFX_STAGE_FS, {tex_res(1, 1)}),
        big(GFX_STAGE_FS, {tex_res(1, (uint16_t)max)});
    // The test calls the layout functions directly instead of through the public entry points, so
    // it takes the module's lock itself.
    plat_mutex_lock(&vkp::P.lock);
    vkp::Bindings v{}, f{};
    ASSERT_TRUE(vkp::add_stage(&v, &vs.s, 0) && vkp::add_stage(&f, &small.s, 0));
    const vkp::Layout* a = vkp::layout_pair(&v, &f);
    // Both lists start empty again, so the second pair is measured on its own entries.
    v = {}, f = {};
    ASSERT_TRUE(vkp::add_stage(&v, &vs.s, 0) && vkp::add_stage(&f, &big.s, 0));
    const vkp::Layout* b = vkp::layout_pair(&v, &f);
    plat_mutex_unlock(&vkp::P.lock);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->push);
    EXPECT_TRUE(a->push1);
    // When the fragment set is too big, the push does not fall back to the vertex set, small as
    // that is: with this setting neither set is pushed.
    EXPECT_FALSE(b->push);
    EXPECT_FALSE(b->push1) << max + 1 << " descriptors do not fit";
}

TEST_F(vk_pipeline_build, PushLayoutsUpToTheDeviceLimit) {
    ASSERT_TRUE(vkp::ensure_init());
    const uint32_t max = vkp::P.max_push;
    ASSERT_GE(max, 2u);
    // Binding 0 is one descriptor more.
    ResShader fits(GFX_STAGE_CS, {tex_res(1, (uint16_t)(max - 1))}), over(GFX_STAGE_CS, {tex_res(1, (uint16_t)max)});
    plat_mutex_lock(&vkp::P.lock);
    vkp::Bindings b{};
    ASSERT_TRUE(vkp::add_stage(&b, &fits.s, 0));
    const vkp::Layout* a = vkp::layout_get(&b);
    b = {};
    ASSERT_TRUE(vkp::add_stage(&b, &over.s, 0));
    const vkp::Layout* c = vkp::layout_get(&b);
    plat_mutex_unlock(&vkp::P.lock);
    ASSERT_TRUE(a && c);
    EXPECT_TRUE(a->push);
    EXPECT_FALSE(c->push);
    // This layout is a pushed one, and it has a template as well: the two features do not exclude
    // each other.
    EXPECT_NE(a->tpl[0], VK_NULL_HANDLE) << "templates are on by default";
    EXPECT_NE(vk_pipeline_update_tpl_fn(), nullptr);
}

TEST_F(vk_pipeline_build, EqualResourcesShareOneLayout) {
    ASSERT_TRUE(vkp::ensure_init());
    // two lists the same resources as one in the opposite order, and other differs from one in a
    // single count, 3 instead of 2. Sorting makes the first pair equal; the count is part of what
    // is compared.
    ResShader one(GFX_STAGE_CS, {tex_res(1, 1), tex_res(4, 2)}), two(GFX_STAGE_CS, {tex_res(4, 2), tex_res(1, 1)}),
        other(GFX_STAGE_CS, {tex_res(1, 1), tex_res(4, 3)});
    // The counter is compared as a difference, so layouts made before this point do not matter.
    const uint64_t before = stats().layouts;
    plat_mutex_lock(&vkp::P.lock);
    const vkp::Layout* got[3];
    ResShader* shaders[3] = {&one, &two, &other};
    for (int i = 0; i < 3; i++) {
        vkp::Bindings b{};
        ASSERT_TRUE(vkp::add_stage(&b, &shaders[i]->s, 0));
        got[i] = vkp::layout_get(&b);
    }
    plat_mutex_unlock(&vkp::P.lock);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_NE(got[0], got[2]);
    // Three requests made two layouts: the second was answered from the table.
    EXPECT_EQ(stats().layouts - before, 2u);
}

TEST_F(vk_pipeline_build, TemplatesOffLeaveEveryTemplateNull) {
    restart_module("QUIL_DESC_TEMPLATE", "0");
    EXPECT_EQ(vkp::P.tpl, 0);
    EXPECT_EQ(vk_pipeline_update_tpl_fn(), nullptr);
    EXPECT_EQ(vk_pipeline_push_tpl_fn(), nullptr);
    // Pushing itself does not depend on templates: the plain push function is still there when
    // both template functions are null.
    EXPECT_NE(vk_pipeline_push_fn(), nullptr);
    ResShader cs(GFX_STAGE_CS, {tex_res(1, 1)});
    plat_mutex_lock(&vkp::P.lock);
    vkp::Bindings b{};
    ASSERT_TRUE(vkp::add_stage(&b, &cs.s, 0));
    const vkp::Layout* l = vkp::layout_get(&b);
    plat_mutex_unlock(&vkp::P.lock);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->tpl[0], VK_NULL_HANDLE);
}

TEST_F(vk_pipeline_build, TheSameStateIsBuiltOnce) {
    const GfxShader* vs = census("v_plain_0");
    const GfxShader* fs = census("f_plain_0");
    ASSERT_TRUE(vs && fs);
    const VkPipeState s = draw_state(vs, fs);
    VkPipeState again = s;
    // Strides are set while recording, so they must stay out of the pipeline key. If they were in
    // it, each new stride would build a pipeline of its own.
    again.vstream[0].stride = 64;   // dynamic: the same pipeline
    const VkPipeInfo *i1, *i2;
    VkPipeline p1 = vk_pipeline_graphics(&s, &i1);
    VkPipeline p2 = vk_pipeline_graphics(&again, &i2);
    EXPECT_NE(p1, VK_NULL_HANDLE);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(i1, i2);
    EXPECT_EQ(i1->vs_inputs, gfx_shader_inputs(vs, nullptr));
    EXPECT_EQ(i1->bind_point, VK_PIPELINE_BIND_POINT_GRAPHICS);
    const VkPipeStats st = stats();
    EXPECT_EQ(st.graphics, 1u);
    // Only the second request is a hit; the first one built the pipeline.
    EXPECT_EQ(st.hits, 1u);
    EXPECT_EQ(st.failures, 0u);
}

TEST_F(vk_pipeline_build, FailuresAreRememberedAndLoggedOnce) {
    const GfxShader* vs = census("v_plain_0");
    OwnedShader bad(glsl("frag", kFsBinding9), refl("ps"));
    ASSERT_TRUE(vs && bad.s);
    struct Case {
        const char* what;
        VkPipeState s;
        std::string message;
    };
    VkPipeState binding9 = draw_state(vs, bad), patches = draw_state(vs, census("f_plain_1")),
                mismatch = draw_state(census("f_plain_2"), census("f_plain_1"));
    patches.prim = 14;
    Case cases[] = {
        {"binding 9", binding9,
         "vk_pipeline: graphics pipeline not built: the fragment shader uses binding 9, which its reflection and layout lack"},
        {"patches", patches,
         "vk_pipeline: graphics pipeline not built: patches need tessellation stages, which are not translated"},
        {"stage mismatch", mismatch, "vk_pipeline: graphics pipeline not built: stage mismatch"},
    };
    for (Case& c : cases) {
        // The first pass finds no entry, fails and logs. The second finds the remembered failure
        // and must return the same result without a new line in the log, or a draw repeated each
        // frame would flood it.
        for (int pass = 0; pass < 2; pass++) {
            CaptureLog log;
            const VkPipeInfo* info = nullptr;
            // Starts at a value the call would not produce, so the check for 0 proves that it was
            // written. A null pipeline with pending 0 is final; with pending 1 it means the build
            // is still to come.
            int pending = 7;
            EXPECT_EQ(vk_pipeline_graphics_async(&c.s, &info, &pending, 5), VK_NULL_HANDLE) << c.what;
            const std::string text = log.take();
            EXPECT_EQ(pending, 0) << c.what;
            EXPECT_NE(info, nullptr) << c.what << ": the entry exists, with a null pipeline";
            EXPECT_EQ(count_of(text, c.message), pass == 0 ? 1 : 0) << c.what << " pass " << pass << ":\n" << text;
        }
    }
    // Six requests but three failures: a remembered failure is not counted again.
    EXPECT_EQ(stats().failures, 3u);
}

TEST_F(vk_pipeline_build, AComputeShaderIsBuiltOnce) {
    const GfxShader* cs = census("c_img_0");
    ASSERT_NE(cs, nullptr);
    const VkPipeInfo *i1, *i2;
    // The initialisers run from left to right, so a is the build and b the hit that is counted
    // below.
    VkPipeline a = vk_pipeline_compute(cs, &i1), b = vk_pipeline_compute(cs, &i2);
    EXPECT_NE(a, VK_NULL_HANDLE);
    EXPECT_EQ(a, b);
    EXPECT_EQ(i1, i2);
    EXPECT_EQ(i1->bind_point, VK_PIPELINE_BIND_POINT_COMPUTE);
    EXPECT_EQ(i1->vs_inputs, 0u);
    EXPECT_EQ(stats().compute, 1u);
    EXPECT_EQ(stats().hits, 1u);
    CaptureLog log;
    // The info pointer may be null, and a shader of the wrong stage is turned down with a log line
    // and a null pipeline.
    EXPECT_EQ(vk_pipeline_compute(census("v_plain_0"), nullptr), VK_NULL_HANDLE);
    EXPECT_NE(log.take().find("vk_pipeline: compute pipeline not built: not a compute shader"), std::string::npos);
}

TEST_F(vk_pipeline_build, PipeSyncTurnsBackgroundBuildsOff) {
    struct Case {
        const char* value;
        int on;
    } cases[] = {{nullptr, 1}, {"", 1}, {"0", 1}, {"1", 0}, {"yes", 0}};
    for (const Case& c : cases) {
        // The variable is read by vk_pipeline_async_enable(), so changing it needs no restart of
        // the module. Unset, empty and "0" leave background builds on; other text, such as "yes",
        // turns them off.
        plat_setenv("QUIL_PIPE_SYNC", c.value);
        vk_pipeline_async_enable();
        EXPECT_EQ(vk_pipeline_async_on(), c.on) << (c.value ? c.value : "unset");
    }
    // QUIL_PIPE_SYNC still holds "yes" from the last case, so U.on is seen to follow
    // QUIL_PIPE_WAIT alone.
    plat_setenv("QUIL_PIPE_WAIT", "draw");
    vk_pipeline_async_enable();
    EXPECT_EQ(vkp::U.on, 0);
    plat_setenv("QUIL_PIPE_WAIT", nullptr);
    vk_pipeline_async_enable();
    EXPECT_EQ(vkp::U.on, 1);
}

TEST_F(vk_pipeline_build, ABackgroundBuildWithoutLibraries) {
    const GfxShader* vs = census("v_c1_0");
    const GfxShader* fs = census("f_c1_0");
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    // Cleared after ensure_init(), so the module is already set up and takes the path of a device
    // without libraries even where the device has them. The layout goes back to one shared set to
    // match.
    vkp::P.gpl = 0;
    vk_pipeline_set_indep(0);
    const VkPipeState s = draw_state(vs, fs);
    const VkPipeInfo* info = nullptr;
    int pending = 0;
    // A wait of 0 returns at once with a null pipeline and pending 1, but the entry already
    // exists, so info is set.
    EXPECT_EQ(vk_pipeline_graphics_async(&s, &info, &pending, 0), VK_NULL_HANDLE);
    EXPECT_EQ(pending, 1);
    ASSERT_NE(info, nullptr);
    // The counters are read only once the workers have finished; before that async_built could
    // still be 0.
    idle();
    VkPipeStats st = stats();
    EXPECT_EQ(st.async_built, 1u);
    EXPECT_EQ(st.pending_skips, 1u);
    EXPECT_EQ(st.hits, 0u) << "a miss is no hit";
    const VkPipeInfo* again = nullptr;
    EXPECT_NE(vk_pipeline_graphics_async(&s, &again, &pending, 0), VK_NULL_HANDLE);
    EXPECT_EQ(pending, 0);
    // The finished build fills the entry handed out earlier, so an info pointer taken while the
    // build was pending stays valid.
    EXPECT_EQ(again, info);
    EXPECT_EQ(stats().hits, 1u);
    // Two is the lowest count worker_count() gives in the samples above.
    EXPECT_GE(vkp::A.threads, 2);
}

TEST_F(vk_pipeline_build, AWaitingDrawGetsItsPipeline) {
    const GfxShader* vs = census("v_plain_1");
    const GfxShader* fs = census("f_tex_1");
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    const VkPipeState s = draw_state(vs, fs);
    int pending = 1;
    // The last argument lets the draw wait for the build, so even a first request comes back with
    // a pipeline. pending starts at 1 to show that it is cleared.
    EXPECT_NE(vk_pipeline_graphics_async(&s, nullptr, &pending, 60000), VK_NULL_HANDLE);
    EXPECT_EQ(pending, 0);
    // The draw can return with a linked pipeline while the optimised build is still running, so
    // the counters have to wait for the workers.
    idle();
    if (vkp::P.gpl) {
        // The draw waited with library jobs for the workers, and linked what they built.
        EXPECT_EQ(vkp::U.waits, 1u);
        EXPECT_EQ(vkp::P.g.dlinks, 1u);
        EXPECT_GE(vkp::P.g.links, 1u);
        EXPECT_EQ(vkp::P.g.link_fail, 0u);
        for (int k = 0; k < 4; k++) EXPECT_EQ(vkp::P.g.lib_n[k], 1u) << k << ": each library is built once";
        EXPECT_EQ(vkp::P.g.lib_fail, 0u);
    }
    // Linking and optimising serve the same entry, so one pipeline is counted, with or without
    // libraries.
    EXPECT_EQ(stats().graphics, 1u);
}

TEST_F(vk_pipeline_build, LibrariesLinkWhileTheOptimisedBuildRuns) {
    const GfxShader* vs = census("v_plain_2");
    const GfxShader* fs = census("f_plain_2");
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    if (!vkp::P.gpl) GTEST_SKIP() << "the device has no pipeline libraries";
    const VkPipeState s = draw_state(vs, fs);
    int pending = 0;
    // No wait: the libraries are missing, so the worker links first and builds after.
    EXPECT_EQ(vk_pipeline_graphics_async(&s, nullptr, &pending, 0), VK_NULL_HANDLE);
    EXPECT_EQ(pending, 1);
    idle();
    EXPECT_EQ(vkp::P.g.defer, 1u) << "the draw found its shader libraries missing";
    // One job goes through two steps: the worker links the libraries so that draws can start, puts
    // the job back on the low queue (requeued, as job_lower() counts it), and the optimised
    // pipeline later replaces the linked one (swaps).
    EXPECT_EQ(vkp::P.g.wlinks, 1u);
    EXPECT_EQ(vkp::P.g.requeued, 1u);
    EXPECT_EQ(vkp::P.g.swaps, 1u);
    EXPECT_EQ(vkp::P.g.link_fail, 0u);
    // A second vertex shader with the same fragment shader links from the fragment library it has.
    VkPipeState t = draw_state(census("v_plain_3"), fs);
    EXPECT_NE(vk_pipeline_graphics_async(&t, nullptr, &pending, 60000), VK_NULL_HANDLE);
    idle();
    // Index 2 counts fragment shader libraries and index 1 pre-rasterization ones. The new vertex
    // shader adds to index 1 only.
    EXPECT_EQ(vkp::P.g.lib_n[2], 1u) << "one fragment shader library serves both";
    EXPECT_EQ(vkp::P.g.lib_n[1], 2u);
}

TEST_F(vk_pipeline_build, AFeedbackLoopPipelineIsNeverFastLinked) {
    const GfxShader* vs = census("v_plain_4");
    const GfxShader* fs = census("f_plain_0");
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    VkPipeState s = draw_state(vs, fs);
    s.feedback = 1;
    int pending = 0;
    // The wait still ends with a pipeline, but it comes from a full build: no link is even tried,
    // so there is none to fail either.
    EXPECT_NE(vk_pipeline_graphics_async(&s, nullptr, &pending, 60000), VK_NULL_HANDLE);
    idle();
    EXPECT_EQ(vkp::P.g.links, 0u);
    EXPECT_EQ(vkp::P.g.link_fail, 0u);
    EXPECT_EQ(vkp::U.waits, 0u) << "no libraries to wait for";
    EXPECT_EQ(stats().graphics, 1u);
}

TEST_F(vk_pipeline_build, ADrawWithoutFragmentShaderLinksFourLibraries) {
    const GfxShader* vs = census("v_plain_5");
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    if (!vkp::P.gpl) GTEST_SKIP() << "the device has no pipeline libraries";
    const VkPipeState s = draw_state(vs, nullptr);
    int pending = 0;
    EXPECT_NE(vk_pipeline_graphics_async(&s, nullptr, &pending, 60000), VK_NULL_HANDLE);
    idle();
    EXPECT_GE(vkp::P.g.links, 1u);
    // A missing fragment shader does not drop a part: all four libraries are built once, the one
    // at index 2 included.
    for (int k = 0; k < 4; k++) EXPECT_EQ(vkp::P.g.lib_n[k], 1u) << k;
}

TEST_F(vk_pipeline_build, VertexOutputUnionsGrowWithEachFragmentShader) {
    const GfxShader* vs = census("v_plain_0");
    OwnedShader reads2(glsl("frag", kFsReads2), refl("ps"));
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    if (!vkp::P.gpl) GTEST_SKIP() << "the device has no pipeline libraries";
    const VkPipeState first = draw_state(vs, census("f_plain_0")), second = draw_state(vs, reads2);
    int pending = 0;
    EXPECT_NE(vk_pipeline_graphics_async(&first, nullptr, &pending, 60000), VK_NULL_HANDLE);
    // The first pair has to be finished before the second is asked for; otherwise the union might
    // already include location 2 when the first library is built, and one library would serve
    // both.
    idle();
    EXPECT_NE(vk_pipeline_graphics_async(&second, nullptr, &pending, 60000), VK_NULL_HANDLE);
    idle();
    // The second pair's pre-rasterization library adds location 2; the first one stays.
    GfxShaderIo io[32];
    // 0x7 is locations 0, 1 and 2, all that the two fragment shaders read between them.
    EXPECT_EQ(vkp::vs_union_read(vs, io), 0x7u);
    EXPECT_EQ(vkp::P.g.lib_n[1], 2u);
    EXPECT_EQ(vkp::P.g.link_fail, 0u);
    vkp::LibKeys k1, k2;
    GKey g1, g2;
    // The keys are worked out afresh from the states, after both builds, so they show what a new
    // request would look for now.
    vkp::gkey_fill(&first, &g1);
    vkp::gkey_fill(&second, &g2);
    vkp::lib_keys(&first, &g1, &k1);
    vkp::lib_keys(&second, &g2, &k2);
    // 0x4 is location 2 alone: it is read but not written by the vertex shader, so the library has
    // to supply it. Locations 0 and 1 are not missing.
    EXPECT_EQ(k2.pr.missing, 0x4u);
    EXPECT_EQ(k1.pr.missing, 0x4u) << "the union now covers every fragment shader seen";
    vkp::Lib* lib = nullptr;
    // The key derived again finds the library that the second build stored, so equal states lead
    // to equal keys.
    EXPECT_TRUE(vkp::lib_find(&k2.pr, sizeof k2.pr, &lib));
}

TEST(vk_pipeline_unions, ATypeClashIsLoggedOnceAndTheFirstTypeStays) {
    // The shaders are filled by hand and no device is used: the union code needs only the stage
    // and the interface masks and types. vs has no outputs, so each location a fragment shader
    // reads is missing.
    GfxShader vs{}, f1{}, f2{};
    vs.stage = GFX_STAGE_VS;
    f1.stage = f2.stage = GFX_STAGE_FS;
    f1.in_mask = f2.in_mask = 1u << 3;
    f1.in[3] = {GFX_TYPE_FLOAT, 4, 0};
    f2.in[3] = {GFX_TYPE_SINT, 2, 0};
    VkPipeState s1, s2;
    vk_pipe_state_defaults(&s1);
    s1.vs = &vs;
    s1.fs = &f1;
    s2 = s1;
    s2.fs = &f2;
    GfxShaderIo fin[32];
    testing::internal::CaptureStderr();
    EXPECT_EQ(vkp::vs_union_missing(&s1, fin), 1u << 3);
    EXPECT_EQ(fin[3].type, GFX_TYPE_FLOAT);
    EXPECT_EQ(vkp::vs_union_missing(&s2, fin), 1u << 3);
    EXPECT_EQ(fin[3].type, GFX_TYPE_SINT) << "the pair's own fragment shader decides its library";
    // Repeats the clash on purpose: the result is the same, and the log below must still hold one
    // line.
    EXPECT_EQ(vkp::vs_union_missing(&s2, fin), 1u << 3);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(text, "vk_pipeline: varying 3 read as type 0 and 1 by fragment shaders of one vertex shader"), 1)
        << text;
    GfxShaderIo io[32];
    EXPECT_EQ(vkp::vs_union_read(&vs, io), 1u << 3);
    EXPECT_EQ(io[3].type, GFX_TYPE_FLOAT) << "the union keeps the first type";
    // Packed inputs stay out of the union.
    GfxShader f3{};
    f3.stage = GFX_STAGE_FS;
    f3.in_mask = 1u << 5;
    // The last field marks the input as packed. Location 5 would otherwise join the result; only
    // location 3, from the calls above, is in it.
    f3.in[5] = {GFX_TYPE_FLOAT, 1, 1};
    EXPECT_EQ(vkp::vs_outs(&vs, &f3, io), 1u << 3);
}

TEST(vk_pipeline_queues, PromotionAndLowering) {
    // The checks below expect exact queue contents, so no worker may have put in or taken out a
    // job of its own.
    if (vkp::A.threads) GTEST_SKIP() << "workers exist in this process; the test needs a process of its own";
    plat_mutex_lock(&vkp::P.lock);
    vkp::Job j{};
    j.worker = -1;
    j.low = 1;
    vkp::job_push(&j, vkp::Q_LOW, 0);
    // Promotion moves the job between the two lists and updates its flags together: queue, low and
    // demanded have to agree with the list it is in.
    vkp::job_promote(&j);
    EXPECT_EQ(j.queue, vkp::Q_NORMAL) << "a draw wants it: to the normal queue";
    EXPECT_EQ(j.low, 0);
    EXPECT_EQ(j.demanded, 1);
    EXPECT_EQ(vkp::A.head, &j);
    EXPECT_EQ(vkp::A.low, nullptr);
    // The counter is shared by the process, so it is compared with its value just before the call.
    const uint64_t requeued = vkp::P.g.requeued;
    vkp::job_lower(&j);
    EXPECT_EQ(j.queue, vkp::Q_LOW);
    EXPECT_EQ(j.low, 1);
    EXPECT_EQ(vkp::P.g.requeued, requeued + 1);
    EXPECT_EQ(vkp::A.head, nullptr);
    vkp::Job other{};
    other.worker = -1;
    other.low = 1;
    vkp::job_push(&other, vkp::Q_LOW, 0);
    EXPECT_EQ(vkp::low_pop(), &j) << "a lowered job goes to the front";
    EXPECT_EQ(vkp::low_pop(), &other);
    // An empty low queue gives null.
    EXPECT_EQ(vkp::low_pop(), nullptr);
    // A job held by a prewarm builder is in no queue: neither call moves it.
    vkp::job_lower(&j);
    // Clearing low gives the job the flags of a normal one while it is still in no queue, so
    // job_promote() is tried in that state too.
    j.low = 0;
    vkp::job_promote(&j);
    EXPECT_EQ(vkp::A.head, nullptr);
    EXPECT_EQ(vkp::A.low, nullptr);
    // Both lists are empty again before the lock is released. The jobs live on the stack, so a
    // pointer left in a queue would outlast them.
    plat_mutex_unlock(&vkp::P.lock);
}
