// Engine C's keys as a player meets them: for every screen that shows keys (a row of keys, a
// prompt, icons beside words), each physical button pressed on its own for one frame from the same
// start, and what the screen then did (its state, its scene, its page, its cursor) against what
// the screen names on the frame before: every key it names does something, what it does is what
// the word beside it says, and every key that does something is named. The screens draw through
// their real drawing down to the scaled sprites and the glyphs; their pictures are the fixture's,
// whose words the build's list gives.
#include <functional>

#include "game/app/app.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/menu.h"
#include "game/engine_c/scenes/music_room.h"
#include "game/engine_c/scenes/name_entry.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/save.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/engine_c/scenes/settings.h"
#include "game/engine_c/scenes/title.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"
#include "tests/game/engine_c/keys_env.h"
#include "tests/game/engine_c/scene_ops_env.h"
#include "tools/fixture_data/engc_content.h"
#include "tools/fixture_data/node_chart_build.h"
#include "tools/script_asm/script_asm.h"

namespace {

using namespace scene_test;
using engc_keys::Shown;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// The bytes a screen's state is read as.
template <class T>
std::string bytes(const T& v) {
    return std::string((const char*)&v, sizeof v);
}

// A screen: how it is opened (from nothing, the same each time), what a key may change of it, the
// stick held on each of its frames, the keys it takes that no row of its own names (a screen of
// the play scene also takes the play scene's own keys), and the words expected beside keys.
struct Screen {
    std::string name;
    std::function<void()> open;
    std::function<std::string()> state;
    int16_t sx = 0, sy = 0;
    std::set<std::string> unnamed;
    std::map<std::string, std::string> says;
    bool tasks = false;   // the frame runs the interface's tasks (a popup) after the scene
};

class engc_keys_check : public engc_keys::KeysTest {
protected:
    // A key's name drawn as a plain word just before a figure (a per cent, a count) reads as a
    // key beside what it does: the figure needs a word that says what it counts. A key whose word
    // picks an entry (jumps to it, loads it) points at the entry it picks: a cursor, a bracket or
    // a highlight stands on the screen.
    static std::vector<std::string> misreads(const std::string& name, const std::vector<Shown>& shown) {
        std::vector<std::string> out;
        std::vector<engc_keys::TextWord> figures;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            for (const engc_keys::TextWord& t : engc_keys::picture_words(q))
                if (t.text == "%" || (t.text.size() == 1 && isdigit((unsigned char)t.text[0]))) figures.push_back(t);
        for (const engc_keys::TextWord& t : engc_keys::text_words()) {
            if (engc_keys::key_of(t.text).empty()) continue;
            for (const engc_keys::TextWord& f : figures)
                if (f.at.x0 >= t.at.x1 - 4 && f.at.x0 - t.at.x1 < 4 * 90 && f.at.y0 < t.at.y1 && t.at.y0 < f.at.y1) {
                    out.push_back(name + ": \"" + t.text + "\" stands before a figure as a key's name would");
                    break;
                }
        }
        static const std::set<std::string> kPicks = {"Jump"};
        bool marked = false;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            for (const char* kind : {"cursor", "bracket_left", "highlight", "pointer"})
                marked = marked || !engc_keys::marks_on_screen(q, kind).empty();
        for (const Shown& k : shown)
            if (kPicks.count(k.label) && !k.grey && !marked)
                out.push_back(name + ": " + k.key + " \"" + k.label + "\" stands with no cursor on the entry it takes");
        // An item drawn dimmed (a word of a picture, not a key) that A does not take says why:
        // a line on the screen names it.
        for (const engc_keys::Quad& q : engc_keys::g_quads) {
            if (!engc_keys::grey(q.colour) || q.alpha < 128 || engc_keys::is_icon(q)) continue;
            for (const engc_keys::TextWord& t : engc_keys::picture_words(q)) {
                if (t.text.size() < 3 || !engc_keys::key_of(t.text).empty()) continue;
                bool said = false;
                for (const engc_keys::TextWord& w : engc_keys::text_words())
                    said = said || (w.text != t.text && w.text.find(t.text) != std::string::npos);
                if (!said) out.push_back(name + ": \"" + t.text + "\" stands dimmed and no line says why");
            }
        }
        return out;
    }
    // Forty frames with no key, for the message log to fade in or out and settle.
    static void log_settle() {
        for (int k = 0; k < 40; k++) {
            engc_keys::pad(0);
            engc_handlers_frame();
        }
    }
    // The message log's page mark on a frame with no key ("no page mark" without one).
    static std::string log_page_mark() {
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        for (const engc_keys::TextWord& w : engc_keys::text_words())
            if (w.text.rfind("Page ", 0) == 0) return w.text;
        return std::string("no page mark");
    }
    // Every key of the screen, pressed on its own: the findings, one line each.
    static std::vector<std::string> check(const Screen& s) {
        std::vector<std::string> out;
        s.open();
        engc_keys::clear_draws();
        frame_with(0, s.sx, s.sy, s.tasks);
        const std::vector<Shown> shown = engc_keys::shown_keys();
        // Every key named with its icon, as a row of keys names it: not in a plain line of words.
        for (const Shown& k : shown)
            if (k.where.rfind("icon of ", 0) != 0 && k.where.rfind("a disc and its word of ", 0) != 0)
                out.push_back(s.name + ": " + k.key + " is named in a plain line (" + k.where + "), not by its icon in a row of keys");
        // Every key icon whole inside the 1920 x 1080 screen.
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (engc_keys::is_icon(q) && (q.at.x0 < 0 || q.at.y0 < 0 || q.at.x1 > 1920 || q.at.y1 > 1080)) {
                char b[160];
                snprintf(b, sizeof b, ": a key icon at %.0f,%.0f to %.0f,%.0f is cut by the screen's edge", q.at.x0,
                         q.at.y0, q.at.x1, q.at.y1);
                out.push_back(s.name + b);
            }
        // Every key icon clear of a frame's line: no icon's ink under or over the rim of a box
        // (one that an opaque box drawn between them hides aside).
        auto hidden = [](const engc_keys::Box& icon, const engc_keys::Quad& q, float line_z) {
            std::vector<engc_keys::Box> fills;   // the opaque fills drawn between them (a box's in pieces)
            for (const engc_keys::Quad& f : engc_keys::g_quads) {
                const glyph_trace::Picture* p = engc_keys::cells().find(f.texture);
                if (!p || !p->opaque || f.alpha < 250 || !(f.z < line_z && f.z >= q.z)) continue;
                for (const engc_keys::Box& b : engc_keys::marks_on_screen(f, "fill")) fills.push_back(b);
            }
            // Every point of the icon on a grid of 4 pixels under one of them.
            for (double y = icon.y0; y <= icon.y1; y += 4)
                for (double x = icon.x0; x <= icon.x1; x += 4) {
                    bool under = false;
                    for (const engc_keys::Box& b : fills) under = under || (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1);
                    if (!under) return false;
                }
            return true;
        };
        for (const engc_keys::Quad& q : engc_keys::g_quads) {
            if (!engc_keys::is_icon(q)) continue;
            for (const engc_keys::Box& icon : engc_keys::marks_on_screen(q, "icon"))
                for (const engc_keys::Quad& o : engc_keys::g_quads)
                    for (const engc_keys::Box& line : engc_keys::marks_on_screen(o, "line"))
                        if (icon.overlaps(line) && !hidden(icon, q, o.z)) {
                            char b[200];
                            snprintf(b, sizeof b, ": a key icon at %.0f,%.0f to %.0f,%.0f lies on a frame's line at %.0f,%.0f to %.0f,%.0f",
                                     icon.x0, icon.y0, icon.x1, icon.y1, line.x0, line.y0, line.x1, line.y1);
                            out.push_back(s.name + b);
                        }
        }
        // Every key disc 2 units (8 pixels) clear of the lines a screen draws beside it, and every
        // letter's cell 1 unit clear of them: a line along it (its span over the disc's or the
        // letter's) no nearer.
        auto near_line = [](const engc_keys::Box& a, const engc_keys::Box& l, double clear) {
            const bool upright = l.x1 - l.x0 < l.y1 - l.y0;
            // The line's own pixel either side of it is not its ink.
            const engc_keys::Box ink = {l.x0 + 1, l.y0 + 1, l.x1 - 1, l.y1 - 1};
            if (upright) return a.y0 < ink.y1 && ink.y0 < a.y1 && a.x0 < ink.x1 + clear && ink.x0 - clear < a.x1;
            return a.x0 < ink.x1 && ink.x0 < a.x1 && a.y0 < ink.y1 + clear && ink.y0 - clear < a.y1;
        };
        for (const engc_keys::Quad& q : engc_keys::g_quads) {
            if (!engc_keys::is_icon(q)) continue;
            std::vector<engc_keys::Box> lines = engc_keys::g_lines;   // and a frame's rims round its box
            for (const engc_keys::Quad& o : engc_keys::g_quads)
                if (!engc_keys::is_icon(o) && o.z <= q.z + 1000)
                    for (const engc_keys::Box& l : engc_keys::marks_on_screen(o, "line")) lines.push_back(l);
            for (const engc_keys::Box& d : engc_keys::marks_on_screen(q, "icon"))
                for (const engc_keys::Box& l : lines)
                    if (near_line(d, l, 8)) {
                        char b[200];
                        snprintf(b, sizeof b, ": a key disc at %.0f,%.0f to %.0f,%.0f stands within 8 px of a line at %.0f,%.0f to %.0f,%.0f",
                                 d.x0, d.y0, d.x1, d.y1, l.x0, l.y0, l.x1, l.y1);
                        out.push_back(s.name + b);
                    }
        }
        // (The host draws a glyph's cell at three quarters of its size, 8 pixels right of and
        // below where the game lays it.)
        for (const engc_keys::Glyph& g : engc_keys::g_glyphs)
            for (const engc_keys::Box& l : engc_keys::g_lines)
                if (near_line({g.at.x0 + 8, g.at.y0 + 8, g.at.x0 + 8 + 0.375 * g.size, g.at.y0 + 8 + 0.75 * g.size}, l, 4)) {
                    char b[200];
                    snprintf(b, sizeof b, ": the letter \"%s\" at %.0f,%.0f to %.0f,%.0f stands within 4 px of a line at %.0f,%.0f to %.0f,%.0f",
                             g.text.c_str(), g.at.x0, g.at.y0, g.at.x1, g.at.y1, l.x0, l.y0, l.x1, l.y1);
                    out.push_back(s.name + b);
                }
        // Every cursor's bracket clear of a frame's line and of the lines a screen draws.
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            for (const char* kind : {"bracket_left", "bracket_right"})
                for (const engc_keys::Box& b : engc_keys::marks_on_screen(q, kind)) {
                    std::vector<engc_keys::Box> lines = engc_keys::g_lines;
                    std::vector<float> z = engc_keys::g_line_z;
                    for (const engc_keys::Quad& o : engc_keys::g_quads)
                        for (const engc_keys::Box& l : engc_keys::marks_on_screen(o, "line")) lines.push_back(l), z.push_back(o.z);
                    for (size_t i = 0; i < lines.size(); i++)
                        if (const engc_keys::Box& l = lines[i]; b.overlaps(l) && !hidden(b, q, z[i])) {
                            char m[200];
                            snprintf(m, sizeof m, ": a bracket at %.0f,%.0f to %.0f,%.0f lies on a line at %.0f,%.0f to %.0f,%.0f",
                                     b.x0, b.y0, b.x1, b.y1, l.x0, l.y0, l.x1, l.y1);
                            out.push_back(s.name + m);
                        }
                }
        // The labels of a row stand as far after their icons as one another (within 4 units), and
        // the discs of a row stand on one line (their centres within 1.5 units) at one size.
        auto report = [&out](const std::string& name, const char* what) { out.push_back(name + what); };
        std::map<int, std::vector<const Shown*>> rows;
        for (const Shown& k : shown)
            if (k.own_gap >= 0 && k.label.find(':') == std::string::npos) rows[(int)std::lround(k.row_y)].push_back(&k);
        for (const auto& [y, row] : rows)
            for (const Shown* k : row)
                for (const Shown* o : row)
                    if (k->own_gap - o->own_gap > 16) {
                        char b[240];
                        snprintf(b, sizeof b, ": \"%s\" stands %.0f px after %s's icon, \"%s\" %.0f px after %s's",
                                 k->label.c_str(), k->own_gap, k->key.c_str(), o->label.c_str(), o->own_gap, o->key.c_str());
                        report(s.name, b);
                    }
        {
            std::vector<engc_keys::Box> discs;
            for (const engc_keys::Quad& q : engc_keys::g_quads)
                if (engc_keys::is_icon(q))
                    for (const engc_keys::Box& d : engc_keys::marks_on_screen(q, "icon")) discs.push_back(d);
            for (const auto& [y, row] : rows) {
                std::vector<const engc_keys::Box*> on;   // the discs level with the row's labels
                for (const engc_keys::Box& d : discs)
                    if (d.y0 <= y + 8 && d.y1 >= y + 8) on.push_back(&d);
                for (const engc_keys::Box* d : on)
                    for (const engc_keys::Box* e : on)
                        if ((d->y0 + d->y1) / 2 - (e->y0 + e->y1) / 2 > 6) {
                            char b[200];
                            snprintf(b, sizeof b, ": the disc at %.0f,%.0f to %.0f,%.0f stands %.0f px lower than the one at %.0f,%.0f on its row",
                                     d->x0, d->y0, d->x1, d->y1, (d->y0 + d->y1) / 2 - (e->y0 + e->y1) / 2, e->x0, e->y0);
                            report(s.name, b);
                        } else if ((e->y1 - e->y0) - (d->y1 - d->y0) > 6) {
                            char b[200];
                            snprintf(b, sizeof b, ": the disc at %.0f,%.0f to %.0f,%.0f is %.0f px smaller than the one at %.0f,%.0f on its row",
                                     d->x0, d->y0, d->x1, d->y1, (e->y1 - e->y0) - (d->y1 - d->y0), e->x0, e->y0);
                            report(s.name, b);
                        }
            }
        }
        // No key stands bare: a disc with no word after it before the next disc of its row that
        // stands further off than a pair's own gap (a key's icons stand 2 units apart, the next
        // key 12), nor a row's last disc with no word after it, unless the same key stands with
        // its word elsewhere on the screen (a disc beside what it acts on, named in a row).
        {
            std::vector<engc_keys::Box> discs;
            std::vector<std::string> of;   // each disc's key picture
            for (const engc_keys::Quad& q : engc_keys::g_quads)
                if (engc_keys::is_icon(q))
                    for (const engc_keys::Box& d : engc_keys::marks_on_screen(q, "icon")) {
                        discs.push_back(d);
                        char k[96];
                        snprintf(k, sizeof k, "%s %.0f %.0f", q.texture.c_str(), q.texels.x0, q.texels.y0);
                        of.push_back(k);
                    }
            std::vector<std::string> bare;
            std::set<std::string> worded;
            for (size_t i = 0; i < discs.size(); i++) {
                const engc_keys::Box& d = discs[i];
                const double cy = (d.y0 + d.y1) / 2;
                const engc_keys::Box* next = nullptr;
                for (const engc_keys::Box& e : discs)
                    if (e.x0 >= d.x1 - 1 && cy > e.y0 && cy < e.y1 && (!next || e.x0 < next->x0)) next = &e;
                const double until = next ? next->x0 : d.x1 + 4 * 64;
                if (next && until - d.x1 <= 4 * 4) continue;   // the next icon of its own key
                bool word = false;
                for (const engc_keys::Glyph& g : engc_keys::g_glyphs) {
                    word = word || (g.at.x0 >= d.x1 - 8 && g.at.x0 < until && g.at.y0 < d.y1 && d.y0 < g.at.y1);
                    // A word centred under its disc (its glyphs within the disc's span, just below it).
                    word = word || ((g.at.x0 + g.at.x1) / 2 > d.x0 && (g.at.x0 + g.at.x1) / 2 < d.x1 && g.at.y0 >= d.y1 - 24 &&
                                    g.at.y0 < d.y1 + (d.y1 - d.y0) / 2);
                }
                for (const engc_keys::Quad& q : engc_keys::g_quads)   // a word drawn in a picture after its disc
                    for (const engc_keys::TextWord& t : engc_keys::picture_words(q))
                        word = word || (engc_keys::key_of(t.text).empty() && t.at.x0 >= d.x1 - 8 && t.at.x0 < until &&
                                        t.at.y0 < d.y1 && d.y0 < t.at.y1);
                if (word) {
                    worded.insert(of[i]);
                } else {
                    char b[200];
                    snprintf(b, sizeof b, ": the key icon at %.0f,%.0f to %.0f,%.0f stands bare, no word after it %s", d.x0,
                             d.y0, d.x1, d.y1, next ? "before the next key's" : "on its row");
                    bare.push_back(of[i] + "\n" + s.name + b);
                }
            }
            for (const std::string& b : bare)
                if (!worded.count(b.substr(0, b.find('\n')))) out.push_back(b.substr(b.find('\n') + 1));
        }
        // A word names one key's action: two keys that each stand with the same word, in places
        // of their own (not one group under one word), read as two keys for one thing, one of
        // them with the other's word.
        {
            std::map<std::string, std::map<std::string, std::set<std::string>>> places;   // word, key: its places
            for (const Shown& k : shown)
                if (!k.label.empty() && !k.grey)
                    places[k.label][k.key].insert(k.label_x < 0 ? k.where
                                                                : std::to_string((int)std::lround(k.row_y)) + "," +
                                                                      std::to_string((int)std::lround(k.label_x)));
            for (const auto& [word, keys] : places)
                for (const auto& [a, at_a] : keys)
                    for (const auto& [b, at_b] : keys) {
                        if (a >= b) continue;
                        bool together = false;
                        for (const std::string& p : at_a) together = together || at_b.count(p);
                        if (!together)
                            out.push_back(s.name + ": " + a + " and " + b + " each stand with \"" + word +
                                          "\" on their own: one of them names the other's action");
                    }
        }
        // What the screen draws that may read as a key's name where it is none, or leaves a key's
        // word without what it points at: the findings, one line each.
        for (const std::string& f : misreads(s.name, shown)) out.push_back(f);
        const std::string before = s.state();
        s.open();
        frame_with(0, s.sx, s.sy, s.tasks);
        if (s.state() != before) return {s.name + ": opening it twice gives two states"};
        std::set<std::string> named, greyed, acts;
        std::map<std::string, std::string> where;
        for (const Shown& k : shown) {
            // A label read as its own icon's: not plainly nearer the icon after it than the one
            // before it (at most twice as far from its own).
            if (k.own_gap >= 0 && k.next_gap >= 0 && 2 * k.next_gap < k.own_gap)
                out.push_back(s.name + ": \"" + k.label + "\" stands " + std::to_string((int)k.own_gap) + " px after " +
                              k.key + "'s icon and " + std::to_string((int)k.next_gap) + " px before the next icon");
            (k.grey ? greyed : named).insert(k.key);
            where[k.key] += std::string(where[k.key].empty() ? "" : ", ") + (k.grey ? "grey " : "") + k.where +
                            (k.label.empty() ? "" : " \"" + k.label + "\"");
        }
        // A key that stands grey everywhere it is shown says it does nothing here.
        for (const std::string& k : named) greyed.erase(k);
        for (const engc_keys::Key& k : engc_keys::keys()) {
            s.open();
            frame_with(k.bit, s.sx, s.sy, s.tasks);
            if (s.state() != before) acts.insert(k.name);
        }
        // The sticks tilted all the way each way (other than the way the screen holds it): a
        // stick that moves something is a key the screen acts on, named by its icon (LS, RS).
        for (int stick : {0, 1})
            for (const auto& [tx, ty] : {std::pair<int16_t, int16_t>{100, 0}, {-100, 0}, {0, 100}, {0, -100}}) {
                if (stick == 0 && tx == s.sx && ty == s.sy) continue;
                s.open();
                engc_keys::pad(0, stick ? s.sx : tx, stick ? s.sy : ty);
                if (stick) gsys_pad_records[0].sticks[1].x = tx, gsys_pad_records[0].sticks[1].y = ty;
                engc_handlers_frame();
                if (s.tasks) gutil_task_run(0, 80);
                engc_keys::pad(0);
                if (s.state() != before) acts.insert(stick ? "RS" : "LS");
            }
        s.open();
        frame_with(0, s.sx, s.sy, s.tasks);
        if (s.state() != before) out.push_back(s.name + ": a key's press stays in the state the screen opens in");
        // A cursor at an edge of what it moves over does not move on past it: an arrow named among
        // others that move counts as working.
        auto arrow = [](const std::string& k) { return k == "up" || k == "down" || k == "left" || k == "right"; };
        bool an_arrow_moves = false;
        for (const std::string& k : named) an_arrow_moves = an_arrow_moves || (arrow(k) && acts.count(k));
        for (const std::string& k : named)
            if (!acts.count(k) && !(arrow(k) && an_arrow_moves))
                out.push_back(s.name + ": " + k + " stands lit (" + where[k] + ") but does nothing");
        for (const std::string& k : acts)
            if (greyed.count(k)) out.push_back(s.name + ": " + k + " stands grey (" + where[k] + ") but does something");
            else if (!named.count(k) && !s.unnamed.count(k)) out.push_back(s.name + ": " + k + " does something and no row names it");
        for (const std::string& k : s.unnamed)
            if (!acts.count(k)) out.push_back(s.name + ": " + k + " is taken as the screen's own key, but does nothing");
        for (const auto& [k, word] : s.says) {
            bool found = false;
            for (const Shown& n : shown) found = found || (n.key == k && n.label == word);
            if (!found) out.push_back(s.name + ": beside " + k + " stands \"" + where[k] + "\", not \"" + word + "\"");
        }
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// The play scene

Bytes assemble(const std::string& body) {
    std::string image, error;
    EXPECT_TRUE(script_assemble(script_dialect_p2(), "entry 1\n" + body + "\nend\n", &image, &error)) << error;
    return Bytes(image.begin(), image.end());
}
// Four messages that wait, then a choice of two.
const std::string kStory =
    "message 16 142 1\n\"FIRST\"\nwait_key 0 1\nmessage_end\n"
    "message 16 142 2\n\"SECOND\"\nwait_key 0 2\nmessage_end\n"
    "message 16 142 3\n\"THIRD\"\nwait_key 0 3\nmessage_end\n"
    "message 16 142 4\n\"FOURTH\"\nwait_key 0 4\nmessage_end\n"
    "message 16 142 5\n\"WHICH?\"\nline_end 0 0\nchoice_begin\n"
    "choice_item 0 0 0\n\"LEFT\"\nchoice_item_end\nchoice_item 0 0 0\n\"RIGHT\"\nchoice_item_end\n"
    "choice_end\nmessage_end\n"
    "message 16 142 6\n\"ON\"\nwait_key 0 6\nmessage_end";

// The play scene on scenario 2 with the default inputs (and the layout flag as given), run to
// message n's wait (6: the choice).
void play_to(int n, bool alt, const std::string& story = kStory) {
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    memset(engc_system_record, 0, sizeof *engc_system_record);
    static const uint8_t kOptions[15] = {0, 0, 10, 10, 10, 10, 0, 1, 8, 3, 4, 9, 6, 7, 1};
    memcpy((uint8_t*)engc_system_record + 9, kOptions, sizeof kOptions);
    if (alt) ((uint8_t*)engc_system_record)[8] |= 2;
    const CPlayData& d = cscene_play_data();
    char name[64];
    const Bytes parts[5] = {assemble(story), Bytes(16, 1), Bytes(16, 2), Bytes(64, 3), chart_test::chart({chart_test::Page{}})};
    g_files.clear();
    for (int i = 0; i < 5; i++) {
        snprintf(name, sizeof name, d.file_formats[i], 2);
        g_files[name] = parts[i];
    }
    engc_handlers_init();
    engc_register_handler(3, cscene_play_step);
    for (int id : {2, 4, 6, 7, 11, 12, 14}) engc_register_handler(id, noted<0>);
    cscene_chart_reset();
    engc_part_layers_reset();
    cscene_reset_common();
    cscene_play_set_scenario(2);
    cscene_play_set_script(1);
    engc_handlers.current = nullptr;
    engc_set_initial_handler(3);
    auto idle = [] {
        for (int k = 0; k < 200 && (cscr_context_busy(0) || cscene_play.state != kPlay); k++) {
            engc_keys::pad(0);
            engc_handlers_frame();
        }
    };
    idle();
    for (int m = 1; m < n; m++) {
        engc_keys::pad(1ull << 0);   // A
        engc_handlers_frame();
        idle();
    }
}
std::string play_state() {
    const CPlayState& p = cscene_play;
    const CScriptContext& c = cscr_system.contexts[0];
    return std::to_string(p.state) + "/" + std::to_string(p.sub) + " next " + std::to_string(p.next_scene) + " mode " +
           std::to_string(c.mode) + "." + std::to_string(c.sub_state) + " cursor " + std::to_string(c.choice_cursor) + " flags " + std::to_string(c.flags) +
           " shared " + std::to_string(engc_state_bank->shared_flags) + " scan " +
           std::to_string(engc_state_bank->ring_scan) + " scene " + std::to_string(engc_handlers.pending_id) +
           " stick menu " + std::to_string(p.stick_level);
}

// The keys of the play scene itself, which every frame of play takes and the play screen names
// nowhere (the quick menu and the stick menu carry their actions): X the menu, + the quick menu,
// B the pause, Y, Minus, L and R the actions the settings give them (the settings' inputs page
// names those four beside their actions, checked below).
const std::set<std::string> kPlayKeys = {"X", "+", "B", "Y", "-", "L", "R"};
// Over a choice B is named with the choice's keys: it pauses there too.
const std::set<std::string> kChoiceKeys = {"X", "+", "Y", "-", "L", "R"};
// In the alternate layout: X and up the menu, + and left the quick menu, L and R the log, Y and
// Minus their actions (B is a choice's).
const std::set<std::string> kPlayKeysAlt = {"X", "up", "+", "left", "Y", "-", "L", "R"};

// Play at its third message with the stick menu standing whole: its A is taken once it stands.
void stick_menu_at() {
    play_to(3, false);
    cscene_play.stick_level = kPlayMenuFadeFrames;
}

std::vector<Screen> play_screens() {
    std::vector<Screen> v;
    for (bool alt : {false, true}) {
        const std::string layout = alt ? " (alternate layout)" : "";
        // The choice, on no item and then on its first.
        v.push_back({"choice on no item" + layout, [alt] { play_to(6, alt); }, play_state, 0, 0,
                     alt ? kPlayKeysAlt : kChoiceKeys, alt ? std::map<std::string, std::string>{{"down", "Choose"}, {"B", "Choose"}}
                                                         : std::map<std::string, std::string>{{"up", "Choose"}, {"down", "Choose"}, {"B", "Pause"}}});
        v.push_back({"choice on an item" + layout,
                     [alt] {
                         play_to(6, alt);
                         cscr_choice_cursor_down(0);
                     },
                     play_state, 0, 0, alt ? kPlayKeysAlt : kChoiceKeys,
                     alt ? std::map<std::string, std::string>{{"A", "Take"}}
                         : std::map<std::string, std::string>{{"A", "Take"}, {"B", "Pause"}}});
        v.push_back({"quick menu" + layout,
                     [alt] {
                         play_to(3, alt);
                         cscene_play.state = kPlayQuickMenu;
                         cscene_play.quick_level = kPlayMenuFadeFrames;   // standing whole
                     },
                     play_state, 0, 0, {},
                     alt ? std::map<std::string, std::string>{{"B", "Close"}, {"X", "Auto mode"}, {"A", "Skip mode"},
                                                              {"+", "Fast-forward"}}
                         : std::map<std::string, std::string>{{"up", "Message log"}, {"A", "Auto mode"},
                                                              {"X", "Fast-forward"}, {"down", "Skip mode"},
                                                              {"B", "Close"}}});
        // Over a choice, where fast-forward is refused, the menu does not offer it.
        v.push_back({"quick menu over a choice" + layout,
                     [alt] {
                         play_to(6, alt);
                         cscene_play.state = kPlayQuickMenu;
                         cscene_play.quick_level = kPlayMenuFadeFrames;
                     },
                     play_state, 0, 0, {},
                     alt ? std::map<std::string, std::string>{{"B", "Close"}, {"X", "Auto mode"}, {"A", "Skip mode"}}
                         : std::map<std::string, std::string>{{"up", "Message log"}, {"A", "Auto mode"},
                                                              {"down", "Skip mode"}, {"B", "Close"}}});
        v.push_back({"message log" + layout,
                     [alt] {
                         play_to(5, alt);
                         cscene_play_do_action(7);   // the log, as its action opens it, fading in
                         for (int k = 0; k < 40; k++) {
                             engc_keys::pad(0);
                             engc_handlers_frame();
                         }
                         // The page shown (the replay of its text stands in for it here), then one with
                         // a page before and one after it.
                         cscr_system.contexts[0].sub_state = 1;
                         cscr_history_page_back(0);
                         cscr_system.contexts[0].sub_state = 1;
                     },
                     play_state, 0, 0, {},
                     alt ? std::map<std::string, std::string>{{"A", "Jump"}, {"B", "Close"}, {"L", "Older"}, {"+", "Newer"}}
                         : std::map<std::string, std::string>{{"A", "Jump"}, {"B", "Close"}, {"up", "Older"}, {"down", "Newer"}}});
        // On its oldest page, where the older key turns no page.
        v.push_back({"the message log's oldest page" + layout,
                     [alt] {
                         play_to(5, alt);
                         cscene_play_do_action(7);
                         for (int k = 0; k < 40; k++) {
                             engc_keys::pad(0);
                             engc_handlers_frame();
                         }
                         cscr_system.contexts[0].sub_state = 1;
                         while (cscr_history_page_back(0)) cscr_system.contexts[0].sub_state = 1;
                         cscr_system.contexts[0].sub_state = 1;
                     },
                     play_state, 0, 0, {},
                     alt ? std::map<std::string, std::string>{{"A", "Jump"}, {"B", "Close"}, {"+", "Newer"}}
                         : std::map<std::string, std::string>{{"A", "Jump"}, {"B", "Close"}, {"down", "Newer"}}});
    }
    v.push_back({"pause",
                 [] {
                     play_to(3, false);
                     cscene_play_do_action(8);
                     for (int k = 0; k < 18; k++) {
                         engc_keys::pad(0);
                         engc_handlers_frame();
                     }
                 },
                 play_state, 0, 0, {}, {{"B", "Resume"}}});
    // The stick menu while the stick is tilted up: A takes the action it shows on top; the other
    // tilts show the others; B pauses as in all play, and the menu names it so.
    v.push_back({"stick menu", [] { stick_menu_at(); }, play_state, 0, -100, {}, {{"A", "Take"}, {"B", "Pause"}}});
    // Each tilt (up Pause, right Collection, down Chart, left Replay, as the options give them)
    // with its action free and with it locked as the story locks it: a locked action is not
    // offered, and A, which would refuse it, is not named. (The pause's lock holds B too.)
    struct Tilt {
        const char* name;
        int16_t sx, sy;
        uint32_t lock;
    };
    for (const Tilt& t : {Tilt{"up", 0, -100, 0x4000}, Tilt{"right", 100, 0, 0x40}, Tilt{"down", 0, 100, 0x100},
                          Tilt{"left", -100, 0, 0x200}})
        for (const bool locked : {false, true})
            v.push_back({std::string("stick menu tilted ") + t.name + (locked ? " (its action locked)" : ""),
                         [t, locked] {
                             stick_menu_at();
                             if (locked) engc_state_bank->shared_flags |= t.lock;
                         },
                         play_state, t.sx, t.sy, {},
                         locked ? (t.lock == 0x4000 ? std::map<std::string, std::string>{}
                                                    : std::map<std::string, std::string>{{"B", "Pause"}})
                                : std::map<std::string, std::string>{{"A", "Take"}, {"B", "Pause"}}});
    return v;
}

// ---------------------------------------------------------------------------------------------
// The title

void title_pictures() {
    engc_keys::picture(&ctitle.picture[0], "engc/title_menu.tex");
    engc_keys::picture(&ctitle.picture[1], "engc/title_menus.tex");
    engc_keys::picture(&ctitle.picture[2], "engc/title_strip.tga");
    engc_keys::picture(&ctitle_picture3, "engc/title_view.tex");
    engc_keys::picture(&ctitle_picture4, "engc/title_corner.tga");
}
// The title current in the phase, its intro at the step and sub-stage given.
void title_at(int16_t phase, int16_t step = 0, int16_t timer = 0, bool second_item = false) {
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    memset(engc_system_record, 0, sizeof *engc_system_record);
    if (second_item) engc_raise_flag(6499);
    engc_handlers_init();
    engc_register_handler(1, ctitle_screen_run);
    for (int id : {2, 3, 5, 7, 8, 13}) engc_register_handler(id, noted<0>);
    title_pictures();
    engc_handlers.current = ctitle_screen_run;
    engc_handlers.current_id = 1;
    engc_handlers.started = 1;
    ctitle.phase = phase, ctitle.step = step, ctitle.timer = timer, ctitle.reserved = 0;
    ctitle.fade_value = 0;
    ctitle.main_cursor = ctitle.start_cursor = ctitle.side_cursor = ctitle.next_handler = 0;
    ctitle_scroll_step = 5;
    memset(ctitle_fade, 0, sizeof ctitle_fade);
    ctitle_exit_hidden = 0;
    app_game_selector.requested = -1;
}
std::string title_state() {
    const CTitleScreen& t = ctitle;
    return std::to_string(t.phase) + "/" + std::to_string(t.step) + "/" + std::to_string(t.timer) + " cursors " +
           std::to_string(t.main_cursor) + std::to_string(t.start_cursor) + std::to_string(t.side_cursor) + " next " +
           std::to_string(t.next_handler) + " scroll " + std::to_string(ctitle_scroll_step) + " game " +
           std::to_string(app_game_selector.requested) + " fade " + std::to_string(t.fade_value);
}

std::vector<Screen> title_screens() {
    return {
        {"title's logo", [] { title_at(kTitleIntro, 4, 300); }, title_state, 0, 0, {}, {{"A", "Skip"}, {"B", "Skip"}}},
        {"title's reveal", [] { title_at(kTitleIntro, 6, 1); }, title_state, 0, 0, {}, {{"A", "Menu"}, {"B", "Menu"}}},
        {"title's main menu",
         [] {
             title_at(kTitleMain);
             ctitle.main_cursor = 0;
         },
         title_state, 0, 0, {}, {{"A", "Open"}, {"X", "More"}, {"right", "Choose"}}},
        {"title's start menu", [] { title_at(kTitleStart); }, title_state, 0, 0, {}, {{"A", "Start"}, {"B", "Back"}}},
        {"title's start menu with its second item", [] { title_at(kTitleStart, 0, 0, true); }, title_state, 0, 0, {},
         {{"right", "Choose"}}},
        {"title's side menu", [] { title_at(kTitleSide); }, title_state, 0, 0, {}, {{"A", "Open"}, {"B", "Back"}}},
        {"title's picture viewer", [] { title_at(kTitleViewer); }, title_state, 0, 0, {}, {{"down", "Scroll"}, {"B", "Back"}}},
    };
}

// ---------------------------------------------------------------------------------------------
// The scenario select, the menu, the name entry, the settings

// Scene `id` current with its handler, the others only noted, the banks clean.
void current(int32_t id, CSceneHandler h) {
    memset(engc_state_bank, 0, sizeof *engc_state_bank);
    memset(engc_system_record, 0, sizeof *engc_system_record);
    engc_handlers_init();
    for (int other : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13})
        if (other != id) engc_register_handler(other, noted<0>);
    engc_register_handler(id, h);
    engc_handlers.current = h;
    engc_handlers.current_id = id;
    engc_handlers.started = 1;
    cscene_word_a = cscene_word_b = -1;
}
std::string words_state() {
    return " scene " + std::to_string(engc_handlers.pending_id) + " words " + std::to_string(cscene_word_a) + "," +
           std::to_string(cscene_word_b);
}

// The list with `entries` available entries (2 and 3), in the state given.
void select_at(uint8_t state, int entries) {
    current(2, cscene_scenario_select_step);
    CScenarioSelect& S = cscene_scenario_select;
    memset(&S, 0, sizeof S);
    engc_keys::picture(&S.background, "engc/select_bg.tga");
    engc_keys::picture(&S.icon_sheet, "engc/select_icons.tex");
    for (int i = 2; i < 2 + entries; i++) {
        S.available[i] = 1;
        S.entries[i].id = (uint8_t)i;
        S.entries[i].script = 10000 * i + 1;
        engc_keys::picture(&S.pictures[i], "engc/scenario02.tex");
    }
    S.available_count = (int16_t)entries;
    S.cursor = 2;
    S.state = state;
}
std::string select_state() {
    const CScenarioSelect& S = cscene_scenario_select;
    return std::to_string(S.state) + " cursor " + std::to_string(S.cursor) + " option " + std::to_string(S.start_option) +
           " next " + std::to_string(S.next_scene) + words_state();
}

void menu_at() {
    current(4, cscene_menu_step);
    CMenuScene& M = cscene_menu;
    M = {};
    M.return_scene = 3;
    M.state = 1;
    memset(M.item_enabled, 1, sizeof M.item_enabled);
    M.item_count = 11;
    M.cursor = 2;
}
std::string menu_state() {
    const CMenuScene& M = cscene_menu;
    return std::to_string(M.state) + " cursor " + std::to_string(M.cursor) + " next " + std::to_string(M.next_scene) +
           words_state();
}

// Editing "MIRA" with the edit position on its third letter and the grid's cursor on 'L'.
void name_entry_at() {
    current(10, cscene_name_entry_step);
    NameEntryParams& P = cscene_name_entry;
    cscene_name_entry_post_load();
    cscene_name_entry_reset();
    memset(P.name, 0, sizeof P.name);
    for (int i = 0; i < 4; i++) P.name[i] = (uint16_t)"MIRA"[i];
    P.max_length = 5;
    P.cursor = 2;
    P.allow_cancel = P.allow_preset = 1;
    P.state = 2;
    P.sub_state = 2;
    P.grid_x = P.grid_y = 1;
    // A frame draws the grid, which takes the character under its cursor.
    engc_keys::pad(0);
    engc_handlers_frame();
}
std::string name_entry_state() {
    const NameEntryParams& P = cscene_name_entry;
    std::string name;
    for (int i = 0; i < 8; i++) name += std::to_string(P.name[i]) + ",";
    return std::to_string(P.state) + "/" + std::to_string(P.sub_state) + " grid " + std::to_string(P.grid_x) + "," +
           std::to_string(P.grid_y) + " page " + std::to_string(P.page) + " cursor " + std::to_string(P.cursor) +
           " list " + std::to_string(P.list_mode) + " " + std::to_string(P.list_x) + "," + std::to_string(P.list_y) +
           " name " + name;
}

// The settings in the state given, the main page's cursor on its row, levels 7 and 4.
void settings_at(uint8_t state, int16_t row) {
    current(5, cscene_settings_step);
    CSettingsScene& S = cscene_settings;
    uint8_t* bank = (uint8_t*)engc_system_record;
    gutil_snd_bgm_level = (int8_t*)bank + 11;
    gutil_snd_se_level = (int8_t*)bank + 13;
    bank[11] = 7, bank[13] = 4;
    engc_keys::picture(&S.main_picture, "engc/settings_a.tga");
    engc_keys::picture(&S.slot_picture, "engc/settings_b.tga");
    S.state = state;
    S.frame = state == 4 ? kSettingsPickerFrames : 0;    // the picker stands whole
    S.picker_closing = 0;
    S.notice = state == 7 ? kSettingsNoticeFrames : 0;   // the notice stands whole
    S.page = state >= 3 && state <= 4 ? 1 : 0;
    S.row = row;
    S.flag_a = 0;
    S.option = 2;
    S.layout_flag = 0;
    static const uint8_t kSlots[8] = {1, 2, 3, 4, 5, 6, 7, 8};   // not the defaults, which X restores
    memcpy(S.slots, kSlots, sizeof kSlots);
    S.slot_cursor = 2;
    S.picker_row = 2, S.picker_value = 3;
    S.pulse = 50, S.pulse_falling = 0;
}
std::string settings_state() {
    const CSettingsScene& S = cscene_settings;
    std::string slots;
    for (uint8_t v : S.slots) slots += std::to_string(v) + ",";
    return std::to_string(S.state) + " row " + std::to_string(S.row) + " page " + std::to_string(S.page) + " slot " +
           std::to_string(S.slot_cursor) + " layout " + std::to_string(S.layout_flag) + " picker " +
           std::to_string(S.picker_row) + "," + std::to_string(S.picker_value) + (S.picker_closing ? " closing" : "") + " flag " + std::to_string(S.flag_a) +
           " option " + std::to_string(S.option) + " levels " + std::to_string(gutil_snd_bgm_setting()) + "," +
           std::to_string(gutil_snd_se_setting()) + " slots " + slots + words_state();
}

// The collection with two finds in its table, the first obtained: its grid, or an entry's text
// that scrolls.
void collection_at(uint8_t state) {
    current(6, cscene_collection_step);
    cscene_collection_release();
    Bytes t(4 + 8 * 2, 0);
    t[0] = 2;
    for (int k = 0; k < 2; k++) {
        t[4 + 8 * k] = (uint8_t)(k + 1);
        const uint32_t at = (uint32_t)t.size();
        for (int b = 0; b < 4; b++) t[8 + 8 * k + b] = (uint8_t)(at >> 8 * b);
        t.resize(at + 72, 0);
        t[at] = 2;   // the scenario
        t[at + 8] = (uint8_t)~'F';
    }
    cscene_collection_install_table(heap_copy(t), t.size());
    cscene_collection_set_obtained(1, 1);
    CCollectionScene& C = cscene_collection;
    engc_keys::picture(&C.grid_background, "engc/collection_a.tga");
    engc_keys::picture(&C.detail_background, "engc/collection_b.tga");
    C.state = state, C.phase = 1, C.counter = 0;
    C.cursor = 0;
    C.entry = nullptr, C.text = nullptr;
    C.scroll = 24, C.scroll_max = 48, C.scroll_speed = 0;
    memset(C.input_history, 0, sizeof C.input_history);
    C.return_scene = 4;
    C.exit_scene = 0;
}
std::string collection_state() {
    const CCollectionScene& C = cscene_collection;
    return std::to_string(C.state) + "/" + std::to_string(C.phase) + " cursor " + std::to_string(C.cursor) + " scroll " +
           std::to_string(C.scroll) + "," + std::to_string(C.scroll_speed) + " exit " + std::to_string(C.exit_scene) +
           words_state();
}

// The music room with tracks 1 to 3 open and in rotation, stopped (mode 1) on track 1 or playing
// it (mode 3).
void music_at(uint8_t mode) {
    current(8, cscene_music_step);
    MusicRoomState& M = cscene_music;
    engc_keys::picture(&M.backdrop, "engc/music_bg.tga");
    engc_keys::picture(&M.parts, "engc/music_parts.tga");
    engc_raise_flag(6440);   // tracks 2 and 3 open (the first always is)
    engc_raise_flag(6448);
    cscene_music_refresh_unlocks();
    for (int k = 0; k < kMusicTracks; k++) {
        cscene_music_tracks[k].in_rotation = k < 3;
        cscene_music_tracks[k].length = 600;
    }
    M.mode = mode, M.sub = 0;
    M.row = M.page = 0;
    M.play_mode = 0, M.all_cleared = 0;
    M.playing = mode == 3 ? 0 : -1;
    M.remaining = mode == 3 ? 500 : 0;
    M.return_scene = 1;
}
std::string music_state() {
    const MusicRoomState& M = cscene_music;
    std::string marks;
    for (int k = 0; k < 3; k++) marks += std::to_string(cscene_music_tracks[k].in_rotation);
    return std::to_string(M.mode) + "/" + std::to_string(M.sub) + " cursor " + std::to_string(M.row) + "," +
           std::to_string(M.page) + " mode " + std::to_string(M.play_mode) + " all " + std::to_string(M.all_cleared) +
           " playing " + std::to_string(M.playing) + " marks " + marks + words_state();
}

std::vector<Screen> scene_screens() {
    return {
        {"scenario select", [] { select_at(1, 2); }, select_state, 0, 0, {},
         {{"A", "Start"}, {"+", "Options"}, {"Y", "Load"}, {"-", "Save"}, {"X", "Menu"}, {"right", "Choose"}}},
        {"scenario select with one entry", [] { select_at(1, 1); }, select_state, 0, 0, {}, {{"A", "Start"}}},
        // Halfway through its fade in, which takes no key: its row stands, none of it lit.
        {"scenario select fading in", [] { select_at(0, 2), cscene_scenario_select.counter = 30; }, select_state, 0, 0, {}, {}},
        // Read once their fade in has ended and they stand.
        {"scenario select's start options", [] {
             select_at(2, 2);
             for (int k = 0; k < 16; k++) engc_keys::pad(0), engc_handlers_frame();
         }, select_state, 0, 0, {},
         {{"down", "Choose"}, {"A", "Start"}, {"B", "Back"}}},
        {"menu", menu_at, menu_state, 0, 0, {}, {{"down", "Choose"}, {"A", "Take"}, {"B", "Back"}}},
        {"name entry", name_entry_at, name_entry_state, 0, 0, {},
         {{"A", "Pick"}, {"B", "Erase"}, {"-", "Done"}, {"Y", "Cancel"}, {"right", "Move"}, {"X", "Slot"}, {"R", "Page"}}},
        // The edit position at either end of what + and X step over: the name's start, the
        // position past its last letter, and the last position of a full name.
        {"name entry at the name's start",
         [] {
             name_entry_at();
             cscene_name_entry.cursor = 0;
         },
         name_entry_state, 0, 0, {}, {{"X", "Slot"}}},
        {"name entry past the name's last letter",
         [] {
             name_entry_at();
             cscene_name_entry.cursor = 4;
         },
         name_entry_state, 0, 0, {}, {{"+", "Slot"}}},
        {"name entry on a full name's last letter",
         [] {
             name_entry_at();
             cscene_name_entry.name[4] = 'N';
             cscene_name_entry.cursor = 4;
         },
         name_entry_state, 0, 0, {}, {{"+", "Slot"}}},
        {"name entry in a category's list",
         [] {
             name_entry_at();
             NameEntryParams& P = cscene_name_entry;
             P.page = P.shown_page = 3;
             P.list_mode = 1, P.category = 3, P.list_rows = 2, P.list_x = P.list_y = 0;
         },
         name_entry_state, 0, 0, {}, {{"right", "Move"}, {"X", "Slot"}}},
        {"name entry on the grid's first column",
         [] {
             name_entry_at();
             cscene_name_entry.grid_x = 0;
         },
         name_entry_state, 0, 0, {}, {}},
        {"settings on a level's row", [] { settings_at(1, 0); }, settings_state, 0, 0, {},
         {{"right", "Change"}, {"-", "Keep"}, {"X", "Defaults"}, {"B", "Back"}}},
        {"settings on the inputs' row", [] { settings_at(1, 4); }, settings_state, 0, 0, {}, {{"A", "Open"}}},
        {"settings' inputs", [] { settings_at(3, 0); }, settings_state, 0, 0, {},
         {{"A", "Change"}, {"+", "Layout"}, {"-", "Keep"}, {"B", "Back"}}},
        {"settings' value picker", [] { settings_at(4, 0); }, settings_state, 0, 0, {}, {{"A", "Take"}, {"B", "Back"}}},
        {"settings' applied notice", [] { settings_at(7, 0); }, settings_state, 0, 0, {}, {{"A", "OK"}, {"B", "OK"}}},
        // Closed, the notice shrinks over the page: the page's keys come back once it has gone.
        {"settings' applied notice shrinking",
         [] {
             settings_at(1, 0);
             cscene_settings.notice = kSettingsNoticeFrames / 2;
         },
         settings_state, 0, 0, {}, {}},
        {"collection", [] { collection_at(1); }, collection_state, 0, 0, {},
         {{"right", "Choose"}, {"R", "Jump"}, {"A", "Open"}, {"B", "Back"}}},
        {"collection's entry", [] { collection_at(2); }, collection_state, 0, 0, {},
         {{"down", "Read"}, {"L", "Page"}, {"B", "Back"}}},
        {"music room", [] { music_at(1); }, music_state, 0, 0, {},
         {{"A", "Play"}, {"B", "Back"}, {"+", "Mode"}, {"-", "All"}, {"X", "Mark"}, {"right", "Choose"}}},
        {"music room on a locked track",
         [] {
             music_at(1);
             cscene_music.row = 4;
         },
         music_state, 0, 0, {}, {{"B", "Back"}}},
        {"music room playing", [] { music_at(3); }, music_state, 0, 0, {},
         {{"A", "Pause"}, {"B", "Stop"}, {"R", "Skip"}}},
    };
}

// The save and load scene's list in the mode given (0 load, 1 save, 2 delete), slots 0 to 2 used
// in that order and the list opened on the second row, run until the list takes keys.
void save_at(int32_t mode, int saves = 3) {
    current(7, cscene_save_step);
    cscene_word_a = 3, cscene_word_b = mode;
    gutil_task_free_group(-1);
    engc_ui.popup_task = nullptr;
    engc_list_confirm_phase = engc_list_add_phase = engc_list_add_wait = engc_list_delete_phase = engc_list_delete_wait = 0;
    CSaveScene& S = cscene_save;
    engc_keys::picture(&S.background, "engc/save_bg.tga");
    S.phase = 1, S.state = 1, S.sub_step = 1, S.frame_counter = 0, S.job_reset_done = 1;
    S.next_scene = 0, S.last_result = 0, S.saved_mode = 0;
    CSlotDirectory& d = engc_system_record->directory;
    for (int s = 0; s < 3; s++) {
        d.used[s] = s < saves, d.position[s] = (uint8_t)s;
        snprintf(d.line1[s], sizeof d.line1[s], "S l o t   %d ", s + 1);
    }
    d.cursor_position = saves ? 1 : 0;
    CList* l = cscene_save_list();
    engc_part_list_construct(l);
    for (int f = 0; f < 40 && !(l->state == 1 && l->rows[0].arrived); f++) {
        engc_keys::pad(0);
        engc_handlers_frame();
        gutil_task_run(0, 80);
    }
}
// A, then frames until the popup it opens asks.
void a_until_asking() {
    engc_keys::pad(1ull << 0);   // A
    engc_handlers_frame();
    for (int f = 0; f < 60 && !engc_part_popup_asking(); f++) {
        engc_keys::pad(0);
        engc_handlers_frame();
        gutil_task_run(0, 80);
    }
}
// The list's question of its second row (a used one), asking.
void save_question_at(int32_t mode) {
    save_at(mode);
    a_until_asking();
}
// The list in one of the states its caller or an answer puts it in: 4 stored, 7 the notice that
// there is nothing to show.
void save_notice_at(uint8_t state) {
    save_at(1);
    CList* l = cscene_save_list();
    l->state = state;
    l->message_timer = 16;
    l->message_closing = 0;
    engc_keys::pad(0);
    engc_handlers_frame();
}
// The list opened in the mode given with no slot used, run until its keys act.
void save_empty_at(int32_t mode) {
    save_at(mode);
    CSlotDirectory& d = engc_system_record->directory;
    for (int s = 0; s < 3; s++) d.used[s] = 0;
    CList* l = cscene_save_list();
    engc_part_list_construct(l);
    for (int f = 0; f < 40 && !(l->state == 7 && l->message_timer >= 16); f++) {
        engc_keys::pad(0);
        engc_handlers_frame();
        gutil_task_run(0, 80);
    }
}
std::string save_state() {
    const CSaveScene& S = cscene_save;
    const CList& l = *cscene_save_list();
    std::string s = std::to_string(S.phase) + "/" + std::to_string(S.state) + "/" + std::to_string(S.sub_step) +
                    " next " + std::to_string(S.next_scene) + " mode " + std::to_string(cscene_word_b) + " list " +
                    std::to_string(l.state) + " selected " + std::to_string(l.selected) + " row " +
                    std::to_string(l.row) + " scroll " + std::to_string(l.scroll_delta) + " count " +
                    std::to_string(l.count) + " timer " + std::to_string(l.message_timer);
    // The popup's state, its step and its choice (the first 24 bytes of its task's data).
    if (engc_ui.popup_task) s += " popup " + std::string((const char*)engc_ui.popup_task->data, 24);
    return s + words_state();
}

std::vector<Screen> save_screens() {
    std::vector<Screen> v;
    const std::pair<int32_t, const char*> modes[3] = {{0, "Load"}, {1, "Save"}, {2, "Delete"}};
    for (const auto& [mode, word] : modes) {
        const std::string m = " (mode " + std::to_string(mode) + ")";
        v.push_back({"save list" + m, [mode = mode] { save_at(mode); }, save_state, 0, 0, {},
                     {{"down", "Choose"}, {"A", word}, {"B", "Back"}}, true});
        v.push_back({"save list's question" + m, [mode = mode] { save_question_at(mode); }, save_state, 0, 0, {},
                     {{"right", "Choose"}, {"A", "Take"}, {"B", "No"}}, true});
    }
    v.push_back({"save list's stored notice", [] { save_notice_at(4); }, save_state, 0, 0, {},
                 {{"A", "OK"}, {"B", "OK"}}, true});
    v.push_back({"save list's notice", [] { save_notice_at(7); }, save_state, 0, 0, {}, {{"A", "Back"}}, true});
    // Only the new row to save into: nothing to choose among.
    v.push_back({"save list with only its new row", [] { save_at(1, 0); }, save_state, 0, 0, {},
                 {{"A", "Save"}, {"B", "Back"}}, true});
    // Nothing to load or delete: the page says so, and its key closes it.
    for (int32_t mode : {0, 2})
        v.push_back({"save list with no save (mode " + std::to_string(mode) + ")", [mode] { save_empty_at(mode); },
                     save_state, 0, 0, {}, {{"A", "Back"}}, true});
    return v;
}

// ---------------------------------------------------------------------------------------------
// The chart

// A page of two labels fixed in the view (each with a list of two choices), two selectable
// objects and a general list; flag 100, in the page's range, raised so that a label's list opens.
// The chart current in the interactive mode given, its cursor where given, the exit key as given.
void chart_at(uint8_t minor, int16_t exit_variant = 0, float cx = 240, float cy = 220, int16_t view = 0,
              bool one_choice = false) {
    current(12, cscene_chart_step);
    chart_test::Page p;
    p.flag_first = p.flag_last = 100;
    p.labels = {{100, 100, 0, 1, 0, 1, 0}, {300, 100, 0, 2, 0, 1, 0}};
    p.objects = {{300, 1, 100, 170, 0, 10, 10, 0, 1}, {301, 1, 300, 170, 0, 10, 10, 0, 2}};
    p.menus = {{0, {{0, "general one"}, {0, "general two"}}}, {1, {{0, "first"}, {0, "second"}}}};
    if (one_choice) p.menus[1].items.resize(1);
    p.captions = {{1, {}}, {2, {}}};
    const Bytes b = chart_test::chart({p});
    cscene_chart_reset();
    cscene_chart_load_data(0, heap_copy(b), b.size());
    cscene_chart_use_directory();
    cscene_chart_load_page(0);
    engc_raise_flag(100);
    CChartState& S = cscene_chart;
    S.v.return_scene = 3;
    S.v.exit_variant = exit_variant;
    S.v.major_step = 1;
    S.v.minor_step = minor;
    S.v.cursor_x = cx, S.v.cursor_y = cy;
    if (view) {
        // The stored view, with the page's flag in its own bank.
        S.v.view_mode = 1, S.v.mode_lock = 1;
        cscene_chart_own_flag_set(100, 1);
    }
    S.v.zoom = 20.0f;   // room to zoom either way
    // A few frames: the lists built, a hover's hint faded in.
    for (int f = 0; f < 12; f++) {
        engc_keys::pad(0);
        engc_handlers_frame();
    }
}
std::string chart_state() {
    const CChartState& S = cscene_chart;
    char b[256];
    snprintf(b, sizeof b, "%d/%d/%d exit %d view %d labels %d objects %d list %d,%d cursor %g,%g zoom %g view %g,%g choice %d,%d",
             S.v.major_step, S.v.minor_step, S.v.list_delay, S.v.exit_variant, S.v.view_mode, S.v.label_sel,
             S.v.object_sel, S.v.list_index, S.v.list_row, S.v.cursor_x, S.v.cursor_y, S.v.zoom, S.v.view_x,
             S.v.view_y, S.v.label_choice[0], S.v.label_choice[1]);
    return b + words_state();
}

std::vector<Screen> chart_screens() {
    return {
        {"chart", [] { chart_at(0); }, chart_state, 0, 0, {},
         {{"B", "Back"}, {"-", "Record"}, {"L", "Zoom out"}, {"R", "Zoom in"}, {"right", "Move"}, {"+", "Labels"}}},
        {"chart on a label", [] { chart_at(0, 0, 100, 100); }, chart_state, 0, 0, {}, {{"A", "Choose"}}},
        {"chart with its exit key", [] { chart_at(0, 1); }, chart_state, 0, 0, {}, {{"X", "Back"}}},
        {"chart's labels", [] { chart_at(1); }, chart_state, 0, 0, {},
         {{"L", "Previous"}, {"R", "Next"}, {"A", "Choose"}, {"B", "Back"}, {"right", "Move"}, {"+", "Objects"}}},
        {"chart's labels with its exit key", [] { chart_at(1, 1); }, chart_state, 0, 0, {},
         {{"X", "Back"}, {"B", "Cursor"}, {"right", "Move"}}},
        {"chart's choices", [] { chart_at(2); }, chart_state, 0, 0, {},
         {{"down", "Choose"}, {"A", "Take"}, {"B", "Back"}}},
        {"chart's choices of one", [] { chart_at(2, 0, 240, 220, 0, true); }, chart_state, 0, 0, {},
         {{"A", "Take"}, {"B", "Back"}}},
        // The stored view keeps its choices: A takes nothing and closes the list, B goes back.
        {"chart's choices in the stored view", [] { chart_at(2, 0, 240, 220, 1); }, chart_state, 0, 0, {},
         {{"down", "Choose"}, {"A", "OK"}, {"B", "Back"}}},
        {"chart's objects", [] { chart_at(3); }, chart_state, 0, 0, {},
         {{"R", "Choose"}, {"+", "List"}, {"right", "Move"}, {"B", "Back"}}},
        {"chart's list", [] { chart_at(5); }, chart_state, 0, 0, {},
         {{"down", "Choose"}, {"+", "Cursor"}, {"B", "Back"}}},
    };
}

// ---------------------------------------------------------------------------------------------
// The node chart

// Two reached nodes on one row, node 1's event in the ring (a jump can go back to it), the chart
// opened from the play scene in the mode given, node 1 under the cursor or no node.
void node_chart_at(uint8_t mode, bool on_node, int32_t back = 3) {
    current(kChartHandler, cchart_screen_run);
    gutil_task_free_group(-1);
    engc_ui.popup_task = nullptr;
    cchart_screen_reset();
    cchart_open_reset();
    cscr_system_start();
    cscr_event_push(3, 1, 0, 0);
    cscr_event_push(4, 1, 0, 0);
    std::vector<node_chart_build::Node> n(3);
    n[1].id = 1, n[1].cell_x = 10, n[1].cell_y = 4, n[1].event_id = 1, n[1].seen_flag = 101;
    n[2].id = 2, n[2].cell_x = 14, n[2].cell_y = 4, n[2].event_id = 2, n[2].seen_flag = 102;
    n[1].links[0] = {2, 0, 0};
    engc_raise_flag(101);
    engc_raise_flag(102);
    g_files["engc/nchart00.bin"] = node_chart_build::Bytes(node_chart_build::file(n));
    cchart_open(0, back);
    for (int f = 0; f < 4; f++) {
        engc_keys::pad(0);
        engc_handlers_frame();
    }
    CChartScreen& S = cchart_screen;
    // At 80 %, room to zoom either way; node 1 brought to the cursor at the centre, or beside it.
    S.zoom = 80;
    S.view.total = 0;
    S.cursor.x = 240, S.cursor.y = 136, S.cursor.total = 0;
    S.mode = mode;
    for (int k = 0; k < 2; k++) {
        engc_keys::pad(0);
        engc_handlers_frame();
        S.view.x += 240 - S.nodes[1]->screen_x + (on_node ? 0 : 60), S.view.y += 136 - S.nodes[1]->screen_y;
        S.cursor.x = 240, S.cursor.y = 136;
    }
    engc_keys::pad(0);
    engc_handlers_frame();
}
// The chart asking whether to jump back to node 1, the popup open.
void node_chart_question_at() {
    node_chart_at(kChartFree, true);
    a_until_asking();
}
std::string node_chart_state() {
    const CChartScreen& S = cchart_screen;
    char b[256];
    snprintf(b, sizeof b, "mode %d resume %d fade %d cursor %d,%d view %g,%g,%d zoom %d scale %g,%d target %d back %d",
             S.mode, S.resume_mode, S.fade_count, S.cursor.x, S.cursor.y, S.view.x, S.view.y, S.view.total, S.zoom,
             S.hscale.value, S.hscale.total, S.target_node, S.return_handler_id);
    std::string s = b;
    if (engc_ui.popup_task) s += " popup " + std::string((const char*)engc_ui.popup_task->data, 24);
    return s + words_state();
}

std::vector<Screen> node_chart_screens() {
    return {
        {"node chart", [] { node_chart_at(kChartFree, false); }, node_chart_state, 0, 0, {},
         {{"B", "Back"}, {"+", "Nodes"}, {"X", "Half"}, {"L", "Out"}, {"R", "In"}, {"right", "Move"}}},
        {"node chart on a node", [] { node_chart_at(kChartFree, true); }, node_chart_state, 0, 0, {},
         {{"A", "Jump"}}},
        {"node chart from node to node", [] { node_chart_at(kChartNavigate, true); }, node_chart_state, 0, 0, {},
         {{"B", "Chart"}, {"+", "Chart"}, {"A", "Jump"}, {"right", "Move"}}},
        {"node chart viewed only", [] { node_chart_at(kChartFree, true, 2); }, node_chart_state, 0, 0, {},
         {{"B", "Back"}}},
        {"node chart's question", node_chart_question_at, node_chart_state, 0, 0, {},
         {{"right", "Choose"}, {"A", "Take"}, {"B", "No"}}, true},
    };
}

// The node chart's X halves the chart's width, or makes it whole again: it is named, and taken,
// only where that moves what the chart shows. Charts of the node boxes given (cell x, y, whether
// shown), opened from the play scene: the boxes drawn once X's tween has ended, against the boxes
// drawn without it.
struct ChartCells {
    int16_t x, y;
    bool shown;
};
void node_chart_of(const std::vector<ChartCells>& cells) {
    current(kChartHandler, cchart_screen_run);
    gutil_task_free_group(-1);
    engc_ui.popup_task = nullptr;
    cchart_screen_reset();
    cchart_open_reset();
    cscr_system_start();
    std::vector<node_chart_build::Node> n(cells.size() + 1);
    for (size_t i = 0; i < cells.size(); i++) {
        node_chart_build::Node& d = n[i + 1];
        d.id = (int16_t)(i + 1), d.cell_x = cells[i].x, d.cell_y = cells[i].y, d.seen_flag = (uint16_t)(101 + i);
        if (i + 1 < cells.size()) d.links[0] = {(uint16_t)(i + 2), 0, 0};
        if (cells[i].shown) engc_raise_flag(101 + (int32_t)i);
    }
    g_files["engc/nchart00.bin"] = node_chart_build::Bytes(node_chart_build::file(n));
    cchart_open(0, 3);
    engc_keys::picture(&cchart_screen.texture, "engc/nchart.tga");
}
// The chart's pictures (node boxes and links) drawn once X's tween would have ended, the buttons
// given pressed after `frames` frames with none.
std::vector<std::string> chart_drawn(uint64_t bits, int frames) {
    for (int f = 0; f < frames; f++) engc_keys::pad(0), engc_handlers_frame();
    engc_keys::pad(bits);
    engc_handlers_frame();
    for (int f = 0; f < 40; f++) engc_keys::clear_draws(), engc_keys::pad(0), engc_handlers_frame();
    std::vector<std::string> out;
    for (const engc_keys::Quad& q : engc_keys::g_quads)
        if (q.texture == "engc/nchart.tga")
            out.push_back(std::to_string(std::lround(q.at.x0)) + "," + std::to_string(std::lround(q.at.y0)) + "-" +
                          std::to_string(std::lround(q.at.x1)) + "," + std::to_string(std::lround(q.at.y1)));
    return out;
}

TEST_F(engc_keys_check, the_node_chart_s_x_is_named_where_it_moves_what_the_chart_shows) {
    const struct {
        const char* what;
        std::vector<ChartCells> cells;
        bool moves;
    } cases[] = {
        {"two shown nodes four columns apart", {{10, 4, true}, {14, 4, true}}, true},
        {"two shown nodes a column apart, two rows between them", {{10, 4, true}, {11, 6, true}}, true},
        {"one shown node, its link's target hidden", {{10, 4, true}, {14, 4, false}}, false},
        {"two shown nodes in one column", {{10, 4, true}, {10, 6, true}}, false},
    };
    const uint64_t x = 1ull << 2;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        node_chart_of(k.cells);
        for (int f = 0; f < 4; f++) engc_keys::pad(0), engc_handlers_frame();
        engc_keys::clear_draws();
        frame_with(0);
        std::map<std::string, std::string> named;
        for (const Shown& s : engc_keys::shown_keys()) named[s.key] = s.label;
        node_chart_of(k.cells);
        const std::vector<std::string> still = chart_drawn(0, 4);
        node_chart_of(k.cells);
        const std::vector<std::string> pressed = chart_drawn(x, 4);
        ASSERT_FALSE(still.empty()) << "no node box drawn";
        EXPECT_EQ(still != pressed, k.moves) << "X " << (still != pressed ? "moves" : "leaves") << " the chart's pictures";
        EXPECT_EQ(named.count("X") ? named.at("X") : "", k.moves ? "Half" : "");
    }
}

// The popup's state, its step and its choice (the first 24 bytes of its task's data).
std::string popup_state() {
    return engc_ui.popup_task ? " popup " + std::string((const char*)engc_ui.popup_task->data, 24) : " no popup";
}
// Frames (the interface's tasks after each) until the popup asks.
void until_asking() {
    for (int f = 0; f < 120 && !engc_part_popup_asking(); f++) {
        engc_keys::pad(0);
        engc_handlers_frame();
        gutil_task_run(0, 80);
    }
    EXPECT_TRUE(engc_part_popup_asking()) << "the popup asks";
}
// A message, the script's question, and a message after it.
const std::string kQuestionStory =
    "message 16 142 1\n\"FIRST\"\nwait_key 0 1\nmessage_end\n"
    "popup_query 0 \"T A K E ? \"\n"
    "message 16 142 2\n\"ON\"\nwait_key 0 2\nmessage_end";

// Every popup the game asks with: the menu's reset question, the name entry's, the script's.
std::vector<Screen> popup_screens() {
    const std::map<std::string, std::string> says = {{"right", "Choose"}, {"A", "Take"}, {"B", "No"}};
    std::vector<Screen> v;
    v.push_back({"menu's question",
                 [] {
                     menu_at();
                     engc_part_popup_close();
                     cscene_menu.state = 3;
                     cscene_menu.phase = 0;
                     until_asking();
                 },
                 [] { return menu_state() + popup_state(); }, 0, 0, {}, says, true});
    v.push_back({"name entry's question",
                 [] {
                     engc_part_popup_close();
                     name_entry_at();
                     cscene_name_entry.state = 3;
                     cscene_name_entry.sub_state = 0;
                     until_asking();
                 },
                 [] { return name_entry_state() + popup_state(); }, 0, 0, {}, says, true});
    v.push_back({"script's question",
                 [] {
                     engc_part_popup_close();
                     play_to(2, false, kQuestionStory);
                     until_asking();
                 },
                 [] { return play_state() + popup_state(); }, 0, 0, {}, says, true});
    return v;
}

// Each of the menu's questions stands in front of the menu, centred over it with room round it:
// its frame's lines inside the menu's, as far from the menu's left rim as from its right (within
// a unit) and 4 units or more clear of either.
TEST_F(engc_keys_check, the_menu_s_questions_stand_centred_over_the_menu) {
    const double unit = 4.0;
    int asked = 0;
    for (uint8_t state : {3, 4}) {
        menu_at();
        engc_part_popup_close();
        cscene_menu.state = state;
        cscene_menu.phase = 0;
        until_asking();
        engc_keys::clear_draws();
        frame_with(0, 0, 0, true);
        engc_keys::Box menu{1e9, 1e9, -1e9, -1e9}, question = menu;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            for (const engc_keys::Box& l : engc_keys::marks_on_screen(q, "line")) {
                engc_keys::Box& b = q.z > 6000 ? menu : question;   // the menu's panel stands behind
                b = {std::min(b.x0, l.x0), std::min(b.y0, l.y0), std::max(b.x1, l.x1), std::max(b.y1, l.y1)};
            }
        const std::string where = "question " + std::to_string(state);
        ASSERT_LT(menu.x0, menu.x1) << where << ": no menu's frame";
        ASSERT_LT(question.x0, question.x1) << where << ": no question's frame";
        asked++;
        const double left = question.x0 - menu.x0, right = menu.x1 - question.x1;
        EXPECT_LE(std::abs(left - right), unit) << where << ": the question stands off the menu's middle (" << left
                                                << " px from its left rim, " << right << " px from its right)";
        EXPECT_GE(std::min(left, right), 4 * unit) << where << ": the question's rim stands against the menu's (" << left
                                                   << " px from its left rim, " << right << " px from its right)";
        engc_part_popup_close();
    }
    EXPECT_EQ(asked, 2);
}

TEST_F(engc_keys_check, every_key_a_screen_names_works_and_every_key_it_takes_is_named) {
    std::vector<Screen> screens = play_screens();
    for (Screen& s : title_screens()) screens.push_back(s);
    for (Screen& s : scene_screens()) screens.push_back(s);
    for (Screen& s : save_screens()) screens.push_back(s);
    for (Screen& s : popup_screens()) screens.push_back(s);
    for (Screen& s : chart_screens()) screens.push_back(s);
    for (Screen& s : node_chart_screens()) screens.push_back(s);
    int checked = 0;
    for (const Screen& s : screens) {
        for (const std::string& f : check(s)) ADD_FAILURE() << f;
        checked++;
    }
    printf("engc keys: %d screens checked\n", checked);
}

// The stick menu's hub (160..320 across, 104..128 down) never stands empty: at every tilt of the
// play screens, its action free or locked, and with every action locked, a word stands in it (the
// key that takes the action, or what to do while the stick points at none).
TEST_F(engc_keys_check, the_stick_menu_s_hub_says_what_to_do_at_every_tilt) {
    std::vector<Screen> tilts;
    for (const Screen& s : play_screens())
        if (s.name.rfind("stick menu", 0) == 0) tilts.push_back(s);
    tilts.push_back({"stick menu tilted up with every action locked",
                     [] {
                         stick_menu_at();
                         engc_state_bank->shared_flags |= 0x4000 | 0x40 | 0x100 | 0x200;
                     },
                     play_state, 0, -100, {}, {}});
    const engc_keys::Box hub{160 * 4.0, 104 * 1080.0 / 272, 320 * 4.0, 128 * 1080.0 / 272};
    for (const Screen& s : tilts) {
        s.open();
        engc_keys::clear_draws();
        frame_with(0, s.sx, s.sy, s.tasks);
        std::string said;
        for (const engc_keys::TextWord& w : engc_keys::text_words())
            if (hub.holds_centre_of(w.at)) said += (said.empty() ? "" : " ") + w.text;
        EXPECT_FALSE(said.empty()) << s.name << ": the hub stands empty";
        printf("%s: the hub says \"%s\"\n", s.name.c_str(), said.c_str());
    }
    EXPECT_GE(tilts.size(), 9u);
}

// The message log reads as a page of its own: in either layout, on the page shown and on one with
// pages before and after it, a frame's lines stand round every letter below its row of keys (the
// page shown again, laid from the text's place at (16, 99)), and its name heads the frame, above
// the page.
TEST_F(engc_keys_check, the_message_log_stands_in_a_frame_under_its_name) {
    int logs = 0;
    for (const Screen& s : play_screens()) {
        if (s.name.rfind("message log", 0) != 0) continue;
        logs++;
        s.open();
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        engc_keys::Box frame{1e9, 1e9, -1e9, -1e9};
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (!engc_keys::is_icon(q))
                for (const engc_keys::Box& l : engc_keys::marks_on_screen(q, "line"))
                    frame = {std::min(frame.x0, l.x0), std::min(frame.y0, l.y0), std::max(frame.x1, l.x1), std::max(frame.y1, l.y1)};
        const double unit_y = 1080.0 / 272, page_x = 16 * 4, page_y = 99 * unit_y;
        EXPECT_TRUE(frame.x0 < page_x && frame.y0 < page_y && frame.x1 > 1920 - page_x && frame.y1 > page_y + 40 * unit_y)
            << s.name << ": no frame's lines round the page (they span " << frame.x0 << "," << frame.y0 << " to "
            << frame.x1 << "," << frame.y1 << ")";
        const double keys_foot = 24 * unit_y;   // the row of keys along the screen's top
        for (const engc_keys::Glyph& g : engc_keys::g_glyphs)
            if (g.at.y0 > keys_foot && !(g.at.x0 >= frame.x0 && g.at.x1 <= frame.x1 && g.at.y0 >= frame.y0 && g.at.y1 <= frame.y1))
                ADD_FAILURE() << s.name << ": the letter \"" << g.text << "\" at " << g.at.x0 << "," << g.at.y0
                              << " stands outside the log's frame";
        bool named = false;
        for (const engc_keys::TextWord& w : engc_keys::text_words())
            named = named || (w.text == "Message log" && w.at.y0 > frame.y0 && w.at.y1 < page_y && w.at.x0 > frame.x0);
        EXPECT_TRUE(named) << s.name << ": no \"Message log\" heads the frame above the page";
    }
    EXPECT_EQ(logs, 2) << "the log in both layouts";
}

// The message log marks the page its jump takes: on every log screen, the place of the page it
// shows (its text laid from (16, 99), a line of the page's font high, across to the frame's right
// letters' room) stands on one band drawn behind it, that leaves the log's name above it and the
// row of keys out.
TEST_F(engc_keys_check, the_message_log_marks_the_page_its_jump_takes) {
    int logs = 0;
    for (const Screen& s : play_screens()) {
        if (s.name.rfind("message log", 0) != 0) continue;
        s.open();
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        logs++;
        const double unit_y = 1080.0 / 272;
        const engc_keys::Box page{16 * 4.0, 99 * unit_y, 456 * 4.0, 115 * unit_y};
        engc_keys::Box heading{0, 0, 0, 0};
        for (const engc_keys::TextWord& w : engc_keys::text_words())
            if (w.text == "Message log") heading = w.at;
        ASSERT_LT(heading.x0, heading.x1) << s.name << ": no \"Message log\" heads the log";
        const engc_keys::Fill* band = nullptr;
        for (const engc_keys::Fill& f : engc_keys::g_fills)
            if (f.at.x0 <= page.x0 && f.at.x1 >= page.x1 && f.at.y0 <= page.y0 && f.at.y1 >= page.y1 && f.at.y0 > 24 * unit_y &&
                !f.at.overlaps(heading))
                band = &f;
        EXPECT_NE(band, nullptr) << s.name << ": no band under the page the jump takes (" << engc_keys::g_fills.size()
                                 << " fills drawn)";
    }
    EXPECT_EQ(logs, 2) << "the log in both layouts";
}

// The in-game menu's Replay as a player takes it: A on it fades the menu out into the scene the
// game registers for it, where the story's chart of nodes stands with its keys (its node seen) and
// waits for the player; its B goes back to the menu. Opened from the menu, the chart's way back is
// the menu, and a jump it confirms goes on in the play scene.
TEST_F(engc_keys_check, the_menu_s_replay_opens_the_story_s_chart_and_its_b_goes_back) {
    CSceneHandler replay = nullptr;
    for (int k = 0; k < kP2SceneHandlers; k++)
        if (p2_data().scene_handlers[k].id == 11) replay = p2_data().scene_handlers[k].handler;
    ASSERT_NE(replay, nullptr) << "the game registers scene 11";
    menu_at();
    engc_handlers_init();   // the menu and scene 11 with the game's handlers, the others noted
    engc_register_handler(4, cscene_menu_step);
    engc_register_handler(11, replay);
    for (int other : {1, 2, 3, 5, 6, 7, 8, 10, 12, 13}) engc_register_handler(other, noted<0>);
    engc_handlers.current = cscene_menu_step;
    engc_handlers.current_id = 4;
    engc_handlers.started = 1;
    cchart_screen_reset();
    cscr_system_start();
    std::vector<node_chart_build::Node> n(3);
    n[1].id = 1, n[1].cell_x = 10, n[1].cell_y = 4, n[1].event_id = 1, n[1].seen_flag = 101;
    n[2].id = 2, n[2].cell_x = 14, n[2].cell_y = 4, n[2].event_id = 2, n[2].seen_flag = 102;
    n[1].links[0] = {2, 0, 0};
    engc_raise_flag(101);
    const node_chart_build::Bytes chart = node_chart_build::file(n);
    cscene_anim_clear();
    cscene_anim_set_data(1, heap_copy(chart), chart.size());
    cscene_anim_index_data();
    cscene_menu.cursor = 7;
    engc_keys::clear_draws();
    frame_with(0, 0, 0);
    bool named = false;
    for (const engc_keys::TextWord& w : engc_keys::text_words()) named = named || w.text == "Replay";
    ASSERT_TRUE(named) << "the menu lists Replay";
    frame_with(1ull << 0, 0, 0);   // A
    for (int f = 0; f < 90 && engc_handlers.current_id == 4; f++) frame_with(0, 0, 0);
    ASSERT_EQ(engc_handlers.current_id, 11) << "A on Replay leaves the menu for scene 11";
    for (int f = 0; f < 60; f++) frame_with(0, 0, 0);
    EXPECT_EQ(engc_handlers.current_id, 11) << "scene 11 stands and waits for the player (it does not hand back)";
    EXPECT_EQ(cchart_node_count(), 3) << "it shows the story's chart";
    EXPECT_EQ(cchart_screen.return_handler_id, 4) << "its way back is the menu";
    EXPECT_GT(cchart_screen.nodes ? cchart_screen.nodes[1]->state : 0, 0) << "the node seen is shown";
    EXPECT_EQ(cchart_screen.nodes ? cchart_screen.nodes[2]->state : 1, 0) << "the node not seen is not";
    engc_keys::clear_draws();
    frame_with(0, 0, 0);
    std::map<std::string, std::string> says;
    for (const engc_keys::Shown& k : engc_keys::shown_keys()) says[k.key] = k.label;
    EXPECT_EQ(says["B"], "Back") << "the chart names its way back";
    frame_with(1ull << 1, 0, 0);   // B
    for (int f = 0; f < 90 && engc_handlers.current_id == 11; f++) frame_with(0, 0, 0);
    EXPECT_EQ(engc_handlers.current_id, 4) << "B on the chart goes back to the menu";
}

// The collection's grid: R moves the cursor ten places down its column, among the markers the
// grid already shows; a key named for a page there would promise markers it does not bring.
TEST_F(engc_keys_check, the_collection_grid_names_its_jump_of_ten_as_no_page) {
    collection_at(1);
    cscene_collection.cursor = 2;
    engc_keys::clear_draws();
    frame_with(0, 0, 0);
    std::string word;
    for (const Shown& k : engc_keys::shown_keys())
        if (k.key == "R") word = k.label;
    frame_with(1ull << 7, 0, 0);
    EXPECT_EQ(cscene_collection.cursor, 12) << "R moves the cursor ten places";
    EXPECT_EQ(cscene_collection.cursor / 20, 2 / 20) << "within its column";
    EXPECT_FALSE(word.empty()) << "the grid names no R";
    EXPECT_NE(word, "Page") << "the grid names R a page, where its markers stay as they are";
}

}  // namespace

