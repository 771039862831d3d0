// Engine B's music room through the screen machine with a scripted pad and a sound log: which
// tracks the story's flags, variables and completion unlock, the opening and leaving fades, the
// cursor over the seven-line pages, playing, pausing and stopping, the playlist, the play modes
// when a track ends or is skipped, and what the screen draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/key_rows.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/script/script.h"
#include "tests/game/engine_b/engb_extras_bench.h"
#include "tests/game/engine_b/engb_pair_groups.h"
#include "tools/fixture_data/engb_extras_content.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace fx = fixture_content::engb_extras;
using namespace engb_extras_bench;

std::set<int32_t> range(int32_t a, int32_t b) {
    std::set<int32_t> s;
    for (int32_t i = a; i <= b; i++) s.insert(i);
    return s;
}

// What the fixture's pictures hold (build/fixture-cells.txt): their words and marks, in texels.
struct Box {
    int l, t, r, b;
};
struct Cells {
    std::vector<std::pair<Box, std::string>> words;
    std::vector<std::pair<Box, std::string>> marks;
};
const std::map<std::string, Cells>& fixture_cells() {
    static const std::map<std::string, Cells> m = [] {
        std::map<std::string, Cells> out;
        const std::string exe = QUIL_EXE;
        std::ifstream in(exe.substr(0, exe.rfind('/')) + "/fixture-cells.txt");
        Cells* cur = nullptr;
        for (std::string line; std::getline(in, line);) {
            std::istringstream ls(line);
            std::string kind, name;
            ls >> kind;
            Box b{};
            if (kind == "I") {
                ls >> name;
                cur = &out[name];
            } else if (kind == "W" && cur) {
                ls >> b.l >> b.t >> b.r >> b.b;
                std::getline(ls >> std::ws, name);
                cur->words.push_back({b, name});
            } else if (kind == "M" && cur) {
                ls >> name >> b.l >> b.t >> b.r >> b.b;
                cur->marks.push_back({b, name});
            }
        }
        return out;
    }();
    return m;
}
const Cells& cells_of(const std::string& picture) {
    static const Cells none;
    const auto it = fixture_cells().find(picture);
    return it == fixture_cells().end() ? none : it->second;
}
// The music room's backdrop, and layout units to its texels.
const char* const kBackdrop = "engb/widget9700.tex";
int tx(double u) { return (int)(u * 4); }
int ty(double u) { return (int)(u * 1080 / 272); }
// A text of two-byte units as its ASCII letters, its filler spaces dropped.
std::string ascii(const char* units) {
    std::string s;
    for (size_t i = 0; units && units[i]; i += 2) s += units[i];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class engb_screens_music : public Screens {
  protected:
    BMusicRoom& R = engb_music_room;
    void SetUp() override {
        Screens::SetUp();
        engb_part_music_release();
        engb_part_extras_release();
        // One entry over a counted pair group 7 of 150 items, so that the extras groups 2..5
        // stay at 0 % and the overall completion is set by the bits set.
        const std::string t = fx::table_of({{"A", "a", 0, 7, 7, 0, 0, 0, 0, 9, 0, {}, {}}});
        void* b = gmem_alloc((uint32_t)t.size());
        memcpy(b, t.data(), t.size());
        engb_part_extras_load_table(b, (uint32_t)t.size());
        auto* p = (BPairTable*)gmem_alloc(4 + 8 * 150);
        p->count = 150;
        for (uint32_t i = 0; i < 150; i++) p->entries[i] = {7, {0, 0}, 1, (uint8_t)i};
        engb_pair_table_install(p, 4 + 8 * 150);
        give_texture(&R.sheet, fx::kMusicSheet);
    }
    void TearDown() override {
        engb_part_music_release();
        engb_part_extras_release();
        engb_pair_table_release();
        Screens::TearDown();
    }
    std::set<int32_t> unlocked() const {
        std::set<int32_t> s;
        for (int32_t i = 0; i < kMusicTracks; i++)
            if (R.unlocked[i] & 1) s.insert(i);
        return s;
    }
    // The first k pair bits set: group 7's 150 items, then the items of the counted groups (64 of
    // them with four a group).
    void set_pairs(int32_t k) {
        memset(engb_system_bank->pair_bits, 0, sizeof engb_system_bank->pair_bits);
        for (int32_t i = 0; i < k; i++) engb_bit_write(engb_system_bank->pair_bits, i, 1);
    }
    // Entered from the title (101) and run to browsing.
    void browse() {
        engb_part_music_set_return_mode(101);
        engb_screen = 650;
        run_frames(33);
        ASSERT_EQ(R.state, 1);
        g_sound.log.clear();
    }
    int32_t pos() const { return R.page_start + R.cursor_line; }
};

// ---------------------------------------------------------------------------------------------
// Unlocking

TEST_F(engb_screens_music, with_no_progress_only_track_0_unlocks_and_reports_it_once) {
    EXPECT_EQ(engb_part_music_unlock(), 1);
    EXPECT_EQ(unlocked(), (std::set<int32_t>{0}));
    EXPECT_EQ(engb_test_flag(2440), 1);
    EXPECT_EQ(engb_part_music_unlock(), 0);
}

TEST_F(engb_screens_music, a_chapter_s_variable_opens_its_tracks_at_86_96_and_100) {
    const struct {
        int32_t value;
        std::set<int32_t> tracks;
    } cases[] = {{85, {0, 1}}, {86, {0, 1, 2, 3}}, {95, {0, 1, 2, 3}}, {96, {0, 1, 2, 3, 4}}, {100, range(0, 5)}};
    for (const auto& k : cases) {
        memset(engb_system_bank, 0, sizeof *engb_system_bank);
        memset(R.unlocked, 0, sizeof R.unlocked);
        engb_set_flag(2410, 1);
        engb_set_flag(2401, 1);
        engb_set_var(11, k.value);
        engb_part_music_unlock();
        EXPECT_EQ(unlocked(), k.tracks) << k.value;
        for (int32_t t : k.tracks) EXPECT_EQ(engb_test_flag(2440 + t), 1) << t;
    }
    memset(engb_system_bank, 0, sizeof *engb_system_bank);
    memset(R.unlocked, 0, sizeof R.unlocked);
    engb_set_flag(2410, 1);
    engb_set_var(11, 100);
    engb_part_music_unlock();
    EXPECT_EQ(unlocked(), (std::set<int32_t>{0, 1})) << "the variable needs the chapter's second flag";
}

TEST_F(engb_screens_music, the_last_chapter_opens_tracks_by_the_overall_completion) {
    // 214 items in all: 159 give 74 %, 161 give 75 %.
    const engb_test::FourItemGroups groups;
    std::set<int32_t> base = {0, 21, 22};
    const struct {
        int32_t set;
        std::set<int32_t> more;
    } cases[] = {{159, range(28, 31)}, {161, range(28, 34)}, {214, range(28, 45)}};
    for (const auto& k : cases) {
        memset(engb_system_bank, 0, sizeof *engb_system_bank);
        memset(R.unlocked, 0, sizeof R.unlocked);
        set_pairs(k.set);
        engb_set_flag(2413, 1);
        engb_set_var(14, 85);
        engb_part_music_unlock();
        std::set<int32_t> want = base;
        want.insert(k.more.begin(), k.more.end());
        EXPECT_EQ(unlocked(), want) << k.set;
    }
}

// ---------------------------------------------------------------------------------------------
// The screen

TEST_F(engb_screens_music, entering_stops_the_music_and_opens_over_thirty_frames) {
    engb_set_flag(2410, 1);
    engb_screen = 650;
    run_frames(1);
    EXPECT_EQ(engb_screen, 651);
    EXPECT_EQ(g_sound.log, (std::vector<std::string>{"group stop 0"}));
    EXPECT_EQ(R.unlocked_count, 2);
    EXPECT_EQ(R.current, -1);
    EXPECT_EQ(std::vector<uint8_t>(R.playlist, R.playlist + 3), (std::vector<uint8_t>{1, 1, 0}));
    run_frames(31);
    EXPECT_EQ(R.state, 0);
    run_frames(1);
    EXPECT_EQ(R.state, 1);
}

TEST_F(engb_screens_music, browsing_a_table_of_pad_scripts) {
    engb_set_flag(2410, 1);   // tracks 0 and 1
    struct Row {
        const char* what;
        int32_t start;   // the cursor's track
        std::vector<Press> script;
        int32_t frames;
        int32_t pos, current, play_state, state;
        std::vector<std::string> sounds;
    };
    const Row rows[] = {
        {"confirm plays the track", 0, {{0, 5}}, 1, 0, 0, 1, 1, {"prepare 1 0", "play 1 128"}},
        {"confirm again pauses it", 0, {{0, 5}, {1, 5}}, 2, 0, 0, 2, 1, {"prepare 1 0", "play 1 128", "stop"}},
        {"and again resumes it where it was", 0, {{0, 5}, {1, 5}, {2, 5}}, 3, 0, 0, 1, 1,
         {"prepare 1 0", "play 1 128", "stop", "prepare 1 16", "play 1 128"}},
        {"a locked track does not play", 2, {{0, 5}}, 1, 2, -1, 0, 1, {}},
        {"down moves a line", 0, {{0, 14}}, 1, 1, -1, 0, 1, {}},
        {"down onto the last page's empty line", 45, {{0, 14}}, 1, 46, -1, 0, 1, {}},
        {"a fresh up on track 0 wraps to the end", 0, {{0, 12}}, 1, 48, -1, 0, 1, {}},
        {"a held up on track 0 stays", 0, {{0, 12, 1}}, 1, 0, -1, 0, 1, {}},
        {"a held page forward on the last page goes to its last line", 43, {{0, 13, 1}}, 1, 48, -1, 0, 1, {}},
        {"a fresh page forward on the last page wraps to page 0", 43, {{0, 13}}, 1, 1, -1, 0, 1, {}},
        {"a page back", 9, {{0, 15}}, 1, 2, -1, 0, 1, {}},
        {"cancel stops what plays", 0, {{0, 5}, {1, 6}}, 2, 0, -1, 0, 1, {"prepare 1 0", "play 1 128", "stop"}},
        {"cancel with nothing playing asks to leave", 0, {{0, 6}}, 1, 0, -1, 0, 2, {"se 4"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        g_sound = {};
        browse();
        R.page_start = (int8_t)(r.start / 7 * 7), R.cursor_line = (int8_t)(r.start % 7);
        script(r.script);
        run_frames(r.frames);
        EXPECT_EQ(engb_screen, 651);
        EXPECT_EQ(pos(), r.pos);
        EXPECT_EQ(R.current, r.current);
        EXPECT_EQ(R.play_state, r.play_state);
        EXPECT_EQ(R.state, r.state);
        EXPECT_EQ(g_sound.log, r.sounds);
    }
}

TEST_F(engb_screens_music, the_playlist_keys_and_the_play_mode) {
    engb_set_flag(2410, 1);
    browse();
    script({{0, 4}, {1, 7}, {2, 7}});
    run_frames(3);
    EXPECT_EQ(R.playlist[0], 0) << "the toggle takes track 0 out";
    EXPECT_EQ(R.play_mode, 2);
    script({{0, 11}});
    run_frames(1);
    EXPECT_EQ(R.playlist[0], 1) << "the first fill puts back what is unlocked";
    EXPECT_EQ(R.playlist[2], 0);
    script({{0, 11}});
    run_frames(1);
    EXPECT_EQ(std::count(R.playlist, R.playlist + kMusicTracks, 0), kMusicTracks) << "the second clears it";
    script({{0, 7}, {1, 7}});
    run_frames(2);
    EXPECT_EQ(R.play_mode, 0) << "the mode wraps after 3";
    R.cursor_line = 2;
    script({{0, 4}});
    run_frames(1);
    EXPECT_EQ(R.playlist[2], 0) << "a locked track cannot be added";
}

TEST_F(engb_screens_music, what_plays_next_by_play_mode) {
    engb_set_flag(2410, 1);   // tracks 0 and 1
    // In order: a skip past the last playable track keeps it; its end stops playback.
    browse();
    script({{0, 14}, {1, 5}, {2, 3}});
    run_frames(3);
    EXPECT_EQ(R.current, 1);
    EXPECT_EQ(g_sound.log.back(), "play 18 128");
    g_sound.ended = true;
    run_frames(1);
    EXPECT_EQ(R.current, -1);
    EXPECT_EQ(R.play_state, 0);
    EXPECT_EQ(g_sound.log.back(), "stop");

    // Repeat all: previous from the first playable track wraps to the last; the end of the last
    // starts the first again from its beginning.
    browse();
    R.play_mode = 1;
    script({{0, 5}, {1, 2}});
    run_frames(2);
    EXPECT_EQ(R.current, 1);
    g_sound.log.clear();
    g_sound.ended = true;
    run_frames(1);
    EXPECT_EQ(R.current, 0);
    EXPECT_EQ(g_sound.log, (std::vector<std::string>{"prepare 1 0", "play 1 128"}));

    // Repeat all with one playable track, and repeat one: the track starts again from its
    // beginning when it ends.
    for (int8_t mode : {1, 2}) {
        browse();
        R.play_mode = mode;
        R.playlist[1] = mode == 1 ? 0 : 1;
        script({{0, 5}});
        run_frames(1);
        g_sound.log.clear();
        g_sound.ended = true;
        run_frames(1);
        EXPECT_EQ(R.current, 0) << (int)mode;
        EXPECT_EQ(g_sound.log, (std::vector<std::string>{"prepare 1 0", "play 1 128"})) << (int)mode;
    }
}

TEST_F(engb_screens_music, shuffle_plays_every_playable_track_once_a_pass) {
    for (int32_t f : {2410, 2411, 2412}) engb_set_flag(f, 1);   // tracks 0, 1, 7, 8, 14, 15
    browse();
    R.play_mode = 3;
    script({{0, 5}});
    run_frames(1);
    std::multiset<int32_t> heard = {R.current};
    for (int pass = 0; pass < 2; pass++) {
        for (int i = heard.size() % 6 == 0 ? 0 : 1; i < 6; i++) {
            g_sound.ended = true;
            run_frames(1);
            heard.insert(R.current);
        }
        for (int32_t t : {0, 1, 7, 8, 14, 15}) EXPECT_EQ(heard.count(t), (size_t)pass + 1) << t;
    }
}

TEST_F(engb_screens_music, leaving_fades_for_61_frames_and_returns_to_the_caller) {
    browse();
    R.state = 3, R.sub_state = 0;   // as the confirmation's yes leaves it
    run_frames(61);
    EXPECT_EQ(engb_screen, 651);
    run_frames(1);
    EXPECT_EQ(engb_screen, 101);
}

TEST_F(engb_screens_music, the_confirmation_asks_once_its_popup_opens) {
    browse();
    script({{0, 6}});
    run_frames(3);
    EXPECT_EQ(R.state, 2);
    EXPECT_GE(R.sub_state, 1);
}

// ---------------------------------------------------------------------------------------------
// Drawing

TEST_F(engb_screens_music, the_last_page_draws_four_lines_and_the_cursor_bar_on_an_empty_one) {
    browse();
    R.page_start = 42, R.cursor_line = 5;
    const Queued q = run_frames(1);
    // Mode panel, both indicators, the cursor bar, four locked-line bars, the line numbers 43..46
    // in two digits each and the fill mark; the key row's icons of up, down, left, right, the
    // mode and the fill (no track under the cursor for the list key, none playing for the skips),
    // and cancel's to leave (no track under the cursor to play).
    EXPECT_EQ(q.sprites, 17 + 6 + 1);
    // Four lines of two texts, and the counters: no header; the key rows' five words.
    EXPECT_EQ(q.texts, 12 + 4 + 1);
    const BSpriteCommand& bar = engb_sprite_list.entries[3];
    EXPECT_EQ(bar.y, 5 * 22 + 63);
    EXPECT_EQ(bar.w, 279);
}

TEST_F(engb_screens_music, a_locked_line_under_the_cursor_gets_a_short_bar) {
    browse();
    R.cursor_line = 2;
    run_frames(1);
    // The line bars come from the fixture sheet's bar cell (0, 80)-(127, 100); no other cell of
    // the sheet starts at y 80.
    std::vector<int32_t> widths;
    for (int32_t i = 0; i < engb_sprite_list.count; i++) {
        const BSpriteCommand& c = engb_sprite_list.entries[i];
        if (c.src[1] == 80) widths.push_back(c.w);
    }
    EXPECT_EQ(widths, (std::vector<int32_t>{299, 20, 299, 299, 299, 299}));
}

TEST_F(engb_screens_music, paused_shows_the_paused_panel_and_a_frozen_time) {
    browse();
    script({{0, 5}});
    run_frames(70);
    EXPECT_EQ(R.position_ms, 69 * 1000 / 60) << "counted while it plays";
    script({{0, 5}});
    run_frames(10);
    EXPECT_EQ(R.play_state, 2);
    EXPECT_EQ(R.position_ms, 70 * 1000 / 60);
    // The paused state's cell of the fixture sheet: (72, 48)-(96, 72), the last of the play states.
    const BSpriteCommand& state = engb_sprite_list.entries[1];
    EXPECT_EQ(state.src[0], 72);
    EXPECT_EQ(state.src[1], 48);
}

TEST_F(engb_screens_music, a_track_labelled_120_shows_text_151_in_its_line) {
    for (int32_t i = 0; i < kMusicTracks; i++) engb_set_flag(2440 + i, 0);
    browse();
    R.unlocked[45] = 1;
    R.page_start = 42, R.cursor_line = 3;
    run_frames(1);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < engb_draw_state.text_count; i++) texts.push_back(engb_draw_state.texts[i].text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), engb_text_get(151)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), engb_text_get(120)), texts.end()) << "and its own in the header";
}

