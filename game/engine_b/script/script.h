// Engine B's script system: the loaded programs, the ten script contexts with their wait state,
// flags, registers, button words, choice items and text attribute stacks, the history ring of
// shown pages, the choice menu grid, and the routines the interpreter, the wait modes, the
// services the parts call and the command handlers share. Main thread only.
//
// Every read of a program goes through the checked accessors below: a position outside the image,
// a command that does not fit in it or is shorter than its operands stops the context that runs
// it with a log line naming the entry and the offset.
#pragma once

#include <cstddef>
#include <cstdint>

struct BChoiceItem {
    int16_t x, y;           // where the pointer is drawn for the item
    int16_t end_x, end_y;
    int16_t flag_id;        // marks the item as chosen before
    uint8_t cost;           // price in variable 8; 0 is free
    uint8_t disabled;
};
static_assert(sizeof(BChoiceItem) == 12);

constexpr int kChoiceItems = 8;
constexpr int16_t kNothingSelected = -100;

struct BScriptContext {
    uint8_t mode;           // 0 idle, 1 run, 2..42 wait modes
    uint8_t sub_step, sub_step_b, sub_step_c;
    uint32_t entry;         // 0: no script attached
    uint32_t start;         // the entry's code offset in the program image
    int32_t page_count;
    int32_t pos;            // offset of the current byte from start
    uint64_t flags;
    int32_t args[4];
    int32_t scratch[16];    // button words of this frame
    uint16_t wait_count, wait_limit;
    BChoiceItem items[kChoiceItems];
    int8_t item_index;
    uint8_t item_count;
    int8_t item_param;      // the selection of the previous frame
    uint16_t char_wait;     // 2 after a reset
    uint8_t style_stack[256];
    int8_t size_stack[256];
    int16_t stack_depth;
    int16_t cmp_word;
    int16_t item_arg;
    char popup_text[128];
    int16_t marker_x, marker_y;
    const uint8_t* choice_list;
    uint8_t choice_count, choice_var;
    int8_t choice_cursor, choice_scroll;
    int16_t pos_a, pos_b;
    int16_t idle_frames;
    int16_t msg_left, msg_aux, msg_top;   // the message settings the context set last
    // Set when the interpreter stops the context for a fault of its script: it stays idle, and no
    // spawn takes it, until the engine starts or resets it again.
    uint8_t stopped;
};

constexpr int kScriptContexts = 10, kHistoryRecords = 16384, kViewerContext = 8;

struct BScriptHistory {
    uint8_t saved_mode[4];
    const uint8_t* saved_cursor;
    int32_t ids[kHistoryRecords];
    uint8_t pages[kHistoryRecords];
    int16_t head, tail;
    int16_t view;
    int32_t cur_entry;
    uint8_t cur_page;
};

struct BScriptSystem {
    uint8_t* program;       // the selected program image
    uint8_t* programs[2];   // heap blocks owned by the system
    BScriptContext ctx[kScriptContexts];
    uint8_t phase, step, phase_aux[2];
    BScriptHistory history;
    uint32_t program_size;  // bytes of the selected image
    uint32_t program_sizes[2];
    // The entry the step guard stopped each context on (0: none): the scripts take it as absent
    // (spawns and jumps do not start it, and contexts still on it stop without a line of their
    // own) until the engine starts that entry again or resets the system.
    uint32_t runaway[kScriptContexts];
};

extern BScriptSystem bscr_system;

// The choice menu that text window 1 and the menu commands fill.
constexpr int kMenuRows = 4, kMenuColumns = 64, kMenuItems = 4, kMenuExtras = 64;
struct BChoiceMenuItem {
    const uint8_t* text;
    int32_t id;
};
struct BChoiceMenu {
    uint8_t state;
    int16_t cells[kMenuRows][kMenuColumns];
    int8_t cell_row, cell_col;
    BChoiceMenuItem items[kMenuItems];
    int16_t item_count;
    int16_t extra_count;
    uint16_t extras[kMenuExtras][3];
    int32_t shake_x, shake_y;
};
extern BChoiceMenu bscr_choice_menu;

