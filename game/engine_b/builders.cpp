// Engine B's draw builders: the UI and box textures, the sprite and text commands, numbers in
// digit sprites, the fixed UI sprites, the rectangle queue and the yes/no dialog task.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/engine_b/draw.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/text.h"
#include "game/app/texture_registry.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/heaps.h"
#include "game/textures/glyph_trace.h"
#include "game/pad/gutil_pad.h"
#include "game/util/resource.h"
#include "game/util/scaled_draw.h"
#include "game/util/sound_table.h"
#include "game/util/task_slots.h"

// Turns drawing requests into sprite, text and rectangle commands, and keeps the textures and
// animation state they need. The wrappers choose a texture index, source rectangle and colour
// block, then go through engb_sprite_draw or the text queue. The handles must be set to null by
// engb_ui_textures_construct before anything assigns or draws them.
RefHandle engb_ui_textures[4];
// Each block holds four corner colours of four components. The counter is the position from 0 to
// 60 between the from and to blocks.
int32_t engb_pulse_from[16], engb_pulse_to[16], engb_pulse_current[16], engb_pulse_counter;

namespace {

// Depth offsets from the dialog's own z, so the answers' text and brackets each have their own
// depth apart from the box.
constexpr int32_t kDialogText = 1, kDialogBracket = 2;

// Repeats one four-component colour for the four corners, the form engb_sprite_draw takes; index
// 6, for instance, reads component 2.
void corners(int32_t out[16], const int32_t* c) {
    for (int k = 0; k < 16; k++) out[k] = c[k % 4];
}

// Expects a full block of 16 colour values. Callers with a single colour go through ui_sprite_one,
// which builds the block first.
void ui_sprite(int32_t texture, const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
               const EngbRect& s, int32_t layer) {
    engb_sprite_draw(&engb_ui_textures[texture], colours, x, y, z, w, h, s.left, s.top, s.right, s.bottom, 0, layer);
}

void ui_sprite_one(int32_t texture, const int32_t* colour, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                   const EngbRect& s, int32_t layer) {
    int32_t block[16];
    corners(block, colour);
    ui_sprite(texture, block, x, y, z, w, h, s, layer);
}

// A null colour block means the default colours, and visible 0 draws nothing, so callers need no
// test of their own.
void icon(int32_t i, int32_t x, int32_t y, int32_t z, int32_t visible, int32_t w, int32_t h, const int32_t* colours) {
    if (visible) ui_sprite(1, colours ? colours : p1_data().default_colours, x, y, z, w, h, p1_data().icons[i], 2);
}

void text(int32_t x, int32_t y, int32_t z, const char* t, uint32_t colour, uint32_t control) {
    const BTextHeader h = {x, y, z, colour, control};
    engb_text_queue_push(t, &h);
}

// A character as a two-byte unit and its end.
struct Unit {
    char bytes[3];
    // The low byte comes first: code 0x8140 becomes 0x40, 0x81, 0. A code below 256 ends after its
    // first byte and reads as a one-character string.
    explicit Unit(uint16_t code) : bytes{(char)(code & 0xFF), (char)(code >> 8), 0} {}
};

bool pulse_ready;
// Copies the starting colours on the first draw only. Without the flag each draw would overwrite
// the blocks that engb_pulse_strip_draw swaps at the end of a leg.
void pulse_start() {
    if (pulse_ready) return;
    memcpy(engb_pulse_from, p1_data().pulse_from, sizeof engb_pulse_from);
    memcpy(engb_pulse_to, p1_data().pulse_to, sizeof engb_pulse_to);
    memcpy(engb_pulse_current, engb_pulse_from, sizeof engb_pulse_current);
    pulse_ready = true;
}

// Accepts any nonzero button state, not one particular value.
bool pressed(int32_t button) { return gutil_pad_button_state(button) != 0; }

}  // namespace

// Passes a copy of the handle to the table's keeper before clearing h, then releases the local
// copy. A handle that is already null skips the keeper, and h is null afterwards either way.
void engb_texture_let_go(RefHandle* h) {
    if (h->obj) {
        RefHandle copy;
        handle_copy(&copy, h);
        handle_keeper_put(handle_table_instance(), &copy, 3);
        handle_release(&copy);
    }
    gutil_handle_assign_raw(h, nullptr);
}

