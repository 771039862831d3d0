// The script play scene: the state block, the per-frame step machine, play input and actions,
// the quick menu, log view and pause overlay, and scenario loading, restore and fast-forward.
#include "game/engine_c/scenes/play.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/parts/text_units.h"
#include "game/engine_c/scenes/chart.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/foundation/heaps.h"
#include "game/pad/gutil_pad.h"
#include "game/util/file_calls.h"
#include "game/util/overlay_request.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

CPlayState cscene_play;
void* cscene_play_last_block;

namespace {

CPlayState& S = cscene_play;

const uint8_t kColours[] = {255, 255, 255, 255, 160, 160, 160, 255, 255, 224, 96, 255,
                            96, 160, 255, 255, 255, 200, 64, 255};
const CPlayData kBuiltIn = {
    {255, 255, 255, 255},
    {96, 96, 96, 255},
    // The quick menu's and the log's window: its fill dark, so that it hides the page under it,
    // its frame's light rim a clear blue on the black round it.
    {150, 160, 255, 255},
    {0, 0, 0, 255},
    kColours,
    // Texts in two-byte units, as Engine C's text drawing reads them. Each stands beside the key
    // that does what it says: the quick menu's first text beside the key that opens the log, its
    // last beside the key that closes it; the stick menu's prompt beside its key near the screen's
    // right edge, one short word.
    {"Message log"_units, "Auto mode"_units, "Skip mode"_units, "Fast-forward"_units, "Close"_units},
    {"Jump"_units, "Newer"_units, "Older"_units, "Close"_units},
    "Resume"_units,
    "Take"_units,
    {"Save"_units, "Load"_units, "Delete"_units, "Collection"_units, "Chart"_units, "Skip"_units, "Auto"_units,
     "Log"_units, "Pause"_units, "Replay"_units, "Fast-forward"_units},
    // Round the hub (160..320 across, 104..128 down): the side entries stand clear of its ends,
    // their line level with the keys in it.
    {240, 362, 240, 118},
    {80, 126, 192, 126},
    {"engc/s%02d_script.bin", "engc/s%02d_text.bin", "engc/s%02d_anim.bin", "engc/s%02d_data.bin",
     "engc/s%02d_chart.bin"},
    "engc/s_common_anim.bin",
    {"Choose"_units, "Take"_units, "Actions"_units},
    "Page %d of %d",
    {"Tilt to choose"_units, "No action now"_units},
};
const CPlayData* g_data = &kBuiltIn;

void snd(int32_t n) {
    switch (n) {
    case 1: gutil_se_play_01(1); break;
    case 5: gutil_se_play_05(1); break;
    default: gutil_se_play_10(1); break;
    }
}
void sprite(int32_t x, int32_t y, int32_t depth, int32_t w, int32_t h, const uint8_t* colour) {
    engc_part_sprite_draw8(0, x, y, depth, w, h, colour, 4);
}
void loading(int32_t, int32_t, int32_t, int32_t) {}
const CPlayOps kDefaultOps = {engc_part_draw_window, engc_part_text_draw, sprite, engb_draw_scaled_sprite_b, loading, snd};
const CPlayOps* g_ops = &kDefaultOps;
uint64_t g_last_size;   // the size of the block cscene_play_load_file last loaded

const uint8_t* system_bytes() { return (const uint8_t*)engc_system_record; }
bool layout_alt() { return engc_system_record && (system_bytes()[8] & 2); }
uint8_t slot_byte(int i) { return engc_system_record ? system_bytes()[i] : 0xFF; }
bool shared(uint32_t bit) { return cscr_bits::shared() & bit; }

void set_state(uint8_t s) {
    S.state = s;
    S.sub = 0;
}
uint8_t g_left_from;   // the state the fade out of the scene left

void leave_to(int32_t scene) {
    S.next_scene = scene;
    g_left_from = (uint8_t)S.state;
    set_state(kPlayLeave);
}
void refuse() { g_ops->sound(5); }
// Whether cscene_play_do_action(a) takes the action now (the locks it refuses under).
bool action_open(uint8_t a) {
    switch (a) {
    case 3: return !shared(0x40);
    case 4: return !shared(0x100);
    case 8: return !shared(0x4000);
    case 9: return !shared(0x200);
    case 10: return !(cscr_context_in_state9(0) || cscr_context_flag_20000(0));
    default: return a <= 10;
    }
}
void draw_loading() { g_ops->loading(288, 240, 95, 100); }

// A key of a row of keys: the icons drawn for it (a style below 0 draws none), its text, and the
// buttons that take it. Each row is one table, so that what a key's text says is what its buttons
// do: a row is drawn from its table and its input is read from the same table, in its order (the
// first key pressed wins).
struct KeyIcon {
    int8_t style;
    int16_t x, y;
    int8_t step;
};
struct RowKey {
    KeyIcon icons[2];
    int16_t x, y;
    int8_t step;
    int8_t text;          // the index of its text in the row's texts; below 0: none
    int8_t buttons[2];    // below 0: none
    bool repeating;       // taken when pressed or repeating, else when pressed
    int8_t action;
};
template <size_t N>
struct KeyRow {
    RowKey keys[N];
};

// A key whose action is grey_action stands grey: it does nothing now.
void draw_row(const RowKey* keys, size_t n, const char* const* texts, int32_t depth = 4800,
              const uint8_t* colours = nullptr, int32_t grey_action = -1) {
    if (!colours) colours = g_data->colours;
    uint8_t grey[20];   // every colour the grey of the table's second, at its own alpha
    for (int k = 0; k < 20; k++) grey[k] = k % 4 == 3 ? colours[k] : colours[4 + k % 4];
    // The row's box for the trace, round its discs and words.
    int32_t x0 = 480, y0 = 272, x1 = 0, y1 = 0;
    for (size_t k = 0; k < n; k++) {
        const RowKey& r = keys[k];
        for (const KeyIcon& i : r.icons)
            if (i.style >= 0)
                x0 = std::min<int32_t>(x0, i.x), y0 = std::min<int32_t>(y0, i.y),
                x1 = std::max<int32_t>(x1, i.x + engc_part_style_width(i.style, i.step)),
                y1 = std::max<int32_t>(y1, i.y + engc_part_style_height(i.style, i.step) + 4);
        if (r.text >= 0) x1 = std::max<int32_t>(x1, r.x + engc_part_text_metric(texts[r.text], r.step, 0));
    }
    const ScaledTraceBox box("key_row", x0 - 1, y0 - 4, x1 - x0 + 3, y1 - y0 + 8, x1 > x0);
    for (size_t k = 0; k < n; k++) {
        const RowKey& r = keys[k];
        const uint8_t* c = r.action == grey_action ? grey : colours;
        for (const KeyIcon& i : r.icons)
            if (i.style >= 0) g_ops->window(i.style, i.x, i.y, depth, i.step, c, 4);
        if (r.text >= 0) g_ops->text(r.x, r.y, 4800, texts[r.text], 0, r.step, c, 0);
    }
}

// The action of the first key of the row whose button is pressed (or repeating, for a key taken
// so); -1 when none is.
int32_t row_action(const RowKey* keys, size_t n) {
    for (size_t k = 0; k < n; k++)
        for (int8_t b : keys[k].buttons) {
            if (b < 0) continue;
            if (keys[k].repeating ? cscene_play_pressed_or_repeat(b) : cscene_play_pressed(b)) return keys[k].action;
        }
    return -1;
}

// Whether a button of the row's key for the action was pressed in this frame (not only repeating).
bool row_pressed(const RowKey* keys, size_t n, int32_t action) {
    for (size_t k = 0; k < n; k++)
        if (keys[k].action == action)
            for (int8_t b : keys[k].buttons)
                if (b >= 0 && cscene_play_pressed(b)) return true;
    return false;
}

constexpr KeyIcon kNone = {-1, 0, 0, 0};

// The quick menu: the normal layout's title row holds the log's key, its last row the close key.
// Every disc at one size, its top 2 units above its text's (the arrows, of the second interface
// texture, are drawn 4 units below their y); a row's two discs side by side, 2 units apart.
enum QuickAction : int8_t { kQuickClose, kQuickFastForward, kQuickWait, kQuickSkip, kQuickLog };
constexpr KeyRow<5> kQuickNormal = {{
    {{{2, 114, 183, 0}, kNone}, 147, 185, 0, 4, {6, -1}, false, kQuickClose},
    {{{3, 114, 125, 0}, kNone}, 147, 127, 0, 3, {4, -1}, false, kQuickFastForward},
    {{{0, 114, 95, 0}, kNone}, 147, 97, 0, 1, {5, -1}, false, kQuickWait},
    {{{12, 114, 151, 0}, kNone}, 147, 157, 0, 2, {14, -1}, false, kQuickSkip},
    {{{11, 114, 61, 0}, kNone}, 147, 67, 0, 0, {12, -1}, false, kQuickLog},
}};
constexpr KeyRow<4> kQuickAlt = {{
    {{{2, 129, 170, 0}, {12, 103, 166, 0}}, 162, 172, 0, 4, {14, 6}, false, kQuickClose},
    {{{3, 129, 65, 0}, {11, 103, 61, 0}}, 162, 67, 0, 1, {12, 4}, false, kQuickWait},
    {{{0, 129, 100, 0}, {16, 103, 96, 0}}, 162, 102, 0, 2, {13, 5}, false, kQuickSkip},
    {{{1, 129, 135, 0}, {15, 103, 131, 0}}, 162, 137, 0, 3, {15, 7}, false, kQuickFastForward},
}};

// The log view's help line along the screen's top: older and newer pages, jump, close; every
// icon at one size on one line (the arrows, of the second interface texture, are drawn 4 units
// below their y), its text 20 units after it.
enum LogAction : int8_t { kLogOlder, kLogNewer, kLogClose, kLogJump };
constexpr KeyRow<4> kLogNormal = {{
    {{{11, 286, 5, -2}, kNone}, 306, 11, -2, 2, {12, -1}, true, kLogOlder},
    {{{12, 348, 5, -2}, kNone}, 368, 11, -2, 1, {14, -1}, true, kLogNewer},
    {{{2, 224, 9, -2}, kNone}, 244, 11, -2, 3, {6, -1}, false, kLogClose},
    {{{0, 412, 9, -2}, kNone}, 432, 11, -2, 0, {5, -1}, false, kLogJump},
}};
// The alternate layout's two discs of a key side by side, 2 units apart, at the normal's size.
constexpr KeyRow<4> kLogAlt = {{
    {{{6, 206, 5, -2}, {4, 227, 5, -2}}, 247, 11, -2, 2, {2, 3}, true, kLogOlder},
    {{{15, 303, 5, -2}, {1, 324, 9, -2}}, 344, 11, -2, 1, {15, 7}, true, kLogNewer},
    {{{12, 103, 5, -2}, {2, 124, 9, -2}}, 144, 11, -2, 3, {14, 6}, false, kLogClose},
    {{{16, 394, 5, -2}, {0, 415, 9, -2}}, 435, 11, -2, 0, {13, 5}, false, kLogJump},
}};

// A choice's keys, beside its question: the keys that move its cursor, which starts on no item,
// and the key that takes the item it is on.
enum ChoiceAction : int8_t { kChoicePrevious, kChoiceNext, kChoiceTake, kChoiceStickMenu, kChoicePause };
// The D-pad's icons (of the second interface texture) are drawn 4 units below their y: they are
// given 4 units less, so that the icons stand on one line.
constexpr KeyRow<3> kChoiceNormal = {{
    {{{11, 300, 96, -1}, kNone}, 0, 0, 0, -1, {12, -1}, true, kChoicePrevious},
    {{{12, 324, 96, -1}, kNone}, 349, 102, -1, 0, {14, -1}, true, kChoiceNext},
    {{{0, 404, 100, -1}, kNone}, 429, 102, -1, 1, {5, -1}, false, kChoiceTake},
}};
// The stick, which opens the menu of actions over the choice, on a line below the row, its word
// under the row's first.
constexpr KeyRow<1> kChoiceStick = {{{{{14, 324, 120, -1}, kNone}, 349, 126, -1, 2, {-1, -1}, false, kChoiceStickMenu}}};
constexpr KeyRow<1> kChoiceStickAlt = {{{{{14, 300, 120, -1}, kNone}, 325, 126, -1, 2, {-1, -1}, false, kChoiceStickMenu}}};
// B pauses over a choice as in all play of the first layout: on a line of its own below the
// stick's (in its place where the stick's menu is held), its word under theirs. Its text is the
// pause's own word.
constexpr KeyRow<1> kChoicePauseKey = {{{{{2, 324, 148, -1}, kNone}, 349, 150, -1, 0, {6, -1}, false, kChoicePause}}};
constexpr KeyRow<1> kChoicePauseKeyUp = {{{{{2, 324, 124, -1}, kNone}, 349, 126, -1, 0, {6, -1}, false, kChoicePause}}};
constexpr KeyRow<2> kChoiceAlt = {{
    {{{12, 276, 96, -1}, {2, 300, 100, -1}}, 325, 102, -1, 0, {14, 6}, true, kChoiceNext},
    {{{16, 381, 96, -1}, {0, 404, 100, -1}}, 429, 102, -1, 1, {5, 13}, false, kChoiceTake},
}};

bool g_stick_menu_drawn;   // this frame

// The stick menu and the quick menu fade in over the page as they open and out as they close:
// their level counts the frames of the fade, from 0 (gone) to kMenuFadeFrames (whole).
constexpr int32_t kMenuFadeFrames = kPlayMenuFadeFrames;
int32_t g_stick_direction;   // what the stick pointed at last, for the fade out
bool g_quick_drawn;          // this frame

// An alpha at a level of the fade: 255 by the level's share to the power 1.5, so that its first
// step is faint and the light rises evenly to the eye.
constexpr uint8_t kFadeCurve[kMenuFadeFrames + 1] = {0, 11, 32, 59, 90, 126, 166, 209, 255};
constexpr int32_t faded_alpha(int32_t alpha, int32_t level) {
    return alpha * kFadeCurve[std::clamp<int32_t>(level, 0, kMenuFadeFrames)] / 255;
}

// The colours table, its five colours at the level's alpha.
struct Faded {
    uint8_t c[20];
    Faded(const uint8_t* colours, int32_t level) {
        for (int k = 0; k < 20; k++) c[k] = k % 4 == 3 ? (uint8_t)faded_alpha(colours[k], level) : colours[k];
    }
};
int g_uncover;             // the frames until the black goes
constexpr int32_t kUncoverFrames = 16;   // and the frames it takes to go
constexpr int kUncoverWait = 6;          // past the page's first frame

// The log opens and closes through black, as the scene's other pages do: the screen fades out
// over kLogFadeFrames (from the quick menu, the menu's window fades out over its veil, which
// hides the page), the log is put up under the black and stands kUncoverWait frames, then fades
// in; its keys are taken once it stands. Closing, it fades out, and play comes back under the
// black and fades in as from another scene.
constexpr int32_t kLogFadeFrames = kMenuFadeFrames;
enum LogStep : uint8_t { kLogFadingOut, kLogUnderBlack, kLogFadingIn, kLogStands, kLogClosing, kLogJumping };

// True when the log opens; else its refusal sound.
bool open_log() {
    if (!cscr_event_log_opens()) {
        gutil_se_play_05(1);
        return false;
    }
    if (S.quick_level == 0) cscr_set_draw_colour(0, 0, 0, 255, kLogFadeFrames);
    set_state(kPlayLog);
    S.sub = kLogFadingOut;
    S.frames = 0;
    return true;
}

void open_log_after_pump() {
    cscr_clear_block_a();
    cscr_fade_sub_slots_0_4(1);
    S.sub = kLogUnderBlack;
    S.frames = 0;
}

void open_menu() {
    cscr_context_clear_wait(0);
    leave_to(4);
    cscene_menu_set_return_scene(3);
    cscr_context_clear_state(0);
    g_ops->sound(1);
}

// The quick menu ends the skip and automatic modes; their mark goes with the page under its veil.
void hold_mode_mark() { cscr_mode_mark_held = cscr_bits::shared() & (kCscrSharedAuto | kCscrSharedSkip); }

void open_quick_menu() {
    hold_mode_mark();
    cscr_context_clear_wait(0);
    set_state(kPlayQuickMenu);
    g_ops->sound(10);
}

void open_pause() {
    cscr_context_clear_wait(0);
    set_state(kPlayPause);
    cscr_context_clear_state(0);
}

bool fast_forward_refused() { return cscr_context_in_state9(0) || cscr_context_flag_20000(0); }

void fast_forward_entry() {
    if (fast_forward_refused()) {
        refuse();
        return;
    }
    g_ops->sound(10);
    set_state(kPlayFastForward);
}

void set_flag_40000() { cscr_bits::set_flag(&cscr_system.contexts[0], 18, true); }

// ---------------------------------------------------------------------------------------------
// Play (state 0)

void draw_stick_menu(int32_t direction, bool alt) {
    g_stick_menu_drawn = true;
    // The cover hides the page whole: the hub's box and the actions round it stand where the
    // page's lines may be, and a line seen through a dark veil would be cut by them. It rises
    // over the page in the fade's first half, then the menu fades in on it in its second; closing,
    // the other way round.
    constexpr int32_t kHalf = kMenuFadeFrames / 2;
    const int32_t veil = std::min((int32_t)S.stick_level, kHalf), level = 2 * (S.stick_level - veil);
    const uint8_t dark[4] = {0, 0, 0, (uint8_t)(0xFF * veil / kHalf)};
    g_ops->cover(0, 0, 4900, 480, 272, dark);
    const Faded faded(g_data->colours, level);
    const uint8_t* const colours = faded.c;
    engc_part_draw_banner(160, 104, 4800, 100, faded_alpha(255, level));
    for (int32_t i = 0; i < 4; i++) {
        // An action that would be refused now is not offered: its place stays empty.
        const uint8_t a = slot_byte(17 + i);
        const char* t = action_open(a) ? g_data->action_names[a] : "";
        const int32_t w = engc_part_text_metric(t, 0, 0);
        g_ops->text(g_data->stick_x[i] - w / 2, g_data->stick_y[i] - 20, 4800, t, i == direction ? 4 : 0, 0, colours,
                    0);
    }
    // The keys it takes, each with its word, in the hub the actions stand round (160..320 across,
    // 104..128 down), centred on it, in front of it: A the action shown, B the pause, as in all play
    // of the first layout (none where the pause is held). Pointing at no action, the hub says what
    // to do in A's place: tilt to one, or that none is open now.
    const bool take = direction >= 0 && action_open(slot_byte(17 + direction));
    const bool pause = !alt && !shared(0x4000);
    const char* hint = nullptr;
    if (!take) {
        bool any = false;
        for (int32_t i = 0; i < 4; i++) any = any || action_open(slot_byte(17 + i));
        hint = g_data->stick_hint[any ? 0 : 1];
    }
    // The discs two sizes down from the words', on the hub's middle row, clear of its rim.
    constexpr int32_t kDiscStep = -3, kHubMiddle = 116;
    const int32_t disc = engc_part_style_width(0, kDiscStep) + 4;
    const char* const pause_word = g_data->action_names[8];
    const int32_t wa = take ? disc + engc_part_text_metric(g_data->prompt, -1, 0)
                            : hint ? engc_part_text_metric(hint, -1, 0) : 0;
    const int32_t wb = pause ? disc + engc_part_text_metric(pause_word, -1, 0) : 0;
    int32_t x = 240 - (wa + (wa && wb ? 12 : 0) + wb) / 2;
    const ScaledTraceBox hub("stick_hub", 160, 104, 160, 24);   // its keys: the entries round it are no words of theirs
    const auto disc_at = [&](int32_t style, int32_t at) {
        g_ops->window(style, at, kHubMiddle - engc_part_style_height(style, kDiscStep) / 2, 4799, kDiscStep,
                      colours, 4);
    };
    if (take) {
        disc_at(0, x);
        g_ops->text(x + disc, 107, 4799, g_data->prompt, 0, -1, colours, 0);
    } else if (hint) {
        g_ops->text(x, 107, 4799, hint, 0, -1, colours, 0);
    }
    if (wa) x += wa + 12;
    if (pause) {
        disc_at(2, x);
        g_ops->text(x + disc, 107, 4799, pause_word, 0, -1, colours, 0);
    }
}

// B(k): the action of slot byte k; true when the frame's input work ends.
bool B(int k) {
    cscr_context_clear_wait(0);
    return cscene_play_do_action(slot_byte(k));
}

// Steps 2 to 9 of a play frame; true when the frame's input work ended.
bool play_waiting(bool alt) {
    int32_t direction = -1;
    if (!(cscr_skip_active() || cscr_auto_active())) {
        bool at_step5 = false;
        const bool locked = shared(0x1000) || cscr_context_flag_2000(0);
        const bool whole = S.stick_level >= kMenuFadeFrames;   // the stick menu's A, once it stands
        const int32_t x = gutil_pad_stick_x();
        const int32_t y = x != 0 && !locked ? 0 : gutil_pad_stick_y();
        if (x != 0 && !locked) {
            cscr_context_clear_wait(0);
            direction = x > 0 ? 1 : 3;
            if (whole && cscene_play_pressed(5) && B(x > 0 ? 18 : 20)) return true;
            at_step5 = true;
        } else if (y != 0 && !locked) {
            cscr_context_clear_wait(0);
            direction = y < 0 ? 0 : 2;
            if (whole && cscene_play_pressed(5) && B(y > 0 ? 19 : 17)) return true;
            at_step5 = true;
        }
        if (!at_step5) {
            const bool free = !shared(0x1000);
            if (cscene_play_pressed(4) && !shared(0x2)) {
                open_menu();
                return true;
            }
            if (cscene_play_pressed(11) && free) {
                if (B(16)) return true;
                at_step5 = true;
            }
            if (!at_step5 && cscene_play_pressed(8) && free) {
                if (B(15)) return true;
                at_step5 = true;
            }
            for (int b : {2, 3}) {
                if (at_step5 || !cscene_play_pressed(b) || !free) continue;
                if (alt) {
                    if (open_log()) cscr_context_clear_wait(0);
                    at_step5 = true;
                } else {
                    if (B(b == 2 ? 21 : 22)) return true;
                    at_step5 = true;
                }
            }
            if (!at_step5 && free && (cscene_play_pressed(7) || (alt && cscene_play_pressed(15)))) {
                open_quick_menu();
                return true;
            }
        }
        if (cscene_play_pressed(12) && !shared(0x2) && alt) {
            open_menu();
            return true;
        }
        // A pause refused while the stick menu stands leaves the menu standing.
        if (cscene_play_pressed(6) && !alt) {
            const bool refused = shared(0x4000) || cscr_auto_active();
            if (!refused) open_pause();
            if (!refused || direction < 0) return true;
        }
        if (direction >= 0) {
            if (S.stick_level < kMenuFadeFrames) S.stick_level++;
            g_stick_direction = direction;
            draw_stick_menu(direction, alt);
            return true;
        }
    }
    if (cscr_context_in_state9(0)) {
        const int32_t a = alt ? row_action(kChoiceAlt.keys, 2) : row_action(kChoiceNormal.keys, 3);
        if (a >= 0) {
            if (a == kChoicePrevious) cscr_choice_cursor_up(0);
            else if (a == kChoiceNext) cscr_choice_cursor_down(0);
            else cscr_choice_select(0);
            return true;
        }
        if (cscene_play_pressed(7) || (alt && cscene_play_pressed(15))) {
            if (!shared(0x10)) hold_mode_mark();
            cscr_context_clear_wait(0);
            if (!shared(0x10)) {
                set_state(kPlayQuickMenu);
                g_ops->sound(10);
            }
            return true;
        }
        return false;
    }
    if (cscene_play_pressed(5) || (alt && cscene_play_pressed(13))) {
        cscr_context_advance_page(0);
        return true;
    }
    return false;
}

void play_frame() {
    const bool alt = layout_alt();
    if (cscr_context_busy(0) == 0 && !cscr_context_is_idle(0) && play_waiting(alt)) return;
    if (cscr_context_is_idle(0)) return leave_to(-1);
    if (cscr_context_in_state28(0)) {
        if (cscene_play_pressed_or_repeat(12)) cscr_list_cursor_up(0);
        else if (cscene_play_pressed_or_repeat(14)) cscr_list_cursor_down(0);
        else if (cscene_play_pressed(5)) cscr_list_select(0);
        return;
    }
    if (alt) {
        if (cscene_play_held(6) || cscene_play_held(14)) {
            if (!cscr_context_in_state9(0)) cscr_context_clear_wait(0);
        } else if (cscene_play_pressed(7) || cscene_play_pressed(15)) {
            cscr_context_clear_wait(0);
        } else if (cscene_play_pressed(5) || cscene_play_pressed(13)) {
            set_flag_40000();
        }
    } else {
        if (cscene_play_held(6)) cscr_context_clear_wait(0);
        else if (cscene_play_pressed(5)) set_flag_40000();
    }
}

// ---------------------------------------------------------------------------------------------
// Quick menu (2), log view (3), pause (6), log on return (12)

void draw_quick_window() {
    g_quick_drawn = true;
    const CPlayData& d = *g_data;
    const bool alt = layout_alt();
    // As the stick menu's: a veil over the page in the fade's first half, then the window on it.
    constexpr int32_t kHalf = kMenuFadeFrames / 2;
    const int32_t veil = std::min((int32_t)S.quick_level, kHalf), level = 2 * (S.quick_level - veil);
    const uint8_t dark[4] = {0, 0, 0, (uint8_t)(0xFF * veil / kHalf)};
    g_ops->cover(0, 0, 4900, 480, 272, dark);
    const Faded faded(d.colours, level);
    const uint8_t window[4] = {d.window_colour[0], d.window_colour[1], d.window_colour[2],
                               (uint8_t)faded_alpha(d.window_colour[3], level)};
    // The log's key is named only where the log opens. The window's box takes in the rim its
    // frame shows round its fill and follows the rows it shows: from 11 units above the first
    // row's text to 31 below the last's (the letters' foot 12 below it), and as far past the
    // widest text as its discs stand inside its left edge.
    const RowKey* rows = alt ? kQuickAlt.keys : kQuickNormal.keys;
    const size_t n = alt ? 4u : 5u;
    // Nor is fast-forward where it is refused (on a choice).
    const bool log_opens = cscr_event_log_opens(), forwards = !fast_forward_refused();
    RowKey shown[5];
    size_t m = 0;
    for (size_t k = 0; k < n; k++)
        if ((rows[k].action != kQuickLog || log_opens) && (rows[k].action != kQuickFastForward || forwards))
            shown[m++] = rows[k];
    // The rows close up round one left out between two shown: those below it move up to its place.
    for (size_t k = 0; k < n; k++) {
        bool kept = false, above = false;
        int32_t next = 272;
        for (size_t j = 0; j < m; j++) {
            kept = kept || shown[j].action == rows[k].action;
            above = above || shown[j].y < rows[k].y;
        }
        for (size_t j = 0; j < n; j++)
            if (rows[j].y > rows[k].y) next = std::min<int32_t>(next, rows[j].y);
        if (kept || !above || next == 272) continue;
        for (size_t j = 0; j < m; j++)
            if (shown[j].y > rows[k].y) {
                const int16_t up = (int16_t)(next - rows[k].y);
                shown[j].y -= up;
                for (KeyIcon& i : shown[j].icons) i.y -= up;
            }
    }
    const int32_t x = alt ? 87 : 97;
    int32_t first = 272, last = 0, left = 480, right = 0;
    for (size_t k = 0; k < m; k++) {
        first = shown[k].y < first ? shown[k].y : first;
        last = shown[k].y > last ? shown[k].y : last;
        for (const KeyIcon& i : shown[k].icons)
            if (i.style >= 0 && i.x < left) left = i.x;
        const int32_t end = shown[k].x + engc_part_text_metric(d.quick[shown[k].text], shown[k].step, 0);
        right = end > right ? end : right;
    }
    const int32_t y = first - 11, w = right + (left - x) - x, h = last + 31 - y;
    const EngcFramedTraceBox box("quick_window", x, y, w, h);
    g_ops->sprite(x, y, 4801, w, h, window);
    draw_row(shown, m, d.quick, 4800, faded.c);
}

void quick_menu() {
    if (S.quick_level < kMenuFadeFrames) S.quick_level++;
    if (S.quick_level >= kMenuFadeFrames / 2) cscr_mode_mark_held = 0;   // under the whole veil
    draw_quick_window();
    if (S.quick_level < kMenuFadeFrames) return;   // its keys once it stands whole
    const bool alt = layout_alt();
    switch (alt ? row_action(kQuickAlt.keys, 4) : row_action(kQuickNormal.keys, 5)) {
    case kQuickClose:
        set_state(kPlay);
        g_ops->sound(10);
        break;
    case kQuickFastForward: fast_forward_entry(); break;
    case kQuickWait:
        cscr_context_request_wait(0);
        g_ops->sound(10);
        set_state(kPlay);
        break;
    case kQuickSkip:
        cscr_context_request_skip(0);
        g_ops->sound(10);
        set_state(kPlay);
        break;
    case kQuickLog: open_log(); break;
    default: break;
    }
}

// True when the jump restores the page; else the log stays.
bool log_jump() {
    cscene_chart_state_store();
    if (!cscr_history_rewind_page(0)) return false;
    g_ops->cover(0, 0, 100, 480, 272, g_data->cover_colour);
    set_state(kPlayRestore);
    return true;
}

constexpr int32_t kLogX = 8, kLogY = 38, kLogW = 464, kLogH = 228;

// Which page of the log is shown, counted from the oldest, and how many pages it holds; 0 for the
// first while no page is shown (the view has just opened).
void log_position(int32_t* shown, int32_t* pages) {
    *shown = *pages = 0;
    if (!engc_state_bank) return;
    const EngcStateBank& b = *engc_state_bank;
    const int32_t count = cscr_event_count(), scan = b.ring_scan;
    for (int32_t d = 1; d <= count; d++) {
        if ((uint16_t)b.ring_kind[(b.ring_write + kCscrRingSize - d) % kCscrRingSize] != 4) continue;
        ++*pages;
        if (scan >= 1 && d >= scan) ++*shown;
    }
}

// The log is a page of its own: a framed panel under the page it shows again (drawn behind the
// page's text, in front of the story's pictures), from below the help line (its frame's line 8
// units clear of the keys' discs) to the screen's foot, headed by the quick menu's word for it and,
// at the heading's right, the page shown of how many. The page shown is the one the jump takes:
// it stands on a lighter band, from 8 units above its text (laid from (16, 99)) to 8 units above
// the panel's foot, 4 units inside its sides.
constexpr int32_t kLogPageX = kLogX + 4, kLogPageY = 91, kLogPageW = kLogW - 8, kLogPageH = kLogY + kLogH - 8 - kLogPageY;
constexpr uint8_t kLogPageColour[4] = {44, 52, 120, 255};
constexpr int32_t kLogCursorPercent = 60, kLogCursorRight = 33, kLogCursorH = 32 * kLogCursorPercent / 100;

void draw_log_page() {
    const EngcFramedTraceBox box("log_panel", kLogX, kLogY, kLogW, kLogH);
    g_ops->sprite(kLogX, kLogY, 10500, kLogW, kLogH, g_data->window_colour);
    g_ops->text(kLogX + 16, kLogY + 8, 4800, g_data->quick[0], 0, 0, g_data->colours, 0);
    int32_t shown = 0, pages = 0;
    log_position(&shown, &pages);
    if (shown < 1) return;
    g_ops->cover(kLogPageX, kLogPageY, 10450, kLogPageW, kLogPageH, kLogPageColour);
    // The lists' cursor points at the page the jump takes: its first line (letters from x 35,
    // 104 to 122 down), in the band's margin left of it.
    engc_part_draw_icon(kLogCursorRight, 113 - kLogCursorH / 2, 4800, kLogCursorPercent, g_data->colours, 3);
    if (!g_data->log_page) return;
    char plain[64], units[128];
    snprintf(plain, sizeof plain, g_data->log_page, (int)shown, (int)pages);
    size_t n = 0;
    for (const char* c = plain; *c && n + 2 < sizeof units; c++) units[n++] = *c, units[n++] = ' ';
    units[n] = 0;
    const int32_t w = engc_part_text_metric(units, 0, 0);
    g_ops->text(kLogX + kLogW - 16 - w, kLogY + 8, 4800, units, 0, 0, g_data->colours, 0);
}

void log_view() {
    if (S.sub == kLogFadingOut) {
        if (++S.frames < kLogFadeFrames) return;
        cscr_set_draw_colour(0, 0, 0, 255, 0);
        if (cscr_event_pump(0)) open_log_after_pump();
        else set_state(kPlay), cscr_set_draw_colour(0, 0, 0, 0, kLogFadeFrames);
        return;
    }
    if (!cscr_context_in_history(0)) {
        set_state(kPlay);
        cscr_fade_sub_slots_0_4_const(1);
        g_uncover = 2 + kUncoverWait;
        return;
    }
    draw_log_page();
    const bool alt = layout_alt();
    // The older key stands grey on the oldest page, where it turns none.
    int32_t shown = 0, pages = 0;
    log_position(&shown, &pages);
    const int32_t grey = shown == 1 ? kLogOlder : -1;
    const auto help = [alt, grey] {
        if (alt) draw_row(kLogAlt.keys, 4, g_data->log_help, 4800, nullptr, grey);
        else draw_row(kLogNormal.keys, 4, g_data->log_help, 4800, nullptr, grey);
    };
    if (S.sub != kLogStands) {
        help();
        ++S.frames;
        if (S.sub == kLogUnderBlack && S.frames >= kUncoverWait) {
            cscr_set_draw_colour(0, 0, 0, 0, kLogFadeFrames);
            S.sub = kLogFadingIn, S.frames = 0;
        } else if (S.sub == kLogFadingIn && S.frames >= kLogFadeFrames) {
            S.sub = kLogStands;
        } else if (S.sub == kLogClosing && S.frames >= kLogFadeFrames) {
            cscr_clear_block_a();
            cscr_context_close_27_31(0);
        } else if (S.sub == kLogJumping && S.frames >= kLogFadeFrames && !log_jump()) {
            cscr_set_draw_colour(0, 0, 0, 0, kLogFadeFrames);
            S.sub = kLogFadingIn, S.frames = 0;
        }
        return;
    }
    const auto fade_out = [](uint8_t step) {
        cscr_set_draw_colour(0, 0, 0, 255, kLogFadeFrames);
        S.sub = step, S.frames = 0;
    };
    switch (alt ? row_action(kLogAlt.keys, 4) : row_action(kLogNormal.keys, 4)) {
    case kLogOlder:
        cscr_clear_block_a();
        cscr_history_page_back(0);
        break;
    case kLogNewer: {
        // A held key stops at the newest page; only a fresh press there closes the log.
        if (shown >= pages && !row_pressed(alt ? kLogAlt.keys : kLogNormal.keys, 4, kLogNewer)) break;
        // Past the newest page the log closes, through its fade as on the close key.
        if (shown >= pages) {
            fade_out(kLogClosing);
            break;
        }
        cscr_clear_block_a();
        cscr_history_page_forward(0);
        break;
    }
    case kLogClose: fade_out(kLogClosing); break;
    case kLogJump: fade_out(kLogJumping); break;
    default: break;
    }
    help();
}

void pause_overlay() {
    switch (S.sub) {
    case 0:
        S.saved_level = engc_part_screen_level();
        cscr_overlay_set_level(0, 15);
        cscr_fade_sub_slots_0_4(15);
        engc_part_set_tint(g_data->tint_b, 15);
        engc_part_set_flag_a(1);
        S.sub = 1;
        S.frames = 0;
        break;
    case 1:
        if (S.frames > 14) S.sub = 2;
        else S.frames++;
        break;
    case 2: {
        // B, and the inputs the pause is assigned to, close it: their icons stand before its text.
        const bool on_y = slot_byte(15) == 8, on_minus = slot_byte(16) == 8;
        int32_t x = 414;
        g_ops->window(2, x, 246, 6000, -1, g_data->colours, 4);
        if (on_y) g_ops->window(9, x -= 24, 246, 6000, -1, g_data->colours, 4);
        if (on_minus) g_ops->window(10, x -= 24, 246, 6000, -1, g_data->colours, 4);
        g_ops->text(435, 247, 4800, g_data->pause, 0, -1, g_data->colours, 0);
        if (cscene_play_pressed(17) || (cscene_play_pressed(8) && on_y) || (cscene_play_pressed(11) && on_minus)) {
            S.sub = 3;
            S.frames = 0;
            cscr_overlay_set_level(S.saved_level, 15);
            cscr_fade_sub_slots_0_4_const(15);
            engc_part_set_tint(g_data->tint_a, 15);
        }
        break;
    }
    case 3:
        if (S.frames > 14) {
            engc_part_set_flag_a(0);
            set_state(kPlay);
        } else {
            S.frames++;
        }
        break;
    }
}

void log_on_return() {
    if (S.sub == 0) {
        cscr_event_pump_quiet(0);
        S.sub = 1;
    } else if (S.sub == 1) {
        S.sub = 2;
    } else if (S.sub == 2 && !cscr_context_in_history(0)) {
        cscr_history_restore();
        set_state(kPlayResume);
        S.log_on_return = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Leave (4) and resume (5)

// True when the frame ends at once.
bool leave() {
    if (S.sub == 0) {
        S.frames = 0;
        cscr_set_draw_colour(0, 0, 0, 255, 30);
        S.sub = 1;
        return false;
    }
    if (S.frames < 30) {
        S.frames++;
        if (S.frames < 30) return false;
    }
    set_state(kPlayResume);
    if (S.next_scene == -1) {
        engc_reset_modules();
        cscene_chart_set_switches(1);
        cscene_chart_hide_objects();
        engc_reset_modules();
        cscr_fade_sub_slots_0_4(1);
        engc_request_handler(S.end_scene);
    } else {
        gutil_snd_group_stop(0);
        if (S.next_scene == 12) {
            cscr_set_tint(0, 0, 0, 0, 1);
            gutil_snd_bgm_play(0, 6, 255, 0, -1);
        }
        if (S.next_scene == 11) {
            static const uint8_t clear[4] = {0, 0, 0, 0};
            cscene_chart_set_switches(0);
            cscene_chart_hide_objects();
            engc_request_handler(11);
            engc_part_fx_set_freeze(0);
            engc_part_set_tint(clear, 0);
        } else {
            cscene_chart_set_switches(1);
            cscene_chart_hide_objects();
            engc_request_handler(S.next_scene);
            engc_part_fx_set_freeze(1);
        }
    }
    gutil_snd_group_activate(0);
    engc_part_overlay_b_clear();
    cscr_set_draw_colour(0, 0, 0, 255, 0);
    cscr_fade_sub_slots_0_4(1);
    engc_part_set_tint(g_data->tint_b, 1);
    return true;
}

void resume() {
    switch (S.sub) {
    case 0:
        cscr_set_draw_colour(0, 0, 0, 255, 0);
        if (S.log_on_return) {
            set_state(kPlayLogOnReturn);
        } else if (gutil_snd_active_group() != 0) {
            S.sub = 2;
        } else {
            gutil_snd_group_activate(1);
            S.sub = 1;
        }
        break;
    case 1:
        gutil_snd_group_activate(1);
        gutil_snd_group_set_byte(1, 0);
        [[fallthrough]];
    case 2:
        engc_play_clock_enable(1);
        S.frames = 0;
        cscr_set_draw_colour(0, 0, 0, 0, 30);
        S.sub++;   // from 1 to 2, from 2 to 3
        break;
    case 3:
        if (S.frames <= 29) S.frames++;
        else set_state(kPlay);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Load (9), restore (10), fast-forward (11)

void finish_load() {
    if (S.return_state) {
        S.state = S.return_state;
        S.sub = 0;
        S.return_state = 0;
    } else {
        set_state(kPlay);
    }
}

void start_loaded(bool use_directory) {
    cscr_set_tint(0, 0, 0, 0, 0);
    if (use_directory) cscene_chart_use_directory();
    cscene_anim_index_data();
    S.end_scene = 2;
    cscene_play_start_script(S.script);
    finish_load();
}

// Loads the scenario's files; when nothing usable was loaded, logs it and goes back to the
// scenario select.
bool scenario_loaded() {
    if (cscene_play_load_scenario(S.scenario) >= 0) return true;
    plt_log("engc: scenario %d did not load; back to the scenario select", (int)S.scenario);
    leave_to(2);
    return false;
}

// True when the frame ends at once.
bool load() {
    draw_loading();
    switch (S.sub) {
    case 0:
        cscr_set_tint(0, 0, 0, 0, 0);
        if (S.scenario != 0 && S.scenario != 1) {
            S.sub = 1;
            break;
        }
        if (!scenario_loaded()) break;
        {
            void* b = cscene_play_load_file(g_data->fixed_anim_file);
            cscene_anim_set_data(S.scenario, b, g_last_size);
        }
        cscene_anim_index_data();
        S.end_scene = 2;
        cscene_play_start_script(S.script);
        finish_load();
        break;
    case 1:
        if (S.scenario > 11) leave_to(14);
        else S.sub = 2;
        break;
    case 2:
        if (scenario_loaded()) S.sub = 13;
        break;
    case 13:
        if (S.start_mode == 12) {
            int32_t p = 0;
            if (engc_system_record && S.scenario >= 0 && S.scenario < kEngcChartSnapshots)
                memcpy(&p, engc_system_record->chart_snapshots[S.scenario] + 12, 4);
            cscene_chart_use_directory();
            cscene_chart_load_page(p);
            cscene_chart_set_return_scene(2);
            cscene_chart_enter_snapshot_view(p);
            cscene_chart_set_fade(1);
            leave_to(12);
            return true;
        }
        if (S.start_mode == 11) {
            cscene_anim_index_data();
            cscene_anim_set_mode(2);
            leave_to(11);
            return true;
        }
        start_loaded(true);
        break;
    default:
        break;
    }
    return false;
}

// The chart page kept in the story bank's chart record.
int32_t bank_page() {
    if (!engc_state_bank) return 0;
    const uint8_t* r = engc_state_bank->chart_state;
    return (int16_t)(r[20] | r[21] << 8);
}

// The rebuilt page stands from the restore's last steps on, which fade it in.
bool restoring_page() { return S.state == kPlayRestore && S.sub >= 7; }
constexpr int32_t kRestorePageMost = 60;   // frames the black waits for the page at the most

// True when the frame ends at once.
bool restore() {
    switch (S.sub) {
    case 0:
        g_ops->cover(0, 0, 100, 480, 272, g_data->cover_colour);
        cscr_set_draw_colour(0, 0, 0, 255, 0);
        S.sub = 1;
        break;
    case 1:
        draw_loading();
        cscene_chart_load_page(bank_page());
        S.sub = 2;
        break;
    case 2:
        draw_loading();
        S.sub = 3;
        break;
    case 3:
        cscr_replay_clear();
        cscr_set_rebuild(1);
        S.sub = 4;
        break;
    case 4:
        draw_loading();
        c_script_run_all();
        if (cscr_context_is_idle(0)) {
            leave_to(-1);
            return true;
        }
        if (!cscr_rebuild_active()) S.sub = 5;
        break;
    case 5:
        draw_loading();
        cscr_replay_step(&cscr_system.contexts[0]);
        if (cscr_replay_done()) S.sub = 6;
        break;
    case 6:
        engc_play_clock_enable(1);
        S.frames = 0;
        S.sub = 7;
        break;
    case 7:
        // The page is put up under the black; the fade starts once it stands (its wait begun).
        if (cscr_context_busy(0) && ++S.frames < kRestorePageMost) break;
        S.frames = 0;
        cscr_set_draw_colour(0, 0, 0, 0, 30);
        S.sub = 8;
        break;
    case 8:
        if (S.frames <= 29) S.frames++;
        else set_state(kPlay);
        break;
    }
    return false;
}

// True when the frame ends at once.
bool fast_forward() {
    switch (S.sub) {
    case 0:
        cscr_set_draw_colour(0, 0, 0, 255, 15);
        gutil_snd_group_set_byte(1, 1);
        S.frames = 0;
        S.sub = 1;
        return false;
    case 1:
        S.frames++;
        if (S.frames > 14) {
            cscr_replay_clear();
            cscr_set_rebuild_end(1);
            S.sub = 2;
        }
        return false;
    case 2:
        draw_loading();
        c_script_run_all();
        if (cscr_context_is_idle(0)) {
            leave_to(-1);
            cscr_set_draw_colour(0, 0, 0, 255, 0);
        } else if (!cscr_rebuild_end_pending()) {
            S.sub = 3;
        }
        return true;
    case 3:
        draw_loading();
        cscr_replay_step(&cscr_system.contexts[0]);
        if (!cscr_replay_done()) return true;
        S.sub = 4;
        return false;
    case 4:
        draw_loading();
        gutil_snd_group_set_byte(1, 0);
        cscr_set_draw_colour(0, 0, 0, 0, 15);
        S.frames = 0;
        S.sub = 5;
        return false;
    case 5:
        S.frames++;
        if (S.frames > 14) set_state(kPlay);
        return false;
    }
    return false;
}

// While a choice waits in play, its keys stand beside it; over the stick menu, the quick menu, the
// log and the pause, whose keys do other things, they do not. The key that takes an item stands
// once an item is chosen (the choice starts on none). They fade in as the choice comes to stand,
// out as the pause comes over it, and in again as the pause goes.
int32_t g_choice_keys_level;   // the frames of their fade, to kMenuFadeFrames
void draw_choice_keys() {
    // The fade out of play keeps them, and the fade in back from another scene brings them with
    // the page.
    const bool play = S.state == kPlay || S.state == kPlayQuickMenu || (S.state == kPlayLeave && g_left_from == kPlay) ||
                      (S.state == kPlayLog && S.sub == kLogFadingOut) ||
                      (S.state == kPlayResume && S.sub == 3) || restoring_page();
    // Under a menu's veil they go and come with the page.
    const int32_t veil = std::min<int32_t>(std::max(S.stick_level, S.quick_level), kMenuFadeFrames / 2);
    const bool pausing = S.state == kPlayPause && S.sub <= 1, resuming = S.state == kPlayPause && S.sub == 3;
    if ((!play && !pausing && !resuming) || cscr_context_busy(0) != 0 || !cscr_context_in_state9(0) ||
        cscr_context_flag_2000(0)) {
        g_choice_keys_level = 0;
        return;
    }
    if (pausing) {
        if (g_choice_keys_level > 0) g_choice_keys_level--;
    } else if (g_choice_keys_level < kMenuFadeFrames) {
        g_choice_keys_level++;
    }
    if (veil >= kMenuFadeFrames / 2 || g_choice_keys_level == 0) return;
    const bool chosen = cscr_system.contexts[0].choice_cursor != -100;
    const Faded faded(g_data->colours, std::min(g_choice_keys_level, kMenuFadeFrames - 2 * veil));
    if (layout_alt()) draw_row(kChoiceAlt.keys, chosen ? 2 : 1, g_data->choice_help, 4800, faded.c);
    else draw_row(kChoiceNormal.keys, chosen ? 3 : 2, g_data->choice_help, 4800, faded.c);
    const bool stick = !shared(0x1000);
    if (stick) draw_row((layout_alt() ? kChoiceStickAlt : kChoiceStick).keys, 1, g_data->choice_help, 4800, faded.c);
    // B, where it pauses (not where the pause is held or the automatic mode refuses it).
    if (!layout_alt() && !shared(0x4000) && !cscr_auto_active())
        draw_row((stick ? kChoicePauseKey : kChoicePauseKeyUp).keys, 1, &g_data->action_names[8], 4800, faded.c);
}

void play_enter() {
    cscr_bits::set_flag(&cscr_system.contexts[0], 8, false);
    // Into a load or straight back into play the black goes once the page stands (its texts come
    // a frame after the window, two back in play): it would show the bare window.
    // Then it fades, once the page's pieces (a choice's keys too) have all come.
    if (S.state == kPlayLoad) g_uncover = 1 + kUncoverWait;
    else if (S.state == kPlay) g_uncover = 2 + kUncoverWait;
    else cscr_set_draw_colour(0, 0, 0, 0, 0);
    gutil_snd_group_activate(1);
    engc_play_clock_enable(1);
    cscene_chart_set_switches(0);
    cscene_chart_hide_objects();
}

}  // namespace

const CPlayData& cscene_play_data() { return *g_data; }
void cscene_play_data_set(const CPlayData* data) { g_data = data ? data : &kBuiltIn; }
const CPlayOps* cscene_play_default_ops() { return &kDefaultOps; }
void cscene_play_ops_set(const CPlayOps* ops) { g_ops = ops ? ops : &kDefaultOps; }

void cscene_play_step(int32_t step) {
    if (step == 0) {
        play_enter();
        engc_part_set_tint(g_data->tint_a, 0);
        cscr_fade_sub_slots_0_4_const(1);
    } else if (g_uncover && !--g_uncover) {
        // Unless a fade of its own has started meanwhile.
        const bool black = engc_fade.frames_left == 0 && engc_fade.colour[3] >= 255.0f;
        // The page fades in from the black, not at once: what stands on it (a mode's badge) with it.
        if (black && (S.state == kPlay || S.state == kPlayLoad)) cscr_set_draw_colour(0, 0, 0, 0, kUncoverFrames);
    }
    engc_part_overlays_set_enable(1);
    engc_part_fx_set_freeze(0);
    if (gutil_pad_pressed(16)) engc_raise_flag(500);
    bool at_once = false;
    g_stick_menu_drawn = g_quick_drawn = false;
    if (S.state != kPlayQuickMenu) cscr_mode_mark_held = 0;
    switch (S.state) {
    case kPlay: play_frame(); break;
    case kPlayQuickMenu: quick_menu(); break;
    case kPlayLog: log_view(); break;
    case kPlayLeave: at_once = leave(); break;
    case kPlayResume: resume(); break;
    case kPlayPause: pause_overlay(); break;
    case kPlayLoad: at_once = load(); break;
    case kPlayRestore: at_once = restore(); break;
    case kPlayFastForward: at_once = fast_forward(); break;
    case kPlayLogOnReturn: log_on_return(); break;
    default: break;
    }
    // A menu closed fades out over the page it leaves; over a page of its own (the log, a load) it
    // goes at once.
    // The quick menu left for the log or a fast-forward fades out to its veil, which stays whole
    // while the screen fades out under it.
    const bool fading_out =
        (S.state == kPlayLog && S.sub == kLogFadingOut) || (S.state == kPlayFastForward && S.sub <= 1);
    if (fading_out && !g_quick_drawn && S.quick_level > 0) {
        if (S.quick_level > kMenuFadeFrames / 2) --S.quick_level;
        draw_quick_window();
    }
    const bool own_page = S.state == kPlayLog || S.state == kPlayLoad || S.state == kPlayRestore ||
                          S.state == kPlayFastForward || S.state == kPlayLogOnReturn;
    if (!g_stick_menu_drawn && S.stick_level > 0 && !(own_page || at_once) && --S.stick_level > 0)
        draw_stick_menu(g_stick_direction, layout_alt());
    else if (!g_stick_menu_drawn)
        S.stick_level = 0;
    if (!g_quick_drawn && S.quick_level > 0 && !(own_page || at_once) && --S.quick_level > 0) draw_quick_window();
    else if (!g_quick_drawn)
        S.quick_level = 0;
    if (at_once) return;
    draw_choice_keys();
    if (S.state != kPlayPause && S.state != kPlayLoad && (S.state != kPlayRestore || restoring_page()) &&
        S.state != kPlayFastForward) {
        const bool black = engc_fade.frames_left == 0 && engc_fade.colour[3] >= 255.0f;
        c_script_run_all();
        // A script back from another scene lifts the black at once: it stays until the page stands.
        if (step == 0 && g_uncover && black && engc_fade.frames_left == 0 && engc_fade.colour[3] <= 0.0f)
            cscr_set_draw_colour(0, 0, 0, 255, 0);
    }
    if (S.state != kPlayLoad) cscr_window_draw(1);
}

void cscene_reset_common() {
    cscr_system_init();
    cscene_anim_clear();
    engc_part_slots_reset_64();
    gutil_reset_global_record();
    S = {};
    S.state = kPlayLoad;
}

void cscene_play_set_scenario(int32_t n) { S.scenario = n; }
void cscene_play_set_script(int32_t n) { S.script = n; }
void cscene_play_set_start_mode(int32_t n) { S.start_mode = n; }
void cscene_play_set_end_scene(int32_t n) { S.end_scene = n; }
void cscene_play_request_reload() {
    set_state(kPlayLoad);
    S.return_state = kPlayRestore;
}
void cscene_play_set_log_on_return(int32_t b) { S.log_on_return = b ? 1 : 0; }
void cscene_play_jump_back() {
    cscene_chart_state_store();
    if (cscr_history_rewind_checkpoint(0)) set_state(kPlayRestore);
}

// The play scene reads the left stick itself (its stick menu): its buttons are their own bits.
bool cscene_play_pressed(int32_t b) { return !cscr_context_flag_2000(0) && gutil_pad_pressed_own(b); }
bool cscene_play_pressed_or_repeat(int32_t b) {
    return !cscr_context_flag_2000(0) && gutil_pad_pressed_or_repeat_own(b);
}
bool cscene_play_held(int32_t b) { return !cscr_context_flag_2000(0) && gutil_pad_held_own(b, 0); }

bool cscene_play_do_action(int32_t a) {
    switch (a) {
    case 0:
        if (engc_state_bank) engc_state_bank->start_word = 3;
        engc_set_word_a(3);
        engc_set_word_b(1);
        leave_to(7);
        return true;
    case 1:
    case 2:
        engc_set_word_a(3);
        engc_set_word_b(a == 1 ? 0 : 2);
        leave_to(7);
        return true;
    case 3:
        if (!action_open(3)) return refuse(), false;
        cscene_collection_set_return_scene(3);
        leave_to(6);
        return true;
    case 4:
        if (!action_open(4)) return refuse(), false;
        cscene_chart_set_return_scene(3);
        leave_to(12);
        return true;
    case 5: cscr_context_request_skip(0); return true;
    case 6: cscr_context_request_wait(0); return true;
    case 7:
        open_log();
        return true;
    case 8:
        if (!action_open(8)) return false;
        open_pause();
        return true;
    case 9:
        if (!action_open(9)) return refuse(), false;
        cscene_anim_set_mode(3);
        leave_to(11);
        return true;
    case 10:
        if (!action_open(10)) return refuse(), false;
        set_state(kPlayFastForward);
        return true;
    default: return false;
    }
}

void* cscene_play_load_file(const char* name) {
    const int32_t size = engc_load_ops()->file_size(name);
    g_last_size = size > 0 ? (uint64_t)size : 0;
    cscene_play_last_block = size > 0 ? engc_load_ops()->file_load(name, (uint32_t)size) : nullptr;
    if (!cscene_play_last_block) g_last_size = 0;
    return cscene_play_last_block;
}

int32_t cscene_play_load_scenario(int32_t n) {
    void* blocks[5];
    uint64_t sizes[5];
    for (int i = 0; i < 5; i++) {
        char name[256] = {};
        snprintf(name, sizeof name, g_data->file_formats[i], (int)n);
        blocks[i] = cscene_play_load_file(name);
        sizes[i] = g_last_size;
        if (!blocks[i]) plt_log("engc: scenario %d: the file %s is missing", (int)n, name);
    }
    if (blocks[0]) cscr_program_set(blocks[0], sizes[0]);
    if (engc_text_table_set_block(n, blocks[1], sizes[1])) engc_text_table_bind();
    cscene_anim_set_data(n, blocks[2], sizes[2]);
    // The fourth block's keeper keeps nothing: it is freed once handed over.
    engc_part_keep_data_d(n, blocks[3]);
    if (blocks[3]) gmem_free(blocks[3]);
    if (!blocks[4] || !blocks[0]) {
        if (blocks[4]) gmem_free(blocks[4]);
        return -1;
    }
    cscene_chart_load_data(n, blocks[4], sizes[4]);
    if (!cscene_chart.d.data) return -1;
    plt_log("engc: scenario %d loaded", (int)n);
    return 0;
}

void cscene_play_start_script(int32_t s) {
    S.started_script = s;
    S.started_entry = 0;
    cscr_system_init();
    cscr_context_start_at(0, s, 0);
}
