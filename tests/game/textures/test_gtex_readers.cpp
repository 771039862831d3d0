// The texture file factory and its readers on hand-built files: content detection, DDS chain sizes
// and formats, TGA row order and palettes, the container's header, palette and compressed body
// (compressed by zlib itself), and truncated files of each format refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_memory.h"
#include "game/textures/gtex_image.h"
#include "tests/game/foundation/test_engine_env.h"
#include "tools/pkg_build/zrcmp_build.h"

// Each test builds a file as a string of header fields and body bytes, lets the factory pick a
// reader, decodes, and compares the image fields and output bytes with values worked out by hand.
// A Decoded deletes its image but not the pixel and palette buffers: a test frees those with
// gmem_free when they are separate buffers, and leaves them alone when the result is the file
// itself. The file string has to outlive its Decoded, because the image is created on the string's
// own bytes and an in-place result points into them.
ENGINE_TEST_ENV();

namespace {

// Stores the low 16 bits, low byte first, so 256 becomes 00 01. The string must already reach past
// at + 1, since nothing here grows it.
void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = (char)v;
    s[at + 1] = (char)(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) { zrcmp_build::put32(s, at, v); }

// A DDS header (FourCC or RGB bit count) followed by data bytes of value 0x5A.
std::string dds(uint32_t w, uint32_t h, uint32_t mips, const char* fourcc, uint32_t rgb_bits, uint32_t caps2,
                size_t data, uint32_t dxgi = 0) {
    // The 4 magic bytes and the 124-byte header. Fields not written below stay zero, and the
    // height comes before the width.
    std::string s(128, '\0');
    memcpy(&s[0], "DDS ", 4);
    put32(s, 12, h);
    put32(s, 16, w);
    put32(s, 28, mips);
    // The 4 at offset 80 is the flag that marks the FourCC as valid. With a null fourcc both stay
    // zero and only the bit count at 88 describes the texels.
    if (fourcc) {
        put32(s, 80, 4);
        memcpy(&s[84], fourcc, 4);
    }
    put32(s, 88, rgb_bits);
    put32(s, 112, caps2);
    // A DX10 file has 20 more header bytes, with the format number first, so its data starts at
    // 148 instead of 128.
    if (fourcc && !memcmp(fourcc, "DX10", 4)) {
        s.resize(148, '\0');
        put32(s, 128, dxgi);
    }
    return s + std::string(data, '\x5A');
}

std::string tga(uint8_t type, uint16_t map_length, uint8_t map_bits, uint16_t w, uint16_t h, uint8_t depth,
                const std::string& body) {
    // The id length in byte 0 stays zero, so the colour map, or the texels when there is none,
    // follow at byte 18. Byte 17 stays zero too, which in TGA means the bottom row is stored
    // first. Byte 1, the colour map type, is zero even in the mapped files here, and the factory
    // still takes them.
    std::string s(18, '\0');
    s[2] = (char)type;
    put16(s, 5, map_length);
    s[7] = (char)map_bits;
    put16(s, 12, w);
    put16(s, 14, h);
    s[16] = (char)depth;
    return s + body;
}

// Holds the outcome of one decode. The pointers start as null so that a refused file can be
// checked for having handed out nothing.
struct Decoded {
    GtexImage* image = nullptr;
    bool ok = false;
    void* pixels = nullptr;
    void* palette = nullptr;
    ~Decoded() {
        if (image) gtex_image_delete(image);
    }
};

// Decodes file through the factory (the file stays alive in the caller's string).
void run(Decoded& d, std::string& file, bool in_place, const char* name = "t") {
    d.image = texture_create_from_file(file.data(), file.size(), name);
    // In a void helper this assertion returns from run alone and the calling test goes on. It then
    // finds ok still false, which its own check on ok reports wherever success is expected.
    ASSERT_NE(d.image, nullptr);
    d.ok = gtex_image_decode(d.image, &d.pixels, &d.palette, in_place);
}

std::vector<uint8_t> bytes(const void* p, size_t n) {
    return std::vector<uint8_t>((const uint8_t*)p, (const uint8_t*)p + n);
}

TEST(gtex_factory, picks_the_class_by_content) {
    struct Case {
        const char* what;
        std::string file;
        const GtexImageOps* ops;   // null: rejected
    } cases[] = {
        {"DDS magic, whatever follows", std::string("DDS ") + std::string(200, '\xff'), &gtex_dds_class},
        {"container magic", std::string("QWPLTEX1") + std::string(200, '\0'), &gtex_qwpl_class},
        {"grey with a colour map length of 1", tga(3, 1, 0, 1, 1, 8, "x"), nullptr},
        {"grey without a colour map", tga(3, 0, 0, 1, 1, 8, "x"), &gtex_tga_class},
        {"mapped without a colour map", tga(1, 0, 0, 1, 1, 8, "x"), nullptr},
        {"mapped, 256 entries of 24 bits", tga(1, 256, 24, 1, 1, 8, ""), &gtex_tga_class},
        {"32-bit, empty map of 24-bit entries", tga(2, 0, 24, 1, 1, 32, ""), &gtex_tga_class},
        {"32-bit with a colour map", tga(2, 4, 24, 1, 1, 32, ""), nullptr},
        {"depth 16", tga(2, 0, 0, 1, 1, 16, ""), nullptr},
        {"depth 24", tga(2, 0, 0, 1, 1, 24, ""), nullptr},
        {"shorter than a TGA header", std::string(10, '\0'), nullptr},
    };
    // The accepted mapped file ends right after its header, with neither palette nor texels, so
    // the factory decides on the header alone. Missing data is found later, by the decode.
    for (auto& c : cases) {
        GtexImage* img = texture_create_from_file(c.file.data(), c.file.size(), "name");
        if (!c.ops) {
            EXPECT_EQ(img, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(img, nullptr) << c.what;
        EXPECT_EQ(img->ops, c.ops) << c.what;
        EXPECT_STREQ(img->texture_name, "name");
        // Creation leaves the description empty and the decode fills it. The allocation callback
        // starts as null as well, so a caller who wants one sets it between the two calls.
        EXPECT_EQ(img->format, GTEX_FORMAT_NONE);
        EXPECT_EQ(img->width, 0);
        EXPECT_EQ(img->alloc_fn.call, nullptr);
        gtex_image_delete(img);
    }
    EXPECT_EQ(texture_create_from_file(nullptr, 100, "n"), nullptr);
}

TEST(gtex_factory, type_tags_and_parameter_blocks) {
    std::string files[] = {tga(3, 0, 0, 1, 1, 8, "x"), dds(4, 4, 0, "DXT1", 0, 0, 8),
                           std::string("QWPLTEX1") + std::string(120, '\0')};
    // In the order of the files above: TGA, DDS, container.
    const uint32_t tags[] = {256, 1118941, 1};
    for (int i = 0; i < 3; i++) {
        GtexImage* img = texture_create_from_file(files[i].data(), files[i].size(), nullptr);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->ops->type_tag(img), tags[i]);
        // Of the three readers only the container's has a parameter block; the other two return
        // null.
        EXPECT_EQ(img->ops->parameter_block(img) != nullptr, i == 2);
        gtex_image_delete(img);
    }
}

TEST(gtex_dds, chain_sizes_and_formats) {
    // Sizes are width x height x bits / 8, with at least one block for each level. The 9-level
    // DXT1 chain is 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 8 + 8 = 21864. A mip count of 1
    // rounds the sides up to powers of two, so 100x60 at 8 bits takes 128 x 64 = 8192 bytes, while
    // a count of 0 gives 100 x 60 = 6000. The row pitch is not rounded to blocks: 3 x 4 / 8 gives
    // 1.
    struct Case {
        const char* what;
        uint32_t w, h, mips;
        const char* fourcc;
        // In caps2, 0xFE00 is the cube bit plus six face bits, giving six layers of 32 bytes. The
        // cube bit 0x200 alone gives a layer count of 0, yet the data size still covers one face.
        uint32_t rgb_bits, caps2, dxgi;
        uint32_t format, bpp, data_size, layers, row_pitch;
    } cases[] = {
        {"256x128 DXT1, no mips", 256, 128, 0, "DXT1", 0, 0, 0, GTEX_FORMAT_BC1, 4, 16384, 1, 128},
        {"256x128 DXT1, 1 mip", 256, 128, 1, "DXT1", 0, 0, 0, GTEX_FORMAT_BC1, 4, 16384, 1, 128},
        {"256x128 DXT1, 9 mips", 256, 128, 9, "DXT1", 0, 0, 0, GTEX_FORMAT_BC1, 4, 21864, 1, 128},
        {"100x60 DXT5, 1 mip: from 128x64", 100, 60, 1, "DXT5", 0, 0, 0, GTEX_FORMAT_BC3, 8, 8192, 1, 100},
        {"100x60 DXT5, no mips", 100, 60, 0, "DXT5", 0, 0, 0, GTEX_FORMAT_BC3, 8, 6000, 1, 100},
        {"3x3 DXT1: one block", 3, 3, 0, "DXT1", 0, 0, 0, GTEX_FORMAT_BC1, 4, 8, 1, 1},
        {"DXT3", 8, 8, 0, "DXT3", 0, 0, 0, GTEX_FORMAT_BC2, 8, 64, 1, 8},
        {"cube, six faces", 8, 8, 0, "DXT1", 0, 0xFE00, 0, GTEX_FORMAT_BC1, 4, 6 * 32, 6, 4},
        {"cube bit, no faces", 8, 8, 0, "DXT1", 0, 0x200, 0, GTEX_FORMAT_BC1, 4, 32, 0, 4},
        {"32-bit 64x64", 64, 64, 0, nullptr, 32, 0, 0, GTEX_FORMAT_RGBA8, 32, 16384, 1, 256},
        {"24-bit: unknown", 16, 8, 0, nullptr, 24, 0, 0, GTEX_FORMAT_NONE, 8, 128, 1, 16},
        {"mip count 257 is 1", 100, 60, 257, "DXT5", 0, 0, 0, GTEX_FORMAT_BC3, 8, 8192, 1, 100},
        {"DX10 BC1", 8, 8, 0, "DX10", 0, 0, 71, GTEX_FORMAT_BC1, 4, 32, 1, 4},
        {"DX10 BC3 sRGB", 8, 8, 0, "DX10", 0, 0, 78, GTEX_FORMAT_BC3, 8, 64, 1, 8},
        {"DX10 BC7", 8, 8, 0, "DX10", 0, 0, 98, GTEX_FORMAT_BLOCK16_7, 8, 64, 1, 8},
        {"DX10 BC6H", 8, 8, 0, "DX10", 0, 0, 95, GTEX_FORMAT_BLOCK16_6, 8, 64, 1, 8},
        {"DX10 outside the table", 8, 8, 0, "DX10", 0, 0, 28, GTEX_FORMAT_NONE, 8, 64, 1, 8},
    };
    for (auto& c : cases) {
        // The file carries exactly the expected number of data bytes, so a reader that works out a
        // larger size runs past the end and refuses it.
        std::string f = dds(c.w, c.h, c.mips, c.fourcc, c.rgb_bits, c.caps2, c.data_size, c.dxgi);
        Decoded d;
        run(d, f, false);
        ASSERT_TRUE(d.ok) << c.what;
        GtexImage* i = d.image;
        EXPECT_EQ(i->format, c.format) << c.what;
        EXPECT_EQ(i->bits_per_pixel, c.bpp) << c.what;
        EXPECT_EQ(i->data_size, c.data_size) << c.what;
        EXPECT_EQ(i->layer_count, c.layers) << c.what;
        EXPECT_EQ(i->row_pitch, c.row_pitch) << c.what;
        EXPECT_EQ(i->width, c.w);
        // A copied result holds the blocks without the header, so they start at 0. The in-place
        // test below gets the header size here instead.
        EXPECT_EQ(i->data_offset, 0u);
        EXPECT_EQ(d.palette, nullptr);
        // The buffer must come from the game heaps, or the gmem_free below would be handed memory
        // that is not its own.
        EXPECT_TRUE(engine_test::in_heaps(d.pixels)) << c.what;
        EXPECT_EQ(bytes(d.pixels, c.data_size), std::vector<uint8_t>(c.data_size, 0x5A)) << c.what;
        gmem_free(d.pixels);
    }
}

TEST(gtex_dds, in_place_refusals_and_truncation) {
    std::string f = dds(8, 8, 0, "DX10", 0, 0, 32, 72);
    Decoded a;
    run(a, f, true);
    ASSERT_TRUE(a.ok);
    // In place, pixels is the start of the file and not of the blocks; the caller adds
    // data_offset, here 128 + 20. The memory belongs to the string, so it is not freed.
    EXPECT_EQ(a.pixels, f.data());
    EXPECT_EQ(a.image->data_offset, 148u);

    std::string near = dds(8, 8, 0, "DXT4", 0, 0, 32);   // one character off "DXT3"
    Decoded b;
    run(b, near, false);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.pixels, nullptr);
    // The size is read from the header before the format is refused, so a failed decode can still
    // leave fields filled in.
    EXPECT_EQ(b.image->width, 8);

    // The 9-level chain one byte short, a header cut, and a DX10 file without its extension.
    for (std::string cut : {dds(256, 128, 9, "DXT1", 0, 0, 21863), dds(4, 4, 0, "DXT1", 0, 0, 0).substr(0, 100),
                            dds(8, 8, 0, "DX10", 0, 0, 0).substr(0, 140)}) {
        Decoded c;
        run(c, cut, false);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.pixels, nullptr);
    }
}

