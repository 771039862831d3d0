// The fixture game data set the build writes next to the executable: the build configuration
// describes it, and every file the game's records name is found through the game's own package
// loaders and accepted by its reader (textures, fonts, tables, sounds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "game/app/program_files.h"
#include "game/effects/fx.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/gfx/gfx_textures.h"
#include "game/program0/map_data.h"
#include "game/program0/message_page.h"
#include "game/program0/chart.h"
#include "game/program0/collection.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/scenario.h"
#include "game/program0/title.h"
#include "game/program0/script.h"
#include "game/program0/program0.h"
#include "game/packages/pkg_data.h"
#include "game/packages/pkg_fs.h"
#include "game/packages/pkg_loader.h"
#include "game/program0/screens/fade.h"
#include "game/program0/screens/frames.h"
#include "game/program0/screens/text_queue.h"
#include "game/program0/screens/text_table.h"
#include "game/sound/sound.h"
#include "game/textures/gtex_font.h"
#include "game/textures/gtex_image.h"
#include "game/util/banks.h"
#include "game/util/boot_steps.h"
#include "game/util/file_calls.h"
#include "game/util/gutil_data.h"
#include "game/util/mode_frame.h"
#include "game/util/picture_slots.h"
#include "game/util/sound_table.h"
#include "game/util/splash.h"
#include "game/util/table_file.h"
#include "game/tasks/ncls_entry.h"
#include "game/tasks/ncls_task.h"
#include "runtime/core/memory.h"
#include "runtime/loader/build_config.h"
#include "tests/game/services/gsys_env.h"
#include "tests/tools/fixture_files.h"
#include "tools/fixture_data/fixture_names.h"
#include "runtime/fs/romfs_image.h"
#include "tools/script_asm/script_asm.h"

namespace fc = fixture_content;
using namespace fixture_files;

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new FixtureEnv);

TEST(fixture_data, the_build_configuration_describes_it) {
    const std::string index = read_file(kBuild + "/romfs-index.bin"), image = read_file(kBuild + "/romfs/romfs.bin");
    ASSERT_GE(index.size(), 24u);
    EXPECT_EQ(index.substr(0, 8), std::string("QVZRFS1\0", 8));
    EXPECT_EQ(romfs_build_sha256(index), rt_romfs_build.index_sha256);
    EXPECT_EQ(le(index, 8, 8), rt_romfs_build.count);
    EXPECT_EQ(image.size(), rt_romfs_build.image_size);
    EXPECT_EQ(romfs_build_sha256(image), rt_romfs_build.image_sha256);
    // 22 package images and the fixture movies.
    size_t packages = 0, movies = 0;
    for (const RomfsBuildFile& f : build_files()) {
        packages += f.path.rfind("pkg/", 0) == 0;
        movies += f.path.rfind("stream/movie/", 0) == 0 && f.path.size() > 18 &&
                  f.path.compare(f.path.size() - 5, 5, ".webm") == 0;
    }
    EXPECT_EQ(packages, 22u);
    EXPECT_GE(movies, 1u);
}

TEST(fixture_data, the_menu_images_are_pictures_of_the_screen) {
    Package menu(2, fc::kMenuProgram);
    struct Case {
        int image, w, h;
    };
    // The backgrounds fill the 1920 x 1080 screen; the three items are one size.
    const Case cases[] = {{0, 1920, 1080}, {4, 1920, 1080}, {9, 840, 300}, {10, 840, 300}, {14, 840, 300}};
    for (int i = 0; i < fc::kMenuImages; i++) {
        char name[32];
        snprintf(name, sizeof name, gutil_data().menu_image_format, i);
        std::string file = menu.load(name);
        ASSERT_FALSE(file.empty()) << name;
        Decoded d(file);
        ASSERT_TRUE(d.ok) << name;
        EXPECT_EQ(d.image->format, GTEX_FORMAT_RGBA8) << name;
        EXPECT_EQ(d.image->ops, d.image->width * d.image->height * 4 > 256 * 1024 ? &gtex_qwpl_class : &gtex_tga_class)
            << name;
        for (const Case& c : cases) {
            if (c.image == i) {
                EXPECT_EQ(std::make_pair((int)d.image->width, (int)d.image->height), std::make_pair(c.w, c.h)) << name;
            }
        }
        if (i == 0) {
            // The gradient's two ends, top row first, in corners no disc reaches.
            EXPECT_TRUE(same(d.at(1919, 0), {12, 24, 64, 255}));
            EXPECT_TRUE(same(d.at(1919, 1079), {70, 20, 90, 255}));
        }
        if (i == 10) {
            EXPECT_TRUE(same(d.at(2, 150), {255, 255, 255, 255})) << "the highlight bar on the left";
        }
    }
}

TEST(fixture_data, every_package_of_every_program_is_mounted_with_its_entries) {
    size_t found = 0;
    for (int p = 0; p < kFilePrograms; p++)
        for (int g = 0; g < kFileGroups; g++) {
            if (!file_group_names[g][p]) continue;
            EXPECT_EQ(fc::package_name(g, p), file_group_names[g][p]);
            const std::string path = image_path(g, p);
            const PackageArchive* a = nullptr;
            for (uint64_t i = 0; i < pkg_file_system->archives.count; i++)
                if (path == pkg_file_system->archives.items[i].path.text) a = &pkg_file_system->archives.items[i];
            ASSERT_NE(a, nullptr) << path;
            EXPECT_NE(a->table, nullptr) << path << " is refused";
            EXPECT_NE(file_group_loaders[g][p], nullptr);
            found++;
        }
    EXPECT_EQ(found, 22u);
}

TEST(fixture_data, sounds_follow_the_sound_bank_names) {
    for (int p = 0; p < fc::kPrograms; p++)
        for (int t = 0; t < 2; t++) {
            const bool effect = t == 1;
            Package pkg(effect ? 0 : 1, p);
            const std::vector<uint32_t> ids = fc::sound_ids(effect, p);
            const PkgSoundName* names = pkg_data().sound_tables[p][t].entries;
            const PkgSoundName* end = names + kPkgSoundCounts[p][t];
            for (size_t i = 0; i < ids.size(); i++) {
                // Every sound a program plays has a name in its table, or its file is never opened.
                const PkgSoundName* e = std::find_if(names, end, [&](const PkgSoundName& n) { return n.id == (int32_t)ids[i]; });
                ASSERT_NE(e, end) << "program " << p << (effect ? " effect " : " music ") << ids[i] << " has no name";
                char path[96];
                snprintf(path, sizeof path, effect ? gutil_data().effect_path[p] : gutil_data().music_path[p], e->name);
                const std::string f = pkg.load(path);
                ASSERT_GE(f.size(), kSoundFileHeader) << path;
                SoundFileHeader h;
                memcpy(&h, f.data(), sizeof h);
                EXPECT_EQ(h.format, (uint32_t)kSoundMemory) << path;
                EXPECT_EQ(h.body_size, f.size() - kSoundFileHeader) << path;
                EXPECT_EQ(h.sample_rate, 32000) << path;
                EXPECT_EQ(h.stereo, effect ? 0 : 1) << path;
                EXPECT_EQ(h.loop_end, effect ? 0u : h.sample_count) << path << ": music loops";
            }
        }
}

TEST(fixture_data, sound_lists_tables_and_fonts_load) {
    for (int p = 0; p < fc::kPrograms; p++) {
        Package data(3, p);
        for (int t = 0; t < 2; t++) {
            const std::string f = data.load(t ? kTableBName : kTableAName);
            TableFile table{};
            ASSERT_TRUE(gutil_table_parse(&table, f.data(), f.size())) << p;
            const std::vector<uint32_t> ids = fc::sound_ids(t == 1, p);
            ASSERT_EQ(table.record_count, ids.size());
            std::set<uint32_t> listed;
            for (size_t i = 0; i < ids.size(); i++) {
                const auto* e = (const SoundListEntry*)(table.records + i * kTableRecordSize);
                EXPECT_EQ(e->id, ids[i]);
                EXPECT_EQ(e->load_slot, i);
                listed.insert(e->id);
            }
            // What the board game's tasks play: effects and channel sounds share the effect list.
            const std::vector<uint32_t> board = t ? std::vector<uint32_t>{1,   2,   3,   5,   6,   8,   9,   12,  14,  15,
                                                                          22,  24,  25,  28,  29,  30,  102, 106, 110, 113,
                                                                          115, 268, 280, 300, 414, 622, 629}
                                                  : std::vector<uint32_t>{12, 14};
            if (p == 2) {
                for (uint32_t id : board) EXPECT_TRUE(listed.count(id)) << (t ? "effect " : "music ") << id;
            }
            // The game finds each one by halving the list, which holds only on ascending ids.
            SoundList list{(SoundListEntry*)table.records, table.record_count};
            for (uint32_t id : ids) EXPECT_NE(gutil_snd_list_find(&list, id), nullptr) << p << (t ? " effect " : " music ") << id;
            gutil_table_destruct(&table);
        }
        Package text(p == fc::kMenuProgram ? 3 : 5, p);
        const std::string f = text.load(fc::kFontFile);
        GameFont font;
        gtex_font_construct(&font);
        gtex_font_load_memory(&font, f.data(), f.size());
        ASSERT_EQ(font.loaded, 1) << p;
        EXPECT_GT(font.glyph_count, 0x7e - 0x20 + 1);
        EXPECT_EQ(font.columns, 16u);
        // ASCII, and past it the full-width forms by their UTF-8 bytes (U+FF11, the full-width
        // digit one, is EF BC 91) and the full-width colon; each glyph is found by its code.
        for (uint64_t code : {(uint64_t)'A', (uint64_t)'~', (uint64_t)0xEFBC91, (uint64_t)0xEFBC9A, (uint64_t)0xE38080}) {
            const GlyphInfo* g = font.ops->glyph_info_for_code(&font, code);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->code, code) << std::hex << code;
            if (code != 0xE38080) {
                EXPECT_GT(g->width, 0) << std::hex << code;
            }
        }
        gtex_font_destruct(&font);
    }
}

