// Program 0's script command families, each through scripts assembled from the text form: a table
// of rows per family (script, what is set before it runs, frames, what must hold after).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/program0/collection.h"
#include "game/program0/commands.h"
#include "game/program0/map_data.h"
#include "game/program0/sysmenu.h"
#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/program0/play_screen.h"
#include "game/program0/restore.h"
#include "game/program0/save_screen.h"
#include "game/pad/gutil_pad.h"
#include "game/program0/screens/effects.h"
#include "game/program0/screens/fade.h"
#include "game/program0/screens/id_map.h"
#include "game/program0/screens/tweens.h"
#include "game/util/banks.h"
#include "game/util/picture_slots.h"
#include "game/util/sound_table.h"
#include "game/util/mode_frame.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/screens/p0_layers_env.h"
#include "tools/script_asm/script_asm.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

namespace {

using namespace p0_layers_test;

void install(const std::string& src) {
    std::string img, err;
    ASSERT_TRUE(script_assemble(script_dialect_p0(), src, &img, &err)) << err << "\n" << src;
    void* block = gmem_alloc(img.size());
    memcpy(block, img.data(), img.size());
    mscr_set_program_slot(0, block, (uint32_t)img.size());
    mode_select_entry_ptr(0);
}

ModeScriptContext* c0() { return mscr_context(0); }

// A row of a family's table: entry 1 holds the code; prep runs after context 0 starts it.
struct Row {
    const char* name;
    std::string code;
    std::function<void()> prep;
    int frames;
    std::function<void()> check;
};

// The page's glyph codes without the ruby markers.
std::vector<uint16_t> page_codes() {
    std::vector<uint16_t> v;
    for (int i = 0; i < mscr_page.glyph_count; i++)
        if ((mscr_page.glyphs[i].code & 0xFF) != 3) v.push_back(mscr_page.glyphs[i].code);
    return v;
}

uint16_t wide(uint8_t a, uint8_t b) { return (uint16_t)(a | b << 8); }

// A flag list operand: the numbers as little-endian hex bytes.
std::string flag_bytes(std::initializer_list<int> flags) {
    std::string s;
    char b[16];
    for (int f : flags) {
        snprintf(b, sizeof b, " %02x %02x", f & 0xFF, (f >> 8) & 0xFF);
        s += b;
    }
    return s;
}

// Picture files exist for every number; their textures are never made in these tests.
const PictureOps kPictures = {
    [] { return (PkgLoader*)nullptr; },
    [](PkgLoader*, const char*) { return 16u; },
    [](PkgLoader*, const char*, void** out, int32_t) {
        *out = nullptr;
        return int32_t{-1};
    },
    [](RefHandle*, const char*, const void*, uint64_t) {},
    [](const RefHandle*) {},
    [](RefHandle* target, const RefHandle* source) { target->obj = source ? source->obj : nullptr; },
    [](RefHandle* h) { h->obj = nullptr; },
    [](void*) {},
    [](const RefHandle*, uint32_t*, uint32_t*) { return false; },
};

// Sounds 150 and 916 play on A-set channel 1, 901 and 902 on B-set channel 0, others on A-set 0.
const IdMapEntry kSoundClasses[] = {{150, 1}, {916, 1}, {901, 5}, {902, 5}, {903, 5}};

class mscr_cmds : public LayerTest {
  protected:
    GameSettingsBlock settings_{};
    SystemFlagBank system_{};
    GameFlagBank game_{};
    AppBanks saved_banks_ = app_banks;
    P0Data p0_ = p0_embedded_data;
    int32_t numbers_[kNumberTable];

    void SetUp() override {
        LayerTest::SetUp();
        app_settings_block = &settings_;
        app_banks.system = &system_;
        app_banks.game = &game_;
        // Event rows and a random table of the test's own.
        p0_.rename_events[0][0] = 1500, p0_.rename_events[0][1] = 777;
        p0_.jump_events[0][0] = 1501, p0_.jump_events[0][1] = 1;
        p0_.entry_events[0][0] = 1502, p0_.entry_events[0][1] = 53401;
        for (int i = 0; i < kNumberTable; i++) numbers_[i] = i + 5;
        p0_.number_table = numbers_;
        p0_.number_table_start = 0;
        p0_.id_map = kSoundClasses;
        p0_.id_map_count = sizeof kSoundClasses / sizeof kSoundClasses[0];
        for (int k = 0; k < 16; k++) p0_.params_default[k] = 10 + k, p0_.params_alt[k] = 90 + k;
        use(&p0_);
        gutil_picture_ops_set(&kPictures);
        // Sprite images 12 and 30 are 100 x 50.
        static FakeTexture t12("p0/sprite0012.tex", 100, 50), t30("p0/sprite0030.tex", 100, 50);
        g_textures["p0/sprite0012.tex"] = &t12;
        g_textures["p0/sprite0030.tex"] = &t30;
        fresh();
    }
    void TearDown() override {
        mscr_system_boot_reset();
        scr_text_table_release();
        gutil_picture_ops_set(nullptr);
        g_textures.clear();
        app_settings_block = nullptr;
        app_banks = saved_banks_;
        LayerTest::TearDown();
    }
    uint8_t& setting(int at) { return ((uint8_t*)&settings_)[at]; }
    void fresh() {
        scr_reset_all();
        mscr_system_boot_reset();
        mscr_page_reset();
        mscr_set_skip_flag(0);
        mscr_set_skip_flag2(0);
        mscr_choice_line_start = 0;
        mode_table_position = -1;
        mode_skip_flag = 0;
        system_ = {};
        game_ = {};
        settings_ = {};
        gutil_slots_init();
        mode_sprite_images_release();
        mode_sprite_table_reset();
        mode_frame_records_clear();
        gutil_snd_state = {};
        mscr_restore_clear();
        mode_play_state = {};
        mode_overlay_reset();
        mode_save_reset();
        memset(gsys_pad_records, 0, sizeof gsys_pad_records);
    }
    // Runs each row on a fresh script system: entry 1 is its code, entry 2 a short second entry.
    void run(const std::vector<Row>& rows) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            fresh();
            install("entry 1\n" + r.code + "\n end\nentry 2\n var 9 0 0\n wait 100\n end\n");
            mscr_start(0, 1, 0);
            if (r.prep) r.prep();
            for (int f = 0; f < r.frames; f++) mscr_step_all();
            r.check();
        }
    }
};

// ---------------------------------------------------------------------------------------------

TEST_F(mscr_cmds, InlineTextStylesRubiesNamesNumbersSpacesAndColour) {
    run({
        {"push style and size", " style 3 5\n style 11 16\n", nullptr, 1,
         [] {
             EXPECT_EQ(c0()->style_depth, 2);
             EXPECT_EQ(c0()->size_stack[2], 3) << "size 11 keeps the one below";
             EXPECT_EQ(c0()->style_stack[2], 5) << "style 16 keeps the one below";
             EXPECT_EQ(mscr_page.cur_size, 3);
             EXPECT_EQ(mscr_page.cur_style, 5);
         }},
        {"pop to the bottom and past it", " style -2 9\n unstyle\n unstyle\n", nullptr, 1,
         [] {
             EXPECT_EQ(c0()->style_depth, 0);
             EXPECT_EQ(mscr_page.cur_style, 0);
             EXPECT_EQ(mscr_page.cur_size, 0);
         }},
        {"a push at 255 changes nothing, its pop lowers the depth", " style 4 4\n unstyle\n",
         [] {
             c0()->style_depth = 255;
             c0()->style_stack[255] = 1;
         },
         1,
         [] {
             EXPECT_EQ(c0()->style_depth, 254);
             EXPECT_EQ(c0()->style_stack[255], 1);
         }},
        {"var 42 prints a full-width 4", " put_var 6\n", [] { app_set_var(6, 42); }, 1,
         [] { EXPECT_EQ(page_codes(), std::vector<uint16_t>{wide(0x82, 0x53)}); }},
        {"var 7 prints 0", " put_var 6\n", [] { app_set_var(6, 7); }, 1,
         [] { EXPECT_EQ(page_codes(), std::vector<uint16_t>{wide(0x82, 0x4F)}); }},
        {"var -35 prints a minus and 3", " put_var r2\n",
         [] {
             app_set_var(6, -35);
             c0()->regs[2] = 6;
         },
         1, [] { EXPECT_EQ(page_codes(), (std::vector<uint16_t>{wide(0x81, 0x5B), wide(0x82, 0x52)})); }},
        {"var 1234 prints 123", " put_var 6\n", [] { app_set_var(6, 1234); }, 1,
         [] { EXPECT_EQ(page_codes(), (std::vector<uint16_t>{wide(0x82, 0x50), wide(0x82, 0x51), wide(0x82, 0x52)})); }},
        {"a full name slot prints its 32 bytes", " put_name 3\n", [] { memset(app_banks.game->names[3], 'a', 32); },
         1, [] { EXPECT_EQ(page_codes(), std::vector<uint16_t>(32, 'a')); }},
        {"a two-byte name and a lone lead byte", " put_name 4\n", [] { strcpy(app_banks.game->names[4], "\x82\x60" "b\x90"); },
         1, [] { EXPECT_EQ(page_codes(), (std::vector<uint16_t>{wide(0x82, 0x60), 'b'})); }},
        {"name slot 40 prints nothing", " put_name 40\n space 3\n", nullptr, 1,
         [] { EXPECT_EQ(page_codes(), std::vector<uint16_t>{wide(2, 3)}); }},
        {"a ruby opens over the text", " ruby \"ab\"\n ruby_end\n", nullptr, 1,
         [] {
             ASSERT_EQ(mscr_page.ruby_count, 1);
             EXPECT_STREQ(mscr_page.rubies[0].text, "ab");
         }},
        {"a ruby of 64 bytes is stepped over", " ruby \"" + std::string(64, 'r') + "\"\n space 1\n", nullptr, 1,
         [] {
             EXPECT_EQ(mscr_page.ruby_count, 0);
             EXPECT_EQ(page_codes(), std::vector<uint16_t>{wide(2, 1)});
         }},
        {"the first space of a choice line is 32 narrower", " choices\n space 40\n space 40\n", nullptr, 1,
         [] {
             EXPECT_EQ(page_codes(), (std::vector<uint16_t>{wide(2, 8), wide(2, 40)}));
             EXPECT_TRUE(mscr_bit(c0(), kFlagTextPending));
         }},
        {"positions, icon, wait and colour", " margin 30\n aux_x 7\n top 65535\n icon 5 -2\n char_wait 9\n"
                                            " text_colour 1 2 3 4 0\n",
         nullptr, 1,
         [] {
             EXPECT_EQ(c0()->text_margin_x, 30);
             EXPECT_EQ(c0()->text_aux_x, 7);
             EXPECT_EQ(c0()->text_top_y, -1);
             EXPECT_EQ(mscr_page.margin_x, 30);
             EXPECT_EQ(mscr_page.aux_x, 7);
             EXPECT_EQ(page_codes(), std::vector<uint16_t>{wide(4, 5)});
             EXPECT_EQ(mscr_page.glyphs[0].size, -2);
             EXPECT_EQ(c0()->char_wait, 9);
             const uint8_t want[4] = {1, 2, 3, 4};
             EXPECT_EQ(memcmp(&mscr_page.colour, want, 4), 0);
         }},
    });
}

