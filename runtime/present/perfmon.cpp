// The machine monitor: the frame ring and the half-second window fed at every present, the
// snapshot the overlay reads, and the "perfmon" thread that samples the processor, memory and GPU
// from the platform's load counters and, where present, from the GPU vendors' management
// libraries (loaded at run time, matched to the rendering GPU).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <condition_variable>
#include <mutex>

#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/present/perf.h"
#include "runtime/present/perfmon.h"
#include "runtime/services/sysinfo.h"

namespace {

// Gathers frame times and machine load into one PerfStats that the overlay copies out. Presents
// feed the ring and window through perfmon_frame, the sampling thread writes the machine fields
// about twice a second, and perfmon_snapshot_at works out the frame figures when asked. g_lock
// guards all that these share; nv and adl belong to the sampling thread and need no lock. Call
// perfmon_set_gpu before perfmon_mode(2), as the thread copies the GPU's identity once, when it
// starts.
constexpr int kRing = 120;

std::mutex g_lock;
std::condition_variable g_cv;
// g_ring_pos is the slot written next and g_ring_n the number filled, so the newest entry sits
// just before g_ring_pos.
float g_ring[kRing];
uint64_t g_ring_at[kRing];
int g_ring_pos, g_ring_n;
// Sums since t0. gpu0 and up0 hold running totals as they stood at the window's start, and up the
// latest upload total.
struct {
    uint64_t t0, frames, gpu0;
    double replay, pipe, xlate, tex;
    int64_t up0, up;
} g_win;
char g_gpu_name[96];
int g_gpu_luid_ok;
uint64_t g_gpu_luid;
int g_gpu_bus = -1;
float g_vram_total_mb = -1;
// g_run is what perfmon_mode asks for; g_running tells whether a thread exists.
int g_run, g_running;
void (*g_watch)(const uint64_t*);
// The twelve machine fields, which the sampling thread sets.
float PerfStats::* const kMachine[] = {
    &PerfStats::cpu_total_pct, &PerfStats::cpu_game_pct, &PerfStats::cpu_temp_c,    &PerfStats::ram_used_mb,
    &PerfStats::ram_total_mb,  &PerfStats::ram_game_mb,  &PerfStats::gpu_pct,       &PerfStats::gpu_temp_c,
    &PerfStats::gpu_power_w,   &PerfStats::gpu_clock_mhz, &PerfStats::vram_used_mb, &PerfStats::vram_total_mb,
};
// -1 marks a figure that has no source yet, which keeps it apart from a real 0.
PerfStats g_stats = [] {
    PerfStats s = {};
    for (auto f : kMachine) s.*f = -1;
    s.gpu_ms = -1;
    return s;
}();

// The management libraries, through the calls this monitor makes of them.
struct NvmlUtil {
    unsigned gpu, memory;
};
struct NvmlMem {
    unsigned long long total, free, used;
};
typedef void* NvmlDevice;
// tried limits the search to one per process, even if the sampling thread is started again. Any of
// the pointers may be null where the library lacks the call, so each is tested before use.
struct {
    int tried, ok;
    NvmlDevice dev;
    int (*util)(NvmlDevice, NvmlUtil*);
    int (*temp)(NvmlDevice, int, unsigned*);
    int (*mem)(NvmlDevice, NvmlMem*);
    int (*power)(NvmlDevice, unsigned*);
    int (*clock)(NvmlDevice, int, unsigned*);
} nv;

struct AdlAdapterInfo {
    int iSize, iAdapterIndex;
    char strUDID[256];
    int iBusNumber, iDeviceNumber, iFunctionNumber, iVendorID;
    char strAdapterName[256], strDisplayName[256];
    int iPresent, iExist;
    char strDriverPath[256], strDriverPathExt[256], strPNPString[256];
    int iOSDisplayIndex;
};
// The library fills an array of these records by its own layout, so a changed field would shift
// everything behind it: 8 + 256 + 16 + 512 + 8 + 768 + 4 = 1572 bytes.
static_assert(sizeof(AdlAdapterInfo) == 1572, "ADL's adapter record");
struct AdlSensor {
    int supported, value;
};
struct AdlPmLog {
    int size;
    AdlSensor sensors[256];
};
// 4 bytes of size and 256 sensors of 8 bytes each.
static_assert(sizeof(AdlPmLog) == 2052, "ADL's PM log");
struct {
    int tried, ok, index;
    void* ctx;
    int (*query)(void*, int, AdlPmLog*);
    AdlPmLog log;
} adl;

// ADL calls this for memory that it hands to its caller.
void* adl_alloc(int size) { return malloc((size_t)size); }

template <class F>
void sym(F* out, void* lib, const char* name) {
    *out = (F)plat_lib_sym(lib, name);
}

// Opens the library, starts it and keeps the first device whose name matches the rendering GPU. On
// any failure nv.ok stays 0, and the sampler turns to ADL. An empty GPU name matches nothing.
void nvml_find(const char* gpu) {
    if (nv.tried) return;
    nv.tried = 1;
    void* lib = plat_lib_open("libnvidia-ml.so.1");
    if (!lib) lib = plat_lib_open("libnvidia-ml.so");
    if (!lib) return;
    int (*init)() = nullptr;
    int (*count)(unsigned*) = nullptr;
    int (*by_index)(unsigned, NvmlDevice*) = nullptr;
    int (*name)(NvmlDevice, char*, unsigned) = nullptr;
    sym(&init, lib, "nvmlInit_v2");
    sym(&count, lib, "nvmlDeviceGetCount_v2");
    sym(&by_index, lib, "nvmlDeviceGetHandleByIndex_v2");
    sym(&name, lib, "nvmlDeviceGetName");
    sym(&nv.util, lib, "nvmlDeviceGetUtilizationRates");
    sym(&nv.temp, lib, "nvmlDeviceGetTemperature");
    sym(&nv.mem, lib, "nvmlDeviceGetMemoryInfo");
    sym(&nv.power, lib, "nvmlDeviceGetPowerUsage");
    sym(&nv.clock, lib, "nvmlDeviceGetClockInfo");
    unsigned n = 0;
    if (!init || !count || !by_index || init() != 0 || count(&n) != 0 || n == 0) return;
    for (unsigned i = 0; i < n && !nv.ok && name && *gpu; i++) {
        NvmlDevice d = nullptr;
        char dn[96] = {};
        if (by_index(i, &d) == 0 && name(d, dn, sizeof dn) == 0 && perfmon_name_match(dn, gpu)) {
            nv.dev = d;
            nv.ok = 1;
        }
    }
    rt_log("perfmon: NVML %s", nv.ok ? "found the rendering GPU" : "has no device matching the rendering GPU");
}

// Finds the adapter by PCI bus when that is known and by name otherwise; the bus also tells two
// cards of the same name apart.
void adl_find(const char* gpu, int bus) {
    if (adl.tried) return;
    adl.tried = 1;
    void* lib = plat_lib_open("libatiadlxx.so");
    if (!lib) return;
    int (*create)(void* (*)(int), int, void**) = nullptr;
    int (*count)(void*, int*) = nullptr;
    int (*info)(void*, AdlAdapterInfo*, int) = nullptr;
    sym(&create, lib, "ADL2_Main_Control_Create");
    sym(&count, lib, "ADL2_Adapter_NumberOfAdapters_Get");
    sym(&info, lib, "ADL2_Adapter_AdapterInfo_Get");
    sym(&adl.query, lib, "ADL2_New_QueryPMLogData_Get");
    int n = 0;
    // The upper limit also keeps the record count, and the byte size computed from it, small
    // enough for an int.
    if (!create || !count || !info || !adl.query || create(adl_alloc, 1, &adl.ctx) != 0 || count(adl.ctx, &n) != 0 ||
        n < 1 || n > 256)
        return;
    AdlAdapterInfo* a = (AdlAdapterInfo*)calloc((size_t)n, sizeof(AdlAdapterInfo));
    if (!a) return;
    for (int i = 0; i < n; i++) a[i].iSize = sizeof(AdlAdapterInfo);
    if (info(adl.ctx, a, n * (int)sizeof(AdlAdapterInfo)) == 0)
        for (int i = 0; i < n && !adl.ok; i++) {
            // Ends the name by force before strstr reads it.
            a[i].strAdapterName[255] = 0;
            const bool match = bus >= 0 ? a[i].iBusNumber == bus : perfmon_name_match(a[i].strAdapterName, gpu);
            memset(&adl.log, 0, sizeof adl.log);
            adl.log.size = sizeof adl.log;
            // The trial query is part of the choice: an adapter that matches but gives no PM log
            // is passed over.
            if (a[i].iVendorID == 1002 && match && adl.query(adl.ctx, a[i].iAdapterIndex, &adl.log) == 0) {
                adl.index = a[i].iAdapterIndex;
                adl.ok = 1;
            }
        }
    free(a);
    rt_log("perfmon: ADL %s", adl.ok ? "found the rendering GPU" : "has no PM log for the rendering GPU");
}

// Body of the "perfmon" thread. It copies the GPU's identity under the lock, finds a source for
// it, then samples until g_run is 0. A later perfmon_set_gpu does not reach a thread that is
// already running.
void sampler(void*) {
    char gpu[96], cpu[64];
    uint64_t luid;
    int luid_ok, bus;
    float vram_total;
    {
        std::lock_guard<std::mutex> g(g_lock);
        memcpy(gpu, g_gpu_name, sizeof gpu);
        luid = g_gpu_luid;
        luid_ok = g_gpu_luid_ok;
        bus = g_gpu_bus;
        vram_total = g_vram_total_mb;
    }
    sysinfo_cpu_name(cpu, sizeof cpu);
    nvml_find(gpu);
    if (!nv.ok) adl_find(gpu, bus);
    PlatLoad* load = plat_load_open(luid_ok ? &luid : nullptr);
    for (;;) {
        PerfStats m;
        // Every field starts as unavailable, so the tests for < 0 below can tell which ones the
        // platform left open.
        for (auto f : kMachine) m.*f = -1;
        plat_cpu_load(load, &m.cpu_total_pct, &m.cpu_game_pct, &m.cpu_temp_c);
        plat_mem_info(&m.ram_used_mb, &m.ram_total_mb, &m.ram_game_mb);
        plat_gpu_load(load, &m.gpu_pct, &m.vram_used_mb);
        m.vram_total_mb = vram_total;
        unsigned v;
        if (nv.ok) {
            NvmlUtil u;
            NvmlMem mem;
            // The platform's load figure takes precedence and the library only fills a gap; for
            // total video memory it is the other way round, and the library's figure replaces the
            // one from perfmon_set_gpu.
            if (m.gpu_pct < 0 && nv.util && nv.util(nv.dev, &u) == 0) m.gpu_pct = (float)u.gpu;
            if (nv.mem && nv.mem(nv.dev, &mem) == 0) {
                if (m.vram_used_mb < 0) m.vram_used_mb = (float)(mem.used / 1048576.0);
                m.vram_total_mb = (float)(mem.total / 1048576.0);
            }
            if (nv.temp && nv.temp(nv.dev, 0, &v) == 0) m.gpu_temp_c = (float)v;
            // NVML reports milliwatts: 215,000 becomes 215 W.
            if (nv.power && nv.power(nv.dev, &v) == 0) m.gpu_power_w = (float)v / 1000.0f;
            if (nv.clock && nv.clock(nv.dev, 0, &v) == 0) m.gpu_clock_mhz = (float)v;
        } else if (adl.ok) {
            // The record is cleared before each query so that no sensor keeps its value from the
            // last round.
            memset(&adl.log, 0, sizeof adl.log);
            adl.log.size = sizeof adl.log;
            if (adl.query(adl.ctx, adl.index, &adl.log) == 0) {
                const AdlSensor* s = adl.log.sensors;
                if (m.gpu_pct < 0 && s[19].supported) m.gpu_pct = (float)s[19].value;
                // Where two sensors can serve one field, the first supported one wins.
                if (s[8].supported) m.gpu_temp_c = (float)s[8].value;
                else if (s[27].supported) m.gpu_temp_c = (float)s[27].value;
                if (s[73].supported) m.gpu_power_w = (float)s[73].value;
                else if (s[23].supported) m.gpu_power_w = (float)s[23].value;
                if (s[1].supported) m.gpu_clock_mhz = (float)s[1].value;
            }
        }
        // The slow queries are done before the lock is taken, so a present never waits for them.
        // The lock then stays held from the g_run test into the wait, which lets go of it;
        // perfmon_mode therefore cannot clear g_run and notify unnoticed in between.
        std::unique_lock<std::mutex> g(g_lock);
        memcpy(g_stats.cpu_name, cpu, sizeof cpu);
        memcpy(g_stats.gpu_name, gpu, sizeof gpu);
        for (auto f : kMachine) g_stats.*f = m.*f;
        if (!g_run) break;
        g_cv.wait_for(g, std::chrono::milliseconds(500));
        if (!g_run) break;
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_running = 0;
    }
    plat_load_close(load);
}

}   // namespace

