// Flow commands (the end of an entry, renaming it, jumping to another with the story events tied to
// them), the timed and player waits, the no-op and wait-state commands, and the commands that act on
// the contexts themselves: starting another with register values, waiting states, flag switches and
// the end of a skipping run.
#include <initializer_list>

#include "game/program0/commands.h"
#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/util/banks.h"
#include "game/util/file_calls.h"

namespace {

// Each row is a flag and the entry that sets it. A row with entry 0 is empty and is passed over,
// and the scan runs on after a match, so one entry can set several flags. n must not exceed the
// rows of the table.
void set_flags_of_rows(const int32_t (*rows)[2], int n, uint32_t entry) {
    for (int i = 0; i < n; i++)
        if (rows[i][1] && rows[i][1] == (int32_t)entry) app_set_flag(rows[i][0], 1);
}

void set_if(bool cond, std::initializer_list<int32_t> flags) {
    if (cond)
        for (int32_t f : flags) app_set_flag(f, 1);
}

// The story events of a jump, by its target and the entry it leaves.
void target_events(uint32_t target, uint32_t e) {
    // Most cases depend on both ends of the jump: leaving 20611 for 29999 sets 2217, while leaving
    // any entry not named there sets nothing. The case for 69902 looks at the target alone.
    switch (target) {
    case 29999:
        set_if(e == 20611, {2217});
        set_if(e == 20612, {2218});
        set_if(e == 21301, {2219});
        set_if(e == 21302, {2220});
        break;
    case 53202:
        set_if(e == 51902, {2261, 2262});
        set_if(e == 51703, {2260, 2262});
        break;
    case 53301: set_if(app_test_flag(1000) != 0, {2263}); break;
    case 53401: set_if(app_test_flag(1000) != 0, {2264}); break;
    case 69902: app_set_flag(2411, 1); break;
    case 70062: set_if(app_test_flag(1201) && (e == 71100 || e == 71199), {2214}); break;
    case 70098:
        // Here a row's first column is the entry being left and its second the flag to set. When
        // entry 70098 itself ends, mscr_cmd_end_script reads the same rows and turns each
        // second-column flag that is set into the third-column flag.
        for (const auto& row : p0_data().chained_events)
            if (row[0] && row[0] == (int32_t)e) app_set_flag(row[1], 1);
        break;
    case 70145:
        set_if(e == 70144, {2265, 1230});
        set_if(e == 70135 || e == 70137, {1231});
        break;
    default: break;
    }
}

void end_stubs() {
    gutil_stub_int_c(0, 20);
    gutil_stub_int_c(1, 20);
}

}  // namespace

int32_t mscr_cmd_end_script(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::None)) return 0;
    // State 0 makes mscr_cmd_start_context no longer count this context as running its entry.
    // ctx->entry keeps its value, and the event lookups below rely on it.
    ctx->state = 0;
    const P0Data& d = p0_data();
    for (const auto& row : d.entry_events) {
        if (!row[1] || row[1] != (int32_t)ctx->entry) continue;
        // Entry 53401 ignores the flag in its row: variable 1 decides, with 1 giving 2228 and any
        // other value 2227.
        if (ctx->entry == 53401) app_set_flag(app_get_var(1) == 1 ? 2228 : 2227, 1);
        else app_set_flag(row[0], 1);
    }
    if (ctx->entry == 70098)
        for (const auto& row : d.chained_events)
            if (app_test_flag(row[1])) app_set_flag(row[2], 1);
    end_stubs();
    return 0;
}

int32_t mscr_cmd_set_entry(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 8, MscrGuard::None);
    if (!c) return 0;
    ctx->entry = mscr_u32(c, 4);
    // Variable 32 keeps the last nonzero entry set here, since renaming to 0 leaves it alone.
    if (ctx->entry) app_set_var(32, (int32_t)ctx->entry);
    // Only the first matching row counts, unlike set_flags_of_rows, which goes through the whole
    // table.
    for (const auto& row : p0_data().rename_events)
        if (row[1] && row[1] == (int32_t)ctx->entry) {
            app_set_flag(row[0], 1);
            break;
        }
    return 0;
}

int32_t mscr_cmd_jump_entry(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 8, MscrGuard::Window);
    if (!c) return 0;
    const uint32_t target = mscr_u32(c, 4);
    const P0Data& d = p0_data();
    // The events are keyed by the entry being left, so they run while ctx->entry still holds it,
    // before mscr_context_start is given the target.
    set_flags_of_rows(d.jump_events, 10, ctx->entry);
    set_flags_of_rows(d.entry_events, 29, ctx->entry);
    target_events(target, ctx->entry);
    // Both ends are included, so eight flags are cleared, among them 1230 and 1231, which jumps to
    // 70145 can set.
    if (target == 70011)
        for (int32_t f = 1230; f <= 1237; f++) app_clear_flag(f);
    mscr_context_start(ctx, target, 0);
    end_stubs();
    return 0;
}

int32_t mscr_cmd_wait_frames(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::Window);
    if (!c) return 0;
    const uint16_t n = mscr_u16(c, 4);
    ctx->wait_count = 0;
    ctx->wait_limit = n;
    // While skipping, the count and limit are already written but state 2 is not entered, so the
    // command starts no wait.
    if (mscr_skipping()) return 1;
    // A skip request replaces the limit with the result of mscr_frames, unless the no-hurry or the
    // pause request flag is also set; then the full n stands.
    if (mscr_bit(ctx, kFlagSkipRequest) && !mscr_bit(ctx, kFlagNoHurry) && !mscr_bit(ctx, kFlagPauseRequest))
        ctx->wait_limit = (uint16_t)mscr_frames(ctx, n);
    ctx->state = 2;
    return 1;
}

