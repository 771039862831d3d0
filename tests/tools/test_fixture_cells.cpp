// The pictures of the fixture game data hold what the screens cut from them: every source
// rectangle a screen draws (its cell tables in the game data, the fixed cells of its drawing) lies
// inside its picture once the draw has scaled it to texels, and holds ink; every page a screen
// draws over the whole 480 x 272 screen is a picture of the whole screen's size. The scale is the
// draw's: 4 texels a layout unit across, and down 4 for a draw that keeps its proportions or
// 1080 / 272 for one that stretches to the screen, each product truncated as the draw does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/engine_b/p1_data.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/tasks/ncls_task.h"
#include "tests/tools/fixture_files.h"
#include "tools/fixture_data/canvas.h"
#include "tools/fixture_data/fixture_names.h"
#include "tools/fixture_data/p0_screens_content.h"

namespace fc = fixture_content;
using namespace fixture_files;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new FixtureEnv);

struct Scale {
    float x, y;
};
constexpr Scale kKeep = {4.0f, 4.0f};
constexpr Scale kStretch = {4.0f, 1080.0f / 272.0f};

// A source rectangle in layout units, {left, top, right, bottom}; a right edge left of the left
// one draws the cell mirrored.
struct Cut {
    std::string what;
    float l, t, r, b;
    Scale s = kKeep;
};
// The same from {x, y, width, height}.
Cut sized(const std::string& what, float x, float y, float w, float h, Scale s = kKeep) {
    return {what, x, y, x + w, y + h, s};
}

using Picture = PackagePicture;

int texel(float v, float scale) { return (int)(v * scale); }

// What is wrong with the cuts of one picture, a line each.
std::vector<std::string> cut_faults(const Picture& p, const std::vector<Cut>& cuts) {
    std::vector<std::string> out;
    if (!p.ok()) return {p.name + ": missing or not a picture"};
    for (const Cut& c : cuts) {
        int x0 = texel(c.l, c.s.x), x1 = texel(c.r, c.s.x), y0 = texel(c.t, c.s.y), y1 = texel(c.b, c.s.y);
        if (x1 < x0) std::swap(x0, x1);
        if (y1 < y0) std::swap(y0, y1);
        char where[160];
        snprintf(where, sizeof where, "%s: %s reads texels (%d, %d)-(%d, %d)", p.name.c_str(), c.what.c_str(), x0, y0,
                 x1, y1);
        if (x0 < 0 || y0 < 0 || x1 > p.w() || y1 > p.h() || x1 == x0 || y1 == y0) {
            out.push_back(std::string(where) + " of a " + std::to_string(p.w()) + " x " + std::to_string(p.h()) +
                          " picture");
            continue;
        }
        int inked = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) inked += p.d->at(x, y).a >= 128;
        const int area = (x1 - x0) * (y1 - y0);
        if (inked * 50 < area || inked < 16)
            out.push_back(std::string(where) + ", which holds ink in " + std::to_string(inked) + " of " +
                          std::to_string(area) + " texels");
    }
    return out;
}

// A page drawn over the whole screen: a picture of 1920 x 1080 texels (h 1088 for a draw that
// keeps its proportions, which reads 272 units at 4 texels each).
std::vector<std::string> page_faults(const Picture& p, Scale s = kStretch) {
    if (!p.ok()) return {p.name + ": missing or not a picture"};
    const int w = texel(480, s.x), h = texel(272, s.y);
    if (p.w() == w && p.h() == h) return {};
    return {p.name + ": a page of the screen is a " + std::to_string(p.w()) + " x " + std::to_string(p.h()) +
            " picture, not " + std::to_string(w) + " x " + std::to_string(h)};
}

std::string lines(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& l : v) s += "  " + l + "\n";
    return s;
}

void add(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

Cut rect(const std::string& what, const int32_t* c, Scale s = kKeep) {
    return {what, (float)c[0], (float)c[1], (float)c[2], (float)c[3], s};
}
Cut rect(const std::string& what, const int8_t* c, Scale s = kKeep) {
    return {what, (float)c[0], (float)c[1], (float)c[2], (float)c[3], s};
}

}  // namespace

