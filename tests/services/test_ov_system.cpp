// System-service overrides: operation environment, accounts, language, shared fonts, the offline
// services and the system information text, called as the guest calls them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/kernel/kernel.h"
#include "runtime/services/ov_system.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/services/sysinfo.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

// Calls the system-service overrides as guest code does: call finds the function by its mangled
// symbol, fills the registers of a fresh Cpu and returns x0, with galloc supplying guest memory
// for pointer arguments. Several services settle their settings, identity or fonts on first use,
// so fixtures set the environment, then reset that state before a test. Requests that must stop
// the program run in death-test children, which are expected to exit with code 70 and a message.
// Tests that need files share one folder with those children through OV_TEST_DIR. The last tests
// check the system information text.
[[maybe_unused]] const auto* g_env = add_guest_env();

// Overrides refuse outputs that are not writable guest memory, so buffers come from the kernel
// region instead of the host stack or heap. The tests do not free them.
uint64_t galloc(size_t n) { return mem_kernel_alloc(n, 16); }

// Calls the override of sym with the arguments in x0.. and returns x0 (x0 starts as `keep`).
uint64_t call(const char* sym, std::vector<uint64_t> args = {}, uint64_t keep = 0) {
    GuestFn f = hostfn_override(sym);
    EXPECT_NE(f, nullptr) << sym;
    // EXPECT_NE does not leave the function, so this return keeps a missing override from being
    // called through a null pointer.
    if (!f) return ~0ull;
    Cpu c{};
    // Set before the arguments, so a first argument replaces it. With no arguments, a function
    // without a result hands keep back, which tells it apart from one that returns 0.
    c.x[0] = keep;
    for (size_t i = 0; i < args.size(); i++) c.x[i] = args[i];
    // x30 is the link register, so this is the address the call appears to come from.
    c.x[30] = 0x7000001234;
    f(&c);
    return c.x[0];
}

// Reads a T at a guest address, which the host can use directly. memcpy avoids any demand on
// alignment or type; the address is not checked and must be readable.
template <class T>
T peek(uint64_t a) {
    T v;
    memcpy(&v, (const void*)a, sizeof v);
    return v;
}

// A null value means the variable has to be absent, which is a different case from an empty one.
void setenv_or_unset(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// One temporary folder per test, shared with the test's death-test children (which run the test
// again up to their statement), so that a child works on the parent's files.
std::string test_dir() {
    // A death-test child inherits the variable and finds the parent's folder here. A second call
    // in the same test gets the same folder in this way too.
    if (const char* d = getenv("OV_TEST_DIR")) return d;
    std::string d = make_temp_dir();
    setenv("OV_TEST_DIR", d.c_str(), 1);
    return d;
}

// Forgetting the name matters as much as removing the files: otherwise the next test_dir would
// return a folder that is gone. Does nothing to the disk when no folder was made.
void drop_test_dir() {
    if (const char* d = getenv("OV_TEST_DIR")) fs::remove_all(d);
    unsetenv("OV_TEST_DIR");
}

void write_file(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Counts overlapping matches as well, since the search resumes one character after each hit: "aa"
// is found twice in "aaa".
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// These are the symbols the guest imports, mangled by the Itanium C++ rules, and the lookup needs
// them letter for letter. Here 16 is the length of GetOperationMode and the final v means no
// parameters.
const char kGetOperationMode[] = "_ZN2nn2oe16GetOperationModeEv";
const char kGetPerformanceMode[] = "_ZN2nn2oe18GetPerformanceModeEv";
const char kTryPop[] = "_ZN2nn2oe25TryPopNotificationMessageEPj";
const char kPop[] = "_ZN2nn2oe22PopNotificationMessageEv";
const char kGetFocus[] = "_ZN2nn2oe20GetCurrentFocusStateEv";
const char kSetBalance[] = "_ZN2nn2oe24SetExpectedVolumeBalanceEff";
const char kGetBalance[] = "_ZN2nn2oe24GetExpectedVolumeBalanceEPfS1_";

// ---------------------------------------------------------------------------------------------
// Operation environment

class OvSystem : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("QUIL_OPERATION_MODE");
        unsetenv("QUIL_ASSUME_FOCUS");
        // Comes after the variables are removed, so the next read settles on the defaults and not
        // on what an earlier test had set.
        ov_system_test_reset();
    }
};

TEST_F(OvSystem, OperationModeFromTheSetting) {
    struct Case {
        const char* setting;
        int handheld, operation, performance;
    } cases[] = {{nullptr, 0, 1, 1}, {"docked", 0, 1, 1}, {"handheld", 1, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.setting ? k.setting : "(unset)");
        setenv_or_unset("QUIL_OPERATION_MODE", k.setting);
        // Without this the second case would still get the mode settled by the first. The reset
        // must follow the change of the variable and precede the first question.
        ov_system_test_reset();
        EXPECT_EQ(call(kGetOperationMode), (uint64_t)k.operation);
        EXPECT_EQ(call(kGetPerformanceMode), (uint64_t)k.performance);
        // The two answers run opposite ways: handheld play is 1 here but operation mode 0, while
        // docked is 0 here and 1 there.
        EXPECT_EQ(ov_handheld(), k.handheld);
        // Settled once: a later change of the setting is not seen.
        setenv("QUIL_OPERATION_MODE", k.handheld ? "docked" : "handheld", 1);
        EXPECT_EQ(ov_handheld(), k.handheld);
    }
}

TEST_F(OvSystem, InvalidRequestsStop) {
    struct Case {
        const char* sym;
        uint64_t x0;
        const char* message;
    } cases[] = {
        {"_ZN2nn2oe27SetPerformanceConfigurationENS0_15PerformanceModeEi", 2,
         "nn::oe::SetPerformanceConfiguration: invalid mode 2"},
        {"_ZN2nn2oe15SetCpuBoostModeENS0_12CpuBoostModeE", 3, "nn::oe::SetCpuBoostMode: unknown mode 3"},
        {"_ZN2nn2oe20SetFocusHandlingModeENS0_17FocusHandlingModeE", 0xffffffff,
         "nn::oe::SetFocusHandlingMode: unknown mode -1"},
        {"_ZN2nn2oe38GetDefaultDisplayResolutionChangeEventEPNS_2os11SystemEventE", 0,
         "GetDefaultDisplayResolutionChangeEvent: null event"},
    };
    // The call runs in a child process, so the exit does not end the test run. The argument
    // 0xffffffff has to appear as -1, which shows that modes are read as signed 32-bit values.
    for (const Case& k : cases)
        EXPECT_EXIT(call(k.sym, {k.x0}), testing::ExitedWithCode(70), k.message) << k.sym;
    // A bad mode in the environment or the file is passed over when read; one set while the game
    // runs stops it.
    EXPECT_EXIT((cfg_set("QUIL_OPERATION_MODE", "tabletop"), call(kGetOperationMode)), testing::ExitedWithCode(70),
                "QUIL_OPERATION_MODE must be docked or handheld, not 'tabletop'");
}

