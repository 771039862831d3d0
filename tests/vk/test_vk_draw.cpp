// The draw side of the replay on the validated device: recorded draws of census shaders reach
// pixels with the index conversions (quads, byte indices, restart) and indirect draws; dispatches
// find their storage buffer through the driver constant bank, also with indirect arguments; the
// constant bank and support buffer hold their fields at their offsets; an unchanged draw skips
// its descriptor build, also after bind records that change nothing it reads, and the skip's check
// stops on a bound slot changed behind its back; texture types are kept per slot and derived only
// for the slots a shader asks about, and their check stops on a stale one; and device-local mirrors: what the GPU writes into one reaches guest
// memory by the fence, CPU writes between submissions reach the mirror, bytes beside a GPU write
// keep the CPU's, pools that cannot be mirrored stay imported and keep working, a buffer made
// ahead for a pool becomes its mirror holding the guest bytes or is freed untaken, and verify mode
// finds a mirror page that was changed behind guest memory's back; a draw that
// samples the target it writes reads a fresh copy (at most eight copies, the ninth said once), and
// an armed frame dump is handed each draw with its state, notes what the replay met (draws, render
// enables and conditions, an indexed draw's streams, positions and mesh files) and snapshots a
// watched buffer from its mirror.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "runtime/nvn/gfx.h"
#include "runtime/present/vk_dump.h"
#include "runtime/vk/vk_draw_internal.h"
#include "tests/vk/gfx_shader_fixture.h"
#include "tests/vk/vk_replay_fixture.h"

using namespace replay_test;
using namespace shader_test;

namespace {

constexpr int32_t kRGBA8 = 37, kRGBA32F = 46;
constexpr int kTriangles = 4, kStrip = 5, kQuads = 7;

// A program of census shaders, with the NVN stage numbers in the control sections.
struct Prog {
    std::vector<ShaderProgram> stages;
    prog_t p = {};
    explicit Prog(std::initializer_list<std::pair<const char*, uint32_t>> list) {
        for (const auto& [name, nvn_stage] : list) {
            stages.push_back(program_of(census_shader(name)));
            stages.back().put(1812, nvn_stage);
        }
        p.magic = MAGIC_PROG;
        p.nstage = (uint32_t)stages.size();
        for (size_t i = 0; i < stages.size(); i++)
            p.sd[i] = {(uint64_t)(uintptr_t)stages[i].code.data(), (uint64_t)(uintptr_t)stages[i].control.data()};
        static uint64_t serial = 7000;
        p.serial = ++serial;
    }
    p_bind_program bind() const { return {(uint64_t)(uintptr_t)&p, 3, 0}; }
};

class DrawTest : public ReplayTest {
  protected:
    static inline TempDir* dir;
    static void SetUpTestSuite() {
        dir = new TempDir;
        plat_setenv("QUIL_SHADER_CACHE", dir->at("shaders").c_str());
        plat_setenv("QUIL_XLATE", xlate_path().c_str());
        plat_setenv("QUIL_PIPELINE_CACHE", dir->at("pipeline-cache.bin").c_str());
    }
    static void TearDownTestSuite() {
        ReplayTest::TearDownTestSuite();
        vk_pipeline_shutdown();
        for (const char* k : {"QUIL_SHADER_CACHE", "QUIL_XLATE", "QUIL_PIPELINE_CACHE"}) plat_setenv(k, nullptr);
        delete dir;
    }
};
using vk_draw_pixels = DrawTest;
// A suite whose device comes up with one setting (each test runs in a process of its own).
template <class Setting>
class DrawTestWith : public DrawTest {
  protected:
    static inline ScopedEnv* env;
    static void SetUpTestSuite() {
        env = new ScopedEnv(Setting::key, Setting::value);
        DrawTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        DrawTest::TearDownTestSuite();
        delete env;
    }
};
struct MirrorMemory {
    static constexpr const char *key = "QUIL_MEMORY", *value = "mirror";
};
struct VerifyMemory {
    static constexpr const char *key = "QUIL_MEMORY", *value = "verify";
};
struct NoFeedback {
    static constexpr const char *key = "QUIL_FEEDBACK", *value = "0";
};
// Pools mirrored in device-local memory whatever the machine's automatic choice.
class vk_draw_mirror : public DrawTestWith<MirrorMemory> {
  protected:
    void SetUp() override {
        DrawTest::SetUp();
        ASSERT_EQ(vk_mem_mode(), VK_MEM_MIRROR) << "the device came up before QUIL_MEMORY was set";
    }
    static uint64_t stat(int i) {
        uint64_t s[VK_MIRROR_STAT_N];
        vk_mem_mirror_stats(s);
        return s[i];
    }
};
// Mirrors compared with guest memory after every submission.
class vk_draw_verify : public DrawTestWith<VerifyMemory> {
  protected:
    void SetUp() override {
        DrawTest::SetUp();
        ASSERT_EQ(vk_mem_mode(), VK_MEM_VERIFY) << "the device came up before QUIL_MEMORY was set";
    }
    static std::array<int64_t, 3> verified() {
        std::array<int64_t, 3> v;
        vk_mem_verify_stats(v.data());
        return v;
    }
};
struct BindSkipCheck {
    static constexpr const char *key = "QUIL_BIND_SKIP", *value = "check";
};
struct TexMemoCheck {
    static constexpr const char *key = "QUIL_TEX_MEMO", *value = "check";
};
using vk_draw_dispatch = DrawTest;
using vk_draw_skip = DrawTest;
using vk_draw_skip_check = DrawTestWith<BindSkipCheck>;
using vk_draw_type_check = DrawTestWith<TexMemoCheck>;

// Pool layout of the draw tests.
constexpr uint64_t kUbo = 0x0, kVerts = 0x1000, kIdx = 0x2000, kArgs = 0x3000;

// Colour (0.4, 0.8, 0, 0.8) through a fragment shader that halves it: 51, 102, 0, 102.
constexpr uint32_t kDrawn = 0x66006633;

void put_scene(GuestPool& pool) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(pool.ptr(kUbo), identity, sizeof identity);
    // 0-3 the left half of the target, 4-7 the right half, each as a quad.
    const float xy[8][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}, {0, -1}, {1, -1}, {1, 1}, {0, 1}};
    for (int v = 0; v < 8; v++) {
        const float vert[8] = {xy[v][0], xy[v][1], 0, 1, 0.4f, 0.8f, 0, 0.8f};
        memcpy(pool.ptr(kVerts + 32 * v), vert, sizeof vert);
    }
}

// Everything a draw of the census pair v_plain_0 / f_plain_0 into tex needs.
Stream& scene(Stream& s, GuestPool& pool, const Tex& tex, const Prog& prog) {
    p_set_rt rt = {};
    rt.n = 1;
    rt.color[0] = &tex.t;
    p_clear_color clear = {0, 15, {0, 0, 0, 0}};
    p_bind_vattr va = {0, 2, {(uint32_t)kRGBA32F, (uint32_t)kRGBA32F | 16u << 8}};
    p_bind_vstream vs = {0, 1, {{32, 0}}};
    p_bind_vbuf vb = {0, 1, {{pool.at(kVerts), 8 * 32}}};
    s.op(OP_SET_RT, rt).op(OP_CLEAR_COLOR, clear).op(OP_BIND_PROGRAM, prog.bind());
    s.op(OP_BIND_UBO, p_bind_buf{0, 0, pool.at(kUbo), 64}).op(OP_BIND_VATTR, va).op(OP_BIND_VSTREAM, vs);
    return s.op(OP_BIND_VBUF, vb);
}

std::vector<uint32_t> texels(const Tex& tex) {
    std::vector<uint32_t> px(tex.t.d.width * tex.t.d.height);
    NVNcopyRegion r = {0, 0, 0, (int32_t)tex.t.d.width, (int32_t)tex.t.d.height, 1};
    vk_read_texels(&tex.t, nullptr, &r, (uint8_t*)px.data(), 0, 0);
    return px;
}

bool near(uint32_t a, uint32_t b) {
    for (int c = 0; c < 32; c += 8)
        if (std::abs((int)(a >> c & 255) - (int)(b >> c & 255)) > 1) return false;
    return true;
}

// Which halves of an 8x8 target a draw covered: bit 0 left, bit 1 right; -1 for anything else.
int halves(const std::vector<uint32_t>& px) {
    int got = 0;
    for (int half = 0; half < 2; half++) {
        int drawn = 0, blank = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 4 * half; x < 4 * half + 4; x++) {
                drawn += near(px[8 * y + x], kDrawn);
                blank += px[8 * y + x] == 0;
            }
        if (drawn == 32) got |= 1 << half;
        else if (blank != 32) return -1;
    }
    return got;
}

struct DrawCase {
    const char* name;
    int prim, count, first;
    int itype;   // -1 not indexed, 0 to 2 byte, short, int; 3 short indices drawn indirectly
    std::vector<uint32_t> indices;
    int restart;
    int expect;   // halves()
};

