// The message page: its record, the layout of glyphs, spaces, icons and rubies at a moving cursor,
// and its drawing with the typewriter reveal and the colour fade.
#include "game/program0/message_page.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "game/foundation/gfx_object.h"
#include "game/program0/p0_data.h"
#include "game/program0/program0.h"
#include "game/program0/screens/effects.h"
#include "game/program0/screens/fade.h"
#include "game/program0/screens/frames.h"
#include "game/util/scaled_draw.h"

// Script calls append glyph records to one global page, each put taking its place from the cursor
// and then moving it. The draw walks that list from the start and stops at the first record whose
// wait is not yet zero, so the wait counters are the typewriter reveal. Rubies live in a second
// table and start when the walk passes their marker. Starting a new page copies a drawn one aside,
// and the two hold calls can keep that copy on screen during a fade; it ages once a frame.
ModeMessagePage mscr_page;

void mscr_page_clear() {
    memset(&mscr_page, 0, sizeof mscr_page);
    // The same 16-unit inset that newline, new page and margin give; the memset alone would start
    // the first line at 0.
    mscr_page.cursor_x = 16;
}

void mscr_page_reset() {
    mscr_page_clear();
    // Clearing leaves the colour at zero, alpha included, so a reset puts 128 in all four bytes.
    mscr_page.colour = 0x80808080u;
}

void mscr_page_set_style(uint8_t style) { mscr_page.cur_style = style; }
void mscr_page_set_size(int8_t size) { mscr_page.cur_size = size; }

namespace {

uint16_t ref_char() { return p0_data().reference_char; }

// An append at the end of the list; null when the list is full.
ModePageGlyph* append() {
    ModeMessagePage& p = mscr_page;
    // Nothing is written past the table. The callers turn the null into false and leave the cursor
    // where it was.
    if (p.glyph_count < 0 || p.glyph_count >= kPageGlyphs) return nullptr;
    ModePageGlyph* g = &p.glyphs[p.glyph_count++];
    *g = {};
    p.page_complete = 0;
    return g;
}

// This is the distance put_char moves the cursor in total: with width 24 and bearings 3 and 2 it
// is 19.
int32_t glyph_advance(uint16_t code, int8_t size) {
    return mode_char_width(code, size, 0) - mode_char_left_bearing(code, size, 0) - mode_char_right_bearing(code, size, 0);
}

}  // namespace

namespace {

// The page a message end cleared, kept to stand through a fade out that starts at once: frames
// since it was cleared (-1: none), and whether a fade took it.
ModeMessagePage g_held;
int32_t g_held_age = -1;
bool g_held_on;
bool g_held_window;   // it stands while the message window fades out under it, at the window's alpha
uint32_t g_pages;   // pages written and cleared
uint32_t g_held_number;
bool g_page_drawn;   // the page standing was drawn (a page a skip ran past never was)

}  // namespace

void mscr_page_frame() {
    // The count stops at 1000; the hold calls only need to tell ages 0 to 2 from older ones.
    if (g_held_age >= 0 && g_held_age < 1000) g_held_age++;
    // Its fade is over once the screen stood black a frame: the screen that follows owns it.
    if (g_held_on && scr_fades.b.colour[3] >= 128) g_held_on = false, g_held_age = -1;
}

void mscr_page_hold() {
    // The age is 0 in the frame the page was cleared, so a fade may claim it in that frame or the
    // next two. Later calls do nothing.
    if (g_held_age >= 0 && g_held_age <= 2) g_held_on = true;
}

void mscr_page_hold_window() {
    if (g_held_age >= 0 && g_held_age <= 2) g_held_window = true;
}

// A page held by a screen fade answers 128; one held by the window answers the window's current
// alpha, and 0 once the window is no longer open.
int32_t mscr_page_held_alpha() {
    const FrameRecord& w = mode_frame_records[0];
    if (g_held_on) return 128;
    return g_held_window && w.open == 1 ? std::clamp(w.colour[3], 0, 128) : 0;
}

bool mscr_page_held() { return mscr_page_held_alpha() > 0; }

uint32_t mscr_page_number() { return g_pages; }
uint32_t mscr_page_held_number() { return g_held_number; }