TEST_F(OvSystem, FocusLossIsSeenOnlyWhenFocusIsNotAssumed) {
    // The return value tells whether the change took effect. With the setting absent focus is
    // assumed, so a loss is ignored and the state stays 1, in focus.
    EXPECT_EQ(oe_set_focus(0), 0);
    EXPECT_EQ(call(kGetFocus), 1u);

    setenv("QUIL_ASSUME_FOCUS", "0", 1);
    // The assumption is settled too, so the new value counts only after a reset. From here a loss
    // is reported as state 2.
    ov_system_test_reset();
    EXPECT_EQ(oe_set_focus(0), 1);
    EXPECT_EQ(call(kGetFocus), 2u);
    // Repeating the current state is no change and returns 0; only the return to focus below
    // counts again.
    EXPECT_EQ(oe_set_focus(0), 0);
    EXPECT_EQ(oe_set_focus(1), 1);
    EXPECT_EQ(call(kGetFocus), 1u);
}

TEST_F(OvSystem, MessageQueueKeepsTheFirst32InOrder) {
    // Pushes 33 messages, 100 to 132, into a queue that holds 32. The newest is the one dropped:
    // 100 to 131 come out in order and then the queue is empty.
    for (uint32_t m = 100; m < 133; m++) oe_push_message(m);
    uint64_t out = galloc(4);
    for (uint32_t m = 100; m < 132; m++) {
        ASSERT_EQ(call(kTryPop, {out}), 1u);
        EXPECT_EQ(peek<uint32_t>(out), m);
    }
    EXPECT_EQ(call(kTryPop, {out}), 0u);
    // A null output still takes the message.
    oe_push_message(7);
    // The second pop proves that the message was consumed although there was nowhere to write it.
    EXPECT_EQ(call(kTryPop, {0}), 1u);
    EXPECT_EQ(call(kTryPop, {out}), 0u);
}

TEST_F(OvSystem, PopNotificationMessageWaitsForAMessage) {
    std::atomic<bool> pushed{false};
    std::thread t([&] {
        // The delay gives the main thread time to enter the pop and wait there, so the test covers
        // waking up and not just taking a message that is already queued.
        plat_sleep_ms(50);
        // Set before the push: the pop may return as soon as the message is in, and the check on
        // the flag must hold by then. A pop that returned without waiting would find it still
        // false.
        pushed = true;
        oe_push_message(OE_MSG_FOCUS_CHANGED);
    });
    EXPECT_EQ(call(kPop), OE_MSG_FOCUS_CHANGED);
    EXPECT_TRUE(pushed);
    t.join();
}

