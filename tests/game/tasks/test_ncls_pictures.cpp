// The board game's pictures show what their cuts stand for, in the build's fixture data. The
// records pages: every entry of every page that has a picture cuts it from inside its picture (the
// viewer's draw scales the entry's source to texels at 4 a unit, across and down alike, for its
// proportions are kept), the cut is not one flat colour, and the words the fixture drew in it are
// those of what the entry's text names, each whole and showing ink; no word stands half inside the
// cut. The move step's arrows: each of the four cuts of the board sheet (4 texels a unit across,
// 1080 / 272 down) shows an arrow, its ink weighted towards the way it points. The words come from
// the build's list of its pictures (fixture-cells.txt), the texels from the pictures the game's
// texture reader decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/tasks/ncls_task.h"
#include "game/util/gutil_data.h"
#include "game/util/page_view.h"
#include "tests/common/glyph_trace/trace.h"
#include "tests/tools/fixture_files.h"

using namespace fixture_files;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new FixtureEnv);

// What each entry's picture is to show: the words in its cut, by page and entry. The pages' names
// as the list shows them.
const char* const kPages[kPageViewPages] = {"Controls", "Menus",   "Saving",  "Options", "Records",
                                            "Gallery",  "Sound",   "Display", "Credits", "About"};
struct Want {
    int page, entry;
    std::set<std::string> words;
};
std::vector<Want> wants() {
    std::vector<Want> w = {
        {0, 2, {"Stick", "Buttons", "Cursor"}},   // the stick and the direction buttons move the cursor
        {0, 3, {"A", "Confirm"}},                 // confirm chooses the item under the cursor
        {0, 4, {"B", "Cancel"}},                  // cancel goes one step back
        {1, 1, {"Chapters", "Chapter 1", "Chapter 2", "Chapter 3"}},   // a game's menu of chapters
        {1, 2, {"Record", "Day 3", "12:40"}},     // the side panel shows the chosen record
        {3, 0, {"Options", "Look", "Sound"}},     // how the games look and sound
    };
    for (int e = 1; e <= 13; e++) w.push_back({5, e, {std::to_string(e)}});   // "Picture 1" to "Picture 13"
    return w;
}

// The build's list of its pictures, read by the shared reader.
glyph_trace::Cells read_list(std::string* why) {
    glyph_trace::Cells cells;
    if (!cells.read(read_file(kBuild + "/fixture-cells.txt"), why)) return {};
    return cells;
}

// The entries of every page: pages 0 to 7 as the viewer built them, 8 and 9 from the game data.
std::vector<const PageViewEntry*> page_entries(int page) {
    std::vector<const PageViewEntry*> out;
    int first = 0;
    for (int p = 0; p < page && p < 8; p++) first += gutil_pageview_counts[p];
    const PageViewData& d = *gutil_embedded_data.pageview;
    for (int e = 0; e < gutil_pageview_counts[page]; e++)
        out.push_back(page < 8 ? &gutil_pageview_built[first + e] : page == 8 ? &d.page8[e] : &d.page9[e]);
    return out;
}

}  // namespace

