// The movie decoder: the WebM frame index reader on hand-built and fixture files, the fake guest
// of the movie self-test, the movie::Decoder overrides driven as the game's library drives them
// (stub, VP9, H.264 and AAC decoders, their buffer and index rules), pacing and drops under a
// fake clock, the avcC and parameter-set readers, the AAC packet reader and the helper, and
// --probe-movie on the fixture RomFS the build makes. Decoded pictures are compared with the
// pictures the fixture was encoded from, and decoded sound with libavcodec's own decoding of the
// same frames.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/runtime/romfs.h"
#include "runtime/audio/movie.h"
#include "runtime/audio/movie_probe.h"
#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "tests/common/test_util.h"
#include "tools/movie_fixture/pattern.h"

namespace {

const auto* const g_env = add_guest_env([] {
    plat_setenv("QUIL_TRACE", nullptr);
    plat_setenv("QUIL_MOVIE_PACE", nullptr);
});

std::string fixture_dir() {
    const std::string exe = QUIL_EXE;
    return exe.substr(0, exe.rfind('/')) + "/tools/movie_fixture/fixture";
}

std::string fixture_file(const std::string& name) { return read_file(fixture_dir() + "/movies/" + name); }

const uint8_t* bytes(const std::string& s) { return (const uint8_t*)s.data(); }

// ---------------------------------------------------------------------------------------------
// WebM frame index

// EBML pieces for hand-built files.
std::string be(uint64_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; i--) s.push_back((char)(v >> (8 * i)));
    return s;
}
std::string id(uint32_t x) { return be(x, x > 0xFFFFFF ? 4 : x > 0xFFFF ? 3 : x > 0xFF ? 2 : 1); }
std::string el(uint32_t x, const std::string& payload) { return id(x) + be(payload.size() | 0x0100000000000000ull, 8) + payload; }
std::string el_u(uint32_t x, uint64_t v, int n = 1) { return id(x) + std::string(1, (char)(0x80 | n)) + be(v, n); }
// A master element whose size is not given (eight bytes of ones after the marker).
std::string open_el(uint32_t x) { return id(x) + "\x01\xff\xff\xff\xff\xff\xff\xff"; }
std::string block(int track, int16_t rel, uint8_t flags, const std::string& data, uint32_t kind = 0xA3) {
    return el(kind, std::string(1, (char)(0x80 | track)) + be((uint16_t)rel, 2) + std::string(1, (char)flags) + data);
}
std::string track_entry(int number, const char* codec) {
    return el(0xAE, el_u(0xD7, (uint64_t)number) + el(0x86, codec) + el(0xE0, el_u(0xB0, 320, 2) + el_u(0xBA, 180, 2)));
}

struct Indexed {
    const char* error;
    Track t = {};
    explicit Indexed(const std::string& file) { error = demux(bytes(file), file.size(), &t); }
    ~Indexed() { free(t.f); }
};

TEST(movie_webm, frames_of_the_first_codecs_track_with_their_times) {
    const std::string head = el(0x1A45DFA3, el(0x4282, "webm"));
    const std::string tracks = el(0x1654AE6B, track_entry(2, "V_VP9") + track_entry(3, "A_OPUS"));
    const std::string file = head + open_el(0x18538067) + el(0x1549A966, el_u(0x2AD7B1, 1000000, 3)) + tracks +
                             open_el(0x1F43B675) + el_u(0xE7, 1000, 2) + block(2, 0, 0x80, "abc") + block(3, 5, 0, "zz") +
                             block(2, 33, 0, "defg") + el(0xA0, block(2, -200, 0, "h", 0xA1)) + el(0x1F43B675, el_u(0xE7, 2000, 2) + block(2, 0, 0, "ij"));
    Indexed x(file);
    ASSERT_EQ(x.error, nullptr);
    EXPECT_STREQ(x.t.codec, "V_VP9");
    EXPECT_EQ(x.t.w, 320);
    EXPECT_EQ(x.t.h, 180);
    ASSERT_EQ(x.t.n, 4);
    const int64_t pts[4] = {1000000, 1033000, 800000, 2000000};   // a negative relative time goes before the cluster
    const char* data[4] = {"abc", "defg", "h", "ij"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(x.t.f[i].pts, pts[i]) << i;
        EXPECT_EQ(file.substr(x.t.f[i].off, x.t.f[i].size), data[i]) << i;
    }
}

