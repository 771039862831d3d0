// The module loader: any main image, with the embedded set's subsdk0 and sdk beside it, is loaded,
// relocated, linked and sealed, or refused with a fatal stop; nothing may fault. A load that
// passes leaves every module's ranges inside its image, and the queries on the result answer.
// The loader and the host-function slots are reset between inputs.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/sha256.h"
#include "runtime/loader/loader.h"
#include "tests/fuzz/fuzz_guest.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

std::string g_dir;
std::string g_hex[3];
RtExefsDigest g_rows[3];

std::string write(const char* file, const void* data, size_t n) {
    FILE* f = fopen((g_dir + "/" + file).c_str(), "wb");
    FUZZ_CHECK(f);
    FUZZ_CHECK(fwrite(data, 1, n, f) == n);
    fclose(f);
    uint8_t d[32];
    char hex[65];
    rt_sha256(data, n, d);
    sha256_hex(d, hex);
    return hex;
}

void check_loaded() {
    FUZZ_CHECK(ldr_count() == rt_layout_count);
    for (int i = 0; i < ldr_count(); i++) {
        const RtLoaded* m = ldr_module(i);
        const LdrModStats* s = ldr_stats(i);
        FUZZ_CHECK(m->text_end <= m->data_off && m->data_off <= m->size);
        for (int k = 0; k < 3; k++) FUZZ_CHECK((uint64_t)s->seg_off[k] + s->seg_size[k] <= m->size);
        if (m->init) FUZZ_CHECK(m->init >= m->base && m->init - m->base <= m->size - 4);
        if (m->init_array)
            FUZZ_CHECK(m->init_array >= m->base && m->init_array_size <= m->size - (m->init_array - m->base));
        if (m->ctor_flag) FUZZ_CHECK(m->ctor_flag >= m->base + m->data_off && m->ctor_flag < m->base + m->size);
        char b[160];
        ldr_describe(m->base + m->text_end / 2, b, sizeof b);
        FUZZ_CHECK(memchr(b, 0, sizeof b));
    }
    FUZZ_CHECK(ldr_symbol("nnMain") != 0);
    // Reads main's text for its PLT stubs and its jump slots for the name.
    ldr_plt_stub("main", "nnMain");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_guest_init();
    g_dir = fuzz_temp_dir("loader");
    for (int i = 0; i < rt_layout_count && i < 3; i++) g_rows[i].file = rt_layout[i].name;
    for (int k = 0; k < rt_embedded_exefs_count; k++) {
        const RtEmbeddedFile& f = rt_embedded_exefs[k];
        for (int i = 0; i < 3; i++)
            if (g_rows[i].file && strcmp(f.name, g_rows[i].file) == 0 && strcmp(f.name, "main") != 0)
                g_hex[i] = write(f.name, f.data, f.size);
    }
    for (int i = 0; i < 3; i++) g_rows[i].sha256 = g_hex[i].c_str();
    fuzz_catch_fatal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int i = 0; i < 3; i++)
        if (g_rows[i].file && strcmp(g_rows[i].file, "main") == 0) {
            g_hex[i] = write("main", data, size);
            g_rows[i].sha256 = g_hex[i].c_str();
        }
    ldr_digests_set(g_rows, 3);
    if (!fuzz_stopped([] { ldr_load(g_dir.c_str()); })) check_loaded();
    ldr_reset();
    hostfn_reset();
    return 0;
}
