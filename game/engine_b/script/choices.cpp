// Choices written into the text: a list opens, each item's text is framed by item commands that
// mark it with control codes and remember where it starts and ends, and the end command hands the
// items to the choice wait. The first command set records only each item's flag.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"

using namespace bflag;

namespace {

// Null once the index leaves the table, so an item past kChoiceItems still gets its marks and text
// but records nothing.
BChoiceItem* item(BScriptContext* c) {
    return c->item_index >= 0 && c->item_index < kChoiceItems ? &c->items[c->item_index] : nullptr;
}

// bscr_text_step drops the characters of an open list unless kItemOpen is set, so this flag is
// what lets the item's text through.
void item_marks(BScriptContext* c, bool wait_mark) {
    c->flags |= kItemOpen;
    bscr_text_control(c, 4);
    if (wait_mark) bscr_text_control_wait(c, 13, 0);
    else bscr_text_control(c, 22);
    bscr_text_control(c, 2);
}

// Looks up the current item's flag, so it must run before item_index moves on.
void chosen_mark(BScriptContext* c) {
    const BChoiceItem* i = item(c);
    if (i && engb_test_flag(i->flag_id)) bscr_text_control_wait(c, 14, 0);
}

void list_begin(BScriptContext* c) {
    c->flags |= kChoiceBegun | kChoiceOpen;
    c->item_index = 0;
    c->item_count = 0;
}

void list_end(BScriptContext* c) {
    // The index has counted the closed items: after three, it is 3 and becomes the count. It has
    // to be read before the next line overwrites it.
    c->item_count = (uint8_t)(c->item_index < 0 ? 0 : c->item_index > kChoiceItems ? kChoiceItems : c->item_index);
    c->item_index = kNothingSelected;
    c->flags &= ~kChoiceOpen;
}

}  // namespace

int32_t bscr_cmd_choice_begin(BScriptContext* c) {
    if (!bscr_command(c)) return 1;
    bscr_skip_command(c);
    list_begin(c);
    c->flags &= ~kFastForward;
    return 0;
}

int32_t bscr_cmd_choice_item_begin(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 8);
    if (!p) return 1;
    // The command is consumed before the test, so an item met outside an open list is passed over
    // without effect.
    c->pos += p[1];
    if (!(c->flags & kChoiceOpen)) return 0;
    if (BChoiceItem* i = item(c)) {
        // The start is the pen position before item_marks puts out its control codes.
        i->x = (int16_t)engb_part_msg_pen_x();
        i->y = (int16_t)engb_part_msg_pen_y();
        i->flag_id = (int16_t)bscr_s16(p + 4);
        i->cost = p[6];
        i->disabled = p[7];
    }
    item_marks(c, p[6] != 0);
    return 0;
}

int32_t bscr_cmd_choice_item_end(BScriptContext* c) {
    if (!bscr_command(c)) return 1;
    bscr_skip_command(c);
    if (!(c->flags & kItemOpen)) return 0;
    chosen_mark(c);
    if (BChoiceItem* i = item(c)) {
        i->end_x = (int16_t)engb_part_msg_pen_x();
        i->end_y = (int16_t)engb_part_msg_pen_y();
    }
    // The index stops at kChoiceItems, so further items find no record and the count stays inside
    // the table.
    if (c->item_index < kChoiceItems) c->item_index++;
    c->mode = 1;
    bscr_text_newline(c);
    bscr_set_bits(c, kWindowShift, 3, 0);
    c->flags &= ~kItemOpen;
    return 0;
}

int32_t bscr_cmd_choice_end(BScriptContext* c) {
    if (!bscr_command(c)) return 1;
    // A held command is not consumed: the position stays on it and it runs again later.
    if (bscr_page_hold(c)) return 0;
    bscr_skip_command(c);
    list_end(c);
    // The wait starts with the list closed and its count fixed; returning 1 ends the context's
    // frame here.
    c->mode = 8;
    return 1;
}

int32_t bscr_cmd_items_begin(BScriptContext* c) {
    if (!bscr_command(c)) return 1;
    bscr_skip_command(c);
    list_begin(c);
    return 0;
}

int32_t bscr_cmd_item_begin(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 7);
    if (!p) return 1;
    c->pos += p[1];
    if (!(c->flags & kChoiceOpen)) return 0;
    if (BChoiceItem* i = item(c)) i->flag_id = (int16_t)bscr_s16(p + 4);
    item_marks(c, p[6] != 0);
    return 0;
}

int32_t bscr_cmd_item_end(BScriptContext* c) {
    if (!bscr_command(c)) return 1;
    bscr_skip_command(c);
    if (!(c->flags & kItemOpen)) return 0;
    chosen_mark(c);
    bscr_text_newline(c);
    c->flags &= ~kItemOpen;
    return 0;
}

int32_t bscr_cmd_items_end(BScriptContext* c) {
    if (!bscr_command(c)) return 1;
    bscr_skip_command(c);
    list_end(c);
    return 1;
}
