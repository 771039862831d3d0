// Engine C (program 2): one header of the names its files call one another by. Its records (the
// story bank, the player's system record, the script system with its eleven contexts, the scene
// registry, the fade), the part manager and its hooks, the start-up load steps, the banks, the
// scene-handler registry, the glyph index, the script system and the command dispatch. Calls into
// the parts, scenes and text window that later work builds are declared here too; until then they
// are weak least forms (game/engine_c/least_forms.cpp). Everything runs on the game's main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/engine_c/parts/parts.h"
#include "game/foundation/handles.h"

struct LoadTask;
struct TaskSlot;
struct PkgLoader;

// ---------------------------------------------------------------------------------------------
// Banks

// The story being played, saved whole with each save slot (a stored format).
struct EngcStateBank {
    uint16_t start_word;
    uint8_t counter;   // the scripts' 8-bit counter
    uint8_t flags[2048];   // bit n in byte n / 8, bit n % 8
    char names[32][32];
    uint8_t pad3075;
    int32_t vars[16];
    char caption_a[64];
    char caption_b[32];
    char caption_c[46];
    uint8_t script_a[6];
    int32_t resume_script;
    int32_t resume_message;
    uint8_t script_b[4];
    uint32_t shared_flags;   // bit 15 automatic advance, bit 16 skip in progress
    int32_t program_number;
    uint8_t script_c[20];
    uint8_t saved_state[4];
    uint8_t script_d[4];
    uint64_t saved_position;   // a byte-code address; trusted only inside the loaded program
    int16_t ring_kind[16384];
    int32_t ring_a[16384];
    int32_t ring_b[16384];
    int32_t ring_c[16384];
    uint16_t ring_write;
    uint16_t ring_read;
    int16_t ring_scan;
    uint8_t pad232726[2];
    int32_t checkpoint_script;
    uint8_t pad232732[4];
    uint8_t checkpoint_message;
    uint8_t pad232737[7];
    uint8_t chart_state[336];   // the chart scene's saved state
};
static_assert(offsetof(EngcStateBank, flags) == 3 && offsetof(EngcStateBank, names) == 2051 &&
              offsetof(EngcStateBank, vars) == 3076 && offsetof(EngcStateBank, caption_a) == 3140 &&
              offsetof(EngcStateBank, caption_c) == 3236 && offsetof(EngcStateBank, resume_script) == 3288 &&
              offsetof(EngcStateBank, shared_flags) == 3300 && offsetof(EngcStateBank, saved_position) == 3336 &&
              offsetof(EngcStateBank, ring_kind) == 3344 && offsetof(EngcStateBank, ring_a) == 36112 &&
              offsetof(EngcStateBank, ring_c) == 167184 && offsetof(EngcStateBank, ring_write) == 232720 &&
              offsetof(EngcStateBank, checkpoint_script) == 232728 &&
              offsetof(EngcStateBank, checkpoint_message) == 232736 &&
              offsetof(EngcStateBank, chart_state) == 232744 && sizeof(EngcStateBank) == 233080);
// One slot file is this bank, byte for byte.
using CGameBank = EngcStateBank;

// The slot directory: where each of the 99 slots stands in the list, whether it is used, and its
// three summary lines (a stored format, at the end of the system bank).
constexpr int kEngcSlots = 99;
struct CSlotDirectory {
    uint8_t latest_position;   // the most recent save
    uint8_t cursor_position;   // where the slot list opens
    uint8_t position[kEngcSlots];
    uint8_t used[kEngcSlots];   // bit 0
    char line1[kEngcSlots][64];
    char line2[kEngcSlots][32];
    char line3[kEngcSlots][46];
};
static_assert(offsetof(CSlotDirectory, used) == 101 && offsetof(CSlotDirectory, line1) == 200 &&
              offsetof(CSlotDirectory, line2) == 6536 && offsetof(CSlotDirectory, line3) == 9704 &&
              sizeof(CSlotDirectory) == 14258);

// The player's state across all save slots: Engine C's section of the shared system file, stored
// byte for byte (two-byte packing keeps its odd stored size).
constexpr int kEngcChartSnapshots = 16, kEngcChartSnapshotSize = 336;
#pragma pack(push, 2)
struct CSystemBank {
    uint16_t hours;
    uint8_t minutes, seconds, frames;
    uint8_t option_word[4];   // unaligned u32: bit 1 a second level, bit 24 skip unread messages
    uint8_t options[15];      // option bytes 9..23: 11 music level, 13 effects level, 14 a third level
    uint8_t unused24[12];
    uint8_t keyed_flags[16000];   // 16 groups of 8000 bits
    uint8_t unused16036[384];
    uint8_t system_flags[750];    // flags 6000..11999
    uint8_t unused17170[274];
    int32_t system_vars[16];      // variables 16..31
    int32_t counters[16];
    uint8_t snapshot_vars[16];    // per chart snapshot, the low byte of variable 10 when it was taken
    uint8_t chart_flags[1024];    // the chart's own flag bank
    uint8_t chart_snapshots[kEngcChartSnapshots][kEngcChartSnapshotSize];
    CSlotDirectory directory;
};
#pragma pack(pop)
static_assert(offsetof(CSystemBank, option_word) == 5 && offsetof(CSystemBank, options) == 9 &&
              offsetof(CSystemBank, keyed_flags) == 36 && offsetof(CSystemBank, system_flags) == 16420 &&
              offsetof(CSystemBank, system_vars) == 17444 && offsetof(CSystemBank, snapshot_vars) == 17572 &&
              offsetof(CSystemBank, chart_flags) == 17588 && offsetof(CSystemBank, chart_snapshots) == 18612 &&
              offsetof(CSystemBank, directory) == 23988 && sizeof(CSystemBank) == 38246);
using EngcSystemRecord = CSystemBank;

extern EngcStateBank* engc_state_bank;
extern EngcSystemRecord* engc_system_record;

int32_t engc_bit_test(const uint8_t* bytes, int32_t index);
void engc_bit_write(uint8_t* bytes, int32_t index, int32_t value);
bool engc_flag_test_banks(const uint8_t* system_flags, const EngcStateBank* state, int32_t id);
void engc_flag_set_banks(uint8_t* system_flags, EngcStateBank* state, int32_t id, int32_t value);
bool engc_test_flag(int32_t id);
void engc_write_flag(int32_t id, int32_t value);
void engc_raise_flag(int32_t id);
void engc_lower_flag(int32_t id);
void engc_clear_state_flags();

// Keyed flags: sorted key tables, one per group (key / 10000) 0..15.
constexpr int kEngcKeyGroups = 16, kEngcKeysPerGroup = 8000;
int32_t engc_keyed_flag_search(uint32_t id, uint8_t sub);
int32_t engc_keyed_flag_index(uint32_t id, uint8_t sub);
bool engc_keyed_flag_test_bank(const uint8_t* bits, uint32_t id, uint8_t sub);
bool engc_keyed_flag_test_in(const uint8_t* bits, uint32_t id, uint8_t sub);
void engc_keyed_flag_write_bank(uint8_t* bits, uint32_t id, uint8_t sub, int32_t value);
bool engc_keyed_flag_test(uint32_t id, uint8_t sub);
void engc_keyed_flag_write(uint32_t id, uint8_t sub, int32_t value);
struct EngcKeyRange {
    uint32_t lo, hi;
};
float engc_keyed_flag_percent(uint32_t lo, uint32_t hi);
float engc_keyed_flag_percent_ranges(const uint8_t* bits, const EngcKeyRange* ranges, int32_t n);
// What is wrong with a key table file, or null when it can be installed.
const char* engc_key_table_problem(const uint8_t* block, uint64_t size);
// Installs block (size bytes) as group g's table; a broken table or group is logged and freed.
void engc_keyed_table_set(int32_t g, void* block, uint64_t size);
void engc_keyed_tables_free();

