// Load counters: processor load of the machine and of this process, temperature, GPU load and
// video memory in use.
#include "platform/plat_internal.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>


struct PlatLoad {
    uint64_t idle, kernel, user, proc;   // previous times in 100 ns units
    int primed;                          // the times above hold a first sample
    char luid[41];                       // "luid_0x%08x_0x%08x" of the adapter, or empty
};

PlatLoad* plat_load_open(const void* adapter_luid) {
    PlatLoad* l = (PlatLoad*)calloc(1, sizeof(PlatLoad));
    if (!l) return nullptr;
    if (adapter_luid) {
        uint32_t low;
        int32_t high;
        memcpy(&low, adapter_luid, 4);
        memcpy(&high, (const char*)adapter_luid + 4, 4);
        snprintf(l->luid, sizeof l->luid, "luid_0x%08x_0x%08x", (uint32_t)high, low);
    }
    return l;
}

void plat_load_close(PlatLoad* l) {
    free(l);
}

// A whole number read from a one-line file; 0 when absent.
static int read_number(const std::string& path, long long* v) {
    char text[64];
    char* end = nullptr;
    if (plat_read_text(path.c_str(), text, sizeof text) <= 0) return 0;
    *v = strtoll(text, &end, 10);
    return end != text;
}

// Calls fn(path) for every entry of dir named prefix followed by digits only.
template <typename F>
static void each_numbered(const char* dir, const char* prefix, F fn) {
    DIR* d = opendir(dir);
    if (!d) return;
    size_t pl = strlen(prefix);
    while (struct dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (strncmp(name, prefix, pl) != 0 || !name[pl] || strspn(name + pl, "0123456789") != strlen(name + pl))
            continue;
        fn(std::string(dir) + "/" + name);
    }
    closedir(d);
}

// The highest thermal zone temperature below 150 degrees of a folder like /sys/class/thermal;
// 1 when any zone gave one.
int plat_thermal_read(const char* dir, float* celsius) {
    double best = 0;
    int found = 0;
    each_numbered(dir, "thermal_zone", [&](const std::string& zone) {
        long long milli;
        if (!read_number(zone + "/temp", &milli)) return;
        double c = milli / 1000.0;
        if (c < 150 && (!found || c > best)) {
            best = c;
            found = 1;
        }
    });
    if (found) *celsius = (float)best;
    return found;
}

// GPU busy percentage and video memory in use from the DRM cards of a folder like
// /sys/class/drm, where their drivers offer them: the busiest card and the largest memory use.
// Outputs stay as they are where no card tells.
void plat_drm_read(const char* dir, float* load_pct, float* vram_mib) {
    long long busy = -1, vram = 0;
    each_numbered(dir, "card", [&](const std::string& card) {
        long long v;
        if (read_number(card + "/device/gpu_busy_percent", &v) && v >= 0 && v > busy) busy = v;
        if (read_number(card + "/device/mem_info_vram_used", &v) && v > vram) vram = v;
    });
    if (busy >= 0 && load_pct) *load_pct = (float)(busy < 100 ? busy : 100);
    if (vram > 0 && vram_mib) *vram_mib = (float)((double)vram / (1 << 20));
}

// The machine's idle, kernel (idle included) and user times and the process's own, in 100 ns.
static int read_times(uint64_t* idle, uint64_t* kernel, uint64_t* user, uint64_t* proc) {
    long hz = sysconf(_SC_CLK_TCK);
    char text[4096];
    unsigned long long t[8] = {};
    if (hz <= 0 || plat_read_text("/proc/stat", text, sizeof text) <= 0 ||
        sscanf(text, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6],
               &t[7]) < 4)
        return 0;
    // user nice system idle iowait irq softirq steal
    uint64_t scale = 10000000 / (uint64_t)hz;
    *idle = (t[3] + t[4]) * scale;
    *kernel = (t[2] + t[3] + t[4] + t[5] + t[6] + t[7]) * scale;
    *user = (t[0] + t[1]) * scale;

    // /proc/self/stat: utime and stime are fields 14 and 15.
    if (plat_read_text("/proc/self/stat", text, sizeof text) <= 0) return 0;
    const char* p = plat_stat_field(text, 14);
    unsigned long long ut = 0, st = 0;
    if (!p || sscanf(p, "%llu %llu", &ut, &st) != 2) return 0;
    *proc = (ut + st) * scale;
    return 1;
}

static float percent(uint64_t part, uint64_t whole) {
    double v = (double)part * 100.0 / (double)whole;
    return (float)(v > 100 ? 100 : v);
}

void plat_cpu_load(PlatLoad* l, float* total_pct, float* process_pct, float* temp_c) {
    if (total_pct) *total_pct = -1;
    if (process_pct) *process_pct = -1;
    if (temp_c) *temp_c = -1;
    if (!l) return;
    uint64_t idle, kernel, user, proc;
    if (read_times(&idle, &kernel, &user, &proc)) {
        // Counters of /proc/stat may step back a little (iowait does); such a delta counts as 0.
        auto delta = [](uint64_t now, uint64_t before) { return now > before ? now - before : 0; };
        uint64_t d_idle = delta(idle, l->idle), d_proc = delta(proc, l->proc);
        uint64_t total = delta(user, l->user) + delta(kernel, l->kernel);
        if (l->primed && total > 0) {
            if (total_pct) *total_pct = percent(d_idle < total ? total - d_idle : 0, total);
            if (process_pct) *process_pct = percent(d_proc, total);
        }
        l->idle = idle;
        l->kernel = kernel;
        l->user = user;
        l->proc = proc;
        l->primed = 1;
    }
    float c;
    if (temp_c && plat_thermal_read("/sys/class/thermal", &c)) *temp_c = c;
}

void plat_gpu_load(PlatLoad* l, float* load_pct, float* dedicated_mib) {
    if (load_pct) *load_pct = -1;
    if (dedicated_mib) *dedicated_mib = -1;
    if (!l) return;
    plat_drm_read("/sys/class/drm", load_pct, dedicated_mib);
}
