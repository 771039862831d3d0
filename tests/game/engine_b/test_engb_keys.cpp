// Engine B's keys as a player meets them, screen by screen: every key whose name a screen shows
// does something when it is pressed there, and every key that does something there has its name
// on the screen. A screen's names are read off what it draws: each key icon it cuts from a picture
// of the fixture's (the icon marks and their words of build/fixture-cells.txt, "A", "B", "+",
// the arrows...), in the frame before the press; a grey one names a key that does nothing there,
// as the screen says. What a key does is read off the screen's records
// (its state, cursor, values, the screen it goes to): from the same start, a frame with the key
// and one after it against two frames without it. Where a screen's word tells what its key does,
// the case checks that too (the key help panel's rows, the buttons page's values).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/board.h"
#include "game/engine_b/collection.h"
#include "game/engine_b/engb_list.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/engine_b/name_entry.h"
#include "game/engine_b/options.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/save.h"
#include "game/engine_b/part_reset.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/scenes.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/app_flags.h"
#include "game/foundation/heaps.h"
#include "game/pad/gsys_input.h"
#include "game/pad/gutil_pad.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"
#include "tests/common/glyph_trace/trace.h"
#include "tests/game/engine_b/engb_extras_bench.h"
#include "tools/fixture_data/engb_content.h"
#include "tools/fixture_data/engb_extras_content.h"
#include "tools/fixture_data/engb_lists_content.h"

namespace {

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using namespace engb_extras_bench;
namespace ex = fixture_content::engb_extras;
namespace lists = fixture_content::engb_lists;

// ---------------------------------------------------------------------------------------------
// What the fixture's pictures show: their words and icon marks, in texels, as the list beside
// quil gives them.

const glyph_trace::Cells& cells() {
    static const glyph_trace::Cells c = [] {
        glyph_trace::Cells r;
        const std::string exe = QUIL_EXE, path = exe.substr(0, exe.rfind('/')) + "/fixture-cells.txt";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::string why;
        EXPECT_TRUE(in.good() || in.eof()) << "no list of the fixture's pictures at " << path;
        EXPECT_TRUE(r.read(text.str(), &why)) << path << ": " << why;
        EXPECT_GT(r.size(), 0u) << path << " names no picture";
        return r;
    }();
    return c;
}

// The logical buttons by the names their icons carry.
const std::map<std::string, int32_t> kButtons = {
    {"ZR", 0}, {"ZL", 1}, {"L", 2}, {"R", 3}, {"X", 4},  {"A", 5},  {"B", 6},  {"+", 7},
    {"Y", 8},  {"RS", 9}, {"LS", 10}, {"\u2212", 11}, {"\u2191", 12}, {"\u2192", 13}, {"\u2193", 14}, {"\u2190", 15},
};
std::string button_name(int32_t b) {
    for (const auto& [name, n] : kButtons)
        if (n == b) return name;
    return "?";
}

// A key icon the frame drew: its button, and where it stands (layout units).
struct Named {
    int32_t button;
    int32_t x, y, w, h;
    double middle;   // the middle of the icon's ink, down
    bool grey = false;   // a key that does nothing there, standing at its place in its row
};

// The key icons of the frame's queued sprites: each icon mark of its picture that lies inside the
// sprite's source rectangle (at 4 texels a unit across, and down when the sprite keeps its
// proportions, else 1080 / 272), with the key name written in it; the grey ones too when asked.
std::vector<Named> named_keys(bool with_grey = false) {
    std::vector<Named> out;
    for (int32_t i = 0; i < engb_sprite_list.count; i++) {
        const BSpriteCommand& c = engb_sprite_list.entries[i];
        const auto* t = (const EngineTexture*)c.texture.obj;
        // A grey icon (every colour at half or less) is a hint its screen shows as not taken now.
        const bool grey = std::max({c.colour[0], c.colour[1], c.colour[2]}) <= 160;
        if (!t || c.colour[3] <= 0 || c.w == 0 || c.h == 0 || (grey && !with_grey)) continue;
        const glyph_trace::Picture* p = cells().find(std::string(t->name, strnlen(t->name, sizeof t->name)));
        if (!p) continue;
        const float fy = c.scale_flag ? 4.0f : 1080.0f / 272.0f;
        const float l = std::min(c.src[0], c.src[2]) * 4.0f, r = std::max(c.src[0], c.src[2]) * 4.0f;
        const float tp = std::min(c.src[1], c.src[3]) * fy, b = std::max(c.src[1], c.src[3]) * fy;
        for (const glyph_trace::CellMark& m : p->marks) {
            if (m.kind != "icon") continue;
            const double cx = (m.l + m.r) / 2, cy = (m.t + m.b) / 2;
            if (cx < l || cx > r || cy < tp || cy > b) continue;
            for (const glyph_trace::CellWord& w : p->words) {
                const double wx = (w.l + w.r) / 2, wy = (w.t + w.b) / 2;
                if (wx < m.l || wx > m.r || wy < m.t || wy > m.b) continue;
                if (const auto k = kButtons.find(w.text); k != kButtons.end())
                    out.push_back({k->second, c.x, c.y, c.w, c.h, c.y + (cy - tp) / (b - tp) * c.h, grey});
            }
        }
    }
    return out;
}

// The frame's queued texts without their filler spaces, by place.
struct Word {
    int32_t x, y;
    std::string text;
    int32_t percent;   // its size
};
std::vector<Word> queued_words() {
    std::vector<Word> out;
    for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
        const BTextCommand& t = engb_draw_state.texts[i];
        std::string w;
        for (const char* p = t.text; *p; p++)
            if (*p != ' ') w += *p;
        if (!w.empty() && (t.colour >> 24)) out.push_back({t.x, t.y, w, (int32_t)(t.control & 0xFFFF)});
    }
    return out;
}
// The word that stands right of a key icon on its row (within 40 units), else the nearest that
// starts before it on its row (within 160), or "".
std::string word_beside(const Named& k, const std::vector<Word>& words) {
    const Word *best = nullptr, *before = nullptr;
    for (const Word& w : words) {
        if (std::abs(w.y - k.y) > 8) continue;
        if (w.x > k.x && w.x - k.x <= 40 && (!best || w.x < best->x)) best = &w;
        if (w.x < k.x && k.x - w.x <= 160 && (!before || w.x > before->x)) before = &w;
    }
    return best ? best->text : before ? before->text : "";
}

// The word a key icon names: the first thing right of the icon on its row (a word drawn from 10
// units above the icon's top to 4 below it, within `gap` units of its right edge) when it is a word (two letters or more: a single letter is a name's or a key's
// cell), or, when it is another key's icon, that key's word ("up down Choose"); "" when nothing
// stands there.
const Word* word_after_of(const Named& k, const std::vector<Named>& names, const std::vector<Word>& words, int32_t gap) {
    int32_t end = k.x + k.w;
    for (int hops = 0; hops <= (int)names.size(); hops++) {
        const Word* word = nullptr;
        for (const Word& w : words)
            if (w.text.size() >= 2 && w.y - k.y >= -10 && w.y - k.y <= 4 && w.x >= end - 2 && w.x - end <= gap &&
                (!word || w.x < word->x))
                word = &w;
        if (word) return word;
        const Named* next = nullptr;
        for (const Named& n : names)
            if (std::abs(n.y - k.y) <= 4 && n.x >= end - 2 && n.x - end <= gap && (!next || n.x < next->x)) next = &n;
        if (!next) return nullptr;
        end = next->x + next->w;
    }
    return nullptr;
}
// Whether the first thing right of a key icon on its row, within `gap` units, is a word (not
// another key's icon).
bool own_word(const Named& k, const std::vector<Named>& names, const std::vector<Word>& words, int32_t gap) {
    const int32_t end = k.x + k.w;
    const Word* word = nullptr;
    for (const Word& w : words)
        if (w.text.size() >= 2 && w.y - k.y >= -10 && w.y - k.y <= 4 && w.x >= end - 2 && w.x - end <= gap &&
            (!word || w.x < word->x))
            word = &w;
    if (!word) return false;
    for (const Named& n : names)
        if (&n != &k && std::abs(n.y - k.y) <= 4 && n.x >= end - 2 && n.x < word->x) return false;
    return true;
}
std::string word_after(const Named& k, const std::vector<Named>& names, const std::vector<Word>& words, int32_t gap) {
    const Word* w = word_after_of(k, names, words, gap);
    return w ? w->text : "";
}

// ---------------------------------------------------------------------------------------------
// The screens

struct Case {
    const char* what;
    std::function<void()> start;          // puts Engine B on the screen, ready for a key
    std::function<std::string()> state;   // what a key may change
    // Words whose key must leave this true (read after the press), beyond doing something.
    std::map<std::string, std::function<bool()>> meaning;
    std::function<void()> step = nullptr;   // one frame of the screen, when not the frame hook
    // A screen that takes any button: the word that says so, which names every key.
    const char* any_key = nullptr;
    // A question or notice: each of its keys has its word beside it.
    bool worded = false;
    // How far right of a key's icon its word may start: 6 units in a row of keys; a table's
    // column of words (the key help panel) stands further; -1 where the icons are values of the
    // words before them (the buttons page).
    int32_t word_gap = 6;
    // Words a lit key must say on this screen (what its keys do here, as its meaning checks).
    std::vector<std::string> says = {};
};

std::string fields(std::initializer_list<int64_t> v) {
    std::string s;
    for (int64_t x : v) s += std::to_string(x) + " ";
    return s;
}

BScriptContext& c0() { return bscr_system.ctx[0]; }
BGameScene& G() { return engb_game_scene; }

