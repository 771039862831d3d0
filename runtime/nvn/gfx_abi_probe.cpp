// --probe-gfx-abi: the host state of every NVN object fits in the guest object the game allocates,
// and the guest-memory write watch and the freeze and thaw of idle 2 MiB regions report exactly
// the pages written.
#include <cstddef>
#include <cstdio>

#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/probe.h"

// One row: the names of the host struct and the NVN type as text, the host struct's size, and the
// bytes reserved in the guest object.
#define NVN_FIT_ROW(host, nvn, reserved) {#host, #nvn, sizeof(host), reserved}
// The length is fixed at 28. A row removed without lowering it leaves a zeroed entry with no spare
// bytes and a null name, which tightest_fit could pick.
const NvnFit nvn_fits[28] = {
    NVN_FIT_ROW(dev_builder_t, NVNdeviceBuilder, NVN_SIZE_DEVICE_BUILDER),
    NVN_FIT_ROW(dev_t_, NVNdevice, NVN_SIZE_DEVICE),
    NVN_FIT_ROW(queue_builder_t, NVNqueueBuilder, NVN_SIZE_QUEUE_BUILDER),
    NVN_FIT_ROW(queue_t, NVNqueue, NVN_SIZE_QUEUE),
    NVN_FIT_ROW(pool_builder_t, NVNmemoryPoolBuilder, NVN_SIZE_MEMORY_POOL_BUILDER),
    NVN_FIT_ROW(pool_t, NVNmemoryPool, NVN_SIZE_MEMORY_POOL),
    NVN_FIT_ROW(dpool_t, NVNtexturePool, NVN_SIZE_TEXTURE_POOL),
    NVN_FIT_ROW(dpool_t, NVNsamplerPool, NVN_SIZE_SAMPLER_POOL),
    NVN_FIT_ROW(tex_builder_t, NVNtextureBuilder, NVN_SIZE_TEXTURE_BUILDER),
    NVN_FIT_ROW(tex_t, NVNtexture, NVN_SIZE_TEXTURE),
    NVN_FIT_ROW(view_t, NVNtextureView, NVN_SIZE_TEXTURE_VIEW),
    NVN_FIT_ROW(samp_builder_t, NVNsamplerBuilder, NVN_SIZE_SAMPLER_BUILDER),
    NVN_FIT_ROW(samp_t, NVNsampler, NVN_SIZE_SAMPLER),
    NVN_FIT_ROW(prog_t, NVNprogram, NVN_SIZE_PROGRAM),
    NVN_FIT_ROW(sync_t, NVNsync, NVN_SIZE_SYNC),
    NVN_FIT_ROW(ev_builder_t, NVNeventBuilder, NVN_SIZE_EVENT_BUILDER),
    NVN_FIT_ROW(ev_t, NVNevent, NVN_SIZE_EVENT),
    NVN_FIT_ROW(win_builder_t, NVNwindowBuilder, NVN_SIZE_WINDOW_BUILDER),
    NVN_FIT_ROW(win_t, NVNwindow, NVN_SIZE_WINDOW),
    NVN_FIT_ROW(cmd_t, NVNcommandBuffer, NVN_SIZE_COMMAND_BUFFER),
    NVN_FIT_ROW(color_st, NVNcolorState, NVN_SIZE_COLOR_STATE),
    NVN_FIT_ROW(chmask_st, NVNchannelMaskState, NVN_SIZE_CHANNEL_MASK_STATE),
    NVN_FIT_ROW(blend_st, NVNblendState, NVN_SIZE_BLEND_STATE),
    NVN_FIT_ROW(ms_st, NVNmultisampleState, NVN_SIZE_MULTISAMPLE_STATE),
    NVN_FIT_ROW(poly_st, NVNpolygonState, NVN_SIZE_POLYGON_STATE),
    NVN_FIT_ROW(ds_st, NVNdepthStencilState, NVN_SIZE_DEPTH_STENCIL_STATE),
    NVN_FIT_ROW(va_st, NVNvertexAttribState, NVN_SIZE_VERTEX_ATTRIB_STATE),
    NVN_FIT_ROW(vs_st, NVNvertexStreamState, NVN_SIZE_VERTEX_STREAM_STATE),
};
#undef NVN_FIT_ROW