// A text table of one entry: id 7, the term "ABCD" with its readings "xy" and "zw", split after k.
void install_term(uint8_t k) {
    std::vector<uint8_t> f(4 + 28);
    f[0] = 1;
    const auto put32 = [&](int at, uint32_t v) { memcpy(&f[at], &v, 4); };
    f[4] = 7;
    const char* strings[] = {"ABCD", "xy", "zw"};
    const int fields[] = {4 + 4, 4 + 16, 4 + 20};
    for (int i = 0; i < 3; i++) {
        put32(fields[i], (uint32_t)f.size());
        f.insert(f.end(), strings[i], strings[i] + strlen(strings[i]) + 1);
    }
    f[4 + 24] = k;
    void* block = gmem_alloc(f.size());
    memcpy(block, f.data(), f.size());
    scr_text_table_release();
    ASSERT_TRUE(scr_text_table_set(block, (uint32_t)f.size()));
}

TEST_F(mscr_cmds, TermsPrintInBracketsWithTheirTwoReadings) {
    const std::vector<uint16_t> want = {wide(0x81, 0x6B), 'A', 'B', 'C', 'D', wide(0x81, 0x6C)};
    run({
        {"split after two", " put_term 7\n",
         [] {
             install_term(2);
             app_set_flag(7, 1);
         },
         1,
         [&] {
             EXPECT_EQ(page_codes(), want);
             ASSERT_EQ(mscr_page.ruby_count, 2);
             EXPECT_STREQ(mscr_page.rubies[0].text, "xy");
             EXPECT_STREQ(mscr_page.rubies[1].text, "zw");
             EXPECT_EQ(mscr_page.rubies[1].glyph_index, 4) << "the second reading starts after B";
             EXPECT_EQ(mscr_page.glyphs[1].style, 7) << "style 7 while the term's flag is set";
             EXPECT_EQ(c0()->style_depth, 0);
         }},
        {"k 0: one reading over the whole term", " put_term 7\n", [] { install_term(0); }, 1,
         [&] {
             EXPECT_EQ(page_codes(), want);
             ASSERT_EQ(mscr_page.ruby_count, 1);
             EXPECT_STREQ(mscr_page.rubies[0].text, "xy");
             EXPECT_EQ(mscr_page.glyphs[1].style, 2);
         }},
    });
}

TEST_F(mscr_cmds, MarkedTermsPopupsAndFlagListsPrepareTheirWaits) {
    const std::vector<uint16_t> want = {wide(0x81, 0x6B), 'A', 'B', 'C', 'D', wide(0x81, 0x6C)};
    const std::string long_question(200, 'q');
    run({
        {"a new term: style 2, marked seen, then the effect state", " term_mark 7\n var 1 3 0\n",
         [] { install_term(2); }, 1,
         [&] {
             EXPECT_EQ(page_codes(), want);
             EXPECT_EQ(mscr_page.glyphs[1].style, 2);
             EXPECT_TRUE(app_test_flag(7));
             EXPECT_EQ(c0()->state, 29);
             EXPECT_EQ(c0()->style_depth, 0);
         }},
        {"a term seen before: style 7, and the script goes on", " term_mark 7\n var 1 3 0\n",
         [] {
             install_term(2);
             app_set_flag(7, 1);
         },
         1,
         [&] {
             EXPECT_EQ(mscr_page.glyphs[1].style, 7);
             EXPECT_EQ(app_get_var(3), 1);
         }},
        {"a popup keeps 126 bytes of its question", " popup 0 0 \"" + long_question + "\"\n", nullptr, 1,
         [&] {
             EXPECT_EQ(c0()->state, 33);
             EXPECT_EQ(std::string(c0()->popup_text), long_question.substr(0, 126));
         }},
        {"the flag-list menu clears one skip flag", " flag_menu 4 2" + flag_bytes({1000, 1001}) + "\n",
         [] { mscr_set_skip_flag2(1); }, 1,
         [&] {
             EXPECT_EQ(c0()->state, 28);
             EXPECT_EQ(c0()->flag_list_count, 2);
             EXPECT_EQ(c0()->flag_list_var, 4);
             EXPECT_EQ(mscr_system.mscr_skip_flag, 0);
             EXPECT_EQ(mscr_system.mscr_skip_flag2, 1);
             mscr_set_skip_flag2(0);
         }},
        {"a flag list longer than its command keeps the flags it holds", " flag_menu 4 9" + flag_bytes({1000, 1001}) + "\n",
         nullptr, 1, [&] { EXPECT_EQ(c0()->flag_list_count, 2); }},
    });
}

TEST_F(mscr_cmds, ConditionalBlocksOnFlagsVariablesNamesAndTheResult) {
    // The block sets variable 0 to 1; the code after its closer sets variable 1 to 2.
    const auto block = [](const std::string& open, const std::string& close) {
        return " " + open + "\n var 1 0 0\n " + close + "\n var 2 1 0\n";
    };
    const auto taken = [] {
        EXPECT_EQ(app_get_var(0), 1);
        EXPECT_EQ(app_get_var(1), 2);
    };
    const auto skipped = [] {
        EXPECT_EQ(app_get_var(0), 0);
        EXPECT_EQ(app_get_var(1), 2);
    };
    const auto flags = [](std::initializer_list<int> set) {
        return [set] {
            for (int f : set) app_set_flag(f, 1);
        };
    };
    run({
        {"no flags listed", block("if_flags 0 0", "end_if_flags"), nullptr, 1, taken},
        {"1000 set and 1001 clear", block("if_flags 1 1" + flag_bytes({1000, 1001}), "end_if_flags"),
         flags({1000}), 1, taken},
        {"1001 set too", block("if_flags 1 1" + flag_bytes({1000, 1001}), "end_if_flags"), flags({1000, 1001}), 1,
         skipped},
        {"a skipped block skips its inner pairs whole",
         " if_flags 1 0" + flag_bytes({1000}) + "\n if_flags 0 0\n if_var 0 2 0 0\n var 1 0 0\n end_if_var\n"
         " end_if_flags\n var 1 0 0\n end_if_flags\n var 2 1 0\n",
         nullptr, 1, skipped},
        {"within 10 by 0 holds for 10", block("if_var 5 5 10 0", "end_if_var"), [] { app_set_var(5, 10); }, 1, taken},
        {"within 10 by 0 fails for 11", block("if_var 5 5 10 0", "end_if_var"), [] { app_set_var(5, 11); }, 1,
         skipped},
        {"outside 10 by 3 holds for 14", block("if_var r1 6 10 3", "end_if_var"),
         [] {
             app_set_var(5, 14);
             c0()->regs[1] = 5;
         },
         1, taken},
        {"and of 4 with 6", block("if_var 5 8 4 0", "end_if_var"), [] { app_set_var(5, 6); }, 1, taken},
        {"result compared equal", " var_compare 0 1\n" + block("if_result 0 0 2", "end_if_result"), nullptr, 1,
         taken},
        {"operator 11 is false", " var_compare 0 1\n" + block("if_result 0 0 11", "end_if_result"), nullptr, 1,
         skipped},
        {"an empty text matches an empty slot", block("if_name 3 \"\"", "end_if_name"), nullptr, 1, taken},
        {"an empty text against Bob", block("if_name 3 \"\"", "end_if_name"),
         [] { strcpy(app_banks.game->names[3], "Bob"); }, 1, skipped},
        {"Bob against Bob", block("if_name 3 \"Bob\"", "end_if_name"), [] { strcpy(app_banks.game->names[3], "Bob"); },
         1, taken},
    });
}

