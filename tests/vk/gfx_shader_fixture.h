// Shared pieces of the shader-layer suites: the fixture census and the translator the build
// makes, programs (control section and code) for census shaders, a fresh shader layer with its own
// cache folder per test, and small stand-in translators written as scripts.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "runtime/core/sha256.h"
#include "runtime/vk/gfx_shader_internal.h"
#include "tests/common/test_util.h"

namespace shader_test {

namespace fs = std::filesystem;
namespace gsi = gfx_shader_impl;

inline std::string build_dir() { return fs::path(QUIL_EXE).parent_path().string(); }
inline std::string xlate_path() { return build_dir() + "/quil_xlate"; }
inline std::string census_dir() { return build_dir() + "/build/v301/shaders"; }

// One census shader, read from jobs.json with a pattern of its own (not the probe's reader).
struct CensusShader {
    std::string key, stage, source, name;
    int st = 0;
    std::vector<uint8_t> code, c1;
    uint32_t local[3] = {1, 1, 1};
};

inline std::vector<uint8_t> unhex(const std::string& h) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back((uint8_t)std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string hex(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) s += {d[p[i] >> 4], d[p[i] & 15]};
    return s;
}

inline std::vector<CensusShader> census() {
    const std::string text = read_file(census_dir() + "/jobs.json");
    static const std::regex entry(
        "\"key\": \"([0-9a-f]{64})\",\\s*\"stage\": \"(vs|ps|cs)\",\\s*\"c1\": \"([0-9a-f]*)\""
        "(,\\s*\"local\": \\[(\\d+), (\\d+), (\\d+)\\])?\\s*\\},\\s*\"source\": \"([^\"]*)\",\\s*"
        "\"origin\": \"quil_xlate test shader ([a-z0-9_]+)\"");
    std::vector<CensusShader> out;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        const std::smatch& m = *it;
        CensusShader s;
        s.key = m[1];
        s.stage = m[2];
        s.st = s.stage == "vs" ? GFX_STAGE_VS : s.stage == "ps" ? GFX_STAGE_FS : GFX_STAGE_CS;
        s.c1 = unhex(m[3]);
        if (m[4].matched)
            for (int i = 0; i < 3; i++) s.local[i] = (uint32_t)std::stoul(m[5 + i]);
        s.source = m[8];
        s.name = m[9];
        const std::string code = read_file(census_dir() + "/code/" + s.key + ".code");
        s.code.assign(code.begin(), code.end());
        out.push_back(std::move(s));
    }
    return out;
}

inline CensusShader census_shader(const std::string& name) {
    for (CensusShader& s : census())
        if (s.name == name) return s;
    ADD_FAILURE() << "no census shader " << name;
    return {};
}

// What the runtime is handed for a shader: the control section and the code (48 header bytes in
// front of graphics code), with the c1 block at its end.
struct ShaderProgram {
    int stage = 0;
    std::vector<uint8_t> control = std::vector<uint8_t>(GFX_SHADER_CONTROL_SIZE, 0);
    std::vector<uint8_t> code;
    uint32_t c1_len = 0;

    void put(uint32_t at, uint32_t v) { memcpy(control.data() + at, &v, 4); }
    const GfxShader* get(const GfxShaderAnswers* a = nullptr) const {
        return gfx_shader_get(stage, control.data(), code.data(), code.size(), nullptr, a);
    }
};

inline ShaderProgram program_of(const CensusShader& s) {
    ShaderProgram p;
    p.stage = s.st;
    if (s.st != GFX_STAGE_CS) p.code.assign(48, 0);
    p.code.insert(p.code.end(), s.code.begin(), s.code.end());
    p.c1_len = (uint32_t)s.c1.size();
    p.put(1792, (uint32_t)(p.code.size() - s.c1.size()));
    p.put(1796, (uint32_t)p.code.size());
    if (s.st == GFX_STAGE_CS)
        for (int i = 0; i < 3; i++) p.put(1864 + 4 * i, s.local[i]);
    return p;
}

inline std::string key_text(const uint8_t* k) { return hex(k, 32); }

// A test with the shader layer as at process start, its own cache folder and the built translator.
class ShaderLayer : public ::testing::Test {
  protected:
    TempDir dir;
    std::string cache = dir.at("cache");

    void SetUp() override {
        for (const char* k : {"QUIL_XLATE_PROCS", "QUIL_XLATE_TIMEOUT", "QUIL_XLATE_ID"}) plat_setenv(k, nullptr);
        plat_setenv("QUIL_SHADER_CACHE", cache.c_str());
        plat_setenv("QUIL_XLATE", xlate_path().c_str());
        gsi::test_reset();
    }
    void TearDown() override {
        gsi::test_reset();
        for (const char* k : {"QUIL_SHADER_CACHE", "QUIL_XLATE", "QUIL_XLATE_PROCS", "QUIL_XLATE_TIMEOUT", "QUIL_XLATE_ID"})
            plat_setenv(k, nullptr);
    }
    // Starts over with a setting changed (nullptr: unset).
    void restart_with(const char* name, const char* value) {
        gsi::test_reset();
        plat_setenv(name, value);
    }
    // A shell script as a stand-in translator; its path.
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = dir.write(name, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string cache_file(const uint8_t* key, const char* suffix) { return cache + "/" + key_text(key) + suffix; }
};

}  // namespace shader_test
