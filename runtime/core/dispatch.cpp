// Guest dispatch: the flat table over the modules' span and the hash of host functions.
#include "runtime/core/dispatch.h"

#include <cstdio>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/rt.h"

// Turns guest addresses into host function pointers and calls them. At start-up host functions go
// into a hash, then rt_dispatch_init checks the modules, writes one table slot per guest
// instruction word from the lowest function entry to the highest, and sets g_ready, after which
// registration is refused. A lookup tries the table first and the hash second; an address found in
// neither ends the process with a message. The rows below are read by position in
// rt_linked_modules, so their order must stay main, subsdk0, sdk.
const RtLayoutEntry rt_layout[] = {
    {"main", 0x7000000000ull, 0x818000ull},
    {"subsdk0", 0x7000a00000ull, 0x69a000ull},
    {"sdk", 0x7001200000ull, 0xdbd000ull},
};
const int rt_layout_count = 3;

// Read by the assembly fast path: {slot, anchor, lo, slots}.
struct DispatchTable {
    // Each slot holds a host function's distance from anchor, with 0 for no function. The assembly
    // reads these four fields, so their order and widths must not change alone.
    const uint32_t* slot;
    uint64_t anchor;
    uint64_t lo;
    uint64_t slots;
};
extern "C" {
__attribute__((visibility("hidden"))) DispatchTable rt_dispatch_table;
void rt_dispatch_slow(Cpu* c);
void rt_dispatch_preempt(Cpu* c);
uint8_t fnprof_on;
}

namespace {

constexpr int kHostCap = 8192;
// Half of kHostCap, so a probe always meets an empty slot; the unbounded loop in rt_register_host
// depends on that.
constexpr uint64_t kHostMax = 4096;

struct HostEntry {
    uint64_t addr;
    GuestFn fn;
};

HostEntry g_host[kHostCap];
uint64_t g_nhost;
const RtModule* g_mods[16];
int g_nmods;
uint64_t g_functions;
uint64_t g_table_bytes;
uint8_t g_ready;

// The shift by 51 leaves 13 bits, 0 to 8191, which is exactly kHostCap; the two must change
// together.
unsigned host_index(uint64_t a) { return (unsigned)(((a >> 2) * 0x9E3779B97F4A7C15ull) >> 51); }

GuestFn flat_lookup(uint64_t pc) {
    const DispatchTable& d = rt_dispatch_table;
    uint64_t i = pc - d.lo;
    // Rotating right by two moves the low address bits to the top, so one comparison rejects
    // misaligned, too low and too high addresses. With pc = lo + 8 the index is 2; with lo + 2 it
    // is 2^63, and with lo - 4 it is 2^62 - 1. Before the table exists slots is 0 and everything
    // misses.
    i = (i >> 2) | (i << 62);
    if (i >= d.slots) return nullptr;
    uint32_t v = d.slot[i];
    return v ? (GuestFn)(d.anchor + v) : nullptr;
}

GuestFn hash_lookup(uint64_t pc) {
    unsigned i = host_index(pc);
    for (int n = 0; n < kHostCap; n++, i = (i + 1) & (kHostCap - 1)) {
        // Address 0 marks a free slot, and entries are never removed, so the first free slot
        // proves that pc is not registered.
        if (g_host[i].addr == 0) return nullptr;
        if (g_host[i].addr == pc) return g_host[i].fn;
    }
    return nullptr;
}

[[noreturn]] void dispatch_fail(Cpu* c) {
    uint64_t pc = c->pc;
    if (!g_ready) rt_fatal("rt_dispatch to %#llx before rt_dispatch_init", (unsigned long long)pc);
    const char* why = (pc & 3) ? "misaligned address"
                      : module_at(pc) ? "not a function start"
                                      : "outside every module, no host function registered";
    // Two buffers, because both names are used in the same message.
    char a[64], b[64];
    rt_fatal("rt_dispatch: no function at guest pc %s: %s (lr %s)", rt_guest_name(pc, a, sizeof a), why,
             rt_guest_name(c->x[30], b, sizeof b));
}

// Module tables of this build (platform_modules/); tests may replace them.
const RtModule* g_linked_override;
// -1 means no replacement; 0 is a valid replacement by an empty set.
int g_linked_override_n = -1;

}  // namespace

extern "C" void fnprof_hit(uint64_t, uint64_t, uint64_t) {}

// Searches the hash alone, so it is meant for a pc that the flat table has already missed.
extern "C" void rt_dispatch_slow(Cpu* c) {
    GuestFn fn = g_ready ? hash_lookup(c->pc) : nullptr;
    if (!fn) dispatch_fail(c);
    fn(c);
}