TEST_F(vk_draw_pixels, draws_and_their_index_conversions_cover_what_they_should) {
    const std::vector<DrawCase> cases = {
        {"a quad", kQuads, 4, 0, -1, {}, 0, 1},
        {"two quads", kQuads, 8, 0, -1, {}, 0, 3},
        {"a trailing partial quad is dropped", kQuads, 7, 0, -1, {}, 0, 1},
        {"a quad from the fifth vertex", kQuads, 4, 4, -1, {}, 0, 2},
        {"byte indices", kTriangles, 6, 0, 0, {0, 1, 2, 0, 2, 3}, 0, 1},
        {"short indices", kTriangles, 6, 0, 1, {4, 5, 6, 4, 6, 7}, 0, 2},
        {"int indices", kTriangles, 12, 0, 2, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, 0, 3},
        {"indexed quads", kQuads, 8, 0, 1, {4, 5, 6, 7, 0, 1, 2, 3}, 0, 3},
        {"byte strips with restart", kStrip, 9, 0, 0, {0, 1, 3, 2, 0xff, 4, 5, 7, 6}, 1, 3},
        {"indirect short indices", kTriangles, 6, 0, 3, {0, 1, 2, 0, 2, 3}, 0, 1},
        {"indirect short indices at an offset", kTriangles, 6, 0, 4, {4, 5, 6, 4, 6, 7}, 0, 2},
    };
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_plain_0", 1}});
    // Indices of an indirect draw at the start of a pool of their own and at an offset (which the
    // CPU driver of the test machine ignores for indexed indirect draws: the replay copies them).
    GuestPool ipool(64 * 1024);
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int size = c.itype == 0 ? 1 : c.itype == 2 ? 4 : 2;   // 3 and 4: short indices drawn indirectly
        for (size_t i = 0; i < c.indices.size(); i++) memcpy(pool.ptr(kIdx + size * i), &c.indices[i], size);
        memset(ipool.ptr(0), 0, 64);
        for (size_t i = 0; i < c.indices.size(); i++) memcpy(ipool.ptr(size * i), &c.indices[i], size);
        const uint32_t args[5] = {(uint32_t)c.count, 1, 0, 0, 0};
        memcpy(pool.ptr(kArgs), args, sizeof args);
        Stream s;
        scene(s, pool, tex, prog).op(OP_PRIM_RESTART, p_prim_restart{c.restart, 0xff});
        if (c.itype < 0) s.op(OP_DRAW, p_draw{c.prim, c.first, c.count, 0, 1, 0});
        else if (c.itype < 3) s.op(OP_DRAW_IDX, p_draw_idx{c.prim, c.itype, c.count, 0, 0, 1, pool.at(kIdx)});
        else if (c.itype == 3) s.op(OP_DRAW_IDX_IND, p_draw_idx_ind{c.prim, 1, ipool.at(0), pool.at(kArgs)});
        else s.op(OP_DRAW_IDX_IND, p_draw_idx_ind{c.prim, 1, pool.at(kIdx), pool.at(kArgs)});
        s.op(OP_PRIM_RESTART, p_prim_restart{0, 0}).end();
        const uint64_t draws = vk_exec_frame.draws;
        run(s);
        EXPECT_EQ(vk_exec_frame.draws - draws, 1u);
        const std::vector<uint32_t> px = texels(tex);
        EXPECT_EQ(halves(px), c.expect) << std::hex << "texel 0 " << px[0] << ", texel 7 " << px[7];
    }
}

TEST_F(vk_draw_pixels, a_misaligned_short_index_buffer_drops_its_draws_only) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_plain_0", 1}});
    const uint16_t right[6] = {4, 5, 6, 4, 6, 7};
    memcpy(pool.ptr(kIdx + 1), right, sizeof right);
    memcpy(pool.ptr(kIdx + 0x100), right, sizeof right);
    Stream s;
    scene(s, pool, tex, prog);
    for (int i = 0; i < 2; i++) s.op(OP_DRAW_IDX, p_draw_idx{kTriangles, 1, 6, 0, 0, 1, pool.at(kIdx + 1)});
    s.op(OP_DRAW_IDX, p_draw_idx{kTriangles, 1, 6, -4, 0, 1, pool.at(kIdx + 0x100)}).end();
    const std::string log = capture_stderr([&] { run(s); });
    EXPECT_EQ(count_of(log, "is not aligned to its index size: draw skipped"), 1) << log;
    // The base vertex of the last draw moves its quad to the left half.
    EXPECT_EQ(halves(texels(tex)), 1);
}

TEST_F(vk_draw_pixels, a_line_loop_closes_and_a_line_strip_does_not) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_plain_0", 1}});
    // A square through the texel centres at x and y of -0.875 and -0.125, as vertices 8 to 11.
    const float c0 = -0.875f, c3 = -0.125f, sq[4][2] = {{c0, c0}, {c3, c0}, {c3, c3}, {c0, c3}};
    for (int v = 0; v < 4; v++) {
        const float vert[8] = {sq[v][0], sq[v][1], 0, 1, 0.4f, 0.8f, 0, 0.8f};
        memcpy(pool.ptr(kVerts + 32 * (8 + v)), vert, sizeof vert);
    }
    constexpr int kLineLoop = 2, kLineStrip = 3;
    struct Case {
        const char* name;
        int prim;
        bool closed;   // the edge from the last vertex back to the first is drawn
    } cases[] = {{"line loop", kLineLoop, true}, {"line strip", kLineStrip, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        scene(s, pool, tex, prog).op(OP_DRAW, p_draw{c.prim, 8, 4, 0, 1, 0}).end();
        run(s);
        const std::vector<uint32_t> px = texels(tex);
        // The target's rows run from the top (y = 1) down. Texels (0, 5) and (0, 6) lie on the
        // closing edge only, (1, 7) and (2, 7) on the first edge.
        for (int y : {5, 6}) EXPECT_EQ(near(px[8 * y], kDrawn), c.closed) << "texel (0, " << y << ")";
        for (int x : {1, 2}) EXPECT_TRUE(near(px[56 + x], kDrawn)) << "texel (" << x << ", 7)";
    }
}

TEST_F(vk_draw_pixels, a_fragment_shader_samples_the_texture_bound_to_its_slot) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8), src(pool, 0x20000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_tex_0", 1}});   // colour * 0.5 * texture
    vk_texture_register(5, &src.t, nullptr);
    samp_par nearest = {};
    nearest.lod_max = 16;
    vk_sampler_register(3, &nearest);
    p_clear_tex fill = {};
    fill.tex = &src.t;
    fill.r = {0, 0, 0, 8, 8, 1};
    fill.mask = 0xf;
    const float texel[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    memcpy(fill.c, texel, sizeof texel);
    p_bind_handles h = {1, 0, 1, 0, 0, {}};
    h.h[0] = 5 | 3ull << 20;
    Stream s;
    s.op(OP_CLEAR_TEX, fill);
    scene(s, pool, tex, prog).op(OP_BIND_TEX, h).op(OP_DRAW, p_draw{kQuads, 0, 4, 0, 1, 0}).end();
    run(s);
    // (0.4, 0.8, 0, 0.8) * 0.5 * (1, 0.5, 0.25, 1) = (0.2, 0.2, 0, 0.4): bytes 51, 51, 0, 102.
    const std::vector<uint32_t> px = texels(tex);
    EXPECT_TRUE(near(px[0], 0x66003333u)) << std::hex << px[0];
    EXPECT_EQ(px[7], 0u) << std::hex << px[7];

    // The same handle again is served by the descriptor memo; once its slot holds another
    // texture, the draw samples that one.
    Tex other(pool, 0x30000, kRGBA8, 8, 8);
    const float texel_b[4] = {0.5f, 1.0f, 1.0f, 0.5f};
    fill.tex = &other.t;
    memcpy(fill.c, texel_b, sizeof texel_b);
    struct Step {
        const char* name;
        const Tex* at_slot;
        uint32_t want;
        bool hit;
    } steps[] = {
        {"unchanged", &src, 0x66003333u, true},
        // (0.4, 0.8, 0, 0.8) * 0.5 * (0.5, 1, 1, 0.5) = (0.1, 0.4, 0, 0.2): bytes 26, 102, 0, 51.
        {"another texture in the slot", &other, 0x3300661au, false},
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(k.name);
        if (k.at_slot != &src) vk_texture_register(5, &k.at_slot->t, nullptr);
        Stream again;
        again.op(OP_CLEAR_TEX, fill);
        scene(again, pool, tex, prog).op(OP_BIND_TEX, h).op(OP_DRAW, p_draw{kQuads, 0, 4, 0, 1, 0}).end();
        const uint64_t hits = vk_draw_impl::tex_desc_hits;
        run(again);
        EXPECT_EQ(vk_draw_impl::tex_desc_hits > hits, k.hit);
        EXPECT_TRUE(near(texels(tex)[0], k.want)) << std::hex << texels(tex)[0];
    }
}

TEST_F(vk_draw_pixels, a_restart_index_the_device_cannot_take_is_warned_once) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_plain_0", 1}});
    // Short indices with restart index 0xff: Vulkan restarts short indices only at 0xffff, so the
    // strips are drawn without restart.
    const uint16_t idx[4] = {0, 1, 3, 2};
    memcpy(pool.ptr(kIdx), idx, sizeof idx);
    Stream s;
    scene(s, pool, tex, prog).op(OP_PRIM_RESTART, p_prim_restart{1, 0xff});
    for (int i = 0; i < 2; i++) s.op(OP_DRAW_IDX, p_draw_idx{kStrip, 1, 4, 0, 0, 1, pool.at(kIdx)});
    s.op(OP_PRIM_RESTART, p_prim_restart{0, 0}).end();
    const uint64_t draws = vk_exec_frame.draws;
    const std::string log = capture_stderr([&] { run(s); });
    EXPECT_EQ(count_of(log, "primitive restart index 0xff with 2-byte indices is not replayed"), 1) << log;
    EXPECT_EQ(vk_exec_frame.draws - draws, 2u);
    EXPECT_EQ(halves(texels(tex)), 1);
}