namespace {

// The scenario select's status badge of the entry under the cursor, read off the icon sheet where
// it is cut: a listed entry the player has not started is one to play, not a locked one; one read
// to its end is done.
TEST_F(engc_keys_check, the_scenario_select_badge_says_what_the_player_did) {
    const struct {
        bool started;
        int32_t progress;
        const char* badge;
    } cases[] = {{false, 0, "not played"}, {true, 0, "started"}, {true, 40, "under way"},
                 {true, 90, "far on"},     {true, 97, "nearly"},  {true, 100, "done"}};
    for (const auto& c : cases) {
        select_at(1, 2);
        cscene_scenario_select.entries[2].status_flag = 71;
        cscene_scenario_select.entries[2].progress_var = 3;
        engc_write_flag(71, c.started);
        engc_set_var(3, c.progress);
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        std::vector<std::string> words;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (q.texture == "engc/select_icons.tex" && q.texels.x1 - q.texels.x0 == 4 * 128)
                for (const glyph_trace::CellWord& w : engc_keys::cells().find(q.texture)->words)
                    if (q.texels.holds_centre_of(engc_keys::box_of(w))) words.push_back(w.text);
        EXPECT_EQ(words, std::vector<std::string>{c.badge}) << (c.started ? "started, progress " : "not started, progress ")
                                                            << c.progress;
    }
}

// The scenario select's icons as a player sees them: each entry's icon and its unplayed badge
// (every entry new, the first under the cursor; two entries, and a full row of eight) stand whole inside the screen,
// their ink 2 units (8 pixels) in from its edges, and the badge lies clear of the icon's ink. A
// picture's ink is its opaque regions, else its whole cell.
TEST_F(engc_keys_check, the_scenario_select_icons_stand_inside_the_screen_clear_of_their_badge) {
    for (const int entries : {2, 8}) {
        select_at(1, 2);
        CScenarioSelect& S = cscene_scenario_select;
        for (int i = 2; i < 2 + entries; i++) {
            S.available[i] = 1;
            S.entries[i].id = (uint8_t)i;
            engc_keys::picture(&S.pictures[i], "engc/scenario02.tex");
        }
        S.available_count = (int16_t)entries;
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        const glyph_trace::Picture* sheet = engc_keys::cells().find("engc/select_icons.tex");
        ASSERT_NE(sheet, nullptr);
        std::vector<engc_keys::Box> icons, badges;
        for (const engc_keys::Quad& q : engc_keys::g_quads) {
            if (q.texture != "engc/select_icons.tex" || q.texels.y0 >= 4 * 48) continue;
            std::vector<engc_keys::Box> ink;
            for (const glyph_trace::CellMark& m : sheet->solid)
                if (engc_keys::box_of(m).overlaps(q.texels)) ink.push_back(engc_keys::on_screen(q, engc_keys::box_of(m)));
            if (ink.empty()) ink.push_back(q.at);
            const bool badge = q.texels.x0 >= 4 * 96;
            for (const engc_keys::Box& b : ink) {
                (badge ? badges : icons).push_back(b);
                EXPECT_TRUE(b.x0 >= 8 && b.y0 >= 8 && b.x1 <= 1920 - 8 && b.y1 <= 1080 - 8)
                    << entries << " entries: the " << (badge ? "badge" : "icon") << "'s ink at " << b.x0 << "," << b.y0
                    << " to " << b.x1 << "," << b.y1 << " stands at the screen's edge";
            }
        }
        EXPECT_EQ(badges.size() >= (size_t)entries && icons.size() >= (size_t)entries, true) << entries << " entries drawn";
        for (const engc_keys::Box& b : badges)
            for (const engc_keys::Box& i : icons)
                EXPECT_FALSE(b.overlaps(i)) << entries << " entries: the badge at " << b.x0 << "," << b.y0 << " lies over the icon at "
                                            << i.x0 << "," << i.y0 << " to " << i.x1 << "," << i.y1;
    }
}

}  // namespace

