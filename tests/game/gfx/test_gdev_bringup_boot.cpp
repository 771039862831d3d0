// The bring-up's way to NVN as the boot check sees it: the first nvnBootstrapLoader call comes from
// main's call site at the build configuration's offset; the configuration's boot line; and the
// plt_ calls the graphics layer adds (stack frames, procedure calls, memory blocks given back).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "game/foundation/app_thread.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_device.h"
#include "platform_modules/embedded_set.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "platform_modules/plt.h"
#include "tests/common/test_util.h"
#include "tests/game/gfx/gfx_test_env.h"

namespace fs = std::filesystem;
using gfx_test::MiB;
using gfx_test::on_guest;

namespace {

// What the recording procedure saw.
uint64_t g_x[8];
// Each test that reads g_x and g_v must first make a call that reaches record_args, because the
// arrays keep whatever the last call left.
float g_v[8];
// Runs as the callee in place of a real procedure. It copies x0 to x7 and the low four bytes of v0
// to v7, where a single-precision argument sits, then leaves 0x1234 in x0 as the result the caller
// must hand back.
void record_args(Cpu* c) {
    for (int i = 0; i < 8; i++) {
        g_x[i] = c->x[i];
        memcpy(&g_v[i], &c->v[i], 4);
    }
    c->x[0] = 0x1234;
}
// Address under which record_args can be called like a guest procedure. It is zero until the
// environment's setup lambda has registered the function.
uint64_t g_record;

}  // namespace

GFX_TEST_ENV(false, [] { g_record = hostfn_register("test procedure", record_args); });