namespace {

ProbeTally tally;

// Judges only the checks made since the caller saved the failure count, so an earlier failure does
// not spoil a later group.
const char* verdict(int failures_before) { return tally.failures == failures_before ? "ok" : "FAIL"; }

constexpr uint64_t kRegion = 0x200000;
// Page addresses from the latest watch call. The buffer is shared and refilled from the start, so
// results must be checked before the next call.
uint64_t pages[8];

// Reports the pages written since they were last reported and marks them reported. room must not
// exceed the 8 entries of pages. Callers drop the result of a first call to clear earlier writes,
// so that the next one counts only the pokes in between.
uint64_t watch(uint64_t addr, uint64_t size, uint64_t room = 8) { return mem_written_pages(addr, size, pages, room); }
// volatile keeps the store in the program even if nothing reads it back; the write itself, and the
// fault it may cause, is what is tested.
void poke(uint64_t addr, uint8_t v) { *(volatile uint8_t*)addr = v; }
uint8_t peek(uint64_t addr) { return *(volatile uint8_t*)addr; }
int state(uint64_t addr, uint64_t limit, uint64_t* end = nullptr) { return plat_mem_state(addr, limit, end); }
int state(uint64_t addr) { return plat_mem_state(addr, addr + 4096, nullptr); }

// The row with the least room to spare. That every host state fits is a static_assert, so it is
// not checked again here.
const NvnFit* tightest_fit() {
    const NvnFit* tightest = nullptr;
    for (const NvnFit& f : nvn_fits)
        if (!tightest || f.reserved - f.size < tightest->reserved - tightest->size) tightest = &f;
    return tightest;
}

void heap_watch(uint64_t H) {
    const int before = tally.failures;
    watch(H, kRegion);
    poke(H + 0x5000, 1);
    uint64_t n = watch(H, kRegion);
    tally.check(n == 1 && pages[0] == H + 0x5000, "heap write: %llu pages reported (want 1 at %#llx)",
                (unsigned long long)n, (unsigned long long)(H + 0x5000));
    printf("write-watch: heap page written once: %llu reported at +%#llx\n", (unsigned long long)n,
           (unsigned long long)(n >= 1 && n != ~0ull ? pages[0] - H : 0));
    n = watch(H, kRegion);
    tally.check(n == 0, "second call reported %llu pages (want 0)", (unsigned long long)n);
    printf("write-watch: second call: %llu reported\n", (unsigned long long)n);
    poke(H + 0x7000, 1);
    poke(H + 0x9000, 1);
    poke(H + 0xA000, 1);
    // The initialisers run left to right, so a is the first query. It takes two of the three
    // pages; the one that did not fit must stay pending for b, not be lost.
    uint64_t a = watch(H, kRegion, 2), b = watch(H, kRegion, 6);
    printf("write-watch: three pages written, max 2: %llu then %llu\n", (unsigned long long)a, (unsigned long long)b);
    tally.check(a == 2 && b == 1, "max 2 reported %llu, then %llu (want 2, 1)", (unsigned long long)a,
                (unsigned long long)b);
    printf("write-watch: heap: %s\n", verdict(before));
}

void heap_freeze(uint64_t H) {
    const int before = tally.failures;
    watch(H, kRegion);
    tally.check(mem_freeze(H) == 1 && mem_frozen(H), "freeze of an idle committed 2 MiB region");
    tally.check(state(H) == PLAT_PROT_READ, "frozen region is not read-only");
    // The region is read-only now, so this store faults. It must thaw the region and then
    // complete, which the 0x5A read back shows.
    poke(H + 0x3000, 0x5A);
    tally.check(!mem_frozen(H) && peek(H + 0x3000) == 0x5A, "a write into a frozen region did not thaw it");
    uint64_t n = watch(H, kRegion);
    tally.check(n == 1 && pages[0] == H + 0x3000, "write after a thaw: %llu pages reported (want 1)",
                (unsigned long long)n);
    tally.check(mem_freeze(H) == 1, "refreeze after a write thaw");
    // Naming one page thaws the whole region around it and also holds it thawed: the next
    // mem_freeze must answer 0.
    mem_thaw(H + 0x6000, 4096);
    tally.check(!mem_frozen(H) && mem_freeze(H) == 0, "mem_thaw did not thaw and hold the region");
    poke(H + 0x6000, 1);
    printf("write-watch: frozen region thawed by a write (reported once) and by mem_thaw (held): %s\n",
           verdict(before));
}

// 0 when the physical memory could not be mapped (nothing past that point can run).
bool alias_holes(uint64_t A) {
    // R is M rounded down to 2 MiB. With A aligned to 2 MiB, R equals A, only 0x10000 to 0x13fff
    // of it gets mapped here, and the reserved remainder forms the holes.
    uint64_t M = A + 0x10000, R = M & ~(kRegion - 1);
    if (!tally.check(mem_map_physical(M, 0x4000) == 0, "MapPhysicalMemory")) return false;
    int before = tally.failures;
    watch(M, 0x4000);
    poke(A + 0x11000, 1);
    uint64_t n = watch(M, 0x4000);
    tally.check(n == 1 && pages[0] == A + 0x11000, "alias write: %llu pages reported (want 1)", (unsigned long long)n);
    uint64_t again = watch(M, 0x4000);
    tally.check(again == 0, "alias: second call reported %llu pages", (unsigned long long)again);
    printf("write-watch: alias page written once: reported %llu, then %llu: %s\n", (unsigned long long)n,
           (unsigned long long)again, verdict(before));
    before = tally.failures;
    tally.check(mem_freeze(R) == 1 && mem_frozen(R), "freeze of a 2 MiB region with reserved holes");
    tally.check(state(M) == PLAT_PROT_READ, "its committed pages are not read-only");
    poke(A + 0x12000, 0x33);
    tally.check(!mem_frozen(R) && peek(A + 0x12000) == 0x33, "a write did not thaw the region with holes");
    uint64_t end = 0;
    // end shows that all four mapped pages became writable as one run, not only the page that was
    // written.
    tally.check(state(M, A + 0x14000, &end) == PLAT_PROT_RW && end == A + 0x14000,
                "the thawed pages are not read-write");
    // First page past the mapping: 0x10000 + 0x4000 = 0x14000. Thawing must change protection on
    // committed pages only.
    tally.check(state(A + 0x14000) == PLAT_MEM_RESERVED, "a hole got committed");
    printf("write-watch: region with reserved holes frozen and thawed by a write: %s\n", verdict(before));
    tally.check(mem_unmap_physical(M, 0x4000) == 0, "UnmapPhysicalMemory");
    return true;
}

bool whole_region(uint64_t A) {
    // 0x600000 is three regions above B, so W is aligned to 2 MiB and clear of the pages
    // alias_holes used.
    uint64_t B = A & ~(kRegion - 1), W = B + 0x600000;
    if (!tally.check(mem_map_physical(W, kRegion) == 0, "MapPhysicalMemory of a whole region")) return false;
    const int before = tally.failures;
    watch(W, kRegion);
    tally.check(mem_freeze(W) == 1, "freeze of a whole region");
    poke(B + 0x601000, 0x44);
    tally.check(!mem_frozen(W) && peek(B + 0x601000) == 0x44, "a write did not thaw the whole region");
    tally.check(mem_freeze(W) == 1 && state(W) == PLAT_PROT_READ, "refreeze of a whole region");
    poke(B + 0x602000, 0x45);
    tally.check(!mem_frozen(W) && state(W) == PLAT_PROT_RW, "thaw of a refrozen whole region");
    // Punches a 16 KiB hole, W + 0x10000 to W + 0x13fff, into a region that was fully committed at
    // the last freeze. The next freeze must notice it and protect the pages past it without
    // committing it.
    tally.check(mem_unmap_physical(B + 0x610000, 0x4000) == 0, "UnmapPhysicalMemory inside a whole region");
    watch(W, kRegion);
    tally.check(mem_freeze(W) == 1, "freeze after a hole appeared in a whole region");
    tally.check(state(B + 0x610000) == PLAT_MEM_RESERVED, "the freeze committed the hole");
    tally.check(state(B + 0x620000) == PLAT_PROT_READ, "pages past the hole are not read-only");
    poke(B + 0x603000, 0x46);
    tally.check(!mem_frozen(W) && peek(B + 0x603000) == 0x46, "a write did not thaw the region with the new hole");
    tally.check(state(B + 0x610000) == PLAT_MEM_RESERVED, "the thaw committed the hole");
    // The two pieces around the hole: 0x10000 bytes below it, then the rest from 0x14000 on, where
    // 0x14000 + 0x1EC000 = 0x200000 is the end of the region.
    tally.check(mem_unmap_physical(W, 0x10000) == 0 && mem_unmap_physical(B + 0x614000, 0x1EC000) == 0,
                "UnmapPhysicalMemory of the rest");
    printf("write-watch: whole region refrozen without a query, and a new hole seen at the next freeze: %s\n",
           verdict(before));
    return true;
}

}  // namespace

