// Text pages: the page begin with its read mark and skip rule, line ends with the key-wait marker,
// the page end that records the page in the history, the scene id, and the look-ahead that fits a
// line to the largest text size it uses.
#include "game/engine_b/banks.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"

using namespace bflag;

// Each command handler reads its bytes, moves pos past them and sets the mode that the context
// goes on in. Page begin and text locate place the pen through place_line; line ends move it down
// and place the marker. Both look ahead on a copy of the context taken after pos has moved, so
// that the scan starts at the coming text and the real position stays put. The page number and
// line count live in bit fields of flags.
int32_t bscr_item_popup_next;

namespace {

uint8_t page_of(const BScriptContext* c) { return (uint8_t)(c->flags >> kPageShift); }

void marker_at_pen(BScriptContext* c) {
    c->marker_x = (int16_t)engb_part_msg_pen_x();
    c->marker_y = (int16_t)engb_part_msg_pen_y();
}

// The caller must have moved pos past the command first, because the copy's scan starts there. The
// fit comes after the origin is set, as it shifts the pen from where it then stands.
void place_line(BScriptContext* c, const uint8_t* p) {
    BScriptContext copy = *c;
    c->flags = (c->flags | kTextOn) & ~kInstant;
    bscr_set_bits(c, kLineShift, 0xFF, 0);
    bscr_text_set_origin_x(bscr_s16(p + 4));
    bscr_text_set_origin_y(bscr_s16(p + 6));
    bscr_text_line_fit(bscr_text_lookahead(&copy));
}

bool skip_unread_allowed() { return engb_settings && (engb_settings->options >> 24 & 1); }

}  // namespace

// Gives the largest size step up to the next line end, page end, key wait or script end, starting
// from the size now in force. Pops are not followed, as only the largest counts: from 2, pushes of
// 5 and -3 give 5. Steps outside -10 to 10 are ignored, and blocks whose condition does not give 1
// are skipped. It moves the context passed in, so pass a copy.
int8_t bscr_text_lookahead(BScriptContext* copy) {
    const int32_t depth = copy->stack_depth;
    int32_t max = depth >= 0 && depth < 256 ? copy->size_stack[depth] : 0;
    while (const uint8_t* p = bscr_peek_command(copy)) {
        copy->pos += p[1];
        const int32_t code = bscr_code(p);
        if (code == kCodeEnd || code == kCodePageEnd || code == kCodeLineEnd || code == kCodeWaitKey) break;
        if (code == kCodeStylePush) {
            const int32_t v = p[1] > 4 ? (int8_t)p[4] : 0;
            if (v >= -10 && v <= 10 && v > max) max = v;
        } else if (code == kCodeIfFlags || code == kCodeIfVar || code == kCodeIfName || code == kCodeIfWord) {
            if (bscr_condition(copy, p, code, true) != 1) bscr_skip_block(copy, code, code + 1);
        }
    }
    return (int8_t)max;
}

// Lowers the pen by how much the reference character's cell grows at this step: a cell of 20
// growing to 24 moves it 4 down, and step 0 moves nothing.
int32_t bscr_text_line_fit(int32_t step) {
    const uint16_t ref = p1_data().text_reference_char;
    engb_text_window.ref_step = (int8_t)step;
    engb_text_window.pen_y = (int16_t)(engb_text_window.pen_y + engb_part_char_cell_width(ref, step, 0) -
                                       engb_part_char_cell_width(ref, 0, 0));
    return engb_text_window.pen_y;
}

// Tells which code comes first: 0 for code_a, 1 for code_b, -1 if the script ends before either.
// Conditions are not evaluated, so codes in blocks that would not run count too.
int32_t bscr_find_next_code(const BScriptContext* c, int32_t code_a, int32_t code_b) {
    BScriptContext copy = *c;
    while (const uint8_t* p = bscr_peek_command(&copy)) {
        const int32_t code = bscr_code(p);
        if (code == code_a) return 0;
        if (code == code_b) return 1;
        if (code == kCodeEnd) return -1;
        copy.pos += p[1];
    }
    return -1;
}

// A ring in which head equal to tail means empty, so it holds one record fewer than its size and a
// push into a full ring drops the oldest. The mask needs the size to be a power of two.
void bscr_history_push(int32_t id, uint8_t page) {
    BScriptHistory& h = bscr_system.history;
    const int32_t head = h.head & (kHistoryRecords - 1);
    h.ids[head] = id;
    h.pages[head] = page;
    h.head = (int16_t)((head + 1) % kHistoryRecords);
    if (h.head == h.tail) h.tail = (int16_t)((h.tail + 1) % kHistoryRecords);
}

