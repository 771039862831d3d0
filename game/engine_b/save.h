// Engine B's saving: the save image (its persistent state gathered in one buffer), the save
// description and progress figures, the save file and the 99 slot files with the requests that
// move them through the save job, and the save data screen (screens 10 and 11) with its seven
// modes. Saves are untrusted: a save file is checked against its size and its decoded length and
// a failing one is kept aside before a fresh one is written; a slot file of another size is
// refused; restored texts are terminated and the directory's counts checked. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/engine_b/banks.h"
#include "game/save/shared_record.h"

struct BRecordList;

constexpr int32_t kEngbBoardRecordSize = 320;

struct BSaveImage {
    BSettings settings;
    BSystemBank bank_b;
    BSlotDirectory bank_c;
    uint8_t reserved_17478[2];
    BGameBank bank_a;
    uint8_t board[kEngbBoardRecordSize];
    uint8_t reserved_21036[20];
};
static_assert(offsetof(BSaveImage, bank_b) == 832 && offsetof(BSaveImage, bank_c) == 5200 &&
              offsetof(BSaveImage, bank_a) == 17480 && offsetof(BSaveImage, board) == 20716 &&
              sizeof(BSaveImage) == 21056);

// The part of the image one slot file holds (bank A and the board record), and what the game save
// buffer holds of Engine B.
constexpr uint32_t kEngbSlotAreaOffset = 17480, kEngbSlotAreaSize = 3556;
constexpr uint32_t kEngbRecordRegion = 14976, kEngbRecordRegionSize = 17536;
constexpr int32_t kEngbSaveFileNumber = 298, kEngbSlotFileBase = 99;

// Settings record fields the description and figures write.
constexpr size_t kSetTitle = 18, kSetTitleSize = 44, kSetPlace = 62, kSetPlaceSize = 32, kSetFigureCopyA = 98,
                 kSetFigureCopyB = 99, kSetDetail = 100, kSetDetailSize = 88, kSetDetailWord = 188,
                 kSetFigureA = 789, kSetFigureB = 790;
// Bank A words: the resume word (its first 16 bits), the saved program and position of script
// context 0 and the current scene id.
constexpr size_t kBankAProgram = 3204, kBankAPosition = 3208, kBankASceneId = 3222;
constexpr int32_t kResumeScript = 201, kResumeExtras = 800;

// ---------------------------------------------------------------------------------------------
// Save image

BSaveImage* engb_part_save_image();
uint8_t* engb_part_save_slots(int32_t slot);
int32_t engb_part_save_slot_size();
void engb_part_save_clear();
void engb_part_save_build(int32_t slot);
void engb_part_save_store_settings();
void engb_part_save_store_bank_b();
void engb_part_save_store_bank_c();
int32_t engb_part_save_figure_a();
int32_t engb_part_save_figure_b();
void engb_part_save_load_settings();
void engb_part_save_merge_flags();
void engb_part_save_load_bank_c();
// The loaded image's settings, shared flags and directory put back, the marks refreshed.
void engb_save_take_image();
void engb_part_save_load_slot(int32_t slot);
void engb_part_save_call_a(int32_t slot);
void engb_part_save_set_mark(int32_t row, int32_t slot);
void engb_part_or_words(void* dst, const void* src, int32_t n);
// Texts terminated, the directory's count and row bytes kept inside the list: what a restore
// does to the records it puts back before they are used. Logs what it mended.
void engb_save_settings_check(BSettings* s);
void engb_save_directory_check(BSlotDirectory* d);
void engb_save_game_bank_check(BGameBank* a);

// The board screen's record, saved into and restored from the image.
void engb_board_save(uint8_t* out);
void engb_board_load(const uint8_t* in);

// ---------------------------------------------------------------------------------------------
// Save description, progress figures and marks

struct BMarks {
    uint8_t marks[16];
    uint8_t count, changed;
};
extern BMarks engb_marks;

void engb_save_describe();
int32_t engb_part_figure_seen(const BSystemBank* bank);
int32_t engb_part_figure_flags(const BSystemBank* bank, const BGameBank* game);
int32_t engb_count_flags_2000(const BSystemBank* bank, const BGameBank* game);
int32_t engb_part_refresh_marks();
void engb_part_entry_name(int32_t id, char* out, size_t size);

// ---------------------------------------------------------------------------------------------
// Save file, slot files and requests

// The save job the screen drives; tests replace it with their own.
using EngbSaveJobOps = SaveJobCalls;
void engb_save_job_set(const EngbSaveJobOps* ops);   // null: the game's save job
const EngbSaveJobOps& engb_save_job();

extern SaveRequest engb_save_request;
extern uint8_t* engb_game_save_buffer;   // the programs' shared record, 70,784 bytes

bool engb_save_request_file_write();
bool engb_save_request_file_read();
bool engb_save_request_slot_write(int32_t row, int32_t slot);
bool engb_save_request_slot_read(int32_t row, int32_t slot);
bool engb_save_request_slot_delete(int32_t row, int32_t slot);
// Starts the write of a failed save file's bytes under the aside name; false when nothing was
// started.
bool engb_save_request_keep_aside(const uint8_t* file, uint32_t size);
BRecordList* engb_save_slot_list();
void engb_save_slot_name(int32_t slot, char* out, size_t size);
void engb_save_aside_name(char* out, size_t size);

// ---------------------------------------------------------------------------------------------
// Save data screen

struct BSaveScreen {
    uint8_t* header;
    uint8_t step, sub_step, follow_up;
    int32_t timer;
    int32_t return_a, return_b;
    int32_t mode, saved_mode;
    uint8_t first_entry_done;
    int32_t job_result;
    int32_t phase;
    uint8_t job_reset_done;
    uint8_t* file_buffer;
    uint8_t* unpacked;
    // Kept apart from the fields above: the loading ring's counter, and what the screen is doing
    // with a failed save file.
    int32_t ring_counter;
    uint8_t aside;   // 1 its copy is being written aside
};
extern BSaveScreen engb_save_screen;
extern uint8_t quick_load_flag;
extern int32_t engb_any_slot_used;

enum : int32_t { kSavePhaseRun = 1, kSavePhaseWait = 3, kSavePhaseFailed = 5, kSavePhaseDecode = 6,
                 kSavePhaseStopped = 7 };

void engb_part_free_a();
bool engb_save_screen_enter();
void engb_save_screen_update();
void engb_save_screen_resume();
void engb_save_screen_set_return_a(int32_t screen);
void engb_save_set_return_b(int32_t screen);
void engb_save_mode_boot();
void engb_save_mode_write_return();
void engb_save_mode_load();
void engb_save_mode_save(int32_t word);
void engb_save_mode_delete(int32_t follow_up);
int32_t engb_save_mode();
void engb_save_set_any_used(int32_t v);
int32_t engb_part_return_one();
void engb_set_word_b(int32_t v);

// The modes' steps and what they call.
void engb_save_boot_load_step();
void engb_save_write_now_step();
void engb_save_write_fade_step();
void engb_save_write_return_step();
void engb_save_load_step();
void engb_save_save_step();
void engb_save_delete_step();
void engb_save_quick_load_step();
void engb_part_script_restart(int32_t program);
void engb_part_script_runner_run();
void engb_draw_ring(int32_t x, int32_t y, int32_t z, int32_t percent);
void engb_part_nop3(int32_t a, int32_t b, int32_t c);