// The question to leave: no key of the room is named while the question takes A and B: neither a
// key icon of the room's sheet nor a word of its backdrop that names its play and stop keys.
TEST_F(engb_screens_music, the_question_to_leave_stands_alone_with_its_keys) {
    browse();
    script({{0, 6}});
    run_frames(4);
    ASSERT_EQ(R.state, 2);
    run_frames(1);
    const Cells& sheet = cells_of(fx::kMusicSheet);
    ASSERT_FALSE(sheet.marks.empty()) << "no cells of " << fx::kMusicSheet << " in fixture-cells.txt";
    for (int32_t i = 0; i < engb_sprite_list.count; i++) {
        const BSpriteCommand& c = engb_sprite_list.entries[i];
        for (const auto& [m, kind] : sheet.marks) {
            if (kind != "icon" || m.l < 4 * c.src[0] || m.t < 4 * c.src[1] || m.r > 4 * c.src[2] || m.b > 4 * c.src[3])
                continue;
            ADD_FAILURE() << "a key icon of the sheet, cell (" << c.src[0] << ", " << c.src[1] << "), at (" << c.x
                          << ", " << c.y << ") under the question";
        }
    }
    std::set<std::string> keys;
    const EngbKeyRows& rows = engb_key_rows();
    for (int32_t k = 0; k < rows.music_play.count; k++)
        if (rows.music_play.keys[k].word) keys.insert(ascii(rows.music_play.keys[k].word));
    for (const auto& [at, word] : cells_of(kBackdrop).words)
        for (const std::string& key : keys)
            EXPECT_EQ(word.find(key), std::string::npos) << "the backdrop's \"" << word << "\" names the key \"" << key
                                                         << "\" at texel (" << at.l << ", " << at.t << ")";
}