TEST_F(vk_draw_pixels, transform_feedback_keeps_whole_records_that_fit) {
    if (!vk->has_transform_feedback) GTEST_SKIP() << "the device has no transform feedback";
    GuestPool pool(1 * MiB);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_xfb", 0}});
    // Outputs 0 and 1 (generic varyings 0x20 and 0x21), three components each: 24-byte records.
    ShaderProgram& vs = prog.stages[0];
    vs.control[220] = 0x20;
    vs.control[221] = 0x21;
    vs.control[1244] = vs.control[1245] = 3;
    vs.put(1768, 2);
    vs.put(1756, 24);
    // Vertex v: attribute 0 = (v + 1, v + 2, v + 3), attribute 1 = (10, 100); the shader's rows
    // 11-13 are the identity and rows 14-16 twice it, so each record is p, 2p with
    // p = ((v + 1) * 10, (v + 2) * 100, v + 3).
    for (int v = 0; v < 3; v++) {
        const float a[8] = {v + 1.0f, v + 2.0f, v + 3.0f, 0, 10, 100, 0, 0};
        memcpy(pool.ptr(kVerts + 32 * v), a, sizeof a);
    }
    float rows[17][4] = {};
    for (int i = 0; i < 3; i++) rows[11 + i][i] = 1, rows[14 + i][i] = 2;
    memcpy(pool.ptr(kUbo), rows, sizeof rows);
    memset(pool.ptr(kArgs), 0xcc, 0x100);
    p_set_rt rt = {};
    rt.n = 1;
    rt.color[0] = &tex.t;
    p_bind_vattr va = {0, 2, {(uint32_t)kRGBA32F, (uint32_t)kRGBA32F | 16u << 8}};
    p_bind_vstream vst = {0, 1, {{32, 0}}};
    p_bind_vbuf vb = {0, 1, {{pool.at(kVerts), 3 * 32}}};
    Stream s;
    s.op(OP_SET_RT, rt).op(OP_BIND_PROGRAM, prog.bind()).op(OP_BIND_VATTR, va).op(OP_BIND_VSTREAM, vst);
    s.op(OP_BIND_VBUF, vb);
    for (int i = 0; i < 4; i++) s.op(OP_BIND_UBO, p_bind_buf{0, i, pool.at(kUbo), sizeof rows});
    s.op(OP_RASTER_DISCARD, p_flag{1, 0}).op(OP_XFB_BIND, p_xfb_bind{pool.at(kArgs), 48});
    s.op(OP_XFB_ACTIVE, p_flag{1, 0}).op(OP_DRAW, p_draw{0, 0, 3, 0, 1, 0}).op(OP_XFB_ACTIVE, p_flag{0, 0});
    s.op(OP_RASTER_DISCARD, p_flag{0, 0}).end();
    run(s);
    for (int r = 0; r < 2; r++) {
        float f[6];
        memcpy(f, pool.ptr(kArgs + 24 * r), sizeof f);
        const float p[3] = {(r + 1) * 10.0f, (r + 2) * 100.0f, r + 3.0f};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(f[k], p[k]) << "record " << r << " output 0 component " << k;
            EXPECT_EQ(f[3 + k], 2 * p[k]) << "record " << r << " output 1 component " << k;
        }
    }
    for (int i = 48; i < 0x100; i++) ASSERT_EQ(pool.ptr(kArgs)[i], 0xcc) << "byte " << i << " past the bound size";
}

// ---------------------------------------------------------------------------------------------
// Dispatches and the constant bank

TEST_F(vk_draw_dispatch, a_dispatch_finds_its_storage_buffer_through_the_constant_bank) {
    GuestPool pool(1 * MiB);
    Prog prog({{"c_buf_1", 5}});   // 64 invocations; invocation i adds i + 2 to word i % 16
    const uint32_t groups[3] = {2, 1, 1};
    memcpy(pool.ptr(kArgs), groups, sizeof groups);
    for (int indirect = 0; indirect < 2; indirect++) {
        SCOPED_TRACE(indirect ? "indirect" : "direct");
        memset(pool.ptr(kVerts), 0, 64);
        Stream s;
        s.op(OP_BIND_PROGRAM, prog.bind()).op(OP_BIND_SSBO, p_bind_buf{5, 0, pool.at(kVerts), 64});
        if (indirect) s.op(OP_DISPATCH_IND, p_dispatch_ind{pool.at(kArgs), 0});
        else s.op(OP_DISPATCH, p_dispatch{2, 1, 1, 0, 0});
        s.end();
        run(s);
        const uint32_t* v = (const uint32_t*)pool.ptr(kVerts);
        // Word k gets (k + 2) + (k + 18) + (k + 34) + (k + 50) per work group.
        for (uint32_t k = 0; k < 16; k++) EXPECT_EQ(v[k], 2 * (4 * k + 104)) << "word " << k;
    }
}

