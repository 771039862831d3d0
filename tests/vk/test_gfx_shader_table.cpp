// Translation results become shaders: reflection files checked and read (resources, slots,
// limits), SPIR-V checked and scanned for interface locations and the work-group size, the table
// holding one shader per key, input files read back.
#include <thread>

#include "tests/vk/gfx_shader_fixture.h"

using namespace shader_test;

namespace {

// A SPIR-V module assembled by hand: the header, then instructions.
struct Spirv {
    // The five header words: magic, version 1.0, generator, id bound and a reserved zero. With a
    // bound of 64 the ids 99 and 200 used further down are out of range on purpose.
    std::vector<uint32_t> w{0x07230203u, 0x00010000u, 0, 64, 0};

    // The first word of an instruction has its length in words, itself included, in the high half
    // and the opcode in the low half. op(16, {1, 17, 1, 1, 1}) has five operands and so starts
    // with 6 << 16 | 16.
    Spirv& op(uint32_t code, std::initializer_list<uint32_t> operands) {
        w.push_back((uint32_t)(operands.size() + 1) << 16 | code);
        w.insert(w.end(), operands);
        return *this;
    }
    size_t bytes() const { return w.size() * 4; }
};

// A valid reflection without any resource, for tests where the SPIR-V or the table is what
// matters.
const char kMinimal[] = "{\"stage\": \"vs\", \"cbufs\": [], \"sbufs\": [], \"textures\": [], \"images\": []}";

// Loads a shader from text and words in memory, with no file involved. `bad` starts at -1, so a
// test can see whether it was set: 0 stands for a loaded shader and 2 for one beyond the limits.
// The caller frees the result with gsi::shader_free.
GfxShader* from(const std::string& refl, const Spirv& spv = Spirv{}, int* bad_out = nullptr) {
    int bad = -1;
    GfxShader* s = gsi::shader_from_files(refl.c_str(), refl.size(), spv.w.data(), spv.bytes(), &bad);
    if (bad_out) *bad_out = bad;
    return s;
}

// Repeats one object as the inside of a JSON list, with separators only between the copies; n = 0
// gives an empty list.
std::string objects(const std::string& one, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += (i ? ", " : "") + one;
    return s;
}

}  // namespace

// The text must be a closed object with a stage of exactly a known name; white space around it is
// fine. Unlike the census reader, this check does not take the beginning of a name, so "v" is
// refused.
TEST(gfx_shader_reflection, ValidityOfTheText) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {kMinimal, true},
        {"  \n{\"stage\":\"cs\"}\t\n", true},
        {"{}", false},
        {"{\"stage\": \"gs\"}", false},
        {"{\"stage\": \"v\"}", false},
        {"{\"stage\": \"ps\"", false},
        {"[\"stage\", \"ps\"]", false},
        {"{\"kind\": \"ps\"}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(gsi::reflection_valid(c.text.c_str(), c.text.size()), c.valid) << c.text;
    // The 16 characters are given by length because a NUL sits just before the closing brace;
    // without the length the string would end there and the case would only test an unclosed
    // object.
    const std::string with_nul = std::string("{\"stage\": \"vs\"\0}", 16);
    EXPECT_FALSE(gsi::reflection_valid(with_nul.c_str(), with_nul.size()));
}