namespace {

// The title's two-item menus (the start menu with its second item locked and open, the side menu):
// each item is reachable (the cursor stands on it, or a key moves the cursor onto it) or drawn
// dimmed, never lit while no key reaches it.
TEST_F(engc_keys_check, a_title_menu_item_no_key_reaches_stands_dimmed) {
    struct Menu {
        const char* name;
        int16_t phase;
        bool second;
    };
    for (const Menu& m : {Menu{"the start menu", kTitleStart, false}, Menu{"the start menu with its second item", kTitleStart, true},
                          Menu{"the side menu", kTitleSide, false}}) {
        auto cursor = [&] { return m.phase == kTitleStart ? ctitle.start_cursor : ctitle.side_cursor; };
        title_at(m.phase, 0, 0, m.second);
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        std::set<int> reached = {cursor()};
        std::map<int, std::vector<uint32_t>> colours;   // by item, the colours of its tiles
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if ((q.texture == "engc/title_menu.tex" || q.texture == "engc/title_menus.tex") && q.at.y0 > 4 * 170 &&
                q.at.y0 < 4 * 180)
                colours[q.at.x0 < 4 * 200 ? 0 : 1].push_back(q.colour);
        for (const engc_keys::Key& k : engc_keys::keys()) {
            if (std::string(k.name) == "B" || std::string(k.name) == "A") continue;   // they leave the menu
            title_at(m.phase, 0, 0, m.second);
            frame_with(0, 0, 0);
            frame_with(k.bit, 0, 0);
            if (ctitle.phase == m.phase) reached.insert(cursor());
        }
        ASSERT_EQ(colours.size(), 2u) << m.name << ": both items drawn";
        for (const auto& [item, cs] : colours)
            for (const uint32_t c : cs)
                EXPECT_EQ(engc_keys::grey(c), !reached.count(item))
                    << m.name << ": item " << item << (reached.count(item) ? " is reached by a key" : " no key reaches")
                    << " and stands " << (engc_keys::grey(c) ? "dimmed" : "lit");
    }
}

// The title's picture viewer at every scroll step: each of its key row's icons and letters stands
// on an opaque plate between the row and the picture (no band of the picture shows through the
// row).
TEST_F(engc_keys_check, the_picture_viewer_s_keys_stand_on_their_own_plate_at_every_step) {
    for (int step = 0; step <= 26; step++) {
        title_at(kTitleViewer);
        ctitle_scroll_step = step;
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        float picture_z = 1e9f;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (q.texture == "engc/title_view.tex") picture_z = std::min(picture_z, q.z);
        ASSERT_LT(picture_z, 1e9f) << "step " << step << ": the picture is drawn";
        auto on_plate = [&](const engc_keys::Box& b, float z) {
            for (double y = b.y0 + 1; y < b.y1; y += 4)
                for (double x = b.x0 + 1; x < b.x1; x += 4) {
                    bool under = false;
                    for (const engc_keys::Fill& f : engc_keys::g_fills)
                        under = under || ((f.colour >> 24) >= 250 && f.z > z && f.z < picture_z && x >= f.at.x0 &&
                                          x <= f.at.x1 && y >= f.at.y0 && y <= f.at.y1);
                    if (!under) return false;
                }
            return true;
        };
        int checked = 0;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (engc_keys::is_icon(q) && q.at.y0 > 4 * 230) {
                checked++;
                EXPECT_TRUE(on_plate(q.at, q.z)) << "step " << step << ": the key icon at " << q.at.x0 << "," << q.at.y0
                                                 << " stands on the picture";
            }
        for (const engc_keys::Glyph& g : engc_keys::g_glyphs)
            if (g.at.y0 > 4 * 230) {
                checked++;
                EXPECT_TRUE(on_plate(g.at, 4780)) << "step " << step << ": the letter \"" << g.text << "\" at " << g.at.x0
                                                  << "," << g.at.y0 << " stands on the picture";
            }
        EXPECT_GE(checked, 8) << "step " << step << ": the row's icons and letters";
    }
}

// The title's menus as one opens from another: on every frame of the switch each menu's row of keys
// stands at the light its tiles are drawn at (both come and go together), and the menu opened takes
// no key until it stands whole (its tiles at full light, the other menu's gone).
TEST_F(engc_keys_check, a_title_menu_s_keys_fade_with_it_and_it_takes_none_until_it_stands) {
    struct Switch {
        const char* what;
        int16_t from;
        const char* key;
        int16_t to;
    };
    const Switch switches[] = {
        {"the main menu's A to the start menu", kTitleMain, "A", kTitleStart},
        {"the main menu's X to the side menu", kTitleMain, "X", kTitleSide},
        {"the start menu's B back to the main menu", kTitleStart, "B", kTitleMain},
        {"the side menu's B back to the main menu", kTitleSide, "B", kTitleMain},
    };
    const auto bit = [](const char* name) {
        for (const engc_keys::Key& k : engc_keys::keys())
            if (std::string(k.name) == name) return k.bit;
        return (uint64_t)0;
    };
    // The main menu's tiles stand from 161 units down, the two-item menus' from 175; the main
    // menu's keys on its strip at the foot, the others' above the tiles.
    enum { kMain, kTwo };
    const auto menu_of_tile = [](const engc_keys::Quad& q) {
        if (q.texture != "engc/title_menu.tex" && q.texture != "engc/title_menus.tex") return -1;
        return q.at.y0 < 4 * 170 ? (int)kMain : (int)kTwo;
    };
    const auto menu_of_keys = [](double y) { return y > 4 * 200 ? (int)kMain : (int)kTwo; };
    // The switch's key pressed, then n frames with none; the draws are the last frame's.
    const auto reach = [&](const Switch& s, int n) {
        title_at(s.from);
        frame_with(0, 0, 0);
        frame_with(bit(s.key), 0, 0);
        for (int i = 0; i < n; i++) {
            if (i == n - 1) engc_keys::clear_draws();
            frame_with(0, 0, 0);
        }
    };
    for (const Switch& s : switches) {
        int taken = 0;   // frames on which a key did something
        for (int n = 1; n <= 14; n++) {
            reach(s, n);
            ASSERT_EQ(ctitle.phase, s.to) << s.what;
            std::map<int, std::set<uint32_t>> tiles, keys;   // each menu's tiles' and keys' alphas
            for (const engc_keys::Quad& q : engc_keys::g_quads) {
                if (menu_of_tile(q) >= 0 && (q.colour >> 24)) tiles[menu_of_tile(q)].insert(q.colour >> 24);
                if (engc_keys::is_icon(q) && (q.colour >> 24)) keys[menu_of_keys(q.at.y0)].insert(q.colour >> 24);
            }
            for (const engc_keys::Glyph& g : engc_keys::g_glyphs)
                if (g.colour >> 24) keys[menu_of_keys(g.at.y0)].insert(g.colour >> 24);
            const int to = s.to == kTitleMain ? kMain : kTwo, other = 1 - to;
            for (const int m : {kMain, kTwo}) {
                const char* name = m == kMain ? "the main menu" : "the two-item menu";
                EXPECT_EQ(keys[m], tiles[m]) << s.what << ", frame " << n << ": " << name << "'s keys at the alphas "
                                             << (keys[m].empty() ? 0u : *keys[m].begin()) << " .. "
                                             << (keys[m].empty() ? 0u : *keys[m].rbegin()) << " (" << keys[m].size()
                                             << "), its tiles at " << (tiles[m].empty() ? 0u : *tiles[m].begin()) << " ("
                                             << tiles[m].size() << ")";
            }
            const bool stands = tiles[to] == std::set<uint32_t>{255} && tiles[other].empty();
            reach(s, n);
            frame_with(0, 0, 0);
            const std::string still = title_state();
            for (const engc_keys::Key& k : engc_keys::keys()) {
                reach(s, n);
                frame_with(k.bit, 0, 0);
                const bool did = title_state() != still;
                taken += did;
                if (!stands) {
                    EXPECT_FALSE(did) << s.what << ": " << k.name << " on frame " << n + 1
                                      << ", before the menu stands, takes it to " << title_state() << " from " << still;
                }
            }
        }
        EXPECT_GT(taken, 0) << s.what << ": a key the menu takes, once it stands";
    }
}

}  // namespace

