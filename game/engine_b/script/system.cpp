// The script system: the program images and the entries they hold, the ten contexts and the
// operations that start, place and reset them, and the checked reads every part of the
// interpreter goes through.
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

// `program` only borrows one of the two blocks owned through `programs`. Contexts keep `start` and
// `pos` as offsets, not pointers, so selecting another image changes the bytes that every running
// context reads next.
BScriptSystem bscr_system;
BChoiceMenu bscr_choice_menu;
BItemPopupSlot bscr_item_popups[kItemPopups];
EngbBandTween engb_band_tween;
uint8_t bscr_text_style;
int8_t bscr_text_size;

namespace {

BScriptSystem& s = bscr_system;

// Copies the bottom entries of context 0's size and style stacks to the globals and the text
// window, so it has to run after that context is reset.
void sync_text_attributes() {
    bscr_text_size = s.ctx[0].size_stack[0];
    bscr_text_style = s.ctx[0].style_stack[0];
    engb_text_window.size_step = bscr_text_size;
    engb_text_window.style = bscr_text_style;
}

// Gives -1 for a context that does not lie in the array, which the log then shows and
// bscr_context_runaway does not record.
int32_t context_index(const BScriptContext* c) {
    return c >= s.ctx && c < s.ctx + kScriptContexts ? (int32_t)(c - s.ctx) : -1;
}

// The engine starts context index on the entry anew: neither is stopped any more.
void start_anew(int32_t index, uint32_t id) {
    // The same entry may be recorded under another context, so every match goes. This must precede
    // the jump, because bscr_context_jump refuses a recorded entry and would leave the context in
    // mode 0.
    for (uint32_t& e : s.runaway)
        if (e == id) e = 0;
    s.runaway[index] = 0;
    bscr_context_reset(&s.ctx[index]);
}

}  // namespace

// Unlike bscr_system_init, which it calls, this also frees both program images; a program has to
// be installed and selected again before an entry can be found.
void bscr_system_setup() {
    bscr_text_window_clear();
    engb_band_tween = {};
    memset(&bscr_choice_menu, 0, sizeof bscr_choice_menu);
    s.program = nullptr;
    s.program_size = 0;
    for (int i = 0; i < 2; i++) {
        if (s.programs[i]) gmem_free(s.programs[i]);
        s.programs[i] = nullptr;
        s.program_sizes[i] = 0;
    }
    memset(s.ctx, 0, sizeof s.ctx);
    s.phase = s.step = s.phase_aux[0] = s.phase_aux[1] = 0;
    memset(&s.history, 0, sizeof s.history);
    bscr_system_init();
    bscr_item_popups_reset();
    const P1Data& d = p1_data();
    bscr_marker_a_pulse = {d.end_marker_pulses[0][0], d.end_marker_pulses[0][1]};
    bscr_marker_b_pulse = {d.end_marker_pulses[1][0], d.end_marker_pulses[1][1]};
    bscr_text_size = 0;
    bscr_text_style = 0;
}

// Resets the contexts, runaway records, history and menu but keeps the installed images and the
// selection, so entries can be started again straight away.
void bscr_system_init() {
    bscr_text_window_reset();
    engb_band_tween = {};
    memset(&bscr_choice_menu, 0, sizeof bscr_choice_menu);
    for (BScriptContext& c : s.ctx) bscr_context_reset(&c);
    memset(s.runaway, 0, sizeof s.runaway);
    memset(&s.history, 0, sizeof s.history);
    sync_text_attributes();
    engb_part_panel_b_reset(0);
    engb_part_panel_b_reset(4);
}

// Takes ownership of `block` even when the index is refused, in which case it is freed here. A
// null block empties the slot. The new image is not selected; that takes a call to
// bscr_select_program.
void bscr_install_program(int32_t index, void* block, uint32_t size) {
    if (index < 0 || index > 1) {
        if (block) gmem_free(block);
        return;
    }
    if (s.programs[index]) {
        // A selected image that goes is deselected: nothing may read the freed block.
        if (s.program == s.programs[index]) s.program = nullptr, s.program_size = 0;
        gmem_free(s.programs[index]);
    }
    s.programs[index] = (uint8_t*)block;
    s.program_sizes[index] = block ? size : 0;
}

void bscr_programs_release() {
    s.program = nullptr;
    s.program_size = 0;
    for (int i = 0; i < 2; i++) {
        if (s.programs[i]) gmem_free(s.programs[i]);
        s.programs[i] = nullptr;
        s.program_sizes[i] = 0;
    }
}

void bscr_select_program(int32_t index) {
    if (index < 0 || index > 1) return;
    s.program = s.programs[index];
    s.program_size = s.program_sizes[index];
}