TEST(ncls_pictures, every_records_entry_shows_what_it_names_from_inside_its_picture) {
    std::string why;
    const glyph_trace::Cells list = read_list(&why);
    ASSERT_GT(list.size(), 0u) << kBuild << "/fixture-cells.txt: " << why;
    std::map<std::pair<int, int>, std::set<std::string>> want;
    for (const Want& w : wants()) want[{w.page, w.entry}] = w.words;
    std::map<std::string, std::unique_ptr<Decoded>> pictures;
    std::map<std::string, std::string> bytes;
    std::vector<std::string> faults;
    int with_picture = 0, entries = 0;
    for (int p = 0; p < kPageViewPages; p++) {
        const std::vector<const PageViewEntry*> page = page_entries(p);
        for (size_t e = 0; e < page.size(); e++, entries++) {
            const PageViewEntry& en = *page[e];
            const std::string where = std::string(kPages[p]) + " " + std::to_string(e);
            const auto wanted = want.find({p, (int)e});
            if (!en.picture || !en.picture[0]) {
                if (wanted != want.end()) faults.push_back(where + ": shows no picture");
                continue;
            }
            with_picture++;
            const std::string name = en.picture;
            if (wanted == want.end()) {
                faults.push_back(where + ": shows " + name + ", which its text does not call for");
                continue;
            }
            if (!pictures.count(name)) {
                bytes[name] = Package(2, 2).load(name);
                pictures[name] = bytes[name].empty() ? nullptr : std::make_unique<Decoded>(bytes[name]);
            }
            const Decoded* pic = pictures[name].get();
            if (!pic || !pic->ok) {
                faults.push_back(where + ": " + name + " is missing or no picture");
                continue;
            }
            const int w = (int)pic->image->width, h = (int)pic->image->height;
            const int l = 4 * en.src_x, t = 4 * en.src_y, r = l + 4 * en.src_w, b = t + 4 * en.src_h;
            char cut[160];
            snprintf(cut, sizeof cut, "%s reads texels (%d, %d)-(%d, %d) of a %d x %d picture", name.c_str(), l, t, r, b,
                     w, h);
            if (r > w || b > h || r == l || b == t) {
                faults.push_back(where + ": " + cut);
                continue;
            }
            if ((int)en.dst_w * en.src_h != (int)en.dst_h * en.src_w)
                faults.push_back(where + ": its box " + std::to_string(en.dst_w) + " x " + std::to_string(en.dst_h) +
                                 " does not keep the proportions of its cut");
            // Not one flat colour: the commonest texel holds less than nine tenths of the cut.
            std::map<uint32_t, int> colours;
            for (int y = t; y < b; y++)
                for (int x = l; x < r; x++) {
                    const Rgba c = pic->at(x, y);
                    colours[(uint32_t)c.r << 24 | c.g << 16 | c.b << 8 | c.a]++;
                }
            int most = 0;
            for (const auto& [c, n] : colours) most = std::max(most, n);
            if (most * 10 >= 9 * (r - l) * (b - t))
                faults.push_back(where + ": " + cut + ", " + std::to_string(100 * most / ((r - l) * (b - t))) +
                                 " % of it one colour");
            // The words: those whole inside are the wanted ones, none stands across the cut's edge.
            std::set<std::string> inside;
            const glyph_trace::Picture* listed = list.find(name);
            if (!listed) {
                faults.push_back(where + ": " + name + " is not in the build's list of pictures");
                continue;
            }
            for (const glyph_trace::CellWord& cw : listed->words) {
                const struct {
                    std::string text;
                    int l, t, r, b;
                } wd = {cw.text, (int)cw.l, (int)cw.t, (int)cw.r, (int)cw.b};
                const bool meets = wd.l < r && wd.r > l && wd.t < b && wd.b > t;
                const bool whole = wd.l >= l && wd.r <= r && wd.t >= t && wd.b <= b;
                if (meets && !whole) faults.push_back(where + ": the cut (" + cut + ") halves the word \"" + wd.text + "\"");
                if (!whole) continue;
                inside.insert(wd.text);
                // The word shows ink: its box is not one colour.
                const Rgba first = pic->at(wd.l, wd.t);
                bool ink = false;
                for (int y = wd.t; y < wd.b && !ink; y++)
                    for (int x = wd.l; x < wd.r && !ink; x++) ink = !same(pic->at(x, y), first);
                if (!ink) faults.push_back(where + ": the word \"" + wd.text + "\" shows no ink");
            }
            if (inside != wanted->second) {
                std::string got, need;
                for (const std::string& s : inside) got += " \"" + s + "\"";
                for (const std::string& s : wanted->second) need += " \"" + s + "\"";
                faults.push_back(where + ": " + cut + " shows the words {" + got + " } where {" + need + " }");
            }
        }
    }
    EXPECT_EQ(entries, 50) << "the ten pages' entries";
    EXPECT_EQ(with_picture, (int)want.size()) << "entries with a picture";
    std::string all;
    for (const std::string& f : faults) all += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

TEST(ncls_pictures, the_move_step_s_arrows_point_their_way) {
    std::string bytes = Package(2, 2).load(ncls_embedded_data.board_sheet->name);
    ASSERT_FALSE(bytes.empty()) << ncls_embedded_data.board_sheet->name;
    const Decoded sheet(bytes);
    ASSERT_TRUE(sheet.ok);
    // The move step's cells (units) and the way each arrow points.
    const struct {
        const char* way;
        float x, y, w, h;
        int dx, dy;
    } arrows[4] = {{"left", 488, 1, 17, 30, -1, 0},
                   {"right", 487, 74, 17, 30, 1, 0},
                   {"up", 481, 33, 30, 17, 0, -1},
                   {"down", 481, 55, 30, 17, 0, 1}};
    std::vector<std::string> faults;
    for (const auto& a : arrows) {
        const float fy = 1080.0f / 272.0f;
        const int l = (int)(a.x * 4.0f), t = (int)(a.y * fy), r = l + (int)(a.w * 4.0f), b = t + (int)(a.h * fy);
        char where[96];
        snprintf(where, sizeof where, "the %s arrow's cut (%d, %d)-(%d, %d)", a.way, l, t, r, b);
        if (r > (int)sheet.image->width || b > (int)sheet.image->height) {
            faults.push_back(std::string(where) + " lies outside the sheet");
            continue;
        }
        // The ink: light opaque texels; the half of the cut the arrow points to (its head) holds
        // more of it than the other half (its shaft).
        double way = 0, back = 0;
        for (int y = t; y < b; y++)
            for (int x = l; x < r; x++) {
                const Rgba p = sheet.at(x, y);
                if (p.a < 200 || std::min({p.r, p.g, p.b}) < 180) continue;
                const double along = a.dx ? (x + 0.5 - (l + r) / 2.0) * a.dx : (y + 0.5 - (t + b) / 2.0) * a.dy;
                (along > 0 ? way : back) += 1;
            }
        const double area = (double)(r - l) * (b - t);
        if (way + back < area / 5) {
            faults.push_back(std::string(where) + " holds ink in " + std::to_string((int)(way + back)) + " of " +
                             std::to_string((int)area) + " texels");
            continue;
        }
        if (way < 1.2 * back)
            faults.push_back(std::string(where) + ": its half towards " + a.way + " holds " + std::to_string((int)way) +
                             " texels of ink, the other " + std::to_string((int)back));
    }
    std::string all;
    for (const std::string& f : faults) all += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}


// The move step's arrows stand out wherever on the board they are drawn: against every colour of
// the board picture (the sheet's top left 480 x 272 units, 4 texels a unit) that covers a
// thousandth of it, one of an arrow's own colours (each a tenth of its opaque texels or more) has
// a luminance contrast of 3 or more (the ratio (L1 + 0.05) / (L2 + 0.05) of the lighter's
// relative luminance to the darker's).
TEST(ncls_pictures, the_move_step_s_arrows_stand_out_on_every_ground_of_the_board) {
    std::string bytes = Package(2, 2).load(ncls_embedded_data.board_sheet->name);
    ASSERT_FALSE(bytes.empty()) << ncls_embedded_data.board_sheet->name;
    const Decoded sheet(bytes);
    ASSERT_TRUE(sheet.ok);
    ASSERT_GE((int)sheet.image->width, 1920);
    ASSERT_GE((int)sheet.image->height, 1088);
    const auto key = [](const Rgba& p) { return (uint32_t)p.r << 16 | (uint32_t)p.g << 8 | p.b; };
    const auto luminance = [](uint32_t c) {
        double l = 0;
        const double w[3] = {0.2126, 0.7152, 0.0722};
        for (int i = 0; i < 3; i++) {
            const double v = ((c >> (16 - 8 * i)) & 255) / 255.0;
            l += w[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const auto contrast = [&](uint32_t a, uint32_t b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // The grounds.
    std::map<uint32_t, int> ground;
    for (int y = 0; y < 1088; y++)
        for (int x = 0; x < 1920; x++)
            if (sheet.at(x, y).a >= 200) ground[key(sheet.at(x, y))]++;
    std::vector<uint32_t> grounds;
    for (const auto& [c, n] : ground)
        if (n * 1000 >= 1920 * 1088) grounds.push_back(c);
    ASSERT_GE(grounds.size(), 2u) << "the board's green and its frame";
    const struct {
        const char* way;
        float x, y, w, h;
    } arrows[4] = {{"left", 488, 1, 17, 30}, {"right", 487, 74, 17, 30}, {"up", 481, 33, 30, 17}, {"down", 481, 55, 30, 17}};
    std::vector<std::string> faults;
    for (const auto& a : arrows) {
        const float fy = 1080.0f / 272.0f;
        const int l = (int)(a.x * 4.0f), t = (int)(a.y * fy), r = l + (int)(a.w * 4.0f), b = t + (int)(a.h * fy);
        std::map<uint32_t, int> own;
        int opaque = 0;
        for (int y = t; y < b; y++)
            for (int x = l; x < r; x++)
                if (sheet.at(x, y).a >= 200) own[key(sheet.at(x, y))]++, opaque++;
        std::vector<uint32_t> colours;
        for (const auto& [c, n] : own)
            if (n * 10 >= opaque) colours.push_back(c);
        for (uint32_t g : grounds) {
            double best = 0;
            for (uint32_t c : colours) best = std::max(best, contrast(c, g));
            if (best < 3.0) {
                char s[160];
                snprintf(s, sizeof s, "the %s arrow on the ground %06X: its colours' best contrast is %.2f", a.way, g, best);
                faults.push_back(s);
            }
        }
    }
    std::string all;
    for (const std::string& f : faults) all += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}