// Pad 0's presses for one frame, and one frame of Engine B's frame hook with them.
// LS (10) stands for the left stick: the screens read its tilt, which "pressing" it gives (to the
// right), as well as its click.
// The pad layer sets the stick's bit of its tilt's direction beside the D-pad's (4 bits higher),
// which the direction's logical button reads too.
void press(const std::vector<int32_t>& buttons, int32_t tilt = -1) {
    PadRecord& r = gsys_pad_records[0];
    r.pressed = r.repeat = r.held = 0;
    r.sticks[0].x = r.sticks[0].y = 0;
    const auto set = [&](uint64_t m) { r.pressed |= m, r.repeat |= m, r.held |= m; };
    for (int32_t b : buttons) {
        if (b == 10 && tilt < 0) tilt = 13;
        set(gutil_pad_data().logical_masks[b]);
    }
    // A tilt towards up, right, down or left (12..15; up is a negative y).
    if (tilt >= 12 && tilt <= 15) {
        r.sticks[0].x = (int16_t)(tilt == 13 ? 127 : tilt == 15 ? -127 : 0);
        r.sticks[0].y = (int16_t)(tilt == 12 ? -127 : tilt == 14 ? 127 : 0);
        set(gutil_pad_data().logical_masks[tilt] << 4);
    }
}
std::function<void()> g_step;   // the screen's frame, when not the frame hook
void frame(const std::vector<int32_t>& buttons = {}, int32_t tilt = -1) {
    press(buttons, tilt);
    if (g_step) {
        engb_sprite_list_clear();
        engb_text_frame_begin();
        g_step();
    } else {
        b_frame();
    }
    // The popups and the other tasks, after the frame as the app runs them.
    gutil_task_run(0, 80);
    gutil_task_run(80, 128);
    g_frame++;
    press({});
}

class engb_keys : public Screens {
  protected:
    void SetUp() override {
        Screens::SetUp();
        app_game_selector.running = 1;
        app_game_selector.requested = 1;
        engb_extras_io_set(&kPadIo);
        for (int i = 0; i < kP1UiTextures; i++) give_texture(&engb_ui_textures[i], p1_data().ui_pictures[i]);
        memset(&gsys_pad_records[0], 0, sizeof gsys_pad_records[0]);
    }
    void TearDown() override {
        memset(&gsys_pad_records[0], 0, sizeof gsys_pad_records[0]);
        for (int i = 0; i < kP1UiTextures; i++) gutil_handle_assign_raw(&engb_ui_textures[i], nullptr);
        engb_screen = 0;
        app_game_selector.requested = 1;
        Screens::TearDown();
    }
    // The extras' and the music room's keys from the pad, as the game reads them.
    static inline const EngbExtrasIo kPadIo = [] {
        EngbExtrasIo io = kIo;
        io.button = [](int32_t n) { return gutil_pad_button_state(n); };
        return io;
    }();
    // A popup growing open or, answered, going.
    static bool easing() {
        const BPopupData* d = bscr_popup ? (const BPopupData*)bscr_popup->data : nullptr;
        return d && d->eases && !d->state && (d->going || d->shown < kPopupEase);
    }
    static bool settle() {
        int i = 0;
        for (; i < 4 * kPopupEase && easing(); i++) frame();
        return i > 0;
    }
    // From the case's start: the frame the player sees (once what fades in stands), then the key's
    // frame and one more (after an answered popup has faded out, the frame that takes its answer).
    std::string after(const Case& c, int32_t button, std::vector<Named>* names, std::vector<Word>* words) {
        g_step = c.step;
        c.start();
        frame();
        settle();
        if (names) *names = named_keys(true);
        if (words) *words = queued_words();
        frame(button >= 0 ? std::vector<int32_t>{button} : std::vector<int32_t>{});
        // A stick is held tilted while the screen shows what it opens (the ring comes in over the
        // rows fading out, eight frames).
        for (int i = 0; i < (button == 10 ? 8 : 1); i++) frame(button == 10 ? std::vector<int32_t>{10} : std::vector<int32_t>{});
        if (settle()) frame();
        return c.state();
    }
    // Every named key acts, every acting key is named, and a word's key does what the word says.
    void check(const Case& c) {
        SCOPED_TRACE(c.what);
        std::vector<Named> names;
        std::vector<Word> words;
        const std::string still = after(c, -1, &names, &words);
        std::set<int32_t> named, acting;
        for (const Named& n : names)
            if (!n.grey) named.insert(n.button);
        if (c.any_key) {
            const bool says = std::any_of(words.begin(), words.end(), [&](const Word& w) { return w.text == c.any_key; });
            EXPECT_TRUE(says) << c.what << ": takes any button, and no word \"" << c.any_key << "\" says so";
            if (says)
                for (int32_t b = 0; b < 16; b++) named.insert(b);
        }
        for (int32_t b = 0; b < 16; b++)
            if (after(c, b, nullptr, nullptr) != still) acting.insert(b);
        // The stick tilted right acts as right does: the arrow's icon names it.
        if (acting.count(10) && named.count(13) && acting.count(13)) named.insert(10);
        for (int32_t b : named)
            EXPECT_TRUE(acting.count(b)) << c.what << ": the screen names " << button_name(b)
                                         << ", which does nothing there";
        for (int32_t b : acting)
            EXPECT_TRUE(named.count(b)) << c.what << ": " << button_name(b)
                                        << " acts there, and the screen does not name it";
        // A key's icon that flanks what it acts on (the name entry's name and tabs) may leave its word
        // to the same key's icon in a row of keys.
        std::set<std::string> said_words;
        std::set<int32_t> worded_keys;
        if (c.word_gap >= 0)
            for (const Named& n : names)
                if (!n.grey && !word_after(n, names, words, c.word_gap).empty()) worded_keys.insert(n.button);
        for (const Named& n : names) {
            if (n.grey) continue;
            const std::string w = word_beside(n, words);
            if (c.word_gap >= 0) {
                EXPECT_TRUE(worded_keys.count(n.button))
                    << c.what << ": " << button_name(n.button) << " at (" << n.x << ", " << n.y
                    << ") has no word right after it on its row (the nearest: \"" << w << "\")";
                // On its word's line: the icons whose words are of one size stand as high against
                // them, on one line or on rows of their own (the key help panel's).
                if (const Word* after = word_after_of(n, names, words, c.word_gap))
                    for (const Named& o : names) {
                        if (o.grey) continue;
                        const Word* other = word_after_of(o, names, words, c.word_gap);
                        if (!other || other->percent != after->percent) continue;
                        EXPECT_LE(std::abs((n.middle - after->y) - (o.middle - other->y)), 1.0)
                            << c.what << ": " << button_name(n.button) << "'s ink stands round " << n.middle
                            << " by \"" << after->text << "\" at " << after->y << ", " << button_name(o.button)
                            << "'s round " << o.middle << " by \"" << other->text << "\" at " << other->y;
                    }
            }
            if (c.worded) {
                EXPECT_FALSE(w.empty()) << c.what << ": " << button_name(n.button) << " stands with no word on its row";
                // An answer's key has its own word right after it, and stands once.
                if (c.word_gap >= 0) {
                    EXPECT_TRUE(own_word(n, names, words, c.word_gap))
                        << c.what << ": " << button_name(n.button) << " at (" << n.x << ", " << n.y
                        << ") has no word of its own after it (the next thing on its row is another key's icon)";
                    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                            [&](const Named& o) { return !o.grey && o.button == n.button; }),
                              1)
                        << c.what << ": " << button_name(n.button) << " stands more than once";
                }
            }
            // Its meaning is its row's word after it ("up down Choose"), else the word nearest it.
            std::string said = c.word_gap >= 0 ? word_after(n, names, words, c.word_gap) : "";
            if (said.empty()) said = w;
            said_words.insert(said);
            const auto m = c.meaning.find(said);
            if (m == c.meaning.end()) continue;
            after(c, n.button, nullptr, nullptr);
            EXPECT_TRUE(m->second()) << c.what << ": " << button_name(n.button) << " beside \"" << said
                                     << "\" does not do what it says";
        }
        for (const std::string& w : c.says)
            EXPECT_TRUE(said_words.count(w)) << c.what << ": no key says \"" << w << "\"";
        g_step = nullptr;
    }
};

// The title's screens (101): its main menu, its page viewer and its new-game menu with one story
// and with two.
BTitleState title_at(uint8_t state, uint8_t sub_step, int32_t cursor) {
    BTitleState t{};
    t.state = state, t.sub_step = sub_step, t.cursor = cursor, t.idle_frames = 100;
    return t;
}
// Whether the menu's line that no game is saved stands in the frame's words.
bool no_save_shown() {
    std::string line;
    for (const char* p = engb_scenes_data().title_no_save; p && *p; p++)
        if (*p != ' ') line += *p;
    const std::vector<Word> w = queued_words();
    return !line.empty() && std::any_of(w.begin(), w.end(), [&](const Word& x) { return x.text == line; });
}
std::string title_state() {
    const BTitleState& t = engb_title;
    return fields({engb_screen, t.state, t.sub_step, t.cursor, t.next_screen, engb_title_page,
                   app_game_selector.requested, no_save_shown()});
}
void title(uint8_t state, uint8_t sub_step, int32_t cursor, int32_t page, bool second_story) {
    engb_title_enter();   // takes down what a run before left standing (the no-save line)
    engb_title = title_at(state, sub_step, cursor);
    engb_title_page = page;
    engb_title_short_menu = 0;
    engb_resume_pending = 0;
    if (second_story) engb_set_flag(2429, 1);
    else engb_clear_flag(2429);
    app_game_selector.requested = 1;
    engb_screen = 101;
}

TEST_F(engb_keys, the_title_names_the_keys_its_menus_take) {
    check({"the title's build-up", [] { title(3, 1, 0, 0, false); }, title_state, {}, nullptr, "Pressanybutton"});
    // On Continue with no saved game: its confirm brings the line that says so.
    check({"the main menu", [] { title(4, 0, 1, 0, false); }, title_state, {}});
    // The pages stand once the menu has faded out (sub-step 1).
    check({"the page viewer", [] { title(8, 1, 0, 12, false); }, title_state, {}});
    check({"the page viewer at its top", [] { title(8, 1, 0, 0, false); }, title_state, {}});
    check({"the new-game menu of one story", [] { title(7, 5, 0, 0, false); }, title_state, {}});
    check({"the new-game menu of two stories", [] { title(7, 5, 0, 0, true); }, title_state, {}});
}

// From the title's first frame with no button pressed, within 3 s the title either says what to
// press or shows its menu.
TEST_F(engb_keys, the_title_says_what_to_press_before_it_has_stood_3_s) {
    title(3, 0, 0, 0, false);
    bool told = false;
    int32_t f = 0;
    for (; f < 180 && !told; f++) {
        frame();
        const std::vector<Word> w = queued_words();
        told = engb_title.state == 4 || !named_keys().empty() ||
               std::any_of(w.begin(), w.end(), [](const Word& x) { return x.text.find("button") != std::string::npos; });
    }
    EXPECT_TRUE(told) << "the title stood " << f << " frames (state " << (int)engb_title.state << ", step "
                      << (int)engb_title.sub_step << ") naming no key and showing no menu";
}

