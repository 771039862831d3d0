// Commands that steer the script machine and Engine B's screens: waits with an argument, spawning
// a script on a free context, the pad-off bit, the hand-overs to the name entry, the title and
// screens 700 and 10, the commands accepted without effect; and the context, option and bank
// commands.
#include <cstring>

#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/scene_setters.h"
#include "game/engine_b/script/script.h"

namespace {

// The prologue of a command that waits while text is output on the page.
uint8_t* held(BScriptContext* c, int32_t n, int32_t* r) { return bscr_scene_command(c, n, false, r); }
// One that waits while any text is on the page.
uint8_t* held_on_text(BScriptContext* c, int32_t n, int32_t* r) { return bscr_scene_command(c, n, true, r); }

void set_flag_bit(BScriptContext* c, uint64_t bit, bool on) { c->flags = on ? c->flags | bit : c->flags & ~bit; }

// Returning 0 keeps the step loop going, so the new mode's handler is run in the same frame.
int32_t wait_mode(BScriptContext* c, int32_t n, uint8_t mode) {
    int32_t r;
    uint8_t* p = held(c, n, &r);
    if (!p) return r;
    // Only a command with a fifth byte has an argument; mode 21 leaves item_arg as it was.
    if (n > 4) c->item_arg = p[4];
    c->mode = mode;
    return 0;
}

// An accepted command: held, consumed, its operand (if any) evaluated and dropped.
int32_t accepted(BScriptContext* c, int32_t operand_at) {
    int32_t r;
    // The operand's offset also gives the shortest length: an operand at 6 needs 7 bytes, and no
    // operand needs the bare 4.
    uint8_t* p = held(c, operand_at < 0 ? 4 : operand_at + 1, &r);
    if (!p) return r;
    if (operand_at >= 0) (void)bscr_operand_value(c, p[operand_at]);
    return 0;
}

bool name_slot_ok(BScriptContext* c, int32_t slot) { return bscr_index_ok(c, "name slot", slot, kEngbNameSlots); }

// Variable 35's option bit, written in the bank directly; the command, or null with *r the result.
uint8_t* option_bit(BScriptContext* c, int32_t bit, bool hold, int32_t* r) {
    uint8_t* p = hold ? held_on_text(c, 5, r) : bscr_command_take(c, 5);
    // bscr_scene_command fills in *r itself; on the path without a hold it is set here, 1 when the
    // command could not be taken.
    if (!hold) *r = p ? 0 : 1;
    if (!p) return nullptr;
    uint32_t v = (uint32_t)engb_game_bank->vars[35];
    // Only the operand's low bit counts and the other options stay: 0x41 with bit 3 turned on
    // becomes 0x49.
    v = (v & ~(1u << bit)) | (uint32_t)(p[4] & 1) << bit;
    engb_game_bank->vars[35] = (int32_t)v;
    return p;
}
int32_t option_cmd(BScriptContext* c, int32_t bit, bool hold) {
    int32_t r;
    option_bit(c, bit, hold, &r);
    return r;
}

// Both strings must have exactly the given length, so a longer name that merely starts alike does
// not match. A null special name matches nothing.
bool equal_name(const char* name, const char* special, size_t length) {
    return special && strlen(name) == length && strlen(special) == length && memcmp(name, special, length) == 0;
}

// The zeroed buffer and the copy one byte short of it keep the name terminated; longer text is
// cut, and null text stores an empty name.
void set_name_text(int32_t slot, const char* text) {
    char buffer[kEngbNameBytes] = {};
    if (text) strncpy(buffer, text, sizeof buffer - 1);
    engb_set_name(slot, buffer);
}

}  // namespace

// words must point to four values; an index outside the contexts is ignored.
void bscr_context_set_args(int32_t index, const int32_t* words) {
    if (index >= 0 && index < kScriptContexts) memcpy(bscr_system.ctx[index].args, words, 4 * sizeof(int32_t));
}

int32_t bscr_cmd_wait_mode14(BScriptContext* c) { return wait_mode(c, 5, 14); }
int32_t bscr_cmd_wait_mode15(BScriptContext* c) { return wait_mode(c, 5, 15); }
int32_t bscr_cmd_wait_mode21(BScriptContext* c) { return wait_mode(c, 4, 21); }

int32_t bscr_cmd_spawn(BScriptContext* c) {
    int32_t r;
    uint8_t* p = held(c, 24, &r);
    if (!p) return r;
    const int32_t i = bscr_context_find_idle();
    // With no idle context the spawn is dropped, and the calling script goes on without being
    // told.
    if (i < 0) return 0;
    const int32_t args[4] = {bscr_s32(p + 8), bscr_s32(p + 12), bscr_s32(p + 16), bscr_s32(p + 20)};
    // The script's start, not the engine's: an entry stopped for running on stays stopped.
    bscr_context_reset(&bscr_system.ctx[i]);
    // The entry is the 32-bit value at byte 4; the four arguments follow it from byte 8, which is
    // why the command needs 24 bytes.
    bscr_context_jump(&bscr_system.ctx[i], (uint32_t)bscr_s32(p + 4), 0);
    bscr_context_set_args(i, args);
    return 0;
}

