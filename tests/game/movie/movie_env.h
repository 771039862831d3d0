// The movie player suites' pieces: WebM files built by hand from EBML elements, and the fixture
// movie the build encodes with libvpx.
#pragma once

#include <cstdint>
#include <string>

#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"
#include "tests/common/test_util.h"

namespace movie_test {

inline std::string fixture_movie() {
    const std::string exe = QUIL_EXE;
    return read_file(exe.substr(0, exe.rfind('/')) + "/tools/movie_fixture/fixture/movies/m02_short.webm");
}

// Mounts the suite's RomFS as "rom".
inline void mount_rom() {
    uint64_t cache_size = 0;
    plt_fs_query_mount_rom_cache_size(&cache_size);
    void* cache = gmem_alloc(cache_size ? cache_size : 16);
    EXPECT_EQ(plt_fs_mount_rom("rom", cache, cache_size), 0u);
}

inline std::string be(uint64_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; i--) s.push_back((char)(v >> (8 * i)));
    return s;
}
inline std::string id(uint32_t x) { return be(x, x > 0xFFFFFF ? 4 : x > 0xFFFF ? 3 : x > 0xFF ? 2 : 1); }
// An element with an eight-byte size.
inline std::string el(uint32_t x, const std::string& payload) {
    return id(x) + be(payload.size() | 0x0100000000000000ull, 8) + payload;
}
inline std::string el_u(uint32_t x, uint64_t v, int n = 2) {
    return id(x) + std::string(1, (char)(0x80 | n)) + be(v, n);
}
inline std::string el_f(uint32_t x, float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return id(x) + "\x84" + be(u, 4);
}
inline std::string simple_block(int track, int16_t rel, const std::string& data, uint8_t flags = 0x80) {
    return el(0xA3, std::string(1, (char)(0x80 | track)) + be((uint16_t)rel, 2) + std::string(1, (char)flags) + data);
}
inline std::string video_track(int number, const char* codec, int w, int h) {
    return el(0xAE, el_u(0xD7, (uint64_t)number, 1) + el(0x86, codec) + el(0xE0, el_u(0xB0, (uint64_t)w) +
                                                                               el_u(0xBA, (uint64_t)h)));
}
inline std::string audio_track(int number, const char* codec, float rate, int channels) {
    return el(0xAE, el_u(0xD7, (uint64_t)number, 1) + el(0x86, codec) +
                        el(0xE1, el_f(0xB5, rate) + el_u(0x9F, (uint64_t)channels, 1)));
}
// A segment of tracks and one cluster at time 0 (a time-code scale of 1 ms).
inline std::string webm(const std::string& tracks, const std::string& blocks) {
    return el(0x1A45DFA3, el(0x4282, "webm")) +
           el(0x18538067, el(0x1549A966, el_u(0x2AD7B1, 1000000, 3)) + el(0x1654AE6B, tracks) +
                              el(0x1F43B675, el_u(0xE7, 0) + blocks));
}

}  // namespace movie_test