TEST(vk_draw_c0, the_bank_holds_each_stage_s_tables_at_its_offsets) {
    p_bind_buf ssbo[16] = {}, ubo[16] = {};
    for (int i = 0; i < 16; i++) {
        ssbo[i] = {0, i, 0x1000000000ull + 0x100 * i, 0x100000040ull + i};   // the size keeps its low 32 bits
        ubo[i] = {5, i, 0x2000000000ull + 0x10 * i, 0x20u + i};
    }
    const uint32_t dim[3] = {3, 4, 5};
    struct Case {
        int stage;
        uint32_t table;   // 0: none
    } cases[] = {{0, 0x110}, {1, 0x510}, {5, 0x310}, {2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        uint8_t bank[2048];
        memset(bank, 0xAB, sizeof bank);
        vk_c0_fill(bank, c.stage, ssbo, ubo, dim, 77);
        std::array<uint8_t, 2048> want{};
        auto put = [&](uint32_t at, const void* p, size_t n) { memcpy(want.data() + at, p, n); };
        if (c.table)
            for (int i = 0; i < 16; i++) {
                const uint64_t a = 0x1000000000ull + 0x100 * i;
                const uint32_t size = 0x40u + i;
                put(c.table + 16 * i, &a, 8);
                put(c.table + 16 * i + 8, &size, 4);
            }
        if (c.stage == 5) {
            put(0x200, dim, 12);
            for (int i = 0; i < 16; i++) {
                const uint64_t a = 0x2000000000ull + 0x10 * i;
                const uint32_t size = 0x20u + i;
                put(0x210 + 16 * i, &a, 8);
                put(0x210 + 16 * i + 8, &size, 4);
            }
        } else if (c.table) {
            const float max_point = 2047.0f;
            const uint32_t base_instance = 77;
            put(0x610, &max_point, 4);
            put(0x644, &base_instance, 4);
        }
        EXPECT_EQ(memcmp(bank, want.data(), sizeof bank), 0);
    }
}

TEST(vk_draw_c0, the_support_buffer_holds_the_render_size_scales_and_point_size) {
    struct Case {
        float w, h, point;
        float inv[2], point_out;
    } cases[] = {{1280, 720, 3, {2 / 1280.0f, 2 / 720.0f}, 3}, {0, 16, 0, {0, 0.125f}, 1}};
    for (const Case& c : cases) {
        uint8_t buf[1408];
        vk_support_fill(buf, c.w, c.h, c.point);
        std::array<uint8_t, 1408> want{};
        const float size[2] = {c.w, c.h}, one = 1.0f;
        memcpy(want.data() + 0x90, c.inv, 8);
        memcpy(want.data() + 0xa0, size, 8);
        for (int i = 0; i < 73; i++) memcpy(want.data() + 0xc0 + 16 * i, &one, 4);
        memcpy(want.data() + 0x570, &c.point_out, 4);
        EXPECT_EQ(memcmp(buf, want.data(), sizeof buf), 0) << c.w << "x" << c.h;
    }
}

// ---------------------------------------------------------------------------------------------
// The descriptor build skip

// Quads over the left and right half of the target, drawn by a program that reads the vertex
// stage's uniform buffer at slot 3 and no texture; a copy of that buffer lies at kUbo + 0x100.
struct HalvesScene {
    GuestPool pool{1 * MiB};
    Tex tex{pool, 0x10000, kRGBA8, 8, 8};
    Prog prog{{"v_plain_0", 0}, {"f_plain_0", 1}};
    const p_draw left = {kQuads, 0, 4, 0, 1, 0}, right = {kQuads, 4, 4, 0, 1, 0};
    HalvesScene() {
        put_scene(pool);
        memcpy(pool.ptr(kUbo + 0x100), pool.ptr(kUbo), 64);
    }
};

TEST_F(vk_draw_skip, an_unchanged_draw_skips_its_build_and_a_new_binding_does_not) {
    HalvesScene h;
    auto& [pool, tex, prog, left, right] = h;
    p_bind_handles unread = {1, 0, 1, 0, 0, {}};
    unread.h[0] = 5 | 3ull << 20;
    struct Case {
        const char* name;
        std::function<void(Stream&)> between;
        uint64_t skips;
    } cases[] = {
        {"the same bindings", [](Stream&) {}, 1},
        {"the same uniform buffer bound again", [&](Stream& s) { s.op(OP_BIND_UBO, p_bind_buf{0, 0, pool.at(kUbo), 64}); }, 1},
        {"a texture in a slot the program does not read", [&](Stream& s) { s.op(OP_BIND_TEX, unread); }, 1},
        {"another uniform buffer", [&](Stream& s) { s.op(OP_BIND_UBO, p_bind_buf{0, 0, pool.at(kUbo + 0x100), 64}); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        scene(s, pool, tex, prog).op(OP_DRAW, left);
        c.between(s);
        s.op(OP_DRAW, right).end();
        const uint64_t skips = vk_draw_impl::bind_skips;
        run(s);
        EXPECT_EQ(vk_draw_impl::bind_skips - skips, c.skips);
        EXPECT_EQ(halves(texels(tex)), 3);
    }
}

TEST_F(vk_draw_skip_check, a_bound_slot_changed_without_a_bind_op_stops_the_check) {
    HalvesScene h;
    auto& [pool, tex, prog, left, right] = h;
    const uint64_t skips = vk_draw_impl::bind_skips;
    Stream s;
    scene(s, pool, tex, prog).op(OP_DRAW, left).op(OP_DRAW, right).end();
    run(s);
    EXPECT_EQ(vk_draw_impl::bind_skips, skips) << "the check builds every draw";
    EXPECT_EQ(halves(texels(tex)), 3);
    p_set_rt rt = {};
    rt.n = 1;
    rt.color[0] = &tex.t;
    EXPECT_DEATH(
        {
            vk_exec_ctx()->ubo[0][0].addr = pool.at(kUbo + 0x100);
            Stream again;
            again.op(OP_SET_RT, rt).op(OP_DRAW, left).end();
            run(again);
        },
        "descriptor build skip check: bound slots changed without a bind op");
}

TEST(vk_draw_skip_verdict, the_check_names_the_first_difference_of_a_build_it_would_have_skipped) {
    struct Case {
        int cmds;
        bool writes, counts;
        const char* want;
    } cases[] = {{0, false, false, nullptr}, {2, true, true, "descriptor commands"}, {0, true, true, "other writes"},
                 {0, false, true, "other census counts"}};
    for (const Case& c : cases) {
        const char* got = vk_draw_impl::skip_check_verdict(c.cmds, c.writes, c.counts);
        EXPECT_STREQ(got ? got : "(none)", c.want ? c.want : "(none)") << c.cmds << c.writes << c.counts;
    }
}

// Draws of f_tex_0 (it asks for the type of texture slot 0 only) with texture handles h at slots.
struct TypeScene {
    GuestPool pool{1 * MiB};
    Tex tex{pool, 0x10000, kRGBA8, 8, 8}, a{pool, 0x20000, kRGBA8, 8, 8}, b{pool, 0x30000, kRGBA8, 8, 8};
    Prog p{{"v_plain_0", 0}, {"f_tex_0", 1}}, q{{"v_plain_0", 0}, {"f_tex_0", 1}};
    TypeScene() {
        put_scene(pool);
        memset(pool.ptr(0x20000), 0xff, 0x20000);   // both textures white
        vk_texture_register(5, &a.t, nullptr);
        vk_texture_register(6, &b.t, nullptr);
        samp_par nearest = {};
        nearest.lod_max = 16;
        vk_sampler_register(3, &nearest);
    }
    static uint64_t handle(int id) { return (uint64_t)id | 3ull << 20; }
    // One draw of prog with handle h at fragment slot `slot`; the texture types it derived.
    uint64_t draw(const Prog& prog, int slot, uint64_t h) {
        p_bind_handles b = {1, slot, 1, 0, 0, {}};
        b.h[0] = h;
        Stream s;
        scene(s, pool, tex, prog).op(OP_BIND_TEX, b).op(OP_DRAW, p_draw{kQuads, 0, 4, 0, 1, 0}).end();
        const uint64_t before = vk_draw_impl::type_lookups;
        run(s);
        return vk_draw_impl::type_lookups - before;
    }
};

TEST_F(vk_draw_skip, texture_types_are_kept_per_slot_and_derived_for_the_slots_a_shader_asks_about) {
    TypeScene t;
    EXPECT_GT(t.draw(t.p, 0, TypeScene::handle(5)), 0u) << "the first lookup derives the types";
    struct Step {
        const char* name;
        const Prog* prog;
        int slot, id;
        bool reregister;
        uint64_t derived;
    } steps[] = {
        {"another program over the same handles", &t.q, 0, 5, false, 0},
        {"another texture in the slot the shader reads", &t.p, 0, 6, false, 1},
        {"a texture in a slot the shader does not ask about", &t.p, 5, 5, false, 0},
        {"the read slot's texture registered anew", &t.p, 0, 6, true, 1},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        if (st.reregister) vk_texture_register(6, &t.a.t, nullptr);
        EXPECT_EQ(t.draw(*st.prog, st.slot, TypeScene::handle(st.id)), st.derived);
        EXPECT_NE(texels(t.tex)[0], 0u) << "the draw is drawn";
    }
}

TEST_F(vk_draw_type_check, a_kept_texture_type_that_differs_from_a_lookup_stops_the_check) {
    TypeScene t;
    const uint64_t first = t.draw(t.p, 0, TypeScene::handle(5));
    EXPECT_GT(first, 2u);
    EXPECT_EQ(t.draw(t.p, 5, TypeScene::handle(5)), 2u) << "the check derives slot 0's two types again";
    EXPECT_DEATH(
        {
            vk_draw_impl::AC[1].tt[0] = GFX_TEX_3D;
            t.draw(t.p, 7, TypeScene::handle(5));
        },
        "kept texture types of stage 1 slot 0 differ from a lookup");
}

TEST_F(vk_draw_skip, a_repeated_draw_takes_its_shaders_and_pipeline_from_the_memo) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_plain_0", 1}}), other({{"v_plain_0", 0}, {"f_plain_1", 1}});
    const p_draw left = {kQuads, 0, 4, 0, 1, 0}, right = {kQuads, 4, 4, 0, 1, 0};
    struct Case {
        const char* name;
        const Prog* second;
        uint64_t shader_hits, pipe_hits;
    } cases[] = {{"another program", &other, 0, 0}, {"the same program and state", &prog, 1, 1}};
    // The memo outlives submissions: each case's first draw misses (no draw before it, or one of `other`).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream s;
        scene(s, pool, tex, prog).op(OP_DRAW, left).op(OP_BIND_PROGRAM, c.second->bind()).op(OP_DRAW, right).end();
        const uint64_t sh = vk_draw_impl::memo_hits[0], pi = vk_draw_impl::memo_hits[1];
        run(s);
        EXPECT_EQ(vk_draw_impl::memo_hits[0] - sh, c.shader_hits);
        EXPECT_EQ(vk_draw_impl::memo_hits[1] - pi, c.pipe_hits);
        const std::vector<uint32_t> px = texels(tex);
        EXPECT_TRUE(near(px[0], kDrawn)) << std::hex << px[0];
        EXPECT_NE(px[7], 0u) << "the second draw is drawn";
    }
}

TEST_F(vk_draw_skip, bind_statistics_count_repeated_draws_and_skipped_builds) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    memcpy(pool.ptr(kUbo + 0x100), pool.ptr(kUbo), 64);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_plain_0", 1}}), other({{"v_plain_0", 0}, {"f_plain_1", 1}});
    const p_draw left = {kQuads, 0, 4, 0, 1, 0}, right = {kQuads, 4, 4, 0, 1, 0};
    struct Case {
        const char* name;
        bool rebind;
        uint64_t same_prog, same_all, bind_skip;
    } cases[] = {{"the same bindings", false, 1, 1, 1}, {"another uniform buffer", true, 1, 0, 0}};
    const int was = vk_draw_impl::BS.on;
    vk_draw_impl::BS.on = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A draw of another program first: only the last draw repeats the one before it.
        Stream s;
        scene(s, pool, tex, other).op(OP_DRAW, left).op(OP_BIND_PROGRAM, prog.bind()).op(OP_DRAW, left);
        if (c.rebind) s.op(OP_BIND_UBO, p_bind_buf{0, 0, pool.at(kUbo + 0x100), 64});
        s.op(OP_DRAW, right).end();
        const vk_draw_impl::BindStats before = vk_draw_impl::BS;
        run(s);
        const vk_draw_impl::BindStats& now = vk_draw_impl::BS;
        EXPECT_EQ(now.draws - before.draws, 3u);
        EXPECT_EQ(now.same_prog - before.same_prog, c.same_prog);
        EXPECT_EQ(now.same_all - before.same_all, c.same_all);
        EXPECT_EQ(now.bind_skip - before.bind_skip, c.bind_skip);
        EXPECT_GE(now.bind[0] - before.bind[0] + now.bind[1] - before.bind[1], 3u) << "every draw has bindings";
    }
    vk_draw_impl::BS.on = was;
}

