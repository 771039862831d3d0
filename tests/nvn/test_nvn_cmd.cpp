// Command recording: the host command record of every recording procedure (op, size, charge and
// payload), command buffers and their blocks, retirement by control memory, inlined calls, memory
// callbacks, deferred binds at submission, clones for asynchronous replay, pinned textures and the
// hash map.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "tests/nvn/nvn_objects.h"
#include "runtime/core/rt.h"
#include "tests/common/test_util.h"

// The back end's count of replayed submissions: every submission unless a test holds it back.
namespace {
// A negative value means nothing is held back. The variable outlives a test, so a test that sets
// it has to put -1 back before it ends, as the asynchronous submission test does.
int64_t g_replayed = -1;
}
// Defined outside the unnamed namespaces, so it has external linkage. The sign is tested before
// the cast: -1 converted straight to uint64_t would read as an enormous count.
uint64_t gfx_replayed_submits() { return g_replayed < 0 ? nvn_submit_count() : (uint64_t)g_replayed; }

namespace {

// One invocation of the memory callback: the guest's registers x0 to x3 in argument order.
struct CallbackCall {
    uint64_t cmd, event, min, data;
};
// Shared by the whole process and appended to on each callback. The callback test starts by
// expecting it empty and clears it at its end, so a new test that installs the callback has to
// clear it as well.
std::vector<CallbackCall> g_callbacks;
// Guest address that stands for memory_callback. It stays 0 until the second setup function below
// has registered the host function.
uint64_t g_callback_addr;

// Notes the arguments and hands over no memory. A command buffer that lacks memory therefore still
// lacks it afterwards and asks again at its next recording, which the counts in the callback test
// rely on.
void memory_callback(Cpu* c) { g_callbacks.push_back({c->x[0], c->x[1], c->x[2], c->x[3]}); }

// The pointer itself goes unused; its initializer matters, because it registers the two setup
// functions during static initialization.
[[maybe_unused]] const auto* g_env = add_guest_env(
    [] {
        // Removes settings inherited from the shell. QUIL_DRAW_CALLERS makes draws write to
        // stderr, and some tests here capture stderr or match patterns in it.
        unsetenv("QUIL_TRACE");
        unsetenv("QUIL_DRAW_CALLERS");
    },
    [] {
        rt_config()->gpu = "null";
        g_callback_addr = hostfn_register("test memory callback", memory_callback);
    });

// One register file for all calls. Values survive from call to call, so code that fills registers
// by hand must also reset those it does not use.
Cpu g_cpu;

// Integers and floats go in as separate lists because the guest takes them from different
// registers. A signed argument is cast to uint64_t by the caller, so -1 arrives as 64 one bits.
uint64_t call(GuestFn fn, std::initializer_list<uint64_t> xs = {}, std::initializer_list<float> fs = {}) {
    return nvn_call(&g_cpu, fn, xs, fs);
}

// Fixture with a command buffer that is already recording and the objects its records refer to.
// The pool's 0x40000 bytes are divided by fixed offsets: tex1 at 0, the event at 0x100, tex2 at
// 0x20000 and command memory at 0x30000.
struct nvn_cmd : ::testing::Test {
    // Backing store of the pool. Tests that need an array inside it write at mem + 0x1000, and the
    // event's expected address is computed from this pointer.
    uint8_t* mem = (uint8_t*)mem_kernel_alloc(0x40000, 4096);
    Obj<256> pool;
    Obj<160> cmd;
    // raw is not passed to texture(), unlike tex1 and tex2. The ClearTexture check in
    // invalid_recordings_stop needs an object in that state.
    Obj<128> tb, tex1, tex2, raw;
    Obj<64> ev, sync;
    Obj<16> view;
    Obj<192> prog;

    // Order matters here: the pool must exist before the textures and the event are placed in it,
    // and the objects must exist before a recording can name them.
    void SetUp() override {
        Obj<64> pb;
        Obj<32> eb;
        call(nvnp_nvnMemoryPoolBuilderSetStorage, {pb.a(), A(mem), 0x40000});
        call(nvnp_nvnMemoryPoolBuilderSetFlags, {pb.a(), 0x24});
        ASSERT_EQ(call(nvnp_nvnMemoryPoolInitialize, {pool.a(), pb.a()}), 1u);
        texture(tex1, 256, 128, 0);
        texture(tex2, 128, 64, 0x20000);
        // The pool offset 0x100 reappears in the SignalEvent row, which expects the record to hold
        // the resolved address A(mem) + 0x100.
        call(nvnp_nvnEventBuilderSetStorage, {eb.a(), pool.a(), 0x100});
        call(nvnp_nvnEventInitialize, {ev.a(), eb.a()});
        call(nvnp_nvnSyncInitialize, {sync.a(), 0});
        call(nvnp_nvnProgramInitialize, {prog.a(), 0});
        call(nvnp_nvnTextureViewSetDefaults, {view.a()});
        // Base level 1 is a recognisable value: a record that holds it must have copied this view,
        // while a zeroed view would show 0.
        call(nvnp_nvnTextureViewSetLevels, {view.a(), 1, 2});
        // Leaves cmd recording, with BEGIN already in its stream. A test can record at once, but
        // must call BeginRecording itself after it has ended this first recording.
        start(cmd);
    }
    // The command buffer goes first, since it was given memory from the pool. Command buffers a
    // test declares itself are not covered here.
    void TearDown() override {
        call(nvnp_nvnCommandBufferFinalize, {cmd.a()});
        call(nvnp_nvnMemoryPoolFinalize, {pool.a()});
    }
    // Can be called again on a texture that is already initialized; the pinning test does so to
    // get a new serial. A failed ASSERT leaves just this helper, so the caller carries on with the
    // test marked as failed.
    void texture(Obj<128>& t, uint32_t w, uint32_t h, uint64_t off) {
        // The builder is shared by all textures of the fixture, so it is reset first to keep
        // settings of the previous one out.
        call(nvnp_nvnTextureBuilderSetDefaults, {tb.a()});
        call(nvnp_nvnTextureBuilderSetSize2D, {tb.a(), w, h});
        call(nvnp_nvnTextureBuilderSetFormat, {tb.a(), 37});
        call(nvnp_nvnTextureBuilderSetStorage, {tb.a(), pool.a(), off});
        ASSERT_EQ(call(nvnp_nvnTextureInitialize, {t.a(), tb.a()}), 1u);
    }
    // Makes a command buffer ready to record. With ctl_size 0 it gets no control memory, so its
    // blocks have no position by which they could be retired.
    void start(Obj<160>& c, uint64_t ctl = 0, uint64_t ctl_size = 0) {
        ASSERT_EQ(call(nvnp_nvnCommandBufferInitialize, {c.a(), 0}), 1u);
        // The same range is given to every buffer started here, so several may hold it at once.
        // Its size, 0x4000, is the ceiling that the command memory queries are checked against.
        call(nvnp_nvnCommandBufferAddCommandMemory, {c.a(), pool.a(), 0x30000, 0x4000});
        if (ctl_size) call(nvnp_nvnCommandBufferAddControlMemory, {c.a(), ctl, ctl_size});
        call(nvnp_nvnCommandBufferBeginRecording, {c.a()});
    }
    // Views the guest object as the runtime's own structure, which lets tests read the write
    // cursor and the usage counters directly.
    cmd_t* c() { return cmd.as<cmd_t>(); }
    // The returned handle is the address of the recording's BEGIN header, so tests can read the
    // records through it.
    uint64_t end(Obj<160>& c) { return call(nvnp_nvnCommandBufferEndRecording, {c.a()}); }
    // Records in a fresh recording and returns its records between BEGIN and END.
    std::vector<uint8_t> body(uint64_t handle) {
        uint64_t n = nvn_handle_bytes(handle);
        return n < 16 ? std::vector<uint8_t>() : std::vector<uint8_t>((uint8_t*)handle + 8, (uint8_t*)handle + n - 8);
    }
};

using Check = std::function<void(const uint8_t* payload)>;

// Reads a payload as the given record type without checking it. The type must match the op of the
// row that uses it.
template <class T>
const T* P(const uint8_t* p) {
    return (const T*)p;
}

// Used for padding and unused slots, which must be written as zeros rather than keep what the
// memory held before. An empty range counts as zero.
bool zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i]) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The record of every recording procedure