int32_t engc_get_var(int32_t i);
void engc_set_var(int32_t i, int32_t value);
void engc_clear_vars();

constexpr int kEngcNameSlots = 32, kEngcNameBytes = 32;
void engc_get_name(int32_t slot, char* buffer);
// Copies the text up to its terminator, at most 32 bytes, into the slot; the rest of it is cleared.
void engc_set_name(int32_t slot, const char* text);
int32_t engc_compare_name(int32_t slot, const char* text);
void engc_set_save_caption_a(const char* text);
void engc_set_save_caption_b(const char* text);
void engc_set_save_caption_c(const char* text);

// The text table: 28-byte entries {u16 id, 2, i32 text A, 8, i32 text B, i32 text C, u8 value A,
// u8 value B, 2} after an i32 count; texts are checked to end inside the block when it is set.
void engc_copy_text_by_id(int32_t id, char* buffer, size_t capacity);
void engc_copy_text_b_by_id(int32_t id, char* buffer, size_t capacity);
void engc_copy_text_c_by_id(int32_t id, char* buffer, size_t capacity);
uint8_t engc_text_value_a(int32_t id);
uint8_t engc_text_value_b(int32_t id);
// n < 0 does nothing; a broken table is logged and freed and the old one stays freed.
bool engc_text_table_set_block(int32_t n, void* block, uint64_t size);
void engc_text_table_bind();
void engc_text_table_free();

void engc_apply_config();
void engc_play_clock_tick();
void engc_play_clock_enable(int32_t v);
void engc_set_word_c(int32_t v);
extern int32_t engc_play_clock_running;
extern int32_t engc_word_c;
void engc_nop_a();
void engc_nop_b();

// ---------------------------------------------------------------------------------------------
// Scene-handler registry

typedef void (*CSceneHandler)(int32_t started);
constexpr int kEngcHandlerSlots = 64;
struct CSceneHandlerSlot {
    int32_t id;   // -1: free
    CSceneHandler handler;
};
struct CSceneHandlerTable {
    int32_t started;
    CSceneHandler one_shot;
    int32_t current_id;
    CSceneHandler current;
    int32_t pending_id;
    CSceneHandler pending;
    CSceneHandler hook_a;
    CSceneHandler hook_b;
    int32_t hook_a_started;
    int32_t hook_b_started;
    CSceneHandlerSlot slots[kEngcHandlerSlots];
};
extern CSceneHandlerTable engc_handlers;
void engc_handlers_init();
int32_t engc_register_handler(int32_t id, CSceneHandler handler);
int32_t engc_set_initial_handler(int32_t id);
int32_t engc_request_handler(int32_t id);
void engc_handlers_frame();

// ---------------------------------------------------------------------------------------------
// Glyph index

int32_t engc_part_glyph_index(uint8_t lead, uint8_t trail);
int32_t engc_part_glyph_index_u16(uint16_t ch);

// ---------------------------------------------------------------------------------------------
// Script system

struct CChoiceEntry {
    int16_t start_x, start_y, end_x, end_y;
    uint16_t flag;
    uint8_t required;
    uint8_t disabled;
};
static_assert(sizeof(CChoiceEntry) == 12);

struct CScriptContext {
    uint8_t mode;        // 0 idle, 1 running, 2..50 a wait or menu mode
    uint8_t sub_state;
    uint8_t mode_counter;
    uint8_t mode_byte3;
    int32_t program;     // 0: program A, otherwise program B
    int32_t script_id;
    uint32_t start;
    int32_t last_message;
    int32_t position;
    uint64_t flags;
    int32_t regs[4];
    int32_t input[16];
    uint16_t wait_count;
    uint16_t wait_limit;
    CChoiceEntry choices[8];
    int8_t choice_cursor;
    uint8_t choice_count;
    int8_t previous_choice;
    uint16_t char_wait;
    uint8_t attr_a[256];
    int8_t attr_b[256];
    int16_t depth;
    int16_t answer;
    uint16_t wait_target;
    char popup[128];
    int16_t mark_x, mark_y;
    const uint8_t* list;
    uint8_t list_count;
    uint8_t list_param1, list_param2;
    int8_t list_cursor;
    int8_t list_top;
    int16_t term_mark_x, term_mark_y;
    uint16_t auto_counter;
    int16_t text_margin, text_limit;   // the last margin and limit the script set
};

constexpr int kCscrContexts = 11, kCscrToasts = 6;
struct CScriptSystem {
    const uint8_t* program_a;
    const uint8_t* program_b;
    CScriptContext contexts[kCscrContexts];
    uint8_t replay_stage, replay_sub;
    int16_t program_b_number;
    uint8_t reserved[4];
    uint32_t reserved_word;
    // The script the step guard stopped each context on (0: none): no spawn takes the context, and
    // the scripts take that script as absent (spawns and jumps do not start it, and contexts still
    // on it stop without a line of their own), until the engine starts it again or resets the system.
    int32_t runaway[kCscrContexts];
};
extern CScriptSystem cscr_system;
// A notification toast: its own number (its screen row is number % 3), the plain name, the frames
// shown and the task that draws it.
struct CToastRecord {
    int16_t slot;
    char name[32];
    int32_t frame;
    TaskSlot* task;
};
static_assert(sizeof(CToastRecord) == 48);
extern CToastRecord cscr_toasts[kCscrToasts];
// The byte sizes of the installed programs (0 when none).
extern uint64_t cscr_program_a_size, cscr_program_b_size;

constexpr uint64_t kCscrFlagPaused = 1ull << 0, kCscrFlagText = 1ull << 12, kCscrFlagTextOn = 1ull << 14,
                   kCscrFlagRebuildEnd = 1ull << 37;
constexpr uint32_t kCscrSharedAuto = 1u << 15, kCscrSharedSkip = 1u << 16;

// What is wrong with a script program, or null when every entry's script starts inside it.
const char* cscr_program_problem(const uint8_t* block, uint64_t size);
void cscr_system_start();
void cscr_system_init();
void cscr_toasts_init();
// Installs program A; a broken program is logged and freed, and no program A is installed.
void cscr_program_set(void* block, uint64_t size);
// Installs program B under a number (the scene parts' loader; a broken one is refused the same way).
void cscr_install_program_b(void* block, uint64_t size, int16_t number);
void cscr_program_free();
void cscr_program_lookup(int32_t id, uint32_t* offset, int32_t* selector);
void c_script_run_all();
// Whether the step guard stopped a context on the script that the engine has not started since.
bool cscr_script_runaway(int32_t id);
void cscr_context_reset(CScriptContext* ctx);
void cscr_context_reset_at(int32_t i);
void cscr_context_start(CScriptContext* ctx, int32_t id, int32_t pos);
void cscr_context_start_fresh(int32_t i, int32_t id, int32_t pos);
void cscr_context_start_at(int32_t i, int32_t id, int32_t pos);
void cscr_context_start_label(int32_t i, int32_t id, int32_t label);
void cscr_context_start_label_restore(int32_t i, int32_t id, int32_t label);
void cscr_context_seek_label(CScriptContext* ctx, int32_t id, int32_t label);
void cscr_context_clear_wait(int32_t i);
void cscr_context_clear_state(int32_t i);
void cscr_context_set_flag8(int32_t i, int32_t v);
void cscr_set_rebuild_end(int32_t v);
int32_t cscr_context_busy(int32_t i);
// True when [address, address + n) lies inside the installed program of that selector.
bool cscr_program_contains(int32_t selector, const uint8_t* address, uint64_t n);

