// The collection: 200 numbered entries, each with an obtained flag (6000..6199) and a viewed flag
// (6200..6399) in Engine C's flag banks, and a table file of entry bodies (picture, title,
// scenario id, text lines) that the post-load set-up installs into the collection scene's record.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

constexpr int32_t kEngcCollectionEntries = 200;
constexpr int32_t kEngcCollectionObtainedFlag = 5999, kEngcCollectionViewedFlag = 6199;   // + the entry's number

// An entry body inside the table file (stored little-endian; texts bit-inverted). Bodies lie at any
// offset, so the record is byte-aligned.
#pragma pack(push, 1)
struct CCollectionEntry {
    uint16_t scenario;
    uint16_t unused;
    int16_t records;   // 20-byte records after the title (0 or less: none)
    int16_t lines;     // zero-terminated text lines after the records
    uint8_t title[64];
};
#pragma pack(pop)
static_assert(sizeof(CCollectionEntry) == 72);

struct CCollectionScene {
    int32_t return_scene;
    int32_t exit_scene;
    uint8_t state, phase, counter, spare;
    int16_t cursor;
    int16_t scroll, scroll_max, scroll_speed;
    int16_t input_history[5];
    uint8_t* table;
    const CCollectionEntry* entry;
    const uint8_t* records;
    const uint8_t* text;
    RefHandle grid_background;
    RefHandle detail_background;
    RefHandle picture;
    void* picture_data;
    int32_t load_request;
    uint8_t loaded;
    uint64_t picture_size;   // of picture_data
};
extern CCollectionScene cscene_collection;

// What is wrong with a collection table file, or null when it can be used in place: the count and
// the records inside the file, numbers 1..200, each body with its records, a terminated title and
// its lines (at most 1,023 bytes each) ending inside the file.
const char* cscene_collection_table_problem(const uint8_t* block, uint64_t size);

// The post-load set-up's side: a refused table is logged and freed, and none stays installed.
void cscene_collection_release();
void cscene_collection_install_table(void* block, uint64_t size);
void cscene_collection_set_grid_background(const char* name, void* block, uint64_t size);
void cscene_collection_set_detail_background(const char* name, void* block, uint64_t size);

// bank_a: the system flag bits (flags 6000 on), bank_b: the game bank.
int32_t cscene_collection_count_obtained(const uint8_t* bank_a, const void* bank_b);
int32_t cscene_collection_percent(const uint8_t* bank_a, const void* bank_b);
int32_t cscene_collection_number_obtained(int32_t number);
void cscene_collection_set_obtained(int32_t number, int32_t value);
// By index 0..199 (the grid place); an index without a record in the table reads as nothing.
int32_t cscene_collection_is_obtained(int32_t index);
int32_t cscene_collection_is_viewed(int32_t index);
void cscene_collection_set_viewed(int32_t index, int32_t value);
const CCollectionEntry* cscene_collection_entry(int32_t index);
const CCollectionEntry* cscene_collection_entry_by_number(int32_t number);
const uint8_t* cscene_collection_title_by_number(int32_t number);   // still bit-inverted
void cscene_collection_select_entry(int32_t index);
void cscene_collection_cell_pos(int32_t index, int32_t* x, int32_t* y);
void cscene_collection_set_return_scene(int32_t id);
// The scene's handler, and its drawing of one text line (the name codes stand for name slots 0, 1).
void cscene_collection_step(int32_t step);
void cscene_collection_draw_line(int32_t x, int32_t y, int32_t z, const char* line, int32_t code, int32_t step,
                                 const uint8_t* colour);
