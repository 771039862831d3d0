// A scenario entry file that the scenario select refuses is named in its log line, with its size
// and what is wrong with it; the entries in place stay.
#include <cstdio>
#include <string>

#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/scenario.h"
#include "tests/game/engine_c/scene_ops_env.h"

namespace {

using namespace scene_test;

// The initializer registers the heap environment before the tests run; GoogleTest takes ownership
// of the pointer, so nothing here deletes it.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The entry table is global, so it is released and zeroed on both sides of a test, and no entry
// carries over.
class engc_scenario_file : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        cscene_scenario_release();
        memset(&cscene_scenario_select, 0, sizeof cscene_scenario_select);
    }
    void TearDown() override {
        cscene_scenario_release();
        memset(&cscene_scenario_select, 0, sizeof cscene_scenario_select);
        engc_keyed_tables_free();
        SceneTest::TearDown();
    }
};

TEST_F(engc_scenario_file, a_refused_entry_file_is_named_in_its_line) {
    cscene_scenario_select.entries[2].script = 20001;   // an entry in place
    // Read as little-endian 32-bit counts, fd ff ff ff is -3, and 3, 0, 0, 0 announces three
    // records with just two bytes left for their offsets.
    const struct {
        int scenario;
        Bytes file;
        const char* why;
    } cases[] = {
        {4, Bytes{1}, "shorter than its count"},
        {7, Bytes{0xfd, 0xff, 0xff, 0xff}, "a negative record count"},
        {9, Bytes{3, 0, 0, 0, 8, 0}, "its record offsets run past the end of the file"},
    };
    for (const auto& c : cases) {
        char name[64];
        snprintf(name, sizeof name, p2_data().pack_pattern, c.scenario);
        SCOPED_TRACE(name);
        // The bytes must be registered under the formatted name before the load, which runs inside
        // the log capture.
        g_files[name] = c.file;
        const std::string log = logged([&] { cscene_scenario_load(c.scenario); });
        const std::string want = "engc: the scenario entry file " + std::string(name) + " (" +
                                 std::to_string(c.file.size()) + " bytes) is refused: " + c.why;
        EXPECT_NE(log.find(want), std::string::npos) << log;
        // Set once before the loop, the marker has to survive all three refusals in turn.
        EXPECT_EQ(cscene_scenario_select.entries[2].script, 20001) << "the entries in place stay";
    }
}

}  // namespace