TEST_F(nvn_cmd, every_recording_procedure_writes_its_record) {
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float vp[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Twelve nonzero bytes followed by zeros. States shorter than twelve bytes leave nonzero
    // source bytes behind, so a copy that runs too far shows up in the record.
    const uint8_t bytes[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Twenty bytes, not a multiple of 8, so that the UpdateUniformBuffer record needs padding.
    const uint8_t data[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const uint32_t attrs[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const vs_st streams[2] = {{16, 0}, {32, 1}};
    const NVNbufferRange ranges[2] = {{0x1000, 0x100}, {0x2000, 0x200}};
    const uint64_t handles[3] = {0x300005, 0x400006, 0x500007};
    const NVNcopyRegion ra = {1, 2, 3, 4, 5, 1}, rb = {6, 7, 8, 9, 10, 1};
    // The second view is null on purpose of contrast: the SetRenderTargets row checks one target
    // with a view and one without.
    const uint64_t colors[2] = {tex1.a(), tex2.a()}, views[2] = {view.a(), 0};
    // The serials are read before recording because the records hold pinned copies, which are
    // recognised by serial and not by address.
    const uint64_t C = cmd.a(), serial1 = tex1.as<tex_t>()->serial, serial2 = tex2.as<tex_t>()->serial;
    // A recorded texture must be present, carry the expected serial and not be tex1's own object,
    // since a later change to the object must not reach the recording.
    auto pinned = [&](const tex_t* t, uint64_t serial) { return t && t->serial == serial && (const void*)t != tex1.b; };
    // x30 is the link register, which holds the return address. The dispatch records store it as
    // their caller, and the loop below resets only x0 to x7, so the value lasts for all rows.
    g_cpu.x[30] = 0x7000004321;

    // One call and the record expected from it. Rows run in order in a single recording, so their
    // sizes must also add up to the length of the finished stream.
    const struct Row {
        const char* name;
        GuestFn fn;
        // Integer arguments from x0 up. Eight is the limit, because the loop clears the unused
        // registers only up to x7.
        std::vector<uint64_t> x;
        // Float arguments from v0 up, three at most for the same reason.
        std::vector<float> f;
        // Size in the host stream, with the 8-byte header and the padding included.
        uint32_t op, size;
        // What the call adds to the command memory use reported to the game. It is independent of
        // the host size: BindVertexAttribState with 3 attributes takes 32 bytes here but is
        // charged 68, the same as with 12.
        uint64_t charge;
        // Gets the payload, past the header. It is null where op, size and charge are the whole
        // test.
        Check check;
    } rows[] = {
        {"SignalEvent", nvnp_nvnCommandBufferSignalEvent, {C, ev.a(), 1, 2, 3, 0x55}, {}, OP_SIGNAL_EVENT, 24, 24,
         [&](const uint8_t* p) {
             // The record holds an address already resolved from the event's pool and offset, not
             // the event object.
             EXPECT_EQ(P<p_signal_event>(p)->val, A(mem) + 0x100);
             EXPECT_EQ(P<p_signal_event>(p)->mode, 1u);
             EXPECT_EQ(P<p_signal_event>(p)->value, 0x55u);
         }},
        {"FenceSync", nvnp_nvnCommandBufferFenceSync, {C, sync.a(), 3, 4}, {}, OP_FENCE_SYNC, 24, 24,
         [&](const uint8_t* p) {
             // Here the record keeps the address of the sync object itself, in contrast to
             // textures, which are pinned as copies.
             EXPECT_EQ(P<p_fence_sync>(p)->sync, sync.a());
             EXPECT_EQ(P<p_fence_sync>(p)->flags, 4u);
         }},
        {"ResetCounter", nvnp_nvnCommandBufferResetCounter, {C, 0x100000001}, {}, OP_RESET_COUNTER, 16, 16,
         [](const uint8_t* p) { EXPECT_EQ(P<p_reset_counter>(p)->type, 1u); }},
        {"ReportCounter", nvnp_nvnCommandBufferReportCounter, {C, 16, 0xAABB00}, {}, OP_REPORT_COUNTER, 24, 24,
         [](const uint8_t* p) { EXPECT_EQ(P<p_report_counter>(p)->addr, 0xAABB00u); }},
        {"CopyBufferToBuffer", nvnp_nvnCommandBufferCopyBufferToBuffer, {C, 1, 2, 3, 4}, {}, OP_COPY_B2B, 32, 32,
         [](const uint8_t* p) { EXPECT_EQ(P<p_copy_b2b>(p)->size, 3u); }},
        {"UpdateUniformBuffer", nvnp_nvnCommandBufferUpdateUniformBuffer, {C, 0x3000, 0x100, 0x10, 20, A(data)}, {},
         OP_UPDATE_UB, 48, 48,
         [&](const uint8_t* p) {
             // Buffer address plus offset: 0x3000 + 0x10 = 0x3010. The buffer size 0x100 takes no
             // part in it.
             EXPECT_EQ(P<p_update_ub>(p)->dst, 0x3010u);
             EXPECT_EQ(P<p_update_ub>(p)->size, 20u);
             EXPECT_EQ(memcmp(p + 16, data, 20), 0);
             // Header 8, fixed fields 16 and data 20 make 44 bytes, rounded up to 48. The four
             // bytes of padding, at payload offset 36, must be zero.
             EXPECT_TRUE(zero(p + 36, 4));
         }},
        {"SetRenderTargets", nvnp_nvnCommandBufferSetRenderTargets, {C, 2, A(colors), A(views), tex2.a(), view.a()}, {},
         OP_SET_RT, 248, 248,
         [&](const uint8_t* p) {
             const p_set_rt* r = P<p_set_rt>(p);
             EXPECT_EQ(r->n, 2);
             EXPECT_TRUE(pinned(r->color[0], serial1));
             EXPECT_TRUE(pinned(r->color[1], serial2));
             // Checks two flags in one number: 10 means that the first target has a view and the
             // second has none.
             EXPECT_EQ(r->has_cview[0] * 10 + r->has_cview[1], 10);
             EXPECT_EQ(r->cview[0].base_level, 1);
             EXPECT_TRUE(pinned(r->depth, serial2));
             EXPECT_EQ(r->has_dview, 1);
             // Slots past the count must be null, so a reader of the record cannot find a stale
             // pointer there.
             EXPECT_EQ(r->color[2], nullptr);
         }},
        {"ClearColor", nvnp_nvnCommandBufferClearColor, {C, 2, A(colour), 0xF}, {}, OP_CLEAR_COLOR, 32, 32,
         [&](const uint8_t* p) { EXPECT_EQ(memcmp(P<p_clear_color>(p)->rgba, colour, 16), 0); }},
        {"ClearColori", nvnp_nvnCommandBufferClearColori, {C, 1, A(colour), 3}, {}, OP_CLEAR_COLOR, 32, 32,
         [](const uint8_t* p) { EXPECT_EQ(P<p_clear_color>(p)->mask, 3); }},
        {"ClearColorui", nvnp_nvnCommandBufferClearColorui, {C, 1, A(colour), 3}, {}, OP_CLEAR_COLOR, 32, 32,
         [](const uint8_t* p) { EXPECT_EQ(P<p_clear_color>(p)->index, 1); }},
        {"ClearDepthStencil", nvnp_nvnCommandBufferClearDepthStencil, {C, 0x101, 5, 0xFF}, {0.25f}, OP_CLEAR_DS, 24, 24,
         [](const uint8_t* p) {
             EXPECT_EQ(P<p_clear_ds>(p)->depth, 0.25f);
             // The argument was 0x101, so the bits above the low byte must not reach the record.
             EXPECT_EQ(P<p_clear_ds>(p)->depth_mask, 1);
             EXPECT_EQ(P<p_clear_ds>(p)->stencil_mask, 0xFF);
         }},
        {"SetViewports", nvnp_nvnCommandBufferSetViewports, {C, 2, 1, A(vp)}, {}, OP_VIEWPORTS, 400, 400,
         [](const uint8_t* p) {
             const p_viewports* v = P<p_viewports>(p);
             // The first slot is kept as a number while the rectangles are packed from index 0, so
             // the viewport for slot 2 is found in v[0].
             EXPECT_EQ(v->first, 2);
             EXPECT_EQ(v->v[0][3], 4.0f);
             // The record has room for 16 viewports of 6 floats. The game gave four floats, so the
             // other 92 must be zero, although the source array goes on with 5, 6, 7 and 8.
             EXPECT_TRUE(zero((const uint8_t*)&v->v[0][4], sizeof(float) * (16 * 6 - 4)));
         }},
        {"SetViewport", nvnp_nvnCommandBufferSetViewport, {C, 0, 0, 1280, 720}, {}, OP_VIEWPORTS, 400, 400,
         [](const uint8_t* p) {
             const p_viewports* v = P<p_viewports>(p);
             EXPECT_EQ(v->n, 1);
             // The integers of the call are converted to floats, so this call shares the record of
             // SetViewports.
             EXPECT_EQ(v->v[0][2], 1280.0f);
             EXPECT_EQ(v->v[0][3], 720.0f);
             EXPECT_EQ(v->v[0][4], 0.0f);
         }},
        {"SetScissor", nvnp_nvnCommandBufferSetScissor, {C, 1, 2, 3, 4}, {}, OP_SCISSOR, 24, 24,
         [](const uint8_t* p) { EXPECT_EQ(P<p_scissor>(p)->h, 4); }},
        {"SetDepthRange", nvnp_nvnCommandBufferSetDepthRange, {C}, {0.125f, 0.875f}, OP_DEPTH_RANGE, 16, 16,
         [](const uint8_t* p) { EXPECT_EQ(P<p_depth_range>(p)->f, 0.875f); }},
        {"SetDepthClamp", nvnp_nvnCommandBufferSetDepthClamp, {C, 0x100}, {}, OP_DEPTH_CLAMP, 16, 16,
         [](const uint8_t* p) { EXPECT_EQ(P<p_flag>(p)->value, 0); }},
        {"SetRenderEnable", nvnp_nvnCommandBufferSetRenderEnable, {C, 7}, {}, OP_RENDER_ENABLE, 16, 16,
         [](const uint8_t* p) { EXPECT_EQ(P<p_flag>(p)->value, 1); }},
        {"SetRasterizerDiscard", nvnp_nvnCommandBufferSetRasterizerDiscard, {C, 1}, {}, OP_RASTER_DISCARD, 16, 16,
         [](const uint8_t* p) { EXPECT_EQ(P<p_flag>(p)->value, 1); }},
        {"BindTransformFeedbackBuffer", nvnp_nvnCommandBufferBindTransformFeedbackBuffer, {C, 0, 0xD000, 0x180}, {},
         OP_XFB_BIND, 24, 24, [](const uint8_t* p) { EXPECT_EQ(P<p_xfb_bind>(p)->size, 0x180u); }},
        {"BeginTransformFeedback", nvnp_nvnCommandBufferBeginTransformFeedback, {C, 0xD180}, {}, OP_XFB_ACTIVE, 16, 16,
         [](const uint8_t* p) { EXPECT_EQ(P<p_flag>(p)->value, 1); }},
        {"EndTransformFeedback", nvnp_nvnCommandBufferEndTransformFeedback, {C, 0xD180}, {}, OP_XFB_ACTIVE, 16, 16,
         [](const uint8_t* p) { EXPECT_EQ(P<p_flag>(p)->value, 0); }},
        {"SetPrimitiveRestart", nvnp_nvnCommandBufferSetPrimitiveRestart, {C, 0x101, 0xFFFF}, {}, OP_PRIM_RESTART, 16, 16,
         [](const uint8_t* p) {
             // Passed as 0x101 and stored as 1, like the depth mask above.
             EXPECT_EQ(P<p_prim_restart>(p)->enable, 1);
             EXPECT_EQ(P<p_prim_restart>(p)->index, 0xFFFFu);
         }},
        {"SetRenderEnableConditional", nvnp_nvnCommandBufferSetRenderEnableConditional, {C, 1, 0xB000}, {}, OP_RENDER_COND,
         24, 24, [](const uint8_t* p) { EXPECT_EQ(P<p_render_cond>(p)->addr, 0xB000u); }},
        {"BindProgram", nvnp_nvnCommandBufferBindProgram, {C, prog.a(), 31}, {}, OP_BIND_PROGRAM, 24, 24,
         [&](const uint8_t* p) { EXPECT_EQ(P<p_bind_program>(p)->prog, prog.a()); }},
        {"BindBlendState", nvnp_nvnCommandBufferBindBlendState, {C, A(bytes)}, {}, OP_BIND_STATE, 40, 40,
         [](const uint8_t* p) {
             EXPECT_EQ(P<p_bind_state>(p)->kind, 0);
             EXPECT_EQ(P<p_bind_state>(p)->bytes[7], 8);
             // The source continues with 9, 10, 11 and 12, so zeros here prove that the copy
             // stopped after the 8 bytes of this state.
             EXPECT_TRUE(zero(P<p_bind_state>(p)->bytes + 8, 16));
         }},
        {"BindColorState", nvnp_nvnCommandBufferBindColorState, {C, A(bytes)}, {}, OP_BIND_STATE, 40, 40,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_bind_state>(p)->kind == 1 && zero(P<p_bind_state>(p)->bytes + 4, 20)); }},
        {"BindChannelMaskState", nvnp_nvnCommandBufferBindChannelMaskState, {C, A(bytes)}, {}, OP_BIND_STATE, 40, 40,
         [](const uint8_t* p) { EXPECT_EQ(P<p_bind_state>(p)->kind, 2); }},
        {"BindMultisampleState", nvnp_nvnCommandBufferBindMultisampleState, {C, A(bytes)}, {}, OP_BIND_STATE, 40, 40,
         [](const uint8_t* p) {
             // Ten bytes belong to this state: index 9 holds the last one copied, and the source's
             // 11 and 12 must not appear.
             EXPECT_TRUE(P<p_bind_state>(p)->kind == 3 && P<p_bind_state>(p)->bytes[9] == 10 &&
                         zero(P<p_bind_state>(p)->bytes + 10, 14));
         }},
        {"BindPolygonState", nvnp_nvnCommandBufferBindPolygonState, {C, A(bytes)}, {}, OP_BIND_STATE, 40, 40,
         [](const uint8_t* p) { EXPECT_EQ(P<p_bind_state>(p)->kind, 4); }},
        {"BindDepthStencilState", nvnp_nvnCommandBufferBindDepthStencilState, {C, A(bytes)}, {}, OP_BIND_STATE, 40, 40,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_bind_state>(p)->kind == 5 && P<p_bind_state>(p)->bytes[7] == 8); }},
        {"SetPointSize", nvnp_nvnCommandBufferSetPointSize, {C}, {2.5f}, OP_BIND_STATE, 40, 40,
         [](const uint8_t* p) {
             float f;
             // The point size travels as raw float bits in the state bytes. memcpy reads them back
             // without assuming float alignment.
             memcpy(&f, P<p_bind_state>(p)->bytes, 4);
             EXPECT_TRUE(P<p_bind_state>(p)->kind == 6 && f == 2.5f);
         }},
        {"BindVertexAttribState 12", nvnp_nvnCommandBufferBindVertexAttribState, {C, 12, A(attrs)}, {}, OP_BIND_VATTR, 64,
         68, [](const uint8_t* p) { EXPECT_EQ(P<p_bind_vattr>(p)->st[11], 12u); }},
        {"BindVertexAttribState 3", nvnp_nvnCommandBufferBindVertexAttribState, {C, 3, A(attrs)}, {}, OP_BIND_VATTR, 32, 68,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_bind_vattr>(p)->n == 3 && zero(p + 20, 4)); }},
        {"BindVertexAttribState 5", nvnp_nvnCommandBufferBindVertexAttribState, {C, 5, A(attrs)}, {}, OP_BIND_VATTR, 40, 68,
         nullptr},
        {"BindVertexStreamState", nvnp_nvnCommandBufferBindVertexStreamState, {C, 2, A(streams)}, {}, OP_BIND_VSTREAM, 32,
         72, [](const uint8_t* p) { EXPECT_EQ(P<p_bind_vstream>(p)->st[1].divisor, 1u); }},
        {"BindVertexBuffers", nvnp_nvnCommandBufferBindVertexBuffers, {C, 1, 2, A(ranges)}, {}, OP_BIND_VBUF, 48, 48,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_bind_vbuf>(p)->first == 1 && P<p_bind_vbuf>(p)->r[1].size == 0x200); }},
        {"BindVertexBuffer", nvnp_nvnCommandBufferBindVertexBuffer, {C, 15, 0x5000, 0x50}, {}, OP_BIND_VBUF, 32, 24,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_bind_vbuf>(p)->first == 15 && P<p_bind_vbuf>(p)->r[0].address == 0x5000); }},
        {"BindUniformBuffer", nvnp_nvnCommandBufferBindUniformBuffer, {C, 1, 3, 0x6000, 0x80}, {}, OP_BIND_UBO, 32, 20,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_bind_buf>(p)->index == 3 && P<p_bind_buf>(p)->size == 0x80); }},
        {"BindStorageBuffer", nvnp_nvnCommandBufferBindStorageBuffer, {C, 5, 1, 0x7000, 0x90}, {}, OP_BIND_SSBO, 32, 20,
         [](const uint8_t* p) { EXPECT_EQ(P<p_bind_buf>(p)->stage, 5); }},
        {"BindTexture", nvnp_nvnCommandBufferBindTexture, {C, 1, 2, 0x300005}, {}, OP_BIND_TEX, 40, 20,
         [](const uint8_t* p) {
             const p_bind_handles* h = P<p_bind_handles>(p);
             // A src of 0 marks handles taken at recording time. The deferred variants store the
             // game's array address there instead, and submission then reads the handles from it.
             EXPECT_TRUE(h->n == 1 && h->src == 0 && h->h[0] == 0x300005 && h->first == 2);
         }},
        {"BindSeparateTexture", nvnp_nvnCommandBufferBindSeparateTexture, {C, 1, 2, 9}, {}, OP_BIND_TEX, 40, 24, nullptr},
        {"BindSeparateSampler", nvnp_nvnCommandBufferBindSeparateSampler, {C, 1, 4, 0x100000}, {}, OP_BIND_SAMP, 40, 24,
         nullptr},
        {"BindImage", nvnp_nvnCommandBufferBindImage, {C, 5, 1, 7}, {}, OP_BIND_IMG, 40, 24, nullptr},
        {"BindTextures", nvnp_nvnCommandBufferBindTextures, {C, 1, 4, 3, A(handles)}, {}, OP_BIND_TEX, 56, 28,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_bind_handles>(p)->src == 0 && P<p_bind_handles>(p)->h[2] == 0x500007); }},
        {"BindTexturesDeferred", nvnp_nvnCommandBufferBindTexturesDeferred, {C, 0, 0, 3, A(handles)}, {}, OP_BIND_TEX, 56,
         28, [&](const uint8_t* p) { EXPECT_EQ(P<p_bind_handles>(p)->src, A(handles)); }},
        {"BindTextures 0", nvnp_nvnCommandBufferBindTextures, {C, 0, 0, 0, 0}, {}, OP_BIND_TEX, 32, 16, nullptr},
        {"BindSeparateTextures", nvnp_nvnCommandBufferBindSeparateTextures, {C, 0, 0, 2, A(handles)}, {}, OP_BIND_TEX, 48,
         32, nullptr},
        {"BindSeparateTexturesDeferred", nvnp_nvnCommandBufferBindSeparateTexturesDeferred, {C, 0, 0, 2, A(handles)}, {},
         OP_BIND_TEX, 48, 32, [&](const uint8_t* p) { EXPECT_EQ(P<p_bind_handles>(p)->src, A(handles)); }},
        {"BindSeparateSamplers", nvnp_nvnCommandBufferBindSeparateSamplers, {C, 0, 0, 2, A(handles)}, {}, OP_BIND_SAMP, 48,
         32, nullptr},
        {"BindSeparateSamplersDeferred", nvnp_nvnCommandBufferBindSeparateSamplersDeferred, {C, 0, 0, 1, A(handles)}, {},
         OP_BIND_SAMP, 40, 24, nullptr},
        {"BindImages", nvnp_nvnCommandBufferBindImages, {C, 0, 0, 2, A(handles)}, {}, OP_BIND_IMG, 48, 32, nullptr},
        {"BindImagesDeferred", nvnp_nvnCommandBufferBindImagesDeferred, {C, 0, 0, 3, A(handles)}, {}, OP_BIND_IMG, 56, 40,
         nullptr},
        {"SetStencilValueMask", nvnp_nvnCommandBufferSetStencilValueMask, {C, 3, 0x0F}, {}, OP_STENCIL, 32, 32,
         [](const uint8_t* p) {
             // The three stencil calls share one record type. The which field tells them apart, 0
             // for the value mask, 1 for the mask and 2 for the reference, and the two values not
             // set stay zero.
             const p_stencil* s = P<p_stencil>(p);
             EXPECT_TRUE(s->face == 3 && s->value_mask == 0x0F && s->which == 0 && s->mask == 0 && s->ref == 0);
         }},
        {"SetStencilMask", nvnp_nvnCommandBufferSetStencilMask, {C, 2, 0xF0}, {}, OP_STENCIL, 32, 32,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_stencil>(p)->mask == 0xF0 && P<p_stencil>(p)->which == 1); }},
        {"SetStencilRef", nvnp_nvnCommandBufferSetStencilRef, {C, 1, 9}, {}, OP_STENCIL, 32, 32,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_stencil>(p)->ref == 9 && P<p_stencil>(p)->which == 2); }},
        {"SetPolygonOffsetClamp", nvnp_nvnCommandBufferSetPolygonOffsetClamp, {C}, {1.5f, 2.5f, 3.5f}, OP_POLY_OFFSET, 24,
         24, [](const uint8_t* p) { EXPECT_EQ(P<p_poly_offset>(p)->clamp, 3.5f); }},
        {"DrawArrays", nvnp_nvnCommandBufferDrawArrays, {C, 4, 1, 6}, {}, OP_DRAW, 32, 32,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_draw>(p)->instances == 1 && P<p_draw>(p)->first == 1); }},
        {"DrawArraysInstanced", nvnp_nvnCommandBufferDrawArraysInstanced, {C, 4, 0, 6, 2, 3}, {}, OP_DRAW, 32, 32,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_draw>(p)->base_instance == 2 && P<p_draw>(p)->instances == 3); }},
        {"DrawElements", nvnp_nvnCommandBufferDrawElements, {C, 4, 1, 12, 0x8000}, {}, OP_DRAW_IDX, 40, 48,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_draw_idx>(p)->ibuf == 0x8000 && P<p_draw_idx>(p)->instances == 1); }},
        {"DrawElementsBaseVertex", nvnp_nvnCommandBufferDrawElementsBaseVertex, {C, 4, 1, 12, 0x8000, (uint64_t)-3}, {},
         OP_DRAW_IDX, 40, 44, [](const uint8_t* p) { EXPECT_EQ(P<p_draw_idx>(p)->base_vertex, -3); }},
        {"DrawElementsInstanced 0", nvnp_nvnCommandBufferDrawElementsInstanced, {C, 4, 2, 12, 0x8000, 1, 2, 0}, {},
         OP_DRAW_IDX, 40, 44, [](const uint8_t* p) { EXPECT_TRUE(P<p_draw_idx>(p)->instances == 0 && P<p_draw_idx>(p)->itype == 2); }},
        {"DrawElementsIndirect", nvnp_nvnCommandBufferDrawElementsIndirect, {C, 4, 2, 0x8000, 0xC000}, {}, OP_DRAW_IDX_IND,
         32, 32, [](const uint8_t* p) { EXPECT_EQ(P<p_draw_idx_ind>(p)->ind, 0xC000u); }},
        {"DispatchCompute", nvnp_nvnCommandBufferDispatchCompute, {C, 8, 4, 2}, {}, OP_DISPATCH, 32, 32,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_dispatch>(p)->z == 2 && P<p_dispatch>(p)->caller == 0x7000004321); }},
        {"DispatchComputeIndirect", nvnp_nvnCommandBufferDispatchComputeIndirect, {C, 0xC100}, {}, OP_DISPATCH_IND, 24, 24,
         [](const uint8_t* p) { EXPECT_EQ(P<p_dispatch_ind>(p)->caller, 0x7000004321u); }},
        {"ClearBuffer", nvnp_nvnCommandBufferClearBuffer, {C, 0xC200, 0x40, 0xDEADBEEF}, {}, OP_CLEAR_BUF, 32, 32,
         [](const uint8_t* p) { EXPECT_EQ(P<p_clear_buf>(p)->value, 0xDEADBEEFu); }},
        {"ReportValue", nvnp_nvnCommandBufferReportValue, {C, 0x99, 0xC300}, {}, OP_CLEAR_BUF, 32, 32,
         [](const uint8_t* p) {
             // ReportValue has no op of its own: it is recorded as a buffer clear of 4 bytes with
             // the reported value.
             EXPECT_TRUE(P<p_clear_buf>(p)->addr == 0xC300 && P<p_clear_buf>(p)->size == 4 && P<p_clear_buf>(p)->value == 0x99);
         }},
        {"Barrier", nvnp_nvnCommandBufferBarrier, {C, 3}, {}, OP_BARRIER, 16, 16,
         [](const uint8_t* p) { EXPECT_EQ(P<p_barrier>(p)->bits, 3); }},
        {"SetTexturePool", nvnp_nvnCommandBufferSetTexturePool, {C, 0x1234}, {}, OP_SET_TEX_POOL, 16, 16, nullptr},
        {"SetSamplerPool", nvnp_nvnCommandBufferSetSamplerPool, {C, 0x1234}, {}, OP_SET_SAMP_POOL, 16, 16, nullptr},
        {"CopyBufferToTexture", nvnp_nvnCommandBufferCopyBufferToTexture, {C, 0x9000, tex1.a(), view.a(), A(&ra), 2}, {},
         OP_COPY_B2T, 72, 72,
         [&](const uint8_t* p) {
             // Height 5 and base level 1 show that region and view were copied into the record, so
             // the game may reuse its structures after the call.
             const p_copy_b2t* r = P<p_copy_b2t>(p);
             EXPECT_TRUE(pinned(r->tex, serial1) && r->has_view && r->view.base_level == 1 && r->r.height == 5 && r->flags == 2);
         }},
        {"CopyTextureToBuffer", nvnp_nvnCommandBufferCopyTextureToBuffer, {C, tex1.a(), 0, A(&ra), 0xA000, 0}, {},
         OP_COPY_T2B, 72, 72,
         [&](const uint8_t* p) {
             // Both copy directions share this layout. The field called src holds the buffer
             // address, which is the destination here, and the op tells the direction.
             const p_copy_b2t* r = P<p_copy_b2t>(p);
             EXPECT_TRUE(r->src == 0xA000 && !r->has_view && zero((const uint8_t*)&r->view, 16) && r->r.width == 4);
         }},
        {"CopyTextureToTexture", nvnp_nvnCommandBufferCopyTextureToTexture,
         {C, tex1.a(), view.a(), A(&ra), tex2.a(), 0, A(&rb), 0}, {}, OP_COPY_T2T, 112, 112,
         [&](const uint8_t* p) {
             // Source and destination have a view flag each. One side is given a view and the
             // other none, so swapped flags would fail.
             const p_copy_t2t* r = P<p_copy_t2t>(p);
             EXPECT_TRUE(pinned(r->src, serial1) && pinned(r->dst, serial2) && r->has_sv && !r->has_dv && r->dr.width == 9);
         }},
        {"Downsample", nvnp_nvnCommandBufferDownsample, {C, tex1.a(), tex2.a()}, {}, OP_COPY_T2T, 112, 112,
         [](const uint8_t* p) {
             const p_copy_t2t* r = P<p_copy_t2t>(p);
             // The call takes neither flags nor regions. The record gets flag 1 and regions that
             // cover each texture's full size, here 256x128 down to 128x64.
             EXPECT_EQ(r->flags, 1);
             EXPECT_TRUE(r->sr.width == 256 && r->sr.height == 128 && r->sr.depth == 1);
             EXPECT_TRUE(r->dr.width == 128 && r->dr.height == 64 && r->dr.depth == 1);
         }},
        {"SetCopyRowStride", nvnp_nvnCommandBufferSetCopyRowStride, {C, 0x100}, {}, OP_COPY_STRIDE, 16, 16, nullptr},
        {"SetBlendColor", nvnp_nvnCommandBufferSetBlendColor, {C, A(colour)}, {}, OP_BLEND_COLOR, 24, 24,
         [](const uint8_t* p) { EXPECT_EQ(P<p_blend_color>(p)->rgba[2], 0.3f); }},
        {"ClearTexture", nvnp_nvnCommandBufferClearTexture, {C, tex2.a(), 0, A(&rb), A(colour), 0xF}, {}, OP_CLEAR_TEX, 80,
         80, [](const uint8_t* p) { EXPECT_TRUE(P<p_clear_tex>(p)->is_uint == 0 && P<p_clear_tex>(p)->r.xoffset == 6); }},
        {"ClearTextureui", nvnp_nvnCommandBufferClearTextureui, {C, tex2.a(), view.a(), A(&rb), A(colour), 0xF}, {},
         OP_CLEAR_TEX, 80, 80,
         [](const uint8_t* p) { EXPECT_TRUE(P<p_clear_tex>(p)->is_uint == 1 && P<p_clear_tex>(p)->has_view == 1); }},
    };
    // Ops seen so far. Several rows share an op, so the set ends up smaller than the table.
    std::set<uint32_t> kinds;
    for (const Row& r : rows) {
        // The next record is expected exactly here. That needs the rows to stay in one unbroken
        // stretch of stream, and the total at the end, which leaves no room for a JUMP, confirms
        // it.
        uint8_t* before = c()->cur;
        uint64_t hw = c()->hw_used, used = c()->cmd_used;
        int i = 0;
        for (uint64_t v : r.x) g_cpu.x[i++] = v;
        // Clears the remaining argument registers so that a value left by the previous row cannot
        // stand in for an argument this row forgot.
        for (; i < 8; i++) g_cpu.x[i] = 0;
        for (int k = 0; k < 3; k++) g_cpu.v[k] = 0;
        // A float argument sits in the low 4 bytes of its vector register, so its bits are copied
        // there unconverted.
        for (size_t k = 0; k < r.f.size(); k++) memcpy(&g_cpu.v[k], &r.f[k], 4);
        // Called directly and not through call(), so the procedure sees the registers just as they
        // were set here, x30 included.
        r.fn(&g_cpu);
        const op_hdr* h = (const op_hdr*)before;
        // Fatal to the test, because with a wrong size the header and payload read below might
        // belong to no record at all.
        ASSERT_EQ((size_t)(c()->cur - before), (size_t)r.size) << r.name;
        EXPECT_EQ(h->op, r.op) << r.name;
        EXPECT_EQ(h->size, r.size) << r.name;
        EXPECT_EQ(c()->hw_used - hw, r.charge) << r.name;
        // last_rec keeps the charge, not the host size. For a 3-attribute bind it is 68 although
        // cur moved by 32.
        EXPECT_EQ(c()->last_rec, r.charge) << r.name;
        EXPECT_EQ(c()->cmd_used - used, r.size) << r.name;
        if (r.check) {
            SCOPED_TRACE(r.name);
            // The header is two 32-bit words, op and size, so the payload starts at byte 8.
            r.check(before + 8);
        }
        kinds.insert(r.op);
    }
    // Every op a recording procedure can write (all but END, JUMP, BEGIN and CALL).
    EXPECT_EQ(kinds.size(), 46u);
    uint64_t h = end(cmd);
    // An empty stream already has 16 bytes: BEGIN and END of 8 each.
    size_t total = 16;
    for (const Row& r : rows) total += r.size;
    EXPECT_EQ(nvn_handle_bytes(h), total);   // the whole stream passed the check at EndRecording
}