// ---------------------------------------------------------------------------------------------
// Device-local mirrors

TEST_F(vk_draw_mirror, gpu_writes_are_written_back_and_cpu_writes_reach_the_mirror) {
    GuestPool pool(1 * MiB);
    const std::vector<uint8_t> first = random_bytes(4096, 1), second = random_bytes(4096, 2);
    memcpy(pool.ptr(0), first.data(), 4096);
    memset(pool.ptr(0x1000), 0xee, 0x7000);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    const uint64_t devices = stat(VK_MIRROR_DEVICE);
    ASSERT_EQ(vk_mem_mirror_probe(pool.at(0)), 1);
    EXPECT_EQ(stat(VK_MIRROR_DEVICE), devices + 1);
    struct Step {
        const char* name;
        std::function<void()> cpu;   // what the game writes before the submission
        std::function<void(Stream&)> gpu;
        std::function<void()> check;
    } steps[] = {
        {"a copy and a fill inside the mirror reach guest memory",
         [] {},
         [&](Stream& s) {
             s.op(OP_COPY_B2B, p_copy_b2b{pool.at(0), pool.at(0x1000), 0x1000});
             s.op(OP_CLEAR_BUF, p_clear_buf{pool.at(0x2000), 0x800, 0x5a5a5a5a, 0});
         },
         [&] {
             EXPECT_EQ(memcmp(pool.ptr(0x1000), first.data(), 4096), 0);
             for (int i = 0; i < 0x800; i++) ASSERT_EQ(pool.ptr(0x2000)[i], 0x5a) << i;
             for (int i = 0x800; i < 0x1000; i++) ASSERT_EQ(pool.ptr(0x2000)[i], 0xee) << i;
         }},
        {"a CPU write between submissions is what the next copy reads",
         [&] { memcpy(pool.ptr(0), second.data(), 4096); },
         [&](Stream& s) { s.op(OP_COPY_B2B, p_copy_b2b{pool.at(0), pool.at(0x3000), 0x1000}); },
         [&] { EXPECT_EQ(memcmp(pool.ptr(0x3000), second.data(), 4096), 0); }},
        {"a fill beside CPU bytes of the same page keeps them",
         [&] { memset(pool.ptr(0x4000), 0x11, 0x800); },
         [&](Stream& s) { s.op(OP_CLEAR_BUF, p_clear_buf{pool.at(0x4800), 0x800, 0x77777777, 0}); },
         [&] {
             for (int i = 0; i < 0x800; i++) ASSERT_EQ(pool.ptr(0x4000)[i], 0x11) << i;
             for (int i = 0; i < 0x800; i++) ASSERT_EQ(pool.ptr(0x4800)[i], 0x77) << i;
         }},
        {"a texture copy reads a fill of the same submission and its read-back is written back",
         [&] { memset(pool.ptr(0x8000), 0, 0x200); },
         [&](Stream& s) {
             s.op(OP_CLEAR_BUF, p_clear_buf{pool.at(0x8000), 0x100, 0x3c3c3c3c, 0});
             s.op(OP_COPY_B2T, buffer_copy(pool.at(0x8000), tex, {0, 0, 0, 8, 8, 1}));
             s.op(OP_COPY_T2B, buffer_copy(pool.at(0x8100), tex, {0, 0, 0, 8, 8, 1}));
         },
         [&] {
             for (int i = 0; i < 0x100; i++) ASSERT_EQ(pool.ptr(0x8100)[i], 0x3c) << i;
         }},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        st.cpu();
        Stream s;
        st.gpu(s);
        s.end();
        run(s);
        st.check();
    }
    EXPECT_EQ(nvn_reads_snapshot(), 1) << "every copy into the mirror was staged at submission time";
}

