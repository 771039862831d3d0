// Engine B end to end: quil's default run in this process on the null back end, a fresh profile
// and an input script, from the start-up menu's choice of the second game. After every present
// the run notes the screen word when it changed; once the story has ended and the scene has left
// for the extras, it leaves Engine B for the start-up menu and the history's pages are noted.
//
// The first run (tests/fixtures/input/engb_story.txt) takes Engine B's title and its new-game
// menu and plays the story; on its last page it opens the save list (button 8), saves into the
// first slot, closes the list and ends the story. Its screens match
// tests/fixtures/engb_e2e_screens.txt, worked out from the screens' flow: the start-up load
// (9000), the save data screen writing a fresh save file (10, 11), the title with its intro
// through the movie scene (100, 101, 1150, 1151, 101), the new-game menu's leave for the extras
// (800), which starts the story (200, 201), the board the first scene opens on its map (700, then
// 701 until the script's B closes it, back to 201), the save list and its file write (10, 11, 10,
// 11) back to the story (201), and the extras again when the story's script has ended. The
// board's first running frame notes what its drawing of the map marked. On the save data screen
// the run notes, whenever they change, the letters Engine B hands the application's text drawing
// for the question's popup and the message box (depth 29100, the popup's while it is open) and
// the list's rows (28000), and the framed box's tiles and the choice marks drawn with them. It also
// counts the frames in a row that the story's scene stands without a letter of its page's text.
//
// The second run (engb_story_load.txt) on the same profile takes the title's continue entry to
// the load list and loads that slot: the game scene restarts the saved scene and runs it forward
// to the saved page, the second scene's second page, where it stands at the page's key wait. Its
// screens match tests/fixtures/engb_e2e_load_screens.txt the same way: the start-up load finds
// the save file (9000, 10, 11), the title (100, 101, 1150, 1151, 101), the load list (10, 11),
// the story (200, 201), and the extras once the page's confirm has ended the script.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/engine_b/board.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/text.h"
#include "game/gfx/gfx_textures.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/script/script.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/engine_b/engb_story_env.h"

