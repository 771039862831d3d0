// Lifted functions of the embedded sdk that the services self-test calls: the system-event poll
// and the software keyboard's argument builders.
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"
#include "runtime/services/swkbd.h"
#include "platform_modules/service_imports.h"
#include "platform_modules/translated.h"

using namespace emb;

namespace {

constexpr uint32_t kAutoClear = 1;
constexpr uint32_t kKbConfigBytes = KB_INIT_LEN + 4;   // the config part that MakePreset sets
constexpr uint32_t kPresetPassword = 1, kPresetUserName = 2;
constexpr uint32_t kUserNameMax = 10;
constexpr uint32_t kStringBufferSize = 2004, kWorkBufferSize = 4096;

uint32_t sv(Cpu* c, uint32_t n, uint64_t pc, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0) {
    c->x[0] = a0, c->x[1] = a1, c->x[2] = a2, c->x[3] = a3;
    rt_svc(c, n, pc);
    return (uint32_t)c->x[0];
}

// Copies a zero-terminated UTF-16 text of at most cap - 1 units to dst and terminates it; returns
// the units copied.
uint32_t copy_text(uint64_t dst, uint64_t src, uint32_t cap) {
    uint32_t n = 0;
    if (src)
        for (uint16_t u; n + 1 < cap && (memcpy(&u, (const void*)(src + 2 * n), 2), u); n++)
            memcpy((void*)(dst + 2 * n), &u, 2);
    memset((void*)(dst + 2 * n), 0, 2);
    return n;
}

}  // namespace

// nn::os::TryWaitSystemEvent(SystemEventType*): a wait of no time on the readable end; with
// automatic clearing the signal is taken, and one another waiter took first counts as none.
//   (the SystemEventType is {readable, writable, clear mode, live} as CreateSystemEvent fills it)
void f_70013e1000(Cpu* c) {
    QUIL_FN_ENTER(0x70013e1000);
    constexpr uint64_t pc = 0x70013e1000;
    const uint64_t ev = c->x[0], sp = c->sp;
    const uint32_t readable = ld32(ev), mode = ld32(ev + 8);
    c->sp = sp - 16;
    st32(c->sp, readable);
    bool got = sv(c, 0x18, pc, 0, c->sp, 1, 0) == 0;
    if (got && mode == kAutoClear) got = sv(c, 0x17, pc, readable) == 0;
    c->sp = sp;
    c->x[0] = got;
}
static_assert(kSdkBase + sdk_probe_fn(SDK_TRY_WAIT_EVENT) == 0x70013e1000);

// nn::swkbd::MakePreset(KeyboardConfig*, Preset): the config cleared, then the preset's limits (a
// password hides its text; a user name is short and refuses "@", "%" and the backslash).
void f_70013e1010(Cpu* c) {
    QUIL_FN_ENTER(0x70013e1010);
    const uint64_t cfg = c->x[0];
    const uint32_t preset = (uint32_t)c->x[1];
    memset((void*)cfg, 0, kKbConfigBytes);
    if (preset == kPresetPassword) st32(cfg + KB_PASSWORD, 1);
    if (preset == kPresetUserName) {
        st32(cfg + KB_MAX_LEN, kUserNameMax);
        st32(cfg + KB_DISABLED, KB_NO_AT | KB_NO_PERCENT | KB_NO_BACKSLASH);
    }
}
static_assert(kSdkBase + sdk_probe_fn(SDK_KB_MAKE_PRESET) == 0x70013e1010);

// nn::swkbd::SetHeaderText(KeyboardConfig*, const char16_t*) and SetGuideText: the text, cut to
// the field.
void f_70013e1020(Cpu* c) {
    QUIL_FN_ENTER(0x70013e1020);
    copy_text(c->x[0] + KB_HEADER, c->x[1], (KB_SUB - KB_HEADER) / 2);
}
static_assert(kSdkBase + sdk_probe_fn(SDK_KB_HEADER) == 0x70013e1020);

