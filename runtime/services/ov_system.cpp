// Operation environment, applets, performance and display overrides; the guest-memory checks
// every system-service override uses.
#include "runtime/services/ov_system.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"

// ---------------------------------------------------------------------------------------------
// Guest memory

namespace {

// Walks the guest's regions over [addr, addr + n) as the guest sees them (the main thread's stack
// is one) and then the host's pages: every byte must be in a region with the permission and on
// committed pages.
int guest_range(uint64_t addr, uint64_t n, int write) {
    if (!addr) return 0;
    // A zero length is checked as one byte, so even an empty range needs a mapped address. The
    // next line catches wraparound: 0xFFFFFFFFFFFFFFF0 plus 0x20 gives 0x10, which is below addr.
    uint64_t end = addr + (n ? n : 1);
    if (end < addr || end > MEM_GUEST_TOP || !mem_layout()->pool) return 0;
    uint32_t need = write ? PERM_RW : PERM_R;
    for (uint64_t a = addr; a < end;) {
        RtMemoryInfo r;
        // All bits of need must be present in the region. The last test refuses a region that
        // would not move a forward, which would otherwise loop forever.
        if (kern_query_memory(a, &r) != 0 || r.state == ST_FREE || r.state == ST_INACCESSIBLE ||
            (r.perm & need) != need || r.base + r.size <= a)
            return 0;
        a = r.base + r.size;
    }
    // Runs after the region walk and before the host page walk, so a refused range is never thawed
    // and the page states tested below are those left after the thaw.
    if (write) mem_thaw(addr, end - addr);
    for (uint64_t a = addr; a < end;) {
        uint64_t e;
        int k = plat_mem_state(a, end, &e);
        // Writing needs read-write pages, while reading also accepts read-only ones. An e that
        // does not pass a ends the walk with a failure.
        if (!(k == PLAT_PROT_RW || (!write && k == PLAT_PROT_READ)) || e <= a) return 0;
        a = e;
    }
    return 1;
}

// A null address fails silently, so an output pointer the guest left null is skipped without a log
// line; any other bad range is logged under the name in who.
int checked(const char* who, uint64_t addr, uint64_t n, int write) {
    if (!addr) return 0;
    if (guest_range(addr, n, write)) return 1;
    rt_log("%s: %s %#llx (%llu bytes) is not %s guest memory", who, write ? "output" : "input", (unsigned long long)addr,
           (unsigned long long)n, write ? "writable" : "readable");
    return 0;
}

}  // namespace

int ov_guest_readable(uint64_t addr, uint64_t n) { return guest_range(addr, n, 0); }
// More than a query: a range that passes the region walk is also thawed. Unlike ov_out, it logs
// nothing on failure.
int ov_guest_writable(uint64_t addr, uint64_t n) { return guest_range(addr, n, 1); }

int ov_out(const char* who, uint64_t addr, size_t n) { return checked(who, addr, n, 1); }

// The whole range is checked before the copy, so a range that is only partly writable gets no
// bytes at all. Guest addresses are used directly as host pointers.
int ov_put(const char* who, uint64_t addr, const void* src, size_t n) {
    if (!checked(who, addr, n, 1)) return 0;
    memcpy((void*)addr, src, n);
    return 1;
}

// On failure dst is left as it was, so the caller must test the result before using it.
int ov_get(const char* who, uint64_t addr, void* dst, size_t n) {
    if (!checked(who, addr, n, 0)) return 0;
    memcpy(dst, (const void*)addr, n);
    return 1;
}

int ov_put_u32(const char* who, uint64_t addr, uint32_t v) { return ov_put(who, addr, &v, sizeof v); }
int ov_put_u64(const char* who, uint64_t addr, uint64_t v) { return ov_put(who, addr, &v, sizeof v); }

// x30 is the AArch64 link register and instructions are 4 bytes long, so subtracting 4 gives the
// call itself, not the instruction after it. This holds only while x30 still has the return
// address.
const char* ov_caller(const Cpu* cpu, char* buf, size_t n) { return ldr_describe(cpu->x[30] - 4, buf, n); }