// The main game's text table and fonts under the names its data record gives, in its group-3
// package, accepted by the checks and usable: a term looked up, its characters measured.
TEST(fixture_data, the_main_games_text_table_and_fonts_load) {
    Package data(3, 0);
    const P0Data& d = p0_data();
    EXPECT_STREQ(d.text_table_file, fc::kP0TextTable);
    auto block = [](const std::string& f) {
        void* b = gmem_alloc(f.size());
        memcpy(b, f.data(), f.size());
        return b;
    };
    const std::string table = data.load(d.text_table_file);
    ASSERT_EQ(scr_text_table_problem((const uint8_t*)table.data(), table.size()), nullptr);
    ASSERT_TRUE(scr_text_table_set(block(table), (uint32_t)table.size()));
    for (int font = 0; font < 3; font++) {
        std::string f[3];
        for (int k = 0; k < 3; k++) {
            EXPECT_STREQ(d.font_files[font][k], fc::kP0FontFiles[font][k]);
            f[k] = data.load(d.font_files[font][k]);
            ASSERT_FALSE(f[k].empty()) << d.font_files[font][k];
        }
        ASSERT_TRUE(scr_font_register(font, block(f[0]), (uint32_t)f[0].size(), block(f[1]), (uint32_t)f[1].size(),
                                      block(f[2]), (uint32_t)f[2].size()))
            << font;
        EXPECT_EQ(scr_char_cell_width(0x2041, 100, font), fc::kP0FontCells[font] - (font == 2 ? 1 : 0)) << font;
    }
    for (const fc::P0Text& t : fc::kP0Texts) {
        char term[64] = {};
        scr_text_copy_by_id(t.id, term, sizeof term);
        EXPECT_EQ(std::string(term), fc::full_width(t.term));
        EXPECT_EQ(scr_text_entry_byte24(t.id), t.covered);
        // Proportional: narrower than a cell a character, wider than nothing.
        const int32_t w = scr_text_width(term, 100, 0);
        EXPECT_GT(w, 0) << t.term;
        EXPECT_LT(w, fc::kP0FontCells[0] * (int32_t)strlen(t.term)) << t.term;
    }
    EXPECT_EQ(scr_char_cell_width(0x6082, 100, 1), fc::kP0FontCells[1]) << "a full-width letter fills its cell";
    scr_font_table_release();
    scr_text_table_release();
}

// The main game's two script programs: the names its data gives, images the disassembler reads
// back to the same bytes, the boot script and the story entry in their slots, each running to its
// end with text on the page (the story through its choice).
// Every album page with a picture: its first strip (the picture's 76 rows from row 0, its name)
// ends above y 74, where the page's first line's letters start (its pen at y 75), so that no line
// stands in the name's band.
TEST(fixture_data, the_album_s_name_strips_end_above_the_first_line) {
    Package data(3, 0);
    const std::string file = data.load(fc::kP0CollectionFile);
    ASSERT_GE(file.size(), 4u);
    const auto u16 = [&](size_t at) { return (uint16_t)((uint8_t)file[at] | (uint8_t)file[at + 1] << 8); };
    const auto u32 = [&](size_t at) { return (uint32_t)u16(at) | (uint32_t)u16(at + 2) << 16; };
    const uint32_t count = u32(0);
    ASSERT_LE(4 + 8 * (size_t)count, file.size());
    int pages = 0;
    for (uint32_t i = 0; i < count; i++) {
        const size_t r = u32(8 + 8 * i);
        ASSERT_LE(r + 72, file.size());
        const int strips = (int16_t)u16(r + 4);
        for (int j = 0; j < strips; j++) {
            const size_t st = r + 72 + 20 * (size_t)j;
            ASSERT_LE(st + 20, file.size());
            if ((int16_t)u16(st + 12) != 0) continue;   // not the name's strip
            ++pages;
            EXPECT_LE((int16_t)u16(st + 2) + 76, 74) << "entry " << i + 1 << "'s name strip";
        }
    }
    EXPECT_EQ(pages, 20) << "one name strip on each of the 20 pages with a picture";
}

TEST(fixture_data, the_main_games_scripts_load_and_run) {
    Package data(3, 0);
    const P0Data& d = p0_data();
    std::string image[2];
    for (int k = 0; k < 2; k++) {
        EXPECT_STREQ(d.script_files[k], fc::kP0ScriptFiles[k]);
        image[k] = data.load(d.script_files[k]);
        ASSERT_FALSE(image[k].empty()) << d.script_files[k];
        std::string text, again, err;
        ASSERT_TRUE(script_disassemble(script_dialect_p0(), image[k], &text, &err)) << err;
        ASSERT_TRUE(script_assemble(script_dialect_p0(), text, &again, &err)) << err;
        EXPECT_EQ(again, image[k]);
        if (k == 1) {
            // The story's parts: a ruby and a name in its messages, a choice, a picture, a sprite and
            // a tune, whose files are in the program's packages.
            for (const char* cmd : {"\n  ruby ", "\n  put_name 8", "\n  name 8 ", "\n  choices_wait", "\n  choice 2 ",
                                    "\n  slot 1 0", "\n  sprite 1002 0", "\n  music 1 "})
                EXPECT_NE(text.find(cmd), std::string::npos) << cmd << " in\n" << text;
            Package pictures(4, 0);
            EXPECT_FALSE(pictures.load(fc::game_picture_name(1)).empty());
            EXPECT_FALSE(pictures.load(fc::p0_sprite_name(1002)).empty());
        }
        void* b = gmem_alloc(image[k].size());
        memcpy(b, image[k].data(), image[k].size());
        mscr_set_program_slot(k, b, (uint32_t)image[k].size());
    }
    // The boot script, which a new game runs within one frame: it ends with no button pressed and
    // sets the new game's state.
    mode_select_entry_ptr(0);
    app_set_flag(2500, 1);
    mscr_start(0, 8999, 0);
    ASSERT_FALSE(mscr_context_idle(0));
    for (int s = 0; s < 100 && !mscr_context_idle(0); s++) mscr_step_all();
    EXPECT_TRUE(mscr_context_idle(0)) << "entry 8999 ends without the player";
    EXPECT_EQ(app_test_flag(2500), 0);
    EXPECT_EQ(mscr_log_count(), 0);

    mode_select_entry_ptr(1);
    mscr_start(0, d.story_entry, 0);
    ASSERT_FALSE(mscr_context_idle(0));
    int32_t most = 0;
    for (int f = 0; f < 600 && !mscr_context_idle(0); f++) {
        int32_t buttons[16] = {};
        buttons[5] = f % 20 == 0 ? 2 : 0;
        buttons[14] = f % 20 == 10 ? 2 : 0;   // down: the choice's cursor on its first item
        mscr_set_buttons(0, buttons);
        mscr_step_all();
        scr_fade_overlay_step(&scr_fades.b);   // the page's fade out before the name entry and the save
        mscr_page_draw(1);
        most = std::max(most, (int32_t)mscr_page.glyph_count);
    }
    EXPECT_TRUE(mscr_context_idle(0)) << "the story runs to its end";
    EXPECT_GT(most, 10);
    // The story's two messages, then the first choice's entry's.
    ASSERT_EQ(mscr_log_count(), 3);
    const int32_t logged[3][2] = {{1, 1}, {1, 2}, {2, 1}};
    for (int k = 0; k < 3; k++) {
        const int32_t i = (mscr_log.log_head + k) % kMscrLogSlots;
        EXPECT_EQ(mscr_log.log_entries[i], logged[k][0]) << k;
        EXPECT_EQ(mscr_log.log_lines[i], logged[k][1]) << k;
    }
    // The script's program blocks, slot picture and sprite go back, so that no later test's heap
    // count meets them.
    mscr_system_boot_reset();
    mscr_system_release();
    gutil_slots_init();
    mode_sprite_images_release();
}

