// Host functions: override and observer tables, the host-function window and its slots, rt_call.
#include "runtime/core/hostfn.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/rt.h"

// Bounds of the linker-gathered rows of each table.
extern "C" {
// Weak, so a program that contributes no rows to a section still links; its bounds are then null,
// which table() turns into an empty range.
extern const RtHostEntry __start_quil_ovr[] __attribute__((weak));
extern const RtHostEntry __stop_quil_ovr[] __attribute__((weak));
extern const RtHostEntry __start_quil_obs[] __attribute__((weak));
extern const RtHostEntry __stop_quil_obs[] __attribute__((weak));
}

namespace {

// The slot at index i answers at guest address HOSTFN_BASE + 16 * i. name is kept as a pointer, so
// the string must outlive the slot; original stays 0 unless the slot was registered as an
// observer.
struct Slot {
    const char* name;
    GuestFn fn;
    uint64_t original;
    uint64_t calls;
    int blocking;
};

Slot g_slots[HOSTFN_MAX];
int g_nslots;
int g_dispatched;   // slots whose address the dispatcher knows (they stay known across resets)
uint8_t g_sealed;
RtHostEntry g_added[64];
int g_nadded;
int g_loaded;

void table(int observers, const RtHostEntry** b, const RtHostEntry** e) {
    *b = observers ? __start_quil_obs : __start_quil_ovr;
    *e = observers ? __stop_quil_obs : __stop_quil_ovr;
    if (!*b || !*e) *b = *e = nullptr;
}

// The first row with the name wins, so link order decides between duplicates.
GuestFn table_find(int observers, const char* name) {
    const RtHostEntry *b, *e;
    table(observers, &b, &e);
    for (const RtHostEntry* r = b; r < e; r++)
        if (r->name && strcmp(r->name, name) == 0) return r->fn;
    return nullptr;
}

// HOSTFN_BASE + 0x20 gives slot 2; an address that is not a multiple of 16, or past the last
// registered slot, gives null. HOSTFN_SENTINEL would be index 0xff00, beyond HOSTFN_MAX, so it can
// never name a slot.
Slot* slot_of(uint64_t pc) {
    if (pc < HOSTFN_BASE || (pc & 15)) return nullptr;
    uint64_t i = (pc - HOSTFN_BASE) / 16;
    return i < (uint64_t)g_nslots ? &g_slots[i] : nullptr;
}

void return_sentinel(Cpu* c) {
    rt_fatal("guest code jumped to the host return address %#llx (x0 %#llx)", (unsigned long long)HOSTFN_SENTINEL,
             (unsigned long long)c->x[0]);
}

void hostfn_tracked(Cpu* c, GuestFn fn) {
    __atomic_add_fetch(&c->thread->host_depth, 1, __ATOMIC_RELAXED);
    fn(c);
    // A fiber suspended in the call may have resumed on another thread: count on the one it runs on now.
    RtThread* t = c->thread;
    // Host functions can run guest code that calls host functions again. Only the outermost return
    // brings the depth to 0, and a pending preempt waits until then.
    if (__atomic_sub_fetch(&t->host_depth, 1, __ATOMIC_RELAXED) == 0 && __atomic_load_n(&t->preempt, __ATOMIC_ACQUIRE))
        kern_host_left(t);
}

void hostfn_entry(Cpu* c) {
    Slot* s = slot_of(c->pc);
    if (!s) {
        char b[128];
        rt_fatal("host function call at %#llx: no host function registered there (lr %s)", (unsigned long long)c->pc,
                 ldr_describe(c->x[30], b, sizeof b));
    }
    // The count rises whether or not tracing is on. The old value is 0 for exactly one caller, so
    // each slot is traced once even when threads race.
    if (__atomic_fetch_add(&s->calls, 1, __ATOMIC_RELAXED) == 0 && (rt_trace & RT_TRACE_HOST)) {
        char b[128];
        // x30 holds the return address; the 4-byte call instruction sits just before it.
        rt_log("host call %s from %s", s->name, ldr_describe(c->x[30] - 4, b, sizeof b));
    }
    int away = s->blocking ? kern_core_away() : 0;
    if (kern_host_track && c->thread)
        hostfn_tracked(c, s->fn);
    else
        s->fn(c);
    if (s->blocking) kern_core_back(&away);
}

// Round to nearest; flush-to-zero and denormals-are-zero follow the guest's FPCR.FZ.
void set_host_fp(const Cpu* c) {
    unsigned cur = _mm_getcsr();
    // Clears the MXCSR rounding field (bits 13-14). The 0x8040 below is flush-to-zero (bit 15)
    // with denormals-are-zero (bit 6): 0x1f80 becomes 0x9fc0 when FZ is set.
    unsigned want = cur & ~0x6000u;
    if (c->fpcr & (1u << 24))
        want |= 0x8040u;
    else
        want &= ~0x8040u;
    if (want != cur) _mm_setcsr(want);
}

// Puts x30 and pc back afterwards so the calling host function still sees its own; rt_original
// depends on that pc to find its slot. Other registers stay as the guest code left them.
uint64_t call_guest(Cpu* c, uint64_t target) {
    uint64_t lr = c->x[30], pc = c->pc;
    c->x[30] = HOSTFN_SENTINEL;
    c->pc = target;
    set_host_fp(c);
    rt_dispatch(c);
    c->x[30] = lr;
    c->pc = pc;
    return c->x[0];
}

}  // namespace

