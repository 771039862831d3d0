// The fixture's texts and fonts as the layouts take them. Every text handed to a layout that walks
// two-byte units holds whole units (a one-byte character with its filler byte, a Shift-JIS pair,
// a format conversion), and a name or term, which messages also print one character at a time,
// holds full-width characters only. Every row of the programs' bearing tables agrees with the ink
// of its glyph's cell on the programs' font page: the ink starts at the pen and ends at the next
// pen, with little blank on either side.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/engine_b/p1_commands.h"
#include "game/engine_c/p2_commands.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/title.h"
#include "game/foundation/game_data.h"
#include "game/program0/p0_commands.h"
#include "game/program0/p0_data.h"
#include "game/tasks/ncls_entry.h"
#include "game/util/sjis_table.h"
#include "tools/fixture_data/fixture_content.h"

namespace fc = fixture_content;

namespace {

uint32_t le(const std::string& s, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) v = v << 8 | (uint8_t)s[at + i];
    return v;
}

bool lead(uint8_t b) { return (b >= 0x81 && b <= 0x9f) || (b >= 0xe0 && b <= 0xfc); }
bool trail(uint8_t b) { return b >= 0x40 && b <= 0xfc && b != 0x7f; }

// The character a Shift-JIS pair of rows 0x81..0x9f stands for in the game data's table.
uint16_t sjis_unicode(uint8_t l, uint8_t t) {
    if (l < 0x81 || l > 0x9f || !trail(t)) return 0;
    return gutil_sjis_embedded_table[(l - 0x81) * kSjisColumns + (t <= 0x7e ? t - 0x40 : t - 0x41)];
}

uint64_t utf8(uint16_t u) {
    if (u < 0x80) return u;
    if (u < 0x800) return (uint64_t)(0xc0 | u >> 6) << 8 | (0x80 | (u & 0x3f));
    return (uint64_t)(0xe0 | u >> 12) << 16 | (uint64_t)(0x80 | (u >> 6 & 0x3f)) << 8 | (0x80 | (u & 0x3f));
}

// The programs' font file as the build writes it, read apart from the game's reader: its header
// (page size, cell size), its glyph table (index and code) and its page of coverage, a grey
// index a texel, rows stored bottom first.
struct FontPage {
    int pw = 0, ph = 0, cw = 0, ch = 0;
    std::map<uint64_t, int> cell_of;   // code -> cell index on the page
    std::vector<uint8_t> texels;       // rows top first
    // The columns of the cell that hold ink; right < left when none.
    struct Ink {
        int left, right;
    };
    Ink ink(uint64_t code) const {
        const int i = cell_of.at(code), cx = i % (pw / cw) * cw, cy = i / (pw / cw) * ch;
        Ink k = {cw, -1};
        for (int y = 0; y < ch; y++)
            for (int x = 0; x < cw; x++)
                if (texels[(size_t)(cy + y) * pw + cx + x]) k.left = std::min(k.left, x), k.right = std::max(k.right, x);
        return k;
    }
    bool has(uint64_t code) const { return cell_of.count(code) != 0; }
};

FontPage read_page(const std::string& f) {
        FontPage p;
        p.pw = (int)le(f, 0, 2), p.ph = (int)le(f, 2, 2), p.cw = (int)le(f, 4, 2), p.ch = (int)le(f, 6, 2);
        const size_t table = 16, table_size = le(f, 12, 4);
        const uint32_t count = le(f, table + 8, 4);
        for (uint32_t k = 1; k <= count; k++) {
            const size_t r = table + 24 * (size_t)k;
            uint64_t code = 0;
            for (int b = 7; b >= 0; b--) code = code << 8 | (uint8_t)f[r + 8 + b];
            p.cell_of[code] = (int)le(f, r, 4);
        }
        // 16 bytes after the table, then the colour-mapped TGA: its header, 256 map entries of 3
        // bytes, the indices.
        const size_t tga = table + table_size + 16, pixels = tga + 18 + 256 * 3;
        p.texels.resize((size_t)p.pw * p.ph);
        for (int r = 0; r < p.ph; r++)
            memcpy(&p.texels[(size_t)(p.ph - 1 - r) * p.pw], f.data() + pixels + (size_t)r * p.pw, (size_t)p.pw);
        return p;
}
// The programs' shared page, and Engine C's own.
const FontPage& font_page() {
    static const FontPage page = read_page(fixture_font::file(QUIL_FIXTURE_FONT));
    return page;
}
const FontPage& engc_font_page() {
    static const FontPage page = read_page(fixture_font::unit_file(QUIL_FIXTURE_FONT));
    return page;
}