// Engine B's start-up files under the names its data record gives: the UI and box pictures with
// their cells where the record's source rectangles name them (4 texels a unit across, 1080 / 272
// down), the two fonts and the pair table accepted by the engine's checks and measured by.
TEST(fixture_data, engine_bs_start_up_files_load) {
    const P1Data& d = p1_data();
    Package pict(2, 1), data(3, 1);
    struct Texel {
        const char* name;
        int x, y;
        Rgba want;
    } texels[] = {
        {d.ui_pictures[0], 2, 383, {255, 255, 255, 255}},    // the pulse strip's frame at (0, 96)
        {d.ui_pictures[0], 385, 100, {255, 255, 255, 255}},  // frame e's 2-texel left border at (96, 25)
        {d.ui_pictures[1], 770, 10, {200, 200, 200, 255}},   // the scroll track's border at (192, 0)
        {d.ui_pictures[2], 10, 116, {10, 10, 30, 190}},      // the message band's body at (0, 29)
        {d.pictures_b[0], 124, 124, {255, 255, 255, 255}},   // the top-left corner's joint
        {d.pictures_a[2], 5, 5, {20, 50, 30, 255}},          // the opaque fill
    };
    for (int i = 0; i < 4; i++) EXPECT_STREQ(d.ui_pictures[i], fc::kEngbUiPictures[i]);
    for (int i = 0; i < 3; i++) EXPECT_STREQ(d.pictures_a[i], fc::kEngbFillPictures[i]);
    for (int i = 0; i < 3; i++) EXPECT_STREQ(d.pictures_b[i], fc::kEngbFramePictures[i]);
    for (const Texel& t : texels) {
        std::string file = pict.load(t.name);
        ASSERT_FALSE(file.empty()) << t.name;
        Decoded img(file);
        ASSERT_TRUE(img.ok) << t.name;
        EXPECT_TRUE(same(img.at(t.x, t.y), t.want)) << t.name << " at " << t.x << ", " << t.y;
    }
    auto block = [](const std::string& f) {
        void* b = gmem_alloc(f.size());
        memcpy(b, f.data(), f.size());
        return EngbBlock{b, (uint32_t)f.size()};
    };
    testing::internal::CaptureStderr();
    for (int font = 0; font < 2; font++) {
        EngbBlock files[5];
        for (int k = 0; k < 5; k++) {
            EXPECT_STREQ(d.fonts[font][k], fc::kEngbFontFiles[font][k]);
            const std::string f = data.load(d.fonts[font][k]);
            ASSERT_FALSE(f.empty()) << d.fonts[font][k];
            files[k] = block(f);
        }
        engb_font_install(font, files);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int font = 0; font < 2; font++) {
        const int32_t cell = fc::kEngbFontAdvance[font];
        EXPECT_EQ(engb_char_width(0x2041, 100, font), cell) << font;
        // Proportional: ASCII narrower than its cells.
        const int32_t w = engb_text_width("i l W ", 100, font);
        EXPECT_GT(w, 0);
        EXPECT_LT(w, 3 * cell);
    }
    engb_font_release_all();
    EXPECT_STREQ(d.pair_table, fc::kEngbPairTable);
    const std::string pairs = data.load(d.pair_table);
    ASSERT_TRUE(engb_pair_table_check(pairs.data(), (uint32_t)pairs.size()));
    const EngbBlock b = block(pairs);
    engb_pair_table_install(b.data, b.size);
    EXPECT_EQ(engb_pair_index(3, 9), 6);
    engb_pair_table_release();
}

// Engine B's text table is accepted and answers by id; the pictures its parts take by number
// decode at their drawn sizes.
TEST(fixture_data, engine_bs_text_table_and_part_pictures_load) {
    const P1Data& d = p1_data();
    EXPECT_STREQ(d.text_table, fc::kEngbTextTable);
    const std::string table = Package(3, 1).load(d.text_table);
    void* b = gmem_alloc(table.size());
    memcpy(b, table.data(), table.size());
    ASSERT_TRUE(engb_part_text_table_set(b, (uint32_t)table.size()));
    char text[64] = {};
    engb_part_copy_text_by_id(1, text, sizeof text);
    EXPECT_EQ(std::string(text), fc::full_width("Lantern"));
    engb_part_copy_text_c_by_id(2, text, sizeof text);
    EXPECT_EQ(std::string(text), fc::full_width("bour"));
    EXPECT_EQ(engb_part_text_value_a_by_id(1), 3);
    EXPECT_EQ(engb_part_text_value_b_by_id(11), 2);
    engb_part_text_table_free();

    char name[64];
    snprintf(name, sizeof name, d.widget_image_format, 1);
    EXPECT_STREQ(name, fc::kEngbPartPictures[0]);
    snprintf(name, sizeof name, d.layer_image_format, 2);
    EXPECT_STREQ(name, fc::kEngbPartPictures[2]);
    snprintf(name, sizeof name, d.object_image_format, 1);
    EXPECT_STREQ(name, fc::kEngbPartPictures[3]);
    const struct {
        int w, h;
    } sizes[] = {{256, 64}, {480, 272}, {480, 128}, {64, 96}};
    Package pict(2, 1);
    for (int i = 0; i < 4; i++) {
        std::string file = pict.load(fc::kEngbPartPictures[i]);
        Decoded img(file);
        ASSERT_TRUE(img.ok) << fc::kEngbPartPictures[i];
        EXPECT_EQ((int)img.image->width, sizes[i].w) << fc::kEngbPartPictures[i];
        EXPECT_EQ((int)img.image->height, sizes[i].h) << fc::kEngbPartPictures[i];
    }
}

// Engine B's chart file 1 is taken whole: three nodes over the chart picture's cells, the first
// shown from the start, the second once both its pair flags are set.
TEST(fixture_data, engine_bs_chart_file_is_taken_and_its_nodes_show_by_their_rules) {
    char name[64];
    snprintf(name, sizeof name, p1_data().chart_file_format, 1);
    EXPECT_STREQ(name, fc::kEngbChartFile);
    // The chart takes the heap block it is given.
    auto take = [](const char* chart) {
        const std::string file = Package(3, 1).load(chart);
        if (file.empty()) return false;
        void* b = gmem_alloc(file.size());
        memcpy(b, file.data(), file.size());
        return engb_part_chart_take(b, (uint32_t)file.size());
    };
    engb_part_chart_reset();
    ASSERT_TRUE(take(name));
    const BChartView& v = engb_chart_view;
    EXPECT_EQ(v.nodes[2].id, 3);
    EXPECT_EQ(v.width_extent, 640);
    EXPECT_EQ(v.scroll_x, 0) << "origin 320 and the trailer";
    engb_system_bank_reset();
    engb_part_chart_update_visibility();
    EXPECT_EQ(std::vector<int>({v.nodes[0].visible, v.nodes[1].visible, v.nodes[2].visible}), std::vector<int>({1, 0, 0}));
    engb_part_chart_reset();
    // Chart 2, which the game scene asks for when the story's scene group is 2: its nodes 4..6.
    snprintf(name, sizeof name, p1_data().chart_file_format, 2);
    EXPECT_STREQ(name, fc::kEngbChartFile2);
    ASSERT_TRUE(take(name));
    EXPECT_EQ(std::vector<int>({v.nodes[0].id, v.nodes[1].id, v.nodes[2].id}), std::vector<int>({4, 5, 6}));
    engb_part_chart_reset();
    std::string picture = Package(2, 1).load(fc::kEngbChartPicture);
    Decoded img(picture);
    ASSERT_TRUE(img.ok);
    EXPECT_EQ((int)img.image->width, 480);
    EXPECT_EQ((int)img.image->height, 96);
}