// Returns the entry's byte offset from the start of the image, or 0 for none. The count stands at
// byte 4 and pairs of id and offset follow from byte 8, so an image of 40 bytes holds at most (40
// - 8) / 8 = 4 entries.
uint32_t bscr_find_entry(uint32_t id) {
    if (!s.program || s.program_size < 8) return 0;
    const int64_t count = bscr_s32(s.program + 4);
    const int64_t fits = (s.program_size - 8) / 8;
    // A negative count fits no better than a large one: either is searched as far as the image holds entries.
    const bool misfit = count < 0 || count > fits;
    if (misfit)
        plt_log("engb: the script program's %lld entries do not fit in its %u bytes\n", (long long)count,
                s.program_size);
    for (int64_t i = 0; i < (misfit ? fits : count); i++) {
        const uint8_t* e = s.program + 8 + 8 * i;
        if ((uint32_t)bscr_s32(e) != id) continue;
        const int32_t offset = bscr_s32(e + 4);
        // The first entry with the id decides: if its offset is bad the search ends, even if a
        // later entry repeats the id.
        if (offset <= 0 || (uint32_t)offset >= s.program_size) {
            plt_log("engb: script entry %u starts at %d, outside its program of %u bytes\n", id, offset, s.program_size);
            return 0;
        }
        return (uint32_t)offset;
    }
    return 0;
}

void bscr_context_reset(BScriptContext* c) {
    bscr_stage_let_go(c);   // a board fade it held ends with it
    memset(c, 0, sizeof *c);
    // The wait per character that holds until bscr_cmd_char_wait sets another.
    c->char_wait = 2;
}

void bscr_context_reset_index(int32_t index) {
    if (index >= 0 && index < kScriptContexts) bscr_context_reset(&s.ctx[index]);
}

// Changes only the entry, start, position and mode; flags, arguments and text stacks carry over.
// An entry that is unknown or recorded as runaway leaves mode 0, which
// bscr_context_seek_checkpoint tests for.
void bscr_context_jump(BScriptContext* c, uint32_t id, int32_t pos) {
    c->entry = id;
    c->start = bscr_entry_runaway(id) ? 0 : bscr_find_entry(id);
    if (c->start) {
        c->pos = pos;
        c->mode = 1;
    } else {
        c->pos = 0;
        c->mode = 0;
    }
}

void bscr_context_start(int32_t index, uint32_t id, int32_t pos) {
    if (index < 0 || index >= kScriptContexts) return;
    start_anew(index, id);
    bscr_context_jump(&s.ctx[index], id, pos);
}

// The sum is taken in 64 bits so that it cannot wrap before the range test. With start 100 and pos
// -120 it is -20, which gives -1.
int64_t bscr_image_offset(const BScriptContext* c) {
    if (!s.program) return -1;
    const int64_t off = (int64_t)c->start + c->pos;
    return off >= 0 && off < s.program_size ? off : -1;
}

// Entry and position stay as they were. `stopped` tells this end from a jump that found no entry,
// which also leaves mode 0 but does not set it.
void bscr_context_fail(BScriptContext* c, const char* why) {
    plt_log("engb: script context %d, entry %u, offset %lld: %s; the context stops\n", context_index(c), c->entry,
            (long long)c->start + c->pos, why);
    c->mode = 0;
    c->stopped = 1;
}

void bscr_context_runaway(BScriptContext* c) {
    bscr_context_fail(c, "the script runs on without yielding; the scripts do not start its entry again");
    const int32_t i = context_index(c);
    if (i >= 0) s.runaway[i] = c->entry;
}

// Id 0 never counts as runaway, since 0 marks an empty record.
bool bscr_entry_runaway(uint32_t id) {
    for (uint32_t e : s.runaway)
        if (id && e == id) return true;
    return false;
}

// Checks the command at the position without moving it. Byte 1 is the whole length, header
// included; demanding at least 4 also ensures that stepping by it moves forward. In an image of
// 100 bytes, a command of length 8 at offset 94 would end at 102 and fails.
uint8_t* bscr_command(BScriptContext* c) {
    const int64_t off = bscr_image_offset(c);
    if (off < 0 || off + 4 > s.program_size) {
        bscr_context_fail(c, "a command runs past the end of the program");
        return nullptr;
    }
    uint8_t* p = s.program + off;
    if (p[1] < 4) {
        bscr_context_fail(c, "a command is shorter than its header");
        return nullptr;
    }
    if (off + p[1] > s.program_size) {
        bscr_context_fail(c, "a command runs past the end of the program");
        return nullptr;
    }
    return p;
}

// `n` counts the 4 header bytes, so 6 makes p[4] and p[5] readable. A longer command passes, and
// callers step by p[1] rather than by `n`.
uint8_t* bscr_command_n(BScriptContext* c, int32_t n) {
    uint8_t* p = bscr_command(c);
    if (p && p[1] < n) {
        bscr_context_fail(c, "a command is shorter than its operands");
        return nullptr;
    }
    return p;
}