int probe_gfx_abi() {
    const NvnFit* tight = tightest_fit();
    printf(
        "gfx-abi: %zu layouts fit, checked when built (tightest %s, %zu bytes spare), cmd_t inline fields at "
        "+%#zx/+%#zx, NVNtextureView %zu bytes\n",
        sizeof nvn_fits / sizeof nvn_fits[0], tight->host, tight->reserved - tight->size, offsetof(cmd_t, inline_cur),
        offsetof(cmd_t, inline_end), sizeof(view_t));
    const RtGuestLayout* L = mem_layout();
    uint64_t H = 0;
    tally.check(mem_set_heap_size(kRegion, &H) == 0 && H == L->heap.base, "SetHeapSize 2 MiB");
    // H stays 0 when the heap could not be set; the heap checks are then skipped and the alias
    // checks still run.
    if (H) {
        heap_watch(H);
        heap_freeze(H);
    }
    // Order matters: alias_holes unmaps its pages before whole_region maps its own, and a false
    // from the first skips the second. The false comes from a check that tally has counted, so the
    // early stop still shows in the summary.
    if (alias_holes(L->alias.base) && whole_region(L->alias.base)) {
        // ~0 marks memory outside the watch, distinct from 0, which means watched but not written.
        tally.check(mem_written_pages(0x7010000000ull, 4096, pages, 8) == ~0ull, "kernel region is not write-watched");
        uint64_t h0 = 0;
        tally.check(mem_set_heap_size(0, &h0) == 0, "SetHeapSize 0");
    } else {
        printf("gfx-abi: stopped, the remaining checks need the physical memory mapped\n");
    }
    return tally.summary("probe-gfx-abi");
}