// Engine B's two script programs, assembled from their text sources: the story reads its pages,
// takes its choice and ends; the side scripts run to their end; no context is stopped on the way.
TEST(fixture_data, engine_bs_script_programs_run_to_their_ends) {
    const P1Data& d = p1_data();
    Package data(3, 1);
    bscr_system_setup();
    for (int k = 0; k < 2; k++) {
        EXPECT_STREQ(d.script_programs[k], fc::kEngbScripts[k]);
        const std::string f = data.load(d.script_programs[k]);
        ASSERT_FALSE(f.empty()) << d.script_programs[k];
        void* b = gmem_alloc(f.size());
        memcpy(b, f.data(), f.size());
        bscr_install_program(k, b, (uint32_t)f.size());
    }
    memset(engb_game_bank, 0, sizeof *engb_game_bank);
    engb_system_bank_reset();
    testing::internal::CaptureStderr();
    bscr_select_program(0);
    for (int pick : {0, 1}) {
        bscr_system_init();
        bscr_context_start(0, 101, 0);
        BScriptContext& c = bscr_system.ctx[0];
        int frames = 0;
        for (; c.mode && frames < 1200; frames++) {
            engb_text_window.shown = 1;   // every character on screen
            bscr_context_confirm(0);
            // No picture loads here: a wait for the layers' pictures ends as their loads would.
            if (c.mode == 21) engb_part_layers_reset();
            if (c.mode == 9 && c.item_index != pick) bscr_choice_next(0);
            else if (c.mode == 9) bscr_choice_decide(0);
            b_script_step(&c);
        }
        EXPECT_EQ(c.mode, 0) << "the story ends";
        EXPECT_EQ(c.entry, 102u);
        EXPECT_EQ(bscr_history_count(), 5) << "pages 1, 2, the picked third and the second scene's two";
        EXPECT_EQ(c.cmp_word, pick);
    }
    bscr_select_program(1);
    bscr_system_init();
    bscr_context_start(1, 10, 0);
    bscr_context_start(2, 11, 0);
    for (int f = 0; f < 40; f++) {
        engb_text_window.shown = 1;
        bscr_context_confirm(2);
        b_script_step(&bscr_system.ctx[1]);
        b_script_step(&bscr_system.ctx[2]);
    }
    EXPECT_EQ(bscr_system.ctx[1].mode, 0);
    EXPECT_EQ(bscr_system.ctx[2].mode, 0);
    EXPECT_EQ(bscr_history_count(), 0) << "the side page is not kept";
    EXPECT_EQ(engb_test_flag(1000), 1);
    EXPECT_EQ(engb_get_var(31), 12);
    EXPECT_TRUE(engb_get_var(32) >= 0 && engb_get_var(32) < 6);
    EXPECT_EQ(std::string(engb_game_bank->names[1]), fc::full_width("FIXTURE"));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("the context stops"), std::string::npos);
    bscr_programs_release();
}

TEST(fixture_data, splash_and_loading_pictures) {
    for (int p = 0; p < 3; p++) {
        Package pict(2, p);   // the splash sequence's group
        for (const char* name : fc::kSplashPictures) {
            std::string file = pict.load(name);
            ASSERT_FALSE(file.empty()) << name;
            Decoded d(file);
            ASSERT_TRUE(d.ok) << name;
            EXPECT_EQ(d.image->ops, &gtex_qwpl_class);
            EXPECT_EQ(d.image->format, GTEX_FORMAT_RGBA8) << name;
            EXPECT_EQ(d.image->width, 480);
            EXPECT_EQ(d.image->height, 272);
            EXPECT_TRUE(same(d.at(0, 271), {10, 10, 20, 255})) << "the gradient's bottom row";
        }
        // The loading indicators draw the unit band (0, 96)-(192, 128) of their picture in file
        // group 2 with its texel rectangle scaled by the screen's factors, 4 and 1080 / 272:
        // texels (0, 381)-(768, 508), which hold a ring and a word on a dark band.
        Package ui(2, p);
        std::string file = ui.load(gutil_data().loading_texture_name);
        ASSERT_FALSE(file.empty());
        Decoded d(file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.image->ops, &gtex_dds_class);
        EXPECT_GE(d.image->width, 768);
        EXPECT_GE(d.image->height, 508);
        EXPECT_TRUE(same(d.at(64, 408), {255, 255, 255, 255})) << "on the ring";
        EXPECT_TRUE(same(d.at(64, 446), {10, 12, 30, 160})) << "inside the ring, on the band";
        EXPECT_EQ(d.at(64, 300).a, 0) << "above the band";
        int word = 0;
        for (int y = 400; y < 500; y++)
            for (int x = 136; x < 700; x++) word += same(d.at(x, y), {255, 255, 255, 255});
        EXPECT_GT(word, 1000) << "the word's white";
    }
}

// Engine C's post-load set-up finds its pictures, its script program and group 1's key table in
// its file group 2, each accepted by its reader (the collection table too), and the text table its
// scene parts install is there as well.
// Engine C's main program, assembled from its text source: script 1 types out both messages,
// takes the flag's branch and ends, logging its checkpoints and pages; no context is stopped.
TEST(fixture_data, engine_cs_script_program_runs_to_its_end) {
    Package pict(2, 2);
    const std::string f = pict.load(fc::kEngcScript);
    ASSERT_FALSE(f.empty());
    void* b = gmem_alloc(f.size());
    memcpy(b, f.data(), f.size());
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    cscr_system_start();
    cscr_system_init();
    cscr_program_set(b, f.size());
    engc_set_name(0, "ANNA");
    engc_set_var(5, 120);
    engc_write_flag(100, 1);
    testing::internal::CaptureStderr();
    cscr_context_start_at(0, 1, 0);
    CScriptContext& c = cscr_system.contexts[0];
    std::vector<std::string> pages;   // the one-byte text of each page at its key wait
    int frames = 0;
    for (; c.mode && frames < 400; frames++) {
        c_script_run_all();
        if (c.mode == 3) {
            std::string text;
            for (int i = 0; i < engc_text_layout.count; i++)
                if (engc_text_layout.items[i].code < 0x80 && engc_text_layout.items[i].code != 10)
                    text += (char)engc_text_layout.items[i].code;
            if (pages.empty() || pages.back() != text) pages.push_back(text);
        }
        cscr_text_reveal_all();
        cscr_context_advance_page(0);
    }
    EXPECT_EQ(c.mode, 0) << "the story ends";
    EXPECT_EQ(pages, (std::vector<std::string>{"THE FIXTURE STORY OF ENGINE C.A LARGER LINE",
                                               "ANNA HAS  POINTS.THE FLAG IS RAISED."}));
    EXPECT_EQ(cscr_event_count(), 4) << "two checkpoints and two pages";
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("the context stops"), std::string::npos);
    cscr_program_free();
}

// Program B, under the data record's name: installed beside program A, script 2 is found in it,
// types its message, raises flag 120 and ends.
TEST(fixture_data, engine_cs_program_b_runs_beside_program_a) {
    Package pict(2, 2);
    ASSERT_STREQ(p2_data().program_b_file, fc::kEngcScriptB);
    auto block = [](const std::string& f) {
        void* b = gmem_alloc(f.size());
        memcpy(b, f.data(), f.size());
        return b;
    };
    const std::string a = pict.load(fc::kEngcScript), b = pict.load(fc::kEngcScriptB);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(cscr_program_problem((const uint8_t*)b.data(), b.size()), nullptr);
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    cscr_system_start();
    cscr_system_init();
    cscr_program_set(block(a), a.size());
    cscr_install_program_b(block(b), b.size(), 1);
    uint32_t offset = 0;
    int32_t selector = -1;
    cscr_program_lookup(2, &offset, &selector);
    EXPECT_EQ(selector, 1) << "script 2 lies in program B";
    testing::internal::CaptureStderr();
    cscr_context_start_at(0, 2, 0);
    CScriptContext& c = cscr_system.contexts[0];
    std::string page;
    for (int frames = 0; c.mode && frames < 200; frames++) {
        c_script_run_all();
        if (c.mode == 3 && page.empty())
            for (int i = 0; i < engc_text_layout.count; i++)
                if (engc_text_layout.items[i].code < 0x80) page += (char)engc_text_layout.items[i].code;
        cscr_text_reveal_all();
        cscr_context_advance_page(0);
    }
    EXPECT_EQ(c.mode, 0) << "the script ends";
    EXPECT_EQ(c.program, 1);
    EXPECT_EQ(page, "THE SIDE PROGRAM OF ENGINE C.");
    EXPECT_TRUE(engc_test_flag(120));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("the context stops"), std::string::npos);
    cscr_program_free();
}

