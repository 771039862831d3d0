// The plt_ layer's system services: the operation environment, the user clock, user accounts, the
// text-entry dialog, dynamic modules, the two platform requests and thread-local slots. Each call
// goes to the runtime's nn:: override on the calling thread's Cpu record.
#include <cstring>

#include "platform/plat.h"
#include "platform_modules/plt.h"
#include "platform_modules/plt_internal.h"
#include "runtime/core/rt.h"
#include "runtime/services/ov_system.h"
#include "runtime/services/swkbd.h"

using plt_internal::Call;
using plt_internal::override_fn;

namespace {

// A call of an override with up to four plain arguments; x0 comes back.
uint64_t call4(const char* sym, const char* call, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0,
               uint64_t a3 = 0, bool blocking = false) {
    // Arguments left at their defaults reach the override as 0, because all four registers are
    // loaded whatever the caller passed.
    const GuestFn fn = override_fn(sym, call);
    Call k(call);
    k.x(0) = a0;
    k.x(1) = a1;
    k.x(2) = a2;
    k.x(3) = a3;
    k.host(fn, blocking);
    return k.x(0);
}

// A call whose first argument is an out record of n bytes on the guest stack, copied to out when
// the result is 0; the second is a1, or a copy of in_n bytes at in on the guest stack.
uint32_t call_out(const char* sym, const char* call, void* out, size_t n, uint64_t a1 = 0, const void* in = nullptr,
                  size_t in_n = 0) {
    const GuestFn fn = override_fn(sym, call);
    Call k(call);
    // The override writes to this guest-stack slot and not to out, so the caller's record stays
    // untouched until the result is known.
    uint64_t slot = k.reserve(n);
    uint64_t arg = a1;
    // With in set, a1 is ignored and x1 carries the address of the copy. plt_user_get_id, for
    // example, passes a1 = 0 and the override receives a pointer to the copied handle.
    if (in) {
        arg = k.reserve(in_n);
        memcpy((void*)arg, in, in_n);
    }
    k.x(0) = slot;
    k.x(1) = arg;
    k.host(fn, false);
    uint32_t r = (uint32_t)k.x(0);
    // A failing result leaves out as it was, and a null out simply drops the record.
    if (out && r == 0) memcpy(out, (const void*)slot, n);
    return r;
}

// Drops the value plt_trace returns. Calls such as plt_clock_now test it instead and hand a
// nonzero value back as their own result.
void traced(const char* call) { plt_trace(call, ""); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Operation environment

void plt_notify_enable(bool on) {
    traced("plt_notify_enable");
    call4("_ZN2nn2oe42SetOperationModeChangedNotificationEnabledEb", "plt_notify_enable", on ? 1 : 0);
}

void plt_notify_action_a() {
    traced("plt_notify_action_a");
    // What the override returns in x0 is discarded, so the caller learns nothing from this call or
    // from plt_notify_action_b.
    call4("_ZN2nn2oe16GetOperationModeEv", "plt_notify_action_a");
}

void plt_notify_action_b() {
    traced("plt_notify_action_b");
    call4("_ZN2nn2oe20GetCurrentFocusStateEv", "plt_notify_action_b");
}

// Returns whether a message was taken. With none waiting, *message becomes 0; a null message still
// takes one from the queue and loses its value.
bool plt_notify_pop(uint32_t* message) {
    uint32_t m = 0;
    const GuestFn fn = override_fn("_ZN2nn2oe25TryPopNotificationMessageEPj", "plt_notify_pop");
    Call k("plt_notify_pop");
    uint64_t slot = k.reserve(4);
    k.x(0) = slot;
    k.host(fn, false);
    // The override returns a bool, and the AArch64 calling convention leaves the register bits
    // above it unspecified, so bit 0 alone is tested.
    bool got = (k.x(0) & 1) != 0;
    if (got) memcpy(&m, (const void*)slot, 4);
    if (message) *message = m;
    return got;
}

void plt_system_init_a() {
    traced("plt_system_init_a");
    call4("_ZN2nn2oe16InitializeAppletEv", "plt_system_init_a");
}

void plt_system_init_b() {
    traced("plt_system_init_b");
    call4("_ZN2nn3apm10InitializeEv", "plt_system_init_b");
}

void plt_system_init_c() {
    traced("plt_system_init_c");
    call4("_ZN2nn4time10InitializeEv", "plt_system_init_c");
}

// ---------------------------------------------------------------------------------------------
// Clock

uint32_t plt_clock_now(int64_t* posix) {
    // A nonzero value from plt_trace becomes the result at once: the override is not reached and
    // *posix stays unwritten.
    if (uint32_t r = plt_trace("plt_clock_now", "")) return r;
    return call_out("_ZN2nn4time23StandardUserSystemClock14GetCurrentTimeEPNS0_9PosixTimeE", "plt_clock_now", posix,
                    sizeof *posix);
}

uint32_t plt_clock_to_calendar(PltCalendar* out, void* info, const int64_t* posix) {
    if (uint32_t r = plt_trace("plt_clock_to_calendar", "")) return r;
    const GuestFn fn = override_fn(
        "_ZN2nn4time14ToCalendarTimeEPNS0_12CalendarTimeEPNS0_22CalendarAdditionalInfoERKNS0_9PosixTimeE",
        "plt_clock_to_calendar");
    Call k("plt_clock_to_calendar");
    // The override gets a place for the additional info even when the caller passes a null info. A
    // caller that does pass one must provide 24 bytes.
    uint64_t cal = k.reserve(sizeof *out), add = k.reserve(24), t = k.reserve(8);
    // The override takes the time by reference, so the value is copied to the guest stack and its
    // address goes in x2; posix must not be null.
    memcpy((void*)t, posix, 8);
    k.x(0) = cal;
    k.x(1) = add;
    k.x(2) = t;
    k.host(fn, false);
    uint32_t r = (uint32_t)k.x(0);
    // On failure both out and info keep their former contents.
    if (r == 0) {
        memcpy(out, (const void*)cal, sizeof *out);
        if (info) memcpy(info, (const void*)add, 24);
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// User accounts

void plt_user_service_init() {
    traced("plt_user_service_init");
    call4("_ZN2nn7account10InitializeEv", "plt_user_service_init");
}

void plt_user_service_init_b() {
    traced("plt_user_service_init_b");
    call4("_ZN2nn4pctl10InitializeEv", "plt_user_service_init_b");
}

// The answer is a bool rather than a result code, so this cannot go through call_out, which copies
// on 0. Here the handle is copied when bit 0 is set, and out is untouched otherwise.
bool plt_user_try_open_preselected(PltUserHandle* out) {
    traced("plt_user_try_open_preselected");
    const GuestFn fn = override_fn("_ZN2nn7account22TryOpenPreselectedUserEPNS0_10UserHandleE", "plt_user_try_open_preselected");
    Call k("plt_user_try_open_preselected");
    uint64_t slot = k.reserve(sizeof *out);
    k.x(0) = slot;
    k.host(fn, false);
    bool ok = (k.x(0) & 1) != 0;
    if (ok) memcpy(out, (const void*)slot, sizeof *out);
    return ok;
}

uint32_t plt_user_get_id(PltUserId* out, const PltUserHandle* user) {
    traced("plt_user_get_id");
    // The handle is passed by reference, so call_out places a copy on the guest stack and puts its
    // address in x1.
    return call_out("_ZN2nn7account9GetUserIdEPNS0_3UidERKNS0_10UserHandleE", "plt_user_get_id", out, sizeof *out, 0,
                    user, sizeof *user);
}

// Nobody is asked to choose: the call lists the users with room for one entry and takes the one it
// gets. The second parameter is ignored.
uint32_t plt_user_show_selector(PltUserId* out, const void*) {
    if (uint32_t r = plt_trace("plt_user_show_selector", "")) return r;
    const GuestFn fn = override_fn("_ZN2nn7account12ListAllUsersEPiPNS0_3UidEi", "plt_user_show_selector");
    Call k("plt_user_show_selector");
    uint64_t count = k.reserve(4), ids = k.reserve(sizeof *out);
    k.x(0) = count;
    k.x(1) = ids;
    // The capacity must match the room reserved at ids, which is one user id; a larger number
    // would let the override write past it.
    k.x(2) = 1;
    k.host(fn, false);
    uint32_t r = (uint32_t)k.x(0), n = 0;
    memcpy(&n, (const void*)count, 4);
    if (r == 0 && n >= 1) memcpy(out, (const void*)ids, sizeof *out);
    // An empty list with result 0 is turned into an error, so a return of 0 tells the caller that
    // out was filled.
    return r == 0 && n == 0 ? OV_ACCOUNT_REFUSED : r;
}

uint32_t plt_user_open(PltUserHandle* out, const PltUserId* id) {
    traced("plt_user_open");
    return call_out("_ZN2nn7account8OpenUserEPNS0_10UserHandleERKNS0_3UidE", "plt_user_open", out, sizeof *out, 0, id,
                    sizeof *id);
}

uint32_t plt_user_get_nickname(PltNickname* out, const PltUserId* id) {
    traced("plt_user_get_nickname");
    uint32_t r = call_out("_ZN2nn7account11GetNicknameEPNS0_8NicknameERKNS0_3UidE", "plt_user_get_nickname", out,
                          sizeof *out, 0, id, sizeof *id);
    // A nickname that fills the whole array would have no terminator, so the last element is
    // forced to 0.
    if (r == 0) out->text[sizeof out->text - 1] = 0;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Dynamic modules

uint32_t plt_module_register(PltModuleRegistration*, const void*) {
    traced("plt_module_register");
    // Dynamic modules are not provided: registration fails with a fixed code and leaves the
    // registration record unwritten.
    return kPltNoModules;
}

void plt_module_unregister(PltModuleRegistration*) { traced("plt_module_unregister"); }

uint32_t plt_module_buffer_size(uint64_t* size, const void*) {
    // The size is set even though the call fails, so a caller that ignores the result reads 0 and
    // not an uninitialised value.
    if (size) *size = 0;
    return kPltNoModules;
}

uint32_t plt_module_load(PltModule* m, const void*, void*, uint64_t, uint32_t) {
    traced("plt_module_load");
    // Marks the module as not loaded for callers that look at the state instead of the result.
    if (m) m->state = 0;
    return kPltNoModules;
}

uint32_t plt_module_lookup(uint64_t* address, const PltModule*, const char*) {
    if (address) *address = 0;
    return kPltNoModules;
}

// ---------------------------------------------------------------------------------------------
// Platform requests

void plt_service_object_init(void* record_a) { memset(record_a, 0, kPltRequestABytes); }
// The caller's record must span at least kPltRequestBBytes, since the whole of it is cleared.
void plt_service_object_init_b(void* record_b) { memset(record_b, 0, kPltRequestBBytes); }
// Both requests share one buffer size, kPltRequestBuffer, and the caller must provide that much.
void plt_request_a_prepare(void* buffer) { memset(buffer, 0, kPltRequestBuffer); }
void plt_request_b_prepare(void* buffer) { memset(buffer, 0, kPltRequestBuffer); }
// Neither argument is read or written, so a run leaves the prepared buffer exactly as it found it.
void plt_request_a_run(void*, const void*) { traced("plt_request_a_run"); }
void plt_request_b_run(void*, const void*) { traced("plt_request_b_run"); }

// ---------------------------------------------------------------------------------------------
// Text entry

namespace {

// The initial text needs at most 2 * (500 + 1) = 1002 bytes of the work buffer's 0x3000 = 12288.
constexpr uint64_t kWorkSize = 0x3000, kResultSize = 0x1000;
// Both count 16-bit units, but kGuideUnits includes the terminator and kInitialUnits does not.
constexpr size_t kGuideUnits = 256, kInitialUnits = 500;

// Writes n units and a zero terminator, so dst needs 2 * n + 2 bytes. The source needs no
// terminator of its own.
void put_units(uint8_t* dst, const uint16_t* units, size_t n) {
    memcpy(dst, units, n * 2);
    memset(dst + n * 2, 0, 2);
}

}  // namespace

// Must run before the text setters and before the work buffer is entered in the record, because it
// clears everything. The second parameter is ignored.
void plt_text_entry_arg_init(void* record, uint32_t) {
    uint8_t* r = (uint8_t*)record;
    memset(r, 0, kPltTextEntryArgBytes);
    // The offset stays at -1 until plt_text_entry_set_first_text stores 0, so a record without
    // initial text remains distinguishable.
    int32_t max = (int32_t)kInitialUnits, off = -1;
    memcpy(r + KB_MAX_LEN, &max, 4);
    memcpy(r + KB_INIT_OFF, &off, 4);
}

void plt_text_entry_set_second_text(void* record, const char* text) {
    plt_trace("plt_text_entry_set_second_text", text);
    uint16_t units[kGuideUnits];
    // The limit of 255 units keeps one of the 256 free for the terminator that put_units adds.
    size_t n = swkbd_utf8_to_utf16(text, units, kGuideUnits - 1);
    put_units((uint8_t*)record + KB_GUIDE, units, n);
}

void plt_text_entry_set_first_text(void* record, const char* text) {
    plt_trace("plt_text_entry_set_first_text", text);
    uint8_t* r = (uint8_t*)record;
    uint64_t work, size;
    // The caller must already have stored the work buffer's address and size in the record, since
    // the text goes into that buffer and not into the record.
    memcpy(&work, r + KB_WORK, 8);
    memcpy(&size, r + KB_WORK_SIZE, 8);
    // The size is checked against the longest text, not this one: even a single character needs a
    // work buffer of 1002 bytes.
    if (!work || size < 2 * (kInitialUnits + 1)) plt_fatal("plt_text_entry_set_first_text: no work buffer in the record");
    uint16_t units[kInitialUnits];
    int32_t n = (int32_t)swkbd_utf8_to_utf16(text, units, kInitialUnits), off = 0;
    put_units((uint8_t*)(uintptr_t)work, units, (size_t)n);
    // Offset 0 says that the text starts at the beginning of the work buffer. The length is in
    // units without the terminator, so "abc" stores 3.
    memcpy(r + KB_INIT_OFF, &off, 4);
    memcpy(r + KB_INIT_LEN, &n, 4);
}

uint64_t plt_text_entry_work_size(uint32_t) { return kWorkSize; }
uint64_t plt_text_entry_result_size() { return kResultSize; }

uint32_t plt_text_entry_show(const PltTextEntryResult* result, const void* record) {
    traced("plt_text_entry_show");
    const GuestFn fn = override_fn("_ZN2nn5swkbd12ShowKeyboardEPNS0_6StringERKNS0_15ShowKeyboardArgE", "plt_text_entry_show");
    Call k("plt_text_entry_show");
    uint64_t res = k.reserve(sizeof *result), arg = k.reserve(kPltTextEntryArgBytes);
    // The result record is copied in and not back, so changes the override makes to its own copy
    // of the fields do not reach the caller's record.
    memcpy((void*)res, result, sizeof *result);
    memcpy((void*)arg, record, kPltTextEntryArgBytes);
    k.x(0) = res;
    k.x(1) = arg;
    // The keyboard can stay open for a long time, so this is the one call among these services
    // made with blocking set.
    k.host(fn, true);
    return (uint32_t)k.x(0);
}

// ---------------------------------------------------------------------------------------------
// Thread-local slots

namespace {

// Valid slots are 0 to 63. g_tls_lock guards the table of slots in use, while the values are per
// thread and need no lock.
constexpr uint32_t kTlsSlots = 64;
PlatMutex g_tls_lock;
bool g_tls_used[kTlsSlots];
thread_local void* t_tls[kTlsSlots];

}  // namespace

// Hands out the lowest free slot. When all 64 are taken it returns false and leaves *slot
// unwritten.
bool plt_tls_alloc(uint32_t* slot) {
    plat_mutex_lock(&g_tls_lock);
    for (uint32_t i = 0; i < kTlsSlots; i++)
        if (!g_tls_used[i]) {
            // Claimed while the lock is held, so two threads cannot receive the same index.
            g_tls_used[i] = true;
            plat_mutex_unlock(&g_tls_lock);
            *slot = i;
            return true;
        }
    plat_mutex_unlock(&g_tls_lock);
    return false;
}

void plt_tls_free(uint32_t slot) {
    // An index out of range is ignored, and freeing a slot that is already free changes nothing.
    if (slot >= kTlsSlots) return;
    plat_mutex_lock(&g_tls_lock);
    g_tls_used[slot] = false;
    plat_mutex_unlock(&g_tls_lock);
}

// Does not check that the slot was allocated. An index out of range gives nullptr, the same as a
// slot this thread has not set.
void* plt_tls_get(uint32_t slot) { return slot < kTlsSlots ? t_tls[slot] : nullptr; }

void plt_tls_set(uint32_t slot, void* value) {
    if (slot < kTlsSlots) t_tls[slot] = value;
}
