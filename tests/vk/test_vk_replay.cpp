// The replay of command records on the validated device: completion order of fences, callbacks
// and guest words; the walk's calls, jumps and record checks; clears outside and inside a pass;
// buffer and texture copies; event and counter reports; and the recorder ring's wrap and drain.
#include <algorithm>
#include <mutex>

#include "runtime/vk/vk_probe.h"
#include "runtime/vk/vk_rec.h"
#include "tests/vk/vk_replay_fixture.h"

using namespace replay_test;

namespace {

using vk_replay_sync = ReplayTest;
using vk_replay_walk = ReplayTest;
using vk_replay_clear = ReplayTest;
using vk_replay_copy = ReplayTest;
using vk_replay_counter = ReplayTest;
using vk_replay_recorder = ReplayTest;

// Both formats take four bytes a texel with red in the lowest byte, so read_back can hand back
// either one as one uint32_t a texel.
constexpr int32_t kRGBA8 = 37, kRGBA8UI = 39;

// Reads a w x h RGBA texture back into guest memory through a texture-to-buffer copy.
std::vector<uint32_t> read_back(GuestPool& pool, uint64_t off, const Tex& tex) {
    uint32_t w = tex.t.d.width, h = tex.t.d.height;
    // Callers read back to the same offset several times. The fill makes a copy that writes
    // nothing show as 0xEEEEEEEE instead of passing on the texels of an earlier read.
    memset(pool.ptr(off), 0xEE, 4ull * w * h);
    Stream s;
    // Stride 0 means rows packed w * 4 bytes apart, which the memcpy below relies on. It is set
    // here because another stream may have left a different stride.
    s.op(OP_COPY_STRIDE, p_copy_stride{0});
    s.op(OP_COPY_T2B, buffer_copy(pool.at(off), tex, {0, 0, 0, (int32_t)w, (int32_t)h, 1})).end();
    // The guest memory is read straight after this, so run must not return before the copy has
    // finished.
    run(s);
    std::vector<uint32_t> px(w * h);
    memcpy(px.data(), pool.ptr(off), 4ull * w * h);
    return px;
}

// The result points at tex.t and does not own it, so the texture has to outlive the replay of a
// stream that binds it.
p_set_rt target(const Tex& tex) {
    p_set_rt rt = {};
    rt.n = 1;
    rt.color[0] = &tex.t;
    return rt;
}

// Takes the colour in the layout read_back returns, red in the lowest byte, so a test can compare
// texels with the value it cleared to: 0xff00ff00 becomes the floats 0, 1, 0, 1.
p_clear_color colour(uint32_t rgba) {
    p_clear_color c = {0, 15, {}};
    for (int i = 0; i < 4; i++) c.rgba[i] = 0;
    float f[4] = {(rgba & 0xff) / 255.0f, (rgba >> 8 & 0xff) / 255.0f, (rgba >> 16 & 0xff) / 255.0f, (rgba >> 24) / 255.0f};
    memcpy(c.rgba, f, sizeof f);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Completion order

TEST_F(vk_replay_sync, events_callbacks_and_fence_syncs_complete_in_submit_order) {
    GuestPool pool(1 * MiB);
    uint32_t* word = (uint32_t*)pool.ptr(0x100);
    // The sync has to carry MAGIC_SYNC before a record names it: the walk stops on one whose magic
    // is 0, as the bad-record test further down checks.
    sync_t* sync = (sync_t*)pool.ptr(0x200);
    *sync = {MAGIC_SYNC, 0, 0};
    // Written first, then added to: any other order gives another sum.
    Stream a, b, c, d;
    // In submit order the word goes 1, 6, 16, 116. Were the add of 5 to run before this write, the
    // write would wipe it out and leave 111.
    a.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_WRITE, 1)).end();
    b.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 5)).op(OP_FENCE_SYNC, p_fence_sync{(uint64_t)(uintptr_t)sync, 0, 0}).end();
    c.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 10)).end();
    d.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 100)).end();
    Order order;
    OrderTag tags[4];
    uint64_t fences[4];
    const Stream* streams[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; i++) {
        uint64_t h = streams[i]->handle();
        fences[i] = vk_sync_submit(&h, 1);
        tags[i] = {&order, fences[i]};
        // The submission may already have completed when its callback is added. The callback must
        // still run, and in its place after those of the earlier fences.
        vk_completion_add(fences[i], note_order, &tags[i]);
        if (i) {
            EXPECT_EQ(fences[i], fences[i - 1] + 1);
        }
    }
    // Checked before the wait below, so both fields must be filled in by the time the submit calls
    // return, not when the GPU gets there.
    EXPECT_EQ(sync->fence, fences[1]) << "the fence sync carries its submission's value at once";
    EXPECT_EQ(sync->fenced, 1u);
    ASSERT_EQ(vk_sync_fence_wait(fences[3], 30'000'000'000ull), 1);
    EXPECT_EQ(*word, 116u) << "event writes ran out of order";
    // The fence wait says nothing about the callbacks, so they are waited for separately. This
    // also keeps order and tags, which live on this stack, in place until the last callback has
    // used them.
    wait_for_order(order, 4);
    std::lock_guard<std::mutex> g(order.m);
    EXPECT_EQ(order.seen, std::vector<uint64_t>(fences, fences + 4));
}

TEST_F(vk_replay_sync, finish_leaves_nothing_outstanding) {
    GuestPool pool(1 * MiB);
    uint32_t* word = (uint32_t*)pool.ptr(0);
    Stream s;
    s.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 3)).end();
    uint64_t last = 0;
    // One stream is submitted six times, so replaying it must leave its records as they were. From
    // a word that starts at 0, six adds of 3 give 18.
    for (int i = 0; i < 6; i++) {
        uint64_t h = s.handle();
        last = vk_sync_submit(&h, 1);
    }
    // No fence is waited for here: finish alone has to bring both the timeline and the guest word
    // up to date.
    vk_sync_finish();
    EXPECT_GE(vk_sync_fence_done(), last);
    EXPECT_EQ(*word, 18u);
}