extern "C" void rt_dispatch_preempt(Cpu* c) {
    // The first word of the thread record is its preemption request.
    while (__atomic_load_n((const int*)c->thread, __ATOMIC_ACQUIRE)) kern_checkpoint();
    // The table is consulted once the request is clear, with the pc the record holds at that
    // moment.
    GuestFn fn = flat_lookup(c->pc);
    if (!fn) return rt_dispatch_slow(c);
    fn(c);
}

GuestFn rt_dispatch_lookup(uint64_t pc) {
    if (!g_ready) return nullptr;
    GuestFn fn = flat_lookup(pc);
    return fn ? fn : hash_lookup(pc);
}

// The end of a module is exclusive. Subtracting the base before comparing avoids forming base +
// size, which could wrap.
const RtModule* module_at(uint64_t pc) {
    for (int i = 0; i < g_nmods; i++)
        if (pc >= g_mods[i]->base && pc - g_mods[i]->base < g_mods[i]->size) return g_mods[i];
    return nullptr;
}

// With the layout above, 0x7000a00010 becomes "0x7000a00010 (subsdk0+0x10)". A text too long for
// buf is cut by snprintf.
const char* rt_guest_name(uint64_t pc, char* buf, size_t size) {
    const RtModule* m = module_at(pc);
    if (m)
        snprintf(buf, size, "%#llx (%s+%#llx)", (unsigned long long)pc, m->name, (unsigned long long)(pc - m->base));
    else
        snprintf(buf, size, "%#llx", (unsigned long long)pc);
    return buf;
}

// Returns the number of host functions registered so far. Insertion takes no lock, and a bad,
// repeated or late entry is fatal.
uint64_t rt_register_host(uint64_t addr, GuestFn fn) {
    if (g_ready) rt_fatal("rt_register_host(%#llx) after rt_dispatch_init", (unsigned long long)addr);
    if (addr == 0 || (addr & 3) || !fn) rt_fatal("rt_register_host: bad entry %#llx", (unsigned long long)addr);
    if (g_nhost >= kHostMax) rt_fatal("rt_register_host: more than %d host functions", (int)kHostMax);
    unsigned i = host_index(addr);
    while (g_host[i].addr) {
        if (g_host[i].addr == addr) rt_fatal("rt_register_host: %#llx registered twice", (unsigned long long)addr);
        i = (i + 1) & (kHostCap - 1);
    }
    g_host[i] = {addr, fn};
    return ++g_nhost;
}

