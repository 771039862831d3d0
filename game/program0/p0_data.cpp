#include "game/program0/p0_data.h"

#include <array>

#include "game/foundation/game_data.h"
#include "game/program0/commands.h"
#include "game/program0/p0_commands.h"
#include "game/program0/play_screen.h"
#include "game/program0/name_entry.h"
#include "game/program0/sysmenu.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/screens/id_map.h"

namespace {

// Sounds 100..299 play on the first channel set, 900..1086 on the second; every other sound is
// not in the map.
constexpr std::array<IdMapEntry, kIdMapEntries> id_map() {
    std::array<IdMapEntry, kIdMapEntries> m{};
    for (int i = 0; i < kIdMapEntries; i++)
        m[i] = i < 200 ? IdMapEntry{(int16_t)(100 + i), 1} : IdMapEntry{(int16_t)(900 + i - 200), 5};
    return m;
}
constexpr std::array<IdMapEntry, kIdMapEntries> kIdMap = id_map();

// 1,000 numbers below 1,000 from a linear congruential sequence.
constexpr std::array<int32_t, kNumberTable> number_table() {
    std::array<int32_t, kNumberTable> t{};
    uint32_t s = 12345;
    for (int32_t& v : t) {
        s = s * 1103515245u + 12345u;
        v = (int32_t)(s >> 16) % 1000;
    }
    return t;
}
constexpr std::array<int32_t, kNumberTable> kNumbers = number_table();

// The command handlers by number, grouped by number / 100; every group's list ends in a null
// handler. The numbers are those of kP0CommandNames.
const ModeCommandRecord kGroup0[] = {
    {2, mscr_cmd_end_script},  {3, mscr_cmd_message_begin}, {4, mscr_cmd_message_end}, {5, mscr_cmd_set_entry},
    {6, mscr_cmd_jump_entry},  {7, mscr_cmd_start_context}, {8, mscr_cmd_end_skip},     {9, mscr_cmd_log_clear},
    {10, mscr_cmd_lock_input}, {11, mscr_cmd_set_flag17},   {12, mscr_cmd_state21},     {13, mscr_cmd_wait_slot},
    {14, mscr_cmd_inert},      {15, mscr_cmd_noop_unguarded}, {0, nullptr}};
const ModeCommandRecord kGroup1[] = {
    {100, mscr_cmd_wait_frames},        {101, mscr_cmd_hold},           {102, mscr_cmd_choices_begin_noskip},
    {103, mscr_cmd_choices_begin},      {104, mscr_cmd_choice_begin},   {105, mscr_cmd_wait_click},
    {106, mscr_cmd_if_flags},           {107, mscr_cmd_plain_skip},     {108, mscr_cmd_if_var},
    {109, mscr_cmd_plain_skip},         {110, mscr_cmd_choice_end},     {111, mscr_cmd_choices_end},
    {112, mscr_cmd_if_name},            {113, mscr_cmd_plain_skip},     {114, mscr_cmd_if_compare},
    {115, mscr_cmd_plain_skip},         {116, mscr_cmd_choices_wait},   {117, mscr_cmd_choice_plain_begin},
    {118, mscr_cmd_choice_plain_end},   {0, nullptr}};
const ModeCommandRecord kGroup2[] = {
    {200, mscr_cmd_text_begin},   {201, mscr_cmd_set_margin_x}, {202, mscr_cmd_set_aux_x},
    {203, mscr_cmd_set_top_y},    {204, mscr_cmd_page_break},   {205, mscr_cmd_style_push},
    {206, mscr_cmd_style_pop},    {207, mscr_cmd_ruby_open},    {208, mscr_cmd_ruby_close},
    {209, mscr_cmd_print_name},   {210, mscr_cmd_print_var},    {211, mscr_cmd_print_term},
    {212, mscr_cmd_space},        {213, mscr_cmd_icon},         {214, mscr_cmd_set_char_wait},
    {215, mscr_cmd_text_colour},  {0, nullptr}};
const ModeCommandRecord kGroup3[] = {{300, mscr_cmd_noop},        {301, mscr_cmd_slot_wait},  {302, mscr_cmd_slot_halt},
                                     {303, mscr_cmd_slot_resume}, {304, mscr_cmd_music_wait}, {0, nullptr}};
const ModeCommandRecord kGroup4[] = {{400, mscr_cmd_box_open},  {401, mscr_cmd_box_close},  {402, mscr_cmd_box_size},
                                     {403, mscr_cmd_box_move},  {404, mscr_cmd_box_colour}, {0, nullptr}};
const ModeCommandRecord kGroup5[] = {{500, mscr_cmd_slot_setup}, {501, mscr_cmd_slot_colour}, {502, mscr_cmd_slot_colour16},
                                     {503, mscr_cmd_slot_move},  {504, mscr_cmd_slot_size},   {505, mscr_cmd_slot_crop},
                                     {0, nullptr}};
const ModeCommandRecord kGroup6[] = {
    {600, mscr_cmd_sprite_image},  {601, mscr_cmd_sprite_move},     {602, mscr_cmd_sprite_colour},
    {603, mscr_cmd_sprite_size},   {604, mscr_cmd_sprite_rect},     {605, mscr_cmd_sprite_colour16},
    {606, mscr_cmd_sprite_byte6},  {607, mscr_cmd_sprite_centre},   {608, mscr_cmd_sprite_byte7},
    {609, mscr_cmd_sprite_offset}, {610, mscr_cmd_image_request},   {0, nullptr}};
const ModeCommandRecord kGroup7[] = {
    {700, mscr_cmd_flags_set_clear}, {701, mscr_cmd_var_op},    {702, mscr_cmd_name_set},
    {703, mscr_cmd_var_compare},     {704, mscr_cmd_name_compare}, {705, mscr_cmd_var_copy},
    {706, mscr_cmd_name_copy},       {0, nullptr}};
const ModeCommandRecord kGroup8[] = {{800, mscr_cmd_fade_colour},  {801, mscr_cmd_shake},
                                     {802, mscr_cmd_music_prepare}, {803, mscr_cmd_music_play},
                                     {804, mscr_cmd_music_volume},  {805, mscr_cmd_music_stop}, {0, nullptr}};
const ModeCommandRecord kGroup9[] = {{900, mscr_cmd_sound_play}, {901, mscr_cmd_sound_volume}, {902, mscr_cmd_sound_stop},
                                     {903, mscr_cmd_sound_stop_all}, {0, nullptr}};
const ModeCommandRecord kGroup10[] = {
    {1000, mscr_cmd_game_flag0},    {1001, mscr_cmd_game_flag1}, {1002, mscr_cmd_game_flag3},
    {1003, mscr_cmd_game_flag4},    {1004, mscr_cmd_game_flag5}, {1005, mscr_cmd_game_flag6},
    {1006, mscr_cmd_counter36_add}, {1007, mscr_cmd_var_random}, {1008, mscr_cmd_var_completion},
    {0, nullptr}};
const ModeCommandRecord kGroup11[] = {
    {1100, mscr_cmd_text_obj_set},       {1101, mscr_cmd_text_obj_colour},   {1102, mscr_cmd_text_obj_move},
    {1103, mscr_cmd_picture_obj_set},    {1104, mscr_cmd_picture_obj_colour}, {1105, mscr_cmd_picture_obj_move},
    {1106, mscr_cmd_picture_obj_size},   {1107, mscr_cmd_picture_obj_from_var}, {0, nullptr}};
const ModeCommandRecord kGroup12[] = {{1200, mscr_cmd_effect_start},    {1201, mscr_cmd_effect_colour},
                                      {1202, mscr_cmd_effect_move},     {1203, mscr_cmd_effect_rotation},
                                      {1204, mscr_cmd_effect_scale},    {0, nullptr}};
const ModeCommandRecord kGroup13[] = {
    {1300, mscr_cmd_map_open},          {1301, mscr_cmd_map_show},        {1302, mscr_cmd_map_camera},
    {1303, mscr_cmd_map_zoom},          {1304, mscr_cmd_map_label_from_var}, {1305, mscr_cmd_map_label_to_var},
    {1306, mscr_cmd_map_clear_labels},  {0, nullptr}};
const ModeCommandRecord kGroup14[] = {
    {1400, mscr_cmd_go_title}, {1401, mscr_cmd_go_map}, {1402, mscr_cmd_go_save},
    {1403, mscr_cmd_name_entry}, {1404, mscr_cmd_go_overlay}, {0, nullptr}};
const ModeCommandRecord kGroup15[] = {
    {1500, mscr_cmd_choice_begin_window}, {1501, mscr_cmd_choice_add_slot},   {1502, mscr_cmd_choice_add_point},
    {1503, mscr_cmd_choice_open_form},    {1504, mscr_cmd_choice_open_points}, {1505, mscr_cmd_choice_clear},
    {0, nullptr}};
const ModeCommandRecord kGroup16[] = {
    {1600, mscr_cmd_print_term_mark}, {1601, mscr_cmd_popup}, {1602, mscr_cmd_flag_list_menu}, {0, nullptr}};
const ModeCommandRecord kEmpty[] = {{0, nullptr}};
const ModeCommandGroup kCommandTable[kMscrCommandGroups] = {
    {0, kGroup0},   {1, kGroup1},   {2, kGroup2},   {3, kGroup3},   {4, kGroup4},   {5, kGroup5},
    {6, kGroup6},   {7, kGroup7},   {8, kGroup8},   {9, kGroup9},   {10, kGroup10}, {11, kGroup11},
    {12, kGroup12}, {13, kGroup13}, {14, kGroup14},   {15, kGroup15},   {16, kGroup16},   {17, kEmpty},
};
// What the log view replays of a logged message: its layout and text commands.
const ModeCommandRecord kReplay[] = {{3, mscr_replay_message_begin}, {200, mscr_cmd_text_begin},
                                     {204, mscr_cmd_page_break}};

// The name entry's cells: 3 bytes each, a one-byte character and two zero bytes, taken in turn
// from a run of the printable characters. ">" is left out: the text layout takes it as its pen
// move code, so it would show as nothing and break every text holding the name.
constexpr char kCellRun[] = "!\"#$%&'()*+,-./0123456789:;<=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
constexpr size_t kCellRunLength = sizeof kCellRun - 1;
static_assert(kCellRunLength == 93);
template <size_t N>
constexpr std::array<char, 3 * N> cells(char first) {
    size_t from = 0;
    while (kCellRun[from] != first) from++;
    std::array<char, 3 * N> a{};
    for (size_t i = 0; i < N; i++) a[3 * i] = kCellRun[(from + i) % kCellRunLength];
    return a;
}
// Page 0's last two cells lie under the default name's label: blank.
template <size_t N>
constexpr std::array<char, N> with_default_cell(std::array<char, N> a) {
    a[3 * 88] = a[3 * 89] = ' ';
    return a;
}
constexpr auto kNamePage0 = with_default_cell(cells<90>('A'));
constexpr auto kNamePage1 = cells<90>('a');
constexpr auto kNamePage2 = cells<80>('0');
constexpr auto kNameLabels = cells<50>('A');
// Category k holds k % 20 + 1 characters from its label on; category 45 holds 120.
constexpr std::array<int32_t, kNameCategories> category_counts() {
    std::array<int32_t, kNameCategories> n{};
    for (int k = 0; k < kNameCategories; k++) n[k] = k == 45 ? 120 : k % 20 + 1;
    return n;
}
constexpr auto kCategoryCounts = category_counts();
constexpr auto kCategoryCells = cells<215>('!');
constexpr std::array<NameEntryCategory, kNameCategories> categories() {
    std::array<NameEntryCategory, kNameCategories> c{};
    for (int k = 0; k < kNameCategories; k++) c[k] = {&kCategoryCounts[k], kCategoryCells.data() + 3 * (k % 94)};
    return c;
}
constexpr auto kCategories = categories();

// The system menu's entries in their order, their labels in two-byte units (each letter and a
// filler byte); a label that fills its 16 bytes has no terminator.
const SysMenuEntry kSysMenu[kSysMenuEntries] = {
    {"L o a d ", mode_sysmenu_load, mode_sysmenu_test_not_skipping},
    {"S a v e ", mode_sysmenu_save, mode_sysmenu_test_not_skipping},
    {"D e l e t e ", mode_sysmenu_delete, mode_sysmenu_test_always},
    {"M a p ", mode_sysmenu_go_map, mode_sysmenu_test_map},
    {"A l b u m ", mode_sysmenu_go_mode500, mode_sysmenu_test_always},
    {"R e n a m e ", mode_sysmenu_rename, mode_sysmenu_test_rename},
    {{'S', ' ', 'e', ' ', 't', ' ', 't', ' ', 'i', ' ', 'n', ' ', 'g', ' ', 's', ' '}, mode_sysmenu_go_settings,
     mode_sysmenu_test_always},
    {"S c e n e s ", mode_sysmenu_ask_mode800, mode_sysmenu_test_mode800},
    {"T i t l e ", mode_sysmenu_ask_title, mode_sysmenu_test_always},
    {"C l o s e ", mode_sysmenu_close, mode_sysmenu_test_always},
};

}  // namespace

