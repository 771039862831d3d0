// Engine C's save and load: the one request the scene keeps for the save job, the builders of
// slot and system-file requests, the slot summaries and the slot directory they keep, the merge of
// system bank images, and the slot-list object. The start scene's globals and the redirect scene
// that leads into the save and load scene at start-up sit beside them.
#pragma once

#include <cstdint>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/save/save_data.h"
#include "game/services/save_job.h"

// The save and load scene's globals the requests work on.
struct CSaveScene {
    SaveRequest request;
    CGameBank slot_buffer;      // what a slot write sends and a slot read fills
    uint8_t* system_data;       // the packed system file of the last write (game heaps), or null
    uint32_t system_size;
    CSystemBank staging;        // the image merged into, stored and loaded
    uint8_t aside_pending;      // a write of a refused system file under the aside name runs
    RefHandle background;
    // The scene's progress (its return scene and mode are the two scene words).
    int32_t next_scene;
    uint8_t phase;          // 0 enter, 1 run, 2 leave
    uint8_t sub_step;
    uint8_t frame_counter;  // of the closing fade
    uint8_t spare;
    int32_t saved_mode;     // the mode a system-file write (mode 4) interrupted
    int32_t state;          // 1 run the mode, 3 wait for the job, 6 take a read system file over, 5 and 7 errors
    uint32_t last_result;
    uint8_t job_reset_done;
};
extern CSaveScene cscene_save;
// Set elsewhere when the player continues the last game: mode 0 then loads the most recent save
// without the list.
extern uint8_t cscene_continue_flag;

// What the scene does with the slot list; tests put their own picks in. Null: the parts' list.
struct CSaveListOps {
    void (*step)(CList* list, int32_t mode, const CSlotDirectory* d, CListResult* pick);
    void (*draw)(CList* list, const CSlotDirectory* d, const uint8_t* info);
    void (*open)(CList* list, const CSlotDirectory* d);
    void (*pick)(const CList* list, const CSlotDirectory* d, CListResult* pick);
};
void cscene_save_list_ops_set(const CSaveListOps* ops);
void cscene_save_step(int32_t step);
// Frees the packed system file of the last write, if any.
void cscene_save_release_system_data();

void cscene_save_file_init();
// The scene's mode word (the second scene word).
int32_t cscene_save_mode_get();

// Each builder clears the request, fills it and starts the job; false when the job refused it.
bool cscene_save_request_read_slot(int32_t position, int32_t slot);
bool cscene_save_request_write_slot(int32_t position, int32_t slot);
bool cscene_save_request_delete_slot(int32_t position, int32_t slot);
bool cscene_save_request_read_system();
bool cscene_save_request_write_system();
// The system file written in place, while a scene stands: the write started (false, logged under
// the scene's name who, when it was not), and whether it still runs (its end logged when it
// failed, its data released). A scene awaits it before it is left.
bool cscene_save_store_system(const char* who);
bool cscene_save_storing_system(const char* who);
// Writes a system file the readers refused under the aside name, so that no program's section is
// lost when a fresh one replaces it; false when there is nothing to keep or no room.
bool cscene_save_request_keep_aside(const uint8_t* data, uint32_t size);

// Whether a slot file read is one game bank; a refusal is logged.
bool cscene_save_slot_acceptable(const uint8_t* data, uint32_t size);
// After a successful slot read: a file of exactly one game bank goes into the game bank through
// the slot buffer; anything else is refused with a log line and the game bank is untouched.
bool cscene_save_take_slot(const uint8_t* data, uint32_t size);
// After a successful system-file read: the checked file replaces the shared record and, when it
// holds Engine C's section, that section is merged into the live bank (the load merge).
EngcSystemFileResult cscene_save_take_system(const uint8_t* data, uint32_t size);
// Staging is Engine C's section of the shared record; merged into the live bank, whose slot
// directory it replaces, then the settings are applied.
void cscene_save_load_merge();

void cscene_sysbank_merge(CSystemBank* dst, const CSystemBank* src);
void cscene_sysbank_copy_snapshots(CSystemBank* dst, const CSystemBank* src);

// The summary lines of the game bank (mode 6 has its own fixed texts).
void cscene_save_summary_default(CGameBank* bank);
void cscene_save_summary_fixed(CGameBank* bank);

CList* cscene_save_list();

// What the summaries and the merge take from the other scenes (their own files supply them).
int32_t cscene_scenario_overall_percent(const uint8_t* bitmap);
int32_t cscene_collection_percent(const uint8_t* bank_a, const void* bank_b);
void cscene_scenario_copy_title(int32_t id, char* buffer);

// The start scene's globals.
struct CStartSceneRecord {
    int16_t state;
    int16_t sub_step;
    int16_t counter;
    uint16_t word;
    uint8_t saves_exist;
    uint8_t byte_a;
    uint8_t byte_b;
    uint8_t bytes[2];
    uint32_t timer;
    uint32_t word_b;
    RefHandle picture_1, picture_2, picture_3;
};
extern CStartSceneRecord cscene_start_record;
extern RefHandle cscene_start_picture_a, cscene_start_picture_b;
// The file's initialiser (run at program start): the record and pictures a and b, empty, each
// with its release registered for the module's exit.
void cscene_start_file_init();
void cscene_start_record_ctor(CStartSceneRecord* r);
// Releases picture_3, picture_2 and picture_1.
void cscene_start_record_dtor(CStartSceneRecord* r);
void cscene_start_set_saves_exist(int32_t v);
int32_t cscene_start_saves_exist();
// Empties the record's pictures and pictures a and b, each handed to the handle keeper.
void cscene_start_release_pictures();

// The redirect scene's target word: 7 leads through the save and load scene's system check, 2 to
// the scenario select, anything else to scene 1.
extern int32_t cscene_redirect_target;
void cscene_redirect_set_target(int32_t v);
