/*
 * Checks the PNG encoder and the per-frame run hooks from the outside, by what they write to disk
 * and to the log. Encoder output is taken apart by decode(), which relies on a zlib loaded at run
 * time for checksums and decompression. The hook tests install kFakes, then feed frames through
 * present(), which sets the globals the fakes answer from before it calls the hook. Because a run
 * ends the process, those scenarios run inside EXPECT_EXIT in a child process. The parent then
 * judges the exit code, the log text and the files left in a temporary folder.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/png.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"
#include "runtime/kernel/svc.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// zlib, loaded at run time: the reference the PNG files are checked against.
struct Zlib {
    int (*uncompress)(Bytef*, uLongf*, const Bytef*, uLong);
    uLong (*crc32)(uLong, const Bytef*, uInt);
    uLong (*adler32)(uLong, const Bytef*, uInt);
};

// The static local loads the library once, on first use, and keeps it loaded. If it cannot be
// opened the three pointers stay null, which is why OutputDecodesToTheSamePixels asserts on them
// before it decodes.
const Zlib& zlib() {
    static const Zlib z = [] {
        Zlib r = {};
        if (void* h = dlopen("libz.so.1", RTLD_NOW)) {
            r.uncompress = (decltype(r.uncompress))dlsym(h, "uncompress");
            r.crc32 = (decltype(r.crc32))dlsym(h, "crc32");
            r.adler32 = (decltype(r.adler32))dlsym(h, "adler32");
        }
        return r;
    }();
    return z;
}

// Reads a big-endian number, as PNG stores them: 00 00 05 00 gives 1280. The first byte is widened
// to unsigned before the shift because a value of 0x80 or more moved up 24 bits does not fit a
// signed int.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct Image {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::vector<std::string> chunks;   // chunk types in file order
    size_t idat = 0;                   // bytes of image data
};

// Decodes a PNG as this writer produces it, checking every chunk CRC, the zlib header and the
// filter bytes; failures are reported through gtest.
Image decode(const std::vector<uint8_t>& f) {
    Image img;
    const Zlib& z = zlib();
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(f.size() >= 8 && memcmp(f.data(), sig, 8) == 0) << "signature";
    std::vector<uint8_t> idat;
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 bytes each. The loop stops
    // when fewer than 12 bytes remain, so the length and type can be read without running past the
    // end.
    for (size_t at = 8; at + 12 <= f.size();) {
        uint32_t len = be32(&f[at]);
        if (at + 12 + len > f.size()) {
            ADD_FAILURE() << "chunk runs past the end";
            return img;
        }
        const uint8_t* type = &f[at + 4];
        img.chunks.emplace_back((const char*)type, 4);
        // The CRC covers the type and the data but not the length field, hence len + 4 bytes
        // starting at the type. The stored value follows the data.
        EXPECT_EQ(be32(type + 4 + len), z.crc32(0, type, len + 4)) << img.chunks.back() << " CRC";
        if (img.chunks.back() == "IHDR") {
            EXPECT_EQ(len, 13u);
            img.w = be32(type + 4), img.h = be32(type + 8);
            // The last five header bytes: 8 bits per channel, colour type 6 (RGBA), then
            // compression, filter and interlace methods, all 0.
            EXPECT_EQ(std::vector<uint8_t>(type + 12, type + 17), (std::vector<uint8_t>{8, 6, 0, 0, 0}));
        } else if (img.chunks.back() == "IDAT") {
            // Image data is one zlib stream that may be split over several chunks, so the pieces
            // are joined before decompression.
            idat.insert(idat.end(), type + 4, type + 4 + len);
        }
        at += 12 + len;
    }
    // Each row is one filter byte followed by 4 bytes per pixel: 3 x 2 pixels give 2 * (1 + 12) =
    // 26 bytes. The result is 0 if no header chunk set the height.
    const size_t raw_size = (size_t)img.h * (1 + (size_t)img.w * 4);
    // A zlib stream has a 2-byte header and a 4-byte Adler-32 trailer, so fewer than 6 bytes
    // cannot be one. Returning here also keeps idat[0] and idat[1] below in range.
    if (idat.size() < 6 || !raw_size) {
        ADD_FAILURE() << "no image data";
        return img;
    }
    img.idat = idat.size();
    EXPECT_EQ(idat[0], 0x78) << "deflate with a 32 KiB window";
    // The two header bytes, read as a big-endian number, must be a multiple of 31: 0x78 0x01 is
    // 30721 = 31 * 991.
    EXPECT_EQ((idat[0] << 8 | idat[1]) % 31, 0) << "zlib header check bits";
    std::vector<uint8_t> raw(raw_size);
    // In and out value: the room in the buffer before the call, the number of bytes written after
    // it.
    uLongf n = raw.size();
    EXPECT_EQ(z.uncompress(raw.data(), &n, idat.data(), idat.size()), Z_OK);
    EXPECT_EQ(n, raw.size());
    for (uint32_t y = 0; y < img.h; y++) {
        const uint8_t* row = &raw[y * (1 + (size_t)img.w * 4)];
        EXPECT_EQ(row[0], 0) << "filter byte of row " << y;
        // Row bytes are taken as pixels directly, which holds only for filter type 0, checked just
        // above.
        img.rgba.insert(img.rgba.end(), row + 1, row + 1 + img.w * 4);
    }
    return img;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string temp_dir() { return make_temp_dir(); }

// The i / 5 term keeps the bytes from simply repeating every 256, as i * 7 alone would. Shifted or
// swapped pixels therefore show up in a comparison.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 7 + i / 5);
    return px;
}

// ---------------------------------------------------------------------------------------------
// Fakes of the graphics layer, the world clock and the run's end.

struct FakeTex {
    uint32_t format, w, h;
    std::vector<uint8_t> px;
};

// The result is only a handle: the fakes in kFakes cast it back to FakeTex, so it must be used
// with those installed.
const tex_t* as_tex(const FakeTex& t) { return reinterpret_cast<const tex_t*>(&t); }

int64_t g_world_us = -1;
uint64_t g_presents;
uint64_t g_failed[3];   // shader failures, draws skipped, game draws dropped
// Changed and read atomically, since it rises while the test's own thread is asleep in wait_dumps.
int g_dumps;

// The entries are positional and must keep the member order of RtHookOps. The fixed numbers (11, 3
// and 5, 2, 9) are the ones the expected log lines repeat, so a change here must be made there
// too.
const RtHookOps kFakes = {
    [] { return g_world_us; },
    [](const tex_t* t, uint32_t* f, uint32_t* w, uint32_t* h) {
        auto* ft = reinterpret_cast<const FakeTex*>(t);
        *f = ft->format, *w = ft->w, *h = ft->h;
        return 1;
    },
    [](const tex_t* t, uint8_t* out, uint32_t w, uint32_t h) {
        auto* ft = reinterpret_cast<const FakeTex*>(t);
        // Copies w * h * 4 bytes, so px must hold at least that many for the size reported by the
        // entry above.
        memcpy(out, ft->px.data(), (size_t)w * h * 4);
        return 1;
    },
    [](RtGfxCounts* o) { *o = {g_presents, 11, 3, 0, 0, g_failed[0], g_failed[1], g_failed[2]}; },
    [](RtStats* o) { *o = {5, 2, 9}; },
    [] { rt_logf("end of run\n"); },
    [] {
        __atomic_add_fetch(&g_dumps, 1, __ATOMIC_SEQ_CST);
        rt_logf("kernel dump\n");
    },
    [](int) {},
};

// The clock and the frame count are set first because the hook reads them back through the fakes.
// The default of -1 is the clock value the frame-numbered series run with.
void present(const FakeTex& t, uint64_t n, int64_t world_us = -1) {
    g_world_us = world_us;
    g_presents = n;
    rt_frame_presented(as_tex(t), n);
}

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

}  // namespace

TEST(png, OutputDecodesToTheSamePixels) {
    ASSERT_TRUE(zlib().uncompress && zlib().crc32 && zlib().adler32) << "libz.so.1";
    // 5461 x 3 makes 3 * (1 + 21844) = 65535 raw bytes, exactly the most a stored deflate block
    // can hold. The smaller and larger sizes lie on either side of that limit.
    struct Case {
        uint32_t w, h;
    } cases[] = {{1, 1}, {3, 2}, {200, 100}, {5461, 3}, {1280, 720}};
    for (const Case& c : cases) {
        std::vector<uint8_t> px = pattern(c.w, c.h);
        size_t n = 0;
        uint8_t* p = png_encode(px.data(), c.w, c.h, &n);
        ASSERT_NE(p, nullptr);
        Image img = decode(std::vector<uint8_t>(p, p + n));
        free(p);
        EXPECT_EQ(img.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        EXPECT_EQ(img.w, c.w);
        EXPECT_EQ(img.h, c.h);
        EXPECT_TRUE(img.rgba == px) << c.w << "x" << c.h;
    }
    // A flat picture with a band, as a title screen has them: compressed, not stored.
    std::vector<uint8_t> flat((size_t)1280 * 720 * 4, 0x20);
    // Rows 300 to 419 get the repeating bytes 0x80 to 0x83, so every pixel of the band is the same
    // colour.
    for (size_t i = (size_t)1280 * 300 * 4; i < (size_t)1280 * 420 * 4; i++) flat[i] = (uint8_t)(0x80 + i % 4);
    size_t n = 0;
    uint8_t* p = png_encode(flat.data(), 1280, 720, &n);
    ASSERT_NE(p, nullptr);
    Image img = decode(std::vector<uint8_t>(p, p + n));
    free(p);
    EXPECT_TRUE(img.rgba == flat);
    // The picture is 3686400 bytes, so the image data has to stay below 36864.
    EXPECT_LT(img.idat, flat.size() / 100) << "image data of " << img.idat << " bytes";
    n = 1;
    EXPECT_EQ(png_encode(nullptr, 0, 4, &n), nullptr);
}

TEST(png, ChecksumsMatchZlibAcrossLongRuns) {
    // All-0xFF bytes make the Adler-32 sums grow fastest: runs past 5552 bytes must be reduced.
    std::vector<uint8_t> ones(100000, 0xFF), mixed = pattern(97, 103);
    for (const auto* v : {&ones, &mixed}) {
        // The start values differ: an empty CRC-32 is 0, an empty Adler-32 is 1.
        EXPECT_EQ(png_crc32(0, v->data(), v->size()), zlib().crc32(0, v->data(), (uInt)v->size()));
        EXPECT_EQ(png_adler32(1, v->data(), v->size()), zlib().adler32(1, v->data(), (uInt)v->size()));
        // Continuing a checksum over a split equals one pass.
        uint32_t c = png_crc32(png_crc32(0, v->data(), 777), v->data() + 777, v->size() - 777);
        EXPECT_EQ(c, png_crc32(0, v->data(), v->size()));
    }
}

TEST(png, WritesTheFileOrStops) {
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    std::vector<uint8_t> px = pattern(5, 4);
    rt_write_png((dir + "/a.png").c_str(), px.data(), 5, 4);
    size_t n = 0;
    uint8_t* p = png_encode(px.data(), 5, 4, &n);
    EXPECT_EQ(read_bytes(dir + "/a.png"), std::vector<uint8_t>(p, p + n));
    free(p);
    // The folder does not exist, so the write fails and the call must end the process with code
    // 70. EXPECT_EXIT runs it in a child, and the test goes on afterwards.
    EXPECT_EXIT(rt_write_png((dir + "/no/such/folder/b.png").c_str(), px.data(), 5, 4), testing::ExitedWithCode(70),
                "FATAL: boot: cannot write .*/no/such/folder/b.png");
    fs::remove_all(dir);
}