// ---------------------------------------------------------------------------------------------
// Command dispatch

typedef int32_t (*CScriptHandler)(CScriptContext* ctx);
struct CScriptCommand {
    uint32_t code;
    CScriptHandler handler;   // null ends the list
};
struct CScriptCommandGroup {
    uint32_t group;   // command code / 100
    const CScriptCommand* commands;
};
constexpr int kCscrCommandGroups = 20;

// How often each command code was handed to its handler since the process started (codes are
// below 100 times the command-group rows); commands stepped over as unknown are not counted.
constexpr int kCscrCommandCodes = 100 * kCscrCommandGroups;
extern uint32_t cscr_command_runs[kCscrCommandCodes];

int32_t c_script_dispatch(CScriptContext* ctx);
const uint8_t* cscr_cmd_ptr(const CScriptContext* ctx);
void cscr_advance(CScriptContext* ctx, int32_t n);
int32_t cscr_operand(const CScriptContext* ctx, int32_t value);
// Moves to the first 0xFF at or after the position; null (position at the program's end) when the
// program has none left.
const uint8_t* cscr_next_command(CScriptContext* ctx);
int32_t cscr_skip_command(CScriptContext* ctx);
// The page-wait guard: with text shown (bit 12) and text output on (bit 14) the context goes to
// mode 12 and the handler returns 0 without moving.
bool cscr_page_wait_guard(CScriptContext* ctx);
// The guard on text shown since the last page clear alone (bit 12), which some commands use.
bool cscr_page_wait_guard_text(CScriptContext* ctx);
// True when 0 <= v < n; otherwise the command is logged as naming a bad what and is to be skipped.
bool cscr_operand_in_range(const CScriptContext* ctx, const uint8_t* cmd, const char* what, int32_t v, int32_t n);
// Little-endian operands at p.
inline uint16_t cscr_u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline int16_t cscr_i16(const uint8_t* p) { return (int16_t)cscr_u16(p); }
inline uint32_t cscr_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline int32_t cscr_i32(const uint8_t* p) { return (int32_t)cscr_u32(p); }
// De-inverts the zero-terminated string at p, reading at most limit stored bytes, into out
// (capacity bytes, always terminated).
void cscr_string(const uint8_t* p, size_t limit, char* out, size_t capacity);
// De-inverts src up to its zero byte into dst, at most size - 2 bytes, ended by two zero bytes.
void cscr_copy_inverted(const uint8_t* src, char* dst, int32_t size);

// ---------------------------------------------------------------------------------------------
// Part manager and hooks

// The scale pair from the 480 x 272 units to the output is screen_scale_x/_y
// (game/util/scaled_draw.h), which the start writes.
extern uint8_t engc_loaded_byte;
struct EngcFadeRecord {
    float colour[4];
    float target[4];
    float step[4];
    int32_t frames_left;
};
extern EngcFadeRecord engc_fade;
extern TaskSlot* engc_fade_task;

void c_parts_init();
void c_frame_update();
void c_late_update();
void c_parts_reset();
void c_post_load();
void engc_reset_modules();
void engc_work_block_free();
// Resets the 64 part slots and frees the scene block's buffer.
void cscene_block_reset_buffers();
void engc_fade_init();
bool engc_fade_step(EngcFadeRecord* r);
void engc_fade_draw_task(TaskSlot* slot);
// Engine C's screen colour: at once for frames of 0 or less, else over that many frames.
void cscr_set_draw_colour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
void engc_colour4_add(const float a[4], const float b[4], float out[4]);
void engc_set_word_a(int32_t v);
void engc_set_word_b(int32_t v);
// Texture slots: a drop hands the picture to the handle keeper; a load drops, makes a texture of
// the block and frees the block.
void engc_slot_drop(RefHandle* slot);
void engc_slot_load(RefHandle* slot, const char* name, void* block, uint64_t size);

void cscene_menu4_load(const char* name_a, void* a, uint64_t size_a, const char* name_b, void* b, uint64_t size_b);
void cscene_menu4_drop();

// The scene records the post-load set-up fills.
struct CSceneMenu {
    RefHandle tex[2];
};
extern CSceneMenu cscene_menu4;
extern int32_t cscene_word_a, cscene_word_b;
extern uint8_t cscene_entered_byte;
extern void* cscene_work_block;
extern uint8_t cscene_work_byte;

// ---------------------------------------------------------------------------------------------
// Start-up loading

extern int32_t engc_load_state;
extern PkgLoader* engc_loader_a;
extern PkgLoader* engc_loader_b;
extern PkgLoader* engc_loader_c;
extern RefHandle engc_loading_picture;
extern TaskSlot* engc_banner_task;

// What the load steps call outside Engine C; tests record them through their own table. The
// idle, sound-bank and system set-up steps are the main game's boot steps, on the boot's table.
struct EngcLoadOps {
    void (*loader_system_start)();
    PkgLoader* (*loader_make)(const char* path, int32_t param);   // null: no memory
    void (*loader_destroy)(PkgLoader* l);
    bool (*loader_ready)(const PkgLoader* l);
    bool (*loader_has_file)(const PkgLoader* l);
    int32_t (*file_size)(const char* name);
    // A new heap block with the whole file, or null.
    void* (*file_load)(const char* name, uint32_t size);
    StreamHandle (*file_read)(const char* name);
    void (*fx_resource_load)(const StreamHandle* file);
    bool (*fx_id_add)(int32_t id);
    bool (*recreate_object)();
    void (*font_load)(const StreamHandle* file, int32_t index);
    void (*third_level)(int32_t level);   // the sound levels otherwise go through the boot step table
};
const EngcLoadOps* engc_load_default_ops();
void engc_load_ops_set(const EngcLoadOps* ops);   // null: the default table
const EngcLoadOps* engc_load_ops();   // the table in use

void c_load_step(int32_t started);
// The whole file in a new heap block (the caller frees it), null when it is missing; *size (when
// given) receives its size.
void* c_file_load(const char* name, uint64_t* size = nullptr);
// The file's size (0 or less when it is missing), and the whole file of that size in a new heap
// block (null for a size of 0 or less, or when it cannot be read).
int32_t c_file_size(const char* name);
void* c_file_read(const char* name, int32_t size);
bool c_step_loaders(LoadTask* t);
bool c_step_effects(LoadTask* t);
bool c_step_loading_picture(LoadTask* t);
bool c_step_fonts(LoadTask* t);
bool c_step_wait_a(LoadTask* t);
bool c_step_wait_b(LoadTask* t);
bool c_step_none(LoadTask* t);
bool c_step_sound_bank(LoadTask* t);
bool c_step_system_setup(LoadTask* t);
bool c_step_wait_c(LoadTask* t);
bool c_step_sound_defaults(LoadTask* t);
bool c_step_wait_d(LoadTask* t);
bool c_step_loading_end(LoadTask* t);
void c_loading_picture_start();
void c_loading_banner_task(TaskSlot* slot);
void c_loading_picture_end();

// ---------------------------------------------------------------------------------------------
// The interpreter

