// --probe-vkexec: the Vulkan back end and the replay checked without game files. Each part writes
// its record stream itself, submits it through the back end's table and reads the results back
// from guest memory and textures; the first mismatch prints a failure line and ends the part, and
// no later part runs. Parts: fences and completion callbacks, a present read back from the
// swapchain, clears outside and inside a pass, draws and dispatches of census shaders (direct,
// through both layout schemes and indirect), transfers, events and counter reports, the driver
// constant bank, unwritten physical-pool memory, the NVN extensions, device-local mirrors and
// transform feedback.
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/plat.h"
#include "runtime/nvn/gfx.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/nvn/tex_layout.h"
#include "runtime/core/cfg.h"
#include "runtime/core/memory.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/vk/gfx_shader.h"
#include "runtime/vk/gfx_shader_internal.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_exec.h"
#include "runtime/vk/vk_hooks.h"
#include "runtime/vk/vk_internal.h"
#include "runtime/vk/vk_pipeline.h"
#include "runtime/vk/vk_probe.h"
#include "runtime/vk/vk_rec.h"
#include "runtime/vk/vk_texture.h"

namespace {

// Both this limit and the longer kDrawWait are handed to fence_wait as they are; a wait that
// returns 0 after them ends the part with a timeout failure.
constexpr uint64_t kWait = 5'000'000'000ull;
constexpr int32_t kRGBA8 = 37, kD32F = 52;
constexpr int kW = 256, kH = 144;   // the probe's colour and depth targets
constexpr int kSide = 64;           // the transfer part's textures

int fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Returns 1 so that a test can end with "return fail(...)"; the parts return 0 for success. A
// message longer than 511 characters is cut by vsnprintf, and the flush gets the line out before
// any later teardown.
int fail(const char* fmt, ...) {
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    printf("probe-vkexec: FAILED: %s\n", msg);
    fflush(stdout);
    return 1;
}

// A CPU-visible pool (CPU_UNCACHED | GPU_CACHED) over guest memory at mem.
void cpu_pool(pool_t* p, uint64_t mem, uint64_t size) {
    // mem and game_mem get the same address, so a test may use pool.mem both as a host pointer for
    // filling and checking and, cast to an integer, as the address inside a record.
    memset(p, 0, sizeof *p);
    p->magic = MAGIC_POOL;
    p->flags = 0x22;
    p->mem = p->game_mem = (uint8_t*)(uintptr_t)mem;
    p->size = size;
}

// Lays the texture out as one 2D level of depth 1 and places it at pool->mem + off. Nothing here
// compares L.size with the room at off, so callers check it against the slot they reserved once
// the final size is set.
void init_tex(tex_t* t, pool_t* pool, uint64_t off, int32_t format, uint32_t w, uint32_t h, uint64_t serial) {
    memset(t, 0, sizeof *t);
    t->magic = MAGIC_TEX;
    t->d.target = NVN_TEXTURE_TARGET_2D;
    t->d.format = format;
    t->d.width = w;
    t->d.height = h;
    t->d.depth = 1;
    t->d.levels = 1;
    nvn_tex_layout(&t->d, &t->L);
    t->pool = pool;
    t->off = (int64_t)off;
    t->mem = pool->mem + off;
    t->serial = serial;
}

// Appends one record {op, size, payload} with size 8 + n rounded up to 8.
uint8_t* put(uint8_t* at, uint32_t op, const void* payload, size_t n) {
    // The size counts the header, so it is also the step to the next record: a 20-byte payload is
    // rounded to 24 and gives size 32, an empty one gives 8.
    op_hdr h = {op, (uint32_t)(8 + ((n + 7) & ~size_t(7)))};
    memcpy(at, &h, sizeof h);
    // The payload area is cleared before the copy, so the padding bytes of a rounded record are
    // zero and not remains of the stream last built in the same buffer.
    memset(at + 8, 0, h.size - 8);
    // Records without a payload pass a null pointer and 0, which must not reach memcpy.
    if (n) memcpy(at + 8, payload, n);
    return at + h.size;
}
// Takes the payload size from its type, so a record must be given the exact struct of its opcode;
// sizeof includes the struct's own padding.
template <class P>
uint8_t* put(uint8_t* at, uint32_t op, const P& p) {
    return put(at, op, &p, sizeof p);
}

// The handle is the stream's address and no copy is made here. The tests therefore keep streams in
// static buffers and rebuild one only after the wait on its fence has returned.
uint64_t handle_of(const void* stream) { return (uint64_t)(uintptr_t)stream; }

// The synchronisation check's completion callbacks.
uint64_t ran[118];
// nran goes on counting after the array is full, so surplus callbacks still show up as a wrong
// count. on_main counts calls made on the thread that submits.
long nran, on_main;
uint32_t main_tid;
// The argument of write_word. It has static storage because the callback reads it later, from
// another thread.
struct WordWrite {
    volatile uint32_t* word;
    uint32_t value;
} ww;
// The smallest stream used here: a begin and an end record of 8 bytes each, with no payload.
const op_hdr empty_stream[2] = {{OP_BEGIN, 8}, {OP_END, 8}};

// The argument is not a pointer to anything but the expected fence number cast to one, so the
// order of the calls can be compared with the order of the submissions afterwards.
void note(void* arg) {
    if (nran <= 117) ran[nran] = (uint64_t)(uintptr_t)arg;
    nran++;
    if (plat_thread_id() == main_tid) on_main++;
}

void write_word(void* arg) {
    WordWrite* w = (WordWrite*)arg;
    *w->word = w->value;
}

}  // namespace

// Makes 111 submissions and predicts every fence value: each must be one more than the one before.
// Of these, 110 carry the note callback and one carries write_word. The first and last fence
// values go back to the caller for the summary line.
int probe_vkexec_sync(const GfxBackend* b, uint64_t heap, uint64_t* first, uint64_t* last) {
    main_tid = plat_thread_id();
    nran = on_main = 0;
    uint64_t handles[2] = {handle_of(empty_stream), handle_of(empty_stream)};
    // The newest finished fence is the base of all predictions. This holds only if nothing is
    // still pending on entry, since the first submission below must get exactly prev + 1.
    uint64_t prev = b->fence_done();
    *first = prev + 1;
    for (int i = 0; i < 100; i++) {
        // The callback is registered before the submission exists, for the value that submission
        // is expected to get. Registering it afterwards would let the fence finish first.
        vk_completion_add(prev + i + 1, note, (void*)(uintptr_t)(prev + i + 1));
        // Cycles through submissions of no stream, one stream and two streams; the empty case
        // passes a null array.
        uint64_t f = b->submit(i % 3 ? handles : nullptr, i % 3);
        if (f != prev + i + 1)
            return fail("submission %d got fence %llu after %llu", i, (unsigned long long)f,
                        (unsigned long long)(prev + i));
        uint64_t done = b->fence_done();
        // The GPU may already have finished f, so done equal to f is fine. Only a value beyond the
        // newest submission is wrong.
        if (done > f)
            return fail("fence_done %llu ahead of the newest submission %llu", (unsigned long long)done,
                        (unsigned long long)f);
        // f + 1 has not been handed out yet, so a wait with timeout 0 must come back at once with
        // 0.
        if (b->fence_wait(f + 1, 0)) return fail("fence_wait of a value never submitted returned 1");
        // Waiting on only every tenth submission (i = 9, 19, ... 99) leaves several in flight in
        // between, so the order of callbacks is tested across a backlog.
        if (i % 10 == 9) {
            if (!b->fence_wait(f, kWait)) return fail("fence_wait(%llu) timed out", (unsigned long long)f);
            done = b->fence_done();
            if (done < f)
                return fail("fence_done %llu after fence_wait(%llu)", (unsigned long long)done,
                            (unsigned long long)f);
            // Callbacks run on the completion thread; the wait returns after those of its fence.
            long n = __atomic_load_n(&nran, __ATOMIC_ACQUIRE);
            // An exact count tests both directions: after i = 9 there must be 10 calls, fewer
            // means the wait returned too early and more means a callback ran twice.
            if (n != i + 1) return fail("%ld callbacks ran after fence_wait of submission %d", n, i);
        }
    }
    // volatile makes the compiler really read the word after the wait, as it is written by the
    // completion thread.
    volatile uint32_t* word = (volatile uint32_t*)(uintptr_t)(heap + 0x1000);
    *word = 0;
    ww = {word, 0x5ec0de01};
    vk_completion_add(prev + 101, write_word, &ww);
    // Submission 101 has no stream at all, yet its callback must have run and its write must be
    // visible when fence_wait returns.
    uint64_t f = b->submit(nullptr, 0);
    if (f != prev + 101) return fail("word submission got fence %llu", (unsigned long long)f);
    if (!b->fence_wait(f, kWait)) return fail("fence_wait of the word submission timed out");
    if (*word != 0x5ec0de01) return fail("guest word is %#x after fence_wait", *word);
    // These ten are not waited for, so finish() below has work left to drain. f moves on with each
    // submission, which keeps f + 1 the next expected value.
    for (int i = 0; i < 10; i++) {
        vk_completion_add(f + 1, note, (void*)(uintptr_t)(f + 1));
        f = b->submit(handles, 2);
    }
    *last = f;
    b->finish();
    uint64_t done = b->fence_done();
    if (done != *last)
        return fail("fence_done %llu after finish, newest %llu", (unsigned long long)done, (unsigned long long)*last);
    long n = __atomic_load_n(&nran, __ATOMIC_ACQUIRE);
    if (n != 110) return fail("%ld of %d callbacks ran after finish", n, 110);
    for (int i = 0; i < 110; i++) {
        // Fence prev + 101 carried write_word, which records nothing, so the noted numbers skip
        // it: entry 99 is prev + 100 and entry 100 is prev + 102.
        uint64_t want = prev + 1 + (uint64_t)i + (i >= 100 ? 1 : 0);
        if (ran[i] != want)
            return fail("callback %d ran for fence %llu, expected %llu", i, (unsigned long long)ran[i],
                        (unsigned long long)want);
    }
    if (on_main) return fail("%ld callbacks ran on the submitting thread", on_main);
    return 0;
}

