// --probe-services: the system-service overrides, each called through its guest-visible
// host-function address the way translated code calls it; the binding of every probed override
// to an import of the loaded modules; child runs for the cases that end the process or need a
// fresh one.
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "runtime/core/build_info.h"
#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/fs/fs_host.h"
#include "runtime/input/input.h"
#include "runtime/input/input_map.h"
#include "runtime/input/motion_fusion.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/nvn/nvn.h"
#include "runtime/present/present_internal.h"
#include "runtime/services/ov_system.h"
#include "runtime/services/swkbd.h"
#include "platform/plat.h"
#include "runtime/ui/ui_text.h"
#include "platform_modules/service_imports.h"

namespace {

using emb::kServiceImportCount;
using emb::kServiceImports;

// Gathers the outcome of the checks. A failed check does not end the run, so later probes still
// report; rt_fatal is kept for set-up that cannot go on.
ProbeTally tally;
// The Cpu of the guest main thread. probe_main and child_main set it first, and call8 depends on
// it.
Cpu* gc;
// Null in the parent run. In a child it names the single case to carry out.
const char* child_mode;

struct Ov {
    uint64_t addr;   // the probe's own host-function slot of the override
    int bound;       // an import of the loaded modules resolved to it
    int calls;       // completed calls through call8, or confirmed child runs
};
// Parallel to kServiceImports: index i is the same override in both, and row_of turns a key into
// that index.
Ov ov[kServiceImportCount];

// The observers whose JUMP_SLOT relocations the binding scan looks for.
const char* const kObservers[] = {
    "nnMain", "nninitStartup", "nninitInitializeSdkModule", "nnosInitialize",
    "_ZN2nn2os21AllocateAddressRegionEPmm", "_ZN2nn2os19AllocateMemoryPagesEmm",
};
// Derived from the array, so a new observer also raises the number that binding_scan expects to
// find.
constexpr int kObserverCount = sizeof kObservers / sizeof kObservers[0];

// Overrides that other probes and suites exercise: the file system, movie and fiber overrides
// (fs, movie and kernel probes), and families and calls of the service, audio and input suites.
const char* const kOtherPrefixes[] = {
    "_ZN2nn2fs", "_ZN5movie", "_ZN2nn6socket", "nnsocket", "nnssl", "_ZN2nn3ssl", "_ZN2nn5audio", "_ZN2nn2ro",
    "_ZN2nn7friends", "_ZN2nn4nifm", "_ZN2nn3ngc", "_ZN2nn8settings", "_ZN2nn5album", "_ZN2nn3nsd",
    "_ZN2nn3hid19GetTouchScreenState", "_ZN2nn3hid20GetTouchScreenStates", "_ZN2nn3hid12GetNpadStateE",
};
// Names here must match in full, while an entry of kOtherPrefixes covers whatever starts with it.
// unprobed_overrides fails an override that is neither probed nor covered by one of the two lists.
const char* const kOtherNames[] = {
    "memcpy",
    "clock_gettime",
    "_ZN2nn2os15InitializeFiberEPNS0_9FiberTypeEPFS2_PvES3_S3_mi",
    "_ZN2nn2os13FinalizeFiberEPNS0_9FiberTypeE",
    "_ZN2nn2os13SwitchToFiberEPNS0_9FiberTypeE",
    "_ZN2nn2os15GetCurrentFiberEv",
    "_ZN2nn7account19OpenPreselectedUserEPNS0_10UserHandleE",
    "_ZN2nn7account8OpenUserEPNS0_10UserHandleERKNS0_3UidE",
    "_ZN2nn7account12ListAllUsersEPiPNS0_3UidEi",
    "_ZN2nn7account17GetLastOpenedUserEPNS0_3UidE",
    "_ZN2nn7account26GetNetworkServiceAccountIdEPNS0_23NetworkServiceAccountIdERKNS0_10UserHandleE",
    "_ZN2nn7account36EnsureNetworkServiceAccountAvailableERKNS0_10UserHandleE",
    "_ZN2nn7account37LoadNetworkServiceAccountIdTokenCacheEPmPcmRKNS0_10UserHandleE",
    "_ZN2nn7account44EnsureNetworkServiceAccountIdTokenCacheAsyncEPNS0_12AsyncContextERKNS0_10UserHandleE",
    "_ZN2nn2oe16InitializeAppletEv",
    "_ZN2nn3apm10InitializeEv",
    "_ZN2nn2oe16EnableScreenShotEv",
    "_ZN2nn2oe17DisableScreenShotEv",
    "_ZN2nn2oe17GetDisplayVersionEPNS0_14DisplayVersionE",
    "_ZN2nn2oe37IsUserInactivityDetectionTimeExtendedEv",
    "_ZN2nn2oe43GetUserInactivityDetectionTimeExtensionModeEv",
    "_ZN2nn2oe31EnterExitRequestHandlingSectionEv",
    "_ZN2nn2oe31LeaveExitRequestHandlingSectionEv",
    "_ZN2nn2oe17GetPseudoDeviceIdEPNS_4util4UuidE",
    "_ZN2nn2oe27GetDefaultDisplayResolutionEPiS1_",
    "_ZN2nn2oe38GetDefaultDisplayResolutionChangeEventEPNS_2os11SystemEventE",
    "_ZN2nn4time13ClockSnapshotC2Ev",
    "_ZN2nn3aoc17CountAddOnContentEv",
    "_ZN2nn5prepo12AddSessionIdEPNS0_10PlayReportE",
    "_ZN2nn4diag6detail11NotNullImplEm",
    "_ZN2nn2vi19SetLayerScalingModeEPNS0_5LayerENS0_11ScalingModeE",
    "_ZN2nn3hid21InitializeTouchScreenEv",
};

bool other_override(const char* name) {
    for (const char* p : kOtherPrefixes)
        if (!strncmp(name, p, strlen(p))) return true;
    for (const char* n : kOtherNames)
        if (!strcmp(name, n)) return true;
    return false;
}

// The three fatal-stub children: case, key, the text the output must hold, the child's setting.
struct FatalCase {
    // Passed to the child as its mode, so child_main has to know the same string.
    const char* name;
    // The row whose call count goes up when the child stops as expected.
    const char* key;
    // Searched for anywhere in the child's output, so it may be just the start of the message.
    const char* want;
    // NAME=value, set around the child run, or null for no setting.
    const char* env;
};
// The font cases name a folder that does not exist, so the load fails even on a machine with the
// fonts installed. The (0) in their texts is the font type that child_main passes.
const FatalCase kFatals[] = {
    {"opus", "codec.Decode", "FATAL: nn::codec::DecodeOpusInterleavedWithHardware", nullptr},
    {"font-address", "pl.GetSharedFontAddress", "FATAL: nn::pl::GetSharedFontAddress(0)",
     "QUIL_SHARED_FONTS=:probe-services:no-such-dir"},
    {"font-size", "pl.GetSharedFontSize", "FATAL: nn::pl::GetSharedFontSize(0)",
     "QUIL_SHARED_FONTS=:probe-services:no-such-dir"},
};

// The account ID seen by this process, stored by probe_account. probe_children compares it with
// the one a second process prints, which shows that the ID lasts across runs.
uint64_t probe_uid[2];
// Host-function addresses that serve as a guest virtual table. bind_addresses fills them in and
// probe_time copies them to guest memory.
uint64_t benefit_vtable[2];
int benefit_checks;

// Stands in for both virtual methods of the periodic-benefit callback and answers true; the
// counter shows whether the override called back at all.
void benefit_yes(Cpu* c) {
    benefit_checks++;
    c->x[0] = 1;
}

// An unknown key ends the process, so callers use the index unchecked and a misspelt key cannot
// pass as a skipped case.
int row_of(const char* key) {
    for (int i = 0; i < kServiceImportCount; i++)
        if (!strcmp(kServiceImports[i].key, key)) return i;
    rt_fatal("probe-services: no case %s", key);
}

// Calls the override of key with x0 to x7 from args (the rest 0) on the guest main thread, and
// checks that x19 to x29 and the stack pointer survive it.
uint64_t call8(const char* key, std::initializer_list<uint64_t> args = {}) {
    const int i = row_of(key);
    uint64_t a[8] = {};
    // a has eight slots, so args may hold at most eight values. Arguments not given are passed as
    // 0, not as leftovers of the previous call.
    int n = 0;
    for (uint64_t v : args) a[n++] = v;
    // x8 to x18 carry no arguments here, and get recognisable junk such as 0xDEAD0008. An override
    // that wrongly reads one then works on a visibly bad value.
    for (int r = 8; r <= 18; r++) gc->x[r] = 0xDEAD0000ull + (uint64_t)r;
    // Every register gets its own value, x19 for instance 0x1913, so swapped registers are noticed
    // as well as overwritten ones.
    for (int r = 19; r <= 29; r++) gc->x[r] = 0x1900ull + (uint64_t)r;
    const uint64_t sp = gc->sp;
    const uint64_t x0 = rt_call(gc, ov[i].addr, 8, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    bool kept = gc->sp == sp;
    for (int r = 19; r <= 29; r++) kept = kept && gc->x[r] == 0x1900ull + (uint64_t)r;
    tally.check(kept, "%s lost a callee-saved register or sp", key);
    // Reached only when the call comes back. Overrides that end the process are therefore counted
    // by the parent, in probe_children.
    ov[i].calls++;
    return x0;
}

template <class T>
uint64_t A(T* p) {
    // Guest and host share addresses in this port, so a host pointer, even one to a string
    // literal, can be passed as a guest argument.
    return (uint64_t)(uintptr_t)p;
}

// Zeroed guest memory from the kernel region.
uint8_t* galloc(uint64_t size) {
    // The blocks are not freed, so their addresses stay valid for the rest of the run.
    uint8_t* p = (uint8_t*)(uintptr_t)mem_kernel_alloc(size, 16);
    memset(p, 0, size);
    return p;
}

// The setting's value now (a copy; null when unset), and putting it back.
char* keep_setting(const char* name) {
    const char* v = cfg_get(name);
    // The copy is needed because the probes change the setting before they put it back. It belongs
    // to the caller until restore_setting frees it.
    return v ? strdup(v) : nullptr;
}

void restore_setting(const char* name, char* kept) {
    // A null kept puts the setting back to unset instead of leaving it empty.
    plat_setenv(name, kept);
    free(kept);
}

// UTF-8 text as a terminated UTF-16 string in a 512-byte guest block.
uint16_t* u16(const char* utf8) {
    // The block holds 256 units. Conversion stops at 127, so the terminator lands at index 127 at
    // the latest.
    uint16_t* out = (uint16_t*)galloc(512);
    out[swkbd_utf8_to_utf16(utf8, out, 127)] = 0;
    return out;
}

bool u16_is(const uint16_t* s, const char* utf8) {
    uint16_t want[128];
    want[swkbd_utf8_to_utf16(utf8, want, 127)] = 0;
    // Compares up to and including the terminator. Units after it do not matter, so a buffer
    // filled with junk beforehand can still match.
    for (int i = 0; i < 128; i++) {
        if (s[i] != want[i]) return false;
        if (!want[i]) return true;
    }
    return true;
}

// A guest system event bound by an override: TryWait false, then after a host-side signal true,
// and again true for a manual-clear event or false for an auto-clear one.
bool event_works(uint8_t* ev, int autoclear) {
    // Looked up on the first call and kept. A missing symbol is fatal, since none of the event
    // checks could run without it.
    static uint64_t try_wait;
    if (!try_wait && !(try_wait = ldr_symbol(emb::kSymSdkProbe[emb::SDK_TRY_WAIT_EVENT])))
        rt_fatal("probe-services: no %s", emb::kSymSdkProbe[emb::SDK_TRY_WAIT_EVENT]);
    // The function returns a bool, whose upper register bits are not defined, so only the low bit
    // is looked at.
    const bool before = rt_call(gc, try_wait, 1, A(ev)) & 1;
    kern_signal_system_event(A(ev));
    const bool after = rt_call(gc, try_wait, 1, A(ev)) & 1;
    const bool again = rt_call(gc, try_wait, 1, A(ev)) & 1;
    // The three answers must be false, true, false for an auto-clear event, whose signal the first
    // successful wait uses up, and false, true, true for a manual-clear one, which is left
    // signalled.
    return !before && after && again == !autoclear;
}

// The vsync event, which the vsync thread signals 60 times a second: its signals are counted
// while the check runs, and a check that one of them crossed is made again.
std::atomic<uint64_t> g_vsync_begun, g_vsync_done;

// Counts before and after the real signal, so begun differs from done while a signal is under way.
void counted_vsync_signal(uint64_t event) {
    g_vsync_begun.fetch_add(1);
    kern_signal_system_event(event);
    g_vsync_done.fetch_add(1);
}

bool vsync_event_works(uint8_t* ev) {
    static uint64_t try_wait;
    if (!try_wait && !(try_wait = ldr_symbol(emb::kSymSdkProbe[emb::SDK_TRY_WAIT_EVENT])))
        rt_fatal("probe-services: no %s", emb::kSymSdkProbe[emb::SDK_TRY_WAIT_EVENT]);
    // Zeroed before the hook goes in, so both counters describe hooked signals only.
    g_vsync_begun = g_vsync_done = 0;
    gfx_vsync_test_signal(counted_vsync_signal);
    // Once a counted signal has ended, no signal of the thread goes past the count.
    for (const uint64_t t0 = kern_now_ns(); g_vsync_done.load() == 0 && kern_now_ns() - t0 < 500000000ull;)
        plat_sleep_ms(1);
    bool ok = false;
    // At 60 signals a second, ticks are about 16.7 ms apart and the tries about 1 ms, so some
    // tries should fall between two ticks. After 100 crossed tries the last result stands.
    for (int tries = 0; tries < 100; tries++, plat_sleep_ms(1)) {
        const uint64_t begun = g_vsync_begun.load();
        // A signal is under way and could land in the middle of the check, so try again after the
        // sleep.
        if (g_vsync_done.load() != begun) continue;
        // Without this the event could still be signalled from an earlier tick, and the first
        // TryWait in event_works would wrongly return true.
        rt_call(gc, try_wait, 1, A(ev));   // takes a tick's signal
        ok = event_works(ev, 1);
        // No signal began since the count was read, so ok describes the event alone. Otherwise a
        // tick may have altered the answers and the check is repeated.
        if (g_vsync_begun.load() == begun) break;
    }
    // Takes the hook out before returning, also when the check failed.
    gfx_vsync_test_signal(nullptr);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Operation environment, messages, applets, accounts

// The language code packed in x0.
struct Lang {
    // Eight bytes from x0 plus one for the terminator, since a code could fill all eight.
    char s[9];
};
Lang desired_language() {
    Lang l{};
    // The value-initialised struct keeps s[8] at zero, so the copy below ends in a terminated
    // string whatever x0 holds.
    const uint64_t v = call8("oe.GetDesiredLanguage");
    memcpy(l.s, &v, 8);
    return l;
}

void probe_oe() {
    static const struct {
        const char *locale, *want;
    } cases[] = {
        {"en-US", "en-US"}, {"be-BY", "en-US"},   {"xx", "en-US"},         {"ja-JP", "ja"},
        {"fr-CA", "fr-CA"}, {"es-MX", "es-419"},  {"es_ES", "es"},         {"zh-Hant-TW", "zh-Hant"},
        {"zh-CN", "zh-Hans"}, {"en-GB", "en-GB"}, {"ru", "ru"},
    };
    // Both settings are saved before the first case and restored after the last, so a user's own
    // choice does not change the results and is not lost.
    char* lang0 = keep_setting("QUIL_LANG");
    char* locale0 = keep_setting("QUIL_LOCALE");
    int bad = 0;
    // Sets both variables for one case, null meaning unset, and asks through the override. The
    // override reads the settings anew on each call, so no restart is needed between cases.
    auto one = [&](const char* lang, const char* locale, const char* want) {
        plat_setenv("QUIL_LANG", lang);
        plat_setenv("QUIL_LOCALE", locale);
        const Lang got = desired_language();
        if (strcmp(got.s, want) != 0) {
            printf("  FAIL: language for QUIL_LANG=%s QUIL_LOCALE=%s is %s, not %s\n", lang ? lang : "",
                   locale ? locale : "", got.s, want);
            bad++;
        }
    };
    for (const auto& c : cases) one(nullptr, c.locale, c.want);
    // QUIL_LANG must win over a locale that says something else.
    one("ja", "fr-FR", "ja");
    one("en-US", nullptr, "en-US");
    // With neither set, the locale of the user running the probe decides. That differs between
    // machines, so the answer is printed but not checked.
    plat_setenv("QUIL_LANG", nullptr);
    plat_setenv("QUIL_LOCALE", nullptr);
    const Lang user = desired_language();
    plat_setenv("QUIL_LOCALE", "en-US");
    const Lang dflt = desired_language();
    restore_setting("QUIL_LANG", lang0);
    restore_setting("QUIL_LOCALE", locale0);
    // The 11 table rows plus the two separate calls make 13.
    const int ncases = (int)(sizeof cases / sizeof cases[0]) + 2;
    tally.check(bad == 0, "%d of %d language cases", bad, ncases);
    printf("oe: language %s by default (en-US locale), %s for this user's locale; %d locale/QUIL_LANG cases %s\n",
           dflt.s, user.s, ncases, bad ? "FAILED" : "ok");

    call8("oe.Initialize");
    call8("oe.SetPerformanceConfiguration", {1, 0x92220008});
    call8("oe.SetCpuBoostMode", {0});
    // Operation mode and performance mode go together: both 0 when handheld, both 1 otherwise.
    const uint64_t want_mode = ov_handheld() ? 0 : 1;
    // Both results are 32 bits wide, so the upper half of x0 is cut off before comparing.
    const uint64_t op = (uint32_t)call8("oe.GetOperationMode"), perf = (uint32_t)call8("oe.GetPerformanceMode");
    tally.check(op == want_mode && perf == want_mode, "operation/performance mode %llu/%llu", (unsigned long long)op,
                (unsigned long long)perf);
    call8("oe.SetFocusHandlingMode", {1});
    tally.check((uint32_t)call8("oe.GetCurrentFocusState") == 1, "focus state");
    call8("oe.SetResumeNotificationEnabled", {1});
    call8("oe.SetOperationModeChangedNotificationEnabled", {1});
    call8("oe.SetPerformanceModeChangedNotificationEnabled", {1});
    tally.check((int32_t)call8("applet.GetPreviousProgramIndex") == -1, "previous program index");
    // Two exported names ask for the same ID and have to agree on it.
    const uint64_t aruid = call8("applet.GetAppletResourceUserId"), aruid2 = call8("am.GetAppletResourceUserId");
    tally.check(aruid == 1 && aruid2 == 1, "ARUID");
    uint64_t* size = (uint64_t*)galloc(8);
    uint8_t* buf = galloc(16);
    *size = 99;
    // The size was set to 99 beforehand, which tells a zero written by the override from a value
    // left alone.
    const bool popped = call8("oe.TryPopLaunchParameter", {A(size), A(buf), 16}) & 0xff;
    tally.check(!popped && *size == 0, "launch parameter");
    float l = 0.25f, r = 0.75f;
    // Float arguments travel in v0 and v1, which call8 does not fill, so they are placed by hand.
    // The registers are cleared first because a float takes up just the low 4 bytes.
    memset(&gc->v[0], 0, 32);
    memcpy(&gc->v[0], &l, 4);
    memcpy(&gc->v[1], &r, 4);
    call8("oe.SetExpectedVolumeBalance");
    float* bal = (float*)galloc(8);
    call8("oe.GetExpectedVolumeBalance", {A(bal), A(bal + 1)});
    // 0.25 and 0.75 have exact binary forms, so comparing with == is right here.
    tally.check(bal[0] == 0.25f && bal[1] == 0.75f, "volume balance %g/%g", bal[0], bal[1]);
    const int64_t t1 = (int64_t)call8("oe.GetProgramTotalActiveTime");
    // The pause makes the clock advance, so the second reading can be required to be greater and
    // not merely equal.
    plat_sleep_ms(2);
    const int64_t t2 = (int64_t)call8("oe.GetProgramTotalActiveTime");
    tally.check(t1 >= 1 && t2 > t1, "program total active time %lld, %lld", (long long)t1, (long long)t2);
    call8("oe.SetUserInactivityDetectionTimeExtended", {1});
    call8("oe.SetUserInactivityDetectionTimeExtendedUnsafe", {1});
    call8("oe.FinishStartupLogo");
}

// Runs on its own host thread. The delay lets the guest main thread get into the blocking Pop
// before the message arrives.
void late_push(void*) {
    plat_sleep_ms(50);
    oe_push_message(33);
}

void probe_messages() {
    uint32_t* m = (uint32_t*)galloc(4);
    // Checked first, while the queue is still empty; TryPop has to return false then instead of
    // waiting.
    tally.check(!(call8("oe.TryPopNotificationMessage", {A(m)}) & 0xff), "a message before any was pushed");
    // Two different numbers show the order: TryPop has to take 31, the older one, and leave 32 for
    // Pop.
    oe_push_message(31);
    oe_push_message(32);
    *m = 0;
    const bool got = call8("oe.TryPopNotificationMessage", {A(m)}) & 0xff;
    tally.check(got && *m == 31, "TryPop after a push: %#x", *m);
    tally.check((uint32_t)call8("oe.PopNotificationMessage") == 32, "Pop after a push");
    PlatThread* t = plat_thread_new(late_push, nullptr, "late push");
    const uint64_t t0 = kern_now_ns();
    const uint32_t late = (uint32_t)call8("oe.PopNotificationMessage");
    const uint64_t ms = (kern_now_ns() - t0) / 1000000;
    // Joined before the check, so no push is still outstanding when the probe goes on.
    plat_thread_join(t);
    // The limit is 40 ms although the thread sleeps 50, because the thread is started before t0 is
    // read and may already have slept a little.
    tally.check(late == 33 && ms >= 40, "blocking Pop got %#x after %llu ms", late, (unsigned long long)ms);
    printf("oe: notification messages pushed then popped (TryPop, Pop, Pop blocked %llu ms until a host push): %s\n",
           (unsigned long long)ms, late == 33 ? "ok" : "FAILED");
}

// Written out again, not shared with the services code, so a changed result there shows up as a
// failed check.
constexpr uint32_t kNfpNoDevice = 0x8073;

void probe_applet() {
    uint8_t* report = galloc(256);
    uint64_t* uid = (uint64_t*)galloc(16);
    uid[0] = 1, uid[1] = 2;
    const uint32_t s1 = (uint32_t)call8("prepo.Save", {A(report)});
    const uint32_t s2 = (uint32_t)call8("prepo.SaveUid", {A(report), A(uid)});
    tally.check(s1 == 0 && s2 == 0, "PlayReport::Save");
    tally.check((uint32_t)call8("prepo.RequestImmediateTransmission") == 0, "RequestImmediateTransmission");
    // The literals give the three text arguments valid addresses.
    tally.check((uint32_t)call8("prepo.AddInternetConnectionStatus", {A(report), A("a"), A("b"), A("c")}) == 0,
                "AddInternetConnectionStatus");
    const uint32_t init = (uint32_t)call8("nfp.Initialize");
    tally.check(init == 0 && (uint32_t)call8("nfp.GetState") == 1, "nfp initialize");
    uint8_t* handles = galloc(64);
    int32_t* count = (int32_t*)galloc(4);
    *count = 7;
    // The count was set to 7, so it passes only if the override really wrote 0.
    tally.check((uint32_t)call8("nfp.ListDevices", {A(handles), A(count), 4}) == kNfpNoDevice && *count == 0,
                "nfp ListDevices");
    uint8_t* ev = galloc(256);
    tally.check((uint32_t)call8("nfp.AttachAvailabilityChangeEvent", {A(ev)}) == 0, "AttachAvailabilityChangeEvent");
    // 0 asks for the manual-clear pattern, in line with how the override binds this event.
    const bool ev_ok = event_works(ev, 0);
    tally.check(ev_ok, "the nfp availability event does not work as a manual-clear system event");
    uint8_t* handle = galloc(64);
    tally.check((uint32_t)call8("nfp.GetDeviceState", {A(handle)}) == 0, "nfp device state");
    static const char* const none[] = {"nfp.Mount",         "nfp.GetNpadId",     "nfp.AttachActivateEvent",
                                       "nfp.AttachDeactivateEvent", "nfp.StartDetection", "nfp.StopDetection",
                                       "nfp.GetTagInfo",    "nfp.GetModelInfo"};
    uint8_t* out = galloc(1024);
    for (const char* key : none) {
        // Mount, StartDetection and StopDetection take the handle in x0. The others have an output
        // in x0 and the handle in x1.
        const bool handle_only =
            !strcmp(key, "nfp.Mount") || !strcmp(key, "nfp.StartDetection") || !strcmp(key, "nfp.StopDetection");
        const uint32_t r = (uint32_t)(handle_only ? call8(key, {A(handle)}) : call8(key, {A(out), A(handle)}));
        tally.check(r == kNfpNoDevice, "%s: %#x, not device-not-found", key, r);
    }
    const uint32_t fin = (uint32_t)call8("nfp.Finalize");
    // The state has to return to 0, which also shows that GetState follows the calls and is not a
    // constant.
    tally.check(fin == 0 && (uint32_t)call8("nfp.GetState") == 0, "nfp finalize");
    call8("err.ShowError", {0x2A8});
    call8("nndiagStartup");
    call8("aoc.Initialize");
    int32_t* list = (int32_t*)galloc(32);
    // The expected number comes from the file-system layer, so the check holds with or without
    // packs installed. The buffer has room for 8 indices, so more than 8 packs would not match.
    tally.check((int32_t)call8("aoc.ListAddOnContent", {A(list), 0, 8}) == fs_aoc_list(nullptr, 0, 0),
                "aoc: the packs present");
    call8("err.InitializeContextWriterApi");
    call8("pctl.Initialize");
    call8("diag.InitializeApplicationAbortObserver");
    printf("applet/prepo/nfp/err: launch parameter none, volume balance, play reports local, no NFC device, "
           "availability event (bound through the SDK's CreateSystemEvent) %s\n",
           ev_ok ? "ok" : "FAILED");
}

void probe_account() {
    call8("account.Initialize");
    uint64_t* handle = (uint64_t*)galloc(16);
    tally.check(call8("account.TryOpenPreselectedUser", {A(handle)}) & 0xff, "TryOpenPreselectedUser");
    uint64_t* id = (uint64_t*)galloc(16);
    const uint32_t r = (uint32_t)call8("account.GetUserId", {A(id), A(handle)});
    tally.check(r == 0 && (id[0] || id[1]), "GetUserId");
    uint64_t stored[2];
    account_uid(stored);
    // The ID returned through the guest call must be the stored one, half by half.
    tally.check(id[0] == stored[0] && id[1] == stored[1], "GetUserId differs from account_uid");
    uint8_t* exists = galloc(1);
    tally.check((uint32_t)call8("account.GetUserExistence", {A(exists), A(id)}) == 0 && *exists,
                "GetUserExistence");
    uint64_t* other = (uint64_t*)galloc(16);
    other[0] = 5, other[1] = 6;
    // An ID that belongs to no user is still a successful query. The answer is in exists, which
    // has to change from 1 to 0 here.
    tally.check((uint32_t)call8("account.GetUserExistence", {A(exists), A(other)}) == 0 && !*exists,
                "GetUserExistence (other)");
    char* nick = (char*)galloc(64);
    // Six bytes take in the terminator, so a longer name that begins with Local does not pass.
    tally.check((uint32_t)call8("account.GetNickname", {A(nick), A(id)}) == 0 && !memcmp(nick, "Local", 6),
                "GetNickname");
    call8("account.CloseUser", {A(handle)});
    uint64_t* id2 = (uint64_t*)galloc(16);
    // A closed handle must stop working; id2 is a fresh block so that the earlier ID stays intact.
    tally.check((uint32_t)call8("account.GetUserId", {A(id2), A(handle)}) != 0, "GetUserId on a closed handle");
    // Kept last, for probe_children to compare with the child's ID.
    probe_uid[0] = id[0], probe_uid[1] = id[1];
}

// ---------------------------------------------------------------------------------------------
// Time

struct Cal {
    // Field order and sizes follow the guest's layout: year is in the low 16 bits of the packed
    // value, then one byte per field.
    int16_t year;
    int8_t month, day, hour, minute, second, pad;
};
// The calendar value is returned in x0 and copied with memcpy, which requires exactly 8 bytes.
static_assert(sizeof(Cal) == 8);

struct CalInfo {
    int32_t day_of_week, day_of_year;
    char name[8];
    uint8_t dst, pad[3];
    int32_t utc_offset;
};
// 4 + 4 + 8 + 1 + 3 + 4 = 24. The override writes this struct, so a different size would shift
// utc_offset.
static_assert(sizeof(CalInfo) == 24);

// Byte offsets into a snapshot: the 16-byte source ID at 152 ends where the 36-byte location name
// starts at 168. kKeptSnapshot is an offset into the benefit context and merely happens to equal
// the snapshot size.
constexpr uint32_t kSnapshotBytes = 208, kSourceId = 152, kLocation = 168, kKeptSnapshot = 208;
constexpr uint32_t kDifferentSources = 0x18074;

// The time goes in by pointer, but the result comes back by value in x0, as an 8-byte struct does.
Cal to_utc(int64_t t) {
    int64_t* pt = (int64_t*)galloc(8);
    *pt = t;
    const uint64_t v = call8("time.ToCalendarTimeInUtc", {A(pt)});
    Cal c;
    memcpy(&c, &v, 8);
    return c;
}

// The calendar value has to lie in guest memory because the function takes a pointer to it.
int64_t from_utc(const Cal& c) {
    Cal* g = (Cal*)galloc(8);
    *g = c;
    return (int64_t)call8("time.ToPosixTimeFromUtc", {A(g)});
}

void probe_time() {
    const uint32_t init = (uint32_t)call8("time.Initialize");
    tally.check(init == 0 && (call8("time.IsInitialized") & 0xff), "time initialize");
    const int64_t now = (int64_t)time(nullptr);
    int64_t* u = (int64_t*)galloc(8);
    int64_t* n = (int64_t*)galloc(8);
    // When the user clock fails, the network clock is not asked; n is still 0 from galloc and is
    // printed as that.
    if ((uint32_t)call8("time.UserClock.GetCurrentTime", {A(u)}) != 0) {
        tally.fail("  FAIL: system clocks %lld/%lld vs %lld", (long long)*u, (long long)*n, (long long)now);
    } else {
        const uint32_t rn = (uint32_t)call8("time.NetworkClock.GetCurrentTime", {A(n)});
        // now was read before the two calls, so up to 2 seconds of difference are allowed.
        tally.check(rn == 0 && llabs(*u - now) <= 2 && llabs(*n - now) <= 2, "system clocks %lld/%lld vs %lld",
                    (long long)*u, (long long)*n, (long long)now);
    }
    const int64_t s1 = (int64_t)call8("time.SteadyClock.now"), s2 = (int64_t)call8("time.SteadyClock.now");
    tally.check(s1 >= 1 && s2 >= s1, "steady clock %lld, %lld", (long long)s1, (long long)s2);

    // Edges of the range: the last second of a day, the leap day of 2000, the start of 2100, which
    // is no leap year, a time before 1970, the first second of year 1 and the last of year 9999.
    static const int64_t values[] = {0, 86399, 951782400, 1700000000, 4102444800, -31536000, -62135596800,
                                     253402300799};
    int bad = 0;
    for (int64_t t : values) bad += from_utc(to_utc(t)) != t;
    // The round trips show only that the two functions undo each other. This known date, 29
    // February 2000 at midnight, ties them to the real calendar.
    const Cal leap = to_utc(951782400);
    tally.check(leap.year == 2000 && leap.month == 2 && leap.day == 29 && !leap.hour && !leap.minute && !leap.second,
                "951782400 is %d-%d-%d", leap.year, leap.month, leap.day);
    // Month 13 of 2023 has to carry into January 2024, which starts at 1704067200.
    tally.check(from_utc(Cal{2023, 13, 1, 0, 0, 0, 0}) == 1704067200, "ToPosixTimeFromUtc does not carry month 13");
    const int nvalues = (int)(sizeof values / sizeof values[0]);
    tally.check(bad == 0, "%d of %d UTC round trips failed", bad, nvalues);

    Cal* cal = (Cal*)galloc(8);
    CalInfo* info = (CalInfo*)galloc(sizeof(CalInfo));
    int64_t* t = (int64_t*)galloc(8);
    *t = 1700000000;
    const uint32_t rl = (uint32_t)call8("time.ToCalendarTime", {A(cal), A(info), A(t)});
    tally.check(rl == 0, "ToCalendarTime");
    // Copied out because the failing call further down gets the same output blocks.
    const Cal local = *cal;
    const CalInfo linfo = *info;
    // Reads the local time as if it were UTC, so the difference to *t is the zone's offset: one
    // hour east of UTC gives 1700003600, and 3600 remains.
    const int64_t s = from_utc(local);
    // Day 0, 1 January 1970, was a Thursday, which is 4 when Sunday is 0. For 1700000000 the day
    // number is 19675, and (19675 + 4) % 7 = 2, a Tuesday. Adding 7 keeps the remainder from being
    // negative.
    const int64_t dow = ((s / 86400 + 4) % 7 + 7) % 7;
    tally.check(s - *t == linfo.utc_offset && linfo.day_of_week == dow,
                "local calendar time does not round trip (offset %d, day of week %d)", linfo.utc_offset,
                linfo.day_of_week);
    *t = -1;
    tally.check((uint32_t)call8("time.ToCalendarTime", {A(cal), A(info), A(t)}) != 0,
                "ToCalendarTime of an invalid time succeeded");

    uint8_t* a = galloc(kSnapshotBytes);
    uint8_t* b = galloc(kSnapshotBytes);
    // Filled with a pattern, since galloc already gives zeros and a constructor that did nothing
    // would pass.
    memset(a, 0xAA, kSnapshotBytes);
    call8("time.ClockSnapshot.C1", {A(a)});
    bool clear = true;
    for (uint32_t i = 0; i < kSnapshotBytes; i++) clear = clear && a[i] == 0;
    tally.check(clear, "ClockSnapshot() did not clear the snapshot");
    const uint32_t ca = (uint32_t)call8("time.ClockSnapshot.Create", {A(a)});
    const uint32_t cb = (uint32_t)call8("time.ClockSnapshot.Create", {A(b)});
    tally.check(ca == 0 && cb == 0, "snapshots");
    int64_t* span = (int64_t*)galloc(8);
    *span = -1;
    const uint32_t rs = (uint32_t)call8("time.CalculateSpanBetween", {A(span), A(a), A(b)});
    // b was taken after a, so the span cannot be negative; the -1 set before shows that it was
    // written.
    tally.check(rs == 0 && *span >= 0, "span between snapshots");
    tally.check((call8("time.UserDifference", {A(a), A(b)}) & 0xff) == 0, "user clock difference");
    // Flipping one bit makes b look like a snapshot of another clock, for which no span may be
    // given. It is flipped back below because b is used again.
    b[kSourceId] ^= 1;
    tally.check((uint32_t)call8("time.CalculateSpanBetween", {A(span), A(a), A(b)}) == kDifferentSources,
                "span across sources");
    b[kSourceId] ^= 1;
    uint8_t* point = galloc(24);
    const uint32_t rp = (uint32_t)call8("time.CorrectionUpdatedTime", {A(point)});
    // A time point is an 8-byte value followed by the 16-byte source ID, hence the + 8. The ID
    // must be that of the snapshot's clock.
    tally.check(rp == 0 && !memcmp(point + 8, b + kSourceId, 16),
                "automatic correction updated time: not a point of the steady clock");
    char* location = (char*)galloc(40);
    const uint32_t rloc = (uint32_t)call8("time.LocationUpdatedTime", {A(location), A(point)});
    // Compares at most 36 bytes, the room the name has in the snapshot.
    tally.check(rloc == 0 && !strncmp(location, (const char*)b + kLocation, 36), "device location %s, snapshot %s",
                location, (const char*)b + kLocation);

    uint8_t* context = galloc(1024);
    int64_t* hour = (int64_t*)galloc(16);
    // 3.6e12 nanoseconds are one hour, used for both spans.
    hour[0] = hour[1] = 3600000000000ll;
    uint64_t* table = (uint64_t*)galloc(16);
    // Builds the callback object in guest memory: its first word points to the table, whose two
    // entries lead to benefit_yes. This is the shape a virtual call expects.
    table[0] = benefit_vtable[0], table[1] = benefit_vtable[1];
    uint64_t* callback = (uint64_t*)galloc(16);
    callback[0] = A(table);
    const uint32_t claim =
        (uint32_t)call8("time.ClaimPeriodicBenefit", {A(context), A(b), A(&hour[0]), A(&hour[1]), A(callback)});
    // Whether the snapshot was kept is printed for information and not checked; the check below
    // accepts the results 0, 1 and 2.
    const bool taken = !memcmp(context + kKeptSnapshot, b, kSnapshotBytes);
    printf("time: periodic benefit claim of an empty context: result %u, %d callback checks, snapshot %s\n", claim,
           benefit_checks, taken ? "taken" : "not taken");
    tally.check(claim <= 2, "periodic benefit claim result %u", claim);
    const uint32_t fin = (uint32_t)call8("time.Finalize");
    tally.check(fin == 0 && !(call8("time.IsInitialized") & 0xff), "time finalize");
    // One byte more than the name field, which may use all 8 without a terminator.
    char zone[9] = {};
    memcpy(zone, linfo.name, 8);
    printf("time: ToCalendarTimeInUtc/ToPosixTimeFromUtc round trip %d values %s; local %04d-%02d-%02d %02d:%02d zone "
           "%s offset %+d s; snapshot location %s\n",
           nvalues, bad ? "FAILED" : "ok", local.year, local.month, local.day, local.hour, local.minute, zone,
           linfo.utc_offset, (const char*)a + kLocation);
    // Needs no font file, because the load state is answered without loading anything.
    tally.check((uint32_t)call8("pl.GetSharedFontLoadState", {0}) == 1, "shared font load state");
}

// ---------------------------------------------------------------------------------------------
// Controllers, vibration and motion

struct PadState {
    int64_t sampling;
    uint64_t buttons;
    int32_t lx, ly, rx, ry;
    uint32_t attributes, reserved;
};
// 8 + 8 + 4 * 4 + 4 + 4 = 40, the distance between states when several are requested.
static_assert(sizeof(PadState) == 40);

struct Vib {
    // Two bands, amplitude before frequency in each. The values are compared bytewise, so the
    // order and the absence of padding matter.
    float amp_lo, freq_lo, amp_hi, freq_hi;
};

// The state expected of a sensor that is not running: no attributes, sampling number 0, no
// rotation, identity direction, and gravity as -1 along z.
bool at_rest(const MotionState& s) {
    static const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool ok = s.attributes == 0 && s.sampling == 0 && s.acc[0] == 0 && s.acc[1] == 0 && s.acc[2] == -1;
    for (int i = 0; i < 3; i++) ok = ok && s.gyro[i] == 0;
    for (int i = 0; i < 9; i++) ok = ok && s.dir[i] == ident[i];
    return ok;
}

void probe_feedback(uint32_t* pid, uint32_t style) {
    const uint32_t type = ov_handheld() ? 4 : 3;
    uint32_t* vh = (uint32_t*)galloc(8);
    const int nv = (int)call8("hid.GetVibrationDeviceHandles", {A(vh), 2, A(pid), style});
    // The type fills the low byte, the controller ID starts at bit 8, and 0x10000 marks the second
    // device. Handheld ID 0x20 with type 4 gives 0x2004 and 0x12004; ID 0 with type 3 gives 0x3
    // and 0x10003.
    const uint32_t v0 = (*pid << 8) | type;
    tally.check(nv == 2 && vh[0] == v0 && vh[1] == (v0 | 0x10000), "vibration handles %#x %#x", vh[0], vh[1]);
    uint32_t* sh = (uint32_t*)galloc(8);
    const int ns = (int)call8("hid.GetSixAxisSensorHandles", {A(sh), 2, A(pid), style});
    // There is one handle although two were asked for. It uses the same layout with 0x20000 added,
    // so a handheld gives 0x22004.
    tally.check(ns == 1 && *sh == ((*pid << 8) | type | 0x20000), "six-axis handle %#x", *sh);
    uint32_t* pair = (uint32_t*)galloc(8);
    uint32_t* first_pad = (uint32_t*)galloc(4);
    *first_pad = 0;
    // Style 4 is not the one in use, yet its handles are still formed, with type 5. pair[0] later
    // serves as a handle to a device that is not there.
    const int np = (int)call8("hid.GetVibrationDeviceHandles", {A(pair), 2, A(first_pad), 4});
    tally.check(np == 2 && pair[0] == 0x5 && pair[1] == 0x10005,
                "Joy-Con pair vibration handles %#x %#x (SDK: 0x5 0x10005)", pair[0], pair[1]);

    char* rumble0 = keep_setting("QUIL_RUMBLE");
    char* motion0 = keep_setting("QUIL_MOTION");
    // Switched off for the next two calls only. The handle queries heed the settings at once, and
    // both are restored before the feedback checks.
    plat_setenv("QUIL_RUMBLE", "0");
    plat_setenv("QUIL_MOTION", "0");
    uint32_t* out = (uint32_t*)galloc(8);
    out[0] = out[1] = 0xDEAD;
    const int off = (int)call8("hid.GetVibrationDeviceHandles", {A(out), 2, A(pid), style});
    // Besides the count of 0, the buffer must be untouched: both words still hold the pattern.
    tally.check(off == 0 && out[0] == 0xDEAD && out[1] == 0xDEAD, "QUIL_RUMBLE=0 still reports vibration handles");
    uint32_t* sh2 = (uint32_t*)galloc(8);
    const int ns2 = (int)call8("hid.GetSixAxisSensorHandles", {A(sh2), 2, A(pid), style});
    // Motion behaves differently from rumble: switching it off keeps the handle, and it must be
    // the same one as before.
    tally.check(ns2 == 1 && *sh2 == *sh, "QUIL_MOTION=0 drops the six-axis handle %#x", *sh2);
    restore_setting("QUIL_RUMBLE", rumble0);
    restore_setting("QUIL_MOTION", motion0);

    const uint32_t i0 = (uint32_t)call8("hid.InitializeVibrationDevice", {A(&vh[0])});
    const uint32_t i1 = (uint32_t)call8("hid.InitializeVibrationDevice", {A(&vh[1])});
    tally.check(i0 == 0 && i1 == 0, "InitializeVibrationDevice");
    Vib* values = (Vib*)galloc(2 * sizeof(Vib));
    // The amplitudes are zero, so a real controller stays still. The frequencies differ, so
    // reading a value back tells which of the two was stored.
    values[0] = {0, 100, 0, 400};
    values[1] = {0, 150, 0, 300};
    Vib* got = (Vib*)galloc(sizeof(Vib));
    const uint32_t sent = (uint32_t)call8("hid.SendVibrationValue", {A(&vh[0]), A(&values[0])});
    const uint32_t read = (uint32_t)call8("hid.GetActualVibrationValue", {A(got), A(&vh[0])});
    tally.check(sent == 0 && read == 0 && !memcmp(got, &values[0], sizeof(Vib)), "the actual value is not the one sent");
    const uint32_t batch = (uint32_t)call8("hid.SendVibrationValues", {A(vh), A(values), 2});
    const uint32_t read1 = (uint32_t)call8("hid.GetActualVibrationValue", {A(got), A(&vh[1])});
    // Reads the second device, which the single send above did not touch, so only the batch can
    // have put values[1] there.
    tally.check(batch == 0 && read1 == 0 && !memcmp(got, &values[1], sizeof(Vib)),
                "a batch does not reach the right device");
    uint32_t* info = (uint32_t*)galloc(8);
    info[0] = info[1] = 9;
    const uint32_t ri = (uint32_t)call8("hid.GetVibrationDeviceInfo", {A(info), A(&vh[1])});
    // The words were set to 9 before; the second handle has to report 1 and 2, which mark it as
    // the right-hand device.
    tally.check(ri == 0 && info[0] == 1 && info[1] == 2, "right device info %u/%u", info[0], info[1]);
    uint8_t* flag = galloc(1);
    const uint32_t m0 = (uint32_t)call8("hid.IsVibrationDeviceMounted", {A(flag), A(&vh[0])});
    const bool mounted = *flag;
    // A well-formed handle without a device: the call succeeds, but the flag has to go from 1 to
    // 0.
    const uint32_t m1 = (uint32_t)call8("hid.IsVibrationDeviceMounted", {A(flag), A(&pair[0])});
    tally.check(m0 == 0 && mounted && m1 == 0 && !*flag, "mounted devices");
    const uint32_t pv = (uint32_t)call8("hid.PermitVibration", {1});
    *flag = 0;
    const uint32_t ip = (uint32_t)call8("hid.IsVibrationPermitted", {A(flag)});
    tally.check(pv == 0 && ip == 0 && *flag, "vibration permitted");

    // One state more than will be requested. The seventeenth is a guard that must keep its 0xA5
    // bytes.
    MotionState* states = (MotionState*)galloc(17 * sizeof(MotionState));
    memset(states, 0xA5, 17 * sizeof(MotionState));
    int32_t* count = (int32_t*)galloc(4);
    *count = -1;
    call8("hid.StartSixAxisSensor", {A(sh)});
    // Stopping right after starting leaves the sensor off, so real movement of a controller cannot
    // disturb the comparison.
    call8("hid.StopSixAxisSensor", {A(sh)});
    const uint32_t rs = (uint32_t)call8("hid.GetSixAxisSensorStates", {A(count), A(states), 16, A(sh)});
    tally.check(rs == 0 && *count == 16, "six-axis count %d", *count);
    int rest = 0;
    for (int i = 0; i < 16; i++) rest += at_rest(states[i]);
    bool guard = true;
    // Checks bytes, not fields, so a write into padding or past the sixteenth state is seen too.
    const uint8_t* g = (const uint8_t*)&states[16];
    for (size_t i = 0; i < sizeof(MotionState); i++) guard = guard && g[i] == 0xA5;
    tally.check(rest == 16 && guard, "stopped sensor: 16 states at rest %d, guard kept %d", rest, (int)guard);
    memset(states, 0xA5, sizeof(MotionState));
    const uint32_t rf = (uint32_t)call8("hid.GetSixAxisSensorState", {A(states), A(&pair[0])});
    // A handle that is not a sensor of this controller still succeeds and reads as a resting one.
    tally.check(rf == 0 && at_rest(states[0]), "a foreign handle reads at rest");

    // The host's sensor axes: flat (gravity along host y, turning about it) and upright.
    const float flat_a[3] = {0, 9.80665f, 0}, flat_g[3] = {0, 1, 0};
    // With the flat case above this fixes two axes: host y becomes z, and host z becomes y.
    // Acceleration changes sign where rotation does not and the other way round, and 9.80665
    // scales to 1 g.
    const float up_a[3] = {0, 0, -9.80665f}, up_g[3] = {0, 0, 1};
    double acc[3], gyro[3];
    input_motion_axes(flat_a, flat_g, acc, gyro);
    const bool flat = fabs(acc[0]) < 1e-6 && fabs(acc[1]) < 1e-6 && fabs(acc[2] + 1) < 1e-6 && gyro[0] == 0 &&
                      gyro[1] == 0 && gyro[2] == 1;
    input_motion_axes(up_a, up_g, acc, gyro);
    const bool upright = fabs(acc[1] + 1) < 1e-6 && gyro[1] == -1;
    tally.check(flat && upright, "SDL -> Switch axes (flat %d, upright %d)", (int)flat, (int)upright);

    // A quarter turn about z in one second, sampled every 4 ms after one still sample.
    MotionFusion* f = motion_new();
    // Pi/2 radians per second for one second is a quarter turn, which the results give as 0.25
    // revolutions.
    const double down[3] = {0, 0, -1}, still[3] = {0, 0, 0}, turn[3] = {0, 0, M_PI / 2};
    motion_feed(f, down, still, 1000000000ull);
    // From 1.004 s to 2.000 s in steps of 4 ms are 250 samples; with the still one before them
    // that makes 251.
    for (uint64_t ns = 1004000000ull; ns <= 2000000000ull; ns += 4000000ull) motion_feed(f, down, turn, ns);
    MotionState fs[16];
    // Read 1 ms after the last sample, so the states are fresh.
    const int nf = motion_read(f, fs, 16, 2001000000ull);
    const MotionState& s0 = fs[0];
    // After a quarter turn about z the x axis points along y and the y axis along negative x,
    // while z stays.
    static const float rows[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    bool dir = true;
    for (int i = 0; i < 9; i++) dir = dir && nf > 0 && fabs(s0.dir[i] - rows[i]) < 0.01;
    // States come newest first: number 251 at index 0 and 236 at index 15. The angle has a
    // tolerance because it is summed up from 250 steps.
    const bool fused = nf == 16 && s0.sampling == 251 && fs[15].sampling == 236 && s0.attributes == 1 &&
                       fabs(s0.angle[2] - 0.25) < 0.002 && fabs(s0.gyro[2] - 0.25) < 1e-6 && dir;
    // fs is not initialised, so its values are printed only when at least one state was returned.
    tally.check(fused, "fusion quarter turn: %d states, sampling %lld, angle %.4f rev, x axis (%.3f %.3f %.3f)", nf,
                nf > 0 ? (long long)s0.sampling : 0ll, nf > 0 ? s0.angle[2] : 0.0f, nf > 0 ? s0.dir[0] : 0.0f,
                nf > 0 ? s0.dir[1] : 0.0f, nf > 0 ? s0.dir[2] : 0.0f);
    // The last sample was at 2.000 s. At 2.300 s it is too old, and no states may be given instead
    // of a frozen pose.
    tally.check(motion_read(f, fs, 16, 2300000000ull) == 0, "fusion states 300 ms after the last sample");
    motion_free(f);
    printf("hid feedback: vibration handles %#x %#x, six-axis %#x, at rest when stopped; fusion quarter turn %.4f rev\n",
           vh[0], vh[1], *sh, nf > 0 ? s0.angle[2] : 0.0f);
}

void probe_input() {
    const bool handheld = ov_handheld();
    uint32_t* pid = (uint32_t*)galloc(4);
    uint32_t* other = (uint32_t*)galloc(4);
    *pid = handheld ? 0x20 : 0;
    *other = handheld ? 0 : 0x20;
    // ID 0x20 goes with style 2 when handheld, ID 0 with style 1 otherwise. other is the ID of the
    // mode not in use and must show no style at all.
    const uint32_t style = handheld ? 2 : 1;
    uint32_t* ids = (uint32_t*)galloc(8);
    ids[0] = 0, ids[1] = 0x20;
    // The supported IDs and styles are declared before the style set is read, the order in which a
    // game would do it. 3 allows both styles.
    call8("hid.InitializeNpad");
    call8("hid.SetSupportedNpadIdType", {A(ids), 2});
    call8("hid.SetSupportedNpadStyleSet", {3});
    const uint32_t mine = (uint32_t)call8("hid.GetNpadStyleSet", {A(pid)});
    const uint32_t theirs = (uint32_t)call8("hid.GetNpadStyleSet", {A(other)});
    tally.check(mine == style && theirs == 0, "style sets");

    static const char* const kinds[] = {"hid.GetNpadStates.FullKey", "hid.GetNpadStates.Handheld",
                                        "hid.GetNpadStates.JoyDual", "hid.GetNpadStates.JoyLeft",
                                        "hid.GetNpadStates.JoyRight"};
    const char* mode_kind = handheld ? "hid.GetNpadStates.Handheld" : "hid.GetNpadStates.FullKey";
    PadState* st = (PadState*)galloc(sizeof(PadState));
    int connected = 0;
    bool all_one = true, no_buttons = true;
    for (const char* key : kinds) {
        // The pattern has bit 0 set, so a state that the override fails to write would count as
        // connected with buttons down, and be noticed.
        memset(st, 0x55, sizeof *st);
        all_one = all_one && (int)call8(key, {A(st), 1, A(pid)}) == 1;
        no_buttons = no_buttons && st->buttons == 0;
        // Bit 0 of the attributes means connected. Only the function that fits the current mode
        // may set it, though all five return one state.
        if (st->attributes & 1) {
            connected++;
            tally.check(!strcmp(key, mode_kind), "%s reports a connected controller", key);
        }
    }
    // no_buttons reads the real input, so a button held on a controller during the probe makes
    // this check fail.
    tally.check(all_one && connected == 1 && no_buttons, "controller states: %d connected", connected);
    // A count of 0 must give 0 states and is not an error.
    tally.check(call8("hid.GetNpadStates.FullKey", {A(st), 0, A(pid)}) == 0, "zero states requested");
    call8("hid.SetNpadJoyHoldType", {1});
    uint8_t* result = galloc(16);
    uint8_t* argument = galloc(64);
    const uint32_t rc = (uint32_t)call8("hid.ShowControllerSupport", {A(result), A(argument)});
    tally.check(rc == 0 && result[0] == 1, "controller support applet");
    call8("hid.InitializeMouse");
    call8("hid.InitializeKeyboard");
    uint8_t* mouse = galloc(256);
    tally.check((int)call8("hid.GetMouseStates", {A(mouse), 1}) == 1, "mouse states");
    uint8_t* keyboard = galloc(256);
    call8("hid.GetKeyboardState", {A(keyboard)});

    probe_feedback(pid, style);

    // Comes last because it takes away the controller that probe_feedback needs.
    call8("hid.DisconnectNpad", {A(pid)});
    tally.check((uint32_t)call8("hid.GetNpadStyleSet", {A(pid)}) == 0, "a disconnected controller keeps its style set");
    printf("hid: one connected %s controller (id %#x), no buttons, no mouse/keyboard input\n",
           handheld ? "handheld" : "full-key", *pid);
}

// ---------------------------------------------------------------------------------------------
// Media, display, keyboard, menu and fonts

void probe_media_gfx() {
    uint8_t* dec = galloc(64);
    uint8_t* work = galloc(0x9000);
    const uint64_t ws = (uint32_t)call8("codec.GetWorkBufferSize", {48000, 2, 0});
    // 44100 is not an accepted rate, and a size of 0 is how the function says so.
    const uint64_t ws44 = (uint32_t)call8("codec.GetWorkBufferSize", {44100, 2, 0});
    tally.check(ws != 0 && ws44 == 0, "Opus work buffer size");
    tally.check((uint32_t)call8("codec.Initialize", {A(dec), 48000, 2, A(work), ws, 0}) == 0,
                "InitializeHardwareOpusDecoder");
    // After this refused call the decoder has to report 48000 and 2 still, which the next check
    // reads: a failed Initialize must not spoil an existing state.
    tally.check((uint32_t)call8("codec.Initialize", {A(dec), 48000, 3, A(work), ws, 0}) != 0, "3 channels accepted");
    const int rate = (int)call8("codec.GetSampleRate", {A(dec)}), ch = (int)call8("codec.GetChannelCount", {A(dec)});
    tally.check(rate == 48000 && ch == 2, "decoder rate/channels");
    tally.check((uint32_t)call8("codec.Reset", {A(dec)}) == 0, "ResetHardwareOpusDecoder");
    call8("codec.Finalize", {A(dec)});

    uint8_t* block = galloc(4096);
    // The addresses are recorded, not called. Each is different, so two swapped fields, such as
    // free and realloc, would be found below.
    call8("nv.SetGraphicsAllocator", {0x7000001000, 0x7000002000, 0x7000003000, 0x1234});
    call8("nv.SetGraphicsDevtoolsAllocator", {0x7000004000, 0x7000005000, 0x7000006000, 0x5678});
    call8("nv.InitializeGraphics", {A(block), 4096});
    const OvNvState* nv = ov_nv_state();
    tally.check(nv->graphics.alloc == 0x7000001000 && nv->graphics.realloc == 0x7000003000 &&
                    nv->graphics.user == 0x1234 && nv->devtools.free == 0x7000005000 && nv->devtools.user == 0x5678 &&
                    nv->memory == A(block) && nv->memory_size == 4096 && nv->initialized,
                "nv state not recorded");

    uint64_t* display = (uint64_t*)galloc(8);
    uint64_t* layer = (uint64_t*)galloc(8);
    uint64_t* window = (uint64_t*)galloc(8);
    // Order matters for the game too: opening a display has to fail until vi.Initialize has run.
    tally.check((uint32_t)call8("vi.OpenDefaultDisplay", {A(display)}) != 0, "OpenDefaultDisplay before vi::Initialize");
    call8("vi.Initialize");
    tally.check((uint32_t)call8("vi.OpenDefaultDisplay", {A(display)}) == 0 && *display, "OpenDefaultDisplay");
    tally.check((uint32_t)call8("vi.CreateLayer", {A(layer), *display}) == 0 && *layer, "CreateLayer");
    uint64_t* stray = (uint64_t*)galloc(8);
    // Passes the address of the layer variable where a display handle belongs; it names no display
    // and must be refused.
    tally.check((uint32_t)call8("vi.CreateLayer", {A(stray), A(layer)}) != 0, "CreateLayer on an unknown display");
    tally.check((uint32_t)call8("vi.GetNativeWindow", {A(window), *layer}) == 0 && *window, "GetNativeWindow");
    uint8_t* ev = galloc(256);
    tally.check((uint32_t)call8("vi.GetDisplayVsyncEvent", {A(ev), *display}) == 0, "GetDisplayVsyncEvent");
    // The plain event_works would be unreliable here, since the vsync thread may signal the event
    // between its calls.
    const bool vsync = vsync_event_works(ev);
    tally.check(vsync, "the vsync event does not work as an auto-clear system event");
    printf("codec/nv/vi: Opus decoder state kept, allocators and work memory recorded, display %#llx layer %#llx window "
           "%#llx, vsync event %s\n",
           (unsigned long long)*display, (unsigned long long)*layer, (unsigned long long)*window,
           vsync ? "bound (auto-clear)" : "FAILED");
}

struct KbCase {
    int preset;
    // max cuts longer text, min rejects shorter text as cancelled, and 0 stands for no limit from
    // the case.
    uint32_t type, max, min, disabled;
    // utf8 selects the output encoding. window chooses the variable that carries the answer:
    // QUIL_SWKBD_TEST for the text-entry window, QUIL_SWKBD_ANSWER for a direct answer.
    int utf8, window;
    // initial may be null for no initial text; want is the text expected in the game's buffer, in
    // UTF-8 for either encoding.
    const char *initial, *answer, *want;
    uint32_t result;
};

void probe_swkbd() {
    // Filled from SDK_KB_MAKE_PRESET on; the entries before it stay unset, so the sdk helper must
    // be given keyboard functions only.
    uint64_t fn[emb::kSdkProbeFnCount];
    for (int i = emb::SDK_KB_MAKE_PRESET; i < emb::kSdkProbeFnCount; i++)
        if (!(fn[i] = ldr_symbol(emb::kSymSdkProbe[i])))
            rt_fatal("probe-services: the SDK exports no %s", emb::kSymSdkProbe[i]);
    // These are the SDK's own functions, run as guest code. The arguments are thus laid out by the
    // same code that a game uses, not by a copy of the layout here.
    auto sdk = [&](int i, uint64_t a0 = 0, uint64_t a1 = 0) { return rt_call(gc, fn[i], 2, a0, a1); };
    const uint64_t string_size = sdk(emb::SDK_KB_STRING_SIZE), work_size = sdk(emb::SDK_KB_WORK_SIZE, 0);
    tally.check(string_size == 2004 && work_size == 4096, "SDK swkbd buffer sizes");
    const bool late_build = rt_game_version >= 143;
    // From game version 143 on the argument struct is 72 bytes longer, and the work-buffer fields
    // sit 72 bytes further on: 1304 instead of 1232.
    const uint32_t arg_bytes = late_build ? 1352 : 1280, work_at = late_build ? 1304 : 1232;
    uint8_t* arg = galloc(arg_bytes);
    uint8_t* work = galloc(4096);
    uint8_t* text = galloc(2004);
    uint64_t* holder = (uint64_t*)galloc(16);
    // The output descriptor: pointer, then capacity in bytes. ShowKeyboard gets the address of
    // this pair, not of the text.
    holder[0] = A(text), holder[1] = 2004;
    auto store_work = [&] {
        const uint64_t w = A(work), n = 4096;
        // Pointer and size are stored side by side. memcpy is used because arg is a plain byte
        // block.
        memcpy(arg + work_at, &w, 8);
        memcpy(arg + work_at + 8, &n, 8);
    };
    sdk(emb::SDK_KB_MAKE_PRESET, A(arg), 2);
    sdk(emb::SDK_KB_HEADER, A(arg), A(u16("Hdr")));
    sdk(emb::SDK_KB_GUIDE, A(arg), A(u16("Gd")));
    store_work();
    sdk(emb::SDK_KB_INITIAL, A(arg), A(u16("Tamsu")));
    uint32_t init_len;
    memcpy(&init_len, arg + KB_INIT_LEN, 4);
    // Tests the offsets before the cases use them. A wrong offset would otherwise look like a
    // fault of the keyboard; 5 is the length of the initial text.
    tally.check(u16_is((const uint16_t*)(arg + KB_HEADER), "Hdr") && u16_is((const uint16_t*)(arg + KB_GUIDE), "Gd") &&
                    init_len == 5,
                "ShowKeyboardArg layout: header, guide or initial text not where swkbd reads them");

    // The default name depends on the interface language, so the expected text is looked up and
    // not written out.
    const char* D = ui_text(UI_SWKBD_DEFAULT_NAME);
    // Some traces: a limit of 9 cuts ABCDEFGHIJKL to ABCDEFGHI. The disabled keys drop @, % and
    // the backslash but keep space and slash. The horse needs two UTF-16 units, and with a limit
    // of 3 just one is left after two characters, so it is dropped whole.
    const KbCase cases[] = {
        {2, 8, 9, 0, 0x2C, 0, 0, nullptr, "Belor", "Belor", 0},
        {2, 8, 9, 0, 0x2C, 0, 0, nullptr, "ABCDEFGHIJKL", "ABCDEFGHI", 0},
        {2, 8, 9, 0, 0x2C, 0, 0, nullptr, "a@b%c\\d e/f", "abcd e/f", 0},
        {2, 8, 9, 0, 0x2C, 0, 0, nullptr, "<cancel>", "", SWKBD_CANCELED},
        {2, 8, 9, 0, 0x2C, 0, 0, nullptr, "<initial>", D, 0},
        {0, 2, 0, 0, 0, 0, 0, "Tamsu", "<initial>", "Tamsu", 0},
        {0, 2, 0, 0, 0, 1, 0, nullptr, "小马Ab", "小马Ab", 0},
        {0, 2, 3, 0, 0, 0, 0, nullptr, "小马🐴", "小马", 0},
        {0, 1, 0, 0, 0, 0, 0, nullptr, "a1b2c3", "123", 0},
        {0, 2, 9, 3, 0, 0, 0, nullptr, "ab", "", SWKBD_CANCELED},
        {2, 8, 9, 0, 0x2C, 0, 1, nullptr, "ok", D, 0},
        {2, 8, 9, 0, 0x2C, 0, 1, nullptr, "cancel", "", SWKBD_CANCELED},
    };
    const int ncases = (int)(sizeof cases / sizeof cases[0]);
    int passed = 0;
    for (int i = 0; i < ncases; i++) {
        const KbCase& k = cases[i];
        // Argument and work blocks are cleared for each case, so nothing carries over. The text
        // gets a nonzero pattern, so a missing terminator or an unwritten empty result fails.
        memset(arg, 0, arg_bytes);
        memset(work, 0, 4096);
        memset(text, 0x55, 2004);
        sdk(emb::SDK_KB_MAKE_PRESET, A(arg), (uint64_t)k.preset);
        memcpy(arg + KB_TYPE, &k.type, 4);
        memcpy(arg + KB_MAX_LEN, &k.max, 4);
        memcpy(arg + KB_MIN_LEN, &k.min, 4);
        // With 0 the field keeps what the preset put there.
        if (k.disabled) memcpy(arg + KB_DISABLED, &k.disabled, 4);
        arg[KB_UTF8] = (uint8_t)k.utf8;
        store_work();
        if (k.initial) sdk(emb::SDK_KB_INITIAL, A(arg), A(u16(k.initial)));
        plat_setenv(k.window ? "QUIL_SWKBD_TEST" : "QUIL_SWKBD_ANSWER", k.answer);
        const uint32_t r = (uint32_t)call8("swkbd.ShowKeyboard", {A(holder), A(arg)});
        // Both variables are unset right away, whichever one was used, so an answer cannot reach
        // the next case.
        plat_setenv("QUIL_SWKBD_TEST", nullptr);
        plat_setenv("QUIL_SWKBD_ANSWER", nullptr);
        const bool same = k.utf8 ? !strcmp((const char*)text, k.want) : u16_is((const uint16_t*)text, k.want);
        const bool ok = r == k.result && same;
        passed += ok;
        tally.check(ok, "swkbd case %d (%s%s): result %#x", i, k.window ? "window " : "", k.answer, r);
    }
    uint64_t buttons = 0;
    int32_t lx, ly, rx, ry;
    input_poll_ui(&buttons, &lx, &ly, &rx, &ry);
    if (!buttons) input_poll(&buttons, &lx, &ly, &rx, &ry);
    printf("swkbd: %d of %d cases (arguments from the SDK's MakePreset/SetHeaderText/SetGuideText/SetInitialText; "
           "horse-name limits, disabled keys, cancel 0x29f, default name \"%s\", UTF-8 out, surrogate pairs, number "
           "pad, minimum length, the text-entry window with OK and Cancel)\n",
           passed, ncases, D);
}

// Checks the text catalogue directly, without guest calls. The first loop requires English and
// Russian for every menu ID.
void probe_menu_text() {
    for (int id = UI_MENU_FIRST; id <= UI_MENU_LAST_ID; id++) {
        const UiTextId t = (UiTextId)id;
        tally.check(ui_text_defined("en", t) && ui_text_defined("ru", t), "menu text id %d lacks en or ru", id);
        tally.check(*ui_text_in("en", t) && *ui_text_in("ru", t), "menu text id %d is empty", id);
    }
    // UI_TEXT_COUNT is one past the last ID: it must count as undefined and give an empty string,
    // not a null pointer.
    tally.check(!ui_text_defined("en", UI_TEXT_COUNT) && !*ui_text_in("ru", UI_TEXT_COUNT),
                "an id past the catalog gives text");
    // Menu texts fall back to English for a language that has none.
    tally.check(!strcmp(ui_text_in("ja", UI_MENU_CONTINUE), ui_text_in("en", UI_MENU_CONTINUE)),
                "ja menu text is not English");
    tally.check(!strcmp(ui_text_in("ru", UI_SWKBD_OK), "ОК") && !strcmp(ui_text_in("de", UI_SWKBD_CANCEL), "Abbrechen") &&
                    !strcmp(ui_text_in("en", UI_SWKBD_OK), "OK"),
                "keyboard texts changed");
    static const char* const langs[] = {"ja", "fr", "de", "it", "es", "nl", "pt", "ru", "zh-Hans", "zh-Hant", "ko"};
    // A language's name is written in that language, so it must be identical whatever the
    // interface language; a user can then find it from any setting.
    for (int id = UI_MENU_LANGNAME_EN; id <= UI_MENU_LANGNAME_KO; id++)
        for (const char* l : langs)
            tally.check(!strcmp(ui_text_in(l, (UiTextId)id), ui_text_in("en", (UiTextId)id)),
                        "language name %d differs in %s", id, l);
    tally.check(!strcmp(ui_text_in("en", UI_MENU_LANGNAME_RU), "Русский"), "Russian is not shown as Russian");
    // These texts are format strings, so a translation has to keep the conversion that matches the
    // argument.
    tally.check(strstr(ui_text_in("ru", UI_MENU_OV_GAME_PCT), "%.0f%%") && strstr(ui_text_in("ru", UI_MENU_OV_MAX_MS), "%.1f"),
                "overlay format lost its conversion");
    char* kept = keep_setting("QUIL_MENU_LANG");
    cfg_set("QUIL_MENU_LANG", "ru");
    // Compares pointers, not characters: menu_text has to return the very catalogue entry, so no
    // copy may be put in between.
    tally.check(menu_text(UI_MENU_CONTINUE) == ui_text_in("ru", UI_MENU_CONTINUE), "menu_text ignores MENU_LANG=ru");
    cfg_set("QUIL_MENU_LANG", "en");
    tally.check(menu_text(UI_MENU_CONTINUE) == ui_text_in("en", UI_MENU_CONTINUE),
                "menu_text did not follow MENU_LANG=en");
    // An empty setting means automatic: Russian if the system language starts with ru, so ru-RU
    // counts, and English otherwise.
    cfg_set("QUIL_MENU_LANG", "");
    const char* auto_lang = !strncmp(plat_ui_language(), "ru", 2) ? "ru" : "en";
    tally.check(menu_text(UI_MENU_CONTINUE) == ui_text_in(auto_lang, UI_MENU_CONTINUE),
                "menu_text auto ignores the system language");
    // A setting that was unset has to be removed again; storing an empty string would leave it
    // set.
    if (kept) {
        cfg_set("QUIL_MENU_LANG", kept);
    } else {
        const char* key = "QUIL_MENU_LANG";
        cfg_reset(&key, 1);
    }
    free(kept);
}

// 0x800 is Minus, 0x400 Plus and 0x1 some other button. held is the gate's memory between calls
// and belongs to the caller, so the steps below build on one another.
void probe_menu_gate() {
    int held = 0;
    uint64_t b;
    int32_t sticks[4] = {100, -200, 300, -400};
    b = 0x801;
    int t = input_menu_gate(&held, 0, &b, sticks);
    tally.check(!t && b == 0x801 && sticks[0] == 100 && sticks[3] == -400 && !held,
                "Minus alone changed: toggle %d buttons %#llx", t, (unsigned long long)b);
    // Both menu buttons are taken out of 0xC01 and the unrelated 0x1 remains for the game.
    b = 0xC01;
    t = input_menu_gate(&held, 0, &b, sticks);
    tally.check(t == 1 && b == 0x1 && held, "Minus+Plus: toggle %d buttons %#llx", t, (unsigned long long)b);
    // The same hold goes on with the menu now open, so it must not toggle a second time, and the
    // sticks are zeroed too.
    b = 0xC00;
    t = input_menu_gate(&held, 1, &b, sticks);
    tally.check(!t && b == 0 && !sticks[0] && !sticks[1] && !sticks[2] && !sticks[3],
                "menu open: toggle %d buttons %#llx", t, (unsigned long long)b);
    // With the menu open even unrelated buttons are withheld from the game.
    b = 0x401;
    sticks[0] = 5;
    input_menu_gate(&held, 1, &b, sticks);
    tally.check(b == 0 && sticks[0] == 0, "an open menu left buttons %#llx", (unsigned long long)b);
    // A call with no buttons ends the hold, which is what lets the next press toggle again.
    b = 0;
    input_menu_gate(&held, 0, &b, sticks);
    b = 0xC00;
    tally.check(input_menu_gate(&held, 0, &b, sticks) == 1, "the second hold did not toggle");
    held = 0;
    b = 0xC00;
    input_menu_gate(&held, 0, &b, sticks);
    // Plus is let go first. Minus belongs to the finished combination and has to stay hidden until
    // it is released as well, or the game would see a stray press.
    b = 0x800;
    t = input_menu_gate(&held, 0, &b, sticks);
    tally.check(!t && b == 0 && held, "Minus left down after Plus leaked: buttons %#llx", (unsigned long long)b);
    b = 0;
    input_menu_gate(&held, 0, &b, sticks);
    // After the release Minus is an ordinary button again, here together with 0x1.
    b = 0x801;
    t = input_menu_gate(&held, 0, &b, sticks);
    tally.check(!t && b == 0x801 && !held, "Minus after the release did not pass: buttons %#llx", (unsigned long long)b);
    printf("menu gate: Minus alone passes, Minus+Plus is consumed and toggles once per hold, an open menu gives a "
           "neutral pad\n");
}

void probe_fonts() {
    char dir[1024], path[1100];
    // Asks the same function as the override, so both look in the same folder.
    ov_shared_font_dir(dir, sizeof dir);
    snprintf(path, sizeof path, "%s/0-standard.bfttf", dir);
    FILE* f = fopen(path, "rb");
    if (!f) {
        printf("pl: no shared fonts in %s (QUIL_SHARED_FONTS names their folder); Address/Size checked as named fatals only\n", dir);
        // Three checks are counted as skipped, the number that follow below; keep the two in step.
        tally.skip(3, "no shared font file %s", path);
        return;
    }
    // 12 bytes: the 8-byte header and the first 4 of the font data, read straight from disk for
    // comparison.
    uint8_t head[12];
    const size_t got = fread(head, 1, 12, f);
    fseek(f, 0, SEEK_END);
    const long long file = ftell(f);
    fclose(f);
    // The size call loads the font and the address call then finds it in the table, so this also
    // covers asking for the size first.
    const uint64_t s = call8("pl.GetSharedFontSize", {0}), a = call8("pl.GetSharedFontAddress", {0});
    tally.check(got == 12 && s && file == (long long)s + 8, "shared font 0: size %llu, file %lld bytes",
                (unsigned long long)s, file);
    // Going back 8 bytes must give the file's header, and the address itself the bytes after it,
    // unchanged. The header must also yield the same size again.
    const bool placed = a && !memcmp((const void*)(a - 8), head, 8) && !memcmp((const void*)a, head + 8, 4) &&
                        ov_bfttf_size((const void*)(a - 8), s + 8) == s;
    tally.check(placed, "shared font 0: the address is not 8 bytes into the BFTTF file");
    // A second request has to return the block already loaded, since the game may keep the
    // address.
    tally.check(call8("pl.GetSharedFontAddress", {0}) == a, "shared font 0: the address changed");
    printf("pl: shared font 0 (Standard) at %#llx, %llu bytes, BFTTF header checked (%s)\n", (unsigned long long)a,
           (unsigned long long)s, path);
}

void probe_main(Cpu* c) {
    // Has to be set before the probes, which make their calls through it. probe_account must also
    // run in this process before probe_children needs its ID.
    gc = c;
    probe_oe();
    probe_messages();
    probe_applet();
    probe_account();
    probe_time();
    probe_input();
    probe_media_gfx();
    probe_swkbd();
    probe_menu_text();
    probe_menu_gate();
    probe_fonts();
}

// ---------------------------------------------------------------------------------------------
// Binding, children, summary

void bind_addresses() {
    for (int i = 0; i < kServiceImportCount; i++) {
        const char* sym = kServiceImports[i].sym;
        // An override is preferred. Failing that the import may be an observer, which is
        // registered together with the SDK's own function; having neither is fatal.
        if (GuestFn fn = hostfn_override(sym))
            ov[i].addr = hostfn_register(sym, fn);
        else if (GuestFn obs = hostfn_observer(sym))
            ov[i].addr = hostfn_register_observer(sym, obs, ldr_symbol(sym));   // oe::Initialize observes the SDK's
        else
            rt_fatal("probe-services: no HOST_OVERRIDE for %s", sym);
    }
    // Registered here because no slot can be added after hostfn_seal.
    benefit_vtable[0] = hostfn_register("probe.benefit.new_period", benefit_yes);
    benefit_vtable[1] = hostfn_register("probe.benefit.valid", benefit_yes);
}

int binding_scan() {
    int bound = 0, observers = 0;
    bool seen[kObserverCount] = {};
    for (uint64_t j = 0; j < (uint64_t)HOSTFN_MAX; j++) {
        // Slots are 16 bytes apart, so slot 3 lies at the base plus 0x30. They are filled from the
        // front, and the first one without a name ends the scan.
        const char* name = hostfn_name(HOSTFN_BASE | j << 4);
        if (!name) break;
        for (int i = 0; i < kServiceImportCount; i++)
            if (!ov[i].bound && !strcmp(kServiceImports[i].sym, name)) ov[i].bound = 1, bound++;
        for (int k = 0; k < kObserverCount; k++)
            if (!seen[k] && !strcmp(kObservers[k], name)) seen[k] = true, observers++;
    }
    for (int i = 0; i < kServiceImportCount; i++) {
        // Game versions up to 142 do not import this function, so its absence is accepted for
        // them.
        const bool forgiven = !strcmp(kServiceImports[i].key, "aoc.ListAddOnContent") && rt_game_version <= 142;
        tally.check(ov[i].bound || forgiven, "override %s matches no relocation", kServiceImports[i].sym);
    }
    // Linked and matched are separate questions: this line checks that the observer exists at all,
    // the next that the loaded modules refer to it.
    for (const char* o : kObservers) tally.check(hostfn_observer(o) != nullptr, "observer %s is not linked", o);
    tally.check(observers == kObserverCount, "%d of %d observers match a JUMP_SLOT", observers, kObserverCount);
    return observers;
}

// The opposite direction to bind_addresses: walks the overrides that are linked and fails one that
// no probe accounts for. Returns how many are left to other suites.
int unprobed_overrides() {
    int others = 0;
    for (int i = 0; i < hostfn_table_size(0); i++) {
        const char* name = hostfn_table_name(0, i);
        bool probed = false;
        for (int k = 0; k < kServiceImportCount && !probed; k++) probed = !strcmp(kServiceImports[k].sym, name);
        if (probed) continue;
        if (other_override(name)) {
            others++;
            continue;
        }
        tally.check(false, "override %s is linked but not probed", name);
    }
    return others;
}

// One buffer for all child runs: the next run overwrites it, so output is parsed before another
// child starts.
char child_out[16384];

// Returns a pointer into out and sets n to the length up to the line end. The text is not cut
// there, so print it with %.*s; without a match it returns null and 0.
const char* fatal_line(const char* out, int* n) {
    const char* f = strstr(out, "FATAL: ");
    *n = f ? (int)strcspn(f, "\r\n") : 0;
    return f;
}

// Runs the child processes; the number of fatal stubs that stopped their child as they should.
int probe_children() {
    int rc = plat_run_self("QUIL_PROBE_SERVICES_CHILD", "uid", child_out, sizeof child_out, 0);
    // A negative value means that the child could not be started, whereas a bad exit code is a
    // failed check and lets the other children run.
    if (rc < 0) rt_fatal("probe-services: cannot start the %s child", "uid");
    unsigned long long w1 = 0, w0 = 0;
    const char* at = strstr(child_out, "child uid ");
    // The child prints 32 hex digits without a gap. The width of 16 splits them, high half first,
    // so w1 belongs to probe_uid[1].
    const bool same = rc == 0 && at && sscanf(at, "child uid %16llx%16llx", &w1, &w0) == 2 && w1 == probe_uid[1] &&
                      w0 == probe_uid[0];
    tally.check(same, "the second run's account UID differs (exit %u): %s", (unsigned)rc, child_out);
    printf("account: UID %016llx%016llx in %s/account.uid, the same in a second run: %s\n",
           same ? w1 : (unsigned long long)probe_uid[1], same ? w0 : (unsigned long long)probe_uid[0],
           rt_config()->profile, same ? "yes" : "NO");

    rc = plat_run_self("QUIL_PROBE_SERVICES_CHILD", "nvn", child_out, sizeof child_out, 0);
    if (rc < 0) rt_fatal("probe-services: cannot start the %s child", "nvn");
    // unknown starts at 1, so output that cannot be parsed does not pass for the null pointer
    // expected of an unknown name.
    unsigned long long known = 0, expected = 0, unknown = 1;
    at = strstr(child_out, "child nvn: ");
    const int got = at ? sscanf(at, "child nvn: known %llx expected %llx unknown %llx", &known, &expected, &unknown) : 0;
    const bool nvn_ok = rc == 0 && got == 3 && known && known == expected && unknown == 0;
    tally.check(nvn_ok, "child nvn: exit %u, output: %s", (unsigned)rc, child_out);
    // The override was called in the child, whose counters are lost when it exits, so the call is
    // credited here.
    if (nvn_ok) ov[row_of("nvnBootstrapLoader")].calls++;
    printf("nvnBootstrapLoader: nvnDeviceGetProcAddress -> %#llx (proc table %#llx), unknown name -> %#llx\n", known,
           expected, unknown);

    int fatal_ok = 0;
    for (const FatalCase& f : kFatals) {
        char name[64] = {};
        const char* value = nullptr;
        if (f.env) {
            const char* eq = strchr(f.env, '=');
            // name was zeroed, so the part before the equals sign ends up terminated; value points
            // to the rest of the string.
            memcpy(name, f.env, (size_t)(eq - f.env));
            value = eq + 1;
            plat_setenv(name, value);
        }
        rc = plat_run_self("QUIL_PROBE_SERVICES_CHILD", f.name, child_out, sizeof child_out, 0);
        // The child has inherited the setting by now. It is unset here so that the next case
        // starts without it.
        if (f.env) plat_setenv(name, nullptr);
        if (rc < 0) rt_fatal("probe-services: cannot start the %s child", f.name);
        // Both are needed: exit code 70 shows a fatal stop, and the text shows that it came from
        // the expected function.
        const bool ok = rc == 70 && strstr(child_out, f.want);
        tally.check(ok, "child %s: exit %u, output: %s", f.name, (unsigned)rc, child_out);
        if (ok) ov[row_of(f.key)].calls++;
        fatal_ok += ok;
        int n;
        const char* line = fatal_line(child_out, &n);
        if (!line) line = "(no FATAL line)", n = (int)strlen(line);
        printf("fatal stub %-20s child exit %u: %.*s\n", f.key, (unsigned)rc, n, line);
    }
    return fatal_ok;
}

void child_main(Cpu* c) {
    gc = c;
    if (!strcmp(child_mode, "uid")) {
        call8("account.Initialize");
        uint64_t* handle = (uint64_t*)galloc(16);
        const uint64_t open = call8("account.TryOpenPreselectedUser", {A(handle)});
        uint64_t* id = (uint64_t*)galloc(16);
        const uint32_t r = (uint32_t)call8("account.GetUserId", {A(id), A(handle)});
        // probe_children parses this line, so its wording, digit width and high-half-first order
        // must change together with the sscanf there.
        printf("child uid %016llx%016llx (open %u, result %#x)\n", (unsigned long long)id[1], (unsigned long long)id[0],
               (unsigned)(open & 0xff), r);
    } else if (!strcmp(child_mode, "nvn")) {
        const uint64_t a = call8("nvnBootstrapLoader", {A("nvnDeviceGetProcAddress")});
        const uint64_t b = call8("nvnBootstrapLoader", {A("nvnNoSuchProc")});
        // The expected address is printed by the child itself, because addresses need not agree
        // between two processes.
        printf("child nvn: known %#llx expected %#llx unknown %#llx\n", (unsigned long long)a,
               (unsigned long long)nvn_proc_address("nvnDeviceGetProcAddress"), (unsigned long long)b);
    } else if (!strcmp(child_mode, "opus")) {
        uint8_t* B = (uint8_t*)(uintptr_t)mem_kernel_alloc(4096, 16);
        // This call should end the process. The line printed after it appears only if it returned,
        // and the parent then reports the case as failed.
        call8("codec.Decode", {A(B), A(B + 8), A(B + 16), A(B + 64), 256, A(B + 2048), 16, 0});
        printf("child %s: the call returned\n", child_mode);
    } else if (!strcmp(child_mode, "font-address") || !strcmp(child_mode, "font-size")) {
        call8(!strcmp(child_mode, "font-size") ? "pl.GetSharedFontSize" : "pl.GetSharedFontAddress", {0});
        printf("child %s: the call returned\n", child_mode);
    } else {
        rt_fatal("probe-services: unknown child case %s", child_mode);
    }
}

}  // namespace

int probe_services() {
    // Static because child_mode keeps pointing to it while the child runs.
    static char mode[64];
    // The variable makes the program run as a child: one case, no module loading, no tally, and
    // its result goes to the parent as printed text and exit code.
    if (plat_getenv("QUIL_PROBE_SERVICES_CHILD", mode, sizeof mode) && mode[0]) {
        child_mode = mode;
        bind_addresses();
        hostfn_seal();
        kern_run_on_guest_main(child_main);
        return 0;
    }
    ldr_load(rt_config()->exefs);
    // The scan reads the loader's slots before the probe registers its own.
    const int observers = binding_scan();
    bind_addresses();
    // Runs after the binding checks and looks at the linked table, not at the slots, so the
    // probe's own registrations do not count.
    const int others = unprobed_overrides();
    int bound = 0;
    for (const Ov& o : ov) bound += o.bound;
    printf("bound: %d of %d overrides and %d of %d observers match relocations of the loaded modules\n", bound,
           kServiceImportCount, observers, kObserverCount);
    // Closes registration before guest code runs, so the addresses in ov are final.
    hostfn_seal();
    kern_run_on_guest_main(probe_main);
    // Has to follow probe_main, which stores the account ID, and precede the count below, since
    // confirmed child runs add to calls.
    const int fatal_ok = probe_children();
    int called = 0;
    for (int i = 0; i < kServiceImportCount; i++) {
        called += ov[i].calls > 0;
        // Together with bound this finds an override that is linked and imported but that no probe
        // calls.
        tally.check(ov[i].calls > 0, "override %s was not called", kServiceImports[i].key);
    }
    printf("called: %d of %d overrides through rt_dispatch (%d named fatal stubs in child processes); %d other "
           "overrides belong to the kernel, fs and movie probes and the service, audio and input suites\n",
           called, kServiceImportCount, fatal_ok, others);
    printf("overrides %d, observers %d\n", hostfn_table_size(0), hostfn_table_size(1));
    return tally.summary("probe-services");
}