namespace {

using app_run::built_for_the_embedded_set;
using app_run::lines_with;
using app_run::note;

int32_t g_last_screen = -1;
bool g_story_ran, g_leaving, g_resume_noted, g_board_noted;
std::vector<std::string> g_pages;   // the history's pages, scene and page number

// What Engine B hands the application's drawing in a frame: its glyphs (each a character at an
// output position and a depth) and its sprites (the texture's name and the depth).
struct Glyph {
    int32_t x, y, z;
    std::string text;
};
struct Sprite {
    std::string texture;
    float z;
};
std::vector<Glyph> g_glyphs;
std::vector<Sprite> g_sprites;

void record_glyph(int32_t x, int32_t y, int32_t z, uint32_t colour, const char* text, int32_t font, float size) {
    g_glyphs.push_back({x, y, z, text});
    app_draw_text(x, y, z, colour, text, font, size);
}
void record_sprite(const RefHandle* t, uint32_t colour, int32_t mode, int32_t slot, float x, float y, float z, float w,
                   float h, float left, float top, float width, float height) {
    if (const auto* tex = (const EngineTexture*)t->obj) g_sprites.push_back({{tex->name, strnlen(tex->name, 64)}, z});
    engb_story::forward().sprite(t, colour, mode, slot, x, y, z, w, h, left, top, width, height);
}

// The frame's glyphs of one depth as lines, top to bottom, each its characters left to right.
std::vector<std::string> lines_at(int32_t z) {
    std::map<int32_t, std::map<int32_t, std::string>> rows;
    for (const Glyph& g : g_glyphs)
        if (g.z == z) rows[g.y][g.x] += g.text;
    std::vector<std::string> out;
    for (const auto& [y, row] : rows) {
        std::string line;
        for (const auto& [x, t] : row) line += t;
        out.push_back(line);
    }
    return out;
}
int count_sprites(const std::string& prefix, float z) {
    int n = 0;
    for (const Sprite& s : g_sprites) n += s.texture.rfind(prefix, 0) == 0 && s.z == z;
    return n;
}

// On the save data screen: what its list shows when it changed, the lines of the question's popup
// (while the popup is open) or of the message box, each with the framed box and the marks drawn
// with them (the box at depth 29000 under its texts at 29100, the question's marks with its
// texts, the message's with its box), and the rows.
std::map<std::string, std::string> g_shown;
void note_shown(const std::string& what, const std::string& line) {
    if (g_shown[what] == line) return;
    g_shown[what] = line;
    note(what + " " + line + "\n");
}
void note_save_screen() {
    std::string texts, rows;
    for (const std::string& l : lines_at(29100)) texts += "[" + l + "]";
    for (const std::string& l : lines_at(28000)) rows += "[" + l + "]";
    const bool question = bscr_popup != nullptr || engb_popup_step != 0;   // open or fading out
    if (!texts.empty())
        note_shown(question ? "question" : "notice",
                   texts + " box " + std::to_string(count_sprites("engb/frame", 29000.0f)) + " " +
                       std::to_string(count_sprites("engb/fill", 29000.0f)) + " marks " +
                       std::to_string(count_sprites("engb/ui1", question ? 29100.0f : 29000.0f)));
    if (!rows.empty()) note_shown("rows", rows);
}

// The frames in a row the story's scene has stood without a letter of its page's text (depth
// 15000), now and at the longest.
int g_without_text, g_longest_without_text;

void present(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    if (app_game_selector.running == 1 && !g_leaving && (engb_screen == 10 || engb_screen == 11)) note_save_screen();
    if (app_game_selector.running == 1 && !g_leaving && engb_screen == 201) {
        bool text = false;
        for (const Glyph& g : g_glyphs) text = text || g.z == 15000;
        g_without_text = text ? 0 : g_without_text + 1;
        if (g_without_text > g_longest_without_text) g_longest_without_text = g_without_text;
    }
    g_glyphs.clear();
    g_sprites.clear();
    if (app_game_selector.running != 1 || g_leaving) return;
    if (engb_screen != g_last_screen) {
        note("screen " + std::to_string(engb_screen) + "\n");
        g_last_screen = engb_screen;
    }
    const BScriptContext& c0 = bscr_system.ctx[0];
    if (engb_screen == 701 && engb_board_screen.state == 1 && !g_board_noted) {
        // The board's first running frame has drawn its map.
        const BBoardDerived& L = engb_board_lists;
        std::string b = "board map " + std::to_string(engb_board_map.header ? engb_board_map.map_id : -1);
        b += " pictures";
        for (int32_t id = 300; id <= 302; id++)
            b += " " + std::to_string(engb_object_store.objects[engb_part_object_index(id)].colour[3]);
        b += " active slots " + std::to_string(L.slot_count) + " listed " + std::to_string(L.object_count);
        b += " lists " + std::to_string(L.counts[0]) + " " + std::to_string(L.counts[1]) + " drawn";
        for (int32_t i = 0; i < 3; i++) b += " " + std::to_string(L.object_on_screen[i]);
        b += " slots drawn";
        for (int32_t i = 0; i < 3; i++) b += " " + std::to_string(L.slot_on_screen[i]);
        b += " choice " + std::to_string(engb_board_get_choice(0));
        note(b + "\n");
        g_board_noted = true;
    }
    if (engb_screen == 201) {
        // The scene's full reset on leaving clears the history, so it is read while the story runs.
        g_story_ran = true;
        g_pages.clear();
        const BScriptHistory& h = bscr_system.history;
        for (int32_t k = h.tail; k != h.head; k = (k + 1) % kHistoryRecords)
            g_pages.push_back(std::to_string(h.ids[k]) + " " + std::to_string(h.pages[k]));
        // The first key wait the played scene reaches: where the story stands.
        if (!g_resume_noted && engb_game_scene.state == 0 && (c0.mode == 3 || c0.mode == 7)) {
            note("stands at " + std::to_string(c0.entry) + " " + std::to_string(bscr_system.history.cur_page) + "\n");
            g_resume_noted = true;
        }
    }
    if (g_story_ran && engb_screen == 801) {
        for (const std::string& p : g_pages) note("page " + p + "\n");
        note("without text " + std::to_string(g_longest_without_text) + "\n");
        g_leaving = true;
        app_game_selector.requested = 3;
    }
}

[[noreturn]] void story_run(const TempDir& t, const char* notes, const char* script) {
    // 200 s of world time at most: the run ends itself at the story's last message; a busy machine
    // steps fewer ticks in a world second.
    app_run::scripted_run(t, notes, present, engb_story::programs(record_glyph, record_sprite), script, 200);
}

std::vector<std::string> golden(const char* name) {
    return app_run::golden_lines(std::string(QUIL_SOURCE_DIR) + "/tests/fixtures/" + name);
}

}  // namespace

