// Flow commands: end the script, go on at another entry, wait for frames, for the player's key
// with the end marker, or until the page is shown; and the text style commands.
#include "game/engine_b/engine_b.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/script/script.h"

using namespace bflag;

int32_t bscr_cmd_end(BScriptContext* c) {
    if (!bscr_command(c)) return 1;
    bscr_skip_command(c);
    // Returning 0 lets the step loop go round once more, see mode 0 and leave.
    c->mode = 0;
    return 0;
}

int32_t bscr_cmd_goto_entry(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 8);
    if (!p) return 1;
    if (bscr_page_hold(c)) return 0;
    c->pos += p[1];
    bscr_context_jump(c, (uint32_t)bscr_s32(p + 4), 0);
    return 0;
}

int32_t bscr_cmd_wait_frames(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 6);
    if (!p) return 1;
    if (bscr_page_hold(c)) return 0;
    c->pos += p[1];
    c->wait_count = 0;
    c->wait_limit = (uint16_t)bscr_u16(p + 4);
    // Fast-forwarding passes the wait altogether, while skipping cuts it to one frame. Otherwise
    // counting starts in the next frame, so a limit of 3 resumes in the third frame after this
    // one.
    if (bscr_forwarding(c)) return 0;
    if (bscr_skip_active(c)) c->wait_limit = 1;
    c->mode = 2;
    return 1;
}

int32_t bscr_cmd_wait_key(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 7);
    if (!p) return 1;
    if (bscr_page_hold(c)) return 0;
    c->pos += p[1];
    if (bscr_forwarding(c)) return 0;
    // Skipping waits for no key but still ends the frame, so the page stays for one frame.
    if (bscr_skip_active(c)) return 1;
    // The marker kind is the low three bits, with 0 turned into 1: both 0 and 8 give 1.
    bscr_set_bits(c, kMarkerShift, 7, (p[6] & 7) ? (uint64_t)(p[6] & 7) : 1);
    // Taken now, while the pen still stands at the end of the text.
    c->marker_x = (int16_t)engb_part_msg_pen_x();
    c->marker_y = (int16_t)(engb_part_msg_pen_y() + 4);
    c->mode = 3;
    c->sub_step = 0;
    c->wait_count = 0;
    c->wait_limit = (uint16_t)bscr_u16(p + 4);
    return 1;
}

int32_t bscr_cmd_wait_page(BScriptContext* c) {
    if (!bscr_command(c)) return 1;
    bscr_skip_command(c);
    c->mode = 12;
    // Mode 12 is set either way; fast-forwarding only lets its handler run in this frame instead
    // of the next.
    return bscr_forwarding(c) ? 0 : 1;
}

int32_t bscr_cmd_style_push(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 6);
    if (!p) return 1;
    c->pos += p[1];
    // p[4] is signed, so 0xFF is passed as -1.
    engb_part_style_push(c, p[5], (int8_t)p[4]);
    return 0;
}

int32_t bscr_cmd_style_pop(BScriptContext* c) {
    if (!bscr_command(c)) return 1;
    bscr_skip_command(c);
    engb_part_style_pop(c);
    return 0;
}

// Places the marker as bscr_cmd_wait_key does but neither holds for the page nor starts a wait.
int32_t bscr_cmd_replay_key(BScriptContext* c) {
    const uint8_t* p = bscr_command_n(c, 7);
    if (!p) return 1;
    c->pos += p[1];
    bscr_set_bits(c, kMarkerShift, 7, (p[6] & 7) ? (uint64_t)(p[6] & 7) : 1);
    c->marker_x = (int16_t)engb_part_msg_pen_x();
    c->marker_y = (int16_t)(engb_part_msg_pen_y() + 4);
    return 0;
}
