/*
 * Supplies program 0's data record: the one installed with the game data, or else the embedded one
 * built here. The sound map and the number table are computed at compile time, and the command
 * handlers stand in constant lists. The embedded record holds pointers to these tables, not
 * copies, so they need static storage. Readers go through p0_data(), and nothing defined here
 * changes at run time.
 */
#include "game/mode/p0_data.h"

#include <array>

#include "game/foundation/game_data.h"
#include "game/mode/p0_commands.h"
#include "game/mode/script.h"
#include "game/screens/id_map.h"

namespace {

// Sounds 100..299 play on the first channel set, 900..1086 on the second; every other sound is
// not in the map.
constexpr std::array<IdMapEntry, kIdMapEntries> id_map() {
    std::array<IdMapEntry, kIdMapEntries> m{};
    // Index 199 gives 100 + 199 = 299 and index 200 gives 900 + 200 - 200 = 900, so the entries
    // stay in ascending order across the gap. The last index, 386, gives 1086; another
    // kIdMapEntries would move only that end.
    for (int i = 0; i < kIdMapEntries; i++)
        m[i] = i < 200 ? IdMapEntry{(int16_t)(100 + i), 1} : IdMapEntry{(int16_t)(900 + i - 200), 5};
    return m;
}
constexpr std::array<IdMapEntry, kIdMapEntries> kIdMap = id_map();

// 1,000 numbers below 1,000 from a linear congruential sequence.
constexpr std::array<int32_t, kNumberTable> number_table() {
    std::array<int32_t, kNumberTable> t{};
    // The fixed start value makes the table the same in every build.
    uint32_t s = 12345;
    for (int32_t& v : t) {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on; a signed overflow
        // would be undefined and could not be evaluated at compile time.
        s = s * 1103515245u + 12345u;
        // The shift leaves at most 65535, so the cast cannot turn negative and the remainder is
        // 0..999. The first step makes s 3554416254; its upper half is 54236, which gives 236.
        // Nothing prevents repeated values.
        v = (int32_t)(s >> 16) % 1000;
    }
    return t;
}
constexpr std::array<int32_t, kNumberTable> kNumbers = number_table();

// The command handlers by number, grouped by number / 100; every group's list ends in a null
// handler. The numbers are those of kP0CommandNames.
const ModeCommandRecord kGroup0[] = {{2, mscr_cmd_end_script}, {3, mscr_cmd_message_begin}, {4, mscr_cmd_message_end},
                                     {0, nullptr}};
// 105 / 100 is 1, so that command belongs here. A new entry goes before the null one, which marks
// the end because the table carries no count; kReplay has no such entry and is passed with its
// length instead.
const ModeCommandRecord kGroup1[] = {{100, mscr_cmd_wait_frames}, {101, mscr_cmd_hold}, {105, mscr_cmd_wait_click},
                                     {0, nullptr}};
// Both handlers also stand in kReplay, so a change to either affects the log view's replay as
// well.
const ModeCommandRecord kGroup2[] = {{200, mscr_cmd_text_begin}, {204, mscr_cmd_page_break}, {0, nullptr}};
// Shared by the groups without commands: the first entry is already the end mark, so their list
// pointer is never null.
const ModeCommandRecord kEmpty[] = {{0, nullptr}};
// Each row's position equals its group number, so rows must stay in order. Group 17 covers numbers
// 1700..1799.
const ModeCommandGroup kCommandTable[kMscrCommandGroups] = {
    {0, kGroup0}, {1, kGroup1}, {2, kGroup2}, {3, kEmpty},  {4, kEmpty},  {5, kEmpty},
    {6, kEmpty},  {7, kEmpty},  {8, kEmpty},  {9, kEmpty},  {10, kEmpty}, {11, kEmpty},
    {12, kEmpty}, {13, kEmpty}, {14, kEmpty}, {15, kEmpty}, {16, kEmpty}, {17, kEmpty},
};
// What the log view replays of a logged message: its layout and text commands.
const ModeCommandRecord kReplay[] = {{3, mscr_replay_message_begin}, {200, mscr_cmd_text_begin},
                                     {204, mscr_cmd_page_break}};

}  // namespace

// The atlases' cells are laid out in tools/fixture_data's drawing of them: styles 0..7 cut from
// the first atlas, 8..15 from the second, 32 units square at 100 percent.
const P0Data p0_embedded_data = {
    {100, 100, 100, 100},
    {128, 128, 128, 128},
    kIdMap.data(),
    kIdMapEntries,
    "p0/texts.tbl",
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
    {{32, 32, 0, {0, 128, 32, 160}},   {32, 32, 0, {32, 128, 64, 160}},   {32, 32, 0, {64, 128, 96, 160}},
     {32, 32, 0, {96, 128, 128, 160}}, {32, 32, 0, {128, 128, 160, 160}}, {32, 32, 0, {160, 128, 192, 160}},
     {32, 32, 0, {96, 208, 128, 240}}, {32, 32, 0, {128, 208, 160, 240}}, {32, 32, 1, {0, 96, 32, 128}},
     {32, 32, 1, {32, 96, 64, 128}},   {32, 32, 1, {64, 96, 96, 128}},    {32, 32, 1, {96, 96, 128, 128}},
     {32, 32, 1, {128, 96, 160, 128}}, {32, 32, 1, {160, 96, 192, 128}},  {32, 32, 1, {192, 96, 224, 128}},
     {32, 32, 1, {0, 128, 32, 160}}},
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
    {0, 1, 2, 3, 4},
    {80, 80, 80, 128},
    {"B a c k ", "L o g ", "S k i p ", "S k i p   a l l "},
    "p0: script context in an invalid state (%d times)\n",
    0x4F82,
    {},
    {},
    {},
    1,
};

const P0Data& p0_data() {
    // Looked up on every call, so a newly installed record is seen by the next call, while a
    // reference kept from before still names the earlier one.
    const P0Data* d = game_data().p0;
    // The choice is between whole records: a field left empty in an installed one is not filled
    // from the embedded one.
    return d ? *d : p0_embedded_data;
}
