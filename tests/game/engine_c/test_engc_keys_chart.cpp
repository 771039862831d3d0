// Engine C's node chart as a player meets it, on the fixture's story chart: every way the game
// opens it, at the story's points, starts with the cursor on a node and that node's name shown;
// each key of the chart pressed on its own does what the word beside it says (the scene it leads
// to, the story's position after a jump back), the keys it names are those that act, and no key
// hides the row of keys while the chart stands.
#include <functional>
#include <set>

#include "game/app/app.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/play.h"
#include "game/util/task_slots.h"
#include "tests/game/engine_c/cscr_script_env.h"
#include "tests/game/engine_c/keys_env.h"
#include "tests/game/engine_c/scene_ops_env.h"
#include "tools/fixture_data/engc_content.h"
#include "tools/fixture_data/fixture_names.h"

namespace {

using namespace scene_test;
using engc_keys::Shown;
using fixture_content::kEngcNodeChartFile;
using fixture_content::kEngcStoryScript;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

CChartScreen& S = cchart_screen;

// Where the story stands when the chart opens: the flags its script has raised by then (the
// prologue seen and reached from the start; the north way taken at the choice; at the end all
// four nodes, the mill current), and the node the chart should open on (the current one, else
// the first shown).
struct StoryPoint {
    const char* name;
    std::vector<int32_t> flags;
    int32_t node;
};
const StoryPoint kPoints[] = {
    {"the first message", {600, 604}, 1},
    {"the north road", {600, 604, 601, 605, 608}, 2},
    {"the road's end", {600, 601, 602, 603, 604, 605, 607, 610}, 4},
};

// The ways the game opens the chart: the in-game menu's Replay and the story's quick menu hand
// the scenario's chart to scene 11 with the scene to return to; the story's own command loads it
// by number; a load that starts on the chart views it only.
struct Opener {
    const char* name;
    int32_t back;
    bool by_command;
};
const Opener kOpeners[] = {
    {"the in-game menu's Replay", 4, false},
    {"the story's quick menu", 3, false},
    {"the story's chart command", 3, true},
    {"a load that starts on the chart", 2, false},
};

const std::string& chart_file() {
    static const std::string f = fixture_content::engc::node_chart_data();
    return f;
}

// The story's script: its first message (message 0, the prologue's checkpoint) and the choice's.
const char* const kStory =
    "entry 10001\nmessage 16 142 0\n\"FIRST\"\nmessage_end\nmessage 16 142 2\n\"WHICH WAY\"\nmessage_end\nend\n";

class engc_keys_chart : public engc_keys::KeysTest {
protected:
    void SetUp() override {
        KeysTest::SetUp();
        reset();
    }
    void TearDown() override {
        reset();
        KeysTest::TearDown();
    }
    // Clean banks, no popup, no chart, the chart's scene registered.
    void reset() {
        engc_part_popup_close();
        gutil_task_free_group(-1);
        engc_ui.popup_task = nullptr;
        cchart_screen_reset();
        cchart_open_reset();
        memset(engc_state_bank, 0, sizeof *engc_state_bank);
        memset(engc_system_record, 0, sizeof *engc_system_record);
        g_files.clear();
        registry({{kChartHandler, cchart_screen_run}});
        engc_keys::pad(0);
    }

    // The story at its second message, read from its first: context 0 waits in script 10001, the
    // ring holding both messages' checkpoints and pages.
    static void story_at(const StoryPoint& p) {
        cscr_system_start();
        cscene_reset_common();
        cscene_play.state = kPlay;
        std::string image, error;
        ASSERT_TRUE(script_assemble(script_dialect_p2(), kStory, &image, &error)) << error;
        void* b = gmem_alloc(image.size());
        memcpy(b, image.data(), image.size());
        cscr_program_set(b, image.size());
        cscr_context_start_at(0, kEngcStoryScript, 0);
        for (int32_t m : {0, 2}) {
            cscr_event_push(3, kEngcStoryScript, m, 0);
            cscr_event_push(4, kEngcStoryScript, m, 0);
        }
        CScriptContext& c = cscr_system.contexts[0];
        c.mode = 32;
        c.last_message = 2;
        for (int32_t f : p.flags) engc_raise_flag(f);
    }

