// SPIR-V changes for pipelines, on modules compiled from GLSL or assembled from text here, each
// result checked with spirv-val, read back with spirv-dis and, where it matters, with the shader
// layer's own reflection.
#include <algorithm>
#include <regex>

#include "tests/vk/vk_pipeline_fixture.h"

using namespace pipeline_test;

namespace {

// The module as spirv-dis prints it (friendly names, no header, no indent).
std::string dis(const uint32_t* w, uint64_t n) {
    // The temporary directory must outlive the shell call, since spirv-dis reads the module from a
    // file in it.
    TempDir d;
    // n counts 32-bit words, as in the functions under test, so the file is n * 4 bytes long.
    const std::string path = d.write("m.spv", std::string((const char*)w, n * 4));
    std::string out;
    EXPECT_EQ(shell("spirv-dis --no-header --no-indent " + path, &out), 0) << out;
    return out;
}
std::string dis(const std::vector<uint32_t>& w) { return dis(w.data(), w.size()); }

// Assembles SPIR-V text into words. A failed run of spirv-as is recorded as a test failure with
// its log, and the result is an empty vector, so a test that goes on to use the words checks for
// that first.
std::vector<uint32_t> assemble(const std::string& text) {
    TempDir d;
    const std::string src = d.write("m.spvasm", text), out = d.at("m.spv");
    std::string log;
    if (shell("spirv-as --target-env vulkan1.1 -o " + out + " " + src, &log) != 0) {
        ADD_FAILURE() << log;
        return {};
    }
    // The file comes back as bytes. Copying them into a vector of words gives the alignment that a
    // cast of the string's buffer would not promise.
    const std::string bytes = read_file(out);
    std::vector<uint32_t> w(bytes.size() / 4);
    memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

// Finds the first line that contains the text anywhere in it, or -1 if none does. Callers that
// index with the result assert its range first, because -1 would become a huge index.
int index_of(const std::vector<std::string>& v, const std::string& what) {
    for (size_t i = 0; i < v.size(); i++)
        if (v[i].find(what) != std::string::npos) return (int)i;
    return -1;
}

// Holds a module returned by the patch functions, which is released with free(). A null pointer,
// their answer for "nothing done", is fine here. Don't copy an Owned: both copies would free the
// same words.
struct Owned {
    uint32_t* w = nullptr;
    uint64_t n = 0;
    ~Owned() { free(w); }
};

// Writes location 0 alone, so any other location counts as missing. It already declares float,
// vec4 and the pointer to an output vec4, which the test on reusing types relies on.
const char* const kVertex = R"(#version 450
layout(location = 0) out vec4 o0;
void main() { o0 = vec4(0.25); gl_Position = vec4(0.0); }
)";

// The names c0 and c1 matter: spirv-dis prints them as %c0 and %c1, and the dual-source test
// searches for those.
const char* const kTwoOutputs = R"(#version 450
layout(location = 0) out vec4 c0;
layout(location = 1) out vec4 c1;
void main() { c0 = vec4(1.0); c1 = vec4(0.5); }
)";

// Three resources in set 0 with a gap at binding 1, so a result that merely counted bindings up
// from 0 would differ from the real numbers.
const char* const kResources = R"(#version 450
layout(set = 0, binding = 0) uniform A { vec4 a; };
layout(set = 0, binding = 2) uniform B { vec4 b; };
layout(set = 0, binding = 3) uniform sampler2D t;
layout(location = 0) out vec4 c;
void main() { c = a + b + texture(t, vec2(0.5)); }
)";

// Declares the interlock capability and extension but has no instruction or execution mode that
// needs them, so both can go and the module stays valid.
const char* const kInterlockDeclared = R"(
OpCapability Shader
OpCapability FragmentShaderPixelInterlockEXT
OpExtension "SPV_EXT_fragment_shader_interlock"
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
%void = OpTypeVoid
%fn = OpTypeFunction %void
%main = OpFunction %void None %fn
%l = OpLabel
OpReturn
OpFunctionEnd
)";

// The same shader with the ordering mode and a begin/end pair, which depend on the capability;
// dropping it here would make the module invalid.
const char* const kInterlockUsed = R"(
OpCapability Shader
OpCapability FragmentShaderPixelInterlockEXT
OpExtension "SPV_EXT_fragment_shader_interlock"
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main"
OpExecutionMode %main OriginUpperLeft
OpExecutionMode %main PixelInterlockOrderedEXT
%void = OpTypeVoid
%fn = OpTypeFunction %void
%main = OpFunction %void None %fn
%l = OpLabel
OpBeginInvocationInterlockEXT
OpEndInvocationInterlockEXT
OpReturn
OpFunctionEnd
)";