// The position moves past the command before the caller acts on it. A command that has to run
// again, such as bscr_cmd_stage_show, uses bscr_command_n and moves the position itself.
uint8_t* bscr_command_take(BScriptContext* c, int32_t n) {
    uint8_t* p = bscr_command_n(c, n);
    if (p) c->pos += p[1];
    return p;
}

uint8_t* bscr_context_cursor(BScriptContext* c) { return s.program + c->start + c->pos; }

void bscr_context_advance(BScriptContext* c, int32_t n) { c->pos += n; }

// Stops at the next 0xFF byte, the current one included. Only the marker is looked for here; the
// length is checked when bscr_command reads the command.
uint8_t* bscr_context_seek_command(BScriptContext* c) {
    int64_t i = bscr_image_offset(c);
    if (i < 0) {
        bscr_context_fail(c, "the position lies outside the program");
        return nullptr;
    }
    while (i < s.program_size && s.program[i] != 0xFF) i++;
    if (i >= s.program_size) {
        bscr_context_fail(c, "no command follows before the end of the program");
        return nullptr;
    }
    c->pos = (int32_t)(i - c->start);
    return s.program + i;
}

// The next whole command from the context's position, without failing it: null at the end of the
// image or at a command that does not fit.
uint8_t* bscr_peek_command(BScriptContext* c) {
    int64_t i = bscr_image_offset(c);
    if (i < 0) return nullptr;
    while (i < s.program_size && s.program[i] != 0xFF) i++;
    if (i + 4 > s.program_size) return nullptr;
    uint8_t* p = s.program + i;
    if (p[1] < 4 || i + p[1] > s.program_size) return nullptr;
    // The position does move, up to the command but not past it. A caller that does not add p[1]
    // gets the same command again; on null the position is unchanged.
    c->pos = (int32_t)(i - c->start);
    return p;
}

// The first pass looks for page number `n` and notes the first page's number; if `n` is missing,
// the second pass looks for that one. With pages 3, 5 and 7 and n = 4, the context ends on page 3.
// The position rests on the page command itself, so it is still to be run. Without pages the entry
// starts from its beginning.
void bscr_context_seek_checkpoint(BScriptContext* c, uint32_t id, int32_t n) {
    int32_t target = n;
    for (int pass = 0; pass < 2; pass++) {
        bscr_context_jump(c, id, 0);
        if (!c->mode) return;
        int32_t first = -1;
        while (const uint8_t* p = bscr_peek_command(c)) {
            const int32_t code = bscr_code(p);
            if (code == kCodeEnd) break;
            // The page number is byte 8, so a command of 8 bytes or fewer has none.
            if (code == kCodePageBegin && p[1] > 8) {
                if (p[8] == target) return;
                if (first == -1) first = p[8];
            }
            c->pos += p[1];
        }
        if (first == -1) break;
        target = first;
    }
    bscr_context_jump(c, id, 0);
}

void bscr_context_start_at_checkpoint(int32_t index, uint32_t id, int32_t checkpoint) {
    if (index < 0 || index >= kScriptContexts) return;
    start_anew(index, id);
    bscr_context_seek_checkpoint(&s.ctx[index], id, checkpoint);
}

void bscr_context_clear_state(int32_t index) {
    if (index >= 0 && index < kScriptContexts) memset(s.ctx[index].scratch, 0, sizeof s.ctx[index].scratch);
}

// The flag outlives a jump but not a reset, so it has to be set after the context is started.
void bscr_context_set_hold(int32_t index, bool on) {
    if (index < 0 || index >= kScriptContexts) return;
    BScriptContext& c = s.ctx[index];
    c.flags = on ? c.flags | bflag::kHold : c.flags & ~bflag::kHold;
}

// Operands 201 to 204 stand for args[0] to args[3], so 203 reads args[2]; other values are taken
// literally.
int32_t bscr_operand_value(const BScriptContext* c, int32_t v) {
    return v >= 201 && v <= 204 ? c->args[v - 201] : v;
}

void bscr_text_window_clear() { bscr_msg_clear(); }

void bscr_text_window_reset() {
    bscr_text_page_clear();
    bscr_msg_reset();
}

void bscr_item_popups_reset() {
    memset(bscr_item_popups, 0, sizeof bscr_item_popups);
    const int32_t ring = p1_data().item_popup_ring;
    // Slots past the ring keep id 0 from the memset: a ring of 3 gives 0, 1, 2, then zeros.
    for (int32_t k = 0; k < ring && k < kItemPopups; k++) bscr_item_popups[k].id = k;
}