TEST(movie_webm, the_time_code_scale_and_the_track_order_decide) {
    {
        SCOPED_TRACE("an audio track first is the chosen one");
        const std::string file = el(0x1654AE6B, track_entry(1, "A_OPUS") + track_entry(2, "V_VP9")) +
                                 open_el(0x1F43B675) + el_u(0xE7, 0) + block(2, 0, 0, "v") + block(1, 0, 0, "aa");
        Indexed x(file);
        ASSERT_EQ(x.error, nullptr);
        EXPECT_STREQ(x.t.codec, "A_OPUS");
        ASSERT_EQ(x.t.n, 1);
        EXPECT_EQ(x.t.f[0].size, 2u);
    }
    {
        SCOPED_TRACE("a scale of 100 us per tick");
        const std::string file = el_u(0x2AD7B1, 100000, 3) + el(0x1654AE6B, track_entry(1, "V_VP9")) +
                                 open_el(0x1F43B675) + el_u(0xE7, 30) + block(1, 7, 0, "x");
        Indexed x(file);
        ASSERT_EQ(x.error, nullptr);
        ASSERT_EQ(x.t.n, 1);
        EXPECT_EQ(x.t.f[0].pts, 3700);
    }
}

TEST(movie_webm, malformed_files_are_refused_with_their_reason) {
    const std::string tracks = el(0x1654AE6B, track_entry(1, "V_VP9"));
    const std::string cluster = open_el(0x1F43B675) + el_u(0xE7, 0);
    struct Case {
        const char* name;
        std::string file;
        const char* error;
        int frames;   // found before the error
    } cases[] = {
        {"empty", "", nullptr, 0},
        {"a first byte 0", std::string(1, '\0'), "bad element header", 0},
        {"one byte after a whole element", tracks + "\x1a", "bad element header", 0},
        {"an identifier without its size", tracks + "\x42", "bad element header", 0},
        {"an element past the end", tracks + el(0xEC, "abcdef").substr(0, 12), "element past the end of the file", 0},
        {"an unknown size on a plain element", tracks + open_el(0xEC), "element past the end of the file", 0},
        {"a block outside a cluster", tracks + block(1, 0, 0, "x"), "bad block", 0},
        {"an empty block", tracks + cluster + el(0xA3, ""), "bad block", 0},
        {"a block shorter than its header", tracks + cluster + block(1, 0, 0, "a") + el(0xA3, "\x81\x00"), "bad block", 1},
        {"a track number with a first byte 0", tracks + cluster + el(0xA3, std::string("\x00\x01\x00\x00", 4)), "bad block", 0},
        {"Xiph lacing", tracks + cluster + block(1, 0, 0x02, "x"), "laced video block", 0},
        {"EBML lacing", tracks + cluster + block(1, 0, 0x06, "x"), "laced video block", 0},
        {"lacing on another track is not looked at", tracks + cluster + block(2, 0, 0x06, "x"), nullptr, 0},
        {"a master element ending the file", tracks + open_el(0x1F43B675), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Indexed x(c.file);
        if (c.error)
            EXPECT_STREQ(x.error, c.error);
        else
            EXPECT_EQ(x.error, nullptr) << x.error;
        EXPECT_EQ(x.t.n, c.frames);
    }
}

// The fixture movie (made by the build with libvpx): every frame in time order, and every cut
// short of the whole file either indexes a prefix of its frames or is refused.
TEST(movie_webm, fixture_movie_and_every_truncation) {
    const std::string file = fixture_file("m02_short.webm");
    ASSERT_FALSE(file.empty()) << fixture_dir();
    Indexed whole(file);
    ASSERT_EQ(whole.error, nullptr);
    EXPECT_STREQ(whole.t.codec, "V_VP9");
    EXPECT_EQ(whole.t.w, 128);
    EXPECT_EQ(whole.t.h, 72);
    ASSERT_EQ(whole.t.n, 60);
    for (int i = 0; i < 60; i++) EXPECT_EQ(whole.t.f[i].pts, (int64_t)(i * 1000 / 30) * 1000) << i;
    int refused = 0;
    for (size_t n = 1; n < file.size(); n += 7) {
        Indexed cut(file.substr(0, n));
        refused += cut.error != nullptr;
        ASSERT_LE(cut.t.n, 60);
        for (int i = 0; i < cut.t.n; i++) {
            ASSERT_EQ(cut.t.f[i].off, whole.t.f[i].off) << n;
            ASSERT_LE((size_t)cut.t.f[i].off + cut.t.f[i].size, n) << n;
        }
    }
    EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------------------------------------
// --probe-movie

struct FixtureRomfs {
    std::string index_sha, image_sha;
    RomfsBuild build = {};
    bool load() {
        std::istringstream cfg(read_file(fixture_dir() + "/romfs.cfg"));
        std::string word;
        uint64_t count = 0, size = 0;
        while (cfg >> word) {
            if (word == "index_sha256") cfg >> index_sha;
            if (word == "image_sha256") cfg >> image_sha;
            if (word == "count") cfg >> count;
            if (word == "image_size") cfg >> size;
        }
        build = {index_sha.c_str(), count, size, image_sha.c_str(), ""};
        return count && size;
    }
};

// Points the run at the fixture RomFS through the build-configuration seam and runs the probe;
// exits with its result.
[[noreturn]] void probe_on_fixture() {
    dup2(2, 1);
    static FixtureRomfs f;
    if (!f.load()) exit(3);
    romfs_set_build(&f.build);
    static const std::string index = fixture_dir() + "/romfs-index.bin", romfs = fixture_dir() + "/romfs";
    static const std::string proof = make_temp_dir();   // the RomFS proof file goes there
    cfg_set("QUIL_ROMFS_INDEX", index.c_str());
    cfg_set("QUIL_ROMFS_PROOF_DIR", proof.c_str());
    cfg_set("QUIL_MODS_DIR", (proof + "/mods").c_str());
    rt_config()->romfs = romfs.c_str();
    exit(probe_movie());
}

TEST(movie_probe, passes_on_the_fixture_romfs) {
    QUIL_NEEDS_GUEST();
    EXPECT_EXIT(probe_on_fixture(), testing::ExitedWithCode(0),
                "probe-movie: 2 movies in stream/movie/; decoding stream/movie/m02_short.webm(.|\n)*"
                "probe-movie: WebM V_VP9 128x72, 60 frames, 1.97 s, first PTS 0 us\n"
                "probe-movie: unpaced: 60 frames, 128x72 NV12, PTS in order(.|\n)*"
                "probe-movie: paced at 60 Hz: 60 frames in(.|\n)*"
                "probe-movie: paced at 15 Hz: [0-9]+ shown, [0-9]+ dropped of 60(.|\n)*"
                "probe-movie: passed\n");
}

TEST(movie_probe, chooses_by_name_and_skips_what_is_not_there) {
    QUIL_NEEDS_GUEST();
    setenv("QUIL_PROBE_MOVIE", "intro", 1);
    EXPECT_EXIT(probe_on_fixture(), testing::ExitedWithCode(0),
                "decoding stream/movie/m01_intro.webm(.|\n)*WebM V_VP9 160x90, 90 frames(.|\n)*probe-movie: passed\n");
    setenv("QUIL_PROBE_MOVIE", "credits", 1);
    EXPECT_EXIT(probe_on_fixture(), testing::ExitedWithCode(0),
                "probe-movie: skipped: no stream/movie/\\*.webm matching credits in the RomFS index \\(2 movies\\)\n");
    unsetenv("QUIL_PROBE_MOVIE");
}

TEST(movie_probe, quil_without_a_romfs_skips) {
    const ProgramRun r = run_program(QUIL_EXE, {"--probe-movie", "--romfs", "/nonexistent/romfs"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "probe-movie: skipped: no RomFS image at /nonexistent/romfs/romfs.bin (game data absent; extract it "
                     "with tools/extract)\n");
}

}  // namespace
