// Engine C's script system: the two script programs, the eleven contexts, finding a script by id,
// starting a context at a position or at a label, and the resets of the whole system.
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/foundation/heaps.h"
#include "platform_modules/plt.h"

// Keeps two script programs in memory and points the script contexts into them. A program block is
// checked when it is installed, and from then on this code owns it and frees it. Starting a
// context turns an id into a byte offset and a program selector, 0 for A and 1 for B, and
// c_script_run_all then steps the contexts. Offset 0 means that nothing was found and leaves the
// context in mode 0. An id on the runaway list is refused by cscr_context_start for as long as it
// stays listed.
CScriptSystem cscr_system;
CToastRecord cscr_toasts[kCscrToasts];
uint64_t cscr_program_a_size, cscr_program_b_size;

namespace {

// A program's entries {i32 id, u32 start} after an unread word and the i32 count.
bool program_find(const uint8_t* p, int32_t id, uint32_t* offset) {
    if (!p) return false;
    const int32_t n = cscr_i32(p + 4);
    for (int32_t k = 0; k < n; k++) {
        // Entry k has its id at byte 8 + 8k and its start four bytes later, so entry 2 is read at
        // 24 and 28. With a duplicate id the first entry wins.
        if (cscr_i32(p + 8 + 8 * (size_t)k) != id) continue;
        *offset = cscr_u32(p + 12 + 8 * (size_t)k);
        return true;
    }
    return false;
}

// Checks a program before it is installed; a refused block is freed.
bool accept(void* block, uint64_t size, const char* which) {
    if (!block) return false;
    if (const char* why = cscr_program_problem((const uint8_t*)block, size)) {
        plt_log("engc: script program %s (%llu bytes) is refused: %s", which, (unsigned long long)size, why);
        // The block belongs to the program system once it gets here, so the caller must not free
        // or use it after a refusal.
        gmem_free(block);
        return false;
    }
    return true;
}

// The command at the position with its length, or null when it does not lie whole inside the
// program or is too short to hold its code.
const uint8_t* command(const CScriptContext* ctx, uint32_t* length) {
    const uint8_t* p = cscr_cmd_ptr(ctx);
    // The first four bytes have to be inside the program before the length in byte 1 and the code
    // in bytes 2 and 3 may be read.
    if (!p || !cscr_program_contains(ctx->program, p, 4)) return nullptr;
    *length = p[1];
    if (*length < 4 || !cscr_program_contains(ctx->program, p, *length)) return nullptr;
    return p;
}

// The engine starts context i on the script anew: neither is stopped any more.
void start_anew(int32_t i, int32_t id) {
    // Every slot with this id has to go, because cscr_script_runaway searches the whole list and
    // one left over would still block the start.
    for (int32_t& e : cscr_system.runaway)
        if (e == id) e = 0;
    cscr_system.runaway[i] = 0;
}

}  // namespace

const char* cscr_program_problem(const uint8_t* block, uint64_t size) {
    if (!block || size < 8) return "shorter than its header";
    const int32_t n = cscr_i32(block + 4);
    if (n < 0) return "a negative entry count";
    if (8 + 8 * (uint64_t)n > size) return "its entries run past the end of the file";
    for (int32_t k = 0; k < n; k++)
        if (cscr_u32(block + 12 + 8 * (size_t)k) >= size) return "a script that starts outside the file";
    return nullptr;
}

bool cscr_program_contains(int32_t selector, const uint8_t* address, uint64_t n) {
    const uint8_t* base = selector == 0 ? cscr_system.program_a : cscr_system.program_b;
    const uint64_t size = selector == 0 ? cscr_program_a_size : cscr_program_b_size;
    if (!base || address < base) return false;
    const uint64_t at = (uint64_t)(address - base);
    // Subtracting instead of adding at + n keeps a large n from wrapping. In a program of 100
    // bytes, 4 bytes at 96 fit and 5 do not.
    return at <= size && n <= size - at;
}

void cscr_system_start() {
    cscr_text_layout_init();
    cscr_overlay_reset();
    cscr_selection_reset();
    // This drops the program pointers without freeing them, so installed programs have to go
    // through cscr_program_free first.
    cscr_system = {};
    cscr_program_a_size = cscr_program_b_size = 0;
    cscr_system_init();
    cscr_toasts_init();
}