TEST_F(mscr_cmds, ChoiceListsRecordTheirItems) {
    run({
        {"two items, the second locked",
         " choices\n choice 50 0 0\n \"A\"\n choice_end\n choice 60 1 1\n \"B\"\n choice_end\n choices_end\n"
         " var 1 0 0\n",
         nullptr, 1,
         [] {
             const ModeScriptContext* c = c0();
             EXPECT_EQ(c->choice_count, 2);
             EXPECT_EQ(c->choice_cursor, -100);
             EXPECT_EQ(c->choices[0].target_entry, 50u);
             EXPECT_EQ(c->choices[1].target_entry, 60u);
             EXPECT_EQ(c->choices[1].kind, 1);
             EXPECT_EQ(c->choices[1].locked, 1);
             EXPECT_GT(c->choices[1].start_y, c->choices[0].start_y) << "each item ends its line";
             EXPECT_TRUE(mscr_bit(c, kFlagChoiceOpen));
             EXPECT_FALSE(mscr_bit(c, kFlagChoiceBuild));
             EXPECT_EQ(app_get_var(0), 0) << "the list's end yields";
         }},
        {"the wait form hands the list to the choice state",
         " choices_noskip\n choice 50 0 0\n \"A\"\n choice_end\n choices_wait\n",
         [] { mscr_set_skip_flag(1); }, 1,
         [] {
             EXPECT_EQ(c0()->state, 9);
             EXPECT_EQ(c0()->choice_count, 1);
             EXPECT_FALSE(mscr_get_skip_flag()) << "skipping stops at this list";
         }},
        {"an item outside a list records nothing", " choice 50 0 0\n choice_end\n", nullptr, 1,
         [] {
             EXPECT_EQ(c0()->choices[0].target_entry, 0u);
             EXPECT_EQ(c0()->choice_cursor, 0);
             EXPECT_FALSE(mscr_bit(c0(), kFlagChoiceItem));
             EXPECT_TRUE(page_codes().empty()) << "and its end breaks no line";
         }},
        {"a plain end breaks the line outside an item", " plain_choice_end\n", nullptr, 1,
         [] { EXPECT_EQ(page_codes(), std::vector<uint16_t>{10}); }},
        {"the seventeenth item is refused", [] {
             std::string s = " choices\n";
             for (int i = 0; i < 17; i++) s += " choice " + std::to_string(100 + i) + " 0 0\n choice_end\n";
             return s + " choices_end\n";
         }(),
         nullptr, 1,
         [] {
             EXPECT_EQ(c0()->choice_count, 16);
             EXPECT_EQ(c0()->choices[15].target_entry, 115u);
         }},
    });
}

TEST_F(mscr_cmds, FlowSetsJumpsEndsAndWaits) {
    run({
        {"set entry", " set_entry 777\n", [] { app_set_var(32, 5); }, 1,
         [] {
             EXPECT_EQ(app_get_var(32), 777);
             EXPECT_TRUE(app_test_flag(1500)) << "its rename event";
         }},
        {"set entry 0 keeps variable 32", " set_entry 0\n", [] { app_set_var(32, 5); }, 1,
         [] { EXPECT_EQ(app_get_var(32), 5); }},
        {"jump runs the target with the jump's events", " jump 2\n var 1 0 0\n", nullptr, 1,
         [] {
             EXPECT_EQ(app_get_var(0), 9);
             EXPECT_EQ(c0()->entry, 2u);
             EXPECT_EQ(c0()->state, 2);
             EXPECT_TRUE(app_test_flag(1501));
         }},
        {"jump to 70011 clears 1230..1237", " jump 70011\n",
         [] {
             for (int f = 1229; f <= 1238; f++) app_set_flag(f, 1);
         },
         1,
         [] {
             for (int f = 1230; f <= 1237; f++) EXPECT_FALSE(app_test_flag(f)) << f;
             EXPECT_TRUE(app_test_flag(1229) && app_test_flag(1238));
             EXPECT_EQ(c0()->state, 0) << "the program lacks 70011";
         }},
        {"ending 53401 with variable 1 at 1", " set_entry 53401\n",
         [] { app_set_var(1, 1); }, 1,
         [] {
             EXPECT_TRUE(app_test_flag(2228));
             EXPECT_FALSE(app_test_flag(2227) || app_test_flag(1502));
             EXPECT_EQ(c0()->state, 0);
         }},
        {"ending 53401 otherwise", " set_entry 53401\n", nullptr, 1, [] { EXPECT_TRUE(app_test_flag(2227)); }},
        {"a timed wait while skipping yields one frame", " wait 30\n var 1 0 0\n wait 30\n var 2 0 0\n",
         [] { mscr_set_skip_flag2(1); }, 2, [] { EXPECT_EQ(app_get_var(0), 1); }},
        {"a wait for the player with kind 9 shows mark 1", " click 0 9\n", nullptr, 1,
         [] {
             EXPECT_EQ(c0()->state, 3);
             EXPECT_EQ(mscr_field(c0(), 20, 3), 1u);
         }},
        {"kind 2", " click 0 2\n", nullptr, 1, [] { EXPECT_EQ(mscr_field(c0(), 20, 3), 2u); }},
        {"a wait for the player while skipping runs on", " click 0 2\n var 1 0 0\n",
         [] { mscr_set_skip_flag(1); }, 1, [] { EXPECT_EQ(app_get_var(0), 1); }},
    });
}

TEST_F(mscr_cmds, ContextControlStartsContextsAndSwitchesItsBits) {
    const auto busy = [](int from) {
        for (int i = from; i < kMscrContexts; i++) {
            mscr_context(i)->entry = 99;
            mscr_context(i)->state = 2;
            mscr_context(i)->wait_limit = 1000;
        }
    };
    run({
        {"start with register values", " start 2 1 2 3 4\n var 1 0 0\n", nullptr, 1,
         [] {
             const ModeScriptContext* c = mscr_context(1);
             EXPECT_EQ(c->entry, 2u);
             EXPECT_EQ(c->state, 2) << "it ran in the same frame, up to its wait";
             EXPECT_EQ(c->regs[0], 1);
             EXPECT_EQ(c->regs[3], 4);
             EXPECT_EQ(app_get_var(0), 9) << "the caller went on after it; entry 2 set 9 later";
         }},
        {"all ten busy", " start 2 1 2 3 4\n var 1 0 0\n", [&] { busy(1); }, 1,
         [] {
             EXPECT_EQ(app_get_var(0), 1);
             for (int i = 1; i < kMscrContexts; i++) EXPECT_EQ(mscr_context(i)->entry, 99u);
         }},
        {"an absent entry keeps the registers", " start 55 7 0 0 0\n", nullptr, 1,
         [] {
             EXPECT_EQ(mscr_context(1)->state, 0);
             EXPECT_EQ(mscr_context(1)->regs[0], 7);
         }},
        {"fast running starts no second copy", " start 2 0 0 0 0\n",
         [] {
             mscr_set_skip_flag2(1);
             mscr_start(5, 2, 0);
         },
         1, [] { EXPECT_EQ(mscr_context(1)->entry, 0u); }},
        {"skipping alone does", " start 2 0 0 0 0\n",
         [] {
             mscr_set_skip_flag(1);
             mscr_start(5, 2, 0);
         },
         1, [] { EXPECT_EQ(mscr_context(1)->entry, 2u); }},
        {"its own entry does not block it", " start 1 0 0 0 0\n wait 50\n", [] { mscr_set_skip_flag2(1); }, 1,
         [] { EXPECT_EQ(mscr_context(1)->entry, 1u); }},
        {"the end of a skipping run yields once", " end_skip\n var 1 0 0\n",
         [] {
             mscr_set_skip_flag(1);
             mscr_bit_set(c0(), kFlagSkipRequest, true);
         },
         1,
         [] {
             EXPECT_FALSE(mscr_get_skip_flag());
             EXPECT_FALSE(mscr_bit(c0(), kFlagSkipRequest));
             EXPECT_EQ(app_get_var(0), 0);
         }},
        {"and runs on without it", " end_skip\n var 1 0 0\n", nullptr, 1, [] { EXPECT_EQ(app_get_var(0), 1); }},
        {"input lock and no hurry", " lock_input 2\n no_hurry 3\n", nullptr, 1,
         [] {
             EXPECT_TRUE(mscr_bit(c0(), kFlagInputLocked));
             EXPECT_TRUE(mscr_bit(c0(), kFlagNoHurry));
         }},
        {"lock 0 unlocks, no hurry 2 clears", " lock_input 0\n no_hurry 2\n",
         [] { c0()->flags |= 1ull << kFlagInputLocked | 1ull << kFlagNoHurry; }, 1,
         [] {
             EXPECT_FALSE(mscr_bit(c0(), kFlagInputLocked));
             EXPECT_FALSE(mscr_bit(c0(), kFlagNoHurry));
         }},
        {"log clear", " log_clear\n",
         [] {
             mscr_log_push(1, 1);
             mscr_log_push(1, 2);
         },
         1, [] { EXPECT_EQ(mscr_log_count(), 0); }},
        {"waiting states", " wait_slot 3\n", nullptr, 1, [] { EXPECT_EQ(c0()->wait_slot, 3); }},
    });
}

