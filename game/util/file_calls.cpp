/*
 * Passes file size and whole-file load calls on to the package loader, and holds a weighted
 * average and small stubs with fixed answers.
 */
#include "game/util/file_calls.h"

#include "game/packages/pkg_loader.h"
#include "game/util/resource.h"

uint32_t gutil_file_size(PkgLoader* loader, const char* path) { return pkg_file_size_of(loader, path); }

int32_t gutil_file_load(PkgLoader* loader, const char* path, void** out, int32_t) {
    *out = pkg_load_file_alloc(loader, path);
    return 1;
}

int32_t gutil_return_true(PkgLoader*, int32_t) { return 1; }

namespace {

// k is the weight left on a: k = n gives a and k = 0 gives b, so lerp(10, 20, 1, 4) is (10 + 60) /
// 4 = 17.5.
float lerp(float a, float b, int32_t k, int32_t n) {
    // Without this test n = 0 would divide by zero below.
    if (n == 0) return a;
    float ak = a * (float)k, bn = b * (float)(n - k), sum = ak + bn;
    return sum / (float)n;
}

}  // namespace

float gutil_lerp_float(float a, float b, int32_t k, int32_t n) { return lerp(a, b, k, n); }
float gutil_lerp_float_b(float a, float b, int32_t k, int32_t n) { return lerp(a, b, k, n); }

void gutil_nop_a() {}
void gutil_nop_b() {}
void gutil_nop_c() {}
void gutil_ptr_clear(uint64_t* holder) { *holder = 0; }
int32_t gutil_return_first_arg(int32_t a, int32_t, int32_t, int32_t) { return a; }
int32_t gutil_stub_int_c(int32_t a, int32_t) { return a; }
void* gutil_identity(void* p) { return p; }

int32_t gutil_switch_a;
void gutil_set_switch_a(int32_t v) { gutil_switch_a = v; }