// Makes a float from its bits, which gives the volume test an exact NaN.
float as_float(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t float_bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// Float arguments travel in the v registers, not in x0 and up, so call cannot pass them. Each
// value is the bit pattern in the low 32 bits of its register.
void set_balance(float a, float b) {
    Cpu c{};
    c.v[0] = float_bits(a);
    c.v[1] = float_bits(b);
    hostfn_override(kSetBalance)(&c);
}

TEST_F(OvSystem, VolumeBalance) {
    uint64_t a = galloc(4), b = galloc(4);
    call(kGetBalance, {a, b});
    EXPECT_EQ(peek<float>(a), 1.0f);
    EXPECT_EQ(peek<float>(b), 1.0f);
    set_balance(1.0f, 0.0f);
    // Each output may be null by itself, and the other one must still be written.
    call(kGetBalance, {a, 0});
    call(kGetBalance, {0, b});
    EXPECT_EQ(peek<float>(a), 1.0f);
    EXPECT_EQ(peek<float>(b), 0.0f);
    EXPECT_EXIT(set_balance(1.5f, 0.5f), testing::ExitedWithCode(70), "balance 1.5/0.5 out of range");
    // A NaN compares false with everything, so a check that only asks whether a value is below 0
    // or above 1 would let it through. It has to be refused like 1.5.
    EXPECT_EXIT(set_balance(as_float(0x7fc00000), 0.5f), testing::ExitedWithCode(70), "out of range");
}

TEST_F(OvSystem, FixedAnswers) {
    uint64_t buf = galloc(32), w = galloc(4), h = galloc(4);
    // The pattern makes unwritten bytes visible: the version must fill all 16 bytes, five
    // characters and eleven zeros, not just a terminated string.
    memset((void*)buf, 0x55, 32);
    call("_ZN2nn2oe17GetDisplayVersionEPNS0_14DisplayVersionE", {buf});
    EXPECT_EQ(std::string((const char*)buf, 16), std::string("3.0.1\0\0\0\0\0\0\0\0\0\0\0", 16));
    call("_ZN2nn2oe17GetPseudoDeviceIdEPNS_4util4UuidE", {buf});
    EXPECT_EQ(std::string((const char*)buf, 16), "qvz-recomp-host1");
    EXPECT_EQ(call("_ZN2nn2oe27GetDefaultDisplayResolutionEPiS1_", {w, h}), 0u);
    EXPECT_EQ(peek<int32_t>(w), 1920);
    EXPECT_EQ(peek<int32_t>(h), 1080);
    // The first output is the size of the parameter. With none waiting the call returns 0 and must
    // still overwrite the pattern with a size of 0.
    memset((void*)buf, 0x55, 8);
    EXPECT_EQ(call("_ZN2nn2oe21TryPopLaunchParameterEPmPvm", {buf, 0, 0}), 0u);
    EXPECT_EQ(peek<uint64_t>(buf), 0u);

    struct Case {
        const char* sym;
        uint64_t want;
    } answers[] = {
        {"_ZN2nn6applet23GetPreviousProgramIndexEv", ~0ull},
        {"_ZN2nn2am23GetAppletResourceUserIdEv", 1},
        {"_ZN2nn6applet23GetAppletResourceUserIdEv", 1},
        {"_ZN2nn2oe37IsUserInactivityDetectionTimeExtendedEv", 0},
        // Functions without a result leave x0 as it was.
        {"_ZN2nn2oe16EnableScreenShotEv", 0xabc},
        {"_ZN2nn2oe28SetResumeNotificationEnabledEb", 0xabc},
        {"_ZN2nn2oe31EnterExitRequestHandlingSectionEv", 0xabc},
        {"_ZN2nn2oe17FinishStartupLogoEv", 0xabc},
    };
    // x0 starts as 0xabc, so an answer of 0 or 1 has to be really written, and functions without a
    // result show 0xabc again. For the answer of all ones x0 starts as 0.
    for (const Case& k : answers) EXPECT_EQ(call(k.sym, {}, k.want == ~0ull ? 0 : 0xabc), k.want) << k.sym;
    // A valid mode is accepted, and x0 still holds the argument afterwards.
    EXPECT_EQ(call("_ZN2nn2oe15SetCpuBoostModeENS0_12CpuBoostModeE", {2}), 2u);
}

TEST_F(OvSystem, OutputsOutsideWritableGuestMemoryAreSkipped) {
    uint64_t good = galloc(16);
    struct Case {
        uint64_t addr, n;
        int readable, writable;
    } cases[] = {
        {good, 16, 1, 1},
        {0, 4, 0, 0},
        {0x1000, 4, 0, 0},
        {HOSTFN_BASE, 4, 0, 0},
        // The kernel region is guest memory throughout, but only its used start is committed.
        {mem_layout()->kernel.base + mem_layout()->kernel.size - 0x1000, 4, 0, 0},
        {MEM_GUEST_TOP - 8, 16, 0, 0},
        {~0ull - 4, 16, 0, 0},
        {(uint64_t)(uintptr_t)&good, 8, 0, 0},   // host memory
    };
    // Both ends of a range count, not just its start. MEM_GUEST_TOP - 8 with 16 bytes runs 8 past
    // the top, and ~0 - 4 plus 16 wraps round to 11, which must not pass as a small address.
    for (const Case& k : cases) {
        EXPECT_EQ(ov_guest_readable(k.addr, k.n), k.readable) << std::hex << k.addr;
        EXPECT_EQ(ov_guest_writable(k.addr, k.n), k.writable) << std::hex << k.addr;
    }
    // A refused output is not written and does not stop the override.
    EXPECT_EQ(call("_ZN2nn2oe27GetDefaultDisplayResolutionEPiS1_", {HOSTFN_BASE, MEM_GUEST_TOP - 2}), 0u);
    // An ordinary host array is writable for the process but is not guest memory, so the override
    // must leave the text alone.
    char host[16] = "host";
    call("_ZN2nn2oe17GetDisplayVersionEPNS0_14DisplayVersionE", {(uint64_t)(uintptr_t)host});
    EXPECT_STREQ(host, "host");
}

// The guest main thread's stack is writable guest memory, as the guest's own memory query
// shows it; the free block below it is not.
TEST_F(OvSystem, TheMainThreadStackIsWritableGuestMemory) {
    // Done in a child process, so that running as the guest's main thread leaves no kernel state
    // behind for the other tests.
    in_child([] {
        kern_run_on_guest_main([](Cpu* c) {
            uint64_t base, size;
            kern_main_stack(&base, &size);
            // An empty stack would make the cases below meaningless, so this check leaves the
            // function at once.
            ASSERT_NE(size, 0u);
            const uint64_t top = base + size;
            EXPECT_EQ(c->sp, top);
            struct Case {
                uint64_t addr, n;
                int writable;
            } cases[] = {
                {top - 0x50, 8, 1},      // a call's scratch slot below the stack pointer
                {base, size, 1},         // the whole stack
                {base - 16, 32, 0},      // reaches below it into the free block
                {base - 0x1000, 16, 0},  // below it
                {top - 8, 16, 0},        // past its top
            };
            // The range is exactly base to top, the stack growing down from top. Base - 16 with 32
            // bytes is refused although its upper half lies in the stack, and top - 8 with 16
            // bytes although its lower half does.
            for (const Case& k : cases) EXPECT_EQ(ov_guest_writable(k.addr, k.n), k.writable) << std::hex << k.addr;
        });
    });
}

TEST_F(OvSystem, ActiveTimeFollowsTheHostClock) {
    const char* sym = "_ZN2nn2oe25GetProgramTotalActiveTimeEv";
    // t0 is read before the first call and t1 after the second, so the host interval encloses the
    // guest one and gives an upper bound for it.
    uint64_t t0 = plat_now_ns();
    uint64_t a = call(sym);
    plat_sleep_ms(20);
    uint64_t b = call(sym);
    uint64_t t1 = plat_now_ns();
    // The sleep gives the lower bound of 20 ms. The upper bound is the enclosing interval plus 1
    // ms of tolerance, so a slow machine widens it and does not fail the test.
    EXPECT_GE(b - a, 20000000u);
    EXPECT_LE(b - a, t1 - t0 + 1000000u);
    // Counted from the process start.
    EXPECT_GT(a, 0u);
    // The 50 ms allow for the two clocks not starting at quite the same moment.
    EXPECT_LE(b, plat_process_uptime_ns() + 50000000u);
}

// ---------------------------------------------------------------------------------------------
// Accounts

const char kInit[] = "_ZN2nn7account10InitializeEv";
const char kTryOpen[] = "_ZN2nn7account22TryOpenPreselectedUserEPNS0_10UserHandleE";
const char kOpen[] = "_ZN2nn7account19OpenPreselectedUserEPNS0_10UserHandleE";
const char kOpenUser[] = "_ZN2nn7account8OpenUserEPNS0_10UserHandleERKNS0_3UidE";
const char kClose[] = "_ZN2nn7account9CloseUserERKNS0_10UserHandleE";
// The output pointer comes first, and the handle follows as a reference. References are passed as
// addresses, so tests hand over guest addresses for handles and uids too.
const char kGetUserId[] = "_ZN2nn7account9GetUserIdEPNS0_3UidERKNS0_10UserHandleE";
const char kExistence[] = "_ZN2nn7account16GetUserExistenceEPbRKNS0_3UidE";
const char kNickname[] = "_ZN2nn7account11GetNicknameEPNS0_8NicknameERKNS0_3UidE";
const char kListAll[] = "_ZN2nn7account12ListAllUsersEPiPNS0_3UidEi";
const char kLastOpened[] = "_ZN2nn7account17GetLastOpenedUserEPNS0_3UidE";

class OvAccount : public ::testing::Test {
protected:
    // The profile setting points into dir's characters, so dir must not be changed or destroyed
    // while the setting is in use.
    std::string dir, file;
    const char* old = nullptr;
    void SetUp() override {
        dir = test_dir() + "/profile";   // created by the first account call
        file = dir + "/account.uid";
        // Keeps the real profile folder for TearDown. The tests write and damage an account file,
        // and this redirection keeps them in the temporary folder.
        old = rt_config()->profile;
        rt_config()->profile = dir.c_str();
        // Forgets an identity that an earlier test loaded, so the next account call goes to the
        // new folder.
        account_test_reset();
    }
    void TearDown() override {
        // Put back before the folder goes and before dir is destroyed, so that the configuration
        // is not left with a dangling pointer.
        rt_config()->profile = old;
        drop_test_dir();
    }
    // The local uid in guest memory.
    uint64_t local() {
        // The uid is passed to overrides by address, so it needs guest memory. Asking for it also
        // creates the identity if the profile has none yet.
        uint64_t u = galloc(16);
        account_uid((uint64_t*)u);
        return u;
    }
};

TEST_F(OvAccount, IdentityIsCreatedOnceAndReused) {
    testing::internal::CaptureStderr();
    call(kInit);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "account: new local account in " + file), 1) << log;
    std::string bytes = read_file(file);
    // The file is the bare 16-byte uid with no header, so it can be compared with what account_uid
    // returns byte for byte.
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_NE(bytes, std::string(16, '\0'));
    // Written atomically: no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    uint64_t uid[2];
    account_uid(uid);
    EXPECT_EQ(memcmp(uid, bytes.data(), 16), 0);

    // A later run reads the same identity and logs nothing.
    account_test_reset();
    testing::internal::CaptureStderr();
    uint64_t again[2];
    account_uid(again);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(memcmp(again, uid, 16), 0);
    EXPECT_EQ(read_file(file), bytes);
}

