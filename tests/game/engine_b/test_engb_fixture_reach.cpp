// What Engine B's stories reach of the fixture game data: quil's default run in this process on
// the null back end, a fresh profile and an input script, from the start-up menu's choice of the
// second game, as in the end-to-end test; each run in a child of its own, its log in a file.
//
// The stories: the fixture story (tests/fixtures/input/engb_story.txt), which saves on its last
// page, the second run that loads that save (engb_story_load.txt), and the tour of the scene
// commands (engb_tour.txt), which takes the story's choice to its third answer.
//
// After every present a run notes the screen word when it changed, each command code the
// interpreter hands to its handler for the first time (its counter of runs per code), and the
// first frame each of the tour's effects shows in: what Engine B hands the application's drawing
// (the pictures by name, the characters of its texts) and the states of the screen's effects and
// sounds. It notes each picture the scene draws with some alpha, each digit of the number displays
// drawn while the board stands and, from the first present after the board has closed, each
// picture drawn with some alpha; from the scene's leave for the extras (screen 800 or 801 after
// the script scene), each digit of the number displays and each character drawn with some alpha
// along the screen's top, where the scene's label and number stand, and the extras menu's two
// completion figures as its digits read. Once the story or the tour has
// ended and the extras menu has drawn both figures (or five seconds after it opened), the run
// leaves Engine B for the start-up menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/effects/fx.h"
#include "game/engine_b/board.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/gfx/gfx_textures.h"
#include "game/util/sound_table.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/app/fixture_reach_env.h"
#include "tests/game/engine_b/engb_story_env.h"