TEST(gtex_tga, grey_mapped_and_true_colour) {
    // Grey 2x2: stored bottom row first.
    std::string grey = tga(3, 0, 0, 2, 2, 8, std::string("\x0a\x14\x1e\x28", 4));
    Decoded g;
    run(g, grey, false);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.image->format, GTEX_FORMAT_RGBA8);
    EXPECT_EQ(g.image->bits_per_pixel, 32);
    // The stored rows are 10 20 and 30 40, so the top row of the result is 30 40. Each grey value
    // goes into three channels and the fourth is 0, not 255.
    EXPECT_EQ(bytes(g.pixels, 16), (std::vector<uint8_t>{30, 30, 30, 0, 40, 40, 40, 0, 10, 10, 10, 0, 20, 20, 20, 0}));
    // The TGA reader leaves the data size at 0, so code that needs it must work it out from the
    // width, height and bits per pixel.
    EXPECT_EQ(g.image->data_size, 0u);
    gmem_free(g.pixels);

    // Mapped: 256 entries of 24 bits (B, G, R = k, 255-k, 0xAB), a 2x3 index image.
    std::string map;
    for (int k = 0; k < 256; k++) map += {(char)k, (char)(255 - k), '\xAB'};
    std::string mapped = tga(1, 256, 24, 2, 3, 8, map + std::string("\x01\x02\x03\x04\x05\x06", 6));
    Decoded m;
    // Decoded with in_place set, yet both results are separate heap buffers that have to be freed:
    // a mapped image is not served from the file.
    run(m, mapped, true);
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.image->format, GTEX_FORMAT_I8);
    EXPECT_EQ(m.image->palette_count, 256);
    const uint8_t* pal = (const uint8_t*)m.palette;
    // Entries come out as R, G, B, A with an alpha of 255 added: entry 7 is stored as 7, 248, 0xAB
    // and becomes 0xAB, 248, 7, 255.
    for (int k : {0, 7, 255}) {
        EXPECT_EQ(pal[4 * k], 0xAB);
        EXPECT_EQ(pal[4 * k + 1], 255 - k);
        EXPECT_EQ(pal[4 * k + 2], k);
        EXPECT_EQ(pal[4 * k + 3], 255);
    }
    // The three stored rows 1 2, 3 4 and 5 6 come out in reverse order, while the indices within a
    // row keep theirs.
    EXPECT_EQ(bytes(m.pixels, 6), (std::vector<uint8_t>{5, 6, 3, 4, 1, 2}));
    gmem_free(m.pixels);
    gmem_free(m.palette);

    // 32-bit entries keep their alpha; 16-bit entries are refused.
    std::string map32 = tga(1, 1, 32, 1, 1, 8, std::string("\x01\x02\x03\x04\x00", 5));
    Decoded m32;
    run(m32, map32, false);
    ASSERT_TRUE(m32.ok);
    EXPECT_EQ(bytes(m32.palette, 4), (std::vector<uint8_t>{3, 2, 1, 4}));
    gmem_free(m32.pixels);
    gmem_free(m32.palette);
    std::string map16 = tga(1, 1, 16, 1, 1, 8, std::string("\x01\x02\x00", 3));
    Decoded m16;
    run(m16, map16, false);
    EXPECT_FALSE(m16.ok);
    EXPECT_EQ(m16.palette, nullptr);

    // 32-bit 1x2: rows flipped and B/R swapped; in place, swapped in stored order at offset 18.
    const std::string texels("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    std::string tc = tga(2, 0, 0, 1, 2, 32, texels);
    Decoded t;
    // The copying decode runs first because the in-place one rewrites the texels inside tc.
    run(t, tc, false);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(bytes(t.pixels, 8), (std::vector<uint8_t>{7, 6, 5, 8, 3, 2, 1, 4}));
    gmem_free(t.pixels);
    Decoded ti;
    run(ti, tc, true);
    ASSERT_TRUE(ti.ok);
    EXPECT_EQ(ti.pixels, tc.data());
    EXPECT_EQ(ti.image->data_offset, 18u);
    // The file's own bytes have changed: 1 2 3 4 became 3 2 1 4, and the rows are still bottom
    // first. A caller decoding in place has to allow for that row order, which the copying decode
    // has already turned round.
    EXPECT_EQ(bytes(tc.data() + 18, 8), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST(gtex_tga, truncated_files_are_refused) {
    // The four files are 15 of 16 grey bytes, a whole palette with 3 of 4 indices, a palette cut
    // at 700 of 768 bytes, and 15 of 16 true-colour bytes.
    std::string map(256 * 3, '\0');
    for (std::string f : {tga(3, 0, 0, 4, 4, 8, std::string(15, 'g')), tga(1, 256, 24, 2, 2, 8, map + "abc"),
                          tga(1, 256, 24, 2, 2, 8, map.substr(0, 700)), tga(2, 0, 0, 2, 2, 32, std::string(15, 'c'))}) {
        for (bool in_place : {false, true}) {
            // A fresh copy for each pass, since an in-place decode may write into its input.
            // Comparing it with f afterwards shows that the length is checked before any texel is
            // swapped.
            std::string copy = f;
            Decoded d;
            run(d, copy, in_place);
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.pixels, nullptr);
            EXPECT_EQ(d.palette, nullptr);
            EXPECT_EQ(copy, f) << "a refused file is left as it was";
        }
    }
}

// A container header: version, format, size, palette field, counts, data size and compression.
std::string qwpl(uint32_t version, uint32_t format, uint16_t w, uint16_t h, uint16_t pal, uint8_t mips, uint8_t layers,
                 uint32_t data_size, bool compressed, uint32_t data_offset = 0) {
    // 56 bytes of fields and then the 72-byte parameter block. The version 101 files here leave
    // the data offset at 52 as zero, and their data is still expected at 128.
    std::string s(128, '\0');
    memcpy(&s[0], "QWPLTEX1", 8);
    put32(s, 16, version);
    put32(s, 20, format);
    put16(s, 24, w);
    put16(s, 28, h);
    s[33] = 7;   // aux
    put16(s, 34, pal);
    s[36] = 3;   // flags
    s[37] = (char)mips;
    s[38] = compressed;
    s[39] = (char)layers;
    put16(s, 40, w * 4);
    put32(s, 44, data_size);
    put32(s, 52, data_offset);
    // Rising values from 0x80 to 0xC7, so a block read from the wrong offset shows in its first
    // byte.
    for (int i = 0; i < 72; i++) s[56 + i] = (char)(0x80 + i);
    return s;
}

std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    // Neighbouring bytes differ by 7 and the sequence repeats only after 256 bytes, so data copied
    // from a slightly wrong offset does not compare equal.
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + seed);
    return s;
}

