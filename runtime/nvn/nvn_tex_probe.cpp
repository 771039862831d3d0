// --probe-nvn-tex: the NVN texture storage layouts against fixed expected values. Stops at the
// first mismatch.
#include <cstdio>

#include "runtime/core/probe.h"
#include "runtime/nvn/tex_layout.h"

namespace {

// Compares the layout functions nvn_tex_layout, nvn_tex_level_tiles and nvn_tex_level_offset with
// constants held here. The probe builds a description for each case, runs the function and passes
// the result to a check that prints only on a mismatch. It covers block-linear sizes, an explicit
// block height, the offsets of a mip chain and two linear textures, in that order. The first
// mismatch returns 1; a full pass prints the number of cases and returns 0.
struct Row {
    int32_t format, width, height, levels, tileH, reserved;
    uint64_t size;
};

// Heights sit on both sides of each step. For format 37 the block height rises between 10 and 11,
// 21 and 22, 42 and 43, and 85 and 86 rows. Format 72 steps at the same counts of 4-high blocks,
// so 40 to 44 texels is again 10 to 11. Size steps are separate: 8 to 9 rows grows the size with
// the block height still 0.
const Row kRows[40] = {
    {37, 40, 1, 6, 0, 0, 4608},       {37, 40, 8, 6, 0, 0, 4608},       {37, 40, 9, 6, 0, 0, 6144},
    {37, 40, 10, 6, 0, 0, 6144},      {37, 40, 11, 6, 1, 0, 6144},      {37, 40, 16, 6, 1, 0, 6144},
    {37, 40, 17, 6, 1, 0, 9216},      {37, 40, 21, 6, 1, 0, 10240},     {37, 40, 22, 6, 2, 0, 10240},
    {37, 40, 32, 6, 2, 0, 10240},     {37, 40, 33, 6, 2, 0, 16384},     {37, 40, 40, 6, 2, 0, 18944},
    {37, 40, 42, 6, 2, 0, 18944},     {37, 40, 43, 6, 3, 0, 18944},     {37, 40, 64, 7, 3, 0, 19456},
    {37, 40, 65, 7, 3, 0, 31744},     {37, 40, 85, 7, 3, 0, 37376},     {37, 40, 86, 7, 4, 0, 37376},
    {37, 40, 128, 8, 4, 0, 37888},    {37, 40, 129, 8, 4, 0, 62464},    {72, 160, 4, 8, 0, 0, 12288},
    {72, 160, 32, 8, 0, 0, 12288},    {72, 160, 36, 8, 0, 0, 17408},    {72, 160, 40, 8, 0, 0, 17408},
    {72, 160, 44, 8, 1, 0, 17408},    {72, 160, 64, 8, 1, 0, 17408},    {72, 160, 68, 8, 1, 0, 30208},
    {72, 160, 84, 8, 1, 0, 30208},    {72, 160, 88, 8, 2, 0, 30208},    {72, 160, 128, 8, 2, 0, 30208},
    {72, 160, 132, 8, 2, 0, 57344},   {72, 160, 160, 8, 2, 0, 57344},   {72, 160, 168, 8, 2, 0, 57344},
    {72, 160, 172, 8, 3, 0, 57344},   {72, 160, 256, 9, 3, 0, 57856},   {72, 160, 260, 9, 3, 0, 112128},
    {72, 160, 340, 9, 3, 0, 113152},  {72, 160, 344, 9, 4, 0, 113152},  {72, 160, 512, 10, 4, 0, 113664},
    {72, 160, 516, 10, 4, 0, 222208},
};

// Nine entries for eight levels: the last is the end of the chain. 0x9400 is 37888, the size that
// kRows gives for the same 40x128 texture.
const uint64_t kMipOffsets[9] = {0, 0x6000, 0x8000, 0x8800, 0x8C00, 0x8E00, 0x9000, 0x9200, 0x9400};

nvn_texdesc desc(int32_t format, int32_t w, int32_t h, int32_t levels, int32_t flags = 0) {
    // Zeroing leaves the packaged block height at 0, so the layout picks one itself unless a case
    // sets it.
    nvn_texdesc d = {};
    d.target = NVN_TEXTURE_TARGET_2D;
    d.format = format;
    d.flags = flags;
    d.samples = 1;
    d.width = (uint32_t)w;
    d.height = (uint32_t)h;
    d.depth = 1;
    d.levels = (uint32_t)levels;
    return d;
}

void fail(const char* what, unsigned index, const nvn_texdesc& d, uint64_t got, uint64_t want) {
    printf("probe-nvn-tex: FAIL %s case %u format=%#x %ux%u: got %llu expected %llu\n", what, index, (unsigned)d.format,
           d.width, d.height, (unsigned long long)got, (unsigned long long)want);
}

bool expect(const char* what, unsigned index, const nvn_texdesc& d, uint64_t got, uint64_t want) {
    if (got != want) fail(what, index, d, got, want);
    return got == want;
}

}  // namespace

int probe_nvn_tex() {
    unsigned cases = 0;
    for (unsigned i = 0; i < 40; i++) {
        const Row& r = kRows[i];
        nvn_texdesc d = desc(r.format, r.width, r.height, r.levels);
        nvn_texlayout L;
        nvn_tex_layout(&d, &L);
        if (!expect("block height", i, d, L.tileH, (uint64_t)r.tileH) || !expect("size", i, d, L.size, r.size) ||
            !expect("alignment", i, d, L.align, 512))
            return 1;
        cases += 3;
    }

    nvn_texdesc bc3 = desc(72, 160, 160, 8);
    // Both start at 99, which no check expects, so a call that failed to write them would be
    // caught.
    uint32_t th = 99, td = 99;
    nvn_tex_level_tiles(&bc3, 0, &th, &td);
    if (!expect("160x160 BC3 base mip block height", 0, bc3, th, 2) ||
        !expect("160x160 BC3 base mip block height", 0, bc3, td, 0))
        return 1;
    // The field holds the block height plus one, so 4 asks for 3, where the automatic choice for
    // this texture was 2.
    bc3.pkg_block_h = 4;
    nvn_tex_level_tiles(&bc3, 0, &th, &td);
    if (!expect("explicit packaged H3 over automatic H2", 0, bc3, th, 3)) return 1;
    cases += 2;

    nvn_texdesc rgba = desc(37, 40, 128, 8);
    // Runs through level 8, one past the last level, to check the end offset as well.
    for (unsigned level = 0; level <= 8; level++) {
        if (!expect("mip offset", level, rgba, nvn_tex_level_offset(&rgba, level), kMipOffsets[level])) return 1;
        cases++;
    }

    // Both cases are 4 rows high. 640 bytes is 160 per row, already a multiple of 32; 1024 is 256
    // per row, which is 160 rounded up to a multiple of 128.
    const struct {
        const char* name;
        int32_t flags;
        uint64_t size;
        uint32_t align;
    } linear[2] = {{"linear render target", 0x40, 1024, 128}, {"linear", 16, 640, 32}};
    for (const auto& l : linear) {
        nvn_texdesc d = desc(37, 40, 4, 1, l.flags);
        nvn_texlayout L;
        nvn_tex_layout(&d, &L);
        if (L.size != l.size || L.align != l.align) {
            fail(l.name, 0, d, L.size, l.size);
            return 1;
        }
        cases++;
    }
    // A full pass reports 133: 40 rows of 3 checks, 2 for block heights, 9 offsets and 2 linear
    // cases.
    printf("probe-nvn-tex: passed (%u cases)\n", cases);
    return 0;
}
