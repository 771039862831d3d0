// What the replay gallery draws, laid out in 1920 x 1080 units over Engine B's scale pair: the
// background, five entry frames with their labels, titles and not-yet-seen marks, the scroll bar,
// the unlocked counter and the page and cursor arrows. Nothing while a sheet is missing.
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/extras.h"
#include "game/util/scaled_draw.h"

namespace {

// Draws one frame of the gallery from the cursor, the first visible row and the unlock bits.
// Positions are written in 1920 x 1080 units, and the helpers divide them by the screen scale, for
// the source rectangles as well as the targets. The two counter numbers are the exception and are
// placed in screen units directly.
const BReplayGallery& G() { return engb_replay_gallery; }
const EngbExtrasData& D() { return engb_extras_data(); }

// With a scale of 4, a width of 1920 becomes 480. Fractions are cut off.
int32_t H(float x) { return gutil_trunc_int(x / engb_screen_scale_x); }
int32_t V(float y) { return gutil_trunc_int(y / engb_screen_scale_y); }

void sheet_b(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b) {
    RefHandle copy;
    handle_copy(&copy, &G().sheet_b);
    engb_sprite_draw_ex(&copy, D().gallery_colours, x, y, z, w, h, l, t, r, b, 0, 0, true);
    handle_release(&copy);
}

// Builds a 1440-wide frame from three pieces so that its ends keep their shape: 96 for the left
// end, a 32-wide strip stretched to 1248, and 96 for the right end. At x = 200 they start at 200,
// 296 and 1544.
void frame(int32_t style, int32_t x, int32_t y, int32_t z) {
    const int32_t* r = D().gallery_rects[style];
    const int32_t h = V((float)(r[3] - r[1])), top = V((float)r[1]), bottom = V((float)r[3]), dy = V((float)y);
    const int32_t l = r[0];
    sheet_b(H((float)x), dy, z, H(96), h, H((float)l), top, H((float)(l + 96)), bottom);
    sheet_b(H((float)(x + 96)), dy, z, H(1248), h, H((float)(l + 96)), top, H((float)(l + 128)), bottom);
    sheet_b(H((float)(x + 1344)), dy, z, H(96), h, H((float)(l + 128)), top, H((float)(l + 240)), bottom);
}

void image(int32_t n, int32_t x, int32_t y, int32_t z) {
    // Images 0 to 10 are rectangles 5 to 15 of the table; the frame styles use rectangles 0 and 1.
    const int32_t* r = D().gallery_rects[n + 5];
    sheet_b(H((float)x), V((float)y), z, H((float)(r[2] - r[0])), V((float)(r[3] - r[1])), H((float)r[0]),
            V((float)r[1]), H((float)r[2]), V((float)r[3]));
}

void text(int32_t x, int32_t y, const char* t) {
    const uint32_t word = D().gallery_text_colour;
    engb_text_command_queue(H((float)x), V((float)y), 28000, t, 0, 0, 0, &word);
}

}  // namespace

void engb_part_gallery_draw() {
    BReplayGallery& g = engb_replay_gallery;
    if (!g.sheet_a.obj || !g.sheet_b.obj) return;
    // Records the position now being drawn. The next input step compares with it to decide whether
    // the cursor moved.
    g.prev_slot = g.cursor_slot, g.prev_first = g.first_visible;
    {
        RefHandle copy;
        handle_copy(&copy, &g.sheet_a);
        engb_sprite_draw_ex(&copy, D().gallery_colours, 0, 0, 20000, H(1920), V(1080), 0, 0, H(1920), V(1080), 0, 0,
                            false);
        handle_release(&copy);
    }
    for (int32_t s = 0; s < kGallerySlots; s++) {
        const int32_t e = g.first_visible + s;
        if (e > kGalleryEntries - 1) break;
        const int32_t y = s * 130;
        frame(s == g.cursor_slot ? 0 : 1, 200, y + 190, 25000);
        if (g.entry_bits[e] & 1) {
            const GalleryEntry& entry = D().gallery[e];
            // The mask keeps the index between 0 and 7.
            text(368, y + 219, D().gallery_labels[entry.label & 7]);
            text(700, y + 219, entry.title);
            // Marks a scene that is unlocked but not yet seen.
            if (!(g.entry_bits[e] & 2)) image(0, 240, y + 207, 25100);
        } else {
            text(368, y + 219, D().gallery_placeholder);
        }
    }
    image(9, 1664, 207, 25000);
    // The offset is multiplied by the scale because image divides by it again. The bar thus moves
    // 1.59 screen units a step, about 127 at position 80.
    image(10, 1676, 215 + gutil_trunc_int((float)g.scroll_pos * 1.59f * engb_screen_scale_y), 25000);
    engb_number_draw_scaled(447, 5, 28000, 0, D().gallery_colours, 100, g.unlocked_count);
    engb_number_draw_scaled(479, 5, 28000, 0, D().gallery_colours, 100, 16);
    image(5, 1644, 91, 25000);
    image(3, 480, 837, 25000);
    image(7, 1644, 843, 25000);
    image(4, 1344, 837, 25000);
    // From here on, arrows are laid over the plain ones where a move is possible. The conditions
    // follow the limits in the input step: with the cursor in slot 4 and the first row past 10,
    // the down arrow is left out.
    if (g.first_visible != 0 || g.cursor_slot != 0) image(6, 1644, 91, 25100);
    if (g.first_visible != 0) image(1, 480, 831, 25100);
    if (!(g.cursor_slot == 4 && g.first_visible > 10)) image(8, 1644, 843, 25100);
    if (g.first_visible <= 10) image(2, 1344, 831, 25100);
}
