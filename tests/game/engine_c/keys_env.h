// What a player reads of Engine C's keys on one frame, and what a key does: the frame's draws as
// they reach the bottom of the drawing (the scaled sprites with their textures' names and texels,
// each glyph with its place), the words those draws show (a picture's words and marks from the
// fixture's list of its pictures, build/fixture-cells.txt; the glyphs of a text put back together
// into words), the key names among them (an icon's key, or a key written "A:" or "A  text" in a row
// of keys), the pad's physical buttons pressed for one frame, and the test fixture that draws
// the screens so.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/engine_b/draw.h"
#include "game/engine_c/parts/parts.h"
#include "game/gfx/gfx_textures.h"
#include "game/pad/gsys_input.h"
#include "game/util/scaled_draw.h"
#include "tests/common/glyph_trace/trace.h"
#include "tests/common/test_util.h"
#include "tests/game/engine_c/scene_ops_env.h"
#include "tools/fixture_data/engc_content.h"

namespace engc_keys {

// ---------------------------------------------------------------------------------------------
// The fixture's pictures: their words and marks, in texels

struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool holds_centre_of(const Box& o) const {
        const double cx = (o.x0 + o.x1) / 2, cy = (o.y0 + o.y1) / 2;
        return cx >= x0 && cx < x1 && cy >= y0 && cy < y1;
    }
};
// The list the build wrote beside quil, read by the glyph judge's reader.
inline const glyph_trace::Cells& cells() {
    static const glyph_trace::Cells c = [] {
        glyph_trace::Cells read;
        const std::string path = (std::filesystem::path(QUIL_EXE).parent_path() / "fixture-cells.txt").string();
        std::string why;
        if (!read.read(read_file(path), &why)) ADD_FAILURE() << path << ": " << why;
        return read;
    }();
    return c;
}
inline Box box_of(const glyph_trace::CellWord& w) { return {w.l, w.t, w.r, w.b}; }
inline Box box_of(const glyph_trace::CellMark& m) { return {m.l, m.t, m.r, m.b}; }

// ---------------------------------------------------------------------------------------------
// Key names

// The physical buttons, by the pad record's bits.
struct Key {
    const char* name;
    uint64_t bit;
};
inline const std::vector<Key>& keys() {
    static const std::vector<Key> k = {
        {"A", 1ull << 0},   {"B", 1ull << 1},     {"X", 1ull << 2},     {"Y", 1ull << 3},
        {"LS", 1ull << 4},  {"RS", 1ull << 5},    {"L", 1ull << 6},     {"R", 1ull << 7},
        {"ZL", 1ull << 8},  {"ZR", 1ull << 9},    {"+", 1ull << 10},    {"-", 1ull << 11},
        {"left", 1ull << 12}, {"up", 1ull << 13}, {"right", 1ull << 14}, {"down", 1ull << 15},
    };
    return k;
}

// The key a word names, "" for none: the buttons' letters, the signs and the arrows the icons
// carry, and the words a row of keys writes.
inline std::string key_of(std::string w) {
    while (!w.empty() && (w.back() == ':' || w.back() == ',')) w.pop_back();
    static const std::map<std::string, std::string> k = {
        {"A", "A"},       {"B", "B"},         {"X", "X"},         {"Y", "Y"},       {"L", "L"},
        {"R", "R"},       {"ZL", "ZL"},       {"ZR", "ZR"},       {"LS", "LS"},     {"RS", "RS"},
        {"+", "+"},       {"Plus", "+"},      {"-", "-"},         {"\u2212", "-"},  {"Minus", "-"},
        {"\u2191", "up"}, {"\u2193", "down"}, {"\u2190", "left"}, {"\u2192", "right"},
        {"up", "up"},     {"down", "down"},   {"left", "left"},   {"right", "right"},
    };
    auto it = k.find(w);
    return it == k.end() ? "" : it->second;
}