// The new-game menu as it opens: from the frame it starts to fade in (its layers, which show its
// entries, at their places) to the frame it takes its keys (half a second), every frame names
// the keys the menu takes, grey until they act.
TEST_F(engb_keys, the_title_names_its_menus_keys_in_every_frame_they_open) {
    const auto opening = [](const char* what, int32_t frames_to_open, const std::function<bool()>& opening_now,
                            const std::function<bool()>& open) {
        SCOPED_TRACE(what);
        int32_t opened = 0, unnamed = 0, first_unnamed = -1;
        for (int32_t f = 0; f < frames_to_open && !open(); f++) {
            const bool counts = opening_now();
            frame();
            if (!counts) continue;
            opened++;
            if (named_keys(true).empty() && unnamed++ == 0) first_unnamed = opened;
        }
        EXPECT_TRUE(open()) << "the menu took its keys";
        EXPECT_GT(opened, 0) << "frames of the opening";
        EXPECT_EQ(unnamed, 0) << "of the " << opened << " frames of the opening, those with no key named, the first "
                              << first_unnamed;
    };
    title(7, 4, 0, 0, false);
    opening("the new-game menu", 600, [] { return engb_title.state == 7 && engb_title.sub_step >= 4; },
            [] { return engb_title.state == 7 && engb_title.sub_step == 5; });
}

// The main menu's key row comes with the menu, after the button that ends the build-up (while the
// name rises the menu's entries are not drawn): the first frame that names a key is the menu's,
// and each key it names, pressed in that frame, is taken there.
TEST_F(engb_keys, the_title_main_menu_takes_each_key_its_row_names_from_the_first_frame_it_shows) {
    const auto start = [] {
        title(3, 1, 0, 0, false);
        frame();
        frame({5});
    };
    start();
    int32_t shown = 0;
    std::vector<Named> names;
    for (; shown < 400 && names.empty(); shown++) {
        frame();
        names = named_keys(true);
        if (names.empty()) continue;
        EXPECT_EQ(engb_title.state, 4) << "frame " << shown << " after the button names keys before the menu stands";
    }
    ASSERT_FALSE(names.empty()) << "no frame names a key";
    for (const Named& n : names) {
        SCOPED_TRACE(button_name(n.button));
        EXPECT_FALSE(n.grey) << "named grey in the menu's first frame";
        std::string with, without;
        for (const bool key : {false, true}) {
            start();
            for (int32_t f = 0; f < shown - 1; f++) frame();
            frame(key ? std::vector<int32_t>{n.button} : std::vector<int32_t>{});
            (key ? with : without) = title_state();
        }
        EXPECT_NE(with, without) << "the key is not taken in the frame its row first shows";
    }
}

// The game scene (201) at a story page's key wait, whose text is on screen: with the keys option
// off (the story's first pages), on, with auto mode on, at a choice before and after an item is
// chosen, and its key help panel.
std::string game_state() {
    const BScriptContext& c = c0();
    // The command ring, drawn at depth 38000, shows while the stick opens it.
    bool ring = false;
    for (int32_t i = 0; i < engb_sprite_list.count; i++) ring |= engb_sprite_list.entries[i].z == 38000;
    return fields({engb_screen, G().state, G().step, G().next_mode, c.mode, c.item_index,
                   (int64_t)(c.flags & (bflag::kSkip | bflag::kAuto | bflag::kInstant)), ring});
}
void story(uint8_t scene_state, bool keys, uint64_t flags, int32_t choice) {
    engb_part_game_reset();
    engb_part_game_set_end_mode(800);
    if (!keys) engb_game_option_word() &= ~kGameOptionKeys;
    G().state = scene_state;
    for (int32_t i = 0; i < 8; i++) engb_settings->keys[i] = (uint8_t)i;
    BScriptContext& c = c0();
    c.mode = choice == -2 ? 3 : 9;
    c.sub_step = 1;
    c.flags = bflag::kSkipAllowed | flags;
    c.item_count = 3;
    c.item_index = c.item_param = (int8_t)(choice >= 0 ? choice : kNothingSelected);
    for (int32_t i = 0; i < 3; i++) c.items[i] = {};
    for (int32_t i = 0; i < 3; i++) c.items[i].x = 16, c.items[i].y = (int16_t)(40 + 24 * i), c.items[i].end_x = 80;
    engb_text_window.shown = 1;
    engb_screen = 201;
}

// The script's list of choices (two entries, flags 10 and 11, the pick into variable 40), in
// the program image as a script gives it; taking an entry leaves the list.
uint8_t kListIds[4] = {10, 0, 11, 0};
std::string choice_list_state() { return game_state() + fields({c0().choice_cursor, c0().choice_scroll}); }
void list_choice(int8_t cursor) {
    story(0, true, 0, -2);
    bscr_system.program = kListIds;
    bscr_system.program_size = sizeof kListIds;
    engb_set_flag(10, 1);
    engb_set_flag(11, 1);
    BScriptContext& c = c0();
    c.mode = 28;
    c.entry = 1;   // a running entry: the interpreter steps it
    c.choice_list = kListIds;
    c.choice_count = 2;
    c.choice_var = 40;
    c.choice_cursor = c.choice_scroll = cursor;
}

TEST_F(engb_keys, the_script_list_names_its_keys) {
    check({"a list of choices on its first entry", [] { list_choice(0); }, choice_list_state,
           {{"Take", [] { return c0().mode != 28; }}}});
    check({"a list of choices on its last entry", [] { list_choice(1); }, choice_list_state,
           {{"Take", [] { return c0().mode != 28; }}}});
}

// What the story's words say its keys do, as the scene shows it after the key's frame: the page's
// own keys, its key help panel's and the eleven commands a slot may run.
bool ring_shown() {
    for (int32_t i = 0; i < engb_sprite_list.count; i++)
        if (engb_sprite_list.entries[i].z == 38000) return true;
    return false;
}
const std::map<std::string, std::function<bool()>> kStoryWords = {
    {"Next", [] { return c0().mode != 3 && c0().mode != 7; }},
    {"Keys", [] { return G().state == 1; }},
    {"Menu", [] { return G().state == 3 && G().next_mode == 1120; }},
    {"Stop", [] { return (c0().flags & (bflag::kSkip | bflag::kAuto)) == 0; }},
    {"Back", [] { return G().state == 0; }},
    {"Commands", ring_shown},
    {"Save", [] { return G().next_mode == 10 && engb_save_mode() == 5; }},
    {"Load", [] { return G().next_mode == 10 && engb_save_mode() == 4; }},
    {"Delete", [] { return G().next_mode == 10 && engb_save_mode() == 6; }},
    {"Collection", [] { return G().next_mode == 500; }},
    {"Board", [] { return G().next_mode == 700; }},
    {"Skip", [] { return (c0().flags & bflag::kSkip) != 0; }},
    {"Auto", [] { return (c0().flags & bflag::kAuto) != 0; }},
    {"Backlog", [] { return G().state == 2; }},
    {"Hide", [] { return G().state == 5; }},
    {"Chart", [] { return G().state == 9; }},
    {"Jumpahead", [] { return G().state == 11; }},
};

TEST_F(engb_keys, the_story_names_the_keys_its_pages_and_choices_take) {
    check({"a page without the keys option", [] { story(0, false, 0, -2); }, game_state, kStoryWords});
    check({"a page", [] { story(0, true, 0, -2); }, game_state, kStoryWords});
    check({"a page in auto mode", [] { story(0, true, bflag::kAuto, -2); }, game_state, kStoryWords});
    check({"a choice with nothing chosen", [] { story(0, true, 0, -1); }, game_state, kStoryWords});
    check({"a choice with its first item chosen", [] { story(0, true, 0, 0); }, game_state, kStoryWords});
    check({"the hidden text window",
           [] {
               story(0, true, 0, -2);
               engb_settings->keys[7] = 8;   // R hides the window
               frame();
               frame({3});
               for (int f = 0; f < 20; f++) frame();
           },
           game_state, {}});
    check({"the key help panel",
           [] {
               story(1, true, 0, -2);
               bscr_history_push(101, 0);
           },
           game_state, kStoryWords, nullptr, nullptr, false});
    // Over a choice X is refused (it skips to the next choice, and this is one).
    check({"the key help panel over a choice",
           [] {
               story(1, true, 0, -1);
               bscr_history_push(101, 0);
           },
           game_state, {}, nullptr, nullptr, false});
}

