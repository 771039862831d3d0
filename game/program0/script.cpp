// The script system's records, program images, bounded command reads, dispatch, context
// operations, requests of the play screen, the text log ring and the save image's part.
#include "game/program0/script.h"

#include <cstring>

#include "game/foundation/heaps.h"
#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/util/banks.h"
#include "game/util/mode_frame.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

// Runs ten script contexts over one program image held in memory. mscr_start looks up an entry's
// code offset in the image and sets the context's state to 1; mscr_step_all then steps the
// contexts in turn, and mscr_dispatch_command hands their commands to the handlers listed in
// p0_data(). Command reads are checked against program_size, and a bad command stops its context.
// The functions share mscr_system, so an image must be put in a slot and selected before an entry
// can start. A save holds the contexts, the log and the page, but not the program.
ModeScriptSystem mscr_system;
WindowTextArea mscr_log;
int32_t mscr_current_context;
uint32_t mscr_command_runs[kMscrCommandNumbers];

namespace {

// The image offset of the context's position, or -1 outside the image.
int64_t image_offset(const ModeScriptContext* ctx) {
    if (!mscr_system.program) return -1;
    // Added in 64 bits, so a code_base and pos that together pass 32 bits count as outside instead
    // of wrapping back into the image.
    const uint64_t at = (uint64_t)ctx->code_base + ctx->pos;
    return at < mscr_system.program_size ? (int64_t)at : -1;
}

}  // namespace

bool mscr_skip_unread_option() {
    return app_settings_block && (((const uint8_t*)app_settings_block)[183] & 1);
}

// Makes the context idle but keeps its entry, which mscr_stop_runaway still has to record. The
// stopped mark keeps mscr_first_idle from offering the context.
void mscr_stop(ModeScriptContext* ctx, const char* why) {
    plt_log("p0: script entry %u stopped at offset %u: %s", (unsigned)ctx->entry, (unsigned)ctx->pos, why);
    ctx->state = 0;
    ctx->phase = ctx->phase2 = ctx->phase3 = 0;
    const ptrdiff_t i = ctx - mscr_system.contexts;
    if (i >= 0 && i < kMscrContexts) mscr_system.stopped[i] = 1;
}

void mscr_stop_runaway(ModeScriptContext* ctx) {
    mscr_stop(ctx, "the context runs on without yielding; the scripts do not start its entry again");
    const ptrdiff_t i = ctx - mscr_system.contexts;
    if (i >= 0 && i < kMscrContexts) mscr_system.runaway[i] = ctx->entry;
}

bool mscr_entry_runaway(uint32_t entry) {
    // 0 marks an empty place in runaway, so entry 0 must not match it.
    for (uint32_t e : mscr_system.runaway)
        if (entry && e == entry) return true;
    return false;
}

uint32_t mscr_bytes_left(const ModeScriptContext* ctx) {
    const int64_t at = image_offset(ctx);
    return at < 0 ? 0 : mscr_system.program_size - (uint32_t)at;
}

// The pointer is not checked against the image's size; callers test mscr_bytes_left before reading
// through it.
uint8_t* mscr_command_ptr(ModeScriptContext* ctx) {
    return mscr_system.program ? mscr_system.program + ctx->code_base + ctx->pos : nullptr;
}

// A command is 0xFF, its total length, a 16-bit little-endian number, then operands. With 10 bytes
// left, a length of 8 passes for need 8 and fails for need 9, and a length of 12 stops the
// context. The first test comes first because c[1] may be read only once four bytes are known to
// be there.
const uint8_t* mscr_command(ModeScriptContext* ctx, uint32_t need) {
    const uint32_t left = mscr_bytes_left(ctx);
    const uint8_t* c = mscr_command_ptr(ctx);
    if (left < 4 || c[0] != 0xFF) {
        mscr_stop(ctx, "a command runs past the end of the image");
        return nullptr;
    }
    if (c[1] < 4 || c[1] > left) {
        mscr_stop(ctx, c[1] < 4 ? "a command's length is below 4" : "a command runs past the end of the image");
        return nullptr;
    }
    if (c[1] < need) {
        mscr_stop(ctx, "a command's operands run past its length");
        return nullptr;
    }
    return c;
}

void mscr_advance(ModeScriptContext* ctx, int32_t n) { ctx->pos += (uint32_t)n; }