// Invalid counts and slots are dropped, clamped or recorded in part, depending on the procedure.
// The first block makes calls that must leave the cursor in place; the later ones check what is
// still recorded.
TEST_F(nvn_cmd, calls_that_record_nothing_or_clamp) {
    const uint64_t C = cmd.a();
    const uint64_t ranges[4] = {0x1000, 0x10, 0x2000, 0x20};
    const uint64_t handles[40] = {};
    const uint32_t rect[12] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
    // The second rectangle differs from the first and the third equals it, which lets the log
    // check tell a real difference from mere extra rectangles.
    const uint32_t rects2[12] = {1, 2, 3, 4, 9, 9, 9, 9, 1, 2, 3, 4};
    const float vp[8] = {};
    uint8_t* start = c()->cur;
    // 15 + 2 = 17 runs past the 16 slots, and the whole call is dropped, including the part for
    // slot 15.
    call(nvnp_nvnCommandBufferSetViewports, {C, 15, 2, A(vp)});
    call(nvnp_nvnCommandBufferSetViewports, {C, (uint64_t)-10, 20, A(vp)});   // a negative first slot
    call(nvnp_nvnCommandBufferSetViewports, {C, 1, 0x7fffffff, A(vp)});       // first + n past INT32_MAX
    call(nvnp_nvnCommandBufferBindVertexBuffers, {C, 16, 1, A(ranges)});
    call(nvnp_nvnCommandBufferBindVertexBuffers, {C, 0, (uint64_t)-1, A(ranges)});
    call(nvnp_nvnCommandBufferBindVertexAttribState, {C, 17, A(handles)});
    call(nvnp_nvnCommandBufferBindVertexStreamState, {C, (uint64_t)-1, A(handles)});
    // Slot 16 is out of range for storage buffers but valid for uniform buffers, as the call after
    // this block shows.
    call(nvnp_nvnCommandBufferBindStorageBuffers, {C, 0, 16, 2, A(ranges)});
    call(nvnp_nvnCommandBufferBindUniformBuffers, {C, 6, 0, 1, A(ranges)});
    // A null array with a nonzero count is ignored rather than read.
    call(nvnp_nvnCommandBufferBindUniformBuffers, {C, 0, 0, 1, 0});
    call(nvnp_nvnCommandBufferBindTextures, {C, 0, 0, 33, A(handles)});
    call(nvnp_nvnCommandBufferBindImages, {C, 0, 0, 2, 0});
    // An array draw with zero instances leaves no record, whereas the table above expects
    // DrawElementsInstanced to record its zero.
    call(nvnp_nvnCommandBufferDrawArraysInstanced, {C, 4, 0, 3, 0, 0});
    // These two start above slot 0. They are within the 16 slots, so they do not stop the program,
    // but nothing is recorded for them.
    call(nvnp_nvnCommandBufferSetScissors, {C, 1, 1, A(rect)});
    call(nvnp_nvnCommandBufferSetDepthRanges, {C, 3, 2, A(rect)});
    // These calls are accepted and have no record, so a replay will not see them.
    for (GuestFn f : {nvnp_nvnCommandBufferWaitSync, nvnp_nvnQueueWaitSync, nvnp_nvnCommandBufferWaitEvent,
                      nvnp_nvnCommandBufferSetShaderScratchMemory, nvnp_nvnCommandBufferSetPatchSize,
                      nvnp_nvnCommandBufferSetColorReductionEnable, nvnp_nvnCommandBufferSetColorReductionThresholds})
        call(f, {C, 1, A(rect)});
    // A single check for all calls above. If it fails, the op at start names the first one that
    // recorded something.
    EXPECT_EQ(c()->cur, start);

    call(nvnp_nvnCommandBufferBindUniformBuffers, {C, 0, 16, 2, A(ranges)});   // slots 16 and 17
    const op_hdr* h = (const op_hdr*)start;
    // One record of 32 bytes per slot, so two slots take 64 bytes; the second is then read at
    // start + 32.
    ASSERT_EQ(c()->cur - start, 64);
    EXPECT_EQ(rec_payload<p_bind_buf>(h)->index, 16);
    EXPECT_EQ(rec_payload<p_bind_buf>((const op_hdr*)(start + 32))->index, 17);
    // The charge of the last record alone, not the 40 of both.
    EXPECT_EQ(c()->last_rec, 20u);

    ::testing::internal::CaptureStderr();
    start = c()->cur;
    // Three equal rectangles: one record for slot 0 and no message.
    call(nvnp_nvnCommandBufferSetScissors, {C, 0, 3, A(rect)});
    call(nvnp_nvnCommandBufferSetScissors, {C, 0, 3, A(rects2)});
    // The same difference a second time must not be logged again.
    call(nvnp_nvnCommandBufferSetScissors, {C, 0, 3, A(rects2)});
    std::string log = ::testing::internal::GetCapturedStderr();
    // Three calls with one record of 24 bytes each, however many rectangles were passed.
    EXPECT_EQ(c()->cur - start, 3 * 24);
    // First and last occurrence coincide, so the message appears once. If it were missing, both
    // searches would give npos and still be equal, which is why the next check is needed.
    EXPECT_EQ(log.find("differing scissor 1 ignored"), log.rfind("differing scissor"));
    EXPECT_NE(log.find("differing scissor 1 ignored"), std::string::npos);
    EXPECT_EQ(log.find("scissor 2"), std::string::npos);

    uint64_t nine[9];
    for (uint64_t& t : nine) t = tex1.a();
    start = c()->cur;
    call(nvnp_nvnCommandBufferSetRenderTargets, {C, 9, A(nine), 0, 0, 0});
    // Nine targets are cut to 8 and the record is still written, with its last slot filled.
    EXPECT_EQ(rec_payload<p_set_rt>((const op_hdr*)start)->n, 8);
    EXPECT_NE(rec_payload<p_set_rt>((const op_hdr*)start)->color[7], nullptr);
    call(nvnp_nvnCommandBufferSetRenderTargets, {C, (uint64_t)-1, A(nine), 0, 0, 0});
    // A negative count becomes 0 and is recorded, since a call without targets also changes state.
    // The record has a fixed 248 bytes, so it starts at start + 248.
    EXPECT_EQ(rec_payload<p_set_rt>((const op_hdr*)(start + 248))->n, 0);
    EXPECT_EQ(rec_payload<p_set_rt>((const op_hdr*)(start + 248))->color[0], nullptr);
}

