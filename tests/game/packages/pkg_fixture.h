// The file layer suites' fixture: a RomFS of package images of both kinds, loose files and memory
// archives (built by the tools' builders), a writable "save" mount, and one package file system
// started for the program.
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/packages/pkg_data.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_memory.h"
#include "game/services/stream.h"
#include "tests/game/services/gsys_env.h"
#include "tools/pkg_build/package_build.h"
#include "tools/pkg_build/zrcmp_build.h"

namespace pkg_test {

namespace pb = package_build;
namespace zb = zrcmp_build;

inline std::string text(size_t n, uint32_t seed) {
    static const char* words[] = {"package ", "stream ", "entry ", "image ", "chunk ", "cache ", "loader "};
    std::mt19937 g(seed);
    std::string s;
    while (s.size() < n) s += words[g() % 7];
    s.resize(n);
    return s;
}

inline std::string noise(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (char& c : s) c = (char)g();
    return s;
}

inline pb::File plain(const std::string& name, const std::string& data) { return {name, data, 0}; }
inline pb::File packed(const std::string& name, const std::string& data, uint8_t method = zb::kZlib) {
    return {name, zb::encode(method, data), data.size()};
}

// The contents the suites compare with.
inline const std::string kFile = text(1000, 1), kPacked = text(5000, 2), kLoose = text(100, 3);
inline const std::string kLongName = "long/abcdefghijklmnopqrstuvwxyz0123456789-and-more";
// The blob cache's files: small, too large, and compressed below the entry limit.
inline const std::string kSmall = text(3000, 4), kBig = text(300 * 1024, 5);
inline const std::string kBigPacked = noise(180 * 1024, 6) + std::string(1024 * 1024 - 180 * 1024, 'z');
// Files of distinct sizes, one per read of the slot suites.
inline std::string slot_file(int i) { return text(1100 + i, 10 + i); }
constexpr uint64_t kMagicA = 0x41484352414d454dull, kMagicB = 0x42484352414d454dull;

inline std::string bad_image(int which) {
    std::string kd = pb::kd_image({plain("a.bin", "aaaa"), plain("b.bin", "bbbb")});
    switch (which) {
    case 0: pb::put(kd, 16 + 56, 1u << 30, 8); return kd;   // an entry's bytes past the image
    case 1: memset(&kd[16], 'x', 40); return kd;             // a name without its end
    case 2: pb::put(kd, 8, 0x7fffffff, 4); return kd;         // a table past the image
    default: {
        std::string jx = pb::jx_image({plain("a.bin", "aaaa")});
        pb::put(jx, 48 + 8, 1u << 20, 8);                    // a name outside the names area
        return jx;
    }
    }
}

inline std::vector<RomfsBuildFile> files() {
    std::vector<pb::File> kd = {plain("data/file.bin", kFile), packed("data/packed.bin", kPacked),
                                plain("shared.txt", "from kd"), plain(kLongName.substr(0, 39), "long"),
                                plain("caf\xc3\x89.txt", "accent")};
    for (int i = 0; i < 24; i++) kd.push_back(plain("slot/" + std::to_string(i), slot_file(i)));
    std::vector<pb::File> jx = {plain("abc", "jx abc"), plain("shared.txt", "from jx"), plain("dup", "first"),
                                plain("dup", "second")};
    std::vector<pb::File> cache = {plain("small.bin", kSmall), plain("big.bin", kBig), packed("bigpacked.bin", kBigPacked)};
    std::vector<pb::File> mem = {plain("one.txt", "first file"), plain("two.txt", "second"), plain("empty.txt", "")};
    std::string chunk = zb::encode(zb::kLz, text(200, 7));
    return {
        {"pkg/kd.pkg", pb::kd_image(kd)},
        {"pkg/jx.pkg", pb::jx_image(jx)},
        {"pkg/cache.pkg", pb::kd_image(cache)},
        {"pkg/bad0.pkg", bad_image(0)},
        {"pkg/bad1.pkg", bad_image(1)},
        {"pkg/bad2.pkg", bad_image(2)},
        {"pkg/bad3.pkg", bad_image(3)},
        {"pkg/other.pkg", std::string(64, 'o')},
        {"loose/plain.txt", kLoose},
        {"mem/a.arc", pb::memory_archive(kMagicA, mem, false)},
        {"mem/b.arc", pb::memory_archive(kMagicB, mem, true, {2, 0, 1})},
        {"mem/bad.arc", [] {
             std::string a = pb::memory_archive(kMagicA, {plain("x", "x")}, false);
             pb::put(a, 16 + 116, 1u << 20, 4);   // a record's size past the file
             return a;
         }()},
    };
}

inline std::string g_save;

// Starts the program's package file system (four workers, the blob cache) with the kd, jx and
// cache images mounted in that order.
class PkgEnv : public gsys_test::GsysEnv {
  public:
    PkgEnv() : GsysEnv(files()) {}
    void SetUp() override {
        GsysEnv::SetUp();
        g_save = gsys_test::g_root + "/save";
        std::error_code ec;
        std::filesystem::create_directories(g_save, ec);
        mount_add("save", M_TEMP, g_save.c_str());
        PackageFsConfig c = {64, 1, 4, 1, 0, 1};
        pkg_fs_startup(&c);
        for (const char* p : {"pkg/kd.pkg", "pkg/jx.pkg", "pkg/cache.pkg"}) pkg_open_image(pkg_file_system, p);
    }
};

inline PackageFileSystem* fs() { return pkg_file_system; }

// A stream of the program's file system, opened with flags 2 (no cache entry) unless given.
inline StreamHandle open_stream(const char* path, uint32_t kind = kPkgKindDefault, uint32_t access = 1, uint32_t flags = 2) {
    StreamHandle h = {nullptr};
    fs()->ops->open(fs(), &h, path, kind, access, 0, flags);
    return h;
}

// Reads count bytes at offset and waits; "" on failure.
inline std::string read(StreamHandle& h, int32_t offset, uint32_t count) {
    std::string out(count, '\0');
    if (!pkg_read(h.obj, out.data(), offset, count, kSubmitWait, nullptr, 0, 0)) return "";
    return out;
}

}  // namespace pkg_test
