// The names of the fixture game data set (fixture_content.h builds it): its package images, the
// files inside them and the sound ids of each program's lists. Apart from the builder, so that
// tests read them without its drawing and encoding libraries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fixture_content {

constexpr int kPrograms = 4;
constexpr int kGroups = 6;
inline const char* const kProgramNames[kPrograms] = {"game", "engine_b", "engine_c", "menu"};
inline const char* const kGroupNames[kGroups] = {"sound0", "sound1", "image", "data", "picture", "scene"};
constexpr int kMenuProgram = 3;
constexpr int kMenuImages = 16;

// The name of the image of group g of program p (the loaders' image-path format makes the path).
inline std::string package_name(int g, int p) { return std::string(kProgramNames[p]) + "/" + kGroupNames[g]; }
inline bool package_exists(int g, int p) { return g < 4 || p != kMenuProgram; }

// The start-up menu's image i inside its group-2 package.
inline std::string menu_image_name(int i) {
    char n[32];
    snprintf(n, sizeof n, "menu%02d.tex", i);
    return n;
}

// The main game's numbered pictures 1..kGamePictures inside its group-4 package.
constexpr int kGamePictures = 3;
inline std::string game_picture_name(int n) {
    char name[32];
    snprintf(name, sizeof name, "pic%04d.tex", n);
    return name;
}

// The sound file of id `id` of program p, named as the file layer's embedded tables name it:
// "bgm<p>_<id>", "se<p>_<id>", four digits.
inline std::string sound_name(bool effect, int p, uint32_t id) {
    char n[32];
    snprintf(n, sizeof n, "%s%d_%04u", effect ? "se" : "bgm", p, id);
    return n;
}
inline std::string sound_path(bool effect, int p, uint32_t id) {
    return std::string("sound/") + (effect ? "se" : "bgm") + std::to_string(p) + "/" + sound_name(effect, p, id) + ".snd";
}
// Music and effects of each program's lists, ascending (the lists are searched by halves): the
// menu plays music 22 and effects 2, 4 and 10; the main game its music room's music 1..25, its
// music selection's 32..37 and the interface sounds 4, 10, 130 and 132; Engine B its music 1, 18
// (the extras menu's) and 34 (its title's) and the interface sounds 4, 10, 21, 130 and 132; Engine
// C its interface sounds, its title's two logo cues 641 and 642, its music 6, 11, 12 and 14, the
// board game's effects, channel sounds and two roll tunes.
inline std::vector<uint32_t> sound_ids(bool effect, int p) {
    std::vector<uint32_t> ids;
    if (p == kMenuProgram) ids = effect ? std::vector<uint32_t>{2, 4, 10} : std::vector<uint32_t>{22};
    else if (p == 0 && !effect) {
        for (uint32_t id = 1; id <= 25; id++) ids.push_back(id);
        for (uint32_t id = 32; id <= 37; id++) ids.push_back(id);
    } else if (p == 0) ids = {1, 2, 4, 10, 130, 132};
    else if (p == 1) ids = effect ? std::vector<uint32_t>{1, 2, 4, 10, 21, 130, 132} : std::vector<uint32_t>{1, 18, 34};
    else if (p == 2)
        ids = effect ? std::vector<uint32_t>{1,  2,  3,  4,  5,   6,   8,   9,   12,  14,  15,  22,  24,  25,  28,
                                             29, 30, 102, 106, 110, 113, 115, 268, 280, 300, 414, 622, 629, 641, 642}
                     : std::vector<uint32_t>{1, 6, 11, 12, 14};
    else ids = effect ? std::vector<uint32_t>{1, 2} : std::vector<uint32_t>{1};
    std::sort(ids.begin(), ids.end());
    return ids;
}
// The two table files each program's start-up builds again: the music list, then the effect list.
inline const char* const kMusicTable = "table/sound_groups.tbl";
inline const char* const kEffectTable = "table/sound_names.tbl";
inline const char* const kFontFile = "font/fixture.fnt";
inline const char* const kSplashPictures[] = {"splash00.qwpl", "splash01.qwpl", "splash02.qwpl"};
inline const char* const kLoadingPicture = "loading.dds";
inline const char* const kLabelPicture = "label.tga";
// Each game program's effect file, in its group-2 package.
inline const char* const kEffectFile = "effect/boot.fxr";
// Engine B's start-up files: its four UI pictures and the framed boxes' fill and frame pictures
// in its group-2 package, its two fonts (info, glyph blocks 0..2, spacing table; cell advances in
// virtual units at 100 %) and its pair table in its group-3 package.
inline const char* const kEngbUiPictures[4] = {"engb/ui0.tex", "engb/ui1.tex", "engb/ui2.tex", "engb/ui3.tex"};
inline const char* const kEngbFillPictures[3] = {"engb/fill0.tex", "engb/fill1.tex", "engb/fill2.tex"};
inline const char* const kEngbFramePictures[3] = {"engb/frame0.tex", "engb/frame1.tex", "engb/frame2.tex"};
inline const char* const kEngbFontFiles[2][5] = {
    {"engb/font0.inf", "engb/font0.gb0", "engb/font0.gb1", "engb/font0.gb2", "engb/font0.spc"},
    {"engb/font1.inf", "engb/font1.gb0", "engb/font1.gb1", "engb/font1.gb2", "engb/font1.spc"}};
