// The embedded module set. Every function placed here has its translation in platform_modules/
// at the same address; the shared addresses live in platform_modules/embedded_set.h.
#include "tools/embedded_set.h"

#include <cstring>
#include <stdexcept>

#include "tools/a64.h"
#include "platform_modules/embedded_set.h"
#include "platform_modules/service_imports.h"

using namespace a64;
using namespace emb;

namespace {

// Builds the DT_INIT function, which runs the init array once. The flag goes from 0 to 1 before
// the first constructor and to 2 after the last; a non-zero flag on entry skips to the epilogue at
// I + 80, so a repeated call runs no constructor twice.
std::vector<uint32_t> init_code(uint32_t entries) {
    const uint64_t I = kInit, flag = kCtorFlag;
    // Branch and adrp positions are byte offsets counted by hand, 4 a word: the flag's first adrp
    // is the fifth word, so I + 16, and the loop's cmp is the thirteenth, so I + 48. Adding or
    // removing a word shifts the later ones. x19 walks the array towards its end in x20; both are
    // callee-saved and survive the blr, but x8 does not, so the flag's page is computed again
    // after the loop. With no entries the first compare leaves the loop at once.
    std::vector<uint32_t> w = {
        stp_x_pre(29, 30, SP, -32), mov_sp(29, SP), stp_x(19, 20, SP, 16), nop(),
        adrp(8, I + 16, flag), ldr_w(9, 8, lo12(flag)), cbnz_w(9, I + 24, I + 80),
        movz_w(9, 1), str_w(9, 8, lo12(flag)),
        adrp(19, I + 36, kInitArray), add_x(19, 19, lo12(kInitArray)), add_x(20, 19, entries * 8),
        cmp_x(19, 20), b_cond(HS, I + 52, I + 68), ldr_x_post(9, 19, 8), blr(9), b(I + 64, I + 48),
        adrp(8, I + 68, flag), movz_w(9, 2), str_w(9, 8, lo12(flag)),
        ldp_x(19, 20, SP, 16), ldp_x_post(29, 30, SP, 32), ret(),
    };
    return w;
}

// The constructor at pc: counts its call.
std::vector<uint32_t> ctor_code(uint64_t pc = kCtor) {
    // adrp counts from the page of its own address, so pc must be the address at which the first
    // word is placed.
    return {adrp(8, pc, kCtorCount), ldr_w(9, 8, lo12(kCtorCount)), add_w(9, 9, 1), str_w(9, 8, lo12(kCtorCount)),
            ret()};
}

// A constructor that clears a 32-bit variable, then counts its call.
std::vector<uint32_t> clearing_ctor_code(uint64_t pc, uint64_t word) {
    std::vector<uint32_t> w = {adrp(8, pc, word), str_w(ZR, 8, lo12(word))};
    // Two words come first, so the counting part starts 8 bytes on. If pc ended in 0xff8, that
    // part would lie in the next page, and an adrp made for pc itself would reach the wrong one.
    for (uint32_t x : ctor_code(pc + 8)) w.push_back(x);
    return w;
}

// Stores 1 in a 32-bit variable. The code is four words long, which is the size of 16 given to the
// symbols that name such functions.
std::vector<uint32_t> set_word_code(uint64_t pc, uint64_t word) {
    return {adrp(8, pc, word), movz_w(9, 1), str_w(9, 8, lo12(word)), ret()};
}

// The sdk's start routine: it calls x2, the OS, SDK module and startup functions, the pointer
// passed in x3, main, and last the pointer passed in x4.
std::vector<uint32_t> start_code() {
    const uint64_t S = kSdkStart;
    // x0, x3 and x4 move to callee-saved registers before the first call can overwrite them; x2 is
    // used at once and needs no saving. x0 is then restored for the OS init call. Each bl takes
    // its own address: the first is the tenth word, so S + 36.
    return {
        stp_x_pre(29, 30, SP, -48), mov_sp(29, SP), stp_x(19, 20, SP, 16), stp_x(21, 22, SP, 32),
        mov_x(19, 0), mov_x(20, 3), mov_x(21, 4),
        blr(2), mov_x(0, 19),
        bl(S + 36, plt(SDK_PLT_OS_INIT)), bl(S + 40, plt(SDK_PLT_SDK_MODULE)), bl(S + 44, plt(SDK_PLT_STARTUP)),
        blr(20), bl(S + 52, plt(SDK_PLT_MAIN)), blr(21),
        ldp_x(21, 22, SP, 32), ldp_x(19, 20, SP, 16), ldp_x_post(29, 30, SP, 48), ret(),
    };
}

// Copies bytes upwards through x3, so that x0 still holds the destination on return. A zero length
// branches straight to ret; without that test the count would wrap below zero and the loop run on.
std::vector<uint32_t> memcpy_code() {
    const uint64_t M = kSdkMemcpy;
    return {mov_x(3, 0), cbz_x(2, M + 4, M + 24), ldrb_post(4, 1, 1), strb_post(4, 3, 1), subs_x(2, 2, 1),
            b_cond(NE, M + 20, M + 8), ret()};
}

// What every module has: the entry branch, DT_INIT, the constructor and the init array.
std::unique_ptr<nso::Writer> module(uint64_t size, uint32_t ctors) {
    auto w = std::make_unique<nso::Writer>((uint32_t)kRodata, (uint32_t)kData, size);
    w->code(0, {b(0, kInit)});
    std::vector<uint32_t> init = init_code(ctors);
    // The guest layout and the hand-counted offsets depend on this length, so a change stops the
    // build of the set.
    if (init.size() != kInitWords) throw std::runtime_error("DT_INIT code size changed");
    w->code(kInit, init);
    w->code(kCtor, ctor_code());
    w->init(kInit);
    w->init_array(kInitArray, ctors);
    for (uint64_t off = kGotPlt; off < kGotPlt + 24; off += 8) w->put64(off, 0);
    // The flag must start at 0, or DT_INIT would take the constructors as already run.
    w->put32(kCtorFlag, 0);
    w->put32(kCtorCount, 0);
    return w;
}

// A PLT stub with its GOT slot and JUMP_SLOT relocation.
void call_slot(nso::Writer& w, int i, int sym) {
    // Stub and slot share the index i, so a bl to plt(i) reaches the address that the relocation
    // puts in got_plt(i).
    w.plt_stub(plt(i), got_plt(i));
    w.put64(got_plt(i), 0);
    w.jump_slot(got_plt(i), sym);
}

std::unique_ptr<nso::Writer> main_module() {
    auto w = module(kMainSize, kMainCtors);
    w->code(kMainNnMain, {movz_x(0, 0), ret()});
    w->code(kMainStartup, set_word_code(kMainStartup, state(0)));
    int nn_main = w->define(kSymMain, kMainNnMain, 4 * kMainNnMainWords);
    w->define(kSymStartup, kMainStartup, 16);
    call_slot(*w, MAIN_PLT_TICK, w->import(kSymTick));
    call_slot(*w, MAIN_PLT_OE_INIT, w->import(kSymOeInit));
    call_slot(*w, MAIN_PLT_MEMCPY, w->import(kSymMemcpy));
    call_slot(*w, MAIN_PLT_MOVIE_INIT, w->import(kSymMovieInit));
    call_slot(*w, MAIN_PLT_FIBER_INIT, w->import(kSymFiberInit));
    call_slot(*w, MAIN_PLT_FIBER_FIN, w->import(kSymFiberFin));
    call_slot(*w, MAIN_PLT_FIBER_SWITCH, w->import(kSymFiberSwitch));
    call_slot(*w, MAIN_PLT_FIBER_CUR, w->import(kSymFiberCur));
    for (int i = 0; i < kAudioFns; i++) call_slot(*w, MAIN_PLT_AUDIO + i, w->import(kSymAudio[i]));
    call_slot(*w, MAIN_PLT_NVN_BOOTSTRAP, w->import(kSymNvnBootstrap));
    const uint64_t B = kMainNvnBootstrap;
    const std::vector<uint32_t> bootstrap = {stp_x_pre(29, 30, SP, -16), bl(B + 4, plt(MAIN_PLT_NVN_BOOTSTRAP)),
                                             ldp_x_post(29, 30, SP, 16), ret()};
    // The bl is the second word, so its return address is B + 8, which the shared constant must
    // match.
    if (bootstrap.size() != kMainNvnBootstrapWords || B + 8 != kMainNvnBootstrapReturn)
        throw std::runtime_error("nvnBootstrapLoader call site changed");
    w->code(B, bootstrap);
    // The services self-test's overrides and observers, each bound through a JUMP_SLOT.
    uint64_t slot = kMainProbeGot;
    auto probe_import = [&](const char* sym) {
        w->put64(slot, 0);
        w->jump_slot(slot, w->import(sym));
        slot += 8;
    };
    // The two skipped symbols already have PLT slots above. sdk_module() applies the same filter
    // in the same order when it defines these names.
    for (const ServiceImport& r : kServiceImports)
        if (strcmp(r.sym, kSymOeInit) != 0 && strcmp(r.sym, kSymNvnBootstrap) != 0) probe_import(r.sym);
    for (const char* sym : kSymProbeObservers) probe_import(sym);
    // A weak reference may stay unresolved without failing the link; ELF then gives it the value
    // 0.
    w->rela(got(MAIN_GOT_WEAK_HOOK), nso::R_GLOB_DAT, w->import(kSymWeakHook, nso::BIND_WEAK, nso::TYPE_NOTYPE));
    // ptr(0) finds nn_main by symbol, while ptr(2) gets the same function as a base-relative
    // address.
    w->rela(ptr(0), nso::R_ABS64, nn_main);
    w->relr(ptr(1), kMainStartup);
    w->relr(ptr(2), kMainNnMain);
    w->relr(ptr(5), kCtor);
    for (uint32_t i = 0; i < kMainCtors; i++) w->relr(kInitArray + 8 * i, kCtor);
    return w;
}

std::unique_ptr<nso::Writer> subsdk0_module() {
    auto w = module(kSubsdk0Size, kSubsdk0Ctors);
    w->opt.hash = nso::Hash::GNU;
    w->code(kSubMovieInit, {movz_x(0, 0), ret()});
    w->define(kSymMovieInit, kSubMovieInit, 8);
    call_slot(*w, SUB_PLT_MEMCPY, w->import(kSymMemcpy));
    // One symbol index serves both the call slot and the GOT entry, so calls and address loads
    // name the same import.
    int tick = w->import(kSymTick);
    call_slot(*w, SUB_PLT_TICK, tick);
    w->rela(got(SUB_GOT_TICK), nso::R_GLOB_DAT, tick);
    w->relative(ptr(0), kSubMovieInit);
    for (uint32_t i = 0; i < kSubsdk0Ctors; i++) w->relative(kInitArray + 8 * i, kCtor);
    return w;
}

std::unique_ptr<nso::Writer> sdk_module() {
    auto w = module(kSdkSize, kSdkCtors);
    const std::vector<uint32_t> start = start_code();
    if (start.size() != kSdkStartWords) throw std::runtime_error("nn::init::Start code size changed");
    w->code(kSdkStart, start);
    w->code(kSdkOsInit, set_word_code(kSdkOsInit, state(0)));
    w->code(kSdkSdkModule, set_word_code(kSdkSdkModule, state(1)));
    w->code(kSdkTick, {mrs_cntpct(0), ret()});
    w->code(kSdkOeInit, {ret()});
    w->code(kSdkMemcpy, memcpy_code());
    // The two arrays pair by index. Each function is a single brk word, hence the symbol size of
    // 4.
    const uint64_t fiber_offs[] = {kSdkFiberInit, kSdkFiberFin, kSdkFiberSwitch, kSdkFiberCur};
    const char* const fiber_syms[] = {kSymFiberInit, kSymFiberFin, kSymFiberSwitch, kSymFiberCur};
    for (int i = 0; i < 4; i++) {
        w->code(fiber_offs[i], {brk(kSdkTrap)});
        w->define(fiber_syms[i], fiber_offs[i], 4);
    }
    w->code(kSdkNvnBootstrap, {brk(kSdkTrap)});
    w->define(kSymNvnBootstrap, kSdkNvnBootstrap, 4);
    w->code(kSdkCreateSystemEvent, {brk(kSdkLifted)});
    w->define(kSymCreateSystemEvent, kSdkCreateSystemEvent, 4);
    // Returns the 32-bit field at offset 4 of the object x0 points to.
    w->code(kSdkWritableHandle, {ldr_w(0, 0, 4), ret()});
    w->define(kSymWritableHandle, kSdkWritableHandle, 8);
    for (int i = 0; i < kAudioFns; i++) {
        w->code(sdk_audio(i), {brk(kSdkLifted)});
        w->define(kSymAudio[i], sdk_audio(i), 4);
    }
    // The index of the next free slot, so each name gets an address of its own.
    // kSdkOverriddenSlots must cover them all, since the loop below puts code only in that many.
    int overridden = 0;
    auto define_overridden = [&](const char* sym) {
        w->define(sym, sdk_overridden(overridden++), 4);
    };
    for (const ServiceImport& r : kServiceImports)
        if (strcmp(r.sym, kSymOeInit) != 0 && strcmp(r.sym, kSymNvnBootstrap) != 0) define_overridden(r.sym);
    for (const char* sym : kSymProbeObservers) define_overridden(sym);
    for (int i = 0; i < kSdkOverriddenSlots; i++) w->code(sdk_overridden(i), {brk(kSdkTrap)});
    for (int i = 0; i < kSdkProbeFnCount; i++) {
        w->code(sdk_probe_fn(i), {brk(kSdkLifted)});
        w->define(kSymSdkProbe[i], sdk_probe_fn(i), 4);
    }
    // Two clearing words and five counting words make seven.
    const std::vector<uint32_t> sm_ctor = clearing_ctor_code(kSdkSmCtor, kSdkSmSession);
    if (sm_ctor.size() != kSdkSmCtorWords) throw std::runtime_error("constructor code size changed");
    w->code(kSdkSmCtor, sm_ctor);
    w->code(kSdkAudioCtor, clearing_ctor_code(kSdkAudioCtor, kSdkRenderers));
    // Four bytes: the three characters and the terminating zero.
    w->put(kSdkSmName, "sm:", 4);
    w->put64(kSdkSmSession, 0);
    w->define(kSymStart, kSdkStart, 4 * kSdkStartWords);
    int os_init = w->define(kSymOsInit, kSdkOsInit, 16);
    int sdk_module = w->define(kSymSdkModule, kSdkSdkModule, 16);
    w->define(kSymTick, kSdkTick, 8);
    int oe_init = w->define(kSymOeInit, kSdkOeInit, 4);
    int copy = w->define(kSymMemcpy, kSdkMemcpy, 4 * kSdkMemcpyWords);
    int nn_main = w->import(kSymMain);
    // The sdk's own functions also go through slots, because start_code() calls them by PLT index.
    call_slot(*w, SDK_PLT_OS_INIT, os_init);
    call_slot(*w, SDK_PLT_SDK_MODULE, sdk_module);
    call_slot(*w, SDK_PLT_STARTUP, w->import(kSymStartup));
    call_slot(*w, SDK_PLT_MAIN, nn_main);
    w->rela(got(SDK_GOT_MAIN), nso::R_GLOB_DAT, nn_main);
    w->rela(got(SDK_GOT_OE_INIT), nso::R_GLOB_DAT, oe_init);
    w->rela(ptr(0), nso::R_ABS64, copy);
    w->relative(ptr(1), kSdkStart);
    for (uint32_t i = 0; i < kSdkCtors; i++) {
        // Both special constructors end with the common counting code, so one DT_INIT run still
        // raises the count by kSdkCtors.
        const uint64_t ctor = i == kSdkSmCtorEntry ? kSdkSmCtor : i == kSdkAudioCtorEntry ? kSdkAudioCtor : kCtor;
        w->relative(kInitArray + 8 * i, ctor);
    }
    return w;
}

}  // namespace

// names and mods match by position, so a module must be added at the same place in both.
EmbeddedSet embedded_set() {
    EmbeddedSet s;
    s.names = {"main", "subsdk0", "sdk"};
    s.mods.push_back(main_module());
    s.mods.push_back(subsdk0_module());
    s.mods.push_back(sdk_module());
    s.npdm = nso::npdm(44, 0, 0x100000, "quil");
    return s;
}