// A context's flag bits and the shared bits, as the interpreter and the commands read them.
namespace cscr_bits {
inline bool flag(const CScriptContext* c, int bit) { return (c->flags >> bit) & 1; }
inline void set_flag(CScriptContext* c, int bit, bool v) {
    if (v) c->flags |= 1ull << bit;
    else c->flags &= ~(1ull << bit);
}
// The story bank's shared flags (a word of its own while no bank exists).
inline uint32_t& shared() {
    static uint32_t none;
    return engc_state_bank ? engc_state_bank->shared_flags : none;
}
inline bool skipping() { return shared() & kCscrSharedSkip; }
inline bool rebuilding(const CScriptContext* c) { return flag(c, 36) || flag(c, 37); }
// A skip that the context obeys (bit 17 makes it unskippable).
inline bool skips(const CScriptContext* c) { return skipping() && !flag(c, 17); }
// A duration while skipping shrinks to one frame unless the context is unskippable.
inline int32_t skip_frames(const CScriptContext* c, int32_t frames) { return frames != 0 && skips(c) ? 1 : frames; }
// Undo entries are written unless the context replays history (19), logs nothing (32) or rebuilds (36).
inline bool logs_undo(const CScriptContext* c) { return !flag(c, 19) && !flag(c, 32) && !flag(c, 36); }
// A script duration: also 0 while the context rebuilds a scene.
inline int32_t script_frames(const CScriptContext* c, int32_t frames) {
    return frames != 0 && rebuilding(c) ? 0 : skip_frames(c, frames);
}
// The system option that lets a skip run through unread messages.
inline bool skip_unread_allowed() { return engc_system_record && (engc_system_record->option_word[3] & 1); }
}  // namespace cscr_bits

// One interpreter step of a context.
void c_script_step(CScriptContext* ctx);
// What a mode behaviour tells the step: go on in this frame, end the frame (clearing the input
// words), run the text step, or end the frame keeping the input words.
enum : int32_t { kCscrStepContinue = 0, kCscrStepYield = 1, kCscrStepText = 2, kCscrStepReturn = 3 };
// One character into the context's text output (trail 0 for a one-byte character).
void cscr_text_put_char(CScriptContext* ctx, uint8_t lead, uint8_t trail);
// The mode behaviours the game data's mode table names.
int32_t cscr_mode_run(CScriptContext* ctx);
int32_t cscr_mode_frame_wait(CScriptContext* ctx);
int32_t cscr_mode_page_finish(CScriptContext* ctx);
int32_t cscr_mode_message_end(CScriptContext* ctx);
int32_t cscr_mode_check_then_run(CScriptContext* ctx);
int32_t cscr_mode_sub_context_wait(CScriptContext* ctx);
int32_t cscr_mode_channel_wait(CScriptContext* ctx);
int32_t cscr_mode_channel1_wait(CScriptContext* ctx);
int32_t cscr_mode_run_now(CScriptContext* ctx);
int32_t cscr_mode_page_wait(CScriptContext* ctx);
int32_t cscr_mode_line_wait(CScriptContext* ctx);
int32_t cscr_mode_picture_wait(CScriptContext* ctx);
int32_t cscr_mode_music_wait(CScriptContext* ctx);
int32_t cscr_mode_layer_wait(CScriptContext* ctx);
int32_t cscr_mode_b_channel_wait(CScriptContext* ctx);
int32_t cscr_mode_effect_wait(CScriptContext* ctx);
int32_t cscr_mode_term_mark(CScriptContext* ctx);
int32_t cscr_mode_popup(CScriptContext* ctx);
int32_t cscr_mode_request_wait(CScriptContext* ctx);
int32_t cscr_mode_delayed_fade(CScriptContext* ctx);
int32_t cscr_mode_fade_then_wait(CScriptContext* ctx);
int32_t cscr_mode_colour_reset(CScriptContext* ctx);
int32_t cscr_mode_colour_reset_answer(CScriptContext* ctx);
int32_t cscr_mode_fade_out_rebuild(CScriptContext* ctx);
int32_t cscr_mode_channel_idle_wait(CScriptContext* ctx);
int32_t cscr_mode_music_end_wait(CScriptContext* ctx);
int32_t cscr_mode_history_context_wait(CScriptContext* ctx);
// The interrupt check of the waiting modes: kCscrStepYield when the player ends a skip or the
// automatic advance.
int32_t cscr_interrupt_check(CScriptContext* ctx);
// The menus: choice reveal (8), choice menu (9), choice payment (11), selection screen (23), list
// menu (28).
int32_t cscr_mode_choice_reveal(CScriptContext* ctx);
int32_t cscr_mode_choice(CScriptContext* ctx);
int32_t cscr_mode_choice_payment(CScriptContext* ctx);
int32_t cscr_mode_selection(CScriptContext* ctx);
int32_t cscr_mode_list(CScriptContext* ctx);
void cscr_list_draw(const int32_t* ids, int32_t n, int32_t cursor, int32_t top);
void cscr_list_draw_panel(int32_t a, int32_t id);
// The history view (modes 27 and 31).
int32_t cscr_mode_history(CScriptContext* ctx);
int32_t cscr_mode_run_next_frame(CScriptContext* ctx);
int32_t cscr_mode_text(CScriptContext* ctx);

// ---------------------------------------------------------------------------------------------
// The message window

struct CTextOverlay {
    int32_t word;
    int16_t level;   // 0..128
    int16_t start, target, step, total;
    int32_t x, y;
};
constexpr int kCscrCaptions = kEngcLabels;
// The captions are the parts' text labels (options: palette, size step, fixed pitch).
using CCaptionRecord = CTextLabel;
extern CTextOverlay cscr_overlay;
extern CCaptionRecord (&cscr_captions)[kCscrCaptions];
// The screen tint is the parts' overlay B (depth 7000), which they fade and draw while the
// overlays are enabled.
extern CColourFade& cscr_screen_tint;
extern int16_t cscr_indicator_level, cscr_indicator_step;
// The skip or automatic mode whose mark still stands while the page fades under a menu that ended it.
extern uint32_t cscr_mode_mark_held;

void cscr_text_layout_init();
void cscr_text_reset();
// Clears the page: items, rubies, margin; the pen to (16, line-start y).
void cscr_text_clear();
// A line's start from a script's y: (y * 10) / 16 + 11.
int16_t cscr_line_start(int32_t y);
void cscr_text_set_top(int32_t y);
void cscr_text_set_attr_a(int32_t v);
void cscr_text_set_attr_b(int32_t v);
// Bytes on the 0..128 scale: 2b, 255 from 128 on; at once for frames of 0 or less.
void cscr_text_set_colour(const uint8_t colour[4], int32_t frames);
// The text layout's page-done byte: the page is shown whole.
bool cscr_text_page_done();
void cscr_text_reveal_all();
void cscr_text_hold_clear();
void cscr_text_layout_set_origin(int32_t x, int32_t y);
void cscr_overlay_clear();
void cscr_overlay_reset();
void cscr_overlay_set_pos(int32_t x, int32_t y);
void cscr_overlay_set_level(int32_t level, int32_t frames);
void cscr_overlay_draw();
void cscr_caption_set_text(int32_t caption, const char* text, int32_t a, int32_t b, int32_t c);
void cscr_caption_set_colour(int32_t caption, uint32_t colour, int32_t frames);
void cscr_caption_set_position(int32_t caption, int32_t x, int32_t y, int32_t z, int32_t frames);
void cscr_caption_set_fixed(int32_t caption, int32_t v);
// Zeroes the 32 caption records.
void cscr_clear_block_a();
// Sub effect slots 0 and 4 fade to transparent black, or to the game data's colour.
void cscr_fade_sub_slots_0_4(int32_t frames);
void cscr_fade_sub_slots_0_4_const(int32_t frames);
void cscr_set_tint(int32_t r, int32_t g, int32_t b, int32_t a, int32_t frames);
void cscr_text_window_draw(int32_t reveal);
// Once a frame by the scene that runs the scripts.
void cscr_window_draw(int32_t v);
void cscr_draw_wait_mark(int32_t kind, int32_t x, int32_t y);
// The scene engines' texts are drawn 8 pixels (2 units) right of where they are laid
// (app_draw_text): the marks laid beside a text follow them by this much.
constexpr int32_t kEngcTextPlacementUnits = 2;