inline std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string w; in >> w;) v.push_back(w);
    return v;
}

// A row of keys as a text: "A: choose    B: back", "up, down: read", "A  choose    X  more", "A Play".
// A key counts where a colon or a comma follows it (or another key that counts does), where it
// stands first with words after it, or where two blanks follow it; with colon_only, only the
// first. Each key with the words after it up to the next key.
struct Named {
    std::string key, label;
};
inline std::vector<Named> keys_in_row(const std::string& s, bool colon_only = false) {
    std::vector<Named> out;
    const std::vector<std::string> w = split_words(s);
    std::vector<size_t> starts;
    for (size_t at = 0, i = 0; i < w.size(); i++) starts.push_back(at = s.find(w[i], at)), at += w[i].size();
    std::vector<bool> is_key(w.size());
    for (size_t i = w.size(); i-- > 0;) {
        if (key_of(w[i]).empty()) continue;
        const bool marked = w[i].back() == ':' || w[i].back() == ',' ||
                            (i + 1 < w.size() && (w[i + 1] == ":" || w[i + 1] == "," || is_key[i + 1]));
        const size_t end = starts[i] + w[i].size();
        const bool spaced = end + 1 < s.size() && s[end] == ' ' && s[end + 1] == ' ';
        is_key[i] = marked || (!colon_only && (spaced || (i == 0 && w.size() > 1)));
    }
    for (size_t i = 0; i < w.size(); i++) {
        if (!is_key[i]) continue;
        std::string label;
        for (size_t j = i + 1; j < w.size() && !is_key[j]; j++)
            if (w[j] != ":" && w[j] != ",") label += (label.empty() ? "" : " ") + w[j];
        out.push_back({key_of(w[i]), label});
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The frame's draws

struct Quad {
    std::string texture;
    Box at;      // on the screen, in pixels
    Box texels;  // of the texture
    uint8_t alpha;
    float z = 0;  // the depth it is drawn at: smaller stands in front
    uint32_t colour = 0xFFFFFFFF;   // 0xAABBGGRR
};
// A quad drawn grey: a key it shows stands unavailable. Lit keys stand in full colour; the greys
// the screens dim a key with are half as bright.
inline bool grey(uint32_t colour) {
    const uint32_t r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
    return std::max({r, g, b}) < 0xC0;
}
struct Glyph {
    Box at;
    std::string text;
    float size;
    uint32_t colour = 0xFFFFFFFF;   // 0xAABBGGRR, after its text's colour row
};
inline std::vector<Quad> g_quads;
inline std::vector<Glyph> g_glyphs;
// The flat quads drawn, in pixels, with their colour word (0xAABBGGRR) and depth.
struct Fill {
    Box at;
    uint32_t colour;
    float z;
};
inline std::vector<Fill> g_fills;
inline std::vector<Box> g_lines;   // the straight lines drawn, a pixel either side
inline std::vector<uint32_t> g_strip_colours;   // the rotated strips drawn, their colour words
inline std::vector<float> g_line_z;   // their depths

inline const EngbDrawOps kRecordDraws = {
    [](const RefHandle* t, uint32_t colour, int32_t, int32_t, float x, float y, float z, float w, float h, float u,
       float v, float uw, float vh) {
        const EngineTexture* tex = t ? (const EngineTexture*)t->obj : nullptr;
        g_quads.push_back({tex ? std::string(tex->name, strnlen(tex->name, sizeof tex->name)) : "", {x, y, x + w, y + h},
                           {u, v, u + uw, v + vh}, (uint8_t)(colour >> 24), z, colour});
    },
    [](int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, uint32_t colour, int32_t) {
        if ((colour >> 24) != 0) g_fills.push_back({{(double)x, (double)y, (double)(x + w), (double)(y + h)}, colour, (float)z});
    },
    // Rotated strips (the node chart's links) name no key: only their colours are kept.
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const RefHandle*, int32_t, int32_t, int32_t, int32_t, uint32_t colour,
       int32_t, int32_t, int32_t, float) {
        if ((colour >> 24) != 0) g_strip_colours.push_back(colour);
    },
    [](uint32_t colour, int32_t, float xa, float ya, float z, float xb, float yb) {
        if ((colour >> 24) != 0)
            g_lines.push_back({std::min(xa, xb) - 1.0, std::min(ya, yb) - 1.0, std::max(xa, xb) + 1.0, std::max(ya, yb) + 1.0}),
                g_line_z.push_back(z);
    },
};
inline void record_glyph(int32_t x, int32_t y, int32_t, uint32_t colour, const char* text, int32_t, float size) {
    if ((colour >> 24) == 0) return;
    std::string t = text;   // a one-byte letter's unit carries its filler blank
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.empty()) return;
    g_glyphs.push_back({{(double)x, (double)y, x + size / 2.0, y + (double)size}, t, size, colour});
}