// The key help panel holds auto mode off while it shows; its Back leaves it as it found it, its
// Auto (A) turns it on either way.
TEST_F(engb_keys, the_key_help_panel_gives_auto_mode_back_as_it_found_it) {
    struct Case {
        const char* name;
        uint64_t flags;
        int32_t close;
        bool auto_after;
    };
    const Case cases[] = {
        {"auto off, closed with B", 0, 6, false},
        {"auto on, closed with B", bflag::kAuto, 6, true},
        {"auto off, closed with A", 0, 5, true},
        {"auto on, closed with A", bflag::kAuto, 5, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        story(0, true, k.flags, -2);
        frame({7});
        ASSERT_EQ(G().state, 1) << "Plus opens the panel";
        EXPECT_EQ(c0().flags & bflag::kAuto, 0u) << "auto holds off under the panel";
        frame();
        frame({k.close});
        EXPECT_EQ(G().state, 0);
        EXPECT_EQ((c0().flags & bflag::kAuto) != 0, k.auto_after);
    }
}

// The key help panel's list stands in the middle of its frame (its lines round (252, 101)-(472,
// 221), as its shots show), its icons of one size, each disc's middle level with its word's
// capitals' (a word of size step 0 drawn at y has its capitals from y + 3.2 to y + 16.3: 13.1 units
// tall, "Auto" 52 px in the shots at 3.97 px a unit down, and drawn 2 units under its pen).
TEST_F(engb_keys, the_key_help_panel_centres_its_list_with_each_disc_on_its_word) {
    // A font of glyph blocks of 20-unit cells, so that the words have widths.
    const auto block = [](std::vector<uint8_t> bytes) {
        void* p = gmem_alloc_aligned(16, bytes.size());
        memcpy(p, bytes.data(), bytes.size());
        return EngbBlock{p, (uint32_t)bytes.size()};
    };
    std::vector<uint8_t> cells(18, 0), first(8 + 8 * (4 * 16 * 32 / 16) + 4, 0);
    cells[0] = first[0] = 20;
    first[10] = 16, first[12] = 32;   // the first block's table of 16 x 32
    const EngbBlock font[5] = {block({1, 2, 3}), block(first), block(cells), block(cells), {nullptr, 0}};
    engb_font_install(0, font);
    const int32_t scale = engb_text_scale;
    engb_text_scale = 100;
    const int32_t restart = engb_part_text_width("J u m p   a h e a d ", 0, 0);
    story(1, true, 0, -2);
    bscr_history_push(101, 0);
    frame();
    const std::vector<Named> names = named_keys();
    ASSERT_EQ(names.size(), 5u);
    double top = 1e9, bottom = -1e9, left = 1e9, right = -1e9;
    for (const Named& n : names) {
        SCOPED_TRACE(button_name(n.button));
        EXPECT_EQ(std::make_pair(n.w, n.h), std::make_pair(names[0].w, names[0].h))
            << "drawn at another size than " << button_name(names[0].button);
        const BTextCommand* word = nullptr;   // the text right after the icon on its row
        for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
            const BTextCommand& t = engb_draw_state.texts[i];
            if (t.x >= n.x + n.w - 2 && t.x - (n.x + n.w) <= 8 && std::abs(t.y - n.y) <= 8) word = &t;
        }
        ASSERT_NE(word, nullptr) << "no word after the icon at (" << n.x << ", " << n.y << ")";
        EXPECT_NEAR(n.middle, word->y + 9.75, 1.0) << "the disc's middle against \"" << word->text << "\" at " << word->y;
        top = std::min(top, word->y + 3.2);
        bottom = std::max(bottom, word->y + 16.3);
        left = std::min(left, (double)n.x);
        right = std::max(right, (double)(word->x + engb_part_text_width(word->text, 0, 0)));
    }
    EXPECT_NEAR((top + bottom) / 2, (101 + 221) / 2.0, 1.0) << "the list stands from " << top << " to " << bottom;
    EXPECT_NEAR((left + right) / 2, (252 + 472) / 2.0, 2.0) << "the list stands from " << left << " to " << right;
    engb_font_release_all();
    engb_text_scale = scale;
    ASSERT_GT(restart, 0) << "the words have no width: the list's width was not checked";
}

// The backlog, opened by the key help panel's up or by the story row's key: no press stands
// latched for the story while it shows (the up that opened it, read again every frame, paged it
// back without end and kept B from being read).
TEST_F(engb_keys, the_backlog_keeps_no_press_latched_however_it_was_opened) {
    for (const bool from_panel : {true, false}) {
        SCOPED_TRACE(from_panel ? "opened from the key help panel" : "opened from the story");
        story(from_panel ? 1 : 0, true, 0, -2);
        bscr_history_push(101, 0);
        bscr_history_push(102, 0);
        engb_settings->keys[7] = 7;   // R opens the backlog
        frame({from_panel ? 12 : 3});
        ASSERT_EQ(G().state, 2) << "the backlog did not open";
        ASSERT_TRUE(bscr_context_in_state27_31(0));
        for (int f = 0; f < 3; f++) frame();
        for (const int32_t key : {5, 6, 12, 14})
            EXPECT_EQ(engb_part_game_button(key), 0) << "key " << key << " reads as pressed with nothing pressed";
        frame({14});
        frame({12});
        frame();
        for (const int32_t key : {5, 6, 12, 14})
            EXPECT_EQ(engb_part_game_button(key), 0) << "key " << key << " still reads as pressed after its press";
    }
}

// The game menu (1121), opened from the story and at its second entry.
TEST_F(engb_keys, the_game_menu_names_its_keys) {
    check({"the game menu",
           [] {
               engb_part_game_reset();
               engb_part_menu_init();
               engb_part_menu_set_return(201);
               engb_menu_cursor() = 1;
               engb_screen = 1120;
               for (int f = 0; f < 33; f++) frame();
           },
           [] { return fields({engb_screen, engb_menu_scene.state, engb_menu_scene.step, engb_menu_cursor()}); }, {}});
}

// The options (601): its list on a level row and on the buttons row, its quit notice and its
// buttons page; the values off their defaults, so that the defaults key changes them.
std::string options_state() {
    const BOptionsScreen& o = engb_options;
    const BSettings& s = *engb_settings;
    std::string k;
    for (uint8_t v : s.keys) k += std::to_string(v) + ",";
    return fields({engb_screen, o.state, o.sub_state, o.cursor, o.target, s.options, s.music_volume,
                   s.effects_volume}) +
           k;
}
void options(int8_t cursor, uint8_t state, uint8_t sub_state) {
    BSettings& s = *engb_settings;
    s = {};
    s.music_volume = s.effects_volume = 5;
    s.options = 1u << 2;
    for (int i = 0; i < 8; i++) s.keys[i] = (uint8_t)(7 - i);
    gutil_snd_bgm_level = &s.music_volume;
    gutil_snd_se_level = &s.effects_volume;
    engb_part_options_init();
    engb_part_options_set_return(1120);
    engb_screen = 600;
    for (int f = 0; f < 33; f++) frame();
    engb_options.cursor = cursor;
    if (state == 3) {
        engb_options.cursor = 4;
        frame({5});
        for (int f = 0; f < 70; f++) frame();
    }
    if (sub_state == 3) frame({11});
}

TEST_F(engb_keys, the_options_name_their_keys) {
    check({"the options on a level row", [] { options(1, 0, 1); }, options_state, {}});
    check({"the options on the buttons row", [] { options(4, 0, 1); }, options_state, {}});
    check({"the options' quit notice", [] { options(1, 0, 3), engb_options.notice_shown = kEngbNoticeEase; }, options_state,
           {{"Saveandquit", [] { return engb_options.target == 10 && engb_options.sub_state == 2; }}},
           nullptr, nullptr, true});
    check({"the buttons page", [] { options(4, 3, 1); }, options_state, {}, nullptr, nullptr, false, -1});
    gutil_snd_bgm_level = gutil_snd_se_level = nullptr;
}

bool ring_shows(int32_t tilt);
// The buttons page says which key runs which command in the story: each of its rows, the keys drawn
// before a command's word, pressed on a story page with every command open there (the board
// planned, a page in the backlog) does what the word says. A row of the stick and a direction is
// the stick tilted that way, whose ring takes the slot with A. Settings: the defaults, the options
// case's reversed ones, and the last three commands.
TEST_F(engb_keys, the_buttons_page_says_what_each_key_runs_in_the_story) {
    const std::array<std::array<uint8_t, 8>, 3> settings = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}, {8, 9, 10, 8, 9, 10, 8, 9}}};
    for (const auto& keys : settings) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int>(keys.begin(), keys.end())));
        options(4, 3, 1);
        memcpy(engb_settings->keys, keys.data(), 8);
        frame();
        const std::vector<Named> names = named_keys();
        const std::vector<Word> words = queued_words();
        int32_t rows = 0;
        for (const Word& w : words) {
            static const std::set<std::string> kCommands = {"Save", "Load",   "Delete", "Collection", "Board",    "Skip",
                                                            "Auto", "Backlog", "Hide",  "Chart",      "Jumpahead"};
            const auto means = kStoryWords.find(w.text);
            if (!kCommands.count(w.text) || means == kStoryWords.end()) continue;
            // The row's keys: the icons on its line within 40 units before the word.
            std::vector<int32_t> row;
            for (const Named& n : names)
                if (std::abs(n.middle - (w.y + 16)) <= 4 && n.x < w.x && w.x - n.x <= 40) row.push_back(n.button);
            if (row.empty()) continue;
            rows++;
            std::string said;
            for (int32_t b : row) said += button_name(b) + " ";
            said += w.text;
            const bool stick = std::find(row.begin(), row.end(), 10) != row.end();
            int32_t tilt = -1;
            std::vector<int32_t> buttons;
            for (int32_t b : row) {
                if (stick && b >= 12 && b <= 15) tilt = b;
                else if (b != 10) buttons.push_back(b);
            }
            if (stick) buttons.push_back(5);
            story(0, true, 0, -2);
            memcpy(engb_settings->keys, keys.data(), 8);
            engb_game_option_word() |= kGameOptionPlanned;
            bscr_history_push(101, 0);
            frame();
            // A stick's row: tilted until the ring shows its slot, which A then takes.
            for (int32_t i = 0; stick && i < 16 && !ring_shows(tilt); i++) frame({}, tilt);
            frame(buttons, tilt);
            EXPECT_TRUE(means->second()) << "the buttons page says \"" << said << "\", which does not run "
                                         << w.text << " on a story page";
        }
        EXPECT_EQ(rows, 8) << "the buttons page's rows of a key and a command";
    }
    gutil_snd_bgm_level = gutil_snd_se_level = nullptr;
}

