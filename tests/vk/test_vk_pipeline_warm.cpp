// Building ahead: the boot prewarm over the key file of an earlier run, the stage-library prebuild
// of recorded variants, the library state chosen from the prewarm's figures, the prepared list,
// and --prepare-shaders and --warm-shaders as the user runs them.
#include <regex>
#include <thread>

#include "tests/vk/vk_pipeline_fixture.h"

using namespace pipeline_test;

namespace {

struct CaptureLog {
    CaptureLog() { testing::internal::CaptureStderr(); }
    std::string take() { return testing::internal::GetCapturedStderr(); }
};

// Until the stage-library prebuild threads have all finished.
void prebuild_done() {
    while (vkp::LB.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    vkp::lb_stop();
}

std::string prepared_file(const std::vector<std::pair<uint8_t, uint8_t>>& recs, uint32_t version = 1) {
    std::string f("QVZSPRP\0", 8);
    const uint32_t rec = 36;
    f.append((const char*)&version, 4);
    f.append((const char*)&rec, 4);
    for (size_t i = 0; i < recs.size(); i++) {
        std::string r(36, '\0');
        r[0] = (char)recs[i].first;
        r[1] = (char)recs[i].second;
        for (int k = 0; k < 32; k++) r[4 + k] = (char)(i * 32 + k);
        f += r;
    }
    return f;
}

class vk_pipeline_warm : public PipelineTest {
  protected:
    std::string keys = dir.at("pipeline-keys.bin");
    const char* pairs[3][2] = {{"v_plain_0", "f_plain_0"}, {"v_c1_0", "f_c1_0"}, {"v_plain_1", "f_tex_0"}};

    // A device of its own, which hands the fresh shader layer its host options as at boot: the
    // next boot's device hands over the same ones, so the shaders stored are found again.
    void SetUp() override {
        vk_shutdown();
        PipelineTest::SetUp();
    }
    // A run that draws the three pairs, dispatches one compute shader, and translates one more
    // pair it never draws; its key file, answers and programs are saved.
    void first_run() {
        vk_pipeline_async_enable();
        ASSERT_TRUE(vkp::ensure_init());
        for (auto& p : pairs) {
            const VkPipeState s = draw_state(census(p[0]), census(p[1]));
            int pending = 0;
            ASSERT_NE(vk_pipeline_graphics_async(&s, nullptr, &pending, 60000), VK_NULL_HANDLE);
        }
        ASSERT_NE(vk_pipeline_compute(census("c_buf_4"), nullptr), VK_NULL_HANDLE);
        ASSERT_NE(census("v_plain_5"), nullptr);
        ASSERT_NE(census("f_tex_2"), nullptr);
        idle();
        vk_pipeline_save();
        ASSERT_EQ(read_file(keys).size(), 16u + 3 * 424u);
    }
    // The process starting over: a new device, no shader table, no pipelines; the files stay.
    void next_boot() {
        vk_pipeline_shutdown();
        vkp::test_reset();
        gsi::test_reset();
        vk_shutdown();
        vk = vk_test_device();
        ASSERT_NE(vk, nullptr);
        messages_before = vk_validation_messages_total();
        vk_pipeline_async_enable();
    }
    void TearDown() override {
        for (const char* k : {"QUIL_PIPE_PREBUILD", "QUIL_LIB_PREBUILD_KEEP", "QUIL_LIB_PREBUILD_THREADS",
                              "QUIL_PREWARM_XLATE", "QUIL_LIB_PREBUILD"})
            plat_setenv(k, nullptr);
        vkp::lb_stop();
        PipelineTest::TearDown();
    }
};

}  // namespace

TEST_F(vk_pipeline_warm, TheBootPrewarmBuildsTheKeyFilesPipelines) {
    first_run();
    // One record more, naming a vertex shader no cache holds.
    std::string file = read_file(keys);
    std::string stray = file.substr(16, 424);
    for (int i = 0; i < 32; i++) stray[i] = (char)(0xA0 + i);
    write_file(keys, file + stray);
    next_boot();
    CaptureLog log;
    vk_pipeline_prewarm();
    prebuild_done();
    const std::string text = log.take();
    EXPECT_NE(text.find("vk_pipeline: prewarm: 4 records in " + keys +
                        ": 3 pipelines built, 0 failed, 0 already built, 1 dropped (shader neither cached nor stored)"),
              std::string::npos)
        << text;
    // Only compute pipelines are prebuilt without QUIL_LIB_PREBUILD_KEEP.
    EXPECT_NE(text.find("vk_pipeline: stage library prebuild: 1 compute pipelines and 0 recorded variants' libraries "
                        "(QUIL_LIB_PREBUILD_KEEP 0)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("vk_pipeline: stage library prebuild done: 1 of 1 variants"), std::string::npos) << text;
    const VkPipeStats st = stats();
    EXPECT_EQ(st.graphics, 3u);
    EXPECT_EQ(st.compute, 1u);
    EXPECT_EQ(st.failures, 0u);
    // The game's draws find their pipelines built.
    for (auto& p : pairs) {
        const VkPipeState s = draw_state(census(p[0]), census(p[1]));
        int pending = 1;
        EXPECT_NE(vk_pipeline_graphics_async(&s, nullptr, &pending, 0), VK_NULL_HANDLE) << p[0] << " " << p[1];
        EXPECT_EQ(pending, 0);
    }
    EXPECT_NE(vk_pipeline_compute(census("c_buf_4"), nullptr), VK_NULL_HANDLE);
    EXPECT_EQ(stats().graphics, 3u);
    EXPECT_EQ(stats().compute, 1u);
    EXPECT_EQ(stats().hits, 4u);
    EXPECT_EQ(vkp::LB.cs_draw, 0u) << "the replay built no compute pipeline itself";
    EXPECT_EQ(vkp::K.left, 0u);
}

TEST_F(vk_pipeline_warm, KeptLibrariesServeDrawsOfRecordedVariants) {
    first_run();
    next_boot();
    plat_setenv("QUIL_LIB_PREBUILD_KEEP", "100");
    vk_pipeline_prewarm();
    prebuild_done();
    if (!vkp::P.gpl) GTEST_SKIP() << "the device has no pipeline libraries";
    // Eight graphics variants were recorded: four vertex and four fragment shaders.
    EXPECT_EQ(vkp::LB.built[0] + vkp::LB.have[0], 4u);
    EXPECT_EQ(vkp::LB.built[1] + vkp::LB.have[1], 4u);
    EXPECT_EQ(vkp::LB.fail[0] + vkp::LB.fail[1] + vkp::LB.fail[2], 0u);
    // The pair the first run never drew links from the prebuilt shader libraries.
    const VkPipeState s = draw_state(census("v_plain_5"), census("f_tex_2"));
    int pending = 0;
    EXPECT_NE(vk_pipeline_graphics_async(&s, nullptr, &pending, 60000), VK_NULL_HANDLE);
    idle();
    EXPECT_EQ(vkp::P.g.pre_used[1], 1u);
    EXPECT_EQ(vkp::P.g.pre_used[2], 1u);
}

TEST_F(vk_pipeline_warm, PrebuildOffLeavesTheRecords) {
    first_run();
    next_boot();
    plat_setenv("QUIL_PIPE_PREBUILD", "0");
    CaptureLog log;
    vk_pipeline_prewarm();
    prebuild_done();
    const std::string text = log.take();
    EXPECT_NE(text.find("vk_pipeline: prebuild off (QUIL_PIPE_PREBUILD=0); 3 records not built"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("vk_pipeline: prewarm:"), std::string::npos) << text;
    EXPECT_EQ(stats().graphics, 0u);
    EXPECT_NE(text.find("vk_pipeline: stage library prebuild: 1 compute pipelines"), std::string::npos) << text;
}

TEST_F(vk_pipeline_warm, NoKeyFileStillStartsThePrebuild) {
    first_run();
    fs::remove(keys);
    next_boot();
    CaptureLog log;
    vk_pipeline_prewarm();
    prebuild_done();
    const std::string text = log.take();
    EXPECT_NE(text.find("vk_pipeline: prewarm: no pipeline keys (" + keys + ")"), std::string::npos) << text;
    EXPECT_NE(text.find("vk_pipeline: stage library prebuild done: 1 of 1 variants"), std::string::npos) << text;
    EXPECT_EQ(stats().compute, 1u) << text;
}

TEST_F(vk_pipeline_warm, NothingWithoutBackgroundBuilds) {
    first_run();
    next_boot();
    vkp::A.on = 0;
    CaptureLog log;
    vk_pipeline_prewarm();
    EXPECT_EQ(log.take().find("vk_pipeline:"), std::string::npos);
    EXPECT_EQ(vkp::P.ready.load(), 0) << "not even the set-up runs";
}

TEST(vk_pipeline_prebuild, TheLibraryStateFollowsTheCommonestKeys) {
    const uint32_t zero_pr[16] = {}, zero_fs[4] = {};
    vkp::lb_state(zero_pr, zero_fs);
    EXPECT_EQ(vkp::LB.clamp, 0);
    EXPECT_EQ(vkp::LB.poly, 0) << "fill";
    EXPECT_EQ(vkp::LB.minus_w, 1);
    EXPECT_EQ(vkp::LB.samples, 1);
    uint32_t pr[16] = {}, fsh[4] = {};
    pr[3] = 5;   // clamp on, polygon mode 1
    pr[9] = 5;   // a tie: the first wins
    fsh[2] = 4;
    fsh[3] = 4;
    vkp::lb_state(pr, fsh);
    EXPECT_EQ(vkp::LB.clamp, 1);
    EXPECT_EQ(vkp::LB.poly, 1);
    EXPECT_EQ(vkp::LB.minus_w, 0);
    EXPECT_EQ(vkp::LB.samples, 4);
    pr[13] = 6;   // clamp, polygon mode 2, -w..w
    vkp::lb_state(pr, fsh);
    EXPECT_EQ(vkp::LB.clamp, 1);
    EXPECT_EQ(vkp::LB.poly, 2);
    EXPECT_EQ(vkp::LB.minus_w, 1);
}

TEST(vk_pipeline_prebuild, PreparedListsAreCheckedBeforeUse) {
    GfxWarmEnt* e = nullptr;
    const std::string two = prepared_file({{0, 1}, {5, 2}});
    ASSERT_EQ(vkp::prepared_parse((const uint8_t*)two.data(), two.size(), &e), 2);
    EXPECT_EQ(e[1].stage, 5);
    EXPECT_EQ(e[1].prio, 2);
    for (int k = 0; k < 32; k++) EXPECT_EQ(e[1].iid[k], 32 + k);
    free(e);
    const std::string torn = two + "abc";
    ASSERT_EQ(vkp::prepared_parse((const uint8_t*)torn.data(), torn.size(), &e), 2);
    free(e);
    struct Case {
        const char* what;
        std::string file;
    } bad[] = {
        {"version 2", prepared_file({{0, 1}}, 2)},
        {"another magic", "QVZSANS" + prepared_file({{0, 1}}).substr(7)},
        {"a short header", prepared_file({}).substr(0, 12)},
    };
    for (const Case& c : bad) {
        e = nullptr;
        EXPECT_EQ(vkp::prepared_parse((const uint8_t*)c.file.data(), c.file.size(), &e), -1) << c.what;
        EXPECT_EQ(e, nullptr);
    }
}

TEST(vk_pipeline_prebuild, TranslatorProcessesForThePrewarm) {
    plat_setenv("QUIL_PREWARM_XLATE", nullptr);
    const int want[][2] = {{1, 1}, {2, 1}, {10, 5}, {33, 16}, {34, 16}, {64, 16}};
    for (const auto& w : want) EXPECT_EQ(vkp::prewarm_processes(w[0]), w[1]) << w[0];
    const struct {
        const char* value;
        int want;
    } set[] = {{"8", 8}, {"100", 64}, {"0", 1}, {"", 5}};
    for (const auto& s : set) {
        plat_setenv("QUIL_PREWARM_XLATE", s.value);
        EXPECT_EQ(vkp::prewarm_processes(10), s.want) << s.value;
    }
    plat_setenv("QUIL_PREWARM_XLATE", nullptr);
}

TEST_F(vk_pipeline_warm, PrepareAndWarmShadersFromSeeds) {
    first_run();
    // The answers and programs of the first run serve as seed files.
    fs::copy_file(dir.at("shader-answers.bin"), dir.at("seed-answers.bin"));
    fs::copy_file(dir.at("shader-programs.bin"), dir.at("seed-programs.bin"));
    const std::vector<std::string> env = {"QUIL_PIPELINE_CACHE=" + pcache, "QUIL_SHADER_CACHE=" + dir.at("shaders2"),
                                          "QUIL_XLATE=" + xlate_path(), "QUIL_VK_VALIDATION=1"};
    ProgramRun warm = run_program(QUIL_EXE, {"--warm-shaders"}, {env});
    EXPECT_EQ(warm.code, 1);
    EXPECT_NE(warm.err.find("warm-shaders: no " + dir.path + "/shader-prepared.bin (quil --prepare-shaders writes it)\n"),
              std::string::npos)
        << warm.err;

    ProgramRun prep = run_program(QUIL_EXE, {"--prepare-shaders"}, {env});
    EXPECT_EQ(prep.code, 0) << prep.out << prep.err;
    // Nine variants: the four vertex, four fragment and one compute shader of the first run.
    EXPECT_NE(prep.out.find("gfx_shader: prepared 9 shader variants (vertex 4, fragment 4, compute 1;"),
              std::string::npos)
        << prep.out;
    EXPECT_TRUE(std::regex_search(
        prep.out, std::regex("\nprepare-shaders: 9 variants built into the driver cache on [0-9]+ threads in [0-9]+ ms\n")))
        << prep.out;
    EXPECT_EQ(prep.err.find("vk validation error"), std::string::npos) << prep.err;
    EXPECT_NE(prep.err.find("vk_pipeline: stage library prebuild preparation done: 9 of 9 variants"), std::string::npos)
        << prep.err;
    EXPECT_NE(prep.err.find("; 0 failed, 0 not in the shader cache"), std::string::npos) << prep.err;
    EXPECT_TRUE(fs::exists(dir.at("shader-prepared.bin")));

    warm = run_program(QUIL_EXE, {"--warm-shaders"}, {env});
    EXPECT_EQ(warm.code, 0) << warm.err;
    EXPECT_TRUE(std::regex_search(
        warm.out, std::regex("^prepare-shaders: 9 variants built into the driver cache on [0-9]+ threads in [0-9]+ ms\n")))
        << warm.out;
    EXPECT_EQ(warm.err.find("vk validation error"), std::string::npos) << warm.err;
}
