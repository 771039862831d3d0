// Translated functions of the embedded system SDK module sdk, with its module table.
#include "runtime/kernel/svc.h"
#include "platform_modules/service_imports.h"
#include "platform_modules/translated.h"

using namespace emb;

namespace {

QUIL_MODULE_INIT(7001200100, kSdkBase, kSdkCtors);
QUIL_MODULE_CTOR(7001200180, kSdkBase);

// PLT stubs: nnosInitialize, nninitInitializeSdkModule, nninitStartup, nnMain.
QUIL_PLT_STUB(7001200400, kSdkBase, SDK_PLT_OS_INIT);
QUIL_PLT_STUB(7001200410, kSdkBase, SDK_PLT_SDK_MODULE);
QUIL_PLT_STUB(7001200420, kSdkBase, SDK_PLT_STARTUP);
QUIL_PLT_STUB(7001200430, kSdkBase, SDK_PLT_MAIN);
static_assert(SDK_PLT_COUNT == 4);

// nn::init::Start(handle, 0, loader_ready, module_inits, module_finis): the loader's callbacks
// and the start-up stages around the game's entry; it returns when nnMain does.
//   stp x29, x30, [sp, #-48]!; mov x29, sp; stp x19, x20, [sp, #16]; stp x21, x22, [sp, #32]
//   mov x19, x0; mov x20, x3; mov x21, x4
//   blr x2; mov x0, x19; bl nnosInitialize; bl nninitInitializeSdkModule; bl nninitStartup
//   blr x20; bl nnMain; blr x21
//   ldp x21, x22, [sp, #32]; ldp x19, x20, [sp, #16]; ldp x29, x30, [sp], #48; ret
void f_7001200200(Cpu* c) {
    QUIL_FN_ENTER(0x7001200200);
    constexpr uint64_t S = kSdkBase + kSdkStart;
    const uint64_t sp = c->sp - 48;
    const int saved[6] = {29, 30, 19, 20, 21, 22};
    for (int i = 0; i < 6; i++) st64(sp + 8 * i, c->x[saved[i]]);
    c->sp = sp;
    c->x[29] = sp;
    c->x[19] = c->x[0];
    c->x[20] = c->x[3];
    c->x[21] = c->x[4];
    guest_call_indirect(c, c->x[2], S + 32);
    c->x[0] = c->x[19];
    guest_call(c, f_7001200400, S + 40);
    guest_call(c, f_7001200410, S + 44);
    guest_call(c, f_7001200420, S + 48);
    guest_call_indirect(c, c->x[20], S + 52);
    guest_call(c, f_7001200430, S + 56);
    guest_call_indirect(c, c->x[21], S + 60);
    for (int i = 0; i < 6; i++) c->x[saved[i]] = ld64(sp + 8 * i);
    c->sp = sp + 48;
}
static_assert(kSdkBase + kSdkStart == 0x7001200200);

// nnosInitialize and nninitInitializeSdkModule: mark state(0) and state(1).
QUIL_SET_WORD(7001200280, kSdkBase, kSdkOsInit, 0);
QUIL_SET_WORD(70012002a0, kSdkBase, kSdkSdkModule, 1);

// nn::os::GetSystemTick(): mrs x0, cntpct_el0; ret
void f_70012002c0(Cpu* c) {
    QUIL_FN_ENTER(0x70012002c0);
    c->x[0] = rt_ticks();
}
static_assert(kSdkBase + kSdkTick == 0x70012002c0);

// nn::oe::Initialize(): ret
void f_70012002e0(Cpu* c) { QUIL_FN_ENTER(0x70012002e0); }
static_assert(kSdkBase + kSdkOeInit == 0x70012002e0);

// memcpy(dst, src, n):
//   mov x3, x0; cbz x2, 1f
//   0: ldrb w4, [x1], #1; strb w4, [x3], #1; subs x2, x2, #1; b.ne 0b
//   1: ret
void f_7001200300(Cpu* c) {
    QUIL_FN_ENTER(0x7001200300);
    c->x[3] = c->x[0];
    while (c->x[2]) {
        c->x[4] = *(const uint8_t*)c->x[1]++;
        *(uint8_t*)c->x[3]++ = (uint8_t)c->x[4];
        c->x[2]--;
    }
}
static_assert(kSdkBase + kSdkMemcpy == 0x7001200300);

// nn::os::InitializeFiber, FinalizeFiber, SwitchToFiber and GetCurrentFiber: brk #0x3e8. The
// runtime overrides all four (and nvnBootstrapLoader below); reaching one stops the run naming it.
#define SDK_TRAP(addr, off)            \
    void f_##addr(Cpu* c) {            \
        QUIL_FN_ENTER(0x##addr);       \
        rt_brk(c, kSdkTrap, 0x##addr); \
    }                                  \
    static_assert(kSdkBase + (off) == 0x##addr)
SDK_TRAP(7001200340, kSdkFiberInit);
SDK_TRAP(7001200350, kSdkFiberFin);
SDK_TRAP(7001200360, kSdkFiberSwitch);
SDK_TRAP(7001200370, kSdkFiberCur);
// nvnBootstrapLoader, overridden as well.
SDK_TRAP(70012003a0, kSdkNvnBootstrap);

// nn::os::GetWritableHandleOfSystemEvent(const SystemEventType*): ldr w0, [x0, #4]; ret
void f_7001200390(Cpu* c) {
    QUIL_FN_ENTER(0x7001200390);
    c->x[0] = ld32(c->x[0] + 4);
}
static_assert(kSdkBase + kSdkWritableHandle == 0x7001200390);

// The service-manager client's and the audio client's constructors:
//   adrp x8, variable; str wzr, [x8, #lo]; then as the shared constructor
#define SDK_CLEARING_CTOR(addr, off, variable) \
    void f_##addr(Cpu* c) {                     \
        QUIL_FN_ENTER(0x##addr);                \
        c->x[8] = (kSdkBase + (variable)) & ~0xfffull; \
        st32(kSdkBase + (variable), 0);         \
        guest_ctor(c, kSdkBase);                \
    }                                           \
    static_assert(kSdkBase + (off) == 0x##addr)
SDK_CLEARING_CTOR(70013dcbd0, kSdkSmCtor, kSdkSmSession);
SDK_CLEARING_CTOR(70013de8a0, kSdkAudioCtor, kSdkRenderers);

}  // namespace

// Lifted (sdk_audio_fns.cpp): CreateSystemEvent, then the audio client in kSymAudio's order.
void f_7001200380(Cpu* c);
void f_70013e0000(Cpu* c);
void f_70013e0010(Cpu* c);
void f_70013e0020(Cpu* c);
void f_70013e0030(Cpu* c);
void f_70013e0040(Cpu* c);
void f_70013e0050(Cpu* c);
void f_70013e0060(Cpu* c);
void f_70013e0070(Cpu* c);
void f_70013e0080(Cpu* c);
void f_70013e0090(Cpu* c);
void f_70013e00a0(Cpu* c);
// Lifted (sdk_probe_fns.cpp): TryWaitSystemEvent, the software keyboard's argument builders and
// the periodic-benefit claim.
void f_70013e1000(Cpu* c);
void f_70013e1010(Cpu* c);
void f_70013e1020(Cpu* c);
void f_70013e1030(Cpu* c);
void f_70013e1040(Cpu* c);
void f_70013e1050(Cpu* c);
void f_70013e1060(Cpu* c);
void f_70013e1070(Cpu* c);
// The definitions of overridden functions (sdk_probe_fns.cpp), one translation for all.
void f_sdk_overridden(Cpu* c);

#define SDK_OVR_ADDR(i) kSdkBase + sdk_overridden(i),
#define SDK_OVR_PTR(i) f_sdk_overridden,
#define SDK_OVR8(X, b) X(b + 0) X(b + 1) X(b + 2) X(b + 3) X(b + 4) X(b + 5) X(b + 6) X(b + 7)
#define SDK_OVR64(X, b) \
    SDK_OVR8(X, b) SDK_OVR8(X, b + 8) SDK_OVR8(X, b + 16) SDK_OVR8(X, b + 24) SDK_OVR8(X, b + 32) \
    SDK_OVR8(X, b + 40) SDK_OVR8(X, b + 48) SDK_OVR8(X, b + 56)
#define SDK_OVERRIDDEN(X) SDK_OVR64(X, 0) SDK_OVR64(X, 64)
static_assert(kSdkOverriddenSlots == 128);

extern const uint64_t sdk_fn_addrs[] = {
    0x7001200100, 0x7001200180, 0x7001200200, 0x7001200280, 0x70012002a0, 0x70012002c0, 0x70012002e0,
    0x7001200300, 0x7001200340, 0x7001200350, 0x7001200360, 0x7001200370, 0x7001200380, 0x7001200390,
    0x70012003a0, 0x7001200400, 0x7001200410, 0x7001200420, 0x7001200430, 0x70013dcbd0, 0x70013de8a0, 0x70013e0000,
    0x70013e0010, 0x70013e0020, 0x70013e0030, 0x70013e0040, 0x70013e0050, 0x70013e0060, 0x70013e0070,
    0x70013e0080, 0x70013e0090, 0x70013e00a0, 0x70013e1000, 0x70013e1010, 0x70013e1020, 0x70013e1030,
    0x70013e1040, 0x70013e1050, 0x70013e1060, 0x70013e1070, SDK_OVERRIDDEN(SDK_OVR_ADDR)
};
extern const GuestFn sdk_fn_ptrs[] = {
    f_7001200100, f_7001200180, f_7001200200, f_7001200280, f_70012002a0, f_70012002c0, f_70012002e0,
    f_7001200300, f_7001200340, f_7001200350, f_7001200360, f_7001200370, f_7001200380, f_7001200390,
    f_70012003a0, f_7001200400, f_7001200410, f_7001200420, f_7001200430, f_70013dcbd0, f_70013de8a0, f_70013e0000,
    f_70013e0010, f_70013e0020, f_70013e0030, f_70013e0040, f_70013e0050, f_70013e0060, f_70013e0070,
    f_70013e0080, f_70013e0090, f_70013e00a0, f_70013e1000, f_70013e1010, f_70013e1020, f_70013e1030,
    f_70013e1040, f_70013e1050, f_70013e1060, f_70013e1070, SDK_OVERRIDDEN(SDK_OVR_PTR)
};
extern const uint64_t sdk_fn_count = sizeof sdk_fn_addrs / sizeof sdk_fn_addrs[0];
static_assert(sizeof sdk_fn_addrs / sizeof sdk_fn_addrs[0] == sizeof sdk_fn_ptrs / sizeof sdk_fn_ptrs[0]);
