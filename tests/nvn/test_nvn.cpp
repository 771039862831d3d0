// The NVN layer on the null back end: the procedure table, the device, memory pools and buffers,
// queues, syncs and events, the null back end's execution and address checks, textures, samplers,
// programs, state objects, windows, the bring-up overrides and the --probe-nvn and --probe-gfx-abi
// self-tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "tests/nvn/nvn_objects.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"
#include "tests/common/test_util.h"

// The suites run procedure bodies inside the test process: call puts the arguments into the
// registers of a per-thread Cpu, and guest objects are zeroed Obj buffers whose fields are read
// back through as<T>(). A check looks at the value returned and, beside it, at the object the body
// filled, the shared tables (pools, live textures, fences, statistics) or the captured stderr. The
// tables belong to the process, so running counters are compared with a value read just before,
// and a pool on the stack is finalized before its storage goes. Conditions that end the process
// are tested with EXPECT_FATAL, and the probes at the end start the built executable as a child.
extern char** environ;

// The memory layer's flush hook, observed by these tests.
namespace {
// Holds the arguments of the latest flush and, in n, how many arrived since a test last assigned
// {}. The count tells a call that never came from one whose arguments were all zero.
struct Flushed {
    const pool_t* pool;
    uint64_t off, size;
    int n;
} g_flushed;
}  // namespace
// This has external linkage so that the memory layer's call binds to it; inside the unnamed
// namespace it would be another function that nobody calls. The braces read the old n before the
// assignment replaces the struct, so n grows by one with each flush.
void nvn_pool_flushed(const pool_t* pool, uint64_t offset, uint64_t size) {
    g_flushed = {pool, offset, size, g_flushed.n + 1};
}

namespace {

// The variable exists for the side effect of its initialiser, which hands over both callbacks
// before main runs. The configuration has to name the null back end before the first gfx_backend()
// call, because that choice is then kept for the life of the process, as the_choice_is_made_once
// shows.
[[maybe_unused]] const auto* g_env = add_guest_env([] { unsetenv("QUIL_TRACE"); },
                                                    [] {
                                                        rt_config()->gpu = "null";
                                                        nvn_procs_register();
                                                    });

// Each thread has its own registers, so tests may run bodies on several threads at once; a shared
// Cpu would mix their arguments and results. A float result stays here until the same thread makes
// its next call.
thread_local Cpu t_cpu;

// Calls a procedure body with integer arguments in x0.. and floats in v0..; returns x0.
uint64_t call(GuestFn fn, std::initializer_list<uint64_t> xs = {}, std::initializer_list<float> fs = {}) {
    return nvn_call(&t_cpu, fn, xs, fs);
}

// Takes the float result of this thread's last call from the low four bytes of v0. The bits are
// copied and not converted, since v[0] is an integer: a cast would turn 0.5f into the number of
// its bit pattern. Any call made in between replaces the value.
float fresult() {
    float f;
    memcpy(&f, &t_cpu.v[0], sizeof f);
    return f;
}

// Page-aligned memory from the guest's address space. Pool storage has to come from here:
// refused_pools_are_not_live shows that a host vector is turned down. Nothing in these tests gives
// the memory back, so it stays valid after the pool over it is finalized.
uint8_t* guest(uint64_t n) { return (uint8_t*)mem_kernel_alloc(n, 4096); }

// Goes through the builder as a guest would and returns 1 for a live pool and 0 for a refused one.
// The defaults come first, so that the storage and flags set after them stand. The builder may die
// on return, but pool must stay in place until it is finalized, because the index answers with its
// address.
uint64_t make_pool(Obj<256>& pool, uint64_t storage, uint64_t size, uint32_t flags) {
    Obj<64> b;
    call(nvnp_nvnMemoryPoolBuilderSetDefaults, {b.a()});
    call(nvnp_nvnMemoryPoolBuilderSetStorage, {b.a(), storage, size});
    call(nvnp_nvnMemoryPoolBuilderSetFlags, {b.a(), flags});
    return call(nvnp_nvnMemoryPoolInitialize, {pool.a(), b.a()});
}

// A CPU-visible pool over fresh guest memory.
struct CpuPool {
    // The index hands out the address of this member, so a live CpuPool must stay where it was
    // built. A copy would have an address the index does not know, and its destructor would
    // finalize a second time.
    Obj<256> obj;
    uint8_t* mem;
    explicit CpuPool(uint64_t size = 0x40000) : mem(guest(size)) {
        // EXPECT and not ASSERT, since the fatal form contains a return that a constructor does
        // not allow. A refused pool is therefore reported while the test body still runs.
        EXPECT_EQ(make_pool(obj, A(mem), size, 0x24), 1u);
    }
    // Takes the pool out of the index before the storage of obj goes; otherwise a later lookup
    // could answer with a pointer into a dead stack frame.
    ~CpuPool() { call(nvnp_nvnMemoryPoolFinalize, {obj.a()}); }
    const pool_t* p() { return obj.as<pool_t>(); }
};

// Two combinations recur below. PHYSICAL | CPU_NO_ACCESS makes a pool over guest memory for which
// the map calls answer 0, and VIRTUAL | CPU_NO_ACCESS makes one that takes address space and has
// no storage at all, so its storage argument must be 0.
const uint32_t CPU_NO_ACCESS = NVN_MEMORY_POOL_FLAGS_CPU_NO_ACCESS, PHYSICAL = NVN_MEMORY_POOL_FLAGS_PHYSICAL,
               VIRTUAL = NVN_MEMORY_POOL_FLAGS_VIRTUAL;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Procedure table

TEST(nvn_procs, every_name_resolves_to_its_own_window_slot) {
    const NvnProcRow* rows = nvn_proc_rows();
    std::vector<uint64_t> before;
    for (int i = 0; i < NVN_NPROCS; i++) {
        uint64_t a = nvn_proc_address(rows[i].name);
        ASSERT_NE(a, 0u) << rows[i].name;
        // The way back from address to name is checked too: a slot has to report the procedure it
        // was handed out for, with the prefix nvn: before the name.
        EXPECT_EQ(std::string(hostfn_name(a)), std::string("nvn:") + rows[i].name);
        before.push_back(a);
    }
    // The set drops equal addresses, so its size falls short as soon as two names share one slot.
    EXPECT_EQ(std::set<uint64_t>(before.begin(), before.end()).size(), (size_t)NVN_NPROCS);
    nvn_procs_register();   // a second call changes nothing
    for (int i = 0; i < NVN_NPROCS; i++) EXPECT_EQ(nvn_proc_address(rows[i].name), before[i]) << rows[i].name;
    EXPECT_EQ(std::string(rows[NVN_NPROCS - 1].name), "nvnTextureGetNvRmSurfaceNVX");
    // Strictly ascending names also rule out duplicates. The last three rows stand outside the
    // order: with the 537 procedures the probe below reports, i ends at 533, so rows 0 to 533 are
    // compared and rows 534 to 536 are not.
    for (int i = 1; i < NVN_NPROCS - 3; i++) EXPECT_LT(strcmp(rows[i - 1].name, rows[i].name), 0) << rows[i].name;
}

// A row whose fn is still its stub has no body of its own. The comparison works in both
// directions: giving a listed procedure a body fails here until its name leaves the list, and a
// procedure that loses its body fails until it is added.
TEST(nvn_procs, only_the_listed_procedures_keep_the_default_body) {
    const std::set<std::string> stubs = {
        "nvnBlendStateGetAdvancedMode", "nvnBlendStateGetAdvancedNormalizedDst", "nvnBlendStateGetAdvancedOverlap",
        "nvnBlendStateGetAdvancedPremultipliedSrc", "nvnBufferBuilderGetDevice", "nvnBufferBuilderGetMemoryOffset",
        "nvnBufferBuilderGetMemoryPool", "nvnBufferBuilderGetSize", "nvnBufferGetDebugID",
        "nvnCommandBufferBindCoverageModulationTable", "nvnCommandBufferBindTransformFeedbackBuffers",
        "nvnCommandBufferClearTexturei", "nvnCommandBufferDownsampleTextureView", "nvnCommandBufferDrawArraysIndirect",
        "nvnCommandBufferDrawTexture", "nvnCommandBufferDrawTransformFeedback", "nvnCommandBufferGetCopyImageStride",
        "nvnCommandBufferGetCopyRowStride", "nvnCommandBufferMultiDrawArraysIndirectCount",
        "nvnCommandBufferMultiDrawElementsIndirectCount", "nvnCommandBufferPauseTransformFeedback",
        "nvnCommandBufferResolveDepthBuffer", "nvnCommandBufferResumeTransformFeedback",
        "nvnCommandBufferSetCopyImageStride", "nvnCommandBufferSetInnerTessellationLevels",
        "nvnCommandBufferSetOuterTessellationLevels", "nvnCommandBufferSetProgramSubroutines",
        "nvnCommandBufferSetStencilCullCriteria", "nvnCommandBufferSetViewportSwizzles",
        "nvnCommandBufferTiledDownsample", "nvnCommandBufferTiledDownsampleTextureView", "nvnDeviceBuilderGetFlags",
        "nvnDeviceGenerateDebugDomainId", "nvnDeviceGetDepthMode", "nvnDeviceGetWindowOriginMode",
        "nvnDeviceSetAutomaticCheckpointsByDebugGroup", "nvnDeviceSetAutomaticCheckpointsEnable",
        "nvnDeviceSetAutomaticCheckpointsSamplingInterval", "nvnDeviceSetCheckpointCallStacksEnable",
        "nvnDeviceSetCheckpointMaxCallStacksDepth", "nvnDeviceSetIntermediateShaderCache", "nvnDeviceWalkDebugDatabase",
        "nvnEventBuilderGetMemoryOffset", "nvnEventBuilderGetMemoryPool", "nvnEventBuilderGetStorage",
        "nvnEventGetMemoryOffset", "nvnEventGetMemoryPool", "nvnMemoryPoolBuilderGetDevice",
        "nvnMemoryPoolBuilderGetFlags", "nvnMemoryPoolBuilderGetMemory", "nvnMemoryPoolBuilderGetSize",
        "nvnMultisampleStateGetAlphaToCoverageDither", "nvnMultisampleStateGetCoverageModulationMode",
        "nvnMultisampleStateGetCoverageToColorEnable", "nvnMultisampleStateGetCoverageToColorOutput",
        "nvnMultisampleStateGetSampleLocationsEnable", "nvnMultisampleStateGetSampleLocationsGrid",
        "nvnMultisampleStateGetSampleLocationsGridEnable", "nvnMultisampleStateSetCoverageModulationMode",
        "nvnMultisampleStateSetCoverageToColorEnable", "nvnMultisampleStateSetCoverageToColorOutput",
        "nvnMultisampleStateSetSampleLocationsGridEnable", "nvnProgramSetSampleShading", "nvnProgramSetSubroutineLinkage",
        "nvnQueueBuilderGetCommandFlushThreshold", "nvnQueueBuilderGetCommandMemorySize",
        "nvnQueueBuilderGetComputeMemorySize", "nvnQueueBuilderGetControlMemorySize", "nvnQueueBuilderGetDevice",
        "nvnQueueBuilderGetFlags", "nvnQueueBuilderGetMemory", "nvnQueueBuilderGetMemorySize",
        "nvnQueueBuilderGetQueuePriority", "nvnQueueBuilderSetQueuePriority", "nvnSamplerPoolGetMemoryOffset",
        "nvnSamplerPoolGetMemoryPool", "nvnSamplerPoolGetSize", "nvnSamplerPoolRegisterSamplerBuilder",
        "nvnSyncCreateGLSync", "nvnSyncInitializeFromFencedGLSync", "nvnSyncGetNvRmSyncNVX",
        "nvnSyncInitializeFromNvRmSyncNVX", "nvnTextureBuilderGetGLTextureName",
        "nvnTextureBuilderGetPackagedTextureLayout", "nvnTextureBuilderGetRawStorageClass",
        "nvnTextureBuilderSetGLTextureName", "nvnTexturePoolGetMemoryOffset", "nvnTexturePoolGetMemoryPool",
        "nvnTexturePoolGetSize", "nvnTextureGetNvRmSurfaceNVX",
    };
    // A name written twice would vanish in the set without a trace; the count shows it. It has to
    // be changed together with the list.
    ASSERT_EQ(stubs.size(), 90u);
    const NvnProcRow* rows = nvn_proc_rows();
    for (int i = 0; i < NVN_NPROCS; i++)
        EXPECT_EQ(rows[i].fn == rows[i].stub, stubs.count(rows[i].name) == 1) << rows[i].name;
}

TEST(nvn_procs, default_bodies_stop_naming_the_procedure) {
    for (const char* name : {"nvnQueueBuilderGetDevice", "nvnBufferGetDebugID", "nvnTextureGetNvRmSurfaceNVX"}) {
        Cpu c{};
        // The body is called straight from its row and not through its slot, so pc is set by hand
        // to the address a guest would have jumped to.
        c.pc = nvn_proc_address(name);
        const NvnProcRow* rows = nvn_proc_rows();
        // The search has no end test, so a name added to the loop above must be one the table
        // contains.
        int i = 0;
        while (strcmp(rows[i].name, name)) i++;
        EXPECT_FATAL(rows[i].fn(&c), std::string("FATAL: NVN ") + name + " is not implemented");
    }
}

TEST(nvn_procs, unknown_names_answer_zero_and_are_logged_once) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(nvn_proc_address(nullptr), 0u);
    EXPECT_EQ(nvn_proc_address("nvnNoSuchProc"), 0u);
    EXPECT_EQ(nvn_proc_address("nvnNoSuchProc"), 0u);
    EXPECT_EQ(nvn_proc_address(""), 0u);
    std::string a(100, 'a'), b = a;
    // The two names differ only at index 99, beyond the part that is compared, so b counts as a
    // repeat of a and takes no place of its own in the log.
    b[99] = 'b';   // the same name in its first 95 characters
    EXPECT_EQ(nvn_proc_address(a.c_str()), 0u);
    EXPECT_EQ(nvn_proc_address(b.c_str()), 0u);
    for (int i = 0; i < 30; i++) nvn_proc_address(("nvnMissing" + std::to_string(i)).c_str());   // 33 distinct now
    std::string log = ::testing::internal::GetCapturedStderr();
    auto count = [&](const std::string& s) {
        size_t n = 0;
        for (size_t p = log.find(s); p != std::string::npos; p = log.find(s, p + 1)) n++;
        return n;
    };
    // The log stops after 32 names. nvnNoSuchProc, the empty name and a take three places, so
    // nvnMissing0 to nvnMissing28 fill places 4 to 32. nvnMissing29 would be the 33rd and gets no
    // line.
    EXPECT_EQ(count("no such proc"), 32u);
    EXPECT_EQ(count("\"nvnNoSuchProc\""), 1u);
    EXPECT_EQ(count("no such proc \"\","), 1u);
    EXPECT_EQ(count("nvnMissing29"), 0u);
    EXPECT_EQ(count("nvnMissing28"), 1u);
}

