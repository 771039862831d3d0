// The board game's screens name the keys they take, and each key they name does what its word
// says. The whole task tree runs as Engine C's scene 13 (as the flow suite runs it) through a pad
// script to each screen that takes keys: the title menu, the records' list and a page's entries,
// the seat editor with one, two and six seats, a turn, the seats' list, the match's question, a
// move, and the records opened from the question. There a child process forked at that frame
// presses one key of the pad, every key in turn, and writes down what the next frames did (the
// task that has the focus and its state, the messages the tasks handled, the sounds, what was
// drawn); a child that presses nothing is the control. What the frame before the press drew says
// which keys the screen names: the key icons of its prompts and guides (the words the build's list
// of pictures gives for each icon inside the cut a sprite draws, drawn about a line high), a text
// that begins "K:" and the paging marks for up and down. The board's move arrows name no key: they
// show the way a key moves the piece, and the key row names the keys.
//   - A key that changes anything must be named on the screen.
//   - A key the screen names must change something; an icon of several keys (up and down) names
//     each of them.
//   - Each key the screen names stands with the word the table below gives it, and pressing it
//     shows the effect the table gives (worked out from what the word promises).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/foundation/game_data.h"
#include "game/pad/gutil_pad.h"
#include "game/tasks/ncls_entry.h"
#include "game/tasks/ncls_match.h"
#include "game/util/page_view.h"
#include "tests/common/glyph_trace/trace.h"
#include "tests/common/temp_dir.h"
#include "tests/game/tasks/ncls_io_log.h"
#include "tests/game/tasks/ncls_scene_env.h"

using namespace ncls_test;

namespace {

constexpr uint64_t MiB = 1ull << 20;
const GameData kData = {64 * MiB, 8 * MiB, 1024, {}, nullptr};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new SceneHeapEnv(&kData));

// ---------------------------------------------------------------------------------------------
// The build's list of its pictures: the words drawn on each and its key icons, in texels.

struct Box {
    int l, t, r, b;
};
struct Listed {
    std::vector<std::pair<std::string, Box>> words;
    std::vector<Box> icons;
};
// The list, read by the shared reader.
const glyph_trace::Cells& cells() {
    static const glyph_trace::Cells c = [] {
        glyph_trace::Cells read;
        std::string why;
        if (!read.read(read_file(std::string(QUIL_EXE).substr(0, std::string(QUIL_EXE).rfind('/')) + "/fixture-cells.txt"),
                       &why))
            ADD_FAILURE() << "fixture-cells.txt: " << why;
        return read;
    }();
    return c;
}
// A picture's words and key icons, in whole texels; null for a picture the list does not hold.
const Listed* listed(const std::string& name) {
    static std::map<std::string, Listed> made;
    auto m = made.find(name);
    if (m != made.end()) return &m->second;
    const glyph_trace::Picture* p = cells().find(name);
    if (!p) return nullptr;
    Listed& l = made[name];
    for (const glyph_trace::CellWord& w : p->words) l.words.push_back({w.text, {(int)w.l, (int)w.t, (int)w.r, (int)w.b}});
    for (const glyph_trace::CellMark& k : p->marks)
        if (k.kind == "icon") l.icons.push_back({(int)k.l, (int)k.t, (int)k.r, (int)k.b});
    return &l;
}

// ---------------------------------------------------------------------------------------------
// Keys: the pad's sixteen buttons by their names (the bits of the pad record), and the names an
// icon may carry for several of them.

const char* const kKeyNames[16] = {"A",  "B",  "X", "Y",      "LS",     "RS",     "L",      "R",
                                   "ZL", "ZR", "+", "\u2212", "\u2190", "\u2191", "\u2192", "\u2193"};
const std::string kUp = "\u2191", kDown = "\u2193", kLeft = "\u2190", kRight = "\u2192", kMinus = "\u2212";

std::vector<std::string> keys_of(const std::string& name) {
    if (name == "\u2195") return {kUp, kDown};
    if (name == "\u2194") return {kLeft, kRight};
    if (name == "\u2195\u2194") return {kUp, kDown, kLeft, kRight};
    for (const char* k : kKeyNames)
        if (name == k) return {name};
    return {};
}
// The logical buttons a key's press sets: those whose mask is that key's bit.
std::set<int32_t> logical_of(const std::string& key) {
    std::set<int32_t> out;
    for (int bit = 0; bit < 16; bit++)
        if (key == kKeyNames[bit])
            for (int b = 0; b < kLogicalButtons; b++)
                if (gutil_pad_data().logical_masks[b] == 1ull << bit) out.insert(b);
    return out;
}

// ---------------------------------------------------------------------------------------------
// One frame as drawn, and the pad.