TEST(fixture_data, engine_c_post_load_files_load) {
    Package pict(2, 2);
    const P2Data& d = p2_data();
    auto block = [](const std::string& f) {
        void* b = gmem_alloc(f.size());
        memcpy(b, f.data(), f.size());
        return b;
    };
    int pictures = 0;
    for (int k = 0; k < kP2PostLoadFiles; k++) {
        const std::string name = d.post_load_files[k];
        std::string file = pict.load(name);
        ASSERT_FALSE(file.empty()) << name;
        if (k == 21) {
            EXPECT_EQ(cscene_collection_table_problem((const uint8_t*)file.data(), file.size()), nullptr);
            continue;
        }
        if (name == fc::kEngcScript) {
            EXPECT_EQ(cscr_program_problem((const uint8_t*)file.data(), file.size()), nullptr);
            cscr_program_set(block(file), file.size());
            uint32_t offset = 0;
            int32_t selector = -1;
            cscr_program_lookup(1, &offset, &selector);
            EXPECT_EQ(selector, 0);
            cscr_context_start_label(0, 1, 1);
            EXPECT_EQ(cscr_system.contexts[0].mode, 1) << "script 1 runs from its label";
            cscr_program_free();
        } else if (k >= 17 && k <= 20) {
            // Colour ramps, bearings, colour ramps, bearings.
            const auto* data = (const uint8_t*)file.data();
            const bool ramps = k % 2 == 1;
            EXPECT_EQ(ramps ? engc_glyph_colours_problem(data, file.size()) : engc_glyph_bearings_problem(data, file.size()),
                      nullptr)
                << name;
            if (!ramps) {
                EXPECT_GE(file.size(), 2u + 2 * 95) << "every ASCII glyph has its bearings";
            }
        } else if (name == fc::kEngcKeyTable) {
            engc_keyed_table_set(1, block(file), file.size());
            for (const fc::EngcKey& key : fc::kEngcKeys) EXPECT_GE(engc_keyed_flag_search(key.key, key.sub), 8000);
            engc_keyed_tables_free();
        } else {
            Decoded pic(file);
            EXPECT_TRUE(pic.ok) << name;
            pictures++;
        }
    }
    EXPECT_EQ(pictures, (int)(sizeof fc::kEngcPictures / sizeof fc::kEngcPictures[0]) + 5 + 6)
        << "the scenes' pictures, the interface textures and the frame textures";
    EXPECT_STREQ(d.loading_picture, d.post_load_files[7]) << "the first interface texture is the loading picture";
    // The interface atlases hold every cell the parts draw (256 units of 4 texels across and down).
    for (int k = 0; k < 2; k++) {
        std::string file = pict.load(fc::kEngcUiTextures[k]);
        Decoded pic(file);
        ASSERT_TRUE(pic.ok);
        EXPECT_GE(pic.image->width, 1024u);
        EXPECT_GE(pic.image->height, 1024u);
    }
    // The layers', planes' and objects' pictures by number and the fallback pictures.
    char n[64];
    const std::string names[] = {(snprintf(n, sizeof n, d.parts.layer_pattern, 1), n),
                                 (snprintf(n, sizeof n, d.parts.plane_pattern, 1), n),
                                 (snprintf(n, sizeof n, d.parts.object_pattern, 1), n), d.parts.layer_fallback,
                                 d.parts.plane_fallback};
    for (const std::string& name : names) {
        std::string file = pict.load(name);
        Decoded pic(file);
        EXPECT_TRUE(pic.ok) << name;
    }
    std::string texts = pict.load(d.text_table);
    ASSERT_TRUE(engc_text_table_set_block(0, block(texts), texts.size()));
    engc_text_table_bind();
    for (const fc::EngcText& t : fc::kEngcTexts) {
        char a[32] = {};
        engc_copy_text_by_id(t.id, a, sizeof a);
        EXPECT_EQ(std::string(a), fc::full_width(t.a));
        EXPECT_EQ(engc_text_value_b(t.id), 1);
    }
    engc_text_table_free();
}

// Scenario 2 is where the scenario select and the play scene look for it: its entry file (two
// records, scenario 3 behind flag 70) passes its check, its picture and the select's two pictures
// decode, its message table is group 2's, and its five files are there with a script program that
// starts script 20001.
TEST(fixture_data, engine_cs_scenario_files) {
    Package pict(2, 2);
    char name[64];
    snprintf(name, sizeof name, p2_data().pack_pattern, 2);
    EXPECT_STREQ(name, fc::kEngcScenarioEntry);
    const std::string entries = pict.load(name);
    ASSERT_EQ(cscene_scenario_file_problem((const uint8_t*)entries.data(), entries.size()), nullptr);
    void* b = gmem_alloc(entries.size());
    memcpy(b, entries.data(), entries.size());
    cscene_scenario_install_entries(b, entries.size());
    EXPECT_EQ(std::string((const char*)cscene_scenario_select.entries[2].name), fc::p0_text("Lantern road"));
    EXPECT_EQ(cscene_scenario_select.entries[2].script, fc::kEngcScenarioScript);
    EXPECT_EQ(cscene_scenario_select.entries[3].flags[0], 70);
    cscene_scenario_release();
    snprintf(name, sizeof name, cscene_scenario_data().picture_format, 2);
    EXPECT_STREQ(name, fc::kEngcScenarioPicture);
    for (const char* picture : {fc::kEngcScenarioPicture, fc::kEngcSelectPictures[0], fc::kEngcSelectPictures[1]}) {
        std::string file = pict.load(picture);
        EXPECT_TRUE(Decoded(file).ok) << picture;
    }
    snprintf(name, sizeof name, cscene_scenario_data().message_format, 2);
    EXPECT_STREQ(name, fc::kEngcScenarioKeys);
    const std::string keys = pict.load(name);
    EXPECT_EQ(engc_key_table_problem((const uint8_t*)keys.data(), keys.size()), nullptr);
    for (int k = 0; k < 5; k++) {
        snprintf(name, sizeof name, cscene_play_data().file_formats[k], 2);
        EXPECT_STREQ(name, fc::kEngcScenarioFiles[k]);
        EXPECT_FALSE(pict.load(name).empty()) << name;
    }
    const std::string script = pict.load(fc::kEngcScenarioFiles[0]);
    EXPECT_EQ(cscr_program_problem((const uint8_t*)script.data(), script.size()), nullptr);
    void* s = gmem_alloc(script.size());
    memcpy(s, script.data(), script.size());
    cscr_program_set(s, script.size());
    uint32_t offset = 0;
    int32_t selector = -1;
    cscr_program_lookup(fc::kEngcScenarioScript, &offset, &selector);
    EXPECT_EQ(selector, 0);
    cscr_program_free();
    const std::string table = pict.load(fc::kEngcCollectionTable);
    EXPECT_EQ(cscene_collection_table_problem((const uint8_t*)table.data(), table.size()), nullptr);
}

// Scenarios 3 to 11, which the post-load set-up looks for by the entry file pattern: each entry
// file passes its check and holds its own scenario's record, behind flag 70 (the harbour's); each
// picture decodes and each message table is its group's.
TEST(fixture_data, engine_cs_later_scenarios_have_their_files) {
    Package pict(2, 2);
    for (int n = 3; n <= 11; n++) {
        char name[64];
        snprintf(name, sizeof name, p2_data().pack_pattern, n);
        const std::string entries = pict.load(name);
        ASSERT_EQ(cscene_scenario_file_problem((const uint8_t*)entries.data(), entries.size()), nullptr) << name;
        void* b = gmem_alloc(entries.size());
        memcpy(b, entries.data(), entries.size());
        cscene_scenario_install_entries(b, entries.size());
        const CScenarioEntry& e = cscene_scenario_select.entries[n];
        EXPECT_EQ(e.id, n) << name;
        EXPECT_EQ(e.script, 10000 * n + 1) << name;
        EXPECT_EQ(e.require_count, 1) << name;
        EXPECT_EQ(e.flags[0], 70) << name;
        cscene_scenario_release();
        snprintf(name, sizeof name, cscene_scenario_data().picture_format, n);
        std::string picture = pict.load(name);
        EXPECT_TRUE(Decoded(picture).ok) << name;
        snprintf(name, sizeof name, cscene_scenario_data().message_format, n);
        const std::string keys = pict.load(name);
        ASSERT_EQ(engc_key_table_problem((const uint8_t*)keys.data(), keys.size()), nullptr) << name;
        uint32_t key = 0;
        memcpy(&key, keys.data() + 4, 4);
        EXPECT_EQ(key, 10000u * n + 1) << name << ": the key of its script's message 1";
    }
}

// Scenario 0's chart file is where the data record's pattern names it; both of its pages pass the
// chart's check and are found in place. The chart's backdrop fills the 480 x 272 view.
TEST(fixture_data, engine_cs_chart_file_and_its_pictures) {
    Package pict(2, 2);
    const P2Data& d = p2_data();
    char name[64];
    snprintf(name, sizeof name, d.chart.file_pattern, 0);
    EXPECT_STREQ(name, fc::kEngcChartFile);
    const std::string file = pict.load(name);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(cscene_chart_data_problem((const uint8_t*)file.data(), file.size()), nullptr);
    void* block = gmem_alloc(file.size());
    memcpy(block, file.data(), file.size());
    cscene_chart_load_data(0, block, file.size());
    ASSERT_NE(cscene_chart.d.data, nullptr);
    cscene_chart_use_directory();
    const CChartPage* a = cscene_chart_find_page(0);
    const CChartPage* b = cscene_chart_find_page(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width, 960);
    EXPECT_EQ(b->height, 400);
    EXPECT_EQ(a->counts[kChartLabels], 3);
    EXPECT_EQ(cscene_chart_label_at(a, 1)->require, 1);
    EXPECT_EQ(cscene_chart_menu_count(cscene_find_entry_by_key(a, 1)), 2);
    EXPECT_EQ(cscene_chart_find_caption(a, 2)->pairs, 1);
    cscene_chart_reset();
    std::string backdrop = pict.load(fc::kEngcChartPictures[0]);
    Decoded pic(backdrop);
    ASSERT_TRUE(pic.ok);
    // The backdrop is drawn over the screen keeping its proportions: 480 x 272 units at 4 texels.
    EXPECT_EQ(pic.image->width, 1920u);
    EXPECT_EQ(pic.image->height, 1088u);
    std::string marks = pict.load(fc::kEngcChartPictures[1]);
    EXPECT_TRUE(Decoded(marks).ok);
}

