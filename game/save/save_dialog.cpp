// The save-slot dialog's frame: panels, texts (in the dialog font, when it is loaded) and the
// pulsing highlight of the list and confirmation views, drawn on the save job's renderer context
// with a screen camera, then submitted.
#include "game/save/save_dialog.h"

#include <cmath>
#include <cstring>

#include "game/app/app.h"
#include "game/gfx/gfx_device.h"
#include "game/render/gfx_draw.h"
#include "game/services/gsys_data.h"
#include "game/services/gsys_string.h"
#include "game/services/startup.h"
#include "game/textures/gtex_font.h"

// Records and submits one frame of the save-slot dialog. gsys_slot_select_draw makes the job's
// context the global one, because the panel draws reach it only that way, and restores the former
// context at the end. In between, gsys_slot_select_record sets up the camera and picks the empty
// message, the confirmation view or the list view. Panels are drawn with or without a font, while
// a null text writer suppresses the texts. The highlight's phase lives in this global, so the
// pulse carries on from frame to frame.
float gsys_select_cursor_phase;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDepth = 1.0f;

// Replaces the top byte and keeps the RGB: 0x80112233 with alpha 0x40 gives 0x40112233. Alpha must
// fit in 8 bits, as higher bits are shifted out.
uint32_t with_alpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00ffffffu) | alpha << 24; }

// The screen the dialog covers.
void screen_size(float* w, float* h) {
    // Each dimension falls back on its own, to 1280 or 720, when there is no device or its size is
    // still zero.
    const GfxDevice* d = gdev_device;
    *w = d && d->output_width ? (float)d->output_width : 1280.0f;
    *h = d && d->output_height ? (float)d->output_height : 720.0f;
}

// The dialog's text writer: the dialog font at H / 20 in both directions, clipped to the screen.
// Null when there is no loaded font: no text is drawn.
GlyphRenderer* text_writer(GlyphRenderer* r, GameFont* font, RendererContext* ctx, float W, float H) {
    // The caller's writer stays uninitialised on this path, so callers must use the returned
    // pointer and test it.
    if (!font || !font->loaded) return nullptr;
    gtex_glyph_renderer_init(r, font);
    r->colour = 0xffffffffu;
    // On a 720-high screen the size is 36.
    r->size_x = r->size_y = H / 20.0f;
    r->scale = 1.0f;
    r->layout_mode = 0;
    r->wrap_left = r->wrap_top = 0;
    r->wrap_right = W - 1.0f;
    r->wrap_bottom = H - 1.0f;
    r->context = ctx;
    return r;
}

// Half of an integer size, truncated toward zero.
float half_of(float v) { return (float)((int32_t)v / 2); }

void centred(GlyphRenderer* r, uint32_t colour, const char* text, float cx, float y) {
    if (!text) return;
    // Starts half the measured width to the left of cx: a text 200 wide centred on 640 begins at
    // 540.
    gtex_text_draw(r, colour, text, cx - gtex_text_measure(r, text) / 2.0f, y, r->depth);
}

// An owned formatted text goes back to the game heaps.
void release(OwnedString* s) {
    // Only a string marked as owned is freed. The reset that follows makes a second release
    // harmless and the variable ready for reuse.
    if (s->owned == kStringOwned) owned_string_free(s);
    *s = {};
}

// Gives the formatter and the text calls an empty string in place of null.
const char* text_of(const OwnedString& s) { return s.text ? s.text : ""; }

char* date_line(OwnedString* out, const SaveSlotEntry& e) {
    // Date and time are packed decimal numbers, split by division and remainder: a time of 134509
    // yields 13, 45 and 9.
    return gsys_string_printf(out, gsys_data().save_date_format, e.date / 10000, e.date / 100 % 100, e.date % 100,
                              e.time / 10000, e.time / 100 % 100, e.time % 100);
}