TEST(gtex_qwpl, header_fields_and_plain_data) {
    std::string f = qwpl(101, GTEX_FORMAT_RGBA8, 16, 8, 16, 1, 1, 1000, false) + pattern(1000, 1);
    Decoded d;
    run(d, f, true);   // a heap buffer is in no pool: copied
    ASSERT_TRUE(d.ok);
    GtexImage* i = d.image;
    EXPECT_EQ(i->width, 16);
    EXPECT_EQ(i->height, 8);
    EXPECT_EQ(i->bits_per_pixel, 32);
    EXPECT_EQ(i->format, GTEX_FORMAT_RGBA8);
    EXPECT_EQ(i->palette_count, 0) << "a palette field of a format without one";
    EXPECT_EQ(d.palette, nullptr);
    EXPECT_EQ(i->stored_size, 1000u);
    // The data size is rounded up to a multiple of 128, so 1000 becomes 1024, while stored_size
    // keeps the number from the file. The file has only 1000 bytes of texels, which is why no more
    // are compared below.
    EXPECT_EQ(i->data_size, 1024u);
    // A mip or layer count of 1 in the header is reported as 0. Larger counts are kept, as the 4
    // and 6 of the second file show.
    EXPECT_EQ(i->mip_count, 0);
    EXPECT_EQ(i->layer_count, 0);
    EXPECT_EQ(i->aux, 7);
    EXPECT_EQ(i->flags, 3);
    EXPECT_EQ(i->row_pitch, 64);
    EXPECT_EQ(i->data_offset, 128u);
    EXPECT_NE(d.pixels, f.data());
    // The copy leaves room for the header, so the texels sit at offset 128 in it just as they do
    // in the file.
    EXPECT_EQ(bytes((uint8_t*)d.pixels + 128, 1000), bytes(f.data() + 128, 1000));
    EXPECT_EQ(((const uint8_t*)i->ops->parameter_block(i))[0], 0x80);
    gmem_free(d.pixels);

    // Six layers stay six; a version-100 header moves its block up and reads its data offset.
    std::string old = qwpl(100, GTEX_FORMAT_RGBA8, 4, 4, 0, 4, 6, 64, false, 120);
    // The older header is 8 bytes shorter: its parameter block starts at 48 instead of 56 and ends
    // at 120, where the data begins.
    old.resize(120);
    for (int i = 0; i < 72; i++) old[48 + i] = (char)(0x10 + i);
    // Offset 52 lies inside the block just filled, so the data offset has to be written after the
    // loop. These four bytes then count as part of the block in the comparison below.
    put32(old, 52, 120);
    old += pattern(64, 2);
    Decoded o;
    run(o, old, false);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.image->layer_count, 6);
    EXPECT_EQ(o.image->mip_count, 4);
    EXPECT_EQ(o.image->data_offset, 120u);
    EXPECT_EQ(bytes(o.image->ops->parameter_block(o.image), 72), bytes(old.data() + 48, 72));
    EXPECT_EQ(bytes((uint8_t*)o.pixels + 120, 64), bytes(old.data() + 120, 64));
    gmem_free(o.pixels);
}