// Calls that must end the program instead of recording. The expected texts are regular
// expressions, hence the escaped parentheses.
TEST_F(nvn_cmd, invalid_recordings_stop) {
    const uint64_t C = cmd.a();
    const uint32_t rect[4] = {};
    // 10 + 7 = 17 is one more than the 16 slots. Such a range stops the program, unlike the
    // dropped viewport range in the test above.
    EXPECT_FATAL(call(nvnp_nvnCommandBufferSetScissors, {C, 10, 7, A(rect)}), "SetScissors first 10 n 7");
    EXPECT_FATAL(call(nvnp_nvnCommandBufferSetDepthRanges, {C, 0, 17, A(rect)}), "SetDepthRanges first 0 n 17");
    EXPECT_FATAL(call(nvnp_nvnCommandBufferUpdateUniformBuffer, {C, 0, 0, 0, 0x1000001, A(rect)}),
                 "UpdateUniformBuffer of 0x1000001 bytes");
    EXPECT_FATAL(call(nvnp_nvnCommandBufferBindTransformFeedbackBuffer, {C, 1, 0, 0}), "buffer 1 \\(only 0 is replayed\\)");
    EXPECT_FATAL(call(nvnp_nvnCommandBufferSetRenderEnableConditional, {C, 2, 0}), "unknown mode 2");
    EXPECT_FATAL(call(nvnp_nvnCommandBufferClearTexture, {C, raw.a(), 0, 0, A(rect), 0}),
                 "references the uninitialized texture object");
    // Puts a JUMP at the end of the stream by hand to make the check in EndRecording fail. The
    // stream stays corrupt from here on, so this comes after the other checks on cmd.
    nvn_rec(c(), OP_JUMP, 16, 0);
    EXPECT_FATAL(end(cmd), "nvn: corrupt recording at 0x[0-9a-f]+ \\(op 1 size 16\\)");
    // Initialized but not told to begin, so there is no recording to end.
    Obj<160> idle;
    call(nvnp_nvnCommandBufferInitialize, {idle.a(), 0});
    EXPECT_FATAL(end(idle), "EndRecording on command buffer 0x[0-9a-f]+, which does not record");
}