void list_view(const SaveJob* job, const SaveSlotTable* table, GlyphRenderer* r, float W, float H,
               uint32_t highlight) {
    const GsysData& d = gsys_data();
    // At a height of 720 the unit is 36 and the title bar 46, which leaves rows of (720 - 46) / 4
    // = 168.5.
    const float u = std::trunc(H / 20.0f);
    const float bar = u + 10.0f;
    gsys_dialog_panel_draw(job->panel_style, job->fill_colour, job->frame_colour, 0.0f, 0.0f, W, bar);
    const uint32_t kind = job->request.kind;
    // A kind outside the three titles, or one whose title is null, leaves the bar empty.
    if (r && kind < 3 && d.save_dialog_titles[kind]) {
        const char* title = d.save_dialog_titles[kind];
        gtex_text_draw(r, job->frame_colour, title, (W - gtex_text_measure(r, title)) * 0.5f,
                       (bar - std::trunc(r->size_y)) * 0.5f, 1.0f);
    }
    const float R = (H - bar) / 4.0f;
    const uint64_t count = gsys_slot_count(table);
    OwnedString line = {};
    // At most four rows are shown, fewer at the table's end: with 6 entries and first row 4, two
    // are drawn. The sum is made in 64 bits so that it cannot wrap.
    for (uint32_t i = 0; i < 4 && (uint64_t)job->first_visible_row + i < count; i++) {
        const SaveSlotEntry& e = table->entries.begin[job->first_visible_row + i];
        const float top = bar + (float)i * (R + 2.0f);
        gsys_dialog_panel_draw(job->panel_style, job->fill_colour, job->frame_colour, 2.0f, top + 2.0f, W - 4.0f,
                               R - 4.0f);
        if (r) {
            // The entry line takes half the row's inner height, and the date and description a
            // quarter each: 80.25 and 40.125 for a row of 168.5. The size stays changed in the
            // writer, so each row sets it again.
            r->size_x = r->size_y = (R - 8.0f) / 2.0f;
            const char* entry = gsys_string_printf(&line, d.save_entry_format, e.slot_id, text_of(e.title));
            // The entry text is drawn before date_line formats into the same string.
            gtex_text_draw(r, job->frame_colour, entry, 6.0f, top + 6.0f, r->depth);
            // A zero date or time leaves out the description along with the date line.
            if (e.date && e.time) {
                r->size_x = r->size_y = (R - 8.0f) / 4.0f;
                gtex_text_draw(r, job->frame_colour, date_line(&line, e), 6.0f, top + 6.0f + (R - 8.0f) / 2.0f,
                               r->depth);
                gtex_text_draw(r, job->frame_colour, text_of(e.description), 6.0f,
                               top + 6.0f + 3.0f * (R - 8.0f) / 4.0f, r->depth);
            }
        }
        // The highlight goes over the finished row, texts included; it is translucent, with at
        // most half the frame colour's alpha.
        if (job->first_visible_row + i == table->selected)
            gsys_dialog_panel_draw(job->panel_style, highlight, job->frame_colour, 2.0f, top + 2.0f, W - 4.0f,
                                   R - 4.0f);
        release(&line);
    }
}

void confirmation_view(const SaveJob* job, const SaveSlotTable* table, GlyphRenderer* r, float W, float H,
                       uint32_t highlight) {
    const GsysData& d = gsys_data();
    // A whole-number unit places everything in this view. At 1280 by 720 it is 36: the buttons
    // start at 352 and 676, are 252 wide and leave 36 on either side of the middle.
    const int32_t u = (int32_t)std::trunc(H / 20.0f);
    const float fu = (float)u;
    const float left = W / 2.0f - 8.0f * fu, right = W / 2.0f + fu, top = H - 3.0f * fu;
    // Centres the captions in the buttons: 720 - 72 - 18 = 630 for text 36 high in a button from
    // 612 to 684. Without a writer the value is not used.
    const float caption_y = H - 2.0f * fu - (r ? half_of(std::trunc(r->size_y)) : 0.0f);
    const uint32_t c = job->frame_colour;
    gsys_dialog_panel_draw(job->panel_style, job->fill_colour, c, left, top, 7.0f * fu, 2.0f * fu);
    if (r) centred(r, c, d.save_dialog_first_button, W / 2.0f - 4.5f * fu, caption_y);
    gsys_dialog_panel_draw(job->panel_style, job->fill_colour, c, right, top, 7.0f * fu, 2.0f * fu);
    if (r) centred(r, c, d.save_dialog_second_button, W / 2.0f + 4.5f * fu, caption_y);
    // Choice 0 highlights the left button, any other value the right one.
    gsys_dialog_panel_draw(job->panel_style, highlight, c, job->dialog_choice == 0 ? left : right, top, 7.0f * fu,
                           2.0f * fu);
    if (!r) return;
    // Line k of the centred lines.
    auto at = [u](int32_t k) { return (float)(k * u - u / 2); };
    const uint32_t kind = job->request.kind;
    if (kind < 3) centred(r, c, d.save_dialog_messages[kind], W / 2.0f, at(3));
    centred(r, c, d.save_dialog_prompt, W / 2.0f, at(4));
    // A selection past the table's end has no entry to show.
    if (table->selected >= gsys_slot_count(table)) return;
    const SaveSlotEntry& e = table->entries.begin[table->selected];
    OwnedString line = {};
    centred(r, c, gsys_string_printf(&line, d.save_entry_format, e.slot_id, text_of(e.title)), W / 2.0f, at(6));
    centred(r, c, text_of(e.description), W / 2.0f, at(7));
    centred(r, c, date_line(&line, e), W / 2.0f, at(8));
    release(&line);
}

}   // namespace