struct Sprite {
    std::string texture;
    int32_t x, y, w, h;
    float sx, sy, sw, sh;
    bool uniform;
};
struct Text {
    int32_t x, y;
    std::string text;
};
struct Frame {
    std::vector<Sprite> sprites;
    std::vector<Text> texts;
    std::vector<std::string> marks;   // "up" or "down"
    std::vector<std::string> lines;   // every draw, for telling frames apart
    std::vector<std::string> events;  // messages handled and sounds played
};
Frame g_frame;
std::set<int32_t> g_pressed;
std::mt19937 g_gen;

std::string plain(const char* units) {
    std::string s;
    for (; units && units[0] && units[1]; units += 2) s += units[0];
    return s;
}
std::string name_of(const RefHandle* h) {
    for (auto& [name, t] : g_scene_textures)
        if (h && h->obj == (EngineResource*)&t) return name;
    return "?";
}
void add_sprite(int32_t x, int32_t y, int32_t w, int32_t h, const RefHandle* t, bool u, float sx, float sy, float sw,
                float sh) {
    g_frame.sprites.push_back({name_of(t), x, y, w, h, sx, sy, sw, sh, u});
    g_frame.lines.push_back(fmt("sprite %s %d %d %dx%d %g %g %g %g", name_of(t).c_str(), x, y, w, h, sx, sy, sw, sh));
}
void add_text(int32_t x, int32_t y, const std::string& s) {
    g_frame.texts.push_back({x, y, s});
    g_frame.lines.push_back(fmt("text %d %d %s", x, y, s.c_str()));
}
void add_mark(const char* which, int32_t x, int32_t y) {
    g_frame.marks.push_back(which);
    g_frame.lines.push_back(fmt("%s %d %d", which, x, y));
}

NclsIo make_io() {
    NclsIo io = kLogIo;
    io.sprite = [](int32_t x, int32_t y, int32_t, int32_t w, int32_t h, const RefHandle* t, const uint8_t* c, bool u,
                   int32_t, float sx, float sy, float sw, float sh) {
        if (c[3]) add_sprite(x, y, w, h, t, u, sx, sy, sw, sh);
    };
    io.box = [](int32_t s, int32_t x, int32_t y, int32_t, int32_t w, int32_t h, const uint8_t* c, int32_t) {
        g_frame.lines.push_back(fmt("box %d %d %d %dx%d a %d", s, x, y, w, h, c[3]));
        return 0;
    };
    io.text = [](int32_t x, int32_t y, int32_t, const char* s, int32_t, int32_t, int32_t, const uint8_t* c) {
        if (c[3]) add_text(x, y, plain(s));
    };
    io.button = [](int32_t b, int32_t pad) { return pad == 0 && g_pressed.count(b) ? 2 : 0; };
    io.held = [](int32_t b, int32_t pad) { return pad == 0 && g_pressed.count(b) != 0; };
    io.icon = [](int32_t x, int32_t y, int32_t, int32_t, const uint8_t*, int32_t) {
        g_frame.lines.push_back(fmt("cursor %d %d", x, y));
    };
    io.mark_a = [](int32_t x, int32_t y, int32_t, int32_t, const uint8_t*, int32_t) { add_mark("up", x, y); };
    io.mark_b = [](int32_t x, int32_t y, int32_t, int32_t, const uint8_t*, int32_t) { add_mark("down", x, y); };
    io.sprite_turned = [](int32_t x, int32_t y, int32_t, int32_t w, int32_t h, const RefHandle* t, const uint8_t*,
                          int32_t, int32_t, float, float, float, float, float a) {
        g_frame.lines.push_back(fmt("turned %s %d %d %dx%d %.3f", name_of(t).c_str(), x, y, w, h, a));
    };
    io.se_play = [](int32_t id, int32_t) { g_frame.events.push_back(fmt("sound %d", id)); };
    io.chan_idle = [] { return true; };
    io.bgm_ready = [] { return true; };
    io.rand = [] { return (int32_t)(g_gen() >> 1); };
    return io;
}
const NclsIo g_io = make_io();