// Program 0's screens: the two UI atlases' frame styles, digits and fixed cells, the settings
// gauge, the music room's fifteen cells, the Chapters screen's icons, badges and pictures, the
// collection's album strips, the chart's node cells, the scene replay's cells, and the pages.
TEST(fixture_cells, program_0_s_screens_cut_their_cells_from_whole_pictures) {
    const P0Data& d = p0_data();
    const P0ScreensData& s = p0_screens();
    std::vector<std::string> faults;
    std::vector<Cut> atlas[2];
    for (int k = 0; k < kFrameStyles; k++)
        atlas[d.frame_styles[k].atlas ? 1 : 0].push_back(
            rect("frame style " + std::to_string(k), d.frame_styles[k].cell));
    for (int k = 0; k < 11; k++) atlas[0].push_back(rect("digit " + std::to_string(k), d.digit_cells[k]));
    const struct {
        int atlas;
        const char* what;
        float l, t, r, b;
    } kFixed[] = {{0, "icon a", 192, 64, 224, 96},
                  {0, "icon b", 224, 64, 256, 96},
                  {0, "icon c", 192, 96, 224, 128},
                  {0, "the bar", 228, 0, 252, 32},
                  {0, "the bar mirrored", 252, 0, 228, 32},
                  {0, "the left cap", 192, 32, 208, 64},
                  {0, "the right cap", 224, 32, 240, 64},
                  {0, "the 24-unit cell (the name entry's cursor)", 160, 40, 184, 64},
                  {0, "panel a", 192, 192, 256, 256},
                  {0, "panel b", 32, 160, 96, 208},
                  {0, "panel c", 192, 128, 256, 192},
                  {0, "the breathing bar", 0, 96, 192, 128},
                  {0, "the settings gauge", 0, 208, 168, 224},
                  {1, "the 16-unit cell a", 0, 72, 16, 88},
                  {1, "the 16-unit cell b", 48, 72, 64, 88},
                  {1, "the percent cell", 160, 48, 192, 72},
                  {1, "the 64-unit cell a", 0, 192, 64, 256},
                  {1, "the 64-unit cell b", 64, 192, 128, 256},
                  {1, "the 64-unit cell c", 128, 192, 192, 256},
                  {1, "the pointer", 0, 0, 32, 32},
                  {1, "the highlight's left piece", 140, 0, 148, 16},
                  {1, "the highlight's right piece", 148, 0, 156, 16},
                  {1, "the mini-map", 40, 0, 113, 44},
                  {1, "the mini-map's view", 120, 0, 136, 16},
                  {1, "the scroll track", 224, 48, 248, 256},
                  {1, "the scroll knob", 192, 48, 208, 72}};
    for (const auto& f : kFixed) atlas[f.atlas].push_back({f.what, f.l, f.t, f.r, f.b});
    for (int k = 0; k < 10; k++)
        atlas[1].push_back({"large digit " + std::to_string(k), 16.0f * k, 48, 16.0f * k + 16, 72});
    for (int k = 0; k < 2; k++) add(faults, cut_faults(Picture(3, 0, d.atlas_files[k]), atlas[k]));

    std::vector<Cut> music;
    for (int k = 0; k < 15; k++) music.push_back(rect("music room cell " + std::to_string(k), s.music_cells[k]));
    add(faults, cut_faults(Picture(3, 0, s.music_atlas), music));

    std::vector<Cut> chapters = {
        {"the icon", 0, 0, 48, 48}, {"the icon under the cursor", 48, 0, 96, 48}, {"the new tag", 96, 0, 136, 24}};
    const float kBadges[6][2] = {{0, 72}, {0, 120}, {0, 168}, {0, 216}, {128, 72}, {128, 120}};
    for (const auto& b : kBadges)
        chapters.push_back(
            sized("the grade badge at (" + std::to_string((int)b[0]) + ", " + std::to_string((int)b[1]) + ")", b[0],
                  b[1], 128, 40));
    add(faults, cut_faults(Picture(3, 0, s.scenario_atlas), chapters));
    for (const char* name : s.scenario_pictures)
        add(faults, cut_faults(Picture(3, 0, name), {{"the picture", 0, 0, 320, 64}}));

    for (int n = 1; n <= 20; n++) {
        char name[64];
        snprintf(name, sizeof name, s.collection_picture_format, n);
        add(faults, cut_faults(Picture(3, 0, name),
                               {{"the first strip", 0, 0, 480, 76}, {"the second strip", 0, 76, 480, 152}}));
    }
    std::vector<Cut> chart;
    for (int k = 0; k < 8; k++) chart.push_back({"node cell " + std::to_string(k), 0, 16.0f * k, 32, 16.0f * k + 12});
    add(faults, cut_faults(Picture(3, 0, s.chart_texture), chart));

    // The replay's cells are given in display pixels, which the screen turns into units first.
    auto cx = [](float v) { return (float)(int)(v / 4.0f); };
    auto cy = [](float v) { return (float)(int)(v / (1080.0f / 272.0f)); };
    std::vector<Cut> replay;
    for (int k = 0; k < 11; k++) {
        const int32_t* c = s.replay_cells[k];
        replay.push_back({"replay cell " + std::to_string(k), cx(c[0]), cy(c[1]), cx(c[2]), cy(c[3])});
    }
    for (int k = 0; k < 2; k++) {
        const int32_t* c = s.replay_panel_cells[k];
        const float t = cy(c[1]), b = cy(c[3]);
        replay.push_back({"panel " + std::to_string(k) + "'s left end", cx(c[0]), t, cx(c[0] + 96), b});
        replay.push_back({"panel " + std::to_string(k) + "'s middle", cx(c[0] + 96), t, cx(c[0] + 128), b});
        replay.push_back({"panel " + std::to_string(k) + "'s right end", cx(c[0] + 128), t, cx(c[0] + 240), b});
    }
    add(faults, cut_faults(Picture(3, 0, s.replay_files[1]), replay));

    for (const char* page : {s.collection_background, s.replay_files[0], fc::kP0NamePicture})
        add(faults, page_faults(Picture(3, 0, page)));
    for (int n : {5555, 5556, 5557, 5558, 5560, 5564, 5565, 9559, 9700})
        add(faults, page_faults(Picture(4, 0, fc::game_picture_name(n))));
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << lines(faults);
}

