// One frame of a script context: the loop over its state, the run state and the text step, and the
// simple wait bodies. The confirm waits and menus are in script_waits.cpp, the log view in
// script_text.cpp.
#include <cstdio>
#include <cstring>

#include "game/program0/message_page.h"
#include "game/program0/p0_data.h"
#include "game/program0/script.h"
#include "game/program0/screens/effects.h"
#include "game/util/picture_slots.h"
#include "game/util/sound_table.h"
#include "platform_modules/plt.h"

// Runs one frame of a script context. mscr_context_step picks a body for the current state through
// p0_data().state_bodies, and the End value it returns decides whether the loop goes on with the
// state as it now stands or the frame ends. The run body reads the script itself, passing commands
// to mscr_dispatch_command and text to mscr_text_step, while waits set state 1 once they are over.
// Yield clears the buttons, so a press does not carry into the next frame; Return leaves them.
int32_t mscr_invalid_state_count;

namespace {

// How a body ends: back to the loop, yield (buttons cleared) or return as they stand.
enum class End { Continue, Yield, Return };

// Commands and characters one context may run in one frame before it counts as stuck.
constexpr int32_t kStepsPerFrame = 1 << 20;

void run_on(ModeScriptContext* c) {
    c->state = 1;
    c->phase = c->phase2 = c->phase3 = 0;
}

// Zero bytes are skipped in place, bounded by the image's end and not by the step guard. Otherwise
// one command or one character is handled per call, so that the loop in mscr_context_step reads
// the state afresh in case a handler changed it.
End run(ModeScriptContext* c) {
    for (;;) {
        const uint32_t left = mscr_bytes_left(c);
        if (!left) {
            mscr_stop(c, "the code runs past the end of the image");
            return End::Return;
        }
        const uint8_t b = *mscr_command_ptr(c);
        if (b == 0x00) {
            mscr_advance(c, 1);
            continue;
        }
        if (b == 0xFF) return mscr_dispatch_command(c) ? End::Yield : End::Continue;
        mscr_text_step(c);
        return End::Continue;
    }
}

// The current frame is counted before the test: a wait_limit of 60 yields 59 times and goes on at
// the 60th step, while 0 or 1 does not yield. For entry 8020 the wait also ends once params[3] of
// sprite 141 is 0. Skipping ends the wait before a request is even looked at.
End timed_wait(ModeScriptContext* c) {
    if (!mscr_skipping()) {
        if (mscr_take_request(c, 0)) return End::Yield;
        c->wait_count++;
        bool done = c->wait_count >= c->wait_limit;
        if (!done && c->entry == 8020) {
            int32_t params[16];
            mode_sprite_get_params(141, params);
            done = params[3] == 0;
        }
        if (!done) return End::Yield;
        c->state = 1;
        c->wait_count = c->wait_limit = 0;
        return End::Continue;
    }
    run_on(c);
    c->wait_count = c->wait_limit = 0;
    return End::Continue;
}

End slot_wait(ModeScriptContext* c) {
    // Looked at before the slot, so a taken request costs this frame even if the slot is ready;
    // the state is unchanged and the slot is tested next frame.
    if (mscr_take_request(c, 0)) return End::Yield;
    if (gutil_slot_is_ready(c->wait_slot)) {
        c->state = 1;
        return End::Continue;
    }
    mscr_bit_set(c, kFlagBusy, true);
    return End::Yield;
}

// A press (buttons[5] at 2) reveals the page and sets kFlagRevealed, so later frames go on
// revealing without another press. Completion is tested on the following frame. kFlagNoHurry
// blocks the press but not the skip flags.
End window_wait(ModeScriptContext* c) {
    if (mscr_skipping()) mscr_page_reveal_all();
    if (mscr_take_request(c, 0)) return End::Yield;
    if (mscr_page_is_complete()) {
        c->state = 1;
        mscr_bit_set(c, kFlagTextPending, false);
        return End::Continue;
    }
    if (mscr_bit(c, kFlagRevealed)) mscr_page_reveal_all();
    if (!mscr_bit(c, kFlagNoHurry) && c->buttons[5] == 2) {
        mscr_page_reveal_all();
        mscr_bit_set(c, kFlagRevealed, true);
    }
    return End::Yield;
}

End music_wait(ModeScriptContext* c) {
    if (mscr_take_request(c, 0)) return End::Yield;
    if (gutil_snd_bgm_ready(1)) {
        c->state = 1;
        return End::Continue;
    }
    mscr_bit_set(c, kFlagBusy, true);
    return End::Yield;
}

End resume(ModeScriptContext* c) {
    if (mscr_take_request(c, 0)) return End::Yield;
    c->state = 1;
    return End::Continue;
}

// From phase and phase2 at 0, steps 1 to 31 raise phase2 to 31, step 32 moves to phase 1, and step
// 33 starts the fade and sets state 2 with a limit of 60.
End delayed_fade_out(ModeScriptContext* c) {
    if (c->phase == 0) {
        if (c->phase2 < 31) {
            c->phase2++;
            return End::Return;
        }
        c->phase = 1;
        c->phase2 = 0;
    } else if (c->phase == 1) {
        scr_fade_colour_a(0, 0, 0, 0, 60);
        c->wait_limit = 60;
        c->wait_count = 0;
        c->state = 2;
        c->phase = 0;
    }
    return End::Return;
}

End fade_out_text(ModeScriptContext* c) {
    if (mscr_take_request(c, 0)) return End::Yield;
    scr_fade_colour_b(0, 0, 0, 0, 60);
    c->wait_limit = 60;
    c->wait_count = 0;
    c->state = 2;
    c->phase = 0;
    // Comes after the state is set, so that if the text runs past the image, the 0 stored by
    // mscr_stop stands.
    mscr_text_step(c);
    return End::Continue;
}

// Holds while kFlagRelease is set; mscr_set_flag8 can clear it from outside. kFlagReleaseOnce lets
// the context through a single time with kFlagRelease still set, and in that case the frame ends
// before the script goes on.
End release_wait(ModeScriptContext* c) {
    if (!mscr_bit(c, kFlagRelease)) {
        mscr_page_new();
        c->state = 1;
        return End::Continue;
    }
    if (mscr_bit(c, kFlagReleaseOnce)) {
        mscr_bit_set(c, kFlagReleaseOnce, false);
        mscr_page_new();
        c->state = 1;
    }
    return End::Yield;
}

End wait_others(ModeScriptContext* c) {
    if (mscr_take_request(c, 0)) return End::Yield;
    // Starts at 1, so this wait works for context 0 alone: a higher one would find its own nonzero
    // state and never leave.
    for (int i = 1; i < kMscrContexts; i++)
        if (mscr_context(i)->state) return End::Yield;
    c->state = 1;
    return End::Yield;
}

End choice_window(ModeScriptContext* c) {
    mode_choice_set_input(c->buttons);
    mode_choice_step();
    if (!mode_choice_answered()) return End::Yield;
    c->state = 1;
    mscr_bit_set(c, kFlagTextPending, false);
    return End::Continue;
}

// Skipping passes over the effect and both sounds. Otherwise they start only when the page is
// complete.
End effect_start(ModeScriptContext* c) {
    if (mscr_skipping()) {
        mscr_page_reveal_all();
        c->state = 1;
        return End::Yield;
    }
    if (!mscr_page_is_complete()) return End::Yield;
    mscr_bit_set(c, kFlagTextPending, false);
    ScreenEffectRequest q{};
    q.kind = 6;
    q.x = (float)c->anchor_x;
    q.y = (float)c->anchor_y;
    q.z = 0.0f;
    q.scale_x = q.scale_y = q.scale_z = q.rate = 100.0f;
    q.sub = 0;
    q.flag = 1;
    scr_effect_update(&q);
    gutil_snd_se_play(1, 132, 150, 150, 0);
    gutil_snd_se_play(1, 130, 150, 150, 0);
    c->state = 1;
    return End::Continue;
}

// The state is left as it is, so the context comes back here each frame; yielding keeps it clear
// of the step guard. The message is printed at counts 0, 64, 128 and so on.
End invalid(ModeScriptContext*) {
    const int32_t before = mscr_invalid_state_count++;
    if (before % 64 == 0) {
        const char* format = p0_data().invalid_state_format;
        if (format) printf(format, (int)before);
    }
    return End::Yield;
}

End body(ModeScriptContext* c, uint8_t state) {
    // mscr_context_step returns on state 0, so the index runs from 0 to 33; states above 34 count
    // as invalid.
    const uint8_t kind = state <= kMscrStates ? p0_data().state_bodies[state - 1] : (uint8_t)kBodyInvalid;
    switch (kind) {
    case kBodyRun: return run(c);
    case kBodyTimedWait: return timed_wait(c);
    case kBodySlotWait: return slot_wait(c);
    case kBodyWindowWait: return window_wait(c);
    case kBodyMusicWait: return music_wait(c);
    case kBodyHalt:
        // The result does not matter, as the frame ends either way; the call is there to use up
        // the request.
        mscr_take_request(c, 0);
        return End::Yield;
    case kBodyResume: return resume(c);
    case kBodyPlainResume:
        c->state = 1;
        return End::Continue;
    case kBodyDelayedFadeOut: return delayed_fade_out(c);
    case kBodyFadeOutText: return fade_out_text(c);
    // Back from the name entry or the save list: the screen fades in with the page standing still,
    // as after a load.
    case kBodyFadeClear:
        mode_play_set_fade_in(1);
        c->state = 1;
        return End::Continue;
    case kBodyFadeClearAnswer:
        mode_play_set_fade_in(1);
        c->result = mode_save_succeeded() ? 1 : 0;
        run_on(c);
        return End::Continue;
    case kBodyReleaseWait: return release_wait(c);
    case kBodyWaitOthers: return wait_others(c);
    case kBodyChoiceWindow: return choice_window(c);
    case kBodyEffectStart: return effect_start(c);
    case kBodySavePoint:
        // Set before the snapshot, so the context has already left this state when it is taken.
        c->state = 1;
        scr_screen_state_snapshot();
        return End::Yield;
    case kBodyTextOnly:
        // Nothing stores this state, and its step alone would never yield: one step a frame.
        mscr_text_step(c);
        return End::Yield;
    case kBodyTextEndWait:
    case kBodyPageWait:
    case kBodyChoiceMenu:
    case kBodyFlagList:
    case kBodyPauseBox:
    case kBodyPopup: return mscr_wait_body(c, kind) ? End::Yield : End::Continue;
    case kBodyLogView:
        mscr_log_view_step(c);
        return End::Yield;
    default: return invalid(c);
    }
}

}  // namespace