void mscr_page_new() {
    ModeMessagePage& p = mscr_page;
    // A zero first code means an empty page, so a second call in a row neither counts a page nor
    // overwrites the held copy.
    if (p.glyphs[0].code) {
        if (g_page_drawn && !p.page_hidden) {
            g_held = p;
            // Taken before the increment, so the copy keeps its own number: with g_pages at 7 the
            // held page is 7 and the next one 8.
            g_held_number = g_pages;
            g_held_age = 0;
            g_held_on = g_held_window = false;
        }
        g_pages++;
        g_page_drawn = false;
    }
    memset(p.glyphs, 0, sizeof p.glyphs);
    memset(p.rubies, 0, sizeof p.rubies);
    p.glyph_count = 0;
    p.ruby_count = 0;
    p.margin_x = 0;
    p.cursor_x = 16;
    // Style, size, colour, offset and top line carry over to the new page; the margin does not.
    p.cursor_y = p.top_y;
}

bool mscr_page_put_char(uint8_t b1, uint8_t b2, uint8_t wait) {
    ModeMessagePage& p = mscr_page;
    ModePageGlyph* g = append();
    if (!g) return false;
    // A single-byte character has b2 0, so its code is the byte itself: 0x41 and 0 give 65.
    g->code = (uint16_t)(b1 + 256 * b2);
    g->wait = wait;
    g->style = p.cur_style;
    g->size = p.cur_size;
    // The left bearing comes off before x is taken, the right one after the width is added. From
    // cursor 16 with width 24 and bearings 3 and 2, x is 13 and the cursor ends at 35.
    p.cursor_x = (int16_t)(p.cursor_x - mode_char_left_bearing(g->code, p.cur_size, 0));
    g->x = p.cursor_x;
    p.cursor_x = (int16_t)(p.cursor_x + mode_char_width(g->code, p.cur_size, 0));
    p.cursor_x = (int16_t)(p.cursor_x - mode_char_right_bearing(g->code, p.cur_size, 0));
    g->y = p.cursor_y;
    return true;
}

bool mscr_page_newline() {
    ModeMessagePage& p = mscr_page;
    ModePageGlyph* g = append();
    if (!g) return false;
    g->code = 10;
    p.cursor_x = (int16_t)(p.margin_x + 16);
    // Line height is the reference character's width at size 0 plus 8; a line of larger characters
    // gets its extra height from mscr_page_fit_line.
    p.cursor_y = (int16_t)(p.cursor_y + mode_char_width(ref_char(), 0, 0) + 8);
    return true;
}

bool mscr_page_put_space(int16_t n) {
    ModeMessagePage& p = mscr_page;
    ModePageGlyph* g = append();
    if (!g) return false;
    // The width travels in the high byte, where mscr_page_ruby_close reads it back: n 20 gives
    // 5122.
    g->code = (uint16_t)((n & 0xFF) * 256 + 2);
    g->x = p.cursor_x;
    g->y = p.cursor_y;
    p.cursor_x = (int16_t)(p.cursor_x + n);
    return true;
}

bool mscr_page_put_icon(uint8_t icon, int8_t size, uint8_t wait) {
    ModeMessagePage& p = mscr_page;
    ModePageGlyph* g = append();
    if (!g) return false;
    g->code = (uint16_t)(icon * 256 + 4);
    g->wait = wait;
    g->size = size;
    // Icon 13 is placed by its middle in a fixed 32-unit advance, whatever the size, because the
    // draw shows it as a screen effect and not as a frame.
    if (icon == 13) {
        g->x = (int16_t)(p.cursor_x + 16);
        g->y = (int16_t)(p.cursor_y + 16);
        p.cursor_x = (int16_t)(p.cursor_x + 32);
    } else {
        g->x = p.cursor_x;
        g->y = (int16_t)(p.cursor_y + 2);
        p.cursor_x = (int16_t)(p.cursor_x + mode_scaled_style_size(icon, size));
    }
    return true;
}