uint32_t mscr_skip_command(ModeScriptContext* ctx) {
    if (const uint8_t* c = mscr_command(ctx, 4)) mscr_advance(ctx, c[1]);
    return 0;
}

// Moves pos onto the next 0xFF, or returns null and leaves pos alone if there is none. Text is
// stored inverted, so 0xFF would be a zero character and is free to mark commands. If pos is
// already on a command it does not move, so a loop must advance past each command before scanning
// again.
uint8_t* mscr_scan_command(ModeScriptContext* ctx) {
    const uint32_t left = mscr_bytes_left(ctx);
    const uint8_t* p = mscr_command_ptr(ctx);
    uint32_t n = 0;
    while (n < left && p[n] != 0xFF) n++;
    if (n == left) return nullptr;
    mscr_advance(ctx, (int32_t)n);
    return mscr_command_ptr(ctx);
}

// Operands 201 to 204 name registers: 203 gives regs[2], while 200 and 205 stand for themselves.
int32_t mscr_operand(const ModeScriptContext* ctx, int32_t v) { return v >= 201 && v <= 204 ? ctx->regs[v - 201] : v; }

// Finds the close matching a block whose opening command was already passed; left unpassed, it
// would count as nested. If one inner block follows, depth goes to 1, back to 0 at the inner
// close, and the next close ends the search. pos is left on that close, not after it. A missing
// close gives null without stopping the context; a malformed command stops it.
uint8_t* mscr_skip_block(ModeScriptContext* ctx, int32_t open, int32_t close) {
    int32_t depth = 0;
    for (;;) {
        if (!mscr_scan_command(ctx)) return nullptr;
        const uint8_t* c = mscr_command(ctx, 4);
        if (!c) return nullptr;
        const int32_t num = mode_read_u16le(c + 2);
        if (num == open) depth++;
        if (num == close) {
            if (depth == 0) return mscr_command_ptr(ctx);
            depth--;
        }
        mscr_advance(ctx, c[1]);
    }
}

// The table starts at byte 8, with eight bytes an entry: the number, then the code offset from the
// image's start. A 40-byte image has room for (40 - 8) / 8 = 4. The first match decides, even if
// its offset is bad. 0 means not found, as the header lies at that offset.
uint32_t mscr_find_entry(uint32_t entry) {
    const uint8_t* p = mscr_system.program;
    const uint32_t size = mscr_system.program_size;
    if (!p || size < 8) return 0;
    const int64_t count = (int32_t)mode_read_u32(p + 4), fits = (size - 8) / 8;
    // A negative count fits no better than a large one: either is searched as far as the image holds entries.
    const bool misfit = count < 0 || count > fits;
    if (misfit)
        plt_log("p0: the script program's %lld entries do not fit in its %u bytes", (long long)count, (unsigned)size);
    for (int64_t i = 0; i < (misfit ? fits : count); i++) {
        if (mode_read_u32(p + 8 + 8 * i) != entry) continue;
        const uint32_t at = mode_read_u32(p + 12 + 8 * i);
        if (at < size) return at;
        plt_log("p0: script entry %u's code offset %u lies past the image (%u bytes)", (unsigned)entry, (unsigned)at,
                (unsigned)size);
        return 0;
    }
    return 0;
}

// Nonzero ends the frame, which a malformed command does too. Command 1204 is sought in the group
// numbered 12, up to the null handler that ends its list. A number without a record is stepped
// over by its length, and the script goes on.
uint32_t mscr_dispatch_command(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_command(ctx, 4);
    if (!c) return 1;
    const int32_t num = mode_read_u16le(c + 2);
    const ModeCommandGroup* groups = p0_data().command_groups;
    for (int g = 0; groups && g < kMscrCommandGroups; g++) {
        if (groups[g].group != num / 100) continue;
        for (const ModeCommandRecord* r = groups[g].handlers; r && r->handler; r++)
            if (r->number == (uint32_t)num) {
                // The number comes from the image and can be as high as 65535, past the 1800
                // counters.
                if (num < kMscrCommandNumbers) mscr_command_runs[num]++;
                return r->handler(ctx) != 0;
            }
        break;
    }
    mscr_skip_command(ctx);
    return 0;
}

void mscr_context_reset(ModeScriptContext* ctx) {
    memset(ctx, 0, sizeof *ctx);
    ctx->char_wait = 2;
}

void mscr_context_reset_at(int32_t i) {
    if (i >= 0 && i < kMscrContexts) mscr_context_reset(mscr_context(i));
}