void f_70013e1030(Cpu* c) {
    QUIL_FN_ENTER(0x70013e1030);
    copy_text(c->x[0] + KB_GUIDE, c->x[1], (KB_MAX_LEN - KB_GUIDE) / 2);
}
static_assert(kSdkBase + sdk_probe_fn(SDK_KB_GUIDE) == 0x70013e1030);

// nn::swkbd::SetInitialText(ShowKeyboardArg*, const char16_t*): the text at the start of the
// argument's work buffer, its offset and length in the config; nothing without a work buffer.
void f_70013e1040(Cpu* c) {
    QUIL_FN_ENTER(0x70013e1040);
    const uint64_t arg = c->x[0];
    const uint64_t work = ld64(arg + KB_WORK), size = ld64(arg + KB_WORK_SIZE);
    if (!work || size < 2) return;
    const uint32_t n = copy_text(work, c->x[1], (uint32_t)(size / 2 < 501 ? size / 2 : 501));
    st32(arg + KB_INIT_OFF, 0);
    st32(arg + KB_INIT_LEN, n);
}
static_assert(kSdkBase + sdk_probe_fn(SDK_KB_INITIAL) == 0x70013e1040);

// nn::swkbd::GetRequiredStringBufferSize() and GetRequiredWorkBufferSize(bool user_dictionary):
// the user dictionary needs no room of its own here.
void f_70013e1050(Cpu* c) {
    QUIL_FN_ENTER(0x70013e1050);
    c->x[0] = kStringBufferSize;
}
static_assert(kSdkBase + sdk_probe_fn(SDK_KB_STRING_SIZE) == 0x70013e1050);

void f_70013e1060(Cpu* c) {
    QUIL_FN_ENTER(0x70013e1060);
    c->x[0] = kWorkBufferSize;
}
static_assert(kSdkBase + sdk_probe_fn(SDK_KB_WORK_SIZE) == 0x70013e1060);
// nn::time::detail::ClaimPeriodicBenefitWithUserSystemClock(context, snapshot, max_penalty,
// acceptable_time, callback): the callback's second slot must find the calendar time valid (else
// 2); an empty context, or a new period by the callback's first slot, keeps the snapshot at byte
// 208 of the context (0); otherwise the period is not over yet (1).
void f_70013e1070(Cpu* c) {
    QUIL_FN_ENTER(0x70013e1070);
    constexpr uint64_t pc = 0x70013e1070;
    constexpr uint64_t kSnapshot = 208, kKept = 208;
    const uint64_t context = c->x[0], snapshot = c->x[1], callback = c->x[4];
    const uint64_t saved[3] = {c->x[19], c->x[20], c->x[21]};
    c->x[19] = context, c->x[20] = snapshot, c->x[21] = callback;
    const uint64_t vtable = ld64(callback);
    c->x[0] = callback, c->x[1] = snapshot;
    guest_call_indirect(c, ld64(vtable + 8), pc + 4);
    uint32_t result = 2;
    if (c->x[0] & 1) {
        bool empty = true;
        for (uint64_t i = 0; i < kSnapshot && empty; i += 8) empty = ld64(c->x[19] + kKept + i) == 0;
        bool take = empty;
        if (!take) {
            c->x[0] = c->x[21], c->x[1] = c->x[20];
            guest_call_indirect(c, ld64(ld64(c->x[21])), pc + 8);
            take = c->x[0] & 1;
        }
        if (take) memcpy((void*)(c->x[19] + kKept), (const void*)c->x[20], kSnapshot);
        result = take ? 0 : 1;
    }
    c->x[19] = saved[0], c->x[20] = saved[1], c->x[21] = saved[2];
    c->x[0] = result;
}
static_assert(kSdkBase + sdk_probe_fn(SDK_TIME_CLAIM) == 0x70013e1070);
static_assert(kSdkProbeFnCount == 8);

// The sdk's definitions of overridden functions (kSdkOverridden): brk #0x3e8, as the fiber
// functions; reaching one stops the run naming it.
void f_sdk_overridden(Cpu* c) {
    QUIL_FN_ENTER(c->pc);
    rt_brk(c, kSdkTrap, c->pc);
}