// Flag bits of a context.
namespace bflag {
constexpr uint64_t bit(int n) { return 1ull << n; }
constexpr uint64_t kSuspended = bit(0), kChoiceBegun = bit(2), kChoiceOpen = bit(3), kHold = bit(8),
                   kHoldRelease = bit(9), kPageOutput = bit(12), kPadOff = bit(13), kTextOn = bit(14),
                   kStage = bit(15), kSkipAllowed = bit(16), kSkipBlocked = bit(17), kInstant = bit(18), kViewer = bit(19),
                   kSkip = bit(31), kNoHistory = bit(32), kNotice = bit(33), kItemOpen = bit(34), kAuto = bit(35),
                   kLoadForward = bit(36), kFastForward = bit(37);
constexpr int kWindowShift = 5, kMarkerShift = 20, kLineShift = 23, kPageShift = 56;
}  // namespace bflag

inline bool bscr_skip_active(const BScriptContext* c) {
    return (c->flags & bflag::kSkip) && !(c->flags & bflag::kSkipBlocked);
}
inline bool bscr_forwarding(const BScriptContext* c) {
    return c->flags & (bflag::kLoadForward | bflag::kFastForward);
}
inline int32_t bscr_window(const BScriptContext* c) { return (int32_t)(c->flags >> bflag::kWindowShift) & 3; }
// The page hold test: a command met while text is output on the page (bits 12 and 14) goes to
// the page hold wait without being consumed, and runs again once the page is shown.
inline bool bscr_page_hold(BScriptContext* c) {
    if ((c->flags & (bflag::kPageOutput | bflag::kTextOn)) != (bflag::kPageOutput | bflag::kTextOn)) return false;
    c->mode = 12;
    return true;
}
inline void bscr_set_bits(BScriptContext* c, int shift, uint64_t mask, uint64_t v) {
    c->flags = (c->flags & ~(mask << shift)) | ((v & mask) << shift);
}

// ---------------------------------------------------------------------------------------------
// Program images and checked reads

// The entry's offset in the selected program, 0 when absent (or the entry table does not fit).
uint32_t bscr_find_entry(uint32_t id);
void bscr_context_reset(BScriptContext* context);
void bscr_context_reset_index(int32_t index);
void bscr_context_jump(BScriptContext* context, uint32_t id, int32_t pos);
void bscr_context_start_at_checkpoint(int32_t index, uint32_t id, int32_t checkpoint);
void bscr_context_seek_checkpoint(BScriptContext* context, uint32_t id, int32_t checkpoint);
// Moves pos to the next command byte; null (and the context stopped) when the image ends first.
uint8_t* bscr_context_seek_command(BScriptContext* context);
// The next whole command from the context's position (pos moves onto it); null, without stopping
// the context, at the end of the image or at a command that does not fit in it.
uint8_t* bscr_peek_command(BScriptContext* context);
void bscr_item_popups_reset();

// The context's offset in the image, or -1 when start + pos lies outside it.
int64_t bscr_image_offset(const BScriptContext* context);
// Stops the context (mode 0) with a log line naming its entry, its offset and why.
void bscr_context_fail(BScriptContext* context, const char* why);
// The step guard's stop: bscr_context_fail, and the context's entry is not run by the scripts again.
void bscr_context_runaway(BScriptContext* context);
// Whether the step guard stopped a context on the entry that the engine has not started since.
bool bscr_entry_runaway(uint32_t id);
// The command at the cursor when its header and length fit in the image; otherwise the context is
// stopped and the result is null.
uint8_t* bscr_command(BScriptContext* context);
// The current command when it holds at least n bytes; otherwise the context is stopped.
uint8_t* bscr_command_n(BScriptContext* context, int32_t n);
// The same, consumed (the cursor moves past it).
uint8_t* bscr_command_take(BScriptContext* context, int32_t n);
inline int32_t bscr_u16(const uint8_t* p) { return (int32_t)(p[0] | p[1] << 8); }
inline int32_t bscr_s16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }
inline int32_t bscr_s32(const uint8_t* p) { return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }
inline int32_t bscr_code(const uint8_t* cmd) { return bscr_u16(cmd + 2); }

// ---------------------------------------------------------------------------------------------
// Interpreter

bool bscr_run_fetch(BScriptContext* context);
int32_t bscr_text_step(BScriptContext* context);
int32_t bscr_exec_command(BScriptContext* context);
int32_t bscr_skip_command(BScriptContext* context);
bool bscr_run_command(BScriptContext* context);
int32_t bscr_yield_cleanup(BScriptContext* context);

// How often each command code was handed to its handler since the process started (codes are
// below 100 times the command-group table's rows); commands skipped as unknown are not counted.
constexpr int kBscrCommandCodes = 2000;
extern uint32_t bscr_command_runs[kBscrCommandCodes];