// The probe's checks of fences and callbacks, clears, and transfers with events and counter
// reports, on the submitting thread's replay.
using vk_replay_probe = ReplayTest;

TEST_F(vk_replay_probe, sync_clear_and_transfer_checks_pass) {
    uint64_t first = 0, last = 0;
    ASSERT_EQ(probe_vkexec_sync(&gfx_vulkan_backend, probe_heap(), &first, &last), 0);
    // Values rise by one a submission, so 111 of them span a difference of 110.
    EXPECT_EQ(last - first, 110u) << "111 submissions";
    int inside = 0;
    ASSERT_EQ(probe_vkexec_clear(&gfx_vulkan_backend, probe_heap(), &inside), 0);
    EXPECT_EQ(inside, 64 * 32) << "the scissor's texels";
    int bytes = 0;
    ASSERT_EQ(probe_vkexec_xfer(&gfx_vulkan_backend, probe_heap(), &bytes), 0);
    EXPECT_EQ(bytes, 4096 + 2 * 64 * 64 * 4);
}

// ---------------------------------------------------------------------------------------------
// The walk

TEST_F(vk_replay_walk, calls_return_and_jumps_continue_elsewhere) {
    GuestPool pool(1 * MiB);
    uint32_t* word = (uint32_t*)pool.ptr(0);
    // The streams add different powers of ten, so the digits of the sum tell which records ran and
    // how often. Here 1 + 10 + 100 = 111; the 10000 stays out because a jump, unlike a call, does
    // not come back.
    Stream callee, ends, tail, main;
    callee.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 10)).end();
    ends.end();
    tail.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 1000)).end();
    main.op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 1))
        .op(OP_CALL, p_jump{callee.handle()})
        .op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 100))
        .op(OP_JUMP, p_jump{ends.handle()})
        .op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 10000))
        .end();
    run(main);
    EXPECT_EQ(*word, 111u) << "the call returned to the next record, and the jump to an END ended the stream";
    // Two handles of one submission replay one after the other.
    *word = 0;
    // The END that main reaches through its jump finishes main's handle, not the whole submission:
    // tail still runs and makes 111 + 1000 = 1111.
    run({&main, &tail});
    EXPECT_EQ(*word, 1111u);
}

