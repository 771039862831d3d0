// The open menu's letters as a player reads them, on every tab in both menu languages and at two
// window sizes: no letter cut by the edge its text is clipped at, none under a row's arrows, none
// fitted smaller than the others of its column (a text fitted into a cell too narrow for it), an
// action row's words (a row that opens, copies or resets) in the middle of its box. Read from the
// frame's draw data: a letter is a quad sampling the font atlas, an arrow a filled triangle in one
// of the rows' arrow colours, a row's box the fill drawn in one of the rows' fill colours.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/present/present.h"
#include "runtime/ui/menu.h"
#include "runtime/ui/ui_text.h"
#include "tests/ui/menu_test_util.h"

namespace {

struct Box {
    float x0, y0, x1, y1;
};

bool overlap(const Box& a, const Box& b, float by) {
    return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > by && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > by;
}

// The sizes the menu draws its letters at, over its font's: its text, the rows' notes and the
// binding page's column titles. A text fitted to another reads at the size of its column.
const float kSizes[] = {1.0f, 0.72f, 0.8f};

// What one frame's draw data shows wrong: letters cut at their clip's left or right edge, letters
// whose visible part lies over an arrow, and fitted letters smaller or larger than their column's.
std::vector<std::string> letter_faults(const char* where) {
    std::vector<std::string> out;
    ImDrawData* dd = ImGui::GetDrawData();
    if (!dd) return {std::string(where) + ": no draw data"};
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    // Thick lines sample the atlas's baked line strips: they are not letters.
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    float line_v0 = 2, line_v1 = -1;
    for (const ImVec4& l : atlas->TexUvLines) line_v0 = std::min({line_v0, l.y, l.w}), line_v1 = std::max({line_v1, l.y, l.w});
    const auto is_white = [&](const ImDrawVert& v) {
        return (v.uv.x == white.x && v.uv.y == white.y) || (v.uv.y >= line_v0 && v.uv.y <= line_v1);
    };
    const ImU32 arrow_cols[] = {0xFFF5DC5Au, 0xFFBEB2A0u, 0xFF7A7064u};
    struct Sized {
        float clip_l, clip_r, size;
        Box at;
    };
    std::vector<Sized> sized;
    for (int li = 0; li < dd->CmdListsCount; li++) {
        const ImDrawList* dl = dd->CmdLists[li];
        std::vector<Box> letters, arrows;
        for (const ImDrawCmd& cmd : dl->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const Box clip = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; k++) v[k] = &dl->VtxBuffer[cmd.VtxOffset + dl->IdxBuffer[cmd.IdxOffset + i + k]];
                Box b = {v[0]->pos.x, v[0]->pos.y, v[0]->pos.x, v[0]->pos.y};
                for (const ImDrawVert* p : v) {
                    b.x0 = std::min(b.x0, p->pos.x), b.x1 = std::max(b.x1, p->pos.x);
                    b.y0 = std::min(b.y0, p->pos.y), b.y1 = std::max(b.y1, p->pos.y);
                }
                if (!is_white(*v[0]) && !is_white(*v[1]) && !is_white(*v[2])) {
                    // A letter's quad is two triangles: judge it once, by the first.
                    if (i + 5 >= cmd.ElemCount) continue;
                    const ImDrawVert& d = dl->VtxBuffer[cmd.VtxOffset + dl->IdxBuffer[cmd.IdxOffset + i + 5]];
                    b.x0 = std::min(b.x0, d.pos.x), b.x1 = std::max(b.x1, d.pos.x);
                    b.y0 = std::min(b.y0, d.pos.y), b.y1 = std::max(b.y1, d.pos.y);
                    i += 3;
                    // Its size, from its height on the screen over its height in the atlas.
                    float v0 = std::min({v[0]->uv.y, v[1]->uv.y, v[2]->uv.y, d.uv.y});
                    float v1 = std::max({v[0]->uv.y, v[1]->uv.y, v[2]->uv.y, d.uv.y});
                    const float texels = (v1 - v0) * (float)atlas->TexHeight;
                    if (texels >= 4) sized.push_back({clip.x0, clip.x1, (b.y1 - b.y0) / texels, b});
                    const bool in_rows = b.y0 >= clip.y0 && b.y1 <= clip.y1;
                    // A glyph's quad holds a texel of blank round its ink: cut by more than that.
                    if (in_rows && ((b.x0 < clip.x0 - 1.5f && b.x1 > clip.x0 + 1.5f) ||
                                    (b.x0 < clip.x1 - 1.5f && b.x1 > clip.x1 + 1.5f))) {
                        char m[200];
                        snprintf(m, sizeof m, "%s: a letter at (%.0f, %.0f)-(%.0f, %.0f) is cut by its clip at x %.0f", where,
                                 b.x0, b.y0, b.x1, b.y1, b.x0 < clip.x0 ? clip.x0 : clip.x1);
                        out.push_back(m);
                    }
                    Box seen = {std::max(b.x0, clip.x0), std::max(b.y0, clip.y0), std::min(b.x1, clip.x1), std::min(b.y1, clip.y1)};
                    if (seen.x1 > seen.x0 && seen.y1 > seen.y0) letters.push_back(seen);
                    continue;
                }
                const bool arrow = std::all_of(v, v + 3, [&](const ImDrawVert* p) {
                    return std::find(arrow_cols, arrow_cols + 3, p->col) != arrow_cols + 3;
                });
                // Arrows are small triangles; a frame's border in an arrow colour is a thin strip.
                if (arrow && b.x1 - b.x0 >= 4 && b.y1 - b.y0 >= 4 && b.x1 - b.x0 < 40 && b.y1 - b.y0 < 40) arrows.push_back(b);
            }
        }
        // A letter fitted to a size of its own stands at the size of the letters that share its
        // clip's left and right edges (a column of cells, the labels beside them).
        std::set<std::pair<long, long>> told;
        for (const Sized& k : sized) {
            const bool menu_size = std::any_of(std::begin(kSizes), std::end(kSizes),
                                               [&](float z) { return std::abs(k.size - z) < 0.02f; });
            if (menu_size) continue;
            for (const Sized& o : sized)
                if (std::abs(o.clip_l - k.clip_l) < 0.5f && std::abs(o.clip_r - k.clip_r) < 0.5f &&
                    std::abs(o.size - k.size) >= 0.02f && told.insert({std::lround(k.clip_l), std::lround(k.clip_r)}).second) {
                    char m[240];
                    snprintf(m, sizeof m, "%s: letters of the column from x %.0f to %.0f at %.2f and %.2f of the font's size (one at (%.0f, %.0f), one at (%.0f, %.0f))",
                             where, k.clip_l, k.clip_r, k.size, o.size, k.at.x0, k.at.y0, o.at.x0, o.at.y0);
                    out.push_back(m);
                }
        }
        for (const Box& a : arrows)
            for (const Box& l : letters)
                if (overlap(a, l, 1.0f)) {
                    char m[200];
                    snprintf(m, sizeof m, "%s: a letter at (%.0f, %.0f)-(%.0f, %.0f) stands under an arrow at (%.0f, %.0f)-(%.0f, %.0f)",
                             where, l.x0, l.y0, l.x1, l.y1, a.x0, a.y0, a.x1, a.y1);
                    out.push_back(m);
                    break;
                }
    }
    return out;
}

