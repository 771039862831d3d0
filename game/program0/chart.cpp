// The scene chart: its record, the checked chart files and their load, the node visibility, the
// current scene's pulse, the drawing and the pointer.
#include "game/program0/chart.h"

#include <cstring>

#include "game/app/sprite_draw.h"
#include "game/app/texture_registry.h"
#include "game/foundation/heaps.h"
#include "game/foundation/module_exit.h"
#include "game/program0/p0_data.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/program0.h"
#include "game/pad/gutil_pad.h"
#include "game/util/banks.h"
#include "game/util/scaled_draw.h"
#include "platform_modules/plt.h"

// Turns one chapter's chart file into an array of nodes and runs the chart from a single global
// record. mode_chart_request only marks a chapter; repeated mode_chart_load_step calls then read
// the file, check it and build the nodes, which hold copies and no pointers into the file.
// mode_chart_evaluate decides which nodes are shown, and mode_chart_draw draws those and sets
// on_screen, which mode_chart_pulse_update reads. Drawing also raises extent_y, which limits how
// far mode_chart_pointer_step can scroll.
SceneChart mode_chart;

namespace {

SceneChart& K() { return mode_chart; }

// The texture goes at the module's exit.
[[maybe_unused]] const bool g_exit =
    (guest_atexit([](void*) { handle_release(&mode_chart.texture); }, nullptr, nullptr), true);

uint16_t u16(const uint8_t* p) { return mode_read_u16le(p); }
int16_t i16(const uint8_t* p) { return (int16_t)mode_read_u16le(p); }
int32_t i32(const uint8_t* p) { return (int32_t)mode_read_u32(p); }

// trunc(v * f) in f32, saturating; NaN gives 0.
int32_t scaled(int32_t v, float f) { return gutil_trunc_int((float)v * f); }

bool tag_is(const uint8_t* tag, int which) { return memcmp(tag, p0_screens().chart_tags[which], 4) == 0; }

void free_file() {
    if (K().file) gmem_free(K().file);
    K().file = nullptr;
    K().file_size = 0;
}

void clear_nodes() { memset(K().nodes, 0, sizeof K().nodes); }

bool satisfied(int32_t id) { return app_test_pair_flag(id, 0) || (uint32_t)id == mode_window_word8(0); }

void build() {
    const uint8_t* f = K().file;
    // The check covers every offset the loops below use, so they carry no bounds tests of their
    // own. A null file is refused here too and leaves a chart without nodes.
    if (const char* why = mode_chart_file_fault(f, K().file_size)) {
        if (K().chapter >= 1 && K().chapter <= 9)
            plt_log("p0: scene chart %s refused: %s", p0_screens().chart_files[K().chapter - 1], why);
        K().node_count = 0;
        K().extent_y = 272;
        if (K().extent_x < 480) K().extent_x = 480;
        return;
    }
    memcpy(K().tag, f, 4);
    K().node_count = 0;   // a file without the node tag builds none, whatever its count says
    memcpy(K().header_rest, f + 8, 12);
    if (tag_is(K().tag, 0)) {
        K().node_count = i32(f + 4);
        K().focus_x = i32(f + 20);
        K().file_value = i32(f + 24);
        const uint8_t* p = f + kChartHead;
        for (int32_t i = 0; i < K().node_count; i++) {
            SceneChartNode& n = K().nodes[i];
            n.id = u16(p);
            // File coordinates are stretched and cut toward zero: x 100 becomes 187 (from 187.5),
            // y 100 becomes 141 (from 141.67).
            n.x = scaled(i16(p + 2), 1.875f);
            n.y = scaled(i16(p + 4), 1.4166666f);
            n.depth = u16(p + 6);
            n.width = scaled(u16(p + 8), 1.875f);
            n.height = scaled(u16(p + 10), 1.4166666f);
            for (int k = 0; k < 4; k++) n.src[k] = 2 * i16(p + 12 + 2 * k);
            n.flag = u16(p + 20);
            n.count_a = u16(p + 22);
            n.count_b = u16(p + 24);
            n.kind = u16(p + 26);
            n.spare = u16(p + 28);
            if ((int64_t)n.x + n.width > K().extent_x) K().extent_x = n.x + n.width;
            if (K().chapter == 8 && n.id == 338) n.x += 1;
            if (K().chapter == 8 && n.id == 344) n.x += 3;
            p += kChartNodeHead;
            // Both id lists lie back to back in ids. With counts 2 and 3, list A is ids[0..1] and
            // list B is ids[2..4].
            for (int32_t k = 0; k < n.count_a + n.count_b; k++, p += 4) {
                n.ids[k] = i32(p);
                if (k < n.count_a) continue;
                // Certain ids in list B replace the flag read from the file, and the last match
                // wins. For 53203 the node's second id picks it: 51902 gives 2261, 51703 gives
                // 2260, others 2262.
                if (n.ids[k] == 53203) n.flag = n.ids[1] == 51902 ? 2261 : n.ids[1] == 51703 ? 2260 : 2262;
                else if (n.ids[k] == 53302) n.flag = 2263;
                else if (n.ids[k] == 53402) n.flag = 2264;
                else if (n.ids[k] == 70146) n.flag = 2265;
            }
            n.shown = 0;
            n.on_screen = 0;
        }
    }
    K().extent_y = 272;
    if (K().extent_x <= 479) K().extent_x = 480;
    K().scroll_x = tag_is(K().tag, 1) ? K().focus_x - 240 : 0;
}

}  // namespace

