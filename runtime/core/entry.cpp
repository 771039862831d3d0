// Process entry: the start-up order, the data folders, trace categories, the command line and the
// run modes.
#include "runtime/core/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/probe.h"
#include "runtime/core/run_hooks.h"

#ifndef QUIL_DATA_DIR
// Brings the process up and picks what it runs. rt_main loads the settings, installs the fault
// handlers, then fills the one shared configuration in rising priority: built-in folders, folders
// found through settings or beside the executable, command line. A mode argument is then looked up
// in a table and its function's result becomes the exit code. Without a mode the log is opened,
// the profile folder is settled and the guest is booted, which does not return.
#define QUIL_DATA_DIR "/usr/local/share/quil"
#endif
#ifndef QUIL_STATE_DIR
#define QUIL_STATE_DIR "/var/games/quil"
#endif

const char* const rt_default_exefs = QUIL_DATA_DIR "/exefs";
const char* const rt_default_romfs = QUIL_DATA_DIR "/romfs";
const char* const rt_default_profile = QUIL_STATE_DIR "/profile";

std::atomic<uint32_t> rt_trace;

namespace {

// portable_path writes up to this many bytes to its out buffer, so callers' buffers must be at
// least this large.
constexpr size_t kPathCap = 2048;

RtConfig cfg;
// The configuration stores pointers, not copies. These buffers are static because cfg may point
// into them for the whole run.
char pp_exefs[kPathCap];
char pp_romfs[kPathCap];
char pp_profile[kPathCap];

struct TraceItem {
    const char* name;
    uint32_t bit;
};
constexpr TraceItem kTraceItems[] = {
    {"svc", RT_TRACE_SVC},     {"host", RT_TRACE_HOST},   {"ipc", RT_TRACE_IPC},
    {"fs", RT_TRACE_FS},       {"gfx", RT_TRACE_GFX},     {"perf", RT_TRACE_PERF},
    {"sched", RT_TRACE_SCHED}, {"audio", RT_TRACE_AUDIO}, {"present", RT_TRACE_PRESENT},
    {"all", RT_TRACE_ALL},
};

// Needs no return statement because rt_boot never returns.
int boot_mode() {
    cfg.boot = 1;
    rt_boot();
}

struct Mode {
    const char* arg;
    int (*run)();
};
// Both the mode lookup in rt_main and the usage text read this table, so a new row is enough to
// add a mode. --help is not a row; rt_main handles it earlier.
constexpr Mode kModes[] = {
    {"--selftest", rt_selftest},
    {"--probe-loader", probe_loader},
    {"--config-lines", probe_config_lines},
    {"--probe-cfg", probe_cfg},
    {"--probe-kernel", probe_kernel},
    {"--probe-ipc", probe_ipc},
    {"--probe-services", probe_services},
    {"--probe-fs", probe_fs},
    {"--probe-gfx-abi", probe_gfx_abi},
    {"--probe-nvn", probe_nvn},
    {"--probe-nvn-tex", probe_nvn_tex},
    {"--probe-window", probe_window},
    {"--probe-shader", probe_shader},
    {"--probe-vkmem", probe_vkmem},
    {"--probe-vkexec", probe_vkexec},
    {"--probe-astc", probe_astc},
    {"--probe-vkdevice", probe_vkdevice},
    {"--probe-fsr", probe_fsr},
    {"--probe-movie", probe_movie},
    {"--probe-mods", probe_mods},
    {"--prepare-shaders", vk_pipeline_prepare_shaders},
    {"--warm-shaders", vk_pipeline_warm_shaders},
    {"--boot", boot_mode},
};

// A decimal number using the whole text, above 0 and at most 1,000,000.
int parse_seconds(const char* s, double* out) {
    // Only digits, signs, a point and exponents: no spaces, hexadecimal, NaN or infinity.
    if (!*s || s[strspn(s, "0123456789+-.eE")] != 0) return 0;
    char* end;
    double v = strtod(s, &end);
    // The whole text must be consumed, so "5e" fails while "1e3" gives 1000. An overflow such as
    // "1e999" becomes infinity and fails the upper bound. On failure the output is left alone.
    if (*end != 0 || !(v > 0 && v <= 1e6)) return 0;
    *out = v;
    return 1;
}

// Resolves the three folders next to the executable; without its folder the defaults stay.
void resolve_folders() {
    char dir[kPathCap];
    size_t n = cfg_exe_folder(dir, sizeof dir);
    if (!n) return;
    // Drops the trailing separator, since portable_path adds its own.
    dir[n - 1] = 0;
    // The present value is passed as the fallback, so a folder that is not found leaves the
    // default in place. The profile is tested with ".", which asks only that the folder exists.
    cfg.exefs = portable_path(dir, "QUIL_EXEFS", "exefs", "main.npdm", pp_exefs, cfg.exefs);
    cfg.romfs = portable_path(dir, "QUIL_ROMFS", "romfs", "romfs.bin", pp_romfs, cfg.romfs);
    cfg.profile = portable_path(dir, "QUIL_PROFILE_DIR", "profile", ".", pp_profile, cfg.profile);
}

// A run without a mode whose profile is the built-in folder: when that folder cannot be made,
// the profile next to the executable is used instead.
void profile_fallback() {
    // This compares pointers, not text: only the untouched default qualifies, and the same path
    // given with --profile does not. An empty pp_profile means there is no usable path beside the
    // executable.
    if (cfg.profile != rt_default_profile || !pp_profile[0]) return;
    plat_file_mkdir_p(rt_default_profile);
    // The outcome is judged by whether the folder exists now, which also covers one that was there
    // before.
    if (plat_dir_exists(rt_default_profile)) return;
    rt_log("cfg: cannot use the profile folder %s: using %s", rt_default_profile, pp_profile);
    cfg.profile = pp_profile;
}

}  // namespace

