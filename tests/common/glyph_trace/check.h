// The judge of a glyph trace: reads the trace frame by frame and judges each frame by every family
// of rules (pictures.h, text.h, covers.h, marks.h, waits.h, blinks.h), with the fixture's list of
// what its pictures show. A letter or mark is judged for its place once it stands (it was there
// the frame before).
#pragma once

#include "tests/common/glyph_trace/blinks.h"
#include "tests/common/glyph_trace/covers.h"
#include "tests/common/glyph_trace/marks.h"
#include "tests/common/glyph_trace/pictures.h"
#include "tests/common/glyph_trace/popup_keys.h"
#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/text.h"
#include "tests/common/glyph_trace/trace.h"
#include "tests/common/glyph_trace/veil.h"
#include "tests/common/glyph_trace/waits.h"

namespace glyph_trace {

class Checker {
public:
    explicit Checker(const Cells* cells = nullptr) { book_.cells = cells; }

    // Reads the trace's text; false (with why) when a line does not parse.
    bool read(const std::string& trace, std::string* why) {
        return judge_frames(&book_, trace, why, [this](Scene& s) { check(s); });
    }

    const Report& report() const { return book_.report; }

private:
    void check(Scene& s) {
        judge_blinks(s);
        judge_pieces(s);
        judge_cut_words(s);
        judge_hiding_marks(s);
        judge_hiding_pictures(s);
        Sight v(s);
        v.see();
        judge_places(s, v);
        judge_overlaps(s);
        judge_doubled(s);
        judge_spread(s);
        judge_numbers(s);
        judge_blanks(s);
        judge_placeholders(s);
        v.judge_covered();
        v.judge_strays();
        judge_marks(s, v);
        judge_marks_across_lines(s, v);
        judge_marks_centred(s);
        judge_marks_cut_by_screen(s);
        judge_marks_over_letters(s);
        judge_marks_at_nothing(s);
        judge_key_rows(s);
        v.judge_keys_under();
        judge_popup_key_rows(s);
        judge_trimmed(s);
        judge_still(s);
        judge_bare_prompt(s);
        judge_bare_keys(s, v);
        judge_veiled(s);
    }

    Book book_;
};

}   // namespace glyph_trace