// ---------------------------------------------------------------------------------------------
// The selection block

constexpr int kCscrGridRows = 4, kCscrGridColumns = 64;
struct CSelectionBlank {
    const uint8_t* words;   // u16 word ids inside the script
    int32_t count;
};
struct CSelectionPoint {
    int16_t x, y, value;
};
struct CSelectionBlock {
    uint8_t state;   // 0 nothing, 1 fill-in ready, 3 points ready, 2 finished
    uint8_t step;
    uint16_t grid[kCscrGridRows][kCscrGridColumns];   // characters, 10 line breaks, 0 the end, blanks
    uint8_t row, column;
    int8_t point_cursor, blank_cursor;
    uint16_t chosen[3];
    int16_t word_cursor;
    int32_t input[16];
    CSelectionBlank blanks[4];
    int16_t blank_count, point_count;
    CSelectionPoint points[64];
    int32_t origin_x, origin_y;
};
extern CSelectionBlock cscr_selection;
void cscr_selection_reset();
void cscr_selection_clear();
void cscr_selection_set_origin(int32_t x, int32_t y);
// A cell at (row, column); the column moves on. Cells outside the grid are dropped.
void cscr_selection_put(uint16_t code);
void engc_part_text_line_add_char(int32_t a, int32_t b);
void engc_part_text_line_add_code(int32_t v);
void cscr_text_buffer_next_row();
void cscr_selection_set_input(const CScriptContext* ctx);
void cscr_selection_step();
bool cscr_selection_done();

// ---------------------------------------------------------------------------------------------
// The event ring, the undo log and the history view

constexpr int kCscrRingSize = 16384;
struct CscrEvent {
    uint16_t kind;
    int32_t a, b, c;
};
// Callers test the logging bits themselves; a full ring drops its oldest entry.
void cscr_event_push(int16_t kind, int32_t a, int32_t b, int32_t c);
// Removes the newest entry (its cells are cleared).
CscrEvent cscr_event_pop();
// The entry distance back from the write position (1 the newest), left in place.
CscrEvent cscr_event_at(int32_t distance);
void cscr_event_ring_clear();
int32_t cscr_event_count();
int32_t cscr_event_count_pages();
// Whether the log opens now: it refuses a log with no page read yet.
bool cscr_event_log_opens();
// The distance of the newest checkpoint (a, b), or 0.
int32_t cscr_event_find_checkpoint(int32_t a, int32_t b);
// Undoes every change back to and including checkpoint (a, b); settings stay.
int32_t cscr_apply_state_commands(int32_t i, int32_t a, int32_t b);
bool cscr_event_pump(int32_t i);
bool cscr_event_pump_quiet(int32_t i);
void cscr_history_enter(CScriptContext* ctx);
bool cscr_history_page_back(int32_t i);
bool cscr_history_page_forward(int32_t i);
bool cscr_history_seek_checkpoint(int32_t i, int32_t id);
bool cscr_history_rewind_page(int32_t i);
bool cscr_history_rewind_checkpoint(int32_t i);
void cscr_history_return();
bool cscr_context_close_27_31(int32_t i);
void cscr_history_jump_latest();
bool cscr_context_in_history(int32_t i);
// The distance of the newest page entry, or 0.
int16_t cscr_history_find_page();
// Starts context 8 on the page entry at the view's scan distance, idle, logging nothing.
void cscr_history_show_page(int32_t i);
// Runs context 8 without waits through the replay table up to stop (null: none) or a message end
// (1), or past a key wait (0).
int32_t cscr_history_run(const uint8_t* stop);
void cscr_history_stop();
void cscr_history_restore();
int32_t cscr_replay_message_begin(CScriptContext* ctx);

// ---------------------------------------------------------------------------------------------
// What the scene parts ask of the contexts

int32_t cscr_find_idle_context();
bool cscr_context_is_idle(int32_t i);
bool cscr_context_in_state9(int32_t i);
bool cscr_context_in_state28(int32_t i);
int32_t cscr_context_last_message(int32_t i);
bool cscr_context_flag_2000(int32_t i);
bool cscr_context_flag_20000(int32_t i);
bool cscr_skip_active();
bool cscr_auto_active();
void cscr_context_request_skip(int32_t i);
void cscr_context_request_wait(int32_t i);
void cscr_context_advance_page(int32_t i);
void cscr_context_set_no_char_wait(int32_t i, int32_t v);
void cscr_set_text_origin(int32_t x, int32_t y);
void cscr_copy_mark_from_context8();
int32_t cscr_choice_cursor_up(int32_t i);
int32_t cscr_choice_cursor_down(int32_t i);
bool cscr_choice_select(int32_t i);
int32_t cscr_list_cursor_up(int32_t i);
int32_t cscr_list_cursor_down(int32_t i);
bool cscr_list_select(int32_t i);
// The list menu's offered ids: those of its entries whose flag is raised, at most 256.
int32_t cscr_list_visible(const CScriptContext* ctx, int32_t* ids);
// A character code into text target 1 (the selection block's grid) or the text layout.
void cscr_text_put_code(int32_t target, uint8_t lead, uint8_t trail, int32_t wait);

// ---------------------------------------------------------------------------------------------
// Commands: conditional blocks and flow, messages, lines, waits and text output

// The command at the position, stepped past; null when the command is shorter than need bytes
// (its context stops with a log line).
const uint8_t* cscr_take(CScriptContext* ctx, int need);
// Logs a command skipped for an operand that names nothing ("names <what> <v>"); true.
bool cscr_bad_operand(const CScriptContext* ctx, const uint8_t* cmd, const char* what, int32_t v);
// The byte operand at `at` (register words resolved) when it lies in 0..n-1, else -1 after the log line.
int32_t cscr_index_operand(const CScriptContext* ctx, const uint8_t* cmd, int at, int32_t n, const char* what);
// The page-wait guard first: null, with the command not stepped past, while it holds.
const uint8_t* cscr_take_guarded(CScriptContext* ctx, int need);
// The same with the guard on text shown alone (cscr_page_wait_guard_text).
const uint8_t* cscr_take_guarded_text(CScriptContext* ctx, int need);
// The comparisons of the conditional commands: 0 <, 1 <=, 2 ==, 3 >=, 4 >, 5 within k +- r,
// 6 outside it, 7 and 10 !=, 8 a common bit, 9 any bit; others never hold.
bool cscr_compare(uint8_t op, int32_t v, int32_t k, int32_t r);
bool cscr_if_flags_holds(const uint8_t* p);
bool cscr_if_name_holds(const CScriptContext* ctx, const uint8_t* p);
// Moves past the block to its close command (nested blocks of the same kind counted); a block
// without one stops the context at the program's end.
void cscr_skip_block(CScriptContext* ctx, uint16_t open, uint16_t close);
int32_t cscr_cmd_if_flags(CScriptContext* ctx);
int32_t cscr_cmd_if_var(CScriptContext* ctx);
int32_t cscr_cmd_if_name(CScriptContext* ctx);
int32_t cscr_cmd_if_result(CScriptContext* ctx);
int32_t cscr_cmd_end_block(CScriptContext* ctx);
int32_t cscr_cmd_set_script_id(CScriptContext* ctx);
int32_t cscr_cmd_end(CScriptContext* ctx);
int32_t cscr_cmd_goto_script(CScriptContext* ctx);