int32_t bscr_cmd_set_flag13(BScriptContext* c) {
    int32_t r;
    uint8_t* p = held(c, 5, &r);
    if (!p) return r;
    set_flag_bit(c, bflag::kPadOff, p[4] != 0);
    return 0;
}

// Checks the slots, hands the entry screen its settings, then switches to screen 400 and parks the
// script in mode 25.
int32_t bscr_cmd_name_entry(BScriptContext* c) {
    int32_t r;
    uint8_t* p = held(c, 13, &r);
    if (!p) return r;
    // While kLoadForward is set the command is consumed without opening the screen, and the names
    // stay as they are.
    if (c->flags & bflag::kLoadForward) return 0;
    c->flags &= ~bflag::kFastForward;
    const int32_t slot = bscr_operand_value(c, p[4]);
    // Both slots are checked before any name or setting changes. The second one counts only when
    // p[10] says it is used.
    if (!name_slot_ok(c, slot) || (p[10] && !name_slot_ok(c, p[11]))) return 0;
    // A nonzero p[5] puts the default name in the slot before the entry opens.
    if (p[5]) set_name_text(slot, p1_data().default_name);
    engb_part_name_entry_set_slot(slot);
    // The prompt runs to its stored zero byte, inside the command.
    char prompt[257] = {};
    // The prompt starts at byte 12, so the shortest command, 13 bytes, has room for one byte. The
    // buffer holds 256 characters and a closing zero.
    const int32_t room = p[1] - 12;
    for (int32_t i = 0; i < 256 && i < room && p[12 + i]; i++) prompt[i] = (char)~p[12 + i];
    engb_part_name_entry_set_prompt(prompt);
    engb_part_name_entry_set_max_length((int8_t)p[6]);
    engb_part_name_entry_set_option_a(p[7]);
    engb_part_name_entry_set_option_b(p[8]);
    engb_part_name_entry_set_option_c(p[9]);
    if (!p[10]) {
        engb_part_name_entry_set_option_d(0);
    } else {
        engb_part_name_entry_set_option_d(1);
        char second[kEngbNameBytes + 1] = {};
        engb_get_name(p[11], second);
        engb_part_name_entry_set_second_text(second);
    }
    engb_screen = 400;
    engb_part_name_entry_set_value(201);
    c->mode = 25;
    return 1;
}

int32_t bscr_cmd_title_restart(BScriptContext* c) {
    int32_t r;
    if (!held(c, 4, &r)) return r;
    engb_part_reset_100();
    engb_title_request_restart(1);
    engb_screen = kEngbScreenTitle;
    // Ending the frame here keeps later commands of this script from running in it after the
    // screen has changed.
    return 1;
}

// Taken directly, without the hold on page text that most commands here go through.
int32_t bscr_cmd_screen_10(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 5);
    if (!p) return 1;
    engb_part_set_scene_word(p[4] ? 800 : 201);
    engb_screen = kEngbScreenSave;
    bscr_set_draw_colour(0, 0, 0, 0, 0);
    c->mode = 32;
    // Other waits use these counters too, as the key wait does with sub_step, so mode 32 must not
    // inherit their values.
    c->sub_step = c->sub_step_b = c->sub_step_c = 0;
    return 1;
}

// The number is the operand's offset in the command, and -1 means there is none.
int32_t bscr_cmd_nop_a(BScriptContext* c) { return accepted(c, 6); }
int32_t bscr_cmd_nop_b(BScriptContext* c) { return accepted(c, 12); }
int32_t bscr_cmd_nop_c(BScriptContext* c) { return accepted(c, 10); }
int32_t bscr_cmd_nop_d(BScriptContext* c) { return accepted(c, 10); }
int32_t bscr_cmd_nop_e(BScriptContext* c) { return accepted(c, 6); }
int32_t bscr_cmd_nop_f(BScriptContext* c) { return accepted(c, 4); }
int32_t bscr_cmd_nop_g(BScriptContext* c) { return accepted(c, 4); }
int32_t bscr_cmd_nop_h(BScriptContext* c) { return accepted(c, -1); }
int32_t bscr_cmd_nop_frames(BScriptContext* c) {
    int32_t r;
    uint8_t* p = held(c, 6, &r);
    if (!p) return r;
    // The frame count is worked out and dropped: no wait mode is set, so the script goes on at
    // once.
    if (!bscr_forwarding(c)) (void)bscr_frames(c, bscr_u16(p + 4));
    return 0;
}
int32_t bscr_cmd_nop_n(BScriptContext* c) { return accepted(c, -1); }