const PageViewIo g_viewer_io = {
    [](int32_t b) { return g_pressed.count(b) ? 2 : 0; },
    [](int32_t e) { g_frame.events.push_back(fmt("sound %d", e)); },
    [](int32_t s, int32_t x, int32_t y, int32_t, int32_t w, int32_t h, const uint8_t*, int32_t) {
        g_frame.lines.push_back(fmt("box %d %d %d %dx%d", s, x, y, w, h));
        return 0;
    },
    [](int32_t x, int32_t y, int32_t, const char* t, int32_t, int32_t) {
        g_frame.lines.push_back(fmt("line %d %d %.16s", x, y, t));
    },
    [](int32_t x, int32_t y, int32_t, const char* t, int32_t, int32_t, int32_t, const uint8_t*) {
        add_text(x, y, plain(t));
    },
    [](int32_t x, int32_t y, int32_t, int32_t, const uint8_t*, int32_t) { add_mark("up", x, y); },
    [](int32_t x, int32_t y, int32_t, int32_t, const uint8_t*, int32_t) { add_mark("down", x, y); },
    [](int32_t x, int32_t y, int32_t, int32_t, const uint8_t*, int32_t) {
        g_frame.lines.push_back(fmt("cursor %d %d", x, y));
    },
    [](int32_t x, int32_t y, int32_t, int32_t w, int32_t h, const RefHandle* t, const uint8_t*, bool u, int32_t,
       float sx, float sy, float sw, float sh) { add_sprite(x, y, w, h, t, u, sx, sy, sw, sh); },
    nullptr,
};

// ---------------------------------------------------------------------------------------------
// What a frame names: each key with the word that stands beside it.

struct Named {
    std::string key, word;
    bool operator<(const Named& o) const { return std::tie(key, word) < std::tie(o.key, o.word); }
};

// A word on the screen: where its ink begins, the height of its middle, and the word.
struct Placed {
    float x, mid;
    std::string text;
};

std::set<Named> named_on(const Frame& f) {
    std::set<Named> out;
    // Key icons (with their place on the screen) and every word drawn.
    struct Icon {
        std::string key;
        float left, right, mid;
    };
    std::vector<Icon> icons;
    std::vector<Placed> words;
    for (const Text& tx : f.texts) words.push_back({(float)tx.x, tx.y + 10.0f, tx.text});
    auto inside = [](const Box& b, const Box& in, int slack) {
        return b.l >= in.l - slack && b.t >= in.t - slack && b.r <= in.r + slack && b.b <= in.b + slack;
    };
    for (const Sprite& s : f.sprites) {
        const Listed* p = listed(s.texture);
        if (!p || s.sw <= 0 || s.sh <= 0) continue;
        // The cut in texels, as the scaled draw truncates it, and the screen place of a texel.
        const float fy = s.uniform ? 4.0f : 1080.0f / 272.0f;
        const int l = (int)(s.sx * 4.0f), t = (int)(s.sy * fy);
        const Box cut = {l, t, l + (int)(s.sw * 4.0f), t + (int)(s.sh * fy)};
        const float kx = (float)s.w / (float)(cut.r - cut.l), ky = (float)s.h / (float)(cut.b - cut.t);
        // The cells may be drawn a few texels off the cut (4 texels a unit down where the draw
        // reads 1080 / 272).
        constexpr int kSlack = 6;
        for (const auto& [w, b] : p->words) {
            if (!inside(b, cut, kSlack)) continue;
            if (keys_of(w).empty()) {
                words.push_back({s.x + (b.l - cut.l) * kx, s.y + ((b.t + b.b) / 2.0f - cut.t) * ky, w});
                continue;
            }
            // A key's name: in its icon, or standing alone; a prompt's icon is about a line high
            // (a picture of a key, larger, names nothing).
            Box icon = b;
            for (const Box& i : p->icons)
                if (inside(b, i, 0)) icon = i;
            if ((icon.b - icon.t) * ky > 24.0f) continue;
            icons.push_back({w, s.x + (icon.l - cut.l) * kx, s.x + (icon.r - cut.l) * kx,
                             s.y + ((icon.t + icon.b) / 2.0f - cut.t) * ky});
        }
    }
    // Each icon's word: the nearest word right of it on its row; icons side by side share the
    // word after the last of them.
    auto word_after = [&](const Icon& i) {
        std::string word;
        float best = 40.0f;
        for (const Placed& w : words)
            if (w.x >= i.right - 2.0f && w.x - i.right < best && std::fabs(w.mid - i.mid) <= 12.0f) {
                best = w.x - i.right;
                word = w.text;
            }
        return word;
    };
    for (const Icon& i : icons) {
        const Icon* last = &i;
        for (bool on = true; on;) {
            on = false;
            for (const Icon& j : icons)
                if (&j != last && j.left >= last->right - 2.0f && j.left - last->right <= 6.0f &&
                    std::fabs(j.mid - last->mid) <= 4.0f) {
                    last = &j;
                    on = true;
                    break;
                }
        }
        out.insert({i.key, word_after(*last)});
    }
    for (const Text& tx : f.texts) {
        const size_t colon = tx.text.find(": ");
        if (colon != std::string::npos && !keys_of(tx.text.substr(0, colon)).empty())
            out.insert({tx.text.substr(0, colon), tx.text.substr(colon + 2)});
    }
    for (const std::string& m : f.marks) out.insert({m == "up" ? kUp : kDown, "page"});
    return out;
}

