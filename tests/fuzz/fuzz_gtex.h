// What the texture-reader fuzz targets share: one reader decodes an exact-size copy of the input,
// with and without in-place decoding, every output buffer coming from a tracked C-heap callback
// that checks the reported sizes against the buffers and frees them; the factory looks at it too.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <vector>

#include "game/textures/gtex_image.h"
#include "tests/fuzz/fuzz_game.h"

namespace fuzz_gtex {

struct Blocks {
    std::vector<std::pair<void*, uint32_t>> taken;
    static void* take(void* ctx, uint32_t& size) {
        void* p = fuzz_game::alloc(size, 128);
        if (p) ((Blocks*)ctx)->taken.push_back({p, size});
        return p;
    }
    uint32_t size_of(const void* p) const {
        for (auto& b : taken)
            if (b.first == p) return b.second;
        return 0;
    }
    ~Blocks() {
        for (auto& b : taken) free(b.first);
    }
};

// Reads every byte the image says its results hold, so that a size past a buffer is caught.
inline void touch(const Blocks& blocks, const GtexImage& img, const uint8_t* file, size_t size, const void* pixels,
                  const void* palette) {
    volatile uint8_t sink = 0;
    if (palette) {
        const uint64_t n = img.palette_count * 4ull;
        if (n > blocks.size_of(palette)) abort();
        for (uint64_t i = 0; i < n; i++) sink = sink + ((const uint8_t*)palette)[i];
    }
    if (!pixels) return;
    uint64_t n = img.data_offset +
                 (uint64_t)(img.data_size ? img.data_size : (uint64_t)img.width * img.height * img.bits_per_pixel / 8);
    const uint64_t have = pixels == file ? size : blocks.size_of(pixels);
    if (n > have) abort();
    for (uint64_t i = 0; i < n; i++) sink = sink + ((const uint8_t*)pixels)[i];
}

inline int run(const GtexImageOps* ops, const uint8_t* data, size_t size) {
    static const bool ready = fuzz_game::setup();
    (void)ready;
    for (bool in_place : {false, true}) {
        uint8_t* file = fuzz_game::copy(data, size);
        GtexQwplImage storage;
        GtexImage* img = &storage.base;
        gtex_image_init(img, ops, file, size, "fuzz");
        Blocks blocks;
        img->alloc_fn = {Blocks::take, &blocks};
        void* pixels = nullptr;
        void* palette = nullptr;
        if (gtex_image_decode(img, &pixels, &palette, in_place)) touch(blocks, *img, file, size, pixels, palette);
        img->ops->dtor(img);
        free(file);
    }
    uint8_t* file = fuzz_game::copy(data, size);
    if (GtexImage* img = texture_create_from_file(file, size, nullptr)) gtex_image_delete(img);
    free(file);
    return 0;
}

}  // namespace fuzz_gtex