// start_pos counts from the entry's code, not the image's start. A missing or runaway entry leaves
// the context idle with entry set. The other fields keep their values, so a fresh start needs
// mscr_context_reset first.
void mscr_context_start(ModeScriptContext* ctx, uint32_t entry, uint32_t start_pos) {
    ctx->entry = entry;
    ctx->code_base = mscr_entry_runaway(entry) ? 0 : mscr_find_entry(entry);
    if (ctx->code_base) {
        ctx->pos = start_pos;
        ctx->state = 1;
    } else {
        ctx->pos = 0;
        ctx->state = 0;
    }
}

namespace {

// The program starts context i on the entry anew: the context and the entry are no longer stopped.
void start_anew(int32_t i, uint32_t entry) {
    mscr_system.stopped[i] = 0;
    mscr_system.runaway[i] = 0;
    // mscr_entry_runaway searches the whole array, so the entry must be cleared from the other
    // contexts' places as well.
    for (uint32_t& e : mscr_system.runaway)
        if (e == entry) e = 0;
    mscr_context_reset(mscr_context(i));
}

}  // namespace

void mscr_start(int32_t i, uint32_t entry, uint32_t start_pos) {
    if (i < 0 || i >= kMscrContexts) return;
    // Has to come first: mscr_context_start refuses an entry still marked as runaway.
    start_anew(i, entry);
    mscr_context_start(mscr_context(i), entry, start_pos);
}

void mscr_start_at_line(int32_t i, uint32_t entry, int32_t line) {
    if (i < 0 || i >= kMscrContexts) return;
    start_anew(i, entry);
    mscr_context_start_at_line(mscr_context(i), entry, line);
}

void mscr_context_start_at_line(ModeScriptContext* ctx, uint32_t entry, int32_t line) {
    for (int pass = 0; pass < 2; pass++) {
        int32_t first_line = -1;
        mscr_context_start(ctx, entry, 0);
        if (!ctx->state) return;
        for (;;) {
            if (!mscr_scan_command(ctx)) break;
            const uint8_t* c = mscr_command_ptr(ctx);
            const uint32_t left = mscr_bytes_left(ctx);
            // Tested here and not through mscr_command, which would stop the context; a bad
            // command just ends this pass.
            if (left < 4 || c[1] < 4 || c[1] > left) break;
            const int32_t num = mode_read_u16le(c + 2);
            if (num == 3 && c[1] > 8) {
                if (c[8] == line) return;
                if (first_line < 0) first_line = c[8];
            }
            if (num == 2) break;
            mscr_advance(ctx, c[1]);
        }
        if (first_line < 0) break;
        line = first_line;
    }
    mscr_context_start(ctx, entry, 0);
}

// Contexts run in rising order: if context 2 starts context 5, that one is stepped in the same
// call, while context 1 waits for the next.
void mscr_step_all() {
    for (int32_t i = 0; i < kMscrContexts; i++) {
        mscr_current_context = i;
        mscr_context_step(mscr_context(i));
    }
}

bool mscr_context_idle(int32_t i) { return mscr_context(i)->state == 0; }

// A context stopped by a fault has state 0 as well; the stopped mark tells it from a free one.
int32_t mscr_first_idle() {
    for (int32_t i = 0; i < kMscrContexts; i++)
        if (mscr_context_idle(i) && !mscr_system.stopped[i]) return i;
    return -1;
}

bool mscr_any_busy() {
    for (const ModeScriptContext& c : mscr_system.contexts)
        if (c.state && c.entry) return true;
    return false;
}

// False only when the state is 0, 3, 7 or 9 and the page is complete, so even an idle context
// counts as waiting while the page is unfinished.
bool mscr_context_waiting(int32_t i) {
    const uint8_t s = mscr_context(i)->state;
    return !((s == 0 || s == 3 || s == 7 || s == 9) && mscr_page_is_complete());
}

bool mscr_context0_in_state26() { return mscr_context(0)->state == 26; }

bool mscr_any_choice_open() {
    for (const ModeScriptContext& c : mscr_system.contexts)
        if (mscr_bit(&c, kFlagChoiceOpen)) return true;
    return false;
}

// An open choice in whichever context blocks skipping, not just one in context i.
bool mscr_can_skip(int32_t i) {
    const ModeScriptContext* c = mscr_context(i);
    return !mscr_bit(c, kFlagMapShown) && (mscr_bit(c, kFlagReadBefore) || mscr_skip_unread_option()) &&
           !mscr_any_choice_open() && c->state != 9;
}