TEST_F(mscr_cmds, NoOpsAndWaitStates) {
    // One dispatch of the first command.
    const auto once = [] { mscr_dispatch_command(c0()); };
    run({
        {"a no-op of 20 bytes", " cmd 300 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
         nullptr, 0,
         [&] {
             once();
             EXPECT_EQ(c0()->pos, 20u);
             EXPECT_EQ(c0()->state, 1);
         }},
        {"slot wait through a register", " slot_wait r1\n", [] { c0()->regs[1] = 0x12345; }, 0,
         [&] {
             once();
             EXPECT_EQ(c0()->wait_slot, 0x2345);
             EXPECT_EQ(c0()->state, 10);
         }},
        {"halt takes 202 as it stands", " slot_halt 202\n", [] { c0()->regs[1] = 9; }, 0,
         [&] {
             once();
             EXPECT_EQ(c0()->wait_slot, 202);
             EXPECT_EQ(c0()->state, 14);
         }},
        {"resume", " slot_resume 4\n", nullptr, 0,
         [&] {
             once();
             EXPECT_EQ(c0()->state, 15);
         }},
        {"music wait", " music_wait\n", nullptr, 0,
         [&] {
             once();
             EXPECT_EQ(c0()->state, 13);
         }},
        {"music wait while running fast is stepped over", " music_wait\n var 1 0 0\n",
         [] { mscr_set_skip_flag2(1); }, 1,
         [] {
             EXPECT_EQ(app_get_var(0), 1);
             EXPECT_EQ(c0()->state, 0);
         }},
    });
}

// Every guarded command holds in state 12 with pos on it; the others run.
TEST_F(mscr_cmds, GuardsHoldCommandsWhileTextIsPending) {
    enum G { None, Window, Pending };
    const struct {
        const char* code;
        G guard;
    } rows[] = {
        {"nop", Window},           {"slot_wait 1", Window},  {"music_wait", Window},   {"inert 1 2 3 4", Window},
        {"start 2 0 0 0 0", Window}, {"wait_slot 1", Window}, {"resume_wait", Window},  {"lock_input 1", Window},
        {"jump 2", Window},        {"wait 5", Window},       {"click 0 1", Window},    {"text_colour 1 1 1 1 0", Window},
        {"choices_wait", Window},  {"end_skip", Pending},    {"game_flag1 1", Pending}, {"game_flag6 1", Pending},
        {"var_random 5 0", Pending}, {"var_completion 1 0", Pending}, {"no_hurry 1", None}, {"log_clear", None},
        {"game_flag0 1", None},    {"counter_add 1", None},  {"var 1 0 0", None},      {"flags 0 0", None},
        {"style 1 1", None},       {"set_entry 3", None},    {"nop_free", None},
    };
    for (const auto& r : rows) {
        for (bool text_on : {false, true}) {
            SCOPED_TRACE(std::string(r.code) + (text_on ? ", text on" : ", text off"));
            fresh();
            install(std::string("entry 1\n ") + r.code + "\n end\nentry 2\n end\n");
            mscr_start(0, 1, 0);
            mscr_bit_set(c0(), kFlagTextPending, true);
            mscr_bit_set(c0(), kFlagTextOn, text_on);
            mscr_dispatch_command(c0());
            const bool held = r.guard == Pending || (r.guard == Window && text_on);
            EXPECT_EQ(c0()->state == 12 && c0()->pos == 0, held);
        }
    }
}

TEST_F(mscr_cmds, FlagsVariablesAndNames) {
    run({
        {"add clamps at 32767", " var 100 5 1\n", [] { app_set_var(5, 32700); }, 1,
         [] { EXPECT_EQ(app_get_var(5), 32767); }},
        {"subtract clamps at -32768", " var 1 5 2\n", [] { app_set_var(5, -32768); }, 1,
         [] { EXPECT_EQ(app_get_var(5), -32768); }},
        {"multiply wraps before the clamp", " var 4 5 3\n", [] { app_set_var(5, 0x40000000); }, 1,
         [] { EXPECT_EQ(app_get_var(5), 0); }},
        {"divide truncates toward zero", " var 2 5 4\n", [] { app_set_var(5, -7); }, 1,
         [] { EXPECT_EQ(app_get_var(5), -3); }},
        {"divide by 0 keeps the value, clamped", " var 0 5 4\n", [] { app_set_var(5, 100000); }, 1,
         [] { EXPECT_EQ(app_get_var(5), 32767); }},
        {"and, or, xor with the widened operand", " var -2 5 5\n var 8 6 6\n var -1 7 7\n",
         [] {
             app_set_var(5, 0x7);
             app_set_var(6, 1);
             app_set_var(7, 0x0F);
         },
         1,
         [] {
             EXPECT_EQ(app_get_var(5), 6);
             EXPECT_EQ(app_get_var(6), 9);
             EXPECT_EQ(app_get_var(7), -16);
         }},
        {"a register names the variable", " var 5 r0 0\n", [] { c0()->regs[0] = 3; }, 1,
         [] {
             EXPECT_EQ(app_get_var(3), 5);
             EXPECT_EQ(app_get_var(5), 0);
         }},
        {"variable 46 is refused", " var 5 46 0\n var 1 0 0\n", nullptr, 1, [] { EXPECT_EQ(app_get_var(0), 1); }},
        {"sets before clears", " flags 2 1" + flag_bytes({1000, 1001, 1000}) + "\n", nullptr, 1,
         [] {
             EXPECT_FALSE(app_test_flag(1000));
             EXPECT_TRUE(app_test_flag(1001));
         }},
        {"compare variables", " var_compare 3 4\n var_copy 10 0\n var_compare 4 3\n var_copy 10 1\n var_compare 3 3\n",
         [] {
             app_set_var(3, 5);
             app_set_var(4, 9);
             app_set_var(10, 77);
         },
         1,
         [] {
             EXPECT_EQ(c0()->result, 0);
             EXPECT_EQ(app_get_var(0), 77);
             EXPECT_EQ(app_get_var(1), 77);
         }},
        {"5 against 9", " var_compare 3 4\n", [] { app_set_var(3, 5), app_set_var(4, 9); }, 1,
         [] { EXPECT_EQ(c0()->result, 1); }},
        {"9 against 5", " var_compare 4 3\n", [] { app_set_var(3, 5), app_set_var(4, 9); }, 1,
         [] { EXPECT_EQ(c0()->result, -1); }},
        {"a name of 31 characters keeps its zero", " name 2 \"" + std::string(31, 'n') + "\"\n", nullptr, 1,
         [] {
             EXPECT_EQ(std::string(app_banks.game->names[2], 31), std::string(31, 'n'));
             EXPECT_EQ(app_banks.game->names[2][31], 0);
         }},
        {"a name of 40 fills the slot", " name 2 \"" + std::string(40, 'm') + "\"\n", nullptr, 1,
         [] { EXPECT_EQ(std::string(app_banks.game->names[2], 32), std::string(32, 'm')); }},
        {"a prefix sorts first", " name 1 \"ab\"\n name 2 \"abc\"\n name_compare 1 2\n", nullptr, 1,
         [] { EXPECT_LT(c0()->result, 0); }},
        {"equal names", " name 1 \"ab\"\n name_copy 1 2\n name_compare 1 2\n", nullptr, 1,
         [] {
             EXPECT_EQ(c0()->result, 0);
             EXPECT_STREQ(app_banks.game->names[2], "ab");
         }},
        {"name slot 32 is refused", " name 32 \"x\"\n name_copy 0 32\n var 1 0 0\n", nullptr, 1,
         [] { EXPECT_EQ(app_get_var(0), 1); }},
    });
}

TEST_F(mscr_cmds, GameFlagsWordCounterAndComputedVariables) {
    run({
        {"flag 4 from switch 2 is cleared", " game_flag4 2\n game_flag0 1\n", [] { app_set_var(34, 0xFE); }, 1,
         [] { EXPECT_EQ(app_get_var(34), 0xEF); }},
        {"each flag its own bit", " game_flag1 1\n game_flag3 1\n game_flag5 1\n game_flag6 1\n", nullptr, 1,
         [] { EXPECT_EQ(app_get_var(34), 0x6A); }},
        {"the counter wraps in its byte", " counter_add 10\n", [] { app_set_var(36, 250); }, 1,
         [] { EXPECT_EQ(app_get_var(36), 4); }},
        {"and leaves the bytes above", " counter_add 10\n", [] { app_set_var(36, 506); }, 1,
         [] { EXPECT_EQ(app_get_var(36), 260); }},
        // The table holds i + 5: ranges 6 and 7 read entries 0 and 6; range 0 reads entry 13 twice.
        {"random values from the table", " var_random 6 1\n var_random 7 r0\n var_random 0 3\n var_random 0 4\n",
         [] { c0()->regs[0] = 2; }, 1,
         [] {
             EXPECT_EQ(app_get_var(1), 5);
             EXPECT_EQ(app_get_var(2), 4);
             EXPECT_EQ(app_get_var(3), 18);
             EXPECT_EQ(app_get_var(4), 18);
         }},
        {"no scenario list: completion 0", " var_completion 3 r1\n", [] {
             c0()->regs[1] = 6;
             app_set_var(6, 44);
         },
         1, [] { EXPECT_EQ(app_get_var(6), 0); }},
    });
}


// ---------------------------------------------------------------------------------------------
// Pictures, sprites, boxes, sound and screen objects.

const PictureSlot& slot(int i) { return gutil_picture_layer.slots[i]; }
const SpriteRecord& sprite(int id) { return mode_sprite_block.records[mode_sprite_index(id)]; }
const SoundGroup& group1() { return gutil_snd_state.groups[1]; }