TEST(gfx_shader_reflection, ResourcesAndTheirSlots) {
    const std::string refl =
        "{\"stage\": \"ps\",\n"
        " \"cbufs\": [{\"binding\": 1, \"slot\": 3}, {\"binding\": 2, \"slot\": 1}],\n"
        " \"sbufs\": [{\"binding\": 3, \"cb_slot\": 0, \"cb_offset\": 196, \"flags\": 5}],\n"
        " \"textures\": [{\"binding\": 4, \"type\": 3, \"handle\": 10},\n"
        "               {\"binding\": 5, \"type\": 3, \"handle\": 100, \"separate\": true},\n"
        "               {\"binding\": 6, \"cbuf_slot\": 1, \"handle\": 10, \"array\": 4},\n"
        "               {\"binding\": 7, \"cbuf_slot\": 2, \"handle\": 12, \"separate\": false},\n"
        "               {\"binding\": 8, \"handle\": 200}],\n"
        " \"images\": [{\"binding\": 9, \"format\": \"R32Float\", \"type\": 1, \"flags\": 2, \"handle\": 75},\n"
        "             {\"binding\": 10, \"format\": \"Bogus\", \"handle\": 60}],\n"
        " \"tex_queried\": [1, 5, 40, -1, \"x\", 31], \"img_queried\": [1, 0]}";
    GfxShader* s = from(refl);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stage, GFX_STAGE_FS);
    const GfxShaderRes* r;
    ASSERT_EQ(gfx_shader_resources(s, GFX_RES_UBO, &r), 2);
    EXPECT_EQ(r[0].binding, 1);
    EXPECT_EQ(r[0].slot, 3);
    EXPECT_EQ(r[1].slot, 1);
    // An entry without "array" counts as one descriptor.
    EXPECT_EQ(r[0].count, 1);
    EXPECT_EQ(r[0].cbuf_slot, 0);
    ASSERT_EQ(gfx_shader_resources(s, GFX_RES_SSBO, &r), 1);
    // A storage buffer has no slot of its own: cb_slot and cb_offset end up in cbuf_slot and
    // handle.
    EXPECT_EQ(r[0].slot, -1);
    EXPECT_EQ(r[0].cbuf_slot, 0);
    EXPECT_EQ(r[0].handle, 196);
    EXPECT_EQ(r[0].flags, 5);
    ASSERT_EQ(gfx_shader_resources(s, GFX_RES_TEX, &r), 5);
    // Slots from the handle's byte offset: textures (4h - 32) / 8, separate ones (4h - 360) / 8.
    const int16_t tex_slots[] = {1, 5, -1, 2, -1};
    // Handle 10 gives (40 - 32) / 8 = 1, separate handle 100 gives (400 - 360) / 8 = 5, and handle
    // 12 in buffer 2 gives (48 - 32) / 8 = 2. The third entry has handle 10 too, but in buffer 1,
    // and so gets no slot. Handle 200 would give 96, which is not accepted as a slot.
    for (int i = 0; i < 5; i++) EXPECT_EQ(r[i].slot, tex_slots[i]) << i;
    EXPECT_EQ(r[0].cbuf_slot, -1);
    EXPECT_EQ(r[1].separate, 1);
    EXPECT_EQ(r[3].separate, 0);
    EXPECT_EQ(r[2].count, 4);
    ASSERT_EQ(gfx_shader_resources(s, GFX_RES_IMG, &r), 2);
    // 300 - 288 = 12, and the division rounds 12 / 8 down to 1.
    EXPECT_EQ(r[0].slot, 1);   // (4 * 75 - 288) / 8
    EXPECT_EQ(r[0].format, 10);
    EXPECT_EQ(r[0].type, 1);
    EXPECT_EQ(r[0].flags, 2);
    EXPECT_EQ(r[1].slot, -1);   // below the image handles
    // A format name that is not known gives 0 and does not make the reflection invalid.
    EXPECT_EQ(r[1].format, 0);
    // Both queried lists go into one mask. Bits 5 and 31 come from the textures, bit 0 from the
    // images and bit 1 from both; 40, -1 and "x" fit no bit and are passed over.
    EXPECT_EQ(gfx_shader_slot_mask(s), (1u << 0) | (1u << 1) | (1u << 5) | (1u << 31));

    const GfxShaderRes* untouched = r;
    EXPECT_EQ(gfx_shader_resources(s, 4, &untouched), 0);
    // For a kind that does not exist the caller's pointer is left as it was, so only the returned
    // count tells whether it may be used.
    EXPECT_EQ(untouched, r);
    EXPECT_EQ(gfx_shader_resources(s, -1, nullptr), 0);
    gsi::shader_free(s);
}

// Two limits apply: 128 bindings over all lists together, and 1024 descriptors with arrays counted
// in full. The cases sit on either side of each: 100 + 28 against 100 + 29, and 2 * 512 against
// 1000 + 25. The huge array does not fit in 32 bits, so a count cut to that width must not slip
// under the limit.
TEST(gfx_shader_reflection, MoreThanTheLimitsIsRefused) {
    struct Case {
        const char* what;
        std::string refl;
        bool ok;
    };
    const std::string tex = "{\"binding\": 1, \"handle\": 8}";
    const Case cases[] = {
        {"128 bindings", "{\"stage\": \"vs\", \"cbufs\": [" + objects("{\"binding\": 1}", 100) + "], \"textures\": [" +
                             objects(tex, 28) + "]}",
         true},
        {"129 bindings", "{\"stage\": \"vs\", \"cbufs\": [" + objects("{\"binding\": 1}", 100) + "], \"textures\": [" +
                             objects(tex, 29) + "]}",
         false},
        {"1024 descriptors", "{\"stage\": \"ps\", \"textures\": [" + objects("{\"binding\": 1, \"array\": 512}", 2) + "]}",
         true},
        {"1025 descriptors",
         "{\"stage\": \"ps\", \"textures\": [{\"binding\": 1, \"array\": 1000}, {\"binding\": 2, \"array\": 25}]}", false},
        {"one huge array", "{\"stage\": \"ps\", \"images\": [{\"binding\": 1, \"array\": 99999999999}]}", false},
        {"binding above 65535", "{\"stage\": \"ps\", \"cbufs\": [{\"binding\": 65536}]}", false},
        {"negative binding", "{\"stage\": \"ps\", \"sbufs\": [{\"binding\": -1}]}", false},
    };
    for (const Case& c : cases) {
        int bad = -1;
        GfxShader* s = from(c.refl, Spirv{}, &bad);
        EXPECT_EQ(s != nullptr, c.ok) << c.what;
        EXPECT_EQ(bad, c.ok ? 0 : 2) << c.what;
        // Reached with null in the refused cases, so shader_free has to accept null.
        gsi::shader_free(s);
    }
}