void rt_dispatch_init(const RtModule* const* mods, int count) {
    if (g_ready) rt_fatal("rt_dispatch_init called twice");
    if (count < 1 || count > 16) rt_fatal("rt_dispatch_init: %d modules", count);
    for (int i = 0; i < count; i++) {
        // Insertion sort by base address. The pointers are kept, not copies, so the caller's
        // RtModule objects must outlive the dispatcher.
        int j = g_nmods++;
        while (j > 0 && g_mods[j - 1]->base > mods[i]->base) {
            g_mods[j] = g_mods[j - 1];
            j--;
        }
        g_mods[j] = mods[i];
    }
    // Once sorted, comparing neighbours is enough to find an overlap.
    for (int i = 0; i + 1 < g_nmods; i++)
        if (g_mods[i]->base + g_mods[i]->size > g_mods[i + 1]->base)
            rt_fatal("dispatch: modules %s and %s overlap", g_mods[i]->name, g_mods[i + 1]->name);

    uint64_t lo = ~0ull, hi = 0, hlo = ~0ull, hhi = 0;
    for (int m = 0; m < g_nmods; m++) {
        const RtModule* md = g_mods[m];
        for (uint64_t i = 0; i < md->count; i++) {
            uint64_t a = md->addrs[i];
            if ((a & 3) || a < md->base || a - md->base >= md->size)
                rt_fatal("dispatch: %s_fn_addrs[%llu] = %#llx is misaligned or outside the module", md->name,
                         (unsigned long long)i, (unsigned long long)a);
            // Strict order rules out duplicate entries and lets the first and last address serve
            // as the module's bounds below.
            if (i > 0 && a <= md->addrs[i - 1])
                rt_fatal("dispatch: %s_fn_addrs is not strictly ascending at [%llu] = %#llx", md->name,
                         (unsigned long long)i, (unsigned long long)a);
            if (!md->fns[i]) rt_fatal("dispatch: %s_fn_ptrs[%llu] is NULL", md->name, (unsigned long long)i);
            uint64_t h = (uint64_t)md->fns[i];
            if (h < hlo) hlo = h;
            if (h > hhi) hhi = h;
        }
        if (md->count) {
            if (md->addrs[0] < lo) lo = md->addrs[0];
            if (md->addrs[md->count - 1] + 4 > hi) hi = md->addrs[md->count - 1] + 4;
        }
    }
    if (lo >= hi) rt_fatal("dispatch: no functions in any module");
    if (hi - lo > 0x40000000ull)
        rt_fatal("dispatch: modules span %#llx guest bytes, over the %#llx the flat table allows",
                 (unsigned long long)(hi - lo), 0x40000000ull);
    // Starting at least 16 bytes below the lowest host function keeps every offset nonzero, since
    // 0 means empty. For a lowest function at 0x401238 the anchor is 0x401220 and its offset 0x18.
    uint64_t anchor = (hlo & ~15ull) - 16;
    if (hhi - anchor > 0xffffffffull)
        rt_fatal("dispatch: lifted code spans %#llx host bytes; slots hold 32-bit offsets (4 GiB)",
                 (unsigned long long)(hhi - anchor));
    // The flat table and the hash must cover separate addresses, so that the order of lookup
    // cannot hide a host function.
    for (int i = 0; i < kHostCap; i++) {
        if (!g_host[i].addr) continue;
        for (int m = 0; m < g_nmods; m++)
            if (g_host[i].addr >= g_mods[m]->base && g_host[i].addr - g_mods[m]->base < g_mods[m]->size)
                rt_fatal("dispatch: host function at %#llx lies inside module %s", (unsigned long long)g_host[i].addr,
                         g_mods[m]->name);
    }
    // A 4-byte slot per 4 guest bytes makes the table as large as the guest span, rounded up here
    // to 64 KiB.
    uint64_t bytes = ((hi - lo) + 0xffff) & ~0xffffull;
    // Slots that are not filled below must read as 0, so this relies on plat_mem_alloc returning
    // zeroed memory.
    uint32_t* slot = (uint32_t*)plat_mem_alloc(bytes);
    if (!slot) rt_fatal("dispatch: cannot allocate a %llu-byte table", (unsigned long long)bytes);
    for (int m = 0; m < g_nmods; m++) {
        const RtModule* md = g_mods[m];
        for (uint64_t i = 0; i < md->count; i++) slot[(md->addrs[i] - lo) / 4] = (uint32_t)((uint64_t)md->fns[i] - anchor);
        g_functions += md->count;
    }
    // From here on a stray write to the table faults instead of redirecting guest calls.
    if (!plat_mem_protect((uint64_t)slot, bytes, PLAT_PROT_READ)) rt_fatal("dispatch: sealing the table failed");
    rt_dispatch_table.slot = slot;
    rt_dispatch_table.anchor = anchor;
    rt_dispatch_table.lo = lo;
    rt_dispatch_table.slots = (hi - lo) / 4;
    g_table_bytes = bytes;
    // Comes last: the release store keeps the table writes above ahead of the flag that opens
    // lookups.
    __atomic_store_n(&g_ready, 1, __ATOMIC_RELEASE);
}

void rt_dispatch_stats(RtDispatchStats* out) {
    out->lo = rt_dispatch_table.lo;
    out->hi = rt_dispatch_table.lo + 4 * rt_dispatch_table.slots;
    out->slots = rt_dispatch_table.slots;
    out->table_bytes = g_table_bytes;
    out->functions = g_functions;
    out->host_fns = g_nhost;
}

// The generated tables of the three translated modules.
extern const uint64_t main_fn_addrs[], subsdk0_fn_addrs[], sdk_fn_addrs[];
extern const GuestFn main_fn_ptrs[], subsdk0_fn_ptrs[], sdk_fn_ptrs[];
extern const uint64_t main_fn_count, subsdk0_fn_count, sdk_fn_count;

int rt_linked_modules(RtModule* out, int max) {
    if (g_linked_override_n >= 0) {
        int n = g_linked_override_n < max ? g_linked_override_n : max;
        for (int i = 0; i < n; i++) out[i] = g_linked_override[i];
        return n;
    }
    const RtModule all[3] = {
        {"main", rt_layout[0].base, rt_layout[0].size, main_fn_addrs, main_fn_ptrs, main_fn_count},
        {"subsdk0", rt_layout[1].base, rt_layout[1].size, subsdk0_fn_addrs, subsdk0_fn_ptrs, subsdk0_fn_count},
        {"sdk", rt_layout[2].base, rt_layout[2].size, sdk_fn_addrs, sdk_fn_ptrs, sdk_fn_count},
    };
    int n = max < 3 ? max : 3;
    for (int i = 0; i < n; i++) out[i] = all[i];
    return n;
}

// Keeps the pointer, so the array must stay alive until rt_linked_modules has copied from it. A
// negative count brings the linked modules back.
void rt_linked_modules_set(const RtModule* mods, int count) {
    g_linked_override = mods;
    g_linked_override_n = count;
}