// Takes ownership of a non-null block and frees it once the texture is made, so the caller must
// not use it afterwards. The old texture goes first, which means a null block simply empties the
// handle.
void engb_texture_from_file(RefHandle* h, uint32_t kind, const char* name, void* block, uint32_t size) {
    engb_texture_let_go(h);
    if (!block) return;
    RefHandle made;
    handle_texture_from_memory(&made, handle_table_instance(), kind, name, block, size, 1);
    // The assignment gives h its own hold on the texture, so the local handle can be released
    // right after it.
    gutil_handle_copy_assign(h, &made);
    handle_release(&made);
    gmem_free(block);
}

void engb_ui_textures_construct() {
    for (RefHandle& t : engb_ui_textures) handle_init_null(&t);
}

// Releases in the reverse of the order in which the handles were set up.
void engb_ui_textures_destroy() {
    for (int i = 3; i >= 0; i--) handle_release(&engb_ui_textures[i]);
}

// The caller receives its own copy of the first handle and has to release it.
void engb_ui_texture_get(RefHandle* out) { handle_copy(out, &engb_ui_textures[0]); }

// For slots 0 to 2 the data is taken over and freed by engb_texture_from_file. Any other slot is
// ignored, and the data then remains the caller's.
void engb_picture_texture_load_a(int32_t slot, const char* name, void* data, uint32_t size) {
    if (slot >= 0 && slot < 3) engb_texture_from_file(&engb_box_set.fill[slot], 2, name, data, size);
}
void engb_picture_texture_load_b(int32_t slot, const char* name, void* data, uint32_t size) {
    if (slot >= 0 && slot < 3) engb_texture_from_file(&engb_box_set.frame[slot], 2, name, data, size);
}

// Goes through engb_texture_let_go rather than a plain release, so each texture passes to the
// keeper and its handle is left null, ready for the next load.
void engb_picture_textures_release() {
    for (RefHandle& t : engb_box_set.fill) engb_texture_let_go(&t);
    for (RefHandle& t : engb_box_set.frame) engb_texture_let_go(&t);
}

void engb_sprite_draw(const RefHandle* texture, const int32_t* colours, int32_t x, int32_t y, int32_t z, int32_t w,
                      int32_t h, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t tag,
                      int32_t layer) {
    RefHandle copy;
    // Holds a copy of the handle for the length of the draw call, so the caller's handle is only
    // read.
    handle_copy(&copy, texture);
    engb_sprite_draw_ex(&copy, colours, x, y, z, w, h, left, top, right, bottom, tag, (uint8_t)layer, true);
    handle_release(&copy);
}

// Steps up add 20 percent each and steps down take off 10: step 2 gives 140, step -1 gives 90.
// From step -10 down the result is 0, as a negative value would wrap in the unsigned return type.
uint16_t engb_text_size_percent(int32_t step) {
    const int32_t p = step >= 0 ? 100 + 20 * step : 100 + 10 * step;
    return (uint16_t)(p < 0 ? 0 : p);
}

void engb_text_draw(int32_t x, int32_t y, int32_t z, const char* t, int32_t style, int32_t step,
                    const int32_t* colour, int32_t fixed) {
    text(x, y, z, t, engb_colour_word(colour),
         engb_control(engb_text_size_percent(step), (uint32_t)style, (uint32_t)fixed, 1, 1));
}

void engb_char_draw(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step,
                    const int32_t* colour, int32_t fixed) {
    engb_text_draw(x, y, z, Unit(code).bytes, style, step, colour, fixed);
}

void engb_char_draw_fixed(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step,
                          const int32_t* colour) {
    engb_char_draw(x, y, z, code, style, step, colour, 1);
}

// Takes the size as a percentage directly, where engb_text_draw takes a step, and lets the caller
// choose the layer.
void engb_text_draw_plain(int32_t x, int32_t y, int32_t z, const char* t, int32_t style, int32_t percent,
                          int32_t layer) {
    text(x, y, z, t, 0xFFFFFFFFu, engb_control((uint32_t)percent, (uint32_t)style, 0, 0, (uint32_t)layer));
}

void engb_text_draw_white(int32_t x, int32_t y, int32_t z, const char* t, int32_t style, int32_t step,
                          int32_t fixed) {
    // Static, so the address passed on stays valid after this function returns.
    static const uint32_t kWord = 0xFFFFFFFFu;
    engb_text_command_queue(x, y, z, t, style, step, fixed, &kWord);
}