// The font's code of the character at a glyph index of the programs' tables: 95 one-byte
// characters from the space, then 192 a row for the lead bytes 0x81 and 0x82 (trail bytes from
// 0x40); 0 for none.
uint64_t code_at(int i) {
    if (i < 95) return (uint64_t)(32 + i);
    const uint16_t u = sjis_unicode((uint8_t)(0x81 + (i - 95) / 192), (uint8_t)(0x40 + (i - 95) % 192));
    return u ? utf8(u) : 0;
}

// One bearing row checked against its glyph's ink: the layout draws the glyph's page cell `drawn`
// units wide (a one-byte glyph in its left half, the same texels a unit) at the pen less the left
// bearing and moves the pen by `cell` units less both bearings. The ink must lie between this pen
// and the next, with at most a tenth of the drawn cell (and half a unit of rounding) blank on
// either side; a cell without ink (a space) moves the pen by something, at most half a cell.
void expect_row_agrees(const std::string& what, uint64_t code, int left, int right, double drawn, int cell,
                       const FontPage& page = font_page()) {
    const FontPage::Ink k = page.ink(code);
    const double u = drawn / page.cw, pitch = cell - left - right, blank = drawn / 10 + 0.5;
    if (k.right < k.left) {
        EXPECT_GT(pitch, 0) << what << ": a space that does not move the pen";
        EXPECT_LE(pitch, drawn / 2 + 0.5) << what << ": a space of more than half a cell";
        return;
    }
    const double start = -left + k.left * u, end = -left + (k.right + 1) * u;
    EXPECT_GE(start, -0.5) << what << ": the ink starts " << -start << " units before the pen";
    EXPECT_LE(end, pitch + 0.5) << what << ": the ink ends " << end - pitch << " units past the next pen";
    EXPECT_LE(start, blank) << what << ": " << start << " units blank before the ink";
    EXPECT_LE(pitch - end, blank) << what << ": " << pitch - end << " units blank after the ink, pitch " << pitch
                                  << " for ink " << end - start;
}

// A bearing table of the engines: a 16-bit count, then a signed left and right byte per glyph index;
// every index the font draws a character for has its row, the others none.
void expect_indexed_table(const std::string& what, const std::string& t, double drawn, int cell,
                          const FontPage& page = font_page()) {
    ASSERT_GE(t.size(), 2u);
    const int n = (int)le(t, 0, 2);
    ASSERT_EQ(t.size(), 2 + 2 * (size_t)n) << what;
    EXPECT_GE(n, 95 + 2 * 192) << what << ": the rows of lead bytes 0x81 and 0x82 are there";
    int drawn_rows = 0;
    for (int i = 0; i < n; i++) {
        const int l = (int8_t)t[2 + 2 * (size_t)i], r = (int8_t)t[3 + 2 * (size_t)i];
        const uint64_t code = code_at(i);
        if (!code || !page.has(code)) {
            EXPECT_TRUE(l == 0 && r == 0) << what << " index " << i << ": a row for a character the font lacks";
            continue;
        }
        drawn_rows++;
        expect_row_agrees(what + " index " + std::to_string(i), code, l, r, drawn, cell, page);
    }
    EXPECT_GT(drawn_rows, 95 + 62) << what << ": ASCII, the full-width digits and letters";
}

}  // namespace