// In place inside a pool the file itself is the result, when it holds the data size rounded up
// to 128; one that ends short of that is copied, so the texels handed on hold data_size bytes.
TEST(gtex_qwpl, in_a_pool_in_place_keeps_the_file) {
    // With 128 bytes of texels the file ends at 256 and is used as it is. With 100 it ends at 228,
    // short of 128 + 128, and is copied.
    for (uint32_t size : {128u, 100u}) {
        std::string f = qwpl(101, GTEX_FORMAT_RGBA8, 4, 4, 0, 0, 0, size, false) + pattern(size, 3);
        GfxMemoryManager m = {};
        // Makes the string's own memory count as a graphics pool, which is what lets the reader
        // keep the file.
        m.cpu_a = (uint64_t)(uintptr_t)f.data();
        m.size_a = f.size();
        GfxMemoryManager* saved = gdev_memory;
        gdev_memory = &m;
        Decoded d;
        run(d, f, true);
        // Put back before the assertions: m is a local, and a failed ASSERT leaves the function at
        // once, which would leave the global pointing at a dead object.
        gdev_memory = saved;
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->data_offset, 128u);
        EXPECT_EQ(d.image->data_size, 128u);
        EXPECT_EQ(d.pixels == f.data(), size == 128) << size;
        EXPECT_EQ(bytes((uint8_t*)d.pixels + 128, size), bytes(f.data() + 128, size));
        if (d.pixels != f.data()) gmem_free(d.pixels);
    }
}