// A text of code points in UTF-8.
std::string utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6)), out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xE0 | (c >> 12)), out += (char)(0x80 | ((c >> 6) & 0x3F)), out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One frame's action rows whose words do not stand in the middle of their box: the middle of
// their ink from the top of the tallest letter to the line's foot (the foot most of its letters
// stand on) more than a twentieth of the box's height from the box's middle. An action row is
// known by how it is drawn: a row's box across the pane (as wide as the widest box of its list)
// holding one line of words at the font's size from its left, and nothing else: no arrow, no
// second line (a default mark, a note), no value at its right. found counts the action rows read.
std::vector<std::string> action_row_faults(const char* where, int* found) {
    std::vector<std::string> out;
    ImDrawData* dd = ImGui::GetDrawData();
    if (!dd) return {std::string(where) + ": no draw data"};
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    // A letter's code point by the atlas corner its quad samples.
    std::map<std::pair<long, long>, unsigned> by_uv;
    const float tw = (float)ImGui::GetIO().Fonts->TexWidth, th = (float)ImGui::GetIO().Fonts->TexHeight;
    for (const ImFontGlyph& g : font->Glyphs) by_uv[{std::lround(g.U0 * tw), std::lround(g.V0 * th)}] = g.Codepoint;
    const ImU32 arrow_cols[] = {0xFFF5DC5Au, 0xFFBEB2A0u, 0xFF7A7064u};
    // The rows' fills, in the row colours or those colours faded to nothing at their edge.
    const auto fill = [](ImU32 c) {
        const ImU32 rgb = c & 0x00FFFFFFu;
        return rgb == 0x000000u ? (c >> 24) == 0x28 || (c >> 24) == 0 : rgb == 0xFFFFFFu && ((c >> 24) == 0x16 || (c >> 24) == 0);
    };
    struct Letter {
        Box at;
        unsigned cp;
        float size;   // over the font's
    };
    for (int li = 0; li < dd->CmdListsCount; li++) {
        const ImDrawList* dl = dd->CmdLists[li];
        std::vector<Box> boxes, arrows;
        std::vector<Letter> letters;
        bool in_fill = false;
        for (const ImDrawCmd& cmd : dl->CmdBuffer) {
            if (cmd.UserCallback) continue;
            for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; k++) v[k] = &dl->VtxBuffer[cmd.VtxOffset + dl->IdxBuffer[cmd.IdxOffset + i + k]];
                Box b = {v[0]->pos.x, v[0]->pos.y, v[0]->pos.x, v[0]->pos.y};
                for (const ImDrawVert* p : v) {
                    b.x0 = std::min(b.x0, p->pos.x), b.x1 = std::max(b.x1, p->pos.x);
                    b.y0 = std::min(b.y0, p->pos.y), b.y1 = std::max(b.y1, p->pos.y);
                }
                const bool flat = std::all_of(v, v + 3, [&](const ImDrawVert* p) { return p->uv.x == white.x && p->uv.y == white.y; });
                if (flat && std::all_of(v, v + 3, [&](const ImDrawVert* p) { return fill(p->col); })) {
                    if (!in_fill) boxes.push_back(b);
                    Box& r = boxes.back();
                    r.x0 = std::min(r.x0, b.x0), r.y0 = std::min(r.y0, b.y0), r.x1 = std::max(r.x1, b.x1), r.y1 = std::max(r.y1, b.y1);
                    in_fill = true;
                    continue;
                }
                in_fill = false;
                const bool arrow = std::all_of(v, v + 3, [&](const ImDrawVert* p) {
                    return std::find(arrow_cols, arrow_cols + 3, p->col) != arrow_cols + 3;
                });
                if (flat && arrow && b.x1 - b.x0 >= 4 && b.y1 - b.y0 >= 4 && b.x1 - b.x0 < 40 && b.y1 - b.y0 < 40) arrows.push_back(b);
                if (flat || i + 5 >= cmd.ElemCount) continue;
                // A letter's quad, two triangles: the corner of the atlas it samples names it.
                const ImDrawVert& d = dl->VtxBuffer[cmd.VtxOffset + dl->IdxBuffer[cmd.IdxOffset + i + 5]];
                b.x0 = std::min(b.x0, d.pos.x), b.x1 = std::max(b.x1, d.pos.x);
                b.y0 = std::min(b.y0, d.pos.y), b.y1 = std::max(b.y1, d.pos.y);
                const float u0 = std::min({v[0]->uv.x, v[1]->uv.x, v[2]->uv.x, d.uv.x});
                const float v0 = std::min({v[0]->uv.y, v[1]->uv.y, v[2]->uv.y, d.uv.y});
                const float v1 = std::max({v[0]->uv.y, v[1]->uv.y, v[2]->uv.y, d.uv.y});
                const auto cp = by_uv.find({std::lround(u0 * tw), std::lround(v0 * th)});
                if (cp != by_uv.end() && v1 > v0)
                    letters.push_back({b, cp->second, (b.y1 - b.y0) / ((v1 - v0) * th)});
                i += 3;
            }
        }
        float widest = 0;
        for (const Box& r : boxes) widest = std::max(widest, r.x1 - r.x0);
        const auto within = [](const Box& a, const Box& r) {
            const float cx = (a.x0 + a.x1) / 2, cy = (a.y0 + a.y1) / 2;
            return cx > r.x0 && cx < r.x1 && cy > r.y0 && cy < r.y1;
        };
        for (const Box& r : boxes) {
            if (r.x1 - r.x0 < 0.9f * widest) continue;
            std::vector<Letter> in;
            for (const Letter& l : letters)
                if (within(l.at, r)) in.push_back(l);
            if (in.empty() || std::any_of(arrows.begin(), arrows.end(), [&](const Box& a) { return within(a, r); })) continue;
            std::sort(in.begin(), in.end(), [](const Letter& a, const Letter& b) { return a.at.x0 < b.at.x0; });
            // One line of words at the font's size from the box's left: the gaps between its
            // letters no wider than the font's size (a row is 2.2 of it high; a value stands
            // apart at the right).
            const float size = (r.y1 - r.y0) / 2.2f;
            bool one_line = in[0].at.x0 - r.x0 < 2 * size;
            for (size_t k = 0; k < in.size() && one_line; k++) {
                one_line = std::abs(in[k].size - 1) < 0.02f;
                if (k) one_line = one_line && in[k].at.x0 - in[k - 1].at.x1 < size;
            }
            if (!one_line) continue;
            std::u32string text;
            for (const Letter& l : in) text += (char32_t)l.cp;
            ++*found;
            float top = 1e9f;
            std::map<long, int> feet;
            for (const Letter& l : in) top = std::min(top, l.at.y0), feet[std::lround(l.at.y1)]++;
            long foot = 0;
            int most = 0;
            for (const auto& [y, n] : feet)
                if (n > most) most = n, foot = y;
            const float mid = (top + (float)foot) / 2, box_mid = (r.y0 + r.y1) / 2;
            if (std::abs(mid - box_mid) > 0.05f * (r.y1 - r.y0)) {
                char m[400];
                snprintf(m, sizeof m, "%s: the words \"%s\" of the action row at (%.0f, %.0f)-(%.0f, %.0f) stand from y %.0f to their foot at %ld, their middle %.1f from the box's",
                         where, utf8(text).c_str(), r.x0, r.y0, r.x1, r.y1, top, foot,
                         mid - box_mid);
                out.push_back(m);
            }
        }
    }
    return out;
}