const char* mode_chart_file_fault(const uint8_t* data, uint32_t size) {
    if (!data || size < 20) return "shorter than its header";
    if (!tag_is(data, 0)) return nullptr;
    if (size < kChartHead) return "shorter than its header";
    const int32_t n = i32(data + 4);
    if (n < 0 || n > kChartNodes) return "node count outside 0..1024";
    uint32_t at = kChartHead;
    for (int32_t i = 0; i < n; i++) {
        // at never exceeds size, as each advance follows a test that the bytes are there, so this
        // unsigned subtraction can't wrap.
        if (size - at < (uint32_t)kChartNodeHead) return "node past the end";
        const uint32_t ids = (uint32_t)u16(data + at + 22) + u16(data + at + 24);
        if (ids > (uint32_t)kChartIds) return "node with more than 65 ids";
        at += kChartNodeHead;
        if (size - at < 4 * ids) return "node ids past the end";
        at += 4 * ids;
    }
    return nullptr;
}

// Weak: the flow's tests stand in for it to see the boot hook's earlier steps.
__attribute__((weak)) void mode_chart_boot_clear() {
    // The file has to be freed before the wipe, which would lose its pointer. The texture handle
    // is carried across.
    free_file();
    RefHandle texture = K().texture;
    memset((void*)&K(), 0, sizeof K());
    K().texture = texture;
    // Zero would not do for "none": mode_chart_node_is_current accepts 0 as a chapter index.
    K().chapter = -1;
}

void mode_chart_reset() {
    free_file();
    K().load_state = K().display = K().spare_a = K().spare_b = 0;
    K().loaded = 0;
    K().chapter = -1;
    K().node_count = 0;
    K().focus_x = K().file_value = K().extent_x = K().extent_y = 0;
    K().zoom = 75;
    K().pointer_x = 240;
    K().pointer_y = 136;
    K().scroll_x = K().scroll_y = 0;
    K().zoom_step = K().zoom_frames = 0;
    clear_nodes();
}

// Only records the chapter; the nodes already built stay until the load step replaces them. A
// second request restarts the wait.
void mode_chart_request(int32_t chapter) {
    if (chapter <= 0) return;
    if (chapter > 9) {
        plt_log("p0: scene chart of chapter %d refused: the chapters are 1..9", (int)chapter);
        return;
    }
    K().chapter = (int16_t)chapter;
    K().load_state = 1;
}

void mode_chart_file_load(int32_t chapter) {
    free_file();
    if (chapter < 1 || chapter > 9) return;
    const char* name = p0_screens().chart_files[chapter - 1];
    K().file = (uint8_t*)boot_load_file(name, &K().file_size);
    K().chapter = (int16_t)chapter;
    K().loaded = 1;
}

// Needs three calls after a request: the first two move load_state to 2 and 3, the third loads,
// builds and returns it to 0.
void mode_chart_load_step() {
    switch (K().load_state) {
    case 1: K().load_state = 2; break;
    case 2: K().load_state = 3; break;
    case 3:
        mode_chart_file_load(K().chapter);
        K().loaded = 0;
        build();
        K().load_state = 0;
        break;
    default: break;
    }
}

bool mode_chart_ready() { return K().load_state == 0; }
void mode_chart_set_display(uint8_t value) { K().display = value; }

void mode_chart_load_texture(const char* name, void* data, uint32_t size) { mode_texture_load(&K().texture, name, data, size); }