// Every mark the room draws stands in a place its backdrop names: the playlist marks of the lines
// in a column with its word over it, the two marks under the page each in a box with its word.
TEST_F(engb_screens_music, each_playlist_mark_has_its_word) {
    const Cells& backdrop = cells_of(kBackdrop);
    ASSERT_FALSE(backdrop.words.empty()) << "no words of " << kBackdrop << " in fixture-cells.txt";
    const auto word_near = [&](Box want) {
        for (const auto& [b, w] : backdrop.words)
            if (b.l < want.r && b.r > want.l && b.t < want.b && b.b > want.t) return w;
        return std::string();
    };
    // The lines' marks at x 9 in units 6 to 26: a word over the column, above the first line (y 63).
    EXPECT_NE(word_near({tx(6), ty(44), tx(26), ty(62)}), "") << "no word over the playlist marks' column";
    // The marks at (51, 251) and (132, 251), 8 units a side: a word right after each, on its rows.
    for (int x : {51, 132})
        EXPECT_NE(word_near({tx(x + 8), ty(251), tx(x + 24), ty(259)}), "") << "no word beside the mark at x " << x;
}

// The two marks under the page tell what is so: each lights exactly when what its backdrop's word
// says holds, on the room's first frame, on a locked track, on a track the player took out and
// after each press of the fill key. The words' meanings are this test's own.
TEST_F(engb_screens_music, the_two_marks_under_the_page_light_only_when_their_words_hold) {
    const Cells& backdrop = cells_of(kBackdrop);
    ASSERT_FALSE(backdrop.words.empty()) << "no words of " << kBackdrop << " in fixture-cells.txt";
    const auto word_after = [&](int x) {
        for (const auto& [b, w] : backdrop.words)
            if (b.l < tx(x + 24) && b.r > tx(x + 8) && b.t < ty(259) && b.b > ty(251)) return w;
        return std::string();
    };
    using Claim = bool (*)(const BMusicRoom&, int32_t);
    const std::map<std::string, Claim> meaning = {
        // What a player reads in the words these marks have had or have.
        {"Left out", [](const BMusicRoom& r, int32_t p) { return (r.unlocked[p] & 1) && !(r.playlist[p] & 1); }},
        {"Fill all", [](const BMusicRoom& r, int32_t) {
             return std::all_of(r.playlist, r.playlist + kMusicTracks, [](uint8_t v) { return (v & 1) != 0; });
         }},
        {"Not in list", [](const BMusicRoom& r, int32_t p) { return !(r.playlist[p] & 1); }},
        {"Next: fill", [](const BMusicRoom& r, int32_t) { return (r.fill_toggle & 1) != 0; }},
    };
    const std::string words[2] = {word_after(51), word_after(132)};
    for (const std::string& w : words) ASSERT_TRUE(meaning.count(w)) << "no meaning known for the word \"" << w << "\"";
    const auto check = [&](const char* when) {
        run_frames(1);
        const int32_t p = pos();
        for (int k = 0; k < 2; k++) {
            const int x = k == 0 ? 51 : 132;
            bool lit = false;
            for (int32_t i = 0; i < engb_sprite_list.count; i++)
                lit |= engb_sprite_list.entries[i].x == x && engb_sprite_list.entries[i].y == 251;
            EXPECT_EQ(lit, meaning.at(words[k])(R, p)) << when << ": the mark before \"" << words[k] << "\" is "
                                                       << (lit ? "lit" : "dark") << " (track " << p << ")";
        }
    };
    engb_set_flag(2410, 1);
    browse();
    check("the first frame");
    R.cursor_line = 2;
    check("on locked track 2");
    R.cursor_line = 0;
    script({{0, 4}});
    check("track 0 taken out");
    script({{0, 11}});
    check("after one fill press");
    script({{0, 11}});
    check("after two fill presses");
}

