// Engine C's slot list screen: its per-frame state machine (open, browse, confirm through the
// popup, the stored notices, the add and delete animations), the message window of numbered text
// sets, and the drawing of the rows, scroll markers, side panel, detail box and cursor.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/lerp.h"
#include "game/engine_c/p2_data.h"
#include "game/engine_c/scenes/key_row.h"
#include "game/pad/gutil_pad.h"
#include "game/util/scaled_draw.h"

int32_t engc_list_confirm_phase;

namespace {

constexpr int32_t kRowX = 158, kPitch = 36, kTop = 12;
// The cursor's cell ends where a slot frame's left line begins (three units left of the row) and
// starts a unit past the side panel's right line (which runs 3 units past the panel, to 126), so
// its wedge lies on neither line.
constexpr int32_t kCursorRight = kRowX - 3, kPanelW = 111;
constexpr uint8_t kDimmed[4] = {0x60, 0x60, 0x60, 0x80};
constexpr int32_t kStoredNoticeFrames = 10;   // frames the stored notice grows and shrinks over
constexpr int32_t kStoredNoticeWiden = 4;     // of them, the first frames it widens over

int32_t g_mode;
// The frames the detail box has shown the selected row's save, up to the frames its texts fade in over.
constexpr int32_t kDetailFadeFrames = 10;
int32_t g_detail_frames;
// The selected row while it was free, and that row once written while its details fade in (-1:
// none): its title, number and figures fade in with them.
int32_t g_free_row = -1, g_written_row = -1;

const P2PartsData& D() { return p2_data().parts; }

bool stores(int32_t mode) { return mode == 1 || mode == 6 || mode == 7; }
bool pressed(int32_t button) { return gutil_pad_button_state_rep(button, 0) == 2; }
bool answered() { return pressed(5) || pressed(6); }

void place(CListEntry* r, int32_t k) { engc_part_list_entry_place(r, kRowX, kPitch * k + kTop, 1.0); }

void open_screen(CList* l, int32_t mode, const CSlotDirectory* d) {
    l->mode = mode;
    l->count = l->slot_count;
    l->selected = d->cursor_position;
    l->row = 0;
    g_free_row = g_written_row = -1;
    if (stores(mode) && l->count <= 98) l->count++;
    // Nothing to load or delete: the notice says so and waits for its key, then the screen closes.
    if ((mode == 0 || mode == 2) && l->count == 0) {
        l->message_timer = 0;
        l->state = 7;
        return;
    }
    // The selection comes from the settings record: one past the rows starts at the top.
    if (l->selected >= l->count) l->selected = 0;
    const int32_t n = l->count;
    if (n < 6) {
        for (int32_t i = 0; i < n; i++) place(&l->rows[i], i);
        l->row = l->selected;
    } else {
        for (int32_t i = 0; i < n; i++) place(&l->rows[(i + n + l->selected) % n], i);
    }
    engc_part_list_entry_place(&l->up_marker, kRowX, -24, 1.0);
    engc_part_list_entry_place(&l->down_marker, kRowX, 192, 1.0);
    l->state = 1;
}

void browse(CList* l, const CSlotDirectory* d, CListResult* result) {
    if (!l->rows[0].arrived) return;
    if (!engc_part_list_scroll_step(l)) engc_part_list_navigate(l);
    if (l->scroll_delta) return;
    if (pressed(5)) {
        engc_part_list_play_se(1);
        if (l->mode == 0) engc_part_list_set_messages(l, 26);
        else if (stores(l->mode)) engc_part_list_set_messages(l, engc_part_list_slot_used(l, d, l->selected) ? 16 : 15);
        else if (l->mode == 2) engc_part_list_set_messages(l, 49);
        result->index = l->selected;
        l->state = 2;
    } else if (pressed(6)) {
        engc_part_list_play_se(4);
        l->state = 9;
    }
}

void confirm(CList* l, const CSlotDirectory* d, CListResult* result) {
    const int32_t r = engc_part_list_confirm(l, 240, 121, l->questions[0], nullptr);
    if (r == 2) l->state = 1;
    if (r != 1) return;
    const bool used = engc_part_list_slot_used(l, d, l->selected);
    l->message_timer = l->message_closing = 0;   // the stored notice grows in
    result->index = l->selected;
    result->done = 1;
    result->slot = used ? l->slot_map[l->selected] : engc_part_list_first_free_slot(l, d);
    if (used) {
        if (l->mode == 0) l->state = 0;
        else if (stores(l->mode)) l->state = 4;
        else if (l->mode == 2) l->state = 5;
    } else if (stores(l->mode)) {
        if (l->count <= 98) l->count++;
        l->state = 3;
    }
}

void terminated(char* out, const char* field, size_t size) {
    memcpy(out, field, size);
    out[size] = 0;
}

void text(int32_t x, int32_t y, int32_t z, const char* t, int32_t step, const uint8_t* colour) {
    engc_part_text_draw(x, y, z, t, 0, step, colour, 0);
}

}  // namespace