// ---------------------------------------------------------------------------------------------
// The scene and the state a player reads off it.

int g_handler1_frames;

std::string state_line() {
    if (!ncls_scene_root) return "the scene has ended";
    if (!ncls_node_is_running(ncls_scene_root)) return "the scene is ending";
    const NclsTask* a = ncls_task_find_active(ncls_scene_root);
    if (!a) return "no focus";
    switch (a->type_id) {
    case 1314: return fmt("title sel %d", ((const NclsTask1314*)a)->selection);
    case 1200: {
        const auto* v = (const NclsTask1200*)a;
        return fmt("records page %d detail %d entry %d", v->value_a, v->value_b, v->value_c);
    }
    case 2006: {
        const auto* e = (const NclsTask2006*)a;
        return fmt("seats %d result %d skip %d", e->seat_entries ? (int)ncls_list_count(e->seat_entries) : 0, e->result,
                   (int)ncls_skip_1500_once);
    }
    case 1909: {
        const auto* t = (const NclsTask1909*)a;
        return fmt("turn state %d sel %d input %d", t->turn_state, t->selection, (int)t->input_enabled);
    }
    case 1804: return fmt("question choice %d", ((const NclsTask1804*)a)->choice);
    case 1400: return fmt("seats' list state %d", ((const NclsTask1400*)a)->state);
    case 1916: return fmt("move of seat %d", ((const NclsTask1916*)a)->seat);
    default: return fmt("focus %d", a->type_id);
    }
}

struct Scene {
    int frame = 0;
    Scene() {
        g_gen.seed(79);
        g_scene_textures.clear();
        ncls_io_set(&g_io);
        gutil_pageview_io_set(&g_viewer_io);
        ncls_trace_set([](const NclsNode*, bool) {});
        ncls_message_trace_set([](const NclsTask* t, const NclsMessage* m) {
            if (m->id != kNclsMsgFinished) g_frame.events.push_back(fmt("msg %d to %d", m->id, t->type_id));
        });
        gutil_texreg_files_set(&kEveryFileATexture);
        engc_handlers_init();
        g_handler1_frames = 0;
        engc_register_handler(1, [](int32_t) { ++g_handler1_frames; });
        engc_register_handler(13, ncls_scene_frame);
        engc_set_initial_handler(13);
    }
    ~Scene() {
        ncls_message_trace_set(nullptr);
        ncls_trace_set(nullptr);
        gutil_texreg_files_set(nullptr);
        gutil_pageview_io_set(nullptr);
        ncls_io_set(nullptr);
    }
    // One frame with the key (if any) pressed in it.
    void step(const std::string& key = "") {
        g_pressed = key.empty() ? std::set<int32_t>{} : logical_of(key);
        g_frame = {};
        engc_handlers_frame();
        frame++;
    }
    const NclsTask* focus() const {
        return ncls_scene_root && ncls_node_is_running(ncls_scene_root) ? ncls_task_find_active(ncls_scene_root)
                                                                        : nullptr;
    }
    // Steps until the focus is a task of the type that `ready` accepts (a fading panel once it is
    // open), and then 40 frames more: guides and prompts have faded in.
    bool reach(int32_t type, const std::function<bool(const NclsTask*)>& ready = nullptr, int limit = 40000) {
        for (int i = 0; i < limit; i++) {
            const NclsTask* a = focus();
            const bool fades = a && (type == 1314 || type == 2006 || type == 1804);
            if (a && a->type_id == type && (!fades || ((const NclsTask1100*)a)->state == kNclsOpen) && (!ready || ready(a))) {
                for (int k = 0; k < 40; k++) step();
                return focus() && focus()->type_id == type;
            }
            step();
        }
        return false;
    }
    void press(const std::string& key, int after = 20) {
        step(key);
        for (int k = 0; k < after; k++) step();
    }
};