TEST(nvn_procs, bootstrap_and_device_lookup_answer_from_the_table) {
    // This is how a guest reaches its first procedure: the loader gives the address of
    // nvnDeviceGetProcAddress, and that procedure gives all further ones. The device argument is 0
    // in the calls below, so the lookup must work without a live device.
    GuestFn boot = hostfn_override("nvnBootstrapLoader");
    ASSERT_NE(boot, nullptr);
    uint64_t want = nvn_proc_address("nvnDeviceGetProcAddress");
    EXPECT_EQ(call(boot, {A("nvnDeviceGetProcAddress")}), want);
    EXPECT_EQ(call(nvnp_nvnDeviceGetProcAddress, {0, A("nvnDeviceGetProcAddress")}), want);
    EXPECT_EQ(call(nvnp_nvnDeviceGetProcAddress, {0, A("nvnQueueSubmitCommands")}), nvn_proc_address("nvnQueueSubmitCommands"));
}

// ---------------------------------------------------------------------------------------------
// Device

TEST(nvn_device, properties_and_handles) {
    Obj<NVN_SIZE_DEVICE> dev;
    Obj<64> b;
    call(nvnp_nvnDeviceBuilderSetDefaults, {b.a()});
    // The flags are a 32-bit argument: of 0x100000005 the low half is kept, and the object reads
    // back 5.
    call(nvnp_nvnDeviceBuilderSetFlags, {b.a(), 0x100000005});
    EXPECT_EQ(call(nvnp_nvnDeviceInitialize, {dev.a(), b.a()}), 1u);
    EXPECT_EQ(dev.as<dev_t_>()->magic, MAGIC_DEV);
    EXPECT_EQ(dev.as<dev_t_>()->flags, 5u);
    const int32_t props[][2] = {{0, 55}, {1, 15}, {3, 65536}, {62, 134217728}, {90, 0}, {95, 4096}};
    for (const auto& p : props) {
        // Starts at -1 so that a property that was never written shows up; with 0 the row {90, 0}
        // would pass even if the call did nothing.
        int32_t v = -1;
        call(nvnp_nvnDeviceGetInteger, {dev.a(), (uint64_t)p[0], A(&v)});
        EXPECT_EQ(v, p[1]) << p[0];
    }
    // A combined handle has the texture id in bits 0 to 19 and the sampler id in bits 20 to 31: 5
    // and 3 give 3 << 20 | 5 = 0x300005, and the largest ids, 0xFFFFF and 4095, fill all 32 bits.
    // The separate sampler and image handles sign-extend a 32-bit id, so 0xFFFFFFFF becomes ~0
    // before any shift, while the separate texture handle keeps the low half and turns 0x100000009
    // into 9.
    const struct {
        GuestFn fn;
        uint64_t a, b, want;
    } handles[] = {
        {nvnp_nvnDeviceGetTextureHandle, 0xFFFFF, 4095, 0xFFFFFFFFu},
        {nvnp_nvnDeviceGetTextureHandle, 5, 3, 0x300005},
        {nvnp_nvnDeviceGetTexelFetchHandle, 7, 0, 7},
        {nvnp_nvnDeviceGetSeparateSamplerHandle, 3, 0, 0x300000},
        {nvnp_nvnDeviceGetSeparateSamplerHandle, 0xFFFFFFFF, 0, ~0ull << 20},
        {nvnp_nvnDeviceGetImageHandle, 0xFFFFFFFF, 0, ~0ull},
        {nvnp_nvnDeviceGetSeparateTextureHandle, 0x100000009, 0, 9},
    };
    for (const auto& h : handles) EXPECT_EQ(call(h.fn, {dev.a(), h.a, h.b}), h.want) << h.a;
    EXPECT_EQ(call(nvnp_nvnDeviceRegisterFastClearColor, {dev.a(), 1, 2}), 0u);
    call(nvnp_nvnDeviceFinalize, {dev.a()});
    EXPECT_EQ(dev.as<dev_t_>()->magic, 0u);
}

TEST(nvn_device, out_of_range_ids_stop) {
    Obj<NVN_SIZE_DEVICE> dev;
    int32_t v;
    // Property 96 is the first one past 95, which the test above still reads. The handle limits
    // are the field widths, 1 << 20 = 0x100000 textures and 1 << 12 = 4096 samplers; one more
    // would spill into the next field and name another object, so the call stops instead of
    // cutting the id.
    EXPECT_FATAL(call(nvnp_nvnDeviceGetInteger, {dev.a(), 96, A(&v)}), "unsupported NVN device property 0x60");
    EXPECT_FATAL(call(nvnp_nvnDeviceGetTextureHandle, {dev.a(), 0x100000, 0}), "texture handle ids out of range");
    EXPECT_FATAL(call(nvnp_nvnDeviceGetTextureHandle, {dev.a(), 0, 4096}), "texture handle ids out of range 0/4096");
    EXPECT_FATAL(call(nvnp_nvnDeviceGetTexelFetchHandle, {dev.a(), 0x100000}), "texel fetch id out of range");
}

TEST(nvn_device, modes_outlive_devices_and_the_debug_callback_keeps_its_data) {
    Obj<NVN_SIZE_DEVICE> dev;
    Obj<64> b;
    // Needs a process in which no earlier test left the depth mode at 0, because the switch is
    // shared by all devices and is not reset when a device is initialised.
    EXPECT_EQ(nvn_depth_minus_w(), 0);
    call(nvnp_nvnDeviceSetDepthMode, {dev.a(), 0});
    EXPECT_EQ(nvn_depth_minus_w(), 1);
    // The builder is all zeroes here; what matters is that initialising the device does not put
    // the mode back.
    call(nvnp_nvnDeviceInitialize, {dev.a(), b.a()});   // a new device keeps the switches
    EXPECT_EQ(nvn_depth_minus_w(), 1);
    call(nvnp_nvnDeviceSetDepthMode, {dev.a(), 1});
    EXPECT_EQ(nvn_depth_minus_w(), 0);
    call(nvnp_nvnDeviceSetWindowOriginMode, {dev.a(), 1});
    EXPECT_EQ(nvn_origin_upper_left(), 1);
    EXPECT_EQ(dev.as<dev_t_>()->origin, 1u);
    // Switched off, the callback stays 0 in the device while its data pointer is still stored; the
    // same call with an enable byte of 1 then stores both.
    call(nvnp_nvnDeviceInstallDebugCallback, {dev.a(), 0x1234, 0x5678, 0x100});   // the enable byte is 0
    EXPECT_EQ(dev.as<dev_t_>()->dbg_cb, 0u);
    EXPECT_EQ(dev.as<dev_t_>()->dbg_data, 0x5678u);
    call(nvnp_nvnDeviceInstallDebugCallback, {dev.a(), 0x1234, 0x5678, 1});
    EXPECT_EQ(dev.as<dev_t_>()->dbg_cb, 0x1234u);
}

// The game sets the depth mode every frame: a line when the mode or the device changes, the calls
// between counted in the next line.
TEST(nvn_device, the_depth_mode_line_is_written_when_the_mode_changes_and_repeats_are_counted) {
    Obj<NVN_SIZE_DEVICE> dev, other;
    const std::string log = capture_stderr([&] {
        for (int i = 0; i < 3; i++) call(nvnp_nvnDeviceSetDepthMode, {dev.a(), 1});
        call(nvnp_nvnDeviceSetDepthMode, {dev.a(), 0});
        call(nvnp_nvnDeviceSetDepthMode, {dev.a(), 0});
        call(nvnp_nvnDeviceSetDepthMode, {other.a(), 0});
    });
    const std::vector<std::string> got = lines(log);
    // Six calls give three lines. The first call writes one and its two repeats are only counted;
    // the change to mode 0 writes the second line with that count of 2; the repeat after it is
    // counted again; the same mode on another device writes the third line with a count of 1.
    ASSERT_EQ(got.size(), 3u) << log;
    EXPECT_NE(got[0].find("nvn: depth mode near is 0 (as D3D and Vulkan) (device "), std::string::npos) << log;
    EXPECT_EQ(got[0].find("more times"), std::string::npos) << log;
    EXPECT_NE(got[1].find("nvn: depth mode near is -w (GL) (device "), std::string::npos) << log;
    EXPECT_NE(got[1].find("; the one before was set 2 more times)"), std::string::npos) << log;
    EXPECT_NE(got[2].find("the one before was set 1 more times)"), std::string::npos) << "another device" << log;
    EXPECT_EQ(nvn_depth_minus_w(), 1);
}

TEST(nvn_device, calls_count_in_batches_and_first_calls_once) {
    GfxStats s0 = gfx_stats();
    std::thread([] {
        // A thread counts its calls by itself and adds them to the total 1024 at a time. A new
        // thread starts at 0, so 1023 calls leave the total as it was.
        for (int i = 0; i < 1023; i++) call(nvnp_nvnDeviceFinalizeCommandHandle);
    }).join();
    EXPECT_EQ(gfx_stats().nvn_calls, s0.nvn_calls);
    std::thread([] {
        for (int i = 0; i < 1024; i++) call(nvnp_nvnDeviceFinalizeCommandHandle);
    }).join();
    // Exactly 1024 and not 2047: the 1023 calls of the first thread ended with it and were not
    // handed on.
    EXPECT_EQ(gfx_stats().nvn_calls, s0.nvn_calls + 1024);
    // Both threads called the same procedure, so it counts as one distinct procedure. The number
    // holds only if nothing earlier in the process has called it.
    EXPECT_EQ(gfx_stats().nvn_distinct, s0.nvn_distinct + 1);
    // Two threads making the first call of a procedure at once count it once.
    std::atomic<int> go{0};
    // Both threads spin until go is set, so that their first calls fall together as closely as
    // possible. Starting the calls directly would mostly run one thread after the other and leave
    // the race untested.
    auto first = [&] {
        while (!go.load()) {
        }
        call(nvnp_nvnDeviceIsExternalDebuggerAttached);
    };
    std::thread a(first), b(first);
    go = 1;
    a.join();
    b.join();
    // One for each of the two procedures used in this test; if both threads had counted their
    // first call, this would be 3.
    EXPECT_EQ(gfx_stats().nvn_distinct, s0.nvn_distinct + 2);
}

TEST(nvn_device, memcpy_override_copies_overlapping_ranges) {
    GuestFn cpy = hostfn_override("memcpy");
    ASSERT_NE(cpy, nullptr);
    std::vector<uint8_t> m(4096), want;
    for (size_t i = 0; i < m.size(); i++) m[i] = (uint8_t)(i * 7);
    // Each row is target, source and length. In the first the target lies 16 bytes above the
    // source, where a plain forward copy would repeat the first 16 bytes; in the second it lies 8
    // bytes below, with an odd length; in the third both are the same. The whole buffer is
    // compared, so a write outside the range shows as well.
    const size_t moves[][3] = {{16, 0, 2048}, {0, 8, 1023}, {100, 100, 5}};
    for (const auto& mv : moves) {
        want = m;
        memmove(want.data() + mv[0], want.data() + mv[1], mv[2]);
        EXPECT_EQ(call(cpy, {A(m.data() + mv[0]), A(m.data() + mv[1]), mv[2]}), A(m.data() + mv[0]));
        EXPECT_EQ(m, want) << mv[0] << " " << mv[1];
    }
    // A length of 0 touches no memory, so null pointers are fine, and the result is again the
    // target.
    EXPECT_EQ(call(cpy, {0, 0, 0}), 0u);
}