std::vector<int32_t> corners(const int32_t (&c)[4][4]) { return {&c[0][0], &c[0][0] + 16}; }
std::vector<int32_t> sixteen(const int32_t* c) { return {c, c + 16}; }
std::vector<int32_t> widened(int r, int g, int b, int a) {
    std::vector<int32_t> v;
    for (int k = 0; k < 4; k++) v.insert(v.end(), {r, g, b, a});
    return v;
}
std::vector<int32_t> counting(int from) {
    std::vector<int32_t> v;
    for (int k = 0; k < 16; k++) v.push_back(from + k);
    return v;
}
const char* kColour16 = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";

TEST_F(mscr_cmds, PictureSlotsFrameBoxesAndSprites) {
    run({
        {"slot set-up", " slot 7 r0\n", [] { c0()->regs[0] = 2; }, 1,
         [] {
             EXPECT_EQ(slot(2).id, 7);
             EXPECT_EQ(gutil_picture_layer.entries[2].pending, 1);
         }},
        {"one colour in every corner", " slot_colour 255 255 255 128 0 1\n", nullptr, 1,
         [] { EXPECT_EQ(corners(slot(1).colour), widened(255, 255, 255, 128)); }},
        {"sixteen colours in order", std::string(" slot_colour16 ") + kColour16 + " 0 1\n", nullptr, 1,
         [] { EXPECT_EQ(corners(slot(1).colour), counting(1)); }},
        {"a fast context cuts a slot colour to one frame", " slot_colour 1 1 1 1 30 1\n",
         [] { mscr_bit_set(c0(), kFlagSkipRequest, true); }, 1, [] { EXPECT_EQ(slot(1).colour_total, 1); }},
        {"move, size and crop", " slot_move -5 6 0 3\n slot_size 100 50 0 3\n slot_crop 1 2 3 4 0 3\n", nullptr, 1,
         [] {
             EXPECT_EQ(slot(3).x, -5);
             EXPECT_EQ(slot(3).y, 6);
             EXPECT_EQ(slot(3).width, 100);
             EXPECT_EQ(slot(3).height, 50);
             EXPECT_EQ(slot(3).src_left + slot(3).src_top + slot(3).src_right + slot(3).src_bottom, 1 + 2 + 3 + 4);
             EXPECT_EQ(slot(3).src_right, 3);
         }},
        {"the alternative layout shifts slot moves", " slot_move 640 360 0 0\n", [] { mode_skip_flag = 1; }, 1,
         [] {
             EXPECT_EQ(slot(0).x, 512);
             EXPECT_EQ(slot(0).y, 264);
         }},
        {"by 160 in script 201", " slot_move 640 360 0 0\n",
         [] {
             mode_skip_flag = 1;
             c0()->entry = 201;
         },
         1,
         [] {
             EXPECT_EQ(slot(0).x, 480);
             EXPECT_EQ(slot(0).y, 264);
         }},
        {"slot 6 is refused", " slot 7 6\n slot_move 1 1 0 6\n var 1 0 0\n", nullptr, 1,
         [] { EXPECT_EQ(app_get_var(0), 1); }},
        // x is written as -10 and z as 65526: both are the bytes F6 FF.
        {"box move: x 0xFFF6 is -10, z 0xFFF6 65526", " box r2 2 1\n box_move -10 4 65526 0 r2\n",
         [] { c0()->regs[2] = 3; }, 1,
         [] {
             const FrameRecord& b = mode_frame_records[3];
             EXPECT_EQ(b.open, 1);
             EXPECT_EQ(b.kind, 2);
             EXPECT_EQ(b.layer, 1);
             EXPECT_EQ(b.pos[0], -10);
             EXPECT_EQ((uint16_t)b.pos[2], 65526);
         }},
        {"reopening changes style and layer only", " box 1 1 1\n box_size 40 30 0 1\n box 1 2 2\n", nullptr, 1,
         [] {
             const FrameRecord& b = mode_frame_records[1];
             EXPECT_EQ(b.kind, 2);
             EXPECT_EQ(b.layer, 2);
             EXPECT_EQ(b.size[0], 40);
         }},
        {"a fast context cuts a box colour to one frame", " box_colour 1 2 3 4 30 2\n",
         [] { mscr_bit_set(c0(), kFlagSkipRequest, true); }, 1, [] { EXPECT_EQ(mode_frame_records[2].colour_length, 1); }},
        {"sprite image, move, size, rect, colour", " sprite 12 5\n sprite_move 10 20 300 0 5\n sprite_size 40 30 0 5\n"
                                                   " sprite_rect 1 2 3 4 0 5\n sprite_colour 9 8 7 6 0 5\n"
                                                   " sprite_group 5 2\n sprite_follow 5 1\n",
         nullptr, 1,
         [] {
             const SpriteRecord& r = sprite(5);
             EXPECT_EQ(r.image, 12);
             EXPECT_EQ(r.pos[0], 10);
             EXPECT_EQ(r.pos[2], 300);
             EXPECT_EQ(r.size[0], 40);
             EXPECT_EQ(r.src[3], 4);
             EXPECT_EQ(sixteen(r.colour), widened(9, 8, 7, 6));
             EXPECT_EQ(r.group, 2);
             EXPECT_EQ(r.follow, 1);
         }},
        {"a register sprite operand", " sprite 12 r0\n sprite_move 7 8 9 0 r0\n", [] { c0()->regs[0] = 6; }, 1,
         [] { EXPECT_EQ(sprite(6).pos[0], 7); }},
        {"script 60055 gives sprite 52 its own alphas", std::string(" sprite 12 52\n sprite_colour16 ") + kColour16 +
                                                            " 0 52\n",
         [] { c0()->entry = 60055; }, 1,
         [] {
             const std::vector<int32_t> want = {0, 0, 0, 64, 0, 0, 0, 112, 0, 0, 0, 112, 0, 0, 0, 128};
             EXPECT_EQ(sixteen(sprite(52).colour), want);
         }},
        {"script 30030 with variable 7 at 5 and 300 frames colours sprite 51 only",
         std::string(" sprite 12 51\n sprite 12 5\n sprite_colour16 ") + kColour16 + " 300 5\n",
         [] {
             c0()->entry = 30030;
             app_set_var(7, 5);
         },
         1,
         [] {
             EXPECT_EQ(sprite(51).colour_length, 300);
             EXPECT_EQ(sixteen(sprite(51).colour_target), counting(90));
             EXPECT_EQ(sixteen(sprite(5).colour), std::vector<int32_t>(16, 0));
         }},
        {"with 299 frames its own sprite only", std::string(" sprite 12 51\n sprite 12 5\n sprite_colour16 ") +
                                                    kColour16 + " 299 5\n",
         [] {
             c0()->entry = 30030;
             app_set_var(7, 5);
         },
         1,
         [] {
             EXPECT_EQ(sprite(51).colour_length, 0);
             EXPECT_EQ(sprite(5).colour_length, 299);
         }},
        {"context 0 in 70021 sets sprite 11's 50-frame colour at once", " sprite 12 11\n sprite_colour 1 2 3 4 50 11\n",
         [] { c0()->entry = 70021; }, 1, [] { EXPECT_EQ(sixteen(sprite(11).colour), widened(1, 2, 3, 4)); }},
    });
}

TEST_F(mscr_cmds, SpriteMovesInTheAlternativeLayout) {
    const struct {
        int x, y;
        int16_t want_x, want_y;
    } moves[] = {{64, 96, 120, 0}, {128, 96, 228, 130}, {300, 34, 172, 15}, {0, 200, 0, 200}, {300, 200, 172, 104}};
    for (bool alt : {true, false}) {
        for (const auto& m : moves) {
            SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y) + (alt ? " alternative" : ""));
            fresh();
            install("entry 1\n sprite 12 5\n sprite_move " + std::to_string(m.x) + " " + std::to_string(m.y) +
                    " 400 0 5\n end\n");
            mscr_start(0, 1, 0);
            mode_skip_flag = alt;
            mscr_step_all();
            // Centred, the sprite of 100 x 50 pixels (25 x 12 units at 4 pixels a unit) has its corner
            // at (240 - 12, 136 - 6).
            const int16_t wx = alt ? m.want_x : (int16_t)m.x, wy = alt ? m.want_y : (int16_t)m.y;
            EXPECT_EQ(sprite(5).pos[0], wx);
            EXPECT_EQ(sprite(5).pos[1], wy);
            EXPECT_EQ(sprite(5).pos[2], 400);
        }
    }
}