namespace {

// The name entry's marks beside what they mark: the slot mark at the edit position lets the
// letter in the slot show (no opaque texel of its picture lies over the letter), and the chosen
// tab's brackets stand round its label, their ink 1 to 8 units clear of it.
TEST_F(engc_keys_check, the_name_entry_marks_let_their_items_show) {
    name_entry_at();
    engc_keys::clear_draws();
    frame_with(0, 0, 0);
    // The letter at the edit position (slot 2, 'R'), and the quads over it.
    const engc_keys::Glyph* letter = nullptr;
    for (const engc_keys::Glyph& g : engc_keys::g_glyphs)
        if (g.text == "R" && g.at.x0 >= 4 * (28 * 2 + 28) && g.at.x0 < 4 * (28 * 3 + 28)) letter = &g;   // in slot 2
    ASSERT_NE(letter, nullptr) << "the name's third letter is drawn";
    const double cx = (letter->at.x0 + letter->at.x1) / 2, cy = (letter->at.y0 + letter->at.y1) / 2;
    int over = 0;
    for (const engc_keys::Quad& q : engc_keys::g_quads) {
        if (!(cx >= q.at.x0 && cx < q.at.x1 && cy >= q.at.y0 && cy < q.at.y1) || !engc_keys::cells().find(q.texture)) continue;
        over++;
        // The letter's centre in the quad's texels.
        const double u = q.texels.x0 + (cx - q.at.x0) / (q.at.x1 - q.at.x0) * (q.texels.x1 - q.texels.x0);
        const double v = q.texels.y0 + (cy - q.at.y0) / (q.at.y1 - q.at.y0) * (q.texels.y1 - q.texels.y0);
        for (const glyph_trace::CellMark& m : engc_keys::cells().find(q.texture)->solid) {
            const engc_keys::Box b = engc_keys::box_of(m);
            EXPECT_FALSE(u >= b.x0 && u < b.x1 && v >= b.y0 && v < b.y1)
                << "an opaque region of " << q.texture << " lies over the letter at the edit position";
        }
    }
    EXPECT_EQ(over, 1) << "the slot mark stands at the edit position";

    // The chosen tab (page 0, "ABC"): its label's glyphs, and the bracket quads beside them.
    double label0 = 1e9, label1 = -1e9;
    for (const engc_keys::Glyph& g : engc_keys::g_glyphs)
        if (std::abs(g.at.y0 - engc_keys::g_glyphs.front().at.y0) < 1e9 && g.at.x0 >= 4 * 236 && g.at.x0 < 4 * 276 &&
            std::string("ABC").find(g.text) != std::string::npos && g.at.y0 < 4 * 30) {
            label0 = std::min(label0, g.at.x0 + 4 * 4 * 0.9);   // the ink starts after the left bearing
            label1 = std::max(label1, g.at.x0 + 4 * 11 * 0.9);  // and ends its advance on
        }
    ASSERT_LT(label0, label1) << "the tab's label is drawn";
    std::vector<std::pair<std::string, double>> brackets;   // kind, its ink's edge next to the label
    for (const engc_keys::Quad& q : engc_keys::g_quads) {
        const glyph_trace::Picture* p = engc_keys::cells().find(q.texture);
        if (!p) continue;
        for (const glyph_trace::CellMark& m : p->marks)
            if ((m.kind == "bracket_left" || m.kind == "bracket_right") && engc_keys::box_of(m).overlaps(q.texels)) {
                const double sx = (q.at.x1 - q.at.x0) / (q.texels.x1 - q.texels.x0);
                brackets.push_back({m.kind, m.kind == "bracket_left" ? q.at.x0 + (m.r - q.texels.x0) * sx
                                                                     : q.at.x0 + (m.l - q.texels.x0) * sx});
            }
    }
    int beside = 0;
    for (const auto& [kind, edge] : brackets) {
        if (edge < 4 * 200 || edge > 4 * 300) continue;   // the grid cursor's brackets stand lower left
        const double gap = kind == "bracket_left" ? label0 - edge : edge - label1;
        EXPECT_GE(gap, 4 * 1) << kind << " on its label";
        EXPECT_LE(gap, 4 * 8) << kind << " " << gap / 4 << " units from its label";
        beside++;
    }
    EXPECT_EQ(beside, 2) << "a bracket either side of the chosen tab";
}

// A grid cell that holds no character gives none: picking it leaves the letter at the edit
// position.
TEST_F(engc_keys_check, picking_an_empty_grid_cell_keeps_the_name) {
    name_entry_at();
    cscene_name_entry.grid_x = 8, cscene_name_entry.grid_y = 5;   // past the 58 characters of page 0
    frame_with(0, 0, 0);                                            // the grid takes the cell's character
    ASSERT_EQ(cscene_name_entry.cell_char, 0);
    frame_with(1ull << 0, 0, 0);   // A
    std::string name;
    for (int i = 0; i < 5; i++) name += (char)cscene_name_entry.name[i];
    EXPECT_EQ(name, std::string("MIRA") + '\0');
    EXPECT_EQ(cscene_name_entry.cursor, 2) << "the edit position stays";
}

}  // namespace