// ---------------------------------------------------------------------------------------------
// Memory pools and buffers

TEST(nvn_pool, refused_pools_are_not_live) {
    uint8_t* g = guest(0x20000);
    std::vector<uint8_t> host(0x10000);
    const struct {
        uint64_t storage, size;
        uint32_t flags;
        const char* why;
    } rows[] = {
        {0, 0x10000, 0x4, "no storage"},
        {A(g), 0x20000, PHYSICAL | VIRTUAL, "PHYSICAL and VIRTUAL"},
        {A(g), 0x1800, PHYSICAL | CPU_NO_ACCESS, "not a multiple of 64 KiB"},
        {0, 0, VIRTUAL | CPU_NO_ACCESS, "empty virtual pool"},
        {A(g), 0x10000, VIRTUAL | CPU_NO_ACCESS, "virtual pool with storage"},
        {0, 0x10000, VIRTUAL, "CPU-visible virtual pool"},
        {0, 0x10000, PHYSICAL | CPU_NO_ACCESS, "physical pool without storage"},
        {A(host.data()), 0x10000, 0x24, "storage outside guest memory"},
        {0x7fffff0000, 0x20000, 0x24, "storage past the guest address space"},
    };
    // Each row is refused for the reason given in why. The object's magic must stay 0 as well, or
    // later calls would take the refused object for a live pool.
    for (const auto& r : rows) {
        Obj<256> p;
        EXPECT_EQ(make_pool(p, r.storage, r.size, r.flags), 0u) << r.why;
        EXPECT_EQ(p.as<pool_t>()->magic, 0u) << r.why;
    }
    EXPECT_EQ(nvn_pool_find(A(host.data()), 16), nullptr);
    // A live pool initialised again and refused leaves nothing behind in the index.
    CpuPool live(0x10000);
    EXPECT_EQ(nvn_pool_find(A(live.mem), 16), live.p());
    // Initialising a live pool releases it before the new values are checked. A refusal therefore
    // does not bring the old pool back: the object is dead and its range answers nothing.
    EXPECT_EQ(make_pool(live.obj, 0, 0x10000, 0x4), 0u);
    EXPECT_EQ(nvn_pool_find(A(live.mem), 16), nullptr);
}

TEST(nvn_pool, index_answers_the_newest_pool_containing_a_range) {
    CpuPool outer(0x40000);
    const pool_t* o = outer.p();
    EXPECT_EQ(nvn_pool_find(A(outer.mem) + 256, 512), o);
    EXPECT_EQ(nvn_pool_find(A(outer.mem) + 0x3fff8, 16), nullptr);   // crosses the end
    EXPECT_EQ(nvn_pool_find(A(outer.mem) + 0x3fff8, 8), o);
    // The end of this range wraps round to 11. A test that only compared start + size with the end
    // of the pool would find 11 below it and answer with a pool.
    EXPECT_EQ(nvn_pool_find(~0ull - 4, 16), nullptr);                 // wraps
    {
        Obj<256> inner;   // aliases the middle of the outer pool
        ASSERT_EQ(make_pool(inner, A(outer.mem) + 0x10000, 0x10000, 0x24), 1u);
        // Both pools contain this range, and the one initialised last answers. The next lookup
        // starts in the inner pool but ends at 0x28000, past its end at 0x20000, so the older
        // pool, which holds the whole range, answers.
        EXPECT_EQ(nvn_pool_find(A(outer.mem) + 0x10000, 0x10000), inner.as<pool_t>());
        EXPECT_EQ(nvn_pool_find(A(outer.mem) + 0x18000, 0x10000), o);   // runs past the inner pool
        EXPECT_EQ(nvn_pool_find(A(outer.mem), 16), o);
        // Must happen before the brace, since inner lives in this block and the index would keep
        // its address.
        call(nvnp_nvnMemoryPoolFinalize, {inner.a()});
    }
    EXPECT_EQ(nvn_pool_find(A(outer.mem) + 0x10000, 16), o);
    EXPECT_EQ(call(nvnp_nvnMemoryPoolMap, {outer.obj.a()}), A(outer.mem));
    EXPECT_EQ(call(nvnp_nvnMemoryPoolGetBufferAddress, {outer.obj.a()}), A(outer.mem));
}

TEST(nvn_pool, gpu_window_first_fit_reuse_and_exhaustion) {
    const uint64_t big = 0x600000000;   // 24 GiB: two fit in the 64 GiB window, not three
    Obj<256> a, b, c, d;
    ASSERT_EQ(make_pool(a, 0, big, VIRTUAL | CPU_NO_ACCESS), 1u);
    ASSERT_EQ(make_pool(b, 0, big, VIRTUAL | CPU_NO_ACCESS), 1u);
    EXPECT_EQ((uint64_t)a.as<pool_t>()->mem, GFX_GPU_WINDOW);
    EXPECT_EQ((uint64_t)b.as<pool_t>()->mem, GFX_GPU_WINDOW + big);
    // The two pools take 48 GiB, which leaves 16 GiB of the window, too little for a third of 24
    // GiB.
    EXPECT_EQ(make_pool(c, 0, big, VIRTUAL | CPU_NO_ACCESS), 0u);
    EXPECT_EQ(call(nvnp_nvnMemoryPoolMap, {a.a()}), 0u);
    call(nvnp_nvnMemoryPoolFinalize, {a.a()});
    EXPECT_EQ(a.as<pool_t>()->mem, nullptr);
    ASSERT_EQ(make_pool(c, 0, 0x10000, VIRTUAL | CPU_NO_ACCESS), 1u);   // first fit: the freed range
    EXPECT_EQ((uint64_t)c.as<pool_t>()->mem, GFX_GPU_WINDOW);
    // A live pool initialised again gives its range back first.
    ASSERT_EQ(make_pool(d, 0, 0x20000, VIRTUAL | CPU_NO_ACCESS), 1u);
    // If the second initialisation took a new range before giving back the old one, first fit
    // would place it further along and the old range would stay taken for good. The same address
    // twice shows that the release comes first.
    uint64_t dm = (uint64_t)d.as<pool_t>()->mem;
    ASSERT_EQ(make_pool(d, 0, 0x20000, VIRTUAL | CPU_NO_ACCESS), 1u);
    EXPECT_EQ((uint64_t)d.as<pool_t>()->mem, dm);
    // The window is shared by the whole process, so ranges left taken here would change the
    // addresses, or the success, of pools made by later tests.
    for (Obj<256>* p : {&b, &c, &d}) call(nvnp_nvnMemoryPoolFinalize, {p->a()});
}

TEST(nvn_pool, map_virtual_applies_nothing_unless_every_request_is_valid) {
    uint8_t* g = guest(0x20000);
    Obj<256> phys, virt;
    CpuPool cpu;
    ASSERT_EQ(make_pool(phys, A(g), 0x20000, PHYSICAL | CPU_NO_ACCESS | 0x20), 1u);
    ASSERT_EQ(make_pool(virt, 0, 0x40000, VIRTUAL | CPU_NO_ACCESS), 1u);
    // For such a pool mem is an address in the GPU window, which the CPU must not follow; the
    // guest's own storage is kept in game_mem. Finalize puts the storage address back into mem, as
    // the last check of this test shows.
    EXPECT_TRUE(gfx_in_gpu_window((uint64_t)phys.as<pool_t>()->mem));
    EXPECT_EQ(phys.as<pool_t>()->game_mem, g);
    EXPECT_EQ(phys.as<pool_t>()->span, 0x20000u);
    // The fields in use are the physical pool, the offset in it, the offset in the virtual pool
    // and the size. A physical pool of 0 asks for the range to be unmapped.
    const nvn_mapping_t ok = {phys.a(), 0, 0x10000, 0x10000, 0, 0}, unmap = {0, 0, 0x10000, 0x10000, 0, 0};
    const struct {
        nvn_mapping_t r;
        uint64_t want;
    } rows[] = {
        {ok, 1},
        {unmap, 1},
        {{phys.a(), 0, 0x100, 0x10000, 0, 0}, 0},                  // unaligned virtual offset
        {{phys.a(), 0, 0, 0x1000, 0, 0}, 0},                       // unaligned size
        {{phys.a(), 0, 0x30000, 0x20000, 0, 0}, 0},                // past the virtual pool
        {{phys.a(), 0x10000, 0, 0x20000, 0, 0}, 0},                // past the physical pool
        {{cpu.obj.a(), 0, 0, 0x10000, 0, 0}, 0},                    // not a physical source
        {{phys.a(), -0x10000, 0, 0x10000, 0, 0}, 0},               // negative offset
        {{phys.a(), 0, 0x10000, 0xfffffffffff00000ull, 0, 0}, 0},  // wraps
    };
    for (const auto& r : rows) {
        // The valid request comes first in the pair, so a body working through the requests one by
        // one would already have mapped it when it met the bad one. The single answer covers both:
        // 1 only if both are valid.
        nvn_mapping_t two[2] = {ok, r.r};
        EXPECT_EQ(call(nvnp_nvnMemoryPoolMapVirtual, {virt.a(), 2, A(two)}), r.want) << r.r.virtual_offset;
    }
    // No requests is a success, and the array may then be null. The count is signed: -1 is refused
    // and not taken for a huge number of requests.
    EXPECT_EQ(call(nvnp_nvnMemoryPoolMapVirtual, {virt.a(), 0, 0}), 1u);
    EXPECT_EQ(call(nvnp_nvnMemoryPoolMapVirtual, {virt.a(), (uint64_t)-1, A(&ok)}), 0u);
    EXPECT_EQ(call(nvnp_nvnMemoryPoolMapVirtual, {cpu.obj.a(), 1, A(&ok)}), 0u);   // not a virtual target
    call(nvnp_nvnMemoryPoolFinalize, {virt.a()});
    call(nvnp_nvnMemoryPoolFinalize, {phys.a()});
    EXPECT_EQ(phys.as<pool_t>()->mem, g);
}

TEST(nvn_pool, buffers_address_map_and_bounds) {
    CpuPool pool;
    uint8_t* g = guest(0x20000);
    Obj<256> win;
    ASSERT_EQ(make_pool(win, A(g), 0x20000, PHYSICAL | CPU_NO_ACCESS), 1u);
    Obj<64> bb;
    Obj<48> buf, wbuf;
    auto init = [&](Obj<48>& b, uint64_t pool_obj, int64_t off, uint64_t size) {
        call(nvnp_nvnBufferBuilderSetStorage, {bb.a(), pool_obj, (uint64_t)off, size});
        return call(nvnp_nvnBufferInitialize, {b.a(), bb.a()});
    };
    // Set before the defaults on purpose: the defaults must leave the device alone, so a guest may
    // make these two calls in either order.
    call(nvnp_nvnBufferBuilderSetDevice, {bb.a(), 0x77});
    call(nvnp_nvnBufferBuilderSetDefaults, {bb.a()});
    EXPECT_EQ(bb.as<buf_builder_t>()->dev, 0x77u);
    ASSERT_EQ(init(buf, pool.obj.a(), 256, 512), 1u);
    EXPECT_EQ(call(nvnp_nvnBufferGetAddress, {buf.a()}), A(pool.mem) + 256);
    EXPECT_EQ(call(nvnp_nvnBufferMap, {buf.a()}), A(pool.mem) + 256);
    EXPECT_EQ(call(nvnp_nvnBufferGetMemoryPool, {buf.a()}), pool.obj.a());
    // A refused buffer leaves the object byte for byte as it was, unlike a pool, which a refused
    // initialisation kills. Here 0x3ff00 + 0x200 = 0x40100 runs 0x100 past the pool's 0x40000.
    Obj<48> keep = buf;
    EXPECT_EQ(init(buf, pool.obj.a(), 0x3ff00, 0x200), 0u);   // past the pool: the object is left as it was
    EXPECT_EQ(memcmp(keep.b, buf.b, 48), 0);
    EXPECT_EQ(init(buf, pool.obj.a(), -1, 1), 0u);
    EXPECT_EQ(init(buf, 0, 0, 0), 0u);
    EXPECT_EQ(init(buf, pool.obj.a(), 0x40000, 0), 1u);   // empty, at the end
    ASSERT_EQ(init(wbuf, win.a(), 4096, 64), 1u);
    // Without a CPU view the buffer still has an address for the GPU, the pool's window address
    // plus 4096, but mapping it answers 0. A caller has to test the result of the map before
    // writing.
    EXPECT_EQ(call(nvnp_nvnBufferMap, {wbuf.a()}), 0u);
    EXPECT_EQ(call(nvnp_nvnBufferGetAddress, {wbuf.a()}), (uint64_t)win.as<pool_t>()->mem + 4096);
    call(nvnp_nvnBufferFinalize, {wbuf.a()});
    EXPECT_EQ(wbuf.as<buf_t>()->magic, 0u);
    // The successful empty buffer above replaced the old range in buf, so the 512 bytes are set up
    // again. The flush below ends exactly at 256 + 256 = 512 and passes; one byte more stops.
    ASSERT_EQ(init(buf, pool.obj.a(), 256, 512), 1u);
    call(nvnp_nvnBufferFlushMappedRange, {buf.a(), 256, 256});
    EXPECT_FATAL(call(nvnp_nvnBufferFlushMappedRange, {buf.a(), 256, 257}), "BufferFlushMappedRange 0x100\\+0x101 outside");
    EXPECT_FATAL(call(nvnp_nvnBufferFlushMappedRange, {buf.a(), (uint64_t)-8, 1}), "outside the buffer");
    call(nvnp_nvnMemoryPoolFinalize, {win.a()});
}

