// --probe-loader: loads the configured ExeFS with the real loader and tally.checks what it promises
// against the build configuration's expected values, without running the game. --config-lines:
// loads an ExeFS folder whatever its digests and prints the configuration text's lines for it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/loader/boot.h"
#include "runtime/loader/build_config.h"
#include "runtime/loader/loader.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/core/sha256.h"

namespace {

// Mangled name of nn::os::GetSystemTick(). The probe installs its own override for it, then
// follows that override into main through the GOT slot and through the PLT stub.
constexpr char kProbeSym[] = "_ZN2nn2os13GetSystemTickEv";
constexpr uint64_t kProbeValue = 0x5eed0123456789abull;
constexpr uint64_t kStack = 64 * 1024;
constexpr int kMaxExefsFiles = 13;   // the layout's modules (at most 12) and main.npdm

ProbeTally tally;
// Runs of probe_override so far. check_probe_override samples it after each dispatch, so a call
// that ran twice or not at all shows up even when the returned value looks right.
long probe_calls;

void probe_override(Cpu* c) {
    __atomic_add_fetch(&probe_calls, 1, __ATOMIC_RELAXED);
    c->x[0] = kProbeValue;
}

void check_modules(const char* exefs) {
    printf("modules (exefs %s):\n", ldr_exefs_label(exefs));
    for (int i = 0; i < ldr_count(); i++) {
        const RtLoaded* m = ldr_module(i);
        const LdrModStats* s = ldr_stats(i);
        char list[512] = "";
        size_t at = 0;
        for (int j = 0; j < ldr_count() && j < 12; j++) {
            if (!s->import_to[j]) continue;
            int r = snprintf(list + at, sizeof list - at, "%s%s %u", at ? ", " : "", ldr_module(j)->name, s->import_to[j]);
            // snprintf returns the length it wanted, not what it wrote, so a cut-off entry moves
            // at only as far as the terminator. With at 500 and r 20, 12 bytes are left, at
            // becomes 511 and later calls have room for the terminator alone; sizeof list - at
            // never reaches 0 or wraps.
            if (r > 0) at += (size_t)r < sizeof list - at ? (size_t)r : sizeof list - at - 1;
        }
        // The size is in bytes and an entry is an 8-byte pointer: 24 bytes make 3 entries. The
        // configuration's init_array is this count, not an address.
        unsigned long long entries = m->init_array_size / 8;
        printf("  %-8s base %#llx image %#llx DT_INIT +%#x init_array %llu (%llu B) imports %u: %s; weak unresolved %u\n",
               m->name, (unsigned long long)m->base, (unsigned long long)m->size, s->init_off, entries,
               (unsigned long long)m->init_array_size, s->imports, list, s->weak_unresolved);
        const LdrExpect* e = ldr_expected(i);
        // check records the failure and hands back the condition, so a module without a row is
        // counted once and e is not dereferenced.
        if (!tally.check(e != nullptr, "%s has no expected values in the build configuration", m->name)) continue;
        tally.check(strcmp(e->name, m->name) == 0, "module %d is %s", i, m->name);
        bool to_ok = true;
        for (int j = 0; j < 12; j++) to_ok &= e->to[j] == s->import_to[j];
        tally.check(e->imports == s->imports && e->weak == s->weak_unresolved && to_ok,
                    "%s import table differs from the build configuration", m->name);
        tally.check(e->init_off == s->init_off && e->init_array == entries,
                    "%s DT_INIT/init_array differ from the build configuration", m->name);
    }
}

void check_relocations() {
    printf("relocations:\n");
    for (int i = 0; i < ldr_count(); i++) {
        const LdrModStats* s = ldr_stats(i);
        const char* name = ldr_module(i)->name;
        uint64_t total = s->kinds[0] + s->kinds[1] + s->kinds[2] + s->kinds[3];
        printf("  %-8s RELATIVE %llu ABS64 %llu GLOB_DAT %llu JUMP_SLOT %llu total %llu; symbolic against imports %llu, "
               "against own symbols %llu\n",
               name, (unsigned long long)s->kinds[0], (unsigned long long)s->kinds[1], (unsigned long long)s->kinds[2],
               (unsigned long long)s->kinds[3], (unsigned long long)total, (unsigned long long)s->sym_import,
               (unsigned long long)s->sym_own);
        const LdrExpect* e = ldr_expected(i);
        if (!e) continue;
        tally.check(memcmp(e->kinds, s->kinds, sizeof e->kinds) == 0 && e->total == total &&
                        e->sym_import == s->sym_import && e->sym_own == s->sym_own,
                    "%s relocations differ from the build configuration", name);
    }
}

void check_constructors() {
    printf("constructors:\n");
    for (int i = 0; i < ldr_count(); i++) {
        const RtLoaded* m = ldr_module(i);
        char flag[128] = "NOT DECODED";
        if (m->ctor_flag) ldr_describe(m->ctor_flag, flag, sizeof flag);
        printf("  %-8s DT_INIT %#llx init_array %#llx (%llu entries) ctor_flag %s\n", m->name, (unsigned long long)m->init,
               (unsigned long long)m->init_array, (unsigned long long)(m->init_array_size / 8), flag);
        // init is a guest address, so base is taken off before the comparison with text_end, which
        // is an offset. The subtraction is unsigned: an init below base wraps to a huge value and
        // fails.
        tally.check(m->init && m->init - m->base < m->text_end, "%s DT_INIT outside .text", m->name);
        const uint64_t ro = m->base + ldr_stats(i)->seg_off[1];
        tally.check(m->init_array && m->init_array >= ro && m->init_array_size <= m->base + m->size - m->init_array,
                    "%s init_array outside rodata/data", m->name);
        tally.check(m->ctor_flag, "%s constructor flag not decoded", m->name);
    }
}

// Text and read-only data as the file holds them, and sealed read-only.
void check_sealed(const char* exefs) {
    for (int i = 0; i < ldr_count(); i++) {
        const RtLoaded* m = ldr_module(i);
        const LdrModStats* s = ldr_stats(i);
        size_t n = 0;
        // Reads the file again to have the untouched segments to compare with. The call does not
        // return on failure, so file needs no null check.
        uint8_t* file = (uint8_t*)ldr_read_verified(exefs, m->name, &n);
        LdrSeg seg[3];
        ldr_nso_segments(m->name, file, n, seg);
        bool same = true;
        // Segments 0 and 1 are text and read-only data. Segment 2, the data segment, is left out,
        // since the promise of unchanged bytes covers only what lies below data_off.
        for (int k = 0; k < 2; k++) {
            // malloc(0) may return null, which would look like a failed allocation, so an empty
            // segment asks for 1 byte.
            uint8_t* scratch = (uint8_t*)malloc(seg[k].size ? seg[k].size : 1);
            if (!scratch) rt_fatal("probe: allocation");
            ldr_nso_segment(file, seg[k], scratch, m->name, k);
            same &= memcmp(scratch, (const void*)(m->base + seg[k].mem_off), seg[k].size) == 0;
            free(scratch);
        }
        free(file);
        uint64_t end = 0;
        // plat_mem_state gives the state at base and, in end, where the run of that state stops.
        // Both are needed: with data_off 0x5000, a read-only run that ends at base + 0x3000 leaves
        // later pages unsealed and fails.
        bool sealed = plat_mem_state(m->base, m->base + m->data_off, &end) == PLAT_PROT_READ && end >= m->base + m->data_off;
        printf("  %-8s text %#x+%#x rodata %#x+%#x: bytes %s the NSO, %s\n", m->name, s->seg_off[0], s->seg_size[0],
               s->seg_off[1], s->seg_size[1], same ? "equal" : "DIFFER FROM", sealed ? "read-only" : "NOT READ-ONLY");
        tally.check(same, "%s .text/.rodata changed after relocation", m->name);
        tally.check(sealed, "%s .text/.rodata are not sealed read-only", m->name);
    }
}

void check_links() {
    unsigned strong = 0;
    for (int i = 0; i < ldr_count(); i++) strong += ldr_stats(i)->strong_unresolved;
    printf("strong unresolved %u\n", strong);
    tally.check(!strong && !ldr_stub_count(), "strong imports are unresolved");
    int linked[2] = {0, 0};
    // obs 0 walks the override table and obs 1 the observer table. A row that nothing uses is only
    // printed and does not fail the probe.
    for (int obs = 0; obs < 2; obs++)
        for (int i = 0; i < hostfn_table_size(obs); i++) {
            if (ldr_row_used(obs, i))
                linked[obs]++;
            else if (obs)
                printf("  observer %s matches no JUMP_SLOT\n", hostfn_table_name(obs, i));
            else
                printf("  override %s matches no relocation\n", hostfn_table_name(obs, i));
        }
    // The index just past the table's last row stands for the override added at run time, here
    // probe_override. The loop above stops before it, so linked[0] does not include it.
    const int rows = hostfn_table_size(0);
    printf("overrides installed %d (%d linked), %d added at run time (%s)\n", rows, linked[0], hostfn_added_count(),
           ldr_row_used(0, rows) ? "linked" : "not linked");
    printf("observers installed %d (%d linked)\n", hostfn_table_size(1), linked[1]);
    printf("nnMain identity ok (%llu refs)\n", (unsigned long long)ldr_identity_refs());
}

// The probe override reaches main through its GOT slot and its translated PLT stub.
void check_probe_override() {
    uint64_t slot = 0, host = 0;
    // Module 0 is main. Exactly one slot is required, and the slot is read only in that case;
    // otherwise got stays 0 and the dispatch through it is skipped below.
    int slots = ldr_jump_slots(0, kProbeSym, &slot);
    // Host functions have guest addresses 16 bytes apart from HOSTFN_BASE, so index 3 is at
    // HOSTFN_BASE + 48. The scan finds the address registered for the symbol, which the GOT slot
    // must hold.
    for (int i = 0; i < HOSTFN_MAX && !host; i++) {
        const char* n = hostfn_name(HOSTFN_BASE + 16ull * i);
        if (n && strcmp(n, kProbeSym) == 0) host = HOSTFN_BASE + 16ull * i;
    }
    uint64_t got = slots == 1 ? *(const uint64_t*)slot : 0;
    char where[128] = "none", stub_text[128] = "none";
    if (slots == 1) ldr_describe(slot, where, sizeof where);
    printf("probe override %s: main GOT slot %s holds %#llx (%s)\n", kProbeSym, where, (unsigned long long)got,
           got && hostfn_name(got) ? "host function" : "not a host function");
    tally.check(slots == 1 && host && got == host, "the probe override did not reach main's GOT slot");
    uint64_t stub = ldr_plt_stub("main", kProbeSym);
    if (stub) ldr_describe(stub, stub_text, sizeof stub_text);
    printf("probe override: main PLT stub %s\n", stub_text);
    tally.check(stub, "no PLT stub in main for %s", kProbeSym);

    // Sealing has to follow ldr_load and comes before the first dispatch.
    hostfn_seal();
    Cpu* c = (Cpu*)plat_aligned_alloc(sizeof(Cpu), 64);
    uint64_t stack = mem_kernel_alloc(kStack, 16);
    if (!c || !stack) rt_fatal("probe: allocation");
    memset(c, 0, sizeof *c);
    // The stack grows downwards, so sp starts one past its highest byte. The 16-byte alignment
    // asked for above is what AArch64 requires of sp.
    c->sp = stack + kStack;
    c->excl_addr = ~0ull;
    // x19 is callee-saved, so this arbitrary value must survive both calls.
    c->x[19] = 6425;
    uint64_t r1 = got && hostfn_name(got) ? rt_call(c, got, 0) : 0;
    long calls1 = __atomic_load_n(&probe_calls, __ATOMIC_RELAXED);
    uint64_t r2 = stub ? rt_call(c, stub, 0) : 0;
    // The counter is cumulative: 1 after the GOT dispatch, 2 after the stub.
    long calls2 = __atomic_load_n(&probe_calls, __ATOMIC_RELAXED);
    printf("probe override: dispatch through the GOT value -> %#llx (%ld calls), through the lifted PLT stub -> %#llx "
           "(%ld calls)\n",
           (unsigned long long)r1, calls1, (unsigned long long)r2, calls2);
    tally.check(r1 == kProbeValue && calls1 == 1, "dispatching the GOT value did not reach the host function");
    tally.check(r2 == kProbeValue && calls2 == 2, "the lifted PLT stub did not reach the host function");
    // memset left x30 and pc at 0, so rt_call must have put those zeros back by the end.
    tally.check(!c->x[30] && !c->pc && c->x[19] == 6425, "rt_call did not restore x30/pc or lost x19");
    mem_kernel_free(stack, kStack);
    plat_aligned_free(c);
}

}  // namespace