// ---------------------------------------------------------------------------------------------
// Operation environment state

namespace {

// -1 means not decided yet; after that 0 is docked and 1 is handheld.
std::atomic<int> g_handheld{-1};
// 1 is in focus and 2 is out of focus, the values handed to the guest unchanged.
std::atomic<int> g_focus_state{1};
std::atomic<int> g_assume_focus{-1};

// Guards the message ring, its two counters and g_balance.
PlatMutex g_lock;
PlatCond g_message_cv;
uint32_t g_messages[32];
// Both counters run freely and are reduced modulo 32 only when indexing. With head 30 and tail 33,
// three messages wait in slots 30, 31 and 0. The unsigned difference stays right when the counters
// wrap, because 32 divides 2^32.
uint32_t g_head, g_tail;
float g_balance[2] = {1.0f, 1.0f};

// The host counter at process start. The guest tick scale is set up by another file's static
// initialiser, whose order against this constructor is not fixed, so the start is kept in host
// counts and the active time converted from them.
uint64_t g_start_count;
__attribute__((constructor)) void started() { g_start_count = plat_counter(); }

// Exactly 16 characters with no terminator, so sizeof gives the 16 bytes that are copied out.
const char kPseudoDeviceId[16] = {'q', 'v', 'z', '-', 'r', 'e', 'c', 'o', 'm', 'p', '-', 'h', 'o', 's', 't', '1'};

int assume_focus() {
    int v = g_assume_focus.load(std::memory_order_acquire);
    if (v >= 0) return v;
    const char* s = cfg_get("QUIL_ASSUME_FOCUS");
    // Unset or empty means focus is assumed. Otherwise the number decides: "0" turns it off, and
    // so does text that does not start with a number.
    v = !s || !*s || strtol(s, nullptr, 10) != 0;
    g_assume_focus.store(v, std::memory_order_release);
    return v;
}

float v_float(const Cpu* c, int i) {
    // A float argument sits in the low 32 bits of its vector register. The bits are copied, not
    // converted: 0x3F800000 becomes 1.0.
    uint32_t bits = (uint32_t)c->v[i];
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

int ov_handheld() {
    int v = g_handheld.load(std::memory_order_acquire);
    if (v >= 0) return v;
    const char* mode = cfg_value("QUIL_OPERATION_MODE");
    int h;
    if (!strcmp(mode, "docked"))
        h = 0;
    else if (!strcmp(mode, "handheld"))
        h = 1;
    else
        rt_fatal("QUIL_OPERATION_MODE must be docked or handheld, not '%s'", mode);
    // If several threads get here first, one exchange succeeds and logs; the others fail and
    // return the winner's value from the load below, so all callers agree on one mode.
    int expected = -1;
    if (g_handheld.compare_exchange_strong(expected, h, std::memory_order_acq_rel))
        rt_log("oe: operation mode reported to the game: %s",
               h ? "handheld (performance normal)" : "docked (performance boost)");
    return g_handheld.load(std::memory_order_acquire);
}

// Returns 1 only if the state changed. While focus is assumed, losing focus still stores 1, so the
// guest never sees state 2.
int oe_set_focus(int in_focus) {
    int state = in_focus || assume_focus() ? 1 : 2;
    return g_focus_state.exchange(state, std::memory_order_acq_rel) != state;
}

void oe_push_message(uint32_t message) {
    plat_mutex_lock(&g_lock);
    // When 32 messages are waiting the new one is dropped, and the older ones keep their order.
    if (g_tail - g_head < 32) {
        g_messages[g_tail % 32] = message;
        g_tail++;
        plat_cond_broadcast(&g_message_cv);
    }
    plat_mutex_unlock(&g_lock);
}

// Storing -1 makes the next call read the settings again. The atomics are reset one by one outside
// the lock, so a thread running meanwhile could see a mix of old and new state.
void ov_system_test_reset() {
    g_handheld.store(-1);
    g_assume_focus.store(-1);
    g_focus_state.store(1);
    plat_mutex_lock(&g_lock);
    g_head = g_tail = 0;
    g_balance[0] = g_balance[1] = 1.0f;
    plat_mutex_unlock(&g_lock);
}

// ---------------------------------------------------------------------------------------------
// Overrides

namespace {

void oe_initialize_applet(Cpu*) { rt_log("oe: applet interfaces: the host process needs none"); }
void apm_initialize(Cpu*) { rt_log("apm: the host schedules the CPU"); }
// Leaves x0 untouched, so it suits functions that return nothing; result_0 serves those whose
// result is read.
void nothing(Cpu*) {}
void result_0(Cpu* c) { c->x[0] = 0; }

void set_performance_configuration(Cpu* c) {
    // Only the low 32 bits of the register carry an int argument, so the upper half is cut off
    // before the check.
    int32_t mode = (int32_t)c->x[0];
    if (mode != 0 && mode != 1) rt_fatal("nn::oe::SetPerformanceConfiguration: invalid mode %lld", (long long)mode);
    rt_log("oe: performance request mode %lld configuration %#x: the host OS schedules the CPU", (long long)mode,
           (uint32_t)c->x[1]);
}

void set_cpu_boost_mode(Cpu* c) {
    int32_t mode = (int32_t)c->x[0];
    if (mode < 0 || mode > 2) rt_fatal("nn::oe::SetCpuBoostMode: unknown mode %lld", (long long)mode);
}

// The guest's numbering is the reverse of ov_handheld: handheld is 0 and docked is 1.
void get_operation_mode(Cpu* c) { c->x[0] = ov_handheld() ? 0 : 1; }
void get_performance_mode(Cpu* c) { c->x[0] = ov_handheld() ? 0 : 1; }

void get_display_version(Cpu* c) {
    // The rest of the array is zero-filled, so the guest gets five characters and eleven zero
    // bytes.
    char v[16] = "3.0.1";
    ov_put("nn::oe::GetDisplayVersion", c->x[0], v, sizeof v);
}

void set_focus_handling_mode(Cpu* c) {
    int32_t mode = (int32_t)c->x[0];
    if (mode < 0 || mode > 3) rt_fatal("nn::oe::SetFocusHandlingMode: unknown mode %lld", (long long)mode);
    if (rt_config()->boot) {
        rt_boot_event("checkpoint", c, "SetFocusHandlingMode");
    } else {
        char where[256];
        rt_log("oe: focus handling mode %lld from %s", (long long)mode, ov_caller(c, where, sizeof where));
    }
}

void get_current_focus_state(Cpu* c) { c->x[0] = (uint32_t)g_focus_state.load(); }

void get_previous_program_index(Cpu* c) { c->x[0] = (uint64_t)(int64_t)-1; }
void get_applet_resource_user_id(Cpu* c) { c->x[0] = 1; }

void try_pop_launch_parameter(Cpu* c) {
    // x0 is both the output pointer and the result register, so the write must come before x0 is
    // overwritten.
    ov_put_u64("nn::oe::TryPopLaunchParameter", c->x[0], 0);
    c->x[0] = 0;
}

void get_expected_volume_balance(Cpu* c) {
    plat_mutex_lock_shared(&g_lock);
    // Copying both values under one lock gives a matching pair, and guest memory is touched only
    // after the lock is released.
    float b0 = g_balance[0], b1 = g_balance[1];
    plat_mutex_unlock_shared(&g_lock);
    ov_put("nn::oe::GetExpectedVolumeBalance", c->x[0], &b0, sizeof b0);
    ov_put("nn::oe::GetExpectedVolumeBalance", c->x[1], &b1, sizeof b1);
}

void set_expected_volume_balance(Cpu* c) {
    float b0 = v_float(c, 0), b1 = v_float(c, 1);
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(b0 >= 0.0f && b0 <= 1.0f && b1 >= 0.0f && b1 <= 1.0f))
        rt_fatal("nn::oe::SetExpectedVolumeBalance: balance %g/%g out of range", b0, b1);
    plat_mutex_lock(&g_lock);
    g_balance[0] = b0, g_balance[1] = b1;
    plat_mutex_unlock(&g_lock);
}

void get_program_total_active_time(Cpu* c) {
    // Multiplying first keeps the precision but needs 128 bits: at 1 GHz a 64-bit product would
    // overflow after about 18 seconds. At 24 MHz, 48,000,000 counts give 2,000,000,000 ns.
    unsigned __int128 t = (unsigned __int128)(plat_counter() - g_start_count) * 1000000000u;
    c->x[0] = (uint64_t)(t / plat_counter_hz());
}

void finish_startup_logo(Cpu*) { rt_log("oe: the game finished its startup logo"); }

void try_pop_notification_message(Cpu* c) {
    plat_mutex_lock(&g_lock);
    // An empty queue returns 0 and leaves the guest's output untouched.
    int taken = g_tail != g_head;
    uint32_t m = taken ? g_messages[g_head++ % 32] : 0;
    plat_mutex_unlock(&g_lock);
    if (taken) ov_put_u32("nn::oe::TryPopNotificationMessage", c->x[0], m);
    c->x[0] = taken;
}

void pop_notification_message(Cpu* c) {
    // The wait below has no time limit, so it is bracketed by kern_core_away and kern_core_back.
    // The second call comes after g_lock is released, so pushers are not held up by it.
    int away = kern_core_away();
    plat_mutex_lock(&g_lock);
    while (g_tail == g_head) plat_cond_wait(&g_message_cv, &g_lock);
    // A broadcast wakes every waiter but one message serves only one of them, so the queue is
    // tested again after each wake and is not empty here.
    uint32_t m = g_messages[g_head++ % 32];
    plat_mutex_unlock(&g_lock);
    kern_core_back(&away);
    c->x[0] = m;
}

void get_pseudo_device_id(Cpu* c) {
    ov_put("nn::oe::GetPseudoDeviceId", c->x[0], kPseudoDeviceId, sizeof kPseudoDeviceId);
}

void get_default_display_resolution(Cpu* c) {
    // The size is the same in docked and handheld mode. Both pointers are used before x0 becomes
    // the result.
    ov_put_u32("nn::oe::GetDefaultDisplayResolution", c->x[0], 1920);
    ov_put_u32("nn::oe::GetDefaultDisplayResolution", c->x[1], 1080);
    c->x[0] = 0;
}

void get_default_display_resolution_change_event(Cpu* c) {
    uint64_t ev = c->x[0];
    // Any address without 8 writable bytes stops here, before the event is bound.
    if (!ov_guest_writable(ev, 8)) rt_fatal("nn::oe::GetDefaultDisplayResolutionChangeEvent: null event");
    kern_bind_system_event(c, ev, 1);
    c->x[0] = 0;
}

// Registered as an observer, not an override: it logs and then hands the call on through
// rt_original.
void oe_initialize(Cpu* c) {
    rt_log("oe: application environment: a local host process");
    rt_original(c);
}

}  // namespace

// The strings are mangled C++ names, parameter types included, and each handler reads registers to
// match. The ending Eff on SetExpectedVolumeBalance, for example, means two floats, which arrive
// in v0 and v1.
QUIL_OVERRIDE("_ZN2nn2oe16InitializeAppletEv", oe_initialize_applet);
QUIL_OVERRIDE("_ZN2nn3apm10InitializeEv", apm_initialize);
QUIL_OVERRIDE("_ZN2nn2oe16EnableScreenShotEv", nothing);
QUIL_OVERRIDE("_ZN2nn2oe17DisableScreenShotEv", nothing);
QUIL_OVERRIDE("_ZN2nn2oe27SetPerformanceConfigurationENS0_15PerformanceModeEi", set_performance_configuration);
QUIL_OVERRIDE("_ZN2nn2oe15SetCpuBoostModeENS0_12CpuBoostModeE", set_cpu_boost_mode);
QUIL_OVERRIDE("_ZN2nn2oe16GetOperationModeEv", get_operation_mode);
QUIL_OVERRIDE("_ZN2nn2oe18GetPerformanceModeEv", get_performance_mode);
QUIL_OVERRIDE("_ZN2nn2oe17GetDisplayVersionEPNS0_14DisplayVersionE", get_display_version);
QUIL_OVERRIDE("_ZN2nn2oe20SetFocusHandlingModeENS0_17FocusHandlingModeE", set_focus_handling_mode);
QUIL_OVERRIDE("_ZN2nn2oe20GetCurrentFocusStateEv", get_current_focus_state);
QUIL_OVERRIDE("_ZN2nn2oe28SetResumeNotificationEnabledEb", nothing);
QUIL_OVERRIDE("_ZN2nn2oe42SetOperationModeChangedNotificationEnabledEb", nothing);
QUIL_OVERRIDE("_ZN2nn2oe44SetPerformanceModeChangedNotificationEnabledEb", nothing);
QUIL_OVERRIDE("_ZN2nn6applet23GetPreviousProgramIndexEv", get_previous_program_index);
QUIL_OVERRIDE("_ZN2nn2am23GetAppletResourceUserIdEv", get_applet_resource_user_id);
QUIL_OVERRIDE("_ZN2nn6applet23GetAppletResourceUserIdEv", get_applet_resource_user_id);
QUIL_OVERRIDE("_ZN2nn2oe21TryPopLaunchParameterEPmPvm", try_pop_launch_parameter);
QUIL_OVERRIDE("_ZN2nn2oe24GetExpectedVolumeBalanceEPfS1_", get_expected_volume_balance);
QUIL_OVERRIDE("_ZN2nn2oe24SetExpectedVolumeBalanceEff", set_expected_volume_balance);
QUIL_OVERRIDE("_ZN2nn2oe25GetProgramTotalActiveTimeEv", get_program_total_active_time);
QUIL_OVERRIDE("_ZN2nn2oe38SetUserInactivityDetectionTimeExtendedEb", nothing);
QUIL_OVERRIDE("_ZN2nn2oe44SetUserInactivityDetectionTimeExtendedUnsafeEb", nothing);
// The matching setters do nothing, so this reports 0 even after the guest has asked for an
// extension.
QUIL_OVERRIDE("_ZN2nn2oe37IsUserInactivityDetectionTimeExtendedEv", result_0);
QUIL_OVERRIDE("_ZN2nn2oe43GetUserInactivityDetectionTimeExtensionModeEv", result_0);
QUIL_OVERRIDE("_ZN2nn2oe17FinishStartupLogoEv", finish_startup_logo);
QUIL_OVERRIDE("_ZN2nn2oe25TryPopNotificationMessageEPj", try_pop_notification_message);
QUIL_OVERRIDE("_ZN2nn2oe22PopNotificationMessageEv", pop_notification_message);
QUIL_OVERRIDE("_ZN2nn2oe31EnterExitRequestHandlingSectionEv", nothing);
QUIL_OVERRIDE("_ZN2nn2oe31LeaveExitRequestHandlingSectionEv", nothing);
QUIL_OVERRIDE("_ZN2nn2oe17GetPseudoDeviceIdEPNS_4util4UuidE", get_pseudo_device_id);
QUIL_OVERRIDE("_ZN2nn2oe27GetDefaultDisplayResolutionEPiS1_", get_default_display_resolution);
QUIL_OVERRIDE("_ZN2nn2oe38GetDefaultDisplayResolutionChangeEventEPNS_2os11SystemEventE",
              get_default_display_resolution_change_event);
QUIL_OBSERVER("_ZN2nn2oe10InitializeEv", oe_initialize);