void cscr_system_init() {
    cscr_text_reset();
    cscr_overlay_clear();
    cscr_selection_clear();
    // Has to follow cscr_text_reset, which zeroes the whole layout and would lose the line
    // position.
    cscr_text_set_top(142);
    for (CScriptContext& c : cscr_system.contexts) {
        cscr_context_reset(&c);
        engc_state_bank->shared_flags &= ~(kCscrSharedAuto | kCscrSharedSkip);
    }
    cscr_text_set_attr_b(cscr_system.contexts[0].attr_b[0]);
    cscr_text_set_attr_a(cscr_system.contexts[0].attr_a[0]);
    engc_part_fx_sub_stop(0);
    engc_part_fx_sub_stop(4);
    cscr_system.program_b_number = -1;
    memset(cscr_system.runaway, 0, sizeof cscr_system.runaway);
    memset(cscr_system.reserved, 0, sizeof cscr_system.reserved);
    cscr_system.reserved_word = 0;
}

void cscr_toasts_init() {
    memset(cscr_toasts, 0, sizeof cscr_toasts);
    const int32_t n = p2_data().toast_count;
    // Records past toast_count keep slot 0 from the memset. The slot picks the screen row as slot
    // % 3, so slot 4 goes to row 1.
    for (int32_t k = 0; k < n && k < kCscrToasts; k++) cscr_toasts[k].slot = (int16_t)k;
}

void cscr_program_set(void* block, uint64_t size) {
    cscr_text_layout_init();
    cscr_overlay_reset();
    if (cscr_system.program_a) gmem_free((void*)cscr_system.program_a);
    // Only program B is carried over the wipe, which also idles the contexts by zeroing their
    // modes. Without this copy its block could no longer be freed.
    const uint8_t* b = cscr_system.program_b;
    cscr_system = {};
    cscr_system.program_b = b;
    cscr_program_a_size = 0;
    cscr_text_set_attr_b(0);
    cscr_text_set_attr_a(0);
    if (!accept(block, size, "A")) return;
    cscr_system.program_a = (const uint8_t*)block;
    cscr_program_a_size = size;
}

void cscr_install_program_b(void* block, uint64_t size, int16_t number) {
    if (number < 0) return;   // the block stays the caller's
    if (engc_state_bank) engc_state_bank->program_number = number;
    if (cscr_system.program_b) gmem_free((void*)cscr_system.program_b);
    // Cleared before the check, so a refused block leaves program B absent instead of pointing at
    // freed memory.
    cscr_system.program_b = nullptr;
    cscr_program_b_size = 0;
    if (!accept(block, size, "B")) return;
    cscr_system.program_b = (const uint8_t*)block;
    cscr_program_b_size = size;
    cscr_system.program_b_number = number;
}

void cscr_program_free() {
    if (cscr_system.program_b) gmem_free((void*)cscr_system.program_b);
    cscr_system.program_b = nullptr;
    cscr_program_b_size = 0;
    if (cscr_system.program_a) gmem_free((void*)cscr_system.program_a);
    cscr_system.program_a = nullptr;
    cscr_program_a_size = 0;
    // The tasks go first, since the memset wipes the handles needed to free them.
    cscr_toast_free_tasks();
    memset(cscr_toasts, 0, sizeof cscr_toasts);
}

// Program A is searched first and hides a script of the same id in B. An unknown id gives offset
// 0, which cscr_context_start takes as nothing to run.
void cscr_program_lookup(int32_t id, uint32_t* offset, int32_t* selector) {
    if (program_find(cscr_system.program_a, id, offset)) {
        *selector = 0;
        return;
    }
    if (program_find(cscr_system.program_b, id, offset)) {
        *selector = 1;
        return;
    }
    *selector = 1;
    *offset = 0;
}

void c_script_run_all() {
    for (CScriptContext& c : cscr_system.contexts) c_script_step(&c);
}

bool cscr_script_runaway(int32_t id) {
    // Zero marks an empty slot, so id 0 never counts as stopped.
    for (int32_t e : cscr_system.runaway)
        if (id && e == id) return true;
    return false;
}

void cscr_context_reset(CScriptContext* ctx) {
    memset(ctx, 0, sizeof *ctx);
    ctx->char_wait = 2;
}

void cscr_context_reset_at(int32_t i) { cscr_context_reset(&cscr_system.contexts[i]); }

void cscr_context_start(CScriptContext* ctx, int32_t id, int32_t pos) {
    uint32_t offset = 0;
    int32_t selector = 0;
    if (!cscr_script_runaway(id)) cscr_program_lookup(id, &offset, &selector);
    ctx->script_id = id;
    ctx->start = offset;
    ctx->program = selector;
    if (offset != 0) {
        ctx->position = pos;
        ctx->mode = 1;
    } else {
        ctx->position = 0;
        ctx->mode = 0;
    }
}