// A first start killed while it wrote the identity left its temporary file; the next start
// removes it and creates the identity.
TEST_F(OvAccount, StaleTemporaryFilesOfTheIdentityAreRemoved) {
    fs::create_directories(dir);
    // The name carries the writer's process id. An id whose process has ended marks the file as
    // left over, so that nobody can still be writing to it.
    const std::string stale = file + "." + std::to_string(ended_process_id()) + ".17.tmp";
    write_file(stale, std::string(5, 'x'));
    testing::internal::CaptureStderr();
    call(kInit);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(count(log, "account: removed 1 stale temporary files of " + file), 1) << log;
    EXPECT_EQ(read_file(file).size(), 16u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(OvAccount, DamagedIdentityStopsAndStaysAsItWas) {
    fs::create_directories(dir);
    // Two files have the wrong length, one byte short and one byte long. The third has the right
    // length but is all zeros, which is refused as an identity as well.
    for (const std::string& bytes : {std::string(15, 'a'), std::string(17, 'a'), std::string(16, '\0')}) {
        write_file(file, bytes);
        account_test_reset();
        EXPECT_EXIT(call(kInit), testing::ExitedWithCode(70), "is not a local account identity \\(16 bytes\\)");
        // The child works in the same folder, so this would show it if the damaged file had been
        // replaced by a new identity. The user's file must survive for inspection or repair.
        EXPECT_EQ(read_file(file), bytes);
    }
}

TEST_F(OvAccount, HandleSlotsAndTokens) {
    // Room for 66 handles of 24 bytes: 0 to 63 take all the slots, 64 is the one refused, and 65
    // is opened after a slot has become free.
    uint64_t h = galloc(24 * 66);
    auto handle = [&](int i) { return h + 24 * (uint64_t)i; };
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(call(kTryOpen, {handle(i)}), 1u);
        // A handle is the 16-byte uid followed by a token at offset 16. Tokens count from 1, so
        // the 64 handles carry 1 to 64.
        EXPECT_EQ(peek<uint64_t>(handle(i) + 16), (uint64_t)i + 1);
    }
    EXPECT_EQ(call(kTryOpen, {handle(64)}), 0u);
    EXPECT_EQ(call(kOpen, {handle(64)}), OV_ACCOUNT_REFUSED);
    call(kClose, {handle(4)}, 0xabc);
    EXPECT_EQ(call(kOpen, {handle(65)}), 0u);
    // The freed slot is used again but its token is not: the new handle gets 65, not 5. This is
    // how the old copy in handle(4) can be recognised as closed.
    EXPECT_EQ(peek<uint64_t>(handle(65) + 16), 65u);
    EXPECT_EQ(memcmp((void*)handle(65), (void*)local(), 16), 0);

    uint64_t out = galloc(16);
    EXPECT_EQ(call(kGetUserId, {out, handle(65)}), 0u);
    EXPECT_EQ(memcmp((void*)out, (void*)local(), 16), 0);
    EXPECT_EQ(call(kGetUserId, {out, handle(4)}), OV_ACCOUNT_REFUSED);   // closed
    EXPECT_EQ(call(kGetUserId, {0, handle(65)}), OV_ACCOUNT_REFUSED);
    // Closing twice is a fatal error, while a query with the same closed handle only returns a
    // refusal.
    EXPECT_EXIT(call(kClose, {handle(4)}), testing::ExitedWithCode(70), "CloseUser: not an open user handle");
    EXPECT_EXIT(call(kTryOpen, {0}), testing::ExitedWithCode(70), "TryOpenPreselectedUser: null handle");
}

TEST_F(OvAccount, QueriesAboutTheLocalAndOtherUsers) {
    uint64_t me = local(), other = galloc(16), out = galloc(40), count = galloc(4), handle = galloc(24);
    // Starts as a copy of the local uid and then has a single bit flipped, so a comparison that
    // looks at only part of the uid might miss the difference.
    memcpy((void*)other, (void*)me, 16);
    ((uint8_t*)other)[3] ^= 1;

    EXPECT_EQ(call(kExistence, {out, me}), 0u);
    EXPECT_EQ(peek<uint8_t>(out), 1);
    EXPECT_EQ(call(kExistence, {out, other}), 0u);
    EXPECT_EQ(peek<uint8_t>(out), 0);
    EXPECT_EQ(call(kExistence, {0, me}), OV_ACCOUNT_REFUSED);

    // The nickname is a field of 33 bytes: "Local" and 28 zeros. Byte 33 must keep the pattern,
    // which shows that the override does not write past the field.
    memset((void*)out, 0x55, 40);
    EXPECT_EQ(call(kNickname, {out, me}), 0u);
    EXPECT_EQ(std::string((const char*)out, 33), std::string("Local") + std::string(28, '\0'));
    EXPECT_EQ(peek<uint8_t>(out + 33), 0x55);
    EXPECT_EQ(call(kNickname, {out, other}), OV_ACCOUNT_REFUSED);

    memset((void*)out, 0, 16);
    // The count tells how many users there are, not how many were written, so it is 1 even with a
    // capacity of 0.
    EXPECT_EQ(call(kListAll, {count, out, 0}), 0u);
    EXPECT_EQ(peek<int32_t>(count), 1);
    EXPECT_EQ(peek<uint64_t>(out), 0u);   // capacity 0: nothing written
    EXPECT_EQ(call(kListAll, {count, out, 4}), 0u);
    EXPECT_EQ(memcmp((void*)out, (void*)me, 16), 0);
    EXPECT_EQ(call(kListAll, {0, out, 4}), OV_ACCOUNT_REFUSED);

    memset((void*)out, 0, 16);
    EXPECT_EQ(call(kLastOpened, {out}), 0u);
    EXPECT_EQ(memcmp((void*)out, (void*)me, 16), 0);
    EXPECT_EQ(call(kLastOpened, {0}), OV_ACCOUNT_REFUSED);

    EXPECT_EQ(call(kOpenUser, {handle, me}), 0u);
    // The uid alone decides here, and an unknown user gets the same refusal as a null handle. The
    // handle opened just above stays valid for the last call.
    EXPECT_EQ(call(kOpenUser, {handle, other}), OV_ACCOUNT_REFUSED);
    EXPECT_EQ(call(kOpenUser, {0, me}), OV_ACCOUNT_REFUSED);
    EXPECT_EQ(call("_ZN2nn7account36EnsureNetworkServiceAccountAvailableERKNS0_10UserHandleE", {handle}),
              OV_ACCOUNT_NO_NSA);
}

// ---------------------------------------------------------------------------------------------
// Language

class OvLang : public ::testing::Test {
protected:
    // Either variable can decide the language, so one inherited from the developer's shell would
    // change the results.
    void SetUp() override {
        unsetenv("QUIL_LANG");
        unsetenv("QUIL_LOCALE");
    }
};

TEST_F(OvLang, LocaleTagsMapToConsoleCodes) {
    struct Case {
        const char* tag;
        const char* code;
    } cases[] = {
        {"pt_BR", "pt"},         {"es-MX", "es-419"},     {"es", "es"},           {"es_ES.UTF-8", "es"},
        {"es-419", "es-419"},    {"zh_Hant_TW", "zh-Hant"}, {"zh-HK", "zh-Hant"}, {"zh-Hans-CN", "zh-Hans"},
        {"zh", "zh-Hans"},       {"zh-TW", "zh-Hant"},    {"en-AU", "en-GB"},     {"en-CA", "en-US"},
        {"en__ie", "en-GB"},     {"fr-CA", "fr-CA"},      {"FR", "fr"},           {"sv-SE", "en-US"},
        {"ja_JP", "ja"},         {"de-AT", "de"},         {"ko", "ko"},           {"", "en-US"},
        {"abcdefgh-GB", "en-US"}, {"en-Latn-GB-x", "en-GB"},
    };
    // The cases fix the matching rules: case, the choice of - or _, an empty part and an encoding
    // suffix do not matter. Region or script chooses between variants, as es-MX gives es-419 and
    // zh-HK gives zh-Hant, and an unknown language falls back to en-US.
    for (const Case& k : cases) {
        EXPECT_STREQ(ov_language_of_tag(k.tag), k.code) << k.tag;
        // The empty tag is tested only by the direct call. The others go through the setting as
        // well, without a reset, so the locale has to be looked up afresh each time.
        if (*k.tag) {
            setenv("QUIL_LOCALE", k.tag, 1);
            EXPECT_STREQ(ov_language(), k.code) << k.tag;
        }
    }
}

TEST_F(OvLang, TheLanguageSettingWinsAndMustBeACode) {
    setenv("QUIL_LOCALE", "ja_JP", 1);
    setenv("QUIL_LANG", "es-419", 1);
    EXPECT_STREQ(ov_language(), "es-419");
    // A language code is returned by value in x0 as up to eight characters, the first in the
    // lowest byte. The six of "es-419" leave the two upper bytes zero, hence the cleared variable.
    uint64_t want = 0;
    memcpy(&want, "es-419", 6);
    EXPECT_EQ(call("_ZN2nn2oe18GetDesiredLanguageEv"), want);
    // A bad code in the environment or the file is passed over when read; one set while the game
    // runs stops it.
    EXPECT_EXIT((unsetenv("QUIL_LANG"), cfg_set("QUIL_LANG", "en"), ov_language()), testing::ExitedWithCode(70),
                "QUIL_LANG 'en' is not a console language code");
}

TEST_F(OvLang, AvailableLanguageCodes) {
    const char* sym = "_ZN2nn8settings25GetAvailableLanguageCodesEPNS0_12LanguageCodeEi";
    EXPECT_EQ(call("_ZN2nn8settings29GetAvailableLanguageCodeCountEv"), 18u);
    uint64_t out = galloc(8 * 30);
    // The capacity limits what is written and the return value is the number of codes written, not
    // the 18 that exist.
    EXPECT_EQ(call(sym, {out, 5}), 5u);
    const char* first[] = {"ja", "en-US", "fr", "de", "it"};
    for (int i = 0; i < 5; i++) EXPECT_STREQ((const char*)(out + 8 * i), first[i]);
    // Cleared so that entry 18 can show that nothing is written behind the last code when the
    // capacity of 30 is larger than the list.
    memset((void*)out, 0, 8 * 30);
    EXPECT_EQ(call(sym, {out, 30}), 18u);
    EXPECT_STREQ((const char*)(out + 8 * 17), "pt-BR");
    EXPECT_EQ(peek<uint64_t>(out + 8 * 18), 0u);
    EXPECT_EQ(call(sym, {out, 0}), 0u);
    // Widened from 32 bits, -3 arrives as 0xfffffffd in x1. It must be read as a signed int; as an
    // unsigned capacity it would be taken for a very large one.
    EXPECT_EQ(call(sym, {out, (uint32_t)-3}), 0u);
    EXPECT_EQ(call(sym, {0, 5}), 0u);
}

// ---------------------------------------------------------------------------------------------
// Shared fonts

std::string be(uint32_t v) { return {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; }

// A BFTTF file: key word, size word, then the font (its first word masked with the key).
std::string bfttf(uint32_t magic, size_t body, uint32_t key = 0x12345678, int64_t size_delta = 0) {
    // body counts the magic word as part of the font, so it must be at least 4. A body of 64 gives
    // a file of 72 bytes with the two header words.
    std::string font = be(magic) + std::string(body - 4, 'f');
    // The key is recovered from the first word with the fixed mask, and the size is then unmasked
    // with that key. size_delta makes the stored size disagree with the real one, to build a
    // damaged file.
    std::string out = be(key ^ OV_BFTTF_MASK) + be((uint32_t)(font.size() + size_delta) ^ key);
    out += be(magic ^ key) + font.substr(4);
    return out;
}

const char kFontAddress[] = "_ZN2nn2pl20GetSharedFontAddressENS0_14SharedFontTypeE";
const char kFontSize[] = "_ZN2nn2pl17GetSharedFontSizeENS0_14SharedFontTypeE";
const char kFontState[] = "_ZN2nn2pl22GetSharedFontLoadStateENS0_14SharedFontTypeE";

TEST(OvFonts, HeaderCheck) {
    struct Case {
        std::string file;
        uint64_t size;
    } cases[] = {
        {bfttf(0x00010000, 64), 64},
        {bfttf(0x4F54544F, 100, 0xdeadbeef), 100},
        {bfttf(0x00010000, 64).substr(0, 11), 0},
        {bfttf(0x00010000, 64) + "x", 0},
        {bfttf(0x00010000, 64, 0x1, -1), 0},
        {bfttf(0x00020000, 64), 0},
        {std::string(12, '\0'), 0},
    };
    // A size of 0 means that the file is not accepted. The refused ones are cut below the three
    // words needed, one byte too long, off by one in the stored size, of an unknown font type, or
    // all zeros.
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(ov_bfttf_size(cases[i].file.data(), cases[i].file.size()), cases[i].size) << "case " << i;
    // A null pointer is refused even with a length that would be enough for a header.
    EXPECT_EQ(ov_bfttf_size(nullptr, 20), 0u);
}

class OvFontsDir : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = test_dir();
        setenv("QUIL_SHARED_FONTS", dir.c_str(), 1);
        // Loaded fonts are kept, so without the reset a test could get the font of an earlier
        // folder that has been removed.
        ov_fonts_test_reset();
    }
    void TearDown() override {
        unsetenv("QUIL_SHARED_FONTS");
        drop_test_dir();
    }
};