void mode_chart_release() {
    mode_texture_give_up(&K().texture);
    free_file();
}

// ---------------------------------------------------------------------------------------------
// Visibility, pulse, drawing and pointer

void mode_chart_evaluate() {
    // A node's own flag settles it first, then any satisfied id in list A. Only when both fail
    // does list B count, and with a kind above 1 it is not read at all.
    for (int32_t i = 0; i < K().node_count; i++) {
        SceneChartNode& n = K().nodes[i];
        n.shown = 0;
        if (app_test_flag((int16_t)n.flag)) {
            n.shown = 1;
            continue;
        }
        bool show = false;
        for (int32_t k = 0; k < n.count_a && !show; k++) show = satisfied(n.ids[k]);
        const int32_t* b = n.ids + n.count_a;
        if (!show && n.kind == 0) {
            for (int32_t k = 0; k < n.count_b && !show; k++) show = satisfied(b[k]);
        } else if (!show && n.kind == 1) {
            bool success = false, failed = false;
            // One failing id hides the node, and at least one success is needed, so an empty list
            // doesn't show it. With ids {51, 0, 52}, only 51 set and 52 not running, the zero is
            // skipped and 52 fails.
            for (int32_t k = 0; k < n.count_b && !failed; k++) {
                if (app_test_pair_flag(b[k], 0)) success = true;
                else if (b[k] == 0) continue;
                else if ((uint32_t)b[k] == mode_window_word8(0)) success = true;
                else failed = true;
            }
            show = success && !failed;
        }
        n.shown = show;
    }
}

bool mode_chart_node_is_current(const SceneChartNode* node) {
    const int32_t chapter = K().chapter;
    if (chapter >= 10 || chapter < 0) return false;
    const uint16_t* flags = p0_screens().chart_chapter_flags[chapter];
    int32_t current;
    // A set chapter flag overrides the running scene, the first flag before the second; flag 1500
    // would make 500 current.
    if (app_test_flag(flags[0])) current = flags[0] - 1000;
    else if (app_test_flag(flags[1])) current = flags[1] - 1000;
    else current = (int32_t)mode_window_word8(0);
    if (current < 0) return false;
    // With flag 1000 set, these scenes hand over to the next id: for 53202 the node whose first id
    // is 53203 is current and the one starting with 53202 is not.
    if ((current == 53202 || current == 53301 || current == 53401) && app_test_flag(1000)) {
        if (node->ids[0] == current + 1) return true;
        if (node->ids[0] == current) return false;
    }
    // A row holds a scene, a flag and a replacement. While the flag is set, whichever of
    // replacement and original comes first in list A decides; a node with neither goes on to the
    // next row.
    for (const uint32_t* r : p0_screens().chart_redirects) {
        if (r[0] != (uint32_t)current || !app_test_flag((int32_t)r[1])) continue;
        for (int32_t k = 0; k < node->count_a; k++) {
            if ((uint32_t)node->ids[k] == r[2]) return true;
            if (node->ids[k] == current) return false;
        }
    }
    for (int32_t k = 0; k < node->count_a; k++)
        if (node->ids[k] == current) return true;
    return false;
}

void mode_chart_pulse_update() {
    for (int32_t i = 0; i < K().node_count; i++) {
        SceneChartNode& n = K().nodes[i];
        // A cleared node has pulse 0, which mode_chart_draw_node takes as nothing to draw, so this
        // precedes the on_screen test.
        if (n.pulse == 0) n.pulse = 128;
        if (!n.on_screen) continue;
        const bool idle = n.pulse_frames == 0 && n.pulse_step == 0;
        if (mode_chart_node_is_current(&n)) {
            // A sweep takes 31 updates, steps 0 to 30. The next starts only when the last has
            // ended, going up from 128 or down from 255.
            if (n.pulse <= 128 && idle) n.pulse_frames = 30, n.pulse = 128, n.pulse_from = 128, n.pulse_to = 255;
            else if (n.pulse > 254 && idle) n.pulse_frames = 30, n.pulse = 255, n.pulse_from = 255, n.pulse_to = 128;
        } else {
            // A sweep under way isn't cancelled; its frames run out with both ends at 128.
            n.pulse = n.pulse_from = n.pulse_to = 128;
        }
        if (n.pulse_frames) {
            n.pulse = gutil_lerp_int(n.pulse_from, n.pulse_to, n.pulse_step, n.pulse_frames);
            if (++n.pulse_step > n.pulse_frames) n.pulse_frames = n.pulse_step = 0;
        }
    }
}

