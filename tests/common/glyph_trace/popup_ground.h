// A popup stands over the screen it came over: while a popup, notice, question, dialog or window
// (a box of such a kind, smaller than the screen, with something drawn in it) stands, what lies
// outside it is still drawn (pictures, fills, frames' lines and letters that belong to no box
// inside it; a dark fill over the whole screen, a veil, dims what is drawn and is not itself a
// screen, and a fill of one colour over the whole screen is its ground, not a screen). A popup with
// less than a hundredth of the screen drawn outside it has lost what it stood over; so has one
// that leaves less than half of what stood outside its place on the frame before it came. Judged
// once the popup has stood for kSettled frames, told once per popup's place while it stands. A
// window it came over (another popup's box, outside its own) keeps its items: one that showed
// letters or pictures in it the frame before and stands with none once it has settled is told.
// And from a popup's first frame to its last (as its box grows and shrinks), every box it came
// over (a panel or grid: the largest box round them but its own, a popup's window judged as
// above; the screen itself for what lies in no box, a hint or a list's pointer) keeps the letters
// and pictures its box does
// not reach within kClear of the screen's height (a text it reaches may go whole, as its rim would
// cut it; a key row stays, faint): one drawn there the frame before it came and
// drawn no more, while that box still stands (its frame drawn, or it had none) and shows nothing
// it did not (its content not written anew), is told once per box while the popup stands (one
// that comes with a window not there before comes with a new screen; one left out on the popup's
// last frame, the screen moving on as it goes, is not; nor is a key row where another key row
// comes, outside the popup, naming the keys of what came). A popup that comes within kChain
// frames of another's going (a notice after its question) came over what that one did, but for a
// key row gone between them with the screen that moved on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/scene.h"
#include "tests/common/glyph_trace/veil.h"