TEST_F(OvFontsDir, FontIsLoadedOnceAndHandedOverAsStored) {
    std::string file = bfttf(0x00010000, 1000);
    write_file(dir + "/0-standard.bfttf", file);
    testing::internal::CaptureStderr();
    uint64_t size = call(kFontSize, {0});
    uint64_t addr = call(kFontAddress, {0});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(size, 1000u);
    // The address handed out points behind the key and size words, so the file starts 8 bytes
    // before it. The bytes are compared with the file as it is, still masked, since unmasking is
    // left to the guest.
    ASSERT_TRUE(ov_guest_readable(addr - 8, file.size()));
    EXPECT_EQ(std::string((const char*)(addr - 8), file.size()), file);
    EXPECT_EQ(call(kFontAddress, {0}), addr);
    EXPECT_EQ(count(log, "pl: shared font 0 (standard.bfttf): 1000 bytes from " + dir + "/0-standard.bfttf"), 1)
        << log;
    // Asking for the size and then the address gives one log line in all, so the second question
    // used the font already loaded.
    EXPECT_EQ(count(log, "pl: shared font"), 1) << log;
}

TEST_F(OvFontsDir, BadOrMissingFilesStop) {
    write_file(dir + "/1-chinese-simplified.bfttf", bfttf(0x00020000, 64));
    write_file(dir + "/2-chinese-simplified-extension.bfttf", "short");
    write_file(dir + "/3-chinese-traditional.bfttf", bfttf(0x00010000, 64) + "tail");
    // The message patterns are regular expressions, which is why parentheses are escaped in them
    // and a folder name can be left as a wildcard.
    EXPECT_EXIT(call(kFontAddress, {1}), testing::ExitedWithCode(70), "1-chinese-simplified.bfttf is not a BFTTF font");
    EXPECT_EXIT(call(kFontSize, {2}), testing::ExitedWithCode(70), "shared font .*2-chinese.*: size 5");
    EXPECT_EXIT(call(kFontSize, {3}), testing::ExitedWithCode(70), "3-chinese-traditional.bfttf is not a BFTTF font");
    EXPECT_EXIT(call(kFontAddress, {4}), testing::ExitedWithCode(70),
                "GetSharedFontAddress\\(4\\) from .*: no shared font .*4-korean.bfttf .*set QUIL_SHARED_FONTS \\(see "
                "\"Your own game files\" in the README\\)");
    // Types run from 0 to 5, so 6 is the first invalid one. It stops the program even in the state
    // query, which otherwise does not need a file.
    EXPECT_EXIT(call(kFontState, {6}), testing::ExitedWithCode(70),
                "nn::pl::GetSharedFontLoadState: invalid shared font type 6");
    EXPECT_EXIT(call(kFontSize, {0xffffffff}), testing::ExitedWithCode(70),
                "nn::pl::GetSharedFontSize: invalid shared font type -1");
    EXPECT_EQ(call(kFontState, {5}), 1u);   // the file is missing, yet reported loaded
}

