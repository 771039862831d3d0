// Engine C's byte-code interpreter: one frame of one context. The mode byte picks a behaviour
// from the game data's mode table; the run mode dispatches commands and prints the script's
// stored-inverted text, the waiting modes return the context to the run mode when their wait ends.
#include "game/engine_c/engine_c.h"
#include "game/engine_c/p2_data.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

namespace {

using cscr_bits::flag;
using cscr_bits::rebuilding;
using cscr_bits::set_flag;
using cscr_bits::shared;
using cscr_bits::skipping;
// Meaningful only for a context inside cscr_system.contexts. c_script_step checks the range before
// it uses the result as an index.
int32_t index_of(const CScriptContext* c) { return (int32_t)(c - cscr_system.contexts); }

// Mode 0 is what ends the loop in c_script_step. Callers return kCscrStepContinue after this, and
// the loop then finds the mode cleared and leaves.
void stop(CScriptContext* c, const char* why, const char* then = "the context stops") {
    plt_log("engc: context %d: %s at %d of script %d; %s", (int)index_of(c), why, (int)c->position, (int)c->script_id,
            then);
    c->mode = 0;
}

// The stored byte at the position plus k, or -1 past the program's end.
int byte_at(const CScriptContext* c, int k) {
    const uint8_t* p = cscr_cmd_ptr(c);
    // Stored bytes are 0 to 255, so the int result keeps -1 apart from each of them, 0xFF
    // included.
    if (!p || !cscr_program_contains(c->program, p + k, 1)) return -1;
    return p[k];
}

// 4194304 passes within one c_script_step call. The count starts again at every call, so long
// scripts that yield never reach it.
constexpr uint32_t kPassLimit = 1u << 22;

// Shift-JIS lead bytes, tested after the inversion. The gap from 0xA0 to 0xDF holds one-byte
// characters, the half-width katakana among them.
bool is_lead(uint8_t v) { return (v >= 0x81 && v <= 0x9F) || (v >= 0xE0 && v <= 0xFC); }

// Consumes one character. The text is stored inverted, so the bytes 0x7E 0x9C are read as 0x81
// 0x63: 0x81 is a lead byte, and the position moves by two. Both bytes are checked against the
// program's end before the position moves.
int32_t text_step(CScriptContext* c) {
    const int b = byte_at(c, 0);
    if (b < 0) {
        stop(c, "the text runs past the program's end");
        return kCscrStepContinue;
    }
    const uint8_t v = (uint8_t)~b;
    uint8_t w = 0;
    if (is_lead(v)) {
        const int t = byte_at(c, 1);
        if (t < 0) {
            stop(c, "a two-byte character runs past the program's end");
            return kCscrStepContinue;
        }
        w = (uint8_t)~t;
        cscr_advance(c, 2);
    } else {
        cscr_advance(c, 1);
    }
    // The position has already moved on, so a character that is not shown is still consumed.
    // Printing needs flag 14 and, when flag 3 is set, flag 34 as well.
    if (flag(c, 14) && (!flag(c, 3) || flag(c, 34))) cscr_text_put_char(c, v, w);
    return kCscrStepContinue;
}

// Clearing the input words makes a press count for one frame only. Paths that end with
// kCscrStepReturn leave them as they are.
void yield(CScriptContext* c) {
    for (int32_t& w : c->input) w = 0;
}

}  // namespace

// The interrupt check: kCscrStepYield when a skip or the automatic advance is ended by the player.
int32_t cscr_interrupt_check(CScriptContext* c) {
    // Either input 5 or input 6 ends a skip, but only input 6 ends the automatic advance. The skip
    // is tested first, so with both running one press ends the skip alone; the yield then clears
    // the input, and the automatic advance needs another press.
    if (skipping() && (c->input[5] || c->input[6])) {
        shared() &= ~kCscrSharedSkip;
        return kCscrStepYield;
    }
    if ((shared() & kCscrSharedAuto) && c->input[6]) {
        shared() &= ~kCscrSharedAuto;
        return kCscrStepYield;
    }
    return kCscrStepContinue;
}

