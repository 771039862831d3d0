// Choice list commands: a list of items laid out on the page, each item recording the entry it
// starts and the rectangle its text takes; the list's end hands it to the choice state.
#include "game/program0/commands.h"

namespace {

// Builds a choice list while the script prints its text. A begin command opens the list, each
// item's begin and end pair records its target and the page positions around its text, and a
// closing command publishes the count. The plain pair marks text that adds no item. Until the list
// closes, choice_cursor is the index of the next item; afterwards it is -100. The commands act
// only when mscr_enter succeeds.
void begin_list(ModeScriptContext* ctx) {
    mscr_bit_set(ctx, kFlagChoiceOpen, true);
    mscr_bit_set(ctx, kFlagChoiceBuild, true);
    ctx->choice_cursor = 0;
    ctx->choice_count = 0;
    mscr_choice_line_start = 1;
}

void end_list(ModeScriptContext* ctx) {
    // The count has to be taken before the cursor is overwritten; a cursor of 3 publishes three
    // items.
    ctx->choice_count = (uint8_t)(ctx->choice_cursor > 0 ? ctx->choice_cursor : 0);
    ctx->choice_cursor = -100;
    mscr_choice_line_start = 0;
    mscr_bit_set(ctx, kFlagChoiceBuild, false);
}

}  // namespace

int32_t mscr_cmd_choices_begin(ModeScriptContext* ctx) {
    if (mscr_enter(ctx, 4, MscrGuard::None)) begin_list(ctx);
    return 0;
}

int32_t mscr_cmd_choices_begin_noskip(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::None)) return 0;
    begin_list(ctx);
    mscr_system.mscr_skip_flag = 0;
    return 0;
}

int32_t mscr_cmd_choice_begin(ModeScriptContext* ctx) {
    const uint8_t* c = mscr_enter(ctx, 11, MscrGuard::None);
    if (!c || !mscr_bit(ctx, kFlagChoiceBuild)) return 0;
    const int32_t k = ctx->choice_cursor;
    // Refused before the item flag is set, so the matching mscr_cmd_choice_end finds no open item
    // and returns early.
    if (k < 0 || k >= 16) {
        mscr_refuse(ctx, c, "choice", k, "a list holds 16");
        return 0;
    }
    ModeChoiceItem& item = ctx->choices[k];
    item.target_entry = mscr_u32(c, 4);
    item.kind = mscr_s16(c, 8);
    item.locked = c[10];
    item.start_x = mscr_page_cursor_x();
    item.start_y = mscr_page_cursor_y();
    mscr_bit_set(ctx, kFlagChoiceItem, true);
    return 0;
}

int32_t mscr_cmd_choice_end(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::None) || !mscr_bit(ctx, kFlagChoiceItem)) return 0;
    const int32_t k = ctx->choice_cursor;
    // Tested again because the plain begin sets the same item flag without looking at the cursor.
    if (k >= 0 && k < 16) {
        // Read before the newline below, which would move the page cursor off the text's end.
        ctx->choices[k].end_x = mscr_page_cursor_x();
        ctx->choices[k].end_y = mscr_page_cursor_y();
        ctx->choice_cursor++;
    }
    ctx->state = 1;
    mscr_text_newline(ctx);
    mscr_field_set(ctx, 5, 2, 0);
    mscr_choice_line_start = 1;
    mscr_bit_set(ctx, kFlagChoiceItem, false);
    return 0;
}

int32_t mscr_cmd_choice_plain_begin(ModeScriptContext* ctx) {
    if (mscr_enter(ctx, 4, MscrGuard::None) && mscr_bit(ctx, kFlagChoiceBuild))
        mscr_bit_set(ctx, kFlagChoiceItem, true);
    return 0;
}

int32_t mscr_cmd_choice_plain_end(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::None)) return 0;
    mscr_text_newline(ctx);
    mscr_choice_line_start = 1;
    mscr_bit_set(ctx, kFlagChoiceItem, false);
    return 0;
}

int32_t mscr_cmd_choices_end(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::None)) return 0;
    end_list(ctx);
    return 1;
}

int32_t mscr_cmd_choices_wait(ModeScriptContext* ctx) {
    if (!mscr_enter(ctx, 4, MscrGuard::Window)) return 0;
    end_list(ctx);
    ctx->state = 9;
    return 1;
}
