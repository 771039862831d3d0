#include "game/engine_c/p2_data.h"

#include "game/foundation/game_data.h"
#include "game/engine_c/scenes/menu.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/tasks/ncls_task.h"

namespace {

// The commands bound so far, by group; the names the script tools use are in p2_commands.h. Modes
// without a behaviour here run the text step.
const CScriptCommand kNoCommands[1] = {{0, nullptr}};
const CScriptCommand kGroup0[] = {
    {2, cscr_cmd_end}, {3, cscr_cmd_message_begin}, {4, cscr_cmd_message_end}, {0, nullptr},
};
const CScriptCommand kGroup1[] = {
    {100, cscr_cmd_set_script_id}, {101, cscr_cmd_goto_script}, {106, cscr_cmd_if_flags},
    {107, cscr_cmd_end_block},     {108, cscr_cmd_if_var},      {109, cscr_cmd_end_block},
    {112, cscr_cmd_if_name},       {113, cscr_cmd_end_block},   {114, cscr_cmd_if_result},
    {115, cscr_cmd_end_block},     {117, cscr_cmd_line_end},    {0, nullptr},
};
const CScriptCommand kGroup2[] = {
    {200, cscr_cmd_text_at},      {201, cscr_cmd_wait_frames},     {202, cscr_cmd_page_wait},
    {203, cscr_cmd_char_wait},    {204, cscr_cmd_wait_key},        {205, cscr_cmd_text_attr_push},
    {206, cscr_cmd_text_attr_pop}, {207, cscr_cmd_text_ruby},      {208, cscr_cmd_text_ruby_end},
    {209, cscr_cmd_text_top},     {210, cscr_cmd_text_top_preset}, {211, cscr_cmd_overlay_show},
    {212, cscr_cmd_overlay_hide}, {213, cscr_cmd_text_margin},     {214, cscr_cmd_text_limit},
    {216, cscr_cmd_text_colour},  {220, cscr_cmd_put_name},        {221, cscr_cmd_put_control},
    {222, cscr_cmd_put_control_arg}, {223, cscr_cmd_put_number},   {224, cscr_cmd_term_text},
    {0, nullptr},
};
const CScriptCommand kGroup5[] = {
    {500, cscr_cmd_bgm_prepare},
    {501, cscr_cmd_bgm_wait_ready},
    {502, cscr_cmd_bgm_play},
    {503, cscr_cmd_bgm_volume},
    {504, cscr_cmd_bgm_stop},
    {505, cscr_cmd_bgm_volume_now},
    {506, cscr_cmd_chan_prepare},
    {507, cscr_cmd_chan_wait_ready},
    {508, cscr_cmd_chan_play},
    {509, cscr_cmd_chan_volume},
    {510, cscr_cmd_chan_stop},
    {511, cscr_cmd_chan_wait_end},
    {512, cscr_cmd_chan_stop_first},
    {513, cscr_cmd_chan_b_prepare},
    {514, cscr_cmd_chan_b_wait_ready},
    {515, cscr_cmd_chan_b_play},
    {516, cscr_cmd_chan_b_volume},
    {517, cscr_cmd_chan_b_stop},
    {518, cscr_cmd_chan1_prepare},
    {519, cscr_cmd_chan1_wait_ready},
    {520, cscr_cmd_chan1_play},
    {521, cscr_cmd_chan1_volume},
    {522, cscr_cmd_chan1_wait_end},
    {523, cscr_cmd_se_play},
    {524, cscr_cmd_se_stop},
    {525, cscr_cmd_se_inert},
    {0, nullptr},
};
// 1401..1403 are the caption commands, which the label seek re-applies under these codes.
const CScriptCommand kGroup3[] = {
    {300, cscr_cmd_system},        {301, cscr_cmd_sprite_show},   {302, cscr_cmd_sprite_hide},
    {303, cscr_cmd_sprite_move},   {304, cscr_cmd_sprite_vec3},   {305, cscr_cmd_sprite_colour},
    {310, cscr_cmd_plane_load},    {311, cscr_cmd_plane_colour},  {312, cscr_cmd_plane_colour4},
    {313, cscr_cmd_plane_move},    {314, cscr_cmd_plane_vec2},    {315, cscr_cmd_plane_vec4},
    {316, cscr_cmd_wait_picture},  {0, nullptr},
};
const CScriptCommand kGroup4[] = {
    {400, cscr_cmd_name_entry},       {401, cscr_cmd_reset_to_handler_1}, {402, cscr_cmd_to_handler_12},
    {403, cscr_cmd_to_handler_7},     {404, cscr_cmd_request_prepare},    {405, cscr_cmd_request_start},
    {406, cscr_cmd_request_cancel},   {407, cscr_cmd_request_final},      {408, cscr_cmd_context_start},
    {409, cchart_cmd_open},           {0, nullptr},
};
const CScriptCommand kGroup6[] = {
    {600, cscr_cmd_tint},          {601, cscr_cmd_shake},            {602, cscr_cmd_shake_inert},
    {603, cscr_cmd_fx_ready_wait}, {604, cscr_cmd_wait_subcontexts}, {605, cscr_cmd_request_wait},
    {0, nullptr},
};
const CScriptCommand kGroup7[] = {
    {700, cscr_cmd_term}, {701, cscr_cmd_list_menu}, {702, cscr_cmd_popup_query}, {0, nullptr},
};
const CScriptCommand kGroup14[] = {
    {1401, cscr_cmd_caption_text},
    {1402, cscr_cmd_caption_colour},
    {1403, cscr_cmd_caption_position},
    {1404, cscr_cmd_value_set},
    {1405, cscr_cmd_value_from_var},
    {1406, cscr_cmd_value_word},
    {1407, cscr_cmd_value_group3},
    {1408, cscr_cmd_value_group2},
    {1410, cscr_cmd_inert_duration},
    {1411, cscr_cmd_inert_index_a},
    {1412, cscr_cmd_inert_index_b},
    {1413, cscr_cmd_inert_index_c},
    {1414, cscr_cmd_inert_index_d},
    {1415, cscr_cmd_inert_index_e},
    {1416, cscr_cmd_inert_index_f},
    {1417, cscr_cmd_inert_index_g},
    {1420, cscr_cmd_inert},
    {1421, cscr_cmd_inert},
    {1422, cscr_cmd_inert},
    {1423, cscr_cmd_inert},
    {1424, cscr_cmd_inert},
    {1425, cscr_cmd_inert},
    {1426, cscr_cmd_inert},
    {1427, cscr_cmd_inert},
    {1428, cscr_cmd_inert},
    {1430, cscr_cmd_spare_load},
    {1431, cscr_cmd_spare_move},
    {1432, cscr_cmd_spare_colour},
    {1433, cscr_cmd_spare_vec2},
    {1434, cscr_cmd_spare_vec4},
    {1435, cscr_cmd_spare_params},
    {1436, cscr_cmd_spare_byte_a},
    {1437, cscr_cmd_spare_vec1},
    {1438, cscr_cmd_spare_byte_b},
    {1440, cscr_cmd_caption_text_now},
    {1441, cscr_cmd_caption_colour_now},
    {1442, cscr_cmd_caption_position_now},
    {0, nullptr},
};
const CScriptCommand kGroup10[] = {
    {1000, cscr_cmd_fx_prepare}, {1001, cscr_cmd_fx_play},  {1002, cscr_cmd_fx_trigger}, {1003, cscr_cmd_fx_stop},
    {1004, cscr_cmd_fx_move},    {1005, cscr_cmd_fx_colour}, {1006, cscr_cmd_fx_vec2},   {1007, cscr_cmd_fx_value},
    {1008, cscr_cmd_fx_clear},   {1009, cscr_cmd_fx_wait},  {1010, cscr_cmd_fx_show},    {1011, cscr_cmd_fx_hide},
    {1012, cscr_cmd_fx_frame},   {0, nullptr},
};
const CScriptCommand kGroup11[] = {
    {1100, cscr_cmd_layer_load},   {1101, cscr_cmd_layer_move},   {1102, cscr_cmd_layer_colour},
    {1103, cscr_cmd_layer_vec2},   {1104, cscr_cmd_layer_vec4},   {1105, cscr_cmd_layer_params},
    {1106, cscr_cmd_layer_byte_a}, {1107, cscr_cmd_layer_vec1},   {1108, cscr_cmd_layer_byte_b},
    {1109, cscr_cmd_layer_pair},   {0, nullptr},
};
const CScriptCommand kGroup15[] = {
    {1500, cscr_cmd_select_begin}, {1501, cscr_cmd_select_blank},      {1502, cscr_cmd_select_end},
    {1503, cscr_cmd_select_clear}, {1504, cscr_cmd_select_point},      {1505, cscr_cmd_select_points_end},
    {1506, cscr_cmd_select_nop},   {0, nullptr},
};
const CScriptCommand kGroup16[] = {
    {1600, cscr_cmd_scene_bit},       {1601, cscr_cmd_scene_entry},    {1602, cscr_cmd_scene_store_view},
    {1603, cscr_cmd_scene_items_clear}, {1604, cscr_cmd_scene_item_set}, {1605, cscr_cmd_scene_item_get},
    {1606, cscr_cmd_scene_view},      {1607, cscr_cmd_scene_zoom},     {0, nullptr},
};
const CScriptCommand kGroup8[] = {
    {800, cscr_cmd_flags},          {801, cscr_cmd_var_op},       {802, cscr_cmd_var_copy},
    {803, cscr_cmd_var_random},     {804, cscr_cmd_var_compare},  {805, cscr_cmd_name_set},
    {806, cscr_cmd_name_copy},      {807, cscr_cmd_name_compare}, {808, cscr_cmd_context_bit13},
    {809, cscr_cmd_shared_bit1},    {0, nullptr},
};
const CScriptCommand kGroup9[] = {
    {900, cscr_cmd_list_begin},   {901, cscr_cmd_list_item},   {902, cscr_cmd_list_item_end},
    {903, cscr_cmd_list_end},     {904, cscr_cmd_choice_begin}, {905, cscr_cmd_choice_item},
    {906, cscr_cmd_choice_item_end}, {907, cscr_cmd_choice_end}, {0, nullptr},
};
const CScriptCommand kGroup13[] = {
    {1300, cscr_cmd_skip_refuse},      {1301, cscr_cmd_setting_10},  {1302, cscr_cmd_setting_7},
    {1303, cscr_cmd_setting_12},       {1304, cscr_cmd_setting_13},  {1305, cscr_cmd_setting_8},
    {1306, cscr_cmd_setting_14},       {1307, cscr_cmd_stop},        {1308, cscr_cmd_event_ring_clear},
    {1309, cscr_cmd_reset_others},     {1310, cscr_cmd_bank_counter_add}, {1311, cscr_cmd_yield},
    {1312, cscr_cmd_mode_35},          {1313, cscr_cmd_mode_39},     {1314, cscr_cmd_overlay_word},
    {1315, cscr_cmd_nop},              {0, nullptr},
};
const CScriptCommand kGroup12[] = {
    {1270, cscr_cmd_unlock_item},
    {0, nullptr},
};
// What a history page's replay carries out: the text, layout and block commands, and the list and
// choice commands, which lay their entries out on lines of their own with their gaps and marks;
// the rest is stepped over.
const CScriptCommand kReplay[] = {
    {3, cscr_replay_message_begin}, {106, cscr_cmd_if_flags},       {107, cscr_cmd_end_block},
    {108, cscr_cmd_if_var},         {109, cscr_cmd_end_block},      {112, cscr_cmd_if_name},
    {113, cscr_cmd_end_block},      {114, cscr_cmd_if_result},      {115, cscr_cmd_end_block},
    {117, cscr_cmd_line_end},       {200, cscr_cmd_text_at},        {205, cscr_cmd_text_attr_push},
    {206, cscr_cmd_text_attr_pop},  {207, cscr_cmd_text_ruby},      {208, cscr_cmd_text_ruby_end},
    {209, cscr_cmd_text_top},       {213, cscr_cmd_text_margin},    {214, cscr_cmd_text_limit},
    {220, cscr_cmd_put_name},       {221, cscr_cmd_put_control},    {222, cscr_cmd_put_control_arg},
    {223, cscr_cmd_put_number},     {224, cscr_cmd_term_text},      {900, cscr_cmd_list_begin},
    {901, cscr_cmd_list_item},      {902, cscr_cmd_list_item_end},  {903, cscr_cmd_list_end},
    {904, cscr_cmd_choice_begin},   {905, cscr_cmd_choice_item},    {906, cscr_cmd_choice_item_end},
    {907, cscr_cmd_choice_end},     {0, nullptr},
};
const CScriptCommandGroup kGroups[kCscrCommandGroups] = {
    {0, kGroup0},  {1, kGroup1},  {2, kGroup2},  {3, kGroup3},  {4, kGroup4},
    {5, kGroup5},  {6, kGroup6},  {7, kGroup7},  {8, kGroup8},  {9, kGroup9},
    {10, kGroup10}, {11, kGroup11}, {12, kGroup12}, {13, kGroup13}, {14, kGroup14},
    {15, kGroup15}, {16, kGroup16}, {17, kNoCommands}, {18, kNoCommands}, {19, kNoCommands},
};
struct ModeTable {
    CScriptHandler m[kP2Modes] = {};
    CScriptHandler& operator[](int mode) { return m[mode - 1]; }
};
const ModeTable kModeTable = [] {
    ModeTable t;
    t[1] = cscr_mode_run;
    t[2] = cscr_mode_frame_wait;
    t[3] = cscr_mode_page_wait;
    t[4] = cscr_mode_delayed_fade;
    t[5] = cscr_mode_fade_then_wait;
    t[6] = cscr_mode_fade_out_rebuild;
    t[7] = cscr_mode_line_wait;
    t[8] = cscr_mode_choice_reveal;
    t[9] = cscr_mode_choice;
    t[11] = cscr_mode_choice_payment;
    t[23] = cscr_mode_selection;
    t[27] = t[31] = cscr_mode_history;
    t[28] = cscr_mode_list;
    t[10] = cscr_mode_picture_wait;
    t[12] = cscr_mode_page_finish;
    t[13] = cscr_mode_music_wait;
    t[14] = cscr_mode_history_context_wait;
    t[15] = t[39] = t[46] = cscr_mode_check_then_run;
    t[19] = cscr_mode_message_end;
    t[21] = cscr_mode_sub_context_wait;
    t[24] = cscr_mode_channel_wait;
    t[25] = cscr_mode_colour_reset_answer;   // back from the name entry
    t[29] = cscr_mode_term_mark;
    t[32] = cscr_mode_colour_reset;          // back from another scene
    t[33] = cscr_mode_popup;
    t[34] = cscr_mode_run_next_frame;
    t[35] = cscr_mode_layer_wait;
    t[37] = cscr_mode_b_channel_wait;
    t[38] = cscr_mode_channel1_wait;
    t[40] = cscr_mode_channel_idle_wait;
    t[41] = cscr_mode_music_end_wait;
    t[44] = cscr_mode_effect_wait;
    t[50] = cscr_mode_request_wait;
    return t;
}();

const P2SceneHandler kHandlers[kP2SceneHandlers] = {
    {0, c_load_step},
    {1, ctitle_screen_run},
    {2, cscene_scenario_select_step},
    {3, cscene_play_step},
    {12, cscene_chart_step},
    {4, cscene_menu_step},
    {5, cscene_settings_step},
    {6, cscene_collection_step},
    {7, cscene_save_step},
    {8, cscene_music_step},
    {10, cscene_name_entry_step},
    {13, ncls_scene_frame},
    {15, cscene_redirect_step},
    {kChartHandler, cchart_screen_run},
};

const P2LoadStep kLoadSteps[kP2LoadSteps] = {
    {c_step_loaders, "loaders"},       {c_step_effects, "effects"},        {c_step_loading_picture, "picture"},
    {c_step_fonts, "fonts"},           {c_step_wait_a, "wait a"},          {c_step_wait_b, "wait b"},
    {c_step_none, "none"},             {c_step_sound_bank, "sound bank"},  {c_step_system_setup, "setup"},
    {c_step_wait_c, "wait c"},         {c_step_sound_defaults, "sound"},   {c_step_wait_d, "wait d"},
    {c_step_loading_end, "end"},
};

// The random values: a fixed sequence of 1,000 values in 0..32767 (a linear congruential one).
const auto kRandom = [] {
    struct Table {
        int32_t v[1000];
    } t{};
    uint32_t x = 12345;
    for (int32_t& v : t.v) {
        x = x * 1103515245u + 12345u;
        v = (int32_t)(x >> 16 & 0x7FFF);
    }
    return t;
}();

// The chart's flag pairs by chart number: {A, B} of each of the 16 snapshot slots.
const int32_t kChartFlagPairs[16][2] = {
    {5900, 5901}, {5902, 5903}, {5904, 5905}, {5906, 5907}, {5908, 5909}, {5910, 5911}, {5912, 5913}, {5914, 5915},
    {5916, 5917}, {5918, 5919}, {5920, 5921}, {5922, 5923}, {5924, 5925}, {5926, 5927}, {5928, 5929}, {5930, 5931},
};

}  // namespace