// Either name may contain the other, as one source may put the maker in front: "Maker Model 70"
// matches "Model 70". Empty names are refused first, because strstr finds an empty string in any
// text.
int perfmon_name_match(const char* device, const char* gpu) {
    return *device && *gpu && (strstr(device, gpu) || strstr(gpu, device));
}

void perfmon_frame(uint64_t now_ns, uint64_t interval_ns, const uint64_t* blocked_ns, uint64_t replay_ns,
                   uint64_t tex_uploads) {
    std::lock_guard<std::mutex> g(g_lock);
    // Runs with g_lock held, so the watcher must not call a function here that takes it, such as
    // perfmon_sampling.
    if (g_watch) g_watch(blocked_ns);
    // The first present has no interval; it stays out of the ring but still counts as a frame of
    // the window.
    if (interval_ns) {
        g_ring[g_ring_pos] = (float)(interval_ns / 1e6);
        g_ring_at[g_ring_pos] = now_ns;
        g_ring_pos = (g_ring_pos + 1) % kRing;
        if (g_ring_n < kRing) g_ring_n++;
    }
    g_win.frames++;
    g_win.replay += replay_ns / 1e6;
    g_win.pipe += blocked_ns[PERF_PIPE] / 1e6;
    g_win.xlate += blocked_ns[PERF_XLATE] / 1e6;
    g_win.tex += blocked_ns[PERF_TEX] / 1e6;
    // A running total, not this frame's uploads; the snapshot subtracts up0.
    g_win.up = (int64_t)tex_uploads;
}

