// Engine B's extras menu on the fixture entry table and a scripted pad: the table's decoding and
// its checks, the listing rule, the completion figures, and the menu run through the screen
// machine from its entry to browsing, sliding, the notices and leaving, with what each frame
// queues and the sounds it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/save.h"
#include "game/foundation/heaps.h"
#include "tests/game/engine_b/engb_extras_bench.h"
#include "tools/fixture_data/engb_extras_content.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace fx = fixture_content::engb_extras;
using namespace engb_extras_bench;

uint32_t u32_at(const std::string& s, size_t at) {
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

void* heap_copy(const std::string& file) {
    void* b = gmem_alloc((uint32_t)file.size());
    memcpy(b, file.data(), file.size());
    return b;
}

std::string name_of(int32_t group) {
    char buffer[40];
    engb_part_extras_entry_name(group, buffer);
    return buffer;
}
std::string caption_of(int32_t group) {
    char buffer[40];
    engb_part_extras_entry_caption(group, buffer);
    return buffer;
}

// A pair table of one counted group 7 with 150 items, for the completion figures.
void install_pairs() {
    const uint32_t n = 150;
    auto* t = (BPairTable*)gmem_alloc(4 + 8 * n);
    t->count = (int32_t)n;
    for (uint32_t i = 0; i < n; i++) t->entries[i] = {7, {0, 0}, 1, (uint8_t)i};
    engb_pair_table_install(t, 4 + 8 * n);
}

class engb_screens_extras : public Screens {
  protected:
    BExtrasMenu& M = engb_extras_menu;
    void SetUp() override {
        Screens::SetUp();
        engb_part_extras_release();
        load(fx::table());
        for (int i : fx::kImages) give_texture(&M.images[i], fx::image_name(i).c_str());
        give_texture(&M.sheet, fx::kSheet);
        engb_music_room = {};
        engb_replay_gallery = {};
    }
    void TearDown() override {
        engb_part_extras_release();
        engb_pair_table_release();
        Screens::TearDown();
    }
    void load(const std::string& file) { engb_part_extras_load_table(heap_copy(file), (uint32_t)file.size()); }
    std::vector<int32_t> listed() {
        int32_t list[kExtrasListRoom], n = 0;
        engb_part_extras_build_list(list, &n);
        return {list, list + n};
    }
    // Entered from the title (101) and run to the carousel's input, its music tracks known (no
    // notice).
    void browse() {
        engb_part_music_unlock();
        engb_part_extras_set_return(101);
        engb_screen = 800;
        run_frames(70);
        ASSERT_EQ(M.state, 1);
        ASSERT_EQ(M.sub_state, 0);
    }
};

// ---------------------------------------------------------------------------------------------
// The table

TEST_F(engb_screens_extras, the_fixture_table_decodes_names_and_captions_and_finds_groups) {
    EXPECT_EQ(M.count, 4u);
    EXPECT_EQ(name_of(2), fx::wide("Prologue"));
    EXPECT_EQ(caption_of(3), fx::wide("Part 2"));
    EXPECT_EQ(name_of(11), "") << "the built-in entry is not looked up by name";
    EXPECT_EQ(name_of(99), "");
}

TEST_F(engb_screens_extras, a_name_ends_at_its_terminator_and_the_caption_decodes_on_its_own) {
    std::string file = fx::table_of({{"Ab", "Cd", 0, 1, 1, 0, 0, 0, 0, 2, 0, {}, {}}});
    const size_t e = 8;
    file[e + 5] = (char)~'Z';   // after the name's terminator at byte 4
    load(file);
    EXPECT_EQ(name_of(2), fx::wide("Ab"));
    EXPECT_EQ((uint8_t)M.entries[0]->name[5], (uint8_t)~'Z') << "bytes past the terminator stay as stored";
    EXPECT_EQ(caption_of(2), fx::wide("Cd"));
}

TEST_F(engb_screens_extras, a_broken_table_is_refused_with_a_log_line_and_no_entries_kept) {
    const std::string good = fx::table();
    auto with = [](std::string s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
        return s;
    };
    std::string unended = good;
    for (size_t k = 0; k < 32; k++) unended[20 + k] = (char)0xFF;
    std::vector<fx::Entry> many(16, {"E", "C", 0, 1, 1, 0, 0, 0, 0, 2, 0, {}, {}});
    std::vector<fx::Entry> many_hidden = many;
    many_hidden.push_back({"H", "C", 0, 1, 1, 0, 0, 0, 0, 2, 1, {}, {}});
    many_hidden.erase(many_hidden.begin());
    std::string flags_out = fx::table_of({{"A", "B", 0, 1, 1, 0, 0, 0, 0, 2, 0, {2400, 2401}, {}}});
    flags_out.resize(flags_out.size() - 1);
    const struct {
        const char* what;
        std::string file;
        const char* line;
    } cases[] = {
        {"shorter than its count", good.substr(0, 3), "shorter than its count"},
        {"no entries", with(good, 0, 0), "holds no entries"},
        {"a count past the offsets' room", with(good, 0, 0x40000000), "offsets leave the file"},
        {"an offset past the end", with(good, 4, (uint32_t)good.size()), "an entry leaves the file"},
        {"an offset into the offsets", with(good, 8, 4), "an entry leaves the file"},
        {"an entry cut short", good.substr(0, good.size() - 40), "an entry leaves the file"},
        {"a flag list past the end", flags_out, "flags leave the file"},
        {"a name without its end", unended, "name or caption is not ended"},
        {"sixteen listable entries and the built-in one", fx::table_of(many), "more entries than the menu"},
        {"an entry inside another", with(good, 8, u32_at(good, 4) + 32), "two entries overlap"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        load(good);
        testing::internal::CaptureStderr();
        load(k.file);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("engb: the extras table is refused"), std::string::npos) << log;
        EXPECT_NE(log.find(k.line), std::string::npos) << log;
        EXPECT_EQ(M.count, 0u);
        EXPECT_EQ(M.table_data, nullptr);
        EXPECT_TRUE(listed().empty()) << "only the built-in entry is left, and it waits for the gallery";
        EXPECT_EQ(engb_part_group_percent(11), 0);
    }
    load(fx::table_of(many_hidden));
    EXPECT_EQ(M.count, 16u) << "an entry that is never listed takes no room";
}

// ---------------------------------------------------------------------------------------------
// Listing and completion

TEST_F(engb_screens_extras, entries_are_listed_by_their_flags_and_the_unlock_count) {
    const std::string file = fx::table_of({
        {"A", "a", 0, 1, 1, 0, 0, 0, 0, 2, 1, {}, {}},            // never
        {"B", "b", 0, 1, 1, 0, 0, 0, 0, 3, 0, {2400, 2401}, {2402}},
        {"C", "c", 0, 1, 1, 5, 0, 0, 0, 4, 0, {}, {}},            // five unlock flags
        {"D", "d", 0, 1, 1, 0, 0, 0, 0, 5, 0, {}, {}},
    });
    load(file);
    const struct {
        std::vector<int32_t> flags;
        bool gallery;
        std::vector<int32_t> list;
    } cases[] = {
        {{}, false, {3}},
        {{2400}, false, {3}},
        {{2400, 2401}, false, {1, 3}},
        {{2400, 2401, 2402}, false, {3}},
        {{2000, 2001, 2002, 2199}, false, {3}},
        {{2000, 2001, 2002, 2003, 2199}, false, {2, 3}},
        {{2300}, true, {3, 4}},
    };
    for (const auto& k : cases) {
        memset(engb_system_bank, 0, sizeof *engb_system_bank);
        for (int32_t f : k.flags) engb_set_flag(f, 1);
        M.extra_offered = (uint8_t)k.gallery;
        EXPECT_EQ(listed(), k.list) << k.flags.size() << " flags";
    }
}

TEST_F(engb_screens_extras, completion_is_counted_in_whole_percent_before_it_becomes_a_float) {
    install_pairs();
    load(fx::table_of({{"A", "a", 0, 7, 7, 0, 0, 0, 0, 2, 0, {}, {}}, {"B", "b", 0, 8, 9, 0, 0, 0, 0, 3, 0, {}, {}}}));
    const struct {
        int32_t set, percent;
    } cases[] = {{0, 0}, {1, 0}, {3, 2}, {75, 50}, {150, 100}};
    for (const auto& k : cases) {
        memset(engb_system_bank->pair_bits, 0, sizeof engb_system_bank->pair_bits);
        for (int32_t i = 0; i < k.set; i++) engb_set_pair_flag(7, (uint8_t)i, 1);
        EXPECT_EQ(engb_part_extras_entry_percent(0), k.percent) << k.set;
        EXPECT_EQ(engb_part_group_percent(2), k.percent) << k.set;
        EXPECT_EQ(engb_part_group_percent(3), 0) << "a range without items";
    }
    EXPECT_EQ(engb_percent_int(0.5f), 1);
    EXPECT_EQ(engb_percent_int(NAN), 0);
    EXPECT_EQ(engb_percent_int(1e12f), INT32_MAX);
}

// The share of the story seen is one figure on both screens that name it: the save list's "Story
// seen" (over the scene list's chapters) and the extras' "This story" badge (the first entry,
// over the counted groups 101..199). The story's pages are the counted groups' items, 3 of scene
// 101 and 2 of scene 102: each page seen is a fifth of it; group 7's items are no page of it.
TEST_F(engb_screens_extras, the_story_seen_is_one_figure_on_the_save_list_and_in_the_extras) {
    install_pairs();
    ASSERT_EQ(fx::entries()[0].first, 101u);
    ASSERT_EQ(fx::entries()[0].last, 199u);
    const struct {
        std::vector<std::pair<int32_t, uint8_t>> pages;
        int32_t others, percent;
    } cases[] = {
        {{}, 0, 0},
        {{}, 30, 0},
        {{{101, 0}}, 0, 20},
        {{{101, 0}, {101, 1}, {102, 0}, {102, 1}}, 30, 80},
        {{{101, 0}, {101, 1}, {101, 2}, {102, 0}, {102, 1}}, 0, 100},
    };
    for (const auto& k : cases) {
        memset(engb_system_bank->pair_bits, 0, sizeof engb_system_bank->pair_bits);
        for (const auto& [group, item] : k.pages) engb_set_pair_flag(group, item, 1);
        for (int32_t i = 0; i < k.others; i++) engb_set_pair_flag(7, (uint8_t)i, 1);
        EXPECT_EQ(engb_part_figure_seen(engb_system_bank), k.percent) << "the save list, " << k.pages.size() << " pages";
        EXPECT_EQ(engb_part_extras_entry_percent(0), k.percent) << "the extras, " << k.pages.size() << " pages";
    }
}

TEST_F(engb_screens_extras, a_group_only_the_built_in_entry_has_gives_its_percent_and_no_name) {
    install_pairs();
    EngbExtrasData d = engb_extras_embedded;
    d.builtin.first_item = d.builtin.last_item = 7;
    engb_extras_data_set(&d);
    load(fx::table());
    for (int32_t i = 0; i < 30; i++) engb_set_pair_flag(7, (uint8_t)i, 1);
    EXPECT_EQ(engb_part_group_percent(kExtrasGalleryGroup), 20);
    EXPECT_EQ(name_of(kExtrasGalleryGroup), "");
    engb_extras_data_set(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The menu

TEST_F(engb_screens_extras, entering_prepares_one_percentage_a_frame_then_opens_over_sixty_frames) {
    engb_screen = 800;
    run_frames(1);
    EXPECT_EQ(engb_screen, 801);
    EXPECT_EQ(M.state, 3);
    EXPECT_EQ(engb_test_flag(2429), 1);
    const uint32_t word = *(uint32_t*)((uint8_t*)engb_game_bank + 3216);
    EXPECT_EQ(word & 0x1F, 0xCu);
    run_frames(5);   // the four entries and the built-in one
    EXPECT_EQ(M.state, 3);
    run_frames(1);
    EXPECT_EQ(M.state, 0);
    run_frames(62);
    EXPECT_EQ(M.state, 0) << "still fading in";
    const Queued q = run_frames(1);
    EXPECT_EQ(M.state, 1);
    EXPECT_EQ(g_sound.log, (std::vector<std::string>{"play 18 128"}));
    // The opening draws the screen as it will stand: the selected entry's panel, badge and
    // percentage's digit and sign, the one listed icon with its lock, the overall percentage's digit
    // and sign, and the key row's three keys (no arrows for one entry, no confirm while it is locked).
    EXPECT_EQ(q.sprites, 11);
}

TEST_F(engb_screens_extras, browsing_a_table_of_pad_scripts) {
    engb_set_flag(2410, 1);   // lists the second entry
    engb_set_flag(2000, 1);   // and the third
    struct Row {
        const char* what;
        std::vector<Press> script;
        int32_t frames;
        int32_t screen, state, sub_state, selection;
        Queued queued;
        std::vector<std::string> sounds;
    };
    const Row rows[] = {
        // The first entry begun (50 %), the other two not. Browsing draws the panel, a pointer on
        // each side, the badge and its percentage (two digits and sign), three icons and the two
        // locks and the overall percentage (14), and the key row: six key icons and five words (in
        // the frame that reads the keys too); sliding the two panels and the icon row (9); leaving
        // what browsing drew, its key row fading with it (20 and 5) until the screen has gone (14).
        {"nothing pressed", {}, 1, 801, 1, 0, 0, {20, 5, 0}, {}},
        {"right starts a slide", {{0, 13}}, 1, 801, 1, 1, 1, {20, 5, 0}, {"se 30"}},
        {"the slide's 19th frame", {{0, 13}}, 19, 801, 1, 1, 1, {9, 0, 0}, {"se 30"}},
        {"after the slide", {{0, 13}}, 20, 801, 1, 0, 1, {9, 0, 0}, {"se 30"}},
        {"left wraps to the last", {{0, 15}}, 1, 801, 1, 1, 2, {20, 5, 0}, {"se 30"}},
        {"left and right together", {{0, 15}, {0, 13}}, 1, 801, 1, 0, 0, {20, 5, 0}, {}},
        {"confirm starts leaving", {{0, 5}}, 1, 801, 2, 0, 0, {20, 5, 0}, {"se 2"}},
        {"confirm, 62 frames on", {{0, 5}}, 63, 801, 2, 2, 0, {20, 5, 0}, {"se 2"}},
        {"confirm, 63 frames on", {{0, 5}}, 64, 200, 2, 2, 0, {14, 0, 0}, {"se 2"}},
        {"the menu key", {{0, 4}}, 64, 1120, 2, 2, 0, {14, 0, 0}, {}},
        {"the music key", {{0, 7}}, 64, 650, 2, 2, 0, {14, 0, 0}, {}},
        {"the collection key", {{0, 2}}, 64, 500, 2, 2, 0, {14, 0, 0}, {}},
        {"cancel does nothing", {{0, 6}}, 3, 801, 1, 0, 0, {20, 5, 0}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        engb_extras_selection() = 0;
        g_sound = {};
        browse();
        M.percents[0] = 50.0f;
        g_sound.log.clear();
        script(r.script);
        const Queued q = run_frames(r.frames);
        EXPECT_EQ(engb_screen, r.screen);
        EXPECT_EQ(M.state, r.state);
        EXPECT_EQ(M.sub_state, r.sub_state);
        EXPECT_EQ(engb_extras_selection(), r.selection);
        EXPECT_EQ(q.sprites, r.queued.sprites);
        EXPECT_EQ(q.texts, r.queued.texts);
        EXPECT_EQ(g_sound.log, r.sounds);
    }
    EXPECT_EQ(engb_music_room.return_mode, 800) << "the music room returns to the menu";
}

TEST_F(engb_screens_extras, the_slide_moves_the_old_panel_out_and_the_new_one_in) {
    engb_set_flag(2410, 1);
    engb_set_flag(2000, 1);
    const struct {
        int32_t button, from, to;
        int32_t out_end, in_start;
    } cases[] = {
        {13, 0, 1, -264, 504},   // forward
        {15, 0, 2, 504, -264},   // backward, wrapping to the end
    };
    for (const auto& k : cases) {
        engb_extras_selection() = (int8_t)k.from;
        browse();
        script({{0, k.button}});
        run_frames(1);
        EXPECT_EQ(engb_extras_selection(), k.to);
        EXPECT_EQ(M.to_x[0], k.out_end);
        EXPECT_EQ(M.from_x[1], k.in_start);
        EXPECT_EQ(M.panel[0].obj, M.images[k.from == 0 ? 0 : 1].obj);
        run_frames(6);   // outgoing step 5
        EXPECT_EQ(M.pos_x[0], (k.out_end * 5 + 5 * 112) / 10);
        EXPECT_EQ(M.pos_x[1], k.in_start);
        run_frames(10);   // phase 2, the incoming panel at step 7
        EXPECT_EQ(M.pos_x[0], (k.out_end * 11 - 112) / 10) << "the outgoing panel overshoots";
        EXPECT_EQ(M.pos_x[1], (112 * 7 + 3 * k.in_start) / 10);
        run_frames(3);
        EXPECT_EQ(M.sub_state, 0);
        EXPECT_EQ(M.pos_x[1], 112);
    }
}

TEST_F(engb_screens_extras, one_listed_entry_keeps_its_place_and_the_keys_still_act) {
    browse();
    M.percents[0] = 50.0f;   // begun: it can be played
    script({{0, 13}, {1, 15}});
    const Queued q = run_frames(2);
    EXPECT_EQ(engb_extras_selection(), 0);
    EXPECT_EQ(M.sub_state, 0);
    EXPECT_TRUE(g_sound.log.size() == 1) << "only the opening's music";
    // Panel, badge and percentage (two digits), icon and the overall percentage, and the key row's
    // icons of confirm, the collection, the music room and the menu: no pointer, no left or right.
    EXPECT_EQ(q.sprites, 8 + 4);
    for (int32_t i = 0; i < engb_sprite_list.count; i++) EXPECT_NE(engb_sprite_list.entries[i].y, 112);
    script({{0, 7}});
    run_frames(1);
    EXPECT_EQ(M.state, 2) << "the music key";
}

TEST_F(engb_screens_extras, both_notices_show_in_turn_and_wait_121_frames) {
    engb_set_flag(kMusicAwardFlag, 0);   // track 0 newly unlocked
    engb_set_flag(2300, 1);              // and a replay
    engb_screen = 800;
    run_frames(1);
    EXPECT_EQ(M.notice_music, 1);
    EXPECT_EQ(M.notice_replay, 1);
    EXPECT_EQ(M.extra_offered, 1);
    run_frames(69);
    ASSERT_EQ(M.state, 1);
    EXPECT_EQ(M.sub_state, 2) << "the music notice first";
    g_sound.log.clear();
    script({{120, 5}, {121, 5}});
    run_frames(121);
    EXPECT_EQ(M.sub_state, 2) << "not taken before its 121 frames";
    const Queued q = run_frames(1);
    EXPECT_EQ(M.sub_state, 3);
    EXPECT_EQ(q.boxes, 1);
    EXPECT_EQ(q.texts, 2) << "the notice's line and its keys' word";
    EXPECT_EQ(g_sound.log, (std::vector<std::string>{"se 1"}));
    script({{121, 6}});
    run_frames(121);
    const Queued r = run_frames(1);
    EXPECT_EQ(r.texts, 3) << "the replay notice's two lines and its keys' word";
    run_frames(1);
    EXPECT_EQ(M.sub_state, 0);
    EXPECT_EQ(M.notice_replay, 0);
}

// Every way out of the carousel fades the screen out as it stood: each frame of the fade draws
// what the frame before the key drew, but the key row, and the menu's picture (widget 5) keeps
// its picture and colour, until the fade has ended. Play on an entry at 0 % (its padlock) does
// nothing, and the key row does not offer it.
TEST_F(engb_screens_extras, leaving_fades_the_screen_out_whole_and_a_locked_entry_does_not_play) {
    engb_set_flag(2410, 1);
    using Piece = std::vector<int64_t>;
    const auto pieces = [] {
        std::vector<Piece> out;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& c = engb_sprite_list.entries[i];
            if (c.z == 28300) continue;   // the key row
            out.push_back({(int64_t)(intptr_t)c.texture.obj, c.x, c.y, c.w, c.h, c.src[0], c.src[1], c.src[2], c.src[3]});
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const struct {
        const char* what;
        int32_t button;
        float percent;
        int32_t next;   // the screen it leaves for, 0: none
    } cases[] = {
        {"Play", 5, 50.0f, 200},      {"the menu", 4, 50.0f, 1120}, {"the music room", 7, 50.0f, 650},
        {"the collection", 2, 0.0f, 500}, {"Play at 0 %", 5, 0.0f, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        engb_extras_selection() = 0;
        browse();
        M.percents[0] = k.percent;
        run_frames(1);
        const std::vector<Piece> stood = pieces();
        int32_t keys = 0;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) keys += engb_sprite_list.entries[i].z == 28300;
        EXPECT_EQ(keys, k.percent > 0 ? 6 : 5) << "Play stands in the key row only for an entry begun";
        const BWidget widget = engb_widget_table.widgets[5];
        script({{0, k.button}});
        run_frames(1);
        if (!k.next) {
            EXPECT_EQ(M.state, 1) << "a locked entry is not played";
            continue;
        }
        int32_t changed = 0, widget_changed = 0;   // the first frame of the fade that changed them
        for (int f = 1; f <= 61; f++) {
            run_frames(1);
            ASSERT_EQ(engb_screen, 801) << "frame " << f;
            if (!changed && pieces() != stood) changed = f;
            if (!widget_changed && memcmp(&engb_widget_table.widgets[5], &widget, sizeof widget) != 0) widget_changed = f;
        }
        EXPECT_EQ(changed, 0) << "the pieces drawn change in frame " << changed << " of the fade, from "
                              << stood.size() << " pieces to " << pieces().size();
        EXPECT_EQ(widget_changed, 0) << "the menu's picture changes in frame " << widget_changed << " of the fade";
        run_frames(2);
        EXPECT_EQ(engb_screen, k.next);
    }
}

TEST_F(engb_screens_extras, the_gallery_entry_leads_to_the_gallery) {
    engb_set_flag(2300, 1);
    engb_replay_gallery.entry_bits[0] = 1;   // known: no notice
    engb_extras_selection() = 1;
    browse();
    script({{0, 5}});
    run_frames(64);
    EXPECT_EQ(engb_screen, 1200);
    EXPECT_EQ(engb_extras_launched_group(), kExtrasGalleryGroup);
}

TEST_F(engb_screens_extras, a_launch_request_starts_the_first_entry_on_the_first_frame) {
    engb_part_extras_request_launch();
    engb_screen = 800;
    run_frames(1);
    EXPECT_EQ(engb_screen, 200);
    EXPECT_EQ(engb_extras_launched_group(), 2);
    EXPECT_EQ(M.launch_request, 0);
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(engb_screens_extras, the_badge_row_follows_the_cleared_flag_and_the_completion_variable) {
    const struct {
        bool cleared;
        int32_t value, row;
    } cases[] = {{false, 100, 190}, {true, 0, 160}, {true, 85, 130}, {true, 86, 100}, {true, 95, 100},
                 {true, 96, 70},   {true, 99, 70},  {true, 100, 40}};
    const int32_t list[1] = {0};
    for (const auto& k : cases) {
        engb_set_flag(2401, k.cleared);
        engb_set_var(11, k.value);
        engb_sprite_list_clear();
        engb_part_extras_draw_selected(list, 1, 0);
        ASSERT_EQ(engb_sprite_list.count, 4);   // panel, badge, digit and per-cent sign
        const BSpriteCommand& badge = engb_sprite_list.entries[1];
        EXPECT_EQ(badge.src[1], k.row) << k.value;
        EXPECT_EQ(badge.src[3], k.row + 30);
        EXPECT_EQ(badge.x, 242);
    }
}

// Two listed entries put a pointer on each side of the panel at y 112: pointer B from x 96 on and
// pointer A ending at x 376, both 21 x 19 at size 100, from the fixture's UI texture 0 cells
// (72, 48)-(93, 67) and (96, 48)-(117, 67).
TEST_F(engb_screens_extras, two_listed_entries_draw_both_pointers_beside_the_panel) {
    const int32_t list[2] = {0, 1};
    engb_sprite_list_clear();
    engb_part_extras_draw_selected(list, 2, 0);
    const struct {
        int32_t x, left, top, right, bottom;
    } want[2] = {{96, 72, 48, 93, 67}, {355, 96, 48, 117, 67}};
    std::vector<const BSpriteCommand*> pointers;
    for (int32_t i = 0; i < engb_sprite_list.count; i++)
        if (engb_sprite_list.entries[i].y == 112) pointers.push_back(&engb_sprite_list.entries[i]);
    ASSERT_EQ(pointers.size(), 2u);
    for (int k = 0; k < 2; k++) {
        const BSpriteCommand& p = *pointers[k];
        EXPECT_EQ(p.x, want[k].x) << k;
        EXPECT_EQ(p.z, 25000) << k;
        EXPECT_EQ(p.w, 21) << k;
        EXPECT_EQ(p.h, 19) << k;
        EXPECT_EQ(p.src[0], want[k].left) << k;
        EXPECT_EQ(p.src[1], want[k].top) << k;
        EXPECT_EQ(p.src[2], want[k].right) << k;
        EXPECT_EQ(p.src[3], want[k].bottom) << k;
        EXPECT_EQ(p.texture.obj, engb_ui_textures[0].obj) << k;
    }
}

TEST_F(engb_screens_extras, an_icon_shows_its_lock_while_its_entry_is_at_zero) {
    const int32_t list[2] = {0, 1};
    const struct {
        float percent;
        int32_t sprites;
    } cases[] = {{0.0f, 5}, {1.0f, 4}};   // and the overall figure's digit and sign
    for (const auto& k : cases) {
        M.percents[0] = k.percent;
        M.percents[1] = 50.0f;
        engb_sprite_list_clear();
        engb_part_extras_draw_icons(list, 2, 1);
        EXPECT_EQ(engb_sprite_list.count, k.sprites);
        EXPECT_EQ(engb_sprite_list.entries[k.sprites - 3].src[0], 40) << "the selected icon's cell";
    }
}

TEST_F(engb_screens_extras, an_entry_without_an_image_leaves_the_panel_empty) {
    gutil_handle_assign_raw(&M.images[1], nullptr);
    engb_sprite_list_clear();
    engb_part_extras_draw_panel(M.entries[1]);
    engb_part_extras_draw_panel(M.entries[0]);
    ASSERT_EQ(engb_sprite_list.count, 1);
    EXPECT_EQ(engb_sprite_list.entries[0].w, 248);
    EXPECT_EQ(engb_sprite_list.entries[0].src[2], 256);
}

}  // namespace