int probe_loader() {
    const char* exefs = rt_config()->exefs;
    boot_check_npdm(exefs);
    // Has to come before ldr_load, which binds main's import to the override while relocating.
    hostfn_add_override(kProbeSym, probe_override);
    ldr_load(exefs);
    if (ldr_count() != 3) {
        printf("probe-loader: FAILED (%d modules, expected 3)\n", ldr_count());
        return 1;
    }
    check_modules(exefs);
    check_relocations();
    check_constructors();
    check_sealed(exefs);
    check_links();
    check_probe_override();
    return tally.summary("probe-loader");
}

int probe_config_lines() {
    const char* exefs = rt_config()->exefs;
    // The folder's own digests stand in for the build's, so that files the build does not know load.
    static RtExefsDigest rows[kMaxExefsFiles];
    // 64 hex digits and the terminator. Static like rows, because ldr_digests_set leaves the rows
    // with the caller and rows keeps pointers into hex: both must stay valid while the loader uses
    // them.
    static char hex[kMaxExefsFiles][65];
    const char* names[kMaxExefsFiles];
    int n = 0;
    // Leaves one place for main.npdm: with 12 modules n stops at 12 and main.npdm takes index 12,
    // the last.
    for (int i = 0; i < rt_layout_count && n < kMaxExefsFiles - 1; i++) names[n++] = rt_layout[i].name;
    names[n++] = "main.npdm";
    for (int i = 0; i < n; i++) {
        size_t size = 0;
        void* p = ldr_read(exefs, names[i], &size);
        uint8_t d[32];
        rt_sha256(p, size, d);
        free(p);
        sha256_hex(d, hex[i]);
        rows[i] = {names[i], hex[i]};
    }
    // Must precede ldr_load, which would otherwise hold the files to the build's digests.
    ldr_digests_set(rows, n);
    boot_check_npdm(exefs);
    ldr_load(exefs);
    printf("# The ExeFS folder %s, as quil --config-lines reads it.\n", ldr_exefs_label(exefs));
    for (int i = 0; i < n; i++) printf("exefs %s %s\n", rows[i].file, rows[i].sha256);
    for (int i = 0; i < ldr_count(); i++) {
        const RtLoaded* m = ldr_module(i);
        const LdrModStats* s = ldr_stats(i);
        printf("module %s relative %llu abs64 %llu glob_dat %llu jump_slot %llu sym_import %llu sym_own %llu "
               "imports %u to ",
               m->name, (unsigned long long)s->kinds[0], (unsigned long long)s->kinds[1],
               (unsigned long long)s->kinds[2], (unsigned long long)s->kinds[3], (unsigned long long)s->sym_import,
               (unsigned long long)s->sym_own, s->imports);
        for (int j = 0; j < ldr_count() && j < 12; j++) printf("%s%u", j ? "," : "", s->import_to[j]);
        printf(" weak %u init_off 0x%x init_array %llu\n", s->weak_unresolved, s->init_off,
               (unsigned long long)(m->init_array_size / 8));
    }
    return 0;
}