// The command ring names the commands of the stick's four slots; one it shows lit (not grey) runs
// when taken with A, one it shows grey does nothing, on every kind of story page: a loaded save's
// page (the board not planned), with the board planned, with a backlog, a choice, auto mode, a
// replay and without the collection. Settings put every command on the stick once.
struct RingWord {
    std::string text;
    int32_t tilt;   // 12..15, by where it stands round the ring's middle (240, 124)
    bool lit;
};
std::vector<RingWord> ring_words() {
    static const std::set<std::string> kCommands = {"Save", "Load", "Delete", "Collection", "Board",    "Skip",
                                                    "Auto", "Backlog", "Hide", "Chart",      "Jumpahead"};
    std::vector<RingWord> out;
    for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
        const BTextCommand& t = engb_draw_state.texts[i];
        std::string w;
        for (const char* p = t.text; *p; p++)
            if (*p != ' ') w += *p;
        if (t.z != 38000 || !(t.colour >> 24) || !kCommands.count(w)) continue;
        const uint32_t rgb = std::max({t.colour & 0xFF, t.colour >> 8 & 0xFF, t.colour >> 16 & 0xFF});
        const int32_t tilt = t.y < 110 ? 12 : t.y > 140 ? 14 : t.x < 240 ? 15 : 13;
        out.push_back({w, tilt, rgb > 160});
    }
    return out;
}
// The ring, drawn this frame, names the slot at the tilt.
bool ring_shows(int32_t tilt) {
    const std::vector<RingWord> words = ring_words();
    return std::any_of(words.begin(), words.end(), [&](const RingWord& w) { return w.tilt == tilt; });
}
TEST_F(engb_keys, the_command_ring_runs_each_slot_it_shows_lit) {
    struct Page {
        const char* what;
        std::function<void()> start;
    };
    const Page pages[] = {
        {"a loaded save's page", [] { story(0, true, 0, -2); }},
        {"a page with the board planned",
         [] {
             story(0, true, 0, -2);
             engb_game_option_word() |= kGameOptionPlanned;
         }},
        {"a page with a backlog",
         [] {
             story(0, true, 0, -2);
             engb_game_option_word() |= kGameOptionPlanned;
             bscr_history_push(101, 0);
         }},
        {"a choice", [] { story(0, true, 0, 0); }},
        {"a page in auto mode", [] { story(0, true, bflag::kAuto, -2); }},
        {"a replay's page",
         [] {
             story(0, true, 0, -2);
             engb_game_option_word() |= kGameOptionPlanned;
             engb_part_layout_flag = 1;
         }},
        {"a page without the collection",
         [] {
             story(0, true, 0, -2);
             engb_game_option_word() |= kGameOptionPlanned | kGameOptionNoCollection;
         }},
    };
    // The stick's slots are 2..5 (up, right, down, left).
    const std::array<std::array<uint8_t, 8>, 3> settings = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 6, 7, 8, 9, 2, 3}, {5, 6, 10, 0, 1, 4, 7, 8}}};
    int32_t lit = 0, grey = 0;
    for (const Page& page : pages) {
        for (const auto& keys : settings) {
            for (int32_t tilt = 12; tilt <= 15; tilt++) {
                SCOPED_TRACE(std::string(page.what) + ", tilted " + button_name(tilt) + ", settings " +
                             ::testing::PrintToString(std::vector<int>(keys.begin(), keys.end())));
                page.start();
                memcpy(engb_settings->keys, keys.data(), 8);
                frame();
                for (int i = 0; i < 8; i++) frame({}, tilt);   // the ring come in
                const std::vector<RingWord> words = ring_words();
                const auto it = std::find_if(words.begin(), words.end(), [&](const RingWord& w) { return w.tilt == tilt; });
                ASSERT_NE(it, words.end()) << "the ring names no command at its tilt";
                const RingWord word = *it;
                const std::string shown = game_state();
                page.start();
                memcpy(engb_settings->keys, keys.data(), 8);
                frame();
                for (int i = 0; i < 7; i++) frame({}, tilt);
                frame({5}, tilt);
                if (word.lit) {
                    lit++;
                    EXPECT_TRUE(kStoryWords.at(word.text)()) << "the ring shows " << word.text << " lit, but A does not run it";
                } else {
                    grey++;
                    EXPECT_EQ(game_state(), shown) << "the ring shows " << word.text << " grey, but A does something";
                }
                engb_part_layout_flag = 0;
            }
        }
    }
    // By hand: of the 84 tilts, the grey are Board on the loaded save's page, the choice, auto
    // mode, the replay and without the collection (5 with each of settings 1 and 3: 10); Save and
    // Load in the replay (settings 3: 2); Collection without the collection (settings 1: 1); Chart
    // in the replay (settings 2: 1); Backlog without a backlog (settings 2, six pages: 6); Auto in
    // auto mode (settings 2: 1); Jumpahead over the choice (settings 3: 1).
    EXPECT_EQ(grey, 22);
    EXPECT_EQ(lit, 84 - 22);
}

// While the ring shows (the stick held tilted, the page's rows gone) the page takes only the keys
// the ring names: the stick, whose tilt moves the ring's choice (a "press" of it tilts it to the
// next slot round), and A, which runs the slot at the tilt while it acts. The slot buttons the rows
// name (Y, Minus, L, R) and the page's own keys do nothing under it. (What A runs: the ring's
// tests above.)
int32_t g_ring_tilt = 13;
void ring_held_frame() {
    PadRecord& r = gsys_pad_records[0];
    const bool moved = r.sticks[0].x != 0 || r.sticks[0].y != 0;
    const int32_t tilt = moved ? 12 + (g_ring_tilt - 12 + 1) % 4 : g_ring_tilt;
    r.sticks[0].x = (int16_t)(tilt == 13 ? 127 : tilt == 15 ? -127 : 0);
    r.sticks[0].y = (int16_t)(tilt == 12 ? -127 : tilt == 14 ? 127 : 0);
    r.held |= gutil_pad_data().logical_masks[tilt] << 4;
    b_frame();
}
// The story's state and the ring's words' looks (the chosen one stands out).
std::string ring_state() {
    std::string s = game_state();
    for (int32_t i = 0; i < engb_draw_state.text_count; i++)
        if (engb_draw_state.texts[i].z == 38000) s += fields({engb_draw_state.texts[i].control});
    return s;
}
TEST_F(engb_keys, the_command_ring_takes_only_the_keys_it_names) {
    for (int32_t tilt = 12; tilt <= 15; tilt++) {
        g_ring_tilt = tilt;
        const std::string what = "the command ring tilted " + button_name(tilt);
        // The stick's icon is the ring's middle, its title on it: its words are not after it.
        check({what.c_str(),
               [] {
                   story(0, true, 0, -2);
                   for (int i = 0; i < 8; i++) frame();   // the rows gone, the ring come in
               },
               ring_state, {}, ring_held_frame, nullptr, false, -1});
    }
    // Let go, the ring fades out over three frames, a frame shows neither it nor the rows, and the
    // rows fade in: until they stand again the page takes none of their keys, only the stick, which
    // brings the ring back.
    const auto let_go = [](int32_t frames) {
        story(0, true, 0, -2);
        for (int i = 0; i < 8; i++) frame({}, 13);
        for (int i = 0; i < frames; i++) frame();
    };
    for (int32_t gone = 0; gone < 3; gone++) {
        const std::string what = "the command ring let go, fading (" + std::to_string(gone + 1) + " of 3)";
        check({what.c_str(), [&] { let_go(gone); }, ring_state, {}, nullptr, nullptr, false, -1});
    }
    SCOPED_TRACE("the frame after the one that shows neither the ring nor the rows");
    let_go(4);
    frame();
    frame();
    const std::string still = ring_state();
    for (int32_t b = 0; b < 16; b++) {
        if (b == 10) continue;
        let_go(4);
        frame({b});
        frame();
        EXPECT_EQ(ring_state(), still) << button_name(b) << " acts before the page's rows are back";
    }
}

// A press of A on any tilted frame while the ring comes in takes its slot only on a frame the ring
// shows that slot's word; on the others it does what no press does. Settings put a command that
// acts on every stick slot (skip, auto, hide, chart).
TEST_F(engb_keys, the_command_ring_takes_a_slot_only_while_it_shows_it) {
    const auto start = [] {
        story(0, true, 0, -2);
        const uint8_t keys[8] = {0, 1, 5, 6, 8, 9, 2, 3};
        memcpy(engb_settings->keys, keys, 8);
        frame();
    };
    int32_t shown = 0, hidden = 0;
    for (int32_t tilt = 12; tilt <= 15; tilt++) {
        for (int32_t k = 0; k < 8; k++) {
            SCOPED_TRACE("tilted " + button_name(tilt) + ", A on tilted frame " + std::to_string(k + 1));
            start();
            for (int32_t i = 0; i <= k; i++) frame({}, tilt);
            const std::string still = game_state();
            start();
            for (int32_t i = 0; i < k; i++) frame({}, tilt);
            frame({5}, tilt);
            const bool drawn = ring_shows(tilt);
            (drawn ? shown : hidden)++;
            if (!drawn) {
                EXPECT_EQ(game_state(), still) << "A took a slot the ring does not show yet";
            }
        }
    }
    // The ring comes in over the rows' four frames of fading: drawn from the fifth tilted frame.
    EXPECT_EQ(shown, 4 * 4);
    EXPECT_EQ(hidden, 4 * 4);
}

// The extras (801), browsing the fixture's listed entries, and its notice of new music.
std::string extras_state() {
    const BExtrasMenu& m = engb_extras_menu;
    return fields({engb_screen, m.state, m.sub_state, m.next_mode, (int8_t)((uint8_t*)engb_game_bank)[3223],
                   m.notice_music});
}
// begun: the selected entry (the first) read in part, so that it can be played.
void extras(bool notice, bool begun = false) {
    BExtrasMenu& m = engb_extras_menu;
    engb_part_extras_release();
    const std::string t = ex::table();
    void* b = gmem_alloc((uint32_t)t.size());
    memcpy(b, t.data(), t.size());
    engb_part_extras_load_table(b, (uint32_t)t.size());
    for (int i : ex::kImages) give_texture(&m.images[i], ex::image_name(i).c_str());
    give_texture(&m.sheet, ex::kSheet);
    engb_music_room = {};
    engb_replay_gallery = {};
    memset(engb_system_bank, 0, sizeof *engb_system_bank);
    memset(engb_game_bank, 0, sizeof *engb_game_bank);
    engb_set_flag(2410, 1);   // the second chapter listed
    if (!notice) engb_part_music_unlock();
    engb_part_extras_set_return(101);
    engb_screen = 800;
    for (int f = 0; f < (notice ? 200 : 70); f++) {
        frame();
        if (begun && m.state != 3) m.percents[0] = 40.0f;
    }
}
// Play leaves for the selected entry's program, which the menu starts as it has faded out: an
// entry begun, not one whose icon shows the padlock.
bool plays() {
    const BExtrasMenu& m = engb_extras_menu;
    int32_t list[kExtrasListRoom], n = 0;
    engb_part_extras_build_list(list, &n);
    const int32_t s = (int8_t)((uint8_t*)engb_game_bank)[3223];
    return m.state == 2 && (m.next_mode == 200 || m.next_mode == 1200) && s >= 0 && s < n &&
           m.percents[list[s]] > 0.0f;
}

TEST_F(engb_keys, the_extras_name_their_keys) {
    // Fresh banks: both listed entries at 0 %, padlocked; then the first begun.
    check({"the extras", [] { extras(false); }, extras_state, {{"Play", plays}}});
    check({"the extras, an entry begun", [] { extras(false, true); }, extras_state, {{"Play", plays}},
           nullptr, nullptr, false, 6, {"Play"}});
    check({"the extras' notice of new music", [] { extras(true); }, extras_state, {}});
    engb_part_extras_release();
}