namespace {

// Returning kCscrStepContinue lets the run mode go on within the same frame. Modes that set mode 1
// and yield start it on the next frame instead.
int32_t resume(CScriptContext* c) {
    c->mode = 1;
    return kCscrStepContinue;
}

// Shared tail of the sound, picture, music and layer waits: busy sets flag 33 and gives up the
// frame, idle resumes at once. The callers make the interrupt check first, so the press that ends
// a skip also holds the wait for one more frame.
int32_t wait_on(CScriptContext* c, bool busy) {
    if (busy) {
        set_flag(c, 33, true);
        return kCscrStepYield;
    }
    return resume(c);
}

}  // namespace

int32_t cscr_mode_run(CScriptContext* c) {
    // Each return to the run mode restarts the count of the automatic advance, so no wait inherits
    // frames from the one before.
    c->auto_counter = 0;
    // Zero bytes between commands and text are filler and are stepped over. After them one command
    // or one character is handled per call, and c_script_step calls again until something yields.
    for (;;) {
        const int b = byte_at(c, 0);
        if (b < 0) {
            stop(c, "the script runs past the program's end");
            return kCscrStepContinue;
        }
        if (b != 0x00) break;
        cscr_advance(c, 1);
    }
    if (byte_at(c, 0) == 0xFF) return c_script_dispatch(c) == 1 ? kCscrStepYield : kCscrStepContinue;
    return text_step(c);
}

int32_t cscr_mode_frame_wait(CScriptContext* c) {
    if (rebuilding(c)) return resume(c);
    c->wait_count++;
    // The count is raised before the test, so a limit of 60 yields 59 times and resumes on the
    // 60th call. Limits of 0 and 1 resume at once.
    if (c->wait_count < c->wait_limit) return kCscrStepYield;
    c->wait_count = c->wait_limit = 0;
    return resume(c);
}

int32_t cscr_mode_page_finish(CScriptContext* c) {
    if (rebuilding(c)) cscr_text_reveal_all();
    if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
    if (cscr_text_page_done()) {
        set_flag(c, 12, false);
        return resume(c);
    }
    if (flag(c, 18)) cscr_text_reveal_all();
    // Flag 18 outlasts the press: it makes this mode reveal the text on each later frame, and
    // cscr_text_put_char prints with no wait. Flag 17 shuts the shortcut off.
    if (flag(c, 16) && !flag(c, 17) && c->input[5] == 2) {
        cscr_text_reveal_all();
        set_flag(c, 18, true);
    }
    return kCscrStepYield;
}

namespace {

// Whether the main context's script ends after this message, or opens the node chart (also
// past the chart scene's pass and blocks' ends), with nothing shown between: only flag, variable,
// setting and caption colour commands before. Its last page then stays up while the play scene fades out
// (the scene's reset or the chart's open command clears it).
bool ends_after(const CScriptContext* c) {
    // Only context 0 is looked at, and not while it rebuilds or has flag 19 set, which the history
    // replay sets on its own context. The scan reads ahead with a pointer of its own and leaves
    // the script's position alone.
    if (c != &cscr_system.contexts[0] || rebuilding(c) || flag(c, 19)) return false;
    const uint8_t* p = cscr_cmd_ptr(c);
    bool chart_scene = false;   // past the chart scene's pass or a block's end: only the chart keeps it up
    for (int n = 0; p && n < 16; n++) {
        while (cscr_program_contains(c->program, p, 1) && *p == 0x00) p++;
        // A command is 0xFF, a length byte, then a 16-bit code. The length covers the whole
        // command, so it must be at least 4, and adding it reaches the next one. Checking it also
        // keeps the scan from standing still on a length of 0.
        if (!cscr_program_contains(c->program, p, 4) || p[0] != 0xFF || p[1] < 4 ||
            !cscr_program_contains(c->program, p, p[1]))
            return false;
        const uint16_t code = cscr_u16(p + 2);
        // Code 2 counts only if none of 402, 107, 113 and 115 came before it, whereas 409 counts
        // either way. So 800, 1402, 2 gives true, 800, 113, 2 gives false and 113, 409 gives true.
        // After 16 commands the answer is false.
        if (code == 2) return !chart_scene;
        if (code == 409) return true;
        if (code == 402 || code == 107 || code == 113 || code == 115) chart_scene = true;
        else if (code != 800 && code != 801 && code != 1305 && code != 1402) return false;
        p += p[1];
    }
    return false;
}

}  // namespace