// ---------------------------------------------------------------------------------------------
// Context, option and bank commands

void bscr_history_clear() {
    // Equal head and tail mean an empty history; the entries themselves are not wiped.
    bscr_system.history.head = 0;
    bscr_system.history.tail = 0;
}

int32_t bscr_cmd_block_skip(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 5);
    if (!p) return 1;
    // Only the low bit counts, so 2 clears the flag, unlike bscr_cmd_set_flag13, where any nonzero
    // value sets it.
    set_flag_bit(c, bflag::kSkipBlocked, p[4] & 1);
    return 0;
}

int32_t bscr_cmd_history_clear(BScriptContext* c) {
    if (!bscr_command_take(c, 4)) return 1;
    bscr_history_clear();
    return 0;
}

int32_t bscr_cmd_skip_auto_off(BScriptContext* c) {
    int32_t r;
    if (!held_on_text(c, 4, &r)) return r;
    c->flags &= ~(bflag::kSkip | bflag::kAuto);
    // If fast-forwarding was on, the frame ends here and the following commands run in the next
    // one; otherwise the script goes straight on.
    if (!(c->flags & bflag::kFastForward)) return 0;
    c->flags &= ~bflag::kFastForward;
    return 1;
}

int32_t bscr_cmd_stop_others(BScriptContext* c) {
    int32_t r;
    if (!held(c, 4, &r)) return r;
    // The calling context is passed over and keeps its position and flags.
    for (BScriptContext& other : bscr_system.ctx) {
        if (&other == c) continue;
        // A context stopped for its script's fault stays stopped: only the engine starts it again.
        const uint8_t stopped = other.stopped;
        bscr_context_reset(&other);
        other.stopped = stopped;
    }
    return 0;
}

// Of the option bits only bit 0 is written at once; the others wait until no text is on the page.
int32_t bscr_cmd_var35_bit0(BScriptContext* c) { return option_cmd(c, 0, false); }
int32_t bscr_cmd_var35_bit1(BScriptContext* c) { return option_cmd(c, 1, true); }
int32_t bscr_cmd_var35_bit3(BScriptContext* c) { return option_cmd(c, 3, true); }
int32_t bscr_cmd_var35_bit4(BScriptContext* c) { return option_cmd(c, 4, true); }
int32_t bscr_cmd_var35_bit6(BScriptContext* c) { return option_cmd(c, 6, true); }
int32_t bscr_cmd_var35_bit7(BScriptContext* c) { return option_cmd(c, 7, true); }
int32_t bscr_cmd_var35_bit8(BScriptContext* c) { return option_cmd(c, 8, true); }

int32_t bscr_cmd_var35_bit5(BScriptContext* c) {
    int32_t r;
    const uint8_t* p = option_bit(c, 5, true, &r);
    // The names are looked at only when the operand is 0.
    if (!p || p[4]) return r;
    char name0[256] = {}, name1[256] = {};
    engb_get_name(0, name0);
    engb_get_name(1, name1);
    const P1Data& d = p1_data();
    // Both names must match together; one alone leaves them untouched.
    const bool special = equal_name(name0, d.special_names[0], 6) && equal_name(name1, d.special_names[1], 4);
    int32_t known = 1;
    if (special) {
        // Flag 2400 is read before anything is changed, because the test below depends on its old
        // state.
        known = engb_test_flag(2400);
        engb_set_flag(2490, 1);
        engb_set_flag(2408, 1);
        set_name_text(0, d.replacement_names[0]);
        set_name_text(1, d.replacement_names[1]);
    }
    // Other names set flag 2400. The special pair leaves it as it was: clear stays clear, set
    // stays set.
    if (!special || known) engb_set_flag(2400, 1);
    return 0;
}

int32_t bscr_cmd_counter37_add(BScriptContext* c) {
    uint8_t* p = bscr_command_take(c, 5);
    if (!p) return 1;
    const uint32_t v = (uint32_t)engb_game_bank->vars[37];
    // Only the low byte counts, and it wraps: 250 plus 10 gives 4. The carry never reaches the
    // upper 24 bits, which keep their value.
    engb_game_bank->vars[37] = (int32_t)((v & ~0xFFu) | ((v + p[4]) & 0xFFu));
    return 0;
}

int32_t bscr_cmd_category_percent(BScriptContext* c) {
    int32_t r;
    uint8_t* p = held_on_text(c, 6, &r);
    if (!p) return r;
    // Both bytes are used as they stand, without the operand rule: p[4] is the category, p[5] the
    // variable that takes the result.
    engb_set_var(p[5], engb_part_category_percent(p[4]));
    return 0;
}
