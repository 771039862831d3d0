#include "game/engine_b/p1_data.h"

#include "game/engine_b/collection.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/movie_scene.h"
#include "game/engine_b/options.h"
#include "game/engine_b/p1_commands.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/game_data.h"

namespace {

constexpr uint32_t c(const char* name) { return p1_command(name); }

// The script commands by group (code / 100); each list ends with a null handler.
const BScriptCommand kFlow[] = {
    {c("end"), 0, bscr_cmd_end},
    {c("page"), 0, bscr_cmd_page_begin},
    {c("page_end"), 0, bscr_cmd_page_end},
    {c("scene"), 0, bscr_cmd_scene_id},
    {c("locate"), 0, bscr_cmd_text_locate},
    {c("goto"), 0, bscr_cmd_goto_entry},
    {c("wait"), 0, bscr_cmd_wait_frames},
    {c("hold"), 0, bscr_cmd_wait_page},
    {c("speed"), 0, bscr_cmd_char_wait},
    {c("colour"), 0, bscr_cmd_text_colour},
    {0, 0, nullptr},
};
const BScriptCommand kChoicesAndBlocks[] = {
    {c("choices"), 0, bscr_cmd_choice_begin},
    {c("choice"), 0, bscr_cmd_choice_item_begin},
    {c("choices_end"), 0, bscr_cmd_choice_end},
    {c("choice_end"), 0, bscr_cmd_choice_item_end},
    {c("items"), 0, bscr_cmd_items_begin},
    {c("item"), 0, bscr_cmd_item_begin},
    {c("if_flags"), 0, bscr_cmd_if_flags},
    {c("end_if_flags"), 0, bscr_cmd_end_if_flags},
    {c("if_var"), 0, bscr_cmd_if_var},
    {c("end_if_var"), 0, bscr_cmd_end_if_var},
    {c("item_end"), 0, bscr_cmd_item_end},
    {c("items_end"), 0, bscr_cmd_items_end},
    {c("if_name"), 0, bscr_cmd_if_name},
    {c("end_if_name"), 0, bscr_cmd_end_if_name},
    {c("if_word"), 0, bscr_cmd_if_word},
    {c("end_if_word"), 0, bscr_cmd_end_if_word},
    {c("line"), 0, bscr_cmd_line_end},
    {0, 0, nullptr},
};
const BScriptCommand kText[] = {
    {c("key"), 0, bscr_cmd_wait_key},
    {c("size"), 0, bscr_cmd_style_push},
    {c("size_end"), 0, bscr_cmd_style_pop},
    {c("ruby"), 0, bscr_cmd_ruby_begin},
    {c("ruby_end"), 0, bscr_cmd_ruby_end},
    {c("msg_left"), 0, bscr_cmd_msg_left},
    {c("msg_aux"), 0, bscr_cmd_msg_aux},
    {c("msg_top"), 0, bscr_cmd_msg_top},
    {c("name"), 0, bscr_cmd_print_name},
    {c("space"), 0, bscr_cmd_put_space},
    {c("icon"), 0, bscr_cmd_put_icon},
    {c("number"), 0, bscr_cmd_print_number},
    {c("term"), 0, bscr_cmd_print_term},
    {0, 0, nullptr},
};
const BScriptCommand kLayersAndPanels[] = {
    {c("layer_image"), 0, bscr_cmd_layer_image},
    {c("layer_move"), 0, bscr_cmd_layer_move},
    {c("layer_colour"), 0, bscr_cmd_layer_colour},
    {c("layer_size"), 0, bscr_cmd_layer_size},
    {c("layer_rect"), 0, bscr_cmd_layer_source_rect},
    {c("layer_object_colour"), 0, bscr_cmd_layer_object_colour},
    {c("layer_pass"), 0, bscr_cmd_layer_attr},
    {c("layer_centre"), 0, bscr_cmd_layer_centre},
    {c("layer_follow"), 0, bscr_cmd_layer_follow_view},
    {c("layer_offset"), 0, bscr_cmd_layer_offset_move},
    {c("wait_music"), 0, bscr_cmd_wait_mode35},
    {c("wait_query"), 0, bscr_cmd_wait_mode39},
    {c("panel_image"), 0, bscr_cmd_panel_image},
    {c("panel_play"), 0, bscr_cmd_panel_pair},
    {c("panel_release"), 0, bscr_cmd_panel_release},
    {c("panel_reset"), 0, bscr_cmd_panel_reset},
    {c("panel_move"), 0, bscr_cmd_panel_move},
    {c("panel_colour"), 0, bscr_cmd_panel_colour},
    {c("panel_scale"), 0, bscr_cmd_panel_scale},
    {c("panel_value"), 0, bscr_cmd_panel_value},
    {c("panel_mode"), 0, bscr_cmd_panel_mode},
    {0, 0, nullptr},
};
const BScriptCommand kWidgetsAndEffects[] = {
    {c("widget_image"), 0, bscr_cmd_widget_image},
    {c("widget_colour"), 0, bscr_cmd_widget_colour},
    {c("widget_colour4"), 0, bscr_cmd_widget_colour4},
    {c("widget_move"), 0, bscr_cmd_widget_move},
    {c("widget_size"), 0, bscr_cmd_widget_size},
    {c("widget_rect"), 0, bscr_cmd_widget_source_rect},
    {c("wait_widget"), 0, bscr_cmd_wait_widget},
    {c("band_off"), 0, bscr_cmd_tween_to_zero},
    {c("overlay_a"), 0, bscr_cmd_overlay_a_colour},
    {c("shake"), 0, bscr_cmd_shake},
    {0, 0, nullptr},
};
const BScriptCommand kObjects[] = {
    {c("object_image"), 0, bscr_cmd_object_image},
    {c("object_move"), 0, bscr_cmd_object_move},
    {c("object_colour"), 0, bscr_cmd_object_colour},
    {c("object_size"), 0, bscr_cmd_object_size},
    {c("object_rect"), 0, bscr_cmd_object_source_rect},
    {c("object_colour4"), 0, bscr_cmd_object_colour4},
    {c("object_pass"), 0, bscr_cmd_object_attr},
    {c("object_centre"), 0, bscr_cmd_object_center},
    {c("object_follow"), 0, bscr_cmd_object_follow_view},
    {c("view_offset"), 0, bscr_cmd_object_view_offset},
    {c("object_nop"), 0, bscr_cmd_stub_pair},
    {0, 0, nullptr},
};
const BScriptCommand kSound[] = {
    {c("music_prepare"), 0, bscr_cmd_music_prepare},
    {c("music_play"), 0, bscr_cmd_music_play},
    {c("music_volume"), 0, bscr_cmd_music_volume},
    {c("sound_a_prepare"), 0, bscr_cmd_chan_a_prepare},
    {c("sound_b_prepare"), 0, bscr_cmd_chan_b_prepare},
    {c("sound_b_play"), 0, bscr_cmd_chan_b_play},
    {c("sound_b_volume"), 0, bscr_cmd_chan_b_volume},
    {c("sound_reserved"), 0, bscr_cmd_reserved_sound},
    {c("music_level"), 0, bscr_cmd_music_set_volume},
    {c("music_stop"), 0, bscr_cmd_music_stop},
    {c("sound_a_play"), 0, bscr_cmd_chan_a_play},
    {c("sound_a_direct"), 0, bscr_cmd_chan_a_play_direct},
    {c("sound_a_volume"), 0, bscr_cmd_chan_a_volume},
    {c("sound_a_fade"), 0, bscr_cmd_chan_a_fade},
    {c("sound_a_stop"), 0, bscr_cmd_chan_a_stop},
    {c("sound_a_stop_now"), 0, bscr_cmd_chan_a_stop_now},
    {c("sound_b_stop"), 0, bscr_cmd_chan_b_stop},
    {c("effect"), 0, bscr_cmd_sound_effect},
    {c("wait_sound_13"), 0, bscr_cmd_wait_sound_13},
    {c("wait_sound_24"), 0, bscr_cmd_wait_sound_24},
    {c("wait_sound_37"), 0, bscr_cmd_wait_sound_37},
    {c("wait_sound_38"), 0, bscr_cmd_wait_sound_38},
    {c("wait_sound_40"), 0, bscr_cmd_wait_sound_40},
    {c("wait_sound_41"), 0, bscr_cmd_wait_sound_41},
    {0, 0, nullptr},
};
const BScriptCommand kBanks[] = {
    {c("flags"), 0, bscr_cmd_flags_set_clear},
    {c("var_op"), 0, bscr_cmd_var_op},
    {c("name_set"), 0, bscr_cmd_name_set},
    {c("var_compare"), 0, bscr_cmd_var_compare},
    {c("name_compare"), 0, bscr_cmd_name_compare},
    {c("var_copy"), 0, bscr_cmd_var_copy},
    {c("name_copy"), 0, bscr_cmd_name_copy},
    {c("var35_bit3"), 0, bscr_cmd_var35_bit3},
    {c("random"), 0, bscr_cmd_var_random},
    {0, 0, nullptr},
};
const BScriptCommand kBoxes[] = {
    {c("box_show"), 0, bscr_cmd_box_show},
    {c("box_hide"), 0, bscr_cmd_box_hide},
    {c("box_move"), 0, bscr_cmd_box_move},
    {c("box_extent"), 0, bscr_cmd_box_extent},
    {c("box_colour"), 0, bscr_cmd_box_colour},
    {c("band_on"), 0, bscr_cmd_tween_to_full},
    {0, 0, nullptr},
};
const BScriptCommand kContextsAndScreens[] = {
    {c("wait_query_a"), 0, bscr_cmd_wait_mode14},
    {c("wait_query_b"), 0, bscr_cmd_wait_mode15},
    {c("wait_layers"), 0, bscr_cmd_wait_mode21},
    {c("spawn"), 0, bscr_cmd_spawn},
    {c("pad_off"), 0, bscr_cmd_set_flag13},
    {c("name_entry"), 0, bscr_cmd_name_entry},
    {c("title"), 0, bscr_cmd_title_restart},
    {c("board"), 0, bscr_cmd_screen_700},
    {c("save_screen"), 0, bscr_cmd_screen_10},
    {c("nop_a"), 0, bscr_cmd_nop_a},
    {c("nop_b"), 0, bscr_cmd_nop_b},
    {c("nop_c"), 0, bscr_cmd_nop_c},
    {c("nop_d"), 0, bscr_cmd_nop_d},
    {c("nop_e"), 0, bscr_cmd_nop_e},
    {c("nop_f"), 0, bscr_cmd_nop_f},
    {c("nop_g"), 0, bscr_cmd_nop_g},
    {c("nop_h"), 0, bscr_cmd_nop_h},
    {c("nop_frames"), 0, bscr_cmd_nop_frames},
    {c("nop_1"), 0, bscr_cmd_nop_n},
    {c("nop_2"), 0, bscr_cmd_nop_n},
    {c("nop_3"), 0, bscr_cmd_nop_n},
    {c("nop_4"), 0, bscr_cmd_nop_n},
    {c("nop_5"), 0, bscr_cmd_nop_n},
    {c("nop_6"), 0, bscr_cmd_nop_n},
    {c("nop_7"), 0, bscr_cmd_nop_n},
    {c("nop_8"), 0, bscr_cmd_nop_n},
    {0, 0, nullptr},
};
const BScriptCommand kLabelsAndNumbers[] = {
    {c("label_text"), 0, bscr_cmd_label_text},
    {c("label_colour"), 0, bscr_cmd_label_colour},
    {c("label_move"), 0, bscr_cmd_label_move},
    {c("number_value"), 0, bscr_cmd_number_value},
    {c("number_var"), 0, bscr_cmd_number_from_var},
    {c("number_colour"), 0, bscr_cmd_number_colour},
    {c("number_move"), 0, bscr_cmd_number_move},
    {c("number_scale"), 0, bscr_cmd_number_scale},
    {0, 0, nullptr},
};
const BScriptCommand kTermsAndPopups[] = {
    {c("glossary"), 0, bscr_cmd_term},
    {c("item_get"), 0, bscr_cmd_item_popup},
    {c("ask"), 0, bscr_cmd_popup_question},
    {0, 0, nullptr},
};
const BScriptCommand kChoiceMenus[] = {
    {c("menu"), 0, bscr_cmd_menu_begin},
    {c("menu_item"), 0, bscr_cmd_menu_item},
    {c("menu_extra"), 0, bscr_cmd_menu_extra},
    {c("menu_show"), 0, bscr_cmd_menu_show},
    {c("menu_show_b"), 0, bscr_cmd_menu_show_b},
    {c("menu_clear"), 0, bscr_cmd_menu_clear},
    {c("menu_nop"), 0, bscr_cmd_menu_nop},
    {c("choose"), 0, bscr_cmd_choice_list},
    {0, 0, nullptr},
};
const BScriptCommand kOptionsAndBanks[] = {
    {c("block_skip"), 0, bscr_cmd_block_skip},
    {c("history_clear"), 0, bscr_cmd_history_clear},
    {c("skip_auto_off"), 0, bscr_cmd_skip_auto_off},
    {c("stop_others"), 0, bscr_cmd_stop_others},
    {c("var35_bit0"), 0, bscr_cmd_var35_bit0},
    {c("var35_bit1"), 0, bscr_cmd_var35_bit1},
    {c("var35_bit4"), 0, bscr_cmd_var35_bit4},
    {c("var35_bit5"), 0, bscr_cmd_var35_bit5},
    {c("var35_bit6"), 0, bscr_cmd_var35_bit6},
    {c("var35_bit7"), 0, bscr_cmd_var35_bit7},
    {c("var35_bit8"), 0, bscr_cmd_var35_bit8},
    {c("counter37_add"), 0, bscr_cmd_counter37_add},
    {c("category_percent"), 0, bscr_cmd_category_percent},
    {0, 0, nullptr},
};
const BScriptCommand kStage[] = {
    {c("stage"), 0, bscr_cmd_stage_show},
    {c("stage_load"), 0, bscr_cmd_stage_load},
    {c("stage_put"), 0, bscr_cmd_stage_value_put},
    {c("stage_get"), 0, bscr_cmd_stage_value_get},
    {c("stage_clear"), 0, bscr_cmd_stage_values_clear},
    {c("stage_scroll"), 0, bscr_cmd_stage_scroll},
    {c("stage_level"), 0, bscr_cmd_stage_level},
    {c("movie_scene"), 0, bscr_cmd_screen_1150},
    {0, 0, nullptr},
};
const BScriptCommand kNoCommands[1] = {{0, 0, nullptr}};
const BScriptCommandGroup kGroups[kP1CommandGroups] = {
    {0, 0, kFlow},        {1, 0, kChoicesAndBlocks}, {2, 0, kText},        {3, 0, kLayersAndPanels},  {4, 0, kWidgetsAndEffects},
    {5, 0, kObjects},     {6, 0, kSound},       {7, 0, kBanks},       {8, 0, kBoxes},       {9, 0, kContextsAndScreens},
    {10, 0, kLabelsAndNumbers}, {11, 0, kTermsAndPopups}, {12, 0, kChoiceMenus}, {13, 0, kOptionsAndBanks},
    {14, 0, kStage},
    {15, 0, kNoCommands}, {16, 0, kNoCommands}, {17, 0, kNoCommands}, {18, 0, kNoCommands}, {19, 0, kNoCommands},
};

// What the history replay runs of a page: its layout, text attributes and printed values, blocks
// and choice marks. A page begin only places the text (its operands lie as a text locate's), so
// that showing an old page changes neither the page on screen nor the read marks.
const BScriptCommand kReplay[] = {
    {c("page"), 0, bscr_cmd_text_locate},
    {c("scene"), 0, bscr_cmd_scene_id},
    {c("locate"), 0, bscr_cmd_text_locate},
    {c("colour"), 0, bscr_cmd_text_colour},
    {c("choices"), 0, bscr_cmd_choice_begin},
    {c("choice"), 0, bscr_cmd_choice_item_begin},
    {c("choice_end"), 0, bscr_cmd_choice_item_end},
    {c("items"), 0, bscr_cmd_items_begin},
    {c("item"), 0, bscr_cmd_item_begin},
    {c("if_flags"), 0, bscr_cmd_if_flags},
    {c("end_if_flags"), 0, bscr_cmd_end_if_flags},
    {c("if_var"), 0, bscr_cmd_if_var},
    {c("end_if_var"), 0, bscr_cmd_end_if_var},
    {c("item_end"), 0, bscr_cmd_item_end},
    {c("items_end"), 0, bscr_cmd_items_end},
    {c("if_name"), 0, bscr_cmd_if_name},
    {c("end_if_name"), 0, bscr_cmd_end_if_name},
    {c("if_word"), 0, bscr_cmd_if_word},
    {c("end_if_word"), 0, bscr_cmd_end_if_word},
    {c("line"), 0, bscr_cmd_line_end},
    {c("key"), 0, bscr_cmd_replay_key},
    {c("size"), 0, bscr_cmd_style_push},
    {c("size_end"), 0, bscr_cmd_style_pop},
    {c("ruby"), 0, bscr_cmd_ruby_begin},
    {c("ruby_end"), 0, bscr_cmd_ruby_end},
    {c("msg_left"), 0, bscr_cmd_msg_left},
    {c("msg_aux"), 0, bscr_cmd_msg_aux},
    {c("msg_top"), 0, bscr_cmd_msg_top},
    {c("name"), 0, bscr_cmd_print_name},
    {c("space"), 0, bscr_cmd_put_space},
    {c("icon"), 0, bscr_cmd_put_icon},
    {c("number"), 0, bscr_cmd_print_number},
    {c("term"), 0, bscr_cmd_print_term},
    {0, 0, nullptr},
};

// The wait modes 1..42 and how the interpreter goes on after each.
const BScriptMode kModes[kP1Modes] = {
    {nullptr, kModeAgain},                          // 1 run mode
    {bscr_mode_wait_frames, kModeConditional},      // 2
    {bscr_mode_key_wait, kModeConditional},         // 3
    {bscr_mode_fade_in, kModeTextOrYield},          // 4
    {bscr_mode_pause_fade_in, kModeReturns},        // 5
    {bscr_mode_colour_clear, kModeAgain},           // 6
    {bscr_mode_key_wait_counted, kModeConditional}, // 7
    {bscr_mode_choice_open, kModeYields},           // 8
    {bscr_mode_choice_input, kModeYields},          // 9
    {bscr_mode_wait_widget, kModeConditional},      // 10
    {bscr_mode_choice_done, kModeYields},           // 11
    {bscr_mode_page_hold, kModeConditional},        // 12
    {bscr_mode_wait_contexts, kModeYieldOrText},    // 13
    {bscr_mode_wait_query_a, kModeConditional},     // 14
    {bscr_mode_wait_query_b, kModeConditional},     // 15
    {bscr_mode_wait_viewer, kModeText},             // 16
    {bscr_mode_scene_fade, kModeYields},            // 17
    {bscr_mode_answer_stub, kModeAgain},            // 18
    {bscr_mode_text_clear, kModeConditional},       // 19 page end
    {bscr_mode_text_pass, kModeText},               // 20
    {bscr_mode_wait_layers, kModeConditional},      // 21
    {bscr_mode_wait_chan_a2, kModeConditional},     // 22
    {bscr_mode_text_pass, kModeText},               // 23 the choice menu is shown
    {bscr_mode_wait_chan_a_playing, kModeYields},   // 24
    {bscr_mode_fade_in, kModeTextOrYield},          // 25 back from the name entry, in from its black
    {bscr_mode_yield_once, kModeYields},            // 26
    {bscr_mode_history, kModeReturns},              // 27
    {bscr_mode_list_choice, kModeReturns},          // 28
    {bscr_mode_text_notice, kModeInverted},         // 29
    {bscr_mode_resume, kModeAgain},                 // 30
    {bscr_mode_history, kModeReturns},              // 31
    {bscr_mode_yield_once, kModeYields},            // 32
    {bscr_mode_popup, kModeYields},                 // 33
    {bscr_mode_resume, kModeAgain},                 // 34 page display
    {bscr_mode_wait_music, kModeConditional},       // 35
    {nullptr, kModeText},                           // 36
    {bscr_mode_wait_chan_b, kModeConditional},      // 37
    {bscr_mode_wait_music_stop, kModeYields},       // 38
    {bscr_mode_wait_query_c, kModeConditional},     // 39
    {bscr_mode_wait_chan_a, kModeConditional},      // 40
    {bscr_mode_wait_chan_a2, kModeConditional},     // 41
    {nullptr, kModeText},                           // 42
};

const P1LoadTask kLoadTasks[kP1LoadTasks] = {
    {engb_step_mount_loaders, "mount"},  {engb_step_load_effects, "effects"}, {engb_step_prepare, "prepare"},
    {engb_step_load_fonts, "fonts"},     {engb_step_wait_a, "wait a"},        {engb_step_wait_b, "wait b"},
    {engb_step_pass, "pass"},            {engb_step_sound_bank, "sound bank"}, {engb_step_system_setup, "setup"},
    {engb_step_wait_c, "wait c"},        {engb_step_sound_defaults, "sound"}, {engb_step_wait_d, "wait d"},
    {engb_step_finish, "finish"},
};

// Items of the counted groups 101..116: the pages (0, 1, ...) of the story's two scenes, 101 and 102,
// so that the story's completion counts its pages; the other groups hold none.
const int32_t kGroupCounts[16] = {3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Sixteen icon styles, the prompts' button icons: 16 x 16 cells of UI texture 1, two rows of eight
// from (128, 150), clear of the collection's cell bars (style 15's at (0, 176)); the name entry
// draws styles 9 and 10, the key ring 15. Styles 4 and 6 (R and L) are drawn 2 units higher than
// the others, so theirs are cut 2 units taller, from the clear texels above their cells: their
// discs stand where the others' do, on their words' line.
constexpr EngbIconStyle icon_style(int32_t s) {
    // Style 15 (the stick) has a cell of its own, its disc after 8 clear units: at the key ring's
    // centre it stands clear of the left slot's word.
    if (s == 15) return {{0, 176, 24, 192}, 24, 16, 1};
    const int32_t above = s == 4 || s == 6 ? 2 : 0;
    return {{128 + 16 * (s % 8), 150 + 16 * (s / 8) - above, 144 + 16 * (s % 8), 166 + 16 * (s / 8)},
            16,
            16 + above,
            1};
}
const EngbIconStyle kIconStyles[16] = {icon_style(0),  icon_style(1),  icon_style(2),  icon_style(3),
                                       icon_style(4),  icon_style(5),  icon_style(6),  icon_style(7),
                                       icon_style(8),  icon_style(9),  icon_style(10), icon_style(11),
                                       icon_style(12), icon_style(13), icon_style(14), icon_style(15)};

// The table random's values: our own, from a small linear congruential generator.
struct RandomTable {
    int32_t v[kRandomValues];
    constexpr RandomTable() : v() {
        uint32_t x = 12345;
        for (int32_t& e : v) {
            x = x * 1103515245u + 12345u;
            e = (int32_t)(x >> 16 & 0x7FFF);
        }
    }
};
constexpr RandomTable kRandomTable;

// A text as the game's records store it: every byte inverted, then a zero byte.
template <size_t N>
struct InvertedText {
    char s[N] = {};
    constexpr InvertedText(const char (&t)[N]) {
        for (size_t i = 0; i + 1 < N; i++) s[i] = (char)~t[i];
    }
};
constexpr InvertedText kItemLamp("L a m p ");
constexpr InvertedText kItemKey("K e y ");
constexpr InvertedText kItemMap("M a p ");
const char* const kItemNames[3] = {kItemLamp.s, kItemKey.s, kItemMap.s};

// The scene list: two chapters and the list's final entry, which is left out.
const EngbSceneEntry kScenes[3] = {
    {"P r o l o g u e ", 101, 104, 1, 0},
    {"C h a p t e r   1 ", 105, 108, 2, 0},
    {"E n d ", 0, 0, 0, 1},
};

// The name entry's keys: a one-byte character and a filler space each, as 3-byte entries.
template <size_t N>
struct KeyTable {
    char e[3 * N];
    constexpr explicit KeyTable(const char* chars) : e{} {
        for (size_t i = 0; i < N; i++) e[3 * i] = chars[i], e[3 * i + 1] = ' ', e[3 * i + 2] = 0;
    }
};
// The first page's last two keys are blank: the default-name key stands over them.
constexpr KeyTable<90> kNameKeysA("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,!?-+*/=()[]<>:;'\"#$%&@^_  ");
constexpr KeyTable<90> kNameKeysB("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.,!?+*/=()[]<>:;'\"#$%&@^_~|{}..");
// The wide page's first and last columns stand where the second page's do: no key stands at the
// same place on both, so that paging from one to the other across the groups reads as a page
// turn, not as keys that go and come back.
constexpr KeyTable<80> kNameKeysWide("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,!?-+*=/()[]<>:;@");
// The group list's labels, row by row: its left five columns hold groups 0 to 24 and its right
// five 25 to 45, five a row, each labelled by a letter of its own; its blank cells (36, 38, 48,
// 49: the third row's seventh and ninth keys, the last row's last two) are blank.
constexpr KeyTable<50> kNameGroupLabels("ABCDEZabcdFGHIJefghiKLMNOj k lPQRSTmnopqUVWXYrst  ");
constexpr KeyTable<100> kNameGroupChars(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,!?-+*/=()[]<>:;'\"#$%&@^_~|{}ABCDEFGHIJKL");
// Group g holds 5 characters, every third one 16, and the last 100.
constexpr int32_t kNameGroupCounts[46] = {16, 5, 5, 16, 5, 5, 16, 5, 5, 16, 5, 5, 16, 5, 5, 16,
                                          5,  5, 16, 5, 5, 16, 5, 5, 16, 5, 5, 16, 5, 5, 16, 5,
                                          5,  16, 5, 5, 16, 5, 5, 16, 5, 5, 16, 5, 5, 100};
struct NameGroups {
    EngbNameGroup g[46];
    constexpr NameGroups() : g{} {
        for (int i = 0; i < 46; i++) g[i] = {&kNameGroupCounts[i], kNameGroupChars.e};
    }
};
constexpr NameGroups kNameGroups;

const EngbCategory kCategories[2] = {{1, 101, 104}, {2, 105, 108}};

// The record list's messages: the questions of the save list (15 on the empty entry, 16 on a
// save), of the load list (26) and of the remove list (49), short enough that their popup,
// centred at (240, 121), stays clear of the side panel, and the saved notice (24).
struct ListMessages {
    const char* m[54];
    constexpr ListMessages() : m{} {
        m[15] = "S a v e   h e r e ? ";
        m[16] = "O v e r w r i t e ? ";
        m[24] = "T h e   g a m e   i s   s a v e d . ";
        m[26] = "L o a d   t h i s ? ";
        m[49] = "R e m o v e   t h i s ? ";
    }
};
constexpr ListMessages kListMessages;

constexpr EngbRect digit_a(int32_t d) { return {9 * d, 0, 9 * d + 9, 11}; }
constexpr EngbRect digit_b(int32_t d) { return {12 * d, 130, 12 * d + 12, 145}; }

}  // namespace

// UI texture 0 holds the digits A and minus in 9 x 11 cells along its top, the bracket caps, two
// pieces, three frames and the markers below them and the pulse strip at (0, 96); UI texture 1
// the icons, the digits B, the per-cent frame, the scroll bar and the icon styles' row; texture 2
// the message band. Texts are two-byte units: an ASCII character and a filler space.
const P1Data p1_embedded_data = {
    kGroups,
    kModes,
    kLoadTasks,
    {"engine_b/picture", "engine_b/scene", "engine_b/data"},
    {-1, 0, -1},
    "effect/boot.fxr",
    {"font/fixture.fnt", "font/fixture.fnt"},
    "loading.dds",
    {"engb/title_a.tex", "engb/title_b.tex"},
    {"engb/ui0.tex", "engb/ui1.tex", "engb/ui2.tex", "engb/ui3.tex"},
    {"engb/frame0.tex", "engb/frame1.tex", "engb/frame2.tex"},
    {"engb/fill0.tex", "engb/fill1.tex", "engb/fill2.tex"},
    {{"engb/font0.inf", "engb/font0.gb0", "engb/font0.gb1", "engb/font0.gb2", "engb/font0.spc"},
     {"engb/font1.inf", "engb/font1.gb0", "engb/font1.gb1", "engb/font1.gb2", "engb/font1.spc"}},
    {"engb/script0.bin", "engb/script1.bin"},
    "engb/texts.tbl",
    "engb/pairs.tbl",
    "engb/music.tex",
    "engb/collection.bin",
    {"engb/grid_a.tex", "engb/grid_b.tex"},
    "engb/extras.bin",
    {"engb/extra0.tex", "engb/extra1.tex", "engb/extra2.tex", "engb/extra3.tex", "engb/extra4.tex",
     "engb/extra5.tex", "engb/extra6.tex", "engb/extra7.tex", "engb/extra8.tex", "engb/extra9.tex"},
    "engb/extras_sheet.tex",
    "engb/chart.tex",
    "engb/board.bin",
    {"engb/board_tiles.tex", "engb/board_overlay.tex"},
    {0, 1, 2, 3, 4, 5, 6, 7},
    &engb_collection_embedded,
    &engb_options_embedded,
    &engb_movie_embedded,
    {20000, 20000},
    {0, 0},
    kGroupCounts,
    16,
    "engb/ui2.tex",
    100,
    4,
    {digit_a(0), digit_a(1), digit_a(2), digit_a(3), digit_a(4), digit_a(5), digit_a(6), digit_a(7), digit_a(8),
     digit_a(9), digit_a(10)},
    {digit_b(0), digit_b(1), digit_b(2), digit_b(3), digit_b(4), digit_b(5), digit_b(6), digit_b(7), digit_b(8),
     digit_b(9)},
    {120, 130, 144, 146},
    {{0, 0, 64, 64}, {64, 0, 122, 65}, {0, 65, 80, 126}, {80, 65, 145, 130}, {123, 0, 188, 65}},
    {{0, 16, 12, 40}, {12, 16, 24, 40}, {24, 16, 36, 40}},
    {40, 16, 64, 35},
    {64, 16, 85, 35},
    // Frame E, the full-screen panel behind the name entry and the key help: the first frame's
    // middle, inside its ring, which stretched over the screen would stand inside the entry's lines.
    {{98, 18, 126, 46}, {128, 16, 160, 48}, {160, 16, 192, 48}},
    {192, 0, 210, 128},
    {210, 0, 222, 24},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255},
    {"Y e s ", "N o "},
    0x2041,
    {255, 255, 255, 128, 255, 255, 255, 128, 255, 255, 255, 128, 255, 255, 255, 128},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    kIconStyles,
    16,
    {{0, 48, 24, 72}, {24, 48, 48, 72}, {48, 48, 72, 72}},
    {255, 255, 255, 255},
    0xFFFFFFFFu,
    0x2041,
    {180, 120, 60, 30},
    {128, 128, 255, 255},
    {255, 255, 128, 255},
    {255, 255, 255, 255},
    {96, 48, 117, 67},
    {{0, 176, 24, 200}, {24, 176, 48, 200}},
    {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
     {255, 224, 160, 255, 255, 224, 160, 255, 255, 224, 160, 255, 255, 224, 160, 255}},
    {{128, 4}, {128, 6}},
    "N o ",
    bscr_popup_task,
    6,
    kReplay,
    {kCmpLess, kCmpAtMost, kCmpEqual, kCmpAtLeast, kCmpGreater, kCmpWithin, kCmpOutside, kCmpNotEqual, kCmpNotEqual,
     kCmpMask, kCmpEither},
    {kCmpLess, kCmpAtMost, kCmpEqual, kCmpAtLeast, kCmpGreater, kCmpWithin, kCmpOutside},
    {kCmpLess, kCmpAtMost, kCmpEqual, kCmpAtLeast, kCmpGreater, kCmpWithin, kCmpOutside, kCmpNotEqual},
    {kLineEndA, kLineEndB, kLineEndC, kLineEndD},
    {},
    "engb/widget%04d.tex",
    "engb/layer%04d.tex",
    "engb/object%04d.tex",
    "bfx%04d",
    "fxnone",
    {0, 0, 0, 0},
    "engb/chart%02d.bin",
    {'C', 'H', 'R', 'T'},
    {'C', 'E', 'N', 'D'},
    {{1100, 1101}, {1102, 1103}, {1104, 1105}, {1106, 1107}, {1108, 1109}, {1110, 1111}, {1112, 1113},
     {1114, 1115}, {1116, 1117}, {1118, 1119}, {1120, 1121}},
    {255, 224, 64, 255},
    {},
    {kVarSet, kVarAdd, kVarSubtract, kVarMultiply, kVarDivide, kVarAnd, kVarOr, kVarXor},
    kRandomTable.v,
    {0, 0, 0, 255},
    {{0, 150, 25, 175}, {25, 150, 50, 175}, {50, 150, 75, 175}},
    "H e r o ",
    kItemNames,
    3,
    kCategories,
    2,
    {"S e n ", "K a "},
    {"A o i ", "R i n "},
    {{480, 20}, {480, 64}, {480, 108}},
    {{250, 20}, {250, 64}, {250, 108}},
    {{490, 32}, {490, 76}, {490, 120}},
    {{262, 32}, {262, 76}, {262, 120}},
    {255, 255, 255, 224, 255, 255, 255, 224, 200, 200, 255, 224, 200, 200, 255, 224},
    "engb%03d.sav",
    "%s.engb-bad",
    {"S a v e ", "S a v e   d a t a ", "T h e   g a m e ' s   p r o g r e s s ", "S l o t ",
     "S l o t   d a t a ", "R e m o v e ", "L o a d ", "O n e   g a m e "},
    "%s  &   %s",   // the names a blank unit either side of the sign
    {"E x t r a s ", "E x t r a s "},
    {"F r o m   t h e   e x t r a s ", "A t   t h e   e x t r a s "},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0},
    9559,
    {255, 255, 255, 255},
    kScenes,
    2,
    {{101, 2100}, {102, 2101}, {103, 2102}, {104, 2103}, {105, 2104}, {106, 2105}, {107, 2106}, {108, 2107},
     {109, 2108}, {110, 2109}, {111, 2110}, {112, 2111}, {113, 2112}, {114, 2113}, {115, 2114}, {116, 2115}},
    {kNameKeysA.e, kNameKeysB.e},
    kNameKeysWide.e,
    kNameGroupLabels.e,
    kNameGroups.g,
    // The tabs' labels, two letters each at their font's pitch: AB, ab, Gr (the groups), 12.
    {"A B ", "a b ", "G r ", "1 2 "},
    "W ",
    "_ ",
    "- ",
    {"C a n c e l ", "D o n e ", "D e l e t e ", "B a c k ", "S e l e c t "},
    "\x81\x9A",   // the default-name key: a star, one full-width cell, the key's width
    {"I s   t h i s   n a m e   r i g h t ? ", "S t o p   e n t e r i n g   t h e   n a m e ? "},
    {{0, 0, 48, 192, 0, 0, 48, 192, 0, 0, 48, 192, 0, 0, 48, 192},
     {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
     {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255}},
    {"M o v e ,   z o o m   a n d   p i c k ", "S t e p   t h r o u g h   t h e   s l o t s ",
     "P u t   a n   e n t r y   i n t o   t h e   s l o t ", "S t e p   t h r o u g h   t h e   p i c t u r e s ",
     "T h e   e n t r i e s "},
    {"C l o s e ", "B a c k ", "P i c k ", "Z o o m   o u t ", "Z o o m   i n ", "S w i t c h ",
     "P r e v i o u s ", "N e x t ", "P a g e ", "\x81\x48"},   // an empty slot's mark: the names' full-width face
    {255, 255, 255, 255},
    {20, 30, 70, 200},
    {255, 200, 60, 255},
    {120, 220, 255, 255},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0},
    (uint16_t)('W' | ' ' << 8),
    (uint16_t)('*' | ' ' << 8),
    {0, 136, 32, 168},
    {128, 16, 160, 48},
    nullptr,
    {72, 48, 93, 67},
    {{0, 48, 24, 72}, {24, 48, 48, 72}},
    kListMessages.m,
    54,
    // The panel's values: the story seen and its progress, then the play time.
    {"S t o r y   s e e n ", "P r o g r e s s ", "P l a y   t i m e ", nullptr},
    {0, 2},
    {"O K ", "B a c k "},
    {0, 2},
    {"Y e s ", "N o "},
    nullptr,
    "E m p t y ",
    "D e f a u l t ",
};

const P1Data& p1_data() {
    const P1Data* d = game_data().p1;
    return d ? *d : p1_embedded_data;
}
