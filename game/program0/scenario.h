// The scenario select screen (modes 800 and 801) and the scenario list behind it: the checked list
// file (at most 15 entries, each with its restored name and subtitle and its two flag lists inside
// the file) followed by the built-in extra scenario, the ten pictures and the atlas, and the
// completion queries other screens ask of the list. A bad file is refused with a log line and the
// list holds no file entry. Main thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"
#include "game/program0/p0_screens_data.h"

constexpr int32_t kScenarioMax = 15;      // file entries: with the extra one, the 16 percent pairs
constexpr int32_t kScenarioVisible = 32;
constexpr int32_t kScenarioEntryHead = 72;

struct ScenarioSlide {
    int32_t out_counter, in_counter;
    RefHandle out_picture, in_picture;
    int16_t cur_out_x, cur_in_x, cur_out_y, cur_in_y;
    int16_t start_out_x, start_in_x, start_out_y, start_in_y;
    int16_t end_out_x, end_in_x, end_out_y, end_in_y;
};

struct ScenarioSelectState {
    uint8_t state;   // 3 compute, 0 fade in, 1 choose, 2 leave
    uint8_t step;
    uint8_t sub_step;
    int32_t return_mode;
    int32_t frames;
    int32_t exit_mode;
    int32_t overall_percent;
    uint8_t launch_request;
    uint8_t* list_data;             // the file's block, null when none or refused
    int32_t count;                  // file entries
    P0ScenarioEntry entries[kScenarioMax + 1];   // the file's, then the built-in extra one
    float percents[kScenarioMax + 1];
    RefHandle pictures[10];
    RefHandle atlas;
    ScenarioSlide slide;
    uint8_t extra_enabled;
    uint8_t notice;
    uint8_t notice_out;   // frames left of the answered notice's fade out (0: none)
};

extern ScenarioSelectState mode_scenario_state;

// Why the list file is refused, or null when it is sound; a sound file is also parsed into
// entries (count of them) when entries is not null.
const char* mode_scenario_list_parse(const uint8_t* data, uint32_t size, P0ScenarioEntry* entries, int32_t* count);

void mode_scenario_state_construct(ScenarioSelectState* s);
void mode_scenario_state_destroy(ScenarioSelectState* s);
// The list index of the extra scenario in the visible list: 9, or the entry count when the file
// has fewer entries (the extra scenario follows them).
int32_t mode_scenario_extra_index();