TEST_F(vk_replay_walk, calls_nest_eight_deep_and_no_deeper) {
    GuestPool pool(1 * MiB);
    uint32_t* word = (uint32_t*)pool.ptr(0);
    // level[0] is called by the top stream; level[i] calls level[i + 1].
    auto chain = [&](int levels, std::vector<Stream>& level) {
        // The vector gets its full size first and is then filled from the innermost stream
        // outwards, so no stream is moved or changed after its handle has gone into a caller.
        level.assign(levels + 1, Stream());
        level[levels].op(OP_SIGNAL_EVENT, event(word, NVN_EVENT_SIGNAL_MODE_ADD, 1)).end();
        for (int i = levels - 1; i >= 0; i--) level[i].op(OP_CALL, p_jump{level[i + 1].handle()}).end();
    };
    // chain(8, ok) builds nine streams. Submitting ok[0] makes eight nested calls, ok[0] to ok[1]
    // and on to ok[8], which holds the add; chain(9, deep) makes one call more and must stop.
    std::vector<Stream> ok;
    chain(8, ok);
    run(ok[0]);
    EXPECT_EQ(*word, 1u);
    std::vector<Stream> deep;
    chain(9, deep);
    uint64_t h = deep[0].handle();
    EXPECT_FATAL(vk_sync_submit(&h, 1), "vk: command buffer calls nested deeper than 8");
}

TEST_F(vk_replay_walk, bad_records_stop_with_a_message_naming_them) {
    // The messages are patterns with the op numbers written out: 28 for OP_BARRIER, 50 for
    // OP_COUNT_, 6 for OP_COPY_B2B. Renumbering the ops means changing them too.
    struct Case {
        uint32_t op, size;
        const char* msg;
    } cases[] = {
        {OP_BARRIER, 4, "vk: corrupt command record at 0x[0-9a-f]+: op 28 size 4"},
        {OP_BARRIER, 12, "vk: corrupt command record at 0x[0-9a-f]+: op 28 size 12"},
        {OP_COUNT_, 16, "vk: corrupt command record at 0x[0-9a-f]+: op 50 size 16"},
        {OP_COPY_B2B, 16, "vk: corrupt command record at 0x[0-9a-f]+: op 6 size 16"},   // shorter than its payload
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        Stream s;
        // The header needs eight bytes of room even where the case claims a size of 4, or the
        // write below would run over what follows.
        s.raw(c.op, nullptr, 0, c.size < 8 ? 8 : c.size);
        // The header as written, whatever room was kept for it.
        op_hdr h = {c.op, c.size};
        // The first record starts eight bytes into the stream's words, hence the offset.
        memcpy((uint8_t*)s.w.data() + 8, &h, sizeof h);
        s.end();
        uint64_t handle = s.handle();
        EXPECT_FATAL(vk_sync_submit(&handle, 1), c.msg);
    }
    uint64_t null_handle = 0;
    EXPECT_FATAL(vk_sync_submit(&null_handle, 1), "vk: command handle 0 of a submission is null");
    GuestPool pool(1 * MiB);
    // This record has the same form as the one in the completion-order test. The sync differs by
    // its magic, 0 in place of MAGIC_SYNC, and that is what the check must catch.
    sync_t* bad = (sync_t*)pool.ptr(0);
    *bad = {0, 0, 0};
    Stream s;
    s.op(OP_FENCE_SYNC, p_fence_sync{(uint64_t)(uintptr_t)bad, 0, 0}).end();
    uint64_t handle = s.handle();
    EXPECT_FATAL(vk_sync_submit(&handle, 1), "nvn: CommandBufferFenceSync with an uninitialized sync");
}