TEST(gfx_shader_spirv, CompleteModulesOnly) {
    Spirv header;
    EXPECT_TRUE(gsi::spirv_complete(header.w.data(), header.bytes()));
    Spirv one;
    // A single instruction of six words, beginning at w[5] right after the header; the cases below
    // damage that word.
    one.op(16, {1, 17, 1, 1, 1});
    EXPECT_TRUE(gsi::spirv_complete(one.w.data(), one.bytes()));
    Spirv longer = one;
    longer.w[5] += 1 << 16;   // claims one word more than is left
    EXPECT_FALSE(gsi::spirv_complete(longer.w.data(), longer.bytes()));
    Spirv zero = one;
    // Clears the length and keeps the opcode. A scan that steps by this length would never move
    // on, so zero has to be refused.
    zero.w[5] &= 0xffff;
    EXPECT_FALSE(gsi::spirv_complete(zero.w.data(), zero.bytes()));
    Spirv magic = header;
    // The magic with its bytes reversed, as in a module of the other byte order; such a module is
    // refused and not converted.
    magic.w[0] = 0x03022307;
    EXPECT_FALSE(gsi::spirv_complete(magic.w.data(), magic.bytes()));
    // 42 bytes are no whole number of words, and the 16 bytes in the next check are one word short
    // of the header.
    EXPECT_FALSE(gsi::spirv_complete(one.w.data(), one.bytes() - 2));
    EXPECT_FALSE(gsi::spirv_complete(header.w.data(), 16));

    // A header alone loads, with no interface and a work-group size of 1, 1, 1.
    GfxShader* s = from(kMinimal, header);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->in_mask | s->out_mask, 0u);
    uint32_t local[3];
    gfx_shader_local_size(s, local);
    EXPECT_EQ(std::vector<uint32_t>(local, local + 3), (std::vector<uint32_t>{1, 1, 1}));
    gsi::shader_free(s);
}