TEST_F(mscr_cmds, FadeShakeMusicAndSounds) {
    run({
        {"a fast context fades in one frame", " fade 1 2 3 4 60\n", [] { mscr_bit_set(c0(), kFlagSkipRequest, true); },
         1,
         [] {
             EXPECT_EQ(scr_fades.a.length, 1);
             EXPECT_EQ(scr_fades.a.target[3], 4);
         }},
        {"prepare, play, volume, stop", " music_prepare 5 0 1000\n", nullptr, 1,
         [] {
             EXPECT_EQ(group1().music_id, 5);
             EXPECT_EQ(group1().music_start, 1000);
             EXPECT_EQ(group1().music_state, 1);
         }},
        {"play and volume", " music 5 100\n music_volume 0 70\n", nullptr, 1,
         [] {
             EXPECT_EQ(group1().music_state, 2);
             EXPECT_EQ(group1().music_volume, 70);
         }},
        {"stop", " music 5 100\n music_stop\n", nullptr, 1,
         [] {
             EXPECT_EQ(group1().music_state, 0);
             EXPECT_EQ(group1().music_id, 0);
         }},
        {"409 with 4700 plays 708 on A-set channel 0", " sound 409 90 0 4700\n", nullptr, 1,
         [] {
             EXPECT_EQ(group1().effect_ids[0], 708);
             EXPECT_EQ(group1().effect_volumes[0], 90);
         }},
        {"with 4701 it plays 409", " sound 409 90 0 4701\n", nullptr, 1, [] { EXPECT_EQ(group1().effect_ids[0], 409); }},
        {"916 of class 1 plays itself on A-set channel 1", " sound 916 90 0 9000\n", nullptr, 1,
         [] { EXPECT_EQ(group1().effect_ids[1], 916); }},
        {"901 of class 5 with 8000 plays 959 on B-set channel 0", " sound 901 90 0 8000\n", nullptr, 1,
         [] {
             EXPECT_EQ(group1().loop_ids[0], 959);
             EXPECT_EQ(group1().loop_extras[0], 8000);
         }},
        {"volume and stop by class", " sound 903 90 0 1\n sound_volume 903 0 33\n sound 150 90 0 0\n sound_stop 150\n",
         nullptr, 1,
         [] {
             EXPECT_EQ(group1().loop_volumes[0], 33);
             EXPECT_EQ(group1().effect_states[1], 0);
         }},
        {"stop all", " sound 903 90 0 1\n sound 150 1 0 0\n sound 7 1 0 0\n sound_stop_all\n", nullptr, 1,
         [] {
             EXPECT_EQ(group1().loop_states[0], 0);
             EXPECT_EQ(group1().effect_states[0] + group1().effect_states[1], 0);
         }},
    });
}

TEST_F(mscr_cmds, ScreenObjectsAndEffects) {
    const auto& texts = scr_tween74_table.records;
    const auto& pictures = scr_tween56_table.records;
    run({
        {"a text object", " text_obj r2 1 2 -1 \"hello\"\n text_obj_colour 1 2 3 4 0 3\n text_obj_move 5 6 7 0 3\n",
         [] { c0()->regs[2] = 3; }, 1,
         [&] {
             EXPECT_STREQ(texts[3].text, "hello");
             EXPECT_EQ(texts[3].colour[3], 4);
             EXPECT_EQ(texts[3].pos[1], 6);
         }},
        {"while skipping only a zero colour acts", " text_obj 3 1 2 0 \"x\"\n text_obj_colour 1 1 1 1 0 3\n"
                                                   " text_obj_move 5 6 7 0 3\n",
         [] {
             mscr_set_skip_flag(1);
             scr_tween74_table.records[3].colour[3] = 9;
         },
         1,
         [&] {
             EXPECT_EQ(texts[3].text[0], 0);
             EXPECT_EQ(texts[3].colour[3], 9);
             EXPECT_EQ(texts[3].pos[1], 0);
         }},
        {"a zero colour hides it", " text_obj_colour 0 0 0 0 0 3\n",
         [] {
             mscr_set_skip_flag(1);
             scr_tween74_table.records[3].colour[3] = 9;
         },
         1, [&] { EXPECT_EQ(texts[3].colour[3], 0); }},
        {"picture objects act while skipping", " picture_obj -7 2\n picture_obj_colour 1 2 3 4 0 2\n"
                                               " picture_obj_move 1 2 3 0 2\n picture_obj_size 0 0 0 2\n",
         [] {
             mscr_set_skip_flag(1);
             scr_tween56_table.records[2].size[0] = 50;
         },
         1,
         [&] {
             EXPECT_EQ(pictures[2].value, -7);
             EXPECT_EQ(pictures[2].colour[2], 3);
             EXPECT_EQ(pictures[2].z, 3);
             EXPECT_EQ(pictures[2].size[0] + pictures[2].size[1], 0);
         }},
        {"a picture number from a variable keeps 16 bits", " picture_obj_var 4 r3\n",
         [] {
             app_set_var(8, 70000);
             c0()->regs[3] = 8;
         },
         1, [&] { EXPECT_EQ((uint16_t)pictures[4].value, 4464); }},
        {"object 16 is refused", " picture_obj 1 16\n var 1 0 0\n", nullptr, 1, [] { EXPECT_EQ(app_get_var(0), 1); }},
        {"kind 5 variant 2 is record 15", " effect -10 0 0 5 0xFFF6 100 2 0 0 0\n", nullptr, 1,
         [] { EXPECT_EQ(scr_effect_table.records[15].requested, 1); }},
        {"kind 5 variant 3 is refused", " effect 0 0 0 5 100 100 3 0 0 0\n", nullptr, 1,
         [] {
             for (int i = 13; i < 16; i++) EXPECT_EQ(scr_effect_table.records[i].requested, 0);
         }},
        {"effect 0's colour at once, in bytes", " effect_colour 64 32 128 0 0 9\n", nullptr, 1,
         [] {
             const int32_t want[4] = {128, 64, 255, 0};
             EXPECT_EQ(memcmp(scr_effect_table.records[0].colour, want, sizeof want), 0);
         }},
        {"or over 30 frames", " effect_colour 64 32 128 0 30 0\n", nullptr, 1,
         [] { EXPECT_EQ(scr_effect_table.records[0].colour_frames, 30); }},
    });
}

// ---------------------------------------------------------------------------------------------
// Skipping: the commands record instead of acting; the replay rebuilds the scene.

TEST_F(mscr_cmds, SkippingRecordsInsteadOfActing) {
    const auto skip = [] { mscr_set_skip_flag2(1); };
    run({
        {"colour then four-corner colour", std::string(" slot_colour 1 1 1 1 0 2\n slot_colour16 ") + kColour16 + " 0 2\n",
         skip, 1,
         [] {
             EXPECT_EQ(mscr_slot_restore[2].colour_cmd, nullptr);
             EXPECT_NE(mscr_slot_restore[2].colour16_cmd, nullptr);
             EXPECT_EQ(corners(slot(2).colour), std::vector<int32_t>(16, 0)) << "nothing acted";
         }},
        {"four-corner colour then colour", std::string(" slot_colour16 ") + kColour16 + " 0 2\n slot_colour 1 1 1 1 0 2\n",
         skip, 1,
         [] {
             EXPECT_NE(mscr_slot_restore[2].colour_cmd, nullptr);
             EXPECT_EQ(mscr_slot_restore[2].colour16_cmd, nullptr);
         }},
        {"set-up colours the slot at once and sets nothing up", " slot 7 1\n slot_move -1 100 5 1\n", skip, 1,
         [] {
             EXPECT_EQ(slot(1).id, 0);
             EXPECT_EQ(corners(slot(1).colour), counting(10));
             const ModeSlotRestore& r = mscr_slot_restore[1];
             EXPECT_NE(r.setup_cmd, nullptr);
             EXPECT_EQ(r.moved, 11);
             EXPECT_EQ(r.x, -1);
             EXPECT_EQ(r.y, 100);
         }},
        {"sprite move, then centre, then move", " sprite_move -1 100 -1 0 r0\n", [] {
             mscr_set_skip_flag2(1);
             c0()->regs[0] = 7;
         },
         1,
         [] {
             const ModeSpriteRestore& r = mscr_sprite_restore[7];
             EXPECT_EQ(r.x, -1);
             EXPECT_EQ(r.y, 100);
             EXPECT_EQ(r.z, -1);
             EXPECT_EQ(r.sprite_operand, 201) << "the operand as written";
             EXPECT_EQ(sprite(7).state, 0) << "nothing acted";
         }},
        {"a centre resets the position, a move drops the centre", " sprite_move 1 2 3 0 7\n sprite_centre 0 9 7\n",
         skip, 1,
         [] {
             const ModeSpriteRestore& r = mscr_sprite_restore[7];
             EXPECT_NE(r.centre_cmd, nullptr);
             EXPECT_EQ(r.x, -1);
             EXPECT_EQ(r.z, -1);
         }},
        {"and a later move", " sprite_centre 0 9 7\n sprite_move 1 2 3 0 7\n", skip, 1,
         [] { EXPECT_EQ(mscr_sprite_restore[7].centre_cmd, nullptr); }},
        {"an image drops what the sprite had recorded", " sprite_colour 1 1 1 1 0 7\n sprite_size 1 1 0 7\n"
                                                       " sprite_move 1 2 3 0 7\n sprite 12 7\n",
         skip, 1,
         [] {
             const ModeSpriteRestore& r = mscr_sprite_restore[7];
             EXPECT_NE(r.image_cmd, nullptr);
             EXPECT_EQ(r.colour_cmd, nullptr);
             EXPECT_EQ(r.size_cmd, nullptr);
             EXPECT_EQ(r.moved, 0);
             EXPECT_EQ(r.x, -1);
         }},
        {"group, pan and image requests still act", " sprite 12 7\n sprite_group 7 2\n sprite_pan 5 6 0\n"
                                                   " image_request 33 1\n",
         [] {
             mscr_set_skip_flag2(1);
             mode_sprite_set_attr(7, 30, 0);
         },
         1,
         [] {
             EXPECT_EQ(sprite(7).group, 2);
             EXPECT_EQ(mode_sprite_block.offsets.pan_x, 5);
             EXPECT_EQ(mode_sprite_block.latches[1].requested, 33);
         }},
        {"a later prepare drops play and volume", " music 5 100\n music_volume 0 1\n music_prepare 6 0 0\n", skip, 1,
         [] {
             EXPECT_NE(mscr_music_restore.prepare_cmd, nullptr);
             EXPECT_EQ(mscr_music_restore.play_cmd, nullptr);
             EXPECT_EQ(mscr_music_restore.volume_cmd, nullptr);
             EXPECT_EQ(group1().music_state, 0);
         }},
        {"stop drops all three and still stops", " music_prepare 6 0 0\n music 5 100\n music_volume 0 1\n music_stop\n",
         [] {
             mscr_set_skip_flag2(1);
             gutil_snd_bgm_play(1, 3, 100, 0, -1);
         },
         1,
         [] {
             EXPECT_EQ(mscr_music_restore.prepare_cmd, nullptr);
             EXPECT_EQ(mscr_music_restore.play_cmd, nullptr);
             EXPECT_EQ(group1().music_state, 0);
         }},
        {"play, volume, play keeps the second play", " sound 7 1 0 0\n sound_volume 7 0 9\n sound 8 1 0 0\n", skip, 1,
         [] {
             ASSERT_NE(mscr_sound_restore.play, nullptr);
             EXPECT_EQ(mscr_u16(mscr_sound_restore.play, 4), 8);
             EXPECT_EQ(mscr_sound_restore.volume, nullptr);
             EXPECT_EQ(group1().effect_ids[0], 0);
         }},
        {"stop drops both and stops; stop-all keeps them", " sound 7 1 0 0\n sound_stop 7\n sound 8 1 0 0\n"
                                                          " sound_volume 8 0 9\n sound_stop_all\n",
         skip, 1,
         [] {
             EXPECT_NE(mscr_sound_restore.play, nullptr);
             EXPECT_NE(mscr_sound_restore.volume, nullptr);
         }},
        {"shake does nothing", " shake 30 0 9 1\n", skip, 1, [] { EXPECT_EQ(scr_fades.shake, 0u); }},
        {"sprite 600 is refused", " sprite 12 600\n var 1 0 0\n", skip, 1, [] { EXPECT_EQ(app_get_var(0), 1); }},
    });
}