// The collection (501): its grid on an unlocked cell and on a locked one, and the page of an item
// whose text scrolls.
std::string collection_state() {
    const BCollection& c = engb_collection;
    return fields({engb_screen, c.state, c.sub_state, c.step, c.column, c.row, c.scroll, c.speed});
}
void collection(int32_t column, bool view) {
    engb_part_collection_release();
    const std::string file = lists::collection_file();
    void* b = gmem_alloc((uint32_t)file.size());
    memcpy(b, file.data(), file.size());
    engb_part_collection_set_data(b, (uint32_t)file.size());
    memset(engb_system_bank, 0, sizeof *engb_system_bank);
    for (int32_t id : {1, 3}) engb_part_collection_set_unlocked(id, 1);
    engb_part_collection_set_return(800);
    engb_screen = 500;
    for (int f = 0; f < 33; f++) frame();
    engb_collection.column = (int16_t)column;
    if (!view) return;
    frame({5});
    for (int f = 0; f < 66; f++) frame();
    engb_collection.scroll = 40;
}

// The board (700) on the fixture's board file, entered without a fade and running in its map view,
// its cursor on the board's middle (nothing to pick there); with the switch key, its browsing.
std::string board_state() {
    const BBoardScreen& b = engb_board_screen;
    return fields({engb_screen, b.state, b.sub, b.cursor_x, b.cursor_y, b.zoom, b.scroll_x, b.scroll_y});
}
void board(int32_t sub) {
    engb_board_release();
    const std::string file = fixture_content::engb::board_file();
    void* b = gmem_alloc((uint32_t)file.size());
    memcpy(b, file.data(), file.size());
    engb_board_set_data(b, (uint32_t)file.size());
    engb_board_open_map(1);
    engb_board_set_return_screen(201);
    engb_screen = 700;
    for (int f = 0; f < 60 && engb_board_screen.state != 1; f++) frame();
    engb_board_screen.cursor_x = 240, engb_board_screen.cursor_y = 136;
    if (sub) frame({7});
}

TEST_F(engb_keys, the_board_names_its_keys) {
    check({"the board's map view", [] { board(0); }, board_state, {}});
}

TEST_F(engb_keys, the_collection_names_its_keys) {
    check({"the collection on an unlocked cell", [] { collection(2, false); }, collection_state, {}});
    check({"the collection on a locked cell", [] { collection(1, false); }, collection_state, {}});
    check({"an item's page", [] { collection(2, true); }, collection_state, {}});
    engb_part_collection_release();
}

// The music room (651), browsing, the cursor on an unlocked track of the second page; with
// nothing playing and with that track playing.
std::string music_state() {
    const BMusicRoom& r = engb_music_room;
    std::string list;
    for (int i = 0; i < 14; i++) list += std::to_string(r.playlist[i]);
    return fields({engb_screen, r.state, r.sub_state, r.current, r.play_mode, r.cursor_line, r.page_start, r.play_state,
                   r.fill_toggle, r.frames_played}) + list;
}
void music(bool playing) {
    BMusicRoom& r = engb_music_room;
    engb_part_music_release();
    give_texture(&r.sheet, ex::kMusicSheet);
    memset(engb_system_bank, 0, sizeof *engb_system_bank);
    engb_part_music_set_return_mode(101);
    engb_screen = 650;
    for (int f = 0; f < 33; f++) frame();
    for (int t = 0; t < 14; t++) r.unlocked[t] = 1;
    r.page_start = 7, r.cursor_line = 3;
    if (playing) frame({5});
}

TEST_F(engb_keys, the_music_room_names_its_keys) {
    check({"the music room", [] { music(false); }, music_state, {}});
    check({"the music room playing a track", [] { music(true); }, music_state, {}});
    engb_part_music_release();
}

// The save list (the load, save and delete screens' list), run by its own step on a directory of
// three saved records with the cursor on the second, and the name entry (400) on its first page.
BRecordList g_list;
BSlotDirectory g_directory;
BListPick g_pick;
std::string list_state() {
    return fields({g_list.state, g_list.selected, g_list.cursor_row, g_pick.closed, g_pick.position});
}

// The name entry (400) at its first page's key (0, 0) with the name empty, or with a letter in
// its first cell and the cursor on the second; the key cursor at (kx, ky) on tab `tab`.
void name_entry(bool letter, bool cancel, int32_t tab, int32_t kx, int32_t ky) {
    bscr_popup_close();
    engb_name_entry = {};
    engb_name_entry_init();
    engb_name_entry_begin(3);
    engb_name_entry_set_return_screen(201);
    engb_name_entry_allow_cancel(cancel ? 1 : 0);
    engb_screen = 400;
    for (int f = 0; f < 60 && engb_name_entry.state != 1; f++) frame();
    frame();
    BNameEntry& e = engb_name_entry;
    for (int t = 0; t < tab; t++) frame({3});
    frame();
    e.key_x = kx, e.key_y = ky;
    if (letter) {
        e.cells[0] = (uint16_t)('A' | ' ' << 8);
        e.cursor = 1;
        e.end_index = 1;
    }
    frame();
}
std::string name_entry_state() {
    const BNameEntry& e = engb_name_entry;
    std::string cells;
    for (int k = 0; k < 8; k++) cells += std::to_string(e.cells[k]) + ",";
    return fields({engb_screen, e.state, e.step, e.cursor, e.key_x, e.key_y, e.tab, e.page_kind, e.group_mode,
                   e.cancelled, bscr_popup != nullptr, bscr_popup_state(), bscr_popup_result()}) +
           cells;
}
// A question the name entry asks, opened by its key and shown.
void name_question(int32_t key) {
    name_entry(true, true, 0, 0, 0);
    frame({key});
    for (int f = 0; f < 60 && !(bscr_popup && engb_name_entry.step == 1); f++) frame();
    frame();
}

// The question's answer as the entry takes it: the step that follows the answer in the question's
// state (3 yes, 2 no), or the state it leads to (4 closing, 1 back to the keys).
bool asked(uint8_t question, uint8_t step, uint8_t then) {
    const BNameEntry& e = engb_name_entry;
    return (e.state == question && e.step == step) || e.state == then;
}

// The name entry begun for slot 3 with no popup standing, going back to screen 201 when done.
void open_name_entry() {
    bscr_popup_close();
    engb_name_entry = {};
    engb_name_entry_init();
    engb_name_entry_begin(3);
    engb_name_entry_set_return_screen(201);
    engb_screen = 400;
}

// The name entry from the frame it is entered (black at once, fading in over 30 frames) to the
// frame it takes its keys: every frame shows the screen fading in, its keys named, not a bare
// panel that shows the screen at once when the fade has ended; and the frames it closes over (its
// question answered yes) still show the name.
TEST_F(engb_keys, the_name_entry_shows_itself_in_every_frame_it_opens_and_closes) {
    open_name_entry();
    int32_t opened = 0, unnamed = 0, first_unnamed = -1;
    for (int32_t f = 0; f < 60 && !(engb_name_entry.state == 1 && engb_name_entry.step == 1); f++) {
        frame();
        opened++;
        if (named_keys(true).empty() && unnamed++ == 0) first_unnamed = opened;
    }
    EXPECT_EQ(engb_name_entry.state, 1) << "the name entry took its keys";
    EXPECT_GT(opened, 30) << "frames of the opening";
    EXPECT_EQ(unnamed, 0) << "of the " << opened << " frames of the opening, those with no key named, the first "
                          << first_unnamed;
    // Closing: the name typed stays on the screen until the screen is left.
    engb_name_entry.cells[0] = (uint16_t)('A' | ' ' << 8);
    engb_name_entry.state = 4;
    engb_name_entry.step = 0;
    int32_t closing = 0, bare = 0;
    for (int32_t f = 0; f < 60 && engb_screen == 401; f++) {
        frame();
        closing++;
        bool name = false;
        for (const Word& w : queued_words()) name |= w.text == "A";
        if (engb_screen == 401 && !name) bare++;
    }
    EXPECT_EQ(engb_screen, 201) << "the name entry closed";
    EXPECT_EQ(bare, 0) << "of the " << closing << " frames of the closing, those without the name";
}

TEST_F(engb_keys, the_name_entry_names_its_keys_on_each_page_and_in_its_questions) {
    struct Place {
        const char* what;
        bool letter, cancel;
        int32_t tab, kx, ky;
    } places[] = {
        {"the name entry at its first key", false, false, 0, 0, 0},
        {"the name entry inside its grid, a letter typed", true, true, 0, 4, 3},
        {"the name entry at its grid's last column", true, false, 0, 9, 2},
        {"the name entry on the default-name key", true, false, 0, 8, 8},
        {"the name entry's second tab", false, false, 1, 0, 0},
        {"the name entry's third tab at its last row", false, false, 2, 3, 7},
        {"the name entry's groups", false, false, 3, 0, 0},
        {"the name entry's groups inside the list", false, false, 3, 2, 2},
    };
    for (const Place& p : places)
        check({p.what, [p] { name_entry(p.letter, p.cancel, p.tab, p.kx, p.ky); }, name_entry_state, {}});
    check({"the name entry on the default-name key, the default allowed",
           [] {
               name_entry(true, false, 0, 8, 8);
               engb_name_entry.default_allowed = 1;
               snprintf(engb_name_entry.default_name, sizeof engb_name_entry.default_name, "B o b ");
           },
           name_entry_state,
           {{"Default", [] {
                 const uint16_t* c = engb_name_entry.cells;
                 return c[0] == ('B' | ' ' << 8) && c[1] == ('o' | ' ' << 8) && c[2] == ('b' | ' ' << 8) && !c[3];
             }}}});
    check({"the name entry's question: is the name right",
           [] { name_question(11); },
           name_entry_state,
           {{"Yes", [] { return asked(2, 3, 4); }}, {"No", [] { return asked(2, 2, 1); }}}, nullptr, nullptr, true});
    check({"the name entry's question: stop entering",
           [] { name_question(8); },
           name_entry_state,
           {{"Yes", [] { return asked(3, 3, 4); }}, {"No", [] { return asked(3, 2, 1); }}}, nullptr, nullptr, true});
    bscr_popup_close();
}

