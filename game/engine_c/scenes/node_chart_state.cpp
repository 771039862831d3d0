// The node-chart screen's record: construction, the full reset, the preparation of an opening,
// the sprite sheet and chart file it is handed, the check of a chart file against its image, and
// the opening itself (from a scene or the story's script command).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/parts.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/engine_c/scenes/node_chart.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/lerp.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "platform_modules/plt.h"

CChartScreen cchart_screen;
ChartPulse cchart_pulse;

namespace {

CChartScreen& S = cchart_screen;

// Texts are of two-byte characters: spaces after the letters.
const CChartData kBuiltIn = {
    {16, 20, 40, 255},
    {255, 236, 160, 255},
    {255, 140, 60, 255},
    {230, 230, 230, 255},
    {90, 90, 110, 255},
    {255, 255, 255, 255},
    {120, 220, 255, 255},
    // Seven node boxes in the sheet's top row, 32 x 32 each; the link strips lie below (v 224, 240).
    {{0, 0, 32, 32}, {32, 0, 32, 32}, {64, 0, 32, 32}, {96, 0, 32, 32}, {128, 0, 32, 32}, {160, 0, 32, 32},
     {192, 0, 32, 32}},
    "N o d e s ",
    "C h a r t ",
    "J u m p ",
    {"H a l f ", "F u l l "},
    "N o d e s ",
    "O u t ",
    "I n ",
    {"J u m p   b a c k   t o   t h i s ? ", ""},
    "engc/nchart%02d.bin",
    "engc/nchart.tga",
    {"M o v e ", "C h o o s e ", "T a k e ", "N o "},
    {"C h a r t ", "B a c k "},
};
const CChartData* g_data = &kBuiltIn;

void free_block(uint8_t*& p) {
    if (p) gmem_free(p);
    p = nullptr;
}

int32_t rd32(const uint8_t* p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A text field ends inside itself when a zero byte lies at an even position of it.
bool text_ends(const char* field, size_t n) {
    for (size_t k = 0; k < n; k += 2)
        if (field[k] == 0) return true;
    return false;
}

struct Span {
    uint64_t at, end;
};

const char* refuse(char* why, size_t n, const char* fmt, int32_t a, int32_t b = 0, int32_t c = 0) {
    snprintf(why, n, fmt, a, b, c);
    return why;
}

}  // namespace

const CChartData& cchart_data() { return *g_data; }
void cchart_data_set(const CChartData* data) { g_data = data ? data : &kBuiltIn; }

void cchart_screen_ctor() { handle_init_null(&S.texture); }
void cchart_screen_dtor() { handle_release(&S.texture); }

namespace {
[[maybe_unused]] const bool g_constructed = [] {
    cchart_screen_ctor();
    guest_atexit([](void*) { cchart_screen_dtor(); }, nullptr, nullptr);
    return true;
}();
}  // namespace

void cchart_screen_reset() {
    engc_slot_drop(&S.texture);
    free_block(S.file_data);
    if (S.nodes) gmem_free(S.nodes);
    S.nodes = nullptr;
    memset(&S, 0, sizeof S);
    S.file_id = -1;
    S.zoom = 100;
    S.hscale.value = 100.0f;
}

void cchart_open_reset() {
    S.mode = S.fade_count = S.mode_aux_a = S.mode_aux_b = 0;
    S.file_id = -1;
    S.extent_y = S.extent_x = 0;
    S.target_node = -1;
    S.zoom = 100;
    S.cursor.x = 240;
    S.cursor.y = 136;
    S.view.x = S.view.y = S.view.from_y = S.view.to_y = 0.0f;
    for (auto& r : S.reserved_records) memset(r, 0, sizeof r);
}

void cchart_texture_load(const char* name, void* image, uint64_t size) { engc_slot_load(&S.texture, name, image, size); }

void cchart_file_attach(int32_t file_id, void* image) {
    if (file_id < 0) return;
    free_block(S.file_data);
    S.file_id = (int16_t)file_id;
    S.file_data = (uint8_t*)image;
}

void cchart_nodes_build() {
    if (S.nodes) gmem_free(S.nodes);
    S.nodes = nullptr;
    S.file_header = S.file_data;
    if (!S.file_data) return;
    const int32_t count = rd32(S.file_header + 4);
    S.nodes = (CChartNode**)gmem_alloc_aligned(16, (uint64_t)std::max(count, 1) * 8);
    if (!S.nodes) {
        plt_log("engc: no memory for the %d nodes of node chart %d", count, (int)S.file_id);
        free_block(S.file_data);
        S.file_header = nullptr;
        return;
    }
    for (int32_t i = 0; i < count; i++)
        S.nodes[i] = (CChartNode*)(S.file_data + rd32(S.file_header + kChartHeaderSize + 4 * i));
    S.extent_y = 448;
    S.extent_x = 1280;
    S.view.x = -320.0f;
}

void cchart_set_return_handler(int32_t handler_id) { S.return_handler_id = handler_id; }

// The scene the play scene and the menu open to go back in the story (scene 11) is this screen:
// a scenario's chart file is its chart, the opener its way back.
void cscene_anim_reset() { cchart_screen_reset(); }
void cscene_anim_clear() { cchart_open_reset(); }
// A negative scenario hands nothing over; a file the screen cannot read is logged and freed, and
// the screen then has none (it goes back at once).
void cscene_anim_set_data(int32_t n, void* block, uint64_t size) {
    if (n < 0) return;
    if (block)
        if (const char* why = cchart_file_problem((const uint8_t*)block, size)) {
            plt_log("engc: scenario %d's node chart (%llu bytes) is refused: %s", (int)n, (unsigned long long)size, why);
            gmem_free(block);
            block = nullptr;
        }
    cchart_file_attach(n, block);
}
void cscene_anim_index_data() { cchart_nodes_build(); }
void cscene_anim_set_mode(int32_t mode) { cchart_set_return_handler(mode); }

// Every node record, with its marks, lies inside the image past the offset table, on a 4-byte
// boundary, apart from every other node (the layout writes into them); its sprite and text fields
// are ones the screen can read, and its links name nodes of the table.
const char* cchart_file_problem(const uint8_t* image, uint64_t size) {
    thread_local char why[96];
    if (!image || size < kChartHeaderSize) return "it is shorter than its header";
    const int32_t count = rd32(image + 4);
    if (count < 0) return refuse(why, sizeof why, "its node count %d is negative", count);
    if ((uint64_t)count > (size - kChartHeaderSize) / 4)
        return refuse(why, sizeof why, "its %d node offsets run past its end", count);
    const uint64_t table_end = kChartHeaderSize + 4ull * (uint64_t)count;
    std::vector<Span> spans;
    spans.reserve((size_t)count);
    for (int32_t i = 0; i < count; i++) {
        const int32_t off = rd32(image + kChartHeaderSize + 4 * i);
        if (off < 0 || (uint64_t)off < table_end)
            return refuse(why, sizeof why, "node %d at %d lies in the header", i, off);
        if (off % 4) return refuse(why, sizeof why, "node %d at %d is not on a 4-byte boundary", i, off);
        if ((uint64_t)off + kChartNodeSize > size)
            return refuse(why, sizeof why, "node %d at %d runs past its end", i, off);
        const CChartNode* n = (const CChartNode*)(image + off);
        const uint64_t end = (uint64_t)off + kChartNodeSize + 4ull * (n->mark_count_a + n->mark_count_b);
        if (end > size) return refuse(why, sizeof why, "the marks of node %d run past its end", i);
        spans.push_back({(uint64_t)off, end});
        if (n->id == 0) continue;
        if (n->sprite >= kChartSprites) return refuse(why, sizeof why, "node %d names sprite %d", i, n->sprite);
        if (!text_ends(n->title, sizeof n->title) || !text_ends(n->lines[0], 64) || !text_ends(n->lines[1], 64) ||
            !text_ends(n->lines[2], 64) || !text_ends(n->footer, sizeof n->footer))
            return refuse(why, sizeof why, "a text of node %d does not end inside it", i);
        for (int k = 0; k < 4; k++)
            if (n->links[k].target >= count)
                return refuse(why, sizeof why, "link %d of node %d names node %d, past its node count", k, i,
                              n->links[k].target);
    }
    // Two table entries may name one record; records may not overlap otherwise.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.at < b.at; });
    for (size_t k = 1; k < spans.size(); k++)
        if (spans[k].at != spans[k - 1].at && spans[k].at < spans[k - 1].end)
            return refuse(why, sizeof why, "the node at %d overlaps the one at %d", (int32_t)spans[k].at,
                          (int32_t)spans[k - 1].at);
    return nullptr;
}

void cchart_open(int32_t n, int32_t return_handler_id) {
    char name[64];
    snprintf(name, sizeof name, g_data->file_format, (int)n);
    uint64_t size = 0;
    void* block = c_file_load(name, &size);
    cchart_open_reset();
    free_block(S.file_data);
    if (!block) {
        plt_log("engc: the node chart %s is missing", name);
    } else if (const char* why = cchart_file_problem((const uint8_t*)block, size)) {
        plt_log("engc: the node chart %s (%llu bytes) is refused: %s", name, (unsigned long long)size, why);
        gmem_free(block);
    } else {
        cchart_file_attach(n, block);
    }
    cchart_nodes_build();
    cchart_set_return_handler(return_handler_id);
    engc_request_handler(kChartHandler);
}

constexpr int32_t kFadeOut = 30;
static bool faded_out = false;   // the open command faded the screen out and runs again

// Opens the chart and returns to the play scene; the context resumes there as from any scene.
int32_t cchart_cmd_open(CScriptContext* c) {
    const uint8_t* p = cscr_take_guarded(c, 10);
    if (!p || cscr_bits::flag(c, 36)) return 0;
    // A lit screen fades out first, with the page left up before it (the chart clears to black and
    // comes up out of it): the command waits out the fade, runs again and takes the page down.
    if (engc_fade.colour[3] < 255.0f) {
        int32_t frames = engc_fade.frames_left;
        if (engc_fade.target[3] < 255.0f || frames <= 0) cscr_set_draw_colour(0, 0, 0, 255, frames = kFadeOut);
        cscr_advance(c, -(int32_t)p[1]);
        c->mode = 2;
        c->wait_count = 0;
        c->wait_limit = frames;
        faded_out = true;
        return 1;
    }
    if (faded_out) cscr_text_clear();
    faded_out = false;
    cscr_bits::set_flag(c, 36, false);
    cscr_bits::set_flag(c, 37, false);
    const int32_t back = p[9] == 2 || p[9] == 4 ? p[9] : 3;
    cchart_open(p[8], back);
    c->mode = 32;
    c->sub_state = c->mode_counter = c->mode_byte3 = 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Tweens and the opening layout

int32_t cchart_trunc_d(double v) {
    if (v != v) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v < -2147483648.0) return INT32_MIN;
    return (int32_t)v;
}
int32_t cchart_trunc(float v) { return cchart_trunc_d((double)v); }

void cchart_hscale_move(int32_t value, int32_t frames) {
    ScalarTween& t = S.hscale;
    if (frames < 1) {
        t.value = (float)value;
        t.step = t.total = 0;
        return;
    }
    t.from = t.value;
    t.to = (float)value;
    t.step = 0;
    t.total = (int16_t)frames;
}

void cchart_view_move(int32_t x, int32_t y, int32_t frames) {
    Vec2Tween& t = S.view;
    if (frames < 1) {
        t.x = (float)x;
        t.y = (float)y;
        t.step = t.total = 0;
        return;
    }
    t.from_x = t.x;
    t.from_y = t.y;
    t.to_x = (float)x;
    t.to_y = (float)y;
    t.step = 0;
    t.total = (int16_t)frames;
}

void cchart_cursor_move(int32_t x, int32_t y, int32_t frames) {
    Point16Tween& t = S.cursor;
    if (frames < 1) {
        t.x = (int16_t)x;
        t.y = (int16_t)y;
        t.step = t.total = 0;
        return;
    }
    const Vec2Tween& v = S.view;
    t.from_x = (int16_t)cchart_trunc((float)t.x - v.x);
    t.from_y = (int16_t)cchart_trunc((float)t.y - v.y);
    t.to_x = (int16_t)cchart_trunc((float)x - v.x);
    t.to_y = (int16_t)cchart_trunc((float)y - v.y);
    t.step = 0;
    t.total = (int16_t)frames;
}

namespace {

template <typename T>
void finish_step(T& t) {
    t.step = (int16_t)(t.step + 1);
    if (t.step > t.total) t.step = t.total = 0;
}

void advance_tweens() {
    if (S.hscale.total > 0) {
        ScalarTween& t = S.hscale;
        t.value = cscene_float_lerp(t.from, t.to, t.step, t.total);
        finish_step(t);
    }
    if (S.view.total > 0) {
        Vec2Tween& t = S.view;
        t.x = cscene_float_lerp(t.from_x, t.to_x, t.step, t.total);
        t.y = cscene_float_lerp(t.from_y, t.to_y, t.step, t.total);
        finish_step(t);
    }
    if (S.cursor.total > 0) {
        Point16Tween& t = S.cursor;
        t.x = (int16_t)cchart_trunc(cscene_float_lerp((float)t.from_x, (float)t.to_x, t.step, t.total));
        t.y = (int16_t)cchart_trunc(cscene_float_lerp((float)t.from_y, (float)t.to_y, t.step, t.total));
        t.x = (int16_t)cchart_trunc((float)t.x + S.view.x);
        t.y = (int16_t)cchart_trunc((float)t.y + S.view.y);
        finish_step(t);
    }
}

}  // namespace

// The cursor's top stop: below the legend's lower row of keys (drawn at 23, its box 4 past its
// line), the pointer's wedge standing from its point down and a gap, so that it never passes
// under a disc.
static int32_t cchart_cursor_top() { return 23 + engc_part_style_height(kKeyA, -3) + 4 + 3; }

void cchart_edge_push() {
    Point16Tween& c = S.cursor;
    Vec2Tween& v = S.view;
    const int32_t top = cchart_cursor_top();
    if (c.x < 16) {
        v.x = v.x + (float)(16 - c.x);
        c.x = 16;
    }
    if (c.y < top) {
        v.y = v.y + (float)(top - c.y);
        c.y = (int16_t)top;
    }
    if (c.x > 464) {
        v.x = v.x - (float)(c.x - 464);
        c.x = 464;
    }
    if (c.y > 256) {
        v.y = v.y - (float)(c.y - 256);
        c.y = 256;
    }
}

void cchart_view_update() {
    if (S.zoom < 49) S.zoom = 49;
    if (S.zoom > 100) S.zoom = 100;
    advance_tweens();
    cchart_edge_push();
    Vec2Tween& v = S.view;
    const float low_x = -((((float)((S.zoom * S.extent_x) / 100) * S.hscale.value) / 100.0f) + 240.0f);
    if (v.x < low_x) v.x = low_x;
    const float low_y = (float)(-136 - S.extent_y);
    if (v.y < low_y) v.y = low_y;
    if (v.x > 240.0f) v.x = 240.0f;
    if (v.y > 136.0f) v.y = 136.0f;
}

float cchart_layout_y(const CChartNode* n) {
    return (float)((n->cell_y * S.zoom * 32 + (100 - S.zoom) * 136) / 100) + S.view.y;
}
float cchart_layout_x(const CChartNode* n) {
    const float zx = (float)((n->cell_x * S.zoom * 32 + (100 - S.zoom) * 240) / 100);
    return ((zx * S.hscale.value) / 100.0f) + S.view.x;
}

void cchart_layout_node(CChartNode* n) {
    n->screen_y = cchart_layout_y(n);
    n->screen_x = cchart_layout_x(n);
    n->width_px = (float)((n->width * S.zoom) / 100);
    n->height_px = (float)((n->height * S.zoom) / 100);
}

int32_t cchart_node_count() { return S.file_header ? rd32(S.file_header + 4) : 0; }

void cchart_open_layout() {
    cchart_view_update();
    // The view opens on the current node; with none, on the first shown one, so that the cursor
    // starts on a node and its name shows.
    int32_t focus = -1, first_shown = -1;
    for (int32_t i = 0; i < cchart_node_count(); i++) {
        CChartNode* n = S.nodes[i];
        if (n->id == 0) continue;
        if (n->state > 0) {
            S.extent_x = std::max(S.extent_x, n->cell_x * 32);
            S.extent_y = std::max(S.extent_y, n->cell_y * 32);
            if (first_shown < 0) first_shown = i;
        }
        cchart_layout_node(n);
        if (n->state > 2) focus = i;
    }
    if (focus < 0) focus = first_shown;
    if (focus < 0) return;
    // Set at once, not tweened, so that the first frame stands in place; the cursor on the node
    // where the view's bounds hold it off the middle.
    const CChartNode* f = S.nodes[focus];
    const Vec2Tween& v = S.view;
    const int32_t tx = cchart_trunc(v.x - f->screen_x + 240.0f), ty = cchart_trunc(v.y - f->screen_y + 136.0f);
    cchart_view_move(tx, ty, 0);
    cchart_view_update();
    cchart_cursor_move(cchart_trunc(240.0f + v.x - (float)tx), cchart_trunc(136.0f + v.y - (float)ty), 0);
}