TEST_F(vk_replay_walk, draws_and_dispatches_are_counted) {
    // The counters may already hold work from earlier tests, so the checks below compare
    // differences.
    uint64_t seen = vk_exec_frame.draws_seen, dispatches = vk_exec_frame.dispatches;
    const uint64_t skipped = gfx_stats().draws_skipped;
    Stream s;
    // The two draws are identical and so share one log line, yet both must be counted: logging
    // once must not turn into counting once.
    s.op(OP_DRAW, p_draw{4, 0, 3, 0, 1, 0}).op(OP_DRAW, p_draw{4, 0, 3, 0, 1, 0}).op(OP_DISPATCH, p_dispatch{1, 1, 1, 0, 0});
    s.end();
    std::string log = capture_stderr([&] { run(s); });
    EXPECT_EQ(vk_exec_frame.draws_seen - seen, 2u);
    EXPECT_EQ(vk_exec_frame.dispatches - dispatches, 1u);
    // Without a bound program neither is replayed; the draw's line is the only one of its key.
    EXPECT_EQ(count_of(log, "a draw without a bound program is skipped (logged once)"), 1) << log;
    EXPECT_EQ(count_of(log, "a dispatch without a bound program"), 0) << log;
    EXPECT_EQ(gfx_stats().draws_skipped - skipped, 2u) << "both draws count as skipped in the run's figures";
}

// ---------------------------------------------------------------------------------------------
// Clears

TEST_F(vk_replay_clear, texture_clears_outside_a_pass_fill_every_texel) {
    GuestPool pool(4 * MiB);
    // c holds raw 32-bit words, the bits of floats when is_uint is 0 and plain integers when it is
    // 1. In the second case 255, 0, 200 and 7 from the top byte down give 0xff00c807.
    struct Case {
        int32_t format;
        uint8_t is_uint;
        uint32_t c[4];
        uint32_t want;
    } cases[] = {
        {kRGBA8, 0, {0x3f800000, 0, 0x3f000000, 0x3f800000}, 0xff8000ff},   // 1, 0, 0.5, 1 (0.5 rounds to 128)
        {kRGBA8UI, 1, {7, 200, 0, 255}, 0xff00c807},
    };
    uint64_t off = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Each case gets its own 64 KiB slot, so no texture shares an address with the one before
        // it. The read-back area at 0x200000 lies well beyond both slots.
        Tex tex(pool, off, c.format, 8, 4);
        off += 0x10000;
        p_clear_tex p = {};
        p.tex = &tex.t;
        p.is_uint = c.is_uint;
        p.r = {0, 0, 0, 8, 4, 1};
        p.mask = 15;
        memcpy(p.c, c.c, sizeof p.c);
        Stream s;
        s.op(OP_CLEAR_TEX, p).end();
        run(s);
        for (uint32_t v : read_back(pool, 0x200000, tex)) ASSERT_EQ(v, c.want);
    }
}