int32_t cscene_list_mode() { return g_mode; }

const char* engc_part_message_text(int32_t id) {
    const P2PartsData& p = D();
    return id >= 0 && id < p.message_count ? p.messages[id] : "";
}

void engc_part_list_step(CList* l, int32_t mode, const CSlotDirectory* d, CListResult* result) {
    g_mode = mode;
    if (l->state != 5) engc_part_list_build_map(l, d);
    switch (l->state) {
    case 0:
        open_screen(l, mode, d);
        break;
    case 1:
        browse(l, d, result);
        break;
    case 2:
        confirm(l, d, result);
        break;
    case 3:
    case 4:
        // The stored notice grows in, takes its keys once whole, and shrinks away before the list
        // goes on.
        if (l->message_closing) l->message_timer--;
        else if (l->message_timer < kStoredNoticeFrames) l->message_timer++;
        if (l->message_closing && l->message_timer == 0) {
            l->message_closing = 0;
            l->state = l->state == 3 ? 6 : 1;
            break;
        }
        engc_part_list_draw_message(l, 24, 1);
        if (!l->message_closing && l->message_timer >= kStoredNoticeFrames && answered()) {
            engc_part_list_play_se(1);
            l->message_timer = kStoredNoticeFrames;
            l->message_closing = 1;
        }
        break;
    case 5:
        if (engc_part_list_anim_delete(l, d)) l->state = l->count ? 1 : 8;
        break;
    case 6:
        if (engc_part_list_anim_add(l)) l->state = 1;
        break;
    case 7:
        engc_part_list_draw_message(l, 33, 1);
        if (l->message_timer < 16) {
            l->message_timer++;
        } else if (answered()) {
            engc_part_list_play_se(4);
            l->message_timer = 0;
            l->state = 9;
        }
        break;
    case 8:
        l->state = 0;
        result->empty = 1;
        break;
    case 9:
        // Backed out: reported every frame until the scene opens the list again.
        result->empty = 1;
        break;
    default:
        break;
    }
}

int32_t engc_part_list_confirm(CList*, int32_t x, int32_t y, const char* text1, const char* text2) {
    if (engc_list_confirm_phase == 0) {
        if (engc_part_popup_open(x, y, 100, text1, text2, 0)) engc_list_confirm_phase = 1;
        return 0;
    }
    if (engc_part_popup_state() != 1) return 0;
    const int32_t r = engc_part_popup_result() ? 1 : 2;
    engc_list_confirm_phase = 0;
    engc_part_popup_close();
    return r;
}

void engc_part_list_set_messages(CList* l, int32_t set) {
    l->line_count = 0;
    memset(l->lines, 0, sizeof l->lines);
    memset(l->questions, 0, sizeof l->questions);
    memset(l->text_buffer, 0, sizeof l->text_buffer);
    l->message_set = set;
    const auto m = engc_part_message_text;
    switch (set) {
    case 15:
    case 16:
        l->questions[0] = m(set);
        break;
    case 24:
        l->lines[0] = m(26);
        l->lines[1] = m(27);
        l->line_count = 2;
        break;
    case 26:
        l->questions[0] = m(34);
        break;
    case 33:
        l->lines[0] = m(49);
        l->line_count = 1;
        break;
    case 49:
        l->questions[0] = m(36);
        break;
    default:
        break;
    }
}

void engc_part_list_layout_message(int32_t, int32_t n, const char* const* lines, CMessageLayout* out) {
    int32_t widest = 0;
    for (int32_t k = 0; k < n; k++)
        if (const int32_t w = engc_part_text_metric(lines[k], 0, 0); w > widest) widest = w;
    out->w = widest + 32;
    out->h = 20 * n + 20;
    out->x = 240 - out->w / 2;
    out->y = 96;
    for (int32_t k = 0; k < n; k++) {
        // Laid 16 units in from the left, less the 2 units further right the letters are drawn,
        // so that the widest line stands centred in the box.
        out->line_x[k] = out->x + 16 - kEngcTextPlacementUnits;
        out->line_y[k] = out->y + 20 * k + 8;
    }
}