int32_t cscr_mode_message_end(CScriptContext* c) {
    // With flag 8 clear the message ends at once and the script goes on in the same frame. With it
    // set the context stays here frame after frame until flag 9 is found set; that flag is then
    // used up, the text is cleared and the script goes on in the next frame.
    if (!flag(c, 8)) {
        if (!ends_after(c)) cscr_text_clear();
        return resume(c);
    }
    if (flag(c, 9)) {
        set_flag(c, 9, false);
        cscr_text_clear();
        c->mode = 1;
    }
    return kCscrStepYield;
}

int32_t cscr_mode_check_then_run(CScriptContext* c) {
    if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
    return resume(c);
}

int32_t cscr_mode_sub_context_wait(CScriptContext* c) {
    // Every context but the main one has to be at mode 0, the history's context 8 included.
    for (int i = 1; i < kCscrContexts; i++)
        if (cscr_system.contexts[i].mode) return kCscrStepYield;
    c->mode = 1;
    return kCscrStepYield;
}

int32_t cscr_mode_channel_wait(CScriptContext* c) {
    if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
    return wait_on(c, gutil_snd_chan_busy(1, c->wait_target));
}

int32_t cscr_mode_channel1_wait(CScriptContext* c) {
    if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
    return wait_on(c, gutil_snd_chan_busy(1, 1));
}

namespace {

// Back to the run mode with the sub-state and the two bytes after it cleared.
int32_t resume_clear(CScriptContext* c) {
    c->sub_state = c->mode_counter = c->mode_byte3 = 0;
    return resume(c);
}

// Bits 20 to 22 of the flags pick the mark, 0 to 7.
void draw_mark(const CScriptContext* c) { cscr_draw_wait_mark((int32_t)((c->flags >> 20) & 7), c->mark_x, c->mark_y); }

// The automatic advance: true once the counter has passed the speed's threshold; the counter
// moves only while neither voice channel of group 1 plays.
bool auto_advance(CScriptContext* c) {
    // The index is 14 in the options array. The byte is read as signed and held to 0 to 4, so that
    // an odd setting cannot read outside the threshold table; without a system record the level is
    // 0.
    int32_t level = engc_system_record ? (int8_t)engc_system_record->options[23 - 9] : 0;
    level = level < 0 ? 0 : level > 4 ? 4 : level;
    // The test is strict and comes before the count is raised: with a threshold of 120 the counter
    // has to reach 121.
    if (p2_data().text.auto_thresholds[level] < (int32_t)c->auto_counter) return true;
    if (gutil_snd_chan_finished(1, 0) && gutil_snd_chan_finished(1, 1)) c->auto_counter++;
    return false;
}

// Callers that only want the state change ignore the result and yield, which puts the run mode off
// until the next frame.
int32_t page_end(CScriptContext* c) {
    c->mode = 1;
    c->sub_state = 0;
    cscr_text_hold_clear();
    return kCscrStepContinue;
}

}  // namespace

