// Long runs of the default program (the start-up menu's title screen on the build's fixture game
// data), unpaced: every frame is measured after its present. On the null back end for 20,000
// frames, about four times as many as a ring that never turned lasts (its 16 MiB GPU region at
// 3,328 bytes a frame): the frame scratch ring turns every frame, its fill, the game heaps, the
// GPU ranges and the deferred frees stay flat, and no draw is lost. On the Vulkan back end, with the
// GPU region cut to 1 MiB through the start-up's device record so that a ring that never turned
// would run dry at frame 315, for 400 frames: the last shot still shows the title screen, checked
// against its layout worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/foundation/heaps.h"
#include "game/foundation/worker_pool.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_memory.h"
#include "game/services/startup.h"
#include "runtime/core/cfg.h"
#include "runtime/loader/build_config.h"
#include "runtime/nvn/gfx.h"
#include "platform_modules/embedded_set.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
// png_pixels: the shot decoded with zlib. Its Vulkan helpers fill records {sType, pNext}.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/present/present_test_util.h"
#pragma GCC diagnostic pop

namespace {

// Figures of a window of frames: the largest of each.
struct Window {
    uint64_t gpu_fill = 0, cpu_fill = 0, heaps = 0, ranges = 0, deferred = 0;
    void add(uint64_t g, uint64_t c, uint64_t h, uint64_t r, uint64_t d) {
        gpu_fill = std::max(gpu_fill, g);
        cpu_fill = std::max(cpu_fill, c);
        heaps = std::max(heaps, h);
        ranges = std::max(ranges, r);
        deferred = std::max(deferred, d);
    }
};

struct Soak {
    uint32_t gpu_scratch_mib;   // 0: the start-up's own
    uint64_t frames;            // measured frames before the run ends
    uint64_t window;            // frames of the early and the late window
    uint64_t early;             // first frame of the early window
    std::string out;            // the figures' file

    uint64_t n = 0, turns = 0, stuck = 0;
    uint32_t last_index = 0;
    Window first, last;
};
Soak g_soak;

void soak_plan(uint32_t gpu_scratch_mib, uint64_t frames, uint64_t window, const std::string& out) {
    g_soak = Soak{};
    g_soak.gpu_scratch_mib = gpu_scratch_mib;
    g_soak.frames = frames;
    g_soak.window = window;
    g_soak.early = window;
    g_soak.out = out;
}

const AppOps* g_game;
AppOps g_ops;

uint64_t deferred_pending() {
    const DeferredFreeQueue* q = gdev_free_queue;
    return q ? (uint64_t)q->counts[0] + q->counts[1] + q->counts[2] : 0;
}

void write_figures() {
    Soak& s = g_soak;
    FILE* f = fopen(s.out.c_str(), "w");
    if (!f) return;
    auto put = [&](const char* name, uint64_t v) { fprintf(f, "%s %llu\n", name, (unsigned long long)v); };
    put("frames", s.n);
    put("turns", s.turns);
    put("stuck", s.stuck);
    put("game_dropped", gdev_draws_dropped);
    const char* names[5] = {"gpu_fill", "cpu_fill", "heaps", "ranges", "deferred"};
    const Window* w[2] = {&s.first, &s.last};
    for (int k = 0; k < 2; k++) {
        const uint64_t v[5] = {w[k]->gpu_fill, w[k]->cpu_fill, w[k]->heaps, w[k]->ranges, w[k]->deferred};
        for (int i = 0; i < 5; i++)
            fprintf(f, "%s_%s %llu\n", k ? "late" : "early", names[i], (unsigned long long)v[i]);
    }
    fclose(f);
}

// After each present: the frame's scratch use (the ring turns at the start of the next frame), the
// heaps' and ranges' bytes in use and the frees still queued.
void present_and_measure(RendererContext* ctx) {
    g_game->display_present(ctx);
    // The frame's item releases run on the system layer's workers: an unpaced game outruns them,
    // so each frame is measured once they are done.
    app_pool_wait_idle(gsys_main_pool);
    Soak& s = g_soak;
    const FrameScratchRing* r = gdev_scratch;
    if (!r) return;
    s.n++;
    if (s.n > 1) {
        if (r->frame == (s.last_index + 1) % 3)
            s.turns++;
        else
            s.stuck++;
    }
    s.last_index = r->frame;
    const uint64_t heaps = gmem_heaps.large->in_use + gmem_heaps.small->in_use;
    const uint64_t ranges = gdev_memory->range_a.heap.total + gdev_memory->range_b.heap.total;
    const uint64_t deferred = deferred_pending();
    if (s.n >= s.early && s.n < s.early + s.window) s.first.add(r->gpu_fill, r->cpu_fill, heaps, ranges, deferred);
    if (s.n > s.frames - s.window) s.last.add(r->gpu_fill, r->cpu_fill, heaps, ranges, deferred);
    if (s.n == s.frames) {
        write_figures();
        // The timed end at the next present: its shot and summary.
        rt_config()->seconds = 1e-6;
    }
}

void device_init(const GfxDeviceConfig* c) {
    GfxDeviceConfig d = *c;
    if (g_soak.gpu_scratch_mib) d.gpu_scratch_mib = g_soak.gpu_scratch_mib;
    g_game->device_init(&d);
}

// The default run of quil in this process with the frame step's present measured; ends the process.
[[noreturn]] void soak_run(const TempDir& t, const char* gpu, const char* shot) {
    g_game = app_default_ops();
    g_ops = *g_game;
    g_ops.device_init = device_init;
    g_ops.display_present = present_and_measure;
    app_ops_set(&g_ops);
    nvn_window_unpaced(1);
    app_run::boot(t, app_run::beside_quil("romfs-index.bin"), app_run::beside_quil("romfs"), gpu, 1000000, shot);
}

std::map<std::string, uint64_t> figures(const std::string& path) {
    std::map<std::string, uint64_t> m;
    const std::string text = read_file(path);
    printf("%s", text.c_str());
    std::istringstream in(text);
    std::string k;
    uint64_t v;
    while (in >> k >> v) m[k] = v;
    return m;
}

// The summary of a run that lost no draw, then the passed line.
const char kNothingLost[] =
    "boot: frames [0-9]+ presented \\(nvn calls [0-9]+, distinct [0-9]+, unimplemented 0, validation errors 0, "
    "shader failures 0, draws skipped 0\\)\n"
    "boot: game draws dropped 0\n"
    "boot: passed";

bool built_for_the_embedded_set() { return rt_boot_build.nvn == emb::kMainNvnBootstrapReturn; }

}  // namespace