// The engine stands a glyph's cell, 32 units high at 100 % (24 as the application draws it, 2
// lower), on the text's y plus the advance: an advance of 28 hangs both fonts' letters, a tenth of
// the cell under its top, from the y a text is drawn at.
constexpr int kEngbFontAdvance[2] = {28, 28};
inline const char* const kEngbPairTable = "engb/pairs.tbl";
// Its two script programs, assembled from tools/fixture_data/scripts/ by the build, in its group-3
// package.
inline const char* const kEngbScripts[2] = {"engb/script0.bin", "engb/script1.bin"};
inline const char* const kEngbScriptSources[2] = {"engb_story.txt", "engb_side.txt"};
// Its text table (group 3) and the pictures its scripts give widgets, layers and objects by
// number (group 2).
inline const char* const kEngbTextTable = "engb/texts.tbl";
inline const char* const kEngbPartPictures[4] = {"engb/widget0001.tex", "engb/layer0001.tex", "engb/layer0002.tex",
                                                 "engb/object0001.tex"};
// Its chart files 1 and 2 (group 3) and the chart's picture (group 2).
inline const char* const kEngbChartFile = "engb/chart01.bin";
inline const char* const kEngbChartFile2 = "engb/chart02.bin";
inline const char* const kEngbChartPicture = "engb/chart.tex";
// The board screen's data file (group 3) and its tile and overlay pictures (group 2).
inline const char* const kEngbBoardFile = "engb/board.bin";
inline const char* const kEngbBoardPictures[2] = {"engb/board_tiles.tex", "engb/board_overlay.tex"};
// The main game's text table and its three fonts' glyph maps, face data and bearing tables, in its
// group-3 package.
inline const char* const kP0TextTable = "p0/texts.tbl";
// Its bank table: the pair flags of the scripts' numbered messages, {entry, line}.
inline const char* const kP0BankTable = "p0/pairs.tbl";
struct P0Pair {
    int32_t entry;
    uint8_t line;
};
inline const P0Pair kP0Pairs[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {2, 1},
                                  {3, 1}, {4, 1}, {4, 2}, {6, 1}, {6, 2}, {8999, 1}};
inline const char* const kP0FontFiles[3][3] = {{"p0/font0.map", "p0/font0.face", "p0/font0.brg"},
                                               {"p0/font1.map", "p0/font1.face", "p0/font1.brg"},
                                               {"p0/font2.map", "p0/font2.face", "p0/font2.brg"}};