RtConfig* rt_config() {
    return &cfg;
}

// The item need not end in a zero, so its length is compared first; "gf" does not match "gfx".
// Returns 0 for an unknown name.
uint32_t rt_trace_bit(const char* item, size_t n) {
    for (const TraceItem& t : kTraceItems)
        if (strlen(t.name) == n && memcmp(t.name, item, n) == 0) return t.bit;
    return 0;
}

void parse_trace() {
    uint32_t mask = 0;
    rt_trace_items(cfg_get("QUIL_TRACE"), [&](const char* item, size_t n) {
        if (uint32_t bit = rt_trace_bit(item, n)) {
            mask |= bit;
            return;
        }
        char from[400];
        rt_log("%s: unknown item '%.*s' (svc, host, ipc, fs, gfx, perf, sched, audio, present, all), skipped",
               cfg_origin("QUIL_TRACE", 0, from, sizeof from), (int)n, item);
    });
    // Stored once, after all items are read, so other threads never see a partly built mask.
    rt_trace = mask;
}

// A nonempty setting wins and is not checked for existence. Otherwise dir/sub is taken if it
// contains must, which may be a file or a folder. In all other cases the result is fallback.
const char* portable_path(const char* dir, const char* setting, const char* sub, const char* must,
                          char* out, const char* fallback) {
    // A path that does not fit is never used cut short.
    auto fits = [&](int r) {
        if (r >= 0 && (size_t)r < kPathCap) return true;
        // Emptying the buffer tells later readers, such as profile_fallback, that it holds no
        // usable path.
        out[0] = 0;
        return false;
    };
    const char* v = cfg_get(setting);
    if (v && *v) {
        // v is not empty here, so v[1] is at worst the terminating zero. A second character of ':'
        // counts as a drive letter.
        bool absolute = v[0] == '/' || v[0] == '\\' || v[1] == ':';
        int r = absolute ? snprintf(out, kPathCap, "%s", v) : snprintf(out, kPathCap, "%s/%s", dir, v);
        return fits(r) ? out : fallback;
    }
    if (!fits(snprintf(out, kPathCap, "%s/%s", dir, sub))) return fallback;
    char probe[kPathCap];
    int r = snprintf(probe, sizeof probe, "%s/%s", out, must);
    if (r < 0 || (size_t)r >= sizeof probe) return fallback;
    if (plat_file_exists(probe) || plat_dir_exists(probe)) return out;
    // A folder of that name that lacks its file is passed over, and says so.
    if (plat_dir_exists(out)) rt_log("cfg: %s has no %s and is not used", out, must);
    // out still holds dir/sub although it was not chosen; profile_fallback uses that text later.
    return fallback;
}

namespace {

// The usage text names every mode of the table.
void print_usage(FILE* to, const char* argv0) {
    fprintf(to, "usage: %s [--exefs DIR] [--romfs DIR] [--profile DIR] [", argv0 ? argv0 : "quil");
    for (size_t i = 0; i < sizeof kModes / sizeof kModes[0]; i++)
        fprintf(to, "%s%s", i ? " | " : "", kModes[i].arg);
    fputs(" |--seconds S [--shot PNG]]\n", to);
}

}  // namespace

void usage(const char* argv0) { print_usage(stderr, argv0); }