void engb_char_draw_white(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step,
                          int32_t fixed) {
    static const uint32_t kWord = 0xFFFFFFFFu;
    engb_part_draw_char(x, y, z, code, style, step, fixed, &kWord);
}

void engb_char_draw_white_fixed(int32_t x, int32_t y, int32_t z, uint16_t code, int32_t style, int32_t step) {
    engb_char_draw_white(x, y, z, code, style, step, 1);
}

int32_t engb_text_width_of(const char* t, int32_t percent, int32_t font) { return engb_text_width(t, percent, font); }
int32_t engb_char_width_of(int32_t code, int32_t percent, int32_t font) {
    return engb_char_width_i(code, percent, font);
}

// With align 1, x is the right end and the number grows to the left; otherwise x is where its
// first cell starts. Cells are spaced by advance, which is wider than the cell itself, so a gap
// follows each digit.
void engb_number_draw(int32_t align, int32_t style, int32_t x, int32_t y, int32_t z, int32_t layer,
                      const int32_t* colour, int32_t scale_x, int32_t scale_y, int32_t value) {
    const P1Data& d = p1_data();
    const bool b = style == 1;
    const int32_t texture = b ? 1 : 0, cell_w = b ? 12 : 9, cell_h = b ? 15 : 11, advance = b ? 14 : 11;
    const EngbRect* digits = b ? d.digits_b : d.digits_a;
    const int32_t w = cell_w * scale_x / 100, h = cell_h * scale_y / 100, step = advance * scale_x / 100;
    const bool negative = value < 0;
    // Widened to 64 bits before negating, since the lowest 32-bit value has no positive
    // counterpart. The cap then shows that value as -2147483647.
    int64_t v = negative ? -(int64_t)value : value;
    if (v > INT32_MAX) v = INT32_MAX;
    // Starts at 1 so that 0 still draws one digit. For 305 the powers 10 and 100 each add one,
    // giving 3.
    int32_t count = 1;
    for (int64_t p = 10; p <= v; p *= 10) count++;
    // The minus sign takes a cell of its own: -305 in style 0 at full scale starts at x - 44, with
    // its digits at x - 33, x - 22 and x - 11.
    int32_t px = align == 1 ? x - (count + (negative ? 1 : 0)) * step : x;
    if (negative) {
        // The sign comes from texture 0 and the first digit set in both styles, but is drawn at
        // the size of the current style's cells.
        ui_sprite_one(0, colour, px, y, z, w, h, d.digits_a[10], layer);
        px += step;
    }
    for (int32_t k = 0; k < count; k++) {
        // Takes the digits from the highest place down. For 305, p is 100, 10 and 1; the digits
        // are 3, 0 and 5, and subtracting p * digit keeps each quotient within 0 to 9.
        int64_t p = 1;
        for (int32_t e = 0; e < count - 1 - k; e++) p *= 10;
        const auto digit = (int32_t)(v / p);
        ui_sprite_one(texture, colour, px, y, z, w, h, digits[digit], layer);
        px += step;
        v -= p * digit;
    }
}

void engb_number_draw_right(int32_t x, int32_t y, int32_t z, const int32_t* colour, int32_t value) {
    engb_number_draw(1, 0, x, y, z, 2, colour, 100, 100, value);
}

void engb_number_draw_scaled(int32_t x, int32_t y, int32_t z, int32_t layer, const int32_t* colour, int32_t scale,
                             int32_t value) {
    engb_number_draw(1, 1, x, y, z, layer, colour, scale, scale, value);
}

// Returns 0 when the rectangle was queued and -1 when the list is full, in which case nothing is
// stored. Positions and sizes are cut to 16 bits.
int32_t engb_rect_queue_push(int32_t kind, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                             const int32_t* colour, int32_t layer) {
    BBoxSet& s = engb_box_set;
    if (s.count < 0 || s.count >= kEngbBoxList) return -1;
    BBoxListEntry& e = s.list[s.count++];
    if (glyph_trace_on()) glyph_trace_keep(s.list, s.count - 1);
    e = {(int16_t)kind, (int16_t)layer, (int16_t)w, (int16_t)h, (int16_t)x, (int16_t)y, (int16_t)z, {}};
    // Copies the colour into the entry, so the caller's array may change once this returns.
    memcpy(e.colour, colour, sizeof e.colour);
    return 0;
}

void engb_fill_rect_fwd(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour) {
    engb_fill_rect(x, y, z, w, h, colour);
}