// Program 0's three fonts (cells 18, 16, 10): each character is drawn a cell of the face's size
// (Part of the layout: size percent x cell / 100), its pen moving by the cell width, one less for
// font 2. Every map entry names a glyph of its own whose bearings agree with the ink, and every
// character of the map's rows the font draws has an entry.
TEST(fixture_texts, program_0s_bearing_rows_agree_with_the_ink_on_the_font_page) {
    fc::Inputs in;
    in.font = QUIL_FIXTURE_FONT;
    for (int font = 0; font < 3; font++) {
        const std::vector<package_build::File> files = fc::p0_font(in, font);
        ASSERT_EQ(files.size(), 3u);
        const std::string &map = files[0].data, &face = files[1].data, &brg = files[2].data;
        const int cell = (int)le(face, 0, 4), width = cell - (font == 2 ? 1 : 0);
        EXPECT_EQ(cell, fc::kP0FontCells[font]);
        const int entries = (int)le(map, 0, 2), rows = (int)le(brg, 0, 2);
        ASSERT_EQ(brg.size(), 2 + 2 * (size_t)rows);
        std::set<int> glyphs;
        for (int i = 0; i < entries; i++) {
            const int g = (int)le(map, 2 + 2 * (size_t)i, 2);
            const uint64_t code = code_at(i);
            const std::string what = "font " + std::to_string(font) + " map index " + std::to_string(i);
            if (g == 0xffff) {
                EXPECT_FALSE(code && font_page().has(code)) << what << ": a character the font draws has no glyph";
                continue;
            }
            ASSERT_LT(g, rows) << what;
            EXPECT_TRUE(glyphs.insert(g).second) << what << ": glyph " << g << " stands for two characters";
            ASSERT_TRUE(code && font_page().has(code)) << what << ": a glyph for a character the font lacks";
            expect_row_agrees(what, code, (int8_t)brg[2 + 2 * (size_t)g], (int8_t)brg[3 + 2 * (size_t)g], cell, width);
        }
        EXPECT_GT(glyphs.size(), 95u + 62u) << "ASCII, the full-width digits and letters";
    }
}

// Engine B draws a glyph 32 units at 100 % and the application three quarters of that for both its
// fonts; Engine C 24 units at 100 %, three quarters of that drawn, its pen moving by 24 less the
// bearings.
TEST(fixture_texts, the_engines_bearing_rows_agree_with_the_ink_on_the_font_page) {
    for (int font = 0; font < 2; font++) {
        const auto files = fc::engb::font_files(QUIL_FIXTURE_FONT, font);
        ASSERT_EQ(files.size(), 5u);
        const int cell = (int)le(files[1].second, 0, 4);
        EXPECT_EQ(cell, fc::kEngbFontAdvance[font]);
        expect_indexed_table("Engine B font " + std::to_string(font), files[4].second, 32 * 0.75, cell);
    }
    expect_indexed_table("Engine C", fc::engc::glyph_bearings(QUIL_FIXTURE_FONT), 24 * 0.75, 24, engc_font_page());
}