constexpr int kP0FontCells[3] = {18, 16, 10};
// Its UI atlases (256 x 256 units at 4 texels a unit), box skins (96 x 96 units: corners and edges
// in 32-unit cells, a thin frame line next to the box) and box fills, in the same package.
inline const char* const kP0AtlasFiles[2] = {"p0/ui_atlas1.tex", "p0/ui_atlas2.tex"};
inline const char* const kP0BoxSkinFiles[3] = {"p0/box_skin0.tex", "p0/box_skin1.tex", "p0/box_skin2.tex"};
inline const char* const kP0BoxFillFiles[3] = {"p0/box_fill0.tga", "p0/box_fill1.tga", "p0/box_fill2.tga"};
constexpr int kP0AtlasTexels = 1024, kP0SkinTexels = 384, kP0FillTexels = 64;
// The map data and layout files, the name entry's picture, the map's frame and plate pictures
// (interface tables A and B), and the sprite images the map uses (the overlay is image 86).
inline const char* const kP0MapFile = "p0/maps.bin";
inline const char* const kP0NamePicture = "p0/name_entry.tex";
inline const char* const kP0MapLayout = "p0/map_layout.bin";
inline const char* const kP0MapPictures[2] = {"p0/map_frame.tex", "p0/map_plate.tex"};
constexpr int kP0MapImages[4] = {86, 1001, 1002, 1003};
inline std::string p0_sprite_name(int image) {
    char name[32];
    snprintf(name, sizeof name, "p0/sprite%04d.tex", image);
    return name;
}
// Its later screens' files: the collection list, its background and entry pictures (one number),
// the scenario list with its nine pictures and atlas, the music room's atlas, the scene replay's
// background and atlas, the scene chart's texture and its chapters' files (1..9), and the
// numbered pictures its screens show in picture slot 5.
inline const char* const kP0CollectionFile = "p0/collection.bin";
inline const char* const kP0CollectionBackground = "p0/collection_bg.tex";
inline std::string p0_album_name(int n) {
    char name[32];
    snprintf(name, sizeof name, "p0/album%04d.tex", n);
    return name;
}
inline const char* const kP0ScenarioFile = "p0/scenarios.bin";
inline std::string p0_scenario_picture(int k) { return "p0/scenario" + std::to_string(k) + ".tex"; }
inline const char* const kP0ScenarioAtlas = "p0/scenario_atlas.tex";
inline const char* const kP0MusicAtlas = "p0/music_atlas.tex";
inline const char* const kP0ReplayPictures[2] = {"p0/replay_bg.tex", "p0/replay_atlas.tex"};
inline const char* const kP0ChartTexture = "p0/chart.tex";
inline std::string p0_chart_file(int chapter) { return "p0/chart" + std::to_string(chapter) + ".bin"; }
constexpr int kP0SlotPictures[6] = {5556, 5557, 5558, 5560, 9700, 9559};
// The title's pictures in slots 5, 4, 3 and 1 and its menu sheet (slot 0), the music selection's
// backdrop, the title's viewer picture and badge, and the music selection's two pictures.
constexpr int kP0TitlePictures[5] = {5567, 5568, 5565, 5555, 5564};
constexpr int kP0TitleSheet = 5569;
inline const char* const kP0TitleTextures[2] = {"p0/title_viewer.tex", "p0/title_badge.tex"};
inline const char* const kP0TunePictures[2] = {"p0/tunes_panel.tex", "p0/tunes.tex"};

// Its two script program images, assembled from scripts/p0_boot.txt and scripts/p0_story.txt, the
// first with the tour of the script commands (scripts/p0_tour.txt) after them.
inline const char* const kP0ScriptFiles[2] = {"p0/script0.bin", "p0/script1.bin"};
inline const char* const kP0ScriptSources[2] = {"p0_boot.txt", "p0_story.txt"};
inline const char* const kP0TourSource = "p0_tour.txt";
// The boxes' colours by kind: the skin's border and its inner edge, the fill. Kind 0, the panels,
// lists, popups and notices of the screens, hides what lies under it, as does kind 1, the map's
// bar of a menu entry's line over the plates; kind 2, the story's message window, is the same box
// as kind 0 over a fill that lets the scene show through.
struct P0BoxColours {
    uint8_t border[4], edge[4], fill[4];
};
inline const P0BoxColours kP0BoxColours[3] = {{{230, 230, 240, 255}, {90, 100, 150, 255}, {20, 30, 70, 255}},
                                              {{240, 210, 120, 255}, {140, 90, 40, 255}, {60, 40, 20, 255}},
                                              {{230, 230, 240, 255}, {90, 100, 150, 255}, {20, 30, 70, 200}}};
