// The programs' file calls over the package loaders (size, whole-file load, the load's completion
// query), the float interpolation of the screen toolkit, and the stubs called at fixed places.
#pragma once

#include <cstdint>

struct PkgLoader;

uint32_t gutil_file_size(PkgLoader* loader, const char* path);
// *out: a new 16-byte-aligned block with the whole file, or null when the file is missing or could
// not be read whole; the size is not used. 1 always.
int32_t gutil_file_load(PkgLoader* loader, const char* path, void** out, int32_t size);
int32_t gutil_return_true(PkgLoader* loader, int32_t result);

// (a k + b (n - k)) / n in single precision; a when n is 0.
float gutil_lerp_float(float a, float b, int32_t k, int32_t n);
float gutil_lerp_float_b(float a, float b, int32_t k, int32_t n);

void gutil_nop_a();
void gutil_nop_b();
void gutil_nop_c();
void gutil_ptr_clear(uint64_t* holder);
int32_t gutil_return_first_arg(int32_t a, int32_t b, int32_t c, int32_t d);
int32_t gutil_stub_int_c(int32_t a, int32_t b);
void* gutil_identity(void* p);

// The utilities' switch word, which the Engine C chart's switches set; nothing reads it.
extern int32_t gutil_switch_a;
void gutil_set_switch_a(int32_t v);