void mode_chart_draw_node(SceneChartNode* node, int32_t base_x, int32_t base_y) {
    const int64_t zoom = K().zoom;
    // The bases are in hundredths of a pixel. At zoom 75 and scroll 0 the base is 25 * 240 = 6000,
    // so x 240 stays at (6000 + 18000) / 100 = 240, while x 0 lands on 60.
    const int32_t x = (int32_t)((base_x + zoom * node->x) / 100), y = (int32_t)((base_y + zoom * node->y) / 100);
    if (y > 512 || y < -64) {
        node->on_screen = 0;
        return;
    }
    node->on_screen = 1;
    const int32_t v = node->pulse;
    if (v == 0 || !ncls_ptr_get(&K().texture)) return;
    int32_t colours[16];
    for (int c = 0; c < 4; c++) {
        colours[4 * c] = 128;
        colours[4 * c + 1] = colours[4 * c + 2] = 255 - v;
        colours[4 * c + 3] = 128;
    }
    RefHandle copy;
    handle_copy(&copy, &K().texture);
    mode_sprite_queue_push(&copy, colours, x, y, node->depth, (int32_t)(zoom * node->width / 100 + 2),
                           (int32_t)(zoom * node->height / 100 + 2), node->src[0], node->src[1], node->src[2],
                           node->src[3], 1, 1, 1, 1);
    handle_release(&copy);
}

void mode_chart_draw() {
    if (K().display != 1) return;
    if (K().zoom_frames > 0) {
        K().zoom = gutil_lerp_int(K().zoom_from, K().zoom_to, K().zoom_step, K().zoom_frames);
        if (++K().zoom_step > K().zoom_frames) K().zoom_step = K().zoom_frames = 0;
    }
    const int64_t zoom = K().zoom;
    const int64_t bx = zoom * K().scroll_x + (100 - zoom) * 240, by = zoom * K().scroll_y + (100 - zoom) * 240;
    for (int32_t i = 0; i < K().node_count; i++) {
        SceneChartNode& n = K().nodes[i];
        if (!n.shown) continue;
        mode_chart_draw_node(&n, (int32_t)bx, (int32_t)by);
        // A shown node at y 400 with height 50 gives 586, which lets scroll_y go down to 272 - 586
        // = -314. Hidden nodes don't extend the range.
        const int64_t bottom = (int64_t)n.y + n.height + 136;
        if (bottom > K().extent_y) K().extent_y = bottom > INT32_MAX ? INT32_MAX : (int32_t)bottom;
    }
}

void mode_chart_zoom_toggle() {
    if (K().zoom == 75) K().zoom_from = 75, K().zoom_to = 25;
    else if (K().zoom == 25) K().zoom_from = 25, K().zoom_to = 75;
    else return;
    K().zoom_frames = 30;
    K().zoom_step = 0;
}

void mode_chart_pointer_step() {
    const float h = scr_scale_x, v = scr_scale_y;
    auto step = [](int32_t b, float f) { return gutil_pad_held(b, 0) ? (int32_t)f : 0; };
    int32_t px = K().pointer_x, py = K().pointer_y;
    px -= step(15, h);
    px += step(13, h);
    py -= step(12, v);
    py += step(14, v);
    px = (int16_t)px;
    py = (int16_t)py;
    // Movement past the 18-pixel margin scrolls the chart instead: a pointer at 15 adds 3 to
    // scroll_x and returns to 18.
    if (px < 18) K().scroll_x += 18 - px, px = 18;
    if (px > 462) K().scroll_x -= px - 462, px = 462;
    if (py < 18) K().scroll_y += 18 - py, py = 18;
    if (py > 254) K().scroll_y -= py - 254, py = 254;
    K().pointer_x = (int16_t)px;
    K().pointer_y = (int16_t)py;
    // Scroll runs from the screen size minus the extent up to 0.
    if (K().scroll_x > 0) K().scroll_x = 0;
    if (K().scroll_y > 0) K().scroll_y = 0;
    if (K().scroll_x < 480 - K().extent_x) K().scroll_x = 480 - K().extent_x;
    if (K().scroll_y < 272 - K().extent_y) K().scroll_y = 272 - K().extent_y;
    if (gutil_pad_button_state_rep(11, 0) == 2) mode_chart_zoom_toggle();
    // Drawn without a test of display, so the caller decides when the pointer shows.
    mode_draw_atlas_icon_c(K().pointer_x, K().pointer_y, 15020, 100, p0_data().colour_default);
}
