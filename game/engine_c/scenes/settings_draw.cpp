// The settings scene's drawing: the main page with its gauges, flag marker, option number and row
// cursor; the second page with the slots of its layout, the pulsing highlight, titles, heading and
// labels; and the value picker over it.
#include "game/engine_c/scenes/settings.h"

#include <algorithm>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/lerp.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/foundation/handles.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"

namespace {

const CSettingsScene& S = cscene_settings;

const uint8_t kSlotHighlight[4] = {255, 64, 64, 128};
const uint8_t kHeadingColour[4] = {64, 255, 64, 160};
const uint8_t kWhite[4] = {255, 255, 255, 255};
// Frames the value picker's box grows over (its rows fade in until kSettingsPickerFrames).
constexpr int32_t kPickerGrow = 6;
constexpr int32_t kPickerWiden = 2;
// The picker's frame at which its keys take the place of the page's.
constexpr int32_t kPickerKeysIn = 5;

int32_t trunc(float v) { return gutil_trunc_int(v); }

void full_picture(const RefHandle& picture, const CSettingsData& d) {
    cscene_ops().sprite(0, 0, 6500, 480, 272, &picture, d.plain, 0, 0.0f, 0.0f, 480.0f, 272.0f);
}

void main_page(const CSettingsData& d) {
    const CSceneOps& o = cscene_ops();
    full_picture(S.main_picture, d);
    o.gauge(d.rows[0][0] + 177, d.rows[0][1] + 7, 4810, 169, 16, gutil_snd_bgm_setting() * 100 / 10, d.plain);
    o.gauge(d.rows[1][0] + 177, d.rows[1][1] + 9, 4810, 169, 16, gutil_snd_se_setting() * 100 / 10, d.plain);
    // Behind the applied notice, gone once its box (as it grows) reaches within 8 units of their
    // far side: the word they hold is hidden then, and their last piece stands by its edge.
    const int32_t bx = d.rows[2][0] + (S.flag_a == 1 ? 280 : 342);
    int32_t n[4];
    cscene_settings_notice_box(n);
    if (S.notice == 0 || n[0] - 8 > bx || n[0] + n[2] + 8 < bx + 25)
        o.brackets(bx, d.rows[2][1], 4810, 25, 27, S.row == 2 ? d.highlight : d.plain);
    o.number(344, 170, 6500, S.option + 1, S.row == 3 ? d.highlight : d.plain, 100);
    const int r = S.row >= 0 && S.row < 5 ? S.row : 0;
    o.mark(kMarkIcon, d.rows[r][0], d.rows[r][1] - 2, 6001, 100, d.plain);
}

void highlight(const CSettingsData& d, int s, float w) {
    const float p = S.pulse;
    const float a = 16.0f * p / 100.0f;
    const float b = 8.0f * p / 100.0f;
    // Round the slot's text as it is drawn, which is further right than it is laid.
    const float left = 240.0f + d.slots[s][0] - (w + 2.0f) / 2.0f - a / 2.0f + 1.0f + kEngcTextPlacementUnits;
    const float top = 136.0f + d.slots[s][1] + 6.0f - 10.0f / 2.0f - b / 2.0f;
    const float width = (w + 2.0f) + a;
    const float height = 10.0f + b;
    cscene_ops().rect(trunc(left), trunc(top), 4860, trunc(width), trunc(height), kSlotHighlight);
}

void slot_page(const CSettingsData& d) {
    const CSceneOps& o = cscene_ops();
    full_picture(S.slot_picture, d);
    const bool six = S.layout_flag == 1;
    for (int s = 0; s < (six ? 6 : 8); s++) {
        const char* name = d.choices[S.slots[s] % 11];
        const float w = (float)o.metric(name, -4, 0);
        const int32_t x = trunc(240.0f + d.slots[s][0] + w * -0.5f);
        const int32_t y = trunc(136.0f + d.slots[s][1]);
        o.text(x, y, 4850, name, 0, -4, d.choice, 0);
        if (s == S.slot_cursor) highlight(d, s, w);
    }
    if (six) {
        const float w = (float)o.metric(d.title, -4, 0);
        for (const auto& p : d.titles)
            o.text(trunc(240.0f + p[0] - w / 2.0f), trunc(136.0f + p[1]), 4850, d.title, 0, -4, d.label, 0);
    }
    const char* heading = d.headings[six ? 0 : 1];
    const float hw = (float)o.metric(heading, -2, 0);
    o.text(trunc(292.0f - hw / 2.0f), 25, 4850, heading, 0, -2, kHeadingColour, 0);
    const char* const* labels = six ? d.labels_six : d.labels_eight;
    for (int i = 0; i < 8; i++) {
        const float w = (float)o.metric(labels[i], -4, 0);
        o.text(trunc(240.0f + d.labels[i][0] - w / 2.0f), trunc(136.0f + d.labels[i][1]), 4850, labels[i], 0, -4,
               d.label, 0);
    }
}

// The keys each page takes while it takes them, along the screen's bottom: the main page's
// left and right change the rows with values, A opens the inputs from their row; the inputs' page
// moves between its slots, changes one, switches the layout; the picker takes a value.
void draw_keys(const CSettingsData& d) {
    const char* const* t = d.key_texts;
    SceneKey keys[8];
    int32_t n = 0;
    // Through the fades in, out and between the pages, the keys of the page that shows; under
    // the applied notice, those keys wait, grey.
    uint8_t shown = S.state;
    if (shown == 0 || shown == 2 || shown == 5 || shown == 6 || shown == 7) shown = S.page == 1 ? 3 : 1;
    // As the picker opens, the page's keys fade out over its first frames, then its own fade in:
    // one row at a time.
    uint8_t faded[4] = {d.plain[0], d.plain[1], d.plain[2], d.plain[3]};
    if (shown == 4 && S.frame < kPickerKeysIn) {
        shown = 3;
        faded[3] = (uint8_t)(d.plain[3] * (kPickerKeysIn - S.frame) / kPickerKeysIn);
    } else if (shown == 4) {
        const int32_t n = kSettingsPickerFrames - kPickerKeysIn + 1;
        faded[3] = (uint8_t)(d.plain[3] * std::min<int32_t>(S.frame - kPickerKeysIn + 1, n) / n);
    }
    if (shown == 1) {
        keys[n++] = {{kKeyUp, kKeyDown}, t[kSetKeyChoose]};
        if (S.row == 4) keys[n++] = {{kKeyA, kKeyNone}, t[kSetKeyOpen]};
        else keys[n++] = {{kKeyLeft, kKeyRight}, t[kSetKeyChange]};
        keys[n++] = {{kKeyMinus, kKeyNone}, t[kSetKeyKeep]};
        keys[n++] = {{kKeyX, kKeyNone}, t[kSetKeyDefaults]};
        keys[n++] = {{kKeyB, kKeyNone}, t[kSetKeyBack]};
    } else if (shown == 3) {
        keys[n++] = {{kKeyUp, kKeyDown}, nullptr};
        keys[n++] = {{kKeyLeft, kKeyRight}, t[kSetKeyChoose]};
        keys[n++] = {{kKeyA, kKeyNone}, t[kSetKeyChange]};
        keys[n++] = {{kKeyPlus, kKeyNone}, t[kSetKeyLayout]};
        keys[n++] = {{kKeyMinus, kKeyNone}, t[kSetKeyKeep]};
        keys[n++] = {{kKeyX, kKeyNone}, t[kSetKeyDefaults]};
        keys[n++] = {{kKeyB, kKeyNone}, t[kSetKeyBack]};
    } else if (shown == 4) {
        keys[n++] = {{kKeyUp, kKeyDown}, t[kSetKeyChoose]};
        keys[n++] = {{kKeyA, kKeyNone}, t[kSetKeyTake]};
        keys[n++] = {{kKeyB, kKeyNone}, t[kSetKeyBack]};
    }
    // The inputs' page has the most keys: its row is a size smaller. Behind the applied notice it
    // waits, its discs grey, while the notice grows, stands or shrinks: the notice's own key closes it.
    // The picker's keys wait grey too as it shrinks back.
    const int32_t step = shown == 3 ? -2 : -1;
    if (n)
        cscene_key_row_draw(keys, n, 240 - cscene_key_row_width(keys, n, step) / 2, 244, S.notice ? 4810 : 4800, faded,
                            step, S.notice > 0 || S.picker_closing);
}

void pulse_step() {
    CSettingsScene& s = cscene_settings;
    s.pulse = s.pulse_falling == 1 ? s.pulse - 3.0f : s.pulse + 3.0f;
    if (s.pulse > 120.0f) s.pulse_falling = 1;
    if (s.pulse < 50.0f) s.pulse_falling = 0;
}

}  // namespace