// Clears colour and depth twice in one stream, first in full and then inside a 64 x 32 scissor,
// and compares every texel. inside returns the number of texels in the scissor, 2048 on success.
int probe_vkexec_clear(const GfxBackend* b, uint64_t heap, int* inside) {
    static uint8_t stream[4096];
    static pool_t pool;
    static tex_t color, depth;
    // The 2 MiB pool is split in two: colour at 0 and depth at 0x100000. The size check below
    // makes sure that neither layout runs out of its half.
    cpu_pool(&pool, heap + 0x400000, 2ull << 20);
    if (b->pool_init(&pool) != 1) return fail("pool_init of a CPU-visible pool for the clear part");
    init_tex(&color, &pool, 0, kRGBA8, kW, kH, 100);
    init_tex(&depth, &pool, 0x100000, kD32F, kW, kH, 0x100064);
    if (color.L.size > 0x100000 || depth.L.size > 0x100000) return fail("clear-part textures exceed their pool halves");
    auto rgba = [](float r, float g, float bl, float a) {
        p_clear_color c = {0, 0xf, {}};
        float f[4] = {r, g, bl, a};
        memcpy(c.rgba, f, sizeof f);
        return c;
    };
    p_set_rt rt = {};
    rt.n = 1;
    rt.color[0] = &color;
    rt.depth = &depth;
    uint8_t* at = put(stream, OP_BEGIN, nullptr, 0);
    at = put(at, OP_SET_RT, rt);
    // No scissor record comes before this pair of clears, and the check expects them to cover the
    // whole target.
    at = put(at, OP_CLEAR_COLOR, rgba(0.2f, 0.4f, 0.6f, 1.0f));
    at = put(at, OP_CLEAR_DS, p_clear_ds{0.5f, 1, 0, 0xff});
    // Limits the next two clears to x 40..103 and y 24..55; the rest must keep the first colour
    // and the first depth.
    at = put(at, OP_SCISSOR, p_scissor{40, 24, 64, 32});
    at = put(at, OP_CLEAR_COLOR, rgba(1.0f, 0.0f, 0.0f, 1.0f));
    at = put(at, OP_CLEAR_DS, p_clear_ds{0.25f, 1, 0, 0xff});
    at = put(at, OP_SCISSOR, p_scissor{0, 0, 1048576, 1048576});
    put(at, OP_END, nullptr, 0);
    uint64_t h = handle_of(stream);
    if (!b->fence_wait(b->submit(&h, 1), kWait)) return fail("fence_wait of the clear submission timed out");
    static uint32_t cpx[kW * kH];
    static float dpx[kW * kH];
    NVNcopyRegion whole = {0, 0, 0, kW, kH, 1};
    // The last two arguments are the row and image strides of the destination: 256 texels of 4
    // bytes are 1024, and 144 such rows are 0x24000. The 32-bit depth values take the same
    // strides.
    b->read_texels(&color, nullptr, &whole, (uint8_t*)cpx, 1024, 0x24000);
    b->read_texels(&depth, nullptr, &whole, (uint8_t*)dpx, 1024, 0x24000);
    *inside = 0;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            bool in = x >= 40 && x < 104 && y >= 24 && y < 56;
            // Texels are compared as little-endian words, red in the low byte: 0.2, 0.4, 0.6 and
            // 1.0 times 255 are 0x33, 0x66, 0x99 and 0xff, which gives 0xff996633. Opaque red
            // gives 0xff0000ff.
            uint32_t want = in ? 0xff0000ffu : 0xff996633u;
            uint32_t c = cpx[y * kW + x];
            if (c != want) return fail("colour texel (%d,%d) is %08x, expected %08x", x, y, c, want);
            // 0.25 and 0.5 have exact float values, so a plain comparison is enough.
            float dw = in ? 0.25f : 0.5f, d = dpx[y * kW + x];
            if (d != dw) return fail("depth texel (%d,%d) is %g, expected %g", x, y, (double)d, (double)dw);
            *inside += in;
        }
    // The textures lie in the pool, so they are released before the pool is closed.
    b->texture_release(&color);
    b->texture_release(&depth);
    b->pool_fini(&pool);
    return 0;
}