    // The chart opened as the opener does, its fade-in frames run.
    void open(const Opener& o) {
        g_files[kEngcNodeChartFile] = Bytes(chart_file().begin(), chart_file().end());
        if (o.by_command) {
            cchart_open(0, o.back);
        } else {
            void* b = gmem_alloc(chart_file().size());
            memcpy(b, chart_file().data(), chart_file().size());
            cscene_anim_set_data(1, b, chart_file().size());
            cscene_anim_index_data();
            cscene_anim_set_mode(o.back);
            engc_request_handler(kChartHandler);
        }
        for (int f = 0; f < 40; f++) step(0);
    }
    // The chart opened by the opener at the story point, in the Nodes view (after + and its move)
    // and at half width (after X and its tween) where asked.
    void open_at(const StoryPoint& p, const Opener& o, bool nodes_view = false, bool half = false) {
        reset();
        story_at(p);
        open(o);
        if (nodes_view) {
            step(key_bit("+"));
            for (int f = 0; f < 25; f++) step(0);
        }
        if (half) {
            step(key_bit("X"));
            for (int f = 0; f < 35; f++) step(0);
        }
    }
    static void step(uint64_t bits) {
        engc_keys::clear_draws();
        frame_with(bits, 0, 0, true);
    }

    // The node whose box holds the cursor (the chart's own hit test), -1 for none.
    static int32_t node_under_cursor() {
        for (int32_t i = cchart_node_count() - 1; i >= 0; i--) {
            const CChartNode* n = S.nodes[i];
            if (n->id == 0 || n->state < 1) continue;
            if (std::abs(S.cursor.x - n->screen_x) < n->width_px / 2 + 5 &&
                std::abs(S.cursor.y - n->screen_y) < n->height_px / 2 + 5)
                return i;
        }
        return -1;
    }
    static uint64_t key_bit(const char* name) {
        for (const engc_keys::Key& e : engc_keys::keys())
            if (!strcmp(e.name, name)) return e.bit;
        return 0;
    }
    // Whether a shown node's centre lies on the screen.
    static bool a_node_in_sight() {
        for (int32_t i = 0; i < cchart_node_count(); i++) {
            const CChartNode* n = S.nodes[i];
            if (n->id != 0 && n->state > 0 && n->screen_x >= 0 && n->screen_x <= 480 && n->screen_y >= 0 &&
                n->screen_y <= 272)
                return true;
        }
        return false;
    }
    static bool says(const std::string& text) {
        for (const engc_keys::TextWord& w : engc_keys::text_words())
            if (w.text.find(text) != std::string::npos) return true;
        return false;
    }
    static std::map<std::string, std::string> named() {
        std::map<std::string, std::string> m;
        for (const Shown& k : engc_keys::shown_keys()) m[k.key] = k.label;
        return m;
    }
};

const char* const kTitles[] = {"", "Prologue", "The hill", "The river", "The mill"};

TEST_F(engc_keys_chart, every_opening_starts_on_a_node_with_its_name_and_names_a_on_a_node_it_can_jump_to) {
    int checked = 0;
    for (const StoryPoint& p : kPoints)
        for (const Opener& o : kOpeners) {
            SCOPED_TRACE(std::string(o.name) + " at " + p.name);
            open_at(p, o);
            ASSERT_EQ(engc_handlers.current_id, kChartHandler);
            // Viewing only shows every shown node as reached, none current: it opens on the
            // first. Only the prologue's checkpoint is in the story's ring, and viewing only takes
            // no jump.
            const int32_t at = o.back == 2 ? 1 : p.node;
            EXPECT_EQ(node_under_cursor(), at) << "cursor " << S.cursor.x << "," << S.cursor.y;
            EXPECT_TRUE(says(kTitles[at])) << "the name box shows " << kTitles[at];
            const bool jumps = at == 1 && o.back != 2;
            const auto keys = named();
            EXPECT_EQ(keys.count("A") ? keys.at("A") : "", jumps ? "Jump" : "");
            checked++;
        }
    printf("node chart: %d openings checked\n", checked);
}

// Each key from the chart the in-game menu opens at the first message, the cursor on the
// prologue: the word the row puts beside it (none: the key is not named and changes nothing) and
// what it did, read after the frames given.
struct KeyCase {
    bool nodes_view;   // read in the Nodes view (after +, the cursor back on the prologue), else the Chart view
    const char* key;
    const char* word;
    int frames;   // frames after the press before the effect is read
    std::function<std::string()> effect;
    const char* expected;
};

std::string effect_scene() {
    char b[64];
    snprintf(b, sizeof b, "scene %d mode %d", engc_handlers.current_id, S.mode);
    return b;
}
std::string effect_view() {
    char b[128];
    snprintf(b, sizeof b, "cursor %d,%d zoom %d scale %g mode %d target %d", S.cursor.x, S.cursor.y, S.zoom,
             S.hscale.value, S.mode, S.target_node);
    return b;
}
// The node under the cursor rather than its exact point (the scale tween's float steps may leave
// it a unit off the node's centre).
int32_t node_under_cursor_now();
std::string effect_node() {
    char b[128];
    snprintf(b, sizeof b, "node %d zoom %d scale %g mode %d", node_under_cursor_now(), S.zoom, S.hscale.value, S.mode);
    return b;
}
std::string effect_popup() {
    return engc_part_popup_asking() ? "asks" : "no question";
}

int32_t node_under_cursor_now() {
    for (int32_t i = cchart_node_count() - 1; i >= 0; i--) {
        const CChartNode* n = S.nodes[i];
        if (n->id == 0 || n->state < 1) continue;
        if (std::abs(S.cursor.x - n->screen_x) < n->width_px / 2 + 5 &&
            std::abs(S.cursor.y - n->screen_y) < n->height_px / 2 + 5)
            return i;
    }
    return -1;
}

TEST_F(engc_keys_chart, each_key_does_what_its_word_says_and_the_keys_it_names_are_the_ones_that_act) {
    // The prologue at cell (12, 4) opens at the centre (240, 136), zoom 100, scale 100.
    const std::vector<KeyCase> cases = {
        {false, "B", "Back", 31, effect_scene, "scene 4 mode 0"},
        {false, "A", "Jump", 30, effect_popup, "asks"},
        // One node shown: halving the width would move nothing, and X is not named.
        {false, "X", "", 31, effect_view, "cursor 240,136 zoom 100 scale 100 mode 1 target -1"},
        {false, "+", "Nodes", 21, effect_view, "cursor 240,136 zoom 100 scale 100 mode 2 target 1"},
        {false, "L", "Out", 0, effect_node, "node 1 zoom 80 scale 100 mode 1"},
        {false, "right", "Move", 0, effect_view, "cursor 246,136 zoom 100 scale 100 mode 1 target -1"},
        {false, "left", "Move", 0, effect_view, "cursor 234,136 zoom 100 scale 100 mode 1 target -1"},
        {false, "up", "Move", 0, effect_view, "cursor 240,130 zoom 100 scale 100 mode 1 target -1"},
        {false, "down", "Move", 0, effect_view, "cursor 240,142 zoom 100 scale 100 mode 1 target -1"},
        {false, "R", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 1 target -1"},
        {false, "Y", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 1 target -1"},
        {false, "-", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 1 target -1"},
        {false, "ZL", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 1 target -1"},
        {false, "ZR", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 1 target -1"},

        // The Nodes view: B and + both go back to the Chart view (the cursor stays on the node).
        {true, "B", "Chart", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 1 target 1"},
        {true, "+", "Chart", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 1 target 1"},
        {true, "A", "Jump", 30, effect_popup, "asks"},
        {true, "X", "", 31, effect_node, "node 1 zoom 100 scale 100 mode 2"},
        {true, "L", "Out", 0, effect_node, "node 1 zoom 80 scale 100 mode 2"},
        {true, "R", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 2 target 1"},
        {true, "Y", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 2 target 1"},
        // The prologue is the only node reached: no arrow has a node to go to, and none is named.
        {true, "right", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 2 target 1"},
        {true, "left", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 2 target 1"},
        {true, "up", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 2 target 1"},
        {true, "down", "", 0, effect_view, "cursor 240,136 zoom 100 scale 100 mode 2 target 1"},
    };
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(std::string("key ") + k.key + (k.nodes_view ? " in the Nodes view" : " in the Chart view"));
        open_at(kPoints[0], kOpeners[0]);
        ASSERT_EQ(node_under_cursor(), 1);
        if (k.nodes_view) {
            step(key_bit("+"));
            for (int f = 0; f < 25; f++) step(0);
            ASSERT_EQ(S.mode, kChartNavigate);
            ASSERT_EQ(node_under_cursor(), 1);
        }
        // The row's word for the key on the frame before the press (the four arrows share one).
        const auto keys = named();
        EXPECT_EQ(keys.count(k.key) ? keys.at(k.key) : std::string(), k.word);
        step(key_bit(k.key));
        for (int f = 0; f < k.frames; f++) step(0);
        EXPECT_EQ(k.effect(), k.expected);
    }
}

// The Nodes view at each story point, from each way in: an arrow is named exactly where it takes
// the cursor to another node.
TEST_F(engc_keys_chart, in_the_nodes_view_each_arrow_is_named_where_it_moves) {
    int moving = 0, still = 0;
    for (const StoryPoint& p : kPoints)
        for (const Opener& o : kOpeners)
            for (const char* arrow : {"up", "down", "left", "right"}) {
                SCOPED_TRACE(std::string(arrow) + " from " + o.name + " at " + p.name);
                open_at(p, o, true);
                ASSERT_EQ(S.mode, kChartNavigate);
                const bool named_here = named().count(arrow) > 0;
                const int32_t from = node_under_cursor();
                step(key_bit(arrow));
                for (int f = 0; f < 40; f++) step(0);
                const bool moved = node_under_cursor() != from;
                EXPECT_EQ(named_here, moved) << (named_here ? "named, but it takes the cursor to no other node"
                                                            : "not named, but it takes the cursor to another node");
                (moved ? moving : still)++;
            }
    printf("node chart: %d arrows that move, %d that do not\n", moving, still);
    EXPECT_GT(moving, 0);
    EXPECT_GT(still, 0);
}

// The pointer stands apart from the chart it points at: in both views at each story point, over
// a pulse of the current node, its colour is far from every node box's and every link's, and its
// wedge (the last 10 of its 32 units, in its lowest 5.5) covers no node's disc (11 of the box's 32
// units round its middle): it points at its node from beside it.
TEST_F(engc_keys_chart, the_pointer_stands_apart_from_the_nodes_and_links_in_colour_and_place) {
    const auto far_apart = [](uint32_t a, uint32_t b) {
        int d = 0;
        for (int k = 0; k < 24; k += 8) d = std::max(d, std::abs((int)(a >> k & 0xFF) - (int)(b >> k & 0xFF)));
        return d >= 64;
    };
    int pointers = 0;
    for (const StoryPoint& p : kPoints)
        for (const bool nodes_view : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (nodes_view ? " in the Nodes view" : " in the Chart view"));
            open_at(p, kOpeners[0], nodes_view);
            std::set<uint32_t> told;
            bool covered = false;
            for (int f = 0; f < 60; f++) {
                step(0);
                const engc_keys::Quad* pointer = nullptr;
                for (const engc_keys::Quad& q : engc_keys::g_quads)
                    if (q.texture == "engc/ui0.tex" && std::min(q.texels.x0, q.texels.x1) == 768 &&
                        std::max(q.texels.x0, q.texels.x1) == 896 && q.texels.y0 == 384)
                        pointer = &q;
                ASSERT_NE(pointer, nullptr) << "frame " << f << ": no pointer";
                pointers++;
                // The wedge at the tip's end of the quad (its texels' right end), 40 pixels long.
                const double tip = pointer->texels.x1 > pointer->texels.x0 ? pointer->at.x1 : pointer->at.x0;
                const double other_end = tip == pointer->at.x1 ? pointer->at.x0 : pointer->at.x1;
                const double tail = tip + (other_end > tip ? 40 : -40);
                const engc_keys::Box wedge{std::min(tip, tail), pointer->at.y1 - 22, std::max(tip, tail), pointer->at.y1};
                // Each shown node's disc where the frame laid it out, in pixels.
                for (int32_t i = 0; i < cchart_node_count() && !covered; i++) {
                    const CChartNode* n = S.nodes[i];
                    if (n->id == 0 || n->state < 1) continue;
                    const double cx = n->screen_x * 4.0, cy = n->screen_y * (1080.0 / 272);
                    const double r = n->width_px * 11 / 32, rx = r * 4.0, ry = r * (1080.0 / 272);
                    if (wedge.overlaps({cx - rx, cy - ry, cx + rx, cy + ry})) {
                        covered = true;
                        ADD_FAILURE() << "frame " << f << ": the pointer's wedge (" << wedge.x0 << "," << wedge.y0 << ")-("
                                      << wedge.x1 << "," << wedge.y1 << ") covers the disc at " << cx << "," << cy;
                    }
                }
                std::vector<std::pair<uint32_t, const char*>> others;
                // The node boxes (their sheet is not loaded here: drawn with the chart's empty texture).
                for (const engc_keys::Quad& q : engc_keys::g_quads)
                    if (q.texture == "engc/nchart.tga" || q.texture.empty()) others.push_back({q.colour, "a node box"});
                for (uint32_t c : engc_keys::g_strip_colours) others.push_back({c, "a link"});
                for (const auto& [c, what] : others)
                    if (!far_apart(pointer->colour, c) && told.insert(c).second)
                        ADD_FAILURE() << "frame " << f << ": the pointer's colour " << std::hex << pointer->colour
                                      << " reads as " << what << "'s " << c << std::dec;
            }
        }
    printf("node chart: %d pointers read\n", pointers);
}

// Every zoom step shows: in both views, at full and half width, at each story point, each press
// of L while it is named takes the zoom a sixth or more down (a node box drawn 5/6 its width or
// less), until the least zoom, where L is no longer named; then each press of R as far up again.
// The cursor stays on the node it was on.
TEST_F(engc_keys_chart, every_zoom_step_changes_the_scale_by_a_sixth_or_more) {
    int steps = 0;
    for (const StoryPoint& p : kPoints)
        for (const bool nodes_view : {false, true})
            for (const bool half : {false, true}) {
                SCOPED_TRACE(std::string(nodes_view ? "the Nodes view" : "the Chart view") + (half ? " at half width" : "") +
                             " at " + p.name);
                open_at(p, kOpeners[0], nodes_view, half);
                const CChartNode* n = S.nodes[1];
                for (const char* key : {"L", "R"}) {
                    int presses = 0;
                    while (named().count(key) && presses++ < 20) {
                        const float before = n->width_px;
                        const int32_t on = node_under_cursor();
                        step(key_bit(key));
                        step(0);
                        EXPECT_EQ(node_under_cursor(), on) << key << " press " << presses << ": the cursor left its node";
                        const float ratio = n->width_px / before;
                        EXPECT_TRUE(*key == 'L' ? ratio <= 5.0f / 6 : ratio >= 6.0f / 5)
                            << key << " press " << presses << ": the node box from " << before << " to " << n->width_px
                            << " units (zoom " << S.zoom << ")";
                        steps++;
                    }
                    EXPECT_LT(presses, 20) << key << " stays named";
                    EXPECT_EQ(S.zoom, *key == 'L' ? 49 : 100) << "where " << key << " is no longer named";
                }
            }
    printf("node chart: %d zoom steps read\n", steps);
}

// The fixture's shown nodes span at most 10 cells across and 2 down (320 x 64 units at the full
// zoom), which the 480 x 272 screen holds with their boxes: in the Nodes view, from each way in at
// each story point, at full and least zoom, after + and after each arrow's move every shown
// node's box stands on the screen.
TEST_F(engc_keys_chart, in_the_nodes_view_a_move_keeps_every_node_in_view_where_all_fit) {
    int moves = 0;
    for (const StoryPoint& p : kPoints)
        for (const Opener& o : kOpeners)
            for (const bool least : {false, true}) {
                SCOPED_TRACE(std::string(o.name) + " at " + p.name + (least ? " at the least zoom" : ""));
                open_at(p, o);
                if (least)
                    for (int f = 0; f < 60; f++) step(key_bit("L"));
                const auto all_in_view = [](const std::string& after) {
                    for (int32_t i = 0; i < cchart_node_count(); i++) {
                        const CChartNode* n = S.nodes[i];
                        if (n->id == 0 || n->state < 1) continue;
                        EXPECT_TRUE(n->screen_x - n->width_px / 2 >= 0 && n->screen_x + n->width_px / 2 <= 480 &&
                                    n->screen_y - n->height_px / 2 >= 0 && n->screen_y + n->height_px / 2 <= 272)
                            << "after " << after << ": node " << i << " at " << n->screen_x << "," << n->screen_y
                            << " stands off the screen";
                    }
                };
                step(key_bit("+"));
                for (int f = 0; f < 25; f++) step(0);
                ASSERT_EQ(S.mode, kChartNavigate);
                all_in_view("+");
                for (const char* arrow : {"right", "up", "right", "down", "left", "down", "left", "left"}) {
                    const int32_t from = node_under_cursor();
                    step(key_bit(arrow));
                    for (int f = 0; f < 40; f++) step(0);
                    if (node_under_cursor() == from) continue;
                    moves++;
                    ASSERT_GE(node_under_cursor(), 0) << "after " << arrow;
                    all_in_view(arrow);
                }
            }
    printf("node chart: %d moves read\n", moves);
    EXPECT_GT(moves, 0);
}

// Zooming keeps the bound the free cursor keeps: in both views, from each way in at each story
// point, with the cursor taken to the chart's bound (the Chart view) or to the last node
// (the Nodes view) at the least zoom, R held to the full zoom and L held back to the least keep,
// every frame, a node on the screen and the cursor within two cells of the outermost nodes.
TEST_F(engc_keys_chart, zooming_keeps_the_nodes_in_sight_and_the_cursor_by_them) {
    for (const StoryPoint& p : kPoints)
        for (const Opener& o : kOpeners)
            for (const bool nodes_view : {false, true})
                for (const bool half : {false, true})
                for (const char* away : {"right", "down", "left", "up"}) {
                    SCOPED_TRACE(std::string(nodes_view ? "the Nodes view" : "the Chart view") + (half ? " at half width" : "") +
                                 ", " + away + " from " + o.name + " at " + p.name);
                    open_at(p, o, nodes_view, half);
                    // The least zoom first, then away to the bound (or the last node that way).
                    for (int f = 0; f < 60; f++) step(key_bit("L"));
                    if (nodes_view) {
                        for (int k = 0; k < 4; k++) {
                            step(key_bit(away));
                            for (int f = 0; f < 40; f++) step(0);
                        }
                    } else {
                        for (int f = 0; f < 180; f++) step(key_bit(away));
                    }
                    for (const char* zoom : {"R", "L"})
                        for (int f = 0; f < 60; f++) {
                            step(key_bit(zoom));
                            ASSERT_TRUE(a_node_in_sight()) << zoom << " held, frame " << f << ": cursor " << S.cursor.x << ","
                                                           << S.cursor.y << " view " << S.view.x << "," << S.view.y
                                                           << " zoom " << S.zoom;
                            float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
                            for (int32_t i = 0; i < cchart_node_count(); i++) {
                                const CChartNode* n = S.nodes[i];
                                if (n->id == 0 || n->state <= 0) continue;
                                lo_x = std::min(lo_x, n->screen_x), hi_x = std::max(hi_x, n->screen_x);
                                lo_y = std::min(lo_y, n->screen_y), hi_y = std::max(hi_y, n->screen_y);
                            }
                            const float margin = 64.0f * S.zoom / 100 + 2;
                            ASSERT_TRUE(S.cursor.x >= lo_x - margin && S.cursor.x <= hi_x + margin &&
                                        S.cursor.y >= lo_y - margin && S.cursor.y <= hi_y + margin)
                                << zoom << " held, frame " << f << ": the cursor " << S.cursor.x << "," << S.cursor.y
                                << " stands off the nodes (" << lo_x << "," << lo_y << " to " << hi_x << "," << hi_y
                                << ") at zoom " << S.zoom;
                        }
                }
}

// Each way in, at each story point: a direction held for 3 s on the arrows or on the left stick, in
// the Chart view, keeps a node on the screen every frame.
TEST_F(engc_keys_chart, holding_a_direction_never_loses_the_chart) {
    struct Hold {
        const char* name;
        const char* key;
        int16_t sx, sy;
    };
    const Hold kHolds[] = {
        {"right", "right", 0, 0}, {"left", "left", 0, 0}, {"up", "up", 0, 0}, {"down", "down", 0, 0},
        {"stick right", "", 120, 0}, {"stick left", "", -120, 0}, {"stick down", "", 0, 120},
        {"stick up", "", 0, -120},
    };
    for (const StoryPoint& p : kPoints)
        for (const Opener& o : kOpeners)
            for (const Hold& h : kHolds) {
                SCOPED_TRACE(std::string(h.name) + " held from " + o.name + " at " + p.name);
                open_at(p, o);
                ASSERT_EQ(S.mode, kChartFree);
                const int32_t x0 = S.cursor.x, y0 = S.cursor.y;
                bool moved = false;
                for (int f = 0; f < 180; f++) {
                    engc_keys::clear_draws();
                    frame_with(key_bit(h.key), h.sx, h.sy, true);
                    moved = moved || S.cursor.x != x0 || S.cursor.y != y0;
                    ASSERT_TRUE(a_node_in_sight()) << "frame " << f << ": cursor " << S.cursor.x << "," << S.cursor.y
                                                   << " view " << S.view.x << "," << S.view.y;
                }
                EXPECT_TRUE(moved) << "the pointer moved";
            }
}

// Each way in, at each story point: up held on the arrows or on either stick, in the Chart view,
// from where it opens or after the right stick has taken it right, never takes the pointer's wedge
// under a key's disc or off the screen's top.
TEST_F(engc_keys_chart, holding_up_keeps_the_pointer_clear_of_the_key_rows) {
    struct Hold {
        const char* name;
        const char* key;
        int16_t sy, first_x;   // first_x: the stick held right for 40 frames first
    };
    const Hold kHolds[] = {{"up", "up", 0, 0}, {"stick up", "", -120, 0}, {"right, then up", "up", 0, 120},
                           {"right, then stick up", "", -120, 120}};
    for (const StoryPoint& p : kPoints)
        for (const Opener& o : kOpeners)
            for (const Hold& h : kHolds) {
                SCOPED_TRACE(std::string(h.name) + " held from " + o.name + " at " + p.name);
                open_at(p, o);
                ASSERT_EQ(S.mode, kChartFree);
                for (int f = 0; f < 160; f++) {
                    engc_keys::clear_draws();
                    if (f < 40 && h.first_x) frame_with(0, h.first_x, 0, true);
                    else frame_with(key_bit(h.key), 0, h.sy, true);
                    const engc_keys::Quad* pointer = nullptr;
                    for (const engc_keys::Quad& q : engc_keys::g_quads)
                        if (q.texture == "engc/ui0.tex" && std::min(q.texels.x0, q.texels.x1) == 768 &&
                            std::max(q.texels.x0, q.texels.x1) == 896 && q.texels.y0 == 384)
                            pointer = &q;
                    ASSERT_NE(pointer, nullptr) << "frame " << f << ": no pointer";
                    // The wedge at the tip's end of the quad, 40 pixels long, 22 high.
                    const double tip = pointer->texels.x1 > pointer->texels.x0 ? pointer->at.x1 : pointer->at.x0;
                    const double other_end = tip == pointer->at.x1 ? pointer->at.x0 : pointer->at.x1;
                    const double tail = tip + (other_end > tip ? 40 : -40);
                    const engc_keys::Box wedge{std::min(tip, tail), pointer->at.y1 - 22, std::max(tip, tail),
                                               pointer->at.y1};
                    ASSERT_GE(wedge.y0, 0) << "frame " << f << ": the pointer is off the top";
                    for (const Shown& k : engc_keys::shown_keys()) {
                        if (k.icon.x1 < 0) continue;
                        ASSERT_FALSE(wedge.overlaps(k.icon))
                                << "frame " << f << ": the pointer at " << S.cursor.x << "," << S.cursor.y << " (" << wedge.x0 << "," << wedge.y0 << ")-(" << wedge.x1
                                << "," << wedge.y1 << ") under " << k.key << "'s disc (" << k.icon.x0 << ","
                                << k.icon.y0 << ")-(" << k.icon.x1 << "," << k.icon.y1 << ")";
                    }
                }
            }
}

// After every key of the chart, every frame while the chart stands (not leaving) names the key
// that leaves or answers: no key hides the row with nothing left to say how to get on.
TEST_F(engc_keys_chart, no_key_leaves_the_chart_standing_without_its_keys) {
    for (const engc_keys::Key& e : engc_keys::keys()) {
        SCOPED_TRACE(std::string("after ") + e.name);
        open_at(kPoints[0], kOpeners[0]);
        step(e.bit);
        for (int f = 1; f <= 45; f++) {
            const bool asking = engc_part_popup_asking();
            step(0);
            if (engc_handlers.current_id != kChartHandler || S.mode == kChartLeaving) break;
            // The question's box opening: its own keys come once it asks.
            if (S.mode == kChartConfirm && !asking) continue;
            const auto keys = named();
            EXPECT_TRUE(keys.count("B")) << "frame " << f << " after " << e.name << " (mode " << (int)S.mode
                                         << ") names no key";
            if (!keys.count("B")) break;
        }
    }
}

// A on the prologue, then A on the question's answer: the chart leaves for the story, which
// goes back to its first message; the answer No keeps the chart and the story where they were.
TEST_F(engc_keys_chart, a_jump_back_takes_the_story_to_the_node_s_checkpoint_and_no_leaves_it) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        open_at(kPoints[0], kOpeners[0]);
        ASSERT_EQ(node_under_cursor(), 1);
        step(1ull << 0);   // A
        for (int f = 0; f < 60 && !engc_part_popup_asking(); f++) step(0);
        ASSERT_TRUE(engc_part_popup_asking());
        step(0);
        const auto keys = named();
        EXPECT_EQ(keys.count("A") ? keys.at("A") : "", "Take");
        EXPECT_EQ(keys.count("B") ? keys.at("B") : "", "No");
        EXPECT_EQ(keys.count("right") ? keys.at("right") : "", "Choose");
        // Yes: right chooses the question's first answer, A takes it; no: B.
        if (yes) step(1ull << 14);
        step(yes ? 1ull << 0 : 1ull << 1);
        for (int f = 0; f < 60 && S.mode == kChartConfirm; f++) step(0);
        const CScriptContext& c = cscr_system.contexts[0];
        if (yes) {
            EXPECT_EQ(S.mode, kChartLeaving);
            EXPECT_EQ(cscene_play.state, kPlayRestore);
            EXPECT_EQ(c.script_id, kEngcStoryScript);
            EXPECT_EQ(engc_state_bank->checkpoint_message, 0);
            // The second message's entries are undone: the ring ends at the first message.
            for (const auto& r : cscr_script_test::ring())
                EXPECT_FALSE(r.a == kEngcStoryScript && r.b == 2) << r;
            for (int f = 0; f < 31; f++) step(0);
            EXPECT_EQ(engc_handlers.current_id, 3) << "the story's scene";
        } else {
            EXPECT_EQ(S.mode, kChartFree);
            EXPECT_EQ(cscene_play.state, kPlay);
            EXPECT_EQ(c.mode, 32);
            EXPECT_EQ(cscr_event_count(), 4);
            EXPECT_EQ(engc_handlers.current_id, kChartHandler);
        }
    }
}

}  // namespace