TEST_F(vk_replay_clear, scissored_colour_clears_in_a_pass_touch_only_the_scissor) {
    GuestPool pool(4 * MiB);
    // sc is x, y, width, height, while x1 and y1 lie one past the rectangle. {-3, 4, 5, 9} spans x
    // from -3 to 2 and y from 4 to 13, and clipping to 8 x 6 leaves x 0 to 2 and y 4 to 6.
    struct Case {
        p_scissor sc;
        int x0, y0, x1, y1;   // the rectangle cleared, within the 8 x 6 target
    } cases[] = {
        {{2, 1, 3, 2}, 2, 1, 5, 3},
        {{-3, 4, 5, 9}, 0, 4, 2, 6},   // clipped to the target
        {{6, 0, 10, 1}, 6, 0, 8, 1},
    };
    uint64_t off = 0;
    for (const Case& c : cases) {
        // Gives the cases distinct trace numbers: 201, 4 and 600.
        SCOPED_TRACE(c.x0 * 100 + c.y0);
        Tex tex(pool, off, kRGBA8, 8, 6);
        off += 0x10000;
        uint64_t passes = vk_exec_frame.passes;
        Stream whole;
        whole.op(OP_SET_RT, target(tex)).op(OP_SCISSOR, p_scissor{0, 0, 8, 6}).op(OP_CLEAR_COLOR, colour(0xff0000ff)).end();
        run(whole);
        EXPECT_EQ(vk_exec_frame.passes, passes) << "a clear of the whole target needs no pass";
        Stream part;
        // No target is set here: the one bound by the stream before must carry over into this
        // submission, with just the scissor replaced.
        part.op(OP_SCISSOR, c.sc).op(OP_CLEAR_COLOR, colour(0xff00ff00)).end();
        run(part);
        // Clearing part of the target takes one pass. The count was read before the whole clear,
        // so this also confirms that the two streams together began no more than one.
        EXPECT_EQ(vk_exec_frame.passes, passes + 1);
        std::vector<uint32_t> px = read_back(pool, 0x200000, tex);
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 8; x++) {
                bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(px[y * 8 + x], in ? 0xff00ff00u : 0xff0000ffu) << "texel " << x << "," << y;
            }
    }
}