namespace {

// The settings' inputs page is where the play scene's keys that change with the settings are
// named: the label above each slot names the input the play scene takes that slot's action from
// (slot 0 Y, 1 Minus, 2 to 5 the stick tilted up, right, down and left, 6 L, 7 R), in either
// layout (in the six-slot one L and R stay the log's).
TEST_F(engc_keys_check, the_inputs_page_names_the_input_of_each_slot) {
    const char* const kInputs[8] = {"Y", "Minus", "Tilt up", "Tilt right", "Tilt down", "Tilt left", "L", "R"};
    for (uint8_t six : {0, 1}) {
        settings_at(3, 0);
        cscene_settings.layout_flag = six;
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        const std::vector<engc_keys::TextWord> words = engc_keys::text_words();
        const CSettingsData& d = cscene_settings_data();
        for (int s = 0; s < (six ? 6 : 8); s++) {
            // The slot's place on the screen, in pixels; its label is the nearest words above it.
            const double x = (240 + d.slots[s][0]) * 4.0, y = (136 + d.slots[s][1]) * 1080.0 / 272.0;
            std::string label;
            double best = 1e9;
            for (const engc_keys::TextWord& w : words) {
                const double cx = (w.at.x0 + w.at.x1) / 2, dy = y - w.at.y0;
                if (dy > 6 * 1080.0 / 272.0 && dy < 24 * 1080.0 / 272.0 && std::abs(cx - x) < 40 * 4.0 && std::abs(cx - x) + dy < best)
                    best = std::abs(cx - x) + dy, label = w.text;
            }
            EXPECT_EQ(label, kInputs[s]) << (six ? "six" : "eight") << " slots: the label of slot " << s;
        }
    }
}

}  // namespace