uint32_t mode_window_word8(int32_t i) { return mscr_context(i)->entry; }
bool mode_window_flag62(int32_t i) { return mscr_bit(mscr_context(i), kFlagMapShown); }
bool mode_window_flag63(int32_t i) { return mscr_bit(mscr_context(i), kFlagBit63); }
bool mscr_skip_requested(int32_t i) { return mscr_bit(mscr_context(i), kFlagSkipRequest); }
void mscr_set_flag8(int32_t i, int32_t b) { mscr_bit_set(mscr_context(i), kFlagRelease, b != 0); }
void mscr_set_flag62(int32_t i, int32_t b) { mscr_bit_set(mscr_context(i), kFlagMapShown, b & 1); }
void mscr_set_flag63(int32_t i, int32_t b) { mscr_bit_set(mscr_context(i), kFlagBit63, b & 1); }
void mscr_set_regs(int32_t i, const int32_t values[4]) { memcpy(mscr_context(i)->regs, values, 16); }

void mscr_set_buttons(int32_t i, const int32_t values[16]) {
    if (!mscr_bit(mscr_context(i), kFlagInputLocked)) memcpy(mscr_context(i)->buttons, values, 64);
}

void mscr_clear_buttons(int32_t i) { memset(mscr_context(i)->buttons, 0, 64); }
void mscr_set_skip_flag(uint8_t v) { mscr_system.mscr_skip_flag = v; }
bool mscr_get_skip_flag() { return mscr_system.mscr_skip_flag != 0; }
void mscr_set_skip_flag2(uint8_t v) { mscr_system.mscr_skip_flag2 = v; }

bool mscr_skip_request_taken() {
    const ModeScriptContext* c = mscr_context(0);
    return (mscr_bit(c, kFlagReadBefore) || mscr_skip_unread_option()) && !mscr_bit(c, kFlagNoHurry);
}

// Clearing the pause bit tells this request from mscr_request_pause, which sets both bits. A
// refused request changes neither and only plays the sound.
void mscr_request_skip() {
    ModeScriptContext* c = mscr_context(0);
    if (mscr_skip_request_taken()) {
        mscr_bit_set(c, kFlagSkipRequest, true);
        mscr_bit_set(c, kFlagPauseRequest, false);
    } else {
        gutil_se_play_05(1);
    }
}

void mscr_request_pause() {
    mscr_bit_set(mscr_context(0), kFlagSkipRequest, true);
    mscr_bit_set(mscr_context(0), kFlagPauseRequest, true);
}

void mscr_open_log_view() {
    if (mscr_log_count() <= 0) gutil_se_play_05(1);
    else mscr_open_log_view_suspended(nullptr);
}

// With head 16380 and tail 5 the difference is -16375, and adding 16384 gives 9 messages.
int32_t mscr_log_count() {
    const int32_t n = mscr_log.log_tail - mscr_log.log_head;
    return mscr_log.log_head > mscr_log.log_tail ? n + kMscrLogSlots : n;
}

void mscr_log_clear() { mscr_log.log_tail = mscr_log.log_head = 0; }

// The tail is the next place to write and the head the oldest message. Equal indices mean an empty
// log, so when the tail catches up the head moves on and the oldest message is dropped: the ring
// holds 16383 at most.
void mscr_log_push(int32_t entry, uint8_t line) {
    // Indices from a restored save are taken modulo the ring.
    const auto wrap = [](int32_t v) { return (int16_t)(((v % kMscrLogSlots) + kMscrLogSlots) % kMscrLogSlots); };
    mscr_log.log_tail = wrap(mscr_log.log_tail);
    mscr_log.log_head = wrap(mscr_log.log_head);
    mscr_log.log_entries[mscr_log.log_tail] = entry;
    mscr_log.log_lines[mscr_log.log_tail] = line;
    mscr_log.log_tail = wrap(mscr_log.log_tail + 1);
    if (mscr_log.log_tail == mscr_log.log_head) mscr_log.log_head = wrap(mscr_log.log_head + 1);
}

size_t mscr_snapshot_size() { return sizeof mscr_system.contexts + sizeof mscr_log + sizeof mscr_page; }

