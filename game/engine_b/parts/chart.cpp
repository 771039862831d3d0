// Engine B's chart view: a chart file's nodes (regions of the chart texture on a 640 x 448 canvas)
// shown once the flags reach them, the current scene's node pulsing red, a cursor that pushes the
// view at the screen's edges, a zoom between full and half size and a black layer with its fade
// underneath. A chart file is checked whole before any of it is taken; a broken one is refused
// with a log line and the view keeps what it showed.
#include <cstdio>
#include <cstring>

#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/part_files.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/foundation/heaps.h"
#include "game/pad/gutil_pad.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

namespace {

// Loads a chart file over several calls and draws its nodes, all from one shared view record,
// engb_chart_view. A request sets the state to 1, and three calls of engb_part_chart_load_step
// then read the file, wait a turn, and check and unpack it. Unpacked nodes stay hidden until
// engb_part_chart_update_visibility tests their flags and conditions. Drawing feeds back into the
// rest: it marks which nodes are on screen, which engb_part_chart_blink reads, and it extends the
// height within which engb_part_chart_input may scroll.
BChartView& v = engb_chart_view;

constexpr uint32_t kHeader = 28, kNodeHead = 32, kMaxConditions = 70, kMaxImages = 16;
constexpr int32_t kCanvasW = 640, kCanvasH = 448, kCentre = 320;

int16_t s16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }
uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// The bytes are joined one by one because a file's words need not be aligned: an image's size word
// lies 2 bytes after its header starts.
int32_t s32(const uint8_t* p) { return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24); }
uint32_t u32(const uint8_t* p) { return (uint32_t)s32(p); }

// Where a checked file's parts lie.
struct Layout {
    int32_t nodes, images;
    uint32_t images_at;   // offset of the first image
    bool trailer;
};

void tween_step(int32_t& value, int32_t from, int32_t to, int16_t& step, int16_t& frames) {
    value = engb_int_lerp(from, to, step, frames);
    engb_part_tween_advance(step, frames);
}

int32_t register0() { return bscr_system.ctx[0].args[0]; }

bool condition_met(uint32_t value) {
    return engb_test_pair_flag((int32_t)value, 0) || (int32_t)value == register0();
}

int32_t node_count() {
    const int32_t n = s32(v.header + 4);
    return n < 0 ? 0 : n > kEngbChartNodes ? kEngbChartNodes : n;
}

// Does no bounds checks of its own: problem must have passed the same bytes first, and l must come
// from that check.
void parse(const uint8_t* file, const Layout& l) {
    uint32_t at = kHeader;
    v.origin = s32(file + 20);
    v.second_origin = s32(file + 24);
    for (int32_t i = 0; i < l.nodes; i++) {
        BChartNode& n = v.nodes[i];
        const uint8_t* p = file + at;
        n.id = s16(p);
        n.x = s16(p + 2);
        n.y = s16(p + 4);
        n.z = s16(p + 6);
        n.w = u16(p + 8);
        n.h = u16(p + 10);
        for (int k = 0; k < 4; k++) n.src[k] = s16(p + 12 + 2 * k);
        n.flag_id = s16(p + 20);
        n.first_count = u16(p + 22);
        n.second_count = u16(p + 24);
        n.rule = s16(p + 26);
        n.image = s16(p + 28);
        n.spare = s16(p + 30);
        // A third value past 512 is rounded down to a multiple of 4, and the fourth with it: 1023
        // and 255 become 1020 and 252. At 512 or less both stay as read.
        if (n.src[2] > 512) {
            n.src[2] &= ~3;
            if (n.src[3] > 0) n.src[3] &= ~3;
        }
        v.width_extent = v.width_extent > n.x + n.w ? v.width_extent : n.x + n.w;
        const uint32_t conditions = (uint32_t)n.first_count + n.second_count;
        for (uint32_t k = 0; k < conditions; k++) n.conditions[k] = u32(p + kNodeHead + 4 * k);
        n.visible = n.on_screen = 0;
        at += kNodeHead + 4 * conditions;
    }
    v.height_extent = kCanvasH;
    if (v.width_extent < kCanvasW) v.width_extent = kCanvasW;
    at = l.images_at;
    for (int32_t i = 0; i < l.images; i++) {
        v.image_ids[i] = s16(file + at);
        // An image is a 2-byte id, a 4-byte size and then data at the next multiple of 16: a
        // header at 100 ends at 106 and its data starts at 112. problem walks the file with the
        // same sum, and the two must agree.
        const uint32_t data = (at + 6 + 15) & ~15u;
        at = data + u32(file + at + 2);
    }
    v.scroll_x = l.trailer ? (int32_t)((uint32_t)v.origin - (uint32_t)kCentre) : 0;
}