// Overrides added at run time come before the linked rows, and the earliest added wins among equal
// names.
GuestFn hostfn_override(const char* name) {
    for (int i = 0; i < g_nadded; i++)
        if (strcmp(g_added[i].name, name) == 0) return g_added[i].fn;
    return table_find(0, name);
}

GuestFn hostfn_observer(const char* name) { return table_find(1, name); }

int hostfn_table_size(int observers) {
    const RtHostEntry *b, *e;
    table(observers, &b, &e);
    int n = 0;
    for (const RtHostEntry* r = b; r < e; r++) n += r->name != nullptr;
    return n;
}

const char* hostfn_table_name(int observers, int i) {
    const RtHostEntry *b, *e;
    table(observers, &b, &e);
    // i counts down over named rows only, matching hostfn_table_size and hostfn_table_row: i = 1
    // passes the first named row and returns the second.
    for (const RtHostEntry* r = b; r < e; r++)
        if (r->name && i-- == 0) return r->name;
    return nullptr;
}

int hostfn_table_row(int observers, const char* name) {
    const RtHostEntry *b, *e;
    table(observers, &b, &e);
    int i = 0;
    for (const RtHostEntry* r = b; r < e; r++) {
        if (!r->name) continue;
        if (strcmp(r->name, name) == 0) return i;
        i++;
    }
    return -1;
}

void hostfn_modules_loaded() { g_loaded = 1; }

int hostfn_added_count() { return g_nadded; }

void hostfn_add_override(const char* name, GuestFn fn) {
    if (g_loaded) rt_fatal("hostfn_add_override(%s) after ldr_load", name);
    if (g_nadded >= 64) rt_fatal("hostfn_add_override: more than %d", 64);
    g_added[g_nadded++] = {name, fn};
}

uint64_t hostfn_register(const char* name, GuestFn fn) {
    if (g_sealed) rt_fatal("hostfn_register(%s) after hostfn_seal", name ? name : "?");
    if (!name || !fn) rt_fatal("hostfn_register: empty entry");
    // Registering the same name and function again returns the existing address and keeps its call
    // count.
    for (int i = 0; i < g_nslots; i++)
        if (g_slots[i].fn == fn && strcmp(g_slots[i].name, name) == 0) return HOSTFN_BASE + 16ull * i;
    if (g_nslots >= HOSTFN_MAX) rt_fatal("hostfn_register: more than %d host functions", HOSTFN_MAX);
    uint64_t addr = HOSTFN_BASE + 16ull * g_nslots;
    // Mangled names that begin with the nn::fs namespace are marked blocking, which makes
    // hostfn_entry bracket the call with kern_core_away and kern_core_back.
    g_slots[g_nslots] = {name, fn, 0, 0, strncmp(name, "_ZN2nn2fs", 9) == 0};
    // After a reset g_nslots restarts at 0 but g_dispatched does not. With 3 addresses already
    // known, the next three registrations skip this step and the fourth performs it.
    if (g_nslots == g_dispatched) {
        rt_register_host(addr, hostfn_entry);
        g_dispatched++;
    }
    g_nslots++;
    return addr;
}