// Swings a byte between 128 and 255, with the caller keeping both value and step. The step must
// divide 127 for the rise to land exactly on 255: a step of 1 gets there in 127 calls, turns, and
// takes as many back.
void engb_bounce_byte(uint8_t* value, uint8_t* step) {
    *value = (uint8_t)(*value + *step);
    if (*value <= 128) {
        *step = (uint8_t)-*step;
        *value = 128;
    }
    // Adding the negated step in 8 bits wraps round and so counts down: 255 + 255 leaves 254.
    if (*value == 255) *step = (uint8_t)-*step;
}

void engb_draw_frame_c(int32_t x, int32_t y, int32_t z, int32_t layer, const int32_t* colour, int32_t scale) {
    ui_sprite_one(1, colour, x, y, z, 24 * scale / 100, 16 * scale / 100, p1_data().frame_c, layer);
}
void engb_draw_icon_a(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours) {
    icon(0, x, y, z, visible, 64, 64, colours);
}
void engb_draw_icon_b(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours) {
    icon(1, x, y, z, visible, 58, 65, colours);
}
void engb_draw_icon_c(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours) {
    icon(2, x, y, z, visible, 80, 61, colours);
}
void engb_draw_icon_d(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours) {
    icon(3, x, y, z, visible, 65, 65, colours);
}
void engb_draw_icon_e(int32_t x, int32_t y, int32_t z, int32_t visible, const int32_t* colours) {
    // Has its own source rectangle instead of an entry in the icon table; 65 by 65 of the texture
    // is drawn as 64 by 64.
    if (visible) ui_sprite(1, colours ? colours : p1_data().default_colours, x, y, z, 64, 64, {123, 0, 188, 65}, 2);
}

// Draws two side pieces just outside the given area: the left one ends at x and the right one
// begins at x + w. Content of width w thus stays uncovered.
void engb_draw_frame_d(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colour) {
    ui_sprite_one(0, colour, x - 12, y - 2, z, 12, h, p1_data().frame_d[0], 2);
    ui_sprite_one(0, colour, x + w, y - 2, z, 12, h, p1_data().frame_d[2], 2);
}

void engb_draw_piece_a(int32_t x, int32_t y, int32_t z, const int32_t* colour) {
    ui_sprite_one(0, colour, x, y, z, 24, 19, p1_data().piece_a, 2);
}
void engb_draw_piece_b(int32_t x, int32_t y, int32_t z, int32_t scale, const int32_t* colour) {
    ui_sprite_one(0, colour, x, y, z, 21 * scale / 100, 19 * scale / 100, p1_data().piece_b, 2);
}

// Passes colours on unchanged, so this frame and the two after it need all 16 values and can be
// shaded from corner to corner.
void engb_draw_frame_e(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colours, int32_t layer) {
    ui_sprite(0, colours, x, y, z, w, h, p1_data().frames_efg[0], layer);
}
void engb_draw_frame_f(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colours, int32_t layer) {
    ui_sprite(0, colours, x, y, z, w, h, p1_data().frames_efg[1], layer);
}
void engb_draw_frame_g(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const int32_t* colours, int32_t layer) {
    ui_sprite(0, colours, x, y, z, w, h, p1_data().frames_efg[2], layer);
}

// Each call advances the animation by one step, so its speed depends on how often the strip is
// drawn, and several strips share one phase.
void engb_pulse_strip_draw(int32_t x, int32_t y, int32_t z, int32_t scale) {
    pulse_start();
    for (int i = 0; i < 16; i++)
        engb_pulse_current[i] = engb_int_lerp(engb_pulse_from[i], engb_pulse_to[i], engb_pulse_counter, 60);
    ui_sprite(0, engb_pulse_current, x, y, z, 192 * scale / 100, 32 * scale / 100, {0, 96, 192, 128}, 0);
    // A leg covers counters 0 to 60, which makes 61 draws before the blocks are swapped.
    if (engb_pulse_counter + 1 <= 60) {
        engb_pulse_counter++;
        return;
    }
    memcpy(engb_pulse_from, engb_pulse_to, sizeof engb_pulse_from);
    // Only every fourth component gets a new target, alternating between 128 and 255. After the
    // first leg the from and to blocks agree in the other components, so those no longer change.
    for (int c = 3; c < 16; c += 4) engb_pulse_to[c] = engb_pulse_from[c] == 128 ? 255 : 128;
    engb_pulse_counter = 0;
}