namespace {

// The inputs page's highlight stands round its slot's word: on every slot of either layout, at the
// pulse's smallest, middle and largest, the box's centre lies 1 unit right of the word's (the
// page's own bias), give or take the unit that the word's place and the box's edges are cut to.
// The word is laid by the fixture's own bearings (its letters' ink stands half a gap inside the
// pen on either side, so the pen's span is centred on the ink) and drawn 2 units right of where
// it is laid.
TEST_F(engc_keys_check, the_inputs_page_highlight_centres_its_word) {
    static const std::string kFixture = fixture_content::engc::glyph_bearings(QUIL_FIXTURE_FONT);
    uint8_t* table = (uint8_t*)gmem_alloc(kFixture.size());
    memcpy(table, kFixture.data(), kFixture.size());
    engc_set_glyph_bearings1(table, kFixture.size());
    constexpr double kP = 0.6;   // the slots' size step -4
    const auto bearing = [](const std::string& letter, int k) {
        const size_t at = kEngcBearingHeader + 2 * (size_t)engc_part_glyph_index((uint8_t)letter[0], ' ') + k;
        return at < kFixture.size() ? (double)(int8_t)kFixture[at] : 0.0;
    };
    int checked = 0;
    for (uint8_t six : {0, 1})
        for (int s = 0; s < (six ? 6 : 8); s++)
            for (float pulse : {48.0f, 84.0f, 123.0f}) {
                settings_at(3, 0);
                CSettingsScene& S = cscene_settings;
                S.layout_flag = six, S.slot_cursor = (int16_t)s, S.pulse = pulse;
                engc_keys::clear_draws();
                frame_with(0, 0, 0);
                const CSettingsData& d = cscene_settings_data();
                const std::string where = std::string(six ? "six" : "eight") + " slots, slot " + std::to_string(s) +
                                          ", pulse " + std::to_string((int)pulse);
                std::vector<engc_keys::Fill> boxes;
                for (const engc_keys::Fill& f : engc_keys::g_fills)
                    if (f.colour == 0x804040FFu) boxes.push_back(f);
                ASSERT_EQ(boxes.size(), 1u) << where;
                const engc_keys::Box& box = boxes[0].at;
                // The word's glyphs: those on the slot's line inside the box.
                const double y = (136 + d.slots[s][1]) * 1080.0 / 272.0;
                double start = 1e9, end = -1e9;
                std::string word;
                for (const engc_keys::Glyph& g : engc_keys::g_glyphs) {
                    if (std::abs(g.at.y0 - y) > 12 || g.at.x0 < box.x0 - 40 || g.at.x0 > box.x1) continue;
                    const double left = bearing(g.text, 0) * kP, advance = (24 - bearing(g.text, 0) - bearing(g.text, 1)) * kP;
                    const double pen = g.at.x0 / 4.0 + left;
                    start = std::min(start, pen), end = std::max(end, pen + advance);
                    word += g.text;
                }
                std::string name;   // the choice's one-byte letters, their filler blanks apart
                for (const char* c = d.choices[S.slots[s] % 11]; c[0]; c += 2) name += c[0];
                EXPECT_EQ(word, name) << where;
                ASSERT_FALSE(word.empty()) << where;
                const double word_centre = (start + end) / 2 + 2, box_centre = (box.x0 + box.x1) / 8.0;
                EXPECT_LE(std::abs(box_centre - word_centre - 1), 1.0)
                    << where << ": \"" << word << "\" spans " << start + 2 << " to " << end + 2 << " units, its box "
                    << box.x0 / 4 << " to " << box.x1 / 4;
                checked++;
            }
    printf("engc keys: %d highlights checked\n", checked);
}

// The letters stand on the middle of their line, where the screens lay the brackets, key discs,
// wedges and bars round a text: a text at y in a size step's percent p has a line 24 p / 100 units
// high from 2 above y (font 1) or ending 27 below y (font 0), and the host draws a glyph's cell at
// three quarters of that size, 8 pixels lower (the programs' own placement). A capital H's ink,
// read from its cell on the fixture's font page, is centred on the line's middle within a unit.
TEST_F(engc_keys_check, letters_stand_on_the_middle_of_their_line) {
    const fixture_draw::GlyphCell h = fixture_font::unit_cell(fixture_font::unit_faces_of(QUIL_FIXTURE_FONT), {'H', 'H'});
    int first = -1, last = -1;
    for (int r = 0; r < h.h; r++)
        for (int c = 0; c < h.w; c++)
            if (h.at(c, r) >= 128) {
                if (first < 0) first = r;
                last = r;
            }
    ASSERT_GE(first, 0) << "the page's H has no ink";
    int checked = 0;
    for (int font : {0, 1})
        for (int step : {0, -1, -2, -3, -4}) {
            engc_keys::clear_draws();
            const int32_t y = 100;
            if (font == 1) engc_part_text_draw(100, y, 4800, "H ", 0, step, p2_data().parts.colour_default, 0);
            else engc_part_text_draw_font0(100, y, 4800, "H ", 0, step, 0, p2_data().parts.colour_default, 4);
            ASSERT_EQ(engc_keys::g_glyphs.size(), 1u) << "font " << font << ", step " << step;
            const engc_keys::Glyph& g = engc_keys::g_glyphs[0];
            const double size = engc_part_size_percent(step) * 24 / 100;   // the line, in units
            const double line_top = font == 1 ? y - 2 : y + 27 - size;
            const double middle = (line_top + size / 2) * screen_scale_y;
            const double cell = 0.75 * g.size, top = g.at.y0 + 8;
            const double ink = top + (first + last + 1) / 2.0 * cell / h.h;
            EXPECT_LE(std::abs(ink - middle), screen_scale_y)
                << "font " << font << ", step " << step << ": the capitals' middle at pixel " << ink
                << ", the line's middle at " << middle << " (" << (ink - middle) / screen_scale_y << " units off)";
            checked++;
        }
    printf("engc keys: %d text lines checked\n", checked);
}

// The music room's hints of A and B (pictures, each a disc and its word) read as the room's row
// of keys: stopped, paused and playing, each hint's word is as tall as the row's letter cells
// (within a tenth; a glyph's cell is three quarters of its size).
TEST_F(engc_keys_check, the_music_room_hints_read_as_its_row_of_keys) {
    for (const uint8_t mode : {1, 2, 3}) {
        music_at(mode);
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        double cell = 0;
        for (const engc_keys::Glyph& g : engc_keys::g_glyphs)
            if (g.at.y0 > 900) cell = std::max(cell, 0.75 * g.size);
        ASSERT_GT(cell, 0) << "mode " << (int)mode << ": the row's words";
        int hints = 0;
        for (const engc_keys::Quad& q : engc_keys::g_quads) {
            if (q.texture != "engc/music_parts.tga" || q.at.y0 < 900) continue;
            for (const engc_keys::TextWord& w : engc_keys::picture_words(q)) {
                if (!engc_keys::key_of(w.text).empty()) continue;
                hints++;
                const double h = w.at.y1 - w.at.y0;
                EXPECT_NEAR(h, cell, cell / 10) << "mode " << (int)mode << ": \"" << w.text << "\" is " << h
                                                << " px tall, the row's letter cells " << cell;
            }
        }
        EXPECT_EQ(hints, 2) << "mode " << (int)mode << ": A's hint and B's";
    }
}

// Every key icon shows its whole disc: each style drawn at the size steps the screens use reads
// from its texture a region that holds every icon it touches whole (none cut at its ring).
TEST_F(engc_keys_check, every_key_icon_is_drawn_whole) {
    int seen = 0;
    for (int32_t style = 0; style < kP2UiStyles; style++)
        for (int32_t step : {-3, -2, -1, 0}) {
            engc_keys::clear_draws();
            engc_part_draw_style_glyph(style, 100, 100, 4800, step, p2_data().parts.colour_default, 4);
            for (const engc_keys::Quad& q : engc_keys::g_quads) {
                const glyph_trace::Picture* p = engc_keys::cells().find(q.texture);
                if (!p) continue;
                for (const glyph_trace::CellMark& m : p->marks) {
                    const engc_keys::Box b = engc_keys::box_of(m);
                    if (m.kind != "icon" || !b.overlaps(q.texels)) continue;
                    seen++;
                    EXPECT_TRUE(b.x0 >= q.texels.x0 && b.y0 >= q.texels.y0 && b.x1 <= q.texels.x1 && b.y1 <= q.texels.y1)
                        << "style " << style << " at step " << step << " draws texels " << q.texels.x0 << ","
                        << q.texels.y0 << " to " << q.texels.x1 << "," << q.texels.y1 << " of " << q.texture
                        << ", cutting its icon " << b.x0 << "," << b.y0 << " to " << b.x1 << "," << b.y1;
                }
            }
        }
    EXPECT_GE(seen, 4 * 15) << "the styles' icons are found on their textures";
}

}  // namespace

namespace {

// One name for one mode: the quick menu's key that turns the automatic advance on names the mode
// as the badge it turns on does.
TEST_F(engc_keys_check, the_quick_menu_names_the_mode_as_its_badge_does) {
    play_to(3, false);
    cscene_play.state = kPlayQuickMenu;
    cscene_play.quick_level = kPlayMenuFadeFrames;
    engc_keys::clear_draws();
    frame_with(0, 0, 0);
    std::string label;
    for (const Shown& k : engc_keys::shown_keys())
        if (k.key == "A") label = k.label;
    ASSERT_FALSE(label.empty()) << "the quick menu names A";
    frame_with(1ull << 0, 0, 0);   // A
    std::set<std::string> badges;
    for (int f = 0; f < 30; f++) {
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        for (const engc_keys::Quad& q : engc_keys::g_quads) {
            const glyph_trace::Picture* p = engc_keys::cells().find(q.texture);
            if (!p || q.alpha == 0) continue;
            for (const glyph_trace::CellMark& m : p->marks)
                if (m.kind == "indicator" && engc_keys::box_of(m).holds_centre_of(q.texels))
                    for (const glyph_trace::CellWord& w : p->words)
                        if (q.texels.holds_centre_of(engc_keys::box_of(w))) badges.insert(w.text);
        }
    }
    ASSERT_EQ(badges.size(), 1u) << "A turns one badge on";
    auto lower = [](std::string s) {
        for (char& c : s) c = (char)tolower((unsigned char)c);
        return s;
    };
    const std::string first = label.substr(0, label.find(' '));
    EXPECT_EQ(lower(first), lower(*badges.begin())) << "A says \"" << label << "\", its badge \"" << *badges.begin() << "\"";
}

}  // namespace

namespace {

// A popup's row of keys is its own: no box the screen draws in front of the popup (a script's
// panel where the tour shows its band, under the popup's box) stands over one of its icons.
TEST_F(engc_keys_check, a_popup_s_keys_stand_clear_of_a_panel_in_front_of_it) {
    engc_part_popup_close();
    play_to(2, false, kQuestionStory);
    until_asking();
    static const uint8_t kWhiteFull[4] = {255, 255, 255, 255};
    engc_part_panel_show(0, 0, 1);
    engc_part_panel_move(0, 112, 191, 100, 0);
    engc_part_panel_set_size(0, 256, 44, 0);
    engc_part_panel_set_colour(0, kWhiteFull, 0);
    engc_keys::clear_draws();
    frame_with(0, 0, 0, true);
    engc_part_panels_draw(1);
    int icons = 0;
    for (const engc_keys::Quad& q : engc_keys::g_quads) {
        if (!engc_keys::is_icon(q)) continue;
        icons++;
        for (const engc_keys::Box& icon : engc_keys::marks_on_screen(q, "icon"))
            for (const engc_keys::Quad& o : engc_keys::g_quads) {
                if (o.z >= q.z) continue;
                std::vector<engc_keys::Box> ink = engc_keys::marks_on_screen(o, "line");
                for (const engc_keys::Box& f : engc_keys::marks_on_screen(o, "fill")) ink.push_back(f);
                for (const engc_keys::Box& b : ink)
                    if (b.overlaps(icon))
                        ADD_FAILURE() << "the key icon at " << icon.x0 << "," << icon.y0 << " to " << icon.x1 << ","
                                      << icon.y1 << " (depth " << q.z << ") lies under " << o.texture << " at " << b.x0
                                      << "," << b.y0 << " to " << b.x1 << "," << b.y1 << " (depth " << o.z << ")";
            }
    }
    EXPECT_GE(icons, 4) << "the popup's row shows its keys";
    engc_part_panel_hide(0);
    engc_part_popup_close();
}

}  // namespace

