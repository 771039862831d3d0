// The message commands (text begin, message begin, page break, message end) with the text
// pre-scan.
#include <cstring>

#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/program0/script.h"
#include "game/util/banks.h"

namespace {

// Both message and text commands start here. The 8-bit field at 23 goes back to zero because
// mscr_cmd_page_break adds one to it for each break it counts.
void open_text(ModeScriptContext* c) {
    mscr_bit_set(c, kFlagTextOn, true);
    mscr_field_set(c, 23, 8, 0);
    mscr_bit_set(c, kFlagRevealed, false);
}

void mark_here(ModeScriptContext* c) {
    c->window_x = mscr_page_cursor_x();
    c->window_y = mscr_page_cursor_y();
}

}  // namespace

// Returns the largest text size ahead, starting from the size now on the stack, so the caller can
// fit the line before drawing. It moves the context it is given, so callers pass a copy. With a
// starting size of 0, sizes 3 then -2 give 3.
int8_t mscr_text_prescan(ModeScriptContext* copy) {
    const int16_t depth = copy->style_depth >= 0 && copy->style_depth < 256 ? copy->style_depth : 0;
    int8_t s = copy->size_stack[depth];
    static const int32_t kBlocks[4][2] = {{106, 107}, {108, 109}, {112, 113}, {114, 115}};
    for (;;) {
        if (!mscr_scan_command(copy)) return s;
        const uint8_t* c = mscr_command(copy, 4);
        if (!c) return s;
        const int32_t num = mode_read_u16le(c + 2);
        mscr_advance(copy, c[1]);
        if (num == 2 || num == 4 || num == 105 || num == 204) return s;
        // Only four bytes were asked for, so the length in c[1] must show that a fifth exists
        // before c[4] is read.
        if (num == 205 && c[1] > 4) {
            const int8_t m = (int8_t)c[4];
            if (m >= -10 && m <= 10 && m > s) s = m;
        }
        // A block whose condition fails is skipped, so sizes inside it do not count.
        for (const auto& b : kBlocks)
            if (num == b[0] && !mscr_block_condition(copy, c) && !mscr_skip_block(copy, b[0], b[1])) return s;
    }
}

// Returns 0 if a comes first, 1 if b does, and -1 if command 2 or the end of the scan comes before
// either. The caller's position stays put.
int8_t mscr_scan_first_of(ModeScriptContext* ctx, int32_t a, int32_t b) {
    ModeScriptContext copy = *ctx;
    for (;;) {
        if (!mscr_scan_command(&copy)) return -1;
        const uint8_t* c = mscr_command(&copy, 4);
        if (!c) return -1;
        const int32_t num = mode_read_u16le(c + 2);
        if (num == a) return 0;
        if (num == b) return 1;
        if (num == 2) return -1;
        mscr_advance(&copy, c[1]);
    }
}

void mscr_text_newline(ModeScriptContext* ctx) {
    switch (mscr_output_mode(ctx)) {
    case 0:
        // The bound leaves room for the terminator: at length 1021 the newline goes to index 1021
        // and the zero to 1022. When the plain text is full, the page still gets its newline.
        if (mscr_plain_lines <= 2 && mscr_plain_len <= 1021) {
            mscr_plain_text[mscr_plain_len++] = '\n';
            mscr_plain_text[mscr_plain_len] = 0;
            mscr_plain_lines++;
        }
        mscr_page_newline();
        break;
    case 1: mode_choice_newline(); break;
    default: break;
    }
    mscr_bit_set(ctx, kFlagTextPending, true);
}

int32_t mscr_cmd_text_begin(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_command(ctx, 8);
    if (!c) return 1;
    const int16_t x = (int16_t)mode_read_u16le(c + 4), y = (int16_t)mode_read_u16le(c + 6);
    mscr_advance(ctx, c[1]);
    // Copied after the advance, so the pre-scan starts at the text that follows this command.
    ModeScriptContext copy = *ctx;
    open_text(ctx);
    // -1000 means keep the current position on that axis; message begin has no such value.
    if (x != -1000) mscr_page_set_margin_x(x);
    if (y != -1000) mscr_page_set_top_y(y);
    mscr_page_fit_line(mscr_text_prescan(&copy));
    return 0;
}