void mscr_page_ruby_open(const char* text) {
    ModeMessagePage& p = mscr_page;
    // Both tables are checked before either is written, so no marker is ever left without its
    // ruby.
    if (p.glyph_count < 0 || p.glyph_count >= kPageGlyphs || p.ruby_count >= kPageRubies) return;
    const int k = p.ruby_count;
    ModePageGlyph& g = p.glyphs[p.glyph_count];
    g = {};
    g.code = (uint16_t)(k * 256 + 3);
    g.style = p.cur_style;
    g.size = p.cur_size;
    g.x = p.cursor_x;
    g.y = p.cursor_y;
    ModeRuby& r = p.rubies[k];
    r = {};
    // Provisional pace; mscr_page_ruby_close sets the real one once the base characters are known.
    r.frames_per_char = 1.0f;
    r.shown_bytes = 2;
    r.glyph_index = (int16_t)p.glyph_count;
    r.x = p.cursor_x;
    r.y = (int16_t)(p.cursor_y - mode_char_width(ref_char(), p.line_max_size, 2) + 3);
    // The record was just zeroed and one byte less than its size is copied, so a cut text still
    // ends in a zero.
    strncpy(r.text, text ? text : "", sizeof r.text - 1);
    p.ruby_count++;
    p.glyph_count++;
}

// Call it after the base characters are put: it measures what follows the latest ruby's marker and
// fits the ruby's pace and spacing to it. It returns -1 when there is no ruby to close.
int32_t mscr_page_ruby_close() {
    ModeMessagePage& p = mscr_page;
    if (p.ruby_count == 0 || p.ruby_count > kPageRubies) return -1;
    ModeRuby& r = p.rubies[p.ruby_count - 1];
    int32_t w = 0;
    float s = 0.0f;
    const int32_t end = p.glyph_count < kPageGlyphs ? p.glyph_count : kPageGlyphs;
    for (int32_t i = r.glyph_index + 1; i >= 1 && i < end; i++) {
        const ModePageGlyph& g = p.glyphs[i];
        const uint8_t kind = g.code & 0xFF;
        if (kind == 3) continue;
        if (kind == 2) {
            w += g.code >> 8;
            continue;
        }
        w += glyph_advance(g.code, g.size);
        s += (float)g.wait;
    }
    // Ruby text is counted as two bytes a character.
    const int32_t n = (int32_t)strnlen(r.text, sizeof r.text) / 2;
    // The ruby takes as long as its base: waits adding up to 12 under 3 ruby characters give 4
    // frames each. The floor of 0.2 also covers an empty text and instant characters, and keeps
    // the draw from dividing by zero.
    float per = n ? s / (float)n : 0.0f;
    if (per <= 0.2f) per = 0.2f;
    r.frames_per_char = per;
    r.base_width = (int16_t)w;
    // A ruby wider than its base is set without spacing; otherwise the base width is shared out,
    // so 48 over 3 characters gives 16.
    r.spacing = w < mode_text_width(r.text, -4, 0) ? 0 : (uint8_t)(n ? w / n : 0);
    p.page_complete = 0;
    return 0;
}

void mscr_page_reveal_all() {
    for (ModePageGlyph& g : mscr_page.glyphs) g.wait = 0;
    // 128 is past the draw's limit of 127, so it stops counting and shows the whole text.
    // Completion is not set here; the next draw finds it.
    for (ModeRuby& r : mscr_page.rubies) r.shown_bytes = 128;
}

int32_t mscr_page_fit_line(int8_t size_step) {
    mscr_page.line_max_size = size_step;
    const int32_t w = mode_char_width(ref_char(), size_step, 0);
    // Only the excess over size 0 is added. Glyphs already put keep their y, so this has to come
    // before the line's characters, and before its rubies, which read line_max_size.
    mscr_page.cursor_y = (int16_t)(mscr_page.cursor_y + w - mode_char_width(ref_char(), 0, 0));
    return w;
}

void mscr_page_set_margin_x(int16_t x) {
    mscr_page.margin_x = x;
    mscr_page.cursor_x = (int16_t)(x + 16);
}

// For v 32 this gives 20 + 18 = 38. The cursor moves at once, and each new page returns to this
// line.
void mscr_page_set_top_y(int32_t v) { mscr_page.top_y = mscr_page.cursor_y = (int16_t)(v * 10 / 16 + 18); }
void mscr_page_set_aux_x(int16_t x) { mscr_page.aux_x = x; }

void mscr_page_set_offset(int32_t x, int32_t y) {
    mscr_page.offset_x = x;
    mscr_page.offset_y = y;
}

void mscr_page_set_colour(const uint32_t* colour, int32_t frames) {
    ModeMessagePage& p = mscr_page;
    if (frames <= 0) {
        p.colour = *colour;
        p.fade_step = p.fade_frames = 0;
    } else {
        // A fade starts from the colour now showing, so one begun in the middle of another does
        // not jump.
        p.fade_from = p.colour;
        p.fade_to = *colour;
        p.fade_step = 0;
        p.fade_frames = (int16_t)frames;
    }
}