void engc_part_list_draw_message(CList* l, int32_t set, int32_t) {
    if (set != l->message_set) engc_part_list_set_messages(l, set);
    if (l->line_count < 1) return;
    CMessageLayout m;
    engc_part_list_layout_message(0, l->line_count, l->lines, &m);
    // The stored notice's second line is the row of its keys: A and B, which both close it, side
    // by side before their one word; the box wide enough for the row. The notice that nothing is
    // saved takes the same keys once it can be closed: their row a line of its own under its
    // text, centred, the box laid out for it from the start.
    const bool stored = set == 24, nothing = set == 33, keys = stored || nothing;
    const SceneKey row[1] = {{{kKeyA, kKeyB}, stored ? l->lines[1] : nothing ? p2_data().save.key_texts[4] : nullptr}};
    const int32_t row_y = stored ? m.line_y[1] : m.y + 20 * l->line_count + 8;
    if (nothing) m.h += 20;
    // A box of text lines only ends as far below its last line's letters (5 to 15 units below
    // their y) as it starts above its first's; the key row's discs, taller than letters, take the
    // full height.
    if (!keys) m.h -= 4;
    const int32_t row_w = keys ? cscene_key_row_width(row, 1, 0) : 0;
    if (keys && row_w + 32 > m.w) {
        m.w = row_w + 32, m.x = 240 - m.w / 2;
        for (int32_t k = 0; k < l->line_count; k++) m.line_x[k] = m.x + 16 - kEngcTextPlacementUnits;
    }
    const uint8_t* c = D().colour_list;
    // The stored notice's box grows from its middle, at its full width by kStoredNoticeWiden frames
    // (its lines fill its width); its line and keys keep their places about its middle and come as
    // it holds them, fading in as it grows on (and going back as it shrinks), so that they never
    // meet.
    const int32_t open[4] = {m.x, m.y, m.w, m.h};
    const auto box_at = [&](int32_t t, int32_t* b) {
        b[2] = cscene_int_lerp(48, m.w, std::min(t, kStoredNoticeWiden), kStoredNoticeWiden);
        // It grows by whole units above and below alike, so that its middle, and the rows it
        // holds about it, stand still.
        b[3] = m.h - ((m.h - cscene_int_lerp(48, m.h, t, kStoredNoticeFrames)) & ~1);
        b[0] = m.x + (m.w - b[2]) / 2, b[1] = m.y + (m.h - b[3]) / 2;
    };
    int32_t b[4];
    memcpy(b, open, sizeof b);
    const bool growing = stored && l->message_timer < kStoredNoticeFrames;
    if (growing) box_at(l->message_timer, b);
    // A row laid from x0 to x1 at ly, lh tall (a line of letters, or a key row whole): where it
    // stands now, and its colour (none while the box does not hold it).
    const auto held = [&](uint8_t* colour, int32_t x0, int32_t x1, int32_t ly, int32_t lh, bool letters) {
        memcpy(colour, c, 4);
        return growing ? cscene_held_row(colour, c, open, b, l->message_timer, kStoredNoticeFrames, box_at, x0, x1, ly,
                                         lh, letters)
                       : ly;
    };
    const ScaledTraceBox box("notice", b[0], b[1], b[2], b[3]);   // its window too
    engc_part_sprite_draw8(0, b[0], b[1], 100, b[2], b[3], c, 1);
    constexpr int32_t kLine = 20;
    uint8_t colour[4];
    for (int32_t k = 0; k < l->line_count; k++) {
        if (!l->lines[k] || (stored && k == 1)) continue;
        const int32_t at = held(colour, m.line_x[k], m.line_x[k] + engc_part_text_metric(l->lines[k], 0, 0),
                                m.line_y[k], kLine, true);
        if (colour[3]) text(m.line_x[k], at, 0, l->lines[k], 0, colour);
    }
    const int32_t keys_h = engc_part_style_height(kKeyA, 0);
    if (stored) {   // its keys fade in with it, their discs and word as one (they act once it is whole)
        // The row's discs reach 4 units past its line's height.
        const int32_t at = held(colour, m.line_x[1] - 1, m.line_x[1] + row_w + 2, row_y - 6, keys_h + 8, false) + 4;
        if (colour[3]) cscene_key_row_draw(row, 1, m.line_x[1], at, 0, colour, 0);
    }
    if (nothing && l->message_timer >= 16) cscene_key_row_draw(row, 1, 240 - row_w / 2, row_y - 2, 0, c, 0);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void engc_part_list_draw_title(int32_t x, int32_t y, const char* title, const char* caption, const uint8_t* colour) {
    int32_t s = 0;
    while (s > -10 && engc_part_text_metric(title, s, 0) > 170) s--;
    if (s == 0) y += 2;
    engc_part_text_draw(x + 5, y, 4800, title, 0, s, colour, 0);
    engc_part_text_draw(x + 168, y, 4800, caption, 0, -2, colour, 0);
}

void engc_part_list_draw_rows(CList* l, const CSlotDirectory* d, const uint8_t* info) {
    if (l->count <= 0) return;
    const P2PartsData& p = D();
    const uint8_t* panel = p.colour_list;
    const bool scrolling = l->scroll_delta != 0;
    int32_t top = kTop, bottom = 192;
    bool at_top = false, at_bottom = false, detailed = false;
    // A row just written comes as its details do: one fade for its texts, figures and details.
    const bool used_now = engc_part_list_slot_used(l, d, l->selected);
    if (used_now && l->selected == g_free_row) g_written_row = l->selected;
    const bool written = used_now && l->selected == g_written_row;
    g_free_row = used_now ? -1 : l->selected;
    const int32_t shown = std::min(g_detail_frames + 1, kDetailFadeFrames);
    const auto faded = [&](const uint8_t* from, uint8_t* to) {
        memcpy(to, from, 4);
        to[3] = (uint8_t)(to[3] * shown / kDetailFadeFrames);
        return to;
    };
    uint8_t written_row[4], written_panel[4];
    for (int32_t i = 0; i < l->count; i++) {
        CListEntry* r = &l->rows[i];
        const uint8_t* colour = l->state == 2 && i != l->selected ? kDimmed : p.colour_row;
        engc_part_list_entry_step(r);
        const int32_t y = r->y;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
        at_top |= y == -24;
        at_bottom |= y == 192;
        // The row the add animation slides out from under the one above is drawn under that
        // row's frame and fill; its word waits until the row stands in its place, so that no
        // frame of the row above cuts through its letters.
        const bool under = engc_list_add_phase == 1 && i == l->count - 1;
        if (y < -24 || y > 192 || !engc_part_list_entry_draw(r, colour, under ? 2 : 0)) continue;
        if (under) continue;
        const bool inside = y >= kTop && y <= 156;
        if (engc_part_list_slot_used(l, d, i)) {
            if (!scrolling && !inside) continue;
            if (written && i == l->selected) colour = faded(colour, written_row);   // its frame stood
            // The number's digits (13 units high at this size) on the middle of the title's line, 10
            // units below its y, as the side panel's counters stand on theirs.
            engc_part_number_draw(r->x + 300, y + 3, 4800, i + 1, colour, 75);
            // A saved directory's texts need not end inside their fields: draw terminated copies.
            char title[sizeof d->line1[0] + 1], caption[sizeof d->line2[0] + 1];
            terminated(title, engc_part_list_slot_title(l, d, i), sizeof d->line1[0]);
            terminated(caption, engc_part_list_slot_caption(l, d, i), sizeof d->line2[0]);
            engc_part_list_draw_title(r->x, y - 2, title, caption, colour);
            if (i != l->selected) continue;
            detailed = true;
            // The details fade in over their first frames, as the box's other texts come.
            uint8_t label[4], line[4];
            faded(panel, label);
            faded(p2_data().text.colour_codes, line);
            const ScaledTraceBox detail("list_detail", 6, 206, 468, 46);
            engc_part_text_draw(12, 206, 4700, p.list_detail_label, 0, -2, label, 0);
            engc_part_text_draw(108, 206, 4700, caption, 0, -2, label, 0);
            uint16_t codes[kEngcListInfo / 2];
            memcpy(codes, engc_part_list_slot_info(l, d, i), sizeof codes);
            // The slot's line in the middle of the box's room below the label's letters, not on the
            // box's bottom line (the line's letters stand 10 to 19 units below its y).
            engc_part_text_draw_codes(codes, kEngcListInfo / 2, 12, 220, 4700, 0, line);
        } else if (cscene_list_mode() != 0 && i == l->count - 1) {
            if (inside) text(r->x + 17, y, 4900, p.list_text_a, 0, colour);
        } else {
            text(r->x + 17, y, 4900, p.list_text_b, 0, colour);
        }
    }
    g_detail_frames = detailed ? std::min(g_detail_frames + 1, kDetailFadeFrames) : 0;
    if (g_detail_frames == kDetailFadeFrames || !written) g_written_row = -1;
    if (l->count >= 6) {
        const uint8_t* colour = l->state == 2 ? kDimmed : p.colour_row;
        engc_part_list_entry_step(&l->up_marker);
        engc_part_list_entry_step(&l->down_marker);
        if (top >= kTop) engc_part_list_entry_draw(&l->up_marker, colour, -100);
        if (bottom <= 192) engc_part_list_entry_draw(&l->down_marker, colour, -100);
        if (!scrolling && !at_top) engc_part_list_entry_draw(&l->up_marker, colour, -100);
        if (!scrolling && !at_bottom) engc_part_list_entry_draw(&l->down_marker, colour, -100);
    }
    engc_part_sprite_draw8(0, 12, 16, 5000, kPanelW, 162, panel, 1);
    const ScaledTraceBox side("list_side_panel", 12, 16, kPanelW, 162);
    const int32_t label_y[4] = {16, 60, 98, 136};
    for (int k = 0; k < 4; k++) text(14, label_y[k], 4900, p.list_labels[k], 0, panel);
    // The two counters stand on their labels' lines (a line below, they would stand as near the
    // next label as their own).
    const int32_t count_y[2] = {label_y[1], label_y[2]};
    // The play time below the stored notice's bottom edge (its box ends at 156, its frame by 158),
    // which would cut the tops of its digits; still inside the panel.
    constexpr int32_t kTimeY = 160;
    // The percent sign and the digits before it share one cell row, 18 units high at this size,
    // starting at the label line's y.
    // The figures stand beside the row the pointer is on while it holds a save; on the free row a
    // save adds, the placeholders. A figure is drawn in the digits of its sign's row of the
    // atlas at the sign's size (one face), the sign a digit's gap after it; a placeholder's sign
    // is written in the placeholder's own font.
    if (used_now) {
        const uint8_t* figure = written ? faded(panel, written_panel) : panel;
        for (const int32_t y : count_y) engc_part_draw_ui_b(89, y, 4900, 0, figure, 75);
        engc_part_number_draw_large(89, count_y[0], 4900, 0, figure, 75, info[6]);
        engc_part_number_draw_large(89, count_y[1], 4900, 0, figure, 75, info[7]);
        uint32_t h = (uint32_t)(info[0] | info[1] << 8), m = info[2], s = info[3];
        if (h > 999) h = 999, m = 59, s = 59;
        char part[3][16], t[45] = {};
        const uint32_t v[3] = {h, m, s};
        for (int k = 0; k < 3; k++) engc_part_fullwidth_digits(0, part[k], v[k], 2);
        for (const char* piece : {(const char*)part[0], p.list_time_separator, (const char*)part[1],
                                  p.list_time_separator, (const char*)part[2]})
            strncat(t, piece, sizeof t - 1 - strlen(t));
        text(29, kTimeY, 4800, t, -1, figure);
    } else {
        for (int k = 0; k < 2; k++) {
            char counter[64];
            snprintf(counter, sizeof counter, "%s%% ", p.list_placeholders[k]);
            text(59, count_y[k], 4900, counter, 0, panel);
        }
        text(29, kTimeY, 4800, p.list_placeholders[2], -1, panel);
    }
    engc_part_sprite_draw8(0, 6, 206, 4750, 468, 46, panel, 0);
}

void engc_part_list_draw(CList* l, const CSlotDirectory* d, const uint8_t* info) {
    engc_part_list_draw_rows(l, d, info);
    // The cursor also stands on the row just written while the new row grows under it: the
    // list takes no key then, but it shows where it will take them. Backed out of its rows, the
    // list keeps it while the screen fades.
    if ((l->state == 1 || l->state == 6 || (l->state == 9 && l->count)) && l->rows[0].arrived)
        engc_part_list_cursor_draw(kCursorRight, kPitch * l->row + 8, 4800, 10, D().colour_list);
}