// The chosen line's bar starts where the other lines' bars start: the cursor's bar (image 14 at
// x 26, 279 wide) and the locked line's (image 13 at x 6, 299 wide), by where their pictures'
// ink begins in the sheet's cells.
TEST_F(engb_screens_music, the_cursor_bar_lines_up_with_the_lines_bars) {
    const Cells& sheet = cells_of(fx::kMusicSheet);
    const auto ink_left = [&](int image, int x, int w) {
        const int8_t* r = engb_extras_data().music_rects[image];
        for (const auto& [m, kind] : sheet.marks)
            if (kind == "highlight" && m.t >= 4 * r[1] && m.b <= 4 * r[3] + 1)
                return x + (m.l / 4.0 - r[0]) * w / (r[2] - r[0]);
        ADD_FAILURE() << "no highlight mark in image " << image << "'s cell";
        return -1.0;
    };
    EXPECT_NEAR(ink_left(13, 6, 299), ink_left(14, 26, 279), 1.0);
}

// A value's "/" is of the value's own size: the counter's and the page's digits, at size step 0,
// stand from 2 to 13 units under the y they are drawn at (y 18 and y 220); the backdrop's "/"
// between them spans those rows.
TEST_F(engb_screens_music, the_values_slashes_are_as_tall_as_their_digits) {
    std::vector<Box> slashes;
    for (const auto& [b, w] : cells_of(kBackdrop).words)
        if (w == "/") slashes.push_back(b);
    ASSERT_EQ(slashes.size(), 2u) << "the counter's and the page's \"/\"";
    for (const Box& b : slashes) {
        const int y = b.t < ty(100) ? 18 : 220;
        EXPECT_LE(b.t, ty(y + 2)) << "the \"/\" of the value at y " << y << " starts at texel " << b.t;
        EXPECT_GE(b.b, ty(y + 13)) << "the \"/\" of the value at y " << y << " ends at texel " << b.b;
    }
}

}  // namespace