TEST(OvFonts, FolderBesideTheRomfsWithoutSetting) {
    unsetenv("QUIL_SHARED_FONTS");
    const char* old = rt_config()->romfs;
    rt_config()->romfs = "/games/q/romfs";
    char buf[256];
    // Without the setting the folder is found relative to the romfs path, two levels up and then
    // down. The path is only put together as text, so neither folder has to exist for this test.
    EXPECT_STREQ(ov_shared_font_dir(buf, sizeof buf), "/games/q/romfs/../../firmware/shared-fonts");
    setenv("QUIL_SHARED_FONTS", "/fonts", 1);
    EXPECT_STREQ(ov_shared_font_dir(buf, sizeof buf), "/fonts");
    unsetenv("QUIL_SHARED_FONTS");
    // The configuration is shared by the whole process, so the old path has to come back for the
    // tests that follow.
    rt_config()->romfs = old;
}

// ---------------------------------------------------------------------------------------------
// Offline services

TEST(OvMisc, FixedAnswers) {
    struct Case {
        const char* sym;
        uint64_t want;
    } cases[] = {
        {"_ZN2nn6socket6SocketEiii", ~0ull},
        {"_ZN2nn6socket12GetLastErrnoEv", 50},
        {"nnsocketGetLastErrno", 50},
        {"_ZN2nn6socket11GetAddrInfoEPKcS2_PK8addrinfoPPS3_", 4},
        {"nnsocketGetHostByNameWithOptions", 0},
        {"nnsocketPoll", ~0ull},
        {"_ZN2nn3ssl7Context6CreateENS1_10SslVersionE", 0x27b},
        {"nnsslConnectionRead", 0x27b},
        {"_ZN2nn7friends25EnsureFriendListAvailableEPNS0_12AsyncContextERKNS_7account3UidE", 0x279},
        {"_ZN2nn3nsd9ResolveExEPNS0_4FqdnERKS1_", 0x28d},
        {"_ZN2nn4nifm18IsNetworkAvailableEv", 0},
        {"_ZN2nn4nifm22GetCurrentProxySettingEPNS0_12ProxySettingE", 0x6a46e},
        {"_ZN2nn3nfp10GetTagInfoEPNS0_7TagInfoERKNS0_12DeviceHandleE", 0x8073},
        {"_ZN2nn3nfp14GetDeviceStateERKNS0_12DeviceHandleE", 0},
        {"_ZN2nn5album21SaveCurrentScreenshotENS0_17AlbumReportOptionE", 0x3cf},
        {"_ZN2nn2ro18RegisterModuleInfoEPNS0_16RegistrationInfoEPKv", 0},
        // No result: x0 stays.
        {"_ZN2nn6socket12FreeAddrInfoEP8addrinfo", 0xabc},
        {"_ZN2nn4nifm20SubmitNetworkRequestEv", 0xabc},
        {"_ZN2nn4pctl10InitializeEv", 0xabc},
    };
    // With x0 starting as 0xabc, a function that answers 0 differs from one that leaves x0
    // untouched. No arguments are given, so the pointer parameters other than the first are null,
    // and the answers must not depend on them.
    for (const Case& k : cases) EXPECT_EQ(call(k.sym, {}, 0xabc), k.want) << k.sym;
}