void mscr_snapshot(uint8_t* dest) {
    memcpy(dest, mscr_system.contexts, sizeof mscr_system.contexts);
    ModeScriptContext* c0 = (ModeScriptContext*)dest;
    // The contexts come first in the copy, so this clears the request in the saved context 0 while
    // the running one keeps it.
    c0->flags &= ~(1ull << kFlagSkipRequest);
    memcpy(dest + sizeof mscr_system.contexts, &mscr_log, sizeof mscr_log);
    mscr_page_save(dest + sizeof mscr_system.contexts + sizeof mscr_log);
}

// Reads the blocks in the order mscr_snapshot wrote them. Busy contexts are then restarted from
// their saved line label, with code_base and pos worked out anew from the selected program, so
// that program must be selected before the call.
void mscr_restore(const uint8_t* src) {
    memcpy(mscr_system.contexts, src, sizeof mscr_system.contexts);
    memcpy(&mscr_log, src + sizeof mscr_system.contexts, sizeof mscr_log);
    mscr_page_restore(src + sizeof mscr_system.contexts + sizeof mscr_log);
    mscr_bit_set(mscr_context(0), kFlagSkipRequest, false);
    // Pointers and ring indices of a save are not trusted: the flag lists are dropped, the view's
    // stop position with them, and the indices kept inside the ring.
    mscr_log.log_stop = nullptr;
    mscr_log.log_tail = (int16_t)(((mscr_log.log_tail % kMscrLogSlots) + kMscrLogSlots) % kMscrLogSlots);
    mscr_log.log_head = (int16_t)(((mscr_log.log_head % kMscrLogSlots) + kMscrLogSlots) % kMscrLogSlots);
    for (ModeScriptContext& c : mscr_system.contexts) {
        c.flag_list = nullptr;
        c.flag_list_count = 0;
        if (c.style_depth < 0 || c.style_depth > 255) c.style_depth = 0;
    }
    mscr_page_new();
    // The loaded contexts start anew: no fault of the ones they replace stops them.
    memset(mscr_system.stopped, 0, sizeof mscr_system.stopped);
    // Must precede the loop below, since mscr_context_start would leave an entry still marked here
    // idle.
    memset(mscr_system.runaway, 0, sizeof mscr_system.runaway);
    for (ModeScriptContext& c : mscr_system.contexts) {
        if (!c.state || !c.entry) continue;
        int32_t regs[4];
        memcpy(regs, c.regs, sizeof regs);
        mscr_context_start_at_line(&c, c.entry, (int32_t)mscr_line_label(&c));
        memcpy(c.regs, regs, sizeof regs);
    }
}

void mode_store_pair_twice(int32_t x, int32_t y) {
    mscr_page_set_offset(x, y);
    mode_choice_set_origin(x, y);
}

uint16_t mode_read_u16le(const uint8_t* p) { return (uint16_t)(p[0] + 256 * p[1]); }

// The copy allows p any alignment; the value is taken in the machine's own byte order.
uint32_t mode_read_u32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Copies the slot's pointer and size as they are now, so an image put in the slot later runs only
// after another select.
void mode_select_entry_ptr(int32_t slot) {
    if (slot < 0 || slot > 1) return;
    mscr_system.program = mscr_system.program_slots[slot];
    mscr_system.program_size = mscr_system.program ? mscr_system.slot_sizes[slot] : 0;
}

// The slot takes ownership: image must come from the gmem heap, because it is freed with gmem_free
// when the slot is refilled or the system released.
void mscr_set_program_slot(int32_t slot, void* image, uint32_t size) {
    if (slot < 0 || slot > 1) return;
    if (mscr_system.program_slots[slot]) gmem_free(mscr_system.program_slots[slot]);
    mscr_system.program_slots[slot] = (uint8_t*)image;
    mscr_system.slot_sizes[slot] = image ? size : 0;
}

void mscr_system_release() {
    // Only a second pointer to a slot's image, so it is cleared and not freed.
    mscr_system.program = nullptr;
    mscr_system.program_size = 0;
    for (int slot = 0; slot < 2; slot++) {
        if (mscr_system.program_slots[slot]) gmem_free(mscr_system.program_slots[slot]);
        mscr_system.program_slots[slot] = nullptr;
        mscr_system.slot_sizes[slot] = 0;
    }
}

void mscr_system_boot_reset() {
    // Frees the images before the memset wipes the pointers to them.
    mscr_system_release();
    memset(&mscr_system, 0, sizeof mscr_system);
    memset(&mscr_log, 0, sizeof mscr_log);
    scr_windows_reset();
}