// Every key the task tree's data records name loads from Engine C's file group 2: the title's two
// pictures, the interface sheet with a value icon in every cell, per record kind a row icon and a
// portrait, the board's pictures, the token, the notices' label atlas, the counter-loss banner, the
// roll pictures and the entry stage's key sheets, at four texels a unit, sized for the source
// rectangles their draws take; the fade layers' picture; and the preloads no task draws.
TEST(fixture_data, every_key_of_the_task_trees_data_loads_by_its_name) {
    Package pict(2, 2);
    const NclsData& d = ncls_embedded_data;
    struct Want {
        const NclsKeyRecord* key;
        const char* fixture_name;
        uint32_t w, h;
    };
    std::vector<Want> wants = {{d.holder_resources[0], fc::kTaskTitlePictures[0], 1920, 1088},
                               {d.holder_resources[1], fc::kTaskTitlePictures[1], 1280, 400},
                               {d.ui_sheet, fc::kTaskUiSheet, 2048, 1664}};
    for (int k = 0; k < kNclsKinds; k++) {
        wants.push_back({d.kind_icons[k], fc::kTaskKindIcons[k], 256, 512});
        // A portrait ends 108 units down as a seat picture (a quarter of its texels, 4 taller).
        wants.push_back({d.kind_portraits[k], fc::kTaskPortraits[k], 256, 416});
    }
    // The board sheet's draws reach x 511 (the arrows at 481 + 30) and y 482 (the die's faces at
    // 418 + 64): 520 x 484 units.
    wants.push_back({d.board_sheet, fc::kTaskBoardSheet, 2080, 1936});
    wants.push_back({d.board_second, fc::kTaskBoardSecond, 128, 32});
    for (int p = 0; p < 7; p++) wants.push_back({d.piece_pictures[p], fc::kTaskPieces[p], 256, 512});
    wants.push_back({d.marker, fc::kTaskMarker, 256, 512});
    // The guide's lowest cells (the move keys that close their box's left end) end 140 units down,
    // 555 texels at 1080 / 272 a unit.
    wants.push_back({d.guide_picture, fc::kTaskGuide, 640, 576});
    wants.push_back({d.die_flash, fc::kTaskDieFlash, 256, 256});
    // The token's draw takes (0, 0, 64, 128); the atlas's value icons eight 64-unit cells across,
    // its lowest label (430, 385, 72, 25) ends at 410: 512 x 416 units.
    wants.push_back({d.token_picture, fc::kTaskToken, 256, 512});
    wants.push_back({d.label_atlas, fc::kTaskLabelAtlas, 2048, 1664});
    wants.push_back({d.banner, fc::kTaskBanner, 2048, 512});
    const uint32_t roll_sizes[3][2] = {{512, 512}, {768, 384}, {1024, 512}};
    for (int k = 0; k < 3; k++)
        wants.push_back({d.roll_pictures[k], fc::kTaskRollPictures[k], roll_sizes[k][0], roll_sizes[k][1]});
    const NclsEntryData& entry = ncls_embedded_entry_data;
    wants.push_back({ncls_entry_icon_sheet_a(), fc::kTaskEntryIcons, 128, 320});
    wants.push_back({entry.icon_sheets[0], fc::kTaskEntryIconsAlt, 128, 320});
    wants.push_back({entry.icon_sheet_b, fc::kTaskEntryButtons, 576, 384});
    wants.push_back({d.fade_image, fc::kTaskFade, 8, 8});
    // The root's preloads that no task draws: the frame, the cards (descriptor table 1) and the dialog.
    wants.push_back({d.holder_resources[2], fc::kTaskFrame, 64, 64});
    for (int k = 0; k < 7; k++) wants.push_back({d.group_resources[1 + k], fc::kTaskCards[k], 64, 64});
    wants.push_back({d.group_resources[21], fc::kTaskDialog, 64, 64});
    // Every key the records name is one of those: the root's 25 preloads (the board's pictures, the
    // token, the label atlas, the guide picture and the interface sheet among them), the fade
    // picture, the banner, three roll pictures, 8 row icons, 8 portraits (also the seats' pictures)
    // and the entry stage's three sheets, and the die's flash, 50 in all.
    std::set<const NclsKeyRecord*> named, wanted;
    const auto add = [&](const auto& table) { named.insert(std::begin(table), std::end(table)); };
    add(d.holder_resources), add(d.group_resources), add(d.pair_keys), add(d.kind_icons), add(d.kind_portraits);
    add(d.piece_pictures), add(d.ident_pictures), add(d.roll_pictures), add(entry.icon_sheets);
    named.insert({d.fade_image, d.ui_sheet, d.board_sheet, d.board_second, d.marker, d.guide_picture,
                  d.token_picture, d.banner, d.label_atlas, entry.icon_sheet_b, d.die_flash});
    for (const Want& w : wants) wanted.insert(w.key);
    EXPECT_EQ(named, wanted);
    EXPECT_EQ(named.size(), 50u);
    for (const Want& w : wants) {
        ASSERT_NE(w.key, nullptr);
        SCOPED_TRACE(w.key->name);
        EXPECT_STREQ(w.key->name, w.fixture_name);
        std::string file = pict.load(w.key->name);
        Decoded pic(file);
        ASSERT_TRUE(pic.ok);
        EXPECT_EQ(pic.image->width, w.w);
        EXPECT_EQ(pic.image->height, w.h);
        if (w.key == d.ui_sheet) {
            for (int v = 1; v <= 8; v++) EXPECT_EQ(pic.at(4 * (64 * (v - 1) + 32), 4 * (283 + 35)).a, 255) << v;
        }
        // The entry stage's keys, opaque where the editor and the back prompt take their cells.
        if (w.key == ncls_entry_icon_sheet_a()) {
            for (int y : {7, 31, 57}) EXPECT_EQ(pic.at(4 * (4 + 12), 4 * (y + 10)).a, 255) << y;
        }
        if (w.key == entry.icon_sheet_b) {
            for (int x : {10, 108}) EXPECT_EQ(pic.at(4 * (x + 13), 4 * (68 + 12)).a, 255) << x;
        }
        // The fade layers tint their picture: opaque white throughout.
        if (w.key == d.fade_image) {
            for (int y = 0; y < (int)w.h; y++)
                for (int x = 0; x < (int)w.w; x++) EXPECT_TRUE(same(pic.at(x, y), {255, 255, 255, 255})) << x << " " << y;
        }
        // The board sheet: the board opaque, a moving piece in each cell of its row, the spinner,
        // each die face.
        if (w.key == d.board_sheet) {
            EXPECT_EQ(pic.at(4 * 240, 4 * 136).a, 255);
            for (int p = 1; p <= 6; p++) EXPECT_EQ(pic.at(4 * (64 * (p - 1) + 32), 4 * (283 + 32)).a, 255) << p;
            EXPECT_EQ(pic.at(4 * (405 + 26), 4 * (421 + 10)).a, 255);
            for (int f = 0; f < 6; f++) EXPECT_EQ(pic.at(4 * (64 * f + 10), 4 * (418 + 32)).a, 255) << f;
        }
        // The label atlas: a value icon in each cell of its row, the notices' three labels.
        if (w.key == d.label_atlas) {
            for (int v = 1; v <= 8; v++) EXPECT_EQ(pic.at(4 * (64 * (v - 1) + 32), 4 * (283 + 32)).a, 255) << v;
            for (auto [x, y] : {std::pair{430, 358}, std::pair{430, 385}, std::pair{349, 358}})
                EXPECT_EQ(pic.at(4 * (x + 36), 4 * (y + 12)).a, 255) << x << " " << y;
        }
        // The token stands opaque in the middle of its 64 x 128 source.
        if (w.key == d.token_picture) {
            EXPECT_EQ(pic.at(4 * 32, 4 * 64).a, 255);
        }
    }
}