TEST(run_hooks, SeriesShootsTheConfiguredFrames) {
    struct Case {
        const char* shots;
        std::vector<double> world_s;   // world time of frames 1, 2, ...; empty: frame mode
        std::set<std::string> files;
    } cases[] = {
        {"10-30:10", {}, {"f00010.png", "f00020.png", "f00030.png"}},
        {"5-10:0", {}, {}},
        {"garbage", {}, {}},
        {"0-0:1", {}, {}},
        // Frames at or after 1.5, 2.0, 2.5 and 3.0 s: the 1.2 s gap after 1.6 s gives one shot.
        {"w1.5-3:0.5", {1.0, 1.5, 1.6, 2.8, 3.0, 3.5, 4.0}, {"f00002.png", "f00004.png", "f00005.png"}},
        {"w1-2:0", {1.0, 2.0}, {}},
    };
    for (const Case& c : cases) {
        std::string dir = temp_dir();
        ASSERT_FALSE(dir.empty());
        const std::string out = dir + "/shots";
        auto run = [&] {
            // Set inside the child, so one case's environment does not reach the next.
            plat_setenv("QUIL_SHOTS", c.shots);
            plat_setenv("QUIL_SHOTS_DIR", out.c_str());
            rt_hook_ops_set(&kFakes);
            FakeTex t{NVN_FORMAT_RGBA8, 8, 8, pattern(8, 8)};
            // 35 frames go past the end of the longest frame series, 10-30, so a shot taken after
            // frame 30 would show up as an extra file.
            size_t frames = c.world_s.empty() ? 35 : c.world_s.size();
            // Frame numbers start at 1. In the 0.5 s case frame 2 meets 1.5 s, frame 3 at 1.6 s
            // meets nothing new, frame 4 at 2.8 s passes both 2.0 and 2.5 s, and frame 5 meets 3.0
            // s.
            for (size_t i = 0; i < frames; i++) present(t, i + 1, c.world_s.empty() ? -1 : (int64_t)(c.world_s[i] * 1e6));
            exit(0);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0), "") << c.shots;
        std::set<std::string> got = fs::exists(out) ? files_in(out) : std::set<std::string>{};
        EXPECT_EQ(got, c.files) << c.shots;
        EXPECT_EQ(fs::exists(out), !c.files.empty()) << c.shots << ": the folder is made only for a series";
        fs::remove_all(dir);
    }
}