// ---------------------------------------------------------------------------------------------
// Wait modes

int32_t bscr_mode_wait_frames(BScriptContext* c);
int32_t bscr_mode_key_wait(BScriptContext* c);
int32_t bscr_mode_key_wait_counted(BScriptContext* c);
int32_t bscr_mode_text_pass(BScriptContext* c);
int32_t bscr_mode_choice_open(BScriptContext* c);
int32_t bscr_mode_choice_input(BScriptContext* c);
int32_t bscr_mode_choice_done(BScriptContext* c);
int32_t bscr_mode_fade_in(BScriptContext* c);
int32_t bscr_mode_wait_contexts(BScriptContext* c);
int32_t bscr_mode_yield_once(BScriptContext* c);
int32_t bscr_mode_text_clear(BScriptContext* c);
int32_t bscr_mode_wait_widget(BScriptContext* c);
int32_t bscr_mode_page_hold(BScriptContext* c);
int32_t bscr_mode_wait_music(BScriptContext* c);
int32_t bscr_mode_wait_chan_b(BScriptContext* c);
int32_t bscr_mode_wait_layers(BScriptContext* c);
int32_t bscr_mode_wait_query_a(BScriptContext* c);
int32_t bscr_mode_wait_chan_a(BScriptContext* c);
int32_t bscr_mode_wait_chan_a2(BScriptContext* c);
int32_t bscr_mode_wait_chan_a_playing(BScriptContext* c);
int32_t bscr_mode_wait_music_stop(BScriptContext* c);
int32_t bscr_mode_wait_query_b(BScriptContext* c);
int32_t bscr_mode_wait_query_c(BScriptContext* c);
int32_t bscr_mode_pause_fade_in(BScriptContext* c);
int32_t bscr_mode_colour_clear(BScriptContext* c);
int32_t bscr_mode_wait_viewer(BScriptContext* c);
int32_t bscr_mode_history(BScriptContext* c);
int32_t bscr_mode_resume(BScriptContext* c);
int32_t bscr_mode_list_choice(BScriptContext* c);
int32_t bscr_mode_text_notice(BScriptContext* c);
int32_t bscr_mode_answer_stub(BScriptContext* c);
// The context's mode while it waits on the popup's question.
constexpr uint8_t kPopupMode = 33;
int32_t bscr_mode_popup(BScriptContext* c);
int32_t bscr_mode_scene_fade(BScriptContext* c);

// ---------------------------------------------------------------------------------------------
// Services and the history view

int32_t bscr_text_shown_get();
int32_t bscr_context_entry_get(int32_t i);
int32_t bscr_context_page_count_get(int32_t i);
int32_t bscr_history_count();
// Context i shows an old page and takes the view's keys; and a page older than it is kept.
int32_t bscr_history_browsing(int32_t i);
int32_t bscr_history_has_older(int32_t i);
void bscr_marker_kind_clear();
void bscr_text_page_clear();
void bscr_history_enter(BScriptContext* context);
void bscr_history_show();
void bscr_history_resume_view();
int32_t bscr_history_replay(const uint8_t* stop);
void bscr_marker_from_viewer();
void bscr_viewer_stop();

// ---------------------------------------------------------------------------------------------
// Text output, markers, list window, popup

// An easing popup grows open over this many frames, and shrinks away over as many once closed.
constexpr uint8_t kPopupEase = 8;
struct BPopupData {
    uint8_t shown;       // frames it has stood, to kPopupEase: it grows
    int8_t state;        // non-zero once answered
    uint8_t going;       // frames left of its going once answered or closed (0: open)
    uint8_t eases;       // non-zero (as every popup opens): it grows open and shrinks away
    int32_t x, y, z;
    int16_t width;
    int16_t result;      // non-zero: the first answer
    char text_a[256];
    char text_b[256];
};
static_assert(sizeof(BPopupData) == 532 && offsetof(BPopupData, text_a) == 20);

struct TaskSlot;
extern TaskSlot* bscr_popup;