// Its texts: an id, a term, its reading over the term's first characters, and a line about it.
struct P0Text {
    uint16_t id;
    const char* term;
    const char* reading;
    uint8_t covered;     // characters of the term under the reading
    const char* rest;    // the reading of the term's other characters
};
// A reading as wide as the term's characters under it at most (the page spreads a narrower one
// over them, a letter to an equal share of their width): about three letters over two full-width
// characters, two over one. The spread sets each letter at the same pitch, so a reading the
// screens show spreads evenly only in letters of one width: the second reading of term 1, which
// the tour marks, has no narrow (i, l, t) or wide (m, w) letter, and a blank parts it from the
// first.
inline const P0Text kP0Texts[] = {
    {1, "lantern", "lan", 2, " beacon"},
    {2, "harbour", "har", 2, "boat port"},
    {3, "archive", "ar", 1, "old papers"},
    {4, "compass", "com", 2, "north way"},
    {5, "meadow", "mea", 2, "grassy"},
    {6, "signal", "sig", 2, "beacon"},
};
// Engine C's files in its group-2 package: the post-load set-up's pictures of its scenes, its
// script program and group 1's key table, and the text table its scene parts install.
inline const char* const kEngcPictures[] = {
    "engc/title_view.tex",       "engc/title_corner.tga",       "engc/fx.tga",           "engc/screen_a.tga",
    "engc/screen_b.tga",     "engc/collection_a.tga", "engc/collection_b.tga", "engc/title_menu.tex",
    "engc/title_menus.tex",       "engc/title_strip.tga",       "engc/select_bg.tga",    "engc/select_icons.tex",
    "engc/settings_a.tga",   "engc/settings_b.tga",    "engc/menu4_a.tga",      "engc/menu4_b.tga",
};
// The title's five pictures among them: the viewer and corner pictures, the two menu sheets and
// the strip.
inline const char* const kEngcTitlePictures[5] = {"engc/title_view.tex", "engc/title_corner.tga", "engc/title_menu.tex",
                                                  "engc/title_menus.tex", "engc/title_strip.tga"};
// The scenario select's background (480 x 272) and its icon sheet (icons, badges), two of the
// pictures above.
inline const char* const kEngcSelectPictures[2] = {"engc/select_bg.tga", "engc/select_icons.tex"};
// The collection's grid and detail pages and the settings scene's two pages, four more of them.
inline const char* const kEngcCollectionPages[2] = {"engc/collection_a.tga", "engc/collection_b.tga"};
inline const char* const kEngcSettingsPages[2] = {"engc/settings_a.tga", "engc/settings_b.tga"};
// The collection table, and scenario 2: its entry file (two records: scenario 2, and scenario 3
// that needs flag 70), its picture and message table, and its five files, its script assembled
// from scripts/engc_scenario02.txt.
inline const char* const kEngcCollectionTable = "engc/collection.bin";
// The save and load scene's background, and the collection entries' pictures by number.
inline const char* const kEngcSaveBackground = "engc/save_bg.tga";
inline const char* const kEngcCollectionPicture = "engc/collection%03d.tga";
// The music room's track file, its backdrop (480 x 272) and its parts sheet.
inline const char* const kEngcMusicFiles[3] = {"engc/music.bin", "engc/music_bg.tga", "engc/music_parts.tga"};
inline const char* const kEngcScenarioEntry = "engc/pack02.bin";
inline const char* const kEngcScenarioPicture = "engc/scenario02.tex";
inline const char* const kEngcScenarioKeys = "engc/keys02.tbl";
// Scenarios 3 to 11 have their entry files, pictures and message tables by these patterns.
inline const char* const kEngcScenarioEntryPattern = "engc/pack%02d.bin";
inline const char* const kEngcScenarioPicturePattern = "engc/scenario%02d.tex";
inline const char* const kEngcScenarioKeysPattern = "engc/keys%02d.tbl";
constexpr int kEngcLastScenario = 11;
// Scenario n's status flag and progress variable: kEngcScenarioStatusFlag + n and
// kEngcScenarioProgressVar + n, both of the system bank. The status flags lie clear of the flags
// the scenario select raises as it opens (6402, 6499, 6408 to 6415).
constexpr int kEngcScenarioStatusFlag = 6420, kEngcScenarioProgressVar = 16;
inline const char* const kEngcScenarioFiles[5] = {"engc/s02_script.bin", "engc/s02_text.bin", "engc/s02_anim.bin",
                                                  "engc/s02_data.bin", "engc/s02_chart.bin"};
inline const char* const kEngcScenarioSource = "engc_scenario02.txt";
constexpr int32_t kEngcScenarioScript = 20001;
// Scenario 1, the story a new game on the title starts (script 10001): its five files, its script
// assembled from scripts/engc_scenario01.txt, and the animation file scenarios 0 and 1 share.
inline const char* const kEngcStoryFiles[5] = {"engc/s01_script.bin", "engc/s01_text.bin", "engc/s01_anim.bin",
                                               "engc/s01_data.bin", "engc/s01_chart.bin"};