// The largest size step the line from the copy's position pushes (conditional blocks followed).
int32_t cscr_scan_line(CScriptContext copy);
// The number of the first message the copy begins (conditional blocks followed); -1 when it meets
// the script's end, a goto or a choice first.
int32_t cscr_scan_next_message(CScriptContext copy);
void cscr_apply_line_size(int32_t step);
void cscr_set_text_left(int32_t x);
// On a copy: 0 when code a comes first, 1 for b, -1 for the script's end.
int32_t cscr_scan_for_codes(const CScriptContext* ctx, uint16_t a, uint16_t b);
int32_t cscr_cmd_text_at(CScriptContext* ctx);
int32_t cscr_cmd_message_begin(CScriptContext* ctx);
int32_t cscr_cmd_line_end(CScriptContext* ctx);
int32_t cscr_cmd_message_end(CScriptContext* ctx);
int32_t cscr_cmd_wait_frames(CScriptContext* ctx);
int32_t cscr_cmd_wait_key(CScriptContext* ctx);
int32_t cscr_cmd_page_wait(CScriptContext* ctx);
int32_t cscr_cmd_char_wait(CScriptContext* ctx);
int32_t cscr_cmd_text_top(CScriptContext* ctx);
int32_t cscr_cmd_text_top_preset(CScriptContext* ctx);
int32_t cscr_cmd_text_colour(CScriptContext* ctx);
int32_t cscr_cmd_overlay_show(CScriptContext* ctx);
int32_t cscr_cmd_overlay_hide(CScriptContext* ctx);
int32_t cscr_cmd_text_attr_push(CScriptContext* ctx);
int32_t cscr_cmd_text_attr_pop(CScriptContext* ctx);
int32_t cscr_cmd_text_ruby(CScriptContext* ctx);
int32_t cscr_cmd_text_ruby_end(CScriptContext* ctx);
int32_t cscr_cmd_text_margin(CScriptContext* ctx);
int32_t cscr_cmd_text_limit(CScriptContext* ctx);
// Output modes (flag bits 5..6): 1 the selection block's grid; 0 the text layout; 2 and 3 the
// layout without line breaks.
void cscr_text_put_control(CScriptContext* ctx, int32_t code);
void cscr_text_put_control_arg(CScriptContext* ctx, int32_t code, int32_t arg);
void cscr_text_newline(CScriptContext* ctx);
int32_t cscr_cmd_put_name(CScriptContext* ctx);
int32_t cscr_cmd_put_control(CScriptContext* ctx);
int32_t cscr_cmd_put_control_arg(CScriptContext* ctx);
int32_t cscr_cmd_put_number(CScriptContext* ctx);
int32_t cscr_cmd_term_text(CScriptContext* ctx);
// The glossary term that marks itself as met, the list menu and the popup question.
int32_t cscr_cmd_term(CScriptContext* ctx);
int32_t cscr_cmd_list_menu(CScriptContext* ctx);
int32_t cscr_cmd_popup_query(CScriptContext* ctx);
// System, caption and scene-object commands.
int32_t cscr_cmd_system(CScriptContext* ctx);
void cscr_caption_set_option_d(int32_t slot, int32_t value);
int32_t cscr_cmd_caption_text_now(CScriptContext* ctx);
int32_t cscr_cmd_caption_colour_now(CScriptContext* ctx);
int32_t cscr_cmd_caption_position_now(CScriptContext* ctx);
int32_t cscr_cmd_sprite_show(CScriptContext* ctx);
int32_t cscr_cmd_sprite_hide(CScriptContext* ctx);
int32_t cscr_cmd_sprite_move(CScriptContext* ctx);
int32_t cscr_cmd_sprite_vec3(CScriptContext* ctx);
int32_t cscr_cmd_sprite_colour(CScriptContext* ctx);
int32_t cscr_cmd_plane_load(CScriptContext* ctx);
int32_t cscr_cmd_plane_colour(CScriptContext* ctx);
int32_t cscr_cmd_plane_colour4(CScriptContext* ctx);
int32_t cscr_cmd_plane_move(CScriptContext* ctx);
int32_t cscr_cmd_plane_vec2(CScriptContext* ctx);
int32_t cscr_cmd_plane_vec4(CScriptContext* ctx);
int32_t cscr_cmd_wait_picture(CScriptContext* ctx);
// Scene-handler, request and context-start commands.
int32_t cscr_cmd_name_entry(CScriptContext* ctx);
int32_t cscr_cmd_reset_to_handler_1(CScriptContext* ctx);
int32_t cscr_cmd_to_handler_12(CScriptContext* ctx);
int32_t cscr_cmd_to_handler_7(CScriptContext* ctx);
int32_t cscr_cmd_request_prepare(CScriptContext* ctx);
int32_t cscr_cmd_request_start(CScriptContext* ctx);
int32_t cscr_cmd_request_cancel(CScriptContext* ctx);
int32_t cscr_cmd_request_final(CScriptContext* ctx);
int32_t cscr_cmd_context_start(CScriptContext* ctx);
// Context i's register words from the four s32 values, and the rebuild bits 36 and 37 of from.
void cscr_context_inherit(int32_t i, const uint8_t* values, const CScriptContext* from);
// Screen tint, shake and wait commands.
int32_t cscr_cmd_tint(CScriptContext* ctx);
int32_t cscr_cmd_shake(CScriptContext* ctx);
int32_t cscr_cmd_shake_inert(CScriptContext* ctx);
int32_t cscr_cmd_fx_ready_wait(CScriptContext* ctx);
int32_t cscr_cmd_wait_subcontexts(CScriptContext* ctx);
int32_t cscr_cmd_request_wait(CScriptContext* ctx);

// ---------------------------------------------------------------------------------------------
// Commands: sound (group 1)

int32_t cscr_cmd_bgm_prepare(CScriptContext* ctx);
int32_t cscr_cmd_bgm_wait_ready(CScriptContext* ctx);
int32_t cscr_cmd_bgm_play(CScriptContext* ctx);
int32_t cscr_cmd_bgm_volume(CScriptContext* ctx);
int32_t cscr_cmd_bgm_stop(CScriptContext* ctx);
int32_t cscr_cmd_bgm_volume_now(CScriptContext* ctx);
int32_t cscr_cmd_chan_prepare(CScriptContext* ctx);
int32_t cscr_cmd_chan_wait_ready(CScriptContext* ctx);
int32_t cscr_cmd_chan_play(CScriptContext* ctx);
int32_t cscr_cmd_chan_volume(CScriptContext* ctx);
int32_t cscr_cmd_chan_stop(CScriptContext* ctx);
int32_t cscr_cmd_chan_wait_end(CScriptContext* ctx);
int32_t cscr_cmd_chan_stop_first(CScriptContext* ctx);
int32_t cscr_cmd_chan_b_prepare(CScriptContext* ctx);
int32_t cscr_cmd_chan_b_wait_ready(CScriptContext* ctx);
int32_t cscr_cmd_chan_b_play(CScriptContext* ctx);
int32_t cscr_cmd_chan_b_volume(CScriptContext* ctx);
int32_t cscr_cmd_chan_b_stop(CScriptContext* ctx);
int32_t cscr_cmd_chan1_prepare(CScriptContext* ctx);
int32_t cscr_cmd_chan1_wait_ready(CScriptContext* ctx);
int32_t cscr_cmd_chan1_play(CScriptContext* ctx);
int32_t cscr_cmd_chan1_volume(CScriptContext* ctx);
int32_t cscr_cmd_chan1_wait_end(CScriptContext* ctx);
int32_t cscr_cmd_se_play(CScriptContext* ctx);
int32_t cscr_cmd_se_stop(CScriptContext* ctx);
int32_t cscr_cmd_se_inert(CScriptContext* ctx);

// ---------------------------------------------------------------------------------------------
// Commands: the spare table and the inert commands (the nine inert commands without operands
// share one handler)