void bscr_text_sink(int32_t window, uint8_t first, uint8_t second, uint8_t wait);
void bscr_page_finish();
void bscr_page_finish_if_instant(BScriptContext* context);
void bscr_draw_end_marker(int32_t style, int32_t x, int32_t y);
void bscr_draw_marker_a(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
void bscr_draw_marker_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
void bscr_list_draw(const int32_t* ids, int32_t count, int32_t cursor, int32_t row);
void bscr_choice_menu_put_char(uint8_t first, uint8_t second, uint8_t wait);
// The pulses of the two key-wait markers.
struct BMarkerPulse {
    uint8_t value;
    uint8_t step;   // signed change per frame, kept as a byte
};
extern BMarkerPulse bscr_marker_a_pulse, bscr_marker_b_pulse;

// ---------------------------------------------------------------------------------------------
// Text output controls, pages and the look-ahead

void bscr_text_control(BScriptContext* context, int32_t code);
void bscr_text_control_wait(BScriptContext* context, int32_t code, int32_t argument);
void bscr_menu_newline();
void bscr_text_set_origin_x(int32_t x);
void bscr_text_set_origin_y(int32_t y);
void bscr_text_set_colour(const uint8_t* colour, int32_t frames);
int8_t bscr_text_lookahead(BScriptContext* copy);
int32_t bscr_text_line_fit(int32_t step);
int32_t bscr_find_next_code(const BScriptContext* context, int32_t code_a, int32_t code_b);
void bscr_history_push(int32_t id, uint8_t page);
void bscr_skip_block(BScriptContext* context, int32_t open_code, int32_t close_code);
// Whether a block's condition holds; the look-ahead passes its own narrower kind range.
bool bscr_compare(int32_t kind, int32_t v, int32_t a, int32_t b);
bool bscr_compare_test(int32_t test, int32_t v, int32_t a, int32_t b);
// Whether the condition of the opening command cmd holds: 1, 0, or -1 when its operands do not
// fit in it. The look-ahead knows fewer comparison kinds.
int32_t bscr_condition(const BScriptContext* context, const uint8_t* cmd, int32_t open_code, bool lookahead);
extern int32_t bscr_item_popup_next;

// Command handlers. Codes the interpreter's own services compare against.
constexpr int32_t kCodeEnd = 2, kCodePageBegin = 3, kCodePageEnd = 4, kCodeChoiceEnd = 102, kCodeIfFlags = 106,
                  kCodeEndIfFlags = 107, kCodeIfVar = 108, kCodeEndIfVar = 109, kCodeIfName = 112,
                  kCodeEndIfName = 113, kCodeIfWord = 114, kCodeEndIfWord = 115, kCodeLineEnd = 117,
                  kCodeWaitKey = 204, kCodeStylePush = 205;

int32_t bscr_cmd_end(BScriptContext* c);
int32_t bscr_cmd_goto_entry(BScriptContext* c);
int32_t bscr_cmd_wait_frames(BScriptContext* c);
int32_t bscr_cmd_wait_key(BScriptContext* c);
int32_t bscr_cmd_wait_page(BScriptContext* c);
int32_t bscr_cmd_if_flags(BScriptContext* c);
int32_t bscr_cmd_if_var(BScriptContext* c);
int32_t bscr_cmd_if_name(BScriptContext* c);
int32_t bscr_cmd_if_word(BScriptContext* c);
int32_t bscr_cmd_end_if_flags(BScriptContext* c);
int32_t bscr_cmd_end_if_var(BScriptContext* c);
int32_t bscr_cmd_end_if_name(BScriptContext* c);
int32_t bscr_cmd_end_if_word(BScriptContext* c);
int32_t bscr_cmd_char_wait(BScriptContext* c);
int32_t bscr_cmd_text_colour(BScriptContext* c);
int32_t bscr_cmd_scene_id(BScriptContext* c);
int32_t bscr_cmd_page_begin(BScriptContext* c);
int32_t bscr_cmd_text_locate(BScriptContext* c);
int32_t bscr_cmd_line_end(BScriptContext* c);
int32_t bscr_cmd_page_end(BScriptContext* c);
int32_t bscr_cmd_choice_begin(BScriptContext* c);
int32_t bscr_cmd_choice_item_begin(BScriptContext* c);
int32_t bscr_cmd_choice_item_end(BScriptContext* c);
int32_t bscr_cmd_choice_end(BScriptContext* c);
int32_t bscr_cmd_items_begin(BScriptContext* c);
int32_t bscr_cmd_item_begin(BScriptContext* c);
int32_t bscr_cmd_item_end(BScriptContext* c);
int32_t bscr_cmd_items_end(BScriptContext* c);
int32_t bscr_cmd_style_push(BScriptContext* c);
int32_t bscr_cmd_style_pop(BScriptContext* c);
int32_t bscr_cmd_ruby_begin(BScriptContext* c);
int32_t bscr_cmd_ruby_end(BScriptContext* c);
int32_t bscr_cmd_msg_left(BScriptContext* c);
int32_t bscr_cmd_msg_aux(BScriptContext* c);
int32_t bscr_cmd_msg_top(BScriptContext* c);
int32_t bscr_cmd_print_name(BScriptContext* c);
int32_t bscr_cmd_put_space(BScriptContext* c);
int32_t bscr_cmd_put_icon(BScriptContext* c);
int32_t bscr_cmd_print_number(BScriptContext* c);
int32_t bscr_cmd_print_term(BScriptContext* c);
int32_t bscr_cmd_replay_key(BScriptContext* c);   // the key wait as the history replay runs it
void bscr_popup_task(TaskSlot* self);

// ---------------------------------------------------------------------------------------------
// Scene restore: the last command of each kind per part, remembered while a context fast-forwards,
// and the direct actions that apply one such command (its address) under a context

constexpr int kRestoreWidgets = 6, kRestoreLayers = 10, kRestorePanels = 2, kRestoreObjects = 128;
struct BRestoreWidget {
    uint8_t *image, *colour, *colour4, *move, *size, *source_rect;
};
struct BRestoreLayer {
    uint8_t *image, *move, *colour, *size, *source_rect, *object_colour, *attr, *centre, *follow_view;
};
struct BRestorePanel {
    uint8_t *image, *pair, *release, *move, *colour, *scale, *value, *mode;
};
struct BRestoreSound {
    uint8_t *music_prepare, *music_play, *music_volume, *chan_a_prepare, *chan_b_prepare, *chan_b_play,
        *chan_b_volume, *reserved;
};
struct BRestoreTables {
    BRestoreWidget widget[kRestoreWidgets];
    BRestoreLayer layer[kRestoreLayers];
    BRestorePanel panel[kRestorePanels];
    BRestoreSound sound;
    uint8_t* object[kRestoreObjects][9];
};
// The entries of an object's row.
enum BRestoreObjectEntry {
    kObjectImage, kObjectMove, kObjectColour, kObjectSize, kObjectSourceRect, kObjectColour4, kObjectAttr,
    kObjectCentre, kObjectFollowView, kRestoreObjectEntries
};
extern BRestoreTables bscr_restore_tables;

// A command's frame count: 1 for a non-zero count while the context skips.
int32_t bscr_frames(const BScriptContext* context, int32_t frames);
// The same, and 0 while the context fast-forwards.
int32_t bscr_scene_frames(const BScriptContext* context, int32_t frames);
// The prologue of a scene command: the command when it holds n bytes, consumed. Null when it is
// too short (the context stopped, *result 1) or the page hold takes it (*result 0): with
// hold_on_text while any text is on the page, otherwise while text is on it with output on.
uint8_t* bscr_scene_command(BScriptContext* context, int32_t n, bool hold_on_text, int32_t* result);
// Whether an index operand lies in 0..count - 1; outside, a log line says the command is skipped.
bool bscr_index_ok(BScriptContext* context, const char* what, int32_t index, int32_t count);
using BScriptAction = int32_t (*)(BScriptContext* context, uint8_t* cmd);
// Applies a remembered command under context 0 (or the given one), with its frame count (16 bits
// at frames_at, or none for -1) replaced by 0 on a copy; nothing for a null command.
void bscr_restore_replay(uint8_t* cmd, BScriptAction action, int frames_at, BScriptContext* context = nullptr);
int32_t bscr_act_widget_image(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_widget_colour(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_widget_colour4(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_widget_move(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_widget_size(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_widget_source_rect(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_layer_image(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_layer_move(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_layer_colour(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_layer_size(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_layer_source_rect(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_params(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_layer_attr(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_layer_center(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_layer_follow_view(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_panel_image(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_panel_set_pair(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_panel_release(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_panel_move(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_panel_colour(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_panel_scale(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_panel_value(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_panel_mode(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_music_prepare(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_music_play(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_music_volume(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_chan_a_prepare(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_chan_b_prepare(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_chan_b_play(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_chan_b_volume(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_none(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_image(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_move(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_colour(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_size(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_source_rect(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_colour4(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_attr(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_center(BScriptContext* c, uint8_t* cmd);
int32_t bscr_act_object_follow_view(BScriptContext* c, uint8_t* cmd);
// Phase and step 0 and every entry empty.
void bscr_system_clear_tables();
void bscr_band_tween_start(int32_t target, int32_t frames);

// Layer and panel commands.
int32_t bscr_cmd_layer_image(BScriptContext* c);
int32_t bscr_cmd_layer_move(BScriptContext* c);
int32_t bscr_cmd_layer_colour(BScriptContext* c);
int32_t bscr_cmd_layer_size(BScriptContext* c);
int32_t bscr_cmd_layer_source_rect(BScriptContext* c);
int32_t bscr_cmd_layer_object_colour(BScriptContext* c);
int32_t bscr_cmd_layer_attr(BScriptContext* c);
int32_t bscr_cmd_layer_centre(BScriptContext* c);
int32_t bscr_cmd_layer_follow_view(BScriptContext* c);
int32_t bscr_cmd_panel_image(BScriptContext* c);
int32_t bscr_cmd_panel_pair(BScriptContext* c);
int32_t bscr_cmd_panel_release(BScriptContext* c);
int32_t bscr_cmd_panel_reset(BScriptContext* c);
int32_t bscr_cmd_panel_move(BScriptContext* c);
int32_t bscr_cmd_panel_colour(BScriptContext* c);
int32_t bscr_cmd_panel_scale(BScriptContext* c);
int32_t bscr_cmd_panel_value(BScriptContext* c);
int32_t bscr_cmd_panel_mode(BScriptContext* c);
int32_t bscr_cmd_layer_offset_move(BScriptContext* c);
int32_t bscr_cmd_wait_mode35(BScriptContext* c);
int32_t bscr_cmd_wait_mode39(BScriptContext* c);

// Widget and screen-effect commands.
int32_t bscr_cmd_widget_image(BScriptContext* c);
int32_t bscr_cmd_widget_colour(BScriptContext* c);
int32_t bscr_cmd_widget_colour4(BScriptContext* c);
int32_t bscr_cmd_widget_move(BScriptContext* c);
int32_t bscr_cmd_widget_size(BScriptContext* c);
int32_t bscr_cmd_widget_source_rect(BScriptContext* c);
int32_t bscr_cmd_wait_widget(BScriptContext* c);
int32_t bscr_cmd_tween_to_zero(BScriptContext* c);
int32_t bscr_cmd_overlay_a_colour(BScriptContext* c);
int32_t bscr_cmd_shake(BScriptContext* c);

// Object commands.
int32_t bscr_cmd_object_image(BScriptContext* c);
int32_t bscr_cmd_object_move(BScriptContext* c);
int32_t bscr_cmd_object_colour(BScriptContext* c);
int32_t bscr_cmd_object_size(BScriptContext* c);
int32_t bscr_cmd_object_source_rect(BScriptContext* c);
int32_t bscr_cmd_object_colour4(BScriptContext* c);
int32_t bscr_cmd_object_attr(BScriptContext* c);
int32_t bscr_cmd_object_center(BScriptContext* c);
int32_t bscr_cmd_object_follow_view(BScriptContext* c);
int32_t bscr_cmd_object_view_offset(BScriptContext* c);
int32_t bscr_cmd_stub_pair(BScriptContext* c);

// Sound commands.
int32_t bscr_cmd_music_prepare(BScriptContext* c);
int32_t bscr_cmd_music_play(BScriptContext* c);
int32_t bscr_cmd_music_volume(BScriptContext* c);
int32_t bscr_cmd_chan_a_prepare(BScriptContext* c);
int32_t bscr_cmd_chan_b_prepare(BScriptContext* c);
int32_t bscr_cmd_chan_b_play(BScriptContext* c);
int32_t bscr_cmd_chan_b_volume(BScriptContext* c);
int32_t bscr_cmd_reserved_sound(BScriptContext* c);
int32_t bscr_cmd_music_set_volume(BScriptContext* c);
int32_t bscr_cmd_music_stop(BScriptContext* c);
int32_t bscr_cmd_chan_a_play(BScriptContext* c);
int32_t bscr_cmd_chan_a_play_direct(BScriptContext* c);
int32_t bscr_cmd_chan_a_volume(BScriptContext* c);
int32_t bscr_cmd_chan_a_fade(BScriptContext* c);
int32_t bscr_cmd_chan_a_stop(BScriptContext* c);
int32_t bscr_cmd_chan_a_stop_now(BScriptContext* c);
int32_t bscr_cmd_chan_b_stop(BScriptContext* c);
int32_t bscr_cmd_sound_effect(BScriptContext* c);
int32_t bscr_cmd_wait_sound_13(BScriptContext* c);
int32_t bscr_cmd_wait_sound_24(BScriptContext* c);
int32_t bscr_cmd_wait_sound_37(BScriptContext* c);
int32_t bscr_cmd_wait_sound_38(BScriptContext* c);
int32_t bscr_cmd_wait_sound_40(BScriptContext* c);
int32_t bscr_cmd_wait_sound_41(BScriptContext* c);

// Flag, variable and name commands, and the table random: the table's next value, reduced modulo
// n when n > 0; the index then moves on by n.
int32_t bscr_cmd_flags_set_clear(BScriptContext* c);
int32_t bscr_cmd_var_op(BScriptContext* c);
int32_t bscr_cmd_name_set(BScriptContext* c);
int32_t bscr_cmd_var_compare(BScriptContext* c);
int32_t bscr_cmd_name_compare(BScriptContext* c);
int32_t bscr_cmd_var_copy(BScriptContext* c);
int32_t bscr_cmd_name_copy(BScriptContext* c);
int32_t bscr_cmd_var_random(BScriptContext* c);
constexpr int kRandomValues = 1000;
extern int32_t bscr_random_index;
int32_t bscr_random(int32_t n);

// Frame box commands.
int32_t bscr_cmd_box_show(BScriptContext* c);
int32_t bscr_cmd_box_hide(BScriptContext* c);
int32_t bscr_cmd_box_move(BScriptContext* c);
int32_t bscr_cmd_box_extent(BScriptContext* c);
int32_t bscr_cmd_box_colour(BScriptContext* c);
int32_t bscr_cmd_tween_to_full(BScriptContext* c);

// Script overlay: the indicators' pulse and the request words other parts set.
struct BIndicatorBlink {
    int32_t direction;   // 0 rising, 1 falling
    int32_t alpha;
};
extern BIndicatorBlink bscr_indicator_blink;
extern int32_t* bscr_skip_request;
extern int32_t* bscr_auto_request;
extern int32_t* bscr_notice_request;
void bscr_message_band_draw();
void bscr_indicator_blink_step(BIndicatorBlink* blink);
bool bscr_skip_indicator(BIndicatorBlink* blink);
bool bscr_auto_indicator(BIndicatorBlink* blink);
bool bscr_notice_indicator(BIndicatorBlink* blink);
void bscr_indicator_draw_skip(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colours, int32_t layer);
void bscr_indicator_draw_auto(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colours, int32_t layer);
void bscr_indicator_draw_notice(int32_t x, int32_t y, int32_t z, int32_t size, const int32_t* colours,
                                int32_t layer);

// The item pop-up ring.
constexpr int kItemPopups = 6;
struct BItemPopupSlot {
    int32_t id;
    TaskSlot* task;
};
extern BItemPopupSlot bscr_item_popups[kItemPopups];

// Context, screen and accepted-only commands.
void bscr_context_set_args(int32_t index, const int32_t* words);
int32_t bscr_cmd_wait_mode14(BScriptContext* c);
int32_t bscr_cmd_wait_mode15(BScriptContext* c);
int32_t bscr_cmd_wait_mode21(BScriptContext* c);
int32_t bscr_cmd_spawn(BScriptContext* c);
int32_t bscr_cmd_set_flag13(BScriptContext* c);
int32_t bscr_cmd_name_entry(BScriptContext* c);
int32_t bscr_cmd_title_restart(BScriptContext* c);
int32_t bscr_cmd_screen_700(BScriptContext* c);
int32_t bscr_cmd_screen_10(BScriptContext* c);
int32_t bscr_cmd_nop_a(BScriptContext* c);
int32_t bscr_cmd_nop_b(BScriptContext* c);
int32_t bscr_cmd_nop_c(BScriptContext* c);
int32_t bscr_cmd_nop_d(BScriptContext* c);
int32_t bscr_cmd_nop_e(BScriptContext* c);
int32_t bscr_cmd_nop_f(BScriptContext* c);
int32_t bscr_cmd_nop_g(BScriptContext* c);
int32_t bscr_cmd_nop_h(BScriptContext* c);
int32_t bscr_cmd_nop_frames(BScriptContext* c);
int32_t bscr_cmd_nop_n(BScriptContext* c);   // the eight commands accepted with any operands

// Context, option and bank commands.
void bscr_history_clear();
int32_t bscr_cmd_block_skip(BScriptContext* c);
int32_t bscr_cmd_history_clear(BScriptContext* c);
int32_t bscr_cmd_skip_auto_off(BScriptContext* c);
int32_t bscr_cmd_stop_others(BScriptContext* c);
int32_t bscr_cmd_var35_bit0(BScriptContext* c);
int32_t bscr_cmd_var35_bit1(BScriptContext* c);
int32_t bscr_cmd_var35_bit3(BScriptContext* c);
int32_t bscr_cmd_var35_bit4(BScriptContext* c);
int32_t bscr_cmd_var35_bit5(BScriptContext* c);
int32_t bscr_cmd_var35_bit6(BScriptContext* c);
int32_t bscr_cmd_var35_bit7(BScriptContext* c);
int32_t bscr_cmd_var35_bit8(BScriptContext* c);
int32_t bscr_cmd_counter37_add(BScriptContext* c);
int32_t bscr_cmd_category_percent(BScriptContext* c);

// Text label and number display commands and the tables' setters (index 0..15).
void engb_label_set_text(int32_t index, const char* text, int32_t spare, int32_t style, int32_t size_step);
void engb_label_set_colour(int32_t index, const uint8_t* colour, int32_t frames);   // 0..128 scale
void engb_label_move(int32_t index, int32_t x, int32_t y, int32_t z, int32_t frames);
void engb_number_set_value(int32_t index, int32_t value);
void engb_number_set_colour(int32_t index, const uint8_t* colour, int32_t frames);  // 0..255
void engb_number_move(int32_t index, int32_t x, int32_t y, int32_t z, int32_t frames);
void engb_number_set_scale(int32_t index, int32_t scale_x, int32_t scale_y, int32_t frames);
int32_t bscr_cmd_label_text(BScriptContext* c);
int32_t bscr_cmd_label_colour(BScriptContext* c);
int32_t bscr_cmd_label_move(BScriptContext* c);
int32_t bscr_cmd_number_value(BScriptContext* c);
int32_t bscr_cmd_number_from_var(BScriptContext* c);
int32_t bscr_cmd_number_colour(BScriptContext* c);
int32_t bscr_cmd_number_move(BScriptContext* c);
int32_t bscr_cmd_number_scale(BScriptContext* c);

// Choice menu and choice list commands. An item is refused (false, with a log line) when the
// menu holds four items already or the grid position lies outside it; extras beyond 64 are dropped.
bool bscr_menu_add_item(int32_t id, const uint8_t* text);
void bscr_menu_add_extra(int32_t a, int32_t b, int32_t c);
int32_t bscr_cmd_menu_begin(BScriptContext* c);
int32_t bscr_cmd_menu_item(BScriptContext* c);
int32_t bscr_cmd_menu_extra(BScriptContext* c);
int32_t bscr_cmd_menu_show(BScriptContext* c);
int32_t bscr_cmd_menu_show_b(BScriptContext* c);
int32_t bscr_cmd_menu_clear(BScriptContext* c);
int32_t bscr_cmd_menu_nop(BScriptContext* c);
int32_t bscr_cmd_choice_list(BScriptContext* c);

// Term, item pop-up and pop-up question commands. The copy writes at most size - 2 inverted bytes
// of the source (up to its stored zero byte) and two zero bytes after them.
int32_t bscr_text_measure(const char* text, int32_t step);   // font 1
int32_t bscr_str_length(const char* text);
void bscr_item_popup_show(const char* name);   // the name as stored
void bscr_item_popup_task(TaskSlot* self);
void bscr_item_popup_frame_draw(int32_t x, int32_t y, int32_t z, const int32_t* colours, int32_t layer);
int32_t bscr_cmd_term(BScriptContext* c);
int32_t bscr_cmd_item_popup(BScriptContext* c);
int32_t bscr_cmd_popup_question(BScriptContext* c);

// The board's commands and the hand-over to screen 1150.
int32_t bscr_cmd_stage_show(BScriptContext* c);
// A context reset lets go of the board fade it holds, so that the next board command fades again.
void bscr_stage_let_go(const BScriptContext* c);
int32_t bscr_cmd_stage_load(BScriptContext* c);
int32_t bscr_cmd_stage_value_put(BScriptContext* c);
int32_t bscr_cmd_stage_value_get(BScriptContext* c);
int32_t bscr_cmd_stage_values_clear(BScriptContext* c);
int32_t bscr_cmd_stage_scroll(BScriptContext* c);
int32_t bscr_cmd_stage_level(BScriptContext* c);
int32_t bscr_cmd_screen_1150(BScriptContext* c);