// Why a chart file cannot be taken, or null; out receives where its parts lie.
const char* problem(const uint8_t* file, uint32_t size, Layout* out) {
    const P1Data& d = p1_data();
    if (!file || size < kHeader) return "shorter than its header";
    if (memcmp(file, d.chart_magic, 4) != 0) return "its magic does not match";
    const int32_t nodes = s32(file + 4), images = s32(file + 12);
    if (nodes < 0 || nodes > kEngbChartNodes) return "its node count is outside 0..1024";
    if (images < 0 || images > (int32_t)kMaxImages) return "its image count is outside 0..16";
    // Offsets are kept in 64 bits, so a huge image size cannot wrap round and pass the tests
    // against the file's size.
    uint64_t at = kHeader;
    for (int32_t i = 0; i < nodes; i++) {
        if (at + kNodeHead > size) return "a node runs past the end";
        const uint32_t conditions = (uint32_t)u16(file + at + 22) + u16(file + at + 24);
        if (conditions > kMaxConditions) return "a node has more than 70 condition values";
        at += kNodeHead + 4ull * conditions;
        if (at > size) return "a node's condition values run past the end";
    }
    const uint64_t images_at = at;
    for (int32_t i = 0; i < images; i++) {
        if (at + 6 > size) return "an image header runs past the end";
        const uint64_t data = (at + 6 + 15) & ~15ull;
        at = data + u32(file + at + 2);
        if (at > size) return "an image runs past the end";
    }
    if (out) *out = {nodes, images, (uint32_t)images_at, at + 4 <= size && memcmp(file + at, d.chart_trailer, 4) == 0};
    return nullptr;
}

// Whether one of the node's first conditions names the scene (none for a scene below 0).
bool is_current(const BChartNode& n, int32_t scene) {
    if (scene < 0) return false;
    for (uint32_t k = 0; k < n.first_count && k < kMaxConditions; k++)
        if ((int32_t)n.conditions[k] == scene) return true;
    return false;
}

}  // namespace

const char* engb_part_chart_problem(const void* file, uint32_t size) {
    return problem((const uint8_t*)file, size, nullptr);
}

// Takes ownership of the block whatever the result: a good one becomes v.buffer, a refused one is
// freed. Header and nodes are written only after the check passes, so a refusal leaves the earlier
// chart's nodes in place.
bool engb_part_chart_take(void* block, uint32_t size) {
    // engb_part_chart_parse passes v.buffer itself, which must survive this line. Any other
    // earlier buffer is freed, even when the new block is null.
    if (v.buffer && v.buffer != block) gmem_free(v.buffer);
    v.buffer = nullptr;
    if (!block) return false;
    const auto* file = (const uint8_t*)block;
    Layout l{};
    if (const char* why = problem(file, size, &l)) {
        plt_log("engb: the chart file %d (%u bytes) is refused: %s", v.file_id, size, why);
        gmem_free(block);
        return false;
    }
    v.buffer = block;
    v.loaded = (int32_t)size;
    memcpy(v.header, file, sizeof v.header);
    parse(file, l);
    return true;
}

void engb_part_chart_reset() {
    if (v.buffer) gmem_free(v.buffer);
    v.buffer = nullptr;
    memset(v.header, 0, sizeof v.header);
    v.state = v.mode = 0;
    v.loaded = 0;
    v.file_id = -1;
    v.file_open = 0;
    v.origin = v.second_origin = v.height_extent = v.width_extent = 0;
    v.zoom = 100;
    v.cursor_x = 320;
    v.cursor_y = 224;
    v.reserved = 0;
    v.scroll_x = v.scroll_y = v.cleared[0] = v.cleared[1] = 0;
    v.zoom_step = v.zoom_frames = 0;
    v.last_draw = 0;
    v.fade = v.fade_from = v.fade_to = 0;
    v.fade_frames = v.fade_step = 0;
    memset(v.nodes, 0, sizeof v.nodes);
}

// Ids of 0 or below are ignored. The id changes at once, while the old nodes stay until the load's
// third step, and a request made during a load starts it over.
void engb_part_chart_request(int32_t id) {
    if (id <= 0) return;
    v.file_id = (int16_t)id;
    v.state = 1;
}

// The block that ops.load returns must be one that gmem_free can release, since this view frees
// it. A size of 0 skips the load and leaves no buffer, so the parse step then changes nothing.
void engb_part_chart_load() {
    char name[64];
    snprintf(name, sizeof name, p1_data().chart_file_format, v.file_id);
    if (v.buffer) gmem_free(v.buffer);
    v.buffer = nullptr;
    const EngbPartFileOps& ops = engb_part_file_ops();
    const uint32_t size = ops.size(name);
    v.buffer = size ? ops.load(name, size) : nullptr;
    v.loaded = v.buffer ? (int32_t)size : 0;
    if (!v.buffer) plt_log("%s", name);
    v.file_open = 1;
}