TEST(OvMisc, LookUpsSucceedWithZeroedOutputs) {
    uint64_t out = galloc(8);
    struct Case {
        const char* sym;
    } cases[] = {{"_ZN2nn2ro12LookupSymbolEPmPKc"},
                 {"_ZN2nn2ro18LookupModuleSymbolEPmPKNS0_6ModuleEPKc"},
                 {"_ZN2nn2ro13GetBufferSizeEPmPKv"}};
    for (const Case& k : cases) {
        // Filled with ones, so the zero found afterwards must have been written by the call. The
        // run with a null output further down must succeed all the same.
        memset((void*)out, 0xff, 8);
        EXPECT_EQ(call(k.sym, {out, 0x7000000000, 0}), 0u) << k.sym;
        EXPECT_EQ(peek<uint64_t>(out), 0u) << k.sym;
        EXPECT_EQ(call(k.sym, {0, 0, 0}), 0u) << k.sym;
    }
    EXPECT_EXIT(call("_ZN2nn2ro10LoadModuleEPNS0_6ModuleEPKvPvmib"), testing::ExitedWithCode(70),
                "nn::ro::LoadModule: the game tried to load an NRO");
}

TEST(OvMisc, NfcWithoutAReader) {
    uint64_t n = galloc(4);
    // The state is 0 before Initialize, 1 after it and 0 again after Finalize, even though there
    // is no reader.
    EXPECT_EQ(call("_ZN2nn3nfp8GetStateEv"), 0u);
    EXPECT_EQ(call("_ZN2nn3nfp10InitializeEv"), 0u);
    EXPECT_EQ(call("_ZN2nn3nfp8GetStateEv"), 1u);
    memset((void*)n, 0x55, 4);
    // The call fails and still writes a device count of 0, so a caller that ignores the result
    // does not loop over garbage.
    EXPECT_EQ(call("_ZN2nn3nfp11ListDevicesEPNS0_12DeviceHandleEPii", {0, n, 4}), 0x8073u);
    EXPECT_EQ(peek<int32_t>(n), 0);
    EXPECT_EQ(call("_ZN2nn3nfp8FinalizeEv"), 0u);
    EXPECT_EQ(call("_ZN2nn3nfp8GetStateEv"), 0u);
    EXPECT_EXIT(call("_ZN2nn3nfp29AttachAvailabilityChangeEventEPNS_2os15SystemEventTypeE", {0}),
                testing::ExitedWithCode(70), "nn::nfp::AttachAvailabilityChangeEvent: null event");
}

TEST(OvMisc, SmallAnswersAndLogLines) {
    uint64_t id = galloc(8), n = galloc(4), text = galloc(8);
    call("_ZN2nn3nsd24GetEnvironmentIdentifierEPNS0_21EnvironmentIdentifierE", {id});
    EXPECT_EQ(std::string((const char*)id, 8), std::string("lp1\0\0\0\0\0", 8));
    memcpy((void*)text, "bad word", 8);
    memset((void*)n, 0x55, 4);
    EXPECT_EQ(call("_ZN2nn3ngc15ProfanityFilter24MaskProfanityWordsInTextEPiPcj", {0x7000000100, n, text, 8}), 0u);
    EXPECT_EQ(peek<int32_t>(n), 0);
    // Nothing is masked: the count is 0 and the text comes back unchanged.
    EXPECT_EQ(std::string((const char*)text, 8), "bad word");

    testing::internal::CaptureStderr();
    // The shown code is taken from the result: 0x4a8 is 2 * 512 + 168, so the low nine bits give
    // 2000 + 168 = 2168 and the rest gives 0002. x0 still holds the argument afterwards.
    EXPECT_EQ(call("_ZN2nn3err9ShowErrorENS_6ResultE", {0x4a8}), 0x4a8u);
    EXPECT_EQ(call("_ZN2nn4diag6detail11NotNullImplEm", {8}), 1u);
    std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(quiet, "err: game error dialog 2168-0002 (result 0x4a8) from "), 1) << quiet;
    EXPECT_EQ(count(quiet, "NotNullImpl"), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(call("_ZN2nn4diag6detail11NotNullImplEm", {0}), 0u);
    EXPECT_EQ(count(testing::internal::GetCapturedStderr(), "diag: NotNullImpl(0) from "), 1);

    testing::internal::CaptureStderr();
    // The log is thinned out so that a game that reports often does not flood it: 201 saves give
    // three lines, one of them at the 101st.
    for (int i = 1; i <= 201; i++) EXPECT_EQ(call("_ZN2nn5prepo10PlayReport4SaveEv", {0x7000000100}), 0u);
    std::string reports = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(reports, "prepo: play report kept local (not sent)"), 3) << reports;
    EXPECT_EQ(count(reports, ", 101 so far"), 1) << reports;
}