TEST_F(vk_draw_verify, a_mirror_page_changed_by_hand_is_reported_and_equal_pages_are_not) {
    GuestPool pool(1 * MiB);
    for (int i = 0; i < 0x10000; i++) pool.ptr(0)[i] = (uint8_t)(5 * i + 3);
    ASSERT_EQ(vk_mem_mirror_probe(pool.at(0)), 1);
    Stream s;
    s.op(OP_COPY_B2B, p_copy_b2b{pool.at(0), pool.at(0x10000), 0x1000}).end();
    run(s);
    const std::array<int64_t, 3> first = verified();
    // The whole 1 MiB mirror is sampled once: 256 pages, each compared or (when written) skipped.
    EXPECT_EQ(first[0] + first[1], 256) << first[0] << " compared, " << first[1] << " skipped";
    EXPECT_GT(first[0], 0);
    EXPECT_EQ(first[2], 0);

    // Page 0x20000 of the mirror changes on the GPU alone; guest memory keeps its zeros.
    VkMemSpan span;
    ASSERT_EQ(vk_mem_resolve(pool.at(0x20000), 4096, &span), 1);
    vk_mem_pick(&span);
    VkCommandBuffer cb = vk_upload_begin();
    rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                      VK_FILL_STAGES, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    vkCmdFillBuffer(cb, span.buffer, span.offset, 4096, 0xdeadbeefu);
    rc_memory_barrier(cb, VK_FILL_STAGES, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                      VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    vk_upload_end();
    vk_upload_flush(1);
    Stream again;
    again.op(OP_COPY_B2B, p_copy_b2b{pool.at(0x1000), pool.at(0x11000), 0x1000}).end();
    const std::string log = capture_stderr([&] { run(again); });
    const std::array<int64_t, 3> second = verified();
    EXPECT_EQ(second[2], 1) << log;
    char want[256];
    snprintf(want, sizeof want,
             "mem: verify mismatch: pool %#llx+0x100000 (CPU_CACHED|GPU_CACHED) offset 0x20000: bytes 0..0xfff of the "
             "page differ, mirror ef guest 00 at the first (submission ",
             (unsigned long long)pool.at(0));
    EXPECT_EQ(count_of(log, want), 1) << log;
    const std::string line = capture_stderr([] { vk_mem_mirror_line(61, 1); });
    snprintf(want, sizeof want, "; verify: pages compared %lld, skipped %lld (written since), mismatches 1\n",
             (long long)second[0], (long long)second[1]);
    EXPECT_NE(line.find(want), std::string::npos) << line;
}

TEST_F(vk_draw_mirror, the_census_line_sums_what_submissions_copied) {
    GuestPool pool(1 * MiB);
    ASSERT_EQ(vk_mem_mirror_probe(pool.at(0)), 1);   // one write-watch query at first use
    // The first submission uploads the whole mirror; the second one the page written before it.
    Stream first;
    first.op(OP_COPY_B2B, p_copy_b2b{pool.at(0), pool.at(0x1000), 0x1000}).end();
    run(first);
    memset(pool.ptr(0x4000), 0x42, 0x1000);
    Stream second;
    second.op(OP_COPY_B2B, p_copy_b2b{pool.at(0x4000), pool.at(0x5000), 0x1000}).end();
    run(second);
    const std::string line = capture_stderr([] { vk_mem_mirror_line(61, 1); });
    // Two captures, each one query of the pool's 2 MiB region. The first upload (1 MiB) covers the
    // first write-back still in flight: copied on the GPU from guest memory, a live read. The second
    // capture takes two pages, the one written and the one the first write-back wrote, staged in
    // the arena the first upload left. Two 4 KiB write-backs.
    EXPECT_NE(line.find("mem: mirror frame 61: pools 1, 1.0 MiB device-local; in host memory 0 (0.0 MiB); stay "
                        "imported: budget 0 (0.0 MiB), untracked 0, overlapping 0, failed 0; per frame: submits 2.00, "
                        "captures 2.00 of 1.0 pools, upload 1.008 MiB in 3.0 ranges (staged 0.008 MiB, 1.0 ranges read "
                        "on the GPU, 0.000 MiB left out for write-backs in flight; staging arenas 1, 1.0 MiB), first "
                        "use 1.00 pools 1.000 MiB, prologues with a live read 1.00, write-back 0.008 MiB in 2.0 ranges, "
                        "flush calls 0.0 (0.000 MiB), queries 2.0 at capture (4.0 MiB) + 1.0 at first use, prologues "
                        "2.00, capture cpu "),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("verify"), std::string::npos) << line;
    // The census writes it at frame 600 (its figures restarted: nothing since).
    const std::string census = capture_stderr([] { vk_mem_census(600); });
    EXPECT_NE(census.find("mem: mirror frame 600: pools 1, 1.0 MiB device-local; in host memory 0 (0.0 MiB); stay "
                          "imported: budget 0 (0.0 MiB), untracked 0, overlapping 0, failed 0; per frame: submits 0.00,"),
              std::string::npos)
        << census;
}

TEST_F(vk_draw_mirror, a_draw_reads_its_vertices_and_uniforms_from_the_mirror) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_plain_0", 1}});
    const uint64_t uploads = stat(VK_MIRROR_FIRST_UPLOADS);
    Stream s;
    scene(s, pool, tex, prog).op(OP_DRAW, p_draw{kQuads, 0, 4, 0, 1, 0}).end();
    run(s);
    EXPECT_EQ(halves(texels(tex)), 1);
    EXPECT_EQ(stat(VK_MIRROR_FIRST_UPLOADS), uploads + 1);
    // The right quad moves onto the left half in guest memory: the next draw must see the move.
    const float xy[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
    for (int v = 0; v < 4; v++) memcpy(pool.ptr(kVerts + 32 * (4 + v)), xy[v], sizeof xy[v]);
    Stream again;
    scene(again, pool, tex, prog).op(OP_DRAW, p_draw{kQuads, 4, 4, 0, 1, 0}).end();
    run(again);
    EXPECT_EQ(halves(texels(tex)), 1);
}

TEST_F(vk_draw_mirror, pools_that_cannot_be_mirrored_stay_imported_and_work) {
    GuestPool pool(1 * MiB);
    // A second pool over part of the first: both overlap a neighbour in the index.
    pool_t inner = {};
    inner.magic = MAGIC_POOL;
    inner.flags = kCached;
    inner.mem = inner.game_mem = pool.ptr(0x10000);
    inner.size = 0x10000;
    ASSERT_EQ(vk_pool_init(&inner), 1);
    // Host memory above the guest address space: the write watch does not see it.
    void* host = aligned_alloc(1 * MiB, 1 * MiB);
    ASSERT_NE(host, nullptr);
    memset(host, 0, 1 * MiB);
    pool_t outside = {};
    outside.magic = MAGIC_POOL;
    outside.flags = kCached;
    outside.mem = outside.game_mem = (uint8_t*)host;
    outside.size = 1 * MiB;
    ASSERT_EQ(vk_pool_init(&outside), 1);
    const uint64_t overlap = stat(VK_MIRROR_REFUSED_OVERLAP), untracked = stat(VK_MIRROR_REFUSED_UNTRACKED);
    std::string log = capture_stderr([&] {
        EXPECT_EQ(vk_mem_mirror_probe(pool.at(0x10000)), 0);
        EXPECT_EQ(vk_mem_mirror_probe((uint64_t)(uintptr_t)host), 0);
    });
    EXPECT_EQ(count_of(log, "stays imported: it overlaps another pool"), 1) << log;
    EXPECT_EQ(count_of(log, "stays imported: outside the write-watched address space"), 1) << log;
    EXPECT_EQ(stat(VK_MIRROR_REFUSED_OVERLAP), overlap + 1);
    EXPECT_EQ(stat(VK_MIRROR_REFUSED_UNTRACKED), untracked + 1);
    EXPECT_EQ(nvn_reads_snapshot(), 0) << "a refused pool is read from guest memory";
    // Copies in both still land.
    uint8_t* h = (uint8_t*)host;
    for (int i = 0; i < 256; i++) h[i] = (uint8_t)(3 * i + 1);
    memset(pool.ptr(0x10000), 0x33, 256);
    Stream s;
    s.op(OP_COPY_B2B, p_copy_b2b{(uint64_t)(uintptr_t)host, (uint64_t)(uintptr_t)(h + 0x1000), 256});
    s.op(OP_COPY_B2B, p_copy_b2b{pool.at(0x10000), pool.at(0x10100), 256}).end();
    run(s);
    EXPECT_EQ(memcmp(h + 0x1000, h, 256), 0);
    for (int i = 0; i < 256; i++) ASSERT_EQ(pool.ptr(0x10100)[i], 0x33) << i;
    vk_pool_fini(&outside);
    vk_pool_fini(&inner);
    free(host);
}

// Mirror buffers made ahead for pools from 1 MiB up; without the headroom thread, whose own
// allocations would come and go beside the ones counted here.
class vk_draw_mirror_ahead : public vk_draw_mirror {
  protected:
    static inline ScopedEnv* headroom;
    static void SetUpTestSuite() {
        headroom = new ScopedEnv("QUIL_VRAM_HEADROOM", "0");
        vk_draw_mirror::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        vk_draw_mirror::TearDownTestSuite();
        delete headroom;
    }
    uint64_t min_before = 0;
    void SetUp() override {
        vk_draw_mirror::SetUp();
        min_before = vk_mirror_ahead_min;
        vk_mirror_ahead_min = 1 * MiB;
    }
    void TearDown() override {
        vk_mirror_ahead_min = min_before;
        vk_draw_mirror::TearDown();
    }
    static uint64_t allocations() {
        VmaTotalStatistics t;
        vmaCalculateStatistics(vk_ctx()->vma, &t);
        return t.total.statistics.allocationCount;
    }
    // Waits (at most a minute) for the background thread to have made n buffers in all.
    static bool made_reaches(uint64_t n) {
        for (int i = 0; i < 6000 && stat(VK_MIRROR_AHEAD_MADE) < n; i++) plat_sleep_ms(10);
        return stat(VK_MIRROR_AHEAD_MADE) == n;
    }
};

TEST_F(vk_draw_mirror_ahead, a_pool_takes_the_buffer_made_for_it_and_its_first_upload_fills_it) {
    const uint64_t made = stat(VK_MIRROR_AHEAD_MADE), taken = stat(VK_MIRROR_AHEAD_TAKEN);
    GuestPool pool(4 * MiB);
    ASSERT_TRUE(made_reaches(made + 1));
    // Written after the buffer was made (and its pages touched): only the first upload brings them.
    const std::vector<uint8_t> bytes = random_bytes(3 * 4096, 11);
    const uint64_t at[3] = {0, 2 * MiB + 0x3000, 4 * MiB - 4096};
    for (int i = 0; i < 3; i++) memcpy(pool.ptr(at[i]), bytes.data() + 4096 * i, 4096);
    const uint64_t allocs = allocations();
    ASSERT_EQ(vk_mem_mirror_probe(pool.at(0)), 1);
    EXPECT_EQ(allocations(), allocs) << "the decision allocated a buffer of its own";
    EXPECT_EQ(stat(VK_MIRROR_AHEAD_TAKEN), taken + 1);
    // Copies inside the mirror, written back to guest memory, show what the upload put there.
    Stream s;
    for (int i = 0; i < 3; i++) s.op(OP_COPY_B2B, p_copy_b2b{pool.at(at[i]), pool.at(0x10000 + 0x1000 * i), 0x1000});
    s.end();
    run(s);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(memcmp(pool.ptr(0x10000 + 0x1000 * i), bytes.data() + 4096 * i, 4096), 0) << "page at " << at[i];
}

TEST_F(vk_draw_mirror_ahead, a_buffer_made_ahead_and_not_taken_is_freed) {
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<GuestPool>&)> end;   // how the made buffer loses its pool
    } cases[] = {
        {"a second pool over the first one at its first use: refused",
         [](std::unique_ptr<GuestPool>& pool) {
             pool_t inner = {};
             inner.magic = MAGIC_POOL;
             inner.flags = kCached;
             inner.mem = inner.game_mem = pool->ptr(0x10000);
             inner.size = 0x10000;
             ASSERT_EQ(vk_pool_init(&inner), 1);
             EXPECT_EQ(vk_mem_mirror_probe(pool->at(0)), 0);
             vk_pool_fini(&inner);
         }},
        {"the pool finalised before its first use", [](std::unique_ptr<GuestPool>& pool) { pool.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t allocs = allocations(), made = stat(VK_MIRROR_AHEAD_MADE), freed = stat(VK_MIRROR_AHEAD_FREED);
        auto pool = std::make_unique<GuestPool>(2 * MiB);
        ASSERT_TRUE(made_reaches(made + 1));
        EXPECT_EQ(allocations(), allocs + 1) << "the buffer made ahead";
        c.end(pool);
        EXPECT_EQ(stat(VK_MIRROR_AHEAD_FREED), freed + 1);
        EXPECT_EQ(allocations(), allocs);
        pool.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Render-target feedback

using vk_draw_feedback = DrawTest;

// Nearest sampler 3 for the handles below.
void nearest_sampler() {
    samp_par nearest = {};
    nearest.lod_max = 16;
    vk_sampler_register(3, &nearest);
}

// A target cleared to c, then full-screen draws of f_tex_0 that sample the target itself (texture id).
Stream& self_sampling(Stream& s, GuestPool& pool, const Tex& tex, const Prog& prog, int id, const float c[4], int draws) {
    p_clear_color clear = {0, 15, {}};
    memcpy(clear.rgba, c, sizeof clear.rgba);
    p_bind_handles h = {1, 0, 1, 0, 0, {}};
    h.h[0] = (uint64_t)id | 3ull << 20;
    scene(s, pool, tex, prog).op(OP_CLEAR_COLOR, clear).op(OP_BIND_TEX, h);
    for (int i = 0; i < draws; i++) s.op(OP_DRAW, p_draw{kQuads, 0, 8, 0, 1, 0});
    return s;
}

TEST_F(vk_draw_feedback, a_draw_that_samples_its_own_target_reads_a_copy_taken_before_it) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_tex_0", 1}});   // colour * 0.5 * texture
    vk_texture_register(6, &tex.t, nullptr);
    nearest_sampler();
    const float white[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    struct Case {
        const char* name;
        int snap;
        uint64_t snaps, fb_draws, restarts;
        int copy_logs;
    } cases[] = {
        // Without copies the second draw samples what the first wrote in the pass: the pass restarts (to
        // a plain barrier, or into the feedback-loop layout where the device has one).
        {"copies off", 0, 0, 1, 1, 0},
        {"copies on", 1, 2, 0, 0, 1},
    };
    const int was = vk_draw_impl::fb_snap;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vk_draw_impl::fb_snap = c.snap;
        Stream s;
        self_sampling(s, pool, tex, prog, 6, white, 2).end();
        const VkExecFrame before = vk_exec_frame;
        const std::string log = capture_stderr([&] { run(s); });
        EXPECT_EQ(vk_exec_frame.draws - before.draws, 2u);
        EXPECT_EQ(vk_exec_frame.fb_snaps - before.fb_snaps, c.snaps);
        EXPECT_EQ(vk_exec_frame.fb_draws - before.fb_draws, c.fb_draws);
        EXPECT_EQ(vk_exec_frame.fb_restarts - before.fb_restarts, c.restarts);
        EXPECT_EQ(count_of(log, "vk: a draw samples a target it writes: it reads a copy (8x8 format 37, target 0)"),
                  c.copy_logs)
            << log;
        if (!c.snap) continue;
        // First draw: (0.4, 0.8, 0, 0.8) * 0.5 * (1, 0.5, 0.25, 1) = (0.2, 0.2, 0, 0.4), bytes 51 51 0 102.
        // Second, from a fresh copy of that: (0.4, 0.8, 0, 0.8) * 0.5 * (0.2, 0.2, 0, 0.4) = (0.04, 0.08, 0,
        // 0.16), bytes 10 20 0 41.
        const std::vector<uint32_t> px = texels(tex);
        for (int i : {0, 7, 63}) EXPECT_TRUE(near(px[i], 0x2900140au)) << std::hex << "texel " << i << " " << px[i];
    }
    vk_draw_impl::fb_snap = was;
}

TEST_F(vk_draw_feedback, a_ninth_copy_is_not_made_and_said_once) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Prog prog({{"v_plain_0", 0}, {"f_tex_0", 1}});
    nearest_sampler();
    const int was = vk_draw_impl::fb_snap;
    vk_draw_impl::fb_snap = 1;
    // Nine targets of sizes no other test samples itself: 1x3 to 9x3.
    std::vector<std::unique_ptr<Tex>> texs;
    Stream s;
    const float c[4] = {1, 1, 1, 1};
    for (uint32_t i = 0; i < 9; i++) {
        texs.push_back(std::make_unique<Tex>(pool, 0x20000 + 0x10000 * i, kRGBA8, i + 1, 3));
        vk_texture_register(20 + (int)i, &texs.back()->t, nullptr);
        self_sampling(s, pool, *texs.back(), prog, 20 + (int)i, c, 1);
    }
    s.end();
    const int free_copies = 8 - vk_draw_impl::feedback_copies();
    const VkExecFrame before = vk_exec_frame;
    const std::string log = capture_stderr([&] { run(s); });
    vk_draw_impl::fb_snap = was;
    EXPECT_EQ(vk_exec_frame.draws - before.draws, 9u);
    EXPECT_EQ(vk_exec_frame.fb_snaps - before.fb_snaps, (uint64_t)free_copies);
    EXPECT_EQ(count_of(log, "it reads a copy ("), free_copies) << log;
    EXPECT_EQ(count_of(log, "vk: no copy for a target its own draw samples ("), 1) << log;
    EXPECT_EQ(vk_draw_impl::feedback_copies(), 8);
}

TEST_F(vk_draw_feedback, a_texture_id_given_another_texture_is_no_longer_taken_for_the_target) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8), other(pool, 0x20000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_tex_0", 1}});
    nearest_sampler();
    const int was = vk_draw_impl::fb_snap;
    vk_draw_impl::fb_snap = 1;
    const float c[4] = {1, 1, 1, 1};
    struct Case {
        const char* name;
        const Tex* at_id;
        uint64_t snaps;
    } cases[] = {{"the target itself", &tex, 1}, {"another texture", &other, 0}, {"the target again", &tex, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        vk_texture_register(7, &k.at_id->t, nullptr);
        Stream s;
        self_sampling(s, pool, tex, prog, 7, c, 1).end();
        const uint64_t snaps = vk_exec_frame.fb_snaps;
        run(s);
        EXPECT_EQ(vk_exec_frame.fb_snaps - snaps, k.snaps);
    }
    vk_draw_impl::fb_snap = was;
}

// Feedback loops turned off on the device: no draw gets a feedback step.
class vk_draw_feedback_off : public DrawTestWith<NoFeedback> {
  protected:
    void SetUp() override {
        DrawTest::SetUp();
        ASSERT_EQ(vk_ctx()->feedback, 0) << "the device came up before QUIL_FEEDBACK was set";
    }
};

TEST_F(vk_draw_feedback_off, a_draw_that_samples_its_own_target_gets_no_copy_and_no_restart) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_tex_0", 1}});
    vk_texture_register(6, &tex.t, nullptr);
    nearest_sampler();
    const float c[4] = {1, 1, 1, 1};
    Stream s;
    self_sampling(s, pool, tex, prog, 6, c, 2).end();
    const VkExecFrame before = vk_exec_frame;
    run(s);
    EXPECT_EQ(vk_exec_frame.draws - before.draws, 2u);
    EXPECT_EQ(vk_exec_frame.fb_snaps - before.fb_snaps, 0u);
    EXPECT_EQ(vk_exec_frame.fb_draws - before.fb_draws, 0u);
    EXPECT_EQ(vk_exec_frame.fb_restarts - before.fb_restarts, 0u);
    EXPECT_EQ(vk_exec_ctx()->fb_dirty, 0u) << "no target is marked written";
}