namespace {

// The load and delete pages with no save say that there is none, and stay until their key is
// pressed; that key closes the page.
TEST_F(engc_keys_check, a_list_with_no_save_says_so_until_its_key) {
    for (int32_t mode : {0, 2}) {
        save_empty_at(mode);
        for (int f = 0; f < 120; f++) {
            engc_keys::pad(0);
            engc_handlers_frame();
            gutil_task_run(0, 80);
        }
        engc_keys::clear_draws();
        frame_with(0, 0, 0, true);
        std::string said;
        for (const engc_keys::TextWord& w : engc_keys::text_words()) said += w.text + "|";
        EXPECT_NE(said.find("No saved game."), std::string::npos) << "mode " << mode << " shows: " << said;
        // Its keys stand under it, their row centred on the screen as the notice is, not at the
        // screen's corner: "Back" within 30 units below the notice's words, its icons before it.
        const engc_keys::TextWord* notice = nullptr;
        const engc_keys::TextWord* back = nullptr;
        const std::vector<engc_keys::TextWord> words = engc_keys::text_words();
        for (const engc_keys::TextWord& w : words) {
            if (w.text == "No saved game.") notice = &w;
            if (w.text == "Back") back = &w;
        }
        ASSERT_TRUE(notice && back) << "mode " << mode << " shows: " << said;
        double row_left = back->at.x0;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (q.texture.rfind("engc/ui", 0) == 0 && q.at.x1 <= back->at.x0 && q.at.x1 > back->at.x0 - 240 &&
                q.at.y1 > back->at.y0 && q.at.y0 < back->at.y1)
                row_left = std::min(row_left, q.at.x0);
        EXPECT_GT(back->at.y0, notice->at.y0) << "mode " << mode;
        EXPECT_LT(back->at.y0 - notice->at.y0, 30 * 1080.0 / 272) << "mode " << mode << ": the keys far below the notice";
        EXPECT_LE(std::abs((row_left + back->at.x1) / 2 - 960), 40)
            << "mode " << mode << ": the keys' row from pixel " << row_left << " to " << back->at.x1;
        EXPECT_LT(engc_handlers.pending_id, 0) << "mode " << mode << ": the page stays while nothing is pressed";
        frame_with(1ull << 0, 0, 0, true);   // A
        for (int f = 0; f < 60 && engc_handlers.pending_id < 0; f++) frame_with(0, 0, 0, true);
        EXPECT_GE(engc_handlers.pending_id, 0) << "mode " << mode << ": A closes the page";
    }
}

}  // namespace