// What the next frames did after pressing the key ("" presses nothing), in a child process so
// that the scene goes on from this frame as it was.
constexpr int kWatch = 90;
std::vector<std::string> watch(Scene& s, const std::string& key) {
    int fd[2];
    if (pipe(fd) != 0) return {"no pipe"};
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        std::string out;
        std::string last;
        for (int k = 0; k < kWatch; k++) {
            s.step(k == 0 ? key : "");
            const std::string st = state_line();
            if (st != last) out += "state: " + st + "\n";
            last = st;
            for (const std::string& e : g_frame.events) out += e + "\n";
            std::string all;
            for (const std::string& l : g_frame.lines) all += l + ";";
            out += fmt("drawn %d: %zx\n", k, std::hash<std::string>()(all));
        }
        for (size_t at = 0; at < out.size();) {
            const ssize_t n = write(fd[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += (size_t)n;
        }
        _exit(0);
    }
    close(fd[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) got.append(buf, (size_t)n);
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> lines;
    std::istringstream in(got);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.push_back("the child stopped");
    return lines;
}

// ---------------------------------------------------------------------------------------------
// A screen's table: each key it names, the word beside it, the key pressed for it (a key of the
// icon) and what pressing it shows in the watched frames (and the control does not).

struct KeyCase {
    std::string named, word, press, effect;
    bool optional = false;   // a move key, named only where the piece can step that way
};
struct ScreenCase {
    std::string screen;
    std::vector<KeyCase> keys;
};

bool has(const std::vector<std::string>& lines, const std::string& what) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
}
// The first watched line where the press and the control part.
std::string first_change(const std::vector<std::string>& press, const std::vector<std::string>& control) {
    for (size_t i = 0; i < press.size(); i++) {
        if (i >= control.size() || press[i] != control[i]) {
            for (size_t j = i; j < press.size(); j++)
                if (press[j].rfind("drawn", 0) != 0) return press[j];
            return "it draws otherwise";
        }
    }
    return "it stops early";
}

// Checks the screen the scene stands on now; the faults, one line each.
// A key row's piece that shows keys without their word must stand in one box with the piece of
// its word: the pieces from it to the word's piece on its row abut, with no gap between boxes.
std::vector<std::string> apart_faults(const Frame& f, const std::string& screen) {
    std::vector<std::string> out;
    struct Piece {
        const Sprite* s;
        bool key, word;
    };
    std::vector<Piece> pieces;
    for (const Sprite& s : f.sprites) {
        const Listed* p = listed(s.texture);
        if (!p || s.sw <= 0 || s.sh <= 0) continue;
        const float fy = s.uniform ? 4.0f : 1080.0f / 272.0f;
        const Box cut = {(int)(s.sx * 4.0f), (int)(s.sy * fy), (int)((s.sx + s.sw) * 4.0f), (int)((s.sy + s.sh) * fy)};
        Piece pc = {&s, false, false};
        for (const auto& [w, b] : p->words)
            if (b.l >= cut.l && b.r <= cut.r && b.t >= cut.t && b.b <= cut.b) (keys_of(w).empty() ? pc.word : pc.key) = true;
        if (pc.key || pc.word) pieces.push_back(pc);
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.s->x < b.s->x; });
    for (size_t i = 0; i < pieces.size(); i++) {
        if (!pieces[i].key || pieces[i].word) continue;
        // A key whose word is a text of its own, drawn after it on its row, stands with that text.
        const Sprite& k = *pieces[i].s;
        const bool text_after = std::any_of(f.texts.begin(), f.texts.end(), [&](const Text& t) {
            return t.x >= k.x + k.w && t.x - (k.x + k.w) <= 12 && t.y + 10 >= k.y && t.y + 10 <= k.y + k.h + 8;
        });
        if (text_after) continue;
        for (size_t j = i + 1; j < pieces.size(); j++) {
            const Sprite& a = *pieces[j - 1].s;
            const Sprite& b = *pieces[j].s;
            if (b.y != pieces[i].s->y) continue;
            if (b.x > a.x + a.w)
                out.push_back(fmt("%s: a key's piece at x %d stands in a box of its own, %d units before the next "
                                  "piece of its row at x %d",
                                  screen.c_str(), a.x, b.x - (a.x + a.w), b.x));
            if (pieces[j].word) break;
        }
    }
    return out;
}

// The key prompts' panels (boxes a line, 20 units, high, whose frame's line runs along the 3
// units outside them) stand clear of each other: no two panels' lines meet.
std::vector<std::string> prompt_overlaps(const Frame& f, const std::string& screen) {
    struct Panel {
        int x, y, w, h;
    };
    std::vector<Panel> panels;
    for (const std::string& l : f.lines) {
        Panel p;
        int s = 0;
        if (sscanf(l.c_str(), "box %d %d %d %dx%d", &s, &p.x, &p.y, &p.w, &p.h) == 5 && p.h == 20) panels.push_back(p);
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < panels.size(); i++)
        for (size_t j = i + 1; j < panels.size(); j++) {
            const Panel &a = panels[i], &b = panels[j];
            const int w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x) + 6;
            const int h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y) + 6;
            if (w > 0 && h > 0)
                out.push_back(fmt("%s: the key prompts' panels at (%d, %d) and (%d, %d) overlap by %d units", screen.c_str(),
                                  a.x, a.y, b.x, b.y, std::min(w, h)));
        }
    return out;
}