TEST_F(mscr_cmds, WithNothingRecordedTheReplayTakesThirteenCalls) {
    mscr_restore_clear();
    int trues = 0;
    while (trues < 100 && mscr_restore_replay()) trues++;
    EXPECT_EQ(trues, 13);
    EXPECT_FALSE(mscr_restore_replay());
}

TEST_F(mscr_cmds, ReplayStagesTakeOneCommandACall) {
    install(std::string("entry 1\n slot_colour 1 1 1 1 0 4\n slot_colour 2 2 2 2 0 1\n wait 1000\n end\n"));
    mscr_start(0, 1, 0);
    mscr_set_skip_flag2(1);
    mscr_step_all();
    EXPECT_TRUE(mscr_restore_replay());   // set-ups
    EXPECT_TRUE(mscr_restore_replay());
    EXPECT_EQ(corners(slot(1).colour), widened(2, 2, 2, 2)) << "the lower slot first";
    EXPECT_EQ(corners(slot(4).colour), std::vector<int32_t>(16, 0));
    EXPECT_EQ(mscr_system.replay_step, 1u << 8);
    EXPECT_TRUE(mscr_restore_replay());
    EXPECT_EQ(corners(slot(4).colour), widened(1, 1, 1, 1));
    EXPECT_EQ(mscr_system.replay_step, 2u << 8) << "the last one moves on";
}

TEST_F(mscr_cmds, ReplayWaitsForAPreparedMusicAndKeepsWhatPlays) {
    install("entry 1\n music_prepare 5 0 0\n music 5 100\n wait 1000\n end\n");
    mscr_start(0, 1, 0);
    mscr_set_skip_flag2(1);
    mscr_step_all();
    gutil_snd_bgm_play(1, 5, 40, 0, -1);   // already group 1's music, playing
    for (int i = 0; i < 30; i++) EXPECT_TRUE(mscr_restore_replay());
    EXPECT_EQ(mscr_system.replay_step & 0xFF, 4u) << "waiting for the music to be ready";
    EXPECT_EQ(group1().music_state, 2) << "not prepared again";
    mscr_music_restore.prepare_cmd = nullptr;
    EXPECT_TRUE(mscr_restore_replay());
    EXPECT_TRUE(mscr_restore_replay());
    EXPECT_EQ(group1().music_volume, 40) << "what plays is not restarted";
    EXPECT_FALSE(mscr_restore_replay());
}

// One scene run as it stands and once skipped, then replayed: the slots, sprites and sound end alike.
TEST_F(mscr_cmds, TheReplayRebuildsTheUnskippedScene) {
    const std::string scene = std::string("entry 1\n") +
                              " slot 7 0\n slot_colour 100 90 80 70 0 0\n slot_move 10 20 0 0\n slot_size 30 40 0 0\n"
                              " slot_crop 1 2 3 4 0 0\n slot 8 1\n slot_colour16 " + kColour16 + " 0 1\n"
                              " slot_colour 5 5 5 5 0 1\n"
                              " sprite 12 5\n sprite_move 11 22 333 0 5\n sprite_colour 1 2 3 4 0 5\n sprite_size 40 30 0 5\n"
                              " sprite_rect 1 2 3 4 0 5\n sprite_follow 5 1\n sprite 30 6\n sprite_centre 0 444 6\n"
                              " sprite_colour16 " + kColour16 + " 0 6\n sprite 12 145\n sprite_colour 50 60 70 80 0 145\n"
                              " music 9 100\n music_volume 0 80\n sound 409 90 0 5000\n wait 1000\n end\n";
    struct Scene {
        std::vector<PictureSlot> slots;
        std::vector<SpriteRecord> sprites;
        SoundGroup sound;
    };
    const auto take = [] {
        Scene s{{gutil_picture_layer.slots, gutil_picture_layer.slots + 2},
                {sprite(5), sprite(6), sprite(145)},
                group1()};
        return s;
    };
    install(scene);
    mscr_start(0, 1, 0);
    mscr_step_all();
    const Scene plain = take();
    EXPECT_EQ(plain.slots[0].id, 7);
    EXPECT_EQ(plain.sprites[1].pos[2], 444);

    fresh();
    install(scene);
    mscr_start(0, 1, 0);
    mscr_set_skip_flag2(1);
    mscr_step_all();
    EXPECT_EQ(slot(0).id, 0);
    EXPECT_EQ(sprite(5).state, 0);
    EXPECT_EQ(group1().music_state, 0);
    EXPECT_EQ(group1().effect_ids[0], 0);
    int calls = 0;
    while (calls < 100 && mscr_restore_replay()) calls++;
    EXPECT_EQ(calls, 13 + 1 + 1) << "two slot colours and two sprite colours take a call more each kind";
    const Scene replayed = take();
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const PictureSlot &a = plain.slots[i], &b = replayed.slots[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(memcmp(a.colour, b.colour, sizeof a.colour), 0);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.src_right, b.src_right);
        EXPECT_EQ(a.src_bottom, b.src_bottom);
    }
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const SpriteRecord &a = plain.sprites[i], &b = replayed.sprites[i];
        EXPECT_EQ(a.image, b.image);
        EXPECT_EQ(memcmp(a.pos, b.pos, sizeof a.pos), 0);
        EXPECT_EQ(memcmp(a.size, b.size, sizeof a.size), 0);
        EXPECT_EQ(memcmp(a.src, b.src, sizeof a.src), 0);
        EXPECT_EQ(sixteen(a.colour), sixteen(b.colour));
        EXPECT_EQ(a.follow, b.follow);
    }
    EXPECT_EQ(replayed.sprites[2].colour[0], 0) << "sprite 145 is replayed without its red";
    EXPECT_EQ(replayed.sprites[2].colour[1], 60);
    EXPECT_EQ(plain.sound.music_id, replayed.sound.music_id);
    EXPECT_EQ(plain.sound.music_volume, replayed.sound.music_volume);
    EXPECT_EQ(plain.sound.music_state, replayed.sound.music_state);
    EXPECT_EQ(plain.sound.effect_ids[0], 708);
    EXPECT_EQ(replayed.sound.effect_ids[0], 708);
    EXPECT_EQ(plain.sound.effect_volumes[0], replayed.sound.effect_volumes[0]);
}


// ---------------------------------------------------------------------------------------------
// The play screen.

void press(std::initializer_list<int> buttons) {
    gsys_pad_records[0].pressed = 0;
    for (int b : buttons) gsys_pad_records[0].pressed |= gutil_pad_data().logical_masks[b];
}

void stick(int x, int y) {
    gsys_pad_records[0].sticks[0].x = x;
    gsys_pad_records[0].sticks[0].y = y;
}

TEST_F(mscr_cmds, PlayScreenEntersStepsTheContextsAndHandsThemThePad) {
    install("entry 1\n counter_add 1\n wait 1\n jump 1\nentry 2\n click 0 1\n var 1 0 0\n wait 1000\n end\n");
    mode_windows_reset_flags();
    EXPECT_EQ(app_get_var(34), 0x0C) << "pad and menus allowed";
    mode_menu_word_exchange(1);
    mode_play_enter();
    EXPECT_EQ(mode_word, 201);
    EXPECT_EQ(mode_menu_word_exchange(0), 0);
    mode_windows_reset_open(1);
    // The first frame steps under black; the screen then fades in over 30 frames, the page
    // standing still, and the story steps once a frame after.
    EXPECT_EQ(scr_fades.b.colour[3], 128) << "the story starts black";
    mode_play_update();
    EXPECT_EQ(app_get_var(36), 1) << "the first frame steps";
    int held = 0;
    for (mode_play_update(); mode_play_state.state == 6 && held < 100; held++) mode_play_update();
    EXPECT_EQ(held, 31) << "the page stands while the screen fades in, to the frame it ends on";
    const int32_t stepped = app_get_var(36);
    EXPECT_LE(stepped, 2);
    for (int f = 0; f < 5; f++) mode_play_update();
    EXPECT_EQ(app_get_var(36), stepped + 5) << "one step a frame";

    // The wait for the player ends on button 5 only while bit 2 of the flags word hands it over.
    for (bool handed : {false, true}) {
        SCOPED_TRACE(handed);
        fresh();
        install("entry 2\n click 0 1\n var 1 0 0\n wait 1000\n end\n");
        mode_windows_reset_flags();
        if (!handed) app_set_var(34, app_get_var(34) & ~4);
        mode_windows_reset_open(2);
        mode_play_update();
        mode_play_update();
        press({5});
        mode_play_update();
        press({});
        EXPECT_EQ(app_get_var(0), handed ? 1 : 0);
    }
}