// Turns unknown values into one form each: a null name becomes empty, a negative bus -1, and a
// memory size of 0 or less -1. Bus 0 is kept as a valid number.
void perfmon_set_gpu(const char* name, const uint64_t* luid, int pci_bus, float vram_total_mb) {
    std::lock_guard<std::mutex> g(g_lock);
    snprintf(g_gpu_name, sizeof g_gpu_name, "%s", name ? name : "");
    g_gpu_luid_ok = luid != nullptr;
    g_gpu_luid = luid ? *luid : 0;
    g_gpu_bus = pci_bus < 0 ? -1 : pci_bus;
    g_vram_total_mb = vram_total_mb > 0 ? vram_total_mb : -1;
}

// Mode 2 runs the sampling thread and the others stop it. Only mode 0 also empties the ring and
// window, so an overlay opened later does not start with old frames.
void perfmon_mode(int mode) {
    perf_set_overlay(mode);
    std::lock_guard<std::mutex> g(g_lock);
    if (mode == 2) {
        g_run = 1;
        if (!g_running) {
            // The new thread begins by taking g_lock, so it waits until this call returns.
            g_running = plat_thread_spawn(sampler, nullptr, "perfmon", 0);
            if (!g_running) rt_log("perfmon: cannot start the sampling thread; the machine numbers stay empty");
        }
        return;
    }
    g_run = 0;
    // Cuts the half-second wait short. Nothing joins the thread, so it may still be finishing its
    // round after this returns.
    g_cv.notify_all();
    if (mode == 0) {
        g_ring_pos = g_ring_n = 0;
        g_win = {};
    }
}