// ---------------------------------------------------------------------------------------------
// Command buffers, blocks and retirement

TEST_F(nvn_cmd, empty_recordings_and_inlined_calls) {
    uint64_t empty = end(cmd);
    EXPECT_EQ(nvn_handle_bytes(empty), 16u);
    // A handle points straight at the BEGIN header, with nothing in front of it.
    EXPECT_EQ(((const op_hdr*)empty)->op, (uint32_t)OP_BEGIN);
    call(nvnp_nvnCommandBufferBeginRecording, {cmd.a()});
    call(nvnp_nvnCommandBufferBarrier, {cmd.a(), 5});
    call(nvnp_nvnCommandBufferDrawArrays, {cmd.a(), 4, 0, 3});
    // A body of 48 bytes, 16 for the barrier and 32 for the draw. Its block has no control memory,
    // so the handle stays live while cmd records again.
    uint64_t inner = end(cmd);
    call(nvnp_nvnCommandBufferBeginRecording, {cmd.a()});
    uint64_t hw0 = c()->hw_used;
    call(nvnp_nvnCommandBufferBarrier, {cmd.a(), 1});
    uint64_t hs[2] = {inner, empty};
    call(nvnp_nvnCommandBufferCallCommands, {cmd.a(), 2, A(hs)});
    // Inlining resets last_rec to 0, so the charge of an earlier record cannot be mistaken for
    // that of the call.
    EXPECT_EQ(c()->last_rec, 0u);
    call(nvnp_nvnCommandBufferCopyCommands, {cmd.a(), 1, A(hs)});
    // With a count of 0 the null array is not an error.
    call(nvnp_nvnCommandBufferCallCommands, {cmd.a(), 0, 0});
    call(nvnp_nvnCommandBufferBarrier, {cmd.a(), 2});
    // The barriers around the calls charge 16 each. The inner body is charged at 48 for each of
    // its two insertions, and the empty recording adds nothing.
    EXPECT_EQ(c()->hw_used - hw0, 16u + 2 * 48 + 16);
    std::vector<uint32_t> ops;
    uint64_t outer = end(cmd);
    // Walks the stream by adding each record's size. It relies on END being reached and on there
    // being no JUMP to follow.
    for (const uint8_t* p = (const uint8_t*)outer;; p += ((const op_hdr*)p)->size) {
        ops.push_back(((const op_hdr*)p)->op);
        if (ops.back() == OP_END) break;
    }
    // The inner records appear in place, twice, without their own BEGIN and END and without a CALL
    // record.
    EXPECT_EQ(ops, (std::vector<uint32_t>{OP_BEGIN, OP_BARRIER, OP_BARRIER, OP_DRAW, OP_BARRIER, OP_DRAW, OP_BARRIER,
                                          OP_END}));
    uint64_t zero_handle = 0;
    EXPECT_FATAL(call(nvnp_nvnCommandBufferCallCommands, {cmd.a(), 1, A(&zero_handle)}), "CallCommands with a null handle");
    // An address in valid memory where no recording starts: handles are checked against the live
    // recordings, not just for null.
    uint64_t bogus = A(mem) + 8;
    EXPECT_FATAL(call(nvnp_nvnCommandBufferCopyCommands, {cmd.a(), 1, A(&bogus)}),
                 "CopyCommands: command handle 0x[0-9a-f]+ is not a live recording");
}