// Engine C's screens: the interface textures' fixed cells and glyph styles, the music room's
// parts, the collection grid's marks, the scenario select's icons and badges, the chart's marks,
// the node chart's boxes and link strips, and the pages of the music room, collection, settings, scenario select, save scene and chart.
TEST(fixture_cells, engine_c_s_screens_cut_their_cells_from_whole_pictures) {
    const P2PartsData& d = p2_data().parts;
    std::vector<std::string> faults;
    std::vector<Cut> ui[3];
    for (int k = 0; k < 11; k++) {
        const int32_t* r = d.digit_rects[k];
        ui[0].push_back(sized("digit " + std::to_string(k), r[0], r[1], r[2], r[3]));
    }
    for (int k = 0; k < kP2UiStyles; k++)
        ui[d.style_texture[k] ? 1 : 0].push_back(rect("style " + std::to_string(k), d.style_rect[k]));
    const struct {
        int texture;
        const char* what;
        float x, y, w, h;
    } kFixed[] = {{0, "the left bracket end", 192, 32, 16, 32}, {0, "the right bracket end", 224, 32, 16, 32},
                  {0, "the 32-unit tile", 160, 32, 32, 32},     {0, "the icon", 228, 1, 28, 31},
                  {0, "the icon mirrored", 252, 1, -24, 31},    {0, "the corner piece", 192, 96, 32, 32},
                  {0, "the upper mark", 193, 65, 30, 30},       {0, "the lower mark", 225, 65, 30, 30},
                  {0, "the banner", 0, 232, 160, 24},           {0, "the gauge", 0, 208, 169, 16},
                  {0, "the pulsing banner", 1, 97, 191, 31},    {1, "the percent sign", 160, 68, 32, 24},
                  {1, "the 35-unit tile", 128, 0, 35, 35},      {1, "the 64-unit tile a", 0, 128, 64, 64},
                  {1, "the 64-unit tile b", 0, 192, 64, 64},    {1, "the 64-unit tile c", 64, 192, 64, 64},
                  {1, "the scroll bar", 224, 48, 24, 208},      {1, "the scroll knob", 192, 48, 16, 48},
                  {2, "the first strip", 0, 1, 32, 16},         {2, "the second strip", 0, 16, 32, 16}};
    for (const auto& f : kFixed) ui[f.texture].push_back(sized(f.what, f.x, f.y, f.w, f.h));
    // The D-pad styles' overlays stand past their icons' discs, whose own arrows name the
    // directions: their cells lie in the picture and are clear, so that nothing stands beside a disc.
    {
        const Picture ui1(2, 2, fc::kEngcUiTextures[1]);
        const struct {
            const char* what;
            float x, y;
        } kOverlays[] = {{"style 11's overlay", 120, 128}, {"style 12's overlay", 96, 128},
                         {"style 15's overlay", 96, 152}, {"style 16's overlay", 120, 152}};
        for (const auto& o : kOverlays) {
            const int x0 = texel(o.x, 4), y0 = texel(o.y, 4), x1 = texel(o.x + 24, 4), y1 = texel(o.y + 24, 4);
            if (!ui1.ok() || x1 > ui1.w() || y1 > ui1.h()) {
                faults.push_back(std::string(o.what) + " lies past its picture");
                continue;
            }
            int inked = 0;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) inked += ui1.d->at(x, y).a != 0;
            if (inked) faults.push_back(std::string(o.what) + " holds ink in " + std::to_string(inked) + " texels");
        }
    }
    for (int k = 0; k < 10; k++) ui[1].push_back(sized("large digit " + std::to_string(k), 16.0f * k, 68, 16, 24));
    for (int k = 0; k < 2; k++) {
        const int32_t* r = p2_data().collection.cell_rects[k];
        ui[0].push_back(
            sized(k ? "the collection's viewed mark" : "the collection's new mark", r[0], r[1], r[2], r[3]));
    }
    const P2PanelSprite& toast = *p2_data().toast_panel;
    ui[toast.texture].push_back(sized("the toast's panel", toast.u, toast.v, toast.uw, toast.vh));
    for (int k = 0; k < 3; k++) add(faults, cut_faults(Picture(2, 2, fc::kEngcUiTextures[k]), ui[k]));

    // The music room (its parts sheet keeps its proportions; its backdrop stretches).
    const std::vector<Cut> parts = {sized("the play hint", 0, 0, 36, 20),      sized("the pause hint", 36, 0, 69, 20),
                                    sized("the stop hint", 0, 20, 36, 20),     sized("the back hint", 0, 40, 36, 20),
                                    sized("play mode 0", 36, 42, 32, 22),      sized("play mode 1", 68, 20, 32, 22),
                                    sized("play mode 2", 36, 20, 32, 22),      sized("play mode 3", 68, 42, 32, 22),
                                    sized("the stopped mark", 0, 64, 14, 14),  sized("the paused mark", 14, 64, 14, 14),
                                    sized("the playing mark", 28, 64, 14, 14), sized("the check mark", 42, 64, 14, 14),
                                    sized("the lock bar", 31, 81, 8, 19),      sized("the cursor bar", 17, 80, 8, 21)};
    add(faults, cut_faults(Picture(2, 2, fc::kEngcMusicFiles[2]), parts));
    add(faults, page_faults(Picture(2, 2, fc::kEngcMusicFiles[1])));

    // The scenario select's icon sheet and its page.
    std::vector<Cut> select = {sized("the icon", 0, 0, 48, 48), sized("the icon under the cursor", 48, 0, 48, 48),
                               sized("the unplayed badge", 96, 0, 40, 24)};
    for (const auto& b : std::vector<std::pair<int, int>>{{0, 72}, {0, 120}, {0, 168}, {0, 216}, {128, 72}, {128, 120}})
        select.push_back(sized("the badge at (" + std::to_string(b.first) + ", " + std::to_string(b.second) + ")",
                               b.first, b.second, 128, 40));
    add(faults, cut_faults(Picture(2, 2, fc::kEngcSelectPictures[1]), select));

    // The chart: its backdrop keeps its proportions, its marks sheet's three rows.
    add(faults, page_faults(Picture(2, 2, fc::kEngcChartPictures[0]), kKeep));
    add(faults, cut_faults(Picture(2, 2, fc::kEngcChartPictures[1]),
                           {sized("the first mark", 181, 0, 80, 64), sized("the second mark", 85, 0, 95, 74),
                            sized("the third mark", 0, 0, 85, 64)}));

    // The node chart's sheet: its seven node boxes and the two link strips, whole and cut short.
    std::vector<Cut> nodes;
    for (uint32_t k = 0; k < kChartSprites; k++) {
        const uint16_t* r = cchart_data().sources[k];
        nodes.push_back(sized("node box " + std::to_string(k), r[0], r[1], r[2], r[3]));
    }
    for (const float v : {224.0f, 240.0f}) {
        nodes.push_back(sized("the link strip at v " + std::to_string((int)v), 10, v, 47, 16));
        nodes.push_back(sized("the whole link strip at v " + std::to_string((int)v), 0, v, 67, 16));
    }
    add(faults, cut_faults(Picture(2, 2, fc::kEngcNodeChartSheet), nodes));

    for (const char* page : {"engc/collection_a.tga", "engc/collection_b.tga", "engc/settings_a.tga",
                             "engc/settings_b.tga", fc::kEngcSelectPictures[0], fc::kEngcSaveBackground})
        add(faults, page_faults(Picture(2, 2, page)));
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << lines(faults);
}

// Engine C's large figures and the percent sign they stand beside are one face: in its second UI
// texture the sign's ink (in its 32 x 24-unit cell at (160, 68)) stands to a digit's (the 0's,
// in its 16 x 24-unit cell at (0, 68)) as tall and as wide as the fixture's font draws them at
// one size (a face widened widens both alike), within a twentieth.
TEST(fixture_cells, engine_c_s_large_figures_and_their_percent_sign_are_one_face) {
    const Picture ui1(2, 2, fc::kEngcUiTextures[1]);
    ASSERT_TRUE(ui1.ok());
    struct Ink {
        int w = 0, h = 0;
    };
    const auto ink_in = [&](int x0, int y0, int x1, int y1) {
        int l = x1, t = y1, r = x0 - 1, b = y0 - 1;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (ui1.d->at(x, y).a >= 128) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        return Ink{r - l + 1, b - t + 1};
    };
    const Ink zero = ink_in(0, 4 * 68, 4 * 16, 4 * 92), sign = ink_in(4 * 160, 4 * 68, 4 * 192, 4 * 92);
    ASSERT_GT(zero.w, 0);
    ASSERT_GT(sign.w, 0);
    const fixture_draw::Face face(QUIL_FIXTURE_FONT, 96);
    const auto font_ink = [&](char c) {
        const FT_GlyphSlot g = face.glyph((unsigned char)c);
        int l = (int)g->bitmap.width, t = (int)g->bitmap.rows, r = -1, b = -1;
        for (int y = 0; y < (int)g->bitmap.rows; y++)
            for (int x = 0; x < (int)g->bitmap.width; x++)
                if (g->bitmap.buffer[y * g->bitmap.pitch + x] >= 128)
                    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        return Ink{r - l + 1, b - t + 1};
    };
    const Ink font_zero = font_ink('0'), font_sign = font_ink('%');
    const double tall = (double)sign.h / zero.h, font_tall = (double)font_sign.h / font_zero.h;
    const double wide = (double)sign.w / zero.w, font_wide = (double)font_sign.w / font_zero.w;
    EXPECT_NEAR(tall, font_tall, 0.05 * font_tall) << "the sign's ink " << sign.h << " texels tall beside the 0's " << zero.h;
    EXPECT_NEAR(wide, font_wide, 0.05 * font_wide) << "the sign's ink " << sign.w << " texels wide beside the 0's " << zero.w;
}

// Engine B's options gauges and its icon styles, from its UI textures.
TEST(fixture_cells, engine_b_s_gauge_and_icons_lie_in_its_ui_textures) {
    const P1Data& d = p1_data();
    std::vector<std::string> faults;
    add(faults, cut_faults(Picture(2, 1, fc::kEngbUiPictures[0]), {{"the options gauge", 0, 208, 168, 224}}));
    std::vector<Cut> ui[2];
    for (int k = 0; k < d.icon_style_count; k++) {
        const EngbIconStyle& st = d.icon_styles[k];
        ui[st.texture ? 1 : 0].push_back({"icon style " + std::to_string(k), (float)st.source.left,
                                          (float)st.source.top, (float)st.source.right, (float)st.source.bottom});
    }
    for (int k = 0; k < 2; k++) add(faults, cut_faults(Picture(2, 1, fc::kEngbUiPictures[k]), ui[k]));
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << lines(faults);
}