TEST(run_hooks, SeriesShotIsABoxAverageWithRedAndBlueInPlace) {
    // A BGRA source of 960 x 540: each output pixel of the 480 x 270 shot averages 2 x 2 pixels;
    // QUIL_SHOTS_FULL keeps the size. Both exchange B and R and set alpha to 255.
    const uint32_t w = 960, h = 540;
    FakeTex t{NVN_FORMAT_BGRA8_SRGB, w, h, std::vector<uint8_t>((size_t)w * h * 4)};
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint8_t* p = &t.px[((size_t)y * w + x) * 4];
            // The three colour channels follow different formulas, so exchanged channels or axes
            // change the result. The alpha of 9 shows whether the output really sets 255.
            p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = (uint8_t)(x * 3 + y), p[3] = 9;
        }
    for (bool full : {false, true}) {
        std::string dir = temp_dir();
        ASSERT_FALSE(dir.empty());
        auto run = [&] {
            plat_setenv("QUIL_SHOTS", "2-2:1");
            plat_setenv("QUIL_SHOTS_DIR", dir.c_str());
            if (full) plat_setenv("QUIL_SHOTS_FULL", "1");
            rt_hook_ops_set(&kFakes);
            for (uint64_t n = 1; n <= 3; n++) present(t, n);
            exit(0);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
        EXPECT_EQ(files_in(dir), std::set<std::string>{"f00002.png"});
        Image img = decode(read_bytes(dir + "/f00002.png"));
        const uint32_t ow = full ? w : 480, oh = full ? h : 270, k = full ? 1 : 2;
        ASSERT_EQ(img.w, ow);
        ASSERT_EQ(img.h, oh);
        ASSERT_EQ(img.rgba.size(), (size_t)ow * oh * 4);
        // Samples the first and last rows and columns along with some inner ones; the edges are
        // where a wrong box position or size would show.
        for (uint32_t y : {0u, 1u, 137u, oh - 1})
            for (uint32_t x : {0u, 3u, 200u, ow - 1}) {
                // Sums the k x k source box in source order B, G, R. For output pixel (3, 0) at k
                // = 2, source x is 6 and 7 and y is 0 and 1: the sums are 26, 2 and 80.
                unsigned sum[3] = {0, 0, 0};
                for (uint32_t sy = y * k; sy < (y + 1) * k; sy++)
                    for (uint32_t sx = x * k; sx < (x + 1) * k; sx++)
                        for (int ch = 0; ch < 3; ch++) sum[ch] += t.px[((size_t)sy * w + sx) * 4 + ch];
                const uint8_t* o = &img.rgba[((size_t)y * ow + x) * 4];
                // Integer division drops the fraction, and the shot must do the same: sums 80, 2
                // and 26 give R 20, G 0 and B 6.
                EXPECT_EQ(o[0], sum[2] / (k * k)) << x << "," << y;
                EXPECT_EQ(o[1], sum[1] / (k * k)) << x << "," << y;
                EXPECT_EQ(o[2], sum[0] / (k * k)) << x << "," << y;
                EXPECT_EQ(o[3], 255) << x << "," << y;
            }
        fs::remove_all(dir);
    }
}

