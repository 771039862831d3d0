// The scenario select scene: its record of up to sixteen scenario entries with their pictures,
// completion percentages and availability, the scenario entry files that fill it, and the
// per-frame handler that lists the available ones and starts the chosen one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/handles.h"

constexpr int32_t kScenarioEntries = 16;

// One record of a scenario entry file, copied into the entry its id names (a stored format).
struct CScenarioEntry {
    uint8_t name[32];    // bit-inverted in the file, plain once copied
    uint8_t title[16];
    int32_t script;      // the script started; script / 10000 is its message table's slot
    int32_t value52, value56;
    uint16_t required_count;   // obtained collection entries needed
    uint16_t status_flag;
    uint16_t value64;
    uint8_t value66;
    uint8_t progress_var;
    uint8_t id;
    uint8_t hidden;
    uint8_t require_count, forbid_count;
    uint16_t flags[8];   // the required flag ids, then the excluding ones
};
static_assert(offsetof(CScenarioEntry, script) == 48 && offsetof(CScenarioEntry, required_count) == 60 &&
              offsetof(CScenarioEntry, progress_var) == 67 && offsetof(CScenarioEntry, flags) == 72 &&
              sizeof(CScenarioEntry) == 88);

struct CScenarioSelect {
    int32_t next_scene;
    uint8_t state;     // 0 fade-in, 1 list, 2 start options, 3 leave
    uint8_t counter;
    uint8_t spare[2];
    int32_t overall_percent;
    float entry_percent[kScenarioEntries];
    int16_t available_count;
    uint8_t picture_loaded[kScenarioEntries];
    uint8_t available[kScenarioEntries];
    int16_t cursor;
    int16_t start_option;
    int32_t selected_scenario;
    int32_t selected_script;
    CScenarioEntry entries[kScenarioEntries];
    void* entry_block;
    RefHandle background;
    RefHandle icon_sheet;
    RefHandle pictures[kScenarioEntries];
};
extern CScenarioSelect cscene_scenario_select;

// The scene's game data: the picture and message table name formats (the scenario's index their
// one argument; the entry files take the game data's pack pattern), the id ranges of the overall and the per-entry percentages, the
// scene colour K (also its text colours), the digits' colour K2 and the two start option texts.
struct CScenarioData {
    const char* picture_format;
    const char* message_format;
    uint32_t overall_ranges[kScenarioEntries][2];
    uint32_t entry_ranges[kScenarioEntries][2];
    uint8_t colour[4];
    uint8_t digits_colour[4];
    const char* options[2];
    // The texts of its rows of keys: moving the cursor, starting, the start options, loading,
    // saving, the menu, back.
    const char* key_texts[7];
    // What the two percentages count: all the scenarios, the one under the cursor.
    const char* percent_labels[2];
};
const CScenarioData& cscene_scenario_data();
void cscene_scenario_data_set(const CScenarioData* data);   // null: the built-in record

// What is wrong with a scenario entry file, or null when its record count is not negative and
// every record lies inside it with at most eight flag ids.
const char* cscene_scenario_file_problem(const uint8_t* block, uint64_t size);

void cscene_scenario_release();
void cscene_scenario_set_background(const char* name, void* block, uint64_t size);
void cscene_scenario_set_icon_sheet(const char* name, void* block, uint64_t size);
void cscene_scenario_set_picture(int32_t i, const char* name, void* block, uint64_t size);
bool cscene_scenario_exists(int32_t i);
int32_t cscene_scenario_stub_ready(int32_t i);
void cscene_scenario_load(int32_t i);
// The whole file in a new heap block, or null; *size (when given) receives its size.
void* cscene_scenario_load_file(const char* name, uint64_t* size = nullptr);
// A refused file is logged and freed; a null block changes nothing.
void cscene_scenario_install_entries(void* block, uint64_t size);
// buffer: at least 17 bytes; an id no entry carries gives an empty text.
void cscene_scenario_copy_title(int32_t id, char* buffer);
int32_t cscene_scenario_progress(int32_t i);
int32_t cscene_scenario_overall_percent(const uint8_t* bitmap);
int32_t cscene_scenario_entry_percent(int32_t i);
void cscene_scenario_update_available();

void cscene_scenario_select_reset();
void cscene_scenario_select_step(int32_t step);