// A value's "/" stands midway between its digits: a full-width digit at size step 0 is 12 units
// wide, so the page's number (one digit from x 133) ends at 145 before the 7 at 169, and the
// counter's two-digit count, centred on 390..426, ends at 420 before the 46 at 436.
TEST_F(engb_screens_music, the_values_slashes_stand_midway_between_their_digits) {
    struct Value {
        const char* what;
        int y, before_ends, after_starts;
    } values[] = {{"the counter", 18, 420, 436}, {"the page", 220, 145, 169}};
    const Cells& backdrop = cells_of(kBackdrop);
    for (const Value& v : values) {
        const Box* slash = nullptr;
        for (const auto& [b, w] : backdrop.words)
            if (w == "/" && (b.t < ty(100)) == (v.y < 100)) slash = &b;
        ASSERT_NE(slash, nullptr) << v.what << "'s \"/\"";
        const double middle = (slash->l + slash->r) / 2.0 / 4;
        EXPECT_NEAR(middle, (v.before_ends + v.after_starts) / 2.0, 1.0)
            << v.what << "'s \"/\" (units " << slash->l / 4.0 << " to " << slash->r / 4.0 << ") between units "
            << v.before_ends << " and " << v.after_starts;
    }
}

namespace {

// The texts drawn this frame, each with the track it speaks of: a line's texts (at y 60 + 22 k)
// that line's track, the header's label and info (y 94 and 119) the track under the cursor; -1
// for the others.
std::vector<std::pair<int32_t, std::string>> texts_by_track(const BMusicRoom& r) {
    std::vector<std::pair<int32_t, std::string>> out;
    for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
        const BTextCommand& t = engb_draw_state.texts[i];
        int32_t track = -1;
        if (t.y == 94 || t.y == 119) track = r.page_start + r.cursor_line;
        else if (t.y >= 60 && t.y < 60 + 22 * 7 && (t.y - 60) % 22 == 0) track = r.page_start + (t.y - 60) / 22;
        out.push_back({track, ascii(t.text)});
    }
    return out;
}

}  // namespace