namespace {

// The tests below spell out main+0x608, which holds only when the build's configured return offset
// equals the embedded set's. Any other build skips them.
bool configured_for_embedded_set() { return rt_boot_build.nvn == emb::kMainNvnBootstrapReturn; }

// Resolves rel against the folder of the QUIL_EXE program, so the working directory of the test
// run does not matter.
std::string build_tool(const char* rel) { return (fs::path(QUIL_EXE).parent_path() / rel).string(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The boot check

TEST(gdev_bringup_boot, FirstNvnCallComesFromTheConfiguredSite) {
    if (!configured_for_embedded_set()) GTEST_SKIP() << "built for other ExeFS files: their call site differs";
    // The statement runs in a child process, so the boot flag it sets does not leak into later
    // tests. Exit code 0 can only come from the boot check, since falling through reaches exit(1).
    EXPECT_EXIT(
        {
            rt_config()->boot = 1;
            on_guest([] { gdev_device_init(nullptr); });
            exit(1);   // the boot check ends the run at the first call
        },
        ::testing::ExitedWithCode(0),
        "boot: first NVN call nvnBootstrapLoader\\(\"nvnDeviceInitialize\"\\) from main\\+0x608\n");
}

TEST(gdev_bringup_boot, ACallFromAnotherSiteStops) {
    if (!configured_for_embedded_set()) GTEST_SKIP() << "built for other ExeFS files: their call site differs";
    EXPECT_FATAL(
        {
            rt_config()->boot = 1;
            on_guest([] {
                // Uses main's own import stub, so the lookup is the same one. Only the return
                // address differs, because rt_call enters the stub instead of main's call
                // instruction.
                const uint64_t stub = ldr_plt_stub("main", emb::kSymNvnBootstrap);
                rt_call(kern_cpu(), stub, 1, (uint64_t)(uintptr_t) "nvnDeviceInitialize");
            });
        },
        "boot: first NVN call nvnBootstrapLoader\\(\"nvnDeviceInitialize\"\\) from .*, expected main\\+0x608");
}

// The value a stop names as where the call came from is the one the configuration's boot line
// takes: copied into the expectation, the same call passes. The first expectation is the call
// instruction's own place, which a reader of the game's code would take.
// In the program's folder, which the death test's child shares.
const std::string& stop_file() {
    static const std::string path = temp_prefix() + "boot-stop.txt";
    return path;
}
// The child's memory is lost when it dies, so the message goes through a file that the parent can
// read afterwards.
void keep_stop(const char* message) { write_file(stop_file(), std::string(message)); }

TEST(gdev_bringup_boot, TheValueItsStopNamesIsTheOneThatPasses) {
    if (!configured_for_embedded_set()) GTEST_SKIP() << "built for other ExeFS files: their call site differs";
    // The return address is the instruction after the call, and AArch64 instructions are four
    // bytes: 0x608 - 4 = 0x604 is the call itself. The object is static because rt_boot_expect_set
    // gets its address.
    static const RtBootBuild call_site = {emb::kMainNvnBootstrapReturn - 4, 0};
    EXPECT_FATAL(
        {
            rt_boot_expect_set(&call_site);
            rt_config()->boot = 1;
            on_guest([] {
                // Must be set before the device init, whose first lookup raises the stop.
                rt_fatal_hook_set(keep_stop);
                gdev_device_init(nullptr);
            });
        },
        "boot: first NVN call nvnBootstrapLoader");
    const std::string stop = read_file(stop_file());
    // The match holds iterators into stop, so stop has to stay alive and unchanged while from is
    // used. Matching on "from main+" picks the actual caller, not the expected offset that the
    // message also names.
    std::smatch from;
    ASSERT_TRUE(std::regex_search(stop, from, std::regex("from main\\+(0x[0-9a-f]+)"))) << stop;
    EXPECT_NE(stop.find("`nvn " + from[1].str() + "` into the boot line"), std::string::npos)
        << "the stop says what to write: " << stop;
    static RtBootBuild copied;
    // Base 16 accepts the 0x prefix, so "0x608" becomes 1544. Assigning separately from the static
    // declaration refreshes the value each time the test runs in one process.
    copied = {std::stoull(from[1].str(), nullptr, 16), 0};
    EXPECT_EXIT(
        {
            rt_boot_expect_set(&copied);
            rt_config()->boot = 1;
            on_guest([] { gdev_device_init(nullptr); });
            exit(1);
        },
        ::testing::ExitedWithCode(0),
        "boot: first NVN call nvnBootstrapLoader\\(\"nvnDeviceInitialize\"\\) from main\\+0x608\n")
        << "the boot line copied from the stop: boot nvn " << from[1].str();
}

// With the boot flag left alone, the lookup returns an address instead of ending the run, and an
// unknown name gives 0.
TEST(gdev_bringup_boot, WithoutTheBootCheckTheLookupAnswers) {
    on_guest([] {
        EXPECT_EQ(plt_nvn_bootstrap_loader("nvnDeviceGetProcAddress"), nvn_proc_address("nvnDeviceGetProcAddress"));
        EXPECT_EQ(plt_nvn_bootstrap_loader("nvnNoSuchProcedure"), 0u);
    });
}

// The configuration text's boot line.
TEST(gdev_bringup_boot, ConfigurationBootLine) {
    const TempDir dir;
    const std::string romfs = "romfs index_sha256 " + std::string(64, 'a') + " count 0 image_size 0 image_sha256 " +
                              std::string(64, 'b') + "\n";
    auto config = [&](const std::string& text, std::string* cpp, std::string* why) {
        const std::string cfg = dir.write("game.cfg", text), out = dir.at("values.cpp");
        // Removes the previous run's output, so a refused configuration yields an empty cpp and
        // not stale values.
        fs::remove(out);
        const ProgramRun r = run_program(build_tool("tools/quil_nso"), {"config", cfg, out});
        *why = r.err;
        *cpp = fs::exists(out) ? read_file(out) : "";
        return r.code;
    };
    std::string cpp, why;
    // The romfs line alone is a valid configuration. Both values are still written, with
    // checkpoint 0.
    ASSERT_EQ(config(romfs, &cpp, &why), 0) << why;
    EXPECT_NE(cpp.find("rt_boot_build = {2699708ull, 0ull};"), std::string::npos) << cpp;
    // Keys may come in either order and in hex or decimal, while the output puts nvn first: 1544
    // stays as it is and 0x1234 becomes 4660.
    ASSERT_EQ(config(romfs + "boot checkpoint 0x1234 nvn 1544\n", &cpp, &why), 0) << why;
    EXPECT_NE(cpp.find("rt_boot_build = {1544ull, 4660ull};"), std::string::npos) << cpp;
    const struct {
        std::string text, message;
    } bad[] = {
        {"boot nvn 0x608\nboot nvn 0x608\n", "a second boot line"},
        {"boot nvn 1 nvn 2\n", "boot key nvn given twice"},
        {"boot nvn\n", "expected: boot and every key with its value"},
        {"boot caller 0x10\n", "unknown boot key 'caller'"},
        {"boot nvn 12x\n", "boot nvn is a number"},
        {"boot nvn -4\n", "boot nvn is a number"},
        {"boot checkpoint 0x818000\n", "boot checkpoint lies outside main"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        // Each bad line follows the romfs line accepted above, so the refusal can only be due to
        // the boot line.
        EXPECT_EQ(config(romfs + c.text, &cpp, &why), 1);
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
}

// ---------------------------------------------------------------------------------------------
// The plt_ layer's graphics calls

TEST(gdev_bringup_plt, FramesAreZeroedAlignedAndNest) {
    on_guest([] {
        Cpu* c = kern_cpu();
        const uint64_t sp = c->sp;
        {
            PltFrame outer;
            // 40 is no multiple of 16, so alignment costs extra room: from a 16-byte aligned sp
            // the block starts at least 48 bytes lower.
            uint8_t* a = (uint8_t*)outer.alloc(40);
            EXPECT_EQ((uint64_t)a % 16, 0u);
            EXPECT_LE((uint64_t)a + 40, sp);
            for (int i = 0; i < 40; i++) EXPECT_EQ(a[i], 0) << i;
            memset(a, 0xFF, 40);
            {
                PltFrame inner;
                uint8_t* b = (uint8_t*)inner.alloc(24);
                EXPECT_LE((uint64_t)b + 24, (uint64_t)a);
                // The stack pointer rests on the newest block, so anything a callee pushes lands
                // below it and leaves both frames intact.
                EXPECT_EQ(c->sp, (uint64_t)b);
            }
            // Leaving the scope destroys inner, which puts sp back to where outer had it.
            EXPECT_EQ(c->sp, (uint64_t)a);
            EXPECT_EQ(a[39], 0xFF);
        }
        EXPECT_EQ(c->sp, sp);
    });
}

TEST(gdev_bringup_plt, ProcedureCallsPassIntegersAndFloats) {
    on_guest([] {
        // The second and third values need more than 32 bits, so a truncated argument would show.
        const uint64_t x[3] = {1, ~0ull, 0x7000000000};
        const float f[2] = {0.5f, -2.0f};
        Cpu* c = kern_cpu();
        // The AArch64 calling convention has a callee preserve x19 and sp, so both must read the
        // same after the call.
        const uint64_t x19 = c->x[19] = 0x19, sp = c->sp;
        EXPECT_EQ(plt_proc_call(g_record, x, 3, f, 2), 0x1234u);
        EXPECT_EQ(g_x[0], 1u);
        EXPECT_EQ(g_x[1], ~0ull);
        EXPECT_EQ(g_x[2], 0x7000000000u);
        // Argument registers beyond the given counts reach the callee as zero, not as leftovers.
        EXPECT_EQ(g_x[3], 0u);
        EXPECT_EQ(g_v[0], 0.5f);
        EXPECT_EQ(g_v[1], -2.0f);
        EXPECT_EQ(g_v[2], 0.0f);
        EXPECT_EQ(c->x[19], x19);
        EXPECT_EQ(c->sp, sp);
    });
    // Only eight integer registers carry arguments. The null array shows that the count is refused
    // before any argument is read.
    EXPECT_FATAL(on_guest([] { plt_proc_call(g_record, nullptr, 9, nullptr, 0); }),
                 "plt_proc_call: 9 integer and 0 float arguments");
}

TEST(gdev_bringup_plt, MemoryBlocksGivenBackAreHandedOutAgain) {
    on_guest([] {
        uint64_t a = 0, b = 0, c = 0;
        ASSERT_EQ(plt_alloc_memory_block(&a, 2 * MiB), 0u);
        ASSERT_EQ(plt_alloc_memory_block(&b, 2 * MiB), 0u);
        ASSERT_EQ(plt_alloc_memory_block(&c, 2 * MiB), 0u);
        EXPECT_EQ(b, a + 2 * MiB);
        plt_pool_storage_release(2 * MiB, a);
        plt_pool_storage_release(2 * MiB, b);   // merges with a's block
        uint64_t d = 0;
        // Neither 2 MiB hole could hold this alone, and c, still in use, bounds them from above.
        // Getting a back proves that the two were joined.
        ASSERT_EQ(plt_alloc_memory_block(&d, 4 * MiB), 0u);
        EXPECT_EQ(d, a);
        uint64_t e = 0;
        ASSERT_EQ(plt_alloc_memory_block(&e, 4096), 0u);
        EXPECT_GT(e, c);   // nothing free any more: carved after the last block
        // Each block goes back with the size it was requested with, d as a single 4 MiB block
        // although it covers the former a and b.
        plt_pool_storage_release(4 * MiB, d);
        plt_pool_storage_release(4096, e);
        plt_pool_storage_release(2 * MiB, c);
    });
    EXPECT_FATAL(on_guest([] { plt_pool_storage_release(4096, 0x1000); }),
                 "0x1000\\+0x1000 is no block of the memory heap");
    // The first release is accepted and the second, with the same size and address, stops the run.
    EXPECT_FATAL(on_guest([] {
                     uint64_t a = 0;
                     plt_alloc_memory_block(&a, 4096);
                     plt_pool_storage_release(4096, a);
                     plt_pool_storage_release(4096, a);
                 }),
                 "was given back already");
}
