// The menu scene: Engine C's list of eleven commands (save, load, delete, settings, collection,
// the registration of the two player names, the chart, the replay, two resets after a question,
// and back), opened by the play scene and the scenario select.
#pragma once

#include <cstdint>

struct CMenuScene {
    int32_t return_scene;
    int32_t next_scene;
    uint8_t state, phase, counter, spare;
    int16_t cursor;
    uint8_t item_enabled[11];
    uint8_t item_count;
    char name_backup[2][64];
};
extern CMenuScene cscene_menu;

// The scene's game data: the background and menu colours, the item labels, the registration's two
// titles and two preset names, the joining text and second line of its question, and the two
// reset questions with their common second line.
struct CMenuData {
    uint8_t background[4];
    uint8_t colour[4];
    const char* labels[11];
    const char* titles[2];
    const char* presets[2];
    const char* joining;
    const char* name_question;
    const char* reset_questions[2];
    const char* reset_line;
    const char* key_texts[3];   // the row of its keys: moving the cursor, taking an item, back
};
const CMenuData& cscene_menu_data();
void cscene_menu_data_set(const CMenuData* data);   // null: the built-in record

void cscene_menu_set_return_scene(int32_t id);
void cscene_menu_reset();
void cscene_menu_step(int32_t step);
