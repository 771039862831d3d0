// The replay checks of --probe-vkexec that need no shader: fences and completion callbacks,
// clears outside and inside a pass, and transfers, events and counter reports. Each writes its
// record stream itself, submits it through the back end's table and reads the results back from
// guest memory and textures; the first mismatch prints a failure line and ends the check.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/runtime/platform/plat.h"
#include "runtime/nvn/gfx.h"
#include "runtime/nvn/gfx_cmd.h"
#include "runtime/nvn/nvn.h"
#include "runtime/nvn/tex_layout.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_probe.h"

namespace {

constexpr uint64_t kWait = 5'000'000'000ull;
constexpr int32_t kRGBA8 = 37, kD32F = 52;

int fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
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
    memset(p, 0, sizeof *p);
    p->magic = MAGIC_POOL;
    p->flags = 0x22;
    p->mem = p->game_mem = (uint8_t*)(uintptr_t)mem;
    p->size = size;
}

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
    op_hdr h = {op, (uint32_t)(8 + ((n + 7) & ~size_t(7)))};
    memcpy(at, &h, sizeof h);
    memset(at + 8, 0, h.size - 8);
    if (n) memcpy(at + 8, payload, n);
    return at + h.size;
}
template <class P>
uint8_t* put(uint8_t* at, uint32_t op, const P& p) {
    return put(at, op, &p, sizeof p);
}

uint64_t handle_of(const void* stream) { return (uint64_t)(uintptr_t)stream; }

// The synchronisation check's completion callbacks.
uint64_t ran[118];
long nran, on_main;
uint32_t main_tid;
struct WordWrite {
    volatile uint32_t* word;
    uint32_t value;
} ww;
const op_hdr empty_stream[2] = {{OP_BEGIN, 8}, {OP_END, 8}};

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

int probe_vkexec_sync(const GfxBackend* b, uint64_t heap, uint64_t* first, uint64_t* last) {
    main_tid = plat_thread_id();
    nran = on_main = 0;
    uint64_t handles[2] = {handle_of(empty_stream), handle_of(empty_stream)};
    uint64_t prev = b->fence_done();
    *first = prev + 1;
    for (int i = 0; i < 100; i++) {
        vk_completion_add(prev + i + 1, note, (void*)(uintptr_t)(prev + i + 1));
        uint64_t f = b->submit(i % 3 ? handles : nullptr, i % 3);
        if (f != prev + i + 1)
            return fail("submission %d got fence %llu after %llu", i, (unsigned long long)f,
                        (unsigned long long)(prev + i));
        uint64_t done = b->fence_done();
        if (done > f)
            return fail("fence_done %llu ahead of the newest submission %llu", (unsigned long long)done,
                        (unsigned long long)f);
        if (b->fence_wait(f + 1, 0)) return fail("fence_wait of a value never submitted returned 1");
        if (i % 10 == 9) {
            if (!b->fence_wait(f, kWait)) return fail("fence_wait(%llu) timed out", (unsigned long long)f);
            done = b->fence_done();
            if (done < f)
                return fail("fence_done %llu after fence_wait(%llu)", (unsigned long long)done,
                            (unsigned long long)f);
            // Callbacks run on the completion thread; the wait returns after those of its fence.
            long n = __atomic_load_n(&nran, __ATOMIC_ACQUIRE);
            if (n != i + 1) return fail("%ld callbacks ran after fence_wait of submission %d", n, i);
        }
    }
    volatile uint32_t* word = (volatile uint32_t*)(uintptr_t)(heap + 0x1000);
    *word = 0;
    ww = {word, 0x5ec0de01};
    vk_completion_add(prev + 101, write_word, &ww);
    uint64_t f = b->submit(nullptr, 0);
    if (f != prev + 101) return fail("word submission got fence %llu", (unsigned long long)f);
    if (!b->fence_wait(f, kWait)) return fail("fence_wait of the word submission timed out");
    if (*word != 0x5ec0de01) return fail("guest word is %#x after fence_wait", *word);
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
        uint64_t want = prev + 1 + (uint64_t)i + (i >= 100 ? 1 : 0);
        if (ran[i] != want)
            return fail("callback %d ran for fence %llu, expected %llu", i, (unsigned long long)ran[i],
                        (unsigned long long)want);
    }
    if (on_main) return fail("%ld callbacks ran on the submitting thread", on_main);
    return 0;
}