// Runs all the transfers in one stream, so each later copy depends on the result of an earlier one
// being ordered before it: the buffer fills ta, ta fills tb, and both are copied back to memory.
// bytes returns the count of compared bytes, 36864.
int probe_vkexec_xfer(const GfxBackend* b, uint64_t heap, int* bytes) {
    static uint8_t stream[4096];
    static pool_t pool;
    static tex_t ta, tb, tc;
    // Pool map: source bytes at 0, their copy at 0x1000, the image source at 0x2000, the
    // read-backs of ta and tb at 0x6000 and 0xa000, the event word at 0xe000, the reports at
    // 0xe100 and 0xe200, and the three textures from 0x40000 in slots of 0x20000.
    cpu_pool(&pool, heap + 0x800000, 1ull << 20);
    if (b->pool_init(&pool) != 1) return fail("pool_init of a CPU-visible pool for the xfer part");
    init_tex(&ta, &pool, 0x40000, kRGBA8, kSide, kSide, 201);
    init_tex(&tb, &pool, 0x60000, kRGBA8, kSide, kSide, 202);
    init_tex(&tc, &pool, 0x80000, kRGBA8, kSide, kSide, 203);
    if (ta.L.size > 0x20000 || tb.L.size > 0x20000 || tc.L.size > 0x20000)
        return fail("xfer textures exceed their pool slots");
    uint8_t* m = pool.mem;
    uint64_t g = (uint64_t)(uintptr_t)m;
    for (int i = 0; i < 4096; i++) m[i] = (uint8_t)((7 * i + 3) % 256);
    memset(m + 0x1000, 0, 0x1000);
    uint32_t* img = (uint32_t*)(m + 0x2000);
    // Makes every texel unique, so a swapped or shifted copy cannot match. The low byte is i % 256
    // and the second term separates texels that share it: i = 1 gives 0x01020101 and i = 257 gives
    // 0x02020101.
    for (uint32_t i = 0; i < 4096; i++) img[i] = (i % 256) * 0x01010101u + (i * 65536u);
    // The read-back areas are cleared so that data left in the heap cannot pass for a finished
    // copy.
    memset(m + 0x6000, 0, 0x4000);
    memset(m + 0xa000, 0, 0x4000);
    *(uint32_t*)(m + 0xe000) = 0;
    // Both reports start as {99, 0}. The test expects {0, nonzero}, so a report that is not
    // written fails on either field.
    NVNcounterData* ts = (NVNcounterData*)(m + 0xe100);
    NVNcounterData* sp = (NVNcounterData*)(m + 0xe200);
    *ts = {99, 0};
    *sp = {99, 0};
    NVNcopyRegion r = {0, 0, 0, kSide, kSide, 1};
    // Copies in both directions share this payload. For OP_COPY_T2B the field src holds the buffer
    // address that is written to, and tex is the texture read.
    auto b2t = [&](uint64_t addr, const tex_t* t) {
        p_copy_b2t p = {};
        p.src = addr;
        p.tex = t;
        p.r = r;
        return p;
    };
    p_copy_t2t t2t = {};
    t2t.src = &ta;
    t2t.dst = &tb;
    t2t.sr = t2t.dr = r;
    p_clear_tex clr = {};
    clr.tex = &tc;
    clr.r = r;
    clr.mask = 0xf;
    float cf[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    memcpy(clr.c, cf, sizeof cf);
    uint8_t* at = put(stream, OP_BEGIN, nullptr, 0);
    at = put(at, OP_COPY_B2B, p_copy_b2b{g, g + 0x1000, 0x1000});
    at = put(at, OP_COPY_B2T, b2t(g + 0x2000, &ta));
    at = put(at, OP_COPY_T2B, b2t(g + 0x6000, &ta));
    at = put(at, OP_COPY_T2T, t2t);
    at = put(at, OP_COPY_T2B, b2t(g + 0xa000, &tb));
    at = put(at, OP_CLEAR_TEX, clr);
    // The second event must act on the result of the first: 7 written, then 5 added, gives 12. In
    // the other order the word would end as 7.
    at = put(at, OP_SIGNAL_EVENT, p_signal_event{g + 0xe000, NVN_EVENT_SIGNAL_MODE_WRITE, 7});
    at = put(at, OP_SIGNAL_EVENT, p_signal_event{g + 0xe000, NVN_EVENT_SIGNAL_MODE_ADD, 5});
    at = put(at, OP_REPORT_COUNTER, p_report_counter{0, g + 0xe100});
    // The reset precedes the report and nothing is drawn between them, so the samples-passed count
    // has to be 0 while the timestamp is still set.
    at = put(at, OP_RESET_COUNTER, p_reset_counter{1});
    at = put(at, OP_REPORT_COUNTER, p_report_counter{1, g + 0xe200});
    put(at, OP_END, nullptr, 0);
    uint64_t h = handle_of(stream);
    if (!b->fence_wait(b->submit(&h, 1), kWait)) return fail("fence_wait of the xfer submission timed out");
    for (int i = 0; i < 4096; i++)
        if (m[0x1000 + i] != m[i]) return fail("B2B byte %d is %02x, expected %02x", i, m[0x1000 + i], m[i]);
    const uint32_t* back_a = (const uint32_t*)(m + 0x6000);
    const uint32_t* back_b = (const uint32_t*)(m + 0xa000);
    for (int i = 0; i < 4096; i++) {
        if (back_a[i] != img[i]) return fail("B2T then T2B texel %d is %08x, expected %08x", i, back_a[i], img[i]);
        if (back_b[i] != img[i]) return fail("T2T then T2B texel %d is %08x, expected %08x", i, back_b[i], img[i]);
    }
    static uint32_t px[4096];
    // A second route to the same texels: read_texels has to agree with the T2B copy. The strides
    // are 64 x 4 = 256 bytes a row and 0x4000 for the image.
    b->read_texels(&ta, nullptr, &r, (uint8_t*)px, 256, 0x4000);
    for (int i = 0; i < 4096; i++)
        if (px[i] != img[i]) return fail("read_texels of the copied texture, texel %d is %08x", i, px[i]);
    b->read_texels(&tc, nullptr, &r, (uint8_t*)px, 256, 0x4000);
    for (int i = 0; i < 4096; i++)
        if (px[i] != 0xff996633u) return fail("CLEAR_TEX texel %d is %08x, expected %08x", i, px[i], 0xff996633u);
    uint32_t ev = *(volatile uint32_t*)(m + 0xe000);
    // The word is read through volatile memory only after the fence, when both events must have
    // landed.
    if (ev != 12) return fail("event word is %u after WRITE 7 and ADD 5", ev);
    if (ts->counter != 0 || ts->timestamp == 0)
        return fail("counter report is {%llu, %llu}", (unsigned long long)ts->counter,
                    (unsigned long long)ts->timestamp);
    if (sp->counter != 0 || sp->timestamp == 0)
        return fail("samples-passed report after a reset and no draw is {%llu, %llu}",
                    (unsigned long long)sp->counter, (unsigned long long)sp->timestamp);
    *bytes = 4096 + 2 * 4 * 4096;   // the B2B bytes and the two read-backs
    b->texture_release(&ta);
    b->texture_release(&tb);
    b->texture_release(&tc);
    b->pool_fini(&pool);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The rest of --probe-vkexec

namespace {

using gfx_shader_impl::CensusEntry;

constexpr uint64_t kDrawWait = 20'000'000'000ull;
constexpr int32_t kD24S8 = 53, kRGBA32F = 46;
// The clear colour 0.2, 0.4, 0.6, 1.0 as an RGBA8 word. The draw and transform feedback parts take
// a texel with this value as untouched.
constexpr uint32_t kCleared = 0xff996633u;
constexpr int kTexels = kW * kH;
constexpr int kCensusMax = 20000;

// The physical pool over the GPU window, backed at heap + 0xa00000.
void phys_pool(pool_t* p, uint64_t heap) {
    // Here mem is a GPU address and not a host pointer, so a test must not read or write through
    // it. Contents are checked by copying them into a CPU-visible pool; game_mem points to the
    // backing in the heap.
    memset(p, 0, sizeof *p);
    p->magic = MAGIC_POOL;
    p->flags = 0x189;
    p->mem = (uint8_t*)(uintptr_t)0x8000000000ull;
    p->size = 1ull << 20;
    p->game_mem = (uint8_t*)(uintptr_t)(heap + 0xa00000);
}

// A texture laid out again at another size.
void resize(tex_t* t, uint32_t w, uint32_t h) {
    // Keeps the pool, offset and serial and computes L anew. The tests call it right after
    // init_tex, before the texture is put into a record or given to the back end.
    t->d.width = w;
    t->d.height = h;
    nvn_tex_layout(&t->d, &t->L);
}

// Submits one stream and returns the result of fence_wait: nonzero when it finished, 0 on a
// timeout. That is the reverse of the tests' own return values.
int submit_wait(const GfxBackend* b, const void* stream, uint64_t timeout) {
    uint64_t h = handle_of(stream);
    return b->fence_wait(b->submit(&h, 1), timeout);
}

const NVNcopyRegion kWhole = {0, 0, 0, kW, kH, 1};

// Clears a texture with a command buffer of its own, presents it and compares every captured
// swapchain pixel with the picture rectangle and the black border around it. The swapchain size
// goes back through w_out and h_out.
int test_present(const GfxBackend* b, uint64_t heap, int* w_out, int* h_out) {
    static pool_t pool;
    static tex_t t;
    cpu_pool(&pool, heap + 0x100000, 1ull << 20);
    if (b->pool_init(&pool) != 1) return fail("pool_init of a CPU-visible pool");
    init_tex(&t, &pool, 0, kRGBA8, kW, kH, 1);
    if (t.L.size > pool.size) return fail("texture storage %#llx exceeds the pool", (unsigned long long)t.L.size);
    VkTexImage* img = vk_texture_get(&t);
    if (!img || img->format != VK_FORMAT_R8G8B8A8_UNORM) return fail("vk_texture_get of an RGBA8 texture");
    // The clear below is recorded straight into a command buffer and not through a record stream,
    // so the texture code has to be told here that the GPU writes the image.
    vk_texture_gpu_written(&t);
    VkCommandBuffer cb = vk_upload_begin();
    VkClearColorValue c = {{0.2f, 0.4f, 0.6f, 1.0f}};
    VkImageSubresourceRange r = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    rc_vkCmdClearColorImage(cb, img->image, VK_IMAGE_LAYOUT_GENERAL, &c, 1, &r);
    vk_upload_end();
    // Read before the present, so that the counter can be checked to go up by exactly one.
    const uint64_t frames = gfx_stats().frames;
    // Upscaler and capture are both set before the present, because the capture has to be taken
    // while that frame is made.
    plat_setenv("QUIL_UPSCALER", "bilinear");
    vk_present_capture(1);
    const int crop[4] = {0, 0, kW, kH};
    b->present(&t, crop, 0);
    // Drains the queue first, so the captured pixels are complete when they are fetched.
    b->finish();
    const uint8_t* px = nullptr;
    uint32_t w = 0, h = 0;
    int32_t fmt = 0;
    if (!vk_present_captured(&px, &w, &h, &fmt)) return fail("the present was not captured");
    const uint64_t now = gfx_stats().frames;
    if (now != frames + 1)
        return fail("frame counter %llu after one present from %llu", (unsigned long long)now,
                    (unsigned long long)frames);
    // The swapchain may store blue first, which swaps the outer colour bytes of the word:
    // 0xff996633 becomes 0xff336699. Other formats are refused, because the exact comparison holds
    // for these two only.
    uint32_t colour;
    if (fmt == VK_FORMAT_B8G8R8A8_UNORM)
        colour = 0xff336699u;
    else if (fmt == VK_FORMAT_R8G8B8A8_UNORM)
        colour = kCleared;
    else
        return fail("swapchain format %d is not UNORM RGBA/BGRA", fmt);
    // to receives x, y, width and height of the picture inside the swapchain image. Pixels outside
    // it must be opaque black.
    int32_t to[4];
    gfx_fit_rect(kW, kH, (int)w, (int)h, to);
    const uint32_t* words = (const uint32_t*)px;
    for (int y = 0; y < (int)h; y++)
        for (int x = 0; x < (int)w; x++) {
            const bool in = x >= to[0] && x < to[0] + to[2] && y >= to[1] && y < to[1] + to[3];
            // The captured image is read as tightly packed rows of w words, without row padding.
            const uint32_t want = in ? colour : 0xff000000u, got = words[(uint64_t)y * w + x];
            if (got != want)
                return fail("presented pixel (%d, %d) is %08x, expected %08x (picture at %d,%d %dx%d of %dx%d)", x, y,
                            got, want, to[0], to[1], to[2], to[3], (int)w, (int)h);
        }
    vk_present_capture(0);
    b->texture_release(&t);
    b->pool_fini(&pool);
    *w_out = (int)w;
    *h_out = (int)h;
    return 0;
}

// ----- census programs

struct Census {
    // Owns the text and the entry array and frees both when it goes out of scope, so the tests can
    // return from anywhere. Pass it by pointer: a copy would free the same buffers twice.
    char root[2048];
    char* text = nullptr;
    CensusEntry* e = nullptr;
    int n = 0;
    ~Census() {
        free(text);
        free(e);
    }
};

// Reads the census; 0 with the failure line printed.
int census_load(Census* c, const char* none_line) {
    // This function returns 1 for success, the reverse of the tests, so !fail(...) prints the line
    // and yields 0.
    if (!gfx_shader_impl::census_root(c->root, sizeof c->root)) return !fail("build/v301/shaders/jobs.json not found");
    char path[2200];
    snprintf(path, sizeof path, "%s/build/v301/shaders/jobs.json", c->root);
    size_t size = 0;
    c->text = (char*)plat_file_read(path, &size);
    if (c->text) {
        char* z = (char*)realloc(c->text, size + 1);
        if (z) {
            z[size] = 0;
            c->text = z;
        }
    }
    c->e = (CensusEntry*)calloc(kCensusMax, sizeof(CensusEntry));
    int counts[3];
    // An unreadable file or a failed allocation counts as zero entries and so ends in the caller's
    // none_line, just like a census without entries.
    c->n = c->text && c->e ? gfx_shader_impl::census_scan(c->text, c->e, kCensusMax, counts) : 0;
    if (c->n == 0) return !fail("%s", none_line);
    return 1;
}

// The result also gives the stage's bit in the program-bind mask: vertex 0 and fragment 1 make
// mask 3, compute 5 makes 0x20. Any other stage is treated as compute.
int nvn_stage_of(int stage) { return stage == GFX_STAGE_VS ? 0 : stage == GFX_STAGE_FS ? 1 : 5; }

// A test program of the given census entries, one stage each (never released: the replay keeps
// its pipelines); null when a code file cannot be read.
prog_t* census_prog(const char* root, const CensusEntry* const* es, int n) {
    // Shared by all calls and raised before use, so each program made here has its own serial,
    // starting at 0x7001.
    static uint64_t serial = 0x7000;
    prog_t* p = (prog_t*)calloc(1, sizeof *p);
    if (!p) rt_fatal("probe-vkexec: out of memory");
    p->magic = MAGIC_PROG;
    for (int i = 0; i < n; i++) {
        const CensusEntry& e = *es[i];
        char path[2200];
        snprintf(path, sizeof path, "%s/build/v301/shaders/code/%s.code", root, e.key);
        size_t size = 0;
        uint8_t* file = (uint8_t*)plat_file_read(path, &size);
        if (!file || e.c1_len > size) {   // a census entry longer than its code is refused
            free(file);
            free(p);
            return nullptr;
        }
        // Graphics code gets 48 zero bytes in front of the file's contents, compute code none;
        // total covers both.
        const size_t head = e.stage == GFX_STAGE_CS ? 0 : 48, total = head + size;
        uint8_t* code = (uint8_t*)calloc(1, total);
        uint8_t* ctl = (uint8_t*)calloc(1, GFX_SHADER_CONTROL_SIZE);
        if (!code || !ctl) rt_fatal("probe-vkexec: out of memory");
        memcpy(code + head, file, size);
        free(file);
        // The start of the last c1_len bytes, then the end of the code. A 1000-byte vertex file
        // with c1_len 100 has total 1048 and gives 948 and 1048. The length check above keeps the
        // first value from falling below head.
        const uint32_t words[] = {(uint32_t)(total - e.c1_len), (uint32_t)total};
        memcpy(ctl + 1792, words, sizeof words);
        const uint32_t st = (uint32_t)nvn_stage_of(e.stage);
        memcpy(ctl + 1812, &st, 4);
        // Only compute programs carry a local size, three 32-bit words.
        if (e.stage == GFX_STAGE_CS) memcpy(ctl + 1864, e.local, 12);
        // The program refers to both blocks by address, so they have to live as long as it does
        // and are not freed.
        p->sd[i] = {(uint64_t)(uintptr_t)code, (uint64_t)(uintptr_t)ctl};
    }
    p->nstage = (uint32_t)n;
    p->serial = ++serial;
    static prog_t** kept;   // every program made, for the rest of the process
    static size_t nkept;
    kept = (prog_t**)realloc(kept, (nkept + 1) * sizeof *kept);
    if (!kept) rt_fatal("probe-vkexec: out of memory");
    kept[nkept++] = p;
    return p;
}

// Census order: by source text, then a shorter source first, then by stage.
int census_cmp(const void* pa, const void* pb) {
    const CensusEntry& a = *(const CensusEntry*)pa;
    const CensusEntry& b = *(const CensusEntry*)pb;
    const size_t n = a.source_len < b.source_len ? a.source_len : b.source_len;
    // A common length of 0 skips memcmp, since an entry without source text may have no pointer to
    // compare.
    if (int c = n ? memcmp(a.source, b.source, n) : 0) return c;
    if (a.source_len != b.source_len) return a.source_len < b.source_len ? -1 : 1;
    return a.stage - b.stage;
}

// Two entries without any source text count as the same source.
bool same_source(const CensusEntry& a, const CensusEntry& b) {
    return a.source_len == b.source_len && (!a.source_len || memcmp(a.source, b.source, a.source_len) == 0);
}

// The records every draw starts with: target, clear, viewport, program, vertex layout, uniforms.
uint8_t* draw_prefix(uint8_t* at, const prog_t* prog, uint64_t pool, const tex_t* color) {
    // Only the first viewport is set: a width of 256, a height of 144 and a depth range of 0 to 1.
    // The record is written without an end, so the caller adds its draws and OP_END.
    static p_viewports vp;
    memset(&vp, 0, sizeof vp);
    vp.n = 1;
    vp.v[0][2] = kW;
    vp.v[0][3] = kH;
    vp.v[0][5] = 1;
    p_set_rt rt = {};
    rt.n = 1;
    rt.color[0] = color;
    p_clear_color clear = {0, 0xf, {}};
    const float rgba[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    memcpy(clear.rgba, rgba, sizeof rgba);
    p_bind_vattr va = {0, 8, {}};
    // Eight RGBA32F attributes from one stream with a stride of 128. The callers lay a vertex out
    // to match, attribute a at byte 16 * a.
    for (uint32_t a = 0; a < 8; a++) va.st[a] = (uint32_t)kRGBA32F | (a << 12);
    p_bind_vstream vs = {0, 1, {}};
    vs.st[0] = {128, 0};
    p_bind_vbuf vb = {0, 1, {}};
    // The vertex and uniform offsets are fixed: 0x80000 holds three vertices of 128 bytes (0x180)
    // and 0x90000 the uniforms. The callers fill both and check that the target at offset 0 stays
    // below 0x80000.
    vb.r[0] = {pool + 0x80000, 0x180};
    at = put(at, OP_BEGIN, nullptr, 0);
    at = put(at, OP_SET_RT, rt);
    at = put(at, OP_CLEAR_COLOR, clear);
    at = put(at, OP_VIEWPORTS, vp);
    at = put(at, OP_BIND_PROGRAM, p_bind_program{(uint64_t)(uintptr_t)prog, 3, 0});
    at = put(at, OP_BIND_VATTR, va);
    at = put(at, OP_BIND_VSTREAM, vs);
    at = put(at, OP_BIND_VBUF, vb);
    // Vertex and fragment stage get the same 4096-byte block in uniform slots 0 to 3, so a shader
    // finds the same data whichever of these slots it reads.
    for (int stage = 0; stage < 2; stage++)
        for (int i = 0; i < 4; i++) at = put(at, OP_BIND_UBO, p_bind_buf{stage, i, pool + 0x90000, 0x1000});
    return at;
}

// A shader that outputs exactly the clear colour counts as having drawn nothing; test_draw then
// goes on to the next pair.
int drawn_texels(const uint32_t* px) {
    int n = 0;
    for (int i = 0; i < kTexels; i++) n += px[i] != kCleared;
    return n;
}

int differing(const uint32_t* a, const uint32_t* b) {
    int n = 0;
    for (int i = 0; i < kTexels; i++) n += a[i] != b[i];
    return n;
}

// Counters for the summary lines. All start at zero, and layouts_equal staying zero is what makes
// the summary report that part as skipped.
struct DrawResult {
    // layouts_equal: texels equal through both layout schemes (0: not compared).
    int tries = 0, drawn = 0, dispatched = 0, layouts_equal = 0, ind_draw_texels = 0, ind_dispatches = 0;
};

// Looks for a census pair that visibly changes the target, then uses that program as the
// reference: the same draw through the other layout scheme and through indirect arguments must
// give the same texels. Compute shaders are dispatched afterwards and only have to finish.
int test_draw(const GfxBackend* b, uint64_t heap, DrawResult* out) {
    static uint8_t stream[8192];
    static pool_t pool;
    static tex_t color;
    static uint32_t px[kTexels], px2[kTexels], pxi[kTexels];
    Census c;
    if (!census_load(&c, "no census entries")) return 1;
    qsort(c.e, (size_t)c.n, sizeof *c.e, census_cmp);
    // Pixel shaders paired with the vertex shaders of their source in turn; compute shaders apart.
    VkList<int> pv, pf, cs;
    // g and e bound one run of entries with the same source. A run without a vertex shader gives
    // no pairs, but its compute shaders are still collected.
    for (int g = 0; g < c.n;) {
        int e = g;
        while (e < c.n && same_source(c.e[g], c.e[e])) e++;
        int first_v = -1, nv = 0, nf = 0;
        for (int i = g; i < e; i++) {
            // nv++ is reached only for vertex shaders, so nv counts them and first_v is set on the
            // first one alone.
            if (c.e[i].stage == GFX_STAGE_VS && !nv++) first_v = i;
            if (c.e[i].stage == GFX_STAGE_CS) cs.push(i, "probe census");
        }
        for (int i = g; i < e && nv; i++)
            if (c.e[i].stage == GFX_STAGE_FS) {
                // Goes round the vertex shaders of the run: with two of them, three fragment
                // shaders get first_v, first_v + 1 and first_v again. This relies on the sort
                // having put them next to each other.
                pv.push(first_v + nf++ % nv, "probe census");
                pf.push(i, "probe census");
            }
        g = e;
    }
    auto release = [&] {
        pv.release();
        pf.release();
        cs.release();
    };
    if (!pv.n || !cs.n) {
        // The counts are copied for the message before the lists are released.
        int np = pv.n, nc = cs.n;
        release();
        return fail("census has %d pairs and %d compute shaders", np, nc);
    }
    // Pool map: target at 0, vertices at 0x80000, uniforms at 0x90000, indices at 0xa0000, draw
    // arguments at 0xa0100 with their GPU copy at 0xa0200, dispatch arguments at 0xa0400 with
    // their copy at 0xa0500.
    cpu_pool(&pool, heap + 0x700000, 0xc0000);
    if (b->pool_init(&pool) != 1) return fail("pool_init of a CPU-visible pool for the draw part");
    init_tex(&color, &pool, 0, kRGBA8, kW, kH, 100);
    if (color.L.size > 0x80000) return fail("draw-part target exceeds its pool slot");
    uint8_t* m = pool.mem;
    const uint64_t g = (uint64_t)(uintptr_t)m;
    // A large triangle in clip space. It goes into attribute 0 with z 0 and w 1; the other seven
    // attributes hold 0.5, 0.5, 0.5, 1.
    const float pos[3][2] = {{-0.8f, -0.8f}, {0.8f, -0.8f}, {0, 0.8f}};
    for (int v = 0; v < 3; v++)
        for (int a = 0; a < 8; a++) {
            const float f[4] = {a ? 0.5f : pos[v][0], a ? 0.5f : pos[v][1], a ? 0.5f : 0.0f, 1.0f};
            memcpy(m + 0x80000 + 128 * v + 16 * a, f, sizeof f);
        }
    // Fills the uniforms with 4x4 identity matrices of 64 bytes, so a shader that transforms the
    // position by one of them leaves the triangle in view. The bound 0x1000 bytes cover the first
    // 64.
    for (int k = 0; k < 256; k++) {
        float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        memcpy(m + 0x90000 + 64 * k, id, sizeof id);
    }
    // At most 150 pairs are tried, spread evenly over the list: with 300 pairs the indices are 0,
    // 2, 4 and so on. The search stops at the first pair that changes a texel.
    const int pairs = pv.n, lim = pairs < 150 ? pairs : 150;
    prog_t* hit = nullptr;
    int drawn = 0, last = -1;
    for (int t = 0; t < lim && !drawn; t++) {
        const int pi = (int)((int64_t)t * pairs / lim);
        if (pi == last) continue;
        last = pi;
        const CensusEntry* es[2] = {&c.e[pv.v[pi]], &c.e[pf.v[pi]]};
        prog_t* prog = census_prog(c.root, es, 2);
        if (!prog) return fail("census code file of %.16s is missing", es[0]->key);
        uint8_t* at = draw_prefix(stream, prog, g, &color);
        at = put(at, OP_DRAW, p_draw{4, 0, 3, 0, 0, 0});
        put(at, OP_END, nullptr, 0);
        if (!submit_wait(b, stream, kDrawWait)) return fail("fence_wait of the draw submission timed out");
        out->tries++;
        b->read_texels(&color, nullptr, &kWhole, (uint8_t*)px, 1024, 0x24000);
        drawn = drawn_texels(px);
        if (!drawn) continue;
        // From here on px holds the direct draw of this program, because the loop ends with it.
        // The indirect draws below are compared with both.
        hit = prog;
        if (vk_caps.gpl) {
            // Runs the same stream again with independent layouts switched off. The former setting
            // is put back before the result is looked at, so a timeout does not leave it changed.
            const int was = vk_pipeline_set_indep(0);
            const int ok = submit_wait(b, stream, kDrawWait);
            if (ok) b->read_texels(&color, nullptr, &kWhole, (uint8_t*)px2, 1024, 0x24000);
            vk_pipeline_set_indep(was);
            if (!ok) return fail("fence_wait of the shared-layout draw timed out");
            if (int d = differing(px, px2))
                return fail("%d of %d texels differ between independent and shared layouts", d, kTexels);
            out->layouts_equal = kTexels;
        }
    }
    if (!drawn) return fail("none of %d census pairs changed a pixel of the cleared target", out->tries);
    out->drawn = drawn;
    // Indexed indirect draws with arguments the GPU copied first: count 3, then count 0.
    for (uint32_t count : {3u, 0u}) {
        // The arguments are the index count, one instance and three zeros, 20 bytes in all.
        const uint32_t idx[3] = {0, 1, 2}, args[5] = {count, 1, 0, 0, 0};
        memcpy(m + 0xa0000, idx, sizeof idx);
        memcpy(m + 0xa0100, args, sizeof args);
        // The place the draw reads from is zeroed by the CPU. If the draw ran before the GPU copy
        // it would find count 0, and the count 3 round would fail.
        memset(m + 0xa0200, 0, 20);
        uint8_t* at = draw_prefix(stream, hit, g, &color);
        at = put(at, OP_COPY_B2B, p_copy_b2b{g + 0xa0100, g + 0xa0200, 20});
        // Separates the copy that writes the arguments from the indirect draw that reads them;
        // both are in the same submission.
        at = put(at, OP_BARRIER, p_barrier{0, 0});
        at = put(at, OP_DRAW_IDX_IND, p_draw_idx_ind{4, 2, g + 0xa0000, g + 0xa0200});
        put(at, OP_END, nullptr, 0);
        if (!submit_wait(b, stream, kDrawWait)) return fail("fence_wait of the indirect draw timed out");
        b->read_texels(&color, nullptr, &kWhole, (uint8_t*)pxi, 1024, 0x24000);
        int d = 0;
        // Count 3 must repeat the direct draw texel for texel, and count 0 must leave the cleared
        // target as it is.
        for (int i = 0; i < kTexels; i++) d += pxi[i] != (count ? px[i] : kCleared);
        if (d)
            return fail("indirect draw with count %u: %d of %d texels differ from the %s", count, d, kTexels,
                        count ? "direct draw" : "cleared target");
        out->ind_draw_texels += kTexels;
    }
    // Takes up to four compute shaders spread over the list: with 10 of them the indices are 0, 2,
    // 5 and 7.
    const int nd = cs.n < 4 ? cs.n : 4;
    for (int t = 0; t < nd; t++) {
        const CensusEntry* es[1] = {&c.e[cs.v[t * cs.n / nd]]};
        prog_t* prog = census_prog(c.root, es, 1);
        if (!prog) return fail("census code file of %.16s is missing", es[0]->key);
        const uint32_t one[3] = {1, 1, 1};
        memcpy(m + 0xa0400, one, sizeof one);
        // As with the draw, the arguments the dispatch reads are zero until the GPU copy has put
        // 1, 1, 1 there.
        memset(m + 0xa0500, 0, 12);
        uint8_t* at = put(stream, OP_BEGIN, nullptr, 0);
        at = put(at, OP_BIND_PROGRAM, p_bind_program{(uint64_t)(uintptr_t)prog, 0x20, 0});
        at = put(at, OP_DISPATCH, p_dispatch{1, 1, 1, 0, 0});
        at = put(at, OP_COPY_B2B, p_copy_b2b{g + 0xa0400, g + 0xa0500, 12});
        at = put(at, OP_BARRIER, p_barrier{0, 0});
        at = put(at, OP_DISPATCH_IND, p_dispatch_ind{g + 0xa0500, 0});
        put(at, OP_END, nullptr, 0);
        if (!submit_wait(b, stream, kDrawWait)) return fail("fence_wait of the dispatch submission timed out");
        // The shaders' results are not looked at; a finished fence is what counts here, together
        // with the validation total taken at the end of the probe.
        out->ind_dispatches++;
    }
    out->dispatched = nd;
    b->texture_release(&color);
    b->pool_fini(&pool);
    release();
    return 0;
}

// ----- driver constant bank, unwritten memory, NVN extensions

int test_c0() {
    // Checks vk_c0_fill on the CPU alone. Only storage slot 1 and uniform slot 4 are bound, each
    // entry giving stage, slot, address and size; the other slots stay zero.
    static uint8_t bank[2048];
    static p_bind_buf ssbo[16], ubo[16];
    ssbo[1] = {5, 1, 0x12340000, 0x400};
    ubo[4] = {5, 4, 0x55660000, 0x100};
    const uint32_t dispatch[3] = {3, 2, 1};
    auto u32 = [](size_t at) {
        uint32_t v;
        memcpy(&v, bank + at, 4);
        return v;
    };
    auto u64 = [](size_t at) {
        uint64_t v;
        memcpy(&v, bank + at, 8);
        return v;
    };
    memset(bank, 0, sizeof bank);
    vk_c0_fill(bank, 5, ssbo, ubo, dispatch, 7);
    if (u32(0x200) != 3 || u32(0x204) != 2 || u32(0x208) != 1)
        return fail("c0 dispatch size is %u %u %u", u32(0x200), u32(0x204), u32(0x208));
    // Each storage slot takes 16 bytes from 0x310, the address first and the size 8 bytes on, so
    // slot 1 is at 0x320.
    if (u64(0x320) != 0x12340000 || u32(0x328) != 0x400)
        return fail("c0 0x320 (storage slot 1) is {%#llx, %#x}", (unsigned long long)u64(0x320), u32(0x328));
    if (u64(0x250) != 0x55660000 || u32(0x258) != 0x100)
        return fail("c0 0x250 (uniform slot 4) is {%#llx, %#x}", (unsigned long long)u64(0x250), u32(0x258));
    for (int i = 0; i < 16; i++)
        if (bank[0x310 + i]) return fail("c0 0x310 (unbound storage slot 0) byte %d is %02x", i, bank[0x310 + i]);
    // A base instance of 7 was passed in, yet a compute stage must leave the words for point size
    // and base instance zero.
    if (u32(0x610) || u32(0x644)) return fail("c0 of a compute stage has graphics words");
    // The bank is cleared between the two fills, so values of the compute fill cannot pass for
    // those of the vertex fill.
    memset(bank, 0, sizeof bank);
    vk_c0_fill(bank, 0, ssbo, ubo, dispatch, 61);
    float ps;
    memcpy(&ps, bank + 0x610, 4);
    if (ps != 2047.0f || u32(0x644) != 61)
        return fail("vertex c0: point size %g at 0x610, base instance %u at 0x644", (double)ps, u32(0x644));
    // For the vertex stage the storage table sits elsewhere, with slot 1 at 0x120, and the
    // dispatch size at 0x200 must not be written although it was passed in.
    if (u64(0x120) != 0x12340000 || bank[0x200])
        return fail("vertex c0: storage slot 1 at 0x120 is %#llx", (unsigned long long)u64(0x120));
    return 0;
}

int test_zero(const GfxBackend* b, uint64_t heap, int* bytes) {
    // Copies a texture of the physical pool that no record has written into memory filled with
    // 0xab. All 0x4000 bytes must come back zero, so the prefill shows that the copy itself took
    // place.
    static uint8_t stream[512];
    static pool_t phys, cpu;
    static tex_t t;
    // Earlier parts do not touch the backing at heap + 0xa00000, but test_nvnx fills some of it,
    // so this part has to run first.
    phys_pool(&phys, heap);
    if (b->pool_init(&phys) != 1) return fail("pool_init of a physical pool");
    cpu_pool(&cpu, heap + 0x800000, 1ull << 20);
    if (b->pool_init(&cpu) != 1) return fail("pool_init of a CPU-visible pool for the zero part");
    init_tex(&t, &phys, 0, kRGBA8, kW, kH, 301);
    resize(&t, 64, 64);
    uint8_t* m = cpu.mem;
    memset(m, 0xab, 0x4000);
    p_copy_b2t p = {};
    p.src = (uint64_t)(uintptr_t)m;
    p.tex = &t;
    p.r = {0, 0, 0, 64, 64, 1};
    uint8_t* at = put(stream, OP_BEGIN, nullptr, 0);
    at = put(at, OP_COPY_T2B, p);
    put(at, OP_END, nullptr, 0);
    if (!submit_wait(b, stream, kWait)) return fail("fence_wait of the zero submission timed out");
    int n = 0;
    for (int i = 0; i < 0x4000; i++, n++)
        if (m[i]) return fail("unwritten texel byte %d of a physical-pool texture is %02x", i, m[i]);
    b->texture_release(&t);
    b->pool_fini(&cpu);
    b->pool_fini(&phys);
    *bytes = n;
    return 0;
}

// Checks buffer fills, a fill of memory the CPU cannot see, a halving texture copy and the aspects
// of depth-stencil views. bytes returns 4224: 64 and 64 from the two fills and 4096 from the
// downsampled image.
int test_nvnx(const GfxBackend* b, uint64_t heap, int* bytes) {
    static uint8_t stream[2048];
    static pool_t cpu, phys;
    static tex_t src, dst, dsx;
    cpu_pool(&cpu, heap + 0x800000, 1ull << 20);
    phys_pool(&phys, heap);
    if (b->pool_init(&cpu) != 1 || b->pool_init(&phys) != 1) return fail("pool_init of the nvnx pools");
    uint8_t* m = cpu.mem;
    const uint64_t g = (uint64_t)(uintptr_t)m;
    // A background value behind the fill, so that a write past its 64 bytes shows at byte 64.
    memset(m, 0x11, 1024);
    // k / 256 is the row, so the pattern changes by 37 from byte to byte and by 11 from row to
    // row. A shifted or unfiltered copy would miss the averages.
    for (int k = 0; k < 0x4000; k++) m[0x1000 + k] = (uint8_t)((11 * (k / 256) + 37 * k) % 256);
    memset(m + 0x8000, 0, 4096);
    init_tex(&src, &cpu, 0x40000, kRGBA8, kW, kH, 401);
    resize(&src, 64, 64);
    init_tex(&dst, &cpu, 0x60000, kRGBA8, kW, kH, 402);
    resize(&dst, 32, 32);
    if (src.L.size > 0x20000 || dst.L.size > 0x20000) return fail("downsample textures exceed their pool slots");
    p_copy_b2t up = {};
    up.src = g + 0x1000;
    up.tex = &src;
    up.r = {0, 0, 0, 64, 64, 1};
    p_copy_t2t down = {};
    down.src = &src;
    down.dst = &dst;
    down.sr = {0, 0, 0, 64, 64, 1};
    down.dr = {0, 0, 0, 32, 32, 1};
    down.flags = 1;
    p_copy_b2t back = {};
    back.src = g + 0x8000;
    back.tex = &dst;
    back.r = {0, 0, 0, 32, 32, 1};
    // A GPU address 0x100 into the physical pool. The fill there cannot be read directly, so the
    // stream copies it to g + 0x200.
    const uint64_t ph = 0x8000000100ull;
    uint8_t* at = put(stream, OP_BEGIN, nullptr, 0);
    // The two fills overlap on word 0 and the stream has no barrier record, so the back end must
    // keep their order itself: in the other order word 0 would end as 0xdeadbeef.
    at = put(at, OP_CLEAR_BUF, p_clear_buf{g, 64, 0xdeadbeef, 0});
    at = put(at, OP_CLEAR_BUF, p_clear_buf{g, 4, 0x1234, 0});
    at = put(at, OP_CLEAR_BUF, p_clear_buf{ph, 64, 0xa5a5a5a5, 0});
    at = put(at, OP_COPY_B2B, p_copy_b2b{ph, g + 0x200, 64});
    at = put(at, OP_COPY_B2T, up);
    at = put(at, OP_COPY_T2T, down);
    at = put(at, OP_COPY_T2B, back);
    put(at, OP_END, nullptr, 0);
    if (!submit_wait(b, stream, kWait)) return fail("fence_wait of the nvnx submission timed out");
    int n = 0;
    uint32_t w0;
    memcpy(&w0, m, 4);
    if (w0 != 0x1234) return fail("ReportValue word after the fill is %#x", w0);
    n += 4;
    // Starts at word 1, because word 0 holds the later value; the other 15 words must still show
    // the fill.
    for (int i = 1; i < 16; i++, n += 4) {
        uint32_t w;
        memcpy(&w, m + 4 * i, 4);
        if (w != 0xdeadbeef) return fail("ClearBuffer word %d is %#x", i, w);
    }
    if (m[64] != 0x11) return fail("ClearBuffer wrote past its 64 bytes (%02x)", m[64]);
    for (int i = 0; i < 64; i++, n++)
        if (m[0x200 + i] != 0xa5) return fail("physical-pool fill byte %d is %02x", i, m[0x200 + i]);
    int worst = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            for (int ch = 0; ch < 4; ch++) {
                int sum = 0;
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++) sum += m[0x1000 + ((2 * y + dy) * 64 + 2 * x + dx) * 4 + ch];
                // The expected value is the rounded mean of the 2x2 block: a sum of 10 gives (10 +
                // 2) / 4 = 3. One step of difference is accepted, since the GPU may round the
                // filtered value differently.
                const int d = std::abs((int)m[0x8000 + (y * 32 + x) * 4 + ch] - (sum + 2) / 4);
                if (d > worst) worst = d;
                n++;
            }
    if (worst > 1) return fail("downsampled texel off the 2x2 average by %d", worst);
    init_tex(&dsx, &cpu, 0x80000, kD24S8, kW, kH, 403);
    resize(&dsx, 64, 64);
    const VkTexImage* di = vk_texture_get(&dsx);
    // Mask 6 is the depth bit (2) and the stencil bit (4) together; the image needs both for the
    // views below.
    if (!di || (di->aspect & 6) != 6) return fail("D24S8 image with both aspects");
    view_t sv = {}, dv = {};
    sv.bits = 0x20 | 0x40;   // depth-stencil mode set: stencil
    dv.bits = 0x20;          // depth-stencil mode set: depth
    // The same stencil view gives the stencil aspect with a last argument of 1 and the depth
    // aspect with 0, so the caller's choice must win over the view's mode.
    if (vk_exec_view_aspect(di, &sv, 1) != VK_IMAGE_ASPECT_STENCIL_BIT ||
        vk_exec_view_aspect(di, &dv, 1) != VK_IMAGE_ASPECT_DEPTH_BIT ||
        vk_exec_view_aspect(di, &sv, 0) != VK_IMAGE_ASPECT_DEPTH_BIT)
        return fail("view aspects of a D24S8 texture");
    VkImageViewCreateInfo vi = {VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = di->image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = di->format;
    vi.subresourceRange = {VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    // Creating the view is the whole test: the image must accept a view of its stencil aspect
    // alone. It is destroyed at once and never bound.
    if (vkCreateImageView(vk_ctx()->device, &vi, nullptr, &view) != VK_SUCCESS)
        return fail("stencil-aspect view of the D24S8 image");
    vkDestroyImageView(vk_ctx()->device, view, nullptr);
    b->texture_release(&src);
    b->texture_release(&dst);
    b->texture_release(&dsx);
    b->pool_fini(&cpu);
    b->pool_fini(&phys);
    *bytes = n;
    return 0;
}

// ----- device-local mirrors

int test_mirror(const GfxBackend* b, uint64_t heap, int* bytes) {
    static uint8_t stream[1024];
    static pool_t pool;
    *bytes = 0;
    // Without mirrors there is nothing to check; success with zero bytes is what the summary
    // prints as skipped.
    if (!vk_mirror_on) return 0;
    cpu_pool(&pool, heap + 0xc00000, 1ull << 20);
    if (b->pool_init(&pool) != 1) return fail("pool_init of a CPU-visible pool for the mirror part");
    uint8_t* m = pool.mem;
    const uint64_t g = (uint64_t)(uintptr_t)m;
    for (int i = 0; i < 4096; i++) m[i] = (uint8_t)((13 * i + 1) % 256);
    // Fills 0x1000 to 0x5fff, the area of all later results, with a value that none of the GPU
    // fills uses.
    memset(m + 0x1000, 0xee, 20480);
    // Without a mirror the rest would pass on plain shared memory and prove nothing about
    // write-back.
    if (!vk_mem_mirror_probe(g)) return fail("the pool got no VRAM mirror");
    uint8_t* at = put(stream, OP_BEGIN, nullptr, 0);
    at = put(at, OP_COPY_B2B, p_copy_b2b{g, g + 0x1000, 0x1000});
    // Fills only the first half of a 4 KiB block. The write-back at the fence must bring these
    // bytes and leave the 0xee in the second half alone.
    at = put(at, OP_CLEAR_BUF, p_clear_buf{g + 0x2000, 0x800, 0x5a5a5a5a, 0});
    put(at, OP_END, nullptr, 0);
    if (!submit_wait(b, stream, kWait)) return fail("fence_wait of the first mirror submission timed out");
    int n = 0;
    for (int i = 0; i < 4096; i++, n++)
        if (m[0x1000 + i] != m[i]) return fail("mirror B2B byte %d is %02x, expected %02x", i, m[0x1000 + i], m[i]);
    for (int i = 0; i < 0x800; i++, n++)
        if (m[0x2000 + i] != 0x5a) return fail("mirror fill byte %d is %02x", i, m[0x2000 + i]);
    for (int i = 0x800; i < 0x1000; i++, n++)
        if (m[0x2000 + i] != 0xee) return fail("byte %#x past the mirror fill is %02x", i, m[0x2000 + i]);
    // The CPU changes the source between two submissions, with no call that announces it. The next
    // copy must see the new pattern, not the one mirrored before.
    for (int i = 0; i < 4096; i++) m[i] = (uint8_t)((7 * i + 5) % 256);
    at = put(stream, OP_BEGIN, nullptr, 0);
    at = put(at, OP_COPY_B2B, p_copy_b2b{g, g + 0x3000, 0x1000});
    put(at, OP_END, nullptr, 0);
    if (!submit_wait(b, stream, kWait)) return fail("fence_wait of the second mirror submission timed out");
    for (int i = 0; i < 4096; i++, n++)
        if (m[0x3000 + i] != m[i])
            return fail("B2B byte %d after a CPU write is %02x, expected %02x (write not mirrored)", i, m[0x3000 + i],
                        m[i]);
    // The CPU writes the lower half of a 4 KiB block and the GPU then fills the upper half. Both
    // must survive: the write-back may not put old bytes over the CPU's.
    memset(m + 0x4000, 0x11, 0x800);
    at = put(stream, OP_BEGIN, nullptr, 0);
    at = put(at, OP_CLEAR_BUF, p_clear_buf{g + 0x4800, 0x800, 0x77777777, 0});
    put(at, OP_END, nullptr, 0);
    if (!submit_wait(b, stream, kWait)) return fail("fence_wait of the third mirror submission timed out");
    for (int i = 0; i < 0x800; i++, n++)
        if (m[0x4000 + i] != 0x11) return fail("CPU byte %#x beside a fill is %02x", i, m[0x4000 + i]);
    for (int i = 0; i < 0x800; i++, n++)
        if (m[0x4800 + i] != 0x77) return fail("fill byte %#x is %02x", i, m[0x4800 + i]);
    b->pool_fini(&pool);
    *bytes = n;
    return 0;
}

// ----- transform feedback

void ctl_put(uint8_t* ctl, size_t at, uint32_t v) { memcpy(ctl + at, &v, 4); }

// Checks the layout decoder first, which needs no device, then captures the outputs of one census
// vertex shader into buffers. n_floats stays 0 when the device has no transform feedback, and the
// summary then reports the part as skipped.
int test_xfb(const GfxBackend* b, uint64_t heap, int* n_floats) {
    static uint8_t stream[8192];
    static uint8_t ctl[GFX_SHADER_CONTROL_SIZE], words[128];
    static pool_t pool;
    static tex_t color;
    static uint32_t px[kTexels];
    *n_floats = 0;
    memset(ctl, 0, sizeof ctl);
    // Four outputs with 3, 3, 3 and 4 components make 13 words or 52 bytes. Each output index is
    // four words on from the one before: 0x23 starts at 0x20 + 4 * 3 = 0x2c, and its fourth
    // component is 0x2f.
    const uint8_t vary[4] = {0x20, 0x21, 0x22, 0x23}, comps[4] = {3, 3, 3, 4};
    memcpy(ctl + 220, vary, 4);
    memcpy(ctl + 1244, comps, 4);
    ctl_put(ctl, 1768, 4);
    ctl_put(ctl, 1756, 52);
    if (gfx_shader_xfb(ctl, words) != 52 || words[0] != 0x20 || words[2] != 0x22 || words[3] != 0x24 ||
        words[9] != 0x2c || words[12] != 0x2f)
        return fail("transform feedback layout of 52 bytes");
    // The same outputs still need 52 bytes, so a stride of 48 has to be refused with 0.
    ctl_put(ctl, 1756, 48);
    if (gfx_shader_xfb(ctl, words) != 0) return fail("a layout that does not add up to its stride was taken");
    if (!vk_ctx()->has_transform_feedback) return 0;
    Census c;
    if (!census_load(&c, "census has no shader a2f7735bb66a8479")) return 1;
    const CensusEntry* e = nullptr;
    for (int i = 0; i < c.n && !e; i++)
        if (memcmp(c.e[i].key, "a2f7735bb66a8479", 16) == 0) e = &c.e[i];
    if (!e) return fail("census has no shader a2f7735bb66a8479");
    prog_t* prog = census_prog(c.root, &e, 1);
    if (!prog) return fail("census code file of a2f7735bb66a8479 is missing");
    // Adds a feedback layout to the control block census_prog made: two outputs of three
    // components, 24 bytes a record. This is done before the program is first submitted, so that
    // it is in place when the pipeline is built.
    uint8_t* pc = (uint8_t*)(uintptr_t)prog->sd[0].control;
    pc[220] = 0x20;
    pc[221] = 0x21;
    pc[1244] = pc[1245] = 3;
    ctl_put(pc, 1768, 2);
    ctl_put(pc, 1756, 24);
    cpu_pool(&pool, heap + 0xd00000, 1ull << 20);
    if (b->pool_init(&pool) != 1) return fail("pool_init of a CPU-visible pool for the transform feedback part");
    init_tex(&color, &pool, 0, kRGBA8, kW, kH, 100);
    if (color.L.size > 0x80000) return fail("transform feedback target exceeds its pool slot");
    uint8_t* q = pool.mem;
    const uint64_t g = (uint64_t)(uintptr_t)q;
    memset(q + 0x80000, 0, 3 * 128);
    for (int v = 0; v < 3; v++) {
        // Vertex v has (v+1, v+2, v+3) in attribute 0 and the scales 10 and 100 in attribute 1.
        // The first output should be (v+1) * 10, (v+2) * 100, v+3, so vertex 0 gives 10, 200, 3.
        const float a0[4] = {v + 1.0f, v + 2.0f, v + 3.0f, 0}, a1[4] = {10, 100, 0, 0};
        memcpy(q + 0x80000 + 128 * v, a0, sizeof a0);
        memcpy(q + 0x80000 + 128 * v + 16, a1, sizeof a1);
    }
    memset(q + 0x90000, 0, 4096);
    const float one = 1.0f, two = 2.0f;
    // The offsets are 20 bytes apart, the diagonal of a matrix with 16-byte rows: 0xb0, 0xc4,
    // 0xd8. The first is an identity, the second at 0xe0 has twos, which is why output 1 is
    // expected to be twice output 0.
    for (size_t at : {0xb0, 0xc4, 0xd8}) memcpy(q + 0x90000 + at, &one, 4);
    for (size_t at : {0xe0, 0xf4, 0x108}) memcpy(q + 0x90000 + at, &two, 4);
    // Prefills all capture buffers, so that a write behind the last record can be seen.
    memset(q + 0xa0000, 0xcc, 0x4000);
    uint8_t* at = draw_prefix(stream, prog, g, &color);
    // Appends one capture: bind the buffer, switch on, draw, switch off. All draws of one call
    // share a single active stretch, so their records follow each other in the buffer.
    auto xfb = [&](uint64_t off, uint64_t size, std::initializer_list<p_draw> draws) {
        at = put(at, OP_XFB_BIND, p_xfb_bind{g + off, size});
        at = put(at, OP_XFB_ACTIVE, p_flag{1, 0});
        for (const p_draw& d : draws) at = put(at, OP_DRAW, d);
        at = put(at, OP_XFB_ACTIVE, p_flag{0, 0});
    };
    // Set after the prefix has cleared the target, so the target must still show the clear colour
    // at the end.
    at = put(at, OP_RASTER_DISCARD, p_flag{1, 0});
    // Two points and then one more starting at vertex 2 fill 72 bytes, three records of 24. The
    // second draw must continue behind the first and not start over.
    xfb(0xa0000, 72, {p_draw{0, 0, 2, 0, 0, 0}, p_draw{0, 2, 1, 0, 0, 0}});
    // The captured records must be finished before the copy in the same stream reads them.
    at = put(at, OP_BARRIER, p_barrier{0, 0});
    at = put(at, OP_COPY_B2B, p_copy_b2b{g + 0xa0000, g + 0xa1000, 72});
    // Three points into 48 bytes: only two records fit and the third must be dropped.
    xfb(0xa2000, 48, {p_draw{0, 0, 3, 0, 0, 0}});
    // Two points in two instances give four records, so vertices 0 and 1 appear twice.
    xfb(0xa3000, 96, {p_draw{0, 0, 2, 0, 2, 0}});
    at = put(at, OP_RASTER_DISCARD, p_flag{0, 0});
    at = put(at, OP_BARRIER, p_barrier{0, 0});
    at = put(at, OP_END, nullptr, 0);
    if (at > stream + sizeof stream) return fail("transform feedback op stream overflow");
    if (!submit_wait(b, stream, kDrawWait)) return fail("fence_wait of the transform feedback submission timed out");
    const uint64_t bufs[4] = {0xa0000, 0xa1000, 0xa2000, 0xa3000};
    // Records expected in each buffer, and after how many of them the vertex number starts again.
    // Only the instanced capture repeats, after two.
    const int records[4] = {3, 3, 2, 4}, wrap[4] = {3, 3, 3, 2};
    int n = 0;
    for (int j = 0; j < 4; j++)
        for (int r = 0; r < records[j]; r++) {
            const int v = r % wrap[j];
            float f[6];
            memcpy(f, q + bufs[j] + 24 * r, sizeof f);
            const float want[3] = {(v + 1) * 10.0f, (v + 2) * 100.0f, v + 3.0f};
            for (int k = 0; k < 3; k++) {
                n += 2;
                if (f[k] != want[k])
                    return fail("buffer %d record %d output 0 component %d is %g, expected %g", j, r, k, (double)f[k],
                                (double)want[k]);
                if (f[3 + k] != 2 * want[k])
                    return fail("buffer %d record %d output 1 component %d is %g, expected %g", j, r, k,
                                (double)f[3 + k], (double)(2 * want[k]));
            }
        }
    // Looks at the 24 bytes where one more record would have gone; for the 48-byte buffer that is
    // the dropped one. Buffer 1 is left out because a copy of fixed size wrote it.
    for (int j : {0, 2, 3})
        for (int i = 0; i < 24; i++)
            if (q[bufs[j] + 24 * records[j] + i] != 0xcc) return fail("byte %d past the records was written", i);
    b->read_texels(&color, nullptr, &kWhole, (uint8_t*)px, 1024, 0x24000);
    for (int i = 0; i < kTexels; i++)
        if (px[i] != kCleared) return fail("texel %d changed under rasterizer discard", i);
    b->pool_fini(&pool);
    *n_floats = n;
    return 0;
}

}  // namespace

// Runs the parts in order on one 16 MiB heap, shuts the back end down and prints the summary only
// if every check passed and the validation layer raised no error. Returns 0 then and 1 otherwise.
int probe_vkexec() {
    // The probe runs with the validation layer unless the setting says otherwise.
    if (!cfg_is_set("QUIL_VK_VALIDATION")) plat_setenv("QUIL_VK_VALIDATION", "1");
    const GfxBackend* b = &gfx_vulkan_backend;
    uint64_t heap = 0;
    // Every part places its pools at fixed offsets from this base, up to heap + 0xe00000. Several
    // reuse a range, which works because each part closes its pool before the next one opens its
    // own.
    if (mem_set_heap_size(0x1000000, &heap) != 0 || !heap) {
        printf("probe-vkexec: FAILED: SetHeapSize 16 MiB\n");
        return 1;
    }
    uint64_t first = 0, last = 0;
    int w = 0, h = 0, inside = 0, xfer_bytes = 0, zero_bytes = 0, nvnx_bytes = 0, mirror_bytes = 0, xfb_floats = 0;
    DrawResult d;
    bool bad = false, sync_bad = false, draw_bad = false;
    // The sync part comes first, since all the others rely on fence waits being right. || stops at
    // the first failure, and bad keeps the later parts from starting.
    if (probe_vkexec_sync(b, heap, &first, &last) || test_present(b, heap, &w, &h)) bad = sync_bad = true;
    if (!bad && probe_vkexec_clear(b, heap, &inside)) bad = true;
    // The pipeline self-test runs before any census shader is drawn and counts as a draw check in
    // the failure line.
    if (!bad && (vk_pipeline_selftest() != 0 || test_draw(b, heap, &d))) bad = draw_bad = true;
    if (!bad && probe_vkexec_xfer(b, heap, &xfer_bytes)) bad = true;
    if (!bad && (test_c0() || test_zero(b, heap, &zero_bytes))) bad = true;
    if (!bad && (test_nvnx(b, heap, &nvnx_bytes) || test_mirror(b, heap, &mirror_bytes) ||
                 test_xfb(b, heap, &xfb_floats)))
        bad = true;
    // Also done after a failed part: work still in flight has to finish before the objects it uses
    // are destroyed.
    b->finish();
    vk_pipeline_shutdown();
    vk_exec_draw_shutdown();
    vk_exec_xfer_shutdown();
    vk_backend_shutdown();
    // Read after the shutdown calls, so that errors raised while objects are destroyed count as
    // well.
    const long errors = vk_validation_errors_total();
    char sv[96];
    vk_sync_validation_text(sv, sizeof sv);
    // The three values are pages compared, pages skipped because they were written since, and
    // pages that differ. A difference fails the probe even if all parts passed.
    int64_t verify[3] = {};
    vk_mem_verify_stats(verify);
    if (verify[2]) bad = true;
    // Validation errors alone are enough to fail; the line then says that every check passed and
    // gives their number.
    if (bad || errors) {
        printf("probe-vkexec: %s\n", sv);
        printf("probe-vkexec: FAILED (%s, %ld validation errors, %lld mirror pages differing from guest memory)\n",
               sync_bad ? "a sync check failed" : draw_bad ? "a draw check failed"
               : bad    ? "a check failed"
                        : "every check passed",
               errors, (long long)verify[2]);
        return 1;
    }
    // Both ends are included: fences prev + 1 to prev + 111 make 111 submissions, one more than
    // the 110 noted callbacks.
    const int subs = (int)(last - first + 1);
    const long callbacks = __atomic_load_n(&nran, __ATOMIC_ACQUIRE);
    printf("probe-vkexec: sync part passed (%d submissions, fences %llu..%llu, %d completion callbacks in submit order "
           "on the completion thread, guest word visible after fence_wait, finish drained, present %dx%d exact, 0 "
           "validation errors)\n",
           subs, (unsigned long long)first, (unsigned long long)last, (int)callbacks, w, h);
    printf("probe-vkexec: clear part passed (RGBA8 + D32 %dx%d: image clears outside a pass, scissored attachment "
           "clears in a pass on %d texels, read back exact, 0 validation errors)\n",
           kW, kH, inside);
    printf("probe-vkexec: draw part passed (pipeline self-test; one triangle of census pair %d changed %d of %d texels "
           "of the cleared RGBA8 target; %d census compute shaders dispatched; 0 validation errors)\n",
           d.tries, d.drawn, kTexels, d.dispatched);
    if (d.layouts_equal)
        printf("probe-vkexec: layout part passed (the same draw through independent sets 0 and 1 and the shared set "
               "0: %d of %d texels equal)\n",
               d.layouts_equal, kTexels);
    else
        printf("probe-vkexec: layout part skipped (no graphics pipeline library: shared set 0 only)\n");
    printf("probe-vkexec: xfer part passed (B2B between CPU-visible pools, B2T + T2B round trip and T2T of a %dx%d "
           "RGBA8 texture exact, CLEAR_TEX exact, event WRITE + ADD, timestamp and samples-passed reports in guest "
           "memory after fence_wait, %d bytes compared, 0 validation errors)\n",
           kSide, kSide, xfer_bytes);
    printf("probe-vkexec: indirect part passed (DrawElementsIndirect with GPU-copied arguments: count 3 texel-equal "
           "to the direct draw, count 0 draws nothing, %d texels compared; %d census compute shaders dispatched "
           "indirectly)\n",
           d.ind_draw_texels, d.ind_dispatches);
    printf("probe-vkexec: nvnx part passed (ClearBuffer then ReportValue in GPU order, a CPU-invisible pool fill "
           "copied out, Downsample 64x64 -> 32x32 within 1 of the 2x2 average, stencil view aspect of D24S8, %d "
           "bytes compared)\n",
           nvnx_bytes);
    // The value may be null when the setting is absent, and a null must not reach %s.
    const char* fix = cfg_value("QUIL_FIX_ZERO");
    printf("probe-vkexec: c0 and zero parts passed (c0 tables, dispatch size, point size and base instance at their "
           "offsets, unbound slots zero; %d bytes of an unwritten physical-pool texture read zero, "
           "QUIL_FIX_ZERO=%s)\n",
           zero_bytes, fix ? fix : "");
    if (mirror_bytes)
        printf("probe-vkexec: mirror part passed (B2B and fill in a VRAM mirror written back by the fence, a CPU "
               "write between submissions mirrored, CPU bytes beside a fill kept, %d bytes compared)\n",
               mirror_bytes);
    else
        printf("probe-vkexec: mirror part skipped (memory mode import)\n");
    if (xfb_floats)
        printf("probe-vkexec: transform feedback part passed (TR9's shader a2f7735bb66a8479: two draws in one Begin "
               "and End, the records in guest memory and through a GPU copy, a full buffer dropping the rest, an "
               "instanced draw, %d floats compared, target unchanged under discard)\n",
               xfb_floats);
    else
        printf("probe-vkexec: transform feedback part skipped (no VK_EXT_transform_feedback)\n");
    if (vk_mem_mode() == VK_MEM_VERIFY)
        printf("probe-vkexec: verify part passed (%lld pages of mirrors compared with guest memory after their "
               "submissions, %lld skipped as written since, 0 mismatches)\n",
               (long long)verify[0], (long long)verify[1]);
    else
        printf("probe-vkexec: verify part skipped (memory mode %s)\n",
               vk_mem_mode() == VK_MEM_MIRROR ? "mirror" : "import");
    printf("probe-vkexec: %s\n", sv);
    return 0;
}