void engb_scrollbar_draw(int32_t x, int32_t y, int32_t z, int32_t height, int32_t layer, int32_t position,
                         int32_t range) {
    const P1Data& d = p1_data();
    ui_sprite(1, d.default_colours, x, y, z, 18, height, d.scroll_track, layer);
    // The knob has height - 29 units of travel: at height 129, position 5 of 10 puts it 50 down. A
    // range of 0 keeps it at the top and avoids the division.
    const int32_t offset = range == 0 ? 0 : (height - 29) * position / range;
    ui_sprite(1, d.default_colours, x + 3, y + 3 + offset, z + 10, 12, 24, d.scroll_knob, layer);
}

// Sizes the knob by the share of the content that is shown, where engb_scrollbar_draw uses a fixed
// one, and also clamps the position to the range.
void engb_scrollbar_draw_view(int32_t x, int32_t y, int32_t z, int32_t height, int32_t layer, int32_t position,
                              int32_t range, int32_t shown) {
    // The knob stands in from the track's ends as from its sides, on the inside of its frame's line.
    constexpr int32_t kInset = 3, kEnd = 3;
    const P1Data& d = p1_data();
    ui_sprite(1, d.default_colours, x, y, z, 18, height, d.scroll_track, layer);
    // The track is drawn at the horizontal scale; the knob at the vertical one, on which y counts,
    // so that its ends keep their size and its middle alone stretches.
    const auto span = (int32_t)std::lround((float)height * engb_screen_scale_x / engb_screen_scale_y);
    const int32_t room = span - 2 * kInset;
    // With nothing to scroll the knob fills the track. Otherwise room 100, shown 5 and range 15
    // give 25. The minimum of 8 leaves space between the two ends of 3.
    const int32_t knob = range <= 0 || shown <= 0 ? room : std::max(8, room * shown / (shown + range));
    // Only the room the knob leaves free is travelled: with room 100 and knob 25, the last
    // position puts it 75 down, flush with the end.
    const int32_t offset = range <= 0 ? 0 : (room - knob) * std::clamp(position, 0, range) / range;
    const EngbRect& k = d.scroll_knob;
    const int32_t kx = x + 3, top = y + kInset + offset, foot = top + knob - kEnd;
    const auto piece = [&](int32_t at, int32_t h, int32_t z_at, int32_t from, int32_t to) {
        engb_sprite_draw_ex(&engb_ui_textures[1], d.default_colours, kx, at, z_at, 12, h, k.left, from, k.right, to, 0,
                            (uint8_t)layer, false);
    };
    // The middle reaches a unit under each end, which covers the seams of its rounding.
    piece(top + kEnd - 1, knob - 2 * kEnd + 2, z + 10, k.top + kEnd - 1, k.bottom - kEnd + 1);
    // The ends lie one depth unit from the middle piece, because the pieces overlap by a unit at
    // each seam.
    piece(top, kEnd, z + 11, k.top, k.top + kEnd);
    piece(foot, kEnd, z + 11, k.bottom - kEnd, k.bottom);
}

void engb_message_band_draw(const int32_t* colour) {
    ui_sprite_one(2, colour, 0, 134, 14500, 480, 29, {0, 1, 31, 29}, 0);
    // Stretches a single row of the texture over the remaining 109 units, so the band carries on
    // from 163 to the screen's bottom at 272.
    ui_sprite_one(2, colour, 0, 163, 14500, 480, 109, {0, 29, 31, 30}, 0);
}