TEST_F(vk_replay_clear, buffer_fills_write_their_words_only) {
    GuestPool pool(1 * MiB);
    memset(pool.ptr(0), 0x11, 0x400);
    Stream s;
    s.op(OP_CLEAR_BUF, p_clear_buf{pool.at(0x40), 0x100, 0xA1B2C3D4u, 0}).end();
    run(s);
    // The fill covers 0x100 bytes from 0x40, so the last word written is at 0x13C and the word at
    // 0x140 must keep its old value. The loop checks both sides of the range.
    for (uint64_t i = 0; i < 0x400; i += 4) {
        uint32_t v;
        memcpy(&v, pool.ptr(i), 4);
        ASSERT_EQ(v, i >= 0x40 && i < 0x140 ? 0xA1B2C3D4u : 0x11111111u) << "at " << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST_F(vk_replay_copy, buffer_to_buffer_copies_exact_bytes) {
    GuestPool pool(4 * MiB);
    std::vector<uint8_t> src = random_bytes(0x30000, 1);
    memcpy(pool.ptr(0), src.data(), src.size());
    memset(pool.ptr(0x100000), 0x5A, 0x40000);
    Stream s;
    s.op(OP_COPY_B2B, p_copy_b2b{pool.at(0x10), pool.at(0x100008), 0x2FFF0}).end();
    run(s);
    EXPECT_EQ(memcmp(pool.ptr(0x100008), src.data() + 0x10, 0x2FFF0), 0);
    // The guard bytes are the first of the filled area, the one just before the copy, the one just
    // after it (0x100008 + 0x2FFF0 = 0x12FFF8) and the last of the area.
    for (uint64_t i : {0x100000ull, 0x100007ull, 0x100008ull + 0x2FFF0, 0x13FFFFull}) EXPECT_EQ(*pool.ptr(i), 0x5A) << i;
}

TEST_F(vk_replay_copy, buffer_to_texture_and_back_with_a_row_stride) {
    GuestPool pool(4 * MiB);
    Tex tex(pool, 0, kRGBA8, 16, 8);
    Stream clear;
    // Clearing to zero first gives the texels outside the uploaded region a known value. The clear
    // colour is zero because z starts out zeroed.
    p_clear_tex z = {};
    z.tex = &tex.t;
    z.r = {0, 0, 0, 16, 8, 1};
    z.mask = 15;
    clear.op(OP_CLEAR_TEX, z).end();
    run(clear);
    // A 6 x 3 region at (5, 2), from rows 40 bytes apart.
    std::vector<uint8_t> src = random_bytes(40 * 3, 2);
    memcpy(pool.ptr(0x100000), src.data(), src.size());
    Stream up;
    // A row of six texels takes 24 bytes, so a stride of 40 leaves a gap of 16. Gap bytes that
    // ended up in the texture would show as wrong texels from the second row on.
    up.op(OP_COPY_STRIDE, p_copy_stride{40}).op(OP_COPY_B2T, buffer_copy(pool.at(0x100000), tex, {5, 2, 0, 6, 3, 1})).end();
    run(up);
    std::vector<uint32_t> px = read_back(pool, 0x200000, tex);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) {
            uint32_t want = 0;
            // Texel (6, 3) is the second texel of the second row, so it comes from byte 1 * 40 + 1
            // * 4 = 44 of src.
            if (x >= 5 && x < 11 && y >= 2 && y < 5) memcpy(&want, &src[(y - 2) * 40 + (x - 5) * 4], 4);
            ASSERT_EQ(px[y * 16 + x], want) << "texel " << x << "," << y;
        }
    // The same region back into a strided buffer: the gaps between rows stay as they were.
    memset(pool.ptr(0x300000), 0x77, 40 * 3);
    Stream down;
    down.op(OP_COPY_STRIDE, p_copy_stride{40}).op(OP_COPY_T2B, buffer_copy(pool.at(0x300000), tex, {5, 2, 0, 6, 3, 1})).end();
    run(down);
    for (int y = 0; y < 3; y++) {
        EXPECT_EQ(memcmp(pool.ptr(0x300000 + y * 40), &src[y * 40], 24), 0) << "row " << y;
        // There is no gap between rows after the last one, so the bytes behind it are not checked.
        if (y == 2) break;
        for (int i = 24; i < 40; i++) ASSERT_EQ(*pool.ptr(0x300000 + y * 40 + i), 0x77) << "gap of row " << y;
    }
}

TEST_F(vk_replay_copy, texture_to_texture_copies_a_region_exactly) {
    GuestPool pool(4 * MiB);
    Tex a(pool, 0, kRGBA8, 8, 8), b(pool, 0x10000, kRGBA8, 8, 8);
    std::vector<uint8_t> src = random_bytes(8 * 8 * 4, 3);
    memcpy(pool.ptr(0x100000), src.data(), src.size());
    p_clear_tex z = {};
    z.tex = &b.t;
    z.r = {0, 0, 0, 8, 8, 1};
    z.mask = 15;
    p_copy_t2t c = {};
    c.src = &a.t;
    c.dst = &b.t;
    c.sr = {1, 2, 0, 4, 3, 1};
    c.dr = {3, 4, 0, 4, 3, 1};
    Stream s;
    // Upload, clear and copy share one submission, so the replay has to keep them in order: the
    // copy must read what the upload wrote to a and land on top of the clear of b.
    s.op(OP_COPY_STRIDE, p_copy_stride{0}).op(OP_COPY_B2T, buffer_copy(pool.at(0x100000), a, {0, 0, 0, 8, 8, 1}));
    s.op(OP_CLEAR_TEX, z).op(OP_COPY_T2T, c).end();
    run(s);
    std::vector<uint32_t> px = read_back(pool, 0x200000, b);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            uint32_t want = 0;
            // The region moves from (1, 2) to (3, 4), so a texel's source lies two to the left and
            // two up: (3, 4) comes from (1, 2), byte (2 * 8 + 1) * 4 = 68 of src.
            if (x >= 3 && x < 7 && y >= 4 && y < 7) memcpy(&want, &src[((y - 2) * 8 + (x - 2)) * 4], 4);
            ASSERT_EQ(px[y * 8 + x], want) << "texel " << x << "," << y;
        }
}