std::vector<std::string> check_screen(Scene& s, const ScreenCase& c) {
    std::vector<std::string> faults = apart_faults(g_frame, c.screen);
    for (const std::string& f : prompt_overlaps(g_frame, c.screen)) faults.push_back(f);
    const std::set<Named> named = named_on(g_frame);
    const std::vector<std::string> control = watch(s, "");
    std::map<std::string, std::vector<std::string>> pressed;
    std::set<std::string> acting;
    for (const char* k : kKeyNames) {
        pressed[k] = watch(s, k);
        if (pressed[k] != control) acting.insert(k);
    }
    // A key is named by its disc, as the guides name every other: not spelt out in a text.
    for (const Text& tx : g_frame.texts) {
        const size_t colon = tx.text.find(": ");
        if (colon != std::string::npos && !keys_of(tx.text.substr(0, colon)).empty())
            faults.push_back(c.screen + ": names " + tx.text.substr(0, colon) + " in a plain text (\"" + tx.text +
                             "\"), where the guides show a key's disc");
    }
    std::set<std::string> covered;
    for (const Named& n : named)
        for (const std::string& k : keys_of(n.key)) {
            covered.insert(k);
            if (!acting.count(k))
                faults.push_back(c.screen + ": names " + n.key + " \"" + n.word + "\", but pressing " + k +
                                 " does nothing");
        }
    for (const std::string& k : acting)
        if (!covered.count(k))
            faults.push_back(c.screen + ": " + k + " acts (" + first_change(pressed[k], control) +
                             "), but the screen names it nowhere");
    for (const Named& n : named) {
        // A key the screen names twice (a prompt and a scroll mark) has a row for each word.
        auto kc = std::find_if(c.keys.begin(), c.keys.end(),
                               [&](const KeyCase& k) { return k.named == n.key && k.word == n.word; });
        if (kc == c.keys.end())
            kc = std::find_if(c.keys.begin(), c.keys.end(), [&](const KeyCase& k) { return k.named == n.key; });
        if (kc == c.keys.end())
            faults.push_back(c.screen + ": names " + n.key + " \"" + n.word + "\", which its table does not know");
        else if (kc->word != n.word)
            faults.push_back(c.screen + ": " + n.key + " reads \"" + n.word + "\" where it should read \"" + kc->word +
                             "\"");
    }
    for (const KeyCase& kc : c.keys) {
        const bool shown = std::any_of(named.begin(), named.end(),
                                       [&](const Named& x) { return x.key == kc.named && x.word == kc.word; });
        if (!shown) {
            if (!kc.optional) faults.push_back(c.screen + ": does not name " + kc.named + " \"" + kc.word + "\"");
            continue;
        }
        const std::vector<std::string>& p = pressed[kc.press];
        if (!has(p, kc.effect) || has(control, kc.effect))
            faults.push_back(c.screen + ": " + kc.press + " (\"" + kc.word + "\") should show \"" + kc.effect +
                             "\"; it shows " + (p == control ? "nothing" : "\"" + first_change(p, control) + "\""));
    }
    return faults;
}

std::string show(const std::set<Named>& named) {
    std::string s;
    for (const Named& n : named) s += " [" + n.key + " " + n.word + "]";
    return s;
}

// ---------------------------------------------------------------------------------------------
// The screens' tables.

const ScreenCase kTitle = {"the title menu",
                           {{"\u2195", "Choose", kDown, "title sel 1"},
                            {"A", "OK", "A", "seats 1"},   // the seat editor of the first item
                            {"B", "Back", "B", "the scene is ending"}}};
// Back from the records the cursor stands on "Records": down goes to the third item, A opens them.
const ScreenCase kTitleBack = {"the title menu after the records",
                               {{"\u2195", "Choose", kDown, "title sel 2"},
                                {"A", "OK", "A", "records page 0 detail 0"},
                                {"B", "Back", "B", "the scene is ending"}}};
const ScreenCase kRecordsList = {"the records' list",
                                 {{"\u2195", "Page", kDown, "records page 1 detail 0"},
                                  {"A", "Open", "A", "detail 1 entry 0"},
                                  {"B", "Back", "B", "msg 1202"}}};   // the viewer leaves; the title comes back
const ScreenCase kFirstEntry = {"a records page's first entry",
                                {{kDown, "Entry", kDown, "detail 1 entry 1"},
                                 {kDown, "page", kDown, "detail 1 entry 1"},
                                 {"B", "Back", "B", "detail 0"}}};
const ScreenCase kMiddleEntry = {"a records page's middle entry",
                                 {{"\u2195", "Entry", kDown, "detail 1 entry 2"},
                                  {kUp, "page", kUp, "detail 1 entry 0"},
                                  {kDown, "page", kDown, "detail 1 entry 2"},
                                  {"B", "Back", "B", "detail 0"}}};