namespace {

// --help: the usage, what a run without a mode does, the keys and where the settings live.
void print_help(const char* argv0) {
    print_usage(stdout, argv0);
    puts("\nWithout a mode quil runs the game in its window; --seconds S ends the run after S seconds of world\n"
         "time (from the first frame), --shot PNG then saves the last frame.");
    input_help(stdout);
    char dir[2048];
    const size_t n = cfg_exe_folder(dir, sizeof dir);
    printf("\nSettings: quil.ini next to the executable (%squil.ini), where the overlay menu (F1) writes\n"
           "its changes; an environment variable QUIL_<KEY> (for example QUIL_FULLSCREEN=1) sets a key for one\n"
           "run and wins over the file.\n",
           n ? dir : "");
    puts("\nGame files: --exefs DIR and --romfs DIR (a relative DIR is taken from the current folder), else\n"
         "QUIL_EXEFS and QUIL_ROMFS (a relative folder is taken from the executable's), else the exefs and romfs\n"
         "folders next to the executable when they hold main.npdm and romfs.bin; without an ExeFS folder the\n"
         "embedded module set runs.");
}

}  // namespace

// Options are written straight into c, so some fields may have changed even when the result is 0.
int parse_args(int argc, char** argv, RtConfig* c, const char** mode) {
    *mode = nullptr;
    bool seconds = false, shot = false;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char** field = !strcmp(a, "--exefs")     ? &c->exefs
                             : !strcmp(a, "--romfs")   ? &c->romfs
                             : !strcmp(a, "--profile") ? &c->profile
                             : !strcmp(a, "--shot")    ? &c->shot
                                                       : nullptr;
        bool is_seconds = !strcmp(a, "--seconds");
        if (field || is_seconds) {
            if (i + 1 >= argc) return 0;
            // The next word is taken whatever it looks like: "--exefs --boot" names a folder
            // called --boot.
            const char* v = argv[++i];
            if (is_seconds) {
                if (!parse_seconds(v, &c->seconds)) return 0;
                seconds = true;
            } else {
                *field = v;
                shot |= field == &c->shot;
            }
        } else if (strncmp(a, "--", 2) == 0) {
            // Any other word starting with "--" is accepted as the mode, and a second one is an
            // error. Unknown names are refused later by rt_main.
            if (*mode) return 0;
            *mode = a;
        } else {
            return 0;
        }
    }
    // A screenshot needs a time limit, and a time limit applies only to a run without a mode.
    if (shot && !seconds) return 0;
    if (seconds && *mode) return 0;
    return 1;
}

int rt_main(int argc, char** argv) {
    // Must come first: it loads the settings that the cfg_get and cfg_bool calls below read.
    mem_init();
    // Unbuffered output is not lost when a fault ends the process abruptly.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);

    const char* watch = cfg_get("QUIL_WATCH");
    if (watch && *watch) watch_arm(watch);
    plat_crash_hook(crash_handler);
    plat_fault_handler_add(diag_handler, 0);
    parse_trace();
    prof_start();
    if (cfg_bool("QUIL_TIMER_1MS")) plat_timer_1ms();

    cfg = {rt_default_exefs, rt_default_romfs, rt_default_profile, 0, 0.0, nullptr, cfg_get("QUIL_GPU")};
    // Runs before parse_args so that command-line folders override the ones found here.
    resolve_folders();
    // Checked ahead of the command line, so a bad value returns 2 even for --help. An unset value
    // passes.
    if (cfg.gpu && strcmp(cfg.gpu, "null") != 0 && strcmp(cfg.gpu, "vulkan") != 0) {
        rt_logf("QUIL_GPU must be null or vulkan, not '%s'\n", cfg.gpu);
        return 2;
    }
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    const char* mode;
    if (!parse_args(argc, argv, &cfg, &mode)) {
        usage(argv0);
        return 2;
    }
    if (mode && !strcmp(mode, "--help")) {
        print_help(argv0);
        return 0;
    }

    char err_path[4096];
    // The log file is only for a run without a mode, and only when plat_stderr_path reports no
    // path for standard error.
    if (!mode && !plat_stderr_path(err_path, sizeof err_path))
        rt_log_open();
    else
        rt_log_off();

    if (mode) {
        for (const Mode& m : kModes)
            if (!strcmp(mode, m.arg)) return m.run();
        usage(argv0);
        return 2;
    }
    // Placed after the log is opened so that its message reaches the log.
    profile_fallback();
    cfg.boot = cfg.seconds > 0;
    if (!plat_stop_signals(gfx_stop_signal)) rt_log("quil: SIGINT and SIGTERM keep their default action");
    rt_boot();
}