int32_t cscr_cmd_spare_load(CScriptContext* ctx);
int32_t cscr_cmd_spare_move(CScriptContext* ctx);
int32_t cscr_cmd_spare_colour(CScriptContext* ctx);
int32_t cscr_cmd_spare_vec2(CScriptContext* ctx);
int32_t cscr_cmd_spare_vec4(CScriptContext* ctx);
int32_t cscr_cmd_spare_params(CScriptContext* ctx);
int32_t cscr_cmd_spare_byte_a(CScriptContext* ctx);
int32_t cscr_cmd_spare_vec1(CScriptContext* ctx);
int32_t cscr_cmd_spare_byte_b(CScriptContext* ctx);
int32_t cscr_cmd_inert_duration(CScriptContext* ctx);
int32_t cscr_cmd_inert_index_a(CScriptContext* ctx);
int32_t cscr_cmd_inert_index_b(CScriptContext* ctx);
int32_t cscr_cmd_inert_index_c(CScriptContext* ctx);
int32_t cscr_cmd_inert_index_d(CScriptContext* ctx);
int32_t cscr_cmd_inert_index_e(CScriptContext* ctx);
int32_t cscr_cmd_inert_index_f(CScriptContext* ctx);
int32_t cscr_cmd_inert_index_g(CScriptContext* ctx);
int32_t cscr_cmd_inert(CScriptContext* ctx);

// ---------------------------------------------------------------------------------------------
// Commands: display lists and choice lists

int32_t cscr_cmd_list_begin(CScriptContext* ctx);
int32_t cscr_cmd_list_item(CScriptContext* ctx);
int32_t cscr_cmd_list_item_end(CScriptContext* ctx);
int32_t cscr_cmd_list_end(CScriptContext* ctx);
int32_t cscr_cmd_choice_begin(CScriptContext* ctx);
int32_t cscr_cmd_choice_item(CScriptContext* ctx);
int32_t cscr_cmd_choice_item_end(CScriptContext* ctx);
int32_t cscr_cmd_choice_end(CScriptContext* ctx);

// ---------------------------------------------------------------------------------------------
// Commands: flags, variables, names, switches and utilities

// The game data's table of 1,000 random values read from the index: n > 0 gives 0..n, n <= 0
// the value itself; the index moves by n.
extern int32_t cscr_random_index;
int32_t cscr_random(int32_t n);
int32_t cscr_cmd_flags(CScriptContext* ctx);
int32_t cscr_cmd_var_op(CScriptContext* ctx);
int32_t cscr_cmd_var_copy(CScriptContext* ctx);
int32_t cscr_cmd_var_random(CScriptContext* ctx);
int32_t cscr_cmd_var_compare(CScriptContext* ctx);
int32_t cscr_cmd_name_set(CScriptContext* ctx);
int32_t cscr_cmd_name_copy(CScriptContext* ctx);
int32_t cscr_cmd_name_compare(CScriptContext* ctx);
int32_t cscr_cmd_context_bit13(CScriptContext* ctx);
int32_t cscr_cmd_shared_bit1(CScriptContext* ctx);
int32_t cscr_cmd_skip_refuse(CScriptContext* ctx);
int32_t cscr_cmd_setting_10(CScriptContext* ctx);
int32_t cscr_cmd_setting_7(CScriptContext* ctx);
int32_t cscr_cmd_setting_12(CScriptContext* ctx);
int32_t cscr_cmd_setting_13(CScriptContext* ctx);
int32_t cscr_cmd_setting_8(CScriptContext* ctx);
int32_t cscr_cmd_setting_14(CScriptContext* ctx);
int32_t cscr_cmd_stop(CScriptContext* ctx);
int32_t cscr_cmd_event_ring_clear(CScriptContext* ctx);
int32_t cscr_cmd_reset_others(CScriptContext* ctx);
int32_t cscr_cmd_bank_counter_add(CScriptContext* ctx);
int32_t cscr_cmd_yield(CScriptContext* ctx);
int32_t cscr_cmd_mode_35(CScriptContext* ctx);
int32_t cscr_cmd_mode_39(CScriptContext* ctx);
int32_t cscr_cmd_overlay_word(CScriptContext* ctx);
int32_t cscr_cmd_nop(CScriptContext* ctx);

// ---------------------------------------------------------------------------------------------
// The unlock command and the notification toasts

// The toast record the next toast takes (message begin resets it).
extern int32_t cscr_toast_next;
// Items 1..200: flags 6000..6199; other ids are never unlocked.
int32_t engc_item_unlocked(int32_t id);
void engc_item_set_unlocked(int32_t id, int32_t value);
// A toast for the inverted, zero-terminated name; dropped when no task is free.
void cscr_toast_push(const uint8_t* name);
void cscr_toast_task(TaskSlot* task);
int32_t cscr_cmd_unlock_item(CScriptContext* ctx);

// ---------------------------------------------------------------------------------------------
// Commands: the main effect slots and the layers (filed in the replay record while a scene is
// rebuilt), the selection screen, captions and value records, and the scene

int32_t cscr_cmd_fx_prepare(CScriptContext* ctx);
int32_t cscr_cmd_fx_play(CScriptContext* ctx);
int32_t cscr_cmd_fx_trigger(CScriptContext* ctx);
int32_t cscr_cmd_fx_stop(CScriptContext* ctx);
int32_t cscr_cmd_fx_move(CScriptContext* ctx);
int32_t cscr_cmd_fx_colour(CScriptContext* ctx);
int32_t cscr_cmd_fx_vec2(CScriptContext* ctx);
int32_t cscr_cmd_fx_value(CScriptContext* ctx);
int32_t cscr_cmd_fx_clear(CScriptContext* ctx);
int32_t cscr_cmd_fx_wait(CScriptContext* ctx);
int32_t cscr_cmd_fx_show(CScriptContext* ctx);
int32_t cscr_cmd_fx_hide(CScriptContext* ctx);
int32_t cscr_cmd_fx_frame(CScriptContext* ctx);

int32_t cscr_cmd_layer_load(CScriptContext* ctx);
int32_t cscr_cmd_layer_move(CScriptContext* ctx);
int32_t cscr_cmd_layer_colour(CScriptContext* ctx);
int32_t cscr_cmd_layer_vec2(CScriptContext* ctx);
int32_t cscr_cmd_layer_vec4(CScriptContext* ctx);
int32_t cscr_cmd_layer_params(CScriptContext* ctx);
int32_t cscr_cmd_layer_byte_a(CScriptContext* ctx);
int32_t cscr_cmd_layer_vec1(CScriptContext* ctx);
int32_t cscr_cmd_layer_byte_b(CScriptContext* ctx);
int32_t cscr_cmd_layer_pair(CScriptContext* ctx);

// A blank at the grid's (row, column) with its words (count u16 ids at list), and a point.
void cscr_selection_add_blank(int32_t count, const uint8_t* list);
void cscr_selection_add_point(int32_t x, int32_t y, int32_t value);
int32_t cscr_cmd_select_begin(CScriptContext* ctx);
int32_t cscr_cmd_select_blank(CScriptContext* ctx);
int32_t cscr_cmd_select_end(CScriptContext* ctx);
int32_t cscr_cmd_select_clear(CScriptContext* ctx);
int32_t cscr_cmd_select_point(CScriptContext* ctx);
int32_t cscr_cmd_select_points_end(CScriptContext* ctx);
int32_t cscr_cmd_select_nop(CScriptContext* ctx);

