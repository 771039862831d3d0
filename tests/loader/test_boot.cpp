// Boot: the embedded set booted by the quil executable, main.npdm's checks, the module
// constructors' checks, nn::init::Start on the guest main thread, the prewarm's shader counts, and
// the SDK start-up observers.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/loader/boot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/entry.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "platform_modules/embedded_set.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"
#include "runtime/core/sha256.h"
#include "tests/common/test_util.h"
#include "tools/nso_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes embedded_file(int i) {
    const RtEmbeddedFile& f = rt_embedded_exefs[i];
    return Bytes(f.data, f.data + f.size);
}

// Expected digests, in place of the build's; the rows live as long as the process.
void expect_digests(const std::vector<std::pair<std::string, Bytes>>& files) {
    static std::vector<std::string> keep;
    static std::vector<RtExefsDigest> rows;
    keep.clear();
    rows.clear();
    for (auto& [name, bytes] : files) keep.push_back(name), keep.push_back(hex_of(bytes));
    for (size_t i = 0; i < keep.size(); i += 2) rows.push_back({keep[i].c_str(), keep[i + 1].c_str()});
    ldr_digests_set(rows.data(), (int)rows.size());
}

std::vector<std::pair<std::string, Bytes>> embedded_files() {
    std::vector<std::pair<std::string, Bytes>> v;
    for (int i = 0; i < rt_embedded_exefs_count; i++) v.push_back({rt_embedded_exefs[i].name, embedded_file(i)});
    return v;
}

// The build expects the embedded files' digests unless it was made for other ExeFS files.
bool configured_for_embedded_set() {
    for (auto& [name, bytes] : embedded_files()) {
        bool found = false;
        for (int i = 0; i < rt_exefs_sha256_count; i++)
            found |= name == rt_exefs_sha256[i].file && hex_of(bytes) == rt_exefs_sha256[i].sha256;
        if (!found) return false;
    }
    return true;
}

// Each text found after the previous one.
::testing::AssertionResult in_order(const std::string& log, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& t : texts) {
        size_t p = log.find(t, at);
        if (p == std::string::npos) return ::testing::AssertionFailure() << "missing in order: " << t << "\n" << log;
        at = p + t.size();
    }
    return ::testing::AssertionSuccess();
}

// Checks run in a child of their own (in_child): the modules load and the host functions seal
// once per process. Guest code runs on a register record with a 64 KiB stack.
constexpr uint64_t kStack = 0x10000;

// ---------------------------------------------------------------------------------------------
// The quil executable boots the embedded set

// Runs quil without this environment's settings variables, with the mods folder absent, the
// pipeline files (and the shader lists beside them) in the test's folder and the given settings;
// standard output and error go to one file, so no log folder is made next to the program.
// The game's start-up mounts the RomFS: the build's fixture game data set, which the embedded
// set's build configuration describes (its index next to the executable, its image in the romfs
// folder there).
const std::string kExeDir = std::string(QUIL_EXE).substr(0, std::string(QUIL_EXE).rfind('/'));
const std::string kRomfs = kExeDir + "/romfs", kRomfsIndex = kExeDir + "/romfs-index.bin";

ProgramRun run_quil(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> settings) {
    args.insert(args.end(), {"--romfs", kRomfs});
    settings.push_back("QUIL_ROMFS_INDEX=" + kRomfsIndex);
    settings.push_back("QUIL_MODS_DIR=" + dir.path + "/no-mods");
    settings.push_back("QUIL_PIPELINE_CACHE=" + dir.path + "/pipeline-cache.bin");
    return run_program(QUIL_EXE, args, {settings, false, true});
}