int probe_vkexec_clear(const GfxBackend* b, uint64_t heap, int* inside) {
    static uint8_t stream[4096];
    static pool_t pool;
    static tex_t color, depth;
    cpu_pool(&pool, heap + 0x400000, 2ull << 20);
    if (b->pool_init(&pool) != 1) return fail("pool_init of a CPU-visible pool for the clear part");
    init_tex(&color, &pool, 0, kRGBA8, 256, 144, 100);
    init_tex(&depth, &pool, 0x100000, kD32F, 256, 144, 0x100064);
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
    at = put(at, OP_CLEAR_COLOR, rgba(0.2f, 0.4f, 0.6f, 1.0f));
    at = put(at, OP_CLEAR_DS, p_clear_ds{0.5f, 1, 0, 0xff});
    at = put(at, OP_SCISSOR, p_scissor{40, 24, 64, 32});
    at = put(at, OP_CLEAR_COLOR, rgba(1.0f, 0.0f, 0.0f, 1.0f));
    at = put(at, OP_CLEAR_DS, p_clear_ds{0.25f, 1, 0, 0xff});
    at = put(at, OP_SCISSOR, p_scissor{0, 0, 1048576, 1048576});
    put(at, OP_END, nullptr, 0);
    uint64_t h = handle_of(stream);
    if (!b->fence_wait(b->submit(&h, 1), kWait)) return fail("fence_wait of the clear submission timed out");
    static uint32_t cpx[256 * 144];
    static float dpx[256 * 144];
    NVNcopyRegion whole = {0, 0, 0, 256, 144, 1};
    b->read_texels(&color, nullptr, &whole, (uint8_t*)cpx, 1024, 0x24000);
    b->read_texels(&depth, nullptr, &whole, (uint8_t*)dpx, 1024, 0x24000);
    *inside = 0;
    for (int y = 0; y < 144; y++)
        for (int x = 0; x < 256; x++) {
            bool in = x >= 40 && x < 104 && y >= 24 && y < 56;
            uint32_t want = in ? 0xff0000ffu : 0xff996633u;
            uint32_t c = cpx[y * 256 + x];
            if (c != want) return fail("colour texel (%d,%d) is %08x, expected %08x", x, y, c, want);
            float dw = in ? 0.25f : 0.5f, d = dpx[y * 256 + x];
            if (d != dw) return fail("depth texel (%d,%d) is %g, expected %g", x, y, (double)d, (double)dw);
            *inside += in;
        }
    b->texture_release(&color);
    b->texture_release(&depth);
    b->pool_fini(&pool);
    return 0;
}

int probe_vkexec_xfer(const GfxBackend* b, uint64_t heap, int* bytes) {
    static uint8_t stream[4096];
    static pool_t pool;
    static tex_t ta, tb, tc;
    cpu_pool(&pool, heap + 0x800000, 1ull << 20);
    if (b->pool_init(&pool) != 1) return fail("pool_init of a CPU-visible pool for the xfer part");
    init_tex(&ta, &pool, 0x40000, kRGBA8, 64, 64, 201);
    init_tex(&tb, &pool, 0x60000, kRGBA8, 64, 64, 202);
    init_tex(&tc, &pool, 0x80000, kRGBA8, 64, 64, 203);
    if (ta.L.size > 0x20000 || tb.L.size > 0x20000 || tc.L.size > 0x20000)
        return fail("xfer textures exceed their pool slots");
    uint8_t* m = pool.mem;
    uint64_t g = (uint64_t)(uintptr_t)m;
    for (int i = 0; i < 4096; i++) m[i] = (uint8_t)((7 * i + 3) % 256);
    memset(m + 0x1000, 0, 0x1000);
    uint32_t* img = (uint32_t*)(m + 0x2000);
    for (uint32_t i = 0; i < 4096; i++) img[i] = (i % 256) * 0x01010101u + (i * 65536u);
    memset(m + 0x6000, 0, 0x4000);
    memset(m + 0xa000, 0, 0x4000);
    *(uint32_t*)(m + 0xe000) = 0;
    NVNcounterData* ts = (NVNcounterData*)(m + 0xe100);
    NVNcounterData* sp = (NVNcounterData*)(m + 0xe200);
    *ts = {99, 0};
    *sp = {99, 0};
    NVNcopyRegion r = {0, 0, 0, 64, 64, 1};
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
    at = put(at, OP_SIGNAL_EVENT, p_signal_event{g + 0xe000, NVN_EVENT_SIGNAL_MODE_WRITE, 7});
    at = put(at, OP_SIGNAL_EVENT, p_signal_event{g + 0xe000, NVN_EVENT_SIGNAL_MODE_ADD, 5});
    at = put(at, OP_REPORT_COUNTER, p_report_counter{0, g + 0xe100});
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
    b->read_texels(&ta, nullptr, &r, (uint8_t*)px, 256, 0x4000);
    for (int i = 0; i < 4096; i++)
        if (px[i] != img[i]) return fail("read_texels of the copied texture, texel %d is %08x", i, px[i]);
    b->read_texels(&tc, nullptr, &r, (uint8_t*)px, 256, 0x4000);
    for (int i = 0; i < 4096; i++)
        if (px[i] != 0xff996633u) return fail("CLEAR_TEX texel %d is %08x, expected %08x", i, px[i], 0xff996633u);
    uint32_t ev = *(volatile uint32_t*)(m + 0xe000);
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
