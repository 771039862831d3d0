// Module loader: the embedded set linked and run, images from our writer with their resolution
// rules, every fatal stop on a broken image, verified reads, and --probe-loader.
#include <gtest/gtest.h>


#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/core/memory.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "platform/plat.h"
#include "platform_modules/embedded_set.h"
#include "runtime/core/sha256.h"
#include "runtime/kernel/svc.h"
#include "tests/common/test_util.h"
#include "tools/nso_writer.h"

// The game's code that nnMain enters does not run in this program (its checks call the SDK's
// start-up on a host record): this observer, whose row comes first, returns at once.
void nn_main_returns(Cpu* c) {
    // It does not call rt_original, as obs_fn below does, so the guest body of nnMain is skipped
    // although the row is registered as an observer. The logged line marks the point where
    // start-up reached nnMain.
    rt_log("test: nnMain returns without the game");
    c->x[0] = 0;
}
QUIL_OBSERVER("nnMain", nn_main_returns);

namespace {

using Bytes = std::vector<uint8_t>;

// Host rows of this test program's override and observer tables.
int g_observed_calls;
// Returns a fixed value and never reaches a guest definition. resolution_order_and_caches gives
// the guest's test_overridden the result 6, so 0x0e from a call shows that the override was
// reached.
void ovr_fn(Cpu* c) { c->x[0] = 0x0e; }
void obs_fn(Cpu* c) {
    // The count shows that the observer itself ran, and the added 1000 shows that the guest
    // definition ran inside it: guest_def_5 returns 5, so a call through the observer gives 1005.
    g_observed_calls++;
    rt_original(c);
    c->x[0] += 1000;
}
QUIL_OVERRIDE("test_overridden", ovr_fn);
// No image in this file imports this name, so its row stays uninstalled. The resolution test uses
// it as the counterpart of test_overridden when it asks ldr_row_used.
QUIL_OVERRIDE("test_unused_override", ovr_fn);
QUIL_OBSERVER("test_observed", obs_fn);

// Guest addresses are dereferenced directly, as the guest image sits at the same addresses in this
// process. The range must therefore be mapped, which for module addresses means after a load.
uint64_t ld64(uint64_t a) { return *(const uint64_t*)a; }
uint32_t ld32(uint64_t a) { return *(const uint32_t*)a; }

// Expected digests for a child process; the rows stay alive for its whole life.
void expect_digests(const std::vector<std::pair<std::string, std::string>>& files) {
    static std::vector<std::string> keep;
    static std::vector<RtExefsDigest> rows;
    keep.clear();
    rows.clear();
    // All strings are stored before the first c_str() is taken. Growing the vector moves its
    // strings, and a short string keeps its characters inside the object, so a pointer taken
    // earlier could dangle. The entries alternate file name and digest, hence the step of 2 in the
    // next loop.
    for (auto& [f, d] : files) keep.push_back(f), keep.push_back(d);
    for (size_t i = 0; i < keep.size(); i += 2) rows.push_back({keep[i].c_str(), keep[i + 1].c_str()});
    ldr_digests_set(rows.data(), (int)rows.size());
}

// The embedded files' digests, and whether the build configuration expects them (it does unless
// the build was made for other files).
std::vector<std::pair<std::string, std::string>> embedded_digests() {
    std::vector<std::pair<std::string, std::string>> d;
    for (int i = 0; i < rt_embedded_exefs_count; i++) {
        const RtEmbeddedFile& f = rt_embedded_exefs[i];
        // The digest is computed from the linked-in bytes, not read from the build's table. A test
        // that passes this list to expect_digests can therefore load the embedded set even in a
        // build configured for other files.
        d.push_back({f.name, hex_of(Bytes(f.data, f.data + f.size))});
    }
    return d;
}

// Every embedded file needs a row in rt_exefs_sha256 with both the same name and the same digest.
// Further rows in that table do not matter. Tests that compare with the build's expected values
// ask this first and skip those parts when it is false.
bool configured_for_embedded_set() {
    for (auto& [file, digest] : embedded_digests()) {
        bool found = false;
        for (int i = 0; i < rt_exefs_sha256_count; i++) found |= file == rt_exefs_sha256[i].file && digest == rt_exefs_sha256[i].sha256;
        if (!found) return false;
    }
    return true;
}

// The smallest set that loads: three empty images at the layout's sizes, main defining nnMain
// with one ABS64 reference to it (relocation 0 of main).
struct TestSet {
    // Indexed like rt_layout: 0 is main, 1 subsdk0, 2 sdk. The pointers let a test swap in a whole
    // new writer, for example one with another image size, before write() builds the images.
    std::unique_ptr<nso::Writer> w[3];
    int nn_main;
    TestSet() {
        // Slots that relocations write are placed from 0x8000 on. The broken-image cases show that
        // writes to 0x200 or 0x1000 are refused as outside the data segment.
        for (int i = 0; i < 3; i++) w[i] = std::make_unique<nso::Writer>(0x1000, 0x8000, rt_layout[i].size);
        w[0]->code(0x200, {0xd2800000, 0xd65f03c0});
        // The size 8 covers the two 4-byte words at 0x200. It also bounds the range that
        // ldr_describe attributes to nnMain, so main+0x204 reads as nnMain+0x4.
        nn_main = w[0]->define("nnMain", 0x200, 8);
        // A load stops with "no reference to nnMain to check" when this is absent. After linking,
        // the slot at 0x8300 holds main's base + 0x200. As this takes index 0, the first
        // relocation a test adds to main is number 1 in the loader's messages.
        w[0]->rela(0x8300, nso::R_ABS64, nn_main);
    }
    nso::Writer& main() { return *w[0]; }
    nso::Writer& subsdk0() { return *w[1]; }
    nso::Writer& sdk() { return *w[2]; }