// Engine C lays a text's letters by its bearing rows in whole units, each glyph's cell drawn 18
// units wide at 100 % from the pen less its left bearing, the next pen 24 units less both bearings
// on: every two letters of ASCII and of the full-width forms stand with their ink 2 units (8 pixels
// on a 1920-wide screen) apart on its font page, whichever two they are.
TEST(fixture_texts, engine_cs_letters_stand_evenly_apart) {
    const FontPage& page = engc_font_page();
    const std::string t = fc::engc::glyph_bearings(QUIL_FIXTURE_FONT);
    struct Letter {
        uint64_t code;
        double start, end;   // its ink, from the pen it is laid at
        int left, right;
    };
    std::vector<Letter> letters;
    const double u = 18.0 / page.cw;
    for (int i = 0; i < 95 + 2 * 192; i++) {
        const uint64_t code = code_at(i);
        if (!code || !page.has(code) || 2 + 2 * (size_t)i + 1 >= t.size()) continue;
        const FontPage::Ink k = page.ink(code);
        if (k.right < k.left) continue;   // a blank
        const int l = (int8_t)t[2 + 2 * (size_t)i], r = (int8_t)t[3 + 2 * (size_t)i];
        letters.push_back({code, -l + k.left * u, -l + (k.right + 1) * u, l, r});
    }
    ASSERT_GT(letters.size(), 94u + 62u) << "ASCII, the full-width digits and letters";
    const auto name = [](uint64_t c) {   // a one-byte character as itself, another by its UTF-8 bytes
        char n[24];
        if (c < 0x80)
            snprintf(n, sizeof n, "'%c'", (char)c);
        else
            snprintf(n, sizeof n, "0x%llx", (unsigned long long)c);
        return std::string(n);
    };
    std::map<double, std::string> gaps;   // each gap met, with the first pair that makes it
    for (const Letter& a : letters)
        for (const Letter& b : letters) {
            const double pitch = 24 - a.left - a.right;   // the pen's step after a
            const double gap = pitch + b.start - a.end;
            gaps.emplace(gap, name(a.code) + " then " + name(b.code));
        }
    std::string seen;
    for (const auto& [gap, pair] : gaps) seen += " " + std::to_string(gap) + " (" + pair + ")";
    EXPECT_EQ(gaps.size(), 1u) << "the gaps between two letters' ink, in units:" << seen;
    EXPECT_DOUBLE_EQ(gaps.begin()->first, 2.0) << seen;
}

// A line of capitals and lowercase sits centred in its cell, as a real font's line box holds it: the
// programs centre the cell a size step draws in its row (program 0's save rows and map labels,
// Engine B's messages, the board's texts), so the ink's middle must be the cell's middle. Engine C
// draws its page's cell three quarters of its 24-unit line high, 2 units below the line's top, and
// centres its rows on the line's middle: 10 of the cell's 18 units down. Each line's ink, from its
// highest texel to its lowest over all its glyphs, has its middle within a texel of that row; no
// glyph's ink touches its cell's top or bottom row (a glyph cut off there would show a hard edge).
TEST(fixture_texts, a_line_of_capitals_and_lowercase_sits_centred_in_its_cell) {
    struct Page {
        const char* what;
        const FontPage& page;
        double middle;   // texels down from the cell's top
    };
    const Page pages[] = {{"the programs' shared page (20 px glyphs, 28-texel cells)", font_page(), 28 / 2.0},
                          {"Engine C's page (30 px glyphs, 42-texel cells)", engc_font_page(), 42 * 10 / 18.0}};
    // ASCII lines without descenders; the same letters as full-width forms from the whole face.
    const char* const lines[] = {"Save Game", "Load", "The Old Hall", "File 01", "Extras", "Two Scenes",
                                 "ABCDEFGHIKLMNOPRSTUVWXYZ", "Ahbdfhiklt", "Hamersuvwxz"};
    for (const Page& p : pages) {
        // A cell's rows that hold ink: first and last, or last < first when none.
        const auto rows = [&](uint64_t code) {
            const int i = p.page.cell_of.at(code), cx = i % (p.page.pw / p.page.cw) * p.page.cw,
                      cy = i / (p.page.pw / p.page.cw) * p.page.ch;
            std::pair<int, int> r = {p.page.ch, -1};
            for (int y = 0; y < p.page.ch; y++)
                for (int x = 0; x < p.page.cw; x++)
                    if (p.page.texels[(size_t)(cy + y) * p.page.pw + cx + x])
                        r.first = std::min(r.first, y), r.second = std::max(r.second, y);
            return r;
        };
        for (int wide = 0; wide < 2; wide++)
            for (const char* line : lines) {
                int top = p.page.ch, bottom = -1;
                for (const char* c = line; *c; c++) {
                    if (*c == ' ') continue;
                    const uint64_t code = wide ? utf8(0xFF00 + (uint8_t)*c - 0x20) : (uint64_t)(uint8_t)*c;
                    ASSERT_TRUE(p.page.has(code)) << p.what << ": '" << *c << "'";
                    const auto [t, b] = rows(code);
                    top = std::min(top, t), bottom = std::max(bottom, b);
                }
                const double middle = (top + bottom + 1) / 2.0;
                EXPECT_NEAR(middle, p.middle, 1.0)
                    << p.what << (wide ? ", full-width \"" : ", \"") << line << "\": ink from row " << top << " to "
                    << bottom << ", its middle " << p.middle - middle << " texels above the cell's";
            }
        for (const auto& [code, cell] : p.page.cell_of) {
            const auto [t, b] = rows(code);
            if (b < t) continue;
            EXPECT_GT(t, 0) << p.what << ": glyph 0x" << std::hex << code << " meets its cell's top";
            EXPECT_LT(b, p.page.ch - 1) << p.what << ": glyph 0x" << std::hex << code << " meets its cell's bottom";
        }
    }
}