inline const char* const kEngcStorySource = "engc_scenario01.txt";
inline const char* const kEngcStoryCommonAnim = "engc/s_common_anim.bin";
constexpr int32_t kEngcStoryScript = 10001;
// The collection's entries: number, scenario id, title and text lines.
struct EngcCollectionEntry {
    uint32_t number;
    uint16_t scenario;
    const char* title;
    const char* lines[3];
};
inline const EngcCollectionEntry kEngcCollection[] = {
    {1, 2, "Old lantern", {"Found by the gate.", "It still burns.", nullptr}},
    {2, 2, "River stone", {"Smooth and cold.", nullptr, nullptr}},
    {5, 3, "Harbour map", {"The way to the ships.", nullptr, nullptr}},
};
// The chart scene's backdrop and marks sheet (two of the pictures above), and scenario 0's chart.
inline const char* const kEngcChartPictures[2] = {"engc/screen_a.tga", "engc/screen_b.tga"};
inline const char* const kEngcChartFile = "engc/chart00.bin";
// The node-chart screen's chart file 0 and its sprite sheet.
inline const char* const kEngcNodeChartFile = "engc/nchart00.bin";
inline const char* const kEngcNodeChartSheet = "engc/nchart.tga";
// The parts' files: the five interface textures (the first is also the loading picture), the
// three frame borders and fills, the glyph tables (font 0's colour ramps and bearings, then font
// 1's), and pictures of the layers, planes and objects by number with the fallback picture.
inline const char* const kEngcUiTextures[5] = {"engc/ui0.tex", "engc/ui1.tex", "engc/ui2.tga", "engc/ui3.tga",
                                               "engc/ui4.tga"};
inline const char* const kEngcFrameTextures[6] = {"engc/frame0.tex", "engc/frame1.tex", "engc/frame2.tex",
                                                  "engc/fill0.tga",  "engc/fill1.tga",  "engc/fill2.tga"};
inline const char* const kEngcGlyphTables[4] = {"engc/font_a.tbl", "engc/font_b.tbl", "engc/font_c.tbl",
                                                "engc/font_d.tbl"};
inline const char* const kEngcPartPictures[] = {"engc/layer0001.tga", "engc/layer0002.tga", "engc/plane001.tga",
                                                "engc/plane002.tga",  "engc/object0001.tga", "engc/object0002.tga",
                                                "engc/noimage.tga"};
// Engine C's task tree pictures: the title's two pictures, the slot choosers' interface sheet and
// per record kind a row icon and a portrait.
inline const char* const kTaskTitlePictures[2] = {"tasks/title_a.tex", "tasks/title_b.tex"};
inline const char* const kTaskUiSheet = "tasks/ui_sheet.tex";
inline const char* const kTaskKindIcons[8] = {"tasks/kind_icon0.tex", "tasks/kind_icon1.tex", "tasks/kind_icon2.tex",
                                              "tasks/kind_icon3.tex", "tasks/kind_icon4.tex", "tasks/kind_icon5.tex",
                                              "tasks/kind_icon6.tex", "tasks/kind_icon7.tex"};
inline const char* const kTaskPortraits[8] = {"tasks/portrait0.tex", "tasks/portrait1.tex", "tasks/portrait2.tex",
                                              "tasks/portrait3.tex", "tasks/portrait4.tex", "tasks/portrait5.tex",
                                              "tasks/portrait6.tex", "tasks/portrait7.tex"};
// The board's pictures: the board sheet, the gauge cover, the piece pictures by number, the
// marker, the button guides, the token and the notices' label atlas.
inline const char* const kTaskBoardSheet = "tasks/board.tex";
inline const char* const kTaskBoardSecond = "tasks/board_b.tex";
inline const char* const kTaskPieces[7] = {"tasks/piece0.tex", "tasks/piece1.tex", "tasks/piece2.tex", "tasks/piece3.tex",
                                           "tasks/piece4.tex", "tasks/piece5.tex", "tasks/piece6.tex"};