// ---------------------------------------------------------------------------------------------
// Counters

TEST_F(vk_replay_counter, timestamp_and_samples_passed_reports_land_in_guest_memory) {
    GuestPool pool(1 * MiB);
    memset(pool.ptr(0), 0xCC, 0x100);
    Stream s;
    s.op(OP_RESET_COUNTER, p_reset_counter{1});
    s.op(OP_REPORT_COUNTER, p_report_counter{0, pool.at(0x00)});
    s.op(OP_REPORT_COUNTER, p_report_counter{1, pool.at(0x40)}).end();
    // Ticks of the 19.2 MHz counter, from the clock before the submission and after its fence.
    double t0 = kern_now_ns() * 0.0192;
    run(s);
    double t1 = kern_now_ns() * 0.0192;
    for (uint64_t at : {0x00ull, 0x40ull}) {
        SCOPED_TRACE(at);
        NVNcounterData d;
        memcpy(&d, pool.ptr(at), sizeof d);
        EXPECT_EQ(d.counter, 0u) << "no draw passed a sample";
        // The report holds whole ticks while t0 and t1 have fractions, so both bounds allow one
        // tick of rounding.
        EXPECT_GE((double)d.timestamp + 1, t0);
        EXPECT_LE((double)d.timestamp, t1 + 1);
    }
    // 0x10 is the first byte behind the report at 0, so it must still hold the fill.
    EXPECT_EQ(*pool.ptr(0x10), 0xCC) << "a report writes 16 bytes";
}

// ---------------------------------------------------------------------------------------------
// The recorder

TEST_F(vk_replay_recorder, packets_wrap_the_ring_and_a_drain_waits_for_all_of_them) {
    vk_sync_submit(nullptr, 0);   // the first part decides whether the recorder runs
    if (!rec_on()) GTEST_SKIP() << "no recorder thread on this device";
    // 256 barrier packets of 1,500 memory barriers each (about 9,000 words) pass the ring's 2 Mi
    // words once; 256 copy packets of 64 four-byte regions follow them, each scattering its block
    // of words by a permutation. (Few regions a copy: the validation layer compares every pair of
    // regions. Big barrier packets cost the driver little, and the synchronization checks little
    // while no access precedes them.)
    constexpr uint32_t kRegions = 64, kPackets = 256, kBarriers = 1500;
    // This comes to 65,536 bytes, or 16,384 words, and the packets together copy each word once.
    constexpr uint64_t kBytes = 4ull * kRegions * kPackets;
    VkBuffer sb, db;
    VmaAllocation sa, da;
    uint32_t* src = (uint32_t*)vk_staging(kBytes, &sb, &sa);
    uint32_t* dst = (uint32_t*)vk_staging(kBytes, &db, &da);
    std::mt19937 rng(4);
    for (uint64_t i = 0; i < kBytes / 4; i++) src[i] = rng();
    // Zeroed so that a copy packet lost in the ring leaves zeros where random words are expected.
    memset(dst, 0, kBytes);
    std::vector<uint32_t> perm(kRegions);
    for (uint32_t i = 0; i < kRegions; i++) perm[i] = i;
    // A permutation uses each slot of the block once, so no two regions of a copy write the same
    // word and the whole block can be checked.
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<VkBufferCopy> regions(kRegions);
    std::vector<VkMemoryBarrier2> mb(kBarriers, {VK_STRUCTURE_TYPE_MEMORY_BARRIER_2, nullptr,
                                                 VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                                 VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT});
    VkDependencyInfo dep = {VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = kBarriers;
    dep.pMemoryBarriers = mb.data();
    uint64_t before[RS_N], after[RS_N];
    rec_stats(before);
    VkCommandBuffer cb = vk_upload_begin();
    rec_begin(cb);
    for (uint32_t k = 0; k < kPackets; k++) rc_vkCmdPipelineBarrier2(cb, &dep);
    for (uint32_t k = 0; k < kPackets; k++) {
        for (uint32_t i = 0; i < kRegions; i++)
            regions[i] = {4ull * (k * kRegions + i), 4ull * (k * kRegions + perm[i]), 4};
        // regions is overwritten for the next packet right after this call, while the recorder may
        // replay this one later. A packet that merely kept the pointer would copy a later packet's
        // regions and fail the comparison below.
        rc_vkCmdCopyBuffer(cb, sb, db, kRegions, regions.data());
    }
    // Waiting for the GPU does not by itself make its writes visible to the CPU. This barrier
    // makes the copies' writes available to the host reads of dst.
    rc_memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
                      VK_ACCESS_2_HOST_READ_BIT);
    // Once this returns no packet may still be waiting in the ring, because the upload that owns
    // cb is ended next.
    rec_end();
    rec_stats(after);
    vk_upload_end();
    // dst is read and both buffers are destroyed after this, so the flush must not return while
    // the GPU still works on the copies.
    vk_upload_flush(1);
    EXPECT_GT(after[RS_WORDS] - before[RS_WORDS], 1ull << 21) << "the ring did not wrap";
    EXPECT_EQ(after[RS_RECORDED] - before[RS_RECORDED], 1u);
    EXPECT_GE(after[RS_DRAINS] - before[RS_DRAINS], 1u);
    for (uint32_t k = 0; k < kPackets; k++)
        for (uint32_t i = 0; i < kRegions; i++)
            ASSERT_EQ(dst[k * kRegions + perm[i]], src[k * kRegions + i]) << "packet " << k << " region " << i;
    vmaDestroyBuffer(vk->vma, sb, sa);
    vmaDestroyBuffer(vk->vma, db, da);
}