// Leaves the runaway list alone, so an id listed there ends up in mode 0, while the start
// functions below clear it first.
void cscr_context_start_fresh(int32_t i, int32_t id, int32_t pos) {
    cscr_context_reset(&cscr_system.contexts[i]);
    cscr_context_start(&cscr_system.contexts[i], id, pos);
}

// The context is not reset here: input, flags and sub_state carry over into the new script.
void cscr_context_start_at(int32_t i, int32_t id, int32_t pos) {
    start_anew(i, id);
    cscr_context_start(&cscr_system.contexts[i], id, pos);
}

void cscr_context_start_label(int32_t i, int32_t id, int32_t label) {
    start_anew(i, id);
    cscr_context_reset(&cscr_system.contexts[i]);
    cscr_context_seek_label(&cscr_system.contexts[i], id, label);
}

void cscr_context_start_label_restore(int32_t i, int32_t id, int32_t label) {
    start_anew(i, id);
    cscr_context_reset(&cscr_system.contexts[i]);
    // Set after the reset, which would zero it, and before the scan, which reads it to decide
    // which colours to restore.
    cscr_system.contexts[i].sub_state = 3;
    cscr_context_seek_label(&cscr_system.contexts[i], id, label);
}

// A straight scan of the script: it stops on the message-begin command of the label, re-applying
// the text colour and caption commands it passes. A command that does not lie whole inside the
// program ends the script as its end command would.
void cscr_context_seek_label(CScriptContext* ctx, int32_t id, int32_t label) {
    // The second pass exists for a label the script lacks. With labels 4, 7 and 9 and a search for
    // 5, the first pass ends with first = 4 and the next one stops at 4. A script without labels
    // is left at position 0.
    int32_t target = label;
    for (;;) {
        cscr_context_start(ctx, id, 0);
        if (ctx->start == 0) return;
        int32_t first = -1;
        bool again = false;
        for (;;) {
            uint32_t len = 0;
            const uint8_t* p = cscr_next_command(ctx) ? command(ctx, &len) : nullptr;
            const uint16_t code = p ? cscr_u16(p + 2) : 2;
            if (code == 3 && len > 12) {
                // Returns without advancing, so the context stands on the message-begin command
                // itself. Labels are single bytes, so a target above 255 never matches.
                if (p[12] == target) return;
                if (first == -1) first = p[12];
            } else if (code == 2) {
                if (first >= 0) {
                    target = first;
                    again = true;
                } else {
                    cscr_context_start(ctx, id, 0);
                }
                break;
            } else if (code == 216 && len > 11) {
                if (ctx->sub_state == 3) cscr_text_set_colour(p + 8, 0);
            } else if (code == 1401 && len > 12) {
                char text[256];
                cscr_string(p + 12, len - 12, text, sizeof text);
                cscr_caption_set_text(cscr_operand(ctx, p[8]), text, p[9], ctx->sub_state == 3 ? p[10] : 5, p[11]);
            } else if (code == 1402 && len > 14) {
                cscr_caption_set_colour(cscr_operand(ctx, p[14]), cscr_u32(p + 8), 0);
            } else if (code == 1403 && len > 16) {
                cscr_caption_set_position(cscr_operand(ctx, p[16]), cscr_i16(p + 8), cscr_i16(p + 10), cscr_i16(p + 12),
                                          0);
            }
            cscr_advance(ctx, (int32_t)len);
        }
        if (!again) return;
    }
}

void cscr_context_clear_wait(int32_t) { engc_state_bank->shared_flags &= ~(kCscrSharedAuto | kCscrSharedSkip); }

void cscr_context_clear_state(int32_t i) { memset(cscr_system.contexts[i].input, 0, sizeof cscr_system.contexts[i].input); }

void cscr_context_set_flag8(int32_t i, int32_t v) {
    uint64_t& f = cscr_system.contexts[i].flags;
    f = v ? f | 1ull << 8 : f & ~(1ull << 8);
}

void cscr_set_rebuild_end(int32_t v) {
    uint64_t& f = cscr_system.contexts[0].flags;
    f = (v & 1) ? f | kCscrFlagRebuildEnd : f & ~kCscrFlagRebuildEnd;
}

int32_t cscr_context_busy(int32_t i) {
    const uint8_t m = cscr_system.contexts[i].mode;
    // A quiet mode is not enough: while the page's text is still appearing, the context counts as
    // busy. The page is shared, so the index does not affect that half.
    if ((m == 0 || m == 3 || m == 7 || m == 9) && cscr_text_page_done()) return 0;
    return 1;
}