int32_t bscr_cmd_page_begin(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 10);
    if (!p) return 1;
    c->pos += p[1];
    const uint8_t page = p[8];
    // Tested before the mark is set below, or an entry's first page would always count as read.
    const bool read = engb_test_pair_flag((int32_t)c->entry, page);
    c->flags = read ? c->flags | kSkipAllowed : c->flags & ~kSkipAllowed;
    // Only the first page after a scene id is marked here; later ones are marked at their page
    // end.
    if (!(c->flags & kViewer) && c->page_count == 0) engb_set_pair_flag((int32_t)c->entry, page, 1);
    if ((c->flags & kSkip) && !read && !skip_unread_allowed()) c->flags &= ~kSkip;
    place_line(c, p);
    bscr_system.history.cur_entry = (int32_t)c->entry;
    bscr_system.history.cur_page = page;
    bscr_set_bits(c, kPageShift, 0xFF, page);
    c->flags = (p[9] & 1) ? c->flags | kNoHistory : c->flags & ~kNoHistory;
    c->page_count++;
    if ((c->flags & kLoadForward) && c->page_count == engb_get_var(33)) c->flags &= ~kLoadForward;
    // Fast forward goes on only over a page that is read or may be skipped unread, and stops if a
    // choice end comes before the page end.
    if ((c->flags & kFastForward) &&
        !((read || skip_unread_allowed()) && bscr_find_next_code(c, kCodeChoiceEnd, kCodePageEnd) != 0))
        c->flags &= ~kFastForward;
    bscr_item_popup_next = 0;
    c->mode = 34;
    c->sub_step = c->sub_step_b = c->sub_step_c = 0;
    return 0;
}

int32_t bscr_cmd_text_locate(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 8);
    if (!p) return 1;
    c->pos += p[1];
    place_line(c, p);
    return 0;
}

int32_t bscr_cmd_line_end(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 6);
    if (!p) return 1;
    c->pos += p[1];
    if (bscr_window(c) == 1) {
        bscr_menu_newline();
        return 0;
    }
    BScriptContext copy = *c;
    bscr_set_bits(c, kLineShift, 0xFF, (c->flags >> kLineShift) + 1);
    const int8_t s = bscr_text_lookahead(&copy);
    if (c->flags & kViewer) {
        marker_at_pen(c);
        c->marker_y = (int16_t)(c->marker_y + 4);
        bscr_text_newline(c);
        bscr_text_line_fit(s);
        c->mode = 1;
        return 0;
    }
    const int32_t k = p[5];
    const int32_t seq = k >= 1 && k <= 4 ? (int32_t)p1_data().line_end_sequences[k - 1] : (int32_t)kLineEndB;
    // A leaves the marker at the end of the old line, B puts it at the start of the new one, and C
    // marks the pen without a new line. A k outside 1 to 4 acts as B.
    switch (seq) {
    case kLineEndA:
        marker_at_pen(c);
        bscr_text_newline(c);
        bscr_text_line_fit(s);
        engb_text_window.wait_kind = 1;
        break;
    case kLineEndB:
    default:
        bscr_text_newline(c);
        bscr_text_line_fit(s);
        marker_at_pen(c);
        engb_text_window.wait_kind = 2;
        break;
    case kLineEndC:
        marker_at_pen(c);
        engb_text_window.wait_kind = 3;
        break;
    case kLineEndD:
        engb_text_window.wait_kind = 0;
        break;
    }
    c->marker_y = (int16_t)(c->marker_y + 4);
    bscr_set_bits(c, kMarkerShift, 7, (k & 7) ? (uint64_t)(k & 7) : 2);
    // When skipping or forwarding, the mode is left alone, though the line and marker are already
    // updated.
    if (bscr_skip_active(c)) return 1;
    if (bscr_forwarding(c)) return 0;
    c->mode = p[4] == 1 ? 7 : 1;
    c->sub_step = 0;
    return 0;
}

int32_t bscr_cmd_page_end(BScriptContext* c) {
    // pos is not moved here, so this same command is met again; the page is recorded only on a run
    // with kPageOutput clear.
    if (c->flags & kPageOutput) {
        c->mode = 12;
        return 0;
    }
    const uint8_t* p = bscr_command(c);
    if (!p) return 1;
    c->pos += p[1];
    c->flags &= ~kTextOn;
    if (!(c->flags & kViewer)) {
        if (!(c->flags & kNoHistory)) bscr_history_push((int32_t)c->entry, page_of(c));
        engb_set_pair_flag((int32_t)c->entry, page_of(c), 1);
    }
    c->mode = 19;
    return 0;
}

int32_t bscr_cmd_scene_id(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 8);
    if (!p) return 1;
    c->pos += p[1];
    const auto id = (uint32_t)bscr_s32(p + 4);
    if (c->entry != id) c->entry = id;
    // A nonzero id restarts the count even if the entry is unchanged; zero keeps it.
    if (c->entry) c->page_count = 0;
    return 0;
}
