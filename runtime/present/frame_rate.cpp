// Frame pacing: the host's game time. At every present of the game the world clock (real time the
// game has been shown, capped at 1/15 s per frame) and the game clock (whole vsyncs the game
// stepped) advance. The frame-rate limit settings are read, logged and shown; no frame-rate patch
// set exists in this build, so the game keeps its own present interval.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/loader/boot.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"

namespace {

std::atomic<int> limit_hz{-1};   // 30..360, 0 the monitor's rate, -1 not read yet
bool limit_read;
int limit_seen;
std::atomic<int64_t> world_us{-1};
std::atomic<uint64_t> game_us;
uint64_t last_ns;
uint64_t presents;
uint64_t win_t0, win_frames, win_hist[4];
uint64_t last_pos_ns;
float last_pos[3];
int probe = -1;

// The limit the settings ask for.
int limit_from_settings() {
    const char* v = cfg_get("QUIL_FPS_LIMIT");
    if (v && *v) {
        if (strcmp(v, "display") == 0) return 0;
        char* end = nullptr;
        errno = 0;
        long x = strtol(v, &end, 10);
        if (end != v && *end == 0 && errno == 0 && x >= 30 && x <= 360) return (int)x;
        char from[400];
        rt_log("frame rate: %s is not 30..360 or display; 60", cfg_origin("QUIL_FPS_LIMIT", 1, from, sizeof from));
        return 60;
    }
    const char* fps60 = cfg_get("QUIL_FPS60");
    return fps60 && strcmp(fps60, "0") == 0 ? 30 : 60;
}

// The limit in Hz with the monitor's rate for "display".
double limit_value() {
    int l = limit_hz.load();
    return l == 0 ? gfx_window_refresh_hz() : (double)l;
}

// The speed probe's suffix of the statistics line: the player's position and speed, read from
// guest memory with safe reads; empty at any unreadable step.
void speed_suffix(uint64_t target, char* out, size_t cap) {
    out[0] = 0;
    if (probe < 0) {
        const char* v = cfg_get("QUIL_SPEED_PROBE");
        probe = v && strcmp(v, "1") == 0;
    }
    if (!probe) return;
    auto ptr = [](uint64_t at, uint64_t* v) { return plat_mem_read(at, v, 8) && *v; };
    uint64_t root, scene, p, list;
    uint32_t kind, count;
    if (!ptr(0x7004728538ull, &root) || !ptr(root + 488, &scene)) return;
    if (!plat_mem_read(scene + 80, &kind, 4) || kind < 14 || kind > 256) return;
    if (!ptr(scene + 88, &p)) return;
    list = p + 104;
    uint64_t entries;
    if (!plat_mem_read(list + 32, &count, 4) || count < 1 || count > 64 || !ptr(list + 40, &entries)) return;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t data, actor, name;
        char n[7];
        if (!ptr(entries + 8 + (uint64_t)i * 112, &data) || !ptr(data + 64, &actor) || !ptr(actor + 536, &name)) return;
        if (!plat_mem_read(name, n, 7) || memcmp(n, "Player", 7) != 0) continue;
        float pos[3];
        if (!plat_mem_read(actor + 692, pos, sizeof pos) || !std::isfinite(pos[0]) || !std::isfinite(pos[2])) return;
        double dist = 0, dt = 0;
        if (last_pos_ns) {
            dist = std::hypot(pos[0] - last_pos[0], pos[2] - last_pos[2]);
            dt = (double)(target - last_pos_ns) / 1e9;
        }
        snprintf(out, cap, "; player %.1f %.1f %.1f, %.2f m in %.3f s = %.2f m/s", pos[0], pos[1], pos[2], dist, dt,
                 dt > 0 ? dist / dt : 0.0);
        last_pos[0] = pos[0];
        last_pos[2] = pos[2];
        last_pos_ns = target;
        return;
    }
}

}  // namespace

void frame_step_init() { rt_log("frame rate: no patch table, shipping 30 fps whole-vsync steps"); }

int frame_rate_paced() { return 0; }

int frame_step_realtime() { return 0; }

void frame_limit_live() {
    int v = cfg_version();
    if (limit_read && v == limit_seen) return;
    limit_read = true;
    limit_seen = v;
    int l = limit_from_settings();
    if (l == limit_hz.load()) return;
    limit_hz.store(l);
    // No frame-rate patch set exists in this build: the game keeps its own pace, and the limit
    // shown is 60 at most.
    if (l > 60)
        rt_log("frame rate: limit %d fps counts as 60 fps: this build has no frame-rate patch set", l);
    else if (l == 0)
        rt_log("frame rate: limit the monitor's rate, counted as 60 fps at most: this build has no frame-rate patch "
               "set");
    else
        rt_log("frame rate: limit %d fps", l);
}

uint64_t frame_step_cap_ns() {
    frame_limit_live();
    double cap = limit_value();
    if (cap < 30) cap = 60;
    if (cap > 360) cap = 360;
    return (uint64_t)(1e9 / cap + 0.5);
}

double frame_step_limit_hz() {
    if (limit_hz.load() < 0) return 0;
    double l = limit_value();
    if (l < 30) l = 60;
    if (l > 360) l = 360;
    return l > 60 ? 60 : l;
}

void frame_step_present(uint64_t target, int interval) {
    frame_limit_live();
    double dt = last_ns ? (double)(int64_t)(target - last_ns) / 1e9 : 0;
    last_ns = target;
    int steps = interval > 1 ? interval : 1;
    game_us.fetch_add((uint64_t)(steps / 60.0 * 1e6 + 0.5));
    presents++;
    if (world_us.load() < 0) {
        double since = rt_guest_start_ns && target > rt_guest_start_ns ? (double)(target - rt_guest_start_ns) / 1e9 : 0;
        rt_log("frame step: world clock starts at present %llu, %.2f s after the guest started",
               (unsigned long long)presents, since);
        world_us.store(0);
    } else {
        double x = dt < 1.0 / 15 ? dt : 1.0 / 15;
        if (x < 0) x = 0;
        world_us.fetch_add((int64_t)(x * 1e6 + 0.5));
    }
    if (!(rt_trace & RT_TRACE_PERF)) return;
    if (!win_t0) {
        win_t0 = target;
        return;
    }
    win_frames++;
    win_hist[steps < 3 ? steps : 3]++;
    if (win_frames < 120) return;
    double span = (double)(target - win_t0) / 1e9;
    char suffix[160];
    speed_suffix(target, suffix, sizeof suffix);
    rt_log("fps: %llu frames in %.3f s (%.1f fps), whole-vsync steps; interval 1/2/3+ %llu/%llu/%llu%s",
           (unsigned long long)win_frames, span, span > 0 ? win_frames / span : 0.0, (unsigned long long)win_hist[1],
           (unsigned long long)win_hist[2], (unsigned long long)win_hist[3], suffix);
    win_t0 = target;
    win_frames = 0;
    win_hist[1] = win_hist[2] = win_hist[3] = 0;
}

int64_t frame_step_world_us() { return world_us.load(std::memory_order_relaxed); }

uint64_t frame_step_ticks() { return game_us.load(std::memory_order_relaxed) * 60 / 1000000; }

void frame_rate_test_reset() {
    limit_hz.store(-1);
    limit_read = false;
    limit_seen = 0;
    world_us.store(-1);
    game_us.store(0);
    last_ns = presents = 0;
    win_t0 = win_frames = 0;
    win_hist[1] = win_hist[2] = win_hist[3] = 0;
    last_pos_ns = 0;
    probe = -1;
}