TEST(soak_null, twenty_thousand_frames_turn_the_scratch_ring_and_keep_memory_flat) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    soak_plan(0, 20000, 1000, t.at("figures.txt"));
    EXPECT_EXIT(soak_run(t, "null", nullptr), ::testing::ExitedWithCode(0), kNothingLost);
    std::map<std::string, uint64_t> f = figures(g_soak.out);
    ASSERT_EQ(f["frames"], 20000u) << read_file(g_soak.out);
    EXPECT_EQ(f["turns"], 19999u) << "the ring moves on by one region every frame";
    EXPECT_EQ(f["stuck"], 0u);
    EXPECT_EQ(f["game_dropped"], 0u);
    // The title screen's frames use the same scratch at the end as after its first 1,000 frames.
    EXPECT_GT(f["early_gpu_fill"], 0u);
    EXPECT_EQ(f["late_gpu_fill"], f["early_gpu_fill"]);
    EXPECT_EQ(f["late_cpu_fill"], f["early_cpu_fill"]);
    // 64 KiB of slack in the heaps: a leak of 4 bytes a frame over the 18,000 frames between them
    // is more.
    EXPECT_LE(f["late_heaps"], f["early_heaps"] + 65536) << "game heaps in use";
    EXPECT_LE(f["late_ranges"], f["early_ranges"]) << "GPU ranges in use";
    EXPECT_LE(f["late_deferred"], f["early_deferred"]) << "deferred frees waiting";
}

namespace {

struct Rgb {
    double r, g, b;
};

// The title background (image 0): a vertical gradient from (12, 24, 64) to (70, 20, 90).
Rgb gradient(double y) {
    const double t = y / 1079.0;
    return {12 + (70 - 12) * t, 24 + (20 - 24) * t, 64 + (90 - 64) * t};
}

struct Box {
    int x, y, w, h;
};

Rgb mean(const std::vector<uint8_t>& px, const Box& b) {
    double s[3] = {};
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++)
            for (int k = 0; k < 3; k++) s[k] += px[((size_t)y * 1920 + x) * 4 + k];
    const double n = (double)b.w * b.h;
    return {s[0] / n, s[1] / n, s[2] / n};
}

int count_near(const std::vector<uint8_t>& px, const Box& b, Rgb c, int tol) {
    int n = 0;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++) {
            const uint8_t* p = &px[((size_t)y * 1920 + x) * 4];
            n += std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol;
        }
    return n;
}

std::string show(Rgb c) {
    char s[64];
    snprintf(s, sizeof s, "(%.1f, %.1f, %.1f)", c.r, c.g, c.b);
    return s;
}

bool near(Rgb a, Rgb b, double tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

}  // namespace

TEST(soak_vulkan, the_title_screen_still_shows_long_after_a_stuck_ring_would_have_run_dry) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    const std::string shot = t.at("late.png");
    soak_plan(1, 400, 100, t.at("figures.txt"));
    EXPECT_EXIT(soak_run(t, nullptr, shot.c_str()), ::testing::ExitedWithCode(0), kNothingLost);
    std::map<std::string, uint64_t> f = figures(g_soak.out);
    ASSERT_EQ(f["frames"], 400u) << read_file(g_soak.out);
    EXPECT_EQ(f["stuck"], 0u);
    EXPECT_EQ(f["late_gpu_fill"], f["early_gpu_fill"]);

    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = png_pixels(read_file(shot), &w, &h);
    ASSERT_EQ(w, 1920u);
    ASSERT_EQ(h, 1080u);
    ASSERT_EQ(px.size(), (size_t)w * h * 4);
    // The background right of the title (image 3 ends at x 1660) and above the fourth disc (centre
    // (1587, 813), radius 160): the gradient alone.
    const Box bare = {1700, 460, 200, 140};
    EXPECT_TRUE(near(mean(px, bare), gradient(bare.y + (bare.h - 1) / 2.0), 3))
        << "background " << show(mean(px, bare));
    // Inside the title's band (image rows 60..359 at y 36: screen rows 96..395), right of its word
    // and clear of the discs: alpha 96 of black over the gradient.
    const Box band = {1400, 120, 200, 250};
    const Rgb g = gradient(band.y + (band.h - 1) / 2.0);
    const double k = 1 - 96 / 255.0;
    EXPECT_TRUE(near(mean(px, band), {g.r * k, g.g * k, g.b * k}, 3)) << "title band " << show(mean(px, band));
    // The title word's ink (255, 220, 120) in the middle of the band, and the bottom line's
    // (200, 200, 220) in image 1 at (490, 948).
    EXPECT_GT(count_near(px, {700, 96, 520, 300}, {255, 220, 120}, 12), 5000) << "the word of the title";
    EXPECT_GT(count_near(px, {490, 948, 900, 60}, {200, 200, 220}, 12), 1000) << "the bottom line";
}
