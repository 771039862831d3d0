// The keys check of a screen, as a player makes it: what the screen names (the words of the
// pictures it draws, read from the fixture's list of what its pictures show, fixture-cells.txt
// beside quil, and the texts it lays out) and what it does with each of the sixteen logical
// buttons, pressed one at a time on the same screen set up afresh. Every key the screen names does
// something there, and every key that does something is named there.
//
// A key is named by a hint ("A: confirm", "left, right: choose", "↑↓: tune", "L, R: skip", "PRESS ANY
// BUTTON"), or by a picture's word that is a key's name alone: a key icon (a disc with "B" on it, the
// "Y" of a legend's icon). A text that the screen lays out names a key by a hint only, so that the
// letters of a grid or a name are not taken for keys.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace keys_check {

// The logical buttons a screen is probed with, by number, and their names on the console's pad.
constexpr int kButtons = 16;
inline const char* button_name(int b) {
    static const char* const kNames[kButtons] = {"ZR", "ZL", "L",  "R",  "X",  "A",    "B",    "+",
                                                 "Y",  "RS", "LS", "-",  "up", "right", "down", "left"};
    return b >= 0 && b < kButtons ? kNames[b] : "?";
}

// A key's name as a screen writes it, to its logical button; -1 for a word that names no key.
inline int key_of(const std::string& token) {
    static const std::map<std::string, int> kKeys = {
        {"ZR", 0},     {"ZL", 1},     {"L", 2},      {"R", 3},         {"X", 4},         {"A", 5},
        {"B", 6},      {"+", 7},      {"Plus", 7},   {"Y", 8},         {"RS", 9},        {"LS", 10},
        {"-", 11},     {"\u2212", 11}, {"Minus", 11}, {"up", 12},       {"\u2191", 12},   {"right", 13},
        {"\u2192", 13}, {"down", 14},  {"\u2193", 14}, {"left", 15},     {"\u2190", 15},   {"Up", 12},
        {"Right", 13}, {"Down", 14},  {"Left", 15},
    };
    auto k = kKeys.find(token);
    return k == kKeys.end() ? -1 : k->second;
}

// The code points of a UTF-8 text, each as its own string.
inline std::vector<std::string> letters(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = (uint8_t)s[i];
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

inline std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The keys of a hint's key part ("left, right", "↑↓←→", "L, R", "A"); none when a part of it
// names no key.
inline std::vector<int> keys_of_part(const std::string& part) {
    std::vector<int> keys;
    std::string token;
    auto flush = [&](bool* ok) {
        if (token.empty()) return;
        int k = key_of(token);
        if (k >= 0) {
            keys.push_back(k);
        } else {
            // Arrows written together: each its own key.
            for (const std::string& l : letters(token)) {
                const int a = key_of(l);
                if (a < 12) {
                    *ok = false;
                    break;
                }
                keys.push_back(a);
            }
        }
        token.clear();
    };
    bool ok = true;
    for (char c : part) {
        if (c == ',' || c == ' ' || c == '/') flush(&ok);
        else token += c;
    }
    flush(&ok);
    return ok ? keys : std::vector<int>{};
}

struct Named {
    int key;
    std::string word;   // the word that names it
};

// The keys a word names: a hint names the keys before each colon of its parts (parts stand two
// blanks or more apart); "any button" names them all; a picture's word that is one key's name
// names that key.
inline std::vector<Named> keys_named_by(const std::string& word, bool picture) {
    std::vector<Named> out;
    std::string lower = word;
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    if (lower.find("any button") != std::string::npos) {
        for (int b = 0; b < kButtons; b++) out.push_back({b, word});
        return out;
    }
    if (picture && key_of(trimmed(word)) >= 0) return {{key_of(trimmed(word)), word}};
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < word.size()) {
        size_t gap = word.find("  ", at);
        if (gap == std::string::npos) gap = word.size();
        parts.push_back(word.substr(at, gap - at));
        at = word.find_first_not_of(' ', gap);
        if (at == std::string::npos) break;
    }
    for (const std::string& p : parts) {
        const size_t colon = p.find(':');
        if (colon == std::string::npos) continue;
        for (int k : keys_of_part(trimmed(p.substr(0, colon)))) out.push_back({k, trimmed(p)});
    }
    return out;
}

// What the fixture's pictures show (the shared reader of fixture-cells.txt): per picture its size,
// whether it hides what lies under it, its words, solid regions and marks in texels.
using Picture = glyph_trace::Picture;
using Cells = glyph_trace::Cells;

