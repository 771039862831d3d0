// --selftest: the runtime core on this machine, without the game's files and without the guest.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/probe.h"

namespace {

// Checks the processor, the module layout, function dispatch, the kernel-region allocator and the
// guest memory calls, printing a report as it goes. rt_selftest drives the run: processor and
// layout come first, then a host probe is registered, the host functions are sealed and the linked
// modules are looked up in the resulting table. The allocator and the memory services follow.
// Failures gather in the shared tally instead of ending the run, and the tally decides the exit
// status, 0 or 1.
ProbeTally tally;
int host_probe_hits;

// Leaves two traces for rt_selftest: the counter shows that the call arrived exactly once, and 42
// in x[0] must come back as rt_call's result.
void host_probe(Cpu* c) {
    host_probe_hits++;
    c->x[0] = 42;
}

void check_processor() {
    __builtin_cpu_init();
    bool ok = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
    printf("cpu: x86-64-v3 (AVX2, FMA, BMI2) %s\n", ok ? "present" : "MISSING");
    if (!ok) tally.fail("  FAIL: the lifted code is built for x86-64-v3");
}

void check_layout() {
    printf("layout: %d modules\n", rt_layout_count);
    for (int i = 0; i < rt_layout_count; i++) {
        const RtLayoutEntry& r = rt_layout[i];
        unsigned long long end = r.base + r.size;
        printf("  %-8s base %#llx  size %#10llx  end %#llx\n", r.name, (unsigned long long)r.base,
               (unsigned long long)r.size, end);
        if (r.size == 0) tally.fail("  FAIL: %s has size 0", r.name);
        if (r.base & 0xffff) tally.fail("  FAIL: %s base is not 64 KiB aligned", r.name);
        if (end > 0x7010000000ull) tally.fail("  FAIL: %s reaches into the kernel region", r.name);
        if (i > 0) {
            const RtLayoutEntry& p = rt_layout[i - 1];
            if (r.base <= p.base) tally.fail("  FAIL: %s base is not above %s", r.name, p.name);
            // Needs the ascending order tested just above. Modules may touch: a base equal to the
            // previous end passes.
            if (r.base < p.base + p.size) tally.fail("  FAIL: %s overlaps %s", p.name, r.name);
        }
        uint64_t e;
        // Probes just the first byte of the module; the end that the call reports in e is not
        // used.
        if (plat_mem_state(r.base, r.base + 1, &e) != PLAT_MEM_RESERVED)
            tally.fail("  FAIL: %s is not inside the reserved module window", r.name);
    }
    const RtGuestLayout* L = mem_layout();
    printf("guest memory: aslr %#llx+%#llx stack %#llx heap %#llx alias %#llx+%#llx kernel %#llx host functions %#llx\n",
           (unsigned long long)L->aslr.base, (unsigned long long)L->aslr.size, (unsigned long long)L->stack.base,
           (unsigned long long)L->heap.base, (unsigned long long)L->alias.base, (unsigned long long)L->alias.size,
           (unsigned long long)L->kernel.base, (unsigned long long)L->hostfn.base);
    // Expects heap, alias and modules in that order, each ending at or below the start of the
    // next.
    if (L->alias.base + L->alias.size > rt_layout[0].base || L->heap.base + L->heap.size > L->alias.base)
        tally.fail("  FAIL: guest regions overlap");
}

// Function starts dispatch to their own functions; nothing else dispatches.
void check_module(const RtModule& m) {
    const RtLayoutEntry* row = nullptr;
    for (int i = 0; i < rt_layout_count; i++)
        if (strcmp(rt_layout[i].name, m.name) == 0) row = &rt_layout[i];
    // The row is matched by name, so a module absent from the layout fails here too, as does one
    // whose linked base or size differs.
    if (!row || row->base != m.base || row->size != m.size)
        tally.fail("  FAIL: %s: linked base/size differ from the layout", m.name);
    int bad = 0;
    // bad goes up on a mismatch alone, because && skips the increment after a good lookup. The
    // first five are printed, the rest just counted.
    for (uint64_t i = 0; i < m.count; i++)
        if (rt_dispatch_lookup(m.addrs[i]) != m.fns[i] && bad++ < 5)
            printf("  FAIL: %s_fn_addrs[%llu] %#llx does not dispatch to its function\n", m.name, (unsigned long long)i,
                   (unsigned long long)m.addrs[i]);
    // A module adds one failure here however many of its addresses are wrong.
    if (bad) tally.failures++;
    uint64_t stray = 0;
    for (uint64_t i = 0; i < m.count; i++) {
        uint64_t a = m.addrs[i];
        stray += rt_dispatch_lookup(a + 2) != nullptr;
        // The word after a start may itself be a start, so it is skipped when the next entry is
        // exactly there. With starts 0x1000 and 0x1004, 0x1004 is not probed as a stray of the
        // first. This relies on the addresses being in ascending order.
        if (i + 1 >= m.count || m.addrs[i + 1] != a + 4) stray += rt_dispatch_lookup(a + 4) != nullptr;
    }
    stray += rt_dispatch_lookup(m.base - 4) != nullptr;
    if (stray)
        tally.fail("  FAIL: %s: %llu addresses that are not function starts dispatch to a function", m.name,
                   (unsigned long long)stray);
    printf("  %-8s %8llu functions, first %#llx, last %#llx: %s\n", m.name, (unsigned long long)m.count,
           (unsigned long long)(m.count ? m.addrs[0] : 0), (unsigned long long)(m.count ? m.addrs[m.count - 1] : 0),
           bad || stray ? "FAIL" : "ok");
}

// Runs as one script: later steps rely on the mappings and marker values left by earlier ones, so
// steps cannot be moved or dropped alone. The starting failure count lets the last line judge this
// section by itself.
void check_memory_services() {
    const RtGuestLayout* L = mem_layout();
    const int before = tally.failures;
    const uint64_t A = L->alias.base, S = L->stack.base;
    RtMemoryInfo q;
    uint64_t heap = 0, v = 0;
    if (mem_set_heap_size(0x400000, &heap) || heap != L->heap.base)
        tally.fail("  FAIL: SetHeapSize 4 MiB");
    else memset((void*)heap, 0xAB, 0x400000);
    mem_query(L->heap.base + 0x1000, &q);
    if (q.base != L->heap.base || q.size != 0x400000 || q.state != ST_NORMAL || q.perm != 3)
        tally.fail("  FAIL: QueryMemory on the heap");
    // 3 MiB must be refused and leave the heap at 4 MiB, since the used-memory sum below counts on
    // that size.
    if (mem_set_heap_size(0x300000, nullptr) == 0)
        tally.fail("  FAIL: SetHeapSize accepts a size that is not a 2 MiB multiple");
    if (mem_map_physical(A + 0x100000, 0x10000))
        tally.fail("  FAIL: MapPhysicalMemory");
    else *(volatile uint32_t*)(A + 0x108000) = 0x1234;
    // The new range, offsets 0xfc000 to 0x11c000, encloses the mapped 0x100000 to 0x110000. Pages
    // already present must keep their contents, which the marker at 0x108000 shows.
    if (mem_map_physical(A + 0xfc000, 0x20000) || *(volatile uint32_t*)(A + 0x108000) != 0x1234)
        tally.fail("  FAIL: MapPhysicalMemory over a mapped range lost its contents");
    mem_query(A + 0x100000, &q);
    if (q.base != A + 0xfc000 || q.size != 0x20000 || q.state != ST_NORMAL)
        tally.fail("  FAIL: QueryMemory on mapped alias pages");
    mem_info(7, &v);
    // 0x400000 of heap plus 0x20000 of alias pages; the overlap of the two map calls must count
    // once.
    if (v != 0x420000) tally.fail("  FAIL: GetInfo 7 (used memory) %#llx", (unsigned long long)v);
    *(volatile uint8_t*)(A + 0x100008) = 0x99;
    // The marker at offset 8 must arrive with the copy. The value then written at offset 0x10
    // through the stack address is what the unmap below has to bring back.
    if (mem_map(S + 0x100000, A + 0x100000, 0x4000) || *(volatile uint8_t*)(S + 0x100008) != 0x99)
        tally.fail("  FAIL: MapMemory alias -> stack did not copy");
    else *(volatile uint32_t*)(S + 0x100010) = 0x5678;
    mem_query(S + 0x100000, &q);
    if (q.base != S + 0x100000 || q.size != 0x4000 || q.state != ST_STACK)
        tally.fail("  FAIL: QueryMemory on a moved stack");
    mem_query(A + 0x100000, &q);
    // While its pages are lent to the stack, the source stays in the map as a block of its own
    // with no permissions.
    if (q.base != A + 0x100000 || q.state != ST_NORMAL || q.perm != 0)
        tally.fail("  FAIL: QueryMemory on a moved stack's source");
    if (mem_unmap_physical(A + 0x100000, 0x4000) == 0) tally.fail("  FAIL: UnmapPhysicalMemory under a moved stack");
    if (mem_unmap(S + 0x100000, A + 0x100000, 0x4000) || *(volatile uint32_t*)(A + 0x100010) != 0x5678)
        tally.fail("  FAIL: UnmapMemory did not copy the stack back");
    if (mem_unmap_physical(A + 0xfc000, 0x20000)) tally.fail("  FAIL: UnmapPhysicalMemory");
    mem_query(A + 0x100000, &q);
    // With the last page gone, the free pieces must merge again into one block spanning the whole
    // alias region.
    if (q.state != ST_FREE || q.base != A || q.size != L->alias.size)
        tally.fail("  FAIL: QueryMemory on the free alias region");
    // Offset 0x100010 held 0x5678 before the unmap, so reading zero shows that old contents do not
    // return.
    bool zeroed = mem_map_physical(A + 0x100000, 0x1000) == 0 && *(volatile uint32_t*)(A + 0x100010) == 0;
    if (!zeroed || mem_unmap_physical(A + 0x100000, 0x1000))
        tally.fail("  FAIL: remapped physical memory is not zeroed");
    if (mem_map_physical(A + 0x100000, 0x100000000ull) != MEM_LIMIT)
        tally.fail("  FAIL: MapPhysicalMemory beyond the pool is not LimitReached");
    mem_query(0x7020000040ull, &q);
    if (q.state != ST_INACCESSIBLE || q.base != 0x7020000000ull)
        tally.fail("  FAIL: QueryMemory on the host-function window");
    mem_query(A + L->alias.size + 0x1000, &q);
    if (q.state != ST_CODE || q.base != A + L->alias.size) tally.fail("  FAIL: QueryMemory on host memory");
    if (mem_set_heap_size(0, nullptr)) tally.fail("  FAIL: SetHeapSize 0");
    printf("memory: heap, physical memory, stack move, QueryMemory, GetInfo: %s\n",
           tally.failures != before ? "FAIL" : "ok");
}

}  // namespace