// Uses up a skip request when a button answers it. buttons[6] does so in every mode, buttons[5]
// only in mode 0. kFlagPauseRequest is left as it is.
bool mscr_take_request(ModeScriptContext* ctx, int32_t mode) {
    if (mscr_bit(ctx, kFlagSkipRequest) && ((ctx->buttons[5] && mode == 0) || ctx->buttons[6])) {
        mscr_bit_set(ctx, kFlagSkipRequest, false);
        return true;
    }
    return false;
}

// Under a skip request a wait of 90 frames shrinks to 1, while 0 or less gives 0. kFlagNoHurry
// keeps the full length.
int32_t mscr_frames(const ModeScriptContext* ctx, int32_t frames) {
    if (mscr_bit(ctx, kFlagSkipRequest) && !mscr_bit(ctx, kFlagNoHurry)) return frames > 0 ? 1 : 0;
    return frames;
}

// Text is Shift-JIS with its bits inverted: stored 0x7D 0x5F becomes 0x82 0xA0, and 0x82 is a lead
// byte, so both bytes are taken. A lead byte at the image's last byte is taken alone, with b2 at
// 0.
void mscr_text_step(ModeScriptContext* c) {
    const uint32_t left = mscr_bytes_left(c);
    if (!left) {
        mscr_stop(c, "the text runs past the end of the image");
        return;
    }
    const uint8_t* p = mscr_command_ptr(c);
    const uint8_t b1 = (uint8_t)~p[0];
    uint8_t b2 = 0;
    if (((b1 >= 0x81 && b1 <= 0x9F) || (b1 >= 0xE0 && b1 <= 0xFC)) && left >= 2) {
        b2 = (uint8_t)~p[1];
        mscr_advance(c, 2);
    } else {
        mscr_advance(c, 1);
    }
    // Bits 3 and 4 are kFlagChoiceBuild and kFlagChoiceItem; a value of 1 means a menu is being
    // built outside an item. Such text is not put on the page, but pos has already moved past it.
    if (mscr_bit(c, kFlagTextOn) && mscr_field(c, 3, 2) != 1) mscr_put_char(c, b1, b2);
}

void mscr_context_step(ModeScriptContext* ctx) {
    if (!ctx->entry) return;
    if (ctx->state && mscr_entry_runaway(ctx->entry)) {
        // Started before its entry ran on elsewhere: it goes with it, without a line of its own.
        ctx->state = 0;
        ctx->phase = ctx->phase2 = ctx->phase3 = 0;
        return;
    }
    if (mscr_bit(ctx, kFlagPaused)) {
        // Drops presses made during the pause, so they do not act when it ends.
        memset(ctx->buttons, 0, sizeof ctx->buttons);
        return;
    }
    for (int32_t steps = 0;; steps++) {
        // Read anew on each pass, because the body may have changed it; the 0 from mscr_stop ends
        // the loop here.
        const uint8_t state = ctx->state;
        if (!state) return;
        if (steps == kStepsPerFrame) {
            mscr_stop_runaway(ctx);
            return;
        }
        switch (body(ctx, state)) {
        case End::Continue: continue;
        case End::Yield: memset(ctx->buttons, 0, sizeof ctx->buttons); return;
        case End::Return: return;
        }
    }
}
