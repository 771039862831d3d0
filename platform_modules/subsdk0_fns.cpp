// Translated functions of the embedded multimedia module subsdk0, with its module table.
#include "platform_modules/translated.h"

using namespace emb;

namespace {

QUIL_MODULE_INIT(7000a00100, kSubsdk0Base, kSubsdk0Ctors);
QUIL_MODULE_CTOR(7000a00180, kSubsdk0Base);

// movie::detail::Initialize(): mov x0, #0; ret
void f_7000a00200(Cpu* c) {
    QUIL_FN_ENTER(0x7000a00200);
    c->x[0] = 0;
}
static_assert(kSubsdk0Base + kSubMovieInit == 0x7000a00200);

// PLT stubs: memcpy, GetSystemTick.
QUIL_PLT_STUB(7000a00400, kSubsdk0Base, SUB_PLT_MEMCPY);
QUIL_PLT_STUB(7000a00410, kSubsdk0Base, SUB_PLT_TICK);
static_assert(SUB_PLT_COUNT == 2);

}  // namespace

extern const uint64_t subsdk0_fn_addrs[] = {0x7000a00100, 0x7000a00180, 0x7000a00200, 0x7000a00400, 0x7000a00410};
extern const GuestFn subsdk0_fn_ptrs[] = {f_7000a00100, f_7000a00180, f_7000a00200, f_7000a00400, f_7000a00410};
extern const uint64_t subsdk0_fn_count = sizeof subsdk0_fn_addrs / sizeof subsdk0_fn_addrs[0];
static_assert(sizeof subsdk0_fn_addrs / sizeof subsdk0_fn_addrs[0] == sizeof subsdk0_fn_ptrs / sizeof subsdk0_fn_ptrs[0]);
