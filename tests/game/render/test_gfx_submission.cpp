// A frame's way from draw items to the NVN layer: the kind dispatch, passes with their targets and
// clears, the render-state cache, resource-set binds, immediate 2D draws, and the frame's end
// with its present, pacing, timings and command-buffer recycling. Every NVN call the game makes
// goes through a logging wrapper while a test watches.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "game/app/app.h"
#include "game/foundation/vsync.h"
#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_buffer_classes.h"
#include "game/gfx/gfx_buffers.h"
#include "game/gfx/gfx_pooled.h"
#include "game/gfx/gfx_slab.h"
#include "game/gfx/gfx_variants.h"
#include "game/render/gfx_draw.h"
#include "game/services/frame.h"
#include "runtime/nvn/gfx.h"
#include "runtime/nvn/nvn_procs.h"
#include "tests/game/render/recording_env.h"

namespace {

// One logged call. x holds the integer argument registers 0 to 7 as they stood on entry, so x[0]
// is the object the call is made on and x[1] its first argument after it. A float argument travels
// in the vector registers instead and lands in f0, which is why the alpha reference and the clear
// depth are read from there.
struct Call {
    int slot;
    std::array<uint64_t, 8> x;
    float f0;
    float floats[4];   // what x[2] points to (the clear colour of entry 425)
};

// Guards g_calls. The wrappers append under it, and a Watch clears and copies the log under it, so
// a test reads a snapshot even when the calls came from another thread than the one that reads.
std::mutex g_calls_lock;
// One log for the whole process, emptied by the constructor of every Watch. A second Watch opened
// in the same scope therefore wipes what the first has seen, and results of the first must be read
// before the second is made.
std::vector<Call> g_calls;
// Both tables are indexed by the slot number itself and not by its distance from kNvnFirstSlot, so
// the entries below the first slot stay zero. The procs table of the game starts at kNvnFirstSlot,
// and code that moves between the two has to subtract it.
GuestFn g_bodies[kNvnLastSlot + 1];
uint64_t g_wrappers[kNvnLastSlot + 1];

// A GuestFn receives nothing but the Cpu, so the slot cannot be passed at run time. One
// instantiation per slot bakes the number in, which lets the wrapper label its record and find the
// body to run.
template <int S>
void wrap(Cpu* c) {
    // The record is made before the body runs, because the body works on the same Cpu and may
    // overwrite the argument registers with its results.
    Call e{S, {}, 0, {}};
    for (int i = 0; i < 8; i++) e.x[i] = c->x[i];
    memcpy(&e.f0, &c->v[0], 4);
    // The colour is behind a pointer, so its 16 bytes are copied at the time of the call. The
    // caller's memory may hold something else by the time the test looks at the log.
    if (S == (int)NvnSlot::CommandBufferClearColor) memcpy(e.floats, (const void*)c->x[2], 16);
    {
        // The inner scope ends the lock before the body is called. std::mutex is not recursive, so
        // a body that reached another wrapper while the lock was held would block on itself.
        std::lock_guard<std::mutex> g(g_calls_lock);
        g_calls.push_back(e);
    }
    g_bodies[S](c);
}

// Finds the host function of an NVN entry by a linear search over the name table. Null means that
// the table has no row of that name, and the caller then leaves the slot without a wrapper.
GuestFn body_of(const char* name) {
    const NvnProcRow* rows = nvn_proc_rows();
    for (int i = 0; i < NVN_NPROCS; i++)
        if (strcmp(rows[i].name, name) == 0) return rows[i].fn;
    return nullptr;
}

// Expands to one call of the lambda per slot. Entry i stands for slot kNvnFirstSlot + i, and the
// same i selects the slot's name in gdev_default_slot_names and the instantiation of wrap, so
// name, number and wrapper cannot drift apart.
template <size_t... I>
void register_wrappers(std::index_sequence<I...>) {
    // Static storage keeps each string at a fixed address until the process ends, so the character
    // pointers handed to hostfn_register stay valid after this function has returned.
    static std::string names[sizeof...(I)];
    auto one = [](size_t i, GuestFn fn) {
        const int slot = kNvnFirstSlot + (int)i;
        g_bodies[slot] = body_of(gdev_default_slot_names[i]);
        // A slot without a host body keeps g_wrappers at 0. Watch tests for that and leaves the
        // game's entry alone, so calls through such a slot do not show up in the log.
        if (!g_bodies[slot]) return;
        names[i] = std::string("test log ") + gdev_default_slot_names[i];
        g_wrappers[slot] = hostfn_register(names[i].c_str(), fn);
    };
    (one(I, wrap<kNvnFirstSlot + (int)I>), ...);
}

void register_all() { register_wrappers(std::make_index_sequence<kNvnSlotCount>{}); }

}  // namespace

GFX_TEST_ENV(true, register_all);

using namespace recording_test;
using gfx_test::brought_up;

namespace {

// Logs every NVN call of the game while it lives.
class Watch {
  public:
    // Saves the whole table, then patches it. A wrapper runs g_bodies and not the entry it
    // replaced, so a Watch made while another one lives installs the same wrappers again and each
    // call is still logged once.
    Watch() {
        memcpy(saved_, gdev_nvn_procs.procs, sizeof saved_);
        // An entry is replaced when it has a wrapper and is not null in the game's table. A null
        // entry stays null, so code that checks whether an entry exists sees the same answer under
        // a Watch as without it.
        for (int s = kNvnFirstSlot; s <= kNvnLastSlot; s++)
            if (g_wrappers[s] && gdev_nvn_procs.procs[s - kNvnFirstSlot]) gdev_nvn_procs.procs[s - kNvnFirstSlot] = g_wrappers[s];
        // The log is cleared after the patching, so whatever another Watch or an earlier case left
        // behind is gone when the watched code starts.
        std::lock_guard<std::mutex> g(g_calls_lock);
        g_calls.clear();
    }
    // Puts back the table as this object found it. With two Watches alive the inner one restores
    // the wrappers and the outer one the real entries, which works because objects of a scope are
    // destroyed in reverse order.
    ~Watch() { memcpy(gdev_nvn_procs.procs, saved_, sizeof saved_); }
    // Returns a copy, so the caller can walk it without the lock while further calls are being
    // logged. slots() and of() are built on it and each take a fresh snapshot.
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> g(g_calls_lock);
        return g_calls;
    }
    std::vector<int> slots() const {
        std::vector<int> out;
        for (const Call& c : calls()) out.push_back(c.slot);
        return out;
    }
    std::vector<Call> of(NvnSlot s) const {
        std::vector<Call> out;
        for (const Call& c : calls())
            if (c.slot == (int)s) out.push_back(c);
        return out;
    }

  private:
    uint64_t saved_[kNvnSlotCount];
};

constexpr int E(NvnSlot s) { return (int)s; }

// Whether want appears in got in order (other calls may lie between).
bool in_order(const std::vector<int>& got, const std::vector<int>& want) {
    size_t k = 0;
    for (int s : got)
        if (k < want.size() && s == want[k]) k++;
    return k == want.size();
}

uint64_t A64(const void* p) { return (uint64_t)(uintptr_t)p; }

// A colour target of 16 x 16 pixels with one reference.
RenderTarget* colour_target() {
    // The reference belongs to the caller. A target set takes its own through gdev_assign, so the
    // caller still has to release this one after the set is gone.
    RenderTarget* t = gdev_target_new(nullptr);
    t->ops->init_color(t, 0, 16, 16, 9, nullptr);
    return t;
}

// A draw item of kind k, zeroed, with its state's class.
struct Item {
    DrawItem d;
    // The item is constructed first and its kind written afterwards, so that the construction
    // cannot overwrite it.
    explicit Item(uint32_t kind) {
        gdev_item_construct(&d);
        d.kind = kind;
    }
    // The destruction goes through on_guest because some tests hold an Item in the plain test
    // body. Pointers that were written into the item without taking a reference have to be cleared
    // before this runs.
    ~Item() {
        on_guest([&] { gdev_item_destroy(&d); });
    }
};