// The value table: a leading word and 16 records, each group set at once or tweened (the one who
// advances a tween counts its step up to its total).
struct CValueRecord {
    int16_t value;
    int16_t a, b, a_from, b_from, a_to, b_to;
    int16_t c, c_from, c_to;
    int16_t group_step, group_total;
    int32_t word, word_from, word_to;
    int16_t word_step, word_total;
    int16_t d, e, d_from, e_from, d_to, e_to;
    int16_t pair_step, pair_total;
};
constexpr int kCscrValueRecords = 16;
struct CValueTable {
    int32_t word;
    CValueRecord records[kCscrValueRecords];
};
static_assert(sizeof(CValueRecord) == 56 && sizeof(CValueTable) == 900);
extern CValueTable engc_values;
void engc_part_values_clear();
// The setters take the record's index (0..15, others are ignored).
void cscr_value_set(int32_t i, int32_t v);
void cscr_value_set_word(int32_t i, int32_t v, int32_t frames);
void cscr_value_set_group3(int32_t i, int32_t a, int32_t b, int32_t c, int32_t frames);
void cscr_value_set_group2(int32_t i, int32_t d, int32_t e, int32_t frames);
int32_t cscr_cmd_caption_text(CScriptContext* ctx);
int32_t cscr_cmd_caption_colour(CScriptContext* ctx);
int32_t cscr_cmd_caption_position(CScriptContext* ctx);
int32_t cscr_cmd_value_set(CScriptContext* ctx);
int32_t cscr_cmd_value_from_var(CScriptContext* ctx);
int32_t cscr_cmd_value_word(CScriptContext* ctx);
int32_t cscr_cmd_value_group3(CScriptContext* ctx);
int32_t cscr_cmd_value_group2(CScriptContext* ctx);

// The scene commands work on the chart scene (game/engine_c/scenes/chart.h).
int32_t cscr_cmd_scene_bit(CScriptContext* ctx);
int32_t cscr_cmd_scene_entry(CScriptContext* ctx);
int32_t cscr_cmd_scene_store_view(CScriptContext* ctx);
int32_t cscr_cmd_scene_items_clear(CScriptContext* ctx);
int32_t cscr_cmd_scene_item_set(CScriptContext* ctx);
int32_t cscr_cmd_scene_item_get(CScriptContext* ctx);
int32_t cscr_cmd_scene_view(CScriptContext* ctx);
int32_t cscr_cmd_scene_zoom(CScriptContext* ctx);

// ---------------------------------------------------------------------------------------------
// The scene replay and the bodies of the scene commands

// Where the scene commands file themselves while a scene is rebuilt: the addresses of the last
// command per slot in the loaded script (null: none), replayed by cscr_replay_step.
constexpr int kCscrReplayTaskSlots = 16;
struct CReplayTaskSlot {
    TaskSlot* task;
    uint8_t rest[8];
};
struct CSceneReplay {
    // Per plane: load, colour, colour4, move, vec2, vec4.
    const uint8_t* planes[kEngcPlanes][6];
    // Per layer: load, move, params, vec2, vec4, params4, byte a, vec1, byte b.
    const uint8_t* layers[kEngcLayers][9];
    struct Effect {
        const uint8_t* prepare;
        const uint8_t* play;
        const uint8_t* trigger;
        uint32_t trigger_count;
        const uint8_t *move, *colour, *vec2, *value, *clear;
        const uint8_t* wait;
        uint32_t wait_count;
        const uint8_t *show, *hide, *set_frame;   // filed, not replayed
    } fx[3];
    // Prepare, start, five spare words, the stage-10 command.
    const uint8_t* request[8];
    struct Sounds {
        const uint8_t *bgm_prepare, *bgm_play, *bgm_volume;
        const uint8_t* chan_prepare[2];
        const uint8_t *chan_b_prepare, *chan_b_play, *chan_b_volume;
        const uint8_t* last_prepare;
    } sound;
    const uint8_t* spare[16][9];   // filed by the spare-table commands, never replayed
    CReplayTaskSlot task_slots[kCscrReplayTaskSlots];
};
extern CSceneReplay cscr_replay;

// The bodies take the running context and the command; a non-zero duration becomes one frame
// while skipping unless the context is unskippable (flag bit 17).
int32_t cscr_do_plane_load(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_plane_colour(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_plane_colour4(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_plane_move(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_plane_vec2(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_plane_vec4(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_layer_load(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_layer_move(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_layer_params(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_layer_vec2(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_layer_vec4(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_layer_params4(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_layer_set_byte_a(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_layer_vec1(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_layer_set_byte_b(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_fx_prepare(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_fx_play(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_fx_trigger(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_fx_move(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_fx_colour(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_fx_vec2(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_fx_value(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_fx_clear(CScriptContext* ctx, const uint8_t* cmd);
// 0 when the slot's effect is finished (run to its end while skipping), else mode 44 and 1.
int32_t cscr_do_fx_wait(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_request_prepare(CScriptContext* ctx, const uint8_t* cmd);
// With bit 0 of wait set the context waits in mode 50 (returns 1).
int32_t cscr_do_request_start(CScriptContext* ctx, const uint8_t* cmd, int32_t wait);
int32_t cscr_do_bgm_prepare(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_bgm_play(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_bgm_volume(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_chan_prepare(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_chan_b_prepare(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_chan_b_play(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_chan_b_volume(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_nothing(CScriptContext* ctx, const uint8_t* cmd);
int32_t cscr_do_nothing_b(CScriptContext* ctx, const uint8_t* cmd);

// One frame of the replay (every body runs for context 0); done at stage 12.
void cscr_replay_step(CScriptContext* ctx);
bool cscr_replay_done();
// Clears the stage and every recorded command; the task slots stay.
void cscr_replay_clear();
void cscr_clear_replay_bits();
void cscr_set_rebuild(int32_t v);
bool cscr_rebuild_active();
bool cscr_rebuild_end_pending();

// ---------------------------------------------------------------------------------------------
// What the core calls of the parts and the scenes (least_forms.cpp holds the few that nothing
// builds)

// The effect part's picture: the block made into its texture, then freed; the effect slots'
// initialisation drops it.
extern RefHandle engc_fx_picture;
void engc_part_fx_texture_load(const char* name, void* block, uint64_t size);
// Frees the tasks of the replay record's task slots and of the toast records.
void cscr_free_task_slots();
void cscr_toast_free_tasks();
// The collection's inverted title of an item, or null.
const uint8_t* engc_item_name(int32_t id);
// Draws the sprite a game-data descriptor names at (x, y).
void engc_part_draw_panel(int32_t x, int32_t y, int32_t priority, const void* descriptor, int32_t mode);
// The state word of the system request (the request itself is the overlay request of
// game/util/overlay_request.h); the request start wait goes on at 5.
int32_t gutil_request_state();
// The scene parts and scene renderers.
void cscene_anim_reset();
void cscene_reset_common();
// The scene block's words: its 32-bit mode word, its 16-bit scene word and the 16-bit word that
// follows it.
struct CSceneBlockWords {
    int32_t mode_word;
    int16_t scene_word;
    uint16_t sub_word;
};
extern CSceneBlockWords cscene_block_words;
void cscene_set_scene_word(int32_t v);
int32_t cscene_get_scene_word();
void cscene_set_mode_word(int32_t v);
void cscene_set_sub_word(int32_t v);
// Draws the scene panel a for entry id (the list menu's companion panel).
void cscene_panel_draw(const uint8_t* block, int32_t a, int32_t id);
// Draws the scene screen (the window drawing calls it while context 0's flag bit 15 is set).
void cscene_screen_draw(int32_t v);
int32_t cscene_settings_set_return_scene(int32_t id);
// The scene handlers.
void ctitle_screen_run(int32_t started);
void cscene_play_step(int32_t started);
void cscene_settings_step(int32_t started);
void cscene_collection_step(int32_t started);
void cscene_save_step(int32_t started);
void cscene_music_step(int32_t started);
void cscene_chart_step(int32_t started);
void cchart_screen_run(int32_t started);
void cscene_redirect_step(int32_t started);