int32_t cscr_mode_page_wait(CScriptContext* c) {
    // A fast-forward started while the page waits passes the wait, as the line wait does.
    if (flag(c, 37)) return page_end(c);
    // Sub-state 0 waits for the text to finish appearing. It yields even on the frame where the
    // page is done, so sub-state 1 and the wait mark begin a frame later.
    if (c->sub_state == 0) {
        engc_part_blink_reset();
        if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
        if (cscr_text_page_done()) c->sub_state = 1;
        if (flag(c, 18)) cscr_text_reveal_all();
        if (flag(c, 16) && !flag(c, 17) && c->input[5]) {
            cscr_text_reveal_all();
            set_flag(c, 18, true);
        }
        return kCscrStepYield;
    }
    if (c->sub_state != 1) return kCscrStepYield;
    // Ends the quick reveal that a press began, so the next page's characters get their normal
    // wait again.
    set_flag(c, 18, false);
    // While skipping, the page still takes this frame: the mode is already back at run, but the
    // yield keeps the script from going on until the next one. Flag 17 keeps the page from being
    // skipped.
    if (skipping() && !flag(c, 17)) {
        c->input[5] = 0;
        page_end(c);
        draw_mark(c);
        return kCscrStepYield;
    }
    // A limit takes precedence over the automatic advance. The test comes before the count here,
    // so from zero a limit of 60 holds the page for 60 frames and passes on the 61st, one later
    // than the frame wait would. With no limit, sub-state 1 leaves this mode only through flag 37,
    // a skip or the automatic advance.
    if (c->wait_limit) {
        if (c->wait_count >= c->wait_limit) return page_end(c);
        c->wait_count++;
    } else if ((shared() & kCscrSharedAuto) && auto_advance(c)) {
        return page_end(c);
    }
    draw_mark(c);
    return kCscrStepYield;
}

int32_t cscr_mode_line_wait(CScriptContext* c) {
    if (flag(c, 37)) return resume_clear(c);
    if (c->sub_state == 0) {
        engc_part_blink_reset();
        if (cscr_text_page_done()) {
            // Bits 23 to 30 count the finished lines and wrap from 255 to 0 without touching the
            // bits around them. Moving to sub-state 1 at the same time makes each wait count once.
            const uint64_t line = ((c->flags >> 23) + 1) & 0xFF;
            c->flags = (c->flags & ~(0xFFull << 23)) | line << 23;
            c->sub_state = 1;
        }
        if (flag(c, 18)) cscr_text_reveal_all();
        return kCscrStepYield;
    }
    if (c->sub_state != 1) return kCscrStepYield;
    set_flag(c, 18, false);
    if (skipping() && !flag(c, 17)) {
        c->input[5] = 0;
        page_end(c);
    } else if ((shared() & kCscrSharedAuto) && auto_advance(c)) {
        page_end(c);
    }
    draw_mark(c);
    return kCscrStepYield;
}

int32_t cscr_mode_picture_wait(CScriptContext* c) {
    if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
    return wait_on(c, !engc_part_picture_is_idle(c->wait_target));
}

int32_t cscr_mode_music_wait(CScriptContext* c) {
    if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
    return wait_on(c, !gutil_snd_bgm_ready(1));
}

int32_t cscr_mode_layer_wait(CScriptContext* c) {
    if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
    const uint16_t l = c->wait_target;
    // A layer number outside the set counts as idle, so a bad operand neither reads past the array
    // nor holds the script. State 5 is the one that ends the wait for a real layer.
    return wait_on(c, l < kEngcLayers && engc_layer_set.layers[l].state != 5);
}

int32_t cscr_mode_b_channel_wait(CScriptContext* c) {
    if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
    return wait_on(c, gutil_snd_chan_b_busy(1, 0));
}

int32_t cscr_mode_effect_wait(CScriptContext* c) {
    const int32_t s = engc_part_fx_main_state(c->wait_target);
    if (s == 2 || s == 4 || s == 8 || s == 16) return resume(c);
    return kCscrStepYield;
}

int32_t cscr_mode_term_mark(CScriptContext* c) {
    // A rebuild passes through without the effect or the sound, which belong to the moment the
    // page is first shown.
    if (rebuilding(c)) {
        cscr_text_reveal_all();
        return resume(c);
    }
    if (!cscr_text_page_done()) return kCscrStepYield;
    set_flag(c, 12, false);
    engc_part_fx_spawn(9950, 13, c->term_mark_x, c->term_mark_y, 7002, p2_data().text.term_colour, 100, 100, 3, 0);
    gutil_snd_se_play(1, 9, 128, 128, 0);
    return resume(c);
}