uint64_t hostfn_register_observer(const char* name, GuestFn fn, uint64_t original) {
    uint64_t a = hostfn_register(name, fn);
    slot_of(a)->original = original;
    return a;
}

const char* hostfn_name(uint64_t addr) {
    if (addr == HOSTFN_SENTINEL) return "<return to host>";
    Slot* s = slot_of(addr);
    return s ? s->name : nullptr;
}

void hostfn_reset() {
    if (g_sealed) rt_fatal("hostfn_reset after hostfn_seal");
    g_nslots = 0;
    g_nadded = 0;
    g_loaded = 0;
}

void hostfn_seal() {
    // rt_call seals on each call, so repeats must return at once.
    if (g_sealed) return;
    rt_register_host(HOSTFN_SENTINEL, return_sentinel);
    g_sealed = 1;
    // Static, so the pointers handed to the dispatcher remain valid after this function returns.
    static RtModule mods[16];
    static const RtModule* ptrs[16];
    int n = rt_linked_modules(mods, 16);
    for (int i = 0; i < n; i++) ptrs[i] = &mods[i];
    rt_dispatch_init(ptrs, n);
}

int hostfn_sealed() { return g_sealed; }

uint64_t hostfn_calls() {
    uint64_t n = 0;
    for (int i = 0; i < g_nslots; i++) n += __atomic_load_n(&g_slots[i].calls, __ATOMIC_RELAXED);
    return n;
}

uint64_t hostfn_slot_calls(uint64_t addr) {
    Slot* s = slot_of(addr);
    return s ? __atomic_load_n(&s->calls, __ATOMIC_RELAXED) : 0;
}

void hostfn_report() {
    static int order[HOSTFN_MAX];
    int n = 0;
    uint64_t total = 0;
    for (int i = 0; i < g_nslots; i++) {
        uint64_t c = __atomic_load_n(&g_slots[i].calls, __ATOMIC_RELAXED);
        if (c) order[n++] = i, total += c;
    }
    // Busiest first; slots with no calls were left out above.
    std::sort(order, order + n, [](int a, int b) { return g_slots[a].calls > g_slots[b].calls; });
    rt_log("host calls: %llu in %d of %d host functions", (unsigned long long)total, n, g_nslots);
    for (int i = 0; i < n; i++)
        rt_log("  %10llu  %s", (unsigned long long)g_slots[order[i]].calls, g_slots[order[i]].name);
}

uint64_t rt_call(Cpu* cpu, uint64_t target, int nargs, ...) {
    // Arguments travel only in x0 to x7; none go on the guest stack.
    if (nargs < 0 || nargs > 8) rt_fatal("rt_call: %d arguments", nargs);
    hostfn_seal();
    va_list ap;
    va_start(ap, nargs);
    // Each argument is read as a uint64_t, so callers must pass 64-bit values; a plain int would
    // not match.
    for (int i = 0; i < nargs; i++) cpu->x[i] = va_arg(ap, uint64_t);
    va_end(ap);
    return call_guest(cpu, target);
}

// Works only while cpu->pc is still the observer's slot address. The argument registers go through
// as they stand, so an observer that has changed x0 passes on the changed value.
uint64_t rt_original(Cpu* cpu) {
    Slot* s = slot_of(cpu->pc);
    if (!s || !s->original)
        rt_fatal("rt_original at %#llx: not inside an observer with a guest definition", (unsigned long long)cpu->pc);
    return call_guest(cpu, s->original);
}