namespace popup_ground {

using glyph_trace::Area;

constexpr int kSettled = 6;           // frames a popup stands before it is judged
constexpr double kGround = 0.01;      // the share of the screen outside it that must be drawn
constexpr double kKept = 0.5;         // the share of what stood outside it before it came
constexpr double kClear = 0.03;       // an item this far (a share of the height) from its box is clear of it
constexpr const char* kScreen = "screen";   // the window of the pieces in no box
constexpr int kChain = 30;            // a popup this few frames after another went follows it

// A piece of a frame seen, and the box it belongs to.
struct Piece {
    Area at;
    uint32_t box;
    bool item = false;   // a letter or a picture
    uint32_t text = 0;   // a letter's text
    int alpha = 255;
    std::string look = "";   // a picture's: its name and the part of it drawn
};
// A picture that turns or pulses where it stands: drawn now from the same part of its picture,
// its middle within kTurned of the screen's height of where it stood.
constexpr double kTurned = 0.02;
inline bool turned_in_place(const Piece& was, const std::vector<Piece>& now, double h) {
    if (was.look.empty()) return false;
    for (const Piece& p : now)
        if (p.look == was.look && std::abs((p.at.x0 + p.at.x1) - (was.at.x0 + was.at.x1)) / 2 <= kTurned * h &&
            std::abs((p.at.y0 + p.at.y1) - (was.at.y0 + was.at.y1)) / 2 <= kTurned * h)
            return true;
    return false;
}
// An item fading out as a popup came (under half its alpha) may go while it stands.
constexpr int kFadingOut = 128;

// screen_own: where the findings of the screen's own items and its key rows go (by default with the others).
inline std::vector<std::string> on_nothing(const std::string& trace, int* judged, std::string* why,
                                           std::vector<std::string>* screen_own = nullptr) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    std::map<std::string, int> stood, stood_before;   // each popup's place, and for how many frames
    std::vector<Piece> last;                          // the pieces of the frame before
    std::set<std::string> kinds_before;               // the kinds of popup that stood on it
    std::map<std::string, std::vector<Piece>> came_over;   // each standing popup kind's screen before it came
    std::map<std::string, bool> new_screen;                 // and whether it came with a new screen
    std::map<std::string, bool> chained;                    // and whether it followed another
    std::map<std::string, std::set<std::string>> rows_last; // the key rows on the frame before it came
    struct Pending {
        std::string kind, finding;
        bool own;   // of the screen's own items
    };
    std::vector<Pending> pending, told_before;   // a screen left out, by popup kind
    std::vector<Piece> calm;   // the last frame kChain frames or more clear of any popup
    int since = kChain + 1;    // frames since a popup stood
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        stood_before.swap(stood);
        stood.clear();
        const double screen = (double)f.w * f.h;
        if (screen <= 0) return;
        // What the frame shows: no veil, nor a fill over the whole screen.
        std::vector<Piece> pieces;
        for (const glyph_trace::Quad& q : f.quads)
            if (q.alpha >= glyph_trace::kSeen) {
                char look[200];
                snprintf(look, sizeof look, "%s %.1f %.1f %.1f %.1f", q.name.c_str(), q.tx0, q.ty0, q.tx1, q.ty1);
                pieces.push_back({glyph_trace::placed(q), q.box, true, 0, q.alpha, look});
            }
        for (const glyph_trace::Fill& r : f.fills) {
            const bool whole = r.x0 <= 0.5 && r.y0 <= 0.5 && r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5;
            if ((int)(r.colour >> 24) >= glyph_trace::kSeen && !whole) pieces.push_back({{r.x0, r.y0, r.x1, r.y1}, r.box});
        }
        for (const glyph_trace::Fill& l : f.lines)   // a line as a stroke 2 pixels wide
            if ((int)(l.colour >> 24) >= glyph_trace::kSeen)
                pieces.push_back({{std::min(l.x0, l.x1) - 1, std::min(l.y0, l.y1) - 1, std::max(l.x0, l.x1) + 1,
                                   std::max(l.y0, l.y1) + 1},
                                  l.box});
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.inked() && g.alpha >= glyph_trace::kSeen)
                pieces.push_back({{g.x0, g.y0, g.x1, g.y1}, g.box, true, g.text, g.alpha});
        // The boxes of popups with something seen in them.
        std::set<uint32_t> popups;
        const auto popup = [&](uint32_t id) {
            const auto b = reader.boxes.find(id);
            if (b == reader.boxes.end() || !glyph_trace::over_screen(b->second.kind)) return false;
            const Area a{b->second.x0, b->second.y0, b->second.x1, b->second.y1};
            return a.area() < 0.9 * screen;
        };
        for (const Piece& p : pieces)
            if (p.box && popup(p.box)) popups.insert(p.box);
        const auto place_of_box = [&](uint32_t w) {
            const glyph_trace::Box& o = reader.boxes[w];
            return o.kind + " " + glyph_trace::rect(o.x0, o.y0, o.x1, o.y1);
        };
        const auto spot = [](const Area& a) {
            return glyph_trace::rect(std::round(a.x0), std::round(a.y0), std::round(a.x1), std::round(a.y1));
        };
        std::set<std::string> items_now, framed_now;   // where items stand now; the boxes with a frame drawn
        if (!popups.empty())
            for (const Piece& p : pieces) {
                if (p.item) items_now.insert(spot(p.at));
                else if (p.box && reader.boxes.count(p.box)) framed_now.insert(place_of_box(p.box));
            }
        std::set<std::string> kinds;
        // One that follows another (a notice after its question) came over what that one did.
        const std::vector<Piece>& base = since > 0 && since <= kChain ? calm : last;
        for (const uint32_t id : popups) {
            const std::string& kind = reader.boxes[id].kind;
            kinds.insert(kind);
            if (kinds_before.count(kind)) continue;
            came_over[kind] = base;   // a popup of this kind came anew: its places are told again
            // Following another, the key rows that went with the screen between them are not its.
            chained[kind] = &base != &last;
            rows_last[kind].clear();
            for (const Piece& p : last)
                if (p.box && reader.boxes.count(p.box) && reader.boxes[p.box].kind == "key_row")
                    rows_last[kind].insert(place_of_box(p.box));
            // One that comes with a window of another kind not there before comes with a new screen.
            std::set<std::string> windows_before;
            for (const Piece& p : base)
                if (p.box && popup(p.box)) windows_before.insert(place_of_box(p.box));
            bool with = false;
            for (const uint32_t other : popups)
                with = with || (reader.boxes[other].kind != kind && !windows_before.count(place_of_box(other)));
            new_screen[kind] = with;
            for (auto t = told.begin(); t != told.end();) t = t->rfind(kind + " ", 0) == 0 ? told.erase(t) : std::next(t);
        }
        for (const uint32_t id : popups) {
            const glyph_trace::Box& b = reader.boxes[id];
            const Area box{b.x0, b.y0, b.x1, b.y1};
            const std::string place = b.kind + " " + glyph_trace::rect(box.x0, box.y0, box.x1, box.y1);
            const auto before = stood_before.find(place);
            const int frames = stood[place] = before == stood_before.end() ? 1 : before->second + 1;
            // What is drawn outside it, of what belongs to no box inside it.
            const auto inside = [&](uint32_t other) {
                if (other == id) return true;
                const auto o = reader.boxes.find(other);
                return o != reader.boxes.end() && o->second.x0 >= box.x0 - 2 && o->second.y0 >= box.y0 - 2 &&
                       o->second.x1 <= box.x1 + 2 && o->second.y1 <= box.y1 + 2;
            };
            // The boxes it came over: their items clear of it, drawn before and not now.
            if (!new_screen[b.kind]) {
                const double clear = kClear * f.h;
                std::map<std::string, int> kept, gone, beside;   // beside: gone from outside its box (a row's cursor)
                std::map<std::string, Area> first;   // each window's first item gone
                std::set<std::string> framed;
                std::set<uint32_t> reached;   // texts it reaches: they may go whole
                std::set<uint32_t> boxes;     // the boxes it came over, less any over the whole screen
                std::set<std::string> rows;   // the key rows among them
                for (const Piece& p : came_over[b.kind]) {
                    const Area near{p.at.x0 - clear, p.at.y0 - clear, p.at.x1 + clear, p.at.y1 + clear};
                    if (p.text && glyph_trace::meet(near, box).area() > 0) reached.insert(p.text);
                    const auto o = reader.boxes.find(p.box);
                    if (p.box && !inside(p.box) && o != reader.boxes.end() &&
                        (o->second.x1 - o->second.x0) * (o->second.y1 - o->second.y0) < 0.9 * screen)
                        boxes.insert(p.box);
                }
                // A piece's window: the largest of those boxes that holds its own.
                const auto window_of = [&](uint32_t of) {
                    const glyph_trace::Box& a = reader.boxes[of];
                    uint32_t w = of;
                    double most = 0;
                    for (const uint32_t o : boxes) {
                        const glyph_trace::Box& c = reader.boxes[o];
                        const double size = (c.x1 - c.x0) * (c.y1 - c.y0);
                        if (c.x0 <= a.x0 + 2 && c.y0 <= a.y0 + 2 && c.x1 >= a.x1 - 2 && c.y1 >= a.y1 - 2 && size > most)
                            w = o, most = size;
                    }
                    return w;
                };
                std::map<std::string, Area> at;   // each window's place
                std::set<std::string> before;      // where items stood before it came
                for (const Piece& p : came_over[b.kind])
                    if (p.item) before.insert(spot(p.at));
                for (const Piece& p : came_over[b.kind]) {
                    // What belongs to no box is the screen's own: its items judged as a window's.
                    const bool own = !p.box && p.item;
                    if (!own && !boxes.count(p.box)) continue;
                    const uint32_t of = own ? 0 : window_of(p.box);
                    // A popup's window is judged as it settles, above. A key row stays under
                    // it (faint, as keys that do not act), told with the screen's own items.
                    if (!own && popup(of)) continue;
                    if (!own && reader.boxes[of].kind == "key_row") rows.insert(place_of_box(of));
                    const std::string w = own ? std::string(kScreen) : place_of_box(of);
                    if (own) at[w] = {0, 0, (double)f.w, (double)f.h};
                    else at[w] = {reader.boxes[of].x0, reader.boxes[of].y0, reader.boxes[of].x1, reader.boxes[of].y1};
                    if (!p.item) {
                        framed.insert(w);
                        continue;
                    }
                    const Area near{p.at.x0 - clear, p.at.y0 - clear, p.at.x1 + clear, p.at.y1 + clear};
                    if (glyph_trace::meet(near, box).area() > 0 || reached.count(p.text) || p.alpha < kFadingOut) continue;
                    if (items_now.count(spot(p.at)) || turned_in_place(p, pieces, f.h)) {
                        ++kept[w];
                        continue;
                    }
                    if (!gone.count(w)) first[w] = p.at;
                    ++gone[w];
                    const Area& a = at[w];
                    beside[w] += p.at.x0 < a.x0 - 2 || p.at.y0 < a.y0 - 2 || p.at.x1 > a.x1 + 2 || p.at.y1 > a.y1 + 2;
                }
                // A key row that comes where none stood names the keys of what came: the rows it
                // stands for were not left out.
                std::set<std::string> rows_before;
                for (const Piece& p : came_over[b.kind])
                    if (p.box && reader.boxes.count(p.box) && reader.boxes[p.box].kind == "key_row")
                        rows_before.insert(place_of_box(p.box));
                bool row_anew = false;
                for (const Piece& p : pieces)
                    row_anew = row_anew || (p.item && p.box && !inside(p.box) && reader.boxes.count(p.box) &&
                                            reader.boxes[p.box].kind == "key_row" && !rows_before.count(place_of_box(p.box)));
                for (const auto& [w, n] : gone) {
                    if (framed.count(w) && !framed_now.count(w)) continue;
                    if (row_anew && rows.count(w)) continue;
                    if (chained[b.kind] && rows.count(w) && !rows_last[b.kind].count(w)) continue;
                    // A window that shows items it did not (its content written anew) was not left out,
                    // unless what went stood beside it.
                    const Area& a = at[w];
                    const bool screen_own = w == kScreen;
                    bool fresh = false;
                    for (const Piece& p : pieces)
                        fresh = fresh || (p.item && !inside(p.box) && (!screen_own || !p.box) && p.at.x0 >= a.x0 - 2 &&
                                          p.at.y0 >= a.y0 - 2 && p.at.x1 <= a.x1 + 2 && p.at.y1 <= a.y1 + 2 &&
                                          glyph_trace::meet(p.at, box).area() <= 0 && !before.count(spot(p.at)));
                    if ((fresh && !beside[w]) || !told.insert(b.kind + " leaves " + w).second) continue;
                    char s[400];
                    snprintf(s, sizeof s,
                             "frame %llu (tick %llu): the %s leaves out %d of the %s's items it does not cover "
                             "(%d kept), drawn before it came, the first at %s",
                             (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(), n, w.c_str(), kept[w],
                             spot(first[w]).c_str());
                    pending.push_back({b.kind, s, w == kScreen || rows.count(w) > 0});
                }
            }
            if (frames < kSettled) continue;
            ++*judged;
            // (Of the screen before it came, what another popup showed is not counted.)
            const auto outside = [&](const std::vector<Piece>& of, bool before) {
                double drawn = 0;
                for (const Piece& p : of) {
                    if (inside(p.box) || (before && p.box && popup(p.box))) continue;
                    const Area on = {std::max(0.0, p.at.x0), std::max(0.0, p.at.y0), std::min((double)f.w, p.at.x1),
                                     std::min((double)f.h, p.at.y1)};
                    drawn += on.area() - glyph_trace::meet(on, box).area();
                }
                return drawn;
            };
            // The windows it came over, on the frame it has settled: their items before and now.
            if (frames == kSettled) {
                const auto place_of = [&](uint32_t w) {
                    const glyph_trace::Box& o = reader.boxes[w];
                    return o.kind + " " + glyph_trace::rect(o.x0, o.y0, o.x1, o.y1);
                };
                const auto items = [&](const std::vector<Piece>& of, const std::string& window) {
                    const glyph_trace::Box* w = nullptr;
                    for (const Piece& p : of)
                        if (p.box && popup(p.box) && place_of(p.box) == window) w = &reader.boxes[p.box];
                    int n = 0;
                    for (const Piece& p : of) {
                        if (!p.item || !p.box || inside(p.box)) continue;
                        const auto o = reader.boxes.find(p.box);
                        if (o == reader.boxes.end() || place_of(p.box) == window) continue;
                        n += o->second.x0 >= w->x0 - 2 && o->second.y0 >= w->y0 - 2 && o->second.x1 <= w->x1 + 2 &&
                             o->second.y1 <= w->y1 + 2;
                    }
                    return n;
                };
                std::set<std::string> windows_before;
                for (const Piece& p : came_over[b.kind])
                    if (p.box && p.box != id && !inside(p.box) && popup(p.box)) windows_before.insert(place_of(p.box));
                std::set<std::string> windows;
                for (const Piece& p : pieces)
                    if (p.box && p.box != id && !inside(p.box) && popup(p.box) && windows_before.count(place_of(p.box)))
                        windows.insert(place_of(p.box));
                for (const std::string& w : windows) {
                    const int was = items(came_over[b.kind], w), now = items(pieces, w);
                    if (!was || now || !told.insert(place + " empties " + w).second) continue;
                    char s[400];
                    snprintf(s, sizeof s, "frame %llu (tick %llu): the %s empties the %s it came over: %d items in it before, none now",
                             (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(), w.c_str(), was);
                    found.push_back(s);
                }
            }
            const double ground = outside(pieces, false), was = outside(came_over[b.kind], true);
            const bool bare = ground < kGround * screen, lost = was >= kGround * screen && ground < kKept * was;
            if ((!bare && !lost) || !told.insert(place).second) continue;
            char s[360];
            if (bare)
                snprintf(s, sizeof s, "frame %llu (tick %llu): the %s stands on nothing: %.1f %% of the screen outside it is drawn",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(), 100 * ground / screen);
            else
                snprintf(s, sizeof s,
                         "frame %llu (tick %llu): the %s hides the screen it came over: %.1f %% of the screen outside it "
                         "is drawn, %.1f %% was before it came",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(), 100 * ground / screen,
                         100 * was / screen);
            found.push_back(s);
        }
        // A popup gone on the next frame went with the screen it came over: what that screen
        // left out on its last frame is not told.
        const auto tell = [&](const Pending& p) { (p.own && screen_own ? *screen_own : found).push_back(p.finding); };
        for (const Pending& p : told_before)
            if (kinds.count(p.kind)) tell(p);
        told_before.swap(pending);
        pending.clear();
        kinds_before.swap(kinds);
        since = popups.empty() ? since + 1 : 0;
        if (since > kChain) calm = pieces;
        last.swap(pieces);
    });
    if (!ok) return {"unread: " + *why};
    for (const Pending& p : told_before) (p.own && screen_own ? *screen_own : found).push_back(p.finding);
    return found;
}