int32_t cscr_mode_popup(CScriptContext* c) {
    if (c->sub_state == 0) {
        // A failed opening is closed and tried again on the next frame, since the sub-state stays
        // 0.
        if (engc_part_popup_open(240, 136, 5000, c->popup, 0, 4)) {
            // The script's layers (its message window, its effects' bands) lie below the popup.
            engc_part_popup_keys_above();
            engc_part_popup_set_result(1);
            c->sub_state = 1;
        } else {
            engc_part_popup_close();
        }
    } else if (c->sub_state == 1 && engc_part_popup_state()) {
        // Any nonzero result becomes 1, so scripts see only 0 or 1. It is read before the popup is
        // closed.
        c->answer = engc_part_popup_result() ? 1 : 0;
        c->mode = 1;
        c->sub_state = 0;
        engc_part_popup_close();
    }
    return kCscrStepYield;
}

int32_t cscr_mode_request_wait(CScriptContext* c) {
    // Only a skip with a request state other than 5 costs time here: the context goes to mode 2
    // with a limit of 20 frames. Otherwise it resumes at once.
    if (skipping() && !flag(c, 17) && gutil_request_state() != 5) {
        c->wait_count = 0;
        c->wait_limit = 20;
        c->mode = 2;
        return kCscrStepYield;
    }
    return resume(c);
}

int32_t cscr_mode_delayed_fade(CScriptContext* c) {
    if (c->sub_state == 0) {
        // The counter passes 31 on the 32nd call, and the tint starts on the call after that. The
        // limit of 60 matches the length of the tint.
        if (++c->mode_counter > 31) {
            c->sub_state = 1;
            c->mode_counter = 0;
        }
        return kCscrStepReturn;
    }
    cscr_set_tint(0, 0, 0, 0, 60);
    c->wait_limit = 60;
    c->wait_count = 0;
    c->mode = 2;
    c->sub_state = 0;
    return kCscrStepReturn;
}

int32_t cscr_mode_fade_then_wait(CScriptContext* c) {
    if (cscr_interrupt_check(c) == kCscrStepYield) return kCscrStepYield;
    cscr_set_draw_colour(0, 0, 0, 0, 60);
    c->wait_limit = 60;
    c->wait_count = 0;
    c->mode = 2;
    c->sub_state = 0;
    return kCscrStepText;
}

int32_t cscr_mode_colour_reset(CScriptContext* c) {
    cscr_set_draw_colour(0, 0, 0, 0, 0);
    return resume(c);
}

int32_t cscr_mode_colour_reset_answer(CScriptContext* c) {
    cscr_set_draw_colour(0, 0, 0, 0, 0);
    c->answer = 0;
    return resume_clear(c);
}

int32_t cscr_mode_fade_out_rebuild(CScriptContext* c) {
    // Sub-states 1 to 3 fade to black, clear the text and return to the run mode with the rebuild
    // end set; 4 and 5 fade back in. Nothing leads from 3 to 4 in here, and any other value only
    // yields.
    switch (c->sub_state) {
        case 1:
            // The same tests as cscr_interrupt_check, but without its early yield, so a press ends
            // the skip or the automatic advance and the fade still starts in this frame.
            if (skipping() && (c->input[5] || c->input[6])) shared() &= ~kCscrSharedSkip;
            if ((shared() & kCscrSharedAuto) && c->input[6]) shared() &= ~kCscrSharedAuto;
            cscr_set_draw_colour(0, 0, 0, 255, 60);
            c->wait_count = 0;
            c->wait_limit = 60;
            c->sub_state = 2;
            break;
        case 2:
            // The count starts on the frame after the fade was set, so by its 60th frame the
            // screen has reached full black and the text disappears unseen.
            if (++c->wait_count < c->wait_limit) break;
            cscr_text_clear();
            c->sub_state = 3;
            c->wait_count = c->wait_limit = 0;
            break;
        case 3:
            cscr_set_rebuild_end(1);
            c->mode = 1;
            c->sub_state = c->mode_counter = c->mode_byte3 = 0;
            break;
        case 4:
            cscr_set_draw_colour(0, 0, 0, 0, 60);
            c->wait_count = 0;
            c->wait_limit = 60;
            c->sub_state = 5;
            break;
        case 5:
            if (++c->wait_count < c->wait_limit) break;
            c->mode = 1;
            c->sub_state = 0;
            c->wait_count = c->wait_limit = 0;
            break;
        default: break;
    }
    return kCscrStepYield;
}