const ScreenCase kLastEntry = {"a records page's last entry",
                               {{kUp, "Entry", kUp, "detail 1 entry 2"},
                                {kUp, "page", kUp, "detail 1 entry 2"},
                                {"B", "Back", "B", "detail 0"}}};
const ScreenCase kOneSeat = {"the seat editor with one seat",
                             {{"R", "Add", "R", "seats 2"}, {"B", "Back", "B", "result 2"}}};
const ScreenCase kTwoSeats = {"the seat editor with two seats",
                              {{"L", "Remove", "L", "seats 1"},
                               {"R", "Add", "R", "seats 3"},
                               {"A", "Start", "A", "result 1 skip 0"},
                               {"X", "Quick start", "X", "result 1 skip 1"},
                               {"B", "Back", "B", "result 2"}}};
const ScreenCase kSixSeats = {"the seat editor with six seats",
                              {{"L", "Remove", "L", "seats 5"},
                               {"A", "Start", "A", "result 1 skip 0"},
                               {"X", "Quick start", "X", "result 1 skip 1"},
                               {"B", "Back", "B", "result 2"}}};
const ScreenCase kTurn = {"a turn",
                          {{"A", "OK", "A", "turn state 2"},   // the die, chosen first
                           {"B", "Hide", "B", "input 0"},   // held, it hides the turn's panel from the board
                           {"X", "Seats", "X", "seats' list"},
                           {kMinus, "Menu", kMinus, "question choice 1"}}};
const ScreenCase kSeatsList = {"the seats' list",
                               {{"B", "Back", "B", "msg 1411"}, {kMinus, "Menu", kMinus, "question choice 1"}}};
const ScreenCase kQuestion = {"the match's question",
                              {{"\u2195", "Choose", kDown, "question choice 2"},
                               {"A", "OK", "A", "msg 1805"},   // on its first option: the records
                               {"B", "Back", "B", "question choice 0"}}};
const ScreenCase kMove = {"a move",
                          {{kLeft, "Move", kLeft, "msg 1960", true},
                           {kRight, "Move", kRight, "msg 1960", true},
                           {kUp, "Move", kUp, "msg 1960", true},
                           {kDown, "Move", kDown, "msg 1960", true},
                           {"X", "Seats", "X", "seats' list"},
                           {kMinus, "Menu", kMinus, "question choice 1"}}};
// "The match is over." takes no key: nothing of the match may be named.
const ScreenCase kMatchEnd = {"the match's end", {}};
const ScreenCase kMatchRecords = {"the records opened from the match",
                                  {{"\u2195", "Page", kDown, "records page 1 detail 0"},
                                   {"A", "Open", "A", "detail 1 entry 0"},
                                   {"B", "Back", "B", "msg 1202"}}};

}  // namespace