inline const char* const kTaskMarker = "tasks/marker.tex";
// The flash a thrown die blinks with: drawn over the die's face, it leaves the number clear.
inline const char* const kTaskDieFlash = "tasks/die_flash.tex";
inline const char* const kTaskGuide = "tasks/guide.tex";
inline const char* const kTaskToken = "tasks/token.tex";
inline const char* const kTaskLabelAtlas = "tasks/label.tex";
// The root's preloads that no task draws: the frame, the cards and the dialog.
inline const char* const kTaskFrame = "tasks/frame.tex";
inline const char* const kTaskCards[7] = {"tasks/card0.tex", "tasks/card1.tex", "tasks/card2.tex", "tasks/card3.tex",
                                          "tasks/card4.tex", "tasks/card5.tex", "tasks/card6.tex"};
inline const char* const kTaskDialog = "tasks/dialog.tex";
// The counter-loss notice's banner and the roll screens' three pictures.
inline const char* const kTaskBanner = "tasks/banner.tex";
inline const char* const kTaskRollPictures[3] = {"tasks/roll_a.tex", "tasks/roll_b.tex", "tasks/roll_c.tex"};
// The entry stage's button-icon sheets: the two the query chooses between, and the second sheet.
inline const char* const kTaskEntryIconsAlt = "tasks/entry_icons_x.tex";
inline const char* const kTaskEntryIcons = "tasks/entry_icons.tex";
inline const char* const kTaskEntryButtons = "tasks/entry_buttons.tex";
// The board game's fade layers' picture.
inline const char* const kTaskFade = "tasks/fade.dds";
// The records viewer's button prompts (for the two controller layouts): the confirm, up-and-down
// and back buttons' icons, 24 x 20 units from (4, 7), (4, 31) and (4, 57).
inline const char* const kTaskPrompts[2] = {"help/prompt_a.dds", "help/prompt_b.dds"};
// The records viewer's page pictures: the controls, the gallery's cells and the menus.
inline const char* const kTaskPagePictures[3] = {"help/controls.dds", "help/gallery.dds", "help/menus.dds"};
inline const char* const kEngcScript = "engc/script.bin";
// Its main script program, assembled from scripts/engc_story.txt.
inline const char* const kEngcScriptSource = "engc_story.txt";
// Its second script program (program B), assembled from scripts/engc_side.txt.
inline const char* const kEngcScriptB = "engc/script_b.bin";
inline const char* const kEngcScriptBSource = "engc_side.txt";
inline const char* const kEngcKeyTable = "engc/keys1.tbl";
inline const char* const kEngcTextTable = "engc/texts.tbl";
// Group 1's keys {key, kind, sub-key}, sorted.
struct EngcKey {
    uint32_t key;
    uint8_t kind, sub;
};
inline const EngcKey kEngcKeys[] = {{10001, 1, 0}, {10001, 1, 1}, {10002, 1, 0}, {10010, 0, 0}, {10020, 1, 0}};
// The text table's entries: an id and its three texts (a term and its two readings, each short
// enough to stand over its share of the term's characters at the readings' size).
struct EngcText {
    uint16_t id;
    const char* a;
    const char* b;
    const char* c;
};
inline const EngcText kEngcTexts[] = {
    {1, "Lantern", "a light", "by hand"},
    {2, "Harbour", "ships", "wait here"},
    {40, "Archive", "papers", "kept in order"},
    {800, "Bay", "a shore", "its bend"},
};

// The game's text form of plain ASCII: each character, then a filler byte.
inline std::string p0_text(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, ' '};
    return out;
}

// The full-width Shift-JIS form of plain ASCII (letters, digits, the space and a few signs): two
// bytes a character, whole units where a layout walks the text in units and one character each
// where a message prints it, for the texts that reach both (names, terms).
inline std::string full_width(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        int code = 0;
        if (c >= 'A' && c <= 'Z') code = 0x8260 + (c - 'A');
        else if (c >= 'a' && c <= 'z') code = 0x8281 + (c - 'a');
        else if (c >= '0' && c <= '9') code = 0x824F + (c - '0');
        else if (c == ' ') code = 0x8140;
        else if (c == ',') code = 0x8143;
        else if (c == '.') code = 0x8144;
        else if (c == '?') code = 0x8148;
        else if (c == '!') code = 0x8149;
        else throw "no full-width form for a character of the text";
        out += (char)(code >> 8);
        out += (char)(code & 0xff);
    }
    return out;
}

}  // namespace fixture_content