TEST(gtex_qwpl, compressed_bodies) {
    namespace zb = zrcmp_build;
    // Without a palette: the decoded buffer itself, whatever in_place says.
    const std::string body = pattern(256, 4);
    for (bool in_place : {false, true}) {
        std::string f = qwpl(101, GTEX_FORMAT_RGBA8, 8, 8, 0, 0, 0, 256, true) +
                        zb::container(zb::kZlib, zb::zlib_payload(body), 256);
        Decoded d;
        run(d, f, in_place);
        ASSERT_TRUE(d.ok);
        // A decompressed body has no header in front of it, so the offset is 0, where a plain
        // container gives 128.
        EXPECT_EQ(d.image->data_offset, 0u);
        EXPECT_EQ(bytes(d.pixels, 256), bytes(body.data(), 256));
        gmem_free(d.pixels);
    }
    // I8 with 255 in the palette field: 256 entries from the first 1024 decoded bytes.
    const std::string pal_body = pattern(1024 + 128, 5);
    // The header's data size counts only the 128 texel bytes, while the compressed container
    // states the whole decoded length, 1024 + 128 = 1152.
    std::string f = qwpl(101, GTEX_FORMAT_I8, 16, 8, 255, 0, 0, 128, true) +
                    zb::container(zb::kZlib, zb::zlib_payload(pal_body), (uint32_t)pal_body.size());
    Decoded d;
    run(d, f, false);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image->palette_count, 256);
    EXPECT_EQ(bytes(d.palette, 1024), bytes(pal_body.data(), 1024));
    // The texels follow directly after the 256 x 4 bytes of palette in the decoded body.
    EXPECT_EQ(bytes(d.pixels, 128), bytes(pal_body.data() + 1024, 128));
    gmem_free(d.pixels);
    gmem_free(d.palette);
}