    // Writes the images to dir; tamper may change a file's bytes before its digest is taken.
    std::vector<std::pair<std::string, std::string>> write(const TempDir& dir,
                                                           const std::function<void(const std::string&, Bytes&)>& tamper = {}) {
        std::vector<std::pair<std::string, std::string>> digests;
        for (int i = 0; i < 3; i++) {
            Bytes b = w[i]->build();
            // Tampering comes before hex_of, so the digest handed to the loader matches the
            // altered file. With the order reversed, a broken image would stop at the SHA-256
            // comparison and never reach the parsing step the case is about.
            if (tamper) tamper(rt_layout[i].name, b);
            dir.write(rt_layout[i].name, b);
            digests.push_back({rt_layout[i].name, hex_of(b)});
        }
        return digests;
    }
};

// Cases whose checks run in a child of their own (in_child): the loader loads once per process.
void load(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& digests) {
    // The order matters: ldr_load stops if mem_init has not run, and it compares the files with
    // the digests that are set when it reads them. This can run once per process unless ldr_reset
    // comes in between.
    mem_init();
    expect_digests(digests);
    ldr_load(dir.path.c_str());
}

// Guest code runs on a register record with a 64 KiB stack.
constexpr uint64_t kStack = 0x10000;

// ---------------------------------------------------------------------------------------------
// The embedded set

std::vector<std::string> g_events;
// Installed as the exit hook for the start-up test. The expected event list there has no "exit"
// entry, so a start-up that ends the process instead of returning makes the comparison fail.
void on_exit_process(int code) { g_events.push_back("exit " + std::to_string(code)); }
void cb_ready(Cpu*) { g_events.push_back("ready"); }
void cb_finis(Cpu*) { g_events.push_back("finis"); }
void cb_inits(Cpu* c) {
    g_events.push_back("inits");
    for (int i = 0; i < ldr_count(); i++) {
        const RtLoaded* m = ldr_module(i);
        // Runs the module's DT_INIT as guest code. Afterwards the constructor flag reads 2 and the
        // counter equals the number of 8-byte init_array entries, so a constructor that was
        // skipped or run twice shows up as a wrong count.
        rt_call(c, m->init, 0);
        EXPECT_EQ(ld32(m->ctor_flag), 2u) << m->name;
        EXPECT_EQ(ld32(m->base + emb::kCtorCount), m->init_array_size / 8) << m->name;
        rt_call(c, m->init, 0);   // a second run does nothing
        EXPECT_EQ(ld32(m->base + emb::kCtorCount), m->init_array_size / 8) << m->name;
    }
}

TEST(loader, embedded_set_links_and_starts) {
    in_child([] {
        using namespace emb;
        mem_init();
        expect_digests(embedded_digests());
        ldr_load(nullptr);
        // The digests above come from the embedded files themselves, so the load works in any
        // build. The per-module numbers in ldr_expect describe the files the build was configured
        // for, and they are compared only if those are the embedded ones.
        const bool compare = configured_for_embedded_set();
        ASSERT_EQ(ldr_count(), 3);
        const uint64_t M = kMainBase, S = kSdkBase, U = kSubsdk0Base;
        const uint32_t ctors[3] = {kMainCtors, kSubsdk0Ctors, kSdkCtors};
        for (int i = 0; i < 3; i++) {
            const RtLoaded* m = ldr_module(i);
            EXPECT_STREQ(m->name, rt_layout[i].name);
            EXPECT_EQ(m->base, rt_layout[i].base);
            EXPECT_EQ(m->init, m->base + kInit);
            EXPECT_EQ(m->init_array, m->base + kInitArray);
            EXPECT_EQ(m->init_array_size / 8, ctors[i]);
            EXPECT_EQ(m->ctor_flag, m->base + kCtorFlag);
            // Reads the array after relocation, so each entry must be an absolute address inside
            // its own module. The entries share the constructor at kCtor, apart from two in the
            // sdk that have functions of their own.
            for (uint32_t k = 0; k < ctors[i]; k++) {
                uint64_t ctor = kCtor;
                if (m->base == S && k == kSdkSmCtorEntry) ctor = kSdkSmCtor;
                if (m->base == S && k == kSdkAudioCtorEntry) ctor = kSdkAudioCtor;
                ASSERT_EQ(ld64(m->init_array + 8 * k), m->base + ctor) << m->name << k;
            }
            // The range from the base to the data segment must be one read-only run that ends
            // exactly at data_off. An end beyond it would mean that the start of the data is
            // write-protected too, and a smaller one that part of the range has another
            // protection.
            uint64_t end = 0;
            EXPECT_EQ(plat_mem_state(m->base, m->base + m->data_off, &end), PLAT_PROT_READ) << m->name;
            EXPECT_EQ(end, m->base + m->data_off);
            // The loader's counts agree with what the writer put in the images.
            const LdrModStats* s = ldr_stats(i);
            EXPECT_EQ(s->strong_unresolved, 0u) << m->name;
            // The strong_unresolved check above holds for the embedded set in any build. The
            // checks below need expected values made for these files.
            if (!compare) continue;
            ASSERT_LT(i, ldr_expect_count);
            const LdrExpect& e = ldr_expect[i];
            EXPECT_EQ(0, memcmp(e.kinds, s->kinds, sizeof e.kinds)) << m->name;
            EXPECT_EQ(e.sym_import, s->sym_import) << m->name;
            EXPECT_EQ(e.sym_own, s->sym_own) << m->name;
            EXPECT_EQ(0, memcmp(e.to, s->import_to, sizeof e.to)) << m->name;
            EXPECT_EQ(e.weak, s->weak_unresolved) << m->name;
        }
        EXPECT_EQ(ldr_symbol(kSymMain), M + kMainNnMain);
        EXPECT_EQ(ldr_symbol(kSymStart), S + kSdkStart);
        EXPECT_EQ(ldr_symbol(kSymMovieInit), U + kSubMovieInit);   // through the GNU hash
        EXPECT_EQ(ldr_symbol("no_such_symbol"), 0u);
        EXPECT_EQ(ld64(M + got_plt(MAIN_PLT_TICK)), S + kSdkTick);
        EXPECT_EQ(ld64(M + got_plt(MAIN_PLT_MOVIE_INIT)), U + kSubMovieInit);
        // The weak hook has no definition in the set, so its slot must be null, not a stub: guest
        // code tests such a slot before calling through it.
        EXPECT_EQ(ld64(M + got(MAIN_GOT_WEAK_HOOK)), 0u);
        EXPECT_EQ(ld64(M + ptr(0)), M + kMainNnMain);
        EXPECT_EQ(ld64(M + ptr(1)), M + kMainStartup);
        EXPECT_EQ(ld64(M + ptr(5)), M + kCtor);
        EXPECT_EQ(ld64(S + got(SDK_GOT_MAIN)), M + kMainNnMain);
        EXPECT_STREQ(hostfn_name(ld64(S + got_plt(SDK_PLT_STARTUP))), "nninitStartup");   // bound to its observer
        EXPECT_EQ(ld64(U + got(SUB_GOT_TICK)), S + kSdkTick);
        EXPECT_EQ(ldr_plt_stub("main", kSymTick), M + plt(MAIN_PLT_TICK));
        EXPECT_EQ(ldr_plt_stub("sdk", kSymMain), S + plt(SDK_PLT_MAIN));
        // main defines nnMain and does not import it, so it has no PLT stub for that name. The
        // result is 0 both here and for an unknown module name.
        EXPECT_EQ(ldr_plt_stub("main", kSymMain), 0u);
        EXPECT_EQ(ldr_plt_stub("nomodule", kSymTick), 0u);

        // nn::init::Start runs the callbacks and the start-up stages around nnMain, then returns.
        uint64_t cb[3] = {hostfn_register("<rtld loader_ready>", cb_ready), hostfn_register("<rtld module_inits>", cb_inits),
                          hostfn_register("<rtld module_finis>", cb_finis)};
        // The three callbacks get their host-function addresses first, and the set is sealed after
        // that, before any guest code runs.
        hostfn_seal();
        CpuBox b(kStack);
        // x19 is callee-saved in the AArch64 calling convention. An arbitrary value placed here
        // has to survive the whole start-up, which the check after the call confirms along with
        // the stack pointer being back at the top of the 64 KiB stack.
        b.c->x[19] = 6425;
        svc_test_exit_hook = on_exit_process;
        // Five arguments follow the count: two plain values, then the ready, inits and finis
        // callbacks in that order. Since nnMain is replaced by nn_main_returns, control comes back
        // here and finis still runs.
        rt_call(b.c, ldr_symbol(kSymStart), 5, 0x1234ull, 0ull, cb[0], cb[1], cb[2]);
        EXPECT_EQ(g_events, (std::vector<std::string>{"ready", "inits", "finis"}));
        EXPECT_EQ(ld32(S + state(0)), 1u);   // nnosInitialize
        EXPECT_EQ(ld32(S + state(1)), 1u);   // nninitInitializeSdkModule
        EXPECT_EQ(ld32(M + state(0)), 1u);   // main's nninitStartup
        EXPECT_EQ(b.c->x[19], 6425u);
        EXPECT_EQ(b.c->sp, b.stack + 0x10000);

        // The SDK's functions through the game's PLT stubs.
        char src[] = "guest bytes", dst[sizeof src] = {};
        // Host addresses are passed to guest code as they are, because both use one address space.
        // The size includes the terminating zero (11 characters + 1 = 12 bytes), so dst can be
        // compared as a string.
        rt_call(b.c, ldr_plt_stub("main", kSymMemcpy), 3, (uint64_t)dst, (uint64_t)src, (uint64_t)sizeof src);
        EXPECT_STREQ(dst, src);
        // The two calls go through stubs of different modules that lead to the same sdk function.
        // The second reading must therefore not lie before the first.
        uint64_t t0 = rt_call(b.c, ldr_plt_stub("subsdk0", kSymTick), 0);
        uint64_t t1 = rt_call(b.c, M + plt(MAIN_PLT_TICK), 0);
        EXPECT_GT(t0, 0u);
        EXPECT_GE(t1, t0);
    });
}

// The sdk's system events as the kernel binds them, waited on through the game's import.
TEST(loader, embedded_sdk_system_events) {
    in_child([] {
        using namespace emb;
        mem_init();
        ldr_load(nullptr);
        hostfn_seal();
        EXPECT_EQ(ldr_symbol(kSymCreateSystemEvent), kSdkBase + kSdkCreateSystemEvent);
        EXPECT_EQ(ldr_symbol(kSymWritableHandle), kSdkBase + kSdkWritableHandle);
        kern_run_on_guest_main([](Cpu* c) {
            // The sdk's code and the kernel receive this struct by address, so the order of the
            // fields is its layout: readable at 0, writable at 4, clear_mode at 8 and live at 12.
            // The handles start at 0, so a non-zero value shows that binding filled them in.
            struct { uint32_t readable, writable, clear_mode, live; } ev = {};
            kern_bind_system_event(c, (uint64_t)&ev, 1);
            EXPECT_NE(ev.readable, 0u);
            EXPECT_NE(ev.writable, 0u);
            EXPECT_EQ(ev.clear_mode, 1u);
            EXPECT_EQ(ev.live, 1u);
            kern_signal_system_event((uint64_t)&ev);
            // The event was signalled before this wait, so the call returns at once. It enters
            // through main's PLT stub and thus also exercises the import binding.
            rt_call(c, ldr_plt_stub("main", kSymAudio[6]), 1, (uint64_t)&ev);   // WaitSystemEvent
            // Cleared automatically: a second wait would time out.
            c->x[1] = (uint64_t)&ev.readable, c->x[2] = 1, c->x[3] = 0;
            rt_svc(c, 0x18, 0);
            EXPECT_NE((uint32_t)c->x[0], 0u);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Resolution rules

// main imports through PLT stubs at 0x400 (test_overridden), 0x410 (test_observed) and 0x420
// (strong_missing), GOT slots from 0x8018; GLOB_DAT and ABS64 slots from 0x8100.
struct ResolutionSet : TestSet {
    ResolutionSet() {
        nso::Writer& m = main();
        int ovr = m.import("test_overridden"), obs = m.import("test_observed"), strong = m.import("strong_missing");
        int dup = m.import("dup_sym"), shared = m.import("shared_sym");
        int weak = m.import("weak_missing", nso::BIND_WEAK, nso::TYPE_NOTYPE);
        const int calls[3] = {ovr, obs, strong};
        for (int i = 0; i < 3; i++) {
            // Stub i and its slot advance in steps of 16 and 8 bytes: for i = 2 the stub at 0x420
            // uses the slot at 0x8028. plt_stub_fn relies on this ratio to find the slot from the
            // pc.
            m.plt_stub(0x400 + 16 * i, 0x8018 + 8 * i);
            m.jump_slot(0x8018 + 8 * i, calls[i]);
        }
        m.rela(0x8100, nso::R_GLOB_DAT, ovr);
        m.rela(0x8108, nso::R_GLOB_DAT, obs);
        m.rela(0x8110, nso::R_GLOB_DAT, dup);
        m.rela(0x8118, nso::R_GLOB_DAT, shared);
        m.rela(0x8120, nso::R_GLOB_DAT, weak);
        // The addend of 0x40 separates two outcomes: a null result for an undefined weak symbol,
        // which is expected, and 0 + 0x40 = 0x40, which guest code would take for a valid pointer.
        m.rela(0x8128, nso::R_ABS64, weak, 0x40);
        // Two GLOB_DAT references besides the jump slot give strong_missing three uses. The second
        // one must reuse the resolution of the first, which the log line count in the test shows.
        m.rela(0x8130, nso::R_GLOB_DAT, strong);
        m.rela(0x8138, nso::R_GLOB_DAT, strong);
        // tail_fn has size 0, which ldr_describe treats differently from a sized symbol. The slot
        // must hold the symbol's address plus the addend: 0x300 + 0x10 = 0x310 from main's base.
        m.rela(0x8140, nso::R_ABS64, m.define("tail_fn", 0x300, 0), 0x10);   // an own symbol with an addend
        // After an address word for 0x8200, a RELR bitmap word covers the next 63 words, 0x8208 to
        // 0x83f8. So 0x8210 becomes a bit in that bitmap, while 0x8400 is the first word beyond it
        // and needs a new address word.
        m.relr(0x8200, 0x200);
        m.relr(0x8210, 0x300);
        m.relr(0x8400, 0x10);
        nso::Writer& s = sdk();
        // The sdk both defines test_overridden and refers to it at 0x8100. This checks that an
        // override replaces a module's reference to its own definition, not just imports from
        // elsewhere.
        int own = s.define("test_overridden", 0x200, 4);
        s.define("test_observed", 0x210, 4);
        s.define("dup_sym", 0x220, 4);
        s.define("dup_sym", 0x230, 4);
        s.define("shared_sym", 0x240, 4);
        s.rela(0x8100, nso::R_GLOB_DAT, own);
        // The sdk defines the same name at 0x240. subsdk0 comes before the sdk in the layout, so
        // main's slot must hold the address from here.
        subsdk0().define("shared_sym", 0x200, 4);
    }
};

// Load addresses of main, subsdk0 and sdk. They have to match the bases in rt_layout, since the
// tests compare sums such as U + 0x200 with what the loader wrote into the slots.
constexpr uint64_t M = 0x7000000000, U = 0x7000a00000, S = 0x7001200000;

void guest_def_5(Cpu* c) { c->x[0] = 5; }
void guest_def_6(Cpu* c) { c->x[0] = 6; }
// The three PLT stubs differ only in their slot; pc is the stub's address when it is entered.
void plt_stub_fn(Cpu* c) {
    // Stubs are 16 bytes apart and slots 8, so half the stub's offset is the slot's offset. For pc
    // = M + 0x410 that is 0x10 / 2 = 8, giving the slot at 0x8020. The value found there may be a
    // guest or a host-function address, and rt_dispatch handles both.
    c->pc = ld64(M + 0x8018 + (c->pc - (M + 0x400)) / 2);
    rt_dispatch(c);
}
// At main+0x200: bl to the stub of strong_missing.
void call_missing(Cpu* c) {
    // Sets the link register to what a bl at M + 0x200 would leave, the address of the next
    // instruction. The fatal message names the call site as main+0x200, 4 bytes before this value.
    c->x[30] = M + 0x204;
    c->pc = M + 0x420;
    plt_stub_fn(c);
}
const uint64_t kMainAddrs[] = {M + 0x200, M + 0x400, M + 0x410, M + 0x420};
const GuestFn kMainFns[] = {call_missing, plt_stub_fn, plt_stub_fn, plt_stub_fn};
// Parallel to kSdkFns: 0x200 is the sdk's test_overridden with guest_def_6, and 0x210 is
// test_observed with guest_def_5. Changing the order in one array means changing the other and
// keeping the count in kResolutionMods in step.
const uint64_t kSdkAddrs[] = {S + 0x200, S + 0x210};
const GuestFn kSdkFns[] = {guest_def_6, guest_def_5};
const RtModule kResolutionMods[] = {
    {"main", M, 0x818000, kMainAddrs, kMainFns, 4},
    {"sdk", S, 0xdbd000, kSdkAddrs, kSdkFns, 2},
};

TEST(loader, resolution_order_and_caches) {
    TempDir dir;
    auto digests = ResolutionSet().write(dir);
    in_child([&] {
        // The load's log, from standard error (the death test's own capture is in use).
        std::string log = capture_stderr([&] { load(dir, digests); });
        // Overrides win over guest definitions, the module's own included; one slot per name.
        uint64_t ovr = ld64(M + 0x8018);
        EXPECT_STREQ(hostfn_name(ovr), "test_overridden");
        EXPECT_EQ(ld64(M + 0x8100), ovr);
        EXPECT_EQ(ld64(S + 0x8100), ovr);
        // Observers bind call slots only; a GLOB_DAT keeps the guest address.
        uint64_t obs = ld64(M + 0x8020);
        EXPECT_STREQ(hostfn_name(obs), "test_observed");
        EXPECT_NE(obs, ovr);
        EXPECT_EQ(ld64(M + 0x8108), S + 0x210);
        EXPECT_EQ(ld64(M + 0x8110), S + 0x220);   // the first of two definitions in one module
        EXPECT_EQ(ld64(M + 0x8118), U + 0x200);   // the module earlier in the layout
        EXPECT_EQ(ld64(M + 0x8120), 0u);          // weak and undefined: null, addend or not
        EXPECT_EQ(ld64(M + 0x8128), 0u);
        EXPECT_EQ(ld64(M + 0x8140), M + 0x310);
        uint64_t stub = ld64(M + 0x8028);
        EXPECT_STREQ(hostfn_name(stub), "strong_missing");
        EXPECT_EQ(ld64(M + 0x8130), stub);
        EXPECT_EQ(ld64(M + 0x8138), stub);
        // One resolution per module and table kind: two log lines, two stubs, one unresolved symbol.
        size_t lines = 0;
        // Counts the occurrences of the message. The jump slot gives one line and the two GLOB_DAT
        // references together give the other, so 3 would mean that the second GLOB_DAT was
        // resolved anew. The stub count is 2 for the same reason, although all three slots hold
        // one address.
        for (size_t at = 0; (at = log.find("main: strong import strong_missing is unresolved", at)) != std::string::npos; at++)
            lines++;
        EXPECT_EQ(lines, 2u) << log;
        EXPECT_EQ(ldr_stub_count(), 2u);
        // RELR: an address word, a bitmap bit, and a second address word.
        EXPECT_EQ(ld64(M + 0x8200), M + 0x200);
        EXPECT_EQ(ld64(M + 0x8210), M + 0x300);
        EXPECT_EQ(ld64(M + 0x8400), M + 0x10);
        const LdrModStats* s = ldr_stats(0);
        EXPECT_EQ(s->relr_count, 3u);
        // In order: RELATIVE, ABS64, GLOB_DAT and JUMP_SLOT. The three RELR words count as
        // RELATIVE; ABS64 has the slots 0x8128, 0x8140 and TestSet's 0x8300; seven GLOB_DAT slots
        // and three jump slots make up the rest.
        const uint64_t kinds[4] = {3, 3, 7, 3};
        EXPECT_EQ(0, memcmp(s->kinds, kinds, sizeof kinds));
        // Counts references, not names: 3 jump slots + 7 GLOB_DAT + the weak ABS64 = 11. The two
        // references to main's own symbols are those to tail_fn and nnMain.
        EXPECT_EQ(s->sym_import, 11u);
        EXPECT_EQ(s->sym_own, 2u);
        // Counts names: shared_sym goes to subsdk0, while test_overridden, test_observed and
        // dup_sym go to the sdk, and one weak and one strong name stay unresolved, so 1 + 3 + 1 +
        // 1 = 6. A name with an override or observer still counts for the module that defines it.
        EXPECT_EQ(s->imports, 6u);
        EXPECT_EQ(s->import_to[0], 0u);
        EXPECT_EQ(s->import_to[1], 1u);
        EXPECT_EQ(s->import_to[2], 3u);
        EXPECT_EQ(s->weak_unresolved, 1u);
        EXPECT_EQ(s->strong_unresolved, 1u);
        EXPECT_EQ(ldr_identity_refs(), 1u);
        // Rows installed by a relocation; the probe lists the others.
        for (int i = 0; i < hostfn_table_size(0); i++) {
            std::string n = hostfn_table_name(0, i);
            if (n == "test_overridden" || n == "test_unused_override") {
                EXPECT_EQ(ldr_row_used(0, i), n == "test_overridden") << n;
            }
        }
        // PLT stubs by import name.
        EXPECT_EQ(ldr_plt_stub("main", "test_observed"), M + 0x410);
        EXPECT_EQ(ldr_plt_stub("main", "strong_missing"), M + 0x420);
        // dup_sym is imported through a GLOB_DAT alone, so there is no stub to find.
        EXPECT_EQ(ldr_plt_stub("main", "dup_sym"), 0u);
        // Descriptions.
        char b[128];
        // A symbol with a size names addresses inside it, so sdk+0x208 below gets no name:
        // test_overridden at 0x200 is 4 bytes long. A symbol of size 0, such as tail_fn, names
        // addresses up to 0xfffff past its start, and at 0x100000 the name is dropped. An address
        // in no module is printed as a bare number.
        EXPECT_STREQ(ldr_describe(M + 0x204, b, sizeof b), "main+0x204 (nnMain+0x4)");
        EXPECT_STREQ(ldr_describe(M + 0x300 + 0xfffff, b, sizeof b), "main+0x1002ff (tail_fn+0xfffff)");
        EXPECT_STREQ(ldr_describe(M + 0x300 + 0x100000, b, sizeof b), "main+0x100300");
        EXPECT_STREQ(ldr_describe(S + 0x208, b, sizeof b), "sdk+0x208");
        EXPECT_STREQ(ldr_describe(ovr, b, sizeof b), "host test_overridden");
        EXPECT_STREQ(ldr_describe(0x1234, b, sizeof b), "0x1234");
        // Calls: the observer runs the guest definition; the PLT stub reaches the override.
        rt_linked_modules_set(kResolutionMods, 2);
        hostfn_seal();
        CpuBox box(kStack);
        EXPECT_EQ(rt_call(box.c, obs, 0), 1005u);
        EXPECT_EQ(g_observed_calls, 1);
        // Goes from the stub at 0x400 through the slot at 0x8018 to ovr_fn. A result of 6 would
        // mean that the sdk's definition was called instead.
        EXPECT_EQ(rt_call(box.c, M + 0x400, 0), 0x0eu);
        EXPECT_EQ(rt_call(box.c, M + 0x410, 0), 1005u);
    });
}

TEST(loader, a_strong_unresolved_import_stops_when_called) {
    TempDir dir;
    auto digests = ResolutionSet().write(dir);
    EXPECT_EXIT(
        {
            load(dir, digests);
            rt_linked_modules_set(kResolutionMods, 2);
            CpuBox box(kStack);
            rt_call(box.c, M + 0x200, 0);
        },
        ::testing::ExitedWithCode(70), "call to unresolved import strong_missing from main\\+0x200 \\(nnMain\\+0\\)");
}

// A reset after a fatal stop halfway through a load, and after a full load, lets the loader run
// again in the same process: counts start over, host-function slots keep their addresses, and
// the images are decommitted in between.
TEST(loader, a_reset_loader_loads_again) {
    TestSet broken;
    // Type 1234 is not a relocation the loader knows. As relocation 0 is a valid one, the stop
    // comes in the middle of the load, after the images are in memory.
    broken.main().rela(0x8308, 1234, -1);
    TempDir bad_dir, dir;
    auto bad_digests = broken.write(bad_dir);
    auto digests = ResolutionSet().write(dir);
    in_child([&] {
        struct Stop {};
        // A fatal stop normally ends the process with code 70. Throwing from the hook unwinds out
        // of ldr_load instead and leaves the loader half done, which is the state the first reset
        // has to clear up.
        rt_fatal_hook_set([](const char*) { throw Stop{}; });
        bool stopped = false;
        try {
            load(bad_dir, bad_digests);
        } catch (const Stop&) {
            stopped = true;
        }
        EXPECT_TRUE(stopped);
        std::vector<uint64_t> ovr, stub;
        // The first round resets after the interrupted load and the second after a complete one.
        // mem_init is not repeated, as the earlier call to load() already did it for this process.
        for (int round = 0; round < 2; round++) {
            ldr_reset();
            hostfn_reset();
            EXPECT_EQ(ldr_count(), 0);
            EXPECT_FALSE(plat_mem_readable(M, 1));
            expect_digests(digests);
            capture_stderr([&] { ldr_load(dir.path.c_str()); });
            ASSERT_EQ(ldr_count(), 3);
            ovr.push_back(ld64(M + 0x8018));
            stub.push_back(ld64(M + 0x8028));
            EXPECT_STREQ(hostfn_name(ovr.back()), "test_overridden");
            EXPECT_STREQ(hostfn_name(stub.back()), "strong_missing");
            // Totals must restart with the reset. Without that, the second round would see 4 stubs
            // here and 2 nnMain references below.
            EXPECT_EQ(ldr_stub_count(), 2u);
            EXPECT_EQ(ldr_identity_refs(), 1u);
            EXPECT_EQ(ldr_stats(0)->imports, 6u);
        }
        EXPECT_EQ(ovr[0], ovr[1]);
        EXPECT_EQ(stub[0], stub[1]);
        rt_fatal_hook_set(nullptr);
    });
}

// A GNU hash whose buckets are all below symoffset holds exactly symoffset symbols.
TEST(loader, gnu_hash_without_definitions_counts_symoffset) {
    // Symbol 0 is the null symbol and the two imports take 1 and 2, so symoffset is 3 and 2 is the
    // highest valid index. Index 2 must load, and index 3 must stop; a count that is off by one in
    // either direction fails one of the two rounds.
    for (uint32_t index : {2u, 3u}) {
        TestSet t;
        t.subsdk0().opt.hash = nso::Hash::GNU;
        t.subsdk0().import("a");
        t.subsdk0().import("b");
        // Takes a raw symbol index, so a relocation can name a symbol that the table does not
        // contain.
        t.subsdk0().rela_index(0x8000, nso::R_GLOB_DAT, index);
        TempDir dir;
        auto digests = t.write(dir);
        if (index == 2) {
            in_child([&] {
                load(dir, digests);
                EXPECT_EQ(ldr_stats(1)->imports, 2u);
                EXPECT_EQ(ldr_stats(1)->kinds[2], 1u);
            });
        } else {
            EXPECT_EXIT(load(dir, digests), ::testing::ExitedWithCode(70), "subsdk0 relocation 0 names symbol 3");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Fatal stops

TEST(loader, broken_images_stop_with_their_message) {
    using Edit = std::function<void(TestSet&)>;
    using Tamper = std::function<void(const std::string&, Bytes&)>;
    // Wraps an edit so that it applies to main alone and leaves the other two files as built. The
    // edit is captured by value because the returned function is called later, after this one has
    // returned.
    auto main_bytes = [](std::function<void(Bytes&)> f) -> Tamper {
        return [f](const std::string& name, Bytes& b) {
            if (name == "main") f(b);
        };
    };
    // The out-of-range cases probe both edges of the data segment. A write at 0x817ffc starts
    // inside the image but its 8 bytes run past the end at 0x818000. The RELR pair 0x817ff8 and
    // 0x3 first writes the last word, then the bitmap's lowest payload bit asks for the next one,
    // at 0x818000.
    struct Case {
        // Used as a regular expression by EXPECT_EXIT, which is why a plus sign in a message is
        // escaped.
        const char* msg;
        // Changes the writers before the images are built, whereas tamper changes the finished
        // bytes of a file. A case leaves the one it does not need empty, and empty functions are
        // not called.
        Edit edit;
        Tamper tamper;
    } cases[] = {
        {"loader: main is not an NSO", {}, main_bytes([](Bytes& b) { b.resize(255); })},
        {"loader: main is not an NSO", {}, main_bytes([](Bytes& b) { b[0] = 'X'; })},
        {"loader: main segment 2 lies outside the file", {}, main_bytes([](Bytes& b) { b.resize(b.size() - 1); })},
        {"loader: main segment 0: LZ4 data is corrupt", {}, main_bytes([](Bytes& b) {
             // Shortens the compressed size of segment 0 in the header by one byte. The LZ4 stream
             // then ends too early, while the file itself keeps its length.
             uint32_t csize;
             memcpy(&csize, &b[0x60], 4);
             csize -= 1;
             memcpy(&b[0x60], &csize, 4);
         })},
        {"loader: main image is 0x819000 bytes, layout says 0x818000",
         [](TestSet& t) {
             // A new writer starts empty, so nnMain and the reference to it are added again. The
             // image differs from a loadable one in its size alone.
             t.w[0] = std::make_unique<nso::Writer>(0x1000, 0x8000, 0x819000);
             t.w[0]->rela(0x8300, nso::R_ABS64, t.w[0]->define("nnMain", 0x200, 8));
         },
         {}},
        {"loader: main has no MOD0 header", [](TestSet& t) { t.main().opt.mod0_locator = 0x818000 - 4; }, {}},
        {"loader: main has no MOD0 header", [](TestSet& t) { t.main().opt.mod0_locator = 0x20; }, {}},
        {"loader: main lacks DT_SYMTAB, DT_STRTAB or a symbol hash", [](TestSet& t) { t.main().opt.omit_tags = {nso::DT_SYMTAB}; }, {}},
        {"loader: sdk lacks DT_SYMTAB, DT_STRTAB or a symbol hash", [](TestSet& t) { t.sdk().opt.omit_tags = {nso::DT_HASH}; }, {}},
        {"loader: main relocation 1 writes \\+0x200, outside the data segment",
         [](TestSet& t) { t.main().relative(0x200, 0x200); }, {}},
        {"loader: main relocation 1 writes \\+0x817ffc, outside the data segment",
         [](TestSet& t) { t.main().relative(0x817ffc, 0x200); }, {}},
        {"loader: main RELR entry 0 writes \\+0x1000, outside the data segment", [](TestSet& t) { t.main().relr_raw(0x1000); }, {}},
        {"loader: main RELR entry 0 writes \\+0, outside the data segment", [](TestSet& t) { t.main().relr_raw(0x3); }, {}},
        {"loader: main RELR entry 1 writes \\+0x818000, outside the data segment",
         [](TestSet& t) { t.main().relr_raw(0x817ff8), t.main().relr_raw(0x3); }, {}},
        // Relocations may not rewrite what linking reads after them.
        {"loader: main relocation 1 writes \\+0x9018, inside its DT_SYMTAB",
         [](TestSet& t) { t.main().opt.tables_off = 0x9000, t.main().relative(0x9018, 0x200); }, {}},
        {"loader: main relocation 1 writes \\+0x9030, inside its DT_STRTAB",
         [](TestSet& t) { t.main().opt.tables_off = 0x9000, t.main().relative(0x9030, 0x200); }, {}},
        {"loader: main RELR entry 0 writes \\+0x9018, inside its DT_SYMTAB",
         [](TestSet& t) { t.main().opt.tables_off = 0x9000, t.main().relr_raw(0x9018); }, {}},
        {"loader: main relocation 1 has type 1234", [](TestSet& t) { t.main().rela(0x8308, 1234, -1); }, {}},
        {"loader: main relocation 1 names symbol 0", [](TestSet& t) { t.main().rela(0x8308, nso::R_ABS64, -1); }, {}},
        {"loader: nnMain is not defined", [](TestSet& t) { t.w[0] = std::make_unique<nso::Writer>(0x1000, 0x8000, 0x818000); }, {}},
        {"loader: main \\+0x8308 refers to nnMain as 0x7000000204, not 0x7000000200",
         [](TestSet& t) { t.main().rela(0x8308, nso::R_ABS64, t.nn_main, 4); }, {}},
        {"loader: no reference to nnMain to check",
         [](TestSet& t) {
             // nnMain is defined here, but TestSet's ABS64 reference is gone with the old writer.
             // The loader compares such references with the address it resolved, and stops when
             // there is none.
             t.w[0] = std::make_unique<nso::Writer>(0x1000, 0x8000, 0x818000);
             t.w[0]->define("nnMain", 0x200, 8);
         },
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.msg);
        // A new set for each case, since an edit changes its writers and would carry over into the
        // next one.
        TestSet t;
        if (k.edit) k.edit(t);
        TempDir dir;
        auto digests = t.write(dir, k.tamper);
        EXPECT_EXIT(load(dir, digests), ::testing::ExitedWithCode(70), k.msg);
    }
}

TEST(loader, misuse_stops) {
    TempDir dir;
    auto digests = TestSet().write(dir);
    // EXPECT_EXIT runs its statement in a child process, so nothing is initialized or loaded in
    // the parent. That is what allows the second check below to start with its own full load.
    EXPECT_EXIT(ldr_load(dir.path.c_str()), ::testing::ExitedWithCode(70), "ldr_load before mem_init");
    EXPECT_EXIT(
        {
            load(dir, digests);
            ldr_load(dir.path.c_str());
        },
        ::testing::ExitedWithCode(70), "ldr_load called twice");
}

// ---------------------------------------------------------------------------------------------
// Verified reads

TEST(loader, verified_reads) {
    TempDir dir;
    // These bytes are not a loadable image. ldr_read_verified compares the digest and hands back
    // the content without parsing it.
    Bytes good = {'N', 'S', 'O', '0', 1, 2, 3};
    dir.write("main", good);
    const std::string want = hex_of(good);
    in_child([&] {
        expect_digests({{"main", "0000"}, {"main", want}});   // the last row counts
        size_t n = 0;
        void* p = ldr_read_verified(dir.path.c_str(), "main", &n);
        ASSERT_EQ(n, good.size());
        EXPECT_EQ(0, memcmp(p, good.data(), n));
        // The returned buffer belongs to the caller and is released with free.
        free(p);
    });
    // The file is missing as well, yet the message is about the digest: the expected value is
    // looked up before the file is opened.
    EXPECT_EXIT(
        {
            expect_digests({{"main", want}});
            size_t n;
            ldr_read_verified(dir.path.c_str(), "absent.bin", &n);
        },
        ::testing::ExitedWithCode(70), "loader: no expected SHA-256 for absent.bin in modules");
    // Here the digest row exists and the file does not, so the stop comes from reading it.
    EXPECT_EXIT(
        {
            expect_digests({{"sdk", want}});
            size_t n;
            ldr_read_verified(dir.path.c_str(), "sdk", &n);
        },
        ::testing::ExitedWithCode(70), "loader: cannot read .*/sdk: an ExeFS folder holds main, subsdk0, sdk and main.npdm \\(see \"Your own game "
        "files\" in the README\\)");
    Bytes changed = good;
    // Flips one bit, turning the byte 1 into 0. The length stays the same, so just the digest
    // tells the two files apart.
    changed[4] ^= 1;
    TempDir dir2;
    dir2.write("main", changed);
    EXPECT_EXIT(
        {
            expect_digests({{"main", want}});
            size_t n;
            ldr_read_verified(dir2.path.c_str(), "main", &n);
        },
        ::testing::ExitedWithCode(70), "loader: " + dir2.path + "/main has SHA-256 " + hex_of(changed) + ", this build expects " + want +
            ": files of another copy or version \\(quil --config-lines --exefs " + dir2.path + " prints");
}

TEST(loader, embedded_set_stands_in_for_a_missing_folder) {
    // A null pointer and an empty string both select the embedded set. Any other string is taken
    // as a folder, and its label is the path itself.
    EXPECT_TRUE(ldr_exefs_embedded(nullptr));
    EXPECT_TRUE(ldr_exefs_embedded(""));
    EXPECT_FALSE(ldr_exefs_embedded("/tmp"));
    EXPECT_STREQ(ldr_exefs_label(nullptr), "<embedded>");
    EXPECT_STREQ(ldr_exefs_label("/tmp"), "/tmp");
}

// ---------------------------------------------------------------------------------------------
// --probe-loader

// Runs quil with args and no settings variables from this environment; stdout and stderr together.
ProgramRun run_quil(const std::vector<std::string>& args) {
    RunOptions o;
    // The probe's report and the loader's fatal messages can then be searched in one string,
    // r.out.
    o.merge = true;
    return run_program(QUIL_EXE, args, o);
}

// Writes the embedded files to a new folder. With corrupt null the copy is exact; otherwise the
// named file gets one bit of its last byte flipped and keeps its size. The caller owns the result
// and must keep it until the quil run that reads the folder has ended.
TempDir* embedded_copy(const char* corrupt) {
    auto* d = new TempDir;
    for (int i = 0; i < rt_embedded_exefs_count; i++) {
        const RtEmbeddedFile& f = rt_embedded_exefs[i];
        Bytes b(f.data, f.data + f.size);
        if (corrupt && strcmp(f.name, corrupt) == 0) b.back() ^= 0x20;
        d->write(f.name, b);
    }
    return d;
}

TEST(loader, probe_passes_on_the_embedded_set) {
    if (!configured_for_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    std::unique_ptr<TempDir> copy(embedded_copy(nullptr));
    // The same checks run once on the linked-in files and once on a folder with identical content,
    // so both sources must give the same result.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--probe-loader"},
                                                 std::vector<std::string>{"--exefs", copy->path, "--probe-loader"}}) {
        ProgramRun r = run_quil(args);
        EXPECT_EQ(r.code, 0) << r.out;
        // The first digit must be 1 to 9, so a probe that passes with zero checks does not match.
        // The text also has to be the last line of the output.
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\nprobe-loader: passed \\([1-9][0-9]* checks\\)\n$"))) << r.out;
        EXPECT_NE(r.out.find("overrides installed "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" linked), 1 added at run time (linked)\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  main     base 0x7000000000 image 0x818000 DT_INIT +0x100 init_array 217 (1736 B)"),
                  std::string::npos)
            << r.out;
        // The call counts are cumulative: the first call goes through the GOT value, and the
        // second through the PLT stub reaches the same override and raises the count to 2.
        EXPECT_NE(r.out.find("probe override: dispatch through the GOT value -> 0x5eed0123456789ab (1 calls), through the "
                             "lifted PLT stub -> 0x5eed0123456789ab (2 calls)"),
                  std::string::npos)
            << r.out;
    }
}

// The probe against expected values that differ from the embedded set in one field at a time:
// each difference gets its FAIL line and fails the run.
TEST(loader, probe_reports_each_difference_from_the_expected_values) {
    if (!configured_for_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    // The cases below index rows 0 to 2 directly, so a table of another length has to stop the
    // test here.
    ASSERT_EQ(ldr_expect_count, 3);
    const std::string m0 = ldr_expect[0].name, m1 = ldr_expect[1].name, m2 = ldr_expect[2].name;
    struct Case {
        const char* what;
        std::function<void(std::vector<LdrExpect>&)> change;
        std::string fail;
    } cases[] = {
        {"one RELATIVE more", [](auto& e) { e[0].kinds[0]++, e[0].total++; },
         "  FAIL: " + m0 + " relocations differ from the build configuration"},
        {"a symbolic relocation against an own symbol more", [](auto& e) { e[2].sym_own++; },
         "  FAIL: " + m2 + " relocations differ from the build configuration"},
        {"one import more", [](auto& e) { e[1].imports++; },
         "  FAIL: " + m1 + " import table differs from the build configuration"},
        {"an import resolved by another module", [](auto& e) { e[0].to[2]++; },
         "  FAIL: " + m0 + " import table differs from the build configuration"},
        {"another DT_INIT", [](auto& e) { e[2].init_off += 4; },
         "  FAIL: " + m2 + " DT_INIT/init_array differ from the build configuration"},
        {"one init_array entry more", [](auto& e) { e[1].init_array++; },
         "  FAIL: " + m1 + " DT_INIT/init_array differ from the build configuration"},
        {"modules in another order", [](auto& e) { std::swap(e[1].name, e[2].name); },
         "  FAIL: module 1 is " + m1},
        {"no row for the last module", [](auto& e) { e.pop_back(); },
         "  FAIL: " + m2 + " has no expected values in the build configuration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child child = run_child(
            [&] {
                mem_init();
                // Static because ldr_expect_set receives a pointer to the rows and the probe reads
                // them afterwards. They are a fresh copy of the build's table, to which the case
                // applies its one change in this child.
                static std::vector<LdrExpect> rows;
                rows.assign(ldr_expect, ldr_expect + ldr_expect_count);
                c.change(rows);
                ldr_expect_set(rows.data(), (int)rows.size());
                const int code = probe_loader();
                // _exit does not flush stdio buffers, so without this the report's last lines
                // could be lost on their way to the parent.
                fflush(stdout);
                _exit(code);
            },
            {1, 2});
        // Code 1 means that the probe ran to its end and counted failed checks. A fatal stop in
        // the loader would give 70 instead.
        EXPECT_TRUE(child.exited(1)) << child.status << "\n" << child.err;
        // The added newline makes the expected text reach to the end of its line.
        EXPECT_NE(child.err.find(c.fail + "\n"), std::string::npos) << child.err;
        EXPECT_TRUE(std::regex_search(child.err, std::regex("\nprobe-loader: FAILED \\([0-9]+ of [0-9]+ checks\\)\n$")))
            << child.err;
    }
}

TEST(loader, probe_stops_on_a_corrupted_module) {
    if (!configured_for_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    std::unique_ptr<TempDir> copy(embedded_copy("sdk"));
    std::string expected;
    // The loop does not break at a match, so with several rows for sdk the last one is used, as in
    // ldr_read_verified.
    for (int i = 0; i < rt_exefs_sha256_count; i++)
        if (!strcmp(rt_exefs_sha256[i].file, "sdk")) expected = rt_exefs_sha256[i].sha256;
    ProgramRun r = run_quil({"--exefs", copy->path, "--probe-loader"});
    // The altered byte is caught when the file is read. The run ends with the loader's fatal code,
    // not the probe's 1, and the "passed" line must not appear.
    EXPECT_EQ(r.code, 70) << r.out;
    EXPECT_NE(r.out.find("loader: " + copy->path + "/sdk has SHA-256 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", this build expects " + expected), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("probe-loader: passed"), std::string::npos) << r.out;
}

}  // namespace
