// The node chart's zoom keys as a player meets them: at each end of the zoom and between them, L
// ("Out") and R ("In") pressed on their own for one frame; a key the legend names lit changes the
// zoom, and a key that changes it is named.
#include <set>

#include "game/app/app.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/play.h"
#include "game/util/task_slots.h"
#include "tests/game/engine_c/keys_env.h"
#include "tests/game/engine_c/scene_ops_env.h"
#include "tools/fixture_data/node_chart_build.h"

namespace {

using namespace scene_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

class engc_keys_rooms : public engc_keys::KeysTest {
protected:
    // The chart of two reached nodes opened from the play scene, in the mode given at the zoom
    // given, the cursor off the nodes.
    static void chart_at(uint8_t mode, int32_t zoom) {
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        engc_handlers_init();
        engc_register_handler(kChartHandler, cchart_screen_run);
        for (int other : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13})
            if (other != kChartHandler) engc_register_handler(other, noted<0>);
        engc_handlers.current = cchart_screen_run;
        engc_handlers.current_id = kChartHandler;
        engc_handlers.started = 1;
        gutil_task_free_group(-1);
        engc_ui.popup_task = nullptr;
        cchart_screen_reset();
        cchart_open_reset();
        cscr_system_start();
        std::vector<node_chart_build::Node> n(3);
        n[1].id = 1, n[1].cell_x = 10, n[1].cell_y = 4, n[1].seen_flag = 101;
        n[2].id = 2, n[2].cell_x = 14, n[2].cell_y = 4, n[2].seen_flag = 102;
        n[1].links[0] = {2, 0, 0};
        engc_raise_flag(101);
        engc_raise_flag(102);
        g_files["engc/nchart00.bin"] = node_chart_build::Bytes(node_chart_build::file(n));
        cchart_open(0, 3);
        for (int f = 0; f < 4; f++) frame_with(0);
        CChartScreen& S = cchart_screen;
        S.zoom = zoom;
        S.view.total = 0;
        S.cursor.x = 40, S.cursor.y = 40, S.cursor.total = 0;
        S.mode = mode;
        frame_with(0);
    }
};

TEST_F(engc_keys_rooms, the_chart_names_a_zoom_key_where_it_zooms) {
    const struct {
        uint8_t mode;
        int32_t zoom;
        bool out, in;   // L and R zoom, by hand: the zoom holds to 49 .. 100
    } kCases[] = {
        {kChartFree, 100, true, false}, {kChartFree, 80, true, true},     {kChartFree, 49, false, true},
        {kChartNavigate, 100, true, false}, {kChartNavigate, 49, false, true},
    };
    for (const auto& c : kCases) {
        const std::string at = std::string(c.mode == kChartFree ? "free cursor" : "node to node") + " at zoom " +
                               std::to_string(c.zoom);
        chart_at(c.mode, c.zoom);
        engc_keys::clear_draws();
        frame_with(0);
        std::set<std::string> lit;
        for (const engc_keys::Shown& k : engc_keys::shown_keys())
            if (!k.grey) lit.insert(k.key);
        ASSERT_TRUE(lit.count("B")) << at << ": the legend stands";
        for (const auto& [key, bit, zooms] : {std::tuple<const char*, uint64_t, bool>{"L", 1ull << 6, c.out},
                                              std::tuple<const char*, uint64_t, bool>{"R", 1ull << 7, c.in}}) {
            chart_at(c.mode, c.zoom);
            frame_with(bit);
            const bool moved = cchart_screen.zoom != c.zoom;
            EXPECT_EQ(moved, zooms) << at << ": " << key << " pressed";
            EXPECT_EQ(lit.count(key) != 0, moved) << at << ": " << key << (moved ? " zooms" : " does nothing")
                                                  << (lit.count(key) ? " and stands lit" : " and is not named");
        }
    }
}

}  // namespace