// A question holds the screen it stands on: while a question (a box of the kind "popup" or of a
// question's kind) stands at its place, no other popup, notice or window comes or moves: one drawn
// at a place (its kind and box) not drawn on the frame before, while the question stood there on
// both, is told once per its kind and the question's place.
inline bool question_kind(const std::string& kind) {
    return kind == "popup" || kind.find("question") != std::string::npos;
}

inline std::vector<std::string> under_question(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told, questions_before, others_before;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::set<uint32_t> ids;
        for (const glyph_trace::Quad& q : f.quads)
            if (q.box && q.alpha >= glyph_trace::kSeen) ids.insert(q.box);
        for (const glyph_trace::Fill& r : f.fills)
            if (r.box && (int)(r.colour >> 24) >= glyph_trace::kSeen) ids.insert(r.box);
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.box && g.inked() && g.alpha >= glyph_trace::kSeen) ids.insert(g.box);
        std::set<std::string> questions, others;
        for (const uint32_t id : ids) {
            const auto b = reader.boxes.find(id);
            if (b == reader.boxes.end() || !glyph_trace::over_screen(b->second.kind)) continue;
            const std::string place = b->second.kind + " " + glyph_trace::rect(b->second.x0, b->second.y0, b->second.x1, b->second.y1);
            (question_kind(b->second.kind) ? questions : others).insert(place);
        }
        for (const std::string& q : questions) {
            if (!questions_before.count(q)) continue;
            ++*judged;
            for (const std::string& o : others) {
                if (others_before.count(o)) continue;
                const std::string kind = o.substr(0, o.find(' '));
                if (!told.insert(kind + " under " + q).second) continue;
                char s[360];
                snprintf(s, sizeof s, "frame %llu (tick %llu): the %s comes or moves under the %s standing",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, o.c_str(), q.c_str());
                found.push_back(s);
            }
        }
        questions_before.swap(questions);
        others_before.swap(others);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

