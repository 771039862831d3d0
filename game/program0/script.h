// Program 0's script system: ten script contexts running entries of a script program image, the
// text log that follows the system record, and the bounded reads every command handler uses.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/program0/program0.h"

constexpr int kMscrContexts = 10;
constexpr int kMscrLogSlots = 16384;
constexpr int kMscrStates = 34;
constexpr int kMscrCommandGroups = 18;

struct ModeChoiceItem {
    uint32_t target_entry;   // started when the item is taken; 0 none
    int16_t kind;            // 0 or not 0: which cursor effect
    int16_t start_x, start_y, end_x, end_y;
    uint8_t locked;          // confirming it sounds the buzzer
    uint8_t spare;
};
static_assert(sizeof(ModeChoiceItem) == 16);

#pragma pack(push, 4)
struct ModeScriptContext {
    uint8_t state, phase, phase2, phase3;
    uint8_t saved_state, saved_phase, saved_phase2, saved_phase3;
    uint32_t entry;
    uint32_t code_base;
    uint32_t pos;
    uint64_t flags;
    int32_t regs[4];
    int32_t buttons[16];
    uint16_t wait_count, wait_limit;
    ModeChoiceItem choices[16];
    int8_t choice_cursor;   // -100: no choice menu open
    uint8_t choice_count;
    uint16_t char_wait;
    uint8_t style_stack[256];
    int8_t size_stack[256];
    int16_t style_depth;
    int16_t result;
    uint16_t wait_slot;
    int16_t text_margin_x, text_aux_x, text_top_y;
    uint8_t reserved[4];
    char popup_text[128];
    int16_t window_x, window_y;
    const uint8_t* flag_list;   // 16-bit little-endian flag numbers in the program image
    uint8_t flag_list_count;
    uint8_t flag_list_var;
    int8_t flag_list_cursor, flag_list_row;
    uint16_t anchor_x, anchor_y;
};
#pragma pack(pop)
static_assert(sizeof(ModeScriptContext) == 1048);
static_assert(offsetof(ModeScriptContext, flags) == 20 && offsetof(ModeScriptContext, regs) == 28 &&
              offsetof(ModeScriptContext, wait_count) == 108 && offsetof(ModeScriptContext, choices) == 112 &&
              offsetof(ModeScriptContext, choice_cursor) == 368 && offsetof(ModeScriptContext, style_stack) == 372 &&
              offsetof(ModeScriptContext, style_depth) == 884 && offsetof(ModeScriptContext, popup_text) == 900 &&
              offsetof(ModeScriptContext, window_x) == 1028 && offsetof(ModeScriptContext, flag_list) == 1032 &&
              offsetof(ModeScriptContext, flag_list_count) == 1040 && offsetof(ModeScriptContext, anchor_x) == 1044);

// flags bits.
enum : int {
    kFlagPaused = 0,
    kFlagChoiceOpen = 2,
    kFlagChoiceBuild = 3,
    kFlagChoiceItem = 4,
    kFlagRelease = 8,
    kFlagReleaseOnce = 9,
    kFlagTextPending = 12,
    kFlagInputLocked = 13,
    kFlagTextOn = 14,
    kFlagReadBefore = 16,
    kFlagNoHurry = 17,
    kFlagRevealed = 18,
    kFlagNotLogged = 19,
    kFlagSkipRequest = 31,
    kFlagDontLog = 32,
    kFlagBusy = 33,
    kFlagPauseRequest = 34,
    kFlagMapShown = 62,
    kFlagBit63 = 63,
};

inline bool mscr_bit(const ModeScriptContext* c, int bit) { return c->flags >> bit & 1; }
inline void mscr_bit_set(ModeScriptContext* c, int bit, bool on) {
    c->flags = on ? c->flags | 1ull << bit : c->flags & ~(1ull << bit);
}
// Fields of flags: output mode (5-6), wait-mark kind (20-22), page counter (23-30), line (55-61).
inline uint32_t mscr_field(const ModeScriptContext* c, int at, int bits) {
    return (uint32_t)(c->flags >> at & ((1ull << bits) - 1));
}
inline void mscr_field_set(ModeScriptContext* c, int at, int bits, uint32_t v) {
    const uint64_t mask = ((1ull << bits) - 1) << at;
    c->flags = (c->flags & ~mask) | ((uint64_t)v << at & mask);
}
inline uint32_t mscr_output_mode(const ModeScriptContext* c) { return mscr_field(c, 5, 2); }
inline uint32_t mscr_line_label(const ModeScriptContext* c) { return mscr_field(c, 55, 7); }

// A command handler: nonzero ends the context's frame.
using MscrHandler = int32_t (*)(ModeScriptContext* ctx);

struct ModeCommandRecord {
    uint32_t number;
    MscrHandler handler;   // null ends a group's list
};
static_assert(sizeof(ModeCommandRecord) == 16);

struct ModeCommandGroup {
    int32_t group;   // command number / 100
    const ModeCommandRecord* handlers;
};

// How often each command number was handed to its handler since the process started (numbers are
// below 100 times the groups); commands stepped over as unknown are not counted.
constexpr int kMscrCommandNumbers = 100 * kMscrCommandGroups;
extern uint32_t mscr_command_runs[kMscrCommandNumbers];