TEST(gtex_qwpl, truncated_files_are_refused) {
    namespace zb = zrcmp_build;
    const std::string body = pattern(256, 6);
    std::string whole = zb::container(zb::kZlib, zb::zlib_payload(body), 256);
    // The short palette file needs 16 x 4 bytes of palette and 16 of texels, 80 in all, and has
    // 70. The compressed file with a data size of 512 is intact itself, but decodes to just 256
    // bytes.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"header cut", qwpl(101, GTEX_FORMAT_RGBA8, 4, 4, 0, 0, 0, 64, false).substr(0, 100)},
        {"texels short", qwpl(101, GTEX_FORMAT_RGBA8, 4, 4, 0, 0, 0, 64, false) + pattern(63, 0)},
        {"palette short", qwpl(101, GTEX_FORMAT_I8, 4, 4, 16, 0, 0, 16, false) + pattern(70, 0)},
        {"data offset past the end",
         qwpl(102, GTEX_FORMAT_RGBA8, 4, 4, 0, 0, 0, 64, false, 0xFFFFFF00) + pattern(64, 0)},
        {"container cut", qwpl(101, GTEX_FORMAT_RGBA8, 8, 8, 0, 0, 0, 256, true) + whole.substr(0, whole.size() - 1)},
        {"decoded body short of the data size", qwpl(101, GTEX_FORMAT_RGBA8, 8, 8, 0, 0, 0, 512, true) + whole},
        {"data size 0, texels short of 4 x 4 x 4",
         qwpl(101, GTEX_FORMAT_RGBA8, 4, 4, 0, 0, 0, 0, false) + pattern(63, 0)},
    };
    for (auto& c : cases) {
        Decoded d;
        run(d, c.file, false);
        EXPECT_FALSE(d.ok) << c.what;
        // Only the palette is checked for null here. Unlike in the DDS and TGA tests, pixels may
        // be set even though the decode failed, so the caller still has to release it.
        EXPECT_EQ(d.palette, nullptr) << c.what;
        gmem_free(d.pixels);   // a decoded body comes back to the caller
    }
    // With a data size of 0 the buffer still holds the width x height x 4 bytes read from it.
    std::string zero = qwpl(101, GTEX_FORMAT_RGBA8, 4, 4, 0, 0, 0, 0, false) + pattern(64, 0);
    Decoded d;
    run(d, zero, false);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.image->data_size, 0u);
    EXPECT_EQ(bytes((uint8_t*)d.pixels + 128, 64), bytes(zero.data() + 128, 64));
    gmem_free(d.pixels);
}