TEST(ncls_keys, every_screen_names_the_keys_it_takes_and_they_do_what_it_says) {
    ASSERT_GT(cells().size(), 0u) << "the build's fixture-cells.txt";
    Scene s;
    std::vector<std::string> faults;
    int screens = 0;
    auto look = [&](const ScreenCase& c) {
        screens++;
        const std::vector<std::string> f = check_screen(s, c);
        printf("%s (frame %d):%s\n", c.screen.c_str(), s.frame, show(named_on(g_frame)).c_str());
        faults.insert(faults.end(), f.begin(), f.end());
    };
    auto entry_is = [](int detail, int entry) {
        return [=](const NclsTask* t) {
            const auto* v = (const NclsTask1200*)t;
            return v->value_b == detail && (detail == 0 || v->value_c == entry);
        };
    };
    auto seats_are = [](int n) {
        return [=](const NclsTask* t) {
            const auto* e = (const NclsTask2006*)t;
            return e->seat_entries && (int)ncls_list_count(e->seat_entries) == n;
        };
    };
    auto choosing = [](const NclsTask* t) { return ((const NclsTask1909*)t)->turn_state == 1; };

    ASSERT_TRUE(s.reach(1314)) << "the title menu";
    look(kTitle);
    s.press(kDown);
    s.press("A");
    ASSERT_TRUE(s.reach(1200, entry_is(0, 0))) << "the records";
    look(kRecordsList);
    s.press(kDown);
    s.press("A");
    ASSERT_TRUE(s.reach(1200, entry_is(1, 0))) << "the second page's first entry";
    look(kFirstEntry);
    s.press(kDown);
    ASSERT_TRUE(s.reach(1200, entry_is(1, 1)));
    look(kMiddleEntry);
    s.press(kDown);
    s.press(kDown);
    ASSERT_TRUE(s.reach(1200, entry_is(1, 3))) << "the last of the second page's four entries";
    look(kLastEntry);
    s.press("B");
    s.press("B");
    ASSERT_TRUE(s.reach(1314)) << "the title after the records";
    // Back from the records, the cursor stands on "Records" (item 1), the item just used.
    EXPECT_TRUE(s.reach(1314, [](const NclsTask* t) { return ((const NclsTask1314*)t)->selection == 1; }))
        << "the title's cursor after the records is not on Records";
    look(kTitleBack);
    s.press(kUp);
    s.press("A");
    ASSERT_TRUE(s.reach(2006, seats_are(1))) << "the seat editor";
    look(kOneSeat);
    s.press("R");
    ASSERT_TRUE(s.reach(2006, seats_are(2)));
    look(kTwoSeats);
    for (int i = 0; i < 4; i++) s.press("R");
    ASSERT_TRUE(s.reach(2006, seats_are(6)));
    look(kSixSeats);
    for (int i = 0; i < 4; i++) s.press("L");
    ASSERT_TRUE(s.reach(2006, seats_are(2)));
    s.press("A");
    ASSERT_TRUE(s.reach(1909, choosing)) << "the first turn";
    look(kTurn);
    s.press("X");
    ASSERT_TRUE(s.reach(1400, [](const NclsTask* t) { return ((const NclsTask1400*)t)->state == 1; }))
        << "the seats' list";
    look(kSeatsList);
    s.press("B");
    ASSERT_TRUE(s.reach(1909, choosing));
    s.press(kMinus);
    ASSERT_TRUE(s.reach(1804)) << "the question";
    look(kQuestion);
    s.press("B");
    ASSERT_TRUE(s.reach(1909, choosing));
    s.press("A");
    ASSERT_TRUE(s.reach(1916)) << "the move after the throw";
    look(kMove);
    s.press(kMinus);
    ASSERT_TRUE(s.reach(1804));
    s.press("A");
    ASSERT_TRUE(s.reach(1200, entry_is(0, 0))) << "the records from the question";
    look(kMatchRecords);
    s.press("B");
    ASSERT_TRUE(s.reach(1916)) << "the move after the records";
    // The question stays open while the turn's time runs out behind it and the next seat's turn
    // opens: no turn's panel is drawn under it.
    s.press(kMinus);
    ASSERT_TRUE(s.reach(1804)) << "the question over the move";
    int under = 0, first_under = -1;
    for (int k = 0; k < 4000; k++) {
        s.step();
        if (!s.focus() || s.focus()->type_id != 1804) break;
        for (const std::string& l : g_frame.lines)
            if (l.rfind("box 0 42 112 396x80", 0) == 0) {
                if (!under++) first_under = s.frame;
            }
    }
    EXPECT_EQ(under, 0) << "a turn's die panel drawn under the open question from frame " << first_under;
    ASSERT_TRUE(s.focus() && s.focus()->type_id == 1804) << "the question stays open";
    look({"the match's question after the turn's time", kQuestion.keys});
    s.press(kDown);
    s.press("A");
    ASSERT_TRUE(s.reach(1102)) << "the match's end";
    look(kMatchEnd);

    EXPECT_EQ(screens, 16);
    std::string all;
    for (const std::string& f : faults) all += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
}

// The seat editor takes no key while it fades in: a key pressed on a frame of its opening leaves
// its seats and its answer as they were once it stands (one seat, no answer).
TEST(ncls_keys, the_seat_editor_takes_no_key_while_it_fades_in) {
    ASSERT_GT(cells().size(), 0u) << "the build's fixture-cells.txt";
    const struct {
        const char* key;
        int after;   // frames into its opening the key comes
    } cases[] = {{"R", 1}, {"R", 5}, {"R", 12}, {"B", 5}, {"L", 5}};
    Scene s;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.after) + " frames into the opening");
        ASSERT_TRUE(s.reach(1314)) << "the title menu";
        s.step("A");
        int opening = 0;
        for (int k = 0; k < 2000 && opening < c.after; k++) {
            const NclsTask* a = s.focus();
            if (a && a->type_id == 2006 && ((const NclsTask1100*)a)->state == kNclsOpening) opening++;
            if (opening < c.after) s.step();
        }
        ASSERT_EQ(opening, c.after) << "the seat editor's opening";
        s.step(c.key);
        const NclsTask* a = s.focus();
        ASSERT_TRUE(a && a->type_id == 2006) << "the seat editor stays";
        for (int k = 0; k < 40; k++) s.step();
        a = s.focus();
        ASSERT_TRUE(a && a->type_id == 2006) << "the seat editor stands";
        const auto* e = (const NclsTask2006*)a;
        EXPECT_EQ(((const NclsTask1100*)a)->state, kNclsOpen);
        EXPECT_EQ(e->seat_entries ? (int)ncls_list_count(e->seat_entries) : 0, 1);
        EXPECT_EQ(e->result, 0);
        s.press("B");   // back to the title, for the next case
    }
}