TEST(gfx_shader_spirv, InterfaceLocationsAndWorkGroupSize) {
    Spirv m;
    // Follows the order of a real module: execution mode, decorations, types, variables. A
    // variable's location is therefore known before the variable is met. In the variable
    // instructions the operands are pointer type, id and storage class, where 1 is input and 3 is
    // output.
    m.op(16, {20, 17, 8, 4, 2})   // LocalSize 8 4 2
        .op(71, {4, 30, 3})        // input variable 4 at location 3 ...
        .op(71, {4, 31, 0})        // ... with a Component decoration
        .op(71, {8, 11, 0})        // built-in output without a location
        .op(71, {12, 30, 0})
        .op(71, {14, 30, 1})
        .op(21, {1, 32, 0})        // uint
        .op(23, {2, 1, 2})         // uvec2
        .op(32, {3, 1, 2})         // pointer Input uvec2
        .op(59, {3, 4, 1})         // the input
        .op(22, {5, 32})           // float
        .op(23, {6, 5, 4})         // vec4
        .op(32, {7, 3, 6})
        .op(59, {7, 8, 3})         // gl_Position
        .op(21, {9, 32, 1})        // int
        .op(28, {10, 9, 30})       // int[]
        .op(32, {11, 3, 10})
        .op(59, {11, 12, 3})       // output 0: int array
        .op(32, {13, 3, 5})
        .op(59, {13, 14, 3})       // output 1: float
        .op(59, {13, 15, 3})       // no location: skipped
        .op(71, {16, 30, 5})
        .op(59, {99, 16, 3})       // pointer type out of range: skipped
        .op(71, {18, 30, 6})
        .op(32, {17, 3, 200})      // pointee out of range: read as id 0
        .op(59, {17, 18, 3});
    GfxShader* s = from(kMinimal, m);
    ASSERT_NE(s, nullptr);
    GfxShaderIo in[32], out[32];
    EXPECT_EQ(gfx_shader_inputs(s, in), 1u << 3);
    EXPECT_EQ(in[3].type, GFX_TYPE_UINT);
    EXPECT_EQ(in[3].comps, 2);
    // Set because the input has a Component decoration, even with component 0; the outputs have
    // none and stay at 0.
    EXPECT_EQ(in[3].packed, 1);
    // 0x43 is bits 0, 1 and 6, for the variables 12, 14 and 18. Location 5 is missing because its
    // variable names a type id beyond the bound.
    EXPECT_EQ(gfx_shader_outputs(s, out), 0x43u);
    // The variable itself is valid and keeps its location, but its type cannot be resolved, so it
    // is reported with type 0 and four components.
    EXPECT_EQ(out[6].type, 0);
    EXPECT_EQ(out[6].comps, 4);
    // Arrays are looked through to their element, here a single signed int.
    EXPECT_EQ(out[0].type, GFX_TYPE_SINT);
    EXPECT_EQ(out[0].comps, 1);
    EXPECT_EQ(out[1].type, GFX_TYPE_FLOAT);
    EXPECT_EQ(out[1].comps, 1);
    EXPECT_EQ(out[1].packed, 0);
    uint32_t local[3];
    gfx_shader_local_size(s, local);
    EXPECT_EQ(std::vector<uint32_t>(local, local + 3), (std::vector<uint32_t>{8, 4, 2}));
    gsi::shader_free(s);

    // An id bound above 1,048,576 skips the scan.
    m.w[3] = (1u << 20) + 1;
    s = from(kMinimal, m);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->in_mask | s->out_mask, 0u);
    EXPECT_EQ(s->local[0], 1u);
    gsi::shader_free(s);
}

// Drives the disk loader and the table directly, with result files written by hand, so no
// translator is needed.
class gfx_shader_table : public ShaderLayer {
  protected:
    void SetUp() override {
        ShaderLayer::SetUp();
        gsi::paths();
        // The use-mask preload logs when it ends: let it end before a test reads the log.
        gsi::use_preload_wait();
        plat_file_mkdir_p(cache.c_str());
    }
    // Writes the pair of files that make up one stored result. Both are named by the key, and
    // disk_load needs both to be good.
    void put_result(const uint8_t key[32], const std::string& refl, const Spirv& spv = Spirv{}) {
        write_file(cache_file(key, ".res.json"), refl);
        write_file(cache_file(key, ".spv"), std::string_view((const char*)spv.w.data(), spv.bytes()));
    }
};

TEST_F(gfx_shader_table, MalformedReflectionsAreCountedAndLoggedSparingly) {
    std::string log = capture_stderr([&] {
        for (int i = 1; i <= 9; i++) {
            // Only the first byte changes, which is enough to give every round a key of its own.
            uint8_t key[32] = {(uint8_t)i};
            put_result(key, i % 2 ? "{}" : "{\"stage\": \"gs\"}");
            EXPECT_EQ(gsi::disk_load(key, nullptr), nullptr);
        }
    });
    for (int c = 1; c <= 9; c++) {
        // The first three are logged, after that only counts that are powers of two: 4 and 8 show
        // up, while 5, 6, 7 and 9 are counted in silence. A cache full of bad files therefore
        // cannot flood the log.
        const bool logged = c <= 3 || c == 4 || c == 8;
        EXPECT_EQ(log.find("is malformed, translating again (" + std::to_string(c) + " so far)") != std::string::npos,
                  logged)
            << c << "\n" << log;
    }
    EXPECT_EQ(gsi::n_bad.load(), 9);

    // Over the limits: logged and refused, nothing stops.
    uint8_t key[32] = {0xee};
    // 129 bindings, one too many. The text is well formed, so it gets a message of its own and not
    // the one about malformed files.
    put_result(key, "{\"stage\": \"ps\", \"textures\": [" + objects("{\"binding\": 1}", 129) + "]}");
    log = capture_stderr([&] { EXPECT_EQ(gsi::disk_load(key, nullptr), nullptr); });
    EXPECT_NE(log.find(key_text(key) + ".res.json goes beyond 128 bindings or 1024 descriptors"), std::string::npos)
        << log;

    // Missing files, and a bad SPIR-V beside a good reflection, fail silently.
    uint8_t other[32] = {0xab};
    log = capture_stderr([&] { EXPECT_EQ(gsi::disk_load(other, nullptr), nullptr); });
    Spirv cut;
    cut.op(16, {1, 17, 1, 1, 1});
    // The instruction still claims six words but only five are left, so the module is incomplete
    // while the reflection beside it is good.
    cut.w.pop_back();
    put_result(other, kMinimal, cut);
    log += capture_stderr([&] { EXPECT_EQ(gsi::disk_load(other, nullptr), nullptr); });
    EXPECT_EQ(log, "");
}