// Engine B's framed boxes are nine pieces of 32-unit cells: a corner cell holds only the square
// where its two lines meet, at the corner that faces the box, so that no line runs past a box's
// corner; the edge cells hold their line along the side that faces the box.
TEST(fixture_cells, engine_b_s_box_frames_end_at_their_corners) {
    for (const char* name : fc::kEngbFramePictures) {
        const Picture p(2, 1, name);
        ASSERT_TRUE(p.ok()) << name;
        ASSERT_EQ(p.w(), 384) << name;
        ASSERT_EQ(p.h(), 384) << name;
        // Texels of a corner cell away from the square of its inner corner, and of that square.
        for (int r : {0, 2})
            for (int k : {0, 2}) {
                const int x0 = 128 * k, y0 = 128 * r;
                const int jx = k == 0 ? x0 + 96 : x0, jy = r == 0 ? y0 + 96 : y0;  // the inner corner's 32 texels
                int stray = 0, joint = 0;
                for (int y = y0; y < y0 + 128; y++)
                    for (int x = x0; x < x0 + 128; x++) {
                        const bool in_joint = x >= jx && x < jx + 32 && y >= jy && y < jy + 32;
                        const bool inked = p.d->at(x, y).a >= 128;
                        (in_joint ? joint : stray) += inked;
                    }
                EXPECT_EQ(stray, 0) << name << ": the corner cell (" << k << ", " << r
                                    << ") holds line outside its joint";
                EXPECT_GT(joint, 0) << name << ": the corner cell (" << k << ", " << r << ") holds no joint";
            }
    }
}

// The board game's seat picture (a kind's portrait drawn at a quarter of its texels from the top
// of the screen, 4 units taller) ends above the die panel, whose box stands at y 112 and draws at
// the same depth, so the later of the two would cover the other.
TEST(fixture_cells, the_board_s_portraits_end_above_the_die_panel) {
    for (const char* name : fc::kTaskPortraits) {
        const Picture p(2, 2, name);
        ASSERT_TRUE(p.ok()) << name;
        EXPECT_LE(p.h() / 4 + 4, 108) << name << " is " << p.w() << " x " << p.h();
    }
}

// ---------------------------------------------------------------------------------------------
// Prompts: a button icon beside a prompt names the button the prompt acts on.