void gsys_dialog_panel_draw(uint32_t style, uint32_t fill, uint32_t frame, float x, float y, float w, float h) {
    KeyedStateObject** slot = gtex_slot_ptr(-1);
    // Style 1 is drawn in shades of the frame colour alone and ignores fill.
    if (style == 1) {
        const uint32_t a = frame >> 24;
        // From a frame alpha of 255 the body gets 255 * 20 / 256 = 19 and the outer corners 63,
        // while the rest of the edge keeps 255.
        const uint32_t F = with_alpha(frame, (a * 20) >> 8), Q = with_alpha(frame, a >> 2), full = frame;
        const uint32_t top_corner[4] = {Q, full, F, F}, top_middle[4] = {full, full, F, F};
        const uint32_t bottom_corner[4] = {F, F, Q, full}, bottom_middle[4] = {F, F, full, full};
        gtex_draw_rect_gradient(top_corner, slot, x, y, kDepth, w / 4, 8);
        // Starting at the right edge with a negative width mirrors the left corner, so one colour
        // array serves both sides.
        gtex_draw_rect_gradient(top_corner, slot, x + w, y, kDepth, -w / 4, 8);
        gtex_draw_rect_gradient(top_middle, slot, x + w / 4, y, kDepth, w / 2, 8);
        // The body fills what the two 8-high edge bands leave, so h has to be at least 16.
        gtex_draw_sprite(F, slot, x, y + 8, kDepth, w, h - 16);
        gtex_draw_rect_gradient(bottom_corner, slot, x, y + h - 8, kDepth, w / 4, 8);
        gtex_draw_rect_gradient(bottom_corner, slot, x + w, y + h - 8, kDepth, -w / 4, 8);
        gtex_draw_rect_gradient(bottom_middle, slot, x + w / 4, y + h - 8, kDepth, w / 2, 8);
        return;
    }
    gtex_draw_sprite(fill, slot, x, y, kDepth, w, h);
    RendererContext* ctx = rdr_context_instance;
    // The same test as in vertex_block: outside a pass the four outline lines would be dropped
    // anyway.
    if (!ctx || !ctx->list || ctx->list->in_pass != 1) return;
    // The outline starts one unit inside the top left corner: a 100 by 50 panel at 0, 0 is framed
    // from 1, 1 to 100, 50.
    gtex_draw_line(frame, slot, x + 1, y + 1, kDepth, x + w, y + 1);
    gtex_draw_line(frame, slot, x + w, y + 1, kDepth, x + w, y + h);
    gtex_draw_line(frame, slot, x + 1, y + 1, kDepth, x + 1, y + h);
    gtex_draw_line(frame, slot, x + 1, y + h, kDepth, x + w, y + h);
}

uint32_t gsys_select_highlight(uint32_t frame_colour) {
    // Each call advances the pulse, so it is made once per frame. A full turn takes about 126
    // calls, and the absolute sine makes two pulses of it.
    float phase = gsys_select_cursor_phase + 0.05f;
    if (phase > kTwoPi) phase -= kTwoPi;
    gsys_select_cursor_phase = phase;
    // The peak is half the frame's alpha: 127 for 255.
    const uint32_t alpha = (uint32_t)std::trunc(std::fabs(std::sin(phase)) * 0.5f * (float)(frame_colour >> 24));
    return with_alpha(frame_colour, alpha);
}

// Needs a non-null job->renderer that is already the global context: texts use the writer's
// context, but panels use the global one.
void gsys_slot_select_record(SaveJob* job, const SaveSlotTable* table) {
    RendererContext* ctx = job->renderer;
    float W, H;
    screen_size(&W, &H);
    gdev_set_viewport(ctx, 0, 0, (uint32_t)W, (uint32_t)H);
    gdev_commit_bindings(ctx);
    memcpy(ctx->view, gsys_layer_matrix, sizeof ctx->view);
    float projection[16];
    // The projection spans the same W by H as the viewport, so the dialog's coordinates are screen
    // pixels.
    app_ortho_matrix(projection, 0.0f, W, 0.0f, H, -1000.0f, 50000.0f);
    gdev_set_projection(ctx, projection);

    GlyphRenderer writer;
    GlyphRenderer* r = text_writer(&writer, job->dialog_font, ctx, W, H);
    // An empty table shows only the message. Returning here also leaves the highlight's phase
    // unchanged.
    if (table->entries.end == table->entries.begin) {
        if (r)
            centred(r, job->frame_colour, gsys_data().save_dialog_empty, W / 2.0f,
                    H / 2.0f - half_of(std::trunc(r->size_y)));
        return;
    }
    const uint32_t highlight = gsys_select_highlight(job->frame_colour);
    if (job->dialog_open)
        confirmation_view(job, table, r, W, H, highlight);
    else
        list_view(job, table, r, W, H, highlight);
}

void gsys_slot_select_draw(SaveJob* job, const SaveSlotTable* table) {
    RendererContext* saved = rdr_context_instance;
    RendererContext* ctx = job->renderer;
    // Leaves before the global context is replaced, so nothing needs restoring.
    if (!ctx) return;
    rdr_context_instance = ctx;
    gsys_slot_select_record(job, table);
    // The pass is closed before the recorded list is submitted, and only then does the context
    // begin its next frame.
    gdev_end_pass(ctx);
    gdev_frame_submit(ctx);
    gdev_frame_begin(ctx);
    rdr_context_instance = saved;
}