namespace {

// The frame's words: the glyphs of a row put together, parted by a blank of half a glyph, a disc
// or a drawn line between them, each with its glyphs' colour (whether they differ).
struct DrawnWord {
    engc_keys::TextWord word;
    uint32_t colour;
    bool mixed = false;
};
std::vector<DrawnWord> drawn_words() {
    std::vector<DrawnWord> words;
    const engc_keys::Glyph* last = nullptr;
    for (const engc_keys::Glyph& g : engc_keys::g_glyphs) {
        bool same = last && std::abs(g.at.y0 - last->at.y0) < 1 && g.at.x0 > last->at.x0 &&
                    g.at.x0 - last->at.x1 <= 0.5 * last->size;
        for (const engc_keys::Box& l : engc_keys::g_lines)
            if (same && l.x1 - l.x0 < 4 && l.x0 >= last->at.x0 && l.x1 <= g.at.x0 + 2 && l.y0 < g.at.y1 && g.at.y0 < l.y1)
                same = false;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (same && engc_keys::is_icon(q) && q.at.x0 >= last->at.x0 && q.at.x1 <= g.at.x0 + 8 && q.at.y0 < g.at.y1 &&
                g.at.y0 < q.at.y1)
                same = false;
        if (same) {
            DrawnWord& w = words.back();
            w.word.text += engc_keys::half_width(g.text), w.word.at.x1 = g.at.x1;
            w.mixed = w.mixed || (g.colour & 0xFFFFFF) != (w.colour & 0xFFFFFF);
        } else {
            words.push_back({{g.at, engc_keys::half_width(g.text)}, g.colour});
        }
        last = &g;
    }
    return words;
}

// The word a key disc stands with: a word centred under (or over) it, else the first word on its
// row after it and the discs beside it, 16 units on at most. Null for none.
const DrawnWord* word_with(const engc_keys::Quad& disc, const std::vector<DrawnWord>& words) {
    constexpr double u = 4;   // pixels a unit
    const double cx = (disc.at.x0 + disc.at.x1) / 2, cy = (disc.at.y0 + disc.at.y1) / 2;
    for (const DrawnWord& w : words) {
        const engc_keys::TextWord& t = w.word;
        const double tx = (t.at.x0 + t.at.x1) / 2, ty = (t.at.y0 + t.at.y1) / 2;
        if (std::abs(tx - cx) < 3 * u && std::abs(ty - cy) < 24 * u && std::abs(ty - cy) > 2 * u) return &w;
    }
    double edge = disc.at.x1;
    for (bool grew = true; grew;) {
        grew = false;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (engc_keys::is_icon(q) && q.at.x0 > edge - 2 * u && q.at.x0 < edge + 8 * u && q.at.x1 > edge &&
                q.at.y0 < disc.at.y1 && disc.at.y0 < q.at.y1)
                edge = q.at.x1, grew = true;
    }
    const DrawnWord* best = nullptr;
    for (const DrawnWord& w : words) {
        const engc_keys::TextWord& t = w.word;
        if (t.at.y0 < disc.at.y1 && disc.at.y0 < t.at.y1 && t.at.x0 >= edge - 2 * u && t.at.x0 - edge <= 16 * u &&
            (!best || t.at.x0 < best->word.at.x0))
            best = &w;
    }
    return best;
}
std::string word_of_disc(const engc_keys::Quad& disc) {
    const std::vector<DrawnWord> words = drawn_words();
    const DrawnWord* w = word_with(disc, words);
    return w ? w->word.text : "";
}

// Every key disc of the name entry stands with its word, and the word is what the key does there:
// on each page, in an open category's list and with cancelling refused, each disc's word is one
// of its key's words below, and pressing a key whose word says a step (Prev, Next) or Erase or
// Back does it (the edit position from 2, the page from 1, the name "MIRA", the list open). The
// list takes no page keys: there L and R stand grey with their own words, and no row names them.
TEST_F(engc_keys_check, every_name_entry_key_disc_stands_with_the_word_of_what_it_does) {
    const std::map<std::string, std::set<std::string>> words_of = {
        {"+", {"Prev", "Slot"}}, {"X", {"Next", "Slot"}}, {"L", {"Prev", "Page"}}, {"R", {"Next", "Page"}},
        {"up", {"Move"}},        {"down", {"Move"}},      {"left", {"Move"}},      {"right", {"Move"}},
        {"Y", {"Cancel"}},       {"-", {"Done"}},         {"A", {"Pick"}},         {"B", {"Erase"}}};
    struct View {
        const char* name;
        int page, list, cancel;
    };
    const View views[] = {{"page 0", 0, 0, 1}, {"page 1", 1, 0, 1}, {"page 2", 2, 0, 1}, {"the category grid", 3, 0, 1},
                          {"a category's list", 3, 1, 1}, {"page 1, cancelling refused", 1, 0, 0}};
    auto open = [](const View& v) {
        name_entry_at();
        NameEntryParams& P = cscene_name_entry;
        P.page = P.shown_page = (uint8_t)v.page;
        P.allow_cancel = (uint8_t)v.cancel;
        if (v.list) P.list_mode = 1, P.category = 3, P.list_rows = 2, P.list_x = P.list_y = 0;
        frame_with(0, 0, 0);
    };
    auto name = [] {
        std::string s;
        for (int i = 0; i < 8 && cscene_name_entry.name[i]; i++) s += (char)cscene_name_entry.name[i];
        return s;
    };
    for (const View& v : views) {
        open(v);
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        struct Disc {
            std::string key, word;
            double x, y;
        };
        std::vector<Disc> discs;
        for (const engc_keys::Quad& q : engc_keys::g_quads) {
            if (!engc_keys::is_icon(q)) continue;
            for (const engc_keys::TextWord& w : engc_keys::picture_words(q))
                if (!engc_keys::key_of(w.text).empty())
                    discs.push_back({engc_keys::key_of(w.text), word_of_disc(q), q.at.x0 / 4, q.at.y0 / 4});
        }
        for (const Disc& d : discs) {
            std::set<std::string> allowed = words_of.at(d.key);
            if (d.key == "B" && v.list) allowed = {"Back"};
            if ((d.key == "L" || d.key == "R") && v.list) allowed = {"Prev", "Next"};   // grey, under their discs
            EXPECT_TRUE(allowed.count(d.word))
                << v.name << ": the " << d.key << " disc at (" << d.x << ", " << d.y << ") stands with \"" << d.word << "\"";
            uint64_t bit = 0;
            for (const engc_keys::Key& k : engc_keys::keys())
                if (d.key == k.name) bit = k.bit;
            // What the word says, pressed on the screen set up afresh.
            open(v);
            const NameEntryParams& P = cscene_name_entry;
            if (!v.list) cscene_name_entry.page = cscene_name_entry.shown_page = 1;
            frame_with(bit, 0, 0);
            // L and R stand grey while a category's list is open, which takes only the directions.
            const bool slot = d.key == "+" || d.key == "X", page = !v.list && (d.key == "L" || d.key == "R");
            std::string did;
            if (d.word == "Prev" && slot) did = P.cursor == 1 ? "" : "the edit position is " + std::to_string(P.cursor);
            if (d.word == "Next" && slot) did = P.cursor == 3 ? "" : "the edit position is " + std::to_string(P.cursor);
            if (d.word == "Prev" && page) did = P.page == 0 ? "" : "the page is " + std::to_string(P.page);
            if (d.word == "Next" && page) did = P.page == 2 ? "" : "the page is " + std::to_string(P.page);
            if (d.word == "Erase") did = name() == "MIA" ? "" : "the name is " + name();
            if (d.word == "Back") did = P.list_mode == 0 ? "" : "the list stays open";
            EXPECT_EQ(did, "") << v.name << ": " << d.key << " (\"" << d.word << "\")";
        }
        EXPECT_GE(discs.size(), 12u) << v.name << ": the discs of the name row, the tabs, the key row and the legend";
    }
}

// The name entry's A on every cell of every page (the three grids, the category grid) and of a
// category's list: it stands lit where pressing it picks something (a letter, the preset, a
// category's list) and grey where it does nothing (a blank cell).
TEST_F(engc_keys_check, the_name_entry_offers_a_only_on_a_cell_it_picks) {
    struct View {
        int page, rows, list;
    };
    int lit = 0, greyed = 0;
    for (const View& v : {View{0, 9, 0}, View{1, 9, 0}, View{2, 8, 0}, View{3, 5, 0}, View{3, 2, 1}})
        for (int y = 0; y < v.rows; y++)
            for (int x = 0; x < (v.list ? 15 : 10); x++) {
                auto open = [&] {
                    name_entry_at();
                    NameEntryParams& P = cscene_name_entry;
                    P.page = P.shown_page = (uint8_t)v.page;
                    if (v.list) P.list_mode = 1, P.category = 3, P.list_rows = 2, P.list_x = x, P.list_y = y;
                    else P.grid_x = x, P.grid_y = y;
                    frame_with(0, 0, 0);   // the grid takes the cell under its cursor
                };
                open();
                engc_keys::clear_draws();
                frame_with(0, 0, 0);
                bool shown = false, offered = false;
                for (const Shown& k : engc_keys::shown_keys())
                    if (k.key == "A") shown = true, offered = offered || !k.grey;
                const std::string before = name_entry_state();
                frame_with(1ull << 0, 0, 0);
                const bool acts = name_entry_state() != before;
                (offered ? lit : greyed)++;
                EXPECT_TRUE(shown) << "page " << v.page << (v.list ? " list" : "") << " cell " << x << "," << y << ": A is named";
                EXPECT_EQ(offered, acts) << "page " << v.page << (v.list ? " list" : "") << " cell " << x << "," << y
                                         << ": A stands " << (offered ? "lit" : "grey") << " and "
                                         << (acts ? "picks" : "does nothing");
            }
    EXPECT_GT(lit, 0);
    EXPECT_GT(greyed, 0) << "the grids have blank cells";
}

// The name's letters stand centred in their slots whatever their width: a one-byte letter (as a
// list or a grid gives it, narrower than the full-width letters the slots are laid for) has its
// ink's middle where a full-width letter's cell has its middle: a one-byte cell's width (half a
// full-width cell) past where a letter drawn at the slot's x starts, within a unit and a half (a
// letter stands on whole units, its measure rounds its ink). The ink is read from the letter's
// cell on the fixture's font page.
TEST_F(engc_keys_check, the_name_s_letters_stand_centred_in_their_slots) {
    // The letters measured by the fixture's own bearings, as the game loads them.
    static const std::string kFixture = fixture_content::engc::glyph_bearings(QUIL_FIXTURE_FONT);
    for (void (*set)(void*, uint64_t) : {engc_set_glyph_bearings0, engc_set_glyph_bearings1}) {
        uint8_t* table = (uint8_t*)gmem_alloc(kFixture.size());
        memcpy(table, kFixture.data(), kFixture.size());
        set(table, kFixture.size());
    }
    const auto& faces = fixture_font::unit_faces_of(QUIL_FIXTURE_FONT);
    for (const char* name : {"MIRA", "Wil.", "jOTm"}) {
        name_entry_at();
        NameEntryParams& P = cscene_name_entry;
        for (int i = 0; i < 4; i++) P.name[i] = (uint16_t)(uint8_t)name[i];
        P.cursor = 4;
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        for (int i = 0; i < 4; i++) {
            const engc_keys::Glyph* letter = nullptr;
            for (const engc_keys::Glyph& g : engc_keys::g_glyphs)
                if (g.text == std::string(1, name[i]) && g.at.y0 > 4 * 15 && g.at.y0 < 4 * 50 && g.at.x0 > 4 * (28 * i + 20) &&
                    g.at.x0 < 4 * (28 * i + 48))
                    letter = &g;
            ASSERT_NE(letter, nullptr) << name << ": slot " << i << "'s letter is drawn";
            const fixture_draw::GlyphCell c = fixture_font::unit_cell(faces, {(uint64_t)(uint8_t)name[i], (uint32_t)(uint8_t)name[i]});
            const double cell_w = letter->at.x1 - letter->at.x0;
            const double ink = letter->at.x0 + (c.x + c.width / 2.0) * cell_w / c.w;
            // The slot's cell: where a letter drawn at the slot's x starts, twice a one-byte cell wide.
            engc_keys::g_glyphs.clear();
            cscene_ops().code(28 * i + 32, 23, 4800, 'M', 0, 0);
            ASSERT_EQ(engc_keys::g_glyphs.size(), 1u);
            const double middle = engc_keys::g_glyphs[0].at.x0 + cell_w;
            engc_keys::clear_draws();
            frame_with(0, 0, 0);
            EXPECT_LE(std::abs(ink - middle), 6.0) << name << ": slot " << i << " ('" << name[i] << "'): its ink's middle at "
                                                   << ink << ", the slot's at " << middle << " (pixels)";
        }
    }
}

// Every key's word reads in the colour of its row's words: on each screen, the words the key
// icons stand with (beside or under them), by their row, in the colour that the row's lit keys'
// words have (a row of grey keys alone: the screen's lit keys' words). A grey key's word (a row
// that waits, a key refused) reads in its disc's tone, grey, no lighter than the disc, but where a
// lit disc of its key shares it. The name
// entry's Cancel and Pick, refused, may read grey as their discs do, but in no other hue.
TEST_F(engc_keys_check, every_key_s_word_reads_in_the_colour_of_its_row_s_words) {
    std::vector<Screen> screens = play_screens();
    for (std::vector<Screen> (*more)() :
         {title_screens, scene_screens, save_screens, popup_screens, chart_screens, node_chart_screens})
        for (Screen& s : more()) screens.push_back(s);
    screens.push_back({"name entry with cancelling refused",
                       [] {
                           name_entry_at();
                           cscene_name_entry.allow_cancel = 0;
                       },
                       name_entry_state, 0, 0, {}, {}});
    screens.push_back({"name entry on the preset's cell with no preset",
                       [] {
                           name_entry_at();
                           NameEntryParams& P = cscene_name_entry;
                           P.allow_preset = 0, P.grid_x = P.grid_y = 8;
                       },
                       name_entry_state, 0, 0, {}, {}});
    const std::map<std::string, std::set<std::string>> apart = {{"name entry with cancelling refused", {"Cancel"}},
                                                                {"name entry on the preset's cell with no preset", {"Pick"}}};
    // A colour with no hue: its channels within 16 of each other.
    auto is_grey = [](uint32_t c) {
        const int r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
        return std::max({r, g, b}) - std::min({r, g, b}) <= 16;
    };
    auto rgb = [](uint32_t c) {
        char b[16];
        snprintf(b, sizeof b, "#%02X%02X%02X", c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
        return std::string(b);
    };
    int words_seen = 0, greys = 0;
    for (const Screen& s : screens) {
        s.open();
        engc_keys::clear_draws();
        frame_with(0, s.sx, s.sy, s.tasks);
        const std::vector<DrawnWord> words = drawn_words();
        struct KeyWord {
            std::string key;
            bool grey;
            const DrawnWord* word;
            uint32_t disc;
        };
        std::vector<KeyWord> keyed;
        for (const engc_keys::Quad& q : engc_keys::g_quads) {
            if (!engc_keys::is_icon(q)) continue;
            for (const engc_keys::TextWord& w : engc_keys::picture_words(q))
                if (!engc_keys::key_of(w.text).empty())
                    if (const DrawnWord* d = word_with(q, words)) keyed.push_back({w.text, engc_keys::grey(q.colour), d, q.colour});
        }
        const auto kept = apart.count(s.name) ? apart.at(s.name) : std::set<std::string>{};
        // The lit keys' words of the row of k, else of the screen: their colour.
        auto lit_colour = [&](const KeyWord& k, bool row) -> const KeyWord* {
            for (const KeyWord& o : keyed)
                if (!o.grey && !kept.count(o.word->word.text) &&
                    (!row || std::abs(o.word->word.at.y0 - k.word->word.at.y0) < 0.25 * (k.word->word.at.y1 - k.word->word.at.y0)))
                    return &o;
            return nullptr;
        };
        for (const KeyWord& k : keyed) {
            words_seen++, greys += k.grey;
            const std::string& text = k.word->word.text;
            EXPECT_FALSE(k.word->mixed) << s.name << ": the word \"" << text << "\" of " << k.key << " in two colours";
            if (kept.count(text)) {
                EXPECT_TRUE(!k.grey || is_grey(k.word->colour))
                    << s.name << ": the word \"" << text << "\" of the grey " << k.key << " key reads in a hue, "
                    << rgb(k.word->colour & 0xFFFFFF);
                continue;
            }
            // A word shared by a lit disc of its key (+ and X's "Slot") is the lit one's.
            const bool shared = std::any_of(keyed.begin(), keyed.end(), [&](const KeyWord& o) { return !o.grey && o.word == k.word; });
            if (k.grey && !shared) {
                // Luminance, 0.30 red + 0.59 green + 0.11 blue.
                const auto light = [](uint32_t c) { return 0.30 * (c & 0xFF) + 0.59 * (c >> 8 & 0xFF) + 0.11 * (c >> 16 & 0xFF); };
                EXPECT_TRUE(is_grey(k.word->colour) && light(k.word->colour) <= light(k.disc) + 32)
                    << s.name << ": the word \"" << text << "\" of the grey " << k.key << " key reads "
                    << rgb(k.word->colour & 0xFFFFFF) << " beside its disc's " << rgb(k.disc & 0xFFFFFF);
                continue;
            }
            const KeyWord* ref = lit_colour(k, true);
            if (!ref) ref = lit_colour(k, false);
            if (!ref) continue;
            const uint32_t mine = k.word->colour & 0xFFFFFF, theirs = ref->word->colour & 0xFFFFFF;
            EXPECT_EQ(rgb(mine), rgb(theirs))
                << s.name << ": the word \"" << text << "\" of the " << (k.grey ? "grey " : "") << k.key << " key at ("
                << k.word->word.at.x0 << ", " << k.word->word.at.y0 << ") reads in another colour than \""
                << ref->word->word.text << "\" of the " << ref->key << " key";
        }
    }
    printf("engc keys: %d key words over %zu screens, %d of grey keys\n", words_seen, screens.size(), greys);
    EXPECT_GT(greys, 0) << "no grey key's word was read";
}

}  // namespace

namespace {

// Every framed box's rim reads on the black round it: on every screen the keys are checked on,
// each piece of a frame's rim (the light line of the frame's picture) is drawn in a tint at least
// a quarter as light as white (by its luminance, 0.30 red + 0.59 green + 0.11 blue): a frame
// tinted near black (a dark blue, say) is lost on the screen, a grey one dimmed behind a question
// still reads.
TEST_F(engc_keys_check, every_frame_s_rim_reads_on_the_black_round_it) {
    std::vector<Screen> screens = play_screens();
    for (std::vector<Screen> (*more)() :
         {title_screens, scene_screens, save_screens, popup_screens, chart_screens, node_chart_screens})
        for (Screen& s : more()) screens.push_back(s);
    int rims = 0;
    for (const Screen& s : screens) {
        s.open();
        engc_keys::clear_draws();
        frame_with(0, s.sx, s.sy, s.tasks);
        std::set<std::string> told;
        for (const engc_keys::Quad& q : engc_keys::g_quads) {
            if (engc_keys::is_icon(q) || q.alpha < 16 || engc_keys::marks_on_screen(q, "line").empty()) continue;
            rims++;
            const uint32_t c = q.colour;
            const double light = 0.30 * (c & 0xFF) + 0.59 * (c >> 8 & 0xFF) + 0.11 * (c >> 16 & 0xFF);
            char b[64];
            snprintf(b, sizeof b, "#%02X%02X%02X", c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
            if (light < 64 && told.insert(b).second)
                ADD_FAILURE() << s.name << ": a frame's rim at " << q.at.x0 << "," << q.at.y0 << " is tinted " << b
                              << ": it reads faint on black";
        }
    }
    printf("engc keys: %d pieces of frames' rims over %zu screens\n", rims, screens.size());
    EXPECT_GT(rims, 0) << "no frame's rim was read";
}

// The message log marks which page it shows of how many: the newest of them all as it opens, one
// older after its older key, the newest again after its newer key, in either layout.
TEST_F(engc_keys_check, the_message_log_marks_its_page_of_how_many) {
    for (bool alt : {false, true}) {
        const std::string layout = alt ? "the alternate layout" : "the normal layout";
        const uint64_t older = alt ? 1ull << 6 : 1ull << 13, newer = alt ? 1ull << 10 : 1ull << 15;   // L, +; up, down
        play_to(5, alt);
        cscene_play_do_action(7);
        log_settle();
        const std::string newest = log_page_mark();
        int shown = 0, pages = 0;
        ASSERT_EQ(sscanf(newest.c_str(), "Page %d of %d", &shown, &pages), 2) << layout << ": " << newest;
        EXPECT_GE(pages, 2) << layout;
        EXPECT_EQ(shown, pages) << layout << ": the log opens on its newest page";
        frame_with(older, 0, 0);
        log_settle();
        EXPECT_EQ(log_page_mark(), "Page " + std::to_string(pages - 1) + " of " + std::to_string(pages)) << layout << ", older";
        frame_with(newer, 0, 0);
        log_settle();
        EXPECT_EQ(log_page_mark(), newest) << layout << ", newer";
    }
}

// A held key pages the log up to its newest page and stops there: it does not run on and close
// the log, which only a fresh press of the newer key at the newest page does, in either layout.
TEST_F(engc_keys_check, a_held_newer_key_stops_at_the_log_s_newest_page) {
    for (bool alt : {false, true}) {
        const std::string layout = alt ? "the alternate layout" : "the normal layout";
        const uint64_t older = alt ? 1ull << 6 : 1ull << 13, newer = alt ? 1ull << 10 : 1ull << 15;   // L, +; up, down
        play_to(5, alt);
        cscene_play_do_action(7);
        log_settle();
        const std::string newest = log_page_mark();
        frame_with(older, 0, 0);
        log_settle();
        ASSERT_NE(log_page_mark(), newest) << layout << ": the older key turns no page";
        // The newer key held for two seconds: pressed in its first frame, then held and repeating.
        frame_with(newer, 0, 0);
        for (int f = 0; f < 120; f++) {
            PadRecord& r = gsys_pad_records[0];
            r.pressed = 0, r.held = r.repeat = newer;
            engc_handlers_frame();
        }
        log_settle();
        ASSERT_TRUE(cscr_context_in_history(0)) << layout << ": the held newer key ran past the newest page and closed the log";
        EXPECT_EQ(log_page_mark(), newest) << layout << ": the held newer key stops short of the newest page";
        frame_with(newer, 0, 0);
        log_settle();
        EXPECT_FALSE(cscr_context_in_history(0)) << layout << ": a fresh press of the newer key at the newest page keeps the log open";
    }
}

// The quick menu's rows stand one under another at one pace, whichever of them it offers: a row
// it leaves out (the log's where the log does not open, fast-forward over a choice) leaves no
// gap, on every quick menu of either layout.
TEST_F(engc_keys_check, the_quick_menu_s_rows_close_up_round_a_row_it_leaves_out) {
    const std::set<std::string> rows = {"Message log", "Auto mode", "Skip mode", "Fast-forward", "Close"};
    int menus = 0;
    for (const Screen& s : play_screens()) {
        if (s.name.rfind("quick menu", 0) != 0) continue;
        menus++;
        s.open();
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        std::vector<double> ys;
        for (const engc_keys::TextWord& w : engc_keys::text_words())
            if (rows.count(w.text)) ys.push_back(w.at.y0);
        std::sort(ys.begin(), ys.end());
        ASSERT_GE(ys.size(), 3u) << s.name << ": fewer than three rows";
        double least = 1e9, most = 0;
        for (size_t k = 1; k < ys.size(); k++)
            least = std::min(least, ys[k] - ys[k - 1]), most = std::max(most, ys[k] - ys[k - 1]);
        EXPECT_LE(most, 1.5 * least) << s.name << ": rows " << least << " px apart stand beside a gap of " << most << " px";
    }
    EXPECT_EQ(menus, 4) << "the quick menu and the one over a choice, in both layouts";
}

// The automatic mode's mark (at the screen's bottom right) goes with the page as the quick menu
// that ends the mode opens over a choice (the one place it opens in the mode; the skip mode stops
// at a choice): it stands on every frame until the menu's veil is whole, in either layout.
TEST_F(engc_keys_check, a_mode_s_mark_goes_under_the_quick_menu_s_veil) {
    // The mark's quad, at (440, 232) of the screen's 480 x 272.
    auto mark = [] {
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (q.alpha > 0 && std::abs(q.at.x0 - 440 * 4.0) < 8 && std::abs(q.at.y0 - 232 * 1080.0 / 272) < 8) return true;
        return false;
    };
    for (bool alt : {false, true}) {
        const std::string where = alt ? "the alternate layout" : "the normal layout";
        play_to(6, alt);
        cscr_context_request_wait(0);
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        if (!mark()) {
            ADD_FAILURE() << where << ": no mark stands in the mode";
            continue;
        }
        frame_with(1ull << 10, 0, 0);   // +: the quick menu
        ASSERT_EQ(cscene_play.state, kPlayQuickMenu) << where;
        for (int f = 0; cscene_play.quick_level < kPlayMenuFadeFrames / 2 && f < 20; f++) {
            engc_keys::clear_draws();
            frame_with(0, 0, 0);
            if (cscene_play.quick_level < kPlayMenuFadeFrames / 2) {
                EXPECT_TRUE(mark()) << where << ": the mark is gone at the veil's level " << (int)cscene_play.quick_level;
            }
        }
    }
}

// A choice's keys fade in as the choice comes to stand, not put up whole a few frames after it:
// from the first frame they show their icons rise in light over several frames, in either layout.
TEST_F(engc_keys_check, a_choice_s_keys_fade_in_as_it_comes_to_stand) {
    for (bool alt : {false, true}) {
        const std::string where = alt ? "the alternate layout" : "the normal layout";
        play_to(6, alt);
        std::vector<int> alphas;   // the icons' light on each frame they show
        for (int f = 0; f < 3 * kPlayMenuFadeFrames && (alphas.empty() || alphas.back() < 255); f++) {
            engc_keys::clear_draws();
            frame_with(0, 0, 0);
            int most = 0;
            for (const engc_keys::Quad& q : engc_keys::g_quads)
                if (engc_keys::is_icon(q)) most = std::max<int>(most, q.alpha);
            if (most > 0) alphas.push_back(most);
        }
        ASSERT_FALSE(alphas.empty()) << where << ": no key of the choice shows";
        std::string seen;
        for (int a : alphas) seen += " " + std::to_string(a);
        EXPECT_LT(alphas.front(), 128) << where << ": the keys come at" << seen;
        EXPECT_GE(alphas.size(), (size_t)kPlayMenuFadeFrames / 2) << where << ": the keys come at" << seen;
        EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.end())) << where << ": the keys come at" << seen;
        EXPECT_EQ(alphas.back(), 255) << where << ": the keys come at" << seen;
    }
}

// As B pauses over a choice its keys fade out with the page, not gone in one frame: from the frame
// B is taken their icons (the choice's, above the pause's own key) fall in light over several
// frames to nothing.
TEST_F(engc_keys_check, a_choice_s_keys_fade_out_as_b_pauses) {
    play_to(6, false);
    const auto light = [] {   // the choice's icons' light this frame (0: none shows)
        int most = 0;
        for (const engc_keys::Quad& q : engc_keys::g_quads)
            if (engc_keys::is_icon(q) && q.at.y1 < 800) most = std::max<int>(most, q.alpha);
        return most;
    };
    int before = 0;
    for (int f = 0; f < 3 * kPlayMenuFadeFrames && before < 255; f++) {
        engc_keys::clear_draws();
        frame_with(0, 0, 0);
        before = light();
    }
    ASSERT_EQ(before, 255) << "the choice's keys never stand whole";
    std::vector<int> alphas;
    for (int f = 0; f < 3 * kPlayMenuFadeFrames; f++) {
        engc_keys::clear_draws();
        frame_with(f == 0 ? 1ull << 1 : 0, 0, 0);   // B
        alphas.push_back(light());
        if (alphas.back() == 0) break;
    }
    ASSERT_EQ(cscene_play.state, kPlayPause) << "B did not pause over the choice";
    std::string seen;
    for (int a : alphas) seen += " " + std::to_string(a);
    EXPECT_GE(alphas.size(), (size_t)kPlayMenuFadeFrames / 2) << "the keys go at" << seen;
    EXPECT_TRUE(std::is_sorted(alphas.rbegin(), alphas.rend())) << "the keys go at" << seen;
    EXPECT_EQ(alphas.back(), 0) << "the keys go at" << seen;
}

// Every way out of the message log fades it to black before the page it goes to stands: closing,
// the newer key at its newest page and the jump each let the screen darken over several frames
// (the log drawn under it) and leave the log only once the screen is black, in either layout.
TEST_F(engc_keys_check, every_way_out_of_the_message_log_fades_it_out) {
    struct Way {
        const char* name;
        uint64_t normal, alt;
    };
    const Way ways[] = {{"the close key", 1ull << 1, 1ull << 1},
                        {"the newer key at the newest page", 1ull << 15, 1ull << 10},
                        {"the jump key", 1ull << 0, 1ull << 0}};
    for (bool alt : {false, true})
        for (const Way& w : ways) {
            const std::string where = std::string(w.name) + (alt ? ", the alternate layout" : ", the normal layout");
            play_to(5, alt);
            cscene_play_do_action(7);
            for (int k = 0; k < 40; k++) {
                engc_keys::pad(0);
                engc_handlers_frame();
                engc_fade_step(&engc_fade);
            }
            ASSERT_EQ(cscene_play.state, kPlayLog) << where << ": the log does not stand";
            ASSERT_LT(engc_fade.colour[3], 1.0f) << where << ": the log stands under black";
            frame_with(alt ? w.alt : w.normal, 0, 0);
            engc_fade_step(&engc_fade);
            int between = 0;   // frames the log stands part dark
            float last = 0;
            for (int f = 0; f < 60 && cscene_play.state == kPlayLog; f++) {
                const float a = engc_fade.colour[3];
                EXPECT_GE(a, last) << where << ": the screen lightens again at frame " << f;
                last = a;
                if (a > 0 && a < 255) between++;
                engc_keys::pad(0);
                engc_handlers_frame();
                engc_fade_step(&engc_fade);
            }
            EXPECT_NE(cscene_play.state, kPlayLog) << where << ": the log does not close";
            EXPECT_GE(last, 255.0f) << where << ": the log goes before the screen is black";
            EXPECT_GE(between, kPlayMenuFadeFrames / 2) << where << ": the log goes in " << between << " part dark frames";
        }
}

// The settings' value picker opens on the slot it edits: for every slot of either layout, A opens
// it with its pointer on the slot's own choice, and its frame stands clear of the slot's word and
// of the label above it, which show beside it.
TEST_F(engc_keys_check, the_value_picker_opens_on_its_slot_s_choice_clear_of_the_slot) {
    const CSettingsData& d = cscene_settings_data();
    const double ux = 4.0, uy = 1080.0 / 272.0;
    int opened = 0;
    for (uint8_t six : {0, 1})
        for (int s = 0; s < (six ? 6 : 8); s++) {
            settings_at(3, 0);
            CSettingsScene& S = cscene_settings;
            S.layout_flag = six, S.slot_cursor = (int16_t)s;
            frame_with(1ull << 0, 0, 0);   // A
            const std::string where = std::string(six ? "six" : "eight") + " slots, slot " + std::to_string(s);
            ASSERT_EQ(S.state, 4) << where << ": A opens no picker";
            opened++;
            // Read once it stands: its pointer drawn whole.
            engc_keys::Box frame{1e9, 1e9, -1e9, -1e9}, pointer{0, 0, 0, 0};
            for (int k = 0; k < 40; k++) {
                engc_keys::clear_draws();
                frame_with(0, 0, 0);
                frame = {1e9, 1e9, -1e9, -1e9}, pointer = {0, 0, 0, 0};
                bool whole = false;
                for (const engc_keys::Quad& q : engc_keys::g_quads) {
                    for (const engc_keys::Box& l : engc_keys::marks_on_screen(q, "line"))
                        frame = {std::min(frame.x0, l.x0), std::min(frame.y0, l.y0), std::max(frame.x1, l.x1), std::max(frame.y1, l.y1)};
                    for (const engc_keys::Box& p : engc_keys::marks_on_screen(q, "pointer")) pointer = p, whole = q.alpha == 255;
                }
                if (whole) break;
            }
            ASSERT_LT(frame.x0, frame.x1) << where << ": no picker's frame";
            std::string name;   // the slot's choice, its one-byte letters
            for (const char* c = d.choices[S.slots[s] % 11]; c[0]; c += 2) name += c[0];
            // The slot's word, centred on its place, and its label, 14 units above it: each about
            // a letter high (the slots' size step -4), as wide as a choice's longest name.
            const double x = (240 + d.slots[s][0]) * ux, y = (136 + d.slots[s][1]) * uy;
            const engc_keys::Box slot{x - 40 * ux, (136 + d.labels[s][1]) * uy, x + 40 * ux, y + 16 * uy};
            EXPECT_FALSE(slot.overlaps(frame)) << where << ": the picker's frame (" << frame.x0 << "," << frame.y0 << " to "
                                               << frame.x1 << "," << frame.y1 << ") stands over the slot and its label ("
                                               << slot.x0 << "," << slot.y0 << " to " << slot.x1 << "," << slot.y1 << ")";
            std::string at;   // the word level with the pointer, after it
            const double mid = (pointer.y0 + pointer.y1) / 2;
            for (const engc_keys::TextWord& w : engc_keys::text_words())
                if (w.at.x0 >= pointer.x1 - 8 && w.at.x0 < pointer.x1 + 40 && std::abs((w.at.y0 + w.at.y1) / 2 - mid) < 10 * uy)
                    at = w.text;
            EXPECT_EQ(at, name) << where << ": the pointer stands by another choice than the slot's";
        }
    EXPECT_EQ(opened, 14);
}

}  // namespace

// The settings' applied notice holds the page while it grows and shrinks: on every frame of its
// opening and of its closing no key stands lit (the page's row waits behind it, grey, until the
// notice has gone; the notice's own key comes once it stands whole) and the page takes none (down
// moves no row).
TEST_F(engc_keys_check, the_settings_page_s_keys_wait_for_its_notice_to_go) {
    for (const uint8_t state : {7, 1})
        for (int32_t level = 1; level < kSettingsNoticeFrames; level++) {
            const std::string where = std::string(state == 7 ? "opening" : "closing") + " at " + std::to_string(level);
            settings_at(state, 0);
            cscene_settings.notice = (uint8_t)(state == 7 ? level - 1 : level + 1);   // the frame steps it on
            engc_keys::clear_draws();
            frame_with(1ull << 15, 0, 0);
            std::string named;
            for (const engc_keys::Shown& k : engc_keys::shown_keys())
                if (!k.grey) named += " " + k.key + " \"" + k.label + "\"";
            EXPECT_EQ(named, "") << where;
            EXPECT_EQ(cscene_settings.row, 0) << where << ": down moved the page's row";
        }
}