// ---------------------------------------------------------------------------------------------
// The frame dump's view of a draw

using vk_draw_dump = DrawTest;

TEST_F(vk_draw_dump, an_armed_dump_groups_the_replayed_draws_with_their_state) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_plain_0", 1}});
    TempDir out;
    vk_dump_test_reset();
    ScopedEnv frame("QUIL_DUMP", "1"), where("QUIL_DUMP_DIR", out.path.c_str());
    vk_dump_init();
    ASSERT_EQ(vk_dump_armed, 1);
    gfx_counters.frames = 0;   // the frame replayed is frame 1, the dumped one
    // Depth test on, write off, function 3; stencil test on, functions 5 and 6, depth-pass operations 2 and 3.
    const uint64_t ds = 1 | 3 << 2 | 1 << 6 | 5 << 7 | 6 << 11 | 2ull << 23 | 3ull << 35, nvn_default = 0x88888c40aull;
    p_bind_state st = {5, {}, 0}, back = {5, {}, 0};
    memcpy(st.bytes, &ds, 8);
    memcpy(back.bytes, &nvn_default, 8);
    Stream s;
    scene(s, pool, tex, prog).op(OP_BIND_STATE, st);
    s.op(OP_DRAW, p_draw{kQuads, 0, 4, 0, 1, 0}).op(OP_DRAW, p_draw{kQuads, 0, 4, 0, 1, 0});
    s.op(OP_BIND_STATE, back).end();
    run(s);   // the replay's own pass end writes the pass
    vk_dump_present(1);
    vk_dump_test_reset();
    const std::string passes = read_file(out.path + "/passes.txt");
    const std::string serial = std::to_string(prog.p.serial);
    EXPECT_NE(passes.find("pass 0000: render pass, draws 2, area 8x8 layers 1,"), std::string::npos) << passes;
    EXPECT_NE(passes.find("note after pass -1: replay handle 0/1 0x"), std::string::npos) << passes;
    EXPECT_EQ(passes.find("pass 0001"), std::string::npos) << "one pass";
    EXPECT_NE(passes.find("  t0: nvn 0x25 rgba8(37) 8x8 level 0"), std::string::npos) << passes;
    EXPECT_TRUE(std::filesystem::exists(out.path + "/pass_0000_t0_8x8_37_rgba8.png")) << "the target is saved";
    EXPECT_NE(passes.find("  pipe 0 (draws 2): vs "), std::string::npos) << passes;
    EXPECT_NE(passes.find(" prog " + serial + " prim 7\n"), std::string::npos) << passes;
    EXPECT_NE(passes.find("minus_w 0 clamp 0, depth test 1 write 0 func 3,"), std::string::npos) << passes;
    EXPECT_NE(passes.find("    stencil test 1 func front 5 back 6 zpass front 2 back 3\n"), std::string::npos) << passes;
    // Two RGBA32F attributes of one 32-byte stream, the second at byte 16.
    EXPECT_NE(passes.find("    vertex input: L0 fmt 0x2e stream 0 off 0 stride 32 L1 fmt 0x2e stream 0 off 16 stride 32\n"),
              std::string::npos)
        << passes;
    EXPECT_EQ(passes.find("pipe 1"), std::string::npos) << "both draws are one group";
}