namespace {

// The key names of the pad's buttons by the pad record's bits (game/pad: A 0, B 1, X 2, Y 3, the
// stick clicks 4 and 5, L 6, R 7, ZL 8, ZR 9, Plus 10, Minus 11, the D-pad left, up, right, down).
const char* const kKeyOfBit[16] = {"A",  "B",  "X", "Y",      "LS",     "RS",     "L",      "R",
                                   "ZL", "ZR", "+", "\u2212", "\u2190", "\u2191", "\u2192", "\u2193"};

// The key a logical button stands for, by the pad data's mask (one bit each).
std::string key_of(int32_t button) {
    const uint64_t m = gutil_pad_data().logical_masks[button];
    for (int b = 0; b < 16; b++)
        if (m == 1ull << b) return kKeyOfBit[b];
    return "?";
}

// An ink mask, sampled onto a square grid over its ink's bounding box, and that box's aspect.
struct Shape {
    bool empty = true;
    float aspect = 1;
    std::vector<float> grid;
};
constexpr int kGrid = 24;
template <class Ink>
Shape shape_of(int w, int h, Ink ink) {
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (ink(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    Shape s;
    if (x1 < x0) return s;
    s.empty = false;
    const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
    s.aspect = (float)bw / (float)bh;
    // Each grid cell covers its share of the box (at least one texel), inked when any texel is.
    s.grid.assign(kGrid * kGrid, 0);
    for (int gy = 0; gy < kGrid; gy++)
        for (int gx = 0; gx < kGrid; gx++) {
            const int ya = y0 + gy * bh / kGrid, yb = std::max(ya + 1, y0 + (gy + 1) * bh / kGrid);
            const int xa = x0 + gx * bw / kGrid, xb = std::max(xa + 1, x0 + (gx + 1) * bw / kGrid);
            for (int y = ya; y < yb && !s.grid[(size_t)gy * kGrid + gx]; y++)
                for (int x = xa; x < xb; x++)
                    if (ink(x, y)) {
                        s.grid[(size_t)gy * kGrid + gx] = 1;
                        break;
                    }
        }
    return s;
}
// How alike two shapes are: their overlap over their union, less as their aspects part.
float likeness(const Shape& a, const Shape& b) {
    if (a.empty || b.empty) return 0;
    float both = 0, either = 0;
    for (size_t i = 0; i < a.grid.size(); i++) both += a.grid[i] * b.grid[i], either += std::max(a.grid[i], b.grid[i]);
    const float ratio = std::min(a.aspect, b.aspect) / std::max(a.aspect, b.aspect);
    return either > 0 ? both / either * std::sqrt(ratio) : 0;
}

// The labels an icon could carry: every key name, and the numbers and letters that are no key's.
struct Candidates {
    std::vector<std::pair<std::string, Shape>> all;
    Candidates() {
        const fixture_draw::Face face(QUIL_FIXTURE_FONT, 96);
        std::vector<std::string> texts(std::begin(kKeyOfBit), std::end(kKeyOfBit));
        for (int n = 0; n <= 16; n++) texts.push_back(std::to_string(n));
        for (const char* l : {"a", "b", "c", "d"}) texts.push_back(l);
        for (const std::string& t : texts) {
            fixture_draw::Canvas c(400, 160);
            draw_utf8(face, c, t);
            all.push_back({t, shape_of(c.w, c.h, [&](int x, int y) { return c.at(x, y).a >= 128; })});
        }
    }
    static void draw_utf8(const fixture_draw::Face& f, fixture_draw::Canvas& c, const std::string& t) {
        int pen = 8;
        for (size_t i = 0; i < t.size();) {
            uint32_t cp = (uint8_t)t[i];
            int n = cp < 0x80 ? 1 : cp < 0xE0 ? 2 : 3;
            if (n == 2) cp = (cp & 0x1F) << 6 | ((uint8_t)t[i + 1] & 0x3F);
            if (n == 3) cp = (cp & 0x0F) << 12 | ((uint8_t)t[i + 1] & 0x3F) << 6 | ((uint8_t)t[i + 2] & 0x3F);
            i += (size_t)n;
            const FT_GlyphSlot g = f.glyph(cp);
            for (unsigned r = 0; r < g->bitmap.rows; r++)
                for (unsigned k = 0; k < g->bitmap.width; k++)
                    c.blend(pen + g->bitmap_left + (int)k, 120 - g->bitmap_top + (int)r, {255, 255, 255, 255},
                            g->bitmap.buffer[r * g->bitmap.pitch + k] / 255.0);
            pen += (int)(g->advance.x >> 6);
        }
    }
    // One more label an icon could carry.
    void add(const std::string& t) {
        const fixture_draw::Face face(QUIL_FIXTURE_FONT, 96);
        fixture_draw::Canvas c(400, 160);
        draw_utf8(face, c, t);
        all.push_back({t, shape_of(c.w, c.h, [&](int x, int y) { return c.at(x, y).a >= 128; })});
    }
    // The best reading of a shape and its likeness.
    std::pair<std::string, float> read(const Shape& s) const {
        std::pair<std::string, float> best = {"nothing", 0};
        for (const auto& [text, shape] : all)
            if (const float l = likeness(s, shape); l > best.second) best = {text, l};
        return best;
    }
};

// A prompt: the icon style it draws and the logical button it acts on.
struct Prompt {
    const char* what;
    int32_t style, button;
};

// Reads every prompt's icon cell (its label's ink: the near-white texels) and checks that it shows
// the key of the prompt's button; a style two prompts give different buttons is a fault too.
std::vector<std::string> prompt_faults(const Candidates& keys, const std::string& program,
                                       const std::vector<Prompt>& prompts,
                                       const std::function<std::pair<const Picture*, Cut>(int32_t)>& cell_of) {
    std::vector<std::string> out;
    std::map<int32_t, std::string> key_of_style;
    for (const Prompt& p : prompts) {
        const std::string key = key_of(p.button);
        auto [it, fresh] = key_of_style.insert({p.style, key});
        if (!fresh && it->second != key)
            out.push_back(program + ": style " + std::to_string(p.style) + " stands for " + it->second + " and, in " +
                          p.what + ", for " + key);
    }
    for (const auto& [style, key] : key_of_style) {
        const auto [pic, cut] = cell_of(style);
        if (!pic || !pic->ok()) {
            out.push_back(program + ": icon style " + std::to_string(style) + " has no picture");
            continue;
        }
        const int x0 = texel(std::min(cut.l, cut.r), cut.s.x), x1 = texel(std::max(cut.l, cut.r), cut.s.x);
        const int y0 = texel(cut.t, cut.s.y), y1 = texel(cut.b, cut.s.y);
        if (x0 < 0 || y0 < 0 || x1 > pic->w() || y1 > pic->h()) {
            out.push_back(program + ": icon style " + std::to_string(style) + "'s cell lies outside " + pic->name);
            continue;
        }
        const Shape s = shape_of(x1 - x0, y1 - y0, [&](int x, int y) {
            const Rgba p = pic->d->at(x0 + x, y0 + y);
            return p.a >= 160 && std::min({p.r, p.g, p.b}) >= 200;
        });
        const auto [read, likeness] = keys.read(s);
        char l[16];
        snprintf(l, sizeof l, "%.2f", likeness);
        if (read != key || likeness < 0.45f)
            out.push_back(program + ": icon style " + std::to_string(style) + " should show " + key + " and reads " +
                          read + " (likeness " + l + ")");
    }
    return out;
}

}  // namespace

// Every icon cell a prompt draws holds the label of the key its prompt's button is on (the pad's
// button names of the README's key table): not its own style number, and not nothing. The prompts
// and their buttons are those of each screen's drawing and input.
TEST(fixture_prompts, every_icon_a_prompt_draws_names_its_key) {
    const Candidates keys;
    std::vector<std::string> faults;

    // Program 0: the frame styles of its two UI atlases.
    const P0Data& d0 = p0_data();
    const Picture p0[2] = {Picture(3, 0, d0.atlas_files[0]), Picture(3, 0, d0.atlas_files[1])};
    add(faults, prompt_faults(keys, "program 0",
                              {{"the map's pick", 0, 5},
                               {"the map's places", 1, 7},
                               {"the map's back", 2, 6},
                               {"the map's close", 3, 4},
                               {"the map's next page", 4, 3},
                               {"the map's previous page", 6, 2},
                               {"the map's zoom", 9, 8},
                               {"the name entry's cancel", 9, 8},
                               {"the name entry's accept", 10, 11},
                               {"the name entry's erase", 2, 6},
                               {"the name entry's pick", 0, 5},
                               {"the name entry's cursor left", 1, 7},
                               {"the name entry's cursor right", 3, 4},
                               {"the name entry's previous page", 6, 2},
                               {"the name entry's next page", 4, 3},
                               {"the pause box's log", 11, 12},
                               {"the pause box's back", 2, 6},
                               {"the pause box's skip", 3, 4},
                               {"the pause box's hurry", 12, 14},
                               {"the hidden window's return", 2, 6},
                               {"the saved notice's confirm", 0, 5},
                               {"the saved notice's cancel", 2, 6}},
                              [&](int32_t s) {
                                  const P0FrameStyle& f = d0.frame_styles[s];
                                  return std::pair<const Picture*, Cut>(&p0[f.atlas ? 1 : 0], rect("", f.cell));
                              }));

    // Engine C: the glyph styles of its interface textures 0 and 1.
    const P2PartsData& d2 = p2_data().parts;
    const Picture c[2] = {Picture(2, 2, fc::kEngcUiTextures[0]), Picture(2, 2, fc::kEngcUiTextures[1])};
    add(faults, prompt_faults(keys, "Engine C",
                              {{"the name entry's cursor left", 1, 7},   {"the name entry's cursor right", 3, 4},
                               {"the name entry's previous page", 6, 2}, {"the name entry's next page", 4, 3},
                               {"the name entry's cancel", 9, 8},        {"the name entry's accept", 10, 11},
                               {"the name entry's erase", 2, 6},         {"the name entry's pick", 0, 5},
                               {"the node chart's jump", 0, 16},         {"the node chart's scale", 3, 4},
                               {"the node chart's nearest node", 1, 7},  {"the node chart's zoom out", 6, 2},
                               {"the node chart's zoom in", 4, 3},       {"the chart's pick", 0, 16},
                               {"the chart's view switch", 10, 11},      {"the pause mark's return", 2, 17},
                               {"the quick menu's log", 11, 12},         {"the quick menu's wait", 0, 5},
                               {"the quick menu's fast forward", 3, 4},  {"the quick menu's skip", 12, 14},
                               {"the quick menu's return", 2, 6},        {"the log's jump", 0, 5},
                               {"the log's next page", 12, 14},          {"the log's previous page", 11, 12},
                               {"the log's jump to the right", 16, 13},  {"the log's next page to the left", 15, 15},
                               {"the saved notice's confirm", 0, 5},     {"the saved notice's cancel", 2, 6}},
                              [&](int32_t s) {
                                  return std::pair<const Picture*, Cut>(&c[d2.style_texture[s] ? 1 : 0],
                                                                        rect("", d2.style_rect[s]));
                              }));

    // Engine B: its icon styles.
    const P1Data& d1 = p1_data();
    const Picture b[2] = {Picture(2, 1, fc::kEngbUiPictures[0]), Picture(2, 1, fc::kEngbUiPictures[1])};
    add(faults,
        prompt_faults(keys, "Engine B",
                      {{"the board's zoom out", 6, 2},
                       {"the board's zoom in", 4, 3},
                       {"the board's switch", 1, 7},
                       {"the board's close", 2, 6},
                       {"the board's back", 3, 4},
                       {"the name entry's cursor left", 1, 7},
                       {"the name entry's cursor right", 3, 4},
                       {"the name entry's cancel", 9, 8},
                       {"the name entry's accept", 10, 11},
                       {"the name entry's erase", 2, 6},
                       {"the name entry's pick", 0, 5},
                       {"the saved notice's confirm", 0, 5},
                       {"the saved notice's cancel", 2, 6}},
                      [&](int32_t s) {
                          if (s >= d1.icon_style_count) return std::pair<const Picture*, Cut>(nullptr, Cut{});
                          const EngbIconStyle& st = d1.icon_styles[s];
                          const int32_t r[4] = {st.source.left, st.source.top, st.source.right, st.source.bottom};
                          return std::pair<const Picture*, Cut>(&b[st.texture ? 1 : 0], rect("", r));
                      }));
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << lines(faults);
}

namespace {

// The board game's key rows: the game data's guide strips and the title menu's key row, each piece
// a cell of the guide picture drawn 20 high at its x with the cell's width.
struct GuideRow {
    std::string what;
    std::vector<NclsGuidePiece> pieces;
};
std::vector<GuideRow> guide_rows() {
    const NclsData& d = ncls_embedded_data;
    std::vector<GuideRow> out;
    for (int g = 0; g < 6; g++)
        out.push_back({"guide " + std::to_string(g), {d.guides[g].pieces, d.guides[g].pieces + d.guides[g].count}});
    out.push_back({"the title's key row", {std::begin(d.title_keys), std::end(d.title_keys)}});
    return out;
}

// The columns of a piece's cut that hold ink, as screen x when drawn at its x: {first, end}; {0, 0}
// for none.
std::pair<double, double> ink_span(const Picture& p, const NclsGuidePiece& e) {
    int l = 1 << 30, r = -1;
    for (int ty = texel(e.sy, kStretch.y); ty < texel(e.sy + e.sh, kStretch.y); ty++)
        for (int tx = 4 * e.sx; tx < 4 * (e.sx + e.sw); tx++)
            if (p.d->at(tx, ty).a >= 128) l = std::min(l, tx), r = std::max(r, tx);
    if (r < 0) return {0, 0};
    return {e.x + (l - 4 * e.sx) / 4.0, e.x + (r + 1 - 4 * e.sx) / 4.0};
}

}  // namespace

// Each key row stands inside the 480-unit screen, its pieces' ink apart from one another.
TEST(fixture_prompts, the_board_s_guide_strips_stand_inside_the_screen_apart) {
    const Picture guide(2, 2, fc::kTaskGuide);
    ASSERT_TRUE(guide.ok());
    for (const GuideRow& row : guide_rows()) {
        double end = 0;
        for (const NclsGuidePiece& e : row.pieces) {
            const std::string what = row.what + ": the piece at (" + std::to_string(e.sx) + ", " + std::to_string(e.sy) + ")";
            ASSERT_TRUE(4 * (e.sx + e.sw) <= guide.w() && texel(e.sy + e.sh, kStretch.y) <= guide.h()) << what;
            const auto [l, r] = ink_span(guide, e);
            EXPECT_GT(r, l) << what << " has no ink";
            EXPECT_TRUE(l >= 0 && r <= 480) << what << " at " << e.x << " spans x " << l << " to " << r
                                            << ", past the screen";
            EXPECT_GE(l, end) << what << " from x " << l << " meets the piece before it, which ends at " << end;
            end = std::max(end, r);
        }
    }
}

// The board game's prompts name their keys: each piece of its key rows carries its key's icon at
// its left end (a square as high as the piece): up and down for the title's and the question's
// choice, left and right for a turn's, A, B, X and Minus for the rest; the records' three icons
// the keys of their open (16) and back (17) buttons and up and down; and the turn's caption its
// key before its words.
TEST(fixture_prompts, the_board_s_guides_and_records_name_their_keys) {
    Candidates keys;
    keys.add("\u2195");
    keys.add("\u2194");
    const Picture guide(2, 2, fc::kTaskGuide), records(2, 2, fc::kTaskPrompts[0]);
    ASSERT_TRUE(guide.ok() && records.ok());
    // The guide picture's cells (units) and the buttons they stand for: 12 and 14 up and down, 13
    // and 15 right and left (the move's keys one a cell, their word a cell with no key).
    struct Cell {
        int16_t sx, sy;
        const char* word;
        std::vector<int32_t> buttons;
    };
    const std::vector<Cell> cells = {{0, 0, "Choose", {12, 14}}, {0, 24, "OK", {16}},         {0, 48, "Back", {17}},
                                     {0, 72, "Hide", {17}},      {80, 0, "Seats", {4}},       {80, 24, "Menu", {11}},
                                     {80, 48, "Choose", {13, 15}}, {80, 72, "Move", {}},
                                     {0, 96, "left", {15}},      {24, 96, "right", {13}},    {48, 96, "up", {12}},
                                     {72, 96, "down", {14}}};
    std::vector<std::string> faults;
    std::vector<Prompt> single;
    for (size_t k = 0; k < cells.size(); k++)
        if (cells[k].buttons.size() == 1) single.push_back({cells[k].word, (int32_t)k, cells[k].buttons[0]});
    add(faults, prompt_faults(keys, "the board's guides", single, [&](int32_t k) {
        return std::pair<const Picture*, Cut>(&guide, sized("", cells[(size_t)k].sx, cells[(size_t)k].sy, 20, 20, kStretch));
    }));
    // The pieces of two keys read as their arrows.
    for (const Cell& c : cells) {
        if (c.buttons.size() != 2) continue;
        const std::string want = c.buttons[0] == 12 ? "\u2195" : "\u2194";
        const int x0 = 4 * c.sx, y0 = texel(c.sy, kStretch.y), side = texel(20, kStretch.y);
        const Shape arrows = shape_of(side, side, [&](int x, int y) {
            const Rgba p = guide.d->at(x0 + x, y0 + y);
            return p.a >= 160 && std::min({p.r, p.g, p.b}) >= 200;
        });
        const auto [read, likeness] = keys.read(arrows);
        if (read != want || likeness < 0.45f)
            faults.push_back("the board's guides: the piece at (" + std::to_string(c.sx) + ", " + std::to_string(c.sy) +
                             ") should show " + want + " and reads " + read + " (likeness " + std::to_string(likeness) + ")");
    }
    // Every piece of the key rows is one of those cells.
    for (const GuideRow& row : guide_rows())
        for (const NclsGuidePiece& e : row.pieces)
            if (!std::any_of(cells.begin(), cells.end(), [&](const Cell& c) { return c.sx == e.sx && c.sy == e.sy; }))
                faults.push_back(row.what + ": the piece at (" + std::to_string(e.sx) + ", " + std::to_string(e.sy) +
                                 ") is no key's cell");
    add(faults, prompt_faults(keys, "the records viewer", {{"open", 0, 16}, {"back", 1, 17}}, [&](int32_t s) {
        return std::pair<const Picture*, Cut>(&records, sized("", 4, s ? 57 : 7, 24, 20));
    }));
    {
        const int x0 = 4 * 4, y0 = texel(31, kStretch.y), w = 4 * 24, h = texel(20, kStretch.y);
        const Shape arrows = shape_of(w, h, [&](int x, int y) {
            const Rgba p = records.d->at(x0 + x, y0 + y);
            return p.a >= 160 && std::min({p.r, p.g, p.b}) >= 200;
        });
        const auto [read, likeness] = keys.read(arrows);
        if (read != "\u2195" || likeness < 0.45f)
            faults.push_back("the records' list: its up-and-down icon reads " + read + " (likeness " +
                             std::to_string(likeness) + ")");
    }
    // The turn's key row (the one that hides while B is held) names the key that takes its choice,
    // the die or a value: A's cell, (0, 24).
    const NclsGuideForm& turn = ncls_data().guides[3];
    bool names_a = false;
    for (int32_t i = 0; i < turn.count; i++) names_a |= turn.pieces[i].sx == 0 && turn.pieces[i].sy == 24;
    if (!turn.hidden_while_held || !names_a) faults.push_back("the turn's key row names no A");
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << lines(faults);
}

// Program 0's Tunes screen names the keys of the buttons it reads in a hint on its backdrop
// (picture 5564): each key stands in the hint before a colon, a comma or the next arrow, and the
// backdrop shows the hint's light ink in its line. (The music room writes its keys itself; the
// keys check of program 0's screens reads them.)
TEST(fixture_prompts, program_0_s_tunes_and_music_room_name_their_keys) {
    const struct {
        int picture;
        const char* hint;
        std::vector<int32_t> buttons;   // up, down, confirm, back; then the music room's others
        float x, y, w, h;               // the hint's line, in units
    } cases[] = {{5564, p0_screens_content::kTunesHint, {12, 14, 5, 6}, 16, 252, 300, 14}};
    for (const auto& c : cases) {
        const std::string hint = c.hint;
        for (int32_t b : c.buttons) {
            const std::string key = key_of(b);
            bool named = false;
            for (size_t at = hint.find(key); at != std::string::npos && !named; at = hint.find(key, at + 1)) {
                const std::string next = hint.substr(at + key.size(), 3);
                named = !next.empty() && (next[0] == ':' || next[0] == ',' || next.rfind("\xE2\x86", 0) == 0);
            }
            EXPECT_TRUE(named) << "picture " << c.picture << ": the hint \"" << hint << "\" names no key " << key
                               << " (button " << b << ")";
        }
        const Picture p(4, 0, fc::game_picture_name(c.picture));
        ASSERT_TRUE(p.ok()) << c.picture;
        int ink = 0;
        for (int y = texel(c.y, kStretch.y); y < texel(c.y + c.h, kStretch.y); y++)
            for (int x = texel(c.x, kStretch.x); x < texel(c.x + c.w, kStretch.x); x++) {
                const Rgba px = p.d->at(x, y);
                ink += px.r >= 150 && px.g >= 150 && px.b >= 160;
            }
        EXPECT_GT(ink, 400) << "picture " << c.picture << " shows no hint in its line";
    }
}

// Program 0's map draws its prompts along the screen's top and bottom edges: each prompt's icon,
// a frame style at size step -1, ends inside the 480 x 272 screen.
TEST(fixture_prompts, the_map_s_prompts_stand_inside_the_screen) {
    const P0Data& d = p0_data();
    // Style, x, y of each icon the map draws (its general line, help line, page hints, top line).
    const int32_t kIcons[][3] = {{2, 360, 249}, {3, 360, 249}, {0, 260, 249}, {6, 10, 247},
                                 {4, 140, 247}, {1, 202, 0},   {9, 320, 2}};
    for (const auto& i : kIcons) {
        const P0FrameStyle& f = d.frame_styles[i[0]];
        const int32_t w = 90 * f.width / 100, h = 90 * f.height / 100;
        EXPECT_TRUE(i[1] >= 0 && i[2] >= 0 && i[1] + w <= 480 && i[2] + h <= 272)
            << "style " << i[0] << " at (" << i[1] << ", " << i[2] << ") is " << w << " x " << h;
    }
}

// Engine C's chart writes beside each icon of its key rows what that icon's button does there: the
// icon names its key (the style's key of the fixture's icons, the minus as "-"), so a hint's
// words say only the action, and do not write the key again before it: A picks, L and R zoom out
// and in on the free cursor and step back and on in the label browse, Minus switches the view.
TEST(fixture_prompts, the_chart_s_hints_name_the_keys_of_their_icons) {
    const P2ChartData& d = p2_data().chart;
    const struct {
        const char* what;
        int style;
        const char* text;
    } kHints[] = {{"the free cursor's pick", 0, d.look.hint_texts[0]},
                  {"the free cursor's zoom out", 6, d.look.hint_texts[1]},
                  {"the free cursor's zoom in", 4, d.look.hint_texts[2]},
                  {"the live view's switch", 10, d.look.switch_hints[0]},
                  {"the record view's switch", 10, d.look.switch_hints[1]},
                  {"the label browse's previous", 6, d.hint_text_1},
                  {"the label browse's next", 4, d.hint_text_2}};
    const char* const kKeys[] = {"A", "", "", "", "R", "", "L", "", "", "", "-"};
    for (const auto& h : kHints) {
        std::string shown;   // the characters before the colon, one of each two-byte unit
        for (const char* c = h.text; c[0] && c[1] && c[0] != ' ' && c[0] != ':'; c += 2) shown += c[0];
        EXPECT_NE(shown, kKeys[h.style]) << h.what << ": \"" << h.text << "\" beside the icon of style " << h.style;
        EXPECT_GT(shown.size(), 1u) << h.what << ": \"" << h.text << "\" starts with no word";
    }
}

// The list of pictures names the opaque regions of a picture that is not opaque whole, by which
// the glyph trace's checker knows a window's fill piece hides what lies under it: a skin with a
// see-through margin and a clipped corner, an opaque fill in the middle, a strip too thin to count.
TEST(fixture_cells, a_picture_s_opaque_regions_are_listed) {
    using fixture_draw::Canvas;
    Canvas c(64, 48);
    c.box(8, 8, 48, 32, {10, 20, 30, 255});   // rows 8..39, columns 8..55
    for (int y = 8; y < 12; y++)   // a clipped corner: rows 8..11 run from 12
        for (int x = 8; x < 12; x++) c.px[(size_t)y * c.w + x] = {0, 0, 0, 0};
    c.box(0, 44, 64, 2, {255, 255, 255, 255});   // two rows only
    const std::vector<fixture_draw::CanvasMark> got = fixture_draw::solid_regions(c);
    std::vector<std::array<int, 4>> rects;
    for (const auto& m : got) rects.push_back({m.l, m.t, m.r, m.b});
    std::sort(rects.begin(), rects.end());
    // Rows 12..39 run 8..55 (28 rows); rows 8..11 are four rows only: too few to count.
    EXPECT_EQ(rects, (std::vector<std::array<int, 4>>{{8, 12, 56, 40}}));
    EXPECT_TRUE(fixture_draw::solid_regions(Canvas(32, 32, {1, 2, 3, 255})).size() == 1u);
    EXPECT_TRUE(fixture_draw::solid_regions(Canvas(32, 32, {1, 2, 3, 254})).empty());
}

// The list names a picture's clear regions in blocks of 16 texels, and those its drawer names
// exactly beside ink that ends inside a block: a 32 x 32 canvas inked from row 20 down lists its
// top block row clear, and with rows 0..19 named, those too; a named region over ink is refused.
TEST(fixture_cells, a_picture_s_clear_regions_are_listed_with_the_named_ones) {
    using fixture_draw::Canvas;
    Canvas c(32, 32);
    c.box(0, 20, 32, 12, {0, 0, 0, 120});
    const auto rects = [](const Canvas& k) {
        std::vector<std::array<int, 4>> out;
        for (const auto& m : fixture_draw::listed_clear_regions(k)) out.push_back({m.l, m.t, m.r, m.b});
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(rects(c), (std::vector<std::array<int, 4>>{{0, 0, 32, 16}}));
    c.clear_named.push_back({"clear", 0, 0, 32, 20});
    EXPECT_EQ(rects(c), (std::vector<std::array<int, 4>>{{0, 0, 32, 16}, {0, 0, 32, 20}}));
    c.clear_named.push_back({"clear", 0, 19, 32, 21});
    EXPECT_THROW(rects(c), std::runtime_error);
}

// The list names a picture's regions of one opaque colour, by which the checker knows a piece of
// art drawn from its plain part alone: a 64 x 48 canvas, its left 32 columns one colour but for a
// dot, its right half another colour down to row 32 and clear below, worked out in 16 x 16 blocks.
TEST(fixture_cells, a_picture_s_regions_of_one_colour_are_listed) {
    using fixture_draw::Canvas;
    Canvas c(64, 48);
    c.box(0, 0, 32, 48, {200, 100, 50, 255});
    c.px[(size_t)20 * c.w + 20] = {0, 0, 0, 255};   // the block at (16, 16) holds two colours
    c.box(32, 0, 32, 32, {10, 20, 30, 255});
    std::vector<std::array<int, 8>> got;
    for (const auto& f : fixture_draw::flat_regions(c))
        got.push_back({f.l, f.t, f.r, f.b, f.colour.r, f.colour.g, f.colour.b, f.colour.a});
    std::sort(got.begin(), got.end());
    // Block rows: 0 runs two orange blocks then two dark; 1 one orange (the dot's block breaks
    // the run) then two dark; 2 two orange, the dark half clear.
    EXPECT_EQ(got, (std::vector<std::array<int, 8>>{{0, 0, 32, 16, 200, 100, 50, 255},
                                                    {0, 16, 16, 32, 200, 100, 50, 255},
                                                    {0, 32, 32, 48, 200, 100, 50, 255},
                                                    {32, 0, 64, 32, 10, 20, 30, 255}}));
    EXPECT_TRUE(fixture_draw::flat_regions(Canvas(32, 32, {1, 2, 3, 254})).empty()) << "not opaque";
}

// The seats' list draws the interface sheet's status box (148, 362, 115, 24) and its marks (152,
// 390, 40, 16) stretched as the screen is: read 1080 / 272 texels a unit down, the box shows its
// line along all four edges and a mark's ink stays off its cut's top and bottom rows. The frame
// boxes tile their fill over a window, so each fill's top row is its bottom row's shade.
TEST(fixture_prompts, the_board_s_seat_rows_and_window_fills_read_whole) {
    const Picture ui(2, 2, fc::kTaskUiSheet);
    ASSERT_TRUE(ui.ok());
    std::vector<std::string> faults;
    auto light = [&](int x, int y) {
        const Rgba p = ui.d->at(x, y);
        return p.a >= 128 && std::min({p.r, p.g, p.b}) >= 200;
    };
    auto inked = [&](int x, int y) { return ui.d->at(x, y).a >= 128; };
    const int l = 4 * 148, r = 4 * (148 + 115), t = texel(362, kStretch.y), b = texel(362 + 24, kStretch.y);
    const struct {
        const char* edge;
        int x0, y0, dx, dy, n;
    } edges[4] = {{"top", l, t, 1, 0, r - l}, {"bottom", l, b - 1, 1, 0, r - l}, {"left", l, t, 0, 1, b - t},
                  {"right", r - 1, t, 0, 1, b - t}};
    for (const auto& e : edges) {
        int lit = 0;
        for (int k = 0; k < e.n; k++) lit += light(e.x0 + k * e.dx, e.y0 + k * e.dy);
        if (lit * 10 < e.n * 9)
            faults.push_back(std::string("the status box's ") + e.edge + " edge as the list reads it: line in " +
                             std::to_string(lit) + " of " + std::to_string(e.n) + " texels");
    }
    const int ml = 4 * 152, mr = 4 * (152 + 40), mt = texel(390, kStretch.y), mb = texel(390 + 16, kStretch.y);
    for (int y : {mt, mb - 1}) {
        int ink = 0;
        for (int x = ml; x < mr; x++) ink += inked(x, y);
        if (ink) faults.push_back("the mark's cut as the list reads it: ink in its row " + std::to_string(y) +
                                  " (its edge), cut off");
    }
    // The row stands its three marks in the box as a chain, at (70, 2), (36, 8) and (3, 2) from the
    // box's top left: each mark's ink lies inside the box, off its edge lines (a unit wide).
    const int at[3][2] = {{70, 2}, {36, 8}, {3, 2}};
    for (const auto& p : at) {
        double lo = 1e9, hi = -1e9, left = 1e9, right = -1e9;
        for (int y = mt; y < mb; y++)
            for (int x = ml; x < mr; x++)
                if (inked(x, y)) {
                    const double ux = p[0] + (x - ml) / 4.0, uy = p[1] + y * 272.0 / 1080.0 - 390;
                    lo = std::min(lo, uy), hi = std::max(hi, uy + 272.0 / 1080.0);
                    left = std::min(left, ux), right = std::max(right, ux + 0.25);
                }
        if (lo < 1 || hi > 23 || left < 1 || right > 114) {
            char m[200];
            snprintf(m, sizeof m, "the mark the row stands at (%d, %d) in the status box: its ink from (%.1f, %.1f) to (%.1f, %.1f), on or past the box's edge lines",
                     p[0], p[1], left, lo, right, hi);
            faults.push_back(m);
        }
    }
    for (int k = 3; k < 6; k++) {
        const Picture fill(2, 2, fc::kEngcFrameTextures[k]);
        ASSERT_TRUE(fill.ok()) << fc::kEngcFrameTextures[k];
        const Rgba top = fill.d->at(fill.w() / 2, 0), bottom = fill.d->at(fill.w() / 2, fill.h() - 1);
        const int step = std::max({std::abs(top.r - bottom.r), std::abs(top.g - bottom.g), std::abs(top.b - bottom.b)});
        if (step > 3)
            faults.push_back(std::string(fc::kEngcFrameTextures[k]) + ": tiled, its rows meet with a step of " +
                             std::to_string(step) + " in a channel");
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << lines(faults);
}