TEST(run_hooks, TimedRunEndsAtItsWorldTimeWithShotStatisticsAndExit0) {
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string shot = dir + "/end.png";
    FakeTex t{NVN_FORMAT_BGRA8, 4, 2, pattern(4, 2)};
    // World time (n - 2) x 0.5 s: negative at frame 1, 2 s at frame 6.
    auto timed = [&](const FakeTex& tex, double seconds, uint64_t frames) {
        rt_config()->seconds = seconds;
        rt_config()->shot = shot.c_str();
        rt_hook_ops_set(&kFakes);
        for (uint64_t n = 1; n <= frames; n++) present(tex, n, ((int64_t)n - 2) * 500000);
        // Reached only if the hook did not end the run; code 3 then fails the expectation of 0 or
        // 70.
        exit(3);
    };
    EXPECT_EXIT(timed(t, 2, 10), testing::ExitedWithCode(0),
        "^boot: shot .*/end\\.png \\(4x2\\)\n"
        "boot: frames 6 presented \\(nvn calls 11, distinct 3, unimplemented 0, validation errors 0, shader "
        "failures 0, draws skipped 0\\)\n"
        "boot: game draws dropped 0\n"
        "boot: passed \\(5 SVCs, 2 threads, 9 host calls\\)\n"
        "end of run\n$");
    // Any draw lost on the way says so before the passed line.
    g_failed[0] = 2, g_failed[1] = 3, g_failed[2] = 4;
    EXPECT_EXIT(timed(t, 2, 10), testing::ExitedWithCode(0),
        "shader failures 2, draws skipped 3\\)\n"
        "boot: game draws dropped 4\n"
        "boot: WARNING: frames were drawn incompletely: 2 shader failures, 3 draws skipped, 4 game draws dropped\n"
        "boot: passed ");
    // These are globals of the test process, so they go back to 0 for the tests that follow.
    g_failed[0] = g_failed[1] = g_failed[2] = 0;
    Image img = decode(read_bytes(shot));
    ASSERT_EQ(img.w, 4u);
    ASSERT_EQ(img.h, 2u);
    std::vector<uint8_t> want = t.px;   // R and B back in place, alpha as read
    for (size_t i = 0; i < want.size(); i += 4) std::swap(want[i], want[i + 2]);
    EXPECT_TRUE(img.rgba == want);

    // 12 is the 0xc of the expected message. With a limit of 1 s the run reaches its end, and so
    // the shot, at frame 4.
    FakeTex other{12, 4, 2, pattern(4, 2)};
    EXPECT_EXIT(timed(other, 1, 10), testing::ExitedWithCode(70),
        "FATAL: boot: --shot supports 8-bit RGBA and BGRA targets, the presented texture has NVN format 0xc\n");
    fs::remove_all(dir);
}