TEST_F(gfx_shader_table, OneShaderPerKeyWhateverTheRace) {
    uint8_t key[32] = {7, 7};
    put_result(key, kMinimal);
    // Repeated because which thread inserts first changes from run to run; one round could easily
    // miss an overlap.
    for (int round = 0; round < 20; round++) {
        GfxShader* got[2] = {};
        // Each thread loads a copy of its own from disk and keeps only what mem_insert returns.
        // For the thread that comes second this must be the shader already in the table, so a
        // caller may not go on using the pointer it passed in.
        std::thread a([&] { got[0] = gsi::mem_insert(gsi::disk_load(key, nullptr)); });
        std::thread b([&] { got[1] = gsi::mem_insert(gsi::disk_load(key, nullptr)); });
        // Each thread writes its own element without a lock, so both have to be joined before
        // `got` is read.
        a.join();
        b.join();
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(gsi::mem_find(key), got[0]);
        EXPECT_EQ(gsi::n_keys.load(), 1u);
        // Empties the table so that the next round races for a missing key again; the pointers in
        // `got` are not used after this.
        gfx_shader_drop_memory();
        EXPECT_EQ(gsi::n_keys.load(), 0u);
        EXPECT_EQ(gsi::mem_find(key), nullptr);
    }
}

TEST_F(gfx_shader_table, InputFilesMustHoldExactlyTheirParts) {
    const uint32_t length = 100, c1_len = 12;
    // Builds an input file with the sizes in the head and those in the control section set
    // separately, so that a case can make them disagree. The file has 24 bytes of head, 152 of
    // answers and 2176 of control section, which puts the code at 2352 and the c1 bytes behind it.
    auto make = [&](uint32_t len, uint32_t c1, uint32_t ctl_len, uint32_t ctl_c1) {
        std::vector<uint8_t> f(2352 + len + c1, 0);
        const uint32_t head[6] = {0x49535850u, 1, 4, len, c1, 152};
        memcpy(f.data(), head, sizeof head);
        f[24] = 4;   // tex_type[0]
        memcpy(f.data() + 176 + 1792, &ctl_c1, 4);
        memcpy(f.data() + 176 + 1796, &ctl_len, 4);
        // Each byte holds its own position, so code[5] must read 5 and c1[0] must read 100, the
        // first position after the code.
        for (uint32_t i = 0; i < len + c1; i++) f[2352 + i] = (uint8_t)i;
        return f;
    };
    // For a length of 100 and 12 c1 bytes the control section has to give 100 - 12 = 88 for the c1
    // block; 87 is refused further down.
    std::vector<uint8_t> good = make(length, c1_len, length, length - c1_len);
    gsi::Inputs in;
    ASSERT_TRUE(gsi::in_parse(good.data(), good.size(), &in));
    EXPECT_EQ(in.stage, 4);
    EXPECT_EQ(in.length, length);
    EXPECT_EQ(in.c1_len, c1_len);
    EXPECT_EQ(in.a.tex_type[0], 4);
    EXPECT_EQ(in.code[5], 5);
    EXPECT_EQ(in.c1[0], (uint8_t)length);

    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // One byte more is refused just like one byte less: the size must match the sum of the parts
    // exactly.
    EXPECT_FALSE(gsi::in_parse(longer.data(), longer.size(), &in));
    EXPECT_FALSE(gsi::in_parse(good.data(), good.size() - 1, &in));
    std::vector<uint8_t> v2 = good;
    // Changes the second word of the head from 1 to 2 and nothing else.
    v2[4] = 2;
    EXPECT_FALSE(gsi::in_parse(v2.data(), v2.size(), &in));
    // The control section must agree with the file on the code length and the c1 block.
    std::vector<uint8_t> other = make(length, c1_len, length + 1, length - c1_len);
    EXPECT_FALSE(gsi::in_parse(other.data(), other.size(), &in));
    other = make(length, c1_len, length, length - c1_len - 1);
    EXPECT_FALSE(gsi::in_parse(other.data(), other.size(), &in));
    // One byte less than the head, so the size must be checked before the lengths in the head are
    // read.
    EXPECT_FALSE(gsi::in_parse(good.data(), 23, &in));
}