int32_t mscr_cmd_message_begin(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_command(ctx, 10);
    if (!c) return 1;
    const int16_t x = (int16_t)mode_read_u16le(c + 4), y = (int16_t)mode_read_u16le(c + 6);
    const uint8_t line = c[8], options = c[9];
    mscr_advance(ctx, c[1]);
    // Must come before the skip checks below, which depend on it. The pair flag is set by
    // mscr_cmd_message_end.
    mscr_bit_set(ctx, kFlagReadBefore, app_test_pair_flag((int32_t)ctx->entry, line) != 0);
    if (mscr_bit(ctx, kFlagSkipRequest) && !mscr_bit(ctx, kFlagPauseRequest) && !mscr_bit(ctx, kFlagReadBefore) &&
        !mscr_skip_unread_option())
        mscr_bit_set(ctx, kFlagSkipRequest, false);
    ModeScriptContext copy = *ctx;
    open_text(ctx);
    mscr_last_message_entry = (int32_t)ctx->entry;
    mscr_last_message_line = line;
    mscr_field_set(ctx, 55, 7, line & 0x7F);
    mscr_bit_set(ctx, kFlagDontLog, options & 1);
    mscr_page_set_margin_x(x);
    mscr_page_set_top_y(y);
    mscr_page_fit_line(mscr_text_prescan(&copy));
    mscr_plain_clear();
    if (ctx->entry == 40151 && line == 14) app_set_flag(2242, 1);
    else if (ctx->entry == 70021 && line == 57) app_set_flag(2252, 1);
    // Skipping survives only if the message was read or unread skipping is on, and command 102
    // does not turn up before command 4.
    if (mscr_system.mscr_skip_flag) {
        if (mscr_bit(ctx, kFlagReadBefore) || mscr_skip_unread_option()) {
            if (mscr_scan_first_of(ctx, 102, 4) == 0) mscr_system.mscr_skip_flag = 0;
        } else {
            mscr_system.mscr_skip_flag = 0;
        }
    }
    ctx->state = 34;
    ctx->phase = ctx->phase2 = ctx->phase3 = 0;
    return 1;
}

// Repeats only the layout half of message begin: no read flag, skip handling, event flags or state
// change, and it returns 0 instead of 1.
int32_t mscr_replay_message_begin(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_command(ctx, 10);
    if (!c) return 1;
    const int16_t x = (int16_t)mode_read_u16le(c + 4), y = (int16_t)mode_read_u16le(c + 6);
    mscr_advance(ctx, c[1]);
    ModeScriptContext copy = *ctx;
    open_text(ctx);
    mscr_page_set_margin_x(x);
    mscr_page_set_top_y(y);
    mscr_page_fit_line(mscr_text_prescan(&copy));
    return 0;
}

int32_t mscr_cmd_page_break(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_command(ctx, 6);
    if (!c) return 1;
    const uint8_t wait = c[4], end_style = c[5];
    mscr_advance(ctx, c[1]);
    if (mscr_output_mode(ctx) == 1) {
        mode_choice_newline();
        return 0;
    }
    ModeScriptContext copy = *ctx;
    mscr_field_set(ctx, 23, 8, mscr_field(ctx, 23, 8) + 1);
    const int8_t s = mscr_text_prescan(&copy);
    // The newline must come first, so that the fit applies to the new line.
    const auto brk = [&] {
        mscr_text_newline(ctx);
        mscr_page_fit_line(s);
    };
    if (mscr_bit(ctx, kFlagNotLogged)) {
        brk();
        ctx->state = 1;
        return 0;
    }
    // The clamp keeps the table index within 0 to 4. The order of mark_here and brk matters: case
    // 0 marks the end of the old text, the default marks the start of the new line.
    switch (p0_data().page_end_styles[end_style > 4 ? 4 : end_style]) {
    case 0:
        mark_here(ctx);
        brk();
        mscr_page_set_end_mark(1);
        break;
    case 2:
        mark_here(ctx);
        mscr_page_set_end_mark(3);
        break;
    case 3: mscr_page_set_end_mark(0); break;
    default:
        brk();
        mark_here(ctx);
        mscr_page_set_end_mark(2);
        break;
    }
    // Uses the raw style, not the clamped one: 5 stays 5, while 8 masks to 0 and becomes 2.
    const uint32_t kind = end_style & 7;
    mscr_field_set(ctx, 20, 3, kind ? kind : 2);
    if (mscr_skipping()) return 0;
    ctx->state = wait == 1 ? 7 : 1;
    return 0;
}

int32_t mscr_cmd_message_end(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_command(ctx, 4);
    if (!c) return 1;
    // Returns before the advance, so the context still points at this command and it can run again
    // once the pending text is done.
    if (mscr_bit(ctx, kFlagTextPending)) {
        ctx->state = 12;
        return 0;
    }
    mscr_advance(ctx, c[1]);
    mscr_bit_set(ctx, kFlagTextOn, false);
    const uint8_t label = (uint8_t)mscr_line_label(ctx);
    // kFlagNotLogged holds back both the log entry and the read flag; kFlagDontLog holds back only
    // the log entry.
    if (!mscr_bit(ctx, kFlagNotLogged)) {
        if (!mscr_bit(ctx, kFlagDontLog)) mscr_log_push((int32_t)ctx->entry, label);
        app_set_pair_flag((int32_t)ctx->entry, label, 1);
    }
    // Each row is a flag followed by an entry. There is no early exit, so several rows may match
    // one entry, and this runs even for messages that are not logged.
    for (const auto& row : p0_data().message_events)
        if (row[1] == (int32_t)ctx->entry) app_set_flag(row[0], 1);
    ctx->state = 19;
    return 0;
}