const std::vector<std::string> kBootLines = {
    "[host] loaded main     at 0x7000000000",
    "[host] loaded subsdk0  at 0x7000a00000",
    "[host] loaded sdk      at 0x7001200000",
    "[host] boot: guest starts ",
    " ms of it waiting for the prewarm)\n",
    "[host] boot: ENTER nn::init::Start at sdk+0x200 (_ZN2nn4init5StartEmmPFvvES2_S2_+0), main thread 0x",
    "[host] boot: rtld callback: modules linked\n",
    "[host] ENTER nnosInitialize\n",
    "[host] RETURN nnosInitialize\n",
    "[host] ENTER nninitInitializeSdkModule\n",
    "[host] RETURN nninitInitializeSdkModule\n",
    "[host] ENTER nninitStartup\n",
    "[host] RETURN nninitStartup\n",
    "[host] boot: ENTER main DT_INIT (217 init_array entries)\n",
    "boot: DT_INIT main state=2 (217)\n",
    "[host] boot: ENTER subsdk0 DT_INIT (45 init_array entries)\n",
    "boot: DT_INIT subsdk0 state=2 (45)\n",
    "[host] boot: ENTER sdk DT_INIT (112 init_array entries)\n",
    "boot: DT_INIT sdk state=2 (112)\n",
    "[host] ENTER nnMain\n",
    // The game's start-up reaches the graphics device: the boot check's end.
    "boot: first NVN call nvnBootstrapLoader(\"nvnDeviceInitialize\") from main+0x608\n",
    "boot: passed (",
};

// The prewarm records the answers met in play beside the pipeline key file; none yet.
std::string prepare_line(const TempDir& dir) {
    return "[host] gfx_shader: prepare: no recorded pairs (" + dir.path + "/shader-answers.bin)\n";
}

struct RunCase {
    const char* what;
    std::vector<std::string> args;
    const char* prepare;   // QUIL_TEST_PREPARE_SHADERS, or null
    bool own_exefs;        // the embedded files copied to a folder of the test's
};

TEST(boot, quil_boots_the_embedded_set_into_the_game) {
    if (!configured_for_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const RunCase cases[] = {
        {"no preparation", {"--boot"}, nullptr, false},
        {"--boot", {"--boot"}, "1", false},
        {"own ExeFS folder", {"--boot"}, "1 ", true},
    };
    for (const RunCase& rc : cases) {
        SCOPED_TRACE(rc.what);
        TempDir dir;
        std::vector<std::string> args = {"--profile", dir.path + "/profile"};
        if (rc.own_exefs) {
            mkdir((dir.path + "/exefs").c_str(), 0700);
            for (auto& [name, bytes] : embedded_files()) dir.write("exefs/" + name, bytes);
            args.insert(args.end(), {"--exefs", dir.path + "/exefs"});
        }
        args.insert(args.end(), rc.args.begin(), rc.args.end());
        std::vector<std::string> settings;
        if (rc.prepare) settings.push_back(std::string("QUIL_TEST_PREPARE_SHADERS=") + rc.prepare);
        const ProgramRun r = run_quil(dir, args, settings);

        EXPECT_TRUE(in_order(r.out, kBootLines));
        // The recorded-shader preparation runs on the prewarm thread, before the guest starts,
        // only for exactly "1".
        if (rc.prepare && std::string(rc.prepare) == "1")
            EXPECT_TRUE(in_order(r.out, {prepare_line(dir), "[host] boot: guest starts "}));
        else
            EXPECT_EQ(r.out.find(prepare_line(dir)), std::string::npos) << r.out;
        // nnMain enters the game and does not return.
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("RETURN nnMain"), std::string::npos) << r.out;
    }
}

// ---------------------------------------------------------------------------------------------
// main.npdm