void engb_part_chart_parse() {
    if (v.buffer) engb_part_chart_take(v.buffer, (uint32_t)v.loaded);
}

void engb_part_chart_load_step() {
    switch (v.state) {
    case 1:
        engb_part_chart_load();
        v.state = 2;
        break;
    case 2:
        v.state = 3;
        break;
    case 3:
        engb_part_chart_parse();
        v.state = 0;
        break;
    default:
        break;
    }
}

bool engb_part_chart_is_idle() { return v.state == 0; }
void engb_part_chart_set_mode(uint8_t mode) { v.mode = mode; }

// The fade starts from its present value, so a new one can interrupt another without a jump.
// engb_part_chart_draw does the stepping.
void engb_part_chart_fade(int32_t target, int32_t frames) {
    v.fade_frames = (int16_t)frames;
    v.fade_step = 0;
    v.fade_from = v.fade;
    v.fade_to = target;
}

void engb_part_chart_zoom_toggle() {
    // A press during the zoom, at 75 for example, is ignored: only the two resting values start a
    // new one.
    if (v.zoom != 100 && v.zoom != 50) return;
    v.zoom_from = v.zoom;
    v.zoom_to = v.zoom == 100 ? 50 : 100;
    v.zoom_frames = 30;
    v.zoom_step = 0;
}

// The first set flag in the file's row decides: flag 1042 gives scene 42. With none set, the
// script register gives the scene, and a file id outside 0..10 gives -1.
int32_t engb_part_chart_current_scene() {
    if (v.file_id < 0 || v.file_id > 10) return -1;
    for (int16_t flag : p1_data().chart_scene_flags[v.file_id])
        if (engb_test_flag(flag)) return flag - 1000;
    return register0();
}

bool engb_part_chart_node_is_current(const BChartNode* n) { return is_current(*n, engb_part_chart_current_scene()); }

void engb_part_chart_update_visibility() {
    for (int32_t i = 0; i < node_count(); i++) {
        BChartNode& n = v.nodes[i];
        n.visible = 0;
        if (engb_test_flag(n.flag_id)) {
            n.visible = 1;
            continue;
        }
        const uint32_t first = n.first_count < kMaxConditions ? n.first_count : kMaxConditions;
        const uint32_t second = n.second_count < kMaxConditions - first ? n.second_count : kMaxConditions - first;
        for (uint32_t k = 0; k < first; k++)
            if (condition_met(n.conditions[k])) n.visible = 1;
        if (n.visible || second == 0) continue;
        int32_t met = 0, failed = 0;
        for (uint32_t k = first; k < first + second; k++) {
            const uint32_t c = n.conditions[k];
            // A zero is left out of the count unless flag 0 is set, so it neither meets nor fails
            // the rule, even when the script register is 0.
            if (c == 0 && !engb_test_pair_flag(0, 0)) continue;
            if (condition_met(c)) met++;
            else failed++;
        }
        // With values 12 and 15, of which only 12 is met, rule 0 shows the node and rule 1 hides
        // it. Under any other rule the node stays hidden.
        if (n.rule == 0) n.visible = met > 0;
        else if (n.rule == 1) n.visible = met > 0 && failed == 0;
    }
}

void engb_part_chart_blink() {
    const int32_t scene = engb_part_chart_current_scene();
    for (int32_t i = 0; i < node_count(); i++) {
        BChartNode& n = v.nodes[i];
        if (n.highlight == 0) n.highlight = 128;
        if (n.on_screen) {
            if (is_current(n, scene)) {
                const bool resting = n.highlight_frames == 0 && n.highlight_step == 0;
                if (resting && n.highlight <= 128) n.highlight_from = 128, n.highlight_to = 255, n.highlight_frames = 30;
                else if (resting && n.highlight > 254) n.highlight_from = 255, n.highlight_to = 128, n.highlight_frames = 30;
            } else {
                // Both ends go to 128 as well, so a pulse still running when the scene moves on
                // only blends 128 with 128.
                n.highlight = n.highlight_from = n.highlight_to = 128;
            }
        }
        if (n.highlight_frames) {
            n.highlight = engb_int_lerp(n.highlight_from, n.highlight_to, n.highlight_step, n.highlight_frames);
            engb_part_tween_advance(n.highlight_step, n.highlight_frames);
        }
    }
}