TEST(engb_e2e, the_story_saved_on_its_last_page_resumes_there_in_a_second_run_on_the_profile) {
    if (!built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    EXPECT_EXIT(story_run(t, "notes.txt", "engb_story.txt"), ::testing::ExitedWithCode(0), "");
    const std::string notes = read_file(t.at("notes.txt"));

    const std::vector<std::string> modes = golden("engb_e2e_screens.txt");
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(lines_with(notes, "screen "), modes) << notes;
    // The first scene's two pages, the answer's page (the choice's first item goes left), and the
    // second scene's two, each scene's pages numbered from 0.
    const std::vector<std::string> pages = {"101 0", "101 1", "101 2", "102 0", "102 1"};
    EXPECT_EQ(lines_with(notes, "page "), pages) << notes;
    EXPECT_EQ(lines_with(notes, "left").size(), 1u) << "Engine B was left for the start-up menu";
    // No page stands without its text for long: the scene's two seconds before its first page, a
    // second after the board, a little more for the fades; the longest run of frames in the scene
    // without a letter of the page's text is under two and a half seconds.
    const std::vector<std::string> without = lines_with(notes, "without text ");
    ASSERT_EQ(without.size(), 1u) << notes;
    printf("the story's scene stood without its page's text for %s frames at the longest\n", without[0].c_str());
    EXPECT_LT(std::stoi(without[0]), 150) << "frames in a row without the page's text";
    EXPECT_EQ(lines_with(notes, "stands at "), std::vector<std::string>{"101 0"}) << "a new story starts at its start";
    // The board on map 1 of the fixture board file after the story raised flags 30, 31 and 1 and
    // put entry 1 into slot 0 (key 1), at zoom 1 and scroll (0, 0), where a board point p shows
    // at 99 (p - 240) / 100 + 240 across and 99 (p - 136) / 100 + 136 down: pictures 300 (no
    // flags), 301 (flag 30) and 302 (no flags) all get the shown block (alpha 255); all three
    // slots are active (slot 1 needs flag 31, slot 2 is barred only by flag 32) and 300 and 301
    // have a category (302, fixed on the screen, has none); list 0 holds nothing (its entries' flags 10 and 11 are not set)
    // and list 1 its entry 1 (flag 1). Drawn:
    // picture 300 at (102, 81), 63 x 95; picture 301 mirrored at x 596 + 63, off the screen; 302
    // is fixed, never marked. Slot 0 at (299, 199) and slot 2 at (201, 149) are on the screen;
    // slot 1 at (695, 397) is not, its label's top with the 16-unit margin, 397 - 23 - 16 = 358,
    // lying below 272.
    EXPECT_EQ(lines_with(notes, "board "),
              std::vector<std::string>{"map 1 pictures 255 255 255 active slots 3 listed 2 lists 0 1 drawn 1 0 0 "
                                       "slots drawn 1 0 1 choice 1"})
        << notes;
    // The save list: the empty entry's question (message 15 of the game data's table) in the
    // popup's window, a framed box of 8 frame tiles and its fill, with its two answers (yes with
    // the A key's icon, no with the B key's) on a row under it; then the saved notice (message 24)
    // in a framed box of 8 frame tiles and its fill (a box 52 high and wider than 32 is framed in
    // full) with the yes and no marks and their words on a row inside it (the words follow the
    // line), and the saved row: the players' names, the place (the scene list's name of scene 2)
    // and the third text, the saved page's line "THE END." as its characters (the space is a
    // spacing cell, which the saved line leaves out).
    const char* const* messages = p1_embedded_data.list_messages;
    const std::string answers =
        "[" + std::string(p1_embedded_data.popup_answers[0]) + p1_embedded_data.popup_answers[1] + "] box 8 1 marks 2";
    EXPECT_EQ(lines_with(notes, "question "), std::vector<std::string>{"[" + std::string(messages[15]) + "]" + answers})
        << notes;
    EXPECT_EQ(lines_with(notes, "notice "),
              std::vector<std::string>{"[" + std::string(messages[24]) + "][" +
                                       std::string(p1_embedded_data.list_choice_words[0]) +
                                       p1_embedded_data.list_choice_words[1] + "] box 8 1 marks 2"})
        << notes;
    const std::string saved_row = "[A o i   &   R i n ][C h a p t e r   1 ][THEEND.]";
    EXPECT_NE(notes.find("rows " + saved_row), std::string::npos) << notes;

    EXPECT_EXIT(story_run(t, "load_notes.txt", "engb_story_load.txt"), ::testing::ExitedWithCode(0), "");
    const std::string loaded = read_file(t.at("load_notes.txt"));
    const std::vector<std::string> load_modes = golden("engb_e2e_load_screens.txt");
    ASSERT_FALSE(load_modes.empty());
    EXPECT_EQ(lines_with(loaded, "screen "), load_modes) << loaded;
    EXPECT_EQ(lines_with(loaded, "stands at "), std::vector<std::string>{"102 1"}) << loaded;
    // The load list shows the saved row and asks message 26 on it.
    EXPECT_EQ(lines_with(loaded, "question "), std::vector<std::string>{"[" + std::string(messages[26]) + "]" + answers})
        << loaded;
    EXPECT_NE(loaded.find("rows " + saved_row), std::string::npos) << loaded;
    // The forward run passes the second scene's first page on its way to the saved one.
    const std::vector<std::string> load_pages = {"102 0", "102 1"};
    EXPECT_EQ(lines_with(loaded, "page "), load_pages) << loaded;
    EXPECT_EQ(lines_with(loaded, "left").size(), 1u) << loaded;
}