namespace {

// Whole two-byte units: a Shift-JIS pair the font draws, a one-byte character and its filler space,
// or a format conversion that formatting replaces (%s, %d); a one-byte character may end the text
// with its terminator as its second byte. "" when the text holds only such units, else the fault.
std::string unit_fault(const std::string& s) {
    for (size_t i = 0; i < s.size(); i += 2) {
        const uint8_t a = (uint8_t)s[i], b = i + 1 < s.size() ? (uint8_t)s[i + 1] : 0;
        const std::string at = " at byte " + std::to_string(i);
        if (lead(a)) {
            if (!trail(b)) return "a lead byte without its trail byte" + at;
            if (!font_page().has(utf8(sjis_unicode(a, b)))) return "a two-byte character the font lacks" + at;
        } else if (a >= 0x20 && a <= 0x7e) {
            const bool conversion = a == '%' && (b == 's' || b == 'd');
            if (b != ' ' && b != 0 && !conversion)
                return std::string("a one-byte character '") + (char)a + "' with '" + (char)b + "' in its unit" + at;
        } else {
            return "a byte that starts no character" + at;
        }
    }
    return "";
}

// Full-width: Shift-JIS pairs only, each a character of the font.
std::string full_width_fault(const std::string& s) {
    if (s.size() % 2) return "an odd byte count";
    for (size_t i = 0; i < s.size(); i += 2)
        if (!lead((uint8_t)s[i])) return "a one-byte character at byte " + std::to_string(i);
    return unit_fault(s);
}

void expect_units(const std::string& what, const std::string& s) {
    const std::string f = unit_fault(s);
    EXPECT_EQ(f, "") << what << ": \"" << s << "\"";
}
void expect_full_width(const std::string& what, const std::string& s) {
    const std::string f = full_width_fault(s);
    EXPECT_EQ(f, "") << what << ": \"" << s << "\"";
}

std::string source(const std::string& name) {
    std::ifstream f(std::string(QUIL_SOURCE_DIR) + "/tools/fixture_data/scripts/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The quoted string of a script line, with the escapes \xHH, \\ and \" undone; none when the line
// has no string outside its comment.
bool quoted(const std::string& line, std::string* out) {
    const size_t q = line.find('"'), hash = line.find('#');
    if (q == std::string::npos || (hash != std::string::npos && hash < q)) return false;
    out->clear();
    for (size_t i = q + 1; i < line.size() && line[i] != '"'; i++) {
        if (line[i] != '\\') {
            *out += line[i];
        } else if (line[i + 1] == 'x') {
            *out += (char)std::stoi(line.substr(i + 2, 2), nullptr, 16);
            i += 3;
        } else {
            *out += line[++i];
        }
    }
    return true;
}

struct Dialect {
    std::vector<std::string> files;
    std::set<std::string> laid_out, names;   // commands whose text a layout takes; those of names
    std::set<std::string> with_text;         // every command with a text operand
};

template <class T, size_t N>
std::set<std::string> with_text(const T (&commands)[N]) {
    std::set<std::string> s;
    for (const T& c : commands)
        if (strchr(c.operands, 's') || strchr(c.operands, 'n')) s.insert(c.name);
    return s;
}

}  // namespace

// The fixture scripts' text operands. A text line of a message is printed one character at a time
// and needs no units; a command's text goes to a layout (a heading, a screen text, a popup's
// question, a caption, a menu item, a ruby) or into a name slot, whose names messages print and
// layouts draw (the save slots' titles). Every command with a text operand is one or the other.
TEST(fixture_texts, the_scripts_texts_for_two_byte_layouts_hold_whole_units) {
    const Dialect dialects[3] = {
        {{"p0_boot.txt", "p0_story.txt", "p0_tour.txt"},
         {"name_entry", "text_obj", "popup", "ruby"},
         {"name", "if_name"},
         with_text(kP0CommandNames)},
        {{"engb_story.txt", "engb_side.txt"},
         {"label_text", "ask", "menu_item", "name_entry", "ruby"},
         {"name_set", "if_name"},
         with_text(kP1CommandNames)},
        {{"engc_story.txt", "engc_side.txt", "engc_scenario01.txt", "engc_scenario02.txt"},
         {"name_entry", "popup_query", "caption_text", "caption_text_now", "ruby"},
         {"name_set", "if_name"},
         with_text(kP2CommandNames)},
    };
    int texts = 0;
    for (const Dialect& d : dialects) {
        std::set<std::string> known = d.laid_out;
        known.insert(d.names.begin(), d.names.end());
        EXPECT_EQ(known, d.with_text) << "each command with a text is a layout's or a name's";
        for (const std::string& file : d.files) {
            const std::string src = source(file);
            ASSERT_FALSE(src.empty()) << file;
            std::istringstream in(src);
            int n = 0;
            for (std::string line; std::getline(in, line);) {
                n++;
                std::istringstream words(line);
                std::string command, text;
                words >> command;
                if (!d.with_text.count(command) || !quoted(line, &text)) continue;
                texts++;
                const std::string what = file + ":" + std::to_string(n) + " " + command;
                if (d.names.count(command))
                    expect_full_width(what, text);
                else
                    expect_units(what, text);
            }
        }
    }
    EXPECT_GE(texts, 15) << "texts read from the scripts";
}

namespace {

// The three texts of each entry of a text table of the 28-byte form {u16 id, 2, i32 text A, 8,
// i32 text B, i32 text C, ...}.
std::vector<std::array<std::string, 3>> table_texts(const std::string& t) {
    std::vector<std::array<std::string, 3>> out;
    const uint32_t n = le(t, 0, 4);
    for (uint32_t i = 0; i < n; i++) {
        std::array<std::string, 3> e;
        const size_t at[3] = {4, 16, 20};
        for (int k = 0; k < 3; k++) e[k] = t.c_str() + le(t, 4 + 28 * (size_t)i + at[k], 4);
        out.push_back(e);
    }
    return out;
}

std::string inverted(const char* p, size_t max) {
    std::string s;
    for (size_t i = 0; i < max && p[i]; i++) s += (char)~p[i];
    return s;
}

}  // namespace

// The text tables: a term (text A) is printed into messages and drawn in lists, its readings (B,
// C) are laid out as rubies. Engine C's other tables reach its layouts alone: the collection's
// titles and lines, the music room's names and notes, the scenario select's names and titles,
// each with its end inside its field.
TEST(fixture_texts, the_tables_texts_hold_whole_units) {
    const std::pair<const char*, std::string> tables[] = {
        {"program 0's text table", fc::p0_text_table()},
        {"Engine B's text table", fc::engb::text_table()},
        {"Engine C's text table", fc::engc::text_table()},
    };
    for (const auto& [what, t] : tables) {
        const auto entries = table_texts(t);
        ASSERT_GE(entries.size(), 3u) << what;
        for (const auto& e : entries) {
            expect_full_width(std::string(what) + " term", e[0]);
            expect_units(std::string(what) + " reading", e[1]);
            expect_units(std::string(what) + " reading", e[2]);
        }
    }
    const std::string collection = fc::engc::collection_table();
    for (uint32_t k = 0; k < le(collection, 0, 4); k++) {
        const size_t body = le(collection, 8 + 8 * (size_t)k, 4);
        const std::string title = inverted(collection.c_str() + body + 8, 64);
        EXPECT_LT(title.size(), 64u);
        expect_units("Engine C's collection title", title);
        const char* line = collection.c_str() + body + 72;
        for (uint32_t l = 0; l < le(collection, body + 6, 2); l++, line += strlen(line) + 1)
            expect_units("Engine C's collection line", inverted(line, 1024));
    }
    const std::string music = fc::engc::music_table();
    for (uint32_t k = 0; k < le(music, 4, 4); k++) {
        const char* e = music.c_str() + le(music, 12, 4) + le(music, 8, 4) * k;
        const std::string name = inverted(e, 16), note = inverted(e + 16, 32);
        EXPECT_LT(name.size(), 16u);
        EXPECT_LT(note.size(), 32u);
        expect_units("Engine C's music name", name);
        expect_units("Engine C's music note", note);
    }
    for (const std::string& file : {fc::engc::scenario_entries(), fc::engc::later_entries(3), fc::engc::later_entries(11)})
        for (uint32_t k = 0; k < le(file, 0, 4); k++) {
            const char* r = file.c_str() + le(file, 4 + 4 * (size_t)k, 4);
            const std::string name = inverted(r, 32), title = inverted(r + 32, 16);
            EXPECT_LT(name.size(), 32u);
            EXPECT_LT(title.size(), 16u);
            expect_units("Engine C's scenario name", name);
            expect_units("Engine C's scenario title", title);
        }
}

// The embedded game data's texts that reach a layout: the board game's entry stage (all of them go
// to Engine C's layouts), Engine C's save summaries and its names (the title's two, the name
// entry's reset), and program 0's screens that the stories show (the name entry, the popups, the
// save screen's lists).
TEST(fixture_texts, the_embedded_texts_for_two_byte_layouts_hold_whole_units) {
    const NclsEntryData& e = ncls_embedded_entry_data;
    expect_full_width("the board's default name's first eight bytes", std::string(e.name_prefix, 8));
    std::vector<std::pair<std::string, const char*>> texts = {
        {"the board's name entry title", e.name_entry_title}, {"the board's menu title", e.menu_title},
        {"the board's entry label", e.entry_label},           {"the board's back label", e.back_label},
        {"the board's notice", e.notice},                     {"the board's announcement", e.announce_format}};
    for (int k = 0; k < 2; k++) {
        texts.push_back({"the board's blank-name popup", e.blank_name[k]});
        texts.push_back({"the board's missing-entry popup", e.entry_missing[k]});
        texts.push_back({"the board's failure popup", e.failure[k]});
    }
    for (const char* s : e.seat_labels) texts.push_back({"the board's seat editor prompt", s});
    for (const char* s : e.announce_texts) texts.push_back({"the board's announcement", s});
    const P2SaveTexts& save = p2_embedded_data.save;
    texts.push_back({"Engine C's slot title", save.names_format});
    texts.push_back({"Engine C's slot line", save.line2_select});
    texts.push_back({"Engine C's slot line", save.fixed_line2});
    texts.push_back({"Engine C's slot line", save.fixed_line3});
    const P0Data& p0 = p0_embedded_data;
    for (const char* s : p0.name_questions) texts.push_back({"program 0's name entry popup", s});
    for (const char* s : p0.name_legend) texts.push_back({"program 0's name entry legend", s});
    for (const char* s : p0.name_tabs) texts.push_back({"program 0's name entry tab", s});
    for (const char* s : p0.popup_labels) texts.push_back({"program 0's popup label", s});
    for (const char* s : p0.list_texts)
        if (s) texts.push_back({"program 0's save list message", s});
    for (const char* s : p0.list_captions) texts.push_back({"program 0's save list caption", s});
    for (const auto& [what, s] : texts) {
        ASSERT_NE(s, nullptr) << what;
        expect_units(what, s);
    }
    for (const char* name : ctitle_data().default_names) expect_full_width("Engine C's default name", name);
    expect_full_width("Engine C's reset name", p2_embedded_data.default_name);
}