namespace {

using app_run::built_for_the_embedded_set;
using app_run::lines_with;
using app_run::note;

bool g_story_ran, g_leaving, g_board_open, g_board_closed;
int32_t g_last_screen = -1;
bool g_code_noted[kBscrCommandCodes];
std::set<std::string> g_seen;

void note_once(const std::string& what) {
    if (g_seen.insert(what).second) note("shows " + what + "\n");
}

// A colour word's alpha: its fourth byte.
bool visible(uint32_t colour) { return colour >> 24; }

// The script scene has left for the extras.
bool in_the_extras() { return g_story_ran && (engb_screen == 800 || engb_screen == 801); }

// A digit of the number displays: a 9 x 11 cell of the row along the top of UI picture 0, at four
// texels a unit.
bool digit(const std::string& picture, float left, float top, float width, float height) {
    return picture == "engb/ui0.tex" && top == 0 && width == 36 && height == 44 && (int)left % 36 == 0 &&
           left <= 36 * 10;
}

// The extras menu's digits: 12 x 15 cells from (0, 130) of UI picture 1, at four texels a unit;
// the digit and where it stands (in pixels), of the frame drawn last.
struct ExtrasDigit {
    int value, x, y;
};
std::vector<ExtrasDigit> g_extras_digits;
int g_extras_frames;
bool extras_digit(const std::string& picture, float left, float top, float width, float height) {
    return picture == "engb/ui1.tex" && top == 520 && width == 48 && height == 60 && (int)left % 48 == 0 &&
           left <= 48 * 9;
}
// The numbers of the frame's extras digits: each row's (by its y) digits read left to right, the
// rows top to bottom; "" when the frame drew none.
std::string extras_numbers() {
    std::map<int, std::map<int, int>> rows;
    for (const ExtrasDigit& d : g_extras_digits) rows[d.y][d.x] = d.value;
    std::string out;
    for (const auto& [y, row] : rows) {
        out += out.empty() ? "" : " ";
        for (const auto& [x, v] : row) out += std::to_string(v);
    }
    return out;
}

// What Engine B hands the application's drawing: the pictures' names and the texts' characters.
// The presents so far, and the last one whose frame drew a text on the script scene.
int g_presents, g_last_text = -1;
// Whether the frame drew a page's letters (depth 15000) or a question pop-up's (25300), and the
// frames in a row, and the most, in which an item pop-up stood with neither (with its own name,
// the scene's label and the key row alone).
bool g_text_apart;
int g_popup_alone, g_popup_alone_most;

void record_glyph(int32_t x, int32_t y, int32_t z, uint32_t colour, const char* text, int32_t font, float size) {
    if (engb_screen == 201 && visible(colour)) g_last_text = g_presents;
    if (engb_screen == 201 && visible(colour) && (z == 15000 || z == 25300)) g_text_apart = true;
    // A character past ASCII: a two-byte character of the scripts' texts, converted.
    if ((uint8_t)text[0] >= 0x80) note_once(std::string("character ") + text);
    // The scene's label and number stand along the screen's top, where the extras draw no text.
    if (in_the_extras() && visible(colour) && y < 120) note_once(std::string("in the extras character ") + text);
    app_draw_text(x, y, z, colour, text, font, size);
}
// The depths of the framed box's frame and of the scene's layers drawn this frame, and the frames
// in which the script's box 0 stood over the layers.
float g_box_depth, g_layer_depth;
int g_box_frames;

void record_sprite(const RefHandle* t, uint32_t colour, int32_t mode, int32_t slot, float x, float y, float z, float w,
                   float h, float left, float top, float width, float height) {
    if (const auto* tex = (const EngineTexture*)t->obj; tex && app_game_selector.running == 1) {
        const std::string name(tex->name, strnlen(tex->name, 64));
        // No picture is cut past its edges (no Engine B picture repeats).
        const float l = std::min(left, left + width), r = std::max(left, left + width);
        const float tp = std::min(top, top + height), b = std::max(top, top + height);
        if (visible(colour) && tex->width && tex->height &&
            (l < -0.5f || tp < -0.5f || r > tex->width + 0.5f || b > tex->height + 0.5f))
            note_once("past its edges " + name + " (" + std::to_string((int)l) + ", " + std::to_string((int)tp) +
                      ")-(" + std::to_string((int)r) + ", " + std::to_string((int)b) + ") of " +
                      std::to_string(tex->width) + " x " + std::to_string(tex->height));
        if (visible(colour) && (name == "engb/layer0001.tex" || name == "engb/layer0002.tex"))
            g_layer_depth = std::max(g_layer_depth, z);
        // A picture drawn down to the page's foot (the 1080-pixel screen's last rows) reaches its
        // last row: what it leaves there shows the picture behind it as a line along the foot.
        if (engb_screen == 201 && visible(colour) && y + h > 1072 && y + h < 1080)
            note_once("short of the foot " + name + " to " + std::to_string((int)(y + h)));
        if (visible(colour) && name == "engb/frame1.tex") g_box_depth = std::max(g_box_depth, z);
        if (engb_screen == 201) note_once("picture " + name);
        if (engb_screen == 201 && visible(colour)) note_once("on the page picture " + name);
        if (g_board_closed && visible(colour)) note_once("after the board picture " + name);
        if (in_the_extras() && visible(colour) && digit(name, left, top, width, height))
            note_once("in the extras a digit at " + std::to_string((int)x));
        if (engb_screen == 701 && visible(colour) && digit(name, left, top, width, height))
            note_once("on the board a digit at " + std::to_string((int)x));
        if (in_the_extras() && visible(colour) && extras_digit(name, left, top, width, height))
            g_extras_digits.push_back({(int)left / 48, (int)x, (int)y});
    }
    engb_story::forward().sprite(t, colour, mode, slot, x, y, z, w, h, left, top, width, height);
}

// The states the tour's effects put the screen and the sound in.
void note_effects() {
    const BScriptContext& c0 = bscr_system.ctx[0];
    if (engb_screen_fx.shake_task) note_once("shake");
    if (engb_screen_fx.overlay_a.current[3] > 0) note_once("tint");
    if (gutil_snd_bgm_is_playing(1)) note_once("music");
    if (gutil_snd_chan_busy(1, 0)) note_once("channel sound");
    if (bscr_popup) note_once("question pop-up");
    bool popup = false;
    for (const BItemPopupSlot& s : bscr_item_popups)
        if (s.task) note_once("item pop-up"), popup = true;
    g_popup_alone = popup && !g_text_apart ? g_popup_alone + 1 : 0;
    g_popup_alone_most = std::max(g_popup_alone_most, g_popup_alone);
    if (c0.mode == 28) note_once("list");
    if (c0.mode == 29) note_once("term notice wait");
    if (engb_panel_table.one_shot_index != 0) note_once("one-shot effect");
    if (engb_panel_table.a[0].active && engb_panel_table.a[0].effect == 2) note_once("effect panel");
    if (engb_box_set.records[0].state == 1) note_once("framed box");
    if (engb_box_set.records[0].state == 1 && g_layer_depth > 0 && g_box_depth > g_layer_depth) g_box_frames++;
    if (engb_board_behind_script) note_once("board behind the scripts");
    for (int i = 1; i < kScriptContexts; i++)
        if (bscr_system.ctx[i].entry == 210 && bscr_system.ctx[i].mode) note_once("second context");
    // The effects' pieces drawn since the last frame: a colour grid or a text of an effect's nodes.
    static FxDrawCounts last = {};
    const FxDrawCounts& now = fx_draw_counts[1];
    if (now.grids > last.grids) note_once("an effect's colour grid");
    if (now.texts > last.texts) note_once("an effect's text");
    last = now;
}

void present(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    if (app_game_selector.running != 1 || g_leaving) return;
    g_presents++;
    if (engb_screen != g_last_screen) {
        // How long the script scene stood without a text before it left.
        if (g_last_screen == 201 && g_last_text >= 0)
            note("the scene went " + std::to_string(g_presents - g_last_text) + " frames after its last text\n");
        note("screen " + std::to_string(engb_screen) + "\n");
        g_last_screen = engb_screen;
    }
    fixture_reach::note_new_codes(bscr_command_runs, g_code_noted);
    if (engb_screen == 700 || engb_screen == 701) g_board_open = true;
    else if (g_board_open) g_board_closed = true;
    if (engb_screen == 201) {
        g_story_ran = true;
        note_effects();
    }
    // The extras menu's two completion figures, the overall one (high) and the chosen entry's
    // (low), once it draws both; the run leaves then, or after five seconds.
    if (in_the_extras()) {
        const std::string numbers = extras_numbers();
        if (numbers.find(' ') != std::string::npos) note_once("the extras' figures " + numbers);
        if (g_story_ran && engb_screen == 801 && (numbers.find(' ') != std::string::npos || ++g_extras_frames > 300)) {
            note("framed box frames " + std::to_string(g_box_frames) + "\n");
            note("item pop-up alone frames " + std::to_string(g_popup_alone_most) + "\n");
            g_leaving = true;
            app_game_selector.requested = 3;
        }
    }
    g_extras_digits.clear();
    g_box_depth = g_layer_depth = 0;
    g_text_apart = false;
}

using fixture_reach::log_of;
using fixture_reach::notes_of;
using fixture_reach::Story;
using fixture_reach::StoryRun;

const Story kStory{"engb_story.txt", 90}, kLoad{"engb_story_load.txt", 60}, kTour{"engb_tour.txt", 90};

bool run_side_by_side(std::initializer_list<StoryRun> runs) {
    return fixture_reach::run_side_by_side(runs, [](const TempDir& t, const char* notes, const Story& s) {
        app_run::scripted_run(t, notes, present, engb_story::programs(record_glyph, record_sprite), s.script,
                              s.seconds);
    });
}

}  // namespace