// The dump armed for frame 1 (the one replayed) into a folder of its own; passes.txt when it ends.
struct ArmedDump {
    TempDir out;
    ScopedEnv frame{"QUIL_DUMP", "1"}, where{"QUIL_DUMP_DIR", out.path.c_str()};
    ArmedDump(std::initializer_list<std::pair<const char*, const char*>> more = {}) {
        for (const auto& [k, v] : more) plat_setenv(k, v);
        vk_dump_test_reset();
        vk_dump_init();
        gfx_counters.frames = 0;
    }
    std::string finish() {
        vk_dump_present(1);
        vk_dump_test_reset();
        return read_file(out.path + "/passes.txt");
    }
};

TEST_F(vk_draw_dump, notes_of_draws_render_enables_and_conditions) {
    GuestPool pool(1 * MiB);
    const uint64_t words[3] = {7, 0, 7};   // compared: the words at +0 and +16
    memcpy(pool.ptr(0), words, sizeof words);
    ArmedDump dump;
    ASSERT_EQ(vk_dump_armed, 1);
    Stream s;
    s.op(OP_RENDER_COND, p_render_cond{0, 0, pool.at(0)}).op(OP_RENDER_ENABLE, p_flag{0, 0});
    s.op(OP_DRAW, p_draw{4, 0, 3, 0, 1, 0}).op(OP_RENDER_ENABLE, p_flag{1, 0}).end();
    run(s);
    const std::string passes = dump.finish();
    char cond[128];
    snprintf(cond, sizeof cond, ": render condition at %#llx mode 0: words 7, 7 -> render\n",
             (unsigned long long)pool.at(0));
    for (const std::string& want : {std::string(cond), std::string(": render enable 0\n"),
                                    std::string(": replay draw prim 4 count 3\n"),
                                    std::string(": draw skipped (render disabled): program 0 prim 4 count 3\n"),
                                    std::string(": render enable 1\n")})
        EXPECT_EQ(count_of(passes, want), 1) << want << passes;
}

TEST_F(vk_draw_dump, an_indexed_draw_notes_its_instanced_stream_positions_colours_and_mesh) {
    GuestPool pool(1 * MiB);
    // Stream 0: 24-byte vertices, position (RGB32F) at 0, colour (RGBA8) at 12, uv (RG32F) at 16.
    const float xyz[4][3] = {{1, 2, 3}, {-1, 0, 5}, {0, 0, 0}, {2, -3, 1}};
    for (int v = 0; v < 4; v++) {
        uint8_t* at = pool.ptr(0x1000 + 24 * v);
        memcpy(at, xyz[v], 12);
        const uint8_t rgba[4] = {10, 20, 30, 40};
        memcpy(at + 12, rgba, 4);
        const float uv[2] = {0.5f * v, 1 - 0.25f * v};
        memcpy(at + 16, uv, 8);
    }
    // Stream 1: one 48-byte row per instance, 96 bytes bound.
    for (int i = 0; i < 24; i++) {
        const float f = (float)(i + 1);
        memcpy(pool.ptr(0x2000 + 4 * i), &f, 4);
    }
    const uint16_t idx[5] = {0, 1, 2, 3, 1};
    memcpy(pool.ptr(0x3000), idx, sizeof idx);
    auto ex = std::make_unique<VkExec>();
    ex->pipe.vattr[0] = 34 | 0u << 8;
    ex->pipe.vattr[1] = 37 | 12u << 8;
    ex->pipe.vattr[2] = 22 | 16u << 8;
    ex->pipe.vstream[0] = {24, 0};
    ex->pipe.vstream[1] = {48, 1};
    ex->pipe.poly.v = 2 | 4;   // cull back, front face bit set
    ex->vbuf[0] = {pool.at(0x1000), 96};
    ex->vbuf[1] = {pool.at(0x2000), 96};
    ArmedDump dump({{"QUIL_DUMP_MESH", "9,5"}});
    const p_draw_idx p = {4, 1, 5, 0, 0, 3, pool.at(0x3000)};
    vk_draw_impl::dump_draw_idx_notes(ex.get(), &p, true);
    const std::string passes = dump.finish();
    plat_setenv("QUIL_DUMP_MESH", nullptr);
    char want[3][512];
    snprintf(want[0], sizeof want[0],
             "instanced draw count 5: stream 1 addr %#llx bound 0x60 stride 48 base_instance 0 instances 3 needs 0x90 "
             "OUT OF RANGE; first rows (1 2 3 4) (5 6 7 8) (9 10 11 12)\n",
             (unsigned long long)pool.at(0x2000));
    snprintf(want[1], sizeof want[1],
             "positions of draw count 5 instances 3 prog 0: vbuf %#llx size 0x60 stride 24, max index 3 (bytes 0x54), "
             "box (-1 -3 0)..(2 2 5), zero 1, non-finite 0\n",
             (unsigned long long)pool.at(0x1000));
    snprintf(want[2], sizeof want[2], "vx12 of draw prog 0: color0 [10 20 30 40] uniform 1, uv0 (0 1) u 0..1.5 v 0.25..1 bad 0\n");
    for (const char* w : want) EXPECT_EQ(count_of(passes, w), 1) << w << passes;
    const std::string mesh = dump.out.path + "/mesh_5_0.bin";
    EXPECT_EQ(count_of(passes, "mesh of count 5 written to " + mesh + " (prim 4, cull 2 front 1)\n"), 1) << passes;
    const std::string bin = read_file(mesh), ids = read_file(dump.out.path + "/mesh_5_0.idx");
    ASSERT_EQ(bin.size(), 5u * 12) << "three floats per index";
    ASSERT_EQ(ids.size(), 5u * 4);
    for (int i = 0; i < 5; i++) {
        uint32_t k;
        memcpy(&k, ids.data() + 4 * i, 4);
        EXPECT_EQ(k, idx[i]);
        EXPECT_EQ(memcmp(bin.data() + 12 * i, xyz[idx[i]], 12), 0) << i;
    }
}

TEST_F(vk_draw_mirror, the_dumps_buffer_watch_reads_the_mirror_with_this_submissions_writes) {
    GuestPool pool(1 * MiB);
    put_scene(pool);
    Tex tex(pool, 0x10000, kRGBA8, 8, 8);
    Prog prog({{"v_plain_0", 0}, {"f_plain_0", 1}});
    ASSERT_EQ(vk_mem_mirror_probe(pool.at(0)), 1);
    char watch[64];
    snprintf(watch, sizeof watch, "%#llx:64", (unsigned long long)pool.at(0x8000));
    ArmedDump dump({{"QUIL_DUMP_BUF", watch}});
    Stream s;
    s.op(OP_CLEAR_BUF, p_clear_buf{pool.at(0x8000), 64, 0x5a5a5a5a, 0});
    scene(s, pool, tex, prog).op(OP_DRAW, p_draw{kQuads, 0, 4, 0, 1, 0}).end();
    run(s);
    const std::string passes = dump.finish();
    plat_setenv("QUIL_DUMP_BUF", nullptr);
    const std::string snap = read_file(dump.out.path + "/buf_0000.bin");
    ASSERT_EQ(snap.size(), 64u) << passes;
    EXPECT_EQ(snap, std::string(64, '\x5a')) << "the fill of the same submission, before its write-back";
}

}  // namespace