TEST_F(nvn_cmd, control_memory_positions_accounting_and_retirement) {
    // Buffer a uses the start of this range and b the part from 0x10000, so retiring one's
    // positions does not touch the other's.
    uint8_t* ctl = (uint8_t*)mem_kernel_alloc(0x20000, 0x10000);
    Obj<160> a;
    start(a, A(ctl), 4096);
    uint64_t h[3];
    for (int i = 0; i < 3; i++) {
        // start() has already begun the first recording, so only the later rounds begin one.
        if (i) call(nvnp_nvnCommandBufferBeginRecording, {a.a()});
        h[i] = end(a);
    }
    // Each recording takes 64 bytes of control memory: 3 * 64 = 192 used and 4096 - 192 = 3904
    // free.
    EXPECT_EQ(call(nvnp_nvnCommandBufferGetControlMemoryUsed, {a.a()}), 192u);
    EXPECT_EQ(call(nvnp_nvnCommandBufferGetControlMemoryFree, {a.a()}), 3904u);
    EXPECT_EQ(call(nvnp_nvnCommandBufferGetControlMemorySize, {a.a()}), 4096u);
    // Retiring the range of the second recording's position only.
    call(nvnp_nvnCommandBufferAddControlMemory, {a.a(), A(ctl) + 64, 64});
    // The positions are offsets 0, 64 and 128. The range from 64 up to 128 meets just the second
    // one.
    EXPECT_TRUE(nvn_handle_live(h[0]) && !nvn_handle_live(h[1]) && nvn_handle_live(h[2]));
    // 128 bytes: the third block takes the base position again.
    Obj<160> b;
    start(b, A(ctl) + 0x10000, 128);
    uint64_t k[3];
    for (int i = 0; i < 3; i++) {
        if (i) call(nvnp_nvnCommandBufferBeginRecording, {b.a()});
        k[i] = end(b);
    }
    // Three recordings would need 192 bytes, but the reported use stops at the size of 128, so the
    // free amount is 0 and does not wrap below it.
    EXPECT_EQ(call(nvnp_nvnCommandBufferGetControlMemoryUsed, {b.a()}), 128u);
    EXPECT_EQ(call(nvnp_nvnCommandBufferGetControlMemoryFree, {b.a()}), 0u);
    call(nvnp_nvnCommandBufferAddControlMemory, {b.a(), A(ctl) + 0x10000, 1});
    // One byte at the base is enough to retire both blocks positioned there, the first and the
    // third. The second, at offset 64, survives.
    EXPECT_TRUE(!nvn_handle_live(k[0]) && nvn_handle_live(k[1]) && !nvn_handle_live(k[2]));
    EXPECT_TRUE(nvn_handle_live(h[0]));   // other control memory keeps its blocks
    // A block recorded without control memory has no position and is never retired, not even by
    // a range over the whole address space.
    uint64_t lone = end(cmd);
    call(nvnp_nvnCommandBufferAddControlMemory, {a.a(), 0, 1ull << 48});
    EXPECT_TRUE(nvn_handle_live(lone));
    EXPECT_FALSE(nvn_handle_live(h[0]));
    call(nvnp_nvnCommandBufferAddControlMemory, {a.a(), ~0ull - 8, 64});   // wraps: ignored
    // The size is still that of the previous call, which shows that the wrapping range was not
    // taken on.
    EXPECT_EQ(a.as<cmd_t>()->ctl_size, 1ull << 48);
    // Command memory: the game sees the charge.
    call(nvnp_nvnCommandBufferBeginRecording, {a.a()});
    for (int i = 0; i < 300; i++) call(nvnp_nvnCommandBufferBindVertexAttribState, {a.a(), 1, A(ctl)});
    // 300 records at 68 make 20400, more than the 0x4000 (16384) bytes given. The query reports at
    // most the size, while hw_used keeps the full sum.
    EXPECT_EQ(call(nvnp_nvnCommandBufferGetCommandMemoryUsed, {a.a()}), 0x4000u);
    EXPECT_EQ(call(nvnp_nvnCommandBufferGetCommandMemoryFree, {a.a()}), 0u);
    EXPECT_EQ(a.as<cmd_t>()->hw_used, 300u * 68);
    Obj<NVN_SIZE_QUEUE> q;
    // h[1] was retired above, so submitting it must stop the program instead of replaying a dead
    // block.
    EXPECT_FATAL(call(nvnp_nvnQueueSubmitCommands, {q.a(), 1, A(&h[1])}),
                 "QueueSubmitCommands: command handle 0x[0-9a-f]+ is not a live");
    for (Obj<160>* o : {&a, &b}) call(nvnp_nvnCommandBufferFinalize, {o->a()});
}