void cscene_settings_draw() {
    const CSettingsData& d = cscene_settings_data();
    if (S.page == 0) {
        main_page(d);
        draw_keys(d);
        return;
    }
    slot_page(d);
    if (S.state == 4) cscene_settings_draw_picker();
    draw_keys(d);
    pulse_step();
}

void cscene_settings_draw_picker() {
    const CSettingsData& d = cscene_settings_data();
    const CSceneOps& o = cscene_ops();
    // The picker covers the slots page under it out to its frame's rim, clear of the slot it edits
    // and of that slot's label: below them when the slot stands in the page's upper half (its
    // label 14 units above it), above them when it stands in the lower half.
    const int32_t slot_y = 136 + d.slots[S.slot_cursor & 7][1];
    const int32_t y = slot_y < 136 ? 118 : 10;
    // It grows from its middle over its first kPickerGrow frames, at its full width by kPickerWiden
    // (its rows fill its width); its rows come as it holds them, fading in, whole by
    // kSettingsPickerFrames.
    const auto box_at = [y](int32_t t, int32_t* b) {
        b[2] = cscene_int_lerp(48, 206, std::min(t, kPickerWiden), kPickerWiden);
        b[3] = cscene_int_lerp(48, 116, std::min(t, kPickerGrow), kPickerGrow);
        b[0] = 136 + (206 - b[2]) / 2, b[1] = y + (116 - b[3]) / 2;
    };
    const int32_t open[4] = {136, y, 206, 116};
    int32_t b[4];
    box_at(S.frame, b);
    const EngcFramedTraceBox box("picker_window", b[0], b[1], b[2], b[3]);
    o.panel(0, b[0], b[1], 4810, b[2], b[3], d.choice, 4);
    const auto row = [&](uint8_t* colour, const uint8_t* of, int32_t x0, int32_t x1, int32_t ly, int32_t lh, bool letters) {
        return cscene_held_row(colour, of, open, b, S.frame, kSettingsPickerFrames, box_at, x0, x1, ly, lh, letters);
    };
    uint8_t colour[4];
    int32_t top = S.picker_value - S.picker_row;
    if (top < 0) top += 11;
    // Inside its frame: the row pointer (28 units wide, ending where its row's text starts) and
    // the scroll marks (32 units square, centred) in the column right of the longest name.
    for (int32_t r = 0; r < 5; r++) {
        const char* name = d.choices[(top + r) % 11];
        const int32_t at = row(colour, kWhite, 170, 170 + o.metric(name, 0, 1), y + 2 + 20 * r, 30, true);
        // Whole, in opaque white; fading in, the same letters at the row's alpha.
        if (colour[3] == 255) o.text(170, at, 4800, name, 0, 0, nullptr, 1);
        else if (colour[3]) engc_part_text_draw_mode4(170, at, 4800, name, 0, 0, 1, colour);
    }
    int32_t at = row(colour, d.choice, 304, 336, y + 2, 32, false);
    if (colour[3]) o.mark(kMarkUpper, 320, at + 16, 4800, 100, colour);
    at = row(colour, d.choice, 304, 336, y + 82, 32, false);
    if (colour[3]) o.mark(kMarkLower, 320, at + 16, 4800, 100, colour);
    // The row pointer at half size (16 units high) on its 20-unit row, centred on the middle of
    // the row's line (15 units below its y in this font): whole, it would reach into the next row.
    at = row(colour, d.choice, 154, 168, y + 9 + 20 * S.picker_row, 16, false);
    if (colour[3]) o.mark(kMarkIcon, 168, at, 4800, 50, colour);
}