TEST(OvMisc, AddOnContentFromTheFolders) {
    std::string root = test_dir();
    // Add-on content is looked for in an aoc folder beside the romfs, where each numbered folder
    // is one item and its name is the index the game sees.
    fs::create_directories(root + "/aoc/3");
    fs::create_directories(root + "/aoc/7");
    fs::create_directories(root + "/romfs");
    std::string romfs = root + "/romfs";
    const char* old = rt_config()->romfs;
    rt_config()->romfs = romfs.c_str();
    const char* list = "_ZN2nn3aoc16ListAddOnContentEPiii";
    uint64_t out = galloc(16);
    EXPECT_EQ(call("_ZN2nn3aoc17CountAddOnContentEv"), 2u);
    EXPECT_EQ(call(list, {out, 0, 4}), 2u);
    EXPECT_EQ(peek<int32_t>(out), 3);
    EXPECT_EQ(peek<int32_t>(out + 4), 7);
    // The second argument is how many items to skip and the third the capacity. Skipping one of
    // two leaves only 7, now at the start of the output.
    EXPECT_EQ(call(list, {out, 1, 4}), 1u);
    EXPECT_EQ(peek<int32_t>(out), 7);
    // An output that cannot be written gives a count of 0, whereas a negative start, as in the
    // next check, is treated as fatal.
    EXPECT_EQ(call(list, {HOSTFN_BASE, 0, 4}), 0u);   // not writable
    EXPECT_EXIT(call(list, {out, 0xffffffff, 2}), testing::ExitedWithCode(70), "aoc: ListAddOnContent range -1\\+2");
    rt_config()->romfs = old;
    drop_test_dir();
}

// ---------------------------------------------------------------------------------------------
// System information text

// Every settings variable unset, so that the test's own are the only ones.
class Sysinfo : public ::testing::Test {
protected:
    static void clear() {
        // Goes through every known setting under each of the three prefixes, since a variable with
        // any of them would be listed in the text.
        for (int i = 0; i < cfg_known_count(); i++)
            for (const char* p : {"QUIL_", "TR9_", "QVZ_"}) unsetenv((std::string(p) + cfg_known_at(i)).c_str());
    }
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
};

TEST_F(Sysinfo, TextLinesAndSettings) {
    std::vector<char> buf(16384);
    // The return value is the length without the terminator, so the string is built from exactly
    // that many characters.
    size_t n = sysinfo_text(buf.data(), buf.size());
    std::string text(buf.data(), n);
    // rfind with position 0 can only match at the very start, so this checks how the text begins.
    EXPECT_EQ(text.rfind("Quillmere Recomp system info\nOS: ", 0), 0u) << text;
    EXPECT_NE(text.find("\nCPU: "), std::string::npos);
    EXPECT_NE(text.find(" logical processors\n"), std::string::npos);
    EXPECT_NE(text.find("\nGPU: no Vulkan device yet\nSettings with a value:\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Driver:"), std::string::npos);
    const std::string tail = "Settings with a value:\n  none\n";
    // Guards the subtraction in the next line: with a text shorter than the tail the position
    // would wrap and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    setenv("QUIL_SWKBD_TEST", "ok", 1);
    // A setting given under another accepted prefix is listed by the name it was set with, so the
    // reader can find the variable in the environment.
    setenv("TR9_LOCALE", "de_DE.UTF-8", 1);
    text.assign(buf.data(), sysinfo_text(buf.data(), buf.size()));
    EXPECT_NE(text.find("\n  QUIL_SWKBD_TEST=ok (environment)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  TR9_LOCALE=de_DE.UTF-8 (environment)\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("none"), std::string::npos);

    // Cut at the capacity, always terminated.
    char small[40];
    // A buffer of 40 holds 39 characters and the terminator, and the return value is what was
    // stored, not the length of the full text. With a capacity of 0 not even a terminator may be
    // written.
    EXPECT_EQ(sysinfo_text(small, sizeof small), 39u);
    EXPECT_EQ(std::string(small), text.substr(0, 39));
    EXPECT_EQ(sysinfo_text(small, 0), 0u);
}

TEST(SysinfoParts, TrimGpuLinesAndLogFolder) {
    struct Case {
        const char* brand;
        const char* want;
    } cases[] = {{"  Some  CPU 3.0GHz   ", "Some  CPU 3.0GHz"}, {"", ""}, {"    ", ""}, {"x", "x"}};
    for (const Case& k : cases) {
        char out[64];
        // Only spaces at the two ends go; the double space inside the name stays. A string of
        // nothing but spaces becomes empty.
        sysinfo_trim(k.brand, out, sizeof out);
        EXPECT_STREQ(out, k.want) << '"' << k.brand << '"';
    }

    char buf[512];
    SysinfoOut out = {buf, sizeof buf, 0};
    // 3 << 30 bytes are printed as 3.0 GB. The last field is packed as Vulkan does it, major from
    // bit 22, minor from bit 12 and patch below, so it reads 1.3.250.
    SysinfoGpu g = {"Test GPU", 0x10de, 0x2684, 3ull << 30, "drv", "info 1", 0x12345678, (1u << 22) | (3u << 12) | 250};
    sysinfo_put_gpu(&out, &g);
    EXPECT_STREQ(buf, "GPU: Test GPU (vendor 0x10de, device 0x2684), 3.0 GB device-local memory\n"
                      "Driver: drv info 1, driver version 0x12345678, Vulkan 1.3.250\n");

    // The folder of a redirected standard error.
    const TempDir tmp;
    const std::string dir = tmp.path;
    // The duplicate in saved is the only way back to the real standard error once descriptor 2 has
    // been replaced.
    int fd = open((dir + "/err.txt").c_str(), O_WRONLY | O_CREAT, 0644), saved = dup(2);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    char folder[1024];
    int ok = sysinfo_log_folder(folder, sizeof folder);
    // Restored before the results are checked, so that a failure message goes to the real standard
    // error and not into the temporary file.
    dup2(saved, 2);
    close(saved);
    close(fd);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(std::string(folder), dir);
}

}  // namespace
