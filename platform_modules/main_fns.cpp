// Translated functions of the embedded game module main, with its module table.
#include "runtime/core/rt.h"
#include "platform_modules/translated.h"

using namespace emb;

// The game's code (game/app), when it is linked in.
__attribute__((weak)) int32_t app_main_entry();

namespace {

QUIL_MODULE_INIT(7000000100, kMainBase, kMainCtors);
QUIL_MODULE_CTOR(7000000180, kMainBase);

// nnMain: the game's entry on the guest main thread, which runs the game for the rest of the
// process; a build without the game's code returns 0.
void f_7000000200(Cpu* c) {
    QUIL_FN_ENTER(0x7000000200);
    if (app_main_entry) {
        c->x[0] = (uint64_t)(uint32_t)app_main_entry();
        return;
    }
    rt_log("main: nnMain reached; the game's code is not built in, returning");
    c->x[0] = 0;
}
static_assert(kMainBase + kMainNnMain == 0x7000000200);

// nninitStartup, the game's start-up hook: marks state(0).
QUIL_SET_WORD(7000000240, kMainBase, kMainStartup, 0);

// PLT stubs: GetSystemTick, nn::oe::Initialize, memcpy, movie::detail::Initialize, and
// nn::os::InitializeFiber, FinalizeFiber, SwitchToFiber and GetCurrentFiber.
QUIL_PLT_STUB(7000000400, kMainBase, MAIN_PLT_TICK);
QUIL_PLT_STUB(7000000410, kMainBase, MAIN_PLT_OE_INIT);
QUIL_PLT_STUB(7000000420, kMainBase, MAIN_PLT_MEMCPY);
QUIL_PLT_STUB(7000000430, kMainBase, MAIN_PLT_MOVIE_INIT);
QUIL_PLT_STUB(7000000440, kMainBase, MAIN_PLT_FIBER_INIT);
QUIL_PLT_STUB(7000000450, kMainBase, MAIN_PLT_FIBER_FIN);
QUIL_PLT_STUB(7000000460, kMainBase, MAIN_PLT_FIBER_SWITCH);
QUIL_PLT_STUB(7000000470, kMainBase, MAIN_PLT_FIBER_CUR);
// ... and the sdk's audio client, in kSymAudio's order.
QUIL_PLT_STUB(7000000480, kMainBase, MAIN_PLT_AUDIO + 0);
QUIL_PLT_STUB(7000000490, kMainBase, MAIN_PLT_AUDIO + 1);
QUIL_PLT_STUB(70000004a0, kMainBase, MAIN_PLT_AUDIO + 2);
QUIL_PLT_STUB(70000004b0, kMainBase, MAIN_PLT_AUDIO + 3);
QUIL_PLT_STUB(70000004c0, kMainBase, MAIN_PLT_AUDIO + 4);
QUIL_PLT_STUB(70000004d0, kMainBase, MAIN_PLT_AUDIO + 5);
QUIL_PLT_STUB(70000004e0, kMainBase, MAIN_PLT_AUDIO + 6);
QUIL_PLT_STUB(70000004f0, kMainBase, MAIN_PLT_AUDIO + 7);
QUIL_PLT_STUB(7000000500, kMainBase, MAIN_PLT_AUDIO + 8);
QUIL_PLT_STUB(7000000510, kMainBase, MAIN_PLT_AUDIO + 9);
QUIL_PLT_STUB(7000000520, kMainBase, MAIN_PLT_AUDIO + 10);
// ... and nvnBootstrapLoader.
QUIL_PLT_STUB(7000000530, kMainBase, MAIN_PLT_NVN_BOOTSTRAP);
static_assert(MAIN_PLT_COUNT == 20);

// The graphics start-up's call of nvnBootstrapLoader.
void f_7000000600(Cpu* c) {
    QUIL_FN_ENTER(0x7000000600);
    const uint64_t sp = c->sp - 16;
    st64(sp, c->x[29]);
    st64(sp + 8, c->x[30]);
    c->sp = sp;
    guest_call(c, f_7000000530, kMainBase + kMainNvnBootstrapReturn);
    c->x[29] = ld64(sp);
    c->x[30] = ld64(sp + 8);
    c->sp = sp + 16;
}
static_assert(kMainBase + kMainNvnBootstrap == 0x7000000600);

}  // namespace

extern const uint64_t main_fn_addrs[] = {
    0x7000000100, 0x7000000180, 0x7000000200, 0x7000000240, 0x7000000400, 0x7000000410,
    0x7000000420, 0x7000000430, 0x7000000440, 0x7000000450, 0x7000000460, 0x7000000470,
    0x7000000480, 0x7000000490, 0x70000004a0, 0x70000004b0, 0x70000004c0, 0x70000004d0,
    0x70000004e0, 0x70000004f0, 0x7000000500, 0x7000000510, 0x7000000520, 0x7000000530,
    0x7000000600,
};
extern const GuestFn main_fn_ptrs[] = {
    f_7000000100, f_7000000180, f_7000000200, f_7000000240, f_7000000400, f_7000000410,
    f_7000000420, f_7000000430, f_7000000440, f_7000000450, f_7000000460, f_7000000470,
    f_7000000480, f_7000000490, f_70000004a0, f_70000004b0, f_70000004c0, f_70000004d0,
    f_70000004e0, f_70000004f0, f_7000000500, f_7000000510, f_7000000520, f_7000000530,
    f_7000000600,
};
extern const uint64_t main_fn_count = sizeof main_fn_addrs / sizeof main_fn_addrs[0];
static_assert(sizeof main_fn_addrs / sizeof main_fn_addrs[0] == sizeof main_fn_ptrs / sizeof main_fn_ptrs[0]);