// The buffer gets neither command nor control memory, so each BeginRecording has a reason to ask
// for both. Counting the calls shows which kinds were enabled at each step.
TEST_F(nvn_cmd, memory_callbacks_ask_for_missing_memory_unless_disabled) {
    Obj<160> a;
    call(nvnp_nvnCommandBufferInitialize, {a.a(), 0});
    call(nvnp_nvnCommandBufferBeginRecording, {a.a()});
    end(a);
    EXPECT_TRUE(g_callbacks.empty());   // no callback set
    call(nvnp_nvnCommandBufferSetMemoryCallback, {a.a(), g_callback_addr});
    call(nvnp_nvnCommandBufferSetMemoryCallbackData, {a.a(), 0xDA7A});
    EXPECT_EQ(call(nvnp_nvnCommandBufferGetMemoryCallback, {a.a()}), g_callback_addr);
    call(nvnp_nvnCommandBufferBeginRecording, {a.a()});
    end(a);
    ASSERT_EQ(g_callbacks.size(), 2u);
    EXPECT_EQ(g_callbacks[0].cmd, a.a());
    // Packs event and minimum into one number: 512 means event 0 with a minimum of 512. The next
    // check reads 1256 as event 1 with 256. The encoding works because both minimums are below
    // 1000.
    EXPECT_EQ(g_callbacks[0].event * 1000 + g_callbacks[0].min, 512u);
    EXPECT_EQ(g_callbacks[1].event * 1000 + g_callbacks[1].min, 1256u);
    EXPECT_EQ(g_callbacks[1].data, 0xDA7Au);
    call(nvnp_nvnCommandBufferSetCommandMemoryCallbackEnabled, {a.a(), 0x100});   // byte 0: disabled
    call(nvnp_nvnCommandBufferBeginRecording, {a.a()});
    end(a);
    // One more call instead of two, and its event is 1: the control memory request remains when
    // the other is disabled.
    ASSERT_EQ(g_callbacks.size(), 3u);
    EXPECT_EQ(g_callbacks[2].event, 1u);
    call(nvnp_nvnCommandBufferSetControlMemoryCallbackEnabled, {a.a(), 0});
    call(nvnp_nvnCommandBufferBeginRecording, {a.a()});
    end(a);
    EXPECT_EQ(g_callbacks.size(), 3u);
    call(nvnp_nvnCommandBufferSetCommandMemoryCallbackEnabled, {a.a(), 1});
    call(nvnp_nvnCommandBufferBeginRecording, {a.a()});
    // Checked before EndRecording, so the request must come from BeginRecording itself.
    EXPECT_EQ(g_callbacks.size(), 4u);
    // Gives the unfinished recording some content, so that the cursor check below can tell a
    // restart from a continuation.
    call(nvnp_nvnCommandBufferBarrier, {a.a(), 1});
    ::testing::internal::CaptureStderr();
    call(nvnp_nvnCommandBufferBeginRecording, {a.a()});   // while recording: logs and starts over
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("while it records"), std::string::npos);
    EXPECT_EQ(a.as<cmd_t>()->cur - a.as<cmd_t>()->seg, 8);   // BEGIN only
    // Starting over counts as a new recording and asks for command memory again.
    EXPECT_EQ(g_callbacks.size(), 5u);
    call(nvnp_nvnCommandBufferInitialize, {a.a(), 0});   // clears the callback and the disabled kinds
    call(nvnp_nvnCommandBufferSetMemoryCallback, {a.a(), g_callback_addr});
    call(nvnp_nvnCommandBufferBeginRecording, {a.a()});
    end(a);
    // Two more calls, so both kinds are enabled again after Initialize.
    EXPECT_EQ(g_callbacks.size(), 7u);
    // The list is global, so it is emptied for whichever test runs next.
    g_callbacks.clear();
    call(nvnp_nvnCommandBufferFinalize, {a.a()});
}

// ---------------------------------------------------------------------------------------------
// Submission: deferred binds and clones

TEST_F(nvn_cmd, deferred_binds_read_the_game_array_at_every_submission) {
    uint64_t* arr = (uint64_t*)(mem + 0x1000);
    // Values that no other bind here uses, so each later check tells by the value when the array
    // was read.
    arr[0] = 0x11, arr[1] = 0x22;
    call(nvnp_nvnCommandBufferBindTexturesDeferred, {cmd.a(), 0, 0, 2, A(arr)});
    call(nvnp_nvnCommandBufferBindImages, {cmd.a(), 0, 0, 2, A(arr)});
    uint64_t h = end(cmd);
    // The first record follows the 8-byte BEGIN. A bind of two handles takes 48 bytes, so the
    // image bind starts at h + 56.
    const p_bind_handles* def = rec_payload<p_bind_handles>((const op_hdr*)(h + 8));
    const p_bind_handles* imm = rec_payload<p_bind_handles>((const op_hdr*)(h + 8 + 48));
    // The change comes after EndRecording, so the deferred record can only see it by reading the
    // array at submission.
    arr[1] = 0x33;
    Obj<NVN_SIZE_QUEUE> q;
    Obj<64> qb;
    call(nvnp_nvnQueueInitialize, {q.a(), qb.a()});
    call(nvnp_nvnQueueSubmitCommands, {q.a(), 1, A(&h)});
    // Submission writes the current handles into the record itself, which is why a block still
    // being replayed has to be cloned, as the next test checks.
    EXPECT_EQ(def->h[1], 0x33u);
    EXPECT_EQ(imm->h[1], 0x22u);   // immediate binds keep their handles
    // The result counts the deferred records resolved. The immediate bind is not among them.
    EXPECT_EQ(resolve_deferred((uint8_t*)h, 0), 1u);
}

