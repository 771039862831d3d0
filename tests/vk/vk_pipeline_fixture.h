// Shared pieces of the pipeline suites: a validated device with a fresh shader layer and pipeline
// module, their caches in a folder of the test's own; shaders made from GLSL compiled here with
// a reflection text of the test's choosing; and small state builders.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/vk/vk_pipeline_internal.h"
#include "tests/common/vk_test_util.h"
#include "tests/vk/gfx_shader_fixture.h"

namespace pipeline_test {

using namespace shader_test;
namespace vkp = vk_pipeline_impl;

// Output of a program run through the shell, with its exit status.
inline int shell(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    const int st = pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// GLSL compiled to SPIR-V words by glslangValidator (stage: vert, frag, comp).
inline std::vector<uint32_t> glsl(const std::string& stage, const std::string& source) {
    TempDir d;
    const std::string src = d.write("s." + stage, source), spv = d.at("s.spv");
    std::string log;
    if (shell("glslangValidator -V --target-env vulkan1.1 -o " + spv + " " + src, &log) != 0) {
        ADD_FAILURE() << "glslangValidator failed:\n" << log << source;
        return {};
    }
    const std::string bytes = read_file(spv);
    std::vector<uint32_t> w(bytes.size() / 4);
    memcpy(w.data(), bytes.data(), w.size() * 4);
    return w;
}

// spirv-val's verdict on words ("" when valid, else its message).
inline std::string spirv_val(const uint32_t* w, uint64_t n, const char* env = "vulkan1.1") {
    TempDir d;
    const std::string path = d.write("m.spv", std::string((const char*)w, n * 4));
    std::string log;
    const int st = shell(std::string("spirv-val --target-env ") + env + " " + path, &log);
    return st == 0 ? "" : log.empty() ? "spirv-val failed" : log;
}

// A shader object from words and a reflection text, owned by the test.
struct OwnedShader {
    GfxShader* s = nullptr;
    OwnedShader() = default;
    OwnedShader(const std::vector<uint32_t>& w, const std::string& refl) {
        int bad = 0;
        s = gsi::shader_from_files(refl.data(), refl.size(), w.data(), w.size() * 4, &bad);
        EXPECT_NE(s, nullptr) << "reflection or SPIR-V refused: " << refl;
    }
    ~OwnedShader() { gsi::shader_free(s); }
    OwnedShader(const OwnedShader&) = delete;
    OwnedShader& operator=(const OwnedShader&) = delete;
    OwnedShader(OwnedShader&& o) noexcept : s(o.s) { o.s = nullptr; }
    operator const GfxShader*() const { return s; }
};

inline std::string refl(const std::string& stage, const std::string& cbufs = "", const std::string& textures = "") {
    return "{\"stage\": \"" + stage + "\", \"cbufs\": [" + cbufs + "], \"sbufs\": [], \"textures\": [" + textures +
           "], \"images\": [], \"tex_queried\": [], \"img_queried\": []}";
}

constexpr int32_t kRGBA8 = 37, kRGBA8UI = 39, kRGBA8I = 40, kRGBA32F = 46;

// A state that draws the pair into RGBA8 targets (of the outputs' kind) with one RGBA32F attribute per input.
inline VkPipeState draw_state(const GfxShader* vs, const GfxShader* fs) {
    VkPipeState s;
    vk_pipe_state_defaults(&s);
    s.vs = vs;
    s.fs = fs;
    if (fs) {
        GfxShaderIo io[32];
        const uint32_t outs = gfx_shader_outputs(fs, io);
        for (int i = 0; i < 8; i++)
            if (outs >> i & 1)
                s.color_fmt[i] = io[i].type == GFX_TYPE_UINT ? kRGBA8UI : io[i].type == GFX_TYPE_SINT ? kRGBA8I : kRGBA8;
    } else {
        s.color_fmt[0] = kRGBA8;
    }
    const uint32_t ins = gfx_shader_inputs(vs, nullptr);
    uint32_t at = 0;
    for (int l = 0; l < 16; l++)
        if (ins >> l & 1) s.vattr[l] = (uint32_t)kRGBA32F | at << 8, at += 16;
    s.vstream[0].stride = at ? at : 16;
    return s;
}

inline VkPipeStats stats() {
    VkPipeStats st;
    vk_pipeline_stats(&st);
    return st;
}

// Until no optimised build is queued or running.
inline void idle() {
    plat_mutex_lock(&vkp::P.lock);
    while (vkp::A.inflight) plat_cond_wait(&vkp::A.idle, &vkp::P.lock);
    plat_mutex_unlock(&vkp::P.lock);
}

// A validated device with the shader layer and the pipeline module as at process start, the
// shader and pipeline caches in the test's folder and the built translator.
class PipelineTest : public VkValidated {
  protected:
    TempDir dir;
    std::string cache = dir.at("shaders");
    std::string pcache = dir.at("pipeline-cache.bin");

    void SetUp() override {
        plat_setenv("QUIL_SHADER_CACHE", cache.c_str());
        plat_setenv("QUIL_XLATE", xlate_path().c_str());
        plat_setenv("QUIL_PIPELINE_CACHE", pcache.c_str());
        gsi::test_reset();
        VkValidated::SetUp();
    }
    void TearDown() override {
        vk_pipeline_shutdown();
        vkp::test_reset();
        VkValidated::TearDown();
        gsi::test_reset();
        for (const char* k : {"QUIL_SHADER_CACHE", "QUIL_XLATE", "QUIL_PIPELINE_CACHE"}) plat_setenv(k, nullptr);
    }
    // The device again with a setting changed (nullptr: unset); the module sets up anew.
    void restart_device(const char* name, const char* value) {
        vk_pipeline_shutdown();
        vkp::test_reset();
        vk_shutdown();
        plat_setenv(name, value);
        vk = vk_test_device();
        ASSERT_NE(vk, nullptr);
        messages_before = vk_validation_messages_total();
    }
    const GfxShader* census(const std::string& name) { return program_of(census_shader(name)).get(); }
};

}  // namespace pipeline_test