TEST(nvn_pool, pool_flushes_reach_the_memory_layer_clamped) {
    CpuPool pool(0x10000);
    const struct {
        int64_t off;
        uint64_t size;
        int calls;
        uint64_t want_size;
    } rows[] = {{0x100, 0x200, 1, 0x200}, {0xff00, 0x1000, 1, 0x100}, {-1, 16, 0, 0}, {0x10000, 16, 0, 0}};
    // A flush that begins inside the pool is cut at its end: from 0xff00 only 0x100 bytes remain
    // of the 0x1000 asked for. One that begins before the pool or at its end is dropped, and the
    // hook is not called at all.
    for (const auto& r : rows) {
        g_flushed = {};
        call(nvnp_nvnMemoryPoolFlushMappedRange, {pool.obj.a(), (uint64_t)r.off, r.size});
        EXPECT_EQ(g_flushed.n, r.calls) << r.off;
        if (r.calls) {
            EXPECT_EQ(g_flushed.pool, pool.p());
            EXPECT_EQ(g_flushed.off, (uint64_t)r.off);
            EXPECT_EQ(g_flushed.size, r.want_size);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Queues, syncs and events

TEST(nvn_queue, submissions_advance_the_fence_and_syncs_follow_it) {
    Obj<NVN_SIZE_QUEUE> q;
    Obj<64> qb, sync;
    call(nvnp_nvnQueueBuilderSetDefaults, {qb.a()});
    EXPECT_EQ(call(nvnp_nvnQueueBuilderGetQueueMemorySize, {qb.a()}), 0x54000u);
    // Three sizes of 1 byte come to one page of 4096 and not three, so they are not rounded up one
    // by one.
    call(nvnp_nvnQueueBuilderSetCommandMemorySize, {qb.a(), 1});
    call(nvnp_nvnQueueBuilderSetComputeMemorySize, {qb.a(), 1});
    call(nvnp_nvnQueueBuilderSetControlMemorySize, {qb.a(), 1});
    EXPECT_EQ(call(nvnp_nvnQueueBuilderGetQueueMemorySize, {qb.a()}), 4096u);
    ASSERT_EQ(call(nvnp_nvnQueueInitialize, {q.a(), qb.a()}), 1u);

    call(nvnp_nvnSyncInitialize, {sync.a(), 0});
    EXPECT_EQ(call(nvnp_nvnSyncWait, {sync.a(), 1000}), 2u);   // never fenced
    uint64_t f0 = nvn_fence_last(), s0 = nvn_submit_count();
    call(nvnp_nvnQueueSubmitCommands, {q.a(), 0, 0});
    EXPECT_EQ(nvn_fence_last(), f0 + 1);
    EXPECT_EQ(nvn_submit_count(), s0 + 1);
    // The null back end finishes a submission within the call, so the fence is already done when
    // submit returns and the waits below have nothing to wait for.
    EXPECT_EQ(gfx_backend()->fence_done(), nvn_fence_last());
    EXPECT_EQ(q.as<queue_t>()->submits, 1u);
    // A sync whose fence lies 100 past the last one stands for work that was never submitted.
    // Waiting must answer 2 here, and the back end 0 even with an endless timeout; anything else
    // would hang the guest for good.
    sync.as<sync_t>()->fenced = 1;
    sync.as<sync_t>()->fence = nvn_fence_last() + 100;
    EXPECT_EQ(call(nvnp_nvnSyncWait, {sync.a(), 1000000}), 2u);   // never submitted
    EXPECT_EQ(gfx_backend()->fence_wait(nvn_fence_last() + 100, ~0ull), 0);
    // Puts a fence that really is submitted in place of the one written by hand above, so the next
    // wait on the same sync answers 0.
    call(nvnp_nvnQueueFenceSync, {q.a(), sync.a(), 0, 0});
    EXPECT_EQ(call(nvnp_nvnSyncWait, {sync.a(), 1000000000}), 0u);
    call(nvnp_nvnQueueFinish, {q.a()});
    uint8_t err = 0xff;
    EXPECT_EQ(call(nvnp_nvnQueueGetError, {q.a(), A(&err)}), 0u);
    EXPECT_EQ(err, 0);
    EXPECT_FATAL(call(nvnp_nvnQueueSubmitCommands, {q.a(), (uint64_t)-1, A(&err)}), "QueueSubmitCommands with -1 handles");
    EXPECT_FATAL(call(nvnp_nvnQueueSubmitCommands, {q.a(), 1, 0}), "QueueSubmitCommands with 1 handles at \\(nil\\)");
}

TEST(nvn_queue, submit_wait_is_read_once_and_announced_once) {
    // Runs in a child process so that the variable does not reach the tests that follow. Exit code
    // 0 means that, over three submits, the line was found and the variable's name did not turn up
    // a second time after it.
    EXPECT_EXIT(
        {
            setenv("QUIL_SUBMIT_WAIT", "1", 1);
            Obj<NVN_SIZE_QUEUE> q;
            ::testing::internal::CaptureStderr();
            for (int i = 0; i < 3; i++) call(nvnp_nvnQueueSubmitCommands, {q.a(), 0, 0});
            std::string log = ::testing::internal::GetCapturedStderr();
            size_t first = log.find("QUIL_SUBMIT_WAIT: every submit waits for the GPU to finish it");
            exit(first != std::string::npos && log.find("QUIL_SUBMIT_WAIT", first + 1) == std::string::npos ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(nvn_queue, events_write_and_add_and_concurrent_adds_are_atomic) {
    CpuPool pool(0x10000);
    Obj<32> eb;
    Obj<64> ev, ev2;
    call(nvnp_nvnEventBuilderSetStorage, {eb.a(), pool.obj.a(), 0x40});
    ASSERT_EQ(call(nvnp_nvnEventInitialize, {ev.a(), eb.a()}), 1u);
    // The value lives in the pool's memory and not in the event object, so the guest can also read
    // it directly at offset 0x40.
    EXPECT_EQ((uint8_t*)ev.as<ev_t>()->val, pool.mem + 0x40);
    EXPECT_EQ(call(nvnp_nvnEventGetValue, {ev.a()}), 0u);
    call(nvnp_nvnEventSignal, {ev.a(), NVN_EVENT_SIGNAL_MODE_WRITE, 7});
    call(nvnp_nvnEventSignal, {ev.a(), NVN_EVENT_SIGNAL_MODE_ADD, 3});
    EXPECT_EQ(call(nvnp_nvnEventGetValue, {ev.a()}), 10u);
    call(nvnp_nvnEventSignal, {ev.a(), 5, 0xFFFFFFFF});   // any other mode writes; read zero-extended
    EXPECT_EQ(call(nvnp_nvnEventGetValue, {ev.a()}), 0xFFFFFFFFu);
    // Set back to 0, so that the four threads with 20000 adds each must end at exactly 80000. An
    // add done as a separate read and write would lose some of them and end lower.
    call(nvnp_nvnEventSignal, {ev.a(), NVN_EVENT_SIGNAL_MODE_WRITE, 0});
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
        ts.emplace_back([&] {
            for (int i = 0; i < 20000; i++) call(nvnp_nvnEventSignal, {ev.a(), NVN_EVENT_SIGNAL_MODE_ADD, 1});
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(call(nvnp_nvnEventGetValue, {ev.a()}), 80000u);

    uint8_t* g = guest(0x10000);
    Obj<256> win;
    // An event needs storage that the CPU can write. A pool without a CPU view is refused, and so
    // is the builder after its defaults, which leave it without a pool.
    ASSERT_EQ(make_pool(win, A(g), 0x10000, PHYSICAL | CPU_NO_ACCESS), 1u);
    call(nvnp_nvnEventBuilderSetStorage, {eb.a(), win.a(), 0});
    EXPECT_EQ(call(nvnp_nvnEventInitialize, {ev2.a(), eb.a()}), 0u);
    call(nvnp_nvnEventBuilderSetDefaults, {eb.a()});
    EXPECT_EQ(call(nvnp_nvnEventInitialize, {ev2.a(), eb.a()}), 0u);
    call(nvnp_nvnMemoryPoolFinalize, {win.a()});
}

// ---------------------------------------------------------------------------------------------
// The null back end

namespace {

// A hand-made stream of records: BEGIN, the records, END.
struct Stream {
    // The records lie one after another in 8-byte words. The vector may move while it grows, so
    // its address is taken only in submit, after the last record.
    std::vector<uint64_t> w;
    Stream() { rec(OP_BEGIN, {}); }
    template <class T>
    Stream& add(uint32_t op, const T& p, const void* extra = nullptr, size_t n = 0) {
        // The fixed part of a record comes first and its variable data, such as the bytes of a
        // uniform update, directly after it. The record's size is made from what is really passed
        // here, so a test can give a fixed part that claims more than it carries.
        std::vector<uint8_t> b(sizeof p + n);
        memcpy(b.data(), &p, sizeof p);
        if (n) memcpy(b.data() + sizeof p, extra, n);
        return rec(op, b);
    }
    Stream& rec(uint32_t op, const std::vector<uint8_t>& payload) {
        // The size in the header counts the header's own 8 bytes: an empty payload gives 8, and a
        // 16-byte update with 8 bytes of data gives 32. Dividing by 8 needs a whole number of
        // words, and resize fills any padding with zeroes.
        uint32_t size = rec_size(payload.size());
        size_t at = w.size();
        w.resize(at + size / 8);
        op_hdr h = {op, size};
        memcpy(&w[at], &h, 8);
        if (!payload.empty()) memcpy((uint8_t*)&w[at] + 8, payload.data(), payload.size());
        return *this;
    }
    // Appends END itself, so a stream is meant to be submitted once. The command handle is simply
    // the address of the first word, and the stream has to outlive the call.
    uint64_t submit() {
        rec(OP_END, {});
        uint64_t h = A(w.data());
        return gfx_null_backend.submit(&h, 1);
    }
};

}  // namespace

TEST(nvn_null, records_outside_every_pool_stop_naming_the_record) {
    CpuPool pool(0x10000);
    // This address is 0x10000 past the end of the pool. It must lie in no other live pool either,
    // since the check looks through all of them; a pool left over from another test could make
    // these records pass.
    uint64_t P = A(pool.mem), out = A(pool.mem) + 0x20000;
    // Payloads are written as plain words in the order of the record's fields: source, target and
    // size for a copy. The third word of the uniform update is the 8 bytes of data that its size
    // announces, so that its length is right and only the address can be refused.
    const struct {
        uint32_t op;
        std::vector<uint64_t> payload;
        const char* msg;
    } rows[] = {
        {OP_COPY_B2B, {out, P, 16}, "buffer copy source at 0x[0-9a-f]+ \\(16 bytes\\) is in no memory pool"},
        {OP_COPY_B2B, {P, out, 16}, "buffer copy target at"},
        {OP_COPY_B2B, {P + 0xfff8, P, 16}, "buffer copy source at"},   // runs past the pool's end
        {OP_UPDATE_UB, {out, 8, 0}, "uniform update at 0x[0-9a-f]+ \\(8 bytes\\)"},
        {OP_REPORT_COUNTER, {0, out}, "counter report at 0x[0-9a-f]+ \\(16 bytes\\)"},
        {OP_CLEAR_BUF, {out, 64, 0}, "buffer fill at 0x[0-9a-f]+ \\(64 bytes\\)"},
        {OP_SIGNAL_EVENT, {out, 0}, "event signal at"},
    };
    for (const auto& r : rows) {
        std::vector<uint8_t> b(r.payload.size() * 8);
        memcpy(b.data(), r.payload.data(), b.size());
        EXPECT_FATAL(Stream().rec(r.op, b).submit(), std::string("null back end: ") + r.msg);
    }
}

TEST(nvn_null, corrupt_records_stop_instead_of_reading_past_them) {
    CpuPool pool(0x10000);
    Stream zero;
    // The low half of the word is the op and the high half, the size, is 0. A reader that moved on
    // by the size alone would stand on this record for ever.
    zero.w.push_back((uint64_t)OP_BARRIER);   // size 0
    EXPECT_FATAL(zero.submit(), "corrupt command record at 0x[0-9a-f]+ \\(op 28 size 0\\)");
    Stream short_copy;
    short_copy.rec(OP_COPY_B2B, std::vector<uint8_t>(8));   // a 16-byte copy record
    EXPECT_FATAL(short_copy.submit(), "corrupt command record .* \\(op 6 size 16\\)");
    // The record carries 8 bytes of header, 16 of fixed fields and 8 of data, 32 in all. Trusting
    // the claimed 64 bytes would copy whatever lies behind the record into the pool.
    p_update_ub ub = {A(pool.mem), 64};   // claims 64 bytes, carries 8
    uint8_t eight[8] = {};
    EXPECT_FATAL(Stream().add(OP_UPDATE_UB, ub, eight, 8).submit(), "uniform update of 64 bytes in a record of 32 bytes");
    // Size 8 is right for a record without payload, so it is the op number that is refused here.
    EXPECT_FATAL(Stream().rec(55, {}).submit(), "corrupt command record .* \\(op 55 size 8\\)");
}

TEST(nvn_null, memory_records_take_effect_in_stream_order) {
    CpuPool pool(0x10000);
    uint8_t* m = pool.mem;
    uint64_t P = A(m);
    uint8_t* g = guest(0x10000);
    Obj<256> win;
    ASSERT_EQ(make_pool(win, A(g), 0x10000, PHYSICAL | CPU_NO_ACCESS), 1u);
    // A window address that the CPU cannot follow. Records that name it are passed over before any
    // bounds check, which is why the fill of 1 MiB in this 64 KiB pool below does not stop the
    // run.
    uint64_t W = (uint64_t)win.as<pool_t>()->mem;
    Obj<64> sync;
    // Patterns that must survive: the first sits where a copy from the window would land, the
    // second shows how far the fill of 6 bytes reaches.
    memset(m + 0x500, 0x5C, 16);
    memset(m + 0x600, 0xEE, 8);
    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint64_t t0 = rt_ticks();
    Stream s;
    // The order shows in the results. The write of 0x99 followed by an add of 5 gives 0x9e. The 16
    // bytes go to 0x100, are copied to 0x200, and then the first four there are replaced by 13 to
    // 16; were the copy done last, 1 to 4 would stand there again.
    s.add(OP_SIGNAL_EVENT, p_signal_event{P, NVN_EVENT_SIGNAL_MODE_WRITE, 0x99})
        .add(OP_SIGNAL_EVENT, p_signal_event{P, NVN_EVENT_SIGNAL_MODE_ADD, 5})
        .add(OP_UPDATE_UB, p_update_ub{P + 0x100, 16}, data, 16)
        .add(OP_COPY_B2B, p_copy_b2b{P + 0x100, P + 0x200, 16})
        .add(OP_UPDATE_UB, p_update_ub{P + 0x200, 4}, data + 12, 4)
        .add(OP_REPORT_COUNTER, p_report_counter{7, P + 0x300})
        .add(OP_COPY_B2B, p_copy_b2b{W, P + 0x500, 16})   // no CPU view: the target stays
        .add(OP_COPY_B2B, p_copy_b2b{P + 0x100, W, 16})   // neither looked up nor done
        .add(OP_UPDATE_UB, p_update_ub{W + 8, 16}, data, 16)
        .add(OP_REPORT_COUNTER, p_report_counter{0, W})
        .add(OP_CLEAR_BUF, p_clear_buf{P + 0x600, 6, 0xA1B2C3D4, 0})
        .add(OP_CLEAR_BUF, p_clear_buf{P + 0x700, 0, 0x1, 0})
        .add(OP_CLEAR_BUF, p_clear_buf{W, 1 << 20, 0x1, 0})
        .add(OP_FENCE_SYNC, p_fence_sync{sync.a(), 0, 0})
        .add(OP_DRAW, p_draw{4, 0, 3, 0, 1, 0});
    uint64_t f0 = gfx_null_backend.fence_done();
    EXPECT_EQ(s.submit(), f0 + 1);
    uint64_t t1 = rt_ticks();
    EXPECT_EQ(*(uint32_t*)m, 0x9eu);
    EXPECT_EQ(memcmp(m + 0x100, data, 16), 0);
    EXPECT_EQ(memcmp(m + 0x200, data + 12, 4), 0);   // the later update wins
    EXPECT_EQ(memcmp(m + 0x204, data + 4, 12), 0);
    NVNcounterData c;
    memcpy(&c, m + 0x300, sizeof c);
    EXPECT_EQ(c.counter, 0u);
    // One tick of slack on either side allows for the clock reading and the record's timestamp
    // being rounded differently.
    EXPECT_GE(c.timestamp + 1, t0);
    EXPECT_LE(c.timestamp, t1 + 1);
    for (int i = 0; i < 16; i++) EXPECT_EQ(m[0x500 + i], 0x5C) << i;
    EXPECT_EQ(*(uint32_t*)(m + 0x600), 0xA1B2C3D4u);   // one whole word of six bytes
    EXPECT_EQ(m[0x604], 0xEE);
    EXPECT_EQ(sync.as<sync_t>()->fenced, 1u);
    EXPECT_EQ(sync.as<sync_t>()->fence, 0u);
    // A submission without commands still takes a fence, the second one since f0. The one after
    // it, f0 + 3, was never handed out, so waiting for it answers 0 at once in spite of the
    // endless timeout.
    EXPECT_EQ(gfx_null_backend.submit(nullptr, 0), f0 + 2);
    EXPECT_EQ(gfx_null_backend.fence_wait(f0 + 2, 0), 1);
    EXPECT_EQ(gfx_null_backend.fence_wait(f0 + 3, ~0ull), 0);
    call(nvnp_nvnMemoryPoolFinalize, {win.a()});
}

TEST(nvn_null, the_choice_is_made_once_and_presents_count_frames) {
    EXPECT_STREQ(gfx_backend()->name, "null");
    // The configuration now names another back end, but the choice was made at the first call and
    // must not change under objects already in use. The value is put back two lines further on for
    // the tests that follow.
    rt_config()->gpu = "vulkan";
    EXPECT_STREQ(gfx_backend()->name, "null");
    rt_config()->gpu = "null";
    uint64_t f = gfx_stats().frames;
    gfx_backend()->present(nullptr, nullptr, 0);
    EXPECT_EQ(gfx_stats().frames, f + 1);
}

// ---------------------------------------------------------------------------------------------
// Textures and views

namespace {

// Each test gets its own pool and one builder, which lives for the whole test. builder() starts
// from the defaults each time, so anything more, such as packaged data, has to be set between
// builder() and init().
struct nvn_tex : ::testing::Test {
    CpuPool pool{0x80000};
    Obj<128> tb;
    void builder(int32_t format, uint32_t w, uint32_t h, uint32_t levels, uint64_t pool_obj, int64_t off) {
        call(nvnp_nvnTextureBuilderSetDefaults, {tb.a()});
        call(nvnp_nvnTextureBuilderSetSize2D, {tb.a(), w, h});
        call(nvnp_nvnTextureBuilderSetLevels, {tb.a(), levels});
        call(nvnp_nvnTextureBuilderSetFormat, {tb.a(), (uint64_t)format});
        call(nvnp_nvnTextureBuilderSetStorage, {tb.a(), pool_obj, (uint64_t)off});
    }
    uint64_t init(Obj<128>& t) { return call(nvnp_nvnTextureInitialize, {t.a(), tb.a()}); }
};

}  // namespace

TEST_F(nvn_tex, builder_defaults_and_stored_modes) {
    call(nvnp_nvnTextureBuilderSetDevice, {tb.a(), 0x99});
    call(nvnp_nvnTextureBuilderSetDefaults, {tb.a()});
    EXPECT_EQ(call(nvnp_nvnTextureBuilderGetDevice, {tb.a()}), 0x99u);
    EXPECT_EQ(call(nvnp_nvnTextureBuilderGetTarget, {tb.a()}), 1u);
    // One check for four values: the product is 1 when width, height, depth and level count are
    // all 1.
    EXPECT_EQ(call(nvnp_nvnTextureBuilderGetWidth, {tb.a()}) * call(nvnp_nvnTextureBuilderGetHeight, {tb.a()}) *
                  call(nvnp_nvnTextureBuilderGetDepth, {tb.a()}) * call(nvnp_nvnTextureBuilderGetLevels, {tb.a()}),
              1u);
    EXPECT_EQ(call(nvnp_nvnTextureBuilderGetFormat, {tb.a()}), 0u);
    int32_t s[4] = {};
    call(nvnp_nvnTextureBuilderGetSwizzle, {tb.a(), A(&s[0]), A(&s[1]), A(&s[2]), A(&s[3])});
    EXPECT_EQ(std::vector<int32_t>(s, s + 4), (std::vector<int32_t>{2, 3, 4, 5}));
    // The depth-stencil mode getters answer what was stored.
    EXPECT_EQ(call(nvnp_nvnTextureBuilderGetDepthStencilMode, {tb.a()}), 0u);
    call(nvnp_nvnTextureBuilderSetDepthStencilMode, {tb.a(), 1});
    EXPECT_EQ(call(nvnp_nvnTextureBuilderGetDepthStencilMode, {tb.a()}), 1u);
    call(nvnp_nvnTextureBuilderSetFormat, {tb.a(), 37});
    call(nvnp_nvnTextureBuilderSetStorage, {tb.a(), pool.obj.a(), 0});
    Obj<128> t;
    ASSERT_EQ(init(t), 1u);
    // The texture takes over the mode the builder had when it was initialised, and its debug id is
    // the serial it was given then.
    EXPECT_EQ(call(nvnp_nvnTextureGetDepthStencilMode, {t.a()}), 1u);
    EXPECT_EQ(call(nvnp_nvnTextureGetRawStorageClass, {t.a()}), 1u);
    EXPECT_EQ(call(nvnp_nvnTextureGetDebugID, {t.a()}), t.as<tex_t>()->serial);
    call(nvnp_nvnTextureFinalize, {t.a()});
    call(nvnp_nvnTextureBuilderSetTarget, {tb.a(), NVN_TEXTURE_TARGET_BUFFER});
    EXPECT_EQ(call(nvnp_nvnTextureBuilderGetStorageClass, {tb.a()}), 0u);
    EXPECT_FATAL(call(nvnp_nvnTextureBuilderSetDepthStencilMode, {tb.a(), 2}), "invalid depth-stencil mode 2");
    EXPECT_FATAL(call(nvnp_nvnTextureBuilderSetSwizzle, {tb.a(), 2, 3, 6, 5}), "invalid texture swizzle 6");
}

TEST_F(nvn_tex, live_table_follows_initialisation_and_release) {
    builder(37, 16, 16, 1, pool.obj.a(), 0x1000);
    Obj<128> a, b;
    ASSERT_EQ(init(a), 1u);
    uint64_t s1 = a.as<tex_t>()->serial;
    // Initialising without Finalize releases the first life of the object and gives it a higher
    // serial, so data kept for the old serial cannot be taken for the new texture.
    ASSERT_EQ(init(a), 1u);   // again without Finalize: released, new serial
    EXPECT_GT(a.as<tex_t>()->serial, s1);
    ASSERT_EQ(init(b), 1u);   // same storage address
    tex_t got;
    ASSERT_EQ(nvn_tex_live_at(A(pool.mem) + 0x1000, &got), 1);
    EXPECT_EQ(got.serial, b.as<tex_t>()->serial);
    // Both textures use the same storage address, and the table answers with the newer one, b.
    // Releasing the older texture must not remove the entry that now belongs to b.
    call(nvnp_nvnTextureFinalize, {a.a()});
    ASSERT_EQ(nvn_tex_live_at(A(pool.mem) + 0x1000, &got), 1);
    EXPECT_EQ(got.serial, b.as<tex_t>()->serial);
    call(nvnp_nvnTextureFinalize, {b.a()});
    EXPECT_EQ(nvn_tex_live_at(A(pool.mem) + 0x1000, &got), 0);
    EXPECT_EQ(nvn_tex_live_at(0, &got), 0);
    EXPECT_EQ(b.as<tex_t>()->magic, 0u);
    EXPECT_NE(b.as<tex_t>()->serial, 0u);   // kept by Finalize
    // A pool without CPU storage: no address, no entry.
    Obj<256> none;
    // The pool object is all zeroes and was never initialised. The texture is still accepted, but
    // with no address there is nothing to enter it under in the live table.
    builder(37, 16, 16, 1, none.a(), 0);
    ASSERT_EQ(init(a), 1u);
    EXPECT_EQ(a.as<tex_t>()->mem, nullptr);
}

TEST_F(nvn_tex, packaged_data_is_copied_within_the_pool_only) {
    std::vector<uint8_t> data(0x10000);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(7 * i + 3);
    builder(37, 4, 4, 1, pool.obj.a(), 0x20000);
    // Set after builder(), whose defaults come first. The copy happens during init, so the data
    // has to stay valid only until then.
    call(nvnp_nvnTextureBuilderSetPackagedTextureData, {tb.a(), A(data.data())});
    Obj<128> t;
    ASSERT_EQ(init(t), 1u);
    // The length comes from the layout that init worked out and not from the builder, which was
    // never told how much data there is. The byte behind it must still be 0.
    uint64_t n = t.as<tex_t>()->L.size;
    EXPECT_EQ(memcmp(pool.mem + 0x20000, data.data(), n), 0);
    EXPECT_EQ(pool.mem[0x20000 + n], 0);
    // Storage that the copy would overrun, and storage without a CPU view.
    builder(37, 128, 128, 1, pool.obj.a(), 0x7f000);
    call(nvnp_nvnTextureBuilderSetPackagedTextureData, {tb.a(), A(data.data())});
    // 128 x 128 texels of 4 bytes are 0x10000 bytes; from offset 0x7f000 they would end at
    // 0x8f000, past the pool's 0x80000.
    EXPECT_FATAL(init(t), "packaged texture data of 0x10000 bytes at offset 0x7f000 does not fit pool");
    uint8_t* g = guest(0x10000);
    Obj<256> win;
    ASSERT_EQ(make_pool(win, A(g), 0x10000, PHYSICAL | CPU_NO_ACCESS), 1u);
    builder(37, 4, 4, 1, win.a(), 0);
    call(nvnp_nvnTextureBuilderSetPackagedTextureData, {tb.a(), A(data.data())});
    EXPECT_FATAL(init(t), "packaged texture data without CPU-visible storage");
    call(nvnp_nvnMemoryPoolFinalize, {win.a()});
}

TEST_F(nvn_tex, views_offsets_and_compare) {
    builder(37, 40, 128, 8, pool.obj.a(), 0);
    Obj<128> t;
    ASSERT_EQ(init(t), 1u);
    Obj<16> v, w;
    call(nvnp_nvnTextureViewSetDefaults, {v.a()});
    EXPECT_EQ(call(nvnp_nvnTextureGetViewOffset, {t.a(), v.a()}), 0u);
    // No view at all counts as a default view, the whole texture from offset 0.
    EXPECT_EQ(call(nvnp_nvnTextureGetViewOffset, {t.a(), 0}), 0u);
    call(nvnp_nvnTextureViewSetLevels, {v.a(), 1, 2});
    // Level 1 begins after level 0: 40 texels of 4 bytes are 160 bytes, rounded up to 192 by the
    // 64-byte width of a GOB, and 192 x 128 rows = 0x6000. The builder must give the same offset
    // before any texture exists.
    EXPECT_EQ(call(nvnp_nvnTextureGetViewOffset, {t.a(), v.a()}), 0x6000u);
    EXPECT_EQ(call(nvnp_nvnTextureBuilderGetViewOffset, {tb.a(), v.a()}), 0x6000u);
    call(nvnp_nvnTextureViewSetDefaults, {w.a()});
    call(nvnp_nvnTextureViewSetLevels, {w.a(), 1, 2});
    w.b[8] = 99;   // a format without its set-bit does not count
    EXPECT_EQ(call(nvnp_nvnTextureViewCompare, {v.a(), w.a()}), 1u);
    call(nvnp_nvnTextureViewSetFormat, {w.a(), 38});
    EXPECT_EQ(call(nvnp_nvnTextureViewCompare, {v.a(), w.a()}), 0u);
    int32_t f = 0;
    EXPECT_EQ(call(nvnp_nvnTextureViewGetFormat, {w.a(), A(&f)}), 1u);
    EXPECT_EQ(f, 38);
    call(nvnp_nvnTextureViewSetSwizzle, {v.a(), 5, 4, 3, 2});
    int32_t s[4];
    EXPECT_EQ(call(nvnp_nvnTextureViewGetSwizzle, {v.a(), A(&s[0]), A(&s[1]), A(&s[2]), A(&s[3])}), 1u);
    EXPECT_EQ(s[0] * 1000 + s[1] * 100 + s[2] * 10 + s[3], 5432);
    // Each value is one past what its field in the 16-byte view can hold. Without the stop, level
    // 256 would be stored in a byte as 0 and the view would show another level without a word.
    const struct {
        GuestFn fn;
        uint64_t a, b;
        const char* msg;
    } bad[] = {
        {nvnp_nvnTextureViewSetLevels, 256, 1, "texture view levels 256/1"},
        {nvnp_nvnTextureViewSetLayers, 1, 0x10000, "texture view layers 1/65536"},
        {nvnp_nvnTextureViewSetFormat, 0x10000, 0, "texture view format 65536"},
        {nvnp_nvnTextureViewSetTarget, 256, 0, "texture view target 256"},
        {nvnp_nvnTextureViewSetDepthStencilMode, 2, 0, "invalid texture view depth-stencil mode 2"},
    };
    for (const auto& r : bad) EXPECT_FATAL(call(r.fn, {v.a(), r.a, r.b}), r.msg);
}

TEST_F(nvn_tex, texel_transfers_use_tight_strides_and_check_given_ones) {
    builder(72, 64, 64, 1, pool.obj.a(), 0);   // BC3: 4x4 blocks of 16 bytes
    Obj<128> t;
    ASSERT_EQ(init(t), 1u);
    // The region is 10 x 10 texels, which touches 3 x 3 blocks, as a block begun counts whole. The
    // tight row stride is thus 3 x 16 = 48 bytes and the image stride 3 x 48 = 144.
    const NVNcopyRegion r = {0, 0, 0, 10, 10, 1};
    std::vector<uint8_t> buf(512, 0xAB);
    call(nvnp_nvnTextureReadTexels, {t.a(), 0, A(&r), A(buf.data())});
    // Row stride 48, image stride 144: the back end clears three block rows, nothing more.
    for (size_t i = 0; i < buf.size(); i++) ASSERT_EQ(buf[i], i < 144 ? 0 : 0xAB) << i;
    std::fill(buf.begin(), buf.end(), 0xAB);
    // With a row stride of 64 the three block rows cover 3 x 64 = 192 bytes, gaps included. The
    // rest up to the image stride of 256 is not touched, since the region has one layer only.
    call(nvnp_nvnTextureReadTexelsStrided, {t.a(), 0, A(&r), A(buf.data()), 64, 256});
    for (size_t i = 0; i < buf.size(); i++) ASSERT_EQ(buf[i], i < 192 ? 0 : 0xAB) << i;
    // One byte less than the 48 of a tight row; the call after this one does the same to the image
    // stride, 143 for 144.
    EXPECT_FATAL(call(nvnp_nvnTextureReadTexelsStrided, {t.a(), 0, A(&r), A(buf.data()), 47, 0}),
                 "ReadTexels: stride smaller than the region");
    EXPECT_FATAL(call(nvnp_nvnTextureWriteTexelsStrided, {t.a(), 0, A(&r), A(buf.data()), 48, 143}),
                 "WriteTexels: stride smaller than the region");
    Obj<16> v;
    call(nvnp_nvnTextureViewSetFormat, {v.a(), 37});
    EXPECT_FATAL(call(nvnp_nvnTextureWriteTexels, {t.a(), v.a(), A(&r), A(buf.data())}),
                 "format-reinterpreting view not supported");
    const NVNcopyRegion neg = {0, 0, 0, -1, 4, 1};
    EXPECT_FATAL(call(nvnp_nvnTextureReadTexels, {t.a(), 0, A(&neg), A(buf.data())}), "ReadTexels: region -1x4x1");
    // The depth of 0x7fffffff layers times an image stride of 2^40 comes to about 2^71, which does
    // not fit in 64 bits. A wrapped product would look like a small transfer and pass a bounds
    // check.
    const NVNcopyRegion huge = {0, 0, 0, 4, 4, 0x7fffffff};
    EXPECT_FATAL(call(nvnp_nvnTextureReadTexelsStrided, {t.a(), 0, A(&huge), A(buf.data()), 16, 1ull << 40}), "wraps");
    // A texture of format 0 can be initialised, but its texels have no known size, so a transfer
    // has to stop before it works out a stride.
    builder(0, 4, 4, 1, pool.obj.a(), 0);
    Obj<128> none;
    ASSERT_EQ(init(none), 1u);
    EXPECT_FATAL(call(nvnp_nvnTextureReadTexels, {none.a(), 0, A(&r), A(buf.data())}), "ReadTexels: unknown format 0");
}

// ---------------------------------------------------------------------------------------------
// Samplers and programs

TEST(nvn_sampler, defaults_border_conversions_and_debug_ids) {
    Obj<96> b;
    Obj<48> s, s2;
    call(nvnp_nvnSamplerBuilderSetDevice, {b.a(), 0x55});
    call(nvnp_nvnSamplerBuilderSetDefaults, {b.a()});
    EXPECT_EQ(call(nvnp_nvnSamplerBuilderGetDevice, {b.a()}), 0x55u);
    const samp_par& p = b.as<samp_builder_t>()->p;
    EXPECT_EQ(p.minf, 4);
    EXPECT_EQ(p.cmp_func, 2);
    EXPECT_EQ(p.lod_min, -1000.0f);
    EXPECT_EQ(p.aniso, 1.0f);
    call(nvnp_nvnSamplerBuilderGetLodBias, {b.a()});
    EXPECT_EQ(fresult(), 0.0f);
    // A float result also clears the upper part of its register, so old bits left in v0 must be
    // gone.
    EXPECT_EQ(t_cpu.v[0] >> 32, 0u);
    // The builder keeps the border colour as floats, whichever setter is used. Whole numbers up to
    // 2^24 pass through unchanged, as here; 2^24 + 1 = 16777217 has no float of its own and comes
    // back as 16777216 below.
    const int32_t in[4] = {-1, 2, 3, 300};
    call(nvnp_nvnSamplerBuilderSetBorderColori, {b.a(), A(in)});
    int32_t out[4] = {};
    call(nvnp_nvnSamplerBuilderGetBorderColori, {b.a(), A(out)});
    EXPECT_EQ(memcmp(in, out, sizeof in), 0);
    const int32_t big[4] = {16777217, -16777217, INT32_MAX, 0};
    call(nvnp_nvnSamplerBuilderSetBorderColori, {b.a(), A(big)});
    call(nvnp_nvnSamplerBuilderGetBorderColori, {b.a(), A(out)});
    EXPECT_EQ(out[0], 16777216);   // the nearest float's value
    EXPECT_EQ(out[1], -16777216);
    EXPECT_EQ(out[2], INT32_MAX);   // 2^31 saturates
    const uint32_t uin[4] = {0xFFFFFFFFu, 1, 0, 7};
    call(nvnp_nvnSamplerBuilderSetBorderColorui, {b.a(), A(uin)});
    uint32_t uout[4];
    call(nvnp_nvnSamplerBuilderGetBorderColorui, {b.a(), A(uout)});
    EXPECT_EQ(uout[0], 0u);   // 2^32 as a 64-bit integer, low 32 bits kept
    EXPECT_EQ(uout[3], 7u);
    call(nvnp_nvnSamplerBuilderSetLodSnap, {b.a()}, {0.5f});
    call(nvnp_nvnSamplerBuilderGetLodSnap, {b.a()});
    EXPECT_EQ(fresult(), 0.5f);
    EXPECT_FATAL(call(nvnp_nvnSamplerBuilderSetReductionFilter, {b.a(), 3}), "invalid sampler reduction 3");

    ASSERT_EQ(call(nvnp_nvnSamplerInitialize, {s.a(), b.a()}), 1u);
    ASSERT_EQ(call(nvnp_nvnSamplerInitialize, {s2.a(), b.a()}), 1u);
    EXPECT_EQ(call(nvnp_nvnSamplerCompare, {s.a(), s2.a()}), 1u);
    // The debug id is a number handed out at initialisation and not the object's address. Two
    // samplers with equal settings compare as equal and still have different ids.
    uint64_t id1 = call(nvnp_nvnSamplerGetDebugID, {s.a()}), id2 = call(nvnp_nvnSamplerGetDebugID, {s2.a()});
    EXPECT_NE(id1, 0u);
    EXPECT_NE(id1, id2);
    EXPECT_NE(id1, s.a());
    call(nvnp_nvnSamplerFinalize, {s.a()});
    // Finalize clears the id. The next initialisation takes a number above id2 and does not use
    // the old one again, so an id never points to two samplers.
    EXPECT_EQ(call(nvnp_nvnSamplerGetDebugID, {s.a()}), 0u);
    call(nvnp_nvnSamplerInitialize, {s.a(), b.a()});
    EXPECT_GT(call(nvnp_nvnSamplerGetDebugID, {s.a()}), id2);
}

TEST(nvn_sampler, program_shaders_take_a_new_serial_each_time) {
    Obj<192> prog;
    ASSERT_EQ(call(nvnp_nvnProgramInitialize, {prog.a(), 0}), 1u);
    prog_t* p = prog.as<prog_t>();
    EXPECT_EQ(p->serial, 0u);
    // A program without stages is valid and still takes a serial, so 0 is left to mean that no
    // shaders were set.
    EXPECT_EQ(call(nvnp_nvnProgramSetShaders, {prog.a(), 0, 0}), 1u);
    uint64_t s1 = p->serial;
    EXPECT_NE(s1, 0u);
    const NVNshaderData sd[2] = {{0x1000, 0x2000}, {0x3000, 0x4000}};
    EXPECT_EQ(call(nvnp_nvnProgramSetShaders, {prog.a(), 2, A(sd)}), 1u);
    EXPECT_GT(p->serial, s1);
    EXPECT_EQ(p->nstage, 2u);
    EXPECT_EQ(p->sd[1].control, 0x4000u);
    uint64_t s2 = p->serial;
    // Seven stages are too many, and one stage without an array has no data. Both are refused with
    // 0 before anything in the program changes, so its serial and its shaders remain those of the
    // last good call.
    EXPECT_EQ(call(nvnp_nvnProgramSetShaders, {prog.a(), 7, A(sd)}), 0u);
    EXPECT_EQ(call(nvnp_nvnProgramSetShaders, {prog.a(), 1, 0}), 0u);
    EXPECT_EQ(p->serial, s2);   // refused: unchanged
    const shader_data_ext ext[1] = {{0x5000, 0x6000, 0}};
    EXPECT_EQ(call(nvnp_nvnProgramSetShadersExt, {prog.a(), 1, A(ext)}), 1u);
    EXPECT_EQ(p->sd[0].data, 0x5000u);
    // The third field of the extended form has to be 0. Any other value stops the run, for its
    // meaning is not known and ignoring it could give a wrong picture.
    const shader_data_ext bad[1] = {{0x5000, 0x6000, 9}};
    EXPECT_FATAL(call(nvnp_nvnProgramSetShadersExt, {prog.a(), 1, A(bad)}), "unknown non-zero field 0x9 in stage 0");
    EXPECT_FATAL(call(nvnp_nvnProgramGetSubtileSize, {prog.a()}), "signature not identified");
    call(nvnp_nvnProgramFinalize, {prog.a()});
    EXPECT_EQ(p->serial, 0u);
    EXPECT_EQ(p->magic, 0u);
}

// ---------------------------------------------------------------------------------------------
// State objects

TEST(nvn_state, defaults_and_packed_fields) {
    Obj<8> ds, blend;
    Obj<4> color, mask, poly, va;
    Obj<24> ms;
    call(nvnp_nvnDepthStencilStateSetDefaults, {ds.a()});
    EXPECT_EQ(ds.as<ds_st>()->v, 0x88888c40aull);
    EXPECT_EQ(call(nvnp_nvnDepthStencilStateGetDepthTestEnable, {ds.a()}), 0u);
    EXPECT_EQ(call(nvnp_nvnDepthStencilStateGetDepthWriteEnable, {ds.a()}), 1u);
    EXPECT_EQ(call(nvnp_nvnDepthStencilStateGetDepthFunc, {ds.a()}), 2u);
    // The face argument is a mask of bits 1 and 2, so 3 sets both sides and the next call changes
    // side 2 alone. Reading with 3 can give only one value and takes side 1, hence 5.
    call(nvnp_nvnDepthStencilStateSetStencilFunc, {ds.a(), 3, 5});
    call(nvnp_nvnDepthStencilStateSetStencilFunc, {ds.a(), 2, 6});
    EXPECT_EQ(call(nvnp_nvnDepthStencilStateGetStencilFunc, {ds.a(), 1}), 5u);
    EXPECT_EQ(call(nvnp_nvnDepthStencilStateGetStencilFunc, {ds.a(), 3}), 5u);
    EXPECT_EQ(call(nvnp_nvnDepthStencilStateGetStencilFunc, {ds.a(), 2}), 6u);
    call(nvnp_nvnDepthStencilStateSetStencilOp, {ds.a(), 2, 3, 4, 5});
    int32_t op[3];
    call(nvnp_nvnDepthStencilStateGetStencilOp, {ds.a(), 2, A(&op[0]), A(&op[1]), A(&op[2])});
    // The three values are read as the digits of one number, so a swap between them shows too: 345
    // and not, say, 354. Side 1 still has its defaults, 111.
    EXPECT_EQ(op[0] * 100 + op[1] * 10 + op[2], 345);
    call(nvnp_nvnDepthStencilStateGetStencilOp, {ds.a(), 1, A(&op[0]), A(&op[1]), A(&op[2])});
    EXPECT_EQ(op[0] * 100 + op[1] * 10 + op[2], 111);

    call(nvnp_nvnBlendStateSetDefaults, {blend.a()});
    EXPECT_EQ(blend.as<blend_st>()->v, 0x481040410ull);
    // The target has three bits: 13 & 7 = 5. Values that are too large are cut here and do not
    // stop the run.
    call(nvnp_nvnBlendStateSetBlendTarget, {blend.a(), 13});
    EXPECT_EQ(call(nvnp_nvnBlendStateGetBlendTarget, {blend.a()}), 5u);
    call(nvnp_nvnBlendStateSetBlendFunc, {blend.a(), 100, 99, 98, 97});
    int32_t f[4];
    call(nvnp_nvnBlendStateGetBlendFunc, {blend.a(), A(&f[0]), A(&f[1]), A(&f[2]), A(&f[3])});
    EXPECT_EQ(f[0] + f[1] + f[2] + f[3], 394);
    call(nvnp_nvnBlendStateSetAdvancedMode, {blend.a(), 0});
    EXPECT_FATAL(call(nvnp_nvnBlendStateSetAdvancedMode, {blend.a(), 1}), "advanced blend mode 1 is not implemented");

    call(nvnp_nvnColorStateSetDefaults, {color.a()});
    call(nvnp_nvnColorStateSetBlendEnable, {color.a(), 3, 1});
    // Enabling target 3 sets bit 3, the 8 in the low byte. Target 8 would fall into the
    // neighbouring field, so setting it does nothing and reading such a target answers 0.
    EXPECT_EQ(color.as<color_st>()->v, 0x8308u);
    call(nvnp_nvnColorStateSetBlendEnable, {color.a(), 8, 1});
    EXPECT_EQ(color.as<color_st>()->v, 0x8308u);
    EXPECT_EQ(call(nvnp_nvnColorStateGetBlendEnable, {color.a(), 9}), 0u);

    call(nvnp_nvnChannelMaskStateSetDefaults, {mask.a()});
    // Target 1 has mask bits 4 to 7. The flags are read as bytes: 1 is true, 0 and 0x100 are
    // false, 2 is true, which gives the bits 1001 = 9 and turns the second lowest hex digit of the
    // mask from f into 9.
    call(nvnp_nvnChannelMaskStateSetChannelMask, {mask.a(), 1, 1, 0, 0x100, 2});   // a byte of 0 is false
    EXPECT_EQ(mask.as<chmask_st>()->mask, 0xffffff9fu);
    call(nvnp_nvnChannelMaskStateSetChannelMask, {mask.a(), 8, 0, 0, 0, 0});
    EXPECT_EQ(mask.as<chmask_st>()->mask, 0xffffff9fu);
    // Filled with 9 so that outputs left unwritten would show; for a target that does not exist
    // all four must be set to 0.
    uint8_t ch[4] = {9, 9, 9, 9};
    call(nvnp_nvnChannelMaskStateGetChannelMask, {mask.a(), 8, A(&ch[0]), A(&ch[1]), A(&ch[2]), A(&ch[3])});
    EXPECT_EQ(ch[0] + ch[1] + ch[2] + ch[3], 0);

    call(nvnp_nvnMultisampleStateSetDefaults, {ms.a()});
    EXPECT_EQ(call(nvnp_nvnMultisampleStateGetMultisampleEnable, {ms.a()}), 1u);
    EXPECT_EQ(ms.as<ms_st>()->a2c_dither, 1);
    call(nvnp_nvnPolygonStateSetDefaults, {poly.a()});
    EXPECT_EQ(poly.as<poly_st>()->v, 20u);
    // The field has two bits, so 7 is stored as 3, and the polygon mode next to it must keep its
    // default of 2.
    call(nvnp_nvnPolygonStateSetCullFace, {poly.a(), 7});
    EXPECT_EQ(call(nvnp_nvnPolygonStateGetCullFace, {poly.a()}), 3u);
    EXPECT_EQ(call(nvnp_nvnPolygonStateGetPolygonMode, {poly.a()}), 2u);

    // One 32-bit word holds a 5-bit stream index, an 8-bit format and a 19-bit offset: 33 becomes
    // 1 and 0x1FF becomes 0xFF. An offset is not cut but stops the run at 0x80000, since a
    // shortened one would read the wrong vertex data. Setting the format must leave the stream
    // index in place.
    call(nvnp_nvnVertexAttribStateSetStreamIndex, {va.a(), 33});
    call(nvnp_nvnVertexAttribStateSetFormat, {va.a(), 0x1FF, 0x7ffff});
    int32_t fmt;
    uint64_t off;
    call(nvnp_nvnVertexAttribStateGetFormat, {va.a(), A(&fmt), A(&off)});
    EXPECT_EQ(fmt, 0xFF);
    EXPECT_EQ(off, 0x7ffffu);
    EXPECT_EQ(call(nvnp_nvnVertexAttribStateGetStreamIndex, {va.a()}), 1u);
    EXPECT_FATAL(call(nvnp_nvnVertexAttribStateSetFormat, {va.a(), 1, 0x80000}), "vertex attribute offset 524288 outside");
    EXPECT_FATAL(call(nvnp_nvnColorStateSetLogicOp, {color.a(), 16}), "logic op 16");
    EXPECT_FATAL(call(nvnp_nvnColorStateSetAlphaTest, {color.a(), 16}), "alpha func 16");
    EXPECT_FATAL(call(nvnp_nvnMultisampleStateSetRasterSamples, {ms.a(), 17}), "raster samples 17");
}

// ---------------------------------------------------------------------------------------------
// Windows

namespace {

// Three 1280 x 720 textures share the same storage, which is enough as nothing is drawn on the
// null back end. texs keeps their guest addresses in one array, because the window builder takes
// the address of such an array.
struct nvn_window : ::testing::Test {
    CpuPool pool{0x100000};
    Obj<128> tb, tex[3];
    Obj<64> wb;
    Obj<384> win;
    Obj<NVN_SIZE_QUEUE> queue;
    uint64_t texs[3];
    void SetUp() override {
        call(nvnp_nvnTextureBuilderSetDefaults, {tb.a()});
        call(nvnp_nvnTextureBuilderSetSize2D, {tb.a(), 1280, 720});
        call(nvnp_nvnTextureBuilderSetFormat, {tb.a(), 37});
        call(nvnp_nvnTextureBuilderSetStorage, {tb.a(), pool.obj.a(), 0});
        for (int i = 0; i < 3; i++) {
            call(nvnp_nvnTextureInitialize, {tex[i].a(), tb.a()});
            texs[i] = tex[i].a();
        }
        call(nvnp_nvnWindowBuilderSetDefaults, {wb.a()});
    }
    uint64_t make(int n, int active) {
        call(nvnp_nvnWindowBuilderSetTextures, {wb.a(), (uint64_t)n, A(texs)});
        // Written straight into the builder, because the setter stops the process on a count it
        // does not support, and these tests want to see WindowInitialize refuse it. A count of 0
        // means all n textures.
        wb.as<win_builder_t>()->active = active;
        return call(nvnp_nvnWindowInitialize, {win.a(), wb.a()});
    }
    win_t* w() { return win.as<win_t>(); }
};

}  // namespace

TEST_F(nvn_window, initialise_acquire_order_and_crop) {
    EXPECT_EQ(call(nvnp_nvnWindowBuilderGetPresentInterval, {wb.a()}), 1u);
    EXPECT_EQ(make(2, 0), 1u);
    EXPECT_EQ(w()->active, 2);
    int32_t idx[5];
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(call(nvnp_nvnWindowAcquireTexture, {win.a(), 0, A(&idx[i])}), 0u);
    }
    // Images are handed out in turn, also when nothing was presented in between, so an acquire
    // does not block here.
    EXPECT_EQ(std::vector<int32_t>(idx, idx + 5), (std::vector<int32_t>{0, 1, 0, 1, 0}));
    Obj<64> sync;
    call(nvnp_nvnWindowAcquireTexture, {win.a(), sync.a(), A(&idx[0])});
    // An acquire marks the sync as ready, so a wait with a timeout of 0 succeeds at once.
    EXPECT_EQ(sync.as<sync_t>()->fenced, 3u);
    EXPECT_EQ(call(nvnp_nvnSyncWait, {sync.a(), 0}), 0u);
    int32_t crop[4] = {-1, -1, -1, -1};
    // A crop of width and height 0 means the whole image, and the getter answers with the
    // texture's real size instead of the zeroes.
    call(nvnp_nvnWindowSetCrop, {win.a(), 0, 0, 0, 0});
    call(nvnp_nvnWindowGetCrop, {win.a(), A(crop)});
    EXPECT_EQ(std::vector<int32_t>(crop, crop + 4), (std::vector<int32_t>{0, 0, 1280, 720}));
    call(nvnp_nvnWindowSetCrop, {win.a(), 1, 2, 3, 4});
    call(nvnp_nvnWindowGetCrop, {win.a(), A(crop)});
    EXPECT_EQ(std::vector<int32_t>(crop, crop + 4), (std::vector<int32_t>{1, 2, 3, 4}));
    // Four active textures out of three, and a window with a single texture, are both refused with
    // 0.
    EXPECT_EQ(make(3, 4), 0u);
    EXPECT_EQ(make(1, 0), 0u);
    call(nvnp_nvnWindowBuilderSetTextures, {wb.a(), 3, A(texs)});
    EXPECT_EQ(call(nvnp_nvnWindowBuilderGetTexture, {wb.a(), 2}), texs[2]);
    EXPECT_EQ(call(nvnp_nvnWindowBuilderGetTexture, {wb.a(), 3}), 0u);
    EXPECT_FATAL(call(nvnp_nvnWindowBuilderSetTextures, {wb.a(), 5, A(texs)}), "WindowBuilderSetTextures with 5 textures");
    EXPECT_FATAL(call(nvnp_nvnWindowBuilderSetNumActiveTextures, {wb.a(), 1}), "unsupported active texture count 1");
    EXPECT_FATAL(call(nvnp_nvnWindowSetNumActiveTextures, {win.a(), 4}), "invalid active window texture count 4");
}

TEST_F(nvn_window, presents_keep_the_cadence_unless_a_period_late) {
    ASSERT_EQ(make(3, 0), 1u);
    call(nvnp_nvnWindowSetPresentInterval, {win.a(), 2});
    // Two intervals of a 60 Hz display.
    const uint64_t P = 2000000000ull / 60;   // 33,333,333 ns
    uint64_t frames = gfx_stats().frames;
    call(nvnp_nvnQueuePresentTexture, {queue.a(), win.a(), 0});
    uint64_t pace0 = w()->pace;
    EXPECT_EQ(w()->presents, 1u);
    // The image shown becomes free one period after its slot, when the next one replaces it.
    EXPECT_EQ(w()->avail[0], pace0 + P);
    EXPECT_EQ(gfx_stats().frames, frames + 1);
    call(nvnp_nvnQueuePresentTexture, {queue.a(), win.a(), 1});   // early: waits for the next slot
    // The second present comes at once, waits for the next slot and then records the slot's exact
    // time and not the time of waking, so small delays do not add up.
    EXPECT_EQ(w()->pace, pace0 + P);
    EXPECT_EQ(w()->ticket[1], 2u);
    uint64_t now = kern_now_ns();
    // The slot due is pace + P = now - P/2, half a period ago. That is less than one period late,
    // so the present goes out at once but keeps the old rhythm, and pace becomes exactly that
    // slot.
    w()->pace = now - P - P / 2;   // half a period late: the old cadence
    call(nvnp_nvnQueuePresentTexture, {queue.a(), win.a(), 2});
    EXPECT_EQ(w()->pace, now - P / 2);
    now = kern_now_ns();
    // The slot due is now - 1.5 P. Keeping the rhythm would let several presents through without a
    // wait to catch up, so the pace starts afresh from the current time.
    w()->pace = now - 2 * P - P / 2;   // more than a period late: restart at now
    call(nvnp_nvnQueuePresentTexture, {queue.a(), win.a(), 0});
    EXPECT_GE(w()->pace, now);
    const struct {
        int32_t index;
    } bad[] = {{4}, {-1}, {3}};
    for (const auto& b : bad)
        EXPECT_FATAL(call(nvnp_nvnQueuePresentTexture, {queue.a(), win.a(), (uint64_t)(int64_t)b.index}),
                     "QueuePresentTexture of image");
    // An index in range whose texture is 0 has to stop as well, since there would be nothing to
    // present.
    w()->tex[1] = 0;
    EXPECT_FATAL(call(nvnp_nvnQueuePresentTexture, {queue.a(), win.a(), 1}), "QueuePresentTexture of image 1 on window");
}

// ---------------------------------------------------------------------------------------------
// Timestamps, once-only messages and bring-up overrides

TEST(nvn_misc, timestamps_and_once_only_messages) {
    // The counter runs at 19.2 MHz, so 19200000 ticks are one second. 13 ticks are 677.08 ns, cut
    // to 677. The device argument is not needed.
    NVNcounterData d = {0, 19200000};
    EXPECT_EQ(call(nvnp_nvnDeviceGetTimestampInNanoseconds, {0, A(&d)}), 1000000000u);
    d.timestamp = 13;
    EXPECT_EQ(call(nvnp_nvnDeviceGetTimestampInNanoseconds, {0, A(&d)}), 677u);
    ::testing::internal::CaptureStderr();
    // In each group the harmless values come first and must be silent: width 1, masks with the low
    // 16 bits set, depth bounds that are off or span 0 to 1. Had one of them used up the single
    // message, the value that matters would no longer be logged. The third width shows that the
    // message is not repeated.
    call(nvnp_nvnCommandBufferSetLineWidth, {0}, {1.0f});
    call(nvnp_nvnCommandBufferSetLineWidth, {0}, {2.0f});
    call(nvnp_nvnCommandBufferSetLineWidth, {0}, {3.0f});
    call(nvnp_nvnCommandBufferSetSampleMask, {0, 0xffff});
    call(nvnp_nvnCommandBufferSetSampleMask, {0, 0xffffffff});
    call(nvnp_nvnCommandBufferSetSampleMask, {0, 0xff});
    call(nvnp_nvnCommandBufferSetDepthBounds, {0, 0}, {0.2f, 0.8f});
    call(nvnp_nvnCommandBufferSetDepthBounds, {0, 1}, {0.0f, 1.0f});
    call(nvnp_nvnCommandBufferSetDepthBounds, {0, 1}, {0.2f, 1.0f});
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("SetLineWidth 2: lines are drawn 1 pixel wide"), std::string::npos);
    EXPECT_EQ(log.find("SetLineWidth 3"), std::string::npos);
    EXPECT_EQ(log.find("SetSampleMask 0xffff"), std::string::npos);
    EXPECT_NE(log.find("SetSampleMask 0xff:"), std::string::npos);
    EXPECT_NE(log.find("SetDepthBounds [0.2, 1]"), std::string::npos);
    EXPECT_EQ(log.find("SetDepthBounds [0.2, 0.8]"), std::string::npos);
}

TEST(nvn_overrides, display_layer_and_window_handles) {
    auto ov = [](const char* sym, std::initializer_list<uint64_t> xs) {
        GuestFn f = hostfn_override(sym);
        EXPECT_NE(f, nullptr) << sym;
        // A lambda that returns a value cannot use ASSERT, so a missing override is reported and
        // ~0 returned, which is none of the results expected below.
        return f ? call(f, xs) : ~0ull;
    };
    const char* kOpen = "_ZN2nn2vi18OpenDefaultDisplayEPPNS0_7DisplayE";
    const char* kLayer = "_ZN2nn2vi11CreateLayerEPPNS0_5LayerEPNS0_7DisplayE";
    const char* kWindow = "_ZN2nn2vi15GetNativeWindowEPPvPNS0_5LayerE";
    const char* kVsync = "_ZN2nn2vi20GetDisplayVsyncEventEPNS_2os15SystemEventTypeEPNS0_7DisplayE";
    uint64_t display = 0, layer = 0, window = 0;
    // Needs a process in which the display service was not yet initialised, since that state is
    // shared by all calls.
    EXPECT_EQ(ov(kOpen, {A(&display)}), 0xF601u);   // before Initialize
    ov("_ZN2nn2vi10InitializeEv", {});
    EXPECT_EQ(ov(kOpen, {A(&display)}), 0u);
    uint64_t again = 0;
    // Initialising twice is allowed, and opening again gives the same handle, not a second
    // display.
    ov("_ZN2nn2vi10InitializeEv", {});
    EXPECT_EQ(ov(kOpen, {A(&again)}), 0u);
    EXPECT_EQ(again, display);
    EXPECT_EQ(ov(kOpen, {0}), 0xF601u);
    // Handles are checked by value: an address just beside the display is refused, and further
    // down a display given where a layer belongs is refused too.
    EXPECT_EQ(ov(kLayer, {A(&layer), display + 16}), 0xF601u);
    EXPECT_EQ(ov(kLayer, {A(&layer), display}), 0u);
    EXPECT_EQ(ov(kWindow, {A(&window), display}), 0xF601u);
    EXPECT_EQ(ov(kWindow, {A(&window), layer}), 0u);
    EXPECT_NE(window, 0u);
    EXPECT_EQ(ov(kVsync, {0, display}), 0xF601u);
    ov("_ZN2nn2vi19SetLayerScalingModeEPNS0_5LayerENS0_11ScalingModeE", {layer, 2});
    EXPECT_FATAL(ov("_ZN2nn2vi19SetLayerScalingModeEPNS0_5LayerENS0_11ScalingModeE", {window, 2}), "not the open layer");
    // The four arguments are kept in order, so the realloc function is the third. Nothing is
    // called here, which is why small numbers can stand for function pointers.
    ov("_ZN2nv20SetGraphicsAllocatorEPFPvmmS0_EPFvS0_S0_EPFS0_S0_mS0_ES0_", {1, 2, 3, 4});
    ov("_ZN2nv18InitializeGraphicsEPvm", {0x1000, 0x2000});
    const OvNvState* s = ov_nv_state();
    EXPECT_EQ(s->graphics.realloc, 3u);
    EXPECT_EQ(s->memory_size, 0x2000u);
    EXPECT_EQ(s->initialized, 1);
    EXPECT_FATAL(ov("_ZN2nv18InitializeGraphicsEPvm", {0x1000, 0}), "no graphics work memory \\(0x1000, 0\\)");
}

// ---------------------------------------------------------------------------------------------
// Self-tests run as the executable does

namespace {

// Runs quil with one argument; returns the exit code and the standard output.
int run_quil(const char* arg, std::string* out) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends from leaking into the child. The copy that adddup2 makes as
    // descriptor 1 does not have the flag and stays open there.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {(char*)QUIL_EXE, (char*)arg, nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, QUIL_EXE, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to close its own write end before reading, or the read loop would never see
    // the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
    // All output is read before the wait. The other way round, a child that fills the pipe would
    // block in its write while the parent waits for it to end.
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // A child killed by a signal has no exit code and gives -1, which no expected code equals.
    const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    skip_if_not_run(code, arg);
    return code;
}

}  // namespace

TEST(nvn_probes, nvn_and_abi_self_tests_pass) {
    std::string out;
    EXPECT_EQ(run_quil("--probe-nvn", &out), 0) << out;
    EXPECT_NE(out.find("probe-nvn: passed ("), std::string::npos) << out;
    // 46 kinds from OP_SIGNAL_EVENT to OP_FENCE_SYNC, every one of the 537 procedures, both fatal stubs.
    EXPECT_TRUE(std::regex_search(out, std::regex(" checks: [1-9][0-9]* object cases, 46 op kinds recorded and parsed, "
                                                  "537 procs resolved, [1-9][0-9]* side effect checks on the null "
                                                  "back end, 2 fatal stubs in child processes\\)\n")))
        << out;
    EXPECT_NE(out.find("fatal stub nvnSyncGetNvRmSyncNVX          child exit 70: FATAL: NVN nvnSyncGetNvRmSyncNVX is not "
                       "implemented\n"),
              std::string::npos);
    // run_quil appends to the string, so the first probe's output would otherwise still be there
    // and could satisfy the searches below.
    out.clear();
    EXPECT_EQ(run_quil("--probe-gfx-abi", &out), 0) << out;
    EXPECT_NE(out.find("gfx-abi: 28 layouts fit, checked when built (tightest queue_builder_t, 0 bytes spare), cmd_t "
                       "inline fields at +0x20/+0x28, NVNtextureView 16 bytes\n"),
              std::string::npos)
        << out;
    for (const char* line : {"write-watch: heap: ok\n", "write-watch: alias page written once: reported 1, then 0: ok\n",
                             "write-watch: region with reserved holes frozen and thawed by a write: ok\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\nprobe-gfx-abi: passed \\([1-9][0-9]* checks\\)\n$"))) << out;
}

// A process whose application pool leaves no room for physical memory: the probe stops at the
// failed MapPhysicalMemory with its FAILED line instead of writing to the page it did not get.
TEST(nvn_probes, gfx_abi_stops_when_physical_memory_cannot_be_mapped) {
    RunOptions o;
    o.merge = true;
    o.env = {"QUIL_APP_POOL=0x200000"};
    const ProgramRun r = run_program(QUIL_EXE, {"--probe-gfx-abi"}, o);
    // Exit code 1 and not the 70 of a fatal stop: the probe ends in its own way, with a summary
    // that counts the one failed check as its last line.
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("  FAIL: MapPhysicalMemory\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nprobe-gfx-abi: FAILED \\(1 of [0-9]+ checks\\)\n$"))) << r.out;
}
