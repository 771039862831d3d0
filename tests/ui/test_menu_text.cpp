// The menu's texts: look-ups per language with English as the fallback, the mapping of console
// language codes, the game's and the menu's language, and the completeness of the two full tables.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "platform/plat.h"
#include "runtime/ui/ui_text.h"
#include "runtime/core/cfg.h"
#include "tests/common/test_util.h"

namespace {

TEST(menu_text, look_ups_fall_back_to_english) {
    struct Case {
        const char* lang;
        UiTextId id;
        const char* want;
    } cases[] = {
        {"fr", UI_MENU_TITLE, "Settings"},
        {"fr", UI_SWKBD_CANCEL, "Annuler"},
        {"xx", UI_SWKBD_OK, "OK"},
        {"ru", UI_MENU_TITLE, "Настройки"},
        {"ko", UI_MENU_LANGNAME_JA, "日本語"},
        {"en", UI_MENU_TAB_CHEATS, "Cheats"},
        {"en", UI_PAD_RPADDLE2, "Right back button 2"},
        {"en", UI_KEY_PAGEDOWN, "Page Down"},
        {"en", UI_MENU_OV_SCALE_BILINEAR, "bilinear"},
        {"en", UI_MENU_CHEAT_GOD_MODE, "God mode"},
        {"en", UI_MENU_OV_SCALE_DOWN, "downscale: bilinear"},
        {"en", UI_TEXT_COUNT, ""},
        {"ru", (UiTextId)-1, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(ui_text_in(c.lang, c.id), c.want) << c.lang << " " << (int)c.id;
}

TEST(menu_text, defined_means_the_table_has_its_own_text) {
    EXPECT_EQ(ui_text_defined("ja", UI_MENU_TITLE), 0);
    EXPECT_EQ(ui_text_defined("ru", UI_MENU_TITLE), 1);
    EXPECT_EQ(ui_text_defined("en-US", UI_SWKBD_OK), 0) << "a console code is mapped first";
    EXPECT_EQ(ui_text_defined("nl", UI_MENU_LANGNAME_KO), 1);
    EXPECT_EQ(ui_text_defined("en", UI_TEXT_COUNT), 0);
}

TEST(menu_text, console_codes_map_to_table_languages) {
    const char* cases[][2] = {{"en-US", "en"}, {"en-GB", "en"},     {"fr-CA", "fr"},      {"es-419", "es"},
                              {"pt-BR", "pt"}, {"zh-CN", "zh-Hans"}, {"zh-TW", "zh-Hant"}, {"ja", "ja"}};
    for (auto& c : cases) EXPECT_STREQ(ui_text_lang(c[0]), c[1]);
}

TEST(menu_text, the_text_entry_follows_the_games_language) {
    const char* cases[][2] = {{"zh-TW", "文字輸入"}, {"pt-BR", "Inserir texto"}, {"en-GB", "Text entry"}};
    for (auto& c : cases) {
        cfg_set("QUIL_LANG", c[0]);
        EXPECT_STREQ(ui_text(UI_SWKBD_TITLE), c[1]) << c[0];
    }
    const char* k = "QUIL_LANG";
    cfg_reset(&k, 1);
}

// The system's interface language is read once per process: each case runs in a child.
TEST(menu_text, the_menu_language_comes_from_its_setting_or_the_system) {
    struct Case {
        const char* system;
        const char* setting;   // null: unset
        const char* title;
    } cases[] = {
        {"ru_UA.UTF-8", nullptr, "Настройки"},
        {"ru_UA.UTF-8", "en", "Settings"},
        {"ru_UA.UTF-8", "RU", "Настройки"},
        {"de_DE.UTF-8", "ru", "Настройки"},
        {"de_DE.UTF-8", nullptr, "Settings"},
    };
    for (const Case& c : cases) {
        in_child([&] {
            plat_setenv("LC_ALL", c.system);
            plat_setenv("QUIL_MENU_LANG", nullptr);
            cfg_load(nullptr);
            if (c.setting) cfg_set("QUIL_MENU_LANG", c.setting);
            EXPECT_STREQ(menu_text(UI_MENU_TITLE), c.title) << c.system << " " << (c.setting ? c.setting : "-");
        });
    }
}

TEST(menu_text, a_change_of_the_setting_takes_effect_at_the_next_look_up) {
    cfg_set("QUIL_MENU_LANG", "ru");
    EXPECT_STREQ(menu_text(UI_MENU_CONTINUE), "Продолжить");
    cfg_set("QUIL_MENU_LANG", "en");
    EXPECT_STREQ(menu_text(UI_MENU_CONTINUE), "Continue");
    const char* k = "QUIL_MENU_LANG";
    cfg_reset(&k, 1);
}

// Both full tables have every text, and a translation takes the same arguments as the English.
TEST(menu_text, the_russian_table_is_complete_and_keeps_the_conversions) {
    const std::regex conv("%[-+ #0]*[0-9.]*(ll|l)?[a-zA-Z%]");
    for (int id = 0; id < UI_TEXT_COUNT; id++) {
        EXPECT_EQ(ui_text_defined("en", (UiTextId)id), 1) << id;
        EXPECT_EQ(ui_text_defined("ru", (UiTextId)id), 1) << id;
        auto list = [&](const char* s) {
            std::string out, str = s;
            for (std::sregex_iterator it(str.begin(), str.end(), conv), end; it != end; ++it) out += it->str() + " ";
            return out;
        };
        EXPECT_EQ(list(ui_text_in("ru", (UiTextId)id)), list(ui_text_in("en", (UiTextId)id))) << id;
    }
}

// Paths the menu names use this system's separator: no text of either table holds a backslash
// (the Mods tab's cheats line, the Cheats tab's folder hint).
TEST(menu_text, paths_in_the_texts_use_slashes) {
    for (const char* lang : {"en", "ru"})
        for (int id = 0; id < UI_TEXT_COUNT; id++) {
            const char* t = ui_text_in(lang, (UiTextId)id);
            EXPECT_EQ(strchr(t, '\\'), nullptr) << lang << " " << id << ": " << t;
        }
    EXPECT_STREQ(ui_text_in("en", UI_MENU_CHEATS_OPEN_DESC),
                 "Shows the mods folder. A cheat file goes to mods/<mod>/cheats/<build id>.txt.");
}

}  // namespace