int g_done_runs;
uint64_t g_done_arg;
size_t g_done_calls_before;
// A completion callback that notes how often it ran, with which argument, and how long the call
// log was at that moment. If that length equals the log's final length, no NVN call came after the
// callback.
void count_done(RendererContext*, uint64_t arg) {
    g_done_runs++;
    g_done_arg = arg;
    std::lock_guard<std::mutex> g(g_calls_lock);
    g_done_calls_before = g_calls.size();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The dispatch

TEST(gfx_submission_dispatch, KindsAboveTheTableOnlyComplete) {
    Context ctx;
    // 18 is the first number past the table, 40 lies well beyond it, and 0xFFFFFFFF would pass a
    // bounds check made with signed numbers, where it reads as -1 and is below 18.
    for (uint32_t kind : {18u, 40u, 0xFFFFFFFFu}) {
        Item it(kind);
        it.d.done = count_done;
        it.d.done_arg = kind;
        g_done_runs = 0;
        Watch w;
        on_guest([&] { rdr_draw_submit(ctx, &it.d); });
        // An unknown kind may not reach the command buffer, yet its callback must still run
        // exactly once with its argument, since whoever queued the item may be waiting for it.
        EXPECT_TRUE(w.calls().empty()) << kind;
        EXPECT_EQ(g_done_runs, 1) << kind;
        EXPECT_EQ(g_done_arg, kind);
    }
}

TEST(gfx_submission_dispatch, RectanglesTargetsAndEndPass) {
    Context ctx;
    const Rectangle r = {3, 4, 30, 40};
    Recorder& rec = ctx->recorders[3];
    on_guest([&] {
        // Both rectangles start empty, so the comparisons below can succeed only if the two
        // submissions wrote them.
        rec.viewport = rec.scissor = {};
        Item v(kItemViewport);   // into the recorder, nothing on the command buffer
        v.d.params.viewport = r;
        Item s(3);
        s.d.params.viewport = r;
        Watch w;
        rdr_draw_submit(ctx, &v.d);
        rdr_draw_submit(ctx, &s.d);
        EXPECT_TRUE(w.calls().empty());
        EXPECT_TRUE(same(rec.viewport, r));
        EXPECT_TRUE(same(rec.scissor, r));

        Item in_pass(kItemViewportInPass);   // onto the command buffer, the recorder kept
        // The item gives edges (left, top, right, bottom) while the NVN call takes a corner with
        // width and height. {1, 2, 11, 22} thus becomes 1, 2, 11 - 1 = 10 and 22 - 2 = 20.
        in_pass.d.params.viewport = {1, 2, 11, 22};
        Watch w2;
        rdr_draw_submit(ctx, &in_pass.d);
        const std::vector<Call> vp = w2.of(NvnSlot::CommandBufferSetViewport);
        ASSERT_EQ(vp.size(), 1u);
        EXPECT_EQ((std::array<uint64_t, 4>{vp[0].x[1], vp[0].x[2], vp[0].x[3], vp[0].x[4]}),
                  (std::array<uint64_t, 4>{1, 2, 10, 20}));
        EXPECT_TRUE(same(rec.viewport, r));

        // A new set starts with a count of 0, and gdev_ref takes the test's own reference. With
        // the item's assignment and the recorder's that makes the 3 checked below.
        RenderTargetSet* set = gdev_target_set_new(nullptr);
        gdev_ref(set);
        Item b(kItemBindTargets);
        gdev_assign(&b.d.targets, set);
        b.d.params.bindings_flag = 5;
        rdr_draw_submit(ctx, &b.d);
        EXPECT_EQ(rec.targets, set);
        EXPECT_EQ(rec.word, 5);
        EXPECT_EQ(set->refs, 3u);   // ours, the item's, the recorder's
        // A bind item without a set is a valid request: it empties the recorder's binding and
        // gives up the recorder's reference, which takes the count from 3 to 2.
        Item none(kItemBindTargets);
        rdr_draw_submit(ctx, &none.d);
        EXPECT_EQ(rec.targets, nullptr);
        EXPECT_EQ(set->refs, 2u);
        // Drops the test's reference. The item b is still alive and holds the remaining one until
        // the end of the scope.
        gdev_release(set);

        // The flag is set by hand instead of by a pass begin, so the check shows what the end item
        // does on its own.
        ctx->in_pass = 1;
        Item e(kItemPassEnd);
        rdr_draw_submit(ctx, &e.d);
        EXPECT_EQ(ctx->in_pass, 0);
    });
}

TEST(gfx_submission_dispatch, PassBeginBindsAttachmentsAndClears) {
    Context ctx;
    on_guest([&] {
        RenderTarget* c0 = colour_target();
        RenderTarget* c3 = colour_target();
        RenderTarget* depth = gdev_target_new(nullptr);
        // init_depth is handed the address of a pointer, so the absence of a further target is
        // expressed by a pointer variable that holds null.
        RenderTarget* no_depth = nullptr;
        depth->ops->init_depth(depth, 0, 16, 16, 0, &no_depth);
        RenderTargetSet* set = gdev_target_set_new(nullptr);
        gdev_ref(set);
        // The attachments sit at 0 and 3 with a gap between them. The number of targets has to
        // reach the highest index, 3 + 1 = 4, while clears and channel masks must touch the two
        // indices that are in use.
        gdev_assign(&set->color[0], c0);
        gdev_assign(&set->color[3], c3);
        set->viewport_tag = 0;   // the set's own viewport; the recorder's scissor (tag 2)
        set->viewport = {0, 0, 16, 16};
        Recorder& rec = ctx->recorders[3];
        gdev_assign(&rec.targets, set);

        struct Case {
            const char* name;
            bool colour, depth_flag, with_depth;
            size_t colour_clears, depth_clears;
        } cases[] = {
            {"no clears", false, false, true, 0, 0},
            {"colour", true, false, true, 2, 0},
            {"depth without a depth target", false, true, false, 0, 0},
            {"both", true, true, true, 2, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The set is shared by the cases, so its depth target is put in or taken out each
            // time. The third case asks for a depth clear with no depth target, and no clear may
            // be issued then.
            gdev_assign(&set->depth, c.with_depth ? depth : nullptr);
            // The used flags and the state words are zeroed before every case. Otherwise the
            // values left by the case before would satisfy the checks below even if this pass
            // begin wrote nothing.
            for (uint8_t& u : ctx->color_target_used) u = 0;
            rec.state.a = rec.state.b = rec.state.c = 0;
            Item it(kItemPassBegin);
            auto& p = it.d.params.pass;
            p.viewport = {1, 1, 9, 9};   // the list's rectangles: the set's tag 2 keeps the scissor
            p.scissor = {2, 2, 8, 8};
            // The lowest byte is red: 0x80FF0000 gives red 0, green 0, blue 255 / 255 = 1 and
            // alpha 128 / 255, about 0.502. The four are compared below in this order.
            p.clear_color = 0x80FF0000u;   // bytes 0, 0, 255, 128
            p.clear_depth = 0.25f;
            // Wider than the eight bits of a stencil value on purpose. The clear call must carry
            // 0xFF.
            p.clear_stencil = 0x1FF;
            p.clear_color_flag = c.colour;
            p.clear_depth_flag = c.depth_flag;
            it.d.done = count_done;
            g_done_runs = 0;
            Watch w;
            rdr_draw_submit(ctx, &it.d);
            EXPECT_EQ(g_done_runs, 1);
            EXPECT_EQ(g_done_calls_before, w.calls().size());   // the callback comes after every call

            const std::vector<Call> vp = w.of(NvnSlot::CommandBufferSetViewport),
                                    sc = w.of(NvnSlot::CommandBufferSetScissor);
            ASSERT_EQ(vp.size(), 1u);
            ASSERT_EQ(sc.size(), 1u);
            // A width of 16 comes from the set's viewport; the pass's own rectangle {1, 1, 9, 9}
            // would have given 9 - 1 = 8. The scissor is the pass's {2, 2, 8, 8}, so it starts at
            // 2 and is 8 - 2 = 6 wide.
            EXPECT_EQ(vp[0].x[3], 16u);
            EXPECT_EQ(sc[0].x[1], 2u);
            EXPECT_EQ(sc[0].x[3], 6u);
            const std::vector<Call> masks = w.of(NvnSlot::ChannelMaskStateSetChannelMask);
            // Five calls first switch all channels off for targets 0 to 4, then one call for each
            // attachment, 0 and 3, switches its four channels on: 5 + 2 = 7.
            ASSERT_EQ(masks.size(), 7u);
            for (int i = 0; i < 5; i++) EXPECT_EQ(masks[i].x[1], (uint64_t)i);
            for (int i = 0; i < 5; i++) EXPECT_EQ(masks[i].x[2], 0u);
            EXPECT_EQ(masks[5].x[1], 0u);
            EXPECT_EQ(masks[6].x[1], 3u);
            for (int i = 5; i < 7; i++)
                EXPECT_EQ((std::array<uint64_t, 4>{masks[i].x[2], masks[i].x[3], masks[i].x[4], masks[i].x[5]}),
                          (std::array<uint64_t, 4>{1, 1, 1, 1}));
            const std::vector<Call> rt = w.of(NvnSlot::CommandBufferSetRenderTargets);
            ASSERT_EQ(rt.size(), 1u);
            // The count is the highest attached index plus one, not the number of attachments.
            // With two targets at 0 and 3 it is 4.
            EXPECT_EQ(rt[0].x[1], 4u);
            EXPECT_EQ(rt[0].x[4], c.with_depth ? A64(&depth->depth->texture) : 0u);
            EXPECT_EQ(rt[0].x[5], c.with_depth ? A64(&depth->depth->view) : 0u);
            EXPECT_EQ((std::vector<uint8_t>(ctx->color_target_used, ctx->color_target_used + 6)),
                      (std::vector<uint8_t>{1, 0, 0, 1, 0, 0}));
            // All ones marks the recorder's copy of the state as unknown, so the next draw applies
            // its groups again even if its words equal the old ones.
            EXPECT_EQ(rec.state.a, 0xFFFFFFFFu);
            EXPECT_EQ(rec.state.c, 0xFFFFFFFFu);
            EXPECT_EQ(ctx->in_pass, 1);

            const std::vector<Call> clears = w.of(NvnSlot::CommandBufferClearColor);
            // One clear per attachment when the colour flag is set, none otherwise. The indices
            // passed are the attachment numbers 0 and 3, and 15 selects all four colour channels.
            ASSERT_EQ(clears.size(), c.colour_clears);
            for (size_t i = 0; i < clears.size(); i++) {
                EXPECT_EQ(clears[i].x[1], i == 0 ? 0u : 3u);
                EXPECT_EQ(clears[i].x[3], 15u);
                EXPECT_EQ(clears[i].floats[0], 0.0f);
                EXPECT_EQ(clears[i].floats[1], 0.0f);
                EXPECT_EQ(clears[i].floats[2], 1.0f);
                EXPECT_FLOAT_EQ(clears[i].floats[3], 128.0f / 255.0f);
            }
            const std::vector<Call> dc = w.of(NvnSlot::CommandBufferClearDepthStencil);
            ASSERT_EQ(dc.size(), c.depth_clears);
            if (!dc.empty()) {
                EXPECT_EQ(dc[0].f0, 0.25f);
                EXPECT_EQ((std::array<uint64_t, 3>{dc[0].x[1], dc[0].x[2], dc[0].x[3]}),
                          (std::array<uint64_t, 3>{1, 0xFF, 255}));
            }
        }
        // The recorder belongs to the context and outlives this test's set, so its reference is
        // dropped first. After that the releases below give up the test's own references to the
        // set and the targets.
        gdev_clear(&rec.targets);
        gdev_release(set);
        gdev_release(c0);
        gdev_release(c3);
        gdev_release(depth);
    });
}

// A report's barrier comes with its kind's flags; the fence and the wait after it take the frame
// slot's next report slot, 64 bytes after the one before, and the next frame starts over at the
// first slot of its own area.
TEST(gfx_submission_dispatch, ReportsTakeTheFrameSlotsNextReportSlot) {
    brought_up();
    GfxDevice* d = gdev_device;
    Context ctx;
    // With the object, kind 7 adds to its fixed 0x32 the bits 3 << 2 = 12 and 0x80, which together
    // make 0xBE. Without one the barrier carries 0x32 alone.
    GfxReportObject object = {nullptr, 1, 1, 3};
    const struct {
        uint32_t kind;
        GfxReportObject* object;
        uint32_t flags;
    } cases[] = {{5, nullptr, 6}, {6, nullptr, 56}, {7, nullptr, 0x32}, {7, &object, 0x32 | 3 << 2 | 0x80}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        on_guest([&] {
            // Ending a frame first gives every case a fresh frame slot with its counter at 0,
            // whatever the cases before it have taken.
            rdr_frame_end(d);
            ASSERT_EQ(d->report_slot_counter, 0u);
            const int32_t slot = d->frame_slot;
            Watch w;
            for (int i = 0; i < 2; i++) {
                Item it(k.kind);
                // The object is a local one that is not reference counted by this test. The
                // pointer is written straight into the item and cleared after the submission, so
                // the item's destruction finds nothing to give back.
                it.d.further = (GfxCounted*)k.object;
                rdr_draw_submit(ctx, &it.d);
                it.d.further = nullptr;
            }
            EXPECT_EQ(d->report_slot_counter, 2u);
            const std::vector<Call> barriers = w.of(NvnSlot::CommandBufferBarrier);
            const std::vector<Call> fences = w.of(NvnSlot::CommandBufferFenceSync);
            const std::vector<Call> waits = w.of(NvnSlot::CommandBufferWaitSync);
            ASSERT_EQ(barriers.size(), 2u);
            ASSERT_EQ(fences.size(), 2u);
            ASSERT_EQ(waits.size(), 2u);
            EXPECT_TRUE(in_order(w.slots(), {E(NvnSlot::CommandBufferBarrier), E(NvnSlot::CommandBufferFenceSync),
                                             E(NvnSlot::CommandBufferWaitSync), E(NvnSlot::CommandBufferBarrier),
                                             E(NvnSlot::CommandBufferFenceSync), E(NvnSlot::CommandBufferWaitSync)}));
            for (int i = 0; i < 2; i++) {
                EXPECT_EQ(barriers[i].x[1], k.flags) << i;
                // The first report uses the start of the frame slot's area and the second the
                // address 64 bytes on. The wait names the same address as its fence, so each
                // report waits for itself and not for the one before.
                EXPECT_EQ(fences[i].x[1], d->report_area[slot] + 64u * i) << "slot n + " << i;
                EXPECT_EQ((std::array<uint64_t, 2>{fences[i].x[2], fences[i].x[3]}), (std::array<uint64_t, 2>{0, 0}));
                EXPECT_EQ(waits[i].x[1], fences[i].x[1]) << i;
            }
            // The next frame: the counter is back at 0 and its first report takes the first slot of
            // its own frame slot's area.
            rdr_frame_end(d);
            EXPECT_EQ(d->report_slot_counter, 0u);
            // The frame slot has moved on, so the first report of the new frame lands in a
            // different area although the counter is 0 again. The last check of the test shows
            // that the three areas are distinct.
            EXPECT_NE(d->frame_slot, slot);
            Watch w2;
            Item next(k.kind);
            rdr_draw_submit(ctx, &next.d);
            const std::vector<Call> fence = w2.of(NvnSlot::CommandBufferFenceSync);
            ASSERT_EQ(fence.size(), 1u);
            EXPECT_EQ(fence[0].x[1], d->report_area[d->frame_slot]);
        });
    }
    EXPECT_EQ(std::set<uint64_t>(std::begin(d->report_area), std::end(d->report_area)).size(), 3u)
        << "three areas";
}

// A frame that asks for more reports than an area holds: the further ones are dropped, with one line.
TEST(gfx_submission_dispatch, ReportsPastTheAreaAreDroppedWithOneLine) {
    brought_up();
    GfxDevice* d = gdev_device;
    Context ctx;
    testing::internal::CaptureStderr();
    size_t fenced = 0;
    on_guest([&] {
        // Starts from an empty area. The loop then asks for three reports more than the area
        // holds.
        rdr_frame_end(d);
        Watch w;
        for (uint32_t i = 0; i < kGfxReportSlots + 3; i++) {
            Item it(5);
            rdr_draw_submit(ctx, &it.d);
        }
        // Counted before the second rdr_frame_end, since the end of a frame issues a fence of its
        // own that would raise the number by one.
        fenced = w.of(NvnSlot::CommandBufferFenceSync).size();
        rdr_frame_end(d);
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fenced, (size_t)kGfxReportSlots);
    // Three reports are dropped but one line is written, so a frame that overruns by many reports
    // does not flood the log.
    EXPECT_EQ(count_of(log, "a frame asks for more than 256 reports; the further ones are dropped"), 1) << log;
    EXPECT_EQ(d->report_slot_counter, 0u);
}

// ---------------------------------------------------------------------------------------------
// Render state

TEST(gfx_submission_state, GroupsAreSkippedWhenTheRecorderHasThem) {
    Context ctx;
    const std::vector<int> depth = {E(NvnSlot::DepthStencilStateSetDepthFunc),
                                    E(NvnSlot::DepthStencilStateSetDepthTestEnable),
                                    E(NvnSlot::DepthStencilStateSetDepthWriteEnable),
                                    E(NvnSlot::DepthStencilStateSetStencilFunc),
                                    E(NvnSlot::DepthStencilStateSetStencilOp),
                                    E(NvnSlot::DepthStencilStateSetStencilTestEnable),
                                    E(NvnSlot::CommandBufferBindDepthStencilState),
                                    E(NvnSlot::CommandBufferSetStencilValueMask),
                                    E(NvnSlot::CommandBufferSetStencilMask)};
    const std::vector<int> blend = {E(NvnSlot::ColorStateSetDefaults), E(NvnSlot::ColorStateSetBlendEnable),
                                    E(NvnSlot::ColorStateSetAlphaTest), E(NvnSlot::CommandBufferBindColorState)};
    const std::vector<int> raster = {E(NvnSlot::PolygonStateSetCullFace), E(NvnSlot::PolygonStateSetFrontFace),
                                     E(NvnSlot::PolygonStateSetPolygonMode),
                                     E(NvnSlot::CommandBufferBindPolygonState)};
    // Joins groups of slots into one expected sequence. The comparison below is for equality, so
    // the order of the groups and of the calls within them counts, and a further call anywhere
    // fails the case.
    auto cat = [](std::vector<std::vector<int>> parts) {
        std::vector<int> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const int alpha_ref = E(NvnSlot::CommandBufferSetAlphaRef), ref = E(NvnSlot::CommandBufferSetStencilRef);
    struct Case {
        const char* name;
        uint32_t a, b, c;
        uint16_t d;
        std::vector<int> want;
    } cases[] = {
        // From the invalidated copy: every group; D byte 1 changes from 0xFF, B byte 0 from 0xFF.
        {"after a pass begin", 0x00010001, 0x2400, 0xFFFF0007, 4, cat({depth, blend, {alpha_ref, ref}, raster})},
        {"the same words again", 0x00010001, 0x2400, 0xFFFF0007, 4, {}},
        {"only B's byte 0", 0x00010001, 0x2407, 0xFFFF0007, 4, {ref}},
        {"only C", 0x00010001, 0x2407, 0xFFFF0017, 4, depth},
        {"blending off", 0x00010001, 0x0007, 0xFFFF0017, 4, blend},
        {"alpha reference", 0x00010001, 0x0007, 0xFFFF0017, 0xFF04, cat({blend, {alpha_ref}})},
        {"raster mode", 0x00010001, 0x0007 | (2u << 27), 0xFFFF0017, 0xFF04, raster},
    };
    on_guest([&] {
        // All ones in the recorder's words differ from every word of the first case, so that case
        // has to send each group. This is the same state that a pass begin leaves behind.
        ctx->recorders[3].state.a = ctx->recorders[3].state.b = ctx->recorders[3].state.c = 0xFFFFFFFFu;
        ctx->recorders[3].state.d = 0xFFFF;
        ctx->recorders[3].state.d_extra[0] = ctx->recorders[3].state.d_extra[1] = 0xFF;
        for (const Case& c : cases) {
            RenderState s = {};
            s.a = c.a;
            s.b = c.b;
            s.c = c.c;
            s.d = c.d;
            Watch w;
            rdr_apply_render_state(ctx, &s);
            EXPECT_EQ(w.slots(), c.want) << c.name;
        }
    });
}

TEST(gfx_submission_state, ArgumentsOfTheGroups) {
    Context ctx;
    struct Case {
        const char* name;
        uint32_t b;
        uint16_t d;
        uint8_t override_flag;   // 2: no override object
        NvnSlot slot;
        uint64_t arg;   // x[1] of the call, or x[2] for the blend enable
        float f0;       // the alpha reference
    } cases[] = {
        {"blending off: alpha test always", 0x0000, 4, 2, NvnSlot::ColorStateSetAlphaTest, 8, 0},
        {"blending without the second field: always", 1 << 10, 3, 2, NvnSlot::ColorStateSetAlphaTest, 8, 0},
        {"blending with the alpha code", (1 << 10) | (1 << 13), 3, 2, NvnSlot::ColorStateSetAlphaTest,
         gfx_embedded_data.alpha_codes[3], 0},
        {"the override switches blending off", (1 << 10) | (1 << 13), 3, 0, NvnSlot::ColorStateSetBlendEnable, 0, 0},
        {"an override flag of 1 keeps it", 1 << 10, 3, 1, NvnSlot::ColorStateSetBlendEnable, 1, 0},
        {"raster code 5 culls nothing", 0x2400 | (5u << 27), 4, 2, NvnSlot::PolygonStateSetCullFace, 0, 0},
        {"raster code 2", 0x2400 | (2u << 27), 4, 2, NvnSlot::PolygonStateSetCullFace, 2, 0},
        {"bits 30-31 of 1: front face 0", 0x2400 | (1u << 30), 4, 2, NvnSlot::PolygonStateSetFrontFace, 0, 0},
        {"bits 30-31 of 2: front face 1", 0x2400 | (2u << 30), 4, 2, NvnSlot::PolygonStateSetFrontFace, 1, 0},
        {"alpha reference 255", 0x2400, 0xFF04, 2, NvnSlot::CommandBufferSetAlphaRef, 0, 1.0f},
    };
    on_guest([&] {
        for (const Case& c : cases) {
            RenderState& r = ctx->recorders[3].state;
            // The recorder's copy is invalidated for each case, so every group is sent and each
            // case stands by itself. d starts at 0 here, which lets the case with 0xFF in its high
            // byte count as a change of the alpha reference.
            r.a = r.b = r.c = 0xFFFFFFFFu;
            r.d = 0;
            r.d_extra[0] = r.d_extra[1] = 0xFF;
            RenderState s = {};
            s.a = 0x00010001;
            s.b = c.b;
            s.c = 0xFFFF0007;
            s.d = c.d;
            const uint8_t flag = c.override_flag;
            // The draw state keeps a pointer to the flag, not its value. The flag is a local of
            // this loop pass, so the pointer is set back to null before the local goes out of
            // scope.
            gdev_thread_draw_state()->state_override = flag == 2 ? nullptr : &flag;
            Watch w;
            rdr_apply_render_state(ctx, &s);
            gdev_thread_draw_state()->state_override = nullptr;
            const std::vector<Call> got = w.of(c.slot);
            ASSERT_EQ(got.size(), 1u) << c.name;
            // The reference is a float and is found in f0: the high byte 0xFF of d gives 255 / 255
            // = 1. The blend enable has its value in x[2], behind another argument in x[1]; the
            // remaining calls carry theirs in x[1].
            if (c.slot == NvnSlot::CommandBufferSetAlphaRef)
                EXPECT_EQ(got[0].f0, c.f0) << c.name;
            else
                EXPECT_EQ(got[0].x[c.slot == NvnSlot::ColorStateSetBlendEnable ? 2 : 1], c.arg) << c.name;
        }
    });
}

TEST(gfx_submission_state, CodesOutsideTheTablesStop) {
    Context ctx;
    struct Case {
        uint32_t a, b, c;
        uint16_t d;
        const char* message;
    } cases[] = {
        {0x00010008, 0x2400, 0xFFFF0007, 4, "depth code 8"},
        {0x00010001, 0x2400, 0xFFFF0009, 4, "stencil function code 9"},
        {0x00010001, (1 << 10) | (1 << 13), 0xFFFF0007, 8, "alpha code 8"},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(on_guest([&] {
                         RenderState& r = ctx->recorders[3].state;
                         r.a = r.b = r.c = 0xFFFFFFFFu;
                         RenderState s = {};
                         s.a = c.a;
                         s.b = c.b;
                         s.c = c.c;
                         s.d = c.d;
                         rdr_apply_render_state(ctx, &s);
                     }),
                     c.message);
}

// ---------------------------------------------------------------------------------------------
// Resource sets

namespace {

// A texture resource with one reference that counts its destruction.
int g_textures_destroyed;
// Counts and frees nothing. Tests can therefore look at a texture after its destruction, or use it
// again, and have to delete the memory themselves.
void texture_destroy(void*) { g_textures_destroyed++; }
// Destruction is entry 6 of the table. The other entries are null, so a code path that called one
// of them on a fake texture would fault at once.
const void* const kTextureOps[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, (const void*)texture_destroy,
                                    nullptr};
// destroy_now is 1, so the last release destroys the texture directly; the test of deferred
// releases sets it to 0. Callers often pass the id of a real entry of the texture system so that
// handle lookups get an id that exists.
EngineTexture* fake_texture(uint32_t id) {
    EngineTexture* t = gdev_new<EngineTexture>();
    t->ops = kTextureOps;
    t->refs = 1;
    t->destroy_now = 1;
    t->texture_id = id;
    return t;
}

// A program record with the reflection counts a bind reads (not an NVN program); one reference.
ShaderProgram* bare_program(uint32_t kind) {
    ShaderProgram* p = gdev_new<ShaderProgram>();
    p->base.refs = 1;
    p->base.kind = kind;
    // -1 stands for no matrix block. The zero left by the allocation would mean binding 0, so it
    // has to be overwritten in every stage.
    for (ShaderStageReflection& r : p->base.stages) r.matrix_binding = -1;
    return p;
}

}  // namespace

TEST(gfx_submission_sets, BindsMatrixBlocksAndTexturesWithTheirHandles) {
    Context ctx;
    on_guest([&] {
        // The kind decides which NVN stage a stage slot stands for. Stage slot 2 is stage 1 for
        // kind 1 and stage 5 for kind 3, as the texture checks further down show.
        for (uint32_t kind : {1u, 3u}) {
            SCOPED_TRACE(kind);
            ShaderProgram* p = bare_program(kind);
            ShaderStageReflection& r0 = p->base.stages[0];
            r0.matrix_binding = 2;
            r0.matrix_size = 64;
            r0.block_sizes[2] = 64;
            ShaderStageReflection& r1 = p->base.stages[1];   // a set stage without data binds none
            r1.matrix_binding = 0;
            ShaderStageReflection& r2 = p->base.stages[2];
            r2.texture_count = 2;
            r2.sampler_count = 2;
            ResourceSet* s = gdev_new<ResourceSet>();
            // The set takes a reference to the program, which is why the program's count is back
            // at 1 after the set has been released. The false says that the matrix data is held on
            // the heap.
            rdr_resource_set_init(s, &p, false);
            s->refs = 1;
            EngineTexture* t = fake_texture(gdev_textures->textures[5].texture_id);
            // A second reference for the set, whose texture pointer is written directly. Releasing
            // the set takes the count from 2 to 1, and the test's own release then destroys the
            // texture.
            gtex_resource_add_ref((EngineResource*)t);
            s->stages[2].textures[1].texture = t;
            for (int i = 0; i < 16; i++) s->stages[0].matrix_data[i * 4] = (uint8_t)i;

            NvnCommandBuffer* cb = &gdev_device->current->cmd;
            Watch w;
            // Bound twice without a change in between, to show that a bind leaves the set reusable
            // and takes no lasting reference: the texture's count is still 2 afterwards.
            rdr_resource_set_bind(s, cb, nullptr);
            rdr_resource_set_bind(s, cb, nullptr);
            const std::vector<Call> ub = w.of(NvnSlot::CommandBufferBindUniformBuffer);
            ASSERT_EQ(ub.size(), 2u);
            for (const Call& c : ub) {
                EXPECT_EQ(c.x[0], A64(cb));
                EXPECT_EQ(c.x[1], 0u);   // stage slot 0 is NVN stage 0
                EXPECT_EQ(c.x[2], 2u);
                EXPECT_NE(c.x[3], 0u);
                EXPECT_EQ(c.x[4], 64u);
            }
            EXPECT_NE(ub[0].x[3], ub[1].x[3]);   // a heap-held set copies into the scratch at every bind
            const std::vector<Call> tex = w.of(NvnSlot::CommandBufferBindTexture);
            ASSERT_EQ(tex.size(), 2u);
            const std::vector<Call> handles = w.of(NvnSlot::DeviceGetTextureHandle);
            ASSERT_EQ(handles.size(), 2u);
            EXPECT_EQ(handles[0].x[1], t->texture_id);
            EXPECT_EQ(handles[0].x[2], gdev_sampler_ids[4]);   // group 1, variant 0, one level
            // The expected handle is computed by calling the host function directly with the
            // arguments that the bind must have used, so the check does not depend on how handles
            // are numbered.
            const uint64_t expected = gfx_test::nvn(nvnp_nvnDeviceGetTextureHandle,
                                                    {A64(gdev_nvn_device), t->texture_id, gdev_sampler_ids[4]});
            EXPECT_EQ(tex[0].x[1], kind == 3 ? 5u : 1u);
            EXPECT_EQ(tex[0].x[2], 1u);
            EXPECT_EQ(tex[0].x[3], expected);
            EXPECT_EQ(t->refs, 2);
            gdev_set_release(s);
            EXPECT_EQ(t->refs, 1);
            g_textures_destroyed = 0;
            rdr_resource_release((EngineResource*)t);
            EXPECT_EQ(g_textures_destroyed, 1);
            // The destroy function of a fake texture only counts, so its memory has to be deleted
            // here.
            plt_operator_delete(t);
            EXPECT_EQ(p->base.refs, 1u);
            plt_operator_delete(p);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Immediate 2D draws

namespace {

// A frame into the device's framebuffer with one pass cleared to colour.
void open_pass(RendererContext* ctx, uint32_t colour) {
    ctx->background_release = 0;
    gdev_frame_begin(ctx);
    gdev_set_viewport(ctx, 0, 0, 16, 16);
    RenderTargetSet* fb = (RenderTargetSet*)gdev_device->objects[kGfxFramebuffer0];
    rdr_context_set_render_target(ctx, &fb);
    ctx->clear_color = colour;
    gdev_set_clear_flags(ctx, true, false);
    gdev_commit_bindings(ctx);
}

}  // namespace

TEST(gfx_submission_sprites, VerticesAndItems) {
    Context ctx;
    two_d();
    on_guest([&] {
        // The drawing functions take no context and use this global. It is set to null again
        // before the test ends, because the context it points to is a local of the test.
        rdr_context_instance = ctx;
        gdev_frame_begin(ctx);
        gtex_draw_sprite(0xFF0000FFu, gtex_slot_ptr(-1), 1, 2, 3, 4, 5);
        EXPECT_EQ(ctx->list->items.count, 0u) << "no pass is open";

        open_pass(ctx, 0);
        const uint64_t before = ctx->list->items.count;
        EngineTexture* t = fake_texture(gdev_textures->textures[6].texture_id);
        struct Case {
            const char* name;
            float w, h, angle, pivot;
            std::array<float, 8> xy;   // corners 0 to 3
            std::array<float, 4> u;
        } cases[] = {
            {"mirrored", -64, 2, 0, 0, {0, 0, 64, 0, 0, 2, 64, 2}, {1, 0, 1, 0}},
            {"angle 0 ignores the pivot", 4, 2, 0, 9, {0, 0, 4, 0, 0, 2, 4, 2}, {0, 1, 0, 1}},
            {"a quarter turn", 4, 2, (float)M_PI / 2, 0, {3, -1, 3, 3, 1, -1, 1, 3}, {0, 1, 0, 1}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            gtex_draw_sprite_textured(&t, nullptr, gtex_slot_ptr(-1), 0, 0, 7, c.w, c.h, 0, 0, 1, 1, c.angle,
                                      c.pivot, c.pivot);
            // Each draw appends one item, so the last entry of the list is the one just made. The
            // reference is not kept across draws, as the list may move when it grows.
            const DrawItem& d = ctx->list->items.items[ctx->list->items.count - 1];
            EXPECT_EQ(d.kind, kItemQuad);
            // The sprite's depth of 7 is at once its sort key and the z of all four vertices.
            EXPECT_EQ(d.params.quad.sort_key, 7.0f);
            EXPECT_EQ(d.params.quad.sort_key2, 0.0f);
            EXPECT_EQ(d.params.quad.primitive, 3);
            EXPECT_EQ(d.params.quad.vertex_count, 4u);
            EXPECT_EQ(d.params.quad.element_count, 4u);
            EXPECT_EQ(d.kind_word, (uint32_t)gtex_sprite_programs->layouts[1]->index);
            // Without a bound resource set the draw carries a record that names program and
            // geometry. With one bound, as further down, the record is null and the set takes its
            // place in params_object.
            ASSERT_NE(d.record, nullptr);
            EXPECT_EQ(d.record->program, gtex_sprite_programs->programs[1]);
            EXPECT_EQ(d.record->geometry, (GfxCounted*)gtex_default_slot);
            const TexturedVertex* v = (const TexturedVertex*)(uintptr_t)d.params.quad.vertices;
            for (int i = 0; i < 4; i++) {
                EXPECT_NEAR(v[i].x, c.xy[2 * i], 1e-5) << i;
                EXPECT_NEAR(v[i].y, c.xy[2 * i + 1], 1e-5) << i;
                EXPECT_EQ(v[i].z, 7.0f);
                EXPECT_EQ(v[i].colour, gfx_embedded_data.sprite_colours[i]);
                EXPECT_EQ(v[i].u, c.u[i]);
            }
        }
        EXPECT_EQ(ctx->textures[0], t);
        EXPECT_EQ(ctx->list->items.count, before + 3);

        // With a bound resource set: no record, the slot's key, one retain node.
        ResourceSet* s = nullptr;
        rdr_resource_set_alloc(&s, &gtex_sprite_programs->programs[0]);
        ctx->bound_set = s;
        // The length of the retain list before the draw. A draw that refers to a bound set adds
        // one entry to it.
        const size_t retained = gdev_retain_list.end - gdev_retain_list.begin;
        gtex_draw_line(0xFFFFFFFFu, gtex_slot_ptr(-1), 0, 0, 1, 5, 5);
        const DrawItem& d = ctx->list->items.items[ctx->list->items.count - 1];
        EXPECT_EQ(d.record, nullptr);
        EXPECT_EQ(d.params_object, s);
        EXPECT_EQ(d.params.quad.primitive, 1);
        EXPECT_EQ(d.slot_key, 7u);
        EXPECT_EQ((size_t)(gdev_retain_list.end - gdev_retain_list.begin), retained + 1);
        // The context's pointer is cleared before the set is released, because it was written
        // directly and took no reference that would keep the set alive.
        ctx->bound_set = nullptr;
        gdev_set_release(s);
        rdr_context_instance = nullptr;
        gdev_frame_begin(ctx);   // the unsubmitted records keep their texture references
    });
}

TEST(gfx_submission_sprites, a_draw_without_scratch_room_is_dropped_and_counted) {
    Context ctx;
    two_d();
    on_guest([&] {
        rdr_context_instance = ctx;
        open_pass(ctx, 0);
        const uint64_t items = ctx->list->items.count, game = gdev_draws_dropped, run = gfx_game_draws_dropped;
        FrameScratchRing* r = gdev_scratch;
        const uint32_t fill = r->gpu_fill;
        // Moves the fill mark to the end of the ring, so the next request for vertices fails. The
        // old mark is put back right after the two draws, before anything else needs scratch
        // memory.
        r->gpu_fill = r->gpu_size;
        const std::string log = capture_stderr([] {
            gtex_draw_sprite(0xFF0000FFu, gtex_slot_ptr(-1), 1, 2, 3, 4, 5);
            gtex_draw_line(0xFFFFFFFFu, gtex_slot_ptr(-1), 0, 0, 1, 5, 5);
        });
        r->gpu_fill = fill;
        EXPECT_EQ(ctx->list->items.count, items);
        // One sprite and one line are lost, so both counters rise by 2. Each asked for four
        // vertices of 24 bytes, the 96 bytes named in the log.
        EXPECT_EQ(gdev_draws_dropped - game, 2u);
        EXPECT_EQ(gfx_game_draws_dropped - run, 2u) << "the platform's run figure";
        EXPECT_NE(log.find("the frame's scratch has no room for 96 bytes of vertices; the draw is dropped"),
                  std::string::npos)
            << log;
        // Outside a pass nothing is asked of the scratch: not a dropped draw.
        gdev_end_pass(ctx);
        gtex_draw_sprite(0xFF0000FFu, gtex_slot_ptr(-1), 1, 2, 3, 4, 5);
        EXPECT_EQ(gdev_draws_dropped - game, 2u);
        rdr_context_instance = nullptr;
        gdev_frame_begin(ctx);
    });
}

// ---------------------------------------------------------------------------------------------
// One frame to the present

TEST(gfx_submission_frame, the_frame_steps_render_mode_and_projection_reach_the_context) {
    Context ctx;
    on_guest([&] {
        const AppOps* o = app_default_ops();
        // Two different modes are set one after the other, so at least one of them differs from
        // whatever tag the context held before.
        o->render_mode(ctx, 2);
        EXPECT_EQ(ctx->pass_tag, 2u) << "the tag every closed range carries";
        o->render_mode(ctx, 1);
        EXPECT_EQ(ctx->pass_tag, 1u);
        float m[16];
        // Sixteen distinct values from -3 to 4.5. A transposed or shifted matrix would fail the
        // byte comparison, which zeros or an identity matrix might hide.
        for (int i = 0; i < 16; i++) m[i] = 0.5f * (float)i - 3.0f;
        // Cleared first, so that the 1 checked below can come only from set_view_projection. Later
        // draws depend on this flag to notice new matrices.
        ctx->matrices_changed = 0;
        o->set_view_projection(ctx, m);
        EXPECT_EQ(memcmp(ctx->projection, m, sizeof m), 0);
        EXPECT_EQ(ctx->matrices_changed, 1);
    });
}

TEST(gfx_submission_frame, OneSpriteFrame) {
    Context ctx(false);
    two_d();
    const uint64_t frames = gfx_stats().frames;
    on_guest([&] {
        rdr_context_instance = ctx;
        open_pass(ctx, 0xFF204080u);
        gtex_draw_sprite(0xFF00FF00u, gtex_slot_ptr(-1), 4, 4, 0.5f, 8, 8);
        gdev_end_pass(ctx);
        rdr_context_instance = nullptr;
        // The watch starts after the frame has been recorded, so the log holds what submission and
        // the frame's end send and nothing from the building of the list.
        Watch w;
        gdev_frame_submit(ctx);
        EXPECT_EQ(ctx->draw_counter, 1u);
        rdr_frame_end(gdev_device);
        // The calls that must appear in this order; others may lie between them. The two program
        // binds are the unbinding of unused stages and the bind itself. The copy to the window
        // texture and the fence come before the recording ends, as they are commands of the same
        // buffer, and the present follows the submission.
        const std::vector<int> want = {
            E(NvnSlot::DeviceSetDepthMode),
            E(NvnSlot::CommandBufferSetViewport),
            E(NvnSlot::CommandBufferSetScissor),
            E(NvnSlot::CommandBufferBindChannelMaskState),
            E(NvnSlot::CommandBufferSetRenderTargets),
            E(NvnSlot::CommandBufferClearColor),
            E(NvnSlot::CommandBufferBindProgram),
            E(NvnSlot::CommandBufferBindProgram),
            E(NvnSlot::CommandBufferBindDepthStencilState),
            E(NvnSlot::CommandBufferBindColorState),
            E(NvnSlot::CommandBufferBindPolygonState),
            E(NvnSlot::CommandBufferBindVertexBuffers),
            E(NvnSlot::CommandBufferDrawArrays),
            E(NvnSlot::WindowAcquireTexture),
            E(NvnSlot::CommandBufferCopyTextureToTexture),
            E(NvnSlot::CommandBufferFenceSync),
            E(NvnSlot::CommandBufferEndRecording),
            E(NvnSlot::QueueSubmitCommands),
            E(NvnSlot::QueuePresentTexture),
            E(NvnSlot::CommandBufferBeginRecording),
            E(NvnSlot::CommandBufferReportCounter),
        };
        EXPECT_TRUE(in_order(w.slots(), want)) << testing::PrintToString(w.slots());
        const std::vector<Call> draws = w.of(NvnSlot::CommandBufferDrawArrays);
        ASSERT_EQ(draws.size(), 1u);
        // The sprite's primitive kind 3 arrives as NVN primitive 5, followed by the first vertex 0
        // and the count 4.
        EXPECT_EQ((std::array<uint64_t, 3>{draws[0].x[1], draws[0].x[2], draws[0].x[3]}),
                  (std::array<uint64_t, 3>{5, 0, 4}));   // a triangle strip of four vertices
        const std::vector<Call> rt = w.of(NvnSlot::CommandBufferSetRenderTargets);
        ASSERT_EQ(rt.size(), 1u);
        EXPECT_EQ(rt[0].x[1], 1u);
        const std::vector<Call> clears = w.of(NvnSlot::CommandBufferClearColor);
        ASSERT_EQ(clears.size(), 1u);
        // From 0xFF204080 the lowest byte 0x80 is red, then 0x40 green, 0x20 blue and 0xFF alpha,
        // which is 1.
        EXPECT_EQ(clears[0].floats[0], 0x80 / 255.0f);
        EXPECT_EQ(clears[0].floats[1], 0x40 / 255.0f);
        EXPECT_EQ(clears[0].floats[2], 0x20 / 255.0f);
        EXPECT_EQ(clears[0].floats[3], 1.0f);
    });
    EXPECT_EQ(gfx_stats().frames, frames + 1);
}

// ---------------------------------------------------------------------------------------------
// Present and pacing

namespace {

// A clock that moves 1 ms at every pacing pause and sends a vertical sync every 16 ms.
uint64_t g_now_ns, g_pauses, g_syncs_sent;
bool g_send_syncs;
uint64_t fake_now() { return g_now_ns; }
// Stands in for the pause of the pacing loop. Time moves on only here, so a wait of n syncs takes
// exactly 16 * n pauses when it starts at time 0, and no test has to sleep.
void fake_pause() {
    g_pauses++;
    g_now_ns += 1000000;
    if (g_send_syncs && g_now_ns % 16000000 == 0) {
        // Raises the counter that the pacing loop polls. The release order makes the increment
        // visible to a reader that loads the counter with acquire order.
        __atomic_add_fetch(&app_vsync.count_a, 1, __ATOMIC_RELEASE);
        g_syncs_sent++;
    }
}

// The member initialisers save clock and frame rate before the constructor's body installs the
// fake one. The destructor puts both back, so a test may set gdev_frame_rate freely as long as it
// created this object first.
struct FakeClock {
    FramePacingClock saved = gdev_pacing_clock;
    int32_t rate = gdev_frame_rate;
    FakeClock() { gdev_pacing_clock = {fake_now, fake_pause}; }
    ~FakeClock() {
        gdev_pacing_clock = saved;
        gdev_frame_rate = rate;
    }
};

}  // namespace

TEST(gfx_submission_present, PacingWaitsForTheRatesSyncs) {
    brought_up();
    FakeClock clock;
    struct Case {
        int32_t rate;
        uint64_t syncs;
    } cases[] = {{60, 0}, {-1, 0}, {30, 1}, {20, 2}, {15, 3}, {0, 0}, {45, 0}};
    for (const Case& c : cases) {
        gdev_frame_rate = c.rate;
        g_now_ns = 0;
        g_pauses = g_syncs_sent = 0;
        g_send_syncs = true;
        // The counter starts each case at 0, since syncs that were already counted would shorten
        // the wait.
        app_vsync.count_a = 0;
        on_guest([] { rdr_frame_end(gdev_device); });
        EXPECT_EQ(g_syncs_sent, c.syncs) << c.rate;
        EXPECT_EQ(g_pauses, 16 * c.syncs) << c.rate;
        EXPECT_EQ(app_vsync.count_a, 0u) << "reset after the wait";
        recycle_command_buffers();
    }
}

TEST(gfx_submission_present, PacingWithoutSyncsEndsAfterItsLimit) {
    brought_up();
    FakeClock clock;
    // A rate of 30 needs one sync, and none will come. The loop has to give up by itself,
    // otherwise the test would hang.
    gdev_frame_rate = 30;
    g_now_ns = 0;
    g_pauses = 0;
    g_send_syncs = false;
    app_vsync.count_a = 0;
    testing::internal::CaptureStderr();
    on_guest([] { rdr_frame_end(gdev_device); });
    const std::string log = testing::internal::GetCapturedStderr();
    // Every pause is one millisecond, so the number of pauses is the limit in milliseconds.
    EXPECT_EQ(g_pauses, kPacingLimitNs / 1000000);
    EXPECT_NE(log.find("vertical syncs did not come"), std::string::npos) << log;
}

namespace {
// A clock that moves one second at every reading.
uint64_t g_readings;
// Time passes by being read: the first reading gives 1 s, the second 2 s. A loop that reads the
// clock once per wait sees each wait last a second.
uint64_t second_per_reading() { return ++g_readings * 1000000000ull; }
}  // namespace

// A frame's sync held for 12 waits of a second: the frame waits it out, with a line once it has
// waited 5 s and again at 10 s, and the frame after waits without a line.
TEST(gfx_submission_present, a_frame_whose_sync_comes_late_is_waited_for_with_its_lines) {
    brought_up();
    FakeClock clock;
    gdev_frame_rate = 60;
    // Replaces the reading half of the fake clock and keeps its pause. FakeClock saved the real
    // clock before, so its destructor still restores the right one.
    gdev_pacing_clock.now_ns = second_per_reading;
    // The hold applies to the next fence, which is issued by the first frame end below. The second
    // frame end is the one that runs into it, so the capture starts between the two.
    gfx_null_hold_next_fence(12);
    on_guest([] { rdr_frame_end(gdev_device); });   // fences the held sync
    testing::internal::CaptureStderr();
    on_guest([] { rdr_frame_end(gdev_device); });   // waits for it
    const std::string late = testing::internal::GetCapturedStderr();
    // Twelve waits of a second pass the marks at 5 s and 10 s but not a third at 15 s, so there
    // are two lines and not one per wait.
    EXPECT_EQ(count_of(late, "has not finished the frame"), 2) << late;
    EXPECT_NE(late.find("after 5 s"), std::string::npos) << late;
    EXPECT_NE(late.find("after 10 s"), std::string::npos) << late;
    testing::internal::CaptureStderr();
    on_guest([] { rdr_frame_end(gdev_device); });
    const std::string next = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(next, "has not finished the frame"), 0) << next;
    recycle_command_buffers();
}

TEST(gfx_submission_present, FrameSlotsAndCommandBufferRecycling) {
    brought_up();
    GfxDevice* d = gdev_device;
    on_guest([&] {
        // Four frames go once round the three frame slots and one step further, so the step from
        // slot 2 back to 0 is covered from any starting point.
        for (int frame = 0; frame < 4; frame++) {
            // Noted before the frame ends, because d->current is a different buffer afterwards.
            GfxCommandBuffer* recording = d->current;
            rdr_frame_end(d);
            const int32_t p = gdev_present_index;
            EXPECT_EQ(d->frame_slot, (p + 1) % 3);
            EXPECT_EQ(d->previous_present, p);
            // The buffer of the frame just presented waits on the in-flight list for one frame.
            bool in_flight = false;
            // The list is a ring closed by its head link, so the walk ends when it comes back to
            // the address of the head and not at a null pointer. An empty list ends it at once.
            for (GfxCommandLink* l = d->in_flight.head.next; l != &d->in_flight.head; l = l->next)
                in_flight |= l->buffer == recording;
            EXPECT_TRUE(in_flight) << frame;
            EXPECT_EQ(d->submitted.size, 0u);
            EXPECT_EQ(d->report_slot_counter, 0u);
        }
    });
}

TEST(gfx_submission_present, FramePercentages) {
    brought_up();
    GfxDevice* d = gdev_device;
    const GfxDevice saved = *d;
    const int32_t rate = gdev_frame_rate;
    struct Case {
        int32_t rate;
        uint64_t start, end;
        float percent;
    } cases[] = {
        {60, 100, 100, 0.0f},      {60, 0, 8333333, 50.0f}, {-1, 0, 16666666, 100.0f},
        {30, 0, 16666667, 50.0f},  {0, 0, 8333333, 50.0f},  {60, 500, 100, 0.0f},
    };
    for (const Case& c : cases) {
        gdev_frame_rate = c.rate;
        // The percentages are those of the frame that was presented last, so the test picks entry
        // 1 and writes the times there.
        d->previous_present = 1;
        d->gpu_start[1] = c.start;
        d->gpu_end[1] = c.end;
        // 19.2 million ticks per second are 192 ticks in 10000 ns. The integer division cuts off a
        // fraction, so 8333333 ns become 159999 ticks, which is why the CPU figure is compared
        // with a tolerance.
        d->cpu_start_tick[1] = c.start * 192 / 10000;   // the same time in 19.2 MHz ticks
        d->cpu_end_tick[1] = c.end * 192 / 10000;
        EXPECT_FLOAT_EQ(rdr_gpu_frame_percent(d), c.percent) << c.rate << " " << c.end;
        EXPECT_NEAR(rdr_cpu_frame_percent(d), c.percent, 0.02) << c.rate << " " << c.end;
    }
    gdev_frame_rate = rate;
    d->previous_present = saved.previous_present;
}

// ---------------------------------------------------------------------------------------------
// Engine resources

namespace {

// An object registry of the test's own in place of the services' while it lives; tick() is one
// frame's update of every registered object.
struct TestRegistry {
    ObjectRegistry* saved = gsys_registry;
    ObjectRegistry* r = gdev_new<ObjectRegistry>();
    PltMutex mutex;
    TestRegistry() {
        plt_mutex_init(&mutex, true, 0);
        r->mutex = &mutex;
        gsys_registry = r;
    }
    ~TestRegistry() {
        gsys_registry = saved;
        plt_operator_delete(r);
    }
    // Walks a copy of the slots, because an object may take itself out of the registry during its
    // update, as a deferred release does once it is done. Walking the live array would then skip
    // an entry or read past the count.
    void tick() {
        std::vector<RegisteredObject*> now(r->slots, r->slots + r->count);
        for (RegisteredObject* o : now) o->ops->update(o);
    }
};

}  // namespace

TEST(gfx_submission_resources, ReleasesAtOnceOrTenFramesLater) {
    brought_up();
    on_guest([] {
        TestRegistry reg;
        // Not the last reference: only the count changes.
        EngineTexture* t = fake_texture(1);
        gtex_resource_add_ref((EngineResource*)t);
        g_textures_destroyed = 0;
        rdr_resource_release((EngineResource*)t);
        EXPECT_EQ(t->refs, 1);
        EXPECT_EQ(g_textures_destroyed, 0);
        EXPECT_EQ(reg.r->count, 0u);

        // Deferred: destroyed in the tenth tick, the record gone after it.
        t->destroy_now = 0;
        rdr_resource_release((EngineResource*)t);
        EXPECT_EQ(reg.r->count, 1u);
        // Nine ticks must leave the texture alone; the tenth destroys it and removes the record in
        // the same update.
        for (int i = 0; i < 9; i++) reg.tick();
        EXPECT_EQ(g_textures_destroyed, 0);
        reg.tick();
        EXPECT_EQ(g_textures_destroyed, 1);
        EXPECT_EQ(reg.r->count, 0u);

        // Taken again before the tenth tick: kept, with a log line.
        t->refs = 1;
        rdr_resource_release((EngineResource*)t);
        // Takes a reference while the deferred release is pending. After ten ticks the record
        // finds a count of 1, logs it, drops itself and leaves the texture alive, so the destroy
        // count stays at 1.
        gtex_resource_add_ref((EngineResource*)t);
        testing::internal::CaptureStderr();
        for (int i = 0; i < 10; i++) reg.tick();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_textures_destroyed, 1);
        EXPECT_EQ(reg.r->count, 0u);
        EXPECT_NE(log.find("holds 1 references again; it is kept"), std::string::npos) << log;
        plt_operator_delete(t);

        // A destroy-now object of the texture system goes to the head of its free list.
        TextureSystem* s = gdev_textures;
        // A real entry of the texture system, borrowed for the test. Its operations are swapped
        // for the counting ones so that nothing of the platform's is torn down, and put back at
        // the end.
        EngineTexture* x = &s->textures[3];
        const void* const* ops = x->ops;
        x->ops = kTextureOps;
        x->refs = 1;
        x->destroy_now = 1;
        rdr_resource_release((EngineResource*)x);
        EXPECT_EQ(g_textures_destroyed, 2);
        // The freed entry is linked in behind the list's head, in both directions: the head points
        // to it, it points back to the head, and its successor points back to it.
        EXPECT_EQ(s->free_head.next, x);
        EXPECT_EQ(x->prev, (EngineTexture*)&s->free_head);
        EXPECT_EQ(x->next->prev, x);
        x->ops = ops;
    });
}

// ---------------------------------------------------------------------------------------------
// Vertex-array draws

TEST(gfx_submission_draws, PrimitivesIndicesInstancesAndScratch) {
    Context ctx;
    two_d();
    on_guest([&] {
        ThreadDrawState* t = gdev_thread_draw_state();
        // The draw takes its vertex format from the thread's draw state and not from an argument,
        // so the layout has to be in place before the first draw.
        t->layout = gtex_sprite_programs->layouts[0];
        t->attribute_mode = 0;
        const uint64_t vertices = gdev_scratch_gpu(64, 32), indices = gdev_scratch_gpu(64, 32);
        ASSERT_NE(vertices, 0u);
        uint64_t arrays[1] = {vertices};
        const uint64_t outside = (uint64_t)(uintptr_t)&arrays;   // host memory, in no pool
        struct Case {
            const char* name;
            uint8_t kind;
            uint32_t instances;
            uint64_t index_data;
            NvnSlot slot;
            std::vector<uint64_t> args;   // x[1].. of the draw
        } cases[] = {
            {"triangles with 16-bit indices", 2, 0, indices, NvnSlot::CommandBufferDrawElements,
             {4, 1, 6, gdev_gpu_address(indices)}},
            {"an instanced strip", 3, 3, 0, NvnSlot::CommandBufferDrawArraysInstanced, {5, 0, 6, 0, 3}},
            {"lines", 1, 0, 0, NvnSlot::CommandBufferDrawArrays, {1, 0, 6}},
            {"a fan", 4, 0, 0, NvnSlot::CommandBufferDrawArrays, {6, 0, 6}},
        };
        for (const Case& c : cases) {
            t->instance_count = c.instances;
            Watch w;
            gdev_draw_vertex_arrays(ctx, nullptr, c.kind, arrays, 4, 0, c.index_data, 6);
            const std::vector<Call> d = w.of(c.slot);
            ASSERT_EQ(d.size(), 1u) << c.name;
            for (size_t i = 0; i < c.args.size(); i++) EXPECT_EQ(d[0].x[1 + i], c.args[i]) << c.name << " " << i;
            const std::vector<Call> vb = w.of(NvnSlot::CommandBufferBindVertexBuffers);
            EXPECT_EQ(vb.size(), 1u) << c.name;
        }
        // The count lives in the thread's state and would turn later draws of this thread into
        // instanced ones.
        t->instance_count = 0;

        // Index data outside the graphics memory pools draws nothing.
        testing::internal::CaptureStderr();
        {
            Watch w;
            // The address is that of a local variable, so no pool contains it and there is no GPU
            // address to give to the draw. The draw is left out with a log line, where going on
            // would hand the GPU a meaningless address.
            gdev_draw_vertex_arrays(ctx, nullptr, 2, arrays, 4, 0, outside, 6);
            EXPECT_TRUE(w.of(NvnSlot::CommandBufferDrawElements).empty());
        }
        EXPECT_NE(testing::internal::GetCapturedStderr().find("lies outside the graphics memory pools"),
                  std::string::npos);

        // The scratch memory once per command buffer and address.
        NvnCommandBuffer* cb = &gdev_device->current->cmd;
        // The state remembers the last command buffer it bound scratch for. Null makes the first
        // bind below count as new whatever ran before on this thread.
        t->last_command_buffer = nullptr;
        Watch w;
        // The second call repeats buffer and address and is skipped, and the third has another
        // address. Three calls thus give two NVN calls.
        gdev_bind_scratch(cb, vertices, 64);
        gdev_bind_scratch(cb, vertices, 64);
        gdev_bind_scratch(cb, indices, 64);
        const std::vector<Call> s = w.of(NvnSlot::CommandBufferSetShaderScratchMemory);
        ASSERT_EQ(s.size(), 2u);
        uint64_t offset;
        GfxPoolObject* pool = gdev_pool_of(vertices, &offset);
        EXPECT_EQ(s[0].x[1], A64(&pool->pool));
        EXPECT_EQ(s[0].x[2], offset);
        EXPECT_EQ(s[0].x[3], 64u);
    });
    // 5 is the first kind past the five that exist. The process stops here, unlike the draw with
    // foreign index data, which is only left out.
    EXPECT_DEATH(on_guest([&] {
                     uint64_t arrays[1] = {gdev_scratch_gpu(64, 32)};
                     gdev_draw_vertex_arrays(ctx, nullptr, 5, arrays, 4, 0, 0, 4);
                 }),
                 "primitive kind 5 lies outside 0..4");
}

TEST(gfx_submission_draws, StreamBindingsDrawFromTheirFirstIndexAndBaseVertex) {
    Context ctx;
    two_d();
    on_guest([&] {
        ThreadDrawState* t = gdev_thread_draw_state();
        t->layout = gtex_sprite_programs->layouts[0];
        const uint64_t vertices = gdev_scratch_gpu(256, 32), indices = gdev_scratch_gpu(256, 32);
        ASSERT_NE(vertices, 0u);
        GpuRangeAddress bindings[2] = {};
        // Two bindings of 128 bytes each, laid one after the other in the same scratch range. Each
        // address record holds a reference to its pool, which the loop at the end of the test
        // gives back.
        rdr_gpu_address_of(&bindings[0], vertices, 128);
        rdr_gpu_address_of(&bindings[1], vertices + 128, 128);
        const uint64_t index_gpu = gdev_gpu_address(indices);
        struct Case {
            const char* name;
            uint8_t kind;
            uint32_t instances, index_size;
            uint64_t index_data;
            NvnSlot slot;
            std::vector<uint64_t> args;   // x[1].. of the draw
        } cases[] = {
            {"32-bit indices from index 10: 40 bytes in", 2, 0, 1, indices, NvnSlot::CommandBufferDrawElementsBaseVertex,
             {4, 2, 6, index_gpu + 40, 7}},
            {"16-bit indices from index 10, three instances", 3, 3, 0, indices,
             NvnSlot::CommandBufferDrawElementsInstanced, {5, 1, 6, index_gpu + 20, 7, 0, 3}},
            {"no indices: the first vertex", 1, 0, 0, 0, NvnSlot::CommandBufferDrawArrays, {1, 0, 6}},
            {"no indices, two instances", 4, 2, 0, 0, NvnSlot::CommandBufferDrawArraysInstanced, {6, 0, 6, 0, 2}},
        };
        for (const Case& c : cases) {
            t->instance_count = c.instances;
            Watch w;
            ctx.ctx->ops->draw_streams(ctx, nullptr, c.kind, bindings, 2, 0, 7, c.index_size, c.index_data, 6, 10);
            const std::vector<Call> d = w.of(c.slot);
            ASSERT_EQ(d.size(), 1u) << c.name;
            for (size_t i = 0; i < c.args.size(); i++) EXPECT_EQ(d[0].x[1 + i], c.args[i]) << c.name << " " << i;
            const std::vector<Call> vb = w.of(NvnSlot::CommandBufferBindVertexBuffers);
            ASSERT_EQ(vb.size(), 1u) << c.name;
            // The count passed to the bind must be 2, for one call that binds both streams
            // together.
            EXPECT_EQ(vb[0].x[2], 2u) << c.name << ": both bindings";
        }
        t->instance_count = 0;
        testing::internal::CaptureStderr();
        {
            Watch w;
            const uint64_t outside = (uint64_t)(uintptr_t)&bindings;
            gdev_draw_stream_bindings(ctx, nullptr, 2, bindings, 2, 0, 0, 0, outside, 6, 0);
            EXPECT_TRUE(w.of(NvnSlot::CommandBufferDrawElementsBaseVertex).empty());
        }
        EXPECT_NE(testing::internal::GetCapturedStderr().find("gdev_draw_stream_bindings: index data at"),
                  std::string::npos);
        for (GpuRangeAddress& b : bindings) gdev_release(b.pool);
    });
}

TEST(gfx_submission_draws, DeviceBindsItsFirstFramebufferOnTheContext) {
    Context ctx;
    on_guest([&] {
        GfxDevice* d = gdev_device;
        RenderTargetSet* first = (RenderTargetSet*)d->objects[kGfxFramebuffer0];
        ASSERT_NE(first, nullptr);
        // Binds nothing first and clears the changed flag, so that the checks below cannot pass on
        // a binding left from earlier use of the context.
        RenderTargetSet* none = nullptr;
        rdr_context_set_render_target(ctx, &none);
        ctx.ctx->bindings_changed = 0;
        d->ops->bind_framebuffer(d, ctx);
        EXPECT_EQ(ctx.ctx->bindings.set, first);
        EXPECT_EQ(ctx.ctx->bindings_changed, 1);
    });
}

// ---------------------------------------------------------------------------------------------
// Program variants

namespace {

// Stores a member's offset and size under its name. The table keeps 64-bit values, so the entry is
// the member's address as a number.
void add_member(ShaderStageReflection& r, const char* name, uint16_t offset, uint32_t size) {
    UniformMember* m = (UniformMember*)plt_operator_new(sizeof(UniformMember));
    *m = {0, 0, offset, size};
    *rdr_name_table_find_or_add(&r.members, name) = (uint64_t)(uintptr_t)m;
}

// The same kind of table with the binding number itself as the value, as textures and uniform
// buffers use it.
void add_name(BindingTable& t, const char* name, uint32_t binding) { *rdr_name_table_find_or_add(&t, name) = binding; }

// A program with a directory, its stage 0 a matrix block of size bytes at the binding.
VariantProgram* program_with_block(uint32_t size, int32_t binding) {
    VariantProgram* v = rdr_variant_program_new();
    for (ShaderStageReflection& r : v->program.base.stages) r.matrix_binding = -1;
    ShaderStageReflection& r0 = v->program.base.stages[0];
    r0.matrix_size = size;
    r0.matrix_binding = binding;
    if (binding >= 0) r0.block_sizes[binding] = size;
    v->program.stage_mask = 1;
    return v;
}

// Puts program p as variant variant of key into row row of v, with one reference.
void add_variant(VariantProgram* v, uint32_t key, uint32_t row, uint32_t variant, ShaderProgram* p) {
    rdr_variant_map_add(v, key, row);
    gdev_ref(p);
    v->variant_table[row].programs[variant] = p;
}

// The CPU bytes behind a GPU address of pool A or B.
const uint8_t* cpu_bytes(uint64_t gpu) {
    const GfxMemoryManager* m = gdev_memory;
    if (gpu >= m->gpu_b && gpu < m->gpu_b + m->size_b) return (const uint8_t*)(uintptr_t)(gpu - m->gpu_b + m->storage_b);
    return (const uint8_t*)(uintptr_t)(gpu - m->gpu_a + m->cpu_a);
}

// A buffer object of a set's lists: its range and a preparation that does nothing.
struct FakeBuffer {
    const void* ops;
    uint32_t refs;
    uint32_t pad;
    VertexBufferEntry range;
};
const VertexBufferEntry* fake_range(GfxCounted* o) { return &((FakeBuffer*)o)->range; }
void fake_prepare(GfxCounted*, NvnCommandBuffer*) {}
void fake_nothing(void*) {}
// Entry 4 returns the range to bind and entry 6 prepares the buffer before its use. The first two
// do nothing, so a buffer whose count falls to 0 is not freed and the test deletes it.
const void* const kFakeBufferOps[7] = {(const void*)fake_nothing, (const void*)fake_nothing, nullptr, nullptr,
                                       (const void*)fake_range, nullptr, (const void*)fake_prepare};
FakeBuffer* fake_buffer(uint64_t gpu) {
    FakeBuffer* b = gdev_new<FakeBuffer>();
    b->ops = kFakeBufferOps;
    b->refs = 1;
    b->range = {gpu, 256};
    return b;
}

// The number of free sets kept in the cache. A bind that builds no set of its own leaves it as it
// was.
uint64_t cached_sets() { return rdr_slab_pool_instance()->cache()->count; }

}  // namespace

TEST(gfx_submission_variants, MatrixDataBoundDirectlyOrCarriedByName) {
    Context ctx;
    on_guest([&] {
        struct Case {
            const char* name;
            uint32_t variant_size;   // the variant's stage-0 block; 0: no variant for the key
            bool has_variant;
            bool direct;
        } cases[] = {
            {"a variant of the same size", 256, true, true},
            {"a variant without a block", 0, true, true},
            {"no variant for the key", 256, false, true},
            {"a variant of another size", 320, true, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            VariantProgram* P = program_with_block(256, 2);
            add_member(P->program.base.stages[0], "Alpha", 0, 16);
            add_member(P->program.base.stages[0], "Beta", 64, 64);
            add_member(P->program.base.stages[0], "Gamma", 128, 16);   // the variant lacks it
            // The variant's block sits at binding 4 and the program's own at 2, so the binding
            // seen in the call tells which program's reflection was used.
            VariantProgram* T = program_with_block(c.variant_size, c.variant_size ? 4 : -1);
            // The variant has its members in other places: Alpha moves from 0 to 256 and Beta from
            // 64 to 0. A plain copy of the block would put both in the wrong place.
            add_member(T->program.base.stages[0], "Alpha", 256, 16);
            add_member(T->program.base.stages[0], "Beta", 0, 64);
            if (c.has_variant) add_variant(P, 7, 3, 1, &T->program);

            ShaderProgram* Pp = &P->program;
            ResourceSet* S = nullptr;
            rdr_variant_set_create(&S, &Pp);
            ASSERT_EQ(S->stages[0].matrix_size, 256u);
            // Byte i holds i + 1, so the bytes of Alpha and Beta differ from each other and from
            // the zeros of an untouched area.
            for (int i = 0; i < 256; i++) S->stages[0].matrix_data[i] = (uint8_t)(i + 1);
            const uint32_t p_refs = P->program.base.refs, t_refs = T->program.base.refs;
            const uint64_t cached = cached_sets();

            NvnCommandBuffer* cb = &gdev_device->current->cmd;
            Watch w;
            rdr_resource_set_bind_variant(S, cb, 7, 1);
            const std::vector<Call> ub = w.of(NvnSlot::CommandBufferBindUniformBuffer);
            if (c.direct) {
                EXPECT_EQ(cached_sets(), cached);   // no new set
                // The variant has no matrix block, so there is nothing to bind for it and the
                // set's data stays unused.
                if (c.has_variant && !c.variant_size) {
                    EXPECT_TRUE(ub.empty());   // the override has no block to bind
                } else {
                    ASSERT_EQ(ub.size(), 1u);
                    EXPECT_EQ(ub[0].x[2], c.has_variant ? 4u : 2u);   // the override's binding
                    EXPECT_EQ(ub[0].x[4], 256u);
                    EXPECT_EQ(memcmp(cpu_bytes(ub[0].x[3]), S->stages[0].matrix_data, 256), 0);
                }
            } else {
                ASSERT_EQ(ub.size(), 1u);
                EXPECT_EQ(ub[0].x[2], 4u);
                EXPECT_EQ(ub[0].x[4], 320u);
                const uint8_t* got = cpu_bytes(ub[0].x[3]);
                // Every byte that no member is copied to must be zero. Gamma is missing in the
                // variant and so leaves no trace, although the set holds data for it.
                std::vector<uint8_t> want(320, 0);
                for (int i = 0; i < 16; i++) want[256 + i] = (uint8_t)(i + 1);   // Alpha from offset 0
                for (int i = 0; i < 64; i++) want[i] = (uint8_t)(64 + i + 1);    // Beta from offset 64
                EXPECT_EQ(std::vector<uint8_t>(got, got + 320), want);
            }
            EXPECT_EQ(P->program.base.refs, p_refs);
            EXPECT_EQ(T->program.base.refs, t_refs);
            gdev_set_release(S);
            // The program's count is back at the test's own reference, so neither the set nor the
            // bind has kept one.
            EXPECT_EQ(P->program.base.refs, 1u);   // the set's reference went with it
            gdev_release(&P->program);
            EXPECT_EQ(T->program.base.refs, 1u);   // the directory's reference went with P
            gdev_release(&T->program);
        }
    });
}

TEST(gfx_submission_variants, TexturesSamplersAndBuffersCarriedOver) {
    Context ctx;
    on_guest([&] {
        VariantProgram* P = program_with_block(64, 0);
        VariantProgram* T = program_with_block(128, 0);
        // Textures are matched by name: Diffuse moves from slot 3 to slot 5, and Mask has no
        // counterpart and is left out. The buffers are carried by their entry number, since the
        // variant declares no names for them.
        ShaderStageReflection& ps = P->program.base.stages[2];
        ShaderStageReflection& ts = T->program.base.stages[2];
        add_name(ps.textures, "Diffuse", 3);
        add_name(ps.textures, "Mask", 1);   // the variant does not declare it
        ps.texture_count = ps.sampler_count = 4;
        add_name(ts.textures, "Diffuse", 5);
        ts.texture_count = ts.sampler_count = 6;
        add_name(ps.uniforms, "Near", 1);
        add_name(ps.uniforms, "Far", 2);
        ps.uniform_count = 3;
        ts.uniform_count = 2;   // the new set holds entries 0 and 1
        add_variant(P, 11, 0, 0, &T->program);

        ShaderProgram* Pp = &P->program;
        ResourceSet* S = nullptr;
        rdr_variant_set_create(&S, &Pp);
        EngineTexture* diffuse = fake_texture(gdev_textures->textures[5].texture_id);
        EngineTexture* mask = fake_texture(gdev_textures->textures[6].texture_id);
        for (EngineTexture* t : {diffuse, mask}) gtex_resource_add_ref((EngineResource*)t);
        ResourceSetStage& st = S->stages[2];
        st.textures[3].texture = diffuse;
        st.textures[1].texture = mask;
        // Group 0 with variant 2 selects sampler 2. It differs from the default choice, sampler 4
        // in the earlier test of binds, so the check shows that the sampler moved together with
        // its texture.
        st.samplers[3] = {0, 2};
        FakeBuffer* near = fake_buffer(0x1000);
        FakeBuffer* far = fake_buffer(0x2000);
        st.uniforms[1] = (GfxCounted*)near;
        st.uniforms[2] = (GfxCounted*)far;
        // One reference for the test and one for the set, whose entries were written directly. The
        // bind must leave both counts at 2 and the set's release bring them to 1.
        near->refs = far->refs = 2;

        NvnCommandBuffer* cb = &gdev_device->current->cmd;
        Watch w;
        rdr_resource_set_bind_variant(S, cb, 11, 0);
        const std::vector<Call> tex = w.of(NvnSlot::CommandBufferBindTexture);
        ASSERT_EQ(tex.size(), 1u);
        EXPECT_EQ(tex[0].x[2], 5u);
        const std::vector<Call> handles = w.of(NvnSlot::DeviceGetTextureHandle);
        ASSERT_EQ(handles.size(), 1u);
        EXPECT_EQ(handles[0].x[1], diffuse->texture_id);
        EXPECT_EQ(handles[0].x[2], gdev_sampler_ids[2]);   // group 0, variant 2 came along with it
        std::vector<uint64_t> bound;
        for (const Call& c : w.of(NvnSlot::CommandBufferBindUniformBuffer))
            if (c.x[2] != 0) bound.push_back(c.x[3]);   // binding 0 is the matrix block
        // Near is entry 1 and fits into the variant's two entries. Far is entry 2, one past the
        // end, and must not be bound.
        EXPECT_EQ(bound, std::vector<uint64_t>{0x1000});
        // Every reference the new set took went with it.
        EXPECT_EQ(diffuse->refs, 2);
        EXPECT_EQ(mask->refs, 2);
        EXPECT_EQ(near->refs, 2u);
        EXPECT_EQ(far->refs, 2u);

        gdev_set_release(S);
        EXPECT_EQ(diffuse->refs, 1);
        EXPECT_EQ(mask->refs, 1);
        EXPECT_EQ(near->refs, 1u);
        EXPECT_EQ(far->refs, 1u);
        for (EngineTexture* t : {diffuse, mask}) plt_operator_delete(t);
        plt_operator_delete(near);
        plt_operator_delete(far);
        gdev_release(&P->program);
    });
}

namespace {

int g_binding_calls;
NvnCommandBuffer* g_binding_cb;
RendererContext* g_binding_ctx;
void binding_bind(VariantBinding*, NvnCommandBuffer* cb, RendererContext* ctx) {
    g_binding_calls++;
    g_binding_cb = cb;
    g_binding_ctx = ctx;
}
void binding_nothing(VariantBinding*) {}
// The fourth entry is the bind. The others do nothing, so the object stays in place until the test
// deletes it.
const VariantBindingOps kBindingOps = {binding_nothing, binding_nothing, binding_nothing, binding_bind};

}  // namespace

TEST(gfx_submission_variants, KeyedProgramBinding) {
    Context ctx;
    two_d();
    on_guest([&] {
        VariantProgram* P = program_with_block(0, -1);
        VariantProgram* F = program_with_block(0, -1);
        // The variant uses stages 0 and 1, which is mask 3. The bind has to switch off the
        // remaining stages, and the mask passed for that depends on this value.
        F->program.stage_mask = 3;
        add_variant(P, 9, 2, 1, &F->program);
        VariantBinding* binding = gdev_new<VariantBinding>();
        binding->ops = &kBindingOps;
        binding->refs = 1;
        P->variant_table[2].bindings[1] = binding;
        ShaderProgram* Pp = &P->program;
        ResourceSet* S = nullptr;
        rdr_variant_set_create(&S, &Pp);
        NvnCommandBuffer* cb = &gdev_device->current->cmd;

        struct Case {
            const char* name;
            uint32_t packed;
            // The packed word has the variant in its upper and the key in its lower 16 bits, so 1
            // << 16 | 9 asks for variant 1 of key 9. A lookup can fail in two ways, through an
            // empty place in the row or through a key without a row, and both must bind nothing.
            bool found;
        } cases[] = {{"key 9, variant 1", 1u << 16 | 9, true},
                     {"key 9, variant 0 (empty)", 9, false},
                     {"a key the map lacks", 1u << 16 | 10, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_binding_calls = 0;
            gdev_thread_draw_state()->binding_mode = 0;
            Watch w;
            ShaderProgram* out = nullptr;
            rdr_draw_bind_program(&out, ctx, &S, 0, 1, c.packed);
            EXPECT_EQ(out, &P->program);   // the set's own program, not the variant
            // The variant set accounts for two references, as it holds the program both as a set
            // and as the source of its variants. With the test's and the one handed out through
            // out that makes 4.
            EXPECT_EQ(P->program.base.refs, 4u);   // ours, the set's two and out's
            gdev_clear(&out);
            const std::vector<Call> bp = w.of(NvnSlot::CommandBufferBindProgram);
            EXPECT_EQ(g_binding_calls, c.packed == (1u << 16 | 9) ? 1 : 0);
            if (c.found) {
                ASSERT_EQ(bp.size(), 2u);
                // First a null program for mask 28, binary 11100, which empties the stages that
                // mask 3 does not cover. A stage left over from an earlier program would otherwise
                // take part in the draw.
                EXPECT_EQ(bp[0].x[1], 0u);
                EXPECT_EQ(bp[0].x[2], 28u);
                EXPECT_EQ(bp[1].x[1], A64(&F->program.program));
                EXPECT_EQ(bp[1].x[2], 3u);
                EXPECT_EQ(g_binding_cb, cb);
                EXPECT_EQ(g_binding_ctx, (RendererContext*)ctx);
            } else {
                EXPECT_TRUE(bp.empty());
            }
            EXPECT_EQ(gdev_thread_draw_state()->binding_mode, c.found ? 2u : 0u);
            EXPECT_EQ(F->program.base.refs, 2u);   // ours and the directory's
            EXPECT_EQ(binding->refs, 1u);
        }
        gdev_set_release(S);
        gdev_release(&P->program);
        gdev_release(&F->program);
        plt_operator_delete(binding);
    });
}

TEST(gfx_submission_variants, KeyedProgramDrawRunsOnePassPerRowEntry) {
    Context ctx;
    two_d();
    // The kind is looked up by its operation, so the test does not depend on its place in the
    // table. kItemKinds as the start value means not found, and the assertion below stops the test
    // then.
    uint32_t kind = kItemKinds;
    for (uint32_t k = 0; k < kItemKinds; k++)
        if (gfx_data().item_kinds[k] == kOpDraw) kind = k;
    ASSERT_LT(kind, kItemKinds);
    on_guest([&] {
        VariantPass passes[2] = {};
        for (int i = 0; i < 2; i++) {
            uint8_t* d = passes[i].bytes;
            d[0] = 0x10;
            d[24] = 1;
            d[25] = 1;
            // The two passes differ only in this byte. The codes 3 and 5 arrive as the functions 4
            // and 6, one higher each, and that tells the passes apart in the log.
            d[27] = i ? 5 : 3;   // the depth function codes of the two passes
            d[34] = 1;
            d[29] = 0xFF;
        }
        VariantProgram* P = program_with_block(0, -1);
        rdr_variant_map_add(P, 9, 4);
        // The row announces three passes but has descriptors for two. The third still draws and
        // causes no further bind of the depth state: three draws, two binds.
        P->variant_table[4].pass_count = 3;   // a third pass has no descriptor of its own
        P->variant_table[4].passes[0] = &passes[0];
        P->variant_table[4].passes[1] = &passes[1];
        ShaderProgram* Pp = &P->program;
        ResourceSet* S = nullptr;
        rdr_variant_set_create(&S, &Pp);
        MatrixRecord matrices = {};

        struct Case {
            const char* name;
            uint32_t tag;
            size_t draws, depth_binds;
            std::vector<uint64_t> depth_functions;
        } cases[] = {{"a row of three passes", 9, 3, 2, {4, 6}}, {"a tag without a row", 10, 0, 0, {}}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Item I(kind);
            gdev_set_assign(&I.d.params_object, S);
            I.d.draw_word = c.tag;
            I.d.matrices = &matrices;
            gdev_render_state_defaults(&I.d.state);
            I.d.state.entry_count = 2;
            // A copy of the item's state. The passes change the state while they draw, and the
            // comparisons after the submission require that the item gets its own back.
            const RenderState before = I.d.state;
            // The recorder is given the same words as the item, so the item's own state needs no
            // calls and every depth bind in the log comes from a pass descriptor.
            RenderState& r = gdev_thread_recorder(ctx)->state;
            r.a = before.a;
            r.b = before.b;
            r.c = before.c;
            r.d = before.d;
            r.d_extra[0] = before.d_extra[0];
            r.d_extra[1] = before.d_extra[1];
            ThreadDrawState* t = gdev_thread_draw_state();
            // The draw takes these vertices from the thread's state. They are used up by one
            // submission: the address is 0 afterwards, also when the tag has no row and nothing
            // was drawn.
            t->inline_vertices = gdev_scratch_gpu(64, 32);
            t->inline_count = 3;
            Watch w;
            rdr_draw_submit(ctx, &I.d);
            EXPECT_EQ(w.of(NvnSlot::CommandBufferDrawArrays).size(), c.draws);
            EXPECT_EQ(w.of(NvnSlot::CommandBufferBindDepthStencilState).size(), c.depth_binds);
            std::vector<uint64_t> functions;
            for (const Call& f : w.of(NvnSlot::DepthStencilStateSetDepthFunc)) functions.push_back(f.x[1]);
            EXPECT_EQ(functions, c.depth_functions);
            EXPECT_EQ(I.d.state.a, before.a);
            EXPECT_EQ(I.d.state.b, before.b);
            EXPECT_EQ(I.d.state.c, before.c);
            EXPECT_EQ(I.d.state.d, before.d);
            EXPECT_EQ(I.d.state.entry_count, 2u);
            EXPECT_EQ(t->inline_vertices, 0u);
        }
        gdev_set_release(S);
        gdev_release(&P->program);
    });
}

// ---------------------------------------------------------------------------------------------
// GPU buffers

namespace {

// Allocations outstanding in range allocators A and B.
uint32_t taken_a() { return gdev_memory->range_a.heap.count; }
uint32_t taken_b() { return gdev_memory->range_b.heap.count; }

}  // namespace

TEST(gfx_submission_buffers, RangesByMemoryKindWithTheirDirtyBits) {
    brought_up();
    on_guest([&] {
        uint8_t data[100];
        // Falling values from 200 to 101. None is zero, so memory that was never written does not
        // pass for a copy.
        for (int i = 0; i < 100; i++) data[i] = (uint8_t)(200 - i);
        struct Case {
            const char* name;
            uint32_t kind;
            bool with_data;
            uint32_t a_taken, b_taken;   // allocations of the three ranges
            uint64_t scratch_bytes;
            // Kind 0 takes its three ranges from allocator A, kinds 3 and 4 from B, and kind 6
            // from the frame's scratch. There each range costs its 100 bytes plus 32 for the
            // alignment, 3 * 132 = 396 in all.
            uint64_t alignment;
        } cases[] = {
            {"kind 0", 0, false, 3, 0, 0, 256},
            {"kind 0 with data", 0, true, 3, 0, 0, 256},
            {"kind 3", 3, true, 0, 3, 0, 256},
            {"kind 4", 4, false, 0, 3, 0, 256},
            {"kind 6", 6, true, 0, 0, 3 * (100 + 32), 32},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            GpuBuffer* b = gdev_new<GpuBuffer>();
            b->ops = &gtex_gpu_buffer_class;
            b->memory_kind = c.kind;
            const uint32_t a0 = taken_a(), b0 = taken_b();
            const uint64_t s0 = gdev_scratch->gpu_fill;
            // The counts of the allocators and the scratch fill were noted just before, so the
            // differences below belong to this call alone.
            gtex_gpu_buffer_init(b, 3, 100, (uint32_t)c.alignment, c.with_data ? data : nullptr);
            EXPECT_EQ(taken_a() - a0, c.a_taken);
            EXPECT_EQ(taken_b() - b0, c.b_taken);
            EXPECT_EQ(gdev_scratch->gpu_fill - s0, c.scratch_bytes);
            ASSERT_EQ(b->ranges.count, 3u);
            EXPECT_EQ(b->element, 100u << 16);
            EXPECT_EQ(b->size, 100u);
            EXPECT_EQ(b->layout, 1u);
            std::set<uint64_t> distinct;
            for (uint32_t i = 0; i < 3; i++) {
                const uint64_t r = b->ranges.data[i];
                distinct.insert(r);
                EXPECT_EQ(r % c.alignment, 0u);
                // Initial data leaves every range dirty, since each copy still has to reach the
                // GPU. Without data there is nothing to flush and all the bits are clear.
                EXPECT_EQ(gtex_gpu_buffer_dirty(b, i), c.with_data);
                if (c.with_data) {
                    EXPECT_EQ(memcmp((const void*)(uintptr_t)r, data, 100), 0);
                }
            }
            EXPECT_EQ(distinct.size(), 3u);
            // mark_clean works on the current range. Ranges 0 and 2 keep their bits, because each
            // one is flushed when its own turn comes.
            b->current = 1;
            gtex_gpu_buffer_mark_clean(b, nullptr);
            EXPECT_FALSE(gtex_gpu_buffer_dirty(b, 1));
            EXPECT_EQ(gtex_gpu_buffer_dirty(b, 0), c.with_data);
            gtex_gpu_buffer_mark_clean(b, nullptr);   // clean already: nothing changes
            EXPECT_EQ(gtex_gpu_buffer_dirty(b, 2), c.with_data);
            b->ops->destroy(b);
            EXPECT_EQ(taken_a(), a0);
            EXPECT_EQ(taken_b(), b0);
            EXPECT_EQ(gdev_scratch->gpu_fill - s0, c.scratch_bytes);   // scratch ranges are never given back
        }

        // Formatted elements: 5 of three 4-byte components; no dirty bits even with data.
        GpuBuffer* f = gdev_new<GpuBuffer>();
        f->ops = &gtex_gpu_buffer_class;
        // 3 in the upper half is the number of components and 2 in the lower the code of their
        // four-byte format. Five elements of 3 * 4 bytes make the 60 checked below.
        const uint32_t descriptor = 3u << 16 | 2;
        gtex_gpu_buffer_init_formatted(f, 2, descriptor, 5, 32, data);
        EXPECT_EQ(f->size, 60u);
        EXPECT_EQ(f->element, descriptor);
        EXPECT_EQ(f->layout, 2u);
        EXPECT_FALSE(gtex_gpu_buffer_dirty(f, 0));
        EXPECT_FALSE(gtex_gpu_buffer_dirty(f, 1));
        EXPECT_EQ(memcmp((const void*)(uintptr_t)f->ranges.data[1], data, 60), 0);
        f->ops->destroy(f);
    });
}

TEST(gfx_submission_buffers, AddressedBuffersRecordsAlignmentsAndFlushes) {
    brought_up();
    on_guest([&] {
        const GfxMemoryManager* m = gdev_memory;
        // Plain buffers raise the alignment to a multiple of 256, formatted ones to one of 32
        // (placed at the next power of two); a 100-byte (60-byte) range then takes one block of
        // that multiple.
        struct Case {
            const char* name;
            bool formatted;
            uint32_t alignment;
            uint64_t placed, block;
        } cases[] = {{"plain, 1", false, 1, 256, 256},
                     {"plain, 257", false, 257, 512, 512},
                     {"formatted, 1", true, 1, 32, 64},
                     {"formatted, 257", true, 257, 512, 288}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            AddressedGpuBuffer* b = gdev_new<AddressedGpuBuffer>();
            b->base.ops = &rdr_addressed_buffer_class;
            const uint32_t pool_refs = m->pool_a->refs;
            const uint32_t a0 = taken_a();
            if (c.formatted)
                rdr_buffer_init_formatted(b, 3, 3u << 16 | 2, 5, c.alignment, nullptr);
            else
                rdr_buffer_init(b, 3, 100, c.alignment, nullptr);
            EXPECT_EQ(taken_a() - a0, 3u);
            ASSERT_EQ(b->end - b->begin, 3);
            std::vector<uint64_t> at(b->base.ranges.data, b->base.ranges.data + 3);
            // The allocator may hand out the ranges in any order. Sorted addresses let neighbours
            // be compared, and their distance shows the least size of a block.
            std::sort(at.begin(), at.end());
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(at[i] % c.placed, 0u);
                if (i) {
                    EXPECT_GE(at[i] - at[i - 1], c.block);
                }
            }
            // Each of the three address records holds the pool, so its count rises by 3 and falls
            // back when the buffer is destroyed.
            EXPECT_EQ(m->pool_a->refs, pool_refs + 3);
            for (uint32_t i = 0; i < 3; i++) {
                const GpuRangeAddress& r = b->begin[i];
                EXPECT_EQ(r.cpu, b->base.ranges.data[i]);
                // A record describes one place in three ways: the CPU address, the distance from
                // the pool's start, and that distance added to the pool's GPU base.
                EXPECT_EQ(r.gpu, r.cpu - m->cpu_a + m->gpu_a);
                EXPECT_EQ(r.offset, r.cpu - m->cpu_a);
                EXPECT_EQ(r.size, c.formatted ? 60u : 100u);
                EXPECT_EQ(r.pool, m->pool_a);
            }
            b->base.current = 2;
            // The address record follows the current range, here the third.
            EXPECT_EQ(b->base.ops->address_record(&b->base), &b->begin[2]);
            b->base.ops->destroy(&b->base);
            EXPECT_EQ(m->pool_a->refs, pool_refs);
            EXPECT_EQ(taken_a(), a0);
        }

        // A dirty range in pool A is flushed once; one in pool B only loses its bit.
        const uint8_t data[16] = {1, 2, 3};
        for (uint32_t kind : {0u, 3u}) {
            SCOPED_TRACE(kind);
            AddressedGpuBuffer* b = gdev_new<AddressedGpuBuffer>();
            b->base.ops = &rdr_addressed_buffer_class;
            b->base.memory_kind = kind;
            rdr_buffer_init(b, 2, 16, 256, data);
            // Range 1 is current, so preparing the buffer must clean that range and leave range 0
            // dirty.
            b->base.current = 1;
            NvnCommandBuffer* cb = &gdev_device->current->cmd;
            Watch w;
            // Prepared twice: the first call flushes the 16 bytes and clears the bit, and the
            // second finds the range clean and sends nothing.
            b->base.ops->prepare(&b->base, cb);
            b->base.ops->prepare(&b->base, cb);
            const std::vector<Call> f = w.of(NvnSlot::MemoryPoolFlushMappedRange);
            EXPECT_FALSE(gtex_gpu_buffer_dirty(&b->base, 1));
            EXPECT_TRUE(gtex_gpu_buffer_dirty(&b->base, 0));
            if (kind == 0) {
                ASSERT_EQ(f.size(), 1u);
                EXPECT_EQ(f[0].x[0], A64(&m->pool_a->pool));
                EXPECT_EQ(f[0].x[1], b->base.ranges.data[1] - m->cpu_a);
                EXPECT_EQ(f[0].x[2], 16u);
            } else {
                EXPECT_TRUE(f.empty());
                EXPECT_EQ(b->begin[1].pool, m->pool_b);
            }
            b->base.ops->destroy(&b->base);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// The resource-set base

namespace {

// Range allocator B over a fresh 64 KiB block while it lives, so that a block's size shows in the
// bytes it takes (size + the 8-byte header).
class FreshRangeB {
  public:
    // The real allocator is saved by value and replaced in place, so code that goes through
    // gdev_memory uses the fresh block without noticing. It starts empty, which makes total the
    // exact number of bytes taken since.
    FreshRangeB() : saved_(gdev_memory->range_b) {
        memory_ = gmem_alloc_aligned(4096, 65536);
        gdev_range_init(&gdev_memory->range_b, A64(memory_), 65536, "test range B");
    }
    // The real allocator comes back before the memory is freed. A block taken in between must not
    // be given back after this point, as the real allocator does not own it.
    ~FreshRangeB() {
        gdev_memory->range_b = saved_;
        gmem_free(memory_);
    }
    uint64_t taken() const { return gdev_memory->range_b.heap.total; }

  private:
    GfxRangeAllocator saved_;
    void* memory_;
};

}  // namespace

TEST(gfx_submission_set_base, CommitMovesMatrixDataIntoRangeB) {
    brought_up();
    on_guest([&] {
        struct Case {
            uint32_t size;
            uint64_t block;
        } cases[] = {{40, 128}, {128, 128}, {129, 256}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.size);
            ShaderProgram* p = bare_program(1);
            p->base.stages[1].matrix_size = c.size;
            ResourceSet* s = gdev_new<ResourceSet>();
            rdr_resource_set_init(s, &p, false);
            s->refs = 1;
            // The data is written while it is still on the heap. Finding the same bytes in the
            // block afterwards shows that the commit copied them.
            for (uint32_t i = 0; i < c.size; i++) s->stages[1].matrix_data[i] = (uint8_t)(i * 7);
            FreshRangeB fresh;
            EXPECT_TRUE(rdr_resource_set_commit(s));
            EXPECT_EQ(fresh.taken(), c.block + 8);
            const uint8_t* block = s->stages[1].matrix_data;
            EXPECT_TRUE(gdev_range_holds(&gdev_memory->range_b, A64(block)));
            EXPECT_EQ(A64(block) % 128, 0u);
            for (uint32_t i = 0; i < c.size; i++) ASSERT_EQ(block[i], (uint8_t)(i * 7)) << i;
            EXPECT_EQ(s->stages[0].matrix_data, nullptr);   // stages without data take nothing
            // The block must stay where it is on a second commit, because command buffers may
            // already hold its address.
            EXPECT_TRUE(rdr_resource_set_commit(s));         // a second commit does nothing
            EXPECT_EQ(s->stages[1].matrix_data, block);
            EXPECT_EQ(fresh.taken(), c.block + 8);

            // The destructor queues the block (kind 2) and frees nothing directly.
            DeferredFreeQueue* q = gdev_free_queue;
            // The end of the current bank before the release. The entry that the release adds
            // lands at this index and is read from there.
            const uint32_t queued = q->counts[q->current];
            gdev_set_release(s);
            ASSERT_EQ(q->counts[q->current], queued + 1);
            EXPECT_EQ(q->banks[q->current][queued].address, A64(block));
            EXPECT_EQ(q->banks[q->current][queued].kind, kGfxFreeRangeB);
            EXPECT_EQ(fresh.taken(), c.block + 8);
            // Takes the queued entry back out. Left in, it would later be given to the real range
            // B, which the address does not come from.
            q->counts[q->current] = queued;   // the block goes with the fresh allocator
            EXPECT_EQ(p->base.refs, 1u);
            plt_operator_delete(p);
        }
    });
}

TEST(gfx_submission_set_base, DestructionReleasesWhatTheCountsHold) {
    brought_up();
    on_guest([&] {
        for (bool in_frame_arena : {false, true}) {
            SCOPED_TRACE(in_frame_arena);
            ShaderProgram* p = bare_program(1);
            p->base.stages[2].texture_count = 3;
            p->base.stages[0].matrix_size = 64;
            p->base.stages[0].uniform_count = 1;
            p->base.stages[1].image_count = 1;
            ResourceSet* s = gdev_new<ResourceSet>();
            // The second pass of the loop keeps the matrix data in the frame arena. Neither that
            // nor heap data comes from range B, so neither may put an entry into the free queue.
            rdr_resource_set_init(s, &p, in_frame_arena);
            s->refs = 1;
            EngineTexture* t[4];
            for (int i = 0; i < 4; i++) {
                t[i] = fake_texture(gdev_textures->textures[i].texture_id);
                gtex_resource_add_ref((EngineResource*)t[i]);
            }
            for (int i = 0; i < 3; i++) s->stages[2].textures[i].texture = t[i];
            // The count says three textures, so this fourth entry is not the set's to release and
            // its count has to stay at 2.
            s->stages[2].textures[3].texture = t[3];   // beyond the count: an older entry
            s->stages[1].images[0] = t[0];
            // The first texture is held twice by the set, as a texture and as an image, with a
            // count of 3 in all. It falls to 1 only if both lists are released.
            gtex_resource_add_ref((EngineResource*)t[0]);
            FakeBuffer* u = fake_buffer(0x3000);
            u->refs = 2;
            s->stages[0].uniforms[0] = (GfxCounted*)u;
            DeferredFreeQueue* q = gdev_free_queue;
            const uint32_t queued = q->counts[q->current];

            gdev_set_release(s);
            EXPECT_EQ(q->counts[q->current], queued);   // heap or frame-arena data is never queued
            EXPECT_EQ(t[0]->refs, 1);
            EXPECT_EQ(t[1]->refs, 1);
            EXPECT_EQ(t[2]->refs, 1);
            EXPECT_EQ(t[3]->refs, 2);
            EXPECT_EQ(u->refs, 1u);
            EXPECT_EQ(p->base.refs, 1u);
            for (EngineTexture* e : t) plt_operator_delete(e);
            plt_operator_delete(u);
            plt_operator_delete(p);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Pooled objects

namespace {

int g_slot2_calls;
void counted_slot2(void*) { g_slot2_calls++; }
// The release of these objects calls entry 2 of the table, in contrast to the GfxCounted objects,
// whose deletion is the second entry of their operations.
const void* const kObject128Ops[3] = {nullptr, nullptr, (const void*)counted_slot2};
// Eight bytes of operations and 120 of padding put the count at byte 128, where the release
// functions look for it. The assertion below fails to compile if that place changes.
struct Object128 {
    const void* ops;
    uint8_t pad[120];
    uint32_t refs;
};
static_assert(offsetof(Object128, refs) == kObject128Count);

int g_counted_deletes;
void counted_delete(void*) { g_counted_deletes++; }
const GfxCountedOps kCountedOps = {fake_nothing, counted_delete};

}  // namespace

TEST(gfx_submission_pooled, DestroyingPooledObjects) {
    brought_up();
    on_guest([&] {
        GfxMemoryManager* m = gdev_memory;

        // Counted at byte 128: null is ignored, the last release runs slot 2.
        gtex_object128_release(nullptr);
        gtex_object128_add_ref(nullptr);
        Object128 o = {kObject128Ops, {}, 1};
        // From 1 to 2, so the first release below must leave the object alone and the second run
        // its slot once.
        gtex_object128_add_ref(&o);
        EXPECT_EQ(o.refs, 2u);
        g_slot2_calls = 0;
        gtex_object128_release(&o);
        EXPECT_EQ(g_slot2_calls, 0);
        gtex_object128_release(&o);
        EXPECT_EQ(g_slot2_calls, 1);

        // Mesh stream bindings whose source has two streams: two arrays freed, three left alone.
        const uint32_t pool_refs = m->pool_a->refs;
        MeshStreamBindings* b = (MeshStreamBindings*)rdr_slab_take(gtex_mesh_bindings_pool());
        // A slot from the pool may still hold the bytes of its last user, so it is cleared before
        // the fields are set one by one.
        plt_memset(b, 0, sizeof *b);
        b->ops = &gtex_mesh_bindings_class;
        for (int i = 0; i < 2; i++) {
            b->streams[i] = gdev_stream_bindings_new(2);
            // Two streams with two addresses each take four references to the pool. The
            // destruction has to give back all four.
            for (int k = 0; k < 2; k++) rdr_gpu_address_of(&b->streams[i][k], m->cpu_a + 256 * k, 64);
        }
        GpuRangeAddress* untouched = (GpuRangeAddress*)(uintptr_t)0x10;   // would fault if freed
        for (int i = 2; i < kMeshStreams; i++) b->streams[i] = untouched;
        EXPECT_EQ(m->pool_a->refs, pool_refs + 4);
        // The last field is the number of streams, 2. It tells the destructor how many of the five
        // stream arrays are its own to free.
        StreamSource source = {&kCountedOps, 1, 2};
        GfxCounted second = {&kCountedOps, 2};
        GfxCounted entry_object = {&kCountedOps, 1};
        b->source = &source;
        b->second = &second;
        // Allocated with gmem_alloc because the destructor frees the array. The second entry has
        // no object, which the destructor has to pass over.
        b->entries.data = (MeshBindingEntry*)gmem_alloc(4 * sizeof(MeshBindingEntry));
        b->entries.capacity = 4;
        b->entries.count = 2;
        b->entries.data[0] = {1, &entry_object};
        b->entries.data[1] = {2, nullptr};
        gtex_mesh_bindings_set_indices(b, 7);
        gtex_mesh_bindings_set_index_b(b, 9);
        EXPECT_EQ(b->index_a, 7u);
        EXPECT_EQ(b->index_b, 9u);
        const int32_t in_use = gtex_mesh_bindings_pool()->in_use;
        g_counted_deletes = 0;
        b->ops->destroy(b);
        EXPECT_EQ(m->pool_a->refs, pool_refs);
        EXPECT_EQ(g_counted_deletes, 2);   // the entry's object and the source
        // second had two references and loses one, so it is not deleted. The two deletions counted
        // above are those of objects that had one reference.
        EXPECT_EQ(second.refs, 1u);
        EXPECT_EQ(source.refs, 0u);
        EXPECT_EQ(b->streams[2], untouched);
        EXPECT_EQ(b->entries.data, nullptr);
        EXPECT_EQ(b->entries.capacity, 0u);
        EXPECT_EQ(gtex_mesh_bindings_pool()->in_use, in_use - 1);

        // Graphics memory blocks go back to the allocator of their kind.
        struct Case {
            uint32_t kind;
            int a_back, b_back;
        } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            const uint64_t a = gdev_range_take(&m->range_a, 64, 64, "test");
            const uint64_t bb = gdev_range_take(&m->range_b, 64, 64, "test");
            GpuMemoryBlock* g = (GpuMemoryBlock*)rdr_slab_take(gtex_gpu_block_pool());
            *g = {&gtex_gpu_block_class, {}, c.kind == 1 ? bb : a, c.kind, 0, 0};
            const uint32_t a0 = m->range_a.heap.count, b0 = m->range_b.heap.count;
            g->ops->destroy(g);
            EXPECT_EQ(a0 - m->range_a.heap.count, (uint32_t)c.a_back);
            EXPECT_EQ(b0 - m->range_b.heap.count, (uint32_t)c.b_back);
            // Each case took a range from both allocators and the block gave back at most one.
            // What is left is freed here, so the next case starts from the same counts.
            if (c.kind != 0) gmem_range_free(&m->range_a.heap, (void*)(uintptr_t)a);
            if (c.kind != 1) gmem_range_free(&m->range_b.heap, (void*)(uintptr_t)bb);
        }

        // The free that finds an address's owner.
        const uint64_t in_b = gdev_range_take(&m->range_b, 64, 64, "test");
        const uint32_t b0 = m->range_b.heap.count, a0 = m->range_a.heap.count;
        gtex_free_any((void*)(uintptr_t)in_b);
        EXPECT_EQ(m->range_b.heap.count, b0 - 1);
        EXPECT_EQ(m->range_a.heap.count, a0);
        // The address of a local variable belongs to no allocator. The free must recognise that
        // and do nothing, as it does for null.
        int nowhere = 0;
        gtex_free_any(&nowhere);   // neither pool nor heap: left alone
        gtex_free_any(nullptr);
        EXPECT_EQ(m->range_b.heap.count, b0 - 1);
    });
}

TEST(gfx_submission_pooled, DrawBindingDropsItsReferencesAndGivesItsNodeBack) {
    brought_up();
    on_guest([&] {
        PooledDrawBinding* d = (PooledDrawBinding*)gtex_node_take();
        plt_memset(d, 0, sizeof *d);
        d->ops = &gtex_pooled_draw_binding_class;
        d->refs = 1;
        ShaderProgram* p = bare_program(1);
        gdev_ref(p);
        d->program = p;
        ResourceSet* s = nullptr;
        rdr_resource_set_alloc(&s, &p);
        // The set comes with one reference from its allocation. It passes to the binding here, so
        // the test must not release the set itself.
        d->set = s;
        Object128 o = {kObject128Ops, {}, 1};
        d->third = &o;
        GfxCounted fourth = {&kCountedOps, 2};
        d->fourth = &fourth;
        // The node goes back to a cache that works as a stack: the count rises by one and the node
        // just freed is at its head.
        const uint64_t cached = gtex_node_pool()->cache()->count;
        g_slot2_calls = 0;
        gdev_release(d);
        EXPECT_EQ(fourth.refs, 1u);
        EXPECT_EQ(g_slot2_calls, 1);
        EXPECT_EQ(p->base.refs, 1u);   // the set's and the binding's references went
        EXPECT_EQ(gtex_node_pool()->cache()->count, cached + 1);
        EXPECT_EQ(gtex_node_pool()->cache()->head, (void*)d);
        plt_operator_delete(p);
    });
}

TEST(gfx_submission_pooled, QuadBindingHoldsItsVerticesTextureAndReferences) {
    brought_up();
    two_d();
    on_guest([&] {
        VertexLayout layout = {};
        layout.stride = 24;   // position, colour, texture coordinates
        SlabPool* buffers = rdr_gpu_buffer_pool(sizeof(GpuMultiBuffer));
        // Remaining counts are read from the real allocator, so the test can compare them before
        // the create and after the last release.
        GfxMemoryManager* m = gdev_memory;
        KeyedStateObject* slot = gdev_device->keyed.objects[0];
        struct Case {
            const char* name;
            uint64_t stage2_textures;
            bool texture;
            int32_t palette;
            bool bound;
        } cases[] = {
            {"a texture slot and a texture", 1, true, 3, true},
            {"no texture slots in stage 2", 0, true, 3, false},
            {"an empty texture handle", 2, false, 0, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ShaderProgram* p = bare_program(1);
            p->base.stages[2].texture_count = c.stage2_textures;
            // Only entry 5 is filled, the index that the create call is given. Reading any other
            // entry would give a null program.
            SpriteProgramTable table = {};
            table.programs[5] = p;
            table.layouts[5] = &layout;
            EngineTexture* t = c.texture ? fake_texture(9) : nullptr;
            if (t) t->palette_index = c.palette;
            const RefHandle handle = {(EngineResource*)t};

            gtex_pool_cache_flush();   // an empty node cache: the create takes a batch first
            const int32_t buffers_in_use = buffers->in_use;
            const uint32_t blocks_a = m->range_a.heap.count;
            const uint32_t slot_refs = slot->refs;
            PooledDrawBinding* b = nullptr;
            gtex_quad_binding_create(&b, &table, 0, 0xFF00FF80u, &handle, 5, 10, 20, 0.5f, -4, 6);
            ASSERT_NE(b, nullptr);
            // The empty cache is refilled with a batch of kSlabRefill nodes, of which the binding
            // uses one.
            EXPECT_EQ(gtex_node_pool()->cache()->count, kSlabRefill - 1);
            EXPECT_EQ(b->refs, 1u);
            EXPECT_EQ(b->program, p);
            // The set made for the binding takes its own reference to the program, so one binding
            // adds two to the count.
            EXPECT_EQ(p->base.refs, 3u);   // ours, the binding's and its set's
            EXPECT_EQ(b->fourth, (GfxCounted*)slot);
            EXPECT_EQ(slot->refs, slot_refs + 1);
            // The embedded quad parameters: two rows, the rest zero.
            const uint8_t params[4][16] = {{0x0F, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0},
                                           {0x07, 0, 0xFF, 0xFF, 0, 0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
            EXPECT_EQ(memcmp(b->parameters, params, sizeof b->parameters), 0);
            ASSERT_NE(b->set, nullptr);
            EXPECT_EQ(b->set->program, p);

            // Three buffers of four 24-byte vertices in range allocator A, the binding's reference only.
            const GpuMultiBuffer* v = (const GpuMultiBuffer*)b->third;
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->refs, 1u);
            EXPECT_EQ(v->buffer_count, 3u);
            EXPECT_EQ(v->memory_kind, 0);
            EXPECT_EQ(buffers->in_use, buffers_in_use + 1);
            EXPECT_EQ(m->range_a.heap.count, blocks_a + 3);
            for (uint32_t i = 0; i < 3; i++) {
                EXPECT_TRUE(gdev_range_holds(&m->range_a, v->blocks[i])) << i;
                EXPECT_EQ(v->ranges[i]->cpu, v->blocks[i]) << i;
                // Four vertices with a stride of 24 bytes are 96. There are three such buffers,
                // each with its own block.
                EXPECT_EQ(v->ranges[i]->size, 96u) << i;
                EXPECT_EQ(v->ranges[i]->pool, m->pool_a) << i;
            }
            // A negative width mirrors the corners and keeps the texture coordinates.
            const TexturedVertex want[4] = {{10, 20, 0.5f, 0xFF00FF80u, 0, 0},
                                            {6, 20, 0.5f, 0xFF00FF80u, 1, 0},
                                            {10, 26, 0.5f, 0xFF00FF80u, 0, 1},
                                            {6, 26, 0.5f, 0xFF00FF80u, 1, 1}};
            EXPECT_EQ(memcmp((const void*)(uintptr_t)v->ranges[0]->cpu, want, sizeof want), 0);

            const ResourceTexture& entry = b->set->stages[2].textures[0];
            EXPECT_EQ(entry.texture, c.bound ? t : nullptr);
            // The entry's word is the texture's palette index, 3 in the first case.
            EXPECT_EQ(entry.word, c.bound ? 3u : 0u);
            if (t) {
                EXPECT_EQ(t->refs, c.bound ? 2 : 1);
            }

            // The last reference gives back the node, the buffer object and its blocks.
            const uint64_t cached = gtex_node_pool()->cache()->count;
            // The release undoes each count raised by the create: the node, the buffer object, its
            // three blocks, and the references to program, slot and texture.
            gdev_release(b);
            EXPECT_EQ(gtex_node_pool()->cache()->count, cached + 1);
            EXPECT_EQ(buffers->in_use, buffers_in_use);
            EXPECT_EQ(m->range_a.heap.count, blocks_a);
            EXPECT_EQ(p->base.refs, 1u);
            EXPECT_EQ(slot->refs, slot_refs);
            if (t) {
                EXPECT_EQ(t->refs, 1);
                plt_operator_delete(t);
            }
            plt_operator_delete(p);
        }
    });
}

TEST(gfx_submission_pooled, QuadBindingIndicesOutsideTheirTablesStop) {
    brought_up();
    two_d();
    struct Case {
        uint32_t slot, program;
        const char* message;
    } cases[] = {
        {0, 14, "program 14 of a table of 14"},
        {1u << 20, 1, "slot 1048576 of"},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(on_guest([&] {
                         PooledDrawBinding* b = nullptr;
                         const RefHandle none = {};
                         gtex_quad_binding_create(&b, gtex_sprite_programs, c.slot, 0, &none, c.program, 0, 0, 0,
                                                  1, 1);
                     }),
                     c.message);
}

TEST(gfx_submission_pooled, MultiBufferDeleteReturnsItsSlotToThePool) {
    brought_up();
    on_guest([&] {
        VertexLayout layout = {};
        layout.stride = 16;
        SlabPool* pool = rdr_gpu_buffer_pool(sizeof(GpuMultiBuffer));
        GfxMemoryManager* m = gdev_memory;
        // One, three and five buffers: each takes one slot of the object pool and as many blocks
        // of range A as it has buffers, and all of them have to come back.
        for (uint32_t n : {1u, 3u, 5u}) {
            SCOPED_TRACE(n);
            const int32_t in_use = pool->in_use;
            const uint32_t blocks = m->range_a.heap.count;
            GpuMultiBuffer* b = nullptr;
            gdev_create_target(&b, &layout, 8, n);
            EXPECT_EQ(pool->in_use, in_use + 1);
            EXPECT_EQ(m->range_a.heap.count, blocks + n);
            // Eight vertices of 16 bytes.
            EXPECT_EQ(b->ranges[n - 1]->size, 128u);
            gtex_object128_add_ref(b);
            gtex_object128_release(b);
            EXPECT_EQ(pool->in_use, in_use + 1) << "a reference is left";
            gtex_object128_release(b);
            EXPECT_EQ(pool->in_use, in_use);
            EXPECT_EQ(m->range_a.heap.count, blocks);
            // Freed slots go to the front of the first chunk's list: the next take is the same slot.
            EXPECT_EQ(rdr_slab_take(pool), (void*)b);
            rdr_slab_free(pool, b);
        }
    });
}

TEST(gfx_submission_variants, MaterialsOfProgramsWithVariantsGetVariantSets) {
    brought_up();
    on_guest([&] {
        VariantProgram* v = program_with_block(64, 0);
        ShaderProgram* plain = bare_program(1);
        plain->base.ops = &gdev_program_class;   // three stages: the other parameter kind, no variants
        // Mask 7 is the three stages 0 to 2. This program has no directory of variants, so its
        // material must get a plain resource set.
        plain->stage_mask = 7;
        struct Case {
            const char* name;
            ShaderProgram* program;
            uint8_t variant;
        } cases[] = {{"a program with variants", &v->program, 1}, {"a three-stage program", plain, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Material* m = gtex_material_take();
            m->refs = 1;
            gdev_material_set_program(m, &c.program);
            ASSERT_NE(m->params, nullptr);
            // The set itself answers whether it is of the variant kind. The cast to
            // VariantResourceSet below is allowed only after a yes, since the plain set has no
            // source_program.
            EXPECT_EQ(gdev_set_ops(m->params)->is_variant(m->params), c.variant);
            if (c.variant) {
                EXPECT_EQ(((VariantResourceSet*)m->params)->source_program, c.program);
            }
            EXPECT_EQ(m->params->stages[0].matrix_size, c.variant ? 64u : 0u);
            gdev_release(m);
        }
        // Releasing the material must have released its set, and with it the references to the
        // program.
        EXPECT_EQ(v->program.base.refs, 1u);
        gdev_release(&v->program);
        EXPECT_EQ(plain->base.refs, 1u);
        plt_operator_delete(plain);
    });
}

TEST(gfx_submission_variants, KeyedImmediateDrawBindsOncePerPass) {
    Context ctx;
    two_d();
    uint32_t kind = kItemKinds;
    for (uint32_t k = 0; k < kItemKinds; k++)
        if (gfx_data().item_kinds[k] == kOpQuad) kind = k;
    ASSERT_LT(kind, kItemKinds);
    on_guest([&] {
        VariantProgram* P = program_with_block(0, -1);
        // Two variants that serve as the programs of pass 0 and pass 1. The number of the pass
        // picks the column in the row.
        VariantProgram* V[2] = {program_with_block(0, -1), program_with_block(0, -1)};
        // The tag 0x30009 leads to row 6, which says how many passes there are. Its low half, 9,
        // leads to row 2, where the programs are. With separate rows the test notices if one
        // lookup is used for both.
        rdr_variant_map_add(P, 0x30009, 6);   // the tag is looked up with all 32 bits
        rdr_variant_map_add(P, 9, 2);         // the binding with its low 16
        P->variant_table[6].pass_count = 2;
        for (int i = 0; i < 2; i++) {
            gdev_ref(&V[i]->program);
            P->variant_table[2].programs[i] = &V[i]->program;
        }
        ShaderProgram* Pp = &P->program;
        ResourceSet* S = nullptr;
        rdr_variant_set_create(&S, &Pp);
        MatrixRecord matrices = {};
        const uint64_t vertices = gdev_scratch_gpu(96, 32);
        struct Case {
            const char* name;
            uint32_t tag;
            std::vector<uint64_t> programs;   // what entry 390 binds, in order
        } cases[] = {{"a row of two passes", 0x30009, {0, A64(&V[0]->program.program), 0, A64(&V[1]->program.program)}},
                     {"a tag without a row", 9, {}}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Item I(kind);
            gdev_set_assign(&I.d.params_object, S);
            I.d.draw_word = c.tag;
            I.d.matrices = &matrices;
            I.d.params.quad.primitive = 2;
            I.d.params.quad.vertices = vertices;
            I.d.params.quad.vertex_count = 3;
            I.d.params.quad.element_count = 3;
            Watch w;
            rdr_draw_submit(ctx, &I.d);
            std::vector<uint64_t> bound;
            for (const Call& b : w.of(NvnSlot::CommandBufferBindProgram)) bound.push_back(b.x[1]);
            EXPECT_EQ(bound, c.programs);
            // Two passes bind two programs one after the other and yet make one draw. The draw
            // with a keyed program in the earlier test differs, as it draws once per pass.
            EXPECT_EQ(w.of(NvnSlot::CommandBufferDrawArrays).size(), 1u);   // drawn once either way
        }
        gdev_set_release(S);
        gdev_release(&P->program);
        for (VariantProgram* v : V) {
            EXPECT_EQ(v->program.base.refs, 1u);
            gdev_release(&v->program);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Blend states and the display update

TEST(gfx_submission_state, BlendStatesBindOncePerThread) {
    brought_up();
    on_guest([] {
        BlendState* S = gdev_blend_states[0];
        BlendState* T = gdev_blend_states[1];
        NvnCommandBuffer* cb = &gdev_device->current->cmd;
        // A second command buffer, taken from the device for the third case and pushed back on the
        // free list at the end.
        GfxCommandBuffer* second = rdr_command_buffer_acquire(gdev_device);
        NvnCommandBuffer* other = &second->cmd;
        struct Case {
            const char* name;
            std::vector<std::pair<BlendState*, NvnCommandBuffer*>> binds;
            std::vector<const BlendState*> bound;   // the NVN binds, in order
        } cases[] = {
            {"twice", {{S, cb}, {S, cb}}, {S}},
            {"S, T, S", {{S, cb}, {T, cb}, {S, cb}}, {S, T, S}},
            {"again on another command buffer", {{S, cb}, {S, other}}, {S}},
        };
        for (const Case& c : cases) {
            // Forgets the last state, so the first bind of each case is sent whatever the case
            // before bound.
            gdev_thread_draw_state()->last_blend = nullptr;
            Watch w;
            for (const auto& [s, b] : c.binds) rdr_blend_state_bind(s, b);
            const std::vector<Call> got = w.of(NvnSlot::CommandBufferBindBlendState);
            ASSERT_EQ(got.size(), c.bound.size()) << c.name;
            for (size_t i = 0; i < got.size(); i++) {
                // Entry i of the log is compared with entry i of the requests. This holds because
                // in each case the skipped requests come after the ones that were sent.
                EXPECT_EQ(got[i].x[0], A64(c.binds[i].second)) << c.name << " " << i;
                EXPECT_EQ(got[i].x[1], A64(&c.bound[i]->state)) << c.name << " " << i;
            }
        }
        // The free list is shared with the rest of the device, so the push is made under its lock.
        plt_mutex_lock(&gdev_device->list_lock);
        gdev_command_list_push(&gdev_device->free_list, second);
        plt_mutex_unlock(&gdev_device->list_lock);
    });
    // Another thread has bound nothing yet.
    on_guest([] {
        Watch w;
        rdr_blend_state_bind(gdev_blend_states[0], &gdev_device->current->cmd);
        EXPECT_EQ(w.of(NvnSlot::CommandBufferBindBlendState).size(), 1u);
    });
}

namespace {

// A resize callback that notes the sizes it is called with.
std::vector<std::array<uint32_t, 2>> g_resizes;
struct NoteResize {
    const AppCallableOps* ops;
    void* unused;
};
// The argument points to two 32-bit numbers, width and height. They are copied into the list, so
// nothing refers to the caller's memory after the return.
uint64_t note_resize_run(NoteResize*, void* size) {
    const uint32_t* wh = (const uint32_t*)size;
    g_resizes.push_back({wh[0], wh[1]});
    return 0;
}

}  // namespace

TEST(gfx_submission_display, UpdateSetsTheIntervalTakesTheResizeAndBindsTheOffscreenTarget) {
    brought_up();
    GfxDevice* d = gdev_device;
    // The watcher's first pass gave the display's default resolution.
    EXPECT_EQ(d->display_width, 1920u);
    EXPECT_EQ(d->display_height, 1080u);
    EXPECT_EQ(d->resize_pending, 1u);
    const int32_t rate = gdev_frame_rate;
    const uint8_t vsync = d->vsync;
    on_guest([&] {
        AppCallableKind<NoteResize, note_resize_run>::store(&d->resize_callback, {nullptr, nullptr});
        // A texture in the material's binding slot that the update replaces.
        ResourceSetStage& stage = d->material->params->stages[2];
        ASSERT_GE(stage.texture_count, 1u);
        g_textures_destroyed = 0;
        // The slot takes over the texture's one reference. When the update puts its own target
        // there, that reference is dropped and the texture is destroyed, which the count at the
        // end shows.
        stage.textures[0].texture = fake_texture(1);
        stage.textures[0].word = 77;

        struct Case {
            uint8_t vsync;
            int32_t rate;
            int64_t interval;   // -1: no call
        } cases[] = {
            {1, 30, 2}, {1, 30, -1}, {1, 60, 1}, {1, -1, -1}, {1, 0, 0}, {0, 30, 0}, {0, 20, 0}, {1, 20, 3},
        };
        // A rate that no case uses, so the first update sees a change and has to send its
        // interval.
        d->cached_rate = 0x7fffffff;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "vsync " << (int)c.vsync << ", rate " << c.rate);
            d->vsync = c.vsync;
            gdev_frame_rate = c.rate;
            Watch w;
            rdr_display_update(d);
            const std::vector<Call> got = w.of(NvnSlot::WindowSetPresentInterval);
            if (c.interval < 0) {
                EXPECT_TRUE(got.empty());
                continue;
            }
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].x[0], A64(&d->window));
            EXPECT_EQ((int64_t)got[0].x[1], c.interval);
        }
        // The resize ran once, with the display's resolution.
        EXPECT_EQ(g_resizes, (std::vector<std::array<uint32_t, 2>>{{1920, 1080}}));
        EXPECT_EQ(d->resize_pending, 0u);
        // The binding holds what the storage pool gave (its handle, 0 for none); the old texture went.
        EngineTexture* target = (EngineTexture*)d->resources[0];
        EXPECT_EQ(stage.textures[0].texture, target);
        // The pool may have had no target to give. The entry is then null with a word of 0, and
        // the old texture is replaced all the same.
        EXPECT_EQ(stage.textures[0].word, target ? (uint32_t)target->gpu_handle : 0u);
        EXPECT_EQ(g_textures_destroyed, 1);
        // Removes the test's callback and sets the device's own up again, as the device lives on
        // after this test.
        app_callable_destroy(&d->resize_callback);
        rdr_device_resize_callback_init(d);
    });
    gdev_frame_rate = rate;
    d->vsync = vsync;
}