// The callback serves every output buffer instead of the game heaps.
TEST(gtex_qwpl, the_allocation_callback_serves_the_buffers) {
    struct Pool {
        std::vector<std::vector<uint8_t>> blocks;
        // The context pointer brings back the pool, as a plain function pointer cannot carry it.
        // Each request adds a block of the asked size, so the order and sizes of the requests can
        // be checked afterwards.
        static void* take(void* ctx, uint32_t& size) {
            auto* p = (Pool*)ctx;
            p->blocks.emplace_back(size);
            return p->blocks.back().data();
        }
    } pool;
    pool.blocks.reserve(4);
    std::string f = qwpl(101, GTEX_FORMAT_I8, 4, 4, 4, 0, 0, 16, false) + pattern(16 + 16, 9);
    GtexImage* img = texture_create_from_file(f.data(), f.size(), nullptr);
    ASSERT_NE(img, nullptr);
    // Has to be set before the decode, which is when the buffers are requested.
    img->alloc_fn = {Pool::take, &pool};
    void* px = nullptr;
    void* pal = nullptr;
    ASSERT_TRUE(gtex_image_decode(img, &px, &pal, false));
    ASSERT_EQ(pool.blocks.size(), 2u);
    // The palette is requested first, as 4 entries of 4 bytes. The pixel buffer comes second, with
    // 128 bytes of header room and the 16 texel bytes rounded up to 128. Both belong to the pool,
    // so neither goes to gmem_free.
    EXPECT_EQ(pal, pool.blocks[0].data());
    EXPECT_EQ(pool.blocks[0].size(), 16u);
    EXPECT_EQ(px, pool.blocks[1].data());
    EXPECT_EQ(pool.blocks[1].size(), 128u + 128u);
    gtex_image_delete(img);
}

}  // namespace