// The atlases' cells are laid out in tools/fixture_data's drawing of them: styles 0..7 cut from
// the first atlas (but 4 and 6), 8..15 from the second, 32 units square at 100 percent (but 1, 4
// and 6).
const P0Data p0_embedded_data = {
    {100, 100, 100, 100},
    {128, 128, 128, 128},
    kIdMap.data(),
    kIdMapEntries,
    "p0/texts.tbl",
    "p0/pairs.tbl",
    {"p0/title_viewer.tex", "p0/title_badge.tex"},
    {{"p0/font0.map", "p0/font0.face", "p0/font0.brg"},
     {"p0/font1.map", "p0/font1.face", "p0/font1.brg"},
     {"p0/font2.map", "p0/font2.face", "p0/font2.brg"}},
    {"p0/ui_atlas1.tex", "p0/ui_atlas2.tex"},
    {"p0/box_skin0.tex", "p0/box_skin1.tex", "p0/box_skin2.tex"},
    {"p0/box_fill0.tga", "p0/box_fill1.tga", "p0/box_fill2.tga"},
    "p0fx",
    "p0fx%02d",
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9},
    {2600, 2610, 2620, 2630, 2640, 2650, 2660, 2670, 2680, 2690, 2700},
    // The frame styles are the prompts' button icons, 24 units at size step 0 (21 at the -1 of the
    // map's bottom line, which then ends inside the screen); 6 and 7 lie above the settings gauge.
    // Style 1 (+) is 3 atlas units taller, its disc at its foot: the map draws its box 2 units
    // above the one beside it (at y 0, the other at 2) with both words on one line. Styles 4 and 6
    // (R, L) are 4 units taller, cut from the second atlas, their discs low in them: the map draws
    // their boxes 5 units above its words' pen.
    {{24, 24, 0, {0, 128, 32, 160}},   {24, 26, 0, {0, 0, 32, 35}},       {24, 24, 0, {64, 128, 96, 160}},
     {24, 24, 0, {96, 128, 128, 160}}, {24, 27, 1, {96, 128, 128, 164}},  {24, 24, 0, {160, 128, 192, 160}},
     {24, 27, 1, {64, 128, 96, 164}},  {24, 24, 0, {128, 160, 160, 192}}, {24, 24, 1, {0, 96, 32, 128}},
     {24, 24, 1, {32, 96, 64, 128}},   {24, 24, 1, {64, 96, 96, 128}},    {24, 24, 1, {96, 96, 128, 128}},
     {24, 24, 1, {128, 96, 160, 128}}, {24, 24, 1, {160, 96, 192, 128}},  {24, 24, 1, {192, 96, 224, 128}},
     {24, 24, 1, {0, 128, 32, 160}}},
    {{0, 64, 12, 82},
     {16, 64, 28, 82},
     {32, 64, 44, 82},
     {48, 64, 60, 82},
     {64, 64, 76, 82},
     {80, 64, 92, 82},
     {96, 64, 108, 82},
     {112, 64, 124, 82},
     {128, 64, 140, 82},
     {144, 64, 156, 82},
     {160, 64, 172, 82}},
    {64, 96},
    {4, 4},
    {{128, 128, 128, 64, 128, 128, 128, 64, 128, 128, 128, 64, 128, 128, 128, 64},
     {128, 120, 80, 64, 128, 120, 80, 64, 128, 120, 80, 64, 128, 120, 80, 64}},
    {128, 128, 128, 64, 128, 128, 128, 64, 128, 128, 128, 64, 128, 128, 128, 64},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {"Y e s ", "N o "},
    "N o   t h a n k s ",
    "W ",
    {"\x81\xa9\x81\xa8:   p i c k ", "A :   o k ", "B :   n o "},
    "p0/sprite%04d.tex",
    kNumbers.data(),
    0,
    {128, 128, 128, 128},
    0x80808080u,
    {"p0/script0.bin", "p0/script1.bin"},
    kCommandTable,
    kP0CommandNames,
    sizeof kP0CommandNames / sizeof kP0CommandNames[0],
    // States 1..34.
    {kBodyRun,        kBodyTimedWait,   kBodyTextEndWait,    kBodyInvalid,     kBodyInvalid,     kBodyInvalid,
     kBodyPageWait,   kBodyTextOnly,    kBodyChoiceMenu,     kBodySlotWait,    kBodyInvalid,     kBodyWindowWait,
     kBodyMusicWait,  kBodyHalt,        kBodyResume,         kBodyResume,      kBodyDelayedFadeOut, kBodyFadeOutText,
     kBodyReleaseWait, kBodyWaitOthers, kBodyResume,         kBodySlotWait,    kBodyChoiceWindow, kBodyInvalid,
     kBodyFadeClear,  kBodyPlainResume, kBodyLogView,        kBodyFlagList,    kBodyEffectStart, kBodyPauseBox,
     kBodyLogView,    kBodyFadeClearAnswer, kBodyPopup,      kBodySavePoint},
    kReplay,
    sizeof kReplay / sizeof kReplay[0],
    // States 3..31: the page draws and reveals, except under the menus, where it holds (2).
    {1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 1},
    {0, 1, 2, 1},
    // Page end styles 0..4: style 1 (the scripts' "wait, then a new line") marks the end of the
    // page's last line before it breaks; style 0 breaks first.
    {1, 0, 2, 3, 4},
    {80, 80, 80, 128},
    // Beside the pause box's four icons, top to bottom: up, B, X, down.
    {"L o g ", "B a c k ", "S k i p   a l l ", "S k i p "},
    "p0: script context in an invalid state (%d times)\n",
    0x4F82,
    {},
    {},
    {},
    {kP0CmpLess, kP0CmpLessEq, kP0CmpEq, kP0CmpGreaterEq, kP0CmpGreater, kP0CmpWithin, kP0CmpOutside, kP0CmpNotEq, kP0CmpAnd, kP0CmpOr,
     kP0CmpNotEq},
    {kP0OpSet, kP0OpAdd, kP0OpSub, kP0OpMul, kP0OpDiv, kP0OpAnd, kP0OpOr, kP0OpXor},
    {},
    {},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 64},
    {kP0ActSave, kP0ActLoad, kP0ActDelete, kP0ActCollection, kP0ActMap, kP0ActSkipRequest, kP0ActPauseRequest,
     kP0ActLog, kP0ActHide, kP0ActFastRun, kP0ActSkip},
    {7, 8, 0, 1, 4, 9, 5, 10},
    {"S a v e ", "L o a d ", "D e l e t e ", "A l b u m ", "M a p ", "S k i p ", "P a u s e ", "L o g ",
     "H i d e ", "F a s t ", "S k i p   a l l "},
    {{0, -40}, {60, 0}, {0, 40}, {-60, 0}},
    {0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 64},
    "H i d d e n ",
    1,
    {"S y s t e m ", "P r o g r a m   0 ", "G a m e   d a t a ", "S a v e ", "S a v e d   g a m e ", "S l o t "},
    "p0.slot%02u",
    "%s%s",
    {"N e w   g a m e ", "S t a r t e d   f r o m   t h e   m e n u "},
    {"S c e n a r i o s ", "S c e n a r i o   s e l e c t "},
    {1, 2, 3},
    {nullptr, "M e s s a g e   1 ", "M e s s a g e   2 ", "M e s s a g e   3 ", "M e s s a g e   4 ", "M e s s a g e   5 ",
     "M e s s a g e   6 ", "S l o t   %s", "", "M e s s a g e   9 ", "M e s s a g e   1 0 ", "M e s s a g e   1 1 ",
     "", "M e s s a g e   1 3 ", "M e s s a g e   1 4 ", "S a v e   h e r e ? ", "O v e r w r i t e   t h i s   s a v e ? ", "M e s s a g e   1 7 ",
     "M e s s a g e   1 8 ", "M e s s a g e   1 9 ", "M e s s a g e   2 0 ", "M e s s a g e   2 1 ", "M e s s a g e   2 2 ", "M e s s a g e   2 3 ",
     "S a v e d . ", "M e s s a g e   2 5 ", "S a v e d . ",
     "          O K                               B a c k ", "M e s s a g e   2 8 ", "M e s s a g e   2 9 ",
     "M e s s a g e   3 0 ", "M e s s a g e   3 1 ", "M e s s a g e   3 2 ", "N o   s a v e s   y e t . ", "L o a d   t h i s   s a v e ? ", "M e s s a g e   3 5 ",
     "D e l e t e   t h i s   s a v e ? ", "M e s s a g e   3 7 ", "M e s s a g e   3 8 ", "M e s s a g e   3 9 ", "M e s s a g e   4 0 ", "M e s s a g e   4 1 ",
     "M e s s a g e   4 2 ", "M e s s a g e   4 3 ", "S l o t   %s", "M e s s a g e   4 5 ", "M e s s a g e   4 6 ", "S l o t   %s",
     "M e s s a g e   4 8 ", "N o   s a v e s   t o   l o a d . ", "M e s s a g e   5 0 ", "M e s s a g e   5 1 ", "M e s s a g e   5 2 ", "M e s s a g e   5 3 ",
     "M e s s a g e   5 4 ", "M e s s a g e   5 5 ", "M e s s a g e   5 6 ", "M e s s a g e   5 7 ", "M e s s a g e   5 8 ", "M e s s a g e   5 9 ",
     "M e s s a g e   6 0 ", "M e s s a g e   6 1 ", "M e s s a g e   6 2 ", "M e s s a g e   6 3 ", "M e s s a g e   6 4 ", "M e s s a g e   6 5 ",
     "M e s s a g e   6 6 ", "M e s s a g e   6 7 ", "M e s s a g e   6 8 ", "M e s s a g e   6 9 ", "Y e s   o r   n o ? ", "M e s s a g e   7 1 ",
     "M e s s a g e   7 2 ", "M e s s a g e   7 3 "},
    {64, 64, 96, 128},
    {32, 32, 48, 128},
    {"S a v e s ", "S t o r y ", "A l b u m ", "P l a y   t i m e "},
    "N o t e ",
    "-   e m p t y   - ",
    "-   n e w   s a v e   - ",
    // A counter's dashes from x 59 up to its per cent sign, where its figure ends.
    {"- - - - - - - - ", "- - : - - : - - "},
    ": ",
    "p0/maps.bin",
    "p0/map_layout.bin",
    {{'E', 'N', 'D', ' '}, {'S', 'I', 'Z', 'E'}, {'E', 'L', 'E', 'M'}},
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {40, 40, 80, 128},
    {128, 128, 128, 128},
    {24, 16},
    {{nullptr, "p0/map_frame.tex"}, {nullptr, "p0/map_plate.tex"}},
    {"M a p ", "P l a c e s ", "C h o o s e ", "S i g h t s ", "W a i t ", "M e n u "},
    "M e n u ",
    "W h e r e   t o ? ",
    "P i c k ",
    {"Z o o m   o u t ", "Z o o m   i n "},
    {"P r e v ", "N e x t "},
    "C l o s e ",
    "B a c k ",
    {"[   ", " ] ", "[ - - - ] "},   // a blank inside each bracket
    {128, 110, 40, 128},
    {40, 110, 128, 128},
    kSysMenu,
    {"G o   t o   t h e   s c e n e s ? ", "B a c k   t o   t h e   t i t l e ? ", "Y o u r   n a m e ", "A o i ",
     "Y o u r   f r i e n d ' s   n a m e ", "R e n ", "   a n d   ", " :   k e e p   t h e s e ? "},
    {0, 0, 20, 96},
    {kNamePage0.data(), kNamePage1.data(), kNamePage2.data(), kNameLabels.data()},
    kCategories.data(),
    kNameCategories,
    "p0/name_entry.tex",
    {"U s e   t h i s   n a m e ? ", "L e a v e   w i t h o u t   a   n e w   n a m e ? "},
    "\x81\x51",   // the empty position's mark, the full-width low line: laid in a whole cell as a name's letters
    {"C a n c e l ", "D o n e ", "B a c k ", "D e l e t e ", "P i c k "},
    // The tabs and the sample cell are laid out a whole cell a character (fixed pitch), the
    // default name's label as one word: full-width characters. The sample, a full-width character, gives
    // the cursor highlight a cell's width, and the default name's cell the width of three.
    {"\x82\x60\x82\x61", "\x82\x81\x82\x82", "\x82\x50\x82\x51", "\x81\x7b\x81\x7b"},
    "\x82\x63\x82\x85\x82\x86",
    "\x82\x76",
    {64, 64, 64, 96},
    "N a m e ",
    &p0_screens_embedded,
    {"A :   n e x t ", "A :   t a k e ", "+ :   p a u s e ", "X :   m e n u ", "s t i c k :   a c t i o n s "},
    {"Y :   ", "\x81\x7c:   ", "L :   ", "R :   "},
    {"\x81\xaa\x81\xab:   c h o o s e ", "A :   o p e n ", "B :   c l o s e "},
    {{"\x81\xaa\x81\xab\x81\xa9\x81\xa8:   m o v e ", "B :   b a c k ", nullptr},
     {"\x81\xaa\x81\xab\x81\xa9\x81\xa8:   m o v e ", "X :   l e a v e ", nullptr}},
    "\x81\xaa\x81\xab\x81\xa9\x81\xa8:   m a p ",
    {"\x81\xa9\x81\xa8:   s l o t ", "A :   l i s t ", "R :   d o n e ", "\x81\xaa\x81\xab:   c h o o s e ",
     "A :   t a k e ", "B :   b a c k ", "\x81\xaa\x81\xab\x81\xa9\x81\xa8:   c h o o s e ", "A :   p i c k ",
     "\x81\xaa\x81\xab:   c h o o s e ", "\x81\xab:   c h o o s e ", "\x81\xaa:   c h o o s e "},
    "A ,   B :   b a c k ",
    {"A :   l o a d ", "A :   s a v e ", "A :   d e l e t e "},
};

const P0Data& p0_data() {
    const P0Data* d = game_data().p0;
    return d ? *d : p0_embedded_data;
}