// Under each question, on each of its pages, the name entry keeps its page, its tabs and its key
// row where they stood, faint (their words below full alpha, the row's icons grey): the question
// stands over the screen it asks about, not over a bare panel.
TEST_F(engb_keys, the_name_entry_keeps_its_page_tabs_and_key_row_faint_under_its_questions) {
    const P1Data& d = p1_data();
    const auto joined = [](const char* t) {
        std::string w;
        for (const char* p = t ? t : ""; *p; p++)
            if (*p != ' ') w += *p;
        return w;
    };
    for (const int32_t tab : {0, 1, 2, 3}) {
        for (const int32_t key : {11, 8}) {
            SCOPED_TRACE("tab " + std::to_string(tab) + (key == 11 ? ", is the name right" : ", stop entering"));
            name_entry(true, true, tab, 0, 0);
            frame({key});
            for (int f = 0; f < 60 && !(bscr_popup && engb_name_entry.step == 1); f++) frame();
            frame();
            ASSERT_TRUE(bscr_popup != nullptr) << "the question stands";
            std::map<std::string, int32_t> alpha;   // the brightest of each word
            int32_t page_words = 0, bright_page_words = 0;
            for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
                const BTextCommand& t = engb_draw_state.texts[i];
                const int32_t a = (int32_t)(t.colour >> 24);
                if (a == 0) continue;
                const std::string w = joined(t.text);
                alpha[w] = std::max(alpha[w], a);
                // The page's words, between the frame's lines and under the question (from 28100).
                if (t.y >= 56 && t.y < 244 && t.z < 28100) {
                    page_words++;
                    if (a >= 255) bright_page_words++;
                }
            }
            for (int32_t i = 0; i < 4; i++) {
                const std::string w = joined(d.name_tabs[i]);
                if (w.empty()) continue;
                EXPECT_TRUE(alpha.count(w)) << "the tab \"" << w << "\" is gone under the question";
                if (alpha.count(w)) {
                    EXPECT_LT(alpha[w], 255) << "the tab \"" << w << "\" stands at full light under the question";
                }
            }
            EXPECT_GE(page_words, 20) << "the page's keys under the question";
            EXPECT_EQ(bright_page_words, 0) << "of the page's words under the question, those at full light";
            int32_t row_icons = 0, lit_row_icons = 0;
            for (const Named& n : named_keys(true)) {
                if (n.y >= 24) continue;   // the key row along the top, above the frame's top line
                row_icons++;
                if (!n.grey) lit_row_icons++;
            }
            EXPECT_GE(row_icons, 4) << "the key row's icons under the question";
            EXPECT_EQ(lit_row_icons, 0) << "of the key row's icons under the question, those lit";
        }
    }
    bscr_popup_close();
}

// The name entry's full-screen panel, behind its white lines: cut from the middle of a framed
// picture of the fixture's, clear of the frame's ring, which stretched over the
// screen would stand as bands inside the lines.
TEST_F(engb_keys, the_name_entry_panel_shows_no_frame_edge_inside_the_screen) {
    name_entry(false, false, 0, 0, 0);
    int panels = 0;
    for (int32_t i = 0; i < engb_sprite_list.count; i++) {
        const BSpriteCommand& c = engb_sprite_list.entries[i];
        const auto* t = (const EngineTexture*)c.texture.obj;
        if (!t || c.w < 480 || c.h < 272) continue;
        const glyph_trace::Picture* p = cells().find(std::string(t->name, strnlen(t->name, sizeof t->name)));
        ASSERT_NE(p, nullptr) << t->name;
        panels++;
        const double l = std::min(c.src[0], c.src[2]) * 4.0, r = std::max(c.src[0], c.src[2]) * 4.0;
        const double fy = c.scale_flag ? 4.0 : 1080.0 / 272.0;
        const double tp = std::min(c.src[1], c.src[3]) * fy, b = std::max(c.src[1], c.src[3]) * fy;
        constexpr double kRing = 6;   // the fixture frames' rings, in texels
        for (const glyph_trace::CellMark& m : p->marks) {
            if (m.kind != "frame" || r <= m.l || l >= m.r || b <= m.t || tp >= m.b) continue;
            EXPECT_TRUE(l >= m.l + kRing && r <= m.r - kRing && tp >= m.t + kRing && b <= m.b - kRing)
                << "the panel's source (" << l << ", " << tp << ")-(" << r << ", " << b << ") of " << t->name
                << " takes the ring of the frame at (" << m.l << ", " << m.t << ")-(" << m.r << ", " << m.b << ")";
        }
    }
    EXPECT_EQ(panels, 1) << "full-screen pictures the name entry drew";
}

// The name entry's tabs: the chosen tab's brackets (the bracket marks of the picture its caps are
// cut from) stand clear of the other tabs' labels: the right one's ink wholly left of where the
// next tab's label starts, the left one's right of the tab before's label's start, and neither on
// its own label's letters.
TEST_F(engb_keys, the_name_entry_tab_brackets_stand_round_their_label_clear_of_the_next) {
    for (int32_t tab = 0; tab < 4; tab++) {
        SCOPED_TRACE(testing::Message() << "tab " << tab);
        name_entry(false, false, tab, 0, 0);
        ASSERT_EQ(engb_name_entry.tab, tab);
        struct Ink {
            double l, r;
        };
        std::vector<Ink> lefts, rights, labels;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& c = engb_sprite_list.entries[i];
            const auto* t = (const EngineTexture*)c.texture.obj;
            if (!t || c.y > 40 || c.w == 0) continue;
            const glyph_trace::Picture* p = cells().find(std::string(t->name, strnlen(t->name, sizeof t->name)));
            if (!p) continue;
            const float l = std::min(c.src[0], c.src[2]) * 4.0f, r = std::max(c.src[0], c.src[2]) * 4.0f;
            for (const glyph_trace::CellMark& m : p->marks) {
                if (m.r <= l || m.l >= r || (m.kind != "bracket_left" && m.kind != "bracket_right")) continue;
                const Ink ink{c.x + (std::max<double>(m.l, l) - l) / (r - l) * c.w,
                              c.x + (std::min<double>(m.r, r) - l) / (r - l) * c.w};
                (m.kind == "bracket_left" ? lefts : rights).push_back(ink);
            }
        }
        for (int32_t i = 0; i < engb_draw_state.text_count; i++) {
            const BTextCommand& t = engb_draw_state.texts[i];
            bool tab_label = false;
            for (const char* name : p1_data().name_tabs) tab_label |= name && strcmp(t.text, name) == 0;
            if (t.y != 28 || !tab_label || !(t.colour >> 24)) continue;
            labels.push_back({(double)t.x, (double)(t.x + engb_part_text_width(t.text, -1, 0))});
        }
        ASSERT_EQ(lefts.size(), 1u);
        ASSERT_EQ(rights.size(), 1u);
        ASSERT_EQ(labels.size(), 4u) << "the four tabs' labels";
        std::sort(labels.begin(), labels.end(), [](const Ink& a, const Ink& b) { return a.l < b.l; });
        const Ink& own = labels[(size_t)tab];
        if (tab > 0) {
            EXPECT_GT(lefts[0].l, labels[(size_t)tab - 1].l) << "[ on the tab before's label";
        }
        if (tab < 3) {
            EXPECT_LE(rights[0].r, labels[(size_t)tab + 1].l) << "] from " << rights[0].l << " to " << rights[0].r
                                                              << ", the next tab's label from " << labels[(size_t)tab + 1].l;
        }
        // A label's letters stand from its x to its width past it.
        EXPECT_LE(lefts[0].r, own.l) << "[ on its label's letters";
        EXPECT_GE(rights[0].l, own.r) << "] on its label's letters";
    }
}

// The name entry's key row along the top names the same keys in the same places wherever the key
// cursor stands and whichever page is up: a key that does nothing at the cursor's place (left in
// the first column, up and down at the wide page's ends, the tabs' keys at the first and last tab,
// the name's cursor keys at its ends) stands grey at its place, and the row keeps all eight
// (+ X Cursor, L R Page, and the four moves).
TEST_F(engb_keys, the_name_entry_key_row_keeps_every_key_in_its_place_as_the_cursor_moves) {
    struct Place {
        bool letter;
        int32_t tab, kx, ky;
    } places[] = {{false, 0, 0, 0}, {true, 0, 4, 3}, {true, 0, 9, 2}, {true, 0, 8, 8}, {false, 1, 0, 0},
                  {false, 1, 9, 8}, {false, 2, 0, 0}, {false, 2, 9, 4}, {false, 3, 0, 0}, {false, 3, 9, 7},
                  {false, 3, 5, 3}};
    const std::vector<int32_t> keys = {7, 4, 2, 3, 12, 14, 15, 13};   // the row's keys, left to right
    std::vector<std::pair<int32_t, int32_t>> first;
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << "tab " << p.tab << ", key (" << p.kx << ", " << p.ky << ")");
        name_entry(p.letter, false, p.tab, p.kx, p.ky);
        std::vector<Named> row = named_keys(true);
        row.erase(std::remove_if(row.begin(), row.end(), [](const Named& n) { return n.y > 16; }), row.end());
        std::sort(row.begin(), row.end(), [](const Named& a, const Named& b) { return a.x < b.x; });
        std::vector<int32_t> buttons;
        std::vector<std::pair<int32_t, int32_t>> at;
        for (const Named& n : row) buttons.push_back(n.button), at.push_back({n.button, n.x});
        EXPECT_EQ(buttons, keys) << "the row's keys, left to right";
        if (first.empty()) first = at;
        EXPECT_EQ(at, first) << "the row's keys and their places against those at the first key";
    }
}

// The keys of a row along the screen's top (y under 16) or its foot (y over 228), lit and grey,
// left to right: each key's button and x.
std::vector<std::pair<int32_t, int32_t>> row_places(bool top) {
    std::vector<Named> row = named_keys(true);
    row.erase(std::remove_if(row.begin(), row.end(), [top](const Named& n) { return top ? n.y > 16 : n.y < 228; }),
              row.end());
    std::sort(row.begin(), row.end(), [](const Named& a, const Named& b) { return a.x < b.x; });
    std::vector<std::pair<int32_t, int32_t>> at;
    for (const Named& n : row) at.push_back({n.button, n.x});
    return at;
}

