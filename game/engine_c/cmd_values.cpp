// Engine C's caption commands (text, colour and position of one of the 32 captions) and the value
// records: a table of 16 records whose value, three-value group, 32-bit word and two-value group
// the script sets at once or tweens. Every command waits for a shown page first; a frame count
// shrinks to one while skipping. A caption, record or variable operand outside its table skips
// its command with a log line.
#include "game/engine_c/engine_c.h"

CValueTable engc_values;

void engc_part_values_clear() { engc_values = {}; }

namespace {

CValueRecord* record(int32_t i) { return i >= 0 && i < kCscrValueRecords ? &engc_values.records[i] : nullptr; }

int32_t caption_at(const CScriptContext* c, const uint8_t* p, int at) {
    return cscr_index_operand(c, p, at, kCscrCaptions, "caption");
}
int32_t record_at(const CScriptContext* c, const uint8_t* p, int at) {
    return cscr_index_operand(c, p, at, kCscrValueRecords, "value record");
}
int32_t frames_at(const CScriptContext* c, const uint8_t* p, int at) {
    return cscr_bits::skip_frames(c, cscr_u16(p + at));
}

}  // namespace

void cscr_value_set(int32_t i, int32_t v) {
    if (CValueRecord* r = record(i)) r->value = (int16_t)v;
}

void cscr_value_set_word(int32_t i, int32_t v, int32_t frames) {
    CValueRecord* r = record(i);
    if (!r) return;
    r->word_step = 0;
    if (frames <= 0) {
        r->word = v;
        r->word_total = 0;
        return;
    }
    r->word_from = r->word;
    r->word_to = v;
    r->word_total = (int16_t)frames;
}

void cscr_value_set_group3(int32_t i, int32_t a, int32_t b, int32_t c, int32_t frames) {
    CValueRecord* r = record(i);
    if (!r) return;
    r->group_step = 0;
    if (frames <= 0) {
        r->a = (int16_t)a, r->b = (int16_t)b, r->c = (int16_t)c;
        r->group_total = 0;
        return;
    }
    r->a_from = r->a, r->b_from = r->b, r->c_from = r->c;
    r->a_to = (int16_t)a, r->b_to = (int16_t)b, r->c_to = (int16_t)c;
    r->group_total = (int16_t)frames;
}

void cscr_value_set_group2(int32_t i, int32_t d, int32_t e, int32_t frames) {
    CValueRecord* r = record(i);
    if (!r) return;
    r->pair_step = 0;
    if (frames <= 0) {
        r->d = (int16_t)d, r->e = (int16_t)e;
        r->pair_total = 0;
        return;
    }
    r->d_from = r->d, r->e_from = r->e;
    r->d_to = (int16_t)d, r->e_to = (int16_t)e;
    r->pair_total = (int16_t)frames;
}

// ---------------------------------------------------------------------------------------------
// Captions

// The text is read up to its end or the command's; the caption keeps what fits.
int32_t cscr_cmd_caption_text(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded_text(c, 12);
    if (!p) return 0;
    const int32_t i = caption_at(c, p, 8);
    if (i < 0) return 0;
    char text[256];
    cscr_string(p + 12, (size_t)(p[1] - 12), text, sizeof text);
    cscr_caption_set_text(i, text, p[9], p[10], p[11]);
    return 0;
}

int32_t cscr_cmd_caption_colour(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded_text(c, 15);
    if (!p) return 0;
    const int32_t i = caption_at(c, p, 14);
    if (i >= 0) cscr_caption_set_colour(i, cscr_u32(p + 8), frames_at(c, p, 12));
    return 0;
}

int32_t cscr_cmd_caption_position(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded_text(c, 17);
    if (!p) return 0;
    const int32_t i = caption_at(c, p, 16);
    if (i >= 0)
        cscr_caption_set_position(i, cscr_i16(p + 8), cscr_i16(p + 10), cscr_i16(p + 12), frames_at(c, p, 14));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Value records

int32_t cscr_cmd_value_set(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded_text(c, 11);
    if (!p) return 0;
    const int32_t i = record_at(c, p, 10);
    if (i >= 0) cscr_value_set(i, cscr_i16(p + 8));
    return 0;
}

int32_t cscr_cmd_value_from_var(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded_text(c, 10);
    if (!p) return 0;
    const int32_t i = record_at(c, p, 8);
    const int32_t v = i < 0 ? -1 : cscr_index_operand(c, p, 9, 32, "variable");
    if (v >= 0) cscr_value_set(i, engc_get_var(v));
    return 0;
}

int32_t cscr_cmd_value_word(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded_text(c, 15);
    if (!p) return 0;
    const int32_t i = record_at(c, p, 14);
    if (i >= 0) cscr_value_set_word(i, cscr_i32(p + 8), frames_at(c, p, 12));
    return 0;
}

int32_t cscr_cmd_value_group3(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded_text(c, 17);
    if (!p) return 0;
    const int32_t i = record_at(c, p, 16);
    if (i >= 0) cscr_value_set_group3(i, cscr_i16(p + 8), cscr_i16(p + 10), cscr_i16(p + 12), frames_at(c, p, 14));
    return 0;
}

int32_t cscr_cmd_value_group2(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded_text(c, 15);
    if (!p) return 0;
    const int32_t i = record_at(c, p, 14);
    if (i >= 0) cscr_value_set_group2(i, cscr_i16(p + 8), cscr_i16(p + 10), frames_at(c, p, 12));
    return 0;
}