// Runs one step of the dialog per call: it widens, opens, waits for an answer, closes and narrows.
// The answer in choice is final once finished is 1; 1 stands for the first label and 0 for the
// second.
void engb_confirm_dialog_task(TaskSlot* slot) {
    auto& dlg = *(BConfirmDialog*)slot->data;
    const P1Data& d = p1_data();
    const int32_t* colour = d.dialog_colour;
    const int32_t half_width = dlg.width / 2;
    auto narrow_box = [&](int32_t w) {
        engb_rect_queue_push(0, dlg.cx - w / 2 - 12, dlg.cy - 12, dlg.z, w + 24, 27, colour, 1);
    };
    // Height 0 gives the same rectangle as narrow_box at full width, and height 51 gives the
    // 78-unit box of the waiting state, so the stages join without a jump.
    auto open_box = [&](int32_t h) {
        engb_rect_queue_push(0, dlg.cx - half_width - 12, dlg.cy - h / 2 - 12, dlg.z, dlg.width + 24, h + 27, colour,
                             1);
    };
    switch (dlg.state) {
    case 0: {
        const int32_t w = engb_int_lerp(0, dlg.width, dlg.counter, 15);
        // Counters 0 to 14 are drawn here; the full width first appears with the next state, whose
        // counter has to start from 0.
        if (++dlg.counter > 14) dlg.state = 1, dlg.counter = 0;
        narrow_box(w);
        break;
    }
    case 1: {
        const int32_t h = engb_int_lerp(0, 51, dlg.counter, 10);
        if (++dlg.counter > 9) dlg.state = 2, dlg.counter = 0;
        open_box(h);
        break;
    }
    case 2: {
        if (pressed(15) || pressed(13)) {
            // With just two answers, left and right both mean the other one.
            dlg.choice = !dlg.choice;
            gutil_se_play_10(gutil_snd_active_group());
        }
        // Checked after the toggle, so a direction pressed in the same call counts. Accepting wins
        // over cancelling when both are pressed, and cancelling forces the second answer.
        if (pressed(5)) {
            dlg.state = 3;
            gutil_se_play_01(gutil_snd_active_group());
        } else if (pressed(6)) {
            dlg.state = 3;
            dlg.choice = 0;
            gutil_se_play_04(gutil_snd_active_group());
        }
        const int32_t tz = dlg.z + kDialogText;
        // The width of a reference character serves as the line height.
        const int32_t lh = engb_char_width(d.dialog_reference_char, 100, 1);
        const int32_t left = dlg.cx - half_width;
        const ScaledTraceBox box("question", left - 12, dlg.cy - 37, dlg.width + 24, 78);
        // Two lines are set half a line above and below the point where a single line would stand.
        // If only one text is filled, that one takes the middle, whichever it is.
        if (dlg.text1[0] && dlg.text2[0]) {
            engb_text_draw(left, dlg.cy - lh / 2 - 25, tz, dlg.text1, 0, 0, colour, 0);
            engb_text_draw(left, dlg.cy + lh / 2 - 25, tz, dlg.text2, 0, 0, colour, 0);
        } else {
            engb_text_draw(left, dlg.cy - 25, tz, dlg.text2[0] ? dlg.text2 : dlg.text1, 0, 0, colour, 0);
        }
        const int32_t tw1 = engb_text_width(d.dialog_labels[0], 100, 1), tw2 = engb_text_width(d.dialog_labels[1], 100, 1);
        // The first answer stands a quarter of its width further out than the second: with a width
        // of 40 it starts 62 left of the centre and ends 22 left of it, while the second starts 12
        // to the right.
        const auto x1 = (int32_t)((float)dlg.cx - (1.25f * (float)tw1 + 12.0f));
        // Each answer and, round the chosen one, its brackets.
        const int32_t answer_x[2] = {x1, dlg.cx + 12}, answer_w[2] = {tw1, tw2};
        for (int k = 0; k < 2; k++) {
            const ScaledTraceBox answer("answer", answer_x[k], dlg.cy + 10, answer_w[k], lh);
            engb_text_draw(answer_x[k], dlg.cy + 12, tz, d.dialog_labels[k], 0, 0, colour, 0);
            // True for the first answer when choice is 1 and for the second when it isn't, so
            // exactly one of them gets brackets.
            if ((k == 0) == (dlg.choice == 1))
                engb_draw_frame_d(answer_x[k] - 1, dlg.cy + 10, dlg.z + kDialogBracket, answer_w[k], lh, colour);
        }
        // Still drawn in the call that accepts an answer, so no frame lacks the box before the
        // closing stage starts.
        engb_rect_queue_push(0, dlg.cx - half_width - 12, dlg.cy - 37, dlg.z, dlg.width + 24, 78, colour, 1);
        break;
    }
    case 3: {
        const int32_t h = engb_int_lerp(51, 0, dlg.counter, 10);
        if (++dlg.counter > 9) dlg.counter = 0, dlg.state = 4;
        open_box(h);
        break;
    }
    case 4: {
        const int32_t w = engb_int_lerp(dlg.width, 0, dlg.counter, 15);
        // Sets finished on the last narrowing step. State 5 has no case of its own, so further
        // calls draw nothing and leave the answer as it is.
        if (++dlg.counter > 14) dlg.state = 5, dlg.finished = 1;
        narrow_box(w);
        break;
    }
    default:
        break;
    }
}