// The other rows whose keys act by where a cursor or a view stands keep them in their places too,
// grey where they do nothing: the options' list on each row, its values at their ends and inside
// them; the title's page viewer at its top, inside and at its end; an item's page that scrolls, at
// its top, inside and at its end. Each row keeps all its keys (the options' eight, the page
// viewer's three, the item page's five).
TEST_F(engb_keys, the_rows_of_cursors_and_views_keep_every_key_in_its_place) {
    struct Screen {
        const char* what;
        bool top;
        size_t keys;
        std::vector<std::function<void()>> places;
    };
    const auto options_at = [](int8_t cursor, uint8_t level) {
        return [cursor, level] {
            options(cursor, 0, 0);
            engb_settings->music_volume = engb_settings->effects_volume = level;
            frame();
        };
    };
    const auto page_at = [](int32_t page) { return [page] { title(8, 1, 0, page, false); frame(); }; };
    const auto item_at = [](int32_t scroll) {
        return [scroll] {
            collection(2, true);
            engb_collection.scroll = (int16_t)(scroll < 0 ? engb_collection.scroll_limit : scroll);
            frame();
        };
    };
    const std::vector<Screen> screens = {
        {"the options", false, 8,
         {options_at(0, 5), options_at(0, 0), options_at(1, 10), options_at(2, 5), options_at(3, 5), options_at(4, 5),
          options_at(4, 10)}},
        {"the page viewer", true, 3, {page_at(0), page_at(12), page_at(26)}},
        {"an item's page", false, 5, {item_at(0), item_at(20), item_at(-1)}},
    };
    for (const Screen& sc : screens) {
        SCOPED_TRACE(sc.what);
        std::vector<std::pair<int32_t, int32_t>> first;
        for (size_t i = 0; i < sc.places.size(); i++) {
            sc.places[i]();
            const auto at = row_places(sc.top);
            EXPECT_EQ(at.size(), sc.keys) << "place " << i << ": the row's keys";
            if (i == 0) first = at;
            EXPECT_EQ(at, first) << "place " << i << ": the row's keys and their places against those at the first";
        }
    }
}

// The name entry's key cursor: its bracket caps (the bracket marks of the picture they are cut
// from) stand clear of the frame's lines round the page, 2.5 units (10 pixels) or more from each
// line they face, on every page at the page's corner keys.
std::vector<std::array<float, 4>> g_lines;   // each line drawn: x0, y0, x1, y1 (pixels)
TEST_F(engb_keys, the_name_entry_key_cursor_stands_clear_of_the_frame_lines) {
    const EngbDrawOps* saved = &engb_draw_ops();
    static EngbDrawOps ops;
    ops = *saved;
    ops.line = [](uint32_t, int32_t, float xa, float ya, float, float xb, float yb) {
        g_lines.push_back({xa, ya, xb, yb});
    };
    struct Place {
        int32_t tab, kx, ky;
    } places[] = {{0, 0, 0}, {0, 9, 0}, {0, 0, 8}, {0, 8, 8}, {1, 0, 0}, {1, 9, 8}, {2, 0, 0}, {2, 9, 7},
                  {3, 0, 0}, {3, 9, 4}};
    for (const Place& p : places) {
        SCOPED_TRACE(testing::Message() << "tab " << p.tab << ", key (" << p.kx << ", " << p.ky << ")");
        name_entry(false, false, p.tab, p.kx, p.ky);
        g_lines.clear();
        engb_draw_ops_set(&ops);
        frame();
        engb_draw_ops_set(saved);
        ASSERT_FALSE(g_lines.empty()) << "the frame's lines";
        int caps = 0;
        for (int32_t i = 0; i < engb_sprite_list.count; i++) {
            const BSpriteCommand& c = engb_sprite_list.entries[i];
            const auto* t = (const EngineTexture*)c.texture.obj;
            if (!t || c.y < 50 || c.w == 0 || c.h == 0) continue;
            const glyph_trace::Picture* pic = cells().find(std::string(t->name, strnlen(t->name, sizeof t->name)));
            if (!pic) continue;
            const float l = std::min(c.src[0], c.src[2]) * 4.0f, r = std::max(c.src[0], c.src[2]) * 4.0f;
            for (const glyph_trace::CellMark& m : pic->marks) {
                if (m.r <= l || m.l >= r || (m.kind != "bracket_left" && m.kind != "bracket_right")) continue;
                caps++;
                const double x0 = c.x + (std::max<double>(m.l, l) - l) / (r - l) * c.w;
                const double x1 = c.x + (std::min<double>(m.r, r) - l) / (r - l) * c.w;
                const double fy = c.scale_flag ? 4.0 : 1080.0 / 272.0;
                const double tp = std::min(c.src[1], c.src[3]) * fy, bt = std::max(c.src[1], c.src[3]) * fy;
                const double y0 = c.y + (std::max<double>(m.t, tp) - tp) / (bt - tp) * c.h;
                const double y1 = c.y + (std::min<double>(m.b, bt) - tp) / (bt - tp) * c.h;
                for (const auto& ln : g_lines) {
                    const double lx0 = std::min(ln[0], ln[2]) / 4.0, lx1 = (std::max(ln[0], ln[2]) + 1) / 4.0;
                    const double ly0 = std::min(ln[1], ln[3]) * 272.0 / 1080.0,
                                 ly1 = (std::max(ln[1], ln[3]) + 1) * 272.0 / 1080.0;
                    const bool across = lx1 > x0 - 2.5 && lx0 < x1 + 2.5, down = ly1 > y0 - 2.5 && ly0 < y1 + 2.5;
                    EXPECT_FALSE(across && down)
                        << m.kind << " from (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1
                        << ") within 2.5 units of the line from (" << lx0 << ", " << ly0 << ") to (" << lx1 << ", " << ly1
                        << ")";
                }
            }
        }
        EXPECT_EQ(caps, 2) << "the key cursor's two caps";
    }
}

TEST_F(engb_keys, the_save_list_and_the_name_entry_name_their_keys) {
    check({"the save list",
           [] {
               g_list = {};
               g_directory = {};
               g_pick = {};
               for (int r = 0; r < 3; r++) g_directory.used[r] = 1, g_directory.order[r] = (uint8_t)r;
               g_directory.start_position = 1;
               for (int f = 0; f < 40; f++) frame();
           },
           list_state, {},
           [] {
               engb_list_step(&g_list, 5, &g_directory, &g_pick);
               static const uint8_t kStatus[sizeof(BSettings)] = {};   // the settings record: the side panel's figures
               engb_list_draw_rows(&g_list, &g_directory, kStatus);
           }});
    // The load, save and delete lists over three saves: each names what its A does, and A asks
    // that list's question (load 26; save over a used slot 16; delete 49).
    const struct {
        const char* what;
        int32_t mode;
        const char* word;
        int32_t question;
    } kLists[] = {{"the load list", 4, "Load", 26}, {"the save list's A", 5, "Save", 16},
                  {"the delete list", 6, "Delete", 49}};
    for (const auto& k : kLists) {
        static int32_t mode;
        mode = k.mode;
        const int32_t question = k.question;
        const auto start = [] {
            g_list = {};
            g_directory = {};
            g_pick = {};
            bscr_popup_close();
            for (int r = 0; r < 3; r++) g_directory.used[r] = 1, g_directory.order[r] = (uint8_t)r;
            g_directory.start_position = 1;
            for (int f = 0; f < 40; f++) frame();
        };
        const auto step = [] {
            engb_list_step(&g_list, mode, &g_directory, &g_pick);
            static const BSettings kSettings = {};   // the side panel's figures
            engb_list_draw(&g_list, &g_directory, &kSettings);
        };
        check({k.what, start, list_state,
               {{k.word, [=] { return g_list.state == 2 && g_list.message_code == question; }}}, step, nullptr, false,
               6, {k.word}});
        // And its heading: the word stands off the key row too.
        g_step = step;
        start();
        frame();
        const std::vector<Named> keys = named_keys();
        const auto a = std::find_if(keys.begin(), keys.end(), [](const Named& n) { return n.button == 5; });
        const std::vector<Word> words = queued_words();
        EXPECT_TRUE(std::any_of(words.begin(), words.end(),
                                [&](const Word& w) { return w.text == k.word && (a == keys.end() || std::abs(w.y - a->y) > 8); }))
            << k.what << ": no heading names the list";
        g_step = nullptr;
    }
    // Its question on a used slot (mode 5: overwrite it?) and, after the yes, the saved notice.
    const auto save_list_at = [](int32_t answers) {
        g_list = {};
        g_directory = {};
        g_pick = {};
        bscr_popup_close();
        for (int r = 0; r < 3; r++) g_directory.used[r] = 1, g_directory.order[r] = (uint8_t)r;
        g_directory.start_position = 1;
        for (int f = 0; f < 40; f++) frame();
        frame({5});
        for (int f = 0; f < 40 && !bscr_popup; f++) frame();
        for (int f = 0; f < 20; f++) frame();
        if (answers == 0) return;
        frame({5});
        for (int f = 0; f < 5; f++) frame();
    };
    const auto list_step = [] {
        engb_list_step(&g_list, 5, &g_directory, &g_pick);
        static const uint8_t kStatus[sizeof(BSettings)] = {};
        engb_list_draw_rows(&g_list, &g_directory, kStatus);
    };
    const auto list_popup_state = [] {
        return list_state() + fields({bscr_popup != nullptr, bscr_popup_state(), bscr_popup_result()});
    };
    check({"the save list's question", [=] { save_list_at(0); }, list_popup_state,
           {{"Yes", [] { return g_list.state == 4 && g_pick.flag == 1; }}, {"No", [] { return g_list.state == 1; }}},
           list_step, nullptr, true});
    check({"the save list's saved notice", [=] { save_list_at(1); }, list_popup_state, {}, list_step, nullptr, true});
    check({"the name entry",
           [] {
               open_name_entry();
               for (int f = 0; f < 60 && engb_name_entry.state != 1; f++) frame();
               frame();
           },
           [] {
               const BNameEntry& e = engb_name_entry;
               std::string cells;
               for (int k = 0; k < 8; k++) cells += std::to_string(e.cells[k]) + ",";
               return fields({engb_screen, e.state, e.cursor, e.key_x, e.key_y, e.tab, e.page_kind, e.group_mode}) +
                      cells;
           },
           {}});
    bscr_popup_close();
}

}  // namespace
