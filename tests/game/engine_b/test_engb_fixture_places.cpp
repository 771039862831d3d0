// Where the fixture's Engine B pictures and scripts put what the story screen draws: the command
// ring's dimming clear of the skip and auto indicators, the ring's hint naming how it closes, the
// new-term notice under its term's letters, and the scene label gone before the board shows
// behind the text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/engine_b/p1_data.h"
#include "game/engine_b/scenes.h"
#include "tests/game/app/app_env.h"
#include "tools/fixture_data/engb_content.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace fx = fixture_content::engb;

// A text of two-byte units as its ASCII letters.
std::string ascii(const char* units) {
    std::string s;
    for (size_t i = 0; units && units[i]; i += 2) s += units[i];
    return s;
}

// The ring dims the whole screen with frame E of UI texture 0 drawn 480 x 272; the indicators
// stand 43 units square with their lower right corner at (472, 264). Over that square the
// dimming's picture holds its plain middle only, no frame line.
TEST(engb_fixture_places, the_ring_s_dimming_draws_no_line_over_the_indicators) {
    const fixture_draw::Canvas sheet = fx::ui0(QUIL_FIXTURE_FONT);
    const EngbRect& f = p1_data().frames_efg[0];
    const auto sx = [&](double x) { return fx::tx(f.left + x * (f.right - f.left) / 480); };
    const auto sy = [&](double y) { return fx::ty(f.top + y * (f.bottom - f.top) / 272); };
    const fixture_draw::Rgba middle = sheet.px[(size_t)sy(136) * sheet.w + sx(240)];
    int lined = 0, all = 0;
    for (int y = sy(221); y < sy(264); y++)
        for (int x = sx(429); x < sx(472); x++) {
            const fixture_draw::Rgba p = sheet.px[(size_t)y * sheet.w + x];
            all++;
            lined += p.r != middle.r || p.g != middle.g || p.b != middle.b || p.a != middle.a;
        }
    EXPECT_EQ(lined, 0) << "of the " << all << " texels of the dimming under the indicators, not its middle's";
}

// The ring stands while the stick is pushed and closes when it is let go: its hint says so beside
// confirm's word.
TEST(engb_fixture_places, the_ring_s_hint_names_how_it_closes) {
    const std::string hint = ascii(engb_scenes_data().game_ring_hint);
    EXPECT_NE(hint.find("Close"), std::string::npos) << "the ring's hint \"" << hint << "\"";
}

// The new-term notice (effect 6) stands at the term's middle, half a letter under its top, and
// draws at half size; the term's letters end some 8 units (32 pixels) below that point, so each
// of its picture's keys stands lower, by more than twice that, less half its picture's height.
TEST(engb_fixture_places, the_new_term_notice_stands_under_its_term) {
    const std::string all = fx::effect_entries("");
    const size_t from = all.find("effect bfx0006");
    ASSERT_NE(from, std::string::npos);
    const size_t to = all.find("effect ", from + 1);
    std::istringstream in(all.substr(from, to - from));
    int keys = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string kind, asset;
        int start = 0, layer = 0;
        double x = 0, y = 0, w = 0, h = 0;
        if (!(s >> kind) || kind != "nkey") continue;
        s >> start >> asset >> layer >> x >> y >> w >> h;
        keys++;
        // The picture is 64 texels high, centred on the key's point, drawn h times that.
        EXPECT_GE((y - 32 * h) / 2, 32) << line;
    }
    EXPECT_GT(keys, 0) << "effect 6 draws nothing";
}

// The tour's scene label and number (the label set at the scene's start and shown again by the
// labels' page) are hidden before the board shows behind the text ("stage 1") and stay hidden
// while it does.
TEST(engb_fixture_places, the_tour_s_scene_label_is_gone_while_the_board_shows) {
    std::ifstream file(std::string(QUIL_SOURCE_DIR) + "/tools/fixture_data/scripts/engb_story.txt");
    ASSERT_TRUE(file.good());
    bool label = false, number = false, staged = false;
    int checked = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream s(line);
        std::string cmd;
        s >> cmd;
        std::vector<int> v;
        for (int n; s >> n;) v.push_back(n);
        if (cmd == "entry") label = number = staged = false;
        if (cmd == "label_colour" && v.size() >= 4) label = v[3] > 0;
        if (cmd == "number_colour" && v.size() >= 4) number = v[3] > 0;
        if (cmd == "stage" && v.size() == 1) staged = v[0] != 0;
        if (staged && (cmd == "stage" || cmd == "page")) {
            checked++;
            EXPECT_FALSE(label) << "the scene label shows at \"" << line << "\" with the board behind the text";
            EXPECT_FALSE(number) << "the scene number shows at \"" << line << "\" with the board behind the text";
        }
    }
    EXPECT_GT(checked, 0) << "no page with the board behind it";
}

}  // namespace

namespace {

// The message band: UI texture 2 drawn at one scale (4 texels a unit both ways) from (0, 1)-(31, 29)
// for its edge and (0, 29)-(31, 30) for its body, both stretched 480 units wide. A linear filter
// reads half a texel past a source's sides, so the texels just past them (the texture's own, up to
// its edge) hold the band's colour as the source's own last texels do: the band does not fade out
// at the screen's right edge, nor the body at its foot.
TEST(engb_fixture_places, the_message_band_holds_its_colour_to_its_sources_edges) {
    const fixture_draw::Canvas sheet = fx::ui2();
    struct Source {
        int l, t, r, b;
    } sources[] = {{0, 1, 31, 29}, {0, 29, 31, 30}};
    for (const Source& s : sources) {
        SCOPED_TRACE(std::to_string(s.t) + " to " + std::to_string(s.b));
        const int l = 4 * s.l, t = 4 * s.t, r = 4 * s.r, b = 4 * s.b;
        const auto at = [&](int x, int y) { return sheet.px[(size_t)std::min(y, sheet.h - 1) * sheet.w + std::min(x, sheet.w - 1)]; };
        int faded = 0, first_x = -1, first_y = -1;
        for (int y = t; y <= b; y++)
            for (int x = l; x <= r; x++) {
                const int inner_x = std::min(x, r - 1), inner_y = std::min(y, b - 1);
                if (std::abs(at(x, y).a - at(inner_x, inner_y).a) > 8 && !faded++) first_x = x, first_y = y;
            }
        EXPECT_EQ(faded, 0) << "texels just past the source, its clear ones, the first at (" << first_x << ", "
                            << first_y << ")";
        int clear = 0;
        for (int y = t; y < b; y++)
            for (int x = l; x < r; x++) clear += at(x, y).a == 0;
        EXPECT_LE(clear, r - l) << "clear texels inside the source (the edge's first row may be clear)";
    }
}

}  // namespace