TEST(boot, main_npdm_is_checked_before_the_modules_load) {
    const Bytes good = nso::npdm(44, 0, 0x100000, "quil");
    ASSERT_EQ(good.size(), 128u);
    auto with = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        Bytes npdm;
        std::string message;
    };
    const std::string asks = "boot: main.npdm asks for priority ";
    const Case cases[] = {
        {"127 bytes", with([](Bytes& b) { b.resize(127); }), "boot: main.npdm has no META header"},
        {"other magic", with([](Bytes& b) { b[3] = 'B'; }), "boot: main.npdm has no META header"},
        {"priority 49", nso::npdm(49, 0, 0x100000, "quil"),
         asks + "49, core 0, stack 0x100000; kernel builds 44, 0, 0x100000"},
        {"core 1", nso::npdm(44, 1, 0x100000, "quil"), asks + "44, core 1, stack 0x100000; kernel builds"},
        {"512 KiB stack", nso::npdm(44, 0, 0x80000, "quil"), asks + "44, core 0, stack 0x80000; kernel builds"},
        // A good header passes on to the loader, which this process has not prepared for.
        {"good, with more bytes", with([](Bytes& b) { b.resize(300, 0xaa); }), "ldr_load before mem_init"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("main.npdm", c.npdm);
        EXPECT_EXIT(
            {
                expect_digests({{"main.npdm", c.npdm}});
                rt_config()->exefs = dir.path.c_str();
                rt_boot();
            },
            ::testing::ExitedWithCode(70), c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// Module constructors

uint32_t ld32(uint64_t a) {
    uint32_t v;
    memcpy(&v, (const void*)a, 4);
    return v;
}

// Loads the embedded set and registers the module-inits callback; returns its window address.
uint64_t load_embedded_set() {
    mem_init();
    expect_digests(embedded_files());
    ldr_load(nullptr);
    const uint64_t inits = hostfn_register("<rtld module_inits>", cb_module_inits);
    hostfn_seal();
    return inits;
}

TEST(boot, module_constructors_run_once) {
    EXPECT_EXIT(
        {
            const uint64_t inits = load_embedded_set();
            CpuBox box(kStack);
            rt_call(box.c, inits, 0);
            bool ok = inits_done == 1;
            for (int i = 0; i < ldr_count(); i++) {
                const RtLoaded* m = ldr_module(i);
                ok &= ld32(m->base + emb::kCtorCount) == m->init_array_size / 8;
            }
            if (!ok) _exit(1);
            rt_call(box.c, inits, 0);
        },
        ::testing::ExitedWithCode(70),
        "boot: DT_INIT main state=2 \\(217\\).*boot: DT_INIT subsdk0 state=2 \\(45\\).*boot: DT_INIT sdk state=2 "
        "\\(112\\)\n.*FATAL: boot: module constructors requested twice");
}

TEST(boot, module_constructor_checks_stop_the_run) {
    struct Case {
        const char* what;
        std::function<void(RtLoaded* main, RtLoaded* subsdk0, RtLoaded* sdk)> change;
        const char* log;
    };
    const Case cases[] = {
        {"subsdk0's DT_INIT finds its flag at 1 and does nothing",
         [](RtLoaded*, RtLoaded* s, RtLoaded*) {
             mem_thaw(s->ctor_flag, 4);
             const uint32_t one = 1;
             memcpy((void*)s->ctor_flag, &one, 4);
         },
         "boot: DT_INIT main state=2 \\(217\\).*ENTER subsdk0 DT_INIT \\(45 init_array entries\\).*boot: DT_INIT "
         "subsdk0 state=1 \\(45\\)\nFATAL: boot: subsdk0 DT_INIT left its constructor flag at 1, not 2\n$"},
        {"main lists one entry less", [](RtLoaded* m, RtLoaded*, RtLoaded*) { m->init_array_size -= 8; },
         "boot: DT_INIT main state=2 \\(216\\)\nFATAL: boot: main has 216 init_array entries, this game version has "
         "217\n$"},
        {"sdk without DT_INIT", [](RtLoaded*, RtLoaded*, RtLoaded* k) { k->init = 0; },
         "boot: DT_INIT subsdk0 state=2 \\(45\\)\nFATAL: boot: sdk has no DT_INIT\n$"},
        {"no module subsdk0", [](RtLoaded*, RtLoaded* s, RtLoaded*) { s->name = "other"; },
         "boot: DT_INIT main state=2 \\(217\\)\nFATAL: boot: module subsdk0 is not loaded\n$"},
        {"main's constructor flag unknown", [](RtLoaded* m, RtLoaded*, RtLoaded*) { m->ctor_flag = 0; },
         "imports\nFATAL: boot: main DT_INIT has no constructor flag the loader could find\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                const uint64_t inits = load_embedded_set();
                c.change(ldr_module(0), ldr_module(1), ldr_module(2));
                CpuBox box(kStack);
                rt_call(box.c, inits, 0);
            },
            ::testing::ExitedWithCode(70), c.log);
    }
}

// ---------------------------------------------------------------------------------------------
// nn::init::Start on the guest main thread

// This program's own observer of nnMain (its row comes first in the table): reports the thread
// nnMain runs on, then runs the game, whose first NVN call ends a --boot run.
void test_nn_main(Cpu* c) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    rt_log("test: nnMain on '%s', its guest record %d, constructors done %d, guest start noted %d", name,
           kern_cpu() == c, inits_done, rt_guest_start_ns != 0);
    rt_original(c);
    fflush(stderr);
    _exit(0);
}
QUIL_OBSERVER("nnMain", test_nn_main);

TEST(boot, nn_init_start_runs_on_the_guest_main_thread) {
    EXPECT_EXIT(
        {
            setenv("QUIL_MODS_DIR", "/nonexistent/quil-boot-test", 1);
            const TempDir dir;
            setenv("QUIL_ROMFS_INDEX", kRomfsIndex.c_str(), 1);
            rt_config()->romfs = kRomfs.c_str();
            mem_init();
            expect_digests(embedded_files());
            rt_config()->exefs = nullptr;
            rt_config()->boot = 1;   // the game ends the run at its first NVN call
            rt_boot();
        },
        ::testing::ExitedWithCode(0),
        "boot: ENTER nn::init::Start at sdk\\+0x200 .*, main thread 0x[0-9a-f]+\n.*boot: DT_INIT sdk state=2 "
        "\\(112\\)\n.*test: nnMain on 'guest main', its guest record 1, constructors done 1, guest start noted 1\n"
        ".*boot: first NVN call");
}

// ---------------------------------------------------------------------------------------------
// The prewarm's recorded-shader preparation

TEST(boot, prewarm_counts_follow_the_processors) {
    const int cases[][3] = {{1, 1, 1}, {2, 2, 1}, {20, 20, 10}, {33, 33, 16}, {34, 34, 16}, {64, 64, 16}, {0, 1, 1}};
    for (auto& c : cases) {
        int threads = -1, processes = -1;
        prewarm_counts(c[0], &threads, &processes);
        EXPECT_EQ(threads, c[1]) << c[0] << " processors";
        EXPECT_EQ(processes, c[2]) << c[0] << " processors";
    }
}

// ---------------------------------------------------------------------------------------------
// SDK start-up observers

constexpr uint64_t kGuest = 0x7000000000ull;
constexpr uint64_t kOsInit = kGuest + 0x200, kStartup = kGuest + 0x210, kRegion = kGuest + 0x220,
                   kPages = kGuest + 0x230;

uint64_t g_os_window;
uint32_t g_result;
uint64_t g_region_address;

// Guest definitions: nnosInitialize answers 7; nninitStartup calls nnosInitialize through its
// window address and adds 1; AllocateAddressRegion writes an address when it succeeds.
void guest_os_init(Cpu* c) { c->x[0] = 7; }
void guest_startup(Cpu* c) {
    c->x[30] = kStartup + 4;
    c->pc = g_os_window;
    rt_dispatch(c);
    c->x[0] += 1;
}
void guest_region(Cpu* c) {
    if (g_result == 0 && c->x[0]) memcpy((void*)c->x[0], &g_region_address, 8);
    c->x[0] = g_result;
}
void guest_pages(Cpu* c) { c->x[0] = g_result; }

const uint64_t kGuestAddrs[] = {kOsInit, kStartup, kRegion, kPages};
const GuestFn kGuestFns[] = {guest_os_init, guest_startup, guest_region, guest_pages};
const RtModule kGuestMods[] = {{"main", kGuest, 0x1000, kGuestAddrs, kGuestFns, 4}};

uint64_t observe(const char* symbol, uint64_t definition) {
    GuestFn obs = hostfn_observer(symbol);
    EXPECT_NE(obs, nullptr) << symbol;
    return hostfn_register_observer(symbol, obs, definition);
}

TEST(boot, startup_stages_log_around_the_guest_definition_and_nest) {
    in_child([] {
        mem_init();
        rt_linked_modules_set(kGuestMods, 1);
        g_os_window = observe("nnosInitialize", kOsInit);
        const uint64_t startup = observe("nninitStartup", kStartup);
        EXPECT_NE(observe("nninitInitializeSdkModule", kOsInit), 0u);
        hostfn_seal();
        CpuBox box(kStack);
        box.c->x[30] = 0x1234;
        uint64_t result = 0;
        const std::string log = capture_stderr([&] { result = rt_call(box.c, startup, 0); });
        EXPECT_EQ(result, 8u);
        EXPECT_EQ(box.c->x[30], 0x1234u);
        EXPECT_EQ(log,
                  "[host] ENTER nninitStartup\n[host] ENTER nnosInitialize\n[host] RETURN nnosInitialize\n"
                  "[host] RETURN nninitStartup\n");
    });
}

TEST(boot, memory_observers_trace_with_the_host_category_only) {
    in_child([] {
        mem_init();
        rt_linked_modules_set(kGuestMods, 1);
        const uint64_t region = observe("_ZN2nn2os21AllocateAddressRegionEPmm", kRegion);
        const uint64_t pages = observe("_ZN2nn2os19AllocateMemoryPagesEmm", kPages);
        hostfn_seal();
        CpuBox box(kStack);
        struct Case {
            const char* what;
            uint32_t trace;
            uint64_t fn;
            uint32_t result;
            bool out;   // AllocateAddressRegion gets an output word
            std::string line;
        };
        const Case cases[] = {
            {"region, trace off", 0, region, 0, true, ""},
            {"region", RT_TRACE_HOST, region, 0, true,
             "[host] AllocateAddressRegion size 0x200000 result 0 address 0x7100000000"},
            {"region, all categories", RT_TRACE_ALL, region, 0, true,
             "[host] AllocateAddressRegion size 0x200000 result 0 address 0x7100000000"},
            {"region failed", RT_TRACE_HOST, region, 0xdc01, true,
             "[host] AllocateAddressRegion size 0x200000 result 0xdc01 address 0"},
            {"region, null output", RT_TRACE_HOST, region, 0, false,
             "[host] AllocateAddressRegion size 0x200000 result 0 address 0"},
            {"region, other categories", RT_TRACE_ALL & ~RT_TRACE_HOST, region, 0, true, ""},
            {"pages, trace off", 0, pages, 0, false, ""},
            {"pages", RT_TRACE_HOST, pages, 0xd401, false,
             "[host] AllocateMemoryPages address 0x7100000000 size 0x200000 result 0xd401"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            g_result = c.result;
            g_region_address = 0x7100000000ull;
            uint64_t out = 0x5555;
            const uint64_t arg0 = c.fn == pages ? 0x7100000000ull : c.out ? (uint64_t)&out : 0;
            rt_trace = c.trace;
            uint64_t result = 0;
            const std::string log = capture_stderr([&] { result = rt_call(box.c, c.fn, 2, arg0, (uint64_t)0x200000); });
            rt_trace = 0;
            EXPECT_EQ(result, c.result);
            if (c.fn == region && c.out) {
                EXPECT_EQ(out, c.result ? 0x5555u : 0x7100000000ull);
            }
            // The first traced call of a host function also names it; only the observers' lines count.
            std::string lines;
            std::istringstream in(log);
            for (std::string l; std::getline(in, l);)
                if (l.rfind("[host] Allocate", 0) == 0) lines += l;
            EXPECT_EQ(lines, c.line) << log;
        }
    });
}

}  // namespace