int rt_selftest() {
    static RtModule mods[16];
    int n = rt_linked_modules(mods, 16);
    check_processor();
    check_layout();

    // Registered ahead of the seal, so that the lookups and the rt_call below can find it.
    uint64_t probe = hostfn_register("<selftest probe>", host_probe);
    uint64_t t0 = plat_now_ns();
    hostfn_seal();
    double ms = (plat_now_ns() - t0) / 1e6;
    RtDispatchStats st;
    rt_dispatch_stats(&st);
    printf("dispatch: %d modules linked, table covers %#llx-%#llx: %llu slots, %.1f MiB reserved, built in %.0f ms\n", n,
           (unsigned long long)st.lo, (unsigned long long)st.hi, (unsigned long long)st.slots,
           st.table_bytes / 1048576.0, ms);
    uint64_t total = 0;
    for (int i = 0; i < n; i++) {
        check_module(mods[i]);
        total += mods[i].count;
    }
    printf("  total    %8llu functions\n", (unsigned long long)total);
    if (st.functions == 0) tally.fail("  FAIL: no functions linked");

    Cpu* c = (Cpu*)plat_aligned_alloc(sizeof(Cpu), 64);
    memset(c, 0, sizeof *c);
    uint64_t r = rt_call(c, probe, 1, 7ull);
    // x[30] was cleared by the memset and must be zero again after the call.
    if (r != 42 || host_probe_hits != 1 || !rt_dispatch_lookup(probe) || c->x[30] != 0)
        tally.fail("  FAIL: a registered host function does not dispatch through rt_call");
    if (rt_dispatch_lookup(probe + 16)) tally.fail("  FAIL: an unregistered host-function address dispatches");
    if (!rt_dispatch_lookup(HOSTFN_SENTINEL)) tally.fail("  FAIL: the rt_call return sentinel is not registered");
    plat_aligned_free(c);

    // Skipped without functions, which also keeps the division by total from dividing by zero.
    if (total) {
        uint64_t t = plat_now_ns(), found = 0;
        for (int i = 0; i < n; i++)
            for (uint64_t j = 0; j < mods[i].count; j++) found += rt_dispatch_lookup(mods[i].addrs[j]) != nullptr;
        double ns = (double)(plat_now_ns() - t) / (double)total;
        printf("lookup: %.1f ns per function start (address order)\n", found ? ns : 0.0);
    }

    uint64_t a = mem_kernel_alloc(512, 16), b = mem_kernel_alloc(8192, 4096);
    if (a < 0x7010000000ull || a >= 0x7020000000ull || (b & 0xfff) || a == b)
        tally.fail("  FAIL: kernel-region allocation");
    mem_kernel_free(a, 512);
    // An equal request straight after the free must get the same address back.
    if (mem_kernel_alloc(512, 16) != a) tally.fail("  FAIL: a freed kernel-region block is not reused");

    check_memory_services();

    float used, tot, proc;
    plat_mem_info(&used, &tot, &proc);
    // A negative value means no working-set figure, and the line is left out.
    if (proc >= 0) printf("process: working set %.0f MiB\n", proc);
    printf("selftest: %s (%d failures)\n", tally.failures ? "FAILED" : "passed", tally.failures);
    return tally.failures ? 1 : 0;
}