// Each game program's loader step finds its effect file in its file group 2: a whole effect file
// holding the effects the shared files name (the slot bank's default and the splash's).
TEST(fixture_data, each_game_program_has_its_effect_file) {
    for (int p = 0; p < 3; p++) {
        Package pict(2, p);
        std::string file = pict.load(gutil_boot_data.effect_file);
        ASSERT_FALSE(file.empty()) << p;
        char why[192];
        ASSERT_TRUE(fx_file_check((const uint8_t*)file.data(), file.size(), why, sizeof why)) << p << ": " << why;
        FxResource r = {};
        r.data = (uint8_t*)file.data();
        r.data_size = (uint32_t)file.size();
        fx_resource_build(&r);
        for (const char* name : {gutil_data().default_effect, gutil_splash_embedded_data.effect_name})
            EXPECT_NE(fx_resource_effect(&r, fx_name_key(name)), nullptr) << p << ": " << name;
        EXPECT_NE(fx_resource_image(&r, fx_name_key("spark")), nullptr) << p;
        if (p == 1) {
            // Engine B's numbered effects with the clips their callers select: the choice
            // highlight's styles, the tour's panel, the new-term notice, the choice costs (10 and
            // 20 plus the money), the text's waiting mark and the title's two panels.
            const std::map<std::string, std::vector<uint16_t>> kClips = {
                {"bfx0001", {3, 4, 6}}, {"bfx0002", {1}}, {"bfx0006", {1}}, {"bfx0007", {10, 19, 20, 29}},
                {"bfx0009", {3}}, {"bfx0500", {3, 6, 7}}};
            for (const auto& [name, clips] : kClips) {
                const FxEffectDef* def = fx_resource_effect(&r, fx_name_key(name.c_str()));
                ASSERT_NE(def, nullptr) << name;
                for (uint16_t id : clips) EXPECT_NE(fx_effect_def_clip(def, id), nullptr) << name << " clip " << id;
            }
        }
        fx_resource_objects_destroy(&r);
        fx_map_destroy(&r.defs);
        fx_map_destroy(&r.item_sets);
        fx_map_destroy(&r.images);
        fx_map_destroy(&r.text_tables);
    }
}

// The main game's picture slots find their numbered pictures in its file group 4.
TEST(fixture_data, the_main_games_pictures_follow_the_slots_name_pattern) {
    Package pict(4, 0);
    for (int n = 1; n <= fc::kGamePictures; n++) {
        char name[32];
        snprintf(name, sizeof name, gutil_data().picture_format, n);
        EXPECT_EQ(name, fc::game_picture_name(n));
        std::string file = pict.load(name);
        ASSERT_FALSE(file.empty()) << name;
        Decoded d(file);
        ASSERT_TRUE(d.ok) << name;
        EXPECT_EQ(d.image->width, 480) << name;
        EXPECT_EQ(d.image->height, 272) << name;
        EXPECT_TRUE(same(d.at(0, 271), {20, 20, 30, 255})) << name << ": the gradient's bottom row";
    }
}

// The executable finds the fixture next to itself: the file-system and movie self-tests run on it.
TEST(fixture_data, quil_probes_pass_on_it) {
    TempDir dir;
    const ProgramRun fs = run_program(QUIL_EXE, {"--probe-fs", "--profile", dir.path + "/profile"}, {{"TMPDIR=" + dir.path}});
    EXPECT_EQ(fs.code, 0) << fs.out << fs.err;
    EXPECT_EQ(fs.out.find("no RomFS configured or found"), std::string::npos) << fs.out;
    const std::string files = std::to_string(build_files().size());
    EXPECT_NE(fs.out.find("probe-fs: passed (" + files + " files, " + files + " sampled)\n"), std::string::npos) << fs.out;
    EXPECT_NE(fs.err.find("RomFS index " + kBuild + "/romfs-index.bin: SHA-256 ok, " + files + " files"), std::string::npos)
        << fs.err;

    const ProgramRun movie = run_program(QUIL_EXE, {"--probe-movie"});
    EXPECT_EQ(movie.code, 0) << movie.out << movie.err;
    EXPECT_NE(movie.out.find("decoding stream/movie/"), std::string::npos) << movie.out;
    EXPECT_NE(movie.out.find("probe-movie: passed\n"), std::string::npos) << movie.out;
}

}  // namespace