// What names a track alone (a text the room shows, its tracks unlocked, for that track and no
// other) is hidden while it is locked, on its list line and on the panel alike: with every track
// locked, no page with the cursor on any of its lines shows one of its tracks' own texts.
TEST_F(engb_screens_music, a_locked_track_shows_nothing_that_names_it_alone) {
    browse();
    std::map<std::string, std::set<int32_t>> tracks_of;
    std::map<int32_t, std::set<std::string>> own;
    memset(R.unlocked, 1, sizeof R.unlocked);
    for (int32_t start = 0; start < kMusicTracks; start += kMusicLines)
        for (int32_t k = 0; k < kMusicLines && start + k < kMusicTracks; k++) {
            R.page_start = start, R.cursor_line = k;
            run_frames(1);
            for (const auto& [t, s] : texts_by_track(R))
                if (t >= 0 && !s.empty()) tracks_of[s].insert(t);
        }
    for (const auto& [s, ts] : tracks_of)
        if (ts.size() == 1) own[*ts.begin()].insert(s);
    memset(R.unlocked, 0, sizeof R.unlocked);
    int judged = 0;
    for (int32_t start = 0; start < kMusicTracks; start += kMusicLines)
        for (int32_t k = 0; k < kMusicLines && start + k < kMusicTracks; k++) {
            R.page_start = start, R.cursor_line = k;
            run_frames(1);
            for (const auto& [t, s] : texts_by_track(R)) {
                judged++;
                for (int32_t u = start; u < start + kMusicLines && u < kMusicTracks; u++)
                    EXPECT_FALSE(own[u].count(s)) << "locked track " << u + 1 << " shows \"" << s
                                                  << "\", which names it alone (page " << start / kMusicLines + 1
                                                  << ", cursor on line " << k + 1 << ")";
            }
        }
    EXPECT_GT(judged, kMusicTracks) << "the texts of the locked pages";
}