void mscr_page_set_end_mark(uint8_t kind) { mscr_page.end_mark = kind & 3; }
bool mscr_page_is_complete() { return mscr_page.page_complete != 0; }
int16_t mscr_page_cursor_x() { return mscr_page.cursor_x; }
int16_t mscr_page_cursor_y() { return mscr_page.cursor_y; }
// The buffer must hold at least sizeof(ModeMessagePage) bytes; the held copy is not part of the
// save.
void mscr_page_save(uint8_t* buffer) { memcpy(buffer, &mscr_page, sizeof mscr_page); }

void mscr_page_restore(const uint8_t* buffer) {
    memcpy(&mscr_page, buffer, sizeof mscr_page);
    // Counts from a save are kept inside their tables.
    if (mscr_page.glyph_count < 0 || mscr_page.glyph_count > kPageGlyphs) mscr_page.glyph_count = kPageGlyphs;
    if (mscr_page.ruby_count > kPageRubies) mscr_page.ruby_count = kPageRubies;
    for (ModeRuby& r : mscr_page.rubies) r.text[sizeof r.text - 1] = 0;
}

namespace {

// A page colour at the message window's alpha.
uint32_t with_window(uint32_t colour, const FrameRecord& w) {
    // Only alpha is scaled: 128 under a window at 64 becomes 64.
    const uint32_t a = (colour >> 24) * (uint32_t)std::clamp(w.colour[3], 0, 128) / 128;
    return (colour & 0xFFFFFFu) | a << 24;
}

}  // namespace

void mscr_page_draw(int32_t mode) {
    // The held page stands (as it stood, still) until the screen is black or a page is written.
    if (g_held_on && (scr_fades.b.colour[3] >= 128 || mscr_page.glyphs[0].code)) g_held_on = false, g_held_age = -1;
    // Held through the message window's fade out, it goes with the window.
    const FrameRecord& w = mode_frame_records[0];
    if (g_held_window && (w.open != 1 || w.colour[3] <= 0 || mscr_page.glyphs[0].code))
        g_held_window = false, g_held_age = g_held_on ? g_held_age : -1;
    if (g_held_on || g_held_window) {
        // mscr_page_draw_one works on mscr_page alone, so the held copy is swapped in for the call
        // and swapped back. Mode 0 leaves its wait counters as they are.
        std::swap(mscr_page, g_held);
        const uint32_t colour = mscr_page.colour;
        if (!g_held_on) mscr_page.colour = with_window(colour, w);
        mscr_page_draw_one(0);
        // The scaled colour must not stay in the copy, or the window's alpha would be applied
        // again on the next frame.
        mscr_page.colour = colour;
        std::swap(mscr_page, g_held);
        mscr_page.page_complete = 1;   // the page itself is empty
        return;
    }
    if (mscr_page.glyphs[0].code && !mscr_page.page_hidden) g_page_drawn = true;
    // A page written as the message window fades in comes with it, at its alpha.
    const bool window_in = w.open == 1 && w.colour_length > 0 && w.colour_target[3] > w.colour[3];
    const uint32_t colour = mscr_page.colour;
    // While a colour fade runs the window's alpha is left out, since mscr_page_draw_one works out
    // the colour itself.
    if (window_in && mscr_page.fade_frames == 0) mscr_page.colour = with_window(colour, w);
    mscr_page_draw_one(mode);
    if (window_in && mscr_page.fade_frames == 0) mscr_page.colour = colour;
}

