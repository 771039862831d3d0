// Pipeline build time for the fixture census pairs: monolithic optimised pipelines (the
// reference), the same pairs from their four libraries with a fast link, and the fast link alone
// once the libraries exist (what a draw waits for). No pipeline cache, and the driver's own disk
// cache off, so that every build compiles.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "tests/common/temp_dir.h"
#include "runtime/vk/gfx_shader_internal.h"
#include "runtime/vk/vk.h"
#include "runtime/vk/vk_pipeline_internal.h"

namespace {

namespace vkp = vk_pipeline_impl;
namespace gsi = gfx_shader_impl;

// Turns shader pairs into pipeline states and times three ways of building them. The first
// census() call sets the environment, brings up the device and collects the pairs; a benchmark
// checks ok before anything else and skips with why if it is false. prepare() then makes keys and
// layouts outside the timed loop, in the mode the benchmark needs, and the loop creates and
// destroys a pipeline for each prepared pair. At the end validation_clean() compares the error
// total with errors0 and marks the run as failed if it has grown.
struct Census {
    bool ok = false;
    std::string why;
    std::string cache;
    std::vector<std::pair<const GfxShader*, const GfxShader*>> pairs;
    int errors0 = 0;

    Census() {
        plat_setenv("MESA_SHADER_CACHE_DISABLE", "true");
        // The census lies in the build folder, beside quil and quil_xlate.
        char root[2048];
        if (!gsi::census_root(root, sizeof root)) {
            why = "no census (build/v301/shaders)";
            return;
        }
        cache = make_temp_dir();
        plat_setenv("QUIL_SHADER_CACHE", cache.c_str());
        plat_setenv("QUIL_XLATE", (std::string(root) + "/quil_xlate").c_str());
        plat_setenv("QUIL_PIPELINE_CACHE", (cache + "/pipeline-cache.bin").c_str());
        plat_setenv("QUIL_VK_VALIDATION", "1");
        // Starts the shader layer over now that the settings above name the temporary cache folder
        // and the built translator; the device comes up after them for the same reason.
        gsi::test_reset();
        if (!vkp::ensure_init()) {
            why = "no Vulkan device";
            return;
        }
        vkp::cache_destroy();
        // Taken after initialisation, so that errors from bringing up the device are not held
        // against a benchmark.
        errors0 = vk_validation_errors_total();
        size_t size = 0;
        char* text = nullptr;
        std::vector<gsi::CensusEntry> all(20000);
        int counts[3], n = 0;
        // A file that cannot be read leaves n at 0, which ends in an empty pair list and the
        // message below.
        if ((text = (char*)plat_file_read((std::string(root) + "/build/v301/shaders/jobs.json").c_str(), &size)))
            n = gsi::census_scan(text, all.data(), (int)all.size(), counts);
        // Every fragment shader with the first vertex shader of its census source.
        for (int f = 0; f < n; f++) {
            if (all[f].stage != GFX_STAGE_FS) continue;
            for (int v = 0; v < n; v++) {
                if (all[v].stage != GFX_STAGE_VS || all[v].source_len != all[f].source_len ||
                    memcmp(all[v].source, all[f].source, all[f].source_len) != 0)
                    continue;
                const GfxShader* vs = gsi::census_shader(root, all[v]);
                const GfxShader* fs = gsi::census_shader(root, all[f]);
                if (vs && fs) pairs.emplace_back(vs, fs);
                // The search ends at the first match even if one of the two shaders could not be
                // had; that fragment shader then has no pair.
                break;
            }
        }
        free(text);
        ok = !pairs.empty();
        if (!ok) why = "no census pairs (build/v301/shaders)";
    }
    ~Census() {
        vk_pipeline_shutdown();
        std::filesystem::remove_all(cache);
    }
};

Census& census() {
    static Census c;
    return c;
}

VkPipeState state_of(const GfxShader* vs, const GfxShader* fs) {
    VkPipeState s;
    vk_pipe_state_defaults(&s);
    s.vs = vs;
    s.fs = fs;
    GfxShaderIo io[32];
    const uint32_t outs = gfx_shader_outputs(fs, io);
    // A colour target's format has to agree with the numeric type of the shader's output, so
    // unsigned and signed integers get codes of their own and other types get 37. Targets without
    // an output keep the default.
    for (int i = 0; i < 8; i++)
        if (outs >> i & 1) s.color_fmt[i] = io[i].type == GFX_TYPE_UINT ? 39 : io[i].type == GFX_TYPE_SINT ? 40 : 37;
    const uint32_t ins = gfx_shader_inputs(vs, nullptr);
    uint32_t at = 0;
    // Places the attributes 16 bytes apart, with the offset stored from bit 8 up: inputs 0 and 3
    // get offsets 0 and 16, so vattr[3] is 46 | 16 << 8 = 4142 and the stride becomes 32.
    for (int l = 0; l < 16; l++)
        if (ins >> l & 1) s.vattr[l] = 46u | at << 8, at += 16;
    s.vstream[0].stride = at ? at : 16;
    return s;
}

struct Prepared {
    VkPipeState s;
    GKey k;
    vkp::Layout* l;
    uint32_t fs_off;
};

// States, keys and layouts of every pair, for stage-independent layouts or one set.
std::vector<Prepared> prepare(int indep) {
    vk_pipeline_set_indep(indep);
    std::vector<Prepared> v;
    // census() is called below with this lock held, so it must already be constructed, as the
    // callers' check of ok ensures; its constructor initialises the pipeline layer.
    plat_mutex_lock(&vkp::P.lock);
    for (auto& p : census().pairs) {
        Prepared x{state_of(p.first, p.second), {}, nullptr, 0};
        vkp::gkey_fill(&x.s, &x.k);
        // Being static, both are reused from pair to pair under the lock, which is why their
        // counts are zeroed each time.
        static vkp::Bindings a, b;
        a.n = b.n = 0;
        // Ends one above the vertex shader's highest binding over the four resource kinds, and is
        // at least 1.
        uint32_t span = 1;
        const GfxShaderRes* r = nullptr;
        for (int kind = 0; kind < 4; kind++)
            for (int i = 0, n = gfx_shader_resources(p.first, kind, &r); i < n; i++)
                span = r[i].binding + 1u > span ? r[i].binding + 1u : span;
        if (indep) {
            if (vkp::add_stage(&a, p.first, 0) && vkp::add_stage(&b, p.second, 0)) x.l = vkp::layout_pair(&a, &b);
        } else if (vkp::add_stage(&a, p.first, 0) && vkp::add_stage(&a, p.second, span - 1)) {
            x.l = vkp::layout_get(&a);
            // The fragment shader's resources were added with this offset (highest vertex binding
            // 5: span 6, offset 5), and create_graphics has to be given the same one to match the
            // layout.
            x.fs_off = span - 1;
        }
        // A pair without a layout drops out, so the result can be shorter than the census list;
        // the "pairs" counter shows the shorter number.
        if (x.l) v.push_back(x);
    }
    plat_mutex_unlock(&vkp::P.lock);
    return v;
}

bool validation_clean(benchmark::State& st) {
    // The total belongs to the whole process, so an error in one benchmark also fails those that
    // run after it.
    if (vk_validation_errors_total() == census().errors0) return true;
    st.SkipWithError("the validation layer reported errors");
    return false;
}

void BM_Monolithic(benchmark::State& st) {
    if (!census().ok) return st.SkipWithError(census().why.c_str());
    const std::vector<Prepared> v = prepare(0);
    uint64_t built = 0;
    for (auto _ : st) {
        for (const Prepared& x : v) {
            VkPipeline p = vkp::create_graphics(&x.s, &x.k, x.l, x.fs_off);
            // Destruction is timed along with the build. A build that gives no pipeline is not
            // counted.
            if (p) vkDestroyPipeline(vkp::P.device, p, nullptr), built++;
        }
    }
    // The inverted rate is seconds per pipeline: 200 pipelines in 4 s show as 0.02.
    st.counters["pipelines"] = benchmark::Counter((double)built, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.counters["pairs"] = (double)v.size();
    validation_clean(st);
}

void BM_LibrariesAndFastLink(benchmark::State& st) {
    if (!census().ok) return st.SkipWithError(census().why.c_str());
    if (!vk_caps.gpl) return st.SkipWithError("the device has no pipeline libraries");
    const std::vector<Prepared> v = prepare(1);
    uint64_t built = 0;
    for (auto _ : st) {
        plat_mutex_lock(&vkp::P.lock);
        for (const Prepared& x : v) {
            int fin = 1;
            VkPipeline p = vkp::gpl_link(&x.s, &x.k, x.l, 1, &fin);
            if (p) vkDestroyPipeline(vkp::P.device, p, nullptr), built++;
        }
        // Without this the next iteration would find the libraries ready and time little more than
        // the link.
        vkp::libs_destroy();
        plat_mutex_unlock(&vkp::P.lock);
    }
    st.counters["pipelines"] = benchmark::Counter((double)built, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    validation_clean(st);
}

void BM_FastLinkOnly(benchmark::State& st) {
    if (!census().ok) return st.SkipWithError(census().why.c_str());
    if (!vk_caps.gpl) return st.SkipWithError("the device has no pipeline libraries");
    const std::vector<Prepared> v = prepare(1);
    plat_mutex_lock(&vkp::P.lock);
    // This untimed pass makes the libraries, so that the loop below, which passes 0 in place of 1,
    // has only the linking left.
    for (const Prepared& x : v) {
        int fin = 1;
        if (VkPipeline p = vkp::gpl_link(&x.s, &x.k, x.l, 1, &fin)) vkDestroyPipeline(vkp::P.device, p, nullptr);
    }
    uint64_t built = 0;
    for (auto _ : st) {
        for (const Prepared& x : v) {
            int fin = 1;
            VkPipeline p = vkp::gpl_link(&x.s, &x.k, x.l, 0, &fin);
            if (p) vkDestroyPipeline(vkp::P.device, p, nullptr), built++;
        }
    }
    // Leaves no libraries behind for a later run, and does so under the lock held since before the
    // first link.
    vkp::libs_destroy();
    plat_mutex_unlock(&vkp::P.lock);
    st.counters["pipelines"] = benchmark::Counter((double)built, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    validation_clean(st);
}

BENCHMARK(BM_Monolithic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrariesAndFastLink)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastLinkOnly)->Unit(benchmark::kMillisecond);

}  // namespace