TEST(fixture_reach, engb_stories_open_no_missing_file) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir story, tour;
    ASSERT_TRUE(run_side_by_side({{&story, kStory}, {&tour, kTour}})) << log_of(story, kStory) << log_of(tour, kTour);
    ASSERT_TRUE(run_side_by_side({{&story, kLoad}})) << log_of(story, kLoad);
    fixture_reach::expect_runs_found_their_files({StoryRun{&story, kStory}, StoryRun{&story, kLoad}, StoryRun{&tour, kTour}});
    // Every picture is drawn from within its edges: none of Engine B's pictures repeats, so a cut
    // past one shows its picture again (or a stretch of its edge) where the screen wants one.
    for (const auto& [t, s] : {StoryRun{&story, kStory}, StoryRun{&story, kLoad}, StoryRun{&tour, kTour}}) {
        EXPECT_EQ(lines_with(notes_of(*t, s), "shows past its edges "), std::vector<std::string>{}) << s.script;
        EXPECT_EQ(lines_with(notes_of(*t, s), "shows short of the foot "), std::vector<std::string>{}) << s.script;
    }

    // Once the board has closed, the story's pages show their sky, and neither the lamps the board
    // placed (its objects, in the lamp's picture) nor its map stay on them to the story's end.
    const std::string notes = notes_of(story, kStory);
    const std::vector<std::string> after = lines_with(notes, "shows after the board picture ");
    const std::set<std::string> drawn(after.begin(), after.end());
    EXPECT_TRUE(drawn.count("engb/layer0001.tex")) << "the sky after the board\n" << notes;
    for (const char* board : {"engb/object0001.tex", "engb/board_tiles.tex", "engb/board_overlay.tex"})
        EXPECT_FALSE(drawn.count(board)) << board << " drawn after the board has closed";
    // Both the story and the tour take the scene's label and number off before the extras.
    for (const auto& [t, s] : {StoryRun{&story, kStory}, StoryRun{&tour, kTour}})
        EXPECT_EQ(lines_with(notes_of(*t, s), "shows in the extras "), std::vector<std::string>{})
            << s.script << ": the scene's label or number drawn once the scene has left for the extras";
    // The board stands without the scene's number, which lies under its hints.
    EXPECT_EQ(lines_with(notes, "shows on the board a digit at "), std::vector<std::string>{}) << notes;
    // The extras after each run: the story's completion counts its five pages (two scenes'
    // pages 0..2 and 0..1, the counted groups' items), all read to "THE END." and two before the
    // tour; the overall figure counts them with the five counted entries of the pair table, which
    // the other chapters' ranges hold and nothing sets: 5 and 2 of 10.
    EXPECT_EQ(lines_with(notes, "shows the extras' figures "), std::vector<std::string>{"50 100"}) << notes;
    EXPECT_EQ(lines_with(notes_of(tour, kTour), "shows the extras' figures "), std::vector<std::string>{"20 40"})
        << notes_of(tour, kTour);
    // A game loaded on the second scene's last page shows it over the sky and the hills, as it
    // stood when it was saved.
    const std::string loaded = notes_of(story, kLoad);
    for (const char* layer : {"engb/layer0001.tex", "engb/layer0002.tex"})
        EXPECT_NE(loaded.find(std::string("shows on the page picture ") + layer + "\n"), std::string::npos)
            << layer << "\n" << loaded;
}