class menu_letters : public MenuFrames {};

TEST_F(menu_letters, every_row_of_every_tab_reads_whole_in_both_languages) {
    InputFresh fresh;
    const struct {
        uint32_t w, h;
    } sizes[] = {{1280, 720}, {1920, 1080}};
    const char* langs[] = {"en", "ru"};
    std::set<std::string> faults;
    int frames = 0, actions[TAB_COUNT] = {};
    for (const auto& sz : sizes)
        for (const char* lang : langs) {
            cfg_set("QUIL_MENU_LANG", lang);
            t.width = sz.w, t.height = sz.h, t.image_w = sz.w, t.image_h = sz.h;
            if (!menu_is_open()) menu_toggle();
            for (int tab = 0; tab < TAB_COUNT; tab++) {
                g_tab_request = tab;
                frame();
                frame();
                // Down through the page, so that the pane scrolls past every row.
                for (int row = 0; row < 40; row++) {
                    char where[64];
                    snprintf(where, sizeof where, "%ux%u %s tab %d row %d", sz.w, sz.h, lang, tab, row);
                    for (const std::string& f : letter_faults(where)) {
                        // One line per place: the same letter in later frames says nothing new.
                        // A column's sizes are told once a tab, wherever its letters stand.
                        const std::string rest = f.substr(f.find(": ") + 2);
                        const std::string place = rest.find(" of the font's size") != std::string::npos
                                                      ? rest.substr(0, rest.find(" at "))
                                                      : rest;
                        if (faults.insert(std::string(lang) + " tab " + std::to_string(tab) + " " + place).second) ADD_FAILURE() << f;
                    }
                    for (const std::string& f : action_row_faults(where, &actions[tab])) {
                        const std::string rest = f.substr(f.find(": ") + 2);
                        // One line per row: the same row scrolled says nothing new.
                        const std::string size = std::to_string(sz.w) + "x" + std::to_string(sz.h);
                        if (faults.insert(size + " " + lang + " tab " + std::to_string(tab) + " " + rest.substr(0, rest.find(" of the "))).second)
                            ADD_FAILURE() << f;
                    }
                    frames++;
                    menu_event_key(MK_DOWN, 1);
                    frame();
                    menu_event_key(MK_DOWN, 0);
                    frame();
                }
            }
        }
    const char* keys[] = {"QUIL_MENU_LANG"};
    cfg_reset(keys, 1);
    printf("%d menu frames judged\n", frames);
    EXPECT_EQ(frames, 2 * 2 * TAB_COUNT * 40);
    // The tabs with rows that act show them.
    for (int tab : {TAB_CONTROLS, TAB_ADVANCED, TAB_MODS, TAB_CHEATS}) EXPECT_GT(actions[tab], 0) << "tab " << tab << " shows no action row";
}

}  // namespace