// The main game's UI atlases and box textures: the names its data gives, pictures of 4 texels a
// unit with every frame style's and digit's cell where the data puts it, and the boot registration
// handing them, the fonts and the text table to their keepers, which give them back on release.
TEST(fixture_data, the_main_games_ui_atlases_and_box_textures_load) {
    Package data(3, 0);
    const P0Data& d = p0_data();
    constexpr int S = fc::kP0AtlasTexels / 256;
    std::string atlas[2];
    for (int k = 0; k < 2; k++) {
        EXPECT_STREQ(d.atlas_files[k], fc::kP0AtlasFiles[k]);
        atlas[k] = data.load(d.atlas_files[k]);
        ASSERT_FALSE(atlas[k].empty()) << d.atlas_files[k];
    }
    Decoded a0(atlas[0]), a1(atlas[1]);
    const Decoded* atlases[2] = {&a0, &a1};
    for (const Decoded* a : atlases) {
        ASSERT_TRUE(a->ok);
        EXPECT_EQ(a->image->width, fc::kP0AtlasTexels);
        EXPECT_EQ(a->image->height, fc::kP0AtlasTexels);
    }
    for (int s = 0; s < kFrameStyles; s++) {
        const P0FrameStyle& f = d.frame_styles[s];
        const Decoded& a = *atlases[f.atlas ? 1 : 0];
        // A button icon: a disc clear of the cell's corner (its label is test_fixture_cells's).
        EXPECT_EQ(a.at(S * f.cell[0], S * f.cell[1]).a, 0) << "style " << s << "'s corner";
        const Rgba disc = a.at(S * (f.cell[0] + 4), S * (f.cell[1] + f.cell[3]) / 2);
        EXPECT_EQ(disc.a, 255) << "style " << s;
        EXPECT_FALSE(same(disc, {255, 255, 255, 255})) << "style " << s;
    }
    // Ink in every digit cell of the first atlas and of the second's strip.
    auto inked = [&](const Decoded& a, int l, int t, int r, int b) {
        int n = 0;
        for (int y = S * t; y < S * b; y++)
            for (int x = S * l; x < S * r; x++) n += a.at(x, y).a > 128;
        return n;
    };
    for (int k = 0; k <= 10; k++) {
        const int32_t* c = d.digit_cells[k];
        EXPECT_GT(inked(a0, c[0], c[1], c[2], c[3]), 20) << "digit cell " << k;
        if (k < 10) { EXPECT_GT(inked(a1, 16 * k, 48, 16 * k + 16, 72), 20) << "strip digit " << k; }
    }
    EXPECT_EQ(a0.at(S * 120, S * 10).a, 0) << "no cell there";

    for (int k = 0; k < 3; k++) {
        EXPECT_STREQ(d.box_skin_files[k], fc::kP0BoxSkinFiles[k]);
        EXPECT_STREQ(d.box_fill_files[k], fc::kP0BoxFillFiles[k]);
        std::string skin = data.load(d.box_skin_files[k]), fill = data.load(d.box_fill_files[k]);
        Decoded s(skin), f(fill);
        ASSERT_TRUE(s.ok && f.ok) << k;
        EXPECT_EQ(s.image->width, fc::kP0SkinTexels);
        const fc::P0BoxColours& c = fc::kP0BoxColours[k];
        const int T = fc::kP0SkinTexels / 96;
        // A thin frame round the box's inner area (units 32..64): its line 5 to 2 units outside,
        // its edge the 2 units next to the area, every other texel of the cells clear.
        EXPECT_EQ(s.at(0, 0).a, 0) << k << ": the corner cell's outer texels are clear";
        EXPECT_EQ(s.at(T * 16, T * 48).a, 0) << k << ": the left cell away from the box is clear";
        EXPECT_TRUE(same(s.at(T * 28, T * 48), {c.border[0], c.border[1], c.border[2], c.border[3]})) << k << ": the left line";
        EXPECT_TRUE(same(s.at(T * 31, T * 48), {c.edge[0], c.edge[1], c.edge[2], c.edge[3]})) << k << ": the left edge";
        EXPECT_TRUE(same(s.at(T * 28, T * 28), {c.border[0], c.border[1], c.border[2], c.border[3]})) << k << ": the corner";
        EXPECT_EQ(s.at(T * 48, T * 48).a, 0) << k << ": the centre is the fill's";
        EXPECT_TRUE(same(f.at(10, 10), {c.fill[0], c.fill[1], c.fill[2], c.fill[3]})) << k;
    }

    // The boot registration on this package: every texture made from its whole file.
    static std::vector<std::pair<std::string, uint64_t>> made;
    static EngineTexture textures[26];
    made.clear();
    mode_ui_texture_maker_set([](RefHandle* out, const char* name, const void* data, uint64_t size) {
        std::string file((const char*)data, size);
        Decoded decoded(file);
        made.push_back({name, decoded.ok ? size : 0});
        EngineTexture& t = textures[made.size() - 1];
        t.refs = 1000;
        t.destroy_now = 1;
        handle_init_from_ptr(out, (EngineResource*)&t, 1, 0);
    });
    // Read under the heaps' locks: a package worker may still free a read's wait event.
    auto heap_in_use = [] { return gmem_mspace_in_use(gmem_heaps.small) + gmem_mspace_in_use(gmem_heaps.large); };
    const uint64_t heap_before = heap_in_use();
    GameSettingsBlock* const settings_before = app_settings_block;
    GameSettingsBlock settings;
    memset(&settings, 0x33, sizeof settings);
    app_settings_block = &settings;
    boot_register();
    const uint64_t heap_registered = heap_in_use() - heap_before;
    EXPECT_EQ(settings.music_level, 10);
    EXPECT_EQ(settings.effect_level, 10);
    EXPECT_EQ(memcmp((const uint8_t*)&settings + 184, d.input_actions, 8), 0);
    // The bank table: every numbered message of the scripts has its pair flag, in table order.
    ASSERT_NE(app_banks.pair_table, nullptr);
    const size_t pairs = sizeof fc::kP0Pairs / sizeof fc::kP0Pairs[0];
    EXPECT_EQ(app_banks.pair_table->count, pairs);
    for (size_t k = 0; k < pairs; k++)
        EXPECT_EQ(app_pair_flag_index(fc::kP0Pairs[k].entry, fc::kP0Pairs[k].line), (int32_t)k) << k;
    EXPECT_FALSE(mscr_context_idle(0)) << "the boot script runs";
    for (int c = 1; c < 10; c++) EXPECT_TRUE(mscr_context_idle(c)) << c;
    ASSERT_EQ(made.size(), 26u);
    std::vector<std::string> order = {fc::kP0TitleTextures[0], fc::kP0TitleTextures[1], fc::kP0AtlasFiles[0],   fc::kP0AtlasFiles[1],   fc::kP0BoxSkinFiles[0],
                                      fc::kP0BoxSkinFiles[1], fc::kP0BoxSkinFiles[2], fc::kP0BoxFillFiles[0],
                                      fc::kP0BoxFillFiles[1], fc::kP0BoxFillFiles[2], fc::kP0MapPictures[0],
                                      fc::kP0MapPictures[1],  fc::kP0NamePicture,     fc::kP0MusicAtlas,
                                      fc::kP0CollectionBackground};
    for (int k = 0; k < 9; k++) order.push_back(fc::p0_scenario_picture(k));
    order.push_back(fc::kP0ScenarioAtlas);
    order.push_back(fc::kP0ChartTexture);
    for (int k = 0; k < 26; k++) {
        EXPECT_EQ(made[k].first, order[k]);
        EXPECT_GT(made[k].second, 0u) << order[k] << " decodes";
    }
    EXPECT_EQ(title_viewer_texture.obj, (EngineResource*)&textures[0]);
    EXPECT_EQ(mode_ui_atlas_a.obj, (EngineResource*)&textures[2]);
    EXPECT_EQ(mode_box_fills.kinds[2].obj, (EngineResource*)&textures[9]);
    // The later screens' lists pass their checks; the chapters' charts too.
    const P0ScreensData& sd = p0_screens();
    EXPECT_STREQ(sd.collection_file, fc::kP0CollectionFile);
    EXPECT_STREQ(sd.scenario_file, fc::kP0ScenarioFile);
    EXPECT_EQ(mode_500_state.count, 200);
    EXPECT_EQ(mode_scenario_state.count, 9);
    char name[64];
    mode_scenario_name_by_key(3, name, sizeof name);
    EXPECT_EQ(std::string(name), fc::p0_text("Lighthouse"));
    for (int chapter = 1; chapter <= 9; chapter++) {
        EXPECT_EQ(fc::p0_chart_file(chapter), sd.chart_files[chapter - 1]);
        const std::string chart = data.load(sd.chart_files[chapter - 1]);
        EXPECT_EQ(mode_chart_file_fault((const uint8_t*)chart.data(), (uint32_t)chart.size()), nullptr) << chapter;
    }
    EXPECT_EQ(fc::p0_album_name(7), "p0/album0007.tex");
    EXPECT_FALSE(data.load(fc::p0_album_name(20)).empty());
    // The map data passes its checks and the layout file gives the harbour its size (900 x 500
    // in the map data, 960 x 544 in the layout).
    const uint8_t* harbour = mode_map_find(1);
    ASSERT_NE(harbour, nullptr);
    EXPECT_EQ(map_width(harbour), 960);
    EXPECT_EQ(map_height(harbour), 544);
    EXPECT_EQ(mode_map_point_record(harbour, 2).x(), 700) << "the third place moved by the layout";
    EXPECT_EQ(scr_char_cell_width(0x2041, 100, 1), fc::kP0FontCells[1]) << "the fonts are registered";
    char term[64] = {};
    scr_text_copy_by_id(fc::kP0Texts[0].id, term, sizeof term);
    EXPECT_EQ(std::string(term), fc::full_width(fc::kP0Texts[0].term)) << "the text table is installed";

    // Leaving program 0: the textures go to the handle table's keeper under value 3.
    handle_table_reset(handle_table_instance());
    const uint64_t heap_held = heap_in_use();
    boot_release();
    EXPECT_GT(heap_registered, 0u);
    EXPECT_EQ(heap_held - heap_in_use(), heap_registered) << "every block of the boot went back to the game heaps";
    EXPECT_EQ(app_banks.pair_table, nullptr);
    app_settings_block = settings_before;
    EXPECT_EQ(mode_ui_atlas_a.obj, nullptr);
    EXPECT_EQ(mode_box_skins.kinds[0].obj, nullptr);
    int kept = 0;
    for (const HandleTableEntry& e : handle_table_instance()->entries)
        for (const EngineTexture& t : textures) kept += e.handle.obj == (const EngineResource*)&t && e.value == 3;
    EXPECT_EQ(kept, 26);
    EXPECT_EQ(scr_char_cell_width(0x2041, 100, 1), 0) << "the fonts are released";
    memset(term, 0, sizeof term);
    scr_text_copy_by_id(fc::kP0Texts[0].id, term, sizeof term);
    EXPECT_EQ(term[0], 0) << "the text table is released";
    handle_table_reset(handle_table_instance());
    mode_ui_texture_maker_set(nullptr);
}

// The title's pictures in group 4 (its slots' four and the menu sheet, whose highlighted column is
// the brighter one), its viewer picture and badge and the music selection's two pictures in group
// 3 at the sizes the screens cut them by, and the clip screen's contents among the movies.
TEST(fixture_data, the_title_and_music_selection_pictures_and_clips_are_in_place) {
    const P0ScreensData& sd = p0_screens();
    Package slots(4, 0);
    char name[64];
    for (int n : fc::kP0TitlePictures) {
        snprintf(name, sizeof name, gutil_data().picture_format, n);
        std::string file = slots.load(name);
        Decoded pic(file);
        EXPECT_TRUE(pic.ok) << name;
    }
    {
        snprintf(name, sizeof name, gutil_data().picture_format, fc::kP0TitleSheet);
        std::string sheet_file = slots.load(name);
        Decoded sheet(sheet_file);
        ASSERT_TRUE(sheet.ok) << name;
        EXPECT_EQ(sheet.image->width, 2u * 96 * 4);
        EXPECT_EQ(sheet.image->height, 9u * 80 * 4);
        for (int r = 0; r < 9; r++) EXPECT_GT(sheet.at(384 + 4, 320 * r + 4).r, sheet.at(4, 320 * r + 4).r) << r;
    }
    Package files(3, 0);
    const struct {
        const char* name;
        uint32_t w, h;
    } pictures[] = {{p0_data().title_textures[0], 1920, 1600},
                    {p0_data().title_textures[1], 208, 60},
                    {sd.music_select_pictures_a[0], 1920, 1080},
                    {sd.music_select_picture_b, 1088, 1536}};
    EXPECT_STREQ(p0_data().title_textures[0], fc::kP0TitleTextures[0]);
    EXPECT_STREQ(p0_data().title_textures[1], fc::kP0TitleTextures[1]);
    EXPECT_STREQ(sd.music_select_pictures_a[0], fc::kP0TunePictures[0]);
    EXPECT_STREQ(sd.music_select_picture_b, fc::kP0TunePictures[1]);
    for (const auto& p : pictures) {
        std::string file = files.load(p.name);
        Decoded pic(file);
        ASSERT_TRUE(pic.ok) << p.name;
        EXPECT_EQ(pic.image->width, p.w) << p.name;
        EXPECT_EQ(pic.image->height, p.h) << p.name;
    }
    std::set<std::string> movies;
    for (const RomfsBuildFile& f : build_files()) movies.insert(f.path);
    for (const char* clip : sd.overlay_contents) EXPECT_EQ(movies.count(clip), 1u) << clip;
}