// The list the build wrote beside quil.
inline const Cells& fixture_cells() {
    static Cells cells;
    static const bool read = [] {
        std::ifstream in(std::filesystem::path(QUIL_EXE).parent_path().string() + "/fixture-cells.txt");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string why;
        const bool ok = in.good() || in.eof();
        const bool parsed = ok && !text.empty() && cells.read(text, &why);
        EXPECT_TRUE(parsed) << "fixture-cells.txt beside quil: " << (ok ? why : "not there");
        return parsed && cells.size() > 0;
    }();
    EXPECT_TRUE(read) << "the build writes fixture-cells.txt beside quil";
    return cells;
}

// The words a frame shows, built in the frame's draw order: a picture's words inside the part of it
// that is drawn, and a laid-out text, each seen while its colour's alpha is half or more; what an
// opaque picture or fill drawn later covers is hidden, and a picture's word under a solid region
// of a picture drawn later. Places are pixels of the 1920 x 1080 screen.
struct Shown {
    std::string text;
    bool picture;
    double x0, y0, x1, y1;
};
class Screen {
public:
    // Texture name, alpha 0..255, where the quad lies and the texels it shows.
    void picture(const std::string& name, int alpha, double x, double y, double w, double h, double sx, double sy,
                 double sw, double sh) {
        const Picture* p = fixture_cells().find(name);
        if (!p || w <= 0 || h <= 0 || sw == 0 || sh == 0) return;
        const double kx = w / sw, ky = h / sh;
        if (alpha >= 250 && (p->opaque || inside_solid(*p, sx, sy, sw, sh))) {
            cover(x, y, x + w, y + h);
        } else if (alpha >= 250) {
            // Each solid region of the part drawn hides the pictures' words under it.
            const double l = std::min(sx, sx + sw), r = std::max(sx, sx + sw), t = std::min(sy, sy + sh),
                         b = std::max(sy, sy + sh);
            for (const glyph_trace::CellMark& m : p->solid) {
                const double ml = std::max(m.l, l), mr = std::min(m.r, r), mt = std::max(m.t, t), mb = std::min(m.b, b);
                if (ml >= mr || mt >= mb) continue;
                const double x0 = x + (ml - sx) * kx, x1 = x + (mr - sx) * kx, y0 = y + (mt - sy) * ky,
                             y1 = y + (mb - sy) * ky;
                cover(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), true);
            }
        }
        if (alpha < 128) return;
        for (const glyph_trace::CellWord& word : p->words) {
            // At least its middle inside the texels drawn.
            const double mx = (word.l + word.r) / 2, my = (word.t + word.b) / 2;
            if (mx < std::min(sx, sx + sw) || mx > std::max(sx, sx + sw) || my < std::min(sy, sy + sh) ||
                my > std::max(sy, sy + sh))
                continue;
            const double x0 = x + (word.l - sx) * kx, y0 = y + (word.t - sy) * ky;
            const double x1 = x + (word.r - sx) * kx, y1 = y + (word.b - sy) * ky;
            const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            if (cx < 0 || cx > 1920 || cy < 0 || cy > 1080) continue;
            shown_.push_back({word.text, true, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
        }
    }
    // A laid-out text (UTF-8) at a point.
    void text(const std::string& utf8, int alpha, double x, double y) {
        if (alpha >= 128 && !utf8.empty()) shown_.push_back({utf8, false, x, y, x + 1, y + 1});
    }
    void fill(int alpha, double x, double y, double w, double h) {
        if (alpha >= 192) cover(x, y, x + w, y + h);
    }
    const std::vector<Shown>& shown() const { return shown_; }
    std::vector<Named> named() const {
        std::vector<Named> out;
        for (const Shown& s : shown_)
            for (const Named& n : keys_named_by(s.text, s.picture)) out.push_back(n);
        return out;
    }
    std::string words() const {
        std::string out;
        for (const Shown& s : shown_) out += (out.empty() ? "\"" : ", \"") + s.text + "\"";
        return out.empty() ? "(none)" : out;
    }

private:
    static bool inside_solid(const Picture& p, double sx, double sy, double sw, double sh) {
        const double l = std::min(sx, sx + sw), r = std::max(sx, sx + sw), t = std::min(sy, sy + sh),
                     b = std::max(sy, sy + sh);
        for (const glyph_trace::CellMark& s : p.solid)
            if (l >= s.l && r <= s.r && t >= s.t && b <= s.b) return true;
        return false;
    }
    void cover(double x0, double y0, double x1, double y1, bool pictures_only = false) {
        shown_.erase(std::remove_if(shown_.begin(), shown_.end(),
                                    [&](const Shown& s) {
                                        const double cx = (s.x0 + s.x1) / 2, cy = (s.y0 + s.y1) / 2;
                                        return (s.picture || !pictures_only) && cx >= x0 && cx <= x1 && cy >= y0 &&
                                               cy <= y1;
                                    }),
                     shown_.end());
    }
    std::vector<Shown> shown_;
};

// The game's two-byte text (a one-byte character and its filler, or a Shift-JIS pair) as UTF-8,
// for the characters a hint is written with. As the layout, it reads up to the first zero byte: a
// one-byte character with a zero filler ends the text.
inline std::string utf8_of_game_text(const char* t, size_t most = 256) {
    std::string out;
    const size_t n = strnlen(t, most);
    for (size_t i = 0; i < n;) {
        const uint8_t a = (uint8_t)t[i], b = i + 1 < n ? (uint8_t)t[i + 1] : 0;
        if (a == '>') {
            i += 2;
            continue;
        }
        if (a >= 32 && a <= 126) {
            out += (char)a;
            i += 2;
            continue;
        }
        const uint16_t code = (uint16_t)(a << 8 | b);
        if (code == 0x8140) out += ' ';
        else if (code >= 0x824F && code <= 0x8258) out += (char)('0' + code - 0x824F);
        else if (code >= 0x8260 && code <= 0x8279) out += (char)('A' + code - 0x8260);
        else if (code >= 0x8281 && code <= 0x829A) out += (char)('a' + code - 0x8281);
        else if (code == 0x8146) out += ':';
        else if (code == 0x8143) out += ',';
        else if (code == 0x817B) out += '+';
        else if (code == 0x817C) out += "\u2212";
        else if (code == 0x81A8) out += "\u2192";
        else if (code == 0x81A9) out += "\u2190";
        else if (code == 0x81AA) out += "\u2191";
        else if (code == 0x81AB) out += "\u2193";
        else out += '?';
        i += 2;
    }
    return out;
}

// A screen of the table: how to set it up afresh and read it.
struct Case {
    std::string name;
    std::function<void()> set_up;             // a fresh world, the screen up and drawn once
    std::function<void(int)> press_frame;     // one frame with the logical button pressed (-1: none)
    std::function<void()> settle;             // frames after the press, with nothing pressed
    std::function<Screen()> screen;           // the words of the last frame drawn
    std::function<std::string()> state;       // what the screen is in: mode, state, cursor, page ...
    std::function<std::string()> trace;       // what else it did (sounds, the frame's draws)
    // What a named key does, worked out from what it says: the state after its press holds each
    // of these words.
    std::map<int, std::vector<std::string>> does;
};

// The lines a case fails with; empty when the screen keeps to its keys.
inline std::vector<std::string> check(const Case& c, std::string* report = nullptr) {
    std::vector<std::string> faults;
    c.set_up();
    const Screen before = c.screen();
    const std::string at = c.state();
    std::set<int> named;
    std::map<int, std::string> word_of;
    for (const Named& n : before.named()) {
        named.insert(n.key);
        word_of.emplace(n.key, n.word);
    }
    auto first_difference = [](const std::string& a, const std::string& b) {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
        const size_t from = a.rfind('\n', i) == std::string::npos ? 0 : a.rfind('\n', i) + 1;
        return b.substr(from, b.find('\n', from) - from);
    };
    auto after = [&](int b, std::string* state) {
        c.set_up();
        c.press_frame(b);
        c.settle();
        *state = c.state();
        return *state + "\n" + c.trace();
    };
    std::string rest_state;
    const std::string rest = after(-1, &rest_state);
    std::string lines = c.name + " (" + at + "), it shows " + before.words() + "\n";
    for (int b = 0; b < kButtons; b++) {
        std::string state;
        const std::string outcome = after(b, &state);
        const bool acts = outcome != rest;
        if (acts && state == rest_state) state += "(" + first_difference(rest, outcome) + ")";
        const bool is_named = named.count(b) != 0;
        lines += std::string("  ") + button_name(b) + (is_named ? " [" + word_of[b] + "]" : "") + ": " +
                 (acts ? state : "nothing") + "\n";
        if (acts && !is_named)
            faults.push_back(c.name + ": " + button_name(b) + " acts (" + rest_state + " -> " + state +
                             ") and the screen names it nowhere; it shows " + before.words());
        if (is_named && !acts)
            faults.push_back(c.name + ": the screen names " + button_name(b) + " (\"" + word_of[b] +
                             "\") and pressing it does nothing (" + at + ")");
        if (is_named && acts) {
            auto d = c.does.find(b);
            if (d != c.does.end())
                for (const std::string& w : d->second)
                    if (state.find(w) == std::string::npos)
                        faults.push_back(c.name + ": " + button_name(b) + " (\"" + word_of[b] + "\") leaves " + state +
                                         ", not " + w);
        }
    }
    for (const auto& [b, words] : c.does)
        if (!named.count(b))
            faults.push_back(c.name + ": the case expects " + std::string(button_name(b)) + " to be named");
    if (report) *report = lines;
    return faults;
}

}  // namespace keys_check