// The glyphs put back into phrases: a glyph on the row of the one before it and within a letter's
// step after it (half the glyph size) goes on its word, one up to a blank further on (the glyph
// size) goes on its phrase after a blank, a wider step starts a phrase of its own. Full-width letters read as their half-width forms.
struct TextWord {
    Box at;
    std::string text;
};
inline std::string half_width(const std::string& g) {
    const unsigned char* p = (const unsigned char*)g.c_str();
    if (g.size() == 3 && p[0] == 0xEF && (p[1] == 0xBC || p[1] == 0xBD)) {
        const uint32_t cp = (uint32_t)(p[0] & 0x0F) << 12 | (uint32_t)(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        if (cp >= 0xFF01 && cp <= 0xFF5E) return std::string(1, (char)(cp - 0xFF01 + 0x21));
    }
    return g;
}
// A quad over an icon mark of its texture.
inline bool is_icon(const Quad& q) {
    const glyph_trace::Picture* p = cells().find(q.texture);
    if (!p || q.alpha == 0) return false;
    for (const glyph_trace::CellMark& m : p->marks)
        if (m.kind == "icon" && box_of(m).overlaps(q.texels)) return true;
    return false;
}
// The parts of a quad's texture's marks of a kind that the quad draws, on the screen.
inline std::vector<Box> marks_on_screen(const Quad& q, const char* kind) {
    std::vector<Box> out;
    const glyph_trace::Picture* p = cells().find(q.texture);
    if (!p || q.alpha == 0) return out;
    const Box& t = q.texels;
    for (const glyph_trace::CellMark& m : p->marks) {
        const Box b = box_of(m);
        if (m.kind != kind || !b.overlaps(t)) continue;
        const double sx = (q.at.x1 - q.at.x0) / (t.x1 - t.x0), sy = (q.at.y1 - q.at.y0) / (t.y1 - t.y0);
        out.push_back({q.at.x0 + (std::max(b.x0, t.x0) - t.x0) * sx, q.at.y0 + (std::max(b.y0, t.y0) - t.y0) * sy,
                       q.at.x0 + (std::min(b.x1, t.x1) - t.x0) * sx, q.at.y0 + (std::min(b.y1, t.y1) - t.y0) * sy});
    }
    return out;
}
inline std::vector<TextWord> text_words() {
    std::vector<TextWord> out;
    std::vector<Box> icons;
    for (const Quad& q : g_quads)
        if (is_icon(q)) icons.push_back(q.at);
    const Glyph* last = nullptr;
    for (const Glyph& g : g_glyphs) {
        const double step = last ? g.at.x0 - last->at.x0 : 0;
        bool row = last && std::abs(g.at.y0 - last->at.y0) < 1 && step > 0;
        // An icon between two glyphs parts their phrases.
        for (const Box& b : icons)
            if (row && b.x0 >= last->at.x0 && b.x1 <= g.at.x0 + 8 && b.y0 < g.at.y1 && g.at.y0 < b.y1) row = false;
        if (row && step <= 0.5 * last->size) {
            out.back().text += half_width(g.text);
        } else if (row && step <= 1.0 * last->size) {
            out.back().text += " " + half_width(g.text);
        } else {
            out.push_back({g.at, half_width(g.text)});
        }
        out.back().at.x1 = g.at.x1;
        last = &g;
    }
    return out;
}

// The words of the pictures the quads draw, where the screen shows them (a picture that draws a
// key as its disc and its word names it as a key row does).
inline Box on_screen(const Quad& q, const Box& b) {
    const Box& t = q.texels;
    const double sx = (q.at.x1 - q.at.x0) / (t.x1 - t.x0), sy = (q.at.y1 - q.at.y0) / (t.y1 - t.y0);
    return {q.at.x0 + (b.x0 - t.x0) * sx, q.at.y0 + (b.y0 - t.y0) * sy, q.at.x0 + (b.x1 - t.x0) * sx,
            q.at.y0 + (b.y1 - t.y0) * sy};
}
inline std::vector<TextWord> picture_words(const Quad& q) {
    std::vector<TextWord> out;
    const glyph_trace::Picture* p = cells().find(q.texture);
    if (!p || q.alpha == 0) return out;
    for (const glyph_trace::CellWord& w : p->words)
        if (q.texels.holds_centre_of(box_of(w))) out.push_back({on_screen(q, box_of(w)), w.text});
    return out;
}

// A key the frame names: its name, where it stands and the words beside it.
struct Shown {
    std::string key, label, where;
    // An icon's label: its gap from the icon just before it and to the icon just after it on
    // its row, in pixels (below 0: none).
    double own_gap = -1, next_gap = -1;
    double row_y = -1;   // the label's top, for the labels of one row
    double label_x = -1;   // the label's left end (below 0: none beside the icon)
    bool grey = false;   // an icon drawn grey: the key stands unavailable
    Box icon{0, 0, -1, -1};   // an icon's place on the screen (x1 below 0: not an icon)
};

// The keys a frame names: the icons (a quad over an icon mark of its texture: the key its word
// names, the phrase that follows it on its row within 64 units its label), the keys of the rows
// written in the pictures' words, and those of the texts written "A:" (a key and its colon, the
// words after them its label).
inline std::vector<Shown> shown_keys() {
    std::vector<Shown> out;
    const std::vector<TextWord> words = text_words();
    for (const Quad& q : g_quads) {
        if (q.alpha == 0) continue;
        const glyph_trace::Picture* p = cells().find(q.texture);
        if (!p) continue;
        const bool icon = is_icon(q);
        for (const glyph_trace::CellWord& w : p->words) {
            if (!q.texels.holds_centre_of(box_of(w))) continue;
            if (!icon) {
                for (const Named& n : keys_in_row(w.text)) out.push_back({n.key, n.label, "\"" + w.text + "\" of " + q.texture});
                continue;
            }
            const std::string k = key_of(w.text);
            if (k.empty()) continue;
            std::string label;
            const TextWord* beside = nullptr;
            double best = 256;
            for (const TextWord& t : words)
                if (t.at.y0 < q.at.y1 && q.at.y0 < t.at.y1 && t.at.x0 >= q.at.x1 - 16 && t.at.x0 - q.at.x1 < best)
                    best = t.at.x0 - q.at.x1, label = t.text, beside = &t;
            // A picture that holds the key's disc and its word after it: that word is the label.
            std::string where = "icon of " + q.texture;
            const Box key = on_screen(q, box_of(w));   // the key's letter on its disc
            for (const TextWord& t : picture_words(q))
                if (key_of(t.text).empty() && t.at.y0 < key.y1 && key.y0 < t.at.y1 && t.at.x0 >= key.x1 &&
                    t.at.x0 - key.x1 < std::min(best, 4.0 * 16))
                    best = t.at.x0 - key.x1, label = t.text, beside = nullptr, where = "a disc and its word of " + q.texture;
            Shown s{k, label, where};
            s.grey = grey(q.colour);
            s.icon = q.at;
            if (beside) {
                // The icons of the label's row: the last one before the label and the first one
                // after it.
                std::vector<Box> row;
                for (const Quad& o : g_quads)
                    if (is_icon(o) && o.at.y0 < beside->at.y1 && beside->at.y0 < o.at.y1) row.push_back(o.at);
                double before = -1e9, after = 1e9;
                for (const Box& b : row) {
                    if (b.x1 <= beside->at.x0 + 16) before = std::max(before, b.x1);
                    if (b.x0 >= beside->at.x0) after = std::min(after, b.x0);
                }
                s.row_y = beside->at.y0;
                s.label_x = beside->at.x0;
                if (before > -1e9) s.own_gap = beside->at.x0 - before;
                if (after < 1e9) s.next_gap = after - beside->at.x1;
            }
            out.push_back(s);
        }
    }
    // A run of discs with no word between them reads with the word after its last disc ("↑ ↓ ← → LS
    // RS Move"): a disc a little way left of the next one takes its label.
    constexpr double kRunGap = 32;
    for (Shown& s : out) {
        if (!s.label.empty() || s.icon.x1 < 0) continue;
        const Shown* at = &s;
        for (int steps = 0; steps < 16; steps++) {
            const Shown* next = nullptr;
            for (const Shown& o : out)
                if (&o != at && o.icon.x1 >= 0 && o.icon.y0 < at->icon.y1 && at->icon.y0 < o.icon.y1 &&
                    o.icon.x0 >= at->icon.x1 - 4 && o.icon.x0 - at->icon.x1 < kRunGap)
                    next = &o;
            if (!next) break;
            at = next;
            if (!at->label.empty()) break;
        }
        s.label = at->label, s.row_y = at->row_y, s.label_x = at->label_x;
        s.own_gap = at->own_gap, s.next_gap = at->next_gap;
    }
    for (const TextWord& t : words)
        for (const Named& n : keys_in_row(t.text, true)) out.push_back({n.key, n.label, "text \"" + t.text + "\""});
    return out;
}

inline void clear_draws() {
    g_quads.clear();
    g_glyphs.clear();
    g_fills.clear();
    g_lines.clear();
    g_line_z.clear();
    g_strip_colours.clear();
}

// ---------------------------------------------------------------------------------------------
// Pictures and the pad

// Named pictures that never die (a high count), for the handles the scenes draw from.
inline std::deque<EngineTexture>& made() {
    static std::deque<EngineTexture> t;
    return t;
}
inline void picture(RefHandle* h, const char* name, uint16_t w = 1024, uint16_t hgt = 1024) {
    EngineTexture& t = made().emplace_back();
    t.width = w, t.height = hgt, t.refs = 1 << 20;
    strncpy(t.name, name, sizeof t.name - 1);
    h->obj = (EngineResource*)&t;
}
// The parts' own texture maker: a named picture of the size the fixture's list gives.
inline void make_named(RefHandle* out, uint32_t, const char* name, const void*, uint64_t) {
    picture(out, name);
}

// Pad 0 for one frame: the physical buttons pressed (and held), and the left stick.
inline void pad(uint64_t pressed, int16_t sx = 0, int16_t sy = 0) {
    PadRecord& r = gsys_pad_records[0];
    r.pressed = r.held = r.repeat = pressed;
    r.sticks[0].x = sx, r.sticks[0].y = sy;
    r.sticks[1].x = r.sticks[1].y = 0;
}

// ---------------------------------------------------------------------------------------------
// The fixture

// The screens drawn as at 1920 x 1080 through their real drawing, recorded at the bottom of it:
// the interface's and the frames' pictures named as the fixture's, the glyphs advancing as the
// fixture's font's and coloured by its rows.
class KeysTest : public scene_test::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        saved_scale_[0] = screen_scale_x, saved_scale_[1] = screen_scale_y;
        screen_scale_x = 4.0f, screen_scale_y = 1080.0f / 272.0f;
        cscene_ops_set(nullptr);
        cscene_play_ops_set(nullptr);
        engb_draw_ops_set(&kRecordDraws);
        engc_draw_text_set(record_glyph);
        static const char* const kUi[5] = {"engc/ui0.tex", "engc/ui1.tex", "engc/ui2.tga", "engc/ui3.tga", "engc/ui4.tga"};
        for (int k = 0; k < 5; k++) picture(&engc_ui.tex[k], kUi[k]);
        static const char* const kFrames[6] = {"engc/frame0.tex", "engc/frame1.tex", "engc/frame2.tex",
                                               "engc/fill0.tga",  "engc/fill1.tga",  "engc/fill2.tga"};
        for (int k = 0; k < 6; k++) picture(&engc_frame_textures[k], kFrames[k], k < 3 ? 384 : 256, k < 3 ? 384 : 256);
        // Letters that advance 7 units at 100 % (bearings 4 and 13), as the fixture's font's about
        // do, and the blank as the fixture's font has it (its table made again from the font), so
        // that texts, and the blanks that place words in them, take the room they take on the
        // screen.
        static const std::string kFixture = fixture_content::engc::glyph_bearings(QUIL_FIXTURE_FONT);
        ASSERT_GE(kFixture.size(), kEngcBearingHeader + 2u) << "the fixture's bearing table holds the blank";
        for (void (*set)(void*, uint64_t) : {engc_set_glyph_bearings0, engc_set_glyph_bearings1}) {
            constexpr size_t kRows = 1024;
            uint8_t* t = (uint8_t*)gmem_alloc(kEngcBearingHeader + 2 * kRows);
            memset(t, 0, kEngcBearingHeader);
            for (size_t r = 0; r < kRows; r++) t[kEngcBearingHeader + 2 * r] = 4, t[kEngcBearingHeader + 2 * r + 1] = 13;
            const size_t blank = kEngcBearingHeader + 2 * (size_t)engc_part_glyph_index(' ', ' ');
            memcpy(t + blank, kFixture.data() + blank, 2);
            set(t, kEngcBearingHeader + 2 * kRows);
        }
        // The fixture's colour rows, so that a text drawn in another row shows in its colour.
        static const std::string kRamps = fixture_content::engc::glyph_ramps();
        for (void (*set)(void*, uint64_t) : {engc_set_glyph_colours0, engc_set_glyph_colours1}) {
            void* t = gmem_alloc(kRamps.size());
            memcpy(t, kRamps.data(), kRamps.size());
            set(t, kRamps.size());
        }
        ASSERT_GT(cells().size(), 0u) << "the build's fixture-cells.txt lists no picture";
    }
    void TearDown() override {
        for (RefHandle& h : engc_ui.tex) h.obj = nullptr;
        for (RefHandle& h : engc_frame_textures) h.obj = nullptr;
        engc_set_glyph_bearings0(nullptr, 0);
        engc_set_glyph_bearings1(nullptr, 0);
        engc_set_glyph_colours0(nullptr, 0);
        engc_set_glyph_colours1(nullptr, 0);
        engb_draw_ops_set(nullptr);
        engc_draw_text_set(nullptr);
        screen_scale_x = saved_scale_[0], screen_scale_y = saved_scale_[1];
        SceneTest::TearDown();
    }
    // One frame of the registry with the physical buttons pressed and the stick as given (and the
    // interface's tasks after it, for a popup).
    static void frame_with(uint64_t bits, int16_t sx = 0, int16_t sy = 0, bool tasks = false) {
        pad(bits, sx, sy);
        engc_handlers_frame();
        if (tasks) gutil_task_run(0, 80);
        pad(0);
    }
    float saved_scale_[2];
};

}  // namespace engc_keys