int32_t cscr_mode_channel_idle_wait(CScriptContext* c) {
    if (gutil_snd_chan_finished(1, c->wait_target)) c->mode = 1;
    return kCscrStepYield;
}

int32_t cscr_mode_music_end_wait(CScriptContext* c) {
    if (!gutil_snd_bgm_is_playing(1)) c->mode = 1;
    return kCscrStepYield;
}

int32_t cscr_mode_history_context_wait(CScriptContext* c) {
    if (cscr_context_busy(8) == 0) {
        cscr_context_reset(&cscr_system.contexts[8]);
        c->mode = 1;
    }
    return kCscrStepText;
}

int32_t cscr_mode_run_now(CScriptContext* c) { return resume(c); }

int32_t cscr_mode_run_next_frame(CScriptContext* c) {
    c->mode = 1;
    return kCscrStepYield;
}

int32_t cscr_mode_text(CScriptContext*) { return kCscrStepText; }

void cscr_text_put_char(CScriptContext* c, uint8_t lead, uint8_t trail) {
    // A skip that flag 17 does not block, or flag 18, drops the wait per character to 0.
    int32_t wait = (skipping() && !flag(c, 17)) || flag(c, 18) ? 0 : c->char_wait;
    int count = 1;
    // 0x81 0x63 is the Shift-JIS ellipsis. It is printed as three middle dots, 0x81 0x45, each
    // with three times the wait: a char_wait of 2 gives 6 per dot, 18 in all. With flag 3 set it
    // stays one character.
    if (!flag(c, 3) && lead == 0x81 && trail == 0x63) {
        wait *= 3;
        trail = 0x45;
        count = 3;
    }
    if (rebuilding(c)) wait = 0;
    const int32_t target = (int32_t)((c->flags >> 5) & 3);
    for (int i = 0; i < count; i++) cscr_text_put_code(target, lead, trail, wait);
    // Marks that text has been put out. cscr_mode_page_finish and cscr_mode_term_mark clear the
    // flag once the page is done.
    set_flag(c, 12, true);
}

// A context's step ends at a yield or when its mode is 0; a bad script stops its own context.
void c_script_step(CScriptContext* c) {
    if (c->script_id == 0) return;
    if (c->mode && cscr_script_runaway(c->script_id)) {
        // Started before its script ran on elsewhere: it goes with it, without a line of its own.
        c->mode = 0;
        return;
    }
    // Flag 0 holds the context without running it. The input is still cleared, so presses made
    // meanwhile do not act when it goes on.
    if (flag(c, 0)) {
        yield(c);
        return;
    }
    const CScriptHandler* modes = p2_data().modes;
    // Every pass consumes a byte or ends a wait; a script that loops without yielding is stopped.
    for (uint32_t pass = 0; c->mode != 0; pass++) {
        if (pass == kPassLimit) {
            stop(c, "the script does not yield", "the context stops, and the scripts do not start that script again");
            // Recording the script's id lets the test at the top stop other contexts that run the
            // same script. The range check is needed because c might not belong to the array.
            if (index_of(c) >= 0 && index_of(c) < kCscrContexts) cscr_system.runaway[index_of(c)] = c->script_id;
            return;
        }
        const uint8_t m = c->mode;
        // Modes count from 1, so mode 1 uses modes[0]. A mode beyond the table, or one with a null
        // entry, is handled as text.
        const CScriptHandler h = m <= kP2Modes && modes ? modes[m - 1] : nullptr;
        int32_t r = h ? h(c) : kCscrStepText;
        if (r == kCscrStepText) r = text_step(c);
        if (r == kCscrStepYield) {
            yield(c);
            return;
        }
        // Ends the frame like a yield but keeps the input words for whoever reads them next.
        if (r == kCscrStepReturn) return;
    }
}