// A popup opens: a box of a popup's kind (a popup, notice, question or dialog, not a list drawn
// as a box, smaller than the screen, a fill or picture in it seen)
// that comes where none of its kind stood the frame before grows or fades in, its place or its
// ground's alpha (its most opaque piece's) changing within its first kSettled frames. One that
// stands at its first frame's place and alpha for kSettled frames came whole in one frame: told
// once per its kind and place. One that grew or faded in goes so: one whose last frame stands as
// the frame before it (not under a dark fill over the screen) goes whole in one frame, told once
// per its kind and place, on the frame it is gone.
inline bool opens(const std::string& kind) {
    if (kind == "popup") return true;
    for (const char* k : {"notice", "question", "dialog"})
        if (kind.find(k) != std::string::npos) return true;
    return false;
}

inline std::vector<std::string> come_whole(const std::string& trace, int* judged, std::string* why,
                                           int* closed = nullptr) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told, told_going, kinds_before;
    struct Opening {
        std::string place;
        int alpha = 0, frames = 0;
        uint64_t frame = 0, tick = 0;
        bool changed = false;
        bool eased = false;              // it grew or faded in
        std::string last, before;        // its place and ground's alpha on its last two frames
        std::string last_place;
        bool covered = false;            // a dark fill over the screen hid it on its last frame
        bool came_covered = false;       // and on its first: it came in with the screen's fade
    };
    std::map<std::string, Opening> opening;   // each kind's box since it came
    *judged = 0;
    if (closed) *closed = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        struct Seen {
            std::string place;
            int alpha = 0, layer = 0;
        };
        std::map<std::string, Seen> now;   // each kind's box: its place, ground's alpha and layer
        const auto ground = [&](uint32_t box, int alpha, int layer) {
            const auto b = reader.boxes.find(box);
            if (!box || b == reader.boxes.end() || !opens(b->second.kind) || alpha < glyph_trace::kSeen) return;
            const glyph_trace::Box& o = b->second;
            if ((o.x1 - o.x0) * (o.y1 - o.y0) >= 0.9 * f.w * f.h) return;
            auto& k = now[o.kind];
            const std::string place = o.kind + " " + glyph_trace::rect(o.x0, o.y0, o.x1, o.y1);
            if (k.place.empty() || alpha > k.alpha) k = {place, alpha, layer};
        };
        for (const glyph_trace::Fill& r : f.fills) ground(r.box, (int)(r.colour >> 24), r.layer);
        for (const glyph_trace::Quad& q : f.quads) ground(q.box, q.alpha, q.layer);
        std::set<std::string> kinds;
        for (const auto& [kind, at] : now) {
            kinds.insert(kind);
            Opening& o = opening[kind];
            const bool fresh = !kinds_before.count(kind);
            if (fresh) {
                o = Opening{};
                o.place = at.place, o.alpha = at.alpha, o.frame = f.frame, o.tick = f.tick;
            }
            o.changed = o.changed || o.place != at.place || o.alpha != at.alpha;
            o.before = o.last;
            o.last = at.place + " " + std::to_string(at.alpha);
            o.last_place = at.place;
            o.covered = false;
            for (const glyph_trace::Fill& r : f.fills)
                if (r.layer > at.layer && (int)(r.colour >> 24) >= glyph_trace::kOpaque && r.x0 <= 0.5 && r.y0 <= 0.5 &&
                    r.x1 >= f.w - 0.5 && r.y1 >= f.h - 0.5)
                    o.covered = true;
            if (fresh) o.came_covered = o.covered;
            if (++o.frames != kSettled) continue;
            ++*judged;
            o.eased = o.changed;
            if (o.changed || o.came_covered || !told.insert(o.place).second) continue;
            char s[360];
            snprintf(s, sizeof s, "frame %llu (tick %llu): the %s comes whole in one frame (its ground at alpha %d), no grow nor fade",
                     (unsigned long long)o.frame, (unsigned long long)o.tick, o.place.c_str(), o.alpha);
            found.push_back(s);
        }
        // One that came easing goes so: its last frame shrinks or fades from the one before.
        for (const std::string& kind : kinds_before) {
            if (kinds.count(kind)) continue;
            const Opening& o = opening[kind];
            if (o.frames < kSettled || !o.eased || o.covered) continue;
            if (closed) ++*closed;
            if (o.last != o.before || !told_going.insert(o.last_place).second) continue;
            char s[360];
            snprintf(s, sizeof s,
                     "frame %llu (tick %llu): the %s goes whole in one frame, though it came with a grow or fade",
                     (unsigned long long)f.frame, (unsigned long long)f.tick, o.last_place.c_str());
            found.push_back(s);
        }
        kinds_before.swap(kinds);
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