// Mode 1 counts the waits down, mode 2 draws in style 5, and other modes draw the page as far as
// it is revealed.
void mscr_page_draw_one(int32_t mode) {
    ModeMessagePage& p = mscr_page;
    // Complete until a waiting glyph says otherwise, so a hidden or empty page never keeps a
    // caller waiting.
    p.page_complete = 1;
    if (p.page_hidden) return;
    if (p.fade_frames > 0) {
        uint32_t c = 0;
        for (int k = 0; k < 4; k++) {
            const int32_t from = (int32_t)(p.fade_from >> (8 * k) & 0xFF), to = (int32_t)(p.fade_to >> (8 * k) & 0xFF);
            c |= (uint32_t)(gutil_lerp_int(from, to, p.fade_step, p.fade_frames) & 0xFF) << (8 * k);
        }
        p.colour = c;
        // The fade moves once per draw and uses step 0 as well as the last: 30 frames take 31
        // draws.
        if (++p.fade_step > p.fade_frames) p.fade_step = p.fade_frames = 0;
    }
    // The page's texts stand in the message window, frame box 0, while it shows; its characters are
    // the script's text.
    const FrameRecord& w = mode_frame_records[0];
    const ScaledTraceBox box("message_window", w.pos[0], w.pos[1], w.size[0], w.size[1],
                             w.open == 1 && w.colour[3] > 0);
    std::string script;
    if (glyph_trace_on())
        for (const ModePageGlyph& g : p.glyphs) {
            if (!g.code) break;
            const uint8_t kind = g.code & 0xFF;
            if (g.code == 10 || kind == 2 || kind == 3 || kind == 4) continue;
            script += (char)kind;
            if (g.code >> 8) script += (char)(g.code >> 8);
        }
    const GlyphTraceSjis text("script", script.c_str(), (int32_t)script.size());
    const uint32_t colour = p.colour;
    int32_t rgba[4];
    for (int k = 0; k < 4; k++) rgba[k] = (int32_t)(colour >> (8 * k) & 0xFF);
    int16_t icons13 = 0;
    for (int32_t i = 0; i < kPageGlyphs; i++) {
        ModePageGlyph& g = p.glyphs[i];
        if (g.code == 0) {
            if (i == 0) return;
            const ModePageGlyph& last = p.glyphs[i - 1];
            if (last.code <= 254) p.page_complete = last.wait == 0;
            else p.page_complete = i == 1 ? 1 : p.glyphs[i - 2].wait == 0;
            break;
        }
        const uint8_t kind = g.code & 0xFF;
        if (g.code == 10) continue;
        if (kind == 3) {
            // The marker has no wait of its own; its ruby starts in the draw that first reaches it
            // and stays started.
            if ((g.code >> 8) < kPageRubies) p.rubies[g.code >> 8].started = 1;
            continue;
        }
        if (kind == 4) {
            const uint8_t icon = (uint8_t)(g.code >> 8);
            if (icon == 13) {
                ScreenEffectRequest q{};
                q.kind = 5;
                q.x = (float)g.x;
                q.y = (float)g.y;
                q.z = 0.0f;
                q.scale_x = q.scale_y = q.scale_z = 200.0f;
                q.rate = 100.0f;
                // Numbers these icons 0, 1, 2 in page order, giving each its own sub value within
                // the draw.
                q.sub = (uint16_t)icons13++;
                q.flag = 1;
                scr_effect_update(&q);
            } else {
                mode_draw_frame(icon, g.x, g.y, 15000, g.size, rgba);
            }
        } else if (kind != 2) {
            mode_char_draw_font(g.x + p.offset_x, g.y + p.offset_y, 15000, g.code, mode == 2 ? 5 : g.style, g.size, 1,
                                &colour, 0);
        }
        // The glyph is drawn before its wait is tested, so the wait delays what follows it. A wait
        // of 3 holds the next glyph back for three draws in mode 1, and it appears on the fourth.
        if (g.wait) {
            if (mode == 1) g.wait--;
            p.page_complete = 0;
            break;
        }
    }
    for (ModeRuby& r : p.rubies) {
        if (!r.started) continue;
        if (r.shown_bytes <= 127) {
            r.frames++;
            // The first character shows at once and another follows every frames_per_char: at pace
            // 4, frame 4 gives 4 bytes, two characters.
            const int64_t shown = 2 * (int64_t)gutil_trunc_int((float)r.frames / r.frames_per_char) + 2;
            r.shown_bytes = (int16_t)(shown < 0 ? 0 : shown > 32767 ? 32767 : shown);
        }
        // Two bytes longer than the longest text and zeroed, so the cut copy is always terminated.
        char shown[130] = {};
        const size_t len = strnlen(r.text, sizeof r.text);
        const size_t n = r.shown_bytes < 0 ? 0 : (size_t)r.shown_bytes < len ? (size_t)r.shown_bytes : len;
        memcpy(shown, r.text, n);
        // A ruby takes its line's style: dimmed with it while the page stands under the pause box.
        scr_text_draw_spaced(r.x, r.y, 15000, shown, mode == 2 ? 5 : 0, r.spacing, &colour);
    }
}
