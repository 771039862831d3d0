// Engine B's display values: the image scale of the virtual screen, the text offsets, the stored
// setting pair and the two screen tint records with their byte-wise fades.
#include <cstring>
#include <initializer_list>

#include "game/engine_b/engine_b.h"
#include "game/util/scaled_draw.h"

namespace {

// Keeps the display values in one record, g_display, which the functions below set, read and step.
// engb_part_tint_step drives the fades: unless paused, each call lets the four fades write the
// bytes of the two tint records. A fade that is not running writes its source bytes every time, so
// the source, not the record, holds the resting colour.
struct Fade {
    uint8_t source[16], delta[16];
    int32_t duration, step;
};

struct TintRecord {
    uint8_t enable;
    int32_t index, key, value;
    uint8_t triples[12];
    uint8_t quads[16];
};

struct Display {
    int32_t offsets[4];
    int32_t settings[2];
    uint32_t tint_count;
    TintRecord tints[2];
    Fade triple_fades[2], quad_fades[2];
    uint8_t tint_pause;
};
Display g_display;

// One frame of a fade over n bytes of a record.
void fade_step(Fade& f, uint8_t* bytes, int n) {
    if (f.duration == 0) {
        memcpy(bytes, f.source, (size_t)n);
        return;
    }
    // With source 10, delta 100 and duration 4, four calls write 10, 35, 60 and 85; the last also
    // moves the source to 110, which the next call copies.
    const float t = (float)f.step / (float)f.duration;
    for (int k = 0; k < n; k++) bytes[k] = (uint8_t)gutil_trunc_int((float)f.source[k] + (float)f.delta[k] * t);
    if (++f.step != f.duration) return;
    for (int k = 0; k < n; k++) f.source[k] = (uint8_t)(f.source[k] + f.delta[k]);
    f.duration = f.step = 0;
}

}  // namespace

void engb_part_display_setup(int32_t) {
    engb_screen_scale_x = 4.0f;
    engb_screen_scale_y = 1080.0f / 272.0f;
    memset(g_display.offsets, 0, sizeof g_display.offsets);
}

int32_t engb_text_origin_x() { return g_display.offsets[0]; }
int32_t engb_text_origin_y() { return g_display.offsets[1]; }
void engb_part_set_offset(int32_t index, int32_t value) {
    if (index >= 0 && index < 4) g_display.offsets[index] = value;
}

// Both are held doubled, and engb_part_read_setting_pair halves them again: 3 is kept as 6 and
// read back as 3.
void engb_part_apply_setting_pair(int32_t a, int32_t b) {
    g_display.settings[0] = 2 * a;
    g_display.settings[1] = 2 * b;
}

void engb_part_read_setting_pair(int32_t* a, int32_t* b) {
    *a = g_display.settings[0] / 2;
    *b = g_display.settings[1] / 2;
}

void engb_part_screen_quad_setup() {
    for (Fade* f : {&g_display.triple_fades[0], &g_display.triple_fades[1], &g_display.quad_fades[0],
                    &g_display.quad_fades[1]}) {
        memset(f->source, 0, sizeof f->source);
        f->duration = f->step = 0;
    }
}

// A record or key outside 0..1 falls back to 0, so a bad record number rewrites record 0. The
// enable byte is left alone.
void engb_part_tint_setup(int32_t record, int32_t key, int32_t value) {
    if (record < 0 || record > 1) record = 0;
    if (key < 0 || key > 1) key = 0;
    TintRecord& t = g_display.tints[record];
    t.index = record;
    t.key = key;
    t.value = value;
    memset(t.triples, 0, sizeof t.triples);
    memset(t.quads, 0, sizeof t.quads);
}

void engb_part_tint_enable(int32_t key, int32_t value) {
    for (TintRecord& t : g_display.tints)
        if (t.key == key) t.enable = (uint8_t)value;
}

void engb_part_tint_step() {
    uint32_t count = 0;
    for (int r = 0; r < 2; r++) {
        TintRecord& t = g_display.tints[r];
        // Counted before the pause test, so the total follows the enable bytes even while the
        // fades stand still.
        count += t.enable != 0;
        if (g_display.tint_pause & 1) continue;
        fade_step(g_display.quad_fades[r], t.quads, 16);
        fade_step(g_display.triple_fades[r], t.triples, 12);
    }
    g_display.tint_count = count;
}

int32_t engb_part_tint_paused() { return g_display.tint_pause & 1; }