// The state bodies that the state table assigns to the state values 1..34.
enum MscrBody : uint8_t {
    kBodyInvalid,
    kBodyRun,
    kBodyTimedWait,
    kBodyTextEndWait,
    kBodyPageWait,
    kBodyTextOnly,
    kBodyChoiceMenu,
    kBodySlotWait,
    kBodyWindowWait,
    kBodyMusicWait,
    kBodyHalt,
    kBodyResume,
    kBodyDelayedFadeOut,
    kBodyFadeOutText,
    kBodyReleaseWait,
    kBodyWaitOthers,
    kBodyChoiceWindow,
    kBodyFadeClear,
    kBodyPlainResume,
    kBodyLogView,
    kBodyFlagList,
    kBodyEffectStart,
    kBodyPauseBox,
    kBodyFadeClearAnswer,
    kBodyPopup,
    kBodySavePoint,
};

struct ModeScriptSystem {
    uint8_t* program;
    uint8_t* program_slots[2];
    ModeScriptContext contexts[kMscrContexts];
    uint32_t replay_step;
    uint8_t mscr_skip_flag, mscr_skip_flag2;
    // The images' sizes, which bound every read of the code.
    uint32_t program_size;
    uint32_t slot_sizes[2];
    // Set when a fault of its script stops the context: no script's start takes it, until the
    // program starts that context again.
    uint8_t stopped[kMscrContexts];
    // The entry the step guard stopped the context on (0: none): the scripts take it as absent
    // (their starts and jumps do not start it, and contexts still on it stop without a line of
    // their own) until the program starts that entry again.
    uint32_t runaway[kMscrContexts];
};

// The text log: the ring of logged messages and the state of its view.
struct WindowTextArea {
    uint8_t log_saved_state[4];
    const uint8_t* log_stop;
    int32_t log_entries[kMscrLogSlots];
    uint8_t log_lines[kMscrLogSlots];
    int16_t log_tail, log_head;
    int16_t log_view_line;
};

extern ModeScriptSystem mscr_system;
extern WindowTextArea mscr_log;
extern int32_t mscr_invalid_state_count;
// The skip and pause marks' colour and its step.
extern int32_t mscr_mark_colour[4];
extern int32_t mscr_mark_step;

inline ModeScriptContext* mscr_context(int32_t i) { return &mscr_system.contexts[i]; }
// Either skip flag: waits end at once and text comes without delay.
inline bool mscr_skipping() { return mscr_system.mscr_skip_flag || mscr_system.mscr_skip_flag2; }
// The player's option to skip unread text too (bit 0 of the settings block's byte 183).
bool mscr_skip_unread_option();
// Empties the current message's plain text.
void mscr_plain_clear();

// Bounded reads of the current command: its bytes when the whole command (at least need bytes
// long, its length byte included) lies inside the image, else null after stopping the context with
// a log line. Handlers read their operands through it.
const uint8_t* mscr_command(ModeScriptContext* ctx, uint32_t need);
// The bytes left in the image from the context's position (0 outside the image).
uint32_t mscr_bytes_left(const ModeScriptContext* ctx);
// Stops a context whose script is broken: idle, with a log line naming its entry and offset.
void mscr_stop(ModeScriptContext* ctx, const char* why);
// The step guard's stop: mscr_stop, and the context's entry is not run by the scripts again.
void mscr_stop_runaway(ModeScriptContext* ctx);
// Whether the step guard stopped a context on the entry that the program has not started since.
bool mscr_entry_runaway(uint32_t entry);
// The size of what mscr_snapshot writes.
size_t mscr_snapshot_size();
// The log view's body (states 27 and 31): one step a frame.
void mscr_log_view_step(ModeScriptContext* ctx);
// The bodies in which a context waits for the player (confirm waits, choice menu, flag-list menu,
// pause box, popup) by their MscrBody: true ends the frame (buttons cleared), false goes on.
bool mscr_wait_body(ModeScriptContext* ctx, uint8_t body);
// The text step of the run state and the bodies that end in it.
void mscr_text_step(ModeScriptContext* ctx);
// The log view's steps: context 8 at the viewed message, at the last message, its replay up to a
// stop position (null: to a message end; true when the replay ended), idle again, and the opening
// context's state given back.
void mscr_log_select();
void mscr_log_leave();
bool mscr_log_replay(const uint8_t* stop);
void mscr_log_stop_replay();
void mscr_log_restore();
// The test of a conditional block's opening command, shared by its handler and the text pre-scan.
bool mscr_block_condition(ModeScriptContext* ctx, const uint8_t* command);
// Command handlers of this system.
int32_t mscr_cmd_text_begin(ModeScriptContext* ctx);
int32_t mscr_cmd_message_begin(ModeScriptContext* ctx);
int32_t mscr_cmd_page_break(ModeScriptContext* ctx);
int32_t mscr_cmd_message_end(ModeScriptContext* ctx);
// The log view's form of the message begin: the page's layout alone, nothing read, logged or skipped.
int32_t mscr_replay_message_begin(ModeScriptContext* ctx);
int32_t mscr_cmd_end_script(ModeScriptContext* ctx);
int32_t mscr_cmd_wait_frames(ModeScriptContext* ctx);
int32_t mscr_cmd_wait_click(ModeScriptContext* ctx);
int32_t mscr_cmd_hold(ModeScriptContext* ctx);
void mscr_draw_wait_mark(uint32_t kind, int32_t x, int32_t y);
void mscr_draw_flag_list(ModeScriptContext* ctx, int32_t n, const uint16_t* offered);
// The flag list opens: it fades in from its next frame.
void mscr_flag_list_open();