TEST(run_hooks, HangWatchDumpsEachStallOnce) {
    auto run = [] {
        plat_setenv("QUIL_HANG_DUMP", "1");
        rt_hook_ops_set(&kFakes);
        FakeTex t{NVN_FORMAT_RGBA8, 1, 1, pattern(1, 1)};
        // Polls every 100 ms for up to 60 s and returns as soon as the count reaches n, so a slow
        // machine delays the test without failing it.
        auto wait_dumps = [](int n) {
            for (int i = 0; i < 600 && __atomic_load_n(&g_dumps, __ATOMIC_SEQ_CST) < n; i++) plat_sleep_ms(100);
            return __atomic_load_n(&g_dumps, __ATOMIC_SEQ_CST) >= n;
        };
        present(t, 1);
        // Each step has its own exit code: 1 for no first dump, 2 for a repeated dump of the same
        // stall, 3 for no dump after frames resumed.
        if (!wait_dumps(1)) exit(1);
        plat_sleep_ms(2500);   // the same stall, seen again by the watch: no second dump
        if (__atomic_load_n(&g_dumps, __ATOMIC_SEQ_CST) != 1) exit(2);
        present(t, 2);   // frames resume; the next stall is dumped again
        exit(wait_dumps(2) ? 0 : 3);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "hang: no frame presented for [0-9]+ s\n(.|\n)*kernel dump\n");
}

// An input script's END ends the run at the next present as a timed run ends, without --seconds.
TEST(run_hooks, AnAskedForEndEndsTheRunAtTheNextPresent) {
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string shot = dir + "/end.png";
    FakeTex t{NVN_FORMAT_RGBA8, 2, 2, pattern(2, 2)};
    auto run = [&] {
        // With no time limit set, the request below is what has to end the run.
        rt_config()->seconds = 0;
        rt_config()->shot = shot.c_str();
        rt_hook_ops_set(&kFakes);
        for (uint64_t n = 1; n <= 3; n++) present(t, n, (int64_t)n * 500000);
        rt_run_end_request();
        // The expected log starts with this line, which proves that the request itself returns and
        // ends nothing. The end comes with frame 4, hence "frames 4 presented".
        rt_logf("asked\n");
        for (uint64_t n = 4; n <= 10; n++) present(t, n, (int64_t)n * 500000);
        exit(3);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
        "^asked\n"
        "boot: shot .*/end\\.png \\(2x2\\)\n"
        "boot: frames 4 presented \\(nvn calls 11, distinct 3, unimplemented 0, validation errors 0, shader "
        "failures 0, draws skipped 0\\)\n"
        "boot: game draws dropped 0\n"
        "boot: passed \\(5 SVCs, 2 threads, 9 host calls\\)\n"
        "end of run\n$");
    // The source is already RGBA, so the pixels must come back unchanged, with no exchange of R
    // and B.
    EXPECT_EQ(decode(read_bytes(shot)).rgba, t.px);
    fs::remove_all(dir);
}