// Resolving deferred binds rewrites a block, which must not happen while an earlier submission
// still has to read it. The test holds back the replay count to create that state, then releases
// it.
TEST_F(nvn_cmd, asynchronous_submission_clones_blocks_an_earlier_replay_still_reads) {
    uint64_t* arr = (uint64_t*)(mem + 0x1000);
    arr[0] = 0x11;
    call(nvnp_nvnCommandBufferBindTexturesDeferred, {cmd.a(), 0, 0, 1, A(arr)});
    uint64_t def = end(cmd);
    call(nvnp_nvnCommandBufferBeginRecording, {cmd.a()});
    call(nvnp_nvnCommandBufferBarrier, {cmd.a(), 1});
    uint64_t plain = end(cmd);
    g_replayed = (int64_t)nvn_submit_count();   // nothing from here on is replayed
    uint64_t out[3];
    uint64_t in[3] = {def, def, plain};
    nvn_submit_prepare_async(in, out, 3);   // first use: no clone; twice in one submission: no clone
    // The same handle appears twice, but both uses belong to one submission and want the same
    // values, so the original serves for both.
    EXPECT_EQ(std::vector<uint64_t>(out, out + 3), std::vector<uint64_t>(in, in + 3));
    arr[0] = 0x44;
    nvn_submit_prepare_async(in, out, 3);   // the first submission is not replayed yet
    EXPECT_NE(out[0], def);
    EXPECT_EQ(out[2], plain);   // no deferred binds: its bytes never change
    // The clone carries the value current at the second submission, while the next check finds the
    // original untouched.
    EXPECT_EQ(rec_payload<p_bind_handles>((const op_hdr*)(out[0] + 8))->h[0], 0x44u);
    EXPECT_EQ(rec_payload<p_bind_handles>((const op_hdr*)(def + 8))->h[0], 0x11u);   // as the earlier submission saw it
    EXPECT_EQ(nvn_handle_bytes(out[0]), 0u);   // a clone is not a live handle
    // Ends the hold. Without this the later checks would still get clones, and so might tests that
    // run afterwards.
    g_replayed = -1;
    nvn_submit_prepare_async(in, out, 3);   // replayed now: no clone
    EXPECT_EQ(out[0], def);
    // With no reader left, the original block is rewritten in place.
    EXPECT_EQ(rec_payload<p_bind_handles>((const op_hdr*)(def + 8))->h[0], 0x44u);
}

TEST_F(nvn_cmd, deferred_resolution_follows_jumps_and_calls_and_stops_on_corruption) {
    uint64_t arr[1] = {0x55};
    call(nvnp_nvnCommandBufferBindSeparateSamplersDeferred, {cmd.a(), 0, 0, 1, A(arr)});
    uint64_t h = end(cmd);
    // A hand-made stream. A header word has the op in its low 32 bits and the size in its high 32
    // bits; CALL is 16 bytes, the header and then the handle to follow.
    std::vector<uint64_t> s = {(uint64_t)OP_BEGIN | 8ull << 32, (uint64_t)OP_CALL | 16ull << 32, h,
                               (uint64_t)OP_CALL | 16ull << 32, h, (uint64_t)OP_END | 8ull << 32};
    // The single deferred bind is reached through two calls and counts once for each.
    EXPECT_EQ(resolve_deferred((uint8_t*)s.data(), 0), 2u);
    std::vector<uint64_t> self = {(uint64_t)OP_CALL | 16ull << 32, 0};
    // The stream calls itself, so its address can be filled in only once the vector exists. The
    // depth limit is what ends the recursion.
    self[1] = A(self.data());
    EXPECT_FATAL(resolve_deferred((uint8_t*)self.data(), 0), "call depth over 16");
    // A size of 12 is not a multiple of 8, as the sizes in the record table are, so stepping by it
    // would land between headers.
    std::vector<uint64_t> bad = {(uint64_t)OP_BARRIER | 12ull << 32, 0};
    EXPECT_FATAL(resolve_deferred((uint8_t*)bad.data(), 0), "corrupt recording at 0x[0-9a-f]+ while resolving deferred binds \\(op 28 size 12\\)");
    // The record claims 5 handles but has 32 bytes, which is what a bind without handles takes;
    // five would need 32 + 5 * 8 = 72. Resolving must stop before it writes over the END that
    // follows.
    std::vector<uint64_t> overrun = {(uint64_t)OP_BIND_TEX | 32ull << 32, 0, 5, A(arr), (uint64_t)OP_END | 8ull << 32};
    EXPECT_FATAL(resolve_deferred((uint8_t*)overrun.data(), 0), "while resolving deferred binds \\(op 21 size 32\\)");
}

TEST_F(nvn_cmd, pinned_textures_outlive_their_objects) {
    const tex_t* p1 = tex_pin(tex1.a());
    // Pinning an unchanged texture again returns the same copy, so repeated use does not create
    // more of them.
    EXPECT_EQ(tex_pin(tex1.a()), p1);
    EXPECT_EQ(tex_pin(0), nullptr);
    // Saved first, because initializing the object again replaces the serial in it.
    uint64_t s = tex1.as<tex_t>()->serial;
    texture(tex1, 64, 64, 0x100);   // a new initialisation: a new serial and copy
    const tex_t* p2 = tex_pin(tex1.a());
    EXPECT_NE(p2, p1);
    EXPECT_EQ(p1->serial, s);
    // The old copy keeps its width of 256 after the object has become 64 wide, so recordings made
    // earlier still describe the texture they were made with.
    EXPECT_EQ(p1->d.width, 256u);
    EXPECT_EQ(p2->d.width, 64u);
}

TEST_F(nvn_cmd, draw_callers_frame_logs_draws_and_recordings) {
    // The statement runs in a child process, so the variable it sets does not reach other tests.
    // The pattern is matched against the child's stderr and allows further lines between the draw
    // and the EndRecording entry.
    EXPECT_EXIT(
        {
            setenv("QUIL_DRAW_CALLERS", "0x0", 1);   // frame 0 and 1
            call(nvnp_nvnCommandBufferDrawArrays, {cmd.a(), 4, 0, 3});
            end(cmd);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "draw callers: frame 0 arrays prim 4 count 3 cmd 0x[0-9a-f]+: (.|\n)*"
                                      "draw callers: EndRecording cmd");
}

// ---------------------------------------------------------------------------------------------
// Op names and the hash map

TEST_F(nvn_cmd, op_names) {
    EXPECT_STREQ(nvn_op_name(OP_END), "END");
    EXPECT_STREQ(nvn_op_name(OP_DRAW_IDX_IND), "DRAW_IDX_IND");
    EXPECT_STREQ(nvn_op_name(OP_FENCE_SYNC), "FENCE_SYNC");
    // The 46 ops from the record table plus END, JUMP, BEGIN and CALL make 50, so with numbering
    // from 0 this is the first number without a name.
    EXPECT_STREQ(nvn_op_name(50), "?");
    EXPECT_STREQ(nvn_op_name(0xFFFFFFFF), "?");
}

// Runs the same random operations on the map and on a std::map and compares each result, then
// checks the survivors, the load and the swap call.
TEST_F(nvn_cmd, hash_map_matches_a_reference_map_through_growth_and_deletion) {
    // One key length equal to a 64-bit word, one shorter and one longer, so that comparing or
    // hashing whole words alone would not pass.
    for (uint32_t klen : {8u, 3u, 12u}) {
        // Starts without arrays and with no capacity, so the first operations also test the empty
        // map, and the first put has to allocate.
        nvn_hmap m = {nullptr, nullptr, klen, 0, 0};
        std::map<std::string, uintptr_t> ref;
        // Seeded with the key length, which makes a failure repeatable.
        std::mt19937_64 rng(klen);
        for (int i = 0; i < 20000; i++) {
            // With 700 possible keys and 20000 steps, overwrites, deletions and lookups of deleted
            // keys are frequent. Values below 700 fit into the low two bytes, so cutting keys to 3
            // bytes does not merge any on a little-endian host. The second word covers the 12-byte
            // case.
            uint64_t k[2] = {rng() % 700, 0};
            // Built with an explicit length because the keys contain zero bytes.
            std::string key((const char*)k, klen);
            // Starts at 1, since a result of 0 means that the key is not there.
            uintptr_t v = (uintptr_t)(i + 1);
            switch (rng() % 3) {
            // put returns true for a new key and false when it replaces a value. The reference is
            // updated after the comparison, as it would otherwise already hold the key.
            case 0: EXPECT_EQ(nvn_hm_put(&m, k, (void*)v), ref.count(key) == 0); ref[key] = v; break;
            // del returns the removed value, or 0 for a missing key. Asking count first keeps
            // operator[] from inserting the key into the reference.
            case 1: EXPECT_EQ((uintptr_t)nvn_hm_del(&m, k), ref.count(key) ? ref[key] : 0); ref.erase(key); break;
            default: EXPECT_EQ((uintptr_t)nvn_hm_get(&m, k), ref.count(key) ? ref[key] : 0);
            }
            ASSERT_EQ(m.n, ref.size());
        }
        // Looks up each surviving key once more, to find entries lost by growth or by deletions
        // near them.
        for (const auto& [key, v] : ref) ASSERT_EQ((uintptr_t)nvn_hm_get(&m, key.data()), v);
        // Load of at most three quarters: 384 entries need a capacity of 512 or more, as 512 * 3 =
        // 384 * 4. The products are taken in 64 bits so that they cannot overflow.
        EXPECT_EQ((uint64_t)m.cap * 3 >= (uint64_t)m.n * 4, true);
        uint64_t k[2] = {5, 0};
        nvn_hm_swap(&m, k, (void*)1);
        // swap stores the new value and returns the one it replaced. The result of the first call
        // is ignored, because key 5 may or may not have survived the random steps.
        EXPECT_EQ((uintptr_t)nvn_hm_swap(&m, k, (void*)2), 1u);
        // The two arrays belong to whoever holds the map, so they are freed here for each key
        // length.
        free(m.keys);
        free(m.vals);
    }
}