void engb_part_chart_input() {
    const int32_t dx = gutil_trunc_int(engb_screen_scale_x), dy = gutil_trunc_int(engb_screen_scale_y);
    int32_t x = v.cursor_x, y = v.cursor_y;
    if (gutil_pad_held(15, 0)) x -= dx;
    if (gutil_pad_held(13, 0)) x += dx;
    if (gutil_pad_held(12, 0)) y -= dy;
    if (gutil_pad_held(14, 0)) y += dy;
    // The scroll starts from the file's origin, anywhere: it moves as a 32-bit word until clamped below.
    if (x < 18) v.scroll_x = (int32_t)((uint32_t)v.scroll_x + (uint32_t)(18 - x)), x = 18;
    // What the cursor would pass beyond the edge goes to the scroll instead: from 460 a step of 4
    // gives 464, so the cursor stops at 462 and the scroll drops by 2.
    if (x > 462) v.scroll_x = (int32_t)((uint32_t)v.scroll_x - (uint32_t)(x - 462)), x = 462;
    if (y < 18) v.scroll_y += 18 - y, y = 18;
    if (y > 254) v.scroll_y -= y - 254, y = 254;
    v.cursor_x = (int16_t)x;
    v.cursor_y = (int16_t)y;
    if (v.scroll_x > 0) v.scroll_x = 0;
    if (v.scroll_y > 0) v.scroll_y = 0;
    // The scroll runs from 0 down to the canvas size less the extent, so a chart 1000 wide allows
    // -360..0.
    if (v.scroll_x < kCanvasW - v.width_extent) v.scroll_x = kCanvasW - v.width_extent;
    if (v.scroll_y < kCanvasH - v.height_extent) v.scroll_y = kCanvasH - v.height_extent;
    if (gutil_pad_button_state(11) == 2) engb_part_chart_zoom_toggle();
    engb_part_draw_marker_d(v.cursor_x, v.cursor_y, 15020, 100, p1_data().chart_cursor_colour);
}

void engb_part_chart_draw_node(BChartNode* n, int32_t ox, int32_t oy) {
    const int32_t sx = (ox + v.zoom * n->x) / 100, sy = (oy + v.zoom * n->y) / 100;
    if (sy > 512 || sy < -64) {
        n->on_screen = 0;
        return;
    }
    n->on_screen = 1;
    if (n->highlight == 0 || !v.texture.obj) return;
    // Highlight 128 gives 254, nearly the picture's own colours, and 255 gives 0, which leaves
    // only red.
    const int32_t g = 510 - 2 * n->highlight;
    int32_t colours[16];
    for (int k = 0; k < 4; k++) colours[4 * k] = 255, colours[4 * k + 1] = g, colours[4 * k + 2] = g, colours[4 * k + 3] = 255;
    // The 640 x 448 canvas is mapped to 480 x 272: its centre, 320 and 224, goes to 241 and 137.
    // The added 1 keeps a small size from becoming 0.
    v.last_draw = (int16_t)engb_sprite_list_add(&v.texture, colours, sx * 480 / 640 + 1, sy * 272 / 448 + 1, n->z,
                                                (n->w * v.zoom / 100) * 480 / 640 + 1,
                                                (n->h * v.zoom / 100) * 272 / 448 + 1, n->src[0], n->src[1],
                                                n->src[2], n->src[3], 1, 1, 1, true);
}

void engb_part_chart_draw() {
    if (v.fade_frames) tween_step(v.fade, v.fade_from, v.fade_to, v.fade_step, v.fade_frames);
    const int32_t black[4] = {0, 0, 0, v.fade};
    engb_fill_rect(0, 0, 14000, kCanvasW, kCanvasH, black);
    if (v.mode != 1) return;
    if (v.zoom_frames > 0) tween_step(v.zoom, v.zoom_from, v.zoom_to, v.zoom_step, v.zoom_frames);
    // A chart file's origin can put the scroll anywhere: the offsets wrap as 32-bit words.
    const int32_t ox = (int32_t)((uint32_t)v.zoom * (uint32_t)v.scroll_x + (uint32_t)(100 - v.zoom) * kCentre);
    // ox and oy hold hundredths of a unit, and 320 is the point that stays put on both axes: at
    // zoom 50 and scroll 0, ox is 16000, and a node at x 320 lands at (16000 + 16000) / 100 = 320.
    const int32_t oy = (int32_t)((uint32_t)v.zoom * (uint32_t)v.scroll_y + (uint32_t)(100 - v.zoom) * kCentre);
    for (int32_t i = 0; i < node_count(); i++) {
        BChartNode& n = v.nodes[i];
        if (!n.visible) continue;
        engb_part_chart_draw_node(&n, ox, oy);
        // parse leaves this at 448, which allows no vertical scroll. A shown node at y 500 with
        // height 100 raises it to 824, so the scroll may go down to -376.
        if (v.height_extent < n.y + n.h + 224) v.height_extent = n.y + n.h + 224;
    }
}