// A popup's veil held to what follows: a dark fill over the whole screen (alone or with others,
// kVeilAlpha or more) while a popup of its kind stands, that lifts wholly as it closes (within
// kBack frames of its last; a screen with no picture is black, not lit) and comes
// back after kBack frames lit or fewer (the next notice's veil, or the fade out that its answer
// starts), leaves the screen under it lit between: told once per frame it lifts on.
constexpr int kBack = 20;
inline std::vector<std::string> veil_gaps(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    bool veiled = false;   // a popup's veil stood, and has not lifted since
    int lifted = 0;        // frames lit since it lifted wholly, 0 while none
    int since = kBack + 1; // frames since a popup stood
    uint64_t frame = 0, tick = 0;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        // (A fill under every picture is the screen's ground.)
        int first = -1;
        for (const glyph_trace::Quad& q : f.quads)
            if (q.alpha >= glyph_trace::kSeen && (first < 0 || q.layer < first)) first = q.layer;
        double through = 1;
        for (const glyph_trace::Fill& r : f.fills)
            if (first >= 0 && r.layer > first && glyph_trace::veil_fill(r, f, glyph_trace::kSeen))
                through *= 1 - (r.colour >> 24) / 255.0;
        // (A screen with no picture is black.)
        const int dark = first < 0 ? 255 : (int)std::lround(255 * (1 - through));
        bool popup = false;
        for (const glyph_trace::Quad& q : f.quads) {
            const auto b = reader.boxes.find(q.box);
            popup = popup || (q.box && b != reader.boxes.end() && opens(b->second.kind) && q.alpha >= glyph_trace::kSeen);
        }
        for (const glyph_trace::Fill& r : f.fills) {
            const auto b = reader.boxes.find(r.box);
            popup = popup || (r.box && b != reader.boxes.end() && opens(b->second.kind) && (int)(r.colour >> 24) >= glyph_trace::kSeen);
        }
        if (lifted > 0 && dark >= glyph_trace::kSeen) {
            ++*judged;
            if (lifted <= kBack) {
                char s[240];
                snprintf(s, sizeof s, "frame %llu (tick %llu): a popup's veil lifts as it closes and a veil or fade comes back after %d frames lit: the screen stands lit between",
                         (unsigned long long)frame, (unsigned long long)tick, lifted);
                found.push_back(s);
            }
            lifted = 0;
        } else if (lifted > 0) {
            ++lifted;
        }
        since = popup ? 0 : since + 1;
        if (popup && dark >= glyph_trace::kVeilAlpha) veiled = true;
        if (veiled && dark < glyph_trace::kSeen) {
            veiled = false;
            if (since <= kBack) lifted = 1, frame = f.frame, tick = f.tick;
        }
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

// A page's key row dims with its page under a popup's ground: while a popup, notice, question or
// dialog stands (a box of its kind smaller than the screen, something in it seen) and the dark
// fill over the whole screen drawn over the page (its veil, kSeen or more on either frame) steps
// its alpha by kVeilStep or more from the frame before, every key row under it (the letters of a
// box of the kind key_row outside the popup's box, drawn before the veil; the veils over it taken
// as one) steps its alpha the other way with it, down as the ground darkens and up as it lifts; a
// row standing at its alpha is told, once per row's place and way. While that veil stands (kSeen or
// more on both frames, stepping less than kVeilStep), a key row under it stays down: one rising by
// kVeilStep or more is told, once per row's place.
constexpr int kVeilStep = 4;
inline std::vector<std::string> rows_with_ground(const std::string& trace, int* judged, std::string* why) {
    glyph_trace::TraceReader reader;
    std::vector<std::string> found;
    std::set<std::string> told;
    std::map<std::string, int> rows_before;   // each key row's place under the veil: its alpha
    int veil_before = -1;
    *judged = 0;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        std::vector<Area> popups;
        const auto popup_of = [&](uint32_t id) {
            const auto b = reader.boxes.find(id);
            return id && b != reader.boxes.end() && opens(b->second.kind) &&
                   (b->second.x1 - b->second.x0) * (b->second.y1 - b->second.y0) < 0.9 * f.w * f.h;
        };
        const auto seen_in = [&](uint32_t id, int alpha) {
            if (!popup_of(id) || alpha < glyph_trace::kSeen) return;
            const glyph_trace::Box& b = reader.boxes[id];
            popups.push_back({b.x0, b.y0, b.x1, b.y1});
        };
        for (const glyph_trace::Fill& r : f.fills) seen_in(r.box, (int)(r.colour >> 24));
        for (const glyph_trace::Quad& q : f.quads) seen_in(q.box, q.alpha);
        for (const glyph_trace::Glyph& g : f.glyphs)
            if (g.inked()) seen_in(g.box, g.alpha);
        // The veil: the dark fills over the screen drawn over a key row, as one (a veil held as
        // another goes is one ground), and the layer of the first.
        int first_row = -1;
        for (const glyph_trace::Glyph& g : f.glyphs) {
            const auto b = reader.boxes.find(g.box);
            if (g.box && b != reader.boxes.end() && b->second.kind == "key_row" && (first_row < 0 || g.layer < first_row))
                first_row = g.layer;
        }
        double through = 1;
        int veil_layer = -1;
        for (const glyph_trace::Fill& r : f.fills)
            if (!r.box && first_row >= 0 && r.layer > first_row && glyph_trace::veil_fill(r, f, 1)) {
                through *= 1 - (r.colour >> 24) / 255.0;
                if (veil_layer < 0 || r.layer < veil_layer) veil_layer = r.layer;
            }
        const int veil = (int)std::lround(255 * (1 - through));
        std::map<std::string, int> rows;
        for (const glyph_trace::Glyph& g : f.glyphs) {
            const auto b = reader.boxes.find(g.box);
            if (!g.inked() || !g.box || b == reader.boxes.end() || b->second.kind != "key_row") continue;
            if (veil_layer >= 0 && g.layer > veil_layer) continue;
            const Area at{b->second.x0, b->second.y0, b->second.x1, b->second.y1};
            bool inside = false;
            for (const Area& p : popups) inside = inside || glyph_trace::meet(at, p).area() >= 0.5 * at.area();
            if (inside) continue;
            int& a = rows[glyph_trace::rect(at.x0, at.y0, at.x1, at.y1)];
            a = std::max(a, g.alpha);
        }
        const bool stepped = veil_before >= 0 && std::max(veil, veil_before) >= glyph_trace::kSeen &&
                             std::abs(veil - veil_before) >= kVeilStep;
        if (!popups.empty() && stepped)
            for (const auto& [place, alpha] : rows) {
                const auto was = rows_before.find(place);
                if (was == rows_before.end()) continue;
                ++*judged;
                const bool darker = veil > veil_before;
                if (darker ? alpha < was->second : alpha > was->second) continue;
                if (!told.insert(place + (darker ? " in" : " out")).second) continue;
                char s[360];
                snprintf(s, sizeof s,
                         "frame %llu (tick %llu): the key row at %s stands at alpha %d as the ground under a popup %s "
                         "(its veil from alpha %d to %d)",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(), alpha,
                         darker ? "darkens" : "lifts", veil_before, veil);
                found.push_back(s);
            }
        const bool standing = veil_before >= glyph_trace::kSeen && veil >= glyph_trace::kSeen &&
                              std::abs(veil - veil_before) < kVeilStep;
        if (!popups.empty() && standing)
            for (const auto& [place, alpha] : rows) {
                const auto was = rows_before.find(place);
                if (was == rows_before.end()) continue;
                ++*judged;
                if (alpha - was->second < kVeilStep || !told.insert(place + " up").second) continue;
                char s[360];
                snprintf(s, sizeof s,
                         "frame %llu (tick %llu): the key row at %s rises from alpha %d to %d under a popup's ground "
                         "standing (its veil at alpha %d)",
                         (unsigned long long)f.frame, (unsigned long long)f.tick, place.c_str(), was->second, alpha, veil);
                found.push_back(s);
            }
        rows_before = std::move(rows);
        veil_before = veil;
    });
    if (!ok) return {"unread: " + *why};
    return found;
}

}  // namespace popup_ground
