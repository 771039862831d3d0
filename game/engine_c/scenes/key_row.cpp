// The scenes' rows of keys: icons and texts at one size step, a key's icons side by side, its text
// after them, a wider gap before the next key. A key with no text shares the next one's: its icons
// stand with that key's, as one group.
#include "game/engine_c/scenes/key_row.h"

#include "game/engine_c/p2_data.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/scene_ops.h"
#include "game/util/scaled_draw.h"

namespace {

constexpr int32_t kIconGap = 2, kTextGap = 4, kKeyGap = 12;

bool style_on_texture_1(int8_t s) { return s < kP2UiStyles && p2_data().parts.style_texture[s] != 0; }

// An icon's width: its disc's. The right arrow's overlay piece, past its right edge, shows
// nothing of its own (the disc's arrow names the key): a word after it stands by the disc.
int32_t icon_width(int8_t s, int32_t step) { return cscene_key_icon(s, step).width; }

// The gap after key i of n: a key with no text joins the next.
int32_t gap_after(const SceneKey* keys, int32_t i, int32_t n) {
    if (i + 1 >= n) return 0;
    return keys[i].text ? kKeyGap : kIconGap;
}

int32_t key_width(const SceneKey& k, int32_t step) {
    int32_t w = 0;
    for (int8_t s : k.styles)
        if (s >= 0) w += icon_width(s, step) + kIconGap;
    if (k.text) w += kTextGap - kIconGap + cscene_ops().metric(k.text, step, 0);
    return w;
}

}  // namespace

SceneKeyIcon cscene_key_icon(int8_t style, int32_t step) {
    const int32_t line = engc_part_style_height(kKeyA, step);
    const int32_t lower = style_on_texture_1(style) ? 4 : 0;
    if (style != kKeyY && style != kKeyMinus) return {lower + (engc_part_style_height(style, step) - line) / 2,
                                                      engc_part_style_width(style, step), step};
    const int32_t drawn = step < 0 ? step + 1 : step;
    const P2PartsData& d = p2_data().parts;
    const int32_t q = (int32_t)engc_part_size_percent(drawn) - 10, in = q / 100;
    const int32_t w = (d.style_size[style][0] - 2) * q / 100, h = (d.style_size[style][1] - 2) * q / 100;
    return {lower + in - (line - h) / 2, in + w, drawn};
}

int32_t cscene_key_row_width(const SceneKey* keys, int32_t n, int32_t step) {
    int32_t w = 0;
    for (int32_t i = 0; i < n; i++) w += key_width(keys[i], step) - (keys[i].text ? 0 : kIconGap) + gap_after(keys, i, n);
    return w;
}

void cscene_key_row_draw(const SceneKey* keys, int32_t n, int32_t x, int32_t y, int32_t depth,
                         const uint8_t* colour, int32_t step, bool waiting) {
    const CSceneOps& o = cscene_ops();
    // The row's box for the trace: its discs reach a few units past the line's height.
    const int32_t line = engc_part_style_height(kKeyA, step);
    const ScaledTraceBox box("key_row", x - 1, y - 4, cscene_key_row_width(keys, n, step) + 3, line + 8);
    // A waiting row is grey, its words as its discs, at the row's alpha, so that it fades with it.
    const uint8_t grey[4] = {kKeysWaiting[0], kKeysWaiting[1], kKeysWaiting[2], colour[3]};
    for (int32_t i = 0; i < n; i++) {
        const SceneKey& k = keys[i];
        int32_t at = x;
        for (int32_t j = 0; j < 2; j++) {
            const int8_t s = k.styles[j];
            if (s < 0) continue;
            // Every disc's centre on the row's line.
            const SceneKeyIcon icon = cscene_key_icon(s, step);
            o.window(s, at, y - icon.lift, depth, icon.step, k.colours[j] ? k.colours[j] : waiting ? grey : colour);
            at += icon_width(s, step) + kIconGap;
        }
        if (k.text) o.text(at + kTextGap - kIconGap, y + 2, depth, k.text, 0, step, waiting ? grey : colour, 0);
        x += key_width(k, step) - (k.text ? 0 : kIconGap) + gap_after(keys, i, n);
    }
}