// The slot list's message texts by id.
constexpr int32_t kP2Messages = 50;
const char* const kMessages[kP2Messages] = {
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "S a v e   h e r e ? ",            // 15
    "O v e r w r i t e ? ",            // 16
    "", "", "", "", "", "", "", "", "",
    "S a v e d . ",                    // 26
    "O K ",                            // 27: the word of the stored notice's keys, after their icons
    "", "", "", "", "", "",
    "L o a d   t h i s ? ",            // 34
    "",
    "D e l e t e   t h i s ? ",        // 36
    "", "", "", "", "", "", "", "", "", "", "", "",
    "N o   s a v e d   g a m e . ",     // 49
};

// The toast's panel: a framed strip of interface texture 0 that ends at the screen's right edge
// when it has slid in.
const P2PanelSprite kToastPanel = {0, 0, 136, 208, 28, 208, 28};

// Engine C's files lie in its picture package; F8, the first interface texture, is the loading
// picture as well (its banner lies in the loading banner's cell).
const P2Data p2_embedded_data = {
    kGroups,
    kModeTable.m,
    kReplay,
    kHandlers,
    kLoadSteps,
    {"engine_c/picture", "engine_c/scene", "engine_c/data"},
    {-1, 0, -1},
    "effect/boot.fxr",
    {"font/engc.fnt", "font/engc.fnt"},
    "engc/ui0.tex",
    {
        "engc/title_view.tex",   "engc/title_corner.tga",   "engc/script.bin",   "engc/keys1.tbl",    "engc/fx.tga",
        "engc/screen_a.tga", "engc/screen_b.tga", "engc/ui0.tex",      "engc/ui1.tex",      "engc/ui2.tga",
        "engc/frame0.tex",   "engc/frame1.tex",   "engc/frame2.tex",   "engc/fill0.tga",    "engc/fill1.tga",
        "engc/fill2.tga",    "engc/ui3.tga",      "engc/font_a.tbl",   "engc/font_b.tbl",   "engc/font_c.tbl",
        "engc/font_d.tbl",   "engc/collection.bin", "engc/collection_a.tga", "engc/collection_b.tga",
        "engc/ui4.tga",      "engc/title_menu.tex",   "engc/title_menus.tex",   "engc/title_strip.tga",   "engc/select_bg.tga",
        "engc/select_icons.tex",
        "engc/settings_a.tga", "engc/settings_b.tga", "engc/menu4_a.tga",  "engc/menu4_b.tga",
    },
    "engc/pack%02d.bin",
    "engc/texts.tbl",
    6,
    {
        {255, 255, 255, 255},
        {255, 255, 255, 255},
        // Digits 0..9 and the minus sign in one row of texture 0.
        {{0, 40, 12, 18}, {12, 40, 12, 18}, {24, 40, 12, 18}, {36, 40, 12, 18}, {48, 40, 12, 18}, {60, 40, 12, 18},
         {72, 40, 12, 18}, {84, 40, 12, 18}, {96, 40, 12, 18}, {108, 40, 12, 18}, {120, 40, 12, 18}},
        {{24, 24}, {24, 24}, {24, 24}, {24, 24}, {24, 24}, {24, 24}, {24, 24}, {24, 24}, {24, 24},
         {26, 26}, {26, 26}, {24, 24}, {24, 24}, {24, 24}, {24, 24}, {24, 24}, {24, 24}},
        // Styles 0..3 on texture 0 (row y 64), 4..16 in 16-unit cells of texture 1 (rows y 0..47).
        {{0, 64, 24, 88},  {24, 64, 48, 88},  {48, 64, 72, 88},  {72, 64, 96, 88},  {0, 0, 16, 16},
         {16, 0, 32, 16},  {32, 0, 48, 16},   {48, 0, 64, 16},   {64, 0, 80, 16},   {80, 0, 96, 16},
         {96, 0, 112, 16}, {0, 16, 16, 32},   {16, 16, 32, 32},  {32, 16, 48, 32},  {48, 16, 64, 32},
         {64, 16, 80, 32}, {80, 16, 96, 32}},
        {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
        {64, 64, 64, 64},
        {255, 255, 255, 255},
        "engc/plane%03d.tga",
        "engc/noimage.tga",
        "engc/layer%04d.tga",
        "engc/noimage.tga",
        "engc/object%04d.tga",
        "fxnone",
        "fx%04d",
        {0, 0, 0, 0},
        {"N o ", "Y e s "},
        // Full-width "MMMMMMMM" (192 units, the box 204): room for both labels and brackets, and
        // for the row of keys in the box's bottom band (about 174 units of ink) between its sides.
        "\x82\x6c\x82\x6c\x82\x6c\x82\x6c\x82\x6c\x82\x6c\x82\x6c\x82\x6c",
        0x2057,   // "W "
        {255, 255, 255, 255},
        {"C h o o s e ", "T a k e ", "N o "},
        {255, 255, 255, 255},
        {255, 255, 255, 255},
        "N e w ",
        "- - - ",
        // The two figures say what they count: how much of the stories is read, and how much of
        // the collection is found.
        {"S l o t s ", "S t o r y ", "F o u n d ", "T i m e "},
        // A counter's dashes from x 59 up to its per cent sign at 89, where its figure ends.
        {"- - - - - - - ", "- - - - - - - ", "- - : - - : - - "},
        "N o t e ",
        "\x81\x46",   // a full-width colon
        kMessages,
        kP2Messages,
    },
    {
        0xA082,   // a full-width kana
        {255, 255, 255, 255},
        {0, 0, 0, 160},
        {0, 1, 2, 1},
        // Modes 3..31: the history view (27, 31) shows its pages in palette 5.
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1},
        {180, 120, 80, 50, 30},
        {255, 255, 128, 255},
        {255, 255, 255, 255},
        "\x81\x75",           // full-width brackets
        "\x81\x76",
        "\x81\x51\x81\x51",   // two full-width low lines
    },
    kCscrReplayTaskSlots,
    // Three rows at the screen's top right; panels slide in from past the right edge and rest as
    // far in from it as the first row from the top (8 units), so that the frame reads whole. The
    // name's capitals stand 15 units below its point: a point a unit above the panel's top puts
    // them on the middle of its 28 rows.
    6,
    {{{480, 8}, {480, 36}, {480, 64}},
     {{264, 8}, {264, 36}, {264, 64}},
     {{488, 7}, {488, 35}, {488, 63}},
     {{272, 7}, {272, 35}, {272, 63}}},
    &kToastPanel,
    {
        // Shown: every parameter 255, as a fresh object has them; hidden: all 0.
        {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        {},
        {255, 255, 255, 255},
        // The title's words, beside the key that leaves (B, or X for the exit key).
        "B a c k ",
        "B a c k ",
        "P r e v i o u s ",
        "N e x t ",
        // The cursor's rest on an object: its tip 3 units left of the picture, its wedge (3 above
        // its point) on the middle of the game's 32-unit-high objects.
        -3,
        19,
        "engc/chart%02d.bin",
        {
            // The panels (the backdrop, the labels, the menu item's line) and the bars draw solid:
            // the map shows through neither a label's word nor a bar's keys.
            {255, 255, 255, 255},
            {255, 255, 255, 160},
            {255, 224, 96, 200},
            {96, 255, 96, 255},
            {255, 96, 96, 255},
            {255, 255, 255, 255},
            {0, 0, 32, 255},
            kChartFlagPairs,
            16,
            "C h a r t ",
            {"", "L a b e l s ", "C h o i c e s ", "O b j e c t s ", "", "L i s t "},
            {"R e c o r d   A ", "R e c o r d   B ", "R e c o r d "},
            {"R e c o r d ", "L i v e "},
            {"C h o o s e ", "Z o o m   o u t ", "Z o o m   i n "},
            {"- ", "C ", "B ", "A ", "S "},
            "  . . . ",
        },
        {"M o v e ", "L a b e l s ", "O b j e c t s ", "L i s t ", "C u r s o r ", "C h o o s e ", "T a k e ",
         "O K "},
    },
    kRandom.v,
    "save%03d.dat",
    "engc/script_b.bin",
    "\x82\x6d\x82\x60\x82\x6c\x82\x64",   // "NAME" in full-width letters, as every name is kept
    {
        {"Engine C", "System data", "The shared system data.", nullptr, "Saving", "Game data", "Overwrite the game?",
         "The game could not be saved.", "The game could not be read."},
        "%s" "  " "& " "  " "%s",   // the two names with "&" between them, a blank either side
        "S c e n a r i o   s e l e c t ",
        "F i x e d   s a v e ",
        "S a v e d   a t   a   f i x e d   p o i n t ",
        "engc/save_bg.tga",
        {"C h o o s e ", "L o a d ", "S a v e ", "D e l e t e ", "B a c k ", "T a k e ", "N o "},
    },
    {"engc/music.bin", "engc/music_bg.tga", "engc/music_parts.tga"},
    {
        {255, 255, 255, 255},
        {255, 255, 255, 255},
        {255, 255, 240, 255},
        "engc/collection%03d.tga",
        {"N o . ", "  "},
        {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 ", "8 ", "9 "},
        {"? ? ? ", "? ? ? ? ? ? "},
        // Two 6 x 6 cells beside the minus sign's digit cell.
        {{132, 40, 6, 6}, {138, 40, 6, 6}},
        {"C h o o s e ", "P a g e ", "O p e n ", "B a c k ", "R e a d ", "J u m p "},
        "F o u n d ",
    },
};

const P2Data& p2_data() {
    const P2Data* d = game_data().p2;
    return d ? *d : p2_embedded_data;
}