// The tour (with the story's first two pages before it) runs a command of every family of Engine
// B's command table (a family is the commands of one row of the command-group table, code / 100),
// and each effect it has shows on the screen or in the sound.
TEST(fixture_reach, engb_stories_run_every_command_family) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir tour;
    ASSERT_TRUE(run_side_by_side({{&tour, kTour}})) << log_of(tour, kTour);
    const std::string notes = notes_of(tour, kTour);
    fixture_reach::expect_every_family(notes, p1_embedded_data.command_groups, kP1CommandGroups, 15);
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "the tour ends and the scene leaves for the extras";
    // The tour ends on a page that stands until the scene leaves: the scene never stands without
    // a text for more than three seconds before it leaves.
    for (const std::string& gap : lines_with(notes, "the scene went "))
        EXPECT_LE(std::stoi(gap), 180) << gap << "\n" << notes;
    EXPECT_FALSE(lines_with(notes, "the scene went ").empty()) << notes;
    // The tour's framed box stands over the scene's layers from its show to its hide, 70 frames,
    // while it moves and widens.
    const std::vector<std::string> box = lines_with(notes, "framed box frames ");
    ASSERT_EQ(box.size(), 1u) << notes;
    EXPECT_GE(std::stoi(box[0]), 60) << notes;
    // An item pop-up names its item alone: it stands with a page or a question, never a second on
    // its own with no words on the screen that say what the scene waits for.
    const std::vector<std::string> alone = lines_with(notes, "item pop-up alone frames ");
    ASSERT_EQ(alone.size(), 1u) << notes;
    EXPECT_LT(std::stoi(alone[0]), 60) << "the frames in a row in which an item pop-up stood with no page or question";

    // Their effects: the pictures the tour's commands give the widget, layer, object and framed box
    // drawn, the variable's full-width digits, the screen's tint and shake, the effect panel, the
    // new term's notice, the pop-ups and the list window, the music and the channel sound, the
    // second context, and the board's map behind the scripts.
    const std::vector<std::string> shown = lines_with(notes, "shows ");
    const std::set<std::string> seen(shown.begin(), shown.end());
    for (const char* what : {"picture engb/widget0001.tex", "picture engb/layer0001.tex", "picture engb/object0001.tex",
                             "picture engb/frame1.tex", "picture engb/fill1.tex", "picture engb/ui3.tex",
                             "character \xef\xbc\x91", "tint", "shake", "effect panel", "term notice wait",
                             "one-shot effect", "item pop-up", "question pop-up", "list", "music", "channel sound",
                             "second context", "framed box", "board behind the scripts"})
        EXPECT_TRUE(seen.count(what)) << what << "\n" << notes;
    // None of Engine B's effects on the story's screen shows the fixture's test pieces, the
    // effects' showcase of a colour grid and a caption.
    for (const char* what : {"an effect's colour grid", "an effect's text"})
        EXPECT_FALSE(seen.count(what)) << what << "\n" << notes;
}
