// The output resolution: decided once at boot from QUIL_OUTPUT_RES and applied to the game by
// rewriting its table of output sizes in guest memory, only when the table holds the console's
// values. No patch set for a 3D render scale or larger graphics heaps exists in this build, so
// the 3D scale stays the game's own and the heaps never grow.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"

namespace {

constexpr uint64_t kTable = 0x70017fe914ull;
constexpr uint32_t kConsole[4] = {1920, 1080, 1280, 720};

struct Decision {
    int decided;
    uint32_t ow, oh;
    int on;
    int scale;
} R;

void decide() {
    if (R.decided) return;
    R.decided = 1;
    R.ow = 1920, R.oh = 1080;
    const char* res = cfg_value("QUIL_OUTPUT_RES");
    unsigned w = 0, h = 0;
    char extra;
    if (res && sscanf(res, "%ux%u%c", &w, &h, &extra) == 2 && w >= 640 && w <= 7680 && h >= 360 && h <= 4320) {
        R.ow = w & ~1u;
        R.oh = h & ~1u;
    } else {
        char from[400];
        rt_log("resolution: %s is not <width>x<height> in 640x360..7680x4320; 1920x1080",
               cfg_origin("QUIL_OUTPUT_RES", 1, from, sizeof from));
    }
    const char* scale = cfg_value("QUIL_RENDER_SCALE");
    int s = scale ? atoi(scale) : 0;
    if (s >= 25) {
        R.scale = s < 100 ? s : 100;
    } else if (!scale || strcmp(scale, "game") != 0) {
        char from[400];
        rt_log("resolution: %s is not game or a percentage from 25; the game's own",
               cfg_origin("QUIL_RENDER_SCALE", 1, from, sizeof from));
    }
}

}  // namespace

void res_apply_at(uint64_t table) {
    decide();
    if (R.scale) {
        rt_log("resolution: this build has no 3D render scale; the game's own is kept (QUIL_RENDER_SCALE=%d is not "
               "used)",
               R.scale);
        R.scale = 0;
    }
    uint32_t t[4];
    if (!plat_mem_read(table, t, sizeof t) || memcmp(t, kConsole, sizeof t) != 0) {
        rt_log("resolution: no {1920, 1080, 1280, 720} at main+0x17fe914; the game keeps its own resolution");
        return;
    }
    if (R.ow == 1920 && R.oh == 1080) {
        rt_log("resolution: the game's own (1920x1080)");
        return;
    }
    const uint64_t page = table & ~0xfffull;
    if (!plat_mem_protect(page, 4096, PLAT_PROT_RW)) {
        rt_log("resolution: main+0x17fe914 cannot be made writable; the game keeps its own resolution");
        return;
    }
    const uint32_t sizes[4] = {R.ow, R.oh, R.ow / 4 * 2, R.oh / 4 * 2};
    memcpy((void*)table, sizes, sizeof sizes);
    plat_mem_protect(page, 4096, PLAT_PROT_READ);
    R.on = 1;
    rt_log("resolution: %ux%u (handheld %ux%u)", sizes[0], sizes[1], sizes[2], sizes[3]);
}

void res_init() { res_apply_at(kTable); }

void res_sizes(uint32_t out[2], uint32_t scene[2]) {
    decide();
    out[0] = R.on ? R.ow : 1920;
    out[1] = R.on ? R.oh : 1080;
    scene[0] = out[0];
    scene[1] = out[1];
}

uint64_t res_heap_extra_bytes() { return 0; }

uint32_t res_heap_extra_kib() { return 0; }

int res_heapdef_build(const char*, size_t, char** out, size_t*) {
    *out = nullptr;
    return 0;
}

void res_heapdef_served() {}

void res_test_reset() { R = {}; }