TEST_F(mscr_cmds, PlayScreenActionsBecomeTheirRequests) {
    struct Case {
        const char* name;
        uint8_t action;
        uint32_t word;   // the flags word
        bool taken;
        uint8_t state;
        int32_t next_mode;
        std::function<void()> check;
    };
    const uint32_t menus = 0x08;
    const std::vector<Case> cases = {
        {"save", kP0ActSave, menus, true, 1, 10, [] {
             EXPECT_EQ(mode_save_state.return_mode, 201);
             EXPECT_EQ(mode_save_get_kind(), 2);
             EXPECT_EQ(app_banks.game->word, 201) << "the resume mode";
         }},
        {"load", kP0ActLoad, menus, true, 1, 10, [] { EXPECT_EQ(mode_save_get_kind(), 1); }},
        {"delete", kP0ActDelete, menus, true, 1, 10, [] { EXPECT_EQ(mode_save_get_kind(), 3); }},
        {"save without menus", kP0ActSave, 0, false, 0, 0, [] { EXPECT_EQ(mode_save_state.return_mode, 0); }},
        {"the mode 500 screen", kP0ActCollection, menus, true, 1, 500,
         [] { EXPECT_EQ(mode_500_state.return_mode, 201); }},
        {"the map", kP0ActMap, menus | 1, true, 4, 700, [] {
             EXPECT_EQ(mode_map_state.return_mode, 201);
             EXPECT_EQ(mode_map_state.use_fade, 1);
         }},
        {"the map when not allowed", kP0ActMap, menus, false, 0, 0, nullptr},
        {"skip request", kP0ActSkipRequest, 0, true, 0, 0, [] {
             EXPECT_TRUE(mscr_bit(c0(), kFlagSkipRequest));
             EXPECT_FALSE(mscr_bit(c0(), kFlagPauseRequest));
         }},
        {"pause request", kP0ActPauseRequest, 0, true, 0, 0, [] { EXPECT_TRUE(mscr_bit(c0(), kFlagPauseRequest)); }},
        {"text log", kP0ActLog, 0, true, 0, 0, [] { EXPECT_EQ(c0()->state, 27); }},
        {"hide", kP0ActHide, 0, true, 3, 0, nullptr},
        {"hide when not allowed", kP0ActHide, 0x40, false, 0, 0, nullptr},
        {"fast run", kP0ActFastRun, menus, true, 8, 0, nullptr},
        {"skip", kP0ActSkip, menus, true, 6, 0, [] { EXPECT_TRUE(mscr_get_skip_flag()); }},
        {"skip at a choice is taken but skips nothing", kP0ActSkip, menus, true, 0, 0, [] {
             EXPECT_FALSE(mscr_get_skip_flag());
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh();
        install("entry 1\n wait 1000\n end\n");
        mscr_start(0, 1, 0);
        setting(183) = 1;   // unread text may be skipped
        setting(184 + 3) = (uint8_t)std::distance(p0_.action_kinds,
                                                          std::find(p0_.action_kinds, p0_.action_kinds + 11, k.action));
        app_set_var(34, (int32_t)k.word);
        mscr_log_push(1, 1);
        if (std::string(k.name).find("choice") != std::string::npos) c0()->state = 9;
        EXPECT_EQ(mode_play_do_action(3), k.taken);
        EXPECT_EQ(mode_play_state.state, k.state);
        EXPECT_EQ(mode_play_state.next_mode, k.next_mode);
        if (k.check) k.check();
    }
    setting(184) = 11;
    EXPECT_FALSE(mode_play_do_action(0)) << "ids above 10 do nothing";
}

TEST_F(mscr_cmds, PlayScreenPaletteAndMenuButton) {
    install("entry 1\n click 0 1\n end\n");
    mode_windows_reset_flags();
    mode_windows_reset_open(1);
    setting(184 + 3) = 8;   // right: hide
    stick(100, 10);
    EXPECT_EQ(mode_play_poll_input(), -1) << "the palette shows";
    press({5});
    EXPECT_EQ(mode_play_poll_input(), 3);
    EXPECT_EQ(mode_play_poll_input(), -1) << "held after the choice";
    press({});
    stick(63, -63);
    EXPECT_EQ(mode_play_poll_input(), -1);
    stick(0, -100);
    press({5});
    EXPECT_EQ(mode_play_poll_input(), 2) << "up after the stick was back";
    press({11});
    EXPECT_EQ(mode_play_poll_input(), 1);

    // Once context 0 waits for the player, button 4 opens the system menu: the screen
    // fades out over 30 frames, then leaves.
    press({});
    stick(0, 0);
    mode_play_update();
    EXPECT_EQ(c0()->state, 3);
    press({4});
    mode_play_update();
    press({});
    EXPECT_EQ(mode_play_state.state, 1);
    EXPECT_EQ(mode_sysmenu.return_mode, 201);
    int frames = 0;
    while (mode_word != 1120 && frames < 100) {
        mode_play_update();
        frames++;
    }
    EXPECT_EQ(frames, 32);
    EXPECT_EQ(mode_play_state.state, 2) << "it fades in when it is back";
}

TEST_F(mscr_cmds, PlayScreenSkipsAheadThenReplaysTheScene) {
    install("entry 1\n slot 7 0\n slot_move 10 20 0 0\n sprite 12 5\n sprite_move 1 2 3 0 5\n end_skip\n"
            " wait 1000\n end\n");
    mode_windows_reset_flags();
    mode_windows_reset_open(1);
    mode_play_set_skip_state(1);
    int frames = 0;
    while (frames < 200 && !(mode_play_state.state == 0 && frames > 40)) {
        mode_play_update();
        frames++;
        if (mode_play_state.state == 6 && mode_play_state.sub_state == 2) {
            EXPECT_EQ(slot(0).id, 0);
        }
    }
    EXPECT_EQ(mode_play_state.state, 0);
    EXPECT_EQ(slot(0).id, 7);
    EXPECT_EQ(slot(0).x, 10);
    EXPECT_EQ(sprite(5).pos[2], 3);
    EXPECT_FALSE(mscr_get_skip_flag());
}


TEST_F(mscr_cmds, PlayScreenEndsTheSceneHidesTheWindowAndTakesAModeAskedWhileSkipping) {
    // The scene's script ends: the screen fades out, resets the screen layer and takes the default.
    install("entry 1\n click 0 1\n end\n");
    mode_windows_reset_flags();
    mode_windows_reset_open(1);
    mode_set_word_d(123);
    mode_word = 201;
    mode_frame_open(0, 1, 1);
    mode_play_update();
    press({5});
    mode_play_update();
    mode_play_update();
    press({});
    EXPECT_TRUE(mscr_context_idle(0));
    for (int f = 0; f < 40 && mode_word == 201; f++) mode_play_update();
    EXPECT_EQ(mode_word, 123);
    EXPECT_EQ(mode_frame_records[0].open, 0) << "the screen layer was reset";

    // Hidden: the scripts stand still and the window sprite fades to the default colours and back.
    fresh();
    install("entry 1\n counter_add 1\n wait 1\n jump 1\n");
    mode_windows_reset_flags();
    mode_windows_reset_open(1);
    mode_sprite_set_attr(133, 12, 0);
    const int32_t shown[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    mode_sprite_set_params(133, shown, 0);
    mode_play_state.state = 3;
    for (int f = 0; f < 20; f++) mode_play_update();
    EXPECT_EQ(app_get_var(36), 0);
    EXPECT_EQ(sprite(133).colour_length, 15);
    EXPECT_EQ(sixteen(sprite(133).colour_target), counting(10));
    press({6});
    mode_play_update();
    press({});
    EXPECT_EQ(sixteen(sprite(133).colour_target), sixteen(shown));
    for (int f = 0; f < 15; f++) mode_play_update();
    EXPECT_EQ(app_get_var(36), 0);
    mode_play_update();
    EXPECT_EQ(mode_play_state.state, 0);
    EXPECT_EQ(app_get_var(36), 1) << "the frame the window is back the scripts step";

    // A mode asked for while skipping is taken once the replay is done, with no fade from black.
    fresh();
    install("entry 1\n end_skip\n wait 1000\n end\n");
    mode_windows_reset_flags();
    mode_windows_reset_open(1);
    mode_word = 201;
    mode_play_set_skip_state(1);
    for (int f = 0; f < 33; f++) mode_play_update();
    mode_play_set_pending_mode(400);
    for (int f = 0; f < 30 && mode_word == 201; f++) mode_play_update();
    EXPECT_EQ(mode_word, 400);
    EXPECT_EQ(mode_play_state.state, 0);
}

}  // namespace