// Redeclares gl_PerVertex with 8 clip distances and 1 cull distance, 9 in all. Without write_cull
// the cull array is still a member of the block but nothing accesses it; with it, one store does.
std::string cull_vertex(bool write_cull) {
    return std::string(R"(#version 450
out gl_PerVertex { vec4 gl_Position; float gl_ClipDistance[8]; float gl_CullDistance[1]; };
void main() {
    gl_Position = vec4(0.0);
    for (int i = 0; i < 8; i++) gl_ClipDistance[i] = 1.0;
)") + (write_cull ? "    gl_CullDistance[0] = 1.0;\n" : "") + "}\n";
}

}  // namespace

TEST(vk_pipeline_spirv, MissingVertexOutputsAreAddedWithConstantValues) {
    const std::vector<uint32_t> w = glsl("vert", kVertex);
    ASSERT_FALSE(w.empty());
    // The array is indexed by location, and the bit mask passed below selects the entries to add:
    // bits 2, 3 and 5.
    GfxShaderIo io[32] = {};
    io[2] = {GFX_TYPE_FLOAT, 4, 0};
    io[3] = {GFX_TYPE_UINT, 2, 0};
    io[5] = {GFX_TYPE_SINT, 0, 0};   // 0 components: four
    Owned o;
    o.w = vkp::spirv_add_outputs(w.data(), w.size(), 1u << 2 | 1u << 3 | 1u << 5, io, &o.n);
    ASSERT_NE(o.w, nullptr);
    EXPECT_EQ(spirv_val(o.w, o.n), "");
    // Word 3 of a SPIR-V header is the id bound, which has to be above every id in use, so new ids
    // must raise it.
    EXPECT_GT(o.w[3], w[3]) << "the id bound grows";

    // The shader layer's reflection of the result sees the three new outputs with their types.
    std::vector<uint32_t> out(o.w, o.w + o.n);
    OwnedShader s(out, refl("vs"));
    ASSERT_NE(s.s, nullptr);
    GfxShaderIo got[32];
    // Location 0 was there before and has to survive: 1 + 4 + 8 + 32 gives a mask of 45.
    EXPECT_EQ(gfx_shader_outputs(s, got), 1u | 1u << 2 | 1u << 3 | 1u << 5);
    EXPECT_EQ(got[2].type, GFX_TYPE_FLOAT);
    EXPECT_EQ(got[2].comps, 4);
    EXPECT_EQ(got[3].type, GFX_TYPE_UINT);
    EXPECT_EQ(got[3].comps, 2);
    EXPECT_EQ(got[5].type, GFX_TYPE_SINT);
    EXPECT_EQ(got[5].comps, 4);

    // The new variables: listed by the entry point, decorated after the existing annotations,
    // declared right before the first function, initialised to (0, 0, 0, 1.0) or null.
    const std::string text = dis(o.w, o.n);
    const std::vector<std::string> v = lines(text);
    std::smatch m;
    std::vector<std::string> vars;
    // The order fixes what vars holds for the checks below: [0] is the float output, [1] the uint
    // one and [2] the sint one.
    for (int loc : {2, 3, 5}) {
        const std::regex deco("OpDecorate (%[0-9A-Za-z_]+) Location " + std::to_string(loc));
        ASSERT_TRUE(std::regex_search(text, m, deco)) << loc << "\n" << text;
        vars.push_back(m[1]);
    }
    const int ep = index_of(v, "OpEntryPoint");
    ASSERT_GE(ep, 0);
    // SPIR-V requires input and output variables to be listed in the entry point's interface.
    for (const std::string& var : vars) EXPECT_NE(v[ep].find(" " + var), std::string::npos) << v[ep];
    // first_new starts past the last line so that the first match lowers it. If a new decoration
    // stood among the old ones, last_existing_annotation would lie behind it and the comparison
    // below would fail.
    int last_existing_annotation = -1, first_new = (int)v.size();
    for (int i = 0; i < (int)v.size(); i++) {
        const bool ann = v[i].rfind("OpDecorate", 0) == 0 || v[i].rfind("OpMemberDecorate", 0) == 0;
        bool is_new = false;
        for (const std::string& var : vars) is_new |= v[i].rfind("OpDecorate " + var + " ", 0) == 0;
        if (ann && !is_new) last_existing_annotation = i;
        if (is_new && i < first_new) first_new = i;
    }
    EXPECT_EQ(first_new, last_existing_annotation + 1) << text;
    // The trailing space keeps OpFunctionEnd and similar names from matching. The index must be
    // above 0 because the line before it is read next.
    const int func = index_of(v, "OpFunction ");
    ASSERT_GT(func, 0);
    // The variable for location 5, the highest one, comes last, directly ahead of the function.
    EXPECT_NE(v[func - 1].find(vars[2] + " = OpVariable"), std::string::npos) << v[func - 1];
    const std::regex float4(vars[0] + " = OpVariable %[0-9A-Za-z_]+ Output (%[0-9A-Za-z_]+)");
    ASSERT_TRUE(std::regex_search(text, m, float4)) << text;
    // The backreferences demand the same id for the first three components; the fourth is captured
    // separately. The search replaces m, so from here m[1] is the id of zero and m[2] the id of
    // one.
    const std::regex comp(m[1].str() + " = OpConstantComposite %v4float (%\\w+) \\1 \\1 (%\\w+)");
    ASSERT_TRUE(std::regex_search(text, m, comp)) << text;
    // The newline ends the number, so the shader's own constant 0.25 can't pass for 0.
    EXPECT_TRUE(std::regex_search(text, std::regex(m[1].str() + " = OpConstant %float 0\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(m[2].str() + " = OpConstant %float 1\n"))) << text;
    const std::regex uint2(vars[1] + " = OpVariable %[0-9A-Za-z_]+ Output (%\\w+)");
    ASSERT_TRUE(std::regex_search(text, m, uint2));
    EXPECT_TRUE(std::regex_search(text, std::regex(m[1].str() + " = OpConstantNull %v2uint"))) << text;
}

TEST(vk_pipeline_spirv, AddingOutputsReusesTheModulesTypes) {
    // The module declares float and vec4 already; a float vec4 output adds no type.
    const std::vector<uint32_t> w = glsl("vert", kVertex);
    GfxShaderIo io[32] = {};
    io[1] = {GFX_TYPE_FLOAT, 4, 0};
    Owned o;
    o.w = vkp::spirv_add_outputs(w.data(), w.size(), 1u << 1, io, &o.n);
    ASSERT_NE(o.w, nullptr);
    EXPECT_EQ(spirv_val(o.w, o.n), "");
    // SPIR-V forbids declaring the same scalar or vector type twice, but repeated pointer types
    // can pass validation, so the declarations are counted before and after as well.
    const std::string before = dis(w), after = dis(o.w, o.n);
    for (const char* type : {"OpTypeFloat", "OpTypeVector", "OpTypePointer Output %v4float"})
        EXPECT_EQ(count_of(after, type), count_of(before, type)) << type;
    // Entry point +1 word, a 4-word decoration, and constant zero, one, composite and variable.
    EXPECT_EQ(o.n, w.size() + 1 + 4 + 4 + 4 + 7 + 5);
}

TEST(vk_pipeline_spirv, OutputsCannotBeAddedToBrokenModules) {
    const std::vector<uint32_t> w = glsl("vert", kVertex);
    GfxShaderIo io[32] = {};
    io[2] = {GFX_TYPE_FLOAT, 4, 0};
    // The header takes five words. After it, each instruction's first word has its length in words
    // in the high half and its opcode in the low half; 54 is OpFunction.
    size_t func = 5;
    while (func < w.size() && (w[func] & 0xFFFF) != 54) func += w[func] >> 16;
    ASSERT_LT(func, w.size());
    // Cut just before the first function: the declarations remain, but the place where new
    // variables go is missing.
    std::vector<uint32_t> no_function(w.begin(), w.begin() + (long)func);
    std::vector<uint32_t> zero_count = w, past_end = w, huge_bound = w;
    huge_bound[3] = 0xFFFFFFFFu;   // new ids would wrap around
    // Word 5 starts the first instruction. With its length cleared, a walk that trusted it would
    // never advance.
    zero_count[5] &= 0xFFFF;
    // A length of the whole module plus one, counted from word 5, ends beyond the array.
    past_end[5] = (uint32_t)(w.size() + 1) << 16 | (w[5] & 0xFFFF);
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
    } cases[] = {
        {"no function", no_function},
        {"a word count of 0", zero_count},
        {"a word count past the end", past_end},
        {"only a header", std::vector<uint32_t>(w.begin(), w.begin() + 5)},
        {"an id bound at the limit of 32 bits", huge_bound},
    };
    for (const Case& c : cases) {
        uint64_t n = 99;
        uint32_t* r = vkp::spirv_add_outputs(c.words.data(), c.words.size(), 1u << 2, io, &n);
        EXPECT_EQ(r, nullptr) << c.what;
        // Null in the expected case, where free does nothing; it matters if a case wrongly returns
        // a module.
        free(r);
    }
}

TEST(vk_pipeline_spirv, DualSourcePresentsOutputOneAsTheSecondSource) {
    const std::vector<uint32_t> w = glsl("frag", kTwoOutputs);
    Owned o;
    o.w = vkp::spirv_dual_source(w.data(), w.size(), &o.n);
    ASSERT_NE(o.w, nullptr);
    // The location is rewritten in place from 1 to 0, and the one added instruction, the Index
    // decoration, takes four words.
    EXPECT_EQ(o.n, w.size() + 4);
    EXPECT_EQ(spirv_val(o.w, o.n), "");
    const std::string text = dis(o.w, o.n);
    const std::vector<std::string> v = lines(text);
    const int loc = index_of(v, "OpDecorate %c1 Location 0");
    ASSERT_GE(loc, 0) << text;
    EXPECT_EQ(v[loc + 1], "OpDecorate %c1 Index 1");
    // Both outputs now share location 0, which is valid because c1 has index 1 while c0 keeps the
    // default index 0.
    EXPECT_GE(index_of(v, "OpDecorate %c0 Location 0"), 0);

    const std::vector<uint32_t> one = glsl("frag", R"(#version 450
layout(location = 0) out vec4 c0;
void main() { c0 = vec4(1.0); }
)");
    uint64_t n = 0;
    EXPECT_EQ(vkp::spirv_dual_source(one.data(), one.size(), &n), nullptr) << "no output at location 1";
}

TEST(vk_pipeline_spirv, SetsAndBindingsMove) {
    const std::vector<uint32_t> w = glsl("frag", kResources);
    uint32_t found[8];
    ASSERT_EQ(vkp::spirv_bindings(w.data(), w.size(), found, 8), 3);
    // Sorted so that the test doesn't depend on the order in which the bindings are reported.
    std::vector<uint32_t> b(found, found + 3);
    std::sort(b.begin(), b.end());
    EXPECT_EQ(b, (std::vector<uint32_t>{0, 2, 3}));

    Owned set;
    set.w = vkp::spirv_set(w.data(), w.size(), 1);
    // spirv_set gives back no length: it changes operands without adding or removing words, so the
    // input's size applies. The same goes for spirv_rebind below.
    set.n = w.size();
    EXPECT_EQ(spirv_val(set.w, set.n), "");
    const std::string s1 = dis(set.w, set.n);
    EXPECT_EQ(count_of(s1, "DescriptorSet 1"), 3) << s1;
    EXPECT_EQ(count_of(s1, "DescriptorSet 0"), 0) << s1;

    Owned moved;
    moved.w = vkp::spirv_rebind(w.data(), w.size(), 5);
    moved.n = w.size();
    EXPECT_EQ(spirv_val(moved.w, moved.n), "");
    ASSERT_EQ(vkp::spirv_bindings(moved.w, moved.n, found, 8), 3);
    b.assign(found, found + 3);
    std::sort(b.begin(), b.end());
    // An offset of 5 turns 2 into 7 and 3 into 8.
    EXPECT_EQ(b, (std::vector<uint32_t>{0, 7, 8})) << "binding 0, the shared buffer, stays";
}

TEST(vk_pipeline_spirv, AnUnusedInterlockCapabilityIsRemoved) {
    const std::vector<uint32_t> declared = assemble(kInterlockDeclared), used = assemble(kInterlockUsed);
    ASSERT_FALSE(declared.empty());
    ASSERT_FALSE(used.empty());
    Owned o;
    // The 8 is the limit on clip and cull distances together, which plays no part for this
    // fragment shader.
    o.w = vkp::spirv_fixup(declared.data(), declared.size(), 8, &o.n);
    ASSERT_NE(o.w, nullptr);
    EXPECT_EQ(spirv_val(o.w, o.n), "");
    const std::string text = dis(o.w, o.n);
    EXPECT_EQ(text.find("Interlock"), std::string::npos) << text;
    // The extension's name is in lower case, so the search for "Interlock" above would miss it.
    EXPECT_EQ(text.find("SPV_EXT_fragment_shader_interlock"), std::string::npos) << text;
    EXPECT_NE(text.find("OpCapability Shader"), std::string::npos);

    uint64_t n = 0;
    // Null means that nothing had to change and no module was allocated, so n is not looked at.
    EXPECT_EQ(vkp::spirv_fixup(used.data(), used.size(), 8, &n), nullptr) << "a shader that uses it keeps it";
}

TEST(vk_pipeline_spirv, AnUnusedCullDistanceBeyondTheLimitIsRemoved) {
    const std::vector<uint32_t> w = glsl("vert", cull_vertex(false));
    // Makes sure the compiler kept the unused member; otherwise there would be nothing to remove
    // and the checks below would prove nothing.
    ASSERT_NE(dis(w).find("BuiltIn CullDistance"), std::string::npos);
    Owned o;
    o.w = vkp::spirv_fixup(w.data(), w.size(), 8, &o.n);
    ASSERT_NE(o.w, nullptr) << "clip 8 + cull 1 exceed a limit of 8";
    EXPECT_EQ(spirv_val(o.w, o.n), "");
    const std::string text = dis(o.w, o.n);
    EXPECT_EQ(text.find("CullDistance"), std::string::npos) << text;
    // The member's debug name has to go along with it, since the struct no longer has a member 2.
    EXPECT_EQ(text.find("OpMemberName %gl_PerVertex 2"), std::string::npos) << text;
    // The newline shows that the type list ends after the position and the clip array.
    EXPECT_NE(text.find("%gl_PerVertex = OpTypeStruct %v4float %_arr_float_uint_8\n"), std::string::npos) << text;

    uint64_t n = 0;
    EXPECT_EQ(vkp::spirv_fixup(w.data(), w.size(), 9, &n), nullptr) << "a limit of 9 fits both";
    // Dropping the cull distance would still leave 8 clip distances over a limit of 7, so the
    // module is left as it was.
    EXPECT_EQ(vkp::spirv_fixup(w.data(), w.size(), 7, &n), nullptr) << "the clip array alone exceeds 7";
    const std::vector<uint32_t> writes = glsl("vert", cull_vertex(true));
    EXPECT_EQ(vkp::spirv_fixup(writes.data(), writes.size(), 8, &n), nullptr) << "a written cull distance stays";
    const std::vector<uint32_t> plain = glsl("vert", kVertex);
    EXPECT_EQ(vkp::spirv_fixup(plain.data(), plain.size(), 8, &n), nullptr);
}

TEST(vk_pipeline_spirv, SubgroupUseIsReadFromTheLeadingCapabilities) {
    // Both shaders update the same kind of buffer; subgroupAdd is what makes the compiler declare
    // a subgroup capability in this one.
    const std::vector<uint32_t> with = glsl("comp", R"(#version 450
#extension GL_KHR_shader_subgroup_arithmetic : require
layout(local_size_x = 32) in;
layout(set = 0, binding = 1) buffer B { float v[]; };
void main() { v[gl_GlobalInvocationID.x] = subgroupAdd(v[gl_GlobalInvocationID.x]); }
)");
    const std::vector<uint32_t> without = glsl("comp", R"(#version 450
layout(local_size_x = 32) in;
layout(set = 0, binding = 1) buffer B { float v[]; };
void main() { v[gl_GlobalInvocationID.x] *= 2.0; }
)");
    EXPECT_EQ(vkp::uses_subgroup_ops(with.data(), with.size()), 1);
    EXPECT_EQ(vkp::uses_subgroup_ops(without.data(), without.size()), 0);
}

class vk_pipeline_spirv_device : public VkValidated {};

TEST_F(vk_pipeline_spirv_device, PatchedModulesBecomeShaderModules) {
    const std::vector<uint32_t> w = glsl("vert", cull_vertex(false));
    GfxShaderIo io[32] = {};
    io[4] = {GFX_TYPE_FLOAT, 3, 0};
    Owned o;
    o.w = vkp::spirv_add_outputs(w.data(), w.size(), 1u << 4, io, &o.n);
    ASSERT_NE(o.w, nullptr);
    VkShaderModule m = vkp::make_module(o.w, o.n);
    EXPECT_NE(m, VK_NULL_HANDLE);
    // Destroyed before m is used again for the second module, whose handle would otherwise
    // overwrite this one.
    if (m) vkDestroyShaderModule(vk->device, m, nullptr);
    const std::vector<uint32_t> declared = assemble(kInterlockDeclared);
    // Passed in as assembled, without a call to spirv_fixup here, so the removal has to happen
    // within make_module.
    m = vkp::make_module(declared.data(), declared.size());
    EXPECT_NE(m, VK_NULL_HANDLE) << "the interlock capability the device lacks is gone";
    if (m) vkDestroyShaderModule(vk->device, m, nullptr);
}