void perfmon_snapshot_at(PerfStats* out, uint64_t now) {
    std::lock_guard<std::mutex> g(g_lock);
    PerfStats& s = g_stats;
    int n = 0;
    double sum = 0;
    float mx = 0;
    for (int k = 0; k < g_ring_n; k++) {
        // Goes back from the newest entry; adding kRing keeps the index from going negative, so
        // position 0 gives slot 119. Entries only get older from there, so the loop can stop at
        // the first one beyond a second.
        const int i = (g_ring_pos - 1 - k + kRing) % kRing;
        if (now - g_ring_at[i] > 1000000000ull) break;
        n++;
        sum += g_ring[i];
        if (g_ring[i] > mx) mx = g_ring[i];
    }
    // Divides by the summed intervals, not by one second, so the rate also holds when the ring
    // covers less: 120 frames of 4 ms sum to 480 ms and give 250 fps.
    s.fps = n && sum > 0 ? (float)(n * 1000 / sum) : 0;
    s.frame_ms_avg = n ? (float)(sum / n) : 0;
    s.frame_ms_max = mx;
    // Oldest first and aligned to the end, with zeros in front. With two frames stored, entries 0
    // to 117 are 0 and 118 and 119 hold the frames.
    for (int i = 0; i < kRing; i++) s.frame_ms[i] = i <= kRing - 1 - g_ring_n ? 0 : g_ring[(g_ring_pos + i) % kRing];
    // The window closes only when a snapshot is taken, so half a second is its least length.
    // Snapshots in between return the averages of the last closed window, which stay in g_stats.
    if (now - g_win.t0 >= 500000000ull) {
        const uint64_t busy = perf_gpu_busy_total();
        // A t0 of 0 means no window was open, at the start or after mode 0; this pass then only
        // sets the starting totals.
        if (g_win.t0 && g_win.frames) {
            const double f = (double)g_win.frames;
            s.replay_ms = (float)(g_win.replay / f);
            s.pipe_wait_ms = (float)(g_win.pipe / f);
            s.xlate_ms = (float)(g_win.xlate / f);
            s.tex_ms = (float)(g_win.tex / f);
            s.tex_uploads = (float)((g_win.up - g_win.up0) / f);
            // If the busy total grew by 240,000,000 ns over 30 frames, this gives 8 ms; if it did
            // not grow, the figure is marked unavailable.
            s.gpu_ms = busy > g_win.gpu0 ? (float)((busy - g_win.gpu0) / 1e6 / f) : -1;
        }
        g_win.t0 = now;
        g_win.frames = 0;
        g_win.gpu0 = busy;
        g_win.replay = g_win.pipe = g_win.xlate = g_win.tex = 0;
        g_win.up0 = g_win.up;
    }
    *out = s;
}

void perfmon_snapshot(PerfStats* out) { perfmon_snapshot_at(out, kern_now_ns()); }

// Stays nonzero after a stop request until the thread has left its loop.
int perfmon_sampling() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_running;
}

// Pass null to remove the watcher.
void perfmon_test_watch(void (*fn)(const uint64_t*)) {
    std::lock_guard<std::mutex> g(g_lock);
    g_watch = fn;
}