// ---------------------------------------------------------------------------------------------
// The back-end table

using vk_replay_backend = ReplayTest;

TEST_F(vk_replay_backend, texels_written_through_the_table_are_what_replayed_copies_read) {
    GuestPool pool(4 * MiB);
    Tex tex(pool, 0, kRGBA8, 8, 4);
    std::vector<uint8_t> texels = random_bytes(8 * 4 * 4, 5);
    NVNcopyRegion whole = {0, 0, 0, 8, 4, 1};
    // This write goes through the table without a submission of its own, and the replayed copy in
    // read_back must still see it.
    gfx_vulkan_backend.write_texels(&tex.t, nullptr, &whole, texels.data(), 0, 0);
    std::vector<uint32_t> px = read_back(pool, 0x200000, tex);
    EXPECT_EQ(memcmp(px.data(), texels.data(), texels.size()), 0);
    // A texel the replay clears is what the table reads back.
    p_clear_tex p = {};
    p.tex = &tex.t;
    p.r = whole;
    p.mask = 15;
    p.c[0] = p.c[3] = 0x3f800000;   // 1, 0, 0, 1
    Stream s;
    s.op(OP_CLEAR_TEX, p).end();
    uint64_t h = s.handle();
    uint64_t f = gfx_vulkan_backend.submit(&h, 1);
    // read_texels below must find the cleared texels, so the clear's fence is waited for first.
    ASSERT_EQ(gfx_vulkan_backend.fence_wait(f, 30'000'000'000ull), 1);
    // There is room for 32 texels though the region has two, so a read that goes past its region
    // shows up in back[2] without overrunning the vector.
    std::vector<uint32_t> back(8 * 4, 0);
    NVNcopyRegion one = {3, 2, 0, 2, 1, 1};
    gfx_vulkan_backend.read_texels(&tex.t, nullptr, &one, (uint8_t*)back.data(), 0, 0);
    EXPECT_EQ(back[0], 0xff0000ffu);
    EXPECT_EQ(back[1], 0xff0000ffu);
    EXPECT_EQ(back[2], 0u) << "a 2 x 1 region reads two texels";
}