int32_t mscr_cmd_wait_click(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 7, MscrGuard::Window);
    if (!c) return 0;
    // Skipping leaves before anything is stored, whereas mscr_cmd_wait_frames records its limit
    // first.
    if (mscr_skipping()) return 0;
    // Only the low three bits count, and 0 becomes 1, so the field receives 1 to 7: a byte of 8
    // gives 1, a byte of 10 gives 2.
    const uint8_t kind = c[6] & 7;
    mscr_field_set(ctx, 20, 3, kind ? kind : 1);
    ctx->window_x = mscr_page_cursor_x();
    ctx->window_y = mscr_page_cursor_y();
    ctx->state = 3;
    ctx->wait_count = 0;
    ctx->wait_limit = mscr_u16(c, 4);
    return 1;
}

int32_t mscr_cmd_hold(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::None)) return 0;
    // This is the state a guard sets, but here the position is already past the command, so it is
    // not run again. Skipping changes only the return value, not the state.
    ctx->state = 12;
    return mscr_skipping() ? 0 : 1;
}

int32_t mscr_cmd_noop(ModeScriptContext* ctx) {
    // The result can be ignored because the answer is 0 either way; the window guard can still
    // hold the script here while text is pending.
    mscr_enter(ctx, 4, MscrGuard::Window);
    return 0;
}

int32_t mscr_cmd_slot_wait(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::Window);
    if (!c) return 0;
    // The byte goes through mscr_operand here, while mscr_cmd_slot_halt and mscr_cmd_slot_resume
    // store it as it stands.
    ctx->wait_slot = (uint16_t)mscr_operand(ctx, c[4]);
    ctx->state = 10;
    return 0;
}

int32_t mscr_cmd_slot_halt(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::Window);
    if (!c) return 0;
    ctx->wait_slot = c[4];
    ctx->state = 14;
    return 0;
}

int32_t mscr_cmd_slot_resume(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::Window);
    if (!c) return 0;
    ctx->wait_slot = c[4];
    ctx->state = 15;
    return 0;
}

int32_t mscr_cmd_music_wait(ModeScriptContext* ctx) {
    // mscr_enter has to be the first operand: it steps past the command even when skipping then
    // keeps state 13 from being set.
    if (mscr_enter(ctx, 4, MscrGuard::Window) && !mscr_skipping()) ctx->state = 13;
    return 0;
}

int32_t mscr_cmd_start_context(ModeScriptContext* ctx) {
    // The 24 bytes cover the entry in bytes 4 to 7 and four 32-bit register values in bytes 8 to
    // 23.
    const uint8_t* c = mscr_enter(ctx, 24, MscrGuard::Window);
    if (!c) return 0;
    const uint32_t entry = mscr_u32(c, 4);
    // With this flag set, an entry already active in another context is not started a second time.
    // The calling context is left out of the test, so a script can start its own entry again.
    if (mscr_system.mscr_skip_flag2)
        for (const ModeScriptContext& o : mscr_system.contexts)
            if (&o != ctx && o.state && o.entry == entry) return 0;
    const int32_t i = mscr_first_idle();
    // When no context is idle the command has already been stepped past, so the start is dropped
    // and not tried again.
    if (i < 0) return 0;
    // The script's start, not the program's: an entry stopped for running on stays stopped.
    mscr_context_reset(mscr_context(i));
    mscr_context_start(mscr_context(i), entry, 0);
    // The registers are filled last, after the reset and the start, so neither can overwrite the
    // values passed in. Register 3 comes from bytes 20 to 23.
    for (int r = 0; r < 4; r++) mscr_context(i)->regs[r] = (int32_t)mscr_u32(c, 8 + 4 * r);
    return 0;
}

int32_t mscr_cmd_wait_slot(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 6, MscrGuard::Window);
    if (!c) return 0;
    // The slot number is 16 bits wide here, not the single byte that the other slot commands read.
    ctx->wait_slot = mscr_u16(c, 4);
    ctx->state = 22;
    return 0;
}

int32_t mscr_cmd_state21(ModeScriptContext* ctx) {
    if (mscr_enter(ctx, 4, MscrGuard::Window)) ctx->state = 21;
    return 0;
}

int32_t mscr_cmd_lock_input(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::Window);
    if (c) mscr_bit_set(ctx, kFlagInputLocked, c[4] != 0);
    return 0;
}

int32_t mscr_cmd_set_flag17(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 5, MscrGuard::None);
    // Only bit 0 decides, so a byte of 2 clears the flag; mscr_cmd_lock_input takes any nonzero
    // byte as on.
    if (c) mscr_bit_set(ctx, kFlagNoHurry, c[4] & 1);
    return 0;
}

int32_t mscr_cmd_end_skip(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::Pending)) return 0;
    // The request bit belongs to this context and is cleared in every case, while mscr_skip_flag
    // is shared through mscr_system. The return is 1 only when that shared flag was set and has
    // just been cleared.
    mscr_bit_set(ctx, kFlagSkipRequest, false);
    if (!mscr_system.mscr_skip_flag) return 0;
    mscr_system.mscr_skip_flag = 0;
    return 1;
}

int32_t mscr_cmd_log_clear(ModeScriptContext* ctx) {
    if (mscr_enter(ctx, 4, MscrGuard::None)) mscr_log_clear();
    return 0;
}

int32_t mscr_cmd_inert(ModeScriptContext* ctx) {
    // The command must be at least 9 bytes long, though none of its operands is read.
    mscr_enter(ctx, 9, MscrGuard::Window);
    return 0;
}

int32_t mscr_cmd_noop_unguarded(ModeScriptContext* ctx) {
    // With no guard this one is stepped past even while text is pending, where mscr_cmd_noop can
    // be held.
    mscr_enter(ctx, 4, MscrGuard::None);
    return 0;
}
