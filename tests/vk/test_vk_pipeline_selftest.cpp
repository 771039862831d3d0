// The pipeline self-test on the fixture census through quil_xlate, with pipeline libraries as the
// device offers them and with them turned off.
#include "tests/vk/vk_pipeline_fixture.h"

using namespace pipeline_test;

namespace {

class vk_pipeline_selftest : public PipelineTest {
  protected:
    std::string run() {
        testing::internal::CaptureStdout();
        result = ::vk_pipeline_selftest();
        const std::string out = testing::internal::GetCapturedStdout();
        fprintf(stderr, "%s", out.c_str());
        return out;
    }
    int result = -1;
};

}  // namespace

TEST_F(vk_pipeline_selftest, PassesWithLibrariesAsTheDeviceOffersThem) {
    restart_device("QUIL_GPL", nullptr);
    const std::string out = run();
    EXPECT_EQ(result, 0) << out;
    EXPECT_NE(out.find("\nvk_pipeline selftest: passed\n"), std::string::npos) << out;
    EXPECT_NE(out.find("validation errors 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find(", 0 shaders failed to translate;"), std::string::npos) << out;
    // Lavapipe offers libraries with fast linking: this run builds with stage-independent layouts.
    EXPECT_EQ(vkp::P.gpl, 1);
    EXPECT_EQ(vkp::P.indep, 1);
    EXPECT_TRUE(fs::exists(pcache)) << "the self-test saves the pipeline cache";
}

TEST_F(vk_pipeline_selftest, PassesWithLibrariesOff) {
    restart_device("QUIL_GPL", "0");
    const std::string out = run();
    plat_setenv("QUIL_GPL", nullptr);
    EXPECT_EQ(result, 0) << out;
    EXPECT_NE(out.find("\nvk_pipeline selftest: passed\n"), std::string::npos) << out;
    EXPECT_NE(out.find("validation errors 0\n"), std::string::npos) << out;
    EXPECT_EQ(vkp::P.gpl, 0);
    EXPECT_EQ(vkp::P.indep, 0);
}
